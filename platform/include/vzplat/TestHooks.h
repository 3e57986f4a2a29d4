// Hooks for tests: drive the layer's clocks and capture its debug output. Never used by the game.
#pragma once

#include <cstdint>

namespace vzplat {

// Every clock of the layer (GetTickCount, timeGetTime, QueryPerformanceCounter) reads one
// nanosecond count. A source replaces the monotonic clock; null restores it.
typedef uint64_t (*ClockSource)();
void Clock_SetSource(ClockSource source);
uint64_t Clock_NowNanoseconds();

// A built-in virtual clock: starts at startNs and moves only by Clock_Advance, and, when
// sleepAdvances is set, by Sleep (which then returns at once instead of waiting).
void Clock_UseVirtual(uint64_t startNs, bool sleepAdvances);
void Clock_Advance(uint64_t ns);
void Clock_UseReal();

// Debug output (OutputDebugStringA/W) as UTF-8 text; null removes the sink.
typedef void (*DebugOutputSink)(const char* utf8);
void DebugOutput_SetSink(DebugOutputSink sink);

// A full disk: once `bytes` more bytes were written by WriteFile, every further write fails with
// ERROR_DISK_FULL after writing what still fits. A negative count removes the limit.
void File_SetWriteLimit(long long bytes);

// A small disk: every place a write would land on (VzDiskPlaceW) tells this file system's size and
// free room and inodes in place of the system's, whatever is written. A negative total size puts
// the system's figures back.
void File_SetDiskSize(long long totalBytes, long long freeBytes, long long totalInodes, long long freeInodes);

// Every rename that may only rename (VZ_MOVEFILE_RENAME_ONLY) fails as one to another file system
// does, while set: a test moves between disks without mounting one.
void File_SetRenameAcrossDisks(bool across);

// How many folder listings the file functions have read from the disk to find names in any letter
// case, since the process began: a test tells a listing read once from one read at every call.
long long File_ListingsRead();

// Returns once every file replaced by a replacing move so far has been closed by the helper
// thread (its blocks freed) and the next replace's file it was asked to make is made: a benchmark
// times one save apart from the last one's cleanup.
void File_FinishDeferredCloses();

// Called right before the file layer makes a file under a temporary name of its own, or gives one
// to a file made without a name (`name` in the folder open as `folder`; AT_FDCWD: as the current
// folder finds it): a test puts something there first, as another process may. Null removes it.
void File_SetTemporaryNameHook(void (*hook)(int folder, const char* name));

// Called right after the walk that makes a path's folders made one (in the folder open as
// `folder`): a test takes it away again, as another process may. Null removes the hook.
void Path_SetFolderMadeHook(void (*hook)(int folder, const char* name));

// HTTPS: the certificates that are trusted come from this file instead of the system's store
// (a test's own certificate authority); null or "" restores the system's store.
void Internet_SetCaFile(const char* path);

// The IBus client stopped (it starts again when the input method is next wanted), SDL's own text
// input back on.
void Ime_StopClient();

}  // namespace vzplat
