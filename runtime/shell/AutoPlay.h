// Automated play, for tests and tools: keys held per frame range from a script, the back screen
// as PNG and as a hash, and what a run leaves (the variables, the map with where everyone stands)
// as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The keys a script holds: the arrows, decide ("ok"), cancel and sub.
enum : uint32_t {
  AutoPlay_KeyDown = 1, AutoPlay_KeyLeft = 2, AutoPlay_KeyRight = 4, AutoPlay_KeyUp = 8,
  AutoPlay_KeyOk = 16, AutoPlay_KeyCancel = 32, AutoPlay_KeySub = 64,
};

// One line of an input script, "FROM-TO KEY...": the keys held during frames FROM to TO
// (counted from 1, both included).
struct AutoPlay_InputRange {
  long from = 0, to = 0;
  uint32_t keys = 0;
};
// Reads a script; false with "FILE:LINE: why" for the first bad line. Blank lines and lines
// starting with "#" are skipped.
bool AutoPlay_ReadInput(const std::string& path, std::vector<AutoPlay_InputRange>* ranges, std::string* error);
uint32_t AutoPlay_KeysAt(const std::vector<AutoPlay_InputRange>& ranges, long frame);

// The input poll reads these keys (as the keyboard: arrows, Enter, Insert, left Shift) while
// the scripted device is installed (GameInput_SetDevice(&AutoPlay_Device())).
void AutoPlay_SetKeys(uint32_t keys);
struct GameInput_Device;
const GameInput_Device& AutoPlay_Device();

// The back screen (the software screen the frame was drawn on): a 64-bit FNV-1a hash of its
// pixels row by row, and the picture as PNG (false when it cannot be written).
uint64_t AutoPlay_ScreenHash();
bool AutoPlay_WriteScreenPng(const std::string& path);

// Why a file the player named for output (already named as theirs) cannot be written where it was
// typed, or null. Nothing is made or opened.
const char* AutoPlay_OutputProblem(const std::string& path);

// JSON of the running game.
std::string AutoPlay_TextListJson(const std::vector<std::string>& texts);
std::string AutoPlay_VariablesJson();
std::string AutoPlay_MapJson();

// Writes the report of a run to `path` (--report): the frames run, the variables, the map, what
// draws (`renderer`), the system's wall and the error reports (`reports`), as JSON. Never throws:
// a part that cannot get memory is left out (null) and named in "leftOut", and said on standard
// error; false, said there too, when the report could not be written at all.
bool AutoPlay_WriteReport(const std::string& path, int64_t frames, const char* renderer,
                          const std::vector<std::string>& reports);
