// The code pages the stand-in knows, converted by the host's iconv: the real mappings, not a
// table of our own; and the look-alikes Windows' "best fit" takes.
#include <iconv.h>

#include "standin/internal.h"

namespace hostwin {
namespace {

constexpr CodePage kCodePages[] = {
    {1252, {0}, "CP1252"},
    {932, {0x81, 0x9F, 0xE0, 0xFC}, "CP932"},
    {936, {0x81, 0xFE}, "CP936"},
    {949, {0x81, 0xFE}, "CP949"},
    {950, {0x81, 0xFE}, "CP950"},
    {65001, {0}, "UTF-8"},
};


}  // namespace

const CodePage* FindCodePage(UINT id) {
  for (const CodePage& page : kCodePages)
    if (page.id == id) return &page;
  return nullptr;
}

// The length in bytes of the character at `at` of an ANSI string in the system code page: 2 for
// a lead byte with its trail byte, else 1.
size_t CharLength(const std::string& text, size_t at) {
  const CodePage* page = FindCodePage(TheWorld().ansi_code_page);
  const BYTE byte = static_cast<BYTE>(text[at]);
  if (!page || at + 1 >= text.size()) return 1;
  for (int i = 0; i + 1 < MAX_LEADBYTES && page->lead_bytes[i] != 0; i += 2)
    if (byte >= page->lead_bytes[i] && byte <= page->lead_bytes[i + 1]) return 2;
  return 1;
}

// The UTF-16 length of an ANSI string: every character of the code page is one unit.
size_t Utf16Length(const std::string& text) {
  size_t units = 0;
  for (size_t i = 0; i < text.size(); i += CharLength(text, i)) ++units;
  return units;
}


Decoded DecodeToUtf16(UINT code_page, const std::string& bytes, std::u16string* wide) {
  const hostwin::CodePage* page = hostwin::FindCodePage(code_page);
  if (!page) return Decoded::UnknownCodePage;
  iconv_t converter = iconv_open("UTF-16LE", page->iconv_name);
  if (converter == reinterpret_cast<iconv_t>(-1)) return Decoded::UnknownCodePage;
  std::string in = bytes;
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in_at = &in[0];
  char* out_at = &out[0];
  size_t in_left = in.size(), out_left = out.size();
  const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1)) return Decoded::InvalidBytes;
  wide->clear();
  for (size_t i = 0; i + 1 < out.size() - out_left; i += 2)
    wide->push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                          static_cast<unsigned char>(out[i + 1]) << 8));
  return Decoded::Ok;
}

// One character (one UTF-16 unit, or a surrogate pair) in `code_page` by iconv; false when the code
// page has no bytes for it. `exact` tells whether those bytes read back as the same character: glibc
// maps some characters to look-alikes (CP932's 5C for ¥), which Windows counts as a best fit.
bool EncodeCharacter(UINT code_page, const std::u16string& character, std::string* bytes, bool* exact) {
  const hostwin::CodePage* page = hostwin::FindCodePage(code_page);
  if (!page) return false;
  iconv_t converter = iconv_open(page->iconv_name, "UTF-16LE");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in;
  for (char16_t unit : character) {
    in += static_cast<char>(unit & 0xFF);
    in += static_cast<char>(unit >> 8);
  }
  std::string out(16, '\0');
  char* in_at = &in[0];
  char* out_at = &out[0];
  size_t in_left = in.size(), out_left = out.size();
  const size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (result == static_cast<size_t>(-1) || result != 0) return false;
  bytes->assign(out.data(), out.size() - out_left);
  std::u16string back;
  *exact = hostwin::DecodeToUtf16(code_page, *bytes, &back) == hostwin::Decoded::Ok && back == character;
  return true;
}

// The look-alikes Windows' "best fit" takes where a code page lacks a character (measured under
// Wine with WideCharToMultiByte and no flags; only the ones the tests need).
struct BestFit {
  UINT code_page;
  char16_t from;
  char to;
};
constexpr BestFit kBestFits[] = {
    {1252, u'\u0108', 'C'},  // Ĉ
    {932, u'\u00E9', 'e'},   // é
};

bool BestFitFor(UINT code_page, char16_t character, std::string* bytes) {
  // The full-width forms of ASCII (！ to ～, U+FF01 to U+FF5E), ＼ among them, become ASCII itself.
  if (code_page == 1252 && character >= 0xFF01 && character <= 0xFF5E) {
    *bytes = std::string(1, static_cast<char>(character - 0xFF01 + 0x21));
    return true;
  }
  for (const BestFit& fit : kBestFits)
    if (fit.code_page == code_page && fit.from == character) {
      *bytes = std::string(1, fit.to);
      return true;
    }
  return false;
}


}  // namespace hostwin
