// The debug text window of test play: a small non-modal dialog beside the game window that
// shows the last 2,000 bytes of the debug text, with a save-log button; and the two window
// callbacks that start-up installs (maximise tracking, monitor enumeration).
#pragma once

#include <cstdint>
#include <string>

#include "RuntimeSystem.h"

struct Debug_WindowState {
  void* mainWindow = nullptr;
  void* debugWindow = nullptr;     // stays set after the window is destroyed
  int32_t openFlag = 0;
  int32_t updatePendingFlag = 0;
  int32_t virtualFullScreenFlag = 0;
  RtSys_Rect monitorRect = {0, 0, 0, 0};
};
extern Debug_WindowState Debug_Window;

// The list that start-up hands to the monitor enumeration.
struct Debug_MonitorList {
  RtSys_Rect* rects;
  int32_t count;
  int32_t capacity;
};

// The dialog template: resource 103, built in code by the platform from this description.
struct Debug_DialogControl {
  int32_t id;
  const char* className;
  const char* text;
  int32_t x, y, width, height;  // dialog units
  uint32_t style;
  uint32_t exStyle;
};
struct Debug_DialogTemplate {
  int32_t resourceId;
  int32_t language;
  const char* caption;
  const char* fontName;
  int32_t fontPoints, fontWeight, fontCharSet;
  int32_t x, y, width, height;
  uint32_t style;
  const Debug_DialogControl* controls;
  int32_t controlCount;
};
const Debug_DialogTemplate& Debug_GetDialogTemplate();

enum {
  Debug_ControlText = 1001,
  Debug_ControlHint = 1003,
  Debug_ControlSaveLog = 1005,
  Debug_ShownBytes = 2000,
};

// Appends code-page text to the debug text. A game that reports or traces every frame would make
// it grow without end: past Debug_TextLimit bytes the oldest lines go, down to half of it.
void Debug_AppendText(const std::string& text);
constexpr size_t Debug_TextLimit = size_t{4} << 20;

void Debug_ShowTextWindow(void* instance);
void Debug_UpdateTextWindow();
void Debug_CloseTextWindow();
int Debug_TextWindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int App_SysCommandHook(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int App_EnumMonitorProc(void* monitor, void* dc, const RtSys_Rect* rect, intptr_t list);

// Back to the closed state (globals' construction; tests).
void Debug_ResetTextWindow();

// What the dialog shows: the text of control 1001, its first visible line and its
// horizontal scroll position in characters, and where the dialog stands.
struct Debug_DialogView {
  bool exists = false;
  bool visible = false;
  bool redraw = true;
  std::string text;
  int32_t firstVisibleLine = 0;
  int32_t horizontalScroll = 0;
  int32_t x = 0, y = 0;
};
const Debug_DialogView& Debug_GetDialogView();
// Sets the horizontal scroll position of control 1001, as the user would by scrolling.
void Debug_SetDialogHorizontalScroll(int32_t position);
