// The system values' services as the media library provides them.
#include <ctime>

#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "Variables.h"
#include "VzInput.h"
#include "VzSound.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"

namespace {

// The table holds plain function pointers, so these one-line adapters give library calls the
// parameter and return types its entries expect. Library functions that already fit go into the
// table directly.
double GetSizeScale(double* x, double* y) { return VuZor::Window_GetSizeScale(x, y); }
void SetSizeScale(double x, double y) { VuZor::Window_SetSizeScale(x, y); }
void SetStyleMode(int preset) { VuZor::Window_SetStyleMode(static_cast<uint32_t>(preset)); }
void ChangeWindowMode(int windowed) { VuZor::Window_ChangeWindowMode(windowed); }
void SetMouseCursorVisible(int flag) { VuZor::Window_SetMouseCursorVisible(flag); }
void GetWindowPosition(int* x, int* y) { VuZor::Window_GetPosition(x, y); }
void SetWindowPosition(int x, int y) { VuZor::Window_SetPosition(x, y); }
void SysCommand(unsigned command) { VuZor::Window_SendSysCommand(command); }
void FullScreenClientSize(int* width, int* height) {
  VuZor::Window_GetFullScreenClientSize(width, height);
}

void SetMousePosition(int x, int y) { VuZor::Input_SetMousePosition(x, y); }
void SetDrawTarget(int target) { VuZor::Graphics_SetDrawTarget(target); }
void SetSoundFrequency(int frequency, int handle) { VuZor::Sound_SetFrequency(frequency, handle); }
// Whole seconds of calendar time, unlike the millisecond counter entry, which callers use only for
// differences.
int64_t CalendarTime() { return static_cast<int64_t>(std::time(nullptr)); }

// Filled by position, so the order must follow the fields of SysValue_Services. The null entry is
// the optional MIDI tempo service, for which WriteTempo has its own fallback.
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

// The table is copied whole, so the caller's struct need not outlive the call. Null brings the
// library's services back.
void SysValue_SetServices(const SysValue_Services* services) {
  g_services = services ? *services : kLibraryServices;
}

// Refers to the live table, so a later SysValue_SetServices shows through a reference already
// held.
const SysValue_Services& SysValue_GetServices() { return g_services; }
