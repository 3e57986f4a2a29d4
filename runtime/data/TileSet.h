// Tile sets: image names, tag numbers and attribute words of every tile, read from
// "BasicData/TileSetData.dat" in its four format levels and brought to the current shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kTileSetImageCount = 32;
// Byte limit of names and image names, terminating zero included.
constexpr size_t kTileSetTextLimit = 1024;

struct Game_TileSet {
  std::string name;
  std::vector<std::string> imageNames = std::vector<std::string>(kTileSetImageCount);
  std::vector<uint8_t> tags = DefaultTags();  // one per tile id; ids 0-31 are autotile slots
  std::vector<int32_t> attributes = std::vector<int32_t>(32);

  static std::vector<uint8_t> DefaultTags() {
    std::vector<uint8_t> t(32);
    for (int i = 0; i < 32; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
  }
};

using Game_TileSetTable = std::vector<Game_TileSet>;

// 1 to 4, from the version byte of the file being read.
extern int TileSet_FormatLevel;

Game_TileSet Tileset_Construct();
void Tileset_ConstructTable(Game_TileSetTable& table);
// Returns 1 on success, 0 on failure.
int Tileset_LoadFile(Game_TileSetTable& table);
// The same read from bytes in memory (tools and fuzzing).
int Tileset_ReadFileBytes(Game_TileSetTable& table, const uint8_t* bytes, size_t size);
bool Tileset_Read(Game_TileSet& tileSet);
void Tileset_DestroyTable(Game_TileSetTable& table);
