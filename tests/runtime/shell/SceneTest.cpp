// The scene's rules without a window: the pacing of the frame loop on a virtual clock with
// scripted frame costs, the transfer's scroll, and the characters' drawing order by screen rows
// with the tile rows' markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FrameCounter.h"
#include "FrameLoop.h"
#include "Random.h"
#include "presentation/SystemState.h"
#include "shell/GameInput.h"
#include "GameFrame.h"
#include "Scene.h"
#include "interpreter/Variables.h"

namespace {

// ---- Pacing ------------------------------------------------------------------------------------

int64_t g_now = 0;
std::vector<int64_t> g_waits;  // each wait's deadline
int64_t g_wakeLate = 0;        // how late a wait wakes up (µs)
int64_t Now() { return g_now; }
void WaitUntil(int64_t deadline) {
  g_waits.push_back(deadline);
  if (deadline > g_now) g_now = deadline + g_wakeLate;
}
const Scene_Clock kVirtual = {Now, WaitUntil};

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'000'000'000;
    g_waits.clear();
    g_wakeLate = 0;
    Scene_StartTiming(t_, 1, g_now);
  }
  // One pass: the frame's own work takes `costMs`, then the pacing runs; a drawn pass resets the
  // accumulator and leaves a frame to present, as the game frame does.
  bool Pass(int32_t costMs, int32_t fps, float rate = 1.0f) {
    g_now += int64_t{costMs} * 1000;
    Scene_Pace(t_, p_, kVirtual, fps, rate);
    t_.presentedFlag = t_.drawFlag;
    if (t_.drawFlag) t_.rateAccumulator = 0;
    return t_.drawFlag != 0;
  }
  Scene_FrameTiming t_;
  Scene_Pacer p_;
};

TEST_F(Pacing, PeriodsFollowTheFrameFactor) {
  const int32_t cases[][3] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}};
  for (const auto& c : cases) {
    Scene_StartTiming(t_, c[0], 0);
    EXPECT_EQ(t_.basePeriod, c[1]) << c[0];
    EXPECT_EQ(t_.framePeriod, c[1]) << c[0];
    EXPECT_EQ(t_.threeFramePeriod, c[2]) << c[0];
  }
}

TEST_F(Pacing, AFastMachineSleepsToTheFramesDeadline) {
  for (int32_t cost : {2, 9, 16}) {
    const int64_t start = t_.frameStartUs;
    EXPECT_TRUE(Pass(cost, 60));
    ASSERT_FALSE(g_waits.empty());
    EXPECT_EQ(g_waits.back(), start + 16650) << cost;
    EXPECT_EQ(t_.frameStartUs, start + 16650) << cost;
    EXPECT_EQ(t_.lastLengths[0], cost) << cost;
  }
  // A frame longer than the period does not wait.
  const int64_t start = t_.frameStartUs;
  EXPECT_TRUE(Pass(20, 60));
  EXPECT_EQ(t_.frameStartUs, start + 20000);
}

TEST_F(Pacing, ALateWakeUpIsNotCarriedIntoTheNextFrame) {
  // Frames start on their deadlines when the sleep wakes less than 1 ms late, so 600 frames take
  // 600 periods; a later wake-up (a stall), or a frame that ran past its deadline, starts from now.
  const struct {
    int32_t costMs;
    int64_t wakeLate, start;  // µs after the frame before started
  } cases[] = {{5, 0, 16650},     {5, 900, 16650},      {5, 999, 16650},
               {5, 1000, 17650},  {5, 40000, 56650},    {18, 900, 18000}};
  for (const auto& c : cases) {
    Scene_StartTiming(t_, 1, g_now);
    g_wakeLate = c.wakeLate;
    const int64_t start = t_.frameStartUs;
    EXPECT_TRUE(Pass(c.costMs, 60));
    EXPECT_EQ(t_.frameStartUs - start, c.start) << c.costMs << " " << c.wakeLate;
    // Both clocks' frame starts are the same moment, the lengths being measured from it.
    EXPECT_EQ(t_.frameStartMs, static_cast<int32_t>((t_.frameStartUs / 1000) & 0x7FFFFFFF)) << c.wakeLate;
  }
  // Woken 0.9 ms late every time, frames still start 16.65 ms apart.
  g_wakeLate = 900;
  Scene_StartTiming(t_, 1, g_now);
  const int64_t first = t_.frameStartUs;
  for (int i = 0; i < 10; ++i) Pass(5, 60);
  EXPECT_EQ(t_.frameStartUs - first, 10 * 16650);
}

// With the frame counter measuring the paced frames: wake-ups always 0.9 ms late and a 100 ms
// stall every 181 frames (so at every place in the counter's half-second windows) keep the counter
// at 54 frames a second or more, so the pacing stays on its 16.65 ms frames. Frames made 17.55 ms
// long by the late wake-ups would count 58, and some of the stalls would take it under 54.
TEST_F(Pacing, AStallDoesNotSendAFastMachineToTheThreeFramePeriod) {
  SysValue_Services services = SysValue_GetServices();
  services.milliseconds = [] { return static_cast<int>((g_now / 1000) & 0x7FFFFFFF); };
  SysValue_SetServices(&services);
  g_wakeLate = 900;
  int32_t fps = Debug_CountFrame(false), lowest = 1000;
  for (int pass = 0; pass < 181 * 40; ++pass) {
    if (pass > 181 && pass % 181 == 0) g_now += 100'000;
    Pass(1, fps);
    fps = Debug_CountFrame(true);
    if (pass > 181) lowest = std::min(lowest, fps);
  }
  SysValue_SetServices(nullptr);
  EXPECT_GE(lowest, 54);
}

TEST_F(Pacing, ASlowMachineKeepsThreeFramesAtTheirPeriod) {
  // On time after a drawn frame: the wait makes the last three lengths add up to 50 ms.
  t_.presentedFlag = 1;
  EXPECT_TRUE(Pass(10, 40));
  EXPECT_EQ(t_.lastLengths[0], 10 + (50 - (10 + 17 + 17)));
  EXPECT_EQ(t_.lastLengths[0] + t_.lastLengths[1] + t_.lastLengths[2], 50);
  // Without a frame to present, no wait.
  t_.presentedFlag = 0;
  g_waits.clear();
  EXPECT_TRUE(Pass(5, 40));
  EXPECT_TRUE(g_waits.empty());
}

TEST_F(Pacing, LateFramesAreSkippedButNeverTwoInARow) {
  t_.presentedFlag = 1;
  std::vector<bool> drawn;
  for (int i = 0; i < 6; ++i) drawn.push_back(Pass(40, 30));
  EXPECT_EQ(drawn, (std::vector<bool>{false, true, false, true, false, true}));
  // Back on time, every pass draws again.
  EXPECT_TRUE(Pass(5, 30));
  EXPECT_TRUE(Pass(5, 30));
}

TEST_F(Pacing, TheDrawingRateDrawsEverySecondOrFourthPass) {
  const struct {
    float rate;
    std::vector<bool> drawn;
  } cases[] = {{1.0f, {true, true, true, true}},
               {0.5f, {false, true, false, true}},
               {0.25f, {false, false, false, true}}};
  for (const auto& c : cases) {
    Scene_StartTiming(t_, 1, g_now);
    std::vector<bool> drawn;
    for (int i = 0; i < 4; ++i) drawn.push_back(Pass(3, 60, c.rate));
    EXPECT_EQ(drawn, c.drawn) << c.rate;
  }
}

// While a replay plays, the player's own keys (not the replayed ones) choose the frame period:
// decide 5 ms, decide with sub 1 ms; cancel asks for the replay's end. A fast machine then sleeps
// only to the shorter period.
TEST_F(Pacing, AReplayRunsFasterWithDecideAndStopsWithCancel) {
  const struct {
    bool playing, decide, sub, cancel, replayedDecide;
    int32_t period;
    bool stop;
  } cases[] = {
      {false, true, true, true, false, 17, false},  // no replay: the keys are the game's
      {true, false, false, false, true, 17, false},  // a replayed decide is not the player's
      {true, true, false, false, false, 5, false},
      {true, true, true, false, false, 1, false},
      {true, false, true, false, false, 17, false},
      {true, false, false, true, false, 17, true},
  };
  for (const auto& c : cases) {
    Replay_PlaybackOn = c.playing;
    Replay_Ended = 0;
    GameInput_StateRecord in;
    in.decideLive = c.decide, in.subLive = c.sub, in.cancelLive = c.cancel, in.decideHeld = c.replayedDecide;
    t_.framePeriod = 3;
    Scene_ReplayKeys(t_, in);
    EXPECT_EQ(t_.framePeriod, c.period) << c.decide << c.sub << c.cancel;
    EXPECT_EQ(Replay_Ended != 0, c.stop) << c.decide << c.sub << c.cancel;
  }
  Replay_PlaybackOn = Replay_Ended = 0;
  for (int32_t period : {5, 1}) {
    t_.framePeriod = period;
    const int64_t start = t_.frameStartUs;
    EXPECT_TRUE(Pass(0, 60));
    EXPECT_EQ(t_.frameStartUs, start + period * 1000) << period;
  }
}

// The frame counter reads the library's 31-bit millisecond count: frames that run across its
// wrap count as the same frames do anywhere else, and the play clock goes on counting seconds.
TEST_F(Pacing, TheFrameCounterAndThePlayClockCrossTheMillisecondWrap) {
  SysValue_Services services = SysValue_GetServices();
  services.milliseconds = [] { return static_cast<int>((g_now / 1000) & 0x7FFFFFFF); };
  SysValue_SetServices(&services);
  // 240 paced frames from `startMs`: the rate after each, and the play time at the end.
  auto run = [&](int64_t startMs) {
    g_now = startMs * 1000;
    Scene_StartTiming(t_, 1, g_now);
    SystemState.playTimeSeconds = 0;
    SystemState.playTimeMilliseconds = 0;
    Debug_ResetFrameCounter();
    int32_t fps = Debug_CountFrame(false);
    std::vector<int32_t> rates;
    for (int pass = 0; pass < 240; ++pass) {
      Pass(1, fps);
      rates.push_back(fps = Debug_CountFrame(true));
    }
    rates.push_back(SystemState.playTimeSeconds);
    return rates;
  };
  const std::vector<int32_t> plain = run(100'000);
  const std::vector<int32_t> wrapped = run((int64_t{1} << 31) - 1'500);  // 1.5 s before the wrap
  SysValue_SetServices(nullptr);
  EXPECT_EQ(wrapped, plain);
  EXPECT_EQ(plain.back(), 3);  // 240 frames of 16.65 ms
  EXPECT_NEAR(plain[200], 60, 2);
}

TEST_F(Pacing, FastRunsNeverWait) {
  p_.fast = true;
  for (int fps : {0, 30, 60}) EXPECT_TRUE(Pass(40, fps));
  EXPECT_TRUE(g_waits.empty());
}

// ---- Transfer scroll ---------------------------------------------------------------------------

TEST(TransferScroll, CentresThePlayerInsideTheMap) {
  const struct {
    int32_t half, view, offset, mapTiles;
    bool loops;
    int32_t scroll;
  } cases[] = {
      {10, 640, 0, 20, false, 0},                   // a map no larger than the view never scrolls
      {100, 640, 0, 100, false, (50 * 32 + 16 - 320) * 4},  // tile 50 of 100: in the middle
      {0, 640, 0, 100, false, 0},                   // near the top-left edge: held at 0
      {198, 640, 0, 100, false, (100 * 32 - 640) * 4},  // near the far edge: held at the largest
      {0, 640, 0, 100, true, (16 - 320) * 4},       // a looping map scrolls past its edge
      {100, 640, 40, 100, false, (50 * 32 + 16 - 320 - 40) * 4},  // the view-centre offset
  };
  for (const auto& c : cases)
    EXPECT_EQ(Scene_TransferScroll(c.half, 32, c.view, c.offset, c.mapTiles, c.loops), c.scroll)
        << c.half << " " << c.mapTiles << " " << c.loops;
}

// ---- Drawing order -----------------------------------------------------------------------------

class DrawOrder : public ::testing::TestWithParam<int32_t> {
 protected:
  Scene_OrderView View(int32_t mapHeight = 100) {
    Scene_OrderView v;
    v.tileSize = v.tileCode = GetParam();
    v.mapHeight = mapHeight;
    return v;
  }
  // Everything handed out, markers included.
  std::vector<int32_t> Drain(Scene_OrderView& v, const std::vector<Scene_OrderCharacter>& events,
                             const Scene_OrderCharacter& player, int32_t s = 0) {
    Game_DrawOrder order;
    order.bucketHeight = Scene_BucketHeight(v.tileCode);
    Scene_OrderCharacter followers[5];
    for (int i = 0; i < 5; ++i) followers[i].groundY = 100000;  // far below the view
    Scene_SortCharacters(order, v, events, followers, player);
    std::vector<int32_t> out;
    for (int32_t id; (id = Scene_NextCharacterToDraw(order, v, s)) != -1;) out.push_back(id);
    return out;
  }
  static size_t At(const std::vector<int32_t>& v, int32_t id) {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] == id) return i;
    return v.size();
  }
};

TEST_P(DrawOrder, ARowsUpperTilesCoverWhoStandsOnItOnly) {
  const int32_t t = GetParam(), d = Scene_BucketHeight(t);
  EXPECT_EQ(d, t == 48 ? 8 : t / 8);
  Scene_OrderView v = View();
  // Row 2 ends at y = 3t: a ground there stands on row 2, a bucket lower stands on row 3.
  std::vector<Scene_OrderCharacter> events(3);
  events[0].groundY = 3 * t;
  events[1].groundY = 3 * t + d;
  events[2].groundY = 3 * t + d - 1;  // the same bucket as event 0 when d > 1: list order
  Scene_OrderCharacter player;
  player.groundY = 2 * t;
  const std::vector<int32_t> out = Drain(v, events, player);
  const size_t row2 = At(out, -1002);
  ASSERT_LT(row2, out.size());
  EXPECT_LT(At(out, 0), row2);
  EXPECT_GT(At(out, 1), row2);
  EXPECT_LT(At(out, -10), At(out, -1001));
  if (d > 1) {
    EXPECT_EQ(At(out, 2), At(out, 0) + 1);
  }
  // Rows come in order, each once.
  std::vector<int32_t> rows;
  for (int32_t id : out)
    if (id <= -1000) rows.push_back(-1000 - id);
  ASSERT_GE(rows.size(), 3u);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[i - 1] + 1);
}

TEST_P(DrawOrder, ThePartyDrawsFollowersFromTheFifthThenThePlayer) {
  const int32_t t = GetParam();
  Scene_OrderView v = View();
  Game_DrawOrder order;
  order.bucketHeight = Scene_BucketHeight(t);
  std::vector<Scene_OrderCharacter> events(1);
  events[0].groundY = 4 * t;
  Scene_OrderCharacter followers[5], player;
  for (auto& f : followers) f.groundY = 4 * t;
  player.groundY = 4 * t;
  Scene_SortCharacters(order, v, events, followers, player);
  std::vector<int32_t> ids;
  for (int32_t id; (id = Scene_NextCharacterToDraw(order, v, 0)) != -1;)
    if (id >= -15) ids.push_back(id);  // characters, not row markers
  EXPECT_EQ(ids, (std::vector<int32_t>{0, -15, -14, -13, -12, -11, -10}));
}

TEST_P(DrawOrder, AboveAndBelowLayersAndCharactersOffTheScreen) {
  const int32_t t = GetParam();
  Scene_OrderView v = View();
  std::vector<Scene_OrderCharacter> events(4);
  events[0].groundY = 2 * t;
  events[0].above = true;  // over every row
  events[1].groundY = 5 * t;
  events[1].below = true;  // under every row
  events[2].groundY = -3 * t;  // above the screen: not drawn
  events[3].groundY = 200 * t;  // far below the view: not drawn
  Scene_OrderCharacter player;
  player.groundY = -t;  // the party is drawn in the first bucket
  const std::vector<int32_t> out = Drain(v, events, player);
  size_t lastRow = 0, firstRow = out.size();
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] <= -1000) {
      lastRow = i;
      firstRow = std::min(firstRow, i);
    }
  EXPECT_GT(At(out, 0), lastRow);
  EXPECT_LT(At(out, 1), firstRow);
  EXPECT_EQ(At(out, 2), out.size());
  EXPECT_EQ(At(out, 3), out.size());
  EXPECT_LT(At(out, -10), At(out, -1001));
}

TEST_P(DrawOrder, RowMarkersAboveTheMapWrapOnALoopingMap) {
  Scene_OrderView v = View(10);
  Scene_OrderCharacter player;
  // The bucket before the first row ends row -1: no row on a plain map, the last row on a
  // looping one.
  v.loopY = false;
  std::vector<int32_t> out = Drain(v, {}, player);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[0], -10);
  EXPECT_EQ(out[1], -998);
  EXPECT_EQ(out[2], -1000);
  v.loopY = true;
  out = Drain(v, {}, player);
  EXPECT_EQ(out[1], -1009);
  EXPECT_EQ(out[2], -1000);
}

TEST_P(DrawOrder, TheImageTileModeAddsARowOfBucketsAndSurvivesAZoomOfZero) {
  const int32_t t = GetParam(), d = Scene_BucketHeight(t);
  Scene_OrderView v = View();
  v.imageTileMode = true;
  v.zoom = 0;
  Game_DrawOrder order;
  order.bucketHeight = d;
  Scene_OrderCharacter followers[5], player;
  std::vector<Scene_OrderCharacter> events(1);
  events[0].groundY = 0;
  Scene_SortCharacters(order, v, events, followers, player);
  EXPECT_EQ(v.viewRowOffset, -1);
  EXPECT_EQ(order.bucketOffset, t / d);
  ASSERT_GT(order.layers[1].size(), static_cast<size_t>(order.bucketOffset));
  EXPECT_EQ(order.layers[1][static_cast<size_t>(order.bucketOffset)], (std::vector<int32_t>{0, -15, -14, -13, -12, -11, -10}));
}

INSTANTIATE_TEST_SUITE_P(TileSizes, DrawOrder, ::testing::Values(16, 32, 40, 48));

}  // namespace
