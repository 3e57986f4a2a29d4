// The basic data of a game: "BasicData/Game.dat" (settings, texts, screen size, versions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Game_BasicData {
  std::vector<int8_t> settingBytes;   // 35 after construction; only grows
  std::vector<int16_t> settingWords;  // 22 after construction; only grows
  int32_t utf8Flag = -1;              // -1 after construction, then 1 / 0 per the last file read
  std::vector<std::string> strings;   // 13 after construction; UTF-8; only grows
};

// The one basic-data global.
extern Game_BasicData BasicData;

// The runtime's own version, in hundredths (3.17).
enum { BasicData_RuntimeVersion = 317 };

// Fills the defaults.
void BasicData_Construct();
void BasicData_Destroy();
// Reads the file into the global: 1 on success, 0 on failure. The third argument is ignored.
int BasicData_ReadGameDat(const std::string& path, bool showMessages, int unused = 0);
// The same over bytes already in memory (tools, fuzzing); `fileName` names them in reports.
int BasicData_ReadGameDatBytes(const uint8_t* bytes, size_t size, const std::string& fileName,
                               bool showMessages);
