// Takes a picture of a box as it stands on the screen, title bar and frame included, for
// tools/screenshots. Under Wine's X11 driver the screen's device context reads back what the X
// server shows, so this is the box the user sees, not a repaint of it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace e2e {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<BYTE> rows;  // 24-bit, bottom-up, each row padded to four bytes, as a BMP holds them

  bool operator==(const Picture& other) const {
    return width == other.width && height == other.height && rows == other.rows;
  }
};

inline Picture GrabWindow(HWND window) {
  Picture picture;
  RECT frame;
  if (!GetWindowRect(window, &frame)) return picture;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  SelectObject(memory, previous);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<BYTE> rows(static_cast<size_t>((width * 3 + 3) & ~3) * height);
  if (copied && GetDIBits(memory, bitmap, 0, height, rows.data(), &info, DIB_RGB_COLORS) == height) {
    picture.width = width;
    picture.height = height;
    picture.rows = std::move(rows);
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// A box is drawn in steps (frame, title, text, button) and the X server shows them a moment later:
// take pictures until two in a row agree. Without a window manager no X focus reaches the box, so
// Wine draws its title bar inactive (grey); on Windows it comes up active, and is drawn so here.
inline Picture SettledPicture(HWND window) {
  constexpr DWORD kFirstLookMs = 300, kBetweenMs = 150, kLimitMs = 10000;
  SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
  Sleep(kFirstLookMs);
  Picture last = GrabWindow(window);
  for (DWORD waited = 0; waited < kLimitMs; waited += kBetweenMs) {
    Sleep(kBetweenMs);
    Picture now = GrabWindow(window);
    if (now.width > 0 && now == last) return now;
    last = std::move(now);
  }
  return Picture{};
}

inline bool SaveBmp(const Picture& picture, const std::string& path) {
  if (picture.width <= 0) return false;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = picture.width;
  header.biHeight = picture.height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(picture.rows.size());
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + header.biSizeImage;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&header, sizeof header, 1, out) == 1 &&
                       std::fwrite(picture.rows.data(), 1, picture.rows.size(), out) == picture.rows.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace e2e
