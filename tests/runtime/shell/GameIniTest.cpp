// "Game.ini": what the reader takes from hand-edited texts, the bytes the writer writes, and a
// file that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Globals.h"
#include "MsgCatalogue.h"
#include "RuntimeSystem.h"
#include "shell/GameIni.h"
#include "GameIniOptions.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

using gameini::Options;
using gameini::Parse;

class GameIni : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vz-gameini"));
    folder_ = temp_.path();
    App_WriteFolderPath = folder_.string() + "/";
    Game_FolderPath = App_WriteFolderPath;
    Msg_DisplayLanguage = 0;
    RtSys_SetMessageBoxesOnScreen(false);
    RtSys_ClearShownMessageBoxes();
    Config_ResetOptions();
  }
  void TearDown() override {
    temp_.Remove();
    App_WriteFolderPath.clear();
    Game_FolderPath.clear();
    Config_ResetOptions();
  }
  std::string ReadBack() {
    std::ifstream in(folder_ / "Game.ini", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  vztest::TempFolder temp_;
  fs::path folder_;
};

TEST(GameIniText, EveryOptionHasItsDefaultWithoutAFile) {
  const Options o = Parse("");
  EXPECT_EQ(o.start, 0);
  EXPECT_EQ(o.soft, 0);
  EXPECT_EQ(o.window, 1);
  EXPECT_EQ(o.sound, 3);
  EXPECT_EQ(o.skip, 0);
  EXPECT_EQ(o.proxy, "");
  EXPECT_EQ(o.port, "");
  EXPECT_EQ(o.shot, 1);
  EXPECT_EQ(o.f12, 1);
  EXPECT_EQ(o.display, 0);
  EXPECT_EQ(o.oldDx, 0);
  EXPECT_EQ(o.clip, 1);
  EXPECT_EQ(o.mainText, 0);
  EXPECT_EQ(o.selected, 0);
}

TEST(GameIniText, NumbersAreReadByTheirWidthAfterSpacesGo) {
  struct Case {
    const char* text;
    int32_t Options::*field;
    int32_t want;
  } cases[] = {
      {"SoftModeFlag = 1\r\n", &Options::soft, 1},
      {"softmodeflag=1\r\n", &Options::soft, 0},         // another letter case: the default
      {"SEandBGM=12\r\n", &Options::sound, 1},           // one character
      {"Display_Number=12\r\n", &Options::display, 1},
      {"WindowModeFlag=10\r\n", &Options::window, 10},   // two characters
      {"WindowModeFlag=-1\r\n", &Options::window, -1},
      {"WindowModeFlag=123\r\n", &Options::window, 12},
      {"SoftModeFlag=-1\r\n", &Options::soft, 0},        // a lone sign
      {"FrameSkip=x\r\n", &Options::skip, 0},
      {"Start=1\r\nSoftModeFlag=1\r\n", &Options::start, 1},  // no "[DEFAULT]" line
      {"[DEFAULT]\r\r\nStart=42junk\r\n", &Options::start, 42},
      {"F12_Reset=0\r\nF12_Reset=1\r\n", &Options::f12, 0},   // the first occurrence wins
      {"ClipBoard_Use=0ScreenShotFlag=0", &Options::shot, 0},  // anywhere, several on one line
      {"ClipBoard_Use=0ScreenShotFlag=0", &Options::clip, 0},
      {"SEandBGM=2  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\n", &Options::sound, 2},
      {"Old_DirectX_Use=\t1\r\n", &Options::oldDx, 0},   // the one character is the tab
      {"MainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1", &Options::mainText, 1},
      {"MainText_to_ClipBoard=1\r\nSelectedText_to_ClipBoard_F2=1", &Options::selected, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text).*c.field, c.want) << c.text;
}

TEST(GameIniText, ProxyTextsLoseTheCharacterBeforeTheLineEnd) {
  struct Case {
    const char* text;
    const char* proxy;
    const char* port;
  } cases[] = {
      {"Proxy=abc\r\nProxyPort=8080\r\n", "abc", "8080"},
      {"Proxy=abc\nProxyPort=8080\n", "ab", "808"},       // bare line feeds
      {"Proxy=abc", "ab", ""},                           // the very end of the text
      {"Proxy=\r\nProxyPort=\n", "", ""},
      {"Proxy=", "", ""},
      {"Proxy=my host\r\n", "myhost", ""},               // spaces removed
      {"ProxyPort=1\r\n", "", "1"},                      // "ProxyPort=" is not "Proxy="
  };
  for (const Case& c : cases) {
    const Options o = Parse(c.text);
    EXPECT_EQ(o.proxy, c.proxy) << c.text;
    EXPECT_EQ(o.port, c.port) << c.text;
  }
}

TEST_F(GameIni, WritesTheFileByteForByteAndReadsItBack) {
  SoftModeFlag = 1;
  WindowModeFlag = 0;
  SEandBGM = 2;
  App_ProxyAddress = "NO";
  App_ProxyPort = "";
  Display_Number = 2;
  ASSERT_EQ(Config_WriteGameIni(1, 2), 1);
  const std::string want =
      "[DEFAULT]\r\r\nStart=1\r\nSoftModeFlag=1\r\nWindowModeFlag=0\r\n"
      "SEandBGM=2  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=2\r\nProxy=NO\r\n"
      "ProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=2\r\nOld_DirectX_Use=0\r\n"
      "ClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n";
  EXPECT_EQ(ReadBack(), want);

  Config_ResetOptions();
  int32_t start, soft, window, sound, skip;
  EXPECT_EQ(Config_ReadGameIni(&start, &soft, &window, &sound, &skip), 1);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(soft, 1);
  EXPECT_EQ(window, 0);
  EXPECT_EQ(sound, 2);
  EXPECT_EQ(skip, 2);
  EXPECT_EQ(App_ProxyAddress, "NO");
  EXPECT_EQ(Display_Number, 2);

  // In English the comment is English; a proxy longer than any fixed buffer is written whole.
  Msg_DisplayLanguage = 1;
  App_ProxyAddress = std::string(40000, 'p');
  ASSERT_EQ(Config_WriteGameIni(0, 0), 1);
  const std::string english = ReadBack();
  EXPECT_NE(english.find("SEandBGM=3  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\r\n"), std::string::npos);
  EXPECT_NE(english.find("Proxy=" + std::string(40000, 'p') + "\r\nProxyPort="), std::string::npos);
}

TEST_F(GameIni, ReadsNoMoreThanTheFirst4999Bytes) {
  // A key whose "=" lies at byte 4999 is cut off; one whose value byte is the 4999th is read.
  std::string text(4990, '#');
  std::ofstream(folder_ / "Game.ini", std::ios::binary) << text + "F12_Reset=0";  // '=' at index 4999
  int32_t start, soft, window, sound, skip;
  Config_ReadGameIni(&start, &soft, &window, &sound, &skip);
  EXPECT_EQ(F12_Reset, 1);
  std::ofstream(folder_ / "Game.ini", std::ios::binary) << std::string(4987, '#') + "F12_Reset=0";
  Config_ReadGameIni(&start, &soft, &window, &sound, &skip);
  EXPECT_EQ(F12_Reset, 0);
  // A zero byte ends the text.
  std::ofstream(folder_ / "Game.ini", std::ios::binary) << std::string("SEandBGM=1\0FrameSkip=2", 23);
  Config_ReadGameIni(&start, &soft, &window, &sound, &skip);
  EXPECT_EQ(sound, 1);
  EXPECT_EQ(skip, 0);
}

// The file is written at the start, when the window opens and at the end: what keeps it from being
// written is told once, with its path and the cause, until a write of it succeeds.
TEST_F(GameIni, AFileThatCannotBeWrittenIsToldOnceWithItsPathAndWhy) {
  // A folder in the file's place refuses the write for every user, root included.
  fs::create_directories(folder_ / "Game.ini" / "kept");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Config_WriteGameIni(1, 0), 0);
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  ASSERT_EQ(n, 1u);
  const std::string said = (folder_ / "Game.ini").string() + "に書き込めませんでした。\r\nその名前のフォルダがあるため、ファイルを置けません。";
  EXPECT_EQ(boxes[0].text, said);
  EXPECT_EQ(boxes[0].caption, "書き込みエラー");
  EXPECT_TRUE(fs::exists(folder_ / "Game.ini" / "kept"));
  // Written again once the folder is gone, and told again when it is back.
  fs::remove_all(folder_ / "Game.ini");
  EXPECT_EQ(Config_WriteGameIni(1, 0), 1);
  fs::remove(folder_ / "Game.ini");
  fs::create_directories(folder_ / "Game.ini");
  EXPECT_EQ(Config_WriteGameIni(1, 0), 0);
  EXPECT_EQ(Config_WriteGameIni(1, 0), 0);
  boxes = RtSys_ShownMessageBoxes(&n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(boxes[1].text, said);
}

// A crash at any moment of a rewrite leaves the old file or the new one, whole: a child rewrites
// the file between two contents without end and is killed at a random moment, again and again.
TEST_F(GameIni, AKillAtAnyMomentOfAWriteLeavesTheOldOrTheNewFile) {
  // Long proxies make each write long enough to be cut in the middle.
  auto contents = [&](char c) {
    App_ProxyAddress = std::string(300000, c);
    return Config_FormatGameIni(0, c == 'a' ? 0 : 1);
  };
  const std::string a = contents('a'), b = contents('b');
  App_ProxyAddress = std::string(300000, 'a');
  ASSERT_EQ(Config_WriteGameIni(0, 0), 1);
  ASSERT_EQ(ReadBack(), a);
  std::srand(12345);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        App_ProxyAddress = std::string(300000, i % 2 ? 'a' : 'b');
        Config_WriteGameIni(0, i % 2 ? 0 : 1);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + std::rand() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string now = ReadBack();
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes, neither file";
  }
}

// A "Game.ini" that is a link to a file inside the write folder stays a link: the file it names gets
// the text. One that leads out of the folder (as a downloaded game may ship it, to the player's own
// files) is replaced by the file itself and what it named is left as it was.
TEST_F(GameIni, ALinkInsideTheFolderIsWrittenThroughOneLeadingOutIsReplaced) {
  fs::create_directories(folder_ / "elsewhere");
  std::ofstream(folder_ / "elsewhere" / "options.ini") << "[DEFAULT]\r\r\nFrameSkip=2\r\n";
  fs::create_symlink("elsewhere/options.ini", folder_ / "Game.ini");
  ASSERT_EQ(Config_WriteGameIni(0, 1), 1);
  EXPECT_TRUE(fs::is_symlink(folder_ / "Game.ini"));
  EXPECT_EQ(ReadBack(), Config_FormatGameIni(0, 1));
  EXPECT_EQ(fs::read_symlink(folder_ / "Game.ini"), "elsewhere/options.ini");
  // Nothing is left beside either name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "elsewhere"), fs::directory_iterator()), 1);

  const fs::path outside = folder_.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "bashrc") << "mine";
  for (const fs::path& link : {outside / "bashrc", fs::path("../" + outside.filename().string() + "/bashrc")}) {
    SCOPED_TRACE(link);
    fs::remove(folder_ / "Game.ini");
    fs::create_symlink(link, folder_ / "Game.ini");
    ASSERT_EQ(Config_WriteGameIni(0, 1), 1);
    EXPECT_FALSE(fs::is_symlink(folder_ / "Game.ini"));
    EXPECT_EQ(ReadBack(), Config_FormatGameIni(0, 1));
    std::ifstream in(outside / "bashrc");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
  fs::remove_all(outside);
}

}  // namespace

// A proxy text from a game's script is written only as it reads back: one that would change
// another option ("ProxyPort=" inside it) or read back otherwise (a blank, a line end) is written
// empty, and every other option reads back as it was.
TEST_F(GameIni, ATextThatWouldNotReadBackIsWrittenEmpty) {
  struct Case {
    std::string proxy, port;
    const char* proxyRead;
    const char* portRead;
  } cases[] = {
      {"proxy.example:3128", "8080", "proxy.example:3128", "8080"},
      {"hostProxyPort=99", "8080", "", "8080"},
      {"host", "1ScreenShotFlag=0", "host", ""},
      {"a b", "80\r\nF12_Reset=0", "", ""},
      {"\xE3\x81\x82", "", "\xE3\x81\x82", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy + "|" + c.port);
    Config_ResetOptions();
    App_ProxyAddress = c.proxy;
    App_ProxyPort = c.port;
    ASSERT_EQ(Config_WriteGameIni(0, 0), 1);
    const Options o = Parse(ReadBack());
    EXPECT_EQ(o.proxy, c.proxyRead);
    EXPECT_EQ(o.port, c.portRead);
    EXPECT_EQ(o.shot, 1);
    EXPECT_EQ(o.f12, 1);
  }
}
