// Pixel access shared by the software filter loops: 32-bit ARGB pixels as little-endian words.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"
#include "VzGraphFilter.h"

namespace VuZor {

inline uint32_t* PixelRow(BASEIMAGE* image, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) + static_cast<intptr_t>(y) * image->Pitch);
}
inline const uint32_t* PixelRow(const BASEIMAGE* image, int y) {
  return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image->Pixels) +
                                           static_cast<intptr_t>(y) * image->Pitch);
}

inline int PixelBlue(uint32_t p) { return static_cast<int>(p & 0xFF); }
inline int PixelGreen(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int PixelRed(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int PixelAlpha(uint32_t p) { return static_cast<int>(p >> 24); }
// Each value is stored as its low byte.
inline uint32_t PackPixel(int blue, int green, int red, int alpha) {
  return (static_cast<uint32_t>(blue) & 0xFF) | (static_cast<uint32_t>(green) & 0xFF) << 8 |
         (static_cast<uint32_t>(red) & 0xFF) << 16 | (static_cast<uint32_t>(alpha) & 0xFF) << 24;
}

// A colour component in 0..1 as a byte.
inline int FilterColorByte(float component) {
  const float v = component * 255.0f;
  return v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<int>(v);
}

// Every pixel of dst from the pixel at the same place of src.
template <class F>
void MapPixels(const BASEIMAGE* src, BASEIMAGE* dst, F f) {
  for (int y = 0; y < dst->Height; ++y) {
    const uint32_t* in = PixelRow(src, y);
    uint32_t* out = PixelRow(dst, y);
    for (int x = 0; x < dst->Width; ++x) out[x] = f(in[x]);
  }
}

// MapPixels for a dear f: a pixel equal to the one before it (runs of one colour are common in game
// pictures) takes the result already made.
// lead, when given, does what it can of a row first and returns how many pixels that was.
template <class F, class L>
void MapPixelsReusing(const BASEIMAGE* src, BASEIMAGE* dst, F f, L lead) {
  for (int y = 0; y < dst->Height; ++y) {
    const uint32_t* in = PixelRow(src, y);
    uint32_t* out = PixelRow(dst, y);
    const int start = lead(in, out, dst->Width);
    if (start >= dst->Width) continue;
    uint32_t last = in[start], result = f(last);
    for (int x = start; x < dst->Width; ++x) {
      if (in[x] != last) {
        last = in[x];
        result = f(last);
      }
      out[x] = result;
    }
  }
}

template <class F>
void MapPixelsReusing(const BASEIMAGE* src, BASEIMAGE* dst, F f) {
  MapPixelsReusing(src, dst, f, [](const uint32_t*, uint32_t*, int) { return 0; });
}

// Every pixel of dst from the pixels at the same place of src and blend.
template <class F>
void MapPixelPairs(const BASEIMAGE* src, const BASEIMAGE* blend, BASEIMAGE* dst, F f) {
  for (int y = 0; y < dst->Height; ++y) {
    const uint32_t* in = PixelRow(src, y);
    const uint32_t* other = PixelRow(blend, y);
    uint32_t* out = PixelRow(dst, y);
    for (int x = 0; x < dst->Width; ++x) out[x] = f(in[x], other[x]);
  }
}

// The software run of a body whose result is a blank image of the rectangle's size: the images are
// prepared, the loop fills the destination from the source, and the result is written back.
template <class F>
int GraphFilter_RunSoftware(FILTER_RUN_INFO* info, F loop) {
  if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) != 0) return -1;
  loop(&info->SourceImage, &info->DestImage);
  return GraphFilter_WriteBack(info);
}

}  // namespace VuZor
