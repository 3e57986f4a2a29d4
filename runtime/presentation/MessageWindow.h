// The message window (`Game_MessageWindow`): shows the message command's text, types it out,
// holds at pauses and key waits, shows the animated wait cursor once the text is complete and
// closes on a key (or a click), releasing the runner that waits for it. It draws no frame of its
// own. The scene owns the one window; the interpreter and the frame reach it through
// `MsgWin_Current`.
#pragma once

#include <cstdint>

#include "TextLayout.h"

struct Game_MessageWindow {
  Game_TextLayout layout;        // the message text
  Game_TextLayout unusedLayout;
  int32_t unusedInt = 0;
  uint8_t isOpen = 0;
  uint8_t clearedByte = 0;
  uint8_t showCursor = 0;        // the wait cursor is visible
  int32_t cursorGraph = -1;      // the whole wait-cursor image, -1 none
  int32_t positioned = 0;        // 1 once the open window has been placed
  int32_t unreadInt = 0;
  int32_t textY = 0;             // the placed text top, screen pixels
  int32_t unusedInts[2] = {0, 0};
  int32_t openDelay = 0;         // frames left before the window shows
  int32_t clearedInt = 0;
  int32_t cursorAnimCounter = 0; // 0 .. 5 x cursorFrames - 1
  int32_t cursorFrames = 1;      // cells stacked vertically in the cursor image
  int32_t cursorWidth = 0, cursorHeight = 0;  // the whole cursor image
  int32_t unusedInts2[2] = {0, 0};
  uint8_t cursorLoaded = 0;
};

// The scene's message window; null until start-up sets it.
extern Game_MessageWindow* MsgWin_Current;

// Builds both layouts and the fields' start values (no image yet: MsgWin_LoadSkin).
void MsgWin_Construct(Game_MessageWindow& window);
// (Re)loads the wait cursor named in the system database (type 10, data 0).
void MsgWin_LoadSkin(Game_MessageWindow& window);
// Closes the window and lets the waiting runner go on.
void MsgWin_Clear(Game_MessageWindow& window);
// One frame: opens on a pending text, types, holds, takes the closing key. Once per frame.
void MsgWin_Update(Game_MessageWindow& window);
// Draws the wait cursor and the text onto the current draw target (the back screen).
void MsgWin_Draw(Game_MessageWindow& window);
// Deletes the cursor image and frees both layouts.
void MsgWin_Destroy(Game_MessageWindow& window);
