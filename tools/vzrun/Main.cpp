// vzrun GAME_FOLDER [--frames N] [--key=TEXT] [--no-speed-up]
// Runs a game folder headless for N frames (default 1) and prints the variables its common
// events computed and the error reports they raised, as one JSON object.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SystemInfo.h"
#include "ToolStart.h"
#include "VzRunGame.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vzrun GAME_FOLDER [--frames N] [--key=TEXT] [--no-speed-up]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string folder = argv[1];
  std::string key;
  long frames = 1;
  VzRun_Options options;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      char* end = nullptr;
      frames = std::strtol(argv[++i], &end, 10);
      if (!end || *end || frames < 0) return Usage();
    } else if (std::strncmp(argv[i], "--key=", 6) == 0) {
      key = argv[i] + 6;
    } else if (std::strcmp(argv[i], "--no-speed-up") == 0) {
      options.speedUp = false;
    } else {
      return Usage();
    }
  }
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
