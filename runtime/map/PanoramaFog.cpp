/*
 * Draws and scrolls two image layers that wrap around their own edges, one behind the map and one
 * over it. The public functions wrap the registered object and its settings in a Layer of
 * references, so both layers run through the same Change, LoadByName, Scroll and Draw. Draw
 * compares the number the object was built for with the one in the settings and rebuilds on a
 * difference, then serves a pending load by file name. Until MapDraw_ResetPanoramaAndFog has
 * registered the objects, the other calls do nothing.
 */
#include "PanoramaFog.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "CurrentMap.h"
#include "Database.h"
#include "MapInternal.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "TextUtil.h"
#include "TileMapRenderer.h"
#include "interpreter/ErrorReport.h"
#include "presentation/GraphicCache.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"

Game_Panorama* MapDraw_Panorama = nullptr;
// Request flags: Draw acts on a set one and LoadByName clears it.
uint8_t App_PanoramaByFileName = 0;
uint8_t App_FogByFileName = 0;
Game_Fog* MapDraw_Fog = nullptr;

namespace {

// One of the two layers: its object's fields, its settings in the system state and what differs.
struct Layer {
  // References, so a Layer passed by value still writes to the object and to the system state. In
  // settingNumber, -1 means no image, -2 an image chosen by file name, and other values a row of
  // the system database.
  int32_t &number, &entry, &width, &height, &offsetX, &offsetY, &scrollX, &scrollY;
  int32_t &settingNumber, &speedX, &speedY, &divisor;
  std::string& fileName;
  uint8_t& byFileName;
  bool fog;
};

// The initializers must follow the member order of Layer. Nearly all are int32_t, so two swapped
// ones would still compile.
Layer PanoramaLayer(Game_Panorama& p) {
  Game_SystemState& s = SystemState;
  return {p.number,          p.entry,          p.width,          p.height,          p.offsetX,
          p.offsetY,         p.scrollX,        p.scrollY,        s.panoramaNumber,  s.panoramaSpeedX,
          s.panoramaSpeedY,  s.panoramaParallax, s.panoramaImage, App_PanoramaByFileName, false};
}

Layer FogLayer(Game_Fog& f) {
  Game_SystemState& s = SystemState;
  return {f.number,   f.entry,   f.width,   f.height,   f.offsetX,  f.offsetY, f.scrollX, f.scrollY,
          s.fogNumber, s.fogSpeedX, s.fogSpeedY, s.fogParallax, s.fogImage, App_FogByFileName, true};
}

// Remainder that is not negative even for a negative v: -3 in steps of 8 gives 5. A length of 0
// gives 0 instead of a division by zero.
int64_t FloorMod(int64_t v, int64_t n) { return n > 0 ? ((v % n) + n) % n : 0; }

// Advances the layer by its speed and works out the draw offset in eighths of a pixel. Parallax
// and shake enter the offset but are not accumulated, so they vanish again when the map scrolls
// back or the shake ends.
void Scroll(Layer l) {
  if (l.settingNumber == -1 || l.entry == -1) return;
  const int64_t w8 = int64_t{l.width} * 8, h8 = int64_t{l.height} * 8, k = Map_FrameFactor();
  int64_t ax = l.scrollX, ay = l.scrollY;
  // The frame factor divides the fog's speed and multiplies the panorama's: at factor 2 a speed of
  // 5 moves the fog by 2 eighths and the panorama by 10. The added image length does not change
  // the remainder.
  if (l.fog) {
    ax += l.speedX / k + w8;
    ay += l.speedY / k + h8;
  } else {
    ax += k * l.speedX + w8;
    ay += k * l.speedY + h8;
  }
  // Moves against the map's scroll, less for a larger divisor: scrollX 100 with divisor 4 gives
  // -50 eighths. A divisor of 0 turns the parallax off.
  const int64_t px = l.divisor != 0 ? (-2 * int64_t{CurrentMap.scrollX}) / l.divisor : 0;
  const int64_t py = l.divisor != 0 ? (-2 * int64_t{CurrentMap.scrollY}) / l.divisor : 0;
  const int64_t sx = ax + px + CurrentMap.shakePixelX + w8, sy = ay + py + CurrentMap.shakePixelY + h8;
  // Whole image lengths leave the drawn offset as it is; taking them off on either side keeps the
  // accumulators bounded whichever way the layer scrolls. The offset is the floor remainder, so a
  // negative sum still gives a part inside the image.
  if (w8 > 0 && (sx > w8 || sx < 0)) ax -= sx - FloorMod(sx, w8);
  if (h8 > 0 && (sy > h8 || sy < 0)) ay -= sy - FloorMod(sy, h8);
  l.scrollX = Map_Sat(ax);
  l.scrollY = Map_Sat(ay);
  // A panorama 100 pixels wide (w8 = 800) with speed 8, factor 1, no parallax and no shake,
  // starting from 0: ax is 808 and sx 1608, the remainder is 8, ax is stored as -792 and the layer
  // is drawn one pixel further.
  l.offsetX = static_cast<int32_t>(FloorMod(sx, w8));
  l.offsetY = static_cast<int32_t>(FloorMod(sy, h8));
}

void SizeOf(Layer l) {
  int w = 0, h = 0;
  // A failed query leaves a size of 0, for which FloorMod returns offset 0.
  if (VuZor::Graphics_QueryGraphSize(Gfx_Handle(l.entry, 0), &w, &h) != 0) w = h = 0;
  l.width = w;
  l.height = h;
}

// Rebuilds the layer from settingNumber. Each way out sets number to match it, so Draw does not
// come back here every frame, and a missing image is reported once rather than on each draw.
void Change(Layer l) {
  l.offsetX = l.offsetY = l.scrollX = l.scrollY = 0;
  l.entry = -1;
  l.width = l.height = 2;
  const int32_t n = l.settingNumber;
  std::string name;
  if (n == -1) {
    l.fileName.clear();
    l.number = -1;
    return;
  }
  // An image chosen by name keeps its speeds and divisor, as there is no database row to read them
  // from.
  if (n == -2) {
    name = Text_StripDisplayCodes(l.fileName);
  } else {
    name = Db_ReadString(Db_SystemDb, 13, n, 0);
    l.speedX = Db_ReadInt(Db_SystemDb, 13, n, 1);
    l.speedY = Db_ReadInt(Db_SystemDb, 13, n, 2);
    // Databases whose type has fewer than four items hold no divisor; the current one then stays.
    if (Db_GetItemCount(Db_SystemDb, 13) >= 4) l.divisor = Db_ReadInt(Db_SystemDb, 13, n, 3);
  }
  if (!name.empty()) {
    if (!Gfx_LoadGraphic(1, 1, 0, name)) {
      App_ShowErrorMessage(true,
                           Text_Format(RtSys_Msg(l.fog ? u"フォグ画像%d番に変更されましたが、画像がありません！"
                                                            : u"遠景画像%d番に変更されましたが、画像がありません！"),
                                            {n}),
                           name, "");
      l.fileName.clear();
      l.number = n;
      return;
    }
    l.entry = Gfx_FindEntry(name);
    SizeOf(l);
    l.fileName = name;
  }
  l.number = n;
  // One scroll pass right away gives the first draw an offset that already includes parallax and
  // shake.
  if (n != -1 && l.entry != -1) Scroll(l);
}

// The number a line of the text gives, as the C library reads it; 0 when it holds none.
int32_t Number(const std::string& line) { return static_cast<int32_t>(std::atoi(line.c_str())); }

void LoadByName(Layer l) {
  // Cleared before anything can fail, so a missing image is not loaded and reported again on each
  // draw.
  l.byFileName = 0;
  std::string text = l.fileName;
  if (!l.fog) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::string name;
  const size_t lf = text.find('\n');
  if (lf == std::string::npos) {
    name = Text_StripDisplayCodes(text);
  } else {
    name = Text_StripDisplayCodes(text.substr(0, lf));
    l.fileName = name;
    // Lines 2, 3 and 4; the last line present runs to the end of the text.
    std::string rest = text.substr(lf + 1);
    for (int line = 2; line <= 4; ++line) {
      const size_t next = rest.find('\n');
      const std::string here = line == 4 || next == std::string::npos ? rest : rest.substr(0, next);
      const int32_t v = Number(here);
      if (line == 2) l.speedX = v;
      if (line == 3) l.speedY = v;
      if (line == 4) l.divisor = std::clamp(v, -999, 999);
      if (next == std::string::npos) break;
      rest = rest.substr(next + 1);
    }
  }
  if (name.empty()) {
    // An empty name switches the layer off; if number still differs, the next Draw lets Change
    // clear the rest.
    l.settingNumber = -1;
    return;
  }
  if (!Gfx_LoadGraphic(1, 1, 0, name)) {
    App_ShowErrorMessage(true,
                         RtSys_Msg(l.fog ? u"フォグ画像が変更されましたが、以下の画像はありません！"
                                         : u"遠景画像が変更されましたが、以下の画像はありません！"),
                         name, "");
    l.entry = -1;
    return;
  }
  l.entry = Gfx_FindEntry(name);
  SizeOf(l);
  // Screen size before scaling. The lower bound of 1 keeps a scale of 0 from dividing by zero.
  const int32_t gw = App_ScreenWidth / std::max(1, App_ScreenScale), gh = App_ScreenHeight / std::max(1, App_ScreenScale);
  // Draw covers one image's extent and does not tile further, so a smaller image leaves part of
  // the screen bare. It is reported but still used.
  if (l.width < gw || l.height < gh)
    App_ShowErrorMessage(
        true,
        Text_Format(RtSys_Msg(l.fog ? u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                                         : u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"),
                         {l.width, l.height, gw, gh}),
        name, RtSys_Msg(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
  l.offsetX = l.offsetY = l.scrollX = l.scrollY = 0;
  // Both numbers must become -2 together; a difference would make Draw call Change, which loads
  // the image again.
  l.settingNumber = l.number = -2;
}

// Brings the layer up to date, then draws it as four pieces around the wrap point. The blend mode
// stays set afterwards, so whatever is drawn next has to choose its own.
void Draw(Layer l) {
  if (l.number != l.settingNumber) Change(l);
  if (l.byFileName) LoadByName(l);
  if (l.settingNumber == -1 || l.entry == -1) return;
  const int graph = Gfx_Handle(l.entry, 0);
  if (l.fog) {
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
    // in order.
    const int32_t a = std::clamp<int32_t>(SystemState.fogOpacity, 0, std::max(0, 255 - SoftModeFlag));
    const int32_t kind = SystemState.fogDrawType;
    VuZor::Graphics_SetBlendMode(kind < 1 ? 1 : kind == 1 ? 2 : kind == 2 ? 3 : 4, a);
  } else if (SoftModeFlag == 0) {
    VuZor::Graphics_SetBlendMode(0, 255);
  } else if (SoftModeFlag == 1) {
    VuZor::Graphics_SetBlendMode(1, 254);
  }
  const int transparent = l.fog ? 1 : 0;
  const int32_t w = l.width, h = l.height;
  const int32_t scale = MapDraw_ViewScale(), zoom = CurrentMap.viewC;
  // Without stretching, the pieces are copied directly. With w = 100 and ox = 30, source columns 0
  // to 69 land at 30 and columns 70 to 99 at 0.
  if (scale * zoom == 100) {
    const int32_t ox = l.offsetX / 8, oy = l.offsetY / 8;
    VuZor::Graphics_DrawGraphPart(ox, oy, 0, 0, w - ox, h - oy, graph, transparent, 0, 0);
    VuZor::Graphics_DrawGraphPart(0, 0, w - ox, h - oy, ox, oy, graph, transparent, 0, 0);
    VuZor::Graphics_DrawGraphPart(0, oy, w - ox, 0, ox, h - oy, graph, transparent, 0, 0);
    VuZor::Graphics_DrawGraphPart(ox, 0, 0, h - oy, w - ox, oy, graph, transparent, 0, 0);
    return;
  }
  // A part less than half a pixel wide would not show when stretched; it is taken as a whole one.
  if (l.offsetX >= 4 && l.offsetX <= 7) l.offsetX = 8;
  // Changes the stored offset but not the accumulator, so the next Scroll works it out afresh.
  if (l.offsetY >= 4 && l.offsetY <= 7) l.offsetY = 8;
  const int64_t ox = l.offsetX / 8, oy = l.offsetY / 8, s = scale, z = int64_t{zoom} - 100;
  const int64_t a = CurrentMap.viewA, b = CurrentMap.viewB;
  // Zooming keeps the point (viewA, viewB) in place: x lands at x * s + (x - a) * z * s / 100.
  // With scale 2, zoom 150 and a = 100, x = 100 stays at 200, x = 140 goes to 320 and x = 0 to
  // -100. Using offsetX * s / 8 keeps fractions of a pixel that ox has dropped.
  const int64_t x0 = -(z * a * s) / 100, xo = ((ox - a) * z * s) / 100 + (int64_t{l.offsetX} * s) / 8;
  const int64_t xw = ((w - a) * z * s) / 100 + w * s;
  const int64_t y0 = -(z * b * s) / 100, yo = ((oy - b) * z * s) / 100 + (int64_t{l.offsetY} * s) / 8;
  const int64_t yh = ((h - b) * z * s) / 100 + h * s;
  struct Piece {
    int64_t sx, sy, sw, sh, x1, y1, x2, y2;
  };
  // Neighbouring pieces share the edges xo and yo, so rounding cannot open a gap between them.
  const Piece pieces[4] = {
      {0, 0, w - ox, h - oy, xo, yo, xw, yh},
      {w - ox, h - oy, ox, oy, x0, y0, xo, yo},
      {w - ox, 0, ox, h - oy, x0, yo, xo, yh},
      {0, h - oy, w - ox, oy, xo, y0, xw, yo},
  };
  for (const Piece& p : pieces) {
    // The stretching call takes a whole graph, so each piece becomes a temporary one. With ox or
    // oy at 0 some pieces have no area; a piece that cannot be made is skipped.
    const int part = VuZor::Graphics_DeriveGraph(static_cast<int>(p.sx), static_cast<int>(p.sy), static_cast<int>(p.sw),
                                                 static_cast<int>(p.sh), graph);
    if (part == -1) continue;
    VuZor::Graphics_DrawStretchGraph(Map_Sat(p.x1), Map_Sat(p.y1), Map_Sat(p.x2), Map_Sat(p.y2), part, transparent);
    // The handle belongs to this loop turn; without the delete, handles would pile up with every
    // stretched draw.
    VuZor::Graphics_DeleteGraphHandle(part, 0);
  }
}

}  // namespace

// The fresh objects hold number -1, so the next Draw rebuilds a layer whose setting names an
// image. The addresses are kept, so both objects must outlive their registration.
void MapDraw_ResetPanoramaAndFog(Game_Panorama& panorama, Game_Fog& fog) {
  panorama = Game_Panorama();
  fog = Game_Fog();
  SystemState.fogParallax = 0;
  MapDraw_Panorama = &panorama;
  MapDraw_Fog = &fog;
}

bool MapDraw_HasPanoramaLayer() { return MapDraw_Panorama != nullptr; }
bool MapDraw_HasFogLayer() { return MapDraw_Fog != nullptr; }

// Rebuilds even when the number is unchanged, which also puts the scroll back to its start.
void MapDraw_ChangePanorama() {
  if (MapDraw_Panorama) Change(PanoramaLayer(*MapDraw_Panorama));
}
void MapDraw_ChangeFog() {
  if (MapDraw_Fog) Change(FogLayer(*MapDraw_Fog));
}
// Loads at once, whether or not the request flag is set.
void MapDraw_LoadPanoramaImage() {
  if (MapDraw_Panorama) LoadByName(PanoramaLayer(*MapDraw_Panorama));
}
void MapDraw_LoadFogImage() {
  if (MapDraw_Fog) LoadByName(FogLayer(*MapDraw_Fog));
}
void MapDraw_ScrollPanorama() {
  if (MapDraw_Panorama) Scroll(PanoramaLayer(*MapDraw_Panorama));
}
void MapDraw_ScrollFog() {
  if (MapDraw_Fog) Scroll(FogLayer(*MapDraw_Fog));
}
void MapDraw_DrawPanorama() {
  if (MapDraw_Panorama) Draw(PanoramaLayer(*MapDraw_Panorama));
}
void MapDraw_DrawFog() {
  if (MapDraw_Fog) Draw(FogLayer(*MapDraw_Fog));
}
