"""The options every Python layer of the tests shares (pytest.ini runs them all): which build is
under test, and the Wine it runs under. The scenarios' bench (tests/e2e/conftest.py) adds its own."""

import os

from testkit import wineprefix


def pytest_addoption(parser):
    group = parser.getgroup("brontiv", "the build under test and the Wine it runs under")
    group.addoption("--exe", help="the Brontiv.exe under test")
    group.addoption("--helper", help="the e2e_helper.exe of the same build")
    group.addoption("--verinfo", help="the verinfo.exe of the same build (identity)")
    group.addoption("--wine", default=wineprefix.WINE64, help="Wine's loader")
    group.addoption("--wineserver", default=wineprefix.WINESERVER)
    group.addoption("--wrapper", default=os.environ.get("WIN32_WRAPPER", ""),
                    help="a command (one string) that every Wine command runs through")
    group.addoption("--prefix-template", help="a prefix made by testkit/wineprefix.py for the same loader, to copy")
