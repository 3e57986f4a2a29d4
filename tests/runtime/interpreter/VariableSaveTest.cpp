// The variables' save block: its layout for a fresh game, a round trip, common events filled up,
// the older string form upgraded, and truncated or lying blocks refused whole.
#include "DataReader.h"
#include "InterpTestUtil.h"
#include "Random.h"

using namespace interptest;

namespace {

// Checks variable saves byte by byte: Var_Save writes Var_Running into a block, Var_Load reads one
// back, and the results are compared. Both work through the global Data_Save, which Use points at
// a vector owned by the test. Saving leaves the cursor at the end of the block, so Use has to run
// again before each load. Block assembles by hand the expected, older and lying inputs.
class VariableSaveTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // Three common events: the layout test expects this count twice, and loading an older block
    // fills up to it.
    Load({Event({Wait(0, 100)}, 0), Event({Wait(0, 100)}, 0), Event({Wait(0, 100)}, 0)});
  }
  void TearDown() override {
    // The test's local vectors are gone by now, so the raw pointer to their bytes must not stay in
    // Data_Save.
    Data_Save = Data_Buffer();
    GameTest::TearDown();
  }
  // The block of the running store, measured first and then written.
  std::vector<uint8_t> Save(int16_t format = 140) {
    Data_Save = Data_Buffer();
    // With measuring set and no bytes attached, the save only advances the cursor, which gives the
    // size to allocate. The second pass must end on the same cursor without overrun.
    Data_Save.measuring = true;
    Var_Save(Var_Running);
    const int32_t size = Data_Save.cursor;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    Use(bytes, format);
    EXPECT_TRUE(Var_Save(Var_Running));
    EXPECT_EQ(Data_Save.cursor, size);
    EXPECT_EQ(Data_Save.overrun, 0);
    return bytes;
  }
  // Takes a reference because Data_Save keeps only the pointer: the vector must outlive the load
  // and must not be resized in between.
  void Use(std::vector<uint8_t>& bytes, int16_t format = 140, int32_t utf8 = 1) {
    Data_Save = Data_Buffer();
    Data_Save.bytes = bytes.data();
    Data_Save.size = static_cast<int32_t>(bytes.size());
    Data_Save.isSave = true;
    Data_Save.formatNumber = format;
    Data_Save.utf8Flag = utf8;
  }
};

struct Block {
  std::vector<uint8_t> b;
  Block& I32(int32_t v) {
    // Lowest byte first: 1234 (0x04D2) becomes D2 04 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Block& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // The length counts the closing zero, so "abc" is stored with length 4. The old form has a
  // 16-bit length whose high byte is fixed at 0 here, which limits s to 254 bytes.
  Block& Text(const std::string& s, bool old = false) {
    if (old) {
      b.push_back(static_cast<uint8_t>(s.size() + 1));
      b.push_back(0);
    } else {
      I32(static_cast<int32_t>(s.size()) + 1);
    }
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
};

TEST_F(VariableSaveTest, AFreshGameWritesItsLayout) {
  Util_NextRandomValue(2, 1234);
  const std::vector<uint8_t> bytes = Save();
  Block expected;
  expected.I32(1234).I32(0).I32(10).I32(20);
  for (int i = 0; i < 20; ++i) expected.I32(0);
  expected.I32(5);
  for (int i = 0; i < 5; ++i) expected.I32(0);
  for (int s = 2; s < 10; ++s) expected.I32(1).I32(0);  // the game's other sets have one row
  expected.I32(0).I32(3);
  for (int c = 0; c < 3; ++c) {
    expected.U8(100);
    for (int i = 0; i < 100; ++i) expected.I32(0);
  }
  expected.I32(3);
  for (int c = 0; c < 3; ++c) {
    expected.U8(5);
    for (int i = 0; i < 5; ++i) expected.Text("");
  }
  EXPECT_EQ(bytes, expected.b);
}

TEST_F(VariableSaveTest, RoundTripAndRandomState) {
  Var_Running.variableSets[0][3] = -77;
  Var_Running.mapSelf.assign(2, {});
  Var_Running.mapSelf[1].assign(3, std::vector<int32_t>(10, 4));
  Var_WriteString(3000002, nullptr, "abc");
  Var_WriteString(15000105, nullptr, "self\x01\x02\x01");
  Util_NextRandomValue(2, 99);
  std::vector<uint8_t> bytes = Save();
  const Game_Variables before = Var_Running;
  Var_Reset(Var_Running);
  // A different state before loading, so that the 99 read below can only come from the block.
  Util_NextRandomValue(2, 5);
  Use(bytes);
  ASSERT_TRUE(Var_Load(Var_Running, true));
  EXPECT_EQ(Var_Running.variableSets, before.variableSets);
  EXPECT_EQ(Var_Running.mapSelf, before.mapSelf);
  EXPECT_EQ(Var_Running.stringVars, before.stringVars);
  EXPECT_EQ(Var_Running.commonSelfInts, before.commonSelfInts);
  EXPECT_EQ(Var_Running.commonSelfStrings, before.commonSelfStrings);
  EXPECT_EQ(Util_NextRandomValue(1, 0), 99);
  // A copy inside a saved state leaves the generator alone.
  Util_NextRandomValue(2, 5);
  Use(bytes);
  Game_Variables copy;
  ASSERT_TRUE(Var_Load(copy, false));
  EXPECT_EQ(Util_NextRandomValue(1, 0), 5);
}

TEST_F(VariableSaveTest, FewerCommonEventsAreFilledUpAndOldStringsUpgraded) {
  // Format 110: 16-bit string lengths and the older two-byte escape head.
  Block old;
  // Random state 7, no maps, one set holding 42, then one string whose 01 05 has to load as 01 02
  // 05.
  old.I32(7).I32(0).I32(1).I32(1).I32(42).I32(1).Text(std::string("a\x01\x05", 3), true);
  old.I32(1).U8(2).I32(8).I32(9);
  old.I32(1).U8(1).Text("x", true);
  Use(old.b, 110);
  ASSERT_TRUE(Var_Load(Var_Running, false));
  EXPECT_EQ(Var_Running.variableSets, (std::vector<std::vector<int32_t>>{{42}}));
  EXPECT_EQ(Var_Running.stringVars[0], std::string("a\x01\x02\x05", 4));
  ASSERT_EQ(Var_Running.commonSelfInts.size(), 3u);
  EXPECT_EQ(Var_Running.commonSelfInts[0], (std::vector<int32_t>{8, 9}));
  // Event 0 keeps its two stored values, while the events absent from the block get the full 100
  // zeros.
  EXPECT_EQ(Var_Running.commonSelfInts[2], std::vector<int32_t>(100, 0));
  ASSERT_EQ(Var_Running.commonSelfStrings.size(), 3u);
  EXPECT_EQ(Var_Running.commonSelfStrings[0], std::vector<std::string>{"x"});
  EXPECT_EQ(Var_Running.commonSelfStrings[1].size(), 5u);
}

TEST_F(VariableSaveTest, TruncatedAndLyingBlocksAreRefusedWhole) {
  Var_Running.variableSets[0][1] = 11;
  std::vector<uint8_t> good = Save();
  // Every cut of the block fails and leaves the store as it was.
  for (size_t cut = 0; cut < good.size(); cut += 37) {
    std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    Var_Running.variableSets[0][1] = 11;
    Use(bytes);
    EXPECT_FALSE(Var_Load(Var_Running, false)) << cut;
    EXPECT_EQ(Var_Running.variableSets[0][1], 11);
  }
  // Counts that claim more than the bytes hold: maps, a set's elements, strings, common events.
  const Block lies[] = {
      Block().I32(0).I32(2000000000),
      Block().I32(0).I32(1).I32(2000000000),
      Block().I32(0).I32(0).I32(1).I32(1000000000),
      Block().I32(0).I32(0).I32(10000),
      Block().I32(0).I32(0).I32(0).I32(1).I32(2000000000),
      Block().I32(0).I32(0).I32(0).I32(0).I32(10001),
      Block().I32(0).I32(0).I32(0).I32(0).I32(-1),
  };
  for (const Block& lie : lies) {
    std::vector<uint8_t> bytes = lie.b;
    // The zeros give the reader something to read after the false count, so the block does not
    // simply end there.
    bytes.resize(bytes.size() + 64, 0);
    Use(bytes);
    EXPECT_FALSE(Var_Load(Var_Running, false));
    EXPECT_EQ(Var_Running.variableSets[0][1], 11);
  }
  // 9,999 sets are accepted.
  Block many;
  many.I32(0).I32(0).I32(9999);
  for (int i = 0; i < 9999; ++i) many.I32(0);
  many.I32(0).I32(0).I32(0);
  Use(many.b);
  EXPECT_TRUE(Var_Load(Var_Running, false));
  EXPECT_EQ(Var_Running.variableSets.size(), 9999u);
  // A game holding them saves them, and that loads: one set more is no save.
  EXPECT_TRUE(Var_SaveBlockFits(Var_Running));
  std::vector<uint8_t> saved = Save();
  Var_Reset(Var_Running);
  Use(saved);
  EXPECT_TRUE(Var_Load(Var_Running, false));
  EXPECT_EQ(Var_Running.variableSets.size(), 9999u);
  Var_Running.variableSets.emplace_back();
  EXPECT_FALSE(Var_SaveBlockFits(Var_Running));
}

}  // namespace
