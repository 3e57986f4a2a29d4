/*
 * Checks how the bytes of a Game.dat end up in the global BasicData, and what is reported when
 * they cannot be read. A test typically fills a GameDatContent, has the writer turn it into bytes
 * and reads them from memory, or by path from a folder or an archive. It then looks at the
 * global's lists, the language, the recorded message boxes and the count of program ends. A read
 * replaces only the entries the file holds, so the globals are rebuilt wherever values left by an
 * earlier read could pass for new ones.
 */
#include "BasicData.h"
#include "DataTestUtil.h"
#include "GameDatWriter.h"
#include "JapaneseLocale.h"
#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzFile.h"

using namespace datatest;

namespace {

class BasicDataTest : public DataTest {
 protected:
  // The games here do not ask for English: their messages speak the player's locale.
  vztest::JapaneseLocale locale_;
  // Goes straight to the byte reader, past the file layer, and returns its 1 for success or 0 for
  // failure. `name` matters only where a damaged file has to be renamed on disk; `show` decides
  // whether the newer-version warning opens a box.
  int Read(const std::vector<uint8_t>& file, bool show = false, const std::string& name = "") {
    return BasicData_ReadGameDatBytes(file.data(), file.size(), name, show);
  }
  // A reference into the live global, so a check sees the state after the latest read or rebuild,
  // not a copy from before it.
  const std::vector<int8_t>& B() { return BasicData.settingBytes; }
  const std::vector<int16_t>& W() { return BasicData.settingWords; }
};

gdw::DataFileOptions Scrambled(bool utf8) {
  gdw::DataFileOptions o;
  o.plain = false;
  o.utf8 = utf8;
  o.seeds[0] = 17;
  o.seeds[1] = 99;
  o.seeds[2] = 200;
  return o;
}

// Sets neither `plain` nor the seeds, so it relies on the writer's defaults giving an unscrambled
// file.
gdw::DataFileOptions Plain(bool utf8) {
  gdw::DataFileOptions o;
  o.utf8 = utf8;
  return o;
}

}  // namespace

TEST_F(BasicDataTest, ConstructionFillsTheDefaults) {
  ASSERT_EQ(B().size(), 35u);
  ASSERT_EQ(W().size(), 22u);
  ASSERT_EQ(BasicData.strings.size(), 13u);
  EXPECT_EQ(BasicData.utf8Flag, -1);
  const int8_t bytes[35] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                            0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  for (int i = 0; i < 35; ++i) EXPECT_EQ(B()[i], bytes[i]) << i;
  // The list has 22 words but only the first 19 are compared; words 19 to 21 are covered by the
  // size check alone.
  const int16_t words[19] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 317};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(W()[i], words[i]) << i;
  EXPECT_EQ(BasicData.strings[1], "0000-0000");
  EXPECT_EQ(BasicData.strings[0], "新規ゲーム名");
}

// Both versions, plain and scrambled, UTF-8 and Shift-JIS text.
TEST_F(BasicDataTest, EveryVersionPlainAndScrambledUtf8AndShiftJis) {
  for (uint8_t version : {0xC2, 0xC3}) {
    for (bool scrambled : {false, true}) {
      for (bool utf8 : {true, false}) {
        SCOPED_TRACE(testing::Message() << std::hex << int(version) << " scrambled " << scrambled
                                        << " utf8 " << utf8);
        // Eight combinations run in one test and expect mostly the same values, so each starts
        // from the defaults; otherwise a read that stored nothing could pass on what the one
        // before it left.
        Runtime_ConstructGlobals();
        gdw::GameDatContent c = gdw::DefaultGameDatContent();
        c.version = version;
        // "テスト" as the file stores it.
        c.strings[0] = utf8 ? "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88" : "\x83\x65\x83\x58\x83\x67";
        c.strings[7] = "start";
        // Stored apart from the string list in the file's content, yet the reader puts it at
        // strings[2], where it is checked below.
        c.string2 = "key!";
        c.settingBytes[0] = 16;
        c.settingWords[15] = 12000;
        std::vector<uint8_t> file =
            gdw::MakeGameDat(c, scrambled ? Scrambled(utf8) : Plain(utf8));
        ASSERT_EQ(Read(file), 1);
        EXPECT_EQ(BasicData.utf8Flag, utf8 ? 1 : 0);
        EXPECT_EQ(BasicData.strings[0], "テスト");
        EXPECT_EQ(BasicData.strings[7], "start");
        EXPECT_EQ(BasicData.strings[2], "key!");
        EXPECT_EQ(B()[0], 16);
        // The size follows from byte 0, set to 16 above: 320 by 240. The test itself writes
        // neither word 16 nor word 17.
        EXPECT_EQ(W()[16], 320);
        EXPECT_EQ(W()[17], 240);
        // Old data without the UTF-8 mark gets the version word 229.
        EXPECT_EQ(W()[15], utf8 ? 12000 : 229);
        EXPECT_EQ(g_endCalls, 0);
      }
    }
  }
}

TEST_F(BasicDataTest, ShortFileKeepsDefaultsAndReadsOnlyGrowTheLists) {
  gdw::GameDatContent c = gdw::DefaultGameDatContent();
  c.settingBytes.assign(40, 5);
  // The fill value 5 would count as a non-Japanese game in byte 17, so that byte is set to 1. It
  // also makes the byte differ from the fill when it is checked after the second read.
  c.settingBytes[17] = 1;
  c.settingBytes[21] = 1;
  c.strings.assign(15, "s");
  ASSERT_EQ(Read(gdw::MakeGameDat(c)), 1);
  EXPECT_EQ(B().size(), 40u);
  EXPECT_EQ(BasicData.strings.size(), 15u);

  // Shorter than the lists now in memory: bytes 0 to 9 and strings 0 and 1 are replaced, while
  // bytes 10 to 39 and strings 2 to 14 stay from the first file.
  c.settingBytes.assign(10, 7);
  c.settingBytes[0] = 32;
  c.strings.assign(2, "t");
  ASSERT_EQ(Read(gdw::MakeGameDat(c)), 1);
  EXPECT_EQ(B().size(), 40u);
  EXPECT_EQ(B()[9], 7);
  EXPECT_EQ(B()[17], 1);  // kept from the first read
  EXPECT_EQ(B()[35], 5);
  EXPECT_EQ(BasicData.strings[1], "t");
  EXPECT_EQ(BasicData.strings[14], "s");

  // From defaults, a file of 10 bytes leaves bytes 10 to 34 at their defaults.
  Runtime_ConstructGlobals();
  ASSERT_EQ(Read(gdw::MakeGameDat(c)), 1);
  // After the first file this byte was 5 and byte 21 was 1; the defaults 6 and 0 show that the
  // rebuild dropped them. Byte 17 is 1 either way.
  EXPECT_EQ(B()[11], 6);
  EXPECT_EQ(B()[17], 1);
  EXPECT_EQ(B()[21], 0);
  EXPECT_EQ(B()[34], 0);
}

// Width is held to 100 to 1920 and height to 100 to 1440: 2000 by 50 becomes 1920 by 100, and 99
// by 1441 becomes 100 by 1440. A size of 0 by 0 is instead taken from byte 0, where 16 gives 320
// by 240 and 32 gives 640 by 480.
TEST_F(BasicDataTest, LanguagesAndClamps) {
  struct Case {
    int8_t b17, b20, b21, b0;
    int16_t width, height, word3;
    int32_t language, display;
    int16_t wantWidth, wantHeight, wantWord3;
    const char* locale;
  };
  // The messages are English when the game asks for them (byte 20 = 1) or is not Japanese (byte
  // 17 >= 2); a Japanese game's follow the player's locale.
  const char* ja = "ja_JP.UTF-8";
  const Case cases[] = {
      {0, 1, 0, 16, 0, 0, 2, 1, 1, 320, 240, 2, ja},          // byte 17 = 0: language 1, display byte 20
      {1, 0, 0, 32, 0, 0, 0, 1, 0, 640, 480, 1, ja},          // words 1-14 kept at 1 or more
      {3, 0, 1, 32, 2000, 50, -4, 3, 1, 1920, 100, 1, ja},    // byte 17 >= 2 forces English
      {5, 0, 1, 32, 99, 1441, 5, 5, 1, 100, 1440, 5, ja},
      {1, 0, 1, 32, 1920, 1440, 5, 1, 0, 1920, 1440, 5, ja},
      {1, 0, 1, 32, 1920, 1440, 5, 1, 1, 1920, 1440, 5, "C.UTF-8"},  // English where the locale is
      {0, 0, 1, 32, 1920, 1440, 5, 1, 1, 1920, 1440, 5, "en_GB.UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 17 = " << int(c.b17) << ", width " << c.width << ", " << c.locale);
    // Must come before the read, which picks the message language. The fifth and sixth cases
    // differ only here: the same file gives display language 0 under ja_JP and 1 under C.
    setenv("LC_ALL", c.locale, 1);
    Runtime_ConstructGlobals();
    gdw::GameDatContent g = gdw::DefaultGameDatContent();
    g.settingBytes[17] = c.b17;
    g.settingBytes[20] = c.b20;
    g.settingBytes[21] = c.b21;
    g.settingBytes[0] = c.b0;
    g.settingWords[16] = c.width;
    g.settingWords[17] = c.height;
    g.settingWords[3] = c.word3;
    g.settingBytes[23] = 1;
    g.settingBytes[24] = 0;
    ASSERT_EQ(Read(gdw::MakeGameDat(g)), 1);
    EXPECT_EQ(Game_LanguageNumber, c.language);
    EXPECT_EQ(RtSys_GetDisplayLanguage(), c.display);
    EXPECT_EQ(W()[16], c.wantWidth);
    EXPECT_EQ(W()[17], c.wantHeight);
    EXPECT_EQ(W()[3], c.wantWord3);
    // The file stores 1 in byte 23 and 0 in byte 24, so after a read these two do not hold what
    // was stored.
    EXPECT_EQ(B()[23], 0);
    EXPECT_EQ(B()[24], 1);
  }
}

TEST_F(BasicDataTest, ANewerEditorVersionWarnsAndReadingGoesOn) {
  gdw::GameDatContent g = gdw::DefaultGameDatContent();
  // One above the 317 that construction puts in this word; the box shows the numbers divided by
  // 100, as 3.18 and 3.17.
  g.settingWords[18] = 318;
  ASSERT_EQ(Read(gdw::MakeGameDat(g), /*show=*/true), 1);
  size_t n = 0;
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  ASSERT_EQ(n, 1u);
  EXPECT_NE(boxes[0].text.find("ゲームデータのバージョン:3.18"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Game.exeのバージョン:3.17"), std::string::npos);
  EXPECT_EQ(boxes[0].caption, "エラー");
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(RtSys_MB_OK));

  // The record of boxes keeps growing until cleared; without this the count below would still be 1
  // from the first read.
  RtSys_ClearShownMessageBoxes();
  ASSERT_EQ(Read(gdw::MakeGameDat(g), /*show=*/false), 1);
  RtSys_ShownMessageBoxes(&n);
  EXPECT_EQ(n, 0u);
}

TEST_F(BasicDataTest, WrongVersionByteFailsAfterEverythingWasRead) {
  gdw::GameDatContent g = gdw::DefaultGameDatContent();
  g.version = 0xC1;
  g.strings[0] = "read anyway";
  EXPECT_EQ(Read(gdw::MakeGameDat(g)), 0);
  // The version byte is judged last, so a result of 0 does not mean BasicData was left untouched.
  EXPECT_EQ(BasicData.strings[0], "read anyway");
  EXPECT_EQ(g_endCalls, 0);  // not a damaged file: reported and refused
}

// A file that would be read past its end is damaged: renamed ".broken", reported, the end.
TEST_F(BasicDataTest, DamagedFilesAreRenamedAndReported) {
  gdw::GameDatContent g = gdw::DefaultGameDatContent();
  g.string2 = "abc";
  // Measured on a plain file while the damaged ones are scrambled, so cutting at whole - 1 takes
  // off just the last byte only as long as scrambling keeps the length.
  const size_t whole = gdw::MakeGameDat(g).size();
  struct Case {
    const char* what;
    gdw::GameDatDamage damage;
  };
  std::vector<Case> cases;
  // Starts from a fresh GameDatDamage each time, so a case spoils one field and a failure points
  // to that field's check.
  auto add = [&](const char* what, auto set) {
    gdw::GameDatDamage d;
    set(d);
    cases.push_back({what, d});
  };
  add("cut in the header", [](gdw::GameDatDamage& d) { d.truncateTo = 7; });
  add("cut in the bytes", [](gdw::GameDatDamage& d) { d.truncateTo = 20; });
  add("cut in the strings", [](gdw::GameDatDamage& d) { d.truncateTo = 60; });
  add("cut before the version", [&](gdw::GameDatDamage& d) { d.truncateTo = whole - 1; });
  add("huge byte count", [](gdw::GameDatDamage& d) { d.n1 = 0x7FFFFFFF; });
  // Read as a signed 32-bit count this is -1, which an upper limit alone would let through; the
  // version offset 0xFFFFFFF0 below is -16 in the same way.
  add("negative string count", [](gdw::GameDatDamage& d) { d.n2 = 0xFFFFFFFF; });
  add("huge string count", [](gdw::GameDatDamage& d) { d.n2 = 1000000; });
  // As int16_t elements this would take 2,147,483,648 bytes, one more than a signed 32-bit size
  // can hold.
  add("huge word count", [](gdw::GameDatDamage& d) { d.n3 = 0x40000000; });
  add("version offset outside", [](gdw::GameDatDamage& d) { d.versionOffset = 0x10000000; });
  add("negative version offset", [](gdw::GameDatDamage& d) { d.versionOffset = 0xFFFFFFF0; });
  add("offset array outside", [](gdw::GameDatDamage& d) { d.xArrayOffset = 0x7FFFFFF0; });
  add("huge string 2", [](gdw::GameDatDamage& d) { d.string2Length = 0x7FFFFFFF; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runtime_ConstructGlobals();
    g_endCalls = 0;
    std::vector<uint8_t> file = gdw::MakeGameDat(g, Scrambled(true), c.damage);
    // The reader gets its bytes from memory; this copy on disk is there to be renamed. The
    // previous case's ".broken" file is removed next, or its presence would satisfy the check
    // below.
    WriteFile("Game.dat", file);
    std::filesystem::remove("Game.dat.broken");
    EXPECT_EQ(Read(file, false, "Game.dat"), 0);
    EXPECT_EQ(g_endCalls, 1);
    EXPECT_TRUE(std::filesystem::exists("Game.dat.broken"));
    EXPECT_FALSE(std::filesystem::exists("Game.dat"));
  }
}

TEST_F(BasicDataTest, MissingFileIsReportedInABoxOnlyWhenAsked) {
  EXPECT_EQ(BasicData_ReadGameDat("Data/BasicData/Game.dat", false), 0);
  size_t n = 0;
  RtSys_ShownMessageBoxes(&n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(BasicData_ReadGameDat("Data/BasicData/Game.dat", true), 0);
  const RtSys_MessageBoxRecord* boxes = RtSys_ShownMessageBoxes(&n);
  ASSERT_EQ(n, 1u);
  // rfind with position 0 tests for a prefix: it gives 0 only when the text starts with these
  // words.
  EXPECT_EQ(boxes[0].text.rfind("基本情報データ Data/BasicData/Game.dat が見つかりません。", 0), 0u);
  EXPECT_TRUE(boxes[0].text.ends_with(kLogNote)) << boxes[0].text;
  EXPECT_EQ(boxes[0].caption, "読み込みエラー");
  EXPECT_EQ(boxes[0].type, static_cast<unsigned>(RtSys_MB_OKCANCEL));
}

TEST_F(BasicDataTest, ReadsFromAGameFolderThroughTheFileLayer) {
  gdw::GameDatContent g = gdw::DefaultGameDatContent();
  g.strings[0] = "Folder Game";
  WriteFile("Data/BasicData/Game.dat", gdw::MakeGameDat(g, Scrambled(true)));
  ASSERT_EQ(BasicData_ReadGameDat("Data/BasicData/Game.dat", true), 1);
  EXPECT_EQ(BasicData.strings[0], "Folder Game");
}

TEST_F(BasicDataTest, ReadsFromAnArchiveThroughTheFileLayer) {
  VuZor::Base_SetCharFormat(65001);
  VuZor::File_SetArchiveExtension("tavo");
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);
  // Archives are looked up below the game folder: this test's, whichever test came first.
  VuZor::Archive_SetGameFolder(nullptr);
  gdw::GameDatContent g = gdw::DefaultGameDatContent();
  g.strings[0] = "Archived Game";
  tavo::Options o;
  o.lz = true;
  // The path's first folder names the archive and the rest is looked up inside it, so
  // Data/BasicData/Game.dat is BasicData/Game.dat in Data.tavo. No loose file is written, so only
  // the archive can supply the name checked below.
  ASSERT_TRUE(tavo::WriteFile(
      "Data.tavo", {tavo::Folder("BasicData", {tavo::File("Game.dat", gdw::MakeGameDat(g, Scrambled(false)))})},
      o));
  EXPECT_EQ(BasicData_ReadGameDat("Data/BasicData/Game.dat", true), 1);
  EXPECT_EQ(BasicData.strings[0], "Archived Game");
  EXPECT_EQ(BasicData.utf8Flag, 0);
  // Its packed file is decoded and read even when what the pictures hold leaves nothing of the share.
  BasicData = Game_BasicData();
  VuZor::DecodeShare_SetLimit(VuZor::DecodeShare_Used());
  EXPECT_EQ(BasicData_ReadGameDat("Data/BasicData/Game.dat", true), 1);
  VuZor::DecodeShare_SetLimit(-1);
  EXPECT_EQ(BasicData.strings[0], "Archived Game");
  // The archive setting belongs to the file layer, not to the fixture, so it is switched off again
  // for tests that run later in the same process.
  VuZor::File_SetUseArchive(0);
}
