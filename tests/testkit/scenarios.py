"""The end-to-end scenarios: one table that every implementation (the real exe under Wine, the
host stand-in) must meet.

Each scenario gives the exe folder, the library files (with their last-write times, UTC) and other
folders beside it, any files elsewhere, the locale its processes run in (code page 936 unless it
names another), the seeded HKCU\\Software\\Borland tree, and for each run of Brontiv.exe in turn
the boxes expected (caption, text, icon, in order), the exit code and the whole Borland tree
afterwards. Texts are assembled from the documented code page 936 bytes, never by the program's
own code.
"""

import dataclasses
import re
import sys
from dataclasses import dataclass, field

from testkit import documented, steps

REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 1, 2, 3, 4, 7


def cp936(spaced_hex):
    return bytes.fromhex(spaced_hex)


# --- what the user reads: from the documented facts (tests/documented.tsv)

# The target table: value name (and library base name), display name, IDE version key.
ROWS = documented.ROWS
DISPLAY_NAME = {value: display for value, display, _ in ROWS}
VERSION = {value: version for value, _, version in ROWS}

TEXT = documented.TEXTS
NOTICE_CAPTION = TEXT["notice-caption"]  # 安装Delphi源码排列
INSTALLED_INTO = TEXT["installed-into"]
NEWLINE_IN = TEXT["newline-in"]
TOOLS_MENU = TEXT["tools-menu"]
NEWLINE_RUN_AGAIN = TEXT["newline-run-again"]
UNINSTALLS = TEXT["uninstalls"]
REMOVED_FROM = TEXT["removed-from"]
REMOVED = TEXT["removed"]
REPORT_CAPTION = b"Application Error"
NO_IDE = TEXT["no-ide"]  # Delphi 2, 3, 4, 5, 6 , 7 都没装呀！


@dataclass
class Box:
    caption: bytes
    text: re.Pattern  # the whole text must match
    icon: bool
    label: str  # how a failure names it
    wide_caption: str  # what the user reads, on a system of any code page
    wide_text: re.Pattern
    change: tuple = None  # a notice's (Experts key, value name, written): the change made before it

    def matches(self, caption, text, icon, wide_caption, wide_text, compare_bytes=True):
        """The bytes are compared only where asked: on a system whose code page is not 936 the
        ANSI functions read back a lossy conversion of what the user sees."""
        if compare_bytes and (caption != self.caption or self.text.fullmatch(text) is None):
            return False
        return (icon == self.icon and wide_caption == self.wide_caption
                and self.wide_text.fullmatch(wide_text) is not None)


def gbk(data):
    """What the user reads in bytes of code page 936."""
    return data.decode("gbk")


def notice(text, label, change=None):
    return Box(NOTICE_CAPTION, re.compile(re.escape(text)), False, label, gbk(NOTICE_CAPTION),
               re.compile(re.escape(gbk(text))), change)


def installed(value):
    display = DISPLAY_NAME[value]
    text = (value + INSTALLED_INTO + display + NEWLINE_IN + display + TOOLS_MENU + NEWLINE_RUN_AGAIN
            + b"Brontiv.exe" + UNINSTALLS)
    return notice(text, f"installed {value.decode()}", (experts_key(VERSION[value]), value, True))


def removed(value):
    return notice(value + REMOVED_FROM + DISPLAY_NAME[value] + REMOVED, f"removed {value.decode()}",
                  (experts_key(VERSION[value]), value, False))


def report(message, class_name=b"ERegistryException", module=b"Brontiv.exe", module_code_page=936):
    """The unhandled-error report; the raise address differs between builds. The module's file
    name is read in the system's code page (`module_code_page`), the rest is the program's own
    code page 936 text. A module name given as text is one that code page cannot spell: only what
    the user reads is compared, where the system's code page is not 936."""
    if isinstance(module, str):
        wide_module, module = module, module.encode("ascii", errors="replace")
    else:
        wide_module = module.decode(f"cp{module_code_page}")
    full_stop = b"." if message and not message.endswith(b".") else b""
    head = b"Exception " + class_name + b" in module "
    tail = b".\r\n" + message + full_stop + b"\r\n"
    pattern = re.escape(head + module + b" at ") + rb"[0-9A-F]{8}" + re.escape(tail)
    wide = (re.escape(gbk(head) + wide_module + " at ") + "[0-9A-F]{8}"
            + re.escape(gbk(tail)))
    return Box(REPORT_CAPTION, re.compile(pattern, re.DOTALL), True, "report: " + gbk(message),
               REPORT_CAPTION.decode(), re.compile(wide, re.DOTALL))


# --- the registry

BORLAND = "Software\\Borland"
DELPHI = BORLAND + "\\Delphi"


def sz(text):
    """REG_SZ as the program writes it: the bytes and one NUL."""
    return (REG_SZ, text + b"\0")


def version_key(version):
    return f"{DELPHI}\\{version}"


def experts_key(version):
    return f"{DELPHI}\\{version}\\Experts"


def tree(versions=(), experts=None, others=None):
    """A Borland tree: the given IDE version keys, Experts keys by version with their values
    ({} for an empty key), and any other keys; every parent up to Software\\Borland is implied."""
    keys = {version_key(v): {} for v in versions}
    for version, values in (experts or {}).items():
        keys[experts_key(version)] = dict(values)
    for path, values in (others or {}).items():
        keys[path] = dict(values)
    for path in list(keys):
        parts = path.split("\\")
        for n in range(2, len(parts)):
            keys.setdefault("\\".join(parts[:n]), {})
    return {path: {name.encode(): value for name, value in values.items()} for path, values in keys.items()}


# --- the locale a run sees

# What Wine 8 makes of a POSIX locale, measured with a program that prints GetACP() and
# GetThreadLocale(): the locale identifier and its ANSI code page.
WINE_LOCALES = {
    "zh_CN.UTF-8": (0x0804, 936),
    "ja_JP.UTF-8": (0x0411, 932),
    "en_US.UTF-8": (0x0409, 1252),
    "C.UTF-8": (0x0409, 1252),
    "hi_IN.UTF-8": (0x0439, 65001),  # a locale with no legacy code page: UTF-8 as the ANSI code page
}


@dataclass(frozen=True)
class Locale:
    """The locale a scenario's processes run in. Under Wine, each process takes it from its own
    environment, even with one wineserver serving them all: LC_CTYPE decides the system ANSI code
    page (GetACP, the bytes of the file and module functions), LC_MESSAGES the user and thread
    locale (GetThreadLocale)."""
    ctype: str
    messages: str

    @property
    def ansi_code_page(self):
        return WINE_LOCALES[self.ctype][1]

    @property
    def thread_locale(self):
        return WINE_LOCALES[self.messages][0]

    def environment(self):
        """The variables that give a Wine process this locale; None unsets one (LC_ALL would
        override the others)."""
        return {"LC_ALL": None, "LANG": self.ctype, "LC_CTYPE": self.ctype, "LC_MESSAGES": self.messages}


CHINESE = Locale("zh_CN.UTF-8", "zh_CN.UTF-8")  # code page 936 throughout, the program's home


# --- the scenarios

@dataclass
class Run:
    boxes: list
    exit_code: int
    registry: dict  # the whole Borland tree afterwards; {} when there is none
    before: list = field(default_factory=list)  # steps just before this run (see the faults below)
    crash: int = None  # the code of the exception that ends the process, when one does
    first_copy_boxes: int = None  # two copies started at once (see two_copies): the first one's boxes
    record: re.Pattern = None  # what the run writes to the file it has for standard output (UTF-8 bytes)


GOOD_DATE = (2020, 6, 1, 12, 0, 0)


@dataclass
class Scenario:
    name: str
    folder: bytes  # the exe's folder, without a final backslash (b"R:" for the root of R:); text: see path()
    libraries: dict  # file name -> last-write time (UTC) in the exe folder
    seed: dict  # the Borland tree before the first run
    runs: list
    folders: list = field(default_factory=list)  # names of folders made in the exe folder
    drive: str = ""  # a drive letter whose root is an empty folder of its own (the `drive` step)
    locale: Locale = CHINESE
    elsewhere: dict = field(default_factory=dict)  # full path -> last-write time (UTC): files outside the exe folder
    exe_name: bytes = b"Brontiv.exe"  # in the scenario's ANSI code page
    label: str = "e2e"  # "faults": run with the fault library, which also counts the keys held open
    setup: list = field(default_factory=list)  # steps after the seed: locked, volatile and link keys
    watched: list = field(default_factory=list)  # keys outside Software\Borland, cleared, seeded and compared too

    short_forms: dict = field(default_factory=dict)  # folder -> its 8.3 form, as Wine makes it (text)
    real_libraries: bool = False  # the libraries are real ones: every registered path is loaded to check it
    line: int = field(default=0, compare=False)  # where the table defines it, for a failure to name

    def __post_init__(self):
        # The outermost frame of this file: the table's own line, not a helper's that built it.
        frame = sys._getframe(1)
        while frame:
            if frame.f_code.co_filename == __file__:
                self.line = frame.f_lineno
            frame = frame.f_back

    @property
    def exe(self):
        return self.path(self.exe_name)

    def path(self, name):
        """A file in the exe's folder. A folder given as text (one the system code page may not
        spell) names its files as text too."""
        if isinstance(self.folder, str):
            return self.folder + "\\" + (name if isinstance(name, str) else name.decode("ascii"))
        return self.folder + b"\\" + name


def libs(*values, date=GOOD_DATE):
    return {value + b".dll": date for value in values}


TOOLS = b"C:\\Tools"


def at(folder, value):
    """The path the program registers for a library found in `folder`."""
    return sz(folder + b"\\" + value + b".dll")


def install_then_remove_with(step, folder, *values):
    """install_then_remove with `step` before each of the two runs."""
    return [dataclasses.replace(run, before=[step]) for run in install_then_remove(folder, *values)]


def install_then_remove(folder, *values):
    """Two runs over the libraries `values`, each of its own IDE version, all beside the exe in
    `folder`: the first registers every one, the second removes them all again."""
    versions = [VERSION[value] for value in values]
    registered = {VERSION[value]: {value.decode(): at(folder, value)} for value in values}
    return [Run([installed(value) for value in values], 0, tree(versions, experts=registered)),
            Run([removed(value) for value in values], 0, tree(versions, experts={v: {} for v in versions}))]


# Values of other add-ins that share an Experts key and must survive every run.
OTHER_ADDINS = {"OtherAddIn": sz(b"D:\\Other\\Other.dll"), "Counter": (REG_DWORD, b"\x07\0\0\0")}

# A folder name in code page 936 whose last character has the trail byte 0x5C, the backslash:
# 工具 (B9A4 BEDF) then 昞 (95 5C); its parent 誠 (D5 5C) has one too.
GBK_FOLDER = b"C:\\" + cp936("D5 5C") + b"\\" + cp936("B9 A4 BE DF 95 5C")

# 工具 (B9A4 BEDF) 40 times: 160 bytes. In DEEP_FOLDER\Brontiv.exe a character of the second folder
# starts at byte 260, the last of a 261-byte buffer; a path cut there names DEEP_PARENT's file.
TOOLS_X40 = cp936("B9 A4 BE DF") * 40
DEEP_PARENT = b"C:\\" + TOOLS_X40
DEEP_FOLDER = DEEP_PARENT + b"\\" + TOOLS_X40

# Code page 1252 as the system's, Chinese (PRC) as the user's: é (E9) is a letter there, but a GBK
# lead byte, which would swallow the backslash after it.
WESTERN_SYSTEM_CHINESE_USER = Locale("en_US.UTF-8", "zh_CN.UTF-8")
CAFE = b"C:\\Caf\xE9"
# And the reverse: code page 936 as the system's, English (US) as the user's.
CHINESE_SYSTEM_ENGLISH_USER = Locale("zh_CN.UTF-8", "en_US.UTF-8")

# The install run over 7.0, 5.0, 4.0 and 2.0, with another add-in already in 7.0's Experts key.
INSTALL_OVER_FOUR_VERSIONS = Run(
    [installed(b"Quillmak7"), installed(b"Quillmak5"), installed(b"Quillmak4"),
     installed(b"Quillmak"), installed(b"Quillmak2")], 0,
    tree(["7.0", "5.0", "4.0", "2.0"], experts={
        "7.0": {**OTHER_ADDINS, "Quillmak7": at(TOOLS, b"Quillmak7")},
        "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")},
        "4.0": {"Quillmak4": at(TOOLS, b"Quillmak4")},
        "2.0": {"Quillmak": at(TOOLS, b"Quillmak"), "Quillmak2": at(TOOLS, b"Quillmak2")}}))

SCENARIOS = [
    Scenario(
        "install over four versions, then a second run removes it all",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak6", b"Quillmak5", b"Quillmak4", b"Quillmakp", b"Quillmak3",
             b"Quillmak", b"Quillmak2"),
        tree(["7.0", "5.0", "4.0", "2.0"], experts={"7.0": OTHER_ADDINS}),
        [
            INSTALL_OVER_FOUR_VERSIONS,
            Run([removed(b"Quillmak7"), removed(b"Quillmak5"), removed(b"Quillmak4"),
                 removed(b"Quillmak"), removed(b"Quillmak2")], 0,
                tree(["7.0", "5.0", "4.0", "2.0"],
                     experts={"7.0": OTHER_ADDINS, "5.0": {}, "4.0": {}, "2.0": {}})),
            INSTALL_OVER_FOUR_VERSIONS,
        ],
    ),
    Scenario(
        "both libraries of 3.0 and of 2.0, installed and removed in table order",
        TOOLS,
        libs(b"Quillmakp", b"Quillmak3", b"Quillmak", b"Quillmak2"),
        tree(["3.0", "2.0"]),
        [
            Run([installed(b"Quillmakp"), installed(b"Quillmak3"), installed(b"Quillmak"),
                 installed(b"Quillmak2")], 0,
                tree(["3.0", "2.0"], experts={
                    "3.0": {"Quillmakp": at(TOOLS, b"Quillmakp"), "Quillmak3": at(TOOLS, b"Quillmak3")},
                    "2.0": {"Quillmak": at(TOOLS, b"Quillmak"), "Quillmak2": at(TOOLS, b"Quillmak2")}})),
            Run([removed(b"Quillmakp"), removed(b"Quillmak3"), removed(b"Quillmak"), removed(b"Quillmak2")], 0,
                tree(["3.0", "2.0"], experts={"3.0": {}, "2.0": {}})),
        ],
    ),
] + [
    # Version 7.0 is present but its library is not there: the decision falls to the next row.
    Scenario(name, TOOLS, libs(b"Quillmak5"),
             tree(["7.0"], experts={"5.0": {"Quillmak5": sz(b"C:\\Tools\\Quillmak5.dll")}}),
             [Run([removed(b"Quillmak5")], 0, tree(["7.0"], experts={"5.0": {}}))], folders=folders)
    for name, folders in [
        ("a present version whose library is missing leaves the decision to the next row", []),
        ("a folder named like the library is no library", [b"Quillmak7.dll"]),
    ]
] + [
    Scenario(
        "a library last written before 1980 counts as missing, one from its first second counts",
        TOOLS,
        {**libs(b"Quillmak7", date=(1979, 12, 31, 23, 59, 58)), **libs(b"Quillmak5", date=(1980, 1, 1, 0, 0, 0))},
        tree(["7.0", "5.0"]),
        [Run([installed(b"Quillmak5")], 0,
             tree(["7.0", "5.0"], experts={"5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}))],
    ),
    Scenario(
        "a library last written after 2107 counts as missing, one from its last seconds counts",
        TOOLS,
        {**libs(b"Quillmak7", date=(2108, 1, 1, 0, 0, 0)), **libs(b"Quillmak5", date=(2107, 12, 31, 23, 59, 58)),
         **libs(b"Quillmak4", date=(2200, 6, 1, 12, 0, 0))},
        tree(["7.0", "5.0", "4.0"]),
        [Run([installed(b"Quillmak5")], 0,
             tree(["7.0", "5.0", "4.0"], experts={"5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}))],
    ),
    Scenario(
        "a removal run creates the other version's missing Experts key empty, without a notice",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak5"),
        tree(["5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}}),
        [Run([removed(b"Quillmak7")], 0, tree(["5.0"], experts={"7.0": {}, "5.0": {}}))],
    ),
    Scenario(
        "only 3.0 present: no other key is touched",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak6", b"Quillmak5", b"Quillmak4", b"Quillmakp", b"Quillmak3",
             b"Quillmak", b"Quillmak2"),
        tree(["3.0"]),
        [Run([installed(b"Quillmakp"), installed(b"Quillmak3")], 0,
             tree(["3.0"], experts={"3.0": {"Quillmakp": at(TOOLS, b"Quillmakp"),
                                            "Quillmak3": at(TOOLS, b"Quillmak3")}}))],
    ),
    Scenario(
        "removal run over values of every shape: only the registered ones go",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak6", b"Quillmak5", b"Quillmak4", b"Quillmakp", b"Quillmak3",
             b"Quillmak", b"Quillmak2"),
        tree(["2.0"], experts={
            "7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},  # this path: registered, decides
            "6.0": {"Quillmak6": sz(b"D:\\Elsewhere\\Quillmak6.dll")},  # another path: registered
            "5.0": {"Quillmak5": (REG_SZ, b"\0")},  # only a NUL: not registered
            "4.0": {"Quillmak4": (REG_SZ, b"D:\\NoNul.dll")},  # no NUL: registered
            "3.0": {"Quillmakp": (REG_EXPAND_SZ, b"%ProgramFiles%\\Q\\Quillmakp.dll\0"),  # registered
                    "Quillmak3": (REG_BINARY, b"")},  # no data: not registered
            "2.0": {"Quillmak": (REG_SZ, b"x\0y\0")}}),  # text before a NUL: registered
        [Run([removed(b"Quillmak7"), removed(b"Quillmak6"), removed(b"Quillmak4"), removed(b"Quillmakp"),
              removed(b"Quillmak")], 0,
             tree(["2.0"], experts={"7.0": {}, "6.0": {}, "5.0": {"Quillmak5": (REG_SZ, b"\0")}, "4.0": {},
                                    "3.0": {"Quillmak3": (REG_BINARY, b"")}, "2.0": {}}))],
    ),
    Scenario(
        "install run over values of every shape: only the unregistered ones are written",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak6", b"Quillmak5", b"Quillmak4", b"Quillmakp", b"Quillmak3"),
        tree(experts={
            # Seeded in lower case: an overwrite keeps the name as it was.
            "7.0": {"quillmak7": (REG_SZ, b"\0")},
            "6.0": {"Quillmak6": (REG_BINARY, b"")},
            "5.0": {"Quillmak5": (REG_SZ, b"D:\\NoNul.dll")},
            "4.0": {"Quillmak4": (REG_EXPAND_SZ, b"%ProgramFiles%\\Q\\Quillmak4.dll\0")},
            "3.0": {"Quillmakp": sz(b"D:\\Elsewhere\\Quillmakp.dll")}}),
        [Run([installed(b"Quillmak7"), installed(b"Quillmak6"), installed(b"Quillmak3")], 0,
             tree(experts={
                 "7.0": {"quillmak7": at(TOOLS, b"Quillmak7")},
                 "6.0": {"Quillmak6": at(TOOLS, b"Quillmak6")},
                 "5.0": {"Quillmak5": (REG_SZ, b"D:\\NoNul.dll")},
                 "4.0": {"Quillmak4": (REG_EXPAND_SZ, b"%ProgramFiles%\\Q\\Quillmak4.dll\0")},
                 "3.0": {"Quillmakp": sz(b"D:\\Elsewhere\\Quillmakp.dll"),
                         "Quillmak3": at(TOOLS, b"Quillmak3")}}))],
    ),
    Scenario(
        "a REG_DWORD in an install run: the report, exit 1, the earlier row's value stays",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak5", b"Quillmakp"),
        tree(["7.0", "3.0"], experts={"5.0": {"Quillmak5": (REG_DWORD, b"\x01\0\0\0")}}),
        [Run([installed(b"Quillmak7"), report(b"Invalid data type for 'Quillmak5'")], 1,
             tree(["7.0", "3.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                                           "5.0": {"Quillmak5": (REG_DWORD, b"\x01\0\0\0")}}))],
    ),
    Scenario(
        "a REG_MULTI_SZ in a removal run: the report, exit 1, the earlier removal stays",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak6", b"Quillmak5"),
        tree(["5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                               "6.0": {"Quillmak6": (REG_MULTI_SZ, b"C:\\Tools\\Quillmak6.dll\0\0")}}),
        [Run([removed(b"Quillmak7"), report(b"Invalid data type for 'Quillmak6'")], 1,
             tree(["5.0"], experts={"7.0": {},
                                    "6.0": {"Quillmak6": (REG_MULTI_SZ, b"C:\\Tools\\Quillmak6.dll\0\0")}}))],
    ),
    Scenario(
        "no Borland key at all: the report, exit 1, no key created",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak5"),
        {},
        [Run([report(NO_IDE)], 1, {})],
    ),
    Scenario(
        "only keys of other products and versions: the report, exit 1, nothing changed",
        TOOLS,
        libs(b"Quillmak7", b"Quillmak5"),
        tree(others={f"{DELPHI}\\8.0\\Experts": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                     f"{DELPHI}\\7": {}, f"{BORLAND}\\C++Builder\\5.0": {}}),
        [Run([report(NO_IDE)], 1,
             tree(others={f"{DELPHI}\\8.0\\Experts": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                          f"{DELPHI}\\7": {}, f"{BORLAND}\\C++Builder\\5.0": {}}))],
    ),
    Scenario(
        "exe in a folder whose code page 936 name ends in a trail byte 0x5C",
        GBK_FOLDER,
        libs(b"Quillmak7", b"Quillmak5"),
        tree(["7.0", "5.0"]),
        install_then_remove(GBK_FOLDER, b"Quillmak7", b"Quillmak5"),
    ),
    Scenario(
        "exe at the root of a drive: the paths carry two backslashes",
        b"R:",
        libs(b"Quillmak7", b"Quillmakp"),
        tree(["7.0", "3.0"]),
        [
            Run([installed(b"Quillmak7"), installed(b"Quillmakp")], 0,
                tree(["7.0", "3.0"], experts={"7.0": {"Quillmak7": sz(b"R:\\\\Quillmak7.dll")},
                                              "3.0": {"Quillmakp": sz(b"R:\\\\Quillmakp.dll")}})),
            Run([removed(b"Quillmak7"), removed(b"Quillmakp")], 0,
                tree(["7.0", "3.0"], experts={"7.0": {}, "3.0": {}})),
        ],
        drive="R",
    ),
    Scenario(
        "a deep folder of double-byte names: the library beside the exe, not the one a cut path names",
        DEEP_FOLDER,
        libs(b"Quillmak7", b"Quillmak5"),
        tree(["7.0", "5.0"]),
        install_then_remove(DEEP_FOLDER, b"Quillmak7", b"Quillmak5"),
        elsewhere={DEEP_PARENT + b"\\Quillmak7.dll": GOOD_DATE},
    ),
    Scenario(
        "a deep folder of double-byte names and no IDE: the report names Brontiv.exe",
        DEEP_FOLDER,
        libs(b"Quillmak7"),
        {},
        [Run([report(NO_IDE)], 1, {})],
        elsewhere={DEEP_PARENT + b"\\Quillmak7.dll": GOOD_DATE},
    ),
    Scenario(
        "system code page 1252, Chinese user locale: a folder ending in a GBK lead byte keeps its backslash",
        CAFE,
        libs(b"Quillmak7", b"Quillmak5"),
        tree(["7.0", "5.0"]),
        install_then_remove(CAFE, b"Quillmak7", b"Quillmak5"),
        locale=WESTERN_SYSTEM_CHINESE_USER,
        elsewhere={b"C:\\Quillmak7.dll": GOOD_DATE},
    ),
    Scenario(
        "system code page 1252, Chinese user locale, no IDE: the report names Brontiv.exe",
        CAFE,
        libs(b"Quillmak7"),
        {},
        [Run([report(NO_IDE)], 1, {})],
        locale=WESTERN_SYSTEM_CHINESE_USER,
    ),
    Scenario(
        "system code page 936, English user locale: a trail byte 0x5C stays inside its character",
        GBK_FOLDER,
        libs(b"Quillmak7"),
        tree(["7.0"]),
        [Run([installed(b"Quillmak7")], 0, tree(["7.0"], experts={"7.0": {"Quillmak7": at(GBK_FOLDER, b"Quillmak7")}}))],
        locale=CHINESE_SYSTEM_ENGLISH_USER,
    ),
]

# Systems whose ANSI code page is not the program's: the boxes must still read as Chinese. Each
# with an exe renamed in its own code page, whose name the report reads in that code page.
OTHER_CODE_PAGES = [
    (Locale("en_US.UTF-8", "en_US.UTF-8"), bytes.fromhex("42 72 6F 6E 74 69 76 E9") + b".exe"),  # Brontivé
    (Locale("ja_JP.UTF-8", "ja_JP.UTF-8"), bytes.fromhex("83 75 83 8D 83 93") + b".exe"),  # ブロン
]

for _locale, _exe_name in OTHER_CODE_PAGES:
    SCENARIOS += [
        Scenario(
            f"code page {_locale.ansi_code_page}: the notices of an install and a removal read as Chinese",
            TOOLS,
            libs(b"Quillmak7", b"Quillmakp"),
            tree(["7.0", "3.0"]),
            install_then_remove(TOOLS, b"Quillmak7", b"Quillmakp"),
            locale=_locale,
        ),
        Scenario(
            f"code page {_locale.ansi_code_page}: the no-IDE report reads as Chinese and names the renamed exe",
            TOOLS,
            libs(b"Quillmak7"),
            {},
            [Run([report(NO_IDE, module=_exe_name, module_code_page=_locale.ansi_code_page)], 1, {})],
            locale=_locale,
            exe_name=_exe_name,
        ),
    ]
# --- faults: keys that refuse, a key made volatile, links, calls that fail, a filter that declines.
# Label "faults": the Wine runs load e2e_faults.dll into the exe, which fails the planned calls and
# counts the keys the exe holds open while each box is up, when it raises and when it ends.

KEY_SET_VALUE, KEY_CREATE_SUB_KEY, DELETE = 0x0002, 0x0004, 0x00010000
KEY_READ, KEY_ALL_ACCESS = 0x00020019, 0x000F003F
ERROR_ACCESS_DENIED, ERROR_KEY_DELETED = 5, 1018
REG_LINK = 6
# The exception Brontiv.exe raises for the system to end it when the filter declines its report.
BRONTIV_FAILURE = 0xE0425256


def lock(path, allow=KEY_ALL_ACCESS, deny=0):
    return steps.Lock(path, allow, deny)


volatile = steps.Volatile
link = steps.Link


def link_key(target):
    """How a link shows in the tree: its one value, the target below HKEY_CURRENT_USER."""
    return {"SymbolicLinkValue": (REG_LINK, target.encode())}


def fail(api, call, error=ERROR_ACCESS_DENIED):
    return steps.Fail(api, call, error)


def during(box, lock):
    """`lock` (a Lock step) done while the run's `box`-th box is up."""
    return steps.During(box, lock.key, lock.allow, lock.deny)
DEBUG = steps.Debug()


def failed_to_create(version):
    return report(b"Failed to create key '" + experts_key(version).encode() + b"'")


def failed_to_set(value):
    return report(b"Failed to set data for '" + value + b"'")


def failed_to_delete(value):
    return report(b"Failed to delete value '" + value + b"'")


def failed_to_get(value):
    return report(b"Failed to get data for '" + value + b"'")


REGISTERED_7_5 = tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                                               "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}})
OUTSIDE = "Software\\Brontiv e2e outside"


def fault(name, libraries, seed, runs, **extra):
    return Scenario(name, TOOLS, libraries, seed, runs, label="faults", **extra)


SCENARIOS += [
    fault("an Experts key whose DACL denies the user KEY_SET_VALUE, on the first row: the report, nothing changed",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["5.0"], experts={"7.0": OTHER_ADDINS}),
          [Run([failed_to_create("7.0")], 1, tree(["5.0"], experts={"7.0": OTHER_ADDINS}))],
          setup=[lock(experts_key("7.0"), deny=KEY_SET_VALUE)]),
    fault("an Experts key whose DACL denies the user DELETE, on a later row: the earlier install stays",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["7.0"], experts={"5.0": {}}),
          [Run([installed(b"Quillmak7"), failed_to_create("5.0")], 1,
               tree(["7.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}, "5.0": {}}))],
          setup=[lock(experts_key("5.0"), deny=DELETE)]),
    fault("a volatile version key takes no Experts key (ERROR_CHILD_MUST_BE_VOLATILE): the earlier install stays",
          libs(b"Quillmak7", b"Quillmak4"),
          tree(["7.0"]),
          [Run([installed(b"Quillmak7"), failed_to_create("4.0")], 1,
               tree(["7.0", "4.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}}))],
          setup=[volatile(version_key("4.0"))]),
    fault("an Experts key that is a link to a key whose parent is missing: the report, no key created",
          libs(b"Quillmak7"),
          tree(["7.0"]),
          [Run([failed_to_create("7.0")], 1,
               tree(["7.0"], others={experts_key("7.0"): link_key(f"{BORLAND}\\Gone\\Experts")}))],
          setup=[link(experts_key("7.0"), f"{BORLAND}\\Gone\\Experts")]),
    # A version key denying KEY_CREATE_SUB_KEY from the start counts as absent (the probe asks for
    # KEY_ALL_ACCESS); locked after the probe, it is the parent of an Experts key still to be created.
    # Wine does not check the parent's right (Windows would, and refuse the key).
    fault("the second row's version key denies KEY_CREATE_SUB_KEY from the first notice on: Wine creates its Experts key",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["7.0", "5.0"]),
          [Run([installed(b"Quillmak7"), installed(b"Quillmak5")], 0,
               tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                                             "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}),
               before=[during(1, lock(version_key("5.0"), deny=KEY_CREATE_SUB_KEY))])]),
    fault("a link out of Software\\Borland is written through; clearing the tree removes the link, not its target",
          libs(b"Quillmak7"),
          {**tree(["7.0"]), OUTSIDE: {}},
          [Run([installed(b"Quillmak7")], 0,
               {**tree(["7.0"], others={experts_key("7.0"): link_key(f"{OUTSIDE}\\Experts")}),
                OUTSIDE: {}, f"{OUTSIDE}\\Experts": {b"Quillmak7": at(TOOLS, b"Quillmak7")}}),
           Run([report(NO_IDE)], 1, {OUTSIDE: {}, f"{OUTSIDE}\\Experts": {b"Quillmak7": at(TOOLS, b"Quillmak7")}},
               before=[steps.Clear()])],
          setup=[link(experts_key("7.0"), f"{OUTSIDE}\\Experts")],
          watched=[OUTSIDE]),
    fault("the only version key grants the user KEY_READ alone: it counts as absent, the no-IDE report",
          libs(b"Quillmak7"),
          tree(["7.0"]),
          [Run([report(NO_IDE)], 1, tree(["7.0"]))],
          setup=[lock(version_key("7.0"), allow=KEY_READ)]),
    fault("a version key granting KEY_READ alone beside another version: only the other one is installed",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["7.0", "5.0"]),
          [Run([installed(b"Quillmak5")], 0,
               tree(["7.0", "5.0"], experts={"5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}))],
          setup=[lock(version_key("7.0"), allow=KEY_READ)]),
    fault("the second row's Experts key is locked while the first notice is up: that install stays",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(experts={"7.0": {}, "5.0": {}}),
          [Run([installed(b"Quillmak7"), failed_to_create("5.0")], 1,
               tree(experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}, "5.0": {}}),
               before=[during(1, lock(experts_key("5.0"), deny=KEY_SET_VALUE))])]),
    fault("a failing RegSetValueExA on the first row: the report, its Experts key created empty",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["7.0", "5.0"]),
          [Run([failed_to_set(b"Quillmak7")], 1, tree(["7.0", "5.0"], experts={"7.0": {}}),
               before=[fail("RegSetValueExA", 1)])]),
    fault("a failing RegSetValueExA on a later row: the earlier install stays",
          libs(b"Quillmak7", b"Quillmak5"),
          tree(["7.0", "5.0"]),
          [Run([installed(b"Quillmak7"), failed_to_set(b"Quillmak5")], 1,
               tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}, "5.0": {}}),
               before=[fail("RegSetValueExA", 2)])]),
    fault("a failing RegDeleteValueA on the first row: no removal notice, nothing removed",
          libs(b"Quillmak7", b"Quillmak5"),
          REGISTERED_7_5,
          [Run([failed_to_delete(b"Quillmak7")], 1, REGISTERED_7_5, before=[fail("RegDeleteValueA", 1)])]),
    fault("a failing RegDeleteValueA on a later row: the earlier removal stays",
          libs(b"Quillmak7", b"Quillmak5"),
          REGISTERED_7_5,
          [Run([removed(b"Quillmak7"), failed_to_delete(b"Quillmak5")], 1,
               tree(["7.0", "5.0"], experts={"7.0": {}, "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}),
               before=[fail("RegDeleteValueA", 2)])]),
    # Each applicable row queries its value twice: its size, then its data.
    fault("a failing second RegQueryValueExA on the first row: the report, nothing removed",
          libs(b"Quillmak7", b"Quillmak5"),
          REGISTERED_7_5,
          [Run([failed_to_get(b"Quillmak7")], 1, REGISTERED_7_5,
               before=[fail("RegQueryValueExA", 2, ERROR_KEY_DELETED)])]),
    fault("a failing second RegQueryValueExA on a later row: the earlier removal stays",
          libs(b"Quillmak7", b"Quillmak5"),
          REGISTERED_7_5,
          [Run([removed(b"Quillmak7"), failed_to_get(b"Quillmak5")], 1,
               tree(["7.0", "5.0"], experts={"7.0": {}, "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}),
               before=[fail("RegQueryValueExA", 4, ERROR_KEY_DELETED)])]),
    fault("a debugger makes the filter decline: no report, the exe ends through its exception, nothing more written",
          libs(b"Quillmak7", b"Quillmak5", b"Quillmak4"),
          tree(["7.0", "5.0", "4.0"]),
          [Run([installed(b"Quillmak7")], BRONTIV_FAILURE,
               tree(["7.0", "5.0", "4.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}, "5.0": {}}),
               before=[DEBUG, fail("RegSetValueExA", 2)], crash=BRONTIV_FAILURE)]),
]

# --- two copies started at once. Without one run at a time, the second copy undoes the first one's
# changes row by row and leaves a mix; the helper answers the later copy's box first whenever both
# have one up, which is the order that shows it. Each pair is played three times, so that a race
# has its chances.


def two_copies(start):
    return steps.Copies(start)


ALL_SEVEN_FIVE_THREE = libs(b"Quillmak7", b"Quillmak5", b"Quillmakp", b"Quillmak3")
SEVEN_FIVE_THREE = tree(["7.0", "5.0", "3.0"])
SEVEN_FIVE_THREE_REGISTERED = tree(["7.0", "5.0", "3.0"], experts={
    "7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}, "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")},
    "3.0": {"Quillmakp": at(TOOLS, b"Quillmakp"), "Quillmak3": at(TOOLS, b"Quillmak3")}})
SEVEN_FIVE_THREE_REMOVED = tree(["7.0", "5.0", "3.0"], experts={"7.0": {}, "5.0": {}, "3.0": {}})


def install_then_removal_by_two_copies(start, registry_after):
    values = [b"Quillmak7", b"Quillmak5", b"Quillmakp", b"Quillmak3"]
    # The second copy removes what the first wrote: the first one's notices name the data they wrote.
    first = [dataclasses.replace(installed(v), change=(experts_key(VERSION[v]), v, True, at(TOOLS, v))) for v in values]
    return Run(first + [removed(v) for v in values], 0, registry_after,
               before=[two_copies(start)], first_copy_boxes=len(values))


for _start in ("together", "during-first-box"):
    SCENARIOS.append(Scenario(
        f"two copies started {_start.replace('-', ' ')}: two whole runs, one after the other",
        TOOLS, ALL_SEVEN_FIVE_THREE, SEVEN_FIVE_THREE,
        [install_then_removal_by_two_copies(_start, SEVEN_FIVE_THREE_REMOVED)] * 3,
        label="copies"))

# --- folders the system's ANSI code page cannot spell, folders whose name a "best fit" turns into
# another folder's, and folders too deep for the ANSI functions. The library beside the exe must be
# registered in a form the IDE's LoadLibraryA opens: the folder's own name where the code page spells
# it exactly, else its 8.3 form (the names below are Wine's, deterministic: a hash of the long name).
# The libraries are real ones, and the helper loads every registered path to see which file opens.
# A decoy is a library in the folder a look-alike names: it must never be registered.

WESTERN = Locale("en_US.UTF-8", "en_US.UTF-8")
JAPANESE = Locale("ja_JP.UTF-8", "ja_JP.UTF-8")
HINDI = Locale("hi_IN.UTF-8", "hi_IN.UTF-8")  # ANSI code page 65001

# 工具 x 20 (40 characters) five times, then 工具 x 19 and 工: a folder of 247 characters, whose exe
# path (259) Wine still starts and whose library paths (261) no ANSI function takes.
DEEP_CHINESE = "C:" + ("\\" + "工具" * 20) * 5 + "\\" + "工具" * 19 + "工"
DEEP_CHINESE_SHORT = "C:" + "\\____~44I" * 5 + "\\____~QXC"


def other_folder(name, folder, locale, registered, short=None, decoy=None):
    """An install run then a removal run with Quillmak7 and Quillmak5 beside the exe in `folder`
    (text); `registered` is the folder, in the system's bytes, that the values name."""
    return Scenario(
        name, folder, libs(b"Quillmak7", b"Quillmak5"), tree(["7.0", "5.0"]),
        install_then_remove(registered, b"Quillmak7", b"Quillmak5"),
        locale=locale, short_forms={folder: short} if short else {},
        elsewhere={decoy + b"\\Quillmak7.dll": GOOD_DATE} if decoy else {}, real_libraries=True)


SCENARIOS += [
    other_folder("code page 1252, a Chinese folder: its 8.3 form", "C:\\工具", WESTERN, b"C:\\__~~~FHE",
                 short="C:\\__~~~FHE"),
    other_folder("code page 1252, full-width letters: the 8.3 form, never the look-alike C:\\tools",
                 "C:\\ｔｏｏｌｓ", WESTERN, b"C:\\____~IFV", short="C:\\____~IFV", decoy=b"C:\\tools"),
    other_folder("code page 1252, a full-width backslash: the 8.3 form, never the look-alike C:\\a\\b",
                 "C:\\a＼b", WESTERN, b"C:\\A_B~~ZW1", short="C:\\A_B~~ZW1", decoy=b"C:\\a\\b"),
    other_folder("code page 932, a Chinese folder it cannot spell: its 8.3 form", "C:\\简体", JAPANESE,
                 b"C:\\__~~~GP1", short="C:\\__~~~GP1"),
    other_folder("code page 932, the yen sign: the 8.3 form, never the look-alike C:\\a\\b", "C:\\a¥b",
                 JAPANESE, b"C:\\A_B~~5OJ", short="C:\\A_B~~5OJ", decoy=b"C:\\a\\b"),
    other_folder("code page 936, a Korean folder: its 8.3 form", "C:\\한글", CHINESE, b"C:\\__~~~ENG",
                 short="C:\\__~~~ENG"),
    other_folder("code page 936, a folder too deep for the ANSI functions: its 8.3 form", DEEP_CHINESE, CHINESE,
                 DEEP_CHINESE_SHORT.encode("ascii"), short=DEEP_CHINESE_SHORT),
    other_folder("code page 65001, a Chinese folder as it is", "C:\\工具", HINDI, "C:\\工具".encode("utf-8")),
    other_folder("code page 65001, an accented folder as it is", "C:\\Café", HINDI, "C:\\Café".encode("utf-8")),
    Scenario("code page 1252, an exe renamed in Korean and no IDE: the report names it as the user sees it",
             TOOLS.decode("ascii"), libs(b"Quillmak7"), {}, [Run([report(NO_IDE, module="한글.exe")], 1, {})],
             locale=WESTERN, exe_name="한글.exe"),
]

# --- a real user's Windows: a post-mortem debugger registered, another process holding the lock,
# libraries planted beside the exe and in its current folder.

RUN_LOCK = documented.NAMES["run-lock"].encode("ascii")
IDCANCEL = 2
OTHER_COPY_RUNNING = TEXT["other-copy-running"]


def program_box(text, label, icon=True):
    """A box of the program's own under the notices' caption, with an icon."""
    return Box(NOTICE_CAPTION, re.compile(re.escape(text)), icon, label, gbk(NOTICE_CAPTION),
               re.compile(re.escape(gbk(text))))


SCENARIOS += [
    Scenario("a post-mortem debugger registered (as Wine's prefixes have it) and no IDE: the report, exit code 1",
             TOOLS, libs(b"Quillmak7"), {}, [Run([report(NO_IDE)], 1, {}, before=[steps.PostMortem()])]),
    Scenario("libraries planted beside the exe and in its current folder are never loaded by bare name",
             TOOLS, libs(b"Quillmak7"), tree(["7.0"]),
             [Run([installed(b"Quillmak7")], 0, tree(["7.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}}),
                  before=[steps.Plant(b"dwmapi.dll", "exe-folder"),
                          steps.Plant(b"textshaping.dll", "current-folder")])],
             real_libraries=True),
    Scenario("another process holds the lock and never lets go: after 20 s the box asks, cancel touches nothing",
             TOOLS, libs(b"Quillmak7"), tree(["7.0"]),
             [Run([program_box(OTHER_COPY_RUNNING, "another copy running")], 1, tree(["7.0"]),
                  before=[steps.Hold(RUN_LOCK), steps.Answer(1, IDCANCEL)])],
             label="copies"),
]

# --- scripted and unattended starts: the switches, quiet runs, the record on standard output.


def args(line):
    return steps.Args(line.encode("ascii"))


OUTPUT = steps.Output()


def utf8(data):
    """Code page 936 bytes as the record writes them."""
    return data.decode("gbk").encode("utf-8")


def record(*lines):
    """The record's lines, each a regex of UTF-8 bytes, each ended by CR LF."""
    return re.compile(b"".join(line + rb"\r\n" for line in lines), re.DOTALL)


def installed_line(folder, value):
    return re.escape(b"installed\t" + value + b"\t" + DISPLAY_NAME[value] + b"\t" + folder + b"\\" + value + b".dll")


def failed_line(message, class_name=b"ERegistryException"):
    return (re.escape(b"failed\tException " + class_name + b" in module Brontiv.exe at ") + rb"[0-9A-F]{8}"
            + re.escape(b". " + utf8(message) + b"."))


NOT_UNDERSTOOD = TEXT["not-understood"]  # 无法识别的命令行参数：
USAGE = TEXT["usage"]

SEVEN_FIVE = tree(["7.0", "5.0"])
SEVEN_FIVE_HERE = tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                                               "5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}})
SEVEN_FIVE_EMPTY = tree(["7.0", "5.0"], experts={"7.0": {}, "5.0": {}})
OLD = b"D:\\Old"
TOOLS_OLD = b"C:\\Tools.old"  # another folder that holds the libraries
SEVEN_FIVE_OLD = tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(OLD, b"Quillmak7")},
                                              "5.0": {"Quillmak5": at(OLD, b"Quillmak5")}})

SCENARIOS += [
    Scenario("/install /quiet writes the record and shows nothing; /install again changes nothing and shows nothing",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"), SEVEN_FIVE,
             [Run([], 0, SEVEN_FIVE_HERE, before=[args("/install /quiet"), OUTPUT],
                  record=record(installed_line(TOOLS, b"Quillmak7"), installed_line(TOOLS, b"Quillmak5"))),
              Run([], 0, SEVEN_FIVE_HERE, before=[args("-INSTALL"), OUTPUT], record=record())]),
    Scenario("/uninstall removes whatever the values name; /uninstall again changes nothing",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"),
             tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
                                           "5.0": {"Quillmak5": at(OLD, b"Quillmak5")}}),
             [Run([removed(b"Quillmak7"), removed(b"Quillmak5")], 0, SEVEN_FIVE_EMPTY, before=[args("/uninstall")]),
              Run([], 0, SEVEN_FIVE_EMPTY, before=[args("/Uninstall")])]),
    Scenario("/install over another folder's values repoints them in one start",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"), SEVEN_FIVE_OLD,
             [Run([installed(b"Quillmak7"), installed(b"Quillmak5")], 0, SEVEN_FIVE_HERE, before=[args("/install")])]),
    Scenario("/quiet with no IDE: no box, exit code 1, the report's text in the record",
             TOOLS, libs(b"Quillmak7"), {},
             [Run([], 1, {}, before=[args("/quiet"), OUTPUT], record=record(failed_line(NO_IDE)))]),
    Scenario("an unknown switch: the usage under it, exit code 2, nothing touched",
             TOOLS, libs(b"Quillmak7"), SEVEN_FIVE_OLD,
             [Run([program_box(NOT_UNDERSTOOD + b"/bogus\r\n\r\n" + USAGE, "usage, /bogus not understood")], 2,
                  SEVEN_FIVE_OLD, before=[args("/bogus"), OUTPUT],
                  record=record(re.escape(b"failed\t" + utf8(NOT_UNDERSTOOD) + b"/bogus")))]),
    Scenario("an argument that is no switch (a file dropped on the exe) leaves the toggle as it was",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"), SEVEN_FIVE,
             install_then_remove_with(args("C:\\Users\\notes.txt"), TOOLS, b"Quillmak7", b"Quillmak5")),
]

SCENARIOS.append(Scenario(
    "/install replaces a value of another type",
    TOOLS, libs(b"Quillmak7"),
    tree(["7.0"], experts={"7.0": {"Quillmak7": (REG_DWORD, b"\x07\0\0\0")}}),
    [Run([installed(b"Quillmak7")], 0,
         tree(["7.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}}),
         before=[args("/install")])]))

# --- the person who will run Delphi: another account than the desktop's, a service account, an IDE
# already running. Under Wine every process is one user and no desktop has an owner that a program
# can ask for, so the fault library plays what the account check reads; the IDE's window is real,
# made by the helper.

ADMINISTRATOR, ADMINISTRATOR_SID = b"WINEPC\\Administrator", b"S-1-5-21-1-2-3-500"
DELPHI_USER, DELPHI_USER_SID = b"WINEPC\\delphi", b"S-1-5-21-1-2-3-1001"
AS_ADMINISTRATOR = steps.Account(ADMINISTRATOR_SID, ADMINISTRATOR, DELPHI_USER, DELPHI_USER_SID)
AS_LOCAL_SYSTEM = steps.Account(b"S-1-5-18", b"", b"", b"")
IDE = steps.Ide()
IDOK = 1
SEVEN = tree(["7.0"])
SEVEN_HERE = tree(["7.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}})
SEVEN_EMPTY = tree(["7.0"], experts={"7.0": {}})


def another_account_box(runs_as, desktop):
    text = TEXT["another-account"].replace(b"%1", runs_as).replace(b"%2", desktop)
    return program_box(text, "another account: go on?")


ASK_ADMINISTRATOR = another_account_box(ADMINISTRATOR, DELPHI_USER)
OTHER_ACCOUNT_LINE = re.escape(b"other-account\t" + ADMINISTRATOR + b"\t" + DELPHI_USER)
RESTART_DELPHI = program_box(TEXT["restart-delphi"], "restart Delphi")
RESTART_LINE = re.escape(b"delphi-running\t" + utf8(TEXT["restart-delphi"]))

SCENARIOS += [
    Scenario("run as another account than the desktop's: the box names both; cancel touches nothing, OK registers",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([ASK_ADMINISTRATOR], 1, SEVEN, before=[AS_ADMINISTRATOR, steps.Answer(1, IDCANCEL), OUTPUT],
                  record=record(re.escape(b"failed\t" + utf8(TEXT["cancelled"])))),
              Run([ASK_ADMINISTRATOR, installed(b"Quillmak7")], 0, SEVEN_HERE,
                  before=[AS_ADMINISTRATOR, steps.Answer(1, IDOK), OUTPUT],
                  record=record(OTHER_ACCOUNT_LINE, installed_line(TOOLS, b"Quillmak7")))]),
    Scenario("run as another account, /install /quiet: no box, the record names both accounts",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([], 0, SEVEN_HERE, before=[AS_ADMINISTRATOR, args("/install /quiet"), OUTPUT],
                  record=record(OTHER_ACCOUNT_LINE, installed_line(TOOLS, b"Quillmak7")))]),
    Scenario("run as LocalSystem: nothing written, no box (no person watches a service's run), the record alone",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([], 1, SEVEN, before=[AS_LOCAL_SYSTEM, OUTPUT],
                  record=record(failed_line(TEXT["service-account"], class_name=b"Exception"))),
              Run([], 1, SEVEN, before=[AS_LOCAL_SYSTEM, args("/install /quiet"), OUTPUT],
                  record=record(failed_line(TEXT["service-account"], class_name=b"Exception")))]),
    Scenario("Delphi running: an install's and a removal's notices, then the restart box; quiet records it; no change, no box",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([installed(b"Quillmak7"), RESTART_DELPHI], 0, SEVEN_HERE, before=[IDE]),
              Run([removed(b"Quillmak7"), RESTART_DELPHI], 0, SEVEN_EMPTY, before=[IDE]),
              Run([], 0, SEVEN_HERE, before=[IDE, args("/install /quiet"), OUTPUT],
                  record=record(installed_line(TOOLS, b"Quillmak7"), RESTART_LINE)),
              Run([], 0, SEVEN_HERE, before=[IDE, args("/install")])]),
]

# --- what is registered where: /status, which touches nothing, and every mode under a registry
# profile, as Delphi's -rNAME keeps one under Software\Borland\NAME.

STATUS_CAPTION_ROWS = TEXT["status-head"]


def status_box(*rows):
    """The /status box: its head, then a line a row (value name, the documented status text after it)."""
    text = STATUS_CAPTION_ROWS
    for value, status in rows:
        text += b"\r\n" + DISPLAY_NAME[value] + b"  " + value + TEXT["status-name-end"] + status
    return program_box(text, "status")


def status_line(value, word, path=b""):
    return re.escape(b"status\t" + value + b"\t" + DISPLAY_NAME[value] + b"\t" + word.encode() + b"\t" + path)


MIXED = tree(["7.0", "5.0", "4.0", "3.0"], experts={
    "7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")},
    "5.0": {"Quillmak5": at(OLD, b"Quillmak5")},
    "4.0": {"Quillmak4": (REG_DWORD, b"\x07\0\0\0")}})
PROFILE = "D7Test"
PROFILE_SEVEN = f"{BORLAND}\\{PROFILE}\\7.0"
# The default profile holds a registration of its own, which no run under the other may touch.
DEFAULT_REGISTERED = tree(["7.0"], experts={"7.0": {"Quillmak7": at(OLD, b"Quillmak7")}})


def under_profile(box):
    return dataclasses.replace(box, change=(f"{PROFILE_SEVEN}\\Experts",) + box.change[1:])


SCENARIOS += [
    Scenario("/status over a mixed registry: one box, a record line a row, exit code 3, nothing touched",
             TOOLS, libs(b"Quillmak7", b"Quillmak5", b"Quillmak4", b"Quillmakp"), MIXED,
             [Run([status_box((b"Quillmak7", TEXT["status-registered"]),
                              (b"Quillmak5", TEXT["status-missing"] + OLD + b"\\Quillmak5.dll"
                               + TEXT["status-missing-tail"]),
                              (b"Quillmak4", TEXT["status-other-type"]),
                              (b"Quillmakp", TEXT["status-unregistered"]),
                              (b"Quillmak3", TEXT["status-no-library"]))], 3, MIXED,
                  before=[args("/status"), OUTPUT],
                  record=record(status_line(b"Quillmak7", "registered", TOOLS + b"\\Quillmak7.dll"),
                                status_line(b"Quillmak5", "missing", OLD + b"\\Quillmak5.dll"),
                                status_line(b"Quillmak4", "other-type"), status_line(b"Quillmakp", "unregistered"),
                                status_line(b"Quillmak3", "no-library")))]),
    Scenario("/status after /install: exit code 0; with no Delphi: the report, exit code 1",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"), SEVEN_FIVE,
             [Run([], 0, SEVEN_FIVE_HERE, before=[args("/install /quiet")]),
              Run([], 0, SEVEN_FIVE_HERE, before=[args("/status /quiet"), OUTPUT],
                  record=record(status_line(b"Quillmak7", "registered", TOOLS + b"\\Quillmak7.dll"),
                                status_line(b"Quillmak5", "registered", TOOLS + b"\\Quillmak5.dll"))),
              Run([report(NO_IDE)], 1, {}, before=[steps.Clear(), args("/status")])]),
    Scenario(f"/install and /uninstall under /profile={PROFILE} leave Software\\Borland\\Delphi untouched",
             TOOLS, libs(b"Quillmak7"), {**DEFAULT_REGISTERED, **tree(others={PROFILE_SEVEN: {}})},
             [Run([under_profile(installed(b"Quillmak7"))], 0,
                  {**DEFAULT_REGISTERED, **tree(others={PROFILE_SEVEN: {},
                                                        f"{PROFILE_SEVEN}\\Experts": {"Quillmak7": at(TOOLS, b"Quillmak7")}})},
                  before=[args(f"/install /profile={PROFILE}")]),
              Run([under_profile(removed(b"Quillmak7"))], 0,
                  {**DEFAULT_REGISTERED, **tree(others={PROFILE_SEVEN: {}, f"{PROFILE_SEVEN}\\Experts": {}})},
                  before=[args(f"/uninstall /profile={PROFILE}")])]),
]

# --- the first contact: a start that can do nothing says what to do; a Delphi the machine has but
# the user never started is not "not installed"; a registered file that has gone is named; what
# /install replaces stays in the record.

NO_LIBRARY_HERE = program_box(TEXT["no-library-here"], "no library here: unpack the whole archive")


def told_line(text):
    """The record's failure told in the user's words: its line break folded into a blank."""
    return re.escape(b"failed\t" + utf8(text).replace(b"\r\n", b" "))


def never_started(versions, profile=None):
    text = TEXT["never-started-profile" if profile else "never-started"]
    return text.replace(b"%1", TEXT["version-and"].join(versions)).replace(b"%2", profile or b"")


def machine(*versions):
    """Delphi's machine keys, where its 32-bit installer writes them, for `versions`."""
    return [steps.Machine(f"{DELPHI}\\{version}") for version in versions]


SEVEN_ONLY_INSTALLED = never_started([b"7"])
GONE = b"E:\\Stick"

SCENARIOS += [
    Scenario("the exe alone, Delphi present: a box that says to unpack the whole archive, exit 1; quiet, the record",
             TOOLS, {}, tree(["7.0", "4.0", "2.0"]),
             [Run([NO_LIBRARY_HERE], 1, tree(["7.0", "4.0", "2.0"])),
              Run([], 1, tree(["7.0", "4.0", "2.0"]), before=[args("/quiet"), OUTPUT],
                  record=record(told_line(TEXT["no-library-here"])))]),
    Scenario("beside libraries only of a version the user lacks: the same box, nothing created",
             TOOLS, libs(b"Quillmak5", b"Quillmak3"), tree(["7.0"]),
             [Run([NO_LIBRARY_HERE], 1, tree(["7.0"]), before=[OUTPUT],
                  record=record(told_line(TEXT["no-library-here"])))]),
    Scenario("Delphi 7 installed for the machine, never started by this user: the box names Delphi 7, "
             "nothing created under HKEY_CURRENT_USER",
             TOOLS, libs(b"Quillmak7"), {},
             [Run([program_box(SEVEN_ONLY_INSTALLED, "Delphi 7 never started")], 1, {}, before=[OUTPUT],
                  record=record(told_line(SEVEN_ONLY_INSTALLED))),
              Run([], 1, {}, before=[args("/install /quiet"), OUTPUT], record=record(told_line(SEVEN_ONLY_INSTALLED))),
              Run([program_box(never_started([b"7"], b"D7Test"), "Delphi 7 never started with -rD7Test")], 1, {},
                  before=[args("/profile=D7Test")])],
             setup=machine("7.0")),
    Scenario("Delphi 7 and 5 installed for the machine, only 5 started: 5 is registered as ever",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"), tree(["5.0"]),
             [Run([installed(b"Quillmak5")], 0, tree(["5.0"], experts={"5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}))],
             setup=machine("7.0", "5.0")),
    Scenario("/status: a registration whose file is there elsewhere, and one whose file has gone; exit 3 for each",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"),
             tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS_OLD, b"Quillmak7")},
                                           "5.0": {"Quillmak5": at(GONE, b"Quillmak5")}}),
             [Run([status_box((b"Quillmak7", TEXT["status-elsewhere"] + TOOLS_OLD + b"\\Quillmak7.dll"),
                              (b"Quillmak5", TEXT["status-missing"] + GONE + b"\\Quillmak5.dll"
                               + TEXT["status-missing-tail"]))], 3,
                  tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(TOOLS_OLD, b"Quillmak7")},
                                                "5.0": {"Quillmak5": at(GONE, b"Quillmak5")}}),
                  before=[args("/status"), OUTPUT],
                  record=record(status_line(b"Quillmak7", "elsewhere", TOOLS_OLD + b"\\Quillmak7.dll"),
                                status_line(b"Quillmak5", "missing", GONE + b"\\Quillmak5.dll")))],
             elsewhere={TOOLS_OLD + b"\\Quillmak7.dll": GOOD_DATE}),
    Scenario("/install over another folder's values: each record line keeps the path it replaced",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"),
             tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(OLD, b"Quillmak7")}}),
             [Run([], 0, SEVEN_FIVE_HERE, before=[args("/install /quiet"), OUTPUT],
                  record=record(installed_line(TOOLS, b"Quillmak7") + re.escape(b"\t" + OLD + b"\\Quillmak7.dll"),
                                installed_line(TOOLS, b"Quillmak5")))]),
    Scenario("a wtsapi32.dll planted beside the exe never loads, where kernel32 lacks SetDefaultDllDirectories",
             TOOLS, libs(b"Quillmak7"), tree(["7.0"]),
             [Run([installed(b"Quillmak7")], 0, tree(["7.0"], experts={"7.0": {"Quillmak7": at(TOOLS, b"Quillmak7")}}),
                  before=[steps.Lacks("SetDefaultDllDirectories"), steps.Plant(b"wtsapi32.dll", "exe-folder")])],
             real_libraries=True),
]

# --- held in real deployments: no box where no one can see it, the record on any code page, account
# names in any script, /uninstall that never writes, /status that only reads.

UNSEEN = steps.Station()
SEVEN_NO_IDE_LINE = failed_line(NO_IDE)


def with_names(name, runs_as, desktop):
    """A documented text with %1 and %2 as the user reads them: names given as text, which the
    system code page may not spell (only what the user reads is compared there)."""
    reading = gbk(TEXT[name]).replace("%1", runs_as).replace("%2", desktop)
    return reading, TEXT[name].replace(b"%1", runs_as.encode("utf-8")).replace(b"%2", desktop.encode("utf-8"))


def status_box_of(account_line, *rows):
    """The /status box of a run as another account: its head, whose registry it is, then the rows."""
    reading, data = account_line
    box = status_box(*rows)
    head = STATUS_CAPTION_ROWS
    return dataclasses.replace(
        box, text=re.compile(re.escape(head + b"\r\n" + data) + box.text.pattern[len(re.escape(head)):], re.DOTALL),
        wide_text=re.compile(re.escape(gbk(head) + "\r\n" + reading) + box.wide_text.pattern[len(re.escape(gbk(head))):],
                             re.DOTALL))


ZHANG = "WINEPC\\张三"  # a desktop user whose name code page 1252 cannot spell
ZHANG_ADMIN = "WINEPC\\管理员"
AS_CHINESE_ADMIN = steps.Account(ADMINISTRATOR_SID, ZHANG_ADMIN.encode("utf-8"), ZHANG.encode("utf-8"), DELPHI_USER_SID)
CAFE_OLD = b"C:\\Caf\xE9"  # é in code page 1252


def asked_box(reading, data):
    return Box(NOTICE_CAPTION, re.compile(re.escape(data)), True, "another account: go on?", gbk(NOTICE_CAPTION),
               re.compile(re.escape(reading)))


SCENARIOS += [
    Scenario("on a window station no one sees, every mode ends without a box: the record and the exit code tell",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([], 0, SEVEN_HERE, before=[UNSEEN, OUTPUT], record=record(installed_line(TOOLS, b"Quillmak7"))),
              Run([], 0, SEVEN_HERE, before=[UNSEEN, args("/status"), OUTPUT],
                  record=record(status_line(b"Quillmak7", "registered", TOOLS + b"\\Quillmak7.dll"))),
              Run([], 0, SEVEN_HERE, before=[UNSEEN, args("/?")]),
              Run([], 1, SEVEN_HERE, before=[UNSEEN, AS_LOCAL_SYSTEM, OUTPUT],
                  record=record(failed_line(TEXT["service-account"], class_name=b"Exception"))),
              Run([], 1, {}, before=[steps.Clear(), UNSEEN, OUTPUT], record=record(SEVEN_NO_IDE_LINE))]),
    Scenario("code page 1252: every record line whole, in UTF-8, a replaced path of 1252 included",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"),
             tree(["7.0", "5.0"], experts={"7.0": {"Quillmak7": at(CAFE_OLD, b"Quillmak7")}}),
             [Run([], 0, SEVEN_FIVE_HERE, before=[args("/install /quiet"), OUTPUT],
                  record=record(installed_line(TOOLS, b"Quillmak7")
                                + re.escape(b"\t" + "C:\\Café\\Quillmak7.dll".encode("utf-8")),
                                installed_line(TOOLS, b"Quillmak5"))),
              Run([], 0, SEVEN_FIVE_HERE, before=[args("/status /quiet"), OUTPUT, IDE],
                  record=record(status_line(b"Quillmak7", "registered", TOOLS + b"\\Quillmak7.dll"),
                                status_line(b"Quillmak5", "registered", TOOLS + b"\\Quillmak5.dll"))),
              Run([], 0, tree(["7.0", "5.0"], experts={"7.0": {}, "5.0": {}}), before=[args("/quiet"), OUTPUT, IDE],
                  record=record(re.escape(b"removed\tQuillmak7\tDelphi 7\t" + TOOLS + b"\\Quillmak7.dll"),
                                re.escape(b"removed\tQuillmak5\tDelphi 5\t" + TOOLS + b"\\Quillmak5.dll"),
                                RESTART_LINE))],
             locale=WESTERN),
    Scenario("/uninstall with nothing registered creates no Experts key; with one registered, deletes only",
             TOOLS, libs(b"Quillmak7", b"Quillmak5"),
             tree(["7.0", "5.0"], experts={"5.0": {"Quillmak5": at(TOOLS, b"Quillmak5")}}),
             [Run([removed(b"Quillmak5")], 0, tree(["7.0", "5.0"], experts={"5.0": {}}), before=[args("/uninstall")]),
              Run([], 0, tree(["7.0", "5.0"], experts={"5.0": {}}), before=[args("/uninstall /quiet"), OUTPUT],
                  record=record())]),
    # (An Experts key it cannot read at all is the unit tests': the bench could not dump it either.)
    Scenario("/status reads a version key the user may only read (a DACL granting KEY_READ alone)",
             TOOLS, libs(b"Quillmak7"), SEVEN_HERE,
             [Run([], 0, SEVEN_HERE, before=[args("/status /quiet"), OUTPUT],
                  record=record(status_line(b"Quillmak7", "registered", TOOLS + b"\\Quillmak7.dll")))],
             setup=[steps.Lock(version_key("7.0"), 0x20019, 0x6)]),
    Scenario("run as another account while Delphi runs: no restart box, the record keeps its line; /status names whose "
             "registry it shows",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([ASK_ADMINISTRATOR, installed(b"Quillmak7")], 0, SEVEN_HERE,
                  before=[AS_ADMINISTRATOR, IDE, OUTPUT],
                  record=record(OTHER_ACCOUNT_LINE, installed_line(TOOLS, b"Quillmak7"), RESTART_LINE)),
              Run([status_box_of(with_names("status-of-another-account", ADMINISTRATOR.decode(), DELPHI_USER.decode()),
                                 (b"Quillmak7", TEXT["status-registered"]))], 0, SEVEN_HERE,
                  before=[AS_ADMINISTRATOR, args("/status")])]),
    Scenario("code page 1252, account names it cannot spell: the question and the record name them exactly",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([asked_box(*with_names("another-account", ZHANG_ADMIN, ZHANG))], 1, SEVEN,
                  before=[AS_CHINESE_ADMIN, steps.Answer(1, IDCANCEL)]),
              Run([], 0, SEVEN_HERE, before=[AS_CHINESE_ADMIN, args("/install /quiet"), OUTPUT],
                  record=record(re.escape(("other-account\t" + ZHANG_ADMIN + "\t" + ZHANG).encode("utf-8")),
                                installed_line(TOOLS, b"Quillmak7")))],
             locale=WESTERN),
]

# --- the entry in Apps & features, for each user and profile.

ENTRY_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + documented.NAMES["entry-key"]
PROFILE_ENTRY_KEY = f"{ENTRY_KEY}.{PROFILE}"


def entry(folder=TOOLS, profile=None):
    """The entry's values for the exe in `folder`, under `profile` (None: Delphi's own), as the bench
    lists them through the ANSI functions."""
    exe = folder + b"\\Brontiv.exe"
    uninstall = b'"' + exe + b'" /uninstall' + (b" /profile=" + profile.encode() if profile else b"")
    yes = (REG_DWORD, b"\x01\0\0\0")
    return {b"DisplayName": sz(TEXT["entry-display-name"] + (b" -r" + profile.encode() if profile else b"")),
            b"DisplayIcon": sz(exe), b"DisplayVersion": sz(b"2.5.0.0"), b"Publisher": sz(b"Brontiv Software"),
            b"InstallLocation": sz(folder), b"UninstallString": sz(uninstall),
            b"QuietUninstallString": sz(uninstall + b" /quiet"), b"NoModify": yes, b"NoRepair": yes}


PROFILE_SEVEN_HERE = {f"{PROFILE_SEVEN}\\Experts": {b"Quillmak7": at(TOOLS, b"Quillmak7")}}

SCENARIOS += [
    Scenario("the entry in Apps & features: none after /status; written by the install run; gone after the removal "
             "run; none after a failure",
             TOOLS, libs(b"Quillmak7"), SEVEN,
             [Run([], 3, SEVEN, before=[args("/status /quiet")]),
              Run([installed(b"Quillmak7")], 0, {**SEVEN_HERE, ENTRY_KEY: entry()}),
              Run([removed(b"Quillmak7")], 0, SEVEN_EMPTY),
              Run([report(NO_IDE)], 1, {}, before=[steps.Clear()])],
             watched=[ENTRY_KEY]),
    Scenario(f"two profiles, two entries; /uninstall /profile={PROFILE} removes its own and leaves Delphi's",
             TOOLS, libs(b"Quillmak7"), {**SEVEN, **tree(others={PROFILE_SEVEN: {}})},
             [Run([], 0, {**SEVEN_HERE, **tree(others={PROFILE_SEVEN: {}}), ENTRY_KEY: entry()},
                  before=[args("/install /quiet")]),
              Run([], 0, {**SEVEN_HERE, **tree(others={PROFILE_SEVEN: {}}), **PROFILE_SEVEN_HERE, ENTRY_KEY: entry(),
                          PROFILE_ENTRY_KEY: entry(profile=PROFILE)},
                  before=[args(f"/install /quiet /profile={PROFILE}")]),
              Run([], 0, {**SEVEN_HERE, **tree(others={PROFILE_SEVEN: {}, f"{PROFILE_SEVEN}\\Experts": {}}),
                          ENTRY_KEY: entry()},
                  before=[args(f"/uninstall /quiet /profile={PROFILE}")])],
             watched=[ENTRY_KEY, PROFILE_ENTRY_KEY]),
]
