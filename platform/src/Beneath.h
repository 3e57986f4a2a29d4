// Paths under the game folder and the write folder resolved once, from the folder's descriptor,
// component by component: what a file function checks is what it then opens, renames or removes,
// whatever another process swaps in between.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vzplat/WinBase.h"

namespace vzplat {

// A descriptor shared by the steps of one resolution and what acts on its result.
struct Fd {
  explicit Fd(int descriptor) : fd(descriptor) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};
using FdRef = std::shared_ptr<Fd>;

// Where a name lands: the folder that holds it and its name there. A path under no root has no
// folder: `name` is then the path found by name as before, relative to the current folder.
struct Place {
  FdRef folder;
  std::string name;
  bool rooted = false;
  bool exists = false;
  struct stat st {};     // the entry itself, a link as the link
  bool linkOut = false;  // a link at the end that leads out of its root or nowhere: the place is the link
  bool own = false;      // a file the player named as theirs (see Path_LocateOwn)
  bool linkOnTheWay = false;  // under a root, a link was followed on the way to the last name
  std::string rootName;  // a path that names a root itself: the root's last name as it was given
  int missing = 0;       // names of the path that are not there, the last included (see Path_LocateForWrite)
  int at() const;        // the folder's descriptor, or AT_FDCWD
};

// Finds `path` (UTF-8, names in any letter case; "/" separates names, and so does "\" but inside a
// root's own names, where it is a character as the system has it). A path is below a root when,
// made absolute, it reaches the root's path or real path (in any letter case) and stays below it.
// Under a root, links on the way are followed by hand. A link's target may pass outside the root
// (taking names there only as spelled, listing nothing) and is inside where the walk lands in the
// root's folder again, known by its device and inode; the path's own names never leave the root
// (a failure: ERROR_ACCESS_DENIED). A name found only in other letter cases is taken in a spelling
// that stays inside: one that is no link, else a link that leads inside. A link at the end is
// followed when `followLast` is set and it leads to a place inside, else the place is the link
// (with linkOut set when it was to be followed). A missing last name is a place that does not exist
// (in the spelling given); a missing folder on the way fails with ERROR_PATH_NOT_FOUND. A path that
// names a folder of the walk itself (the root, a trailing "..", a link to "." or "..") is that
// folder open, with the name ".". A file the player named is found as Path_LocateOwn finds it.
// Otherwise, under no root the path is found by name, as the file functions always did, and
// nothing is followed; while roots are set it is refused (ERROR_ACCESS_DENIED). False with *error
// set on failure.
bool Path_Locate(const std::string& path, bool followLast, Place* place, DWORD* error);

// Finds `path` as a whole-file write finds it (Path_Locate with `followLast` set), but a folder on the
// way that is missing is no failure: the place is then the first name that is not there, in the
// deepest folder that is. `missing` of the place says how many names of the path are not there, its
// last name included (0 when it is there). Nothing is made.
bool Path_LocateForWrite(const std::string& path, Place* place, DWORD* error);

// Finds a file the player named (VzSetOwnFilesW) at the path as typed, wherever it lies: from the
// top, one name at a time by descriptor, each name in the letter case given ("/" alone separates).
// The player's own links outside the game's folders (the roots, as their folders are known by
// device and inode, and what lies below them) are followed as the system follows them, but not one
// another user left in a shared sticky folder; no link inside them is: one on the way fails the
// lookup with ERROR_CANT_ACCESS_FILE, one at the name is the place (linkOut set when `followLast`
// asked to follow it), which a write replaces. The place is found by descriptor (rooted) and
// `own`. A missing last name is a place that does not exist; a missing folder on the way fails
// with ERROR_PATH_NOT_FOUND. A path ending in "/" (or "/.") names a folder, as the system reads
// it: anything else there, or nothing, fails with ERROR_DIRECTORY. Path_Locate finds the player's
// files so.
bool Path_LocateOwn(const std::string& path, bool followLast, Place* place, DWORD* error);

// Whether two paths name the same file as the player spelled them (from the top, "/" alone
// separating, letter case kept, nothing followed).
bool Path_SameSpelledFile(const std::string& a, const std::string& b);

// Whether the place holds what a file the player named never replaces nor opens: a pipe, a device,
// a folder (neither a regular file, which is written, nor a link of the game's, which is replaced).
bool Path_HoldsNoFile(const Place& place);

// Opens the regular file `path` names for reading, found as Path_Locate finds it (a link at the end
// followed only while it leads inside its root); -1 with *error set when there is none.
int Path_OpenRead(const std::string& path, DWORD* error);

// Makes every folder of `path` that is missing (the last name included): under a root in one walk
// from its descriptor, staying inside it; under no root by name, as the file functions always did.
// True when the path names a folder at the end.
bool Path_MakeFolders(const std::string& path, DWORD* error);

// What a folder open by descriptor is known by (its device and inode), apart from any path.
std::string Path_FolderKeyAt(int folder);

// The spellings on disk of `name` in the folder open as `folder`, ignoring ASCII case, in order.
std::vector<std::string> Path_MatchesInFolderAt(int folder, const std::string& name);

// Keeps the cached listing of the folder open as `folder` in step with a change this process just
// made in it (the name `added` there now, `removed` gone; either may be empty), so that a run of
// renames into one folder lists it once, not at each. `before` is the folder's time just before
// the change: a listing that held the folder then takes the change, any other is read again.
void Path_NoteChangeAt(int folder, const struct timespec& before, const std::string& added, const std::string& removed);

// The error for what the system says of itself rather than of a name (no space left, too many open
// files, a name too long, no memory), or 0 for any other errno.
DWORD Path_SystemError(int errnoValue);

// Whether an error is one Path_SystemError gives: said as it is, never as a path not found.
bool Path_IsSystemError(DWORD error);

// Whether two names are the same but for ASCII letter case.
bool Path_SameIgnoringCase(const std::string& a, const std::string& b);

// Runs `write` (0 or its error, into *error) on the thread that makes the player's output files
// behind the kernel's wall, when the wall stands and `path` is one of the files it was given; false
// otherwise, nothing run (the caller writes as ever).
bool Wall_WriteOutput(const std::string& path, const std::function<DWORD()>& write, DWORD* error);

// Calls the test hook (File_SetTemporaryNameHook) for a temporary name about to be taken.
void File_TakingTemporaryName(int folder, const std::string& name);

}  // namespace vzplat
