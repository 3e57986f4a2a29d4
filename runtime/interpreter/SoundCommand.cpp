// The sound command (code 140): plays, preloads and releases music, background sounds and sound
// effects by their number in the system database, by a number held in a variable, or by a file
// name that the sound manager puts into one of its file slots.
#include "CommandHandlers.h"
#include "TextCodes.h"
#include "map/CurrentMap.h"
#include "presentation/SoundManager.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

}  // namespace

// Operand 4 is the start position in milliseconds, operand 7 the loop position of a file-named
// music or background sound and the channel of a sound effect.
bool Interp_CmdSound(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const size_t n = c.args.size();
  auto value = [&](size_t k) { return k < n ? Interp_ResolveValue(r, Arg(c, k)) : 0; };
  const int32_t flags = Arg(c, 1);
  const int32_t operation = flags & 15;
  const int32_t kind = (flags >> 4) & 15;
  const int32_t source = (flags >> 24) & 15;
  const int32_t time = value(2);
  const int32_t start = value(4);
  const int32_t volume = value(5) == 0 ? 100 : value(5);
  const int32_t tempo = value(6) == 0 ? 100 : value(6);
  int32_t number = (flags >> 8) & 0xFFFF;
  if (source == 1) {
    number = value(3);
    if (operation == 2 && number == -1) return true;
  }
  if (source == 2) {
    const std::string stored = c.strings.empty() ? std::string() : c.strings[0];
    const std::string name = Text_StripDisplayCodes(
        Text_ExpandValueCodes(stored, r.mapEventId, r.commonEventId, CurrentMap.mapId, 1, 0, nullptr, nullptr, 0));
    const int32_t loop = kind != 2 ? value(7) : 0;
    number = GameSound_RunCommand(kind, time, loop, volume, tempo, start, name);
    if (number == -10) return true;
  }
  switch (operation) {
    case 0:
      if (number != -2) GameSound_Play(kind, number, time, start, kind == 2 && n >= 8 ? value(7) : 0);
      break;
    case 1:
      if (number != -2) GameSound_LoadFromDb(kind, number);
      break;
    case 2: GameSound_ReleaseEntry(kind, number); break;
    case 3: GameSound_ReleaseAll(false); break;
    default: break;
  }
  return true;
}
