/*
 * Draws one character of the live map from cached chip sheets, reloading them when its graphic
 * changes. CharSprite_Draw first runs CharSprite_Refresh, which loads the base sheet, then the
 * shadow and overlays, and picks the cell; it then works out position, zoom and opacity and draws
 * shadow, base and overlays in that order. The load order matters, because later steps read the
 * column count and cell size that the base load leaves in the sprite. Sprite and character point
 * at each other, so a live sprite has to change address through the copy functions here. Blend
 * mode and draw brightness persist between library calls and are set before the draws that depend
 * on them.
 */
#include "CharacterSprite.h"

#include <algorithm>
#include <cmath>

#include "BasicData.h"
#include "CurrentMap.h"
#include "Database.h"
#include "MapInternal.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/GameMask.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "TextUtil.h"
#include "TileMapRenderer.h"
#include "VeRiru.h"
#include "interpreter/ErrorReport.h"
#include "presentation/GraphicCache.h"
#include "presentation/SystemState.h"

namespace {

int32_t Patterns() { return Map_ChipPatternCount(); }
// A settings array too short to hold byte 5 counts as shadows off.
bool ShadowsShown() { return BasicData.settingBytes.size() > 5 && BasicData.settingBytes[5] == 1; }

// Measures element 0 of the entry, the undivided image. A failed query gives 0 for both width and
// height, so callers get empty cells rather than stale sizes.
int32_t WholeWidth(int32_t entry, int32_t* height) {
  int w = 0, h = 0;
  if (VuZor::Graphics_QueryGraphSize(Gfx_Handle(entry, 0), &w, &h) != 0) w = h = 0;
  *height = h;
  return w;
}

// Loads a sheet divided into across x down cells; its entry, or -1 when it cannot be loaded.
int32_t LoadSheet(const std::string& name, int32_t across, int32_t down) {
  if (!Gfx_LoadGraphic(across, down, 0, name)) return -1;
  return Gfx_FindEntry(name);
}

// Returns true when the chip-sheet path ran, even for an empty name or a failed load, which makes
// CharSprite_Refresh reload the shadow. The tile path returns false, since tiles get no shadow
// refresh.
bool RefreshBase(Game_CharacterSprite& s, Game_Character& c) {
  if (!Character_GraphicsChanged && c.tileGraphic == s.loadedTile && c.graphicName == s.loadedName &&
      c.graphicKind == s.loadedKind)
    return false;
  const int32_t t = Map_TileSize();
  s.loadedTile = c.tileGraphic;
  s.loadedName = c.graphicName;
  s.loadFailed = 0;
  if (c.tileGraphic >= 0) {
    const std::string sheet = CurrentMap.imageNames.empty() ? std::string() : CurrentMap.imageNames[0];
    s.baseEntry = Gfx_LoadGraphic(t, t, 1, sheet) ? Gfx_FindEntry(sheet) : -1;
    // Element 0 of an entry is the whole image, so tile 0 is cell 1.
    s.cell = Map_Sat(int64_t{c.tileGraphic} + 1);
    s.cellWidth = s.cellHeight = t;
    // The anchor is the bottom centre: with 32-pixel tiles it is (16, 32).
    s.anchorX = t / 2;
    s.anchorY = t;
    s.cellsAcross = 8;
    c.cellWidth = s.cellWidth;
    c.cellHeight = s.cellHeight;
    return false;
  }
  const int32_t p = Patterns();
  s.loadedKind = 0;
  s.cellsAcross = 2 * p;
  if (c.graphicName.empty()) {
    s.baseEntry = s.shadowEntry = -1;
  } else {
    s.loadedKind = c.graphicKind;
    // Kind 1 has one extra standing column per half and kind 2 a second set of patterns. With 3
    // patterns and eight directions the sheets are 6, 8 or 12 cells wide for kinds 0, 1 and 2;
    // without eight directions the right half is absent, leaving 3, 4 or 6. Kind -1 is a single
    // undivided picture.
    if (s.loadedKind == 1) s.cellsAcross = 2 * p + 2;
    if (s.loadedKind == 2) s.cellsAcross = 4 * p;
    if (!c.eightDirections) s.cellsAcross /= 2;
    if (s.loadedKind == -1) s.cellsAcross = 1;
    s.baseEntry = s.loadedKind == -1 ? LoadSheet(c.graphicName, 1, 1) : LoadSheet(c.graphicName, s.cellsAcross, 4);
    if (s.baseEntry == -1) {
      // Makes CharSprite_Draw skip the whole sprite until a later reload clears it.
      s.loadFailed = 1;
      s.cellWidth = s.cellHeight = 0;
    } else {
      int32_t h = 0;
      const int32_t w = WholeWidth(s.baseEntry, &h);
      s.cellWidth = s.loadedKind == -1 ? w : w / std::max(1, s.cellsAcross);
      s.cellHeight = s.loadedKind == -1 ? h : h / 4;
    }
    s.anchorX = s.cellWidth / 2;
    s.anchorY = s.cellHeight;
  }
  // The character keeps its own copy of the cell size, so it has to be written back after each
  // reload.
  c.cellWidth = s.cellWidth;
  c.cellHeight = s.cellHeight;
  return true;
}

// The number last loaded is kept on the character, not on the sprite. A base reload forces a fresh
// load even when the number is the same, because the column count may have changed.
void RefreshShadow(Game_CharacterSprite& s, Game_Character& c, bool baseReloaded) {
  const uint8_t number = c.ShadowNumber();
  if (!baseReloaded && (c.loadedShadow == number || c.graphicName.empty())) return;
  c.loadedShadow = number;
  const int32_t p = Patterns();
  s.shadowColumns = c.eightDirections ? 2 * p : p;
  s.shadowEntry = -1;
  // 255 means no shadow; the entry was already set to -1 above, so nothing is drawn.
  if (number == 255 || !ShadowsShown()) return;
  const std::string name = Db_ReadString(Db_SystemDb, 9, number, 0);
  if (name.empty()) return;
  s.shadowEntry = LoadSheet(name, s.shadowColumns, 4);
  if (s.shadowEntry == -1) return;
  int32_t h = 0;
  const int32_t w = WholeWidth(s.shadowEntry, &h);
  s.shadowHeight = h / 4;
  // Half the width of one shadow cell: a 96-pixel sheet with 3 columns gives 16.
  s.shadowAnchorX = (w / std::max(1, s.shadowColumns)) / 2;
}

void LoadOverlaySlot(Game_CharacterSprite& s, size_t i, const std::string& name) {
  // The name is stored before loading, so a slot that fails is not tried again until its name
  // changes or all slots are rebuilt.
  s.overlayNames[i] = name;
  s.overlayEntries[i] = -1;
  if (name.empty()) return;
  if (s.loadedKind == -1) {
    const int32_t e = LoadSheet(name, 1, 1);
    if (e == -1) {
      s.loadFailed = 1;
      return;
    }
    int32_t h = 0;
    const int32_t w = WholeWidth(e, &h);
    s.overlayEntries[i] = e;
    s.overlayAnchorX[i] = w / 2;
    s.overlayAnchorY[i] = h / 2;
    s.overlayCellWidth[i] = w;
    s.overlayCellHeight[i] = h;
    return;
  }
  const int32_t e = LoadSheet(name, s.cellsAcross, 4);
  if (e == -1) {
    s.loadFailed = 1;
    return;
  }
  int32_t h = 0;
  const int32_t w = WholeWidth(e, &h);
  // An overlay must match the base sheet, because drawing uses the same cell number on both. With
  // 3 columns and 32 x 32 cells that means 96 x 128. On a mismatch the slot stays at -1 and is
  // left out, while the rest of the sprite still draws.
  const int32_t bw = s.cellsAcross * s.cellWidth, bh = 4 * s.cellHeight;
  if (w != bw || h != bh) {
    App_ShowErrorMessage(
        true, Text_Format(RtSys_Msg(u"重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"), {w, h, bw, bh}),
        name, "");
    return;
  }
  s.overlayEntries[i] = e;
  s.overlayCellWidth[i] = w / std::max(1, s.cellsAcross);
  s.overlayCellHeight[i] = h / 4;
  s.overlayAnchorX[i] = s.overlayCellWidth[i] / 2;
  s.overlayAnchorY[i] = s.overlayCellHeight[i];
}

// Does nothing until the character's overlayDirty is set, and clears it once the slots match the
// character's list.
void RefreshOverlays(Game_CharacterSprite& s, Game_Character& c, bool kindChanged) {
  if (!c.overlayDirty) return;
  const size_t n = c.overlayChips.size();
  // A changed kind alters how the sheets are divided, so even slots with unchanged names have to
  // be loaded again.
  const bool all = kindChanged || n != s.overlayNames.size() || Character_GraphicsChanged;
  if (all) {
    // The six overlay vectors are parallel and must keep the same length, since one slot index is
    // used on all of them.
    s.overlayEntries.assign(n, -1);
    s.overlayNames.assign(n, std::string());
    s.overlayAnchorX.assign(n, 0);
    s.overlayAnchorY.assign(n, 0);
    s.overlayCellWidth.assign(n, 0);
    s.overlayCellHeight.assign(n, 0);
  }
  for (size_t i = 0; i < n; ++i)
    if (all || s.overlayNames[i] != c.overlayChips[i]) LoadOverlaySlot(s, i, c.overlayChips[i]);
  c.overlayDirty = 0;
}

// The chip cell (and the shadow cell) for the character's facing, pattern and movement.
void ChooseCell(Game_CharacterSprite& s, const Game_Character& c) {
  // A tile's cell was already fixed by RefreshBase and does not depend on facing.
  if (c.tileGraphic >= 0) return;
  if (s.loadedKind == -1) {
    s.cell = 1;
    return;
  }
  const int64_t p = Patterns();
  // The two previous updates count as moving too, so a brief stop on a cell between two steps does
  // not flash the standing cell.
  const bool moving = c.betweenCells || c.betweenCellsPrev || c.betweenCellsPrev2 || c.forcedWalkAnim == 1;
  int64_t row = 0;
  bool right = false;
  switch (c.direction) {
    case 4: row = 1; break;
    case 6: row = 2; break;
    case 8: row = 3; break;
    // Diagonals reuse the four rows, in the order 1, 3, 7, 9, but in the right half of an
    // eight-direction sheet.
    case 1: case 3: case 7: case 9:
      row = c.direction == 1 ? 0 : c.direction == 3 ? 1 : c.direction == 7 ? 2 : 3;
      right = c.eightDirections != 0;
      break;
    default: break;
  }
  const int64_t across = s.cellsAcross, first = right ? across / 2 : 0, pattern = c.pattern;
  int64_t cell = 0;
  // Cells count from 1, row by row. Kind 0 with 6 columns, direction 3 and pattern 2 gives 1 * 6 +
  // 3 + 2 + 1 = 12. Kind 1 uses the first column of its half for standing and starts walking at
  // the second. Kind 2 skips the first set of patterns while moving: with 3 patterns, direction 2
  // and pattern 1 it gives 5.
  if (s.loadedKind == 1) cell = row * across + first + (moving ? pattern + 2 : 1);
  else if (s.loadedKind == 2) cell = row * across + first + (moving ? p : 0) + pattern + 1;
  else cell = row * across + first + pattern + 1;
  // The shadow sheet has its own width and no standing columns, so its cell is counted separately:
  // facing left with 3 columns and pattern 0 it is 4.
  s.shadowCell = Map_Sat(row * s.shadowColumns + (right ? s.shadowColumns / 2 : 0) + pattern + 1);
  const std::vector<int32_t>* base = Gfx_Entry(s.baseEntry);
  const int64_t cells = base ? static_cast<int64_t>(base->size()) - 1 : 0;
  // An override outside the sheet's cells is ignored and the computed cell stays.
  if (c.cellOverride >= 1 && c.cellOverride <= cells) cell = c.cellOverride;
  s.cell = Map_Sat(cell);
}

// True when both half cells under the feet, on the lower half row, carry attribute bit 0x40 on the
// same layer, and the character is neither jumping nor raised. Bush on the left half from one
// layer and on the right from another does not count.
bool InBush(const Game_Character& c) {
  if (CurrentMap.mapId == -1) return false;
  const std::vector<int32_t>& words = CurrentMap.tileAttributes;
  auto bush = [&](int32_t x, int32_t y, int32_t layer) {
    const int32_t id = CurrentMap_GetTileId(x, y, layer);
    return id >= 0 && static_cast<size_t>(id) < words.size() && (words[static_cast<size_t>(id)] & 0x40);
  };
  const int32_t y = Map_Sat(int64_t{c.halfY} + 1), x2 = Map_Sat(int64_t{c.halfX} + 1);
  for (int32_t layer = 2; layer >= 0; --layer)
    if (bush(c.halfX, y, layer) && bush(x2, y, layer)) return c.jumpFrames <= 0 && c.height < 1;
  return false;
}

// The library's blend mode for the character's blend kind at parameter a.
void SetBlend(int32_t kind, int32_t a, bool plainWhenOpaque) {
  switch (kind) {
    case 1: VuZor::Graphics_SetBlendMode(2, a); break;
    case 2: VuZor::Graphics_SetBlendMode(3, a); break;
    case 3: VuZor::Graphics_SetBlendMode(11, a); break;
    default:
      // Mode 0 is used just for a fully opaque character when the caller allows it; the bush code
      // passes false and stays in mode 1.
      if (plainWhenOpaque && a == 255) VuZor::Graphics_SetBlendMode(0, 255);
      else VuZor::Graphics_SetBlendMode(1, a);
  }
}

// The upper part of a character in a bush: blend kind + 1 (multiply becomes the plain multiply).
void SetUpperBlend(int32_t kind, int32_t a) { VuZor::Graphics_SetBlendMode(kind >= 0 && kind <= 3 ? kind + 1 : 1, a); }

int32_t Channel(int32_t word, int shift) { return (word >> shift) & 255; }

// The colour offsets of flash and blink per channel (red, green, blue).
void ColourOffsets(const Game_Character& c, int32_t out[3]) {
  // Weights are in thousandths: 15 of 30 flash frames left give 500.
  const int64_t wf = int64_t{c.flashLeft} * 1000 / std::max(1, c.flashFrames);
  const int64_t period = std::max(1, c.blinkPeriod);
  // Mode 0 fades down and up again: with period 20, phase 5 gives 750, phase 20 gives 0 and phase
  // 30 gives 500. Other modes fall from 1000 and jump back when the phase wraps.
  const int64_t wb = c.blinkMode == 0 ? std::llabs(int64_t{c.blinkPhase} - c.blinkPeriod) * 1000 / period
                                      : (int64_t{c.blinkPeriod} - c.blinkPhase) * 1000 / period;
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    // A channel value of 100 changes nothing, lower darkens and higher brightens. At weight 500 a
    // channel of 200 gives 50 * 2.55, floored to 127.
    const double flash = static_cast<double>((Channel(c.flashColor, shift) - 100) * wf / 1000) * 2.55;
    const double blink = static_cast<double>((Channel(c.blinkColor, shift) - 100) * wb / 1000) * 2.55;
    out[i] = static_cast<int32_t>(std::floor(flash)) + static_cast<int32_t>(std::floor(blink));
  }
}

// One chip (the base cell or an overlay cell) in the geometry of the draw; the bush splits it.
struct Geometry {
  int32_t x, y;       // bottom centre, game pixels, zoomed
  // zoom is a percentage already applied to x and y; scale is a whole factor that the draws apply
  // last.
  int32_t zoom, scale;
  bool natural;       // scale 1 and zoom 100
};

void DrawGraphAt(int graph, int32_t left, int32_t top, int32_t width, int32_t height, const Geometry& g) {
  if (g.natural) {
    VuZor::Graphics_DrawImageAt(left, top, graph, 1);
    return;
  }
  VuZor::Graphics_DrawStretchGraph(left * g.scale, top * g.scale, (left + width) * g.scale, (top + height) * g.scale,
                                   graph, 1);
}

// A horizontal band of a cell (rows from `top`, `rows` high in sheet pixels) drawn at screen top
// `y` with the scaled height `height`.
void DrawBand(int graph, int32_t cellW, int32_t top, int32_t rows, int32_t left, int32_t y, int32_t width,
              int32_t height, const Geometry& g) {
  // Happens for the upper band when the cell is no taller than the bush band.
  if (rows <= 0) return;
  if (g.natural) {
    VuZor::Graphics_DrawGraphPart(left, y, 0, top, cellW, rows, graph, 1, 0, 0);
    return;
  }
  // The stretching call takes a whole graph, so the band becomes a temporary graph, which has to
  // be deleted after the draw or a handle leaks per frame.
  const int part = VuZor::Graphics_DeriveGraph(0, top, cellW, rows, graph);
  if (part == -1) return;
  VuZor::Graphics_DrawStretchGraph(left * g.scale, y * g.scale, (left + width) * g.scale, (y + height) * g.scale, part,
                                   1);
  VuZor::Graphics_DeleteGraphHandle(part, 0);
}

struct Chip {
  int graph;
  int32_t cellW, cellH, anchorX, anchorY;
};

// Draws one chip: whole, or in a bush its lower band with the bush blend and the rest above it.
void DrawChip(const Chip& chip, const Geometry& g, bool bush, int32_t kind, int32_t opacity, int32_t bushA,
              bool colourPass) {
  const int32_t ax = chip.anchorX * g.zoom / 100, ay = chip.anchorY * g.zoom / 100;
  const int32_t w = chip.cellW * g.zoom / 100, h = chip.cellH * g.zoom / 100;
  const int32_t left = g.x - ax, top = g.y - ay;
  if (!bush) {
    if (g.natural) DrawGraphAt(chip.graph, left, top, w, h, g);
    else VuZor::Graphics_DrawStretchGraph(left * g.scale, top * g.scale, (g.x + ax) * g.scale, g.y * g.scale, chip.graph, 1);
    return;
  }
  // The lower band is half a tile, or the whole cell if that is shorter. A 48-pixel cell with
  // 32-pixel tiles splits into 16 faded rows and 32 normal ones. At zoom 150 these become 24 and
  // 48 pixels; taking the upper height as h - lowH makes the bands meet without a gap.
  const int32_t lowRows = std::min(chip.cellH, Map_TileSize() / 2);
  const int32_t lowH = lowRows * g.zoom / 100;
  // The colour pass keeps mode 2 for both bands instead of the character's own blend kind.
  if (colourPass) VuZor::Graphics_SetBlendMode(2, 255);
  else SetBlend(kind, bushA, false);
  DrawBand(chip.graph, chip.cellW, chip.cellH - lowRows, lowRows, left, g.y - lowH, w, lowH, g);
  if (colourPass) VuZor::Graphics_SetBlendMode(2, opacity);
  else SetUpperBlend(kind, opacity);
  DrawBand(chip.graph, chip.cellW, 0, chip.cellH - lowRows, left, top, w, h - lowH, g);
}

}  // namespace

void CharSprite_Init(Game_CharacterSprite& s, Game_Character* character) {
  // Resetting first drops any earlier graphic, so the draw below loads everything anew. The
  // character then holds this object's address.
  s = Game_CharacterSprite();
  s.character = character;
  if (character) character->sprite = &s;
  CharSprite_Draw(s);
}

void CharSprite_Refresh(Game_CharacterSprite& s) {
  Game_Character* c = s.character;
  if (!c) return;
  // Read before RefreshBase overwrites it; a changed kind forces all overlay slots to reload.
  const int32_t kindBefore = s.loadedKind;
  const bool reloaded = RefreshBase(s, *c);
  if (c->tileGraphic < 0) RefreshShadow(s, *c, reloaded);
  RefreshOverlays(s, *c, reloaded && kindBefore != s.loadedKind);
  ChooseCell(s, *c);
}

void CharSprite_Draw(Game_CharacterSprite& s) {
  CharSprite_Refresh(s);
  Game_Character* cp = s.character;
  if (!cp || s.loadFailed) return;
  const Game_Character& c = *cp;
  const int32_t t = Map_TileSize();
  // Position, priority and opacity are stored before the visibility checks, so they are current
  // even for a character that ends up not drawn.
  s.screenX = Map_Sat(int64_t{Character_GetScreenX(c, true)} + CurrentMap.shakePixelX);
  s.screenY = Map_Sat(int64_t{Character_GetScreenY(c, true)} + CurrentMap.shakePixelY);
  s.groundY = Map_Sat(int64_t{Character_GetGroundY(c)} + CurrentMap.shakePixelY);
  s.priority = c.alwaysOnTop ? 999 : 0;
  s.blendMode = c.blendMode;
  ChooseCell(s, c);
  // The opacity offsets of effects and a hand-edited software-mode value can leave 0 - 255.
  const int64_t fade = int64_t{c.opacityOffsetEnd} - (int64_t{c.opacityOffsetEnd} - c.opacityOffsetStart) *
                                                         c.opacityFadeLeft / std::max(1, c.opacityFadeFrames);
  // The offset runs linearly from start to end as opacityFadeLeft falls to 0. From -200 to 0 with
  // 10 of 20 frames left it is -100, so opacity 255 becomes 155 when SoftModeFlag is 0.
  const int64_t opacity = std::min<int64_t>(c.opacity, 255 - int64_t{SoftModeFlag}) + fade;
  s.drawOpacity = static_cast<int32_t>(std::clamp<int64_t>(opacity, 0, 255));
  if (opacity <= 0) return;

  const std::vector<int32_t>* base = Gfx_Entry(s.baseEntry);
  if (!base || s.cell < 0 || static_cast<size_t>(s.cell) >= base->size()) return;
  const int32_t zoom = CurrentMap.viewC, scale = MapDraw_ViewScale();
  const int64_t a = CurrentMap.viewA, b = CurrentMap.viewB;
  // Zooms about the point (viewA, viewB): at zoom 200 with viewA 160, x 200 becomes 240. The
  // ground line is zoomed separately because a jump or height lifts y but not the shadow.
  int64_t x = s.screenX + (s.screenX - a) * (zoom - 100) / 100;
  int64_t y = s.screenY + (s.screenY - b) * (zoom - 100) / 100;
  int64_t ground = s.groundY + (s.groundY - b) * (zoom - 100) / 100;
  // Added after zooming, so this shift does not grow with the zoom.
  y += SystemState.characterDrawSetting;
  ground += SystemState.characterDrawSetting;
  const int64_t cw = int64_t{s.cellWidth} * zoom / 100, ch = int64_t{s.cellHeight} * zoom / 100;
  const int64_t viewW = App_ScreenWidth / std::max(1, App_ScreenScale), viewH = App_ScreenHeight / std::max(1, App_ScreenScale);
  // The top edge tests the ground line, not y, so a character lifted out of view still has its
  // shadow drawn.
  if (x + cw < -t || x - cw > viewW + t || ground < -4 * t || y - ch > viewH + t) return;

  if (ScreenMask_InUseFlag()) VuZor::Mask_SetEnabled(c.maskDraw ? 1 : 0);
  const bool bush = InBush(c);
  // In a bush the lower band and the shadow get a third of the opacity, 85 for 255, while the
  // upper band keeps a255.
  const int32_t a255 = s.drawOpacity, aMain = bush ? a255 / 3 : a255;
  SetBlend(c.blendMode, aMain, !bush);
  const Geometry g{Map_Sat(x), Map_Sat(y), zoom, scale, scale == 1 && zoom == 100};

  // Shadow.
  const std::vector<int32_t>* shadow = Gfx_Entry(s.shadowEntry);
  if (shadow && shadow->size() > 1 && ShadowsShown()) {
    const int32_t cell = std::min<int32_t>(std::max(1, s.shadowCell), static_cast<int32_t>(shadow->size()) - 1);
    const int32_t h = std::max(0, c.height);
    const int32_t sax = s.shadowAnchorX * zoom / 100, sh = s.shadowHeight * zoom / 100;
    // Height shrinks the shadow from every side, up to a limit. With height 16, anchor 16 and zoom
    // 100 it loses 4 pixels left and right and 2 at top and bottom. Jumping alone does not shrink
    // it.
    const int32_t sx = std::min(h / 4, 4 * s.shadowAnchorX / 5) * zoom / 100;
    const int32_t sy = std::min(h / 8, s.shadowAnchorX / 2) * zoom / 100;
    const int32_t gy = Map_Sat(ground);
    VuZor::Graphics_DrawStretchGraph((g.x - sax + sx) * scale, (gy - sh + sy) * scale, (g.x + sax - sx) * scale,
                                     (gy - sy) * scale, (*shadow)[static_cast<size_t>(cell)], 1);
  }

  // The chips: the base cell, then each overlay slot's same cell from its own sheet.
  std::vector<Chip> chips;
  chips.push_back({(*base)[static_cast<size_t>(s.cell)], s.cellWidth, s.cellHeight, s.anchorX, s.anchorY});
  for (size_t i = 0; i < s.overlayEntries.size(); ++i) {
    // Slots without a usable graph for this cell are skipped; the others are drawn over the base
    // in slot order.
    const int graph = Gfx_Handle(s.overlayEntries[i], s.cell);
    if (graph != -1)
      chips.push_back({graph, s.overlayCellWidth[i], s.overlayCellHeight[i], s.overlayAnchorX[i], s.overlayAnchorY[i]});
  }
  const bool effects = c.flashLeft > 0 || c.blinkPeriod > 0;
  int32_t offset[3] = {0, 0, 0};
  if (effects) {
    ColourOffsets(c, offset);
    // Brightness stops at 255, so this pass can only darken; brightening is added by the second
    // pass below.
    VuZor::Graphics_SetDrawBrightness(std::min(255, 255 + offset[0]), std::min(255, 255 + offset[1]),
                                      std::min(255, 255 + offset[2]));
  }
  for (const Chip& chip : chips) {
    if (bush) SetBlend(c.blendMode, aMain, false);
    DrawChip(chip, g, bush, c.blendMode, a255, aMain, false);
  }
  if (effects) {
    if (offset[0] > 0 || offset[1] > 0 || offset[2] > 0) {
      VuZor::Graphics_SetDrawBrightness(std::min(255, offset[0]), std::min(255, offset[1]), std::min(255, offset[2]));
      VuZor::Graphics_SetBlendMode(2, 255);
      for (const Chip& chip : chips) {
        if (!bush) VuZor::Graphics_SetBlendMode(2, 255);
        DrawChip(chip, g, bush, c.blendMode, a255, aMain, true);
      }
    }
    // Gives brightness back to the screen tone, not to plain 255, so later draws keep a darkening
    // tone: -55 gives 200.
    const int16_t* tone = SystemState.toneCurrent;
    VuZor::Graphics_SetDrawBrightness(tone[0] < 0 ? 255 + tone[0] : 255, tone[1] < 0 ? 255 + tone[1] : 255,
                                      tone[2] < 0 ? 255 + tone[2] : 255);
  }
}

// Its character may be gone already (the live map is rebuilt before the sprites are).
void CharSprite_Destroy(Game_CharacterSprite& s) { s = Game_CharacterSprite(); }

// Takes over the contents and points the character at the new address. The old sprite still holds
// the character pointer, but the character no longer refers to it. Copying a sprite onto itself is
// skipped, since moving from itself could empty its strings and vectors.
void CharSprite_Copy(Game_CharacterSprite& s, Game_CharacterSprite& from) {
  if (&s == &from) return;
  s = std::move(from);
  if (s.character) s.character->sprite = &s;
}

void CharSprite_MoveConstruct(Game_CharacterSprite& s, Game_CharacterSprite& from) { CharSprite_Copy(s, from); }

// Runs the full refresh without drawing, so the values read by the functions below are current in
// the same frame.
void CharSprite_LoadOverlayChips(Game_Character& character) {
  if (character.sprite) CharSprite_Refresh(*character.sprite);
}

int32_t CharSprite_Columns(const Game_Character& character) {
  return character.sprite ? character.sprite->cellsAcross : 0;
}

int32_t CharSprite_CurrentChip(const Game_Character& character) {
  return character.sprite ? character.sprite->cell : 0;
}

std::vector<std::string> CharSprite_OverlayChipNames(const Game_Character& character) {
  return character.sprite ? character.sprite->overlayNames : std::vector<std::string>();
}
