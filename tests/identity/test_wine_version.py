"""Reads Brontiv.exe's version block under Wine the way the file-properties dialog does
(GetFileVersionInfoA, then VerQueryValueA on the first translation's string table), through our
verinfo helper, and checks what a user would see.

  python3 -m pytest tests/identity/test_wine_version.py --exe EXE --verinfo VERINFO [--wine LOADER]
      [--wrapper 'CMD ARGS'] [--prefix-template DIR]
"""

import shlex
from pathlib import Path

import pytest

from testkit import wineprefix

EXPECTED = {
    "fixed.FileVersion": "2.5.0.0",
    "fixed.ProductVersion": "2.5.0.0",
    "fixed.FileFlagsMask": "0x3F",
    "fixed.FileOS": "0x4",
    "fixed.FileType": "0x1",
    "Translation": "0804 03A8",
    "string.CompanyName": "Brontiv Software",
    "string.FileDescription": "",
    "string.FileVersion": "2.5.0.0",
    "string.InternalName": "",
    "string.LegalCopyright": "",
    "string.LegalTrademarks": "",
    "string.OriginalFilename": "",
    "string.ProductName": "",
    # The dialog's product version comes from the string table, not from the fixed part.
    "string.ProductVersion": "1.0.0.0",
    "string.Comments": "",
}


@pytest.fixture(scope="module")
def version_read(request, tmp_path_factory):
    """What verinfo printed of the exe's version block: {key: value}."""
    option = request.config.getoption
    exe, verinfo = Path(option("--exe") or ""), Path(option("--verinfo") or "")
    for needed in (exe, verinfo):
        if not needed.is_file():
            pytest.fail(f"{needed} is missing (--exe and --verinfo name the build under test)")
    prefix = wineprefix.WinePrefix(tmp_path_factory.mktemp("version") / "prefix", option("--wine"),
                                   wrapper=shlex.split(option("--wrapper")))
    prefix.create(option("--prefix-template"))
    prefix.start()
    try:
        status = prefix.run([wineprefix.windows_path(verinfo), wineprefix.windows_path(exe)], "verinfo.log",
                            timeout=120)
        output = (prefix.logs / "verinfo.log").read_text(errors="replace")
    finally:
        prefix.stop()
        prefix.remove()
    assert status == 0, f"verinfo exited with {status}:\n{output}"
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line)


@pytest.mark.parametrize("key, expected", EXPECTED.items(), ids=list(EXPECTED))
def test_the_properties_dialog_reads(version_read, key, expected):
    assert version_read.get(key, "(not printed)") == expected
