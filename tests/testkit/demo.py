"""Shows Brontiv.exe at work under Wine, in a throwaway prefix under build/.

Delphi 7, 5 and 3 are present for the user and the eight libraries lie beside the exe: the first
run installs, the second removes again; a third run finds no IDE at all; a fourth, as a logon script
would start it, installs with `/install /quiet` and its output in a file. After each run it prints
the notices as the user reads them, the exit code, the record written to the output, if any, the
Experts values, and the add-ins' entry as Wine's Add/Remove Programs lists it (`uninstaller --list`).

With DISPLAY set the boxes appear on the screen and wait for you to press OK; without one (or with
BRONTIV_DEMO_HEADLESS=1) Wine's null graphics driver is used and the boxes are pressed for you.

  tools/demo [EXE]

By default it runs the shipped i686 build/win32/Brontiv.exe under 32-bit Wine (through
tools/win32-route); where no 32-bit route works it says so and shows the x86_64 build instead.
To run another build, set BRONTIV_EXE (or give EXE), BRONTIV_HELPER (the e2e_helper.exe of the same
build), BRONTIV_WINE (Wine's loader) and BRONTIV_WINE_WRAPPER (a command every Wine command runs
through, e.g. "tools/win32-route run").
"""

import os
import shlex
import sys
from pathlib import Path

from testkit import benches, builds, checks, documented, scenarios, wineprefix

ROOT = builds.ROOT

ALL_LIBRARIES = [value for value, _, _ in scenarios.ROWS]


def readable(data):
    """GBK bytes as UTF-8 text, with Windows line breaks as this terminal's."""
    return data.decode("gbk", errors="replace").replace("\r\n", "\n").replace("\r", "\n")


def show_run(title, observed):
    print(f"\n=== {title}")
    if not observed.boxes:
        print("  (no box)")
    for number, (caption, text, icon) in enumerate(observed.boxes, 1):
        print(f"  box {number}: [{readable(caption)}]{' (error icon)' if icon else ''}")
        for line in readable(text).rstrip("\n").split("\n"):
            print(f"    | {line}")
    print(f"  exit code: {observed.exit_code}")
    if observed.output is not None:
        print("  record on standard output:")
        for line in observed.output.decode("utf-8", errors="replace").splitlines():
            print(f"    | {line.replace(chr(9), '  ')}")
    experts = {key: values for key, values in observed.registry.items() if key.endswith("\\Experts")}
    if not experts:
        print("  Experts keys: none")
    for key in sorted(experts):
        print(f"  HKCU\\{key}")
        if not experts[key]:
            print("      (no values)")
        for name, (value_type, data) in sorted(experts[key].items()):
            text = readable(data.rstrip(b"\0"))
            print(f"      {readable(name)} = {text}  ({checks.TYPE_NAMES.get(value_type, value_type)})")
    sys.stdout.flush()


def show_entry(prefix, number):
    """The add-ins' entry as Wine's own Add/Remove Programs lists it: "KEY|||DisplayName"."""
    log = f"uninstaller{number}.log"
    prefix.run(["uninstaller", "--list"], log, timeout=120, environment={"LC_ALL": None, "LANG": "zh_CN.UTF-8"})
    listed = (prefix.logs / log).read_bytes().decode("gbk", errors="replace").splitlines()
    ours = [line for line in listed if line.startswith(documented.NAMES["entry-key"])]
    print("  Apps & features (wine uninstaller --list): " + (", ".join(ours) if ours else "no entry"))
    sys.stdout.flush()


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    build = builds.shown_build()
    if build.route:
        print(f"demo: 32-bit Wine route: {build.route}")
    else:
        print("demo: no way to run 32-bit Windows programs here (tools/win32-route check says none):")
        print("demo: showing the x86_64 build of the same sources instead")
    exe = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("BRONTIV_EXE", build.exe))
    helper = Path(os.environ.get("BRONTIV_HELPER", build.helper))
    for needed in (exe, helper):
        if not needed.is_file():
            sys.exit(f"demo: {needed} is missing (run `make build` first)")
    on_screen = bool(os.environ.get("DISPLAY")) and os.environ.get("BRONTIV_DEMO_HEADLESS", "") in ("", "0")

    work = ROOT / "build" / "demo"
    prefix = wineprefix.WinePrefix(work / "prefix", os.environ.get("BRONTIV_WINE", build.wine),
                                   wrapper=shlex.split(os.environ["BRONTIV_WINE_WRAPPER"])
                                   if "BRONTIV_WINE_WRAPPER" in os.environ else build.wrapper,
                                   display=on_screen)
    print(f"demo: {exe}")
    print(f"demo: making a Wine prefix in {prefix.path} ...")
    prefix.create()
    prefix.start()
    if on_screen:
        print(f"demo: the boxes appear on display {os.environ['DISPLAY']}: press OK on each")
    else:
        print("demo: no display: the boxes are pressed for you")

    helper_args = ["--watch"] if on_screen else []
    libraries = {value + b".dll": scenarios.GOOD_DATE for value in ALL_LIBRARIES}
    present = scenarios.tree(["7.0", "5.0", "3.0"])
    quiet_install = [scenarios.args("/install /quiet"), scenarios.OUTPUT]
    steps = [
        ("run 1: Delphi 7, 5 and 3 present, the libraries beside the exe", present, True, []),
        ("run 2: the same again, which undoes run 1", {}, False, []),
        ("run 3: no Delphi at all", {}, True, []),
        ("run 4: Delphi 7, 5 and 3 again; Brontiv.exe /install /quiet > log.txt, as a logon script starts it",
         present, True, quiet_install),
        ("run 5: Brontiv.exe /status /quiet > log.txt, as a deployment tool's detection rule asks (0: all here)",
         {}, False, [scenarios.args("/status /quiet"), scenarios.OUTPUT]),
    ]
    try:
        for number, (title, seed, clear, before) in enumerate(steps, 1):
            scenario = scenarios.Scenario(title, builds.EXE_FOLDER, libraries, seed, [])
            show_run(title, benches.play_one_run(prefix, exe, helper, scenario, work, number, clear,
                                                 helper_args, timeout=900, before=before))
            show_entry(prefix, number)
    except RuntimeError as error:
        sys.exit(f"demo: {error}")
    finally:
        prefix.stop()
    print(f"\ndemo: done; the prefix stays in {prefix.path} until the next `make demo` or `make clean`")


if __name__ == "__main__":
    main()
