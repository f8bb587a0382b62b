"""tools/dist, which `make dist` runs, with a throwaway self-signed code-signing certificate: the
signed exe verifies against that certificate (and only against it), carries the last commit's time,
comes out the same when signed twice, gives back the unsigned build byte for byte when the signature
is removed, and still runs under 32-bit Wine. Without a certificate tools/dist ships the build as it
is. Everything is written to pytest's work folders, never to the source tree's dist/.

    python3 -m pytest tests/signing --exe EXE --helper HELPER

EXE is the i686 build, HELPER the i686 e2e helper. The session ends with 77 (skipped, for CTest)
only when the Wine run is skipped on purpose (BRONTIV_NO_WIN32_RUN=1) and every other check passed.
"""

import hashlib
import os
import re
import subprocess
import sys
import time
from pathlib import Path
from types import SimpleNamespace

import pytest

from testkit.builds import ROOT

SKIPPED = 77
SKIPPED_ON_PURPOSE = "32-bit Wine run skipped on purpose"


def run(*command, env=None, check=True, cwd=None):
    return subprocess.run([str(part) for part in command], env=env, check=check, cwd=cwd,
                          capture_output=True, text=True)


def sha256_line(path):
    return f"{hashlib.sha256(path.read_bytes()).hexdigest()}  Brontiv.exe\n"


def last_commit_time():
    """The time tools/dist signs with: the last commit's, or a fixed one where there is no git."""
    try:
        return int(run("git", "-C", ROOT, "log", "-1", "--format=%ct").stdout), {}
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 1000000000, {"SOURCE_DATE_EPOCH": 1000000000}


def dist(exe, out, **signing):
    env = {k: v for k, v in os.environ.items() if k not in ("SIGN_CERT", "SIGN_KEY", "SOURCE_DATE_EPOCH")}
    env.update({k: str(v) for k, v in signing.items()})
    run(ROOT / "tools" / "dist", exe, out, env=env)
    return out


@pytest.fixture(scope="module")
def build(request):
    """The i686 build and its helper, from --exe and --helper."""
    exe, helper = (Path(request.config.getoption(name) or "").resolve() for name in ("--exe", "--helper"))
    template = request.config.getoption("--prefix-template")
    if not exe.is_file():
        pytest.fail(f"{exe} is missing: --exe names the i686 build")
    return SimpleNamespace(exe=exe, helper=helper, unsigned=exe.read_bytes(),
                           template=["--prefix-template", template] if template else [])


@pytest.fixture(scope="module")
def signed(build, tmp_path_factory):
    """A throwaway certificate, and the build signed with it by tools/dist."""
    top = tmp_path_factory.mktemp("dist")
    cert, key = top / "cert.pem", top / "key.pem"
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-subj", "/CN=Brontiv throwaway test signer", "-keyout", key, "-out", cert,
        "-addext", "keyUsage=critical,digitalSignature", "-addext", "extendedKeyUsage=codeSigning")
    signing_time, time_source = last_commit_time()
    folder = dist(build.exe, top / "signed", SIGN_CERT=cert, SIGN_KEY=key, **time_source)
    return SimpleNamespace(top=top, cert=cert, key=key, time=signing_time, time_source=time_source, folder=folder,
                           exe=folder / "Brontiv.exe")


def test_without_a_certificate_the_build_ships_as_it_is(build, tmp_path):
    out = dist(build.exe, tmp_path / "plain")
    assert sorted(p.name for p in out.iterdir()) == ["Brontiv.exe", "SHA256SUMS"]
    assert (out / "Brontiv.exe").read_bytes() == build.unsigned
    assert (out / "SHA256SUMS").read_text() == sha256_line(build.exe)


def test_checksums_of_the_signed_file_and_of_the_build(build, signed):
    assert signed.exe.read_bytes() != build.unsigned
    assert (signed.folder / "SHA256SUMS").read_text() == sha256_line(signed.exe)
    assert (signed.folder / "SHA256SUMS.unsigned").read_text() == sha256_line(build.exe)
    run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=signed.folder)


def test_verifies_against_the_certificate_and_only_against_it(signed):
    verified = run("osslsigncode", "verify", "-CAfile", signed.cert, "-in", signed.exe, check=False)
    assert verified.returncode == 0, verified.stdout + verified.stderr
    assert "Signature verification: ok" in verified.stdout
    # With the system's usual authorities only, as on a Windows that does not trust it.
    untrusted = run("osslsigncode", "verify", "-in", signed.exe, check=False)
    assert untrusted.returncode != 0


def test_signing_time_is_the_last_commits(signed):
    verified = run("osslsigncode", "verify", "-CAfile", signed.cert, "-in", signed.exe)
    stamp = time.strftime("%b %e %H:%M:%S %Y GMT", time.gmtime(signed.time))
    assert f"Signing time: {stamp}" in verified.stdout


def test_signing_again_gives_the_same_file(build, signed, tmp_path):
    again = dist(build.exe, tmp_path / "again", SIGN_CERT=signed.cert, SIGN_KEY=signed.key, **signed.time_source)
    assert (again / "Brontiv.exe").read_bytes() == signed.exe.read_bytes()


def test_removing_the_signature_gives_back_the_build(build, signed, tmp_path):
    stripped = tmp_path / "stripped.exe"
    run("osslsigncode", "remove-signature", "-in", signed.exe, "-out", stripped)
    assert stripped.read_bytes() == build.unsigned


def test_signed_exe_runs_under_32_bit_wine(build, signed):
    # One whole scenario with the signed file in place of the build.
    played = subprocess.run(
        [str(ROOT / "tests" / "with-win32-route"), sys.executable, "-B", "-m", "pytest", str(ROOT / "tests" / "e2e"),
         "--bench", "wine", "--bench-name", "signed", "--wine", "/usr/lib/wine/wine", "--exe", str(signed.exe),
         "--helper", str(build.helper), *build.template, "-k", "install-over-four-versions"],
        capture_output=True, text=True)
    print(played.stdout, end="")
    if played.returncode == SKIPPED:
        pytest.skip(SKIPPED_ON_PURPOSE)
    assert played.returncode == 0, played.stdout + played.stderr
    assert re.search(r"\b1 passed\b", played.stdout)
    assert not re.search(r"\bfailed\b", played.stdout)
