#include "platform/account.h"

#include <string>

#include "platform/kernel_handle.h"
#include "platform/library_search.h"
#include "platform/module_path.h"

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
using QuerySessionFunction = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
using FreeMemoryFunction = void(WINAPI*)(PVOID);
constexpr HANDLE kThisServer = nullptr;                 // WTS_CURRENT_SERVER_HANDLE
constexpr DWORD kThisSession = static_cast<DWORD>(-1);  // WTS_CURRENT_SESSION
constexpr int kSessionUserName = 5;                     // WTSUserName
constexpr int kSessionDomainName = 7;                   // WTSDomainName

constexpr DWORD kNameSize = 256;  // an account's and a domain's name fit with room to spare
constexpr LPCWSTR kThisComputer = nullptr;

// Names are taken through the wide functions: a name the system code page cannot spell (a Chinese
// user name on a Western Windows) would come back from the ANSI ones as "?" or a best-fit look-alike,
// which names no account, or another one.
using Name = std::u16string;
LPCWSTR Wide(const Name& name) { return reinterpret_cast<LPCWSTR>(name.c_str()); }

struct LibraryTraits {
  using pointer = HMODULE;
  static pointer None() { return nullptr; }
  static void Close(pointer library) { FreeLibrary(library); }
};

// A SID, as TOKEN_USER carries one or LookupAccountNameW fills one in.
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

Name QualifiedName(const Name& domain, const Name& name) { return domain.empty() ? name : domain + u'\\' + name; }

bool AccountName(PSID sid, Name* account) {
  char16_t name[kNameSize], domain[kNameSize];
  DWORD name_size = kNameSize, domain_size = kNameSize;
  SID_NAME_USE use;
  if (!LookupAccountSidW(kThisComputer, sid, reinterpret_cast<LPWSTR>(name), &name_size,
                         reinterpret_cast<LPWSTR>(domain), &domain_size, &use))
    return false;
  *account = QualifiedName(domain, name);
  return true;
}

PSID AccountSid(const Name& account, SidBuffer* buffer) {
  char16_t domain[kNameSize];
  DWORD sid_size = sizeof buffer->bytes, domain_size = kNameSize;
  SID_NAME_USE use;
  if (!LookupAccountNameW(kThisComputer, Wide(account), buffer->bytes, &sid_size, reinterpret_cast<LPWSTR>(domain),
                          &domain_size, &use))
    return nullptr;
  return buffer->bytes;
}

Name SessionText(QuerySessionFunction query, FreeMemoryFunction free_memory, int what) {
  LPWSTR text = nullptr;
  DWORD size = 0;
  if (!query(kThisServer, kThisSession, what, &text, &size) || !text) return Name();
  // wtsapi32's buffer goes back to it on every way out, a failed copy included.
  struct Returned {
    FreeMemoryFunction free_memory;
    LPWSTR text;
    ~Returned() { free_memory(text); }
  } returned{free_memory, text};
  return Name(reinterpret_cast<const char16_t*>(returned.text));
}

// The user of the session the process runs in: the desktop's ("" where the session has none, as a
// service's, or where Terminal Services does not run and the query fails).
Name SessionUser() {
  const UniqueHandle<LibraryTraits> wtsapi(LoadSystemLibrary("wtsapi32.dll"));
  if (!wtsapi) return Name();
  const auto query = reinterpret_cast<QuerySessionFunction>(
      reinterpret_cast<void*>(GetProcAddress(wtsapi.get(), "WTSQuerySessionInformationW")));
  const auto free_memory = reinterpret_cast<FreeMemoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(wtsapi.get(), "WTSFreeMemory")));
  if (!query || !free_memory) return Name();
  const Name name = SessionText(query, free_memory, kSessionUserName);
  if (name.empty()) return name;
  return QualifiedName(SessionText(query, free_memory, kSessionDomainName), name);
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
  const Name desktop_user = SessionUser();
  const PSID desktop = desktop_user.empty() ? nullptr : AccountSid(desktop_user, &desktop_buffer);
  if (!desktop) return account;
  Name runs_as;
  if (EqualSid(own, desktop)) {
    account.whose = Whose::DesktopUsers;
  } else if (AccountName(own, &runs_as)) {
    account = {Whose::AnotherAccount, AsTheUserSeesIt(runs_as), AsTheUserSeesIt(desktop_user)};
  }
  return account;
}
