// Event commands, move routes and move commands: the records every command list of the game
// is made of, and their readers (data buffer and save buffer) and the save-buffer writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OnDemandList.h"

// Setting bytes are kept by their meaning; the files store them in the order 1, 2, 3, 0, 4, 5.
struct Game_MoveCommand {
  uint8_t code = 0;
  std::vector<int32_t> args;
  std::string text;  // the stored bytes, never converted; at most 254 bytes
};

struct Game_MoveRoute {
  uint8_t moveType = 0;        // byte 0: 0 none, 1 route, 2 random, 3 approach
  uint8_t animationSpeed = 3;  // byte 1
  uint8_t moveSpeed = 3;       // byte 2
  uint8_t moveFrequency = 3;   // byte 3
  uint8_t optionBits = 3;      // byte 4
  uint8_t routeFlags = 2;      // byte 5: bit 0 repeat, bit 1 skip blocked steps, bit 2 caller waits
  std::vector<Game_MoveCommand> commands;
};

// An operand the speed-up pass prepared: what it names, and the integer it names bound for the
// current layout of the storage (`Var_StorageEpoch`): storage that moves (a replaced store, resized
// sets) changes the epoch, and the command is bound again before it runs.
struct Game_FastOperand {
  int32_t* p = nullptr;  // the bound integer; a literal's is its own `a`
  int32_t kind = 0;      // Interp_FastOperandKind
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
};

struct Game_EventCommand {
  std::vector<int32_t> args{0};  // args[0] is the command code
  uint8_t indent = 0;
  uint8_t fastKind = 0;  // dispatch hint of the speed-up pass (0: dispatch by the code)
  int16_t jumpDelta = 0;  // with the hint: the line after its jump's less the command's own (in the padding)
  uint32_t fastEpoch = 0;  // the storage epoch its operands are bound for; 0: not bound
  // Most commands have no texts and no route: these hold storage only when they do.
  Game_OnDemandList<std::string> strings;
  Game_OnDemandList<Game_MoveRoute> routes;  // at most one when read from a file
  std::vector<int32_t> jumpTargets;    // filled by the common-event speed-up pass
  std::vector<Game_FastOperand> operands;  // likewise: prepared operands

  Game_EventCommand() = default;
  // A copy's operands are bound again before it runs (a literal's binding is its own address).
  Game_EventCommand(const Game_EventCommand& other)
      : args(other.args), indent(other.indent), fastKind(other.fastKind), jumpDelta(other.jumpDelta),
        strings(other.strings),
        routes(other.routes), jumpTargets(other.jumpTargets), operands(other.operands) {}
  Game_EventCommand& operator=(const Game_EventCommand& other) {
    if (this != &other) {
      args = other.args;
      indent = other.indent;
      fastKind = other.fastKind;
      jumpDelta = other.jumpDelta;
      fastEpoch = 0;
      strings = other.strings;
      routes = other.routes;
      jumpTargets = other.jumpTargets;
      operands = other.operands;
    }
    return *this;
  }
  Game_EventCommand(Game_EventCommand&&) noexcept = default;
  Game_EventCommand& operator=(Game_EventCommand&&) noexcept = default;
};

// The longest move-command text: its stored length byte counts the terminating zero.
constexpr size_t kMoveCommandTextMax = 254;
// The largest command count of a stored move route.
constexpr int32_t kMoveRouteCommandMax = 65536;

Game_EventCommand EventCommand_Construct();

// Reads one command at the data-buffer cursor. False when the command is unreadable
// (argument count below 1, negative string count) or the file ends inside it.
bool EventCommand_Read(Game_EventCommand& command);

// Reads a stored command list: an int32 count (at least 1) and the commands; the last
// command's code becomes -1, the code on which the runner ends the list. False when the
// list is unreadable; the list then holds what was read.
bool EventCommand_ReadList(std::vector<Game_EventCommand>& commands);

// source 0: the data buffer; any other value: the save buffer.
bool MoveRoute_Read(Game_MoveRoute& route, int source);
bool MoveRoute_ReadCommand(Game_MoveCommand& command, int source);

// Appends the route to the save buffer, or only advances the save cursor while measuring.
bool MoveRoute_Write(const Game_MoveRoute& route);

void MoveRoute_FillDefaults(Game_MoveRoute* first, int count);

void EventCommand_DestroyList(std::vector<Game_EventCommand>& commands);
