// System values (IDs 9,000,000 + item) and system strings (IDs 9,900,000 + item): the settings
// and state of the running game, some of which act at once when written.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "BasicData.h"
#include "CommandInterpreter.h"
#include "DebugWindow.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "Random.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SystemState.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "shell/DebugLog.h"
#include "shell/Download.h"
#include "shell/GameInput.h"
#include "shell/KeyConfig.h"
#include "SystemInfo.h"
#include "Variables.h"
#include "presentation/GameFont.h"

namespace {

// Window commands for sysCommand: WriteScreenMode maximises for the borderless mode and restores
// for the normal one.
constexpr unsigned kScRestore = 0xF120;
constexpr unsigned kScMaximize = 0xF030;
constexpr int kBackScreen = -2;
constexpr int kWindowStyleNormal = 7;
constexpr int kWindowStyleBorderless = 2;

// Keeps the low 32 bits, so 4294967297 becomes 1. Used where products should wrap like 32-bit
// arithmetic.
int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
// Pins to the nearest 32-bit limit instead of wrapping: 3000000000 becomes 2147483647.
int32_t Sat32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::clamp(v, lo, hi); }

// Looked up at each call, so services replaced while the game runs take effect at the next use.
const SysValue_Services& Lib() { return SysValue_GetServices(); }

int32_t Tile() { return App_TileSize; }
// Falls back to 1 for zero or negative settings, because callers divide by the result.
int32_t Scale() { return App_ScreenScale > 0 ? App_ScreenScale : 1; }

// ---- Date -----------------------------------------------------------------------------------

int32_t ReadDate(int32_t item) {
  const int64_t now = Lib().calendarTime();
  // Daylight saving is asked of the machine's own zone and the unshifted time, so clockOffset and
  // clockBase play no part. A negative tm_isdst means unknown and reads as 0.
  if (item == 76) {
    const std::time_t t = static_cast<std::time_t>(now);
    const std::tm* local = std::localtime(&t);
    return local && local->tm_isdst > 0 ? 1 : 0;
  }
  // The offset is in seconds: 3600 moves the game's clock one hour ahead. A clockBase of 1 selects
  // UTC, and any other value local time.
  const std::time_t t = static_cast<std::time_t>(now + SystemInfo.clockOffset);
  const std::tm* broken = SystemInfo.clockBase == 1 ? std::gmtime(&t) : std::localtime(&t);
  if (!broken) return 0;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 read as 2024 and 1. The default
  // branch serves item 82, the seconds.
  switch (item) {
    case 77: return broken->tm_year + 1900;
    case 78: return broken->tm_mon + 1;
    case 79: return broken->tm_mday;
    case 80: return broken->tm_hour;
    case 81: return broken->tm_min;
    default: return broken->tm_sec;
  }
}

// ---- Scroll ---------------------------------------------------------------------------------

int32_t ReadScroll(bool horizontal) {
  // The stored scroll is four times the value that scripts see. WriteScroll applies the opposite
  // factor.
  const int64_t tile = Tile();
  const int64_t p = (horizontal ? CurrentMap.scrollX : CurrentMap.scrollY) / 4;
  const int64_t size = horizontal ? CurrentMap.width : CurrentMap.height;
  const int64_t span = size * tile;
  if (span <= 0) return Sat32(p);  // no map: nothing to fold the position into
  // Folds positions past the far end of a looping map back below zero, matching the range
  // WriteScroll allows. With 30 columns of 32 pixels the span is 960 and the limit 640, so 700
  // reads as -260. A remainder that is already negative is left as it is.
  int64_t r = p % span;
  if (horizontal) {
    while (r > (size - 10) * tile) r -= span;
  } else {
    // Half the view height is 7.5 tiles, hence the floating-point comparison. For 20 rows of 32
    // pixels the limit is 400, and 500 reads as -140.
    while (static_cast<double>(r) > (static_cast<double>(size) - 7.5) * static_cast<double>(tile))
      r -= span;
  }
  return Sat32(r);
}

// Limits depend on whether the map loops on that axis. For 30 columns of 32 pixels a looping map
// accepts -319 to 640, others 0 to 320. The upper limit is applied last and wins when it lies
// below the lower one: 15 columns without looping give -160 for every input. std::clamp would not
// allow such reversed limits.
void WriteScroll(bool horizontal, int32_t v) {
  const int64_t tile = Tile();
  int64_t lo, hi;
  if (horizontal) {
    const int64_t w = CurrentMap.width;
    if (CurrentMap.loopX) {
      lo = 1 - 10 * tile;
      hi = (w - 10) * tile;
    } else {
      lo = 0;
      hi = (w - 20) * tile;
    }
    CurrentMap.scrollX = Sat32(4 * std::min(std::max<int64_t>(v, lo), hi));
  } else {
    const int64_t h = CurrentMap.height;
    if (CurrentMap.loopY) {
      // The vertical limits use the 7.5-tile half view, cut to whole pixels and widened by one: 20
      // looping rows of 32 pixels accept -241 to 401.
      lo = -static_cast<int64_t>(7.5 * static_cast<double>(tile)) - 1;
      hi = static_cast<int64_t>((static_cast<double>(h) - 7.5) * static_cast<double>(tile) + 1);
    } else {
      lo = 0;
      hi = (h - 15) * tile + 1;
    }
    CurrentMap.scrollY = Sat32(4 * std::min(std::max<int64_t>(v, lo), hi));
  }
}

// ---- Mouse pointer, window and screen mode ---------------------------------------------------

void ApplyPointerVisibility(const Game_SystemState& s) {
  // The script's pointer setting counts only while the window is active and the raw mouse y is not
  // negative. In the other cases the pointer is shown, even if the game has hidden it.
  int show;
  if (Game_InputState.mouseRawY < 0)
    show = 1;
  else if (Lib().getActiveFlag())
    show = s.mousePointer ? 1 : 0;
  else
    show = 1;
  Lib().setMouseCursorVisible(show);
}

// The window's size scale as a whole percentage; a scale beyond 32 bits cannot be converted.
int32_t ZoomPercent(double scale) {
  // The small addition keeps truncation from losing a percent: 0.29 * 100 comes out just under 29
  // in binary and would read as 28. The clamp must precede the cast, since converting an
  // out-of-range double is undefined, and NaN is handled first because clamping cannot tame it.
  const double p = (scale + 0.001) * 100;
  if (std::isnan(p)) return 0;
  return static_cast<int32_t>(std::clamp(p, double{INT32_MIN}, double{INT32_MAX}));
}

// Sets a scale 0.01 too large before the wanted one, so the last call is a real change even if the
// window already had that scale. For 1.0 the calls are 1.01 and then 1.0.
void SetScaleTwice(double scale) {
  Lib().setStyleMode(kWindowStyleNormal);
  Lib().setSizeScale(scale + 0.01, -1);
  Lib().setStyleMode(kWindowStyleNormal);
  Lib().setSizeScale(scale, -1);
}

// Takes a percentage, at least 25, then caps it so the scaled game screen fits the full-screen
// client area. A 640x480 game in a 1920x1040 area allows 300 by width and 216 by height, so
// writing 400 gives a scale of 2.16. The cap comes after the minimum and can therefore push the
// value below 25.
void WriteWindowZoom(int32_t v) {
  int fullWidth = 0, fullHeight = 0;
  Lib().fullScreenClientSize(&fullWidth, &fullHeight);
  int64_t p = std::max<int64_t>(v, 25);
  if (App_ScreenWidth > 0) p = std::min<int64_t>(p, int64_t{fullWidth} * 100 / App_ScreenWidth);
  if (App_ScreenHeight > 0) p = std::min<int64_t>(p, int64_t{fullHeight} * 100 / App_ScreenHeight);
  // Leaves a maximised or minimised state first, so that the scale is applied to an ordinary
  // window.
  Lib().sysCommand(kScRestore);
  SetScaleTwice(static_cast<double>(p) / 100.0);
}

// Mode 2 is full screen, 1 a borderless maximised window and 0 a normal window; other values
// change nothing. Each mode change is followed by selecting the back screen as draw target.
void WriteScreenMode(const Game_SystemState& s, int32_t v) {
  // Must be read before the switch overwrites WindowModeFlag. Modes 0 and 1 reload the graphics
  // only when leaving full screen, while mode 2 reloads them on each write.
  const bool wasFull = WindowModeFlag == 0;
  switch (v) {
    case 2:
      WindowModeFlag = 0;
      Lib().changeWindowMode(0);
      Lib().setDrawTarget(kBackScreen);
      App_ReloadAllGraphics();
      ApplyPointerVisibility(s);
      break;
    case 1:
      WindowModeFlag = 1;
      Lib().changeWindowMode(1);
      Lib().setDrawTarget(kBackScreen);
      Lib().setStyleMode(kWindowStyleBorderless);
      Lib().sysCommand(kScMaximize);
      ApplyPointerVisibility(s);
      if (wasFull) App_ReloadAllGraphics();
      break;
    case 0: {
      WindowModeFlag = 1;
      // The scale is read before the mode change and the restore command can alter it, then set
      // again at the end. Coming from full screen or virtual full screen, or with a scale of
      // almost nothing, the window starts again at 1.0.
      double scale = Lib().getSizeScale(nullptr, nullptr);
      if (scale <= 0.01 || wasFull || Debug_Window.virtualFullScreenFlag == 1) scale = 1.0;
      Lib().changeWindowMode(1);
      Lib().setDrawTarget(kBackScreen);
      Lib().sysCommand(kScRestore);
      ApplyPointerVisibility(s);
      if (wasFull) App_ReloadAllGraphics();
      SetScaleTwice(scale);
      int x = 0, y = 0;
      Lib().getWindowPosition(&x, &y);
      // Only the top edge is corrected: a window at y -40 moves to 0 and keeps its x.
      if (y < 0) Lib().setWindowPosition(x, 0);
      break;
    }
    default:
      break;
  }
}

// ---- Sound ------------------------------------------------------------------------------------

// k: 0 BGM, 1 BGS. A fade that is not running starts with `steps` frames.
struct SoundFade {
  // The members are references into SoundManager, so a SoundFade passed by value still changes the
  // manager's own fade. A value of -1 here means that no fade is running.
  int32_t& left;
  int32_t& total;
  int32_t& from;
  int32_t& target;
};

// Every k other than 0 selects BGS.
SoundFade FadeOf(int k) {
  Game_SoundManager& m = SoundManager;
  if (k == 0) return {m.bgmFadeLeft, m.bgmFadeTotal, m.bgmFadeFromVolume, m.bgmVolume};
  return {m.bgsFadeLeft, m.bgsFadeTotal, m.bgsFadeFromVolume, m.bgsVolume};
}

// A running fade keeps its remaining frames. Repeated volume writes thus change where it is
// heading without starting its count again.
void StartFadeIfIdle(SoundFade f, int32_t steps) {
  if (f.left == -1) f.left = f.total = steps;
}

// The entry volume (Game_SystemInfo) is the manager's volume before the master volume.
void WriteVolume(Game_SystemState& s, int k, int32_t v) {
  SoundFade f = FadeOf(k);
  StartFadeIfIdle(f, 3);
  (k == 0 ? s.bgmVolume : s.bgsVolume) = v;
  // Keeps the volume before correction, which WriteVolumeCorrection needs to work out a new target
  // later.
  SystemInfo.mapSoundNumbers[k] = v;
  // Has to come before the target is replaced: the fade starts from the old target. Volume 80 with
  // a correction of 50 then heads for 40.
  f.from = f.target;
  const int32_t correction = k == 0 ? s.bgmCorrection : s.bgsCorrection;
  f.target = Wrap32(int64_t{v} * correction / 100);
}

// Recomputes the target from the uncorrected volume that WriteVolume stored. With 80 stored, a
// correction of 25 gives 20. An idle fade gets one frame here, against three for a volume write.
void WriteVolumeCorrection(Game_SystemState& s, int k, int32_t v) {
  SoundFade f = FadeOf(k);
  StartFadeIfIdle(f, 1);
  f.from = f.target;
  f.target = Wrap32(int64_t{v} * SystemInfo.mapSoundNumbers[k] / 100);
  (k == 0 ? s.bgmCorrection : s.bgsCorrection) = std::max(v, 0);
}

// The tempo is stored before anything else, so it is kept even if nothing plays. MIDI music takes
// it as a ratio, 150 becoming 1.5, while other sounds have their playback frequency changed.
void WriteTempo(int k, int32_t v) {
  Game_SoundManager& m = SoundManager;
  (k == 0 ? m.bgmTempo : m.bgsTempo) = v;
  if (k == 0 && m.bgmIsMidi) {
    // The MIDI service may be null in the table; the sound module's own function then does the
    // work.
    if (Lib().setMidiTempo) Lib().setMidiTempo(v * 0.01);
    else GameSound_MidiSetTempo(static_cast<float>(v * 0.01));
    return;
  }
  const int32_t handle = k == 0 ? m.bgmHandle : m.bgsHandle;
  if (handle == 0) return;  // nothing plays
  // Scales the recorded base frequency, not the current one, so repeated writes do not add up. A
  // base of 44100 at tempo 150 gives 66150. A handle with no recorded base is sent 0.
  auto base = m.baseFrequencies.find(handle);
  const int32_t frequency = base == m.baseFrequencies.end() ? 0 : base->second;
  Lib().setSoundFrequency(Wrap32(int64_t{frequency} * v / 100), handle);
}

// ---- Characters -------------------------------------------------------------------------------

int32_t ReadPlayerBetweenCells() {
  const Game_Character& p = Player;
  // Positions are in quarter pixels, so half a tile is twice the tile size: 64 for 32-pixel tiles.
  // With halfX 3, a quarterX of 200 and a pixel offset of 2 is on the cell, as 200 - 8 = 3 * 64.
  // Both axes must match.
  const int64_t cell = int64_t{Tile()} * 2;
  const bool onCell = int64_t{p.quarterX} - 4 * int64_t{p.pixelOffsetX} == p.halfX * cell &&
                      int64_t{p.quarterY} - 4 * int64_t{p.pixelOffsetY} == p.halfY * cell;
  // Reading the item also refreshes the player's own flag, so this read has a side effect.
  Player.betweenCells = onCell ? 0 : 1;
  return onCell ? 0 : 1;
}

// Turns each marker sequence into a slash, then reduces runs of slashes to one. A marker followed
// by a slash therefore gives a single separator.
std::string GraphicPath(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Near the end of the text compare looks at the fewer bytes that remain, so a cut-off marker
    // does not match and is copied as it stands. The skip of 2 plus the loop's own step passes all
    // three bytes.
    if (text.compare(i, 3, "\x01\x02\x01") == 0) {
      out += '/';
      i += 2;
    } else {
      out += text[i];
    }
  }
  // One slash goes per pass and the search starts again, so three in a row also end as one.
  size_t at;
  while ((at = out.find("//")) != std::string::npos) out.erase(at, 1);
  return out;
}

// Setting lists too short to hold the size count as 0 by 0 and give -1, like any size outside the
// three listed.
int32_t ScreenSizeClass() {
  const int32_t w = BasicData.settingWords.size() > 16 ? BasicData.settingWords[16] : 0;
  const int32_t h = BasicData.settingWords.size() > 17 ? BasicData.settingWords[17] : 0;
  if (w == 320 && h == 240) return 0;
  if (w == 640 && h == 480) return 1;
  if (w == 800 && h == 600) return 2;
  return -1;
}

}  // namespace

// Works on the global SystemState, whereas a write to item 74 uses the state of the store it was
// given.
void SysValue_ApplyPointerVisibility() { ApplyPointerVisibility(SystemState); }

// A store without system state reads 0 for every item, while an unlisted item reads -1. Only part
// of the values live in the store's state: others come from globals such as SystemInfo,
// SoundManager and CurrentMap, and are the same whichever store is passed.
int32_t Var_ReadSystemValue(Game_Variables& store, int32_t item) {
  if (!store.systemState) return 0;
  Game_SystemState& s = *store.systemState;
  switch (item) {
    case 0: return s.faceNumber;
    case 1: return s.messageWindowX;
    case 2: return s.messageWindowY;
    case 3: return s.choiceWindowX;
    case 4: return s.choiceWindowY;
    case 5: return s.pauseCursorX;
    case 6: return s.pauseCursorY;
    case 7: return s.nextChoiceInitial;
    case 8: return s.baseFontSize;
    case 9: return s.messageSpeed;
    case 10: return s.messageWait;
    case 11: return s.pictureTextSpeed;
    case 12: return SystemInfo.messageWindowShown;
    case 13: return s.mainRunner.commands ? 1 : 0;
    // The signed cast lets a stored byte of 255 read back as the -1 that was written.
    case 14: return static_cast<int8_t>(s.showChoiceWindow);
    case 15: return s.keyRepeatFirst;
    case 16: return s.keyRepeatNext;
    case 17: case 18: case 19: return s.choiceSounds[item - 17];
    case 20: return SystemInfo.choiceCursor;
    case 21: return s.textShadow;
    case 22: return s.choiceCursorMode;
    case 23: return s.rubyFontSize;
    case 24: return s.saveLoadResult;
    case 25: return s.currentSaveNumber;
    case 26: return s.choiceMarginX;
    case 27: return s.choiceMarginY;
    case 28: return s.frameCount;
    case 29: return s.playTimeSeconds;
    // Milliseconds since the current second began, capped at 1999 so that a long stall does not
    // show as a huge value.
    case 30: return std::min(Wrap32(int64_t{Lib().milliseconds()} - SystemInfo.secondStart), 1999);
    case 31: return s.internalFps;
    case 32: return s.drawingFps;
    case 33: return s.frameSkipLevel;
    case 35: return ReadPlayerBetweenCells();
    case 36: return s.playerShadow;
    case 37: return s.followerSpacing;
    case 39: return s.stringInputState;
    case 40: return s.stringInputX;
    case 41: return s.stringInputY;
    case 42: return s.stringInputAntialias;
    case 43: return Net_Progress.bytesReceived;
    case 44: return Net_Progress.totalBytes;
    case 45: return Net_Progress.speed;
    case 46: return Net_Progress.secondsConnected;
    case 47: return Net_Progress.secondsRemaining;
    case 48: return Net_Progress.state;
    case 49: return s.characterDrawSetting;
    case 50: return s.moveRouteSetting;
    case 51: return SystemInfo.downloadSetting;
    case 52: return s.keyDecide;
    case 53: return s.keyCancel;
    case 54: return s.keySub;
    case 55: case 56: case 57: return GameInput_GetKeyConfigCode(item - 55, 0, &s);
    case 59: return s.decideRepeat;
    case 60: return s.cancelRepeat;
    case 61: return s.fogNumber;
    case 62: return s.fogSpeedX;
    case 63: return s.fogSpeedY;
    case 64: return s.fogDrawType;
    case 65: return s.fogOpacity;
    case 66: return s.panoramaNumber;
    case 67: return s.panoramaSpeedX;
    case 68: return s.panoramaSpeedY;
    case 69: return SystemInfo.cursorClipEnabled;
    case 70: return SystemInfo.cursorClipSwitch;
    case 71: return Game_InputState.mouseX;
    case 72: return Game_InputState.mouseY;
    case 73: return s.mouseForMessages;
    case 74: return s.mousePointer;
    case 75: return SystemInfo.clockBase;
    case 76: case 77: case 78: case 79: case 80: case 81: case 82: return ReadDate(item);
    case 83: return SystemInfo.clockOffset;
    case 84: return ScreenSizeClass();
    case 85: return Lib().usesHardware() ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91: {
      // Shadows beyond the end of the list read as -1; the writer ignores them in the same way.
      const size_t n = static_cast<size_t>(item - 87);
      return n < s.followerShadows.size() ? s.followerShadows[n] : -1;
    }
    case 95: return s.bgmVolume;
    case 96: return SoundManager.bgmTempo;
    case 97: return s.bgsVolume;
    case 98: return SoundManager.bgsTempo;
    case 100: return s.bgmCorrection;
    case 101: return s.bgsCorrection;
    case 102: return s.seCorrection;
    case 104: return ReadScroll(true);
    case 105: return ReadScroll(false);
    case 108: return SystemInfo.commandCounter;
    case 110: return Util_NextRandomValue(1, 0);
    case 111: return Lib().getActiveFlag();
    case 112: return App_TestPlay;
    case 113: case 114: case 143: return 0;
    case 115: return BasicData_RuntimeVersion;
    // Sizes are given in unscaled game pixels: a width of 1280 at scale 2 reads as 640.
    case 116: return App_ScreenWidth / Scale();
    case 117: return App_ScreenHeight / Scale();
    case 118: return BasicData.settingBytes.empty() ? 0 : BasicData.settingBytes[0];
    case 119: return App_ScreenScale;
    case 120: return App_ResetHistory;
    case 121: return s.extendedZoomDisplay;
    case 122: return s.smoothZoom;
    case 123: return s.crispNextPicture;
    case 125: return s.fontThickness;
    case 127: return s.mapTilesNotSaved;
    case 129: return s.diagonalCorrectionX;
    case 130: return s.diagonalCorrectionY;
    case 131: return s.centreCorrectionX;
    case 132: return s.centreCorrectionY;
    case 134: return s.padHatDirections;
    case 135: return s.leftStickDirections;
    case 137: return ZoomPercent(Lib().getSizeScale(nullptr, nullptr));
    // Full screen is tested first, so the virtual full-screen flag matters only in windowed mode.
    case 138: return WindowModeFlag == 0 ? 2 : Debug_Window.virtualFullScreenFlag == 1 ? 1 : 0;
    default: return -1;
  }
}

// Does nothing for a store without system state. Items that act on the running game do so in the
// same call, after or together with storing the value.
void Var_WriteSystemValue(Game_Variables& store, int32_t item, int32_t v) {
  if (!store.systemState) return;
  Game_SystemState& s = *store.systemState;
  // Volume corrections and scroll reach into the live sound manager and map, so items 100, 101,
  // 104 and 105 are dropped for any other store.
  const bool running = &store == &Var_Running;
  switch (item) {
    case 0: s.faceNumber = v; break;
    // For items 1 to 4 a value of -1 asks for the default position. With 32-pixel tiles the
    // message window goes to 16, 304 and the choice window to x 320; at scale 2 its y is 85.
    case 1: s.messageWindowX = v == -1 ? Tile() / 2 : v; break;
    case 2: s.messageWindowY = v == -1 ? static_cast<int32_t>(Tile() * 9.5) : v; break;
    case 3: s.choiceWindowX = v == -1 ? Tile() * 10 : v; break;
    case 4: s.choiceWindowY = v == -1 ? 170 / Scale() : v; break;
    // Fields of 16 bits keep only the low half of the value, so 40000 is stored as -25536.
    case 5: s.pauseCursorX = static_cast<int16_t>(v); break;
    case 6: s.pauseCursorY = static_cast<int16_t>(v); break;
    case 7: s.nextChoiceInitial = v; break;
    case 8: s.baseFontSize = v; break;
    case 9: s.messageSpeed = v; break;
    case 10: s.messageWait = v; break;
    case 11: s.pictureTextSpeed = v; break;
    case 14: s.showChoiceWindow = static_cast<uint8_t>(v); break;
    // Key repeat delays are kept at 1 or more.
    case 15: s.keyRepeatFirst = std::max(v, 1); break;
    case 16: s.keyRepeatNext = std::max(v, 1); break;
    case 17: case 18: case 19: s.choiceSounds[item - 17] = v; break;
    case 21: s.textShadow = v; break;
    case 22: s.choiceCursorMode = Clamp(v, 0, 3); break;
    case 23: s.rubyFontSize = std::max(v, 0); break;
    case 25: s.currentSaveNumber = v; break;
    // Data with a version word below 230 has no effect on the choice margins; the write is dropped
    // silently.
    case 26: if (Interp_DataVersionWord() >= 230) s.choiceMarginX = v; break;
    case 27: if (Interp_DataVersionWord() >= 230) s.choiceMarginY = v; break;
    case 28: s.frameCount = v; break;
    case 29: s.playTimeSeconds = v; break;
    case 30: s.playTimeMilliseconds = v; break;
    case 33: {
      // The clamp also keeps the index inside kRates. The level is held in the state and in the
      // application, with the matching rate factor beside it: writing 5 gives level 2 and a factor
      // of 0.25.
      const int32_t level = Clamp(v, 0, 2);
      static const double kRates[3] = {1.0, 0.5, 0.25};
      s.frameSkipLevel = level;
      App_FrameSkipLevel = level;
      s.drawingRateFactor = kRates[level];
      break;
    }
    case 36: s.playerShadow = static_cast<int16_t>(v); break;
    case 37: s.followerSpacing = static_cast<int16_t>(v); break;
    case 40: s.stringInputX = static_cast<int16_t>(v); break;
    case 41: s.stringInputY = static_cast<int16_t>(v); break;
    case 42: s.stringInputAntialias = Clamp(v, 0, 3); break;
    // Only -1 acts, aborting the transfer; other values are ignored.
    case 48: if (v == -1) Net_Abort(); break;
    // Items 52 to 54 and 55 to 57 address the same three keys and differ in the third argument, 1
    // or 0, which selects the set of assignments.
    case 52: case 53: case 54: GameInput_SetKeyConfig(v, item - 52, 1, &s); break;
    case 55: case 56: case 57: GameInput_SetKeyConfig(v, item - 55, 0, &s); break;
    case 59: s.decideRepeat = v; break;
    case 60: s.cancelRepeat = v; break;
    case 61:
      s.fogNumber = v;
      // The number is stored first and the layer changed only if one exists. Without a layer the
      // write just leaves the number in the state.
      if (MapDraw_HasFogLayer()) MapDraw_ChangeFog();
      break;
    case 62: s.fogSpeedX = v; break;
    case 63: s.fogSpeedY = v; break;
    case 64: s.fogDrawType = v; break;
    case 65: s.fogOpacity = v; break;
    case 66:
      s.panoramaNumber = v;
      if (MapDraw_HasPanoramaLayer()) MapDraw_ChangePanorama();
      break;
    case 67: s.panoramaSpeedX = v; break;
    case 68: s.panoramaSpeedY = v; break;
    case 71: case 72: {
      const bool x = item == 71;
      const int64_t scale = Scale();
      // The library sets both coordinates at once, so the axis not written is filled from the last
      // known position. Writing x 100 with y 50 at scale 2 moves the pointer to 200, 100. Current
      // and previous positions then get the same value, so the jump leaves no difference between
      // them on that axis.
      const int64_t other = x ? Game_InputState.mouseY : Game_InputState.mouseX;
      Lib().setMousePosition(Wrap32((x ? v : other) * scale), Wrap32((x ? other : v) * scale));
      (x ? Game_InputState.mouseX : Game_InputState.mouseY) = v;
      (x ? Game_InputState.mousePreviousX : Game_InputState.mousePreviousY) = v;
      break;
    }
    case 73: s.mouseForMessages = v; break;
    case 74:
      // Any nonzero value counts as on, and visibility is updated straight away rather than at the
      // next pointer check.
      s.mousePointer = v != 0 ? 1 : 0;
      ApplyPointerVisibility(s);
      break;
    // Clock base and offset are kept as written; the date items read them.
    case 75: SystemInfo.clockBase = v; break;
    case 83: SystemInfo.clockOffset = v; break;
    case 87: case 88: case 89: case 90: case 91: {
      const size_t n = static_cast<size_t>(item - 87);
      if (n < s.followerShadows.size()) s.followerShadows[n] = v;
      break;
    }
    case 95: WriteVolume(s, 0, v); break;
    case 97: WriteVolume(s, 1, v); break;
    case 96: WriteTempo(0, v); break;
    case 98: WriteTempo(1, v); break;
    case 100: if (running) WriteVolumeCorrection(s, 0, v); break;
    case 101: if (running) WriteVolumeCorrection(s, 1, v); break;
    case 102: s.seCorrection = v; break;
    case 104: if (running) WriteScroll(true, v); break;
    case 105: if (running) WriteScroll(false, v); break;
    case 110: Util_NextRandomValue(2, v); break;
    case 120: App_ResetHistory = Clamp(v, 0, 2); break;
    case 122: s.smoothZoom = Clamp(v, 0, 1); break;
    case 123: s.crispNextPicture = Clamp(v, 0, 1); break;
    case 125: {
      const int32_t thickness = Clamp(v, 1, 10);
      // Fonts are dropped only when the clamped thickness differs, so writing the same value again
      // costs nothing.
      if (thickness != s.fontThickness) GameFont_Delete();
      s.fontThickness = thickness;
      break;
    }
    case 127: s.mapTilesNotSaved = Clamp(v, 0, 1); break;
    case 129: s.diagonalCorrectionX = Clamp(v, 0, 10000); break;
    case 130: s.diagonalCorrectionY = Clamp(v, 0, 10000); break;
    case 131: s.centreCorrectionX = Clamp(v, -99999, 99999); break;
    case 132: s.centreCorrectionY = Clamp(v, -99999, 99999); break;
    case 134: s.padHatDirections = static_cast<uint8_t>(Clamp(v, 0, 1)); break;
    case 135: s.leftStickDirections = static_cast<uint8_t>(Clamp(v, 0, 1)); break;
    case 137: WriteWindowZoom(v); break;
    case 138: WriteScreenMode(s, v); break;
    default: break;  // read-only and unlisted items
  }
}

// Unlike the numeric reader, a missing system state empties only the items kept there; those held
// in globals still return their text. Unlisted items give an empty string.
std::string Var_ReadSystemString(Game_Variables& store, int32_t item) {
  Game_SystemState* s = store.systemState;
  switch (item) {
    case 1: case 2: case 3: return GameInput_GetKeyConfigName(item - 1, true);
    case 4: case 5: case 6: return GameInput_GetKeyConfigName(item - 4, false);
    case 10: return Player.graphicName;
    case 11: case 12: case 13: case 14: case 15: {
      const size_t n = static_cast<size_t>(item - 11);
      // A party with fewer followers reads as an empty name instead of indexing past the list.
      return n < Player.followers.size() ? Player.followers[n].graphicName : std::string();
    }
    case 20: return App_ProxyAddress;
    case 21: return App_ProxyPort;
    case 25: return SystemInfo.messageWindowText;
    case 26: return s ? s->textBeforeMessage : std::string();
    case 27: return s ? s->textAfterMessage : std::string();
    case 30: return s ? s->panoramaImage : std::string();
    case 31: return s ? s->fogImage : std::string();
    case 33: return s ? s->playingBgmName : std::string();
    case 34: return s ? s->playingBgsName : std::string();
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49:
      // The case labels limit the index to 0 through 9.
      return SystemInfo.choiceTexts[item - 40];
    case 52: return App_StartDataFolder;
    case 54: return SystemInfo.lastErrorText;
    case 55: return Interp_FormatCallStack(Interp_CurrentRunner, false);
    default: return std::string();
  }
}

// Returns an empty string on every path, so the result does not tell whether the item was
// accepted.
std::string Var_WriteSystemString(Game_Variables& store, int32_t item, const std::string& value) {
  Game_SystemState* s = store.systemState;
  switch (item) {
    // The path is normalised before it reaches the character, for the player here and for
    // followers below.
    case 10: Character_SetGraphic(Player, GraphicPath(value)); break;
    case 11: case 12: case 13: case 14: case 15: {
      const size_t n = static_cast<size_t>(item - 11);
      if (n < Player.followers.size()) Character_SetGraphic(Player.followers[n], GraphicPath(value));
      break;
    }
    case 20: App_ProxyAddress = value; break;
    case 21: App_ProxyPort = value; break;
    case 26: if (s) s->textBeforeMessage = value; break;
    case 27: if (s) s->textAfterMessage = value; break;
    case 30:
      if (s) s->panoramaImage = value;
      // Only a flag is raised here, unlike the numeric panorama item, which changes an existing
      // layer at once. It is raised even if there is no state to store the name in.
      SystemInfo.panoramaChanged = 1;
      break;
    case 31:
      if (s) s->fogImage = value;
      SystemInfo.fogChanged = 1;
      break;
    default: break;
  }
  return std::string();
}
