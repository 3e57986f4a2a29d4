// Folders a user names on a command line (the game folder, the folder of the player's files, a
// tool's output folder): found from the top, one name at a time, as the system finds them, but
// never through a link another user left in a folder all may write into and only owners remove
// from, whatever the kernel's own setting for those links. POSIX alone: the tools link it too.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace vzplat {

// Whether the link `link`, found in the folder `folder`, is followed: not one that another user
// left in a folder all may write into and only its owners may remove from (the temporary folder),
// unless that user owns the folder.
bool MayFollow(const struct stat& folder, const struct stat& link);

// Which missing names a walk makes as folders: none, the last one only, or every one.
enum class NamedMake { None, Last, All };

struct NamedWalk {
  int folder = -1;                // the deepest folder reached, open with O_PATH (the caller's)
  std::vector<std::string> rest;  // the names left from the first that is missing or no folder
  int stopped = 0;                // ENOENT or ENOTDIR for the first of `rest`
  bool refusedLink = false;       // the walk failed at a link MayFollow refuses
};

// The spellings on disk of `name` in the folder open as `folder` in other letter cases, the one to
// take first.
using NamedSpellings = std::vector<std::string> (*)(int folder, const std::string& name);

// Walks `path` (from "/" or the current folder; "/" alone separates, ".." climbs back from where
// the walk stands) by descriptor, following links as the system does, at most 40, but only those
// MayFollow allows. A name that is not there as spelled is taken in the first spelling `anyCase`
// gives, when given (and then stands so in `rest`). It stops at the first name that is missing
// (made as a folder where `make` says) or that is no folder. An empty path names nothing. False
// with errno set (EACCES for a refused link, with refusedLink).
bool WalkNamed(const std::string& path, NamedMake make, NamedWalk* walk, NamedSpellings anyCase = nullptr);

// The folder `path` names, found by WalkNamed: a descriptor open with O_PATH, or -1 with errno set
// (ENOENT when it is missing, ENOTDIR when something else stands on its way).
int OpenNamedFolder(const std::string& path, NamedMake make);

// The path of the folder open as `folder` as the system knows it; empty when it cannot be told.
std::string NamedFolderPath(int folder);

}  // namespace vzplat
