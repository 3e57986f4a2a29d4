// The dispatcher: executes a runner's commands by code, the cheap ones in a tight loop, and the
// fast codes of the speed-up pass.
#include <algorithm>

#include "BasicData.h"
#include "CommandHandlers.h"
#include "CommandInterpreter.h"
#include "Database.h"
#include "DebugWindow.h"
#include "ErrorReport.h"
#include "FastCodes.h"
#include "Globals.h"
#include "RoDudUzi.h"
#include "RoVirozeruCapture.h"
#include "RuntimeSystem.h"
#include "ScriptBudget.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "Variables.h"
#include "map/MapDrawing.h"
#include "presentation/SystemState.h"
#include "shell/App.h"

// Threaded dispatch needs labels as values (GCC, Clang); elsewhere one switch dispatches.
#if defined(__GNUC__)
#define VZ_THREADED_DISPATCH 1
#else
#define VZ_THREADED_DISPATCH 0
#endif

// The two dispatch loops start on a cache line of their own, so that where their branches and
// jump sources fall relative to lines and fetch blocks depends on their code alone, not on where
// the linker happens to place them.
#if defined(__GNUC__)
#define VZ_HOT_LOOP __attribute__((noinline, aligned(64)))
#else
#define VZ_HOT_LOOP
#endif

namespace {

constexpr int32_t kCaseTaken = -100;
constexpr int32_t kMaxDataNumber = 9999;

inline int32_t Arg(const Game_EventCommand& c, size_t n) {
  return n < c.args.size() ? c.args[n] : 0;
}

inline int32_t Target(const Game_EventCommand& c, size_t n) {
  return n < c.jumpTargets.size() ? c.jumpTargets[n] : -1;
}

Game_Database* DatabaseOfKind(int32_t kind) {
  switch (kind) {
    case 0: return &Db_UserDb;
    case 1: return &Db_ChangeableDb;
    case 2: return &Db_SystemDb;
    default: return nullptr;
  }
}

// Moves `line` back to the nearest earlier command of `indent`; a list without one ends the event.
bool ScanBackToIndent(Game_CommandInterpreter& r, int32_t indent) {
  const std::vector<Game_EventCommand>& list = *r.commands;
  for (int32_t i = std::min<int32_t>(r.line, static_cast<int32_t>(list.size())) - 1; i >= 0; --i) {
    if (list[static_cast<size_t>(i)].indent == indent) {
      r.line = i;
      return true;
    }
  }
  Interp_EndEvent(r);
  return false;
}

void PopLoop(Game_CommandInterpreter& r) {
  if (!r.loopIndents.empty()) r.loopIndents.pop_back();
  if (!r.loopCounters.empty()) r.loopCounters.pop_back();
}

void BranchCase(Game_CommandInterpreter& r, const Game_EventCommand& c, bool useTargets) {
  const int32_t indent = c.indent;
  const bool targets = useTargets && c.jumpTargets.size() >= 2;
  if (targets && c.jumpTargets[0] == 2) {
    r.line = c.jumpTargets[1] - 1;
    return;
  }
  if (r.branchState[indent] == Arg(c, 1)) {
    r.branchState[indent] = kCaseTaken;
    return;
  }
  if (targets)
    r.line = c.jumpTargets[1] - 1;
  else
    Interp_SkipToIndent(r);
}

void LoopStart(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  r.loopIndents.push_back(c.indent);
  r.loopCounters.push_back(Interp_EndlessLoop);
}

void CountedLoopStart(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  r.loopIndents.push_back(c.indent);
  r.loopCounters.push_back(WrapSub(Interp_ResolveValue(r, Arg(c, 1)), 1));
  // Resolved again: a random operand draws twice, as it always has.
  if (Interp_ResolveValue(r, Arg(c, 1)) <= 0) Interp_JumpLoop(r);
}

void BackToLoopStart(Game_CommandInterpreter& r) {
  if (!r.loopCounters.empty() && r.loopCounters.back() <= 0) {
    Interp_JumpLoop(r);
    return;
  }
  if (r.loopIndents.empty()) return;  // no loop: nothing to go back to
  if (!r.loopCounters.empty()) r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
  ScanBackToIndent(r, r.loopIndents.back());
}

void LoopEnd(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  if (r.loopCounters.empty()) return;  // no loop is open: go on after it
  if (r.loopCounters.back() <= 0) {
    PopLoop(r);
    return;
  }
  r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
  ScanBackToIndent(r, c.indent);
}

void QueueEventStart(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const int32_t v = Interp_ResolveValue(r, Arg(c, 1));
  int32_t& queued = SystemInfo.windowState[10];
  if (v >= 500000 && v <= 599999) {
    queued = v - 500000;
    return;
  }
  if (v >= 600000) {
    const int64_t last = static_cast<int64_t>(CommonEvent_Table.size()) - 1;
    int64_t index = int64_t{r.commonEventId} + v - 600000;
    index = std::max<int64_t>(0, std::min<int64_t>(index, last));
    queued = static_cast<int32_t>(index);
    return;
  }
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, v);
  if (index < 0 || index >= static_cast<int32_t>(CurrentMap.events.size()) ||
      index >= static_cast<int32_t>(CurrentMap.mapData.events.size()))
    return;
  Game_Event& e = CurrentMap.events[static_cast<size_t>(index)];
  const int32_t page = Interp_ResolveValue(r, Arg(c, 2));
  if (page < static_cast<int32_t>(CurrentMap.mapData.events[static_cast<size_t>(index)].pages.size()) &&
      !e.commands.empty() && e.eraseFramesLeft == -1)
    e.startFlag = 1;
}

void TileAttribute(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  if (Arg(c, 1) == -1000000) {
    CurrentMap.tileAttributes = CurrentMap.initialTileAttributes;
  } else {
    int32_t chip = Interp_ResolveValue(r, Arg(c, 1));
    if (Arg(c, 1) < 1000000)
      chip = Tileset_ConvertChipNumber(chip);
    else if ((Interp_DataVersionWord() < 230 || BasicData.utf8Flag != 1) && chip >= 16)
      chip = WrapAdd(chip, 16);
    if (MapDraw_ImageTileMode()) chip = WrapAdd(chip, 1);
    if (chip >= 0 && chip < static_cast<int32_t>(CurrentMap.tileAttributes.size()))
      CurrentMap.tileAttributes[static_cast<size_t>(chip)] = Arg(c, 2);
  }
  SystemInfo.mapRedrawFlag = 1;
}

void SwitchTileSet(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const int32_t t = Interp_ResolveValue(r, Arg(c, 1));
  Game_TileSetTable& table = CurrentMap_TileSetTable();
  if (t < 0 || t >= static_cast<int32_t>(table.size())) return;
  const Game_TileSet& set = table[static_cast<size_t>(t)];
  CurrentMap.tileSet.name = set.name;
  CurrentMap.tileSet.imageNames = set.imageNames;
  // The map draws from its own copy of the names.
  for (size_t i = 0; i < CurrentMap.imageNames.size(); ++i)
    CurrentMap.imageNames[i] = i < set.imageNames.size() ? set.imageNames[i] : std::string();
  CurrentMap.tileAttributes = set.attributes;
  CurrentMap.initialTileAttributes = set.attributes;
  CurrentMap.terrainTags = set.tags;
  CurrentMap.tileGraphicsReload = 1;
  SystemInfo.mapRedrawFlag = 1;
  if (MapDraw_ImageTileMode()) CurrentMap.refreshRequested = 1;
}

void ScreenShake(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const int32_t f = Arg(c, 1);
  const int32_t d = Interp_ResolveValue(r, Arg(c, 2));
  const int32_t amplitude = int32_t{1} << (f & 15);
  const int32_t speed = int32_t{1} << ((f >> 4) & 15);
  switch ((f >> 8) & 15) {
    case 0:
      CurrentMap.shakeAmplitudeY = amplitude;
      CurrentMap.shakeSpeedY = speed;
      CurrentMap.shakeDirectionY = 1;
      CurrentMap.shakeFramesY = WrapAdd(d, 1);
      break;
    case 1:
      CurrentMap.shakeAmplitudeX = amplitude;
      CurrentMap.shakeSpeedX = speed;
      CurrentMap.shakeDirectionX = 1;
      CurrentMap.shakeFramesX = WrapAdd(d, 1);
      break;
    case 2:
      CurrentMap.shakeFramesX = 0;
      CurrentMap.shakeFramesY = 0;
      break;
    default: break;
  }
}

void TransitionImage(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const int32_t image = Arg(c, 1);
  const int32_t frames = c.args.size() >= 4 ? Interp_ResolveValue(r, Arg(c, 3)) : (Arg(c, 2) & 0xFFFF);
  const uint8_t flag = static_cast<uint8_t>((Arg(c, 2) >> 16) & 1);
  SysInfo_LoadTransitionImage(image, frames, flag);
}

bool CaptureForTransition() {
  if (SystemInfo.windowOnScreen || SystemInfo.transitionRunning) return false;
  SystemInfo.screenCaptured = 1;
  VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, SystemInfo.transitionGraph);
  return true;
}

void ReportSpeechSynthesis() {
  App_ShowErrorMessage(
      true,
      RtSys_Msg(u"【合成音声】＜エラー＞ TAVO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。"),
      RtSys_Msg(u"この処理は実行されません。"), Interp_FormatEventLocation());
}

// The database fast codes: `operands` 0 the database (its kind), 1 data number, 2 variable,
// 3 the item's initial value. The row is looked up at every execution.
void FastDatabase(Game_CommandInterpreter& r, const Game_EventCommand& c, bool read) {
  const int32_t n = FastOp_Read(c.operands[1]);
  if (n < 0) {
    App_ShowErrorMessage(true, Text_Format(RtSys_Msg(u"DB操作：データ番号がマイナスです！ => データ %d"), {n}),
                         Interp_FormatEventLocation(), "");
    return;
  }
  // A cell ID holds data numbers up to 9,999: a larger one goes the way the command's plain form
  // takes it, never into a type grown to that many rows.
  if (n > kMaxDataNumber) {
    Interp_CmdDatabase(r);
    return;
  }
  Game_Database* db = DatabaseOfKind(c.operands[0].a);
  if (!db) return;
  const int32_t type = Arg(c, 1);
  const int32_t item = Arg(c, 3);
  const int32_t op = Target(c, 2);
  auto apply = [op](int32_t& cell, int32_t v) {
    switch (op) {
      case 0: cell = v; break;
      case 1: cell = WrapAdd(cell, v); break;
      case 2: cell = WrapSub(cell, v); break;
      case 3: cell = WrapMul(cell, v); break;
      case 4: if (v != 0) cell = WrapDiv(cell, v); break;
      case 5: cell = v == 0 ? 0 : WrapMod(cell, v); break;
      case 6: cell = std::max(cell, v); break;
      case 7: cell = std::min(cell, v); break;
      default: break;
    }
  };
  const int32_t rows = Db_GetDataCount(*db, type);
  if (!read) {
    if (rows <= n) Db_EnsureDataCount(*db, type, n + 1);
    int32_t* cell = Db_GetIntCellPointer(*db, type, n, item);
    if (cell) apply(*cell, FastOp_Read(c.operands[2]));
    return;
  }
  int32_t source;
  if (rows > n) {
    const int32_t* cell = Db_GetIntCellPointer(*db, type, n, item);
    source = cell ? *cell : 0;
  } else {
    source = FastOp_Read(c.operands[3]);
  }
  int32_t* variable = FastOp_Pointer(c.operands[2]);
  if (variable) apply(*variable, source);
}

}  // namespace

void Interp_JumpLoop(Game_CommandInterpreter& r) {
  if (r.loopIndents.empty() || !r.commands) return;
  const int32_t indent = r.loopIndents.back();
  const std::vector<Game_EventCommand>& list = *r.commands;
  // Up to, not including, the last command.
  for (size_t i = static_cast<size_t>(std::max(r.line, -1) + 1); i + 1 < list.size(); ++i) {
    const int32_t code = Arg(list[i], 0);
    if ((code == 498 || code == Fast_EndlessEnd || code == Fast_CountedEnd) && list[i].indent == indent) {
      PopLoop(r);
      r.line = static_cast<int32_t>(i);
      return;
    }
  }
}

bool Interp_CmdConditionNumber(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t indent = c.indent;
  if (c.jumpTargets.size() >= 11 && !c.operands.empty()) {
    r.branchState[indent] = kCaseTaken;
    Fast_SetCache cache;
    cache.Load();
    r.line = Fast_ConditionLine(c, cache);
    return true;
  }
  const int32_t n = Arg(c, 1) & 15;
  int32_t result = 0;
  for (int32_t k = 0; k < n; ++k) {
    const size_t base = static_cast<size_t>(2 + 3 * k);
    const int32_t left = Interp_ResolveValue(r, Arg(c, base));
    const int32_t flags = Arg(c, base + 2);
    const int32_t right = (flags & 0x10) ? Arg(c, base + 1) : Interp_ResolveValue(r, Arg(c, base + 1));
    if (Fast_Compare(flags & 15, left, right)) {
      result = k + 1;
      break;
    }
  }
  r.branchState[indent] = result;
  return true;
}

namespace {

enum class Flow { Next, Done, Again };  // kind C goes on; T and R end the call (R: its result)

// Every command that is not cheap enough for the inner loop, with the runner's fields current.
Flow ExecuteOther(Game_CommandInterpreter& r, Game_EventCommand& c, int32_t code) {
  Game_SystemInfo& info = SystemInfo;
  switch (code) {
      case Fast_DatabaseWrite:
      case Fast_DatabaseRead:
        if (c.jumpTargets.size() >= 4 && c.operands.size() >= 4)
          FastDatabase(r, c, code == Fast_DatabaseRead);
        break;
      // ---- Kind T ----
      case -1:
      case 172:
        Interp_EndEvent(r);
        return Flow::Done;
      case 104:
        info.forceClose = 1;
        return Flow::Done;
      case 105:
        info.closeWhenFinished = 1;
        return Flow::Done;
      case 160:
        TransitionImage(r, c);
        return Flow::Done;
      case 174:
        info.sceneState = 0;
        Var_WriteSystemValue(Var_Running, 120, 2);
        Interp_EndEvent(r);
        return Flow::Done;
      case 177:
        CurrentMap.drawMap = 0;
        VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, CurrentMap.freezeGraph);
        return Flow::Done;
      case 178:
        CurrentMap.drawMap = 1;
        return Flow::Done;
      case 180: {
        const int32_t frames = Interp_ResolveValue(r, Arg(c, 1));
        r.waitFrames = frames < 0 ? 0 : Interp_ResolveValue(r, Arg(c, 1));
        return Flow::Done;
      }
      case 202:
        r.waitAllMoves = true;
        return Flow::Done;
      case 211:
        QueueEventStart(r, c);
        return Flow::Done;
      case 230:
      case 231:
        SystemState.eventsKeepMoving = code == 230 ? 1 : 0;
        return Flow::Done;
      case 240:
        TileAttribute(r, c);
        return Flow::Done;
      case 241:
        SwitchTileSet(r, c);
        return Flow::Done;
      case 280:
        ScreenShake(r, c);
        return Flow::Done;
      case 1002:
        return Flow::Done;

      // ---- Kind R ----
      case 101: return Interp_CmdMessage(r) ? Flow::Done : Flow::Again;
      case 102:
        if (!info.messagePendingText.empty() || !info.choicePendingText.empty()) return Flow::Again;
        info.choiceWithMessage = 0;
        info.followUpFlag = 0;
        Interp_PrepareWindowText(r, c);
        return Flow::Done;
      case 122: return Interp_CmdString(r) ? Flow::Done : Flow::Again;
      case 123: return Interp_CmdKeyInput(r) ? Flow::Done : Flow::Again;
      case 130: return Interp_CmdTransfer(r) ? Flow::Done : Flow::Again;
      case 151: return Interp_CmdScreenTone(r) ? Flow::Done : Flow::Again;
      case 161: return CaptureForTransition() ? Flow::Done : Flow::Again;
      case 162: return Interp_CmdPrepareTransition(r) ? Flow::Done : Flow::Again;
      case 173: return Interp_CmdEraseEvent(r) ? Flow::Done : Flow::Again;
      case 175: return Interp_CmdEndGame(r) ? Flow::Done : Flow::Again;
      case 201: return Interp_CmdMoveRoute(r) ? Flow::Done : Flow::Again;
      case 210: return Interp_CmdCallEvent(r) ? Flow::Done : Flow::Again;
      case 220: return Interp_CmdSaveLoad(r) ? Flow::Done : Flow::Again;
      case 221: return Interp_CmdReadSaveValue(r) ? Flow::Done : Flow::Again;
      case 222: return Interp_CmdWriteSaveValue(r) ? Flow::Done : Flow::Again;
      case 242: return Interp_CmdSetTiles(r) ? Flow::Done : Flow::Again;
      case 260: return Interp_CmdDownload(r) ? Flow::Done : Flow::Again;
      case 270: return Interp_CmdParty(r) ? Flow::Done : Flow::Again;
      case 281: return Interp_CmdScroll(r) ? Flow::Done : Flow::Again;
      case 290: return Interp_CmdEffect(r) ? Flow::Done : Flow::Again;
      case 300: return Interp_CmdInsertCommon(r) ? Flow::Done : Flow::Again;
      case 10001: return Interp_CmdSpecialSystem(r) ? Flow::Done : Flow::Again;

      // ---- Kind C ----
      case 106: Interp_CmdDebugText(r); break;
      case 107:
        if (Debug_Window.openFlag == 1) {
          Debug_Text.clear();
          Debug_Window.updatePendingFlag = 1;
        }
        break;
      case 111: Interp_CmdConditionNumber(r); break;
      case 112: Interp_CmdConditionString(r); break;
      case 121: Interp_CmdVariable(r); break;
      case 124: Interp_CmdVariablePlus(r); break;
      case 125: Interp_CmdInputLock(r); break;
      case 126: Interp_CmdInputEnable(r); break;
      case 140: Interp_CmdSound(r); break;
      case 141: ReportSpeechSynthesis(); break;
      case 150: Interp_CmdPicture(r); break;
      case 170: LoopStart(r, c); break;
      case 171: Interp_JumpLoop(r); break;
      case 176: BackToLoopStart(r); break;
      case 179: CountedLoopStart(r, c); break;
      case 213: Interp_CmdJumpToLabel(r); break;
      case 250: Interp_CmdDatabase(r); break;
      case 251: Interp_CmdDatabaseCsv(r); break;
      case 252: Interp_CmdDatabaseInsertRemove(r); break;
      case 401:
      case 420: BranchCase(r, c, true); break;
      case 402:
      case 421: BranchCase(r, c, false); break;
      case 498: LoopEnd(r, c); break;
      case 499: r.branchState[c.indent] = kCaseTaken; break;
      default: break;  // no meaning (or a fast code not prepared here): nothing happens
  }
  return Flow::Next;
}

// An allocation that fails inside a command (its filters and loads included) is that command's
// failure: reported, and the runner goes on after it.
Flow ExecuteGuarded(Game_CommandInterpreter& r, Game_EventCommand& c, int32_t code) {
  Flow flow = Flow::Next;  // a command that failed goes on as one that finished
  ScriptBudget_Guard(nullptr, [&] { flow = ExecuteOther(r, c, code); });
  return flow;
}

}  // namespace

namespace {

// The plain commands of lists the pass never prepares (map events), run in the inner loop where
// they need no search and no report. False: nothing done, the command goes to ExecuteOther.

// Stores are traced for ValWatch while the debug window shows a watch set: then the plain
// variable operation takes its full path. Nothing a run of cheap commands does changes it, and it
// is read where it is needed rather than kept across the handlers' jumps.
inline bool StoresTraced() { return Debug_Window.openFlag == 1 && !Debug_VariableWatchSet.empty(); }

// Code 111 as read: the number of the first condition that holds.
inline bool PlainCondition(Game_CommandInterpreter& r, const Game_EventCommand& c, const Fast_SetCache& k) {
  const std::vector<int32_t>& a = c.args;
  const size_t size = a.size();
  const int32_t n = size > 1 ? a[1] & 15 : 0;
  int32_t result = 0;
  bool touched = false;
  if (n == 1 && size >= 5) {  // one condition, the common case: no bounds to check one by one
    const int32_t* v = a.data();
    int32_t left, right;
    if (!Fast_PlainOperand(v[2], k, &left, &touched)) return false;
    if (v[4] & 0x10) right = v[3];
    else if (!Fast_PlainRightOperand(v[3], k, &right, &touched)) return false;
    if (touched) Var_Running.mapOverride = -1;
    r.branchState[c.indent] = Fast_Compare(v[4] & 15, left, right) ? 1 : 0;
    return true;
  }
  for (int32_t j = 0; j < n; ++j) {
    const size_t base = static_cast<size_t>(2 + 3 * j);
    const int32_t flags = base + 2 < size ? a[base + 2] : 0;
    int32_t left, right;
    if (!Fast_PlainOperand(base < size ? a[base] : 0, k, &left, &touched)) return false;
    const int32_t rightId = base + 1 < size ? a[base + 1] : 0;
    if (flags & 0x10) right = rightId;
    else if (!Fast_PlainRightOperand(rightId, k, &right, &touched)) return false;
    if (Fast_Compare(flags & 15, left, right)) {
      result = j + 1;
      break;
    }
  }
  if (touched) Var_Running.mapOverride = -1;
  r.branchState[c.indent] = result;
  return true;
}

// A case (401, 420) as read: taken, or on to the next command of its indent.
inline bool PlainCase(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t& line) {
  int32_t& state = r.branchState[c.indent];
  if (state == Arg(c, 1)) {
    state = kCaseTaken;
    return true;
  }
  const std::vector<Game_EventCommand>& list = *r.commands;
  for (size_t i = static_cast<size_t>(line) + 1; i < list.size(); ++i) {
    if (list[i].indent == c.indent) {
      line = static_cast<int32_t>(i) - 1;
      return true;
    }
  }
  return false;  // the event ends: the full path does that
}

// A loop end (498) as read: back to the loop's start while the counter lasts.
inline bool PlainLoopEnd(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t& line) {
  if (r.loopCounters.empty()) return true;
  if (r.loopCounters.back() <= 0) {
    PopLoop(r);
    return true;
  }
  const std::vector<Game_EventCommand>& list = *r.commands;
  for (int32_t i = std::min<int32_t>(line, static_cast<int32_t>(list.size())) - 1; i >= 0; --i) {
    if (list[static_cast<size_t>(i)].indent == c.indent) {
      r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
      line = i;
      return true;
    }
  }
  return false;
}

// The cheap commands by their code (lists the pass did not prepare, and stale hints). False:
// not cheap, the command goes to ExecuteOther.
// The sets' places are taken where an operand needs them.
inline bool CheapByCode(Game_CommandInterpreter& r, Game_EventCommand& c, int32_t code, int32_t& line) {
  Fast_SetCache k;
  switch (code) {
#define VZ_FAST_VARIABLE(A, B)                               \
  case Fast_Variable + 10 * A + B:                             \
if (c.operands.size() >= 3) {                                \
  k.Load();                                                  \
  Fast_VariableForm<A, B>(c, k);                             \
}                                                            \
break;
    VZ_FAST_PLAIN_FORMS(VZ_FAST_VARIABLE) VZ_FAST_DIVISION_FORMS(VZ_FAST_VARIABLE)
#undef VZ_FAST_VARIABLE
    case 121:  // compiled forms without a fast code of their own, and simple plain ones
      k.Load();
      if (c.jumpTargets.size() >= 3 && c.operands.size() >= 3)
        Fast_ExecuteVariable(c, c.jumpTargets[0], c.jumpTargets[1], c.jumpTargets[2], k);
      else
        return Fast_PlainVariable(c, k, StoresTraced());
      break;
    case Fast_Condition + 0: case Fast_Condition + 1: case Fast_Condition + 2:
    case Fast_Condition + 3: case Fast_Condition + 4: case Fast_Condition + 5:
    case Fast_Condition + 6:
      if (c.jumpTargets.size() < 11 || c.operands.size() < 2) break;
      k.Load();
      r.branchState[c.indent] = kCaseTaken;
      line = Fast_Compare(code - Fast_Condition, FastOp_Read(c.operands[0], k),
                          FastOp_Read(c.operands[1], k))
                 ? c.jumpTargets[6]
                 : c.jumpTargets[10];
      break;
    case 111:  // two to four compiled conditions, or plain ones on simple operands
      k.Load();
      if (c.jumpTargets.size() < 11 || c.operands.empty()) return PlainCondition(r, c, k);
      r.branchState[c.indent] = kCaseTaken;
      line = Fast_ConditionLine(c, k);
      break;
    case Fast_SkipRun:
    case Fast_SkipLoop:
    case Fast_EndlessEnd:
      if (!c.jumpTargets.empty()) line = c.jumpTargets[0];
      break;
    case Fast_Break:
      if (c.jumpTargets.empty()) break;
      PopLoop(r);
      line = c.jumpTargets[0];
      break;
    case Fast_BackToStart:
      if (r.loopCounters.empty() || c.jumpTargets.size() < 2) break;  // no loop
      if (r.loopCounters.back() <= 0) {
        line = c.jumpTargets[1];
        PopLoop(r);
      } else {
        r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
        line = c.jumpTargets[0];
      }
      break;
    case Fast_CountedEnd:
      if (c.jumpTargets.empty()) break;
      if (!r.loopCounters.empty() && r.loopCounters.back() > 0) {
        r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
        line = c.jumpTargets[0];
      } else {
        PopLoop(r);
      }
      break;
    case Fast_Else:
    case 401:
    case 420: {
      const std::vector<int32_t>& t = c.jumpTargets;
      if (t.size() < 2) {
        if (code == Fast_Else) break;
        return PlainCase(r, c, line);
      }
      int32_t& state = r.branchState[c.indent];
      if (code != Fast_Else && t[0] == 2) {
        line = t[1] - 1;
      } else if (state == Arg(c, 1)) {
        state = kCaseTaken;
      } else {
        line = t[1] - 1;
      }
      break;
    }
    case 499:
      r.branchState[c.indent] = kCaseTaken;
      break;
    case 498:
      return PlainLoopEnd(r, c, line);
    case 103:
      break;
    case 170:
      LoopStart(r, c);
      break;
    default:
      return false;  // everything else, the database fast codes included
      break;
  }
  return true;
}

// Why a run of plain commands stopped.
enum class PlainStop {
  Hinted,  // `c` is the next command and has a hint
  Limit,   // the frame's commands are used up after `c`; `next` would have run next
  End,     // the list ended after `c`
  Other,   // `c` is no plain command it runs: it goes by its code
};
// Where it stopped, and the commands the frame still allows (a value, so that the caller's own
// stay in registers).
struct PlainRunEnd {
  Game_EventCommand* c;
  Game_EventCommand* next;
  int32_t budget;
  PlainStop stop;
};

// The plain commands of lists the pass never prepares (map events), as read: variable operations
// and conditions on numbers and variable-set elements, cases, branch and loop ends, comments. A loop
// of its own keeps them out of the prepared commands' way.
VZ_HOT_LOOP PlainRunEnd RunPlain(Game_CommandInterpreter& r, Game_EventCommand* const base,
                                 Game_EventCommand* const end, Game_EventCommand* at, int32_t budget) {
  const bool traced = StoresTraced();
  Game_EventCommand* next = nullptr;
  const int32_t* args;
  const int32_t* argsEnd;
  int32_t code;
  // The store is marked as touched once, as the run ends: nothing in it looks at the marks.
  bool clearOverride = false, refresh = false;
  Game_EventCommand* loopEnd = nullptr;  // the last loop end taken back, and the start it went to
  Game_EventCommand* loopEndStart = nullptr;
  Game_EventCommand* start;
  Game_EventCommand* skippedCase = nullptr;  // the last case not taken, and where it went on
  Game_EventCommand* skipTo = nullptr;
  // Where the sets are, read at fixed places in the frame.
  Fast_SetCache cache;
  cache.Load();
#if VZ_THREADED_DISPATCH
  // The low five bits of the codes this loop runs tell them apart; each handler checks its code.
  static const void* const kByLowBits[32] = {
      &&other, &&other, &&other, &&other, &&code420, &&other, &&other, &&code103,   // 0 - 7
      &&other, &&other, &&other, &&other, &&other, &&other, &&other, &&code111,     // 8 - 15
      &&other, &&code401, &&code498, &&code499, &&other, &&other, &&other, &&other,  // 16 - 23
      &&other, &&code121, &&other, &&other, &&other, &&other, &&other, &&other,     // 24 - 31
  };
  // While stores are traced, variable operations take their full path.
  static const void* const kTracedByLowBits[32] = {
      &&other, &&other, &&other, &&other, &&code420, &&other, &&other, &&code103,
      &&other, &&other, &&other, &&other, &&other, &&other, &&other, &&code111,
      &&other, &&code401, &&code498, &&code499, &&other, &&other, &&other, &&other,
      &&other, &&other, &&other, &&other, &&other, &&other, &&other, &&other,
  };
  const void* const* const byLowBits = traced ? kTracedByLowBits : kByLowBits;
#define VZ_PLAIN_DISPATCH()                                   \
  do {                                                        \
    args = at->args.data();                                   \
    argsEnd = args + at->args.size();                         \
    if (__builtin_expect(args == argsEnd, 0)) goto other;     \
    code = args[0];                                           \
    goto* byLowBits[code & 31];                               \
  } while (0)
#else
#define VZ_PLAIN_DISPATCH() goto dispatch
#endif
  // `next` runs next, unless the frame's commands are used up or the list ends. A command with a
  // hint has a fast code or targets, which no handler here takes: it leaves at `other`.
#define VZ_PLAIN_NEXT()                                                   \
  do {                                                                    \
    if (__builtin_expect(--budget == 0, 0)) goto stopped;                 \
    if (__builtin_expect(next == end, 0)) goto stopped;                   \
    at = next;                                                            \
    VZ_PLAIN_DISPATCH();                                                  \
  } while (0)
#if !VZ_THREADED_DISPATCH
dispatch:
  args = at->args.data();
  argsEnd = args + at->args.size();
  if (args == argsEnd) goto other;
  code = args[0];
  switch (code) {
    case 121:
      if (traced) goto other;
      goto code121;
    case 111: goto code111;
    case 401: goto code401;
    case 420: goto code420;
    case 498: goto code498;
    case 499: goto code499;
    case 103: goto code103;
    default: goto other;
  }
#endif
  VZ_PLAIN_DISPATCH();
code121:
  if (code != 121 || at->fastKind != FastKind_None || argsEnd - args < 5 || !Fast_PlainVariableUnmarked(args, cache))
    goto other;
  refresh = true;
  next = at + 1;
  VZ_PLAIN_NEXT();
code111: {
  if (code != 111 || at->fastKind != FastKind_None) goto other;
  const int32_t* v = args;
  if (argsEnd - args >= 5 && (v[1] & 15) == 1) {  // one condition, the common case
    int32_t left, right;
    bool touched = false;
    if (!Fast_PlainOperand(v[2], cache, &left, &touched)) goto other;
    if (v[4] & 0x10) right = v[3];
    else if (!Fast_PlainRightOperand(v[3], cache, &right, &touched)) goto other;
    clearOverride |= touched;
    const int32_t result = Fast_Compare(v[4] & 15, left, right) ? 1 : 0;
    int32_t& state = r.branchState[at->indent];
    state = result;
    // Its first case, as a rule right below it, runs at once: taken when it matches, else on to
    // the next command of its indent; the same steps as running it next, without dispatching it.
    Game_EventCommand* const first = at + 1;
    if (budget > 1 && first != end && first->indent == at->indent && first->args.size() >= 2 &&
        first->args[0] == 401 && first->fastKind == FastKind_None) {
      --budget;  // the condition's count; the case's follows
      at = first;
      if (first->args[1] != result) goto caseSkip;
      state = kCaseTaken;
      next = first + 1;
      VZ_PLAIN_NEXT();
    }
  } else if (!PlainCondition(r, *at, cache)) {
    goto other;
  }
  next = at + 1;
  VZ_PLAIN_NEXT();
}
code401:
  if (code != 401) goto other;
  goto branchCase;
code420:
  if (code != 420) goto other;
branchCase: {
  // A case: taken, or on to the next command of its indent.
  if (at->fastKind != FastKind_None) goto other;
  int32_t& state = r.branchState[at->indent];
  if (state == (argsEnd - args > 1 ? args[1] : 0)) {
    state = kCaseTaken;
    next = at + 1;
    VZ_PLAIN_NEXT();
  }
}
caseSkip:
  // A case not taken: on to the next command of its indent. The list does not change during a
  // run, so the last case's skip is kept for its next turn.
  if (at == skippedCase) {
    next = skipTo;
    VZ_PLAIN_NEXT();
  }
  for (next = at + 1; next != end; ++next) {
    if (next->indent == at->indent) {
      skippedCase = at;
      skipTo = next;
      VZ_PLAIN_NEXT();
    }
  }
  goto other;  // none: the event ends, which the full path does
code498: {
  // A loop end: back to the loop's start while the counter lasts.
  if (code != 498) goto other;
  if (r.loopCounters.empty()) {
    next = at + 1;
    VZ_PLAIN_NEXT();
  }
  if (r.loopCounters.back() <= 0) {
    PopLoop(r);
    next = at + 1;
    VZ_PLAIN_NEXT();
  }
  // The nearest earlier command of its indent, four commands a step; the list does not change
  // during a run, so the last loop end's start is kept for its next turn.
  if (at == loopEnd) {
    start = loopEndStart;
    goto loopStart;
  }
  {
    const uint8_t indent = at->indent;
    start = at;
    for (; start - base >= 4; start -= 4) {
      if (start[-1].indent == indent) { start -= 1; goto loopStart; }
      if (start[-2].indent == indent) { start -= 2; goto loopStart; }
      if (start[-3].indent == indent) { start -= 3; goto loopStart; }
      if (start[-4].indent == indent) { start -= 4; goto loopStart; }
    }
    while (start != base)
      if ((--start)->indent == indent) goto loopStart;
  }
  goto other;
loopStart:
  loopEnd = at;
  loopEndStart = start;
  r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
  next = start + 1;
  VZ_PLAIN_NEXT();
}
code499:
  if (code != 499) goto other;
  r.branchState[at->indent] = kCaseTaken;
  next = at + 1;
  VZ_PLAIN_NEXT();
code103:
  if (code != 103) goto other;
  next = at + 1;
  VZ_PLAIN_NEXT();
#undef VZ_PLAIN_NEXT
#undef VZ_PLAIN_DISPATCH
other:
  next = nullptr;
stopped: {
  if (refresh) {
    Fast_MarkPlainStore();
  } else if (clearOverride) {
    Var_Running.mapOverride = -1;
  }
  const PlainStop stop = !next                              ? (at->fastKind != FastKind_None ? PlainStop::Hinted : PlainStop::Other)
                         : budget == 0                      ? PlainStop::Limit
                                                            : PlainStop::End;
  return {at, next, budget, stop};
}
}

}  // namespace

// The dispatcher's inner loop. It walks the list by pointer: a command that does not jump is
// followed by the next one in memory, a jump goes through its line (checked against the list).
// The cheap commands run here with the line and the counter in registers; they call nothing that
// could look at either, replace the store or resize its tables.
VZ_HOT_LOOP bool Interp_ExecuteCommand(Game_CommandInterpreter& r) {
  Game_SystemInfo& info = SystemInfo;
  --r.line;
  if (info.commandCounter >= Interp_FrameCommandLimit) return true;
  for (;;) {
    if (info.titleResetFlag) return true;
    std::vector<Game_EventCommand>* list = r.commands;
    if (!list) return true;  // a handler ended the event
    Game_EventCommand* const base = list->data();
    const uint32_t size = static_cast<uint32_t>(list->size());
    Game_EventCommand* const end = base + size;
    int32_t line = r.line;  // the line executed last, or the jump's line: the next one runs next
    // The commands this frame still allows (the counter is below the limit here).
    int32_t budget = Interp_FrameCommandLimit - info.commandCounter;
    const uint32_t epoch = Var_StorageEpoch;
    Game_EventCommand* c = nullptr;
    Game_EventCommand* next = nullptr;
    ptrdiff_t step = 0;  // a hinted jump's distance, counted from the command's own line plus one
    const uintptr_t listBytes = uintptr_t{size} * sizeof(Game_EventCommand);
  seek:
    // A jump or scan that leaves the list ends the event instead of reading past it.
    line = WrapAdd(line, 1);
    if (static_cast<uint32_t>(line) >= size) {
      c = nullptr;
      goto leave;
    }
    c = base + line;
    // Threaded dispatch: a prepared command runs by its hint on its bound operands, and every
    // handler goes on to the next command through its own indirect jump, with no range check and
    // no shared dispatch block; every value without a handler of its own goes by the code.
#if VZ_THREADED_DISPATCH
#define VZ_DISPATCH() goto* kHintLabels[c->fastKind]
      static const void* const kHintLabels[256] = {
#define VZ_L4(L) &&L, &&L, &&L, &&L
#define VZ_L16(L) VZ_L4(L), VZ_L4(L), VZ_L4(L), VZ_L4(L)
          &&plain,                                                        // 0: no hint
#define VZ_FORM_LABEL(A, B) &&var_##A##_##B,
          VZ_FAST_PLAIN_FORMS(VZ_FORM_LABEL)                              // 1 - 14
          &&byCode,                                                       // 15
          &&varGeneral, &&condGeneral, &&jump, &&byCode, &&byCode,        // 16 - 20
          &&countedEnd, &&caseHint, &&branchEnd, &&nothing, &&byCode,     // 21 - 25
          VZ_FAST_DIVISION_FORMS(VZ_FORM_LABEL)                           // 26 - 33
#undef VZ_FORM_LABEL
          &&cmp_0, &&cmp_1, &&cmp_2, &&cmp_3, &&cmp_4, &&cmp_5, &&cmp_6,  // 34 - 40
#define VZ_LITERAL_FORM_LABEL(A, B) &&varl_##A##_##B,
          VZ_FAST_PLAIN_FORMS(VZ_LITERAL_FORM_LABEL)                      // 41 - 54
          VZ_FAST_DIVISION_FORMS(VZ_LITERAL_FORM_LABEL)                   // 55 - 62
#undef VZ_LITERAL_FORM_LABEL
          &&cmpl_0, &&cmpl_1, &&cmpl_2, &&cmpl_3, &&cmpl_4, &&cmpl_5, &&cmpl_6,  // 63 - 69
          &&branchEndLoopEnd,                                             // 70
#define VZ_FUSED_LABELS(A, B)                                                                      \
  &&fused_##A##_##B##_0_0, &&fused_##A##_##B##_0_1, &&fused_##A##_##B##_0_2, &&fused_##A##_##B##_0_3, \
  &&fused_##A##_##B##_0_4, &&fused_##A##_##B##_0_5, &&fused_##A##_##B##_0_6, &&fused_##A##_##B##_1_0, \
  &&fused_##A##_##B##_1_1, &&fused_##A##_##B##_1_2, &&fused_##A##_##B##_1_3, &&fused_##A##_##B##_1_4, \
  &&fused_##A##_##B##_1_5, &&fused_##A##_##B##_1_6,
          VZ_FAST_FUSED_FORMS(VZ_FUSED_LABELS)                            // 71 - 168
#undef VZ_FUSED_LABELS
          VZ_L4(byCode), VZ_L4(byCode), VZ_L4(byCode),                    // 169 - 180
          VZ_L16(byCode), VZ_L16(byCode), VZ_L16(byCode), VZ_L16(byCode), VZ_L4(byCode),
          VZ_L4(byCode), &&byCode, &&byCode, &&byCode,                    // 181 - 255
#undef VZ_L16
#undef VZ_L4
      };
      static_assert(sizeof(kHintLabels) / sizeof(kHintLabels[0]) == 256);
      VZ_DISPATCH();
#else
#define VZ_DISPATCH() goto dispatch
  dispatch:
    switch (c->fastKind) {
      case FastKind_None: goto plain;
#define VZ_FORM_CASE(A, B) case Fast_VariableKind(A, B): goto var_##A##_##B;
      VZ_FAST_PLAIN_FORMS(VZ_FORM_CASE) VZ_FAST_DIVISION_FORMS(VZ_FORM_CASE)
#undef VZ_FORM_CASE
      case FastKind_VariableGeneral: goto varGeneral;
      case FastKind_ConditionGeneral: goto condGeneral;
      case FastKind_Jump: goto jump;
      case FastKind_CountedEnd: goto countedEnd;
      case FastKind_Case: goto caseHint;
      case FastKind_BranchEnd: goto branchEnd;
      case FastKind_Nothing: goto nothing;
      case FastKind_Compare + 0: goto cmp_0; case FastKind_Compare + 1: goto cmp_1;
      case FastKind_Compare + 2: goto cmp_2; case FastKind_Compare + 3: goto cmp_3;
      case FastKind_Compare + 4: goto cmp_4; case FastKind_Compare + 5: goto cmp_5;
      case FastKind_Compare + 6: goto cmp_6;
#define VZ_LITERAL_FORM_CASE(A, B) case Fast_VariableLiteralKind(A, B): goto varl_##A##_##B;
      VZ_FAST_PLAIN_FORMS(VZ_LITERAL_FORM_CASE) VZ_FAST_DIVISION_FORMS(VZ_LITERAL_FORM_CASE)
#undef VZ_LITERAL_FORM_CASE
      case FastKind_CompareLiteral + 0: goto cmpl_0; case FastKind_CompareLiteral + 1: goto cmpl_1;
      case FastKind_CompareLiteral + 2: goto cmpl_2; case FastKind_CompareLiteral + 3: goto cmpl_3;
      case FastKind_CompareLiteral + 4: goto cmpl_4; case FastKind_CompareLiteral + 5: goto cmpl_5;
      case FastKind_CompareLiteral + 6: goto cmpl_6;
      case FastKind_BranchEndLoopEnd: goto branchEndLoopEnd;
#define VZ_FUSED_CASES(A, B)                                                                        \
  case Fast_FusedKind(A, B, 0, 0): goto fused_##A##_##B##_0_0; case Fast_FusedKind(A, B, 0, 1): goto fused_##A##_##B##_0_1; \
  case Fast_FusedKind(A, B, 0, 2): goto fused_##A##_##B##_0_2; case Fast_FusedKind(A, B, 0, 3): goto fused_##A##_##B##_0_3; \
  case Fast_FusedKind(A, B, 0, 4): goto fused_##A##_##B##_0_4; case Fast_FusedKind(A, B, 0, 5): goto fused_##A##_##B##_0_5; \
  case Fast_FusedKind(A, B, 0, 6): goto fused_##A##_##B##_0_6; case Fast_FusedKind(A, B, 1, 0): goto fused_##A##_##B##_1_0; \
  case Fast_FusedKind(A, B, 1, 1): goto fused_##A##_##B##_1_1; case Fast_FusedKind(A, B, 1, 2): goto fused_##A##_##B##_1_2; \
  case Fast_FusedKind(A, B, 1, 3): goto fused_##A##_##B##_1_3; case Fast_FusedKind(A, B, 1, 4): goto fused_##A##_##B##_1_4; \
  case Fast_FusedKind(A, B, 1, 5): goto fused_##A##_##B##_1_5; case Fast_FusedKind(A, B, 1, 6): goto fused_##A##_##B##_1_6;
      VZ_FAST_FUSED_FORMS(VZ_FUSED_CASES)
#undef VZ_FUSED_CASES
      default: goto byCode;
    }
#endif
// A command that does not jump: the one after it runs next. The pass gives such a hint only to a
// command that has one below it (a condition that holds goes on two below: it has its case and
// its branch end there), and lists are only ever copied whole, so no handler looks for the end.
#define VZ_SEQUENTIAL()                               \
  do {                                                \
    ++c;                                              \
    if (__builtin_expect(--budget == 0, 0)) goto limitPast1; \
    VZ_DISPATCH();                                    \
  } while (0)
// A hinted jump: the command after its line is kept as a distance from the command's own, and
// found from this one's place, checked against the list by its address.
#define VZ_DELTA_JUMP()                                                                        \
  do {                                                                                         \
    step = c->jumpDelta;                                                                       \
    if (__builtin_expect(--budget == 0, 0)) goto limitJump;                                    \
    const uintptr_t to = reinterpret_cast<uintptr_t>(c) +                                     \
                         static_cast<uintptr_t>(step) * sizeof(Game_EventCommand);             \
    if (__builtin_expect(to - reinterpret_cast<uintptr_t>(base) >= listBytes, 0)) goto jumpOut; \
    c = reinterpret_cast<Game_EventCommand*>(to);                                              \
    VZ_DISPATCH();                                                                             \
  } while (0)
// A variable form with Y bound (var_) or a literal (varl_: one load less, and a literal divisor
// needs no check).
#define VZ_BOUND_VARIABLE(A, B, LABEL, RUN)                      \
  LABEL##_##A##_##B:                                             \
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;   \
    RUN<A, B>(c->operands.data());                               \
    VZ_SEQUENTIAL();
#define VZ_BOUND_VARIABLES(A, B) \
  VZ_BOUND_VARIABLE(A, B, var, Fast_BoundVariable) VZ_BOUND_VARIABLE(A, B, varl, Fast_BoundVariableLiteral)
    VZ_FAST_PLAIN_FORMS(VZ_BOUND_VARIABLES) VZ_FAST_DIVISION_FORMS(VZ_BOUND_VARIABLES)
#undef VZ_BOUND_VARIABLES
#undef VZ_BOUND_VARIABLE
  varGeneral:
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;
    Fast_ExecuteBoundVariable(*c);
    VZ_SEQUENTIAL();
// A true condition goes on past its first case, the command below it.
// The condition of a hinted branch, the command at `c`: a condition that holds goes on past its
// first case, two below; one that does not, at its jump.
#define VZ_CONDITION_GOES_ON(OP, LEFT, RIGHT)                     \
  r.branchState[c->indent] = kCaseTaken;                          \
  if (Fast_CompareOp<OP>(LEFT, RIGHT)) {                          \
    c += 2;                                                       \
    if (__builtin_expect(--budget == 0, 0)) goto limitPast2;      \
    VZ_DISPATCH();                                                \
  }                                                               \
  VZ_DELTA_JUMP();
// The right side bound (cmp_) or a literal (cmpl_).
#define VZ_BOUND_COMPARE(OP)                                                        \
  cmp_##OP: {                                                                       \
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;                      \
    const Game_FastOperand* ops = c->operands.data();                               \
    VZ_CONDITION_GOES_ON(OP, *ops[0].p, *ops[1].p)                                  \
  }                                                                                 \
  cmpl_##OP: {                                                                      \
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;                      \
    const Game_FastOperand* ops = c->operands.data();                               \
    VZ_CONDITION_GOES_ON(OP, *ops[0].p, ops[1].a)                                   \
  }
    VZ_FAST_COMPARE_OPS(VZ_BOUND_COMPARE)
#undef VZ_BOUND_COMPARE
// A variable operation and the condition below it on its destination against a literal, one after
// the other without a dispatch between them: the condition reads the destination the operation
// stored (never the sink: such a command is not bound). With one command left, the operation
// alone; the condition's own hint (kind 63 - 69) says that its case and branch end are below it.
#define VZ_FUSED(A, B, L, OP)                                                               \
  fused_##A##_##B##_##L##_##OP: {                                                           \
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;                              \
    if (__builtin_expect(budget < 2, 0)) {                                                  \
      if (L) goto varl_##A##_##B;                                                           \
      goto var_##A##_##B;                                                                   \
    }                                                                                       \
    const Game_FastOperand* ops = c->operands.data();                                       \
    if (L) Fast_BoundVariableLiteral<A, B>(ops);                                            \
    else Fast_BoundVariable<A, B>(ops);                                                     \
    const int32_t left = *ops[0].p;                                                         \
    --budget;                                                                               \
    ++c;                                                                                    \
    VZ_CONDITION_GOES_ON(OP, left, c->operands.data()[1].a)                                 \
  }
#define VZ_FUSED_OPS(A, B, L) \
  VZ_FUSED(A, B, L, 0) VZ_FUSED(A, B, L, 1) VZ_FUSED(A, B, L, 2) VZ_FUSED(A, B, L, 3) \
  VZ_FUSED(A, B, L, 4) VZ_FUSED(A, B, L, 5) VZ_FUSED(A, B, L, 6)
#define VZ_FUSED_FORM(A, B) VZ_FUSED_OPS(A, B, 0) VZ_FUSED_OPS(A, B, 1)
    VZ_FAST_FUSED_FORMS(VZ_FUSED_FORM)
#undef VZ_FUSED_FORM
#undef VZ_FUSED_OPS
#undef VZ_FUSED
#undef VZ_CONDITION_GOES_ON
  condGeneral:
    if (__builtin_expect(c->fastEpoch != epoch, 0)) goto bind;
    r.branchState[c->indent] = kCaseTaken;
    line = Fast_BoundConditionLine(*c);
    goto jumped;
  caseHint: {
    // 401, 420 and 420,000 with their two targets (the pass gives the hint only then); the jump
    // goes on at target 1.
    int32_t& state = r.branchState[c->indent];
    if (c->args.front() != Fast_Else && c->jumpTargets.front() == 2) VZ_DELTA_JUMP();
    if (state == Arg(*c, 1)) {
      state = kCaseTaken;
      VZ_SEQUENTIAL();
    }
    VZ_DELTA_JUMP();
  }
  jump:  // 103,000, 179,000, 498,000
    VZ_DELTA_JUMP();
  countedEnd:
    if (!r.loopCounters.empty() && r.loopCounters.back() > 0) {
      r.loopCounters.back() = WrapSub(r.loopCounters.back(), 1);
      VZ_DELTA_JUMP();
    }
    PopLoop(r);
    VZ_SEQUENTIAL();
  branchEnd:
    r.branchState[c->indent] = kCaseTaken;
    VZ_SEQUENTIAL();
  branchEndLoopEnd:
    // A branch end and the counted loop end below it (the pass gives the hint only then), one
    // after the other without a dispatch between them; with one command left, the branch end alone.
    if (__builtin_expect(budget < 2, 0)) goto branchEnd;
    r.branchState[c->indent] = kCaseTaken;
    --budget;
    ++c;
    goto countedEnd;
  nothing:
    VZ_SEQUENTIAL();
  plain: {
    // No hint: a run of the plain commands of lists the pass never prepares goes through a loop
    // of its own; the rest by their code.
    const PlainRunEnd run = RunPlain(r, base, end, c, budget);
    c = run.c;
    next = run.next;
    budget = run.budget;
    switch (run.stop) {
      case PlainStop::Hinted: VZ_DISPATCH();
      case PlainStop::Limit: goto limitNext;
      case PlainStop::End: goto listEnd;
      case PlainStop::Other: break;
    }
  }
  byCode:
    line = static_cast<int32_t>(c - base);
    if (CheapByCode(r, *c, c->args.empty() ? 0 : c->args.front(), line)) goto jumped;
    goto leave;
  bind:
    // A prepared command not bound for this epoch: bound now and run by its hint again, or by its
    // code when an operand cannot be bound. One block for every handler, out of their way.
    if (!Fast_Bind(*c) || c->fastEpoch != epoch) goto byCode;
    VZ_DISPATCH();
#undef VZ_DELTA_JUMP
#undef VZ_SEQUENTIAL
#undef VZ_DISPATCH
  limitNext:
    // The frame's commands are used up; `next` would have run next.
    line = static_cast<int32_t>(next - base) - 1;
    goto limit;
  limitPast1:
    // The same after a command that went on below it (`c` would have run next)...
    line = static_cast<int32_t>(c - base) - 1;
    c -= 1;
    goto limit;
  limitPast2:
    // ... or after a condition that held (two below).
    line = static_cast<int32_t>(c - base) - 1;
    c -= 2;
    goto limit;
  listEnd:
    line = static_cast<int32_t>(size);
    c = nullptr;
    goto leave;
  limitJump:
    line = static_cast<int32_t>((c - base) + step - 1);
    goto limit;
  jumpOut:
    line = static_cast<int32_t>((c - base) + step);
    c = nullptr;
    goto leave;
  jumped:
    // `line` is where the jump went: the command after it runs next.
    if (--budget == 0) goto limit;
    goto seek;
  limit:
    r.line = line;
    r.current = c;
    info.commandCounter = Interp_FrameCommandLimit;
    Interp_CurrentLocation.line = line;
    return true;
  leave:
    r.line = line;
    info.commandCounter = Interp_FrameCommandLimit - budget;
    Interp_CurrentLocation.line = line;
    if (!c) {
      Interp_EndEvent(r);
      return true;
    }
    r.current = c;
    // The code read again here, so that no value but the command's place and the count lives
    // across the handlers' jumps.
    const Flow flow = ExecuteGuarded(r, *c, c->args.empty() ? 0 : c->args.front());
    if (flow != Flow::Next) return flow == Flow::Done;
    if (++info.commandCounter >= Interp_FrameCommandLimit) return true;
    // A command of its own may take long (a copy of a huge text): the end waits for none after it.
    if (Interp_EndPending()) return true;
  }
}
