// Stand-ins for the window, input and font operations (window module, font handles) that the core
// library calls before those modules exist. Each does nothing and returns the neutral result; the
// window, input and font modules replace this file.
#pragma once

#include <cstdint>

#include "VzWindowPublic.h"

struct _FILETIME;

namespace VuZor {

struct FILE_DATE;

// The window functions the callers of this file use are built in the window module; those in plain
// values are declared in VzWindowPublic.h.

// A Windows file time as local calendar fields (the disk find results use it).
int Window_FileTimeToLocalDate(const ::_FILETIME* fileTime, FILE_DATE* date);

// Parameters of a new font handle.
struct FONT_CREATE_PARAMS {
  const char16_t* FontName;  // null: the default face
  int Size;
  int Thickness;
  int FontType;
  int CharSet;   // -1: the default character set
  int EdgeSize;  // -1: the default edge
  int Italic;
};

void Font_InitCreateParams(FONT_CREATE_PARAMS* params);
int Font_Create(const FONT_CREATE_PARAMS* params);  // a font handle, or negative
int Font_DeleteHandle(int font);
// The int is set to 0 now and to -1 when the font handle is deleted.
int Font_SetDeleteNotify(int font, int* notify);
int Font_GetSize(int font);  // negative for a bad handle
int Font_DrawStringWide(int x, int y, const char16_t* text, int length, uint32_t color, int font,
                        uint32_t edgeColor, int vertical);
int Font_GetStringWidthWide(const char16_t* text, int unused, int length, int font, int vertical);
int Font_GetStringWidthScaledWide(double scaleX, const char16_t* text, int length, int font, int vertical);
int Font_DrawStringScaledWide(int x, int y, double scaleX, const char16_t* text, int length, uint32_t color, int font,
                              uint32_t edgeColor, int vertical);
int Font_GetDefaultFontHandle();
// The library's default font (the runtime error report sets it and draws with it).
int Font_SetDefaultFontName(const char* faceUtf8, int charSet);
int Font_SetDefaultSize(int size);  // -1 gives 16
int Font_SetDefaultType(int type);
int Font_SetDefaultThickness(int thickness);
int Font_DrawStringDefault(int x, int y, const char* text, uint32_t color);
int Font_GetStringWidthDefault(const char* text, int byteLength, int vertical);

// The font handle type, registered and ended with the graphics module; every handle recreated
// after a device rebuild.
int Font_InitFontManager();
int Font_Terminate();
int Font_ReloadAll();
int Font_IsValidHandle(int font);
// The settings of a font (-2: the default font); face holds 256 characters.
int Font_GetFontInfo(char16_t* face, int* size, int* thickness, int font, int* type, int* charSet, int* edgeSize,
                     int* italic);
int Font_GetSpacing(int font);
int Font_SetDefaultState(const char16_t* face, int size, int thickness, int type, int charSet, int edgeSize,
                         int italic);
int Font_SetDefaultSpacing(int spacing);

}  // namespace VuZor
