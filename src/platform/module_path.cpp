#include "platform/module_path.h"


#include "platform/exceptions.h"
#include "platform/win32.h"

namespace {

constexpr DWORD kFirstBufferSize = MAX_PATH + 1;
constexpr DWORD kLargestBufferSize = 32768;  // the longest path Windows has
constexpr UINT kUtf8 = static_cast<UINT>(CodePage::Utf8);

LPCWSTR Wide(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }

// Index of the last "\" or ":", or npos.
size_t LastSeparator(const std::u16string& path) { return path.find_last_of(u"\\:"); }

// `text` in `code_page`: exactly (false when it cannot be), or, for UTF-8, as it is.
bool Convert(UINT code_page, const std::u16string& text, std::string* bytes) {
  bytes->clear();
  if (text.empty()) return true;
  // UTF-8 spells every character; its conversion takes neither flags nor a default character (the
  // call fails with them).
  const bool utf8 = code_page == kUtf8 || (code_page == CP_ACP && GetACP() == kUtf8);
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const report_default = utf8 ? nullptr : &used_default;
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(code_page, flags, Wide(text), size, nullptr, 0, nullptr, report_default);
  if (length <= 0) return false;
  bytes->resize(static_cast<size_t>(length));
  return WideCharToMultiByte(code_page, flags, Wide(text), size, &(*bytes)[0], length, nullptr, report_default) ==
             length &&
         !used_default;
}

// `text` in the system's ANSI code page, character for character; false when one has no exact
// equivalent there (the look-alike a "best fit" would take names something else).
bool ToSystemAnsiExactly(const std::u16string& text, std::string* ansi) { return Convert(CP_ACP, text, ansi); }

// The folder's 8.3 form, from the folder without its final backslash; the folder as it is when
// it has none (8.3 names can be switched off per volume).
std::u16string ShortForm(const std::u16string& folder) {
  const std::u16string path = folder.substr(0, folder.size() - 1);
  const DWORD needed = GetShortPathNameW(Wide(path), nullptr, 0);
  if (needed == 0) return folder;
  std::u16string short_path(needed, u'\0');
  const DWORD length = GetShortPathNameW(Wide(path), reinterpret_cast<LPWSTR>(&short_path[0]), needed);
  if (length == 0 || length >= needed) return folder;
  short_path.resize(length);
  return short_path + u'\\';
}

// "文件夹“" FOLDER "”的名称含有本系统的代码页写不出的字符，也没有可用的短名称，Delphi 无法从那里加载插件。
// 请把 Brontiv.exe 和插件移到别的文件夹再运行"
constexpr char kFolderHead[] = "\xCE\xC4\xBC\xFE\xBC\xD0\xA1\xB0";
constexpr char kUnspellableTail[] =
    "\xA1\xB1\xB5\xC4\xC3\xFB\xB3\xC6\xBA\xAC\xD3\xD0\xB1\xBE\xCF\xB5\xCD\xB3\xB5\xC4\xB4\xFA\xC2\xEB\xD2\xB3\xD0\xB4"
    "\xB2\xBB\xB3\xF6\xB5\xC4\xD7\xD6\xB7\xFB\xA3\xAC\xD2\xB2\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xB6\xCC\xC3\xFB"
    "\xB3\xC6\xA3\xAC" "Delphi \xCE\xDE\xB7\xA8\xB4\xD3\xC4\xC7\xC0\xEF\xBC\xD3\xD4\xD8\xB2\xE5\xBC\xFE\xA1\xA3\xC7\xEB"
    "\xB0\xD1 Brontiv.exe \xBA\xCD\xB2\xE5\xBC\xFE\xD2\xC6\xB5\xBD\xB1\xF0\xB5\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xD4\xD9\xD4"
    "\xCB\xD0\xD0";
// "文件夹“" FOLDER "”太深：插件的路径超过 259 个字符，也没有可用的短名称，Delphi 无法从那里加载插件。请把
// Brontiv.exe 和插件移到较浅的文件夹再运行"
constexpr char kTooDeepTail[] =
    "\xA1\xB1\xCC\xAB\xC9\xEE\xA3\xBA\xB2\xE5\xBC\xFE\xB5\xC4\xC2\xB7\xBE\xB6\xB3\xAC\xB9\xFD 259 \xB8\xF6\xD7\xD6\xB7"
    "\xFB\xA3\xAC\xD2\xB2\xC3\xBB\xD3\xD0\xBF\xC9\xD3\xC3\xB5\xC4\xB6\xCC\xC3\xFB\xB3\xC6\xA3\xAC" "Delphi \xCE\xDE\xB7"
    "\xA8\xB4\xD3\xC4\xC7\xC0\xEF\xBC\xD3\xD4\xD8\xB2\xE5\xBC\xFE\xA1\xA3\xC7\xEB\xB0\xD1 Brontiv.exe \xBA\xCD\xB2\xE5"
    "\xBC\xFE\xD2\xC6\xB5\xBD\xBD\xCF\xC7\xB3\xB5\xC4\xCE\xC4\xBC\xFE\xBC\xD0\xD4\xD9\xD4\xCB\xD0\xD0";
static_assert(kLongestAnsiPath == 259, "the message names the limit");

// Why neither form of the folder serves, naming it as the user sees it (without its final backslash).
ScreenText UnusableFolderMessage(const std::u16string& folder, bool spellable) {
  ScreenText message(kFolderHead, CodePage::Chinese);
  message.Add(AsTheUserSeesIt(folder.substr(0, folder.size() - 1)));
  message.Add(spellable ? kTooDeepTail : kUnspellableTail, CodePage::Chinese);
  return message;
}

}  // namespace

std::u16string FolderWithBackslash(const std::u16string& path) {
  const size_t at = LastSeparator(path);
  if (at == std::u16string::npos) return u"\\";
  std::u16string folder = path.substr(0, at + 1);
  // A root such as "C:\" or "\" keeps its backslash; so does "\\" ending a UNC prefix.
  const bool keeps_backslash = path[at] != u'\\' || at == 0 || path[at - 1] == u'\\' || path[at - 1] == u':';
  if (!keeps_backslash) folder.pop_back();
  return folder + u'\\';
}

std::u16string FileNameOf(const std::u16string& path) {
  const size_t at = LastSeparator(path);
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string ModuleFileName() {
  // A cut path fills the buffer, with or without a NUL depending on the system: only a shorter
  // result is surely whole. Grow and ask again.
  for (DWORD size = kFirstBufferSize;; size = size * 2 > kLargestBufferSize ? kLargestBufferSize : size * 2) {
    std::u16string buffer(size, u'\0');
    const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(&buffer[0]), size);
    if (length == 0) break;
    if (length + 1 < size) return buffer.substr(0, length);
    if (size == kLargestBufferSize) break;
  }
  throw Exception("Cannot find the program's own path");
}

ScreenText AsTheUserSeesIt(const std::u16string& text) {
  std::string bytes;
  if (ToSystemAnsiExactly(text, &bytes)) return ScreenText(bytes, CodePage::SystemAnsi);
  Convert(kUtf8, text, &bytes);
  return ScreenText(bytes, CodePage::Utf8);
}

std::string ExecutableDirectory(size_t longest_file_name) {
  // The ANSI functions would give the folder's name with "?" or a look-alike for each character the
  // system code page lacks: a folder that does not exist, or another one. So it is taken in UTF-16
  // and written in that code page only where every character converts exactly; else its 8.3 form
  // serves, which is what the IDE can load the library from.
  const std::u16string folder = FolderWithBackslash(ModuleFileName());
  bool spellable = false;
  const auto usable = [&](const std::u16string& form, std::string* ansi) {
    if (!ToSystemAnsiExactly(form, ansi)) return false;
    spellable = true;
    return form.size() + longest_file_name <= kLongestAnsiPath;
  };
  std::string ansi;
  if (usable(folder, &ansi) || usable(ShortForm(folder), &ansi)) return ansi;
  throw Exception(UnusableFolderMessage(folder, spellable));
}
