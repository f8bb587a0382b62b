// TRegistry: the run's registry accessor. A root key, an access mask and at most one open key, the
// current key. Paths starting with a backslash are taken from the root key.
#pragma once

#include <optional>
#include <string>

#include "platform/screen_text.h"
#include "platform/unique_handle.h"

// The Win32 key handle type, named here without the Windows headers so that callers need none.
struct HKEY__;

struct RegistryKeyTraits {
  using pointer = HKEY__*;
  static pointer None() { return nullptr; }
  static void Close(pointer key);  // RegCloseKey, no flush
};
using UniqueKey = UniqueHandle<RegistryKeyTraits>;

// Whether the machine's registry holds `key` (below HKEY_LOCAL_MACHINE, without a leading
// backslash) where a 32-bit installer writes it: the 32-bit view on 64-bit Windows. Opened for
// reading only; false where it is missing or cannot be read.
bool MachineHasKey(const std::string& key);

// What opening an existing key found.
enum class KeyOpened { Yes, Missing, Refused };

class TRegistry {
 public:
  // The run always works on the current user's keys with full access.
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // On success the opened key becomes the current key and the previous one is closed; on failure
  // the current key stays as it was.
  bool OpenKey(const std::string& key, bool can_create);
  // Opens an existing key, never creating one: with full access, or for reading only, as a look
  // that changes nothing needs (a key the user may read but not write is still read). Missing where
  // there is no such key; Refused where it cannot be opened so. The same rules for the current key.
  KeyOpened OpenExistingKey(const std::string& key, bool read_only);
  void CloseKey();

  // Empty when the value is missing or holds no data. Raises ERegistryException when the data
  // cannot be read or is not a string type.
  std::string ReadString(const std::string& name);
  // The same, but a value holding data of a type that is no string gives nullopt instead of raising.
  std::optional<std::string> TryReadString(const std::string& name);
  // Stores REG_SZ with its terminating NUL. Raises ERegistryException on failure.
  void WriteString(const std::string& name, const std::string& value);
  // Stores REG_SZ as the text reads, through the wide function, whatever code pages its pieces are
  // in: a name the system code page cannot spell is stored exactly. False where it fails.
  bool TryWriteText(const std::string& name, const ScreenText& value);
  // Stores REG_DWORD; false where it fails.
  bool TryWriteNumber(const std::string& name, unsigned long value);
  // Deletes the key (one without subkeys); true where it is gone, or was not there.
  bool DeleteKey(const std::string& key);
  bool DeleteValue(const std::string& name);

 private:
  bool MakeCurrent(long result, UniqueKey opened);  // `opened` becomes current where `result` is success
  UniqueKey current_key_;
};
