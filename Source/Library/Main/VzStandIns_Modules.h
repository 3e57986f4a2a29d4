// Stand-ins for the modules that the library's start-up, end, message pump and window module call
// before those modules exist: input and its back end, sound and the platform sound decoders,
// movies, models, Live2D, network and text input. Each does nothing and
// returns its neutral result; the module that builds the real function removes it from here.
// (The graphics module's stand-ins are in VzStandIns_Graphics.) Those that take window messages are
// declared on the Windows side, in VzStandIns_ModulesWin.h.
#pragma once

#include <cstdint>

namespace VuZor {

// Test hook: every start, end and per-frame service stand-in (graphics' too) reports its name,
// with its argument where it matters ("Graphics_SetDrawTarget(-2)"), and returns what the hook
// returns instead of its neutral result. Null removes the hook.
typedef int (*STANDIN_HOOK)(const char* name, int neutral);
void StandIns_SetHook(STANDIN_HOOK hook);
int StandIns_Report(const char* name, int neutral);

// ---- Input ------------------------------------------------------------------------------------------
int Input_Initialize();
int Input_Terminate();
int Input_RefreshKeyboardGuarded(int force);
int Input_UpdatePads();
int Input_RefreshVibration();
int Input_ResetupPads();
int Input_GetMousePosition(int* x, int* y);
// Moves the mouse cursor to a client position, scaled by the window size scale.
int Input_SetMousePosition(int x, int y);
int InputWin_ReacquireDevices();

// ---- Text input --------------------------------------------------------------------------------------
int InputString_InitCharBuffer();
int InputString_TerminateCharBuffer();
int InputString_Process();
int InputString_DeleteAllFields();
int InputString_StockChar(int code);
int InputString_IsCharBufferFull();
// The IME state the window procedure and activation read.
int InputString_IsComposing();
int InputString_IsImeOpen();
int InputString_IsImeEnabled();
int InputString_GetImeUseSetting();
int InputString_RequestImeRestore();
// A text-input field of a runner: 0 while the player edits, 1 finished, 2 cancelled, -1 a bad
// handle; its text in the current char format; its deletion.
int InputString_GetKeyInputState(int handle);
const char* InputString_GetText(int handle);
int InputString_DeleteInputHandle(int handle);

// ---- Sound --------------------------------------------------------------------------------------------
int SoundConv_InitPlatform();
int SoundConv_TermPlatform();
int Sound_Startup();
int Sound_Shutdown();
int Sound_StopSystemBgm();
int Sound_ProcessStreams();
int Sound_RefillSoftSoundPlayers();
int Sound_ProcessBufferCallbacks();
int Sound_RemoveStoppedFromPlayList();
int Sound_ReleaseFinishedOneShots();
int Sound_ProcessAllMusic();
int Sound_RestartOutputOnDeviceChange();
int Sound_PauseResumeAll(int pause);
int Sound_PauseResumeSoftPlayers(int pause);
// The playback frequency of every buffer of a sound (-1 or 0: its own); -1 for a bad handle.
int Sound_SetFrequency(int frequency, int soundHandle);

// ---- Movies, models, Live2D, network ----------------------------------------------------------------------
int Movie_InitModule();
int Movie_Terminate();
int Movie_PauseAll();
int Movie_ResumeAll();
int Model_InitModule();
int Model_Terminate();
int Live2D_InitModule();
int Live2D_Terminate();
int Network_Terminate();
int Network_ProcessMessages(int flag);

}  // namespace VuZor
