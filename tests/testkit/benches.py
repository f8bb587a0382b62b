"""The two benches the scenarios are played on: the program's code against the host stand-in
(host_sim), and the real exe in a Wine prefix (e2e_helper.exe); and one run through the helper, as
tools/demo and tools/screenshots show it."""

import os
import shutil
import subprocess
from pathlib import Path

from testkit import wineprefix
from testkit.result import parse_result
from testkit.script import script_for

LIBRARY = "e2e_library.dll"  # built beside the helper: a real library to register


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
        """Nothing to set up: every scenario runs a host_sim of its own."""

    def play(self, scenario, workdir):
        """Plays `scenario` with its script, result and log in `workdir`; returns (status, result, log)."""
        script, result, log_path = workdir / "scenario.script", workdir / "scenario.result", workdir / "scenario.log"
        script.write_text(script_for(scenario, b"", inject_all=self.inject_all))
        with open(log_path, "wb") as log:
            status = subprocess.run([self.host_sim, str(script), str(result)], stdout=log, stderr=log,
                                    stdin=subprocess.DEVNULL, timeout=60).returncode
        return status, result, log_path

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
        """Makes the session's prefix in `workdir` (a copy of the template, where one is given)."""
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

    def play(self, scenario, workdir):
        """Plays `scenario` with its script and result in `workdir`, its log among the prefix's;
        returns (status, result, log)."""
        self.reset_files()
        # The `drive` step: a drive is a link of the prefix's to a Unix folder, which the bench makes
        # for the script (as it gives the processes the scenario's locale); the helper checks it.
        link = None
        if scenario.drive:
            root = workdir / f"drive-{scenario.drive.lower()}"
            root.mkdir()
            link = self.prefix.map_drive(scenario.drive, root)
        script, result = workdir / "scenario.script", workdir / "scenario.result"
        library = wineprefix.windows_path(self.helper.parent / LIBRARY).encode()
        script.write_text(script_for(scenario, wineprefix.windows_path(self.exe).encode(), inject_all=self.inject_all,
                                     library=library))
        log = f"{workdir.name}.log"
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
