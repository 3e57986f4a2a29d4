// Game as the user starts it: a game runs its frames and ends; a folder without a game, a
// "Game.dat" that does not read, a bad argument or a missing display is one line and an error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
  void MakeGame(const fs::path& folder) {
    fs::create_directories(folder / "Data" / "BasicData");
    std::vector<uint8_t> bytes = gdw::MakeGameDat(gdw::DefaultGameDatContent());
    std::ofstream(folder / "Data" / "BasicData" / "Game.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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
  // Without -f, the current folder when it holds a game.
  r = Run(root_ / "game", "--frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // A game whose data is an archive.
  fs::create_directories(root_ / "packed");
  std::vector<uint8_t> gameDat = gdw::MakeGameDat(gdw::DefaultGameDatContent());
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(),
                              {tavo::Folder("BasicData", {tavo::File("Game.dat", gameDat)})}, tavo::Options()));
  r = Run(root_, "-f packed --frames 3");
  EXPECT_EQ(r.status, 0) << r.out;
  // Packed with a key of its own: played with the key in either form; without it, or with
  // another, the line says the key is wrong.
  tavo::Options keyed;
  keyed.keyString = "own key";
  ASSERT_TRUE(tavo::WriteFile((root_ / "packed" / "Data.tavo").string(),
                              {tavo::Folder("BasicData", {tavo::File("Game.dat", gameDat)})}, keyed));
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

// Where no display can be opened the player says so and ends instead of running unseen.
TEST_F(GameRun, NoDisplayIsAnError) {
  MakeGame(root_ / "game");
  Result r = Run(root_, "-f game --frames 3", "");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no display could be opened"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Game: the media library did not start"), std::string::npos) << r.out;
}

}  // namespace
