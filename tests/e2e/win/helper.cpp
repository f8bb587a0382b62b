// e2e_helper.exe: the Wine bench of the scenarios. It plays a script's steps (../steps.h) inside a
// Wine prefix: seeds HKCU\Software\Borland and the exe's folder, starts Brontiv.exe, presses OK on
// each of its message boxes while recording them, and writes what it saw and the registry afterwards
// (../result.h).
//
//   e2e_helper [--watch | --pictures FOLDER] SCRIPT RESULT
//
// --watch leaves the boxes to a person at the screen and only records them.
// --pictures also saves each box as it stands on the screen, before pressing OK, as
// FOLDER\runR-boxB.bmp (for tools/screenshots; needs a real display driver).
#include "helper.h"

#include <cstdlib>

#include "../steps.h"

namespace helper {

void Fail(const std::string& what, DWORD error) {
  std::fprintf(stderr, "e2e_helper: %s (error %lu)\n", what.c_str(), static_cast<unsigned long>(error));
  std::exit(2);
}

namespace {

class WineBench : public e2e::Bench {
 public:
  WineBench(bool watch, std::string pictures, std::FILE* out, std::string key_log)
      : watch_(watch), pictures_(std::move(pictures)), out_(out) {
    inject_.key_log = std::move(key_log);
  }


  // Wine takes each process's locale from its environment; a run in another locale than the
  // scenario names would prove nothing.
  void Play(const e2e::SetLocale& locale) override {
    if (GetACP() != locale.code_page || GetThreadLocale() != locale.thread_locale)
      Fail("the locale is code page " + std::to_string(GetACP()) + ", locale " + std::to_string(GetThreadLocale()) +
               ", not code page " + std::to_string(locale.code_page) + ", locale " +
               std::to_string(locale.thread_locale) + " as the script says",
           0);
  }
  void Play(const e2e::Clear&) override {
    DeleteTree(HKEY_CURRENT_USER, kBorlandKey);
    DeleteTree(MachineSoftware().get(), "Borland");
  }
  void Play(const e2e::Also& also) override {
    DeleteTree(HKEY_CURRENT_USER, also.key);
    also_dumped_.push_back(also.key);
  }
  void Play(const e2e::Source& source) override { source_ = FromCodePage(CP_ACP, source.path); }
  void Play(const e2e::Library& library) override { library_ = FromCodePage(CP_ACP, library.path); }
  // Wine's drives are the prefix's links to Unix folders, which no Windows call makes: the bench
  // links the drive for the script, as it sets the locale, and the helper checks it is there, empty.
  void Play(const e2e::Drive& drive) override {
    const std::wstring pattern = FromCodePage(CP_ACP, drive.letter) + L":\\*";
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return;  // there, and empty
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    Fail("drive " + drive.letter + " is not there, or not empty, as the script says", 0);
  }
  void Play(const e2e::Exe& exe) override {
    exe_ = Path(exe.path);
    if (source_.empty()) Fail("exe before source", 0);
    CopyExe(source_, exe_);
  }
  void Play(const e2e::ShortForm& form) override {
    CheckShortForm(FromUtf16Bytes(form.folder), FromUtf16Bytes(form.short_form));
  }
  void Play(const e2e::Dir& dir) override { CreateFolder(Path(dir.path)); }
  void Play(const e2e::File& file) override {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(file.year);
    time.wMonth = static_cast<WORD>(file.month);
    time.wDay = static_cast<WORD>(file.day);
    time.wHour = static_cast<WORD>(file.hour);
    time.wMinute = static_cast<WORD>(file.minute);
    time.wSecond = static_cast<WORD>(file.second);
    CreateFileAt(Path(file.path), time, library_);
  }
  void Play(const e2e::Key& key) override { CreateKey(key.path); }
  void Play(const e2e::Machine& machine) override { CreateMachineKey(machine.key); }
  void Play(const e2e::Value& value) override { SetValue(value.key, value.name, value.type, value.data); }
  void Play(const e2e::Lock& lock) override { LockKey(lock.key, lock.allow, lock.deny); }
  void Play(const e2e::Volatile& key) override { CreateKey(key.key, REG_OPTION_VOLATILE); }
  void Play(const e2e::Link& link) override { CreateLink(link.key, link.target); }
  void Play(const e2e::Inject&) override { inject_.on = true; }
  // The fault library reads its plan as the same steps.
  void Play(const e2e::Fail& fail) override { plan_.faults += e2e::Line(fail) + ";"; }
  void Play(const e2e::During& during) override {
    plan_.during.emplace_back(during.box, [during] { LockKey(during.key, during.allow, during.deny); });
  }
  void Play(const e2e::Debug&) override { plan_.debug = true; }
  void Play(const e2e::Copies& copies) override {
    plan_.second = copies.start == "together" ? SecondStart::Together : SecondStart::DuringFirstBox;
  }
  void Play(const e2e::Args& args) override { plan_.arguments = FromCodePage(CP_ACP, args.command); }
  void Play(const e2e::Output&) override { plan_.capture_output = true; }
  void Play(const e2e::Hold& hold) override { plan_.held_mutex = FromCodePage(CP_ACP, hold.mutex); }
  void Play(const e2e::Answer& answer) override {
    plan_.answers.emplace_back(answer.box, static_cast<int>(answer.button));
  }
  void Play(const e2e::PostMortem&) override { plan_.post_mortem = true; }
  // A copy of the real library under a system library's name; the fault library loads the name once
  // the run has started (the name must be one of Wine's own, so that a native-first override makes
  // the search reach the planted file).
  void Play(const e2e::Plant& plant) override {
    if (library_.empty()) Fail("plant before library", 0);
    std::wstring folder = exe_.substr(0, exe_.rfind(L'\\') + 1);
    if (plant.where == "current-folder") {
      plan_.current_folder = L"C:\\current";
      CreateFolder(plan_.current_folder);
      folder = plan_.current_folder + L"\\";
    }
    SYSTEMTIME now;
    GetSystemTime(&now);
    CreateFileAt(folder + FromCodePage(CP_ACP, plant.name), now, library_);
    plan_.probed_loads += plant.name + ";";
  }
  // The fault library fakes the accounts it reads, from the same steps as its faults.
  void Play(const e2e::Account& account) override { plan_.faults += e2e::Line(account) + ";"; }
  void Play(const e2e::Station&) override { plan_.unseen_station = true; }
  void Play(const e2e::Lacks& lacks) override { plan_.faults += e2e::Line(lacks) + ";"; }
  void Play(const e2e::Ide&) override { plan_.ide_window = true; }
  void Play(const e2e::Run&) override {
    if (exe_.empty()) Fail("run before exe", 0);
    if (plan_.second != SecondStart::None) {
      if (inject_.on || plan_.NeedsFaultLibrary() || plan_.debug || !plan_.during.empty() || !plan_.arguments.empty() ||
          plan_.capture_output || !plan_.held_mutex.empty() || !plan_.answers.empty() || plan_.post_mortem || plan_.ide_window || watch_ ||
          !pictures_.empty())
        Fail("two copies run on their own", 0);
      RunCopies(exe_, plan_.second, ++runs_, out_);
    } else {
      helper::Run(exe_, watch_, pictures_, ++runs_, inject_, plan_, out_);
    }
    plan_ = RunPlan{};
    DumpKey(HKEY_CURRENT_USER, kBorlandKey, kBorlandKey, out_);
    if (!library_.empty()) CheckLoads(out_);
    for (const std::string& path : also_dumped_) DumpKey(HKEY_CURRENT_USER, path, path, out_);
    std::fprintf(out_, "end\n");
    std::fflush(out_);
  }

 private:
  // A path as the script gives it: the system's ANSI bytes, or UTF-16 for a folder that code page
  // may not spell. The helper makes and starts everything through the wide functions.
  static std::wstring Path(const e2e::PathField& path) {
    return path.wide ? FromUtf16Bytes(path.bytes) : FromCodePage(CP_ACP, path.bytes);
  }

  const bool watch_;
  const std::string pictures_;
  std::FILE* const out_;
  std::wstring exe_, source_, library_;
  int runs_ = 0;
  Injection inject_;
  RunPlan plan_;
  std::vector<std::string> also_dumped_;  // keys outside Software\Borland that the scenario watches
};

}  // namespace
}  // namespace helper

int main(int argc, char** argv) {
  const bool watch = argc == 4 && std::string(argv[1]) == "--watch";
  const std::string pictures = argc == 5 && std::string(argv[1]) == "--pictures" ? argv[2] : "";
  if (argc != 3 && !watch && pictures.empty()) {
    std::fprintf(stderr, "usage: e2e_helper [--watch | --pictures FOLDER] SCRIPT RESULT\n");
    return 2;
  }
  std::vector<std::vector<std::string>> lines;
  if (!e2e::ReadScript(argv[argc - 2], &lines)) helper::Fail(std::string("cannot read ") + argv[argc - 2]);
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (!out) helper::Fail(std::string("cannot write ") + argv[argc - 1]);
  helper::WineBench bench(watch, pictures, out, std::string(argv[argc - 1]) + ".keys");
  const std::string problem = e2e::PlayScript(lines, bench);
  if (!problem.empty()) helper::Fail(problem, 0);
  std::fclose(out);
  return 0;
}
