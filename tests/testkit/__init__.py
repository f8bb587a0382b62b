"""What the tests and the tools share: the scenario language (steps), the documented facts, the
scenario table and what it holds a run to (scenarios, checks), the script and result of a bench
(script, result), the two benches (benches), Wine prefixes (wineprefix) and the builds the tools
show (builds). Imported as `testkit` with `tests` on the path: pytest.ini gives it to pytest, the
tools' wrappers to the tools."""
