"""The scenario language, declared once: every verb a dataclass here, its fields named and typed by
how they are written. The table writes these steps (testkit.script.script_for); generate_steps.py turns
the same classes into the C++ structs, the reader of each and the list of verbs that steps.h builds
the parser and the benches' interface from, at build time. Adding a verb is a class here and one
Play on each bench (host_sim.cpp, win/helper.cpp): a bench without it does not compile.

A step's line is its verb, then `name=value` for every field, in any order; a field missing,
unknown or malformed makes the line, and so the whole script, fail to parse before anything is
played. Values: byte strings in hex ("-" when empty); a path as "a:" and the system's ANSI bytes in
hex, or "w:" and UTF-16LE in hex (a folder that code page may not spell); numbers in decimal; words
as they are."""

from dataclasses import dataclass, fields


def hexed(data):
    return data.hex().upper() if data else "-"


class Kind:
    """How a field is written here, and the C++ type, reader and writer (steps.h) that take it."""

    def __init__(self, cpp_type, reader, write, choices=(), cpp_writer="Field"):
        self.cpp_type, self.reader, self.write, self.choices = cpp_type, reader, write, choices
        self.cpp_writer = cpp_writer


def _path(value):
    return "w:" + hexed(value.encode("utf-16-le")) if isinstance(value, str) else "a:" + hexed(value)


BYTES = Kind("std::string", "Bytes", hexed)
KEY = Kind("std::string", "Bytes", lambda key: hexed(key.encode("ascii")))  # a key below HKEY_CURRENT_USER
TEXT16 = Kind("std::string", "Bytes", lambda text: hexed(text.encode("utf-16-le")))  # UTF-16LE bytes
NUMBER = Kind("unsigned long", "Number", str)
WORD = Kind("std::string", "Word", str, cpp_writer="WordField")
PATH = Kind("e2e::PathField", "Path", _path)  # the system's ANSI bytes, or text (UTF-16)


def choice(*words):
    """A word that must be one of `words`."""
    return Kind("std::string", "Word", str, words, cpp_writer="WordField")


class Step:
    verb = None

    def line(self):
        return " ".join([self.verb] + [f"{f.name}={f.type.write(getattr(self, f.name))}" for f in fields(self)])


VERBS = []  # every verb's class, in the order of declaration


def verb(name):
    """Declares the class below as the step of verb `name`."""
    def declare(cls):
        cls.verb = name
        declared = dataclass(frozen=True)(cls)
        VERBS.append(declared)
        return declared
    return declare


# --- the world a scenario starts from

@verb("locale")
class SetLocale(Step):
    """The locale the run must find: the Wine bench checks it, the stand-in takes it."""
    code_page: NUMBER
    thread_locale: NUMBER


@verb("clear")
class Clear(Step):
    """Deletes Software\\Borland: the user's, and the machine's where 32-bit installers write it."""


@verb("also")
class Also(Step):
    """A key outside Software\\Borland: cleared now, dumped after every run."""
    key: KEY


@verb("source")
class Source(Step):
    """The exe to copy (Wine; the stand-in runs the program's code itself and has none)."""
    path: BYTES


@verb("library")
class Library(Step):
    """A real library: the library files are copies of it, and every registered path is loaded after
    each run (Wine; the stand-in loads nothing)."""
    path: BYTES


@verb("drive")
class Drive(Step):
    """Drive `letter` exists, its root an empty folder of its own: the Wine bench links it for the
    script and the helper checks it, as with the locale; the stand-in has every drive."""
    letter: WORD


@verb("exe")
class Exe(Step):
    """Where the exe lives."""
    path: PATH


@verb("short")
class ShortForm(Step):
    """A folder's 8.3 form as Wine makes it: the Wine bench checks it, the stand-in takes it."""
    folder: TEXT16
    short_form: TEXT16


@verb("dir")
class Dir(Step):
    path: PATH


@verb("file")
class File(Step):
    """A library file (or a decoy), last written at the time given in UTC."""
    path: PATH
    year: NUMBER
    month: NUMBER
    day: NUMBER
    hour: NUMBER
    minute: NUMBER
    second: NUMBER


@verb("key")
class Key(Step):
    path: KEY


@verb("machine")
class Machine(Step):
    """A key below HKEY_LOCAL_MACHINE in the registry view a 32-bit installer writes to (Delphi's keeps
    each version's settings there), as the machine's installer left it."""
    key: KEY


@verb("value")
class Value(Step):
    key: KEY
    name: BYTES
    type: NUMBER
    data: BYTES


# --- keys that fight back

@verb("lock")
class Lock(Step):
    """A DACL on an existing key: the user is denied `deny` and allowed only `allow`."""
    key: KEY
    allow: NUMBER
    deny: NUMBER


@verb("volatile")
class Volatile(Step):
    """A key created volatile (its parents are created as usual)."""
    key: KEY


@verb("link")
class Link(Step):
    """A registry link at `key` to `target`, both below HKEY_CURRENT_USER."""
    key: KEY
    target: KEY


# --- what the next run does besides starting the exe

@verb("inject")
class Inject(Step):
    """From now on the runs count the keys they hold (the Wine bench loads the fault library)."""


@verb("fail")
class Fail(Step):
    """The next run's `call`-th call of `api` fails with `error` (the Wine bench loads the fault
    library for it)."""
    api: WORD
    call: NUMBER
    error: NUMBER


@verb("during")
class During(Step):
    """A lock, as the `lock` step makes it, done while the next run's `box`-th box is up."""
    box: NUMBER
    key: KEY
    allow: NUMBER
    deny: NUMBER


@verb("debug")
class Debug(Step):
    """The next run has the bench as its debugger: the system's filter declines."""


@verb("copies")
class Copies(Step):
    """The next run starts two copies: together, or the second while the first one's first box is up."""
    start: choice("together", "during-first-box")


@verb("args")
class Args(Step):
    """The next run's command line after the exe's name: arguments joined by blanks, no quotes."""
    command: BYTES


@verb("output")
class Output(Step):
    """The next run has a file as its standard output; what it wrote there is recorded."""


@verb("hold")
class Hold(Step):
    """Another process holds the mutex of this name for the whole of the next run."""
    mutex: BYTES


@verb("answer")
class Answer(Step):
    """The next run's `box`-th box is answered with `button` (IDOK for the others)."""
    box: NUMBER
    button: NUMBER


@verb("postmortem")
class PostMortem(Step):
    """A post-mortem debugger is registered for the next run, as a prefix Wine makes has it
    (AeDebug Debugger = winedbg --auto, Auto = 1)."""


@verb("account")
class Account(Step):
    """The next run's process runs as the account `name` whose SID is `sid`, in a session whose user
    is `desktop`, whose SID is `desktop_sid` (names as "DOMAIN\\name", SIDs as S-1-5-...; a service
    account's session has no user: empty `desktop`). The Wine bench fakes what the program reads of
    them (the token's user, the two lookups, wtsapi32's session query) through the fault library; the
    stand-in takes them."""
    sid: BYTES
    name: BYTES
    desktop: BYTES
    desktop_sid: BYTES


@verb("ide")
class Ide(Step):
    """A top-level window of the Delphi IDE's class, TAppBuilder, is on the desktop for the whole of
    the next run: the Wine bench makes one in its own process, the stand-in puts one in its world."""


@verb("station")
class Station(Step):
    """The next run starts on a window station no person sees, as a service's or a scheduled task's run
    whether or not the user is logged on does: the Wine bench makes one of its own (CreateWindowStation,
    with a desktop) and names it in STARTUPINFO.lpDesktop, and Wine makes it invisible; the stand-in's
    world has its window station without WSF_VISIBLE."""


@verb("lacks")
class Lacks(Step):
    """The next run's kernel32 lacks `function`, as an older Windows does (SetDefaultDllDirectories before
    Windows 8 without KB2533623, SetDllDirectoryW before XP SP1): GetProcAddress finds none. The Wine
    bench has the fault library answer so."""
    function: choice("SetDefaultDllDirectories", "SetDllDirectoryW")


CURRENT_FOLDER = "C:\\current"  # the current folder a run gets where a library is planted there


@verb("plant")
class Plant(Step):
    """A library named like a system one in the exe's folder or the next run's current folder (see
    CURRENT_FOLDER); once that run has started, the name is loaded by bare name inside it and where
    it came from is recorded."""
    name: BYTES
    where: choice("exe-folder", "current-folder")


@verb("run")
class Run(Step):
    """Start the exe, with what the steps since the last run planned, and record."""
