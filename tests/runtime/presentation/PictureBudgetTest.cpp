// What a game's script makes pictures hold counts against the script budget, every loop over a
// count a script gives looks at a pending close or signal, and the effect codes stay defined at
// the ends of the int32 range.
#include <climits>
#include <csignal>
#include <iterator>

#include "HangGuard.h"
#include "PictureTestUtil.h"
#include "ScriptBudget.h"
#include "shell/GameIni.h"
#include "vzplat/WinUser.h"

namespace picturetest {
namespace {

class PictureBudgetTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WritePattern("a.bmp", 16, 8);
    WritePattern("b.bmp", 100, 50);
    VzRun_TakeReports();
  }
  void TearDown() override {
    vzplat::Process_SetTerminationSignalForTest(0);
    SoftModeFlag = 0;
    PictureTest::TearDown();
    ScriptBudget_SetLimit(-1);
  }
  // The budget left to the pictures: what is used now (the pictures and whatever else holds a
  // part) and `bytes` more.
  static void LeaveBudget(int64_t bytes) { ScriptBudget_SetLimit(ScriptBudget_Used() + bytes); }
  static void ShowSquares(int32_t first, int32_t last) {
    const int32_t size = 4, zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
    Picture_ShowRange(first, last, "<SQUARE>", size, size, zero, zero, one, full, zero, zero, hundred, hundred, zero,
                      zero, keep, zero, zero, true);
  }
  static void ShowRange(int32_t first, int32_t last, const std::string& name) {
    const int32_t zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
    Picture_ShowRange(first, last, name, one, one, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero,
                      keep, zero, zero, false);
  }
  static size_t CountReports(const char* part) {
    size_t n = 0;
    for (const std::string& line : FirstLines()) n += line.find(part) != std::string::npos;
    return n;
  }
  static constexpr const char* kShort = "【メモリ】";
};

// ---- Extreme values ----------------------------------------------------------------------------

using Field = int32_t Game_PictureEffects::*;
constexpr Field kEffectFields[] = {
    &Game_PictureEffects::flashColour,      &Game_PictureEffects::flashTotal,
    &Game_PictureEffects::flashLeft,        &Game_PictureEffects::glowColour,
    &Game_PictureEffects::glowTotal,        &Game_PictureEffects::glowLeft,
    &Game_PictureEffects::effectTintTo,     &Game_PictureEffects::effectTintFrom,
    &Game_PictureEffects::effectTintTotal,  &Game_PictureEffects::effectTintLeft,
    &Game_PictureEffects::shiftXTo,         &Game_PictureEffects::shiftXFrom,
    &Game_PictureEffects::shiftYTo,         &Game_PictureEffects::shiftYFrom,
    &Game_PictureEffects::shiftTotal,       &Game_PictureEffects::shiftLeft,
    &Game_PictureEffects::shakeX,           &Game_PictureEffects::shakeY,
    &Game_PictureEffects::shakeCount,       &Game_PictureEffects::shakePeriod,
    &Game_PictureEffects::shakePhase,       &Game_PictureEffects::zoomPointXTo,
    &Game_PictureEffects::zoomPointXFrom,   &Game_PictureEffects::zoomPointYTo,
    &Game_PictureEffects::zoomPointYFrom,   &Game_PictureEffects::pointZoomTo,
    &Game_PictureEffects::pointZoomFrom,    &Game_PictureEffects::pointZoomTotal,
    &Game_PictureEffects::pointZoomLeft,    &Game_PictureEffects::blinkColour,
    &Game_PictureEffects::blinkPeriod,      &Game_PictureEffects::blinkPhase,
    &Game_PictureEffects::blinkMode,        &Game_PictureEffects::zoomPulseX,
    &Game_PictureEffects::zoomPulseY,       &Game_PictureEffects::zoomPulsePhase,
    &Game_PictureEffects::zoomPulsePeriod,  &Game_PictureEffects::zoomPulsePause,
    &Game_PictureEffects::cellAnimFirst,    &Game_PictureEffects::cellAnimLast,
    &Game_PictureEffects::cellAnimWait,     &Game_PictureEffects::cellAnimInterval,
    &Game_PictureEffects::cellAnimMode,     &Game_PictureEffects::cellAnimCell,
    &Game_PictureEffects::localOffsetXTo,   &Game_PictureEffects::localOffsetXFrom,
    &Game_PictureEffects::localOffsetYTo,   &Game_PictureEffects::localOffsetYFrom,
    &Game_PictureEffects::localOffsetTotal, &Game_PictureEffects::localOffsetLeft,
    &Game_PictureEffects::zoomScaleXTo,     &Game_PictureEffects::zoomScaleXFrom,
    &Game_PictureEffects::zoomScaleYTo,     &Game_PictureEffects::zoomScaleYFrom,
    &Game_PictureEffects::zoomScaleTotal,   &Game_PictureEffects::zoomScaleLeft,
    &Game_PictureEffects::angleShiftTo,     &Game_PictureEffects::angleShiftFrom,
    &Game_PictureEffects::angleShiftTotal,  &Game_PictureEffects::angleShiftLeft,
    &Game_PictureEffects::opacityShiftTo,   &Game_PictureEffects::opacityShiftFrom,
    &Game_PictureEffects::opacityShiftTotal, &Game_PictureEffects::opacityShiftLeft,
};

// Every effect code with its values at 0, +-1 and the ends of the int32 range, on every kind of
// picture, counted down and drawn: the sanitizer build finds no undefined behaviour.
TEST_F(PictureBudgetTest, EveryEffectCodeAtTheEndsOfTheRangeStaysDefined) {
  const int32_t values[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
  auto fresh = [&](int kind) -> Game_Picture& {
    PictureList_Clear(false);
    Show s;
    switch (kind) {
      case 0: return ShowOn(1, "a.bmp", s);
      case 1: s.angle = 450; return ShowOn(1, "a.bmp", s);
      case 2: s.kind = 4, s.cellsX = 20, s.cellsY = 10; return ShowOn(1, "<SQUARE>", s);
      case 3: {
        Game_Picture& p = Make(1);
        Picture_ShowString(p, 5, 5, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "ab");
        return p;
      }
      default: {
        Game_Picture& p = Make(1);
        const int32_t corners[8] = {0, 0, 30, 0, 0, 20, 30, 20};
        Picture_ShowFreeTransform(p, 1, 1, corners, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "a.bmp");
        return p;
      }
    }
  };
  const vztest::HangGuard guard("every effect code at the ends of the range", std::chrono::seconds(600));
  for (int kind = 0; kind < 5; ++kind) {
    for (int32_t code = 0; code <= 27; ++code) {
      if (code == 15 || code == 16) continue;  // copies: their own tests
      SCOPED_TRACE("kind " + std::to_string(kind) + ", code " + std::to_string(code));
      Game_Picture* p = &fresh(kind);
      for (int32_t a : values)
        for (int32_t b : values)
          for (int32_t c : values)
            for (int32_t f : values) {
              Picture_SetEffect(*p, code, a, b, c, f);
              Picture_UpdateFrame(*p);
              Picture_Draw(*p, true);
              Picture_GetProperty(*p, 8);
            }
      VzRun_TakeReports();
    }
    // The effect block's own values at those ends too, as a save may leave them: each alone and
    // all at once, with every effect switched on.
    Game_Picture& p = fresh(kind);
    for (int32_t v : values) {
      for (size_t i = 0; i <= std::size(kEffectFields); ++i) {
        static_cast<Game_PictureEffects&>(p) = Game_PictureEffects();
        p.zoomScaleOn = p.angleOpacityShiftOn = p.localOffsetOn = 1;
        for (size_t j = 0; j < std::size(kEffectFields); ++j)
          if (i == j || i == std::size(kEffectFields)) p.*kEffectFields[j] = v;
        for (int frame = 0; frame < 2; ++frame) {
          Picture_UpdateFrame(p);
          Picture_Draw(p, true);
          Picture_GetProperty(p, 8);
        }
      }
    }
    VzRun_TakeReports();
  }
}

}  // namespace
}  // namespace picturetest
