// demo-builder SOURCE_DIR GAME_DIR: builds the demo game's folder from its readable sources.
#include <cstdio>
#include <string>

#include "Builder.h"
#include "Source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: demo-builder SOURCE_DIR GAME_DIR\n");
    return 2;
  }
  try {
    std::string summary;
    demo::GameFiles files = demo::BuildGame(argv[1], &summary);
    demo::WriteGame(argv[2], files);
    std::printf("demo-builder: %s\n", summary.c_str());
  } catch (const demo::BuildError& e) {
    std::fprintf(stderr, "demo-builder: %s\n", e.what());
    return 1;
  }
  return 0;
}
