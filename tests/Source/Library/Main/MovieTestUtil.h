// Movie fixtures (made by movies/make-movies.sh with ffmpeg) and ffmpeg's own decode of them as the
// reference for frames: the expected pixel of a frame comes from ffmpeg's planes and the BT.601
// limited-range formula, computed here.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../../../fuzz/OggPages.h"
#include "VzBaseImage.h"

namespace vztest {

inline std::string Movie(const std::string& name) { return std::string(VZ_MOVIES) + "/" + name; }
inline std::u16string MovieW(const std::string& name) {
  std::string s = Movie(name);
  return std::u16string(s.begin(), s.end());
}
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An Ogg Theora file with the geometry of its info header replaced: the coded frame in blocks of 16
// (16 bits each), the picture's width and height (24 bits each) and its offset (8 bits each), big-endian
// as the header stores them; the pages' checksums made right. Empty when the file has no Theora header.
inline std::vector<uint8_t> WithTheoraGeometry(std::vector<uint8_t> ogv, uint32_t blocksWide, uint32_t blocksHigh,
                                               uint32_t pictureWidth, uint32_t pictureHeight, uint8_t x = 0,
                                               uint8_t y = 0) {
  const uint8_t id[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  const auto at = std::search(ogv.begin(), ogv.end(), std::begin(id), std::end(id));
  if (at == ogv.end()) return {};
  const uint8_t geometry[] = {uint8_t(blocksWide >> 8),     uint8_t(blocksWide),         uint8_t(blocksHigh >> 8),
                              uint8_t(blocksHigh),          uint8_t(pictureWidth >> 16), uint8_t(pictureWidth >> 8),
                              uint8_t(pictureWidth),        uint8_t(pictureHeight >> 16), uint8_t(pictureHeight >> 8),
                              uint8_t(pictureHeight),       x,                           y};
  std::copy(std::begin(geometry), std::end(geometry), at + 10);
  FixOggPages(ogv);
  return ogv;
}

// ffmpeg's raw planes of one clip: width x height luma, chroma halved by the layout's shifts
// (rounded up, as ffmpeg stores odd sizes).
struct RawClip {
  int width, height, hShift, vShift;
  std::vector<uint8_t> data;
  // The last row and column of an odd size take the nearest chroma pair of width / 2 by height / 2
  // pairs, as the platform player's planes hold.
  bool clampChroma = false;
  RawClip(const std::string& name, int w, int h, int hs, int vs)
      : width(w), height(h), hShift(hs), vShift(vs), data(ReadAll(Movie(name))) {}
  int cw() const { return (width + (1 << hShift) - 1) >> hShift; }
  int ch() const { return (height + (1 << vShift) - 1) >> vShift; }
  size_t FrameBytes() const { return size_t(width) * height + 2 * size_t(cw()) * ch(); }
  int Frames() const { return static_cast<int>(data.size() / FrameBytes()); }
  // The expected B, G, R of pixel (x, y) of frame f.
  void Expected(int f, int x, int y, int out[3]) const {
    const uint8_t* base = data.data() + FrameBytes() * f;
    const uint8_t* u = base + size_t(width) * height;
    const uint8_t* v = u + size_t(cw()) * ch();
    int cx = x >> hShift, cy = y >> vShift;
    if (clampChroma) cx = std::min(cx, (width >> hShift) - 1), cy = std::min(cy, (height >> vShift) - 1);
    const int c = cy * cw() + cx;
    const double Y = 1.164 * (base[y * width + x] - 16), U = u[c] - 128.0, V = v[c] - 128.0;
    const double rgb[3] = {Y + 2.018 * U, Y - 0.391 * U - 0.813 * V, Y + 1.596 * V};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::fmin(255, std::fmax(0, std::trunc(rgb[i]))));
  }
  // The largest difference of any channel between an XRGB8 image and frame f.
  int MaxDifference(int f, const VuZor::BASEIMAGE& image) const {
    int worst = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + int64_t(y) * image.Pitch + 4 * x;
        int e[3];
        Expected(f, x, y, e);
        for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(p[i] - e[i]));
      }
    return worst;
  }
  // The frame of the clip that an image shows, -1 when none is within 2 levels.
  int FrameShown(const VuZor::BASEIMAGE& image, int hint = 0) const {
    for (int k = 0; k < Frames(); ++k) {
      const int f = (hint + k) % Frames();
      if (MaxDifference(f, image) <= 2) return f;
    }
    return -1;
  }
};

}  // namespace vztest
