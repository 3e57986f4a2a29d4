// The write folder under the user's data folder: one plain name per game, whatever the game folder
// is called, a hash of its path that no one can make collide, the game's own only, and the player's
// files of earlier versions taken in.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "Startup.h"
#include "SystemSha256.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class WriteFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    RtSys_SetDisplayLanguage(1);
    ASSERT_TRUE(temp_.Make("vz-writefolder"));
    root_ = temp_.string() + "/";
    // Deep enough that eleven climbs from "vuzor" stay in the test's folder.
    home_ = root_ + "a/b/c/d/e/f/g/h/i/j/k/l/home";
    fs::create_directories(home_);
  }
  void TearDown() override { RtSys_SetWriteFolder(std::string()); }

  // The folder a game at `game` (its path, no "/" at the end) is to get, its last name given
  // in its plain form.
  std::string Expected(const std::string& game, const std::string& plain) {
    return home_ + "/vuzor/" + plain + "-" + vztest::SystemSha256(game).substr(0, 16) + "/";
  }
  // Every file and folder under the test's folder but the data folder's "vuzor".
  std::vector<std::string> Outside() {
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = it->path().string();
      if (path.rfind(home_ + "/vuzor", 0) == 0) continue;
      if ((home_ + "/vuzor").rfind(path, 0) == 0) continue;  // a folder above it
      found.push_back(path);
    }
    return found;
  }
  // The name earlier versions gave the folder: the last name and the low 32 bits of a 64-bit
  // FNV-1a of the path, its start value as they had it (a digit short of the usual one).
  static std::string OldName(const std::string& gameWithSlash, const std::string& last) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : gameWithSlash) {
      h ^= c;
      h *= 1099511628211ull;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%08x", unsigned(h));
    return last + tail;
  }

  vztest::TempFolder temp_;
  std::string root_, home_;
};

// A game folder that takes no files (here: missing) of any name gets one plain folder right in
// "vuzor", its name within the longest a name may be, with its game's path in it.
TEST_F(WriteFolder, IsOnePlainNameInTheDataFolderWhateverTheGameIsCalled) {
  std::string japanese;
  for (int i = 0; i < 42; ++i) japanese += "冒険";  // 84 characters, 252 bytes
  struct Row {
    std::string last, plain;
  } rows[] = {
      {"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\tmp\\pwn", "_.._.._.._.._.._.._.._.._.._.._tmp_pwn"},
      {"..\\..\\..\\evil", "_.._.._evil"},
      {"RPG\\v1", "RPG_v1"},
      // Cut where a character starts: 79 of them and the hash's 17 bytes make 254.
      {japanese, japanese.substr(0, 79 * 3)},
      {"...hidden\x01\x7f" "a\xff" "b\xc2\x85" "c", "hidden__a_b__c"},
      {"Quest", "Quest"},
  };
  for (const Row& row : rows) {
    const std::string game = root_ + "games/" + row.last;
    std::string error;
    const std::string chosen = App_ChooseWriteFolder(game + "/", home_, "", &error);
    EXPECT_EQ(chosen, Expected(game, row.plain)) << error;
    EXPECT_TRUE(fs::is_directory(chosen)) << chosen;
    EXPECT_LE(fs::path(chosen).parent_path().filename().string().size(), 255u);
    EXPECT_EQ(Read(chosen + ".vuzor-game"), game + "\n");
    // The same game gets it again.
    EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), chosen) << error;
  }
  EXPECT_EQ(Outside(), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ + "/vuzor"), fs::directory_iterator()), std::size(rows));
}

// A folder that names another game is never written for this one: the start is refused, naming the
// folder and the game it belongs to. One that names no game (no marker, an empty one, or one that
// is a link out) is taken.
TEST_F(WriteFolder, ThatBelongsToAnotherGameIsNeverWritten) {
  const std::string game = root_ + "games/Quest";
  const std::string folder = Expected(game, "Quest");
  Write(folder + ".vuzor-game", root_ + "games/Other\n");
  Write(folder + "SaveData01.sav", "theirs");
  // The game's files under the old name do not go there either.
  const std::string old = home_ + "/vuzor/" + OldName(game + "/", "Quest") + "/";
  Write(old + "SaveData02.sav", "mine");
  std::string error;
  EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), "");
  EXPECT_EQ(Read(old + "SaveData02.sav"), "mine");
  EXPECT_EQ(error, "The folder \"" + folder + "\" holds the player's options and saves of another game (\"" + root_ +
                       "games/Other\"), so this game does not use it: move it away, then start the game");
  EXPECT_EQ(Read(folder + "SaveData01.sav"), "theirs");
  EXPECT_EQ(Read(folder + ".vuzor-game"), root_ + "games/Other\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

  // A marker that only starts with this game's path is another game's too.
  Write(folder + ".vuzor-game", game + "/x\n");
  EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), "");

  // Without a marker the folder is this game's, and says so from now on; so with one that holds
  // nothing (a crash or a full disk while it was written), whose saves stay the player's.
  for (const char* unfinished : {"", "\n"}) {
    Write(folder + ".vuzor-game", unfinished);
    EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), folder) << error;
    EXPECT_EQ(Read(folder + ".vuzor-game"), game + "\n");
  }
  fs::remove(folder + ".vuzor-game");
  EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), folder) << error;
  EXPECT_EQ(Read(folder + ".vuzor-game"), game + "\n");
  EXPECT_EQ(Read(folder + "SaveData01.sav"), "theirs");

  // A marker that is a link out of the folder is no marker: it is replaced, what it led to stays.
  Write(root_ + "outside.txt", game + "\n");
  fs::remove(folder + ".vuzor-game");
  fs::create_symlink(root_ + "outside.txt", folder + ".vuzor-game");
  EXPECT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), folder) << error;
  EXPECT_FALSE(fs::is_symlink(folder + ".vuzor-game"));
  EXPECT_EQ(Read(folder + ".vuzor-game"), game + "\n");
  EXPECT_EQ(Read(root_ + "outside.txt"), game + "\n");
}

// The player's files in the folder of the name earlier versions gave are taken in on the first
// start: the whole folder when the new one is not there yet, else each file that replaces none
// (the others stay where they were).
TEST_F(WriteFolder, TakesInThePlayersFilesUnderTheOldName) {
  const std::string game = root_ + "games/Quest";
  const std::string folder = Expected(game, "Quest");
  const std::string old = home_ + "/vuzor/" + OldName(game + "/", "Quest") + "/";
  Write(old + "Game.ini", "options");
  Write(old + "Save/SaveData01.sav", "save one");
  std::string error;
  ASSERT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), folder) << error;
  EXPECT_EQ(Read(folder + "Game.ini"), "options");
  EXPECT_EQ(Read(folder + "Save/SaveData01.sav"), "save one");
  EXPECT_EQ(Read(folder + ".vuzor-game"), game + "\n");
  EXPECT_FALSE(fs::exists(old));

  // An earlier version run again since: its new files come in, a file of the same name stays.
  Write(old + "Game.ini", "older options");
  Write(old + "Save/SaveData01.sav", "older save");
  Write(old + "SaveData02.sav", "save two");
  ASSERT_EQ(App_ChooseWriteFolder(game + "/", home_, "", &error), folder) << error;
  EXPECT_EQ(Read(folder + "Game.ini"), "options");
  EXPECT_EQ(Read(folder + "SaveData02.sav"), "save two");
  EXPECT_EQ(Read(folder + "Save/SaveData01.sav"), "save one");
  EXPECT_EQ(Read(old + "Game.ini"), "older options");
  EXPECT_EQ(Read(old + "Save/SaveData01.sav"), "older save");
  EXPECT_FALSE(fs::exists(old + "SaveData02.sav"));

  // Another game's folder of the old name stays as it is.
  const std::string other = root_ + "games/Other";
  const std::string otherOld = home_ + "/vuzor/" + OldName(other + "/", "Other") + "/";
  Write(otherOld + ".vuzor-game", game + "\n");
  Write(otherOld + "SaveData01.sav", "mine");
  ASSERT_EQ(App_ChooseWriteFolder(other + "/", home_, "", &error), Expected(other, "Other")) << error;
  EXPECT_EQ(Read(otherOld + "SaveData01.sav"), "mine");
  EXPECT_FALSE(fs::exists(Expected(other, "Other") + "SaveData01.sav"));
}

}  // namespace
