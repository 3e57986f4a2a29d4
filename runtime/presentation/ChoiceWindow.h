// The choice window (`Game_ChoiceWindow`): the choice command's texts one per line in a frame
// drawn from a nine-part window image, with an animated, blinking nine-part cursor over the
// selected line. Keys or the mouse pick a choice; the window writes the result into the waiting
// runner and closes. The scene owns the one window; the interpreter and the frame reach it
// through `ChoiceWin_Current`.
#pragma once

#include <cstdint>
#include <vector>

#include "TextLayout.h"

struct Game_ChoiceWindow {
  Game_TextLayout layout;  // choice lines, one choice each
  int32_t fadeIn = 0;      // 1 the frame fades in, 0 no frame
  uint8_t isOpen = 0;
  uint8_t clearedBytes[2] = {0, 0};
  std::vector<int32_t> windowCells;  // whole image, then its 3 x 3 cells row by row
  std::vector<int32_t> cursorCells;  // whole image, then 9 cells per animation frame
  int32_t windowCellWidth = 0, cursorCellWidth = 0, windowCellHeight = 0, cursorCellHeight = 0;
  int32_t cursorFrames = 1;
  int32_t cursorAnimCounter = 0;
  int32_t cursorGraph = -1;
  int32_t alpha = 0;  // the frame's opacity
  int32_t blinkPhase = 0, blinkAlpha = 0;
  int32_t cursor = 0;  // the selected choice, or a special result
  int32_t active = 0;  // placed and drawn
  int32_t windowX = 0, windowY = 0;
  int32_t textWidth = 0, textHeight = 0;
  int32_t cursorFramesLoaded = 1;
  int32_t openDelay = 0;  // frames before the text shows and keys count
  int32_t noEffectInt = 0;
  uint8_t windowLoaded = 0, cursorLoaded = 0;
};

// The scene's choice window; null until start-up sets it.
extern Game_ChoiceWindow* ChoiceWin_Current;

// Builds the layout (choice lines) and the start values; ChoiceWin_LoadSkin loads the images.
void ChoiceWin_Construct(Game_ChoiceWindow& window);
// (Re)loads the window and cursor images named in the system database (type 10, data 1 and 2).
void ChoiceWin_LoadSkin(Game_ChoiceWindow& window);
void ChoiceWin_ReleaseImages(Game_ChoiceWindow& window);
// Lays out the pending choices and picks the first cursor.
void ChoiceWin_Open(Game_ChoiceWindow& window);
// One frame: opens on pending choices, takes keys and the mouse. Once per frame, before the
// message window's update.
void ChoiceWin_Update(Game_ChoiceWindow& window);
// Frame, cursor and text onto the current draw target (the back screen), after the message window.
void ChoiceWin_Draw(Game_ChoiceWindow& window);
// Stores the result in the waiting runner, releases it and closes.
void ChoiceWin_Clear(Game_ChoiceWindow& window);
// Releases the images and frees the layout.
void ChoiceWin_Destroy(Game_ChoiceWindow& window);

// The rectangle of choice `index` that the cursor covers (mouse: the hover rectangle, without the
// bottom margin of current data). False for a choice that has no line.
bool ChoiceWin_CursorRect(const Game_ChoiceWindow& window, int32_t index, bool hover, int32_t rect[4]);
