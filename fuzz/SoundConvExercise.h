// What the sound fuzz targets do with whatever the conversion front takes: the loop area read, the
// sound decoded whole (when it claims no more than the budget), streamed in odd blocks, sought and
// streamed again, each stream within the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VzMemory.h"
#include "VzSoundConv.h"

inline void Fuzz_ExerciseSoundConv(const uint8_t* data, size_t size, int skip, int64_t maxDecoded, int64_t seekTo) {
  using namespace VuZor;
  MEMORY_STREAM* m = File_CreateMemoryStream(data, static_cast<uint32_t>(size));
  if (!m) return;
  STREAM_SOURCE s{*File_GetMemoryStreamFunctions(), m};
  SOUNDCONV c;
  if (SoundConv_Setup(&c, &s, skip, skip & 1 ? 1 : 2, 0) == 0) {
    int64_t start, end;
    SoundConv_GetLoopArea(&c, &start, &end);
    if (SoundConv_GetDestSize(&c) <= maxDecoded) {
      void* pcm = nullptr;
      int bytes = 0;
      if (SoundConv_DecodeAll(&c, &pcm, &bytes) == 0) VZ_FREE(pcm);
    }
    std::vector<uint8_t> buf(3001);
    int64_t total = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int n;
      while (total < maxDecoded && (n = SoundConv_Run(&c, buf.data(), static_cast<int>(buf.size()))) > 0) total += n;
      SoundConv_SeekSample(&c, seekTo);
    }
    SoundConv_Terminate(&c);
  }
  File_MemoryStreamClose(m);
}
