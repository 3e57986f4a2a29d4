// The image draws of the drawing front. Each runs one template: state checks, the graph and the
// blend graph resolved, an attached movie brought up to date, the device in 2D mode, the mask and
// the blend substitution around the draw, and the draw itself on the hardware dispatcher (a graph
// in device textures) or on the software kernels (a graph in a memory image).
#include "RoVirozeruDraw.h"

#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBase.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace VuZor {

namespace {

// Which template steps a draw runs.
enum : unsigned {
  STEP_LIBRARY = 1,      // -1 before the library has started
  STEP_AREA = 2,         // nothing while the draw area is empty
  STEP_BLEND_CHECK = 4,  // the blend graph must cover the graph (software)
  STEP_MOVIE = 8,        // an attached movie shows its current frame
  STEP_2D = 16,          // the device holds the 2D matrices
};
constexpr unsigned kUsualSteps = STEP_AREA | STEP_BLEND_CHECK | STEP_MOVIE | STEP_2D;

struct Resolved {
  GRAPH_RECORD* graph = nullptr;
  GRAPH_RECORD* blend = nullptr;
  bool hardwareImage = false;
};

// Truncated toward zero; beyond the int range a position stands at its end.
int Trunc(double v) { return Graphics_SaturateFloat(v); }

// Steps 1 to 7; false with the result to return when the draw stops there.
bool Prepare(int handle, unsigned steps, Resolved* r, int* result) {
  const DRAW_STATE& s = DrawState;
  if ((steps & STEP_LIBRARY) && !System_IsInitialized()) {
    *result = -1;
    return false;
  }
  if ((steps & STEP_AREA) && s.drawAreaEmpty) {
    *result = 0;
    return false;
  }
  Window_WaitWhileInactive();
  r->graph = Graphics_GetGraphRecord(handle);
  if (!r->graph || !r->graph->Orig) {
    *result = -1;
    return false;
  }
  if (s.blendGraph > 0) {
    r->blend = Graphics_GetGraphRecord(s.blendGraph);
    if ((steps & STEP_BLEND_CHECK) && Graphics_CheckBlendGraphSize(r->graph) < 0) {
      *result = -1;
      return false;
    }
  }
  if ((steps & STEP_MOVIE) && r->graph->Orig->Movie != -1) Movie_Update(r->graph->Orig->Movie, 0);
  if ((steps & STEP_2D) && Graphics_HardwarePath() && !TransformState.in2D) Graphics_Enter2DMatrices();
  r->hardwareImage = r->graph->Orig->Desc.IsHardware != 0;
  return true;
}

// The affected rectangle held to the draw area: untouched when it lies inside, else each side
// clamped.
void ClipToArea(RECT_I* r) {
  const int* a = DrawState.drawArea;
  if (r->left >= a[0] && r->top >= a[1] && r->right <= a[2] && r->bottom <= a[3]) return;
  r->left = std::clamp(r->left, a[0], a[2]);
  r->right = std::clamp(r->right, a[0], a[2]);
  r->top = std::clamp(r->top, a[1], a[3]);
  r->bottom = std::clamp(r->bottom, a[1], a[3]);
}

// Steps 8 to 13. rect gives the affected rectangle, computed only when the mask or the blend
// substitution needs it.
template <class RectFn, class HwFn, class SoftFn>
int Dispatch(const Resolved& r, bool clip, RectFn rect, HwFn hw, SoftFn soft) {
  const bool substitute = DrawState.blendMode == 3 && !GraphicsDeviceCaps.HasBlendOps && r.hardwareImage;
  const bool mask = Mask_IsInEffect() != 0;
  RECT_I area{};
  if (substitute || mask) {
    area = rect();
    if (clip) ClipToArea(&area);
  }
  if (mask) Mask_BeginDraw(area.left, area.top, area.right, area.bottom);
  int result = 0;
  if (substitute) {
    Graphics_BlendSubstitutionBegin(&area);
    result = hw();
    Graphics_BlendSubstitutionEnd(&area);
  } else if (r.hardwareImage) {
    result = hw();
  } else if (MemImg_IsValid(DrawState.softTarget)) {
    soft(DrawState.softTarget);
  }
  if (mask) Mask_EndDraw(area.left, area.top, area.right, area.bottom);
  return result;
}

const MEMIMG* SoftBlend() { return DrawState.softBlendGraph; }

// The whole source drawn onto a quadrangle as two textured triangles: corners upper-left,
// upper-right, lower-left, lower-right (x, y pairs).
void SoftQuad(MEMIMG* target, const MEMIMG* source, const int* p, int transparent) {
  const int w = source->width, h = source->height;
  const MEMIMG_POLY_VERTEX first[3] = {{p[0], p[1], 0, 0}, {p[2], p[3], w, 0}, {p[4], p[5], 0, h}};
  const MEMIMG_POLY_VERTEX second[3] = {{p[2], p[3], w, 0}, {p[4], p[5], 0, h}, {p[6], p[7], w, h}};
  MemImg_DrawPolygon(target, source, first, transparent, SoftBlend(), 0);
  MemImg_DrawPolygon(target, source, second, transparent, SoftBlend(), 0);
}

// The bounding box of truncated corners: the maxima start at 0, the minima at 0x0FFFFFFF.
RECT_I CornerBox(const float* xy, int corners) {
  RECT_I r{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
  for (int i = 0; i < corners; ++i) {
    const int x = Trunc(xy[2 * i]), y = Trunc(xy[2 * i + 1]);
    r.left = std::min(r.left, x);
    r.top = std::min(r.top, y);
    r.right = std::max(r.right, x);
    r.bottom = std::max(r.bottom, y);
  }
  return r;
}

// The rotated bounding box of a graph's corners about (cx, cy), 5 pixels wider on each side.
template <class T>
RECT_I RotatedBox(int w, int h, T cosA, T sinA, T scale, int cx, int cy) {
  const int xs[2] = {-(w / 2), w - w / 2}, ys[2] = {-(h / 2), h - h / 2};
  T minX = 0, minY = 0, maxX = 0, maxY = 0;
  bool first = true;
  for (int x : xs)
    for (int y : ys) {
      const T X = (x * cosA - y * sinA) * scale + cx, Y = (y * cosA + x * sinA) * scale + cy;
      if (first || X < minX) minX = X;
      if (first || Y < minY) minY = Y;
      if (first || X > maxX) maxX = X;
      if (first || Y > maxY) maxY = Y;
      first = false;
    }
  return RECT_I{Trunc(minX - 5), Trunc(minY - 5), Trunc(maxX + 5), Trunc(maxY + 5)};
}

}  // namespace

// ---- At a position and stretched ----

namespace {
// The software target when a draw there runs none of the template's other steps: the library
// started, a draw area, no wait for the window, no blend graph, mask or device. Null otherwise.
MEMIMG* PlainSoftTarget() {
  const DRAW_STATE& s = DrawState;
  const WINDOW_STATE& w = WindowState;
  const bool noWait = (w.ActiveFlag == 1 && w.Minimized != 1) || w.AlwaysRun == 1 || w.QuitRequested == 1 ||
                      !w.MainWindow || w.PaintInProgress || GraphicsSystem.presenting;
  if (!noWait || s.drawAreaEmpty || s.blendGraph > 0 || GraphicsSystem.deviceReady || MaskState.inEffect ||
      !s.softTarget || !MemImg_IsValid(s.softTarget) || !System_IsInitialized())
    return nullptr;
  return s.softTarget;
}
}  // namespace

namespace {
__attribute__((noinline)) int DrawImageAtTemplate(int x, int y, int graph, int transparent) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, STEP_LIBRARY | kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  return Dispatch(
      r, true, [&] { return RECT_I{x, y, Graphics_SaturateInt(int64_t{x} + g->Width), Graphics_SaturateInt(int64_t{y} + g->Height)}; },
      [&] {
        return GraphicsHw_DrawImageAt(x, y, static_cast<float>(x), static_cast<float>(y), g, r.blend, transparent, 1);
      },
      [&](MEMIMG* target) { MemImg_DrawPlain(target, &g->Image, x, y, transparent, SoftBlend()); });
}
}  // namespace

int Graphics_WideStrLen(const char16_t* text) {
  int n = 0;
  while (text && text[n]) ++n;
  return n;
}

namespace {
bool PlainSoftGraph(const GRAPH_RECORD* g) { return g && g->Orig && g->Orig->Movie == -1 && !g->Orig->Desc.IsHardware; }

// Reached by a jump once the front has found the plain software draw, so that the front itself
// keeps no frame: the target is the one that PlainSoftTarget found. The front's own arguments
// stay where they came, so that the jump moves none of them.
__attribute__((noinline)) int DrawPlainAt(int x, int y, int, int transparent, const GRAPH_RECORD* g) {
  MemImg_DrawPlain(DrawState.softTarget, &g->Image, x, y, transparent, SoftBlend());
  return 0;
}

// The front where the plain software draw is not known yet to apply: this thread may keep no
// resolution of the graph.
__attribute__((noinline)) int DrawImageAtResolving(int x, int y, int graph, int transparent) {
  if (PlainSoftTarget() && PlainSoftGraph(Graphics_GetGraphRecord(graph)))
    return DrawPlainAt(x, y, graph, transparent, Graphics_GetGraphRecord(graph));
  return DrawImageAtTemplate(x, y, graph, transparent);
}
}  // namespace

// A tile map makes thousands of these a frame: the plain ones pay for none of the template's frame,
// and a graph this thread has resolved before costs no call before the kernel's.
int Graphics_DrawImageAt(int x, int y, int graph, int transparent) {
  const GRAPH_RECORD* g =
      PlainSoftTarget() ? reinterpret_cast<const GRAPH_RECORD*>(Handle_ResolveKept(graph, HANDLE_TYPE_GRAPH)) : nullptr;
  if (PlainSoftGraph(g)) return DrawPlainAt(x, y, graph, transparent, g);
  return DrawImageAtResolving(x, y, graph, transparent);
}

void Graphics_DrawImagesAt(const GRAPH_PLACE* places, int count, int transparent) {
  // A list draws few graphs many times (a map's quarters): each graph is resolved and its source
  // prepared at its first draw, kept by its handle's low bits while nothing but the kernels runs.
  constexpr int kKept = 64;
  int keptGraph[kKept];
  MEMIMG_RUN_SOURCE kept[kKept];
  auto forget = [&] { std::fill(std::begin(keptGraph), std::end(keptGraph), -1); };
  forget();
  MEMIMG* target = PlainSoftTarget();
  bool quick = target && !SoftBlend() && MemImg_PlainRunQuick(target);
  for (int i = 0; i < count; ++i) {
    const GRAPH_PLACE& p = places[i];
    const int slot = p.graph & (kKept - 1);
    if (quick && keptGraph[slot] == p.graph && p.graph != -1) {
      MemImg_DrawPlainInRun(target, kept[slot], p.x, p.y, transparent);
      continue;
    }
    if (target) {
      GRAPH_RECORD* g = Graphics_GetGraphRecord(p.graph);
      if (g && g->Orig && g->Orig->Movie == -1 && !g->Orig->Desc.IsHardware) {
        if (quick) {
          keptGraph[slot] = p.graph;
          MemImg_PrepareRunSource(&g->Image, transparent, &kept[slot]);
          MemImg_DrawPlainInRun(target, kept[slot], p.x, p.y, transparent);
        } else {
          MemImg_DrawPlain(target, &g->Image, p.x, p.y, transparent, SoftBlend());
        }
        continue;
      }
    }
    DrawImageAtTemplate(p.x, p.y, p.graph, transparent);
    // The template's steps (a movie's frame, the window's wait) may have changed what holds.
    forget();
    target = PlainSoftTarget();
    quick = target && !SoftBlend() && MemImg_PlainRunQuick(target);
  }
}

int Graphics_DrawImageAtF(float x, float y, int graph, int transparent) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  const int ix = Trunc(x), iy = Trunc(y);
  return Dispatch(
      r, true, [&] { return RECT_I{ix, iy, Graphics_SaturateInt(int64_t{ix} + g->Width), Graphics_SaturateInt(int64_t{iy} + g->Height)}; },
      [&] { return GraphicsHw_DrawImageAt(ix, iy, x, y, g, r.blend, transparent, 0); },
      [&](MEMIMG* target) { MemImg_DrawPlain(target, &g->Image, ix, iy, transparent, SoftBlend()); });
}

namespace {
int StretchInts(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, int graph,
                int transparent, int intCoords) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  return Dispatch(
      r, true,
      [&] { return RECT_I{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}; },
      [&] {
        return GraphicsHw_DrawStretchGraph(x1, y1, x2, y2, x1f, y1f, x2f, y2f, g, r.blend, transparent, intCoords);
      },
      [&](MEMIMG* target) {
        const MEMIMG_RECT rect{x1, y1, x2, y2};
        MemImg_DrawExtend(target, &g->Image, &rect, transparent, SoftBlend());
      });
}
}  // namespace

int Graphics_DrawStretchGraph(int x1, int y1, int x2, int y2, int graph, int transparent) {
  return StretchInts(x1, y1, x2, y2, static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                     static_cast<float>(y2), graph, transparent, 1);
}

int Graphics_DrawStretchGraphF(float x1, float y1, float x2, float y2, int graph, int transparent) {
  return StretchInts(Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), x1, y1, x2, y2, graph, transparent, 0);
}

// ---- Mirrored ----

int Graphics_DrawGraphTurned(int x, int y, int graph, int transparent, int turnX, int turnY) {
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  if (!turnX && !turnY) return Graphics_DrawImageAt(x, y, graph, transparent);
  const int right = Graphics_SaturateInt(int64_t{x} + g->Width), bottom = Graphics_SaturateInt(int64_t{y} + g->Height);
  if (!turnX) return Graphics_DrawStretchGraph(x, bottom, right, y, graph, transparent);
  if (!turnY) return Graphics_DrawStretchGraph(right, y, x, bottom, graph, transparent);
  return Graphics_DrawStretchGraph(right, bottom, x, y, graph, transparent);
}

int Graphics_DrawGraphTurnedF(float x, float y, int graph, int transparent, int turnX, int turnY) {
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  const float w = g->WidthF, h = g->HeightF;
  if (!turnX && !turnY) return Graphics_DrawImageAtF(x, y, graph, transparent);
  if (!turnX) return Graphics_DrawStretchGraphF(x, y + h, x + w, y, graph, transparent);
  if (!turnY) return Graphics_DrawStretchGraphF(x + w, y, x, y + h, graph, transparent);
  return Graphics_DrawStretchGraphF(x + w, y + h, x, y, graph, transparent);
}

// ---- A rectangle of a graph ----

int Graphics_DrawGraphPart(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent,
                           int turnX, int turnY) {
  if (width <= 0 || height <= 0) return -1;
  DRAW_STATE& s = DrawState;
  const bool software = !Graphics_HardwarePath();
  int savedArea[4];
  float savedAreaF[4];
  std::memcpy(savedArea, s.drawArea, sizeof savedArea);
  std::memcpy(savedAreaF, s.drawAreaF, sizeof savedAreaF);
  // The draw is the whole graph, offset, behind an area narrowed to the rectangle.
  MEMIMG_RECT narrow{x, y, Graphics_SaturateInt(int64_t{x} + width), Graphics_SaturateInt(int64_t{y} + height)};
  const MEMIMG_RECT clip{savedArea[0], savedArea[1], savedArea[2], savedArea[3]};
  Graphics_ClipRect(&narrow, &clip);
  s.drawArea[0] = narrow.left;
  s.drawArea[1] = narrow.top;
  s.drawArea[2] = narrow.right;
  s.drawArea[3] = narrow.bottom;
  if (software) MemImg_SetDrawArea(&narrow);
  for (int i = 0; i < 4; ++i) s.drawAreaF[i] = static_cast<float>(s.drawArea[i]);

  int result = -1;
  if (!turnX && !turnY) {
    result = Graphics_DrawImageAt(Graphics_SaturateInt(int64_t{x} - srcX), Graphics_SaturateInt(int64_t{y} - srcY), graph, transparent);
  } else if (const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph)) {
    const int dx = Graphics_SaturateInt(turnX ? int64_t{x} + width + srcX - g->Width : int64_t{x} - srcX);
    const int dy = Graphics_SaturateInt(turnY ? int64_t{y} + height + srcY - g->Height : int64_t{y} - srcY);
    result = Graphics_DrawGraphTurned(dx, dy, graph, transparent, turnX, turnY);
  }

  if (Mask_IsInEffect()) {
    Graphics_SetClipArea(savedArea[0], savedArea[1], savedArea[2], savedArea[3]);
  } else {
    std::memcpy(s.drawArea, savedArea, sizeof savedArea);
    if (software) MemImg_SetDrawArea(&clip);
    std::memcpy(s.drawAreaF, savedAreaF, sizeof savedAreaF);
  }
  return result;
}

int Graphics_DrawGraphPartF(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparent,
                            int turnX, int turnY) {
  // A rectangle with no area has nothing to show.
  if (width <= 0 || height <= 0) return -1;
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  if (g->PartCount == 1) {
    // One texture tile: a quad list of one quad, mirrored by swapping positions.
    const GRAPH_DRAW_PART& part = g->Parts[0];
    const float tw = static_cast<float>(part.Tile->TexWidth), th = static_cast<float>(part.Tile->TexHeight);
    const float uL = static_cast<float>(srcX + part.TexX) / tw, vT = static_cast<float>(srcY + part.TexY) / th;
    const float uR = static_cast<float>(srcX + part.TexX + width) / tw;
    const float vB = static_cast<float>(srcY + part.TexY + height) / th;
    float left = x, right = x + static_cast<float>(width), top = y, bottom = y + static_cast<float>(height);
    if (turnX) std::swap(left, right);
    if (turnY) std::swap(top, bottom);
    float corners[16] = {left, top, uL, vT, right, top, uR, vT, left, bottom, uL, vB, right, bottom, uR, vB};
    const DRAW_QUAD_LIST list{1, corners, graph, transparent};
    Graphics_DrawGraphQuadList(&list);
    return 0;
  }
  const int derived = Graphics_DeriveGraph(srcX, srcY, width, height, graph);
  if (turnX || turnY) Graphics_DrawGraphTurnedF(x, y, derived, transparent, turnX, turnY);
  else Graphics_DrawImageAtF(x, y, derived, transparent);
  Handle_Delete(derived);
  return 0;
}

int Graphics_DrawStretchGraphPart(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                                  int graph, int transparent) {
  if (width <= 0 || height <= 0) return -1;
  const int derived = Graphics_DeriveGraph(srcX, srcY, width, height, graph);
  Graphics_DrawStretchGraphF(x1, y1, x2, y2, derived, transparent);
  Handle_Delete(derived);
  return 0;
}

// ---- Rotated ----

int Graphics_DrawRotatedGraphF(float x, float y, double scale, double angle, int graph, int transparent, int turnX,
                               int turnY) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  const int ix = Trunc(x), iy = Trunc(y);
  return Dispatch(
      r, true,
      [&] {
        const double a = static_cast<float>(angle);
        return RotatedBox<double>(g->Width, g->Height, std::cos(a), std::sin(a), scale, ix, iy);
      },
      [&] {
        return GraphicsHw_DrawRotatedGraph(ix, iy, x, y, scale, angle, g, r.blend, transparent, turnX, turnY, 0);
      },
      [&](MEMIMG* target) {
        MemImg_DrawRotate(target, &g->Image, ix, iy, static_cast<float>(angle), static_cast<float>(scale),
                          static_cast<float>(scale), transparent, turnX, turnY, SoftBlend());
      });
}

int Graphics_DrawRotatedGraphFastF(float x, float y, float scale, float angle, int graph, int transparent, int turnX,
                                   int turnY) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  const int ix = Trunc(x), iy = Trunc(y);
  return Dispatch(
      r, true,
      [&] {
        float s = 0, c = 1;
        Graphics_TableSinCos(angle, &s, &c);
        return RotatedBox<float>(g->Width, g->Height, c, s, scale, ix, iy);
      },
      [&] {
        return GraphicsHw_DrawRotatedGraphFast(ix, iy, x, y, scale, angle, g, r.blend, transparent, turnX, turnY, 0);
      },
      [&](MEMIMG* target) {
        MemImg_DrawRotate(target, &g->Image, ix, iy, angle, scale, scale, transparent, turnX, turnY, SoftBlend());
      });
}

int Graphics_DrawRotatedGraphCentered(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle,
                                      int graph, int transparent, int turnX, int turnY) {
  if (angle == 0.0 && scaleX == 1.0 && scaleY == 1.0)
    return Graphics_DrawGraphTurned(x - cx, y - cy, graph, transparent, turnX, turnY);
  return Graphics_DrawRotatedGraphCenteredF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cx),
                                            static_cast<float>(cy), scaleX, scaleY, angle, graph, transparent, turnX,
                                            turnY, 1);
}

int Graphics_DrawRotatedGraphCenteredFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                                          int graph, int transparent, int turnX, int turnY) {
  if (angle == 0.0f && scaleX == 1.0f && scaleY == 1.0f)
    return Graphics_DrawGraphTurned(x - cx, y - cy, graph, transparent, turnX, turnY);
  return Graphics_DrawRotatedGraphCenteredFastF(static_cast<float>(x), static_cast<float>(y), static_cast<float>(cx),
                                                static_cast<float>(cy), scaleX, scaleY, angle, graph, transparent,
                                                turnX, turnY, 1);
}

namespace {
// The rotation about an image point, in single precision; the fast form takes its sine and cosine
// from the table.
int RotatedCentered(float x, float y, float cx, float cy, float sx, float sy, float a, int graph, int transparent,
                    int turnX, int turnY, int intCoords, bool fast) {
  int w = 0, h = 0;
  if (Graphics_QueryGraphSize(graph, &w, &h) < 0) return -1;
  if (a == 0.0f && sx == 1.0f && sy == 1.0f) return Graphics_DrawGraphTurnedF(x - cx, y - cy, graph, transparent, turnX, turnY);
  if (a == 0.0f) {
    float left = x - sx * cx, top = y - sy * cy;
    float right = left + static_cast<float>(w) * sx, bottom = top + static_cast<float>(h) * sy;
    if (turnX) std::swap(left, right);
    if (turnY) std::swap(top, bottom);
    return Graphics_DrawStretchGraphF(left, top, right, bottom, graph, transparent);
  }
  float s = 0, c = 1;
  if (fast) Graphics_TableSinCos(a, &s, &c);
  else Base_SinCosF(a, &s, &c);
  if (sx == 1.0f && sy == 1.0f) {
    const float dx = static_cast<float>(w) * 0.5f - cx, dy = static_cast<float>(h) * 0.5f - cy;
    const float X = c * dx - s * dy + x, Y = c * dy + s * dx + y;
    if (fast) return Graphics_DrawRotatedGraphFastF(X, Y, 1.0f, a, graph, transparent, turnX, turnY);
    return Graphics_DrawRotatedGraphF(X, Y, 1.0, a, graph, transparent, turnX, turnY);
  }
  const float left = -(sx * cx), right = (static_cast<float>(w) - cx) * sx;
  const float top = -(sy * cy), bottom = (static_cast<float>(h) - cy) * sy;
  auto at = [&](float u, float v) { return std::pair<float, float>(x + c * u - s * v, y + c * v + s * u); };
  const auto UL = at(left, top), UR = at(right, top), LL = at(left, bottom), LR = at(right, bottom);
  // The drawn picture's corners: upper-left, upper-right, lower-right, lower-left.
  std::pair<float, float> p[4] = {UL, UR, LR, LL};
  if (turnX && turnY) p[0] = LR, p[1] = LL, p[2] = UL, p[3] = UR;
  else if (turnX) p[0] = UR, p[1] = UL, p[2] = LL, p[3] = LR;
  else if (turnY) p[0] = LL, p[1] = LR, p[2] = UR, p[3] = UL;
  if (intCoords && !Graphics_IsPixelCentreAligned())
    for (auto& q : p) q.first -= 0.5f, q.second -= 0.5f;
  return Graphics_DrawQuadGraphBase(p[0].first, p[0].second, p[1].first, p[1].second, p[2].first, p[2].second,
                                    p[3].first, p[3].second, graph, transparent, 1);
}
}  // namespace

int Graphics_DrawRotatedGraphCenteredF(float x, float y, float cx, float cy, double scaleX, double scaleY,
                                       double angle, int graph, int transparent, int turnX, int turnY,
                                       int intCoords) {
  return RotatedCentered(x, y, cx, cy, static_cast<float>(scaleX), static_cast<float>(scaleY),
                         static_cast<float>(angle), graph, transparent, turnX, turnY, intCoords, false);
}

int Graphics_DrawRotatedGraphCenteredFastF(float x, float y, float cx, float cy, float scaleX, float scaleY,
                                           float angle, int graph, int transparent, int turnX, int turnY,
                                           int intCoords) {
  return RotatedCentered(x, y, cx, cy, scaleX, scaleY, angle, graph, transparent, turnX, turnY, intCoords, true);
}

// ---- Free quadrangles ----

int Graphics_DrawQuadGraphF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                            int transparent) {
  return Graphics_DrawQuadGraphBase(x1, y1, x2, y2, x3, y3, x4, y4, graph, transparent, 0);
}

int Graphics_DrawQuadGraphBase(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                               int graph, int transparent, int intCoords) {
  Resolved r;
  int result = 0;
  if (!Prepare(graph, kUsualSteps, &r, &result)) return result;
  GRAPH_RECORD* g = r.graph;
  const float xy[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  return Dispatch(
      r, false, [&] { return CornerBox(xy, 4); },
      [&] { return GraphicsHw_DrawQuadGraph(x1, y1, x2, y2, x4, y4, x3, y3, g, r.blend, transparent, intCoords); },
      [&](MEMIMG* target) {
        // Upper-left, upper-right, lower-left, lower-right.
        const int p[8] = {Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), Trunc(x4), Trunc(y4), Trunc(x3), Trunc(y3)};
        SoftQuad(target, &g->Image, p, transparent);
      });
}

int Graphics_DrawGraphQuadList(const DRAW_QUAD_LIST* list) {
  if (!list) return -1;
  Resolved r;
  int result = 0;
  if (!Prepare(list->Graph, STEP_LIBRARY | kUsualSteps, &r, &result)) return result;
  return Dispatch(
      r, false,
      [&] {
        RECT_I box{0x0FFFFFFF, 0x0FFFFFFF, 0, 0};
        for (int q = 0; q < list->QuadCount && list->Corners; ++q)
          for (int c = 0; c < 4; ++c) {
            const float* corner = list->Corners + (q * 4 + c) * 4;
            box.left = std::min(box.left, Trunc(corner[0]));
            box.top = std::min(box.top, Trunc(corner[1]));
            box.right = std::max(box.right, Trunc(corner[0]));
            box.bottom = std::max(box.bottom, Trunc(corner[1]));
          }
        return RECT_I{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1};
      },
      [&] { return GraphicsHw_DrawGraphQuadList(list, r.graph, r.blend); },
      [&](MEMIMG*) {});  // a quad list has no software form
}

// ---- Tiled fill ----

namespace {

struct TileGrid {
  int n;             // tiles a side (odd)
  float colX, colY;  // step along the image's x axis
  float rowX, rowY;  // step along its y axis
  float x0, y0;      // the first tile's upper-left corner
  float scale;
};

// A tile's upper-left corner, by the one expression every tile's draw and the search below use.
[[gnu::noinline]] void TileCorner(const TileGrid& t, int64_t col, int64_t row, float* px, float* py) {
  *px = t.x0 + t.colX * static_cast<float>(col) + t.rowX * static_cast<float>(row);
  *py = t.y0 + t.colY * static_cast<float>(col) + t.rowY * static_cast<float>(row);
}

// The rows and columns of the grid that may reach the draw area, [first, last] each way (column
// 0, row 1). The tiles' float corners stray from the exact grid by a few units in the last place
// of its extent: the area is widened by that much before it is taken into grid steps. False when
// the steps span no area.
bool TileRangeNearArea(const TileGrid& t, const int* area, int64_t first[2], int64_t last[2]) {
  const double cx = t.colX, cy = t.colY, rx = t.rowX, ry = t.rowY;
  const double det = cx * ry - cy * rx;
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
  const double n = static_cast<double>(t.n);
  const double extent =
      std::fabs(t.x0) + std::fabs(t.y0) + (std::fabs(cx) + std::fabs(cy) + std::fabs(rx) + std::fabs(ry)) * n;
  const double margin = extent * 0x1p-21 + 4.0;
  const double xs[2] = {area[0] - margin, area[2] + margin}, ys[2] = {area[1] - margin, area[3] + margin};
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (double x : xs)
    for (double y : ys) {
      // The point as u column steps and v row steps from the first tile's corner.
      const double dx = x - t.x0, dy = y - t.y0;
      const double u = (dx * ry - dy * rx) / det, v = (cx * dy - cy * dx) / det;
      lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
      lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
    }
  for (int k = 0; k < 2; ++k) {
    first[k] = static_cast<int64_t>(std::clamp(std::floor(lo[k]), 0.0, n));
    last[k] = static_cast<int64_t>(std::clamp(std::ceil(hi[k]), -1.0, n - 1.0));
  }
  return true;
}

// Narrows [lo, hi] of one row to the columns whose tile, as drawn, comes within two pixels of the
// area. Each corner of a tile moves one way along a row (the sums are monotonic in the column),
// so each test holds on one end of the row and the columns that pass all four are one run.
void NarrowRowToArea(const TileGrid& t, int64_t row, const int* area, int64_t* lo, int64_t* hi) {
  auto box = [&](int64_t col, float out[4]) {
    float px, py;
    TileCorner(t, col, row, &px, &py);
    const float xs[4] = {px, px + t.colX, px + t.rowX, px + t.colX + t.rowX};
    const float ys[4] = {py, py + t.colY, py + t.rowY, py + t.colY + t.rowY};
    out[0] = std::min({xs[0], xs[1], xs[2], xs[3]}), out[1] = std::max({xs[0], xs[1], xs[2], xs[3]});
    out[2] = std::min({ys[0], ys[1], ys[2], ys[3]}), out[3] = std::max({ys[0], ys[1], ys[2], ys[3]});
  };
  const double l = area[0] - 2.0, r = area[2] + 2.0, top = area[1] - 2.0, bottom = area[3] + 2.0;
  const auto tests = {+[](const float* b, double v) { return b[1] >= v; }, +[](const float* b, double v) { return b[0] <= v; },
                      +[](const float* b, double v) { return b[3] >= v; }, +[](const float* b, double v) { return b[2] <= v; }};
  const double limits[4] = {l, r, top, bottom};
  int k = 0;
  for (auto test : tests) {
    const double limit = limits[k++];
    if (*lo > *hi) return;
    auto pass = [&](int64_t col) {
      float b[4];
      box(col, b);
      return test(b, limit);
    };
    const bool atLo = pass(*lo), atHi = pass(*hi);
    if (atLo && atHi) continue;
    if (!atLo && !atHi) {
      *lo = *hi + 1;
      return;
    }
    int64_t a = *lo, z = *hi;  // pass(a) == atLo, pass(z) == atHi
    while (z - a > 1) {
      const int64_t m = a + (z - a) / 2;
      (pass(m) == atLo ? a : z) = m;
    }
    if (atLo)
      *hi = a;
    else
      *lo = z;
  }
}

}  // namespace

int Graphics_DrawTiledGraph(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle,
                            int graph, int transparent) {
  Window_WaitWhileInactive();
  Resolved r;
  r.graph = Graphics_GetGraphRecord(graph);
  if (!r.graph || !r.graph->Orig) return -1;
  // An empty rectangle has nothing to fill.
  if (x1 == x2 || y1 == y2) return -1;
  if (DrawState.blendGraph > 0) r.blend = Graphics_GetGraphRecord(DrawState.blendGraph);
  r.hardwareImage = r.graph->Orig->Desc.IsHardware != 0;
  GRAPH_RECORD* g = r.graph;
  const int w = g->Width, h = g->Height;
  if (w <= 0 || h <= 0) return -1;

  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const int ox = scrollX % w, oy = scrollY % h;
  TileGrid t{};
  t.scale = static_cast<float>(scale);
  const float a = static_cast<float>(angle);
  const float ca = std::cos(a), sa = std::sin(a);
  t.colX = static_cast<float>(w) * ca * t.scale;
  t.colY = static_cast<float>(w) * sa * t.scale;
  t.rowX = static_cast<float>(h) * std::cos(a + 1.5707964f) * t.scale;
  t.rowY = static_cast<float>(h) * std::sin(a + 1.5707964f) * t.scale;
  const float dx = static_cast<float>(int64_t{x2} - x1), dy = static_cast<float>(int64_t{y2} - y1);
  const float diagonal = std::sqrt(dx * dx + dy * dy);
  const double countScale = scale > 0.0 ? scale : 0.0001;
  const double count = static_cast<double>(diagonal) / (std::min(w, h) * countScale) + 2.0;
  // A tiny scale would make a grid of millions of draws: refused.
  if (!(count < TILED_GRAPH_MAX_TILES_PER_SIDE + 1.0)) return -1;
  t.n = static_cast<int>(count);
  if (t.n % 2 == 0) ++t.n;
  if (t.n > TILED_GRAPH_MAX_TILES_PER_SIDE) return -1;
  const int gx = -ox - (w * t.n) / 2, gy = -oy - (h * t.n) / 2;
  t.x0 = static_cast<float>(x1) + dx * 0.5f + static_cast<float>(gx) * t.scale * ca -
         static_cast<float>(gy) * t.scale * sa;
  t.y0 = static_cast<float>(y1) + dy * 0.5f + static_cast<float>(gy) * t.scale * ca +
         static_cast<float>(gx) * t.scale * sa;

  // Only the tiles that reach the draw area are drawn: a rectangle far larger than the screen costs
  // what the screen shows. A grid whose steps span no area is walked whole.
  auto tiles = [&](auto drawTile) {
    const int* a0 = DrawState.drawArea;
    const int saved[4] = {a0[0], a0[1], a0[2], a0[3]};
    Graphics_SetClipArea(x1, y1, x2, y2);
    if (r.hardwareImage) Graphics_Enter2DMatrices();
    if (!DrawState.drawAreaEmpty) {
      int64_t first[2] = {0, 0}, last[2] = {t.n - 1, t.n - 1};
      const bool near = TileRangeNearArea(t, DrawState.drawArea, first, last);
      for (int64_t row = first[1]; row <= last[1]; ++row) {
        int64_t lo = first[0], hi = last[0];
        if (near) NarrowRowToArea(t, row, DrawState.drawArea, &lo, &hi);
        for (int64_t col = lo; col <= hi; ++col) {
          float px, py;
          TileCorner(t, col, row, &px, &py);
          drawTile(px, py);
        }
      }
    }
    Graphics_SetClipArea(saved[0], saved[1], saved[2], saved[3]);
    if (r.hardwareImage) Graphics_Enter2DMatrices();
    return 0;
  };
  return Dispatch(
      r, true, [&] { return RECT_I{x1, y1, x2, y2}; },
      [&] {
        return tiles([&](float px, float py) {
          GraphicsHw_DrawQuadGraph(px, py, px + t.colX, py + t.colY, px + t.rowX, py + t.rowY, px + t.colX + t.rowX,
                                   py + t.colY + t.rowY, g, r.blend, transparent, 1);
        });
      },
      [&](MEMIMG*) {
        tiles([&](float px, float py) {
          MEMIMG* target = DrawState.softTarget;
          if (angle != 0.0) {
            const int p[8] = {Trunc(px), Trunc(py), Trunc(px + t.colX), Trunc(py + t.colY), Trunc(px + t.rowX),
                              Trunc(py + t.rowY), Trunc(px + t.colX + t.rowX), Trunc(py + t.colY + t.rowY)};
            SoftQuad(target, &g->Image, p, transparent);
          } else {
            const MEMIMG_RECT rect{Trunc(px), Trunc(py), Trunc(px + static_cast<float>(w) * t.scale),
                                   Trunc(py + static_cast<float>(h) * t.scale)};
            MemImg_DrawExtend(target, &g->Image, &rect, transparent, SoftBlend());
          }
        });
      });
}

// ---- A one-off blend image ----

int Graphics_DrawGraphWithBlendImage(int x, int y, int graph, int transparent, int blendGraph, int border,
                                     int borderRange) {
  const DRAW_STATE& s = DrawState;
  const int savedGraph = s.blendGraph, savedBorder = s.blendGraphBorder, savedRange = s.blendGraphRange;
  Graphics_SetBlendGraph(blendGraph, 1, border, borderRange);
  Graphics_DrawImageAt(x, y, graph, transparent);
  Graphics_SetBlendGraph(savedGraph, 1, savedBorder, savedRange);
  return 0;
}

}  // namespace VuZor
