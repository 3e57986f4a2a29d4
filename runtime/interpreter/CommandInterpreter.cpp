/*
 * Runs event command lists frame by frame for a tree of runners, together with the set-up, copying
 * and operand access they need. Interp_Run lets a called child run first, then tests the runner's
 * waits, starts an event on an idle top runner, and passes commands to Interp_ExecuteCommand until
 * something makes it stop for the frame. Operands go through MapOperand, which turns ids relative
 * to the running event into absolute ones, and then to the variable store. A null `commands`
 * pointer marks a runner whose event has ended. Live runners are linked together, so that the ones
 * pointing into the common event table can take a copy before it changes.
 */
#include "CommandInterpreter.h"

#include "BasicData.h"
#include "CommandHandlers.h"
#include "Database.h"
#include "DebugWindow.h"
#include "ScriptBudget.h"
#include "ErrorReport.h"
#include "FastCodes.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "Variables.h"
#include "VzInputString.h"
#include "VzSystemWin.h"
#include "map/MapDrawing.h"
#include "presentation/ChoiceWindow.h"
#include "presentation/MessageWindow.h"
#include "presentation/SystemState.h"
#include "shell/App.h"
#include "shell/GameInput.h"

#include <chrono>
#include <unordered_set>
#include <vector>

Interp_Location Interp_CurrentLocation;
Game_CommandInterpreter* Interp_CurrentRunner = nullptr;
Game_CommandInterpreter* Interp_MessageOwner = nullptr;
Game_CommandInterpreter* Interp_ChoiceOwner = nullptr;
// In microseconds on the clock of Interp_Microseconds; ReportCommandLimit subtracts it to get the
// time spent in the frame.
int64_t Interp_FrameStartTime = 0;
// While nonzero, Interp_Run returns at once, and a runner already inside its loop leaves without
// stepping its line.
uint8_t Interp_LoadedThisFrame = 0;
// Set before a command runs, because the command may change what decides which events are active;
// Interp_StartNextEvent then refreshes the map's events before it picks one.
uint8_t Interp_EventRefreshFlag = 0;

namespace {

// Null means the steady clock.
Interp_ClockSource g_clock = nullptr;

// Starting a list clears just this many of the 500 branch entries, so a command that uses a higher
// entry must set it before reading it.
constexpr int32_t kBranchEntriesReset = 50;
// From this data version on, a common event's runner no longer pins its own map (see PinMap).
constexpr int32_t kDataVersionRunnerMap = 317;

// A factor of zero or less counts as 1, so that frame waits still count down.
int32_t FrameFactor() { return App_FrameFactor > 0 ? App_FrameFactor : 1; }

// Wrapping int32 arithmetic for the relative operand forms (ids far out of range stay harmless).
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The relative forms of the running event; `numbersToo` also maps the map self-variable form.
int32_t MapOperand(const Game_CommandInterpreter& r, int32_t operand, bool numbersToo) {
  // For map event 5, operand 1100023 keeps its last digit 3 and becomes 1000053. With no map event
  // (-1), 1100003 would become 999993, below the variable ids, which is why Interp_StoreValue
  // refuses that form first.
  if (operand >= 1100000 && operand <= 1199999) {
    // The text functions pass false and hand this form on to the store unchanged.
    if (!numbersToo) return operand;
    return Wrap(1000000 + int64_t{r.mapEventId} * 10 + (operand - 1100000) % 10);
  }
  // For common event 12, operand 1600105 keeps its last two digits, 05, and becomes 15001205: a
  // hundred ids per common event.
  if (operand >= 1600000 && operand <= 1699999)
    return Wrap(15000000 + int64_t{r.commonEventId} * 100 + (operand - 1600000) % 100);
  // For map event 3, operand 9190012 becomes 9100032: ten ids per map event.
  if (operand >= 9190000 && operand <= 9199999)
    return Wrap(9100000 + int64_t{r.mapEventId} * 10 + (operand - 9190000) % 10);
  return operand;
}

// A map self variable names the runner's own map.
void PinMap(const Game_CommandInterpreter& r) {
  // The override is meant for the next variable access, so this is called directly before it. A
  // runner without a common event pins its map under any data version.
  if (r.commonEventId == -1 || Interp_DataVersionWord() < kDataVersionRunnerMap)
    Var_Running.mapOverride = r.mapId;
}

// The cheap tests come first, as this is asked on every store made through the runner.
bool ValWatched(int32_t id) {
  return Debug_Window.openFlag == 1 && !Debug_VariableWatchSet.empty() && Debug_VariableWatchSet.count(id);
}

// Takes the id after MapOperand, so a watch on an absolute id also catches writes made through a
// relative form. The place shown is the one last given to RecordLocation.
void ValWatchTrace(int32_t id, const std::string& valueText) {
  if (!ValWatched(id)) return;
  const Interp_Location& at = Interp_CurrentLocation;
  Interp_AppendDebugLine(Text_Format(RtSys_Msg(u"# ValWatch=>  %d = %s"), {id, valueText}) +
                         Interp_WatchLocation(at.mapEventId, at.commonEventId, at.line));
}

// The typed text as a stored text: no escape bytes of its own, backslashes escaped.
std::string EscapeTypedText(const char* typed) {
  std::string out;
  for (const char* p = typed ? typed : ""; *p; ++p) {
    // Byte 1 delimits the stored escapes, so a typed one is dropped; otherwise the player's text
    // could form an escape itself.
    if (*p == '\x01') continue;
    // A typed backslash becomes the three bytes 1, 2, 1, so "a\b" is stored as five bytes.
    if (*p == '\\')
      out += "\x01\x02\x01";
    else
      out += *p;
  }
  return out;
}

// A pending string input (step 3 of a frame): true while the runner keeps waiting.
bool StringInputWaits(Game_CommandInterpreter& r) {
  const bool escape = Game_InputState.escapePressed;
  const int state = VuZor::InputString_GetKeyInputState(r.inputHandle);
  // Escape ends a running input unless inputNoCancel is set, and data versions below 203 ignore
  // that setting. textInputEnd ends it in either case.
  const bool endsAtOnce = (escape && (Interp_DataVersionWord() < 203 || r.inputNoCancel == 0)) ||
                          Game_InputState.textInputEnd;
  if (state == 0 && !endsAtOnce) return true;
  SystemInfo.stringInputActive = 0;
  // Escape is tested before the normal finish, so when both fall in the same frame the input
  // counts as cancelled and just the prefix is stored.
  if (escape || state == 2) {
    VuZor::InputString_DeleteInputHandle(r.inputHandle);
    SystemState.stringInputState = -1;
    Interp_StoreString(r, r.inputVariable, r.inputPrefix);
    r.inputHandle = 0;
    r.inputNoCancel = 0;
    return false;
  }
  SystemState.stringInputState = 0;
  std::string text;
  // The call without a buffer gives the size needed. The buffer is zero-filled with four spare
  // bytes, so the text read from it ends in a zero.
  const int bytes = VuZor::InputString_GetText(nullptr, 0, r.inputHandle);
  if (bytes > 0) {
    std::vector<char> buffer(static_cast<size_t>(bytes) + 4, 0);
    if (VuZor::InputString_GetText(buffer.data(), buffer.size(), r.inputHandle) == 0) text = buffer.data();
  }
  const std::string typed = EscapeTypedText(text.c_str());
  VuZor::InputString_DeleteInputHandle(r.inputHandle);
  // The typed text goes behind the prefix: prefix "No." and input "7" store "No.7".
  r.inputPrefix += typed;
  Interp_StoreString(r, r.inputVariable, r.inputPrefix);
  // A zero handle is what tells Interp_Run that no input is pending.
  r.inputHandle = 0;
  return false;
}

// The element of a variable set that an ID of 2,000,000 - 2,999,999 names; null when the set is
// shorter. The store's own read and write give the same, consuming the map override likewise.
int32_t* SetElement(int32_t id) {
  Game_Variables& v = Var_Running;
  // Cleared even when the element does not exist, so a map pinned earlier cannot leak into a later
  // access. A caller that falls back to the store must therefore pin after this call.
  v.mapOverride = -1;
  // Id 2300045 names set 3, element 45.
  const size_t set = static_cast<size_t>((id - 2000000) / 100000);
  const size_t n = static_cast<size_t>(id % 100000);
  if (set >= v.variableSets.size() || n >= v.variableSets[set].size()) return nullptr;
  return &v.variableSets[set][n];
}

// Error messages and watch lines read this global, so it must be renewed whenever control passes
// to another runner or line.
void RecordLocation(const Game_CommandInterpreter& r) {
  Interp_CurrentLocation.mapEventId = r.mapEventId;
  Interp_CurrentLocation.commonEventId = r.commonEventId;
  Interp_CurrentLocation.line = r.line;
}

void ClearBranchEntries(Game_CommandInterpreter& r) {
  for (int32_t i = 0; i < kBranchEntriesReset; ++i) r.branchState[i] = 0;
}

// A map event's list is copied (its page may change while it runs); a common event runs from the
// table's list, which is copied for the runner only when the table changes
// (Interp_KeepCommonEventLists).
void StartList(Game_CommandInterpreter& r, const std::vector<Game_EventCommand>& list) {
  r.ownCommands = list;
  // Pointing at its own copy is how a runner is later recognised as owning its list; the copy, the
  // move and Interp_KeepCommonEventLists test for exactly this address.
  r.commands = &r.ownCommands;
  r.line = 0;
  ClearBranchEntries(r);
}

void StartCommonList(Game_CommandInterpreter& r, std::vector<Game_EventCommand>& list) {
  r.ownCommands.clear();
  // Shares the table's list without copying, so the entry must stay in place while the runner uses
  // it.
  r.commands = &list;
  r.line = 0;
  ClearBranchEntries(r);
}

bool CharacterWaitsForRoute(const Game_Character& c) { return c.routeWaited != 0; }

// Looks at the player, the followers and the map's events, so one route still waited for anywhere
// holds a runner with waitAllMoves.
bool AnyRouteWaited() {
  if (CharacterWaitsForRoute(Player)) return true;
  for (const Game_Character& f : Player.followers)
    if (CharacterWaitsForRoute(f)) return true;
  for (const Game_Event& e : CurrentMap.events)
    if (CharacterWaitsForRoute(e)) return true;
  return false;
}

void ReportCommandLimit() {
  const int64_t elapsed = (Interp_Microseconds() - Interp_FrameStartTime) / 1000;
  std::string second;
  // The second message appears just when the frame was slow as well. At a factor of 2 that is from
  // 34 ms on, and the text then names 32 ms as the goal.
  if (elapsed >= 17 * int64_t{FrameFactor()})
    second = Text_Format(
        RtSys_Msg(u"1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
        {static_cast<long long>(elapsed), 16 * FrameFactor()});
  App_ShowErrorMessage(
      true, RtSys_Msg(u"1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
      second, Interp_FormatEventLocation());
}

void ReportDatabaseAccess(const Game_CommandInterpreter& r) {
  App_ShowErrorMessage(true,
                       Text_Format(RtSys_Msg(u"Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                   {r.mapEventId, r.commonEventId, r.line}),
                       "", "");
  // The command may just have called an event; its runner is then the front child and is named in
  // a second message.
  if (!r.children.empty()) {
    const Game_CommandInterpreter& c = r.children.front();
    App_ShowErrorMessage(
        true,
        Text_Format(RtSys_Msg(u"子インタプリタ　Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                    {c.mapEventId, c.commonEventId, c.line}),
        "", "");
  }
}

// The live runners, newest first.
Game_CommandInterpreter* g_liveRunners = nullptr;

// Links the runner in at the head of the list, in constant time.
void Register(Game_CommandInterpreter* r) {
  r->previousLive = nullptr;
  r->nextLive = g_liveRunners;
  if (g_liveRunners) g_liveRunners->previousLive = r;
  g_liveRunners = r;
}

void Unregister(Game_CommandInterpreter* r) {
  // The head moves on only if it really is this runner, so unlinking one that is not in the list
  // leaves the list unchanged.
  if (r->previousLive) r->previousLive->nextLive = r->nextLive;
  else if (g_liveRunners == r) g_liveRunners = r->nextLive;
  if (r->nextLive) r->nextLive->previousLive = r->previousLive;
  r->previousLive = r->nextLive = nullptr;
}

// The interpreter-wide pointers that named the moved runner name its new place.
void FollowMove(const Game_CommandInterpreter& from, Game_CommandInterpreter* to) {
  // Without this, a runner moved inside its container would leave the message or choice owner
  // pointing at the old place.
  for (Game_CommandInterpreter** p : {&Interp_CurrentRunner, &Interp_MessageOwner, &Interp_ChoiceOwner})
    if (*p == &from) *p = to;
}

// A copy's list pointer: its own copy when the source ran its own copy.
void FixPointers(Game_CommandInterpreter& to, const Game_CommandInterpreter& from) {
  // A runner on a table list needs no change here: its `commands` and `current` name the shared
  // list, which the copy may use too.
  if (from.commands == &from.ownCommands) {
    to.commands = &to.ownCommands;
    to.current = nullptr;
    if (from.current && !from.ownCommands.empty()) {
      const Game_EventCommand* base = from.ownCommands.data();
      // `current` is carried over by position, since the copied vector has a buffer of its own. A
      // pointer outside the source's buffer leaves it null.
      if (from.current >= base && from.current < base + from.ownCommands.size())
        to.current = to.ownCommands.data() + (from.current - base);
    }
  }
  // The copied children still name the source's parent, so they are tied to the new runner.
  for (Game_CommandInterpreter& child : to.children) child.parent = &to;
}

}  // namespace

// ---- Copies ------------------------------------------------------------------------------------

#define VZ_COPY_FIELDS(OP)                                                                         \
  isMain = OP(other.isMain);                                                                       \
  depth = OP(other.depth);                                                                         \
  line = OP(other.line);                                                                           \
  waitWindow = OP(other.waitWindow);                                                               \
  waitAllMoves = OP(other.waitAllMoves);                                                           \
  waitKey = OP(other.waitKey);                                                                     \
  mapId = OP(other.mapId);                                                                         \
  mapEventId = OP(other.mapEventId);                                                               \
  commonEventId = OP(other.commonEventId);                                                         \
  waitFrames = OP(other.waitFrames);                                                               \
  children = OP(other.children);                                                                   \
  parent = OP(other.parent);                                                                       \
  for (int i = 0; i < 500; ++i) branchState[i] = other.branchState[i];                             \
  commands = OP(other.commands);                                                                   \
  ownCommands = OP(other.ownCommands);                                                             \
  autoStartEvents = OP(other.autoStartEvents);                                                     \
  lastCalledCommon = OP(other.lastCalledCommon);                                                   \
  loopIndents = OP(other.loopIndents);                                                             \
  loopCounters = OP(other.loopCounters);                                                           \
  lastKey = OP(other.lastKey);                                                                     \
  lastPadButton = OP(other.lastPadButton);                                                         \
  inputHandle = OP(other.inputHandle);                                                             \
  inputVariable = OP(other.inputVariable);                                                         \
  inputPrefix = OP(other.inputPrefix);                                                             \
  inputNoCancel = OP(other.inputNoCancel);                                                         \
  inputCode = OP(other.inputCode);                                                                 \
  waitDownload = OP(other.waitDownload);                                                           \
  waitCharacter = OP(other.waitCharacter);                                                         \
  parallel = OP(other.parallel);                                                                   \
  current = OP(other.current);                                                                     \
  returnDest = OP(other.returnDest);                                                               \
  returnSource = OP(other.returnSource);                                                           \
  waitScroll = OP(other.waitScroll);

#define VZ_SAME(x) (x)

Game_CommandInterpreter::Game_CommandInterpreter() { Register(this); }

Game_CommandInterpreter::Game_CommandInterpreter(const Game_CommandInterpreter& other) {
  // The live-list links are not among the copied fields: they belong to the object's place in
  // memory, not to its state.
  Register(this);
  VZ_COPY_FIELDS(VZ_SAME)
  FixPointers(*this, other);
}

Game_CommandInterpreter& Game_CommandInterpreter::operator=(const Game_CommandInterpreter& other) {
  if (this == &other) return *this;
  VZ_COPY_FIELDS(VZ_SAME)
  FixPointers(*this, other);
  return *this;
}

// Clears the global pointers to this runner so that none outlives it. A pending text input is not
// ended here; that is the work of Interp_Destroy.
Game_CommandInterpreter::~Game_CommandInterpreter() {
  if (Interp_CurrentRunner == this) Interp_CurrentRunner = nullptr;
  if (Interp_MessageOwner == this) Interp_MessageOwner = nullptr;
  if (Interp_ChoiceOwner == this) Interp_ChoiceOwner = nullptr;
  Unregister(this);
}

// Being noexcept lets a std::vector of runners move them when it grows; otherwise it would copy
// them, and the global pointers would not follow.
Game_CommandInterpreter::Game_CommandInterpreter(Game_CommandInterpreter&& other) noexcept {
  Register(this);
  // Noted before the source is emptied, because the copied pointer would go on naming the source's
  // ownCommands.
  const bool own = other.commands == &other.ownCommands;
  FollowMove(other, this);
  VZ_COPY_FIELDS(std::move)
  if (own) commands = &ownCommands;  // the moved buffer keeps `current` valid
  for (Game_CommandInterpreter& child : children) child.parent = this;
  other.commands = nullptr;
  other.current = nullptr;
  // The input now belongs to this runner; a handle left in the source would let Interp_Destroy
  // delete it a second time.
  other.inputHandle = 0;
}

// Erasing the front of a container of runners shifts the others down through this operator, so it
// repairs pointers just as the move constructor does.
Game_CommandInterpreter& Game_CommandInterpreter::operator=(Game_CommandInterpreter&& other) noexcept {
  if (this == &other) return *this;
  const bool own = other.commands == &other.ownCommands;
  FollowMove(other, this);
  VZ_COPY_FIELDS(std::move)
  if (own) commands = &ownCommands;
  for (Game_CommandInterpreter& child : children) child.parent = this;
  other.commands = nullptr;
  other.current = nullptr;
  other.inputHandle = 0;
  return *this;
}

#undef VZ_COPY_FIELDS
#undef VZ_SAME

int32_t Interp_DataVersionWord() {
  // Data with too few setting words reads as 10000, which passes version tests such as 203 and 317
  // as new data.
  return BasicData.settingWords.size() > 15 ? BasicData.settingWords[15] : 10000;
}

// ---- Interpreter-wide values -----------------------------------------------------------------------

void Interp_SetClockSource(Interp_ClockSource source) { g_clock = source; }

int64_t Interp_Microseconds() {
  if (g_clock) return g_clock();
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Interp_EndPending() { return VuZor::System_IsQuitPending() != 0; }

void Interp_ResetLocation() {
  Interp_CurrentLocation = Interp_Location();
  Interp_CurrentRunner = nullptr;
}

// The clock source and the list of live runners are left alone; they do not belong to a single
// game session's state.
void Interp_ResetGlobals() {
  Interp_ResetLocation();
  Interp_MessageOwner = nullptr;
  Interp_ChoiceOwner = nullptr;
  Interp_FrameStartTime = 0;
  Interp_LoadedThisFrame = 0;
  Interp_EventRefreshFlag = 0;
}

// ---- Set-up --------------------------------------------------------------------------------------

void Interp_Construct(Game_CommandInterpreter& r) {
  // Assigning a fresh runner replaces the state while `r` keeps its own link in the live list.
  // Interp_Reset then gives the ids their "none" value of -1.
  r = Game_CommandInterpreter();
  Interp_Reset(r);
}

void Interp_Destroy(Game_CommandInterpreter& r) {
  if (r.inputHandle != 0) {
    // A pending text input ends as a cancel: the prefix alone is stored.
    SystemInfo.stringInputActive = 0;
    VuZor::InputString_DeleteInputHandle(r.inputHandle);
    SystemState.stringInputState = -1;
    r.inputHandle = 0;
    // Must come before inputPrefix is cleared below. The handle is already zero, so the input
    // counts as ended when the store runs.
    Interp_StoreString(r, r.inputVariable, r.inputPrefix);
  }
  if (Interp_CurrentRunner == &r) Interp_CurrentRunner = nullptr;
  // Goes down through the children, so an input pending in a called event is ended as well.
  for (Game_CommandInterpreter& child : r.children) Interp_Destroy(child);
  r.children.clear();
  r.commands = nullptr;
  r.current = nullptr;
  r.ownCommands.clear();
  r.autoStartEvents.clear();
  r.loopIndents.clear();
  r.loopCounters.clear();
  r.inputPrefix.clear();
}

void Interp_Reset(Game_CommandInterpreter& r) {
  // A runner that waits for a window lets the windows go.
  if (r.waitWindow) {
    if (MsgWin_Current) MsgWin_Clear(*MsgWin_Current);
    if (ChoiceWin_Current) ChoiceWin_Clear(*ChoiceWin_Current);
  }
  // autoStartEvents is not cleared, because Interp_StartNextEvent calls this while walking that
  // list and needs it again for later events.
  r.mapId = 0;
  r.mapEventId = -1;
  r.commonEventId = -1;
  r.waitWindow = false;
  r.waitAllMoves = false;
  r.waitKey = false;
  r.waitFrames = 0;
  r.commands = nullptr;
  r.current = nullptr;
  // Children are ended through Interp_Destroy before the clear, since their destructors alone
  // would not close a pending input.
  for (Game_CommandInterpreter& child : r.children) Interp_Destroy(child);
  r.children.clear();
  ClearBranchEntries(r);
  r.loopIndents.clear();
  r.loopCounters.clear();
  r.lastKey = 0;
  r.lastPadButton = 0;
  r.lastCalledCommon = 0;
  r.returnDest = 0;
  r.returnSource = 0;
}

void Interp_SetupMainRunner(Game_CommandInterpreter& r, bool isMain) {
  r.inputHandle = 0;
  r.depth = 0;
  r.isMain = isMain;
  if (isMain) {
    r.autoStartEvents.clear();
    // The low four bits of `trigger` hold the kind of start and the bits above them the
    // comparison: 0x21 is kind 1 with operator 2. Collecting the indices once spares a scan of the
    // whole table at each start.
    for (size_t i = 0; i < CommonEvent_Table.size(); ++i)
      if ((CommonEvent_Table[i].trigger & 0x0F) == 1) r.autoStartEvents.push_back(static_cast<int32_t>(i));
  }
  Interp_Reset(r);
}

// ---- Operands ------------------------------------------------------------------------------------

int32_t Interp_ResolveValue(Game_CommandInterpreter& r, int32_t operand) {
  // Anything below 1,000,000, negative numbers included, is a plain number and stands for itself.
  if (operand < 1000000) return operand;
  if (operand >= 2000000 && operand <= 2999999) {  // the most common case, directly
    const int32_t* element = SetElement(operand);
    // A set too short for the id reads as 0.
    return element ? *element : 0;
  }
  const int32_t id = MapOperand(r, operand, true);
  PinMap(r);
  return Var_ReadInt(id, nullptr);
}

// Unlike Interp_ResolveValue this has no plain-number case: every operand is taken as an id.
std::string Interp_ResolveString(Game_CommandInterpreter& r, int32_t operand) {
  const int32_t id = MapOperand(r, operand, false);
  PinMap(r);
  return Var_ReadString(id, nullptr);
}

// Returns the stored text itself where there is one, sparing a copy, and otherwise fills
// `scratch`. The caller must be done with the reference before it changes that variable or the
// scratch string.
const std::string& Interp_ResolveStringRef(Game_CommandInterpreter& r, int32_t operand, std::string* scratch) {
  const int32_t id = MapOperand(r, operand, false);
  PinMap(r);
  if (const std::string* stored = Var_FindStoredText(Var_Running, id)) return *stored;
  *scratch = Var_ReadString(id, nullptr);
  return *scratch;
}

void Interp_StoreValue(Game_CommandInterpreter& r, int32_t operand, int32_t value) {
  if (operand >= 1100000 && operand <= 1199999 && r.mapEventId == -1) {
    App_ShowErrorMessage(
        true,
        Text_Format(RtSys_Msg(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                    {operand}),
        Interp_FormatEventLocation(), "");
    return;
  }
  const int32_t id = MapOperand(r, operand, true);
  ValWatchTrace(id, std::to_string(value));
  if (id >= 2000000 && id <= 2999999) {
    // An element beyond the set's size is not written here; the id goes on to the store's own
    // write.
    if (int32_t* element = SetElement(id)) {
      *element = value;
      return;
    }
  }
  // Comes after SetElement, which would have cleared the override again.
  PinMap(r);
  Var_WriteInt(id, value, nullptr);
}

void Interp_StoreString(Game_CommandInterpreter& r, int32_t operand, const std::string& text) {
  const int32_t id = MapOperand(r, operand, false);
  ValWatchTrace(id, text);
  PinMap(r);
  Var_WriteString(id, nullptr, text);
}

void Interp_StoreString(Game_CommandInterpreter& r, int32_t operand, std::string&& text) {
  const int32_t id = MapOperand(r, operand, false);
  // The trace reads the text, so it has to come before the move below.
  ValWatchTrace(id, text);
  PinMap(r);
  Var_WriteString(Var_Running, id, nullptr, std::move(text));
}

// Lets a handler ask before it builds a long text. Sizes up to Var_MaxStringLength are settled
// without looking at the variable.
bool Interp_StringTooLong(Game_CommandInterpreter& r, int32_t operand, size_t size) {
  if (size <= Var_MaxStringLength) return false;
  const int32_t id = MapOperand(r, operand, false);
  if (ValWatched(id)) return false;  // the watch shows the text: it is made and refused as ever
  PinMap(r);
  return Var_StringTooLong(Var_Running, id, size);
}

// ---- Starting and ending events ------------------------------------------------------------------

void Interp_StartNextEvent(Game_CommandInterpreter& r) {
  // Candidates are tried in a fixed order: the queued common event, then started map events, then
  // auto-start common events. The first that fits is set up and the rest wait for the next call.
  if (Interp_EventRefreshFlag) CurrentMap_RefreshEvents();

  int32_t& queued = SystemInfo.windowState[10];
  if (queued >= 0) {
    const int32_t index = queued;
    // Taken off the queue before it is checked, so an index past the table's end is dropped once
    // and the search goes on with the map's events.
    queued = -1;
    if (index < static_cast<int32_t>(CommonEvent_Table.size())) {
      // Interp_Reset puts -1 in mapEventId; keeping the old value lets the queued event still use
      // operands relative to the map event.
      const int32_t keepMapEvent = r.mapEventId;
      Interp_Reset(r);
      r.mapEventId = keepMapEvent;
      r.mapId = CurrentMap.mapId;
      r.commonEventId = index;
      StartCommonList(r, CommonEvent_Table[static_cast<size_t>(index)].commands);
      return;
    }
  }

  for (Game_Event& e : CurrentMap.events) {
    if (!e.startFlag || e.eraseFramesLeft != -1) continue;
    // Trigger 1 keeps its start flag, so such an event can be picked again once it ends, and it
    // does not turn to the player.
    if (e.trigger != 1) {
      e.startFlag = 0;
      // Guards the saved direction: a second start before the direction is restored would save the
      // turned one instead.
      if (!e.directionSaved) {
        e.savedDirection = e.direction;
        Character_FacePlayer(e);
        e.directionSaved = 1;
      }
    }
    Interp_Reset(r);  // leaves the map's events as they are
    r.mapId = CurrentMap.mapId;
    r.mapEventId = e.id;
    r.commonEventId = -1;
    StartList(r, e.commands);
    return;
  }

  // The search begins at the first entry each time, so an earlier event whose condition stays true
  // keeps later ones from starting.
  for (const int32_t index : r.autoStartEvents) {
    if (static_cast<size_t>(index) >= CommonEvent_Table.size()) continue;
    Game_CommonEvent& e = CommonEvent_Table[static_cast<size_t>(index)];
    if (!Interp_CommonConditionHolds(e, e.id)) continue;
    Interp_Reset(r);
    r.mapId = CurrentMap.mapId;
    r.mapEventId = -1;
    r.commonEventId = e.id;
    StartCommonList(r, e.commands);
    return;
  }
}

bool Interp_CommonConditionHolds(const Game_CommonEvent& e, int32_t commonIndex) {
  int32_t variable = e.conditionVariable;
  // The relative form means the event's own variable: for index 7, 1600003 becomes 15000703.
  if (variable >= 1600000 && variable <= 1699999)
    variable = Wrap(15000000 + int64_t{commonIndex} * 100 + (variable - 1600000) % 100);
  return Fast_Compare(e.trigger >> 4, Var_ReadInt(variable, nullptr), e.conditionValue);
}

void Interp_KeepCommonEventLists(size_t first) {
  // To be called while the table's lists are still intact, with the first entry about to change.
  // Runners on those entries get their own copy and finish the old list; runners on earlier
  // entries keep sharing.
  if (first >= CommonEvent_Table.size()) return;
  std::unordered_set<const std::vector<Game_EventCommand>*> lists;
  for (Game_CommandInterpreter* r = g_liveRunners; r; r = r->nextLive)
    if (r->commands && r->commands != &r->ownCommands) lists.insert(r->commands);
  if (lists.empty()) return;
  std::unordered_set<const std::vector<Game_EventCommand>*> table;
  // Narrows the lists in use to those at or after `first`, by address, so unaffected runners are
  // not made to copy.
  for (size_t i = first; i < CommonEvent_Table.size(); ++i)
    if (lists.count(&CommonEvent_Table[i].commands)) table.insert(&CommonEvent_Table[i].commands);
  for (Game_CommandInterpreter* r = g_liveRunners; r; r = r->nextLive) {
    if (!r->commands || r->commands == &r->ownCommands || !table.count(r->commands)) continue;
    const std::vector<Game_EventCommand>& list = *r->commands;
    // The position is taken as an index before the copy and turned back into a pointer afterwards,
    // because `current` would otherwise still point into the table's buffer.
    const bool inList = r->current && r->current >= list.data() && r->current < list.data() + list.size();
    const size_t at = inList ? static_cast<size_t>(r->current - list.data()) : 0;
    r->ownCommands = list;
    r->commands = &r->ownCommands;
    if (inList) r->current = r->ownCommands.data() + at;
  }
}

void Interp_EndEvent(Game_CommandInterpreter& r) {
  r.commands = nullptr;
  r.current = nullptr;
  // Interp_Run adds one after a command that goes on, which brings the line to 0.
  r.line = -1;
  r.loopIndents.clear();
  r.loopCounters.clear();
  // Just the main runner at depth 0 goes on to turn the map event back; a called event that ends
  // leaves the facing to its caller.
  if (SystemInfo.titleResetFlag || !r.isMain || r.depth != 0) return;
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, r.mapEventId);
  if (r.mapEventId < 0 || index < 0 || index >= static_cast<int32_t>(CurrentMap.events.size()))
    return;
  Game_Event& e = CurrentMap.events[index];
  // Undoes the turn made in Interp_StartNextEvent, unless the event has a fixed direction by now.
  if (e.directionSaved) {
    e.directionSaved = 0;
    if (!e.fixedDirection && e.savedDirection != 0) e.direction = e.savedDirection;
  }
  r.mapEventId = -1;
}

bool Interp_SkipToIndent(Game_CommandInterpreter& r) {
  if (!r.commands || !r.current) {
    Interp_EndEvent(r);
    return true;
  }
  const std::vector<Game_EventCommand>& list = *r.commands;
  const uint8_t indent = r.current->indent;
  // Looks forward for the next line at the same indent, passing over deeper and shallower ones
  // alike. If there is none, the event ends.
  for (size_t i = static_cast<size_t>(r.line) + 1; i < list.size(); ++i) {
    if (list[i].indent == indent) {
      r.line = static_cast<int32_t>(i) - 1;
      return true;
    }
  }
  Interp_EndEvent(r);
  return true;
}

Game_Character* Interp_FindCharacter(Game_CommandInterpreter& r, int32_t operand) {
  const int32_t v = Interp_ResolveValue(r, operand);
  if (v == -2) return &Player;
  // -3 to -7 name followers 0 to 4, so -5 is index 2. A follower not in the party gives null, as
  // do an unknown event and -1 without a map event.
  if (v <= -3 && v >= -7) {
    const size_t n = static_cast<size_t>(-3 - v);
    return n < Player.followers.size() ? &Player.followers[n] : nullptr;
  }
  int32_t id = v;
  if (v == -1) {
    if (r.mapEventId == -1) return nullptr;
    id = r.mapEventId;
  } else if (v < 0) {
    return nullptr;
  }
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, id);
  if (index < 0 || index >= static_cast<int32_t>(CurrentMap.events.size())) return nullptr;
  return &CurrentMap.events[index];
}

// ---- One frame -------------------------------------------------------------------------------------

void Interp_Run(Game_CommandInterpreter& r) {
  if (Interp_LoadedThisFrame) return;
  RecordLocation(r);
  for (;;) {
    if (Interp_EndPending()) return;
    // The counter is shared by all runners and also counts passes that end in a wait, so a child's
    // commands add to the same limit.
    if (++SystemInfo.commandCounter > Interp_FrameCommandLimit) {
      ReportCommandLimit();
      // The wait makes a runaway loop give up the frame at the waitFrames test below, instead of
      // reporting again and again within it.
      r.waitFrames = 3;
      SystemInfo.commandCounter = 0;
    }

    if (!r.children.empty()) {
      Game_CommandInterpreter& child = r.children.front();
      child.parent = &r;  // the runner may have moved since the call
      Interp_Run(child);
      // Leaves before the child's result is fetched or the child is removed.
      if (Interp_LoadedThisFrame || SystemInfo.sceneState <= 0) return;
      if (r.children.front().commands == nullptr) {
        if (r.returnDest != 0) {
          // The last two digits decide the type: 5 to 9 mean text, so 15000305 is read as text and
          // 15000312 as a number. Adding 100 keeps the remainder of a negative operand positive.
          // Both ids are resolved for the caller, so a relative source would name the caller's own
          // variables.
          if ((r.returnSource % 100 + 100) % 100 >= 5 && (r.returnSource % 100 + 100) % 100 <= 9)
            Interp_StoreString(r, r.returnDest, Interp_ResolveString(r, r.returnSource));
          else
            Interp_StoreValue(r, r.returnDest, Interp_ResolveValue(r, r.returnSource));
          // Zero means no result is wanted, so the next call does not store this one again.
          r.returnDest = 0;
          r.returnSource = 0;
        }
        Interp_Destroy(r.children.front());
        r.children.erase(r.children.begin());
      }
      // Either the child is still running or another one follows it; the caller's own commands
      // wait until no children are left.
      if (!r.children.empty()) return;
      // The child left its own location behind, and the caller's messages need the caller's.
      RecordLocation(r);
    }

    if (r.inputHandle != 0 && StringInputWaits(r)) return;
    if (r.waitDownload != 0 || r.waitWindow) return;
    if (SystemInfo.transitionRunning && SystemInfo.transitionFlag) return;
    if (r.waitCharacter != -1000) {
      // waitCharacter serves here as a flag; the character is looked up afresh from the command's
      // second argument. If that argument or the character does not exist, the lookup gives null
      // and the wait ends.
      const int32_t operand = r.current && r.current->args.size() > 1 ? r.current->args[1] : -1000;
      Game_Character* c = Interp_FindCharacter(r, operand);
      if (c && CharacterWaitsForRoute(*c)) return;
      r.waitCharacter = -1000;
    }
    if (r.waitAllMoves) {
      if (AnyRouteWaited()) return;
      r.waitAllMoves = false;
    }
    if (r.waitScroll) {
      if (CurrentMap.scrollRemainingX > 0 || CurrentMap.scrollRemainingY > 0) return;
      r.waitScroll = false;
    }
    if (r.waitKey) {
      // The frame ends here whatever the read finds, so the following command runs in a later
      // frame at the earliest.
      Interp_ReadKeyInput(r);
      return;
    }
    if (r.waitFrames > 0) {
      // May go below zero: a wait of 3 at factor 2 runs 3, 1, -1, which holds the runner for two
      // frames.
      r.waitFrames -= FrameFactor();
      return;
    }
    // A requested transfer to another map holds the runner until that map is the current one.
    if (SystemInfo.transferPending && CurrentMap.mapId != SystemInfo.transferRequest[0]) return;
    if (SystemInfo.sceneState == 0) return;
    if (r.commands == nullptr) {
      // Just the top main runner looks for new work. Since this is inside the loop, an event that
      // ends can be followed by the next one in the same frame.
      if (r.isMain && r.depth == 0) Interp_StartNextEvent(r);
      if (r.commands == nullptr) return;
    }

    // Repeated here because a newly started event has changed the ids and the line.
    RecordLocation(r);
    Interp_EventRefreshFlag = 1;
    Interp_CurrentRunner = &r;
    const bool goOn = Interp_ExecuteCommand(r);
    if (!goOn || SystemInfo.sceneState <= 0) return;

    if (Db_AccessErrorFlag > 0) {
      // Cleared before reporting, so one command gives one report however many of its reads
      // failed.
      Db_AccessErrorFlag = 0;
      ScriptBudget_Guard(nullptr, [&] { ReportDatabaseAccess(r); });
    }
    // Leaves the line as it is; stepping it would skip a command in the loaded state.
    if (Interp_LoadedThisFrame) return;
    ++r.line;
  }
}

void Interp_SetupMainRunner() { Interp_SetupMainRunner(SystemState.mainRunner, true); }

std::string Interp_WatchLocation(int32_t mapEventId, int32_t commonEventId, int32_t line) {
  std::string text = "\r\n    ";
  text += " -->[";
  if (mapEventId != -1) text += Text_Format("MapEv%d/", {mapEventId});
  if (commonEventId != -1) text += Text_Format(RtSys_Msg(u"ｺﾓﾝ%d/"), {commonEventId});
  text += Text_Format(RtSys_Msg(u"%d行]"), {line});
  return text;
}

void Interp_AppendDebugLine(const std::string& utf8) {
  // A failed conversion gives an empty line rather than passing a null pointer to std::string.
  const char* converted = Text_Utf8ToCodePage(utf8.c_str(), Game_LanguageLocaleName());
  Debug_AppendText(std::string(converted ? converted : "") + "\r\n");
  Debug_Window.updatePendingFlag = 1;
}
