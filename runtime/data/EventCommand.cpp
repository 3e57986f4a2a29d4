/*
 * Reads event commands and move routes from binary buffers and writes routes back.
 * EventCommand_ReadList calls EventCommand_Read for each command, which hands an attached route to
 * MoveRoute_Read and that its steps to MoveRoute_ReadCommand. All of them advance one shared
 * buffer cursor, so fields must be read in stored order, and a false result passes up the chain
 * without rewinding. Event commands come from Data_File only, while routes may also come from
 * Data_Save, where MoveRoute_Write puts them.
 */
#include "EventCommand.h"

#include <cstring>

#include "DataReader.h"
#include "RecordRead.h"

namespace {

// Smallest stored sizes, used to bound counts by the bytes that remain before anything grows.
constexpr int32_t kMinMoveCommandBytes = 3;   // code, argument count, length byte
// One byte each for the four small fields and four for the code: 1 + 4 + 1 + 1 + 1 = 8.
constexpr int32_t kMinEventCommandBytes = 8;  // count, code, indent, string count, route flag

Data_Buffer& SourceBuffer(int source) { return source == 0 ? Data_File : Data_Save; }

}  // namespace

Game_EventCommand EventCommand_Construct() { return Game_EventCommand{}; }

bool EventCommand_Read(Game_EventCommand& command) {
  Data_Buffer& b = Data_File;
  int8_t count = 0;
  if (!Data_ReadInt8(b, &count)) return false;
  // The count is signed, so a stored byte of 0x80 or more is refused as negative. At least one
  // argument means args[0], the code, exists after a successful read.
  if (count < 1 || !Record_CountFits(b, count, 4)) return false;
  command.args.resize(static_cast<size_t>(count));
  for (int32_t& a : command.args)
    if (!Data_ReadInt32(b, &a)) return false;
  if (!Data_ReadUInt8(b, &command.indent)) return false;
  if (!Data_ReadInt8(b, &count)) return false;
  if (!Record_CountFits(b, count, 4)) return false;
  if (count == 0) command.strings.Reset();
  else command.strings.resize(static_cast<size_t>(count));
  for (std::string& s : command.strings)
    if (!Data_ReadString(b, &s)) return false;
  int8_t routeFlag = 0;
  if (!Data_ReadInt8(b, &routeFlag)) return false;
  // Without a route the list is left as it was, so the caller should pass a freshly made command.
  if (routeFlag >= 1) {
    command.routes.resize(1);
    // A route with an impossible count leaves the whole file unreadable.
    if (!MoveRoute_Read(command.routes[0], 0)) return false;
  }
  return true;
}

bool EventCommand_ReadList(std::vector<Game_EventCommand>& commands) {
  Data_Buffer& b = Data_File;
  int32_t count = 0;
  if (!Data_ReadInt32(b, &count)) return false;
  if (count < 1 || !Record_CountFits(b, count, kMinEventCommandBytes)) return false;
  commands.clear();
  commands.reserve(static_cast<size_t>(count));
  // Each command is made from one without arguments, so that its only allocation is the one
  // the reader makes for its arguments.
  Game_EventCommand blank;
  blank.args = std::vector<int32_t>();
  for (int32_t i = 0; i < count; ++i) {
    commands.push_back(blank);
    if (!EventCommand_Read(commands.back())) {
      // As the unread rest: commands as constructed.
      if (commands.back().args.empty()) commands.back().args.assign(1, 0);
      // The list keeps its full stored length: if the third of five fails, two are complete, the
      // third is partial and two are defaults. The -1 below is not set on this path.
      commands.resize(static_cast<size_t>(count));
      return false;
    }
  }
  // Both accesses hold because the list has at least one command and each command at least one
  // argument. The last command's stored code is lost.
  commands.back().args[0] = -1;
  return true;
}

bool MoveRoute_Read(Game_MoveRoute& route, int source) {
  Data_Buffer& b = SourceBuffer(source);
  uint8_t s[6];
  if (!Data_ReadBytes(b, s, 6)) return false;
  route.animationSpeed = s[0];
  route.moveSpeed = s[1];
  route.moveFrequency = s[2];
  route.moveType = s[3];
  route.optionBits = s[4];
  // MoveRoute_Write lists the same fields in the same order; change both together.
  route.routeFlags = s[5];
  int32_t count = 0;
  if (!Data_ReadInt32(b, &count)) return false;
  if (count > kMoveRouteCommandMax || !Record_CountFits(b, count, kMinMoveCommandBytes))
    return false;
  route.commands.resize(static_cast<size_t>(count));
  for (Game_MoveCommand& c : route.commands)
    if (!MoveRoute_ReadCommand(c, source)) return false;
  return true;
}

bool MoveRoute_ReadCommand(Game_MoveCommand& command, int source) {
  Data_Buffer& b = SourceBuffer(source);
  uint8_t count = 0;
  if (!Data_ReadUInt8(b, &command.code) || !Data_ReadUInt8(b, &count)) return false;
  if (!Record_CountFits(b, count, 4)) return false;
  command.args.resize(count);
  for (int32_t& a : command.args)
    if (!Data_ReadInt32(b, &a)) return false;
  uint8_t length = 0;
  if (!Data_ReadUInt8(b, &length)) return false;
  char text[256];
  if (!Data_ReadBytes(b, text, length)) return false;
  // The length is at most 255, so the zero still fits in the last element. The text then ends at
  // its first zero: three stored bytes "ab" and zero give "ab".
  text[length] = 0;
  command.text.assign(text, std::strlen(text));
  return true;
}

bool MoveRoute_Write(const Game_MoveRoute& route) {
  Data_Buffer& b = Data_Save;
  const uint8_t s[6] = {route.animationSpeed, route.moveSpeed,  route.moveFrequency,
                        route.moveType,       route.optionBits, route.routeFlags};
  Data_WriteBytes(b, s, 6);
  Data_WriteInt32(b, static_cast<int32_t>(route.commands.size()));
  for (const Game_MoveCommand& c : route.commands) {
    // The count byte and the values written must agree or a reader loses its place: 300 arguments
    // give a count of 44 and 44 values.
    const size_t argCount = c.args.size() & 0xFF;
    Data_WriteUInt8(b, c.code);
    Data_WriteUInt8(b, static_cast<uint8_t>(argCount));
    for (size_t i = 0; i < argCount; ++i) Data_WriteInt32(b, c.args[i]);
    // The length byte counts the zero: a longer text is cut to 254 bytes, never wrapped.
    const size_t n = c.text.size() < kMoveCommandTextMax ? c.text.size() : kMoveCommandTextMax;
    // "ab" is stored as 3, a, b, 0; a 300-byte text as 255, its first 254 bytes and 0.
    Data_WriteUInt8(b, static_cast<uint8_t>(n + 1));
    Data_WriteBytes(b, c.text.data(), static_cast<int32_t>(n));
    Data_WriteUInt8(b, 0);
  }
  return true;
}

void MoveRoute_FillDefaults(Game_MoveRoute* first, int count) {
  for (int i = 0; i < count; ++i) first[i] = Game_MoveRoute{};
}

void EventCommand_DestroyList(std::vector<Game_EventCommand>& commands) {
  commands.clear();
  // Clearing alone would keep the vector's capacity; this asks for it to be released.
  commands.shrink_to_fit();
}
