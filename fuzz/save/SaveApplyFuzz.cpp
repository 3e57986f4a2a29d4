// Arbitrary save files applied to the running game as the load command applies them: the check
// pass, then the running game rebuilt from the checked state (its variables, map, events,
// pictures, sounds). After each input the game is brought back to one saved state of its own, so
// that every input starts from the same game.
#include "SaveFuzzGame.h"

namespace {

constexpr const char* kBase = "Base";  // the game's own save, "Base01.sav"

bool SetUp() { return savefuzz::SetUp() && Save_ToSlot(1, kBase); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = SetUp();
  if (!ready) __builtin_trap();
  savefuzz::WriteInput(data, size);
  Save_LoadFile(0, true, false, savefuzz::g_input, false);
  if (!Save_LoadFile(1, true, false, kBase, false)) __builtin_trap();
  savefuzz::EndInput();
  return 0;
}
