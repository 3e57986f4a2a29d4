// Escaped text (escape units inside runtime texts), folder creation below the game folder and
// the error log file "Game_ErrorLog.txt".
//
// An escape unit is the byte 0x01, a length byte n (2-127), then n - 1 bytes of which the first
// is the unit's code: n + 1 bytes in all. 01 02 01 stands for a backslash.
#pragma once

#include <cstdint>
#include <string>

// The byte position of the first match at or after start, or -1. Needles of 1-3 bytes do not
// match inside units (unless the needle itself begins with 0x01).
int32_t Text_FindInEscaped(const std::string& text, const std::string& needle, int32_t start);
// The plain text: backslash units become backslashes, other units and their arguments drop.
std::string Text_DecodeEscaped(const std::string& text);
// Creates the folders that the path names below the base folder (ending with "/") and returns
// the path's last part. Works by path: the current folder is never changed.
std::string Util_MakeDirectoryPath(const std::string& path, const std::string& baseFolder);
// Appends the line and CR LF to "Game_ErrorLog.txt" of the folder the program writes to (the
// current folder while no game folder is set); true when the file was written. The file is
// replaced whole each time (a crash leaves the old or the new file, never a part), a link
// written through.
// The file is bounded: once a line would take it past Util_ErrorLogLimit bytes its lines so far
// become "Game_ErrorLog_old.txt" (replacing an older one) and a new file starts.
bool Util_AppendErrorLog(const char* line);
constexpr int64_t Util_ErrorLogLimit = int64_t{1} << 20;
// Deletes the log, as the game does when it starts.
void Util_ClearErrorLog();
// The log's path when its last write succeeded, else "".
std::string Util_ErrorLogPath();
// Off: nothing is written (tools that report errors their own way write nothing into the game folder).
void Util_SetErrorLogEnabled(bool enabled);
