// The screen of an X server that keeps it in a file (Xvfb -fbdir: XWD, 32 bits a pixel), as
// 0xRRGGBB pixels, for tests that look at what a window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vztest {

struct XwdScreen {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top down
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// False when the bytes are no 32-bit XWD screen (yet).
inline bool ReadXwd(const std::string& xwd, XwdScreen* screen) {
  if (xwd.size() < 100) return false;
  auto field = [&](size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(xwd.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), redMask = field(14), greenMask = field(15),
                 blueMask = field(16), colours = field(19);
  if (bitsPerPixel != 32) return false;
  const size_t start = size_t(headerSize) + size_t(colours) * 12;
  if (start + size_t(bytesPerLine) * height > xwd.size()) return false;
  auto channel = [](uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0u;
    uint32_t shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return (pixel & mask) >> shift;
  };
  screen->width = width;
  screen->height = height;
  screen->pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(xwd.data()) + start + size_t(y) * bytesPerLine + 4 * x;
      const uint32_t pixel = byteOrder == 0 ? uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]
                                            : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      screen->pixels[size_t(y) * width + x] =
          channel(pixel, redMask) << 16 | channel(pixel, greenMask) << 8 | channel(pixel, blueMask);
    }
  return true;
}

}  // namespace vztest
