/*
 * Runs the choice window frame by frame and hands its result to the waiting runner.
 * ChoiceWin_Update opens the window when choicePendingText is filled: ChoiceWin_Open lays out and
 * measures the lines, then Place turns that size into a position. While it is open, keys and mouse
 * move `cursor`, and every ending goes through ChoiceWin_Clear, which takes the result from
 * `cursor`, so that must be set first. Elements 2 to 5 of SystemInfo.windowState carry the choice
 * count, cancel result, key flags and branch indent. Sizes and offsets follow other rules for data
 * before version 230.
 */
#include "ChoiceWindow.h"

#include <algorithm>
#include <cstdlib>

#include "Database.h"
#include "GraphicCache.h"
#include "RichText.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SoundManager.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "SystemState.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"
#include "shell/GameInput.h"

Game_ChoiceWindow* ChoiceWin_Current = nullptr;

namespace {

int32_t ChoiceCount() { return SystemInfo.windowState[2]; }
int32_t CancelResult() { return SystemInfo.windowState[3]; }
// Value 1 lets the left key end the choice with 98, value 2 the right key with 99, and value 4
// makes a forced close give 100.
int32_t ChoiceFlags() { return SystemInfo.windowState[4]; }

// A choice without a line of its own has height 0 and cannot be chosen.
int32_t LineHeight(const Game_TextLayout& l, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < l.lineHeights.size() ? l.lineHeights[static_cast<size_t>(i)] : 0;
}
int32_t LineTop(const Game_TextLayout& l, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < l.lineTops.size() ? l.lineTops[static_cast<size_t>(i)] : 0;
}

// The second remainder is needed because % keeps the sign: with 3 choices -1 becomes 2, so moving
// up from the first choice lands on the last. `count` must not be 0, which the callers check
// beforehand.
int32_t Wrap(int32_t v, int32_t count) { return ((v % count) + count) % count; }

// Moves by `step` (+1 or -1) from `from` past choices of height 0, at most one round.
int32_t Skip(const Game_TextLayout& l, int32_t from, int32_t step, int32_t count) {
  int32_t c = Wrap(from, count);
  // With heights 20, 0, 20, moving down from choice 0 starts at 1 and ends at 2. The bound on n
  // ends the loop when all heights are 0, and the starting choice comes back.
  for (int32_t n = 0; n < count && LineHeight(l, c) == 0; ++n) c = Wrap(c + step, count);
  return c;
}

void PlaySound(int32_t which) { GameSound_PlaySystemSe(SystemState.choiceSounds[which]); }
enum { kDecideSound = 0, kCursorSound = 1, kCancelSound = 2 };

// Older data: the step of the tile size (48, 40, 32 give 3, 2, 1; others 0).
int32_t TileStep() {
  switch (App_TileSize) {
    case 48: return 3;
    case 40: return 2;
    case 32: return 1;
    default: return 0;
  }
}

// Gives -1 for a cell the list lacks; DrawNineSlice then leaves that part out.
int32_t Cell(const std::vector<int32_t>& cells, size_t i) { return i < cells.size() ? cells[i] : -1; }

void DrawNineSlice(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t cw, int32_t ch,
                   const std::vector<int32_t>& cells, size_t first) {
  const int32_t s = Text_PixelScale();
  // Parts are numbered 1 to 9 row by row, and `first` is the list index of part 1. Callers pass
  // unscaled coordinates, as the pixel scale is applied here.
  auto part = [&](size_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
    const int32_t graph = Cell(cells, first + n - 1);
    if (graph > 0) VuZor::Graphics_DrawStretchGraph(a * s, b * s, c * s, d * s, graph, 1);
  };
  // Corners keep the cell size, edges stretch along one axis and the middle (part 5) along both.
  part(1, x1, y1, x1 + cw, y1 + ch);
  part(3, x2 - cw, y1, x2, y1 + ch);
  part(2, x1 + cw, y1, x2 - cw, y1 + ch);
  part(4, x1, y1 + ch, x1 + cw, y2 - ch);
  part(6, x2 - cw, y1 + ch, x2, y2 - ch);
  part(5, x1 + cw, y1 + ch, x2 - cw, y2 - ch);
  part(7, x1, y2 - ch, x1 + cw, y2);
  part(9, x2 - cw, y2 - ch, x2, y2);
  part(8, x1 + cw, y2 - ch, x2 - cw, y2);
}

void Place(Game_ChoiceWindow& w) {
  const Game_SystemState& s = SystemState;
  const int32_t ps = Text_PixelScale();
  const int32_t x = s.choiceWindowX == -1 ? 10 * App_TileSize : s.choiceWindowX;
  // X is the window's centre, while a set Y is its top edge. With X unset and tile size 32 the
  // centre is 320, so a text 120 wide starts at 260.
  w.windowX = x - w.textWidth / 2;
  w.windowY = s.choiceWindowY == -1 ? 170 / ps - w.textHeight / 2 : s.choiceWindowY;
  if (Interp_DataVersionWord() >= 230) {
    w.layout.originX = static_cast<float>(w.windowX * ps);
    // Only the vertical margin moves the text; ChoiceWin_Draw adds the horizontal one outside
    // windowX.
    w.layout.originY = static_cast<float>((w.windowY + s.choiceMarginY) * ps);
  } else {
    const int32_t inset = (4 * App_TileSize) / 10 + 2;
    w.layout.originX = static_cast<float>((w.windowX + inset) * ps);
    w.layout.originY = static_cast<float>((w.windowY + inset) * ps);
  }
}

void Decide(Game_ChoiceWindow& w, int32_t result, int32_t sound) {
  // Set before the clear, which stores this value for the runner.
  w.cursor = result;
  ChoiceWin_Clear(w);
  PlaySound(sound);
}

}  // namespace

void ChoiceWin_Construct(Game_ChoiceWindow& w) {
  w = Game_ChoiceWindow();
  Text_ConstructLayout(w.layout);
  w.layout.choiceLines = 1;
}

void ChoiceWin_ReleaseImages(Game_ChoiceWindow& w) {
  // The cursor's whole image is deleted here and skipped in the loop below, where cursorCells may
  // hold the same handle. `deleted` keeps any other repeated handle from being deleted twice.
  if (w.cursorLoaded) {
    VuZor::Graphics_DeleteGraphHandle(w.cursorGraph, 0);
    w.cursorLoaded = 0;
  }
  std::vector<int32_t> deleted;
  for (const std::vector<int32_t>* cells : {&w.windowCells, &w.cursorCells})
    for (int32_t h : *cells) {
      if (h <= 0 || h == w.cursorGraph || std::find(deleted.begin(), deleted.end(), h) != deleted.end()) continue;
      VuZor::Graphics_DeleteGraphHandle(h, 0);
      deleted.push_back(h);
    }
  w.windowCells.clear();
  w.cursorCells.clear();
  w.cursorGraph = -1;
}

void ChoiceWin_LoadSkin(Game_ChoiceWindow& w) {
  ChoiceWin_ReleaseImages(w);
  const std::string windowFile = Db_ReadString(Db_SystemDb, 10, 1, 0);
  const std::string cursorFile = Db_ReadString(Db_SystemDb, 10, 2, 0);
  const int32_t frames = Db_ReadInt(Db_SystemDb, 10, 2, 1);
  // The frames are stacked vertically, so the image is cut into 3 columns and 3 * n rows. A
  // setting below 1 counts as one frame.
  const int32_t n = frames >= 1 ? frames : 1;
  w.cursorFrames = w.cursorFramesLoaded = n;
  const int32_t whole = Gfx_LoadDividedGraphic(3, 3, &w.windowCells, 0, windowFile);
  int width = 0, height = 0;
  if (whole == -1) {
    w.windowLoaded = 0;
    w.windowCellWidth = w.windowCellHeight = 0;
  } else {
    w.windowLoaded = 1;
    VuZor::Graphics_QueryGraphSize(whole, &width, &height);
    w.windowCellWidth = width / 3;
    w.windowCellHeight = height / 3;
    // The list owns the whole image as its first element.
    if (w.windowCells.empty()) w.windowCells.push_back(whole);
  }
  w.cursorGraph = Gfx_LoadDividedGraphic(3, 3 * n, &w.cursorCells, 0, cursorFile);
  if (w.cursorGraph == -1) {
    w.cursorLoaded = 0;
    w.cursorCellWidth = w.cursorCellHeight = 0;
    return;
  }
  w.cursorLoaded = 1;
  VuZor::Graphics_QueryGraphSize(w.cursorGraph, &width, &height);
  w.cursorCellWidth = width / 3;
  // An image of 48 x 96 with 2 frames has cells of 16 x 16. One 24 high with 9 frames gives 24 /
  // 27 = 0, which raises the message below.
  w.cursorCellHeight = height / (3 * n);
  if (w.cursorCellHeight == 0)
    App_ShowErrorMessage(true, RtSys_Msg(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                         RtSys_Msg(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                         RtSys_Msg(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
}

void ChoiceWin_Open(Game_ChoiceWindow& w) {
  Game_SystemInfo& info = SystemInfo;
  Game_TextLayout& l = w.layout;
  const int32_t count = ChoiceCount();
  // The preset choice serves one opening and is then set back to 0. The inner max keeps the upper
  // bound from falling below 0 when there are no choices.
  w.cursor = std::clamp(SystemState.nextChoiceInitial, 0, std::max(count - 1, 0));
  SystemState.nextChoiceInitial = 0;
  // Replaces the delay of 4 that ChoiceWin_Update sets, so that assignment must stay ahead of the
  // call to this method.
  if (info.choiceWithMessage) w.openDelay = SystemState.messageWait;
  if (!info.choicePendingText.empty()) {
    l.laidOutText.clear();
    l.sourceText = info.choicePendingText;
  }
  const uint8_t showAll = l.showAll;
  l.showAll = 1;
  Text_DrawRich(l, false, 0.0, 1.0, 1.0);
  l.showAll = showAll;
  // With nothing to choose, the window closes at once with the cancel result. The clear also
  // empties the pending text, without which the next update would open the window again.
  if (l.lineTops.empty() || count < 1) {
    w.cursor = CancelResult();
    ChoiceWin_Clear(w);
    info.choiceCursor = w.cursor;
    return;
  }
  w.cursor = Skip(l, w.cursor, 1, count);
  w.textWidth = l.lineWidths.empty() ? 0 : *std::max_element(l.lineWidths.begin(), l.lineWidths.end());
  const int32_t last = static_cast<int32_t>(l.lineTops.size()) - 1;
  w.textHeight = LineTop(l, last) + LineHeight(l, last);
  if (Interp_DataVersionWord() < 230) {
    w.textWidth += 26;
    w.textHeight += 26;
  }
}

bool ChoiceWin_CursorRect(const Game_ChoiceWindow& w, int32_t index, bool hover, int32_t r[4]) {
  const Game_TextLayout& l = w.layout;
  if (index < 0 || index >= ChoiceCount() || LineHeight(l, index) == 0) return false;
  const int32_t top = LineTop(l, index), height = LineHeight(l, index);
  if (Interp_DataVersionWord() >= 230) {
    const int32_t ps = Text_PixelScale();
    const int32_t d = std::min(SystemState.choiceMarginX, 4) / ps, e = 3 / ps;
    const int32_t offset = SystemState.choiceMarginY;
    r[0] = w.windowX - d;
    r[2] = w.windowX + d + w.textWidth;
    // At pixel scale 1, with windowY 100, margin 10 and a line at top 24 of height 24, the cursor
    // covers 131 to 161 and the hover rectangle 131 to 158.
    r[1] = w.windowY + top - e + offset;
    r[3] = w.windowY + top + height + (hover ? 0 : e) + offset;
  } else {
    // Indexed by TileStep, so the first entry serves every tile size other than 32, 40 and 48.
    static const int32_t kX1[4] = {-3, -8, -8, -13}, kX2[4] = {-9, 3, 13, 21};
    const int32_t t = TileStep();
    const int32_t a = (4 * App_TileSize) / 10, b = (2 * App_TileSize) / 10;
    r[0] = w.windowX + a + b + kX1[t];
    r[2] = w.windowX + w.textWidth - a + kX2[t];
    r[1] = w.windowY + top + a + (t == 0 ? 1 : 0);
    r[3] = w.windowY + top + height + 3 + a;
  }
  return true;
}

void ChoiceWin_Update(Game_ChoiceWindow& w) {
  Game_SystemInfo& info = SystemInfo;
  Game_TextLayout& l = w.layout;
  w.blinkPhase = (w.blinkPhase + 3) % 140;
  // Swings between 255 at phase 0 and 185 at phase 70.
  w.blinkAlpha = std::abs(w.blinkPhase - 70) + 185;
  // Each cursor picture lasts five updates: with 2 frames the counter runs from 0 to 9.
  w.cursorAnimCounter = (w.cursorAnimCounter + 1) % (std::max(w.cursorFrames, 1) * 5);
  // A choice tied to a message goes on only while windowByte is set, any other choice only while
  // it is clear. Until then the cursor is reported as -1.
  if ((info.choiceWithMessage != 0) != (info.windowByte != 0)) {
    info.choiceCursor = -1;
    return;
  }
  if (w.openDelay > 0) {
    // Typing, fading and input stand still during the delay, which runs three times as fast once
    // the frame is opaque.
    w.openDelay -= w.alpha == 255 ? 3 : 1;
    return;
  }
  Text_AdvanceTyping(l);
  // A fade from 0 passes 64, 128 and 192 and is opaque at the fourth update.
  if (w.active && w.fadeIn) w.alpha = std::min(255, w.alpha + 64);
  else w.alpha = std::max(0, w.alpha - 60);

  if (w.isOpen) {
    // Input counts only once the text is complete, and a forced close waits for that too.
    if (!Text_TypingDone(l)) return;
    const int32_t flags = ChoiceFlags();
    if (info.forceClose) {
      if (flags & 4) w.cursor = 100;
      ChoiceWin_Clear(w);
      return;
    }
    const GameInput_StateRecord& in = Game_InputState;
    const int32_t count = ChoiceCount();
    if (count >= 1) {
      if (in.newDirection == 8) {
        w.cursor = Skip(l, w.cursor - 1, -1, count);
        PlaySound(kCursorSound);
      } else if (in.newDirection == 2) {
        w.cursor = Skip(l, w.cursor + 1, 1, count);
        PlaySound(kCursorSound);
      }
    }
    // These checks do not exclude one another. The first decision releases the runner, so a second
    // one in the same frame leaves the stored branch as it is.
    if (in.decidePressed) Decide(w, w.cursor, kDecideSound);
    if (CancelResult() != -1 && in.cancelPressed) Decide(w, CancelResult(), kCancelSound);
    if ((flags & 1) && in.leftPressed) Decide(w, 98, kCancelSound);
    if ((flags & 2) && in.rightPressed) Decide(w, 99, kCancelSound);
    if (SystemState.mouseForMessages == 1) {
      for (int32_t i = 0; i < count; ++i) {
        int32_t r[4];
        // Where the rectangles of neighbouring lines overlap, the break gives the choice with the
        // lower index.
        if (ChoiceWin_CursorRect(w, i, true, r) && in.mouseX > r[0] && in.mouseX < r[2] && in.mouseY > r[1] &&
            in.mouseY < r[3]) {
          w.cursor = i;
          break;
        }
      }
      if (in.mouseLeftPressed) Decide(w, w.cursor, kDecideSound);
      if (in.mouseRightPressed && CancelResult() != -1) Decide(w, CancelResult(), kCancelSound);
    }
    info.choiceCursor = w.cursor;
    return;
  }
  if (!info.choicePendingText.empty()) {
    w.isOpen = 1;
    info.windowOnScreen = 1;
    w.active = 1;
    w.openDelay = 4;
    ChoiceWin_Open(w);
    if (SystemState.showChoiceWindow == 0) {
      w.fadeIn = 0;
      w.alpha = 0;
    } else if (SystemState.showChoiceWindow == 1) {
      w.fadeIn = 1;
    }
    // Needs the width and height that ChoiceWin_Open has just measured.
    Place(w);
    return;
  }
  if (w.active) {
    w.active = 0;
    info.windowOnScreen = 0;
  }
  info.choiceCursor = -1;
}

void ChoiceWin_Clear(Game_ChoiceWindow& w) {
  Game_SystemInfo& info = SystemInfo;
  w.layout.sourceText.clear();
  w.isOpen = 0;
  w.clearedBytes[0] = 0;
  w.active = 0;
  const int32_t indent = info.windowState[5];
  if (indent != -1 && Interp_ChoiceOwner) {
    // Choice 0 is stored as 2 and a result of 98 as 100. An indent outside 0 to 499 stores
    // nothing, but the runner is still released from its wait.
    if (indent >= 0 && indent < 500) Interp_ChoiceOwner->branchState[indent] = w.cursor + 2;
    Interp_ChoiceOwner->waitWindow = false;
  }
  info.choicePendingText.clear();
  info.windowState[5] = -1;
  Interp_ChoiceOwner = nullptr;
  info.choiceOwnerRunner = 0;
  info.windowOnScreen = 0;
  info.forceClose = 0;
  info.closeWhenFinished = 0;
  w.noEffectInt = 0;
  w.alpha = 0;
  info.followUpFlag = info.choiceWithMessage ? 1 : 0;
}

void ChoiceWin_Draw(Game_ChoiceWindow& w) {
  if (!w.active) return;
  const Game_SystemState& s = SystemState;
  const bool current = Interp_DataVersionWord() >= 230;
  if (w.alpha != 0 && w.windowLoaded) {
    if (w.alpha == 255) VuZor::Graphics_SetBlendMode(0, 255);
    else VuZor::Graphics_SetBlendMode(1, w.alpha);
    int32_t x1, x2, y1 = w.windowY, y2;
    if (current) {
      x1 = w.windowX - s.choiceMarginX;
      x2 = w.windowX + s.choiceMarginX + w.textWidth;
      y2 = w.windowY + 2 * s.choiceMarginY + w.textHeight;
    } else {
      static const int32_t kX2[4] = {-8, 3, 13, 16}, kY2[4] = {-10, 2, 8, 12};
      const int32_t t = TileStep();
      x1 = t == 0 ? w.windowX - 1 : w.windowX;
      x2 = w.windowX + w.textWidth + kX2[t];
      // Tile size 40 adds 8 here, but only 2 for data before version 228.
      y2 = w.windowY + w.textHeight + (t == 2 && Interp_DataVersionWord() < 228 ? 2 : kY2[t]);
    }
    DrawNineSlice(x1, y1, x2, y2, w.windowCellWidth, w.windowCellHeight, w.windowCells, 1);
  }
  int32_t r[4];
  // The cursor waits for an opaque frame, or shows at once when there is none. A result beyond the
  // last choice has no rectangle and so no cursor.
  if ((w.fadeIn == 0 || w.alpha == 255) && w.cursor >= 0 && w.cursorLoaded && ChoiceWin_CursorRect(w, w.cursor, false, r)) {
    VuZor::Graphics_SetBlendMode(s.choiceCursorMode + 1, w.blinkAlpha);
    // Counter 7 gives frame 1, whose cells begin at index 10: index 0 is the whole image, and 1 to
    // 9 are frame 0.
    const int32_t p = std::min(w.cursorFrames, w.cursorAnimCounter / 5);
    DrawNineSlice(r[0], r[1], r[2], r[3], w.cursorCellWidth, w.cursorCellHeight, w.cursorCells, static_cast<size_t>(9 * p + 1));
  }
  // Ends the cursor's blend mode, which would otherwise carry over to the text.
  VuZor::Graphics_SetBlendMode(0, 255);
  if (w.openDelay <= 0) Text_DrawRich(w.layout, true, 0.0, 1.0, 1.0);
}

void ChoiceWin_Destroy(Game_ChoiceWindow& w) {
  ChoiceWin_ReleaseImages(w);
  Text_DestroyLayout(w.layout);
}

