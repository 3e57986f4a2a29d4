// Escaped text (escape units inside runtime texts), folder creation below the game folder and
// the error log file "Game_ErrorLog.txt".
//
// An escape unit is the byte 0x01, a length byte n (2-127), then n - 1 bytes of which the first
// is the unit's code: n + 1 bytes in all. 01 02 01 stands for a backslash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The byte position of the first match at or after start, or -1. Needles of 1-3 bytes do not
// match inside units (unless the needle itself begins with 0x01).
int32_t Text_FindInEscaped(const std::string& text, const std::string& needle, int32_t start);
// One needle searched for again and again, each search as Text_FindInEscaped makes it and
// linear in the bytes it reads, however long the needle and the text.
class Text_EscapedFinder {
 public:
  explicit Text_EscapedFinder(std::string needle);
  // Text_FindInEscaped (text[0, length), needle, start), npos for -1.
  size_t Find(const char* text, size_t length, size_t start) const;
  // Short needles step over units; the others are found byte for byte.
  bool SkipsUnits() const { return skipsUnits_; }

 private:
  std::string needle_;
  bool skipsUnits_;
  std::vector<uint32_t> border_;  // the longest proper border of each prefix, for the byte search
};
// Every occurrence removed, each search starting again from the start of the text as the
// erase-all of the string operation does (an erase that joins two halves into a new occurrence
// removes that too). An empty needle removes nothing.
void Text_RemoveAllInEscaped(std::string& text, const std::string& needle);
// Every occurrence replaced, each search going on behind the replacement; the replacing stops
// once the text has grown past `limit` bytes. False, the text untouched, when there is none.
bool Text_ReplaceAllInEscaped(std::string& text, const std::string& needle, const std::string& with, size_t limit);
// The plain text: backslash units become backslashes, other units and their arguments drop.
std::string Text_DecodeEscaped(const std::string& text);
// Creates the folders that the path names below the base folder (ending with "/") and returns
// the path's last part. Works by path: the current folder is never changed.
std::string Util_MakeDirectoryPath(const std::string& path, const std::string& baseFolder);
// Appends the line and CR LF to "Game_ErrorLog.txt" of the folder the program writes to (the
// current folder while no game folder is set); true when the first append took it. A file that
// does not is made anew and the line appended once more (false either way). Each line is one
// append, whatever the file holds already.
// The file is bounded: once a line would take it past Util_ErrorLogLimit bytes its lines so far
// become "Game_ErrorLog_old.txt" (replacing an older one) and a new file starts.
bool Util_AppendErrorLog(const char* line);
constexpr int64_t Util_ErrorLogLimit = int64_t{1} << 20;
// Deletes the log and forgets what this process wrote there.
void Util_ClearErrorLog();
// Deletes what earlier runs left in the log, as the game does when it starts, and keeps the lines
// this process wrote there so far: what its start said before stays in the new log.
void Util_ClearEarlierErrorLog();
// The log's path when its last write succeeded, else "".
std::string Util_ErrorLogPath();
// Off: nothing is written (tools that report errors their own way write nothing into the game folder).
void Util_SetErrorLogEnabled(bool enabled);
