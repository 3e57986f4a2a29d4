// The shape draws of the drawing front: lines, boxes, circles, ellipses, triangles and caller-built
// primitives in one colour, through the draw template without a graph; and filling a rectangle of
// a graph.
#include "RoDudUziDrawFunction3.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace VuZor {

namespace {

// Draws one-colour shapes and caller-built vertices, deciding on each call between the graphics
// hardware and the software image kernels. Thin lines, boxes, circles, ellipses, triangles and
// primitives work out an area and hand it with two callables to one template, which wraps the 2D
// matrices, the blend substitution and the mask around whichever callable runs. Thick slanted
// lines are instead turned into quadrangles and drawn directly. Target, draw area and blending
// come from the shared DrawState, so filling part of a render-target graph saves that state,
// redirects it, draws a box and restores it.
const char kModule[] = "RoVirozeruShape.cpp";

// The primitives' colour copies: grown, never shrunk.
VERTEX_2D* g_primitiveCopy = nullptr;
// Counted in bytes, not vertices, and 0 whenever the pointer is null.
size_t g_primitiveCapacity = 0;

// A rectangle outside the area collapses onto its edge: 700 to 800 in an area of 0 to 640 becomes
// 640 to 640. std::clamp requires that the area's left and top do not exceed its right and bottom.
void ClipToArea(RECT_I* r) {
  const int* a = DrawState.drawArea;
  if (r->left >= a[0] && r->top >= a[1] && r->right <= a[2] && r->bottom <= a[3]) return;
  r->left = std::clamp(r->left, a[0], a[2]);
  r->right = std::clamp(r->right, a[0], a[2]);
  r->top = std::clamp(r->top, a[1], a[3]);
  r->bottom = std::clamp(r->bottom, a[1], a[3]);
}

// The template of the shapes after their own argument test: 2D mode, substitution, the mask, and
// the dispatcher or the software kernel (whose result is 0).
template <class HwFn, class SoftFn>
int ShapeDraw(bool hardware, RECT_I area, HwFn hw, SoftFn soft) {
  if (Graphics_HardwarePath() && !TransformState.in2D) Graphics_Enter2DMatrices();
  // The substitution is needed only for blend mode 3 on a device without blend operations; the
  // software kernels do without it.
  const bool substitute = DrawState.blendMode == 3 && !GraphicsDeviceCaps.HasBlendOps && hardware;
  const bool mask = Mask_IsInEffect() != 0;
  // Only the substitution and the mask use the area. The callables draw with their own
  // coordinates, so clipping it does not change the shape.
  if (substitute || mask) ClipToArea(&area);
  // The mask encloses the substitution, and its end call must get the same rectangle as this one.
  if (mask) Mask_BeginDraw(area.left, area.top, area.right, area.bottom);
  int result = 0;
  if (substitute) {
    Graphics_BlendSubstitutionBegin(&area);
    result = hw();
    Graphics_BlendSubstitutionEnd(&area);
  } else if (hardware) {
    result = hw();
  } else if (MemImg_IsValid(DrawState.softTarget)) {
    // The callable's result is passed on, which lets the thick ring routines report -1. Without a
    // valid target nothing is drawn and the result stays 0.
    result = soft(DrawState.softTarget);
  }
  if (mask) Mask_EndDraw(area.left, area.top, area.right, area.bottom);
  return result;
}

// The draw-area test and the inactive wait every shape starts with; false: return 0.
bool ShapeStart() {
  // Tested first, so that a draw with nothing to show does not wait for an inactive window.
  if (DrawState.drawAreaEmpty) return false;
  Window_WaitWhileInactive();
  return true;
}

MEMIMG_LINE Line(int x1, int y1, int x2, int y2, uint32_t color) {
  return MEMIMG_LINE{x1, y1, x2, y2, color, DrawState.blendParam};
}

// A filled quadrangle is two triangles (P1, P2, P4) and (P3, P4, P2); an outline is its four sides.
void SoftQuadrangle(MEMIMG* target, const int* p, uint32_t color, int fill) {
  // The eight values are x and y of four corners in order round the shape. For corners 0,0 10,0
  // 10,10 0,10 the triangles meet along the diagonal from 10,0 to 0,10. Any fill value but 1 gives
  // the outline.
  if (fill == 1) {
    const MEMIMG_POLY_VERTEX a[3] = {{p[0], p[1], 0, 0}, {p[2], p[3], 0, 0}, {p[6], p[7], 0, 0}};
    const MEMIMG_POLY_VERTEX b[3] = {{p[4], p[5], 0, 0}, {p[6], p[7], 0, 0}, {p[2], p[3], 0, 0}};
    MemImg_DrawPolygon(target, nullptr, a, 0, DrawState.softBlendGraph, color);
    MemImg_DrawPolygon(target, nullptr, b, 0, DrawState.softBlendGraph, color);
    return;
  }
  const MEMIMG_LINE lines[4] = {Line(p[0], p[1], p[2], p[3], color), Line(p[2], p[3], p[4], p[5], color),
                                Line(p[4], p[5], p[6], p[7], color), Line(p[6], p[7], p[0], p[1], color)};
  MemImg_DrawLineSet(target, lines, 4);
}

}  // namespace

// The capacity must be cleared with the pointer, or the next draw would take the missing buffer
// for one that is large enough.
void Graphics_FreePrimitiveBuffer() {
  Memory_Free(g_primitiveCopy);
  g_primitiveCopy = nullptr;
  g_primitiveCapacity = 0;
}

// ---- Lines and boxes ----

int Graphics_DrawLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  // Thick lines leave before the common start, and Graphics_DrawThickLine sends widths of 1 or
  // less back with thickness 1, so the two cannot call each other endlessly.
  if (thickness > 1) return Graphics_DrawThickLine(x1, y1, x2, y2, color, thickness);
  if (!ShapeStart()) return 0;
  const int t = thickness;
  // Covers both ends in either order, widened by the thickness, with one more at the right and
  // bottom. A line from 10,20 to 30,5 with thickness 1 gives 9, 4, 32, 22. The sums are made in 64
  // bits and saturated, so extreme coordinates do not wrap.
  const RECT_I area{Graphics_SaturateInt(int64_t{std::min(x1, x2)} - t), Graphics_SaturateInt(int64_t{std::min(y1, y2)} - t),
                    Graphics_SaturateInt(int64_t{std::max(x1, x2)} + t + 1), Graphics_SaturateInt(int64_t{std::max(y1, y2)} + t + 1)};
  return ShapeDraw(
      Graphics_HardwarePath(), area, [&] { return GraphicsHw_DrawLine(x1, y1, x2, y2, color); },
      [&](MEMIMG* target) {
        MemImg_DrawLine(target, x1, y1, x2, y2, color);
        return 0;
      });
}

int Graphics_DrawThickLine(int x1, int y1, int x2, int y2, uint32_t color, int thickness) {
  const int t = thickness;
  if (t <= 0 || t == 1) return Graphics_DrawLine(x1, y1, x2, y2, color, 1);
  // An upright line of odd width is an exact box centred on its column: thickness 5 at x 100 spans
  // 98 to 103. An even width has no middle column and goes on to the quadrangle.
  if (x1 == x2 && t % 2 == 1) return Graphics_DrawFilledBox(Graphics_SaturateInt(int64_t{x1} - t / 2), y1, Graphics_SaturateInt(int64_t{x1} - t / 2 + t), y2, color);
  if (y1 == y2 && t % 2 == 1) return Graphics_DrawFilledBox(x1, Graphics_SaturateInt(int64_t{y1} - t / 2), x2, Graphics_SaturateInt(int64_t{y1} - t / 2 + t), color);
  // The quadrangle does not pass through ShapeDraw, so the wait and the 2D matrices are handled
  // here.
  Window_WaitWhileInactive();
  const bool hardware = Graphics_HardwarePath();
  if (hardware && !TransformState.in2D) Graphics_Enter2DMatrices();
  // Coinciding ends give the line no direction, and so no width to draw.
  if (x1 == x2 && y1 == y2) return 0;
  // The x difference is taken backwards and the y difference forwards, which makes (dy, dx)
  // perpendicular to the line without another sign change. Subtracting in 64 bits avoids overflow.
  const float dx = static_cast<float>(int64_t{x1} - x2), dy = static_cast<float>(int64_t{y2} - y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  // Scales the perpendicular to half the thickness. From 0,0 to 30,40 with thickness 4 the length
  // is 50, k is 0.04 and the offset is 1.6, -1.2, which is 2 long.
  const float k = (1.0f / length) * (static_cast<float>(t) * 0.5f);
  const float nx = k * dy, ny = k * dx;
  const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
  const float fx2 = static_cast<float>(x2), fy2 = static_cast<float>(y2);
  if (hardware) {
    // The corners go round the line: start and end on one side, then end and start on the other.
    // Another order would cross the quadrangle over itself.
    GraphicsHw_DrawQuadrangle(fx1 + nx, fy1 + ny, fx2 + nx, fy2 + ny, fx2 - nx, fy2 - ny, fx1 - nx, fy1 - ny, color, 1);
  } else if (MemImg_IsValid(DrawState.softTarget)) {
    // Same corner order as above, which SoftQuadrangle depends on. Saturating matters because
    // converting a float outside the int range is undefined.
    const int p[8] = {Graphics_SaturateFloat(fx1 + nx), Graphics_SaturateFloat(fy1 + ny),
                      Graphics_SaturateFloat(fx2 + nx), Graphics_SaturateFloat(fy2 + ny),
                      Graphics_SaturateFloat(fx2 - nx), Graphics_SaturateFloat(fy2 - ny),
                      Graphics_SaturateFloat(fx1 - nx), Graphics_SaturateFloat(fy1 - ny)};
    SoftQuadrangle(DrawState.softTarget, p, color, 1);
  }
  return 0;
}

int Graphics_DrawBox(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
  return fill ? Graphics_DrawFilledBox(x1, y1, x2, y2, color) : Graphics_DrawOutlineBox(x1, y1, x2, y2, color);
}

int Graphics_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!ShapeStart()) return 0;
  return ShapeDraw(
      Graphics_HardwarePath(), RECT_I{x1, y1, x2, y2}, [&] { return GraphicsHw_DrawFilledBox(x1, y1, x2, y2, color); },
      [&](MEMIMG* target) {
        const MEMIMG_RECT r{x1, y1, x2, y2};
        MemImg_DrawSolidRect(target, &r, color);
        return 0;
      });
}

int Graphics_DrawOutlineBox(int x1, int y1, int x2, int y2, uint32_t color) {
  if (!ShapeStart()) return 0;
  return ShapeDraw(
      Graphics_HardwarePath(), RECT_I{x1, y1, x2, y2},
      [&] { return GraphicsHw_DrawOutlineBox(x1, y1, x2, y2, color); },
      [&](MEMIMG* target) {
        // The right and bottom sides lie one pixel inside x2 and y2, so a box from 10 to 20 has
        // its sides at 10 and 19. Each side starts where the previous one ends, which closes the
        // outline.
        const int r = Graphics_SaturateInt(int64_t{x2} - 1), b = Graphics_SaturateInt(int64_t{y2} - 1);
        const MEMIMG_LINE lines[4] = {Line(x1, y1, r, y1, color), Line(r, y1, r, b, color), Line(r, b, x1, b, color),
                                      Line(x1, b, x1, y1, color)};
        MemImg_DrawLineSet(target, lines, 4);
        return 0;
      });
}

// ---- Circles and ellipses ----

int Graphics_DrawCircle(int x, int y, int radius, uint32_t color, int fill, int thickness) {
  if (!ShapeStart()) return 0;
  // A radius of 0 still goes on to the draw; only negative ones are dropped.
  if (radius < 0) return 0;
  const RECT_I area{Graphics_SaturateInt(int64_t{x} - radius - 1), Graphics_SaturateInt(int64_t{y} - radius - 1), Graphics_SaturateInt(int64_t{x} + radius + 1),
                    Graphics_SaturateInt(int64_t{y} + radius + 1)};
  // The fill flag counts only at thickness 1; any other thickness draws a ring and ignores it.
  if (thickness == 1)
    return ShapeDraw(
        Graphics_HardwarePath(), area, [&] { return GraphicsHw_DrawCircle(x, y, radius, color, fill, 0, 0); },
        [&](MEMIMG* target) {
          MemImg_DrawCircle(target, x, y, radius, color, fill, 0, 0);
          return 0;
        });
  // The software ring finds its target through DrawState, the same one ShapeDraw has just checked,
  // so the callable's parameter is not needed. It returns -1 if its span table cannot be
  // allocated.
  return ShapeDraw(
      Graphics_HardwarePath(), area, [&] { return GraphicsHw_DrawCircleThickness(x, y, radius, color, thickness); },
      [&](MEMIMG*) { return Graphics_DrawCircleThicknessSoft(x, y, radius, color, thickness); });
}

int Graphics_DrawOval(int x, int y, int radiusX, int radiusY, uint32_t color, int fill, int thickness) {
  if (!ShapeStart()) return 0;
  // Stricter than the circle: a radius of 0 on either axis draws nothing.
  if (radiusX <= 0 || radiusY <= 0) return 0;
  const RECT_I area{Graphics_SaturateInt(int64_t{x} - radiusX - 1), Graphics_SaturateInt(int64_t{y} - radiusY - 1), Graphics_SaturateInt(int64_t{x} + radiusX + 1),
                    Graphics_SaturateInt(int64_t{y} + radiusY + 1)};
  if (thickness == 1)
    return ShapeDraw(
        Graphics_HardwarePath(), area,
        [&] { return GraphicsHw_DrawOval(x, y, radiusX, radiusY, color, fill, 0, 0); },
        [&](MEMIMG* target) {
          MemImg_DrawOval(target, x, y, radiusX, radiusY, color, fill, 0, 0);
          return 0;
        });
  // In software the ring also needs inner radii above 0. Radii 10 and 3 with thickness 8 give an
  // inner vertical radius of 3 - 4 + 1 = 0, so nothing is drawn and the result is -1.
  return ShapeDraw(
      Graphics_HardwarePath(), area,
      [&] { return GraphicsHw_DrawOvalThickness(x, y, radiusX, radiusY, color, thickness); },
      [&](MEMIMG*) { return Graphics_DrawOvalThicknessSoft(x, y, radiusX, radiusY, color, thickness); });
}

// ---- Triangles ----

int Graphics_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill) {
  if (!ShapeStart()) return 0;
  // The constants bound the rectangle: left and top do not exceed 0x00FFFFFF, and right and bottom
  // do not fall below 0. Corners at x 10, 50 and 30 give 10 to 50.
  const RECT_I area{std::min({0x00FFFFFF, x1, x2, x3}), std::min({0x00FFFFFF, y1, y2, y3}), std::max({0, x1, x2, x3}),
                    std::max({0, y1, y2, y3})};
  return ShapeDraw(
      Graphics_HardwarePath(), area, [&] { return GraphicsHw_DrawTriangle(x1, y1, x2, y2, x3, y3, color, fill); },
      [&](MEMIMG* target) {
        // The software path fills only for a value of exactly 1 and draws the three sides for any
        // other.
        if (fill == 1) {
          const MEMIMG_POLY_VERTEX v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
          MemImg_DrawPolygon(target, nullptr, v, 0, DrawState.softBlendGraph, color);
        } else {
          const MEMIMG_LINE lines[3] = {Line(x1, y1, x2, y2, color), Line(x2, y2, x3, y3, color),
                                        Line(x3, y3, x1, y1, color)};
          MemImg_DrawLineSet(target, lines, 3);
        }
        return 0;
      });
}

// ---- Caller-built primitives ----

int Graphics_DrawPrimitives(const VERTEX_2D* vertices, int count, int primitiveType, int graph, int transparent) {
  // A null pointer is accepted if the count is 0.
  if (count < 0 || (count > 0 && !vertices)) return -1;
  Window_WaitWhileInactive();
  GRAPH_RECORD* record = nullptr;
  bool hardware = Graphics_HardwarePath();
  // The value -5 stands for drawing without a graph. With a graph, its own image decides between
  // hardware and software, not the general setting.
  if (graph != -5) {
    record = Graphics_GetGraphRecord(graph);
    if (!record || !record->Orig) return -1;
    hardware = record->Orig->Desc.IsHardware != 0;
    // A graph fed by a movie is updated before the draw uses its picture.
    if (record->Orig->Movie != -1) Movie_Update(record->Orig->Movie, 0);
  }
  const DRAW_STATE& s = DrawState;
  const int bright[3] = {(s.brightness >> 16) & 0xFF, (s.brightness >> 8) & 0xFF, s.brightness & 0xFF};
  // The vertices are copied only if brightness or blend strength would alter them; otherwise the
  // caller's array is used as it is.
  const bool scaleColors =
      bright[0] < 255 || bright[1] < 255 || bright[2] < 255 || (s.blendMode != 0 && s.blendParam != 255);
  const VERTEX_2D* use = vertices;
  if (scaleColors && count > 0) {
    const size_t need = sizeof(VERTEX_2D) * static_cast<size_t>(count);
    // The old contents are not needed, so the buffer is freed and allocated anew instead of being
    // resized. If that fails, pointer and capacity are both left empty for the next call.
    if (g_primitiveCapacity < need) {
      Memory_Free(g_primitiveCopy);
      g_primitiveCopy = static_cast<VERTEX_2D*>(Memory_Alloc(need, kModule, __LINE__));
      g_primitiveCapacity = g_primitiveCopy ? need : 0;
      if (!g_primitiveCopy) return -1;
    }
    const auto& table = MemImg_DrawState.tables.scaleTable;
    for (int i = 0; i < count; ++i) {
      // Works on a copy because the caller's vertices are const. The table is indexed by strength
      // and then by channel value, and the brightness array runs red, green, blue, hence index 2
      // for blue.
      VERTEX_2D v = vertices[i];
      v.b = static_cast<uint8_t>(table[bright[2]][v.b]);
      v.g = static_cast<uint8_t>(table[bright[1]][v.g]);
      v.r = static_cast<uint8_t>(table[bright[0]][v.r]);
      // Clamping keeps a blend parameter outside 0 to 255 from indexing past the table.
      if (s.blendMode != 0) v.a = static_cast<uint8_t>(table[std::clamp(s.blendParam, 0, 255)][v.a]);
      g_primitiveCopy[i] = v;
    }
    use = g_primitiveCopy;
  }
  // The extent of the vertices is not worked out, so the mask and the substitution get the whole
  // draw area.
  const RECT_I area{s.drawArea[0], s.drawArea[1], s.drawArea[2], s.drawArea[3]};
  return ShapeDraw(
      hardware, area,
      [&] {
        return GraphicsHw_DrawPrimitives(const_cast<VERTEX_2D*>(use), count, primitiveType, record, transparent, 0, 0,
                                         0, 0);
      },
      [&](MEMIMG*) { return 0; });  // primitives have no software form
}

// ---- Filling a rectangle of a graph ----

int Graphics_FillGraphRect(int graph, int x, int y, int width, int height, int red, int green, int blue, int alpha) {
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g || !g->Orig) return -1;
  // The rectangle must lie inside the graph; it is not clipped. Adding in 64 bits keeps a large
  // width from wrapping past the test.
  if (x < 0 || y < 0 || int64_t(x) + width > g->Width || int64_t(y) + height > g->Height) return -1;
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  alpha = std::clamp(alpha, 0, 255);
  const GRAPH_ORIG_IMAGE* orig = g->Orig;
  // The whole-graph fill is used only if the graph also covers its entire image. A 32 x 32 graph
  // on a 256 x 256 image must not take this way, or its neighbours could be filled too.
  if (x == 0 && y == 0 && width == g->Width && height == g->Height && g->Width == orig->Width &&
      g->Height == orig->Height)
    return Graphics_FillGraph(graph, red, green, blue, alpha, nullptr);
  // A software graph gets the colour written straight into its image, and alpha plays no part.
  if (!orig->Desc.IsHardware) {
    if (MemImg_IsValid(&g->Image)) {
      const MEMIMG_RECT r{x, y, x + width, y + height};
      MemImg_FillSolidRect(&g->Image, &r, BaseImage_GetScreenColor(red, green, blue));
    }
    return 0;
  }
  // A render target that covers its whole image can be filled by drawing a box into it. Target,
  // clip area and blend mode are changed for that, so the draw state is saved first and restored
  // last.
  if (orig->Desc.RenderTarget && orig->Width == g->Width && orig->Height == g->Height) {
    DRAW_STATE_SNAPSHOT saved;
    Graphics_SaveDrawState(&saved);
    Graphics_SetDrawTarget(graph);
    Graphics_SetClipArea(0, 0, g->Width, g->Height);
    Graphics_SetBlendMode(14, alpha);
    Graphics_DrawFilledBox(x, y, x + width, y + height, BaseImage_GetScreenColor(red, green, blue));
    Graphics_RestoreDrawState(&saved);
    return 0;
  }
  // Other hardware graphs are filled by way of a temporary image of the rectangle's size, which is
  // transferred to x, y and then released. If it cannot be made, there is nothing to release yet.
  BASEIMAGE image{};
  if (BaseImage_MakeARGB8(width, height, &image) != 0) return -1;
  BaseImage_Fill(&image, red, green, blue, alpha);
  const RECT_I source{0, 0, width, height};
  Graphics_BltBitmapToGraphRect(&image.Format, nullptr, nullptr, 0, &image, nullptr, &source, x, y, graph);
  BaseImage_Release(&image);
  return 0;
}

}  // namespace VuZor
