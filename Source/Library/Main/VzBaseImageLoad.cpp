// The image loading front: a file or memory image is read whole, offered to the loaders in their fixed
// order and post-processed; the alpha companion image; the writing entry points.
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzFileHold.h"
#include "VzMemory.h"
#include "vzplat/WinBitmap.h"

namespace VuZor {

namespace {

// Loading turns a path or memory block into a memory stream, lets user, platform and built-in
// readers try it until one returns 0, then mirrors, decompresses, premultiplies or converts the
// result to a Windows bitmap. BaseImage_CreateGraphImageOrDIB runs that whole path; the W form
// feeds it the module settings, and the alpha form runs it again for the companion. A format is
// recognised by trial alone, so the order of the lists matters, and the nullptr at the end of each
// list stops the walk.
const IMAGE_LOADER kBuiltInLoaders[] = {
    BaseImage_LoadBMP, CLib_LoadJPEG, CLib_DecodePNGInMemory, CLib_LoadPNG, BaseImage_LoadTGA,
    BaseImage_LoadDDS, CLib_LoadTIFF, BaseImage_LoadBGRA,     BaseImage_LoadDBIM, nullptr,
};
const IMAGE_LOADER kPlatformLoaders[] = {BaseImage_LoadWIC, nullptr};

int TryList(const IMAGE_LOADER* list, STREAM_SOURCE* stream, BASEIMAGE* image, int sizeOnly) {
  for (; *list != nullptr; ++list) {
    // A reader may move the position or fill in fields before it refuses, as BaseImage_LoadBGRA
    // does when its pixel data is short; rewinding and clearing hide that from the next one.
    stream->Funcs.Seek(stream->Data, 0, 0);
    std::memset(image, 0, sizeof(*image));
    BaseImage_DecodeAttemptBegin();
    const bool decoded = (*list)(stream, image, sizeOnly) == 0;
    BaseImage_DecodeAttemptEnd(decoded);
    if (decoded) return 0;
    // A pending end is no file's fault: no reader after this one is tried.
    if (BaseImage_DecodeEndPending()) return -1;
  }
  return -1;
}

// Premultiply handles pixels as raw 32-bit words, so a 32-bit layout with other masks, say red and
// blue swapped, must fail here and be converted first.
bool IsExactARGB8(const COLOR_FORMAT& f) {
  return f.BlockFormat == 0 && f.ChannelCount == 0 && f.BitDepth == 32 && f.BytesPerPixel == 4 && !f.IsFloat &&
         f.FillMask == 0 && f.AlphaMask == 0xFF000000u && f.RedMask == 0x00FF0000u && f.GreenMask == 0x0000FF00u &&
         f.BlueMask == 0x000000FFu;
}

// Without alpha, pixels of the transparent colour become transparent in an ARGB8 copy; otherwise
// the image is premultiplied.
int Premultiply(const BASEIMAGE_LOAD_PARAMS* params, int suppress, BASEIMAGE* image) {
  // Only images without alpha of their own are keyed, and suppress turns this off for one load. No
  // multiplication follows: matched pixels become 0 in all four channels and the others stay as
  // they are.
  if (image->Format.AlphaBits == 0 && params->UseTransparentColor == 1 && suppress == 0) {
    if (image->Format.BlockFormat != 0 && BaseImage_Decompress(image, 1) != 0) return -1;
    if (!IsExactARGB8(image->Format)) {
      BASEIMAGE argb{};
      if (BaseImage_MakeARGB8(image->Width, image->Height, &argb) != 0) return -1;
      BaseImage_BltAll(0, 0, image, &argb);
      BaseImage_Release(image);
      *image = argb;
    }
    // Alpha is forced to 255 so that the key matches opaque pixels: TransparentColor 0x0000FF00
    // gives 0xFF00FF00, and a pixel of that value turns into 0.
    const uint32_t key = params->TransparentColor | 0xFF000000u;
    for (int y = 0; y < image->Height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->Pixels) + int64_t(y) * image->Pitch);
      for (int x = 0; x < image->Width; ++x)
        if (row[x] == key) row[x] = 0;
    }
    return 0;
  }
  return BaseImage_PremultiplyAlpha(image);
}

}  // namespace

// User loaders come first and are called with size-only 0 even when params asks for sizes, so
// their result may carry pixels.
int BaseImage_LoadFromStream(const BASEIMAGE_LOAD_PARAMS* params, STREAM_SOURCE* stream, BASEIMAGE* image) {
  std::memset(image, 0, sizeof(*image));
  int count = params->UserLoaderCount;
  if (count > BASEIMAGE_USER_LOADER_MAX) count = BASEIMAGE_USER_LOADER_MAX;
  for (int i = 0; i < count; ++i) {
    if (params->UserLoaders[i] == nullptr) continue;
    stream->Funcs.Seek(stream->Data, 0, 0);
    std::memset(image, 0, sizeof(*image));
    if (params->UserLoaders[i](stream, image, 0) == 0) return 0;
  }
  // WicReady places the platform list: 0 puts it ahead of the built-in readers, 1 behind them, and
  // with another value it is not tried.
  const int wicReady = BaseImage_Settings().WicReady;
  if (wicReady == 0 && TryList(kPlatformLoaders, stream, image, params->SizeOnly) == 0) return 0;
  if (TryList(kBuiltInLoaders, stream, image, params->SizeOnly) == 0) return 0;
  if (wicReady == 1 && TryList(kPlatformLoaders, stream, image, params->SizeOnly) == 0) return 0;
  std::memset(image, 0, sizeof(*image));
  return -1;
}

// sourceKind 0 reads path; other values use memory and memorySize. On success the result goes out
// through image or, with makeBitmap set and SizeOnly clear, through bitmapInfo and bits, and image
// is then not written.
int BaseImage_CreateGraphImageOrDIB(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memory,
                                    int memorySize, int sourceKind, int makeBitmap, int reverse,
                                    int suppressTransparentColor, BASEIMAGE* image, tagBITMAPINFO** bitmapInfo,
                                    void** bits) {
  // What the readers take is charged until the caller's decode ends (a graph load holds one over
  // the decode and the texture), else until this call returns.
  BaseImage_DecodeScope scope;
  BaseImage_NoteDecodeSource(sourceKind == 0 ? path : nullptr);
  // Declared outside the branch so that the file's bytes outlast the memory stream made over them.
  FileHold file;
  MEMORY_STREAM* mem = nullptr;
  if (sourceKind == 0) {
    if (path == nullptr || params->FileStreams.Open == nullptr) return -1;
    const uintptr_t stream = params->FileStreams.Open(path, 0, 1, 0);
    if (stream == 0) return -1;
    // The file read whole is held, and charged, beside what its reader decodes.
    file.ReadStream(params->FileStreams, stream);
    params->FileStreams.Close(stream);
    if (file.Status() != FileHold_Status::Held) {
      BaseImage_ReportFileRefusal(path, file);
      return -1;
    }
    if (file.Size() > 0) mem = File_CreateMemoryStream(file.Data(), static_cast<uint32_t>(file.Size()));
    if (mem == nullptr) return -1;
  } else {
    if (memory == nullptr || memorySize < 0) return -1;
    mem = File_CreateMemoryStream(memory, static_cast<uint32_t>(memorySize));
    if (mem == nullptr) return -1;
  }

  STREAM_SOURCE stream{params->MemoryLoaderStream, mem};
  BASEIMAGE local{};
  if (BaseImage_LoadFromStream(params, &stream, &local) != 0) {
    BaseImage_ReportRefusal(sourceKind == 0 ? path : nullptr);
    stream.Funcs.Close(mem);
    return -1;
  }
  stream.Funcs.Close(mem);

  int result = 0;
  if (params->SizeOnly) {
    *image = local;
  } else {
    // Mirroring works on pixels, so blocks are unpacked first. Later steps run only while result
    // is 0, and local keeps the image meanwhile, so the single release at the end covers a failure
    // in any of them.
    if (reverse == 1) {
      if (local.Format.BlockFormat != 0 && BaseImage_Decompress(&local, 1) != 0) result = -1;
      if (result == 0) BaseImage_MirrorX(&local);
    }
    if (result == 0 && params->AlwaysDecompress && local.Format.BlockFormat != 0 &&
        BaseImage_Decompress(&local, 1) != 0)
      result = -1;
    if (result == 0 && params->PremultiplyAlpha && Premultiply(params, suppressTransparentColor, &local) != 0)
      result = -1;
    if (result == 0 && makeBitmap) {
      if (local.Format.BlockFormat != 0 && BaseImage_Decompress(&local, 1) != 0) result = -1;
      BITMAPINFO* info = nullptr;
      if (result == 0) {
        // Room for the largest palette whatever the image's depth: 40 + 256 * 4 = 1064 bytes.
        info = static_cast<BITMAPINFO*>(
            Memory_AllocZero(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), "VzBaseImage", __LINE__));
        if (info == nullptr) result = -1;
      }
      if (result == 0) {
        // The result decides who owns the pixels: on 1 local's block is freed here, on 0 it has
        // passed to the caller, and on -1 local still has it and the release below frees it.
        int r = BaseImage_GraphImageToBitmap(&local, info, bits, 0, 0);
        if (r == -1) {
          VZ_FREE(info);
          info = nullptr;
          result = -1;
        } else if (r == 1) {
          VZ_FREE(local.Pixels);
          local.Pixels = nullptr;
        }
        // r == 0: the bits are the image's own block, which the caller now owns through bits out.
      }
      if (bitmapInfo != nullptr) *bitmapInfo = info;
      else VZ_FREE(info);
    } else if (result == 0) {
      *image = local;
    }
    if (result != 0) {
      // A decode after the reader's (the blocks' pixels) refused for the share is said as the reader's is.
      BaseImage_ReportRefusal(sourceKind == 0 ? path : nullptr);
      BaseImage_Release(&local);
    }
  }
  return result;
}

int BaseImage_CreateGraphImageOrDIBW(const char16_t* path, const void* memory, int memorySize, int sourceKind,
                                     int makeBitmap, int reverse, int suppressTransparentColor, BASEIMAGE* image,
                                     tagBITMAPINFO** bitmapInfo, void** bits) {
  // Settings are copied at each call, so a change made through BaseImage_Settings reaches the next
  // load.
  BASEIMAGE_LOAD_PARAMS params;
  BaseImage_InitUserLoaderParams(&params, 0);
  BaseImage_InitLoadParams(&params, 0);
  return BaseImage_CreateGraphImageOrDIB(&params, path, memory, memorySize, sourceKind, makeBitmap, reverse,
                                         suppressTransparentColor, image, bitmapInfo, bits);
}

// Returns 0 with both images, 1 with the main image alone and -1 when the main one failed, so a
// missing companion is no error. reverse goes to both loads, which keeps colour and alpha aligned.
int BaseImage_CreateGraphImageWithAlpha(const BASEIMAGE_LOAD_PARAMS* params, const char16_t* path, const void* memory,
                                        int memorySize, int sourceKind, const void* alphaMemory, int alphaMemorySize,
                                        int alphaKind, BASEIMAGE* image, BASEIMAGE* alphaImage, int reverse,
                                        int suppressTransparentColor) {
  if (BaseImage_CreateGraphImageOrDIB(params, path, memory, memorySize, sourceKind, 0, reverse,
                                      suppressTransparentColor, image, nullptr, nullptr) != 0)
    return -1;
  if (alphaImage == nullptr) return 1;
  if (alphaKind == 0) {
    if (sourceKind != 0 || path == nullptr) return 1;
    // The size is passed in bytes: 3072 bytes hold 1536 UTF-16 units, terminator included.
    char16_t alphaPath[3072 / sizeof(char16_t)];
    BaseImage_MakeAlphaFileName(path, alphaPath, sizeof(alphaPath));
    if (BaseImage_CreateGraphImageOrDIB(params, alphaPath, nullptr, 0, 0, 0, reverse, suppressTransparentColor,
                                        alphaImage, nullptr, nullptr) != 0)
      return 1;
    return 0;
  }
  if (alphaKind == 1) {
    if (BaseImage_CreateGraphImageOrDIB(params, nullptr, alphaMemory, alphaMemorySize, 1, 0, reverse,
                                        suppressTransparentColor, alphaImage, nullptr, nullptr) != 0)
      return 1;
    return 0;
  }
  return 1;
}

int BaseImage_SaveJPEG(const char16_t* path, const BASEIMAGE* image, int quality, int option) {
  return CLib_SaveJPEG(path, nullptr, image, quality, option);
}

int BaseImage_SavePNG(const char16_t* path, const BASEIMAGE* image, int compressionLevel) {
  return CLib_SavePNG(path, nullptr, image, compressionLevel);
}

}  // namespace VuZor
