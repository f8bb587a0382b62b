// host_sim: the end-to-end scenarios against the host stand-in. Reads the same script as the Win32
// helper, arranges the stand-in's world from it (code page 936 unless the script names another
// locale, UTC), runs the program once per `run` line and writes the same result format
// (script_format.h), so that one table holds both implementations to the same expectations.
//
//   host_sim SCRIPT RESULT
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "main/program.h"
#include "standin/hostworld.h"
#include "script_format.h"

namespace {

constexpr UINT kChineseCodePage = 936;
const std::string kBorlandKey = "Software\\Borland";
constexpr UINT kIconMask = 0xF0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "host_sim: %s\n", what.c_str());
  std::exit(2);
}

// Software\Borland and the keys outside it that the scenario watches.
void DumpRegistry(const hostwin::World& world, const std::vector<std::string>& also_dumped, std::FILE* out) {
  std::vector<std::string> roots = {kBorlandKey};
  roots.insert(roots.end(), also_dumped.begin(), also_dumped.end());
  for (const std::string& root : roots)
    for (const hostwin::World::ListedKey& key : world.ListTree(root)) {
      std::fprintf(out, "key %s\n", e2e::ToHex(key.path).c_str());
      for (const auto& [name, value] : key.values) e2e::WriteValue(out, {key.path, name, value.type, value.data});
    }
}

unsigned long Number(const std::vector<std::string>& fields, size_t i) {
  char* end = nullptr;
  const unsigned long n = i < fields.size() ? std::strtoul(fields[i].c_str(), &end, 10) : 0;
  if (i >= fields.size() || *end != '\0') Fail("bad number in a " + fields[0] + " line");
  return n;
}

std::string Hex(const std::vector<std::string>& fields, size_t i) {
  std::string bytes;
  if (i >= fields.size() || !e2e::FromHex(fields[i], &bytes)) Fail("bad field in a " + fields[0] + " line");
  return bytes;
}

// A box's text as the user reads it: what MessageBoxW was given, or the bytes of MessageBoxA as
// the system converts them from its ANSI code page (empty where it cannot). The stand-in does not
// convert a MessageBoxW text back to bytes, so those boxes have none.
std::u16string AsTheUserReadsIt(const std::u16string& wide, const std::string& bytes, bool shown_wide) {
  if (shown_wide || bytes.empty()) return wide;
  const int size = static_cast<int>(bytes.size());
  std::u16string converted(static_cast<size_t>(size), u'\0');
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, &converted[0], size);
  converted.resize(static_cast<size_t>(length));
  return converted;
}

std::u16string Utf16(const std::string& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// The stand-in's files are named by the bytes of the ANSI functions, and it does not alias a folder's
// 8.3 form: a file in a folder given as text is added under the name the program can look for, its
// folder's 8.3 form where the table names one, else the exact bytes of the system code page; a file
// no ANSI name reaches is left out.
std::string AnsiName(const hostwin::World& world, const std::u16string& path) {
  const size_t last = path.rfind(u'\\');
  const auto short_form = world.short_paths.find(path.substr(0, last));
  const std::u16string name =
      short_form == world.short_paths.end() ? path : short_form->second + path.substr(last);
  const bool utf8 = world.ansi_code_page == CP_UTF8;
  BOOL used_default = FALSE;
  const auto* wide = reinterpret_cast<LPCWSTR>(name.data());
  const int size = static_cast<int>(name.size());
  std::string bytes(static_cast<size_t>(size) * 4, '\0');
  const int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, size, &bytes[0],
                                         static_cast<int>(bytes.size()), nullptr, utf8 ? nullptr : &used_default);
  if (length <= 0 || used_default) return "(no ANSI name)";
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_sim SCRIPT RESULT\n");
    return 2;
  }
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(argv[1], &lines)) Fail(std::string("cannot read ") + argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) Fail(std::string("cannot write ") + argv[2]);

  hostwin::Reset();
  hostwin::World& world = hostwin::TheWorld();
  world.ansi_code_page = kChineseCodePage;
  // The table holds the stand-in to what Wine does, where the two differ.
  world.dos_time_after_2107 = hostwin::DosTimeAfter2107::Wraps;
  world.cut_module_path = hostwin::CutModulePath::LikeWine;
  world.parent_create_right = hostwin::ParentCreateRight::Ignored;
  int runs = 0;
  bool count_keys = false;
  bool two_copies = false;  // the next run starts two copies
  std::vector<std::string> also_dumped;
  for (const auto& fields : lines) {
    if (fields.empty()) continue;
    const std::string& verb = fields[0];
    // A lock as the helper makes it: the user allowed only `allow`, denied `deny`.
    const auto lock = [&](size_t i) {
      const std::string path = Hex(fields, i);
      const REGSAM denied = (KEY_ALL_ACCESS & ~static_cast<REGSAM>(Number(fields, i + 1))) |
                            static_cast<REGSAM>(Number(fields, i + 2));
      return [path, denied] { hostwin::TheWorld().DenyAccess(path, denied); };
    };
    if (verb == "locale") {
      // The stand-in has no user locale: the program reads none.
      world.ansi_code_page = static_cast<UINT>(Number(fields, 1));
    } else if (verb == "clear") {
      world.DeleteTree(kBorlandKey);
    } else if (verb == "also") {
      also_dumped.push_back(Hex(fields, 1));
      world.DeleteTree(also_dumped.back());
    } else if (verb == "lock") {
      lock(1)();
    } else if (verb == "volatile") {
      world.AddVolatileKey(Hex(fields, 1));
    } else if (verb == "link") {
      world.AddLink(Hex(fields, 1), Hex(fields, 2));
    } else if (verb == "inject") {
      count_keys = true;  // the stand-in counts the keys itself
    } else if (verb == "fail") {
      if (fields.size() != 4) Fail("bad fail line");
      world.FailCall(fields[1], static_cast<LONG>(Number(fields, 3)), static_cast<int>(Number(fields, 2)));
    } else if (verb == "during") {
      if (fields.size() < 3 || fields[2] != "lock") Fail("a during line takes a lock");
      const size_t box_number = Number(fields, 1);
      world.on_message_box = [box_number, action = lock(3)](const hostwin::ShownBox&) {
        if (hostwin::TheWorld().boxes.size() == box_number) action();
      };
    } else if (verb == "debug") {
      // Under a debugger the system's filter declines.
      world.unhandled_filter_result = EXCEPTION_CONTINUE_SEARCH;
    } else if (verb == "source" || verb == "library") {
      // The stand-in has no executable to copy and loads no library.
    } else if (verb == "exe") {
      world.module_path = Hex(fields, 1);
    } else if (verb == "wexe") {
      world.module_path_wide = Utf16(Hex(fields, 1));
    } else if (verb == "short") {
      world.short_paths[Utf16(Hex(fields, 1))] = Utf16(Hex(fields, 2));
    } else if (verb == "dir" || verb == "wdir") {
      world.AddDirectory(verb == "dir" ? Hex(fields, 1) : AnsiName(world, Utf16(Hex(fields, 1))));
    } else if (verb == "file" || verb == "wfile") {
      world.AddFile(verb == "file" ? Hex(fields, 1) : AnsiName(world, Utf16(Hex(fields, 1))),
                    hostwin::MakeFileTime(static_cast<int>(Number(fields, 2)), static_cast<int>(Number(fields, 3)),
                                          static_cast<int>(Number(fields, 4)), static_cast<int>(Number(fields, 5)),
                                          static_cast<int>(Number(fields, 6)), static_cast<int>(Number(fields, 7))));
    } else if (verb == "key") {
      world.AddKey(Hex(fields, 1));
    } else if (verb == "value") {
      world.SetValue(Hex(fields, 1), Hex(fields, 2), static_cast<DWORD>(Number(fields, 3)), Hex(fields, 4));
    } else if (verb == "copies") {
      // The stand-in runs one copy after the other: what the lock makes of two starts.
      if (fields.size() != 2) Fail("bad copies line");
      two_copies = true;
    } else if (verb == "run") {
      std::fprintf(out, "run %d\n", ++runs);
      const char* const names[] = {"A", "B"};
      for (int copy = 0; copy < (two_copies ? 2 : 1); ++copy) {
        world.boxes.clear();
        std::vector<hostwin::World> while_shown;  // the world as it stood while each box was up
        world.on_message_box = [&, planned = world.on_message_box](const hostwin::ShownBox& box) {
          while_shown.push_back(world);
          if (planned) planned(box);
        };
        int code = 0;
        bool crashed = false;
        try {
          code = RunProgram();
        } catch (const hostwin::ProcessCrash& crash) {
          // The process ends with the code of the exception that nobody handled, as under Wine.
          crashed = true;
          code = static_cast<int>(crash.code);
        }
        for (size_t i = 0; i < world.boxes.size(); ++i) {
          const hostwin::ShownBox& box = world.boxes[i];
          std::fprintf(out, "box %d %s %s %s %s%s%s\n", (box.style & kIconMask) != 0 ? 1 : 0, e2e::ToHex(box.caption).c_str(),
                       e2e::ToHex(box.text).c_str(), e2e::ToHex(e2e::Utf16Bytes(AsTheUserReadsIt(box.wide_caption, box.caption, box.wide))).c_str(),
                       e2e::ToHex(e2e::Utf16Bytes(AsTheUserReadsIt(box.wide_text, box.text, box.wide))).c_str(),
                       two_copies ? " " : "", two_copies ? names[copy] : "");
          std::fprintf(out, "box-registry\n");
          DumpRegistry(while_shown.at(i), {}, out);
          std::fprintf(out, "box-registry-end\n");
        }
        std::fprintf(out, "%s %lu\n", copy == 0 ? "exit" : "exit-b", static_cast<unsigned long>(static_cast<unsigned>(code)));
        if (crashed) std::fprintf(out, "crash %08lX\n", static_cast<unsigned long>(static_cast<unsigned>(code)));
        if (count_keys) {
          for (const hostwin::ShownBox& box : world.boxes) std::fprintf(out, "keys box %d\n", box.open_keys);
          if (crashed)
            std::fprintf(out, "keys raise %lX %d\n", static_cast<unsigned long>(static_cast<unsigned>(code)), world.OpenKeyCount());
          else
            std::fprintf(out, "keys exit %d\n", world.OpenKeyCount());
        }
        world.on_message_box = nullptr;
      }
      DumpRegistry(world, also_dumped, out);
      std::fprintf(out, "end\n");
      world.unhandled_filter_result = EXCEPTION_EXECUTE_HANDLER;
      two_copies = false;
    } else {
      Fail("unknown script line: " + verb);
    }
  }
  std::fclose(out);
  return 0;
}
