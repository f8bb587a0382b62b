"""The bench the scenario table is played on, chosen on pytest's command line, one per session:

  --bench host --host-sim PATH
      the program's code against the host stand-in
  --bench wine --exe Brontiv.exe --helper e2e_helper.exe [--wine LOADER] [--wrapper 'CMD ARGS']
      the real exe in one Wine prefix for the whole session (each process takes the scenario's
      locale from its own environment, so one prefix serves every locale); --wrapper runs every Wine
      command through CMD (tools/win32-route run, for the i686 exe and helper under 32-bit Wine)

--label picks the tests with one of the labels given (e2e, faults, copies, client; comma-separated), -k
picks by name as usual, --inject loads the fault library into every run, --keep keeps the work folder.
"""

import os
import shlex
import shutil
import signal
import sys
import tempfile
from pathlib import Path

import pytest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402
import wineprefix  # noqa: E402


def pytest_addoption(parser):
    group = parser.getgroup("brontiv", "the bench the scenarios are played on")
    group.addoption("--bench", choices=["host", "wine"], default="host")
    group.addoption("--bench-name", help="the bench's name in failures (wine64, wine32, ...)")
    group.addoption("--host-sim")
    group.addoption("--exe")
    group.addoption("--helper")
    group.addoption("--wine", default=wineprefix.WINE64)
    group.addoption("--wineserver", default=wineprefix.WINESERVER)
    group.addoption("--wrapper", default=os.environ.get("WIN32_WRAPPER", ""),
                    help="a command (one string) that every Wine command runs through")
    group.addoption("--prefix-template", help="a prefix made by wineprefix.py for the same loader, to copy")
    group.addoption("--label", default="", help="only scenarios with one of these labels, comma-separated")
    group.addoption("--inject", action="store_true",
                    help="load the fault library into every run (no fault planted) and check the keys it counts")
    group.addoption("--keep", action="store_true", help="keep the work folder (scripts, results, prefix)")


def pytest_configure(config):
    config.addinivalue_line("markers", "label(name): the label of a test that is no row of the scenario table")


def label_of(item):
    """A scenario's label from the table, any other test's from its label marker."""
    callspec = getattr(item, "callspec", None)
    if callspec is not None and "scenario" in callspec.params:
        return callspec.params["scenario"].label
    marker = item.get_closest_marker("label")
    return marker.args[0] if marker else None


def pytest_collection_modifyitems(config, items):
    labels = [label for label in config.getoption("--label").split(",") if label]
    if not labels:
        return
    chosen = [item for item in items if label_of(item) in labels]
    config.hook.pytest_deselected(items=[item for item in items if item not in chosen])
    items[:] = chosen


@pytest.fixture(scope="session")
def bench(request):
    option = request.config.getoption
    if option("--bench") == "host":
        if not option("--host-sim"):
            pytest.exit("--bench host needs --host-sim", returncode=2)
        played_on = harness.HostStandIn(option("--host-sim"))
    else:
        if not (option("--exe") and option("--helper")):
            pytest.exit("--bench wine needs --exe and --helper", returncode=2)
        played_on = harness.Wine(option("--exe"), option("--helper"), option("--wine"), option("--wineserver"),
                                 shlex.split(option("--wrapper")), None, option("--prefix-template"))
    played_on.name = option("--bench-name") or played_on.name
    played_on.inject_all = option("--inject")
    # A test runner's timeout ends us with SIGTERM: still stop the wineserver and clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    workdir = Path(tempfile.mkdtemp(prefix=f"brontiv-e2e-{played_on.name}-"))
    try:
        played_on.start(workdir)
        yield played_on
    finally:
        played_on.stop()
        if option("--keep"):
            print(f"\nwork folder kept: {workdir}")
        else:
            if getattr(played_on, "prefix", None):
                played_on.prefix.remove()
            shutil.rmtree(workdir, ignore_errors=True)
