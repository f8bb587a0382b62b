"""The build of Brontiv.exe that the tools show: the shipped i686 exe under 32-bit Wine where this
machine has a way to run it (tools/win32-route), else its x86_64 sibling from the same sources."""

import subprocess
from pathlib import Path

from testkit import wineprefix

ROOT = Path(__file__).resolve().parents[2]
WIN32_ROUTE = ROOT / "tools" / "win32-route"
EXE_FOLDER = b"C:\\Brontiv"  # where the tools put the exe in their prefixes


class Build:
    def __init__(self, folder, wine, wrapper, route):
        self.exe = ROOT / folder / "Brontiv.exe"
        self.helper = ROOT / folder / "tests/e2e/win/e2e_helper.exe"
        self.wine = wine
        self.wrapper = wrapper  # the command every Wine command runs through, as a list
        self.route = route  # how 32-bit Wine runs here (`native`, `emulated`), or None: the x86_64 build


def shown_build():
    found = subprocess.run([str(WIN32_ROUTE), "check"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    if found.returncode == 0:
        return Build("build/win32", wineprefix.WINE32, [str(WIN32_ROUTE), "run"], found.stdout.strip())
    return Build("build/win64", wineprefix.WINE64, [], None)
