// Fonts of the layer, on FreeType and fontconfig, shaped like the GDI font calls the font module
// is written against: a font is made at a cell height (internal leading included), its text
// metrics are those GDI computes from the OS/2 and hhea tables, and glyphs come as 1-bit bitmaps
// or as grey bitmaps of 17 or 65 levels with DWORD-aligned rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vzplat/WinTypes.h"

#define GGO_BITMAP 1
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
#define GGO_GLYPH_INDEX 0x0080
#ifndef GDI_ERROR
#define GDI_ERROR 0xFFFFFFFFu
#endif

#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136

namespace vzplat {

struct FontTextMetrics {
  int Height;  // ascent + descent: the cell height
  int Ascent;
  int Descent;
  int InternalLeading;  // Height minus the em
  int ExternalLeading;
  int MaxCharWidth;
};

struct FontGlyphMetrics {
  unsigned BlackBoxX, BlackBoxY;
  int OriginX, OriginY;  // left edge from the pen, top edge above the baseline
  int CellIncX, CellIncY;
};

struct FontKerningPair {
  uint32_t First, Second;
  int Amount;  // pixels
};

struct PlatFont;

// The installed faces that stand in for a face name games ask for (the Windows Japanese faces),
// in order of preference; empty for a name the table does not know.
std::vector<std::string> FontFaceCandidates(const char16_t* face);

// Adds a game's private font file (.ttf, .ttc, .otf) to this process's faces; false when fontconfig
// does not take it. Its faces answer to their names before the faces installed on the system.
bool FontAddPrivateFile(const char* path);
// Takes a file added by FontAddPrivateFile away again; false when it was not added.
bool FontRemovePrivateFile(const char* path);

#define FR_PRIVATE 0x10
// The GDI calls over the two above; only private fonts (FR_PRIVATE) are taken.
int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);

// Whether a face of that name (or one it maps to) exists; a GDI char set other than DEFAULT and
// ANSI asks for a face that covers that script's language.
bool FontIsFaceInstalled(const char16_t* face, int gdiCharSet);

// Family names of the installed outline faces, each once, and the Windows names whose faces are
// installed; japaneseOnly keeps faces covering Japanese; a filter keeps the names equal to it
// (case and blanks ignored).
std::vector<std::u16string> FontListFaces(bool japaneseOnly, int gdiCharSet, const char16_t* filter);

// The family of an installed outline face that has a glyph for the character, fontconfig's best
// match for it; empty when no installed face has one.
std::u16string FontFamilyCovering(uint32_t code);

// A font of the face (null or empty: the default face) with a cell height of height pixels;
// weight as GDI's (400 normal, 700 bold); null when no face of that name is installed.
PlatFont* FontCreate(const char16_t* face, int height, int weight, bool italic, int gdiCharSet);
void FontDelete(PlatFont* font);

// The face name as the font was asked for (GDI's LOGFONT face); the family found otherwise.
std::u16string FontFaceName(const PlatFont* font);
void FontGetTextMetrics(const PlatFont* font, FontTextMetrics* metrics);
// False for a face that has only bitmap strikes.
bool FontHasOutlines(const PlatFont* font);

// The glyph index of a code with a variation selector (0: none), 0 when the face has none.
uint32_t FontGlyphIndex(PlatFont* font, uint32_t code, uint32_t selector);

// GetGlyphOutline: with a null buffer the bitmap's size in bytes; else writes the bitmap (rows
// top-down, each DWORD-aligned) and returns its size; GDI_ERROR on failure. format is GGO_BITMAP,
// GGO_GRAY4_BITMAP or GGO_GRAY8_BITMAP, with GGO_GLYPH_INDEX when code is a glyph index.
uint32_t FontGetGlyph(PlatFont* font, uint32_t code, unsigned format, FontGlyphMetrics* metrics,
                      uint32_t bufferSize, void* buffer);

// TextOut of one character into an 8-bit picture of width x height bytes (rows pitch apart): the
// background 0, ink non-zero, the baseline at the ascent; the extent is the advance by the cell
// height. False when the face has no glyph for it.
bool FontTextOut(PlatFont* font, uint32_t code, uint32_t selector, uint8_t* bits, int pitch, int width, int height,
                 int* extentX, int* extentY);

// The kerning pairs of the face's 'kern' table between mapped characters, in pixels.
std::vector<FontKerningPair> FontGetKerningPairs(PlatFont* font);

}  // namespace vzplat
