// Memory images of the software renderer: views onto shared, reference-counted pixel stores, the
// one process-wide software draw state with its multiplication tables, and the kernels that draw
// one memory image onto another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VuZor {

struct COLOR_FORMAT;
struct BASEIMAGE;

constexpr uint32_t MEMIMG_INIT_TAG = 0x12345678u;

enum MEMIMG_COLOR_TYPE : int32_t {
  MEMIMG_COLOR_16 = 0,      // 5-6-5
  MEMIMG_COLOR_32 = 1,      // 0x??RRGGBB
  MEMIMG_COLOR_GRAY8 = 2,   // one 8-bit channel
  MEMIMG_COLOR_GRAY16 = 3,  // one 16-bit channel
};

// Run-table codes: kind in the top two bits, run length - 1 in the low six.
constexpr uint8_t MEMIMG_RUN_SKIP = 0x00;
constexpr uint8_t MEMIMG_RUN_OPAQUE = 0x40;
constexpr uint8_t MEMIMG_RUN_BLEND = 0x80;
constexpr uint8_t MEMIMG_RUN_END = 0xC0;

// Sizes from files reach these records: larger images are refused rather than wrapped.
constexpr int32_t MEMIMG_MAX_SIDE = 16384;
constexpr int64_t MEMIMG_MAX_BYTES = int64_t(1) << 30;

struct MEMIMG_STORE {
  int32_t refCount;
  int32_t width;
  int32_t height;
  int32_t pitch;
  const COLOR_FORMAT* format;  // shared, one per kind; not owned
  int32_t useColorKey;
  uint32_t colorKey;
  int32_t colorType;
  int32_t usePalette;
  int32_t useAlpha;
  int32_t runTableReady;
  int32_t borrowedPixels;
  int32_t bytesPerPixel;  // the format's bytes per pixel, kept at hand for the kernels
  void* palette;          // 256 entries: uint16_t for colour type 0, uint32_t for colour type 1
  uint8_t* pixelBuffer;
  uint8_t* runTable;  // (width + 5) x height bytes, or null
};

struct MEMIMG {
  uint32_t initTag;
  int32_t width;
  int32_t height;
  uint8_t* pixels;
  MEMIMG_STORE* store;
};

struct MEMIMG_RECT {
  int32_t left, top, right, bottom;
};
// Graphics_ClipRect writes the four as one 16-byte store.
static_assert(sizeof(MEMIMG_RECT) == 16 && offsetof(MEMIMG_RECT, bottom) == 12);

enum MEMIMG_BLEND_MODE : int32_t {
  MEMIMG_BLEND_PLAIN = 0,
  MEMIMG_BLEND_MIX = 1,
  MEMIMG_BLEND_ADD = 2,
  MEMIMG_BLEND_SUBTRACT = 3,
  MEMIMG_BLEND_MULTIPLY = 4,
  MEMIMG_BLEND_MIX_INVERTED = 10,
  MEMIMG_BLEND_MIX_MULTIPLIED = 11,
};

// The values fit 16 bits, so the tables are kept narrow: half the cache of 32-bit entries.
struct MEMIMG_BLEND_TABLES {
  int16_t scaleTable[256][256];        // floor(i * j / 255)
  int16_t signedScaleTable[256][512];  // [i][k + 255] = i * k / 255, toward zero; k in -255..255
};

struct MEMIMG_DRAWSTATE {
  int32_t defaultColorType;
  MEMIMG_RECT clipRect;
  int32_t blendMode;
  int32_t blendParam;
  uint32_t brightness;  // 0x00RRGGBB; the low 24 bits all ones mean unchanged
  uint8_t blendGraphTable[256];
  MEMIMG_BLEND_TABLES tables;
};

extern MEMIMG_DRAWSTATE MemImg_DrawState;

// Graphics front's one rectangle clip, which the kernels use as well.
int Graphics_ClipRect(MEMIMG_RECT* r, const MEMIMG_RECT* c);

// ---- Memory images ----
int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int colorType,
                  int usePalette, int useAlpha, int useRunTable, void* pixelBuffer);
int MemImg_CreateDefault(MEMIMG* img, int width, int height, int colorType);
void MemImg_Derive(MEMIMG* dst, const MEMIMG* src, int x, int y, int width, int height);
void MemImg_Clear(MEMIMG* img, const MEMIMG_RECT* rect, uint32_t value);
inline int MemImg_IsValid(const MEMIMG* img) { return img->initTag == MEMIMG_INIT_TAG && img->store != nullptr; }
const COLOR_FORMAT* MemImg_GetFormat(int colorType, int useAlpha, int usePalette);
void MemImg_Release(MEMIMG* img);

// Rebuilds the run table of a whole-store view from its pixels; -1 when the store has no table,
// the view does not cover the store or the colour type has no runs.
int MemImg_BuildRunTable(MEMIMG* img);

// ---- Draw state ----
int MemImg_InitManager();
int MemImg_SetScreen32Bit(int flag);
int MemImg_SetDrawArea(const MEMIMG_RECT* rect);
int MemImg_SetDrawBlend(int mode, int param);
int MemImg_SetTintLevels(uint32_t brightness);
void MemImg_SetBlendGraphParam(int border, int range);

// ---- Transfers ----
int MemImg_BltFromBaseImage(const BASEIMAGE* src, const BASEIMAGE* alpha, MEMIMG* dst, int srcX, int srcY,
                            int width, int height, int dstX, int dstY, int transparent);
int MemImg_Blt(MEMIMG* dst, const MEMIMG* src, const MEMIMG_RECT* srcRect, int dstX, int dstY);

// ---- Kernels ----
void MemImg_DrawPlain(MEMIMG* dst, const MEMIMG* src, int x, int y, int transparent, const MEMIMG* blendGraph);
// A run of plain draws without blend graph onto one target, with no change of target, draw state
// or source images between them: MemImg_PlainRunQuick(dst) once, each source prepared once, then
// MemImg_DrawPlainInRun for each draw (only where the first held), which draws as
// MemImg_DrawPlain(dst, src, x, y, transparent, nullptr) with the transparent it was prepared for.
enum { MEMIMG_RUN_GENERAL, MEMIMG_RUN_COPY, MEMIMG_RUN_KEYED, MEMIMG_RUN_ALPHA, MEMIMG_RUN_ALPHA_WIDE };
struct MEMIMG_RUN_SOURCE {
  const MEMIMG* image;
  const uint8_t* pixels;
  ptrdiff_t pitch;
  int width, height;
  int kernel;
  uint32_t colorKey;
};
bool MemImg_PlainRunQuick(const MEMIMG* dst);
void MemImg_PrepareRunSource(const MEMIMG* src, int transparent, MEMIMG_RUN_SOURCE* out);
void MemImg_DrawPlainInRun(MEMIMG* dst, const MEMIMG_RUN_SOURCE& src, int x, int y, int transparent);
void MemImg_DrawExtend(MEMIMG* dst, const MEMIMG* src, const MEMIMG_RECT* rect, int transparent,
                       const MEMIMG* blendGraph);
void MemImg_DrawSolidRect(MEMIMG* dst, const MEMIMG_RECT* rect, uint32_t color);

// One entry of a line list; the sixth field is not read.
struct MEMIMG_LINE {
  int32_t x1, y1, x2, y2;
  uint32_t color;
  int32_t reserved;
};
static_assert(sizeof(MEMIMG_LINE) == 24);

// Ellipse radii (and those of thick outlines) beyond this are drawn as this: their squares still fit
// 32 bits. Circles of one pixel take any radius.
constexpr int MEMIMG_MAX_RADIUS = 46340;

// Turned by angle (radians, clockwise on the screen) about (x, y), where the source's centre lands.
int MemImg_DrawRotate(MEMIMG* dst, const MEMIMG* src, int x, int y, float angle, float scaleX, float scaleY,
                      int transparent, int turnX, int turnY, const MEMIMG* blendGraph);
// The whole source drawn onto four corners (x, y pairs): top-left, top-right, bottom-left, bottom-right.
void MemImg_DrawTransform(MEMIMG* dst, const MEMIMG* src, const int* points, int transparent,
                          const MEMIMG* blendGraph);
// Whether the four-corner blit draws at all: its corners' box, widened by 2 pixels left and above
// and 4 right and below, meets the clip rectangle.
bool MemImg_TransformMeetsClip(const int* points, const MEMIMG_RECT& clip);

// A triangle vertex: destination pixel and the source texel shown there.
struct MEMIMG_POLY_VERTEX {
  int32_t x, y, u, v;
};
// Without a source the triangle is filled with color.
void MemImg_DrawPolygon(MEMIMG* dst, const MEMIMG* src, const MEMIMG_POLY_VERTEX* vertices, int transparent,
                        const MEMIMG* blendGraph, uint32_t color);

void MemImg_DrawLine(MEMIMG* dst, int x1, int y1, int x2, int y2, uint32_t color);
void MemImg_DrawLineSet(MEMIMG* dst, const MEMIMG_LINE* entries, int count);
void MemImg_DrawCircle(MEMIMG* dst, int x, int y, int r, uint32_t color, int fill, int evenWidth, int evenHeight);
void MemImg_DrawOval(MEMIMG* dst, int x, int y, int rx, int ry, uint32_t color, int fill, int sx, int sy);

}  // namespace VuZor
