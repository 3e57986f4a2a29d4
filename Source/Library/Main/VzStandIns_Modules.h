// Stand-ins for the modules that the library's start-up, end, message pump and window module call
// before those modules exist: input and its back end, sound and the platform sound decoders, base
// images and soft images, movies, models, Live2D, network and text input. Each does nothing and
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

// ---- Images ---------------------------------------------------------------------------------------------
int BaseImage_InitManager();
int BaseImage_TermManager();
// The screen colour code that drawing calls take.
uint32_t BaseImage_GetScreenColor(int red, int green, int blue);
int SoftImage_InitHandleType();
int SoftImage_Terminate();
int SoftImage_DeleteAll();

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

// ---- Text-input fields and sound queries of the event commands ----------------------------------------
// A new field (-1 when none can be made), the active field, its initial text, IME use.
int InputString_CreateField(int maxLength, int cancelValid, int singleByteOnly, int numberOnly);
int InputString_SetActive(int handle);
int InputString_SetText(int handle, const char* text);
int InputString_SetImeEnabled(int flag);
// A background track loaded only to be measured (-1 when it cannot be loaded); its length and
// play position in milliseconds (-1 for a bad handle); its deletion.
int Sound_LoadBackgroundTrack(const char* path);
int Sound_QueryLength(int handle);
int Sound_QueryPlayTime(int handle);
int Sound_DeleteHandle(int handle);

}  // namespace VuZor
