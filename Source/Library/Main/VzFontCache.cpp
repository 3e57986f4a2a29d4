// Glyph cache sizing; all areas in 64 bits, so large cells and screens cannot overflow.
#include "VzFontCache.h"

#include <algorithm>

namespace VuZor {

void Font_AdjustCellSize(int* cellSize, int* height, bool edgeType, int edgeSize) {
  if (edgeType) *cellSize += 2 * edgeSize;
  *cellSize = (*cellSize + 7) / 8 * 8;
  if (edgeType) *height += 2 * edgeSize;
  *height = (*height + 1) / 2 * 2;
  if (*cellSize < *height) *cellSize = *height;
}

FONT_CACHE_SIZE Font_TextureCacheSize(int cellSize, bool edgeType, int screenWidth, int screenHeight,
                                      int maxTextureSize, int cacheCharCount) {
  const int64_t area = int64_t(screenWidth) * screenHeight * 85 / 100;
  const int heightLimit = std::min(maxTextureSize, 8192);
  const int widthLimit = edgeType ? std::min(maxTextureSize / 2, 8192) : std::min(maxTextureSize, 8192);
  int w = 8, h = 8;
  auto slotsOf = [&](int cw, int ch) { return int64_t(cw / cellSize) * (ch / cellSize); };
  int64_t slots = slotsOf(w, h);
  while (slots < kFontMaxSlots) {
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
  if (slots <= 0) slots = std::max<int64_t>(0x50000 / (int64_t(cellSize) * cellSize), 20);
  return static_cast<int>(std::min<int64_t>(slots, kFontMaxSlots));
}

uint32_t Font_GetCharCode(const void* text, int format, uint32_t* bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(text);
  auto unit = [&](int i) {
    return format == 1201 ? uint32_t(p[2 * i] << 8 | p[2 * i + 1]) : uint32_t(p[2 * i] | p[2 * i + 1] << 8);
  };
  uint32_t first = unit(0);
  if (first >= 0xD800 && first < 0xDC00) {
    uint32_t second = unit(1);  // a terminator here is no low surrogate, so it is never read past
    if (second >= 0xDC00 && second < 0xE000) {
      if (bytes) *bytes = 4;
      return 0x10000 + (first - 0xD800) * 1024 + (second - 0xDC00);
    }
  }
  if (bytes) *bytes = 2;
  return first;
}

}  // namespace VuZor
