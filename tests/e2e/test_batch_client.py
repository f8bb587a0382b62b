"""Real clients of the switches, batch files run by Wine's own cmd.exe: one rolls the add-ins out the
way a logon script does (/install /quiet with its output redirected to a log), reads %ERRORLEVEL%,
and asks Wine's own reg.exe what was registered, then removes them again; another asks /status
/quiet as a deployment tool's detection rule does, before and after an install. The tests read what the batches printed. Wine benches only: the stand-in has
no cmd.exe."""

import re

import pytest

from testkit.batches import check_transcript, play_batches, transcribed

pytestmark = pytest.mark.client

FOLDER = "deploy"  # C:\deploy, with Brontiv.exe and a real Quillmak7.dll

BATCH = transcribed(FOLDER, r"""reg delete HKCU\Software\Borland /f > nul 2>&1
reg add HKCU\Software\Borland\Delphi\7.0 /f > nul
C:\deploy\Brontiv.exe /install /quiet > C:\deploy\install.log
echo install exit %ERRORLEVEL%
type C:\deploy\install.log
reg query HKCU\Software\Borland\Delphi\7.0\Experts /v Quillmak7
C:\deploy\Brontiv.exe -INSTALL /quiet > C:\deploy\again.log
echo again exit %ERRORLEVEL%
type C:\deploy\again.log
C:\deploy\Brontiv.exe /install /bogus /quiet
echo bogus exit %ERRORLEVEL%
C:\deploy\Brontiv.exe /uninstall /quiet > C:\deploy\remove.log
echo remove exit %ERRORLEVEL%
type C:\deploy\remove.log
reg query HKCU\Software\Borland\Delphi\7.0\Experts /v Quillmak7 > nul 2>&1
echo query exit %ERRORLEVEL%
reg delete HKCU\Software\Borland /f > nul 2>&1
""")

# What the batch prints, line by line: each a regex of its bytes (the record is UTF-8).
EXPECTED = [
    rb"install exit 0",
    rb"installed\tQuillmak7\tDelphi 7\tC:\\deploy\\Quillmak7\.dll",
    rb"HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\7\.0\\Experts",
    rb"\s+Quillmak7\s+REG_SZ\s+C:\\deploy\\Quillmak7\.dll",
    rb"again exit 0",  # already there: nothing written, nothing in the record
    # Not redirected, the exe's output is the batch's own: the transcript.
    re.escape("failed\t无法识别的命令行参数：/bogus".encode("utf-8")),
    rb"bogus exit 2",
    rb"remove exit 0",
    rb"removed\tQuillmak7\tDelphi 7\tC:\\deploy\\Quillmak7\.dll",
    rb"query exit 1",  # the value is gone
]


# A detection rule as a deployment tool runs it in the user's context, before and after an install:
# /status /quiet, its record on standard output and its exit code, 0 for installed. (Each start is
# the rule's one line; Wine's cmd.exe turns `exit /b 3` of a called batch into 1, which would blur it.)
RULE_BEFORE_AND_AFTER = transcribed(FOLDER, r"""reg delete HKCU\Software\Borland /f > nul 2>&1
reg add HKCU\Software\Borland\Delphi\7.0 /f > nul
C:\deploy\Brontiv.exe /status /quiet
echo detect exit %ERRORLEVEL%
C:\deploy\Brontiv.exe /install /quiet > nul
C:\deploy\Brontiv.exe /status /quiet
echo detect exit %ERRORLEVEL%
reg delete HKCU\Software\Borland /f > nul 2>&1
""")

EXPECTED_OF_THE_RULE = [
    rb"status\tQuillmak7\tDelphi 7\tunregistered\t",
    rb"detect exit 3",  # not installed
    rb"status\tQuillmak7\tDelphi 7\tregistered\tC:\\deploy\\Quillmak7\.dll",
    rb"detect exit 0",  # installed
]


def test_a_logon_script_rolls_the_add_ins_out_and_back(bench):
    check_transcript(*play_batches(bench, FOLDER, {"deploy.bat": BATCH}, "deploy.bat"), EXPECTED)


def test_a_detection_rule_tells_before_and_after_an_install(bench):
    check_transcript(*play_batches(bench, FOLDER, {"rule.bat": RULE_BEFORE_AND_AFTER}, "rule.bat"),
                     EXPECTED_OF_THE_RULE)
