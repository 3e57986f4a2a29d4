// Operations of the presentation subsystem that the game-data code calls before it exists.
// Each does nothing and returns the neutral result; the presentation subsystem replaces this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"
#include "presentation/GameMask.h"
#include "presentation/ScreenEffects.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"

// The sound manager (GameSound_*).
#include "presentation/SoundManager.h"

// The base font size of the system state (system value 8).
int SysState_BaseFontSize();

// Captures the screen and starts the configured transition, as the prepare-transition command
// does (after a game was loaded).
void Screen_PrepareTransition();
