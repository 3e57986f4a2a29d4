// The fast codes of the common-event speed-up pass and their prepared operands, shared by the
// pass, the dispatcher and the variable operation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

#include <vector>

#include "EventCommand.h"
#include "Variables.h"

enum Interp_FastCode : int32_t {
  Fast_SkipRun = 103000,
  Fast_Break = 171000,
  Fast_BackToStart = 176000,
  Fast_SkipLoop = 179000,
  Fast_EndlessEnd = 498000,
  Fast_CountedEnd = 498001,
  Fast_Condition = 111000,  // + operator 0 - 6
  Fast_Variable = 210000,   // + 10 x assignment + calculation
  Fast_DatabaseWrite = 250100,
  Fast_DatabaseRead = 250101,
  Fast_Else = 420000,
};

// The dispatch hint the pass leaves in a command, so that the dispatcher finds a prepared
// command with one small table; the code is checked as well, so a stale hint only costs time.
enum Interp_FastKind : uint8_t {
  FastKind_None = 0,
  FastKind_Variable = 1,    // 1 - 14: the fast variable forms, in code order (bound operands)
  // 15: prepared (targets or operands) without a hint of its own: by its code. A command of kind
  // 0 is therefore as read, which the loop of plain commands relies on.
  FastKind_ByCode = 15,
  FastKind_VariableGeneral = 16,  // 121 with targets
  FastKind_ConditionGeneral = 17,  // 111 with targets
  FastKind_Jump = 18,       // 103,000, 179,000, 498,000
  FastKind_Break = 19,
  FastKind_BackToStart = 20,
  FastKind_CountedEnd = 21,
  FastKind_Case = 22,       // 401, 420, 420,000 with targets
  FastKind_BranchEnd = 23,  // 499
  FastKind_Nothing = 24,    // 103
  FastKind_LoopStart = 25,  // 170
  FastKind_VariableDivision = 26,  // 26 - 33: the quotient and remainder forms of assignments 0 - 3
  FastKind_Compare = 34,    // 34 - 40: 111,000 - 111,006, one kind per operator (bound operands)
  // 41 - 62: the fast variable forms of 1 - 14 and 26 - 33, in that order, with a literal Y (a
  // quotient or remainder only by a literal other than 0 and -1, which needs no check).
  FastKind_VariableLiteral = 41,
  FastKind_CompareLiteral = 63,    // 63 - 69: the kinds 34 - 40 with a literal right side
  FastKind_BranchEndLoopEnd = 70,  // 499 with a counted loop end (kind 21) right below it
  // 71 - 168: a fast variable form of VZ_FAST_FUSED_FORMS (Y bound or literal) with a condition
  // right below it on its destination against a literal (kinds 63 - 69); see Fast_FusedKind.
  FastKind_Fused = 71,
};

// The fast variable forms (assignment A, calculation B) in hint order: the plain forms, then the
// quotient and remainder forms. Every table of handlers is made from these lists.
#define VZ_FAST_PLAIN_FORMS(X)                                                                      \
  X(0, 0) X(0, 1) X(0, 2) X(1, 0) X(1, 1) X(1, 2) X(2, 0) X(2, 1) X(2, 2) X(3, 0) X(3, 1) X(3, 2) \
  X(4, 0) X(4, 1)
#define VZ_FAST_DIVISION_FORMS(X) X(0, 3) X(0, 4) X(1, 3) X(1, 4) X(2, 3) X(2, 4) X(3, 3) X(3, 4)

// The forms that run with a condition on their destination below them: assignments of a sum,
// difference, product, quotient or remainder, and adding or subtracting a sum.
#define VZ_FAST_FUSED_FORMS(X) X(0, 0) X(0, 1) X(0, 2) X(0, 3) X(0, 4) X(1, 0) X(2, 0)
constexpr int Fast_FusedFormIndex(int a, int b) { return a == 0 ? b : a == 1 && b == 0 ? 5 : a == 2 && b == 0 ? 6 : -1; }
// The hint of form (A, B) with Y bound (0) or literal (1), and comparison `op` below it.
constexpr int Fast_FusedKind(int a, int b, int literal, int op) {
  return FastKind_Fused + (Fast_FusedFormIndex(a, b) * 2 + literal) * 7 + op;
}
static_assert(Fast_FusedKind(2, 0, 1, 6) == 168);
inline bool Fast_IsFusedKind(uint8_t kind) { return kind >= FastKind_Fused && kind <= Fast_FusedKind(2, 0, 1, 6); }

// The hint of a fast variable form (one of the lists above).
constexpr int Fast_VariableKind(int a, int b) {
  return b >= 3 ? FastKind_VariableDivision + a * 2 + (b - 3) : FastKind_Variable + (a < 4 ? a * 3 + b : 12 + b);
}
static_assert(Fast_VariableKind(0, 0) == 1 && Fast_VariableKind(4, 1) == 14 && Fast_VariableKind(0, 3) == 26 &&
              Fast_VariableKind(3, 4) == 33);
// Its form with a literal Y.
constexpr int Fast_VariableLiteralKind(int a, int b) {
  return FastKind_VariableLiteral + (b >= 3 ? 14 + a * 2 + (b - 3) : a < 4 ? a * 3 + b : 12 + b);
}
static_assert(Fast_VariableLiteralKind(4, 1) == 54 && Fast_VariableLiteralKind(3, 4) == 62);

inline bool Fast_IsCompareKind(uint8_t kind) {
  return (kind >= FastKind_Compare && kind <= FastKind_Compare + 6) ||
         (kind >= FastKind_CompareLiteral && kind <= FastKind_CompareLiteral + 6);
}

// What a prepared operand names. Literals, variable-set elements and self slots are bound to their
// integer for the current storage epoch (see Fast_Bind); database cells are found again at every
// execution, as rows move at any database write.
enum Interp_FastOperandKind : int32_t {
  FastOp_None = 0,
  FastOp_Literal = 1,     // a: the value
  FastOp_VarSet = 2,      // a: set, b: element
  FastOp_CommonSelf = 3,  // a: common event, b: slot
  FastOp_DbCell = 4,      // a: database kind (0 user, 1 changeable, 2 system), b: type, c: data x 100 + item
  FastOp_DbDefault = 5,   // a: database kind, b: type, c: item (the item's initial value)
};

// The database kinds of an operand (not inline: they are the rare ones).
int32_t* FastOp_DatabasePointer(const Game_FastOperand& operand);

// The integer an operand names now; null for a literal and for storage that does not exist
// (any more). Inline: it is the inner loop of every compiled command.
inline int32_t* FastOp_Pointer(const Game_FastOperand& o) {
  const std::vector<std::vector<int32_t>>* table;
  if (o.kind == FastOp_VarSet)
    table = &Var_Running.variableSets;
  else if (o.kind == FastOp_CommonSelf)
    table = &Var_Running.commonSelfInts;
  else
    return FastOp_DatabasePointer(o);
  if (static_cast<uint32_t>(o.a) >= table->size()) return nullptr;
  const std::vector<int32_t>& row = (*table)[static_cast<size_t>(o.a)];
  if (static_cast<uint32_t>(o.b) >= row.size()) return nullptr;
  return const_cast<int32_t*>(row.data()) + o.b;
}
// Its value: the literal, the integer, or 0 when the storage is gone.
inline int32_t FastOp_Read(const Game_FastOperand& o) {
  if (o.kind == FastOp_Literal) return o.a;
  const int32_t* p = FastOp_Pointer(o);
  return p ? *p : 0;
}

// Where the variable sets are while a run of cheap commands executes: none of them can replace
// the store or resize a set, so the dispatcher takes this once per run instead of per operand.
// A size counts at most the 100,000 elements that IDs can name, so that an ID less 2,000,000 below
// the size of set 0 is an element of set 0.
struct Fast_SetCache {
  int32_t* base[Var_SetCount];
  uint32_t size[Var_SetCount];
  void Load() {
    const std::vector<std::vector<int32_t>>& sets = Var_Running.variableSets;
    for (size_t i = 0; i < Var_SetCount; ++i) {
      const bool present = i < sets.size();
      base[i] = present ? const_cast<int32_t*>(sets[i].data()) : nullptr;
      size[i] = present ? static_cast<uint32_t>(std::min<size_t>(sets[i].size(), 100000)) : 0;
    }
  }
};

inline int32_t* FastOp_Pointer(const Game_FastOperand& o, const Fast_SetCache& k) {
  if (o.kind == FastOp_VarSet) {
    const uint32_t set = static_cast<uint32_t>(o.a);
    if (set < Var_SetCount && static_cast<uint32_t>(o.b) < k.size[set]) return k.base[set] + o.b;
    return nullptr;
  }
  return FastOp_Pointer(o);
}
inline int32_t FastOp_Read(const Game_FastOperand& o, const Fast_SetCache& k) {
  if (o.kind == FastOp_Literal) return o.a;
  const int32_t* p = FastOp_Pointer(o, k);
  return p ? *p : 0;
}
// Prepares the operand of variable ID `id` as seen from common event `commonIndex`; false when
// the ID has no fixed integer storage (the general form is kept then).
bool FastOp_FromId(int32_t id, int32_t commonIndex, Game_FastOperand* out);
Game_FastOperand FastOp_MakeLiteral(int32_t value);


// 32-bit arithmetic that wraps by definition, and division that never traps.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// b = 0 is the caller's business; INT_MIN / -1 wraps to INT_MIN.
inline int32_t WrapDiv(int32_t a, int32_t b) {
  return b == -1 ? WrapSub(0, a) : a / b;
}
inline int32_t WrapMod(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// The fast codes 210,000 + 10 a + b, one instance per form (b 3 and 4 only for a below 4). With Y = 0 (kind 2) X + Y and X - Y
// are X, so the kind needs no test here.
// `AnyDivisor` false: B is known to be neither 0 nor -1 (a literal the pass checked).
template <int Assign, int Calc, bool AnyDivisor = true>
inline void Fast_FormCore(int32_t* dest, int32_t a, int32_t b) {
  int32_t x;
  if constexpr (Calc == 0) x = WrapAdd(a, b);
  else if constexpr (Calc == 1) x = WrapSub(a, b);
  else if constexpr (Calc == 2) x = WrapMul(a, b);
  else if constexpr (!AnyDivisor) x = Calc == 3 ? a / b : a % b;
  else if constexpr (Calc == 3) x = WrapDiv(a, b == 0 ? 1 : b);
  else x = WrapMod(a, b == 0 ? 1 : b);
  if constexpr (Assign == 0) *dest = x;
  else if constexpr (Assign == 1) *dest = WrapAdd(*dest, x);
  else if constexpr (Assign == 2) *dest = WrapSub(*dest, x);
  else if constexpr (Assign == 3) *dest = WrapMul(*dest, x);
  else if (x != 0) *dest = WrapDiv(*dest, x);  // 4: a constant divisor, never 0 when compiled
}

template <int Assign, int Calc>
inline void Fast_VariableForm(const Game_EventCommand& c, const Fast_SetCache& k) {
  const Game_FastOperand* ops = c.operands.data();
  int32_t* dest = FastOp_Pointer(ops[0], k);
  if (dest) Fast_FormCore<Assign, Calc>(dest, FastOp_Read(ops[1], k), FastOp_Read(ops[2], k));
}

// ---- Bound operands ------------------------------------------------------------------------------
// A prepared command runs on the integers its operands were bound to (`Game_FastOperand::p`) while
// the storage epoch it was bound for is current; otherwise it is bound again first, with every
// bound checked. A read whose storage is gone reads this zero; a destination that is gone is bound
// to the sink, which nothing reads.
extern const int32_t Fast_Zero;
extern int32_t Fast_Sink;

// Binds the operands of a prepared variable operation or condition for the current epoch. False:
// an operand cannot be bound (a database cell, which may move at any write): the command then runs
// through its descriptors.
bool Fast_Bind(Game_EventCommand& c);

inline bool Fast_Bound(Game_EventCommand& c, uint32_t epoch) { return c.fastEpoch == epoch || Fast_Bind(c); }

// The fast codes 210,000 + 10 a + b on bound operands.
template <int Assign, int Calc>
inline void Fast_BoundVariable(const Game_FastOperand* ops) {
  Fast_FormCore<Assign, Calc>(ops[0].p, *ops[1].p, *ops[2].p);
}
// With a literal Y, read from the operand itself.
template <int Assign, int Calc>
inline void Fast_BoundVariableLiteral(const Game_FastOperand* ops) {
  Fast_FormCore<Assign, Calc, false>(ops[0].p, *ops[1].p, ops[2].a);
}

// The set and element of a variable-set ID less 2,000,000 (at most 999,999): one multiply and
// shift, exact over that range, where a compiler may emit a division in code it deems rare.
inline uint32_t Fast_SetOf(uint32_t rel) { return static_cast<uint32_t>((uint64_t{rel} * 2814749768u) >> 48); }

// A plain operand that is a number or names a variable-set element: its value as the resolution
// gives it (an element the set lacks reads 0), `touched` set when an element was read. False: any
// other kind of ID, left to the resolution.
inline bool Fast_PlainOperand(int32_t id, const Fast_SetCache& k, int32_t* value, bool* touched) {
  const uint32_t rel = static_cast<uint32_t>(id) - 2000000u;
  if (__builtin_expect(rel < k.size[0], 1)) {  // a normal variable, the common case (never a number: those are below 1,000,000)
    *value = k.base[0][rel];
    *touched = true;
    return true;
  }
  if (id < 1000000) {
    *value = id;
    return true;
  }
  if (rel > 999999u) return false;
  const uint32_t set = Fast_SetOf(rel), n = rel - set * 100000;
  *value = n < k.size[set] ? k.base[set][n] : 0;
  *touched = true;
  return true;
}

// The same for a right-hand side, a number about as often as a variable: numbers are looked for
// first (no number is a variable ID, so the order changes nothing but the branches taken).
inline bool Fast_PlainRightOperand(int32_t id, const Fast_SetCache& k, int32_t* value, bool* touched) {
  if (id < 1000000) {
    *value = id;
    return true;
  }
  return Fast_PlainOperand(id, k, value, touched);
}

// The helpers of the variable operation that are not worth inlining.
int32_t Fast_RandomBetween(int32_t a, int32_t b);
int32_t Fast_Angle(int32_t a, int32_t b);
int32_t Fast_Sine(double x);
int32_t Fast_Cosine(double x);

// Set before every command: the map re-selects its event pages before the next event start.
extern uint8_t Interp_EventRefreshFlag;

// ---- The plain variable operation's arithmetic (code 121 as read) -----------------------------------
// Sums, differences and products in 64 bits saturated to +-2,000,000,000; quotients and absolute
// values exact, only the one result beyond 32 bits (INT_MIN / -1, abs(INT_MIN)) saturating.
constexpr int64_t Fast_SaturationLimit = 2000000000;
constexpr int32_t Fast_ClampLimit = 999999;

inline int32_t Fast_Saturate(int64_t v) {
  return static_cast<int32_t>(v < -Fast_SaturationLimit ? -Fast_SaturationLimit
                                                        : v > Fast_SaturationLimit ? Fast_SaturationLimit : v);
}
inline int32_t Fast_Exact(int64_t v) {
  return v > INT32_MAX ? static_cast<int32_t>(Fast_SaturationLimit) : static_cast<int32_t>(v);
}
// 32-bit division (b != 0), far cheaper than 64-bit.
inline int32_t Fast_Quotient(int32_t a, int32_t b) {
  if (b == -1) return a == INT32_MIN ? static_cast<int32_t>(Fast_SaturationLimit) : -a;
  return a / b;
}
inline int32_t Fast_Remainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// X from A and B. Operators 7 - 15 have no value: 0.
inline __attribute__((always_inline)) int32_t Fast_CalculateInt(int32_t calc, int32_t a, int32_t b) {
  switch (calc) {
    case 0: return Fast_Saturate(int64_t{a} + b);
    case 1: return Fast_Saturate(int64_t{a} - b);
    case 2: return Fast_Saturate(int64_t{a} * b);
    case 3: return Fast_Quotient(a, b == 0 ? 1 : b);
    case 4: return Fast_Remainder(a, b == 0 ? 1 : b);
    case 5: return a & b;
    case 6: return Fast_RandomBetween(a, b);
    default: return 0;
  }
}

// The result of assignment `assign` (0 - 11) of X into the current value C.
inline __attribute__((always_inline)) int32_t Fast_AssignInt(int32_t assign, int32_t c, int32_t x, int32_t a, int32_t b) {
  switch (assign) {
    case 0: return x;
    case 1: return Fast_Saturate(int64_t{c} + x);
    case 2: return Fast_Saturate(int64_t{c} - x);
    case 3: return Fast_Saturate(int64_t{c} * x);
    case 4: return Fast_Quotient(c, x == 0 ? 1 : x);
    case 5: return Fast_Remainder(c, x == 0 ? 1 : x);
    case 6: return c > x ? c : x;
    case 7: return c < x ? c : x;
    case 8: return Fast_Exact(x < 0 ? -int64_t{x} : int64_t{x});
    case 9: return Fast_Angle(a, b);
    case 10: return Fast_Sine(x);
    case 11: return Fast_Cosine(x);
    default: return c;
  }
}

// In real numbers (flag bit 1).
int32_t Fast_AssignReal(int32_t assign, int32_t calc, int32_t current, int32_t a, int32_t b);

// The value a numeric destination gets from its current value and A and B; false when the
// assignment stores nothing.
inline bool Fast_NumberResult(int32_t flags, int32_t current, int32_t a, int32_t b, int32_t* result) {
  const int32_t assign = (flags >> 8) & 15;
  const int32_t calc = (flags >> 12) & 15;
  if (assign >= 12) return false;
  int32_t value;
  if (flags & 0x02)
    value = Fast_AssignReal(assign, calc, current, a, b);
  else
    value = Fast_AssignInt(assign, current, Fast_CalculateInt(calc, a, b), a, b);
  if ((flags & 0x01) && assign != 9)
    value = value < -Fast_ClampLimit ? -Fast_ClampLimit : value > Fast_ClampLimit ? Fast_ClampLimit : value;
  *result = value;
  return true;
}

// The plain integer forms with assignment (0 - 8) and calculation (0 - 5) known at compile time.
template <int Assign, int Calc>
inline int32_t Fast_PlainForm(int32_t current, int32_t a, int32_t b) {
  return Fast_AssignInt(Assign, current, Fast_CalculateInt(Calc, a, b), a, b);
}

// The plain variable operation (code 121 as read) when its places are variable-set elements or
// numbers and nothing is traced (`traced`: stores are traced for ValWatch): executed without
// resolving IDs one by one. False: nothing done, the command takes its full path.
// This form leaves marking the store as touched (Fast_MarkPlainStore) to the caller, which may
// do it once for a run of such commands; `v` holds at least five arguments.
// With the flag word given (the command's, or the same word known to hold no bit but the
// assignment and calculation).
inline __attribute__((always_inline)) bool Fast_PlainVariableFlags(const int32_t* v, const Fast_SetCache& k,
                                                                   int32_t flags) {
  // Indirect places, ranges and the database-cell form keep the full path with its reports.
  if (flags & (0x10 | 0x20 | 0x40 | 0x10000)) return false;
  const uint32_t rel = static_cast<uint32_t>(v[1]) - 2000000u;
  int32_t* place;
  if (__builtin_expect(rel < k.size[0], 1)) {  // a normal variable, the common case
    place = k.base[0] + rel;
  } else {
    if (rel > 999999u) return false;
    const uint32_t set = Fast_SetOf(rel), n = rel - set * 100000;
    if (n >= k.size[set]) return false;  // no storage: the write path reports it
    place = k.base[set] + n;
  }
  int32_t a, b;
  bool touched = true;
  if (__builtin_expect(flags & 0x04, 0)) a = v[2];
  else if (!Fast_PlainOperand(v[2], k, &a, &touched)) return false;
  if (__builtin_expect(flags & 0x08, 0)) b = v[3];
  else if (!Fast_PlainRightOperand(v[3], k, &b, &touched)) return false;
  int32_t& dest = *place;
  if (flags & 0x02) {
    Fast_NumberResult(flags, dest, a, b, &dest);
    return true;
  }
  int32_t value;
  // Calculation and assignment in one switch: one jump to straight-line arithmetic.
  switch ((flags >> 8) & 0xFF) {
#define VZ_PLAIN_FORM(A, C) \
  case C << 4 | A: value = Fast_PlainForm<A, C>(dest, a, b); break;
#define VZ_PLAIN_ROW(C) \
  VZ_PLAIN_FORM(0, C) VZ_PLAIN_FORM(1, C) VZ_PLAIN_FORM(2, C) VZ_PLAIN_FORM(3, C) VZ_PLAIN_FORM(4, C) \
  VZ_PLAIN_FORM(5, C) VZ_PLAIN_FORM(6, C) VZ_PLAIN_FORM(7, C) VZ_PLAIN_FORM(8, C)
    VZ_PLAIN_ROW(0) VZ_PLAIN_ROW(1) VZ_PLAIN_ROW(2) VZ_PLAIN_ROW(3) VZ_PLAIN_ROW(4) VZ_PLAIN_ROW(5)
#undef VZ_PLAIN_ROW
#undef VZ_PLAIN_FORM
    default:  // random numbers, angles, sines, and assignments that store nothing
      Fast_NumberResult(flags, dest, a, b, &dest);
      return true;
  }
  if (flags & 0x01) value = value < -Fast_ClampLimit ? -Fast_ClampLimit : value > Fast_ClampLimit ? Fast_ClampLimit : value;
  dest = value;
  return true;
}

inline __attribute__((always_inline)) bool Fast_PlainVariableUnmarked(const int32_t* v, const Fast_SetCache& k) {
  const int32_t flags = v[4];
  // The common word, an assignment and a calculation and nothing else, in a copy of its own
  // where every test of another bit is known at compile time.
  if (__builtin_expect((flags & ~0xFF00) == 0, 1)) return Fast_PlainVariableFlags(v, k, flags & 0xFF00);
  return Fast_PlainVariableFlags(v, k, flags);
}

// Every set element read or written clears the map override, as the resolution does.
inline void Fast_MarkPlainStore() {
  Var_Running.mapOverride = -1;
  Interp_EventRefreshFlag = 1;
}

inline __attribute__((always_inline)) bool Fast_PlainVariable(const Game_EventCommand& c, const Fast_SetCache& k,
                                                              bool traced) {
  if (c.args.size() < 5 || traced || !Fast_PlainVariableUnmarked(c.args.data(), k)) return false;
  Fast_MarkPlainStore();
  return true;
}

// The compiled variable operation: assignment `assign` of X into the destination, X from A and B
// by calculation `calc` (kind 1) or X = A (kind 2). Plain 32-bit arithmetic that wraps; "/=" by 0
// leaves the destination, "%=" by 0 gives 0; calculations 7 - 15 give 0.
inline void Fast_VariableCore(int32_t* dest, int32_t a, int32_t b, int32_t kind, int32_t assign, int32_t calc) {
  int32_t x = a;
  if (kind != 2) {
    switch (calc) {
      case 0: x = WrapAdd(a, b); break;
      case 1: x = WrapSub(a, b); break;
      case 2: x = WrapMul(a, b); break;
      case 3: x = WrapDiv(a, b == 0 ? 1 : b); break;
      case 4: x = WrapMod(a, b == 0 ? 1 : b); break;
      case 5: x = a & b; break;
      case 6: x = Fast_RandomBetween(a, b); break;
      default: x = 0; break;
    }
  }
  const int32_t cur = *dest;
  switch (assign) {
    case 0: *dest = x; break;
    case 1: *dest = WrapAdd(cur, x); break;
    case 2: *dest = WrapSub(cur, x); break;
    case 3: *dest = WrapMul(cur, x); break;
    case 4: if (x != 0) *dest = WrapDiv(cur, x); break;
    case 5: *dest = x == 0 ? 0 : WrapMod(cur, x); break;
    case 6: *dest = cur > x ? cur : x; break;
    case 7: *dest = cur < x ? cur : x; break;
    case 8: *dest = x < 0 ? WrapSub(0, x) : x; break;
    case 9: *dest = Fast_Angle(a, b); break;
    case 10: *dest = Fast_Sine(x); break;
    case 11: *dest = Fast_Cosine(x); break;
    default: break;
  }
}

// Through the descriptors (operands that cannot be bound).
inline void Fast_ExecuteVariable(const Game_EventCommand& c, int32_t kind, int32_t assign,
                                 int32_t calc, const Fast_SetCache& k) {
  const Game_FastOperand* ops = c.operands.data();
  int32_t* dest = FastOp_Pointer(ops[0], k);
  if (!dest) return;  // its storage is gone: nothing to store into
  Fast_VariableCore(dest, FastOp_Read(ops[1], k), FastOp_Read(ops[2], k), kind, assign, calc);
}

// On bound operands, with the kind, assignment and calculation of jump targets 0 - 2.
inline void Fast_ExecuteBoundVariable(const Game_EventCommand& c) {
  const Game_FastOperand* ops = c.operands.data();
  const int32_t* t = c.jumpTargets.data();
  Fast_VariableCore(ops[0].p, *ops[1].p, *ops[2].p, t[0], t[1], t[2]);
}

// A condition of the compiled branch: operator 0 - 6 (above 6: false). Operators 0 - 5 read one
// bit of a mask by the order of the two sides (0 less, 1 equal, 2 greater) instead of jumping
// through a table of their own.
inline bool Fast_Compare(int32_t op, int32_t left, int32_t right) {
  if (__builtin_expect(static_cast<uint32_t>(op) > 5, 0)) return op == 6 && (left & right) == right;
  //                              >       >=      ==      <=      <       !=
  constexpr uint8_t kHolds[6] = {0b100, 0b110, 0b010, 0b011, 0b001, 0b101};
  const unsigned order = static_cast<unsigned>(left > right) + static_cast<unsigned>(left >= right);
  return (kHolds[op] >> order) & 1;
}

// Operator `Op` (0 - 6) known at compile time.
template <int Op>
inline bool Fast_CompareOp(int32_t left, int32_t right) {
  if constexpr (Op == 0) return left > right;
  else if constexpr (Op == 1) return left >= right;
  else if constexpr (Op == 2) return left == right;
  else if constexpr (Op == 3) return left <= right;
  else if constexpr (Op == 4) return left < right;
  else if constexpr (Op == 5) return left != right;
  else return (left & right) == right;
}
#define VZ_FAST_COMPARE_OPS(X) X(0) X(1) X(2) X(3) X(4) X(5) X(6)

// Where a prepared branch of one to four conditions goes (jump targets 1 - 10, operands in
// pairs): the case of the first condition that holds, else the else case or the end of the branch.
template <class Read>
inline int32_t Fast_ConditionLineWith(const Game_EventCommand& c, Read read) {
  const std::vector<int32_t>& t = c.jumpTargets;
  const int32_t count = t[1] < 4 ? t[1] : 4;
  for (int32_t j = 0; j < count; ++j) {
    const size_t pair = static_cast<size_t>(2 * j);
    if (pair + 1 >= c.operands.size()) break;
    if (Fast_Compare(t[static_cast<size_t>(2 + j)], read(c.operands[pair]), read(c.operands[pair + 1])))
      return t[static_cast<size_t>(6 + j)];
  }
  return t[10];
}

inline int32_t Fast_ConditionLine(const Game_EventCommand& c, const Fast_SetCache& k) {
  return Fast_ConditionLineWith(c, [&k](const Game_FastOperand& o) { return FastOp_Read(o, k); });
}

inline int32_t Fast_BoundConditionLine(const Game_EventCommand& c) {
  return Fast_ConditionLineWith(c, [](const Game_FastOperand& o) { return *o.p; });
}
