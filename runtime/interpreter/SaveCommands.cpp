// The save-and-load command (220) and the commands that read (221) and write (222) one variable
// of a save file.
#include <string>

#include "CommandHandlers.h"
#include "ErrorReport.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "TextUtil.h"
#include "Variables.h"
#include "shell/Save.h"

namespace {

// Carries out saves, loads and single-value reads and writes by first turning an operand into a
// SaveFileRef. PathAllowed must pass before the chosen file is read or written; a refusal shows an
// error, and the handler still returns true, so the event goes on with its variables unchanged. A
// successful load raises Interp_LoadedThisFrame, which the key-input reader checks in order to
// read nothing in that frame.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

const char kDefaultPrefix[] = "Save/SaveData";

// Two forms are built: a named path with slot 0, or the default prefix with a chosen slot.
struct SaveFileRef {
  std::string path = kDefaultPrefix;
  int32_t slot = 0;
};

SaveFileRef FromText(const std::string& text) {
  SaveFileRef ref;
  ref.path = Interp_OneBackslash(text);
  ref.slot = 0;
  return ref;
}

SaveFileRef FromSlot(Game_CommandInterpreter& r, int32_t operand) {
  SaveFileRef ref;
  ref.slot = Interp_ResolveValue(r, operand);
  return ref;
}

// The refusal of a path outside the game folder; true when the command may go on.
bool PathAllowed(const SaveFileRef& ref) {
  if (Util_IsSafeRelativePath(ref.path.c_str(), 1)) return true;
  App_ShowErrorMessage(true, RtSys_Msg(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                       ref.path, Interp_FormatEventLocation());
  return false;
}

// The file operand of codes 221 and 222: a string variable names a path, anything else a slot.
SaveFileRef ValueFileRef(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  const int32_t operand = Arg(c, 2);
  if (!Var_IsNumericId(operand)) return FromText(Interp_ResolveString(r, operand));
  return FromSlot(r, operand);
}

// Operand 3 is the index itself unless a fifth operand has its low bit set; then it is resolved
// through the variables first.
int32_t ValueIndex(Game_CommandInterpreter& r, const Game_EventCommand& c) {
  if (c.args.size() >= 5 && (Arg(c, 4) & 1)) return Interp_ResolveValue(r, Arg(c, 3));
  return Arg(c, 3);
}

}  // namespace

std::string Interp_OneBackslash(const std::string& path) {
  static const std::string escaped("\x01\x02\x01", 3);
  std::string out;
  for (size_t i = 0; i < path.size();) {
    // The three-byte marker stands for one backslash, and a backslash right after another is
    // dropped: a, marker, backslash, b comes out as a, one backslash, b. A marker cut off by the
    // end of the path does not match and is copied as it is.
    const bool isEscaped = path.compare(i, escaped.size(), escaped) == 0;
    const char c = isEscaped ? '\\' : path[i];
    i += isEscaped ? escaped.size() : 1;
    if (c != '\\' || out.empty() || out.back() != '\\') out += c;
  }
  return out;
}

bool Interp_CmdSaveLoad(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t mode = Arg(c, 1);
  const int32_t operand = Arg(c, 2);
  Save_FlushPending();
  const std::string text = Interp_ResolveString(r, operand);
  // The error text means that the operand gave no string, so it is taken as a slot number.
  const SaveFileRef ref = text != "<<ERROR>>" ? FromText(text) : FromSlot(r, operand);
  if (!PathAllowed(ref)) return true;
  switch (mode) {
    case 0:
      Save_ToSlot(ref.slot, ref.path);
      break;
    case 1:
      if (r.parallel != 0) {
        App_ShowErrorMessage(true, RtSys_Msg(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                             Interp_FormatEventLocation(), std::string());
        break;
      }
      // The runner itself may be gone once the game is rebuilt: nothing of it is touched after,
      // whatever the transition meets.
      if (Save_LoadFile(ref.slot, true, false, ref.path)) {
        Interp_LoadedThisFrame = 1;
        Screen_PrepareTransition();
      }
      break;
    case 2:
      // No transition is prepared in this mode, in contrast to mode 1.
      if (Save_LoadFile(ref.slot, false, true, ref.path)) Interp_LoadedThisFrame = 1;
      break;
    default:
      break;
  }
  return true;
}

bool Interp_CmdReadSaveValue(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const SaveFileRef ref = ValueFileRef(r, c);
  if (!PathAllowed(ref)) return true;
  const int32_t target = Arg(c, 1);
  const int32_t index = ValueIndex(r, c);
  // The kind of the target variable, not of the saved value, picks the numeric or the string read.
  if (Var_IsNumericId(target))
    Interp_StoreValue(r, target, Save_ReadFileValue(ref.slot, index, ref.path));
  else
    Interp_StoreString(r, target, Save_ReadFileString(ref.slot, index, ref.path));
  return true;
}

bool Interp_CmdWriteSaveValue(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const SaveFileRef ref = ValueFileRef(r, c);
  if (!PathAllowed(ref)) return true;
  const int32_t source = Arg(c, 1);
  const int32_t index = ValueIndex(r, c);
  if (Var_IsNumericId(source))
    Save_WriteFileValue(ref.slot, index, Interp_ResolveValue(r, source), ref.path);
  else
    Save_WriteFileString(ref.slot, index, Interp_ResolveString(r, source), ref.path);
  return true;
}
