#include "platform/exceptions.h"

#include <utility>

// Never inlined: the return address must be the raise site in the caller's code.
__attribute__((noinline)) Exception::Exception(std::string message)
    : Exception(ScreenText(std::move(message), CodePage::Chinese), __builtin_return_address(0)) {}

__attribute__((noinline)) Exception::Exception(ScreenText message)
    : Exception(std::move(message), __builtin_return_address(0)) {}

Exception::Exception(ScreenText message, const void* raise_address)
    : message_(std::move(message)), raise_address_(raise_address) {}

__attribute__((noinline)) ERegistryException::ERegistryException(std::string message)
    : Exception(ScreenText(std::move(message), CodePage::Chinese), __builtin_return_address(0)) {}

__attribute__((noinline)) EAbort::EAbort(std::string message)
    : Exception(ScreenText(std::move(message), CodePage::Chinese), __builtin_return_address(0)) {}

__attribute__((noinline)) EExplained::EExplained(ScreenText message)
    : Exception(std::move(message), __builtin_return_address(0)) {}

__attribute__((noinline)) EUnattended::EUnattended(std::string message)
    : Exception(ScreenText(std::move(message), CodePage::Chinese), __builtin_return_address(0)) {}
