// The format-converting blit: identical-layout copies, dedicated loops for the frequent layout
// pairs, and the generic per-pixel path behind them.
#include <cstring>

#include "VzBaseImage.h"
#include "VzBaseImageConvertAvx2.h"

namespace VuZor {

namespace {

inline uint32_t Ld16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Ld24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }
// Goes through memcpy because the address need not be a multiple of four.
inline uint32_t Ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void St16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void St24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline void St32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Reads a pixel of 1 to 4 bytes with the first byte lowest; another size gives 0 without touching
// p. StN mirrors this and writes nothing for such a size.
uint32_t LdN(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return Ld16(p);
    case 3:
      return Ld24(p);
    case 4:
      return Ld32(p);
    default:
      return 0;
  }
}

void StN(uint8_t* p, int bytes, uint32_t v) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<uint8_t>(v);
      break;
    case 2:
      St16(p, v);
      break;
    case 3:
      St24(p, v);
      break;
    case 4:
      St32(p, v);
      break;
    default:
      break;
  }
}

// Gives a palette entry the shape of an ARGB8 pixel: blue 1, green 2, red 3, alpha 4 become
// 0x04030201. Generic then takes the channels out with the palette format's own masks.
inline uint32_t EntryValue(const COLOR_FORMAT& f, int index) {
  const COLOR_PALETTE_ENTRY& e = f.Palette[index];
  return uint32_t{e.Blue} | uint32_t{e.Green} << 8 | uint32_t{e.Red} << 16 | uint32_t{e.Alpha} << 24;
}

// The rectangle of one blit: where each row starts on both sides.
struct Area {
  uint8_t* dest;
  int destPitch;
  const uint8_t* src;
  int srcPitch;
  int destX, destY, srcX, srcY, width, height;
  // The products are formed in 64 bits so that large images do not overflow. With srcPitch 16,
  // srcY 1, srcX 3 and 3 bytes per pixel, row 1 starts at 32 + 9 = 41. Nothing is clipped here;
  // the rectangle must lie inside both images.
  const uint8_t* SrcRow(int y, int bpp) const {
    return src + int64_t{srcY + y} * srcPitch + int64_t{srcX} * bpp;
  }
  uint8_t* DestRow(int y, int bpp) const { return dest + int64_t{destY + y} * destPitch + int64_t{destX} * bpp; }
};

// One loop over the rectangle; the compiler keeps the pixel rule inline.
template <int SB, int DB, class F>
void Rows(const Area& a, F f) {
  // SB and DB are the bytes per pixel of source and destination, and f receives a pointer to one
  // pixel on each side. Pixels are visited left to right, so mirrored blits cannot use it.
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* s = a.SrcRow(y, SB);
    uint8_t* d = a.DestRow(y, DB);
    for (int x = 0; x < a.width; ++x, s += SB, d += DB) f(s, d);
  }
}

// Layouts the dedicated loops know, by their exact masks.
enum Kind {
  // A source or destination of this kind makes Dedicated decline the pair, which leaves it to
  // Generic.
  K_OTHER,
  K_CH8_1,
  K_CH8_2,
  K_PAL8,
  K_RGB24,  // bytes blue, green, red (red 0x00FF0000)
  K_BGR24,  // bytes red, green, blue (red 0x000000FF)
  K_R5G6B5,
  K_X1R5G5B5,
  K_A1R5G5B5,
  K_A4R4G4B4,
  K_R5G5B5X1,  // red 0xF800, green 0x07C0, blue 0x003E, no alpha
  K_R5G5B5A1,  // the same with alpha 0x0001
  K_X16_555,   // 0x7C00 / 0x03E0 / 0x001F with an alpha mask other than 0 or 0x8000
  K_ARGB8,
  K_ABGR8,
  K_XRGB8,
  K_XBGR8,
};

// The alpha mask has to match as well; that alone separates K_X1R5G5B5 from K_A1R5G5B5.
bool Masks(const COLOR_FORMAT& f, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return f.RedMask == r && f.GreenMask == g && f.BlueMask == b && f.AlphaMask == a;
}

Kind Classify(const COLOR_FORMAT& f) {
  // Layouts described by channels are sorted by channel count before the bit depth is looked at.
  // Only one or two integer channels of 8 bits have a kind of their own.
  if (f.ChannelCount != 0) {
    if (f.ChannelBits != 8 || f.IsFloat) return K_OTHER;
    return f.ChannelCount == 1 ? K_CH8_1 : f.ChannelCount == 2 ? K_CH8_2 : K_OTHER;
  }
  switch (f.BitDepth) {
    case 8:
      return K_PAL8;
    case 16:
      if (Masks(f, 0xF800, 0x07E0, 0x001F, 0)) return K_R5G6B5;
      if (Masks(f, 0x7C00, 0x03E0, 0x001F, 0)) return K_X1R5G5B5;
      if (Masks(f, 0x7C00, 0x03E0, 0x001F, 0x8000)) return K_A1R5G5B5;
      if (Masks(f, 0x0F00, 0x00F0, 0x000F, 0xF000)) return K_A4R4G4B4;
      if (Masks(f, 0xF800, 0x07C0, 0x003E, 0)) return K_R5G5B5X1;
      if (Masks(f, 0xF800, 0x07C0, 0x003E, 0x0001)) return K_R5G5B5A1;
      // Has to come after the two exact 555 tests, since it ignores alpha and would otherwise
      // claim both of them.
      if (f.RedMask == 0x7C00 && f.GreenMask == 0x03E0 && f.BlueMask == 0x001F) return K_X16_555;
      return K_OTHER;
    case 24:
      if (Masks(f, 0x00FF0000, 0x0000FF00, 0x000000FF, 0)) return K_RGB24;
      if (Masks(f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0)) return K_BGR24;
      return K_OTHER;
    case 32:
      if (Masks(f, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)) return K_ARGB8;
      if (Masks(f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)) return K_ABGR8;
      if (Masks(f, 0x00FF0000, 0x0000FF00, 0x000000FF, 0)) return K_XRGB8;
      if (Masks(f, 0x000000FF, 0x0000FF00, 0x00FF0000, 0)) return K_XBGR8;
      return K_OTHER;
    default:
      return K_OTHER;
  }
}

bool IsRgb32(Kind k) { return k == K_ARGB8 || k == K_XRGB8; }      // red 0x00FF0000
bool IsBgr32(Kind k) { return k == K_ABGR8 || k == K_XBGR8; }      // red 0x000000FF
bool Is555Dest(Kind k) { return k == K_X1R5G5B5 || k == K_A1R5G5B5 || k == K_X16_555; }

// 8-bit colour into the 16-bit layouts by dropping low bits.
inline uint32_t To565(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3); }
// Drops the low three bits of each channel without rounding: red 255, green 128, blue 7 become 31,
// 16, 0, which is 0x7E00. The top bit is left 0 for the caller to set.
inline uint32_t To555(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }
// Exchanges the lowest and third bytes and leaves green and the top byte in place: 0x11223344
// becomes 0x11443322. Applying it twice restores the value.
inline uint32_t Swap(uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFF) | (v & 0xFF) << 16; }
// Leaves the top byte 0, so callers add the alpha. Any kind that is not red-high is treated as
// red-low, so dk must be one of the four 32-bit kinds.
inline uint32_t Place(Kind dk, uint32_t r, uint32_t g, uint32_t b) {
  return IsRgb32(dk) ? (r << 16 | g << 8 | b) : (b << 16 | g << 8 | r);
}

// The processor is asked once, on first use, and the answer is kept for later blits.
bool Avx2() {
  static const bool avx2 = BaseImage_ConvertAvx2Usable();
  return avx2;
}

// A palette source maps through a table of its 256 converted entries.
template <class F>
void PaletteLoop(const Area& a, int destBytes, F entry) {
  // The entry rule runs 256 times per blit and each pixel then costs one lookup. The whole table
  // is filled because a source byte can hold any index. A destBytes other than 2 is taken as 4.
  uint32_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = entry(i);
  if (destBytes == 2)
    Rows<1, 2>(a, [&](const uint8_t* s, uint8_t* d) { St16(d, table[*s]); });
  else if (Avx2())
    for (int y = 0; y < a.height; ++y) BaseImage_Palette32Avx2(a.DestRow(y, 4), a.SrcRow(y, 1), a.width, table);
  else
    Rows<1, 4>(a, [&](const uint8_t* s, uint8_t* d) { St32(d, table[*s]); });
}

// 24-bit pixels into 32-bit ones with the fourth byte 255 (under key, 0 where the colour is the
// key's); swap: the first and third bytes change places. false: no vector loop here.
bool Rgb24To32(const Area& a, bool swap, bool key, uint32_t keyInPlace) {
  // Returning false happens before anything is written, so the caller can go on to its plain loop.
  if (!Avx2()) return false;
  for (int y = 0; y < a.height; ++y) BaseImage_Rgb24To32Avx2(a.DestRow(y, 4), a.SrcRow(y, 3), a.width, swap, key, keyInPlace);
  return true;
}

// Returns true when a dedicated loop handled the pair.
bool Dedicated(const Area& a, const COLOR_FORMAT& sf, const COLOR_FORMAT& df, bool key, uint32_t keyColor) {
  // Each refusal comes before the first pixel is written, so the caller can hand the whole blit to
  // Generic. Mirror, skip, dither and alpha images are unknown here, and the caller has to rule
  // them out first.
  Kind sk = Classify(sf), dk = Classify(df);
  if (sk == K_OTHER || dk == K_OTHER) return false;
  const uint32_t kr = keyColor >> 16 & 0xFF, kg = keyColor >> 8 & 0xFF, kb = keyColor & 0xFF;
  const uint32_t keyRgb = keyColor & 0xFFFFFF;

  // These loops widen by shifting: a 5-bit 31 becomes 248, while Widen in the general path makes
  // it 255. Moving a pair from one path to the other therefore changes its pixels.
  if (!key) {
    switch (sk) {
      case K_CH8_1:
        if (dk == K_CH8_1) {
          Rows<1, 1>(a, [](const uint8_t* s, uint8_t* d) { d[0] = s[0]; });
          return true;
        }
        if (dk == K_CH8_2) {
          Rows<1, 2>(a, [](const uint8_t* s, uint8_t* d) { d[0] = d[1] = s[0]; });
          return true;
        }
        if (dk == K_ARGB8 || dk == K_ABGR8 || dk == K_XRGB8 || dk == K_XBGR8) {
          // The multiplication repeats the byte in all four places, the top one included: 0x80
          // becomes 0x80808080.
          Rows<1, 4>(a, [](const uint8_t* s, uint8_t* d) { St32(d, s[0] * 0x01010101u); });
          return true;
        }
        return false;
      case K_CH8_2:
        if (dk == K_CH8_2) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) { std::memcpy(d, s, 2); });
          return true;
        }
        if (dk == K_ARGB8 || dk == K_ABGR8 || dk == K_XRGB8 || dk == K_XBGR8) {
          // The two channels are repeated as a pair: bytes 10, 20 become 10, 20, 10, 20, so the
          // second channel also ends up in the top byte.
          Rows<2, 4>(a, [](const uint8_t* s, uint8_t* d) { St32(d, Ld16(s) * 0x00010001u); });
          return true;
        }
        return false;
      case K_PAL8: {
        // The entries' alpha counts only when the palette format declares alpha bits; otherwise
        // the destination gets 255.
        const bool srcAlpha = sf.AlphaBits != 0;
        if (dk == K_R5G6B5) {
          PaletteLoop(a, 2, [&](int i) {
            return To565(sf.Palette[i].Red, sf.Palette[i].Green, sf.Palette[i].Blue);
          });
          return true;
        }
        if (dk == K_X1R5G5B5) {
          PaletteLoop(a, 2, [&](int i) {
            return To555(sf.Palette[i].Red, sf.Palette[i].Green, sf.Palette[i].Blue);
          });
          return true;
        }
        // K_XBGR8 is not listed, so a palette source with that destination goes on to the general
        // path.
        if (dk == K_ARGB8 || dk == K_ABGR8 || dk == K_XRGB8) {
          PaletteLoop(a, 4, [&](int i) {
            const COLOR_PALETTE_ENTRY& e = sf.Palette[i];
            uint32_t alpha = dk != K_XRGB8 && srcAlpha ? e.Alpha : 255;
            return Place(dk, e.Red, e.Green, e.Blue) | alpha << 24;
          });
          return true;
        }
        return false;
      }
      case K_RGB24:
      case K_BGR24: {
        // Both byte orders share the code below; R and B pick the right byte, and green is the
        // middle one either way.
        const bool rgb = sk == K_RGB24;  // bytes blue, green, red
        auto R = [rgb](const uint8_t* s) -> uint32_t { return rgb ? s[2] : s[0]; };
        auto B = [rgb](const uint8_t* s) -> uint32_t { return rgb ? s[0] : s[2]; };
        if (dk == K_R5G6B5) {
          Rows<3, 2>(a, [&](const uint8_t* s, uint8_t* d) { St16(d, To565(R(s), s[1], B(s))); });
          return true;
        }
        if (rgb && dk == K_X1R5G5B5) {
          Rows<3, 2>(a, [&](const uint8_t* s, uint8_t* d) { St16(d, To555(R(s), s[1], B(s))); });
          return true;
        }
        // With red in the first byte, all three 555 layouts are accepted and get their top bit
        // set, even where that bit is no alpha. The branch above leaves it 0.
        if (!rgb && Is555Dest(dk)) {
          Rows<3, 2>(a, [&](const uint8_t* s, uint8_t* d) { St16(d, To555(R(s), s[1], B(s)) | 0x8000); });
          return true;
        }
        // The outer bytes change places exactly when the two sides disagree on where red lies:
        // K_RGB24 into a red-low layout, or K_BGR24 into a red-high one.
        if ((IsRgb32(dk) || IsBgr32(dk)) && Rgb24To32(a, rgb != IsRgb32(dk), false, 0)) return true;
        if (IsRgb32(dk)) {
          Rows<3, 4>(a, [&](const uint8_t* s, uint8_t* d) { St32(d, Place(K_ARGB8, R(s), s[1], B(s)) | 0xFF000000u); });
          return true;
        }
        if (IsBgr32(dk)) {
          Rows<3, 4>(a, [&](const uint8_t* s, uint8_t* d) { St32(d, Place(K_ABGR8, R(s), s[1], B(s)) | 0xFF000000u); });
          return true;
        }
        return false;
      }
      case K_ARGB8:
        if (dk == K_ABGR8) {
          Rows<4, 4>(a, [](const uint8_t* s, uint8_t* d) { St32(d, Swap(Ld32(s))); });
          return true;
        }
        if (dk == K_XRGB8) {
          // The top byte keeps the source alpha.
          for (int y = 0; y < a.height; ++y) std::memcpy(a.DestRow(y, 4), a.SrcRow(y, 4), size_t(a.width) * 4);
          return true;
        }
        return false;
      case K_A1R5G5B5:
        if (dk == K_ABGR8) {
          Rows<2, 4>(a, [](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            // Five bits are moved up by three, so the brightest value is 248, and the single alpha
            // bit becomes 0 or 255.
            uint32_t r = (v >> 10 & 31) << 3, g = (v >> 5 & 31) << 3, b = (v & 31) << 3;
            St32(d, b << 16 | g << 8 | r | (v & 0x8000 ? 0xFF000000u : 0));
          });
          return true;
        }
        return false;
      case K_X1R5G5B5:
        if (dk == K_A1R5G5B5) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) { St16(d, Ld16(s) | 0x8000); });
          return true;
        }
        if (dk == K_A4R4G4B4) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            // Keeps the top four of the five bits of each channel and sets full alpha: 0x7FFF
            // becomes 0xFFFF.
            St16(d, 0xF000 | (v >> 11 & 15) << 8 | (v >> 6 & 15) << 4 | (v >> 1 & 15));
          });
          return true;
        }
        if (dk == K_R5G6B5) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) {
            // Green grows from five to six bits by repeating its lowest bit: 31 becomes 63, 16
            // becomes 32 and 1 becomes 3.
            uint32_t v = Ld16(s), g5 = v >> 5 & 31;
            St16(d, (v >> 10 & 31) << 11 | (g5 * 2 + (g5 & 1)) << 5 | (v & 31));
          });
          return true;
        }
        if (dk == K_ARGB8 || dk == K_ABGR8) {
          Rows<2, 4>(a, [dk](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            St32(d, Place(dk, (v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3) | 0xFF000000u);
          });
          return true;
        }
        return false;
      case K_R5G6B5:
        if (dk == K_RGB24) {
          Rows<2, 3>(a, [](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            // Each shift joins two steps, widening the channel to 8 bits and moving it to its
            // byte: red goes up 3 and then 16, hence 19; green goes up 2 and then 8, hence 10.
            St24(d, (v >> 11) << 19 | (v >> 5 & 63) << 10 | (v & 31) << 3);
          });
          return true;
        }
        if (dk == K_ABGR8 || dk == K_XRGB8) {
          // The fourth byte is 255 for K_ABGR8 and 0 for K_XRGB8. The vector loop gets the same
          // value, so both ways have to be kept in step.
          const uint32_t top = dk == K_ABGR8 ? 0xFF000000u : 0;
          if (Avx2()) {
            for (int y = 0; y < a.height; ++y)
              BaseImage_R5G6B5To32Avx2(a.DestRow(y, 4), a.SrcRow(y, 2), a.width, dk == K_ABGR8, top);
            return true;
          }
          Rows<2, 4>(a, [dk, top](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            St32(d, Place(dk, (v >> 11) << 3, (v >> 5 & 63) << 2, (v & 31) << 3) | top);
          });
          return true;
        }
        if (dk == K_A1R5G5B5 || dk == K_X1R5G5B5) {
          const uint32_t top = dk == K_A1R5G5B5 ? 0x8000 : 0;
          Rows<2, 2>(a, [top](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            // Green loses its lowest bit by being read from bit 6 instead of bit 5; red and blue
            // keep their five bits.
            St16(d, (v >> 11) << 10 | (v >> 6 & 31) << 5 | (v & 31) | top);
          });
          return true;
        }
        return false;
      case K_R5G5B5X1:
        if (dk == K_R5G6B5) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            // Red and green already sit where the target wants their top bits, so only blue moves
            // down by one. 0xFFFE becomes 0xFFDF, with green 62 because its new low bit is 0.
            St16(d, (v & 0xFFC0) | (v >> 1 & 31));
          });
          return true;
        }
        if (Is555Dest(dk)) {
          // The three channels lie one bit higher than in a 555 layout, so a single shift places
          // them all and frees the top bit, which is then set.
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) { St16(d, Ld16(s) >> 1 | 0x8000); });
          return true;
        }
        if (dk == K_A4R4G4B4) {
          Rows<2, 2>(a, [](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            St16(d, 0xF000 | (v >> 12 & 15) << 8 | (v >> 7 & 15) << 4 | (v >> 2 & 15));
          });
          return true;
        }
        if (dk == K_ARGB8 || dk == K_ABGR8) {
          Rows<2, 4>(a, [dk](const uint8_t* s, uint8_t* d) {
            uint32_t v = Ld16(s);
            St32(d, Place(dk, (v >> 11) << 3, (v >> 6 & 31) << 3, (v >> 1 & 31) << 3) | 0xFF000000u);
          });
          return true;
        }
        return false;
      case K_XBGR8:
      case K_XRGB8: {
        const bool bgr = sk == K_XBGR8;
        // The byte exchange would carry the source's unused top byte along; the OR overrides it
        // with 255.
        if (bgr && IsRgb32(dk)) {
          Rows<4, 4>(a, [](const uint8_t* s, uint8_t* d) { St32(d, Swap(Ld32(s)) | 0xFF000000u); });
          return true;
        }
        if (!bgr && dk == K_ABGR8) {
          Rows<4, 4>(a, [](const uint8_t* s, uint8_t* d) { St32(d, Swap(Ld32(s)) | 0xFF000000u); });
          return true;
        }
        if (dk == K_R5G6B5 || dk == K_X1R5G5B5) {
          const bool six = dk == K_R5G6B5;
          Rows<4, 2>(a, [bgr, six](const uint8_t* s, uint8_t* d) {
            uint32_t r = bgr ? s[0] : s[2], b = bgr ? s[2] : s[0];
            St16(d, six ? To565(r, s[1], b) : To555(r, s[1], b));
          });
          return true;
        }
        return false;
      }
      default:
        return false;
    }
  }

  // Key-to-alpha: the destination has alpha; a matching pixel gets alpha 0, any other full alpha.
  const bool to5551 = dk == K_R5G5B5A1, to1555 = dk == K_A1R5G5B5, to32 = dk == K_ARGB8 || dk == K_ABGR8;
  // The key is compared at the precision of the source. For the 16-bit layouts it is first cut to
  // their depth, so keys 0xFF0000 and 0xF80000 both become red 31 and match the same pixels.
  switch (sk) {
    case K_PAL8:
      if (to1555 || to32) {
        PaletteLoop(a, to32 ? 4 : 2, [&](int i) {
          const COLOR_PALETTE_ENTRY& e = sf.Palette[i];
          // The entry is compared with its alpha byte included, so a key of the form 0x00RRGGBB
          // finds only entries whose alpha is 0.
          bool match = EntryValue(sf, i) == keyColor;
          if (to32) return Place(dk, e.Red, e.Green, e.Blue) | (match ? 0 : 0xFF000000u);
          return To555(e.Red, e.Green, e.Blue) | (match ? 0 : 0x8000u);
        });
        return true;
      }
      return false;
    case K_RGB24:
    case K_BGR24:
      if (to1555 || to32) {
        const bool rgb = sk == K_RGB24;
        // The key is a colour 0xRRGGBB; one with higher bits set matches nothing.
        if (to32 && keyColor <= 0xFFFFFFu &&
            Rgb24To32(a, rgb != IsRgb32(dk), true, IsRgb32(dk) ? keyColor : Swap(keyColor)))
          return true;
        // Reached for 32-bit output when AVX2 is not usable or the key lies above 0xFFFFFF; the
        // comparison below then fails for every pixel, since the assembled colour has only 24
        // bits.
        if (to32)
          Rows<3, 4>(a, [&](const uint8_t* s, uint8_t* d) {
            uint32_t r = rgb ? s[2] : s[0], b = rgb ? s[0] : s[2];
            bool match = (r << 16 | uint32_t{s[1]} << 8 | b) == keyColor;
            St32(d, Place(dk, r, s[1], b) | (match ? 0 : 0xFF000000u));
          });
        else
          Rows<3, 2>(a, [&](const uint8_t* s, uint8_t* d) {
            uint32_t r = rgb ? s[2] : s[0], b = rgb ? s[0] : s[2];
            bool match = (r << 16 | uint32_t{s[1]} << 8 | b) == keyColor;
            St16(d, To555(r, s[1], b) | (match ? 0 : 0x8000u));
          });
        return true;
      }
      return false;
    case K_R5G6B5: {
      const uint32_t k = To565(kr, kg, kb);
      if (to5551 || to1555) {
        Rows<2, 2>(a, [=](const uint8_t* s, uint8_t* d) {
          uint32_t v = Ld16(s), r = v >> 11, g = v >> 6 & 31, b = v & 31;
          // All six green bits take part in the match, though only five are written. Two pixels
          // that come out with the same colour can thus differ in alpha.
          bool match = v == k;
          if (to5551)
            St16(d, r << 11 | g << 6 | b << 1 | (match ? 0 : 1));
          else
            St16(d, r << 10 | g << 5 | b | (match ? 0 : 0x8000));
        });
        return true;
      }
      if (to32) {
        Rows<2, 4>(a, [=](const uint8_t* s, uint8_t* d) {
          uint32_t v = Ld16(s);
          St32(d, Place(dk, (v >> 11) << 3, (v >> 5 & 63) << 2, (v & 31) << 3) | (v == k ? 0 : 0xFF000000u));
        });
        return true;
      }
      return false;
    }
    case K_X1R5G5B5: {
      const uint32_t k = To555(kr, kg, kb);
      if (to5551 || to1555) {
        Rows<2, 2>(a, [=](const uint8_t* s, uint8_t* d) {
          // The unused top bit is cleared before the comparison because k never has it set. The
          // 5551 layout is then the same 15 bits moved up by one, with the alpha in bit 0.
          uint32_t v = Ld16(s) & 0x7FFF;
          bool match = v == k;
          St16(d, to5551 ? (v << 1 | (match ? 0 : 1)) : (v | (match ? 0 : 0x8000)));
        });
        return true;
      }
      if (to32) {
        Rows<2, 4>(a, [=](const uint8_t* s, uint8_t* d) {
          uint32_t v = Ld16(s);
          bool match = (v & 0x7FFF) == k;
          St32(d, Place(dk, (v >> 10 & 31) << 3, (v >> 5 & 31) << 3, (v & 31) << 3) | (match ? 0 : 0xFF000000u));
        });
        return true;
      }
      return false;
    }
    case K_XRGB8:
      if (dk == K_ABGR8) {
        Rows<4, 4>(a, [=](const uint8_t* s, uint8_t* d) {
          uint32_t v = Ld32(s);
          // The top byte is ignored on both sides of the comparison, and it is removed before the
          // exchange so that it cannot leak into the new alpha.
          St32(d, Swap(v & 0xFFFFFF) | ((v & 0xFFFFFF) == keyRgb ? 0 : 0xFF000000u));
        });
        return true;
      }
      return false;
    default:
      return false;
  }
}

// ---- The generic path ----------------------------------------------------------------------------

bool IsChannel16(const COLOR_FORMAT& f) { return f.ChannelCount != 0 && f.ChannelBits == 16 && !f.IsFloat; }
bool IsWide(const COLOR_FORMAT& f) { return f.IsFloat || IsChannel16(f); }  // float or 16-bit channels

// A layout of 8-bit channels is handled as the mask layout of the same bytes (red lowest).
COLOR_FORMAT AsMaskLayout(const COLOR_FORMAT& f) {
  // Formats that are not 8-bit integer channels come back unchanged. Two channels turn into a
  // 16-bit layout with red 0xFF and green 0xFF00; blue and alpha get mask 0 and count as absent.
  if (f.ChannelCount == 0 || f.ChannelBits != 8 || f.IsFloat) return f;
  static const uint32_t kMasks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  uint32_t m[4] = {0, 0, 0, 0};
  for (int i = 0; i < f.ChannelCount && i < 4; ++i) m[i] = kMasks[i];
  COLOR_FORMAT r;
  BaseImage_MakeColorFormat(&r, f.ChannelCount * 8, m[0], m[1], m[2], m[3], 0, 0, 0);
  return r;
}

// Converts a channel value from width s to width d.
inline uint32_t Widen(uint32_t v, int s, int d) {
  if (d == 0) return 0;
  if (s == 0) return 0;
  // Narrowing drops low bits. Widening maps full to full: from 5 to 8 bits, 31 gives 248 + 7 = 255
  // and 16 gives 128 + 3 = 131. The zero tests above also keep the divisor below from becoming 0.
  if (s >= d) return v >> (s - d);
  uint32_t k = uint32_t{1} << (d - s);
  return static_cast<uint32_t>(v * k + uint64_t{v} * (k - 1) / ((uint64_t{1} << s) - 1));
}

inline uint32_t Channel(uint32_t v, uint32_t mask, int shift) { return (v & mask) >> shift; }

// The channels of a float or 16-bit-channel pixel as floats (missing ones 1.0).
void ReadWideF(const COLOR_FORMAT& f, const uint8_t* p, float out[4]) {
  // Integer channels are scaled so that 65535 becomes 1.0, while float values pass unclamped and
  // may lie outside 0 to 1.
  for (int c = 0; c < 4; ++c) {
    if (c >= f.ChannelCount) {
      out[c] = 1.0f;
    } else if (f.IsFloat && f.ChannelBits == 32) {
      std::memcpy(&out[c], p + c * 4, 4);
    } else if (f.IsFloat && f.ChannelBits == 16) {
      out[c] = BaseImage_HalfToFloat(static_cast<uint16_t>(Ld16(p + c * 2)));
    } else if (f.ChannelBits == 16) {
      out[c] = static_cast<float>(Ld16(p + c * 2)) / 65535.0f;
    } else {
      out[c] = 0.0f;
    }
  }
}

// Missing channels read as 0xFFFF, the integer counterpart of the 1.0 in ReadWideF.
void ReadWide16(const COLOR_FORMAT& f, const uint8_t* p, uint32_t out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = c < f.ChannelCount ? Ld16(p + c * 2) : 0xFFFF;
}

// Clamps to 0 through 255 and truncates instead of rounding, so 0.5 gives 127. A NaN fails both
// comparisons and becomes 0.
inline uint32_t FloatTo8(float c) { return c > 1.0f ? 255 : c > 0.0f ? static_cast<uint32_t>(c * 255.0f) : 0; }
inline uint32_t FloatTo16(float c) {
  return c > 1.0f ? 65535 : c > 0.0f ? static_cast<uint32_t>(c * 65535.0f) : 0;
}

// Writes only the channels the layout has and does not clamp. A channel width other than 16 or 32
// bits writes nothing.
void WriteWideF(const COLOR_FORMAT& f, uint8_t* p, const float v[4]) {
  for (int c = 0; c < f.ChannelCount && c < 4; ++c) {
    if (f.ChannelBits == 32)
      std::memcpy(p + c * 4, &v[c], 4);
    else if (f.ChannelBits == 16)
      St16(p + c * 2, BaseImage_FloatToHalf(v[c]));
  }
}

void WriteWide16(const COLOR_FORMAT& f, uint8_t* p, const uint32_t v[4]) {
  for (int c = 0; c < f.ChannelCount && c < 4; ++c) St16(p + c * 2, v[c]);
}

// Thresholds for ordered dithering, with every value from 0 to 15 exactly once, so a dropped
// remainder rounds up in a matching share of each 4 by 4 block.
const int kDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The options after BaseImage_ConvertBlt has settled conflicts: key is off when another alpha
// source wins, and skip is off under mirror.
struct Options {
  bool mirror, key, alphaOnly, alphaFromRed, skip, alphaImage;
  uint32_t keyColor;
  // 0 means none, 1 the fixed pattern of kDither, and any other value carries the remainder from
  // pixel to pixel.
  int dither;
};

// The generic rule for plain integer pixels without options, decided once per blit instead of
// per pixel: either every channel keeps its place (a mask and fixed bits), or each channel of at
// most 8 bits goes through a table of its converted values. Gives exactly the generic results.
template <int SB, int DB>
void TableRows(const Area& a, const uint32_t (*table)[256], const uint8_t* shift, uint32_t fixed) {
  for (int y = 0; y < a.height; ++y) {
    const uint8_t* s = a.SrcRow(y, SB);
    uint8_t* d = a.DestRow(y, DB);
    for (int x = 0; x < a.width; ++x, s += SB, d += DB) {
      // An index can contain bits of a neighbouring channel: for R5G6B5 the blue index is the low
      // byte, which also holds three green bits. PlainGeneric fills the tables so that those extra
      // bits make no difference.
      const uint32_t v = SB == 2 ? Ld16(s) : SB == 3 ? Ld24(s) : Ld32(s);
      const uint32_t out = table[0][v >> shift[0] & 0xFF] | table[1][v >> shift[1] & 0xFF] |
                           table[2][v >> shift[2] & 0xFF] | table[3][v >> shift[3] & 0xFF] | fixed;
      if (DB == 2)
        St16(d, out);
      else if (DB == 3)
        St24(d, out);
      else
        St32(d, out);
    }
  }
}

template <int SB>
void TableRowsTo(const Area& a, int db, const uint32_t (*table)[256], const uint8_t* shift, uint32_t fixed) {
  if (db == 2)
    TableRows<SB, 2>(a, table, shift, fixed);
  else if (db == 3)
    TableRows<SB, 3>(a, table, shift, fixed);
  else
    TableRows<SB, 4>(a, table, shift, fixed);
}

}  // namespace

bool BaseImage_ConvertAvx2Usable() { return __builtin_cpu_supports("avx2"); }

namespace {

// Rows never overlap the source, so the loop may run in vector registers.
void MaskOr32(uint8_t* __restrict d, const uint8_t* __restrict s, int n, uint32_t keep, uint32_t fixed) {
  for (int x = 0; x < n; ++x) {
    uint32_t v;
    std::memcpy(&v, s + 4 * x, 4);
    v = (v & keep) | fixed;
    std::memcpy(d + 4 * x, &v, 4);
  }
}

// Does the whole blit, or returns false before writing anything. Mirror, key, skip, alpha options
// and effective dithering must be excluded by the caller, because nothing here looks at them.
bool PlainGeneric(const Area& a, const COLOR_FORMAT& sf, const COLOR_FORMAT& df) {
  const int sb = sf.BytesPerPixel, db = df.BytesPerPixel;
  if (sf.ChannelCount != 0 || df.ChannelCount != 0 || sb < 2 || sb > 4 || db < 2 || db > 4 ||
      sf.BitDepth != sb * 8 || df.BitDepth != db * 8)
    return false;
  const uint32_t sm[4] = {sf.RedMask, sf.GreenMask, sf.BlueMask, sf.AlphaMask};
  const uint32_t dm[4] = {df.RedMask, df.GreenMask, df.BlueMask, df.AlphaMask};
  const int sw[4] = {sf.RedBits, sf.GreenBits, sf.BlueBits, sf.AlphaBits};
  const int dw[4] = {df.RedBits, df.GreenBits, df.BlueBits, df.AlphaBits};
  const uint8_t ss[4] = {sf.RedShift, sf.GreenShift, sf.BlueShift, sf.AlphaShift};
  const uint8_t ds[4] = {df.RedShift, df.GreenShift, df.BlueShift, df.AlphaShift};
  // Generic adds the fill bits only to 2- and 4-byte pixels, so a 3-byte destination must get none
  // here either.
  const uint32_t fill = db == 3 ? 0 : df.FillMask;
  // Full alpha when the source has none; none when the destination has none.
  const uint32_t constantAlpha = sw[3] == 0 ? df.AlphaMask : 0;

  // Colours must agree in mask and width, and each mask must be one unbroken run of bits. Alpha is
  // compared only if both sides have it, so ARGB8 to XRGB8 still qualifies and just loses its
  // alpha through keep.
  bool inPlace = sb == db;
  for (int k = 0; k < 4 && inPlace; ++k)
    if (k < 3 || (sw[3] != 0 && dw[3] != 0)) inPlace = sm[k] == dm[k] && sw[k] == dw[k] && sm[k] >> ss[k] == (1u << sw[k]) - 1;
  if (inPlace) {
    // Source alpha survives only when the destination has alpha too. In the other cases its place
    // is filled by constantAlpha and the fill bits, or stays 0.
    uint32_t keep = sm[0] | sm[1] | sm[2] | (sw[3] != 0 && dw[3] != 0 ? sm[3] : 0);
    const uint32_t fixed = constantAlpha | fill;
    if (sb == 4 && Avx2()) {
      BaseImage_MaskOr32RowsAvx2(a.DestRow(0, 4), a.destPitch, a.SrcRow(0, 4), a.srcPitch, a.width, a.height, keep, fixed);
      return true;
    }
    for (int y = 0; y < a.height; ++y) {
      const uint8_t* s = a.SrcRow(y, sb);
      uint8_t* d = a.DestRow(y, db);
      if (sb == 4) {
        MaskOr32(d, s, a.width, keep, fixed);
      } else {
        for (int x = 0; x < a.width; ++x, s += sb, d += db) StN(d, db, (LdN(s, sb) & keep) | fixed);
      }
    }
    return true;
  }

  // Tables: every source channel (absent ones read as 0) of at most 8 contiguous bits.
  uint32_t table[4][256];
  uint8_t shift[4];
  for (int k = 0; k < 4; ++k) {
    // Wider channels would not fit a 256-entry table, and a mask with gaps could not be read by
    // one shift. Such layouts go back to the per-pixel loop.
    if (sw[k] > 8 || (sm[k] != 0 && sm[k] >> ss[k] != (1u << sw[k]) - 1)) return false;
    shift[k] = ss[k];
    for (uint32_t v = 0; v < 256; ++v) {
      // Bits above the channel's width are cut off here, which is what lets TableRows index with a
      // full byte.
      uint32_t raw = v & ((1u << sw[k]) - 1);
      uint32_t c = k == 3 && sw[3] != 0 && dw[3] == 0 ? 0 : Widen(raw, sw[k], dw[k]);
      // An absent source alpha contributes 0 because constantAlpha already supplies it. For R5G6B5
      // into ARGB8, red 31 is stored as 255 << 16.
      table[k][v] = k == 3 && sw[3] == 0 ? 0 : (c << ds[k]) & dm[k];
    }
  }
  const uint32_t fixed = constantAlpha | fill;
  if (sb == 2)
    TableRowsTo<2>(a, db, table, shift, fixed);
  else if (sb == 3)
    TableRowsTo<3>(a, db, table, shift, fixed);
  else
    TableRowsTo<4>(a, db, table, shift, fixed);
  return true;
}

// The complete rule, worked out for each pixel: wide destinations have their own loop, plain
// integer pairs are offered to PlainGeneric, and the rest runs through the last loop.
void Generic(const Area& a, const COLOR_FORMAT& sIn, const COLOR_FORMAT& dIn, const uint8_t* alphaPixels,
             int alphaPitch, const COLOR_FORMAT& alf, const Options& o) {
  const COLOR_FORMAT sf = AsMaskLayout(sIn), df = AsMaskLayout(dIn);
  const bool srcWide = IsWide(sf), dstWide = IsWide(df);
  const int sb = sf.BytesPerPixel, db = df.BytesPerPixel;

  if (dstWide) {
    // Float and 16-bit-channel destinations: no alpha image, no key, no dither.
    const bool dst16 = IsChannel16(df);
    for (int y = 0; y < a.height; ++y) {
      const uint8_t* s = a.SrcRow(y, sb);
      for (int x = 0; x < a.width; ++x, s += sb) {
        // The source is read forwards and the destination filled from its right end: with width 4,
        // x = 0 goes to column 3.
        int dx = o.mirror ? a.width - 1 - x : x;
        uint8_t* d = a.DestRow(y, db) + int64_t{dx} * db;
        if (srcWide) {
          // Copying the integers directly avoids a trip through float and its rounding.
          if (dst16 && IsChannel16(sf)) {
            uint32_t v[4];
            ReadWide16(sf, s, v);
            WriteWide16(df, d, v);
            continue;
          }
          float f[4];
          ReadWideF(sf, s, f);
          if (dst16) {
            uint32_t v[4] = {FloatTo16(f[0]), FloatTo16(f[1]), FloatTo16(f[2]), FloatTo16(f[3])};
            WriteWide16(df, d, v);
          } else {
            WriteWideF(df, d, f);
          }
          continue;
        }
        uint32_t v = sf.BitDepth == 8 ? EntryValue(sf, s[0]) : LdN(s, sb);
        // A skipped pixel leaves the destination as it was. Wide sources have already continued
        // above, so skipping has no effect on them.
        if (o.skip) {
          // Skipping compares the index for palette sources, as the same-layout copy does.
          uint32_t cut = sf.BitDepth >= 32 ? o.keyColor : o.keyColor & ((uint32_t{1} << sf.BitDepth) - 1);
          if (sf.BitDepth == 8 ? s[0] == cut
                               : (v & (sf.RedMask | sf.GreenMask | sf.BlueMask | sf.AlphaMask)) ==
                                     (cut & (sf.RedMask | sf.GreenMask | sf.BlueMask | sf.AlphaMask)))
            continue;
        }
        const uint32_t masks[4] = {sf.RedMask, sf.GreenMask, sf.BlueMask, sf.AlphaMask};
        const uint8_t shifts[4] = {sf.RedShift, sf.GreenShift, sf.BlueShift, sf.AlphaShift};
        if (dst16) {
          uint32_t c[4];
          // Dividing by the channel's largest value maps full to full: a 5-bit 31 gives 65535 and
          // 16 gives 33824. The product is 64-bit because a channel wider than 16 bits could
          // overflow 32. An absent channel counts as full.
          for (int k = 0; k < 4; ++k)
            c[k] = masks[k] == 0 ? 0xFFFF
                                 : static_cast<uint32_t>(uint64_t{Channel(v, masks[k], shifts[k])} * 65535 /
                                                         (masks[k] >> shifts[k]));
          WriteWide16(df, d, c);
        } else {
          float c[4];
          for (int k = 0; k < 4; ++k)
            c[k] = masks[k] == 0 ? 1.0f
                                 : static_cast<float>(Channel(v, masks[k], shifts[k])) /
                                       static_cast<float>(masks[k] >> shifts[k]);
          WriteWideF(df, d, c);
        }
      }
    }
    return;
  }

  // Dithering with equal widths has nothing to spread, so in that case a dither mode need not keep
  // the blit away from PlainGeneric.
  const bool widthsDiffer0 = sf.RedBits != df.RedBits || sf.GreenBits != df.GreenBits || sf.BlueBits != df.BlueBits ||
                           sf.AlphaBits != df.AlphaBits;
  if (!srcWide && !o.mirror && !o.key && !o.alphaImage && !o.alphaOnly && !o.alphaFromRed && !o.skip &&
      (o.dither == 0 || !widthsDiffer0) && PlainGeneric(a, sf, df))
    return;

  // Integer destinations. A wide source is first turned into ARGB8.
  COLOR_FORMAT s8;
  if (srcWide) BaseImage_MakeColorFormatARGB8(&s8);
  // sv describes the value v in the loop, sf the bytes in memory. They differ only for wide
  // sources, whose pixels are packed as ARGB8 before the channels are taken out.
  const COLOR_FORMAT& sv = srcWide ? s8 : sf;
  const bool useKey = o.key && !srcWide;
  const bool useAlphaImage = o.alphaImage && !srcWide && alphaPixels != nullptr;

  // Key-to-alpha compares raw colours in the source layout.
  uint32_t keyR = 0, keyG = 0, keyB = 0;
  if (useKey) {
    // The key arrives as 0xRRGGBB and is brought into the source layout, so the comparison is made
    // at that layout's precision. For a palette source the packed value is an index, replaced by
    // the colour of its entry.
    uint32_t packed = BaseImage_PackColor(&sf, static_cast<int>(o.keyColor >> 16 & 0xFF),
                                          static_cast<int>(o.keyColor >> 8 & 0xFF),
                                          static_cast<int>(o.keyColor & 0xFF), 255);
    if (sf.BitDepth == 8) packed = EntryValue(sf, static_cast<int>(packed & 0xFF));
    keyR = Channel(packed, sf.RedMask, sf.RedShift);
    keyG = Channel(packed, sf.GreenMask, sf.GreenShift);
    keyB = Channel(packed, sf.BlueMask, sf.BlueShift);
  }
  const uint32_t skipMask = sf.RedMask | sf.GreenMask | sf.BlueMask | sf.AlphaMask;
  // Skipping takes the key as a raw pixel value, not as 0xRRGGBB. Depth 32 is handled apart
  // because a shift by 32 is undefined. For palette sources it is an index, so the colour masks
  // are not applied to it.
  uint32_t skipKey = sf.BitDepth >= 32 || sf.BitDepth == 0 ? o.keyColor
                                                           : o.keyColor & ((uint32_t{1} << sf.BitDepth) - 1);
  if (sf.BitDepth != 8) skipKey &= skipMask;

  const int sw[4] = {sv.RedBits, sv.GreenBits, sv.BlueBits, sv.AlphaBits};
  const int dw[4] = {df.RedBits, df.GreenBits, df.BlueBits, df.AlphaBits};
  const bool widthsDiffer = sw[0] != dw[0] || sw[1] != dw[1] || sw[2] != dw[2] || sw[3] != dw[3];
  const int dither = widthsDiffer ? o.dither : 0;
  // Remainders for the carrying dither, one per colour. They run on across row ends and are not
  // reset within a blit.
  uint32_t acc[3] = {0, 0, 0};
  // The largest alpha the destination can hold, 1 for mask 0x8000; without an alpha mask it is 0.
  const uint32_t fullAlpha = df.AlphaMask >> df.AlphaShift;
  const int alfBytes = alf.BytesPerPixel;

  for (int y = 0; y < a.height; ++y) {
    const uint8_t* s = a.SrcRow(y, sb);
    // The alpha image is read at the source rectangle's position, so it must cover the same area
    // as the source picture.
    const uint8_t* ap =
        useAlphaImage ? alphaPixels + int64_t{a.srcY + y} * alphaPitch + int64_t{a.srcX} * alfBytes : nullptr;
    // Both read pointers advance in the loop header so that a skipped pixel, which leaves the body
    // by continue, still moves them on.
    for (int x = 0; x < a.width; ++x, s += sb, ap += useAlphaImage ? alfBytes : 0) {
      int dx = o.mirror ? a.width - 1 - x : x;
      uint8_t* d = a.DestRow(y, db) + int64_t{dx} * db;
      uint32_t v;
      if (srcWide && IsChannel16(sf)) {
        uint32_t c16[4];
        ReadWide16(sf, s, c16);
        // Keeps the high byte of each 16-bit channel and packs them in the ARGB8 order that sv
        // describes.
        v = (c16[3] >> 8) << 24 | (c16[0] >> 8) << 16 | (c16[1] >> 8) << 8 | c16[2] >> 8;
      } else if (srcWide) {
        float f[4];
        ReadWideF(sf, s, f);
        v = FloatTo8(f[3]) << 24 | FloatTo8(f[0]) << 16 | FloatTo8(f[1]) << 8 | FloatTo8(f[2]);
      } else if (sf.BitDepth == 8) {
        v = EntryValue(sf, s[0]);
        if (o.skip && s[0] == skipKey) continue;
      } else {
        v = LdN(s, sb);
        if (o.skip && (v & skipMask) == skipKey) continue;
      }
      uint32_t c[3] = {Channel(v, sv.RedMask, sv.RedShift), Channel(v, sv.GreenMask, sv.GreenShift),
                       Channel(v, sv.BlueMask, sv.BlueShift)};
      uint32_t alpha;
      // The order of these tests is the priority of the alpha sources: red channel, key, alpha
      // image, the source's own alpha, and full alpha when there is nothing else.
      if (o.alphaFromRed) {
        alpha = c[0];
      } else if (useKey) {
        alpha = c[0] == keyR && c[1] == keyG && c[2] == keyB ? 0 : fullAlpha;
      } else if (useAlphaImage) {
        uint32_t av = alf.BitDepth == 8 ? EntryValue(alf, ap[0]) : LdN(ap, alfBytes);
        // The alpha image supplies its red channel, widened or narrowed to the destination's alpha
        // width.
        alpha = Widen(Channel(av, alf.RedMask, alf.RedShift), alf.RedBits, dw[3]);
      } else if (sv.AlphaBits != 0) {
        alpha = df.AlphaMask == 0 ? 0 : Widen(Channel(v, sv.AlphaMask, sv.AlphaShift), sw[3], dw[3]);
      } else {
        alpha = fullAlpha;
      }
      uint32_t out[3];
      for (int k = 0; k < 3; ++k) {
        out[k] = Widen(c[k], sw[k], dw[k]);
        if (dither != 0 && sw[k] > dw[k] && dw[k] > 0) {
          const int drop = sw[k] - dw[k];
          // low is the part that narrowing drops. From 8 to 5 bits the thresholds run from 0 to 7,
          // so a remainder of 4 rounds up in 8 of the 16 positions.
          const uint32_t low = c[k] & ((uint32_t{1} << drop) - 1);
          if (dither == 1) {
            if ((static_cast<uint32_t>(kDither[y & 3][x & 3]) << drop) / 16 < low) out[k] += 1;
          } else {
            // Collects remainders until they amount to one output step: with three dropped bits
            // and low = 4, the sum reaches 8 at the second pixel, which is raised by one and
            // resets the sum to 0.
            acc[k] += low;
            if (acc[k] > ((uint32_t{1} << drop) - 1)) {
              out[k] += 1;
              acc[k] &= (uint32_t{1} << drop) - 1;
            }
          }
          const uint32_t maxV = (uint32_t{1} << dw[k]) - 1;
          // Without this limit a full channel raised by one, 31 to 32, would lose its only set bit
          // to the mask below and turn dark.
          if (out[k] > maxV) out[k] = maxV;
        }
        if (o.alphaOnly) out[k] = 0;
      }
      uint32_t pix = ((alpha << df.AlphaShift) & df.AlphaMask) | ((out[0] << df.RedShift) & df.RedMask) |
                     ((out[1] << df.GreenShift) & df.GreenMask) | ((out[2] << df.BlueShift) & df.BlueMask);
      if (db == 2 || db == 4) pix |= df.FillMask;
      StN(d, db, pix);
    }
  }
}

}  // namespace

// Writes a block of the size of srcRect at destX, destY, and the caller has to make sure that it
// fits. The result is -1 for an empty rectangle or a pair that cannot be done, the highest index
// found for a plain 8-bit copy, and 0 otherwise.
int BaseImage_ConvertBlt(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat, const void* srcPixels,
                         int srcPitch, const COLOR_FORMAT* srcFormat, const void* alphaPixels, int alphaPitch,
                         const COLOR_FORMAT* alphaFormat, int destX, int destY, const BASEIMAGE_RECT* srcRect,
                         int mirror, int keyToAlpha, uint32_t transparentColor, int ditherMode, int alphaOnly,
                         int alphaFromRed, int skip, int paletteRemap) {
  const COLOR_FORMAT& df = *destFormat;
  const COLOR_FORMAT& sf = *srcFormat;
  COLOR_FORMAT alf;
  if (alphaFormat != nullptr)
    alf = *alphaFormat;
  else
    std::memset(&alf, 0, sizeof(alf));

  const bool floatInvolved = sf.IsFloat || df.IsFloat;
  const bool destAlpha = df.AlphaBits != 0;
  const bool alphaTransfer = destAlpha && (alphaPixels != nullptr || sf.AlphaBits != 0);
  // A separate alpha image is used only if the destination has alpha and the source has none of
  // its own.
  const bool alphaImage = destAlpha && alphaPixels != nullptr && sf.AlphaBits == 0;
  // Key-to-alpha is the last resort: it stays on only when the destination has alpha and neither
  // the source, an alpha image nor the red channel provides it.
  if (alphaTransfer || !destAlpha || alphaFromRed) keyToAlpha = 0;
  if (mirror) skip = 0;

  const int width = srcRect->right - srcRect->left, height = srcRect->bottom - srcRect->top;
  if (width <= 0 || height <= 0) return -1;
  Area a{static_cast<uint8_t*>(destPixels), destPitch, static_cast<const uint8_t*>(srcPixels), srcPitch,
         destX, destY, srcRect->left, srcRect->top, width, height};
  Options o{mirror != 0, keyToAlpha != 0, alphaOnly != 0, alphaFromRed != 0, skip != 0, alphaImage,
            transparentColor, ditherMode};

  // Identical wide layouts are copied row by row.
  if (IsChannel16(sf) || IsChannel16(df) || floatInvolved) {
    if (!keyToAlpha && !alphaImage && !alphaOnly && !alphaFromRed && sf.IsFloat == df.IsFloat &&
        sf.ChannelBits == df.ChannelBits && sf.ChannelCount == df.ChannelCount &&
        sf.BytesPerPixel == df.BytesPerPixel) {
      for (int y = 0; y < height; ++y)
        std::memcpy(a.DestRow(y, df.BytesPerPixel), a.SrcRow(y, sf.BytesPerPixel), size_t(width) * df.BytesPerPixel);
      return 0;
    }
    Generic(a, sf, df, static_cast<const uint8_t*>(alphaPixels), alphaPitch, alf, o);
    return 0;
  }

  // 4-bit destinations take pairs of 8-bit indices.
  if (df.BitDepth == 4) {
    // Whole bytes are written, so the block must begin on an even column.
    if (sf.BitDepth != 8 || (destX & 1) != 0) return -1;
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = a.SrcRow(y, 1);
      uint8_t* d = a.dest + int64_t{destY + y} * destPitch + destX / 2;
      int x = 0;
      // The left pixel goes into the low half: indices 1 and 2 give 0x21. The left index is not
      // masked, so indices must stay below 16. With an odd width the last byte's high half becomes
      // 0.
      for (; x + 1 < width; x += 2) *d++ = static_cast<uint8_t>(s[x + 1] << 4 | s[x]);
      if (x < width) *d = s[x];
    }
    return 0;
  }

  if (paletteRemap && sf.BitDepth == 8 && df.BitDepth == 8 && !mirror &&
      std::memcmp(sf.Palette, df.Palette, sizeof(sf.Palette)) != 0) {
    // Each source index is translated once to the index BaseImage_PackColor returns for its
    // colour. With equal palettes the translation is left out and the copy further down applies.
    uint8_t map[256];
    for (int i = 0; i < 256; ++i)
      map[i] = static_cast<uint8_t>(
          BaseImage_PackColor(&df, sf.Palette[i].Red, sf.Palette[i].Green, sf.Palette[i].Blue, 0));
    Rows<1, 1>(a, [&](const uint8_t* s, uint8_t* d) { *d = map[*s]; });
    return 0;
  }

  // Colour into palette indices: each pixel is packed on its own, without key, skip or dithering.
  // A source depth other than 16, 24 or 32 leaves the destination untouched and still returns 0.
  if (df.BitDepth == 8 && sf.BitDepth != 8 && !alphaFromRed && !mirror) {
    const int sb = sf.BytesPerPixel;
    if (sf.BitDepth != 16 && sf.BitDepth != 24 && sf.BitDepth != 32) return 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = a.SrcRow(y, sb);
      uint8_t* d = a.DestRow(y, 1);
      for (int x = 0; x < width; ++x, s += sb) {
        uint32_t v = LdN(s, sb);
        d[x] = static_cast<uint8_t>(BaseImage_PackColor(
            &df, static_cast<int>(Channel(v, sf.RedMask, sf.RedShift)),
            static_cast<int>(Channel(v, sf.GreenMask, sf.GreenShift)),
            static_cast<int>(Channel(v, sf.BlueMask, sf.BlueShift)),
            static_cast<int>(Channel(v, sf.AlphaMask, sf.AlphaShift))));
      }
    }
    return 0;
  }

  if (df.BitDepth == 8 && !alphaOnly && !skip && !alphaFromRed && !mirror) {
    if (sf.BitDepth != 8) return -1;
    // Finds the largest index within the copied rectangle, not the whole image: indices 3, 7, 2
    // return 7.
    int highest = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = a.SrcRow(y, 1);
      std::memcpy(a.DestRow(y, 1), s, size_t(width));
      for (int x = 0; x < width; ++x)
        if (s[x] > highest) highest = s[x];
    }
    return highest;
  }

  const int depth = df.BitDepth, bpp = df.BytesPerPixel;
  const bool sameMasks = sf.RedMask == df.RedMask && sf.GreenMask == df.GreenMask && sf.BlueMask == df.BlueMask;
  // Byte-for-byte copies are allowed only when all four masks agree and no option asks for a
  // different alpha.
  if (sf.ChannelCount == 0 && df.ChannelCount == 0 && sf.BitDepth == depth && sameMasks &&
      sf.AlphaMask == df.AlphaMask && !keyToAlpha && !alphaImage && !alphaOnly && !alphaFromRed) {
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
    if (mirror) {
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = a.SrcRow(y, bpp);
        // Starts at the last destination pixel of the row and walks back, while the bytes inside
        // each pixel keep their order.
        uint8_t* d = a.DestRow(y, bpp) + int64_t{width - 1} * bpp;
        for (int x = 0; x < width; ++x, s += bpp, d -= bpp) std::memcpy(d, s, size_t(bpp));
      }
    } else if (skip) {
      // The key is the raw pixel value here and is compared whole, alpha bits included; it is cut
      // to the pixel's depth, with depth 32 apart because of the shift.
      const uint32_t cut = depth == 32 ? transparentColor : transparentColor & ((uint32_t{1} << depth) - 1);
      for (int y = 0; y < height; ++y) {
        const uint8_t* s = a.SrcRow(y, bpp);
        uint8_t* d = a.DestRow(y, bpp);
        for (int x = 0; x < width; ++x, s += bpp, d += bpp)
          if (LdN(s, bpp) != cut) std::memcpy(d, s, size_t(bpp));
      }
    } else {
      for (int y = 0; y < height; ++y) std::memcpy(a.DestRow(y, bpp), a.SrcRow(y, bpp), size_t(width) * bpp);
    }
    return 0;
  }

  if (!skip && destAlpha && keyToAlpha && !alphaOnly && !alphaFromRed && sf.BitDepth == depth && sameMasks &&
      sf.ChannelCount == 0 && df.ChannelCount == 0 && (depth == 8 || depth == 16 || depth == 24 || depth == 32)) {
    // Packed with alpha 255 so that the key has its alpha bits set, as v does after the OR with
    // notColour.
    const uint32_t key = BaseImage_PackColor(&df, static_cast<int>(transparentColor >> 16 & 0xFF),
                                             static_cast<int>(transparentColor >> 8 & 0xFF),
                                             static_cast<int>(transparentColor & 0xFF), 255);
    // Bits of no colour (alpha, X) take no part in the match at any depth: an X1R5G5B5 pixel
    // whose X bit is 0 is still the key colour.
    const uint32_t depthMask = depth == 32 ? 0xFFFFFFFFu : (uint32_t{1} << depth) - 1;
    const uint32_t notColour = ~(df.RedMask | df.GreenMask | df.BlueMask) & depthMask;
    for (int y = 0; y < height; ++y) {
      const uint8_t* s = a.SrcRow(y, bpp);
      for (int x = 0; x < width; ++x, s += bpp) {
        uint32_t v = LdN(s, bpp) | notColour;
        // A match loses its alpha bits and other pixels get them set. In A1R5G5B5 with a key
        // packed as 0xFC00, the source pixel 0x7C00 is raised to 0xFC00, matches, and is stored as
        // 0x7C00.
        v = v == key ? v & ~df.AlphaMask : v | df.AlphaMask;
        int dx = mirror ? width - 1 - x : x;
        StN(a.DestRow(y, bpp) + int64_t{dx} * bpp, bpp, v);
      }
    }
    return 0;
  }

  // The dedicated loops ignore these options, so each one has to be off before they may be tried;
  // the key is the one option they handle.
  if (!skip && ditherMode == 0 && !alphaOnly && !alphaFromRed && !mirror && alphaPixels == nullptr &&
      Dedicated(a, sf, df, keyToAlpha != 0, transparentColor))
    return 0;

  // Takes whatever no earlier case has claimed, with the settled options in o.
  Generic(a, sf, df, static_cast<const uint8_t*>(alphaPixels), alphaPitch, alf, o);
  return 0;
}

}  // namespace VuZor
