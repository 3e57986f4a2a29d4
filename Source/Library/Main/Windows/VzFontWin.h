// The font back end on the platform's faces: making the face of a font handle with its line
// metrics and kerning pairs, rendering one character into a glyph-cache slot, and listing the
// installed faces.
#pragma once

#include <cstdint>

namespace vzplat {
struct PlatFont;
}

namespace VuZor {

struct FONT_RECORD;
struct FONT_GLYPH_ENTRY;
struct FONT_CREATE_PARAMS;
struct FONT_KERNING_PAIR;

// The metrics a face gives the back end (the TEXTMETRIC fields that are read).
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

// Embedded at the end of every font record; plain data, as the record is a zeroed handle block.
struct FONT_WIN_DATA {
  int NoOutline;  // the face has no outlines: glyphs are drawn with TextOut into GlyphDib
  uint8_t* GlyphDib;  // CellSize x CellSize bytes, non-zero = ink; only for NoOutline fonts
  int GlyphDibPitch;
  vzplat::PlatFont* GdiFont;
  FONT_FACE_METRICS FaceMetrics;  // as read when the face was made
  uint8_t* OutlineBuffer;  // glyph bitmaps, grown on demand
  int OutlineBufferSize;
};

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

// Makes the face of the record from its FontName, Size, Thickness, FontType, CharSet and Italic and
// sets its line metrics and kerning pairs; 0 at once for a font-file font; -1 with the failure
// logged. checkFace: the face must exist in the record's char set, else the default char set is used.
int FontWin_CreateFont(const FONT_CREATE_PARAMS* params, FONT_RECORD* record, int checkFace);
void FontWin_ReleaseFont(FONT_RECORD* record);
int FontWin_CreateGlyphDib(const FONT_CREATE_PARAMS* params, FONT_RECORD* record);
void FontWin_ReleaseHandleData(FONT_RECORD* record);

// One batch of glyphs at a time, on the main thread.
int FontWin_BeginGlyphs(FONT_RECORD* record);
int FontWin_RenderGlyph(FONT_RECORD* record, FONT_GLYPH_ENTRY* entry, uint32_t code, uint32_t selector, int update);
int FontWin_EndGlyphs(FONT_RECORD* record);

// One font-name enumeration.
struct FONT_ENUM_CONTEXT {
  char16_t (*Names)[64];  // null: only Found is set
  int Count;
  int Max;  // 0 = no limit
  int JapaneseOnly;
  int Found;
  const char16_t* Face;  // face filter or null
};
int FontWin_EnumFontNames(FONT_ENUM_CONTEXT* context, int perCharSet, int charSet);

}  // namespace VuZor
