// Text input: the input character buffer, text-input fields and the input method's composition.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VuZor {

constexpr int INPUT_CHAR_RING = 1025;  // holds at most 1024 units
constexpr int TEXT_INPUT_FIELD_MAX = 256;
constexpr int TEXT_INPUT_HANDLE_TYPE = 9;
constexpr int IME_COMP_UNITS = 1025;

struct INPUT_CHAR_BUFFER {
  char16_t Units[INPUT_CHAR_RING];
  int32_t ReadPos;
  int32_t WritePos;
  uint8_t Stage[16];
  int32_t StageCount;
};

struct TEXT_INPUT_FIELD {
  int32_t InUse;
  int32_t Check;
  int32_t Finished;
  int32_t Cancelled;
  int32_t Length;     // UTF-16 units
  int32_t MaxLength;  // units of the char format
  int32_t SelectStart;
  int32_t SelectEnd;
  int32_t DrawStart;
  int32_t Cursor;
  char16_t* Text;     // MaxLength + 1 units
  uint8_t* TextChar;  // TextCharSize bytes
  int32_t TextCharSize;
  int32_t CancelValid;
  int32_t SingleByteOnly;
  int32_t NumbersOnly;
  int32_t DoubleByteOnly;
  int32_t MultiLine;
};

enum IME_COLOUR {
  IME_COLOUR_NORMAL_TEXT,
  IME_COLOUR_NORMAL_EDGE,
  IME_COLOUR_CURSOR,
  IME_COLOUR_SELECTED_TEXT,
  IME_COLOUR_SELECTED_EDGE,
  IME_COLOUR_SELECTION_BACK,
  IME_COLOUR_IME_TEXT,
  IME_COLOUR_IME_EDGE,
  IME_COLOUR_IME_BACK,
  IME_COLOUR_IME_CURSOR,
  IME_COLOUR_CLAUSE_UNDERLINE,
  IME_COLOUR_IME_TEXT_TARGET,
  IME_COLOUR_IME_BACK_TARGET,
  IME_COLOUR_CANDIDATE_TEXT,
  IME_COLOUR_CANDIDATE_EDGE,
  IME_COLOUR_SELECTED_CANDIDATE_TEXT,
  IME_COLOUR_SELECTED_CANDIDATE_EDGE,
  IME_COLOUR_CANDIDATE_FRAME,
  IME_COLOUR_CANDIDATE_BACK,
  IME_COLOUR_ARGUMENT7,
  IME_COLOUR_ARGUMENT10,
  IME_COLOUR_COUNT
};

struct IME_STATE {
  int32_t Composing;
  int32_t CompCursor;  // characters
  char16_t CompString[IME_COMP_UNITS];
  char16_t SavedCompString[IME_COMP_UNITS];
  uint8_t* CandidateList;  // CANDIDATELIST layout
  int32_t CandidateListSize;
  int32_t ImeUseSetting;  // kept across module restarts
  int32_t FieldWantsIme;
  int32_t ImeEnabled;  // kept
  void* SavedContext;  // kept
  int32_t ImeOpen;
  int32_t TextServicesDisable;  // kept
  int32_t RestoreStep;
  uint32_t Clauses[1024];
  int32_t ClauseCount;
  uint8_t Attributes[1024];
  int32_t AttributeCount;
  int32_t OpenCandidateUis;
  int32_t InOpenStatus;
  uint32_t Colours[IME_COLOUR_COUNT];
  int32_t ImeEdgeSet;
};

struct INPUT_STRING_STATE {
  INPUT_CHAR_BUFFER Buffer;
  TEXT_INPUT_FIELD Fields[TEXT_INPUT_FIELD_MAX];
  int32_t ActiveField;  // -1 none
  int32_t FieldFont;    // -1 the default font
  int32_t FieldCheckCounter;
  int32_t BlinkOn;
  int32_t BlinkTime;
  int32_t BlinkPeriod;
  int32_t CursorShown;
  IME_STATE Ime;
};

extern INPUT_STRING_STATE InputStringState;

// ---- Character buffer and the module ----------------------------------------------------------------
int InputString_StockChar(int unit);
int InputString_IsCharBufferFull();
int InputString_GetChar(char16_t out[3], int take);
int InputString_ClearCharBuffer();
int InputString_IsEditCode(int code);
int InputString_SurrogatePart(const char16_t* text, int index);
int InputString_CountChars(const char16_t* text, int n);
int InputString_InitCharBuffer();
int InputString_TerminateCharBuffer();

// ---- Fields -----------------------------------------------------------------------------------------
int InputString_CreateField(int maxLength, int cancelValid, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                            int multiLine);
int InputString_DeleteInputHandle(int handle);
int InputString_DeleteAllFields();
int InputString_GetKeyInputState(int handle);
int InputString_SetActive(int handle);
// The text in the library's char format into a buffer of bufferSize bytes; -1 for a bad handle or a
// buffer too small. With a null buffer: the bytes the text needs, its terminator included.
int InputString_GetText(void* buffer, size_t bufferSize, int handle);
int InputString_SetText(const void* text, int handle);
int InputString_SetTextWide(const char16_t* text, int handle);
int InputString_Process();
int InputString_Draw(int x, int y, int handle, int showCandidates);
int InputString_DrawField(int x, int y, int scaled, double scaleX, double scaleY, int handle, int showCandidates);
int InputString_DeleteSelection(TEXT_INPUT_FIELD* field);
int InputString_ResetCursorBlink();
// Text-field view for the tests and the drawing: the field of a valid handle, or null.
TEXT_INPUT_FIELD* InputString_GetField(int handle);

// ---- Input method -------------------------------------------------------------------------------------
int InputString_RefreshImeState(int force);
int InputString_SetImeEnabled(int allow);
int InputString_IsComposing();
int InputString_IsImeOpen();
int InputString_IsImeEnabled();
int InputString_GetImeUseSetting();
int InputString_RequestImeRestore();
int InputString_RunImeRestore();
int InputString_FreeCandidateList();
int InputString_DrawIme(int x, int y, int scaled, double scaleX, double scaleY, int pageSize, int showCandidates);
int InputString_SetColors(const int64_t colours[17]);
int InputString_ResetColor(int index);

// The candidate window's paging: the page size that fits the clip height, the first candidate of
// the page, how many the page shows, and the counter text ("8/12").
struct CANDIDATE_PAGE {
  int PageSize;
  int PageStart;
  int Shown;
  char Counter[32];
};
CANDIDATE_PAGE InputString_CandidatePage(int count, int selection, int pageSize, int fontSize, int clipHeight);

}  // namespace VuZor
