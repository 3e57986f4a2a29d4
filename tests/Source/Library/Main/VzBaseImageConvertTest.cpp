// The format-converting blit against a reference written here from the layouts' rules: the generic
// per-pixel path (widening by floor(v x (2^d - 1) / (2^s - 1)), full alpha, fill bits set) and each
// dedicated loop's own wording (drop, shift, swap, fixed top bits), over random images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "VzBaseImage.h"
#include "VzBaseImageConvertAvx2.h"

using namespace VuZor;

namespace {

// ---- Layouts ------------------------------------------------------------------------------------------

COLOR_FORMAT Mask(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  COLOR_FORMAT f;
  // The last three arguments, channel count, bits and float flag, are zero here, so the layout is
  // described by its depth and masks alone.
  BaseImage_MakeColorFormat(&f, depth, r, g, b, a, 0, 0, 0);
  return f;
}

COLOR_FORMAT Channels(int count, int bits, int isFloat) {
  COLOR_FORMAT f;
  // The reverse of Mask: depth and masks are zero, and the layout is given by how many equal
  // channels a pixel has and how wide they are.
  BaseImage_MakeColorFormat(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
  return f;
}

// Red 0xA0, green 0xB0 and blue 0xC0 have their low four bits clear, so cutting them to 6, 5 or 4
// bits loses nothing and the key can sit exactly in the narrow layouts. The top byte is 0, which
// lets a palette entry with alpha 0 compare equal to it.
const uint32_t kKey = 0x00A0B0C0;

// Builds a 256-colour layout from a fixed seed, so each run sees the same colours. Without alpha
// the entries' alpha bytes are 0, and the key rows rely on that when they compare a whole packed
// entry with kKey.
COLOR_FORMAT Palette(bool alpha, uint32_t seed) {
  COLOR_FORMAT f;
  BaseImage_MakeColorFormatPAL8(&f, alpha ? 1 : 0);
  std::mt19937 rng(seed);
  for (auto& e : f.Palette) {
    uint32_t v = rng();
    // The fields are filled in the order blue, green, red, alpha, as the key colour written to
    // entry 5 below shows.
    e = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
         alpha ? static_cast<uint8_t>(v >> 24) : uint8_t{0}};
  }
  // Entry 5 holds the key colour exactly (with alpha 0, so its value reads as the key).
  f.Palette[5] = {0xC0, 0xB0, 0xA0, 0};
  return f;
}

// A layout with a label for failure messages. It holds its own copy, while Row below points at the
// constants.
struct Named {
  const char* name;
  COLOR_FORMAT f;
};

// The masks apply to a pixel loaded with its first byte lowest, as Load does. So kRGB24 has blue
// in byte 0 and red in byte 2, and kBGR24 the other way round; the rules below index s[0] to s[2]
// on that basis.
const COLOR_FORMAT kRGB24 = Mask(24, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kBGR24 = Mask(24, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kR5G6B5 = Mask(16, 0xF800, 0x07E0, 0x001F, 0);
// Differs from kA1R5G5B5 just in the alpha mask: bit 15 is a fill bit here and alpha there. The
// tests treat the two as separate layouts with separate expected values.
const COLOR_FORMAT kX1R5G5B5 = Mask(16, 0x7C00, 0x03E0, 0x001F, 0);
const COLOR_FORMAT kA1R5G5B5 = Mask(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const COLOR_FORMAT kA4R4G4B4 = Mask(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
const COLOR_FORMAT kR5G5B5X1 = Mask(16, 0xF800, 0x07C0, 0x003E, 0);
const COLOR_FORMAT kR5G5B5A1 = Mask(16, 0xF800, 0x07C0, 0x003E, 0x0001);
const COLOR_FORMAT kARGB8 = Mask(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
const COLOR_FORMAT kABGR8 = Mask(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
const COLOR_FORMAT kXRGB8 = Mask(32, 0xFF0000, 0xFF00, 0xFF, 0);
const COLOR_FORMAT kXBGR8 = Mask(32, 0xFF, 0xFF00, 0xFF0000, 0);
const COLOR_FORMAT kCh1 = Channels(1, 8, 0);
const COLOR_FORMAT kCh2 = Channels(2, 8, 0);
// Different seeds, so a loop that mixed up the two palettes would give other colours.
const COLOR_FORMAT kPal = Palette(false, 1);
const COLOR_FORMAT kPalA = Palette(true, 2);

int Bytes(const COLOR_FORMAT& f) { return f.BytesPerPixel; }

// An 8-bit value at a channel width: narrower keeps the top bits, wider gets zero low bits.
uint32_t At(uint32_t c, int bits) { return bits <= 8 ? c >> (8 - bits) : c << (bits - 8); }

// Puts the lowest address in the lowest byte and reads bytewise, so it works at odd addresses,
// which the pitches in Blit produce. n may be at most 4.
uint32_t Load(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}

// A random source image in which about a third of the pixels carry the key colour.
std::vector<uint8_t> RandomSource(const COLOR_FORMAT& f, int width, int height, int pitch, uint32_t seed) {
  std::mt19937 rng(seed);
  // The padding bytes at the end of the rows are part of the buffer and get random values too.
  std::vector<uint8_t> data(size_t(pitch) * height);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const int n = Bytes(f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Two draws in three leave the pixel random. The rest get the key colour, without which the
      // matching branch of the key rows would hardly ever run on random data.
      if (rng() % 3 != 0) continue;
      uint8_t* p = data.data() + y * pitch + x * n;
      uint32_t r = kKey >> 16 & 0xFF, g = kKey >> 8 & 0xFF, b = kKey & 0xFF, v;
      // A palette pixel is an index, so the key goes in as index 5, the entry that Palette sets to
      // the key colour.
      if (f.BitDepth == 8) {
        p[0] = 5;
        continue;
      }
      // The key dropped into the layout, other bits random.
      v = rng() & ~(f.RedMask | f.GreenMask | f.BlueMask);
      // For R5G6B5 the channels become 0xA0 >> 3 = 20, 0xB0 >> 2 = 44 and 0xC0 >> 3 = 24, which
      // gives 20 << 11 | 44 << 5 | 24 = 0xA598. Fill and alpha bits keep their random values, so a
      // loop that compared them with the key would miss matches.
      v |= (At(r, f.RedBits) << f.RedShift) | (At(g, f.GreenBits) << f.GreenShift) | (At(b, f.BlueBits) << f.BlueShift);
      for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  return data;
}

// ---- The generic reference --------------------------------------------------------------------------

int Shift(uint32_t m) { return m ? __builtin_ctz(m) : 0; }
// The bit count equals the channel's width because each mask used here is one run of adjacent
// bits. An absent channel has width 0, which Conv tests for.
int Width(uint32_t m) { return m ? __builtin_popcount(m) : 0; }
uint32_t Get(uint32_t v, uint32_t m) { return m ? (v & m) >> Shift(m) : 0; }
// Narrowing keeps the top bits; widening scales and rounds down, so 16 in 5 bits becomes 16 x 255
// / 31 = 131 in 8. The test for zero widths must come first, since a source width of 0 would
// otherwise divide by (1 << 0) - 1 = 0.
uint32_t Conv(uint32_t v, int s, int d) {
  if (s == 0 || d == 0) return 0;
  if (s >= d) return v >> (s - d);
  return static_cast<uint32_t>(uint64_t{v} * ((1u << d) - 1) / ((1u << s) - 1));
}
// The final mask cuts off bits that would spill into a neighbouring channel.
uint32_t Put(uint32_t v, uint32_t m) { return m ? (v << Shift(m)) & m : 0; }

// Packs an entry with alpha on top and blue lowest. RefGeneric applies the palette layout's own
// masks to this value, so those masks must describe this order.
uint32_t EntryOf(const COLOR_FORMAT& f, int i) {
  const auto& e = f.Palette[i];
  return uint32_t{e.Alpha} << 24 | uint32_t{e.Red} << 16 | uint32_t{e.Green} << 8 | e.Blue;
}

uint32_t ReadSource(const COLOR_FORMAT& s, const uint8_t* p) {
  return s.BitDepth == 8 ? EntryOf(s, p[0]) : Load(p, Bytes(s));
}

// Raw red, green and blue of the key in the source layout (a palette: its nearest entry's colour).
void KeyRaw(const COLOR_FORMAT& s, uint32_t out[3]) {
  uint32_t r = kKey >> 16 & 0xFF, g = kKey >> 8 & 0xFF, b = kKey & 0xFF;
  if (s.BitDepth == 8) {
    // The starting distance, 1 << 30, lies above the largest possible one, 3 x 255 x 255 = 195075,
    // so some entry is chosen. The strict comparison keeps the first of equally near entries. With
    // the palettes here the distance is 0, because entry 5 is the key itself.
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      int dr = s.Palette[i].Red - int(r), dg = s.Palette[i].Green - int(g), db = s.Palette[i].Blue - int(b);
      if (dr * dr + dg * dg + db * db < bestD) bestD = dr * dr + dg * dg + db * db, best = i;
    }
    out[0] = s.Palette[best].Red, out[1] = s.Palette[best].Green, out[2] = s.Palette[best].Blue;
    return;
  }
  // A channel the source lacks has width 0, and At then shifts by 8 and yields 0, the same value
  // Get returns for an empty mask.
  out[0] = At(r, Width(s.RedMask));
  out[1] = At(g, Width(s.GreenMask));
  out[2] = At(b, Width(s.BlueMask));
}

// Computes the pixel the generic path must write for the source pixel at p, with no dither, skip
// or alpha image. Colours are converted one by one, then alpha is chosen, then the unused bits are
// filled.
uint32_t RefGeneric(const COLOR_FORMAT& s, const COLOR_FORMAT& d, const uint8_t* p, bool key) {
  const uint32_t v = ReadSource(s, p);
  const uint32_t sm[4] = {s.RedMask, s.GreenMask, s.BlueMask, s.AlphaMask};
  const uint32_t dm[4] = {d.RedMask, d.GreenMask, d.BlueMask, d.AlphaMask};
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= Put(Conv(Get(v, sm[k]), Width(sm[k]), Width(dm[k])), dm[k]);
  uint32_t alpha;
  // The key decides alpha just where the destination has alpha and the source has none. A source
  // with its own alpha passes it on even when the flag is set.
  if (key && d.AlphaMask && !s.AlphaMask) {
    uint32_t kr[3];
    KeyRaw(s, kr);
    // The comparison uses the raw source channels, before conversion, so two source colours that
    // become equal in a narrower destination are still told apart.
    bool match = Get(v, sm[0]) == kr[0] && Get(v, sm[1]) == kr[1] && Get(v, sm[2]) == kr[2];
    alpha = match ? 0 : dm[3] >> Shift(dm[3]);
  } else if (s.AlphaMask) {
    alpha = Conv(Get(v, sm[3]), Width(sm[3]), Width(dm[3]));
  } else {
    // An opaque pixel: the mask shifted down to bit 0 is the channel's largest value, 0xF for a
    // 4-bit alpha. For a destination without alpha this is 0 and Put adds nothing.
    alpha = dm[3] >> Shift(dm[3]);
  }
  out |= Put(alpha, dm[3]);
  if (d.BitDepth == 16 || d.BitDepth == 32) {
    // Bits that no channel claims are set: bit 15 for X1R5G5B5, the top byte for XRGB8, the top
    // two bits for the 10-bit layout. A 24-bit pixel whose masks cover it has none to set.
    uint32_t all = d.BitDepth == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    out |= all & ~(dm[0] | dm[1] | dm[2] | dm[3]);
  }
  return out;
}

// ---- Running a blit ----------------------------------------------------------------------------------

struct BlitRun {
  // The destination before the call is kept in full, so that bytes the blit should leave alone can
  // be compared afterwards.
  std::vector<uint8_t> src, dst, before;
  // Width and height are those of the rectangle. Both images are larger, and SrcPx and DstPx add
  // the offsets.
  int width, height, srcPitch, dstPitch;
  int result;
};

// Blits the rectangle (1, 2)-(1 + width, 2 + height) of a random source to (3, 1) of a random
// destination.
BlitRun Blit(const COLOR_FORMAT& s, const COLOR_FORMAT& d, int width, int height, uint32_t seed, int mirror, int key,
         int skip = 0, int dither = 0) {
  BlitRun r;
  r.width = width;
  r.height = height;
  // The 3 spare bytes, and the 1 below, give 2- and 4-byte pixels an odd pitch. Rows therefore
  // start at changing alignments and a loop that assumes aligned pixels is put to the test.
  r.srcPitch = (width + 4) * Bytes(s) + 3;
  r.dstPitch = (width + 6) * Bytes(d) + 1;
  r.src = RandomSource(s, width + 4, height + 3, r.srcPitch, seed);
  // The destination has its own generator with another seed, so its old contents do not repeat the
  // source.
  std::mt19937 rng(seed * 7 + 1);
  r.dst.resize(size_t(r.dstPitch) * (height + 2));
  for (auto& b : r.dst) b = static_cast<uint8_t>(rng());
  r.before = r.dst;
  // Right and bottom are exclusive. The offsets differ between source and destination and between
  // x and y, so a swapped pair shows up as wrong pixels.
  BASEIMAGE_RECT rect{1, 2, 1 + width, 2 + height};
  // After the rectangle come mirror, key to alpha, key colour, dither mode, alpha only, alpha from
  // red and skip, then a last flag that the index copies below use. The three arguments before the
  // destination position describe an alpha image, absent here.
  r.result = BaseImage_ConvertBlt(r.dst.data(), r.dstPitch, &d, r.src.data(), r.srcPitch, &s, nullptr, 0, nullptr, 3, 1,
                                  &rect, mirror, key, kKey, dither, 0, 0, skip, 0);
  return r;
}

// The offsets 2 and 1 repeat the rectangle's origin in Blit, and those in DstPx repeat the
// destination position. Change them together.
const uint8_t* SrcPx(const BlitRun& r, const COLOR_FORMAT& s, int x, int y) {
  return r.src.data() + (2 + y) * r.srcPitch + (1 + x) * Bytes(s);
}
uint32_t DstPx(const BlitRun& r, const COLOR_FORMAT& d, int x, int y) {
  return Load(r.dst.data() + (1 + y) * r.dstPitch + (3 + x) * Bytes(d), Bytes(d));
}

// Every destination byte outside the rectangle is as it was.
void ExpectOutsideUntouched(const BlitRun& r, const COLOR_FORMAT& d, const std::string& what) {
  const int n = Bytes(d);
  for (int y = 0; y < r.height + 2; ++y)
    for (int b = 0; b < r.dstPitch; ++b) {
      // Works in bytes, so padding, the columns to the left and right, and the one spare row above
      // and below all count as outside. A failed assertion ends just this helper; the calling test
      // carries on.
      bool inside = y >= 1 && y < 1 + r.height && b >= 3 * n && b < (3 + r.width) * n;
      if (!inside) {
        ASSERT_EQ(r.dst[y * r.dstPitch + b], r.before[y * r.dstPitch + b]) << what << " row " << y;
      }
    }
}

// ---- Dedicated loops ------------------------------------------------------------------------------------

using Rule = std::function<uint32_t(const uint8_t* s)>;

// The low bits are dropped without rounding. The key gives 0xA598 here and 0x52D8 in Drop555.
uint32_t Drop565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
uint32_t Drop555(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
uint32_t Bgr(uint32_t r, uint32_t g, uint32_t b) { return b << 16 | g << 8 | r; }
uint32_t V16(const uint8_t* s) { return Load(s, 2); }
uint32_t V32(const uint8_t* s) { return Load(s, 4); }
// 5- and 6-bit channels shifted up with zero low bits.
uint32_t R5(uint32_t v, int at) { return (v >> at & 31) << 3; }
// A full channel stays short of 255: 63 becomes 252, and 31 in R5 becomes 248. The generic path
// scales both to 255, so the two paths give different pixels for the same input.
uint32_t G6(uint32_t v) { return (v >> 5 & 63) << 2; }
bool KeyMatch24(uint32_t rgb) { return rgb == kKey; }

// One layout pair that has its own loop. The rule takes the source pixel's bytes and returns the
// whole destination pixel, fill bits included. The key flag is passed on to the blit and also
// marks the pair as dedicated for just that setting.
struct Row {
  const char* name;
  const COLOR_FORMAT* src;
  const COLOR_FORMAT* dst;
  int key;
  Rule rule;
};

std::vector<Row> DedicatedRows() {
  // Stands for full alpha and for set fill bits alike, since both occupy the top byte of the
  // 32-bit destinations.
  const uint32_t FF = 0xFF000000u;
  auto entry = [](const COLOR_FORMAT& f, const uint8_t* s) { return f.Palette[s[0]]; };
  // The key as a raw 16-bit source pixel, 0xA598 and 0x52D8. The 16-bit key rows compare in the
  // source layout instead of widening first.
  auto k565 = Drop565(0xA0, 0xB0, 0xC0), k555 = Drop555(0xA0, 0xB0, 0xC0);
  // Fill bits are a matter of the single loop and cannot be worked out from the layouts. BGR24
  // into X1R5G5B5 sets bit 15 while RGB24 into the same layout leaves it clear, and R5G6B5 into
  // XRGB8 leaves the top byte 0 while RGB24 sets it. Keep such differences when changing a row.
  return {
      {"ch1>ch1", &kCh1, &kCh1, 0, [](const uint8_t* s) { return uint32_t{s[0]}; }},
      {"ch1>ch2", &kCh1, &kCh2, 0, [](const uint8_t* s) { return s[0] * 0x0101u; }},
      {"ch1>ARGB8", &kCh1, &kARGB8, 0, [](const uint8_t* s) { return s[0] * 0x01010101u; }},
      {"ch1>XBGR8", &kCh1, &kXBGR8, 0, [](const uint8_t* s) { return s[0] * 0x01010101u; }},
      {"ch2>ch2", &kCh2, &kCh2, 0, [](const uint8_t* s) { return V16(s); }},
      {"ch2>ABGR8", &kCh2, &kABGR8, 0, [](const uint8_t* s) { return V16(s) * 0x00010001u; }},
      {"pal>R5G6B5", &kPal, &kR5G6B5, 0,
       [&](const uint8_t* s) { auto e = entry(kPal, s); return Drop565(e.Red, e.Green, e.Blue); }},
      {"pal>X1R5G5B5", &kPal, &kX1R5G5B5, 0,
       [&](const uint8_t* s) { auto e = entry(kPal, s); return Drop555(e.Red, e.Green, e.Blue); }},
      {"pal>ARGB8", &kPal, &kARGB8, 0,
       [&](const uint8_t* s) { auto e = entry(kPal, s); return Rgb(e.Red, e.Green, e.Blue) | FF; }},
      {"palA>ARGB8", &kPalA, &kARGB8, 0,
       [&](const uint8_t* s) { auto e = entry(kPalA, s); return Rgb(e.Red, e.Green, e.Blue) | uint32_t{e.Alpha} << 24; }},
      {"palA>ABGR8", &kPalA, &kABGR8, 0,
       [&](const uint8_t* s) { auto e = entry(kPalA, s); return Bgr(e.Red, e.Green, e.Blue) | uint32_t{e.Alpha} << 24; }},
      {"palA>XRGB8", &kPalA, &kXRGB8, 0,
       [&](const uint8_t* s) { auto e = entry(kPalA, s); return Rgb(e.Red, e.Green, e.Blue) | FF; }},
      {"pal>ABGR8", &kPal, &kABGR8, 0,
       [&](const uint8_t* s) { auto e = entry(kPal, s); return Bgr(e.Red, e.Green, e.Blue) | FF; }},
      {"pal>XRGB8", &kPal, &kXRGB8, 0,
       [&](const uint8_t* s) { auto e = entry(kPal, s); return Rgb(e.Red, e.Green, e.Blue) | FF; }},
      {"palA>R5G6B5", &kPalA, &kR5G6B5, 0,
       [&](const uint8_t* s) { auto e = entry(kPalA, s); return Drop565(e.Red, e.Green, e.Blue); }},
      {"palA>X1R5G5B5", &kPalA, &kX1R5G5B5, 0,
       [&](const uint8_t* s) { auto e = entry(kPalA, s); return Drop555(e.Red, e.Green, e.Blue); }},
      {"RGB24>XBGR8", &kRGB24, &kXBGR8, 0, [=](const uint8_t* s) { return Bgr(s[2], s[1], s[0]) | FF; }},
      {"BGR24>ARGB8", &kBGR24, &kARGB8, 0, [=](const uint8_t* s) { return Rgb(s[0], s[1], s[2]) | FF; }},
      {"BGR24>XBGR8", &kBGR24, &kXBGR8, 0, [=](const uint8_t* s) { return Bgr(s[0], s[1], s[2]) | FF; }},
      {"RGB24>R5G6B5", &kRGB24, &kR5G6B5, 0, [](const uint8_t* s) { return Drop565(s[2], s[1], s[0]); }},
      {"RGB24>X1R5G5B5", &kRGB24, &kX1R5G5B5, 0, [](const uint8_t* s) { return Drop555(s[2], s[1], s[0]); }},
      {"RGB24>ARGB8", &kRGB24, &kARGB8, 0, [=](const uint8_t* s) { return Rgb(s[2], s[1], s[0]) | FF; }},
      {"RGB24>XRGB8", &kRGB24, &kXRGB8, 0, [=](const uint8_t* s) { return Rgb(s[2], s[1], s[0]) | FF; }},
      {"RGB24>ABGR8", &kRGB24, &kABGR8, 0, [=](const uint8_t* s) { return Bgr(s[2], s[1], s[0]) | FF; }},
      {"BGR24>A1R5G5B5", &kBGR24, &kA1R5G5B5, 0,
       [](const uint8_t* s) { return Drop555(s[0], s[1], s[2]) | 0x8000; }},
      {"BGR24>X1R5G5B5", &kBGR24, &kX1R5G5B5, 0,
       [](const uint8_t* s) { return Drop555(s[0], s[1], s[2]) | 0x8000; }},
      {"BGR24>R5G6B5", &kBGR24, &kR5G6B5, 0, [](const uint8_t* s) { return Drop565(s[0], s[1], s[2]); }},
      {"BGR24>XRGB8", &kBGR24, &kXRGB8, 0, [=](const uint8_t* s) { return Rgb(s[0], s[1], s[2]) | FF; }},
      {"BGR24>ABGR8", &kBGR24, &kABGR8, 0, [=](const uint8_t* s) { return Bgr(s[0], s[1], s[2]) | FF; }},
      {"ARGB8>ABGR8", &kARGB8, &kABGR8, 0,
       [](const uint8_t* s) { uint32_t v = V32(s); return (v & 0xFF00FF00u) | (v >> 16 & 0xFF) | (v & 0xFF) << 16; }},
      {"ARGB8>XRGB8", &kARGB8, &kXRGB8, 0, [](const uint8_t* s) { return V32(s); }},
      {"A1R5G5B5>ABGR8", &kA1R5G5B5, &kABGR8, 0,
       [](const uint8_t* s) {
         uint32_t v = V16(s);
         // The single alpha bit becomes 0 or 0xFF. For example 0xFC00, alpha set and red 31, gives
         // 0xFF0000F8.
         return Bgr(R5(v, 10), R5(v, 5), R5(v, 0)) | (v & 0x8000 ? 0xFF000000u : 0);
       }},
      {"X1R5G5B5>A1R5G5B5", &kX1R5G5B5, &kA1R5G5B5, 0, [](const uint8_t* s) { return V16(s) | 0x8000; }},
      {"X1R5G5B5>A4R4G4B4", &kX1R5G5B5, &kA4R4G4B4, 0,
       [](const uint8_t* s) {
         uint32_t v = V16(s);
         // Each 5-bit channel loses its lowest bit, so 31 becomes 15, and the source's fill bit is
         // ignored. 0x7C00 gives 0xFF00.
         return 0xF000 | (v >> 10 & 31) >> 1 << 8 | (v >> 5 & 31) >> 1 << 4 | (v & 31) >> 1;
       }},
      {"X1R5G5B5>R5G6B5", &kX1R5G5B5, &kR5G6B5, 0,
       [](const uint8_t* s) {
         uint32_t v = V16(s), g = v >> 5 & 31;
         // Green grows to 6 bits by repeating its lowest bit: 16 gives 32, 17 gives 35 and 31
         // gives 63. Scaling as in Conv would give 34 for 17.
         return (v >> 10 & 31) << 11 | (g * 2 + (g & 1)) << 5 | (v & 31);
       }},
      {"X1R5G5B5>ARGB8", &kX1R5G5B5, &kARGB8, 0,
       [=](const uint8_t* s) { uint32_t v = V16(s); return Rgb(R5(v, 10), R5(v, 5), R5(v, 0)) | FF; }},
      {"X1R5G5B5>ABGR8", &kX1R5G5B5, &kABGR8, 0,
       [=](const uint8_t* s) { uint32_t v = V16(s); return Bgr(R5(v, 10), R5(v, 5), R5(v, 0)) | FF; }},
      {"R5G6B5>RGB24", &kR5G6B5, &kRGB24, 0,
       [](const uint8_t* s) { uint32_t v = V16(s); return Rgb(R5(v, 11), G6(v), R5(v, 0)); }},
      {"R5G6B5>ABGR8", &kR5G6B5, &kABGR8, 0,
       [=](const uint8_t* s) { uint32_t v = V16(s); return Bgr(R5(v, 11), G6(v), R5(v, 0)) | FF; }},
      {"R5G6B5>XRGB8", &kR5G6B5, &kXRGB8, 0,
       [](const uint8_t* s) { uint32_t v = V16(s); return Rgb(R5(v, 11), G6(v), R5(v, 0)); }},
      {"R5G6B5>A1R5G5B5", &kR5G6B5, &kA1R5G5B5, 0,
       [](const uint8_t* s) { uint32_t v = V16(s); return (v >> 11) << 10 | (v >> 6 & 31) << 5 | (v & 31) | 0x8000; }},
      {"R5G6B5>X1R5G5B5", &kR5G6B5, &kX1R5G5B5, 0,
       [](const uint8_t* s) { uint32_t v = V16(s); return (v >> 11) << 10 | (v >> 6 & 31) << 5 | (v & 31); }},
      {"R5G5B5X1>R5G6B5", &kR5G5B5X1, &kR5G6B5, 0,
       [](const uint8_t* s) {
         uint32_t v = V16(s);
         // Here green is just doubled, with its new low bit 0, so 31 gives 62 and not 63 as in the
         // X1R5G5B5 loop. Blue starts at bit 1 because bit 0 is the fill bit.
         return (v >> 11) << 11 | (v >> 6 & 31) * 2 << 5 | (v >> 1 & 31);
       }},
      {"R5G5B5X1>A1R5G5B5", &kR5G5B5X1, &kA1R5G5B5, 0, [](const uint8_t* s) { return V16(s) >> 1 | 0x8000; }},
      {"R5G5B5X1>X1R5G5B5", &kR5G5B5X1, &kX1R5G5B5, 0, [](const uint8_t* s) { return V16(s) >> 1 | 0x8000; }},
      {"R5G5B5X1>A4R4G4B4", &kR5G5B5X1, &kA4R4G4B4, 0,
       [](const uint8_t* s) {
         uint32_t v = V16(s);
         // The same narrowing as from X1R5G5B5, with the channels read one bit higher.
         return 0xF000 | (v >> 11) >> 1 << 8 | (v >> 6 & 31) >> 1 << 4 | (v >> 1 & 31) >> 1;
       }},
      {"R5G5B5X1>ARGB8", &kR5G5B5X1, &kARGB8, 0,
       [=](const uint8_t* s) { uint32_t v = V16(s); return Rgb(R5(v, 11), R5(v, 6), R5(v, 1)) | FF; }},
      {"XBGR8>ARGB8", &kXBGR8, &kARGB8, 0,
       [=](const uint8_t* s) { return Rgb(s[0], s[1], s[2]) | FF; }},
      {"XBGR8>XRGB8", &kXBGR8, &kXRGB8, 0,
       [=](const uint8_t* s) { return Rgb(s[0], s[1], s[2]) | FF; }},
      {"XBGR8>R5G6B5", &kXBGR8, &kR5G6B5, 0, [](const uint8_t* s) { return Drop565(s[0], s[1], s[2]); }},
      {"XBGR8>X1R5G5B5", &kXBGR8, &kX1R5G5B5, 0, [](const uint8_t* s) { return Drop555(s[0], s[1], s[2]); }},
      {"XRGB8>R5G6B5", &kXRGB8, &kR5G6B5, 0, [](const uint8_t* s) { return Drop565(s[2], s[1], s[0]); }},
      {"XRGB8>X1R5G5B5", &kXRGB8, &kX1R5G5B5, 0, [](const uint8_t* s) { return Drop555(s[2], s[1], s[0]); }},
      {"XRGB8>ABGR8", &kXRGB8, &kABGR8, 0, [=](const uint8_t* s) { return Bgr(s[2], s[1], s[0]) | FF; }},
      // Key to alpha.
      {"key pal>A1R5G5B5", &kPal, &kA1R5G5B5, 1,
       [&](const uint8_t* s) {
         auto e = entry(kPal, s);
         // The match is made on the full 8-bit entry, not on the narrowed result. An entry that
         // merely drops to the same 15 bits as the key stays opaque.
         return Drop555(e.Red, e.Green, e.Blue) | (EntryOf(kPal, s[0]) == kKey ? 0 : 0x8000u);
       }},
      {"key pal>ARGB8", &kPal, &kARGB8, 1,
       [&](const uint8_t* s) {
         auto e = entry(kPal, s);
         // A matching pixel loses its alpha but keeps its colour, so index 5 becomes 0x00A0B0C0
         // rather than 0.
         return Rgb(e.Red, e.Green, e.Blue) | (EntryOf(kPal, s[0]) == kKey ? 0 : FF);
       }},
      {"key pal>ABGR8", &kPal, &kABGR8, 1,
       [&](const uint8_t* s) {
         auto e = entry(kPal, s);
         return Bgr(e.Red, e.Green, e.Blue) | (EntryOf(kPal, s[0]) == kKey ? 0 : FF);
       }},
      {"key RGB24>ARGB8", &kRGB24, &kARGB8, 1,
       [=](const uint8_t* s) { return Rgb(s[2], s[1], s[0]) | (KeyMatch24(Rgb(s[2], s[1], s[0])) ? 0 : FF); }},
      {"key RGB24>A1R5G5B5", &kRGB24, &kA1R5G5B5, 1,
       [=](const uint8_t* s) {
         // The comparison comes before the narrowing: 0xA0B0C0 gives 0x52D8 with alpha clear,
         // while 0xA1B0C0 has the same 15 colour bits and gives 0xD2D8.
         return Drop555(s[2], s[1], s[0]) | (KeyMatch24(Rgb(s[2], s[1], s[0])) ? 0 : 0x8000u);
       }},
      {"key BGR24>ABGR8", &kBGR24, &kABGR8, 1,
       [=](const uint8_t* s) { return Bgr(s[0], s[1], s[2]) | (KeyMatch24(Rgb(s[0], s[1], s[2])) ? 0 : FF); }},
      {"key RGB24>ABGR8", &kRGB24, &kABGR8, 1,
       [=](const uint8_t* s) { return Bgr(s[2], s[1], s[0]) | (KeyMatch24(Rgb(s[2], s[1], s[0])) ? 0 : FF); }},
      {"key BGR24>ARGB8", &kBGR24, &kARGB8, 1,
       [=](const uint8_t* s) { return Rgb(s[0], s[1], s[2]) | (KeyMatch24(Rgb(s[0], s[1], s[2])) ? 0 : FF); }},
      {"key BGR24>A1R5G5B5", &kBGR24, &kA1R5G5B5, 1,
       [=](const uint8_t* s) {
         return Drop555(s[0], s[1], s[2]) | (KeyMatch24(Rgb(s[0], s[1], s[2])) ? 0 : 0x8000u);
       }},
      {"key X1R5G5B5>ARGB8", &kX1R5G5B5, &kARGB8, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         // Bit 15 has to be masked off for the comparison because RandomSource leaves it random.
         // R5 needs no such step, since it picks out its own five bits.
         return Rgb(R5(v, 10), R5(v, 5), R5(v, 0)) | ((v & 0x7FFF) == k555 ? 0 : FF);
       }},
      {"key R5G6B5>R5G5B5A1", &kR5G6B5, &kR5G5B5A1, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         // The match takes in the sixth green bit, though the result drops it. 0xA598 gives
         // 0xA5B0, and 0xA5B8, with green 45 instead of 44, gives the same colour with alpha set,
         // 0xA5B1.
         return (v >> 11) << 11 | (v >> 6 & 31) << 6 | (v & 31) << 1 | (v == k565 ? 0 : 1);
       }},
      {"key R5G6B5>A1R5G5B5", &kR5G6B5, &kA1R5G5B5, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         return (v >> 11) << 10 | (v >> 6 & 31) << 5 | (v & 31) | (v == k565 ? 0 : 0x8000);
       }},
      {"key R5G6B5>ARGB8", &kR5G6B5, &kARGB8, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         // The key survives the trip: 20 << 3, 44 << 2 and 24 << 3 are 0xA0, 0xB0 and 0xC0 again,
         // so a matching pixel reads 0x00A0B0C0.
         return Rgb(R5(v, 11), G6(v), R5(v, 0)) | (v == k565 ? 0 : FF);
       }},
      {"key R5G6B5>ABGR8", &kR5G6B5, &kABGR8, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         return Bgr(R5(v, 11), G6(v), R5(v, 0)) | (v == k565 ? 0 : FF);
       }},
      {"key X1R5G5B5>R5G5B5A1", &kX1R5G5B5, &kR5G5B5A1, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s) & 0x7FFF;
         // One shift moves the three channels together, and bit 0 is then free for alpha: the key
         // 0x52D8 becomes 0xA5B0.
         return v << 1 | (v == k555 ? 0 : 1);
       }},
      {"key X1R5G5B5>A1R5G5B5", &kX1R5G5B5, &kA1R5G5B5, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s) & 0x7FFF;
         return v | (v == k555 ? 0 : 0x8000);
       }},
      {"key X1R5G5B5>ABGR8", &kX1R5G5B5, &kABGR8, 1,
       [=](const uint8_t* s) {
         uint32_t v = V16(s);
         return Bgr(R5(v, 10), R5(v, 5), R5(v, 0)) | ((v & 0x7FFF) == k555 ? 0 : FF);
       }},
      {"key XRGB8>ABGR8", &kXRGB8, &kABGR8, 1,
       [=](const uint8_t* s) { return Bgr(s[2], s[1], s[0]) | (Rgb(s[2], s[1], s[0]) == kKey ? 0 : FF); }},
  };
}

// Runs each row of the table through the blit unmirrored and compares pixel by pixel with the
// row's rule, which is handed the same source bytes.
TEST(ConvertBltDedicated, EveryLoopFollowsItsRowOverRandomImages) {
  for (const Row& row : DedicatedRows()) {
    // A single pixel, and two odd widths that leave a remainder in a loop working on blocks of
    // pixels.
    for (int size : {1, 7, 33}) {
      BlitRun r = Blit(*row.src, *row.dst, size, 3, static_cast<uint32_t>(size * 131 + row.name[4]), 0, row.key);
      ASSERT_EQ(r.result, 0) << row.name;
      int matches = 0;
      for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
          const uint8_t* s = SrcPx(r, *row.src, x, y);
          uint32_t expect = row.rule(s);
          // DstPx loads just the destination's own bytes, so the expected value is cut to that
          // size. Four-byte pixels are left out because a shift by 32 is undefined.
          if (Bytes(*row.dst) < 4) expect &= (1u << (8 * Bytes(*row.dst))) - 1;
          ASSERT_EQ(DstPx(r, *row.dst, x, y), expect) << row.name << " at " << x << "," << y << " size " << size;
          if (row.key && (expect & row.dst->AlphaMask) == 0) ++matches;
        }
      // At 33 x 3 = 99 pixels, about a third carrying the key, matches must turn up; at width 1
      // there may be none. This keeps a key row from passing without having met the key.
      if (row.key && size == 33) {
        EXPECT_GT(matches, 0) << row.name;
      }
      ExpectOutsideUntouched(r, *row.dst, row.name);
    }
  }
}

// Images of a megabyte and more: every row, the last ones included, with pitches that keep the
// stores aligned and pitches that do not, and nothing outside the rectangle touched.
TEST(ConvertBltDedicated, LargeImagesConvertEveryRow) {
  struct Case {
    // Without padding, 257 x 1023 x 4 = 1,051,644 and 300 x 875 x 4 = 1,050,000 bytes lie just
    // above 1,048,576. The destination pitches are 1032, 2080 and 1216, of which 1216 alone is a
    // multiple of 64.
    int width, height, srcPitch, dstPitch;
  } cases[] = {{257, 1023, 257 * 4 + 12, 257 * 4 + 4}, {512, 1030, 512 * 4, 512 * 4 + 32}, {300, 875, 1216, 1216}};
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    // The destination has a spare row and 8 more bytes. The image starts 4 bytes in, so stores
    // before its first byte or past its last row still land in the buffer and are found.
    std::vector<uint8_t> src(size_t(c.srcPitch) * c.height), dst(size_t(c.dstPitch) * (c.height + 1) + 8);
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    for (auto& b : dst) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before = dst;
    BASEIMAGE_RECT rect{0, 0, c.width, c.height};
    ASSERT_EQ(BaseImage_ConvertBlt(dst.data() + 4, c.dstPitch, &kARGB8, src.data(), c.srcPitch, &kXRGB8, nullptr, 0,
                                   nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 0),
              0);
    for (size_t i = 0; i < dst.size(); ++i) {
      // For the first four bytes this wraps round to a huge number, which is why the condition
      // below tests i >= 4 before it relies on x and y.
      const size_t at = i - 4;
      const size_t y = at / size_t(c.dstPitch), x = at % size_t(c.dstPitch);
      if (i >= 4 && y < size_t(c.height) && x < size_t(c.width) * 4) {
        // Both layouts keep their colours in the same places, so the three colour bytes are copied
        // and the top byte, number 3, is set to 0xFF.
        const uint8_t want = x % 4 == 3 ? 0xFF : src[y * size_t(c.srcPitch) + x];
        ASSERT_EQ(dst[i], want) << c.width << "x" << c.height << " row " << y << " byte " << x;
      } else {
        ASSERT_EQ(dst[i], before[i]) << c.width << "x" << c.height << " outside, byte " << i;
      }
    }
  }
}

// The vector rows of the 32-bit masking loop, each the processor has (the blit takes only the
// widest): every width from none to past two 64-byte lines and a long row, at every 4-byte place
// of either side within a line, against (s & keep) | fixed, and not a byte outside the row written.
TEST(ConvertBltDedicated, EveryVectorRowOfTheMaskLoopCoversItsRowExactly) {
  using RowFn = void (*)(uint8_t*, const uint8_t*, int, uint32_t, uint32_t);
  std::vector<std::pair<const char*, RowFn>> rows;
  // A row function may be called only where its instructions exist, so the list is built from what
  // the processor reports.
  if (BaseImage_ConvertAvx2Usable()) rows.push_back({"AVX2", BaseImage_MaskOr32Avx2});
  if (BaseImage_ConvertAvx512Usable()) rows.push_back({"AVX-512", BaseImage_MaskOr32Avx512});
  if (rows.empty()) GTEST_SKIP() << "the processor has no vector rows";
  std::mt19937 rng(11);
  // The longest row needs 1999 x 4 + 60 = 8056 bytes, which fits in 8064. The extra 2048 bytes
  // behind the destination catch stores that run past the end.
  std::vector<uint8_t> src(4 * 2000 + 64), dst(4 * 2000 + 64 + 2048), before;
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  std::vector<int> widths;
  for (int n = 0; n <= 40; ++n) widths.push_back(n);
  widths.push_back(1999);
  // Source offsets run from 0 to 60 in steps of 4. The destination does the same up to width 39,
  // and for widths 40 and 1999 it moves in steps of 12.
  for (const auto& [name, row] : rows)
    for (int n : widths)
      for (int sAt = 0; sAt < 64; sAt += 4)
        for (int dAt = 0; dAt < 64; dAt += (n < 40 ? 4 : 12)) {
          // Fresh contents for each run, so that correct bytes left by an earlier one cannot hide
          // a pixel that was not written.
          for (auto& b : dst) b = static_cast<uint8_t>(rng());
          before = dst;
          row(dst.data() + dAt, src.data() + sAt, n, 0x00FFFFFF, 0xFF000000);
          std::vector<uint8_t> want = before;
          for (size_t at = 0; at < size_t(n) * 4; ++at) want[size_t(dAt) + at] = at % 4 == 3 ? 0xFF : src[size_t(sAt) + at];
          // The whole buffer is compared, margins included, and the position is searched for just
          // on a mismatch. FAIL leaves the test at the first one.
          if (dst != want) {
            const size_t i = size_t(std::mismatch(dst.begin(), dst.end(), want.begin()).first - dst.begin());
            FAIL() << name << ", " << n << " pixels, source at " << sAt << ", destination at " << dAt << ": byte " << i
                   << " is " << int(dst[i]) << ", not " << int(want[i]);
          }
        }
}

// ---- The generic path ------------------------------------------------------------------------------------

TEST(ConvertBltGeneric, EveryMaskPairMatchesTheReference) {
  // The last layout has 10-bit channels, so widening from 8 bits and narrowing from 10 are
  // covered, and its top two bits are fill. Palettes appear as sources only.
  const Named layouts[] = {{"RGB24", kRGB24},       {"BGR24", kBGR24},       {"R5G6B5", kR5G6B5},
                           {"X1R5G5B5", kX1R5G5B5}, {"A1R5G5B5", kA1R5G5B5}, {"A4R4G4B4", kA4R4G4B4},
                           {"R5G5B5A1", kR5G5B5A1}, {"ARGB8", kARGB8},       {"ABGR8", kABGR8},
                           {"XRGB8", kXRGB8},       {"XBGR8", kXBGR8},       {"R10", Mask(32, 0x3FF00000, 0xFFC00, 0x3FF, 0)}};
  const Named sources[] = {{"pal", kPal}, {"palA", kPalA}};
  const std::vector<Row> rows = DedicatedRows();
  std::vector<Named> srcs(std::begin(layouts), std::end(layouts));
  srcs.insert(srcs.end(), std::begin(sources), std::end(sources));
  for (const Named& s : srcs)
    for (const Named& d : layouts)
      for (int key : {0, 1}) {
        // Compares the whole structure, palette and alpha mask included, so X1R5G5B5 and A1R5G5B5
        // count as different layouts.
        if (std::memcmp(&s.f, &d.f, sizeof(COLOR_FORMAT)) == 0) continue;  // the same-layout copy
        bool sameColour = s.f.BitDepth == d.f.BitDepth && s.f.RedMask == d.f.RedMask &&
                          s.f.GreenMask == d.f.GreenMask && s.f.BlueMask == d.f.BlueMask;
        // The same condition as in RefGeneric. Where it is false the blit still receives the flag,
        // but the expected pixel, and the search for a dedicated loop, are those of a plain
        // conversion.
        bool keyOn = key && d.f.AlphaMask && !s.f.AlphaMask;
        if (keyOn && sameColour) continue;  // the key loop of equal colour layouts
        // DedicatedRows is the list of exceptions: a loop added to the blit needs its row there,
        // or this test will hold it to the generic rule.
        bool dedicated = false;
        for (const Row& row : rows)
          if (std::memcmp(row.src, &s.f, sizeof(COLOR_FORMAT)) == 0 &&
              std::memcmp(row.dst, &d.f, sizeof(COLOR_FORMAT)) == 0 && row.key == (keyOn ? 1 : 0))
            dedicated = true;
        // Mirrored, every pair goes through the generic path; unmirrored, those without a loop.
        for (int mirror : {1, 0}) {
          // A dedicated loop may differ from the reference by design of its rule, for instance 128
          // against 131 for a 5-bit 16, so these pairs are judged by the test above.
          if (mirror == 0 && dedicated) continue;
          std::string what = std::string(s.name) + ">" + d.name + (key ? " key" : "") + (mirror ? " mirrored" : "");
          BlitRun r = Blit(s.f, d.f, 9, 4, static_cast<uint32_t>(what.size() * 17 + key), mirror, key);
          ASSERT_EQ(r.result, 0) << what;
          for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
              uint32_t expect = RefGeneric(s.f, d.f, SrcPx(r, s.f, x, y), keyOn);
              if (Bytes(d.f) < 4) expect &= (1u << (8 * Bytes(d.f))) - 1;
              // Mirroring moves pixels within the rectangle: of nine columns, source column 0
              // lands in column 8 and column 4 stays.
              ASSERT_EQ(DstPx(r, d.f, mirror ? r.width - 1 - x : x, y), expect) << what << " at " << x << "," << y;
            }
          ExpectOutsideUntouched(r, d.f, what);
        }
      }
}

TEST(ConvertBltGeneric, SkipLeavesKeyPixelsAndAlphaImageFeedsAlpha) {
  // Skip through the generic path: R5G6B5 into ARGB8 has no dedicated loop.
  const uint32_t key565 = Drop565(0xA0, 0xB0, 0xC0);
  // For skipping, the key is given as a raw source pixel, 0xA598. For key to alpha, Blit passes
  // the 8-bit colour kKey whatever the source layout is.
  uint16_t src[4] = {static_cast<uint16_t>(key565), 0xFFFF, static_cast<uint16_t>(key565), 0x0000};
  // Small distinct values, so a skipped pixel can be recognised by its old content.
  uint32_t dst[4] = {1, 2, 3, 4};
  BASEIMAGE_RECT rect{0, 0, 4, 1};
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 16, &kARGB8, src, 8, &kR5G6B5, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, key565,
                                 0, 0, 0, 1, 0),
            0);
  EXPECT_EQ(dst[0], 1u);
  // 31 and 63 both scale to 255, so white stays white here, where the dedicated R5G6B5 loops would
  // give 248 and 252.
  EXPECT_EQ(dst[1], 0xFFFFFFFFu);
  EXPECT_EQ(dst[2], 3u);
  EXPECT_EQ(dst[3], 0xFF000000u);

  // An alpha image: its red channel, widened from 5 bits, becomes the alpha.
  uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
  // The alpha image has its own layout and pitch, independent of source and destination.
  uint16_t alpha[2] = {0x8000, 0xF800};  // red 16 and 31
  BASEIMAGE_RECT two{0, 0, 2, 1};
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 16, &kARGB8, rgb, 6, &kRGB24, alpha, 4, &kR5G6B5, 0, 0, &two, 0, 0, 0, 0, 0, 0, 0,
                                 0),
            0);
  EXPECT_EQ(dst[0], 0x83030201u);  // 16 x 255 / 31 = 131
  EXPECT_EQ(dst[1], 0xFF060504u);

  // Alpha only, alpha from red: the source red becomes the alpha, colours 0.
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 16, &kARGB8, rgb, 6, &kRGB24, nullptr, 0, nullptr, 0, 0, &two, 0, 0, 0, 0, 1, 1,
                                 0, 0),
            0);
  EXPECT_EQ(dst[0], 0x03000000u);
  EXPECT_EQ(dst[1], 0x06000000u);
}

TEST(ConvertBltGeneric, DitherModes) {
  // ARGB8 into R5G6B5: red 0x0C drops 4 low bits (of 3); ordered dither adds 1 where the matrix
  // value x 8 / 16 is below them; the carry mode adds 1 each time the sum passes 7.
  std::vector<uint32_t> src(8, 0xFF0C0000);
  BASEIMAGE_RECT rect{0, 0, 4, 2};
  // After x 8 / 16 the thresholds are 0, 4, 1, 5 in the first row and 6, 2, 7, 3 in the second.
  const int matrix[2][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}};
  uint16_t dst[8];
  // Both reds have 1 as their top five bits, with 4 and 6 left over. With 4, the thresholds 0, 1,
  // 2 and 3 let four of the eight pixels rise to 2; with 6, all but the pixels at 6 and 7 rise.
  for (uint32_t red : {0x0Cu, 0x0Eu}) {
    std::vector<uint32_t> ordered(8, 0xFF000000u | red << 16);
    EXPECT_EQ(BaseImage_ConvertBlt(dst, 8, &kR5G6B5, ordered.data(), 16, &kARGB8, nullptr, 0, nullptr, 0, 0, &rect, 0,
                                   0, 0, 1, 0, 0, 0, 0),
              0);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(dst[i] >> 11, 1u + (matrix[i / 4][i % 4] * 8 / 16 < int(red & 7) ? 1 : 0)) << i << " red " << red;
  }
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 8, &kR5G6B5, src.data(), 16, &kARGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0,
                                 2, 0, 0, 0, 0),
            0);
  const unsigned carry[8] = {1, 2, 1, 2, 1, 2, 1, 2};  // 4, 8 > 7 -> +1 and keep 0, ...
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i] >> 11, carry[i]) << i;
  // Low bits 7 each: the sum passes 7 only on the second pixel (14), then keeps 6, 13, ...
  std::vector<uint32_t> seven(8, 0xFF0F0000);
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 8, &kR5G6B5, seven.data(), 16, &kARGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0,
                                 0, 2, 0, 0, 0, 0),
            0);
  // The fifth pixel starts the second row and is expected to be raised too. That holds because the
  // remainder, 4 after the first row, carries over: 4 + 7 = 11. Starting again at 0 would leave
  // this pixel at 1.
  const unsigned carry7[8] = {1, 2, 2, 2, 2, 2, 2, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i] >> 11, carry7[i]) << i;
  // Full channels never overflow their width.
  std::vector<uint32_t> white(8, 0xFFFFFFFF);
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 8, &kR5G6B5, white.data(), 16, &kARGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0,
                                 0, 1, 0, 0, 0, 0),
            0);
  // Red 31 has 7 left over and the first threshold is 0, so the dither would add 1. The result
  // must stay at 31 instead of running into the next channel or wrapping to 0.
  EXPECT_EQ(dst[0], 0xFFFF);
}

TEST(ConvertBltGeneric, FloatAndSixteenBitChannels) {
  const COLOR_FORMAT f32 = Channels(4, 32, 1), f16 = Channels(4, 16, 1), c16 = Channels(4, 16, 0),
                     f32one = Channels(1, 32, 1);
  BASEIMAGE_RECT one{0, 0, 1, 1};
  float px[4] = {1.5f, 0.5f, -1.0f, 0.25f};
  uint32_t out = 0;
  EXPECT_EQ(BaseImage_ConvertBlt(&out, 4, &kARGB8, px, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  // Floats are clamped to 0 to 1 and then cut off: red 1.5 gives 0xFF, green 0.5 x 255 = 127.5
  // gives 0x7F, blue -1 gives 0 and alpha 63.75 gives 0x3F.
  EXPECT_EQ(out, 0x3FFF7F00u);
  float gray = 0.5f;
  EXPECT_EQ(BaseImage_ConvertBlt(&out, 4, &kARGB8, &gray, 4, &f32one, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                 0),
            0);
  EXPECT_EQ(out, 0xFF7FFFFFu);  // missing channels read as 1.0
  uint32_t argb = 0x80FF0033;
  float back[4];
  EXPECT_EQ(BaseImage_ConvertBlt(back, 16, &f32, &argb, 4, &kARGB8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                 0),
            0);
  EXPECT_FLOAT_EQ(back[0], 1.0f);
  // Blue 0x33 is 51, and 51 / 255 = 0.2. The channels are stored as red, green, blue, alpha, so
  // blue is number 2.
  EXPECT_FLOAT_EQ(back[2], 0.2f);
  EXPECT_FLOAT_EQ(back[3], 128.0f / 255.0f);
  uint16_t halves[4];
  EXPECT_EQ(BaseImage_ConvertBlt(halves, 8, &f16, px, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  // 0x3800 is 0.5 as a half-precision float.
  EXPECT_EQ(halves[1], 0x3800);
  uint16_t c[4];
  EXPECT_EQ(BaseImage_ConvertBlt(c, 8, &c16, &argb, 4, &kARGB8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(c[0], 65535);
  // 65535 / 255 is exactly 257, so 0x33 becomes 0x3333 and the way back to 8 bits below restores
  // the old pixel without loss.
  EXPECT_EQ(c[2], 0x33 * 65535 / 255);
  EXPECT_EQ(c[3], 0x80 * 65535 / 255);
  uint32_t fromC = 0;
  EXPECT_EQ(BaseImage_ConvertBlt(&fromC, 4, &kARGB8, c, 8, &c16, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  EXPECT_EQ(fromC, 0x80FF0033u);
  float copy[4];
  EXPECT_EQ(BaseImage_ConvertBlt(copy, 16, &f32, px, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0),
            0);
  // Equal layouts are copied bit for bit, so 1.5 and -1.0 come through unclamped.
  EXPECT_EQ(std::memcmp(copy, px, 16), 0);
}

// ---- The rules in front of the loops -----------------------------------------------------------------------

TEST(ConvertBltRules, EdgeCases) {
  BASEIMAGE_RECT none{2, 0, 2, 1}, one{0, 0, 1, 1};
  uint32_t out = 0x12345678;
  uint16_t white16 = 0xFFFF;
  // The rectangle has equal left and right edges. An empty one is answered with -1 and the
  // destination is left as it was.
  EXPECT_EQ(BaseImage_ConvertBlt(&out, 4, &kXRGB8, &white16, 2, &kR5G6B5, nullptr, 0, nullptr, 0, 0, &none, 0, 0, 0, 0,
                                 0, 0, 0, 0),
            -1);
  EXPECT_EQ(out, 0x12345678u);
  struct {
    const COLOR_FORMAT* src;
    const COLOR_FORMAT* dst;
    uint32_t in, out;
  } cases[] = {{&kR5G6B5, &kXRGB8, 0xFFFF, 0x00F8FCF8},   {&kR5G6B5, &kARGB8, 0xFFFF, 0xFFFFFFFF},
               {&kX1R5G5B5, &kARGB8, 0x7FFF, 0xFFF8F8F8}, {&kX1R5G5B5, &kR5G6B5, 17 << 5, 35 << 5},
               {&kX1R5G5B5, &kR5G6B5, 16 << 5, 32 << 5}};
  for (auto& c : cases) {
    // A 2-byte destination fills just the lower half, so the upper half must start at 0 for the
    // comparison as a 32-bit number.
    out = 0;
    EXPECT_EQ(BaseImage_ConvertBlt(&out, 4, c.dst, &c.in, 4, c.src, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                   0),
              0);
    EXPECT_EQ(out, c.out) << std::hex << c.in;
  }

  // Key to alpha from RGB24 into ARGB8.
  uint8_t rgb[6] = {0xFF, 0x00, 0xFF, 0xFE, 0x00, 0xFF};
  uint32_t two[2];
  BASEIMAGE_RECT r2{0, 0, 2, 1};
  EXPECT_EQ(BaseImage_ConvertBlt(two, 8, &kARGB8, rgb, 6, &kRGB24, nullptr, 0, nullptr, 0, 0, &r2, 0, 1, 0xFF00FF, 0, 0,
                                 0, 0, 0),
            0);
  EXPECT_EQ(two[0], 0x00FF00FFu);
  EXPECT_EQ(two[1], 0xFFFF00FEu);

  // One 8-bit channel of width 9 into two channels.
  uint8_t ch[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint16_t ch2[9];
  BASEIMAGE_RECT r9{0, 0, 9, 1};
  EXPECT_EQ(BaseImage_ConvertBlt(ch2, 18, &kCh2, ch, 9, &kCh1, nullptr, 0, nullptr, 0, 0, &r9, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ch2[i], (i + 1) * 0x0101);
}

TEST(ConvertBltRules, IndexCopiesRemapsAndNibbles) {
  COLOR_FORMAT pal = kPal, other = kPal;
  uint8_t idx[3] = {3, 200, 7}, out[3] = {0, 0, 0};
  BASEIMAGE_RECT r3{0, 0, 3, 1};
  // Equal palettes copy the indices unchanged. With the last argument set, the expected result is
  // 200, the highest index in the row.
  EXPECT_EQ(BaseImage_ConvertBlt(out, 3, &other, idx, 3, &pal, nullptr, 0, nullptr, 0, 0, &r3, 0, 0, 0, 0, 0, 0, 0, 1),
            200);
  EXPECT_EQ(std::memcmp(out, idx, 3), 0);
  // Different palettes: indices map through their colours.
  std::memset(other.Palette, 0, sizeof(other.Palette));
  other.Palette[9] = pal.Palette[200];
  other.Palette[4] = pal.Palette[3];
  other.Palette[4].Alpha = 77;  // alpha takes no part
  other.Palette[1] = pal.Palette[7];
  // The colours of indices 3, 200 and 7 now sit at 4, 9 and 1. The result is 0 this time, although
  // the last argument is still set.
  EXPECT_EQ(BaseImage_ConvertBlt(out, 3, &other, idx, 3, &pal, nullptr, 0, nullptr, 0, 0, &r3, 0, 0, 0, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 1);
  // A mask source into a palette: its raw channels find the nearest entry.
  uint32_t x[2] = {uint32_t{pal.Palette[3].Red} << 16 | uint32_t{pal.Palette[3].Green} << 8 | pal.Palette[3].Blue, 0};
  BASEIMAGE_RECT r1{0, 0, 1, 1};
  EXPECT_EQ(BaseImage_ConvertBlt(out, 3, &other, x, 8, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r1, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(out[0], 4);
  // With alpha from red the palette rule steps aside and the generic path writes the low byte.
  EXPECT_EQ(BaseImage_ConvertBlt(out, 3, &other, x, 8, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r1, 0, 0, 0, 0, 0, 1, 0, 0),
            0);
  // Pairs of indices into 4-bit pixels.
  uint8_t five[5] = {1, 2, 3, 4, 5}, nib[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  COLOR_FORMAT p4 = kPal;
  p4.BitDepth = 4;
  BASEIMAGE_RECT r5{0, 0, 5, 1};
  // Two pixels share a byte, the first in the low half: 1 and 2 give 0x21. Destination x 2 means
  // byte 1, so byte 0 stays, and the odd fifth pixel is stored with an upper half of 0.
  EXPECT_EQ(BaseImage_ConvertBlt(nib, 4, &p4, five, 5, &pal, nullptr, 0, nullptr, 2, 0, &r5, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  const uint8_t expect[4] = {0xEE, 0x21, 0x43, 0x05};
  EXPECT_EQ(std::memcmp(nib, expect, 4), 0);
  // An odd destination x would start in the middle of a byte and is refused with -1, as is a
  // source that has no indices, in the next call.
  EXPECT_EQ(BaseImage_ConvertBlt(nib, 4, &p4, five, 5, &pal, nullptr, 0, nullptr, 1, 0, &r5, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(BaseImage_ConvertBlt(nib, 4, &p4, x, 8, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r1, 0, 0, 0, 0, 0, 0, 0, 0), -1);
}

TEST(ConvertBltRules, SameLayoutCopiesMirrorAndSkip) {
  uint32_t src[3] = {0x11111111, kKey, 0x33333333}, dst[3] = {7, 8, 9};
  BASEIMAGE_RECT r3{0, 0, 3, 1};
  // Skip works in the plain copy as well: the middle pixel equals the key and the destination
  // keeps its 8.
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 12, &kXRGB8, src, 12, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r3, 0, 0, kKey, 0, 0, 0,
                                 1, 0),
            0);
  EXPECT_EQ(dst[0], 0x11111111u);
  EXPECT_EQ(dst[1], 8u);
  EXPECT_EQ(dst[2], 0x33333333u);
  // Mirrored, the skip flag is ignored.
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 12, &kXRGB8, src, 12, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r3, 1, 0, kKey, 0, 0, 0,
                                 1, 0),
            0);
  EXPECT_EQ(dst[0], 0x33333333u);
  EXPECT_EQ(dst[1], kKey);
  EXPECT_EQ(dst[2], 0x11111111u);
  // Equal colour masks with key to alpha: the key pixel loses its alpha bits, every other gets them.
  uint32_t argb[3] = {0x00A0B0C0, 0x12A0B0C1, 0xFFA0B0C0};
  EXPECT_EQ(BaseImage_ConvertBlt(dst, 12, &kARGB8, argb, 12, &kXRGB8, nullptr, 0, nullptr, 0, 0, &r3, 1, 1, kKey, 0, 0,
                                 0, 0, 0),
            0);
  EXPECT_EQ(dst[2], 0x00A0B0C0u);
  EXPECT_EQ(dst[1], 0xFFA0B0C1u);
  EXPECT_EQ(dst[0], 0x00A0B0C0u);
}

}  // namespace
