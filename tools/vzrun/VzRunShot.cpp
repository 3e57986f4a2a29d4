#include "VzRunShot.h"

#include <memory>

#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "ToolScreen.h"
#include "VzRunGame.h"
#include "Windows/VzSystemWin.h"
#include "map/MapDrawing.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/GameFont.h"
#include "presentation/GraphicCache.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SystemState.h"
#include "shell/FrameLoop.h"
#include "shell/GameFrame.h"
#include "shell/Scene.h"

namespace {

std::unique_ptr<Game_Scene> g_scene;
bool g_started = false;

}  // namespace

bool VzRunShot_StartLibrary() {
  g_started = Tool_StartHeadlessScreen(App_ScreenWidth, App_ScreenHeight);
  if (!g_started) return false;
  // As start-up does once the library runs: the faces and the icons.
  GameFont_SetupFallbacks();
  Text_BuildIconList();
  return true;
}

void VzRunShot_BuildScene() {
  g_scene = std::make_unique<Game_Scene>();
  Scene_Construct(*g_scene);
  VzRun_SetScene(g_scene.get());
  // The windows' images only where they are drawn.
  Scene_LoadWindowSkins();
}

namespace {

// The whole frame as the game draws it: the map scene, tone, pictures, windows and flash.
void DrawFrame() {
  VuZor::Graphics_SetDrawTarget(-2);
  g_scene->scrollX = CurrentMap.scrollX / 4;
  g_scene->scrollY = CurrentMap.scrollY / 4;
  Scene_DrawFrame(*g_scene);
}

}  // namespace

void VzRunShot_AfterFrame() {
  if (!g_scene) return;
  // A load in the frame deleted every graphic and made the map's characters anew, and raised the
  // event stop flag: the scene is made again from them, as the game's next frame does on that flag.
  if (SystemInfo.titleResetFlag) Scene_Remake(*g_scene);
  if (SystemInfo.mapRedrawFlag) {
    SystemInfo.mapRedrawFlag = 0;
    MapDraw_ResizeRenderer(g_scene->renderer);
  }
  if (Character_GraphicsChanged) {
    for (Game_CharacterSprite& e : g_scene->eventSprites) CharSprite_Refresh(e);
    Character_GraphicsChanged = 0;
  }
  // Every frame the game draws is drawn here too, shot or not: drawing moves the pictures on (an
  // erasing one, say) and leaves the screen a transition fades from. A frame the game stopped
  // (a load) draws nothing; the drawing rate skips frames as the game's pacing does.
  const bool stopped = Interp_LoadedThisFrame || SystemInfo.titleResetFlag || SystemInfo.sceneState == -1;
  Scene_Pacer pacer;
  pacer.fast = true;
  Scene_Pace(g_scene->timing, pacer, Scene_LibraryClock(), 60, SystemState.drawingRateFactor);
  if (stopped || !g_scene->timing.drawFlag || SystemInfo.screenCaptured) return;
  DrawFrame();
}

void VzRunShot_DrawMap() {
  if (!g_scene) return;
  g_scene->scrollX = CurrentMap.scrollX / 4;
  g_scene->scrollY = CurrentMap.scrollY / 4;
  VuZor::Graphics_SetSamplingMode(0);
  Scene_DrawMap(*g_scene);
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
}

void VzRunShot_DrawFirst() {
  if (g_scene) DrawFrame();
}

bool VzRunShot_Write(const std::string& path) { return Tool_WriteScreenPng(path); }

void VzRunShot_End() {
  VzRun_SetScene(nullptr);
  if (g_scene) {
    Scene_Destroy(*g_scene);
    g_scene.reset();
  }
  MapDraw_Panorama = nullptr;
  MapDraw_Fog = nullptr;
  MapDraw_CurrentRenderer = nullptr;
  // The windows outlive the library here: their images go before it ends.
  if (ChoiceWin_Current) ChoiceWin_ReleaseImages(*ChoiceWin_Current);
  if (MsgWin_Current && MsgWin_Current->cursorGraph != -1) {
    VuZor::Graphics_DeleteGraphHandle(MsgWin_Current->cursorGraph, 0);
    MsgWin_Current->cursorGraph = -1;
    MsgWin_Current->cursorLoaded = 0;
  }
  Gfx_ReleaseGraphics();
  if (g_started) VuZor::System_End();
  g_started = false;
}
