#include "ToolStart.h"

#include <cstdio>
#include <filesystem>

#include "Globals.h"
#include "VzBase.h"
#include "VzFile.h"

bool Tool_StartInGameFolder(const char* tool, std::string folder, const std::string& key) {
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
  if (ec) {
    std::fprintf(stderr, "%s: no such game folder: %s\n", tool, folder.c_str());
    return false;
  }
  folder = std::filesystem::current_path().generic_string();
  if (!folder.empty() && folder.back() != '/') folder += '/';

  VuZor::Base_SetCharFormat(65001);
  VuZor::File_SetArchiveExtension("tavo");
  if (!key.empty()) VuZor::File_SetArchiveKeyString(key.c_str());
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);

  Runtime_ConstructGlobals();
  Game_FolderPath = folder;
  Data_FolderPath = folder + Data_FolderName;
  return true;
}
