// Small picture files for tests that load pictures the way a game does: a 24-bit BMP and a 32-bit
// TGA with alpha, from 8-bit colours given row by row from the top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vztest {

struct Rgba {
  int r, g, b, a = 255;
};

inline void PutLe(std::string* s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Rows bottom up, padded to 4 bytes.
inline std::string BmpBytes(int w, int h, const std::vector<Rgba>& px) {
  const int pitch = (w * 3 + 3) & ~3;
  std::string s = "BM";
  PutLe(&s, 54 + pitch * h, 4);
  PutLe(&s, 0, 4);
  PutLe(&s, 54, 4);
  PutLe(&s, 40, 4);
  PutLe(&s, w, 4);
  PutLe(&s, h, 4);
  PutLe(&s, 1, 2);
  PutLe(&s, 24, 2);
  for (int i = 0; i < 6; ++i) PutLe(&s, 0, 4);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const Rgba& c = px[static_cast<size_t>(y) * w + x];
      s.push_back(static_cast<char>(c.b));
      s.push_back(static_cast<char>(c.g));
      s.push_back(static_cast<char>(c.r));
    }
    s.append(static_cast<size_t>(pitch - w * 3), '\0');
  }
  return s;
}

// Uncompressed, 8 alpha bits, rows top down.
inline std::string TgaBytes(int w, int h, const std::vector<Rgba>& px) {
  std::string s(18, '\0');
  s[2] = 2;
  s[12] = static_cast<char>(w & 0xFF);
  s[13] = static_cast<char>(w >> 8);
  s[14] = static_cast<char>(h & 0xFF);
  s[15] = static_cast<char>(h >> 8);
  s[16] = 32;
  s[17] = 0x28;
  for (const Rgba& c : px) {
    s.push_back(static_cast<char>(c.b));
    s.push_back(static_cast<char>(c.g));
    s.push_back(static_cast<char>(c.r));
    s.push_back(static_cast<char>(c.a));
  }
  return s;
}

}  // namespace vztest
