// The system values' services as the media library provides them.
#include <ctime>

#include "Variables.h"
#include "VzWinAPI.h"

// The media library's operations the system values call (their modules declare them as well).
namespace VuZor {
double Window_GetSizeScale(double* x, double* y);
int Window_SetSizeScale(double x, double y);
int Window_SetStyleMode(uint32_t preset);
int Window_ChangeWindowMode(int windowed);
int Window_SetMouseCursorVisible(int flag);
int Window_GetActiveFlag();
int Window_GetPosition(int* x, int* y);
int Window_SetPosition(int x, int y);
HWND Window_GetMainWindowHandle();
int Input_SetMousePosition(int x, int y);
int Graphics_SetDrawTarget(int target);
int Graphics_UsesHardware();
int Sound_SetFrequency(int frequency, int soundHandle);
int System_GetMillisecondCount();
}  // namespace VuZor

namespace {

constexpr UINT kWmSysCommand = 0x0112;
constexpr int kSmCxFullScreen = 16;
constexpr int kSmCyFullScreen = 17;

double GetSizeScale(double* x, double* y) { return VuZor::Window_GetSizeScale(x, y); }
void SetSizeScale(double x, double y) { VuZor::Window_SetSizeScale(x, y); }
void SetStyleMode(int preset) { VuZor::Window_SetStyleMode(static_cast<uint32_t>(preset)); }
void ChangeWindowMode(int windowed) { VuZor::Window_ChangeWindowMode(windowed); }
void SetMouseCursorVisible(int flag) { VuZor::Window_SetMouseCursorVisible(flag); }
void GetWindowPosition(int* x, int* y) { VuZor::Window_GetPosition(x, y); }
void SetWindowPosition(int x, int y) { VuZor::Window_SetPosition(x, y); }

void SysCommand(unsigned command) {
  VuZor::WinAPI_LoadOnFirstUse();
  HWND window = VuZor::Window_GetMainWindowHandle();
  if (window && VuZor::WinAPIData.SendMessageW)
    VuZor::WinAPIData.SendMessageW(window, kWmSysCommand, command, 0);
}

void FullScreenClientSize(int* width, int* height) {
  VuZor::WinAPI_LoadOnFirstUse();
  const auto metrics = VuZor::WinAPIData.GetSystemMetrics;
  *width = metrics ? metrics(kSmCxFullScreen) : 0;
  *height = metrics ? metrics(kSmCyFullScreen) : 0;
}

void SetMousePosition(int x, int y) { VuZor::Input_SetMousePosition(x, y); }
void SetDrawTarget(int target) { VuZor::Graphics_SetDrawTarget(target); }
void SetSoundFrequency(int frequency, int handle) { VuZor::Sound_SetFrequency(frequency, handle); }
int64_t CalendarTime() { return static_cast<int64_t>(std::time(nullptr)); }

const SysValue_Services kLibraryServices = {
    GetSizeScale,          SetSizeScale,         SetStyleMode,
    ChangeWindowMode,      SetMouseCursorVisible, VuZor::Window_GetActiveFlag,
    GetWindowPosition,     SetWindowPosition,    SysCommand,
    FullScreenClientSize,  SetMousePosition,     SetDrawTarget,
    VuZor::Graphics_UsesHardware, SetSoundFrequency, nullptr,
    VuZor::System_GetMillisecondCount, CalendarTime,
};

SysValue_Services g_services = kLibraryServices;

}  // namespace

void SysValue_SetServices(const SysValue_Services* services) {
  g_services = services ? *services : kLibraryServices;
}

const SysValue_Services& SysValue_GetServices() { return g_services; }
