// Glyph cache sizing; all areas in 64 bits, so large cells and screens cannot overflow.
#include "VzFontCache.h"

#include "RoVirozeru.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace VuZor {

// Sizes a font's glyph cache, allocates it as a texture or in plain memory, and fills it slot by
// slot. Font_SetupCache needs a record whose font type, edge size, cell and height are set; it
// enlarges the cell, tries the texture, falls back to memory, then makes the work buffer and
// empties the tables. Font_AddGlyphsToCache then renders codes into successive slots, and
// Font_FlushCacheTexture copies the changed area to the texture. When the texture is lost,
// Font_PrepareCacheTexture remakes it and resets the slots, so glyphs have to be added again.
void Font_AdjustCellSize(int* cellSize, int* height, bool edgeType, int edgeSize) {
  // The edge is added before rounding, so the outline lies inside the cell: a cell of 21 with an
  // edge of 2 becomes 25, then 32.
  if (edgeType) *cellSize += 2 * edgeSize;
  *cellSize = std::max((*cellSize + 7) / 8 * 8, 8);  // a cell of 0 (font data) would hold nothing
  if (edgeType) *height += 2 * edgeSize;
  *height = (*height + 1) / 2 * 2;
  // This can leave a cell that is no multiple of 8: a cell of 8 with a line height of 18 becomes
  // 18, so row sizes must be rounded up to whole bytes elsewhere.
  if (*cellSize < *height) *cellSize = *height;
}

FONT_CACHE_SIZE Font_TextureCacheSize(int cellSize, bool edgeType, int screenWidth, int screenHeight,
                                      int maxTextureSize, int cacheCharCount) {
  // For example, a 640 x 480 screen gives 261120 pixels. With a cell of 40 and no wanted count the
  // growth stops at 512 x 512, which holds 12 x 12 = 144 slots in 12 rows.
  const int64_t area = int64_t(screenWidth) * screenHeight * 85 / 100;
  const int heightLimit = std::min(maxTextureSize, 8192);
  // An edge font's texture is twice as wide as the cache, body on the left and outline on the
  // right, so the cache itself may take only half the largest width.
  const int widthLimit = edgeType ? std::min(maxTextureSize / 2, 8192) : std::min(maxTextureSize, 8192);
  int w = 8, h = 8;
  auto slotsOf = [&](int cw, int ch) { return int64_t(cw / cellSize) * (ch / cellSize); };
  int64_t slots = slotsOf(w, h);
  while (slots < kFontMaxSlots) {
    // A wanted count replaces the screen test altogether. A count above kFontMaxSlots never ends
    // the loop here; the loop condition or the texture limits do.
    if (cacheCharCount > 0 ? slots >= cacheCharCount : (int64_t(w) * h >= area && slots >= 10)) break;
    if (w < widthLimit) {
      if (h < heightLimit && h < w) h *= 2;
      else w *= 2;
    } else if (h < heightLimit) {
      h *= 2;
    } else {
      break;
    }
    slots = slotsOf(w, h);
  }
  if (slots > kFontMaxSlots) slots = kFontMaxSlots;
  return FONT_CACHE_SIZE{w, h, static_cast<int>(slots), h / cellSize};
}

int Font_MemoryCacheSlots(int cellSize, int cacheCharCount) {
  int64_t slots = cacheCharCount;
  // A cell of 40 gives 327680 / 1600 = 204 slots; a cell of 200 would give 8, so the minimum of 20
  // applies.
  if (slots <= 0) slots = std::max<int64_t>(0x50000 / (int64_t(cellSize) * cellSize), 20);
  return static_cast<int>(std::min<int64_t>(slots, kFontMaxSlots));
}

uint32_t Font_GetCharCode(const void* text, int format, uint32_t* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  auto unit = [&](int i) {
    // The unit is put together from single bytes, so the text needs no alignment and the machine's
    // byte order plays no part.
    return format == 1201 ? uint32_t(p[2 * i] << 8 | p[2 * i + 1]) : uint32_t(p[2 * i] | p[2 * i + 1] << 8);
  };
  uint32_t first = unit(0);
  if (first >= 0xD800 && first < 0xDC00) {
    uint32_t second = unit(1);  // a terminator here is no low surrogate, so it is never read past
    if (second >= 0xDC00 && second < 0xE000) {
      if (bytes) *bytes = 4;
      // For example, 0xD83D followed by 0xDE00 gives 0x10000 + 0x3D * 1024 + 0x200 = 0x1F600.
      return 0x10000 + (first - 0xD800) * 1024 + (second - 0xDC00);
    }
  }
  if (bytes) *bytes = 2;
  return first;
}

}  // namespace VuZor

// ---- The cache of a font handle ------------------------------------------------------------------

namespace VuZor {

namespace {

const char kModule[] = "VzFont";

// These tests rely on the numbering of the VZ_FONTTYPE values: bit 0 is set in the edge types and
// bit 1 in the anti-aliased ones, so 19 is both. A new type has to keep to this.
bool IsEdgeType(const FONT_RECORD* font) { return (font->FontType & 1) != 0; }
bool IsAntialiased(const FONT_RECORD* font) { return (font->FontType & 2) != 0; }

// The texture cache of the record's geometry: 1 made, 0 when it cannot be had (the memory cache
// serves), -1 when the cache image cannot be allocated.
int SetupTextureCache(const FONT_CREATE_PARAMS* params, FONT_RECORD* font) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  const bool edge = IsEdgeType(font), aa = IsAntialiased(font);
  int screenWidth = 0, screenHeight = 0;
  g.QueryScreenState(&screenWidth, &screenHeight, nullptr);
  FONT_CACHE_SIZE size = Font_TextureCacheSize(font->CellSize, edge, screenWidth, screenHeight, g.GetMaxTextureSize(),
                                               params->CacheCharCount);
  // A cell larger than the largest texture leaves no slot: such a font keeps its cache in memory.
  if (size.Slots <= 0) return 0;
  font->CacheWidth = size.Width;
  font->CacheHeight = size.Height;
  font->SlotCount = size.Slots;
  font->CacheRows = size.Rows;
  const COLOR_FORMAT* format = g.GetTexColorFormat(aa ? 1 : 0, aa ? 0 : 1, font->TextureBitDepth == 32 ? 1 : 0, 0);
  if (!format) return 0;
  BASEIMAGE& image = font->CacheImage;
  image.Format = *format;
  image.Width = font->CacheWidth * (edge ? 2 : 1);
  image.Height = font->CacheHeight;
  image.Pitch = format->BytesPerPixel * image.Width;
  image.Pixels = Memory_Alloc(size_t(image.Pitch) * size_t(image.Height), kModule, __LINE__);
  if (!image.Pixels) {
    Log_AddTextUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
    return -1;
  }
  // With premultiplied alpha a fully transparent pixel must have zero colour too; otherwise the
  // empty cache is white with zero alpha.
  if (font->Premultiplied) BaseImage_Fill(&image, 0, 0, 0, 0);
  else BaseImage_Fill(&image, 255, 255, 255, 0);
  // Font_PrepareCacheTexture does nothing unless this flag is 1, so setting it is what requests
  // the first texture.
  font->CacheTextureLost = 1;
  if (Font_PrepareCacheTexture(font) != 0) {
    Log_AddTextUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
    return 0;
  }
  return 1;
}

}  // namespace

// Writes the enlarged cell and height back to the record, so a second call on the same record
// would add the edge again. On -1 the buffers made so far stay in the record for its owner to
// release.
int Font_SetupCache(const FONT_CREATE_PARAMS* params, FONT_RECORD* font) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  const bool edge = IsEdgeType(font), aa = IsAntialiased(font);
  int cell = font->CellSize, height = font->Height;
  Font_AdjustCellSize(&cell, &height, edge, font->EdgeSize);
  // The adjusted height is never above the cell, so this one test bounds both values before they
  // are narrowed to 16 bits.
  if (cell > kFontMaxCell) {
    Log_AddTextUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in Font_Create");
    return -1;
  }
  font->CellSize = static_cast<uint16_t>(cell);
  font->Height = static_cast<uint16_t>(height);
  font->TextureCache = g.UsesHardware() && !params->NoTexture ? 1 : 0;
  font->TextureBitDepth = font->TextureCache && aa && !params->Texture16Bit ? 32 : 16;
  font->Premultiplied = params->Premultiplied;
  font->CacheDirty = 0;
  std::fill(std::begin(font->DirtyRect), std::end(font->DirtyRect), 0);
  if (font->TextureCache) {
    int made = SetupTextureCache(params, font);
    if (made < 0) return -1;
    if (made == 0) font->TextureCache = 0;
  }
  if (!font->TextureCache) {
    font->MemCacheBitDepth = font->FontType == VZ_FONTTYPE_NORMAL ? 1 : 8;
    font->SlotCount = Font_MemoryCacheSlots(cell, params->CacheCharCount);
    font->CacheWidth = cell;
    font->CacheHeight = font->SlotCount * cell;
    // The memory cache is a single column of cells: with as many rows as slots, Font_ResetCache
    // gives each slot column 0 and its own index as the row.
    font->CacheRows = font->SlotCount;
    // Rounded up to whole bytes: a cell of 18 takes 3 bytes a row at 1 bit, and 18 bytes at 8
    // bits.
    font->MemCachePitch = (font->MemCacheBitDepth * cell + 7) / 8;
    font->MemCacheImage = static_cast<uint8_t*>(
        Memory_AllocZero(size_t(font->CacheHeight) * size_t(font->MemCachePitch), kModule, __LINE__));
    if (!font->MemCacheImage) {
      Log_AddTextUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in Font_Create");
      return -1;
    }
  }
  // Three planes: the normalised source, and the body and outline of edge fonts.
  font->WorkPlaneSize = (cell + 4) * (cell + 4);
  // Even at the largest cell of 4096 this is 3 * 4100 * 4100 = 50430000 bytes, which fits an int.
  font->WorkBufferSize = 3 * font->WorkPlaneSize;
  font->WorkBuffer = static_cast<uint8_t*>(Memory_Alloc(size_t(font->WorkBufferSize), kModule, __LINE__));
  if (!font->WorkBuffer) {
    Log_AddTextUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  if (FontWin_CreateGlyphDib(params, font) != 0) return -1;
  Font_ResetCache(font);
  return 0;
}

int Font_PrepareCacheTexture(FONT_RECORD* font) {
  if (font->CacheTextureLost != 1) return 0;
  font->CacheTextureLost = 0;
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  const bool edge = IsEdgeType(font);
  GRAPH_CREATE_PARAMS params;
  if (IsAntialiased(font)) g.InitGraphCreateParamsBasic(&params, font->TextureBitDepth, 1, 0);
  else g.InitGraphCreateParamsBasic(&params, 16, 0, 1);
  const int wanted = g.GetHardwareWanted(), optionC = g.GetCreateOptionC();
  g.SetHardwareWanted(1);
  g.SetCreateOptionC(0);
  font->CacheGraph = g.MakeGraphHandle(&params, font->CacheWidth * (edge ? 2 : 1), font->CacheHeight, 0, 0, 0, 0, nullptr);
  font->EdgeCacheGraph = -1;
  if (edge && font->CacheGraph >= 0)
    font->EdgeCacheGraph = g.DeriveGraphF(0, font->CacheWidth, 0.0f, 0, 0.0f, font->CacheWidth, 0.0f, font->CacheHeight,
                                          0.0f, font->CacheGraph, nullptr);
  // The global creation settings are put back before the result is tested, so a failed creation
  // does not leave them changed for other graphs.
  g.SetHardwareWanted(wanted);
  g.SetCreateOptionC(optionC);
  if (font->CacheGraph < 0) return -1;
  g.SetGraphDeleteNotify(font->CacheGraph, &font->CacheTextureLost);
  g.QueryGraphTextureSize(font->CacheGraph, &font->TextureWidth, &font->TextureHeight);
  font->InvTextureWidth = font->TextureWidth > 0 ? 1.0f / static_cast<float>(font->TextureWidth) : 0.0f;
  font->InvTextureHeight = font->TextureHeight > 0 ? 1.0f / static_cast<float>(font->TextureHeight) : 0.0f;
  Font_ResetCache(font);  // the new texture is empty
  return 0;
}

int Font_ResetCache(FONT_RECORD* font) {
  Font_ForgetKeptText();
  // The code table is large and used sparsely: its untouched pages stay so.
  Memory_Zero(font->CodeTable, sizeof(font->CodeTable));
  Memory_Zero(font->GlyphEntries, sizeof(font->GlyphEntries));
  std::memset(font->WideList, 0, sizeof(font->WideList));
  font->WideCount = 0;
  const int rows = std::max(font->CacheRows, 1);
  // Slots run down the columns: with 12 rows, slot 13 lies in column 1, row 1. CacheRows must
  // therefore match the cache's real height.
  for (int i = 0; i < font->SlotCount; ++i) {
    font->GlyphEntries[i].SlotIndex = i;
    font->GlyphEntries[i].CellX = i / rows;
    font->GlyphEntries[i].CellY = i % rows;
  }
  // An end mark follows the last slot, so GlyphEntries needs room for one entry more than
  // SlotCount.
  font->GlyphEntries[font->SlotCount].SlotIndex = -1;
  font->NextSlot = 0;
  return 0;
}

// Slots are reused in a ring, so the returned entry stays good only until later additions come
// round to it. The result speaks for the last code alone: an earlier failure does not show if the
// last one succeeds.
FONT_GLYPH_ENTRY* Font_AddGlyphsToCache(int count, const uint32_t* codes, const uint32_t* selectors,
                                        FONT_RECORD* font, int update) {
  if (font->TextureCache && !FontGraphicsFront.HasDevice()) return nullptr;
  if (font->SlotCount <= 0) return nullptr;
  const bool gdi = !font->IsFontFile;
  if (gdi && FontWin_BeginGlyphs(font) != 0) return nullptr;
  FONT_GLYPH_ENTRY* result = nullptr;
  for (int i = 0; i < count; ++i) {
    FONT_GLYPH_ENTRY* entry = &font->GlyphEntries[font->NextSlot];
    const uint32_t selector = selectors ? selectors[i] : 0;
    int done;
    if (gdi) {
      done = FontWin_RenderGlyph(font, entry, codes[i], selector, update);
    } else {
      // Font data has no variants of a glyph, so a code with a selector counts as not found.
      const uint8_t* glyph = selector ? nullptr : Font_FindFileGlyph(font, codes[i]);
      done = glyph ? Font_RasterizeFileGlyph(font, entry, glyph, codes[i], update) : -1;
    }
    // NextSlot is left where it is after a failure, so the next code takes the same slot.
    if (done != 0) {
      result = nullptr;
      continue;
    }
    font->NextSlot = font->NextSlot + 1 >= font->SlotCount ? 0 : font->NextSlot + 1;
    result = entry;
  }
  // Uploading once after the loop covers the whole batch with one dirty rectangle instead of one
  // transfer per glyph.
  Font_FlushCacheTexture(font);
  if (gdi && FontWin_EndGlyphs(font) != 0) return nullptr;
  return result;
}

int Font_FlushCacheTexture(FONT_RECORD* font) {
  if (!font->CacheDirty) return 0;
  font->CacheDirty = 0;
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  RECT_I rect = {font->DirtyRect[0], font->DirtyRect[1], font->DirtyRect[2], font->DirtyRect[3]};
  g.BltBaseImageToGraphAt(&font->CacheImage, nullptr, &rect, rect.left, rect.top, font->CacheGraph, 0, nullptr);
  if (IsEdgeType(font)) {
    const int shift = font->CacheImage.Width / 2;
    // The outline half changes along with the body: in a cache 512 wide, a body area from x = 40
    // to 80 has its outline at 552 to 592.
    RECT_I outline = {rect.left + shift, rect.top, rect.right + shift, rect.bottom};
    g.BltBaseImageToGraphAt(&font->CacheImage, nullptr, &outline, outline.left, outline.top, font->CacheGraph, 0,
                            nullptr);
  }
  return 0;
}

}  // namespace VuZor
