"""What the scenario tests and the tools share: the script a bench reads, written from a scenario
as steps (steps.py), the result it writes, parsed (result.h), and the two benches: the program's
code against the host stand-in (host_sim), and the real exe in a Wine prefix (e2e_helper.exe)."""

import os
import shutil
import subprocess
from pathlib import Path

import steps
import wineprefix

LIBRARY = "e2e_library.dll"  # built beside the helper: a real library to register


# --- the script

def unhexed(field):
    return b"" if field == "-" else bytes.fromhex(field)


def utf16(field):
    return unhexed(field).decode("utf-16-le", errors="backslashreplace")


def counts_keys(scenario, inject_all=False):
    """Whether the runs load the fault library (under Wine), which also counts the keys held."""
    return scenario.label == "faults" or inject_all


def script_for(scenario, source, runs=None, clear=True, inject_all=False, library=b"", before=()):
    """The bench's script: name the scenario's locale, start from no Borland key (unless `clear`
    is false), make the exe folder, seed, then start the exe `runs` times (by default once per
    expected run, each after its own steps; given `runs`, each after the steps `before`). With
    `library`, the library files are copies of it."""
    script = [steps.SetLocale(scenario.locale.ansi_code_page, scenario.locale.thread_locale)]
    script += [steps.Clear()] if clear else []
    script += [steps.Also(path) for path in scenario.watched]
    script += [steps.Drive(scenario.drive)] if scenario.drive else []
    script += [steps.Source(source)] if source else []
    script += [steps.Exe(scenario.exe)]
    script += [steps.ShortForm(folder, short) for folder, short in scenario.short_forms.items()]
    script += [steps.Library(library)] if scenario.real_libraries and library else []
    script += [steps.Dir(scenario.path(name)) for name in scenario.folders]
    files = {scenario.path(name): date for name, date in scenario.libraries.items()}
    files.update(scenario.elsewhere)
    script += [steps.File(path, *date) for path, date in files.items()]
    for path, values in scenario.seed.items():
        script.append(steps.Key(path))
        script += [steps.Value(path, name, value_type, data) for name, (value_type, data) in values.items()]
    script += scenario.setup
    script += [steps.Inject()] if counts_keys(scenario, inject_all) else []
    if runs is None:
        for run in scenario.runs:
            script += run.before + [steps.Run()]
    else:
        script += (list(before) + [steps.Run()]) * runs
    return "".join(step.line() + "\n" for step in script)


# --- the result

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


def play_one_run(prefix, exe, helper, scenario, work, number, clear, helper_args=(), timeout=300, before=()):
    """What tools/demo and tools/screenshots show: the scenario's seed and one start of `exe`
    after the steps `before` (its command line, say), through the helper in `prefix`, in the
    scenario's locale. Returns what the helper observed; raises RuntimeError when it fails."""
    script = work / f"run{number}.script"
    result = work / f"run{number}.result"
    log = f"run{number}.log"
    script.write_text(script_for(scenario, wineprefix.windows_path(exe).encode(), runs=1, clear=clear, before=before))
    status = prefix.run([str(Path(helper).resolve()), *helper_args, wineprefix.windows_path(script),
                         wineprefix.windows_path(result)], log, timeout=timeout,
                        environment=scenario.locale.environment())
    if status != 0 or not result.exists():
        text = (prefix.logs / log).read_text(errors="replace").strip()
        raise RuntimeError(f"the helper failed ({status}), see {prefix.logs / log}: {text}")
    return parse_result(result.read_text())[0]


# --- the benches

def code_sections(exe):
    """The executable's code as (start, end) offsets from its load address, from its section table."""
    import pefile  # Debian's python3-pefile
    pe = pefile.PE(str(exe), fast_load=True)
    executable = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
    return [(s.VirtualAddress, s.VirtualAddress + s.Misc_VirtualSize) for s in pe.sections
            if s.Characteristics & executable]


class HostStandIn:
    name = "host"
    code_sections = None  # no PE file: the unit tests check its raise addresses
    inject_all = False
    loads_libraries = False  # nothing to load: the unit tests check the forms of the folder

    def __init__(self, host_sim):
        self.host_sim = str(Path(host_sim).resolve())

    def start(self, workdir):
        self.workdir = workdir

    def play(self, scenario, number):
        script = self.workdir / f"{number:02d}.script"
        result = self.workdir / f"{number:02d}.result"
        script.write_text(script_for(scenario, b"", inject_all=self.inject_all))
        with open(self.workdir / f"{number:02d}.log", "wb") as log:
            status = subprocess.run([self.host_sim, str(script), str(result)], stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL, timeout=60).returncode
        return status, result, self.workdir / f"{number:02d}.log"

    def stop(self):
        pass


class Wine:
    name = "wine"
    inject_all = False
    loads_libraries = True

    def __init__(self, exe, helper, wine, wineserver, wrapper, prefix, template=None):
        self.exe = Path(exe).resolve()
        self.helper = Path(helper).resolve()
        self.prefix_path = prefix
        self.wine = wine
        self.wineserver = wineserver
        self.wrapper = wrapper
        self.template = template  # a prefix to copy rather than make anew (wineprefix.make_template)

    def start(self, workdir):
        self.workdir = workdir
        for needed in (self.exe, self.helper, self.helper.parent / LIBRARY):
            if not needed.is_file():
                raise RuntimeError(f"{needed} is missing: build the Windows preset first")
        self.code_sections = code_sections(self.exe)
        self.prefix = wineprefix.WinePrefix(self.prefix_path or workdir / "prefix", self.wine, self.wineserver,
                                            self.wrapper)
        self.prefix.create(self.template)
        self.prefix.start()
        # What a fresh C: drive holds; each scenario starts from that again.
        self.pristine = set(os.listdir(self.prefix.drive_c()))

    def reset_files(self):
        for entry in set(os.listdir(self.prefix.drive_c())) - self.pristine:
            path = self.prefix.drive_c() / entry
            shutil.rmtree(path) if path.is_dir() and not path.is_symlink() else path.unlink()

    def play(self, scenario, number):
        self.reset_files()
        # The `drive` step: a drive is a link of the prefix's to a Unix folder, which the bench makes
        # for the script (as it gives the processes the scenario's locale); the helper checks it.
        link = None
        if scenario.drive:
            root = self.workdir / f"drive-{scenario.drive.lower()}-{number:02d}"
            root.mkdir()
            link = self.prefix.map_drive(scenario.drive, root)
        script = self.workdir / f"{number:02d}.script"
        result = self.workdir / f"{number:02d}.result"
        library = wineprefix.windows_path(self.helper.parent / LIBRARY).encode()
        script.write_text(script_for(scenario, wineprefix.windows_path(self.exe).encode(), inject_all=self.inject_all,
                                     library=library))
        log = f"{number:02d}.log"
        try:
            # The helper and the exe it starts both run in the scenario's locale.
            status = self.prefix.run([str(self.helper), wineprefix.windows_path(script),
                                      wineprefix.windows_path(result)], log, timeout=120,
                                     environment=scenario.locale.environment())
        finally:
            if link:
                link.unlink()
        return status, result, self.prefix.logs / log

    def stop(self):
        if getattr(self, "prefix", None):
            self.prefix.stop()
