/*
 * Steps the tone, flash and filter transitions held in the system state, and turns their values
 * into drawing brightness, blended boxes and filter passes. The update writes the tone in effect
 * and moves the counters; the draw calls use what it left. With the filter on, a frame is drawn
 * into filterTarget, filtered there layer by layer and copied to the back screen after layer B. A
 * capture keeps a soft image beside its graph, from which the graph can be made again.
 */
#include "ScreenEffects.h"

#include <algorithm>
#include <limits>

#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "shell/App.h"
#include "SystemState.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"
#include "VzHandle.h"

namespace {

constexpr int32_t kBackScreen = -2;

int32_t Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// A counter of the filter's transitions: one step a frame, whatever the frame factor.
void CountDown(int32_t& counter) {
  if (counter > 0) --counter;
}

// A capture graph's handle is told to become -1 when the library deletes the graph, wherever
// that happens (the picture cache's sweep, a title reset), so a stale handle is never deleted.
int32_t MakeCaptureGraph(int32_t softImage, int32_t* owner) {
  const int32_t graph = VuZor::Graphics_MakeGraphFromSoftImage(softImage);
  // The library keeps this address, so the owner must outlive the graph; the fields passed here
  // lie in the global SystemState.
  if (graph != -1) VuZor::Handle_SetDeleteFlagPtr(graph, owner);
  *owner = graph;
  return graph;
}

int32_t Capture(int32_t& image, int32_t& graph, int32_t& request, int32_t& captured) {
  // Taken when there is no graph yet, or on request once between two updates: a request made while
  // `captured` is still 1 waits until SysState_UpdateTone clears it.
  if (!(graph == -1 || (request == 1 && captured == 0))) return 0;
  if (image == -1) image = VuZor::SoftImage_Create(App_ScreenWidth, App_ScreenHeight);
  VuZor::SoftImage_GetDrawScreen(0, 0, App_ScreenWidth, App_ScreenHeight, image);
  if (graph != -1 && VuZor::Graphics_GetGraphRecord(graph, 1) != nullptr) VuZor::Graphics_DeleteGraphHandle(graph);
  graph = -1;
  MakeCaptureGraph(image, &graph);
  request = 0;
  captured = 1;
  return 1;
}

// The colour filter runs before the blur, both in place on filterTarget. The last layer copies the
// target to the back screen even when neither filter applied, since the frame was drawn into the
// target.
void ApplyLayer(Game_SystemState& s, const SysState_FilterLayer& layer, int32_t mode, bool last) {
  int32_t hsb[3];
  if (SysState_FilterColour(layer, mode, hsb))
    VuZor::GraphFilter_Apply(s.filterTarget, VuZor::VZ_GRAPH_FILTER_HSB, mode, hsb[0], hsb[1], hsb[2]);
  int32_t strength = 0, width = 8;
  if (SysState_FilterBlur(layer, &strength, &width))
    VuZor::GraphFilter_Apply(s.filterTarget, VuZor::VZ_GRAPH_FILTER_GAUSS, width, strength);
  if (last) {
    VuZor::Graphics_SetDrawTarget(kBackScreen);
    VuZor::Graphics_DrawImageAt(0, 0, s.filterTarget, 0);
  }
}

}  // namespace

// With start -100, end 0 and 15 of 60 frames left: 0 + -100 x 15 / 60 = -25. With 0 left the
// result is exactly the end.
int16_t SysState_ToneAt(int16_t start, int16_t end, int32_t left, int32_t total) {
  // The total is stored as count + 1 in 16 bits, so it reads 0 for a count of 65,535 or -1.
  const int32_t v = end + (int32_t{start} - end) * left / std::max(total, 1);
  return static_cast<int16_t>(v);
}

// -100 gives 155 and -255 gives 0; a component above 0 stays at 255 because the additive box does
// the brightening.
int32_t SysState_DarkeningOf(int32_t component) { return component <= 0 ? 255 + component : 255; }

int32_t SysState_FlashOpacity(int32_t left, int32_t total) {
  if (left <= 0 || total <= 0) return 0;
  // 15 of 60 frames left give 15 x 255 / 60 = 63; a counter above the length is held at 255.
  return std::min<int64_t>(255, int64_t{left} * 255 / total);
}

int32_t SysState_WrapHue(int32_t hue, int32_t mode) {
  // Whole turns of 360 off until the hue lies in the range, the range's ends included.
  int64_t h = hue;
  if (mode == 1) {
    // Taking 1 off before the remainder keeps the upper end: 720 becomes 360, not 0, and 725
    // becomes 5.
    if (h > 360) h = (h - 1) % 360 + 1;
    if (h < 0) h = (h % 360 + 360) % 360;
  } else {
    // Both ends are kept: 190 becomes -170, 540 becomes 180 and -540 becomes -180.
    if (h > 180) h = (h - 181) % 360 - 179;
    if (h < -180) h = (h + 181) % 360 + 179;
  }
  return static_cast<int32_t>(h);
}

bool SysState_FilterColour(const SysState_FilterLayer& f, int32_t mode, int32_t out[3]) {
  const int32_t final[3] = {f.hue, f.saturation, f.brightness};
  const int32_t start[3] = {f.startHue, f.startSaturation, f.startBrightness};
  // Equal counters mean no step has been made. Outside mode 1 the part is then skipped for a count
  // above 0 or for three zero values; mode 1 takes the final values, zeros included.
  if (f.colourLeft == f.colourTotal) {
    if (mode != 1 && (f.colourLeft > 0 || (final[0] == 0 && final[1] == 0 && final[2] == 0))) return false;
    std::copy(final, final + 3, out);
  } else {
    const int64_t total = std::max(f.colourTotal, 1);
    for (int i = 0; i < 3; ++i) out[i] = Sat32(final[i] + (int64_t{start[i]} - final[i]) * f.colourLeft / total);
  }
  out[0] = SysState_WrapHue(out[0], mode);
  return true;
}

bool SysState_FilterBlur(const SysState_FilterLayer& f, int32_t* strength, int32_t* width) {
  if (f.blurLeft == f.blurTotal) {
    if (f.blurLeft > 0 || f.blur == 0) return false;
    *strength = Sat32(int64_t{f.blur} * 100);
    *width = f.blur > 8 ? 16 : 8;
    return true;
  }
  // From 0 to a blur of 10 with 30 of 60 frames left: 1000 - 500 = 500, so width 8. Multiplying
  // before dividing keeps fractions of a blur unit.
  const int64_t v = int64_t{f.blur} * 100 + (int64_t{f.startBlur} - f.blur) * f.blurLeft * 100 / std::max(f.blurTotal, 1);
  *strength = static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), 1600));
  *width = *strength > 800 ? 16 : 8;
  return true;
}

void SysState_UpdateTone() { SysState_UpdateTone(SystemState, App_FrameFactor); }

void SysState_UpdateTone(Game_SystemState& s, int32_t frameFactor) {
  // The tone is worked out before the counter moves, so the step at 0 sets exactly the end tone,
  // and then -1 marks the transition finished. The floor at 0 keeps a large frame factor from
  // jumping over that step.
  if (s.toneFramesLeft >= 0) {
    for (int c = 0; c < 3; ++c)
      s.toneCurrent[c] = SysState_ToneAt(s.toneStart[c], s.toneEnd[c], s.toneFramesLeft, s.toneTotalFrames);
    if (s.toneFramesLeft == 0)
      s.toneFramesLeft = -1;
    else
      s.toneFramesLeft = static_cast<int16_t>(std::max(s.toneFramesLeft - frameFactor, 0));
  }
  if (s.flashFramesLeft > 0) s.flashFramesLeft = static_cast<int16_t>(s.flashFramesLeft - frameFactor);
  if (s.filterEnabled == 1) {
    for (SysState_FilterLayer* f : {&s.filterA, &s.filterB}) {
      CountDown(f->colourLeft);
      CountDown(f->blurLeft);
    }
  }
  s.capturedA = s.capturedB = 0;
}

void SysState_DrawTone(int32_t overlay, int32_t white, int32_t* brightnessOut) {
  const int16_t* tone = SystemState.toneCurrent;
  if (white) {
    VuZor::Graphics_SetDrawBrightness(255, 255, 255);
    return;
  }
  if (overlay == 0) {
    // Nothing to darken: the drawing brightness and brightnessOut both keep what they held.
    if (tone[0] > 0 && tone[1] > 0 && tone[2] > 0) return;
    const int32_t b[3] = {SysState_DarkeningOf(tone[0]), SysState_DarkeningOf(tone[1]), SysState_DarkeningOf(tone[2])};
    VuZor::Graphics_SetDrawBrightness(b[0], b[1], b[2]);
    if (brightnessOut) std::copy(b, b + 3, brightnessOut);
    return;
  }
  if (overlay != 1) return;
  // Set before the tone is looked at, so the mode is additive on return even when no box is drawn.
  // Full brightness keeps the darkening from dimming the box.
  VuZor::Graphics_SetBlendMode(2, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  if (tone[0] > 0 || tone[1] > 0 || tone[2] > 0) {
    const uint32_t colour = VuZor::BaseImage_GetScreenColor(std::clamp<int32_t>(tone[0], 0, 255),
                                                            std::clamp<int32_t>(tone[1], 0, 255),
                                                            std::clamp<int32_t>(tone[2], 0, 255));
    VuZor::Graphics_DrawBox(0, 0, App_ScreenWidth, App_ScreenHeight, colour, 1);
  }
}

void SysState_DrawFlash() {
  const Game_SystemState& s = SystemState;
  // A flash of no length has nothing to divide its opacity by: it is not drawn.
  if (s.flashFramesLeft <= 0 || s.flashTotalFrames <= 0) return;
  VuZor::Graphics_SetBlendMode(1, SysState_FlashOpacity(s.flashFramesLeft, s.flashTotalFrames));
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  const uint32_t colour = VuZor::BaseImage_GetScreenColor(std::clamp<int32_t>(s.flash[0], 0, 255),
                                                          std::clamp<int32_t>(s.flash[1], 0, 255),
                                                          std::clamp<int32_t>(s.flash[2], 0, 255));
  VuZor::Graphics_DrawBox(0, 0, App_ScreenWidth, App_ScreenHeight, colour, 1);
  VuZor::Graphics_SetBlendMode(0, 255);
}

void SysState_ApplyScreenFilter(int32_t mode) {
  Game_SystemState& s = SystemState;
  if (mode == 0) {
    if (s.filterEnabled == 1) SysState_MakeScreen();
    // If filterTarget is still -1 after SysState_MakeScreen, the frame goes straight to the back
    // screen, and modes 1 and 2 do nothing.
    VuZor::Graphics_SetDrawTarget(s.filterEnabled == 1 && s.filterTarget != -1 ? s.filterTarget : kBackScreen);
    return;
  }
  if (s.filterEnabled != 1 || s.filterTarget == -1) return;
  if (mode == 1) ApplyLayer(s, s.filterA, s.filterAMode, false);
  if (mode == 2) ApplyLayer(s, s.filterB, s.filterBMode, true);
}

int32_t SysState_CaptureScreen(int32_t mode) {
  Game_SystemState& s = SystemState;
  if (mode == 1) return Capture(s.captureImageA, s.captureGraphA, s.captureRequestA, s.capturedA);
  if (mode == 2) return Capture(s.captureImageB, s.captureGraphB, s.captureRequestB, s.capturedB);
  if (mode == 99) {
    // The old graphs went with the device; their handles are not deleted.
    if (s.captureImageA != -1) MakeCaptureGraph(s.captureImageA, &s.captureGraphA);
    if (s.captureImageB != -1) MakeCaptureGraph(s.captureImageB, &s.captureGraphB);
  }
  return 0;
}
