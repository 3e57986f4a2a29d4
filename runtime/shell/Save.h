// Save files: saving the running game into a file, loading a file into the save-data store or
// into the running game, single values of save files, and the flush of files changed by value
// writes. Names are relative to the folder the saves go to (absolute names only from tools).
#pragma once

#include <cstdint>
#include <string>

enum {
  Save_FormatNumber = 140,
  Save_HeaderSize = 20,
  Save_Marker = 0x19,
  // More bytes than this after the end marker make the file damaged.
  Save_TailTolerance = 200,
};

// "%s%.2i.sav" from prefix and n; the prefix alone for n = 0.
std::string Save_FileName(int32_t n, const std::string& prefix);
// The path a save name stands for: an absolute name as given, else below the save folder.
std::string Save_FullPath(const std::string& name);
// Whether a name a game's script gives stays inside the save folder by its text (not absolute, no
// ":" or ".."); through a link that leads out the file layer neither reads nor writes.
bool Save_IsSafeName(const std::string& name);

// Writes the running game into the file (durably). True when saved or when a replay plays
// (nothing is written then).
bool Save_ToSlot(int32_t n, const std::string& prefix);
// The same for any name a tool registered as its own.
bool Save_WriteRunningGame(const std::string& name);
// Writes the stored state of `name` (a fresh one when the store holds none). The old file stays
// whole until the new one is complete: it is replaced by a rename; with `durable` the data reach
// the disk first. With `report` failures are reported. Every write is refused, before its file is
// made, when this player's load would refuse the file (its memory measured alone against the
// script budget, or a count past what a reader accepts); a close or a signal gives the write up.
bool Save_WriteFile(bool report, const std::string& name, bool durable = true);
// Reads the file into the store, which keeps one file's state at a time (a changed one is written
// before another file's turn); with replay its replay record starts playing from the title. With
// apply the checked file rebuilds the running game whole, or leaves it as it was and says so; the
// store is then cleared. `fromScript`: the name came from a game's script and is refused when it
// leaves the save folder.
bool Save_LoadFile(int32_t n, bool apply, bool replay, const std::string& prefix, bool fromScript = true);
int32_t Save_ReadFileValue(int32_t n, int32_t id, const std::string& prefix);
std::string Save_ReadFileString(int32_t n, int32_t id, const std::string& prefix);
void Save_WriteFileValue(int32_t n, int32_t id, int32_t value, const std::string& prefix);
void Save_WriteFileString(int32_t n, int32_t id, const std::string& value, const std::string& prefix);
// Writes every file a value write changed, in name order. A file that cannot be written is said
// with why, and its values are let go (a later read sees the file as it is). Always true.
bool Save_FlushPending();

void Save_ConstructStore();
void Save_ClearStore();
void Save_DestroyStore();
