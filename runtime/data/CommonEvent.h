// Common events: the record, the table with its name indexes, "CommonEvent.dat",
// single ".common" files and the test-play reload.
#pragma once

#include "ScriptBudget.h"
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "EventCommand.h"
#include "OnDemandList.h"

struct Game_CommonEvent {
  int32_t id = 0;  // always the event's index in the table
  std::string name;
  uint8_t trigger = 0x20;  // low nibble start trigger, high nibble condition operator
  int32_t conditionVariable = 2000000;
  int32_t conditionValue = 0;
  uint8_t storedByte1 = 0;  // the two bytes of field 7, carried only
  uint8_t storedByte2 = 0;
  std::vector<Game_EventCommand> commands{Game_EventCommand{}};
  std::vector<uint8_t> extraBytes{0};
  std::string extraText;
  // Part 2 to 4 members: carried from the file, read by no runtime operation. Most events leave
  // them at their defaults, so they hold storage only once something else is read into them.
  Game_OnDemandList<std::string, 11> textListA;
  Game_OnDemandList<uint8_t, 10> byteListB;
  Game_OnDemandList<std::vector<std::string>, 10> textTableC;
  Game_OnDemandList<std::vector<int32_t>, 10> numberTableD;
  Game_OnDemandList<int32_t, 5> numberListE;
  Game_OnDemandList<std::string, 100> selfVariableNames;
  int32_t settingF = 0;
  std::string textG;
  int32_t returnSlot = -1;  // self-variable number a call returns, -1 none
  std::string returnSlotName;
};

// Byte limits of the stored texts, terminating zero included (the readers' buffers).
constexpr size_t kCommonEventTextLimit = 512;
constexpr size_t kCommonEventSelfNameLimit = 260;
constexpr size_t kCommonEventLongTextLimit = 2048;

// Elements of a deque stay where they are when it grows at the end, so runners that hold
// a common event's command list keep a valid reference while ".common" files are inserted.
using CommonEventTable = std::deque<Game_CommonEvent>;

extern CommonEventTable CommonEvent_Table;
extern std::map<std::string, int32_t> CommonEvent_NameIndex;
extern std::map<std::string, int32_t> CommonFile_Index;
// What the events of the ".common" files a script loaded hold against the script budget; given back
// whenever the table goes back to the game's own events.
extern ScriptBudget_Held CommonFile_Held;
// About what the events [first, end) of the table hold: their records, commands and texts.
int64_t CommonEvent_HeldBytes(size_t first, size_t end);

Game_CommonEvent CommonEvent_Construct();
bool CommonEvent_Read(Game_CommonEvent& event);
void CommonEvent_ResizeTable(int32_t count);
// Returns 1 on success, 0 on failure.
int CommonEvent_LoadFile(const char* fileName);
// Returns the number of events read, or -1 when the file cannot be used.
int CommonEvent_LoadCommonFile(const char* path, int32_t firstIndex);
// The same two reads from bytes in memory under the given name (tools and fuzzing).
int CommonEvent_ReadFileBytes(const uint8_t* bytes, size_t size, const std::string& path);
int CommonEvent_ReadCommonBytes(const uint8_t* bytes, size_t size, int32_t firstIndex);
// Rebuilds CommonEvent_NameIndex from the table: later equal names replace earlier ones.
void CommonEvent_BuildNameIndex();
// The common events read again from their file, with their name index (a table keeps one entry).
void CommonEvent_ReadFileAgain();
void CommonEvent_Reload();

// The table with its one default event (id 0) and empty indexes; and their release.
void CommonEvent_ConstructTable();
void CommonEvent_DestroyTable();
