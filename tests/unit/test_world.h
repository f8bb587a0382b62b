// A fresh stand-in world for every test, and the names the tests share.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "standin/hostworld.h"

inline const std::string kIdeKey = "Software\\Borland\\Delphi";

inline std::string VersionKey(const std::string& version) { return kIdeKey + "\\" + version; }
inline std::string ExpertsKey(const std::string& version) { return VersionKey(version) + "\\Experts"; }

// Turns "B0 B2 D7" into bytes, so expected texts can be written as they are documented.
inline std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

// `bytes` of one code page in another (by their iconv names): test equipment, not the stand-in's own
// conversion.
inline std::string Recoded(const std::string& bytes, const char* from, const char* to) {
  iconv_t converter = iconv_open(to, from);
  std::string in = bytes, out(bytes.size() * 4 + 4, '\0');
  char* in_at = &in[0];
  char* out_at = &out[0];
  size_t in_left = in.size(), out_left = out.size();
  const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) throw std::invalid_argument("not text of " + std::string(from));
  return out.substr(0, out.size() - out_left);
}

// Bytes of a code page in UTF-16, to hold a box's text against what the user reads.
inline std::u16string Decoded(const std::string& bytes, const char* code_page) {
  const std::string units = Recoded(bytes, code_page, "UTF-16LE");
  std::u16string text;
  for (size_t i = 0; i + 1 < units.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(units[i]) | static_cast<unsigned char>(units[i + 1]) << 8));
  return text;
}

// Code page 936 bytes in UTF-8, as the record carries the program's texts.
inline std::string Utf8(const std::string& gbk) { return Recoded(gbk, "GBK", "UTF-8"); }

// What the user reads in a box the stand-in showed: MessageBoxW's text, or MessageBoxA's bytes in the
// system's code page.
inline std::u16string TextTheUserReads(const hostwin::ShownBox& box) {
  return box.wide ? box.wide_text : Decoded(box.text, ("CP" + std::to_string(hostwin::TheWorld().ansi_code_page)).c_str());
}

// A REG_SZ value as the program writes it: the bytes and one NUL.
inline hostwin::RegValue Sz(const std::string& text) { return hostwin::RegValue{REG_SZ, text + std::string(1, '\0')}; }

// A report's text with its raise address, which differs between builds, masked as XXXXXXXX.
inline std::string MaskedAddress(const std::string& text) {
  return std::regex_replace(text, std::regex(" at [0-9A-F]{8}\\."), " at XXXXXXXX.");
}

// `text` `times` over, for long paths.
inline std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Exe folders where a module path cut at the first buffer's end, or split in the user locale's
// code page instead of the system's, names another folder: the exe's true folder must win.
struct MisleadingExeFolder {
  int line;  // where the row stands, for a failure to name
  const char* what;
  UINT code_page;  // the system's ANSI code page
  std::string folder;         // the exe's own, with its final backslash
  std::string wrong_folder;   // where a cut or wrongly split path points
};

inline const std::string kTools = Bytes("B9 A4 BE DF");  // 工具 in code page 936

inline std::vector<MisleadingExeFolder> MisleadingExeFolders() {
  const std::string tools_x40 = Repeat(kTools, 40);
  return {
      {__LINE__, "a double-byte character straddles the first buffer's end", 936,
       "C:\\" + tools_x40 + "\\" + tools_x40 + "\\", "C:\\" + tools_x40 + "\\"},
      {__LINE__, "code page 1252 under a Chinese user locale", 1252, "C:\\Caf" + Bytes("E9") + "\\", "C:\\"},
  };
}

// A fresh world with the exe in `place`, on a system that cuts module paths as Wine does.
inline void PutExeIn(const MisleadingExeFolder& place) {
  hostwin::Reset();
  hostwin::World& world = hostwin::TheWorld();
  world.ansi_code_page = place.code_page;
  world.cut_module_path = hostwin::CutModulePath::WithoutNul;
  world.module_path = place.folder + "Brontiv.exe";
}

// The message of the failure `action` raises, or a marker when it raises none.
inline std::string RaisedMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& failure) {
    return failure.Message();
  }
  return "(nothing raised)";
}

// Names a table case on every failure inside the loop body: the file, the row's own line (each row
// of a table starts with __LINE__) and what the case is.
#define CASE_TRACE(c, what) const ::testing::ScopedTrace case_trace(__FILE__, (c).line, what)

class WorldTest : public ::testing::Test {
 protected:
  void SetUp() override { hostwin::Reset(); }
  void TearDown() override { hostwin::Reset(); }
  hostwin::World& world() { return hostwin::TheWorld(); }
};
