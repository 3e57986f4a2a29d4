#include "RichText.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>

#include "BasicData.h"
#include "Database.h"
#include "GameFont.h"
#include "GraphicCache.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"
#include "SystemState.h"
#include "TextCodes.h"
#include "TextUtil.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "interpreter/CommandInterpreter.h"
#include "interpreter/ErrorReport.h"

namespace {

int32_t SettingByte(size_t n) { return n < BasicData.settingBytes.size() ? BasicData.settingBytes[n] : 0; }

// The whole-image graph of a file loaded once into the shared graphic cache; -1 when none.
int32_t CachedImage(const std::string& file) {
  Gfx_LoadGraphic(1, 1, 0, file);
  return Gfx_Handle(Gfx_FindEntry(file), 0);
}

// Reads at most `limit` characters of digits (blanks and a sign first) at `at`; moves `at` past
// what it read.
int32_t ReadNumber(const std::string& s, size_t& at, size_t limit) {
  const std::string part = s.substr(at, limit);
  char* end = nullptr;
  const long v = std::strtol(part.c_str(), &end, 10);
  at += static_cast<size_t>(end - part.c_str());
  return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

bool Expect(const std::string& s, size_t& at, const char* what) {
  const size_t n = std::char_traits<char>::length(what);
  if (s.compare(at, n, what) != 0) return false;
  at += n;
  return true;
}

// GameFont_Create empties every list once it has made more handles than this.
constexpr int32_t kFontsKept = 100;

// A pass looks at a pending end once every this many characters (a mask): a few milliseconds' walk.
constexpr uint32_t kStepsBetweenLooks = (1u << 16) - 1;

bool g_plainWalk = false;
int64_t g_widthQueries = 0;

int32_t QueryWidth(const std::string& c, int32_t font) {
  ++g_widthQueries;
  return VuZor::Font_GetStringWidth(c.c_str(), static_cast<int>(c.size()), font, 0);
}

// One pass over the text. The fields of the layout carry what outlives the pass; the members
// here are the locals that every pass starts afresh.
class RichPass {
 public:
  RichPass(Game_TextLayout& layout, bool draw, double angle, double scaleX, double scaleY)
      : l_(layout), draw_(draw) {
    version_ = Interp_DataVersionWord();
    angle_ = version_ >= 230 ? angle : 0.0;
    const int32_t percentage = std::max(1, FontTable.textPercentage);
    doubled_ = percentage == 200;
    const double p = percentage / 100;
    scaleX_ = scaleX * p;
    scaleY_ = scaleY * p;
    percentage_ = percentage;
    pixelScale_ = Text_PixelScale();
    tile_ = App_TileSize;
    smoothing_ = FontTable.smoothingKind;
    letterSpacing_ = SettingByte(10);
    shadowOffset_ = SystemState.textShadow;
    m2_ = version_ <= 202 ? 2 : 2 * pixelScale_;
    codePage_ = FontTable.textCodePage ? FontTable.textCodePage : 65001;
    utf8_ = codePage_ == 65001;
    if (doubled_) m2_ /= 2;
  }

  void Run() {
    Walk();
    SettleChoiceLines();
  }

 private:
  void Walk() {
    if (l_.sourceText.empty()) return;
    if (l_.sourceText != l_.laidOutText || l_.text.empty()) Text_ResetLayout(l_);
    if (l_.colorTableDirty) LoadColors();
    l_.cursor = 0;
    l_.colorIndex = 0;
    l_.fontSlot = 0;
    l_.outline = 0;
    l_.fontSize = Text_ClampFontSize(SystemState.baseFontSize);
    l_.outlineColorIndex = l_.shadowColorIndex = -1;
    GameFont_Create(0, l_.fontSize, Text_GetFontThickness(), 0, -1);
    l_.penX = l_.penY = l_.lineIndex = 0;
    l_.skippedBytes = 0;
    l_.penScale = 2 * pixelScale_;
    if (doubled_) l_.penScale /= 2;
    m_ = std::max(1, l_.penScale);
    choiceHeights_ = l_.lineHeights.size();
    const std::string& t = l_.text;
    const bool skipHidden = draw_ && angle_ == 0.0 && !g_plainWalk;
    while (l_.cursor < static_cast<int32_t>(t.size())) {
      if (Ending()) return;
      if (skipHidden && t[static_cast<size_t>(l_.cursor)] != '\x01') {
        if (!WalkHidden()) return;
        if (l_.cursor >= static_cast<int32_t>(t.size())) break;
      }
      if (Paused(l_.cursor)) return;
      const int32_t n = CharBytes(l_.cursor);
      l_.cursor += n;
      l_.skippedBytes += std::max(0, n - 2);
      if (!Typed(l_.cursor, l_.skippedBytes) || WaitsForKey(l_.cursor)) return;
      const size_t start = static_cast<size_t>(l_.cursor - n);
      if (t[start] != '\x01') {
        Character(t.substr(start, static_cast<size_t>(n)), n);
        continue;
      }
      // A unit cut short (by a string command or a damaged save) ends the text.
      if (!Room(2)) return;
      const uint8_t code = static_cast<uint8_t>(t[static_cast<size_t>(l_.cursor) + 1]);
      l_.cursor += 2;
      l_.skippedBytes += 3;
      if (!Unit(code)) return;
    }
  }

  // A long text looks at a pending close or signal as the frame's loops do, and its pass ends there
  // (the game ends at the next message pump): a text of millions of characters holds up no close.
  bool Ending() {
    if (!ending_ && (++steps_ & kStepsBetweenLooks) == 0) ending_ = Interp_EndPending();
    return ending_;
  }

  // A pause still counting down holds the text before the character at `at`.
  bool Paused(int64_t at) const { return l_.pauseFrames >= 1 && at >= int64_t{l_.pauseAt} - 1; }

  // Whether the typing has reached the character that ends before `at`; instant display pulls
  // the progress along.
  bool Typed(int32_t at, int32_t skipped) {
    if (!draw_) return true;
    if (instant_) l_.typedCount = std::max(l_.typedCount, static_cast<double>(at - skipped));
    else if (TypedEnd(skipped) < at) return false;
    return true;
  }

  // Where the typing has reached: a character that ends after it is not typed yet.
  int64_t TypedEnd(int32_t skipped) const { return int64_t{static_cast<int32_t>(l_.typedCount)} + skipped; }

  bool WaitsForKey(int32_t at) const { return l_.waitingForKey && l_.keyWaitAt < at; }

  // ---- Hidden characters ------------------------------------------------------------------------
  // A long text drawn unrotated mostly lies off the screen: past the right edge of its lines, or
  // in lines below the bottom. Its characters there take the plain walk's every step but the
  // glyph call, which draws nothing, with no font lookup while no unit comes between and with
  // widths from the pass's table; a whole line off the screen whose line feed is reached goes
  // without widths, as the line feed sets the pen again. The plain walk takes over at each unit
  // and line feed, and at a character that may show.

  // False ends the text.
  bool WalkHidden() {
    const std::string& t = l_.text;
    const int32_t size = static_cast<int32_t>(t.size());
    int32_t font = 0;
    int32_t h = std::max(h_, l_.fontSize);
    PenView view = ViewAtPen(h);
    while (!view.rowShows && PassLine(h, font)) {
      h = std::max(h_, l_.fontSize);
      view = ViewAtPen(h);
    }
    int32_t at = l_.cursor, skipped = l_.skippedBytes, pen = l_.penX, count = 0;
    // Past the right edge a glyph stays past it while the pen moves no way but right: x grows
    // with the pen at a scale of 0 or more.
    bool pastRight = false;
    int32_t pastRightPen = 0;
    const auto keep = [&] {
      l_.cursor = at, l_.skippedBytes = skipped, l_.penX = pen;
      elementCount_ += count;
    };
    while (at < size) {
      if (Ending()) {
        keep();
        return false;
      }
      if (font != 0 && FontTable.createdCount <= kFontsKept && !l_.choiceLines &&
          (!view.rowShows || (pastRight && pen >= pastRightPen))) {
        const int32_t from = at;
        PassBytes(font, !view.rowShows, skipped, at, pen);
        if (at != from) h_ = h;
        count += at - from;
        if (at >= size) break;
      }
      if (Paused(at)) {
        keep();
        return false;
      }
      const char* c = t.data() + at;
      if (*c == '\x01') break;
      const int32_t n = CharBytes(at);
      if (n == 1 && *c == '\n') break;
      const bool cr = n == 1 && *c == '\r';
      if (!cr && view.rowShows && !(pastRight && pen >= pastRightPen)) {
        const int32_t x = Text_Trunc32(pen * scaleX_);
        if (view.Shows(x)) break;
        pastRight = scaleX_ >= 0.0 && view.offsetX + x >= view.right;
        pastRightPen = pen;
      }
      at += n;
      skipped += std::max(0, n - 2);
      if (!Typed(at, skipped) || WaitsForKey(at)) {
        keep();
        return false;
      }
      if (cr) continue;
      h_ = h;
      // The font asked for once stays the one the plain walk would get while the table makes none.
      if (font == 0 || FontTable.createdCount > kFontsKept) font = EnsureFont();
      ++count;
      pen = AdvancedPen(pen, Width(c, n, font), n, n == 1 && *c == ' ');
      if (l_.choiceLines) CutChoiceHeights();
    }
    keep();
    return true;
  }

  // Single-byte characters from `at` whose widths in the font are known, none of which can show
  // (the row is off the screen, or the pen is past the right edge and they move it no way but
  // right), up to the first the plain walk would stop at: each only adds its advance to the pen.
  void PassBytes(int32_t font, bool rowHidden, int32_t skipped, int32_t& at, int32_t& pen) {
    if (!utf8_ || !lastWidths_ || lastFont_ != font) return;
    const FontWidths& w = *lastWidths_;
    int64_t end = static_cast<int64_t>(l_.text.size());
    if (l_.pauseFrames >= 1) end = std::min(end, int64_t{l_.pauseAt} - 1);
    if (l_.waitingForKey) end = std::min(end, int64_t{l_.keyWaitAt});
    if (!instant_) end = std::min(end, TypedEnd(skipped));
    const uint8_t* t = reinterpret_cast<const uint8_t*>(l_.text.data());
    const int64_t spacing = Spacing(1);
    const int32_t e = l_.outline != 0 ? 2 : 0;
    int32_t a = at;
    // A pen that stays in the 32-bit range is never held at its edge, and adds up unheld.
    int64_t x = pen;
    for (; a < end; ++a) {
      const uint8_t b = t[a];
      if (b >= 0x80 || b == '\x01' || b == '\n' || b == '\r' || !w.known[b]) break;
      const int64_t next = x + w.single[b] + spacing + (b == ' ' ? e : 0);
      if ((next < x && !rowHidden) || next > INT32_MAX || next < INT32_MIN) break;
      x = next;
    }
    pen = static_cast<int32_t>(x);
    if (a == at) return;
    if (instant_) l_.typedCount = std::max(l_.typedCount, static_cast<double>(a - skipped));
    at = a;
  }

  // The characters up to the line feed and the line feed, when the plain walk would take them all
  // and draw nothing; false, with nothing taken, when it would stop before (typing, pause, key
  // wait) or a unit or the end comes first. `font` is the one asked for last, 0 for none yet.
  bool PassLine(int32_t h, int32_t& font) {
    const std::string& t = l_.text;
    const int32_t size = static_cast<int32_t>(t.size());
    int32_t at = l_.cursor, skipped = l_.skippedBytes, count = 0;
    for (;;) {
      if (at >= size || t[static_cast<size_t>(at)] == '\x01') return false;
      const int32_t n = CharBytes(at);
      if (n == 1 && t[static_cast<size_t>(at)] == '\n') break;
      count += n != 1 || t[static_cast<size_t>(at)] != '\r';
      at += n;
      skipped += std::max(0, n - 2);
    }
    // Each check holds for every character before the line feed when it holds for the line feed.
    if (Paused(at) || WaitsForKey(at + 1) || (!instant_ && TypedEnd(skipped) < at + 1))
      return false;
    if (count > 0) {
      h_ = h;
      elementCount_ += count;
      for (int32_t i = 0; i < count && (font == 0 || FontTable.createdCount > kFontsKept); ++i) font = EnsureFont();
      // Cuts on one line after the first clear nothing more.
      if (l_.choiceLines) CutChoiceHeights();
    }
    l_.cursor = at + 1, l_.skippedBytes = skipped;
    Typed(l_.cursor, skipped);
    NewLine();
    return true;
  }

  // Where glyphs at the pen land on the screen, for a line height; x moves with the pen.
  struct PenView {
    int64_t left, right;  // x shows strictly between
    int64_t offsetX;      // added to the scaled pen
    bool rowShows;
    bool Shows(int32_t scaledPenX) const {
      const int64_t x = offsetX + scaledPenX;
      return rowShows && x > left && x < right;
    }
  };

  PenView ViewAtPen(int32_t h) const {
    return ViewAt(int64_t{Text_Trunc32((static_cast<double>(l_.penY) - l_.fontSize + h) * scaleY_)} + Text_Trunc32(l_.originY));
  }

  // y: the top of the glyphs on the screen.
  PenView ViewAt(int64_t y) const {
    const int64_t ps = pixelScale_;
    PenView v;
    v.rowShows = y < (App_ScreenHeight / ps) * ps && y > -((int64_t{Text_Trunc32(l_.fontSize * scaleY_)} + 2 * tile_) * ps);
    v.left = -((int64_t{Text_Trunc32(l_.fontSize * scaleX_)} + 2 * tile_) * ps);
    v.right = (App_ScreenWidth / ps) * ps;
    v.offsetX = int64_t{AlignOffset()} + Text_Trunc32(l_.originX);
    return v;
  }

  // ---- Choice lines -----------------------------------------------------------------------------
  // In a choice layout every character cuts `lineHeights` back to the number of choices and the
  // next line or metrics grow it again with zeros. The pass keeps that list's length in
  // choiceHeights_ instead and leaves what lies beyond it in place, all zeros: a cut then clears
  // only the lines passed since the last one, and the list takes its length when the pass ends.

  void LineMetrics(int32_t height) {
    Text_UpdateLineMetrics(l_, height);
    GrowChoiceHeights(static_cast<size_t>(std::max(l_.lineIndex, 0)) + 1);
  }

  void GrowChoiceHeights(size_t need) {
    if (l_.lineHeights.size() < need) l_.lineHeights.resize(need, 0);
    choiceHeights_ = std::max(choiceHeights_, need);
  }

  void CutChoiceHeights() {
    const size_t count = static_cast<size_t>(std::max(SystemInfo.windowState[2], 0));
    const size_t line = static_cast<size_t>(std::max(l_.lineIndex, 0));
    std::vector<int32_t>& h = l_.lineHeights;
    // The first cut of a pass clears what the last pass left; since a cut only the lines from its
    // line to the current one can have been given a height.
    const size_t to = cut_ ? std::min(h.size(), line + 1) : h.size();
    for (size_t i = std::max(count, cutLine_); i < to; ++i) h[i] = 0;
    cut_ = true;
    cutLine_ = line;
    if (h.size() < count) h.resize(count, 0);
    choiceHeights_ = count;
  }

  void SettleChoiceLines() {
    if (l_.choiceLines && l_.lineHeights.size() > choiceHeights_) l_.lineHeights.resize(choiceHeights_);
  }

  // ---- Reading ----------------------------------------------------------------------------------

  bool Room(int32_t bytes) const { return static_cast<int64_t>(l_.cursor) + bytes <= static_cast<int64_t>(l_.text.size()); }

  // The byte length of the character at `at`, at least 1 and never past the end.
  int32_t CharBytes(int32_t at) const {
    const std::string& t = l_.text;
    // In UTF-8 a byte below 0x80 is a character of its own.
    if (utf8_ && static_cast<uint8_t>(t[static_cast<size_t>(at)]) < 0x80) return 1;
    int32_t n = VuZor::Base_GetCharBytes(codePage_, t.data() + at);
    n = std::max(n, 1);
    return std::min(n, static_cast<int32_t>(t.size()) - at);
  }

  // Payload digits at the cursor; the cursor and the skipped count move past `bytes`.
  bool Payload(int digits, int32_t bytes, int32_t* value, bool skipped = true) {
    if (!Room(bytes)) return false;
    *value = Text_DecodeDigits(l_.text, static_cast<size_t>(l_.cursor), digits);
    l_.cursor += bytes;
    if (skipped) l_.skippedBytes += bytes;
    return true;
  }

  // ---- Units ------------------------------------------------------------------------------------

  // False ends the text (a payload cut short).
  bool Unit(uint8_t code) {
    int32_t v = 0;
    switch (code) {
      case TextUnit_Backslash:
        Character("\\", 1);
        return true;
      case TextUnit_Color: {
        if (!Payload(3, 4, &v)) return false;
        l_.colorIndex = std::min(v, static_cast<int32_t>(l_.colorTable.size()) - 1);
        return true;
      }
      case TextUnit_FontSize:
        if (!Payload(2, 3, &v)) return false;
        l_.fontSize = Text_ClampFontSize(v);
        h_ = std::max(h_, l_.fontSize);
        return true;
      case TextUnit_Margin:
        if (!Payload(2, 3, &v)) return false;
        h_ = v;
        return true;
      case TextUnit_Erase: l_.outline = 1; return true;
      case TextUnit_Next: l_.outline = 0; return true;
      case TextUnit_LineGap:
        if (!Room(1)) return false;
        k_ = static_cast<uint8_t>(l_.text[static_cast<size_t>(l_.cursor)]) - 120;
        l_.cursor += 1;
        l_.skippedBytes += 1;
        return true;
      case TextUnit_Ruby: Ruby(); return true;
      case TextUnit_Left: instant_ = false; return true;
      case TextUnit_Speed:
        if (!Payload(3, 4, &v)) return false;
        if (v == 0 || v == 65535) v = SystemState.pictureTextSpeed;
        if (draw_) l_.typingSpeed = std::max(1, v);
        ++elementCount_;
        return true;
      case TextUnit_Wait:
        if (draw_ && l_.pauseAt < l_.cursor) {
          l_.pauseFrames = 16;
          l_.pauseAt = l_.cursor + 1;
        }
        return true;
      case TextUnit_Pause:
        if (draw_ && l_.keyWaitAt < l_.cursor && !l_.choiceLines) {
          l_.keyWaitAt = l_.cursor;
          l_.waitingForKey = 1;
        }
        return true;
      case TextUnit_Close:
        if (draw_) l_.closeWhenShown = 1;
        return true;
      case TextUnit_Font:
        if (!Room(2)) return false;
        l_.fontSlot = std::clamp(static_cast<uint8_t>(l_.text[static_cast<size_t>(l_.cursor)]) - 14, 0, 3);
        l_.cursor += 2;
        l_.skippedBytes += 2;
        return true;
      case TextUnit_Space:
        if (!Payload(2, 2, &v)) return false;
        spacingOverride_ = v - 1000;
        hasSpacingOverride_ = true;
        return true;
      case TextUnit_AlignLeft: align_ = 0; return true;
      case TextUnit_AlignCentre: align_ = 1; return true;
      case TextUnit_AlignRight: align_ = 2; return true;
      case TextUnit_Icon:
      case TextUnit_IconS:
        // The number costs typing time as if it were text.
        if (!Payload(3, 3, &v, false)) return false;
        Icon(v, code == TextUnit_IconS);
        return true;
      case TextUnit_Image:
      case TextUnit_ImageS:
        Image(code == TextUnit_ImageS);
        return true;
      case TextUnit_MoveX:
      case TextUnit_MoveY:
        if (!Payload(2, 3, &v)) return false;
        {
          int32_t& pen = code == TextUnit_MoveX ? l_.penX : l_.penY;
          pen = Text_Sat32(int64_t{pen} + (v - 5000) * 100 / percentage_);
        }
        Placed();
        return true;
      case TextUnit_AntialiasOn: smoothing_ = 1; return true;
      case TextUnit_AntialiasOff: smoothing_ = 0; return true;
      case 0x1C:
      case TextUnit_AbsoluteX:
      case TextUnit_AbsoluteY:
        if (!Payload(2, 3, &v)) return false;
        (code == TextUnit_AbsoluteY ? l_.penY : l_.penX) = (v - 5000) * 100 / percentage_;
        if (code == TextUnit_AbsoluteY && version_ >= 220) h_ = 0;
        Placed();
        return true;
      case TextUnit_Right: instant_ = true; return true;
      case TextUnit_ColorE:
        if (!Payload(3, 3, &v)) return false;
        l_.outlineColorIndex = v - 1;
        return true;
      case TextUnit_WidthE:
        if (!Payload(2, 3, &v)) return false;
        l_.outline = std::clamp(v, 0, 9);
        return true;
      case TextUnit_ColorS:
        if (!Payload(3, 3, &v)) return false;
        l_.shadowColorIndex = v - 1;
        return true;
      case TextUnit_IconSize:
        if (!Payload(3, 3, &v)) return false;
        imageZoom_ = v;
        return true;
      case TextUnit_BaseX:
        if (!Payload(2, 3, &v)) return false;
        newlineIndent_ = (v - 5000) * 100 / percentage_;
        return true;
      case TextUnit_FontPlus:
        if (!Payload(2, 3, &v)) return false;
        l_.fontSize = Text_ClampFontSize(l_.fontSize + v - 5000);
        h_ = std::max(h_, l_.fontSize);
        return true;
      case TextUnit_ShadowOn: shadowOffset_ = std::max(SystemState.textShadow, 1); return true;
      case TextUnit_ShadowOff: shadowOffset_ = 0; return true;
      default: {
        // Not a unit this renderer knows: its length and code bytes are shown as they are.
        const size_t at = static_cast<size_t>(l_.cursor) - 2;
        Character(l_.text.substr(at, 2), 2);
        return true;
      }
    }
  }

  // After an explicit pen position.
  void Placed() {
    if (version_ <= 202) ++elementCount_;
    if (!draw_) LineMetrics(h_);
  }

  // ---- Characters -------------------------------------------------------------------------------

  int32_t FontPixels() const { return l_.fontSize * m_ / 2; }

  // The table makes no font and empties no list while it holds a handle for these values and has
  // made no more than it keeps, so the handle is taken as it stands then.
  int32_t EnsureFont() {
    NoteFontTable();
    if (!g_plainWalk && FontTable.createdCount <= kFontsKept) {
      const int32_t font = GameFont_Handle(l_.fontSlot, FontPixels(), l_.outline, smoothing_);
      if (font != 0) return font;
    }
    GameFont_Create(l_.fontSlot, FontPixels(), Text_GetFontThickness(), l_.outline, smoothing_);
    NoteFontTable();
    return GameFont_Handle(l_.fontSlot, FontPixels(), l_.outline, smoothing_);
  }

  // Emptied lists delete every handle, and a number may come back for another font: the widths
  // known by number go with them.
  void NoteFontTable() {
    if (FontTable.createdCount < fontsMade_) widths_.clear(), lastWidths_ = nullptr;
    fontsMade_ = FontTable.createdCount;
  }

  // The width of one character in a font, asked of the library once a pass.
  int32_t Width(const char* c, int32_t n, int32_t font) {
    if (n == 1 && lastWidths_ && font == lastFont_ && lastWidths_->known[static_cast<uint8_t>(*c)])
      return lastWidths_->single[static_cast<uint8_t>(*c)];
    return WidthFromTable(c, n, font);
  }

  int32_t WidthFromTable(const char* c, int32_t n, int32_t font) {
    if (g_plainWalk || n > 7) return QueryWidth(std::string(c, static_cast<size_t>(n)), font);
    if (!lastWidths_ || font != lastFont_) lastWidths_ = &widths_[font], lastFont_ = font;
    FontWidths& w = *lastWidths_;
    if (n == 1) {
      const uint8_t b = static_cast<uint8_t>(*c);
      if (!w.known[b]) {
        w.single[b] = QueryWidth(std::string(1, *c), font);
        w.known.set(b);
      }
      return w.single[b];
    }
    uint64_t key = uint64_t(n) << 56;
    for (int32_t i = 0; i < n; ++i) key |= uint64_t{static_cast<uint8_t>(c[i])} << (8 * i);
    const auto [at, added] = w.multi.try_emplace(key, 0);
    if (added) at->second = QueryWidth(std::string(c, static_cast<size_t>(n)), font);
    return at->second;
  }

  int32_t AlignOffset() const {
    const size_t i = static_cast<size_t>(std::max(l_.lineIndex, 0));
    const int32_t line = i < l_.lineWidthsPen.size() ? l_.lineWidthsPen[i] : 0;
    return Text_Trunc32((static_cast<double>(l_.maxLineWidthPen) - line) * align_ * scaleX_ * 0.5);
  }

  uint32_t TextColor() const { return ColorAt(l_.colorIndex); }

  // An unset index (edges and shadows mostly) is black, which the library is asked for once a pass.
  uint32_t ColorAt(int32_t i) const {
    if (i >= 0 && static_cast<size_t>(i) < l_.colorTable.size()) return Text_GetColor(l_, i);
    if (!black_) black_ = Text_GetColor(l_, -1);
    return *black_;
  }

  void Character(const std::string& c, int32_t n) {
    if (c == "\n") {
      NewLine();
      return;
    }
    if (c == "\r") return;
    h_ = std::max(h_, l_.fontSize);
    const int32_t font = EnsureFont();
    ++elementCount_;
    if (draw_ && !DrawGlyphs(c, font, 0, 0, true)) return;
    Advance(c, font, n);
    if (!draw_) LineMetrics(h_);
    if (l_.choiceLines) CutChoiceHeights();
  }

  void Advance(const std::string& c, int32_t font, int32_t n) {
    l_.penX = AdvancedPen(l_.penX, Width(c.data(), static_cast<int32_t>(c.size()), font), n, c == " ");
  }

  // The pen after a character of n bytes and the width given.
  int32_t AdvancedPen(int32_t pen, int32_t width, int32_t n, bool space) const {
    const int32_t e = l_.outline != 0 && space ? 2 : 0;
    return Text_Sat32(int64_t{pen} + width + Spacing(n) + e);
  }

  // What the letter spacing and the letter gap add to the width of a character of n bytes.
  int64_t Spacing(int32_t n) const { return -int64_t{(m_ * std::min(2, n) * letterSpacing_) / 4} - (m_ * k_) / 2; }

  // Reports a character the glyph cache cannot hold; false skips it.
  bool Cacheable(const std::string& c, int32_t font) const {
    if (SoftModeFlag == 1) return true;
    // Without a hardware glyph cache every valid font counts as cacheable.
    const bool ok = VuZor::Font_IsValidHandle(font) == 1 &&
                    (!VuZor::Graphics_UsesHardware() || VuZor::Font_UsesTextureCache(font) > 0);
    if (ok) return true;
    std::string line = Text_Format(
        RtSys_Msg(u"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
        {c, l_.fontSize});
    App_ShowErrorMessage(true, line, "", "");
    return false;
  }

  // Draws a run at the pen (moved by penDx, penDy in pen units for ruby): shadow first, then
  // the text. False when the character is skipped altogether.
  bool DrawGlyphs(const std::string& c, int32_t font, double rubyX, double rubyTop, bool atPen) {
    const int32_t align = AlignOffset();
    const double penX = atPen ? l_.penX : rubyX;
    const int32_t baseY = atPen ? Text_Sat32((int64_t{h_} - l_.fontSize) * m2_ / 2 + l_.penY) : Text_Trunc32(rubyTop);
    if (angle_ == 0.0) {
      const PenView view = atPen ? ViewAtPen(h_) : ViewAt(int64_t{Text_Trunc32(rubyTop * scaleY_)} + Text_Trunc32(l_.originY));
      if (!view.Shows(Text_Trunc32(penX * scaleX_))) return true;
    }
    if (!Cacheable(c, font)) return false;
    const uint32_t color = TextColor();
    const uint32_t edge = ColorAt(l_.outlineColorIndex);
    const uint32_t shadow = ColorAt(l_.shadowColorIndex);
    const int32_t s = shadowOffset_;
    int failed = 0;
    if (angle_ == 0.0 && scaleX_ == 1.0 && scaleY_ == 1.0) {
      const int32_t x = Text_Trunc32(align + l_.originX + penX);
      const int32_t y = Text_Trunc32(baseY + l_.originY);
      if (s != 0) failed |= VuZor::Font_DrawString(x + s, y + s, c.c_str(), shadow, font, shadow, 0) == -1;
      failed |= VuZor::Font_DrawString(x, y, c.c_str(), color, font, edge, 0) == -1;
    } else {
      const double dx = align + penX * scaleX_;
      const double dy = baseY * scaleY_;
      if (angle_ == 0.0) {
        const float x = static_cast<float>(l_.originX + dx), y = static_cast<float>(l_.originY + dy);
        if (s != 0)
          failed |= VuZor::Font_DrawStringScaled(x + s, y + s, scaleX_, scaleY_, c.c_str(), shadow, font, shadow, 0) == -1;
        failed |= VuZor::Font_DrawStringScaled(x, y, scaleX_, scaleY_, c.c_str(), color, font, edge, 0) == -1;
      } else {
        const double cs = std::cos(angle_), sn = std::sin(angle_);
        const int32_t x = Text_Trunc32(l_.originX + cs * dx - sn * dy);
        const int32_t y = Text_Trunc32(l_.originY + sn * dx + cs * dy);
        // A turned glyph lies within its reach of the corner it turns about: one that cannot reach
        // the screen would draw nothing, and costs no glyph call.
        const double reach = (std::abs(scaleX_) + std::abs(scaleY_)) * (3.0 * FontPixels() + 32) + std::abs(s) + 2;
        if (!g_plainWalk && (x + reach < 0 || y + reach < 0 || x - reach > App_ScreenWidth || y - reach > App_ScreenHeight))
          return true;
        if (s != 0)
          failed |= VuZor::Font_DrawStringRotated(x + s, y + s, scaleX_, scaleY_, 0, 0, angle_, shadow, font, shadow, 0,
                                                  c.c_str()) == -1;
        failed |= VuZor::Font_DrawStringRotated(x, y, scaleX_, scaleY_, 0, 0, angle_, color, font, edge, 0, c.c_str()) == -1;
      }
    }
    if (failed) App_ShowErrorMessage(true, "Can't Draw Message.", l_.sourceText, c);
    return true;
  }

  void NewLine() {
    l_.penX = newlineIndent_;
    if (version_ > 202) {
      if (h_ == 0 && !l_.choiceLines) h_ = l_.fontSize;
      l_.penY = Text_Sat32(int64_t{l_.penY} + int64_t{m_} * h_ / 2);
    } else if (elementCount_ > 0) {
      l_.penY = Text_Sat32(int64_t{l_.penY} + int64_t{m_} * h_ / 2);
    }
    int32_t spacing = SettingByte(11);
    if (l_.choiceLines) {
      GrowChoiceHeights(static_cast<size_t>(std::max(l_.lineIndex, 0)) + 1);
      spacing = SettingByte(12);
    }
    const size_t i = static_cast<size_t>(std::max(l_.lineIndex, 0));
    if (i < l_.lineHeights.size() && l_.lineHeights[i] != 0) {
      const int32_t t = std::min(tile_, 32);
      const int32_t gap = hasSpacingOverride_ ? (t * ((m_ * spacingOverride_) / 2)) / 32 : ((t * spacing) / 32 * m_) / 2;
      l_.penY = Text_Sat32(int64_t{l_.penY} + gap);
    }
    ++l_.lineIndex;
    if (!l_.choiceLines) {
      h_ = l_.fontSize;
      if (!draw_) {
        const size_t line = static_cast<size_t>(l_.lineIndex);
        if (l_.lineHeights.size() < line + 1) l_.lineHeights.resize(line + 1, 0);
        l_.lineHeights[line] = l_.fontSize * m_ / 2;
      }
    } else {
      h_ = 0;
    }
  }

  // ---- Ruby -------------------------------------------------------------------------------------

  void Ruby() {
    const std::string& t = l_.text;
    const int32_t hRuby = std::max(l_.fontSize, h_);
    if (!draw_) LineMetrics(hRuby);
    h_ = hRuby;
    int32_t font = EnsureFont();
    const int32_t baseSize = l_.fontSize;
    const int32_t baseColor = l_.colorIndex;
    const int32_t baseX = l_.penX;
    if (version_ >= 230) l_.skippedBytes += 3;
    bool atComma = false, cut = false;
    int32_t baseBytes = 0;
    while (l_.cursor < static_cast<int32_t>(t.size())) {
      if (Ending() || (draw_ && version_ >= 230 && static_cast<int32_t>(l_.typedCount) + l_.skippedBytes <= l_.cursor)) {
        cut = true;
        break;
      }
      const int32_t n = CharBytes(l_.cursor);
      const std::string c = t.substr(static_cast<size_t>(l_.cursor), static_cast<size_t>(n));
      l_.cursor += n;
      if (c == ",") {
        atComma = true;
        break;
      }
      baseBytes += n;
      if (draw_ && !DrawGlyphs(c, font, 0, 0, true)) continue;
      Advance(c, font, n);
    }
    const bool ended = !atComma && !cut;
    if (atComma && l_.cursor < static_cast<int32_t>(t.size())) {
      l_.fontSize = SystemState.rubyFontSize;
      font = EnsureFont();
      const size_t close = t.find(']', static_cast<size_t>(l_.cursor));
      const size_t stop = close == std::string::npos ? t.size() : close;
      const std::string ruby = t.substr(static_cast<size_t>(l_.cursor), stop - static_cast<size_t>(l_.cursor));
      l_.cursor = static_cast<int32_t>(close == std::string::npos ? t.size() : close + 1);
      if (draw_) DrawRuby(ruby, font, baseX, baseSize, hRuby);
      if (version_ >= 230) l_.skippedBytes += static_cast<int32_t>(ruby.size()) + 1;
    }
    if (version_ < 230) {
      if (draw_) l_.typedCount = std::max(l_.typedCount, static_cast<double>(l_.cursor - baseBytes));
      l_.skippedBytes -= baseBytes;
    }
    if (ended) return;
    ++elementCount_;
    l_.colorIndex = baseColor;
    l_.fontSize = baseSize;
    if (!draw_) LineMetrics(hRuby);
    h_ = hRuby;
  }

  void DrawRuby(const std::string& ruby, int32_t font, int32_t baseX, int32_t baseSize, int32_t hRuby) {
    const int32_t rw = QueryWidth(ruby, font);
    const int32_t bw = Text_Sat32(int64_t{l_.penX} - baseX);
    std::vector<std::string> chars;
    for (size_t at = 0; at < ruby.size();) {
      int32_t n = std::max(VuZor::Base_GetCharBytes(65001, ruby.data() + at), 1);
      n = std::min<int32_t>(n, static_cast<int32_t>(ruby.size() - at));
      chars.push_back(ruby.substr(at, static_cast<size_t>(n)));
      at += static_cast<size_t>(n);
    }
    const int32_t k = static_cast<int32_t>(chars.size());
    if (k == 0) return;
    const double top = static_cast<double>(int64_t{l_.penY} + hRuby - baseSize - int64_t{SystemState.rubyFontSize} * m_ / 2);
    const int32_t savedColor = l_.colorIndex;
    l_.colorIndex = 13;
    if (rw > bw) {
      DrawGlyphs(ruby, font, static_cast<double>((int64_t{l_.penX} + baseX) / 2 - rw / 2), top, false);
    } else {
      for (int32_t i = 0; i < k; ++i) {
        const std::string& c = chars[static_cast<size_t>(i)];
        const int32_t wi = Width(c.data(), static_cast<int32_t>(c.size()), font);
        const int64_t xi = int64_t{baseX} + Text_Trunc32((static_cast<double>(i) / k) * bw);
        DrawGlyphs(c, font, static_cast<double>(xi + (int64_t{bw} / k - wi) / 2), top, false);
      }
    }
    l_.colorIndex = savedColor;
  }

  // ---- Inline images ----------------------------------------------------------------------------

  void Icon(int32_t n, bool nearest) {
    const Game_FontTable& f = FontTable;
    if (n > 9999 || n < 0 || static_cast<size_t>(n) >= f.iconHandles.size()) return;
    const int32_t graph = f.iconHandles[static_cast<size_t>(n)];
    if (graph <= 0) return;
    const int32_t w = static_cast<size_t>(n) < f.iconWidths.size() ? f.iconWidths[static_cast<size_t>(n)] : 0;
    const int32_t h = static_cast<size_t>(n) < f.iconHeights.size() ? f.iconHeights[static_cast<size_t>(n)] : 0;
    PlaceImage(graph, w, h, nearest);
  }

  void Image(bool nearest) {
    const std::string& t = l_.text;
    const size_t from = static_cast<size_t>(l_.cursor);
    const size_t close = t.find(']', from);
    std::string name;
    if (close == std::string::npos) {
      // The text ends first: its last character is not taken.
      name = t.size() > from + 1 ? t.substr(from, t.size() - from - 1) : std::string();
      l_.cursor = static_cast<int32_t>(t.size());
    } else {
      name = t.substr(from, close - from);
      l_.cursor = static_cast<int32_t>(close + 1);
    }
    if (name.empty()) return;
    name = Text_StripDisplayCodes(name);
    int32_t x = 0, y = 0, w = -1, h = -1;  // the part of the image; w -1: the whole image
    int32_t cellsX = 0, cellsY = 0, interval = 1;
    std::string file = name;
    size_t at = 0;
    if (name.size() >= 14 && Expect(name, at, "<CUT/X")) {
      int32_t x1 = ReadNumber(name, at, 16), x2 = 0, y1 = 0, y2 = 0;
      const bool ok = Expect(name, at, "-") && ((x2 = ReadNumber(name, at, 16)), Expect(name, at, "/Y")) &&
                      ((y1 = ReadNumber(name, at, 16)), Expect(name, at, "-")) &&
                      ((y2 = ReadNumber(name, at, 16)), Expect(name, at, ">"));
      if (ok) {
        file = name.substr(at);
        x = x1, y = y1, w = x2 - x1, h = y2 - y1;
      }
    } else if (name.size() > 13 && (at = 0, Expect(name, at, "<ANIME/X"))) {
      const int32_t nx = ReadNumber(name, at, 4);
      int32_t ny = 0, every = 0;
      const bool ok = Expect(name, at, "/Y") && ((ny = ReadNumber(name, at, 4)), Expect(name, at, "/")) &&
                      ((every = ReadNumber(name, at, 4)), Expect(name, at, ">"));
      if (ok) {
        file = name.substr(at);
        cellsX = std::max(nx, 1), cellsY = std::max(ny, 1), interval = std::max(every, 1);
      }
    }
    const int32_t whole = CachedImage(file);
    if (whole <= 0) return;
    int imageW = 0, imageH = 0;
    VuZor::Graphics_QueryGraphSize(whole, &imageW, &imageH);
    int32_t graph = whole;
    bool derived = false;
    if (w != -1) {
      // Offsets are kept inside the image and sizes at one pixel or more.
      x = std::clamp(x, 0, imageW), y = std::clamp(y, 0, imageH);
      w = std::clamp(w, 1, std::max(imageW, 1)), h = std::clamp(h, 1, std::max(imageH, 1));
      graph = VuZor::Graphics_DeriveGraph(x, y, w, h, whole);
      derived = true;
    } else if (cellsX > 0) {
      w = std::max(1, imageW / cellsX), h = std::max(1, imageH / cellsY);
      const int32_t cell = (SystemState.frameCount / interval) % (cellsX * cellsY);
      graph = VuZor::Graphics_DeriveGraph((cell % cellsX) * w, (cell / cellsX) * h, w, h, whole);
      derived = true;
    } else {
      w = imageW, h = imageH;
    }
    PlaceImage(graph, w, h, nearest);
    if (derived && graph != -1) VuZor::Graphics_DeleteGraphHandle(graph, 0);
  }

  void PlaceImage(int32_t graph, int32_t imageW, int32_t imageH, bool nearest) {
    const int32_t w = Text_Sat32(int64_t{imageW} * imageZoom_ / 100);
    const int32_t h = Text_Sat32(int64_t{imageH} * imageZoom_ / 100);
    h_ = std::max(h_, h);
    if (draw_) DrawImage(graph, w, h, nearest);
    ++elementCount_;
    const int64_t wAdvance = doubled_ ? int64_t{2 / pixelScale_} * w : w;
    l_.penX = Text_Sat32(int64_t{l_.penX} + m_ * wAdvance / 2 - (m_ * k_) / 2);
    if (!draw_) LineMetrics(h_);
  }

  void DrawImage(int32_t graph, int32_t w, int32_t h, bool nearest) {
    const int64_t ps = pixelScale_;
    const float ox = l_.originX, oy = l_.originY;
    const int64_t originX = Text_Trunc32(ox), originY = Text_Trunc32(oy);
    if (angle_ == 0.0) {
      const int64_t x = Text_Trunc32(l_.penX * scaleX_) + originX;
      const int64_t y = Text_Trunc32((static_cast<double>(l_.penY) - h + h_) * scaleY_) + originY;
      if (x <= -((int64_t{Text_Trunc32(w * scaleX_)} + 2 * tile_) * ps) || x >= (App_ScreenWidth / ps) * ps ||
          y >= (App_ScreenHeight / ps) * ps || y <= -((int64_t{Text_Trunc32(h * scaleY_)} + 2 * tile_) * ps))
        return;
    }
    if (nearest) VuZor::Graphics_SetSamplingMode(0);
    const int32_t align = AlignOffset();
    const int64_t top = int64_t{l_.penY} - h + l_.imageOffsetY + h_;
    // The doubled-pixel text's top and bottom.
    const int64_t doubledTop = ((h_ - 2 * int64_t{h} / m2_) * m2_) / 2 + l_.penY;
    const int64_t doubledBottom = int64_t{m2_} * h_ / 2 + l_.penY;
    if (angle_ != 0.0) {
      const double dx = align + l_.penX * scaleX_;
      const double dy = static_cast<double>(doubled_ ? doubledTop : top) * scaleY_;
      const double cs = std::cos(angle_), sn = std::sin(angle_);
      const double zoom = imageZoom_ / 100.0;
      VuZor::Graphics_DrawRotatedGraphCentered(Text_Trunc32(ox + cs * dx - sn * dy), Text_Trunc32(oy + sn * dx + cs * dy),
                                               0, 0, ps * scaleX_ * zoom, ps * scaleY_ * zoom, angle_, graph, 1, 0, 0);
    } else {
      const int32_t x1 = Text_Sat32(align + originX + Text_Trunc32(l_.penX * scaleX_));
      int32_t x2, y1, y2;
      if (doubled_) {
        x2 = Text_Sat32(align + originX + Text_Trunc32(static_cast<double>(l_.penX + int64_t{w} * m2_ / ps) * scaleX_));
        y1 = Text_Trunc32(static_cast<double>(doubledTop) * scaleY_ + oy);
        y2 = Text_Trunc32(static_cast<double>(doubledBottom) * scaleY_ + oy);
      } else {
        x2 = Text_Sat32(align + originX + Text_Trunc32(static_cast<double>(l_.penX + int64_t{w} * m_ / 2) * scaleX_));
        y1 = Text_Sat32(Text_Trunc32(static_cast<double>(top) * scaleY_) + originY);
        y2 = Text_Sat32(Text_Trunc32(static_cast<double>(top + int64_t{h} * m_ / 2) * scaleY_) + originY);
      }
      VuZor::Graphics_DrawStretchGraph(x1, y1, x2, y2, graph, 1);
    }
    if (nearest) VuZor::Graphics_SetSamplingMode(l_.samplingRestoreToZero == 1 ? 0 : SettingByte(18));
  }

  // ---- Colours ----------------------------------------------------------------------------------

  void LoadColors() {
    l_.colorTableDirty = 0;
    l_.colorTable.clear();
    const int32_t rows = Db_GetDataCount(Db_SystemDb, 12);
    for (int32_t i = 0; i < rows; ++i) {
      const int32_t r = std::max(0, Db_ReadInt(Db_SystemDb, 12, i, 0));
      const int32_t g = std::max(0, Db_ReadInt(Db_SystemDb, 12, i, 1));
      const int32_t b = std::max(0, Db_ReadInt(Db_SystemDb, 12, i, 2));
      l_.colorTable.push_back(VuZor::BaseImage_GetScreenColor(r, g, b));
    }
  }

  Game_TextLayout& l_;
  bool draw_;
  double angle_ = 0.0, scaleX_ = 1.0, scaleY_ = 1.0;
  int32_t version_ = 0, percentage_ = 100, pixelScale_ = 1, tile_ = 32;
  int32_t codePage_ = 65001;
  bool utf8_ = true;
  bool doubled_ = false;
  int32_t m_ = 2, m2_ = 2;
  int32_t h_ = 0;
  int32_t elementCount_ = 0;
  int32_t smoothing_ = 0;
  int32_t letterSpacing_ = 0;
  int32_t k_ = 0;
  bool hasSpacingOverride_ = false;
  int32_t spacingOverride_ = 0;
  int32_t align_ = 0;
  int32_t newlineIndent_ = 0;
  int32_t imageZoom_ = 100;
  int32_t shadowOffset_ = 0;
  bool instant_ = false;
  size_t choiceHeights_ = 0;  // the length of lineHeights in a choice layout
  bool cut_ = false;          // lineHeights was cut in this pass
  size_t cutLine_ = 0;        // the line of the last cut
  mutable std::optional<uint32_t> black_;
  // Character widths by font handle: single bytes by value, longer characters by their bytes.
  struct FontWidths {
    std::array<int32_t, 256> single{};
    std::bitset<256> known;
    std::unordered_map<uint64_t, int32_t> multi;
  };
  std::unordered_map<int32_t, FontWidths> widths_;
  FontWidths* lastWidths_ = nullptr;  // those of lastFont_
  int32_t lastFont_ = 0;
  int32_t fontsMade_ = 0;  // the table's count when last looked at
  uint32_t steps_ = 0;     // characters walked, for the looks at a pending end
  bool ending_ = false;
};

}  // namespace

void Text_DrawRich(Game_TextLayout& layout, bool draw, double angle, double scaleX, double scaleY) {
  RichPass(layout, draw, angle, scaleX, scaleY).Run();
}

void Text_SetPlainWalk(bool plain) { g_plainWalk = plain; }

int64_t Text_WidthQueries() { return g_widthQueries; }
