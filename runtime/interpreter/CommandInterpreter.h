// The runner record of the event interpreter (`Game_CommandInterpreter`), the interpreter-wide
// values, and the runner's operations: set-up, operand resolution, starting and ending events,
// running one frame, and the command dispatcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommonEvent.h"
#include "EventCommand.h"

struct Game_CommandInterpreter {
  bool isMain = false;
  int32_t depth = 0;
  int32_t line = 0;
  bool waitWindow = false;
  bool waitAllMoves = false;
  bool waitKey = false;
  int32_t mapId = 0;
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t waitFrames = 0;
  std::vector<Game_CommandInterpreter> children;  // at most one is used
  Game_CommandInterpreter* parent = nullptr;
  int32_t branchState[500] = {};
  std::vector<Game_EventCommand>* commands = nullptr;
  std::vector<Game_EventCommand> ownCommands;
  std::vector<int32_t> autoStartEvents;  // indices of the auto-start common events
  int32_t lastCalledCommon = 0;
  std::vector<int32_t> loopIndents;
  std::vector<int32_t> loopCounters;
  int32_t lastKey = 0;
  int32_t lastPadButton = 0;
  int32_t inputHandle = 0;
  int32_t inputVariable = 0;
  std::string inputPrefix;
  int32_t inputNoCancel = 0;
  int32_t inputCode = 0;
  int32_t waitDownload = 0;
  int32_t waitCharacter = -1000;
  int32_t parallel = 0;
  Game_EventCommand* current = nullptr;
  int32_t returnDest = 0;
  int32_t returnSource = 0;
  bool waitScroll = false;
  // Every runner alive, so that a list they run can be kept for them when its table changes.
  Game_CommandInterpreter* previousLive = nullptr;
  Game_CommandInterpreter* nextLive = nullptr;

  Game_CommandInterpreter();
  // Member-wise copies; a copy that ran its own list points at its own copy of it, and its
  // children name it as their caller.
  Game_CommandInterpreter(const Game_CommandInterpreter& other);
  Game_CommandInterpreter& operator=(const Game_CommandInterpreter& other);
  Game_CommandInterpreter(Game_CommandInterpreter&& other) noexcept;
  Game_CommandInterpreter& operator=(Game_CommandInterpreter&& other) noexcept;
  // The current runner never names a runner that is gone.
  ~Game_CommandInterpreter();
};

// ---- Interpreter-wide values ---------------------------------------------------------------------

// Map-event id, common-event id and line of the runner that executes (or executed last).
struct Interp_Location {
  int32_t mapEventId = -1;
  int32_t commonEventId = -1;
  int32_t line = 0;
};
extern Interp_Location Interp_CurrentLocation;

// The runner that executes now; null when none does.
extern Game_CommandInterpreter* Interp_CurrentRunner;
// The runners that wait for the message window and for the choice window; null when none does.
// They follow a runner that moves and are cleared when it is destroyed.
extern Game_CommandInterpreter* Interp_MessageOwner;
extern Game_CommandInterpreter* Interp_ChoiceOwner;

// The most commands all runners execute in one frame (`Game_SystemInfo` counts them).
constexpr int32_t Interp_FrameCommandLimit = 5000000;
// The loop counter of an endless loop.
constexpr int32_t Interp_EndlessLoop = 2000000000;
// The deepest a runner may be to call a common event.
constexpr int32_t Interp_MaxCallDepth = 500;

// Microseconds on the frame loop's clock just before the game frame.
extern int64_t Interp_FrameStartTime;
// Set by a successful load; every runner stops for the rest of the frame. The frame clears it.
extern uint8_t Interp_LoadedThisFrame;
// Set before every command: the map re-selects its event pages before the next event start.
extern uint8_t Interp_EventRefreshFlag;

// Whether the program is about to end (its window closed, a termination signal) with the message
// pump yet to see it: every runner then stops before its next command, so that the frame ends at
// once and the pump ends the game as it ends between frames.
bool Interp_EndPending();

// The microsecond clock the frame-time line of the command-limit report reads; tests install
// their own. Null restores the steady clock.
typedef int64_t (*Interp_ClockSource)();
void Interp_SetClockSource(Interp_ClockSource source);
int64_t Interp_Microseconds();

// The watch lines of test play: the part that says where the running event stands
// ("\r\n     -->[MapEv5/ｺﾓﾝ3/12行]"), and a line appended to the debug text in the game's code page.
std::string Interp_WatchLocation(int32_t mapEventId, int32_t commonEventId, int32_t line);
void Interp_AppendDebugLine(const std::string& utf8);

// The data version word of the game data (`Game_BasicData`), which switches older behaviours.
int32_t Interp_DataVersionWord();

// Every interpreter-wide value back to its start value (module start and end; tests).
void Interp_ResetLocation();
void Interp_ResetGlobals();

// ---- The runner ---------------------------------------------------------------------------------

void Interp_Construct(Game_CommandInterpreter& runner);
// Ends a pending text input as a cancel, then frees the members.
void Interp_Destroy(Game_CommandInterpreter& runner);
void Interp_Reset(Game_CommandInterpreter& runner);
void Interp_SetupMainRunner(Game_CommandInterpreter& runner, bool isMain);
// The system state's main runner, as the title reset sets it up.
void Interp_SetupMainRunner();

int32_t Interp_ResolveValue(Game_CommandInterpreter& runner, int32_t operand);
std::string Interp_ResolveString(Game_CommandInterpreter& runner, int32_t operand);
// The same read where it is stored when the operand names a string variable or a common event's
// text slot, else made in `scratch`; valid until the next store.
const std::string& Interp_ResolveStringRef(Game_CommandInterpreter& runner, int32_t operand, std::string* scratch);
void Interp_StoreValue(Game_CommandInterpreter& runner, int32_t operand, int32_t value);
void Interp_StoreString(Game_CommandInterpreter& runner, int32_t operand, const std::string& text);
void Interp_StoreString(Game_CommandInterpreter& runner, int32_t operand, std::string&& text);
// What storing a text of `size` bytes would do when the text is too long for any variable: true
// after the same report, with nothing stored, so that the text need not be made first. False when
// it fits, or when the variable watch would show it (the text is then stored as ever).
bool Interp_StringTooLong(Game_CommandInterpreter& runner, int32_t operand, size_t size);

void Interp_StartNextEvent(Game_CommandInterpreter& runner);
// Common events run from the table's own lists. Before the table's lists are replaced or
// destroyed, every runner that runs one of them takes its own copy and goes on there, as
// `ownCommands`. `first` and up: only lists of those events.
void Interp_KeepCommonEventLists(size_t first = 0);
// The start condition of an auto-start or parallel common event: its condition variable (the
// self-slot form names slot k of event `commonIndex`) against its value, by the operator in the
// trigger's high four bits.
bool Interp_CommonConditionHolds(const Game_CommonEvent& event, int32_t commonIndex);
void Interp_Run(Game_CommandInterpreter& runner);
void Interp_EndEvent(Game_CommandInterpreter& runner);
// Moves `line` so that the next command at the current command's indent runs next; a list
// without one ends the event.
bool Interp_SkipToIndent(Game_CommandInterpreter& runner);
struct Game_Character;
Game_Character* Interp_FindCharacter(Game_CommandInterpreter& runner, int32_t operand);

// ---- Dispatch and the commands built here ----------------------------------------------------------

// Executes commands from the runner's current line until one ends the call: true lets the runner
// go on (it advances `line`), false runs the same command again next frame.
bool Interp_ExecuteCommand(Game_CommandInterpreter& runner);
// Code 121.
bool Interp_CmdVariable(Game_CommandInterpreter& runner);
// Code 111, plain and prepared.
bool Interp_CmdConditionNumber(Game_CommandInterpreter& runner);
// Draws the text-input field of the innermost runner of the chain, when it has one (each frame,
// after the screen transition).
void Interp_DrawStringInput(Game_CommandInterpreter& runner);
// Leaves the innermost loop (code 171, and 176 / 179 when the counter has run out).
void Interp_JumpLoop(Game_CommandInterpreter& runner);

struct Game_Variables;
// Rewrites the common events' lists with prepared jumps and fast codes.
void Interp_SpeedUpCommonEvents(Game_Variables& variables);
// On the running game's store.
void Interp_SpeedUpCommonEvents();
