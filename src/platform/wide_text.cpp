#include "platform/wide_text.h"

#include "platform/win32.h"

namespace {

constexpr UINT kUtf8 = static_cast<UINT>(CodePage::Utf8);

}  // namespace

bool ToWide(const ScreenText& text, WideText* wide) {
  wide->clear();
  for (const ScreenText::Piece& piece : text.Pieces()) {
    const UINT code_page = static_cast<UINT>(piece.code_page);
    const int size = static_cast<int>(piece.bytes.size());
    const int length = MultiByteToWideChar(code_page, 0, piece.bytes.data(), size, nullptr, 0);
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
