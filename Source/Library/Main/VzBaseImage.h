// Images in memory: pixel layouts, base images, colour packing and the screen colour code, the
// format-converting blit, pixel access and simple drawing, block decoding, YUV frames, the image
// module's tables and settings, and soft-image handles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VzFile.h"
#include "VzHandle.h"

namespace VuZor {

// One palette entry, in memory order.
struct COLOR_PALETTE_ENTRY {
  uint8_t Blue;
  uint8_t Green;
  uint8_t Red;
  uint8_t Alpha;
};

// A pixel layout: a mask layout (ChannelCount 0, one little-endian integer per pixel), a palette
// layout (one index byte) or a channel layout (ChannelCount channels of ChannelBits each, in the
// order red, green, blue, alpha).
struct COLOR_FORMAT {
  uint8_t BlockFormat;  // 0 none, 1 DXT1, 2-5 DXT2-DXT5, 6 BC7, 7 BC7 sRGB
  uint8_t ChannelCount;
  uint8_t ChannelBits;
  uint8_t IsFloat;
  uint8_t BytesPerPixel;
  uint8_t BitDepth;
  uint8_t FillShift;
  uint8_t FillBits;
  uint8_t RedBits, GreenBits, BlueBits, AlphaBits;
  uint8_t RedShift, GreenShift, BlueShift, AlphaShift;
  uint32_t RedMask, GreenMask, BlueMask, AlphaMask;
  uint32_t FillMask;  // bits of no channel; packing writes them as ones
  int32_t MaxPaletteIndex;
  COLOR_PALETTE_ENTRY Palette[256];
};

enum {
  BASEIMAGE_BLOCK_NONE = 0,
  BASEIMAGE_BLOCK_DXT1 = 1,
  BASEIMAGE_BLOCK_DXT2 = 2,
  BASEIMAGE_BLOCK_DXT3 = 3,
  BASEIMAGE_BLOCK_DXT4 = 4,
  BASEIMAGE_BLOCK_DXT5 = 5,
  BASEIMAGE_BLOCK_BC7 = 6,
  BASEIMAGE_BLOCK_BC7_SRGB = 7,
};

// Image sizes come from files: nothing larger is made or measured.
constexpr int BASEIMAGE_MAX_SIDE = 16384;
constexpr int64_t BASEIMAGE_MAX_BYTES = int64_t{1} << 30;

struct BASEIMAGE {
  COLOR_FORMAT Format;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;
  void* Pixels;           // top row first
  int32_t MipLevelCount;  // 0 and 1 both mean one level
  int32_t FaceCount;      // 0 for one image, 6 for a cube map
};

struct FLOAT_COLOR {
  float r, g, b, a;
};

// A rectangle in pixels, right and bottom exclusive.
struct BASEIMAGE_RECT {
  int left, top, right, bottom;
};

// The shape of every image reader: 0 when it decoded the data.
typedef int (*IMAGE_LOADER)(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);

constexpr int BASEIMAGE_USER_LOADER_MAX = 10;

struct BASEIMAGE_LOAD_PARAMS {
  IMAGE_LOADER UserLoaders[BASEIMAGE_USER_LOADER_MAX];
  int32_t UserLoaderCount;
  int32_t SizeOnly;
  STREAM_FUNCTIONS FileStreams;
  LOADER_STREAM_FUNCTIONS FileLoaderStream;
  LOADER_STREAM_FUNCTIONS MemoryLoaderStream;
  int32_t PremultiplyAlpha;
  int32_t AlwaysDecompress;
  int32_t UseTransparentColor;
  uint32_t TransparentColor;  // 0x00RRGGBB
};

// The image module's settings, which every decode copies and the graphics front writes.
struct BASEIMAGE_MODULE_SETTINGS {
  IMAGE_LOADER UserLoaders[BASEIMAGE_USER_LOADER_MAX];
  int32_t UserLoaderCount;
  int32_t PremultiplyAlpha;
  int32_t AlwaysDecompress;
  int32_t UseTransparentColor;
  uint32_t TransparentColor;  // 0x00RRGGBB
  int32_t DitherMode;         // passed to BaseImage_ConvertBlt by texture uploads
  int32_t BmpReaderSetting;
  int32_t DibSetting;
  int32_t WicReady;
};
BASEIMAGE_MODULE_SETTINGS& BaseImage_Settings();

// The data block of one "SoftImage" handle.
struct SOFTIMAGE_RECORD {
  HANDLE_HEADER Header;
  BASEIMAGE Image;
};
constexpr int SOFTIMAGE_MAX_HANDLES = 8192;

// ---- Layouts and base images ---------------------------------------------------------------------

int BaseImage_MakeColorFormat(COLOR_FORMAT* format, int bitDepth, uint32_t redMask, uint32_t greenMask,
                              uint32_t blueMask, uint32_t alphaMask, int channelCount, int channelBits,
                              int isFloat);
int BaseImage_MakeColorFormatARGB8(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatABGR8(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatXRGB8(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatBGR8(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatFullColor(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatR5G6B5(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatX1R5G5B5(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatPalette(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatGray(COLOR_FORMAT* format);
int BaseImage_MakeColorFormatPAL8(COLOR_FORMAT* format, int paletteHasAlpha);
int BaseImage_SetColorFormatUnusedMask(COLOR_FORMAT* format);

// Makers: 0, or -1 when the size is refused or the allocation fails.
int BaseImage_MakeARGB8(int width, int height, BASEIMAGE* image);
int BaseImage_MakeXRGB8(int width, int height, BASEIMAGE* image);
int BaseImage_MakeRGB8(int width, int height, BASEIMAGE* image);
int BaseImage_MakePAL8(int width, int height, BASEIMAGE* image, int paletteHasAlpha);
int BaseImage_MakeARGBF32(int width, int height, BASEIMAGE* image);
int BaseImage_MakeByColorData(int width, int height, const COLOR_FORMAT* format, BASEIMAGE* image);

int BaseImage_Derive(const BASEIMAGE* source, int x1, int y1, int x2, int y2, BASEIMAGE* view);
// Bytes of one mip level: whole 4 x 4 blocks (partial ones rounded up) for block formats, pitch x
// height otherwise; -1 for an unknown block format. Level k of a chain is max(1, width >> k) by
// max(1, height >> k) with pitch BytesPerPixel x its width (level 0 keeps the image's pitch); the DDS
// reader and writer lay their levels out by the same rule.
int64_t BaseImage_GetMipLevelSize(const COLOR_FORMAT* format, int width, int height, int pitch);
// Bytes of ONE face with all its mip levels (a cube map holds FaceCount such faces one after
// another); -1 for an unknown block format or a size beyond BASEIMAGE_MAX_BYTES.
int64_t BaseImage_GetDataSize(const BASEIMAGE* image);
int BaseImage_GetMaxPaletteNo(const BASEIMAGE* image);
int BaseImage_Release(BASEIMAGE* image);

// ---- Colour packing and the screen colour code ------------------------------------------------------

uint32_t BaseImage_GetScreenColor(int red, int green, int blue);
int BaseImage_UnpackScreenColor(uint32_t code, int* red, int* green, int* blue);
uint32_t BaseImage_PackColor(const COLOR_FORMAT* format, int red, int green, int blue, int alpha);
int BaseImage_UnpackColor(const COLOR_FORMAT* format, uint32_t value, int* red, int* green, int* blue,
                          int* alpha);
FLOAT_COLOR* BaseImage_MakeColorF(FLOAT_COLOR* out, float r, float g, float b, float a);
uint32_t BaseImage_PackARGB(int red, int green, int blue, int alpha);
float BaseImage_HalfToFloat(uint16_t half);
uint16_t BaseImage_FloatToHalf(float value);

// ---- Format-converting blit ---------------------------------------------------------------------------

int BaseImage_ConvertBlt(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat,
                         const void* srcPixels, int srcPitch, const COLOR_FORMAT* srcFormat,
                         const void* alphaPixels, int alphaPitch, const COLOR_FORMAT* alphaFormat,
                         int destX, int destY, const BASEIMAGE_RECT* srcRect, int mirror, int keyToAlpha,
                         uint32_t transparentColor, int ditherMode, int alphaOnly, int alphaFromRed,
                         int skip, int paletteRemap);

// ---- Pixel access and simple drawing -----------------------------------------------------------------

uint32_t BaseImage_GetPixelARGB(const BASEIMAGE* image, int x, int y);
int BaseImage_GetPixelF(const BASEIMAGE* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int BaseImage_SetPixelF(BASEIMAGE* image, int x, int y, int red, int green, int blue, int alpha);
int BaseImage_Fill(BASEIMAGE* image, int red, int green, int blue, int alpha);
int BaseImage_FillRect(BASEIMAGE* image, int x, int y, int width, int height, int red, int green, int blue,
                       int alpha);
int BaseImage_ClearRect(BASEIMAGE* image, int x, int y, int width, int height);
int BaseImage_DrawCircle(BASEIMAGE* image, int centerX, int centerY, int radius, int red, int green, int blue,
                         int alpha, int fill);
int BaseImage_MirrorX(BASEIMAGE* image);
int BaseImage_MirrorY(BASEIMAGE* image);
int BaseImage_HalfScaleBlt(const COLOR_FORMAT* format, void* destPixels, int destPitch, const void* srcPixels,
                           int srcPitch, int destX, int destY, int srcX, int srcY, int srcWidth, int srcHeight);
int BaseImage_Blt(int srcX, int srcY, int width, int height, int destX, int destY, const BASEIMAGE* source,
                  BASEIMAGE* dest);
int BaseImage_BltAll(int destX, int destY, const BASEIMAGE* source, BASEIMAGE* dest);

// ---- Block decoding and premultiplied alpha ------------------------------------------------------------

// Turns a DXT1-DXT5 image into ARGB8 (level 0 of each face); freeCompressed 1 frees the blocks.
int BaseImage_Decompress(BASEIMAGE* image, int freeCompressed);
int BaseImage_PremultiplyAlpha(BASEIMAGE* image);

// ---- YUV frames -----------------------------------------------------------------------------------------

int BaseImage_NV11ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_NV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_YV12ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_YUY2ToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_UYVYToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_YVYUToXRGB32(const void* source, int width, int height, BASEIMAGE* dest);
int BaseImage_NV11ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int BaseImage_NV12ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int BaseImage_YV12ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int BaseImage_YUY2ToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int BaseImage_UYVYToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);
int BaseImage_YVYUToPlanes(const void* source, int width, int height, void* yPlane, void* uvPlane);

// ---- The module, its tables and soft images ---------------------------------------------------------------

int BaseImage_InitManager();
int BaseImage_TermManager();
int BaseImage_InitUserLoaderParams(BASEIMAGE_LOAD_PARAMS* params, int sizeOnly);
int BaseImage_InitLoadParams(BASEIMAGE_LOAD_PARAMS* params, int sizeOnly);
// outSize in bytes.
int BaseImage_MakeAlphaFileName(const char16_t* path, char16_t* out, size_t outSize);

// Tables built by BaseImage_InitManager and read without a lock.
extern uint8_t BaseImage_ClampTableStore[1280];
inline const uint8_t* BaseImage_ClampTable() { return BaseImage_ClampTableStore + 512; }  // -512..767
extern int32_t BaseImage_YuvVToRed[256];
extern int32_t BaseImage_YuvUToGreen[256];
extern int32_t BaseImage_YuvVToGreen[256];
extern int32_t BaseImage_YuvUToBlue[256];
extern int32_t BaseImage_YuvY[256];
extern uint8_t BaseImage_MulTable[256][256];  // [c][a] = c x a / 255
extern uint8_t BaseImage_DivTable[256][256];  // [c][a] = min(255, c x 255 / a), 0 for a = 0

int SoftImage_InitHandleType();
int SoftImage_Terminate();
int SoftImage_Create(int width, int height);
int SoftImage_Delete(int handle);
int SoftImage_DeleteAll();
int SoftImage_GetDrawScreen(int x1, int y1, int x2, int y2, int handle);
int SoftImage_DeleteCallback(HANDLE_HEADER* record);
// The handle's image, or null for an invalid handle.
BASEIMAGE* SoftImage_GetBaseImage(int handle);

}  // namespace VuZor
