// The small game the save targets read saves of, written with the project's writers (basic data,
// databases, common events, a map with two events) into the process's private folder and loaded
// with its map set up; and each input written there as a save file. A file with a key gets its
// check byte made right over the whole body first, so that a changed byte reaches the sections
// instead of the check. With VZ_SAVE_SEED set, a save of the game (plain and scrambled) is written
// there as seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommonEventWriter.h"
#include "DataReader.h"
#include "DatabaseWriter.h"
#include "GameDatWriter.h"
#include "Globals.h"
#include "VzRunGame.h"
#include "interpreter/Variables.h"
#include "map/CurrentMap.h"
#include "shell/Save.h"

#include "../FuzzSetUp.h"
#include "../../tests/runtime/shell/SaveGameFiles.h"

namespace savefuzz {

constexpr int32_t kHeaderSize = 20;
constexpr int kKeyAt[3] = {0, 3, 9};
constexpr int kCheckAt = 2;

// The file each input is written to, in the game's folder.
inline std::string g_input;
// Set when the game asked to end the process, as a save the rules end the game for does.
inline bool g_endAsked = false;

// A path of the game's is taken in its folder.
inline void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path at = path.is_absolute() ? path : std::filesystem::path(Game_FolderPath) / path;
  std::filesystem::create_directories(at.parent_path());
  std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline Game_CommonEvent Waiting() {
  Game_CommonEvent e;
  Game_EventCommand wait, end;
  wait.args = {180, 100};
  end.args = {0};
  e.commands = {wait, end};
  return e;
}

inline void WriteGame() {
  Write("Data/BasicData/Game.dat", gdw::MakeGameDat(gdw::DefaultGameDatContent()));
  std::vector<Game_DbTypeData> sys(24, gdw::NumberTypeData(1, 1));
  std::vector<Game_DbTypeDef> defs(24, gdw::NumberTypeDef("sys", 1, 1));
  sys[14] = gdw::NumberTypeData(1, 20);
  defs[14] = gdw::NumberTypeDef("Variables", 1, 20);
  savegame::AddMapRows(sys, defs);
  Write("Data/BasicData/SysDataBase.dat", gdw::MakeDatabaseDat(sys));
  Write("Data/BasicData/SysDataBase.project", gdw::MakeDatabaseProject(defs));
  Write("Data/BasicData/DataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(1, 3)}));
  Write("Data/BasicData/DataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("Goods", 1, 3)}));
  Write("Data/BasicData/CDataBase.dat", gdw::MakeDatabaseDat({gdw::NumberTypeData(2, 5)}));
  Write("Data/BasicData/CDataBase.project", gdw::MakeDatabaseProject({gdw::NumberTypeDef("Party", 2, 5)}));
  Write("Data/BasicData/CommonEvent.dat", gdw::MakeCommonEventFile({Waiting()}));
  savegame::WriteMapAndTileSet(Write);
}

inline bool SetUp() {
  Fuzz_SetUpGameData();
  const std::string& folder = Fuzz_PrivateFolder();
  Game_FolderPath = folder + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  WriteGame();
  VzRun_Options options;
  std::string error;
  if (!VzRun_LoadGame(options, &error) || !VzRun_SetupMap(1, 2, 1, &error)) return false;
  Data_SetEndProcessHandler([](int) { g_endAsked = true; });
  Save_ConstructStore();
  g_input = folder + "/input.bin";
  if (const char* seed = std::getenv("VZ_SAVE_SEED")) {
    Var_Running.stringVars.assign(2, "");
    Var_Running.stringVars[1] = "\xE3\x81\xB2\xE3\x81\xA8\xE3\x81\xA4";
    Var_Running.variableSets[0][3] = 33;
    Save_ToSlot(1, "Save/SaveData");
    const std::vector<uint8_t> file = ReadAll(folder + "/Save/SaveData01.sav");
    const std::string seedAt = std::filesystem::absolute(seed).string();
    Write(seedAt + "-scrambled.sav", file);
    std::vector<uint8_t> plain = file;
    uint8_t key[3];
    for (int k = 0; k < 3; ++k) key[k] = plain[kKeyAt[k]];
    Data_DescrambleAndCheck(plain.data(), kHeaderSize, static_cast<int32_t>(plain.size()), 3, key, 0, nullptr, "");
    for (int at : kKeyAt) plain[at] = 0;
    Write(seedAt + "-plain.sav", plain);
  }
  return true;
}

// The input as the save file at g_input.
inline void WriteInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (file.size() > static_cast<size_t>(kHeaderSize)) {
    uint8_t key[3];
    for (int k = 0; k < 3; ++k) key[k] = file[kKeyAt[k]];
    const int32_t end = static_cast<int32_t>(file.size());
    if (key[0] || key[1] || key[2]) {
      Data_DescrambleAndCheck(file.data(), kHeaderSize, end, 3, key, 0, nullptr, "");
      uint8_t check = 0;
      Data_DescrambleAndCheck(file.data(), kHeaderSize, end, 3, key, -1, &check, "");
      file[kCheckAt] = check;
    }
  }
  Write(g_input, file);
}

// After each input: the store emptied and the reports the run recorded let go, so that nothing
// of the input stays for the next one.
inline void EndInput() {
  Save_ClearStore();
  VzRun_TakeReports();
  Fuzz_EndInput();
}

}  // namespace savefuzz
