/*
 * Reads move routes written as words into route commands. The flags come first and are gathered as
 * bits; the steps then run to the end of the line, each word looked up in one table that gives its
 * code and how many numbers follow it.
 */
#include "Route.h"

#include <string>

namespace demo {

namespace {

struct Step {
  const char* word;
  uint8_t code;
  int args;  // numbers that follow the word
};

// The route runner's command codes.
constexpr Step kSteps[] = {
    {"down", 0, 0},        {"left", 1, 0},        {"right", 2, 0},       {"up", 3, 0},
    {"down_left", 4, 0},   {"down_right", 5, 0},  {"up_left", 6, 0},     {"up_right", 7, 0},
    {"face_down", 8, 0},   {"face_left", 9, 0},   {"face_right", 10, 0}, {"face_up", 11, 0},
    {"random", 16, 0},     {"toward_player", 17, 0}, {"away_from_player", 18, 0},
    {"forward", 19, 0},    {"backward", 20, 0},   {"jump", 21, 2},       {"turn_right", 22, 0},
    {"turn_left", 23, 0},  {"turn_random", 24, 0}, {"face_random", 25, 0}, {"face_player", 26, 0},
    {"face_away", 27, 0},  {"set", 28, 2},        {"speed", 29, 1},      {"frequency", 30, 1},
    {"animation", 31, 1},  {"step_anim", 32, 0},  {"no_step_anim", 33, 0}, {"walk_anim", 34, 0},
    {"no_walk_anim", 35, 0}, {"fix_direction", 36, 0}, {"free_direction", 37, 0},
    {"through", 38, 0},    {"no_through", 39, 0}, {"on_top", 40, 0},     {"not_on_top", 41, 0},
    {"graphic", 44, 1},    {"opacity", 45, 1},    {"sound", 46, 1},      {"wait", 47, 1},
    {"half_steps", 48, 0}, {"whole_steps", 49, 0}, {"to_tile", 54, 2},   {"add", 55, 2},
};

}  // namespace

// Takes the words in any order and stops at the first other word, leaving it unread. Starting from
// 0, "repeat wait" gives 1 + 4 = 5.
uint8_t ParseRouteFlags(Cursor& c, uint8_t flags) {
  for (;;) {
    if (c.Accept("repeat")) flags |= 1;
    else if (c.Accept("skip")) flags |= 2;
    else if (c.Accept("wait")) flags |= 4;
    else return flags;
  }
}

void ParseRouteSteps(Cursor& c, Game_MoveRoute& route) {
  while (!c.AtEnd()) {
    const std::string word = c.Word("a route step");
    const Step* step = nullptr;
    // The search runs on after a match, so the words in the table must stay unique; of two equal
    // ones the later would win.
    for (const Step& s : kSteps)
      if (word == s.word) step = &s;
    if (!step) c.Fail("unknown route step \"" + word + "\"");
    Game_MoveCommand command;
    command.code = step->code;
    for (int i = 0; i < step->args; ++i) command.args.push_back(c.Int("a number of the route step"));
    // The count comes after the step's own numbers and repeats the step with them: "wait 30*2"
    // gives two waits of 30.
    int32_t times = 1;
    if (c.Accept("*")) times = c.Int("the repeat count", 1, 999);
    for (int32_t i = 0; i < times; ++i) route.commands.push_back(command);
    if (route.commands.size() > 10000) c.Fail("a route has at most 10000 steps");
  }
  if (route.commands.empty()) c.Fail("a route needs at least one step");
}

}  // namespace demo
