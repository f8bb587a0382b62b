#!/usr/bin/env python3
"""Runs the end-to-end scenarios (scenarios.py) against one implementation and checks each run's
boxes, exit code and registry.

  run_e2e.py host --host-sim PATH
      the program's code against the host stand-in
  run_e2e.py wine --exe Brontiv.exe --helper e2e_helper.exe [--wine LOADER] [--wineserver PATH]
                  [--wrapper 'CMD ARGS'] [--prefix DIR] [--keep]
      the real executable in a fresh Wine prefix; --wrapper runs every Wine command through CMD
      (for example `tools/win32-route run` with the i686 exe, helper and Wine's 32-bit loader)

Prints one line per scenario and ends with "N passed, N failed"; exits 1 when any failed.
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import scenarios as table  # noqa: E402
import wineprefix  # noqa: E402

# --- the script both drivers read, and the result they write (see script_format.h)


def hexed(data):
    return data.hex().upper() if data else "-"


def unhexed(field):
    return b"" if field == "-" else bytes.fromhex(field)


def utf16(field):
    return unhexed(field).decode("utf-16-le", errors="backslashreplace")


def step_line(step):
    """A scenario step as a script line: byte strings (key paths) in hex, the rest as written."""
    return " ".join(hexed(word) if isinstance(word, bytes) else str(word) for word in step)


def counts_keys(scenario, inject_all=False):
    """Whether the runs load the fault library (under Wine), which also counts the keys held."""
    return scenario.label == "faults" or inject_all


def path_line(verb, path):
    """A path in the system's ANSI bytes, or in UTF-16 (the `w` verbs) where the table gives text:
    a folder that code page may not spell."""
    if isinstance(path, str):
        return f"w{verb} {hexed(path.encode('utf-16-le'))}"
    return f"{verb} {hexed(path)}"


def script_for(scenario, source, runs=None, clear=True, inject_all=False, library=b""):
    """The driver's script: name the scenario's locale, start from no Borland key (unless `clear`
    is false), make the exe folder, seed, then start the exe `runs` times (by default once per
    expected run, each after its own steps). With `library`, the library files are copies of it."""
    lines = [f"locale {scenario.locale.ansi_code_page} {scenario.locale.thread_locale}"]
    lines += ["clear"] if clear else []
    lines += [f"also {hexed(path.encode())}" for path in scenario.watched]
    lines += [f"source {hexed(source)}", path_line("exe", scenario.exe)]
    lines += [f"short {hexed(folder.encode('utf-16-le'))} {hexed(short.encode('utf-16-le'))}"
              for folder, short in scenario.short_forms.items()]
    if scenario.real_libraries and library:
        lines.append(f"library {hexed(library)}")
    lines += [path_line("dir", scenario.path(name)) for name in scenario.folders]
    files = {scenario.path(name): date for name, date in scenario.libraries.items()}
    files.update(scenario.elsewhere)
    for path, date in files.items():
        lines.append(path_line("file", path) + " " + " ".join(str(n) for n in date))
    for path, values in scenario.seed.items():
        lines.append(f"key {hexed(path.encode())}")
        for name, (value_type, data) in values.items():
            lines.append(f"value {hexed(path.encode())} {hexed(name)} {value_type} {hexed(data)}")
    lines += [step_line(step) for step in scenario.setup]
    if counts_keys(scenario, inject_all):
        lines.append("inject")
    if runs is None:
        for run in scenario.runs:
            lines += [step_line(step) for step in run.before] + ["run"]
    else:
        lines += ["run"] * runs
    return "\n".join(lines) + "\n"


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


def play_one_run(prefix, exe, helper, scenario, work, number, clear, helper_args=(), timeout=300):
    """What tools/demo and tools/screenshots show: the scenario's seed and one start of `exe`,
    through the helper in `prefix`, in the scenario's locale. Returns what the helper observed;
    raises RuntimeError when it fails."""
    script = work / f"run{number}.script"
    result = work / f"run{number}.result"
    log = f"run{number}.log"
    script.write_text(script_for(scenario, wineprefix.windows_path(exe).encode(), runs=1, clear=clear))
    status = prefix.run([str(Path(helper).resolve()), *helper_args, wineprefix.windows_path(script),
                         wineprefix.windows_path(result)], log, timeout=timeout,
                        environment=scenario.locale.environment())
    if status != 0 or not result.exists():
        text = (prefix.logs / log).read_text(errors="replace").strip()
        raise RuntimeError(f"the helper failed ({status}), see {prefix.logs / log}: {text}")
    return parse_result(result.read_text())[0]


LIBRARY = "e2e_library.dll"  # built beside the helper: a real library to register

# --- comparing


def show(data):
    """Bytes as the user would read them in code page 936, escapes for the rest."""
    return repr(data.decode("gbk", errors="backslashreplace"))


TYPE_NAMES = {table.REG_SZ: "REG_SZ", table.REG_EXPAND_SZ: "REG_EXPAND_SZ", table.REG_BINARY: "REG_BINARY",
              table.REG_DWORD: "REG_DWORD", table.REG_MULTI_SZ: "REG_MULTI_SZ"}


def show_value(value):
    if value is None:
        return "none"
    value_type, data = value
    return f"{TYPE_NAMES.get(value_type, value_type)} {show(data)}"


PATCHED_IMPORTS = 9  # the six registry functions, MessageBoxA, MessageBoxW and RaiseException


def key_handle_problems(expected, observed, required):
    """No key open while a report is up, when the failure is raised for the system, or at the end."""
    if not observed.keys:
        return ["the keys the exe held were not counted"] if required else []
    problems = []
    patched = [event for event in observed.keys if event[0] == "patched"]
    if patched and int(patched[0][1]) != PATCHED_IMPORTS:
        problems.append(f"the fault library rewrote {patched[0][1]} imports, expected {PATCHED_IMPORTS}")
    at_boxes = [int(event[1]) for event in observed.keys if event[0] == "box"]
    if len(at_boxes) != len(observed.boxes):
        problems.append(f"{len(at_boxes)} boxes counted by the fault library, {len(observed.boxes)} seen")
    for number, (box, open_keys) in enumerate(zip(expected.boxes, at_boxes), 1):
        if box.caption == table.REPORT_CAPTION and open_keys:
            problems.append(f"{open_keys} keys open while box {number} ('{box.label}') was up")
    for event in observed.keys:
        if event[0] == "raise" and int(event[1], 16) == expected.crash and int(event[2]):
            problems.append(f"{event[2]} keys open when exception {event[1]} was raised")
    ends = [int(event[1]) for event in observed.keys if event[0] == "exit"]
    if expected.crash is None and ends != [0]:
        problems.append(f"keys open when the process ended: {ends or 'not counted'}")
    return problems


def copy_problems(expected, observed):
    """Two copies started at once make two whole runs, one after the other: the first copy's boxes
    all come before any of the second's, and both end with the run's exit code."""
    if expected.first_copy_boxes is None:
        return []
    problems = []
    if observed.second_exit_code != expected.exit_code:
        problems.append(f"the second copy's exit code {observed.second_exit_code}, expected {expected.exit_code}")
    split = expected.first_copy_boxes
    copies = observed.box_copies
    first, second = copies[:split], copies[split:]
    if (len(copies) != len(observed.boxes) or len(set(first)) > 1 or len(set(second)) > 1
            or (first and second and first[0] == second[0])):
        problems.append(f"the boxes came from the copies in the order {''.join(copies)}, expected"
                        f" {split} from one copy, then {len(expected.boxes) - split} from the other")
    return problems


def differences(expected, observed, code_page=table.CHINESE.ansi_code_page, keys_counted=False):
    """What differs; the boxes' bytes count only where the system's code page is the program's
    own, elsewhere the ANSI functions read back a lossy conversion of what the user sees."""
    problems = []
    for i, (box, wide) in enumerate(zip(observed.boxes, observed.wide_boxes)):
        caption, text, icon = box
        if i >= len(expected.boxes):
            problems.append(f"unexpected box {i + 1}: {show(caption)} {show(text)} icon={icon}")
        elif not expected.boxes[i].matches(caption, text, icon, *wide, compare_bytes=code_page == table.CHINESE.ansi_code_page):
            problems.append(f"box {i + 1} is not '{expected.boxes[i].label}': caption {show(caption)},"
                            f" text {show(text)}, icon={icon}; the user reads caption {wide[0]!r},"
                            f" text {wide[1]!r}")
    for box in expected.boxes[len(observed.boxes):]:
        problems.append(f"missing box '{box.label}'")
    if observed.exit_code != expected.exit_code:
        problems.append(f"exit code {observed.exit_code}, expected {expected.exit_code}")
    if observed.crash != expected.crash:
        crashes = ["none" if code is None else f"{code:08X}" for code in (observed.crash, expected.crash)]
        problems.append(f"ended by exception {crashes[0]}, expected {crashes[1]}")
    problems += key_handle_problems(expected, observed, keys_counted)
    problems += copy_problems(expected, observed)
    for key in sorted(set(expected.registry) | set(observed.registry)):
        if key not in observed.registry:
            problems.append(f"missing key {key}")
        elif key not in expected.registry:
            problems.append(f"unexpected key {key} with "
                            + ", ".join(f"{show(n)}={show_value(v)}" for n, v in observed.registry[key].items()))
        else:
            want, got = expected.registry[key], observed.registry[key]
            for name in sorted(set(want) | set(got)):
                if want.get(name) != got.get(name):
                    problems.append(f"{key} value {show(name)}: {show_value(got.get(name))},"
                                    f" expected {show_value(want.get(name))}")
    return problems


def value_named(values, name):
    """Value names are not case-sensitive."""
    return next((value for n, value in values.items() if n.lower() == name.lower()), None)


def notice_problems(expected, observed):
    """A notice tells of a change already made: while its box was up, the registry held it."""
    if len(observed.while_shown) != len(observed.boxes):
        return ["the registry was not recorded while each box was up"]
    problems = []
    for i, (want, tree) in enumerate(zip(expected.boxes, observed.while_shown)):
        if want.change is None:
            continue
        key, name, written, *data = want.change
        held = value_named(tree.get(key, {}), name)
        # What a written value holds: as given with the box, or as the registry holds it at the end.
        should_hold = (data[0] if data else value_named(expected.registry.get(key, {}), name)) if written else None
        if held != should_hold:
            problems.append(f"while box {i + 1} ('{want.label}') was up, {key} value {show(name)} was"
                            f" {show_value(held)}, expected {show_value(should_hold)}")
    return problems


def load_problems(scenario, observed):
    """Every path the run left registered opens the library beside the exe when the IDE's
    LoadLibraryA is given it, and no other (the helper loads each one and names the file)."""
    problems = []
    folder = scenario.folder if isinstance(scenario.folder, str) else \
        scenario.folder.decode(f"cp{scenario.locale.ansi_code_page}")
    for key, values in observed.registry.items():
        if not key.lower().endswith("\\experts"):
            continue
        for name, (value_type, _) in values.items():
            if value_type != table.REG_SZ:
                continue
            wanted = f"{folder}\\{name.decode('latin-1')}.dll"
            loaded = observed.loads.get(name)
            if loaded is None or loaded.lower() != wanted.lower():
                problems.append(f"{key} value {show(name)} opens {loaded or 'nothing'!r}, not {wanted!r}")
    return problems


REPORT_ADDRESS = re.compile(rb" at ([0-9A-F]{8})\.\r\n")


def code_sections(exe):
    """The executable's code as (start, end) offsets from its load address, from its section table."""
    import pefile  # Debian's python3-pefile
    pe = pefile.PE(str(exe), fast_load=True)
    executable = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
    return [(s.VirtualAddress, s.VirtualAddress + s.Misc_VirtualSize) for s in pe.sections
            if s.Characteristics & executable]


def raise_address_problems(observed, sections):
    """The report's address is the raise site's offset in the exe: it must lie in the exe's code."""
    problems = []
    for i, (caption, text, _) in enumerate(observed.boxes):
        found = REPORT_ADDRESS.search(text) if caption == table.REPORT_CAPTION and sections else None
        if found and not any(start <= int(found[1], 16) < end for start, end in sections):
            problems.append(f"box {i + 1}: the raise address {found[1].decode()} is outside the exe's code ("
                            + ", ".join(f"{start:08X}-{end:08X}" for start, end in sections) + ")")
    return problems


# --- the implementations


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

    def __init__(self, exe, helper, wine, wineserver, wrapper, prefix):
        self.exe = Path(exe).resolve()
        self.helper = Path(helper).resolve()
        self.prefix_path = prefix
        self.wine = wine
        self.wineserver = wineserver
        self.wrapper = wrapper

    def start(self, workdir):
        self.workdir = workdir
        for needed in (self.exe, self.helper, self.helper.parent / LIBRARY):
            if not needed.is_file():
                raise RuntimeError(f"{needed} is missing: build the Windows preset first")
        self.code_sections = code_sections(self.exe)
        self.prefix = wineprefix.WinePrefix(self.prefix_path or workdir / "prefix", self.wine, self.wineserver,
                                            self.wrapper)
        self.prefix.create()
        self.prefix.start()
        # What a fresh C: drive holds; each scenario starts from that again.
        self.pristine = set(os.listdir(self.prefix.drive_c()))

    def reset_files(self):
        for entry in set(os.listdir(self.prefix.drive_c())) - self.pristine:
            path = self.prefix.drive_c() / entry
            shutil.rmtree(path) if path.is_dir() and not path.is_symlink() else path.unlink()

    def play(self, scenario, number):
        self.reset_files()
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
        self.prefix.stop()


def play_all(implementation, chosen, workdir):
    passed = failed = 0
    implementation.start(workdir)
    try:
        for number, scenario in enumerate(chosen, 1):
            status, result, log = implementation.play(scenario, number)
            observed = parse_result(result.read_text()) if result.exists() else []
            problems = []
            if status != 0:
                problems.append(f"driver exit status {status}: {Path(log).read_text(errors='replace').strip()}")
            if len(observed) != len(scenario.runs):
                problems.append(f"{len(observed)} runs recorded, expected {len(scenario.runs)}")
            for run_number, (expected, seen) in enumerate(zip(scenario.runs, observed), 1):
                problems += [f"run {run_number}: {p}"
                             for p in differences(expected, seen, scenario.locale.ansi_code_page,
                                                  counts_keys(scenario, implementation.inject_all))
                             + notice_problems(expected, seen)
                             + (load_problems(scenario, seen)
                                if scenario.real_libraries and implementation.loads_libraries else [])
                             + raise_address_problems(seen, implementation.code_sections)]
            if problems:
                failed += 1
                print(f"FAIL {implementation.name}: {scenario.name}")
                for problem in problems:
                    print(f"    {problem}")
            else:
                passed += 1
                print(f"ok   {implementation.name}: {scenario.name}")
            sys.stdout.flush()
    finally:
        implementation.stop()
    return passed, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("implementation", choices=["host", "wine"])
    parser.add_argument("--host-sim")
    parser.add_argument("--exe")
    parser.add_argument("--helper")
    parser.add_argument("--wine", default=wineprefix.WINE64)
    parser.add_argument("--wineserver", default=wineprefix.WINESERVER)
    parser.add_argument("--wrapper", default=os.environ.get("WIN32_WRAPPER", ""), help="command (one string) that every Wine command runs through")
    parser.add_argument("--prefix", type=Path, help="where to make the Wine prefix (default: in the work folder)")
    parser.add_argument("--name", help="the implementation's name in the report")
    parser.add_argument("--only", default="", help="run only scenarios whose name contains this")
    parser.add_argument("--label", default="", help="run only scenarios with this label (e2e, faults, copies)")
    parser.add_argument("--inject", action="store_true",
                        help="load the fault library into every run (no fault planted) and check the keys it counts")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (scripts, results, prefix)")
    args = parser.parse_args()

    if args.implementation == "host":
        if not args.host_sim:
            parser.error("host needs --host-sim")
        implementation = HostStandIn(args.host_sim)
    else:
        if not (args.exe and args.helper):
            parser.error("wine needs --exe and --helper")
        implementation = Wine(args.exe, args.helper, args.wine, args.wineserver, shlex.split(args.wrapper),
                              args.prefix)
    if args.name:
        implementation.name = args.name
    implementation.inject_all = args.inject

    # A test runner's timeout ends us with SIGTERM: still stop the wineserver and clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    chosen = [s for s in table.SCENARIOS if args.only in s.name and args.label in ("", s.label)]
    workdir = Path(tempfile.mkdtemp(prefix=f"brontiv-e2e-{implementation.name}-"))
    started = time.monotonic()
    try:
        passed, failed = play_all(implementation, chosen, workdir)
    except (RuntimeError, OSError, subprocess.SubprocessError) as error:
        print(f"FAIL {implementation.name}: cannot run the scenarios: {error}")
        passed, failed = 0, len(chosen)
    finally:
        if args.keep:
            print(f"work folder kept: {workdir}")
        else:
            if getattr(implementation, "prefix", None):
                implementation.prefix.remove()
            shutil.rmtree(workdir, ignore_errors=True)
    print(f"({implementation.name}: {time.monotonic() - started:.1f} s)")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not chosen else 0


if __name__ == "__main__":
    sys.exit(main())
