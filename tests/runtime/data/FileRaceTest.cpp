// Another program that may change the game folder (a shared or group-writable one) swaps a folder
// or a link while the game writes and reads: nothing lands outside the folder, nothing outside is
// overwritten, and nothing outside is read, whenever the swap falls.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "DataTestUtil.h"
#include "VzFile.h"
#include "VzHandle.h"

using namespace datatest;
namespace fs = std::filesystem;

namespace {

class FileRace : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    fs::create_directories("game/Save");
    fs::create_directories("outside");
    WriteText("outside/victim.txt", "victim");
    Game_FolderPath = (dir_ / "game").string() + "/";
    game_ = Game_FolderPath;
    RtSys_SyncFileRoots();  // the library's own opens below find it as the game folder
  }
  // Runs `flip` over and over on a thread of its own while `work` runs once.
  template <class Flip, class Work>
  static void WhileFlipping(Flip flip, Work work) {
    std::atomic<bool> done{false};
    std::thread flipper([&] {
      while (!done.load()) flip();
    });
    work();
    done = true;
    flipper.join();
  }
  // Points the link `name` at `target` in one step (a new link renamed over the old one).
  static void Repoint(const std::string& name, const std::string& target) {
    const std::string temporary = name + ".flip";
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) == 0) rename(temporary.c_str(), name.c_str());
  }
  static size_t Entries(const fs::path& folder) {
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  std::string game_;
  static constexpr int kRounds = 2000;
};

TEST_F(FileRace, AFolderExchangedWithALinkOutReceivesNothing) {
  // "Save" and a script's folder trade places with links out of the game folder, over and over.
  fs::create_directories("game/Notes");
  fs::create_directory_symlink(dir_ / "outside", "game/SaveOut");
  fs::create_directory_symlink("../outside", "game/NotesOut");
  int saved = 0, written = 0;
  WhileFlipping(
      [] {
        renameat2(AT_FDCWD, "game/Save", AT_FDCWD, "game/SaveOut", RENAME_EXCHANGE);
        renameat2(AT_FDCWD, "game/Notes", AT_FDCWD, "game/NotesOut", RENAME_EXCHANGE);
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          saved += RtSys_ReplaceFile(game_ + "Save/SaveData01.sav", "save", 4, false);
          written += RtSys_WriteWholeFile(game_ + "Notes/out.txt", "text");
        }
      });
  EXPECT_EQ(Entries("outside"), 1u);
  EXPECT_EQ(ReadText("outside/victim.txt"), "victim");
  // The writes that found the folders in place landed in them.
  EXPECT_GT(saved + written, 0);
}

TEST_F(FileRace, ASaveLinkRepointedOutNeverHasItsTargetWritten) {
  WriteText("game/Save/in.sav", "in");
  const std::string link = "game/Save/SaveData01.sav";
  const std::string out = (dir_ / "outside/victim.txt").string();
  Repoint(link, "in.sav");
  bool toOut = false;
  WhileFlipping(
      [&] {
        Repoint(link, toOut ? out : "in.sav");
        toOut = !toOut;
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          RtSys_ReplaceFile(game_ + "Save/SaveData01.sav", "new", 3, false);
          RtSys_WriteWholeFile(game_ + "Save/SaveData01.sav", "new");
        }
      });
  EXPECT_EQ(ReadText("outside/victim.txt"), "victim");
  EXPECT_EQ(Entries("outside"), 1u);
}

TEST_F(FileRace, AReadLinkFlippedOutNeverReadsWhatIsOutside) {
  WriteText("game/Save/inside.txt", "inside");
  const std::string link = "game/Save/read.txt";
  const std::string out = (dir_ / "outside/victim.txt").string();
  Repoint(link, "inside.txt");
  ASSERT_EQ(RtSys_ReadWholeFile(game_ + "Save/read.txt", 100), "inside");
  // And a plain file that trades places with a link out.
  WriteText("game/Save/plain.txt", "plain");
  fs::create_symlink(out, "game/Save/plainOut");
  bool toOut = true;
  int outsideReads = 0;
  WhileFlipping(
      [&] {
        Repoint(link, toOut ? out : "inside.txt");
        toOut = !toOut;
        renameat2(AT_FDCWD, "game/Save/plain.txt", AT_FDCWD, "game/Save/plainOut", RENAME_EXCHANGE);
      },
      [&] {
        for (int i = 0; i < kRounds * 2; ++i)
          outsideReads += RtSys_ReadWholeFile(game_ + (i % 2 ? "save/READ.txt" : "Save/plain.TXT"), 100) == "victim";
      });
  EXPECT_EQ(outsideReads, 0);
}

// A file is read from its one open to its end: what takes its name after the open (here a shorter
// file) sets neither how much is read nor where the read stops. A file past the limit is told apart
// from one that ends at it.
TEST_F(FileRace, AnOpenFileIsReadWholeWhateverTakesItsNameAfter) {
  const std::string whole(200000, 'w');
  // The size the name has after the swap only sizes the first read: too small, none, too large.
  for (const int64_t hint : {int64_t{5}, int64_t{-1}, int64_t{1} << 40}) {
    for (const int64_t limit : {int64_t{200000}, int64_t{199999}, int64_t{300000}}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", hint " << hint);
      WriteText("game/Save/data.txt", whole);
      const std::u16string wide = RtSys_MultiByteToWide(65001, (game_ + "save/DATA.txt").c_str(), game_.size() + 13);
      const int handle = VuZor::File_OpenReadW(wide.c_str(), 0);
      ASSERT_GT(handle, 0);
      WriteText("game/Save/short.txt", "short");
      fs::rename("game/Save/short.txt", "game/Save/data.txt");
      std::vector<uint8_t> bytes;
      EXPECT_EQ(RtSys_ReadOpenFile(handle, limit, &bytes, hint), limit >= int64_t(whole.size()) ? 1 : 0);
      VuZor::Handle_Delete(handle);
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), whole.substr(0, size_t(limit)));
    }
  }
}

}  // namespace
