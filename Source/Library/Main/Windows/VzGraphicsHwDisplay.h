// The displays of the machine with their current settings and modes, the display chosen for full
// screen, and the display-mode change of the software full screen.
#pragma once

#include "RoVirozeru.h"

struct HMONITOR__;

namespace VuZor {

// A display mode; -1 in all four fields stands for no mode.
struct DISPLAY_MODE {
  int Width;
  int Height;
  int ColorBitDepth;
  int RefreshRate;
};

struct DISPLAY_INFO {
  int IsPrimary;
  ::HMONITOR__* Monitor;
  int DpiX, DpiY;  // 0 without a per-monitor DPI
  RECT_I DesktopRect;
  int Width, Height;
  int DesktopWidth, DesktopHeight;
  int ColorBits;
  int RefreshRate;
  char16_t DeviceName[128];
  int ModeCount;
  DISPLAY_MODE* Modes;  // unique, in the order the system lists them
};

struct GRAPHICS_DISPLAY_STATE {
  DISPLAY_INFO* displays;  // null: not built
  int displayCount;
  int primaryIndex;
  int chosenIndex;
  int chosenSet;
  int displayModeChanged;  // the software full screen changed the display mode
};
extern GRAPHICS_DISPLAY_STATE GraphicsDisplay;

int GraphicsHw_SetupDisplayInfo();
// Frees the list; the next reader builds it again. The chosen display stays chosen.
int GraphicsHw_FreeDisplayInfo();
int Graphics_GetDisplayCount();
int Graphics_GetDisplayModeCount(int display);
DISPLAY_MODE* Graphics_GetDisplayModeInfo(DISPLAY_MODE* out, int mode, int display);
int Graphics_SetDisplayIndex(int index);
int Graphics_QueryRefreshRate();
// Switches the display to the mode chosen for the software full screen; 0 or -1.
int GraphicsHw_ChangeDisplayMode();

// A copy of one display's record (its mode array stays the list's); -1 for no such display.
int Graphics_GetDisplayInfo(int index, DISPLAY_INFO* out);
// The chosen display, else the primary one.
int Graphics_GetCurrentDisplayIndex();

}  // namespace VuZor
