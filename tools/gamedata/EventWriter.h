// Writers of command lists and move routes for test fixtures and the demo game: the layouts
// the runtime reads, built from the records as separate code from the readers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "EventCommand.h"

namespace gdw {

// Little-endian byte sink of one file body.
struct Bytes {
  std::vector<uint8_t> data;
  void U8(uint8_t v) { data.push_back(v); }
  void I32(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void Raw(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
  void Raw(const std::vector<uint8_t>& v) { data.insert(data.end(), v.begin(), v.end()); }
  // Data-file string: int32 length counting the terminating zero, the bytes, the zero.
  // The bytes are written as given (UTF-8 or code-page text, as the file declares).
  void Str(std::string_view s) {
    I32(static_cast<int32_t>(s.size() + 1));
    Raw(s.data(), s.size());
    U8(0);
  }
};

// Move command: code, argument count, arguments, text length byte (counting the zero), text.
void WriteMoveCommand(Bytes& out, const Game_MoveCommand& command);
// Move route: setting bytes 1, 2, 3, 0, 4, 5, int32 count, commands.
void WriteMoveRoute(Bytes& out, const Game_MoveRoute& route);

struct EventCommandOptions {
  // The route-flag byte written when the command carries a route (1-127), and the one
  // written when it carries none (0 or 128-255).
  uint8_t routeFlag = 1;
  uint8_t noRouteFlag = 0;
};
// One event command; its first route (if any) is stored behind it.
void WriteEventCommand(Bytes& out, const Game_EventCommand& command,
                       const EventCommandOptions& options = {});
// A stored command list: int32 count, commands. An empty list is written as count 0.
void WriteCommandList(Bytes& out, const std::vector<Game_EventCommand>& commands);

}  // namespace gdw
