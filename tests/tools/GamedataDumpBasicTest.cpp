// gamedata-dump's "basic" kind, run as the user runs it on folders and archives made by the
// writers.
#include <filesystem>
#include <string>

#include "GameDatWriter.h"
#include "GamedataDumpTestUtil.h"
#include "TavoWriter.h"

namespace {

using dumptest::RunDump;
using dumptest::Write;
using GamedataDumpBasic = dumptest::GameFolderTest;

}  // namespace

TEST_F(GamedataDumpBasic, PrintsTheBasicDataOfAFolderAndOfAnArchive) {
  gdw::GameDatContent c = gdw::DefaultGameDatContent();
  c.strings[0] = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  c.settingBytes[0] = 16;
  c.string2 = "k";
  gdw::DataFileOptions o;
  o.plain = false;
  o.utf8 = false;
  o.seeds[0] = 4;
  std::vector<uint8_t> file = gdw::MakeGameDat(c, o);
  const std::string expected =
      "{\"kind\":\"basic\",\"settingBytes\":[16,8,8,1,60,1,0,3,0,0,0,6,6,0,0,4,4,1,0,1,0,0,1,0,1,"
      "1,1,1,1,1,1,1,1,1,0],\"settingWords\":[0,1,1,2,2,4,4,8,8,16,16,32,32,64,64,317,320,240,"
      "317,0,0,0],\"utf8Flag\":0,\"strings\":[\"テスト\",\"0000-0000\",\"k\",\"\",\"\",\"\",\"\","
      "\"\",\"\",\"\",\"\",\"\",\"\"]}\n";

  Write(game_ / "Data" / "BasicData" / "Game.dat", file);
  int status = -1;
  EXPECT_EQ(RunDump(game_.string() + " basic", &status), expected);
  EXPECT_EQ(status, 0);

  std::filesystem::remove_all(game_ / "Data");
  tavo::Options a;
  a.lz = true;
  ASSERT_TRUE(tavo::WriteFile((game_ / "Data.tavo").string(),
                              {tavo::Folder("BasicData", {tavo::File("Game.dat", file)})}, a));
  EXPECT_EQ(RunDump(game_.string() + " basic", &status), expected);
  EXPECT_EQ(status, 0);
}

TEST_F(GamedataDumpBasic, AFileThatFailsToReadGivesAnErrorStatusAndStaysInPlace) {
  gdw::GameDatDamage cut;
  cut.truncateTo = 30;
  Write(game_ / "Data" / "BasicData" / "Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent(), {}, cut));
  int status = 0;
  EXPECT_EQ(RunDump(game_.string() + " basic", &status), "");
  EXPECT_NE(status, 0);
  EXPECT_TRUE(std::filesystem::exists(game_ / "Data" / "BasicData" / "Game.dat"));

  std::filesystem::remove_all(game_ / "Data");
  EXPECT_EQ(RunDump(game_.string() + " basic", &status), "");
  EXPECT_NE(status, 0);
}
