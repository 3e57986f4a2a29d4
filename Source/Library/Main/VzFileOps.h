// Folder and whole-file operations of the file layer on the plain disk, paths in UTF-16 with either
// separator, names found in any letter case: renames that never replace, folders made and
// removed, copies, the real path of a name and the executable's path. 0 (or a length) on success,
// -1 on failure.
#pragma once

#include <cstddef>

namespace VuZor {

// Renames a file or folder; -1 when the new name is taken (nothing is replaced) or the old one is
// missing.
int File_MoveNoReplace(const char16_t* from, const char16_t* to);
// Renames a file over an existing file of the new name in one step; with durable set the change
// of the folder reaches the disk before it returns. Below a root a link at the new name that leads
// to a file inside is written through (its target replaced), one that leads out replaced itself.
int File_MoveReplace(const char16_t* from, const char16_t* to, int durable);
// Renames a file or folder within its file system, or moves nothing: with `replace` a file takes
// the place of a file of the new name as File_MoveReplace puts it, else the new name must be free.
// -1 with FILE_ERROR_OTHER_DEVICE when the new name lies on another file system, FILE_ERROR_LINK
// when the old name is a link (moved, a relative one would lead elsewhere).
int File_RenameInPlace(const char16_t* from, const char16_t* to, int replace);
// Replaces the file at `path` (made when missing) with `size` bytes in one step: a temporary file
// of the call's own beside it, renamed over it once written, so the old file stays whole until then and
// no temporary file stays after a failure. A link is written through, or with linkItself set
// replaced itself by the file; below a root (File_SetRoots) a link leading out is always replaced. With durable set the file and the folder's change reach the disk
// before it returns.
int File_ReplaceFile(const char16_t* path, const void* bytes, unsigned long long size, int durable, int linkItself);
// The folders the game's files stay in (null or "" names the current folder), replacing those set
// before: a path below one of them is resolved once from the folder by every file function, links
// inside followed and none leading out (see VzSetFileRootsW). -1 on failure.
int File_SetRoots(const char16_t* const* roots, int count);
// The system's own wall behind the roots: from now on this thread, and every thread and program it
// starts, may read, make and change files only in the `count` folders and files given (each as
// `kinds` says: FILE_WALL_READ read and listed, FILE_WALL_WRITE anything made, changed and removed
// below, FILE_WALL_FILE a file alone, made now when missing, then read and written in place) and
// where the system's own libraries, drivers, fonts and caches are. The wall's version (from 1) once
// it stands; 0 where the system has none (nothing changed); -1 when it could not be raised (nothing
// changed).
enum { FILE_WALL_READ = 1, FILE_WALL_WRITE = 2, FILE_WALL_FILE = 3 };
int File_RaiseWall(const char16_t* const* folders, const int* kinds, int count);
// The wall's version while it stands, else 0; a line saying so (or why it is down) goes to the
// buffer, cut to fit.
int File_GetWallState(char16_t* buffer, size_t bufferSize);
// The files the player named as a tool's output (see VzSetOwnFilesW), replacing those set before:
// written at the path typed, never through a link of the game's folders. -1 on failure.
int File_SetOwnFiles(const char16_t* const* paths, int count);
// Whether a file the player named can be written at `path` as typed (see VzOwnFileW): 0, else -1
// with the cause (File_GetLastErrorCause). Nothing is made or opened for writing.
int File_CheckOwnFile(const char16_t* path);
// A folder of the player's own outside the roots (see VzOwnFolderW), found from its parent as the
// system spells it: its last name made when missing with `make` set, and it must take files with
// `writable` set. 0 when it is there and is so, else -1.
int File_OwnFolder(const char16_t* path, int make, int writable);
// Whether `path` names a link itself (see VzIsLinkW): 1 for one, 0 for anything else or nothing,
// -1 when the path cannot be found.
int File_IsLink(const char16_t* path);
// Writes what a file opened by File_WriteOnlyOpen holds in buffers to the disk.
int File_WriteOnlyFlush(void* file);
// The bytes free to this program on the file system that holds `folder`; -1 when unknown.
long long File_GetFreeBytes(const char16_t* folder);
// What a whole-file write of `path` would meet on the disk, nothing made: how many names of the path
// are not there (its last included), what stands at it, and its file system's block, room and
// inodes (0 where unknown). -1 when the path cannot be found.
enum { FILE_DISK_NOTHING = 0, FILE_DISK_FILE = 1, FILE_DISK_FOLDER = 2, FILE_DISK_OTHER = 3 };
struct FILE_DISK_PLACE {
  unsigned long long Device;
  unsigned long long Inode;
  unsigned long long Size;  // a file's bytes
  unsigned Links;
  unsigned Kind;     // FILE_DISK_*
  unsigned Missing;  // names not there
  unsigned long long Block;
  unsigned long long FreeBytes;  // free to this program
  unsigned long long TotalBytes;
  unsigned long long FreeInodes;
  unsigned long long TotalInodes;
};
int File_GetDiskPlace(const char16_t* path, FILE_DISK_PLACE* place);
// Makes one folder; -1 when it exists or its parent does not.
int File_CreateFolder(const char16_t* path);
// Makes every missing folder of `path`, its last name included, in one walk; 0 when it names a
// folder at the end.
int File_CreateFolders(const char16_t* path);
// Whether a file can be made in `folder`: 1, else 0 (it takes none, or is missing). Nothing in the
// folder is written or removed, a link there neither followed nor touched.
int File_FolderWritable(const char16_t* folder);
// Removes an empty folder.
int File_RemoveFolder(const char16_t* path);
// Deletes a file.
int File_DeleteFile(const char16_t* path);
// Opens a file for writing at its end, made when create is set and it does not exist: the handle
// for File_WriteOnlyWrite and File_WriteOnlyClose, null for failure.
void* File_AppendOpen(const char16_t* path, int create);
// Copies a file with its times; with failIfExists set an existing target is kept and -1 returned.
// Without it the copy is put in place whole as File_ReplaceFile puts a file (links at the target
// alike).
int File_CopyFile(const char16_t* from, const char16_t* to, int failIfExists);
// The absolute path with links, "." and ".." resolved for the part that exists, the rest as given,
// "/" separating; returns its length in units, -1 when it cannot be resolved or does not fit in
// bufferSize bytes (terminator included).
int File_GetRealPath(const char16_t* path, char16_t* buffer, size_t bufferSize);
// Makes an empty file under a temporary name of its own beside `path`, for a writer that writes by
// name before the file is put in place; its path goes to the buffer. Its length in units, -1 when
// none could be made or the path does not fit in bufferSize bytes (terminator included).
int File_MakeTemporary(const char16_t* path, char16_t* buffer, size_t bufferSize);
// The running executable's full path; its length in units, -1 when unknown or it does not fit.
int File_GetExecutablePath(char16_t* buffer, size_t bufferSize);
// Why the last of the functions above (or of the file functions) that failed on this thread did,
// as the system said it: FILE_ERROR_DENIED for access denied and every reason not told apart.
enum {
  FILE_ERROR_DENIED = 0,
  FILE_ERROR_NOT_FOUND = 1,  // the file, or a folder on the way, is not there
  FILE_ERROR_DISK_FULL = 2,
  FILE_ERROR_TOO_MANY_OPEN = 3,  // the process's (or the system's) open files
  FILE_ERROR_NAME_TOO_LONG = 4,
  FILE_ERROR_SAME_FILE = 5,  // a copy onto its own source
  FILE_ERROR_LINK_ON_THE_WAY = 6,  // a file the player named lies behind a link of the game's folders
  FILE_ERROR_NOT_A_FILE = 7,  // a file the player named is a pipe, a device or a folder
  FILE_ERROR_NOT_A_FOLDER = 8,  // a path that ends in "/" names no folder
  FILE_ERROR_OTHER_DEVICE = 9,  // a rename alone between two file systems
  FILE_ERROR_LINK = 10,  // a rename alone of a link
};
int File_GetLastErrorCause();
// The system's words for why the last of them failed ("Permission denied", "Read-only file
// system"), as the system's own text gives them, cut to fit: its length, or -1.
int File_GetLastErrorText(char16_t* buffer, size_t bufferSize);
// Starts the program at `path` with the arguments as they stand, in `folder` (null: the current
// one), without waiting for it: 0, or -1 when it could not be started. It has this program's
// environment with the `settings` ("NAME=value") in place of the variables they name.
int File_StartProgram(const char16_t* path, const char16_t* const* args, int count, const char16_t* folder,
                      const char16_t* const* settings = nullptr, int settingCount = 0);

}  // namespace VuZor
