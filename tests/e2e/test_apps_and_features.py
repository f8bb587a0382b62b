"""The add-ins' entry as Windows users meet it, under Wine: after an install, Wine's own Add/Remove
Programs (`uninstaller --list`) lists it; its QuietUninstallString, run as Windows runs it, takes every
registration and the entry away again, with exit code 0. Wine benches only: the stand-in has no
cmd.exe nor uninstaller."""

import re

import pytest

from testkit import documented
from testkit.batches import check_transcript, play_batches, transcribed

pytestmark = pytest.mark.client

FOLDER = "apps"  # C:\apps, with Brontiv.exe and real Quillmak7.dll and Quillmak5.dll
ENTRY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + documented.NAMES["entry-key"]

# cmd.exe reads the entry's command back with reg.exe and runs it as it stands, as Apps & features runs
# an UninstallString: the whole string as a command line.
BATCH = transcribed(FOLDER, rf"""reg delete HKCU\Software\Borland /f > nul 2>&1
reg delete {ENTRY} /f > nul 2>&1
reg add HKCU\Software\Borland\Delphi\7.0 /f > nul
reg add HKCU\Software\Borland\Delphi\5.0 /f > nul
C:\apps\Brontiv.exe /install /quiet > nul
echo install exit %ERRORLEVEL%
uninstaller --list
for /f "tokens=2,*" %%a in ('reg query {ENTRY} /v QuietUninstallString ^| find "REG_SZ"') do set quiet=%%b
echo %quiet%
%quiet% > nul
echo uninstall exit %ERRORLEVEL%
reg query HKCU\Software\Borland\Delphi\7.0\Experts /v Quillmak7 > nul 2>&1
echo Quillmak7 query exit %ERRORLEVEL%
reg query HKCU\Software\Borland\Delphi\5.0\Experts /v Quillmak5 > nul 2>&1
echo Quillmak5 query exit %ERRORLEVEL%
reg query {ENTRY} > nul 2>&1
echo entry query exit %ERRORLEVEL%
uninstaller --list
reg delete HKCU\Software\Borland /f > nul 2>&1
""")

# uninstaller writes to a file in the console's code page: 936 here.
DISPLAY_NAME = documented.TEXTS["entry-display-name"]
EXPECTED = [
    rb"install exit 0",
    re.escape(documented.NAMES["entry-key"].encode() + b"|||" + DISPLAY_NAME),  # as Wine's uninstaller lists it
    re.escape(rb'"C:\apps\Brontiv.exe" /uninstall /quiet'),
    rb"uninstall exit 0",
    rb"Quillmak7 query exit 1",  # gone
    rb"Quillmak5 query exit 1",
    rb"entry query exit 1",
]


def test_the_entry_is_listed_and_its_quiet_command_takes_everything_away(bench):
    check_transcript(*play_batches(bench, FOLDER, {"apps.bat": BATCH}, "apps.bat",
                                   libraries=("Quillmak7.dll", "Quillmak5.dll")), EXPECTED)
