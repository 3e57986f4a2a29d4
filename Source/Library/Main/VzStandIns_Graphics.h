// Stand-ins for the graphics module's operations that are not built yet: the drawing front, screen
// reads, masks and the display list. Each does nothing and returns the neutral result; the Part that
// builds the real function removes it from here. The built module's headers are included for the
// callers of this one.
#pragma once

#include <cstdint>
#include <vector>

#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzGraphicsHwDisplay.h"
#include "RoVirozeruCapture.h"
#include "VeRiru.h"
#include "RoVirozeruDraw.h"

struct HWND__;

namespace VuZor {

// ---- Displays (the window module and the screen modes read them) -----------------------------------

typedef void (*GRAPHICS_RESTORE_HOOK)();

int Graphics_GetAllow16BitOn32BitModes();  // a 16-bit screen may run on a 32-bit display mode

// ---- What the font module draws with ---------------------------------------------------------------

// Raised by the font module for the length of one string.
extern int Graphics_TextDrawingFlag;
int Graphics_WideStrLen(const char16_t* text);

// 1 once the back end has made its built-in shaders; never without a Direct3D back end.
int GraphicsHw_ShadersReady();

// The front keeps its compact matrices in float (Graphics_GetMatrixDoublePrecision); the model code
// reads this setting, which tests raise to drive its double-precision path.
extern int Graphics_DoubleMatrixMode;

// What the stand-ins above answer; tests set it. The graphics module replaces it with its own state.
struct GRAPHICS_STANDIN_STATE {
  int Allow16On32 = 0;
};
GRAPHICS_STANDIN_STATE& Graphics_StandInState();

}  // namespace VuZor

// The graphics module's start, screen and present functions that the callers of this file use.
#include "RoVirozeruScreen.h"
