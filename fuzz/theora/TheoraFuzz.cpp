// Arbitrary bytes through the Theora decoder from memory: the headers, the index of the whole stream
// and, when it opens, frames taken in order, past the end, after seeks both ways, through the decode
// thread. Ogg pages get their checksums made right first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../OggPages.h"
#include "VzBaseImage.h"
#include "VzFile.h"
#include "ZoDezEVidAri.h"

using namespace VuZor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = BaseImage_InitManager() == 0;
  (void)ready;
  std::vector<uint8_t> bytes(data, data + size);
  FixOggPages(bytes);
  MEMORY_STREAM* m = File_CreateMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!m) return 0;
  if (THEORA_DECODER* d = Movie_TheoraOpen(File_GetMemoryStreamFunctions(), m, 4, 1, 0)) {
    THEORA_INFO info;
    Movie_TheoraGetInfo(d, &info);
    for (int i = 0; i < 6; ++i) {
      Movie_TheoraAdvanceFrames(d, i % 3 + 1);
      Movie_TheoraGetRGBImage(d);
    }
    for (int frame : {info.FrameCount - 1, 1, info.FrameCount + 5, -3}) {
      Movie_TheoraSeekToFrame(d, frame);
      Movie_TheoraGetRGBImage(d);
    }
    Movie_TheoraClose(d);
  }
  File_MemoryStreamClose(m);
  return 0;
}
