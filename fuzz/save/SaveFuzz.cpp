// Arbitrary save files through the save reader's check pass: the header, the key bytes and the
// descrambling, the check byte, the markers and every section, read into the store's scratch
// state. The running game is never touched, and every input leaves the store as it found it, so
// that a block the reader loses is reported at the input that loses it.
#include "SaveFuzzGame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = savefuzz::SetUp();
  if (!ready) __builtin_trap();
  savefuzz::WriteInput(data, size);
  Save_LoadFile(0, false, false, savefuzz::g_input, false);
  savefuzz::EndInput();
  return 0;
}
