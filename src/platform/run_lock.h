// One run at a time for each user: two copies started together would otherwise share the registry
// with no order between them, each undoing what the other just announced.
#pragma once

#include "platform/unique_handle.h"

struct OwnedMutexTraits {
  using pointer = void*;
  static pointer None() { return nullptr; }
  static void Close(pointer mutex);  // ReleaseMutex, then CloseHandle
};

// Asked once the run has waited kLockPatienceMs for another copy: true to wait as long again.
using AskToWaitAgain = bool (*)();

// How long a run waits for another copy before it asks (or, where it may not ask, gives up): about
// as long as a person takes to read and dismiss a whole run's notices, eight at the most.
constexpr unsigned long kLockPatienceMs = 20000;

class RunLock {
 public:
  // Waits, showing nothing, while another copy of this user's session runs; a lock left behind by a
  // copy that died is taken over. After kLockPatienceMs, `ask` decides whether to wait again (a
  // copy whose notice is hidden behind other windows, or another program holding the name, would
  // otherwise keep it waiting unseen for ever); without `ask`, the run gives up. Raises Exception
  // when the lock cannot be had at all or the run gives up, EAbort when `ask` says no: either way
  // nothing has been touched.
  explicit RunLock(AskToWaitAgain ask);
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  UniqueHandle<OwnedMutexTraits> mutex_;
};
