// The input method: its enabled state, the composition that its messages deliver, its restore
// after re-activation, the colours, and the composition and candidate window the library draws.
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzInputString.h"
#include "VzInputStringWin.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "VzSystemWin.h"
#include "VzWinAPI.h"
#include "VzWindow.h"
#include "vzplat/WinInput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VuZor {

namespace {

IME_STATE& Ime() { return InputStringState.Ime; }

struct RGB {
  int R, G, B;
};
// Indexed by IME_COLOUR, so the rows must stay in the order of that enum: row 8, {255, 255, 0}, is
// IME_COLOUR_IME_BACK. A colour added to the enum needs its row at the same place.
const RGB kStartColours[IME_COLOUR_COUNT] = {
    {255, 255, 255}, {0, 0, 0},   {255, 255, 255}, {0, 0, 0},   {128, 128, 128}, {255, 255, 255}, {0, 0, 0},
    {0, 0, 0},       {255, 255, 0}, {0, 255, 255}, {255, 255, 255}, {0, 0, 0},   {255, 0, 0},     {255, 255, 255},
    {0, 0, 0},       {255, 0, 0}, {0, 0, 0},       {255, 255, 0}, {0, 0, 0},     {255, 255, 20},  {0, 0, 0},
};

// Which colour each argument of InputString_SetColors sets (arguments counted from 1).
struct ARGUMENT_COLOURS {
  int Argument;
  int Colours[3];  // -1 ends
  // Decides what -1 does: true puts the start colour back, false leaves the present colour as it
  // is.
  bool ResetOnMinusOne;
};
// Arguments 11 and 17 have no row because InputString_SetColors treats them by hand: 11 can fall
// back on argument 3, and 17 also sets a flag.
const ARGUMENT_COLOURS kArguments[] = {
    {1, {IME_COLOUR_NORMAL_TEXT, IME_COLOUR_CANDIDATE_TEXT, -1}, false},
    {2, {IME_COLOUR_CURSOR, -1, -1}, false},
    {3, {IME_COLOUR_IME_BACK, -1, -1}, false},
    {4, {IME_COLOUR_IME_CURSOR, -1, -1}, false},
    {5, {IME_COLOUR_CLAUSE_UNDERLINE, -1, -1}, false},
    {6, {IME_COLOUR_IME_BACK_TARGET, IME_COLOUR_SELECTED_CANDIDATE_TEXT, -1}, false},
    {7, {IME_COLOUR_ARGUMENT7, -1, -1}, false},
    {8, {IME_COLOUR_NORMAL_EDGE, IME_COLOUR_CANDIDATE_EDGE, -1}, false},
    {9, {IME_COLOUR_SELECTED_CANDIDATE_EDGE, -1, -1}, false},
    {10, {IME_COLOUR_ARGUMENT10, -1, -1}, false},
    {12, {IME_COLOUR_CANDIDATE_BACK, -1, -1}, true},
    {13, {IME_COLOUR_SELECTION_BACK, -1, -1}, true},
    {14, {IME_COLOUR_SELECTED_TEXT, -1, -1}, true},
    {15, {IME_COLOUR_SELECTED_EDGE, -1, -1}, true},
    {16, {IME_COLOUR_IME_TEXT, -1, -1}, false},
};

// Keeps the low 32 bits. Callers compare the 64-bit value with -1 first, so the colour 0xFFFFFFFF
// stays distinct from "not given".
uint32_t Colour(int64_t value) { return static_cast<uint32_t>(value); }

// Counts UTF-16 units up to the terminator, so a surrogate pair counts as 2.
int Utf16Length(const char16_t* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

HWND MainWindow() { return WindowState.MainWindow; }

// Reads one composition string (at most 1024 bytes) into a zeroed buffer.
void ReadCompString(HIMC context, DWORD index, char16_t* out) {
  // The input method writes no terminator of its own, so the zeroing supplies it: 1024 bytes fill
  // at most 512 of the 1025 units.
  std::memset(out, 0, IME_COMP_UNITS * 2);
  if (WinAPIData.ImmGetCompositionStringW) WinAPIData.ImmGetCompositionStringW(context, index, out, 1024);
}

}  // namespace

// Converts the table's RGB to a screen colour at the time of the call; an index outside the enum
// gives -1 and changes nothing.
int InputString_ResetColor(int index) {
  if (index < 0 || index >= IME_COLOUR_COUNT) return -1;
  const RGB& c = kStartColours[index];
  Ime().Colours[index] = BaseImage_GetScreenColor(c.R, c.G, c.B);
  // With the flag cleared, InputString_DrawIme edges the composition text in its background colour
  // again.
  if (index == IME_COLOUR_IME_EDGE) Ime().ImeEdgeSet = 0;
  return 0;
}

// Takes 17 values, where -1 means "not given". The table covers most of them; the frame and the
// composition edge follow after the loop.
int InputString_SetColors(const int64_t colours[17]) {
  IME_STATE& s = Ime();
  for (const ARGUMENT_COLOURS& a : kArguments) {
    int64_t v = colours[a.Argument - 1];
    for (int c : a.Colours) {
      if (c < 0) break;
      if (v != -1) s.Colours[c] = Colour(v);
      else if (a.ResetOnMinusOne) InputString_ResetColor(c);
    }
  }
  // The candidate frame takes argument 11, or else argument 3, the composition background. With
  // both at -1 it keeps its colour.
  if (colours[10] != -1) s.Colours[IME_COLOUR_CANDIDATE_FRAME] = Colour(colours[10]);
  else if (colours[2] != -1) s.Colours[IME_COLOUR_CANDIDATE_FRAME] = Colour(colours[2]);
  if (colours[16] != -1) {
    s.Colours[IME_COLOUR_IME_EDGE] = Colour(colours[16]);
    s.ImeEdgeSet = 1;
  }
  return 0;
}

// Clears the pointer and the size together, so a repeated call does nothing and the drawing sees
// that there is no list.
int InputString_FreeCandidateList() {
  IME_STATE& s = Ime();
  if (s.CandidateList) Memory_Free(s.CandidateList);
  s.CandidateList = nullptr;
  s.CandidateListSize = 0;
  return 0;
}

// Brings the window in line with the two wishes: the input method is on if either the program's
// setting or the field asks for it. Nothing happens when the state already matches, unless force
// is set, which applies it to the window again.
int InputString_RefreshImeState(int force) {
  IME_STATE& s = Ime();
  int wanted = (s.ImeUseSetting || s.FieldWantsIme) ? 1 : 0;
  if (wanted == s.ImeEnabled && !force) return 0;
  HWND window = MainWindow();
  if (WinAPIData.WINNLSEnableIME && window) WinAPIData.WINNLSEnableIME(window, wanted);
  s.ImeEnabled = wanted;
  if (WinAPIData.ImmAssociateContext && window) {
    if (!wanted) {
      HIMC previous = WinAPIData.ImmAssociateContext(window, nullptr);
      // Associating null detaches the context and returns the one that was attached. A forced
      // second switch-off gets null back, and storing that would lose the context needed for
      // switching on.
      if (previous) s.SavedContext = previous;
    } else if (s.SavedContext) {
      WinAPIData.ImmAssociateContext(window, static_cast<HIMC>(s.SavedContext));
    }
  }
  // Switching off drops the composition and its candidates here, without waiting for an end
  // message, so no stale text is left to draw or report.
  if (!wanted) {
    InputString_FreeCandidateList();
    s.CompString[0] = 0;
    s.Composing = 0;
  }
  return 0;
}

// Only records the program's wish. With allow at 0 the input method still stays on while
// FieldWantsIme is set.
int InputString_SetImeEnabled(int allow) {
  Ime().ImeUseSetting = allow;
  return InputString_RefreshImeState(0);
}

int InputString_IsComposing() { return Ime().Composing; }
int InputString_IsImeOpen() { return Ime().ImeOpen; }
int InputString_IsImeEnabled() { return Ime().ImeEnabled; }
int InputString_GetImeUseSetting() { return Ime().ImeUseSetting; }
// Only marks the restore as due; InputString_RunImeRestore does the work and sets the step back to
// 0.
int InputString_RequestImeRestore() {
  Ime().RestoreStep = 1;
  return 0;
}

// Carries an unfinished composition over a restart of the input method: save the text, cancel it,
// close and reopen, then hand the text back. Without a window or context only the step is reset.
int InputString_RunImeRestore() {
  IME_STATE& s = Ime();
  HWND window = MainWindow();
  HIMC context = window && WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
  if (context) {
    s.CompString[0] = 0;
    // Must come before the cancel below, which empties the composition in the context.
    ReadCompString(context, 0x8 /* GCS_COMPSTR */, s.SavedCompString);
    WinAPIData.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    WinAPIData.ImmSetOpenStatus(context, FALSE);
    WinAPIData.ImmSetOpenStatus(context, TRUE);
    WinAPIData.ImmSetOpenStatus(context, TRUE);
    // The length is in bytes, hence units times 2: a saved text of 3 units passes 6.
    WinAPIData.ImmSetCompositionStringW(context, SCS_SETSTR, s.SavedCompString,
                                        static_cast<DWORD>(Utf16Length(s.SavedCompString) * 2), nullptr, 0);
    WinAPIData.ImmReleaseContext(window, context);
  }
  s.RestoreStep = 0;
  return 0;
}

// Turns the input method's messages into the state that InputString_DrawIme shows, and sends
// finished text to the character buffer. Each message also restarts the cursor's blinking. The
// start and composition messages return 0 without the default handling, which keeps the system's
// own composition window from appearing.
LRESULT InputString_OnImeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  IME_STATE& s = Ime();
  InputString_ResetCursorBlink();
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
      s.CompCursor = 0;
      s.Composing = 1;
      return 0;
    case WM_IME_ENDCOMPOSITION:
      s.CompString[0] = 0;
      s.Composing = 0;
      return 0;
    case WM_IME_COMPOSITION: {
      HIMC context = WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
      if (!context) return 0;
      // The flags in lParam tell which parts changed, and only those are read. The string comes
      // first because the cursor step below counts characters in it.
      if (lParam & GCS_COMPSTR) ReadCompString(context, GCS_COMPSTR, s.CompString);
      // The user has confirmed text. It goes into the character buffer unit by unit, a surrogate
      // pair as two calls, just as typed characters would.
      if (lParam & GCS_RESULTSTR) {
        std::vector<char16_t> result(IME_COMP_UNITS, 0);
        WinAPIData.ImmGetCompositionStringW(context, GCS_RESULTSTR, result.data(), 1024);
        for (int i = 0; result[static_cast<size_t>(i)]; ++i) InputString_StockChar(result[static_cast<size_t>(i)]);
        // Confirming may leave part of the composition open, so the string is read again; the
        // candidates belonged to the confirmed part and go.
        ReadCompString(context, GCS_COMPSTR, s.CompString);
        InputString_FreeCandidateList();
      }
      if (lParam & GCS_CURSORPOS) {
        // The position is the return value itself, in units, and an error is negative, so the
        // clamp turns it into 0. It is stored in characters because the drawing keeps one record
        // per character.
        LONG n = WinAPIData.ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
        int cursor = InputString_CountChars(s.CompString, std::clamp<int>(n, 0, IME_COMP_UNITS - 1));
        if (cursor != s.CompCursor && s.CandidateList) InputString_FreeCandidateList();
        s.CompCursor = cursor;
      }
      // The clause data is a list of 32-bit start positions closed by the end of the string.
      // ClauseCount therefore counts boundaries: 12 bytes give 3 boundaries, which make 2 clauses.
      if (lParam & GCS_COMPCLAUSE) {
        std::memset(s.Clauses, 0, sizeof(s.Clauses));
        LONG bytes = WinAPIData.ImmGetCompositionStringW(context, GCS_COMPCLAUSE, s.Clauses, sizeof(s.Clauses));
        s.ClauseCount = bytes > 0 ? bytes / 4 : 0;
      }
      // One byte for each unit of the string, so this array is indexed by unit position, not by
      // character.
      if (lParam & GCS_COMPATTR) {
        std::memset(s.Attributes, 0, sizeof(s.Attributes));
        LONG bytes = WinAPIData.ImmGetCompositionStringW(context, GCS_COMPATTR, s.Attributes, sizeof(s.Attributes));
        s.AttributeCount = bytes > 0 ? bytes : 0;
      }
      WinAPIData.ImmReleaseContext(window, context);
      return 0;
    }
    case WM_IME_SETCONTEXT:
      // Passing 0 for lParam clears the flags that ask for the input method's own windows, since
      // the library draws the composition and candidates itself.
      return WinAPI_DefWindowProc(window, message, wParam, 0);
    case WM_IME_NOTIFY:
      switch (wParam) {
        case IMN_CHANGECANDIDATE:
        case IMN_OPENCANDIDATE:
        case IMN_SETCANDIDATEPOS: {
          HIMC context = WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
          if (!context || !WinAPIData.ImmGetCandidateListW) return 0;
          // With a null buffer the call returns the bytes needed. A size of 0 leaves the present
          // list alone.
          DWORD size = WinAPIData.ImmGetCandidateListW(context, 0, nullptr, 0);
          if (size != 0) {
            InputString_FreeCandidateList();
            s.CandidateList = static_cast<uint8_t*>(VZ_ALLOC("VzInputString", size));
            if (!s.CandidateList) {
              WinAPIData.ImmReleaseContext(window, context);
              System_ErrorExitFormatUtf16(u"漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                                          static_cast<int>(size));
              return 0;
            }
            s.CandidateListSize = static_cast<int32_t>(size);
            // A return of 0 means nothing was copied, so the block is freed again and the drawing
            // never reads an unfilled list.
            if (WinAPIData.ImmGetCandidateListW(context, 0, reinterpret_cast<CANDIDATELIST*>(s.CandidateList), size) == 0) {
              InputString_FreeCandidateList();
              Log_AddFormatUtf16(u"漢字変換候補の取得に失敗しました  BufSize:%d\n", static_cast<int>(size));
            }
          }
          WinAPIData.ImmReleaseContext(window, context);
          return 0;
        }
        case IMN_CLOSECANDIDATE:
          InputString_FreeCandidateList();
          return 0;
        case IMN_SETOPENSTATUS: {
          // The message loop below can deliver this same notification again; the flag stops it
          // from nesting.
          if (s.InOpenStatus) return 0;
          s.InOpenStatus = 1;
          WinAPI_DefWindowProc(window, message, wParam, lParam);
          int start = System_GetMillisecondCount();
          // Lets pending messages run for about 2 ms, or until the processing returns non-zero,
          // before the open status is asked for.
          while (System_GetMillisecondCount() - start < 2)
            if (System_ProcessMessagesUnlocked() != 0) break;
          HIMC context = WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
          s.ImeOpen = context && WinAPIData.ImmGetOpenStatus(context) ? 1 : 0;
          if (context) WinAPIData.ImmReleaseContext(window, context);
          s.InOpenStatus = 0;
          return 0;
        }
        default:
          return WinAPI_DefWindowProc(window, message, wParam, lParam);
      }
    // Reconversion: gives the field's text back to the input method so that it can be converted
    // anew. Other requests, or no active field, go to the default handling.
    case WM_IME_REQUEST: {
      if (wParam != IMR_RECONVERTSTRING || InputStringState.ActiveField == -1) {
        WinAPI_DefWindowProc(window, message, wParam, lParam);
        return 0;
      }
      TEXT_INPUT_FIELD* f = InputString_GetField(InputStringState.ActiveField);
      if (!f) return 0;
      // Offers the selection, or the whole text if there is none. A selection can run backwards:
      // start 5 and end 2 give a = 2, b = 5 and 3 units.
      bool sel = f->SelectStart != -1;
      int a = sel ? std::min(f->SelectStart, f->SelectEnd) : 0;
      int b = sel ? std::max(f->SelectStart, f->SelectEnd) : f->Length;
      int units = b - a;
      // A null lParam asks only for the size: a 32-byte header, the text and a 2-byte terminator,
      // so 3 units need 40 bytes.
      if (!lParam) return units * 2 + 34;
      RECONVERTSTRING* r = reinterpret_cast<RECONVERTSTRING*>(lParam);
      // In this structure lengths count units but offsets count bytes, which explains the factors
      // of 2 here and below. The text follows directly after the 32-byte header.
      r->dwStrOffset = 32;
      r->dwStrLen = static_cast<DWORD>(units);
      char16_t* text = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(r) + 32);
      std::memcpy(text, f->Text + a, static_cast<size_t>(units) * 2);
      text[units] = 0;
      r->dwCompStrLen = static_cast<DWORD>(units);
      r->dwCompStrOffset = sel ? 0 : static_cast<DWORD>(f->Cursor * 2);
      r->dwTargetStrLen = r->dwTargetStrOffset = 0;
      HIMC context = WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
      if (!context) return 0;
      // The query lets the input method move the range to one it can convert; the call after it
      // starts the reconversion with that adjusted range.
      WinAPIData.ImmSetCompositionStringW(context, SCS_QUERYRECONVERTSTRING, r, r->dwSize, nullptr, 0);
      if (WinAPIData.ImmSetCompositionStringW(context, SCS_SETRECONVERTSTRING, r, r->dwSize, nullptr, 0)) {
        // Without a selection the chosen range becomes one: byte offset 4 and length 3 select
        // units 2 to 5. This fits the field directly because the offered text began at unit 0.
        if (!sel) {
          f->SelectStart = static_cast<int32_t>(r->dwCompStrOffset / 2);
          f->SelectEnd = f->SelectStart + static_cast<int32_t>(r->dwCompStrLen);
          f->Cursor = f->SelectStart;
        }
        // The text now lives on in the composition, so it has to leave the field or it would
        // appear twice once confirmed.
        InputString_DeleteSelection(f);
      }
      WinAPIData.ImmReleaseContext(window, context);
      return 0;
    }
    default:
      return 0;
  }
}

// Works out the page that holds the selection. Example: font 16, clip height 100, page size 9,
// selection 6 of 10. The margin is 5 and 10 * 16 + 10 = 170 is too high, so the page becomes 90 /
// 16 - 1 = 4 rows. It starts at 6 - 6 % 4 = 4, shows 4 candidates and counts "7/10".
CANDIDATE_PAGE InputString_CandidatePage(int count, int selection, int pageSize, int fontSize, int clipHeight) {
  CANDIDATE_PAGE p{};
  int m = fontSize / 3;
  int n = std::max(1, pageSize);
  // The added row is the counter's. Keeping n at 1 or more also keeps the remainder below from
  // dividing by 0.
  if ((n + 1) * fontSize + 2 * m > clipHeight && fontSize > 0) n = std::max(1, (clipHeight - 2 * m) / fontSize - 1);
  p.PageSize = n;
  p.PageStart = selection - selection % n;
  p.Shown = std::max(0, std::min(n, count - p.PageStart));
  std::snprintf(p.Counter, sizeof(p.Counter), "%d/%d", selection + 1, count);
  return p;
}

// Lays out the composition as character records, then draws backgrounds, text, clause bars, cursor
// and candidate window from them. Returns -1 when the input method is off or closed or the clip
// area is empty, and 0 otherwise, also with no text.
int InputString_DrawIme(int x, int y, int scaled, double scaleX, double scaleY, int pageSize, int showCandidates) {
  IME_STATE& s = Ime();
  if (!s.ImeEnabled || !s.ImeOpen) return -1;
  int font = InputStringState.FieldFont == -1 ? Font_GetDefaultFontHandle() : InputStringState.FieldFont;
  int S = Font_GetSize(font);
  if (S < 0) S = 16;
  if (scaled) S = static_cast<int>(S * scaleY);
  // The extra three tenths hold the clause bars: at size 20 a line is 26 high, exactly where the
  // target clause's bar ends.
  const int L = std::max(1, S + (S / 10) * 3);
  if (s.CompString[0] == 0) return 0;
  RECT_I area{};
  Graphics_GetClipArea(&area);
  const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  if (right <= left || bottom <= top) return -1;
  int sx = std::max(x, left), sy = std::max(y, top);
  // A start beyond the right edge is folded into the following lines: in a clip of 0 to 640, x =
  // 700 becomes 60, one line down. The check above for an empty area is what makes this loop end.
  while (sx > right) {
    sx -= right - left;
    sy += L;
  }

  struct CHAR_RECORD {
    // Pos and Units are a place and length in CompString, in UTF-16 units. Units is 0 only in the
    // closing record, which marks the place after the last character.
    int X, Y, Units, Width, Target, Pos;
  };
  std::vector<CHAR_RECORD> records;
  int cx = sx, cy = sy;
  const int length = Utf16Length(s.CompString);
  // Runs one step past the text to add the closing record, so records is never empty and the
  // cursor has a place at the end.
  for (int pos = 0; pos <= length;) {
    if (pos == length) {
      records.push_back(CHAR_RECORD{cx, cy, 0, 0, 0, pos});
      break;
    }
    if (s.CompString[pos] == 10) {
      cx = left;
      cy += L;
      ++pos;
      continue;
    }
    // A high surrogate is measured and drawn together with the unit after it; apart, neither half
    // is a character.
    int n = (s.CompString[pos] >= 0xD800 && s.CompString[pos] <= 0xDBFF && pos + 1 < length) ? 2 : 1;
    int w = scaled ? Font_GetStringWidthScaledWide(scaleX, s.CompString + pos, 0, n, font, 0)
                   : Font_GetStringWidthWide(s.CompString + pos, 0, n, font, 0);
    // A character that would cross the right edge starts the next line at the clip's left edge,
    // not at the composition's own x.
    if (cx + w > right) {
      cx = left;
      cy += L;
    }
    // Attribute 1 marks the clause being converted, which gets the target colours.
    int target = pos < s.AttributeCount && s.Attributes[pos] == 1 ? 1 : 0;
    records.push_back(CHAR_RECORD{cx, cy, n, w, target, pos});
    cx += w;
    pos += n;
  }
  const uint32_t* col = s.Colours;
  // All backgrounds are drawn before any text, so a box cannot cover what the previous character's
  // glyph or edge draws beyond its width.
  for (const CHAR_RECORD& r : records)
    if (r.Units)
      Graphics_DrawBox(r.X, r.Y, r.X + r.Width, r.Y + S, r.Target ? col[IME_COLOUR_IME_BACK_TARGET] : col[IME_COLOUR_IME_BACK], 1);
  for (const CHAR_RECORD& r : records) {
    if (!r.Units) continue;
    uint32_t text = r.Target ? col[IME_COLOUR_IME_TEXT_TARGET] : col[IME_COLOUR_IME_TEXT];
    // Unless an edge colour was set, the edge takes the background colour and so does not show
    // against the box.
    uint32_t edge = r.Target ? col[IME_COLOUR_IME_BACK_TARGET] : (s.ImeEdgeSet ? col[IME_COLOUR_IME_EDGE] : col[IME_COLOUR_IME_BACK]);
    if (scaled) Font_DrawStringScaledWide(r.X, r.Y, scaleX, scaleY, s.CompString + r.Pos, r.Units, text, font, edge, 0);
    else Font_DrawStringWide(r.X, r.Y, s.CompString + r.Pos, r.Units, text, font, edge, 0);
  }
  // Clause underlines: a bar under each clause wide enough to tell apart, on every line it covers;
  // the target clause's bar is twice as thick.
  const int u = S / 10;
  const int minWidth = 4 * std::max(1, static_cast<int>((scaled ? S * scaleX : S) / 20));
  // Each clause lies between two neighbouring boundaries, so the last entry only ends one.
  for (int c = 0; c + 1 < s.ClauseCount; ++c) {
    int from = static_cast<int>(s.Clauses[c]), to = static_cast<int>(s.Clauses[c + 1]);
    // Clauses are read again only when a message announces them, so old boundaries can outlast
    // their string; those that do not fit it are skipped.
    if (from < 0 || to > length || from >= to) continue;
    int width = scaled ? Font_GetStringWidthScaledWide(scaleX, s.CompString + from, 0, to - from, font, 0)
                       : Font_GetStringWidthWide(s.CompString + from, 0, to - from, font, 0);
    if (width <= minWidth) continue;
    bool target = from < s.AttributeCount && s.Attributes[from] == 1;
    // At size 20, u is 2: the bar starts at 22 and ends at 24, or at 26 for the target clause.
    int barBottom = S + (target ? 3 : 2) * u;
    const CHAR_RECORD* first = nullptr;
    const CHAR_RECORD* last = nullptr;
    auto bar = [&] {
      if (first) Graphics_DrawBox(first->X, first->Y + S + u, last->X + last->Width, first->Y + barBottom,
                                  col[IME_COLOUR_CLAUSE_UNDERLINE], 1);
    };
    for (const CHAR_RECORD& r : records) {
      if (!r.Units || r.Pos < from || r.Pos >= to) continue;
      // The clause goes on in another line, so the bar collected so far is drawn and a new one
      // begins; the call after the loop draws the last.
      if (first && r.Y != first->Y) {
        bar();
        first = nullptr;
      }
      if (!first) first = &r;
      last = &r;
    }
    bar();
  }
  // The composition cursor, at its character or after the last one.
  size_t ci = std::min<size_t>(static_cast<size_t>(std::max(0, s.CompCursor)), records.size() - 1);
  // The candidate window below is also placed from this point.
  int curX = records[ci].X, curY = records[ci].Y;
  if (s.CandidateList && InputStringState.CursorShown)
    Graphics_DrawBox(curX, curY, curX + 2, curY + S, col[IME_COLOUR_IME_CURSOR], 1);

  // 24 bytes are the six 32-bit fields ahead of the offset table in a CANDIDATELIST.
  if (showCandidates && s.CandidateList && s.CandidateListSize >= 24) {
    const CANDIDATELIST* list = reinterpret_cast<const CANDIDATELIST*>(s.CandidateList);
    int count = static_cast<int>(list->dwCount), selection = static_cast<int>(list->dwSelection);
    // The offset table must fit the block too: 10 candidates need 24 + 40 = 64 bytes. The sum is
    // 64-bit so that a huge count cannot overflow it.
    if (count > 0 && 24 + 4 * static_cast<int64_t>(count) <= s.CandidateListSize) {
      CANDIDATE_PAGE page = InputString_CandidatePage(count, selection, pageSize, S, bottom - top);
      const int m = S / 3;
      // Zero-terminated: the measures read a text up to its terminator.
      std::vector<std::u16string> lines;
      bool anyText = false;
      for (int i = 0; i < page.Shown; ++i) {
        // Offsets count bytes from the start of the list block.
        DWORD offset = list->dwOffset[page.PageStart + i];
        const char16_t* cand = offset + 2 <= static_cast<DWORD>(s.CandidateListSize)
                                   ? reinterpret_cast<const char16_t*>(s.CandidateList + offset)
                                   : u"";
        std::u16string line;
        // The label is the place on the page, so it starts again at 1 on each page.
        for (char c : std::to_string(i + 1) + ":") line.push_back(static_cast<char16_t>(c));
        // Stops at the terminator or at the end of the block, whichever comes first. Only
        // candidate characters set anyText, so a page of bare labels opens no window.
        for (const char16_t* c = cand; *c && reinterpret_cast<const uint8_t*>(c + 1) <= s.CandidateList + s.CandidateListSize; ++c) {
          line.push_back(*c);
          anyText = true;
        }
        lines.push_back(line);
      }
      std::u16string counter;
      for (const char* c = page.Counter; *c; ++c) counter.push_back(static_cast<char16_t>(*c));
      if (anyText) {
        auto width = [&](const std::u16string& t) {
          return scaled ? Font_GetStringWidthScaledWide(scaleX, t.data(), 0, static_cast<int>(t.size()), font, 0)
                        : Font_GetStringWidthWide(t.data(), 0, static_cast<int>(t.size()), font, 0);
        };
        int W = width(counter);
        for (auto& l : lines) W = std::max(W, width(l));
        int boxLeft = curX, boxRight = boxLeft + 2 * m + W;
        int boxTop = curY + S + S / 2;
        // One row more than the candidates, for the counter, plus a margin above and below.
        int boxBottom = boxTop + (page.Shown + 1) * S + 2 * m;
        // If the box does not fit below, it goes above the composition's first line, and if that
        // fails too, it rests on the clip's bottom edge. With size 16, clip 0 to 480, text at y =
        // 400 and 9 rows, the height is 170 and 424 + 170 is too low; the box then spans 222 to
        // 392.
        if (boxBottom > bottom) {
          int height = boxBottom - boxTop;
          int newBottom = sy - S / 2;
          if (newBottom - height < top) newBottom = bottom;
          boxTop = newBottom - height;
          boxBottom = newBottom;
        }
        // Shifts the box left by the overhang, keeping its width.
        if (boxRight > right) {
          boxLeft -= boxRight - right;
          boxRight = right;
        }
        Graphics_DrawBox(boxLeft, boxTop, boxRight, boxBottom, col[IME_COLOUR_CANDIDATE_BACK], 1);
        Graphics_DrawBox(boxLeft, boxTop, boxRight, boxBottom, col[IME_COLOUR_CANDIDATE_FRAME], 0);
        for (int i = 0; i < page.Shown; ++i) {
          bool selected = page.PageStart + i == selection;
          uint32_t text = selected ? col[IME_COLOUR_SELECTED_CANDIDATE_TEXT] : col[IME_COLOUR_CANDIDATE_TEXT];
          uint32_t edge = selected ? col[IME_COLOUR_SELECTED_CANDIDATE_EDGE] : col[IME_COLOUR_CANDIDATE_EDGE];
          const auto& l = lines[static_cast<size_t>(i)];
          Font_DrawStringWide(boxLeft + m, boxTop + m + i * S, l.data(), static_cast<int>(l.size()), text, font, edge, 0);
        }
        // The counter is aligned to the right in the row below the candidates.
        Font_DrawStringWide(boxLeft + m + W - width(counter), boxTop + m + page.Shown * S, counter.data(),
                            static_cast<int>(counter.size()), col[IME_COLOUR_CANDIDATE_TEXT], font,
                            col[IME_COLOUR_CANDIDATE_EDGE], 0);
        HWND window = MainWindow();
        HIMC context = window && WinAPIData.ImmGetContext ? WinAPIData.ImmGetContext(window) : nullptr;
        if (context) {
          // Tells the input method which page is shown, so that its own paging agrees with the one
          // drawn here.
          WinAPIData.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, static_cast<DWORD>(page.PageSize));
          WinAPIData.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, static_cast<DWORD>(page.PageStart));
          WinAPIData.ImmReleaseContext(window, context);
        }
      }
    }
  }
  return 0;
}

}  // namespace VuZor
