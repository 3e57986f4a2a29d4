// The test-play list screens: F7 shows every picture with its settings, F9 every variable, string
// variable, system value and system string with its name. Each stops the game, darkens the
// screen, shows its list page by page and waits for the author; outside test play they return
// at once.
#pragma once

#include <cstdint>

void Debug_ShowPictureList();
// With resetOffset the list starts again at its left end.
void Debug_ShowVariableList(bool resetOffset);

// The remembered picture page and variable offset (tests).
int32_t Debug_PictureListPage();
int32_t Debug_VariableListOffset();
void Debug_ResetListScreens();
