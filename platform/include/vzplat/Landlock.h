// The kernel's own wall around the process (Landlock): behind the file layer's walk from the
// roots, what the process may make, change and read is held to the folders a game's files belong
// in and the system's own, so a path that got around the walk meets "access denied".
#pragma once

#include "vzplat/WinTypes.h"

// What a folder given to VzRaiseFileWallW may take.
#define VZ_WALL_READ 1u    // its files read and its folders listed
#define VZ_WALL_WRITE 2u   // as VZ_WALL_READ, and anything below made, written, renamed and removed
#define VZ_WALL_FILE 3u    // a file alone (the player's output, found as typed): put in place whole when written, by a thread outside the wall
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50u
#endif

namespace vzplat {

// ---- The layer's own (registered in kernel32 as "VzRaiseFileWallW") ------------------------------
// Restricts the calling thread, and every thread and program it starts from now on, to the
// `count` folders (or files) given, each as `kinds` says, beside the system's own: libraries, GPU
// drivers, fonts and sound fonts read; the devices the drivers use, the runtime folder
// ($XDG_RUNTIME_DIR), the user's cache folder and a temporary folder of the user's own (TMPDIR
// points there from now on) written. Threads started before keep what they had: it is called
// before the drivers start theirs. A folder given that does not open fails the call with nothing
// restricted. A VZ_WALL_FILE is not made now: VzReplaceFileW of it is run by a thread started
// here, before the wall, which the wall leaves outside, so the file appears whole when written and
// not at all when it never is; one that cannot be written (its folder missing, a link of the
// game's folders on the way, a pipe or a device at its name) fails then, as outside the wall.
// The sound font VZ_SOUNDFONT names is read too. FALSE with ERROR_NOT_SUPPORTED where
// the kernel has no such wall (the process runs as before) or where VZ_FILE_WALL=off turns it off,
// with ERROR_INVALID_PARAMETER for a bad list.
BOOL VzRaiseFileWallW(const LPCWSTR* folders, const DWORD* kinds, DWORD count);

// ---- The layer's own (registered in kernel32 as "VzFileWallStateW") ------------------------------
// The wall's version (the kernel's ABI, from 1) while it stands, else 0; a line saying so (why it
// is down, what it holds, how many threads started before it stay outside) goes to `buffer` when
// one is given, cut to `size` units with a zero.
DWORD VzFileWallStateW(LPWSTR buffer, DWORD size);

}  // namespace vzplat
