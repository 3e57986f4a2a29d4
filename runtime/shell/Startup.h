// The program's start-up (`App_Run`): the command line, the media library configured and started
// with the "Start" marker of "Game.ini", the databases and the scene; then the title reset, the
// scene-state loop and the orderly shutdown (`App_Shutdown`).
//
// On Linux the game folder stands where a game expects the executable's folder: every path is
// made absolute from it and the current folder is never changed. "Game.ini", saves, screenshots
// and logs go to the write folder: the game folder when it is writable, else a folder of the
// user's (or the one given).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Scene.h"

struct App_StartOptions {
  std::string gameFolder;   // absolute or relative; empty: the current folder
  std::string archiveKey;   // empty: the default
  std::string savePath;     // empty: chosen as above
  std::string writeFolder;  // the write folder already chosen (App_ChooseWriteFolder); empty: chosen at start
  bool fast = false;        // automated play: no start-up pauses, no pacing waits
  // The hardware ladder (Direct3D 11, else Direct3D 9, else software) unless "Game.ini"'s software
  // mode or --renderer software says otherwise.
  bool hardware = true;
  // --renderer d3d11 or d3d9: the ladder also where the GL renderer is a software rasterizer, where
  // the automatic choice takes the software renderer.
  bool hardwareForced = false;
  bool direct3D9 = false;   // automated play: the hardware ladder starts at Direct3D 9, as "Old_DirectX_Use" does
  // Files the player named for automated play (reports, screenshots): the system's wall lets files
  // be made in their folders too.
  std::vector<std::string> outputs;
};

// The command-line tokens of a game ("Test_Of_Main", "Use_Debug_Window", ...), split at white
// space; the first 40 are examined, up to the first empty one.
struct App_CommandLine {
  bool testPlay = false;
  bool debugWindow = false;
};
App_CommandLine App_ParseCommandLine(const std::vector<std::string>& tokens);

// The standard screen size nearest to (width, height): the sum of the two differences, the first
// of the smallest wins.
void App_SnapScreenSize(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight);
// The write folder for a game folder (its real path, "/" at the end): savePath when one is given,
// else the game folder when a file can be made there, else dataHome + "/vuzor/" + a plain form of
// the game folder's last name, "-" and 16 hex digits of the SHA-256 of its path. That folder is
// made from "vuzor"'s descriptor, holds the path of its game in ".vuzor-game" (one that names
// another game is refused), and takes in the folder of the name earlier versions gave it. The
// folder is made with every missing folder above it; "" with the error said in one line when it
// cannot be made, written into or used.
std::string App_ChooseWriteFolder(const std::string& gameFolder, const std::string& dataHome,
                                  const std::string& savePath, std::string* error);
// The user's data folder: $XDG_DATA_HOME, else ~/.local/share.
std::string App_DataHome();

// The game's own fonts, "*.ttf" then "*.ttc" of the game folder and then of the data folder,
// added for this process alone and named in App_PrivateFonts (a font that does not load is named
// too, a link that leads out of the game folder is left out); the shutdown takes them away again
// by those names. A game adds at most App_PrivateFontCap of them (real games ship a few); the rest
// are said once in the library's log and left out.
constexpr size_t App_PrivateFontCap = 64;
void App_AddPrivateFonts();
void App_RemovePrivateFonts();

// The archives the start-up holds in memory: the data archive alone when there is one, else the
// data folder's archives in the order of their names, each while it is smaller than 128 MiB and
// than what is left of `budget` (60 % of the free memory, at most 3,145,728,000 bytes), measured
// from its open file; its bytes count against the budget while it is held. One that is not held
// (a pending end stops its read) is read from the disk. The paths of those held.
const std::vector<std::string>& App_PreloadArchives(int64_t budget);
// Lets them go (the shutdown).
void App_ReleasePreloadedArchives();

// Start-up through the scene; -1 after the message when it fails. On success the title-reset
// block and the scene-state loop run and App_Run returns when the loop ends.
int App_Run(const std::vector<std::string>& tokens, const App_StartOptions& options);
// The title-reset block: every running object rebuilt from the game's data.
void App_TitleReset(Game_Scene& scene);
// The window caption: stage -1 before the library starts, 0 - 4 the start-up gauge. While the gauge
// is the caption, an error that goes on screen (a box, the band of the first frames) puts the game's
// title there instead (stage -1): a gauge over an error that waits looks like a start that hangs.
void App_UpdateCaption(int32_t stage);
// Another caption replaced the gauge (the status line's).
void App_CaptionReplaced();

// Called by the shutdown before the library ends (automated play writes its report there).
typedef void (*App_ExitHook)();
void App_SetExitHook(App_ExitHook hook);
// Called once the start-up's first message-pump pass is done (a benchmark marks the time there).
typedef void (*App_FirstPumpHook)();
void App_SetFirstPumpHook(App_FirstPumpHook hook);
// Called as the start-up passes its main steps, with the step's name (a benchmark marks them).
typedef void (*App_StepHook)(const char* step);
void App_SetStepHook(App_StepHook hook);
// The tile-size code of the basic data checked: a code other than 16, 32, 40 and 48 is reported
// and read as 32. Returns the tile size.
int32_t App_CheckTileSize();
