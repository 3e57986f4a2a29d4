/*
 * Draws the three tile layers of the current map in passes, either from a tile set with animated
 * autotiles or, when extendedZoomDisplay is 1, from separate images per tile. Construction and
 * resizing load the graphics and give each tile a class, and a tile waits until the pass number
 * reaches its class. Pass 0 has to come first in a frame: it applies the screen shake to the view
 * and clears the grid that notes the highest layer drawn in each cell. Later passes continue from
 * that grid, so the layers of a cell keep their order. The visible range is worked out once and
 * shared by later calls until it is reset.
 */
#include "TileMapRenderer.h"

#include <algorithm>

#include "CurrentMap.h"
#include "DataReader.h"
#include "MapInternal.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/GameMask.h"
#include "presentation/ScreenEffects.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "VeRiru.h"
#include "interpreter/ErrorReport.h"
#include "presentation/GraphicCache.h"
#include "presentation/SystemState.h"

// Both modes use this range and keep it between frames, so a change of mode, zoom, zoom centre,
// tile size or screen size needs MapDraw_ResetViewRange before the next drawing.
MapDraw_ViewRange MapDraw_View;
// Set by the tile-set drawing and read by MapDraw_GetAutotilePart. It does not own the renderer,
// which must outlive those reads.
Game_TileMapRenderer* MapDraw_CurrentRenderer = nullptr;
MapDraw_NextColumnKey MapDraw_NextColumnState;

namespace {

// Values below this are cells of the base tile set. From here up, value / 100000 is the autotile
// group: group 1 is empty, and groups 2 to 32 are slots 0 to 30.
constexpr int32_t kEmpty = 100000;
constexpr int32_t kGridCells = kMapDrawGrid * kMapDrawGrid;

int32_t GameWidth() { return App_ScreenWidth / std::max(1, App_ScreenScale); }
int32_t GameHeight() { return App_ScreenHeight / std::max(1, App_ScreenScale); }

// A stored tile of the renderer's layers at tile (x, y); a cell the layers do not hold reads empty.
int32_t Stored(const Game_TileMapRenderer& r, int32_t layer, int64_t x, int64_t y) {
  if (!r.layers || layer < 0 || static_cast<size_t>(layer) >= r.layers->size()) return kEmpty;
  const Game_MapLayer& l = (*r.layers)[static_cast<size_t>(layer)];
  // Layers are indexed by column first, then row. The row is checked against its own column, so
  // columns may differ in length.
  if (x < 0 || y < 0 || static_cast<size_t>(x) >= l.size() || static_cast<size_t>(y) >= l[static_cast<size_t>(x)].size())
    return kEmpty;
  return l[static_cast<size_t>(x)][static_cast<size_t>(y)];
}

// An index beyond the list counts as class 0.
int32_t ClassOf(const Game_TileMapRenderer& r, int64_t index) {
  // In the tile-set mode autotile group n uses index n - 1 and base tile v uses v + 32: value
  // 200000 reads index 1, and base tile 0 reads index 32.
  return index >= 0 && static_cast<size_t>(index) < r.drawClasses.size() ? r.drawClasses[static_cast<size_t>(index)] : 0;
}

// Bit 16 wins when both bits are set: a word of 272 gives class 2, not 1.
uint8_t ClassOfWord(int32_t word) { return (word & 16) ? 2 : (word & 256) ? 1 : 0; }

int32_t QueryWidth(int graph, int32_t* height) {
  int w = 0, h = 0;
  // A failed query counts as size 0 by 0, so the size checks of the callers see a definite value.
  if (VuZor::Graphics_QueryGraphSize(graph, &w, &h) != 0) w = h = 0;
  *height = h;
  return w;
}

// Unscaled and unzoomed: tiles are drawn at their places without stretching.
bool PlainView() { return MapDraw_ViewScale() == 1 && CurrentMap.viewC == 100; }

// A plain view's tiles and quarters of one call, drawn a list at a time in their order: the
// drawing front makes its checks once a list instead of once a piece.
class PieceList {
 public:
  PieceList() = default;
  // A copy would hold the same pending pieces, and both destructors would draw them.
  PieceList(const PieceList&) = delete;
  PieceList& operator=(const PieceList&) = delete;
  // Drawing at destruction covers the early returns of the drawing function as well as its normal
  // end.
  ~PieceList() { Flush(); }
  void Add(int graph, int32_t x, int32_t y) {
    if (count_ == kSize) Flush();
    places_[count_++] = {x, y, graph};
  }
  // Pieces wait here until the list is full or goes out of scope, so anything that must appear
  // after them needs a flush first. An empty list draws nothing.
  void Flush() {
    if (count_) VuZor::Graphics_DrawImagesAt(places_, count_, 1);
    count_ = 0;
  }

 private:
  static constexpr int kSize = 512;
  VuZor::GRAPH_PLACE places_[kSize];
  int count_ = 0;
};

// A tile or quarter of `size` pixels at game position (x, y): unscaled in a plain view (to the
// list), else stretched by the scale and zoomed about the view effect's centre.
void DrawRect(int graph, int32_t x, int32_t y, int32_t size, PieceList* plain) {
  if (plain) {
    plain->Add(graph, x, y);
    return;
  }
  const int32_t s = MapDraw_ViewScale();
  const int32_t c = CurrentMap.viewC;
  const double cx = static_cast<double>(CurrentMap.viewA) * s, cy = static_cast<double>(CurrentMap.viewB) * s;
  // Each point moves away from or towards the centre by the zoom. With the centre at 160, point
  // 170 goes to 180 at zoom 200 and to 165 at zoom 50; at 100 it stays.
  auto zoomX = [&](double p) { return p + (p - cx) * (c - 100) / 100.0; };
  auto zoomY = [&](double p) { return p + (p - cy) * (c - 100) / 100.0; };
  const double x1 = zoomX(static_cast<double>(x) * s), y1 = zoomY(static_cast<double>(y) * s);
  // The far edge is zoomed from x + size rather than from the zoomed size, so it equals the near
  // edge of the next tile and no rounding gap opens between them.
  const double x2 = zoomX(static_cast<double>(x + int64_t{size}) * s), y2 = zoomY(static_cast<double>(y + int64_t{size}) * s);
  // The smooth form keeps fractions and stretches the bottom by half a zoomed pixel, so a row
  // overlaps the one below it: scale 2 at zoom 150 adds 1.5.
  if (SystemState.smoothZoom == 1)
    VuZor::Graphics_DrawStretchGraphF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                      static_cast<float>(y2 + s * c / 100.0 * 0.5), graph, 1);
  else
    VuZor::Graphics_DrawStretchGraph(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                                     static_cast<int>(y2), graph, 1);
}

void ApplyMapMask() {
  if (!ScreenMask_InUseFlag()) return;
  const int32_t m = SystemState.effectsWord;  // the tile-mask flag
  // Other flag values leave the mask as it was.
  if (m == 1) VuZor::Mask_SetEnabled(1);
  else if (m == 0 || m == -1) VuZor::Mask_SetEnabled(0);
}

// Column and row are relative to the view, so the view's own tile is added back: with viewX 64,
// 32-pixel tiles and c 3, the message names X 5. The layer is shown counting from 1.
void ReportNegativeTile(const Game_TileMapRenderer& r, int32_t v, int32_t layer, int32_t c, int32_t row) {
  const int32_t t = Map_TileSize();
  App_ShowErrorMessage(
      true, RtSys_Msg(u"【エラー】"),
      RtSys_Msg(u"存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
      Text_Format(RtSys_Msg(u"　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"),
                       {v, layer + 1, Map_Sat(int64_t{r.viewX} / t + c), Map_Sat(int64_t{r.viewY} / t + row)}));
  Data_EndProcess(1);
}

// The tile-set mode's view range: one column and row before the view, enough after it.
void ComputeTileSetRange() {
  MapDraw_ViewRange& v = MapDraw_View;
  const int32_t t = Map_TileSize();
  // The result is an exclusive end reaching at least 32 pixels past the screen edge. Size 240 with
  // 32-pixel tiles gives 7 + 1 + 1 = 9; size 320 with 16-pixel tiles gives 21, only 336 pixels, so
  // it becomes 22.
  auto last = [t](int32_t size) {
    int32_t n = size / t + (size % t > 0 ? 1 : 0) + 1;
    if (int64_t{n} * t < int64_t{size} + 32) ++n;
    return n;
  };
  v.firstColumn = v.firstRow = -1;
  // The offsets turn view positions into grid indexes: column -1 lands on 0 and row -1 on 1.
  v.gridColumnOffset = 1;
  v.gridRowOffset = 2;
  v.lastRow = last(GameHeight());
  v.lastColumn = last(GameWidth());
}

// The autotile quarter elements of a tile value in frame f of F frames: top-left, top-right,
// bottom-left, bottom-right.
void QuarterElements(int32_t v, int32_t f, int32_t frames, int64_t out[4]) {
  const int64_t d0 = (v % 100000) / 1000, d1 = (v % 1000) / 100, d2 = (v % 100) / 10, d3 = v % 10;
  const int64_t big = frames;
  out[0] = 2 * (f + 2 * big * d0) + 1;
  out[1] = 2 * (f + 2 * big * d1) + 2;
  out[2] = 2 * (f + big * (2 * d2 + 1)) + 1;
  out[3] = 2 * (f + big * (2 * d3 + 1)) + 2;
}

// The animation frame of each autotile slot in one call of the layers' drawing, worked out at the
// slot's first cell: a division a cell was a tenth of the cell's work. Its graph list too (the
// cache loads nothing while the layers draw), and the quarter graphs of the values met, kept by
// value: a map repeats few of them.
struct AutotileFrames {
  int32_t frame[31];
  const std::vector<int32_t>* entry[31];
  struct Quarters {
    int32_t value;
    uint8_t shown;  // bit q: quarter q has a graph
    int32_t graph[4];
  };
  // The kept graphs already include the animation frame, so an object of this type must not serve
  // more than one drawing call.
  Quarters kept[64];
  AutotileFrames() {
    std::fill(std::begin(frame), std::end(frame), -1);
    // INT32_MIN marks an unused place; only autotile values, which are positive, are looked up.
    for (Quarters& k : kept) k.value = INT32_MIN;
  }
  int32_t Of(const Game_TileMapRenderer& r, int32_t slot) {
    if (frame[slot] < 0) {
      // The lower bound of 1 avoids a remainder by zero for a slot without frames. Counter 7 with
      // 4 frames gives frame 3.
      frame[slot] = r.animationCounter % std::max(1, r.autotileFrames[slot]);
      entry[slot] = Gfx_Entry(r.autotileEntries[slot]);
    }
    return frame[slot];
  }
};

void DrawAutotile(const Game_TileMapRenderer& r, AutotileFrames& animation, int32_t v, int32_t n, int32_t x, int32_t y,
                  int32_t half, PieceList* plain) {
  // The top six bits of the product choose one of the 64 places. Two values can share a place, so
  // the stored value is compared and the newer one replaces the older.
  AutotileFrames::Quarters& k = animation.kept[static_cast<uint32_t>(v) * 2654435761u >> 26];
  if (k.value != v) {
    k.value = v;
    // Cleared before the lookup, so a missing entry or an element beyond the list is remembered as
    // a quarter not to draw, and its unset graph is never used.
    k.shown = 0;
    const int32_t slot = n - 2;
    const int32_t f = animation.Of(r, slot);
    if (const std::vector<int32_t>* entry = animation.entry[slot]) {
      int64_t element[4];
      QuarterElements(v, f, std::max(1, r.autotileFrames[slot]), element);
      for (int q = 0; q < 4; ++q)
        if (element[q] >= 0 && static_cast<size_t>(element[q]) < entry->size()) {
          k.shown = static_cast<uint8_t>(k.shown | 1 << q);
          k.graph[q] = (*entry)[static_cast<size_t>(element[q])];
        }
    }
  }
  const int32_t qx[4] = {x, x + half, x, x + half}, qy[4] = {y, y, y + half, y + half};
  for (int q = 0; q < 4; ++q)
    if (k.shown >> q & 1) DrawRect(k.graph[q], qx[q], qy[q], half, plain);
}

// The map row and whether a row of the pass is drawn: r counted from the view's top row.
bool RowOnMap(int64_t mapRow) {
  return CurrentMap.loopY || (mapRow >= 0 && mapRow < CurrentMap.height);
}

}  // namespace

int32_t MapDraw_ViewScale() { return App_ScreenScale == 2 ? 2 : 1; }
bool MapDraw_ImageTileMode() { return SystemState.extendedZoomDisplay == 1; }

// Only this one field is the mark; the next drawing call sees it and works out the whole range for
// its own mode.
void MapDraw_ResetViewRange() { MapDraw_View.firstColumn = kMapDrawViewUnset; }

void MapDraw_ConstructRenderer(Game_TileMapRenderer& r) {
  // The grids keep their memory from one construction to the next (the scene builds its renderer
  // twice before the first frame): fresh memory is dear to touch.
  std::vector<int32_t> drawn = std::move(r.drawnLayers), imageDrawn = std::move(r.imageTileDrawnLayers),
                       next = std::move(r.nextColumn);
  r = Game_TileMapRenderer();
  for (int i = 0; i < 31; ++i) {
    r.autotileEntries[i] = -1;
    r.autotileFrames[i] = 0;
    r.autotilePresent[i] = 0;
  }
  // The renderer only points at the current map's layers, so tile changes there show without a
  // copy being refreshed.
  r.layers = &CurrentMap.mapData.layers;
  r.drawClasses.assign(CurrentMap.tileAttributes.size(), 0);
  r.drawnLayers = std::move(drawn);
  r.drawnLayers.assign(kGridCells, -1);
  // The image-tile mode's grids are made when that mode first draws.
  if (!imageDrawn.empty()) {
    r.imageTileDrawnLayers = std::move(imageDrawn);
    r.imageTileDrawnLayers.assign(kGridCells, -1);
    r.nextColumn = std::move(next);
    r.nextColumn.assign(kGridCells, 0);
  }
  MapDraw_NextColumnState = MapDraw_NextColumnKey();
  MapDraw_ResizeRenderer(r);
  r.viewX = r.viewY = 0;
  r.animationCounter = 0;
}

void MapDraw_ResizeRenderer(Game_TileMapRenderer& r) {
  // The image check comes first because it can lengthen tileAttributes, and the class list must
  // cover the added words too.
  MapDraw_CheckTileSetImages(r);
  const std::vector<int32_t>& words = CurrentMap.tileAttributes;
  if (r.drawClasses.size() < words.size()) r.drawClasses.resize(words.size(), 0);
  for (size_t k = 0; k < words.size(); ++k) r.drawClasses[k] = ClassOfWord(words[k]);
}

void MapDraw_CheckTileSetImages(Game_TileMapRenderer& r) {
  const int32_t mode = SystemState.extendedZoomDisplay;
  const int32_t t = Map_TileSize();
  if (mode == 0) {
    const std::vector<std::string>& names = CurrentMap.imageNames;
    // Name 0 is the base image and names 1 to 31 belong to autotile slots 0 to 30. A short list
    // gives empty names.
    auto name = [&](size_t i) { return i < names.size() ? names[i] : std::string(); };
    r.baseImageName = name(0);
    for (int i = 0; i < 31; ++i) r.autotileNames[i] = name(static_cast<size_t>(i) + 1);
    r.baseEntry = -1;
    if (!r.baseImageName.empty() && Gfx_LoadGraphic(t, t, 1, r.baseImageName)) {
      r.baseEntry = Gfx_FindEntry(r.baseImageName);
      int32_t h = 0;
      const int32_t w = QueryWidth(Gfx_Handle(r.baseEntry, 0), &h);
      if (w != 8 * t)
        App_ShowErrorMessage(
            true,
            Text_Format(RtSys_Msg(u"基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"), {8 * t, w}),
            RtSys_Msg(u"このままでは強制終了の可能性があります。"),
            RtSys_Msg(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
      // A base image is eight tiles wide, so a height of 256 with 32-pixel tiles holds 64 tiles.
      // With the 32 leading words for autotiles that needs 96; new words are 0, which is class 0.
      const size_t needed = static_cast<size_t>(8 * (h / t) + 32);
      if (CurrentMap.tileAttributes.size() < needed) CurrentMap.tileAttributes.resize(needed, 0);
    }
    for (int i = 0; i < 31; ++i) {
      r.autotileEntries[i] = -1;
      if (r.autotileNames[i].empty()) {
        r.autotilePresent[i] = 0;
        continue;
      }
      // Presence depends on the name alone, so a slot whose image fails to load still counts as
      // present but has no entry.
      r.autotilePresent[i] = 1;
      // Autotiles are cut at half the tile size because each quarter is drawn on its own.
      if (!Gfx_LoadGraphic(t / 2, t / 2, 1, r.autotileNames[i])) continue;
      r.autotileEntries[i] = Gfx_FindEntry(r.autotileNames[i]);
      int32_t h = 0;
      const int32_t w = QueryWidth(Gfx_Handle(r.autotileEntries[i], 0), &h);
      // Frames lie side by side, one tile wide each: 96 pixels with 32-pixel tiles make 3. The
      // five-tile height checked next gives a band for each of the digits 0 to 4.
      r.autotileFrames[i] = w / t;
      if (w < t || h < 5 * t)
        App_ShowErrorMessage(
            true,
            Text_Format(RtSys_Msg(u"オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                                 {r.autotileNames[i], w, h, t, 5 * t}),
            RtSys_Msg(u"このままでは強制終了の可能性があります。"),
            RtSys_Msg(u"「タイルセット設定」で適切なタイル用ファイルを選択してください"));
    }
    return;
  }
  if (mode != 1) return;
  Game_SystemState& s = SystemState;
  const size_t n = s.imageTileNames.size();
  // All three lists start at zero or empty, so an unnamed or unloaded image keeps a zero whole
  // graph, which the drawing skips.
  r.imageTileWhole.assign(n, 0);
  r.imageTileFrames.assign(n, {});
  s.imageTileFrameSizes.assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const std::string& name = s.imageTileNames[i];
    if (name.empty()) continue;
    const int32_t frames = i < s.imageTileFrameCounts.size() ? std::max(1, s.imageTileFrameCounts[i]) : 1;
    if (!Gfx_LoadGraphic(1, frames, 0, name)) continue;
    const std::vector<int32_t>* entry = Gfx_Entry(Gfx_FindEntry(name));
    if (!entry || entry->empty()) continue;
    // Element 0 is the whole image and the rest are its frames from the vertical cut.
    r.imageTileWhole[i] = (*entry)[0];
    r.imageTileFrames[i].assign(entry->begin() + 1, entry->end());
    if (!r.imageTileFrames[i].empty()) {
      int32_t h = 0;
      const int32_t w = QueryWidth(r.imageTileFrames[i][0], &h);
      // Width and height share one number: 48 by 64 becomes 480064, and the drawing splits it
      // again with / 10000 and % 10000. This needs a height below 10000.
      s.imageTileFrameSizes[i] = Map_Sat(int64_t{w} * 10000 + h);
    }
  }
}

// Pass 0 and passes other than 1 go over the whole view, while pass 1 draws only the map row given
// in row, so rows can be drawn one by one.
void MapDraw_DrawTileLayers(Game_TileMapRenderer& r, int32_t pass, int32_t row) {
  ApplyMapMask();
  if (SystemState.extendedZoomDisplay == 1) {
    MapDraw_DrawImageTileLayers(r, pass, row);
    return;
  }
  // A different base image name means another tile set, so images and classes are loaded again
  // before they are used.
  if (r.baseImageName != (CurrentMap.imageNames.empty() ? std::string() : CurrentMap.imageNames[0]))
    MapDraw_ResizeRenderer(r);
  if (CurrentMap.viewC <= 0) return;
  const std::vector<int32_t>* base = Gfx_Entry(r.baseEntry);
  // Element 0 is the whole image and not a tile. Without a base entry the count is 0, so base
  // tiles are skipped while autotiles can still be drawn.
  const int64_t cellCount = base ? static_cast<int64_t>(base->size()) - 1 : 0;
  MapDraw_CurrentRenderer = &r;
  const int32_t t = Map_TileSize();
  const int64_t mapW = CurrentMap.width, mapH = CurrentMap.height;
  if (mapW < 1 || mapH < 1) return;
  const int64_t span = t * mapH;
  if (pass == 0) {
    int64_t vy = r.viewY;
    // The remainder keeps its sign in C++, so one map height is added first: with a span of 480,
    // viewY -16 becomes 464. The shake comes off after the remainder.
    if (vy < 0) vy += span;
    r.viewY = Map_Sat(vy % span - CurrentMap.shakePixelY);
    r.viewX = Map_Sat(int64_t{r.viewX} - CurrentMap.shakePixelX);
    // Only the rows touched since the last pass 0 can differ from -1, so only they are cleared.
    // The noted range then starts empty, with its first row beyond its end, and grows as rows are
    // drawn.
    const size_t from = static_cast<size_t>(r.drawnRowFirst) * kMapDrawGrid;
    const size_t to = std::min(static_cast<size_t>(r.drawnRowEnd) * kMapDrawGrid, r.drawnLayers.size());
    if (from < to)
      std::fill(r.drawnLayers.begin() + static_cast<ptrdiff_t>(from), r.drawnLayers.begin() + static_cast<ptrdiff_t>(to),
                -1);
    r.drawnRowFirst = kMapDrawGrid;
    r.drawnRowEnd = 0;
  } else {
    // The shake is already in viewY from pass 0 and must not be taken off twice.
    r.viewY = static_cast<int32_t>(r.viewY % span);
  }
  r.animationCounter = CurrentMap.frameCounter / 20;
  VuZor::Graphics_SetBlendMode(0, 255);
  SystemState.rendererWord = 0;
  if (MapDraw_View.firstColumn == kMapDrawViewUnset) ComputeTileSetRange();
  const MapDraw_ViewRange& v = MapDraw_View;
  const int32_t vx = r.viewX, vy = r.viewY;
  // A negative view gives a negative shift: at vx -5 the tile number is 0 and column 0 starts at
  // pixel 5, and column -1 fills the strip to its left.
  const int32_t shiftX = vx % t, shiftY = vy % t;
  PieceList pieces;
  PieceList* const plain = PlainView() ? &pieces : nullptr;
  AutotileFrames animation;
  int32_t firstRow = v.firstRow, endRow = v.lastRow;
  if (pass == 1) {
    // The map row becomes a row counted from the view's top: vy 96 with 32-pixel tiles and row 5
    // gives 2.
    const int32_t one = Map_Sat(int64_t{row} - vy / t);
    if (one > v.lastRow) return;
    firstRow = one;
    endRow = Map_Sat(int64_t{one} + 1);
  }
  for (int32_t rr = firstRow; rr < endRow; ++rr) {
    const int64_t mapRow = int64_t{vy / t} + rr;
    if (!RowOnMap(mapRow)) continue;
    const int64_t g = int64_t{rr} + v.gridRowOffset;
    if (g < 0 || g >= kMapDrawGrid) return;
    r.drawnRowFirst = std::min(r.drawnRowFirst, static_cast<int32_t>(g));
    r.drawnRowEnd = std::max(r.drawnRowEnd, static_cast<int32_t>(g) + 1);
    const int64_t y = Map_Wrap(mapH * 100 + mapRow, mapH);
    // The map column of c, wrapped, follows c one step at a time.
    int64_t wrappedX = Map_Wrap(mapW * 100 + (int64_t{vx / t} + v.firstColumn), mapW);
    for (int32_t c = v.firstColumn; c < v.lastColumn; ++c, wrappedX = wrappedX + 1 == mapW ? 0 : wrappedX + 1) {
      const int64_t gc = int64_t{c} + v.gridColumnOffset;
      if (gc < 0 || gc >= kMapDrawGrid) continue;
      // Holds the highest layer already drawn in this cell, from -1 for none to 2 for all. Being a
      // reference, it is updated for the later passes.
      int32_t& cell = r.drawnLayers[static_cast<size_t>(g * kMapDrawGrid + gc)];
      const int64_t mapCol = int64_t{vx / t} + c;
      if (cell >= 2) continue;  // every layer drawn here
      if (!CurrentMap.loopX && (mapCol < 0 || mapCol >= mapW)) continue;  // no layer drawn here
      const int32_t px = Map_Sat(int64_t{c} * t - shiftX), py = Map_Sat(int64_t{rr} * t - shiftY);
      const int64_t x = wrappedX;
      for (int32_t layer = cell + 1; layer <= 2; ++layer) {
        const int32_t value = Stored(r, layer, x, y);
        if (value < kEmpty) {
          if (value < 0) {
            // The collected pieces are drawn before the message and the request to end the
            // process.
            pieces.Flush();
            ReportNegativeTile(r, value, layer, c, rr);
            return;
          }
          if (value >= cellCount) continue;
          // This stops the cell rather than skipping the layer, because a higher layer drawn now
          // would later be covered by the waiting one. With classes 0, 2, 0, pass 0 draws only the
          // first layer and pass 2 draws the other two in order.
          if (ClassOf(r, int64_t{value} + 32) > pass) break;
          cell = layer;
          DrawRect((*base)[static_cast<size_t>(value) + 1], px, py, t, plain);
        } else {
          const int32_t n = value / kEmpty;
          if (ClassOf(r, n - 1) > pass) break;
          // The range is tested before the slot is read, since n - 2 is an index only for groups 2
          // to 32.
          if (n == 1 || n > 32 || !r.autotilePresent[n - 2]) continue;
          cell = layer;
          DrawAutotile(r, animation, value, n, px, py, t / 2, plain);
        }
      }
    }
  }
}

namespace {

// The image-tile mode's view range: widened by the zoom-out factor, at most 150 columns and rows.
void ComputeImageTileRange() {
  MapDraw_ViewRange& v = MapDraw_View;
  const int64_t t = Map_TileSize(), c = CurrentMap.viewC;
  // Zooming out widens the margins: zoom 100 gives 1 and 3, zoom 50 gives 2 and 6, and zooming in
  // keeps those of 100. The zoom must be positive here, which the caller ensures.
  const int64_t z = c > 100 ? 100 : c, a = 100 / z, b = 300 / z;
  auto axis = [&](int64_t centre, int64_t game, int64_t display, int64_t extraRows, int64_t minOffset, int32_t* first,
                  int32_t* last, int32_t* offset) {
    // This undoes the zoom for the screen's near edge. Zoom 50 about centre 160 with 32-pixel
    // tiles gives -250 / 50 - 2 = -7; the far edge of a 320-pixel game gives 15 + 6 = 21.
    int64_t f = ((c - 100) * centre / t) / c - a - extraRows;
    int64_t l = ((game - centre) * 100 / c + centre) / t + b;
    if (display - t * c * l / 100 + 32 > 0) l += 1 + a;
    if (l - f > 149) {
      // A range that is too wide is cut evenly around its middle: -100 to 150 becomes -50 to 100,
      // and the limit below then ends it at 99.
      const int64_t m = (f + l) / 2;
      f = m - 75;
      l = m + 75;
    }
    *offset = Map_Sat(std::max(minOffset, -f));
    l = std::min(l, f + 149);
    *first = Map_Sat(f);
    *last = Map_Sat(l);
  };
  axis(CurrentMap.viewA, GameWidth(), App_ScreenWidth, 0, 1, &v.firstColumn, &v.lastColumn, &v.gridColumnOffset);
  // Rows start ten earlier than the margin asks, so an image taller than a tile whose cell lies
  // above the view can still reach down into it.
  axis(CurrentMap.viewB, GameHeight(), App_ScreenHeight, 10, 2, &v.firstRow, &v.lastRow, &v.gridRowOffset);
}

bool HoldsTile(const Game_TileMapRenderer& r, int64_t x, int64_t y) {
  for (int32_t layer = 0; layer < 3; ++layer) {
    const int32_t v = Stored(r, layer, x, y);
    // Values from 100000 to 199999 are the empty group, so they alone do not count as a tile.
    if (v < kEmpty || v > 199999) return true;
  }
  return false;
}

// Rebuilt when the view's top-left cell moved or the chip numbers were converted: for each row,
// the next column (counted from the view's first) that holds a tile on any layer.
void RebuildNextColumns(Game_TileMapRenderer& r, int64_t topColumn, int64_t topRow) {
  const MapDraw_ViewRange& v = MapDraw_View;
  std::fill(r.nextColumn.begin(), r.nextColumn.end(), 0);
  const int64_t rows = int64_t{v.lastRow} - v.firstRow + 1, columns = int64_t{v.lastColumn} - v.firstColumn + 1;
  const int64_t endRow = std::min<int64_t>(CurrentMap.height, topRow + rows);
  const int64_t endColumn = std::min<int64_t>(CurrentMap.width, topColumn + columns);
  for (int64_t m = std::max<int64_t>(0, topRow); m < endRow; ++m) {
    const int64_t tableRow = m - topRow;
    if (tableRow >= kMapDrawGrid) break;
    int32_t* line = &r.nextColumn[static_cast<size_t>(tableRow * kMapDrawGrid)];
    // Each noted column stores the next one, as a chain starting at 0. Tiles at columns 3 and 7
    // give line[0] = 3 and line[3] = 7, and line[7] gets the column count, which ends the drawing
    // loop.
    int64_t noted = 0;
    for (int64_t col = std::max<int64_t>(0, topColumn); col < endColumn; ++col) {
      const int64_t k = col - topColumn;
      if (k >= kMapDrawGrid) break;
      if (!HoldsTile(r, col, m)) continue;
      line[noted] = static_cast<int32_t>(k);
      noted = k;
    }
    line[noted] = static_cast<int32_t>(std::min<int64_t>(columns, kMapDrawGrid));
  }
  MapDraw_NextColumnState.column = Map_Sat(topColumn);
  MapDraw_NextColumnState.row = Map_Sat(topRow);
  MapDraw_NextColumnState.stale = 0;
}

int32_t ListValue(const std::vector<int32_t>& list, size_t i, int32_t fallback) {
  return i < list.size() ? list[i] : fallback;
}

}  // namespace

void MapDraw_DrawImageTileLayers(Game_TileMapRenderer& r, int32_t pass, int32_t row) {
  const int64_t c = CurrentMap.viewC;
  if (c <= 0) return;
  const int32_t t = Map_TileSize();
  const int64_t mapW = CurrentMap.width, mapH = CurrentMap.height;
  if (mapW < 1 || mapH < 1) return;
  if (r.imageTileDrawnLayers.empty()) {
    r.imageTileDrawnLayers.assign(kGridCells, -1);
    // Zero in this table means no jump is known, and the drawing then moves on by one column.
    r.nextColumn.assign(kGridCells, 0);
  }
  if (pass == 0) {
    // Unlike the tile-set mode, this one leaves viewY unwrapped and wraps only the map row when it
    // reads tiles.
    r.viewX = Map_Sat(int64_t{r.viewX} - CurrentMap.shakePixelX);
    r.viewY = Map_Sat(int64_t{r.viewY} - CurrentMap.shakePixelY);
    std::fill(r.imageTileDrawnLayers.begin(), r.imageTileDrawnLayers.end(), -1);
  }
  r.animationCounter = CurrentMap.frameCounter / 20;
  VuZor::Graphics_SetBlendMode(0, 255);
  if (MapDraw_View.firstColumn == kMapDrawViewUnset) ComputeImageTileRange();
  const MapDraw_ViewRange& v = MapDraw_View;
  const int32_t vx = r.viewX, vy = r.viewY;
  const int32_t shiftX = vx % t, shiftY = vy % t;
  const int64_t topColumn = int64_t{vx / t} + v.firstColumn, topRow = int64_t{vy / t} + v.firstRow;
  // The table depends on the view's top-left cell, so it is checked once in pass 0 and later
  // passes reuse it.
  if (pass == 0 && (MapDraw_NextColumnState.stale || MapDraw_NextColumnState.column != topColumn ||
                    MapDraw_NextColumnState.row != topRow))
    RebuildNextColumns(r, topColumn, topRow);
  int64_t firstRow = v.firstRow, endRow = v.lastRow;
  if (pass == 1) {
    const int64_t one = int64_t{row} - vy / t;
    if (one > v.lastRow) return;
    firstRow = one;
    endRow = one + 1;
  }
  const Game_SystemState& s = SystemState;
  const int32_t scale = MapDraw_ViewScale();
  for (int64_t rr = firstRow; rr < endRow; ++rr) {
    const int64_t mapRow = int64_t{vy / t} + rr;
    if (!RowOnMap(mapRow)) continue;
    const int64_t g = rr + v.gridRowOffset;
    // A row before the range would give a negative table row.
    if (rr < v.firstRow || g < 0 || g >= kMapDrawGrid) continue;
    const int64_t y = Map_Wrap(mapH * 100 + mapRow, mapH);
    const int64_t tableRow = rr - v.firstRow;
    for (int64_t col = v.firstColumn; col < v.lastColumn;) {
      const int64_t here = col;
      const int64_t rel = here - v.firstColumn;
      const int32_t next = tableRow < kMapDrawGrid && rel < kMapDrawGrid
                               ? r.nextColumn[static_cast<size_t>(tableRow * kMapDrawGrid + rel)]
                               : 0;
      // The loop header has no step, so col moves on here, ahead of the continue statements below.
      // A jump is taken only if it leads forward.
      col = next > rel ? v.firstColumn + next : here + 1;
      const int64_t gc = here + v.gridColumnOffset;
      if (gc < 0 || gc >= kMapDrawGrid) continue;
      int32_t& cell = r.imageTileDrawnLayers[static_cast<size_t>(g * kMapDrawGrid + gc)];
      const int64_t mapCol = int64_t{vx / t} + here;
      for (int32_t layer = cell + 1; layer <= 2; ++layer) {
        if (!CurrentMap.loopX && (mapCol < 0 || mapCol >= mapW)) continue;
        const int32_t value = Stored(r, layer, Map_Wrap(mapW * 100 + mapCol, mapW), y);
        if (value == kEmpty || value == 104444) continue;
        // Base tiles follow the autotile groups in the image lists: value 5 uses index 38, and
        // value 204321 uses index 2.
        const int64_t i = value < kEmpty ? int64_t{value} + 33 : value / kEmpty;
        if (i < 0 || static_cast<size_t>(i) >= r.imageTileWhole.size() || r.imageTileWhole[static_cast<size_t>(i)] == 0)
          continue;
        if (ClassOf(r, i + 1) > pass) break;
        // Noted before the frame is looked up, so a tile whose current frame is missing still
        // counts as drawn.
        cell = layer;
        const size_t k = static_cast<size_t>(i);
        const int64_t period = std::max(1, ListValue(s.imageTileFramePeriods, k, 1));
        const int64_t count = std::max(1, ListValue(s.imageTileFrameCounts, k, 1));
        // With a period of 10 and 4 frames, frameCounter 57 gives 5 % 4 = 1.
        const size_t frame = static_cast<size_t>((CurrentMap.frameCounter / period) % count);
        if (frame >= r.imageTileFrames[k].size()) continue;
        const int graph = r.imageTileFrames[k][frame];
        const int64_t ox = ListValue(s.imageTileX, k, 0), oy = ListValue(s.imageTileY, k, 0);
        const int64_t bx = here * t - shiftX, by = rr * t - shiftY;
        if (scale == 1 && c == 100) {
          VuZor::Graphics_DrawImageAt(Map_Sat(ox + bx), Map_Sat(oy + by), graph, 1);
          continue;
        }
        const int32_t size = ListValue(s.imageTileFrameSizes, k, 0);
        const double cx = static_cast<double>(CurrentMap.viewA) * scale, cy = static_cast<double>(CurrentMap.viewB) * scale;
        auto zx = [&](double p) { return p + (p - cx) * static_cast<double>(c - 100) / 100.0; };
        auto zy = [&](double p) { return p + (p - cy) * static_cast<double>(c - 100) / 100.0; };
        // The tile's own offset is added after the scale, so it counts in screen pixels, but
        // before the zoom, so it grows and shrinks with the view.
        const double x1 = zx(static_cast<double>(bx * scale + ox)), y1 = zy(static_cast<double>(by * scale + oy));
        const double x2 = zx(static_cast<double>((size / 10000 + bx) * scale + ox));
        const double y2 = zy(static_cast<double>((size % 10000 + by) * scale + oy));
        VuZor::Graphics_DrawStretchGraphF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                          static_cast<float>(y2), graph, 1);
      }
    }
  }
}

int32_t MapDraw_GetAutotilePart(int32_t kind, int32_t id, int32_t x, int32_t y, int32_t layer, int32_t flag) {
  const Game_TileMapRenderer* r = MapDraw_CurrentRenderer;
  if (!r || layer < 0 || layer > 2) return -1;
  const int64_t w = CurrentMap.width, h = CurrentMap.height;
  if (w < 1 || h < 1) return -1;
  // Positions are in half tiles and wrap at twice the map size. Half cell (5, 2) is tile (2, 1)
  // with q 1, the top right, in the quarter order of QuarterElements.
  const int64_t hx = Map_Wrap(x, 2 * w), hy = Map_Wrap(y, 2 * h);
  const int32_t v = Stored(*r, layer, hx / 2, hy / 2);
  const int64_t q = hx % 2 + 2 * (hy % 2);
  const int32_t n = v / kEmpty;
  const int32_t frames = n >= 2 && n <= 32 ? r->autotileFrames[n - 2] : 0;
  const int32_t f1 = std::max(1, frames);
  switch (kind) {
    case 0: {
      // Adding 1111 raises each of the four digits by one, matching the single quarter's digit
      // below: 204321 gives 5432.
      if (flag == 0) return v % 10000 + 1111;
      const int32_t digits[4] = {(v % 100000) / 1000, (v % 1000) / 100, (v % 100) / 10, v % 10};
      return digits[q] + 1;
    }
    case 1: return r->animationCounter % f1 + 1;
    case 2: return frames;
    case 3: {
      if (flag == 0) return -1;
      int64_t element[4];
      QuarterElements(v, r->animationCounter % f1, f1, element);
      return Map_Sat(element[q]);
    }
    // Each frame lasts 20 counts of frameCounter, so this is the length of a full cycle: 3 frames
    // give 60.
    case 4: return Map_Sat(int64_t{frames} * 20);
    case 5: return id;
    default: return kind;
  }
}
