// Arbitrary bytes through the sound conversion front from memory: the whole cascade, then each
// decoder alone; whatever takes the bytes is decoded whole, streamed, sought and streamed again.
// Ogg pages get their checksums made right first (OggPages.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../OggPages.h"
#include "VzMemory.h"
#include "VzSoundConv.h"

using namespace VuZor;

namespace {

// Bytes a single input may decode to; a damaged file may claim more than it holds.
constexpr int64_t kMaxDecoded = 64 << 20;

void Exercise(const uint8_t* data, size_t size, int skip) {
  MEMORY_STREAM* m = File_CreateMemoryStream(data, static_cast<uint32_t>(size));
  if (!m) return;
  STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV c;
  if (SoundConv_Setup(&c, &s, skip, skip & 1 ? 1 : 2, 0) == 0) {
    int64_t start, end;
    SoundConv_GetLoopArea(&c, &start, &end);
    if (SoundConv_GetDestSize(&c) <= kMaxDecoded) {
      void* pcm = nullptr;
      int bytes = 0;
      if (SoundConv_DecodeAll(&c, &pcm, &bytes) == 0) VZ_FREE(pcm);
    }
    std::vector<uint8_t> buf(3001);
    int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int n;
      while (total < kMaxDecoded && (n = SoundConv_Run(&c, buf.data(), static_cast<int>(buf.size()))) > 0) total += n;
      SoundConv_SeekSample(&c, 37);
    }
    SoundConv_Terminate(&c);
  }
  File_MemoryStreamClose(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> fixed;
  if (size >= 4 && std::memcmp(data, "OggS", 4) == 0) {
    fixed.assign(data, data + size);
    FixOggPages(fixed);
    data = fixed.data();
  }
  const int all = SOUNDCONV_SKIP_WAV | SOUNDCONV_SKIP_OGG | SOUNDCONV_SKIP_OPUS | SOUNDCONV_SKIP_ACM | SOUNDCONV_SKIP_MP3;
  Exercise(data, size, 0);
  for (int only : {SOUNDCONV_SKIP_WAV, SOUNDCONV_SKIP_OGG, SOUNDCONV_SKIP_OPUS, SOUNDCONV_SKIP_ACM, SOUNDCONV_SKIP_MP3})
    Exercise(data, size, all & ~only);
  return 0;
}
