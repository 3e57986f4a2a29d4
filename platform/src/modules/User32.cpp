/*
 * Builds the User32.dll table: clipboard, windows and messages, painting, displays, cursor,
 * keyboard and touch. The six clipboard entries write out name and address, the others go through
 * VZ_PROC. Calls with a text-form suffix are offered in the W form, and ChangeDisplaySettings in
 * the A form too. GetWindowLongW and GetWindowLongPtrW are separate entries, as are their Set and
 * class counterparts.
 */
#include "modules/ModuleTables.h"

#include "vzplat/Clipboard.h"
#include "vzplat/WinInput.h"
#include "vzplat/WinUser.h"

namespace vzplat {

// User32.dll: every function the layer implements, under its Windows name.
static const ProcEntry kProcs[] = {
    {"OpenClipboard", reinterpret_cast<void*>(&OpenClipboard)},
    {"CloseClipboard", reinterpret_cast<void*>(&CloseClipboard)},
    {"EmptyClipboard", reinterpret_cast<void*>(&EmptyClipboard)},
    {"SetClipboardData", reinterpret_cast<void*>(&SetClipboardData)},
    {"GetClipboardData", reinterpret_cast<void*>(&GetClipboardData)},
    {"IsClipboardFormatAvailable", reinterpret_cast<void*>(&IsClipboardFormatAvailable)},
    // windows, classes, messages, timers, painting
    VZ_PROC(RegisterClassExW), VZ_PROC(UnregisterClassW), VZ_PROC(SetClassLongW), VZ_PROC(SetClassLongPtrW),
    VZ_PROC(CreateWindowExW), VZ_PROC(DestroyWindow), VZ_PROC(IsWindow), VZ_PROC(ShowWindow), VZ_PROC(UpdateWindow),
    VZ_PROC(BringWindowToTop), VZ_PROC(SetForegroundWindow), VZ_PROC(GetForegroundWindow), VZ_PROC(SetActiveWindow),
    VZ_PROC(GetDesktopWindow), VZ_PROC(GetWindowThreadProcessId), VZ_PROC(AttachThreadInput), VZ_PROC(FindWindowW),
    VZ_PROC(MoveWindow), VZ_PROC(SetWindowPos), VZ_PROC(GetClientRect), VZ_PROC(GetWindowRect),
    VZ_PROC(AdjustWindowRectEx), VZ_PROC(ClientToScreen), VZ_PROC(GetWindowLongW), VZ_PROC(SetWindowLongW),
    VZ_PROC(GetWindowLongPtrW), VZ_PROC(SetWindowLongPtrW), VZ_PROC(SetWindowTextW), VZ_PROC(PeekMessageW),
    VZ_PROC(GetMessageW), VZ_PROC(TranslateMessage), VZ_PROC(DispatchMessageW), VZ_PROC(PostMessageW),
    VZ_PROC(PostThreadMessageW), VZ_PROC(SendMessageW), VZ_PROC(PostQuitMessage), VZ_PROC(DefWindowProcW),
    VZ_PROC(TranslateAcceleratorW), VZ_PROC(IsDialogMessageW), VZ_PROC(SetTimer), VZ_PROC(KillTimer), VZ_PROC(GetDC),
    VZ_PROC(ReleaseDC), VZ_PROC(BeginPaint), VZ_PROC(EndPaint), VZ_PROC(FillRect),
    // displays, metrics, cursor, message boxes, IME and touch
    VZ_PROC(MessageBoxW), VZ_PROC(GetSystemMetrics), VZ_PROC(SystemParametersInfoW), VZ_PROC(ShowCursor),
    VZ_PROC(SetCursor), VZ_PROC(GetCursorPos), VZ_PROC(SetCursorPos), VZ_PROC(ClipCursor), VZ_PROC(LoadCursorW),
    VZ_PROC(LoadIconW), VZ_PROC(EnumDisplayMonitors), VZ_PROC(GetMonitorInfoW), VZ_PROC(EnumDisplaySettingsW),
    VZ_PROC(ChangeDisplaySettingsW), VZ_PROC(ChangeDisplaySettingsA), VZ_PROC(EnumDisplayDevicesW),
    VZ_PROC(WINNLSEnableIME), VZ_PROC(RegisterTouchWindow),
    // keyboard state and touch input
    VZ_PROC(GetKeyboardState), VZ_PROC(GetTouchInputInfo), VZ_PROC(CloseTouchInputHandle),
};

// An entry belongs to the DLL that exports it on Windows, not to its subject. GetDC, ReleaseDC and
// FillRect therefore stand here, while CreateCompatibleDC, DeleteDC and Rectangle stand in the
// gdi32.dll table. A function put in the wrong table would be listed under a module name where a
// Windows program does not expect it.
const ModuleTable kUser32Module = {"User32.dll", kProcs, sizeof(kProcs) / sizeof(kProcs[0])};

}  // namespace vzplat
