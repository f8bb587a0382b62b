// A kernel object's handle (a token, a mutex, a process), closed with CloseHandle.
#pragma once

#include "platform/unique_handle.h"
#include "platform/win32.h"

struct KernelHandleTraits {
  using pointer = HANDLE;
  static pointer None() { return nullptr; }
  static void Close(pointer handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
