// The kinds of data the dump can print. Each reads the game folder through the runtime's own
// readers (the file layer finds files in folders and archives alike), fills `json` with one JSON
// object, and returns false with `error` set when a file fails to read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace dump {

struct Kind {
  const char* name;
  bool (*read)(std::string& json, std::string& error);
};

// Every kind, in the order they are printed when none is named.
const Kind* Kinds(size_t* count);

bool DumpBasic(std::string& json, std::string& error);
bool DumpCommonEvents(std::string& json, std::string& error);
bool DumpMaps(std::string& json, std::string& error);
bool DumpTileSets(std::string& json, std::string& error);
bool DumpDatabases(std::string& json, std::string& error);

// While it lives, the current folder is the game folder: the runtime opens data files from there,
// below the data folder name. The folder before comes back after.
class InGameFolder {
 public:
  InGameFolder();
  ~InGameFolder();
  InGameFolder(const InGameFolder&) = delete;
  InGameFolder& operator=(const InGameFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// The map files named after the kind "maps" on the command line (relative to the game folder).
std::vector<std::string>& MapPaths();

}  // namespace dump
