// The public text drawing and measuring operations: the handle resolved, text in a char format
// converted to UTF-16, the graphics front's wrappers applied (suppressed drawing, the inactive wait,
// the mask, the blend substitution), then the hardware or the software path.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>

#include "RoVirozeruState.h"
#include "VzChar.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Draws strings plain, scaled or rotated and measures their widths, for UTF-16 texts and for texts
// in a font's own char format. The drawing entries pack their arguments into a DRAW_CALL; char
// texts pass through DrawConverted first, then DrawWide resolves the font and runs Path, inside
// the mask and blend steps when those apply. Measuring uses the renderer of the texture-cached
// fonts with drawing switched off. Widths asked for through the char entry stay in a store shared
// between calls, which has to be rewound when a frame begins and emptied when fonts change.
const char kModule[] = "VzFont";
constexpr int kStackUnits = 505;  // texts shorter than this are converted on the stack

enum DRAW_KIND { DRAW_PLAIN, DRAW_SCALED_INT, DRAW_SCALED_FLOAT, DRAW_ROTATED };

// X and Y hold the position except for DRAW_SCALED_FLOAT, which uses Xf and Yf. Text is borrowed
// and must outlive the draw.
struct DRAW_CALL {
  DRAW_KIND Kind;
  int X, Y;
  float Xf, Yf;
  double ScaleX, ScaleY, CenterX, CenterY, Angle;
  const char16_t* Text;
  // UTF-16 units without the terminator. 0 draws nothing; unlike in MeasureWide, it does not mean
  // "count the text".
  int Length;
  uint32_t Color, EdgeColor;
  int Vertical;
};

// A text of the char format as UTF-16 for the length of one call.
class WIDE_TEXT {
 public:
  // units: the code units of the source to convert (negative: up to the terminator).
  bool Convert(const char* text, int format, int units) {
    const int n = units >= 0 ? units : Char_StrLen(format, text);
    // Two bytes for each source unit plus 32 spare: 10 units give 52 bytes. The largest stack
    // case, 504 units, asks for 1040 bytes and fits the 2052 bytes of Stack.
    const size_t bytes = size_t(n) * 2 + 32;
    if (n < kStackUnits) {
      Buffer = Stack;
    } else {
      Heap = static_cast<char16_t*>(Memory_Alloc(bytes, kModule, __LINE__));
      if (!Heap) return false;
      Buffer = Heap;
    }
    // Gets units rather than n, so a negative count reaches the converter as "up to the
    // terminator".
    int written = Char_ConvertString(text, units, format, Buffer, bytes, Char_GetCurrentWideFormat());
    // The converter counts bytes with the terminator; the callee counts units without it.
    Length = written >= 2 ? written / 2 - 1 : 0;
    // A conversion that yields nothing leaves an empty string and still returns true; drawing it
    // then gives 0, not -1.
    if (written <= 0) Buffer[0] = 0;
    return true;
  }
  ~WIDE_TEXT() { Memory_Free(Heap); }
  // Points into Stack or at Heap, so the object must not be copied or moved while the text is in
  // use, and the pointer ends with it.
  char16_t* Buffer = nullptr;
  int Length = 0;
  bool UsedHeap() const { return Heap != nullptr; }

 private:
  char16_t Stack[kStackUnits * 2 + 16];
  char16_t* Heap = nullptr;
};

// Picks the renderer by whether the font has a texture cache. The cached branch returns 0 whatever
// Font_RenderString reports; the software branch passes its result on.
int Path(const DRAW_CALL& c, FONT_RECORD* font) {
  const MEMIMG_RECT area = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
  if (font->TextureCache) {
    // Plain text prepares the cache texture only once it is flagged lost; the scaled and rotated
    // kinds do so on every call.
    if (c.Kind == DRAW_PLAIN) {
      if (font->CacheTextureLost == 1) Font_PrepareCacheTexture(font);
    } else {
      Font_PrepareCacheTexture(font);
    }
    switch (c.Kind) {
      case DRAW_PLAIN:
        Font_RenderString(1, c.X, c.Y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, c.Text, c.Color, nullptr, &area, font, c.EdgeColor,
                          c.Length, c.Vertical, nullptr);
        break;
      case DRAW_SCALED_INT:
      case DRAW_SCALED_FLOAT:
        // The flag is 1 only for DRAW_SCALED_INT and tells which coordinate pair counts; the other
        // pair is still 0 from Call.
        Font_RenderString(1, c.X, c.Y, c.Xf, c.Yf, c.Kind == DRAW_SCALED_INT, 1, c.ScaleX, c.ScaleY, 0, 0, 0, 0, c.Text,
                          c.Color, nullptr, &area, font, c.EdgeColor, c.Length, c.Vertical, nullptr);
        break;
      case DRAW_ROTATED:
        Font_RenderString(1, c.X, c.Y, 0, 0, 1, 1, c.ScaleX, c.ScaleY, 1, float(c.CenterX), float(c.CenterY), c.Angle,
                          c.Text, c.Color, nullptr, &area, font, c.EdgeColor, c.Length, c.Vertical, nullptr);
        break;
    }
    return 0;
  }
  switch (c.Kind) {
    case DRAW_PLAIN: return Font_DrawSoft(c.X, c.Y, c.Text, c.Length, c.Color, font, c.EdgeColor, c.Vertical);
    case DRAW_SCALED_INT:
      return Font_DrawScaledSoft(c.X, c.Y, c.ScaleX, c.ScaleY, c.Text, c.Length, c.Color, font, c.EdgeColor, c.Vertical);
    case DRAW_SCALED_FLOAT:
      // The software writer takes whole pixels, so the fraction is cut: 10.7 becomes 10, and NaN
      // becomes 0.
      return Font_DrawScaledSoft(Font_ToInt(c.Xf), Font_ToInt(c.Yf), c.ScaleX, c.ScaleY, c.Text, c.Length, c.Color, font, c.EdgeColor,
                                 c.Vertical);
    case DRAW_ROTATED:
      return Font_DrawRotatedSoft(c.X, c.Y, c.ScaleX, c.ScaleY, c.CenterX, c.CenterY, c.Angle, c.Text, c.Length,
                                  c.Color, font, c.EdgeColor, c.Vertical);
  }
  return 0;
}

// Returns 0 when there is nothing to draw, -1 when the handle resolves to no font, and otherwise
// what Path returns.
int DrawWide(const DRAW_CALL& c, int handle) {
  const FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
  // Tested before the handle is resolved, so an empty text with a bad handle gives 0 and no log
  // line.
  if (!c.Text || !c.Text[0] || c.Length == 0 || DrawState.drawAreaEmpty) return 0;
  Font_WaitIfInactive();
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) {
    Log_AddTextUtf16(u"フォントハンドル値が異常です\n");
    return -1;
  }
  if (font->TextureCache) g.Enter2DMatrices();
  // Needed only when blend mode 3 meets a device that cannot subtract, and only for texture-cached
  // fonts; software drawing goes without it.
  const bool substitute = DrawState.blendMode == 3 && !g.CanSubtractBlend() && font->TextureCache;
  const bool mask = g.MaskInUse() != 0;
  if (!substitute && !mask) return Path(c, font);

  const int* a = DrawState.drawArea;
  RECT_I r;
  // In 64 bits, then into the draw area: positions come from the caller.
  auto within = [](int64_t v, int low, int high) { return int(std::clamp<int64_t>(v, low, high)); };
  if (c.Kind == DRAW_PLAIN) {
    // The line's extent is bounded by the font, its length only by the draw area. With x 100, y
    // 50, Height 24 and SizeAdjustHeight 4, half is 2: horizontal text spans y 48 to 77 and runs
    // from x 100 to the area's right edge; vertical text spans x 102 to 131 and runs from y 50 to
    // the bottom edge.
    const int64_t half = font->SizeAdjustHeight / 2, x = c.X, y = c.Y;
    int64_t e[4];
    if (!c.Vertical) e[0] = x, e[1] = y - half, e[2] = a[2], e[3] = y + font->Height + 3;
    else e[0] = x + half, e[1] = y, e[2] = x + 2 * half + font->Height + 3, e[3] = a[3];
    r = {within(e[0], a[0], a[2]), within(e[1], a[1], a[3]), within(e[2], a[0], a[2]), within(e[3], a[1], a[3])};
  } else if (c.Kind == DRAW_ROTATED) {
    // No bounds are worked out for turned text, so the whole draw area is taken.
    r = {a[0], a[1], a[2], a[3]};
  } else {
    const int x = c.Kind == DRAW_SCALED_INT ? c.X : Font_ToInt(c.Xf), y = c.Kind == DRAW_SCALED_INT ? c.Y : Font_ToInt(c.Yf);
    // A Height of 24 at ScaleY 1.5 gives 36 + 3 = 39. The 64-bit 3 widens the sums below, so they
    // cannot overflow before Font_SatInt brings them back to int. ScaleY is used for vertical text
    // too.
    const int64_t extent = Font_ToInt(std::floor(font->Height * c.ScaleY)) + int64_t(3);
    if (!c.Vertical) r = {x, y, a[2], Font_SatInt(y + extent)};
    else r = {x, y, Font_SatInt(x + extent), a[3]};
  }
  // Leaves before either Begin call, so none is left without its End.
  if (c.Kind != DRAW_ROTATED && r.left >= a[2]) return 0;
  // The steps nest: the mask opens first and closes last, the substitution sits inside it, and
  // both get the same rectangle at begin and end.
  if (mask) g.MaskBeginDraw(r.left, r.top, r.right, r.bottom);
  if (substitute) g.BlendSubstitutionBegin(&r);
  int result = Path(c, font);
  if (substitute) g.BlendSubstitutionEnd(&r);
  if (mask) g.MaskEndDraw(r.left, r.top, r.right, r.bottom);
  return result;
}

// The char-format wrappers: the text in the font's char format, converted whole.
int DrawConverted(DRAW_CALL c, const char* text, int handle) {
  // Resolved up front, so the format asked for below and the font drawn with come from the same
  // handle.
  if (handle == FONT_DEFAULT_HANDLE) {
    Font_EnsureDefaultFont();
    handle = Font_GetDefaultFontHandle();
  }
  const int format = Font_GetHandleCharFormat(handle);
  if (format < 0) return -1;
  if (!text) return 0;
  WIDE_TEXT wide;
  if (!wide.Convert(text, format, -1)) return -1;
  // The buffer belongs to wide, which lives until DrawWide has returned. c is this function's own
  // copy, so the caller's call is untouched.
  c.Text = wide.Buffer;
  c.Length = wide.Length;
  return DrawWide(c, handle);
}

DRAW_CALL Call(DRAW_KIND kind, uint32_t color, uint32_t edgeColor, int vertical) {
  // Zeroes whatever a kind does not set, which Path relies on when it passes unused coordinates.
  DRAW_CALL c{};
  c.Kind = kind;
  c.Color = color;
  c.EdgeColor = edgeColor;
  c.Vertical = vertical;
  c.ScaleX = c.ScaleY = 1.0;
  return c;
}

}  // namespace

int Font_DrawStringWide(int x, int y, const char16_t* text, int length, uint32_t color, int font, uint32_t edgeColor,
                        int vertical) {
  DRAW_CALL c = Call(DRAW_PLAIN, color, edgeColor, vertical);
  c.X = x, c.Y = y, c.Text = text, c.Length = length;
  return DrawWide(c, font);
}

int Font_DrawStringScaledWideF(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                               uint32_t color, int font, uint32_t edgeColor, int vertical) {
  DRAW_CALL c = Call(DRAW_SCALED_FLOAT, color, edgeColor, vertical);
  c.Xf = x, c.Yf = y, c.ScaleX = scaleX, c.ScaleY = scaleY, c.Text = text, c.Length = length;
  return DrawWide(c, font);
}

int Font_DrawStringScaledWide(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                              uint32_t color, int font, uint32_t edgeColor, int vertical) {
  DRAW_CALL c = Call(DRAW_SCALED_INT, color, edgeColor, vertical);
  c.X = x, c.Y = y, c.ScaleX = scaleX, c.ScaleY = scaleY, c.Text = text, c.Length = length;
  return DrawWide(c, font);
}

// Path narrows the centre to float for the texture-cached renderer, while the software writer gets
// the doubles.
int Font_DrawStringRotatedWide(int x, int y, double scaleX, double scaleY, double centerX, double centerY,
                               double angle, uint32_t color, int font, uint32_t edgeColor, int vertical,
                               const char16_t* text, int length) {
  DRAW_CALL c = Call(DRAW_ROTATED, color, edgeColor, vertical);
  c.X = x, c.Y = y, c.ScaleX = scaleX, c.ScaleY = scaleY, c.CenterX = centerX, c.CenterY = centerY, c.Angle = angle;
  c.Text = text, c.Length = length;
  return DrawWide(c, font);
}

int Font_DrawString(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor, int vertical) {
  DRAW_CALL c = Call(DRAW_PLAIN, color, edgeColor, vertical);
  c.X = x, c.Y = y;
  return DrawConverted(c, text, font);
}

int Font_DrawStringDefault(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
  return Font_DrawString(x, y, text, color, FONT_DEFAULT_HANDLE, edgeColor, 0);
}

int Font_DrawStringScaled(float x, float y, double scaleX, double scaleY, const char* text, uint32_t color, int font,
                          uint32_t edgeColor, int vertical) {
  DRAW_CALL c = Call(DRAW_SCALED_FLOAT, color, edgeColor, vertical);
  c.Xf = x, c.Yf = y, c.ScaleX = scaleX, c.ScaleY = scaleY;
  return DrawConverted(c, text, font);
}

int Font_DrawStringRotated(int x, int y, double scaleX, double scaleY, double centerX, double centerY, double angle,
                           uint32_t color, int font, uint32_t edgeColor, int vertical, const char* text) {
  DRAW_CALL c = Call(DRAW_ROTATED, color, edgeColor, vertical);
  c.X = x, c.Y = y, c.ScaleX = scaleX, c.ScaleY = scaleY, c.CenterX = centerX, c.CenterY = centerY, c.Angle = angle;
  return DrawConverted(c, text, font);
}

int Font_DrawPrintfText(int x, int y, uint32_t color, const char* format, ...) {
  Font_EnsureDefaultFont();
  // Read after the default font is ensured, since the handle's format depends on that font.
  const int outFormat = Font_GetHandleCharFormat(FONT_DEFAULT_HANDLE);
  if (outFormat < 0 || !format) return -1;
  // The format is in the library's char format; the text drawn is in the default font's.
  const int cf = Char_GetCurrentCharFormat();
  const int unit = std::max(Char_GetUnitSize(cf), 1);
  alignas(4) char buffer[2048];
  va_list args;
  va_start(args, format);
  // The capacity is in units, not bytes: 2048 for one-byte units, 1024 for two-byte ones.
  Char_VFormat(cf, 0, cf, Char_GetCurrentWideFormat(), buffer, sizeof(buffer) / size_t(unit), format, args);
  va_end(args);
  if (outFormat == cf) return Font_DrawString(x, y, buffer, color, FONT_DEFAULT_HANDLE, 0, 0);
  alignas(4) char converted[2048];
  Char_ConvertString(buffer, -1, cf, converted, sizeof(converted), outFormat);
  return Font_DrawString(x, y, converted, color, FONT_DEFAULT_HANDLE, 0, 0);
}

// ---- Measuring ------------------------------------------------------------------------------------

namespace {

// Lays the text out with the draw flag 0 and returns the renderer's result. The maximum limits
// only a counted text: "hello" with length 0 and maximum 3 measures 3 units, but with length 5 it
// measures all 5. A negative maximum sets no limit.
int MeasureWide(const char16_t* text, int length, int maximum, int handle, int vertical, int scale, double scaleX) {
  FONT_RECORD* font = Font_ResolveHandle(handle);
  if (!font) return -1;
  if (!text) return 0;
  if (length == 0) {
    while (text[length]) ++length;
    if (maximum >= 0) length = std::min(length, maximum);
  }
  return Font_RenderString(0, 0, 0, 0, 0, 1, scale, scaleX, 1.0, 0, 0, 0, 0, text, 0, nullptr, nullptr, font, 0,
                           length, vertical, nullptr);
}

// Widths measured through the char entry, kept: a text laid out again every frame measures each
// character again. Emptied with the kept strings whenever a font changes.
struct WIDTH_KEY {
  // Compared and hashed as an address only, never followed. Emptying the store on font changes
  // keeps an old address from matching a new record.
  const FONT_RECORD* Font;
  // Both formats belong to the key because the same bytes can convert to different UTF-16 text.
  int Format, WideFormat;
  std::string Bytes;
  int Vertical;
  FONT_LAYOUT_FIELDS Fields;
  bool operator==(const WIDTH_KEY&) const = default;
};

struct WIDTH_KEY_HASH {
  size_t operator()(const WIDTH_KEY& k) const {
    size_t h = std::hash<std::string>()(k.Bytes);
    const uint64_t parts[] = {uint64_t(reinterpret_cast<uintptr_t>(k.Font)), uint64_t(uint32_t(k.Format)),
                              uint64_t(uint32_t(k.WideFormat)), uint64_t(k.Vertical)};
    // Multiplying after each part makes the order of the parts count. Equal keys hash alike
    // because only compared fields go in.
    for (uint64_t p : parts) h = (h ^ p) * 0x100000001B3ull;
    for (int m : k.Fields) h = (h ^ uint64_t(uint32_t(m))) * 0x100000001B3ull;
    return h;
  }
};

struct WIDTH_STORE {
  using Map = std::unordered_map<WIDTH_KEY, int, WIDTH_KEY_HASH>;
  // Order points at this map's elements. Their addresses survive a rehash but not removal, so
  // nothing may be erased singly without fixing Order; Clear empties both.
  Map Kept;
  // The widths in the order they were asked for since the frame began.
  FONT_KEPT_ORDER<Map::value_type> Order;
  unsigned Changes = 0;  // Font_KeptTextChanges when last emptied
  void Clear() {
    Kept.clear();
    Order.Clear();
  }
};
constexpr size_t kWidthsKept = 4096;
constexpr size_t kWidthTextKept = 256;  // bytes: longer texts are measured every time

// Never destroyed: the library may end from a static object's destructor, after this one's.
WIDTH_STORE& Widths() {
  static WIDTH_STORE& store = *new WIDTH_STORE;
  // Checked at each use, so a font change counted since the last one empties the store before a
  // stale width can be returned.
  return Font_FreshStore(store);
}

}  // namespace

int Font_GetStringWidthWide(const char16_t* text, int length, int maximum, int font, int vertical) {
  return MeasureWide(text, length, maximum, font, vertical, 0, 1.0);
}

int Font_GetStringWidthScaledWide(double scaleX, const char16_t* text, int length, int maximum, int font,
                                  int vertical) {
  return MeasureWide(text, length, maximum, font, vertical, 1, scaleX);
}

int Font_GetStringWidth(const char* text, int length, int font, int vertical) {
  if (font == FONT_DEFAULT_HANDLE) {
    Font_EnsureDefaultFont();
    font = Font_GetDefaultFontHandle();
  }
  const FONT_RECORD* record = Font_GetRecord(font);
  if (!record) return -1;
  if (!text) return 0;
  const int format = Font_RecordCharFormat(record);
  // Clamping to the text's end lets "hello" asked with length -1, 5 or 10 share one key, while
  // length 3 keys on "hel".
  if (format < 0) return -1;
  // Only the first units of the text, cut where the text ends (all of it for a negative length).
  const int units = length < 0 ? Char_StrLen(format, text) : std::min(length, Char_StrLen(format, text));
  WIDTH_KEY key{record,
                format,
                Char_GetCurrentWideFormat(),
                std::string(text, size_t(std::max(units, 0)) * size_t(std::max(Char_GetUnitSize(format), 1))),
                vertical,
                Font_LayoutFields(record)};
  WIDTH_STORE& kept = Widths();
  // Tries the entry the last frame asked for at this point, comparing the full key, so a repeated
  // frame skips hashing. If the last frame asked A, B, C and this one asks A, B, X, the third try
  // fails and X takes C's place in the order.
  if (const WIDTH_STORE::Map::value_type* next = kept.Order.Next(); next && next->first == key) {
    kept.Order.Hit();
    return next->second;
  }
  if (auto it = kept.Kept.find(key); it != kept.Kept.end()) {
    kept.Order.Note(&*it);
    return it->second;
  }
  WIDE_TEXT wide;
  int width;
  if (length < 0) {
    if (!wide.Convert(text, format, -1)) return -1;
    width = Font_GetStringWidthWide(wide.Buffer, 0, -1, font, vertical);
  } else {
    if (!wide.Convert(text, format, units)) return -1;
    // Length 0 makes MeasureWide count the converted text, and the maximum caps it at the
    // converted units, which can differ in number from the source units.
    width = Font_GetStringWidthWide(wide.Buffer, 0, wide.Length, font, vertical);
  }
  // Failures are not kept, so they are tried again. Long texts also leave the order where it is,
  // so the next short text still meets its expected entry.
  if (width >= 0 && key.Bytes.size() <= kWidthTextKept) {
    // Emptied whole when full, and before the insertion, so the pointer noted below stays valid.
    if (kept.Kept.size() >= kWidthsKept) kept.Clear();
    kept.Order.Note(&*kept.Kept.emplace(std::move(key), width).first);
  }
  return width;
}

void Font_ForgetKeptWidths() { Widths().Clear(); }

// Only rewinds the position; the widths and their order stay for the new frame to match against.
void Font_NoteWidthsFrameBegun() { Widths().Order.At = 0; }

int Font_GetStringWidthDefault(const char* text, int length, int vertical) {
  return Font_GetStringWidth(text, length, FONT_DEFAULT_HANDLE, vertical);
}

}  // namespace VuZor
