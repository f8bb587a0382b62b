#include "platform/run_lock.h"

#include "platform/exceptions.h"
#include "platform/kernel_handle.h"

namespace {

// "Local\": each logon session has its own, so users in other sessions, each with their own
// HKEY_CURRENT_USER, never wait for each other. (Windows 2000 without Terminal Services ignores the
// prefix: there is one session.)
constexpr char kMutexName[] = "Local\\Brontiv.exe-Experts";
constexpr LPSECURITY_ATTRIBUTES kDefaultSecurity = nullptr;
constexpr BOOL kNotOwnedYet = FALSE;

// "无法确保同一时间只有一个 Brontiv.exe 在运行，注册表没有改动"
constexpr char kNoLockMessage[] =
    "\xCE\xDE\xB7\xA8\xC8\xB7\xB1\xA3\xCD\xAC\xD2\xBB\xCA\xB1\xBC\xE4\xD6\xBB\xD3\xD0\xD2\xBB\xB8\xF6"
    " Brontiv.exe "
    "\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB\xD3\xD0\xB8\xC4\xB6\xAF";
// "另一个 Brontiv.exe 仍在运行，注册表没有改动"
constexpr char kStillRunningMessage[] =
    "\xC1\xED\xD2\xBB\xB8\xF6 Brontiv.exe \xC8\xD4\xD4\xDA\xD4\xCB\xD0\xD0\xA3\xAC\xD7\xA2\xB2\xE1\xB1\xED\xC3\xBB"
    "\xD3\xD0\xB8\xC4\xB6\xAF";

}  // namespace

void OwnedMutexTraits::Close(pointer mutex) {
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

RunLock::RunLock(AskToWaitAgain ask) {
  UniqueKernelHandle mutex(CreateMutexA(kDefaultSecurity, kNotOwnedYet, kMutexName));
  if (!mutex) throw Exception(kNoLockMessage);
  for (;;) {
    // A copy that died leaves the lock abandoned, which ends the wait at once.
    const DWORD waited = WaitForSingleObject(mutex.get(), kLockPatienceMs);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
    if (waited != WAIT_TIMEOUT) throw Exception(kNoLockMessage);
    if (!ask) throw Exception(kStillRunningMessage);
    if (!ask()) throw EAbort(kStillRunningMessage);
  }
  mutex_.reset(mutex.release());
}
