// The error report's services as the window, font, drawing, shell and library provide them.
#include <cstdint>

#include "DebugWindow.h"
#include "ErrorReport.h"
#include "RuntimeSystem.h"
#include "presentation/GameMask.h"
#include "presentation/SystemState.h"
#include "shell/Save.h"
#include "shell/FunctionKeys.h"
#include "shell/GameInput.h"

// The media library's operations the report calls (their modules declare them as well).
namespace VuZor {
int Window_IsClosePosted();
int Font_SetDefaultFontName(const char* faceUtf8, int charSet);
int Font_SetDefaultSize(int size);
int Font_SetDefaultType(int type);
int Font_SetDefaultThickness(int thickness);
int Font_DrawStringDefault(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int Font_GetStringWidthDefault(const char* text, int byteLength, int vertical);
int Font_GetLineAdvance(int handle);
uint32_t BaseImage_GetScreenColor(int red, int green, int blue);
int Graphics_SetBlendMode(int mode, int parameter);
int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill);
int Graphics_SetDrawBrightness(int red, int green, int blue);
int Graphics_PresentScreen();
int Mask_SetEnabled(int flag);
int System_ProcessMessages();
}  // namespace VuZor

namespace {

int IsClosePosted() { return VuZor::Window_IsClosePosted(); }
// The report only switches the mask off, and only when the in-use flag reads 1; the library takes
// the flag as 1 or 0.
void SetMaskEnabled(bool enabled) { VuZor::Mask_SetEnabled(enabled ? 1 : 0); }
void SetFontName(const char* face) { VuZor::Font_SetDefaultFontName(face, -1); }
// This changes the library's default font, not one owned by the report, so ShowReport sets 11 for
// the band and puts SysState_BaseFontSize back once the player has answered.
void SetFontSize(int size) { VuZor::Font_SetDefaultSize(size); }
void SetFontType(int type) { VuZor::Font_SetDefaultType(type); }
void SetFontThickness(int thickness) { VuZor::Font_SetDefaultThickness(thickness); }
void SetBlendMode(int mode, int parameter) { VuZor::Graphics_SetBlendMode(mode, parameter); }
void DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
  VuZor::Graphics_DrawBox(x1, y1, x2, y2, color, fill);
}
void SetDrawBrightness(int r, int g, int b) { VuZor::Graphics_SetDrawBrightness(r, g, b); }
// The length is in bytes and must be honoured: RowEnd passes a pointer into the middle of a longer
// line, so the text runs on past the part to measure.
int StringWidth(const char* text, int length) {
  return VuZor::Font_GetStringWidthDefault(text, length, 0);
}
void DrawString(int x, int y, const char* text, uint32_t color) {
  VuZor::Font_DrawStringDefault(x, y, text, color, 0);
}
// DrawBand divides the screen height by this, and raises anything below 1 to 1 first.
int LineHeight() { return VuZor::Font_GetLineAdvance(-2); }  // the default font
void Present() { VuZor::Graphics_PresentScreen(); }
void FlushSaves() { Save_FlushPending(); }
// ShowReport ends the run on any value other than 0, not just -1.
int ProcessMessages() { return VuZor::System_ProcessMessages(); }
// The banner waits for a key asleep, as the frame loop waits, not in the library's busy wait.
void WaitMilliseconds(int ms) { RtSys_IdleWait(ms); }

// Entries are matched to the struct's members by position. Neighbours such as the first two share
// a signature, so swapping them would still compile. The nullptr is noteRepeats, which NoteRepeats
// tests before calling.
const ErrorReport_Services kScreenServices = {
    IsClosePosted,         ScreenMask_InUseFlag,       SetMaskEnabled,
    FlushSaves,            SetFontName,                SetFontSize,
    SetFontType,           SetFontThickness,           VuZor::BaseImage_GetScreenColor,
    SetBlendMode,          DrawBox,                    SetDrawBrightness,
    StringWidth,           DrawString,                 Present,
    Debug_UpdateTextWindow, ProcessMessages,           GameInput_Poll,
    Debug_HandleFunctionKeys, WaitMilliseconds,        SysState_BaseFontSize,
    nullptr,               LineHeight,
};

}  // namespace

// The table is copied, and the repeat counts and frame flag are reset, so reports are not
// collapsed until the next ErrorReport_BeginFrame.
void ErrorReport_UseScreenServices() { ErrorReport_SetServices(&kScreenServices); }
