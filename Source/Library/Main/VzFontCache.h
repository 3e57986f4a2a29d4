// Sizing of a font's glyph cache, and reading one code from UTF-16 text.
#pragma once

#include <cstdint>

namespace VuZor {

constexpr int kFontMaxSlots = 2024;

// Grows the cell by the edge on both sides and rounds it up to a multiple of 8 (at least 8), rounds
// the line height up to even, and lets a taller line widen the cell.
void Font_AdjustCellSize(int* cellSize, int* height, bool edgeType, int edgeSize);

struct FONT_CACHE_SIZE {
  int Width, Height, Slots, Rows;
};
// The texture cache: doubled from 8 x 8, width first, until about 85% of the screen (and at least
// 10 cells) fits or the wanted count of cells does, within the largest texture; at most 2024 slots.
FONT_CACHE_SIZE Font_TextureCacheSize(int cellSize, bool edgeType, int screenWidth, int screenHeight,
                                      int maxTextureSize, int cacheCharCount);
// The memory cache's slot count: the wanted count, or 0x50000 bytes' worth of cells (at least 20);
// at most 2024.
int Font_MemoryCacheSlots(int cellSize, int cacheCharCount);

// The code at the start of UTF-16 text (format 1200 little-endian, 1201 big-endian) and its size
// in bytes: 0 with 2 at the terminator; a high surrogate followed by a low one as one code of 4
// bytes; any other unit, a lone surrogate too, by itself with 2.
uint32_t Font_GetCharCode(const void* text, int format, uint32_t* bytes);

}  // namespace VuZor
