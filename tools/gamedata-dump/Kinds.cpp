#include "DumpKinds.h"

namespace dump {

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
