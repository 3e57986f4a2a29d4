// The per-frame screen effects of the saved system state: the colour tone (a darkening through
// the drawing brightness and a brightening through an additive box), the flash, the two-layer
// screen filter and the two screen captures.
//
// The shell's frame calls, in a drawn frame:
//   SysState_ApplyScreenFilter(0)            before clearing, chooses the draw target
//   SysState_DrawTone(0, 0, ...)             darkening, before the map layers and characters
//   ... the map scene ...
//   SysState_DrawTone(1, 0, nullptr)         brightening, then the blend mode back to plain
//   SysState_ApplyScreenFilter(1); SysState_CaptureScreen(1)
//   ... pictures and windows ...
//   SysState_DrawFlash()
//   SysState_ApplyScreenFilter(2)            last, copies the filtered screen to the back screen
// and once per game frame SysState_UpdateTone().
#pragma once

#include <cstdint>

struct Game_SystemState;

// One frame of the tone, flash and filter counters.
void SysState_UpdateTone();
void SysState_UpdateTone(Game_SystemState& s, int32_t frameFactor);
// white: brightness back to (255, 255, 255) only. overlay 0: the darkening brightness, also
// stored into brightnessOut (three ints) when given. overlay 1: the additive brightening box; the
// blend mode is left additive for the caller to reset.
void SysState_DrawTone(int32_t overlay, int32_t white, int32_t* brightnessOut);
// The flash box over the whole screen while the flash counts down.
void SysState_DrawFlash();
// Mode 0 chooses the draw target; 1 and 2 filter layers A and B, and 2 ends on the back screen.
void SysState_ApplyScreenFilter(int32_t mode);
// Mode 1 the map capture, 2 the screen capture (1 when taken), 99 both graphs made again.
int32_t SysState_CaptureScreen(int32_t mode);

// The arithmetic, apart from the drawing.
// The tone in effect at a point of a transition: end + (start - end) x left / total.
int16_t SysState_ToneAt(int16_t start, int16_t end, int32_t left, int32_t total);
// The darkening brightness of one tone component: 255 + c for c <= 0, else 255.
int32_t SysState_DarkeningOf(int32_t component);
// The flash box's opacity for a counter and length (0 when the flash is over).
int32_t SysState_FlashOpacity(int32_t left, int32_t total);
// A layer's colour filter values (hue, saturation, brightness); false when the part is skipped.
bool SysState_FilterColour(const struct SysState_FilterLayer& layer, int32_t mode, int32_t out[3]);
// A layer's blur: strength (blur x 100) and kernel width 8 or 16; false when none applies.
bool SysState_FilterBlur(const struct SysState_FilterLayer& layer, int32_t* strength, int32_t* width);
// The hue wrapped by whole turns into -180..180 (mode 0) or 0..360 (mode 1).
int32_t SysState_WrapHue(int32_t hue, int32_t mode);
