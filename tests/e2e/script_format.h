// The line format shared by the two drivers of the end-to-end scenarios: the Win32 helper that runs
// the real executable under Wine, and host_sim that runs the program against the stand-in.
//
// Script (read):                          Result (written):
//   clear            delete Software\Borland
//   source PATH      exe to copy (Wine)     run N                   one block per `run`
//   exe PATH         where the exe lives    box ICON CAPTION TEXT WCAPTION WTEXT
//                                                                   ICON is 1 or 0, in order
//   dir PATH         a folder               exit CODE               or `exit timeout`
//   file PATH Y M D h m s  last write, UTC  key PATH                every key under Software\Borland
//   key PATH         below HKCU             value KEY NAME TYPE DATA
//   value KEY NAME TYPE DATA                end
//   run
//   locale ACP LCID  the system ANSI code page and the thread locale every run has (decimal,
//                    optional): the stand-in takes them, the Wine helper checks that it got them
//
// In a run of two copies (`copies` below) each box line ends with the copy that showed it, A or B,
// and `exit-b CODE` follows `exit` with the second copy's code.
//
// After each box line comes `box-registry`, the key and value lines of the Borland tree as it
// stood while that box was up, and `box-registry-end`.
//
// For the fault scenarios:
//   also PATH        a key outside Software\Borland: cleared now, dumped after every run
//   lock PATH ALLOW DENY   a DACL on an existing key: the user is denied DENY, allowed only ALLOW
//   volatile PATH    a key created volatile
//   link PATH TARGET a registry link to TARGET (below HKCU); dumped as the key with one value,
//                    SymbolicLinkValue, type REG_LINK (6), holding TARGET, and never followed
//   inject           the runs from now on count the keys they hold (the Wine helper loads
//                    e2e_faults.dll into the exe); result lines:
//                      keys patched N      imports rewritten (Wine only)
//                      keys box OPEN       one per box: keys open while it was up
//                      keys raise CODE OPEN  an exception raised (hex code), keys open then
//                      keys exit OPEN      keys open when the process ended
//   fail API N ERROR the next run's Nth call of API (RegSetValueExA, ...) fails with ERROR
//   during N lock PATH ALLOW DENY   done while the next run's Nth box is up
//   copies START     the next run starts two copies of the exe: START is `together`, or
//                    `during-first-box` (the second once the first one's first box is up)
//   debug            the next run has the helper as its debugger (the system's filter declines);
//                    result line `crash CODE` (hex) for the exception that ended the process
//
// Every byte string is written in hex ("-" when empty), so GBK paths, embedded NULs and texts with
// carriage returns pass through unchanged; TYPE and the numbers are decimal. A box's CAPTION and
// TEXT are the bytes the ANSI functions read back, WCAPTION and WTEXT what the user reads, in
// UTF-16LE.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

inline std::string ToHex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False on a malformed field; a lone "-" is the empty string.
inline bool FromHex(const std::string& hex, std::string* bytes) {
  bytes->clear();
  if (hex == "-") return true;
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// The blank-separated fields of one line; a carriage return before the line feed is dropped.
inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ' ' || c == '\r' || c == '\n') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

// Whole file as lines of fields; false when the file cannot be read.
inline bool ReadScript(const char* path, std::vector<std::vector<std::string>>* lines) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  std::string line;
  int c;
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n') {
      lines->push_back(Fields(line));
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines->push_back(Fields(line));
  std::fclose(file);
  return true;
}

// UTF-16 text as the result lines carry it: little-endian bytes (WCAPTION, WTEXT).
template <typename Units>
std::string Utf16Bytes(const Units& text) {
  std::string bytes;
  for (auto unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

// Rows of a registry dump: keys and values, as the result lines carry them.
struct DumpedValue {
  std::string key, name;
  unsigned long type;
  std::string data;
};

inline void WriteValue(std::FILE* out, const DumpedValue& v) {
  std::fprintf(out, "value %s %s %lu %s\n", ToHex(v.key).c_str(), ToHex(v.name).c_str(), v.type,
               ToHex(v.data).c_str());
}

}  // namespace e2e
