#include "ToolScreen.h"

#include <cstdlib>

#include "RoDudUzi.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImageFile.h"
#include "VzWindowPublic.h"
#include "Windows/VzSystemWin.h"
#include "vzplat/Audio.h"

using namespace VuZor;

bool Tool_StartHeadlessScreen(int width, int height) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  vzplat::AudioFormat device{2, 48000, 16, 16, false};
  vzplat::Audio_UseNullOutput(&device);
  Window_ChangeWindowMode(1);
  Window_SetAlwaysRunFlag(1);
  if (Graphics_SetScreenMode(width, height, 32, 60) != 0 || System_Init() != 0) return false;
  Graphics_SetDrawTarget(-2);
  return true;
}

bool Tool_WriteScreenPng(const std::string& path) {
  const MEMIMG* screen = Graphics_GetSoftScreenImage();
  if (!screen || !screen->pixels) return false;
  BASEIMAGE view{};
  view.Format = *screen->store->format;
  view.Width = screen->width;
  view.Height = screen->height;
  view.Pitch = screen->store->pitch;
  view.Pixels = screen->pixels;
  return CLib_SavePNG(nullptr, path.c_str(), &view, 6) == 0;
}
