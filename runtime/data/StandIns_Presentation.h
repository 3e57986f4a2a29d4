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

// The game frame's calls into what the windows and screen-effect subsystems build.
// Releases every loaded mask image and clears the mask screen.
void GameMask_ReleaseAll();
// One frame of the tone and flash transitions; the tone's brightening part (1, 0, 0); the screen
// filter's stages 0, 1 and 2.
void SysState_UpdateTone();
void SysState_DrawTone(int32_t brighten, int32_t a, int32_t b);
void SysState_ApplyScreenFilter(int32_t stage);
