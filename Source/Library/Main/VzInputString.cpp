// Text input: the character buffer that the window procedure fills, the module's start and end,
// and the line-editor fields that take the buffer's characters once per pump pass.
#include "VzInputString.h"

#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFont.h"
#include "VzInput.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/WinInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace VuZor {

// Edits and draws text fields from a ring of UTF-16 units. InputString_StockChar puts units in,
// and InputString_Process takes whole characters out and lets Apply change the field named by
// ActiveField; editing keys travel in the same ring as control codes. Callers hold handles that
// name a slot in Fields, and LayoutText serves both to measure and to draw. All of this shares
// InputStringState, which InputString_InitCharBuffer zeroes, so that call has to come before the
// first field is created.
INPUT_STRING_STATE InputStringState;

namespace {

constexpr int kMaxFieldLength = 1 << 20;  // units; a larger maximum is taken as this
constexpr int kEditCodes[9] = {0x10, 0x15, 0x17, 0x19, 0x1A, 0x1C, 0x1D, 0x1E, 0x1F};

INPUT_CHAR_BUFFER& Buf() { return InputStringState.Buffer; }
// Equal positions mean an empty ring, so one slot stays unused and the ring is full when the write
// position's successor is the read position.
int Next(int pos) { return pos == INPUT_CHAR_RING - 1 ? 0 : pos + 1; }
bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int HandleSlot(int handle) {
  // A handle holds the slot in bits 0-15, the check number in bits 18-25 and the type in bits
  // 26-30: slot 3 with check 5 is 3 | (5 << 18) | (type << 26). The check number tells a deleted
  // field's handle from that of a newer field in the same slot.
  if (handle < 0 || ((handle >> 26) & 0x1F) != TEXT_INPUT_HANDLE_TYPE) return -1;
  int slot = handle & 0xFFFF;
  int check = (handle >> 18) & 0xFF;
  if (slot >= TEXT_INPUT_FIELD_MAX) return -1;
  const TEXT_INPUT_FIELD& f = InputStringState.Fields[slot];
  if (!f.InUse || f.Check != check) return -1;
  return slot;
}

// Length of UTF-16 text in units of the library's char format.
int CharFormatUnits(const char16_t* text, int units) {
  if (units <= 0) return 0;
  const int charFormat = Char_GetCurrentCharFormat();
  const int unitSize = std::max(1, Char_GetUnitSize(charFormat));
  // With no destination the conversion only reports the size in bytes, terminator included, which
  // the next line takes off: 3 bytes at unit size 1 are 2 units.
  int bytes = Char_ConvertString(text, units, Char_GetCurrentWideFormat(), nullptr, 0, charFormat);
  return bytes > unitSize ? (bytes - unitSize) / unitSize : 0;
}

int CharUnitsAt(const char16_t* text, int length, int pos) {
  // A lone half of a pair counts as one unit, so a walk over the text still moves on.
  return (pos + 1 < length && IsHigh(text[pos]) && IsLow(text[pos + 1])) ? 2 : 1;
}
int CharUnitsBefore(const char16_t* text, int pos) {
  return (pos >= 2 && IsLow(text[pos - 1]) && IsHigh(text[pos - 2])) ? 2 : 1;
}

// Tells whether the key is down now, not when the character being applied was stocked.
bool ShiftDown() { return Input_CheckKey(42) == 1 || Input_CheckKey(54) == 1; }
bool CtrlDown() { return Input_CheckKey(29) == 1 || Input_CheckKey(157) == 1; }

void RemoveUnits(TEXT_INPUT_FIELD& f, int at, int count) {
  // Moves the tail down over the gap. Cursor, selection and DrawStart are left alone, so callers
  // must bring them back within the new Length.
  std::memmove(f.Text + at, f.Text + at + count, static_cast<size_t>(f.Length - at - count) * 2);
  f.Length -= count;
  f.Text[f.Length] = 0;
}

// Lines are divided by the line feed (10) alone; a position just after one is already a line
// start.
int LineStart(const TEXT_INPUT_FIELD& f, int pos) {
  while (pos > 0 && f.Text[pos - 1] != 10) --pos;
  return pos;
}
int LineEnd(const TEXT_INPUT_FIELD& f, int pos) {
  while (pos < f.Length && f.Text[pos] != 10) ++pos;
  return pos;
}
// The unit position of character column col on the line starting at start (or the line's end).
int ColumnPos(const TEXT_INPUT_FIELD& f, int start, int col) {
  int pos = start, end = LineEnd(f, start);
  // Columns count characters, not units, so the result does not land inside a surrogate pair.
  // Column 5 on a line of three characters gives the line's end.
  for (int c = 0; c < col && pos < end; ++c) pos += CharUnitsAt(f.Text, f.Length, pos);
  return std::min(pos, end);
}
int ColumnOf(const TEXT_INPUT_FIELD& f, int pos) {
  int start = LineStart(f, pos);
  return InputString_CountChars(f.Text + start, pos - start);
}

void CopySelection(const TEXT_INPUT_FIELD& f) {
  // SelectEnd may lie before SelectStart. Callers must have a selection, as -1 here would begin
  // before the text.
  int a = std::min(f.SelectStart, f.SelectEnd), b = std::max(f.SelectStart, f.SelectEnd);
  std::vector<char16_t> text(f.Text + a, f.Text + b);
  text.push_back(0);
  Base_SetClipboardText(text.data());
}

void Insert(TEXT_INPUT_FIELD& f, const char16_t* c, int n) {
  // The selection goes first, so the checks and lengths below apply to the text that remains.
  if (f.SelectStart != -1) InputString_DeleteSelection(&f);
  if (f.NumbersOnly) {
    // Digits pass anywhere, a minus only with the cursor at 0, and a point only while the text has
    // none: a second point in 12.5 is refused.
    bool ok = (c[0] >= u'0' && c[0] <= u'9') || (c[0] == u'-' && f.Cursor == 0) ||
              (c[0] == u'.' && std::find(f.Text, f.Text + f.Length, u'.') == f.Text + f.Length);
    if (!ok || n != 1) return;
  }
  // The maximum holds both for UTF-16 units and for char-format units, since one character can
  // differ in size between the two. With a maximum of 3 one-unit characters, typing x into abc
  // after a drops c and gives axb; typing it at the end gives abx.
  int F = CharFormatUnits(c, n);
  int E = CharFormatUnits(f.Text, f.Length);
  if (f.SingleByteOnly && F != 1) return;
  if (f.DoubleByteOnly && F == 1) return;
  // A full field makes room by dropping characters from its end.
  while (E + F > f.MaxLength || f.Cursor + n > f.MaxLength || f.Length + n > f.MaxLength) {
    // Nothing is left to drop, so the character alone is larger than the field and is refused.
    if (f.Length == 0) return;
    int units = CharUnitsBefore(f.Text, f.Length);
    int at = f.Length - units;
    E -= CharFormatUnits(f.Text + at, units);
    bool atEnd = f.Cursor == f.Length;
    RemoveUnits(f, at, units);
    if (atEnd || f.Cursor > f.Length) f.Cursor = f.Length;
    f.DrawStart = std::min(f.DrawStart, f.Length);
  }
  // The loop has made Length + n at most MaxLength, so the shifted tail and the terminator stay
  // inside the UTF-16 half of the block.
  std::memmove(f.Text + f.Cursor + n, f.Text + f.Cursor, static_cast<size_t>(f.Length - f.Cursor) * 2);
  std::memcpy(f.Text + f.Cursor, c, static_cast<size_t>(n) * 2);
  f.Cursor += n;
  f.Length += n;
  f.Text[f.Length] = 0;
}

// Moves the cursor; the selection follows Shift.
void MoveCursor(TEXT_INPUT_FIELD& f, int to, bool shift) {
  if (shift) {
    // SelectStart is the anchor and stays while SelectEnd goes with the cursor: moving from 5 to 3
    // with Shift gives 5 and 3, in that order.
    if (f.SelectStart == -1) f.SelectStart = f.Cursor;
    f.SelectEnd = to;
  } else {
    f.SelectStart = f.SelectEnd = -1;
  }
  f.Cursor = to;
}

// The text goes through the ring, not straight into the field, so each pasted character passes the
// same rules as a typed one. InputString_Process is still in its loop and takes the characters up
// in the same pass.
void Paste(const TEXT_INPUT_FIELD& f) {
  int bytes = Base_GetClipboardText(nullptr);
  if (bytes <= 0) return;
  std::vector<char16_t> text(static_cast<size_t>(bytes) / 2 + 2, 0);
  if (Base_GetClipboardText(text.data()) < 0) return;
  for (size_t i = 0; i < text.size() && text[i]; ++i) {
    // In a single-line field a stocked 13 would finish the field in the middle of the paste.
    if (!f.MultiLine && (text[i] == 13 || text[i] == 10)) continue;
    InputString_StockChar(text[i]);
  }
}

// Applies one character; false once the field is finished.
bool Apply(TEXT_INPUT_FIELD& f, const char16_t* c, int n) {
  INPUT_STRING_STATE& s = InputStringState;
  const int code = c[0];
  // A selection can be set and yet empty, after Shift and a move that went nowhere; there is then
  // nothing to copy.
  const bool hasSel = f.SelectStart != -1 && f.SelectStart != f.SelectEnd;
  if (n == 1) {
    switch (code) {
      case 3:
        if (hasSel) CopySelection(f);
        return true;
      case 8:
        if (f.SelectStart != -1) {
          InputString_DeleteSelection(&f);
        } else if (f.Cursor > 0) {
          int units = CharUnitsBefore(f.Text, f.Cursor);
          bool lineFeed = f.Text[f.Cursor - 1] == 10;
          RemoveUnits(f, f.Cursor - units, units);
          f.Cursor -= units;
          // Deleting the line feed above the first drawn line joins two lines, so drawing has to
          // start from the beginning of the joined line or the cursor would be out of view.
          if (lineFeed && f.Cursor <= f.DrawStart) f.DrawStart = LineStart(f, f.Cursor);
          f.DrawStart = std::min(f.DrawStart, f.Length);
        }
        return true;
      // Tab is swallowed and does not enter the text.
      case 9:
        return true;
      case 13:
        if (f.MultiLine) {
          const char16_t lf = 10;
          Insert(f, &lf, 1);
          return true;
        }
        // Enter ends a single-line field. The false result stops InputString_Process, so
        // characters behind the Enter stay in the ring.
        f.Finished = 1;
        s.ActiveField = -1;
        return false;
      // Deletes forward: the character at the cursor or, if there is one, the selection, which
      // Shift copies to the clipboard first.
      case 0x10:
        if (f.SelectStart == -1) {
          if (f.Cursor < f.Length) RemoveUnits(f, f.Cursor, CharUnitsAt(f.Text, f.Length, f.Cursor));
        } else if (ShiftDown()) {
          if (hasSel) CopySelection(f);
          InputString_DeleteSelection(&f);
        } else {
          InputString_DeleteSelection(&f);
        }
        return true;
      case 22:
        Paste(f);
        return true;
      case 24:
        if (hasSel) {
          CopySelection(f);
          InputString_DeleteSelection(&f);
        }
        return true;
      case 0x19: {
        int to = CtrlDown() ? f.Length : LineEnd(f, f.Cursor);
        MoveCursor(f, to, ShiftDown());
        return true;
      }
      case 0x1A: {
        if (CtrlDown()) {
          MoveCursor(f, 0, ShiftDown());
        } else if (f.Cursor > 0) {
          MoveCursor(f, LineStart(f, f.Cursor), ShiftDown());
        }
        return true;
      }
      case 27:
        // Both flags are set, as Finished stops the editing and Cancelled makes
        // InputString_GetKeyInputState answer 2 and not 1. A field without CancelValid ignores the
        // key.
        if (f.CancelValid) {
          f.Cancelled = 1;
          f.Finished = 1;
          s.ActiveField = -1;
          return false;
        }
        return true;
      case 0x1C:
        if (f.Cursor < f.Length) MoveCursor(f, f.Cursor + CharUnitsAt(f.Text, f.Length, f.Cursor), ShiftDown());
        return true;
      case 0x1D:
        if (f.Cursor > 0) {
          int to = f.Cursor - CharUnitsBefore(f.Text, f.Cursor);
          bool lineFeed = f.Text[to] == 10;
          MoveCursor(f, to, ShiftDown());
          if (lineFeed && f.Cursor <= f.DrawStart) f.DrawStart = LineStart(f, f.Cursor);
        }
        return true;
      case 0x1E: {
        if (f.Cursor == 0) return true;
        bool shift = ShiftDown();
        int start = LineStart(f, f.Cursor);
        if (start == 0) {
          // The move to the same place still matters: it drops the selection, or starts one when
          // Shift is held.
          MoveCursor(f, f.Cursor, shift);  // first line: the cursor stays
        } else {
          // start - 1 is the line feed that ends the line above. In abcd, line feed, xy with the
          // cursor at 7, start is 5 and the column 2, so the cursor goes to 2.
          int prevStart = LineStart(f, start - 1);
          int to = f.Cursor == start ? prevStart : ColumnPos(f, prevStart, ColumnOf(f, f.Cursor));
          MoveCursor(f, to, shift);
        }
        f.DrawStart = std::min(f.DrawStart, f.Cursor);
        return true;
      }
      case 0x1F: {
        if (f.Cursor == f.Length) return true;
        bool shift = ShiftDown();
        int end = LineEnd(f, f.Cursor);
        if (end == f.Length) {
          MoveCursor(f, f.Cursor, shift);  // last line: the cursor stays
        } else {
          // end + 1 is the first position after the line feed. A shorter line below takes the
          // cursor at its end: from 3 in the same text it goes to 7.
          MoveCursor(f, ColumnPos(f, end + 1, ColumnOf(f, f.Cursor)), shift);
        }
        return true;
      }
      default:
        break;
    }
  }
  Insert(f, c, n);
  return true;
}

// Two halves of 2 * maxLength + 2 bytes each, the UTF-16 text and TextChar. At the largest
// maximum, 1 << 20, this is 4194308, which fits an int.
int BlockBytesFor(int64_t maxLength) { return static_cast<int>(4 * maxLength + 4); }

}  // namespace

// ---- Character buffer ----------------------------------------------------------------------------

int InputString_StockChar(int unit) {
  INPUT_CHAR_BUFFER& b = Buf();
  // A full ring refuses the new unit and keeps those already waiting.
  if (Next(b.WritePos) == b.ReadPos) return -1;
  b.Units[b.WritePos] = static_cast<char16_t>(unit);
  b.WritePos = Next(b.WritePos);
  return 0;
}

int InputString_IsCharBufferFull() { return Next(Buf().WritePos) == Buf().ReadPos ? 1 : 0; }

int InputString_IsEditCode(int code) {
  for (int c : kEditCodes)
    if (c == code) return 1;
  return 0;
}

int InputString_GetChar(char16_t out[3], int take) {
  INPUT_CHAR_BUFFER& b = Buf();
  // The result is the number of units in the character, 0 if none is ready. Without take the read
  // position is put back at the end, so the call only peeks.
  out[0] = out[1] = 0;
  if (b.ReadPos == b.WritePos) return 0;
  int start = b.ReadPos;
  char16_t u = b.Units[b.ReadPos];
  b.ReadPos = Next(b.ReadPos);
  out[0] = u;
  int count = 1;
  // The two halves of a pair are stocked by separate calls, so the second may not have arrived.
  // The 0 returned then ends the loop of InputString_Process until a later pass.
  if (!InputString_IsEditCode(u) && IsHigh(u)) {
    if (b.ReadPos == b.WritePos) {
      // The half pair waits for its partner.
      b.ReadPos = start;
      out[0] = 0;
      return 0;
    }
    out[1] = b.Units[b.ReadPos];
    b.ReadPos = Next(b.ReadPos);
    count = 2;
  }
  if (!take) b.ReadPos = start;
  return count;
}

int InputString_SurrogatePart(const char16_t* text, int index) {
  if (!text || index < 0) return -1;
  for (int i = 0;; ++i) {
    if (text[i] == 0) return -1;
    // Reading text[i + 1] is within the text, as text[i] is not the terminator. For a followed by
    // a pair, indexes 0, 1 and 2 give 0 for a single unit, 1 for the first half and 2 for the
    // second; index 3 gives -1.
    bool pair = IsHigh(text[i]) && IsLow(text[i + 1]);
    if (i == index) return pair ? 1 : 0;
    if (pair) {
      ++i;
      if (i == index) return 2;
    }
  }
}

int InputString_CountChars(const char16_t* text, int n) {
  int count = 0;
  // Stops at n or at a terminator, whichever comes first; a pair cut off by n counts as one
  // character.
  for (int i = 0; i < n && text[i]; ++i, ++count)
    if (IsHigh(text[i]) && i + 1 < n && IsLow(text[i + 1])) ++i;
  return count;
}

int InputString_ClearCharBuffer() {
  INPUT_CHAR_BUFFER& b = Buf();
  if (System_ProcessMessagesUnlocked() == 0) {
    char16_t c[3] = {};
    int n = InputString_GetChar(c, 1);
    if (n > 0) {
      std::memset(b.Stage, 0, sizeof(b.Stage));
      Char_ConvertString(c, n, Char_GetCurrentWideFormat(), b.Stage, sizeof(b.Stage) - 4, Char_GetCurrentCharFormat());
      // The converted text is dropped byte by byte, a pump pass before each further byte, so that
      // characters still on their way arrive and are dropped with it.
      for (int i = 1; i < static_cast<int>(sizeof(b.Stage)) && b.Stage[i] != 0; ++i)
        if (System_ProcessMessagesUnlocked() != 0) break;
    }
  }
  std::memset(b.Stage, 0, sizeof(b.Stage));
  b.StageCount = 0;
  // Empties the ring whatever the steps above did; old units need no clearing, because they are
  // overwritten before they are read.
  b.ReadPos = b.WritePos = 0;
  const IME_STATE& ime = InputStringState.Ime;
  HWND window = WindowState.MainWindow;
  // A composition still open in the input method would deliver its text after the clearing, so it
  // is cancelled too.
  if (window && ime.ImeEnabled && ime.ImeOpen && WinAPIData.ImmGetContext) {
    HIMC context = WinAPIData.ImmGetContext(window);
    if (context) {
      InputStringState.Ime.CompString[0] = 0;
      WinAPIData.ImmNotifyIME(context, 0x15 /* NI_COMPOSITIONSTR */, 4 /* CPS_CANCEL */, 0);
      WinAPIData.ImmReleaseContext(window, context);
    }
  }
  return 0;
}

int InputString_InitCharBuffer() {
  WinAPI_LoadOnFirstUse();
  Log_AddTextUtf16(u"文字コードバッファの初期化を行います... ");
  INPUT_STRING_STATE& s = InputStringState;
  // These four input method settings outlive the zeroing of the whole state. The fields do not:
  // their text pointers would be lost, so no field may be in use here.
  IME_STATE kept = s.Ime;
  std::memset(&s, 0, sizeof(s));
  s.Ime.ImeUseSetting = kept.ImeUseSetting;
  s.Ime.ImeEnabled = kept.ImeEnabled;
  s.Ime.TextServicesDisable = kept.TextServicesDisable;
  s.Ime.SavedContext = kept.SavedContext;
  HWND window = WindowState.MainWindow;
  if (!s.Ime.ImeEnabled && window && WinAPIData.ImmAssociateContext) {
    HIMC previous = WinAPIData.ImmAssociateContext(window, nullptr);
    // A window already detached gives null, which must not replace the context saved by an earlier
    // run.
    if (previous) s.Ime.SavedContext = previous;
  }
  for (int i = 0; i < IME_COLOUR_COUNT; ++i) InputString_ResetColor(i);
  // The text services of the desktop need no set-up here: the input method reaches the window as
  // its composition messages.
  s.ActiveField = -1;
  // -1 makes InputString_DrawField use the default font.
  s.FieldFont = -1;
  s.BlinkOn = 0;
  s.BlinkPeriod = 500;
  s.CursorShown = 1;
  Log_AddTextUtf16(u"完了しました\n");
  return 0;
}

int InputString_TerminateCharBuffer() {
  InputString_FreeCandidateList();
  return 0;
}

// ---- Fields ---------------------------------------------------------------------------------------

TEXT_INPUT_FIELD* InputString_GetField(int handle) {
  // The pointer leads into the Fields array, whose slot can be reset and reused, so keep the
  // handle and look the field up again.
  int slot = HandleSlot(handle);
  return slot < 0 ? nullptr : &InputStringState.Fields[slot];
}

int InputString_CreateField(int maxLength, int cancelValid, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                            int multiLine) {
  if (maxLength <= 0) return -1;
  maxLength = std::min(maxLength, kMaxFieldLength);
  INPUT_STRING_STATE& s = InputStringState;
  int slot = -1;
  for (int i = 0; i < TEXT_INPUT_FIELD_MAX && slot < 0; ++i)
    if (!s.Fields[i].InUse) slot = i;
  if (slot < 0) return -1;
  TEXT_INPUT_FIELD& f = s.Fields[slot];
  f = TEXT_INPUT_FIELD{};
  const int64_t bytes = BlockBytesFor(maxLength);
  uint8_t* block = static_cast<uint8_t*>(VZ_ALLOC("VzInputString", static_cast<size_t>(bytes)));
  if (!block) return -1;
  std::memset(block, 0, static_cast<size_t>(bytes));
  f.Text = reinterpret_cast<char16_t*>(block);
  // TextChar begins right behind the UTF-16 half in the same block: for a maximum of 10, at byte
  // 22 of 44. DeleteSlot therefore frees Text alone.
  f.TextChar = block + 2 * static_cast<int64_t>(maxLength) + 2;
  f.TextCharSize = 2 * maxLength + 2;
  f.MaxLength = maxLength;
  f.CancelValid = cancelValid;
  f.SingleByteOnly = singleByteOnly;
  f.NumbersOnly = numbersOnly;
  f.DoubleByteOnly = doubleByteOnly;
  f.MultiLine = multiLine;
  // Set only after the allocation has succeeded, so a failure above leaves the slot free.
  f.InUse = 1;
  f.Check = s.FieldCheckCounter;
  // The counter runs from 0 to 254 and starts over, so it fits the handle's eight bits, and an old
  // handle to a reused slot is refused until the same number comes round.
  s.FieldCheckCounter = s.FieldCheckCounter >= 254 ? 0 : s.FieldCheckCounter + 1;
  f.SelectStart = f.SelectEnd = -1;
  if (!singleByteOnly) s.Ime.FieldWantsIme = 1;
  InputString_RefreshImeState(0);
  InputString_ClearCharBuffer();
  return slot | (f.Check << 18) | (TEXT_INPUT_HANDLE_TYPE << 26);
}

namespace {
void DeleteSlot(int slot) {
  INPUT_STRING_STATE& s = InputStringState;
  TEXT_INPUT_FIELD& f = s.Fields[slot];
  // Built before the slot is reset, because the reset wipes Check and the comparison with
  // ActiveField needs it.
  int handle = slot | (f.Check << 18) | (TEXT_INPUT_HANDLE_TYPE << 26);
  Memory_Free(f.Text);
  f = TEXT_INPUT_FIELD{};
  if (s.ActiveField == handle) s.ActiveField = -1;
  bool any = false;
  // The input method stays wanted while some field is left; the last deletion turns the wish off.
  for (const TEXT_INPUT_FIELD& other : s.Fields) any = any || other.InUse;
  if (!any) {
    s.Ime.FieldWantsIme = 0;
    InputString_RefreshImeState(0);
  }
}
}  // namespace

int InputString_DeleteInputHandle(int handle) {
  int slot = HandleSlot(handle);
  if (slot < 0) return -1;
  DeleteSlot(slot);
  return 0;
}

int InputString_DeleteAllFields() {
  for (int i = 0; i < TEXT_INPUT_FIELD_MAX; ++i)
    if (InputStringState.Fields[i].InUse) DeleteSlot(i);
  InputStringState.ActiveField = -1;
  return 0;
}

int InputString_GetKeyInputState(int handle) {
  TEXT_INPUT_FIELD* f = InputString_GetField(handle);
  if (!f) return -1;
  // Tested first because a cancelled field is finished as well. The answers are 0 while editing, 1
  // finished, 2 cancelled and -1 for a bad handle.
  if (f->Cancelled) return 2;
  return f->Finished ? 1 : 0;
}

int InputString_SetActive(int handle) {
  INPUT_STRING_STATE& s = InputStringState;
  TEXT_INPUT_FIELD* f = nullptr;
  // A negative handle means no field and ends the present editing; a bad one fails before anything
  // has changed.
  if (handle >= 0) {
    f = InputString_GetField(handle);
    if (!f) return -1;
  }
  InputString_ResetCursorBlink();
  // A field already being edited keeps its selection and the waiting characters. One that has
  // finished goes on and is opened again with its text kept.
  if (f && handle == s.ActiveField && !f->Finished) return 0;
  if (s.ActiveField != -1) {
    TEXT_INPUT_FIELD* active = InputString_GetField(s.ActiveField);
    if (!active) return -1;
    active->SelectStart = active->SelectEnd = -1;
  }
  if (!f) {
    s.ActiveField = -1;
    s.Ime.FieldWantsIme = 0;
  } else {
    // Characters typed before the switch must not land in the newly active field.
    InputString_ClearCharBuffer();
    s.ActiveField = handle;
    f->Finished = 0;
    f->Cancelled = 0;
    s.Ime.FieldWantsIme = f->SingleByteOnly ? 0 : 1;
  }
  InputString_RefreshImeState(0);
  return 0;
}

int InputString_GetText(void* buffer, size_t bufferSize, int handle) {
  TEXT_INPUT_FIELD* f = InputString_GetField(handle);
  if (!f) return -1;
  const int charFormat = Char_GetCurrentCharFormat(), wide = Char_GetCurrentWideFormat();
  int needed = Char_ConvertString(f->Text, f->Length, wide, nullptr, 0, charFormat);
  // Call with null first to learn the size in bytes; with a buffer, success is 0 and a buffer that
  // is too small fails without being written.
  if (!buffer) return needed;
  if (needed <= 0 || bufferSize < static_cast<size_t>(needed)) return -1;
  Char_ConvertString(f->Text, f->Length, wide, buffer, bufferSize, charFormat);
  return 0;
}

int InputString_SetTextWide(const char16_t* text, int handle) {
  TEXT_INPUT_FIELD* f = InputString_GetField(handle);
  if (!f || !text) return -1;
  // As many whole characters as the maximum allows, counted both in units and in the char format.
  int n = 0, budget = 0;
  // Stops before the first character that would pass either limit, and keeps pairs whole. With a
  // maximum of 3 and characters of two char-format units each, the first brings budget to 2 and
  // the second would make 4, so one is kept.
  while (text[n]) {
    int units = (IsHigh(text[n]) && IsLow(text[n + 1])) ? 2 : 1;
    int F = CharFormatUnits(text + n, units);
    if (n + units > f->MaxLength || budget + F > f->MaxLength) break;
    budget += F;
    n += units;
  }
  std::memcpy(f->Text, text, static_cast<size_t>(n) * 2);
  f->Text[n] = 0;
  f->Length = f->Cursor = n;
  f->SelectStart = f->SelectEnd = -1;
  f->DrawStart = std::min(f->DrawStart, n);
  InputString_ResetCursorBlink();
  return 0;
}

int InputString_SetText(const void* text, int handle) {
  TEXT_INPUT_FIELD* f = InputString_GetField(handle);
  if (!f || !text) return -1;
  const int charFormat = Char_GetCurrentCharFormat(), wide = Char_GetCurrentWideFormat();
  int bytes = Char_ConvertString(text, -1, charFormat, nullptr, 0, wide);
  if (bytes <= 0) return -1;
  std::vector<char16_t> w(static_cast<size_t>(bytes) / 2 + 2, 0);
  Char_ConvertString(text, -1, charFormat, w.data(), w.size() * 2, wide);
  return InputString_SetTextWide(w.data(), handle);
}

int InputString_DeleteSelection(TEXT_INPUT_FIELD* f) {
  if (!f || f->SelectStart == -1) return 0;
  // Clamped because the text may have become shorter since the selection was made. A selection
  // from 5 back to 2 removes units 2 to 4 and leaves the cursor at 2.
  int a = std::clamp(std::min(f->SelectStart, f->SelectEnd), 0, f->Length);
  int b = std::clamp(std::max(f->SelectStart, f->SelectEnd), 0, f->Length);
  RemoveUnits(*f, a, b - a);
  f->Cursor = a;
  f->SelectStart = f->SelectEnd = -1;
  f->DrawStart = std::min(f->DrawStart, f->Length);
  return 0;
}

int InputString_ResetCursorBlink() {
  InputStringState.BlinkTime = System_GetMillisecondCount();
  InputStringState.CursorShown = 1;
  return 0;
}

int InputString_Process() {
  INPUT_STRING_STATE& s = InputStringState;
  // Runs before the check for an active field, so the input method is restored even when none is
  // being edited.
  if (s.Ime.RestoreStep == 1) InputString_RunImeRestore();
  if (s.ActiveField == -1) return 0;
  TEXT_INPUT_FIELD* f = InputString_GetField(s.ActiveField);
  if (!f) return -1;
  if (f->Finished) return 0;
  char16_t c[3] = {};
  int n;
  // Empties the ring in one pass, including what Paste adds on the way. Each character restarts
  // the blink, so the cursor stays visible while typing.
  while (!f->Finished && (n = InputString_GetChar(c, 1)) > 0) {
    InputString_ResetCursorBlink();
    if (!Apply(*f, c, n)) break;
  }
  return 0;
}

// ---- Drawing ----------------------------------------------------------------------------------------

namespace {

// The values of one InputString_DrawField call that its LayoutText passes share. StartX is where
// every line begins, wrapped ones too, and may lie to the right of Left.
struct FIELD_LAYOUT {
  int StartX, Left, Right, Bottom, LineHeight;
  int FontSize;
  int Scaled;
  double ScaleX;
  double ScaleY;
  int Font;
};

int CharWidth(const FIELD_LAYOUT& l, const char16_t* c, int n) {
  return l.Scaled ? Font_GetStringWidthScaledWide(l.ScaleX, c, 0, n, l.Font, 0)
                  : Font_GetStringWidthWide(c, 0, n, l.Font, 0);
}

// Lays out text[from..to) from (x, y); draws when draw is set. Returns the position after the last
// character and the number of lines begun.
void LayoutText(const FIELD_LAYOUT& l, const TEXT_INPUT_FIELD& f, int from, int to, int x, int y, bool draw, int* outX,
                int* outY, int* lines) {
  const uint32_t* col = InputStringState.Ime.Colours;
  int selA = std::min(f.SelectStart, f.SelectEnd), selB = std::max(f.SelectStart, f.SelectEnd);
  int lineCount = 1;
  // Measuring and drawing take this same walk, so the cursor position found without draw matches
  // the drawn text.
  for (int pos = from; pos < to;) {
    int n = CharUnitsAt(f.Text, f.Length, pos);
    if (f.Text[pos] == 10) {
      x = l.StartX;
      y += l.LineHeight;
      ++lineCount;
      pos += n;
      continue;
    }
    int w = CharWidth(l, f.Text + pos, n);
    // A character that ends exactly on the right edge stays: with Right at 100 and x at 90, width
    // 10 fits and width 11 wraps.
    if (x + w > l.Right) {
      x = l.StartX;
      y += l.LineHeight;
      ++lineCount;
    }
    if (draw) {
      bool selected = f.SelectStart != -1 && pos >= selA && pos < selB;
      if (selected) Graphics_DrawBox(x, y, x + w, y + l.FontSize, col[IME_COLOUR_SELECTION_BACK], 1);
      uint32_t text = selected ? col[IME_COLOUR_SELECTED_TEXT] : col[IME_COLOUR_NORMAL_TEXT];
      uint32_t edge = selected ? col[IME_COLOUR_SELECTED_EDGE] : col[IME_COLOUR_NORMAL_EDGE];
      if (l.Scaled) Font_DrawStringScaledWide(x, y, l.ScaleX, l.ScaleY, f.Text + pos, n, text, l.Font, edge, 0);
      else Font_DrawStringWide(x, y, f.Text + pos, n, text, l.Font, edge, 0);
    }
    x += w;
    pos += n;
  }
  *outX = x;
  *outY = y;
  if (lines) *lines = lineCount;
}

}  // namespace

int InputString_DrawField(int x, int y, int scaled, double scaleX, double scaleY, int handle, int showCandidates) {
  INPUT_STRING_STATE& s = InputStringState;
  TEXT_INPUT_FIELD* f = InputString_GetField(handle);
  if (!f || f->Finished) return -1;
  FIELD_LAYOUT l{};
  l.Font = s.FieldFont == -1 ? Font_GetDefaultFontHandle() : s.FieldFont;
  l.FontSize = Font_GetSize(l.Font);
  if (l.FontSize < 0) l.FontSize = 16;
  if (scaled) l.FontSize = static_cast<int>(l.FontSize * scaleY);
  // A tenth of the size, rounded down, times three is added as spacing: 16 gives 19. The minimum
  // of 1 keeps the division for rows from dividing by zero.
  l.LineHeight = std::max(1, l.FontSize + (l.FontSize / 10) * 3);
  l.Scaled = scaled;
  l.ScaleX = scaleX;
  l.ScaleY = scaleY;
  RECT_I area{};
  Graphics_GetClipArea(&area);
  const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  if (right <= left || bottom <= top) return -1;
  int sx = std::max(x, left), sy = std::max(y, top);
  // A start beyond the right edge is folded onto lower lines: in an area from 0 to 640, x = 700
  // becomes 60 one line down. The check above makes the width positive, so the loop ends.
  while (sx > right) {
    sx -= right - left;
    sy += l.LineHeight;
  }
  l.StartX = sx;
  l.Left = left;
  l.Right = right;
  l.Bottom = bottom;
  int rows = std::max(1, (bottom - sy) / l.LineHeight);

  int ex = 0, ey = 0, lines = 0;
  LayoutText(l, *f, 0, f->Length, sx, sy, false, &ex, &ey, &lines);
  // ey is the top of the last line. If the whole text fits, it is drawn from its beginning;
  // otherwise DrawStart from the last call is kept as far as the cursor stays visible.
  if (ey < bottom - l.LineHeight) {
    f->DrawStart = 0;
  } else if (f->DrawStart > f->Cursor) {
    f->DrawStart = f->Cursor;
  } else {
    // Drops one character at a time from the top until the cursor's line fits, at the latest when
    // DrawStart reaches the cursor.
    while (f->DrawStart < f->Cursor) {
      LayoutText(l, *f, f->DrawStart, f->Cursor, sx, sy, false, &ex, &ey, &lines);
      bool tooLow = rows == 1 ? lines > 1 : ey > bottom - l.LineHeight;
      if (!tooLow) break;
      f->DrawStart += CharUnitsAt(f->Text, f->Length, f->DrawStart);
    }
  }
  int cx = 0, cy = 0;
  LayoutText(l, *f, f->DrawStart, f->Cursor, sx, sy, false, &cx, &cy, nullptr);
  bool active = s.ActiveField == handle;
  if (active && s.CursorShown) {
    // The cursor box wraps onto the next line when it passes the right edge.
    int bx = cx, by = cy, w = 2;
    while (w > 0) {
      // At least one pixel is drawn per turn, so the loop ends even with bx on the edge. With
      // right at 100 and bx at 99, one pixel goes here and one onto the next line.
      int part = std::min(w, std::max(1, right - bx));
      Graphics_DrawBox(bx, by, bx + part, by + l.FontSize, s.Ime.Colours[IME_COLOUR_CURSOR], 1);
      w -= part;
      bx = sx;
      by += l.LineHeight;
    }
  }
  // Drawn after the cursor box, so the text lies over it.
  LayoutText(l, *f, f->DrawStart, f->Length, sx, sy, true, &ex, &ey, nullptr);
  if (active && s.Ime.ImeEnabled && WindowState.MainWindow) {
    // The desktop's input method places its own window at the cursor, in window coordinates.
    double wx = 1.0, wy = 1.0;
    Window_GetSizeScale(&wx, &wy);
    vzplat::Input_SetTextInputRect(WindowState.MainWindow, static_cast<int>(cx * wx), static_cast<int>(cy * wy), 2,
                                   static_cast<int>(l.FontSize * wy));
  }
  // The input method's display comes last, at the cursor position, and so covers the field's text.
  if (active) InputString_DrawIme(cx, cy, scaled, scaleX, scaleY, 5, showCandidates);
  return 0;
}

int InputString_Draw(int x, int y, int handle, int showCandidates) {
  return InputString_DrawField(x, y, 0, 1.0, 1.0, handle, showCandidates);
}

}  // namespace VuZor
