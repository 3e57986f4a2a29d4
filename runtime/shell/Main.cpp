// The player's entry point. For now it makes the game folder current, starts the media library
// with its window, pumps the window's messages every frame until it is closed, and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VzChar.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: Game [-f FOLDER] [--frames N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* gameFolder = ".";
  // A test and tool aid: end after this many frames (--frames N, or VZ_GAME_FRAMES), as a run
  // without a display never sees its window closed.
  long frameLimit = std::getenv("VZ_GAME_FRAMES") ? std::atol(std::getenv("VZ_GAME_FRAMES")) : -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0) {
      if (i + 1 >= argc) return Usage();
      gameFolder = argv[++i];
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      if (i + 1 >= argc) return Usage();
      frameLimit = std::atol(argv[++i]);
    } else {
      return Usage();
    }
  }

  // The log and every relative path of the game start in the game folder.
  char16_t folder[4096];
  if (VuZor::Char_ConvertString(gameFolder, -1, VuZor::CHAR_CODE_FORMAT_UTF8, folder, sizeof(folder),
                                VuZor::CHAR_CODE_FORMAT_UTF16LE) <= 0 ||
      VuZor::Char_SetCurrentDirectoryWide(folder) != 0) {
    std::fprintf(stderr, "Game: cannot open the game folder \"%s\"\n", gameFolder);
    return 1;
  }

  // Start the media library with its window, pump it once a frame until the window closes, end it.
  VuZor::Window_ChangeWindowMode(1);
  if (VuZor::System_Init() != 0) {
    std::fprintf(stderr, "Game: the media library did not start (see Log.txt in the game folder)\n");
    return 1;
  }
  for (long frame = 0; frameLimit < 0 || frame < frameLimit; ++frame) {
    if (VuZor::System_ProcessMessages() != 0) break;
    VuZor::System_WaitMilliseconds(16);
  }
  VuZor::System_End();
  return 0;
}
