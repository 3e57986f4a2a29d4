// Game as the user starts it: a game runs its frames and ends; a folder without a game, a
// "Game.dat" that does not read, a bad argument or a missing display is one line and an error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../../tools/RunCommand.h"
#include "GameDatWriter.h"
#include "TavoWriter.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string out;  // standard output and error
};

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vz-game-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "locks");
  }
  void TearDown() override { fs::remove_all(root_); }
  // A copy of the demo game's data folder.
  void MakeGame(const fs::path& folder) {
    fs::create_directories(folder);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", folder / "Data", fs::copy_options::recursive);
  }
  // Runs Game from `cwd` with the environment's display settings replaced by `env`.
  Result Run(const fs::path& cwd, const std::string& args, const std::string& env = "SDL_VIDEODRIVER=dummy") {
    int st = -1;
    std::string cmd = "cd '" + cwd.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                      "-u VZ_GAME_FRAMES SDL_AUDIODRIVER=dummy VZ_LOCK_DIR='" + (root_ / "locks").string() + "' " +
                      env + " timeout 60 " GAME_PATH " " + args + " 2>&1";
    Result r{-1, tooltest::RunCommand(cmd, &st)};
    r.status = st != -1 && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }
  fs::path root_;
};

TEST_F(GameRun, PlaysAGameFolderForSomeFrames) {
  MakeGame(root_ / "game");
  Result r = Run(root_, "-f game --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // On the machine's own sound output (SDL tries its drivers; this machine may have no sound card)
  // nothing is said on standard error.
  r = Run(root_, "-f game --frames 3", "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  // Without -f, the current folder when it holds a game.
  r = Run(root_ / "game", "--frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // A game whose data is an archive.
  fs::create_directories(root_ / "packed");
  std::vector<tavo::Node> data;
  ASSERT_TRUE(tavo::ReadFolder((fs::path(DEMO_GAME_DIR) / "Data").string(), &data));
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(), data, tavo::Options()));
  r = Run(root_, "-f packed --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // Packed with a key of its own: played with the key in either form; without it, or with
  // another, the line says the key is wrong.
  tavo::Options keyed;
  keyed.keyString = "own key";
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(), data, keyed));
  for (const char* key : {"--key 'own key'", "'--key=own key'"}) {
    r = Run(root_, std::string("-f packed --frames 3 ") + key);
    EXPECT_EQ(r.status, 0) << key << "\n" << r.out;
  }
  r = Run(root_, "-f packed --frames 3 --key=other");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: wrong key for Data.tavo in \"packed\": its tables do not unscramble with the key given\n");
  r = Run(root_, "-f packed --frames 3");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Game: wrong key for Data.tavo in \"packed\": its tables do not unscramble with the default key "
                   "(give the game's with --key TEXT)\n");
}

TEST_F(GameRun, NoGameIsOneLineAndAnError) {
  fs::create_directories(root_ / "empty");
  fs::create_directories(root_ / "nodat" / "Data");
  struct Case {
    fs::path cwd;
    std::string args;
    std::string said;
  } cases[] = {
      {root_, "-f empty --frames 3",
       "Game: no game in \"empty\" (no \"Data/\" folder and no \"Data.tavo\" archive)\n"},
      {root_ / "empty", "--frames 3",
       "Game: no game in the current folder (no \"Data/\" folder and no \"Data.tavo\" archive); name its folder "
       "with -f FOLDER\n"},
      {root_, "-f nodat --frames 3", "Game: cannot read Data/BasicData/Game.dat in \"nodat\"\n"},
      {root_, "-f missing --frames 3", "Game: cannot open the game folder \"missing\"\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.cwd, c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, c.said) << c.args;
  }
  EXPECT_FALSE(fs::exists(root_ / "empty" / "Log.txt"));
}

TEST_F(GameRun, ArgumentsAreCheckedAndHelpEndsWell) {
  MakeGame(root_ / "game");
  Result help = Run(root_, "--help");
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"  -f FOLDER", "  --key TEXT", "  --frames N", "  --help"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  struct Case {
    std::string args;
    std::string said;
  } cases[] = {{"-f game --frames abc", "--frames needs a count of frames: abc"},
               {"-f game --frames -1", "--frames needs a count of frames: -1"},
               {"-f game --frames 5x", "--frames needs a count of frames: 5x"},
               {"-f game --frames", "--frames needs a count of frames"},
               {"-f game --bogus", "unknown argument: --bogus"},
               {"-f game --key", "--key needs a value"},
               {"-f", "-f needs a folder"}};
  for (const Case& c : cases) {
    Result r = Run(root_, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out.rfind("Game: " + c.said + "\nusage: Game", 0), 0u) << c.args << "\n" << r.out;
  }
  Result env = Run(root_, "-f game", "SDL_VIDEODRIVER=dummy VZ_GAME_FRAMES=abc");
  EXPECT_EQ(env.status, 1);
}

// Automated play on the demo game: the frame hashes are the same from run to run, keys from a
// script move the player, a report and screenshots are written, and "Game.ini" lands in the
// save folder when one is given.
TEST_F(GameRun, AutomatedPlayIsRepeatableAndReports) {
  MakeGame(root_ / "game");
  const std::string base = "-f game --fast --frames 120 --hashes ";
  Result first = Run(root_, base + "--report first.json --report-at 60 middle.json --shot 120 shot.png");
  Result second = Run(root_, base + "--report second.json");
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(first.out, second.out);
  size_t lines = 0;
  for (char c : first.out) lines += c == '\n';
  EXPECT_EQ(lines, 120u) << first.out;  // --fast draws every frame
  EXPECT_EQ(first.out.rfind("1 ", 0), 0u);
  EXPECT_NE(first.out.find("\n120 "), std::string::npos);
  auto read = [&](const char* name) {
    std::ifstream in(root_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string report = read("first.json");
  EXPECT_EQ(report.rfind("{\"frames\":120,\"variables\":", 0), 0u) << report;
  EXPECT_EQ(report, read("second.json"));
  EXPECT_EQ(read("middle.json").rfind("{\"frames\":60,\"variables\":", 0), 0u) << read("middle.json");
  EXPECT_TRUE(fs::exists(root_ / "shot.png"));
  EXPECT_TRUE(fs::exists(root_ / "game" / "Game.ini"));
  // The title's music (MIDI) and its sounds load without an error report.
  EXPECT_NE(report.find(",\"reports\":[]}"), std::string::npos) << report;

  // The same run with the decide key pressed on the title's menu: "New game" transfers the party
  // to the village.
  std::ofstream(root_ / "keys.txt") << "# New game\n50-51 ok\n";
  fs::create_directories(root_ / "saves");
  Result moved = Run(root_, base + "--input keys.txt --report moved.json --save-path saves");
  ASSERT_EQ(moved.status, 0) << moved.out;
  EXPECT_NE(moved.out, first.out);
  EXPECT_NE(report.find("\"map\":{\"id\":0,"), std::string::npos) << report;
  EXPECT_NE(read("moved.json").find("\"map\":{\"id\":1,"), std::string::npos) << read("moved.json");
  EXPECT_NE(read("moved.json").find(",\"reports\":[]}"), std::string::npos) << read("moved.json");
  EXPECT_TRUE(fs::exists(root_ / "saves" / "Game.ini"));

  const struct {
    std::string args, said;
  } bad[] = {{"-f game --shot 0 a.png", "--shot needs a frame (from 1) and an OUT.png"},
             {"-f game --report", "--report needs a file"},
             {"-f game --report-at 5", "--report-at needs a frame (from 1) and a FILE"},
             {"-f game --input", "--input needs a file"}};
  for (const auto& c : bad) {
    Result r = Run(root_, c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_EQ(r.out.rfind("Game: " + c.said + "\n", 0), 0u) << r.out;
  }
  Result folder = Run(root_, "-f game --frames 1 --input saves");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.out.find("saves: is a folder"), std::string::npos) << folder.out;
}

// "Start" is 1 in "Game.ini" while a start is under way: a start that died there leaves it, and
// the next start says so once and starts in a window; a clean start writes it back to 0.
TEST_F(GameRun, AStartThatDiedIsNamedOnTheNextStartOnce) {
  MakeGame(root_ / "game");
  const fs::path ini = root_ / "game" / "Game.ini";
  std::ofstream(ini, std::ios::binary) << "[DEFAULT]\r\r\nStart=1\r\nWindowModeFlag=0\r\n";
  auto read = [&] {
    std::ifstream in(ini, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // In the game's language (the demo's is Japanese), read before the marker is.
  const std::string env = "SDL_VIDEODRIVER=dummy LANG=C LC_ALL=C";
  const std::string said = "[起動中です、初期化処理を行っています] 前回の起動失敗を検知しました。";
  Result first = Run(root_, "-f game --frames 3", env);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_NE(first.out.find(said), std::string::npos) << first.out;
  EXPECT_NE(read().find("\r\nStart=0\r\n"), std::string::npos) << read();
  EXPECT_NE(read().find("\r\nWindowModeFlag=1\r\n"), std::string::npos) << read();
  Result second = Run(root_, "-f game --frames 3", env);
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find(said), std::string::npos) << second.out;
  // In software mode the marker is never written.
  std::ofstream(ini, std::ios::binary) << "[DEFAULT]\r\r\nStart=0\r\nSoftModeFlag=1\r\n";
  EXPECT_EQ(Run(root_, "-f game --frames 3", env).status, 0);
  EXPECT_NE(read().find("\r\nStart=0\r\n"), std::string::npos) << read();
}

// A display number beyond the machine's displays starts on the display the library takes.
TEST_F(GameRun, ADisplayNumberBeyondTheDisplaysStillStarts) {
  MakeGame(root_ / "game");
  std::ofstream(root_ / "game" / "Game.ini", std::ios::binary) << "[DEFAULT]\r\r\nDisplay_Number=9\r\n";
  Result r = Run(root_, "-f game --frames 3 --shot 3 shot.png");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(root_ / "shot.png"));
}

// A write folder that cannot be made is one line naming it, and an error.
TEST_F(GameRun, AWriteFolderThatCannotBeMadeIsOneLine) {
  MakeGame(root_ / "game");
  std::ofstream(root_ / "file") << "x";
  Result r = Run(root_, "-f game --frames 3 --save-path file/saves");
  EXPECT_EQ(r.status, 1);
  const std::string folder = fs::canonical(root_).string();
  EXPECT_EQ(r.out, "Game: cannot make the folder \"" + folder + "/file/saves/\" for the player's options, saves and "
                   "screenshots: \"" + folder + "/file\" cannot be made\n");
  // A missing one is made, with its parents.
  r = Run(root_, "-f game --frames 3 --save-path new/deeper/saves");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists(root_ / "new" / "deeper" / "saves" / "Game.ini"));
}

// A damaged "Game.dat" is moved aside at start-up, and the same run says why.
TEST_F(GameRun, ADamagedGameDatIsMovedAsideAndSaysWhy) {
  MakeGame(root_ / "game");
  const fs::path dat = root_ / "game" / "Data" / "BasicData" / "Game.dat";
  {
    std::fstream f(dat, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(20);
    f << "not the bytes it was written with";
  }
  Result r = Run(root_, "-f game --frames 3", "SDL_VIDEODRIVER=dummy LANG=C LC_ALL=C");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("[Read Error] The file " + fs::absolute(dat).string() +
                       " may be corrupted or missing. The file has been renamed."),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(dat));
  EXPECT_TRUE(fs::exists(dat.string() + ".broken"));
}

// Where no display can be opened the player says so and ends instead of running unseen.
TEST_F(GameRun, NoDisplayIsAnError) {
  MakeGame(root_ / "game");
  Result r = Run(root_, "-f game --frames 3", "");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no display could be opened"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Game: the media library did not start"), std::string::npos) << r.out;
}

// On a display a game marks its window class, named after its folder: a second copy of the same
// game is refused with a line that says so, while another game runs beside it. (Run on an X
// server of its own; without a display there is nothing to mark and the test skips.)
TEST(GameOnDisplay, ASecondCopyOfAGameIsRefusedAnotherGameRuns) {
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!display || !*display || (driver && std::string(driver) == "dummy")) GTEST_SKIP() << "needs a display";
  char pattern[] = "/tmp/vz-game-display-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  for (const char* name : {"first", "second"}) {
    fs::create_directories(root / name);
    fs::copy(fs::path(DEMO_GAME_DIR) / "Data", root / name / "Data", fs::copy_options::recursive);
  }
  fs::create_directories(root / "locks");
  // The first copy runs until its class is marked; the second copy and the other game start then.
  const std::string game = "VZ_LOCK_DIR='" + (root / "locks").string() + "' timeout 60 " GAME_PATH;
  int st = -1;
  const std::string out = tooltest::RunCommand(
      "cd '" + root.string() + "' || exit; " + game + " -f first --frames 100000 >/dev/null 2>&1 & first=$!; "
             "for i in $(seq 600); do ls locks/*.lock >/dev/null 2>&1 && break; sleep 0.1; done; " +
          game + " -f first --frames 3 2>&1; echo \"second copy: $?\"; " + game +
          " -f second --frames 3 >/dev/null 2>&1; echo \"other game: $?\"; kill $first; wait $first",
      &st);
  EXPECT_NE(out.find("Game: the game in \"first\" is already running\n"), std::string::npos) << out;
  EXPECT_NE(out.find("second copy: 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("other game: 0\n"), std::string::npos) << out;
  fs::remove_all(root);
}

}  // namespace
