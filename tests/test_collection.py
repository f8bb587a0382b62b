"""pytest, started from the project's root the way a newcomer starts it, finds every Python layer:
each folder under tests/ that holds test files is collected (a folder named like one of pytest's
default exclusions, dist or build, would be passed over without a word)."""

import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def test_pytest_from_the_root_collects_every_layer():
    layers = {path.parent.relative_to(ROOT) for path in (ROOT / "tests").rglob("test_*.py")}
    listing = subprocess.run([sys.executable, "-B", "-m", "pytest", "--collect-only", "-q"], cwd=ROOT,
                             capture_output=True, text=True, check=False).stdout
    collected = {Path(line.split("::")[0]).parent for line in listing.splitlines() if "::" in line}
    assert layers <= collected, f"not collected from the root: {sorted(map(str, layers - collected))}"
