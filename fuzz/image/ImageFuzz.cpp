// Decodes arbitrary bytes as an image from memory: through the whole loading front (every loader in
// turn, the platform decoder last), or through one reader alone when IMAGE_FUZZ_LOADER names it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VzBaseImageFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzWinAPI.h"
#include "vzplat/WinBitmap.h"

using namespace VuZor;

namespace {

#ifdef IMAGE_FUZZ_LOADER
const IMAGE_LOADER kLoader = IMAGE_FUZZ_LOADER;
#endif

// Pictures larger than this are measured but not decoded: a few bytes can claim a gigabyte, whose
// decoding takes seconds under the sanitizers and reaches no code a smaller picture does not.
constexpr int64_t kMaxDecodedPixels = int64_t{1} << 18;

bool Small(const BASEIMAGE& image) { return int64_t{image.Width} * image.Height <= kMaxDecodedPixels; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    Log_SetLogDisabled(0);  // a picture refused for its size is logged: "Log.txt" would fill
    return BaseImage_InitWIC() == 0;
  }();
  (void)ready;
  BASEIMAGE image;
#ifdef IMAGE_FUZZ_LOADER
  // Each reader alone, for its header only and then for its pixels.
  for (int sizeOnly = 1; sizeOnly >= 0; --sizeOnly) {
    MEMORY_STREAM* mem = File_CreateMemoryStream(data, uint32_t(size));
    STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), mem};
    std::memset(&image, 0, sizeof(image));
    const bool accepted = kLoader(&stream, &image, sizeOnly) == 0;
    const bool small = Small(image);
    if (accepted) BaseImage_Release(&image);
    File_MemoryStreamClose(mem);
    if (accepted && !small) break;
  }
#else
  BASEIMAGE_LOAD_PARAMS params;
  BaseImage_InitUserLoaderParams(&params, 0);
  BaseImage_InitLoadParams(&params, 0);
  // Premultiplication, mirroring and the bitmap description run over whatever a loader accepted,
  // and a bitmap description is drawn into a DIB section.
  const uint8_t tail[4] = {size > 0 ? data[size - 1] : uint8_t(0), size > 1 ? data[size - 2] : uint8_t(0),
                           size > 2 ? data[size - 3] : uint8_t(0), size > 3 ? data[size - 4] : uint8_t(0)};
  params.PremultiplyAlpha = tail[0] & 1;
  params.UseTransparentColor = 1;
  params.TransparentColor = 0xFF00FF;
  params.SizeOnly = 1;
  if (BaseImage_CreateGraphImageOrDIB(&params, nullptr, data, int(size), 1, 0, 0, 0, &image, nullptr, nullptr) == 0) {
    const bool small = Small(image);
    BaseImage_Release(&image);  // the platform decoder decodes even when asked for the size only
    if (!small) return 0;
  }
  params.SizeOnly = 0;
  const int makeBitmap = tail[2] & 1;
  tagBITMAPINFO* info = nullptr;
  void* bits = nullptr;
  if (BaseImage_CreateGraphImageOrDIB(&params, nullptr, data, int(size), 1, makeBitmap, tail[1] & 1, 0, &image,
                                      &info, &bits) == 0) {
    if (!makeBitmap) {
      BaseImage_Release(&image);
    } else {
      COLOR_FORMAT wanted{};
      switch (tail[3] & 3) {
        case 1: BaseImage_MakeColorFormatR5G6B5(&wanted); break;
        case 2: BaseImage_MakeColorFormatXRGB8(&wanted); break;
        case 3: BaseImage_MakeColorFormatPAL8(&wanted, 0); break;
        default: break;
      }
      HBITMAP section = BaseImage_CreateDIBFromImage(info, bits, tail[3] >> 2 & 1, (tail[3] & 3) ? &wanted : nullptr);
      if (section != nullptr) WinAPIData.DeleteObject(section);
      Memory_Free(info);
      Memory_Free(bits);
    }
  }
#endif
  return 0;
}
