#!/usr/bin/python3
"""tools/dist, which `make dist` runs, with a throwaway self-signed code-signing certificate: the
signed exe verifies against that certificate (and only against it), carries the last commit's time,
comes out the same when signed twice, gives back the unsigned build byte for byte when the signature
is removed, and still runs under 32-bit Wine. Without a certificate tools/dist ships the build as it
is. Everything is written to a temporary folder, never to the source tree's dist/.

    signing_test.py SOURCE_DIR EXE HELPER

EXE is the i686 build, HELPER the i686 e2e helper. Exits 77 (skipped) only when the Wine run is
skipped on purpose (BRONTIV_NO_WIN32_RUN=1), after every other check has passed.
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SOURCE_DIR = EXE = HELPER = None
SKIPPED = 77


def run(*command, env=None, check=True, cwd=None):
    return subprocess.run([str(part) for part in command], env=env, check=check, cwd=cwd,
                          capture_output=True, text=True)


def sha256_line(path):
    return f"{hashlib.sha256(path.read_bytes()).hexdigest()}  Brontiv.exe\n"


def last_commit_time():
    """The time tools/dist signs with: the last commit's, or a fixed one where there is no git."""
    try:
        return int(run("git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct").stdout), {}
    except (OSError, subprocess.CalledProcessError, ValueError):
        return 1000000000, {"SOURCE_DATE_EPOCH": 1000000000}


def dist(out, **signing):
    env = {k: v for k, v in os.environ.items()
           if k not in ("SIGN_CERT", "SIGN_KEY", "SOURCE_DATE_EPOCH")}
    env.update({k: str(v) for k, v in signing.items()})
    run(SOURCE_DIR / "tools" / "dist", EXE, out, env=env)
    return out


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="brontiv-dist-")
        top = Path(cls.scratch.name)
        cls.cert, cls.key = top / "cert.pem", top / "key.pem"
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Brontiv throwaway test signer", "-keyout", cls.key, "-out", cls.cert,
            "-addext", "keyUsage=critical,digitalSignature",
            "-addext", "extendedKeyUsage=codeSigning")
        cls.signing_time, cls.time_source = last_commit_time()
        cls.signed_dir = dist(top / "signed", SIGN_CERT=cls.cert, SIGN_KEY=cls.key,
                              **cls.time_source)
        cls.signed = cls.signed_dir / "Brontiv.exe"
        cls.unsigned = EXE.read_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_without_a_certificate_the_build_ships_as_it_is(self):
        out = dist(Path(self.scratch.name) / "plain")
        self.assertEqual(sorted(p.name for p in out.iterdir()), ["Brontiv.exe", "SHA256SUMS"])
        self.assertEqual((out / "Brontiv.exe").read_bytes(), self.unsigned)
        self.assertEqual((out / "SHA256SUMS").read_text(), sha256_line(EXE))

    def test_checksums_of_the_signed_file_and_of_the_build(self):
        self.assertNotEqual(self.signed.read_bytes(), self.unsigned)
        self.assertEqual((self.signed_dir / "SHA256SUMS").read_text(), sha256_line(self.signed))
        self.assertEqual((self.signed_dir / "SHA256SUMS.unsigned").read_text(), sha256_line(EXE))
        run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=self.signed_dir)

    def test_verifies_against_the_certificate_and_only_against_it(self):
        verified = run("osslsigncode", "verify", "-CAfile", self.cert, "-in", self.signed,
                       check=False)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("Signature verification: ok", verified.stdout)
        # With the system's usual authorities only, as on a Windows that does not trust it.
        untrusted = run("osslsigncode", "verify", "-in", self.signed, check=False)
        self.assertNotEqual(untrusted.returncode, 0)

    def test_signing_time_is_the_last_commits(self):
        verified = run("osslsigncode", "verify", "-CAfile", self.cert, "-in", self.signed)
        stamp = time.strftime("%b %e %H:%M:%S %Y GMT", time.gmtime(self.signing_time))
        self.assertIn(f"Signing time: {stamp}", verified.stdout)

    def test_signing_again_gives_the_same_file(self):
        again = dist(Path(self.scratch.name) / "again", SIGN_CERT=self.cert, SIGN_KEY=self.key,
                     **self.time_source)
        self.assertEqual((again / "Brontiv.exe").read_bytes(), self.signed.read_bytes())

    def test_removing_the_signature_gives_back_the_build(self):
        stripped = Path(self.scratch.name) / "stripped.exe"
        run("osslsigncode", "remove-signature", "-in", self.signed, "-out", stripped)
        self.assertEqual(stripped.read_bytes(), self.unsigned)

    def test_signed_exe_runs_under_32_bit_wine(self):
        # One whole scenario with the signed file in place of the build.
        played = subprocess.run(
            [str(SOURCE_DIR / "tests" / "with-win32-route"), sys.executable, "-B", "-m", "pytest",
             "-p", "no:cacheprovider", str(SOURCE_DIR / "tests" / "e2e"), "--bench", "wine", "--bench-name", "signed",
             "--wine", "/usr/lib/wine/wine", "--exe", str(self.signed), "--helper", str(HELPER),
             "-k", "install-over-four-versions"],
            capture_output=True, text=True)
        print(played.stdout, end="")
        if played.returncode == SKIPPED:
            self.skipTest("32-bit Wine run skipped on purpose")
        self.assertEqual(played.returncode, 0, played.stdout + played.stderr)
        self.assertRegex(played.stdout, r"\b1 passed\b")
        self.assertNotRegex(played.stdout, r"\bfailed\b")


def main():
    global SOURCE_DIR, EXE, HELPER
    SOURCE_DIR, EXE, HELPER = (Path(arg).resolve() for arg in sys.argv[1:4])
    result = unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)


if __name__ == "__main__":
    main()
