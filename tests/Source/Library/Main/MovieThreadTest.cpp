// The Theora decode thread against the caller: seeks and jumps while the thread fills its stock,
// closes in the middle of a seek, and loops that wrap past the last frame, each frame checked
// against ffmpeg's decode. Run under ThreadSanitizer too (label "threads").
#include <gtest/gtest.h>

#include <random>

#include "MovieTestUtil.h"
#include "VzFile.h"
#include "ZoDezEVidAriInternal.h"

using namespace VuZor;
using vztest::Movie;
using vztest::RawClip;

namespace {

class TheoraThread : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseImage_InitManager();
    bytes_ = vztest::ReadAll(Movie("t420.ogv"));
  }
  void TearDown() override { BaseImage_TermManager(); }
  THEORA_DECODER* Open(MEMORY_STREAM** stream) {
    *stream = File_CreateMemoryStream(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    return Movie_TheoraOpen(File_GetMemoryStreamFunctions(), *stream, 20, 1, 0);
  }
  std::vector<uint8_t> bytes_;
};

TEST_F(TheoraThread, SeeksAndJumpsWhileThreadDecodes) {
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  MEMORY_STREAM* s;
  THEORA_DECODER* d = Open(&s);
  ASSERT_NE(d, nullptr);
  std::mt19937 random(45);
  for (int i = 0; i < 40; ++i) {
    const int kind = random() % 3;
    if (kind == 0)
      Movie_TheoraSeekToFrame(d, static_cast<int>(random() % d->TimeFrameCount));
    else
      Movie_TheoraAdvanceFrames(d, kind == 1 ? 1 : static_cast<int>(random() % 30));
    const int t = Movie_TheoraGetCurrentFrame(d);
    ASSERT_LE(raw.MaxDifference(d->TimeToData[t], *Movie_TheoraGetRGBImage(d)), 2) << i << ": time frame " << t;
  }
  Movie_TheoraClose(d);
  File_MemoryStreamClose(s);
}

// After a seek near the end the stock holds the first frames too (the window wraps); a seek back to
// one of them must wait for the thread instead of taking the entry that the thread refills.
TEST_F(TheoraThread, ASeekNeverTakesAnEntryTheThreadRefills) {
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  MEMORY_STREAM* s;
  THEORA_DECODER* d = Open(&s);
  ASSERT_NE(d, nullptr);
  for (int i = 0; i < 30; ++i) {
    Movie_TheoraSeekToFrame(d, d->TimeFrameCount - 1 - i % 3);
    Movie_TheoraGetRGBImage(d);
    for (int wait = 0; wait < 20; ++wait) Thread_SleepMs(1);  // the stock fills, past the end
    const int t = i % 5;
    Movie_TheoraSeekToFrame(d, t);
    ASSERT_LE(raw.MaxDifference(d->TimeToData[t], *Movie_TheoraGetRGBImage(d)), 2) << i;
  }
  Movie_TheoraClose(d);
  File_MemoryStreamClose(s);
}

TEST_F(TheoraThread, CloseWaitsForASeekInProgress) {
  for (int i = 0; i < 8; ++i) {
    MEMORY_STREAM* s;
    THEORA_DECODER* d = Open(&s);
    ASSERT_NE(d, nullptr);
    Movie_TheoraSeekToFrame(d, 40 - i);
    if (i % 2) Movie_TheoraAdvanceFrames(d, 3);
    Movie_TheoraClose(d);
    File_MemoryStreamClose(s);
  }
}

TEST_F(TheoraThread, LoopsWrapPastTheLastFrame) {
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  MEMORY_STREAM* s;
  THEORA_DECODER* d = Open(&s);
  ASSERT_NE(d, nullptr);
  const int n = d->TimeFrameCount;
  // Three times round the movie, two frames a step, through the wrap each time.
  for (int step = 0; step < 3 * n / 2; ++step) {
    Movie_TheoraAdvanceFrames(d, 2);
    const int t = Movie_TheoraGetCurrentFrame(d);
    ASSERT_LE(raw.MaxDifference(d->TimeToData[t], *Movie_TheoraGetRGBImage(d)), 2) << "step " << step << " frame " << t;
  }
  Movie_TheoraClose(d);
  File_MemoryStreamClose(s);
}

}  // namespace
