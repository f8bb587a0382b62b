// What the user is documented to read, and the table a run is documented to walk, read from their one
// home, tests/documented.tsv, which the scenarios read too. Tests hold the program to these; an
// expectation rebuilt with the program's own builders or tables could not catch a fault in them.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_world.h"

namespace documented {

// One row of the target table, in its order: value name (and library base name), display name, IDE version.
struct Row {
  std::string value_name;
  std::string display_name;
  std::string version;
};

// The file's lines, by kind (see the file's head).
struct Facts {
  std::map<std::string, std::string> texts;  // name -> code page 936 bytes
  std::vector<Row> rows;
  std::map<std::string, std::string> names;
};

inline std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const char* escaped = next == 'r' ? "\r" : next == 'n' ? "\n" : next == 't' ? "\t" : next == '\\' ? "\\" : nullptr;
      if (escaped) {
        out += escaped;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

inline std::vector<std::string> TabFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Read once; each text's bytes checked against how the line says it reads.
inline const Facts& TheFacts() {
  static const Facts facts = [] {
    Facts read;
    std::ifstream file(BRONTIV_DOCUMENTED_FILE);
    if (!file) throw std::runtime_error("cannot read " BRONTIV_DOCUMENTED_FILE);
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
      if (line.empty() || line[0] == '#') continue;
      const std::vector<std::string> f = TabFields(line);
      const std::string where = "documented.tsv:" + std::to_string(number) + ": ";
      if (f[0] == "text" && f.size() == 4) {
        const std::string bytes = Bytes(f[2]);
        if (Utf8(bytes) != Unescaped(f[3])) throw std::runtime_error(where + f[1] + " does not read as its bytes");
        read.texts[f[1]] = bytes;
      } else if (f[0] == "row" && f.size() == 4) {
        read.rows.push_back({f[1], f[2], f[3]});
      } else if (f[0] == "name" && f.size() == 3) {
        read.names[f[1]] = f[2];
      } else {
        throw std::runtime_error(where + "a line of no known kind");
      }
    }
    return read;
  }();
  return facts;
}

inline const std::string& Text(const std::string& name) {
  const auto found = TheFacts().texts.find(name);
  if (found == TheFacts().texts.end()) throw std::invalid_argument("no documented text " + name);
  return found->second;
}

inline const std::vector<Row>& kRows = TheFacts().rows;

inline const Row& RowOf(const std::string& value_name) {
  for (const Row& row : kRows)
    if (value_name == row.value_name) return row;
  throw std::invalid_argument("no documented row for " + value_name);
}

// The version keys in the order they are probed: oldest first.
inline const char* const kProbedVersions[] = {"2.0", "3.0", "4.0", "5.0", "6.0", "7.0"};

inline const std::string kNoticeCaption = Text("notice-caption");  // 安装Delphi源码排列
// The installed notice's pieces around the row's names, and the removal notice's.
inline const std::string kInstalledInto = Text("installed-into");
inline const std::string kNewLineIn = Text("newline-in");
inline const std::string kToolsMenu = Text("tools-menu");
inline const std::string kNewLineRunAgain = Text("newline-run-again");
inline const std::string kUninstalls = Text("uninstalls");
inline const std::string kRemovedFrom = Text("removed-from");
inline const std::string kRemoved = Text("removed");

inline std::string InstalledText(const std::string& value_name, const std::string& display_name) {
  return value_name + kInstalledInto + display_name + kNewLineIn + display_name + kToolsMenu +
         kNewLineRunAgain + "Brontiv.exe" + kUninstalls;
}
inline std::string RemovedText(const std::string& value_name, const std::string& display_name) {
  return value_name + kRemovedFrom + display_name + kRemoved;
}

// The documented text `name` with each %1 and %2 replaced, as the texts mark the names they hold.
inline std::string Filled(const std::string& name, const std::string& first, const std::string& second = "") {
  std::string text = Text(name);
  for (size_t at = 0; (at = text.find('%', at)) != std::string::npos;) {
    const std::string& with = text[at + 1] == '1' ? first : second;
    text.replace(at, 2, with);
    at += with.size();
  }
  return text;
}

inline const std::string kNoIdeMessage = Text("no-ide");
inline const std::string kNoLockMessage = Text("no-lock");
inline const std::string kNotUnderstood = Text("not-understood");
inline const std::string kOtherCopyRunning = Text("other-copy-running");
inline const std::string kStillRunningMessage = Text("still-running");
inline const std::string kNoLibraryMessage = Text("no-library");
// The usage text as the user reads it.
inline const std::u16string kUsageReading = Decoded(Text("usage"), "GBK");
// The report of an exe folder that no form serves: kFolderHead, the folder as the user sees it (no
// final backslash), then why.
inline const std::string kFolderHead = Text("folder-head");
inline const std::string kUnspellableTail = Text("unspellable-tail");
inline const std::string kTooDeepTail = Text("too-deep-tail");

// The named mutex that keeps one run at a time in a logon session.
inline const std::string kRunLockName = TheFacts().names.at("run-lock");

// How long a run waits for another copy before it asks or gives up: 20 seconds (see the README).
constexpr DWORD kLockPatienceMs = 20000;

}  // namespace documented
