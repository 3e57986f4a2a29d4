// The window module's functions for callers beyond the library's Windows side (the runtime, tools),
// in plain values: the window handle is opaque here and no platform header comes with this one.
// VzWindow.h, the Windows side, includes it.
#pragma once

#include <cstdint>

struct HWND__;

namespace VuZor {

// A window handle as held outside the Windows side; the same value as the Windows side's HWND.
typedef ::HWND__* WINDOW_HANDLE;

// ---- The main window ------------------------------------------------------------------------------

// The library's main window; null before the window exists.
WINDOW_HANDLE Window_GetMainWindowHandle();
// A modeless dialog whose keyboard messages the pump routes through dialog handling.
int Window_SetDialogHandle(WINDOW_HANDLE dialog);
// The window class, before start-up (UTF-8, at most 255 units kept): a program that runs one copy
// per document (a game per game folder) names the class after it, so that its double-start check
// refuses only a second copy of the same one.
int Window_SetClassName(const char* text);
// The double-start check, taken before start-up: 1 when a window of the class start-up would
// register is open (in this or another program) or another program claimed it; else 0, and this
// program holds the class's mark from now on, with a display or without, until the window side
// ends (System_End), so that a second copy is refused even while this one has no window.
int Window_ClaimClass();
// Starts loading the video system's libraries on a thread of their own, so that the program's own
// start (its files read meanwhile) and theirs overlap; the first window waits for the load.
void Window_LoadVideoInBackground();
// Starts the window system on the calling thread (the one that will own the windows): 0, or -1
// when no window can be shown (no display), with the system's reason as UTF-8 text in `reason`
// (at most size - 1 bytes kept). A video driver that shows nothing, asked for by name, counts as
// started.
int Window_StartWindowSystem(char* reason, int size);

// ---- Modes, styles and activation -----------------------------------------------------------------

int Window_ChangeWindowMode(int windowed);
int Window_SetStyleMode(uint32_t preset);
int Window_SetMouseCursorVisible(int flag);
int Window_GetActiveFlag();
int Window_SetAlwaysRunFlag(int flag);
int Window_GetAlwaysRunFlag();
int Window_IsClosePosted();
int Window_IsClosing(int acknowledge);
// The caption, as text in the library's character format.
int Window_SetTitleTextAlias(const char* text);
int Window_SetIconId(int id);
// The cursor-display setting (1 shown).
int Window_GetMouseDispFlag();

// ---- Size, scale and position ---------------------------------------------------------------------

// Whether the player may size the window (1), and whether sizing it stretches the screen (scale
// flag 1) or keeps the size scale.
int Window_SetSizeChangeEnable(int resizable, int scaleFlag);
int Window_SetSizeScale(double x, double y);
double Window_GetSizeScale(double* x, double* y);
int Window_SetPosition(int x, int y);
int Window_GetPosition(int* x, int* y);

// ---- Screen rectangles, the cursor clip and system commands ---------------------------------------

// A window's rectangle on the screen; -1 (all four 0) for no window or when the system cannot say.
int Window_GetScreenRect(WINDOW_HANDLE window, int* left, int* top, int* right, int* bottom);
// The screen position of a window's client origin; 0, 0 and -1 for no window.
int Window_GetClientOrigin(WINDOW_HANDLE window, int* x, int* y);
// Confines the cursor to the screen rectangle {left, top, right, bottom}; null frees it. -1 when the
// system has no cursor clip.
int Window_ClipCursorTo(const int* rect);
// Sends a system command (WM_SYSCOMMAND with the command) to the main window; -1 without one.
int Window_SendSysCommand(uint32_t command);
// A hook that the window procedure calls with every message of the main window before its own
// handling (null: none); what it returns is the message's result only when it marks the message
// handled (the Windows side's Window_SetUserProcHandled).
typedef int (*WINDOW_MESSAGE_HOOK)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int Window_SetUserMessageHook(WINDOW_MESSAGE_HOOK hook);
// The client size of a full-screen window on the primary display; 0, 0 and -1 when unknown.
int Window_GetFullScreenClientSize(int* width, int* height);

}  // namespace VuZor
