// The failures of a run. Each carries its message (the program's own code page 936 text, with any
// piece the user must read as it is, such as a folder's name), the class name the unhandled-error
// report shows, and the code address it was raised from.
#pragma once

#include <string>

#include "platform/screen_text.h"

class Exception {
 public:
  // Records the caller's address as the place of the raise, so `throw Exception(...)` points at
  // the throwing line.
  explicit Exception(std::string message);
  explicit Exception(ScreenText message);
  virtual ~Exception() = default;

  // All the message's bytes, as the ANSI functions take them.
  std::string Message() const { return message_.Bytes(); }
  const ScreenText& Text() const { return message_; }
  virtual const char* ClassName() const { return "Exception"; }
  const void* RaiseAddress() const { return raise_address_; }

 protected:
  Exception(ScreenText message, const void* raise_address);

 private:
  ScreenText message_;
  const void* raise_address_;
};

class ERegistryException : public Exception {
 public:
  explicit ERegistryException(std::string message);
  const char* ClassName() const override { return "ERegistryException"; }
};

// A run that cannot do what it was started for, for a reason the user can mend (a library missing
// beside the exe, a Delphi never started): told in a box of the program's own, in the user's words,
// rather than in the report of an unexpected failure; exit code 1.
class EExplained : public Exception {
 public:
  explicit EExplained(ScreenText message);
  const char* ClassName() const override { return "EExplained"; }
};

// The failure of a run no person watches (a service account's): its report goes to the record alone,
// as a quiet run's does; a box there would wait for ever.
class EUnattended : public Exception {
 public:
  explicit EUnattended(std::string message);
};

// A run the user chose to end (cancel in a box of the program's own): exit code 1 without the report,
// which would only repeat what the user just answered.
class EAbort : public Exception {
 public:
  explicit EAbort(std::string message);
  const char* ClassName() const override { return "EAbort"; }
};
