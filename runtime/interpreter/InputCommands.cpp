// The input lock (code 125) and input enable (code 126) commands: flags of the game's input state.
#include <algorithm>
#include <cstring>

#include "CommandHandlers.h"
#include "shell/GameInput.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

// The flag bits that select basic items 1 to 7 (decide, cancel, sub, up, down, left, right).
constexpr int kBasicItemBits[GameInput_ItemCount] = {0, 1, 2, 7, 4, 5, 6};

int32_t KeyIndex(int32_t code) { return std::clamp(code - 100, 0, 255); }

}  // namespace

bool Interp_CmdInputLock(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  GameInput_StateRecord& in = Game_InputState;
  const uint32_t flags = static_cast<uint32_t>(Arg(c, 1));
  auto bit = [&](int n) { return (flags >> n) & 1u; };
  switch (flags >> 28) {
    case 0:
      for (int item = 0; item < GameInput_ItemCount; ++item)
        if (bit(kBasicItemBits[item])) in.basicLock[item] = 1;
      break;
    case 1:
      in.keyLock[KeyIndex(Interp_ResolveValue(r, Arg(c, 2)))] = 1;
      break;
    case 2:
      for (int n = 0; n < 3; ++n)
        if (bit(n)) in.otherLock[n] = 1;
      if (bit(3)) {
        in.otherLockValues[0] = Interp_ResolveValue(r, Arg(c, 2));
        in.otherLockValues[1] = Interp_ResolveValue(r, Arg(c, 3));
      }
      if (bit(4)) {
        in.otherLockFlag = 1;
        in.otherLockFlagValue = Interp_ResolveValue(r, Arg(c, 2));
      }
      break;
    default:
      break;
  }
  in.lockPending = 1;
  return true;
}

bool Interp_CmdInputEnable(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  GameInput_StateRecord& in = Game_InputState;
  const uint32_t flags = static_cast<uint32_t>(Arg(c, 1));
  auto bit = [&](int n) { return (flags >> n) & 1u; };
  const uint8_t on = bit(8) ? 0 : 1;
  switch (flags >> 28) {
    case 0:
      // Bits 8 and 9: 0 fully enabled, 1 the first flag only, 2 or 3 disabled.
      for (int item = 0; item < GameInput_ItemCount; ++item) {
        if (!bit(kBasicItemBits[item])) continue;
        in.enabled[item] = bit(9) ? 0 : 1;
        in.walkEnabled[item] = bit(8) || bit(9) ? 0 : 1;
      }
      break;
    case 1:
      switch (flags & 0xF) {
        case 0:
          // -1 as written (not a variable holding -1) means every key.
          if (Arg(c, 2) == -1) std::memset(in.keyEnabled, on, sizeof(in.keyEnabled));
          else in.keyEnabled[KeyIndex(Interp_ResolveValue(r, Arg(c, 2)))] = on;
          break;
        case 1: in.mouseEnabled = on; break;
        case 2: in.padEnabled = on; break;
        case 3:
          std::memset(in.keyEnabled, on, sizeof(in.keyEnabled));
          in.mouseEnabled = in.padEnabled = on;
          break;
        default: break;
      }
      break;
    default:
      break;
  }
  return true;
}
