// What the drawing front keeps for drawing without a device: the software screens and the span
// table of thick circle and ellipse outlines with its two builders.
#include "RoVirozeruScreen.h"

#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzLog.h"
#include "VzMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace VuZor {

GRAPHICS_SOFT_SCREENS GraphicsSoftScreens{};

namespace {
const char kModule[] = "RoVirozeruSoft.cpp";

int ScreenColorType() { return Graphics_GetScreenBitDepth() == 16 ? MEMIMG_COLOR_16 : MEMIMG_COLOR_32; }
}  // namespace

MEMIMG* Graphics_GetSoftScreenImage() { return &GraphicsSoftScreens.screen; }

MEMIMG* Graphics_GetFontScratchMemImg(int alpha) {
  return alpha ? &GraphicsSoftScreens.fontAlpha : &GraphicsSoftScreens.fontColor;
}

int Graphics_CreateSoftwareScreens() {
  GRAPHICS_SOFT_SCREENS& s = GraphicsSoftScreens;
  int width = 0, height = 0;
  Graphics_GetConfiguredScreenSize(&width, &height);
  const int type = ScreenColorType();
  if (MemImg_CreateDefault(&s.screen, width, height, type) < 0) {
    Log_AddTextUtf16(u"仮画面用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  if (MemImg_CreateDefault(&s.aux, width, height, type) < 0) {
    Log_AddTextUtf16(u"補助用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  // The font drawing needs both work images: a screen without them cannot show text.
  std::memset(&s.fontColor, 0, sizeof s.fontColor);
  std::memset(&s.fontAlpha, 0, sizeof s.fontAlpha);
  if (MemImg_Create(&s.fontColor, width, height, -1, 0, type, 0, 0, 0, nullptr) < 0 ||
      MemImg_Create(&s.fontAlpha, width, height, -1, 0, type, 0, 1, 0, nullptr) < 0) {
    Log_AddTextUtf16(u"フォント描画用の MEMIMG の作成に失敗しました\n");
    return -1;
  }
  const int* bg = DrawState.backgroundColor;
  MemImg_Clear(&s.screen, nullptr, BaseImage_PackColor(s.screen.store->format, bg[0], bg[1], bg[2], bg[3]));
  DrawState.softTarget = &s.screen;
  return 0;
}

int Graphics_ReleaseSoftwareScreens() {
  GRAPHICS_SOFT_SCREENS& s = GraphicsSoftScreens;
  if (DrawState.softTarget == &s.screen) DrawState.softTarget = nullptr;
  MemImg_Release(&s.screen);
  MemImg_Release(&s.aux);
  MemImg_Release(&s.fontColor);
  MemImg_Release(&s.fontAlpha);
  return 0;
}

// ---- Span tables ----

namespace {

THICK_SPAN_ROW* g_spanTable = nullptr;
size_t g_spanCapacity = 0;

// Shapes far off the screen keep their side of it: x values saturate instead of wrapping.
int16_t Narrow(int x) { return static_cast<int16_t>(std::clamp(x, -32768, 32767)); }

// Where a boundary pixel was produced: on the minus side of the centre column, the plus side, or
// on the column itself (both).
enum Side { MINUS = -1, BOTH = 0, PLUS = 1 };

struct SpanRecorder {
  THICK_SPAN_ROW* table;
  int top, bottom;

  void Outer(int px, int py) const {
    if (py < top || py >= bottom) return;
    THICK_SPAN_ROW& r = table[py];
    const int16_t x = Narrow(px);
    if (!(r.flags & THICK_SPAN_OUTER_LEFT) || x < r.outerLeft) r.outerLeft = x;
    if (!(r.flags & THICK_SPAN_OUTER_RIGHT) || x > r.outerRight) r.outerRight = x;
    r.flags |= THICK_SPAN_OUTER_LEFT | THICK_SPAN_OUTER_RIGHT;
  }
  void Inner(int px, int py, Side side) const {
    if (py < top || py >= bottom) return;
    THICK_SPAN_ROW& r = table[py];
    const int16_t x = Narrow(px);
    if (side != PLUS) {
      if (!(r.flags & THICK_SPAN_INNER_LEFT) || x > r.innerLeft) r.innerLeft = x;
      r.flags |= THICK_SPAN_INNER_LEFT;
    }
    if (side != MINUS) {
      if (!(r.flags & THICK_SPAN_INNER_RIGHT) || x < r.innerRight) r.innerRight = x;
      r.flags |= THICK_SPAN_INNER_RIGHT;
    }
  }
  void Point(bool outer, int px, int py, Side side) const {
    if (outer) Outer(px, py);
    else Inner(px, py, side);
  }
};

SpanRecorder Recorder(THICK_SPAN_ROW* table) {
  return SpanRecorder{table, DrawState.drawArea[1], DrawState.drawArea[3]};
}

// Radii beyond the kernels' limit are drawn as that limit, as the kernels draw them.
int ClampRadius(int r) { return std::clamp(r, -MEMIMG_MAX_RADIUS, MEMIMG_MAX_RADIUS); }

// A centre this far out leaves every point of a clamped radius off the span table (whose rows and
// columns are 16-bit), and its points would leave the int range.
bool FarOut(int cx, int cy) {
  constexpr int64_t kFar = int64_t{1} << 30;
  return std::abs(int64_t{cx}) > kFar || std::abs(int64_t{cy}) > kFar;
}

// Bresenham's midpoint circle.
void TraceCircle(const SpanRecorder& rec, bool outer, int cx, int cy, int radius) {
  if (FarOut(cx, cy)) return;
  rec.Point(outer, cx, cy - radius, BOTH);
  rec.Point(outer, cx, cy + radius, BOTH);
  rec.Point(outer, cx - radius, cy, radius == 0 ? BOTH : MINUS);
  rec.Point(outer, cx + radius, cy, radius == 0 ? BOTH : PLUS);
  int64_t d = 3 - 2 * int64_t(radius);
  int y = radius;
  if (d < 0) {
    d += 6;
  } else {
    d += 10 - 4 * int64_t(radius);
    y = radius - 1;
  }
  for (int x = 1; y >= x; ++x) {
    rec.Point(outer, cx - x, cy - y, MINUS);
    rec.Point(outer, cx + x, cy - y, PLUS);
    rec.Point(outer, cx - x, cy + y, MINUS);
    rec.Point(outer, cx + x, cy + y, PLUS);
    rec.Point(outer, cx - y, cy - x, MINUS);
    rec.Point(outer, cx + y, cy - x, PLUS);
    rec.Point(outer, cx - y, cy + x, MINUS);
    rec.Point(outer, cx + y, cy + x, PLUS);
    if (d < 0) {
      d += 4 * int64_t(x) + 6;
    } else {
      d += 4 * int64_t(x - y) + 10;
      --y;
    }
  }
}

// Each (dx, dy) stands for the four points (a +- dx, b +- dy).
void EllipsePoint(const SpanRecorder& rec, bool outer, int a, int b, int dx, int dy) {
  const Side minus = dx == 0 ? BOTH : MINUS, plus = dx == 0 ? BOTH : PLUS;
  rec.Point(outer, a - dx, b - dy, minus);
  rec.Point(outer, a + dx, b - dy, plus);
  rec.Point(outer, a - dx, b + dy, minus);
  rec.Point(outer, a + dx, b + dy, plus);
}

void TraceEllipse(const SpanRecorder& rec, bool outer, int a, int b, int rx, int ry) {
  if (FarOut(a, b)) return;
  if (rx >= ry) {
    // Wide: from the right end of the horizontal axis upward.
    const int64_t m = int64_t(rx) * rx / ry;
    EllipsePoint(rec, outer, a, b, rx, 0);
    const int q = ry >= m ? 1 : 0;
    int64_t acc = q ? ry - m : ry;
    int64_t x, t, u;
    if (rx >= 2) {
      x = rx;
      t = 3 - 4 * rx + 4 * q;
      u = 5 - 2 * rx + 4 * q;
    } else {
      x = 0;
      t = 1 + 4 * q;
      u = 3 + 4 * q;
    }
    int64_t v = q;
    while (x > 0) {
      EllipsePoint(rec, outer, a, b, int(x), int(v));
      const int64_t carry = ry + acc >= m ? 1 : 0;
      int64_t acc2 = ry + acc - carry * m;
      int64_t v2 = v + carry;
      if (u < 0) {
        t += 4 * v2;
        u += 4 * v2 + 2;
      } else {
        --x;
        if (t < 0) {
          t += 4 * (v2 - x) + 2;
          u += 4 * (v2 - x) + 2;
        } else {
          acc2 = acc;
          v2 = v;
          t += 2 - 4 * x;
          u -= 4 * x;
        }
      }
      v = v2;
      acc = acc2;
    }
    EllipsePoint(rec, outer, a, b, int(x), int(v));
    return;
  }
  // Tall: from the top row down to the centre row, one point a row.
  const int64_t m = int64_t(ry) * ry / rx;
  const int q = rx >= m ? 1 : 0;
  int64_t acc = q ? rx - m : rx;
  int64_t i, t, u;
  if (ry >= 2) {
    i = ry;
    t = 3 - 4 * ry + 4 * q;
    u = 5 - 2 * ry + 4 * q;
  } else {
    i = 0;
    t = 1 + 4 * q;
    u = 3 + 4 * q;
  }
  int64_t e = q;
  while (i >= 0) {
    const int64_t carry = rx + acc >= m ? 1 : 0;
    int64_t e2 = e + carry;
    int64_t acc2 = rx + acc - carry * m;
    int64_t c;
    if (u < 0) {
      c = 4 * e2;
      u += c + 2;
    } else {
      EllipsePoint(rec, outer, a, b, int(e), int(i));
      --i;
      if (t < 0) {
        c = 4 * (e2 - i);
        t += 2;
        u += c + 2;
      } else {
        e2 = e;
        acc2 = acc;
        c = 2 - 4 * i;
        u -= 4 * i;
      }
    }
    acc = acc2;
    t += c;
    e = e2;
  }
}

}  // namespace

void Graphics_FreeShapeBuffers() {
  Graphics_FreePrimitiveBuffer();
  Memory_Free(g_spanTable);
  g_spanTable = nullptr;
  g_spanCapacity = 0;
}

THICK_SPAN_ROW* Graphics_PrepareSpanTable() {
  const int rows = std::max(DrawState.drawArea[3], 0);
  const size_t need = static_cast<size_t>(rows) * sizeof(THICK_SPAN_ROW);
  if (g_spanCapacity < need) {
    void* grown = Memory_Realloc(g_spanTable, need, kModule, __LINE__);
    if (!grown) {
      Memory_Free(g_spanTable);
      g_spanTable = nullptr;
      g_spanCapacity = 0;
      return nullptr;
    }
    g_spanTable = static_cast<THICK_SPAN_ROW*>(grown);
    g_spanCapacity = need;
  }
  if (!g_spanTable) {
    // An empty area still wants a table to write nothing into.
    g_spanTable = static_cast<THICK_SPAN_ROW*>(Memory_Alloc(sizeof(THICK_SPAN_ROW), kModule, __LINE__));
    if (!g_spanTable) return nullptr;
    g_spanCapacity = sizeof(THICK_SPAN_ROW);
  }
  std::memset(g_spanTable, 0, need);
  return g_spanTable;
}

int Graphics_FillOvalThicknessSpans(int cx, int cy, int radius, int thickness, THICK_SPAN_ROW* table) {
  radius = std::clamp(radius, -MEMIMG_MAX_RADIUS, MEMIMG_MAX_RADIUS);
  thickness = std::clamp(thickness, -2 * MEMIMG_MAX_RADIUS, 2 * MEMIMG_MAX_RADIUS);
  const int h = thickness / 2;
  const int outerRadius = ClampRadius(radius + h);
  const int innerRadius = ClampRadius(thickness < 2 * h + 1 ? radius - h + 1 : radius - h);
  const SpanRecorder rec = Recorder(table);
  TraceCircle(rec, true, cx, cy, outerRadius);
  TraceCircle(rec, false, cx, cy, innerRadius);
  return 0;
}

int Graphics_GetOvalThicknessSpans(int cx, int cy, int radiusX, int radiusY, int thickness, THICK_SPAN_ROW* table) {
  radiusX = std::clamp(radiusX, -MEMIMG_MAX_RADIUS, MEMIMG_MAX_RADIUS);
  radiusY = std::clamp(radiusY, -MEMIMG_MAX_RADIUS, MEMIMG_MAX_RADIUS);
  thickness = std::clamp(thickness, -2 * MEMIMG_MAX_RADIUS, 2 * MEMIMG_MAX_RADIUS);
  const int h = thickness / 2;
  const int e = thickness < 2 * h + 1 ? 1 : 0;
  const int ox = ClampRadius(radiusX + h), oy = ClampRadius(radiusY + h);
  const int ix = ClampRadius(radiusX - h + e), iy = ClampRadius(radiusY - h + e);
  if (ix <= 0 || iy <= 0 || ox <= 0 || oy <= 0) return -1;
  const SpanRecorder rec = Recorder(table);
  TraceEllipse(rec, true, cx, cy, ox, oy);
  TraceEllipse(rec, false, cx, cy, ix, iy);
  return 0;
}

void Graphics_DrawSpanRows(const THICK_SPAN_ROW* table, uint32_t color) {
  MEMIMG* target = DrawState.softTarget;
  if (!target) return;
  for (int y = std::max(DrawState.drawArea[1], 0); y < DrawState.drawArea[3]; ++y) {
    const THICK_SPAN_ROW& r = table[y];
    // A row the outer boundary does not reach has no ring on it (a thickness of 0 or less puts
    // the inner boundary outside the outer one).
    if (!(r.flags & (THICK_SPAN_OUTER_LEFT | THICK_SPAN_OUTER_RIGHT))) continue;
    if ((r.flags & (THICK_SPAN_INNER_LEFT | THICK_SPAN_INNER_RIGHT)) && r.innerLeft < r.innerRight) {
      MemImg_DrawLine(target, r.outerLeft, y, r.innerLeft + 1, y, color);
      MemImg_DrawLine(target, r.innerRight, y, r.outerRight + 1, y, color);
    } else {
      MemImg_DrawLine(target, r.outerLeft, y, r.outerRight + 1, y, color);
    }
  }
}

int Graphics_DrawCircleThicknessSoft(int x, int y, int radius, uint32_t color, int thickness) {
  THICK_SPAN_ROW* table = Graphics_PrepareSpanTable();
  if (!table) return -1;
  Graphics_FillOvalThicknessSpans(x, y, radius, thickness, table);
  Graphics_DrawSpanRows(table, color);
  return 0;
}

int Graphics_DrawOvalThicknessSoft(int x, int y, int radiusX, int radiusY, uint32_t color, int thickness) {
  THICK_SPAN_ROW* table = Graphics_PrepareSpanTable();
  if (!table) return -1;
  if (Graphics_GetOvalThicknessSpans(x, y, radiusX, radiusY, thickness, table) < 0) return -1;
  Graphics_DrawSpanRows(table, color);
  return 0;
}

}  // namespace VuZor
