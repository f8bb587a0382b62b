#include "platform/message_box.h"

#include "platform/wide_text.h"
#include "platform/win32.h"

namespace {

constexpr HWND kNoOwner = nullptr;
static_assert(BoxStyle::kOk == MB_OK && BoxStyle::kOkCancel == MB_OKCANCEL && BoxStyle::kRetryCancel == MB_RETRYCANCEL &&
                  BoxStyle::kWarning == MB_ICONWARNING && BoxStyle::kInformation == MB_ICONINFORMATION &&
                  BoxStyle::kSecondButtonDefault == MB_DEFBUTTON2 && kOkAnswer == IDOK && kRetryAnswer == IDRETRY,
              "Windows' own numbers");
constexpr UINT kProgramCodePage = static_cast<UINT>(CodePage::Chinese);

// A name kept in UTF-8 reads right only through MessageBoxW, whatever the system's code page.
bool HasUtf8Piece(const ScreenText& text) {
  for (const ScreenText::Piece& piece : text.Pieces())
    if (piece.code_page == CodePage::Utf8) return true;
  return false;
}

}  // namespace

Sight BoxesCanBeSeen() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = GetProcessWindowStation();
  if (!station || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return Sight::CannotTell;
  return flags.dwFlags & WSF_VISIBLE ? Sight::Seen : Sight::Unseen;
}

int ShowMessageBox(const ScreenText& text, const ScreenText& caption, unsigned style) {
  WideText wide_text, wide_caption;
  const bool bytes_read_right = GetACP() == kProgramCodePage && !HasUtf8Piece(text) && !HasUtf8Piece(caption);
  if (!bytes_read_right && ToWide(text, &wide_text) && ToWide(caption, &wide_caption))
    return MessageBoxW(kNoOwner, reinterpret_cast<LPCWSTR>(wide_text.data()),
                       reinterpret_cast<LPCWSTR>(wide_caption.data()), style);
  return MessageBoxA(kNoOwner, text.Bytes().c_str(), caption.Bytes().c_str(), style);
}

void ShowMessage(const std::string& text, const std::string& caption) {
  ShowMessageBox(ScreenText(text, CodePage::Chinese), ScreenText(caption, CodePage::Chinese), MB_OK);
}
