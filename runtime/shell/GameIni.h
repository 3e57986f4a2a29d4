// The player options file "Game.ini": fourteen key=value settings that the player may edit by
// hand, read once at start-up and rewritten whole at fixed points of start-up and shutdown. It
// lies in the folder the program writes to (App_WriteFolderPath).
#pragma once

#include <cstdint>
#include <string>

// The options, named after their keys. "Proxy" and "ProxyPort" are App_ProxyAddress and
// App_ProxyPort (Globals.h); "HttpsCertificateCheck" (a fifteenth, written only when 0) is in
// Download.h; "Start" is only handed to the caller.
extern int32_t SoftModeFlag;        // 1: software renderer
extern int32_t WindowModeFlag;      // 1: in a window; any other value full screen
extern int32_t SEandBGM;            // 0 nothing, 1 sound effects, 2 music, 3 both
extern int32_t FrameSkip;           // drawing-rate mode at start, 0..2 after clamping
extern int32_t ScreenShotFlag;      // not 0: the screenshot key works
extern int32_t F12_Reset;           // not 0: F12 resets to the title
extern int32_t Display_Number;      // 0: the monitor under the cursor, n: the n-th
extern int32_t Old_DirectX_Use;     // 1: the older hardware back-end only
extern int32_t ClipBoard_Use;       // 1 or more: clipboard copies allowed
extern int32_t MainText_to_ClipBoard;
extern int32_t SelectedText_to_ClipBoard_F2;

// Every option back to its default (tests, start of a run).
void Config_ResetOptions();

// The path of the options file: App_WriteFolderPath + "Game.ini".
std::string Config_GameIniPath();

// Reads the file (a missing or empty one gives every default) into the five out-parameters and
// the other nine options. Always 1.
int Config_ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* soundSetting,
                       int32_t* frameSkip);
// Parses the text of an options file the same way, without touching a file.
void Config_ParseGameIniText(const std::string& text, int32_t* start, int32_t* softMode,
                             int32_t* windowMode, int32_t* soundSetting, int32_t* frameSkip);

// True when a text option written as it stands reads back the same and leaves every other option
// as it is: no blank, control byte or "=".
bool Config_ReadsBackAsWritten(const std::string& value);
// The file's text for these Start and FrameSkip values and the current options, line ends as the
// file holds them; a text option that would not read back as it stands is written empty.
std::string Config_FormatGameIni(int32_t start, int32_t frameSkip);
// Rewrites the whole file: 1, or 0 after the failure message.
int Config_WriteGameIni(int32_t start, int32_t frameSkip);
