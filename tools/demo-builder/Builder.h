// Builds the demo game folder from its readable sources, in dependency order: the basic data,
// the databases (whose names the scripts use), the tile sets (whose chip names the maps use),
// the common events and the maps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace demo {

// The files of a game folder, by path relative to it.
using GameFiles = std::map<std::string, std::vector<uint8_t>>;

// Reads the sources below `sourceDir` (never from `gameDir`, the folder the build goes to, nor
// from any other built game); throws BuildError naming the file and line at fault. What builds but
// is likely a slip (a map the game cannot reach) goes to *warnings, one line each.
GameFiles BuildGame(const std::string& sourceDir, const std::string& gameDir, std::string* summary,
                    std::vector<std::string>* warnings = nullptr);

// Writes the files below `gameDir` (each through a temporary and a rename) and removes map files
// of the game's map folder that the build did not write. Nothing is written, made or removed
// through a link below `gameDir`. What could not be done, one line each (empty when all was);
// throws BuildError when the folder cannot be opened.
std::vector<std::string> WriteGame(const std::string& gameDir, const GameFiles& files);

}  // namespace demo
