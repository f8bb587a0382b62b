// Text for a message box as the program keeps it: bytes, in pieces that may come from different
// code pages. The program's own texts are GBK; a file name is in whatever code page the system's
// ANSI functions use, or in UTF-8 where that code page cannot spell it. Knowing which is which lets
// the box read right on any Windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The code pages a piece can be in, by Windows' own numbers.
enum class CodePage : unsigned {
  SystemAnsi = 0,  // CP_ACP: the bytes the ANSI system functions hand out, such as file names
  Chinese = 936,   // GBK: every text of the program's own
  Utf8 = 65001,    // CP_UTF8: a name as the user sees it, which the system code page cannot spell
};

class ScreenText {
 public:
  struct Piece {
    std::string bytes;
    CodePage code_page;
  };

  ScreenText() = default;
  ScreenText(std::string bytes, CodePage code_page) { Add(std::move(bytes), code_page); }

  // Appends `bytes`; joins them to the last piece when that is in the same code page. Empty
  // pieces are dropped, so every piece holds at least one byte.
  ScreenText& Add(std::string bytes, CodePage code_page) {
    if (bytes.empty()) return *this;
    if (!pieces_.empty() && pieces_.back().code_page == code_page)
      pieces_.back().bytes += bytes;
    else
      pieces_.push_back({std::move(bytes), code_page});
    return *this;
  }

  // All pieces one after the other, as the ANSI functions take them.
  std::string Bytes() const {
    std::string all;
    for (const Piece& piece : pieces_) all += piece.bytes;
    return all;
  }

  const std::vector<Piece>& Pieces() const { return pieces_; }

  ScreenText& Add(const ScreenText& more) {
    for (const Piece& piece : more.pieces_) Add(piece.bytes, piece.code_page);
    return *this;
  }

 private:
  std::vector<Piece> pieces_;
};
