/*
 * Brings a tool to the point where it can read game files, and explains failures on standard
 * error. Tool_StartInGameFolder changes the process's current folder, and the two checks rely on
 * that: they look from the current folder and use Data_ names, so they come after it.
 */
#include "ToolStart.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "VzBase.h"
#include "VzFile.h"
#include "vzplat/NamedFolder.h"

bool Tool_StartInGameFolder(const char* tool, std::string folder, const std::string& key) {
  for (char& c : folder)
    if (c == '\\') c = '/';
  // Found as the system finds it, but not through another user's link in a shared sticky folder.
  const int found = vzplat::OpenNamedFolder(folder, vzplat::NamedMake::None);
  // Enters through the descriptor just opened, so the path is not looked up a second time.
  const bool entered = found >= 0 && fchdir(found) == 0;
  if (found >= 0) close(found);
  if (!entered) {
    std::fprintf(stderr, "%s: no such game folder: %s\n", tool, folder.c_str());
    return false;
  }
  // From here on the folder is an absolute path ending in one "/"; the root, which already ends in
  // it, gets no second.
  folder = std::filesystem::current_path().generic_string();
  if (!folder.empty() && folder.back() != '/') folder += '/';

  VuZor::Base_SetCharFormat(65001);
  VuZor::File_SetArchiveExtension("tavo");
  if (!key.empty()) VuZor::File_SetArchiveKeyString(key.c_str());
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);

  Runtime_ConstructGlobals();
  RtSys_SetGameFolder(folder);
  // The tools only look at a game: its error reports go to standard error, not into its folder.
  Util_SetErrorLogEnabled(false);
  return true;
}

bool Tool_FolderHoldsGame(const char* tool, const std::string& folder) {
  // The empty name stands for the current folder; `folder` serves only the message.
  if (RtSys_FolderHoldsGame("")) return true;
  std::fprintf(stderr, "%s: not a game folder (no \"%s\" folder and no \"Data%s\" archive): %s\n", tool,
               Data_FolderName.c_str(), Data_ArchiveExtension.c_str(), folder.c_str());
  return false;
}

bool Tool_ReportWrongKey(const char* tool, const std::string& key) {
  const std::string archive = RtSys_ArchiveWithWrongKey(Data_FolderName + "BasicData/Game.dat");
  // No archive with a wrong key was found, so the caller has to report some other reason.
  if (archive.empty()) return false;
  std::fprintf(stderr, "%s: wrong key for %s: its tables do not unscramble with %s\n", tool, archive.c_str(),
               key.empty() ? "the default key (give the game's with --key TEXT)" : "the key given");
  return true;
}
