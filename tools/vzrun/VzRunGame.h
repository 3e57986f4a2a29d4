// A game run headless: the game's data loaded through the runtime's readers, the runners its
// common events call for, and game frames in the frame's order. Used by the vzrun tool and by
// the interpreter tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"

struct VzRun_Options {
  bool speedUp = true;  // run the common-event speed-up pass
};

// One entry of the parallel common-event runner list: the common event and at most one runner.
struct VzRun_CommonRunner {
  int32_t commonIndex = 0;
  std::vector<Game_CommandInterpreter> runners;
};

// Loads the game whose folder is the current folder (Game_FolderPath and Data_FolderPath set):
// basic data, databases, common events, the variables, the speed-up pass, the main runner and
// the parallel runners. False with a one-line reason when the game cannot be loaded.
bool VzRun_LoadGame(const VzRun_Options& options, std::string* error);
// Builds the runners from the common-event table already in memory (tests that make the table
// themselves): the variables, the pass, the main runner, the parallel runners.
void VzRun_StartFromTable(const VzRun_Options& options);
// One game frame: the main runner, then the parallel common events.
void VzRun_Frame();
std::vector<VzRun_CommonRunner>& VzRun_CommonRunners();

// Reports raised since the last call (each its three lines joined with "\n"), and the variable
// store as JSON.
std::vector<std::string> VzRun_TakeReports();
std::string VzRun_VariablesJson();
// Texts as a JSON array of strings.
std::string VzRun_TextListJson(const std::vector<std::string>& texts);
// Back to nothing loaded; reports no longer captured.
void VzRun_End();
