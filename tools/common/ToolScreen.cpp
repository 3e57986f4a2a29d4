/*
 * Starts the library without a real display or sound device and turns its back screen into PNG
 * files. Tool_StartHeadlessScreen comes first; each view taken afterwards is paired with a
 * release, which gives back the lock if one was taken.
 */
#include "ToolScreen.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ToolLog.h"

#include "RoDudUzi.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImageFile.h"
#include "VzFileOps.h"
#include "VzWindowPublic.h"
#include "Windows/VzSystemWin.h"
#include "vzplat/Audio.h"

using namespace VuZor;

bool Tool_StartHeadlessScreen(int width, int height) {
  // SDL reads these when its drivers start, so they must be set before System_Init.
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
// Whether the current view holds the draw target's lock; there is one flag, so only one view at a
// time.
bool g_locked = false;
}

bool Tool_ViewBackScreen(BASEIMAGE* view) {
  int locked = 0;
  const bool ok = Graphics_ViewBackScreen(view, &locked) == 0;
  g_locked = locked != 0;
  return ok;
}

void Tool_ReleaseBackScreen() {
  if (g_locked) Graphics_UnlockDrawTarget();
  g_locked = false;
}

bool Tool_WriteImagePng(const std::string& path, const BASEIMAGE& image) {
  std::string bytes;
  return CLib_EncodePNG(&image, 6, &bytes) == 0 && Tool_WriteOutput(path, bytes);
}

bool Tool_WriteScreenPng(const std::string& path) {
  BASEIMAGE view{};
  std::string bytes;
  const bool encoded = Tool_ViewBackScreen(&view) && CLib_EncodePNG(&view, 6, &bytes) == 0;
  // Released only after encoding, which reads the view's pixels, and also when either step failed.
  Tool_ReleaseBackScreen();
  // The caller has named the file as its own already, with its other outputs: that list stays.
  return encoded &&
         VuZor::File_ReplaceFile(std::filesystem::path(path).u16string().c_str(), bytes.data(), bytes.size(), 0, 0) == 0;
}
