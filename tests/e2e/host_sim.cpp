// host_sim: the stand-in bench of the scenarios. It plays the same steps as the Wine bench
// (steps.h) on the stand-in's world (code page 936 unless the script names another, UTC), runs the
// program's code once per `run` step and writes the same result (result.h), so that one table holds
// both to the same expectations.
//
//   host_sim SCRIPT RESULT
//   host_sim --echo SCRIPT OUT    parses SCRIPT and writes every step back as C++ reads it, one a line
//                                 (test_steps.py holds the two languages to each other with it)
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "main/program.h"
#include "standin/hostworld.h"
#include "steps.h"

namespace {

constexpr UINT kChineseCodePage = 936;
const std::string kBorlandKey = "Software\\Borland";
constexpr UINT kIconMask = 0xF0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "host_sim: %s\n", what.c_str());
  std::exit(2);
}

// Software\Borland and the keys outside it that the scenario watches.
// A string stored by a wide function as the bench's ANSI listing reads it (as Wine's RegEnumValueA
// does): in the system code page, "?" for a character it lacks.
std::string AnsiOf(const std::string& utf16) {
  std::u16string wide;
  for (size_t i = 0; i + 1 < utf16.size(); i += 2)
    wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16[i]) | static_cast<unsigned char>(utf16[i + 1]) << 8));
  const int size = static_cast<int>(wide.size());
  std::string ansi(static_cast<size_t>(size) * 2, '\0');
  const int length = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()), size, &ansi[0],
                                         static_cast<int>(ansi.size()), nullptr, nullptr);
  ansi.resize(static_cast<size_t>(length > 0 ? length : 0));
  return ansi;
}

void DumpRegistry(const hostwin::World& world, const std::vector<std::string>& also_dumped, std::FILE* out) {
  std::vector<std::string> roots = {kBorlandKey};
  roots.insert(roots.end(), also_dumped.begin(), also_dumped.end());
  for (const std::string& root : roots)
    for (const hostwin::World::ListedKey& key : world.ListTree(root)) {
      std::fprintf(out, "key %s\n", e2e::ToHex(key.path).c_str());
      for (const auto& [name, value] : key.values)
        e2e::WriteValue(out, {key.path, name, value.type, value.wide ? AnsiOf(value.data) : value.data});
    }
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

class StandInBench : public e2e::Bench {
 public:
  explicit StandInBench(std::FILE* out) : out_(out), world_(hostwin::TheWorld()) {
    world_.ansi_code_page = kChineseCodePage;
    // The table holds the stand-in to what Wine does, where the two differ.
    world_.dos_time_after_2107 = hostwin::DosTimeAfter2107::Wraps;
    world_.cut_module_path = hostwin::CutModulePath::WithoutNul;
    world_.parent_create_right = hostwin::ParentCreateRight::Ignored;
  }

  // The stand-in has no user locale: the program reads none.
  void Play(const e2e::SetLocale& locale) override { world_.ansi_code_page = static_cast<UINT>(locale.code_page); }
  void Play(const e2e::Clear&) override {
    world_.DeleteTree(kBorlandKey);
    world_.DeleteTree(hostwin::World::MachineKey(kBorlandKey));
  }
  void Play(const e2e::Also& also) override {
    also_dumped_.push_back(also.key);
    world_.DeleteTree(also.key);
  }
  // The stand-in runs the program's code itself: it has no executable to copy and loads no
  // library. A script that asks for either was not written for it.
  void Play(const e2e::Source&) override { Fail("the stand-in has no executable to copy (a source step)"); }
  void Play(const e2e::Library&) override { Fail("the stand-in loads no library (a library step)"); }
  // Every drive the stand-in's file system is asked for exists: files are found by their whole path.
  void Play(const e2e::Drive&) override {}
  void Play(const e2e::Exe& exe) override {
    if (exe.path.wide)
      world_.module_path_wide = Utf16(exe.path.bytes);
    else
      world_.module_path = exe.path.bytes;
  }
  void Play(const e2e::ShortForm& form) override { world_.short_paths[Utf16(form.folder)] = Utf16(form.short_form); }
  void Play(const e2e::Dir& dir) override { world_.AddDirectory(Path(dir.path)); }
  void Play(const e2e::File& file) override {
    world_.AddFile(Path(file.path),
                   hostwin::MakeFileTime(static_cast<int>(file.year), static_cast<int>(file.month),
                                         static_cast<int>(file.day), static_cast<int>(file.hour),
                                         static_cast<int>(file.minute), static_cast<int>(file.second)));
  }
  void Play(const e2e::Key& key) override { world_.AddKey(key.path); }
  void Play(const e2e::Machine& machine) override { world_.AddKey(hostwin::World::MachineKey(machine.key)); }
  void Play(const e2e::Value& value) override {
    world_.SetValue(value.key, value.name, static_cast<DWORD>(value.type), value.data);
  }
  // A lock as the helper makes it: the user allowed only `allow`, denied `deny`.
  void Play(const e2e::Lock& lock) override {
    world_.DenyAccess(lock.key, (KEY_ALL_ACCESS & ~static_cast<REGSAM>(lock.allow)) | static_cast<REGSAM>(lock.deny));
  }
  void Play(const e2e::Volatile& key) override { world_.AddVolatileKey(key.key); }
  void Play(const e2e::Link& link) override { world_.AddLink(link.key, link.target); }
  void Play(const e2e::Inject&) override { count_keys_ = true; }  // the stand-in counts the keys itself
  void Play(const e2e::Fail& fail) override {
    world_.FailCall(fail.api, static_cast<LONG>(fail.error), static_cast<int>(fail.call));
  }
  void Play(const e2e::During& during) override {
    const e2e::Lock lock{during.key, during.allow, during.deny};
    world_.on_message_box = [this, box_number = during.box, lock](const hostwin::ShownBox&) {
      if (world_.boxes.size() == box_number) Play(lock);
    };
  }
  // Under a debugger the system's filter declines.
  void Play(const e2e::Debug&) override { world_.being_debugged = true; }
  // The stand-in runs one copy after the other: what the lock makes of two starts.
  void Play(const e2e::Copies&) override { two_copies_ = true; }
  void Play(const e2e::Args& args) override { arguments_ = e2e::Fields(args.command); }
  void Play(const e2e::Output&) override { world_.std_output_type = FILE_TYPE_DISK; }
  // Another process holds it: the run's waits time out, or would wait for ever.
  void Play(const e2e::Hold& hold) override { held_ = hold.mutex; }
  void Play(const e2e::Answer& answer) override { world_.box_answers[answer.box] = static_cast<int>(answer.button); }
  // The system's own handling would take the failure: the post-mortem debugger attaches.
  void Play(const e2e::PostMortem&) override { world_.unhandled_filter_result = EXCEPTION_CONTINUE_SEARCH; }
  void Play(const e2e::Plant& plant) override {
    const std::string exe_folder = world_.module_path.substr(0, world_.module_path.rfind('\\') + 1);
    const bool in_current_folder = plant.where == "current-folder";
    if (in_current_folder) world_.current_folder = "C:\\current\\";
    world_.AddFile((in_current_folder ? world_.current_folder : exe_folder) + plant.name);
    planted_.push_back(plant.name);
  }
  void Play(const e2e::Station&) override { world_.window_station_visible = false; }
  void Play(const e2e::Lacks& lacks) override {
    (lacks.function == "SetDllDirectoryW" ? world_.has_set_dll_directory : world_.has_set_default_dll_directories) =
        false;
  }
  // The next run's accounts: its own, and its session's user (none for a service account's session).
  void Play(const e2e::Account& account) override {
    world_.process_account = account.sid;
    if (!account.name.empty()) world_.accounts[account.sid] = account.name;
    world_.session_user = account.desktop;
    if (!account.desktop.empty()) world_.accounts[account.desktop_sid] = account.desktop;
  }
  void Play(const e2e::Ide&) override { world_.window_classes.insert("TAppBuilder"); }
  void Play(const e2e::Run&) override {
    std::fprintf(out_, "run %d\n", ++runs_);
    const char* const names[] = {"A", "B"};
    for (int copy = 0; copy < (two_copies_ ? 2 : 1); ++copy) RunOneCopy(two_copies_ ? names[copy] : nullptr, copy);
    DumpRegistry(world_, also_dumped_, out_);
    std::fprintf(out_, "end\n");
    world_.being_debugged = false;
    world_.unhandled_filter_result = EXCEPTION_EXECUTE_HANDLER;
    world_.std_output_type = FILE_TYPE_UNKNOWN;
    world_.box_answers.clear();
    two_copies_ = false;
    arguments_.clear();
    held_.clear();
    planted_.clear();
    world_.window_classes.clear();
    const hostwin::World fresh;  // the accounts as a world starts with them: the desktop's user's
    world_.window_station_visible = fresh.window_station_visible;
    world_.has_set_default_dll_directories = fresh.has_set_default_dll_directories;
    world_.has_set_dll_directory = fresh.has_set_dll_directory;
    world_.accounts = fresh.accounts;
    world_.process_account = fresh.process_account;
    world_.session_user = fresh.session_user;
  }

 private:
  // A path as the script gives it; one in UTF-16 by the ANSI name the program can look for.
  std::string Path(const e2e::PathField& path) const {
    return path.wide ? AnsiName(world_, Utf16(path.bytes)) : path.bytes;
  }

  void RunOneCopy(const char* name, int copy) {
    world_.boxes.clear();
    std::vector<hostwin::World> while_shown;  // the world as it stood while each box was up
    world_.on_message_box = [&, planned = world_.on_message_box](const hostwin::ShownBox& box) {
      while_shown.push_back(world_);
      if (planned) planned(box);
    };
    int code = 0;
    bool crashed = false;
    world_.std_output.clear();
    world_.loaded_libraries.clear();
    if (!held_.empty()) world_.mutexes[held_].owner = hostwin::World::MutexOwner::OtherCopy;
    try {
      code = RunProgram(arguments_);
    } catch (const hostwin::ProcessCrash& crash) {
      // The process ends with the code of the exception that nobody handled, as under Wine.
      crashed = true;
      code = static_cast<int>(crash.code);
    }
    for (size_t i = 0; i < world_.boxes.size(); ++i) {
      const hostwin::ShownBox& box = world_.boxes[i];
      e2e::WriteBox(out_, {(box.style & kIconMask) != 0, box.caption, box.text,
                           e2e::Utf16Bytes(AsTheUserReadsIt(box.wide_caption, box.caption, box.wide)),
                           e2e::Utf16Bytes(AsTheUserReadsIt(box.wide_text, box.text, box.wide)), name});
      std::fprintf(out_, "box-registry\n");
      DumpRegistry(while_shown.at(i), {}, out_);
      std::fprintf(out_, "box-registry-end\n");
    }
    if (!held_.empty()) world_.mutexes[held_].owner = hostwin::World::MutexOwner::None;
    if (world_.std_output_type != FILE_TYPE_UNKNOWN) std::fprintf(out_, "output %s\n", e2e::ToHex(world_.std_output).c_str());
    // Where a load by bare name goes once the run has started: the search is the process's for good.
    for (const std::string& name : planted_) {
      LoadLibraryA(name.c_str());
      const std::string& path = world_.loaded_libraries.back();
      std::fprintf(out_, "library %s %s\n", e2e::ToHex(name).c_str(),
                   e2e::ToHex(e2e::Utf16Bytes(std::u16string(path.begin(), path.end()))).c_str());
    }
    const auto unsigned_code = static_cast<unsigned long>(static_cast<unsigned>(code));
    std::fprintf(out_, "%s %lu\n", copy == 0 ? "exit" : "exit-b", unsigned_code);
    if (crashed) std::fprintf(out_, "crash %08lX\n", unsigned_code);
    if (count_keys_) {
      for (const hostwin::ShownBox& box : world_.boxes) std::fprintf(out_, "keys box %d\n", box.open_keys);
      if (crashed)
        std::fprintf(out_, "keys raise %lX %d\n", unsigned_code, world_.OpenKeyCount());
      else
        std::fprintf(out_, "keys exit %d\n", world_.OpenKeyCount());
    }
    world_.on_message_box = nullptr;
  }

  std::FILE* const out_;
  hostwin::World& world_;
  int runs_ = 0;
  bool count_keys_ = false;
  bool two_copies_ = false;  // the next run starts two copies
  std::vector<std::string> arguments_;  // the next run's command line
  std::string held_;                    // a mutex another process holds during the next run
  std::vector<std::string> planted_;    // library names planted for the next run
  std::vector<std::string> also_dumped_;
};

}  // namespace

// Each step of the script as the parser read it, written back with the generated writers.
int Echo(const char* script, const char* out_path) {
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(script, &lines)) Fail(std::string("cannot read ") + script);
  std::vector<e2e::Step> steps;
  const std::string problem = e2e::ParseScript(lines, &steps);
  if (!problem.empty()) Fail(problem);
  std::FILE* out = std::fopen(out_path, "wb");
  if (!out) Fail(std::string("cannot write ") + out_path);
  for (const e2e::Step& step : steps) std::fprintf(out, "%s\n", e2e::LineOf(step).c_str());
  std::fclose(out);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--echo") return Echo(argv[2], argv[3]);
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_sim SCRIPT RESULT | host_sim --echo SCRIPT OUT\n");
    return 2;
  }
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(argv[1], &lines)) Fail(std::string("cannot read ") + argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) Fail(std::string("cannot write ") + argv[2]);
  hostwin::Reset();
  StandInBench bench(out);
  const std::string problem = e2e::PlayScript(lines, bench);
  if (!problem.empty()) Fail(problem);
  std::fclose(out);
  return 0;
}
