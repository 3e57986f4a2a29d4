// The player's entry point. For now it makes the game folder current, checks that it holds a game
// whose "Game.dat" reads, starts the media library with its window, and every frame pumps the
// window's messages, presents the previous frame and clears the screen, until the window is closed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BasicData.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "StandIns_Shell.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzStandIns_Graphics.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"

namespace {

const char kUsage[] = "usage: Game [-f FOLDER] [--key TEXT] [--frames N]\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "Plays the game in FOLDER (the folder that holds \"Data/\" or \"Data.tavo\"); without -f, the\n"
              "game in the current folder.\n\n"
              "  -f FOLDER    the game folder\n"
              "  --key TEXT   the key string the game's \".tavo\" archives were made with (also --key=TEXT)\n"
              "  --frames N   end after N frames (also VZ_GAME_FRAMES); by default it runs until closed\n"
              "  --help       print this help and end\n",
              kUsage);
  return 0;
}

// A count of frames: digits only.
bool ParseFrames(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*end || v < 0 || text[0] == '-' || text[0] == '+') return false;
  *out = v;
  return true;
}

int Fail(const std::string& line) {
  std::fprintf(stderr, "Game: %s\n", line.c_str());
  return 1;
}

int BadArgument(const std::string& line) {
  Fail(line);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  const char* gameFolder = nullptr;
  const char* key = nullptr;
  // A test and tool aid: end after this many frames (--frames N, or VZ_GAME_FRAMES), as a run
  // without a display never sees its window closed.
  long frameLimit = -1;
  if (const char* env = std::getenv("VZ_GAME_FRAMES"); env && !ParseFrames(env, &frameLimit))
    return Fail(std::string("VZ_GAME_FRAMES is not a count of frames: ") + env);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return Help();
    } else if (std::strcmp(argv[i], "-f") == 0) {
      if (i + 1 >= argc) return BadArgument("-f needs a folder");
      gameFolder = argv[++i];
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      key = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--key") == 0) {
      if (i + 1 >= argc) return BadArgument("--key needs a value");
      key = argv[++i];
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      if (i + 1 >= argc || !ParseFrames(argv[i + 1], &frameLimit))
        return BadArgument(std::string("--frames needs a count of frames") +
                           (i + 1 < argc ? ": " + std::string(argv[i + 1]) : ""));
      ++i;
    } else {
      return BadArgument(std::string("unknown argument: ") + argv[i]);
    }
  }

  // Kept for the restart service, which starts the program again as it was started.
  App_CommandLine.assign(argv + 1, argv + argc);
  App_StartFolder = RtSys_CurrentDirectory();
  // The log and every relative path of the game start in the game folder.
  if (gameFolder) {
    char16_t folder[4096];
    if (VuZor::Char_ConvertString(gameFolder, -1, VuZor::CHAR_CODE_FORMAT_UTF8, folder, sizeof(folder),
                                  VuZor::CHAR_CODE_FORMAT_UTF16LE) <= 0 ||
        VuZor::Char_SetCurrentDirectoryWide(folder) != 0)
      return Fail(std::string("cannot open the game folder \"") + gameFolder + "\"");
  }
  const std::string where = gameFolder ? std::string("\"") + gameFolder + "\"" : "the current folder";
  if (!RtSys_FolderHoldsGame(""))
    return Fail("no game in " + where + " (no \"" + Data_FolderName + "\" folder and no \"Data" +
                Data_ArchiveExtension + "\" archive)" + (gameFolder ? "" : "; name its folder with -f FOLDER"));

  // The file layer as the game reads it: UTF-8 paths, archives before folders.
  VuZor::Base_SetCharFormat(65001);
  VuZor::File_SetArchiveExtension(Data_ArchiveExtension.c_str() + 1);
  if (key) VuZor::File_SetArchiveKeyString(key);
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);
  Game_FolderPath = RtSys_CurrentDirectory() + "/";
  Data_FolderPath = Game_FolderPath + Data_FolderName;
  // Read before any window opens, so a game that cannot start says so in one line.
  if (BasicData_ReadGameDat(Data_FolderPath + "BasicData/Game.dat", false) != 1) {
    const std::string archive = RtSys_ArchiveWithWrongKey(Data_FolderName + "BasicData/Game.dat");
    if (!archive.empty())
      return Fail("wrong key for " + archive + " in " + where + ": its tables do not unscramble with " +
                  (key ? "the key given" : "the default key (give the game's with --key TEXT)"));
    return Fail("cannot read " + Data_FolderName + "BasicData/Game.dat in " + where);
  }

  // A game's window class is its folder: two different games run side by side, while a second
  // copy of the same game is refused.
  VuZor::Window_SetClassName(("VuZor game " + Game_FolderPath).c_str());
  if (VuZor::Window_FindRunningCopy()) return Fail("the game in " + where + " is already running");

  // Start the media library with its window, run a frame at a time until the window closes, end it.
  VuZor::Window_ChangeWindowMode(1);
  if (VuZor::System_Init() != 0)
    return Fail("the media library did not start: no window could be opened (see Log.txt in the game folder)");
  VuZor::Graphics_SetDrawTarget(-2);
  // A benchmark aid: VZ_GAME_TIMING names when the first message-pump pass was done, on the
  // steady clock that the benchmark reads before it starts the program.
  const bool timing = std::getenv("VZ_GAME_TIMING") != nullptr;
  for (long frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
    if (VuZor::System_ProcessMessages() != 0) break;
    if (timing && frame == 0) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::fprintf(stderr, "Game: first message-pump pass done at %lld ns\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
    // The frame drawn last time is shown at the start of the next one.
    if (frame > 0) VuZor::Graphics_PresentScreen();
    VuZor::Graphics_ClearTargetAll();
    VuZor::System_WaitMilliseconds(16);
  }
  VuZor::System_End();
  return 0;
}
