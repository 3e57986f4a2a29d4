// Writer of "Game.dat" (the basic data), plain or scrambled, for test fixtures and the demo game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DataFileWriter.h"

namespace gdw {

struct GameDatContent {
  std::vector<int8_t> settingBytes;   // N1 bytes
  std::vector<std::string> strings;   // N2 strings, bytes as the file declares (UTF-8 or code page)
  std::vector<int16_t> settingWords;  // N3 words
  std::string string2;                // built by the reader from the two offset arrays
  uint8_t version = 0xC3;             // 0xC2 or 0xC3 (read alike)
};

// Knobs that make a damaged file.
struct GameDatDamage {
  int64_t versionOffset = -1;  // >= 0: the offset A written instead of the real one
  int64_t xArrayOffset = -1;   // >= 0: P1 written instead of the real one
  int64_t n1 = -1, n2 = -1, n3 = -1;  // >= 0: the count written instead of the real one
  int64_t string2Length = -1;  // >= 0: B written instead of the real one
  size_t truncateTo = 0;       // > 0: the file is cut to this many bytes
};

std::vector<uint8_t> MakeGameDat(const GameDatContent& content, const DataFileOptions& options = {},
                                 const GameDatDamage& damage = {});

// The default content of a new game as the editor writes it (35 bytes, 13 strings, 22 words).
GameDatContent DefaultGameDatContent();

}  // namespace gdw
