// The event script: readable command lines (variable operations, branches, loops and a few
// more) compiled into the event commands the runtime runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DemoDatabase.h"
#include "EventCommand.h"
#include "Source.h"

namespace demo {

struct ScriptContext {
  const DemoDatabase* system = nullptr;
  const DemoDatabase* user = nullptr;
  const DemoDatabase* changeable = nullptr;
  bool commonEvent = true;  // self[n]: a common event's self slot, else the map event's
  const std::map<std::string, int>* commonNames = nullptr;  // for "call NAME"
  std::vector<NamedFile>* namedFiles = nullptr;  // the files the scripts name, checked after the build
};

// A value on the right of a comparison: a variable ID or a literal number.
struct NumberCondition {
  int32_t left = 0;
  int32_t right = 0;
  int op = 2;  // 0 >, 1 >=, 2 ==, 3 <=, 4 <, 5 !=, 6 all bits
  bool rightLiteral = false;
  bool leftLiteral = false;
};

// "LEFT OP RIGHT" comparing numbers.
NumberCondition ParseNumberCondition(Cursor& c, const ScriptContext& context);

// Compiles the command lines after `opener` (the line at pos - 1) up to the "end" that closes
// it; pos ends after that "end". The list ends with the closing command the reader expects.
std::vector<Game_EventCommand> CompileCommands(const SourceFile& file, size_t& pos,
                                               const ScriptContext& context);

}  // namespace demo
