/*
 * Keeps a text layout's working state and answers questions about it. An owner sets sourceText,
 * Text_ResetLayout copies it into the working text and clears metrics and typing progress, and
 * Text_Measure runs the rich-text pass without drawing, then reads the per-line lists.
 * Text_AdvanceTyping and Text_TypingDone then work on the progress counters frame by frame. One
 * memo, shared by all layouts and alive while a TextMeasureScope exists, saves repeated measuring
 * of long texts.
 */
#include "TextLayout.h"

#include <algorithm>
#include <new>

#include "BasicData.h"
#include "GameFont.h"
#include "RichText.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "SystemState.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "interpreter/CommandInterpreter.h"

void Text_ConstructLayout(Game_TextLayout& layout) {
  layout = Game_TextLayout();
  VuZor::Font_SetDefaultType(VZ_FONTTYPE_ANTIALIASING_8X8);
  VuZor::Font_SetDefaultThickness(5);
}

void Text_DestroyLayout(Game_TextLayout& layout) {
  layout.colorTable.clear();
  layout.lineWidths.clear();
  layout.lineTops.clear();
  layout.lineHeights.clear();
  layout.lineWidthsPen.clear();
  layout.text.clear();
  layout.sourceText.clear();
  layout.laidOutText.clear();
}

Game_TextLayout& Text_AssignLayout(Game_TextLayout& layout, const Game_TextLayout& other) {
  if (&layout != &other) layout = other;
  return layout;
}

void Text_ResetLayout(Game_TextLayout& l) {
  l.laidOutText = l.sourceText;
  l.lineWidths.clear();
  l.lineTops.clear();
  l.lineHeights.clear();
  // The maxima must restart at zero with the lists, because Text_UpdateLineMetrics can raise them
  // but not lower them.
  l.maxLineWidth = 0;
  l.maxLineWidthPen = 0;
  if (!l.showAll) {
    l.previousTypedCount = 0.0;
    l.typedCount = 0.0;
  } else {
    l.typedCount = TextLayout_ShowAllCount;
  }
  l.text = l.sourceText;
  l.pauseAt = l.pauseFrames = l.keyWaitAt = l.skippedBytes = 0;
  l.waitingForKey = 0;
  l.closeWhenShown = 0;
  // The first frame of typing cannot run past the first change of speed.
  static const char kSpeedHead[] = {'\x01', '\x06', '\x0C'};
  const size_t p = l.text.find(std::string(kSpeedHead, 3));
  if (p != std::string::npos) {
    // A frame types typingSpeed x frame factor / 30 units, so this speed yields about p + 1 units
    // a frame. With the head at byte 3 and factor 1 the limit is 4 x 30 = 120: a speed of 240
    // drops to 120, and a frame types 4 units instead of 8.
    const int64_t limit = (static_cast<int64_t>(p) + 1) * 30 / std::max(1, App_FrameFactor);
    l.typingSpeed = std::max(1.0, std::min(l.typingSpeed, static_cast<double>(limit)));
  }
}

namespace {

// The last measure of a scope: the layout as it stood before and as the measure left it.
struct MeasureMemo {
  int depth = 0;
  bool held = false;
  Game_TextLayout before, after;
};
MeasureMemo g_memo;
// Shorter texts are measured faster than they are compared and copied.
constexpr size_t kMemoFrom = 4096;

// The layout as the last measure left it, when `l` stands as that one stood before.
bool TakeMemo(Game_TextLayout& l) {
  if (!g_memo.held) return false;
  // The origin is copied in first so that the whole-record comparison cannot fail on it; every
  // other field must match.
  g_memo.before.originX = l.originX;
  g_memo.before.originY = l.originY;
  if (!(g_memo.before == l)) return false;
  const float x = l.originX, y = l.originY;
  l = g_memo.after;
  l.originX = x;
  l.originY = y;
  return true;
}

}  // namespace

TextMeasureScope::TextMeasureScope() { ++g_memo.depth; }

TextMeasureScope::~TextMeasureScope() {
  // Scopes may nest; the outermost one to end drops the memo and its copies.
  if (--g_memo.depth > 0) return;
  g_memo.held = false;
  g_memo.before = Game_TextLayout();
  g_memo.after = Game_TextLayout();
}

void Text_Measure(Game_TextLayout& l, int32_t* width, int32_t* height) {
  const bool memo = g_memo.depth > 0 && l.sourceText.size() >= kMemoFrom;
  if (!memo || !TakeMemo(l)) {
    // The memo is only a saving: without memory for it the text is measured as ever.
    bool keep = false;
    if (memo) {
      // Cleared before the copy, since a failed copy would otherwise leave a changed "before"
      // paired with an old "after".
      g_memo.held = false;
      try {
        g_memo.before = l;
        keep = true;
      } catch (const std::bad_alloc&) {
      }
    }
    Text_DrawRich(l, false, 0.0, 1.0, 1.0);
    if (keep) {
      try {
        g_memo.after = l;
        g_memo.held = true;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  int32_t w = 0, h = 0;
  for (int32_t v : l.lineWidths) w = std::max(w, v);
  const size_t lines = std::min(l.lineTops.size(), l.lineHeights.size());
  // The lowest bottom can belong to any line, so all are compared. With no lines both results are
  // 0.
  for (size_t i = 0; i < lines; ++i) h = std::max(h, Text_Sat32(int64_t{l.lineTops[i]} + l.lineHeights[i]));
  *width = w;
  *height = h;
}

int32_t Text_PixelScale() { return App_ScreenScale == 2 ? 2 : 1; }

// The steps run in order: older-data cap, lower limit, size table for platform ids below 2, final
// cap of 128, or 64 at scale 2. At scale 1, a size of 5 becomes 7 with data below 220 but stays 5
// with newer data.
int32_t Text_ClampFontSize(int32_t s) {
  const bool current = Interp_DataVersionWord() >= 220;
  const bool preNt = SystemInfo.osVersion.platformId < 2;
  const int32_t scale = Text_PixelScale();
  int32_t t;
  if (scale == 2) {
    t = current ? s : std::min(s, 80);
    t = std::max(t, 2);
    if (preNt) {
      switch (t) {
        case 4: t = 3; break;
        case 5: t = 6; break;
        case 9: t = 8; break;
        case 11: t = 10; break;
        case 13: t = 12; break;
        default: break;
      }
    }
    return std::min(t, 128 / scale);
  }
  t = current ? s : std::min(s, 128);
  t = std::max(t, current ? 4 : 7);
  if (preNt) {
    switch (t) {
      case 8: t = 7; break;
      case 10:
      case 11: t = 9; break;
      case 13: t = 12; break;
      case 18: t = 17; break;
      case 22: t = 21; break;
      case 26: t = 25; break;
      default: break;
    }
  }
  return std::min(t, 128);
}

int32_t Text_UpdateLineMetrics(Game_TextLayout& l, int32_t h) {
  const size_t need = static_cast<size_t>(std::max(l.lineIndex, 0)) + 1;
  for (std::vector<int32_t>* list : {&l.lineWidths, &l.lineTops, &l.lineHeights, &l.lineWidthsPen})
    if (list->size() < need) list->resize(need, 0);
  const size_t i = need - 1;
  const int32_t m = std::max(l.penScale, 1);
  // Pen units become game pixels: penX 300 at penScale 4 gives 150.
  const int32_t w = Text_Sat32(int64_t{l.penX} * 2 / m);
  if (l.lineWidths[i] < w) {
    l.lineWidths[i] = w;
    l.lineWidthsPen[i] = l.penX;
    l.maxLineWidth = std::max(l.maxLineWidth, w);
    l.maxLineWidthPen = std::max(l.maxLineWidthPen, l.penX);
  }
  // Unlike the width, which keeps its largest value, top and height take the latest call's values.
  l.lineTops[i] = Text_Sat32(int64_t{l.penY} * 2 / m);
  l.lineHeights[i] = h;
  return h;
}

uint32_t Text_GetColor(const Game_TextLayout& l, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) >= l.colorTable.size()) return VuZor::BaseImage_GetScreenColor(0, 0, 0);
  return l.colorTable[static_cast<size_t>(i)];
}

int32_t Text_GetFontThickness() { return SystemState.fontThickness; }

bool GameFont_SetupSlots(int32_t n, const std::string& face) {
  if (n < 0 || n > 4) return true;
  Game_SystemState& s = SystemState;
  if (s.runtimeFontStrings.size() < 5) s.runtimeFontStrings.resize(5);
  if (s.fontList.size() < 5) s.fontList.resize(5, 0);
  if (FontTable.slotFaces.size() < 4) FontTable.slotFaces.resize(4);
  const size_t i = static_cast<size_t>(n);
  s.runtimeFontStrings[i] = face;
  std::string& inUse = n < 4 ? FontTable.slotFaces[i] : s.fontString;
  if (!face.empty() && GameFont_IsFaceInstalled(face.c_str(), 7) != 0) {
    s.fontList[i] = 1;
    inUse = face;
  } else {
    // Status is 1 for an installed face, 0 for none requested, -1 for a missing one. Slots 0 to 3
    // then fall back to BasicData string 3 + n, and slot 4 goes straight to the default face.
    s.fontList[i] = face.empty() ? 0 : -1;
    std::string fallback;
    if (n < 4 && 3 + i < BasicData.strings.size()) fallback = BasicData.strings[3 + i];
    inUse = fallback.empty() ? FontTable.defaultFace : fallback;
  }
  GameFont_Delete();
  return true;
}

void Text_AdvanceTyping(Game_TextLayout& l) {
  l.previousTypedCount = l.typedCount;
  // The hold is tested before the pause counts down, so the frame that ends a pause types nothing.
  // A pause of 3 at factor 2 goes 3, 1, -1, and typing resumes on the third call.
  if (!l.waitingForKey && l.pauseFrames <= 0)
    l.typedCount = std::min(50000000.0, l.typedCount + App_FrameFactor * l.typingSpeed / 30);
  if (l.pauseFrames >= 1) l.pauseFrames -= App_FrameFactor;
}

bool Text_TypingDone(const Game_TextLayout& l) {
  // Skipped bytes count towards the text size without being typed: 20 bytes with 6 skipped are
  // done at a count of 14.0, not at 13.9, as the fraction is cut off.
  return static_cast<int64_t>(l.typedCount) + l.skippedBytes >= static_cast<int64_t>(l.text.size());
}
