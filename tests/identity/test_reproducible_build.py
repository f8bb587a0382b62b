"""Two clean builds of the shipped Brontiv.exe from the same source, in build folders with
different paths, must give the same bytes, and neither may contain its build folder's path. Given
--shipped-exe (as CTest gives it, once `make check` has built the tree from its sources), that build
is one of the two and only the other is made here; without it, both are."""

import subprocess
from pathlib import Path

import pytest

from testkit.builds import ROOT


def build(build_dir, log):
    for command in (["cmake", "-S", str(ROOT), "--preset", "win32", "-B", str(build_dir)],
                    ["cmake", "--build", str(build_dir), "--target", "Brontiv", "-j", "2"]):
        subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, check=True)
    return (build_dir / "Brontiv.exe").read_bytes()


@pytest.fixture
def shipped(request):
    """The tree's own build of the exe and its folder, where --shipped-exe names one."""
    given = request.config.getoption("--shipped-exe", default=None)
    return Path(given).resolve() if given else None


def test_two_clean_builds_are_identical(tmp_path, shipped):
    # Different lengths as well as different names, so that a path that slipped in would also shift
    # everything after it.
    build_dirs = [tmp_path / "a", tmp_path / "second" / "build" / "in" / "a" / "deeper" / "folder"]
    log_path = tmp_path / "build.log"
    with open(log_path, "w") as log:
        if shipped:
            build_dirs[0] = shipped.parent
            images = [shipped.read_bytes(), build(build_dirs[1], log)]
        else:
            images = [build(build_dir, log) for build_dir in build_dirs]
    for build_dir, image in zip(build_dirs, images):
        for encoding in ("ascii", "utf-16-le"):
            assert str(build_dir).encode(encoding) not in image, f"{build_dir}/Brontiv.exe names its build path"
    first, second = images
    differing = [i for i, (a, b) in enumerate(zip(first, second)) if a != b]
    assert first == second, (f"the two builds differ: sizes {len(first)} and {len(second)}, {len(differing)}"
                             f" differing bytes in the common part, the first at {differing[:1]}"
                             + (f" ({shipped} must be built from these sources: `make check` builds it first)"
                                if shipped else ""))
