// Arbitrary bytes through the sound conversion front from memory: the whole cascade, then each
// decoder alone; whatever takes the bytes is decoded whole, streamed, sought and streamed again.
// Ogg pages get their checksums made right first (OggPages.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../OggPages.h"
#include "../SoundConvExercise.h"

using namespace VuZor;

namespace {

// Bytes a single input may decode to; a damaged file may claim more than it holds.
constexpr int64_t kMaxDecoded = 64 << 20;

void Exercise(const uint8_t* data, size_t size, int skip) { Fuzz_ExerciseSoundConv(data, size, skip, kMaxDecoded, 37); }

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
