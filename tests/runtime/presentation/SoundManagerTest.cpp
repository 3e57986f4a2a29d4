// The sound manager on the null output: database and file-named loads, loop keys, fades in and
// out with their volumes against the formulas, tempo, the sound-effect channels and their delays,
// system sounds, the sound command with its file slots and the per-frame update.
#include <gtest/gtest.h>

#include <climits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "BasicData.h"
#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "VzDecodeShare.h"
#include "VzSound.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "runtime/interpreter/InterpTestUtil.h"
#include "shell/GameIni.h"
#include "vzplat/Audio.h"
#include "vzplat/Midi.h"
#include "vzplat/Registry.h"

namespace {

using namespace interptest;

// A RIFF WAVE file of 16-bit mono PCM: a sine of `hz` for `ms` milliseconds.
std::vector<uint8_t> Wav(int rate, int ms, double hz, const std::string& extra = "") {
  std::vector<uint8_t> w;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  const uint32_t samples = static_cast<uint32_t>(int64_t{rate} * ms / 1000);
  tag("RIFF");
  put(36 + samples * 2 + static_cast<uint32_t>(extra.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2), put(1, 2), put(static_cast<uint32_t>(rate), 4), put(static_cast<uint32_t>(rate * 2), 4), put(2, 2),
      put(16, 2);
  w.insert(w.end(), extra.begin(), extra.end());
  tag("data");
  put(samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i)
    put(static_cast<uint16_t>(static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate))), 2);
  return w;
}

struct Row {
  std::string name;
  int32_t volume = 0, tempo = 0, loop = 0;
};

// A sound type of the system database: item 0 the file name, items 1 - 3 volume, tempo, loop;
// `entries` rows and the ten file slots after them.
Game_DbTypeData SoundType(const std::vector<Row>& rows) {
  Game_DbTypeData t;
  t.itemKinds = {2000, 1000, 1001, 1002};
  t.rows.clear();
  for (const Row& r : rows) {
    Game_DbDataRow row;
    row.strings = {r.name};
    row.ints = {r.volume, r.tempo, r.loop};
    t.rows.push_back(row);
  }
  for (int i = 0; i < 10; ++i) {
    Game_DbDataRow row;
    row.strings = {""};
    row.ints = {0, 0, 0};
    t.rows.push_back(row);
  }
  return t;
}

int Centi(int volume255) { return VuZor::Sound_Volume255ToCentibels(volume255) + 10000; }

class SoundManagerTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    Load({Event({Wait(0, 1)}, 0)});
    vzplat::AudioFormat format{2, 44100, 16, 16, false};
    vzplat::Audio_UseNullOutput(&format);
    ASSERT_EQ(VuZor::Sound_Startup(), 0);
    SEandBGM = 3;
    App_FrameFactor = 1;
    SystemState.bgmCorrection = SystemState.bgsCorrection = SystemState.seCorrection = 100;
    WriteBytes("Data/Sound/a.wav", Wav(22050, 400, 440));
    WriteBytes("Data/Sound/b.wav", Wav(22050, 400, 660));
    WriteBytes("Data/Sound/se.wav", Wav(22050, 100, 880));
    WriteBytes("Data/Sound/song.mid", {'M', 'T', 'h', 'd'});
    SetRows({{"Sound/a.wav", 80}, {"Sound/b.wav", 0, 150, 0}, {"Sound/missing.wav"}, {""}},
            {{"Sound/a.wav", 0}, {"Sound/song.mid"}},
            {{"Sound/se.wav", 100}, {"Sound/se.wav", 100, 50}});
  }
  void TearDown() override {
    GameSound_UnloadMidiLibrary();
    GameSound_Destroy();
    VuZor::Sound_Shutdown();
    vzplat::Audio_UseNullOutput(nullptr);
    SEandBGM = 3;
    GameTest::TearDown();
  }
  void SetRows(const std::vector<Row>& bgm, const std::vector<Row>& bgs, const std::vector<Row>& se) {
    Db_SystemDb.typeData[1] = SoundType(bgm);
    Db_SystemDb.typeData[2] = SoundType(bgs);
    Db_SystemDb.typeData[3] = SoundType(se);
    for (int k = 1; k <= 3; ++k) Db_SystemDb.typeDefs[static_cast<size_t>(k)] = Def("sound", 4, Db_SystemDb.typeData[static_cast<size_t>(k)].rows.size());
    GameSound_Construct();
    GameSound_SizeTables();
  }
  static int32_t Db(int32_t kind, int32_t number) {
    auto& t = SoundManager.dbHandles[kind];
    return t.count(number) ? t.at(number) : 0;
  }
  static std::string TakeReport() {
    std::string r = SystemInfo.lastErrorText;
    SystemInfo.lastErrorText.clear();
    return r;
  }
};

TEST_F(SoundManagerTest, LoopKeysFromTheFirstThousandBytes) {
  struct Case {
    std::string text;
    int32_t start, end;  // 0: not stored
  } cases[] = {
      {"xxLOOPSTART=44100 LOOPLENGTH=88200", 44100, 132300},
      {"LOOPLENGTH=500", 0, 500},              // the end is the length alone
      {"LOOPSTART=10 LOOPSTART=20", 20, 0},    // a later key replaces the earlier
      {"LOOPSTART=x LOOPLENGTH=", 0, 0},       // no digits: 0, nothing stored
      {std::string(995, ' ') + "LOOPSTART=77", 77, 0},  // begins inside the first 1,000 bytes
      {std::string(1000, ' ') + "LOOPSTART=77", 0, 0},
      // Digits past the sample range (a damaged file) are held at the largest start.
      {"LOOPSTART=99999999999 LOOPLENGTH=5", INT32_MAX, INT32_MAX},
  };
  int32_t handle = 100;
  for (const Case& c : cases) {
    ++handle;
    GameSound_ReadLoopPoints(handle, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
    auto& m = SoundManager;
    EXPECT_EQ(m.loopStartSamples.count(handle) ? m.loopStartSamples[handle] : 0, c.start) << c.text.substr(0, 40);
    EXPECT_EQ(m.loopEndSamples.count(handle) ? m.loopEndSamples[handle] : 0, c.end) << c.text.substr(0, 40);
  }
}

// The loop keys of a file the sound system reads itself: one that starts inside the first 1,000
// bytes is read to its last digit, past them.
TEST_F(SoundManagerTest, LoopKeysAreReadFromTheFilesStart) {
  // A chunk of its own after the format, its text from the file's byte 44 on.
  std::string text = std::string(951, ' ') + "LOOPSTART=1234567  ";  // of an even length, as chunks are
  std::string junk = "JUNK";
  for (int i = 0; i < 4; ++i) junk.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xFF));
  WriteBytes("Data/BGM/keys.wav", Wav(22050, 400, 440, junk + text));
  SetRows({{"BGM/keys.wav", 100}}, {}, {});
  ASSERT_TRUE(GameSound_LoadFromDb(0, 0));
  const int32_t h = Db(0, 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(SoundManager.loopStartSamples[h], 1234567);
}

TEST_F(SoundManagerTest, DatabaseLoadsOnceAndReportsWhatIsMissing) {
  EXPECT_TRUE(GameSound_LoadFromDb(0, 0));
  const int32_t h = Db(0, 0);
  EXPECT_GT(h, 0);
  EXPECT_TRUE(GameSound_LoadFromDb(0, 0));
  EXPECT_EQ(Db(0, 0), h);  // loaded once
  EXPECT_EQ(SoundManager.baseFrequencies[h], 22050);
  EXPECT_TRUE(GameSound_LoadFromDb(0, -1));
  EXPECT_TRUE(GameSound_LoadFromDb(0, 4));  // a file slot: not loaded here
  EXPECT_EQ(Db(0, 4), 0);

  TakeReport();
  EXPECT_FALSE(GameSound_LoadFromDb(0, 2));
  EXPECT_NE(TakeReport().find("ｼｽﾃﾑDBﾀｲﾌﾟ1-2:" + Data_FolderPath + "Sound/missing.wav が見つかりません"), std::string::npos);
  EXPECT_FALSE(GameSound_LoadFromDb(0, 3));
  EXPECT_NE(TakeReport().find("ｼｽﾃﾑDBﾀｲﾌﾟ1-3 のファイル名"), std::string::npos);
  EXPECT_FALSE(GameSound_LoadFromDb(1, 1));
  EXPECT_NE(TakeReport().find("BGSにMIDIが設定されています"), std::string::npos);
  // The log names the file in full.
  std::ifstream logFile(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  EXPECT_NE(log.find("BGSにMIDIが設定されています\r\n" + Data_FolderPath + "Sound/song.mid\r\n"), std::string::npos) << log;

  // The option switches a kind off: nothing loads, nothing is reported.
  SEandBGM = 1;
  EXPECT_TRUE(GameSound_LoadFromDb(0, 1));
  EXPECT_EQ(Db(0, 1), 0);
  GameSound_Play(0, 1, 0, 0, 0);
  EXPECT_EQ(SystemState.currentBgmNumber, 1);
  EXPECT_EQ(SoundManager.bgmHandle, 0);
  SEandBGM = 2;
  EXPECT_TRUE(GameSound_LoadFromDb(2, 0));
  EXPECT_EQ(Db(2, 0), 0);
}

// The cap on loaded effects: past 30 loaded from the database, the one idle longest goes, once idle
// for more than 100 s, never one that plays; an effect played since its load stays.
TEST_F(SoundManagerTest, TheEffectCapLetsGoOfTheLeastRecentlyUsedIdleEffectNotOneThatPlays) {
  std::vector<Row> se(33, Row{"Sound/se.wav", 100});
  SetRows({}, {}, se);
  Game_SoundManager& m = SoundManager;
  // Ten seconds apart, the last number first: effect 29 is the oldest, 28 the next.
  for (int32_t i = 29; i >= 0; --i) {
    m.seClock = 600 * (29 - i);
    ASSERT_TRUE(GameSound_LoadFromDb(2, i));
  }
  ASSERT_EQ(VuZor::Sound_Play(Db(2, 29), 1, 1), 0);  // the oldest plays (the null output is not pulled)
  // 120 s after the first: effects 29, 28 and 27 have idled past 100 s, 26 has not.
  m.seClock = 7201;
  ASSERT_TRUE(GameSound_LoadFromDb(2, 30));
  EXPECT_EQ(Db(2, 28), 0);
  EXPECT_NE(Db(2, 27), 0);
  ASSERT_TRUE(GameSound_LoadFromDb(2, 31));
  EXPECT_EQ(Db(2, 27), 0);
  ASSERT_TRUE(GameSound_LoadFromDb(2, 32));  // nothing idles long enough: all stay
  EXPECT_EQ(m.seLoadedCount, 31);
  for (int32_t i : {29, 26, 25, 30, 31, 32}) EXPECT_NE(Db(2, i), 0) << i;

  // Effect 26 would be next, but is played: it stays, and goes only after effect 25.
  m.seClock = 7801;
  GameSound_Play(2, 26, 0, 0, 0);
  m.seChannels.clear();  // asked for, not waiting to play any more
  ASSERT_TRUE(GameSound_LoadFromDb(2, 28));
  EXPECT_NE(Db(2, 26), 0);
  m.seClock = 8401;
  ASSERT_TRUE(GameSound_LoadFromDb(2, 27));
  EXPECT_EQ(Db(2, 25), 0);
  EXPECT_NE(Db(2, 26), 0);
  EXPECT_NE(Db(2, 29), 0);
  EXPECT_EQ(m.seLoadedCount, 32);
}

// Effects named by file likewise: past 30 in the file table, the one idle longest goes once idle for
// more than 100 s, unless it plays or a file slot holds it.
TEST_F(SoundManagerTest, TheEffectCapLetsGoOfEffectsNamedByFile) {
  Game_SoundManager& m = SoundManager;
  auto name = [](int i) { return "Sound/f" + std::to_string(i) + ".wav"; };
  for (int i = 0; i <= 40; ++i) {
    WriteBytes("Data/" + name(i), Wav(22050, 50, 440 + i));
    m.seClock = 600 * i;
    ASSERT_GE(GameSound_RunCommand(2, 0, 0, 100, 100, 0, name(i)), 0);
    if (i == 0) {
      ASSERT_EQ(VuZor::Sound_Play(GameSound_FileHandles[1].at("Data/" + name(0)), 1, 1), 0);
    }
  }
  const auto& files = GameSound_FileHandles[1];
  EXPECT_EQ(files.size(), 30u);
  EXPECT_EQ(files.count("Data/" + name(0)), 1u);  // it plays
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(files.count("Data/" + name(i)), 0u) << i;
  for (int i = 12; i <= 40; ++i) EXPECT_EQ(files.count("Data/" + name(i)), 1u) << i;

  // Much later the oldest left, named again, is held by a file slot: the next oldest goes instead.
  m.seClock = 200000;
  ASSERT_GE(GameSound_RunCommand(2, 0, 0, 100, 100, 0, name(12)), 0);
  WriteBytes("Data/" + name(41), Wav(22050, 50, 500));
  ASSERT_GE(GameSound_RunCommand(2, 0, 0, 100, 100, 0, name(41)), 0);
  EXPECT_EQ(files.count("Data/" + name(12)), 1u);
  EXPECT_EQ(files.count("Data/" + name(13)), 0u);
  EXPECT_EQ(files.size(), 30u);
}

// A file past the bounds of an effect decoded whole (here ten channels) is told once, in the error
// log with its full path and why, not as a file that does not play; the game's other effects load.
TEST_F(SoundManagerTest, AnEffectPastTheBoundsIsToldOnceWithItsPath) {
  std::vector<uint8_t> wide = Wav(8000, 100, 440);
  wide[22] = 10;                        // channels
  const uint32_t rate = 8000, ba = 20;  // ten 16-bit channels
  for (int i = 0; i < 4; ++i) wide[28 + i] = static_cast<uint8_t>((rate * ba) >> (8 * i));
  wide[32] = static_cast<uint8_t>(ba);
  WriteBytes("Data/Sound/wide.wav", wide);
  SetRows({}, {}, {{"Sound/wide.wav", 100}, {"Sound/se.wav", 100}});
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(GameSound_LoadFromDb(2, 0));
    EXPECT_EQ(Db(2, 0), 0);
  }
  EXPECT_TRUE(GameSound_LoadFromDb(2, 1));
  EXPECT_NE(Db(2, 1), 0);
  std::ifstream errorLog(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string errors((std::istreambuf_iterator<char>(errorLog)), {});
  const std::string line = "wide.wav is not loaded: it has 10 channels at 8000 Hz, more than a sound decoded whole may have";
  const size_t at = errors.find(line);
  ASSERT_NE(at, std::string::npos) << errors;
  EXPECT_EQ(errors.find(line, at + 1), std::string::npos) << errors;
  EXPECT_EQ(errors.find("再生できません"), std::string::npos) << errors;
  // The whole path, from the root of the file system.
  const size_t lineStart = errors.rfind('\n', at);
  EXPECT_TRUE(errors.compare(lineStart == std::string::npos ? 0 : lineStart + 1, 1, "/") == 0 ||
              errors.compare(lineStart == std::string::npos ? 0 : lineStart + 1, 1, "\\") == 0)
      << errors;
}

TEST_F(SoundManagerTest, MidiScanCountsNamesEndingInMidOrMidi) {
  struct Case {
    std::string name;
    int32_t state;
  } cases[] = {{"Sound/song.mid", 1}, {"Sound/x.midi", 1}, {"Sound/x.MID", 1}, {"Sound/x.Mid", 0},
               {".mid", 0}, {"Sound/none.mid", -1}, {"Sound/a.wav", 0}};
  WriteBytes("Data/Sound/x.midi", {1});
  WriteBytes("Data/Sound/x.MID", {1});
  WriteBytes("Data/Sound/x.Mid", {1});
  WriteBytes("Data/.mid", {1});
  std::vector<Row> rows;
  for (const Case& c : cases) rows.push_back({c.name});
  SetRows(rows, {}, {});
  GameSound_PreloadAll();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(GameSound_MidiStateOf(static_cast<int32_t>(i)), cases[i].state) << cases[i].name;
  EXPECT_TRUE(SoundManager.midiScanned);
  EXPECT_FALSE(GameSound_LoadFromDb(0, 0));  // MIDI is never loaded as a sound
  EXPECT_EQ(GameSound_MidiStateOf(-1), 0);     // numbers outside the table
  EXPECT_EQ(GameSound_MidiStateOf(100000), 0);
  GameSound_ResetTables();
  EXPECT_FALSE(SoundManager.midiScanned);
  GameSound_Play(0, 5, 0, 0, 0);  // a song missing at the scan never plays
  EXPECT_TRUE(SoundManager.midiScanned);
  EXPECT_EQ(SoundManager.bgmHandle, 0);
}

// Volumes of a fade, update by update, from the formulas: in, out, and the end one update later.
TEST_F(SoundManagerTest, BgmFadesInAndOutByTheFormula) {
  const int fade = 4;
  GameSound_Play(0, 0, fade, 0, 0);
  const int32_t a = SoundManager.bgmHandle;
  ASSERT_GT(a, 0);
  EXPECT_EQ(VuZor::Sound_IsPlaying(a), 1);
  EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, a), Centi(0));  // it fades in
  EXPECT_EQ(SystemState.playingBgmName, "Sound/a.wav");
  EXPECT_EQ(SystemState.bgmVolume, 80);
  const double T = fade + 1;
  for (int L = fade + 1; L >= 0; --L) {
    GameSound_UpdateFrame();
    const int expected = static_cast<int>(std::trunc(std::trunc((T - L) / T * 80) * 2.5));
    EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, a), Centi(expected)) << "L=" << L;
  }
  EXPECT_EQ(SoundManager.bgmFadeLeft, -1);

  // Another song: the first fades out and is released at the end; the second fades in.
  GameSound_Play(0, 1, 2, 0, 0);
  const int32_t b = SoundManager.bgmHandle;
  ASSERT_GT(b, 0);
  EXPECT_NE(b, a);
  EXPECT_EQ(SoundManager.bgmFadingHandle, a);
  EXPECT_EQ(VuZor::Sound_GetFrequency(b), 22050 * 150 / 100);  // tempo 150 %
  EXPECT_EQ(SoundManager.bgmTempo, 150);
  for (int L = 3; L >= 1; --L) {
    GameSound_UpdateFrame();
    EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, a), Centi(static_cast<int>(std::trunc(L / 3.0 * 80) * 2.5)));
    EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, b), Centi(static_cast<int>(std::trunc((3.0 - L) / 3 * 100) * 2.5)));
  }
  GameSound_UpdateFrame();  // L = 0: the old song is released
  EXPECT_EQ(Db(0, 0), 0);
  EXPECT_EQ(VuZor::Sound_IsPlaying(a), -1);
  EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, b), Centi(250));

  // The same number again with start 0 changes nothing; with a start position it seeks.
  GameSound_Play(0, 1, 0, 0, 0);
  EXPECT_EQ(SoundManager.bgmHandle, b);
  EXPECT_EQ(VuZor::Sound_IsPlaying(b), 1);
  GameSound_Play(0, 1, 0, 200, 0);
  EXPECT_EQ(VuZor::Sound_IsPlaying(b), 1);
  EXPECT_NEAR(static_cast<double>(VuZor::Sound_QueryPlayTime(b)), 200, 2);

  // Stop without fade deletes a database song at once; the next play loads it again.
  GameSound_Play(0, -1, 0, 0, 0);
  EXPECT_EQ(SystemState.currentBgmNumber, -1);
  EXPECT_EQ(Db(0, 1), 0);
  EXPECT_EQ(VuZor::Sound_IsPlaying(b), -1);
  EXPECT_EQ(SystemState.playingBgmName, "");
  GameSound_Play(0, 1, 0, 0, 0);
  EXPECT_GT(Db(0, 1), 0);
  EXPECT_NE(Db(0, 1), b);
}

TEST_F(SoundManagerTest, OldDataUsesTheOtherVolumeFactorAndMastersAboveOneHundredAreHeld) {
  struct Case {
    int16_t version;
    int32_t master, item;
    int expected;
  } cases[] = {{210, 100, 100, 100}, {211, 100, 100, 250}, {211, 150, 100, 255}, {211, 50, 1, 2}, {211, 40, 0, 100}};
  for (const Case& c : cases) {
    BasicData.settingWords[15] = c.version;
    SystemState.seCorrection = c.master;
    SetRows({}, {}, {{"Sound/se.wav", c.item}});
    GameSound_UpdateFrame();  // takes the factor of the version
    GameSound_Play(2, 0, 0, 0, 0);
    ASSERT_EQ(SoundManager.seChannels.size(), 1u);
    EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, Db(2, 0)), Centi(c.expected)) << c.version << " " << c.master;
  }
}

TEST_F(SoundManagerTest, BgsVolumeZeroPlaysFullButRecordsZero) {
  GameSound_Play(1, 0, 0, 0, 0);
  const int32_t h = SoundManager.bgsHandle;
  ASSERT_GT(h, 0);
  EXPECT_EQ(SoundManager.bgsVolume, 100);
  EXPECT_EQ(SystemState.bgsVolume, 0);
  GameSound_UpdateFrame();
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, h), Centi(250));
  GameSound_Play(1, 0, 0, 0, 0);  // the same number does nothing
  EXPECT_EQ(SoundManager.bgsHandle, h);
  GameSound_Play(1, -1, 3, 0, 0);
  EXPECT_EQ(SoundManager.bgsFadingHandle, h);
  for (int i = 0; i < 5; ++i) GameSound_UpdateFrame();
  EXPECT_EQ(Db(1, 0), 0);  // released when the fade ended

  // A BGS too quiet for a whole percent still sounds at 1 %.
  SystemState.bgsCorrection = 1;
  SetRows({}, {{"Sound/a.wav", 50}}, {});
  GameSound_Play(1, 0, 0, 0, 0);
  EXPECT_EQ(SoundManager.bgsVolume, 1);
}

TEST_F(SoundManagerTest, SoundEffectChannelsDelaysAndStops) {
  // Channel 0 plays the database sound itself; other channels play their own duplicates.
  GameSound_Play(2, 0, 0, 0, 0);
  GameSound_Play(2, 1, 2, 0, 3);
  ASSERT_EQ(SoundManager.seChannels.size(), 2u);
  const int32_t own = SoundManager.seChannels.front().handle;
  const int32_t dup = SoundManager.seChannels.back().handle;
  EXPECT_EQ(own, Db(2, 0));
  EXPECT_NE(dup, Db(2, 1));
  EXPECT_EQ(VuZor::Sound_GetFrequency(dup), 22050 / 2);  // tempo 50 %
  EXPECT_EQ(VuZor::Sound_IsPlaying(own), 0);            // nothing starts before the update
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_IsPlaying(own), 1);
  EXPECT_EQ(VuZor::Sound_IsPlaying(dup), 0);
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_IsPlaying(dup), 0);
  GameSound_UpdateFrame();  // delay 2: the second update after the play's first
  EXPECT_EQ(VuZor::Sound_IsPlaying(dup), 1);

  // A queued effect on channel 3 is cut by a stop of channel 3 before it starts.
  GameSound_Play(2, 1, 10, 0, 3);
  const int32_t queued = SoundManager.seChannels.back().handle;
  GameSound_Play(2, -1, 0, 0, 3);
  EXPECT_EQ(SoundManager.seChannels.size(), 1u);  // channel 0's entry is left
  EXPECT_EQ(VuZor::Sound_IsPlaying(queued), -1);   // the duplicate is deleted
  EXPECT_EQ(VuZor::Sound_IsPlaying(dup), -1);

  // A stop that comes due ends the first pass only: the entries it leaves still count down.
  GameSound_Play(2, -1, 1, 0, 4);
  GameSound_Play(2, 1, 3, 0, 5);
  GameSound_UpdateFrame();
  GameSound_UpdateFrame();  // the stop runs
  ASSERT_EQ(SoundManager.seChannels.size(), 2u);
  EXPECT_EQ(SoundManager.seChannels.back().delay, 1);

  // A delayed stop of every channel runs when its delay is over.
  GameSound_Play(2, -1, 1, 0, -1);
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_IsPlaying(own), 1);
  GameSound_UpdateFrame();
  EXPECT_TRUE(SoundManager.seChannels.empty());
  EXPECT_EQ(VuZor::Sound_IsPlaying(own), 0);

  // A finished effect leaves the channels, and its database sound is released.
  GameSound_Play(2, 0, 0, 0, 0);
  GameSound_UpdateFrame();
  const int32_t again = Db(2, 0);
  VuZor::Sound_Stop(again, 0);
  GameSound_UpdateFrame();
  EXPECT_TRUE(SoundManager.seChannels.empty());
  EXPECT_EQ(Db(2, 0), 0);

  // The system sound of an empty row plays nothing; the master volume 0 plays nothing.
  SetRows({}, {}, {{"Sound/se.wav"}, {""}});
  GameSound_PlaySystemSe(1);
  GameSound_PlaySystemSe(-1);
  EXPECT_TRUE(SoundManager.seChannels.empty());
  GameSound_PlaySystemSe(0);
  EXPECT_EQ(SoundManager.seChannels.size(), 1u);
  SystemState.seCorrection = 0;
  GameSound_Play(2, 0, 0, 0, 0);
  EXPECT_EQ(SoundManager.seChannels.size(), 1u);
}

TEST_F(SoundManagerTest, SoundCommandFillsTheFileSlotsInRotation) {
  const int32_t first = SystemInfo.soundState[2];
  ASSERT_EQ(first, 2);
  for (int i = 0; i < 11; ++i) {
    const int32_t slot = GameSound_RunCommand(2, 0, 0, 100, 100, 0, "Sound/se.wav\r\n" + std::to_string(50 + i));
    EXPECT_EQ(slot, first + i % 10) << i;
  }
  // The eleventh reused the first slot; the slot before it in rotation lost its name.
  EXPECT_EQ(Db_ReadString(Db_SystemDb, 3, first, 0), "Sound/se.wav");
  EXPECT_EQ(Db_ReadInt(Db_SystemDb, 3, first, 1), 60);
  EXPECT_EQ(Db_ReadString(Db_SystemDb, 3, first + 9, 0), "");
  EXPECT_EQ(SystemInfo.soundSetting, 60);  // the volume of the last sound command
  EXPECT_EQ(GameSound_FileHandles[1].size(), 1u);
  EXPECT_EQ(Db(2, first), GameSound_FileHandles[1]["Data/Sound/se.wav"]);

  // Refused names.
  for (const char* bad : {"", "\nx", "a\nb\n", "\r\r"})
    EXPECT_EQ(GameSound_RunCommand(2, 0, 0, 100, 100, 0, bad), -1) << bad;

  // A missing file and an image are reported.
  TakeReport();
  GameSound_RunCommand(0, 0, 0, 100, 100, 0, "Sound/none.ogg");
  EXPECT_NE(TakeReport().find("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + Data_FolderPath + "Sound/none.ogg」が見つかりません"), std::string::npos);
  WriteBytes("Data/Sound/pic.png", Wav(22050, 50, 440));
  GameSound_RunCommand(0, 0, 0, 100, 100, 0, "Sound/pic.png");
  EXPECT_NE(TakeReport().find("画像ファイルの可能性があります"), std::string::npos);

  // A name that leads out of the data folder is not found, though the file is there.
  WriteBytes(folder_.path() / "outside.wav", Wav(22050, 50, 440));
  for (const std::string bad : {"../outside.wav", "Sound/../../outside.wav", "Sound\\..\\..\\outside.wav"}) {
    GameSound_RunCommand(2, 0, 0, 100, 100, 0, bad);
    EXPECT_NE(TakeReport().find("が見つかりません"), std::string::npos) << bad;
    EXPECT_EQ(GameSound_FileHandles[1].count("Data/" + bad), 0u) << bad;
  }
}

TEST_F(SoundManagerTest, FileNamedMusicPlaysAndTheSameSongOnlyChangesVolumeAndTempo) {
  const int32_t slot = GameSound_RunCommand(0, 0, 0, 100, 100, 0, "Sound/b.wav\n80\n120");
  ASSERT_EQ(slot, SystemInfo.soundState[0]);
  GameSound_Play(0, slot, 0, 0, 0);
  const int32_t h = SoundManager.bgmHandle;
  ASSERT_GT(h, 0);
  EXPECT_EQ(h, GameSound_FileHandles[0]["Data/Sound/b.wav"]);
  EXPECT_EQ(VuZor::Sound_GetFrequency(h), 22050 * 120 / 100);
  EXPECT_EQ(SoundManager.bgmVolume, 80);
  GameSound_UpdateFrame();
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, h), Centi(200));

  EXPECT_EQ(GameSound_RunCommand(0, 0, 0, 40, 100, 0, "Sound/b.wav"), -10);
  EXPECT_EQ(SoundManager.bgmHandle, h);
  EXPECT_EQ(SoundManager.bgmVolume, 40);
  EXPECT_EQ(VuZor::Sound_GetFrequency(h), 22050);
  GameSound_UpdateFrame();
  GameSound_UpdateFrame();
  EXPECT_EQ(VuZor::Sound_GetChannelVolume10000(0, h), Centi(100));

  // INITIALIZE stops music and background sound at once and empties the tables.
  EXPECT_EQ(GameSound_RunCommand(0, 0, 0, 100, 100, 0, "INITIALIZE"), -10);
  EXPECT_EQ(SoundManager.bgmHandle, 0);
  EXPECT_EQ(SystemState.currentBgmNumber, -1);
  EXPECT_TRUE(GameSound_FileHandles[0].empty());
  EXPECT_EQ(VuZor::Sound_IsPlaying(h), -1);
}

// The sound command through the interpreter: a file name with its volume line, a number from a
// variable, a preload and the release of one entry.
TEST_F(SoundManagerTest, SoundCommand) {
  Game_CommandInterpreter r;
  auto run = [&](std::vector<int32_t> args, std::vector<std::string> strings = {}) {
    Game_EventCommand c = Cmd(0, std::move(args), std::move(strings));
    r.current = &c;
    EXPECT_TRUE(Interp_CmdSound(r));
  };
  run({140, 0x02000000 | 0x00, 0, 0, 0, 0, 0, 0}, {"Sound/a.wav\n60"});  // BGM by file name
  ASSERT_GT(SoundManager.bgmHandle, 0);
  EXPECT_EQ(SystemState.currentBgmNumber, SystemInfo.soundState[0]);
  EXPECT_EQ(SoundManager.bgmVolume, 60);
  EXPECT_EQ(SystemInfo.soundSetting, 60);

  Var_WriteInt(V(3), 1, nullptr);
  run({140, 0x01000000 | 0x10, 0, V(3), 0, 0, 0, 0});  // BGS number 1 from a variable: MIDI, refused
  EXPECT_EQ(SoundManager.bgsHandle, 0);
  run({140, 0x01000000 | 0x10, 0, V(3) - 1, 0, 0, 0, 0});
  EXPECT_GT(SoundManager.bgsHandle, 0);

  run({140, 0x0001 | 0x20});  // preload SE 0
  const int32_t se = Db(2, 0);
  EXPECT_GT(se, 0);
  run({140, 0x0002 | 0x20});  // release it
  EXPECT_EQ(Db(2, 0), 0);
  EXPECT_EQ(VuZor::Sound_IsPlaying(se), -1);

  run({140, (1 << 8) | 0x20, 3, 0, 0, 0, 0, 5});  // SE 1, delay 3, channel 5
  ASSERT_EQ(SoundManager.seChannels.size(), 1u);
  EXPECT_EQ(SoundManager.seChannels.front().delay, 3);
  EXPECT_EQ(SoundManager.seChannels.front().channel, 5);
}

TEST_F(SoundManagerTest, TitleResetRebuildStopsEverything) {
  GameSound_Play(0, 0, 0, 0, 0);
  GameSound_Play(1, 0, 0, 0, 0);
  GameSound_Play(2, 0, 0, 0, 0);
  const int32_t bgm = SoundManager.bgmHandle;
  GameSound_Rebuild();
  EXPECT_EQ(VuZor::Sound_IsPlaying(bgm), -1);
  EXPECT_EQ(SoundManager.bgmHandle, 0);
  EXPECT_TRUE(SoundManager.seChannels.empty());
  EXPECT_EQ(SoundManager.midiState.size(), Db_SystemDb.typeData[1].rows.size() + 20);
  EXPECT_EQ(SystemState.currentBgmNumber, -1);
  EXPECT_EQ(SystemState.currentBgsNumber, -1);
}

// Runs `count` frames of the sound manager, pulling a frame's sound from the null output after
// each: the loudness (RMS) of what played.
double PlayedRms(int count) {
  std::vector<int16_t> out;
  for (int f = 0; f < count; ++f) {
    GameSound_UpdateFrame();
    std::vector<int16_t> block(735 * 2);
    EXPECT_EQ(vzplat::Audio_PullNull(block.data(), 735), 0);
    VuZor::Sound_RunStreamPass();
    out.insert(out.end(), block.begin(), block.end());
  }
  double sum = 0;
  for (int16_t v : out) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(out.size()));
}

// MIDI music through the MIDI library into the mixer: it sounds once its fade-in has run, its
// length and position come from the library, a volume of 0 pauses it, and stopping it fades it out.
TEST_F(SoundManagerTest, MidiMusicIsMixedWithTheRest) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/midi/chords.mid", std::ios::binary);
  WriteBytes("Data/Sound/chords.mid", std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  SetRows({{"Sound/chords.mid", 100}}, {}, {});
  GameSound_LoadMidiLibrary(0);
  ASSERT_EQ(GameSound_MidiAvailable(), 1);
  GameSound_Play(0, 0, 0, 0, 0);
  EXPECT_TRUE(SoundManager.bgmIsMidi);
  EXPECT_EQ(SoundManager.bgmHandle, 0);
  auto frames = PlayedRms;
  frames(30);
  EXPECT_GT(frames(30), 200);  // half a second of chords, past the fade-in
  EXPECT_EQ(GameSound_MidiLength(), 3000);
  EXPECT_NEAR(GameSound_MidiPlayPosition(), 1000, 60);

  // A MIDI song whose volume becomes 0 is paused at the end of the fade.
  GameSound_RunCommand(0, 0, 0, 100, 100, 0, "INITIALIZE");
  SetRows({{"Sound/chords.mid", 100}}, {}, {});
  GameSound_Play(0, 0, 0, 0, 0);
  SystemState.bgmCorrection = 0;
  GameSound_RunCommand(0, 0, 0, 0, 100, 0, "Sound/chords.mid");
  frames(3);
  EXPECT_EQ(SystemInfo.soundByte, 1);
}

// A MIDI file the library refuses (cut short) is a song that failed to load: nothing plays under
// its number, not even the song loaded there before.
TEST_F(SoundManagerTest, ARefusedMidiFileLeavesNoSongUnderItsNumber) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/midi/chords.mid", std::ios::binary);
  const std::vector<uint8_t> song((std::istreambuf_iterator<char>(in)), {});
  WriteBytes("Data/Sound/chords.mid", song);
  WriteBytes("Data/Sound/cut.mid", std::vector<uint8_t>(song.begin(), song.begin() + 24));
  GameSound_LoadMidiLibrary(0);
  ASSERT_EQ(GameSound_MidiAvailable(), 1);
  int32_t info[9] = {};
  GameSound_LoadFile(0, 5, "Sound/chords.mid");
  EXPECT_EQ(vzplat::SMP4GetSmfInformation(6, info), 0);
  GameSound_LoadFile(0, 5, "Sound/cut.mid");
  EXPECT_EQ(vzplat::SMP4GetSmfInformation(6, info), -1);
}

// A sound file that is there but does not play (damaged, empty, a MIDI file the library refuses)
// is said in the error log once, with its path and why, however often the game plays it; the game
// is not stopped for it.
TEST_F(SoundManagerTest, ASoundThatDoesNotPlayIsLoggedOnceWithWhy) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/midi/chords.mid", std::ios::binary);
  const std::vector<uint8_t> song((std::istreambuf_iterator<char>(in)), {});
  WriteBytes("Data/BGM/Village.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0});
  WriteBytes("Data/Sound/empty.wav", {});
  WriteBytes("Data/BGM/Title.mid", std::vector<uint8_t>(song.begin(), song.begin() + 24));
  GameSound_LoadMidiLibrary(0);
  ASSERT_EQ(GameSound_MidiAvailable(), 1);
  SetRows({{"BGM/Village.ogg", 100}, {"BGM/Title.mid", 100}}, {}, {});
  TakeReport();
  // The player echoes what it logs on standard error; the tools do not.
  std::string echoed[2];
  for (bool echo : {false, true}) {
    GameSound_ForgetToldFiles();
    ErrorReport_EchoToStandardError(echo);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(GameSound_LoadFromDb(0, 0));
      GameSound_LoadFile(2, -1, "Sound/empty.wav");
      GameSound_Play(0, 1, 0, 0, 0);
    }
    echoed[echo] = testing::internal::GetCapturedStderr();
  }
  ErrorReport_EchoToStandardError(false);
  EXPECT_EQ(TakeReport(), "");
  EXPECT_EQ(echoed[0], "");
  const std::string first = "Game: 音声ファイル " + Data_FolderPath + "BGM/Village.ogg を再生できません";
  EXPECT_EQ(echoed[1].rfind(first, 0), 0u) << echoed[1];
  EXPECT_EQ(echoed[1].find(first, 1), std::string::npos) << echoed[1];
  std::ifstream logFile(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  // Once in each of the two rounds of three plays; the MIDI files are read once, at the first play.
  const std::pair<std::string, size_t> said[] = {
      {"音声ファイル " + Data_FolderPath + "BGM/Village.ogg を再生できません：壊れているか、このプレイヤーが読めない形式です\r\n", 2},
      {"音声ファイル " + Data_FolderPath + "Sound/empty.wav を再生できません：ファイルが空か、読み込めません\r\n", 2},
      {"音声ファイル " + Data_FolderPath + "BGM/Title.mid を再生できません：標準MIDIファイルとして読めません（壊れている可能性があります）\r\n", 1},
  };
  for (const auto& [line, expected] : said) {
    size_t times = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++times;
    EXPECT_EQ(times, expected) << line << "in\n" << log;
  }
}

// Writes a second of a loud 440 Hz square into a 16-bit WAV file where it lies, from `seconds` into
// its samples: a stream that reads its file as it plays plays it.
void WriteToneInPlace(const std::string& path, int seconds, int rate, int channels) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.good()) << path;
  std::vector<uint8_t> tone;
  for (int i = 0; i < rate; ++i)
    for (int c = 0; c < channels; ++c) {
      const int16_t v = (i * 440 / rate) % 2 ? 12000 : -12000;
      tone.push_back(static_cast<uint8_t>(v & 0xFF));
      tone.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  file.seekp(44 + int64_t{seconds} * rate * 2 * channels);
  file.write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size()));
}

// Music and an effect longer than an effect is kept decoded play from their own files as they play,
// never from a copy of them: the effect's file is of 64 MiB (a sparse one, 380 s of silence),
// and what the game holds of the decoded media stays a few of its seconds. A second written into
// each file after its load is heard.
TEST_F(SoundManagerTest, MusicAndLongEffectsPlayFromTheirFilesAsTheyPlay) {
  WriteBytes("Data/BGM/Long.wav", Wav(22050, 10000, 0));  // ten seconds of silence
  std::vector<uint8_t> header = Wav(44100, 0, 0);
  header[22] = 2;                                                                    // stereo
  for (int i = 0; i < 4; ++i) header[28 + i] = static_cast<uint8_t>((44100 * 4) >> (8 * i));  // bytes a second
  header[32] = 4;
  const uint32_t data = (64u << 20) - 44;
  for (int i = 0; i < 4; ++i) header[40 + i] = static_cast<uint8_t>(data >> (8 * i)), header[4 + i] = static_cast<uint8_t>((data + 36) >> (8 * i));
  WriteBytes("Data/SE/b1.wav", header);
  ASSERT_EQ(truncate("Data/SE/b1.wav", 64 << 20), 0);
  SetRows({{"BGM/Long.wav", 100}}, {}, {{"SE/b1.wav", 100}});
  const int64_t before = VuZor::DecodeShare_Used();
  auto rms = PlayedRms;
  struct Case {
    int32_t kind;
    const char* path;
    int rate, channels;
  } cases[] = {{0, "Data/BGM/Long.wav", 22050, 1}, {2, "Data/SE/b1.wav", 44100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    GameSound_Play(c.kind, 0, 0, 0, 0);
    const int32_t h = c.kind == 0 ? SoundManager.bgmHandle : Db(2, 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(VuZor::Sound_GetLengthSamples(h), c.kind == 0 ? 220500 : (64 << 20) / 4 - 11);
    WriteToneInPlace(c.path, 3, c.rate, c.channels);
    rms(120);  // the first two seconds
    EXPECT_LT(VuZor::DecodeShare_Used() - before, 8 << 20);
    EXPECT_GT(rms(120), 500);  // the fourth second, written after the load
    GameSound_Play(c.kind, -1, 0, 0, 0);
    rms(3);
  }
}

// One track of `events` events, the last its end: note-ons a tick apart in running status.
std::vector<uint8_t> ManyEvents(uint32_t events) {
  std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0,
                              0, 0x90, 60, 64};
  for (uint32_t i = 2; i < events; ++i) smf.insert(smf.end(), {1, static_cast<uint8_t>(i % 128), 64});
  smf.insert(smf.end(), {0, 0xFF, 0x2F, 0});
  const uint32_t length = static_cast<uint32_t>(smf.size() - 22);
  for (int i = 0; i < 4; ++i) smf[18 + i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
  return smf;
}

// A MIDI file is measured before it is read: one of more than 16 MiB is not read, and one of more
// events than a song the player reads is refused; each is said once in the error log with its path
// and why, and nothing plays under its number. What a song in the list holds counts with the
// decoded media until the list lets it go.
TEST_F(SoundManagerTest, AMidiFileIsMeasuredBoundedAndCounted) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/midi/chords.mid", std::ios::binary);
  const std::vector<uint8_t> song((std::istreambuf_iterator<char>(in)), {});
  WriteBytes("Data/BGM/chords.mid", song);
  WriteBytes("Data/BGM/big.mid", song);
  ASSERT_EQ(truncate("Data/BGM/big.mid", (16 << 20) + 1), 0);
  WriteBytes("Data/BGM/many.mid", ManyEvents(500001));
  GameSound_LoadMidiLibrary(0);
  ASSERT_EQ(GameSound_MidiAvailable(), 1);
  GameSound_MidiClearList();  // songs an earlier test left
  const int64_t before = VuZor::DecodeShare_Used();
  int32_t info[9] = {};
  GameSound_LoadFile(0, 5, "BGM/chords.mid");
  ASSERT_EQ(vzplat::SMP4GetSmfInformation(6, info), 0);
  EXPECT_GT(VuZor::DecodeShare_Used(), before);
  for (int i = 0; i < 2; ++i) {
    GameSound_LoadFile(0, 5, "BGM/big.mid");
    EXPECT_EQ(vzplat::SMP4GetSmfInformation(6, info), -1);
    GameSound_LoadFile(0, 6, "BGM/many.mid");
    EXPECT_EQ(vzplat::SMP4GetSmfInformation(7, info), -1);
  }
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
  EXPECT_EQ(TakeReport(), "");
  std::ifstream logFile(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(logFile)), {});
  for (const std::string& line :
       {Data_FolderPath + "BGM/big.mid is not loaded: its file of 17 MiB is larger than a file read whole may be (16 MiB).\r\n",
        Data_FolderPath + "BGM/many.mid is not loaded: it holds more than 500000 events, more than a song the MIDI player "
                          "reads.\r\n"}) {
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << line << "in\n" << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  }
  GameSound_LoadFile(0, 5, "BGM/chords.mid");
  EXPECT_GT(VuZor::DecodeShare_Used(), before);
  GameSound_MidiClearList();
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
}

// The MIDI library's volume numbers over a fade in and a fade out (3 frames, so 5 updates), by
// the formulas and the two low-volume rules.
TEST_F(SoundManagerTest, MidiVolumeFollowsTheFadesAndTheLowVolumeRule) {
  WriteBytes("Data/Sound/chords.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0});
  GameSound_LoadMidiLibrary(0);
  ASSERT_EQ(GameSound_MidiAvailable(), 1);
  struct Case {
    int16_t version;
    int32_t in[5], out[5];
  } cases[] = {{211, {-125, -107, -76, -44, -12}, {-12, -44, -76, -107, -125}},
               {210, {-69, -53, -38, -22, -6}, {-6, -22, -38, -53, -69}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    BasicData.settingWords[15] = c.version;
    SetRows({{"Sound/chords.mid", 100}}, {}, {});
    GameSound_Play(0, 0, 3, 0, 0);
    EXPECT_EQ(vzplat::Midi_MasterVolume(), -127);  // silent at the start
    for (int32_t m : c.in) {
      GameSound_UpdateFrame();
      EXPECT_EQ(vzplat::Midi_MasterVolume(), m);
    }
    GameSound_Play(0, -1, 3, 0, 0);
    for (int32_t m : c.out) {
      GameSound_UpdateFrame();
      EXPECT_EQ(vzplat::Midi_MasterVolume(), m);
    }
    EXPECT_EQ(SoundManager.bgmFadeLeft, -1);
  }
}

// A sound font the player names that does not load is said on standard error and in the error
// log, with why: the music would otherwise be silent, or play another font, for no reason given.
TEST_F(SoundManagerTest, ASoundFontThatDoesNotLoadIsSaid) {
  const std::string missing = Game_FolderPath + "none.sf2";
  vztest::EnvSet named("VZ_SOUNDFONT", missing.c_str());
  testing::internal::CaptureStderr();
  GameSound_LoadMidiLibrary(0);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string why = std::string(" を読み込めません（") + std::strerror(ENOENT) + "）";
  EXPECT_NE(said.find("Game: サウンドフォント " + missing + why + "\n"), std::string::npos) << said;
  std::ifstream in(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("none.sf2" + why), std::string::npos) << log;
  GameSound_UnloadMidiLibrary();

  // One that FluidSynth cannot read is found on the font's own thread: said at the next song.
  const std::string broken = Game_FolderPath + "broken.sf2";
  std::ofstream(broken, std::ios::binary) << std::string("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0junk", 24);
  vztest::EnvSet named2("VZ_SOUNDFONT", broken.c_str());
  GameSound_LoadMidiLibrary(0);
  vzplat::SMP4AddDlsA(nullptr);  // waits for the font's thread
  std::ifstream song(std::string(VZ_TEST_DATA) + "/midi/chords.mid", std::ios::binary);
  WriteBytes("Data/Sound/chords.mid", std::vector<uint8_t>(std::istreambuf_iterator<char>(song), {}));
  testing::internal::CaptureStderr();
  SetRows({{"Sound/chords.mid", 100}}, {}, {});
  GameSound_Play(0, 0, 0, 0, 0);
  const std::string later = testing::internal::GetCapturedStderr();
  EXPECT_NE(later.find("Game: サウンドフォント " + broken + " を読み込めません（FluidSynth cannot read it）\n"),
            std::string::npos)
      << later;
}

TEST_F(SoundManagerTest, AMissingMidiLibrarySaysSoAndLeavesMidiOff) {
  vzplat::Registry_HideModule("SmfPlay4.dll", true);
  RtSys_ClearShownMessageBoxes();
  GameSound_LoadMidiLibrary(0);
  vzplat::Registry_HideModule("SmfPlay4.dll", false);
  size_t count = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(boxes[0].caption, "初期化失敗");
  EXPECT_NE(boxes[0].text.find("SmfPlay4.dll"), std::string::npos);
  EXPECT_EQ(GameSound_MidiAvailable(), 0);
  SetRows({{"Sound/song.mid", 100}}, {}, {});
  GameSound_Play(0, 0, 0, 0, 0);  // marked MIDI, but nothing plays
  EXPECT_EQ(GameSound_MidiStateOf(0), 1);
  EXPECT_FALSE(SoundManager.bgmIsMidi);
}

}  // namespace
