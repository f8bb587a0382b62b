"""Two clean builds of the shipped Brontiv.exe from the same source, in build folders with
different paths, must give the same bytes, and neither may contain its build folder's path."""

import subprocess

from testkit.builds import ROOT


def build(build_dir, log):
    for command in (["cmake", "-S", str(ROOT), "--preset", "win32", "-B", str(build_dir)],
                    ["cmake", "--build", str(build_dir), "--target", "Brontiv", "-j", "2"]):
        subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, check=True)
    return (build_dir / "Brontiv.exe").read_bytes()


def test_two_clean_builds_are_identical(tmp_path):
    # Different lengths as well as different names, so that a path that slipped in would also shift
    # everything after it.
    build_dirs = [tmp_path / "a", tmp_path / "second" / "build" / "in" / "a" / "deeper" / "folder"]
    log_path = tmp_path / "build.log"
    with open(log_path, "w") as log:
        images = [build(build_dir, log) for build_dir in build_dirs]
    for build_dir, image in zip(build_dirs, images):
        for encoding in ("ascii", "utf-16-le"):
            assert str(build_dir).encode(encoding) not in image, f"{build_dir}/Brontiv.exe names its build path"
    first, second = images
    differing = [i for i, (a, b) in enumerate(zip(first, second)) if a != b]
    assert first == second, (f"the two builds differ: sizes {len(first)} and {len(second)}, {len(differing)}"
                             f" differing bytes in the common part, the first at {differing[:1]}")
