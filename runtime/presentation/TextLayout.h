// The layout of one shown text (`Game_TextLayout`): the text with its control units, the pen and
// the per-line metrics a layout pass records, the typing progress the windows advance, and the
// text colours; the first member of every picture and of the message and choice windows. Also
// the font-size limits, the colour lookup, measuring, and the faces of the five font slots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

// Lengths: the pen scale m is 2 x pixel scale (halved in doubled-pixel text mode); a length L in
// game pixels is L x m / 2 pen units. Typing units: a character costs min(bytes, 2).
struct Game_TextLayout {
  std::string text;         // the working text the renderer walks
  std::string sourceText;   // as the owner sets it
  std::string laidOutText;  // sourceText at the last reset
  float originX = 0.0f, originY = 0.0f;  // screen pixels
  int32_t penX = 0, penY = 0;            // pen units from the origin
  int32_t lineIndex = 0;
  int32_t cursor = 0;  // byte position reached
  int32_t unusedInt = 0;
  int32_t colorIndex = 0;
  int32_t fontSize = 24;  // game pixels
  int32_t outline = 0;    // 0..9
  double typingSpeed = 240.0;
  double typedCount = 0.0;  // 1,000,000 shows everything
  double previousTypedCount = 0.0;
  uint8_t showAll = 0;
  std::vector<int32_t> lineWidths;     // game pixels
  std::vector<int32_t> lineTops;       // game pixels
  std::vector<int32_t> lineHeights;
  std::vector<int32_t> lineWidthsPen;  // pen units
  int32_t fontSlot = 0;
  uint8_t choiceLines = 0;  // lines follow the choice rules
  uint8_t unusedByte = 0;
  uint8_t waitingForKey = 0;
  uint8_t closeWhenShown = 0;
  int32_t pauseAt = 0;
  int32_t pauseFrames = 0;
  int32_t keyWaitAt = 0;
  int32_t maxLineWidth = 0;
  int32_t maxLineWidthPen = 0;
  int32_t skippedBytes = 0;  // bytes before the cursor that take no typing time
  int32_t imageOffsetY = 0;
  int32_t penScale = 1;
  uint8_t colorTableDirty = 1;
  int32_t outlineColorIndex = -1;
  int32_t shadowColorIndex = -1;
  std::vector<uint32_t> colorTable;  // screen colours of system database type 12
  int32_t samplingRestoreToZero = 0;

  bool operator==(const Game_TextLayout&) const = default;
};

enum { TextLayout_ShowAllCount = 1000000 };

// Pen positions and lengths are worked out wide and kept in 32 bits: a text that moves the pen
// past the range (a unit repeated a million times) stops at its edge instead of wrapping.
inline int32_t Text_Sat32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
// The same for a position scaled by a drawing scale; NaN is 0.
inline int32_t Text_Trunc32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Builds the record; the library's default font becomes anti-aliased 8 x 8 of thickness 5.
void Text_ConstructLayout(Game_TextLayout& layout);
void Text_DestroyLayout(Game_TextLayout& layout);
Game_TextLayout& Text_AssignLayout(Game_TextLayout& layout, const Game_TextLayout& other);
// Starts laying out a new or changed text.
void Text_ResetLayout(Game_TextLayout& layout);
// Lays the text out without drawing: the widest line and the lowest line bottom, in game pixels.
void Text_Measure(Game_TextLayout& layout, int32_t* width, int32_t* height);
// While one lives (one command over many pictures, one frame's update, one save's pictures), a long
// text is laid out once: a layout that stands as the last one measured stood before (its origin
// aside, which a measure does not read) takes what that measure made. Nothing such a span does
// between two measures changes what a measure reads.
class TextMeasureScope {
 public:
  TextMeasureScope();
  ~TextMeasureScope();
  TextMeasureScope(const TextMeasureScope&) = delete;
  TextMeasureScope& operator=(const TextMeasureScope&) = delete;
};
// The font size used for a requested one.
int32_t Text_ClampFontSize(int32_t size);
// Records the current line's width, top and height; returns the height.
int32_t Text_UpdateLineMetrics(Game_TextLayout& layout, int32_t height);
// The screen colour of a colour index; black for an index the table does not have.
uint32_t Text_GetColor(const Game_TextLayout& layout, int32_t index);
// The thickness every font of shown text is made with (system value 125).
int32_t Text_GetFontThickness();
// Sets the face of font slot 0..4 (requested face, status and face in use); always true.
bool GameFont_SetupSlots(int32_t slot, const std::string& face);

// One frame of typing for a window: unless a key wait or a pause holds it, the progress grows by
// typingSpeed x frame factor / 30 units; a pause counts down by the frame factor.
void Text_AdvanceTyping(Game_TextLayout& layout);
// Whether the typing has reached the end of the text.
bool Text_TypingDone(const Game_TextLayout& layout);

// The pixel scale: 2 for a 320 x 240 game shown doubled, else 1.
int32_t Text_PixelScale();
