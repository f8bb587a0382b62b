"""The scenario language held to itself: every verb written here (steps.py) is read back by the C++
parser field for field (host_sim --echo writes each step back as C++ read it); a line with a field
missing, unknown or malformed stops the whole script before anything is played; a step a bench
cannot play is an error, never a silent no-op. Played on the stand-in's bench only (label "steps"),
whose program the others share."""

import subprocess

import pytest

from testkit import steps

pytestmark = pytest.mark.steps

# One step of every verb, with every kind of field: bytes (empty and not), key paths, UTF-16 text,
# numbers, words, choices, paths in the system's bytes and in UTF-16.
EXAMPLES = [
    steps.SetLocale(936, 0x0804), steps.Clear(), steps.Also("Software\\Other"), steps.Source(b"Z:\\b\\Brontiv.exe"),
    steps.Library(b"Z:\\b\\e2e_library.dll"), steps.Drive("R"), steps.Exe(b"C:\\Tools\\Brontiv.exe"),
    steps.Exe("C:\\工具\\Brontiv.exe"), steps.ShortForm("C:\\工具", "C:\\__~~~FHE"), steps.Dir("C:\\ｔｏｏｌｓ"),
    steps.File(b"C:\\Tools\\Quillmak7.dll", 2020, 6, 1, 12, 0, 0), steps.Key("Software\\Borland\\Delphi\\7.0"),
    steps.Machine("Software\\Borland\\Delphi\\7.0"), steps.Lacks("SetDefaultDllDirectories"), steps.Station(),
    steps.Value("Software\\Borland\\Delphi\\7.0\\Experts", b"Quillmak7", 1, b"C:\\x.dll\0"),
    steps.Value("Software\\Borland", b"", 3, b""), steps.Lock("Software\\Borland", 0x20019, 0x2),
    steps.Volatile("Software\\Borland\\Delphi\\4.0"), steps.Link("Software\\Borland\\L", "Software\\Elsewhere"),
    steps.Inject(), steps.Fail("RegSetValueExA", 2, 5), steps.During(1, "Software\\Borland", 0xF003F, 0x4),
    steps.Debug(), steps.Copies("together"), steps.Copies("during-first-box"), steps.Args(b"/install /quiet"),
    steps.Output(), steps.Hold(b"Local\\Brontiv.exe-Experts"), steps.Answer(1, 2), steps.PostMortem(),
    steps.Plant(b"dwmapi.dll", "exe-folder"), steps.Plant(b"textshaping.dll", "current-folder"),
    steps.Account(b"S-1-5-21-1-2-3-500", b"PC\\Administrator", b"PC\\delphi", b"S-1-5-21-1-2-3-1001"),
    steps.Account(b"S-1-5-18", b"", b"", b""), steps.Ide(), steps.Run(),
]


@pytest.fixture
def host_sim(bench):
    if bench.name != "host" and not getattr(bench, "host_sim", None):
        pytest.skip("the language is held to itself on the stand-in's bench")
    return bench.host_sim


def echo(host_sim, tmp_path, lines):
    script, out = tmp_path / "echo.script", tmp_path / "echo.out"
    script.write_text("".join(line + "\n" for line in lines))
    done = subprocess.run([host_sim, "--echo", str(script), str(out)], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr.strip(), out.read_text().splitlines() if out.exists() else []


def test_every_verb_has_an_example():
    assert {type(step) for step in EXAMPLES} == set(steps.VERBS)


def test_cpp_reads_every_field_as_python_writes_it(host_sim, tmp_path):
    written = [step.line() for step in EXAMPLES]
    status, error, read = echo(host_sim, tmp_path, written)
    assert status == 0, error
    assert read == written


@pytest.mark.parametrize("line, why", [
    ("lock key=-1 allow=131097", "a field missing"),
    ("lock key=536F66 allow=131097 deny=2 denied=2", "a field unknown"),
    ("lock key=536F66 allow=131097 allow=1 deny=2", "a field given twice"),
    ("lock key=536F66 allow=0x20019 deny=2", "a number that is not decimal"),
    ("lock key=536F6 allow=1 deny=2", "bytes that are not hex"),
    ("lock 536F66 131097 2", "fields without names"),
    ("copies start=later", "a word that is none of its choices"),
    ("exe path=C:\\Tools", "a path that is neither a: nor w:"),
    ("unlock key=536F66", "an unknown verb"),
], ids=lambda value: value if " " not in value else None)
def test_a_malformed_line_stops_the_script_before_anything_is_played(host_sim, tmp_path, line, why):
    status, error, read = echo(host_sim, tmp_path, ["clear", line, "run"])
    assert status == 2 and read == [], f"{why}: {line!r} was read as {read}"
    assert error.startswith("host_sim: script line 2: "), error


@pytest.mark.parametrize("step", [steps.Source(b"Z:\\b\\Brontiv.exe"), steps.Library(b"Z:\\b\\lib.dll")],
                         ids=lambda step: step.verb)
def test_a_step_the_stand_in_cannot_play_is_an_error(host_sim, tmp_path, step):
    script, result = tmp_path / "play.script", tmp_path / "play.result"
    script.write_text(f"clear\n{step.line()}\nexe path=a:433A5C4272\nrun\n")
    done = subprocess.run([host_sim, str(script), str(result)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2, "a step the stand-in cannot play passed for played"
    assert "the stand-in" in done.stderr, done.stderr
