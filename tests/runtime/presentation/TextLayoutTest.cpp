// The runtime fonts (default faces by language, smoothing kinds, the handle cache and its
// emptying, the fallback of a face that cannot be made), the font slots, the text layout record
// (font-size limits, colours, the reset's typing-speed limit, measuring) with the project's test
// face.
#include <set>

#include "TextTestUtil.h"
#include "VzRunGame.h"

using namespace texttest;

namespace {

std::set<std::string> g_installed;
int FakeInstalled(const char* face, int) { return g_installed.count(face) ? 1 : 0; }

class FontTableTest : public TextTest {
 protected:
  void TearDown() override {
    GameFont_SetFaceCheck(nullptr);
    TextTest::TearDown();
  }
  static int FontType(int handle) {
    int type = -1;
    VuZor::Font_GetFontInfo(nullptr, nullptr, nullptr, handle, &type, nullptr, nullptr, nullptr);
    return type;
  }
};

TEST_F(FontTableTest, DefaultFaceByLanguage) {
  const struct {
    int language;
    std::set<std::string> installed;
    const char* face;
  } rows[] = {
      {2, {"Gulim"}, "Gulim"},
      {2, {"Gulim", "Batang"}, "Batang"},
      {2, {}, "Malgun Gothic"},
      {0, {}, "MS UI Gothic"},
      {1, {"MS UI Gothic"}, "MS UI Gothic"},
      {-3, {"Meiryo"}, "Meiryo"},
      {3, {"新細明體", "PMingLiu"}, "PMingLiu"},
      {4, {"SimSun", "黑体"}, "黑体"},
      {5, {}, "Arial"},
      {105, {"System", "Segoe UI"}, "Segoe UI"},
      {6, {"MS Serif"}, "MS Serif"},
      {7, {}, "Arial"},
      {8, {"Arial"}, "Arial"},  // no list: the previous row's face stays
  };
  GameFont_SetFaceCheck(FakeInstalled);
  BasicData.strings[4] = "";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    g_installed = row.installed;
    BasicData.settingBytes[17] = static_cast<int8_t>(row.language);
    GameFont_SetupFallbacks();
    EXPECT_EQ(FontTable.defaultFace, row.face);
    EXPECT_EQ(SystemState.fontString, row.face);
    // A slot without a face of its own takes the default face.
    EXPECT_EQ(FontTable.slotFaces, (std::vector<std::string>{kFace, row.face, kFace, kFace}));
  }
}

TEST_F(FontTableTest, SmoothingSettingChoosesTypesAndLists) {
  const struct {
    int byte;
    int plain, edged, kind, percentage;
  } rows[] = {
      {0, VZ_FONTTYPE_ANTIALIASING_8X8, VZ_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, 100},
      {1, VZ_FONTTYPE_NORMAL, VZ_FONTTYPE_EDGE, 0, 100},
      {0, VZ_FONTTYPE_ANTIALIASING_8X8, VZ_FONTTYPE_ANTIALIASING_EDGE_8X8, 1, 100},
      {2, VZ_FONTTYPE_NORMAL, VZ_FONTTYPE_EDGE, 1, 200},  // the kind of the set-up before
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.byte);
    BasicData.settingBytes[14] = static_cast<int8_t>(row.byte);
    GameFont_SetupFallbacks();
    EXPECT_EQ(FontTable.textPercentage, row.percentage);
    EXPECT_EQ(FontTable.smoothingKind, row.kind);
    GameFont_Create(1, 20, 5, 0, -1);
    GameFont_Create(1, 20, 5, 3, -1);
    const int plain = FontTable.handleLists[20 + row.kind][20];
    const int edged = FontTable.handleLists[20 + 6 + row.kind][20];
    ASSERT_GT(plain, 0);
    ASSERT_GT(edged, 0);
    EXPECT_EQ(FontType(plain), row.plain);
    EXPECT_EQ(FontType(edged), row.edged);
    EXPECT_EQ(FontTable.handleLists[20 + 1 - row.kind][20], 0);
  }
  // Explicit smoothing ignores the setting.
  GameFont_Create(0, 16, 5, 0, 0);
  GameFont_Create(0, 16, 5, 0, 1);
  EXPECT_EQ(FontType(FontTable.handleLists[0][16]), VZ_FONTTYPE_NORMAL);
  EXPECT_EQ(FontType(FontTable.handleLists[1][16]), VZ_FONTTYPE_ANTIALIASING_8X8);
}

TEST_F(FontTableTest, HandlesAreMadeOnceAndEmptiedAfterAHundred) {
  GameFont_Delete();
  GameFont_Create(0, 24, 5, 0, 0);
  const int first = GameFont_Handle(0, 24, 0, 0);
  GameFont_Create(0, 24, 5, 0, 0);
  EXPECT_EQ(FontTable.createdCount, 1);
  EXPECT_EQ(GameFont_Handle(0, 24, 0, 0), first);
  for (int size = 30; size < 130; ++size) GameFont_Create(0, size, 5, 0, 0);
  EXPECT_EQ(FontTable.createdCount, 101);
  EXPECT_EQ(GameFont_Handle(0, 24, 0, 0), first);
  // The 102nd creation empties the table first.
  GameFont_Create(0, 200, 5, 0, 0);
  EXPECT_EQ(FontTable.createdCount, 1);
  EXPECT_EQ(GameFont_Handle(0, 24, 0, 0), 0);
  EXPECT_GT(GameFont_Handle(0, 200, 0, 0), 0);
  for (const std::vector<int32_t>& list : FontTable.handleLists) EXPECT_GE(list.size(), 200u);
}

TEST_F(FontTableTest, AFaceThatCannotBeMadeFallsBackForGood) {
  FontTable.slotFaces[2] = "No Such Face";
  FontTable.defaultFace = kFace;
  VzRun_TakeReports();
  GameFont_Create(2, 20, 5, 0, 0);
  EXPECT_GT(GameFont_Handle(2, 20, 0, 0), 0);
  EXPECT_EQ(FontTable.slotFaces[2], kFace);
  EXPECT_EQ(VzRun_TakeReports(), (std::vector<std::string>{"No Such Face\nThis font was not generable.\n"}));
  GameFont_Create(2, 22, 5, 0, 0);
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(FontTableTest, SlotsTakeInstalledFacesElseTheirFallbacks) {
  GameFont_SetFaceCheck(FakeInstalled);
  g_installed = {"Face A"};
  FontTable.defaultFace = "Default Face";
  BasicData.strings[5] = "";
  const struct {
    int slot;
    const char* face;
    int status;
    const char* inUse;
  } rows[] = {
      {1, "Face A", 1, "Face A"},
      {1, "Missing", -1, kFace},  // the basic data's face of the slot
      {2, "Missing", -1, "Default Face"},
      {0, "", 0, kFace},
      {4, "Face A", 1, "Face A"},
      {4, "Missing", -1, "Default Face"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot);
    FontTable.createdCount = 9;
    EXPECT_TRUE(GameFont_SetupSlots(row.slot, row.face));
    EXPECT_EQ(SystemState.runtimeFontStrings[static_cast<size_t>(row.slot)], row.face);
    EXPECT_EQ(SystemState.fontList[static_cast<size_t>(row.slot)], row.status);
    EXPECT_EQ(row.slot == 4 ? SystemState.fontString : FontTable.slotFaces[static_cast<size_t>(row.slot)], row.inUse);
    EXPECT_EQ(FontTable.createdCount, 0);
  }
  // The text-input field uses slot 4's face only while it is installed.
  GameFont_SetupSlots(4, "Face A");
  EXPECT_EQ(GameFont_TextInputFaceName(), "Face A");
  GameFont_SetupSlots(4, "Missing");
  EXPECT_EQ(GameFont_TextInputFaceName(), "Default Face");
}

class TextLayoutTest : public TextTest {};

TEST_F(TextLayoutTest, FontSizeLimits) {
  const struct {
    int scale, version, platform, size, expected;
  } rows[] = {
      {1, 10000, 2, 200, 128}, {2, 10000, 2, 200, 64}, {1, 10000, 2, 1, 4},  {1, 219, 2, 1, 7},
      {1, 219, 2, 100, 100},   {2, 219, 2, 100, 64},   {2, 219, 2, 60, 60},  {2, 10000, 2, 1, 2},
      {1, 10000, 1, 10, 9},    {1, 10000, 1, 11, 9},   {1, 10000, 1, 26, 25}, {1, 10000, 2, 26, 26},
      {2, 10000, 1, 5, 6},     {2, 10000, 1, 4, 3},    {2, 10000, 1, 13, 12},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.scale << " " << row.version << " " << row.platform << " " << row.size);
    App_ScreenScale = row.scale;
    BasicData.settingWords[15] = static_cast<int16_t>(row.version);
    SystemInfo.osVersion.platformId = static_cast<uint32_t>(row.platform);
    EXPECT_EQ(Text_ClampFontSize(row.size), row.expected);
  }
  App_ScreenScale = 1;
}

TEST_F(TextLayoutTest, ColoursOutsideTheTableAreBlack) {
  Game_TextLayout l = LaidOut("A");
  ASSERT_EQ(l.colorTable.size(), kColors.size());
  const uint32_t black = VuZor::BaseImage_GetScreenColor(0, 0, 0);
  EXPECT_EQ(Text_GetColor(l, 1), VuZor::BaseImage_GetScreenColor(255, 0, 0));
  EXPECT_EQ(Text_GetColor(l, -1), black);
  EXPECT_EQ(Text_GetColor(l, 5), black);
  l.colorTable.clear();
  EXPECT_EQ(Text_GetColor(l, 0), black);
}

TEST_F(TextLayoutTest, ResetLimitsTheFirstFrameToTheFirstSpeedChange) {
  const std::string speed = Unit3(0x0C, 60, true);
  const struct {
    std::string text;
    int frameFactor;
    double expected;
  } rows[] = {
      {speed + "A", 1, 30.0}, {speed + "A", 2, 15.0}, {speed + "A", 60, 1.0}, {"ABC" + speed, 1, 120.0},
      {"ABCDEFGHIJ" + speed, 1, 240.0},
  };
  for (const auto& row : rows) {
    App_FrameFactor = row.frameFactor;
    Game_TextLayout l;
    Text_ConstructLayout(l);
    l.sourceText = row.text;
    Text_ResetLayout(l);
    EXPECT_EQ(l.typingSpeed, row.expected);
    EXPECT_EQ(l.typedCount, 0.0);
  }
  App_FrameFactor = 1;
  Game_TextLayout l;
  Text_ConstructLayout(l);
  l.showAll = 1;
  l.sourceText = "AB";
  Text_ResetLayout(l);
  EXPECT_EQ(l.typedCount, 1000000.0);
  EXPECT_EQ(l.text, "AB");
  EXPECT_EQ(l.laidOutText, "AB");
}

TEST_F(TextLayoutTest, MeasuringGivesTheWidestLineAndTheLowestBottom) {
  BasicData.settingBytes[11] = 0;
  Game_TextLayout l;
  Text_ConstructLayout(l);
  int32_t w = -1, h = -1;
  Text_Measure(l, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  l.sourceText = "AB\nA";
  Text_Measure(l, &w, &h);
  // Each character advances by its own width: no kerning between characters.
  EXPECT_EQ(w, Width("A", 24) + Width("B", 24));
  EXPECT_EQ(h, 48);
  EXPECT_EQ(l.lineTops, (std::vector<int32_t>{0, 24}));
}

// Within a measure scope a long text is laid out once: a layout that stands as the last one stood
// before its measure takes exactly what a measure of its own gives, its origin kept; layouts that
// differ in anything else (another text, a typing speed, a state an earlier measure left) are
// measured themselves.
TEST_F(TextLayoutTest, AMeasureScopeGivesEachLayoutWhatItsOwnMeasureGives) {
  BasicData.settingBytes[11] = 0;
  std::string text;
  for (int i = 0; text.size() < 6000; ++i)
    text += (i % 7 == 0 ? "\n" : "AB") + Unit2(TextUnit_FontSize, 10 + i % 30, true) + "あ" +
            Unit2(TextUnit_Color, i % 5, true) + Unit(TextUnit_Speed) + "W";
  auto fresh = [&](const std::string& t, float x, double speed) {
    Game_TextLayout l;
    Text_ConstructLayout(l);
    l.sourceText = t;
    l.originX = x;
    l.typingSpeed = speed;
    return l;
  };
  Game_TextLayout laidOut = fresh(text, 0, 240);
  int32_t w = 0, h = 0;
  Text_Measure(laidOut, &w, &h);
  const std::vector<Game_TextLayout> inputs = {
      fresh(text, 0, 240), fresh(text, 30, 240), fresh(text + "B", 30, 240), fresh(text, 5, 240),
      fresh(text, 5, 3),   laidOut,              fresh(text, 9, 240),       laidOut};
  std::vector<Game_TextLayout> expected = inputs;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (Game_TextLayout& l : expected) {
    Text_Measure(l, &w, &h);
    sizes.emplace_back(w, h);
  }
  ASSERT_NE(expected[0], expected[2]);
  ASSERT_NE(expected[3], expected[4]);
  {
    const TextMeasureScope scope;
    for (size_t i = 0; i < inputs.size(); ++i) {
      Game_TextLayout l = inputs[i];
      Text_Measure(l, &w, &h);
      EXPECT_TRUE(l == expected[i]) << i;
      EXPECT_EQ(std::make_pair(w, h), sizes[i]) << i;
    }
  }
  // What a second measure in the scope gives is the first one's: the scope promises that nothing
  // a measure reads changes within it. Once it ends the text is measured again.
  const int32_t baseSize = SystemState.baseFontSize;
  Game_TextLayout first = inputs[0], second = inputs[0], after = inputs[0];
  {
    const TextMeasureScope scope;
    Text_Measure(first, &w, &h);
    SystemState.baseFontSize = baseSize + 10;
    Text_Measure(second, &w, &h);
  }
  Text_Measure(after, &w, &h);
  SystemState.baseFontSize = baseSize;
  EXPECT_TRUE(second == first);
  EXPECT_FALSE(after == first);
}

}  // namespace
