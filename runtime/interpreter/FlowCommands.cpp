// The jump to a label (code 213): the label is found, and the loop stacks are repaired for the
// loops the jump leaves and enters.
#include <deque>
#include <string>
#include <vector>

#include "CommandHandlers.h"
#include "FastCodes.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"

namespace {

int32_t CodeOf(const Game_EventCommand& c) { return c.args.empty() ? 0 : c.args[0]; }
bool IsLoopStart(int32_t code) { return code == 170 || code == 179 || code == Fast_SkipLoop; }
bool IsLoopEnd(int32_t code) {
  return code == 498 || code == Fast_EndlessEnd || code == Fast_CountedEnd;
}

// Both loop stacks move together, one indent and one counter per loop. Popping an empty stack does
// nothing, so a surplus pop does no harm.
void PopLoop(Game_CommandInterpreter& r) {
  if (!r.loopIndents.empty()) r.loopIndents.pop_back();
  if (!r.loopCounters.empty()) r.loopCounters.pop_back();
}

void PushLoop(Game_CommandInterpreter& r, int32_t indent, int32_t counter) {
  r.loopIndents.push_back(indent);
  r.loopCounters.push_back(counter);
}

std::string Expand(const Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
}

}  // namespace

bool Interp_CmdJumpToLabel(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const std::vector<Game_EventCommand>& list = *r.commands;
  const std::vector<int32_t>& t = c.jumpTargets;
  // A stored target skips the search and text expansion: t[1] is the line, t[2] the number of
  // pairs from t[3] on. With {1, 40, 2, -1, 0, 3, 0} one loop is popped, a loop at indent 3 with
  // counter 0 is pushed, and line becomes 40. The size check stops at a truncated list.
  if (t.size() >= 3 && t[0] == 1) {
    const size_t pairs = static_cast<size_t>(t[2] < 0 ? 0 : t[2]);
    for (size_t k = 0; k < pairs && 4 + 2 * k < t.size(); ++k) {
      const int32_t indent = t[3 + 2 * k];
      if (indent == -1)
        PopLoop(r);
      else
        PushLoop(r, indent, t[4 + 2 * k]);
    }
    r.line = t[1];
    return true;
  }
  if (c.strings.empty()) return true;
  const std::string target = Expand(r, c.strings[0]);
  // Both names are expanded at the time of the jump, so they match by their current text.
  auto isLabel = [&](size_t i) {
    return CodeOf(list[i]) == 212 && !list[i].strings.empty() && Expand(r, list[i].strings[0]) == target;
  };
  // Packs indent and loop kind into one number: code 170 at indent 3 gives 31, other loop starts
  // there give 30. The replay at the end unpacks it, and -1 stands for a pop.
  auto entryOf = [](const Game_EventCommand& start) {
    return start.indent * 10 + (CodeOf(start) == 170 ? 1 : 0);
  };
  const size_t current = static_cast<size_t>(r.line);
  std::deque<int32_t> ops;
  std::vector<int32_t> open;
  int32_t found = -1;
  for (size_t i = 0; i < current && i < list.size(); ++i) {
    const int32_t code = CodeOf(list[i]);
    if (found == -1) {
      if (IsLoopStart(code)) open.push_back(entryOf(list[i]));
      else if (IsLoopEnd(code) && !open.empty()) open.pop_back();
      if (isLabel(i)) found = static_cast<int32_t>(i);
      continue;
    }
    // From the label down to the jump: undo in reverse.
    if (IsLoopStart(code)) {
      open.push_back(entryOf(list[i]));
      ops.push_front(-1);
    } else if (IsLoopEnd(code)) {
      // With no known start there is no entry to push back, so this loop end is skipped.
      if (open.empty()) continue;
      ops.push_front(open.back());
      open.pop_back();
    }
  }
  // No label lies before the jump, so open now holds the loops around it and the search goes
  // forward, recording changes in running order.
  if (found == -1) {
    for (size_t i = current + 1; i < list.size(); ++i) {
      const int32_t code = CodeOf(list[i]);
      if (isLabel(i)) {
        found = static_cast<int32_t>(i);
        break;
      }
      if (IsLoopStart(code)) {
        open.push_back(entryOf(list[i]));
        ops.push_back(open.back());
      } else if (IsLoopEnd(code)) {
        if (!open.empty()) open.pop_back();
        ops.push_back(-1);
      }
    }
  }
  if (found == -1) return true;
  for (int32_t e : ops) {
    if (e == -1)
      PopLoop(r);
    else
      PushLoop(r, e / 10, e % 10 == 1 ? Interp_EndlessLoop : 0);
  }
  r.line = found;
  return true;
}
