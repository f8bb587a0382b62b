"""What a bench writes back (tests/e2e/result.h), parsed."""

def unhexed(field):
    return b"" if field == "-" else bytes.fromhex(field)


def utf16(field):
    return unhexed(field).decode("utf-16-le", errors="backslashreplace")



class Observed:
    def __init__(self):
        self.boxes = []  # (caption, text, icon): the bytes the ANSI functions read back
        self.wide_boxes = []  # (caption, text) beside each, as the user reads them
        self.exit_code = None
        self.registry = {}
        self.while_shown = []  # the Borland tree while each box was up, in box order
        self.keys = []  # what the fault library (or the stand-in) counted: (event, fields...)
        self.crash = None  # the exception that ended the process, seen by its debugger
        self.box_copies = []  # in a run of two copies: which copy ("A" or "B") showed each box
        self.second_exit_code = None  # and copy B's exit code
        self.loads = {}  # value name -> the file LoadLibraryA opened for its path ("" for none)
        self.output = None  # what the run wrote to its standard output, where it had a file for it
        self.libraries = {}  # planted name -> the file a load by bare name inside the run opened ("" for none)


def parse_result(text):
    runs = []
    tree = None  # where key and value lines go
    for line in text.splitlines():
        fields = line.split()
        if not fields:
            continue
        verb = fields[0]
        if verb == "run":
            runs.append(Observed())
            tree = runs[-1].registry
        elif verb == "box":
            runs[-1].boxes.append((unhexed(fields[2]), unhexed(fields[3]), fields[1] == "1"))
            runs[-1].wide_boxes.append((utf16(fields[4]), utf16(fields[5])))
            if len(fields) > 6:
                runs[-1].box_copies.append(fields[6])
        elif verb == "box-registry":
            runs[-1].while_shown.append({})
            tree = runs[-1].while_shown[-1]
        elif verb == "box-registry-end":
            tree = runs[-1].registry
        elif verb == "exit":
            runs[-1].exit_code = fields[1] if fields[1] == "timeout" else int(fields[1])
        elif verb == "loads":
            runs[-1].loads[unhexed(fields[1])] = utf16(fields[2])
        elif verb == "output":
            runs[-1].output = unhexed(fields[1])
        elif verb == "library":
            runs[-1].libraries[unhexed(fields[1])] = utf16(fields[2])
        elif verb == "exit-b":
            runs[-1].second_exit_code = fields[1] if fields[1] == "timeout" else int(fields[1])
        elif verb == "key":
            tree.setdefault(unhexed(fields[1]).decode("latin-1"), {})
        elif verb == "keys":
            runs[-1].keys.append(tuple(fields[1:]))
        elif verb == "crash":
            runs[-1].crash = int(fields[1], 16)
        elif verb == "value":
            key = unhexed(fields[1]).decode("latin-1")
            tree.setdefault(key, {})[unhexed(fields[2])] = (int(fields[3]), unhexed(fields[4]))
    return runs
