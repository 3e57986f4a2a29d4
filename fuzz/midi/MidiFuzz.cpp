// Arbitrary bytes as a Standard MIDI File through the MIDI layer: refused, or listed with its
// figures read and played a moment from its start and from half-way (on the General MIDI sound
// font where one is installed, so that the synthesizer's player reads what the layer hands it).
// Every render must come back: a render that spins is a hang the fuzzer reports.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "vzplat/Midi.h"

using namespace vzplat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SMP4SetOutputRate(22050);
    SMP4OpenDevice(-1, nullptr);
    return true;
  }();
  (void)ready;
  if (size > (1 << 20) || SMP4AddListFromMemory(data, static_cast<int>(size), 1, 1) != 0) return 0;
  int32_t info[9] = {};
  SMP4GetSmfInformation(1, info);
  int16_t frames[2 * 441];
  for (int start : {0, info[1] / 2}) {
    SMP4Play(1, 1, start, 0, start ? 5 : 0);
    for (int i = 0; i < 3; ++i) SMP4Render(frames, 441);
    int32_t status[5];
    SMP4GetPlayerStatus(status);
  }
  SMP4Stop(0);
  SMP4DeleteListItem(1);
  return 0;
}
