/*
 * Builds, resets, tears down and serialises the one global system state. Construction releases
 * what the old state held, replaces it with a fresh one, prepares its main runner and then applies
 * defaults worked out from the screen size, tile size and frame-skip setting. Saving writes the
 * fields to the shared save buffer in a fixed order with no field tags, so that order is the
 * format. Loading walks the same order and uses the save's format number to pass over fields that
 * older saves don't hold. A few loaded values also act on the running program at once: mouse
 * pointer, filter target and display language.
 */
#include "SystemState.h"

#include <algorithm>
#include <cstring>

#include "BasicData.h"
#include "DataReader.h"
#include "SaveRecordReader.h"
#include "Globals.h"
#include "Database.h"
#include "RoVirozeru.h"
#include "RuntimeSystem.h"
#include "VzBaseImage.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/ScreenEffects.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "Variables.h"

Game_SystemState SystemState;

namespace {

// The stored length also counts the closing zero byte, so 32766 text bytes give 32767, the largest
// value a signed 16-bit length can hold.
constexpr size_t kShortStringMax = 32766;

// Goes through int32_t and drops the fraction toward zero: 68.8 becomes 68.
int16_t Short(double v) { return static_cast<int16_t>(static_cast<int32_t>(v)); }

// ---- Writers ---------------------------------------------------------------------------------

void W8(uint8_t v) { Data_WriteUInt8(Data_Save, v); }
void W16(int16_t v) { Data_WriteInt16(Data_Save, v); }
void W32(int32_t v) { Data_WriteInt32(Data_Save, v); }

void WLong(const std::string& s) { Data_WriteString(Data_Save, s); }

// The 16-bit length form; a longer text is cut at a character boundary so the save stays
// readable.
void WShort(const std::string& text) {
  const std::string s =
      text.size() > kShortStringMax ? Text_CutAtCharBoundary(text, kShortStringMax) : text;
  // The length includes the zero byte written last: "abc" is stored as 4, three bytes and 0, and
  // an empty text as 1 and 0.
  W16(static_cast<int16_t>(s.size() + 1));
  Data_WriteBytes(Data_Save, s.data(), static_cast<int32_t>(s.size()));
  W8(0);
}

void WLongList(const std::vector<std::string>& list) {
  W32(static_cast<int32_t>(list.size()));
  for (const std::string& s : list) WLong(s);
}

// Sound numbers beyond the database's fixed entries are saved as played by file name.
int32_t SavedSoundNumber(int32_t number, int32_t type) {
  // With 50 entries the limit is 40, so 39 is saved as it is and 40 becomes -3. A missing type
  // puts the limit at -11, so even -1 is then saved as -3.
  const int32_t count = Db_GetDataCount(Db_SystemDb, type);  // -1 for a missing type
  return number >= int64_t{count} - 10 ? -3 : number;
}

}  // namespace

void SysState_Construct() {
  // Must run before the assignment below, which overwrites the capture image handles; after it
  // nothing here could delete those images.
  SysState_Destroy();
  SystemState = Game_SystemState();
  // The assignment has just replaced the runner along with the rest of the state, so it is
  // constructed and set up again from scratch.
  Interp_Construct(SystemState.mainRunner);
  Interp_SetupMainRunner(SystemState.mainRunner, true);
  SystemState.followerShadows.assign(5, -1);
  SysState_SetScreenDefaults();
}

void SysState_Destroy() { SysState_Destroy(SystemState); }

void SysState_Destroy(Game_SystemState& s) {
  VuZor::SoftImage_Delete(s.captureImageA);
  VuZor::SoftImage_Delete(s.captureImageB);
  // Back to -1, the value of a state without captures, so destroying the same state again does not
  // pass the old handles a second time.
  s.captureImageA = s.captureImageB = -1;
  s.partyStrings.clear();
  s.runtimeFontStrings.clear();
  s.fontList.clear();
  Interp_Destroy(s.mainRunner);
}

void SysState_SetScreenDefaults() { SysState_SetScreenDefaults(SystemState); }

int SysState_BaseFontSize() { return SystemState.baseFontSize; }

void SysState_SetScreenDefaults(Game_SystemState& s) {
  // At least 1, because the scale divides both the screen width and the choice margin below.
  const int32_t scale = std::max(1, App_ScreenScale);
  const int32_t w = App_ScreenWidth / scale;
  const int32_t t = App_TileSize;
  // The unscaled width picks the size: a 1280 wide screen at scale 2 counts as 640, which gives 22
  // here and a ruby size of 10.
  s.baseFontSize = w < 640 ? 12 : w < 800 ? 22 : 28;
  s.frameCount = 0;
  s.bgmCorrection = s.bgsCorrection = s.seCorrection = 100;
  s.rubyFontSize = w < 640 ? 5 : 10;
  s.characterDrawSetting = 0;
  s.drawingRateFactor = 1.0f;
  s.pauseCursorX = static_cast<int16_t>(t * 10);
  // With 32-pixel tiles this is 137 (137.6 cut), and the string input position below becomes 150,
  // 400.
  s.pauseCursorY = Short(t * 4.3);
  s.stringInputX = Short(t * 4.7);
  s.stringInputY = Short(t * 12.5);
  s.frameSkipLevel = App_FrameSkipLevel;
  // Writes the limited level back to the global setting as well; the level indexes the three rates
  // below, so 1 gives 0.5 and a setting of 7 is treated as 2.
  App_FrameSkipLevel = std::clamp(App_FrameSkipLevel, 0, 2);
  static const float kRates[3] = {1.0f, 0.5f, 0.25f};
  s.drawingRateFactor = kRates[App_FrameSkipLevel];
  s.frameSkipLevel = App_FrameSkipLevel;
  s.crispNextPicture = 0;
  s.fontThickness = 5;
  s.smoothZoom = 0;
  s.diagonalCorrectionX = s.diagonalCorrectionY = 100;
  s.filterEnabled = 0;
  s.filterAMode = s.filterBMode = 0;
  s.filterA = SysState_FilterLayer();
  s.filterB = SysState_FilterLayer();
  const bool old = Interp_DataVersionWord() < 230;
  // Data versions below 230 get the marker -999 in place of a margin. Later ones get 14 divided by
  // the scale in whole numbers: 7 at scale 2, 4 at scale 3.
  s.choiceMarginX = s.choiceMarginY = old ? -999 : 14 / scale;
  s.displayLanguage = -1;
  s.stringAfterMargins.clear();
  s.runtimeFontStrings.clear();
  // Resizing without clearing keeps party texts already in the first five places; the font list is
  // cleared first, so its five slots all return to 0.
  s.partyStrings.resize(5);
  s.fontList.clear();
  s.fontList.resize(5);
}

void SysState_MakeScreen() {
  // Creates the target once and at the full, unscaled screen size; calls made while a target
  // exists change nothing.
  if (SystemState.filterTarget == -1)
    SystemState.filterTarget = VuZor::Graphics_MakeRenderTarget(App_ScreenWidth, App_ScreenHeight, 0);
}

// Writes the newest layout in full, whatever format the state was loaded from. A field added,
// moved or resized here needs the same change in SysState_Load, with a format check there so that
// older saves still line up.
bool SysState_Save(const Game_SystemState& s) {
  W8(s.savedBytes[0]);
  W8(s.savedBytes[1]);
  W32(s.playTimeSeconds);
  W32(s.savedWord);
  W32(SavedSoundNumber(s.currentBgmNumber, 1));
  W32(SavedSoundNumber(s.currentBgsNumber, 2));
  // Stored as the float's four raw bytes; together with the level after it, this makes an
  // eight-byte block.
  float factor = s.drawingRateFactor;
  Data_WriteBytes(Data_Save, &factor, 4);
  W32(s.frameSkipLevel);
  for (int32_t v : {s.faceNumber, s.messageWindowX, s.messageWindowY, s.choiceWindowX,
                    s.choiceWindowY, s.choiceSounds[0], s.choiceSounds[1], s.choiceSounds[2],
                    s.nextChoiceInitial})
    W32(v);
  // The order is current, end, start, and the loader repeats it.
  for (int i = 0; i < 3; ++i) W16(s.toneCurrent[i]);
  for (int i = 0; i < 3; ++i) W16(s.toneEnd[i]);
  for (int i = 0; i < 3; ++i) W16(s.toneStart[i]);
  W16(s.toneFramesLeft);
  W16(s.toneTotalFrames);
  for (int i = 0; i < 3; ++i) W16(s.flash[i]);
  W16(s.flashFramesLeft);
  W16(s.flashTotalFrames);
  for (int32_t v : {s.baseFontSize, s.panoramaNumber, s.panoramaSpeedX, s.panoramaSpeedY,
                    s.fogNumber, s.fogSpeedX, s.fogSpeedY, s.fogDrawType, s.fogOpacity})
    W32(v);
  W8(s.eventsKeepMoving);
  W16(s.playerShadow);
  W32(s.keyRepeatFirst);
  W32(s.keyRepeatNext);
  W16(s.pauseCursorX);
  W16(s.pauseCursorY);
  W16(s.stringInputX);
  W16(s.stringInputY);
  W32(s.messageSpeed);
  W32(s.pictureTextSpeed);
  W32(s.messageWait);
  W8(s.showChoiceWindow);
  for (int32_t v : {s.cameraFixed, s.textShadow, s.mouseForMessages, s.commandWordA, s.commandWordB})
    W32(v);
  W8(s.commandByte);
  WLongList(s.partyStrings);
  // The count goes first, so the list may have a length other than five.
  W32(static_cast<int32_t>(s.followerShadows.size()));
  for (int32_t v : s.followerShadows) W32(v);
  for (int32_t v : {s.choiceCursorMode, s.panoramaParallax, s.fogParallax, s.decideRepeat,
                    s.cancelRepeat, s.keyDecide, s.inputWordA, s.keyCancel, s.inputWordB,
                    s.keySub, s.padSubMask})
    W32(v);
  W16(s.followerSpacing);
  WShort(s.textBeforeMessage);
  WShort(s.textAfterMessage);
  for (int32_t v : {s.frameCount, s.bgmCorrection, s.bgsCorrection, s.seCorrection}) W32(v);
  WShort(s.playingBgmName);
  for (int32_t v : {s.bgmVolume, s.bgmPlayB, s.bgmPlayC}) W32(v);
  WShort(s.playingBgsName);
  for (int32_t v : {s.bgsVolume, s.bgsPlayB, s.bgsPlayC}) W32(v);
  WShort(s.panoramaImage);
  WShort(s.fogImage);
  W8(s.mousePointer);
  W8(s.followersActive);
  // Slot 2 is written before slot 1, and the loader reads them in that same order.
  WShort(s.stringSlots[0]);
  WShort(s.stringSlots[2]);
  WShort(s.stringSlots[1]);
  for (int32_t v : {s.characterDrawSetting, s.stringInputAntialias, s.moveRouteSetting,
                    s.rubyFontSize, s.extendedZoomDisplay, s.crispNextPicture, s.fontThickness,
                    s.smoothZoom, s.mapTilesNotSaved, s.diagonalCorrectionX, s.diagonalCorrectionY,
                    s.centreCorrectionX, s.centreCorrectionY})
    W32(v);
  W8(s.padHatDirections);
  W8(s.leftStickDirections);
  for (int32_t v : {s.rendererWord, s.filterEnabled, s.filterAMode, s.filterBMode}) W32(v);
  // Both layers' current values come before either layer's start values and totals, so these two
  // loops cannot be merged without changing the format.
  for (const SysState_FilterLayer* f : {&s.filterA, &s.filterB})
    for (int32_t v : {f->hue, f->saturation, f->brightness, f->blur, f->colourLeft, f->blurLeft})
      W32(v);
  for (const SysState_FilterLayer* f : {&s.filterA, &s.filterB})
    for (int32_t v : {f->startHue, f->startSaturation, f->startBrightness, f->startBlur,
                      f->colourTotal, f->blurTotal})
      W32(v);
  for (int32_t v : {s.effectsWord, s.choiceMarginX, s.choiceMarginY, s.displayLanguage}) W32(v);
  WLong(s.stringAfterMargins);
  WLongList(s.runtimeFontStrings);
  return true;
}

// Fields newer than the save's format are not touched and keep what the state held before the
// call, so the caller decides their defaults by what it passes in.
bool SysState_Load(Game_SystemState& s) {
  const int32_t v = Data_Save.formatNumber;
  Save_Reader r;
  r.I8(s.savedBytes[0]).I8(s.savedBytes[1]).I32(s.playTimeSeconds).I32(s.savedWord);
  // The eight skipped bytes are the drawing rate and frame-skip level, so loading leaves both as
  // they are in the state.
  r.I32(s.currentBgmNumber).I32(s.currentBgsNumber).Skip(8);
  r.I32(s.faceNumber).I32(s.messageWindowX).I32(s.messageWindowY).I32(s.choiceWindowX);
  r.I32(s.choiceWindowY).I32(s.choiceSounds[0]).I32(s.choiceSounds[1]).I32(s.choiceSounds[2]);
  r.I32(s.nextChoiceInitial);
  for (int i = 0; i < 3; ++i) r.I16(s.toneCurrent[i]);
  for (int i = 0; i < 3; ++i) r.I16(s.toneEnd[i]);
  for (int i = 0; i < 3; ++i) r.I16(s.toneStart[i]);
  r.I16(s.toneFramesLeft).I16(s.toneTotalFrames);
  for (int i = 0; i < 3; ++i) r.I16(s.flash[i]);
  r.I16(s.flashFramesLeft).I16(s.flashTotalFrames);
  r.I32(s.baseFontSize).I32(s.panoramaNumber).I32(s.panoramaSpeedX).I32(s.panoramaSpeedY);
  r.I32(s.fogNumber).I32(s.fogSpeedX).I32(s.fogSpeedY).I32(s.fogDrawType).I32(s.fogOpacity);
  r.I8(s.eventsKeepMoving).I16(s.playerShadow).I32(s.keyRepeatFirst).I32(s.keyRepeatNext);
  r.I16(s.pauseCursorX).I16(s.pauseCursorY).I16(s.stringInputX).I16(s.stringInputY);
  r.I32(s.messageSpeed).I32(s.pictureTextSpeed).I32(s.messageWait).I8(s.showChoiceWindow);
  // Formats before 97 hold four more bytes at this point; without the skip every later field would
  // be read four bytes too early.
  if (v < 97) r.Skip(4);
  r.I32(s.cameraFixed);
  if (v >= 98) r.I32(s.textShadow).I32(s.mouseForMessages);
  if (v >= 100) {
    r.I32(s.commandWordA).I32(s.commandWordB).I8(s.commandByte).LongList(s.partyStrings);
    r.IntList(s.followerShadows).I32(s.choiceCursorMode).I32(s.panoramaParallax);
    r.I32(s.fogParallax).I32(s.decideRepeat).I32(s.cancelRepeat);
  }
  if (v >= 101) {
    // The two input words sit between the keys in the record, unlike their order in the struct.
    r.I32(s.keyDecide).I32(s.inputWordA).I32(s.keyCancel).I32(s.inputWordB).I32(s.keySub);
    r.I32(s.padSubMask);
  }
  if (v >= 102) r.I16(s.followerSpacing);
  if (v >= 103) r.Short(s.textBeforeMessage).Short(s.textAfterMessage);
  // The frame count starts at format 104 and the volume corrections at 106, so they need separate
  // checks although the writer puts them out together.
  if (v >= 104) r.I32(s.frameCount);
  if (v >= 106) r.I32(s.bgmCorrection).I32(s.bgsCorrection).I32(s.seCorrection);
  // Handed to the reader for the two image names and the three string slots. As those start at
  // formats 109 and 119, it matters for saves from 109 to 124.
  const bool upgrade = v < 125;
  if (v >= 108) {
    r.Short(s.playingBgmName).I32(s.bgmVolume).I32(s.bgmPlayB).I32(s.bgmPlayC);
    r.Short(s.playingBgsName).I32(s.bgsVolume).I32(s.bgsPlayB).I32(s.bgsPlayC);
  }
  if (v >= 109) {
    r.Short(s.panoramaImage, upgrade).Short(s.fogImage, upgrade).I8(s.mousePointer);
    // The hook may be unset, and a failed read must not change the visible cursor.
    if (r.ok && SysValue_GetServices().setMouseCursorVisible)
      SysValue_GetServices().setMouseCursorVisible(s.mousePointer ? 1 : 0);
  }
  if (v >= 110) r.I8(s.followersActive);
  if (v >= 119)
    r.Short(s.stringSlots[0], upgrade).Short(s.stringSlots[2], upgrade).Short(s.stringSlots[1], upgrade);
  if (v >= 121) r.I32(s.characterDrawSetting);
  if (v >= 122) r.I32(s.stringInputAntialias);
  if (v >= 124) r.I32(s.moveRouteSetting);
  if (v >= 126) r.I32(s.rubyFontSize);
  if (v >= 128) r.I32(s.extendedZoomDisplay);
  if (v >= 129) r.I32(s.crispNextPicture).I32(s.fontThickness);
  if (v >= 130) r.I32(s.smoothZoom);
  if (v >= 131) r.I32(s.mapTilesNotSaved);
  if (v >= 132) {
    r.I32(s.diagonalCorrectionX).I32(s.diagonalCorrectionY);
    r.I32(s.centreCorrectionX).I32(s.centreCorrectionY);
  }
  if (v >= 134) r.I8(s.padHatDirections);
  if (v >= 136) r.I8(s.leftStickDirections);
  if (v >= 137) {
    r.I32(s.rendererWord).I32(s.filterEnabled).I32(s.filterAMode).I32(s.filterBMode);
    for (SysState_FilterLayer* f : {&s.filterA, &s.filterB})
      r.I32(f->hue).I32(f->saturation).I32(f->brightness).I32(f->blur).I32(f->colourLeft).I32(f->blurLeft);
    for (SysState_FilterLayer* f : {&s.filterA, &s.filterB})
      r.I32(f->startHue).I32(f->startSaturation).I32(f->startBrightness).I32(f->startBlur)
          .I32(f->colourTotal).I32(f->blurTotal);
    // The render target is not part of the record, so a save with the filter on may need one made
    // now. SysState_MakeScreen fills the global state, hence the check that this is the one being
    // loaded.
    if (s.filterEnabled && s.filterTarget == -1 && &s == &SystemState) SysState_MakeScreen();
  }
  if (v >= 138) {
    r.I32(s.effectsWord).I32(s.choiceMarginX).I32(s.choiceMarginY).I32(s.displayLanguage);
    // -1 means no language was stored and leaves the current one alone. Other values are reduced
    // to two: 0 or less gives 0, and 3 gives 1.
    if (r.ok && s.displayLanguage != -1) RtSys_SetDisplayLanguage(s.displayLanguage <= 0 ? 0 : 1);
    r.Long(s.stringAfterMargins).LongList(s.runtimeFontStrings);
  }
  // On false, the fields read before the failure have already been changed, so the state is a mix
  // of saved and earlier values.
  return r.ok;
}
