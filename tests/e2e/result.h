// What the two benches of the scenarios write back (steps.h says what they read), and the byte
// helpers both use.
//
//   run N                        one block per run
//   box ICON CAPTION TEXT WCAPTION WTEXT [COPY]
//                                each box, in order: ICON 1 or 0; CAPTION and TEXT the bytes the ANSI
//                                functions read back, WCAPTION and WTEXT what the user reads (UTF-16LE);
//                                in a run of two copies, COPY is A or B
//   box-registry ... box-registry-end
//                                the key and value lines of the Borland tree while that box was up
//   exit CODE | exit timeout     and `exit-b CODE` for the second of two copies
//   crash CODE                   the exception (hex) that ended a debugged run
//   keys EVENT ...               what the fault library (or the stand-in) counted: `keys patched N`
//                                (imports rewritten, Wine only), `keys open HANDLE PATH` and
//                                `keys close HANDLE` (Wine only), `keys box OPEN` (keys open while a box
//                                was up), `keys raise CODE OPEN`, `keys exit OPEN`
//   key PATH                     every key under Software\Borland (and the watched ones) afterwards
//   value KEY NAME TYPE DATA
//   loads NAME PATH              where real libraries are checked: the file LoadLibraryA opened for a
//                                registered value's path (UTF-16LE, "-" for none)
//   output BYTES                 what the run wrote to its standard output (where it was given a file)
//   library NAME PATH            a planted name loaded by bare name once the run had started: the file
//                                that opened (UTF-16LE, "-" for none)
//   end
//
// Byte strings are in hex ("-" when empty); TYPE and the numbers are decimal.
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

// A box as the result gives it: the bytes the ANSI functions read back, what the user reads (UTF-16LE),
// and in a run of two copies the copy that showed it (else null).
struct DumpedBox {
  bool icon;
  std::string caption, text, wide_caption, wide_text;
  const char* copy;
};

inline void WriteBox(std::FILE* out, const DumpedBox& b) {
  std::fprintf(out, "box %d %s %s %s %s%s%s\n", b.icon ? 1 : 0, ToHex(b.caption).c_str(), ToHex(b.text).c_str(),
               ToHex(b.wide_caption).c_str(), ToHex(b.wide_text).c_str(), b.copy ? " " : "", b.copy ? b.copy : "");
}

inline void WriteValue(std::FILE* out, const DumpedValue& v) {
  std::fprintf(out, "value %s %s %lu %s\n", ToHex(v.key).c_str(), ToHex(v.name).c_str(), v.type,
               ToHex(v.data).c_str());
}

}  // namespace e2e
