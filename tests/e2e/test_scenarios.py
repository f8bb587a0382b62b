"""The scenario table (scenarios.py), one test a scenario, played on the session's bench
(conftest.py): each run's boxes, exit code and registry, as checks.py holds them."""

import itertools
import re

import pytest

import checks
import scenarios

NUMBERS = itertools.count(1)  # each played scenario's files are numbered in the work folder


def scenario_id(scenario):
    return re.sub(r"[^0-9A-Za-z]+", "-", scenario.name).strip("-").lower()


@pytest.mark.parametrize("scenario", scenarios.SCENARIOS, ids=scenario_id)
def test_scenario(bench, scenario):
    status, result, log = bench.play(scenario, next(NUMBERS))
    problems = checks.problems_of(scenario, bench, status, result, log)
    where = f"{bench.name}: {scenario.name} (scenarios.py:{scenario.line})"
    assert not problems, where + "\n    " + "\n    ".join(problems)
