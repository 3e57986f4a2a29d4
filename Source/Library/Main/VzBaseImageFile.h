// Image files: the loading front, the built-in readers and the writers.
#pragma once

#include <cstdint>
#include <string>

#include "VzBaseImage.h"

struct tagBITMAPINFO;
struct HBITMAP__;

namespace VuZor {

// Memory images larger than this are not read; files larger than this are not loaded.
constexpr int64_t BASEIMAGE_MAX_FILE_BYTES = int64_t{1} << 30;

// ---- The loading front ----------------------------------------------------------------------------------

// sourceKind 0: path; otherwise (memory, memorySize). Fills image out, or with makeBitmap the
// bitmap description (bitmapInfo out, bits out). 0 or -1.
int BaseImage_CreateGraphImageOrDIB(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memory,
                                    int memorySize, int sourceKind, int makeBitmap, int reverse,
                                    int suppressTransparentColor, BASEIMAGE* image, tagBITMAPINFO** bitmapInfo,
                                    void** bits);
int BaseImage_CreateGraphImageOrDIBW(const char16_t* path, const void* memory, int memorySize, int sourceKind,
                                     int makeBitmap, int reverse, int suppressTransparentColor, BASEIMAGE* image,
                                     tagBITMAPINFO** bitmapInfo, void** bits);
int BaseImage_LoadFromStream(const BASEIMAGE_LOAD_PARAMS* params, STREAM_SOURCE* stream, BASEIMAGE* image);
// -1 when the main image failed, 0 with both images, 1 without an alpha image.
int BaseImage_CreateGraphImageWithAlpha(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memory,
                                        int memorySize, int sourceKind, const void* alphaMemory, int alphaMemorySize,
                                        int alphaKind, BASEIMAGE* image, BASEIMAGE* alphaImage, int reverse,
                                        int suppressTransparentColor);

// ---- Readers (IMAGE_LOADER) -------------------------------------------------------------------------------

int BaseImage_LoadBMP(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int BaseImage_LoadTGA(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int BaseImage_LoadDDS(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int BaseImage_LoadBGRA(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int BaseImage_LoadDBIM(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int BaseImage_LoadWIC(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int CLib_DecodePNGInMemory(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int CLib_LoadJPEG(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int CLib_LoadPNG(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);
int CLib_LoadTIFF(STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly);

// ---- Writers: 0, or -1 (a partly written file is deleted) -------------------------------------------------

int BaseImage_SaveBMP(const char16_t* path, const BASEIMAGE* image);
// images: faces x levels, face by face, each face's levels from level 0 down.
int BaseImage_SaveDDS(const char16_t* path, const BASEIMAGE* images, int cubeMap, int mipLevelCount);
int BaseImage_SaveJPEG(const char16_t* path, const BASEIMAGE* image, int quality, int option);
int BaseImage_SavePNG(const char16_t* path, const BASEIMAGE* image, int compressionLevel);
int CLib_SaveJPEG(const char16_t* path, const char* pathChar, const BASEIMAGE* image, int quality, int option);
int CLib_SavePNG(const char16_t* path, const char* pathChar, const BASEIMAGE* image, int compressionLevel);
// The image as PNG bytes in memory: 0, or -1.
int CLib_EncodePNG(const BASEIMAGE* image, int compressionLevel, std::string* bytes);
uint32_t CLib_Remainder64(const void* record, uint32_t divisor);

// ---- The platform decoder and Windows bitmaps -----------------------------------------------------------------

int BaseImage_InitWIC();
int BaseImage_TermWIC();
// 1 when bits is a new block, copyFlag when it is the caller's (or the image's) own, -1 on failure.
int BaseImage_BitmapToGraphImage(const tagBITMAPINFO* info, const void* bits, BASEIMAGE* image, int copyFlag);
int BaseImage_GraphImageToBitmap(const BASEIMAGE* image, tagBITMAPINFO* info, void** bits, int copyFlag,
                                 int fullColor);
// A new top-down DIB section holding the picture (mirrored left to right with mirror), in the wanted
// layout when one is given (a wanted 32-bit layout over a 24-bit source is rewritten to 24 bits), or
// null. The caller deletes it with DeleteObject.
HBITMAP__* BaseImage_CreateDIBFromImage(const tagBITMAPINFO* info, const void* bits, int mirror,
                                        COLOR_FORMAT* wanted);
// The same for an image file (sourceKind 0) or a memory image, loaded with default parameters.
HBITMAP__* BaseImage_CreateDIBFromFileOrMemW(const char16_t* path, const void* memory, int memorySize, int sourceKind,
                                             int mirror, COLOR_FORMAT* wanted);
HBITMAP__* BaseImage_CreateDIBFromFileW(const char16_t* path, int mirror, COLOR_FORMAT* wanted);

}  // namespace VuZor
