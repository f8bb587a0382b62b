"""The scenario table (testkit/scenarios.py), one test a scenario, marked with its label and played on
the session's bench (conftest.py): each run's boxes, exit code and registry, as testkit/checks.py
holds them."""

import re

import pytest

from testkit import checks, scenarios


def scenario_id(scenario):
    return re.sub(r"[^0-9A-Za-z]+", "-", scenario.name).strip("-").lower()


SCENARIOS = [pytest.param(scenario, marks=getattr(pytest.mark, scenario.label), id=scenario_id(scenario))
             for scenario in scenarios.SCENARIOS]


@pytest.mark.parametrize("scenario", SCENARIOS)
def test_scenario(bench, scenario, tmp_path):
    status, result, log = bench.play(scenario, tmp_path)
    problems = checks.problems_of(scenario, bench, status, result, log)
    where = f"{bench.name}: {scenario.name} (testkit/scenarios.py:{scenario.line})"
    assert not problems, where + "\n    " + "\n    ".join(problems)
