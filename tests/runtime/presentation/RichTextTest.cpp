// The rich-text renderer with the project's test face: the pen arithmetic of every positioning
// unit as a table of layout passes (expected values from the face's advances and the layout
// rules), typing, instant display, pauses, key waits, colours, alignment and ruby in draw passes
// read back from the screen, and texts whose units are cut short.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>

#include "HangGuard.h"
#include "TextTestUtil.h"
#include "VzRunGame.h"
#include "vzplat/WinUser.h"

using namespace texttest;

namespace {

// The box of the pixels that are not black, and the colour of one of them.
struct Ink {
  int left = kScreenW, top = kScreenH, right = -1, bottom = -1;
  uint32_t color = 0;
  bool Empty() const { return right < 0; }
  int CentreX() const { return (left + right) / 2; }
};

Ink InkIn(int x0, int y0, int x1, int y1) {
  Ink ink;
  for (int y = std::max(y0, 0); y < std::min(y1, kScreenH); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, kScreenW); ++x) {
      const uint32_t p = texttest::TextTest::Pixel(x, y);
      if (p == 0) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      ink.color = p;
    }
  return ink;
}
Ink InkAll() { return InkIn(0, 0, kScreenW, kScreenH); }

class RichTextTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    BasicData.settingBytes[10] = 0;  // letter spacing
    BasicData.settingBytes[11] = 0;  // line spacing
    BasicData.settingBytes[14] = 1;  // plain fonts: whole pixels
    GameFont_SetupFallbacks();
    a_ = Width("A", 24);
    b_ = Width("B", 24);
  }
  // A draw pass of the text at (x, y) with the typing progress given, on a cleared screen.
  static Game_TextLayout Drawn(const std::string& text, double typed, float x = 100, float y = 100) {
    Game_TextLayout l = LaidOut(text);
    l.originX = x;
    l.originY = y;
    l.typedCount = typed;
    Clear();
    Text_DrawRich(l, true, 0.0, 1.0, 1.0);
    return l;
  }
  int a_ = 0, b_ = 0;
};

TEST_F(RichTextTest, PenArithmeticOfTheUnits) {
  const int wOutlined = Width(" ", 24, 1) + 2 + Width("A", 24, 1);
  struct Row {
    const char* what;
    std::string text;
    std::vector<int32_t> widths, tops, heights;
    int letterSpacing = 0, lineSpacing = 0;
  };
  const std::vector<Row> rows = {
      {"two lines", "AB\nA", {a_ + b_, a_}, {0, 24}, {24, 24}},
      {"line spacing 6 at tile 32", "A\nA", {a_, a_}, {0, 30}, {24, 24}, 0, 6},
      {"letter spacing 4", "AB", {a_ + b_ - 4}, {0}, {24}, 4},
      {"letter spacing of a long character", "A一", {a_ + Width("一", 24) - 2 - 4}, {0}, {24}, 4},
      {"letter gap", U({1, 3, 7, 123}) + "AB", {a_ + b_ - 6}, {0}, {24}},
      {"font size", "A" + Unit2(3, 40, true) + "B", {a_ + Width("B", 40)}, {0}, {40}},
      {"line height", Unit2(4, 30, true) + "A", {a_}, {0}, {30}},
      {"move x", Unit2(0x18, 5010, true) + "A", {10 + a_}, {0}, {24}},
      {"move y", Unit2(0x19, 5008, true) + "A", {a_}, {8}, {24}},
      {"absolute x", "AB" + Unit2(0x1D, 5100, true) + "A", {100 + a_}, {0}, {24}},
      {"absolute y drops the height", Unit2(0x1E, 5050, true) + "A", {a_}, {50}, {24}},
      {"newline indent", Unit2(0x26, 5020, true) + "A\nB", {a_, 20 + b_}, {0, 24}, {24, 24}},
      {"line spacing override", Unit2(0x12, 1010, false) + "A\nB", {a_, b_}, {0, 34}, {24, 24}},
      {"outlined space", Unit(5) + " A", {wOutlined}, {0}, {24}},
      {"carriage return is nothing", "A\rB", {a_ + b_}, {0}, {24}},
      {"escaped backslash is a character", Unit(1), {Width("\\", 24)}, {0}, {24}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BasicData.settingBytes[10] = static_cast<int8_t>(row.letterSpacing);
    BasicData.settingBytes[11] = static_cast<int8_t>(row.lineSpacing);
    const Game_TextLayout l = LaidOut(row.text);
    EXPECT_EQ(l.lineWidths, row.widths);
    EXPECT_EQ(l.lineTops, row.tops);
    EXPECT_EQ(l.lineHeights, row.heights);
    EXPECT_EQ(l.maxLineWidth, *std::max_element(row.widths.begin(), row.widths.end()));
  }
}

TEST_F(RichTextTest, ChoiceLinesWithoutCharactersTakeNoSpace) {
  SystemInfo.windowState[2] = 3;
  BasicData.settingBytes[12] = 6;  // choice line spacing
  const Game_TextLayout l = LaidOut("A\n\nB\n", true);
  EXPECT_EQ(l.lineHeights, (std::vector<int32_t>{24, 0, 24}));
  // The empty line records no top of its own.
  EXPECT_EQ(l.lineTops, (std::vector<int32_t>{0, 0, 30}));
  // A text that ends on a line feed or a pen move before the last choice still has a height
  // for every choice, laid out and drawn.
  for (const std::string& text : {std::string("A\nB\n"), "A\nB" + Unit2(0x18, 5000, true) + "\n"}) {
    Game_TextLayout short_ = LaidOut(text, true);
    EXPECT_EQ(short_.lineHeights, (std::vector<int32_t>{24, 24, 0}));
    short_.typedCount = TextLayout_ShowAllCount;
    Text_DrawRich(short_, true, 0.0, 1.0, 1.0);
    EXPECT_EQ(short_.lineHeights, (std::vector<int32_t>{24, 24, 0}));
  }
}

// Every character of a choice layout cuts the line heights back to the number of choices: a line
// past them keeps no height, so the next line gets no spacing, unless a unit after its last
// character records the height again (a move by 0 here).
TEST_F(RichTextTest, ChoiceLinesPastTheChoicesKeepNoHeight) {
  SystemInfo.windowState[2] = 2;
  BasicData.settingBytes[12] = 6;  // choice line spacing
  const std::string moveBy0 = Unit2(0x18, 5000, true);
  struct Row {
    const char* what;
    std::string text;
    std::vector<int32_t> tops, heights;
  } rows[] = {
      {"characters only", "A\nB\nC\nD\nE", {0, 30, 60, 84, 108}, {24, 24}},
      {"a unit after the last character", "A\nB\nC" + moveBy0 + "\nD" + moveBy0, {0, 30, 60, 90}, {24, 24, 0, 24}},
      {"a line feed after the last character", "A\nB\nC\n", {0, 30, 60}, {24, 24, 0}},
      {"lines within the choices", "A\nB", {0, 30}, {24, 24}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Game_TextLayout l = LaidOut(row.text, true);
    EXPECT_EQ(l.lineTops, row.tops);
    EXPECT_EQ(l.lineHeights, row.heights);
    // A draw pass records no heights: its cuts leave those of the choices (and a line fed after).
    l.typedCount = TextLayout_ShowAllCount;
    Text_DrawRich(l, true, 0.0, 1.0, 1.0);
    std::vector<int32_t> drawn = {24, 24};
    if (row.text.back() == '\n') drawn.push_back(0);
    EXPECT_EQ(l.lineHeights, drawn);
  }
}

// A choice text of a million lines is laid out and drawn in one walk over it: a cut costs the lines
// passed since the last one, not all lines so far.
TEST_F(RichTextTest, ChoiceTextsOfManyLinesAreLaidOutInOneWalk) {
  const vztest::HangGuard guard("the layout of a long choice text", std::chrono::seconds(120));
  SystemInfo.windowState[2] = 3;
  BasicData.settingBytes[12] = 0;  // choice line spacing
  constexpr size_t kLines = 1000000;
  std::string text;
  for (size_t i = 1; i < kLines; ++i) text += "A\n";
  Game_TextLayout l = LaidOut(text + "A", true);
  EXPECT_EQ(l.lineHeights, (std::vector<int32_t>{24, 24, 24}));
  ASSERT_EQ(l.lineTops.size(), kLines);
  EXPECT_EQ(l.lineTops[kLines - 1], 24 * static_cast<int32_t>(kLines - 1));
  l.typedCount = 2.0 * static_cast<double>(text.size());  // all of it typed
  Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  EXPECT_EQ(l.lineHeights, (std::vector<int32_t>{24, 24, 24}));
}

// A long text looks at a pending close or signal once every 65536 characters, as the frame's loops
// do, and the pass ends there: a message or a choice of millions of characters, laid out or drawn
// (also where its characters lie off the screen), or a long ruby base, holds up no close. A text
// shorter than that is walked whole.
TEST_F(RichTextTest, LongTextsStopAtAPendingEnd) {
  const size_t kLong = size_t{1} << 18;
  std::string lines;
  for (size_t i = 0; i < kLong / 2; ++i) lines += "A\n";
  std::string wide;
  for (size_t i = 0; i < kLong; ++i) wide += "\xE3\x81\x82";
  struct Case {
    const char* what;
    std::string text;
    bool draw;
    bool choice;
  } cases[] = {
      {"a line", std::string(kLong, 'A'), false, false},
      {"lines", lines, false, false},
      {"choices", lines, false, true},
      {"drawn off the screen", wide, true, false},
      {"a ruby base", Unit(9) + std::string(kLong, 'A') + ",B]", false, false},
  };
  SystemInfo.windowState[2] = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool ending : {false, true}) {
      Game_TextLayout l;
      Text_ConstructLayout(l);
      l.choiceLines = c.choice ? 1 : 0;
      l.sourceText = c.text;
      l.originX = 0;
      l.originY = c.choice ? 0 : 400;
      l.showAll = 1;  // all of it typed
      vzplat::Process_SetTerminationSignalForTest(ending ? SIGTERM : 0);
      Text_DrawRich(l, c.draw, 0.0, 1.0, 1.0);
      vzplat::Process_SetTerminationSignalForTest(0);
      if (ending)
        EXPECT_LT(l.cursor, static_cast<int32_t>(c.text.size() / 2));
      else
        EXPECT_EQ(l.cursor, static_cast<int32_t>(c.text.size()));
    }
  }
  const std::string shorter(60000, 'A');
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  const Game_TextLayout l = LaidOut(shorter);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(l.cursor, static_cast<int32_t>(shorter.size()));
}

// A pen moved past the 32-bit range (half a million moves of 5000, as "\mx[5000]W" doubled
// nineteen times moves it) stops at its edge: the widths and tops are the edge, never a wrapped
// value, in both directions and in doubled-pixel text, and the text still draws, zoomed and
// turned as a picture draws it.
TEST_F(RichTextTest, PensPastTheRangeStopAtItsEdge) {
  const int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  std::string right, left, down, up;
  for (int i = 0; i < (1 << 19); ++i) {
    right += Unit2(0x18, 10000, true);
    left += Unit2(0x18, 0, true);
    down += Unit2(0x19, 10000, true);
    up += Unit2(0x19, 0, true);
  }
  right += "W";
  Game_TextLayout l = LaidOut(right);
  EXPECT_EQ(l.lineWidths, std::vector<int32_t>{kMax});
  EXPECT_EQ(l.lineWidthsPen, std::vector<int32_t>{kMax});
  EXPECT_EQ(l.maxLineWidth, kMax);
  int32_t w = 0, h = 0;
  Text_Measure(l, &w, &h);
  EXPECT_EQ(w, kMax);
  EXPECT_EQ(LaidOut(left + "A").lineWidths, std::vector<int32_t>{0});
  Game_TextLayout tall = LaidOut(down + "A");
  EXPECT_EQ(tall.lineTops, std::vector<int32_t>{kMax});
  Text_Measure(tall, &w, &h);
  EXPECT_EQ(h, kMax);
  EXPECT_EQ(LaidOut(up + "A").lineTops, std::vector<int32_t>{kMin});
  l.typedCount = TextLayout_ShowAllCount;
  l.originX = l.originY = 100;
  Text_DrawRich(l, true, 0.0, 655.36, 655.36);
  Text_DrawRich(l, true, 0.5, -655.36, 655.36);
  // Doubled-pixel text: moves of half as many pen units, each twice as wide.
  FontTable.textPercentage = 200;
  l = LaidOut(right);
  FontTable.textPercentage = 100;
  EXPECT_EQ(l.lineWidths, std::vector<int32_t>{kMax});
  EXPECT_GT(l.penX, 2500 << 19);
}

TEST_F(RichTextTest, TypingShowsWhatTheProgressReached) {
  const Ink a = (Drawn("A", 1000), InkAll());
  ASSERT_FALSE(a.Empty());
  EXPECT_EQ(a.color, 0xFFFFFFu);
  Drawn("AB", 1.0);
  EXPECT_EQ(InkAll().right, a.right);
  Drawn("AB", 2.0);
  EXPECT_GT(InkAll().right, a.right + 5);
  // A three-byte character costs two units.
  Drawn("A一", 2.0);
  EXPECT_EQ(InkAll().right, a.right);
  Drawn("A一", 3.0);
  EXPECT_GT(InkAll().right, a.right + 5);
  // Instant display pulls the progress through "\>" ... "\<": the lead byte of "\<" still counts,
  // so one more character appears.
  const std::string instant = "A" + Unit(0x20) + "BA" + Unit(0x0B) + "BA";
  Game_TextLayout l = Drawn(instant, 2.0);
  EXPECT_EQ(l.typedCount, 4.0);
  EXPECT_EQ(InkAll().right, (Drawn("ABAB", 9.0), InkAll().right));
}


TEST_F(RichTextTest, PauseHoldsOnceAndKeyWaitHolds) {
  Game_TextLayout l = LaidOut("A" + Unit(0x0E) + "B");
  l.originX = l.originY = 100;
  l.typedCount = 100;
  Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  EXPECT_EQ(l.pauseFrames, 16);
  EXPECT_EQ(l.pauseAt, 5);
  EXPECT_EQ(l.cursor, 4);  // stopped before "B"
  l.pauseFrames = 0;
  Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  EXPECT_EQ(l.pauseFrames, 0);  // the same pause does not fire again
  EXPECT_EQ(l.cursor, 5);
  Game_TextLayout k = LaidOut("A" + Unit(0x0F) + "B");
  k.typedCount = 100;
  Text_DrawRich(k, true, 0.0, 1.0, 1.0);
  EXPECT_EQ(k.waitingForKey, 1);
  EXPECT_EQ(k.keyWaitAt, 4);
  EXPECT_EQ(k.cursor, 5);  // stopped at "B", which is not drawn
  k.waitingForKey = 0;
  Text_DrawRich(k, true, 0.0, 1.0, 1.0);
  EXPECT_EQ(k.cursor, 5);
  EXPECT_EQ(k.waitingForKey, 0);
}

TEST_F(RichTextTest, ColoursAlignmentAndShadow) {
  Drawn(Unit3(2, 1, true) + "A", 100);
  EXPECT_EQ(InkAll().color, 0xFF0000u);
  Drawn(Unit3(2, 99, true) + "A", 100);  // beyond the table: the last colour
  EXPECT_EQ(InkAll().color, 0xFFFF00u);
  const Ink left = (Drawn("A\nAB", 100), InkIn(0, 100, kScreenW, 124));
  const Ink right = (Drawn(Unit(0x15) + "A\nAB", 100), InkIn(0, 100, kScreenW, 124));
  const Ink centre = (Drawn(Unit(0x14) + "A\nAB", 100), InkIn(0, 100, kScreenW, 124));
  EXPECT_EQ(right.left - left.left, b_);
  EXPECT_EQ(centre.left - left.left, b_ / 2);
  // A shadow two pixels down and right in colour 3 (blue) under the text.
  const Ink plain = (Drawn("A", 100), InkAll());
  SystemState.textShadow = 2;
  Drawn(Unit3(0x24, 4, false) + "A", 100);
  const Ink shadowed = InkAll();
  EXPECT_EQ(shadowed.right, plain.right + 2);
  EXPECT_EQ(shadowed.bottom, plain.bottom + 2);
  EXPECT_EQ(Pixel(plain.right + 2, plain.bottom + 2), 0x0000FFu);
  EXPECT_EQ(Pixel(plain.left, plain.top), 0xFFFFFFu);
  Drawn(Unit3(0x24, 4, false) + Unit(0x29) + "A", 100);
  EXPECT_EQ(InkAll().right, plain.right);
}

TEST_F(RichTextTest, RubyIsCentredOverItsBaseInColourThirteen) {
  std::vector<Rgb> colors(14, Rgb{255, 255, 255});
  colors[13] = {0, 255, 0};
  SetColors(colors);
  const std::string ruby = Unit(9);
  for (const std::string& reading : {std::string("B"), std::string("BBBBBBBBBB")}) {
    SCOPED_TRACE(reading);
    Game_TextLayout l = Drawn(ruby + "AA," + reading + "]A", 1000);
    EXPECT_EQ(l.lineWidths.at(0), 3 * a_);  // the reading takes no room of its own
    const Ink base = InkIn(100, 100, 100 + 2 * a_, 140);
    const Ink over = InkIn(0, 80, kScreenW, 100);
    ASSERT_FALSE(over.Empty());
    EXPECT_EQ(over.color, 0x00FF00u);
    EXPECT_LE(std::abs(over.CentreX() - base.CentreX()), 2);
    EXPECT_EQ(InkIn(100 + 2 * a_, 100, kScreenW, 140).color, 0xFFFFFFu);  // the colour is back
  }
}

TEST_F(RichTextTest, UnitsCutShortEndTheText) {
  const std::string cut[] = {
      "A" + U({1}), "A" + U({1, 6}), "A" + U({1, 6, 2, 14}), "A" + U({1, 5, 0x16, 14}), "A" + U({1, 3, 7}),
      "A" + U({1, 4, 0x11}), "A\xE4", "A" + U({1, 2, 0x17}) + "img.png", "A" + U({1, 2, 9}) + "AB",
  };
  for (const std::string& text : cut) {
    Game_TextLayout l = Drawn(text, 1000);
    EXPECT_LE(l.cursor, static_cast<int32_t>(text.size()));
    EXPECT_GE(l.lineWidths.at(0), a_);
  }
}

// The icon list from the folder scan (by path, in name order, any letter case) and from the list
// file, drawn by the icon unit; and an inline image cut with a negative width drawn one pixel wide.
// The picture is 10 x 12: red rows 0-5, blue rows 6-11.
TEST_F(RichTextTest, IconsAndCutImages) {
  namespace fs = std::filesystem;
  const std::string picture = VZ_TEST_DATA + "/windows/Pause.png";
  fs::create_directories("Data/BasicData");
  for (const char* name : {"icon005.png", "ICON0007.png", "Icon1000.png", "icon0999.png", "icon12.png"})
    fs::copy_file(picture, std::string("Data/BasicData/") + name, fs::copy_options::overwrite_existing);
  const fs::path here = fs::current_path();
  Text_BuildIconList();
  EXPECT_EQ(fs::current_path(), here);
  const Game_FontTable& t = FontTable;
  ASSERT_EQ(t.iconHandles.size(), 1001u);
  EXPECT_GT(t.iconHandles[5], 0);
  EXPECT_EQ(t.iconHandles[7], 0);  // four digits below 1000: not an icon
  EXPECT_EQ(t.iconHandles[999], 0);
  EXPECT_GT(t.iconHandles[1000], 0);
  EXPECT_EQ(t.iconWidths[1000], 10);
  EXPECT_EQ(t.iconHeights[5], 12);
  // Two files of one number: the later in name order replaces the earlier, whatever order the
  // folder lists them in ("ICON1000.png" sorts before "Icon1000.png").
  fs::copy_file(VZ_TEST_DATA + "/windows/Window.png", "Data/BasicData/ICON1000.png");
  Text_BuildIconList();
  EXPECT_EQ(t.iconWidths[1000], 10);
  fs::remove("Data/BasicData/ICON1000.png");
  fs::copy_file(VZ_TEST_DATA + "/windows/Window.png", "Data/BasicData/icon1000.png");
  Text_BuildIconList();
  EXPECT_EQ(t.iconWidths[1000], 24);
  fs::remove("Data/BasicData/icon1000.png");
  Text_BuildIconList();
  Drawn(Unit3(0x16, 5, false) + "A", 1000);
  EXPECT_EQ(Pixel(100, 100), 0xFF0000u);
  EXPECT_EQ(Pixel(109, 111), 0x0000FFu);
  EXPECT_EQ(Pixel(110, 100), 0u);  // the letter begins after the icon's width
  // The list file names the icons; a missing file leaves its number empty, quietly.
  std::ofstream("Data/BasicData/EncodedIconList.xxxxx", std::ios::binary) << "icon005.png\r\nicon1000.png\nicon0042.png";
  Text_BuildIconList();
  ASSERT_EQ(t.iconHandles.size(), 1001u);
  EXPECT_GT(t.iconHandles[5], 0);
  EXPECT_GT(t.iconHandles[1000], 0);
  EXPECT_EQ(t.iconWidths[42], 0);
  EXPECT_TRUE(VzRun_TakeReports().empty());
  // A list past 1 MiB is refused (said in the log, not to the player): no icons. A list is not
  // followed while the game is ending.
  std::string big = "icon005.png\n";
  big.resize((1 << 20) + 1, '\n');
  std::ofstream("Data/BasicData/EncodedIconList.xxxxx", std::ios::binary) << big;
  Text_BuildIconList();
  EXPECT_TRUE(t.iconHandles.empty());
  big.resize(1 << 20);
  std::ofstream("Data/BasicData/EncodedIconList.xxxxx", std::ios::binary) << big;
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  Text_BuildIconList();
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_TRUE(t.iconHandles.empty());
  Text_BuildIconList();
  EXPECT_GT(t.iconHandles.at(5), 0);
  EXPECT_TRUE(VzRun_TakeReports().empty());
  // x2 below x1: the cut is one pixel wide, never negative.
  fs::create_directories("Data/SystemFile");
  fs::copy_file(picture, "Data/SystemFile/P.png", fs::copy_options::overwrite_existing);
  Drawn(U({1, 2, 0x17}) + "<CUT/X4-0/Y6-12>SystemFile/P.png]", 1000);
  EXPECT_EQ(Pixel(100, 100), 0x0000FFu);
  EXPECT_EQ(Pixel(100, 105), 0x0000FFu);
  EXPECT_EQ(Pixel(101, 100), 0u);
  EXPECT_EQ(Pixel(100, 106), 0u);
}

}  // namespace
