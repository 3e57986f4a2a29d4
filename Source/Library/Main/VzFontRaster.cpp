// The glyph rasteriser: one character's bitmap into one cache slot in the cache's pixel format
// (oversampled bitmaps reduced, the outline of edge fonts stamped around the body), the character
// index of the cache, and caching a string's glyphs in one batch.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "VzFontCache.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

const char kModule[] = "VzFont";

// The level domain of a normalised source.
enum LEVELS { LEVELS_1BIT, LEVELS_17, LEVELS_65, LEVELS_256 };

// Rounds toward minus infinity, where plain division rounds toward zero: FloorDiv(-5, 4) gives -2,
// not -1. Font_RasterizeGlyph relies on this for glyphs that start above or left of the origin. b
// must be positive.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The fixed stamps of edge sizes 2 to 4, row by row from the top.
const char* const kStamp2[5] = {".###.", "#####", "#####", "#####", ".###."};
const char* const kStamp3[7] = {"...#...", ".#####.", ".#####.", "#######", ".#####.", ".#####.", "...#..."};
const char* const kStamp4[9] = {"..#####..", ".#######.", "#########", "#########", "#########",
                                "#########", "#########", ".#######.", "..#####.."};

// Offset from a body pixel to one outline pixel, with positive dy pointing down.
struct STAMP_OFFSET {
  int dx, dy;
};

// The positions the outline stamp reaches around a body pixel.
int BuildStamp(const FONT_RECORD* font, bool texture, STAMP_OFFSET* out, int room) {
  const int e = font->EdgeSize;
  int n = 0;
  // Offsets beyond room are dropped, so the returned count cannot exceed the caller's array even
  // when a large EdgeImage has more set pixels than that.
  auto add = [&](int dx, int dy) {
    if (n < room) out[n++] = STAMP_OFFSET{dx, dy};
  };
  if (e == 1) {
    // Edge size 1 has no table: a texture cache takes the eight neighbours, a memory cache just
    // the four that share a side. The centre is left out, as the body covers it.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && (texture || dx == 0 || dy == 0)) add(dx, dy);
  } else if (e >= 2 && e <= 4) {
    // Each table has 2 * e + 1 rows and columns with the body pixel in the middle, so subtracting
    // e turns a table position into an offset: in kStamp2 the first '#', at column 1 of row 0,
    // becomes (-1, -2).
    const char* const* rows = e == 2 ? kStamp2 : e == 3 ? kStamp3 : kStamp4;
    for (int y = 0; y <= 2 * e; ++y)
      for (int x = 0; x <= 2 * e; ++x)
        if (rows[y][x] == '#') add(x - e, y - e);
  } else if (e > 4 && font->EdgeImage.Pixels) {
    // The edge image holds one byte per pixel, and a non-zero byte belongs to the stamp. Positions
    // count from (e, e), so an image larger than 2 * e + 1 yields offsets greater than e; the rim
    // search and the clipping in Font_RasterizeGlyph allow for those.
    const uint8_t* pixels = static_cast<const uint8_t*>(font->EdgeImage.Pixels);
    for (int y = 0; y < font->EdgeImage.Height; ++y)
      for (int x = 0; x < font->EdgeImage.Width; ++x)
        if (pixels[y * font->EdgeImage.Pitch + x]) add(x - e, y - e);
  }
  // The count is 0 for edge size 0, and for a size above 4 without an EdgeImage; the glyph then
  // gets a body but no outline.
  return n;
}

// Takes an entry out of whichever index holds it and marks it unused; its pixels stay in the slot.
// A set CodeTableLink means the code table, a null one means the wide list. An entry not in use is
// in neither index, so there is nothing to undo.
void Unlink(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry) {
  if (!entry->InUse) return;
  if (entry->CodeTableLink) {
    entry->CodeTableLink->Cached = 0;
    entry->CodeTableLink->Entry = nullptr;
    entry->CodeTableLink = nullptr;
  } else {
    for (int i = 0; i < font->WideCount; ++i) {
      if (font->WideList[i] != entry) continue;
      // Closing the gap keeps the list in order of insertion, which Link depends on when it drops
      // the entry at the front as the oldest.
      std::memmove(&font->WideList[i], &font->WideList[i + 1], sizeof(font->WideList[0]) * size_t(font->WideCount - i - 1));
      --font->WideCount;
      break;
    }
  }
  entry->InUse = 0;
}

// Enters an entry in the index that matches its key: codes up to 0xFFFF without a selector go
// straight into the code table, the rest into the wide list. Code and Selector must already be
// set, and any earlier link must have been removed with Unlink.
void Link(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry) {
  if (entry->Code > 0xFFFF || entry->Selector) {
    if (font->WideCount >= FONT_MAX_WIDE) {
      // The oldest entry other than this one makes room; it keeps its pixels until its slot is reused.
      int drop = font->WideList[0] == entry ? 1 : 0;
      // Clearing InUse makes a later Unlink of the dropped entry return at once, as it is no
      // longer in the list.
      font->WideList[drop]->InUse = 0;
      std::memmove(&font->WideList[drop], &font->WideList[drop + 1],
                   sizeof(font->WideList[0]) * size_t(font->WideCount - drop - 1));
      --font->WideCount;
    }
    font->WideList[font->WideCount++] = entry;
    entry->CodeTableLink = nullptr;
  } else {
    // The link is kept both ways: the table slot leads Font_FindGlyph to the entry, and
    // CodeTableLink lets Unlink clear the slot even after the entry's Code has changed.
    FONT_CODE_ENTRY* slot = &font->CodeTable[entry->Code];
    slot->Cached = 1;
    slot->Entry = entry;
    entry->CodeTableLink = slot;
  }
}

// Bits set in columns [from, to) of a 1-bit row.
int CountBits(const FONT_LEVEL_TABLES& t, const uint8_t* row, uint32_t from, uint32_t to) {
  int count = 0;
  // Single bits are counted up to a byte boundary, whole bytes through the table, then the
  // remaining bits singly. For columns 4 to 20 that is bits 4 to 7, byte 1 from the table, and
  // bits 16 to 19. The highest bit of a byte is the leftmost column.
  while (from < to && (from & 7)) {
    count += (row[from >> 3] >> (7 - (from & 7))) & 1;
    ++from;
  }
  while (from + 8 <= to) {
    count += t.BitCount[row[from >> 3]];
    from += 8;
  }
  while (from < to) {
    count += (row[from >> 3] >> (7 - (from & 7))) & 1;
    ++from;
  }
  return count;
}

// The normalised source: Width x Height values of the level domain into plane (stride Width).
// Returns the domain, or -1 for a source type the cache cannot take.
int Normalise(const FONT_RECORD* font, int sourceType, const uint8_t* bits, uint32_t srcWidth, uint32_t srcHeight,
              int pitch, int w, int r, int width, int height, uint8_t* plane) {
  const FONT_LEVEL_TABLES& t = Font_Manager().Levels;
  const bool texture = font->TextureCache != 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = plane + y * width;
    for (int x = 0; x < width; ++x) {
      int v = 0;
      switch (sourceType) {
        case 0: {
          const uint8_t* row = bits + y * pitch;
          v = (uint32_t(x) < srcWidth && ((row[x >> 3] >> (7 - (x & 7))) & 1)) ? 1 : 0;
          break;
        }
        case 1:
        case 2:
        case 3: {
          // Block rows start where the top offset is a multiple of w; the r rows above the bitmap are blank.
          const uint32_t x0 = uint32_t(x) * w, x1 = std::min<uint32_t>(x0 + w, srcWidth);
          for (int k = 0; k < w; ++k) {
            // Source row for line k of this block. With w = 4 and r = 2, output row 0 covers
            // source rows -2 to 1; the two negative ones are skipped and count as blank.
            int sy = y * w - r + k;
            if (sy < 0 || uint32_t(sy) >= srcHeight) continue;
            if (x0 < x1) v += CountBits(t, bits + sy * pitch, x0, x1);
          }
          // Scales the bit count of a w x w block to the target domain. A full 4 x 4 block has 16
          // bits, giving 64 for a texture or 16 for memory; a full 8 x 8 block has 64 bits, giving
          // 64 or 16; a full 16 x 16 block has 256 bits, cut to 255 so it fits a byte, or divided
          // down to 16.
          if (w == 4) v = texture ? v * 4 : v;
          else if (w == 8) v = texture ? v : v / 4;
          else v = texture ? std::min(v, 255) : v / 16;
          break;
        }
        case 4: {
          // Two pixels share a byte, and the even column is in the high half.
          const uint8_t byte = bits[y * pitch + (x >> 1)];
          const int n = (x & 1) ? byte & 15 : byte >> 4;
          v = texture ? t.Level4To64[n] : t.Level4To16[n];
          break;
        }
        case 5: v = bits[y * pitch + x] ? 1 : 0; break;
        case 6: v = std::min<int>(bits[y * pitch + x], 16); break;
        case 7: v = std::min<int>(bits[y * pitch + x], 64); v = texture ? v : v / 4; break;
        case 8: v = bits[y * pitch + x]; v = texture ? v : t.Level255To16[v]; break;
        default: return -1;
      }
      out[x] = static_cast<uint8_t>(v);
    }
  }
  // The domain depends on the source type and the kind of cache alone, not on the pixel values,
  // and has to agree with the scaling done in the loop above. Memory caches get at most 17 levels.
  switch (sourceType) {
    case 0:
    case 5: return LEVELS_1BIT;
    case 6: return LEVELS_17;
    case 1:
    case 2:
    case 4:
    case 7: return texture ? LEVELS_65 : LEVELS_17;
    default: return texture ? LEVELS_256 : LEVELS_17;
  }
}

// The alpha of a texture pixel, placed at the format's alpha field.
uint32_t AlphaBits(const COLOR_FORMAT& f, int levels, int v) {
  // Converts a level to the width of the alpha field. With 8 alpha bits a LEVELS_65 value of 64
  // becomes (64 << 2) - 1 = 255 and 1 becomes 3; with 4 bits 64 becomes 15, while 1 would give -1
  // and is raised to 0. The last branch takes v as a value from 0 to 255, so LEVELS_17 must not be
  // passed; the texture paths refuse it beforehand.
  const int bits = f.AlphaBits;
  uint32_t a;
  if (v <= 0 || bits == 0) return 0;
  if (levels == LEVELS_1BIT) return f.AlphaMask;
  if (levels == LEVELS_65) {
    int scaled = bits >= 6 ? (v << (bits - 6)) - 1 : (v >> (6 - bits)) - 1;
    a = uint32_t(std::max(scaled, 0));
  } else {
    a = bits >= 8 ? uint32_t(v) << (bits - 8) : uint32_t(v) >> (8 - bits);
  }
  return (a << f.AlphaShift) & f.AlphaMask;
}

// Writes 2 bytes for a two-byte format and 4 for others. memcpy works whatever the alignment of
// the row. The caller keeps x and y inside the image, as there is no check here.
void PutPixel(BASEIMAGE& image, int x, int y, uint32_t value) {
  uint8_t* p = static_cast<uint8_t*>(image.Pixels) + y * image.Pitch + x * image.Format.BytesPerPixel;
  if (image.Format.BytesPerPixel == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &value, 4);
  }
}

// Maps the 0 to 64 scale to 0 to 255 so that partial coverage can go through the LEVELS_256 branch
// of AlphaBits: 1 becomes 3, 32 becomes 127 and 64 becomes 255.
int T65(int v) { return v >= 1 ? 4 * v - 1 : 0; }

}  // namespace

// Reduces the bitmap into plane 0 of the work buffer, writes it to the entry's cell, then enters
// the entry in the index. It returns -1 when source type and font type do not fit together; by
// then the entry has left the index and stays unused, with its fields and possibly its pixels
// already changed, so the old glyph is gone as well.
int Font_RasterizeGlyph(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry, uint32_t code, uint32_t selector, int empty,
                        int sourceType, const uint8_t* bits, uint32_t width, uint32_t height, int pitch, int originX,
                        int top, int advance, int update) {
  // This has to come first: the slot may still belong to another character, whose index entry
  // would otherwise lead to the new glyph's pixels.
  Unlink(font, entry);
  const int w = sourceType == 1 ? 4 : sourceType == 2 ? 8 : sourceType == 3 ? 16 : 1;
  const bool edge = (font->FontType & 1) != 0;
  const int e = edge ? font->EdgeSize : 0;
  const bool texture = font->TextureCache != 0;
  entry->Code = code;
  entry->Selector = selector;
  entry->KerningFirst = nullptr;
  entry->KerningCount = 0;
  // Stores the first run of pairs that begin with this code, as a pointer and a count, so that
  // Font_RenderString need not search the whole list for each glyph. Pairs with the same First
  // must be adjacent: the count ends at the first pair that differs.
  for (uint32_t i = 0; i < font->KerningPairCount; ++i) {
    if (font->KerningPairs[i].First != code) continue;
    entry->KerningFirst = &font->KerningPairs[i];
    uint32_t n = i;
    while (n < font->KerningPairCount && font->KerningPairs[n].First == code) ++n;
    entry->KerningCount = static_cast<int32_t>(n - i);
    break;
  }
  // A glyph without pixels, such as a space, still goes into the index so that its advance can be
  // found again. The cell is neither cleared nor marked dirty; a zero Width and Height keep the
  // renderer from drawing it.
  if (empty || !bits || width == 0 || height == 0) {
    entry->DrawX = entry->DrawY = 0;
    entry->Width = entry->Height = 0;
    // Oversampled metrics are divided by w after adding a quarter of it, so they round up from a
    // remainder of three quarters. With w = 4, an advance of 30 gives 31 / 4 = 7 and 31 gives 8;
    // an edge of size 1 then adds 2.
    entry->Advance = static_cast<int16_t>(FloorDiv(advance + w / 4, w) + 2 * e);
    Link(font, entry);
    entry->InUse = 1;
    entry->IsImage = 0;
    return 0;
  }
  // Splits top into a whole output row and a remainder r from 0 to w - 1. For top = -3 and w = 4,
  // drawY is -1 and r is 1, so one blank source row goes above the bitmap to line its blocks up
  // with the output rows.
  const int drawY = FloorDiv(top, w);
  const int r = top - drawY * w;
  // Sizes round up so that a partly filled last block still gets a pixel. The height counts the r
  // blank rows too: 10 rows with r = 1 and w = 4 need (10 + 1 + 3) / 4 = 3.
  int glyphWidth = static_cast<int>((width + uint32_t(w) - 1) / uint32_t(w));
  int glyphHeight = static_cast<int>((height + uint32_t(r) + uint32_t(w) - 1) / uint32_t(w));
  // Each glyph is kept inside the usable area of its cell (within the one-pixel border of a texture cell).
  const int usable = std::max(0, font->CellSize - 2 * e - (texture ? 2 : 0));
  // A glyph too large for its cell loses its right columns and bottom rows instead of running into
  // the next cell. A texture cell of 32 with edge size 2 leaves 32 - 4 - 2 = 26 pixels.
  glyphWidth = std::min(glyphWidth, usable);
  glyphHeight = std::min(glyphHeight, usable);
  entry->DrawX = static_cast<int16_t>(FloorDiv(originX + w / 4, w));
  entry->DrawY = static_cast<int16_t>(drawY);
  entry->Advance = static_cast<int16_t>(FloorDiv(advance + w / 4, w));
  entry->Width = static_cast<uint16_t>(glyphWidth);
  entry->Height = static_cast<uint16_t>(glyphHeight);

  const int cell = font->CellSize;
  const int cellX = entry->CellX * cell, cellY = entry->CellY * cell;
  // The whole cell is reset, since the new glyph may be smaller than the one before it. An edge
  // font in a texture has two cells to reset: the body, and the outline CacheWidth pixels to its
  // right.
  if (texture) {
    if (edge) {
      BaseImage_ClearRect(&font->CacheImage, cellX, cellY, cell, cell);
      BaseImage_ClearRect(&font->CacheImage, cellX + font->CacheWidth, cellY, cell, cell);
    } else {
      BaseImage_FillRect(&font->CacheImage, cellX, cellY, cell, cell, 255, 255, 255, 0);
    }
  } else {
    // Memory cells are stacked downwards, one slot after another, each CellSize rows of
    // MemCachePitch bytes. The zeros matter beyond cleanliness: the code below ORs bits into these
    // bytes and compares against the outline already there.
    std::memset(font->MemCacheImage + size_t(entry->SlotIndex) * cell * font->MemCachePitch, 0,
                size_t(cell) * font->MemCachePitch);
  }

  uint8_t* source = font->WorkBuffer;
  const int levels = Normalise(font, sourceType, bits, width, height, pitch, w, r, glyphWidth, glyphHeight, source);
  if (levels < 0) return -1;

  const int areaWidth = glyphWidth + 2 * e, areaHeight = glyphHeight + 2 * e;
  if (!edge) {
    if (texture) {
      const COLOR_FORMAT& f = font->CacheImage.Format;
      // Colour is white throughout and only alpha carries the shape, so one cached glyph serves
      // every text colour; the renderer tints it through the draw brightness.
      const uint32_t white = f.RedMask | f.GreenMask | f.BlueMask;
      if (levels == LEVELS_17) return -1;
      for (int y = 0; y < glyphHeight; ++y)
        for (int x = 0; x < glyphWidth; ++x)
          PutPixel(font->CacheImage, cellX + 1 + x, cellY + 1 + y, white | AlphaBits(f, levels, source[y * glyphWidth + x]));
    } else {
      uint8_t* cellRows = font->MemCacheImage + size_t(entry->SlotIndex) * cell * font->MemCachePitch;
      const int type = font->FontType;
      if (type == VZ_FONTTYPE_NORMAL) {
        if (levels != LEVELS_1BIT) return -1;
        // One bit per pixel, the leftmost in the highest bit: x = 10 sets bit 0x20 of byte 1.
        for (int y = 0; y < glyphHeight; ++y)
          for (int x = 0; x < glyphWidth; ++x)
            if (source[y * glyphWidth + x]) cellRows[y * font->MemCachePitch + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
      } else if (type == VZ_FONTTYPE_ANTIALIASING || type == VZ_FONTTYPE_ANTIALIASING_4X4 ||
                 type == VZ_FONTTYPE_ANTIALIASING_8X8 || type == VZ_FONTTYPE_ANTIALIASING_16X16) {
        if (levels != LEVELS_17) return -1;
        for (int y = 0; y < glyphHeight; ++y)
          for (int x = 0; x < glyphWidth; ++x) {
            const int v = source[y * glyphWidth + x];
            // The 17 levels are stored as 0 to 15, so 16 becomes 15 and the faintest level, 1,
            // becomes 0 like a blank pixel.
            cellRows[y * font->MemCachePitch + x] = static_cast<uint8_t>(v >= 1 ? v - 1 : 0);
          }
      }
    }
  } else {
    // Main thread only, like the rest of the cache.
    static STAMP_OFFSET stamp[(2 * kFontMaxEdgeSize + 1) * (2 * kFontMaxEdgeSize + 1)];
    const int stampCount = BuildStamp(font, texture, stamp, static_cast<int>(std::size(stamp)));
    const bool memoryEdge = !texture && font->FontType == VZ_FONTTYPE_EDGE;
    const bool memoryAaEdge = !texture && font->FontType != VZ_FONTTYPE_EDGE && (font->FontType & 2);
    // The blending below is written for one domain per kind of cache, so a source that was
    // normalised to another is refused here.
    if (memoryEdge && levels != LEVELS_1BIT) return -1;
    if (memoryAaEdge && levels != LEVELS_17) return -1;
    if (texture && levels == LEVELS_17) return -1;
    // A value whose stamp is idempotent: stamping it again where it has stamped changes nothing.
    // After a pixel of such a value, its right neighbour of the same value needs only the stamp's
    // right rim (the rest it has already reached), which bounds the work of a large glyph with a
    // wide edge by its area times the edge, not times the edge squared.
    const int full = !texture || levels == LEVELS_1BIT ? -1 : levels == LEVELS_65 ? 64 : 255;
    static STAMP_OFFSET rim[std::size(stamp)];
    int rimCount = 0;
    {
      const int side = 2 * e + 1;
      // A map of the stamp with one extra column that stays zero, so looking one step to the right
      // of dx = e stays inside the row and finds nothing.
      std::vector<uint8_t> in(size_t(side + 1) * side, 0);
      for (int s = 0; s < stampCount; ++s)
        if (std::abs(stamp[s].dx) <= e && std::abs(stamp[s].dy) <= e)
          in[size_t(stamp[s].dy + e) * (side + 1) + size_t(stamp[s].dx + e)] = 1;
      // An offset belongs to the rim when the stamp has no pixel directly to its right; otherwise
      // the left neighbour's stamp has already covered that spot. For edge size 2 this leaves 5
      // offsets of 21. Offsets outside the map are kept in the rim, as their neighbours are not
      // recorded.
      for (int s = 0; s < stampCount; ++s) {
        const bool inside = std::abs(stamp[s].dx) <= e && std::abs(stamp[s].dy) <= e;
        if (!inside || !in[size_t(stamp[s].dy + e) * (side + 1) + size_t(stamp[s].dx + e + 1)]) rim[rimCount++] = stamp[s];
      }
    }
    // The memory cache is written in place; the texture keeps body and outline in two planes first.
    uint8_t* body = font->WorkBuffer + font->WorkPlaneSize;
    uint8_t* outline = font->WorkBuffer + 2 * font->WorkPlaneSize;
    int stride = areaWidth;
    if (texture) {
      std::memset(body, 0, size_t(areaWidth) * areaHeight);
      std::memset(outline, 0, size_t(areaWidth) * areaHeight);
    } else {
      // Body and outline share the same bytes here. A plain edge font stores 1 for body and 2 for
      // outline; an antialiased one keeps the body in the low four bits and the outline in the
      // high four.
      body = outline = font->MemCacheImage + size_t(entry->SlotIndex) * cell * font->MemCachePitch;
      stride = font->MemCachePitch;
    }
    for (int y = 0; y < glyphHeight; ++y)
      for (int x = 0; x < glyphWidth; ++x) {
        const int v = source[y * glyphWidth + x];
        if (!v) continue;
        const int bx = x + e, by = y + e;
        if (texture) body[by * stride + bx] = static_cast<uint8_t>(v);
        else if (memoryEdge) body[by * stride + bx] = 1;
        else if (memoryAaEdge) body[by * stride + bx] |= static_cast<uint8_t>(v - 1);
        else continue;  // other types draw nothing
        // The short stamp is valid only if the left pixel has the same value and a second stamping
        // changes nothing. A LEVELS_65 value of 32 fails that, as it takes the outline from 0 to
        // 32 and then to 48, while 64 stays at 64. In LEVELS_256 a value of 255 settles at 254. A
        // full of -1 means that any value qualifies.
        const bool repeat = x > 0 && source[y * glyphWidth + x - 1] == v && (full < 0 || v == full);
        const STAMP_OFFSET* offsets = repeat ? rim : stamp;
        const int count = repeat ? rimCount : stampCount;
        for (int s = 0; s < count; ++s) {
          const int ox = bx + offsets[s].dx, oy = by + offsets[s].dy;
          if (ox < 0 || oy < 0 || ox >= areaWidth || oy >= areaHeight) continue;
          uint8_t& o = outline[oy * stride + ox];
          if (texture) {
            if (levels == LEVELS_1BIT) o = 1;
            else if (levels == LEVELS_65) o = static_cast<uint8_t>(o + ((64 - o) * v) / 64);
            else o = static_cast<uint8_t>(o + ((255 - o) * v) / 256);
          } else if (memoryEdge) {
            // Body wins whatever the order: an outline does not replace a 1, and a body pixel
            // reached later overwrites a 2.
            if (o != 1) o = 2;
          } else if (v - 1 > (o >> 4)) {
            // Keeps the strongest outline in the high four bits and leaves the body bits alone:
            // with o = 0x35 and v = 9, 8 is greater than 3 and the byte becomes 0x85.
            o = static_cast<uint8_t>((o & 15) | (v - 1) << 4);
          }
        }
      }
    if (texture) {
      const COLOR_FORMAT& f = font->CacheImage.Format;
      const uint32_t white = f.RedMask | f.GreenMask | f.BlueMask;
      // Here full is the alpha mask of the format, not the level used for the stamp above.
      const uint32_t full = f.AlphaMask;
      for (int y = 0; y < areaHeight; ++y)
        for (int x = 0; x < areaWidth; ++x) {
          const int b = body[y * stride + x], o = outline[y * stride + x];
          uint32_t bodyPixel, outlinePixel;
          if (levels == LEVELS_1BIT) {
            // The outline is left out beneath a fully covered body pixel, so the edge colour does
            // not show there when the text is blended. Partly covered body pixels keep their
            // outline, which fills in behind them.
            bodyPixel = b ? full : 0;
            outlinePixel = b ? 0 : o ? full : 0;
          } else if (levels == LEVELS_65) {
            bodyPixel = b == 64 ? full : AlphaBits(f, LEVELS_256, T65(b));
            outlinePixel = b == 64 ? 0 : AlphaBits(f, LEVELS_256, T65(o));
          } else {
            bodyPixel = AlphaBits(f, LEVELS_256, b);
            outlinePixel = AlphaBits(f, LEVELS_256, o);
          }
          PutPixel(font->CacheImage, cellX + 1 + x, cellY + 1 + y, white | bodyPixel);
          PutPixel(font->CacheImage, cellX + font->CacheWidth + 1 + x, cellY + 1 + y, white | outlinePixel);
        }
    }
  }
  if (texture && update) {
    const int rect[4] = {cellX, cellY, cellX + cell, cellY + cell};
    // A clean cache has a stale DirtyRect, so the first glyph replaces it and later ones extend it
    // until CacheDirty is cleared.
    if (!font->CacheDirty) {
      std::copy(rect, rect + 4, font->DirtyRect);
    } else {
      font->DirtyRect[0] = std::min(font->DirtyRect[0], rect[0]);
      font->DirtyRect[1] = std::min(font->DirtyRect[1], rect[1]);
      font->DirtyRect[2] = std::max(font->DirtyRect[2], rect[2]);
      font->DirtyRect[3] = std::max(font->DirtyRect[3], rect[3]);
    }
    font->CacheDirty = 1;
  }
  // Up to here the metrics describe the body alone, as clamping and reduction needed; now the
  // outline on both sides is added. The empty-glyph path adds its own 2 * e to the advance.
  entry->Advance = static_cast<int16_t>(entry->Advance + 2 * e);
  entry->Width = static_cast<uint16_t>(entry->Width + 2 * e);
  entry->Height = static_cast<uint16_t>(entry->Height + 2 * e);
  Link(font, entry);
  entry->InUse = 1;
  entry->IsImage = 0;
  return 0;
}

// Looks among the image glyphs first, if asked to, so that they take the place of font characters
// with the same key, then in the cache index, and at last rasterises the character. The result may
// be null.
FONT_GLYPH_ENTRY* Font_FindGlyph(FONT_RECORD* font, uint32_t code, uint32_t selector, int useImageGlyphs,
                                 int logFailure) {
  if (useImageGlyphs)
    for (int i = 0; i < font->ImageGlyphCount; ++i)
      if (font->ImageGlyphs[i].Code == code && font->ImageGlyphs[i].Selector == selector) return &font->ImageGlyphs[i];
  if (code > 0xFFFF || selector) {
    for (int i = 0; i < font->WideCount; ++i)
      if (font->WideList[i]->Code == code && font->WideList[i]->Selector == selector) return font->WideList[i];
  } else if (font->CodeTable[code].Cached && font->CodeTable[code].Entry) {
    // Both Cached and Entry are tested because Font_PrecacheString sets Cached for a while without
    // an entry behind it.
    return font->CodeTable[code].Entry;
  }
  if (FONT_GLYPH_ENTRY* entry = Font_AddGlyphsToCache(1, &code, &selector, font, 1)) return entry;
  if (logFailure) Log_AddTextUtf16(u"テキストキャッシュの追加に失敗しました\n");
  return nullptr;
}

namespace {
// Strings of up to 1024 characters use these; longer ones allocate.
constexpr int kStaticChars = 1024;
// These arrays are shared between calls, so one call has to finish before the next begins.
uint32_t g_codes[kStaticChars], g_selectors[kStaticChars], g_batchCodes[kStaticChars], g_batchSelectors[kStaticChars];
}  // namespace

// Splits the text into characters with their selectors and caches the missing ones together.
// Caller arrays need room for length elements. The result is -1 only when the work memory cannot
// be allocated; null text gives 0 with a count of 0.
int Font_PrecacheString(FONT_RECORD* font, const char16_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* count) {
  if (count) *count = 0;
  if (!text) return 0;
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  uint32_t* block = nullptr;
  uint32_t *readCodes = g_codes, *readSelectors = g_selectors, *batchCodes = g_batchCodes,
           *batchSelectors = g_batchSelectors;
  if (length > kStaticChars) {
    block = static_cast<uint32_t*>(Memory_Alloc(size_t(length) * 24, kModule, __LINE__));
    if (!block) return -1;
    readCodes = block;
    readSelectors = block + length;
    batchCodes = block + 2 * length;
    batchSelectors = block + 3 * length;
  }
  // The caller's arrays replace just the read arrays; the batch lists stay in the static arrays or
  // the block.
  if (codes) readCodes = codes;
  if (selectors) readSelectors = selectors;
  int chars = 0, batch = 0, pos = 0;
  while (pos < length && text[pos]) {
    uint32_t bytes = 0;
    uint32_t code = Font_GetCharCode(text + pos, 1200, &bytes);
    const int units = static_cast<int>(bytes / 2);
    // A character that would extend past length ends the loop and is not reported.
    if (pos + units > length) break;
    pos += units;
    uint32_t selector = 0;
    if (pos < length && text[pos]) {
      uint32_t nextBytes = 0;
      uint32_t next = Font_GetCharCode(text + pos, 1200, &nextBytes);
      // A code in this range belongs to the character before it: both are consumed and reported as
      // one element, so count can be smaller than the number of units.
      if (next >= 917760 && next <= 917999 && pos + int(nextBytes / 2) <= length) {
        selector = next;
        pos += static_cast<int>(nextBytes / 2);
      }
    }
    readCodes[chars] = code;
    readSelectors[chars] = selector;
    ++chars;
    bool image = false;
    for (int i = 0; i < font->ImageGlyphCount && !image; ++i)
      image = font->ImageGlyphs[i].Code == code && font->ImageGlyphs[i].Selector == selector;
    // Characters that need no slot, or come after the batch has reached SlotCount, are still
    // reported to the caller, but not cached here.
    if (image || batch >= font->SlotCount) continue;
    if (code <= 0xFFFF && !selector) {
      if (font->CodeTable[code].Cached) continue;
      font->CodeTable[code].Cached = 1;  // keeps duplicates out of the batch
    } else {
      bool known = false;
      // These keys have no table slot to mark, so duplicates are found by searching the batch and
      // the wide list.
      for (int i = 0; i < batch && !known; ++i) known = batchCodes[i] == code && batchSelectors[i] == selector;
      for (int i = 0; i < font->WideCount && !known; ++i)
        known = font->WideList[i]->Code == code && font->WideList[i]->Selector == selector;
      if (known) continue;
    }
    batchCodes[batch] = code;
    batchSelectors[batch] = selector;
    ++batch;
  }
  // Takes back the provisional marks before the glyphs are added, so that Cached again stands for
  // a glyph with an entry.
  for (int i = 0; i < batch; ++i)
    if (batchCodes[i] <= 0xFFFF && !batchSelectors[i] && !font->CodeTable[batchCodes[i]].Entry)
      font->CodeTable[batchCodes[i]].Cached = 0;
  if (batch > 0) Font_AddGlyphsToCache(batch, batchCodes, batchSelectors, font, 1);
  if (count) *count = chars;
  Memory_Free(block);
  return 0;
}

}  // namespace VuZor
