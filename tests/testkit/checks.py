"""What a scenario's runs are held to: the boxes, exit codes and registry the table expects, every
notice true while it is up, no key held open when it must not be, every registered path opening the
library beside the exe, two copies' runs one after the other, and each report's address inside the
exe's code."""

import re
from pathlib import Path

from testkit import result as results
from testkit import scenarios as table
from testkit import steps
from testkit.script import counts_keys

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


PATCHED_IMPORTS = 14  # the six registry functions, MessageBoxA, MessageBoxW, RaiseException, what the
# account check reads: GetTokenInformation, LookupAccountSidW, LookupAccountNameW, GetProcAddress; and
# LoadLibraryA, whose loads of a planted name are recorded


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


def record_problems(expected, observed):
    """What the run wrote to its standard output, where the table says: the record a script keeps."""
    if expected.record is None:
        return []
    if observed.output is None:
        return ["no standard output was recorded"]
    if expected.record.fullmatch(observed.output) is None:
        return [f"the record is {observed.output.decode('utf-8', errors='backslashreplace')!r},"
                f" expected {expected.record.pattern.decode('utf-8', errors='backslashreplace')!r}"]
    return []


def planted_problems(scenario, expected, observed):
    """A library planted beside the exe or in its current folder never runs: a load by bare name
    inside the run, once it has started, opens another file or none."""
    planted = [step for step in expected.before if isinstance(step, steps.Plant)]
    exe = scenario.exe if isinstance(scenario.exe, str) else scenario.exe.decode(f"cp{scenario.locale.ansi_code_page}")
    exe_folder = exe.rsplit("\\", 1)[0].lower() + "\\"
    problems = []
    for plant in planted:
        loaded = observed.libraries.get(plant.name)
        folder = loaded.rsplit("\\", 1)[0].lower() + "\\" if loaded else ""
        if loaded is None:
            problems.append(f"no load of {plant.name.decode()} was recorded")
        elif folder in (exe_folder, steps.CURRENT_FOLDER.lower() + "\\"):
            problems.append(f"{plant.name.decode()} loaded by bare name opened the planted {loaded!r}")
    return problems


REPORT_ADDRESS = re.compile(rb" at ([0-9A-F]{8})\.\r\n")


def raise_address_problems(observed, sections):
    """The report's address is the raise site's offset in the exe: it must lie in the exe's code."""
    problems = []
    for i, (caption, text, _) in enumerate(observed.boxes):
        found = REPORT_ADDRESS.search(text) if caption == table.REPORT_CAPTION and sections else None
        if found and not any(start <= int(found[1], 16) < end for start, end in sections):
            problems.append(f"box {i + 1}: the raise address {found[1].decode()} is outside the exe's code ("
                            + ", ".join(f"{start:08X}-{end:08X}" for start, end in sections) + ")")
    return problems


def problems_of(scenario, bench, status, result, log):
    """Everything that differs between what `bench` recorded of `scenario` and what the table
    expects; [] when nothing does."""
    observed = results.parse_result(result.read_text()) if result.exists() else []
    problems = []
    if status != 0:
        problems.append(f"bench exit status {status}: {Path(log).read_text(errors='replace').strip()}")
    if len(observed) != len(scenario.runs):
        problems.append(f"{len(observed)} runs recorded, expected {len(scenario.runs)}")
    for number, (expected, seen) in enumerate(zip(scenario.runs, observed), 1):
        problems += [f"run {number}: {p}"
                     for p in differences(expected, seen, scenario.locale.ansi_code_page,
                                          counts_keys(scenario, bench.inject_all))
                     + notice_problems(expected, seen)
                     + record_problems(expected, seen)
                     + planted_problems(scenario, expected, seen)
                     + (load_problems(scenario, seen) if scenario.real_libraries and bench.loads_libraries else [])
                     + raise_address_problems(seen, bench.code_sections)]
    return problems
