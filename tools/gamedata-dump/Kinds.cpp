/*
 * Holds the table that ties each kind's name to its reader, the switch into the game folder and
 * back, and the one list of map paths that the command line fills and the map dump reads.
 */
#include "DumpKinds.h"

#include "Globals.h"

namespace dump {

InGameFolder::InGameFolder() {
  std::error_code ec;
  before_ = std::filesystem::current_path(ec);
  std::filesystem::current_path(Game_FolderPath.empty() ? "." : Game_FolderPath, ec);
}

InGameFolder::~InGameFolder() {
  std::error_code ec;
  std::filesystem::current_path(before_, ec);
}

std::vector<std::string>& MapPaths() {
  static std::vector<std::string> paths;
  return paths;
}

const Kind* Kinds(size_t* count) {
  static const Kind kKinds[] = {
      {"basic", DumpBasic},
      {"commonevents", DumpCommonEvents},
      {"maps", DumpMaps},
      {"tilesets", DumpTileSets},
      {"databases", DumpDatabases},
  };
  *count = sizeof kKinds / sizeof kKinds[0];
  return kKinds;
}

}  // namespace dump
