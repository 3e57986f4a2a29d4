// Movie handles over the Theora decoder, driven by a test clock: the due frame, play, pause and the
// held state, resume, the end and the loop, seek and tell, speed, the update callback, bad handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "MovieTestUtil.h"
#include "PrivateFolder.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzMovie.h"
#include "ZoDezEVidAriInternal.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
using vztest::Movie;
using vztest::MovieW;
using vztest::RawClip;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzmoviehandletest");

namespace {

constexpr uint64_t kMs = 1000000;  // nanoseconds

class MovieHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(65001);
    vzplat::Clock_UseVirtual(1000 * kMs, false);
    BaseImage_InitManager();
    ASSERT_EQ(Movie_InitModule(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(Movie_Terminate(), 0);
    EXPECT_EQ(Movie_Terminate(), -1);
    BaseImage_TermManager();
    vzplat::Clock_UseReal();
  }
  int Open(const std::string& name) {
    int w = 0, h = 0;
    const std::u16string path = MovieW(name);
    return Movie_Open(-1, nullptr, path.c_str(), nullptr, 0, &w, &h, 0, 0, 0);
  }
  static int CurrentFrame(int movie) { return Movie_TheoraGetCurrentFrame(Movie_GetHandle(movie)->Theora); }
  // The data frame (ffmpeg's frame number) that a time frame of the movie shows.
  static int DataFrame(int movie, int timeFrame) { return Movie_GetHandle(movie)->Theora->TimeToData[timeFrame]; }
};

TEST(MovieClock, DueFrameAndSpeedInFixedPoint) {
  struct Due {
    int64_t clock;
    double rate;
    int frame;
  } due[] = {{999999, 30, 29}, {1000000, 30, 30}, {0, 24, 0}, {41666, 24, 0}, {41667, 24, 1},
             {1000000, 30000.0 / 1001, 29}, {3600000000ll * 10, 60, 2160000}};
  for (const Due& d : due) EXPECT_EQ(Movie_DueFrame(d.clock, d.rate), d.frame) << d.clock << " " << d.rate;
  struct Speed {
    int64_t elapsed;
    double speed;
    int64_t scaled;
  } speeds[] = {{1000001, 0.5, 500000}, {1000001, 0.9999999995, 1000001}, {1000001, 1.00000000005, 1000001},
                {1000000, 2.0, 2000000}, {1000000, 0.99999999, 999984}, {777, 0.0, 0}};
  for (const Speed& s : speeds) EXPECT_EQ(Movie_ScaleElapsed(s.elapsed, s.speed), s.scaled) << s.speed;
}

TEST_F(MovieHandles, TheClockDrivesTheFrameAndTell) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  EXPECT_EQ(r->IsTheora, 1);
  EXPECT_EQ(r->Width, 160);
  EXPECT_EQ(r->Height, 120);
  EXPECT_EQ(r->Stopped, 1);
  EXPECT_EQ(r->PlayState, 0);
  EXPECT_EQ(r->SoundHandle, -1);  // no sound output in this test
  EXPECT_EQ(Movie_GetFrame(m), r->FrameCount);
  EXPECT_EQ(Movie_GetFrameTime(m), 41666);
  EXPECT_EQ(r->TotalTimeMs, static_cast<int>(1000.0 / 24 * r->FrameCount));
  EXPECT_EQ(Movie_Play(m, 1, 0), 0);
  EXPECT_EQ(Movie_GetState(m), 1);
  vzplat::Clock_Advance(500 * kMs);
  EXPECT_EQ(Movie_Update(m, 0), 0);
  EXPECT_EQ(CurrentFrame(m), 12);
  EXPECT_EQ(r->FrameUpdated, 1);
  vzplat::Clock_Advance(260 * kMs);  // 760 ms: frame 18, 750 ms
  EXPECT_EQ(Movie_Tell(m), 750);
  EXPECT_EQ(CurrentFrame(m), 18);
  // The picture is the frame the clock reached.
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  EXPECT_EQ(raw.FrameShown(*Movie_TheoraGetRGBImage(r->Theora)), DataFrame(m, 18));
  EXPECT_EQ(r->CurrentImage, Movie_TheoraGetRGBImage(r->Theora));
}

TEST_F(MovieHandles, PlayPauseHoldAndResume) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  EXPECT_EQ(Movie_Play(m, 0, 0), 0);
  EXPECT_EQ(r->PlayType, 1);  // 0 is stored as 1
  EXPECT_EQ(Movie_Play(m, 3, 0), 0);  // running: nothing changes
  EXPECT_EQ(r->PlayType, 1);
  vzplat::Clock_Advance(250 * kMs);
  // A pause brings the picture up to the moment of the pause and stops the clock.
  EXPECT_EQ(Movie_Pause(m, 0), 0);
  EXPECT_EQ(CurrentFrame(m), 6);
  EXPECT_EQ(Movie_GetState(m), 0);
  vzplat::Clock_Advance(500 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(CurrentFrame(m), 6);
  EXPECT_EQ(Movie_Play(m, -1, 1), 0);  // paused by the caller: only-if-playing does nothing
  EXPECT_EQ(r->Stopped, 1);
  // Played again, the clock restarts at the start of the frame shown.
  EXPECT_EQ(Movie_Play(m, -1, 0), 0);
  EXPECT_EQ(r->ClockTime, 250000);
  vzplat::Clock_Advance(125 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(CurrentFrame(m), 9);
  // Held by the system, resumed by ResumeAll with the play type kept.
  Movie_Pause(m, 0), Movie_Play(m, 3, 0);
  EXPECT_EQ(Movie_PauseAll(), 0);
  EXPECT_EQ(r->Stopped, 1);
  EXPECT_EQ(r->PlayState, 1);
  vzplat::Clock_Advance(1000 * kMs);
  EXPECT_EQ(Movie_ResumeAll(), 0);
  EXPECT_EQ(r->Stopped, 0);
  EXPECT_EQ(r->PlayType, 3);
  Movie_Update(m, 0);
  EXPECT_EQ(CurrentFrame(m), 9);
  // A system pause keeps the state that resumes.
  EXPECT_EQ(Movie_Pause(m, 1), 0);
  EXPECT_EQ(Movie_GetState(m), 1);
  EXPECT_EQ(Movie_Play(m, -1, 1), 0);
  EXPECT_EQ(r->Stopped, 0);
}

TEST_F(MovieHandles, AMovieEndsOnItsLastFrameOrLoops) {
  const int once = Open("t420.ogv");
  const int loop = Open("t420.ogv");
  ASSERT_GE(once, 0);
  ASSERT_GE(loop, 0);
  const int count = Movie_GetFrame(once);
  Movie_Play(once, 1, 0);
  Movie_Play(loop, 3, 0);
  vzplat::Clock_Advance(5000 * kMs);
  Movie_Update(once, 0);
  EXPECT_EQ(CurrentFrame(once), count - 1);
  EXPECT_EQ(Movie_GetState(once), 1);  // ends at the update that finds the last frame current
  Movie_Update(once, 0);
  EXPECT_EQ(Movie_GetState(once), 0);
  EXPECT_EQ(Movie_GetHandle(once)->Stopped, 1);
  Movie_Update(loop, 0);
  EXPECT_EQ(CurrentFrame(loop), Movie_DueFrame(5000000, 24) % count);
  EXPECT_EQ(Movie_GetState(loop), 1);
  // The looped picture is the frame the clock names, decoded again from the start.
  RawClip raw("t420.yuv", 160, 120, 1, 1);
  THEORA_DECODER* d = Movie_GetHandle(loop)->Theora;
  EXPECT_LE(raw.MaxDifference(DataFrame(loop, Movie_DueFrame(5000000, 24) % count), *Movie_TheoraGetRGBImage(d)), 2);
}

TEST_F(MovieHandles, SeekClampsRefusesPastTheEndAndKeepsTheState) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  MOVIE_RECORD* r = Movie_GetHandle(m);
  EXPECT_EQ(Movie_Seek(m, 1000), 0);
  EXPECT_EQ(CurrentFrame(m), 24);
  EXPECT_EQ(r->Stopped, 1);  // a paused movie stays paused at the new place
  EXPECT_EQ(Movie_Tell(m), 1000);
  EXPECT_EQ(Movie_Seek(m, -5), 0);  // before the start is the start
  EXPECT_EQ(CurrentFrame(m), 0);
  EXPECT_EQ(Movie_Seek(m, r->TotalTimeMs), -1);
  EXPECT_EQ(CurrentFrame(m), 0);
  EXPECT_EQ(Movie_Seek(m, 1010), 0);
  EXPECT_EQ(r->ClockTime, 1000000);  // the start of the frame reached
  Movie_Play(m, 1, 0);
  vzplat::Clock_Advance(100 * kMs);
  EXPECT_EQ(Movie_Tell(m), static_cast<int>(26 * 1000 / 24.0));
}

TEST_F(MovieHandles, SpeedScalesTheClock) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  EXPECT_EQ(Movie_SetPlaySpeed(m, 0.5), 0);
  Movie_Play(m, 1, 0);
  vzplat::Clock_Advance(1000 * kMs);
  Movie_Update(m, 0);
  EXPECT_EQ(CurrentFrame(m), 12);
  EXPECT_EQ(Movie_SetVolume(10000, m), 0);
}

int g_callbacks;
int CountCallback(MOVIE_RECORD*, int data) {
  g_callbacks += data;
  return 0;
}

TEST_F(MovieHandles, UpdateCallsTheCallbackAlsoWhenStopped) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  g_callbacks = 0;
  EXPECT_EQ(Movie_SetUpdateCallback(m, CountCallback, 5), 0);
  Movie_Update(m, 0);
  EXPECT_EQ(g_callbacks, 5);
  EXPECT_EQ(Movie_GetHandle(m)->CallbackCalled, 1);
}

TEST_F(MovieHandles, FileImagesMustBeTheora) {
  std::vector<uint8_t> ogv = vztest::ReadAll(Movie("t420.ogv"));
  int w = 0, h = 0;
  const int m = Movie_Open(7, nullptr, nullptr, ogv.data(), static_cast<int>(ogv.size()), &w, &h, 0, 0, 0);
  ASSERT_GE(m, 0);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(Movie_GetHandle(m)->OwnerGraph, 7);
  EXPECT_EQ(Movie_GetHandle(m)->StreamIsMemory, 1);
  std::vector<uint8_t> vorbis = vztest::ReadAll(Movie("vorbis.ogg"));
  EXPECT_EQ(Movie_Open(7, nullptr, nullptr, vorbis.data(), static_cast<int>(vorbis.size()), &w, &h, 0, 0, 0), -1);
  std::ifstream log("Log.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("ムービーファイルオープン処理時に失敗しました"), std::string::npos);
  EXPECT_EQ(Open("no-such-file.ogv"), -1);
  // The handle is gone with everything it held.
  EXPECT_EQ(Handle_Delete(m), 0);
  EXPECT_EQ(Movie_GetHandle(m), nullptr);
}

// A Theora movie's declared frame is measured before the decoder or a frame is made: past the movie
// bound it is refused, once reported with its full path and its size, holding nothing, and no other
// player is given it.
TEST_F(MovieHandles, AFramePastTheMovieBoundIsRefusedBeforeItIsMade) {
  const std::vector<uint8_t> ogv = vztest::ReadAll(Movie("t420.ogv"));
  struct Case {
    uint32_t blocksWide, blocksHigh, width, height;
  } cases[] = {{256, 256, 4096, 4096}, {1000, 1000, 16000, 16000}, {257, 1, 4112, 16}, {256, 145, 4096, 2320}};
  // The full path, as the player's messages spell it.
  const std::string full = (std::filesystem::current_path() / "big.ogv").string();
  const int64_t before = DecodeShare_Used();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<uint8_t> big = vztest::WithTheoraGeometry(ogv, c.blocksWide, c.blocksHigh, c.width, c.height);
    ASSERT_FALSE(big.empty());
    std::ofstream("big.ogv", std::ios::binary).write(reinterpret_cast<const char*>(big.data()), std::streamsize(big.size()));
    DecodeShare_TakeRefusal();
    EXPECT_EQ(Movie_Open(-1, nullptr, u"big.ogv", nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);
    const std::string why = DecodeShare_TakeRefusal();
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    EXPECT_NE(why.find(size), std::string::npos) << why;
    EXPECT_EQ(why.rfind(full + " ", 0), 0u) << why;
    EXPECT_EQ(DecodeShare_Used(), before);
  }
}

// What a Theora movie holds (its stock of frames, its RGB image, the decoder) counts against the
// decode share from its open to its delete, so that the share bounds how many are open at once.
TEST_F(MovieHandles, WhatAMovieHoldsIsChargedWhileItIsOpen) {
  const int64_t before = DecodeShare_Used();
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  // Twenty frames of the 160 x 128 coded frame with 4:2:0 chroma, and the 160 x 120 RGB image.
  const int64_t stock = 20 * (160 * 128 + 2 * 80 * 64), rgb = 4 * 160 * 120;
  const int64_t one = DecodeShare_Used() - before;
  EXPECT_GE(one, stock + rgb);
  EXPECT_LT(one, 2 * (stock + rgb));
  Handle_Delete(m);
  EXPECT_EQ(DecodeShare_Used(), before);

  DecodeShare_SetLimit(before + 3 * one);
  std::vector<int> open;
  for (int i = 0; i < 3; ++i) open.push_back(Open("t420.ogv"));
  for (int handle : open) EXPECT_GE(handle, 0);
  DecodeShare_TakeRefusal();
  EXPECT_EQ(Open("t420.ogv"), -1);
  EXPECT_NE(DecodeShare_TakeRefusal().find("decoded media"), std::string::npos);
  EXPECT_EQ(DecodeShare_Used(), before + 3 * one);
  for (int handle : open) Handle_Delete(handle);
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), before);
}

// A pending end stops the reading of a movie's headers and the wait for a frame the stock does not
// hold yet.
TEST_F(MovieHandles, APendingEndStopsTheDecoding) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  THEORA_DECODER* d = Movie_GetHandle(m)->Theora;
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(Open("t420.ogv"), -1);
  Movie_TheoraSeekToFrame(d, 40);
  EXPECT_EQ(Movie_TheoraSetupFrame(d, 1, 0, 0, 0), 0);
  vzplat::Process_SetTerminationSignalForTest(0);
  Handle_Delete(m);
}

TEST_F(MovieHandles, BadHandlesAnswerMinusOne) {
  const int m = Open("t420.ogv");
  ASSERT_GE(m, 0);
  Handle_Delete(m);
  for (int bad : {m, -1, 12345}) {
    EXPECT_EQ(Movie_GetHandle(bad), nullptr);
    EXPECT_EQ(Movie_GetState(bad), -1);
    EXPECT_EQ(Movie_GetFrame(bad), -1);
    EXPECT_EQ(Movie_GetFrameTime(bad), -1);
    EXPECT_EQ(Movie_Play(bad, 1, 0), -1);
    EXPECT_EQ(Movie_Pause(bad, 0), -1);
    EXPECT_EQ(Movie_Seek(bad, 0), -1);
    EXPECT_EQ(Movie_Tell(bad), -1);
    EXPECT_EQ(Movie_SetVolume(10000, bad), -1);
    EXPECT_EQ(Movie_SetPlaySpeed(bad, 1.0), -1);
    EXPECT_EQ(Movie_SetUpdateCallback(bad, nullptr, 0), -1);
    EXPECT_EQ(Movie_Update(bad, 0), -1);
    EXPECT_EQ(Movie_FlagTheoraDeviceRelease(bad), -1);
  }
  EXPECT_EQ(Movie_InitModule(), -1);
}

}  // namespace
