// Three small services of the shell: loading the runtime's own images again after the library
// lost its graphics or changed the screen mode, saving the debug text window's log to
// "DebugLog.txt", and copying the text the player points at to the clipboard (F2).
#pragma once

#include <string>

// The library's restore callback: images go back into the graph handles they had.
void App_RestoreGraphicsHook();
// The runtime's own screen-mode switches: every graph handle is made anew from its file.
void App_ReloadAllGraphics();

// Writes the debug log to "DebugLog.txt" with CR LF line ends, opens it with the desktop's
// program for it and reports that it was saved.
void Debug_SaveLog();
// Every run of CRs that ends in an LF becomes that LF, in one pass; other CRs stay.
std::string Debug_CollapseLineEnds(const std::string& text);

// F2: the highlighted choice, or else the text of the topmost drawn string picture under the
// mouse cursor, to the clipboard.
void Debug_CopyPointedText();

// The test-play switch that silences the out-of-map position warning: set at start-up in test
// play when "Game_PosErrorStop.txt" lies in the game folder.
void App_CheckPositionWarningFile();
bool Debug_PositionWarningOff();
void Debug_SetPositionWarningOff(bool off);
