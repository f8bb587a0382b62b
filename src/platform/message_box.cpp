#include "platform/message_box.h"

#include <vector>

#include "platform/win32.h"

namespace {

constexpr HWND kNoOwner = nullptr;
constexpr UINT kProgramCodePage = static_cast<UINT>(CodePage::Chinese);

// A vector, not a wide string: the static run-time's wide strings would add a third to the file.
using WideText = std::vector<WCHAR>;

// The text in UTF-16 with a final NUL; false when the system lacks one of the code pages
// (MultiByteToWideChar then fails).
bool ToWide(const ScreenText& text, WideText* wide) {
  for (const ScreenText::Piece& piece : text.Pieces()) {
    const UINT code_page = static_cast<UINT>(piece.code_page);
    const int size = static_cast<int>(piece.bytes.size());
    const int length = MultiByteToWideChar(code_page, 0, piece.bytes.data(), size, nullptr, 0);
    if (length <= 0) return false;
    const size_t at = wide->size();
    wide->resize(at + static_cast<size_t>(length));
    if (MultiByteToWideChar(code_page, 0, piece.bytes.data(), size, &(*wide)[at], length) != length) return false;
  }
  wide->push_back(0);
  return true;
}

// A name kept in UTF-8 reads right only through MessageBoxW, whatever the system's code page.
bool HasUtf8Piece(const ScreenText& text) {
  for (const ScreenText::Piece& piece : text.Pieces())
    if (piece.code_page == CodePage::Utf8) return true;
  return false;
}

}  // namespace

void ShowMessageBox(const ScreenText& text, const ScreenText& caption, unsigned style) {
  WideText wide_text, wide_caption;
  const bool bytes_read_right = GetACP() == kProgramCodePage && !HasUtf8Piece(text) && !HasUtf8Piece(caption);
  if (!bytes_read_right && ToWide(text, &wide_text) && ToWide(caption, &wide_caption)) {
    MessageBoxW(kNoOwner, wide_text.data(), wide_caption.data(), style);
    return;
  }
  MessageBoxA(kNoOwner, text.Bytes().c_str(), caption.Bytes().c_str(), style);
}

void ShowMessage(const std::string& text, const std::string& caption) {
  ShowMessageBox(ScreenText(text, CodePage::Chinese), ScreenText(caption, CodePage::Chinese), MB_OK);
}
