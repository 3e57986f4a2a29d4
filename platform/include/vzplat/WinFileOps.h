// Folder and whole-file operations of the layer with Windows semantics on POSIX, resolving names
// as the file functions do (either separator, letter case ignored): renames that never replace,
// folders made and removed, copies, the executable's own path, and the real path of a name.
#pragma once

#include "vzplat/WinTypes.h"

#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_DIR_NOT_EMPTY 145u
#define ERROR_DIRECTORY 267u
#define ERROR_MOD_NOT_FOUND 126u
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_WRITE_THROUGH 0x8u
#define ERROR_STOPPED_ON_SYMLINK 681u
// MoveFileExW renames the entry within its file system or moves nothing: another file system fails
// with ERROR_NOT_SAME_DEVICE (no copy is made), a link at the old name with
// ERROR_STOPPED_ON_SYMLINK (a relative link moved elsewhere would lead elsewhere), an old name
// reached through a link under its root with ERROR_CANT_ACCESS_FILE (nothing is moved out of the
// folder a link leads to), and a pipe or a device with ERROR_BAD_FILE_TYPE.
#define VZ_MOVEFILE_RENAME_ONLY 0x80000000u

struct _SECURITY_ATTRIBUTES;

namespace vzplat {

// Moves a file or folder. Fails with ERROR_ALREADY_EXISTS when the new name exists (another
// spelling of the same name counts, unless it names the moved entry itself: a change of case).
// A file moves to another file system by copy and delete; a folder cannot.
BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName);
// MoveFileW, and with MOVEFILE_REPLACE_EXISTING a file replaces an existing file of the new name
// in one step (rename); MOVEFILE_WRITE_THROUGH then also makes the folder's change durable. Below a
// root (VzSetFileRootsW) a link at the new name that leads to a file inside has that file replaced
// and stays; one that leads out is replaced itself.
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);
// The bytes free to this program, the size and the free bytes of the file system of `folder`.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, LARGE_INTEGER* freeToCaller, LARGE_INTEGER* total,
                         LARGE_INTEGER* totalFree);
// Makes one folder; ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND without its
// parent.
BOOL CreateDirectoryW(LPCWSTR name, _SECURITY_ATTRIBUTES* security);
// Removes an empty folder; ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file.
BOOL RemoveDirectoryW(LPCWSTR name);
// Copies a file with its last-write time; with failIfExists set an existing target (a link
// included) is kept and the copy fails with ERROR_FILE_EXISTS. Otherwise the copy is written whole
// and put in place as VzReplaceFileW puts a file: a link at the target's name is written through
// and stays, one that leads out of its root (or nowhere) is replaced itself.
BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists);
// The executable's path for a null module (other modules of the layer have no file): the length
// copied; a short buffer gets the path cut to size - 1 units, returns size and sets
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// ---- The layer's own (not a Windows function; registered in kernel32 as "VzGetRealPathW") -------
// The absolute path with every link and "." / ".." resolved and each name in its spelling on disk,
// for the part of the path that exists, followed by the rest as given with "." / ".." applied;
// "/" separates, and "\" is a character of a name (the path is the system's, not a game's).
// Returns as GetFullPathNameW: the length copied, or the size needed (terminator included) when
// the buffer is short; 0 when not even the start of the path can be resolved.
DWORD VzGetRealPathW(LPCWSTR path, LPWSTR buffer, DWORD size);

// ---- The layer's own (registered in kernel32 as "VzMakeTemporaryW") -------------------------------
// Makes an empty file under a temporary name of its own beside `name` (in the folder `name` is
// found in, as every file function finds it; a taken name is passed over), for a writer that writes
// by name before the file is put in place. Its path (the folder as given) goes to `buffer`; returns
// its length in units, 0 on failure (nothing then made).
DWORD VzMakeTemporaryW(LPCWSTR name, LPWSTR buffer, DWORD size);

// ---- The layer's own (registered in kernel32 as "VzFolderWritableW") -----------------------------
// Whether a file can be made in the folder `folder` (found as every file function finds it; below a
// root a folder reached through a link out is none): a file without a name is made there and
// dropped (where the file system makes none, the folder's permissions answer). No name in the folder
// is made, followed or removed. FALSE with the error when it takes no file or is missing.
BOOL VzFolderWritableW(LPCWSTR folder);

// ---- The layer's own (registered in kernel32 as "VzReplaceFileW") ---------------------------------
// Replaces the file `name` (made when missing) with `size` bytes in one step: the bytes go to a
// temporary file of this call's own beside it (what earlier versions left under "<name>.tmp" is
// removed), which is renamed over it, so the old file stays whole until the new one is, whatever
// other replaces of it run at the same time; on failure the old file is untouched and no
// temporary file stays. A link at `name` is written through and stays, unless `flags` holds
// VZ_REPLACE_LINK_ITSELF: then the link itself is replaced by the file and what it leads to is left
// alone. Below a root (VzSetFileRootsW) only a link that leads to a file inside it is written
// through; one that leads out, or nowhere, is replaced itself. With VZ_REPLACE_DURABLE (TRUE) the file and the folder's change reach the disk before it
// returns.
#define VZ_REPLACE_DURABLE 0x1u
#define VZ_REPLACE_LINK_ITSELF 0x2u
BOOL VzReplaceFileW(LPCWSTR name, const void* bytes, ULONGLONG size, DWORD flags);

// ---- The layer's own (registered in kernel32 as "VzSetFileRootsW") -------------------------------
// The folders the game's files stay in (the game folder and the write folder; "" is the current
// folder), replacing those set before; each is taken from the top as the current folder is now.
// Every file function resolves a path that names something below one of them (relative or from
// the top, in any letter case, or through the folder's real path) once, from the folder's
// descriptor, and acts where that resolution found it:
// links inside are followed, a folder on the way that leads out fails the call, nothing is read
// through a link at the end that leads out, and a write replaces such a link itself (a whole-file
// replace or a replacing move; an open that makes the file removes the link first; other writes
// fail). Each is opened once as the system spells it ("\" a character of its names); a path is
// below it when its "/"-separated names start with the root's (in any letter case), and below it
// "\" separates too. While any root is set a path under none of them is refused
// (ERROR_ACCESS_DENIED) unless VzSetOwnFilesW named it; with none set paths are found by name.
BOOL VzSetFileRootsW(const LPCWSTR* roots, DWORD count);

// ---- The layer's own (registered in kernel32 as "VzSetOwnFilesW") --------------------------------
// The files the player named as a tool's output, replacing those set before: each (and the
// temporary names a replace takes beside it) is written and read at the path as typed, wherever it
// lies, never through a link of the game's folders (see VzOwnFileW). Nothing else outside the
// roots is, while roots are set.
BOOL VzSetOwnFilesW(const LPCWSTR* paths, DWORD count);

// ---- The layer's own (registered in kernel32 as "VzOwnFileW") ------------------------------------
// Whether a file the player named can be written at `path` as typed (how every file function finds
// the files VzSetOwnFilesW names): its folder is there, reached without a link of the game's folders
// (the roots) on the way, and its name holds nothing, a regular file, or a link of the game's
// folders, which the write replaces. Nothing is made, and nothing is opened but to look. FALSE with
// ERROR_PATH_NOT_FOUND (a folder missing), ERROR_CANT_ACCESS_FILE (a link of the game's folders on
// the way), ERROR_BAD_FILE_TYPE (a pipe, a device or a folder at the name) or what the system said.
BOOL VzOwnFileW(LPCWSTR path);

// ---- The layer's own (registered in kernel32 as "VzIsLinkW") -------------------------------------
// Whether `path`, found as every file function finds it, names a link itself (not followed): TRUE
// for one; FALSE for anything else there or nothing, with ERROR_SUCCESS, or with the error when the
// path cannot be found.
BOOL VzIsLinkW(LPCWSTR path);

// ---- The layer's own (registered in kernel32 as "VzOwnFolderW") ----------------------------------
// A folder of the player's own outside the roots (the data home, a save path), opened by
// descriptor from the top as the system spells it ("/" alone separates, its links followed, but
// not another user's in a shared sticky folder: OpenNamedFolder): with VZ_OWN_MAKE its last name
// is made when missing; with VZ_OWN_WRITABLE it must take files (as VzFolderWritableW tells). TRUE
// when the folder is there and is so.
#define VZ_OWN_MAKE 0x1u
#define VZ_OWN_WRITABLE 0x2u
BOOL VzOwnFolderW(LPCWSTR path, DWORD flags);

// ---- The layer's own (registered in kernel32 as "VzErrorTextW") ----------------------------------
// The system's words for `error` (a code GetLastError gave): when the file functions' last failure
// on this thread gave it, the reason the system gave that failure, else the one that stands for the
// code. Written into `buffer` (`size` characters with the ending 0, cut to fit); its length.
DWORD VzErrorTextW(DWORD error, LPWSTR buffer, DWORD size);

// ---- The layer's own (registered in kernel32 as "VzCreateFoldersW") ------------------------------
// Makes every folder of `path` that is missing, its last name included: below a root set by
// VzSetFileRootsW in one walk from the root's descriptor, never leaving it; elsewhere each by name.
// Names are found in any letter case. TRUE when `path` names a folder at the end.
BOOL VzCreateFoldersW(LPCWSTR path);

// ---- The layer's own (registered in kernel32 as "VzDiskPlaceW") ----------------------------------
// What a whole-file write of `path` (found as every file function finds it, a link inside at its end
// followed) would meet on the disk, with nothing made: how many names of the path are not there
// (its last included), what stands at it (its device and inode, kind, size and links), and the file
// system the name lands on (its block, free bytes to this program and its size, free inodes and
// their number; 0 when it cannot be told). FALSE with the error when the path cannot be found (a
// folder on the way that leads out, a file where a folder would be).
#define VZ_DISK_NOTHING 0u
#define VZ_DISK_FILE 1u
#define VZ_DISK_FOLDER 2u
#define VZ_DISK_OTHER 3u
struct VZ_DISK_PLACE {
  ULONGLONG device;
  ULONGLONG inode;
  ULONGLONG size;
  DWORD links;
  DWORD kind;
  DWORD missing;
  ULONGLONG block;
  ULONGLONG freeBytes;
  ULONGLONG totalBytes;
  ULONGLONG freeInodes;
  ULONGLONG totalInodes;
};
BOOL VzDiskPlaceW(LPCWSTR path, VZ_DISK_PLACE* place);

// ---- The layer's own (registered in kernel32 as "VzStartProgramW") -------------------------------
// Starts the program at `path` with the `count` arguments as they stand (no shell reads them) in
// the folder `folder` (null: the current one), and returns without waiting for it. It has this
// program's environment, with the `settings` ("NAME=value") in place of the variables they name.
BOOL VzStartProgramW(LPCWSTR path, const LPCWSTR* args, DWORD count, LPCWSTR folder, const LPCWSTR* settings,
                     DWORD settingCount);

}  // namespace vzplat
