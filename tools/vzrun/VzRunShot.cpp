#include "VzRunShot.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "RoVirozeru.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "StandIns_Shell.h"
#include "SystemInfo.h"
#include "ToolScreen.h"
#include "Windows/VzSystemWin.h"
#include "map/MapDrawing.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/GameFont.h"
#include "presentation/GraphicCache.h"
#include "presentation/MessageWindow.h"
#include "presentation/Picture.h"

namespace {

// What the map scene holds for drawing.
struct Scene {
  Game_CharacterSprite player;
  Game_CharacterSprite followers[5];
  std::vector<Game_CharacterSprite> events;
  Game_TileMapRenderer renderer;
  Game_Panorama panorama;
  Game_Fog fog;
};

std::unique_ptr<Scene> g_scene;
bool g_started = false;

// Floor division: rows above the view are negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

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
  g_scene = std::make_unique<Scene>();
  Scene& s = *g_scene;
  CharSprite_Init(s.player, &Player);
  for (size_t i = 0; i < 5 && i < Player.followers.size(); ++i) CharSprite_Init(s.followers[i], &Player.followers[i]);
  s.events.resize(CurrentMap.events.size());
  for (size_t i = 0; i < s.events.size(); ++i) CharSprite_Init(s.events[i], &CurrentMap.events[i]);
  MapDraw_ConstructRenderer(s.renderer);
  MapDraw_ResetPanoramaAndFog(s.panorama, s.fog);
  // The windows' images only where they are drawn.
  if (MsgWin_Current) MsgWin_LoadSkin(*MsgWin_Current);
  if (ChoiceWin_Current) ChoiceWin_LoadSkin(*ChoiceWin_Current);
}

void VzRunShot_AfterFrame() {
  if (!g_scene) return;
  Scene& s = *g_scene;
  if (SystemInfo.mapRedrawFlag) {
    SystemInfo.mapRedrawFlag = 0;
    MapDraw_ResizeRenderer(s.renderer);
  }
  if (Character_GraphicsChanged) {
    for (Game_CharacterSprite& e : s.events) CharSprite_Refresh(e);
    Character_GraphicsChanged = 0;
  }
}

void VzRunShot_DrawMap() {
  if (!g_scene) return;
  Scene& s = *g_scene;
  Game_TileMapRenderer& r = s.renderer;
  r.viewX = CurrentMap.scrollX / 4;
  r.viewY = CurrentMap.scrollY / 4;
  VuZor::Graphics_SetSamplingMode(0);
  MapDraw_DrawPanorama();
  PictureList_DrawLayer(-2);
  MapDraw_ResetViewRange();
  MapDraw_DrawTileLayers(r, 0, -1);
  VuZor::Graphics_SetSamplingMode(App_DefaultSamplingMode);
  PictureList_DrawLayer(-1);
  VuZor::Graphics_SetSamplingMode(0);

  // The characters by the tile row their feet stand on (events in list order, the followers from
  // the fifth, the player last), each row's upper tiles right after them; characters drawn above
  // all come after every row.
  struct Entry {
    Game_CharacterSprite* sprite;
    int64_t row, ground;
  };
  const int64_t t = Map_TileSize(), shift = r.viewY % t;
  std::vector<Entry> order, above;
  auto add = [&](Game_CharacterSprite& sprite) {
    if (!sprite.character) return;
    const int64_t ground = int64_t{Character_GetGroundY(*sprite.character)} + CurrentMap.shakePixelY;
    (sprite.character->alwaysOnTop ? above : order).push_back({&sprite, FloorDiv(ground - 1 + shift, t), ground});
  };
  for (Game_CharacterSprite& e : s.events) add(e);
  for (int i = 4; i >= 0; --i) add(s.followers[i]);
  add(s.player);
  std::stable_sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
    return a.row != b.row ? a.row < b.row : a.ground < b.ground;
  });
  size_t next = 0;
  const int64_t topRow = r.viewY / t;
  for (int64_t row = MapDraw_View.firstRow; row < MapDraw_View.lastRow; ++row) {
    for (; next < order.size() && order[next].row <= row; ++next) CharSprite_Draw(*order[next].sprite);
    MapDraw_DrawTileLayers(r, 1, static_cast<int32_t>(topRow + row));
  }
  for (; next < order.size(); ++next) CharSprite_Draw(*order[next].sprite);
  for (Entry& e : above) CharSprite_Draw(*e.sprite);
  MapDraw_DrawTileLayers(r, 2, -1);
  MapDraw_DrawFog();
  VuZor::Graphics_SetBlendMode(0, 255);
}

bool VzRunShot_Write(const std::string& path) {
  VuZor::Graphics_SetDrawTarget(-2);
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  VuZor::Graphics_ClearTargetAll();
  VzRunShot_DrawMap();
  // The pictures above the map scene, the windows, then the pictures above the windows.
  PictureList_DrawLayer(0);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  if (MsgWin_Current) MsgWin_Draw(*MsgWin_Current);
  if (ChoiceWin_Current) ChoiceWin_Draw(*ChoiceWin_Current);
  VuZor::Graphics_SetBlendMode(0, 255);
  PictureList_DrawLayer(1);
  VuZor::Graphics_SetBlendMode(0, 255);
  return Tool_WriteScreenPng(path);
}

void VzRunShot_End() {
  if (g_scene) {
    for (Game_CharacterSprite& e : g_scene->events) CharSprite_Destroy(e);
    for (Game_CharacterSprite& f : g_scene->followers) CharSprite_Destroy(f);
    CharSprite_Destroy(g_scene->player);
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
