// The library started headless for a benchmark: in a scratch folder of its own (the
// library writes its log and locks beside itself), on SDL's dummy video and sound drivers, in a
// window that keeps running, with a screen of the given size and depth.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "../../tests/TempFolder.h"
#include "RoVirozeruScreen.h"
#include "vzplat/Gpu.h"
#include "VzSystemWin.h"
#include "VzWindowPublic.h"

// Makes and enters a scratch folder, removed when the program ends; its path.
inline std::string Bench_EnterScratchFolder(const char* prefix) {
  static std::deque<vztest::TempFolder> folders;
  vztest::TempFolder& folder = folders.emplace_back();
  if (!folder.Make(prefix)) std::abort();
  setenv("VZ_LOCK_DIR", (folder / "locks").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (chdir(folder.path().c_str()) != 0) std::abort();
  return folder.string();
}

inline void Bench_StartLibrary(int width, int height, int depth) {
  VuZor::Window_ChangeWindowMode(1);
  VuZor::Window_SetAlwaysRunFlag(1);
  VuZor::Graphics_SetScreenMode(width, height, depth, 60);
  if (VuZor::System_Init() != 0) {
    std::fprintf(stderr, "the library did not start (SDL_VIDEODRIVER=%s)\n",
                 std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "");
    std::abort();
  }
}

// The library's hardware device headless on EGL, no vertical-blank wait, in a scratch folder; the
// library is started afterwards as usual.
inline std::string Bench_EnterHeadlessDevice(const char* prefix) {
  const std::string folder = Bench_EnterScratchFolder(prefix);
  vzplat::Gpu_SetHeadless(true);
  VuZor::Graphics_SetVsyncWait(0);
  return folder;
}
