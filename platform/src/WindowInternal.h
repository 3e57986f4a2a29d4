// Shared between the layer's window, desktop and class-lock files.
#pragma once

#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

#include <string>
#include <vector>

struct SDL_Window;

namespace vzplat {

constexpr unsigned USER_TIMER_MINIMUM_MS = 10;

// SDL video, started on first use by the thread that then owns every SDL window.
bool Video_Init();
bool Video_IsVideoThread();

// The layer's own message box (Dialog.cpp), on the video thread: the id of the button pressed,
// `escapeId` for Escape, the close box or a termination signal (0: those do nothing, the first
// button for a signal); 0 when no box could be shown. Every box stays above the program's windows
// (a system-modal one as any other): one hidden behind a full-screen game would leave the player
// before a game that no longer answers.
struct DialogButton {
  int id;
  std::string label;
};
int Dialog_MessageBox(const std::u16string& text, const std::u16string& caption, const std::vector<DialogButton>& buttons,
                      int escapeId);
// Whether the locale's messages are Japanese (the buttons' labels follow it, as Windows' do).
bool Dialog_JapaneseLocale();

// Windows another program destroyed (WindowLost.cpp): from the start of video on X11, the X
// server's errors about the windows noted are the layer's. A window found gone is left alone (SDL
// would wait forever to see it shown) and taken once, to be closed as its close box closes it. A
// window the layer destroys itself is forgotten first, and settled after SDL destroyed it: while a
// lost window is held, the errors SDL meets about resources gone with it are taken too, and once
// it is settled they are faults again.
void WindowLost_Watch();
void WindowLost_Note(SDL_Window* window);
void WindowLost_Forget(SDL_Window* window);
void WindowLost_Settle();
bool WindowLost_IsGone(SDL_Window* window);
// Whether a window of ours other than `window` is gone and the program not yet told.
bool WindowLost_OtherGone(SDL_Window* window);
SDL_Window* WindowLost_Take();

// SDL events of the video thread into posted window messages.
void Window_TranslateSdlEvents();
// From the start of video: the closes SDL reports are noted as it reads them (Window_ClosePending).
void Window_WatchCloses();
int Window_VirtualKeyFromSdl(int keycode, int scancode);
// Remembers where the mouse is, for GetCursorPos without a pointer query (headless drivers).
void Window_NoteCursorInWindow(const RECT& client, int x, int y);

bool Window_FindClientOrigin(HWND window, POINT* origin);
SDL_Window* Window_SdlWindowOf(HWND window);
SDL_Window* Window_EnsureGlWindow(HWND window);
HWND Window_First();
// A swap chain's full-screen state: the window is shown in SDL's desktop full screen while it is on.
void Window_SetSwapChainFullscreen(HWND window, bool full);
SDL_Window* Window_SdlWindowAtPoint(int x, int y);
void Window_ForEachSdlWindow(void (*fn)(SDL_Window*, const RECT& client));
// Shows every window again as the displays now are (after a display-mode change).
void Window_SyncAllToDisplays();

// The colour (0x00BBGGRR) of the last brush that filled part of a window's client area through
// FillRect, black before any: what a present to a rectangle shows around it (a swapped buffer keeps
// nothing of what was there).
COLORREF Window_LastFillColor(HWND window);

// A display's rectangle on the desktop, as a changed display mode leaves it.
bool Desktop_DisplayBounds(int display, RECT* r);
// The driver's record of the mode ChangeDisplaySettings put on a display; false for none (or a
// test display).
bool Desktop_ChangedSdlMode(int display, int* width, int* height, int* refreshRate, unsigned* format);
// Gives every display its desktop mode back (the last window went).
void Desktop_ForgetChangedModes();
// Forgets a display's device context (CreateDCW); false for another kind of context.
bool Desktop_DeleteDisplayDc(HDC dc);

// The double-start lock: held while this process has a window of the class (or claimed it). The
// acquire says whether this process holds it, another does, or no one could be told.
ClassMark Window_ClassLockAcquire(const std::u16string& className);
void Window_ClassLockRelease(const std::u16string& className);
bool Window_ClassLockHeldElsewhere(const std::u16string& className);
// The folder of the lock files, made when missing (the kernel's wall lets files be made there).
std::string Window_ClassLockFolder();

// The window a device context was made for (null: the screen); false for an unknown context.
bool Desktop_WindowOfDc(HDC dc, HWND* window);
// A window's device context shows device-independent bitmaps through the present; memory device
// contexts draw into their DIB sections instead (Bitmaps.cpp).
int Present_SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                              UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info);
int Present_StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                          int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info);
HGDIOBJ Present_SelectObject(HDC dc, HGDIOBJ object);
// The present's renderer of a window goes before the window; a context's selected object with it.
void Present_ForgetWindow(SDL_Window* window);
// The window is going: a GL context made in it moves to a hidden window of its own, so that the
// device drawing with it lives on (as a Direct3D device outlives its window).
void Gpu_ForgetWindow(SDL_Window* window);
// Gives the calling thread back a GL binding it had (a message box's window took it), under the GL
// core's lock as the device's own bindings are.
void Gpu_RestoreBinding(SDL_Window* window, void* context);  // an SDL_GLContext
void Present_ForgetDc(HDC dc);

}  // namespace vzplat
