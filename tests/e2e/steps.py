"""The scenario language as the table writes it: one class per verb, each the counterpart of a step
in steps.h, which both benches read. A step's line is its verb, then its fields: byte strings in hex
("-" when empty), a path given as text in UTF-16LE under the `w` form of its verb, numbers in
decimal, words as they are. A new verb is a class here, a struct and a row of kVerbs in steps.h, and
one Play per bench."""

from dataclasses import dataclass, fields


def hexed(data):
    return data.hex().upper() if data else "-"


class Word(str):
    """A field written as it is (an API's name, a keyword), not as bytes."""


def _field(value):
    if isinstance(value, Step):
        return value.line()
    if isinstance(value, Word):
        return str(value)
    if isinstance(value, str):  # a key path below HKEY_CURRENT_USER
        return hexed(value.encode("ascii"))
    if isinstance(value, bytes):
        return hexed(value)
    return str(value)


class Step:
    verb = None

    def line(self):
        return " ".join([self.verb] + [_field(getattr(self, f.name)) for f in fields(self)])


class PathStep(Step):
    """A step whose first field is a path: the system's ANSI bytes, or text for a folder that code
    page may not spell (the `w` verb, UTF-16LE)."""

    def line(self):
        wide = isinstance(self.path, str)
        path = self.path.encode("utf-16-le") if wide else self.path
        rest = [_field(getattr(self, f.name)) for f in fields(self) if f.name != "path"]
        return " ".join([("w" if wide else "") + self.verb, hexed(path)] + rest)


# --- the world a scenario starts from

@dataclass(frozen=True)
class SetLocale(Step):
    code_page: int
    thread_locale: int
    verb = "locale"


@dataclass(frozen=True)
class Clear(Step):
    """Deletes Software\\Borland."""
    verb = "clear"


@dataclass(frozen=True)
class Also(Step):
    """A key outside Software\\Borland: cleared now, dumped after every run."""
    key: str
    verb = "also"


@dataclass(frozen=True)
class Source(Step):
    path: bytes  # the exe to copy (Wine)
    verb = "source"


@dataclass(frozen=True)
class Library(Step):
    """A real library: the files are copies of it, and each registered path is loaded (Wine)."""
    path: bytes
    verb = "library"


@dataclass(frozen=True)
class Exe(PathStep):
    path: object
    verb = "exe"


@dataclass(frozen=True)
class ShortForm(Step):
    """A folder's 8.3 form as Wine makes it: the Wine bench checks it, the stand-in takes it."""
    folder: str
    short_form: str
    verb = "short"

    def line(self):
        return f"short {hexed(self.folder.encode('utf-16-le'))} {hexed(self.short_form.encode('utf-16-le'))}"


@dataclass(frozen=True)
class Dir(PathStep):
    path: object
    verb = "dir"


@dataclass(frozen=True)
class File(PathStep):
    path: object
    year: int
    month: int
    day: int
    hour: int
    minute: int
    second: int  # last written, UTC
    verb = "file"


@dataclass(frozen=True)
class Key(Step):
    path: str
    verb = "key"


@dataclass(frozen=True)
class Value(Step):
    key: str
    name: bytes
    type: int
    data: bytes
    verb = "value"


# --- keys that fight back

@dataclass(frozen=True)
class Lock(Step):
    """A DACL on an existing key: the user is denied `deny` and allowed only `allow`."""
    key: str
    allow: int
    deny: int
    verb = "lock"


@dataclass(frozen=True)
class Volatile(Step):
    """A key created volatile (its parents are created as usual)."""
    key: str
    verb = "volatile"


@dataclass(frozen=True)
class Link(Step):
    """A registry link at `key` to `target`, both below HKEY_CURRENT_USER."""
    key: str
    target: str
    verb = "link"


# --- what the next run does besides starting the exe

@dataclass(frozen=True)
class Inject(Step):
    """From now on the runs count the keys they hold (the Wine bench loads the fault library)."""
    verb = "inject"


@dataclass(frozen=True)
class Fail(Step):
    """The next run's `call`-th call of `api` fails with `error`."""
    api: Word
    call: int
    error: int
    verb = "fail"


@dataclass(frozen=True)
class During(Step):
    """`lock` is done while the next run's `box`-th box is up."""
    box: int
    lock: Lock
    verb = "during"


@dataclass(frozen=True)
class Debug(Step):
    """The next run has the bench as its debugger: the system's filter declines."""
    verb = "debug"


@dataclass(frozen=True)
class Copies(Step):
    """The next run starts two copies: "together", or the second while the first one's first box
    is up ("during-first-box")."""
    start: Word
    verb = "copies"


@dataclass(frozen=True)
class Args(Step):
    """The next run's command line after the exe's name: arguments joined by blanks, no quotes."""
    command: bytes
    verb = "args"


@dataclass(frozen=True)
class Output(Step):
    """The next run has a file as its standard output; what it wrote there is recorded."""
    verb = "output"


@dataclass(frozen=True)
class Hold(Step):
    """Another process holds the mutex of this name for the whole of the next run."""
    mutex: bytes
    verb = "hold"


@dataclass(frozen=True)
class Answer(Step):
    """The next run's `box`-th box is answered with `button` (IDOK for the others)."""
    box: int
    button: int
    verb = "answer"


@dataclass(frozen=True)
class PostMortem(Step):
    """A post-mortem debugger is registered for the next run, as a prefix Wine makes has it
    (AeDebug Debugger = winedbg --auto, Auto = 1)."""
    verb = "postmortem"


CURRENT_FOLDER = "C:\\current"  # the current folder a run gets where a library is planted there


@dataclass(frozen=True)
class Plant(Step):
    """A library named like a system one in the exe's folder ("exe-folder") or the next run's current
    folder ("current-folder"); once that run has started, the name is loaded by bare name inside it
    and where it came from is recorded."""
    name: bytes
    where: Word
    verb = "plant"


@dataclass(frozen=True)
class Run(Step):
    verb = "run"
