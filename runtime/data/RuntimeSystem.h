// The few system services the game-data code needs beyond whole-file reads: message boxes,
// code-page conversion, renaming, folders, small text files and the executable's folder.
// Every such call of the runtime's data code goes through here, so that each has one place
// where it meets the media library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// ---- Message catalogue -------------------------------------------------------------------

// A message text in the current display language (UTF-8).
std::string RtSys_Msg(std::u16string_view japanese);
// Sets the display language of the catalogue: 0 or below Japanese, above 0 English.
void RtSys_SetDisplayLanguage(int language);
int RtSys_GetDisplayLanguage();

// ---- Message boxes -----------------------------------------------------------------------

enum { RtSys_MB_OK = 0x0, RtSys_MB_OKCANCEL = 0x1, RtSys_MB_SYSTEMMODAL = 0x1000 };
// A message box without an owner window; text and caption are UTF-8.
int RtSys_MessageBox(const std::string& text, const std::string& caption, unsigned type);
// The boxes shown so far (text, caption), for tests and tools; Clear empties the list.
struct RtSys_MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned type;
};
const RtSys_MessageBoxRecord* RtSys_ShownMessageBoxes(size_t* count);
void RtSys_ClearShownMessageBoxes();
// Tools that run without a user: boxes are only recorded, never put on screen.
void RtSys_SetMessageBoxesOnScreen(bool onScreen);
// Called when a message box or the error band goes on screen, before it waits for the player (the
// shell names the game in the window's caption then); null: nothing.
void RtSys_SetErrorShownHook(void (*hook)());
void RtSys_ErrorShown();

// ---- Code pages --------------------------------------------------------------------------

// The system's multi-byte conversions, with its replacement characters for what cannot be
// mapped. codePage 65001 is UTF-8; 0 is the default ANSI code page.
std::u16string RtSys_MultiByteToWide(unsigned codePage, const char* text, size_t length);
std::string RtSys_WideToMultiByte(unsigned codePage, const char16_t* text, size_t length);

// ---- Files and folders (UTF-8 paths) -----------------------------------------------------
//
// Whatever these calls make, write, move or delete inside the write folder or the game folder
// stays inside that folder, links resolved: a folder on the way that is a link leading out of it
// takes nothing (the call fails), and a file that is a link leading out of it (or nowhere) is
// replaced itself, what it leads to left alone. A link to a place inside the folder is written
// through. Paths in neither folder (a tool's own output) are written as named.

// Renames `from` to `to`; fails (false) when `to` exists, never replacing it.
bool RtSys_RenameNoReplace(const std::string& from, const std::string& to);
// Renames a file or folder within its file system, taking no disk, or moves nothing: with `replace`
// a file takes the place of a file at `to` (a link inside there written through, one that leads out
// replaced itself), else `to` must be free. OtherDisk when `to` lies on another file system, Link
// when `from` is a link (moved, a relative one would lead elsewhere), NotAFile when it is a pipe or
// a device, which never moves, Failed for the rest (the cause as RtSys_LastWriteError tells it; one
// reached through a link is never moved out of the folder it leads to).
enum class RtSys_Rename { Done, OtherDisk, Link, NotAFile, Failed };
RtSys_Rename RtSys_RenameInPlace(const std::string& from, const std::string& to, bool replace);
// Whether `path` names a link itself, not followed (false for anything else, or nothing).
bool RtSys_IsLink(const std::string& path);
bool RtSys_FileExists(const std::string& path);
bool RtSys_IsDirectory(const std::string& path);
// The bytes of the file on the disk (archives aside); -1 when it is missing or a folder.
int64_t RtSys_FileSize(const std::string& path);
// Whether the folder ("" the current one) holds a game: its data folder or the data folder's archive.
bool RtSys_FolderHoldsGame(const std::string& folder);
// The archive ("Data.tavo", "Data/BasicData.tavo", ...) that would hold `path` (relative to the
// game folder, "/" separated) and whose tables the archive key does not unscramble; empty when
// there is none. Tells a file lost to a wrong key from a missing one.
std::string RtSys_ArchiveWithWrongKey(const std::string& path);
// The same for an archive that is there but does not open as one (cut short, damaged, or no
// archive at all): tells a damaged archive from a missing file.
std::string RtSys_DamagedArchive(const std::string& path);
// Creates one folder; false when it could not be made (an existing one included).
bool RtSys_CreateDirectory(const std::string& path);
// Makes every missing folder of the path, its last name included, in one walk; true when it names
// a folder at the end.
bool RtSys_CreateDirectories(const std::string& path);
// Whether a file can be made in the folder; nothing in it is written, a link there never followed.
bool RtSys_FolderWritable(const std::string& folder);
bool RtSys_RemoveDirectory(const std::string& path);
bool RtSys_DeleteFile(const std::string& path);
// Copies a file, replacing an existing destination as RtSys_ReplaceFile does (a link inside written
// through, one that leads out replaced itself).
bool RtSys_CopyFile(const std::string& from, const std::string& to);
// The file's first `limit` bytes at most, through the file layer; "" when it does not open (a link
// leading out of its folder, or a folder on the way that does, does not).
std::string RtSys_ReadWholeFile(const std::string& path, int64_t limit);
// Reads the file open as `handle` (File_OpenRead) to its end, nothing looked up by name again:
// 1 when it ended within `limit` bytes, 0 when it holds more (the first `limit` kept), -1 when a
// read failed (what was read kept). `sizeHint` (the size its name had, or -1) only sizes the first
// read.
int RtSys_ReadOpenFile(int handle, int64_t limit, std::string* bytes, int64_t sizeHint = -1);
int RtSys_ReadOpenFile(int handle, int64_t limit, std::vector<uint8_t>* bytes, int64_t sizeHint = -1);
// Writes the bytes as the whole new content of the file, as RtSys_ReplaceFile does.
bool RtSys_WriteWholeFile(const std::string& path, const std::string& bytes);
// Replaces the file's content safely: the bytes go to a temporary file beside it, every write and
// the close are checked (with `durable` the data reaches the disk first), and only then is the
// temporary file renamed over the file. On any failure the temporary file is removed, the old file
// stays as it was, and false is returned. A path that is a link is written through (its target is
// replaced and the link stays) while it leads to a place inside its folder.
bool RtSys_ReplaceFile(const std::string& path, const void* bytes, size_t size, bool durable);
// Puts a finished file in place of `to` in one step (a link at `to` is written through as by
// RtSys_ReplaceFile); false when it could not, `from` then removed.
bool RtSys_MoveIntoPlace(const std::string& from, const std::string& to);
// A file that a writer of its own makes (a picture) put in place of `path` as RtSys_MoveIntoPlace
// does: `write` makes it under the temporary name of its own it is given, beside `path`; false when either
// step fails, the temporary file then gone.
bool RtSys_WriteInPlace(const std::string& path, const std::function<bool(const std::string& temporary)>& write);
// Why the last of the writers above (the folder makers and the copy included) that failed on this
// thread did, as the system said it.
// LinkOnTheWay: a move's source lies behind a link, which a move never goes through.
enum class RtSys_FileError { Denied, Missing, DiskFull, TooManyOpen, NameTooLong, SameFile, Outside, IsFolder, FileInWay, LinkOnTheWay };
RtSys_FileError RtSys_LastWriteError();
// The cause of the last failed write to `path` on this thread: IsFolder when a folder stands at the
// path, FileInWay when a file stands where a folder on its way should be (that file's path in
// *inTheWay), Outside when a folder on its way (or a link at its name) leads out of the game folder
// and the write folder (told by where it lands), else the cause the system gave.
RtSys_FileError RtSys_WriteErrorAt(const std::string& path, std::string* inTheWay = nullptr);
// Whether `path` (a link, or a folder on its way that is one) leads out of the game folder and the
// write folder, told by where it lands; the file layer reads nothing there.
bool RtSys_LeadsOut(const std::string& path);
// The cause as a message line says it, in the display language; FileInWay names `inTheWay` by its
// last name (the message names the path it lies on).
std::string RtSys_FileErrorText(RtSys_FileError error, const std::string& inTheWay = std::string());
// Bytes free to the program on the file system of `folder`; -1 when it cannot be told.
int64_t RtSys_FreeDiskBytes(const std::string& folder);
// What a whole-file write of `path` would meet on the disk, found as the write finds it (a link
// inside at its end followed) with nothing made: the names of the path not there yet (its last
// included), what stands at it, and the file system it lands on (0 where that cannot be told).
struct RtSys_DiskPlace {
  enum Kind { Nothing, File, Folder, Other };
  uint64_t device = 0, inode = 0;
  int64_t size = 0;  // a file's bytes
  uint32_t links = 0;
  Kind kind = Nothing;
  int32_t missing = 0;
  int64_t block = 0, freeBytes = 0, totalBytes = 0, freeInodes = 0, totalInodes = 0;
};
// False when the path cannot be found (a folder on the way that leads out, a file where a folder
// would be): a write there fails as well.
bool RtSys_GetDiskPlace(const std::string& path, RtSys_DiskPlace* place);
// Appends the bytes to the file; false when it does not exist or cannot be opened.
bool RtSys_AppendToFile(const std::string& path, const std::string& bytes, bool create);
// The path with every link and "." / ".." resolved, for the part of it that exists, followed
// by the rest as given; "" when even the first component cannot be resolved.
std::string RtSys_ResolvePath(const std::string& path);
// Tells the file layer the game folder and the write folder as they stand (Game_FolderPath,
// App_WriteFolderPath): paths below them are resolved from the folders and stay inside.
void RtSys_SyncFileRoots();
// While the roots are set, paths outside them are refused but for these: the player's own output
// files (a screenshot, a report), and folders of the player's own (the data home, a save path),
// found from their parent as the system spells them ("\" a character of a name). An output file is
// the one at the path typed, wherever it lies: letter case as given, no link of the game's folders
// followed on the way, one at its name replaced by the file.
void RtSys_AddOwnFiles(const std::vector<std::string>& paths);
// Whether `path` is one of those files (the same path from the top, as spelled).
bool RtSys_IsOwnFile(const std::string& path);
// What stands in the way of writing an output file the player named at `path` as typed: nothing,
// a folder on the way that is missing, a link of the game's folders on the way, something at its
// name that is no regular file (a pipe, a device, a folder), or what the system refused. Nothing is
// made or opened for writing.
enum class RtSys_OwnFile { Writable, FolderMissing, LinkOnTheWay, NotAFile, NotAFolder, Refused };
RtSys_OwnFile RtSys_CheckOwnFile(const std::string& path);
// Makes the last name of `path` a folder when missing (its parent must be there); true when a folder stands there.
bool RtSys_MakeOwnFolder(const std::string& path);
bool RtSys_OwnFolderWritable(const std::string& path);
// The system's words for why the last of the two above failed on this thread ("" when it has none).
std::string RtSys_LastSystemErrorText();
// Makes `folder` ("/" separated, ending in "/"; "" the current folder) the game folder: Game_FolderPath,
// Data_FolderPath in it, and the folder below which the file layer takes archives for folders.
void RtSys_SetGameFolder(const std::string& folder);
// Makes `folder` ("/" separated, ending in "/") the write folder (App_WriteFolderPath), a root of the
// file layer from now on, also for the library's own files such as its log.
void RtSys_SetWriteFolder(const std::string& folder);
std::string RtSys_CurrentDirectory();
// Lists one folder: names of its entries, folders flagged; false when it cannot be listed.
bool RtSys_ListDirectory(const std::string& folder,
                         void (*each)(void* user, const std::string& name, bool isFolder),
                         void* user);
// The full path of the running executable (UTF-16).
std::u16string RtSys_ExecutablePath();
// Starts a program with the arguments as they stand (no shell reads them) in `folder` ("" the
// current one), without waiting for it; false when it could not be started.
// It has this program's environment, with the `settings` ("NAME=value") in place of the variables
// they name.
bool RtSys_StartProgram(const std::u16string& path, const std::vector<std::string>& args, const std::string& folder,
                        const std::vector<std::string>& settings = {});

// Opens a file with the system's default program (headless: nothing).
void RtSys_OpenWithDefaultProgram(const std::string& path);

// The system's own wall behind the roots, once the write folder is chosen: from now on the process
// reads only in the game folder, the write folder, the `outputs` (files the player named for
// automated play: reports, screenshots; made now when missing) and the system's own folders, and
// makes and changes files only in the write folder, the game folder when the player may write
// there and the system's caches, and writes the outputs in place. Its version once it stands; 0 where the system has
// none (the game runs as before); -1 when it could not be raised (nothing changed).
int RtSys_RaiseFileWall(const std::vector<std::string>& outputs);
// One line: "up: ..." while the wall stands, else "down: " and why.
std::string RtSys_FileWallState();

// ---- Waiting -----------------------------------------------------------------------------

// Sleeps the milliseconds in one wait and pumps the messages after it: what a screen that waits
// for a key (an error banner, a notice, a list) does between two looks at the keys, so that it
// costs the processor what a frame of the map costs, not a busy wait.
void RtSys_IdleWait(int milliseconds);

// ---- Windows -----------------------------------------------------------------------------

struct RtSys_Rect {
  int32_t left, top, right, bottom;
};
struct SysInfo_OsVersion;
// The operating-system version record (GetVersionExA).
void RtSys_GetVersionA(SysInfo_OsVersion* info);
// Screen position of a window's client origin.
void RtSys_ClientOrigin(void* window, int32_t* x, int32_t* y);
// A window's rectangle on the screen; false for no window.
bool RtSys_GetWindowRect(void* window, RtSys_Rect* rect);
// Confines the cursor to the rectangle; null frees it. The last call is kept for tests.
void RtSys_ClipCursor(const RtSys_Rect* rect);
bool RtSys_LastCursorClip(RtSys_Rect* rect);

// ---- Clipboard ---------------------------------------------------------------------------

bool RtSys_SetClipboardText(const std::u16string& text);
std::u16string RtSys_GetClipboardText();
