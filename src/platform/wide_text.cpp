#include "platform/wide_text.h"

#include <algorithm>
#include <iterator>

#include "platform/win32.h"

namespace {

constexpr UINT kUtf8 = static_cast<UINT>(CodePage::Utf8);

// Every double-byte character of the program's own texts, so that they reach UTF-16 on a Windows
// that cannot convert code page 936 (2000 and XP without East Asian support).
struct ProgramCharacter {
  unsigned short gbk;
  char16_t unicode;
};
constexpr ProgramCharacter kProgramCharacters[] = {
#include "platform/program_characters.inc"
};
constexpr char16_t kReplacementCharacter = 0xFFFD;

char16_t ProgramCharacterOf(unsigned short gbk) {
  const auto found = std::lower_bound(std::begin(kProgramCharacters), std::end(kProgramCharacters), gbk,
                                      [](const ProgramCharacter& c, unsigned short wanted) { return c.gbk < wanted; });
  return found != std::end(kProgramCharacters) && found->gbk == gbk ? found->unicode : kReplacementCharacter;
}

// A piece of the program's own text in UTF-16 without the system's help: ASCII as it is, each
// double-byte character from the table.
void ProgramTextToWide(const std::string& bytes, WideText* wide) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80 || i + 1 == bytes.size()) {
      wide->push_back(byte < 0x80 ? byte : kReplacementCharacter);
      continue;
    }
    wide->push_back(ProgramCharacterOf(static_cast<unsigned short>(byte << 8 | static_cast<unsigned char>(bytes[++i]))));
  }
}

}  // namespace

bool ToWide(const ScreenText& text, WideText* wide) {
  wide->clear();
  for (const ScreenText::Piece& piece : text.Pieces()) {
    const UINT code_page = static_cast<UINT>(piece.code_page);
    const int size = static_cast<int>(piece.bytes.size());
    const int length = MultiByteToWideChar(code_page, 0, piece.bytes.data(), size, nullptr, 0);
    if (length <= 0 && piece.code_page == CodePage::Chinese) {
      ProgramTextToWide(piece.bytes, wide);
      continue;
    }
    if (length <= 0) return false;
    const size_t at = wide->size();
    wide->resize(at + static_cast<size_t>(length));
    auto* target = reinterpret_cast<LPWSTR>(&(*wide)[at]);
    if (MultiByteToWideChar(code_page, 0, piece.bytes.data(), size, target, length) != length) return false;
  }
  wide->push_back(0);
  return true;
}

std::string ToUtf8(const WideText& wide) {
  size_t size = wide.size();
  if (size > 0 && wide[size - 1] == 0) --size;
  if (size == 0) return std::string();
  const auto* units = reinterpret_cast<LPCWSTR>(wide.data());
  // UTF-8 takes neither flags nor a default character: the call fails with them.
  const int length = WideCharToMultiByte(kUtf8, 0, units, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  if (WideCharToMultiByte(kUtf8, 0, units, static_cast<int>(size), &bytes[0], length, nullptr, nullptr) != length)
    return std::string();
  return bytes;
}
