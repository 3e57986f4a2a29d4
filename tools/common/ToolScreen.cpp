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

namespace {
bool g_locked = false;
}

bool Tool_ViewBackScreen(BASEIMAGE* view) {
  *view = BASEIMAGE{};
  if (Graphics_HardwarePath()) {
    // The back end's screen lives on the device: read it back through the front's lock.
    int width = 0, height = 0;
    Graphics_GetConfiguredScreenSize(&width, &height);
    const RECT_I whole{0, 0, width, height};
    if (Graphics_LockDrawTargetRect(&whole, view, DRAW_SCREEN_BACK, 0, 0, 1, 0) != 0) return false;
    g_locked = true;
    // The screen's alpha is not part of the picture.
    if (view->Format.AlphaMask != 0 && view->Format.BitDepth == 32 && view->Format.ChannelCount == 0)
      BaseImage_MakeColorFormat(&view->Format, 32, view->Format.RedMask, view->Format.GreenMask,
                                view->Format.BlueMask, 0, 0, 0, 0);
    return view->Pixels != nullptr;
  }
  const MEMIMG* screen = Graphics_GetSoftScreenImage();
  if (!screen || !screen->pixels) return false;
  view->Format = *screen->store->format;
  view->Width = screen->width;
  view->Height = screen->height;
  view->Pitch = screen->store->pitch;
  view->Pixels = screen->pixels;
  return true;
}

void Tool_ReleaseBackScreen() {
  if (g_locked) Graphics_UnlockDrawTarget();
  g_locked = false;
}

bool Tool_WriteImagePng(const std::string& path, const BASEIMAGE& image) {
  return CLib_SavePNG(nullptr, path.c_str(), &image, 6) == 0;
}

bool Tool_WriteScreenPng(const std::string& path) {
  BASEIMAGE view{};
  const bool ok = Tool_ViewBackScreen(&view) && Tool_WriteImagePng(path, view);
  Tool_ReleaseBackScreen();
  return ok;
}
