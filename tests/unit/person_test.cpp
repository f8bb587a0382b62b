// For the person who will run Delphi: the account the run registers for against the desktop's user,
// a service account, and an IDE already running when the run changes something.
#include "documented.h"
#include "main/program.h"

namespace {

using hostwin::World;

const std::string kExeFolder = "C:\\Tools\\";
const std::string kHere = kExeFolder + "Quillmak7.dll";
const std::string kDesktopUser = "PC\\user";  // the stand-in's session user, SID ...-1000
const std::string kAdministrator = "PC\\Administrator";
const std::string kAdministratorSid = "S-1-5-21-1-2-3-500";

const std::string kNoticeCaption = documented::kNoticeCaption;
const std::string kInstalled = documented::InstalledText("Quillmak7", "Delphi 7");
const std::string kRemoved = documented::RemovedText("Quillmak7", "Delphi 7");
const std::string kInstalledLine = "installed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n";
const std::string kRestart = documented::Text("restart-delphi");
const std::string kRestartLine = "delphi-running\t" + Utf8(kRestart) + "\r\n";
const std::string kStatus = documented::Text("status-head") + "\r\nDelphi 7  Quillmak7" +
                            documented::Text("status-name-end") + documented::Text("status-unregistered");

// The box that asks.
std::string AnotherAccountText(const std::string& runs_as, const std::string& desktop) {
  return documented::Filled("another-account", runs_as, desktop);
}

class PersonTest : public WorldTest {
 protected:
  // Delphi 7 with Quillmak7 beside the exe, nothing registered, a file as standard output.
  void SetUp() override {
    WorldTest::SetUp();
    Arrange();
  }
  void Arrange() {
    world().ansi_code_page = 936;
    world().module_path = kExeFolder + "Brontiv.exe";
    world().std_output_type = FILE_TYPE_DISK;
    world().AddKey(VersionKey("7.0"));
    world().AddFile(kHere);
  }
  // The process runs as the administrator, in the desktop user's session.
  void RunAsAdministrator() {
    world().accounts[kAdministratorSid] = kAdministrator;
    world().process_account = kAdministratorSid;
  }
  bool Registered() { return world().FindValue(ExpertsKey("7.0"), "Quillmak7") != nullptr; }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& box : world().boxes) texts.push_back(box.text);
    return texts;
  }
  void ExpectNothingTouched() {
    for (const std::string& call : world().calls) ADD_FAILURE() << "touched: " << call;
    EXPECT_TRUE(world().mutexes.empty()) << "not even the lock";
  }
  void ExpectEverythingReleased() {
    EXPECT_EQ(world().OpenKeyCount(), 0);
    EXPECT_EQ(world().OpenTokenCount(), 0);
    EXPECT_EQ(world().bad_handle_closes, 0);
  }
};

// Another account than the desktop's: the box names both, Cancel is its default; OK goes on, Cancel
// touches nothing, a quiet run goes on; the record names the two accounts wherever the run goes on.
TEST_F(PersonTest, AnotherAccountIsAskedAbout) {
  struct Case {
    int line;
    std::vector<std::string> arguments;
    int answer;  // to the first box
    int exit_code;
    std::vector<std::string> boxes;
    bool registered;
    std::string record;
  };
  const std::string ask = AnotherAccountText(kAdministrator, kDesktopUser);
  const std::string account_line = "other-account\t" + kAdministrator + "\t" + kDesktopUser + "\r\n";
  const std::string kStatusOfAdministrator =
      documented::Text("status-head") + "\r\n" + documented::Filled("status-of-another-account", kAdministrator, kDesktopUser) +
      "\r\nDelphi 7  Quillmak7" + documented::Text("status-name-end") + documented::Text("status-unregistered");
  const Case cases[] = {
      {__LINE__, {}, IDOK, 0, {ask, kInstalled}, true, account_line + kInstalledLine},
      {__LINE__, {}, IDCANCEL, 1, {ask}, false, "failed\t" + Utf8(documented::Text("cancelled")) + "\r\n"},
      {__LINE__, {"/install", "/quiet"}, IDCANCEL, 0, {}, true, account_line + kInstalledLine},
      // Only looking, it asks nothing; the box and the record say whose registry it read.
      {__LINE__, {"/status"}, IDCANCEL, 3, {kStatusOfAdministrator}, false,
       account_line + "status\tQuillmak7\tDelphi 7\tunregistered\t\r\n"},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, "");
    hostwin::Reset();
    Arrange();
    RunAsAdministrator();
    world().box_answers[1] = c.answer;
    EXPECT_EQ(RunProgram(c.arguments), c.exit_code);
    EXPECT_EQ(Texts(), c.boxes);
    if (!c.boxes.empty() && c.boxes[0] == ask) {
      EXPECT_EQ(world().boxes[0].caption, kNoticeCaption);
      EXPECT_EQ(world().boxes[0].style, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    }
    EXPECT_EQ(Registered(), c.registered);
    EXPECT_EQ(world().std_output, c.record);
    if (c.exit_code == 1) ExpectNothingTouched();
    ExpectEverythingReleased();
  }
}

// The run asks before it takes the lock or reads anything.
TEST_F(PersonTest, TheAccountIsCheckedBeforeTheLock) {
  RunAsAdministrator();
  EXPECT_EQ(RunProgram(), 0);
  const auto& sequence = world().sequence;
  const auto token = std::find(sequence.begin(), sequence.end(), "OpenProcessToken");
  const auto box = std::find(sequence.begin(), sequence.end(), "MessageBox");
  const auto lock = std::find(sequence.begin(), sequence.end(), "CreateMutexA");
  EXPECT_TRUE(token < box && box < lock);
}

// The desktop's own user, however the session spells the name (an administrator who elevated their
// own account is that account too), and every way of not being able to tell: the run as it always
// was, with no box and no record line of its own.
TEST_F(PersonTest, TheSameAccountOrNoAnswerGoesOnAsEver) {
  struct Case {
    int line;
    const char* what;
    std::function<void(World&)> arrange;
  };
  auto another = [](World& w) {
    w.accounts[kAdministratorSid] = kAdministrator;
    w.process_account = kAdministratorSid;
  };
  const Case cases[] = {
      {__LINE__, "the desktop's user", [](World&) {}},
      {__LINE__, "the session spells the user's name in other case", [](World& w) { w.session_user = "pc\\USER"; }},
      {__LINE__, "no process token", [&](World& w) { another(w); w.FailCall("OpenProcessToken"); }},
      {__LINE__, "no token user", [&](World& w) { another(w); w.FailCall("GetTokenInformation"); }},
      {__LINE__, "no session query (Windows 2000 without it)", [&](World& w) { another(w); w.has_session_query = false; }},
      {__LINE__, "the session query fails", [&](World& w) { another(w); w.FailCall("WTSQuerySessionInformationW"); }},
      {__LINE__, "a session without a user", [&](World& w) { another(w); w.session_user.clear(); }},
      {__LINE__, "the session's user is no known account", [&](World& w) { another(w); w.FailCall("LookupAccountNameW"); }},
      {__LINE__, "the process's account has no name", [&](World& w) { another(w); w.FailCall("LookupAccountSidW"); }},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    c.arrange(world());
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{kInstalled});
    EXPECT_EQ(world().std_output, kInstalledLine);
    EXPECT_TRUE(Registered());
    ExpectEverythingReleased();
  }
}

// A service account's registry serves nobody: exit code 1, nothing touched, the report in the record
// alone, quiet or not (no person watches a service's run: a box would wait for ever). A deployment
// must run it in the user's context.
TEST_F(PersonTest, AServiceAccountChangesNothing) {
  const std::string failed = "failed\tException Exception in module Brontiv.exe at XXXXXXXX. " +
                             Utf8(documented::Text("service-account")) + ".\r\n";
  for (const char* sid : {"S-1-5-18", "S-1-5-19", "S-1-5-20"}) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE(std::string(sid) + (quiet ? " quiet" : ""));
      hostwin::Reset();
      Arrange();
      world().process_account = sid;
      world().session_user.clear();  // session 0 has no user
      EXPECT_EQ(RunProgram(quiet ? std::vector<std::string>{"/install", "/quiet"} : std::vector<std::string>{}), 1);
      EXPECT_EQ(world().boxes.size(), 0u);
      EXPECT_EQ(MaskedAddress(world().std_output), failed);
      ExpectNothingTouched();
      ExpectEverythingReleased();
    }
  }
}

// Delphi running: after the last notice of a run that changed something, one more box (information
// icon, the notices' caption) and a record line; none without a change, when quiet (the line only),
// or without the IDE's window, or where the system cannot say.
TEST_F(PersonTest, ARunningDelphiIsToldToRestart) {
  struct Case {
    int line;
    const char* what;
    std::vector<std::string> arguments;
    bool registered_before;
    bool ide_window;
    bool find_fails;
    std::vector<std::string> boxes;
    std::string record;
  };
  const std::string removed_line = "removed\tQuillmak7\tDelphi 7\t" + kHere + "\r\n";
  const Case cases[] = {
      {__LINE__, "an install", {}, false, true, false, {kInstalled, kRestart}, kInstalledLine + kRestartLine},
      {__LINE__, "a removal", {}, true, true, false, {kRemoved, kRestart}, removed_line + kRestartLine},
      {__LINE__, "quiet", {"/quiet"}, false, true, false, {}, kInstalledLine + kRestartLine},
      {__LINE__, "nothing changed", {"/install"}, true, true, false, {}, ""},
      {__LINE__, "no IDE window", {}, false, false, false, {kInstalled}, kInstalledLine},
      {__LINE__, "the window search fails", {}, false, true, true, {kInstalled}, kInstalledLine},
  };
  for (const Case& c : cases) {
    CASE_TRACE(c, c.what);
    hostwin::Reset();
    Arrange();
    if (c.registered_before) world().SetString(ExpertsKey("7.0"), "Quillmak7", kHere);
    if (c.ide_window) world().window_classes.insert("TAppBuilder");
    if (c.find_fails) world().FailCall("FindWindowA");
    EXPECT_EQ(RunProgram(c.arguments), 0);
    EXPECT_EQ(Texts(), c.boxes);
    if (c.boxes.size() > 1) {
      EXPECT_EQ(world().boxes.back().caption, kNoticeCaption);
      EXPECT_EQ(world().boxes.back().style, MB_OK | MB_ICONINFORMATION);
      EXPECT_EQ(world().boxes.back().open_keys, 0) << "told once the registry is let go";
    }
    EXPECT_EQ(world().std_output, c.record);
    ExpectEverythingReleased();
  }
}

// Run as another account, the Delphi on this desktop reads another registry and never sees the
// change: no box says to restart it; the record keeps its line.
TEST_F(PersonTest, AnotherAccountsRunIsNotToldToRestartThisDesktopsDelphi) {
  RunAsAdministrator();
  world().window_classes.insert("TAppBuilder");
  world().box_answers[1] = IDOK;
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{AnotherAccountText(kAdministrator, kDesktopUser), kInstalled}));
  EXPECT_EQ(world().std_output, "other-account\t" + kAdministrator + "\t" + kDesktopUser + "\r\n" + kInstalledLine +
                                    kRestartLine);
}

// Names the system code page cannot spell (a Chinese user on a Western Windows) are found and named
// exactly: looked up through the wide functions, shown in UTF-16 and recorded in UTF-8. The ANSI
// functions would have given "?" for them, which names no account.
TEST_F(PersonTest, AccountNamesOutsideTheCodePageAreNamedExactly) {
  world().ansi_code_page = 1252;
  const std::string desktop = "PC\\\xE5\xBC\xA0\xE4\xB8\x89";  // PC\张三, in UTF-8 as the world keeps names
  const std::string admin = "PC\\\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98";  // PC\管理员
  world().accounts = {{"S-1-5-21-1-2-3-1000", desktop}, {kAdministratorSid, admin}};
  world().session_user = desktop;
  world().process_account = kAdministratorSid;
  world().box_answers[1] = IDCANCEL;
  EXPECT_EQ(RunProgram({"/install"}), 1);
  ASSERT_EQ(world().boxes.size(), 1u);
  ASSERT_TRUE(world().boxes[0].wide);
  std::string expected = documented::Filled("another-account", "\x01", "\x02");
  std::u16string reading = Decoded(expected, "GBK");
  for (size_t at; (at = reading.find_first_of(u"\x01\x02")) != std::u16string::npos;)
    reading.replace(at, 1, reading[at] == u'\x01' ? u"PC\\\u7BA1\u7406\u5458" : u"PC\\\u5F20\u4E09");
  EXPECT_EQ(world().boxes[0].wide_text, reading);
  world().std_output.clear();
  world().boxes.clear();
  world().box_answers[1] = IDOK;
  EXPECT_EQ(RunProgram({"/install", "/quiet"}), 0);
  EXPECT_EQ(world().std_output.substr(0, world().std_output.find("\r\n")), "other-account\t" + admin + "\t" + desktop);
}

// A question whose box could not be shown was answered by no one: not taken for Cancel (nor for OK),
// the run ends as a failure that says so, with nothing touched.
TEST_F(PersonTest, AQuestionThatCouldNotBeShownIsAFailureThatSaysSo) {
  RunAsAdministrator();
  world().FailCall("MessageBox");
  EXPECT_EQ(RunProgram(), 1);
  EXPECT_TRUE(world().boxes.empty());
  EXPECT_EQ(world().std_output, "failed\t" + Utf8(documented::Text("question-not-shown")) + "\r\n");
  ExpectNothingTouched();
}

}  // namespace
