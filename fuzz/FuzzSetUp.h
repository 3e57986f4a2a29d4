// Set-up shared by the fuzz targets of the game-data readers.
#pragma once

#include "DataReader.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "VzLog.h"
#include "vzplat/WinUser.h"

// Once per process: the runtime's globals, a damaged file neither renamed on disk nor ending the
// process, so that every input runs to its result, and no library log (damaged inputs would fill
// a "Log.txt" in the current folder).
inline void Fuzz_SetUpGameData() {
  static const bool ready = [] {
    VuZor::Log_SetLogDisabled(0);
    Runtime_ConstructGlobals();
    Data_SetDamagedFileRenaming(false);
    Data_SetEndProcessHandler([](int) {});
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
}
