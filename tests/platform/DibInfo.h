// A bitmap description for tests, with room for 256 colours or three masks after its header.
#pragma once

#include <cstdint>
#include <vector>

#include "vzplat/WinBitmap.h"

struct DibInfo {
  BITMAPINFOHEADER Header{};
  uint32_t Rest[256] = {};
  DibInfo(int width, int height, int bits, DWORD compression = BI_RGB) {
    Header.biSize = sizeof(BITMAPINFOHEADER);
    Header.biWidth = width;
    Header.biHeight = height;
    Header.biPlanes = 1;
    Header.biBitCount = WORD(bits);
    Header.biCompression = compression;
  }
  BITMAPINFO* Get() { return reinterpret_cast<BITMAPINFO*>(this); }
  const BITMAPINFO* Get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
  void Colour(int i, uint8_t r, uint8_t g, uint8_t b) { Rest[i] = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16; }
};

// 24-bit rows of a picture whose pixel (x, y) is red x * 10, green y * 10, blue 5, padded to 4 bytes.
inline std::vector<uint8_t> DibPicture24(int width, int height, bool bottomUp) {
  const int row = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> b(size_t(row * height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &b[size_t((bottomUp ? height - 1 - y : y) * row + x * 3)];
      p[0] = 5, p[1] = uint8_t(y * 10), p[2] = uint8_t(x * 10);
    }
  return b;
}
