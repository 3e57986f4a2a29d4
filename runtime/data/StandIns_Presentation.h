// Operations of the presentation subsystem that the game-data code calls before it exists.
// Each does nothing and returns the neutral result; the presentation subsystem replaces this file.
#pragma once

#include <string>

// The system state global (`Game_SystemState`).
void SysState_Construct();
// The sound manager global (`Game_SoundManager`).
void GameSound_Construct();
void GameSound_StopAll();
// Releases the loaded sounds and sizes the sound tables again from the system database.
void GameSound_ResetTables();
// The pictures global (`Game_PictureList`).
void PictureList_Clear(bool releaseImages);
// A copy of the text with every escaped backslash (01 02 01) made a plain backslash.
std::string Text_UnescapeBackslashes(const std::string& text);
// The text with the 2-byte escape units of the older text form rewritten as 3-byte units.
std::string Text_UpgradeEscapeUnits(const std::string& text);
// The mask screen's in-use flag (`Game_ScreenMask`): 1 while an event command uses it.
int ScreenMask_InUseFlag();
// The base font size of the system state (system value 8).
int SysState_BaseFontSize();
