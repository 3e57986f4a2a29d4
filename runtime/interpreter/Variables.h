// The game variables: the store (`Game_Variables`) and the variable-ID space through which every
// number and text of the game is read and written, database cells, character values, system
// values and system strings included.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptBudget.h"

struct Game_Database;
struct Game_SystemState;

struct Game_Variables {
  Game_SystemState* systemState = nullptr;  // not owned: always the one system state
  int32_t mapOverride = -1;                 // map id for the next map-self access; -1 none
  // [map id][map-event id][slot 0 - 9]
  std::vector<std::vector<std::vector<int32_t>>> mapSelf;
  // Set 0: normal variables; sets 1 - 9: spare variables.
  std::vector<std::vector<int32_t>> variableSets;
  std::vector<std::string> stringVars;
  // Per common event: 100 integer slots (5 - 9 unused as numbers) and string slots 5 - 9.
  std::vector<std::vector<int32_t>> commonSelfInts;
  std::vector<std::vector<std::string>> commonSelfStrings;
  // What the texts above take from the script budget (Var_TextBytes as the writes left it).
  ScriptBudget_Held textsHeld;
};

// The running game's store. Title reset and loading build a fresh store and move it in.
extern Game_Variables Var_Running;

// Changes whenever integers of a store may have moved (a store built, emptied, loaded, its tables
// resized): the prepared commands bind their operands again. Never 0.
extern uint32_t Var_StorageEpoch;
void Var_StorageMoved();

enum {
  Var_CommonSelfSlots = 100,
  Var_CommonSelfStringSlots = 5,
  Var_SetCount = 10,
  Var_MaxStringVars = 1000000,
  // The longest text a string variable (or any text the store keeps) may hold: 16 MiB, room for
  // the largest text files games read into one; longer ones are refused with a report.
  Var_MaxStringLength = 16 * 1024 * 1024,
  // The longest text a command works on before it keeps a result (a text expanded again, or cut
  // to its first line or last character, can come back under the bound above): room for two.
  Var_MaxWorkLength = 2 * Var_MaxStringLength,
  // Map ids a map self variable can be written for; larger ids have no storage.
  Var_MapIdLimit = 100000,
  // What the save block's reader accepts: variable sets, and common events with their own slots.
  Var_MaxSavedSets = 9999,
  Var_MaxSavedCommonEvents = 10000,
};

// Empties every container, links the system state and resets.
void Var_Construct(Game_Variables& store);
// Sizes the store from the common-event table and the system database.
void Var_Reset(Game_Variables& store);
void Var_Destroy(Game_Variables& store);
// The running game's store (the runtime's globals call these).
void Var_Construct();
void Var_Destroy();

// The address of the integer an ID names, for callers that keep it; null when the ID has no
// fixed integer storage. `commonIndex` is the common event whose commands are being prepared.
int32_t* Var_GetIntStorage(Game_Variables& store, int32_t id, int32_t commonIndex);
int32_t* Var_GetIntStorage(int32_t id, int32_t commonIndex);

// The bytes the store's texts count for the budget: each string variable's place and every
// text's bytes.
int64_t Var_TextBytes(const Game_Variables& store);

// ---- The save block ------------------------------------------------------------------------------
// Appends the store's block at the save buffer's cursor (only moves the cursor while measuring).
bool Var_Save(Game_Variables& store);
// Whether the block of `store` keeps within what its reader accepts.
bool Var_SaveBlockFits(const Game_Variables& store);
// Reads the block at the save buffer's cursor; false, with the store unchanged, when the block
// is cut short or a count does not fit in the bytes left. `applyRandomState` sets the game's
// random generator from the block.
bool Var_Load(Game_Variables& store, bool applyRandomState);

// ---- The variable-ID space (the running game's store) -----------------------------------------

// True for an ID that names a number, false for one that names a text.
bool Var_IsNumericId(int32_t id);
// `changeableDb`: null for the running game's; a save file's changeable database otherwise.
int32_t Var_ReadInt(int32_t id, Game_Database* changeableDb);
void Var_WriteInt(int32_t id, int32_t value, Game_Database* changeableDb);
std::string Var_ReadString(int32_t id, Game_Database* changeableDb);
void Var_WriteString(int32_t id, Game_Database* changeableDb, const std::string& value);
// The same on another store (a save file's): its own system state answers for system values.
int32_t Var_ReadInt(Game_Variables& store, int32_t id, Game_Database* changeableDb);
void Var_WriteInt(Game_Variables& store, int32_t id, int32_t value, Game_Database* changeableDb);
std::string Var_ReadString(Game_Variables& store, int32_t id, Game_Database* changeableDb);
void Var_WriteString(Game_Variables& store, int32_t id, Game_Database* changeableDb, const std::string& value);
// The same, the text moved into a string variable or a common event's text slot.
void Var_WriteString(Game_Variables& store, int32_t id, Game_Database* changeableDb, std::string&& value);
// The text a string variable or a common event's text slot holds, read where it is stored; null
// for the other IDs and for a variable or slot never written.
const std::string* Var_FindStoredText(Game_Variables& store, int32_t id);
// A store's first steps for a text of `size` bytes: true, after the report, when the text is
// longer than any variable may hold and nothing is stored.
bool Var_StringTooLong(Game_Variables& store, int32_t id, size_t size);

// ---- System values and system strings ----------------------------------------------------------

int32_t Var_ReadSystemValue(Game_Variables& store, int32_t item);
void Var_WriteSystemValue(Game_Variables& store, int32_t item, int32_t value);
std::string Var_ReadSystemString(Game_Variables& store, int32_t item);
std::string Var_WriteSystemString(Game_Variables& store, int32_t item, const std::string& value);

// What the system values need of the window, input, graphics and sound modules of the media
// library and of the clock. The game uses the library's (the default); tests install fakes.
struct SysValue_Services {
  double (*getSizeScale)(double* x, double* y);
  void (*setSizeScale)(double x, double y);
  void (*setStyleMode)(int preset);
  void (*changeWindowMode)(int windowed);
  void (*setMouseCursorVisible)(int flag);
  int (*getActiveFlag)();
  void (*getWindowPosition)(int* x, int* y);
  void (*setWindowPosition)(int x, int y);
  void (*sysCommand)(unsigned command);  // WM_SYSCOMMAND to the main window
  void (*fullScreenClientSize)(int* width, int* height);
  void (*setMousePosition)(int x, int y);
  void (*setDrawTarget)(int target);
  int (*usesHardware)();
  void (*setSoundFrequency)(int frequency, int soundHandle);
  void (*setMidiTempo)(double factor);  // null: no tempo hook set
  int (*milliseconds)();
  int64_t (*calendarTime)();  // seconds since 1970
};
// Null restores the library's services.
void SysValue_SetServices(const SysValue_Services* services);
// Shows or hides the mouse cursor again by the system state's setting: shown above the window,
// while inactive, or when the setting says so.
void SysValue_ApplyPointerVisibility();
const SysValue_Services& SysValue_GetServices();
