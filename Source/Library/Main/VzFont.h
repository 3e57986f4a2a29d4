// Fonts: the font types, the char-set table, the kerning pair and glyph-slot layouts, and the
// rules of the font back end that turn a face's text metrics into the font's line metrics.
#pragma once

#include <cstdint>

#include "VzBaseImage.h"

#define VZ_FONTTYPE_NORMAL 0
#define VZ_FONTTYPE_EDGE 1
#define VZ_FONTTYPE_ANTIALIASING 2
#define VZ_FONTTYPE_ANTIALIASING_EDGE 3
#define VZ_FONTTYPE_ANTIALIASING_4X4 18
#define VZ_FONTTYPE_ANTIALIASING_EDGE_4X4 19
#define VZ_FONTTYPE_ANTIALIASING_8X8 34
#define VZ_FONTTYPE_ANTIALIASING_EDGE_8X8 35
#define VZ_FONTTYPE_ANTIALIASING_16X16 50
#define VZ_FONTTYPE_ANTIALIASING_EDGE_16X16 51

namespace VuZor {

// Font and edge sizes from game data are bounded so that cache sizes stay sane.
constexpr int kFontMaxSize = 1024;
constexpr int kFontMaxEdgeSize = 64;

struct FONT_KERNING_PAIR {
  uint32_t First;
  uint32_t Second;
  int32_t Amount;
  uint32_t Reserved;  // written as 0, never read
};
static_assert(sizeof(FONT_KERNING_PAIR) == 16);

// The metrics a face gives the back end (GDI's TEXTMETRIC fields that are read).
struct FONT_FACE_METRICS {
  int Height;
  int Ascent;
  int InternalLeading;
  int ExternalLeading;
  int MaxCharWidth;
};

// The line metrics of a font, as the font data header stores them.
struct FONT_LINE_METRICS {
  uint16_t SizeAdjustHeight;
  uint16_t CellSize;  // before the cache rounds it
  uint16_t Height;
  uint16_t BaseLine;
};

// The level tables the glyph rasteriser reduces coverage with, built once at the manager's start.
struct FONT_LEVEL_TABLES {
  uint8_t BitCount[256];      // set bits of the index
  uint8_t Level4To16[16];     // 0 for 0, i + 1 otherwise
  uint8_t Level255To16[256];  // 16 i / 255
  uint8_t Level4To64[16];     // 64 i / 15
  uint8_t Level255To64[256];  // 64 i / 255
};
void Font_BuildLevelTables(FONT_LEVEL_TABLES* tables);

// The stamp of edges wider than 4: an 8-bit palette image of 2 x edgeSize + 1 pixels square, index 1
// (white) inside the filled circle of radius edgeSize around the centre, 0 elsewhere. 0 and no
// image for edge sizes up to 4, -1 when the image cannot be made.
int Font_MakeEdgeImage(int edgeSize, BASEIMAGE* image);

// The code page of a char-set index (0xFFFF: the library's char format); -1 for an index out of
// the table.
int Font_CharSetCodePage(int charSet);
// The GDI char set of a char-set index.
int FontWin_GdiCharSet(int charSet);
// 4, 8 or 16 for the oversampled anti-aliased types, else 1.
int FontWin_RenderScale(int fontType);
// The glyph format asked of the face and the rasteriser's source type for a font type.
void FontWin_GlyphRequest(int fontType, bool textureCache32, unsigned* format, int* sourceType);

// The cell height the font is made again at so that the requested size S is the height of the
// characters without the leading L; S itself when there is no usable leading (0 < L < height).
int FontWin_AdjustedHeight(int size, int faceHeight, int leading);
// The line metrics from the created face's metrics; firstHeight is the face height before the
// leading adjustment (or the same height when there was none).
FONT_LINE_METRICS FontWin_LineMetrics(const FONT_FACE_METRICS& face, int firstHeight, int scale, bool italic);
// Inserts a pair in front of the first stored pair whose key (First x 65536 + Second) is not
// smaller, keeping the list ascending; pairs has room for count + 1.
void FontWin_InsertKerningPair(FONT_KERNING_PAIR* pairs, int count, uint32_t first, uint32_t second, int amount);

}  // namespace VuZor
