// gamedata-dump's "basic" kind, run as the user runs it on folders and archives made by the
// writers.
#include <filesystem>
#include <string>

#include "CommonEventWriter.h"
#include "GameDatWriter.h"
#include "GamedataDumpTestUtil.h"
#include "TavoWriter.h"

namespace {

using dumptest::RunDump;
using dumptest::Write;
using GamedataDumpBasic = dumptest::GameFolderTest;

std::string RunDumpAll(const std::string& args, int* status) {
  return tooltest::RunCommand(std::string(GAMEDATA_DUMP_PATH) + " " + args + " 2>&1", status);
}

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

  // Packed with a key of its own: read with the key in either form, refused as a wrong key without.
  a.keyString = "own";
  ASSERT_TRUE(tavo::WriteFile((game_ / "Data.tavo").string(),
                              {tavo::Folder("BasicData", {tavo::File("Game.dat", file)})}, a));
  for (const char* key : {" --key own", " --key=own"}) {
    EXPECT_EQ(RunDump(game_.string() + " basic" + key, &status), expected) << key;
    EXPECT_EQ(status, 0) << key;
  }
  EXPECT_EQ(RunDumpAll(game_.string() + " basic", &status),
            "gamedata-dump: wrong key for Data.tavo: its tables do not unscramble with the default key (give "
            "the game's with --key TEXT)\n");
  EXPECT_NE(status, 0);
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

// A damaged file is named by its own name (not by the file loaded before it), and the tool, which
// renames nothing, does not say it renamed it.
TEST_F(GamedataDumpBasic, ADamagedFileIsNamedAndLeftAsItIs) {
  gdw::GameDatDamage cut;
  cut.truncateTo = 30;
  Write(game_ / "Data" / "BasicData" / "Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent(), {}, cut));
  Write(game_ / "Data" / "BasicData" / "CommonEvent.dat", gdw::MakeCommonEventFile({Game_CommonEvent{}}));
  int status = 0;
  std::string out = RunDumpAll(game_.string() + " commonevents basic", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Data/BasicData/Game.dat is damaged or was altered; it was left as it is"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("CommonEvent.dat is damaged"), std::string::npos) << out;
  EXPECT_EQ(out.find("ファイル名を変更しました"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(game_ / "Data" / "BasicData" / "Game.dat"));
}

// A folder that holds no game prints nothing on standard output; the tool leaves no log in the
// game folder or the current folder; its arguments are checked and named.
TEST_F(GamedataDumpBasic, ArgumentsNonGamesAndNoLog) {
  int status = 0;
  EXPECT_EQ(RunDump(game_.string(), &status), "");
  EXPECT_EQ(status >> 8, 1);
  std::string said = RunDumpAll(game_.string(), &status);
  EXPECT_EQ(said.rfind("gamedata-dump: not a game folder (no \"Data/\" folder and no \"Data.tavo\" archive): ", 0),
            0u)
      << said;
  EXPECT_FALSE(std::filesystem::exists(game_ / "Log.txt"));

  Write(game_ / "Data" / "BasicData" / "Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  tooltest::RunCommand("cd " + game_.string() + " && " + GAMEDATA_DUMP_PATH + " . basic >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(std::filesystem::exists(game_ / "Log.txt"));
  EXPECT_FALSE(std::filesystem::exists(game_ / "Data" / "Log.txt"));
  std::filesystem::create_directories(game_ / "logs");
  RunDump(game_.string() + " basic --log " + (game_ / "logs").string(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(game_ / "logs" / "Log.txt"));

  std::string help = tooltest::RunCommand(GAMEDATA_DUMP_PATH + " --help", &status);
  EXPECT_EQ(status, 0);
  for (const char* option : {"  --key TEXT", "  --log FOLDER", "  --help"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  said = RunDumpAll(game_.string() + " --bogus", &status);
  EXPECT_NE(status, 0);
  EXPECT_EQ(said.rfind("gamedata-dump: unknown option: --bogus\n", 0), 0u) << said;
}
