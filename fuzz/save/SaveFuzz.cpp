// Arbitrary save files through the save reader of a small game (written with the project's
// writers: basic data, databases, common events, a map with two events): the header, the key
// bytes and the descrambling, the check byte, the markers and every section, read into a scratch
// state. A file with a key gets its check byte made right over the whole body first, so that a
// changed byte reaches the sections instead of the check. The running game is never touched.
// With VZ_SAVE_SEED set, the target writes a save of its game (plain and scrambled) as seeds.
#include <unistd.h>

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

namespace {

constexpr int32_t kHeaderSize = 20;
constexpr int kKeyAt[3] = {0, 3, 9};
constexpr int kCheckAt = 2;

// The folder the game lives in (in memory where the system offers a folder there), removed when
// the process ends, and the file each input is written to. The current folder is the fuzzer's: it
// reads its corpus and writes what it finds there by names relative to it.
std::string g_folder, g_input;

// A path of the game's is taken in its folder.
void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path at = path.is_absolute() ? path : std::filesystem::path(g_folder) / path;
  std::filesystem::create_directories(at.parent_path());
  std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

Game_CommonEvent Waiting() {
  Game_CommonEvent e;
  Game_EventCommand wait, end;
  wait.args = {180, 100};
  end.args = {0};
  e.commands = {wait, end};
  return e;
}

void WriteGame() {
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

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

bool SetUp() {
  Fuzz_SetUpGameData();
  std::string folder = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/vz-save-fuzz-XXXXXX"
                                                                   : "/tmp/vz-save-fuzz-XXXXXX";
  if (!mkdtemp(folder.data())) return false;
  g_folder = folder;
  std::atexit(RemoveFolder);
  Game_FolderPath = folder + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  WriteGame();
  VzRun_Options options;
  std::string error;
  if (!VzRun_LoadGame(options, &error) || !VzRun_SetupMap(1, 2, 1, &error)) return false;
  Data_SetEndProcessHandler([](int) {});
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) __builtin_trap();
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
  Save_ClearStore();
  Save_LoadFile(0, false, false, g_input, false);
  Fuzz_EndInput();
  return 0;
}
