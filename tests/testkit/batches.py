"""Batch files run by Wine's own cmd.exe, as scripts and deployment tools run Brontiv.exe: the clients
of its switches and of its entry in Apps & features. Wine benches only: the stand-in has no cmd.exe."""

import re
import shutil

import pytest

from testkit.benches import LIBRARY


TRANSCRIPT = "transcript.txt"


def transcribed(folder, body):
    """A batch file that runs `body` (its lines, each ended by a line break) with everything it prints,
    its own and its programs', in C:\\`folder`\\transcript.txt, which play_batches reads."""
    return (f"@echo off\ncall :main > C:\\{folder}\\{TRANSCRIPT} 2>&1\nexit /b 0\n\n:main\n" + body
            + "exit /b\n")


def play_batches(bench, folder, batches, main, libraries=("Quillmak7.dll",)):
    """Writes `batches` (name -> text) in C:\\`folder` beside Brontiv.exe and copies of a real library
    under the names `libraries`, and has cmd.exe run `main`, which writes its transcript there:
    cmd's exit status, the transcript's lines, and those lines as a failure shows them."""
    if bench.name == "host":
        pytest.skip("the stand-in has no cmd.exe: the batch clients run on the Wine benches")
    bench.reset_files()
    place = bench.prefix.drive_c() / folder
    place.mkdir()
    shutil.copy(bench.exe, place / "Brontiv.exe")
    for name in libraries:
        shutil.copy(bench.helper.parent / LIBRARY, place / name)
    for name, text in batches.items():
        (place / name).write_bytes(text.replace("\n", "\r\n").encode("ascii"))
    status = bench.prefix.run(["cmd", "/c", f"C:\\{folder}\\{main}"], f"{folder}-batch.log", timeout=120)
    transcript = (place / TRANSCRIPT).read_bytes() if (place / TRANSCRIPT).exists() else b""
    lines = [line for line in re.split(rb"\r?\n", transcript) if line.strip()]
    return status, lines, "\n    ".join(line.decode("utf-8", errors="backslashreplace") for line in lines)


def check_transcript(status, lines, shown, expected):
    """cmd.exe ended well and printed exactly the lines `expected` (each a regex of its bytes)."""
    assert status == 0, f"cmd.exe ended with {status}; the batch printed:\n    {shown}"
    assert len(lines) == len(expected) and all(re.fullmatch(want, got) for want, got in zip(expected, lines)), \
        f"the batch printed:\n    {shown}"
