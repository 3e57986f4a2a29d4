// Arbitrary bytes through the conversion front's media reader alone (the allow-list of sound
// files: MP4/M4A with AAC or ALAC, ASF with WMA, FLAC): whatever it takes is decoded whole, streamed
// in odd blocks, sought into the middle and streamed again.
#include <cstddef>
#include <cstdint>

#include "../SoundConvExercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VuZor;
  const int onlyMedia =
      SOUNDCONV_SKIP_WAV | SOUNDCONV_SKIP_OGG | SOUNDCONV_SKIP_OPUS | SOUNDCONV_SKIP_ACM | SOUNDCONV_SKIP_MP3;
  // A damaged file may claim more than it holds: each input decodes at most 16 MiB.
  Fuzz_ExerciseSoundConv(data, size, onlyMedia, 16 << 20, 1234);
  return 0;
}
