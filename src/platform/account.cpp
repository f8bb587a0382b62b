#include "platform/account.h"

#include <string>

#include "platform/kernel_handle.h"
#include "platform/library_search.h"

namespace {

// The accounts services run as (SECURITY_LOCAL_SYSTEM_RID, SECURITY_LOCAL_SERVICE_RID,
// SECURITY_NETWORK_SERVICE_RID), each NT AUTHORITY with one sub-authority: S-1-5-18, -19, -20.
constexpr DWORD kServiceAccountRids[] = {18, 19, 20};
struct NtAuthoritySid {
  BYTE revision = 1;
  BYTE sub_authority_count = 1;
  BYTE authority[6] = {0, 0, 0, 0, 0, 5};
  DWORD rid;
};

// wtsapi32, looked up at run time from the system folder: Windows 2000 without Terminal Services may
// lack it, and a library loaded by bare name could come from the exe's folder there.
using QuerySessionFunction = BOOL(WINAPI*)(HANDLE, DWORD, int, LPSTR*, DWORD*);
using FreeMemoryFunction = void(WINAPI*)(PVOID);
constexpr HANDLE kThisServer = nullptr;                 // WTS_CURRENT_SERVER_HANDLE
constexpr DWORD kThisSession = static_cast<DWORD>(-1);  // WTS_CURRENT_SESSION
constexpr int kSessionUserName = 5;                     // WTSUserName
constexpr int kSessionDomainName = 7;                   // WTSDomainName

constexpr DWORD kNameSize = 256;  // an account's and a domain's name fit with room to spare
constexpr LPCSTR kThisComputer = nullptr;

struct LibraryTraits {
  using pointer = HMODULE;
  static pointer None() { return nullptr; }
  static void Close(pointer library) { FreeLibrary(library); }
};

// A SID, as TOKEN_USER carries one or LookupAccountNameA fills one in.
union SidBuffer {
  TOKEN_USER token_user;
  BYTE bytes[256];
};

bool IsServiceAccount(PSID sid) {
  for (DWORD rid : kServiceAccountRids) {
    NtAuthoritySid known;
    known.rid = rid;
    if (EqualSid(sid, &known)) return true;
  }
  return false;
}

PSID ProcessUser(SidBuffer* buffer) {
  UniqueKernelHandle token;
  DWORD size = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()) ||
      !GetTokenInformation(token.get(), TokenUser, buffer->bytes, sizeof buffer->bytes, &size))
    return nullptr;
  return buffer->token_user.User.Sid;
}

std::string QualifiedName(const char* domain, const char* name) {
  return *domain ? std::string(domain) + "\\" + name : std::string(name);
}

bool AccountName(PSID sid, std::string* account) {
  char name[kNameSize], domain[kNameSize];
  DWORD name_size = kNameSize, domain_size = kNameSize;
  SID_NAME_USE use;
  if (!LookupAccountSidA(kThisComputer, sid, name, &name_size, domain, &domain_size, &use)) return false;
  *account = QualifiedName(domain, name);
  return true;
}

PSID AccountSid(const std::string& account, SidBuffer* buffer) {
  char domain[kNameSize];
  DWORD sid_size = sizeof buffer->bytes, domain_size = kNameSize;
  SID_NAME_USE use;
  if (!LookupAccountNameA(kThisComputer, account.c_str(), buffer->bytes, &sid_size, domain, &domain_size, &use))
    return nullptr;
  return buffer->bytes;
}

std::string SessionText(QuerySessionFunction query, FreeMemoryFunction free_memory, int what) {
  LPSTR text = nullptr;
  DWORD size = 0;
  if (!query(kThisServer, kThisSession, what, &text, &size) || !text) return std::string();
  // wtsapi32's buffer goes back to it on every way out, a failed copy included.
  struct Returned {
    FreeMemoryFunction free_memory;
    LPSTR text;
    ~Returned() { free_memory(text); }
  } returned{free_memory, text};
  return std::string(returned.text);
}

// The user of the session the process runs in: the desktop's ("" where the session has none, as a
// service's, or where Terminal Services does not run and the query fails).
std::string SessionUser() {
  const UniqueHandle<LibraryTraits> wtsapi(LoadSystemLibrary("wtsapi32.dll"));
  if (!wtsapi) return std::string();
  const auto query = reinterpret_cast<QuerySessionFunction>(
      reinterpret_cast<void*>(GetProcAddress(wtsapi.get(), "WTSQuerySessionInformationA")));
  const auto free_memory = reinterpret_cast<FreeMemoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(wtsapi.get(), "WTSFreeMemory")));
  if (!query || !free_memory) return std::string();
  const std::string name = SessionText(query, free_memory, kSessionUserName);
  if (name.empty()) return name;
  return QualifiedName(SessionText(query, free_memory, kSessionDomainName).c_str(), name.c_str());
}

}  // namespace

Account WhoseRegistry() {
  Account account;
  SidBuffer own_buffer, desktop_buffer;
  const PSID own = ProcessUser(&own_buffer);
  if (!own) return account;
  if (IsServiceAccount(own)) {
    account.whose = Whose::ServiceAccount;
    return account;
  }
  const std::string desktop_user = SessionUser();
  const PSID desktop = desktop_user.empty() ? nullptr : AccountSid(desktop_user, &desktop_buffer);
  if (!desktop) return account;
  std::string runs_as;
  if (EqualSid(own, desktop)) {
    account.whose = Whose::DesktopUsers;
  } else if (AccountName(own, &runs_as)) {
    account = {Whose::AnotherAccount, ScreenText(runs_as, CodePage::SystemAnsi),
               ScreenText(desktop_user, CodePage::SystemAnsi)};
  }
  return account;
}
