// Image files: the loading front, the built-in readers and the writers.
#pragma once

#include <cstdint>
#include <string>

#include "VzBaseImage.h"
#include "VzDecodeShare.h"
#include "VzFileHold.h"

struct tagBITMAPINFO;
struct HBITMAP__;

namespace VuZor {

// ---- What a decode may take -----------------------------------------------------------------------------

// A picture a game ships holds at most 8192 x 4096 pixels (128 MiB decoded), a 4096 x 4096
// picture four times over, in any shape up to the side the library's images take: long strips and
// panoramas wider than the device's textures are split over several by the graph. A larger one is
// refused from its header before anything is decoded.
constexpr int BASEIMAGE_MAX_PICTURE_SIDE = BASEIMAGE_MAX_SIDE;
constexpr int64_t BASEIMAGE_MAX_PICTURE_PIXELS = int64_t{8192} * 4096;
// Whether the player decodes a picture of this size at all (the tools that make games ask it too).
bool BaseImage_PictureSizeAllowed(int64_t width, int64_t height);

// Every reader calls this once it has read the size a file declares and before it allocates:
// `bytes` is what it is about to hold for the picture (pixels and its own work buffers). False,
// and the reader refuses, past the picture bound or when the bytes do not fit what is left of the
// decode share. Inside a decode (BaseImage_DecodeScope) the bytes stay charged until the reader
// fails or the outermost decode ends; outside one only the bound and the room are looked at.
bool BaseImage_AdmitDecode(int64_t width, int64_t height, int64_t bytes);
// A reader refuses the file for a reason of its own (UTF-8, a sentence without its full stop), said
// once with the file's name as a refusal for its size is.
void BaseImage_RefuseDecode(const char* why);
// A reader's work buffer of `bytes` that it freed: no longer charged (its pixels stay charged).
void BaseImage_DecodeGiveBack(int64_t bytes);
// What readers look at between rows and blocks: true stops the decode as for a damaged file.
bool BaseImage_DecodeEndPending();

// One decode of a game's picture, on the calling thread: what its readers take is charged until
// the outermost scope ends, and a refusal is reported once with the file's name. Nested scopes
// (the front inside a graph load) are one decode.
class BaseImage_DecodeScope {
 public:
  BaseImage_DecodeScope();
  ~BaseImage_DecodeScope();
  BaseImage_DecodeScope(const BaseImage_DecodeScope&) = delete;
  BaseImage_DecodeScope& operator=(const BaseImage_DecodeScope&) = delete;
};
bool BaseImage_InDecodeScope();
// Whether a file of the running decode was refused for what it would hold (and said so): it is no
// movie either.
bool BaseImage_DecodeRefused();
// The reader attempts of the front: what a reader that refused took goes back, what one that
// decoded stays with the scope.
void BaseImage_DecodeAttemptBegin();
void BaseImage_DecodeAttemptEnd(bool kept);
// The refusal a reader left in this decode (cleared when a later reader decodes the file), said once
// in the log with `path` (UTF-16; a file image: the name set by BaseImage_FileImageName) and why.
// True when there was one.
bool BaseImage_ReportRefusal(const char16_t* path);
// The file a decode is of (null: a file image, named by BaseImage_FileImageName), for the report of
// what its picture holds beside its pixels; the first file of a decode names it.
void BaseImage_NoteDecodeSource(const char16_t* path);
// Takes `bytes` more for what a decoded picture holds beside its pixels (its texture) into `held`,
// or reports the file of this decode as too large for what is left; false then.
bool BaseImage_ChargeHeld(int64_t width, int64_t height, int64_t bytes, int64_t* held);

// Says why the front could not hold the file of this decode (FileHold::Report), once, and that it
// was refused: it is no movie either.
void BaseImage_ReportFileRefusal(const char16_t* path, const FileHold& file);

// The name a file image read by the caller is reported by, while the object lives (this thread).
class BaseImage_FileImageName {
 public:
  explicit BaseImage_FileImageName(const char16_t* name);
  ~BaseImage_FileImageName();
  BaseImage_FileImageName(const BaseImage_FileImageName&) = delete;
  BaseImage_FileImageName& operator=(const BaseImage_FileImageName&) = delete;

 private:
  const char16_t* previous_;
};
const char16_t* BaseImage_GetFileImageName();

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
