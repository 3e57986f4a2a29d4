// gamedata-dump's kinds "commonevents", "maps" and "tilesets", run as the user runs it on
// folders and archives made by the writers.
#include <filesystem>
#include <iterator>
#include <string>

#include "CommonEventWriter.h"
#include "GamedataDumpTestUtil.h"
#include "MapWriter.h"
#include "TavoWriter.h"
#include "TileSetWriter.h"

namespace {

namespace fs = std::filesystem;
using dumptest::RunDump;
using dumptest::Write;
using GamedataDumpEvents = dumptest::GameFolderTest;

// One event with two commands, written scrambled. The name is given as Shift-JIS bytes, which must
// agree with utf8 = false below; the tests look for it as UTF-8, so they also cover the
// conversion.
std::vector<uint8_t> CommonEventFile() {
  Game_CommonEvent e;
  e.name = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  Game_EventCommand c;
  c.args = {101, 7};
  c.strings = {"hi"};
  // The second command keeps its defaults, which the dump shows as arguments [-1] with no strings
  // or routes.
  e.commands = {c, Game_EventCommand{}};
  e.returnSlot = 4;
  gdw::CommonEventFileOptions o;
  o.file.utf8 = false;
  o.file.plain = false;
  o.file.seeds[0] = 9;
  return gdw::MakeCommonEventFile({e}, o);
}

std::vector<uint8_t> CommonFile() {
  Game_CommonEvent e;
  e.name = "inserted";
  return gdw::MakeCommonFile({e});
}

// A map one tile wide and two high, with three equal layers. A layer is indexed by column first,
// so each is one column of two tiles, dumped as [[5,100000]]. The event id is the caller's, which
// lets a test tell one map's output from another's.
std::vector<uint8_t> MapFile(int32_t eventId) {
  Game_MapData m;
  m.header.name = "field";
  m.header.width = 1;
  m.header.height = 2;
  m.layers.assign(3, Game_MapLayer(1, std::vector<int32_t>{5, 100000}));
  Game_MapEvent e;
  e.id = eventId;
  e.name = "door";
  m.events = {e};
  return gdw::MakeMapFile(m);
}

std::vector<uint8_t> TileSetFile() {
  Game_TileSet t;
  t.name = "outside";
  t.imageNames[0] = "base.png";
  gdw::TileSetFileOptions o;
  // Comes back in the dump as "formatLevel":3, so the two must change together.
  o.level = 3;
  return gdw::MakeTileSetFile({t}, o);
}

}  // namespace

TEST_F(GamedataDumpEvents, PrintsCommonEventsMapsAndTileSetsOfAFolder) {
  Write(game_ / "Data" / "BasicData" / "CommonEvent.dat", CommonEventFile());
  // Put outside Data/ on purpose: the tool has to find it elsewhere in the game folder and give
  // its path relative to that folder.
  Write(game_ / "Extra" / "a.common", CommonFile());
  Write(game_ / "Data" / "BasicData" / "TileSetData.dat", TileSetFile());
  Write(game_ / "Data" / "MapData" / "Map000.mps", MapFile(3));
  Write(game_ / "Data" / "MapData" / "Map001.mps", MapFile(8));
  int status = -1;
  const std::string ce = RunDump(game_.string() + " commonevents", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(ce.find("{\"kind\":\"commonevents\",\"events\":[{\"id\":0,\"name\":\"テスト\""), std::string::npos);
  EXPECT_NE(ce.find("\"commands\":[{\"arguments\":[101,7],\"indent\":0,\"strings\":[\"hi\"],\"routes\":[]},"
                    "{\"arguments\":[-1],\"indent\":0,\"strings\":[],\"routes\":[]}]"),
            std::string::npos);
  EXPECT_NE(ce.find("\"returnSlot\":4"), std::string::npos);
  // Inserted events are numbered on from those of CommonEvent.dat. That file holds one event, with
  // id 0, so firstIndex is 1 and the inserted event gets id 1.
  EXPECT_NE(ce.find("\"commonFiles\":[{\"path\":\"Extra/a.common\",\"firstIndex\":1,\"count\":1,"
                    "\"events\":[{\"id\":1,\"name\":\"inserted\""),
            std::string::npos);

  const std::string ts = RunDump(game_.string() + " tilesets", &status);
  EXPECT_EQ(status, 0);
  // With a start position of 0, rfind can match only at the very beginning, so this checks how the
  // output starts.
  EXPECT_EQ(ts.rfind("{\"kind\":\"tilesets\",\"formatLevel\":3,\"tileSets\":[{\"name\":\"outside\","
                     "\"imageNames\":[\"base.png\"", 0),
            0u);

  const std::string all = RunDump(game_.string() + " maps", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(all.find("\"path\":\"Data/MapData/Map000.mps\",\"header\":{\"name\":\"field\","
                     "\"tileSetNumber\":0,\"width\":1,\"height\":2,\"eventCount\":1},"
                     "\"layers\":[[[5,100000]],[[5,100000]],[[5,100000]]]"),
            std::string::npos);
  EXPECT_NE(all.find("Data/MapData/Map001.mps"), std::string::npos);
  // Naming a path limits the dump to that map: Map000 must be absent, and the event id is 8, not
  // the 3 of the other map.
  const std::string one = RunDump(game_.string() + " maps Data/MapData/Map001.mps", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(one.find("Map000"), std::string::npos);
  EXPECT_NE(one.find("\"events\":[{\"id\":8,\"name\":\"door\""), std::string::npos);
  // A map named from the top is the same map where it lies inside the game folder, and refused
  // with the reason outside it.
  const std::string whole = (fs::absolute(game_) / "Data" / "MapData" / "Map001.mps").string();
  const std::string same = RunDump(game_.string() + " maps " + whole, &status);
  EXPECT_EQ(status, 0) << same;
  EXPECT_NE(same.find("\"events\":[{\"id\":8,\"name\":\"door\""), std::string::npos) << same;
  // The copy lies beside the game folder under a name that begins with the folder's whole path, so
  // comparing the paths as plain text prefixes would wrongly count it as inside.
  fs::copy_file(game_ / "Data" / "MapData" / "Map001.mps", game_.string() + "-Map001.mps");
  const std::string outside = fs::absolute(game_.string() + "-Map001.mps").string();
  // RunDump throws standard error away, and the reason for the refusal is needed here, so the
  // command is built by hand with both streams joined.
  const std::string refused =
      tooltest::RunCommand(std::string(GAMEDATA_DUMP_PATH) + " " + game_.string() + " maps " + outside + " 2>&1", &status);
  // The copy is outside the folder that TearDown removes, so it has to be deleted here.
  fs::remove(outside);
  // RunCommand gives the wait status, which holds the exit code in its second byte: exit code 1
  // arrives as 256, and 256 >> 8 is 1.
  EXPECT_EQ(status >> 8, 1) << refused;
  EXPECT_NE(refused.find(outside + " is not inside the game folder "), std::string::npos) << refused;
  EXPECT_EQ(refused.find("door"), std::string::npos) << refused;
}

// The archive stands for the Data folder, so its own folders start at BasicData and MapData, while
// the map is still asked for as Data/MapData/Map000.mps. One run prints all three kinds.
TEST_F(GamedataDumpEvents, ReadsFromAnArchive) {
  tavo::Options a;
  a.lz = true;
  ASSERT_TRUE(tavo::WriteFile(
      (game_ / "Data.tavo").string(),
      {tavo::Folder("BasicData", {tavo::File("CommonEvent.dat", CommonEventFile()),
                                  tavo::File("TileSetData.dat", TileSetFile())}),
       tavo::Folder("MapData", {tavo::File("Map000.mps", MapFile(2))})},
      a));
  int status = -1;
  const std::string out = RunDump(game_.string() + " commonevents tilesets maps Data/MapData/Map000.mps", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("\"name\":\"テスト\""), std::string::npos);
  EXPECT_NE(out.find("\"name\":\"outside\""), std::string::npos);
  EXPECT_NE(out.find("\"id\":2,\"name\":\"door\""), std::string::npos);
}

TEST_F(GamedataDumpEvents, FilesThatFailToReadGiveAnErrorStatusAndStayInPlace) {
  std::vector<uint8_t> cut = MapFile(1);
  // Three bytes off the end leave a file that starts as a proper map and stops early.
  cut.resize(cut.size() - 3);
  Write(game_ / "Data" / "MapData" / "Map000.mps", cut);
  int status = 0;
  RunDump(game_.string() + " maps Data/MapData/Map000.mps", &status);
  EXPECT_NE(status, 0);
  EXPECT_TRUE(fs::exists(game_ / "Data" / "MapData" / "Map000.mps"));
  RunDump(game_.string() + " maps Data/MapData/Missing.mps", &status);
  EXPECT_NE(status, 0);
  // Neither CommonEvent.dat nor TileSetData.dat was written in this test, so this run and the next
  // fail on a missing file. Each run sets status afresh.
  RunDump(game_.string() + " commonevents", &status);
  EXPECT_NE(status, 0);
  RunDump(game_.string() + " tilesets", &status);
  EXPECT_NE(status, 0);
}

// A dump only looks at the game folder: what fails is said on standard error, and no error log
// is written into the folder.
TEST_F(GamedataDumpEvents, AFileThatFailsIsSaidOnStandardErrorAndNoErrorLogIsWritten) {
  fs::create_directories(game_ / "Data" / "BasicData");
  // Each entry starts with a space that parts it from the folder, so args[1] below is the first
  // letter of the kind: 'c' for commonevents, 'm' for maps. It picks the file name the message
  // must hold.
  for (const char* args : {" commonevents", " maps Nope.mps"}) {
    // RunTool already turns the wait status into the exit code, so it is compared with 1 without a
    // shift, and its text includes standard error.
    const tooltest::ToolResult r = tooltest::RunTool(GAMEDATA_DUMP_PATH, game_.string() + args);
    EXPECT_EQ(r.status, 1) << args << ": " << r.out;
    EXPECT_NE(r.out.find(args[1] == 'c' ? "CommonEvent.dat" : "Nope.mps"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Game_ErrorLog"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(game_ / "Game_ErrorLog.txt")) << args;
  }
  // The iterator does not descend, so this counts the top-level entries; any file left there under
  // whatever name would make it 2 or more.
  EXPECT_EQ(std::distance(fs::directory_iterator(game_), fs::directory_iterator()), 1) << "only Data/ is there";
}

// Folder links are not followed: a link to the folder itself and one to its parent would make a
// walk of about 2^40 paths. Each file is found once, by its real path.
TEST_F(GamedataDumpEvents, WalksDoNotFollowFolderLinks) {
  Write(game_ / "Data" / "BasicData" / "CommonEvent.dat", CommonEventFile());
  Write(game_ / "Extra" / "a.common", CommonFile());
  Write(game_ / "Data" / "MapData" / "Map000.mps", MapFile(3));
  // A relative link target is resolved from the folder the link is in: "self" leads to the game
  // folder, "up" from Extra to the game folder again, and "again" to MapData itself.
  fs::create_directory_symlink(".", game_ / "self");
  fs::create_directory_symlink("..", game_ / "Extra" / "up");
  fs::create_directory_symlink(".", game_ / "Data" / "MapData" / "again");
  int status = -1;
  // If the walk did follow the links, timeout would end it after 60 seconds with a non-zero
  // status, so the test fails instead of hanging.
  const std::string out =
      tooltest::RunCommand("timeout 60 " + GAMEDATA_DUMP_PATH + " " + game_.string() + " commonevents maps 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("\"path\":\"Extra/a.common\""), std::string::npos);
  EXPECT_EQ(out.find("/up/"), std::string::npos);
  EXPECT_EQ(out.find("self/"), std::string::npos);
  EXPECT_EQ(out.find("again/"), std::string::npos);
  EXPECT_NE(out.find("\"path\":\"Data/MapData/Map000.mps\""), std::string::npos);
}
