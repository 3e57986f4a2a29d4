// The start-up's own pieces: the write folder made with every missing folder above it, a game's
// private fonts, whose faces answer to their names before the installed faces that stand in for
// them and go again at the shutdown, and the archives it holds in memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AsPlayer.h"
#include "Globals.h"
#include "RoVirozeruDraw.h"
#include "RuntimeSystem.h"
#include "Startup.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "VzArchive_.h"
#include "VzFont.h"
#include "VzLog.h"
#include "VzLogListener.h"
#include "runtime/presentation/DrawGameFixture.h"
#include "vzplat/Fonts.h"
#include "vzplat/WinUser.h"

namespace fs = std::filesystem;

namespace {

TEST(WriteFolder, IsMadeWithEveryMissingFolderAboveIt) {
  // No game yet: an earlier test's game folder, removed since, is not the folder looked from.
  Game_FolderPath.clear();
  RtSys_SetDisplayLanguage(1);
  vztest::TempFolder s("vz-startup");
  ASSERT_FALSE(s.empty());
  const std::string root = s.path().string() + "/";
  fs::create_directories(s.path() / "game");
  std::string error;
  // A game folder that takes files is the write folder.
  EXPECT_EQ(App_ChooseWriteFolder(root + "game/", "/nowhere", "", &error), root + "game/");

  // One that does not (here: missing) sends the files to the user's data folder, three levels
  // deep and not there yet.
  const std::string chosen = App_ChooseWriteFolder(root + "gone/game/", root + "a/b/c", "", &error);
  ASSERT_EQ(chosen.rfind(root + "a/b/c/vuzor/game-", 0), 0u) << chosen << " " << error;
  EXPECT_EQ(chosen.back(), '/');
  EXPECT_TRUE(fs::is_directory(chosen));
  // The same game always gets the same folder; another game another.
  EXPECT_EQ(App_ChooseWriteFolder(root + "gone/game/", root + "a/b/c", "", &error), chosen);
  EXPECT_NE(App_ChooseWriteFolder(root + "other/game/", root + "a/b/c", "", &error), chosen);

  // A user without ~/.local/share, and one whose XDG_DATA_HOME says where.
  fs::create_directories(s.path() / "home");
  {
    vztest::EnvSet home("HOME", (root + "home").c_str());
    vztest::EnvSet xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(App_DataHome(), root + "home/.local/share");
    const std::string under = App_ChooseWriteFolder(root + "gone/game/", App_DataHome(), "", &error);
    EXPECT_EQ(under.rfind(root + "home/.local/share/vuzor/game-", 0), 0u) << under << " " << error;
    EXPECT_TRUE(fs::is_directory(under));
    vztest::EnvSet deep("XDG_DATA_HOME", (root + "x/y/z").c_str());
    EXPECT_EQ(App_DataHome(), root + "x/y/z");
  }

  // A save path that is missing is made, its parents with it.
  EXPECT_EQ(App_ChooseWriteFolder(root + "game/", "/nowhere", root + "saves/one/two", &error), root + "saves/one/two/");
  EXPECT_TRUE(fs::is_directory(s.path() / "saves" / "one" / "two"));

  // One that cannot be made is said in one line naming it; nothing is chosen.
  std::ofstream(s.path() / "file") << "x";
  error.clear();
  EXPECT_EQ(App_ChooseWriteFolder(root + "game/", "/nowhere", root + "file/saves", &error), "");
  EXPECT_EQ(error, "Cannot make the folder \"" + root + "file/saves/\" for the player's options, saves and screenshots: \"" +
                       root + "file\" cannot be made (Not a directory)");
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // With the system's reason when the system gave one.
  EXPECT_EQ(App_ChooseWriteFolder(root + "game/", "/nowhere", "/proc/nope", &error), "");
  EXPECT_EQ(error, "Cannot make the folder \"/proc/nope/\" for the player's options, saves and screenshots "
                   "(No such file or directory)");
  EXPECT_EQ(App_ChooseWriteFolder(root + "gone/game/", root + "file", "", &error), "");
  EXPECT_NE(error.find(root + "file/vuzor/game-"), std::string::npos) << error;

  // A save path through another user's link in a shared folder is refused, whatever the kernel's
  // setting for those links: nothing is made or written where it leads.
  if (geteuid() == 0) {
    fs::create_directories(s.path() / "shared");
    ASSERT_EQ(chmod((s.path() / "shared").c_str(), 01777), 0);
    fs::create_directories(s.path() / "victim");
    fs::create_directory_symlink(s.path() / "victim", s.path() / "shared" / "sp");
    ASSERT_EQ(lchown((s.path() / "shared" / "sp").c_str(), 4242, 4242), 0);
    for (const char* named : {"shared/sp", "shared/sp/saves"}) {
      error.clear();
      EXPECT_EQ(App_ChooseWriteFolder(root + "game/", "/nowhere", root + named, &error), "") << named;
      EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
      EXPECT_TRUE(fs::is_empty(s.path() / "victim")) << named;
    }
  }

  // A save path the player cannot write into is refused at the start, not met at every save.
  fs::create_directories(s.path() / "ro");
  fs::permissions(s.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(vztest::AsPlayer([&] {
    std::string said;
    return App_ChooseWriteFolder(root + "game/", "/nowhere", root + "ro", &said).empty() &&
           said == "Cannot write into the folder \"" + root + "ro/\" for the player's options, saves and screenshots (Permission denied)";
  }));
  fs::permissions(s.path() / "ro", fs::perms::owner_all);
}

class PrivateFonts : public drawtest::DrawGame {
 protected:
  void TearDown() override {
    App_RemovePrivateFonts();
    DrawGame::TearDown();
  }
  void Copy(const std::string& fixture, const std::string& to) {
    fs::copy_file(std::string(VZ_TEST_DATA) + "/fonts/" + fixture, folder_ + "/" + to,
                  fs::copy_options::overwrite_existing);
  }
  // The pixels of "AB" in the face of that name at 24 pixels, white on black.
  std::vector<uint32_t> Draw(const char* face) {
    Clear(0);
    const int font = VuZor::Font_CreateByName(face, 24, 1, 0, -1, 0, 0, -1);
    EXPECT_GE(font, 0) << face;
    VuZor::Font_DrawString(4, 4, "AB", 0xFFFFFF, font, 0, 0);
    VuZor::Font_DeleteHandle(font);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) pixels.push_back(Pixel(x, y));
    return pixels;
  }
};

TEST_F(PrivateFonts, AGamesOwnFaceIsDrawnBeforeTheFaceThatStandsInForItsName) {
  StartLibrary(160, 120);
  const std::vector<uint32_t> installed = Draw("ＭＳ ゴシック");
  // The game's fonts: in its folder a face named like the Windows gothic face and a file that is
  // no font, in its data folder the tests' face.
  Copy("VzTestGothic.ttf", "Own.ttf");
  std::ofstream(folder_ + "/Broken.ttc") << "not a font";
  Copy("VzTestSans.ttf", "Data/Extra.TTF");
  // Links: to a font file out of the game folder (left out, as pictures and sounds are), and to
  // one inside it.
  fs::create_symlink(std::string(VZ_TEST_DATA) + "/fonts/VzTestSans.ttf", folder_ + "/Away.ttf");
  fs::create_symlink("../Own.ttf", folder_ + "/Data/Again.ttf");
  App_AddPrivateFonts();
  EXPECT_EQ(App_PrivateFonts,
            (std::vector<std::string>{"Own.ttf", "Broken.ttc", "Data/Again.ttf", "Data/Extra.TTF"}));
  EXPECT_FALSE(vzplat::FontRemovePrivateFile((std::string(VZ_TEST_DATA) + "/fonts/VzTestSans.ttf").c_str()));
  const std::vector<uint32_t> own = Draw("ＭＳ ゴシック");
  EXPECT_NE(own, installed);
  EXPECT_EQ(Draw("MS Gothic"), own);  // the face's English name
  EXPECT_EQ(VuZor::Font_IsFaceNameInstalled("VzTest Sans", -1), 1);

  // Gone again at the shutdown; the same file added by its path draws what the game's did.
  App_RemovePrivateFonts();
  EXPECT_TRUE(App_PrivateFonts.empty());
  EXPECT_EQ(Draw("ＭＳ ゴシック"), installed);
  EXPECT_EQ(VuZor::Font_IsFaceNameInstalled("VzTest Sans", -1), 0);
  // (A path no root holds is refused: the same file is put in the game folder.)
  Copy("VzTestGothic.ttf", "Later.ttf");
  ASSERT_TRUE(vzplat::FontAddPrivateFile((folder_ + "/Later.ttf").c_str()));
  EXPECT_EQ(Draw("ＭＳ ゴシック"), own);
  EXPECT_TRUE(vzplat::FontRemovePrivateFile((folder_ + "/Later.ttf").c_str()));
}

// A game's font is served from its own file as the one resolution opened it, not from a copy of
// it in memory: a font padded to hundreds of megabytes costs the pages its faces read.
TEST_F(PrivateFonts, AGamesFontIsReadFromItsFileNotCopied) {
  StartLibrary(160, 120);
  const std::vector<uint32_t> installed = Draw("ＭＳ ゴシック");
  Copy("VzTestGothic.ttf", "Own.ttf");
  fs::resize_file(folder_ + "/Own.ttf", uintmax_t{256} << 20);
  App_AddPrivateFonts();
  ASSERT_EQ(App_PrivateFonts, std::vector<std::string>{"Own.ttf"});
  EXPECT_NE(Draw("ＭＳ ゴシック"), installed);
  const fs::path own = fs::canonical(folder_ + "/Own.ttf");
  int servedFromTheFile = 0;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(fd.path(), ec);
    EXPECT_EQ(target.string().rfind("/memfd:", 0), std::string::npos) << target;
    servedFromTheFile += !ec && target == own;
  }
  EXPECT_GE(servedFromTheFile, 1);
}

std::u16string g_logged;

// Each font a game adds keeps its file open: a game adds at most 64 (in name order), and their
// descriptors go when they are taken away.
TEST_F(PrivateFonts, AGameAddsAtMost64FontsAndTheirFilesCloseWhenTheyGo) {
  StartLibrary(160, 120);
  auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  // What stays open for the run (the log's file, fontconfig's) is opened before the count.
  VuZor::Log_AddTextUtf16(u"\n");
  Copy("VzTestSans.ttf", "F099.ttf");
  App_AddPrivateFonts();
  App_RemovePrivateFonts();
  fs::remove(folder_ + "/F099.ttf");
  const auto before = descriptors();
  for (int i = 0; i < 70; ++i) Copy("VzTestSans.ttf", "F" + std::to_string(100 + i) + ".ttf");
  g_logged.clear();
  VuZor::Log_SetListener([](const char16_t* text, void*) { g_logged += text; }, nullptr);
  App_AddPrivateFonts();
  VuZor::Log_SetListener(nullptr, nullptr);
  ASSERT_EQ(App_PrivateFonts.size(), 64u);
  EXPECT_EQ(App_PrivateFonts.back(), "F163.ttf");
  EXPECT_EQ(g_logged, u"The game ships 6 more font files than the 64 a game may add: they are not added.\n");
  EXPECT_EQ(descriptors() - before, 64);
  App_RemovePrivateFonts();
  EXPECT_EQ(descriptors(), before);
}

class Preload : public drawtest::DrawGame {
 protected:
  void SetUp() override {
    DrawGame::SetUp();
    StartLibrary(160, 120);
    VuZor::Archive_SetGameFolder(std::u16string(folder_.begin(), folder_.end()).c_str());
  }
  void TearDown() override {
    vzplat::Process_SetTerminationSignalForTest(0);
    App_ReleasePreloadedArchives();
    VuZor::Archive_SetGameFolder(nullptr);
    DrawGame::TearDown();
  }
  // An archive of exactly `size` bytes (at least its own), its data start moved on over a hole.
  int64_t Archive(const std::string& name, int64_t size = 0) {
    tavo::Options o;
    o.plainTables = true;
    const std::vector<uint8_t> bytes = tavo::Write({tavo::File("a.txt", "alpha")}, o);
    const int64_t gap = std::max<int64_t>(size - int64_t(bytes.size()), 0);
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 64);
    for (size_t field : {8, 16}) {
      uint64_t at;
      memcpy(&at, header.data() + field, 8);
      at += uint64_t(gap);
      memcpy(header.data() + field, &at, 8);
    }
    std::ofstream out(folder_ + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 64);
    out.seekp(64 + gap);
    out.write(reinterpret_cast<const char*>(bytes.data() + 64), std::streamsize(bytes.size() - 64));
    out.close();
    return int64_t(fs::file_size(folder_ + "/" + name));
  }
};

// The data archive alone, held while it is smaller than 128 MiB and than the budget; measured from
// its file, so one of exactly 128 MiB is not read at all.
TEST_F(Preload, TheDataArchiveIsHeldBelow128MiBAndBelowTheBudget) {
  const std::string path = folder_ + "/Data.tavo";
  const int64_t size = Archive("Data.tavo");
  const std::vector<std::string> held = {path};
  EXPECT_EQ(App_PreloadArchives(size + 1), held);
  EXPECT_EQ(App_PreloadArchives(size), std::vector<std::string>());
  EXPECT_EQ(App_PreloadArchives(size + 1), held);  // the last one's bytes were given back
  ASSERT_EQ(Archive("Data.tavo", 134217727), 134217727);
  EXPECT_EQ(App_PreloadArchives(int64_t{1} << 40), held);
  ASSERT_EQ(Archive("Data.tavo", 134217728), 134217728);
  EXPECT_EQ(App_PreloadArchives(int64_t{1} << 40), std::vector<std::string>());
  // A pending end stops the read: the archive is read from the disk.
  ASSERT_EQ(Archive("Data.tavo", 5 << 20), 5 << 20);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(App_PreloadArchives(int64_t{1} << 40), std::vector<std::string>());
}

// Without the data archive, the data folder's archives in the order of their names, each held while
// it is smaller than what the ones before left of the budget.
TEST_F(Preload, TheDataFolderArchivesShareTheBudget) {
  const int64_t a = Archive("Data/A.tavo", 3000), b = Archive("Data/b.TAVO");
  Archive("Data/C.txt");
  const std::string pathA = folder_ + "/Data/A.tavo", pathB = folder_ + "/Data/b.TAVO";
  EXPECT_EQ(App_PreloadArchives(a + b + 1), (std::vector<std::string>{pathA, pathB}));
  EXPECT_EQ(App_PreloadArchives(a + b), std::vector<std::string>{pathA});
  EXPECT_EQ(App_PreloadArchives(b + 1), std::vector<std::string>{pathB});
  // A pending end leaves the rest, small as they are, to be read from the disk.
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(App_PreloadArchives(a + b + 1), std::vector<std::string>());
}

}  // namespace
