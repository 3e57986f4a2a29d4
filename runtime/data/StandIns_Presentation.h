// Operations of the presentation subsystem that the game-data code calls before it exists.
// Each does nothing and returns the neutral result; the presentation subsystem replaces this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"

// The sound manager (GameSound_*).
#include "presentation/SoundManager.h"

// The mask screen's in-use flag (`Game_ScreenMask`): 1 while an event command uses it.
int ScreenMask_InUseFlag();
// The base font size of the system state (system value 8).
int SysState_BaseFontSize();

// The filter target and the capture images of the system state.
int32_t Graphics_MakeRenderTarget(int32_t width, int32_t height, bool alpha);
void SoftImage_Delete(int32_t handle);

// Takes a screen capture for the pictures (mode 2) or the map (mode 1); 1 when one was taken.
int32_t SysState_CaptureScreen(int32_t mode);
// Makes the mask screen again from the recorded mask operations.
void GameMask_RecreateScreen();
