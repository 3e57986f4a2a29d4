// vzrun run as the user runs it: a game folder (and the same game packed in an archive) made
// with the writers, a number of frames, the variables and reports it prints, and its refusal of
// a folder that holds no game.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ImageFiles.h"
#include "MapWriter.h"
#include "RunCommand.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "TileSetWriter.h"
#include "presentation/SystemState.h"
#include "runtime/SaveFileTestUtil.h"
#include "runtime/shell/SaveGameFiles.h"
#include "runtime/interpreter/InterpTestUtil.h"

using namespace interptest;

namespace {

std::string RunVzRun(const std::string& args, int* status, bool withErrors = false) {
  // The games here do not ask for English: their reports speak a Japanese player's locale.
  return tooltest::RunCommand(
      std::string("LC_ALL=ja_JP.UTF-8 ") + VZRUN_PATH + " " + args + (withErrors ? " 2>&1" : " 2>/dev/null"), status);
}

class VzRunTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Enter("vz-vzrun"));
    game_ = folder_.path();
    // A parallel event that counts frames, and one that starts by itself once and raises a report.
    WriteGame({Event({SetVar(0, V(0), 1, 0, 1, 0), SetVar(0, V(1), V(0), 10, 0, 2),
                      Cmd(0, {121, 3000001, 3000000, 0, Ops(0, 0)})}),
               Event({Let(0, V(2), 7), Cmd(0, {141})}, 0x21, V(2), 0)});
  }
  void TearDown() override { folder_.Leave(); }
  // The game's "Data" folder replaced by the archive "Data.tavo".
  bool PackBasicData(const tavo::Options& options) {
    std::vector<tavo::Node> files;
    for (const auto& entry : std::filesystem::directory_iterator(game_ / "Data" / "BasicData")) {
      std::ifstream in(entry.path(), std::ios::binary);
      files.push_back(tavo::File(entry.path().filename().string(),
                                 std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})));
    }
    std::filesystem::remove_all(game_ / "Data");
    return tavo::WriteFile((game_ / "Data.tavo").string(), {tavo::Folder("BasicData", files)}, options);
  }
  vztest::ScratchFolder folder_;
  std::filesystem::path game_;
};

constexpr const char* kReport =
    "【合成音声】＜エラー＞ TAVO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。\\n"
    "この処理は実行されません。\\n処理地点:【コモンEv 1 行 1 】";

TEST_F(VzRunTool, RunsTheFramesOfAFolderAndOfAnArchiveAndPrintsVariablesAndReports) {
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 3", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("{\"frames\":3,\"variables\":{\"normal\":[3,30,7,0,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"sets\":[[0,0,0,0,0],[0],"), std::string::npos) << out;
  EXPECT_NE(out.find("\"strings\":[\"\",\"\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("\"commonSelf\":{\"0\":{\"numbers\":[0,"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("\"reports\":[\"") + kReport), std::string::npos) << out;
  // The reports are printed, not logged into the game folder.
  EXPECT_FALSE(std::filesystem::exists(game_ / "Game_ErrorLog.txt"));
  // The same without the speed-up pass.
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 3 --no-speed-up", &status), out);

  // The same game from an archive beside the folder.
  ASSERT_TRUE(PackBasicData(tavo::Options()));
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 3", &status), out);
  EXPECT_EQ(status, 0);
}

// A report repeated a thousand times in a frame is printed once with its count, once a frame.
TEST_F(VzRunTool, RepeatedReportsArePrintedOnceAFrameWithTheirCount) {
  WriteGame({Event({Repeat(0, 1000), Cmd(1, {141}), LoopEnd(0)})});
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 2", &status);
  EXPECT_EQ(status, 0);
  const auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("【合成音声】"), 2) << out;
  EXPECT_EQ(count("行 1 】\\n（このフレームで同じエラーがさらに 999 回）\""), 2) << out;
  EXPECT_FALSE(std::filesystem::exists(game_ / "Game_ErrorLog.txt"));
}

// A game packed with its own key runs with the key in either form; without it, or with another,
// the one line says that the key is wrong.
TEST_F(VzRunTool, AGamePackedWithItsOwnKey) {
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 2", &status);
  ASSERT_EQ(status, 0);
  tavo::Options options;
  options.keyString = "our key";
  ASSERT_TRUE(PackBasicData(options));
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 2 --key 'our key'", &status), out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 2 '--key=our key'", &status), out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 2 --key=other", &status, true),
            "vzrun: wrong key for Data.tavo: its tables do not unscramble with the key given\n");
  EXPECT_EQ(status >> 8, 1);
  EXPECT_EQ(RunVzRun(game_.string() + " --frames 2", &status, true),
            "vzrun: wrong key for Data.tavo: its tables do not unscramble with the default key (give the "
            "game's with --key TEXT)\n");
  EXPECT_EQ(status >> 8, 1);
}

TEST_F(VzRunTool, AFolderWithoutAGameGivesOneLineAndAnErrorStatus) {
  int status = 0;
  std::filesystem::remove(game_ / "Data" / "BasicData" / "CommonEvent.dat");
  std::string out = RunVzRun(game_.string() + " --frames 1", &status, true);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out.rfind("vzrun: ", 0), 0u) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  out = RunVzRun((game_ / "missing").string(), &status, true);
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, "vzrun: no such game folder: " + (game_ / "missing").string() + "\n");
  // A folder that holds neither "Data/" nor "Data.tavo" is said to be no game, as gamedata-dump
  // says it.
  std::filesystem::create_directories(game_ / "plain");
  out = RunVzRun((game_ / "plain").string() + " --frames 2", &status, true);
  EXPECT_EQ(status >> 8, 1);
  EXPECT_EQ(out, "vzrun: not a game folder (no \"Data/\" folder and no \"Data.tavo\" archive): " +
                     (game_ / "plain").string() + "\n");
  // Options without the folder before them name the folder as missing.
  out = RunVzRun("--frames 5", &status, true);
  EXPECT_EQ(status >> 8, 2);
  EXPECT_EQ(out.rfind("vzrun: no game folder: it comes first, before the options (found \"--frames\")\nusage: vzrun GAME_FOLDER ", 0),
            0u)
      << out;
}

#ifdef DEMO_GAME_DIR
// The demo game's meadow with scripted input: where the player, the followers and the map
// events stand afterwards.
TEST_F(VzRunTool, RunsTheDemoMapWithScriptedInputAndPrintsWhereEveryoneStands) {
  const std::string demo = DEMO_GAME_DIR;
  std::ofstream(game_ / "walk.txt") << "# right, then down\n1-16 right\n17-32 down\n";
  int status = -1;
  std::string out =
      RunVzRun(demo + " --frames 40 --map 2 --at 9,8 --input " + (game_ / "walk.txt").string(), &status);
  EXPECT_EQ(status, 0) << out;
  // Start at tile (9, 8); the demo steps whole tiles, and a tile of 32 pixels takes 16 frames at
  // speed 3: one tile right, one down.
  EXPECT_NE(out.find("\"map\":{\"id\":2,\"player\":{\"id\":-2,\"x\":20,\"y\":18,"
                     "\"pixelX\":1280,\"pixelY\":1152,\"direction\":2}"),
            std::string::npos)
      << out;
  // Follower 1 trails two steps behind: it has not moved yet.
  EXPECT_NE(out.find("\"followers\":[{\"id\":-3,\"x\":18,\"y\":16,"), std::string::npos) << out;
  EXPECT_NE(out.find("{\"id\":1,\"x\":18,\"y\":10,\"pixelX\":1152,\"pixelY\":640,"
                     "\"direction\":2,\"page\":0}"),
            std::string::npos)
      << out;

  // A given position next to the wall: a whole step up would enter it, so the player stays.
  std::ofstream(game_ / "up.txt") << "1-40 up\n";
  out = RunVzRun(demo + " --frames 40 --map 2 --at 1,1 --input " + (game_ / "up.txt").string(),
                 &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"player\":{\"id\":-2,\"x\":2,\"y\":2,\"pixelX\":128,\"pixelY\":128,\"direction\":8}"),
            std::string::npos)
      << out;

  // A bad input line names itself.
  std::ofstream(game_ / "bad.txt") << "1-4 up\n9-3 down\n";
  out = RunVzRun(demo + " --input " + (game_ / "bad.txt").string(), &status, true);
  EXPECT_EQ(status, 2 << 8) << out;
  EXPECT_NE(out.find("bad.txt:2: bad frame range"), std::string::npos) << out;
}

// A game that vzrun saved after some frames loads back as it was saved: its variables and where
// everyone stands (the events' pages are chosen again by the first frame after a load).
TEST_F(VzRunTool, ASaveLoadsBackAsItWasSaved) {
  const std::string demo = DEMO_GAME_DIR;
  std::ofstream(game_ / "walk.txt") << "1-8 right\n9-16 down\n";
  const std::string save = (game_ / "walked.sav").string();
  int status = -1;
  const std::string saved =
      RunVzRun(demo + " --frames 20 --map 2 --at 9,8 --input " + (game_ / "walk.txt").string() + " --save " + save,
               &status);
  EXPECT_EQ(status, 0) << saved;
  EXPECT_NE(saved.find("\"save\":{\"file\":\"" + save + "\",\"ok\":true}"), std::string::npos) << saved;
  const std::string loaded = RunVzRun(demo + " --frames 0 --load " + save, &status);
  EXPECT_EQ(status, 0) << loaded;
  EXPECT_NE(loaded.find("\"load\":{\"file\":\"" + save + "\",\"ok\":true,\"reports\":[]}"), std::string::npos) << loaded;
  // The game's state in the JSON: from the variables to the reports, without the pages.
  auto state = [](std::string json) {
    const size_t from = json.find("\"variables\":"), to = json.find("\"reports\":", from);
    json = from == std::string::npos || to == std::string::npos ? std::string() : json.substr(from, to - from);
    for (size_t at = json.find(",\"page\":"); at != std::string::npos; at = json.find(",\"page\":", at))
      json.erase(at, json.find_first_of("}", at) - at);
    return json;
  };
  EXPECT_FALSE(state(saved).empty());
  // The walk took the player away from where it started (half tiles 18, 16).
  EXPECT_NE(state(saved).find("\"player\":{\"id\":-2,"), std::string::npos) << saved;
  EXPECT_EQ(state(saved).find("\"player\":{\"id\":-2,\"x\":18,\"y\":16,"), std::string::npos) << saved;
  EXPECT_EQ(state(loaded), state(saved));
}

// Pictures of the demo's map after frames 0 and 2: PNG files of the game's screen size, written
// where they were named from the current folder.
TEST_F(VzRunTool, ShotsOfTheDemoMapAreWrittenAsPng) {
  int status = -1;
  const std::string out = tooltest::RunCommand("cd " + game_.string() + " && " + VZRUN_PATH + " " + DEMO_GAME_DIR
                                               + " --shot 0 first.png --shot 2 " + (game_ / "third.png").string() +
                                               " 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("{\"frames\":2,"), std::string::npos) << out;
  for (const char* name : {"first.png", "third.png"}) {
    std::ifstream in(game_ / name, std::ios::binary);
    std::string head(24, '\0');
    ASSERT_TRUE(in.read(head.data(), 24)) << name;
    EXPECT_EQ(head.substr(1, 3), "PNG") << name;
    auto be32 = [&](size_t at) {
      return (static_cast<uint8_t>(head[at]) << 24) | (static_cast<uint8_t>(head[at + 1]) << 16) |
             (static_cast<uint8_t>(head[at + 2]) << 8) | static_cast<uint8_t>(head[at + 3]);
    };
    EXPECT_EQ(be32(16), 640) << name;
    EXPECT_EQ(be32(20), 480) << name;
  }
  EXPECT_NE(RunVzRun(std::string(DEMO_GAME_DIR) + " --shot 3", &status, true).find("--shot needs a frame and an OUT.png"),
            std::string::npos);
  EXPECT_EQ(status >> 8, 2);
}

// The 16-bit stereo frames of a WAV file that vzrun wrote (its 44-byte header skipped).
std::vector<int16_t> ReadWavFrames(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 44) return {};
  std::vector<int16_t> samples((bytes.size() - 44) / 2);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

// Root mean square of the samples of game frames [from, to) at 48 kHz and 60 frames a second.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  const size_t a = std::min(s.size(), from * 1600), b = std::min(s.size(), to * 1600);
  double sum = 0;
  for (size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0;
}

// The demo as it sounds: the title's MIDI music through the sound font, the cursor's sound effect
// exactly when the key moves the choice (the mix is otherwise the same sample for sample), the
// village's Ogg music and the meadow's background sound.
TEST_F(VzRunTool, TheDemoSoundsWithItsMusicEffectsAndBackgroundSound) {
  if (!std::filesystem::exists("/usr/share/sounds/sf2/default-GM.sf2") &&
      !std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2"))
    GTEST_SKIP() << "no General MIDI sound font installed";
  std::ofstream(game_ / "down.txt") << "120-121 down\n";
  struct Run {
    const char* args;
    const char* wav;
  } runs[] = {{" --frames 180", "title.wav"},
              {" --frames 180 --input down.txt", "cursor.wav"},
              {" --frames 120 --map 1 --at 7,15", "village.wav"},
              {" --frames 120 --map 2 --at 9,8", "meadow.wav"}};
  std::vector<int16_t> wav[4];
  for (int i = 0; i < 4; ++i) {
    int status = -1;
    const std::string out = tooltest::RunCommand("cd " + game_.string() + " && " + VZRUN_PATH + " " + DEMO_GAME_DIR +
                                                 std::string(runs[i].args) + " --wav " + runs[i].wav + " 2>&1",
                                                 &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"reports\":[]}"), std::string::npos) << out;
    wav[i] = ReadWavFrames(game_ / runs[i].wav);
  }
  ASSERT_EQ(wav[0].size(), 180u * 1600);
  ASSERT_EQ(wav[1].size(), wav[0].size());
  EXPECT_GT(Rms(wav[0], 30, 180), 500) << "the title's MIDI music";
  std::vector<int16_t> effect(wav[0].size());
  for (size_t i = 0; i < effect.size(); ++i) effect[i] = static_cast<int16_t>(wav[1][i] - wav[0][i]);
  EXPECT_EQ(Rms(effect, 0, 119), 0) << "the same music before the key";
  EXPECT_GT(Rms(effect, 120, 130), 300) << "the cursor's sound effect";
  EXPECT_GT(Rms(wav[2], 1, 30), 1000) << "the village's music";
  EXPECT_GT(Rms(wav[3], 1, 120), 300) << "the meadow's wind";

  int status = -1;
  EXPECT_NE(RunVzRun(std::string(DEMO_GAME_DIR) + " --wav", &status, true).find("--wav needs an OUT.wav"),
            std::string::npos);
  EXPECT_EQ(status >> 8, 2);
}

// A game folder that ships links out at the names the player gives --shot, --wav and --save has
// each file written at the name typed, the link replaced; what the links lead to is untouched.
TEST_F(VzRunTool, OutputsAreWrittenAtTheNamesTypedNeverThroughTheGamesLinks) {
  vztest::TempFolder outside;
  ASSERT_TRUE(outside.Make("vz-vzrun-outside"));
  const std::filesystem::path victim = outside.path() / "victim.txt";
  std::ofstream(victim) << "victim";
  for (const char* name : {"out.png", "out.wav", "out.sav"}) std::filesystem::create_symlink(victim, game_ / name);
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 1 --shot 1 " + (game_ / "out.png").string() + " --wav " +
                                       (game_ / "out.wav").string() + " --save " + (game_ / "out.sav").string(),
                                   &status, true);
  EXPECT_EQ(status, 0) << out;
  for (const char* name : {"out.png", "out.wav", "out.sav"}) {
    EXPECT_FALSE(std::filesystem::is_symlink(game_ / name)) << name;
    EXPECT_GT(std::filesystem::file_size(game_ / name), 8u) << name;
  }
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside.path()), std::filesystem::directory_iterator()), 1);
}

// A game set to whole-tile steps: the player is built after its basic data is read, so a step
// to the right goes a whole tile (two half tiles).
TEST_F(VzRunTool, ThePlayerStepsAsTheGamesBasicDataSays) {
  std::filesystem::copy(DEMO_GAME_DIR, game_ / "whole", std::filesystem::copy_options::recursive);
  gdw::GameDatContent content = gdw::DefaultGameDatContent();
  content.settingBytes[8] = 1;
  WriteBytes(game_ / "whole" / "Data" / "BasicData" / "Game.dat", gdw::MakeGameDat(content));
  std::ofstream(game_ / "walk.txt") << "1-2 right\n";
  int status = -1;
  const std::string out = RunVzRun((game_ / "whole").string() + " --frames 40 --map 2 --at 9,8 --input " +
                                       (game_ / "walk.txt").string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"player\":{\"id\":-2,\"x\":20,\"y\":16,\"pixelX\":1280,"), std::string::npos)
      << out;
}
// The demo's title screen is a picture faded in over 30 frames: after the fade the screen shows
// the title's art pixel for pixel (read by Pillow from both files) above its menu, whose choice
// window stands in the lower half.
TEST_F(VzRunTool, TheDemoTitleScreenIsItsPicture) {
  int status = -1;
  const std::string out = tooltest::RunCommand("cd " + game_.string() + " && " + VZRUN_PATH + " " + DEMO_GAME_DIR
                                               + " --shot 40 title.png 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string script = "from PIL import Image; a = Image.open('" + (game_ / "title.png").string() +
                             "').convert('RGB').tobytes(); b = Image.open('" + DEMO_GAME_DIR
                             + "/Data/Picture/Title.png').convert('RGB').tobytes(); "
                             "top = len(a) // 2; "
                             "print(len(a) == len(b), sum(1 for i in range(0, top, 3) if a[i:i+3] != b[i:i+3]))";
  const std::string said = tooltest::RunCommand("/usr/bin/python3 -c \"" + script + "\" 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said, "True 0\n");
}
#endif

// The running objects are built from the basic data just read: the player's and the followers'
// steps, hit box and patterns, and the system state's screen defaults.
class VzRunLoad : public GameTest {};

TEST_F(VzRunLoad, BuildsThePlayerAndTheScreenDefaultsFromTheBasicData) {
  WriteGame({Event({})});
  gdw::GameDatContent content = gdw::DefaultGameDatContent();
  content.settingBytes[0] = 16;  // tile size
  content.settingBytes[7] = 5;   // patterns per direction
  content.settingBytes[8] = 1;   // whole-tile steps
  content.settingBytes[9] = 1;   // tall hit box
  content.settingBytes[21] = 1;  // the screen size stored below
  content.settingWords[16] = 800;
  content.settingWords[17] = 600;
  WriteBytes("Data/BasicData/Game.dat", gdw::MakeGameDat(content));
  std::string error;
  ASSERT_TRUE(VzRun_LoadGame(VzRun_Options(), &error)) << error;
  for (const Game_Character* c : std::initializer_list<const Game_Character*>{&Player, &Player.followers[0],
                                  &Player.followers[4]}) {
    EXPECT_EQ(c->stepSize, 2) << c->id;
    EXPECT_EQ(c->tallHitBox, 1) << c->id;
    EXPECT_EQ(c->standPattern, 2) << c->id;
  }
  EXPECT_EQ(Player.followers[0].isFollower, 1);
  EXPECT_EQ(SystemState.baseFontSize, 28);
  EXPECT_EQ(SystemState.pauseCursorX, 160);
}

}  // namespace

// Arguments are checked and named, --help prints every option, and the run leaves no log in the
// game folder or the current folder.
// A game of two 50 x 40 maps (the save tests' map with its two events), the second looping both
// ways, starting on map 1 at tile (20, 15); a common event counts frames in variable 0. Map 2 has
// the file `map2`.
void WriteTwoMapGame(const std::string& map2 = "MapData/Field.mps") {
  WriteGame({Event({SetVar(0, V(0), 1, 0, 1, 0)})},
            [&map2](std::vector<Game_DbTypeData>& sys, std::vector<Game_DbTypeDef>&) {
              Game_DbTypeData maps;
              maps.itemKinds = {2000, 1000, 1001, 1002, 1003};
              maps.rows.resize(3);
              for (size_t i = 0; i < maps.rows.size(); ++i) {
                maps.rows[i].ints = {-1, -1, i == 2 ? 3 : 0, -1};
                maps.rows[i].strings = {i == 2 ? map2 : "MapData/Field.mps"};
              }
              sys[0] = maps;
              sys[7] = Numbers(3, 1);
              sys[7].rows[0].ints = {1, 20, 15};
            });
  savegame::WriteMapAndTileSet(WriteBytes, 50, 40);
}

// The start, and a place given with --map and --at, go through the game's transfer, which centres
// the view on the player (at 640 x 480 and 32-pixel tiles), held inside a map that does not loop.
TEST_F(VzRunTool, TheStartAndAGivenPlaceGoThroughTheTransfer) {
  WriteTwoMapGame();
  struct Case {
    std::string args, player, view;
  } cases[] = {
      {"", "\"x\":40,\"y\":30,", "\"view\":[336,256]"},
      {" --map 1 --at 49,39", "\"x\":98,\"y\":78,", "\"view\":[960,800]"},
      {" --map 1 --at 0,0", "\"x\":0,\"y\":0,", "\"view\":[0,0]"},
      {" --map 2 --at 0,0", "\"x\":0,\"y\":0,", "\"view\":[-304,-224]"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --frames 0" + c.args, &status);
    EXPECT_EQ(status, 0) << c.args;
    EXPECT_NE(out.find("\"player\":{\"id\":-2," + c.player), std::string::npos) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.view), std::string::npos) << c.args << "\n" << out;
  }
}

// An output vzrun cannot write where it was typed (--save, --shot, --wav alike) is refused before
// the run with the true cause and status 1, as Game refuses its own: a folder that does not exist,
// inside the game folder or outside it, a folder or a file at the name, a path ending in "/" at a
// regular file (which stays as it was).
TEST_F(VzRunTool, AnOutputThatCannotBeWrittenIsRefusedWithItsCause) {
  WriteTwoMapGame();
  std::ofstream(game_ / "plain.txt") << "a file, not a folder";
  std::filesystem::create_directories(game_ / "folder.sav");
  vztest::TempFolder outside;
  ASSERT_TRUE(outside.Make("vz-vzrun-missing"));
  const std::string inGame = (game_ / "plain.txt" / "s.sav").string(), away = (outside.path() / "gone" / "s.sav").string(),
                    folder = (game_ / "folder.sav").string(), slash = (game_ / "plain.txt").string() + "/";
  const struct {
    std::string option, path, why;
  } cases[] = {
      {"--save", inGame, "its folder does not exist"},
      {"--shot 1", inGame, "its folder does not exist"},
      {"--save", away, "its folder does not exist"},
      {"--wav", away, "its folder does not exist"},
      {"--save", folder, "it is not a regular file"},
      {"--shot 1", folder, "it is not a regular file"},
      {"--save", slash, "Not a directory: the path ends in \"/\""},
      {"--shot 1", slash, "Not a directory: the path ends in \"/\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option + " " + c.path);
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --frames 1 " + c.option + " " + c.path, &status, true);
    EXPECT_EQ(status >> 8, 1) << out;
    EXPECT_EQ(out, "vzrun: cannot write " + c.path + ": " + c.why + "\n");
  }
  std::ifstream in(game_ / "plain.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a file, not a folder");
  EXPECT_FALSE(std::filesystem::exists(outside.path() / "gone"));
}

// Every output is tried whatever became of the others, each failure said, and the record printed:
// the game made folders at the names of a shot and of the sound while it ran, and the save is
// written all the same, with status 1.
TEST_F(VzRunTool, EveryOutputIsTriedAndTheRecordPrintedWhenOneFails) {
  vztest::TempFolder out;
  ASSERT_TRUE(out.Make("vz-vzrun-out"));
  const std::string wav = (game_ / "rep.json").string(), shot = (game_ / "rep.png").string(),
                    save = (out.path() / "ok.sav").string();
  // Each output alone, then both: every failure says itself and gives status 1.
  for (const std::vector<std::string>& folders : {std::vector<std::string>{"rep.png"}, {"rep.json"}, {"rep.json", "rep.png"}}) {
    SCOPED_TRACE(folders.back());
    std::filesystem::remove_all(game_ / "rep.png");
    std::filesystem::remove_all(game_ / "rep.json");
    std::filesystem::remove_all(save);
    std::vector<Game_EventCommand> once = {Let(0, V(2), 7)};
    for (const std::string& f : folders) once.push_back(Cmd(0, {10001, 16}, {f}));
    WriteGame({Event({SetVar(0, V(0), 1, 0, 1, 0)}), Event(once, 0x21, V(2), 0)});
    int status = -1;
    const std::string printed =
        RunVzRun(game_.string() + " --frames 3 --shot 2 " + shot + " --wav " + wav + " --save " + save, &status, true);
    EXPECT_EQ(status >> 8, 1) << printed;
    for (const std::string& f : {std::string("rep.png"), std::string("rep.json")}) {
      const bool failed = std::find(folders.begin(), folders.end(), f) != folders.end();
      EXPECT_EQ(printed.find("vzrun: cannot write " + (game_ / f).string() + "\n") != std::string::npos, failed) << printed;
      EXPECT_EQ(std::filesystem::is_regular_file(game_ / f), !failed) << f;
    }
    EXPECT_NE(printed.find("{\"frames\":3,\"save\":{\"file\":\"" + save + "\",\"ok\":true}"), std::string::npos) << printed;
    EXPECT_TRUE(std::filesystem::is_regular_file(save));
  }
}

// A load of what is no save file says why in the load's reports, as the game does not: a folder, a
// pipe (never opened, so never waited on), a device, a file that is not there.
TEST_F(VzRunTool, ALoadOfWhatIsNoSaveFileSaysWhy) {
  WriteTwoMapGame();
  std::filesystem::create_directories(game_ / "folder.sav");
  ASSERT_EQ(mkfifo((game_ / "pipe.sav").c_str(), 0644), 0);
  const struct {
    std::string path, why;
  } cases[] = {{(game_ / "folder.sav").string(), "is a folder"},
               {(game_ / "pipe.sav").string(), "is not a regular file (a pipe or a device)"},
               {"/dev/zero", "is not a regular file (a pipe or a device)"},
               {(game_ / "none.sav").string(), "does not exist"},
               // Regular files whose load reports nothing: what the file is, said all the same.
               {"/proc/self/mem", "holds 0 bytes, fewer than a save file's header: it is no save file"},
               {(game_ / "short.sav").string(), "holds 20 bytes, fewer than a save file's header: it is no save file"}};
  std::ofstream(game_ / "short.sav") << std::string(20, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --frames 1 --load " + c.path, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"ok\":false,\"reports\":[\"" + c.path + ": " + c.why + "\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"frames\":1,"), std::string::npos) << out;
  }
}

// A map that cannot be set up (one the game does not list, one whose file is cut short) is said
// with why, as the game shows it, and the record is printed: no frame, the game ended, its status.
TEST_F(VzRunTool, AMapThatCannotBeSetUpSaysWhy) {
  WriteTwoMapGame("MapData/Short.mps");
  {
    std::ifstream in(game_ / "Data" / "MapData" / "Field.mps", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(game_ / "Data" / "MapData" / "Short.mps", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  {
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --frames 3 --map 2", &status, true);
    EXPECT_EQ(status >> 8, 1) << out;
    const size_t line = out.find("vzrun: cannot set up map 2: ");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_NE(out[line + std::strlen("vzrun: cannot set up map 2: ")], '\n') << out;
    EXPECT_NE(out.find("{\"frames\":0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"ended\":true,\"exitCode\":1,\"reports\":[\""), std::string::npos) << out;
  }
  // A number past the list (the first past it too) is said plainly, and no map is tried.
  for (const char* map : {"3", "9"}) {
    SCOPED_TRACE(map);
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --frames 3 --map " + map, &status, true);
    EXPECT_EQ(status >> 8, 1) << out;
    EXPECT_NE(out.find(std::string("vzrun: cannot set up map ") + map + ": the game lists maps 0 to 2\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("<<ERROR>>"), std::string::npos) << out;
    EXPECT_NE(out.find("{\"frames\":0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"ended\":true,\"exitCode\":1,"), std::string::npos) << out;
  }
}

// Reports raised while the map is set up (a map table without the items the set-up reads) are
// printed also when no frame runs.
TEST_F(VzRunTool, ReportsOfTheMapsSetUpArePrintedWithoutAFrame) {
  WriteGame({Event({})}, [](std::vector<Game_DbTypeData>& sys, std::vector<Game_DbTypeDef>&) {
    Game_DbTypeData maps;
    maps.itemKinds = {2000};
    maps.rows.resize(2);
    for (Game_DbDataRow& row : maps.rows) row.strings = {"MapData/Field.mps"};
    sys[0] = maps;
    sys[7] = Numbers(3, 1);
    sys[7].rows[0].ints = {1, 2, 1};
  });
  savegame::WriteMapAndTileSet(WriteBytes);
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 0", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("{\"frames\":0,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"reports\":[\"エラー：存在しない内容番号を読みに行っています"), std::string::npos) << out;
}

// Changes the byte at `at` of a file.
void FlipByte(const std::filesystem::path& path, std::streamoff at) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  char byte = 0;
  file.seekg(at);
  file.get(byte);
  file.seekp(at);
  file.put(static_cast<char>(byte ^ 0x5A));
}

// A save whose check byte does not match ends the game as the game would: the file is moved to
// ".broken", no frame runs, the JSON says the game ended and vzrun exits with the game's status.
TEST_F(VzRunTool, ALoadThatEndsTheGameEndsTheRun) {
  WriteTwoMapGame();
  int status = -1;
  std::string out = RunVzRun(game_.string() + " --frames 2 --save " + (game_ / "s.sav").string(), &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"ended\":false"), std::string::npos) << out;
  FlipByte(game_ / "s.sav", 2);
  out = RunVzRun(game_.string() + " --frames 5 --load " + (game_ / "s.sav").string(), &status);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_NE(out.find("{\"frames\":0,\"load\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"normal\":[0,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ended\":true,\"exitCode\":1,"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(game_ / "s.sav.broken"));
  EXPECT_FALSE(std::filesystem::exists(game_ / "s.sav"));
}

// A save standing on a map the game does not list is refused as damaged before anything is
// applied, and the game goes on; one standing on a map the game lists but whose file is missing
// ends the game, as the game ends on a missing map: vzrun says what the game did, its reports
// naming the file, and exits with the game's status.
TEST_F(VzRunTool, ALoadWhoseMapCannotBePlayedIsToldAsTheGameTellsIt) {
  WriteTwoMapGame("MapData/Gone.mps");
  int status = -1;
  std::string out = RunVzRun(game_.string() + " --frames 0 --save " + (game_ / "s.sav").string(), &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<uint8_t> plain;
  {
    std::ifstream in(game_ / "s.sav", std::ios::binary);
    plain = vztest::SavePlain(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  }
  plain[0] = plain[3] = plain[9] = 0;
  const size_t mapAt = 20 + 1 + 2 + (plain[21] | plain[22] << 8) + 2;
  ASSERT_EQ(plain[mapAt], 1);
  plain[mapAt] = 7;
  WriteBytes(game_ / "unlisted.sav", plain);
  out = RunVzRun(game_.string() + " --frames 3 --load " + (game_ / "unlisted.sav").string(), &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("{\"frames\":3,\"load\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ok\":false,\"reports\":[\"セーブデータ unlisted.sav は破損していたため、unlisted.sav.broken"
                     " に名前を変更しました"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::exists(game_ / "unlisted.sav.broken"));
  EXPECT_NE(out.find("\"ended\":false"), std::string::npos) << out;
  EXPECT_NE(out.find("\"normal\":[3,"), std::string::npos) << out;

  plain[mapAt] = 2;
  WriteBytes(game_ / "gone.sav", plain);
  out = RunVzRun(game_.string() + " --frames 3 --load " + (game_ / "gone.sav").string(), &status);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_NE(out.find("{\"frames\":0,\"load\":"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ended\":true,\"exitCode\":1,"), std::string::npos) << out;
  EXPECT_NE(out.find((game_ / "Data" / "MapData" / "Gone.mps").string()), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(game_ / "gone.sav"));
}

// Every file below `folder` with its size and contents.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("folder");
  }
  return files;
}

// The names of the files added, changed or removed between two listings.
std::string Changed(const std::map<std::string, std::string>& before,
                    const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, bytes] : after)
    if (auto was = before.find(name); was == before.end() || was->second != bytes) names += name + " ";
  for (const auto& [name, bytes] : before)
    if (after.find(name) == after.end()) names += name + " ";
  return names;
}

// What the game writes itself goes to a folder of the run's own: a save of the game's script, and
// "Game.ini" when a save without the changeable database ends the game, leave the game folder (here
// the current folder too) as it was; vzrun writes only the files named on its line.
TEST_F(VzRunTool, TheGameWritesNothingIntoItsFolder) {
  // A common event that saves into slot 3, then counts.
  WriteGame({Event({Cmd(0, {220, 0, 3}), SetVar(0, V(0), 1, 0, 1, 0)})});
  const std::filesystem::path outside = game_.string() + "-out";
  std::filesystem::create_directories(outside);
  const std::string save = (outside / "s.sav").string();
  auto before = FilesBelow(game_);
  int status = -1;
  std::string out = RunVzRun(". --frames 2 --save " + save, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"normal\":[2,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"reports\":[]"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(save));
  EXPECT_EQ(Changed(before, FilesBelow(game_)), "");

  // The same game without a changeable database: its save loads as one without that data.
  WriteBytes("Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({}));
  WriteBytes("Data/BasicData/CDataBase.project", gdw::MakeDatabaseProject({}));
  out = RunVzRun(". --frames 0 --save " + save, &status);
  ASSERT_EQ(status, 0) << out;
  before = FilesBelow(game_);
  out = RunVzRun(". --frames 1 --load " + save, &status);
  EXPECT_NE(out.find("\"ended\":true"), std::string::npos) << out;
  EXPECT_NE(out.find("可変DB情報が保存されていない"), std::string::npos) << out;
  EXPECT_EQ(Changed(before, FilesBelow(game_)), "");
  std::filesystem::remove_all(outside);
}

// A download the game started and that is still running when the run ends is stopped, and what it
// left in the game folder (its temporary file) removed: the run ends as any other, with its JSON.
TEST_F(VzRunTool, ADownloadStillRunningAtTheEndIsStoppedAndLeavesNothing) {
  // A server on this machine that takes the connection and never answers.
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/got.txt";
  // Once: the download, waited for; variable 3 set only after it.
  WriteGame({Event({SetVar(0, V(0), 1, 0, 1, 0)}),
             Event({Let(0, V(2), 7), Cmd(0, {260, 2, 0}, {url, "got.txt"}), Let(0, V(3), 1)}, 0x21, V(2), 0)});
  const auto before = FilesBelow(game_);
  int status = -1;
  const std::string out = RunVzRun(game_.string() + " --frames 3", &status, true);
  close(server);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("{\"frames\":3,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"normal\":[3,0,7,0,"), std::string::npos) << out;
  EXPECT_EQ(Changed(before, FilesBelow(game_)), "");
}

// The two-map game with something to see: a tile set of 16 coloured tiles laid over map 1, and its
// two events drawn with tiles of their own.
void WriteTiledTwoMapGame(const std::filesystem::path& game) {
  WriteTwoMapGame();
  std::vector<vztest::Rgba> pixels(256 * 64);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int cell = int(i % 256 / 32 + i / 256 / 32 * 8);
    pixels[i] = {cell * 15, 255 - cell * 15, (int(i) % 7) * 30};
  }
  std::ofstream(game / "Data" / "MapChip.bmp", std::ios::binary) << vztest::BmpBytes(256, 64, pixels);
  Game_TileSet set;
  set.name = "Set";
  set.imageNames[0] = "MapChip.bmp";
  set.tags.assign(48, 0);
  set.attributes.assign(48, 0);
  WriteBytes("Data/BasicData/TileSetData.dat", gdw::MakeTileSetFile({set}, {}));
  Game_MapData map = MapData_Construct();
  map.header.width = 50;
  map.header.height = 40;
  MapData_InitLayers(map);
  for (int32_t x = 0; x < 50; ++x)
    for (int32_t y = 0; y < 40; ++y) map.layers[0][x][y] = (x + 3 * y) % 16;  // repeats every 16 rows
  for (int32_t id : {0, 1}) {
    Game_MapEvent e = MapEvent_Construct();
    e.id = id;
    e.x = 20 + id;
    e.y = 14;
    e.pages[0].graphicTile = 32 + 3 + id;
    map.events.push_back(e);
  }
  WriteBytes("Data/MapData/Field.mps", gdw::MakeMapFile(map));
}

// A game that saves and loads in its own events: the load deletes every graphic and makes the map's
// characters anew, and the pictures after it are drawn from the scene made again, as the game's:
// once the load's transition has run its frames, the same as where the game only saved.
TEST_F(VzRunTool, ShotsAfterAGameLoadedItsOwnSaveAreDrawnFromTheSceneMadeAgain) {
  WriteTiledTwoMapGame(game_);
  const auto commonEvents = [](bool load) {
    std::vector<Game_EventCommand> once = {Let(0, V(2), 7), Cmd(0, {220, 0, 1})};
    if (load) once.push_back(Cmd(0, {220, 1, 1}));
    WriteBytes("Data/BasicData/CommonEvent.dat",
               gdw::MakeCommonEventFile({Event({SetVar(0, V(0), 1, 0, 1, 0)}), Event(once, 0x21, V(2), 0)}));
  };
  auto shots = [&](const std::string& name) {
    int status = -1;
    const std::string out = RunVzRun(game_.string() + " --shot 1 " + (game_ / (name + "1.png")).string() +
                                         " --shot 30 " + (game_ / (name + "30.png")).string(),
                                     &status, true);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("{\"frames\":30,"), std::string::npos) << out;
    std::ifstream in(game_ / (name + "30.png"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  commonEvents(false);
  const std::string saved = shots("saved");
  commonEvents(true);
  const std::string loaded = shots("loaded");
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(loaded == saved) << "the picture after the load differs";
}

// The pixels in which two PNG files differ, as Pillow reads them; -1 when one does not read or
// their sizes differ.
long DifferingPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::string script = "from PIL import Image\nimport sys\ntry:\n a = Image.open('" + a.string() +
                             "').convert('RGB')\n b = Image.open('" + b.string() +
                             "').convert('RGB')\nexcept Exception:\n print(-1); sys.exit()\n"
                             "print(-1 if a.size != b.size else sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q))";
  std::ofstream(a.string() + ".py") << script;
  int status = -1;
  const std::string said = tooltest::RunCommand("/usr/bin/python3 " + a.string() + ".py 2>&1", &status);
  return status == 0 ? std::strtol(said.c_str(), nullptr, 10) : -1;
}

// A game that shows three pictures, moves and erases them, saves, and loads that save in its own
// events: each of vzrun's pictures is the frame the game draws after that frame, whichever other
// frames are shot with it.
TEST_F(VzRunTool, AShotAfterAGamesOwnLoadIsTheGamesFrameWhateverElseIsShot) {
  WriteTiledTwoMapGame(game_);
  std::vector<vztest::Rgba> pixels(48 * 32);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = {int(i % 48) * 5, 40 + int(i / 48) * 6, 200};
  std::ofstream(game_ / "Data" / "Pic.bmp", std::ios::binary) << vztest::BmpBytes(48, 32, pixels);
  auto show = [](int32_t n, int32_t frames, int32_t opacity, int32_t x, int32_t y) {
    return Cmd(0, {150, 0, n, frames, 1, 1, 1, opacity, x, y, 100, 0, 0}, {"Pic.bmp"});
  };
  auto move = [](int32_t n, int32_t frames, int32_t opacity, int32_t x, int32_t y, int32_t zoom) {
    return Cmd(0, {150, 1, n, frames, 0, 0, 1, opacity, x, y, zoom, 0, 0});
  };
  WriteBytes("Data/BasicData/CommonEvent.dat",
             gdw::MakeCommonEventFile(
                 {Event({SetVar(0, V(0), 1, 0, 1, 0)}),
                  Event({Let(0, V(2), 7), show(1, 0, 255, 40, 40), show(2, 30, 255, 200, 100), show(3, 0, 128, 400, 300),
                         move(1, 60, 255, 300, 200, 150), Wait(0, 20), Cmd(0, {150, 2, 3, 40}), Wait(0, 10),
                         Cmd(0, {220, 0, 1}), Wait(0, 10), move(2, 40, 60, 20, 380, 50), Cmd(0, {150, 2, 1, 30}),
                         Wait(0, 25), Cmd(0, {220, 1, 1}), Wait(0, 20), move(3, 30, 255, 100, 100, 200)},
                        0x21, V(2), 0)}));
  // The game's frames, each shot in one run of its own.
  const std::vector<long> frames = {40, 60, 70, 75, 80, 90, 100, 110, 140};
  std::string args;
  for (long f : frames) args += " --shot " + std::to_string(f) + " " + (game_ / ("game" + std::to_string(f) + ".png")).string();
  int status = -1;
  std::string out = tooltest::RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + GAME_PATH + " -f " + game_.string() +
                                         " --fast --frames 140" + args + " 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::vector<std::vector<long>> lists = {{140}, {100, 140}, {75}, {70, 75, 80}, {40, 60, 70, 75, 80, 90, 100, 110, 140}};
  for (const std::vector<long>& list : lists) {
    std::string shots, named;
    for (long f : list) {
      shots += " --shot " + std::to_string(f) + " " + (game_ / ("run" + std::to_string(f) + ".png")).string();
      named += " " + std::to_string(f);
    }
    SCOPED_TRACE("shots" + named);
    out = RunVzRun(game_.string() + " --frames 140" + shots, &status, true);
    ASSERT_EQ(status, 0) << out;
    for (long f : list)
      EXPECT_EQ(DifferingPixels(game_ / ("run" + std::to_string(f) + ".png"), game_ / ("game" + std::to_string(f) + ".png")), 0)
          << "frame " << f;
  }
}

// The picture before the first frame is the scene the game opens on: where nothing moves, the
// game's first frame.
TEST_F(VzRunTool, AShotBeforeTheFirstFrameIsTheSceneTheGameOpensOn) {
  WriteTiledTwoMapGame(game_);
  int status = -1;
  std::string out = tooltest::RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + GAME_PATH + " -f " + game_.string() +
                                             " --fast --frames 1 --shot 1 " + (game_ / "game.png").string() + " 2>&1",
                                         &status);
  ASSERT_EQ(status, 0) << out;
  out = RunVzRun(game_.string() + " --frames 0 --shot 0 " + (game_ / "run.png").string(), &status, true);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(DifferingPixels(game_ / "run.png", game_ / "game.png"), 0);
}

// The frame in which the game quits draws nothing (the game ends there without drawing it): a
// shot of it is the last picture the game drew, the frame before, though a picture was shown in it.
TEST_F(VzRunTool, AShotOfTheFrameTheGameQuitsInIsTheGamesLastPicture) {
  WriteTiledTwoMapGame(game_);
  std::vector<vztest::Rgba> pixels(48 * 32, vztest::Rgba{250, 250, 0});
  std::ofstream(game_ / "Data" / "Pic.bmp", std::ios::binary) << vztest::BmpBytes(48, 32, pixels);
  WriteBytes("Data/BasicData/CommonEvent.dat",
             gdw::MakeCommonEventFile({Event({Let(0, V(2), 7), Wait(0, 5),
                                              Cmd(0, {150, 0, 1, 0, 1, 1, 1, 255, 100, 100, 100, 0, 0}, {"Pic.bmp"}),
                                              Cmd(0, {175})},
                                             0x21, V(2), 0)}));
  int status = -1;
  std::string out = RunVzRun(game_.string() + " --frames 20", &status);
  ASSERT_EQ(status, 0) << out;
  ASSERT_NE(out.find("\"ended\":true,\"exitCode\":0,"), std::string::npos) << out;
  const long last = std::strtol(out.c_str() + 10, nullptr, 10);  // {"frames":N,
  ASSERT_GT(last, 1) << out;
  out = tooltest::RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + GAME_PATH + " -f " + game_.string() +
                                 " --fast --frames 20 --shot " + std::to_string(last - 1) + " " +
                                 (game_ / "game.png").string() + " 2>&1",
                             &status);
  ASSERT_EQ(status, 0) << out;
  out = RunVzRun(game_.string() + " --frames 20 --shot " + std::to_string(last) + " " + (game_ / "run.png").string(),
                 &status, true);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(DifferingPixels(game_ / "run.png", game_ / "game.png"), 0) << "frame " << last;
  // A shot of a frame after the game quit is never made: the run says so, prints its record and
  // ends with status 1, as an output that cannot be written does.
  out = RunVzRun(game_.string() + " --frames 20 --shot " + std::to_string(last + 1) + " " + (game_ / "late.png").string(),
                 &status, true);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_NE(out.find("vzrun: the run ended after frame " + std::to_string(last) + ", before frame " +
                     std::to_string(last + 1) + ": " + (game_ / "late.png").string() + " is not written\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"ended\":true,\"exitCode\":0,"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(game_ / "late.png"));
}

// A transfer the game's events make is followed where Game follows it: the run goes on on the new
// map, with the player where the transfer put it, and a shot after it is Game's picture.
TEST_F(VzRunTool, ATransferToAnotherMapIsFollowedAsGameFollowsIt) {
  WriteTiledTwoMapGame(game_);
  WriteBytes("Data/BasicData/CommonEvent.dat",
             gdw::MakeCommonEventFile({Event({SetVar(0, V(0), 1, 0, 1, 0)}),
                                       Event({Let(0, V(2), 7), Wait(0, 3), Cmd(0, {130, -1, 3, 4, 2, 0})}, 0x21, V(2), 0)}));
  int status = -1;
  std::string out = RunVzRun(game_.string() + " --frames 10", &status, true);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"map\":{\"id\":2,\"player\":{\"id\":-2,\"x\":6,\"y\":8,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ended\":false"), std::string::npos) << out;
  out = tooltest::RunCommand("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " + GAME_PATH + " -f " + game_.string() +
                                 " --fast --frames 10 --shot 10 " + (game_ / "game.png").string() + " 2>&1",
                             &status);
  ASSERT_EQ(status, 0) << out;
  out = RunVzRun(game_.string() + " --frames 10 --shot 10 " + (game_ / "run.png").string(), &status, true);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(DifferingPixels(game_ / "run.png", game_ / "game.png"), 0);
}

// A tile number that does not exist, seen by the drawing before the first frame, ends the game
// there as it ends Game: the record gives the report that ended it, the shot of a frame that never
// came is not made, and the run says so with status 1.
TEST_F(VzRunTool, TheReportOfTheFirstDrawingIsKept) {
  WriteTiledTwoMapGame(game_);
  Game_MapData map = MapData_Construct();
  map.header.width = 50;
  map.header.height = 40;
  MapData_InitLayers(map);
  map.layers[0][21][15] = -100000;  // beside the player's start
  WriteBytes("Data/MapData/Field.mps", gdw::MakeMapFile(map));
  int status = -1;
  const std::string out =
      RunVzRun(game_.string() + " --frames 300 --shot 300 " + (game_ / "v.png").string(), &status, true);
  EXPECT_EQ(status >> 8, 1) << out;
  EXPECT_NE(out.find("タイルID -100000"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ended\":true,"), std::string::npos) << out;
  EXPECT_NE(out.find("before frame 300: " + (game_ / "v.png").string() + " is not written"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(game_ / "v.png"));

  // The record lists the report once, as Game logs it once, however many drawings saw the tile.
  for (const char* frames : {"0", "1"}) {
    SCOPED_TRACE(frames);
    const std::string once =
        RunVzRun(game_.string() + " --frames " + frames + " --shot 0 " + (game_ / "v.png").string(), &status);
    const std::string report = "タイルID -100000";
    const size_t first = once.find(report);
    ASSERT_NE(first, std::string::npos) << once;
    EXPECT_EQ(once.find(report, first + 1), std::string::npos) << once.substr(once.find("\"reports\""));
  }
}

// A damaged save named on the line is set aside as ".broken" where it may be (in the game folder),
// and where it may not (a file of the user's own outside the game) it stays, and the report says so.
TEST_F(VzRunTool, ADamagedSaveIsSetAsideOrSaidToHaveStayed) {
  WriteTwoMapGame();
  const std::filesystem::path outside = game_.string() + "-out";
  std::filesystem::create_directories(outside);
  for (const std::filesystem::path& save : {game_ / "s.sav", outside / "s.sav"}) {
    SCOPED_TRACE(save.string());
    const bool inside = save.parent_path() == game_;
    int status = -1;
    std::string out = RunVzRun(game_.string() + " --frames 0 --save " + save.string(), &status);
    ASSERT_EQ(status, 0) << out;
    FlipByte(save, 20);  // the start marker, scrambled like the rest of the body
    out = RunVzRun(game_.string() + " --frames 1 --load " + save.string(), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("\"ok\":false"), std::string::npos) << out;
    EXPECT_EQ(std::filesystem::exists(save.string() + ".broken"), inside);
    EXPECT_EQ(std::filesystem::exists(save), !inside);
    // Named with its path and, when it was moved, its new name.
    if (inside) {
      EXPECT_NE(out.find("\"reports\":[\"セーブデータ s.sav は破損していたため、s.sav.broken に名前を変更しました"),
                std::string::npos)
          << out;
    } else {
      EXPECT_NE(out.find("\"reports\":[\"セーブデータ " + save.string() +
                         " は破損しています。ファイル名を .broken に変更できなかったため、元の場所に残っています"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.find("に名前を変更しました"), std::string::npos) << out;
    }
  }
  std::filesystem::remove_all(outside);
}

// A save of another game, or of a newer player, named on the line is set aside as ".anotherGame"
// where it may be (in the game folder) and said to be; where it may not (a file of the user's own
// outside the game) it stays, and the report says that it stayed, not that it was renamed.
TEST_F(VzRunTool, ASaveOfAnotherGameIsSetAsideOrSaidToHaveStayed) {
  WriteTwoMapGame();
  const std::filesystem::path outside = game_.string() + "-out";
  std::filesystem::create_directories(outside);
  // The title's first byte, and the low byte of the format number (140 becomes 141), each changed
  // through the scramble, which leaves a byte's other bits as they were.
  const size_t titleAt = 23, formatAt = 23 + std::strlen(gdw::DefaultGameDatContent().strings[0].c_str()) + 1;
  struct Case {
    const char* what;
    size_t at;
    uint8_t flip;
    const char* said;  // what the report says the save is
  } cases[] = {{"another title", titleAt, 0x20, "異なるゲーム「"},
               {"a newer format", formatAt, 0x01, "新しい実行ファイルで生成されたセーブデータ"}};
  for (const Case& c : cases) {
    for (const std::filesystem::path& save : {game_ / "s.sav", outside / "s.sav"}) {
      SCOPED_TRACE(std::string(c.what) + " " + save.string());
      const bool inside = save.parent_path() == game_;
      std::filesystem::remove(save.string() + ".anotherGame");
      int status = -1;
      std::string out = RunVzRun(game_.string() + " --frames 0 --save " + save.string(), &status);
      ASSERT_EQ(status, 0) << out;
      {
        std::fstream file(save, std::ios::in | std::ios::out | std::ios::binary);
        char byte = 0;
        file.seekg(static_cast<std::streamoff>(c.at));
        file.get(byte);
        file.seekp(static_cast<std::streamoff>(c.at));
        file.put(static_cast<char>(byte ^ c.flip));
      }
      out = RunVzRun(game_.string() + " --frames 1 --load " + save.string(), &status);
      EXPECT_EQ(status, 0) << out;
      EXPECT_NE(out.find("\"ok\":false,\"reports\":[\"【セーブエラー】\\n" + std::string(c.said)), std::string::npos) << out;
      EXPECT_EQ(std::filesystem::exists(save.string() + ".anotherGame"), inside);
      EXPECT_EQ(std::filesystem::exists(save), !inside);
      EXPECT_EQ(out.find("セーブファイル名を変更します") != std::string::npos, inside) << out;
      EXPECT_EQ(out.find("元の場所に残しています") != std::string::npos, !inside) << out;
      EXPECT_NE(out.find("ファイル 「" + save.string() + (inside ? ".anotherGame」" : "」")), std::string::npos) << out;
    }
  }
  std::filesystem::remove_all(outside);
}

TEST_F(VzRunTool, ArgumentsAreNamedAndNoLogIsWritten) {
  int status = 0;
  std::string help = tooltest::RunCommand(VZRUN_PATH + " --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* option : {"  --frames N", "  --key TEXT", "  --no-speed-up", "  --log FOLDER", "  --shot FRAME OUT.png", "  --help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  struct Case {
    std::string args, said;
  } cases[] = {{"--frames abc", "--frames needs a count of frames: abc"},
               {"--frames -1", "--frames needs a count of frames: -1"},
               {"--frames", "--frames needs a count of frames: "},
               {"--bogus", "unknown argument: --bogus"}};
  for (const Case& c : cases) {
    std::string out = RunVzRun(game_.string() + " " + c.args, &status, true);
    EXPECT_EQ(status >> 8, 2) << c.args;
    EXPECT_EQ(out.rfind("vzrun: " + c.said + "\n", 0), 0u) << c.args << "\n" << out;
  }
  std::filesystem::remove(game_ / "Log.txt");
  tooltest::RunCommand("cd " + game_.string() + " && " + VZRUN_PATH + " . --frames 2 >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(game_ / "Log.txt"));
}
