/*
 * Advances the game by one frame and draws the result. Scene_UpdateFrame moves the map, the
 * characters and the runners, then the windows, pictures and sounds, in one of two orders picked
 * by the data version, and calls Scene_DrawFrame last when scene.timing asks for a drawing. The
 * steps talk through the shared records SystemInfo, SystemState, CurrentMap and Player. A step
 * that sets titleResetFlag cuts the frame short, and the next call rebuilds scene, sound and
 * events before it goes on. A map transfer is only noted as pending by its requester and carried
 * out at a fixed place in the frame.
 */
#include "GameFrame.h"

#include <algorithm>

#include "BasicData.h"
#include "CommonEvent.h"
#include "Database.h"
#include "DebugWindow.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "Scene.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "shell/Save.h"
#include "shell/FrameCounter.h"
#include "shell/Download.h"
#include "SystemInfo.h"
#include "VzBaseImage.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"
#include "interpreter/CommandInterpreter.h"
#include "map/MapDrawing.h"
#include "presentation/GraphicCache.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"

int32_t App_FrameCounter = 0;

void Scene_CountDownTransition() {
  Game_SystemInfo& s = SystemInfo;
  s.transitionCounter = std::max(-10, s.transitionCounter - App_FrameFactor);
  // Taken from the counter already lowered, so it runs one step ahead: with a frame factor of 2, a
  // counter of 20 becomes 18 and the remaining value 16. Both stop at -10.
  s.transitionRemaining = std::max(-10, s.transitionCounter - App_FrameFactor);
}

namespace {

void UpdateWindowsAndRest() {
  if (ChoiceWin_Current) ChoiceWin_Update(*ChoiceWin_Current);
  if (MsgWin_Current) MsgWin_Update(*MsgWin_Current);
  PictureList_Update();
  GameSound_UpdateFrame();
  // Counted down here, so a frame cut short by FrameStopped uses up no part of the transition.
  Scene_CountDownTransition();
  if (VuZor::Window_GetActiveFlag() == 1) SysInfo_ClipCursor(-1);
  SysState_UpdateTone();
}

}  // namespace

void Scene_Remake(Game_Scene& scene) {
  if (ChoiceWin_Current) ChoiceWin_Clear(*ChoiceWin_Current);
  // Comes before the sprites and the skins are made again, as graphics loaded earlier would be
  // released with the rest.
  Gfx_ReleaseGraphics();
  Scene_RefreshSprites(scene);
  if (ChoiceWin_Current) ChoiceWin_LoadSkin(*ChoiceWin_Current);
  if (MsgWin_Current) {
    MsgWin_Clear(*MsgWin_Current);
    MsgWin_LoadSkin(*MsgWin_Current);
  }
}

namespace {

// A load in the middle of the frame, the event stop flag, or the end of the program: the rest of
// the frame waits for the next one.
bool FrameStopped() {
  // Of the three, titleResetFlag is the one that makes the next Scene_UpdateFrame run
  // RefreshBlock; a sceneState of -1 makes it return before any update.
  return Interp_LoadedThisFrame || SystemInfo.titleResetFlag || SystemInfo.sceneState == -1;
}

// The frame after a load, a data reload or anything else that set the event stop flag: the
// scene, the windows, the sounds, the common events and the main runner follow the state as it
// stands now, and the events choose their pages again quietly.
void RefreshBlock(Game_Scene& scene) {
  SystemInfo.stringInputActive = 0;
  Scene_Remake(scene);
  // Both flags go down before the sounds, common events and map are set up, so a stop requested by
  // one of those steps still holds afterwards.
  SystemInfo.titleResetFlag = 0;
  Interp_LoadedThisFrame = 0;
  // Songs played by file name come back through their rows for file names.
  const int32_t music = GameSound_RegisterPlayingFile(0, SystemState.currentBgmNumber);
  const int32_t background = GameSound_RegisterPlayingFile(1, SystemState.currentBgsNumber);
  // Overwritten only after both rows were read above, and before the two plays, so that neither
  // finds its old number as the current one.
  SystemState.currentBgmNumber = SystemState.currentBgsNumber = -100;
  GameSound_Play(0, music, 20, 0, -1);
  GameSound_Play(1, background, 20, 0, -1);
  Db_LinkAll();
  if (CommonEvent_Table.empty()) CommonEvent_ResizeTable(1);
  if (CommonEvent_LoadFile("BasicData/CommonEvent.dat") == 1) CommonEvent_BuildNameIndex();
  Interp_SpeedUpCommonEvents();
  if (CurrentMap.tileGraphicsReload) {
    CurrentMap.tileGraphicsReload = 0;
    CurrentMap_ReloadTiles(CurrentMap.mapId);
  }
  Interp_SetupMainRunner(SystemState.mainRunner, true);
  // Raised for this single update; left on, the page choices of ordinary frames would be treated
  // as part of a reload too.
  App_ReloadFlag = 1;
  CurrentMap_Update();
  App_ReloadFlag = 0;
  if (SystemInfo.dataReloadRequest) {
    VuZor::Graphics_ClearTargetAll();
    VuZor::Graphics_PresentScreen();
    SystemInfo.dataReloadRequest = 0;
  }
}

}  // namespace

int32_t Scene_TransferScroll(int32_t halfTile, int32_t tile, int32_t view, int32_t offset, int32_t mapTiles,
                             bool loops) {
  // In quarter pixels: the middle of the tile, less half the view and the offset. With halfTile
  // 20, tile 32, view 320 and offset 0 this is 42 * 32 - 640 = 704, or 176 pixels, which puts
  // pixel 336 in the middle of the view.
  const int64_t wanted = (2 * int64_t{halfTile} + 2) * tile - 2 * (int64_t{view} + 2 * int64_t{offset});
  const int64_t largest = (int64_t{mapTiles} * tile - view) * 4;
  int64_t scroll = wanted;
  // A looping map may scroll past its edges, even below 0. Otherwise the view stays on the map,
  // and a map smaller than the view (5 tiles of 32 in 320 give -640) is held at 0; std::clamp must
  // not get an upper bound below its lower one.
  if (!loops) scroll = largest < 0 ? 0 : std::clamp<int64_t>(wanted, 0, largest);
  return static_cast<int32_t>(std::clamp<int64_t>(scroll, INT32_MIN, INT32_MAX));
}

namespace {

// The transfer; the scene's sprites are made again after a change of map where there is a scene.
// False when the target map could not be set up.
bool Transfer(Game_Scene* scene) {
  Game_SystemInfo& info = SystemInfo;
  // The request is used up even when the map cannot be set up, so a failed transfer is not tried
  // again each frame.
  info.transferPending = 0;
  const int32_t map = info.transferRequest[0], x = info.transferRequest[1], y = info.transferRequest[2];
  const bool changed = CurrentMap.mapId != map;
  if (changed) {
    GameSound_ReleaseAll(0);
    // On failure the player has not been placed yet and the scroll is untouched.
    if (!CurrentMap_Setup(map) || SystemInfo.sceneState == -1) return false;
    CurrentMap_StartMapSound();
  }
  Character_PlaceAt(Player, x, y, 1);
  // The view is measured in unscaled pixels: a width of 640 at scale 2 shows 320. The lower bound
  // of 1 keeps a scale of 0 from dividing by zero.
  const int32_t scale = std::max(1, App_ScreenScale), t = App_TileSize;
  CurrentMap.scrollX = Scene_TransferScroll(x, t, App_ScreenWidth / scale, SystemState.centreCorrectionX,
                                            CurrentMap.width, CurrentMap.loopX != 0);
  CurrentMap.scrollY = Scene_TransferScroll(y, t, App_ScreenHeight / scale, SystemState.centreCorrectionY,
                                            CurrentMap.height, CurrentMap.loopY != 0);
  if (Player.walkAnim || Player.stepAnim) Player.pattern = Player.standPattern;
  // At rest from here: no frames since a step, the animation from its start, the shadow read anew.
  Player.idleFrames = 0;
  Player.animAccumulator = 0.0;
  Player.loadedShadow = -1;
  CurrentMap.refreshRequested = 1;
  CurrentMap_Update();
  // After the map's update, so that the sprites are made from the new map's characters. A move
  // within one map keeps its graphics.
  if (changed && scene) {
    Gfx_ReleaseGraphics();
    Scene_RefreshSprites(*scene);
  }
  Player_GatherFollowers();
  return true;
}

}  // namespace

void Scene_ProcessTransfer(Game_Scene& scene) { Transfer(&scene); }

bool Scene_ProcessTransferWithoutScene() { return Transfer(nullptr); }

void Scene_UpdateFrame(Game_Scene& scene) {
  // With no map set up, the stored request is carried out whether or not transferPending is set.
  if (CurrentMap.mapId == -1) Scene_ProcessTransfer(scene);
  if (SystemInfo.sceneState == -1) return;
  if (SystemInfo.titleResetFlag) RefreshBlock(scene);
  App_FrameCounter = (App_FrameCounter + 1) % 10000000;
  if (SystemInfo.mapRedrawFlag) {
    SystemInfo.mapRedrawFlag = 0;
    MapDraw_ResizeRenderer(scene.renderer);
    if (SystemState.extendedZoomDisplay == 1) MapDraw_CheckTileSetImages(scene.renderer);
  }
  Game_CommandInterpreter& main = SystemState.mainRunner;
  // In the newer order panorama, fog and network come before the runners, so a script sees this
  // frame's values; in the older order it sees those of the frame before. The newer order also
  // splits the character update into two halves around the runners.
  if (Interp_DataVersionWord() >= 231) {
    CurrentMap_Update();
    Character_UpdateAll(0, 1);
    MapDraw_ScrollPanorama();
    MapDraw_ScrollFog();
    Net_Poll();
    Interp_Run(main);
    CurrentMap_RunParallelCommonEvents();
    // A stop here leaves a pending transfer pending, and the frame is neither finished nor drawn.
    if (FrameStopped()) return;
    Character_UpdateAll(1, 0);
    // Waits until the characters have moved, so this frame's movement cannot shift the player off
    // the target position.
    if (SystemInfo.transferPending) Scene_ProcessTransfer(scene);
    UpdateWindowsAndRest();
  } else {
    CurrentMap_Update();
    Interp_Run(main);
    CurrentMap_RunParallelCommonEvents();
    if (FrameStopped()) return;
    Character_UpdateAll(1, 1);
    if (SystemInfo.transferPending) Scene_ProcessTransfer(scene);
    UpdateWindowsAndRest();
    MapDraw_ScrollPanorama();
    MapDraw_ScrollFog();
    Net_Poll();
  }
  Save_FlushPending();
  // The slot must hold the frame's start time on entry; from here on it holds the elapsed
  // microseconds.
  SystemInfo.frameTimings[0] = VuZor::System_GetMicrosecondCount() - SystemInfo.frameTimings[0];
  scene.scrollX = CurrentMap.scrollX / 4;
  scene.scrollY = CurrentMap.scrollY / 4;
  // The flag goes down only after a drawing, so frames that are not drawn leave it set for a later
  // one.
  if (Character_GraphicsChanged)
    for (Game_CharacterSprite& s : scene.eventSprites) CharSprite_Refresh(s);
  scene.timing.presentedFlag = 0;
  if (!scene.timing.drawFlag || SystemInfo.screenCaptured) return;
  scene.timing.presentedFlag = 1;
  const int64_t before = VuZor::System_GetMicrosecondCount();
  Scene_DrawFrame(scene);
  SystemInfo.frameTimings[5] = VuZor::System_GetMicrosecondCount() - before;
  Character_GraphicsChanged = 0;
}

void Scene_DrawFrame(Game_Scene& scene) {
  SysState_ApplyScreenFilter(0);
  VuZor::Graphics_ClearTarget(nullptr);
  scene.timing.rateAccumulator = 0;
  VuZor::Graphics_SetSamplingMode(0);
  // Only a transfer's transition of kind 2 hides the scene; any other transition fades the captured
  // screen out over the live frame.
  if (!SystemInfo.transferTransition) {
    Scene_ApplyToneDarkening();
    if (CurrentMap.drawMap) {
      Scene_DrawMap(scene);
    } else {
      VuZor::Graphics_SetBlendMode(0, 255);
      VuZor::Graphics_DrawImageAt(0, 0, CurrentMap.freezeGraph, 0);
    }
    SysState_DrawTone(1, 0, 0);
    VuZor::Graphics_SetDrawBrightness(255, 255, 255);
    VuZor::Graphics_SetSamplingMode(App_DefaultSamplingMode);
    VuZor::Graphics_SetBlendMode(0, 255);
    SysState_ApplyScreenFilter(1);
    // Captured with the tone but before pictures and windows, so a picture showing this image does
    // not contain itself.
    if (SysState_CaptureScreen(1) == 1) Picture_RefreshImageName("<MAP_SCREENSHOT>");
    PictureList_DrawLayer(0);
    VuZor::Graphics_SetDrawBrightness(255, 255, 255);
    if (MsgWin_Current) MsgWin_Draw(*MsgWin_Current);
    if (ChoiceWin_Current) ChoiceWin_Draw(*ChoiceWin_Current);
    // Layer 0 lies under the message and choice windows, layer 1 over them.
    PictureList_DrawLayer(1);
    VuZor::Graphics_SetSamplingMode(0);
    SysState_DrawFlash();
    SysInfo_DrawTransition();
    Interp_DrawStringInput(SystemState.mainRunner);
    for (Game_Event& e : CurrentMap.events)
      if (!e.childRunners.empty()) Interp_DrawStringInput(e.childRunners.front());
    for (Game_CommonRunnerEntry& entry : CurrentMap.commonRunners)
      if (!entry.runners.empty()) Interp_DrawStringInput(entry.runners.front());
  } else {
    SysInfo_DrawTransition();
  }
  Debug_DrawStatus();
  SysState_ApplyScreenFilter(2);
  if (Debug_Window.openFlag == 1) Debug_UpdateTextWindow();
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
}
