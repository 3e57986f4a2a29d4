// The variable operation (code 121), its compiled forms, and the prepared operands of the fast
// codes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "CommandInterpreter.h"
#include "Database.h"
#include "DebugWindow.h"
#include "Globals.h"
#include "ErrorReport.h"
#include "FastCodes.h"
#include "Random.h"
#include "RuntimeSystem.h"
#include "presentation/TextCodes.h"
#include "TextUtil.h"
#include "Variables.h"

namespace {

constexpr int64_t kSaturation = 2000000000;
constexpr double kPi = 3.1415926535;
const char* const kErrorText = "<<ERROR>>";

inline int32_t Arg(const Game_EventCommand& c, size_t n) {
  return n < c.args.size() ? c.args[n] : 0;
}

int32_t SaturateReal(double v) {
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t >= static_cast<double>(kSaturation)) return static_cast<int32_t>(kSaturation);
  if (t <= -static_cast<double>(kSaturation)) return static_cast<int32_t>(-kSaturation);
  return static_cast<int32_t>(t);
}

// The leading integer of a text: blanks, an optional sign, decimal digits (none: 0).
int32_t LeadingInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > (int64_t{1} << 32)) value = int64_t{1} << 32;  // far enough to wrap like atoi's int
  }
  return static_cast<int32_t>(static_cast<uint32_t>(negative ? -value : value));
}

// A right-hand value by ID: a number, or the leading integer of a text.
int32_t ValueOf(Game_CommandInterpreter& r, int32_t id) {
  if (Var_IsNumericId(id)) return Interp_ResolveValue(r, id);
  return LeadingInteger(Interp_ResolveString(r, id));
}

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

}  // namespace

int32_t Fast_AssignReal(int32_t assign, int32_t calc, int32_t ci, int32_t ai, int32_t bi) {
  const double a = ai, b = bi, c = ci;
  double x;
  switch (calc) {
    case 0: x = a + b; break;
    case 1: x = a - b; break;
    case 2: x = Fast_Saturate(int64_t{ai} * bi) != int64_t{ai} * bi ? double(Fast_Saturate(int64_t{ai} * bi)) : a * b; break;
    case 3: x = a / (bi == 0 ? 1.0 : b); break;
    case 4: x = double(int64_t{ai} % (bi == 0 ? 1 : bi)); break;
    case 5: x = double(ai & bi); break;
    default: x = 0; break;
  }
  double result;
  switch (assign) {
    case 0: result = x; break;
    case 1: result = c + x; break;
    case 2: result = c - x; break;
    case 3: result = c * x; break;
    case 4: result = c / (x == 0 ? 1.0 : x); break;
    case 5: {
      double m = std::trunc(x);
      if (m == 0 || std::isnan(m)) m = 1;
      result = std::fmod(c, m);
      break;
    }
    case 6: result = std::max(c, x); break;
    case 7: result = std::min(c, x); break;
    case 8: result = std::fabs(x); break;
    case 9: return Fast_Angle(ai, bi);
    case 10: result = std::trunc(std::sin(x * kPi / 1800) * 1000); break;
    case 11: result = std::trunc(std::cos(x * kPi / 1800) * 1000); break;
    default: return ci;
  }
  return SaturateReal(result);
}

namespace {

// The text assignment (a string destination). False: reported, the command stops.
bool AssignText(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t target) {
  const int32_t flags = Arg(c, 4);
  const int32_t assign = (flags >> 8) & 15;
  const int32_t calc = (flags >> 12) & 15;
  // The parts are read where they are stored: the text is made once, and only when it can be kept.
  std::string held[3];
  const std::string* parts[3] = {};
  size_t count = 0;
  if (assign == 1) parts[count++] = &Interp_ResolveStringRef(r, target, &held[0]);
  int32_t a = Arg(c, 2);
  if (flags & 0x20) a = Interp_ResolveValue(r, a);
  if (a != 0) {
    if (Var_IsNumericId(a) || (flags & 0x04)) {
      Report(RtSys_Msg(u"エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
             RtSys_Msg(u"格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
             Interp_FormatEventLocation());
      return false;
    }
    const std::string& s = Interp_ResolveStringRef(r, a, &held[1]);
    if (s != kErrorText) parts[count++] = &s;
  }
  int32_t b = Arg(c, 3);
  if (flags & 0x40) b = Interp_ResolveValue(r, b);
  if (calc == 0 && b != 0) {
    const std::string& s = Interp_ResolveStringRef(r, b, &held[2]);
    if (s != kErrorText) parts[count++] = &s;
  }
  size_t size = 0;
  bool codes = false;
  for (size_t i = 0; i < count; ++i) {
    size += parts[i]->size();
    codes = codes || Text_MayHoldCodes(*parts[i]);
  }
  // Without a code the text stays as joined, and the expansion would cut one too long to a byte past
  // what is kept: it is refused so before it is made.
  if (!codes) size = std::min<size_t>(size, Var_MaxStringLength + 1);
  if (!codes && Interp_StringTooLong(r, target, size)) return true;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < count && text.size() < size; ++i) text.append(*parts[i], 0, size - text.size());
  if (codes) text = Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
  Interp_StoreString(r, target, std::move(text));
  return true;
}

// One numeric destination. False: reported, the command (and its range) stops.
// `target` is the destination, already read from D when it is indirect.
bool AssignNumber(Game_CommandInterpreter& r, const Game_EventCommand& c, int32_t target) {
  const int32_t flags = Arg(c, 4);
  int32_t current;
  if (flags & 0x10) {
    if (target < 1000000) {
      Report(Text_Format(RtSys_Msg(u"変数操作エラーD：999999以下の場所に格納しようとしました > %d"), {target}),
             Interp_FormatEventLocation(), "");
      return false;
    }
  }
  current = Interp_ResolveValue(r, target);

  int32_t a = (flags & 0x04) ? Arg(c, 2) : ValueOf(r, Arg(c, 2));
  if (flags & 0x20) {
    if (a < 1000000) {
      Report(Text_Format(RtSys_Msg(u"変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d"), {a}),
             Interp_FormatEventLocation(), "");
      return false;
    }
    a = ValueOf(r, a);
  }
  int32_t b = (flags & 0x08) ? Arg(c, 3) : ValueOf(r, Arg(c, 3));
  if (flags & 0x40) {
    if (b < 1000000) {
      Report(Text_Format(RtSys_Msg(u"変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d"), {b}),
             Interp_FormatEventLocation(), "");
      return false;
    }
    b = ValueOf(r, b);
  }
  Interp_EventRefreshFlag = 1;

  int32_t result;
  if (!Fast_NumberResult(flags, current, a, b, &result)) return true;  // stores nothing
  Interp_StoreValue(r, target, result);
  return true;
}

}  // namespace

// ---- Helpers of the compiled and plain forms ----------------------------------------------------

// min(A, B) + (r mod (|A - B| + 1)), in 64 bits so that any range is fine.
int32_t Fast_RandomBetween(int32_t a, int32_t b) {
  const int64_t low = std::min<int64_t>(a, b);
  const int64_t span = std::llabs(int64_t{a} - int64_t{b}) + 1;
  const int64_t r = Util_NextRandomValue(0, 0);
  return static_cast<int32_t>(low + r % span);
}

int32_t Fast_Angle(int32_t a, int32_t b) {
  const int64_t tenths = static_cast<int64_t>(std::trunc(std::atan2(double(b), double(a)) * 1800 / kPi));
  return static_cast<int32_t>((3600 + tenths) % 3600);
}

int32_t Fast_Sine(double x) { return static_cast<int32_t>(std::trunc(std::sin(x * kPi / 1800) * 1000)); }
int32_t Fast_Cosine(double x) { return static_cast<int32_t>(std::trunc(std::cos(x * kPi / 1800) * 1000)); }

// ---- Prepared operands ----------------------------------------------------------------------------

Game_FastOperand FastOp_MakeLiteral(int32_t value) {
  Game_FastOperand o;
  o.kind = FastOp_Literal;
  o.a = value;
  return o;
}

int32_t* FastOp_DatabasePointer(const Game_FastOperand& o) {
  Game_Database* db = o.a == 0 ? &Db_UserDb : o.a == 1 ? &Db_ChangeableDb : o.a == 2 ? &Db_SystemDb : nullptr;
  if (!db) return nullptr;
  if (o.kind == FastOp_DbCell) return Db_GetIntCellPointer(*db, o.b, o.c / 100, o.c % 100);
  if (o.kind != FastOp_DbDefault || o.b < 0 || static_cast<size_t>(o.b) >= db->typeDefs.size())
    return nullptr;
  std::vector<int32_t>& values = db->typeDefs[static_cast<size_t>(o.b)].itemInitialValues;
  return o.c >= 0 && static_cast<size_t>(o.c) < values.size() ? &values[static_cast<size_t>(o.c)] : nullptr;
}

const int32_t Fast_Zero = 0;
int32_t Fast_Sink = 0;

bool Fast_Bind(Game_EventCommand& c) {
  // The destination of a variable operation is its first operand; every other operand is read.
  const bool hasDestination = !Fast_IsCompareKind(c.fastKind) && c.fastKind != FastKind_ConditionGeneral;
  for (size_t i = 0; i < c.operands.size(); ++i) {
    Game_FastOperand& o = c.operands[i];
    switch (o.kind) {
      case FastOp_Literal: o.p = &o.a; break;
      case FastOp_VarSet:
      case FastOp_CommonSelf:
        o.p = FastOp_Pointer(o);
        // A variable operation run with the condition below it reads the condition's left side
        // from its destination: without storage the condition would read 0, so it runs by its code.
        if (!o.p && i == 0 && Fast_IsFusedKind(c.fastKind)) return false;
        if (!o.p) o.p = hasDestination && i == 0 ? &Fast_Sink : const_cast<int32_t*>(&Fast_Zero);
        break;
      default: return false;
    }
  }
  c.fastEpoch = Var_StorageEpoch;
  return true;
}

bool FastOp_FromId(int32_t id, int32_t commonIndex, Game_FastOperand* out) {
  if (!Var_GetIntStorage(id, commonIndex)) return false;
  Game_FastOperand o;
  if (id >= 1000000000) {
    const int32_t base = id >= 1300000000 ? 1300000000 : id >= 1100000000 ? 1100000000 : 1000000000;
    o.kind = FastOp_DbCell;
    o.a = base == 1000000000 ? 0 : base == 1100000000 ? 1 : 2;
    o.b = (id - base) / 1000000;
    o.c = ((id % 1000000) / 100) * 100 + id % 100;
  } else if (id >= 2000000 && id <= 2999999) {
    o.kind = FastOp_VarSet;
    o.a = (id - 2000000) / 100000;
    o.b = id % 100000;
  } else if (id >= 1600000 && id <= 1600099) {
    o.kind = FastOp_CommonSelf;
    o.a = commonIndex;
    o.b = id % 100;
  } else if (id >= 15000000 && id <= 15999999) {
    o.kind = FastOp_CommonSelf;
    o.a = (id % 1000000) / 100;
    o.b = id % 100;
  } else {
    return false;
  }
  *out = o;
  return true;
}

// ---- The compiled forms -----------------------------------------------------------------------------

bool Interp_CmdVariable(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  if (c.jumpTargets.size() >= 3 && c.operands.size() >= 3) {
    Fast_SetCache cache;
    cache.Load();
    Fast_ExecuteVariable(c, c.jumpTargets[0], c.jumpTargets[1], c.jumpTargets[2], cache);
    return true;
  }
  const int32_t flags = Arg(c, 4);
  int32_t n = 0;
  if (flags & 0x10000) n = std::max(Arg(c, 5), 0);
  int64_t first = Arg(c, 1);
  if (first == 1100000000) {
    const int32_t type = Interp_ResolveValue(r, Arg(c, 5));
    const int32_t data = Interp_ResolveValue(r, Arg(c, 6));
    const int32_t item = Interp_ResolveValue(r, Arg(c, 7));
    first = 1100000000 + int64_t{type} * 1000000 + int64_t{data} * 100 + item;
  }
  for (int64_t i = 0; i <= n; ++i) {
    // A range of two thousand million IDs takes minutes: the program's end stops it.
    if ((i & 0xFFFF) == 0xFFFF && Interp_EndPending()) return true;
    const int32_t d = static_cast<int32_t>(static_cast<uint32_t>(first + i));
    const int32_t target = (flags & 0x10) ? Interp_ResolveValue(r, d) : d;
    if (!Var_IsNumericId(target)) {
      if (n != 0) continue;  // a text inside a range is skipped
      if (!AssignText(r, c, target)) return true;
      continue;
    }
    if (!AssignNumber(r, c, target)) return true;
  }
  return true;
}

int32_t Interp_AssignInt(int32_t assign, int32_t current, int32_t value) {
  return Fast_AssignInt(assign, current, value, 0, 0);
}
