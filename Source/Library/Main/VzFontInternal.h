// The font module's records and the steps its files share: the font record behind a handle with its
// glyph cache and character index, the manager's state, glyph caching and rasterising, the layout
// of strings and the software glyph writer.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "RoDudUzi.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzHandle.h"
#include "Windows/VzFontWin.h"

namespace VuZor {

struct GRAPH_CREATE_PARAMS;
struct RECT_I;
struct DRAW_QUAD_LIST;

// Positions and scales come from game scripts: conversions and sums saturate at the int range.
inline int Font_SatInt(int64_t v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }
inline int Font_ToInt(double v) {
  if (v != v) return 0;
  return v <= double(INT_MIN) ? INT_MIN : v >= double(INT_MAX) ? INT_MAX : static_cast<int>(v);
}

constexpr int FONT_MAX_SLOTS = 2024;
constexpr int FONT_MAX_WIDE = 1024;
constexpr int FONT_MAX_IMAGE_GLYPHS = 256;
constexpr uint32_t FONT_IDEOGRAPHIC_SPACE = 0x3000;

struct FONT_KERNING_PAIR {
  uint32_t First;
  uint32_t Second;
  int32_t Amount;
  uint32_t Reserved;  // written as 0, never read
};
static_assert(sizeof(FONT_KERNING_PAIR) == 16);

struct FONT_CODE_ENTRY;

// One glyph-cache slot; also the layout of an image glyph.
struct FONT_GLYPH_ENTRY {
  uint32_t Code;
  uint32_t Selector;  // variation selector, 0 none
  uint8_t InUse;
  uint8_t IsImage;
  int16_t DrawX, DrawY;  // from the pen position and the line top
  int16_t Advance;
  uint16_t Width, Height;
  int32_t SlotIndex;  // an image glyph's graph handle
  int32_t CellX, CellY;
  const FONT_KERNING_PAIR* KerningFirst;
  int32_t KerningCount;
  FONT_CODE_ENTRY* CodeTableLink;  // null when the entry is in the wide list
};

struct FONT_CODE_ENTRY {
  uint32_t Cached;
  FONT_GLYPH_ENTRY* Entry;
};

struct FONT_SUBSTITUTE {
  int32_t FontHandle;
  int32_t OffsetX;
  int32_t OffsetY;
};

// The data block of one "Font" handle. Zeroed when made: plain data only.
struct FONT_RECORD {
  HANDLE_HEADER Header;
  FONT_WIN_DATA* PlatformData;
  int* DeleteNotify;
  int IsFontFile;
  // A font data image: one block holding the image copy, the unpacked header, the code index, the
  // wide-code list and the unpack buffer.
  uint8_t* FontFileImage;
  int FontFileImageSize;
  const uint8_t* FontFileHeader;  // the 24-byte file header followed by the unpacked header block
  const uint8_t* FontFileGlyphInfo;
  const uint8_t* FontFileGlyphData;
  int FontFileImageType;  // the rasteriser's source type: 0, 4 or 8
  const uint8_t** FontFileCodeIndex;   // 65536 glyph records by code
  const uint8_t** FontFileWideGlyphs;  // glyph records of codes above 0xFFFF
  uint8_t* FontFileDecodeBuffer;
  int FontFileGlyphCount;
  int FontFileWideCount;
  int64_t FontFileGlyphDataSize;  // bytes from the glyph data to the end of the image
  int FontFileDecodeBufferSize;
  FONT_GLYPH_ENTRY GlyphEntries[FONT_MAX_SLOTS + 1];
  FONT_CODE_ENTRY CodeTable[65536];
  int WideCount;
  FONT_GLYPH_ENTRY* WideList[FONT_MAX_WIDE];
  int NextSlot;
  int SlotCount;
  uint8_t* MemCacheImage;
  int MemCachePitch;
  int MemCacheBitDepth;
  FONT_KERNING_PAIR* KerningPairs;
  int ImageGlyphCount;
  FONT_GLYPH_ENTRY ImageGlyphs[FONT_MAX_IMAGE_GLYPHS];
  int SubstituteCount;
  FONT_SUBSTITUTE Substitutes[16];
  char FontNameChar[256];
  char16_t FontName[256];
  // The metrics block of a font data header.
  uint16_t Thickness;
  uint16_t Size;
  uint16_t Height;
  uint16_t SizeAdjustHeight;
  uint8_t Italic;
  uint16_t CellSize;
  uint16_t CharSet;
  uint16_t CodePage;
  uint16_t BaseLine;
  uint32_t KerningPairCount;
  int CharCodeFormat;
  int Spacing;
  int LineSpacingValid;
  int LineSpacing;
  int FontType;
  int EdgeSize;
  BASEIMAGE EdgeImage;
  int CacheWidth;
  int CacheHeight;
  int CacheRows;
  // Scratch of the rasteriser: three planes of WorkPlaneSize bytes (the normalised source, the body
  // and the outline of edge fonts).
  uint8_t* WorkBuffer;
  int WorkBufferSize;
  int WorkPlaneSize;
  int CacheGraph;
  int EdgeCacheGraph;
  int CacheTextureLost;
  BASEIMAGE CacheImage;
  int TextureBitDepth;
  int Premultiplied;
  int TextureWidth;
  int TextureHeight;
  float InvTextureWidth;
  float InvTextureHeight;
  int CacheDirty;
  int DirtyRect[4];
  int TextureCache;
  FONT_WIN_DATA WinData;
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

struct FONT_MANAGER {
  int Initialized;
  FONT_CREATE_PARAMS Settings;
  FONT_LEVEL_TABLES Levels;
  uint32_t IdeographicSpace;  // the full-width blank, as a code point
  char16_t DefaultFace[256];
  int DefaultSize, DefaultThickness, DefaultType, DefaultCharSet, DefaultEdgeSize, DefaultItalic, DefaultSpacing;
  int FaceSetEarly, SizeSetEarly, ThicknessSetEarly, TypeSetEarly, CharSetSetEarly, EdgeSetEarly, ItalicSetEarly,
      SpacingSetEarly;
  int CharSetChanged;
  int DefaultHandle;  // -1 or 0: none
  int DefaultIsBuiltin;
  // The built-in font: its picture (a Windows bitmap file image) and the 128 glyph graphs cut from it.
  uint8_t* BuiltinPicture;
  int BuiltinPictureSize;
  int BuiltinGraphs[128];
};
FONT_MANAGER& Font_Manager();

// ---- Records and the manager (VzFont.cpp) ------------------------------------------------------
FONT_RECORD* Font_GetRecord(int handle);
// Font_GetRecord after the default font was brought in line for handle -2.
FONT_RECORD* Font_ResolveHandle(int handle);
int Font_Setup(const FONT_CREATE_PARAMS* params, int handle, const char16_t* face, int size, int thickness, int type,
               int charSet, int edgeSize, int italic);
int Font_InitHandleData(HANDLE_HEADER* block);
int Font_DeleteHandleData(HANDLE_HEADER* block);
int Font_DumpHandle(HANDLE_HEADER* block);
// The stamp of edges wider than 4: an 8-bit palette image of 2 x edgeSize + 1 pixels square, index 1
// (white) inside the filled circle of radius edgeSize around the centre, 0 elsewhere. 0 and no
// image for edge sizes up to 4, -1 when the image cannot be made.
int Font_MakeEdgeImage(int edgeSize, BASEIMAGE* image);
// The code page of a char-set index (0xFFFF: the library's char format); -1 for an index out of
// the table.
int Font_CharSetCodePage(int charSet);
// Waits while the window is inactive, unless an activation change is being handled.
void Font_WaitIfInactive();

// ---- Font data images and the built-in font (VzFontData.cpp) -------------------------------------
int Font_SetupFromFontData(const FONT_CREATE_PARAMS* params, int handle, const void* image, int imageSize,
                           int edgeSize);
// The glyph record of a code, or null.
const uint8_t* Font_FindFileGlyph(const FONT_RECORD* font, uint32_t code);
// Caches one glyph of a font data image into the entry; -1 when it has none.
int Font_RasterizeFileGlyph(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry, const uint8_t* glyph, uint32_t code,
                            int update);
// Makes the built-in default font; -1 when its picture cannot be made.
int Font_MakeBuiltinFont();
int Font_BuiltinGraphsExist();
void Font_ReleaseBuiltin();

// ---- The glyph cache (VzFontCache.cpp) -------------------------------------------------------------
int Font_SetupCache(const FONT_CREATE_PARAMS* params, FONT_RECORD* font);
int Font_PrepareCacheTexture(FONT_RECORD* font);
int Font_ResetCache(FONT_RECORD* font);
FONT_GLYPH_ENTRY* Font_AddGlyphsToCache(int count, const uint32_t* codes, const uint32_t* selectors,
                                        FONT_RECORD* font, int update);
int Font_FlushCacheTexture(FONT_RECORD* font);
int Font_RenderToMemImage(FONT_RECORD* font, const char16_t* text, int length, uint32_t color, uint32_t edgeColor,
                          int vertical, MEMIMG** image, int size[2], MEMIMG_RECT* rect, MEMIMG_RECT* savedArea,
                          int* savedBrightness);

// ---- The rasteriser (VzFontRaster.cpp) -------------------------------------------------------------
int Font_RasterizeGlyph(FONT_RECORD* font, FONT_GLYPH_ENTRY* entry, uint32_t code, uint32_t selector, int empty,
                        int sourceType, const uint8_t* bits, uint32_t width, uint32_t height, int pitch, int originX,
                        int top, int advance, int update);
FONT_GLYPH_ENTRY* Font_FindGlyph(FONT_RECORD* font, uint32_t code, uint32_t selector, int useImageGlyphs,
                                 int logFailure);
int Font_PrecacheString(FONT_RECORD* font, const char16_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* count);

// ---- Layout and drawing (VzFontRender.cpp, VzFontSoft.cpp, VzFontDraw.cpp) -------------------------
int Font_RenderString(int draw, int x, int y, float xf, float yf, int intPosition, int scale, double scaleX,
                      double scaleY, int rotate, float centerX, float centerY, double angle, const char16_t* text,
                      uint32_t color, MEMIMG* dest, const MEMIMG_RECT* clip, FONT_RECORD* font, uint32_t edgeColor,
                      int length, int vertical, int* size);
// Copies one memory-cache glyph into the image at the pen, along the line and the line offset
// (truncated); the colours are packed in the image's format.
void Font_WriteGlyphSoft(FONT_RECORD* font, const FONT_GLYPH_ENTRY* entry, int penX, int penY, int along,
                         int lineOffset, int vertical, MEMIMG* dest, const MEMIMG_RECT* clip, uint32_t color,
                         uint32_t edgeColor);
int Font_DrawSoft(int x, int y, const char16_t* text, int length, uint32_t color, FONT_RECORD* font,
                  uint32_t edgeColor, int vertical);
int Font_DrawScaledSoft(int x, int y, double scaleX, double scaleY, const char16_t* text, int length, uint32_t color,
                        FONT_RECORD* font, uint32_t edgeColor, int vertical);
int Font_DrawRotatedSoft(int x, int y, double scaleX, double scaleY, double centerX, double centerY, double angle,
                         const char16_t* text, int length, uint32_t color, FONT_RECORD* font, uint32_t edgeColor,
                         int vertical);
// Empties the stores of strings already drawn through the scratch image and of measured widths:
// called whenever a font is made, changed or deleted. The stores belong to the thread that draws;
// on a loader thread (a font set up or deleted there) the call only counts the change, and each
// store empties itself at its next use.
void Font_ForgetKeptText();
void Font_ForgetKeptWidths();
// How many times fonts changed so far.
unsigned Font_KeptTextChanges();
// The store, emptied first when fonts changed since it was last emptied.
template <class Store>
Store& Font_FreshStore(Store& store) {
  const unsigned changes = Font_KeptTextChanges();
  if (store.Changes != changes) {
    store.Clear();
    store.Changes = changes;
  }
  return store;
}
// The next frame asks for its widths from the first again.
void Font_NoteWidthsFrameBegun();
// The record's fields a string's layout reads, for keys of kept strings: a caller may change one
// in place.
using FONT_LAYOUT_FIELDS = std::array<int, 9>;
inline FONT_LAYOUT_FIELDS Font_LayoutFields(const FONT_RECORD* f) {
  return {f->Height, f->SizeAdjustHeight, f->Italic, f->CellSize, f->FontType, f->Spacing, f->LineSpacingValid,
          f->LineSpacing, int(f->KerningPairCount)};
}
// The order in which a frame asked a kept store for its entries: the next frame asks in the same
// order, so the entry expected next is tried before the store's table. Emptied with the store.
template <class Entry>
struct FONT_KEPT_ORDER {
  static constexpr size_t kKept = 4096;
  std::vector<const Entry*> Order;
  size_t At = 0;
  const Entry* Next() const { return At < Order.size() ? Order[At] : nullptr; }
  void Hit() { ++At; }
  void Note(const Entry* e) {
    if (At < Order.size()) Order[At] = e;
    else if (Order.size() < kKept) Order.push_back(e);
    ++At;
  }
  void Clear() {
    Order.clear();
    At = 0;
  }
};

// The char format of a font's texts (the handle's own, its code page's, or the library's).
int Font_RecordCharFormat(const FONT_RECORD* font);
// A screen colour code as the renderer writes it: the draw brightness applied, only colour bits kept.
uint32_t Font_PackedColor(uint32_t code);
// Stores the 0xRRGGBB value as the draw brightness and hands it to the back end or the software renderer.
void Font_SetDrawBrightness(int rgb);

// ---- The graphics front as the font module reaches it ----------------------------------------------
// Texture caches and the hardware drawing go through this table, so that tests can record them.
struct FONT_GRAPHICS_FRONT {
  int (*UsesHardware)();
  int (*HasDevice)();
  int (*GetMaxTextureSize)();
  int (*QueryScreenState)(int* width, int* height, int* colorBitDepth);
  const COLOR_FORMAT* (*GetTexColorFormat)(int alpha, int colorKey, int bit32, int renderTarget);
  int (*GetHardwareWanted)();
  int (*SetHardwareWanted)(int flag);
  int (*GetCreateOptionC)();
  int (*SetCreateOptionC)(int flag);
  void (*InitGraphCreateParamsBasic)(GRAPH_CREATE_PARAMS* params, int bitDepth, int alpha, int colorKeyTexture);
  int (*MakeGraphHandle)(const GRAPH_CREATE_PARAMS* params, int width, int height, int ignored, int palette,
                         int paletteBits, int queue, void* asyncRequest);
  int (*DeriveGraphF)(int floatPath, int x, float xf, int y, float yf, int width, float widthF, int height,
                      float heightF, int source, void* asyncRequest);
  int (*DeriveGraph)(int x, int y, int width, int height, int source);
  int (*DeleteGraphHandle)(int graph, int logFlag);
  int (*SetGraphDeleteNotify)(int graph, int* flag);
  int (*QueryGraphSize)(int graph, int* width, int* height);
  int (*QueryGraphTextureSize)(int graph, int* width, int* height);
  int (*BltBaseImageToGraphAt)(const BASEIMAGE* image, const BASEIMAGE* alpha, const RECT_I* source, int x, int y,
                               int graph, int colorKey, void* asyncRequest);
  int (*UpdateDiffuseColor)();
  int (*IsPixelCentreAligned)();
  int (*SetBlendGraphSimple)(int graph, int border, int range);
  void (*Enter2DMatrices)();
  int (*SetClipArea)(int left, int top, int right, int bottom);
  int (*DrawImageAt)(int x, int y, int graph, int transparent);
  int (*DrawImageAtF)(float x, float y, int graph, int transparent);
  int (*DrawStretchGraphF)(float x1, float y1, float x2, float y2, int graph, int transparent);
  int (*DrawGraphPart)(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent, int turnX,
                       int turnY);
  int (*DrawGraphPartF)(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparent,
                        int turnX, int turnY);
  int (*DrawStretchGraphPart)(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                              int graph, int transparent);
  int (*DrawQuadGraphF)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                        int transparent);
  int (*DrawGraphQuadList)(const DRAW_QUAD_LIST* list);
  int (*CreateTiledGraphsFromFileImage)(const void* image, int size, int count, int across, int down, int width,
                                        int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                        int alphaSize);
  int (*CanSubtractBlend)();
  void (*BlendSubstitutionBegin)(const RECT_I* rect);
  void (*BlendSubstitutionEnd)(const RECT_I* rect);
  int (*MaskInUse)();
  int (*MaskBeginDraw)(int left, int top, int right, int bottom);
  int (*MaskEndDraw)(int left, int top, int right, int bottom);
};
extern FONT_GRAPHICS_FRONT FontGraphicsFront;
// The calls of the graphics front itself (tests put them back with it).
FONT_GRAPHICS_FRONT Font_DefaultGraphicsFront();

}  // namespace VuZor
