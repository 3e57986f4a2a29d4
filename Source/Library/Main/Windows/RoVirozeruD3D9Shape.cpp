// Direct3D 9 shape draws: lines, boxes and triangles go through the system-memory batch, flat-shaded;
// quadrangles, circles, ellipses and caller vertices are drawn at once from system memory. Lines and
// quadrangles stand on their given coordinates; circle spans take the edge offsets the start-up
// measured.
#include <cstdint>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "VzSystemWin.h"
#include "Windows/RoVirozeruGraphBodies.h"
#include "Windows/RoVirozeruShapeBodies.h"
#include "Windows/VzGraphicsHw.h"
#include "ZaDezoz.h"

namespace VuZor {

namespace {

constexpr DRAW_FLAGS kShapeFlags = DRAW_FLAG_VERTEX_COLOR;
constexpr DRAW_FLAGS kCallerFlags = 0x5078;    // cull, sampler address, vertex colour and alpha, Gouraud
constexpr DRAW_FLAGS kCallerFlags3D = 0x58F8;  // and fog, 3D depth
constexpr DRAW_FLAGS kTexCoordFlags = 0x1000;
constexpr DRAW_FLAGS kTexCoordFlags3D = 0x1880;
constexpr uint32_t kColorFvf = 0x44;
constexpr uint32_t kTexFvf = 0x144;
// A thick outline's spans stand on their columns.
constexpr SHAPE_PLACEMENT kThickAt = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

bool HasDevice() { return D3D9Platform.Device != nullptr; }
D3D9_DRAW_SETTINGS& DS() { return D3D9DrawSettings; }

// The common opening of the shapes: a scene, no texture, the untextured pipeline, the one colour.
// `unbindAlways`: the texture is taken off once whether one is set or not (the ellipse).
uint32_t StartShape(uint32_t code, bool unbindAlways = false) {
  Graphics_D3D9_BeginSceneIfNeeded();
  if (unbindAlways) Graphics_D3D9_SetDrawTexture(nullptr);
  if (DS().mainTexture) Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDrawIfNeeded(kShapeFlags);
  return Graphics_ShapeColor(code, D3D9Batch.drawColor, true);
}

// Appends coloured vertices to the untextured array; `colored` picks the vertices that get the colour
// (flat shading reads a triangle's first vertex only), null for all.
void Append(const float (*xy)[2], int n, int primitiveType, uint32_t color, const bool* colored = nullptr) {
  if (D3D9Batch.column != 0) return;
  auto* v = reinterpret_cast<VTX2D_COLOR*>(Graphics_D3D9_BatchAppend(n, primitiveType));
  if (!v) return;
  const float z = DrawState.drawZ;
  for (int i = 0; i < n; ++i) {
    v[i].x = xy[i][0];
    v[i].y = xy[i][1];
    v[i].z = z;
    if (!colored || colored[i]) v[i].color = color;
  }
}

// One immediate draw from system memory, counted.
void DrawUP(int primitiveType, const void* vertices, int count, int stride) {
  Graphics_D3D9_DeviceDrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitiveType),
                                      static_cast<UINT>(Graphics_D3D9_PrimitiveCount(primitiveType, count)), vertices,
                                      static_cast<UINT>(stride));
  ++D3D9Front.drawCalls;
}

void DrawChunk(int primitiveType, const VTX2D_COLOR* v, int n) { DrawUP(primitiveType, v, n, sizeof(VTX2D_COLOR)); }

// The opening of the immediate shapes: the batch drawn, the scratch chunk made; then the scene, the
// untextured pipeline and the colour vertex format.
int StartImmediate(uint32_t code, uint32_t* color, bool refuse = false, bool unbindAlways = false) {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!HasDevice() || refuse) return -1;
  if (Graphics_ShapeChunkReady() != 0) return -1;
  *color = StartShape(code, unbindAlways);
  Graphics_D3D9_SetVertexFormatByType(D3D9_BatchFormatIds[VTX2D_COLOR_TYPE]);
  return 0;
}

// Points at their pixels; a filled span from the measured left-edge offset to the right one.
SHAPE_PLACEMENT RoundAt() {
  return SHAPE_PLACEMENT{0.0f, 0.0f, D3D9DeviceInfo.CircleSpanLeft, D3D9DeviceInfo.CircleSpanRight, 0.0f};
}

// The blend texture removed before a draw of caller vertices.
void RemoveBlendTexture() {
  if (DS().blendTexture || D3D9State.force) Graphics_D3D9_SetBlendTexture(nullptr, 0, 0);
}

// A graph's draw tile bound for caller vertices (flags gained), or no texture without a graph.
DRAW_FLAGS BindCallerTexture(GRAPH_RECORD* graph, int tile, int transparent) {
  if (!graph) {
    if (DS().mainTexture) Graphics_D3D9_SetDrawTexture(nullptr);
    return 0;
  }
  IDirect3DBaseTexture9* t = Graphics_D3D9_PartTexture(graph->Parts[tile]);
  if (t != DS().mainTexture) Graphics_D3D9_SetDrawTexture(t);
  return Graphics_GraphDrawFlags(graph, transparent, false);
}

}  // namespace

int Graphics_D3D9_PrimitiveCount(int primitiveType, int n) {
  switch (primitiveType) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n - 1;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n - 2;
    default: return 0;
  }
}

uint8_t* Graphics_D3D9_BatchAppend(int n, int primitiveType) {
  D3D9_VERTEX_BATCH& b = D3D9Batch;
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  const int type = b.column;
  if (n > Graphics_D3D9_BatchCapacity(type)) return nullptr;
  if (b.dimension != 0 || b.primitiveType != primitiveType || b.count + n >= Graphics_D3D9_BatchCapacity(type)) {
    // Emptied as the regular flush does it: nothing drawn while the skip flag is set or the process
    // ends.
    Graphics_D3D9_FlushVertexBatch(0);
    b.count = 0;
    b.dimension = 0;
    b.writePos = b.starts[0][type];
    b.primitiveType = primitiveType;
  }
  uint8_t* p = b.writePos;
  b.writePos += static_cast<size_t>(n) * static_cast<size_t>(D3D9_BatchStrides[type]);
  b.count += n;
  return p;
}

// ---- Batched shapes -------------------------------------------------------------------------------

int Graphics_D3D9_LineBody(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!HasDevice()) return -1;
  if (x1 == x2 && y1 == y2) return 0;
  const uint32_t color = StartShape(code);
  float v[2][2] = {{static_cast<float>(x1), static_cast<float>(y1)}, {static_cast<float>(x2), static_cast<float>(y2)}};
  // Only the end point is pulled back a tenth, so that an axis-aligned line leaves its last pixel.
  if (x1 == x2) v[1][1] += y2 > y1 ? -0.1f : 0.1f;
  else if (y1 == y2) v[1][0] += x2 > x1 ? -0.1f : 0.1f;
  Append(v, 2, D3DPT_LINELIST, color);
  return 0;
}

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!HasDevice()) return -1;
  MEMIMG_RECT r;
  if (!Graphics_FilledBoxRect(x1, y1, x2, y2, GraphDrawExtras.transform2D, &r)) return 0;
  const uint32_t color = StartShape(code);
  float v[6][2];
  Graphics_BoxTriangles(float(r.left), float(r.top), float(r.right), float(r.bottom), v);
  static const bool kFirstOfEach[6] = {true, false, false, true, false, false};
  Append(v, 6, D3DPT_TRIANGLELIST, color, kFirstOfEach);
  return 0;
}

int Graphics_D3D9_DrawOutlineBox(int x1, int y1, int x2, int y2, uint32_t code) {
  if (!HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  float v[24][2];
  Graphics_OutlineBoxTriangles(x1, y1, x2, y2, v);
  Append(v, 24, D3DPT_TRIANGLELIST, color);
  return 0;
}

int Graphics_D3D9_TriangleBody(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t code, int fill) {
  if (!HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  float v[6][2];
  const int n = Graphics_TriangleCorners(x1, y1, x2, y2, x3, y3, fill, v);
  static const bool kFirst[3] = {true, false, false};
  Append(v, n, fill ? D3DPT_TRIANGLELIST : D3DPT_LINELIST, color, fill ? kFirst : nullptr);
  return 0;
}

// ---- Immediate shapes -----------------------------------------------------------------------------

int Graphics_D3D9_DrawQuadrangle(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                 uint32_t code, int fill) {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  if (!HasDevice()) return -1;
  const uint32_t color = StartShape(code);
  const float z = DrawState.drawZ;
  float p[4][2] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
  VTX2D_COLOR v[5];
  Graphics_D3D9_StateSetFvf(kColorFvf);
  auto put = [&](int i, const float* c) { v[i] = VTX2D_COLOR{c[0], c[1], z, 1.0f, color}; };
  if (!fill) {
    for (int i = 0; i < 5; ++i) put(i, p[i % 4]);
    Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_LINESTRIP, 4, v, sizeof(VTX2D_COLOR));
  } else {
    // The strip P1, P2, P4, P3, with P2 and P4 exchanged for the other turning sense.
    const float a = (x2 - x1) * (y4 - y1) - (y2 - y1) * (x4 - x1);
    const float b = (y2 - y3) * (x4 - x3) - (x2 - x3) * (y4 - y3);
    const double da = a, db = b;
    if ((da <= 0.0 && db <= 0.0) || (da < 0.0 && db > 0.0)) std::swap(p[1], p[3]);
    put(0, p[0]);
    put(1, p[1]);
    put(2, p[3]);
    put(3, p[2]);
    Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(VTX2D_COLOR));
  }
  ++D3D9Front.drawCalls;
  return 0;
}

namespace {

// A circle or an ellipse (step(point, fill, spans) runs its stepping); `refuse`: a zero radius.
template <class Step>
int Round(uint32_t code, int fill, bool refuse, bool ellipse, Step step) {
  uint32_t color = 0;
  if (StartImmediate(code, &color, refuse, ellipse) != 0) return -1;
  return Graphics_DrawRoundShape(color, fill, RoundAt(), DrawChunk, step);
}

// A thick circle or ellipse; spans(table) fills the span table, negative when it refuses the shape.
template <class Spans>
int Thick(uint32_t code, int thickness, Spans spans) {
  if (thickness < 2) return -1;
  uint32_t color = 0;
  if (StartImmediate(code, &color) != 0) return -1;
  THICK_SPAN_ROW* table = Graphics_ShapeThickTable();
  if (!table || spans(table) < 0) return -1;
  return Graphics_DrawThickRows(color, table, kThickAt, DrawChunk);
}

}  // namespace

int Graphics_D3D9_CircleBody(int x, int y, int r, uint32_t code, int fill, int, int) {
  return Round(code, fill, false, false,
               [&](auto&& point, bool filled, auto* spans) { Graphics_StepCircle(x, y, r, point, filled, spans); });
}

int Graphics_D3D9_OvalBody(int x, int y, int rx, int ry, uint32_t code, int fill, int, int) {
  return Round(code, fill, rx == 0 || ry == 0, true, [&](auto&& point, bool filled, auto* spans) {
    Graphics_StepEllipse(x, y, rx, ry, point, filled, spans);
  });
}

int Graphics_D3D9_DrawCircleThickness(int x, int y, int r, uint32_t code, int thickness) {
  return Thick(code, thickness, [&](THICK_SPAN_ROW* table) {
    Graphics_FillOvalThicknessSpans(x, y, r, thickness, table);
    return 0;
  });
}

int Graphics_D3D9_DrawOvalThickness(int x, int y, int rx, int ry, uint32_t code, int thickness) {
  return Thick(code, thickness,
               [&](THICK_SPAN_ROW* table) { return Graphics_GetOvalThicknessSpans(x, y, rx, ry, thickness, table); });
}

// ---- Caller vertices ------------------------------------------------------------------------------

int Graphics_D3D9_DrawPrimitives(VERTEX_2D* vertices, int count, int primitiveType, GRAPH_RECORD* graph,
                                 int transparent, int threeD, int, int, int tile) {
  if (!HasDevice()) return -1;
  if (graph && (tile < 0 || tile >= graph->PartCount)) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  RemoveBlendTexture();
  DRAW_FLAGS w = (threeD ? kCallerFlags3D : kCallerFlags) | static_cast<DRAW_FLAGS>(transparent);
  w |= BindCallerTexture(graph, tile, transparent);
  Graphics_D3D9_PrepareDrawIfNeeded(w);
  // The caller's colours are already 0xAARRGGBB.
  Graphics_D3D9_SetVertexFormatByType(0);
  DrawUP(primitiveType, vertices, count, sizeof(VERTEX_2D));
  return 0;
}

int Graphics_D3D9_DrawGraphPrimitive2D(VERTEX_2D* vertices, int count, int primitiveType, GRAPH_RECORD* graph,
                                       int transparent, int texCoordMode, int threeD, int flipX, int flipY, int tile,
                                       int shadowMap) {
  if (!HasDevice()) return -1;
  if (!shadowMap && graph && (tile < 0 || tile >= graph->PartCount)) return -1;
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  RemoveBlendTexture();
  DRAW_FLAGS w = texCoordMode == 1 ? (threeD ? kTexCoordFlags3D : kTexCoordFlags)
                                   : (threeD ? kCallerFlags3D : kCallerFlags);
  w |= static_cast<DRAW_FLAGS>(transparent);
  if (shadowMap) {
    // A shadow map that does not resolve draws with the states as they are.
    if (IDirect3DBaseTexture9* t = Graphics_D3D9_ShadowMapTexture(shadowMap)) {
      if (t != DS().mainTexture) Graphics_D3D9_SetDrawTexture(t);
      Graphics_D3D9_PrepareDrawIfNeeded(w | DRAW_FLAG_TEXTURED);
    }
  } else {
    w |= BindCallerTexture(graph, tile, transparent);
    Graphics_D3D9_PrepareDrawIfNeeded(w);
    if (texCoordMode == 1 && graph) {
      // Each quad of six from the first draw tile's corners, flipped as asked.
      const GRAPH_DRAW_PART& p = graph->Parts[0];
      const float uL = p.Vertex[0][2], vT = p.Vertex[0][3], uR = p.Vertex[3][2], vB = p.Vertex[3][3];
      const float u0 = flipX ? uR : uL, u1 = flipX ? uL : uR, v0 = flipY ? vB : vT, v1 = flipY ? vT : vB;
      for (int q = 0; q + 6 <= count; q += 6) {
        VERTEX_2D* v = vertices + q;
        const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; ++k) v[k].u = us[k], v[k].v = vs[k];
        v[4].u = v[2].u, v[4].v = v[2].v;
        v[5].u = v[1].u, v[5].v = v[1].v;
      }
    }
  }
  Graphics_D3D9_StateSetFvf(kTexFvf);
  DrawUP(primitiveType, vertices, count, sizeof(VERTEX_2D));
  return 0;
}

}  // namespace VuZor
