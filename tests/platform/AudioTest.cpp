// The null output that stands in for a missing device: paced by its own thread in 10 ms blocks,
// until a thread that wakes anyway takes the rendering over.
#include "vzplat/Audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace {

std::mutex g_lock;
std::set<std::thread::id> g_renderers;
std::atomic<int64_t> g_frames{0};

void Count(void*, uint8_t*, uint32_t count) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_renderers.insert(std::this_thread::get_id());
  g_frames += count;
}

int64_t Clock() {
  int64_t position = 0, frequency = 0;
  EXPECT_EQ(vzplat::Audio_GetClock(&position, &frequency), 0);
  return position;
}

// The 10 ms blocks due at a point after the open: the whole blocks elapsed and two ahead.
int64_t DueBlocks(std::chrono::steady_clock::time_point opened, std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at - opened).count() / 10 + 2;
}

TEST(AudioTest, TheSilentOutputIsRenderedByItsOwnThreadUntilAnotherTakesItOver) {
  g_frames = 0;
  g_renderers.clear();
  setenv("SDL_AUDIODRIVER", "dummy", 1);  // no device: the paced null output
  vzplat::Audio_UseNullOutput(nullptr);
  vzplat::Audio_AllowDummyDriver(false);
  vzplat::AudioFormat format{};
  uint32_t bufferFrames = 0;
  char name[128] = {};
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(vzplat::Audio_Open(Count, nullptr, &format, &bufferFrames, name, sizeof name), 0);
  const auto after = std::chrono::steady_clock::now();  // the open's own clock starts in between
  ASSERT_EQ(vzplat::Audio_IsNull(), 1);
  ASSERT_EQ(vzplat::Audio_IsPulled(), 0);
  const int64_t block = format.rate / 100;
  std::this_thread::sleep_for(std::chrono::milliseconds(45));
  for (int i = 0; i < 2000 && Clock() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Its own thread renders whole blocks, never more than two ahead of the time since the open.
  int64_t clock = Clock();
  EXPECT_GT(clock, 0);
  EXPECT_EQ(clock % block, 0);
  EXPECT_LE(clock, DueBlocks(before, std::chrono::steady_clock::now()) * block);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(g_renderers.count(std::this_thread::get_id()), 0u);
    g_renderers.clear();
  }

  // Taken over: every block due is rendered by the caller, and nobody renders in between.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(vzplat::Audio_RenderSilenceDue(), 0);
  const auto answered = std::chrono::steady_clock::now();
  clock = Clock();
  EXPECT_GE(clock, DueBlocks(after, asked) * block);
  EXPECT_LE(clock, DueBlocks(before, answered) * block);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Clock(), clock);
  const auto again = std::chrono::steady_clock::now();
  ASSERT_EQ(vzplat::Audio_RenderSilenceDue(), 0);
  EXPECT_GE(Clock(), DueBlocks(after, again) * block);
  EXPECT_EQ(Clock(), g_frames.load());
  {
    std::lock_guard<std::mutex> guard(g_lock);
    EXPECT_EQ(g_renderers, std::set<std::thread::id>{std::this_thread::get_id()});
  }
  vzplat::Audio_Close();
  EXPECT_EQ(vzplat::Audio_RenderSilenceDue(), -1);

  // A null output rendered only when pulled is not paced by anyone.
  const vzplat::AudioFormat pulled{2, 48000, 16, 16, false};
  vzplat::Audio_UseNullOutput(&pulled);
  ASSERT_EQ(vzplat::Audio_Open(Count, nullptr, &format, &bufferFrames, name, sizeof name), 0);
  EXPECT_EQ(vzplat::Audio_RenderSilenceDue(), -1);
  vzplat::Audio_Close();
  vzplat::Audio_UseNullOutput(nullptr);
}

// Where an exit(1) comes from in the child below: right after the open, after a thread that wakes
// anyway has taken the rendering over, or from inside a render on the output's own thread or on
// the thread that took it over (which then holds the output's lock).
enum class ExitFrom { Open, TakenOver, OwnThreadRender, TakerRender };

std::atomic<ExitFrom> g_exitFrom{ExitFrom::Open};
std::thread::id g_taker;

void ExitInRender(void*, uint8_t*, uint32_t) {
  const ExitFrom from = g_exitFrom;
  if (from == ExitFrom::OwnThreadRender && std::this_thread::get_id() != g_taker) exit(1);
  if (from == ExitFrom::TakerRender && std::this_thread::get_id() == g_taker) exit(1);
}

[[noreturn]] void OpenSilentAndExit(ExitFrom from, int delayMs) {
  g_exitFrom = from;
  g_taker = std::this_thread::get_id();
  vzplat::AudioFormat format{};
  uint32_t bufferFrames = 0;
  char name[128] = {};
  if (vzplat::Audio_Open(ExitInRender, nullptr, &format, &bufferFrames, name, sizeof name) != 0 ||
      !vzplat::Audio_IsNull())
    _exit(2);
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  if (from == ExitFrom::Open) exit(1);
  for (;;) {
    if (from != ExitFrom::OwnThreadRender) vzplat::Audio_RenderSilenceDue();
    if (from == ExitFrom::TakenOver) exit(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(AudioTest, AnExitWhileTheSilentOutputRunsEndsWithTheStatusAsked) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  vzplat::Audio_UseNullOutput(nullptr);
  vzplat::Audio_AllowDummyDriver(false);
  GTEST_FLAG_SET(death_test_style, "fast");  // the child starts the output itself, after the fork
  // The delays put the exit before, during and between the output's renders.
  for (ExitFrom from : {ExitFrom::Open, ExitFrom::TakenOver, ExitFrom::OwnThreadRender, ExitFrom::TakerRender})
    for (int delayMs : {0, 1, 3, 7, 12, 21})
      EXPECT_EXIT(OpenSilentAndExit(from, delayMs), testing::ExitedWithCode(1), "")
          << "exit from case " << static_cast<int>(from) << " after " << delayMs << " ms";
}

}  // namespace
