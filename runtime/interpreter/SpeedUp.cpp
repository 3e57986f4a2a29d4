// The common-event speed-up pass: comment runs become one jump, loops, branch cases and label
// jumps get their targets, and simple conditions, variable operations and database cell accesses
// become fast codes with prepared operands.
#include <string>
#include <vector>

#include "CommandInterpreter.h"
#include "CommonEvent.h"
#include "Database.h"
#include "FastCodes.h"
#include "RuntimeSystem.h"
#include "SpeedUp.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "Variables.h"

namespace {

Interp_PassServices g_services{};

using List = std::vector<Game_EventCommand>;

inline int32_t Arg(const Game_EventCommand& c, size_t n) {
  return n < c.args.size() ? c.args[n] : 0;
}
inline int32_t& Code(Game_EventCommand& c) { return c.args[0]; }
inline int32_t CodeOf(const Game_EventCommand& c) { return c.args.empty() ? 0 : c.args[0]; }

bool IsLoopStart(int32_t code) { return code == 170 || code == 179 || code == Fast_SkipLoop; }
bool IsLoopEnd(int32_t code) {
  return code == 498 || code == Fast_EndlessEnd || code == Fast_CountedEnd;
}

// Back to the form as loaded, so that every pass starts from the same list.
void ResetCompiled(List& list) {
  for (Game_EventCommand& c : list) {
    c.jumpTargets.clear();
    c.operands.clear();
    c.fastKind = FastKind_None;
    c.jumpDelta = 0;
    c.fastEpoch = 0;
    if (c.args.empty()) continue;
    int32_t& code = Code(c);
    if (code >= Fast_Condition && code <= Fast_Condition + 6) code = 111;
    else if (code >= Fast_Variable && code <= Fast_Variable + 43) code = 121;
    else if (code == Fast_SkipRun) code = 103;
    else if (code == Fast_Break) code = 171;
    else if (code == Fast_BackToStart) code = 176;
    else if (code == Fast_SkipLoop) code = 179;
    else if (code == Fast_EndlessEnd || code == Fast_CountedEnd) code = 498;
    else if (code == Fast_DatabaseWrite || code == Fast_DatabaseRead) code = 250;
    else if (code == Fast_Else) code = 420;
  }
}

void PassCommentRuns(List& list, bool testPlay) {
  auto skippable = [testPlay](const Game_EventCommand& c) {
    const int32_t code = CodeOf(c);
    return code == 103 || code == Fast_SkipRun || (!testPlay && (code == 106 || code == 107));
  };
  size_t i = 0;
  while (i < list.size()) {
    if (!skippable(list[i])) {
      ++i;
      continue;
    }
    size_t last = i;
    while (last + 1 < list.size() && skippable(list[last + 1])) ++last;
    if (last > i && last + 1 < list.size()) {
      Code(list[i]) = Fast_SkipRun;
      list[i].jumpTargets = {static_cast<int32_t>(last)};
    }
    i = last + 1;
  }
}

void PassLoopsForward(List& list) {
  std::vector<int32_t> stack{-1};
  for (size_t i = 0; i < list.size(); ++i) {
    const int32_t code = CodeOf(list[i]);
    if (IsLoopStart(code)) {
      stack.push_back(static_cast<int32_t>(i));
    } else if (IsLoopEnd(code)) {
      if (stack.size() > 1) stack.pop_back();
    } else if (code == 176 && stack.back() != -1) {
      Code(list[i]) = Fast_BackToStart;
      list[i].jumpTargets = {stack.back(), -1};  // target 1: the loop end, found backwards
    }
  }
}

void PassLoopsBackward(List& list) {
  std::vector<int32_t> stack{-1};
  auto pop = [&stack]() {
    const int32_t top = stack.back();
    if (stack.size() > 1) stack.pop_back();
    return top;
  };
  for (size_t k = list.size(); k-- > 0;) {
    Game_EventCommand& c = list[k];
    const int32_t line = static_cast<int32_t>(k);
    const int32_t code = CodeOf(c);
    if (IsLoopEnd(code)) {
      stack.push_back(line);
    } else if (code == 170) {
      const int32_t end = pop();
      if (end != -1) {
        Code(list[static_cast<size_t>(end)]) = Fast_EndlessEnd;
        list[static_cast<size_t>(end)].jumpTargets = {line};
      }
    } else if (code == 171) {
      if (stack.back() != -1) {
        Code(c) = Fast_Break;
        c.jumpTargets = {stack.back()};
      }
    } else if (code == 179 || code == Fast_SkipLoop) {
      // A count of literal 0 skips the loop; without a loop end there is nothing to skip to.
      if (Arg(c, 1) == 0 && stack.back() != -1) {
        Code(c) = Fast_SkipLoop;
        c.jumpTargets = {stack.back()};
      }
      const int32_t end = pop();
      if (end != -1) {
        Code(list[static_cast<size_t>(end)]) = Fast_CountedEnd;
        list[static_cast<size_t>(end)].jumpTargets = {line};
      }
    } else if (code == Fast_BackToStart) {
      if (stack.back() == -1 || c.jumpTargets.size() != 2) {
        Code(c) = 176;
        c.jumpTargets.clear();
      } else {
        c.jumpTargets[1] = stack.back();
      }
    }
  }
}

// The next command after `line` with the indent of `line`; -1 when the list has none.
int32_t NextAtIndent(const List& list, size_t line) {
  const uint8_t indent = list[line].indent;
  for (size_t i = line + 1; i < list.size(); ++i)
    if (list[i].indent == indent) return static_cast<int32_t>(i);
  return -1;
}

bool PrepareOperand(int32_t id, int32_t commonIndex, Game_FastOperand* out) {
  return FastOp_FromId(id, commonIndex, out);
}

bool PrepareLiteralOrId(int32_t id, bool literal, int32_t commonIndex, Game_FastOperand* out) {
  if (literal) {
    *out = FastOp_MakeLiteral(id);
    return true;
  }
  return FastOp_FromId(id, commonIndex, out);
}

void CompileCondition(List& list, size_t line, int32_t commonIndex) {
  Game_EventCommand& c = list[line];
  const int32_t count = Arg(c, 1) & 15;
  if (count > 4 || c.args.size() < static_cast<size_t>(2 + 3 * count)) return;
  std::vector<Game_FastOperand> operands(static_cast<size_t>(2 * count));
  std::vector<int32_t> targets(11, -1);
  targets[1] = count;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t left = Arg(c, static_cast<size_t>(2 + 3 * j));
    const int32_t right = Arg(c, static_cast<size_t>(3 + 3 * j));
    const int32_t op = Arg(c, static_cast<size_t>(4 + 3 * j));
    if (left >= 1100000000) return;
    if (!PrepareOperand(left, commonIndex, &operands[static_cast<size_t>(2 * j)])) return;
    if (!PrepareLiteralOrId(right, (op & 0x10) || right < 1000000, commonIndex,
                            &operands[static_cast<size_t>(2 * j + 1)]))
      return;
    targets[static_cast<size_t>(2 + j)] = op & 15;
  }
  // The cases up to the end of the branch.
  const uint8_t indent = c.indent;
  std::vector<size_t> cases;
  int32_t branchEnd = -1;
  int32_t elseOrEnd = -1;
  for (size_t i = line + 1; i < list.size(); ++i) {
    if (list[i].indent != indent) continue;
    const int32_t code = CodeOf(list[i]);
    if ((code == 420 || code == 499) && elseOrEnd == -1) elseOrEnd = static_cast<int32_t>(i);
    if (code == 499) {
      branchEnd = static_cast<int32_t>(i);
      break;
    }
    if (code == 401 || code == 420) {
      if (cases.size() >= 5) return;  // six or more cases
      if (code == 401) targets[6 + cases.size()] = static_cast<int32_t>(i);
      cases.push_back(i);
    }
  }
  if (branchEnd == -1 || elseOrEnd == -1) return;  // no end of branch: left as it is
  // Every condition needs its own case to go to.
  for (int32_t j = 0; j < count; ++j)
    if (targets[static_cast<size_t>(6 + j)] == -1) return;
  for (size_t i : cases) list[i].jumpTargets = {2, branchEnd};
  targets[10] = elseOrEnd;
  targets[0] = 1;
  c.jumpTargets = std::move(targets);
  c.operands = std::move(operands);
  // An operator beyond 6 has no fast code of its own (and would not be found again by the next
  // pass): such a condition keeps code 111 and runs through the general prepared form.
  if (count == 1 && c.jumpTargets[2] <= 6) Code(c) = Fast_Condition + c.jumpTargets[2];
}

void CompileVariable(Game_EventCommand& c, int32_t commonIndex) {
  if (c.args.size() < 5) return;
  const int32_t dest = c.args[1], x = c.args[2], y = c.args[3], flags = c.args[4];
  if (dest == 1100000000 || (flags & 0x100FF) != 0) return;
  if (!Var_IsNumericId(x) || x >= 1000000000 || !Var_IsNumericId(y) || y >= 1000000000) return;
  std::vector<Game_FastOperand> operands(3);
  if (!PrepareOperand(dest, commonIndex, &operands[0])) return;
  if (!PrepareLiteralOrId(x, x < 1000000, commonIndex, &operands[1])) return;
  if (!PrepareLiteralOrId(y, y < 1000000, commonIndex, &operands[2])) return;
  const int32_t a = (flags >> 8) & 15;
  const int32_t b = (flags >> 12) & 15;
  c.jumpTargets = {(b == 0 || b == 1) && y == 0 ? 2 : 1, a, b};
  c.operands = std::move(operands);
  if (a < 4 && b < 5) {
    c.args[0] = Fast_Variable + 10 * a + b;
  } else if (a == 4 && b < 2 && x < 1000000 && y < 1000000) {
    const int64_t divisor = b == 0 ? int64_t{x} + y : int64_t{x} - y;
    if (divisor != 0) c.args[0] = Fast_Variable + 40 + b;
  }
}

// 0 changeable, 1 system, 2 user: the name index's numbering of the command's kinds.
int32_t NameIndexOf(int32_t kind) { return kind == 0 ? 2 : kind == 1 ? 0 : 1; }

Game_Database* DatabaseOfKind(int32_t kind) {
  return kind == 0 ? &Db_UserDb : kind == 1 ? &Db_ChangeableDb : kind == 2 ? &Db_SystemDb : nullptr;
}

void CompileDatabase(Game_EventCommand& c, int32_t commonIndex) {
  if (c.args.size() < 5) return;
  int32_t& flags = c.args[4];
  const int32_t kind = (flags >> 8) & 15;
  // Names to numbers, in place.
  if (kind <= 2) {
    const int32_t index = NameIndexOf(kind);
    if ((flags & 0x10000) && c.strings.size() >= 2) {
      auto it = Db_TypeNameIndex[index].find(c.strings[1]);
      if (it != Db_TypeNameIndex[index].end()) {
        c.args[1] = it->second;
        if (Arg(c, 2) != -3 && Arg(c, 3) != -3) flags &= ~0x10000;
      }
    }
    const int32_t type = c.args[1];
    const bool named = kind != 0 && type >= 0 && type <= 999999 && c.strings.size() >= 2;
    if ((flags & 0x20000) && named && c.strings.size() > 2 &&
        static_cast<size_t>(type) < Db_DataNameIndex[index].size()) {
      auto& names = Db_DataNameIndex[index][static_cast<size_t>(type)];
      auto it = names.find(c.strings[2]);
      if (it != names.end()) {
        c.args[2] = it->second;
        if (Arg(c, 3) != -3) flags &= ~0x20000;
      }
    }
    if ((flags & 0x40000) && named && c.strings.size() > 3 &&
        static_cast<size_t>(type) < Db_ItemNameIndex[index].size()) {
      auto& names = Db_ItemNameIndex[index][static_cast<size_t>(type)];
      auto it = names.find(c.strings[3]);
      if (it != names.end()) {
        c.args[3] = it->second;
        if (Arg(c, 2) != -3) flags &= ~0x40000;
      }
    }
  }
  Game_Database* db = DatabaseOfKind(kind);
  if (!db || c.args.size() < 6) return;
  const int32_t type = c.args[1], data = c.args[2], item = c.args[3], variable = c.args[5];
  if (!Var_IsNumericId(variable) || variable >= 1000000000) return;
  if (type < 0 || type > 999999 || item < 0 || item > 999999 || data < 0) return;
  if ((flags & 0x0F) != 0 || (flags & 0x20000) != 0) return;
  if (static_cast<size_t>(type) >= db->typeData.size()) return;
  const Game_DbTypeData& t = db->typeData[static_cast<size_t>(type)];
  if (static_cast<size_t>(item) >= t.itemKinds.size()) return;
  const int32_t itemKind = t.itemKinds[static_cast<size_t>(item)];
  if (itemKind < 1000 || itemKind > 1999) return;
  const int32_t direction = (flags >> 12) & 15;
  if (direction > 1) return;
  std::vector<Game_FastOperand> operands(4);
  operands[0].kind = FastOp_None;
  operands[0].a = kind;
  if (!PrepareLiteralOrId(data, data < 1000000, commonIndex, &operands[1])) return;
  if (!PrepareLiteralOrId(variable, variable < 1000000, commonIndex, &operands[2])) return;
  operands[3].kind = FastOp_DbDefault;
  operands[3].a = kind;
  operands[3].b = type;
  operands[3].c = item;
  const int32_t rowsNow = static_cast<int32_t>(t.rows.size());
  c.jumpTargets = {1, itemKind % 1000, (flags >> 4) & 15, direction,
                   kind != 0 && data < rowsNow ? 1 : 0};
  c.operands = std::move(operands);
  c.args[0] = Fast_DatabaseWrite + direction;
}

// The label of a jump and the loop-stack changes on the way there.
void CompileLabelJump(List& list, size_t line) {
  Game_EventCommand& c = list[line];
  if (c.strings.empty() || c.strings[0].find('\\') != std::string::npos) return;
  const std::string& name = c.strings[0];
  auto isLabel = [&](size_t i) {
    return CodeOf(list[i]) == 212 && !list[i].strings.empty() && list[i].strings[0] == name;
  };
  int32_t label = -1;
  for (size_t i = 0; i < line && label == -1; ++i)
    if (isLabel(i)) label = static_cast<int32_t>(i);
  for (size_t i = line + 1; i < list.size() && label == -1; ++i)
    if (isLabel(i)) label = static_cast<int32_t>(i);
  if (label == -1) return;
  auto entryOf = [](const Game_EventCommand& start, std::vector<int32_t>& out) {
    out.push_back(start.indent);
    out.push_back(CodeOf(start) == 170 ? Interp_EndlessLoop : 0);
  };
  std::vector<int32_t> changes;
  if (static_cast<size_t>(label) > line) {
    for (size_t i = line + 1; i < static_cast<size_t>(label); ++i) {
      const int32_t code = CodeOf(list[i]);
      if (IsLoopStart(code)) entryOf(list[i], changes);
      else if (IsLoopEnd(code)) changes.insert(changes.end(), {-1, -1});
    }
  } else {
    for (size_t i = line; i-- > static_cast<size_t>(label) + 1;) {
      const int32_t code = CodeOf(list[i]);
      if (IsLoopStart(code)) {
        changes.insert(changes.end(), {-1, -1});
      } else if (IsLoopEnd(code)) {
        // The loop this end closes: the nearest earlier start at its indent.
        for (size_t s = i; s-- > 0;) {
          if (IsLoopStart(CodeOf(list[s])) && list[s].indent == list[i].indent) {
            entryOf(list[s], changes);
            break;
          }
        }
      }
    }
  }
  c.jumpTargets = {1, label, static_cast<int32_t>(changes.size() / 2)};
  c.jumpTargets.insert(c.jumpTargets.end(), changes.begin(), changes.end());
}

// False: a ValWatch text in test play cancels the whole pass.
bool PassCommands(List& list, int32_t commonIndex, bool testPlay) {
  for (size_t i = 0; i < list.size(); ++i) {
    Game_EventCommand& c = list[i];
    const int32_t code = CodeOf(c);
    switch (code) {
      case 106:
        if (!testPlay) {
          if (c.strings.empty() || c.strings[0].rfind("MessageBox:", 0) != 0) Code(c) = 103;
        } else if (!c.strings.empty() && c.strings[0].rfind("ValWatch:", 0) == 0) {
          return false;
        }
        break;
      case 401:
      case 420:
        if (c.jumpTargets.empty()) {
          const int32_t next = NextAtIndent(list, i);
          if (next != -1) {
            c.jumpTargets = {1, next};
            if (code == 420) Code(c) = Fast_Else;
          }
        }
        break;
      case 111: CompileCondition(list, i, commonIndex); break;
      case 121: CompileVariable(c, commonIndex); break;
      case 250: CompileDatabase(c, commonIndex); break;
      case 213: CompileLabelJump(list, i); break;
      default: break;
    }
  }
  return true;
}

// True when every operand can be bound to its integer (a database cell cannot: rows move at any
// write, so such commands run through their descriptors).
bool Bindable(const Game_EventCommand& c) {
  for (const Game_FastOperand& o : c.operands)
    if (o.kind != FastOp_Literal && o.kind != FastOp_VarSet && o.kind != FastOp_CommonSelf) return false;
  return true;
}

// A hinted jump's line as a distance from the command's own, kept in the command itself as the
// distance to the command that runs after the jump (the line plus one); false when it does not fit
// (the command then keeps no hint and runs by its code).
bool SetJumpDelta(Game_EventCommand& c, size_t line, int64_t target) {
  const int64_t delta = target + 1 - static_cast<int64_t>(line);
  if (delta < INT16_MIN || delta > INT16_MAX) return false;
  c.jumpDelta = static_cast<int16_t>(delta);
  return true;
}

// True when operand `n` is a literal the hinted form may take as it is: any value, or for a
// divisor one that needs no check (neither 0 nor -1).
bool PlainLiteral(const Game_EventCommand& c, size_t n, bool divisor) {
  if (c.operands.size() <= n || c.operands[n].kind != FastOp_Literal) return false;
  return !divisor || (c.operands[n].a != 0 && c.operands[n].a != -1);
}

// The dispatch hints of the prepared list.
void AssignFastKinds(List& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    Game_EventCommand& c = list[i];
    const int32_t code = CodeOf(c);
    const std::vector<int32_t>& t = c.jumpTargets;
    const size_t targets = t.size();
    const bool bound = Bindable(c);
    uint8_t kind = FastKind_None;
    c.jumpDelta = 0;
    if (code >= Fast_Variable && code <= Fast_Variable + 41 && code % 10 <= 2) {
      const int32_t a = (code - Fast_Variable) / 10, b = code % 10;
      if (bound && c.operands.size() >= 3 && (a < 4 || b < 2))
        kind = static_cast<uint8_t>(PlainLiteral(c, 2, false) ? Fast_VariableLiteralKind(a, b) : Fast_VariableKind(a, b));
    } else if (code >= Fast_Variable && code <= Fast_Variable + 34 && code % 10 >= 3 && code % 10 <= 4) {
      const int32_t a = (code - Fast_Variable) / 10, b = code % 10;
      if (bound && c.operands.size() >= 3)
        kind = static_cast<uint8_t>(PlainLiteral(c, 2, true) ? Fast_VariableLiteralKind(a, b) : Fast_VariableKind(a, b));
    } else if (code >= Fast_Condition && code <= Fast_Condition + 6) {
      // The hinted form goes on past its first case, right below it, when the condition holds.
      if (bound && c.operands.size() >= 2 && targets >= 11 && t[6] == static_cast<int64_t>(i) + 1 &&
          SetJumpDelta(c, i, t[10]))
        kind = static_cast<uint8_t>((PlainLiteral(c, 1, false) ? FastKind_CompareLiteral : FastKind_Compare) +
                                    (code - Fast_Condition));
    } else if (code == 111 && targets >= 11 && !c.operands.empty()) {
      if (bound) kind = FastKind_ConditionGeneral;
    } else if (code == 121 && targets >= 3) {
      if (bound && c.operands.size() >= 3) kind = FastKind_VariableGeneral;
    } else if (code == Fast_CountedEnd && targets >= 1) {
      if (SetJumpDelta(c, i, t[0])) kind = FastKind_CountedEnd;
    } else if (code == 499) {
      kind = FastKind_BranchEnd;
    } else if (code == 103) {
      kind = FastKind_Nothing;
    } else if ((code == Fast_SkipRun || code == Fast_SkipLoop || code == Fast_EndlessEnd) && targets >= 1) {
      if (SetJumpDelta(c, i, t[0])) kind = FastKind_Jump;
    } else if ((code == 401 || code == 420 || code == Fast_Else) && targets >= 2) {
      if (SetJumpDelta(c, i, int64_t{t[1]} - 1)) kind = FastKind_Case;
    }
    c.fastKind = kind;
  }
  // The handlers of hints that go on below their command do not look for the end of the list:
  // such a hint is kept only where the list goes on as far (a condition that holds goes on past
  // its case, two below).
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t kind = list[i].fastKind;
    const size_t reach = Fast_IsCompareKind(kind) ? 2
                         : kind == FastKind_Jump || kind == FastKind_ConditionGeneral || kind == FastKind_None ? 0
                                                                                                             : 1;
    if (i + reach >= list.size()) list[i].fastKind = FastKind_None;
    if (list[i].fastKind == FastKind_None && (!list[i].jumpTargets.empty() || !list[i].operands.empty()))
      list[i].fastKind = FastKind_ByCode;
  }
  // A branch end right before a counted loop end runs with it, as one after the other; so does a
  // variable operation of the fused forms with a condition below it on its destination against a
  // literal.
  for (size_t i = 0; i + 1 < list.size(); ++i) {
    Game_EventCommand& c = list[i];
    const Game_EventCommand& below = list[i + 1];
    if (c.fastKind == FastKind_BranchEnd && below.fastKind == FastKind_CountedEnd) {
      c.fastKind = FastKind_BranchEndLoopEnd;
      continue;
    }
    if (below.fastKind < FastKind_CompareLiteral || below.fastKind > FastKind_CompareLiteral + 6) continue;
    const int32_t code = CodeOf(c);
    if (code < Fast_Variable || code > Fast_Variable + 44) continue;
    const int32_t a = (code - Fast_Variable) / 10, b = code % 10;
    if (Fast_FusedFormIndex(a, b) < 0) continue;
    const bool literal = c.fastKind == Fast_VariableLiteralKind(a, b);
    if (!literal && c.fastKind != Fast_VariableKind(a, b)) continue;
    const Game_FastOperand& dest = c.operands[0];
    const Game_FastOperand& left = below.operands[0];
    if (dest.kind != left.kind || dest.a != left.a || dest.b != left.b || dest.c != left.c) continue;
    c.fastKind = static_cast<uint8_t>(Fast_FusedKind(a, b, literal, below.fastKind - FastKind_CompareLiteral));
  }
}

}  // namespace

void Interp_SetPassServices(const Interp_PassServices* services) {
  g_services = services ? *services : Interp_PassServices{};
}

void Interp_SpeedUpCommonEvents(Game_Variables& variables) {
  (void)variables;  // operands name the running store; they are bound to it when they run
  Var_StorageMoved();  // every prepared command, copies included, binds its operands again
  const bool testPlay = App_TestPlay != 0;
  // A ValWatch text cancels the whole pass: looked for first, so that no event is changed (and
  // nothing has to be copied to be put back) when one is there. The earlier passes leave such a
  // text's code as it is in test play.
  bool watched = false;
  for (size_t e = 0; testPlay && !watched && e < CommonEvent_Table.size(); ++e)
    for (const Game_EventCommand& c : CommonEvent_Table[e].commands)
      if (CodeOf(c) == 106 && !c.strings.empty() && c.strings[0].rfind("ValWatch:", 0) == 0) {
        watched = true;
        break;
      }
  for (size_t e = 0; e < CommonEvent_Table.size(); ++e) {
    if (e % 40 == 0 && g_services.processMessages) g_services.processMessages();
    if (watched) {
      // Stores must stay traceable: every event as loaded.
      for (Game_CommonEvent& event : CommonEvent_Table) ResetCompiled(event.commands);
      if (g_services.setWindowTitle)
        g_services.setWindowTitle(
            RtSys_Msg(u"* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
      if (g_services.processMessages) g_services.processMessages();
      if (g_services.waitMilliseconds) g_services.waitMilliseconds(400);
      return;
    }
    List& list = CommonEvent_Table[e].commands;
    ResetCompiled(list);
    PassCommentRuns(list, testPlay);
    PassLoopsForward(list);
    PassLoopsBackward(list);
    PassCommands(list, static_cast<int32_t>(e), testPlay);
    AssignFastKinds(list);
  }
}

void Interp_SpeedUpCommonEvents() { Interp_SpeedUpCommonEvents(Var_Running); }
