// Game key codes (keyboard key index + 100, pad button n as 300 + n), their names, the search for a
// pressed key or pad button that the key-input command uses, and the key configuration of the
// three actions (decide, cancel, sub) kept in the system state.
#pragma once

#include <cstdint>
#include <string>

struct Game_SystemState;

// `code` 100-355 tests that key; any other asks for the first pressed key in key order outside
// Enter, the two Shifts, Backspace, Space, Caps Lock and Kana. With `remember` or `newOnly`,
// the last reported key and keys already down in the previous poll are passed over. Returns the
// game code found or 0; `*last` is updated as the key-input command expects.
int32_t GameInput_FindPressedKey(bool remember, bool newOnly, uint32_t* last, int32_t code);
// The same for pad buttons 301-315 (`code` 300-320 tests one).
int32_t GameInput_FindPressedPadButton(bool remember, bool keep, uint32_t* last, int32_t code);
// The display name of a key index; "???" for a key without one.
std::string GameInput_KeyCodeName(int32_t keyIndex);
// Slot 0 decide, 1 cancel, 2 sub; `state` null means the global system state. A code out of
// range changes nothing (reported in test play); a code another slot holds swaps the two.
void GameInput_SetKeyConfig(int32_t code, int32_t slot, int32_t keyboard, Game_SystemState* state);
int32_t GameInput_GetKeyConfigCode(int32_t slot, int32_t keyboard, Game_SystemState* state);
std::string GameInput_GetKeyConfigName(int32_t slot, bool keyboard);
