/*
 * Draws the map scene in one pass and keeps the sprites that this pass needs in step with the
 * player, five follower slots and the map's events. Scene_DrawMap turns the live characters into
 * plain order entries, lets Scene_SortCharacters drop them into buckets by ground height, then
 * asks Scene_NextCharacterToDraw for one step at a time until it answers -1. Sorting rewinds the
 * cursor held in the draw order, so it has to run before each round of steps. An event's id serves
 * as index into both the map's events and the event sprites, so the two lists must keep the same
 * order.
 */
#include <algorithm>

#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "Scene.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/GameMask.h"
#include "presentation/ScreenEffects.h"
#include "shell/App.h"
#include "VeRiru.h"
#include "map/MapDrawing.h"
#include "presentation/Picture.h"
#include "presentation/SystemState.h"

namespace {

// The tile-size code, checked when the basic data was read: the tile size itself.
int32_t TileCode() { return Map_TileSize(); }

// Rows of the view's height: every zoom below 1 % is read as 1 %.
int32_t ZoomedRows(int32_t h, int32_t t, int32_t zoom, int32_t extra) {
  // With h 480, t 32, zoom 50 and extra 200 this is 960 / 32 + 4 = 34 rows; at zoom 100 it is 15 +
  // 2 = 17. The product is taken in 64 bits so that it cannot overflow.
  const int64_t z = std::max(1, zoom);
  return static_cast<int32_t>((int64_t{h} * 100 / z) / t + extra / z);
}

// The brightness that the tone's darkening part gives: each component of 0 or less lowers it,
// unless all three brighten.
bool ToneBrightensAll() {
  const int16_t* tone = SystemState.toneCurrent;
  return tone[0] > 0 && tone[1] > 0 && tone[2] > 0;
}

// A component of -55 gives 200, 0 gives 255, and -255 or less gives 0. In a mixed tone the
// brightening components stay at 255 while the others still darken.
void ToneDarkening(int32_t out[3]) {
  for (int i = 0; i < 3; ++i) {
    const int32_t c = SystemState.toneCurrent[i];
    out[i] = ToneBrightensAll() || c > 0 ? 255 : 255 + std::max(-255, c);
  }
}

}  // namespace

void Scene_ApplyToneDarkening() {
  if (ToneBrightensAll()) return;
  int32_t b[3];
  ToneDarkening(b);
  VuZor::Graphics_SetDrawBrightness(b[0], b[1], b[2]);
}

namespace {

// `below` stays false here; Scene_DrawMap sets it afterwards, and for events only.
Scene_OrderCharacter OrderEntry(const Game_Character& c) {
  Scene_OrderCharacter e;
  e.groundY = Character_GetGroundY(c);
  e.graphicHeight = c.cellHeight;
  e.above = c.alwaysOnTop != 0;
  return e;
}

// The old contents of `into` are destroyed before the copy overwrites them. A null character gives
// a sprite bound to nobody, which fills an empty follower slot.
void BindSprite(Game_CharacterSprite& into, Game_Character* character) {
  Game_CharacterSprite fresh;
  CharSprite_Init(fresh, character);
  CharSprite_Destroy(into);
  CharSprite_Copy(into, fresh);
  CharSprite_Destroy(fresh);
}

}  // namespace

int32_t Scene_BucketHeight(int32_t tileCode) {
  switch (tileCode) {
    case 16: case 32: case 40: return tileCode / 8;
    case 48: return tileCode / 6;
    default: return 4;
  }
}

// Expects a scene without live sprites, since the lists are cleared without CharSprite_Destroy.
// The bucket height is fixed here and not by the refresh.
void Scene_Construct(Game_Scene& scene) {
  CharSprite_Init(scene.playerSprite, nullptr);
  scene.followerSprites.clear();
  scene.eventSprites.clear();
  MapDraw_ConstructRenderer(scene.renderer);
  scene.panorama = Game_Panorama();
  scene.fog = Game_Fog();
  for (auto& layer : scene.drawOrder.layers) layer.clear();
  scene.drawOrder.bucketHeight = Scene_BucketHeight(TileCode());
  scene.drawOrder.bucketOffset = 0;
  Scene_RefreshSprites(scene);
}

void Scene_RefreshSprites(Game_Scene& scene) {
  BindSprite(scene.playerSprite, &Player);
  CharSprite_Draw(scene.playerSprite);
  // Surplus sprites go one by one, because shrinking the vector alone would skip
  // CharSprite_Destroy.
  while (scene.followerSprites.size() > 5) {
    CharSprite_Destroy(scene.followerSprites.back());
    scene.followerSprites.pop_back();
  }
  scene.followerSprites.resize(5);
  for (size_t n = 0; n < 5; ++n) {
    Game_Character* follower = n < Player.followers.size() ? &Player.followers[n] : nullptr;
    BindSprite(scene.followerSprites[n], follower);
    if (follower) CharSprite_Draw(scene.followerSprites[n]);
  }
  for (Game_CharacterSprite& s : scene.eventSprites) CharSprite_Destroy(s);
  scene.eventSprites.clear();
  // Reserved first: the characters point back at their sprites, which must not move afterwards.
  scene.eventSprites.reserve(CurrentMap.events.size());
  // Sprites are made in list order, so that event id i of the draw order finds its sprite at index
  // i.
  for (Game_Event& e : CurrentMap.events) {
    scene.eventSprites.emplace_back();
    CharSprite_Init(scene.eventSprites.back(), &e);
  }
  for (Game_CharacterSprite& s : scene.eventSprites) CharSprite_Draw(s);
  MapDraw_ConstructRenderer(scene.renderer);
  MapDraw_ResetPanoramaAndFog(scene.panorama, scene.fog);
}

void Scene_LoadWindowSkins() {
  if (MsgWin_Current) MsgWin_LoadSkin(*MsgWin_Current);
  if (ChoiceWin_Current) ChoiceWin_LoadSkin(*ChoiceWin_Current);
}

void Scene_ClearWindows() {
  if (MsgWin_Current) MsgWin_Clear(*MsgWin_Current);
  if (ChoiceWin_Current) ChoiceWin_Clear(*ChoiceWin_Current);
}

void App_CreateWindowSkinsAndMask(Game_Scene&) {
  Scene_LoadWindowSkins();
  VuZor::Mask_MakeScreen();
  VuZor::Mask_SetEnabled(0);
}

void Scene_DestroySprites(Game_Scene& scene) {
  for (auto& layer : scene.drawOrder.layers) layer.clear();
  for (Game_CharacterSprite& s : scene.eventSprites) CharSprite_Destroy(s);
  scene.eventSprites.clear();
  scene.renderer = Game_TileMapRenderer();
  for (Game_CharacterSprite& s : scene.followerSprites) CharSprite_Destroy(s);
  scene.followerSprites.clear();
  CharSprite_Destroy(scene.playerSprite);
  // The global pointers are reset only where they point into this scene, so another scene's
  // panorama, fog or renderer stays current.
  if (MapDraw_Panorama == &scene.panorama) MapDraw_Panorama = nullptr;
  if (MapDraw_Fog == &scene.fog) MapDraw_Fog = nullptr;
  if (MapDraw_CurrentRenderer == &scene.renderer) MapDraw_CurrentRenderer = nullptr;
}

// A window is destroyed only while it is the current one, so a window never made current is left
// alone and a second call skips both.
void Scene_Destroy(Game_Scene& scene) {
  if (ChoiceWin_Current == &scene.choiceWindow) {
    ChoiceWin_Destroy(scene.choiceWindow);
    ChoiceWin_Current = nullptr;
  }
  if (MsgWin_Current == &scene.messageWindow) {
    MsgWin_Destroy(scene.messageWindow);
    MsgWin_Current = nullptr;
  }
  Scene_DestroySprites(scene);
}

// `extendedView` and `viewRowOffset` keep their defaults, so a view built here is widened only by
// the tile-conversion mode.
Scene_OrderView Scene_CurrentOrderView() {
  Scene_OrderView v;
  v.screenHeight = App_ScreenHeight;
  v.screenScale = std::max(1, App_ScreenScale);
  v.tileSize = App_TileSize;
  v.tileCode = TileCode();
  v.mapHeight = CurrentMap.height;
  v.loopY = CurrentMap.loopY != 0;
  v.imageTileMode = SystemState.extendedZoomDisplay == 1;
  v.zoom = CurrentMap.viewC;
  return v;
}

void Scene_SortCharacters(Game_DrawOrder& order, Scene_OrderView& view,
                          const std::vector<Scene_OrderCharacter>& events,
                          const Scene_OrderCharacter followers[5], const Scene_OrderCharacter& player) {
  // For a 480-pixel screen with 32-pixel tiles and buckets of 4, k is 8 buckets per tile row, rows
  // is 15 and visible is 17.
  const int32_t h = view.screenHeight / std::max(1, view.screenScale), t = std::max(1, view.tileSize);
  const int32_t c = view.tileCode, d = std::max(1, order.bucketHeight), k = std::max(1, c / d);
  const int32_t rows = h / t;
  int32_t visible = rows + 2;
  order.currentBucket = order.currentEntry = order.currentLayer = 0;
  order.bucketOffset = 0;
  int64_t n = int64_t{k} * (int64_t{view.mapHeight} + 1);
  if (view.extendedView) {
    view.viewRowOffset = std::min(view.viewRowOffset, -1);
    order.bucketOffset = std::max<int32_t>(0, -(view.viewRowOffset * t / d));
    visible = std::max(visible, ZoomedRows(h, t, view.zoom, 200));
  }
  if (view.imageTileMode) {
    view.viewRowOffset = std::min(view.viewRowOffset, -1);
    // An offset of -1 row gives -(-1 * 32 / 4) = 8 buckets, room for characters standing up to one
    // row above the screen.
    order.bucketOffset = -(view.viewRowOffset * t / d);
    visible = ZoomedRows(h, t, view.zoom, 200);
  }
  if (view.mapHeight <= rows) n += 2 * (t / d);
  // At least 1, because bucketOf divides by n; the upper bound keeps a huge map height from asking
  // for endless buckets.
  n = std::max<int64_t>(1, std::min<int64_t>(n, 1 << 20));
  order.rowWindow = visible;
  const size_t count = static_cast<size_t>(n + order.bucketOffset + 1);
  for (auto& layer : order.layers) {
    // Emptying the buckets rather than the layer lets them keep their memory for the next frame.
    for (auto& bucket : layer) bucket.clear();
    layer.resize(count);
  }
  const int32_t o = order.bucketOffset;
  // Positions beyond n buckets wrap to the top. Negative ones stay negative, so addEvents can drop
  // those that lie above the offset rows.
  auto bucketOf = [&](int32_t groundY) { return static_cast<int32_t>((groundY / d) % n); };
  // Taller graphics are kept further below the screen, as they reach up into it: a height of 32
  // allows (1 + 17) * 8 = bucket 144.
  auto limit = [&](const Scene_OrderCharacter& ch) { return (int64_t{ch.graphicHeight} / c + visible) * (c / d); };
  auto addEvents = [&](int layer, bool (*takes)(const Scene_OrderCharacter&)) {
    for (size_t i = 0; i < events.size(); ++i) {
      const Scene_OrderCharacter& e = events[i];
      if (!takes(e)) continue;
      const int32_t b = bucketOf(e.groundY);
      if (b + o <= -1 || b > limit(e)) continue;
      order.layers[layer][static_cast<size_t>(b + o)].push_back(static_cast<int32_t>(i));
    }
  };
  addEvents(0, [](const Scene_OrderCharacter& e) { return e.below && !e.above; });
  addEvents(1, [](const Scene_OrderCharacter& e) { return !e.below && !e.above; });
  // The player's flags choose the layer for the whole party; the followers' own flags are not
  // read.
  const int party = player.above ? 2 : player.below ? 0 : 1;
  // Later entries of a bucket are drawn over earlier ones, so follower 5 goes in first and the
  // player last. Ground heights are raised to 0, which keeps the index from going negative.
  for (int f = 5; f >= 1; --f) {
    const Scene_OrderCharacter& ch = followers[f - 1];
    const int32_t b = bucketOf(std::max(0, ch.groundY));
    if (b > limit(ch)) continue;
    order.layers[party][static_cast<size_t>(b + o)].push_back(-10 - f);
  }
  order.layers[party][static_cast<size_t>(bucketOf(std::max(0, player.groundY)) + o)].push_back(-10);
  addEvents(2, [](const Scene_OrderCharacter& e) { return e.above; });
}

// Each call resumes at the cursor in `order`. Once a bucket of the middle layer that ends a tile
// row is used up, the row's marker is returned before the next bucket, so characters further down
// cover those tiles.
int32_t Scene_NextCharacterToDraw(Game_DrawOrder& order, const Scene_OrderView& view, int32_t s) {
  const int32_t h = view.screenHeight / std::max(1, view.screenScale), t = std::max(1, view.tileSize);
  const int32_t d = std::max(1, order.bucketHeight), k = std::max(1, view.tileCode / d);
  int64_t rowLimit = h / t + 30;
  if (view.extendedView) rowLimit = std::max<int64_t>(rowLimit, ZoomedRows(h, t, view.zoom, 3000));
  const int64_t limit = rowLimit * t / d;
  // The bucket within each group of k where a tile row ends. A scroll of 40 with d 4 and k 8 gives
  // 6, and bucket 6 yields row 6 / 8 + 36 / 32 = 1, whose lower edge is at screen pixel 24.
  const int32_t f = ((k - (s / d) % k) % k + k) % k;
  for (;;) {
    if (order.currentLayer > 2) return -1;
    const std::vector<std::vector<int32_t>>& layer = order.layers[order.currentLayer];
    const int64_t cap = std::min<int64_t>(static_cast<int64_t>(layer.size()), limit);
    if (order.currentBucket >= cap) {
      if (order.currentLayer == 2) return -1;
      ++order.currentLayer;
      order.currentBucket = order.currentEntry = 0;
      continue;
    }
    const std::vector<int32_t>& bucket = layer[static_cast<size_t>(order.currentBucket)];
    if (order.currentEntry < static_cast<int32_t>(bucket.size())) return bucket[static_cast<size_t>(order.currentEntry++)];
    const int32_t j = order.currentBucket;
    order.currentBucket = j + 1;
    order.currentEntry = 0;
    if (order.currentLayer != 1 || j + 1 > cap || j % k != f) continue;
    const int32_t o = order.bucketOffset;
    int32_t r;
    if (s >= 0 && s < d)
      r = (j - o) / k + (s - d) / t - 1;
    else
      r = j < o ? (j - o) / k + s / t - 1 : (j - o) / k + (s - d) / t;
    if (view.loopY && view.mapHeight > 0)
      while (r < 0) r += view.mapHeight;
    // Rows above the map become -2, so Scene_DrawMap never passes them on as -1, the value it uses
    // for its passes without a row.
    if (r <= -1) r = -2;
    return -1000 - r;
  }
}

void Scene_DrawMap(Game_Scene& scene) {
  Game_TileMapRenderer& renderer = scene.renderer;
  renderer.viewX = scene.scrollX;
  renderer.viewY = scene.scrollY;
  Scene_ApplyToneDarkening();
  MapDraw_DrawPanorama();
  PictureList_DrawLayer(-2);
  if (ScreenMask_InUseFlag() == 1) VuZor::Mask_SetEnabled(0);
  Scene_ApplyToneDarkening();
  const bool smooth = SystemState.smoothZoom == 1;
  if (smooth) VuZor::Graphics_SetSamplingMode(2);
  MapDraw_ResetViewRange();
  MapDraw_DrawTileLayers(renderer, 0, -1);
  VuZor::Graphics_SetSamplingMode(App_DefaultSamplingMode);
  PictureList_DrawLayer(-1);
  VuZor::Graphics_SetSamplingMode(smooth ? 1 : 0);
  Scene_ApplyToneDarkening();

  Scene_OrderView view = Scene_CurrentOrderView();
  std::vector<Scene_OrderCharacter> events;
  events.reserve(CurrentMap.events.size());
  for (Game_Event& e : CurrentMap.events) {
    events.push_back(OrderEntry(e));
    // An event the player may stand on lies under everyone, and under every upper tile row.
    events.back().below = Event_CanStandOn(e);
  }
  Scene_OrderCharacter followers[5];
  for (size_t i = 0; i < 5 && i < Player.followers.size(); ++i) followers[i] = OrderEntry(Player.followers[i]);
  Scene_SortCharacters(scene.drawOrder, view, events, followers, OrderEntry(Player));
  // The characters' brightness: the tone's darkening part.
  int32_t brightness[3];
  ToneDarkening(brightness);
  SysState_DrawTone(0, 0, 0);

  const int64_t t = std::max(1, App_TileSize), span = int64_t{CurrentMap.height} * t;
  // scrollY counts quarter pixels: on a map of 20 rows of 32, 2720 becomes 680 and wraps to 40. An
  // empty map skips the division by zero.
  int64_t s = span > 0 ? (int64_t{CurrentMap.scrollY} / 4) % span : 0;
  if (span > 0) {
    if (!view.imageTileMode) {
      while (s < 0) s += span;
      while (s > span) s -= span;
    } else {
      // Here the scroll may go negative: with 20 rows and 15 on screen, top is 160, so 200 becomes
      // -440.
      const int64_t top = (int64_t{CurrentMap.height} - App_ScreenHeight / t) * t;
      while (s > top) s -= span;
    }
  }
  for (;;) {
    // Set anew for each step, so that no step depends on the brightness the one before it left
    // behind.
    VuZor::Graphics_SetDrawBrightness(brightness[0], brightness[1], brightness[2]);
    const int32_t id = Scene_NextCharacterToDraw(scene.drawOrder, view, static_cast<int32_t>(s));
    if (id >= 0) {
      // Events added since the last refresh have no sprite yet and are passed over.
      if (static_cast<size_t>(id) < scene.eventSprites.size()) CharSprite_Draw(scene.eventSprites[static_cast<size_t>(id)]);
    } else if (id == -10) {
      CharSprite_Draw(scene.playerSprite);
    } else if (id <= -11 && id >= -15) {
      const size_t n = static_cast<size_t>(-id - 11);
      if (n < scene.followerSprites.size()) CharSprite_Draw(scene.followerSprites[n]);
    } else if (id <= -20) {
      // Undoes the marker: -1001 gives map row 1.
      MapDraw_DrawTileLayers(renderer, 1, -1000 - id);
    } else if (id == -1) {
      MapDraw_DrawTileLayers(renderer, 2, -1);
      MapDraw_DrawFog();
      return;
    }
  }
}
