// Tile sets: the four format levels and their upgrade to 32 autotile slots, and bad files.
#include <filesystem>
#include <numeric>

#include "DataTestUtil.h"
#include "TileSet.h"
#include "TileSetWriter.h"

namespace {

using datatest::DataTest;
namespace fs = std::filesystem;

const char kPath[] = "BasicData/TileSetData.dat";

// Tags start at 1, so the tag at index i is i + 1 and a zero tag after loading can only be an
// inserted slot. Attributes count up from attributeBase, so each value also tells where it came
// from. Tags are bytes and would wrap to 0 at the 256th entry.
Game_TileSet MakeTileSet(const std::string& name, size_t count, int32_t attributeBase) {
  Game_TileSet t;
  t.name = name;
  for (int i = 0; i < kTileSetImageCount; ++i) t.imageNames[static_cast<size_t>(i)] = "img" + std::to_string(i);
  t.tags.resize(count);
  std::iota(t.tags.begin(), t.tags.end(), uint8_t{1});
  t.attributes.resize(count);
  std::iota(t.attributes.begin(), t.attributes.end(), attributeBase);
  return t;
}

// Each test writes a generated file to kPath and loads it into table_, which lives through the
// whole test. A second load therefore meets what the first one left, and some tests rely on that.
class TileSetTest : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    RtSys_SetDisplayLanguage(0);  // the messages are compared in Japanese
  }
  // Returns the loader's own result, 1 for success and 0 for refusal, and replaces the file of an
  // earlier call.
  int Load(const std::vector<Game_TileSet>& sets, const gdw::TileSetFileOptions& o = {}) {
    datatest::WriteFile(kPath, gdw::MakeTileSetFile(sets, o));
    return Tileset_LoadFile(table_);
  }
  Game_TileSetTable table_;
};

TEST_F(TileSetTest, Defaults) {
  Tileset_ConstructTable(table_);
  ASSERT_EQ(table_.size(), 1u);
  const Game_TileSet& t = table_[0];
  EXPECT_EQ(t.imageNames.size(), 32u);
  ASSERT_EQ(t.tags.size(), 32u);
  EXPECT_EQ(t.tags[31], 31);
  // One comparison checks both the length of 32 and that every attribute is zero.
  EXPECT_EQ(t.attributes, std::vector<int32_t>(32));
}

TEST_F(TileSetTest, LevelOneWidensListsAndSetsBit0x200) {
  // 40 tags and 40 one-byte attributes end as 64: slots 8 to 31 zero, old 8-39 at 32-63.
  Game_TileSet t = MakeTileSet("one", 40, 0);
  t.attributes[0] = 0x10;
  t.attributes[9] = 0x01;
  gdw::TileSetFileOptions o;
  o.level = 1;
  ASSERT_EQ(Load({t}, o), 1);
  EXPECT_EQ(TileSet_FormatLevel, 1);
  const Game_TileSet& r = table_[0];
  ASSERT_EQ(r.tags.size(), 64u);
  ASSERT_EQ(r.attributes.size(), 64u);
  for (size_t i = 8; i < 32; ++i) {
    EXPECT_EQ(r.tags[i], 0);
    EXPECT_EQ(r.attributes[i], 0);
  }
  // 24 slots go in after the first 8, so new index i holds old index i - 24, whose tag is i - 23:
  // index 32 holds old 8 with tag 9.
  for (size_t i = 32; i < 64; ++i) EXPECT_EQ(r.tags[i], i - 23);
  // 0x10 gains 0x200, while the 0x01 from old index 9, now at 33, stays as it was.
  EXPECT_EQ(r.attributes[0], 0x210);
  EXPECT_EQ(r.attributes[33], 0x01);
  EXPECT_EQ(r.imageNames[7], "img7");
  EXPECT_EQ(r.imageNames[8], "");
}

TEST_F(TileSetTest, LevelTwoSetsBit0x200OnWords) {
  Game_TileSet t = MakeTileSet("two", 33, 0);
  t.attributes[32] = 0x0110;
  t.attributes[31] = 0x0001;
  t.attributes[30] = 0x0100;
  gdw::TileSetFileOptions o;
  o.level = 2;
  ASSERT_EQ(Load({t}, o), 1);
  const Game_TileSet& r = table_[0];
  // 33 + 24 = 57, so old 30, 31 and 32 land at 54, 55 and 56.
  ASSERT_EQ(r.attributes.size(), 57u);
  EXPECT_EQ(r.attributes[56], 0x0310);
  EXPECT_EQ(r.attributes[55], 0x0001);
  // 0x0100 alone is enough to gain 0x200 here; 0x0001 is not.
  EXPECT_EQ(r.attributes[54], 0x0300);
}

TEST_F(TileSetTest, LevelThreeAndFour) {
  Game_TileSet t = MakeTileSet("three", 40, 0x10);
  gdw::TileSetFileOptions o;
  o.level = 3;
  ASSERT_EQ(Load({t}, o), 1);
  const Game_TileSet& r = table_[0];
  EXPECT_EQ(r.imageNames[15], "img15");
  EXPECT_EQ(r.imageNames[16], "");
  // Level 3 keeps 16 slots in front, so only 16 are inserted: 40 + 16 = 56, and old index 16 with
  // tag 17 moves to 32.
  ASSERT_EQ(r.tags.size(), 56u);
  EXPECT_EQ(r.tags[15], 16);
  EXPECT_EQ(r.tags[16], 0);
  EXPECT_EQ(r.tags[32], 17);
  EXPECT_EQ(r.attributes[8], 0x18);  // no bit change above level 2

  o.level = 4;
  ASSERT_EQ(Load({t}, o), 1);
  // Indexes the table anew, since a load may resize it and leave r dangling.
  EXPECT_EQ(table_[0].imageNames[31], "img31");
  EXPECT_EQ(table_[0].tags, t.tags);
  EXPECT_EQ(table_[0].attributes, t.attributes);
}

TEST_F(TileSetTest, ShortListsAreFilledBeforeWidening) {
  gdw::TileSetFileOptions o;
  o.level = 2;
  ASSERT_EQ(Load({MakeTileSet("short", 3, 0x100)}, o), 1);
  // Three entries plus 24 inserted slots would make only 27; 32 shows that the first 8 were filled
  // up too.
  ASSERT_EQ(table_[0].tags.size(), 32u);
  EXPECT_EQ(table_[0].attributes[2], 0x302);
  EXPECT_EQ(table_[0].attributes[3], 0);
}

TEST_F(TileSetTest, TableTakesTheFileCountAndTexts) {
  table_.resize(5);
  gdw::TileSetFileOptions o;
  o.file.utf8 = false;
  o.file.plain = false;
  o.file.seeds[1] = 0x44;
  Game_TileSet sjis = MakeTileSet("\x83\x5e\x83\x43\x83\x8b", 32, 0);  // "タイル"
  sjis.imageNames[0] = std::string(1500, 'i');
  ASSERT_EQ(Load({sjis, MakeTileSet("b", 32, 0), MakeTileSet("c", 32, 0)}, o), 1);
  ASSERT_EQ(table_.size(), 3u);
  EXPECT_EQ(table_[0].name, "タイル");
  // The 1500-byte image name is cut to 1023 bytes, and the texts after it still read correctly.
  EXPECT_EQ(table_[0].imageNames[0], std::string(1023, 'i'));
  EXPECT_EQ(table_[2].name, "c");
}

TEST_F(TileSetTest, VersionTrailingAndSeparator) {
  table_.resize(2);
  table_[1].name = "kept";
  gdw::TileSetFileOptions o;
  o.versionOverride = 0xD3;
  EXPECT_EQ(Load({MakeTileSet("a", 32, 0)}, o), 0);  // unknown version: silent, table unchanged
  size_t boxes = 0;
  RtSys_ShownMessageBoxes(&boxes);
  EXPECT_EQ(boxes, 0u);
  EXPECT_EQ(table_.size(), 2u);

  o.versionOverride = 0xD2;
  o.trailing = 0xD2;  // only 0xCF ends a file
  EXPECT_EQ(Load({MakeTileSet("a", 32, 0)}, o), 0);
  const RtSys_MessageBoxRecord* box = RtSys_ShownMessageBoxes(&boxes);
  ASSERT_EQ(boxes, 1u);
  EXPECT_EQ(box[0].text, "タイルセットデータの読み込みに失敗しました" + datatest::kLogNote);
  EXPECT_EQ(box[0].caption, "ファイル読み込みエラー");
  EXPECT_EQ(table_[0].name, "a");  // what was read stays

  // Without this the box from the failed load above would be counted among the two expected below.
  RtSys_ClearShownMessageBoxes();
  gdw::TileSetFileOptions sep;
  sep.separator = 0x00;
  // A wrong separator is reported once per tile set, yet the load goes on and succeeds.
  EXPECT_EQ(Load({MakeTileSet("a", 32, 0), MakeTileSet("b", 32, 0)}, sep), 1);
  box = RtSys_ShownMessageBoxes(&boxes);
  ASSERT_EQ(boxes, 2u);
  EXPECT_EQ(box[0].text, "タイルセットのロードに失敗しました、ファイル破損の可能性があります" + datatest::kLogNote);
  EXPECT_EQ(box[0].caption, "");
  EXPECT_EQ(table_[1].name, "b");

  fs::remove(kPath);
  EXPECT_EQ(Tileset_LoadFile(table_), 0);  // missing: silent
}

TEST_F(TileSetTest, CutLyingAndImpossibleFiles) {
  const std::vector<uint8_t> good = gdw::MakeTileSetFile({MakeTileSet("a", 40, 0), MakeTileSet("b", 40, 0)});
  std::vector<std::vector<uint8_t>> damaged;
  // The first cut is at 0, an empty file; the later ones end 31 bytes further each time.
  for (size_t cut = 0; cut < good.size(); cut += 31) damaged.emplace_back(good.begin(), good.begin() + cut);
  damaged.emplace_back(good.begin(), good.end() - 1);
  gdw::TileSetFileOptions lie;
  lie.countOverride = 3;
  damaged.push_back(gdw::MakeTileSetFile({MakeTileSet("a", 32, 0)}, lie));
  lie.countOverride = 0x01000000;
  damaged.push_back(gdw::MakeTileSetFile({MakeTileSet("a", 32, 0)}, lie));
  std::vector<uint8_t> hugeTags = gdw::MakeTileSetFile({MakeTileSet("", 0, 0)});
  // version, count, name (4 + 1), 32 image names of "imgN": the separator, then the tag count.
  const size_t tagCountAt = 10 + 1 + 4 + 5 + 32 * 4 + (10 * 5 + 22 * 6) + 1;
  // The offset comes to 331. The count is little-endian, so its fourth byte makes it 0x10000000,
  // about 268 million tags in a tiny file.
  hugeTags[tagCountAt + 3] = 0x10;
  damaged.push_back(hugeTags);
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    // A copy left by the previous pass would otherwise satisfy the check for this one.
    fs::remove(std::string(kPath) + ".broken");
    datatest::WriteFile(kPath, damaged[i]);
    datatest::g_endCalls = 0;
    EXPECT_EQ(Tileset_LoadFile(table_), 0);
    EXPECT_EQ(datatest::g_endCalls, 1);
    EXPECT_TRUE(fs::exists(std::string(kPath) + ".broken"));
  }
  // A negative count is no damage but an impossible value: refused with the read-error box.
  std::vector<uint8_t> negative = gdw::MakeTileSetFile({MakeTileSet("", 0, 0)});
  // Sets the sign bit, so the count reads as -2147483648.
  negative[tagCountAt + 3] = 0x80;
  datatest::WriteFile(kPath, negative);
  datatest::g_endCalls = 0;
  RtSys_ClearShownMessageBoxes();  // the damaged files above said why in boxes of their own
  EXPECT_EQ(Tileset_LoadFile(table_), 0);
  EXPECT_EQ(datatest::g_endCalls, 0);
  size_t boxes = 0;
  RtSys_ShownMessageBoxes(&boxes);
  EXPECT_EQ(boxes, 1u);
}

}  // namespace
