// The fast codes of the common-event speed-up pass and their prepared operands, shared by the
// pass, the dispatcher and the variable operation.
#pragma once

#include <cstdint>

#include "EventCommand.h"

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

// What a prepared operand names. Nothing is kept by address: each execution finds the integer
// again, so a replaced store or a resized database can never leave a stale pointer behind.
enum Interp_FastOperandKind : int32_t {
  FastOp_None = 0,
  FastOp_Literal = 1,     // a: the value
  FastOp_VarSet = 2,      // a: set, b: element
  FastOp_CommonSelf = 3,  // a: common event, b: slot
  FastOp_DbCell = 4,      // a: database kind (0 user, 1 changeable, 2 system), b: type, c: data x 100 + item
  FastOp_DbDefault = 5,   // a: database kind, b: type, c: item (the item's initial value)
};

// The integer an operand names now; null for a literal and for storage that does not exist
// (any more).
int32_t* FastOp_Pointer(const Game_FastOperand& operand);
// Its value: the literal, the integer, or 0 when the storage is gone.
int32_t FastOp_Read(const Game_FastOperand& operand);
// Prepares the operand of variable ID `id` as seen from common event `commonIndex`; false when
// the ID has no fixed integer storage (the general form is kept then).
bool FastOp_FromId(int32_t id, int32_t commonIndex, Game_FastOperand* out);
Game_FastOperand FastOp_MakeLiteral(int32_t value);

// The compiled variable operation: assignment `assign` of X into the destination, X from A and B
// by calculation `calc` (kind 1) or X = A (kind 2). Plain 32-bit arithmetic that wraps.
void Fast_ExecuteVariable(const Game_EventCommand& command, int32_t kind, int32_t assign,
                          int32_t calc);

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
