"""A throwaway Wine prefix with its own persistent wineserver, as the end-to-end runner and
tools/demo use it.

Every Wine process gets files, never pipes, for its output: Wine's background services inherit
them and would hold a pipe open for seconds after the program itself is done.
"""

import hashlib
import os
import shutil
import subprocess
from pathlib import Path

WINE64 = "/usr/lib/wine/wine64"  # not on PATH
WINE32 = "/usr/lib/wine/wine"  # 32-bit Wine's loader, run through tools/win32-route
WINESERVER = "/usr/lib/wine/wineserver"
# fonts-wine puts Wine's own fonts here, but Debian's Wine 8 looks for them in /usr/share/fonts (its
# data folder + "../fonts") and so never finds Tahoma, nor Marlett, whose "r" is the title bar's
# close button. Every prefix's Fonts folder is searched, as on Windows.
WINE_FONTS = Path("/usr/share/wine/fonts")

# Without the empty Debugger, Wine starts its own debugger on an unhandled exception, which shows a
# dialog and blocks; with it, UnhandledExceptionFilter leaves the exception to the program at once.
# A 64-bit prefix keeps the setting apart for 32-bit programs, which read it under Wow6432Node.
PREFIX_SETTINGS = r"""REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""
"""
# Message boxes exist and can be found and pressed without any display.
NULL_GRAPHICS = r"""
[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"
"""

# Now and then Wine cannot start a process and it ends with status 1 and this line (an "err" line: the
# logs keep Wine's errors) before any code of its own ran (how often: docs/measurements.md). Such a
# start is tried again; the log keeps each try.
START_FAILURE = b"failed to map the shared user data"
TEMPLATE_MARK = "brontiv-template"  # a template prefix is whole once this file is in it
START_TRIES = 3


def read_from(path, offset):
    with open(path, "rb") as file:
        file.seek(offset)
        return file.read()


def windows_path(path):
    """The Wine path of a host path, through the Z: drive every prefix has."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class WinePrefix:
    """wine: the loader; wrapper: a command the loader and the server are run through (for
    example one that sets up 32-bit Wine); display: keep the user's display and its graphics
    driver instead of the null driver; settings: more registry lines (REGEDIT4 sections) for
    create() to apply."""

    def __init__(self, path, wine=WINE64, wineserver=WINESERVER, wrapper=(), display=False, settings=""):
        self.path = Path(path)
        self.wine = wine
        self.wineserver = wineserver
        self.wrapper = list(wrapper)
        self.display = display
        self.settings = settings
        self.logs = self.path.parent / (self.path.name + "-logs")
        self.server = None
        self.env = dict(os.environ)
        self.env.update(
            WINEPREFIX=str(self.path),
            WINEDEBUG="fixme-all",  # Wine's own errors stay in the logs: a failure must say why
            WINEDLLOVERRIDES="mscoree,mshtml=",  # no Mono or Gecko installer prompts
            LANG="zh_CN.UTF-8",  # ANSI code page 936
            LC_ALL="zh_CN.UTF-8",
            TZ="UTC",  # file times are given in UTC and read back in local time
        )
        if not display:
            for name in ("DISPLAY", "WAYLAND_DISPLAY"):
                self.env.pop(name, None)

    def _call(self, command, log_name, timeout, environment=None):
        self.logs.mkdir(parents=True, exist_ok=True)
        env = dict(self.env)
        for name, value in (environment or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        for _ in range(START_TRIES):
            with open(self.logs / log_name, "ab") as log:
                written = log.tell()
                status = subprocess.run(self.wrapper + command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log, timeout=timeout).returncode
            if status != 1 or START_FAILURE not in read_from(self.logs / log_name, written):
                return status
        return status

    def create(self, template=None):
        """A new prefix with the settings the tests rely on; the server is left stopped. With a
        `template` made by make_template() for the same loader, the prefix is that one's copy: its
        C: drive's files linked rather than copied (Wine adds files there but changes none in
        place), the rest, the registry files which the wineserver rewrites in place, copied. A
        second instead of a wineboot."""
        self.remove()
        self.path.parent.mkdir(parents=True, exist_ok=True)
        if template and (Path(template) / TEMPLATE_MARK).is_file():
            self.path.mkdir()
            for entry in Path(template).iterdir():
                if entry.name == TEMPLATE_MARK:
                    continue
                # Links need one file system; across two, a copy does the same, only slower.
                if entry.name != "drive_c" or subprocess.run(
                        ["cp", "-al", str(entry), str(self.path)], stderr=subprocess.DEVNULL).returncode != 0:
                    shutil.rmtree(self.path / entry.name, ignore_errors=True)
                    subprocess.run(["cp", "-a", str(entry), str(self.path)], check=True)
            return
        if self._call([self.wine, "wineboot", "-i"], "wineboot.log", 300) != 0:
            raise RuntimeError(f"wineboot failed, see {self.logs / 'wineboot.log'}")
        self.apply(PREFIX_SETTINGS + ("" if self.display else NULL_GRAPHICS) + self.settings)
        if self.display:
            self.add_wine_fonts()

    def apply(self, settings):
        """Imports `settings` (REGEDIT4 sections, with their header) into the prefix's registry; the
        server is left stopped, since the graphics driver is chosen when the server's desktop
        starts: only a new server sees it."""
        self.logs.mkdir(parents=True, exist_ok=True)
        path = self.logs / "settings.reg"
        path.write_text(settings)
        if self._call([self.wine, "regedit", "/S", windows_path(path)], "settings.log", 120) != 0:
            raise RuntimeError(f"regedit failed, see {self.logs / 'settings.log'}")
        self.stop()

    def start(self):
        """Keeps one wineserver up for all the runs that follow. Should the caller be killed
        before stop(), the server still ends after a minute without clients."""
        self.logs.mkdir(parents=True, exist_ok=True)
        self.server = subprocess.Popen(self.wrapper + [self.wineserver, "-p60"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)

    def stop(self):
        self._call([self.wineserver, "-k"], "wineserver.log", 60)
        # -w waits for the server of this prefix to be gone, whoever started it.
        self._call([self.wineserver, "-w"], "wineserver.log", 60)
        if self.server is not None:
            try:
                self.server.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None

    def run(self, args, log_name="run.log", timeout=120, environment=None):
        """Runs a Windows program in the prefix; returns its exit status. `environment` sets
        variables for this process alone (None unsets one): Wine takes the locale from it per
        process, even though the server runs on."""
        return self._call([self.wine] + list(args), log_name, timeout, environment)

    def add_wine_fonts(self):
        """Links Wine's own fonts into the prefix, where its screen drawing finds them."""
        fonts = self.drive_c() / "windows" / "Fonts"
        fonts.mkdir(parents=True, exist_ok=True)
        for font in sorted(WINE_FONTS.glob("*")):
            link = fonts / font.name
            if not link.exists():
                link.symlink_to(font)

    def drive_c(self):
        return self.path / "drive_c"

    def map_drive(self, letter, folder):
        """Makes `folder` the root of drive `letter` (the way winecfg does it)."""
        link = self.path / "dosdevices" / (letter.lower() + ":")
        if link.is_symlink():
            link.unlink()
        link.symlink_to(Path(folder).resolve())
        return link

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.rmtree(self.logs, ignore_errors=True)



def template_fingerprint(wine, wrapper):
    """What a template is made of: the loader (which file, of which build), its wrapper, and the
    recipe in this file."""
    loader = Path(wine).stat()
    made_of = repr((str(wine), loader.st_size, loader.st_mtime_ns, list(wrapper))).encode()
    return hashlib.sha256(made_of + Path(__file__).read_bytes()).hexdigest()


def make_template(path, wine=WINE64, wrapper=()):
    """A prefix that the tests of one loader copy instead of making their own (see create()). One
    already whole, made by the same loader and recipe, is kept: a second `make check` in the same
    tree, or tools/screenshots after it, finds it ready."""
    prefix = WinePrefix(path, wine, wrapper=wrapper)
    mark = prefix.path / TEMPLATE_MARK
    fingerprint = template_fingerprint(wine, wrapper)
    if mark.is_file() and mark.read_text() == fingerprint:
        return prefix
    prefix.create()
    mark.write_text(fingerprint)
    return prefix


if __name__ == "__main__":
    import argparse
    import shlex
    parser = argparse.ArgumentParser(description="Makes a template prefix for the tests of one Wine loader.")
    parser.add_argument("path")
    parser.add_argument("--wine", default=WINE64)
    parser.add_argument("--wrapper", default=os.environ.get("WIN32_WRAPPER", ""))
    arguments = parser.parse_args()
    make_template(arguments.path, arguments.wine, shlex.split(arguments.wrapper))
