// The font manager's tables.
#include "VzFont.h"

namespace VuZor {

void Font_BuildLevelTables(FONT_LEVEL_TABLES* t) {
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int b = i; b; b >>= 1) bits += b & 1;
    t->BitCount[i] = static_cast<uint8_t>(bits);
    t->Level255To16[i] = static_cast<uint8_t>(16 * i / 255);
    t->Level255To64[i] = static_cast<uint8_t>(64 * i / 255);
  }
  for (int i = 0; i < 16; ++i) {
    t->Level4To16[i] = static_cast<uint8_t>(i == 0 ? 0 : i + 1);
    t->Level4To64[i] = static_cast<uint8_t>(64 * i / 15);
  }
}

int Font_MakeEdgeImage(int edgeSize, BASEIMAGE* image) {
  if (edgeSize <= 4) return 0;
  if (edgeSize > kFontMaxEdgeSize) edgeSize = kFontMaxEdgeSize;
  int side = 2 * edgeSize + 1;
  if (BaseImage_MakePAL8(side, side, image, 0) != 0) return -1;
  for (COLOR_PALETTE_ENTRY& entry : image->Format.Palette) entry = COLOR_PALETTE_ENTRY{};
  image->Format.Palette[1].Blue = image->Format.Palette[1].Green = image->Format.Palette[1].Red = 255;
  BaseImage_Fill(image, 0, 0, 0, 0);
  if (BaseImage_DrawCircle(image, edgeSize, edgeSize, edgeSize, 255, 255, 255, 255, 1) != 0) {
    BaseImage_Release(image);
    return -1;
  }
  return 0;
}

int Font_CharSetCodePage(int charSet) {
  static const int kCodePages[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
  return charSet >= 0 && charSet < 8 ? kCodePages[charSet] : -1;
}

}  // namespace VuZor
