// What a game's script makes the player hold (pictures with their filters and delayed commands,
// string variables, mask names, copies, parked work, the files it writes, the databases it fills)
// counts against one budget for the game. A command that would pass it is refused with a message
// and the game goes on, instead of the process meeting the machine's memory limit.
#pragma once

#include <cstdint>

// Well under a common machine's memory, and far above what any game holds in these lists.
constexpr int64_t ScriptBudget_DefaultLimit = int64_t{512} << 20;

// Takes `bytes` (0 or more) from the budget; false, with nothing taken, when that would pass the
// limit. Safe from any thread.
bool ScriptBudget_Take(int64_t bytes);
// Gives back bytes a Take took.
void ScriptBudget_Give(int64_t bytes);
// A holding of `from` bytes becomes `to` bytes: takes the growth (false, nothing changed, when it
// does not fit) or gives back the shrink.
bool ScriptBudget_Resize(int64_t from, int64_t to);
int64_t ScriptBudget_Used();
int64_t ScriptBudget_Limit();
// Tests set a smaller limit; a negative value sets the default back.
void ScriptBudget_SetLimit(int64_t bytes);
