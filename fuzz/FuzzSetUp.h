// Set-up shared by the fuzz targets of the game-data readers.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "VzLog.h"
#include "vzplat/WinUser.h"

// A folder of the process's own (in memory where the system offers a folder there), removed when
// the process ends; empty when none could be made. The current folder is the fuzzer's: it reads
// its corpus and writes what it finds there by names relative to it.
struct Fuzz_Folder {
  std::string path;
  Fuzz_Folder() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/vz-fuzz-XXXXXX";
    if (mkdtemp(name.data())) path = name;
  }
  ~Fuzz_Folder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
inline const std::string& Fuzz_PrivateFolder() {
  static const Fuzz_Folder folder;
  return folder.path;
}

// Once per process: the runtime's globals, a damaged file neither renamed on disk nor ending the
// process, so that every input runs to its result, no library log (damaged inputs would fill a
// "Log.txt" in the current folder), and the error log the reports write kept in the private folder.
inline void Fuzz_SetUpGameData() {
  static const bool ready = [] {
    VuZor::Log_SetLogDisabled(0);
    Runtime_ConstructGlobals();
    Data_SetDamagedFileRenaming(false);
    Data_SetEndProcessHandler([](int) {});
    if (Fuzz_PrivateFolder().empty()) __builtin_trap();
    App_WriteFolderPath = Fuzz_PrivateFolder() + "/";
    return true;
  }();
  (void)ready;
}

// After each input: the file buffer given back and the message boxes it raised forgotten (the
// runtime's list and the headless desktop's), so that nothing grows from one input to the next:
// an input that ends with more blocks than it began with costs the fuzzer a full leak scan.
inline void Fuzz_EndInput() {
  Data_FreeFile();
  RtSys_ClearShownMessageBoxes();
  vzplat::Window_TakeMessageBoxes();
  // What the input's reports left: the debug text grows to megabytes over many inputs.
  std::string().swap(Debug_Text);
  std::string().swap(SystemInfo.lastErrorText);
}
