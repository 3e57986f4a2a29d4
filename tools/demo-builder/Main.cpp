// demo-builder SOURCE_DIR GAME_DIR: builds the demo game's folder from its readable sources.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Builder.h"
#include "MediaCheck.h"
#include "Source.h"

int main(int argc, char** argv) {
  // Options are looked at before the argument count, so --help works with any number of arguments.
  // Anything starting with a dash counts as an option; a folder named that way needs "./" before
  // it.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: demo-builder SOURCE_DIR GAME_DIR\n\n"
                  "Builds a game folder from readable sources (the demo game's are in demo/, described in\n"
                  "demo/README.md) into GAME_DIR.\n\n"
                  "  --help  print this help and end\n");
      return 0;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "demo-builder: unknown option: %s\nusage: demo-builder SOURCE_DIR GAME_DIR\n", argv[i]);
      return 2;
    }
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo-builder SOURCE_DIR GAME_DIR\n");
    return 2;
  }
  demo::media::Start();
  try {
    std::string summary;
    std::vector<std::string> warnings;
    // The whole game is built in memory first: when BuildGame throws, WriteGame is not reached and
    // the game folder is left as it was.
    demo::GameFiles files = demo::BuildGame(argv[1], argv[2], &summary, &warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "demo-builder: warning: %s\n", w.c_str());
    const std::vector<std::string> problems = demo::WriteGame(argv[2], files);
    for (const std::string& p : problems) std::fprintf(stderr, "demo-builder: %s\n", p.c_str());
    // Warnings leave the exit code at 0, while a file that could not be written gives 1, as a
    // build error does; wrong usage gives 2.
    if (!problems.empty()) return 1;
    std::printf("demo-builder: %s\n", summary.c_str());
  } catch (const demo::BuildError& e) {
    std::fprintf(stderr, "demo-builder: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "demo-builder: out of memory: the sources hold more than can be built at once\n");
    return 1;
  }
  return 0;
}
