#include "ToolLog.h"

#include <cstdio>
#include <filesystem>

#include "VzLog.h"

bool Tool_KeepLog(const char* tool, const std::string& folder) {
  if (folder.empty()) {
    VuZor::Log_SetLogDisabled(0);
    return true;
  }
  std::error_code ec;
  const std::filesystem::path back = std::filesystem::current_path(ec);
  std::filesystem::current_path(folder, ec);
  if (ec) {
    std::fprintf(stderr, "%s: not a folder: %s\n", tool, folder.c_str());
    return false;
  }
  // The log's folder is the current one at its first use.
  char16_t path[LOG_FOLDER_BYTES / sizeof(char16_t) + 16];
  VuZor::Log_GetFilePath(path, sizeof(path));
  std::filesystem::current_path(back, ec);
  return true;
}
