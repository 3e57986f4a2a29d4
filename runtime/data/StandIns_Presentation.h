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

// The fields of the sound manager (`Game_SoundManager`) that the interpreter reads and writes;
// index 0 is the BGM, 1 the BGS.
struct Game_SoundManager {
  int32_t fadeRunning[2] = {0, 0};
  int32_t fadeSteps[2] = {0, 0};
  int32_t fadeStartVolume[2] = {0, 0};
  int32_t targetVolume[2] = {0, 0};
  int32_t masterVolume[2] = {100, 100};
  int32_t tempo[2] = {100, 100};
  int32_t playingNumber[2] = {-1, -1};
  int32_t playingHandle[2] = {-1, -1};
  int32_t baseFrequency[2] = {0, 0};
  uint8_t bgmIsMidi = 0;
  int32_t midiState = 0;
};

// The one sound-manager global; `GameSound_Construct` builds it anew.
extern Game_SoundManager SoundManager;
void GameSound_Construct();
void GameSound_StopAll();
// Releases the loaded sounds and sizes the sound tables again from the system database.
void GameSound_ResetTables();
// The base font size of the system state (system value 8).
int SysState_BaseFontSize();

// Sound manager operations the live map calls (`GameSound_Play`, `GameSound_RunCommand`): kind 0
// music, 1 background sound, 2 sound effect. RunCommand returns the entry number it loaded.
void GameSound_Play(int32_t kind, int32_t number, int32_t fade, int32_t start, int32_t channel);
int32_t GameSound_RunCommand(int32_t kind, int32_t fade, int32_t loop, int32_t volume,
                             int32_t tempo, int32_t start, const std::string& fileName);
// A system sound effect: entry n of system database type 3 when it names a sound.
void GameSound_PlaySystemSe(int32_t number);
// After a map sound by file name: the kind's entry volume takes the last command's volume.
void GameSound_TakeLastCommandVolume(int32_t kind);
// After a map sound: the kind's fade and play volume from the master and entry volumes.
void GameSound_SetMapSoundVolumes(int32_t kind);

// The MIDI player's play position and the length of the playing MIDI list entry, in milliseconds.
int32_t GameSound_MidiPlayPosition();
int32_t GameSound_MidiLength();
// Empties the sound manager's four channel lists (a loaded game starts without them).
void GameSound_ClearChannelLists();
// Captures the screen and starts the configured transition, as the prepare-transition command
// does (after a game was loaded).
void Screen_PrepareTransition();
// The sound entries that hold a handle, by their system-database names, and the names in the
// sound manager's two file-name maps (the test-play overlay).
void GameSound_LoadedNames(std::vector<std::string>* entryNames, std::vector<std::string>* fileNames);

// The game frame's calls into what the sound subsystem builds.
// One frame of fades and MIDI; release of loaded sounds (1: the map's too); stop of the
// sound-effect channels; table sizing from the system database; the MIDI wrapper.
void GameSound_UpdateFrame();
void GameSound_ReleaseAll(int32_t all);
void GameSound_StopSeChannels(int32_t mode);
void GameSound_SizeTables();
void GameSound_CreateMidiWrapper();
