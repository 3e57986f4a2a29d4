// Arbitrary save files applied to the running game as the load command applies them: the check
// pass, then the running game rebuilt from the checked state (its variables, map, events,
// pictures, sounds). After each input the game is brought back to one saved state of its own, so
// that every input starts from the same game. A save the rules end the game for (one without the
// changeable database) ends it as the game would, and the game is started again for the next
// input; a game that ends any other way, or does not take its own save back, is a finding.
#include "SaveFuzzGame.h"

namespace {

constexpr const char* kBase = "Base";  // the game's own save, "Base01.sav"

bool SetUp() { return savefuzz::SetUp() && Save_ToSlot(1, kBase); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) __builtin_trap();
  savefuzz::WriteInput(data, size);
  savefuzz::g_endAsked = false;
  Save_LoadFile(0, true, false, savefuzz::g_input, false);
  if (SystemInfo.sceneState == -1) {
    if (!savefuzz::g_endAsked) __builtin_trap();
    SystemInfo.sceneState = 1;
    App_ExitCode = 0;
  }
  if (!Save_LoadFile(1, true, false, kBase, false)) __builtin_trap();
  savefuzz::EndInput();
  return 0;
}
