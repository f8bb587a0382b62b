"""CTest reads exit code 77 as "skipped": the signing test ends with it when its Wine run alone was
skipped on purpose and everything else passed."""

import pytest

SKIPPED = 77


@pytest.hookimpl(trylast=True)
def pytest_sessionfinish(session, exitstatus):
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    skipped = reporter.stats.get("skipped", []) if reporter else []
    if exitstatus == 0 and any("skipped on purpose" in str(report.longrepr) for report in skipped):
        session.exitstatus = SKIPPED
