// One run at a time for each user: two copies started together would otherwise share the registry
// with no order between them, each undoing what the other just announced.
#pragma once

#include "platform/unique_handle.h"

struct OwnedMutexTraits {
  using pointer = void*;
  static pointer None() { return nullptr; }
  static void Close(pointer mutex);  // ReleaseMutex, then CloseHandle
};

class RunLock {
 public:
  // Waits, showing nothing, while another copy of this user's session runs; a lock left behind by a
  // copy that died is taken over. Raises Exception when the lock cannot be had at all: then nothing
  // has been touched.
  RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  UniqueHandle<OwnedMutexTraits> mutex_;
};
