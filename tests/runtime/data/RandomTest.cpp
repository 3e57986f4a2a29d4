#include "DataTestUtil.h"
#include "DatabaseWriter.h"
#include "Random.h"
#include "SystemInfo.h"
#include "interpreter/ErrorReport.h"
#include "shell/GameInput.h"

using namespace datatest;

namespace {

uint32_t g_tick = 0;
uint32_t FakeTick() { return g_tick; }

class RandomTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    RtSys_SetDisplayLanguage(0);
    SystemInfo.sceneState = 1;
    g_tick = 4321;
    Random_SetTickSource(FakeTick);
    Random_Reset();
  }
  void TearDown() override {
    Random_SetTickSource(nullptr);
    Random_Reset();
    DataTest::TearDown();
  }
  void UseSave(const std::vector<uint8_t>& bytes) {
    save_ = bytes;
    Data_Save.bytes = save_.data();
    Data_Save.size = static_cast<int32_t>(save_.size());
    Data_Save.cursor = 0;
    Data_Save.overrun = 0;
  }
  std::vector<uint8_t> save_;
};

}  // namespace

TEST_F(RandomTest, GeneratorVectors) {
  EXPECT_EQ(Util_NextRandomValue(1, 0), 4321);  // first use seeds from the tick count
  EXPECT_EQ(Util_NextRandomValue(2, 1), 1);
  for (int32_t v : {16807, 282475249, 1622650073, 984943658, 1144108930})
    EXPECT_EQ(Util_NextRandomValue(0, 0), v);
  EXPECT_EQ(Util_NextRandomValue(1, 0), 1144108930);
  EXPECT_EQ(Util_NextRandomValue(5, 77), 1144108930);

  // 2,000,000,000 itself is accepted; results above it are stepped over (twice here).
  Util_NextRandomValue(2, 1025370904);
  EXPECT_EQ(Util_NextRandomValue(0, 0), 2000000000);
  Util_NextRandomValue(2, 119000);
  EXPECT_EQ(Util_NextRandomValue(0, 0), 71599701);

  // A zero state re-seeds from the tick count.
  g_tick = 999;
  EXPECT_EQ(Util_NextRandomValue(2, 0), 999);
  EXPECT_EQ(Util_NextRandomValue(1, 0), 999);
}

TEST_F(RandomTest, RecordingRunsAndSeed) {
  Util_NextRandomValue(2, 555);
  Game_Replay r;
  Replay_Construct(r);
  EXPECT_EQ(r.codes, (std::vector<uint8_t>{250}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{555}));
  for (int i = 0; i < 500; ++i) Replay_RecordValue(r, 0x21);
  EXPECT_EQ(r.codes, (std::vector<uint8_t>{250, 240, 240}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{555, 0x21, 0x21}));
  EXPECT_EQ(r.runLength, 20);
  EXPECT_EQ(r.runValue, 0x21);
  const bool flags[8] = {true, false, false, false, false, false, false, true};
  Replay_RecordFrame(r, flags);
  EXPECT_EQ(r.codes.back(), 20);
  EXPECT_EQ(r.values.back(), 0x21);
  EXPECT_EQ(r.runValue, 0x81);
  EXPECT_EQ(r.runLength, 1);
  Replay_FlushRun(r);
  EXPECT_EQ(r.codes.back(), 1);
  EXPECT_EQ(r.values.back(), 0x81);
  EXPECT_EQ(r.runLength, 0);
}

TEST_F(RandomTest, PlaybackRunsSeedChecksAndTheEnd) {
  Util_NextRandomValue(2, 77);
  Replay_Live.codes = {250, 2, 1, 251};
  Replay_Live.values = {77, 0x05, 0, 12345};
  Replay_Live.playbackPosition = 0;
  bool f[8];
  Replay_NextInput(f);
  EXPECT_TRUE(f[0]);
  EXPECT_FALSE(f[1]);
  EXPECT_TRUE(f[2]);
  Replay_NextInput(f);
  EXPECT_TRUE(f[0] && f[2]);
  Replay_NextInput(f);  // a run of value 0: a frame without input
  for (bool b : f) EXPECT_FALSE(b);
  EXPECT_EQ(Replay_Live.codes, (std::vector<uint8_t>{250, 0, 0, 251}));
  EXPECT_EQ(Replay_Live.playedFrames, 3);
  // The check at position 3 is passed over without comparing; then the end is reported once.
  SystemInfo.lastErrorText.clear();
  Replay_NextInput(f);
  EXPECT_EQ(SystemInfo.lastErrorText, "リプレイデータが終了しました\n\n");
  EXPECT_EQ(Replay_Ended, 1);
  EXPECT_EQ(Replay_Live.playedFrames, 4);

  // From position 10 on, a seed check compares with the generator and goes on.
  Replay_Ended = 0;
  Replay_Live.codes.assign(10, 0);
  Replay_Live.values.assign(10, 0);
  Replay_Live.codes.push_back(251);
  Replay_Live.values.push_back(12345);
  Replay_Live.codes.push_back(1);
  Replay_Live.values.push_back(0x80);
  Replay_Live.playbackPosition = 0;
  Replay_NextInput(f);
  EXPECT_EQ(SystemInfo.lastErrorText, "乱数シードが違います 保存=12345 現在=77\n\n");
  EXPECT_TRUE(f[7]);
  EXPECT_EQ(Replay_Ended, 0);
}

// A report raised by the playback waits for the input, and the input poll of a replay plays the
// record: the report of the end is answered with the player's own keys, not with the record again
// (which would report the end from inside the report, without end); a seed report's polls go on
// with the entries after the check.
TEST_F(RandomTest, ReportsOfThePlaybackDoNotPlayTheirOwnEntryAgain) {
  static std::vector<std::string> reports;
  static int polls = 0;
  reports.clear();
  polls = 0;
  ErrorReport_Services services{};
  services.updateDebugWindow = [] { reports.push_back(SystemInfo.lastErrorText); };
  services.pollInput = [] {
    ++polls;
    bool f[8];
    if (Replay_PlaybackOn && !Replay_Ended) Replay_NextInput(f);  // as a replay's input poll does
    Game_InputState.decidePressed = 1;
  };
  ErrorReport_SetServices(&services);
  Util_NextRandomValue(2, 77);
  Replay_PlaybackOn = 1;
  Replay_Ended = 0;
  Replay_Live.codes.assign(10, 0);
  Replay_Live.values.assign(10, 0);
  Replay_Live.codes.insert(Replay_Live.codes.end(), {251, 1, 1});
  Replay_Live.values.insert(Replay_Live.values.end(), {12345, 0x80, 0x40});
  Replay_Live.playbackPosition = 0;
  bool f[8];
  Replay_NextInput(f);  // the seed report's poll plays 0x80; this frame is 0x40
  EXPECT_EQ(reports, (std::vector<std::string>{"乱数シードが違います 保存=12345 現在=77\n\n"}));
  EXPECT_TRUE(f[6]);
  EXPECT_FALSE(f[7]);
  Replay_NextInput(f);
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports.back(), "リプレイデータが終了しました\n\n");
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(Replay_Ended, 1);
  EXPECT_EQ(Replay_PlaybackOn, 1);  // the frame loop ends the replay
  ErrorReport_SetServices(nullptr);
  Replay_PlaybackOn = Replay_Ended = 0;
}

TEST_F(RandomTest, TitleResetRecordsOrReplaysTheSeed) {
  Util_NextRandomValue(2, 31);
  Replay_PlaybackOn = 0;
  Replay_OnTitleReset();
  EXPECT_EQ(Replay_Live.values, (std::vector<int32_t>{31}));
  Replay_PlaybackOn = 1;
  Replay_Live.values = {4242};
  Replay_OnTitleReset();
  EXPECT_EQ(Util_NextRandomValue(1, 0), 4242);
  Replay_PlaybackOn = 0;
}

TEST_F(RandomTest, ReplayBlockOfASave) {
  Game_Replay r;
  Replay_Construct(r);
  const Game_Replay before = r;

  UseSave(gdw::MakeReplayBlock({}, {}, false));
  EXPECT_TRUE(Replay_ReadFromSave(r));
  EXPECT_EQ(r.codes, before.codes);

  UseSave(gdw::MakeReplayBlock({250, 240, 3, 251}, {-7, 200, 0, 123456}));
  ASSERT_TRUE(Replay_ReadFromSave(r));
  EXPECT_EQ(r.codes, (std::vector<uint8_t>{250, 240, 3, 251}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{-7, 200, 0, 123456}));
  EXPECT_EQ(Data_Save.cursor, Data_Save.size);

  // Cut short, or a count the bytes cannot hold: failure, overrun set, the record unchanged.
  const Game_Replay read = r;
  std::vector<uint8_t> cut = gdw::MakeReplayBlock({250, 1}, {5, 1});
  cut.pop_back();
  std::vector<uint8_t> lying = {1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 1};
  for (const auto& bytes : {cut, lying}) {
    UseSave(bytes);
    EXPECT_FALSE(Replay_ReadFromSave(r));
    EXPECT_EQ(Data_Save.overrun, 1);
    EXPECT_EQ(r.codes, read.codes);
  }
}
