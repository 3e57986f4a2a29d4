// Calls: a page of a map event or a common event run by a child runner of the caller (code 210),
// and a common event called by its name or inserted from a ".common" file (code 300).
#include <algorithm>

#include "CommandHandlers.h"
#include "CommonEvent.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "map/MapDrawing.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/TextCodes.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "Variables.h"

namespace {

inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }
inline std::string Str(const Game_EventCommand& c, size_t n) {
  return n < c.strings.size() ? c.strings[n] : std::string();
}

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

int32_t CommonSelfId(int32_t index, int32_t slot) { return Wrap(15000000 + int64_t{index} * 100 + slot); }

// A new child of the caller, reset and linked; the caller keeps exactly this one child.
Game_CommandInterpreter& NewChild(Game_CommandInterpreter& r) {
  for (Game_CommandInterpreter& child : r.children) Interp_Destroy(child);
  r.children.clear();
  r.children.emplace_back();
  Game_CommandInterpreter& child = r.children.front();
  Interp_Reset(child);
  child.mapId = CurrentMap.mapId;
  child.line = 0;
  std::fill(child.branchState, child.branchState + 50, 0);
  child.parent = &r;
  child.parallel = r.parallel;
  return child;
}

// The arguments into the callee's self slots: n numbers, then m texts (literal or from string
// variables), the operands consumed in that order.
void PassArguments(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t index, int32_t flags,
                   int32_t mapIdForTexts) {
  const int32_t n = flags & 15;
  const int32_t m = (flags >> 4) & 15;
  for (int32_t i = 0; i < n; ++i)
    Var_WriteInt(CommonSelfId(index, i), Interp_ResolveValue(r, Arg(c, static_cast<size_t>(3 + i))), nullptr);
  for (int32_t j = 0; j < m; ++j) {
    // Only eight texts have a literal bit; bit 24 above them asks for the return value.
    const bool literal = j < 8 && ((flags >> (12 + j)) & 1);
    const std::string text =
        literal ? Text_ExpandValueCodes(Str(c, static_cast<size_t>(j + 1)), r.mapEventId, r.commonEventId,
                                        mapIdForTexts, 0, 0, nullptr, nullptr, 0)
                : Interp_ResolveString(r, Arg(c, static_cast<size_t>(3 + n + j)));
    Var_WriteString(CommonSelfId(index, 5 + j), nullptr, text);
  }
}

// The child runs common event `index`; the return link is set when asked for.
void StartCommonChild(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t index, int32_t flags) {
  r.lastCalledCommon = index;
  Game_CommonEvent& event = CommonEvent_Table[static_cast<size_t>(index)];
  Game_CommandInterpreter& child = NewChild(r);
  child.commonEventId = index;
  child.mapEventId = r.mapEventId;
  child.commands = &event.commands;
  child.depth = r.depth + 1;
  child.isMain = r.isMain;
  r.returnDest = 0;
  r.returnSource = 0;
  if (!((flags >> 24) & 1) || event.returnSlot == -1) return;
  const int32_t n = flags & 15;
  const int32_t m = (flags >> 4) & 15;
  const int32_t operand = Arg(c, static_cast<size_t>(3 + n + m));
  int32_t dest = operand;
  if (operand >= 1600000 && operand <= 1699999) {
    dest = CommonSelfId(r.commonEventId, operand % 100);
  } else if (operand >= 1100000 && operand <= 1199999) {
    if (r.mapEventId == -1) {
      // The store refuses such a destination with its report, and the call gets no return link.
      Interp_StoreValue(r, operand, 0);
      return;
    }
    dest = Wrap(1000000 + int64_t{r.mapEventId} * 10 + operand % 10);
  } else if (operand >= 9190000 && operand <= 9199999) {
    dest = Wrap(9100000 + int64_t{r.mapEventId} * 10 + operand % 10);
  }
  r.returnDest = dest;
  r.returnSource = CommonSelfId(index, event.returnSlot);
}

void CallCommon(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t target) {
  const int64_t count = static_cast<int64_t>(CommonEvent_Table.size());
  int64_t index = target % 500000;
  if (target >= 600000)
    index = std::clamp<int64_t>(int64_t{r.commonEventId} + target - 600100, 0, std::max<int64_t>(count - 1, 0));
  if (index >= count) {
    if (App_TestPlay)
      App_ShowErrorMessage(true, RtSys_Msg(u"【テストプレイ専用エラー】"),
                           Text_Format(RtSys_Msg(u"存在しないコモンEv%dを呼び出そうとしました"), {index}), "");
    return;
  }
  const int32_t e = static_cast<int32_t>(index);
  if (r.depth > Interp_MaxCallDepth) {
    App_ShowErrorMessage(
        true,
        RtSys_Msg(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
        Text_Format(RtSys_Msg(u"コモンイベント %d [%s]"), {e, CommonEvent_Table[static_cast<size_t>(e)].name}),
        Interp_FormatEventLocation());
    return;
  }
  const int32_t flags = Arg(c, 2);
  PassArguments(r, c, e, flags, r.mapId);
  StartCommonChild(r, c, e, flags);
}

void CallMapPage(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t target) {
  if (target == -1) target = r.mapEventId;
  const int32_t page = Interp_ResolveValue(r, Arg(c, 2));
  const int32_t index = MapEvent_FindIndexById(CurrentMap.mapData, target);
  const bool found = index >= 0 && index < static_cast<int32_t>(CurrentMap.mapData.events.size());
  const Game_MapEvent* stored = found ? &CurrentMap.mapData.events[static_cast<size_t>(index)] : nullptr;
  if (!stored || page >= static_cast<int32_t>(stored->pages.size()) ||
      (page < 0 && index >= static_cast<int32_t>(CurrentMap.events.size()))) {
    if (App_TestPlay)
      App_ShowErrorMessage(true, RtSys_Msg(u"【テストプレイ専用エラー】"),
                           Text_Format(RtSys_Msg(u"存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                       {target, int64_t{page} + 1}),
                           "");
    return;
  }
  // A page call nests like a common-event call, so that pages and common events calling each
  // other stop at the same depth instead of running the native stack out.
  if (r.depth > Interp_MaxCallDepth) {
    App_ShowErrorMessage(
        true,
        RtSys_Msg(u"【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
        Text_Format(RtSys_Msg(u"マップEv%d ページ%d"), {target, int64_t{page} + 1}), Interp_FormatEventLocation());
    return;
  }
  // A copy: the map may change the page's list while the call runs.
  std::vector<Game_EventCommand> list =
      page >= 0 ? stored->pages[static_cast<size_t>(page)].commands
                : CurrentMap.events[static_cast<size_t>(index)].commands;
  if (page < 0 && list.empty()) {
    Game_EventCommand end;
    end.args = {-1};
    list.push_back(end);
  }
  Game_CommandInterpreter& child = NewChild(r);
  child.mapEventId = target;
  child.commonEventId = -1;
  child.depth = r.depth + 1;
  child.ownCommands = std::move(list);
  child.commands = &child.ownCommands;
}

}  // namespace

bool Interp_CmdCallEvent(Game_CommandInterpreter& r) {
  const Game_EventCommand c = *r.current;  // the call may grow the lists it came from
  const int32_t target = Interp_ResolveValue(r, Arg(c, 1));
  if (target >= 500000)
    CallCommon(r, c, target);
  else
    CallMapPage(r, c, target);
  return true;
}

bool Interp_CmdInsertCommon(Game_CommandInterpreter& r) {
  const Game_EventCommand c = *r.current;
  const int32_t flags = Arg(c, 2);
  std::string name = Str(c, 0);
  if ((flags >> 8) & 1)
    name = Text_ExpandValueCodes(name, r.mapEventId, r.commonEventId, CurrentMap.mapId, 1, 0, nullptr, nullptr, 0);
  int32_t e = -1;
  if (name.find(".common") != std::string::npos) {
    if (!r.isMain) {
      App_ShowErrorMessage(true, RtSys_Msg(u"【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                           Interp_FormatEventLocation(), "");
      return true;
    }
    if (App_TestPlay)
      App_ShowErrorMessage(
          true, RtSys_Msg(u"【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
          RtSys_Msg(u"正常動作は保証できませんのでご了承ください"), Interp_FormatEventLocation());
    auto known = CommonFile_Index.find(name);
    if (known != CommonFile_Index.end()) {
      e = known->second;
    } else {
      // The name is the game folder's, never the process's current folder's, and it reads
      // nothing outside the game folder wherever the game's links point.
      if (!Util_IsSafeRelativePath(name.c_str(), 1)) return true;
      const int32_t first = static_cast<int32_t>(CommonEvent_Table.size());
      const int loaded = CommonEvent_LoadCommonFile((Game_FolderPath + name).c_str(), first);
      if (loaded < 0) return true;
      const size_t end = static_cast<size_t>(first) + static_cast<size_t>(loaded);
      // What the file's events hold counts against the script budget, their self variables with
      // them: a script loading one file under ever new names would fill memory with copies. Past
      // the budget the load is undone.
      const int64_t selves = static_cast<int64_t>(Var_CommonSelfSlots * sizeof(int32_t) +
                                                  Var_CommonSelfStringSlots * sizeof(std::string));
      if (!CommonFile_Held.Resize(CommonFile_Held.Bytes() + CommonEvent_HeldBytes(static_cast<size_t>(first), end) +
                                      int64_t{loaded} * selves,
                                  name.c_str())) {
        CommonEvent_Table.resize(static_cast<size_t>(first));
        return true;
      }
      if (Var_Running.commonSelfInts.size() < end) {
        Var_Running.commonSelfInts.resize(end, std::vector<int32_t>(Var_CommonSelfSlots, 0));
        Var_StorageMoved();
      }
      if (Var_Running.commonSelfStrings.size() < end)
        Var_Running.commonSelfStrings.resize(end, std::vector<std::string>(Var_CommonSelfStringSlots));
      CommonFile_Index[name] = first;
      for (size_t k = static_cast<size_t>(first); k < end; ++k)
        CommonEvent_NameIndex[CommonEvent_Table[k].name] = static_cast<int32_t>(k);
      e = first;
      if (r.commonEventId >= 0 && r.commonEventId < static_cast<int32_t>(CommonEvent_Table.size()))
        r.commands = &CommonEvent_Table[static_cast<size_t>(r.commonEventId)].commands;
      Interp_SpeedUpCommonEvents();
    }
  } else {
    auto found = CommonEvent_NameIndex.find(name);
    if (found == CommonEvent_NameIndex.end()) return true;
    e = found->second;
  }
  if (e < 0 || e >= static_cast<int32_t>(CommonEvent_Table.size())) return true;
  if (r.depth > Interp_MaxCallDepth) {
    // Refused, as a call by number is: a self-inserting event would otherwise recurse until
    // the native stack runs out.
    App_ShowErrorMessage(true, RtSys_Msg(u"コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                         Interp_FormatEventLocation(), "");
    return true;
  }
  PassArguments(r, c, e % 100000, flags, r.mapId);
  StartCommonChild(r, c, e, flags);
  return true;
}
