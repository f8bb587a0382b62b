#!/usr/bin/python3
"""Static checks of the shipped Brontiv.exe: what the shell and the properties dialog see (format,
subsystem, icon, version block), what the loader reads (manifest, hardening flags), what it needs at
run time (its imports, each one present in Windows 2000), and that the file carries nothing of the
machine that built it.

    python3 -m pytest tests/identity/test_identity.py [--shipped-exe EXE] [-k GROUP]

Run it with Debian's /usr/bin/python3, which has pefile. A group is a class (FormatTest, ...), as the
CTest tests identity.GROUP run them.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import xml.parsers.expat

import pefile
import pytest

from testkit.builds import ROOT

SOURCE_DIR = str(ROOT)

MAX_SIZE = 144 * 1024

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_ZH_CN = 0x0804
LANG_NEUTRAL = 0
CODE_PAGE_GBK = 936

# Only DLLs every Windows has; a MinGW runtime DLL here means a lost static link.
SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "ADVAPI32.DLL", "MSVCRT.DLL"}

# The program passes code page 936 bytes straight through, so these must be the ANSI entry points.
# Boxes are the one exception: where the system's code page is not 936 their text is converted and
# shown by MessageBoxW.
REQUIRED_IMPORTS = {
    "ADVAPI32.DLL": ["RegOpenKeyExA", "RegCreateKeyExA", "RegQueryValueExA", "RegSetValueExA",
                     "RegDeleteValueA", "RegCloseKey"],
    "KERNEL32.DLL": ["GetModuleFileNameW", "GetShortPathNameW", "WideCharToMultiByte", "FindFirstFileA",
                     "FindClose", "FileTimeToLocalFileTime", "FileTimeToDosDateTime",
                     "UnhandledExceptionFilter", "GetACP", "MultiByteToWideChar",
                     "CreateMutexA", "WaitForSingleObject", "ReleaseMutex"],
    "USER32.DLL": ["MessageBoxA", "MessageBoxW"],
}
WIDE_FAMILIES = re.compile(
    r"^(Reg\w+|\w*File\w*|\w*Module\w*|\w*Locale\w*|GetCPInfo\w*)W$")
# The exe's own path and its folder's 8.3 form are read in UTF-16 on purpose: the ANSI ones would put
# "?" or a look-alike for what the system code page cannot spell. Everything else stays ANSI.
# The entry in Apps & features stores its texts as they read (a Chinese name, a folder the system code
# page cannot spell) through the one wide registry function.
WIDE_ON_PURPOSE = {"GetModuleFileNameW", "GetShortPathNameW", "RegSetValueExW"}

ICON_SIZE = 744
STANDARD_16_COLOURS = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

FIXED_FILE_INFO = [
    ("Signature", 0xFEEF04BD),
    ("StrucVersion", 0x00010000),
    ("FileVersionMS", 0x00020005), ("FileVersionLS", 0x00000000),
    ("ProductVersionMS", 0x00020005), ("ProductVersionLS", 0x00000000),
    ("FileFlagsMask", 0x3F),
    ("FileFlags", 0),
    ("FileOS", 0x4),
    ("FileType", 0x1),
    ("FileSubtype", 0),
    ("FileDateMS", 0), ("FileDateLS", 0),
]
STRING_TABLE_KEY = "080403A8"
STRINGS = [
    ("CompanyName", "Brontiv Software"),
    ("FileDescription", ""),
    ("FileVersion", "2.5.0.0"),
    ("InternalName", ""),
    ("LegalCopyright", ""),
    ("LegalTrademarks", ""),
    ("OriginalFilename", ""),
    ("ProductName", ""),
    ("ProductVersion", "1.0.0.0"),
    ("Comments", ""),
]
TRANSLATION = (LANG_ZH_CN, CODE_PAGE_GBK)

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY_V1 = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
WINDOWS_SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SUPPORTED_OS = [
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Windows Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
]
# Every element of the manifest in document order: path, namespace, attributes, text.
MANIFEST = [
    ("assembly", ASM_V1, {"manifestVersion": "1.0"}, ""),
    ("assembly/assemblyIdentity", ASM_V1,
     {"type": "win32", "name": "Brontiv", "version": "2.5.0.0", "processorArchitecture": "x86"}, ""),
    ("assembly/trustInfo", ASM_V3, {}, ""),
    ("assembly/trustInfo/security", ASM_V3, {}, ""),
    ("assembly/trustInfo/security/requestedPrivileges", ASM_V3, {}, ""),
    ("assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", ASM_V3,
     {"level": "asInvoker", "uiAccess": "false"}, ""),
    ("assembly/compatibility", COMPATIBILITY_V1, {}, ""),
    ("assembly/compatibility/application", COMPATIBILITY_V1, {}, ""),
] + [
    ("assembly/compatibility/application/supportedOS", COMPATIBILITY_V1, {"Id": guid}, "")
    for guid in SUPPORTED_OS
] + [
    ("assembly/application", ASM_V3, {}, ""),
    ("assembly/application/windowsSettings", ASM_V3, {}, ""),
    ("assembly/application/windowsSettings/dpiAware", WINDOWS_SETTINGS_2005, {}, "true/pm"),
    ("assembly/application/windowsSettings/dpiAwareness", WINDOWS_SETTINGS_2016, {},
     "PerMonitorV2, PerMonitor"),
    ("assembly/dependency", ASM_V1, {}, ""),
    ("assembly/dependency/dependentAssembly", ASM_V1, {}, ""),
    ("assembly/dependency/dependentAssembly/assemblyIdentity", ASM_V1,
     {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
      "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df", "language": "*"}, ""),
]

# IMAGE_OPTIONAL_HEADER.DllCharacteristics bits, from the PE format's documentation.
HARDENING_FLAGS = {
    "DYNAMIC_BASE": 0x0040,
    "NX_COMPAT": 0x0100,
    "NO_SEH": 0x0400,
    "TERMINAL_SERVER_AWARE": 0x8000,
}
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
IMAGE_DIRECTORY_ENTRY_BASERELOC = 5

# The NT line in order; the exe must load on the oldest Windows its users still have.
WINDOWS_RELEASES = ["Windows NT 3.1", "Windows NT 3.5", "Windows NT 3.51", "Windows NT 4.0",
                    "Windows 2000", "Windows XP", "Windows Server 2003", "Windows Vista",
                    "Windows 7", "Windows 8", "Windows 8.1", "Windows 10", "Windows 11"]
OLDEST_WINDOWS = "Windows 2000"
OLDEST_WINDOWS_VERSION = (5, 0)
IMPORT_TABLE = os.path.join("tests", "identity", "windows-imports.md")


def version_node(key, value=b"", value_length=0, text=True, children=()):
    """One node of a version resource as Windows lays it out: length, value length, type, the key
    in UTF-16 with its NUL, the value and the children each starting on a 4-byte boundary. The
    length covers everything up to the end of the last child, without trailing padding."""
    def pad(data):
        return data + b"\0" * (-len(data) % 4)

    body = pad(struct.pack("<HHH", 0, 0, 0) + (key + "\0").encode("utf-16-le")) + value
    for child in children:
        body = pad(body) + child
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def expected_version_block():
    fixed = struct.pack("<13I", *(value for _, value in FIXED_FILE_INFO))
    strings = [version_node(key, (value + "\0").encode("utf-16-le"), len(value) + 1)
               for key, value in STRINGS]
    translation = struct.pack("<HH", *TRANSLATION)
    return version_node("VS_VERSION_INFO", fixed, len(fixed), text=False, children=[
        version_node("StringFileInfo", children=[
            version_node(STRING_TABLE_KEY, children=strings)]),
        version_node("VarFileInfo", children=[
            version_node("Translation", translation, len(translation), text=False)]),
    ])


@pytest.fixture(scope="session")
def shipped(request):
    """The exe (by default build/win32/Brontiv.exe): its path, bytes and PE reading."""
    exe = request.config.getoption("--shipped-exe") or os.path.join(SOURCE_DIR, "build", "win32", "Brontiv.exe")
    if not os.path.isfile(exe):
        pytest.fail(f"{exe} is missing: build the win32 preset first")
    with open(exe, "rb") as f:
        data = f.read()
    return exe, data, pefile.PE(data=data)


class ExecutableTest:
    @pytest.fixture(autouse=True)
    def _shipped(self, shipped):
        self.exe, self.data, self.pe = shipped

    def resource_data(self, type_id, name):
        for type_entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if type_entry.id != type_id:
                continue
            for name_entry in type_entry.directory.entries:
                if resource_key(name_entry) == name:
                    entry = name_entry.directory.entries[0].data.struct
                    return self.pe.get_data(entry.OffsetToData, entry.Size)
        pytest.fail(f"no resource {name!r} of type {type_id}")


def resource_key(entry):
    return str(entry.name) if entry.name is not None else entry.id


class FormatTest(ExecutableTest):
    def test_32_bit_x86_gui_program(self):
        assert self.pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]
        assert self.pe.OPTIONAL_HEADER.Magic == pefile.OPTIONAL_HEADER_MAGIC_PE
        assert self.pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
        assert not self.pe.is_dll()

    def test_size_budget(self):
        assert len(self.data) <= MAX_SIZE, ("something pulled a large part of the C++ run-time in "
                             "(iostreams, locale, the demangler?)")


def imported_functions(pe):
    imports = {}
    for dll in pe.DIRECTORY_ENTRY_IMPORT:
        names = [i.name.decode() if i.name else f"#{i.ordinal}" for i in dll.imports]
        imports.setdefault(dll.dll.decode().upper(), []).extend(names)
    return imports


class ImportsTest(ExecutableTest):
    @property
    def imports(self):
        return imported_functions(self.pe)

    def test_only_system_dlls(self):
        assert set(self.imports) <= SYSTEM_DLLS

    def test_ansi_functions_the_program_calls(self):
        for dll, functions in REQUIRED_IMPORTS.items():
            for function in functions:
                assert function in self.imports.get(dll, []), f"{function} not imported from {dll}"

    def test_no_wide_registry_file_module_or_locale_functions(self):
        wide = [name for names in self.imports.values() for name in names
                if WIDE_FAMILIES.match(name) and name not in WIDE_ON_PURPOSE]
        assert wide == []

    def test_no_imports_by_ordinal(self):
        by_ordinal = [name for names in self.imports.values() for name in names
                      if name.startswith("#")]
        assert by_ordinal == []


class ResourcesTest(ExecutableTest):
    def test_resource_tree(self):
        tree = {}
        for type_entry in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            names = tree.setdefault(resource_key(type_entry), {})
            for name_entry in type_entry.directory.entries:
                languages = names.setdefault(resource_key(name_entry), {})
                for language in name_entry.directory.entries:
                    languages[language.id] = language.data.struct.Size
        assert tree == {
            RT_ICON: {1: {LANG_ZH_CN: ICON_SIZE}},
            RT_GROUP_ICON: {"MAINICON": {LANG_ZH_CN: 6 + 14}},
            RT_VERSION: {1: {LANG_ZH_CN: len(expected_version_block())}},
            RT_MANIFEST: {1: {LANG_NEUTRAL: len(self.resource_data(RT_MANIFEST, 1))}},
        }


class IconTest(ExecutableTest):
    def test_group_has_one_32x32_16_colour_image_with_id_1(self):
        group = self.resource_data(RT_GROUP_ICON, "MAINICON")
        assert struct.unpack_from("<HHH", group) == (0, 1, 1)  # reserved, icon, count
        width, height, colours, reserved, planes, bits, size, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6)
        assert (width, height, colours, reserved, planes, bits, size, icon_id) == (32, 32, 16, 0, 1, 4, ICON_SIZE, 1)

    def test_image_header_and_standard_palette(self):
        image = self.resource_data(RT_ICON, 1)
        (header_size, width, height, planes, bits, compression, _, _, _,
         colours_used, _) = struct.unpack_from("<IiiHHIIiiII", image)
        # The height counts the colour bits and the transparency mask.
        assert (header_size, width, height, planes, bits, compression) == (40, 32, 64, 1, 4, 0)
        assert colours_used in (0, 16)
        palette = [struct.unpack_from("<BBBB", image, 40 + 4 * i) for i in range(16)]
        assert [(r, g, b) for b, g, r, _ in palette] == STANDARD_16_COLOURS

    def test_transparent_around_opaque_centre(self):
        mask = self.resource_data(RT_ICON, 1)[40 + 64 + 512:]

        def transparent(x, y):  # mask rows are stored bottom-up, 4 bytes each
            row = mask[(31 - y) * 4:(32 - y) * 4]
            return bool(int.from_bytes(row, "big") >> (31 - x) & 1)

        for x, y in [(0, 0), (31, 0), (0, 31), (31, 31)]:
            assert transparent(x, y), f"corner {x},{y}"
        assert not transparent(16, 16)

    def test_carries_the_committed_icon_which_the_script_reproduces(self):
        committed_path = os.path.join(SOURCE_DIR, "res", "brontiv.ico")
        with open(committed_path, "rb") as f:
            committed = f.read()
        assert self.resource_data(RT_ICON, 1) == committed[6 + 16:]
        with tempfile.TemporaryDirectory() as scratch:
            drawn_path = os.path.join(scratch, "drawn.ico")
            subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "tools", "make-icon.py"),
                            drawn_path], check=True)
            with open(drawn_path, "rb") as f:
                assert f.read() == committed, ("res/brontiv.ico is not what "
                                 "tools/make-icon.py draws; regenerate and commit it")


class VersionBlockTest(ExecutableTest):
    def test_fixed_part(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        assert [(field, getattr(fixed, field)) for field, _ in FIXED_FILE_INFO] == FIXED_FILE_INFO

    def test_one_string_table_with_the_keys_in_order(self):
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                  for table in info.StringTable]
        assert [t.LangID.decode() for t in tables] == [STRING_TABLE_KEY]
        assert [(k.decode(), v.decode()) for k, v in tables[0].entries.items()] == STRINGS

    def test_translation(self):
        variables = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo"
                     for var in info.Var]
        assert variables == [{b"Translation": "0x%04x 0x%04x" % TRANSLATION}]

    def test_exact_bytes(self):
        # Also pins what the parsed views above cannot see: lengths, padding, node types, and
        # each empty string stored as a single NUL rather than left out.
        actual = self.resource_data(RT_VERSION, 1)
        expected = expected_version_block()
        if actual != expected:
            first = next((i for i, (a, e) in enumerate(zip(actual, expected)) if a != e),
                         min(len(actual), len(expected)))
            pytest.fail(f"version block differs from offset {first:#x} "
                      f"(got {len(actual)} bytes, expected {len(expected)}):\n"
                      f"got      {actual[first:first + 32].hex(' ')}\n"
                      f"expected {expected[first:first + 32].hex(' ')}")


class ManifestTest(ExecutableTest):
    @property
    def manifest(self):
        return self.resource_data(RT_MANIFEST, 1)

    def test_every_element_attribute_and_text(self):
        def flatten(element, parent=""):
            namespace, _, name = element.tag[1:].partition("}")
            path = f"{parent}/{name}" if parent else name
            yield (path, namespace, dict(element.attrib), (element.text or "").strip())
            for child in element:
                yield from flatten(child, path)

        actual = list(flatten(ElementTree.fromstring(self.manifest)))
        assert actual == MANIFEST

    def test_utf8_without_byte_order_mark(self):
        assert self.manifest.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>')

    def test_windows_xp_safe_namespace_declarations(self):
        # XP's manifest parser refuses a trustInfo that does not declare its own namespace, and an
        # element with two declarations has restarted XP SP2; prefixes are avoided altogether.
        declarations = []
        parser = xml.parsers.expat.ParserCreate()
        parser.StartElementHandler = lambda name, attributes: declarations.append(
            (name, {k: v for k, v in attributes.items() if k.startswith("xmlns")}))
        parser.Parse(self.manifest, True)
        for name, declared in declarations:
            assert ":" not in name
            assert set(declared) <= {"xmlns"}, f"{name} declares {sorted(declared)}"
        assert ("trustInfo", {"xmlns": ASM_V3}) in declarations


class HardeningTest(ExecutableTest):
    def test_dll_characteristics(self):
        missing = [name for name, bit in HARDENING_FLAGS.items() if not self.pe.OPTIONAL_HEADER.DllCharacteristics & bit]
        assert missing == []

    def test_relocations_present(self):
        # Without them DYNAMIC_BASE is a promise the loader cannot keep.
        assert not self.pe.FILE_HEADER.Characteristics & IMAGE_FILE_RELOCS_STRIPPED
        directory = self.pe.OPTIONAL_HEADER.DATA_DIRECTORY[IMAGE_DIRECTORY_ENTRY_BASERELOC]
        assert directory.Size > 0
        assert getattr(self.pe, "DIRECTORY_ENTRY_BASERELOC", [])

    def test_no_seh_handler_registered(self):
        # NO_SEH tells Windows that no frame handler of this image may be called. A 32-bit
        # program registers one by writing the head of the chain at fs:0, which no instruction
        # here may touch. (Only the absolute address: the exception tables the linker lays into
        # .text are data, whose bytes can read as a register-relative fs access.)
        disassembly = subprocess.run(["i686-w64-mingw32-objdump", "-d", self.exe], check=True,
                                     capture_output=True, text=True).stdout
        touching = [line.strip() for line in disassembly.splitlines()
                    if re.search(r"%fs:0x0\b|%fs:0\b", line)]
        assert touching == []


def read_import_table():
    """The rows of tests/identity/windows-imports.md:
    {(dll, function): (first Windows, where documented, how sure)}."""
    rows = {}
    path = os.path.join(SOURCE_DIR, IMPORT_TABLE)
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.startswith("|") or line.startswith(("| DLL |", "|---")):
                continue
            cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if len(cells) != 6:
                raise ValueError(f"{path}:{number}: a row has 6 cells, this one {len(cells)}")
            dll, function, first_windows, source, _, sure = cells
            rows[(dll, function.strip("`"))] = (first_windows, source, sure)
    return rows


class WindowsVersionsTest(ExecutableTest):
    @property
    def table(self):
        return read_import_table()

    def test_headers_ask_for_no_newer_windows(self):
        # Windows refuses an image whose subsystem or OS version is newer than itself.
        header = self.pe.OPTIONAL_HEADER
        assert (header.MajorSubsystemVersion, header.MinorSubsystemVersion) <= OLDEST_WINDOWS_VERSION
        assert (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion) <= OLDEST_WINDOWS_VERSION

    def test_table_rows_name_a_windows_release_and_a_source(self):
        assert len(self.table) > 0, f"no rows read from {IMPORT_TABLE}"
        for (dll, function), (first_windows, source, sure) in self.table.items():
            assert first_windows in WINDOWS_RELEASES, function
            assert source, function
            assert sure in ("high", "medium", "low"), function

    def test_every_import_is_in_the_table_and_in_windows_2000(self):
        oldest = WINDOWS_RELEASES.index(OLDEST_WINDOWS)
        unlisted, too_new = [], []
        for dll, functions in imported_functions(self.pe).items():
            for function in functions:
                row = self.table.get((dll, function))
                if row is None:
                    unlisted.append(f"{dll} {function}")
                elif row[0] not in WINDOWS_RELEASES or WINDOWS_RELEASES.index(row[0]) > oldest:
                    too_new.append(f"{dll} {function} ({row[0]})")
        assert unlisted == [], (f"imports missing from {IMPORT_TABLE}: add each with the "
                         "first Windows that has it and where that is documented")
        assert too_new == [], f"imports newer than {OLDEST_WINDOWS}, which would not load"


class NoBuildTracesTest(ExecutableTest):
    def test_no_time_stamps(self):
        assert self.pe.FILE_HEADER.TimeDateStamp == 0, "PE header"
        for entry in getattr(self.pe, "DIRECTORY_ENTRY_DEBUG", []):
            assert entry.struct.TimeDateStamp == 0, "debug directory"
        if hasattr(self.pe, "DIRECTORY_ENTRY_EXPORT"):
            assert self.pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp == 0, "exports"
        for dll in self.pe.DIRECTORY_ENTRY_IMPORT:
            assert dll.struct.TimeDateStamp == 0, f"import of {dll.dll}"

        def resource_stamps(directory):
            yield directory.struct.TimeDateStamp
            for entry in directory.entries:
                if hasattr(entry, "directory"):
                    yield from resource_stamps(entry.directory)

        assert set(resource_stamps(self.pe.DIRECTORY_ENTRY_RESOURCE)) == {0}, "resource directory"

    def test_no_build_paths(self):
        build_dir = os.path.dirname(os.path.abspath(self.exe))
        for path in (os.path.abspath(SOURCE_DIR), build_dir):
            for encoding in ("ascii", "utf-16-le"):
                assert path.encode(encoding) not in self.data, f"{path} in {encoding}"
