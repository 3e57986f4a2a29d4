// The screen effects: tone and flash counters and their drawing on the software screen, the
// screen filter's layer rules, captures, the mask screen, and the tone, scroll and effect
// commands. Expected pixels are worked out here from the tone and flash rules and the blend
// arithmetic (additive with saturation, alpha by parameter), never read back from a run.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "GraphFilterReference.h"
#include "PictureTestUtil.h"
#include "VeRiru.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "Windows/VzGraphicsHw.h"
#include "interpreter/CommandHandlers.h"
#include "map/CurrentMap.h"
#include "presentation/GameMask.h"
#include "presentation/ScreenEffects.h"
#include "vzplat/Gpu.h"

namespace picturetest {
namespace {

using interptest::Cmd;
using interptest::V;

// The software screen's additive blend: blue adds with saturation; green and red add their
// halves, and a saturated channel below sets the low bit of the one above.
uint32_t AddOnSoftScreen(uint32_t d, uint32_t w) {
  uint32_t out = 0;
  bool carry = false;
  for (int shift : {0, 8, 16}) {
    const uint32_t dv = d >> shift & 0xFF, wv = w >> shift & 0xFF;
    uint32_t v;
    bool saturated;
    if (shift == 0) {
      saturated = dv + wv > 255;
      v = saturated ? 255 : dv + wv;
    } else {
      const uint32_t half = dv / 2 + wv / 2;
      saturated = half >= 128;
      v = saturated ? 255 : 2 * half + (((dv | wv) & 1) | (carry ? 1 : 0));
    }
    out |= v << shift;
    carry = saturated;
  }
  return out;
}

class ScreenEffectsTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    App_ScreenWidth = 640;
    App_ScreenHeight = 480;
    App_ScreenScale = 1;
    App_TileSize = 32;
    App_FrameFactor = 1;
    VuZor::Graphics_SetDrawTarget(-2);
  }
  void TearDown() override {
    App_FrameFactor = 1;
    App_ScreenScale = 1;
    PictureTest::TearDown();
  }
  // Runs one command through a runner of map event 1 on map 3.
  bool Run(const Game_EventCommand& command) {
    Interp_Construct(runner_);
    runner_.waitScroll = keepWait_;
    runner_.ownCommands = {command};
    runner_.commands = &runner_.ownCommands;
    runner_.current = &runner_.ownCommands[0];
    runner_.mapId = 3;
    runner_.mapEventId = 1;
    runner_.commonEventId = -1;
    switch (command.args[0]) {
      case 151: return Interp_CmdScreenTone(runner_);
      case 162: return Interp_CmdPrepareTransition(runner_);
      case 281: return Interp_CmdScroll(runner_);
      case 290: return Interp_CmdEffect(runner_);
      default: return false;
    }
  }
  static std::vector<int16_t> Tone() {
    return {SystemState.toneCurrent[0], SystemState.toneCurrent[1], SystemState.toneCurrent[2]};
  }
  Game_CommandInterpreter runner_;
  bool keepWait_ = false;
};

// ---- Tone and flash ----------------------------------------------------------------------------

TEST_F(ScreenEffectsTest, TheToneCommandTurnsPercentsIntoOffsetsAndCounters) {
  struct Case {
    const char* what;
    std::vector<int32_t> args;
    std::vector<int16_t> value;  // tone end or flash colour
    bool flash;
    int16_t frames;
  } cases[] = {
      {"operands in percent", {151, 0, 30, 0, 100, 200}, {-255, 0, 255}, false, 31},
      {"truncated toward zero", {151, 0, 0, 50, 99, 101}, {-127, -2, 2}, false, 1},
      {"packed red low byte", {151, 0 | 0 << 0 | 100 << 8 | 200 << 16, 9}, {-255, 0, 255}, false, 10},
      {"flash of 100 % is 255", {151, 1 << 24, 5, 100, 100, 100}, {255, 255, 255}, true, 6},
      {"flash from 0 to 200 %", {151, 1 << 24 | 200 << 16, 5}, {0, 0, 510}, true, 6},
      {"a percentage far out of range keeps the offset's range", {151, 0, 0, 1000, -500, 100}, {255, -255, 0}, false, 1},
      {"a count of 65,535 wraps its counter to 0", {151, 0, 65535, 0, 0, 0}, {-255, -255, -255}, false, 0},
  };
  for (const Case& c : cases) {
    SysState_Construct();
    ASSERT_TRUE(Run(Cmd(0, c.args))) << c.what;
    const Game_SystemState& s = SystemState;
    const int16_t* v = c.flash ? s.flash : s.toneEnd;
    EXPECT_EQ(std::vector<int16_t>(v, v + 3), c.value) << c.what;
    EXPECT_EQ(c.flash ? s.flashFramesLeft : s.toneFramesLeft, c.frames) << c.what;
    EXPECT_EQ(c.flash ? s.flashTotalFrames : s.toneTotalFrames, c.frames) << c.what;
  }
  // The frames come through a variable, and a new tone starts from the one shown now.
  SysState_Construct();
  Var_WriteInt(V(3), 2, nullptr);
  SystemState.toneCurrent[0] = 40;
  ASSERT_TRUE(Run(Cmd(0, {151, 0, V(3), 0, 100, 100})));
  EXPECT_EQ(SystemState.toneStart[0], 40);
  EXPECT_EQ(SystemState.toneFramesLeft, 3);
  // A count of 2^31 - 1 wraps into the 16-bit counters as any other: 2^31 keeps 0 there.
  Var_WriteInt(V(3), INT32_MAX, nullptr);
  ASSERT_TRUE(Run(Cmd(0, {151, 0, V(3), 0, 100, 100})));
  EXPECT_EQ(SystemState.toneFramesLeft, 0);
  EXPECT_EQ(SystemState.toneTotalFrames, 0);
  ASSERT_TRUE(Run(Cmd(0, {151, 1 << 24, V(3), 100, 100, 100})));
  EXPECT_EQ(SystemState.flashFramesLeft, 0);
}

TEST_F(ScreenEffectsTest, AToneTransitionStepsLinearlyAndEndsExactly) {
  // Red from 0 to -255 and blue from 0 to 255 over 3 frames: the counters hold 4, and the tone
  // shown is end + (0 - end) x left / 4, the quotient truncated toward zero, until left 0 gives
  // the end and then -1.
  SysState_Construct();
  ASSERT_TRUE(Run(Cmd(0, {151, 0, 3, 0, 100, 200})));
  const int16_t expected[][3] = {{0, 0, 0}, {-64, 0, 64}, {-128, 0, 128}, {-192, 0, 192}, {-255, 0, 255}};
  const int16_t left[] = {3, 2, 1, 0, -1};
  for (int k = 0; k < 5; ++k) {
    SysState_UpdateTone();
    EXPECT_EQ(Tone(), std::vector<int16_t>(expected[k], expected[k] + 3)) << "frame " << k + 1;
    EXPECT_EQ(SystemState.toneFramesLeft, left[k]) << "frame " << k + 1;
  }
  SysState_UpdateTone();
  EXPECT_EQ(Tone(), std::vector<int16_t>({-255, 0, 255}));

  // Frame factor 2: the counter steps by 2 and stops at 0 before it becomes -1.
  SysState_Construct();
  App_FrameFactor = 2;
  ASSERT_TRUE(Run(Cmd(0, {151, 0, 2, 0, 100, 100})));  // counters 3
  SysState_UpdateTone();                                 // shows start, left 1
  SysState_UpdateTone();                                 // -255 + 255 x 1 / 3, left 0
  EXPECT_EQ(SystemState.toneCurrent[0], -170);
  EXPECT_EQ(SystemState.toneFramesLeft, 0);
  SysState_UpdateTone();
  EXPECT_EQ(SystemState.toneCurrent[0], -255);
  EXPECT_EQ(SystemState.toneFramesLeft, -1);

  // A counter stored as 0 (a count of 65,535 or -1) is divided by 1, not by zero.
  for (int32_t frames : {65535, -1}) {
    SysState_Construct();
    App_FrameFactor = 1;
    ASSERT_TRUE(Run(Cmd(0, {151, 0, frames, 0, 0, 0})));
    SysState_UpdateTone();
    EXPECT_EQ(Tone(), std::vector<int16_t>({-255, -255, -255})) << frames;
    EXPECT_EQ(SystemState.toneFramesLeft, -1) << frames;
  }
}

TEST_F(ScreenEffectsTest, FlashAndFilterCountersAndTheCaptureFlags) {
  Game_SystemState s;
  s.flashFramesLeft = 3;
  s.filterEnabled = 1;
  s.filterA.colourLeft = 1;
  s.filterA.blurLeft = 5;
  s.filterB.colourLeft = 0;
  s.capturedA = s.capturedB = 1;
  SysState_UpdateTone(s, 2);
  EXPECT_EQ(s.flashFramesLeft, 1);
  // The filter counts frames one by one whatever the frame factor, and stops at 0.
  EXPECT_EQ(s.filterA.colourLeft, 0);
  EXPECT_EQ(s.filterA.blurLeft, 4);
  EXPECT_EQ(s.filterB.colourLeft, 0);
  EXPECT_EQ(s.capturedA + s.capturedB, 0);
  SysState_UpdateTone(s, 2);
  EXPECT_EQ(s.flashFramesLeft, -1);
  SysState_UpdateTone(s, 2);
  EXPECT_EQ(s.flashFramesLeft, -1);
  s.filterEnabled = 0;
  SysState_UpdateTone(s, 1);
  EXPECT_EQ(s.filterA.blurLeft, 2);  // a disabled filter keeps its counters
}

TEST_F(ScreenEffectsTest, DarkeningSetsTheBrightnessAndBrighteningAddsABox) {
  constexpr uint32_t kBack = 0x506070;
  struct Case {
    int16_t tone[3];
    int32_t brightness[3];  // written by the darkening; untouched (-1) when all are above 0
    int add[3];             // the brightening box
  } cases[] = {
      {{-255, 0, 0}, {0, 255, 255}, {0, 0, 0}},
      {{100, 0, 0}, {255, 255, 255}, {100, 0, 0}},
      {{-100, 40, 300}, {155, 255, 255}, {0, 40, 255}},
      {{10, 20, 30}, {-1, -1, -1}, {10, 20, 30}},
  };
  for (const Case& c : cases) {
    std::copy(c.tone, c.tone + 3, SystemState.toneCurrent);
    int32_t out[3] = {-1, -1, -1};
    SysState_DrawTone(0, 0, out);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), std::vector<int32_t>(c.brightness, c.brightness + 3));
    VuZor::Graphics_SetBlendMode(0, 255);
    VuZor::Graphics_DrawBox(0, 0, 640, 480, 0xFFFFFF, 1);
    // A white box drawn under the darkening shows the brightness, within the modulation's rounding.
    for (int i = 0; i < 3; ++i) {
      const int want = out[i] == -1 ? 255 : out[i];
      EXPECT_NEAR(static_cast<int>(Pixel(5, 5) >> (16 - 8 * i) & 0xFF), want, 1) << i;
    }
    SysState_DrawTone(0, 1, nullptr);  // white: the brightness back to full
    ClearScreen(kBack);
    SysState_DrawTone(1, 0, nullptr);
    VuZor::Graphics_SetBlendMode(0, 255);
    const uint32_t want = AddOnSoftScreen(0x506070, static_cast<uint32_t>(c.add[0] << 16 | c.add[1] << 8 | c.add[2]));
    EXPECT_EQ(Pixel(0, 0), want);
    EXPECT_EQ(Pixel(639, 479), want);
  }
}

TEST_F(ScreenEffectsTest, TheFlashCoversTheScreenAtItsFadingOpacity) {
  constexpr int back[3] = {40, 80, 120};
  SysState_Construct();
  ASSERT_TRUE(Run(Cmd(0, {151, 1 << 24, 3, 200, 0, 100})));  // colour (510, 0, 255), counters 4
  for (int frame = 0; frame < 5; ++frame) {
    ClearScreen(0x285078);
    SysState_DrawFlash();
    const int left = SystemState.flashFramesLeft;
    const int a = left > 0 ? left * 255 / 4 : 0;
    const int colour[3] = {255, 0, 255};
    for (int i = 0; i < 3; ++i) {
      const int want = back[i] + (colour[i] - back[i]) * a / 255;
      const int got = static_cast<int>(Pixel(320, 240) >> (16 - 8 * i) & 0xFF);
      EXPECT_NEAR(got, want, 1) << "frame " << frame << " channel " << i;
    }
    if (a == 255) {
      EXPECT_EQ(Pixel(0, 479), 0xFF00FFu);
    }
    if (a == 0) {
      EXPECT_EQ(Pixel(0, 479), 0x285078u);
    }
    SysState_UpdateTone();
  }
  // The opacity to the level: frames left x 255 / length, truncated, at most 255.
  const struct {
    int32_t left, total, opacity;
  } levels[] = {{4, 4, 255}, {3, 4, 191}, {1, 2, 127}, {299, 300, 254}, {1, 300, 0}, {9, 4, 255}, {0, 4, 0}};
  for (const auto& l : levels)
    EXPECT_EQ(SysState_FlashOpacity(l.left, l.total), l.opacity) << l.left << "/" << l.total;
  // A flash of no length (a save's or a variable's) has no opacity to give: it is not drawn.
  for (int16_t length : {0, -1, -32768}) {
    SystemState.flashFramesLeft = 3;
    SystemState.flashTotalFrames = length;
    ClearScreen(0x285078);
    SysState_DrawFlash();
    EXPECT_EQ(Pixel(320, 240), 0x285078u) << length;
  }
}

// ---- Screen filter -----------------------------------------------------------------------------

TEST_F(ScreenEffectsTest, TheFilterLayersColourAndBlurRules) {
  struct Colour {
    const char* what;
    SysState_FilterLayer layer;
    int32_t mode;
    bool applied;
    int32_t hsb[3];
  } colours[] = {
      {"mode 0, all 0, steady: nothing", {}, 0, false, {}},
      {"mode 1, all 0, steady: applied", {}, 1, true, {0, 0, 0}},
      {"mode 0 steady values", {10, -20, 30}, 0, true, {10, -20, 30}},
      {"mode 0 first frame of a transition", {10, 0, 0, 0, 0, 0, 0, 0, 5, 5}, 0, false, {}},
      {"half way", {100, 40, 0, 0, 0, 20, 0, 0, 2, 4}, 0, true, {50, 20, 10}},
      {"total 0 divides by 1", {100, 0, 0, 50, 0, 0, 0, 0, 1, 0}, 0, true, {50, 0, 0}},
      {"hue 540 in mode 0", {540, 1, 0}, 0, true, {180, 1, 0}},
      {"hue -540 in mode 0", {-540, 1, 0}, 0, true, {-180, 1, 0}},
      {"hue -1 in mode 1", {-1, 0, 0}, 1, true, {359, 0, 0}},
      {"hue 725 in mode 1", {725, 0, 0}, 1, true, {5, 0, 0}},
  };
  for (const Colour& c : colours) {
    int32_t out[3] = {};
    ASSERT_EQ(SysState_FilterColour(c.layer, c.mode, out), c.applied) << c.what;
    if (c.applied) {
      EXPECT_EQ(std::vector<int32_t>(out, out + 3), std::vector<int32_t>(c.hsb, c.hsb + 3)) << c.what;
    }
  }
  struct Blur {
    const char* what;
    int32_t blur, start, left, total;
    bool applied;
    int32_t strength, width;
  } blurs[] = {
      {"steady 0", 0, 0, 0, 0, false, 0, 0},
      {"steady 4", 4, 0, 0, 0, true, 400, 8},
      {"steady 9 takes the wide kernel", 9, 0, 0, 0, true, 900, 16},
      {"steady 20 has no limit", 20, 0, 0, 0, true, 2000, 16},
      {"first frame of a transition", 20, 0, 10, 10, false, 0, 0},
      {"a transition is limited to 1600", 0, 40, 5, 10, true, 1600, 16},
      {"a transition of 8 uses the narrow kernel", 0, 16, 5, 10, true, 800, 8},
      {"total 0 divides by 1", 2, 10, 1, 0, true, 1000, 16},
  };
  for (const Blur& b : blurs) {
    SysState_FilterLayer f;
    f.blur = b.blur, f.startBlur = b.start, f.blurLeft = b.left, f.blurTotal = b.total;
    int32_t strength = 0, width = 0;
    ASSERT_EQ(SysState_FilterBlur(f, &strength, &width), b.applied) << b.what;
    if (b.applied) {
      EXPECT_EQ(strength, b.strength) << b.what;
      EXPECT_EQ(width, b.width) << b.what;
    }
  }
}

TEST_F(ScreenEffectsTest, AnEnabledFilterDrawsIntoItsTargetAndEndsOnTheBackScreen) {
  ClearScreen(0x000000);
  SystemState.filterEnabled = 0;
  SysState_ApplyScreenFilter(0);
  EXPECT_EQ(VuZor::Graphics_GetDrawTarget(), -2);
  SystemState.filterEnabled = 1;
  SysState_ApplyScreenFilter(0);
  ASSERT_NE(SystemState.filterTarget, -1);
  EXPECT_EQ(VuZor::Graphics_GetDrawTarget(), SystemState.filterTarget);
  // Layer A (mode 0, all 0, steady) filters nothing; layer B's steady saturation change is
  // applied to the target, which is then copied onto the back screen.
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_DrawBox(0, 0, 640, 480, 0x3080C0, 1);
  SystemState.filterB = SysState_FilterLayer();
  SystemState.filterB.saturation = -100;
  SystemState.filterBMode = 0;
  SysState_ApplyScreenFilter(1);
  EXPECT_EQ(Pixel(10, 10), 0x000000u);  // the back screen is untouched until layer B
  SysState_ApplyScreenFilter(2);
  EXPECT_EQ(VuZor::Graphics_GetDrawTarget(), -2);
  const Px want = RefHsbPublic(Px{0xC0, 0x80, 0x30, 255}, 0, 0, -100, 0);
  EXPECT_EQ(Pixel(10, 10), static_cast<uint32_t>(want.r << 16 | want.g << 8 | want.b));
  EXPECT_EQ(Pixel(639, 479), Pixel(10, 10));
  // A disabled filter leaves layers alone and draws straight to the back screen.
  SystemState.filterEnabled = 0;
  ClearScreen(0x010203);
  SysState_ApplyScreenFilter(2);
  EXPECT_EQ(Pixel(10, 10), 0x010203u);
}

// The screen filter on the Direct3D 11 back end (headless on EGL): both hue types and the blur of
// kernel 8 and 16 run as the filter programs on the game screen, whose pixels are the rules' own
// away from the right and bottom edges (there the blur reads the texture beyond the screen).
class ScreenFilterD3D11Test : public ScreenEffectsTest {
 protected:
  void SetUp() override {
    vzplat::Gpu_SetHeadless(true);
    ScreenEffectsTest::SetUp();
  }
  void TearDown() override {
    ScreenEffectsTest::TearDown();
    vzplat::Gpu_SetHeadless(false);
  }
};

TEST_F(ScreenFilterD3D11Test, BothHueTypesAndBothBlursRunOnTheDevice) {
  ASSERT_EQ(VuZor::Graphics_GetApiType(), 2) << "no GL on EGL";
  ASSERT_EQ(VuZor::GraphicsHw_ShadersReady(), 1);
  struct Case {
    const char* what;
    int32_t mode, hue, saturation, brightness, blur;
  } cases[] = {{"rotate", 0, 60, 50, -20, 0}, {"set", 1, 200, -30, 10, 0}, {"blur 8", 0, 0, 0, 0, 4},
               {"hue and blur 16", 0, 90, 0, 0, 12}};
  constexpr int w = 640, h = 480;
  // Vertical stripes of ten colours, with a lighter band across the middle.
  auto colour = [](int x, int y) {
    const uint32_t stripes[5] = {0x3080C0, 0xC04020, 0x20A040, 0xE0E0E0, 0x101060};
    const uint32_t c = stripes[(x / 13) % 5];
    return y >= 200 && y < 260 ? c | 0x404040 : c;
  };
  for (const Case& c : cases) {
    SystemState.filterEnabled = 1;
    SysState_ApplyScreenFilter(0);
    ASSERT_NE(SystemState.filterTarget, -1);
    VuZor::Graphics_SetBlendMode(0, 255);
    for (int x = 0; x < w; x += 13)
      for (int band = 0; band < 3; ++band) {
        const int y0 = band == 0 ? 0 : band == 1 ? 200 : 260, y1 = band == 0 ? 200 : band == 1 ? 260 : h;
        VuZor::Graphics_DrawBox(x, y0, std::min(x + 13, w), y1, colour(x, y0), 1);
      }
    SystemState.filterA = SysState_FilterLayer();
    SystemState.filterB = SysState_FilterLayer();
    SystemState.filterB.hue = c.hue;
    SystemState.filterB.saturation = c.saturation;
    SystemState.filterB.brightness = c.brightness;
    SystemState.filterB.blur = c.blur;
    SystemState.filterBMode = c.mode;
    SysState_ApplyScreenFilter(1);
    SysState_ApplyScreenFilter(2);
    ASSERT_EQ(VuZor::Graphics_GetDrawTarget(), -2);

    std::vector<Px> want(size_t(w) * h);
    int32_t hsb[3] = {};
    const bool coloured = SysState_FilterColour(SystemState.filterB, c.mode, hsb);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t v = colour(x, y);
        const Px p{int(v & 255), int(v >> 8 & 255), int(v >> 16), 255};
        want[size_t(y) * w + x] = coloured ? RefHsbPublic(p, c.mode, hsb[0], hsb[1], hsb[2]) : p;
      }
    int32_t strength = 0, width = 0;
    if (SysState_FilterBlur(SystemState.filterB, &strength, &width)) {
      const float* table = VuZor::GraphFilterSoft_GaussWeights(width, float(strength) / 100.0f);
      std::vector<int32_t> weights;
      for (int k = 0; k < (width <= 8 ? 4 : 8); ++k) weights.push_back(int32_t(table[k] * 65536.0f));
      want = RefGauss(want, w, h, weights);
    }
    VuZor::BASEIMAGE screen{};
    ASSERT_EQ(VuZor::GraphFilter_ReadGraphImage(-2, &screen, nullptr), 0);
    int mismatches = 0;
    for (int y = 0; y < h - 32; ++y)
      for (int x = 0; x < w - 32; ++x) {
        const uint32_t got =
            reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(screen.Pixels) + y * screen.Pitch)[x] & 0xFFFFFF;
        const Px& e = want[size_t(y) * w + x];
        const uint32_t expected = uint32_t(e.r << 16 | e.g << 8 | e.b);
        if (got != expected && ++mismatches <= 5)
          ADD_FAILURE() << c.what << " at " << x << "," << y << ": 0x" << std::hex << got << " against 0x" << expected;
      }
    VuZor::BaseImage_Release(&screen);
    EXPECT_EQ(mismatches, 0) << c.what;
  }
}

// ---- Captures ----------------------------------------------------------------------------------

TEST_F(ScreenEffectsTest, CapturesAreTakenOnceAFrameAndSurviveTheirGraphs) {
  ClearScreen(0x112233);
  SysState_Construct();
  // The first frame captures the map; later frames only on request, once a frame.
  EXPECT_EQ(SysState_CaptureScreen(1), 1);
  const int32_t first = SystemState.captureGraphA;
  ASSERT_NE(first, -1);
  EXPECT_EQ(SysState_CaptureScreen(1), 0);
  SystemState.captureRequestA = 1;
  EXPECT_EQ(SysState_CaptureScreen(1), 0);  // already captured this frame
  SysState_UpdateTone();
  EXPECT_EQ(SysState_CaptureScreen(1), 1);
  EXPECT_EQ(SysState_CaptureScreen(1), 0);
  EXPECT_EQ(SystemState.captureRequestA, 0);
  EXPECT_EQ(VuZor::Graphics_GetGraphRecord(first, 1), nullptr);  // the old graph was deleted

  // Mode 2 feeds the screenshot pictures; its graph shows the screen as it was.
  SystemState.captureRequestB = 1;
  EXPECT_EQ(SysState_CaptureScreen(2), 1);
  int w = 0, h = 0;
  VuZor::Graphics_QueryGraphSize(SystemState.captureGraphB, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ClearScreen(0);
  VuZor::Graphics_DrawImageAt(0, 0, SystemState.captureGraphB, 0);
  EXPECT_EQ(Pixel(300, 200), 0x112233u);

  // A capture graph deleted elsewhere leaves no stale handle to delete again.
  const int32_t b = SystemState.captureGraphB;
  VuZor::Graphics_DeleteGraphHandle(b);
  EXPECT_EQ(SystemState.captureGraphB, -1);
  const int32_t other = VuZor::Graphics_MakeEmptyGraph(8, 8, 0);
  SystemState.captureRequestB = 1;
  SysState_UpdateTone();
  EXPECT_EQ(SysState_CaptureScreen(2), 1);
  EXPECT_NE(VuZor::Graphics_GetGraphRecord(other, 1), nullptr);

  // Mode 99 makes both graphs again from the images, the old handles left alone.
  const int32_t a = SystemState.captureGraphA;
  EXPECT_EQ(SysState_CaptureScreen(99), 0);
  EXPECT_NE(SystemState.captureGraphA, a);
  EXPECT_NE(VuZor::Graphics_GetGraphRecord(a, 1), nullptr);
  EXPECT_NE(VuZor::Graphics_GetGraphRecord(SystemState.captureGraphA, 1), nullptr);
}

// ---- Transition --------------------------------------------------------------------------------

TEST_F(ScreenEffectsTest, APreparedTransitionCapturesAndStartsOnce) {
  SysInfo_CreateTransitionScreens();
  SystemInfo.transitionFrames = 12;
  SystemInfo.noTransitionImage = 1;
  ClearScreen(0x445566);
  EXPECT_TRUE(Run(Cmd(0, {162})));
  EXPECT_EQ(SystemInfo.transitionRunning, 1);
  EXPECT_EQ(SystemInfo.screenCaptured, 0);
  EXPECT_EQ(SystemInfo.transitionTotal, 12);
  EXPECT_EQ(SystemInfo.transitionRemaining, 12);
  EXPECT_EQ(SystemInfo.transitionType, 1);
  ClearScreen(0);
  VuZor::Graphics_DrawImageAt(0, 0, SystemInfo.transitionGraph, 0);
  EXPECT_EQ(Pixel(20, 20), 0x445566u);
  // While it runs the command waits.
  EXPECT_FALSE(Run(Cmd(0, {162})));
}

// ---- Scroll ------------------------------------------------------------------------------------

class ScrollTest : public ScreenEffectsTest {
 protected:
  void SetUp() override {
    ScreenEffectsTest::SetUp();
    CurrentMap.mapId = 3;
    CurrentMap.mapData = MapData_Construct();
    CurrentMap.width = CurrentMap.mapData.header.width = 40;
    CurrentMap.height = CurrentMap.mapData.header.height = 30;
    MapData_InitLayers(CurrentMap.mapData);
    CurrentMap.scrollX = CurrentMap.scrollY = 0;
    CurrentMap.scrollRemainingX = CurrentMap.scrollRemainingY = 0;
    Player_Construct();
  }
  // The scroll distances started, signed, in quarter pixels.
  static int32_t StartedX() { return CurrentMap.scrollRemainingX * (CurrentMap.scrollDirectionX == 6 ? 1 : -1); }
  static int32_t StartedY() { return CurrentMap.scrollRemainingY * (CurrentMap.scrollDirectionY == 2 ? 1 : -1); }
};

TEST_F(ScrollTest, ScrollByTilesOrPixelsBackToThePlayerAndTheViewLock) {
  struct Case {
    const char* what;
    std::vector<int32_t> args;
    int32_t x, y;  // scroll distances started, in quarter pixels
  } cases[] = {
      {"3 tiles right, 2 up", {281, 0, 3, -2}, 384, -256},
      {"3 pixels right", {281, 0 | 1 << 9, 3, 0}, 12, 0},
  };
  for (const Case& c : cases) {
    CurrentMap.scrollRemainingX = CurrentMap.scrollRemainingY = 0;
    ASSERT_TRUE(Run(Cmd(0, c.args))) << c.what;
    EXPECT_EQ(StartedX(), c.x) << c.what;
    EXPECT_EQ(StartedY(), c.y) << c.what;
  }
  // Bit 8 makes the runner wait; a scroll without it clears an earlier wait; the lock leaves it.
  ASSERT_TRUE(Run(Cmd(0, {281, 0 | 1 << 8, 1, 0})));
  EXPECT_TRUE(runner_.waitScroll);
  keepWait_ = true;
  ASSERT_TRUE(Run(Cmd(0, {281, 0, 1, 0})));
  EXPECT_FALSE(runner_.waitScroll);
  for (int op : {2, 3}) {
    ASSERT_TRUE(Run(Cmd(0, {281, op})));
    EXPECT_TRUE(runner_.waitScroll);
    EXPECT_EQ(SystemState.cameraFixed, op == 2 ? 1 : 0);
  }
  keepWait_ = false;

  // Back to the player at half tiles (30, 24) of a 40 x 30 map, with the view scrolled to 100:
  // 2 x ((30 + 1) x 32 - 640) = 704, 2 x ((24 + 1) x 32 - 480) = 640, limited to (40 - 20) x 128
  // and (30 - 15) x 128.
  Player.halfX = 30;
  Player.halfY = 24;
  CurrentMap.scrollX = 100;
  CurrentMap.scrollRemainingX = CurrentMap.scrollRemainingY = 0;
  ASSERT_TRUE(Run(Cmd(0, {281, 1})));
  EXPECT_EQ(StartedX(), 604);
  EXPECT_EQ(StartedY(), 640);
  // A small map gives 0 unless it loops.
  CurrentMap.width = 20;
  CurrentMap.height = 15;
  CurrentMap.scrollX = 0;
  CurrentMap.scrollRemainingX = CurrentMap.scrollRemainingY = 0;
  ASSERT_TRUE(Run(Cmd(0, {281, 1})));
  EXPECT_EQ(CurrentMap.scrollRemainingX, 0);
  EXPECT_EQ(CurrentMap.scrollRemainingY, 0);
  CurrentMap.loopX = 1;
  ASSERT_TRUE(Run(Cmd(0, {281, 1})));
  EXPECT_EQ(StartedX(), 704);
}

TEST_F(ScrollTest, MapZoomGlidesFromTheZoomShownNow) {
  ASSERT_TRUE(Run(Cmd(0, {290, 2, 10, 0, 0, 320, 240, 200})));
  Game_CurrentMap& m = CurrentMap;
  // Unzoomed, the centre starts where it is asked to be.
  EXPECT_EQ(std::vector<int32_t>({m.viewStartA, m.viewStartB, m.viewStartC}), std::vector<int32_t>({320, 240, 100}));
  EXPECT_EQ(std::vector<int32_t>({m.viewTargetA, m.viewTargetB, m.viewTargetC}), std::vector<int32_t>({320, 240, 200}));
  EXPECT_EQ(m.viewFramesLeft, 10);
  EXPECT_EQ(m.viewTotalFrames, 10);
  // Half way, a new zoom starts from 150 and from the centre shown now.
  m.viewFramesLeft = 5;
  ASSERT_TRUE(Run(Cmd(0, {290, 2, 4, 0, 0, 0, 0, 0})));
  EXPECT_EQ(std::vector<int32_t>({m.viewStartA, m.viewStartB, m.viewStartC}), std::vector<int32_t>({320, 240, 150}));
  EXPECT_EQ(m.viewTargetC, 1);  // zoom 0 or below is 1 %
  EXPECT_EQ(m.viewTotalFrames, 4);
  // A kind other than 0 does nothing.
  ASSERT_TRUE(Run(Cmd(0, {290, 2 | 1 << 4, 9, 0, 0, 1, 1, 300})));
  EXPECT_EQ(m.viewTargetC, 1);
}

// ---- Character effects -------------------------------------------------------------------------

TEST_F(ScrollTest, EveryEffectKindOnACharacter) {
  Game_Character& c = Player;
  c.opacityOffsetEnd = 100, c.opacityOffsetStart = 0, c.opacityFadeLeft = 1, c.opacityFadeFrames = 4;
  Var_WriteInt(V(5), 7, nullptr);
  struct Case {
    const char* what;
    std::vector<int32_t> args;
    std::vector<std::string> strings;
    std::function<void()> check;
  } cases[] = {
      {"flash, colours clamped", {290, 1 | 0 << 4, 12, -2, 0, 250, -250, 50}, {}, [&] {
         EXPECT_EQ(c.flashColor, 200 * 65536 + 0 * 256 + 150);
         EXPECT_EQ(c.flashFrames, 12);
         EXPECT_EQ(c.flashLeft, 12);
       }},
      {"shake", {290, 1 | 1 << 4, 0, -2, 0, 3, 4, 100000}, {}, [&] {
         EXPECT_EQ(std::vector<int32_t>({c.shakeAmplitudeX, c.shakeAmplitudeY, c.shakeCount, c.shakePeriod, c.shakePhase}),
                   std::vector<int32_t>({3, 4, 100000, 1, 2}));
       }},
      {"pulse", {290, 1 | 2 << 4, 30, -2, 0, 0, 100, 0}, {}, [&] {
         EXPECT_EQ(c.blinkColor, 100 * 65536 + 200 * 256 + 100);
         EXPECT_EQ(c.blinkPeriod, 30);
         EXPECT_EQ(c.blinkPhase, 0);
         EXPECT_EQ(c.blinkMode, 0);
       }},
      {"repeating colour", {290, 1 | 3 << 4, 20, -2, 0, 0, 0, 0}, {}, [&] { EXPECT_EQ(c.blinkMode, 1); }},
      {"opacity offset from the value shown now", {290, 1 | 4 << 4, 8, -2, 0, -50, 0, 0}, {}, [&] {
         EXPECT_EQ(c.opacityOffsetStart, 75);  // 100 - 100 x 1 / 4
         EXPECT_EQ(c.opacityOffsetEnd, -50);
         EXPECT_EQ(c.opacityFadeLeft, 8);
         EXPECT_EQ(c.opacityFadeFrames, 8);
       }},
      {"fixed cell", {290, 1 | 5 << 4, 0, -2, 0, 3, 0, 0}, {}, [&] { EXPECT_EQ(c.cellOverride, 3); }},
      {"height through a variable", {290, 1 | 6 << 4, 0, -2, 0, V(5), 0, 0}, {}, [&] { EXPECT_EQ(c.height, 7); }},
      {"animation flag takes the operand as written", {290, 1 | 8 << 4, 0, -2, 0, V(5), 0, 0}, {}, [&] {
         EXPECT_EQ(c.forcedWalkAnim, 1);
       }},
      {"graphic", {290, 1 | 50 << 4, 0, -2, 0, 0, 0, 0}, {"CharaChip/hero.png"}, [&] {
         EXPECT_EQ(c.graphicName, "CharaChip/hero.png");
       }},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(Run(Cmd(0, k.args, k.strings))) << k.what;
    SCOPED_TRACE(k.what);
    k.check();
  }
  // A missing map event: nothing happens, nothing is reported.
  ASSERT_TRUE(Run(Cmd(0, {290, 1 | 6 << 4, 0, 55, 0, 99, 0, 0})));
  EXPECT_EQ(c.height, 7);
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

// ---- Mask --------------------------------------------------------------------------------------

class MaskTest : public ScrollTest {
 protected:
  void SetUp() override {
    ScrollTest::SetUp();
    std::vector<Rgba> px(16 * 8, Rgba{255, 255, 255});
    for (int x = 0; x < 8; ++x) px[x] = Rgba{0, 0, 0};
    WriteImage("m.bmp", 16, 8, px);
  }
  static std::vector<uint8_t> MaskScreen() {
    const VuZor::MASK_STATE& m = VuZor::MaskState;
    if (!m.maskPixels) return {};
    return std::vector<uint8_t>(m.maskPixels, m.maskPixels + static_cast<size_t>(m.maskPitch) * m.maskHeight);
  }
  static std::vector<int32_t> Record(size_t i) { return ScreenMask.history.at(i); }
};

TEST_F(MaskTest, FillsAndDrawsAreRecordedAndRebuiltExactly) {
  EXPECT_EQ(ScreenMask_InUseFlag(), 0);
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 4 << 4})));  // fill with 1
  EXPECT_EQ(ScreenMask_InUseFlag(), 1);
  ASSERT_EQ(ScreenMask.history.size(), 1u);
  EXPECT_EQ(Record(0), std::vector<int32_t>({-9999, -1, 1}));
  // Centred at (100, 50): the image's 16 x 8 puts it at (92, 46); OR at (-20000, 5).
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 5 << 4, 0, 0, 0, 100, 50, 1}, {"m.bmp"})));
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 6 << 4, 0, 0, 0, -20000, 5, 0}, {"m.bmp"})));
  ASSERT_EQ(ScreenMask.history.size(), 3u);
  EXPECT_EQ(Record(1), std::vector<int32_t>({92, 46, 0}));
  EXPECT_EQ(Record(2), std::vector<int32_t>({-9998, 5, 1}));
  EXPECT_EQ(ScreenMask.historyNames[1], "m.bmp");
  const std::vector<uint8_t> before = MaskScreen();
  ASSERT_FALSE(before.empty());
  GameMask_RecreateScreen();
  EXPECT_EQ(MaskScreen(), before);
  EXPECT_EQ(ScreenMask.history.size(), 3u);
  // A clear starts the history again; a rebuild then leaves all zero.
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 3 << 4})));
  ASSERT_EQ(ScreenMask.history.size(), 1u);
  EXPECT_EQ(Record(0), std::vector<int32_t>({-9999, -1, 0}));
  GameMask_RecreateScreen();
  const std::vector<uint8_t> after = MaskScreen();
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](uint8_t v) { return v == 0; }));
}

// A game drawing masks without end keeps a bounded history: past GameMask_FoldRecords draws, or
// GameMask_FoldNameBytes bytes of their names, the draws are folded into a copy of the mask screen
// they left, and a rebuild still makes the mask screen that the draws made (worked out here from
// the image's bytes: blue 0 on the left half of its top row, 0xFF elsewhere).
TEST_F(MaskTest, DrawsWithoutEndKeepABoundedHistoryThatRebuildsTheSameScreen) {
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 4 << 4})));  // fill with 1
  constexpr int kW = 640, kH = 480;
  std::vector<uint8_t> model(kW * kH, 0xFF);
  auto shown = [] {
    const VuZor::MASK_STATE& m = VuZor::MaskState;
    std::vector<uint8_t> out;
    for (int y = 0; y < kH; ++y) out.insert(out.end(), m.maskPixels + y * m.maskPitch, m.maskPixels + y * m.maskPitch + kW);
    return out;
  };
  std::mt19937 random(290);
  size_t longest = 0;
  for (size_t i = 0; i < 3 * GameMask_FoldRecords + 100; ++i) {
    const int x = static_cast<int>(random() % 680) - 20, y = static_cast<int>(random() % 500) - 10;
    const int mode = static_cast<int>(random() % 2);
    GameMask_Load(ScreenMask, x, y, mode, 0, "m.bmp");
    longest = std::max(longest, ScreenMask.history.size());
    for (int iy = 0; iy < 8; ++iy)
      for (int ix = 0; ix < 16; ++ix) {
        const int sx = x + ix, sy = y + iy;
        if (sx < 0 || sx >= kW || sy < 0 || sy >= kH) continue;
        const uint8_t b = iy == 0 && ix < 8 ? 0 : 0xFF;
        uint8_t& v = model[static_cast<size_t>(sy) * kW + sx];
        v = static_cast<uint8_t>(mode == 0 ? v & b : v | b);
      }
  }
  EXPECT_LE(longest, GameMask_FoldRecords);
  ASSERT_EQ(shown(), model);
  GameMask_RecreateScreen();
  EXPECT_EQ(shown(), model) << "rebuilt from the fill, the folded draws and the draws since";
  // A clear starts again without the fold.
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 3 << 4})));
  EXPECT_EQ(ScreenMask.history.size(), 1u);
  EXPECT_TRUE(ScreenMask.base.empty());
  // Long names fold by their bytes.
  const std::string name(static_cast<size_t>(GameMask_FoldNameBytes / 4 + 1), 'n');
  for (int i = 0; i < 12; ++i) GameMask_Apply(ScreenMask, 1, 0, 0, 0, name);
  EXPECT_LE(ScreenMask.historyNameBytes, GameMask_FoldNameBytes);
  EXPECT_LE(ScreenMask.history.size(), 5u);
}

// The mask images are kept by name up to GameMask_KeptMasks names: a game drawing made-up (missing)
// names keeps a bounded set; the name used longest ago is let go, its handle deleted, and drawn
// again it is loaded (or reported missing) again and draws as before; a rebuild through more
// names than are kept still makes the same mask screen.
TEST_F(MaskTest, MaskImagesAreKeptByNameUpToABoundLeastRecentlyUsedFirst) {
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 4 << 4})));  // fill with 1
  auto missing = [](size_t i) { return "made-up-" + std::to_string(i) + ".bmp"; };
  GameMask_Load(ScreenMask, 10, 20, 0, 0, "m.bmp");
  const std::vector<uint8_t> once = MaskScreen();
  const int32_t first = ScreenMask.masksByName.at("m.bmp").handle;
  ASSERT_NE(first, -1);
  VzRun_TakeReports();
  for (size_t i = 0; i + 1 < GameMask_KeptMasks; ++i) GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(i));
  EXPECT_EQ(VzRun_TakeReports().size(), GameMask_KeptMasks - 1);
  // m.bmp used again is the newest: the next new name lets made-up-0 go, not m.bmp.
  GameMask_Load(ScreenMask, 10, 20, 0, 0, "m.bmp");
  GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(1000));
  EXPECT_EQ(ScreenMask.masksByName.size(), GameMask_KeptMasks);
  EXPECT_EQ(ScreenMask.masksByName.count(missing(0)), 0u);
  EXPECT_EQ(ScreenMask.masksByName.at("m.bmp").handle, first);
  VzRun_TakeReports();
  GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(0));
  EXPECT_EQ(VzRun_TakeReports().size(), 1u) << "let go, a missing name is reported again";
  GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(2));  // made-up-1 went for made-up-0
  EXPECT_TRUE(VzRun_TakeReports().empty()) << "still kept";

  // Enough new names let m.bmp go too: its handle is deleted, and it draws the same when loaded
  // again.
  size_t made = 2000;
  for (size_t i = 0; i < GameMask_KeptMasks; ++i) GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(made++));
  EXPECT_EQ(ScreenMask.masksByName.count("m.bmp"), 0u);
  int w = 0, h = 0;
  EXPECT_EQ(VuZor::Mask_QuerySize(first, &w, &h), -1);
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 4 << 4})));
  GameMask_Load(ScreenMask, 10, 20, 0, 0, "m.bmp");
  EXPECT_EQ(MaskScreen(), once);
  ASSERT_NE(ScreenMask.masksByName.at("m.bmp").handle, -1);

  // Many made-up names stay within the bound, and a rebuild whose history draws more names
  // than are kept makes the same screen.
  VzRun_TakeReports();
  for (size_t i = 0; i < 2000; ++i) {
    GameMask_Load(ScreenMask, 0, 0, 0, 0, missing(made++));
    if (i % 20 == 0) GameMask_Load(ScreenMask, static_cast<int32_t>(i % 600), static_cast<int32_t>(i % 400), 0, 0, "m.bmp");
    ASSERT_LE(ScreenMask.masksByName.size(), GameMask_KeptMasks);
  }
  VzRun_TakeReports();
  const std::vector<uint8_t> drawn = MaskScreen();
  GameMask_RecreateScreen();
  EXPECT_EQ(MaskScreen(), drawn);
  EXPECT_LE(ScreenMask.masksByName.size(), GameMask_KeptMasks);
  EXPECT_EQ(ScreenMask.masksByName.size(), ScreenMask.maskUses.size());
}

// A box drawn through the mask screen reaches exactly the pixels whose mask byte is 0. The mask
// byte of an image pixel is its blue channel, combined with the fill by AND (kind 5) or OR (kind 6)
// at the image's top-left, centred on the given point; outside the image the fill stays.
TEST_F(MaskTest, ADrawThroughTheMaskReachesOnlyTheOpenPixels) {
  constexpr int kW = 16, kH = 8;
  std::vector<Rgba> px(kW * kH, Rgba{255, 255, 255});
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 2; ++x) px[y * kW + x] = Rgba{0, 0, 0};
  px[0 * kW + 3] = Rgba{255, 255, 0};  // bright, but blue 0: open
  px[1 * kW + 4] = Rgba{0, 0, 1};      // blue 1: closed
  px[2 * kW + 12] = Rgba{0, 0, 0};     // a hole in the white half
  WriteImage("g.bmp", kW, kH, px);
  struct Case {
    const char* what;
    int fillKind;  // 4 fills with 0xFF, 3 clears to 0
    int drawKind;  // 5 AND, 6 OR
    int fill;
  } cases[] = {{"AND into a full mask", 4, 5, 0xFF}, {"OR into a clear mask", 3, 6, 0}};
  constexpr int cx = 200, cy = 100;  // centred: the image's top-left at (192, 96)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Run(Cmd(0, {290, 3 | c.fillKind << 4})));
    ASSERT_TRUE(Run(Cmd(0, {290, 3 | c.drawKind << 4, 0, 0, 0, cx, cy, 1}, {"g.bmp"})));
    VuZor::Mask_SetEnabled(0);
    ClearScreen(0x102030);
    VuZor::Mask_SetEnabled(1);
    VuZor::Graphics_SetBlendMode(0, 255);
    VuZor::Graphics_DrawBox(150, 80, 260, 120, 0xC04000, 1);
    VuZor::Mask_SetEnabled(0);
    long wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        int mask = c.fill;
        const int ix = x - (cx - kW / 2), iy = y - (cy - kH / 2);
        if (ix >= 0 && ix < kW && iy >= 0 && iy < kH) {
          const int blue = px[iy * kW + ix].b;
          mask = c.drawKind == 5 ? (c.fill & blue) : (c.fill | blue);
        }
        const bool inBox = x >= 150 && x < 260 && y >= 80 && y < 120;
        const uint32_t want = inBox && mask == 0 ? 0xC04000u : 0x102030u;
        if (Pixel(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
      }
    EXPECT_EQ(wrong, 0);
  }
}

// A mask named out of the game folder, by ".." or through a link, is not read: it is reported as
// missing and draws nothing, while the same image inside the folder does.
TEST_F(MaskTest, MasksOutsideTheGameFolderAreNotRead) {
  namespace fs = std::filesystem;
  const fs::path outside = folder_.path().string() + "-outside";
  fs::create_directories(outside);
  fs::copy_file(folder_.path() / "Data" / "m.bmp", outside / "m.bmp");
  fs::create_symlink(outside / "m.bmp", folder_.path() / "Data" / "link.bmp");
  const std::string up = "../../" + outside.filename().string() + "/m.bmp";
  VzRun_TakeReports();
  for (const std::string& name : {up, std::string("link.bmp")}) {
    GameMask_Load(ScreenMask, 0, 0, 0, 0, name);
    EXPECT_EQ(ScreenMask.masksByName.at(name).handle, -1) << name;
  }
  EXPECT_EQ(VzRun_TakeReports().size(), 2u);
  GameMask_Load(ScreenMask, 0, 0, 0, 0, "m.bmp");
  EXPECT_NE(ScreenMask.masksByName.at("m.bmp").handle, -1);
  fs::remove_all(outside);
}

TEST_F(MaskTest, ScaleMissingFilesReleaseAndWhoDrawsThroughTheMask) {
  // At pixel scale 2 the centred image lands at (200 - 8, 100 - 4).
  App_ScreenScale = 2;
  GameMask_Load(ScreenMask, 100, 50, 0, 1, "m.bmp");
  EXPECT_EQ(Record(1), std::vector<int32_t>({192, 96, 0}));
  App_ScreenScale = 1;
  // A missing file is reported once; mode 2 draws and records nothing.
  VzRun_TakeReports();
  GameMask_Load(ScreenMask, 0, 0, 0, 0, "none.bmp");
  GameMask_Load(ScreenMask, 0, 0, 0, 0, "none.bmp");
  EXPECT_EQ(VzRun_TakeReports().size(), 1u);
  const size_t n = ScreenMask.history.size();
  GameMask_Load(ScreenMask, 0, 0, 2, 0, "m.bmp");
  EXPECT_EQ(ScreenMask.history.size(), n);
  // Kind 0 releases the images and clears the screen, which stays made.
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 0 << 4})));
  EXPECT_TRUE(ScreenMask.masksByName.empty());
  EXPECT_EQ(ScreenMask_InUseFlag(), 1);
  EXPECT_EQ(Record(0), std::vector<int32_t>({-9999, -1, 0}));

  // Kinds 7 and 8 over -8 .. 5: the followers, the player, the running event and events 0 - 5.
  Game_MapEvent stored;
  for (int32_t id : {1, 5, 6}) {
    stored.id = id;
    CurrentMap.mapData.events.push_back(stored);
    Game_Event e;
    e.id = id;
    CurrentMap.events.push_back(e);
  }
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 7 << 4, 0, -8, 5})));
  for (const Game_Character& f : Player.followers) EXPECT_EQ(f.maskDraw, 1);
  EXPECT_EQ(Player.maskDraw, 1);
  EXPECT_EQ(CurrentMap.events[0].maskDraw, 1);
  EXPECT_EQ(CurrentMap.events[1].maskDraw, 1);
  EXPECT_EQ(CurrentMap.events[2].maskDraw, 0);
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 8 << 4, 0, 5, -2})));
  EXPECT_EQ(Player.maskDraw, 0);
  EXPECT_EQ(Player.followers[0].maskDraw, 1);
  // Kinds 9 and 10: the tile layers.
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 9 << 4})));
  EXPECT_EQ(SystemState.effectsWord, 1);
  ASSERT_TRUE(Run(Cmd(0, {290, 3 | 10 << 4})));
  EXPECT_EQ(SystemState.effectsWord, 0);
}

}  // namespace
}  // namespace picturetest
