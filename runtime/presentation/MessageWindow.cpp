/*
 * Carries a message text from the pending text in SystemInfo to the screen and back to a closed
 * window. An update opens the window, counts down its opening delay, types the text, holds for
 * keys and at last clears; each stage returns early, so a frame handles one stage. Clearing resets
 * the window, the shared message state and the runner waiting for it together. Drawing relies on
 * the counter, flags and placement that the updates leave behind. A window is constructed first,
 * then given its cursor image.
 */
#include "MessageWindow.h"

#include <algorithm>

#include "Database.h"
#include "GraphicCache.h"
#include "RichText.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"
#include "SystemState.h"
#include "interpreter/CommandInterpreter.h"
#include "shell/GameInput.h"

Game_MessageWindow* MsgWin_Current = nullptr;

namespace {

// A stored coordinate of -1 selects a default computed from the real screen size, so only explicit
// coordinates are multiplied by the text scale. On a 640 x 480 screen the defaults are x = 640 / 2
// / 20 = 16 and y = 480 x 9.5 / 15 = 304.
void Place(Game_MessageWindow& w) {
  const Game_SystemState& s = SystemState;
  const int32_t scale = Text_PixelScale();
  w.layout.originX = static_cast<float>(s.messageWindowX == -1 ? App_ScreenWidth / 2 / 20 : s.messageWindowX * scale);
  const int32_t y = s.messageWindowY == -1 ? static_cast<int32_t>(App_ScreenHeight * 9.5 / 15.0) : s.messageWindowY * scale;
  w.textY = y;
  w.positioned = 1;
  w.layout.originY = static_cast<float>(y);
}

bool CloseKey() {
  const GameInput_StateRecord& in = Game_InputState;
  return in.decidePressed || in.cancelPressed || (SystemState.mouseForMessages == 1 && in.mouseLeftPressed);
}

}  // namespace

// The assignment overwrites cursorGraph with -1 without deleting a graph, so a window that already
// holds an image must go through MsgWin_Destroy first.
void MsgWin_Construct(Game_MessageWindow& w) {
  w = Game_MessageWindow();
  Text_ConstructLayout(w.layout);
  Text_ConstructLayout(w.unusedLayout);
}

void MsgWin_LoadSkin(Game_MessageWindow& w) {
  if (w.cursorGraph != -1) VuZor::Graphics_DeleteGraphHandle(w.cursorGraph, 0);
  w.cursorGraph = -1;
  w.unusedInt = 0;
  w.isOpen = w.clearedByte = w.showCursor = 0;
  w.positioned = w.unreadInt = w.textY = 0;
  w.unusedInts[0] = w.unusedInts[1] = 0;
  w.openDelay = w.clearedInt = w.cursorAnimCounter = 0;
  w.unusedInts2[0] = w.unusedInts2[1] = 0;
  const std::string file = Db_ReadString(Db_SystemDb, 10, 0, 0);
  const int32_t frames = Db_ReadInt(Db_SystemDb, 10, 0, 1);
  // At least one frame, because the count is a divisor when the cursor is drawn.
  w.cursorFrames = frames >= 1 ? frames : 1;
  w.cursorGraph = Gfx_LoadDividedGraphic(1, 1, nullptr, 0, file);
  w.cursorLoaded = w.cursorGraph != -1;
  w.layout.colorTableDirty = 1;
  int width = 0, height = 0;
  if (w.cursorGraph != -1) VuZor::Graphics_QueryGraphSize(w.cursorGraph, &width, &height);
  w.cursorWidth = width;
  w.cursorHeight = height;
}

void MsgWin_Clear(Game_MessageWindow& w) {
  Game_SystemInfo& info = SystemInfo;
  w.showCursor = 0;
  w.layout.sourceText.clear();
  w.isOpen = 0;
  // The owner must be released before the lines below reset windowState and forget the pointer;
  // otherwise its waitWindow would stay set.
  if (info.windowState[0] == 1 && Interp_MessageOwner) Interp_MessageOwner->waitWindow = false;
  info.closeWhenFinished = 0;
  info.messagePendingText.clear();
  info.windowState[0] = -1;
  Interp_MessageOwner = nullptr;
  info.messageOwnerRunner = 0;
  info.windowOnScreen = 0;
  info.choiceWithMessage = 0;
  info.followUpFlag = 0;
  w.clearedInt = 0;
}

void MsgWin_Update(Game_MessageWindow& w) {
  Game_SystemInfo& info = SystemInfo;
  Game_TextLayout& l = w.layout;
  info.windowByte = 0;
  info.messageWindowShown = w.isOpen ? 1 : 0;
  // Each cell lasts five updates: with 3 cells the counter runs from 0 to 14, and 7 shows cell 1.
  w.cursorAnimCounter = (w.cursorAnimCounter + 1) % (std::max(w.cursorFrames, 1) * 5);
  if (w.openDelay > 0) {
    // Placed again as the delay ends, so a position changed during the wait still counts.
    if (--w.openDelay == 0) Place(w);
    return;
  }
  Text_AdvanceTyping(l);
  if (w.isOpen) {
    if (!info.choiceWithMessage && info.closeWhenFinished) {
      MsgWin_Clear(w);
      return;
    }
    if (l.waitingForKey) {
      w.showCursor = 1;
      // The key that releases the wait does not also close the window.
      if (CloseKey()) l.waitingForKey = 0;
      return;
    }
    if (!Text_TypingDone(l)) return;
    info.windowByte = 1;
    w.showCursor = 1;
    if (!info.choiceWithMessage) {
      if (CloseKey()) MsgWin_Clear(w);
      if (l.closeWhenShown) MsgWin_Clear(w);
    } else {
      // With a choice attached, keys do not close the window here; it stays until followUpFlag is
      // set.
      w.showCursor = 0;
      if (info.followUpFlag) MsgWin_Clear(w);
    }
    return;
  }
  // The pending text stays set while the window is open; isOpen keeps it from being opened again,
  // and MsgWin_Clear empties it.
  if (!info.messagePendingText.empty()) {
    w.isOpen = 1;
    l.typingSpeed = static_cast<float>(SystemState.messageSpeed);
    info.windowOnScreen = 1;
    l.laidOutText.clear();
    l.sourceText = info.messagePendingText;
    w.openDelay = Interp_DataVersionWord() >= 315 ? info.tailNumbers[3] : SystemState.messageWait;
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    Place(w);
    return;
  }
  if (w.positioned) {
    w.positioned = 0;
    info.windowOnScreen = 0;
  }
}

void MsgWin_Draw(Game_MessageWindow& w) {
  if (w.cursorLoaded && w.showCursor && w.cursorGraph != -1) {
    const Game_SystemState& s = SystemState;
    if (SoftModeFlag == 1) VuZor::Graphics_SetBlendMode(1, 254);
    else VuZor::Graphics_SetBlendMode(0, 255);
    const int32_t frames = std::max(w.cursorFrames, 1);
    const int32_t ch = w.cursorHeight / frames;
    // For an image 96 pixels high with 4 frames, ch is 24; counter 12 gives cell 12 / 5 = 2, so
    // srcY is 48.
    const int32_t srcY = (w.cursorAnimCounter / 5) * ch;
    const int32_t cx = s.pauseCursorX;
    const int32_t left = cx - w.cursorWidth / 2;
    const bool doubled = Text_PixelScale() == 2;
    // The cell is a temporary graph made for each draw, so it must be deleted here or handles
    // would pile up every frame.
    auto stretchCell = [&](int32_t y1, int32_t y2) {
      const int32_t cell = VuZor::Graphics_DeriveGraph(0, srcY, w.cursorWidth, ch, w.cursorGraph);
      if (cell == -1) return;
      VuZor::Graphics_DrawStretchGraph(left * 2, y1, (cx + w.cursorWidth - w.cursorWidth / 2) * 2, y2, cell, 1);
      VuZor::Graphics_DeleteGraphHandle(cell, 0);
    };
    if (s.messageWindowY == -1) {
      const int32_t y = static_cast<int32_t>(App_ScreenHeight * 14.2 / 15.0);
      if (!doubled) VuZor::Graphics_DrawGraphPart(left, y, 0, srcY, w.cursorWidth, ch, w.cursorGraph, 1, 0, 0);
      else stretchCell(y, (ch + static_cast<int32_t>(App_TileSize * 14.2)) * 2);
    } else {
      int32_t y = std::min(s.messageWindowY + s.pauseCursorY, static_cast<int32_t>(App_ScreenHeight * 14.5 / 15.0));
      y = std::max(y, 0);
      if (!doubled) VuZor::Graphics_DrawGraphPart(left, y, 0, srcY, w.cursorWidth, ch, w.cursorGraph, 1, 0, 0);
      else stretchCell(y * 2, (w.cursorHeight * 2) / frames + y * 2);
    }
  }
  if (w.openDelay <= 0) {
    VuZor::Graphics_SetBlendMode(0, 255);
    Text_DrawRich(w.layout, true, 0.0, 1.0, 1.0);
  }
}

void MsgWin_Destroy(Game_MessageWindow& w) {
  if (w.cursorGraph != -1) VuZor::Graphics_DeleteGraphHandle(w.cursorGraph, 0);
  // Reset so that a later MsgWin_LoadSkin or second destroy does not delete the same handle again.
  w.cursorGraph = -1;
  w.cursorLoaded = 0;
  Text_DestroyLayout(w.layout);
  Text_DestroyLayout(w.unusedLayout);
}
