// A game run headless: the game's data loaded through the runtime's readers, the runners its
// common events call for, and game frames in the frame's order. Used by the vzrun tool and by
// the interpreter tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "interpreter/CommandInterpreter.h"
#include "map/CurrentMap.h"
#include "shell/AutoPlay.h"

struct Game_Scene;

struct VzRun_Options {
  bool speedUp = true;  // run the common-event speed-up pass
};

// One entry of the parallel common-event runner list: the live map's.
using VzRun_CommonRunner = Game_CommonRunnerEntry;

// Loads the game whose folder is the current folder (Game_FolderPath and Data_FolderPath set):
// basic data, databases, common events, the variables, the speed-up pass, the main runner and
// the parallel runners. False with a one-line reason when the game cannot be loaded.
bool VzRun_LoadGame(const VzRun_Options& options, std::string* error);
// Builds the runners from the common-event table already in memory (tests that make the table
// themselves): the variables, the pass, the main runner, the parallel runners.
void VzRun_StartFromTable(const VzRun_Options& options);
// One game frame: with a map, the map update and the character passes around the runners in
// the game frame's order; the main runner and the parallel common events; a transfer to another
// map where the game's frame makes it. `draw`, when given, draws the frame at its end, inside it
// as the game draws: a cause the drawing reports again and again is one report of the frame.
void VzRun_Frame(const std::function<void()>& draw = nullptr);
// Runs `work` (the first drawing, before any frame) as one frame's reports are taken.
void VzRun_AsFrame(const std::function<void()>& work);
// The scene the run draws (--shot), null when it draws none: a transfer to another map makes its
// sprites anew, as the game's transfer does.
void VzRun_SetScene(Game_Scene* scene);
// Tile size, screen size and scale, and the frame factor from the basic data.
void VzRun_ApplyBasicSettings();
// Sets up the map (mapId below 0: the start map of the system database), places the player at
// tile (x, y) (below 0: the start position), gathers the followers and runs one map update.
bool VzRun_SetupMap(int32_t mapId, int32_t x, int32_t y, std::string* error);
// The keys held this frame.
enum : uint32_t {
  VzRun_KeyDown = AutoPlay_KeyDown, VzRun_KeyLeft = AutoPlay_KeyLeft, VzRun_KeyRight = AutoPlay_KeyRight,
  VzRun_KeyUp = AutoPlay_KeyUp, VzRun_KeyOk = AutoPlay_KeyOk, VzRun_KeyCancel = AutoPlay_KeyCancel,
  VzRun_KeySub = AutoPlay_KeySub,
};
void VzRun_SetInput(uint32_t keys);
// The map, the player, the followers and the map events as JSON.
std::string VzRun_MapJson();
// The view's top-left corner on the map in pixels, as the scene draws it: "[x,y]".
std::string VzRun_ViewJson();
std::vector<VzRun_CommonRunner>& VzRun_CommonRunners();

// Reports raised since the last call (each its three lines joined with "\n"), and the variable
// store as JSON.
std::vector<std::string> VzRun_TakeReports();
std::string VzRun_VariablesJson();
// Texts as a JSON array of strings.
std::string VzRun_TextListJson(const std::vector<std::string>& texts);
// Loads a save file (any path) into the running game as the load command does; true when loaded.
bool VzRun_LoadSave(const std::string& path);
// Why the file named for --load cannot be read as a save ("PATH: is a folder", ...), or "" when it
// is a regular file there.
std::string VzRun_SaveFileProblem(const std::string& path);
// Why a load of a regular file failed where the load itself reported nothing (a file too short to
// be a save, one nothing could be read from).
std::string VzRun_SilentLoadFailure(const std::string& path);
// Saves the running game into a file (any path); true when written.
bool VzRun_WriteSave(const std::string& path);
// Whether the game asked to end the process (a damaged file, a save it cannot play) or ended its
// scene (a map it cannot set up, its own end), and the exit status it asked for; no frame is run
// after that.
bool VzRun_Ended(int* code);
// Back to nothing loaded; reports no longer captured.
void VzRun_End();
