/*
 * Appends event commands and move routes to a Bytes sink. WriteCommandList calls WriteEventCommand
 * for each entry, which in turn may embed a route through WriteMoveRoute and WriteMoveCommand.
 * Counts go ahead of their items, so the order of the writes is the format.
 */
#include "EventWriter.h"

namespace gdw {

void WriteMoveCommand(Bytes& out, const Game_MoveCommand& command) {
  out.U8(command.code);
  // The count is a single byte, so a command can carry at most 255 arguments; the loop below
  // writes them all.
  out.U8(static_cast<uint8_t>(command.args.size()));
  for (int32_t a : command.args) out.I32(a);
  // The length byte counts the zero, so the text itself holds at most 254 bytes.
  const size_t n = command.text.size() < 254 ? command.text.size() : 254;
  out.U8(static_cast<uint8_t>(n + 1));
  out.Raw(command.text.data(), n);
  out.U8(0);
}

void WriteMoveRoute(Bytes& out, const Game_MoveRoute& route) {
  out.U8(route.animationSpeed);
  out.U8(route.moveSpeed);
  out.U8(route.moveFrequency);
  out.U8(route.moveType);
  out.U8(route.optionBits);
  out.U8(route.routeFlags);
  out.I32(static_cast<int32_t>(route.commands.size()));
  for (const Game_MoveCommand& c : route.commands) WriteMoveCommand(out, c);
}

void WriteEventCommand(Bytes& out, const Game_EventCommand& command,
                       const EventCommandOptions& options) {
  out.U8(static_cast<uint8_t>(command.args.size()));
  for (int32_t a : command.args) out.I32(a);
  out.U8(command.indent);
  out.U8(static_cast<uint8_t>(command.strings.size()));
  for (const std::string& s : command.strings) out.Str(s);
  // The flag byte tells whether a route follows. Only routes[0] is stored, and further routes are
  // dropped.
  if (command.routes.empty()) {
    out.U8(options.noRouteFlag);
  } else {
    out.U8(options.routeFlag);
    WriteMoveRoute(out, command.routes[0]);
  }
}

void WriteCommandList(Bytes& out, const std::vector<Game_EventCommand>& commands) {
  out.I32(static_cast<int32_t>(commands.size()));
  for (const Game_EventCommand& c : commands) WriteEventCommand(out, c);
}

}  // namespace gdw
