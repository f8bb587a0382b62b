"""The bench the scenario table is played on, chosen on pytest's command line, one per session:

  --bench host --host-sim PATH
      the program's code against the host stand-in
  --bench wine --exe Brontiv.exe --helper e2e_helper.exe [--wine LOADER] [--wrapper 'CMD ARGS']
      the real exe in one Wine prefix for the whole session (each process takes the scenario's
      locale from its own environment, so one prefix serves every locale); --wrapper runs every Wine
      command through CMD (tools/win32-route run, for the i686 exe and helper under 32-bit Wine)

-m picks tests by marker (e2e, faults, copies, client, steps: a scenario's is its label), -k by name,
as usual; --inject loads the fault library into every run. The work folders (scripts, results, the
prefix's logs) come from pytest's tmp_path_factory: --basetemp DIR keeps them in DIR.
"""

import shlex
import shutil
import signal
import sys

import pytest

from testkit import benches


def pytest_addoption(parser):
    # --exe, --helper, --wine, --wineserver, --wrapper and --prefix-template: tests/conftest.py.
    group = parser.getgroup("bench", "the bench the scenarios are played on")
    group.addoption("--bench", choices=["host", "wine"], default="host")
    group.addoption("--bench-name", help="the bench's name in failures (wine64, wine32, ...)")
    group.addoption("--host-sim")
    group.addoption("--inject", action="store_true",
                    help="load the fault library into every run (no fault planted) and check the keys it counts")


@pytest.fixture(scope="session")
def bench(request, tmp_path_factory):
    option = request.config.getoption
    if option("--bench") == "host":
        if not option("--host-sim"):
            pytest.exit("--bench host needs --host-sim", returncode=2)
        played_on = benches.HostStandIn(option("--host-sim"))
    else:
        if not (option("--exe") and option("--helper")):
            pytest.exit("--bench wine needs --exe and --helper", returncode=2)
        played_on = benches.Wine(option("--exe"), option("--helper"), option("--wine"), option("--wineserver"),
                                 shlex.split(option("--wrapper")), None, option("--prefix-template"))
    played_on.name = option("--bench-name") or played_on.name
    played_on.inject_all = option("--inject")
    # A test runner's timeout ends us with SIGTERM: still stop the wineserver and clean up.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        played_on.start(tmp_path_factory.mktemp(f"bench-{played_on.name}"))
        yield played_on
    finally:
        played_on.stop()
        # The prefix is the one large thing; what a failure needs (scripts, results, logs) stays,
        # as pytest keeps its last few work folders (all of it with --basetemp).
        if getattr(played_on, "prefix", None) and not request.config.option.basetemp:
            shutil.rmtree(played_on.prefix.path, ignore_errors=True)
