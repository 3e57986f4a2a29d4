// vzrun GAME_FOLDER [--frames N] [--key=TEXT] [--no-speed-up] [--log FOLDER]
// Runs a game folder headless for N frames (default 1) and prints the variables its common
// events computed and the error reports they raised, as one JSON object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SystemInfo.h"
#include "ToolLog.h"
#include "ToolStart.h"
#include "VzRunGame.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vzrun GAME_FOLDER [--frames N] [--key=TEXT] [--no-speed-up] [--log FOLDER]\n");
  return 2;
}

int Help() {
  std::printf("usage: vzrun GAME_FOLDER [--frames N] [--key=TEXT] [--no-speed-up] [--log FOLDER]\n\n"
              "Runs the game's common events headless and prints the variables and the error reports as JSON.\n\n"
              "  --frames N      run N frames (default 1)\n"
              "  --key=TEXT      the key string of the game's \".tavo\" archives\n"
              "  --no-speed-up   run the events without the interpreter's speed-up pass\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --help          print this help and end\n");
  return 0;
}

int BadArgument(const std::string& line) {
  std::fprintf(stderr, "vzrun: %s\n", line.c_str());
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  if (argc < 2) return Usage();
  const std::string folder = argv[1];
  std::string key, logFolder;
  long frames = 1;
  VzRun_Options options;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) {
      const char* v = i + 1 < argc ? argv[++i] : "";
      char* end = nullptr;
      frames = std::strtol(v, &end, 10);
      if (!*v || *end || frames < 0 || *v == '-') return BadArgument(std::string("--frames needs a count of frames: ") + v);
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      key = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--no-speed-up") == 0) {
      options.speedUp = false;
    } else if (std::strcmp(argv[i], "--log") == 0) {
      if (i + 1 >= argc) return BadArgument("--log needs a folder");
      logFolder = argv[++i];
    } else {
      return BadArgument(std::string("unknown argument: ") + argv[i]);
    }
  }
  if (!Tool_KeepLog("vzrun", logFolder)) return 1;
  if (!Tool_StartInGameFolder("vzrun", folder, key)) return 1;

  std::string error;
  if (!VzRun_LoadGame(options, &error)) {
    std::fprintf(stderr, "vzrun: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::string> reports;
  long ran = 0;
  for (; ran < frames && SystemInfo.sceneState == 1; ++ran) {
    VzRun_Frame();
    for (std::string& r : VzRun_TakeReports()) reports.push_back(std::move(r));
  }
  const std::string out = "{\"frames\":" + std::to_string(ran) + ",\"variables\":" +
                          VzRun_VariablesJson() + ",\"reports\":" + VzRun_TextListJson(reports) + "}";
  std::printf("%s\n", out.c_str());
  VzRun_End();
  return 0;
}
