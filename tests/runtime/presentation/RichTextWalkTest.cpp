// The draw pass that passes over characters off the screen, held to the plain walk of every
// character: random texts of every kind of unit, drawn both ways from the same start over a few
// frames of typing, leave the same pixels, the same layout, the same font table and the same
// reports; and a long line asks the library for a width per distinct character.
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "TextTestUtil.h"
#include "VzRunGame.h"
#include "presentation/SystemState.h"
#include "shell/App.h"

using namespace texttest;

namespace {

// Random texts: runs of characters (ASCII, two-, three- and four-byte characters, a stray
// continuation byte, carriage returns), line feeds, and every unit with payloads in and out of
// range, some cut short at the end.
class TextMaker {
 public:
  explicit TextMaker(uint32_t seed) : r_(seed) {}

  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r_); }
  bool Chance(int percent) { return Pick(0, 99) < percent; }
  template <typename T>
  T Of(std::initializer_list<T> list) {
    return list.begin()[Pick(0, static_cast<int>(list.size()) - 1)];
  }

  std::string Text() {
    std::string s;
    const int pieces = Pick(1, 40);
    for (int i = 0; i < pieces; ++i) {
      const int kind = Pick(0, 9);
      if (kind < 4) s += Characters(Chance(25) ? Pick(100, 3000) : Pick(1, 30));
      else if (kind < 5) s += std::string(static_cast<size_t>(Pick(1, 3)), '\n');
      else s += AnyUnit();
    }
    if (Chance(10)) s += Of<std::string>({U({1}), U({1, 5, 3, 20}), "\xE4\xB8", U({1, 2, 9}) + "AB"});
    return s;
  }

  // Short lines below one another, as many as make a long text.
  std::string Lines() {
    std::string s;
    const int lines = Pick(50, 400);
    for (int i = 0; i < lines; ++i) s += Characters(Pick(0, 40)) + (Chance(10) ? AnyUnit() : "") + "\n";
    return s;
  }

 private:
  std::string Characters(int n) {
    // One character repeated, or a mix: long runs of one letter are what long texts hold.
    const bool mixed = Chance(60);
    std::string one = Character();
    std::string s;
    for (int i = 0; i < n; ++i) s += mixed ? Character() : one;
    return s;
  }
  std::string Character() {
    if (Chance(70)) return std::string(1, static_cast<char>(Of({'A', 'W', 'i', 't', ' ', '.'})));
    return Of<std::string>({"\xC3\xA9", "\xE4\xB8\x80", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80", "\x80", "\r", " "});
  }
  std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += Of<std::string>({"A", "i", "\xE4\xB8\x80", " "});
    return s;
  }
  std::string AnyUnit() {
    switch (Pick(0, 27)) {
      case 0: return Unit(1);
      case 1: return Unit3(2, Pick(0, 7), true);
      case 2: return Unit2(3, Pick(1, 70), true);
      case 3: return Unit2(4, Pick(0, 60), true);
      case 4: return Unit(Of({5, 6}));
      case 5: return U({1, 3, 7, Pick(100, 140)});
      case 6: {
        std::string ruby = Unit(9) + Letters(Pick(0, 4));
        if (Chance(80)) ruby += "," + Letters(Pick(0, 6)) + (Chance(85) ? "]" : "");
        return ruby;
      }
      case 7: return Unit(Of({0x0B, 0x20}));
      case 8: return Unit3(0x0C, Pick(0, 400), true);
      case 9: return Unit(0x0E);
      case 10: return Unit(0x0F);
      case 11: return Unit(0x10);
      case 12: return U({1, 4, 0x11, 14 + Pick(0, 4), 14});
      case 13: return Unit2(0x12, Pick(990, 1030), false);
      case 14: return Unit(Of({0x13, 0x14, 0x15}));
      case 15: return Unit3(Of({0x16, 0x1F}), Pick(4, 6), false);
      case 16:
        return U({1, 2, Of({0x17, 0x22})}) +
               Of<std::string>({"SystemFile/P.png", "<CUT/X1-6/Y2-9>SystemFile/P.png",
                                "<ANIME/X2/Y2/3>SystemFile/P.png", "SystemFile/None.png"}) +
               "]";
      case 17: return Unit2(Of({0x18, 0x19}), 5000 + Pick(-400, 1500), true);
      case 18: return Unit(Of({0x1A, 0x1B}));
      case 19: return Unit2(Of({0x1C, 0x1D, 0x1E}), 5000 + Pick(-300, 1500), true);
      case 20: return Unit3(0x21, Pick(0, 7), false);
      case 21: return Unit2(0x23, Pick(0, 12), true);
      case 22: return Unit3(0x24, Pick(0, 7), false);
      case 23: return Unit3(0x25, Pick(20, 300), false);
      case 24: return Unit2(0x26, 5000 + Pick(-100, 400), true);
      case 25: return Unit2(0x27, 5000 + Pick(-10, 20), true);
      case 26: return Unit(Of({0x28, 0x29}));
      default: return Unit(Of({0x08, 0x0A, 0x0D, 0x2A, 0x7F}));
    }
  }

  std::mt19937 r_;
};

// One text and how it is shown.
struct Showing {
  std::string text;
  bool choice = false;
  int choices = 0;
  float x = 0, y = 0;
  double angle = 0, scaleX = 1, scaleY = 1;
  int percentage = 100;
  int screenScale = 1;  // 2: a 320 x 240 game shown doubled
  int version = 10000;
  int letterSpacing = 0, lineSpacing = 0, shadow = 0;
  bool showAll = false;
  double typed = 0;
  int frames = 1;
  int fontsMade = 0;  // the font table's count when the draws start
  // A hold a save brought back: a key wait or a pause at that byte (0: none).
  int keyWaitAt = 0, pauseAt = 0;

  std::string Describe() const {
    std::ostringstream s;
    s << text.size() << " bytes" << (choice ? ", choice" : "") << " at (" << x << ", " << y << "), angle " << angle
      << ", scale " << scaleX << " x " << scaleY << ", " << percentage << "%, screen x" << screenScale << ", version " << version << ", typed " << typed
      << (showAll ? " (show all)" : "") << ", " << frames << " frames, fonts made " << fontsMade;
    return s.str();
  }
};

// What a walk leaves behind.
struct Outcome {
  std::vector<Game_TextLayout> layouts;  // after the layout pass, then after each frame's draw
  std::vector<uint32_t> pixels;
  std::vector<std::string> reports;
  std::vector<int32_t> fontsMade;        // the font table's count after each
  std::vector<std::vector<bool>> fonts;  // which handles the table holds at the end
};

void ExpectSameLayout(const Game_TextLayout& a, const Game_TextLayout& b) {
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field;
  SAME(text) SAME(sourceText) SAME(laidOutText) SAME(originX) SAME(originY) SAME(penX) SAME(penY)
  SAME(lineIndex) SAME(cursor) SAME(unusedInt) SAME(colorIndex) SAME(fontSize) SAME(outline)
  SAME(typingSpeed) SAME(typedCount) SAME(previousTypedCount) SAME(showAll) SAME(lineWidths) SAME(lineTops)
  SAME(lineHeights) SAME(lineWidthsPen) SAME(fontSlot) SAME(choiceLines) SAME(unusedByte) SAME(waitingForKey)
  SAME(closeWhenShown) SAME(pauseAt) SAME(pauseFrames) SAME(keyWaitAt) SAME(maxLineWidth) SAME(maxLineWidthPen)
  SAME(skippedBytes) SAME(imageOffsetY) SAME(penScale) SAME(colorTableDirty) SAME(outlineColorIndex)
  SAME(shadowColorIndex) SAME(colorTable) SAME(samplingRestoreToZero)
#undef SAME
}

class RichTextWalkTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    if (HasFatalFailure()) return;
    namespace fs = std::filesystem;
    const std::string picture = VZ_TEST_DATA + "/windows/Pause.png";
    fs::create_directories("Data/BasicData");
    fs::create_directories("Data/SystemFile");
    for (const char* name : {"BasicData/icon005.png", "BasicData/icon006.png", "SystemFile/P.png"})
      fs::copy_file(picture, std::string("Data/") + name, fs::copy_options::overwrite_existing);
    Text_BuildIconList();
    if (BasicData.settingWords.size() < 16) BasicData.settingWords.resize(16, 0);
    BasicData.settingBytes[14] = 1;  // plain fonts: whole pixels
    SystemState.pictureTextSpeed = 120;
  }
  void TearDown() override {
    Text_SetPlainWalk(false);
    TextTest::TearDown();
  }

  // `out` is filled in place: its screen copy keeps its memory from one walk to the next.
  static void Walk(const Showing& s, bool plain, Outcome& out) {
    Text_SetPlainWalk(plain);
    BasicData.settingWords[15] = static_cast<int16_t>(s.version);
    BasicData.settingBytes[10] = static_cast<int8_t>(s.letterSpacing);
    BasicData.settingBytes[11] = static_cast<int8_t>(s.lineSpacing);
    BasicData.settingBytes[12] = static_cast<int8_t>(s.lineSpacing);
    SystemInfo.windowState[2] = s.choices;
    SystemState.textShadow = s.shadow;
    FontTable.textPercentage = s.percentage;
    const int32_t screenScale = App_ScreenScale;
    App_ScreenScale = s.screenScale;
    GameFont_Delete();
    Clear();
    out.layouts.clear();
    out.fontsMade.clear();
    Game_TextLayout l;
    Text_ConstructLayout(l);
    l.choiceLines = s.choice ? 1 : 0;
    l.showAll = s.showAll ? 1 : 0;
    l.sourceText = s.text;
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    out.layouts.push_back(l);
    l.originX = s.x, l.originY = s.y;
    l.typedCount = s.typed;
    if (s.keyWaitAt != 0) l.waitingForKey = 1, l.keyWaitAt = s.keyWaitAt;
    if (s.pauseAt != 0) l.pauseFrames = 5, l.pauseAt = s.pauseAt;
    // The draws make their fonts themselves.
    GameFont_Delete();
    FontTable.createdCount = s.fontsMade;
    for (int f = 0; f < s.frames; ++f) {
      Text_DrawRich(l, true, s.angle, s.scaleX, s.scaleY);
      out.layouts.push_back(l);
      out.fontsMade.push_back(FontTable.createdCount);
      Text_AdvanceTyping(l);
      if (f % 3 == 2) l.waitingForKey = 0;
    }
    const VuZor::MEMIMG* screen = VuZor::Graphics_GetSoftScreenImage();
    out.pixels.resize(size_t{kScreenW} * kScreenH);
    for (int y = 0; y < kScreenH; ++y)
      std::memcpy(&out.pixels[size_t(y) * kScreenW], screen->pixels + y * screen->store->pitch, kScreenW * 4);
    out.reports = VzRun_TakeReports();
    out.fonts.clear();
    for (const std::vector<int32_t>& list : FontTable.handleLists) {
      std::vector<bool> held;
      for (int32_t h : list) held.push_back(h != 0);
      out.fonts.push_back(held);
    }
    Text_SetPlainWalk(false);
    App_ScreenScale = screenScale;
  }

  // Both walks of a showing, the plain one first (after a plain warm-up, so that images are loaded
  // and reported alike for both).
  void ExpectSameWalks(const Showing& s) {
    Walk(s, true, plain_);
    Walk(s, true, plain_);
    Walk(s, false, skipping_);
    const Outcome& plain = plain_;
    const Outcome& skipping = skipping_;
    ASSERT_EQ(plain.layouts.size(), skipping.layouts.size());
    for (size_t i = 0; i < plain.layouts.size(); ++i) {
      SCOPED_TRACE(i == 0 ? std::string("layout pass") : "draw " + std::to_string(i));
      ExpectSameLayout(plain.layouts[i], skipping.layouts[i]);
    }
    EXPECT_TRUE(plain.pixels == skipping.pixels) << "the pixels differ";
    EXPECT_EQ(plain.reports, skipping.reports);
    EXPECT_EQ(plain.fontsMade, skipping.fontsMade);
    EXPECT_TRUE(plain.fonts == skipping.fonts) << "the font table differs";
  }

  static Showing RandomShowing(uint32_t seed) {
    TextMaker r(seed);
    Showing s;
    s.text = r.Chance(15) ? r.Lines() : r.Text();
    s.choice = r.Chance(15);
    s.choices = r.Pick(0, 4);
    s.x = static_cast<float>(r.Of({-5000, -300, -40, 0, 100, 350, 630, 1000}) + r.Pick(0, 9) * 0.25);
    s.y = static_cast<float>(r.Of({-3000, -60, 0, 100, 300, 470, 900}) + r.Pick(0, 3) * 0.5);
    if (r.Chance(25)) s.angle = r.Of({0.5, 3.14159, -1.2});
    switch (r.Pick(0, 5)) {
      case 0: s.scaleX = 0.5, s.scaleY = 0.5; break;
      case 1: s.scaleX = 2.0, s.scaleY = 1.5; break;
      case 2: s.scaleX = -1.0; break;
      default: break;
    }
    if (r.Chance(15)) s.percentage = 200;
    if (r.Chance(10)) s.screenScale = 2;
    s.version = r.Of({200, 225, 10000});
    s.letterSpacing = r.Of({0, 0, 4, -3});
    s.lineSpacing = r.Of({0, 6});
    s.shadow = r.Of({0, 0, 2});
    s.showAll = r.Chance(20);
    s.typed = r.Of<double>({0, 7, 60, 900, 1e7});
    s.frames = r.Pick(1, 6);
    s.fontsMade = r.Of({0, 0, 0, 97, 98, 99, 100});
    return s;
  }

  Outcome plain_, skipping_;
};

TEST_F(RichTextWalkTest, RandomTextsDrawAsThePlainWalkDraws) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Showing s = RandomShowing(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + s.Describe());
    ExpectSameWalks(s);
    if (HasFailure()) break;
  }
}

// Long lines past the right edge, lines below the bottom and texts coming in from the left and
// the top, with what moves the pen back onto the screen (units, a letter gap, a mirroring zoom),
// changes the font on a hidden stretch, or holds the typing there (units, or holds a save brought).
TEST_F(RichTextWalkTest, LongTextsOffTheScreenDrawAsThePlainWalkDraws) {
  constexpr double kAll = 1e7;
  const std::string row(2000, 'W');
  const std::string lines = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "ABC\xE4\xB8\x80 t\n";
    return s;
  }();
  // A letter gap that leaves "W" a pixel of advance and takes "i" back: "Wi" moves left.
  const int w = Width("W", 24), i = Width("i", 24);
  ASSERT_GT(w - i, 2);
  std::string backward = U({1, 3, 7, 120 + w - 1});
  for (int k = 0; k < 400; ++k) backward += "Wi";
  std::string farRight;  // moves the pen past the 32-bit range, where it stays at the edge
  for (int k = 0; k < 202000; ++k) farRight += U({1, 5, 0x18, 255, 255, 1});
  const std::string unitsOnly = Unit2(4, 30, true) + Unit2(0x18, 5000, true);
  const struct Row {
    const char* what;
    Showing s;
  } rows[] = {
      {"one long line", {.text = row, .x = 100, .y = 100, .typed = kAll}},
      {"typing stops past the edge", {.text = row + "A", .x = 100, .y = 100, .typed = 1500}},
      {"typing stops on a multibyte character",
       {.text = std::string(1500, 'i') + "\xE4\xB8\x80\xE4\xB8\x80 A", .x = 100, .y = 100, .typed = 1502}},
      {"back onto the screen by an absolute move",
       {.text = row + Unit2(0x1D, 5010, true) + "AB" + row, .x = 100, .y = 100, .typed = kAll}},
      {"back onto the screen by a relative move",
       {.text = row + Unit2(0x18, 1000, true) + "AB", .x = -200, .y = 100, .typed = kAll}},
      {"back by a letter gap", {.text = backward, .x = 1000, .y = 100, .typed = kAll}},
      {"coming in from the right mirrored", {.text = row, .x = 1000, .y = 100, .scaleX = -1, .typed = kAll}},
      {"a size change while hidden", {.text = row + Unit2(3, 40, true) + row + "\nAB", .x = 100, .y = 100, .typed = kAll}},
      {"a key wait while hidden", {.text = row + Unit(0x0F) + "AB\nCD", .x = 100, .y = 100, .typed = kAll}},
      {"a pause while hidden", {.text = row + Unit(0x0E) + "AB\nCD", .x = 100, .y = 100, .typed = kAll}},
      {"a key wait a save holds", {.text = row, .x = 100, .y = 100, .typed = kAll, .keyWaitAt = 1500}},
      {"a pause a save holds", {.text = row, .x = 100, .y = 100, .typed = kAll, .pauseAt = 1500}},
      {"ruby while hidden", {.text = row + Unit(9) + "AB,xy]C", .x = 100, .y = 100, .typed = kAll}},
      {"an icon while hidden", {.text = row + Unit3(0x16, 5, false) + "C", .x = 100, .y = 100, .typed = kAll}},
      {"outlined spaces", {.text = Unit(5) + std::string(1000, ' ') + "A", .x = 100, .y = 100, .typed = kAll}},
      {"instant display", {.text = Unit(0x20) + row + Unit(0x0B) + "AB", .x = 100, .y = 100, .typed = 3}},
      {"instant display to the end past the edge", {.text = Unit(0x20) + row, .x = 100, .y = 100, .typed = 3}},
      {"instant display over hidden lines", {.text = Unit(0x20) + lines, .x = 10, .y = 900, .typed = 3}},
      {"lines below the bottom", {.text = lines, .x = 10, .y = 10, .typed = kAll}},
      {"lines from above the top", {.text = lines, .x = 10, .y = -5000, .typed = kAll}},
      {"lines from the left", {.text = Unit2(0x26, 5000, true) + lines, .x = -3000, .y = 0, .typed = kAll}},
      {"centred lines", {.text = Unit(0x14) + lines + row, .x = 10, .y = 10, .typed = kAll}},
      {"a pen at the edge of the range", {.text = farRight + row, .x = 100, .y = 100, .typed = kAll}},
      // The font made for a hidden stretch is the table's 101st: the next character's lookup
      // empties the table and makes it again.
      {"the font table full while hidden",
       {.text = row + Unit2(3, 30, true) + row, .x = 100, .y = 100, .typed = kAll, .fontsMade = 99}},
      {"the font table full on a hidden line",
       {.text = Unit2(3, 30, true) + "AB\n", .x = 100, .y = 900, .typed = kAll, .fontsMade = 99}},
      // An absolute y leaves no line height; the first character takes its own, and with it a row
      // at the top that shows its lower half.
      {"a row placed at the top",
       {.text = Unit2(3, 64, true) + Unit2(0x1E, 5040, true) + "WW", .x = 100, .y = -180, .scaleX = 2, .scaleY = 2,
        .typed = kAll}},
      // A choice line of units past the choices keeps the height the layout pass gave it until
      // the first character of the draw, on a hidden line, clears it.
      {"a line of units past the choices", {.text = "A\nA\nA\nA\n" + unitsOnly + "\n", .x = 10, .y = 900, .typed = kAll}},
  };
  for (const Row& r : rows) {
    for (const bool choice : {false, true}) {
      Showing s = r.s;
      s.frames = 3;
      s.choice = choice, s.choices = 3;
      SCOPED_TRACE(std::string(r.what) + (choice ? ", choice" : ""));
      ExpectSameWalks(s);
    }
  }
}

// A line of 64 KiB of one letter, drawn as a picture draws it: the widths come from the library
// once a character, not once a place; the pen still ends where every letter's width puts it.
TEST_F(RichTextWalkTest, ALongLineAsksForTheWidthOfEachCharacterOnce) {
  const std::string text(1 << 16, 't');
  const int64_t w = Width("t", 24);
  Game_TextLayout l = LaidOut(text);
  l.originX = l.originY = 100;
  l.typedCount = 1e7;
  Game_TextLayout plain = l;
  const int64_t before = Text_WidthQueries();
  Text_DrawRich(l, true, 0.0, 1.0, 1.0);
  EXPECT_LT(Text_WidthQueries() - before, 10);
  EXPECT_EQ(l.penX, w * (1 << 16));
  EXPECT_EQ(l.cursor, 1 << 16);
  Text_SetPlainWalk(true);
  const int64_t plainBefore = Text_WidthQueries();
  Text_DrawRich(plain, true, 0.0, 1.0, 1.0);
  EXPECT_GE(Text_WidthQueries() - plainBefore, 1 << 16);
  EXPECT_EQ(plain.penX, l.penX);
}

}  // namespace
