// Library start-up, end, the message pump, the fatal-error exit and the library's clocks.
#pragma once

#include <cstdint>

namespace VuZor {

int System_Init();
// Test hook: the starts and ends of the modules the library starts, and the network pump, report
// their name and result on the way out; the hook's answer is returned instead. Null removes it.
typedef int (*SYSTEM_TRACE_HOOK)(const char* name, int result);
void System_SetTraceHook(SYSTEM_TRACE_HOOK hook);
int System_Trace(const char* name, int result);
int System_ProcessMessages();
int System_End();
int System_InitBody();
int System_EndBody();
int System_ProcessMessagesUnlocked();

// Termination signals (SIGTERM, SIGINT, SIGHUP) end the program the way closing its window does:
// from the call on, the first one asks the windows to close at the next message pump (a message
// box waiting for the player returns), a second one ends the process at once. The signal that
// came, 0 while none did: a program ending because of one ends with 128 + its number.
void System_HandleTerminationSignals();
int System_GetTerminationSignal();

int System_RequestQuit();
int System_IsQuitRequested();
int System_ClearQuitRequest();
// 1 when the next message pump ends the program: a quit requested, a close posted to the main
// window, a termination signal, or a close of the main window still waiting in the window system
// (its close box, another program destroying it); else 0. Loops that may run long inside a frame
// ask it and stop, so that the end comes at once. Cheap: it reads the window system's events
// only every few milliseconds.
int System_IsQuitPending();
// The same from any thread: on the thread of the windows all of the above, on another only a
// termination signal.
int System_IsEndPending();

[[noreturn]] void System_ErrorExit(const char16_t* text);  // text in the library's wide format
// These two return -1 only when the text cannot be converted for lack of memory.
int System_ErrorExitUtf16(const char16_t* text);
int System_ErrorExitFormatUtf16(const char16_t* format, ...);

int System_WaitMilliseconds(int milliseconds);
// Waits until the microsecond count reaches the deadline, pumping messages while it sleeps;
// returns at once when a quit is requested.
int System_WaitUntilMicrosecond(int64_t deadline);

// A message box without an owner window, text and caption in UTF-16, type as MessageBox takes it:
// the button pressed, -1 when the system has no message boxes.
int System_MessageBox(const char16_t* text, const char16_t* caption, uint32_t type);
// Fills the system's 148-byte version record in its char form (the caller sets its first field to
// 148): 0, or -1 when the system does not give it.
int System_GetVersionRecordA(void* record);
// The physical memory the machine has free for programs, and this process's working set, in
// bytes; -1 when the system does not tell.
int64_t System_GetAvailablePhysicalMemory();
int64_t System_GetWorkingSetSize();
// A font file added for this process alone (the number of fonts added, 0 when none), and taken
// away again (1, or 0 when it was not added).
int System_AddPrivateFont(const char16_t* path);
int System_RemovePrivateFont(const char16_t* path);
// An outside library by its module name, and one of its functions by name (null when absent).
void* System_LoadModule(const char16_t* name);
void* System_GetModuleFunction(void* module, const char* name);

int System_GetMillisecondCount();
int64_t System_GetMicrosecondCount();
int64_t System_GetPerformanceCount();
int64_t System_MsToPerformanceCount(int64_t milliseconds);
int64_t System_PerformanceCountToUs(int64_t count);
int64_t System_PerformanceCountToNs(int64_t count);

struct DATE_TIME {
  int Year, Month, Day, Hour, Minute, Second;
};
int System_GetDateTime(DATE_TIME* dateTime);

// Module state the window module and tests read. Whether the library runs is read by every plain
// draw, so it is a flag of its own, read inline.
extern int System_Initialized;
inline int System_IsInitialized() { return System_Initialized; }
int System_IsStarting();
int System_IsTextInputBusy();
int System_SetTextInputBusy(int busy);
// The performance-counter frequency found at start-up (0: no counter).
int64_t System_GetPerformanceFrequency();
// Start-up step: reads the performance-counter frequency (tests of the clock helpers call it alone).
int System_SetupPerformanceCounter();

}  // namespace VuZor
