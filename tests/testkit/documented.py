"""The documented facts, read from their one home, tests/documented.tsv (the unit tests read the same
file): the program's texts as code page 936 bytes, the target table's rows, and the names it gives
system objects. Each text's bytes are checked against how it reads, so that a slip in either stops
here rather than passing unseen."""

from pathlib import Path

FILE = Path(__file__).resolve().parent.parent / "documented.tsv"
ESCAPES = {"r": "\r", "n": "\n", "t": "\t", "\\": "\\"}


def unescaped(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in ESCAPES:
            out.append(ESCAPES[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def load(path=FILE):
    texts, rows, names = {}, [], {}
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        kind, *fields = line.split("\t")
        if kind == "text":
            name, hex_bytes, reading = fields
            data = bytes.fromhex(hex_bytes)
            if data.decode("gbk") != unescaped(reading):
                raise ValueError(f"{path.name}:{number}: the bytes of {name} do not read as the line says")
            texts[name] = data
        elif kind == "row":
            value, display, version = fields
            rows.append((value.encode("ascii"), display.encode("ascii"), version))
        elif kind == "name":
            names[fields[0]] = fields[1]
        else:
            raise ValueError(f"{path.name}:{number}: an unknown kind of line: {kind}")
    return texts, rows, names


TEXTS, ROWS, NAMES = load()
