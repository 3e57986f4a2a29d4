// Font handles: fonts made from the faces a game names, from font data images and from the
// built-in fallback font, with their glyph caches; drawing and measuring text with them.
// Font handle -2 is the default font everywhere.
#pragma once

#include <cstdint>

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

constexpr int FONT_DEFAULT_HANDLE = -2;

// Font and edge sizes from game data are bounded so that cache sizes stay sane.
constexpr int kFontMaxSize = 1024;
constexpr int kFontMaxEdgeSize = 64;
// The largest glyph cell a cache is made for (a face of the largest size, italic, with the edge).
constexpr int kFontMaxCell = 4096;

// The settings every font creation is handed; only the cache's character count has a setter.
struct FONT_CREATE_PARAMS {
  int NoTexture;       // keep the glyph cache in memory even when a hardware back end draws
  int Texture16Bit;    // anti-aliased fonts use a 16-bit cache texture
  int CacheCharCount;  // glyph-cache slots wanted; 0 = sized from the screen
  int Premultiplied;   // the cache texture holds premultiplied alpha
  int NoSizeAdjust;    // make the face at the requested cell height, without the leading adjustment
};

// ---- The manager -------------------------------------------------------------------------------
int Font_InitFontManager();
int Font_Terminate();
int Font_Reinitialize();
int Font_RebuildFonts(int ending);
int Font_ReloadAll();
void Font_InitCreateParams(FONT_CREATE_PARAMS* params);
int Font_SetCacheCharCount(int count);

// ---- The default font --------------------------------------------------------------------------
int Font_SetDefaultFontName(const char* face, int charSet);  // face in the library's char format
int Font_SetDefaultFontNameWide(const char16_t* face, int charSet);
int Font_SetDefaultType(int type);            // -1: VZ_FONTTYPE_NORMAL
int Font_SetDefaultSize(int size);            // -1: 16
int Font_SetDefaultThickness(int thickness);  // -1: 6
int Font_SetDefaultSpacing(int pixels);
int Font_SetDefaultState(const char16_t* face, int size, int thickness, int type, int charSet, int edgeSize,
                         int italic);
int Font_EnsureDefaultFont();
int Font_GetDefaultFontHandle();

// ---- Creation ------------------------------------------------------------------------------------
// handle -1 makes a new handle; another value re-creates that handle value.
int Font_Create(const FONT_CREATE_PARAMS* params, const char16_t* face, int size, int thickness, int type,
                int charSet, int edgeSize, int italic, int handle, int async);
int Font_CreateByName(const char* face, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                      int handle);
// A font from a font data image ("FNTF"); the image must stay valid until an asynchronous request ran.
int Font_CreateFromFontData(const FONT_CREATE_PARAMS* params, const void* image, int imageSize, int edgeSize,
                            int handle, int async);
int Font_DeleteHandle(int handle);

// ---- Per handle ----------------------------------------------------------------------------------
int Font_IsValidHandle(int handle);
int Font_UsesTextureCache(int handle);
int Font_GetSize(int handle);
int Font_GetSpacing(int handle);
// The distance in pixels from one line of a text the handle draws to the next.
int Font_GetLineAdvance(int handle);
// The handle is the fourth argument; every out pointer may be null.
int Font_GetFontInfo(char16_t* face, int* size, int* thickness, int handle, int* type, int* charSet,
                     int* edgeSize, int* italic);
int Font_GetHandleCharFormat(int handle);
int Font_SetSpacing(int pixels, int handle);
int Font_SetLineSpacing(int pixels, int handle);
int Font_SetHandleCharFormat(int format, int handle);
// The int is set to 0 now and to 1 when the handle is deleted.
int Font_SetDeleteNotify(int handle, int* notify);
// The first character of the text is drawn with the graph from then on.
int Font_AddImageGlyph(int handle, const char* text, int graph, int drawX, int drawY, int advance);
int Font_AddImageGlyphWide(int handle, const char16_t* text, int graph, int drawX, int drawY, int advance);

// ---- Installed faces -----------------------------------------------------------------------------
// Names are entries of 64 UTF-16 units (64 bytes in the char format); null lists only count. With
// checkOnly the result is 1 when a matching face exists, else 0.
int Font_EnumFontNamesWide(char16_t (*names)[64], int max, int japaneseOnly, int perCharSet, int charSet,
                           const char16_t* face, int checkOnly);
int Font_EnumFontNames(char (*names)[64], int max, int japaneseOnly, int perCharSet, int charSet, const char* face,
                       int checkOnly);
int Font_EnumFontNamesOfCharSet(char16_t (*names)[64], int max, const char16_t* face, int charSet);
int Font_IsFaceNameInstalled(const char* face, int charSet);

// ---- Drawing (colours are screen colour codes) ----------------------------------------------------
int Font_DrawString(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical);
// Called where a frame begins (at every present, and when the whole draw target is cleared): the
// strings drawn and measured after it are looked for in the order of the last frame's.
void Font_NoteFrameBegun();
int Font_DrawStringWide(int x, int y, const char16_t* text, int length, uint32_t color, int font,
                        uint32_t edgeColor, int vertical);
int Font_DrawStringDefault(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int Font_DrawPrintfText(int x, int y, uint32_t color, const char* format, ...);
int Font_DrawStringScaled(float x, float y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                          uint32_t edgeColor, int vertical);
int Font_DrawStringScaledWideF(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               uint32_t color, int font, uint32_t edgeColor, int vertical);
int Font_DrawStringScaledWide(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                              uint32_t color, int font, uint32_t edgeColor, int vertical);
int Font_DrawStringRotated(int x, int y, double scaleX, double scaleY, double centerX, double centerY, double angle,
                           uint32_t color, int font, uint32_t edgeColor, int vertical, const char* text);
int Font_DrawStringRotatedWide(int x, int y, double scaleX, double scaleY, double centerX, double centerY,
                               double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                               const char16_t* text, int length);

// ---- Measuring: the drawn length of the longest line in pixels, or -1 ----------------------------
// length in code units of the char format; negative = the whole text.
int Font_GetStringWidth(const char* text, int length, int font, int vertical);
int Font_GetStringWidthDefault(const char* text, int length, int vertical);
// length 0 = up to the terminator, then at most maximum units (negative maximum = none).
int Font_GetStringWidthWide(const char16_t* text, int length, int maximum, int font, int vertical);
int Font_GetStringWidthScaledWide(double scaleX, const char16_t* text, int length, int maximum, int font,
                                  int vertical);

}  // namespace VuZor
