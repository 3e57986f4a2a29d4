// Decodes arbitrary bytes as an image from memory: through the whole loading front (every loader in
// turn, the platform decoder last), or through one reader alone when IMAGE_FUZZ_LOADER names it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VzBaseImageFile.h"

using namespace VuZor;

namespace {

#ifdef IMAGE_FUZZ_LOADER
const IMAGE_LOADER kLoader = IMAGE_FUZZ_LOADER;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] { return BaseImage_InitWIC() == 0; }();
  (void)ready;
  BASEIMAGE image;
#ifdef IMAGE_FUZZ_LOADER
  // Each reader alone, for its header only and for its pixels.
  for (int sizeOnly = 0; sizeOnly < 2; ++sizeOnly) {
    MEMORY_STREAM* mem = File_CreateMemoryStream(data, uint32_t(size));
    STREAM_SOURCE stream{*File_GetMemoryStreamFunctions(), mem};
    std::memset(&image, 0, sizeof(image));
    if (kLoader(&stream, &image, sizeOnly) == 0) BaseImage_Release(&image);
    File_MemoryStreamClose(mem);
  }
#else
  BASEIMAGE_LOAD_PARAMS params;
  BaseImage_InitUserLoaderParams(&params, 0);
  BaseImage_InitLoadParams(&params, 0);
  // Premultiplication and mirroring run over whatever a loader accepted.
  params.PremultiplyAlpha = size > 0 && (data[size - 1] & 1);
  params.UseTransparentColor = 1;
  params.TransparentColor = 0xFF00FF;
  if (BaseImage_CreateGraphImageOrDIB(&params, nullptr, data, int(size), 1, 0, size > 1 && (data[size - 2] & 1), 0,
                                      &image, nullptr, nullptr) == 0)
    BaseImage_Release(&image);
#endif
  return 0;
}
