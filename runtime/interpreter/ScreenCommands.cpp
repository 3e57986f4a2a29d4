// The commands that act on the screen as a whole: the colour tone and flash (code 151), the
// prepared transition (162), scrolling and locking the map view (281), and the character, map
// zoom and mask targets of the effect command (290).
#include <algorithm>
#include <limits>

#include "CommandHandlers.h"
#include "Globals.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "TextCodes.h"
#include "map/CurrentMap.h"
#include "presentation/GameMask.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"

namespace {

// Turns the operands of the running event command into changes of shared state: a character's
// effect fields, the map view, the screen mask, the tone and flash counters, the transition fields
// and the scroll. Interp_ScreenEffect picks a helper by target, and the helper picks the effect by
// kind; the Interp_Cmd functions read their own packed flags. The code mostly sets start values,
// targets and frame counters and draws nothing itself. Operands are read through Arg, which gives
// 0 for one the command lacks, and most then go through Interp_ResolveValue; the few taken raw are
// used as written in the command.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// Holds a 64-bit result to the int32 range instead of letting it wrap: 3,000,000,000 becomes
// 2,147,483,647.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
}

// A colour channel of a character effect: -100 .. 100 packed as (R + 100) x 65,536 + ...
int32_t PackColour(int32_t r, int32_t g, int32_t b) {
  // Clamping before the shift keeps each channel within 0 .. 200, so it fits its byte and cannot
  // spill into the next. Colour (0, 0, 0) packs to 100 * 65536 + 100 * 256 + 100 = 6,579,300.
  auto c = [](int32_t v) { return std::clamp(v, -100, 100) + 100; };
  return c(r) * 65536 + c(g) * 256 + c(b);
}

// The view's target on one axis when scrolled back to the player, in quarter pixels.
int32_t PlayerViewTarget(int32_t half, int32_t view, int32_t correction, int32_t tiles, bool loops, int32_t fitTiles) {
  const int64_t t = App_TileSize;
  // The position counts half tiles. With 16-pixel tiles, half 20, a view of 320 and no correction
  // this gives 2 * (21 * 16 - 320) = 32 quarter pixels, that is 8 pixels.
  int64_t v = 2 * ((int64_t{half} + 1) * t - view - 2 * int64_t{correction});
  if (!loops) {
    const int64_t m = (int64_t{tiles} - fitTiles) * t * 4;
    // A map that does not loop stops at its far edge: 30 tiles with 20 fitting allow at most 10 *
    // 16 * 4 = 640. A map smaller than the view makes m negative, and the target is then 0.
    v = std::min(v, m) < 0 ? 0 : std::min(v, m);
  }
  return Sat(v);
}

void CharacterEffect(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t kind) {
  Game_Character* ch = Interp_FindCharacter(r, Arg(c, 3));
  // Without a character the command has no effect, and none of its other operands is resolved.
  if (!ch) return;
  auto value = [&](size_t k) { return Interp_ResolveValue(r, Arg(c, k)); };
  auto name = [&] {
    const std::string text = c.strings.empty() ? std::string() : c.strings[0];
    return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
  };
  switch (kind) {
    case 0:
      ch->flashColor = PackColour(value(5), value(6), value(7));
      ch->flashFrames = ch->flashLeft = value(2);
      break;
    case 1: {
      const int32_t h = std::max(value(2), 1);
      ch->shakeAmplitudeX = value(5);
      ch->shakeAmplitudeY = value(6);
      ch->shakeCount = value(7);
      ch->shakePeriod = h;
      // Two periods, computed in 64 bits because a period from a variable may be large enough to
      // overflow when doubled.
      ch->shakePhase = Sat(2 * int64_t{h});
      break;
    }
    case 2:
    case 3:
      ch->blinkColor = PackColour(value(5), value(6), value(7));
      ch->blinkPeriod = value(2);
      ch->blinkPhase = 0;
      ch->blinkMode = kind == 2 ? 0 : 1;
      break;
    case 4: {
      const int32_t frames = value(2), target = value(5);
      // The new fade starts from the offset the old one has reached. This has to be worked out
      // before the end and the counters below are overwritten, or the opacity would jump.
      ch->opacityOffsetStart =
          Effect_Shown(ch->opacityOffsetEnd, ch->opacityOffsetStart, ch->opacityFadeLeft, ch->opacityFadeFrames);
      ch->opacityOffsetEnd = target;
      ch->opacityFadeLeft = ch->opacityFadeFrames = frames;
      break;
    }
    case 5: ch->cellOverride = value(5); break;
    case 6: ch->height = value(5); break;
    case 7: {
      const int32_t dx = value(5), dy = value(6);
      Character_MoveByPixels(*ch, dx, dy);
      break;
    }
    // Taken raw from the command, unlike the other kinds' values, and held to 0 or 1.
    case 8: ch->forcedWalkAnim = std::clamp(Arg(c, 5), 0, 1); break;
    case 50: Character_SetGraphic(*ch, name()); break;
    case 51: {
      const int32_t slot = value(5);
      Character_SetOverlayChip(*ch, name(), slot);
      break;
    }
    default: break;
  }
}

void MapZoom(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  auto value = [&](size_t k) { return Interp_ResolveValue(r, Arg(c, k)); };
  const int32_t frames = value(2), x = value(5), y = value(6), zoom = std::max(value(7), 1);
  Game_CurrentMap& m = CurrentMap;
  // The zoom shown at this moment, from the old target, start and counters; it must be read before
  // they are replaced below.
  const int32_t z = Effect_Shown(m.viewTargetC, m.viewStartC, m.viewFramesLeft, m.viewTotalFrames);
  if (z == 100) {
    // The centre does not glide while the view is unzoomed.
    m.viewStartA = x;
    m.viewStartB = y;
  } else {
    // A zoom given in the middle of another carries on from the centre reached so far.
    m.viewStartA = Effect_Shown(m.viewTargetA, m.viewStartA, m.viewFramesLeft, m.viewTotalFrames);
    m.viewStartB = Effect_Shown(m.viewTargetB, m.viewStartB, m.viewFramesLeft, m.viewTotalFrames);
  }
  m.viewStartC = z;
  m.viewTargetA = x;
  m.viewTargetB = y;
  m.viewTargetC = zoom;
  m.viewFramesLeft = m.viewTotalFrames = frames;
}

// Kinds 7 and 8 of the mask: the characters of an id range draw through the mask or stop.
void MarkCharacters(Game_CommandInterpreter& r, int32_t a, int32_t b, uint8_t flag) {
  // The two ends may come in either order.
  const int32_t lo = std::min(a, b), hi = std::max(a, b);
  // Ids -3 to -7 are followers 0 to 4. Clipping the range first keeps the loop to five steps
  // however wide the range is. A range of -5 .. 3 marks followers 2, 1 and 0, then the player
  // (-2), the running event (-1) and the events with ids 0 to 3.
  for (int32_t id = std::max(lo, -7); id <= std::min(hi, -3); ++id) {
    const size_t n = static_cast<size_t>(-id - 3);
    if (n < Player.followers.size()) Player.followers[n].maskDraw = flag;
  }
  if (lo <= -2 && hi >= -2) Player.maskDraw = flag;
  // Id -1 means the map event that runs the command, so it is passed over when there is none.
  if (lo <= -1 && hi >= -1 && r.mapEventId != -1) {
    const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, r.mapEventId);
    if (index >= 0 && index < static_cast<int32_t>(CurrentMap.events.size())) CurrentMap.events[index].maskDraw = flag;
  }
  for (Game_Event& e : CurrentMap.events)
    if (e.id >= lo && e.id <= hi) e.maskDraw = flag;
}

void MaskEffect(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t kind) {
  auto value = [&](size_t k) { return Interp_ResolveValue(r, Arg(c, k)); };
  switch (kind) {
    case 0: {
      const int32_t frames = value(2), p1 = value(5), p2 = value(6), p3 = value(7);
      Picture_RunEffectCommand(-2147483647, 2147483646, 1002, p1, p2, p3, frames);
      GameMask_ReleaseAll(ScreenMask);
      break;
    }
    case 3:
    case 4: GameMask_Fill(ScreenMask, kind - 3); break;
    case 5:
    case 6: {
      const int32_t x = value(5), y = value(6);
      const std::string text = c.strings.empty() ? std::string() : c.strings[0];
      const std::string file =
          Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 1, 0, nullptr, nullptr, 0);
      // Kinds 5 and 6 become 0 and 1 for the loader; operand 7 is passed on unresolved.
      GameMask_Load(ScreenMask, x, y, kind - 5, Arg(c, 7), file);
      break;
    }
    case 7:
    case 8: {
      // Operand 3 is one end of the id range here, not a single character as in CharacterEffect.
      const int32_t a = value(3), b = value(4);
      MarkCharacters(r, a, b, kind == 7 ? 1 : 0);
      break;
    }
    case 9:
    case 10: SystemState.effectsWord = kind == 9 ? 1 : 0; break;
    default: break;
  }
}

}  // namespace

void Interp_ScreenEffect(Game_CommandInterpreter& r, int32_t target, int32_t kind) {
  const Game_EventCommand& c = *r.current;
  if (target == 1) CharacterEffect(r, c, kind);
  // The map target knows kind 0 alone; other kinds, like unknown targets, do nothing.
  if (target == 2 && kind == 0) MapZoom(r, c);
  if (target == 3) MaskEffect(r, c, kind);
}

bool Interp_CmdScreenTone(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t flags = Arg(c, 1);
  const bool flash = (flags >> 24) & 1;
  const int32_t frames = Interp_ResolveValue(r, Arg(c, 2));
  int32_t percent[3];
  // Short commands carry their three percentages in the low bytes of the flags, the first in the
  // lowest; longer ones give them as operands 3 to 5, which may name variables.
  if (c.args.size() >= 4) {
    for (int i = 0; i < 3; ++i) percent[i] = Interp_ResolveValue(r, Arg(c, 3 + i));
  } else {
    for (int i = 0; i < 3; ++i) percent[i] = (flags >> (8 * i)) & 0xFF;
  }
  int16_t value[3];
  for (int i = 0; i < 3; ++i) {
    // A percentage from a variable may lie far outside 0 .. 200; the offset keeps its range.
    const int32_t offset = Sat(std::clamp<int64_t>((int64_t{percent[i]} - 100) * 255 / 100, -255, 255));
    // A tone is stored as -255 .. 255 and a flash as 0 .. 510. For 150 percent the offset is 50 *
    // 255 / 100 = 127, so a tone stores 127 and a flash 382.
    value[i] = static_cast<int16_t>(flash ? offset + 255 : offset);
  }
  Game_SystemState& s = SystemState;
  // The counters hold 16 bits: a count past them wraps as it is stored, and a count of 2^31 - 1
  // must not overflow on the way.
  const int16_t count = static_cast<int16_t>(int64_t{frames} + 1);
  if (flash) {
    std::copy(value, value + 3, s.flash);
    s.flashFramesLeft = s.flashTotalFrames = count;
  } else {
    // The fade begins at the tone now in force, so a new tone during a running fade does not jump
    // back.
    std::copy(s.toneCurrent, s.toneCurrent + 3, s.toneStart);
    std::copy(value, value + 3, s.toneEnd);
    s.toneFramesLeft = s.toneTotalFrames = count;
  }
  return true;
}

bool Interp_CmdPrepareTransition(Game_CommandInterpreter&) { return Screen_PrepareTransition(); }

bool Screen_PrepareTransition() {
  Game_SystemInfo& s = SystemInfo;
  // With a window on screen or a capture already held no new one is made, and the transition uses
  // what the graph holds.
  if (!s.screenCaptured && !s.windowOnScreen && !s.transitionRunning) {
    s.screenCaptured = 1;
    VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, s.transitionGraph);
  }
  // Nothing has changed when this returns false, since the capture above is also barred during a
  // transition.
  if (s.transitionRunning) return false;
  s.screenCaptured = 0;
  s.transitionRunning = 1;
  s.transitionCounter = s.transitionFrames;
  // An unchanged image keeps its handle; deleting it here would destroy the one about to be used.
  if (s.transitionWipeImage != s.transitionImage) {
    // The image of an earlier wipe that the configured one replaces.
    if (s.transitionWipeImage >= 1) VuZor::Graphics_DeleteGraphHandle(s.transitionWipeImage, 0);
    s.transitionWipeImage = s.transitionImage;
  }
  s.transitionType = s.noTransitionImage;
  s.transitionTotal = s.transitionRemaining = s.transitionFrames;
  return true;
}

bool Interp_CmdScroll(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t flags = Arg(c, 1);
  // Bits 0-3 hold the operation, 4-7 the speed, 8 the wait and 9 the pixel unit. Flags 0x130 mean
  // operation 0, speed 3, with wait.
  const int32_t operation = flags & 15, speed = (flags >> 4) & 15;
  const bool wait = (flags >> 8) & 1;
  const int64_t t = App_TileSize;
  switch (operation) {
    case 0: {
      // Dividing by the tile size turns the tile distance into a pixel one; the minimum of 1
      // prevents a division by zero.
      const int64_t d = (flags >> 9) & 1 ? std::max<int64_t>(t, 1) : 1;
      const int32_t h = Interp_ResolveValue(r, Arg(c, 2)), v = Interp_ResolveValue(r, Arg(c, 3));
      // In quarter pixels, with 16-pixel tiles: 3 tiles give 3 * 16 * 2 / 1 * 2 = 192, and 3
      // pixels give 3 * 16 * 2 / 16 * 2 = 12.
      CurrentMap_StartScroll(Sat(h * t * 2 / d * 2), Sat(v * t * 2 / d * 2), speed);
      r.waitScroll = wait;
      break;
    }
    case 1: {
      const int32_t scale = std::max(App_ScreenScale, 1);
      const Game_CurrentMap& m = CurrentMap;
      const int32_t tx = PlayerViewTarget(Player.halfX, App_ScreenWidth / scale, SystemState.centreCorrectionX,
                                          m.width, m.loopX != 0, 20);
      const int32_t ty = PlayerViewTarget(Player.halfY, App_ScreenHeight / scale, SystemState.centreCorrectionY,
                                          m.height, m.loopY != 0, 15);
      // The scroll takes a distance, so the current position is subtracted from the target.
      CurrentMap_StartScroll(Sat(int64_t{tx} - m.scrollX), Sat(int64_t{ty} - m.scrollY), speed);
      r.waitScroll = wait;
      break;
    }
    case 2: SystemState.cameraFixed = 1; break;
    case 3: SystemState.cameraFixed = 0; break;
    default: break;
  }
  return true;
}
