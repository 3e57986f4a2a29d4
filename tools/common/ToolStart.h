// Start-up shared by the developer tools that read a game folder as the runtime does.
#pragma once

#include <string>

// Enters the game folder (the runtime opens data files relative to it), sets the file layer up as
// the runtime does (UTF-8 paths, archives before folders, the archive key when one is given) and
// constructs the runtime's globals with the folder's paths, with the error log off (reports reach
// the tool's own output, nothing is written into the game folder). When the folder cannot be entered,
// prints "TOOL: no such game folder: FOLDER" and returns false.
bool Tool_StartInGameFolder(const char* tool, std::string folder, const std::string& key);

// When the current folder (the game folder entered) holds neither the data folder nor its archive,
// prints "TOOL: not a game folder (no "Data/" folder and no "Data.tavo" archive): FOLDER" and
// returns false.
bool Tool_FolderHoldsGame(const char* tool, const std::string& folder);

// After a game file did not read: when an archive on the way to the basic data does not open with
// the key (`key`, empty for the default one), prints "TOOL: wrong key for ARCHIVE ..." and returns
// true.
bool Tool_ReportWrongKey(const char* tool, const std::string& key);
