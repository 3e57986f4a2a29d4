/*
 * Supplies what the back ends' graph filters share: programs made on demand, the rectangle each
 * pass reads and writes, and constant register values. A run resets the pass places, then notes
 * each pass in order; quads and work-graph sizes follow from the noted place, and the copy-back
 * uses the rescale size stored at the reset. These notes are file-level state for a single run, so
 * two runs must not interleave.
 */
#include "VzGraphFilterHwCommon.h"

#include <algorithm>
#include <cstring>

#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "VzChar.h"
#include "VzGraphFilter.h"
#include "VzHandle.h"
#include "VzLog.h"

namespace VuZor {

// The table entry doubles as the cache: zero or above is returned as it is, while a failure is
// stored as -1, so the next call tries again and logs again. A null name fails without calling
// `load`.
int GraphFilter_ShaderOnFirstUse(int entry, const char* name, int (*load)(const char* name, int kind),
                                 const char16_t* format) {
  int32_t& slot = FilterShaderTable.Handle[entry];
  if (slot >= 0) return slot;
  slot = name ? load(name, SHADER_KIND_PIXEL) : -1;
  if (slot < 0) {
    slot = -1;
    char16_t wide[64] = {};
    Char_ConvertString(name ? name : "", -1, 32765, wide, sizeof wide, 1200);
    Log_AddFormatUtf16(format, wide);
    return -1;
  }
  Handle_SetDeleteFlagPtr(slot, &slot);
  return slot;
}

int GraphFilter_SizeExponent(int size) {
  // A size of 300 gives 9, since 2^8 is 256 and 2^9 is 512; anything up to 1, negatives included,
  // gives 0.
  int e = 0;
  while (e < 17 && (1 << e) < size) ++e;
  return e;
}

int GraphFilter_SourceWidth(const FILTER_RUN_INFO* info) { return info->SourceRight - info->SourceLeft; }
int GraphFilter_SourceHeight(const FILTER_RUN_INFO* info) { return info->SourceBottom - info->SourceTop; }

void GraphFilter_TextureSize(int graph, float* tw, float* th) {
  // Starting at 1 and clamping below keeps both results positive, because GraphFilter_YuvRegisters
  // divides by them.
  int w = 1, h = 1;
  Graphics_QueryGraphTextureSize(graph, &w, &h);
  *tw = float(w > 0 ? w : 1);
  *th = float(h > 0 ? h : 1);
}

namespace {

// `pass` is the PassIndex the place was noted for; readers compare it first, so a place that
// belongs to another pass is not taken for the current one.
struct PASS_PLACE {
  int valid, pass;
  int readX, readY, writeX, writeY;
};
PASS_PLACE g_place;
// The run's rescale (Bicubic, Lanczos3) result size, -1 for any other run.
int g_rescaleWidth = -1, g_rescaleHeight = -1;

// A rescale's result: at the origin, its size cut to the run's destination graph.
bool RescaleResult(const FILTER_RUN_INFO* info, int* width, int* height) {
  // A negative width marks a run that is no rescale; a width of 0 is still a rescale, with an
  // empty result.
  if (g_rescaleWidth < 0) return false;
  *width = std::max(g_rescaleWidth, 0);
  *height = std::max(g_rescaleHeight, 0);
  if (info->DestRecord) {
    *width = std::min(*width, info->DestRecord->Width);
    *height = std::min(*height, info->DestRecord->Height);
  }
  return true;
}

}  // namespace

void GraphFilter_ResetPassPlaces(const FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params) {
  // Without this the first pass of a new run could chain onto the last pass of the run before.
  g_place = {};
  const bool rescale = !info->BlendRun && params &&
                       (info->Type == VZ_GRAPH_FILTER_BICUBIC_SCALE || info->Type == VZ_GRAPH_FILTER_LANCZOS3_SCALE);
  g_rescaleWidth = rescale ? params->Scale.Width : -1;
  g_rescaleHeight = rescale ? params->Scale.Height : -1;
}

void GraphFilter_NotePassPlace(const FILTER_RUN_INFO* info, bool intermediate) {
  const bool chained = g_place.valid && g_place.pass == info->PassIndex - 1;
  // The new value is built from the old place before it is overwritten. With the source at (10,20)
  // and the destination at (100,50), an intermediate pass 0 reads and writes at (10,20), then a
  // final pass 1 reads at (10,20) and writes at (100,50).
  g_place = {1, info->PassIndex, chained ? g_place.writeX : info->SourceLeft, chained ? g_place.writeY : info->SourceTop,
             intermediate ? info->SourceLeft : info->DestLeft, intermediate ? info->SourceTop : info->DestTop};
}

void GraphFilter_PassPlace(const FILTER_RUN_INFO* info, int* readX, int* readY, int* writeX, int* writeY) {
  if (g_place.valid && g_place.pass == info->PassIndex) {
    *readX = g_place.readX;
    *readY = g_place.readY;
    *writeX = g_place.writeX;
    *writeY = g_place.writeY;
    return;
  }
  *readX = info->SourceLeft;
  *readY = info->SourceTop;
  *writeX = info->DestLeft;
  *writeY = info->DestTop;
}

void GraphFilter_QuadRects(const FILTER_RUN_INFO* info, int divisor, int source[4], int dest[4]) {
  const int d = divisor > 1 ? divisor : 1;
  // Integer division drops the partial block: 101 columns with divisor 4 give w = 25, so 100
  // columns are read and 25 written.
  const int w = GraphFilter_SourceWidth(info) / d, h = GraphFilter_SourceHeight(info) / d;
  int sx, sy, dx, dy;
  GraphFilter_PassPlace(info, &sx, &sy, &dx, &dy);
  source[0] = sx, source[1] = sy, source[2] = sx + w * d, source[3] = sy + h * d;
  dest[0] = dx, dest[1] = dy, dest[2] = dx + w, dest[3] = dy + h;
}

void GraphFilter_CoverPassResult(const FILTER_RUN_INFO* info, int* width, int* height) {
  int rw, rh;
  if (RescaleResult(info, &rw, &rh)) {
    *width = std::max(*width, rw);
    *height = std::max(*height, rh);
    return;
  }
  int readX, readY, writeX, writeY;
  GraphFilter_PassPlace(info, &readX, &readY, &writeX, &writeY);
  const int d = info->DownScaleDivisor > 1 ? info->DownScaleDivisor : 1;
  *width = std::max(*width, writeX + GraphFilter_SourceWidth(info) / d);
  *height = std::max(*height, writeY + GraphFilter_SourceHeight(info) / d);
}

void GraphFilter_CopyResultBack(const FILTER_RUN_INFO* info, int lastDest) {
  int x1 = info->DestLeft, y1 = info->DestTop, w, h;
  if (RescaleResult(info, &w, &h)) {
    x1 = y1 = 0;
    if (w <= 0 || h <= 0) return;
  } else {
    const int d = info->DownScaleDivisor > 0 ? info->DownScaleDivisor : 1;
    w = GraphFilter_SourceWidth(info) / d;
    h = GraphFilter_SourceHeight(info) / d;
  }
  // Both sides use the same coordinates because a final pass writes at the destination's position
  // even when it draws into a work graph.
  Graphics_CopyScreenRectToGraph(lastDest, 0, 0, x1, y1, x1 + w, y1 + h, x1, y1, info->DestGraph);
}

void GraphFilter_MonoRegisters(float cb, float cr, float r[2][4]) {
  const float rows[2][4] = {{0.299f, 0.587f, 0.114f, 0.0f},
                            {1.402f * cr, 0.34414f * cb - 0.71414f * cr, 1.772f * cb, 0.0f}};
  std::memcpy(r, rows, sizeof rows);
}

void GraphFilter_BrightClipRegisters(float threshold, const FLOAT_COLOR* fill, float r[3][4]) {
  const float rows[3][4] = {{threshold, threshold, threshold, threshold}, {0.299f, 0.587f, 0.114f, 0.0f}, {}};
  std::memcpy(r, rows, sizeof rows);
  if (fill) {
    r[2][0] = fill->r;
    r[2][1] = fill->g;
    r[2][2] = fill->b;
    r[2][3] = fill->a;
  }
}

void GraphFilter_KeepClippedPixels(const FILTER_RUN_INFO* info) {
  if (!info->DestRecord || info->DestRecord->Header.Handle == info->DestGraph) return;
  const int x = info->DestLeft, y = info->DestTop;
  Graphics_CopyScreenRectToGraph(info->DestRecord->Header.Handle, 0, 0, x, y, x + GraphFilter_SourceWidth(info),
                                 y + GraphFilter_SourceHeight(info), x, y, info->DestGraph);
}

void GraphFilter_BrightnessScaleRegister(int lowLevel, int highLevel, float r[4]) {
  r[0] = float(lowLevel) / 255.0f;
  // Levels 51 to 204 give 0.2 and about 1.667, the factor that stretches what lies above the low
  // end to 0..1. The two levels must differ, as their difference is the divisor.
  r[1] = 255.0f / float(highLevel - lowLevel);
  r[2] = r[3] = 0.0f;
}

void GraphFilter_HsbRegisters(float hue, float saturation, float brightness, float r[3][4]) {
  // Only a positive saturation is stretched: 0.4 becomes 2.0, while -0.4 stays as it is.
  const float s = saturation > 0.0f ? saturation * 5.0f : saturation;
  const float rows[3][4] = {{hue, s, brightness, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}};
  std::memcpy(r, rows, sizeof rows);
}

void GraphFilter_TwoColorRegisters(float threshold, const FLOAT_COLOR* dark, const FLOAT_COLOR* light,
                                   float r[3][4]) {
  const float rows[3][4] = {{0.299f, 0.587f, 0.114f, threshold / 255.0f},
                            {dark->r, dark->g, dark->b, dark->a},
                            {light->r, light->g, light->b, light->a}};
  std::memcpy(r, rows, sizeof rows);
}

void GraphFilter_ReplacementRegisters(uint32_t targetColor, uint32_t newColor, float r[2][4]) {
  auto row = [](uint32_t c, float* out) {
    // Alpha sits in the top byte: 0x80FF4000 becomes red 1.0, green 0.251, blue 0.0 and alpha
    // 0.502.
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
  };
  row(targetColor, r[0]);
  row(newColor, r[1]);
}

void GraphFilter_GradientMapRegisters(int mapGraph, float r[2][4]) {
  int mapWidth = 0, mapHeight = 0;
  Graphics_QueryGraphSize(mapGraph, &mapWidth, &mapHeight);
  const float rows[2][4] = {{0.299f, 0.587f, 0.114f, 0.0f}, {float(mapWidth), 0.0f, 0.0f, 0.0f}};
  std::memcpy(r, rows, sizeof rows);
}

int GraphFilter_YuvRegisters(const FILTER_RUN_INFO* info, int chromaGraph, int rightHalf, float r[2][4]) {
  // The share of its texture each graph covers.
  auto share = [](int graph, float* u, float* v) {
    int w = 0, h = 0;
    float tw = 1.0f, th = 1.0f;
    Graphics_QueryGraphSize(graph, &w, &h);
    GraphFilter_TextureSize(graph, &tw, &th);
    *u = float(w) / tw;
    *v = float(h) / th;
  };
  float su = 1.0f, sv = 1.0f, cu = 0.0f, cv = 0.0f;
  share(info->SourceGraph, &su, &sv);
  // r1.x, r1.y: the luminance and the chroma are a movie player's planes (one and two channels); the
  // planes' samples are video-range.
  auto channels = [](int graph) {
    const GRAPH_RECORD* g = graph >= 0 ? Graphics_GetGraphRecord(graph) : nullptr;
    return g && g->Orig ? int(g->Orig->Desc.ChannelCount) : 0;
  };
  std::memset(r, 0, sizeof(float) * 8);
  r[1][0] = channels(info->SourceGraph) == 1 ? 1.0f : 0.0f;
  r[1][1] = channels(chromaGraph) == 2 ? 1.0f : 0.0f;
  if (chromaGraph >= 0) {
    share(chromaGraph, &cu, &cv);
    // The ratio turns a source texture coordinate into a chroma one: a chroma share of 0.3125
    // against a source share of 0.625 gives 0.5. The last two values are the horizontal middle of
    // each graph's picture.
    r[0][0] = cu / su;
    r[0][1] = cv / sv;
    r[0][2] = su / 2.0f;
    r[0][3] = cu / 2.0f;
    return 2;
  }
  if (rightHalf) {
    r[0][2] = su / 2.0f;
    return 2;
  }
  return 0;
}

// Taps 1, 2 and 3 lie at 1.5, 3.5 and 5.5, midway between two texels, where one linearly filtered
// sample can blend both.
float GraphFilter_GaussOffset(int k) { return k == 0 ? 0.0f : 2.0f * float(k) - 0.5f; }

int GraphFilter_DownScaleTaps(int divisor, int taps[16][2]) {
  if (divisor == 4) {
    const int four[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    std::memcpy(taps, four, sizeof four);
    return 4;
  }
  if (divisor == 8) {
    for (int i = 0; i < 16; ++i) {
      // The taps form a 4x4 grid at -3, -1, 1 and 3, row by row: i = 6 gives x = 1, y = -1.
      taps[i][0] = -3 + 2 * (i % 4);
      taps[i][1] = -3 + 2 * (i / 4);
    }
    return 16;
  }
  // A divisor of 2, like any value not handled above, takes one tap at the block's centre.
  taps[0][0] = taps[0][1] = 0;
  return 1;
}

int GraphFilter_RescaleOffsets(bool bicubic, float dx[8], float dy[8]) {
  for (int j = 0; j < 8; ++j) {
    if (bicubic) {
      dx[j] = j < 4 ? -1.5f : -0.5f;
      dy[j] = -1.5f + float(j % 4);
    } else {
      dx[j] = -0.5f;
      dy[j] = -2.5f + float(j);
    }
  }
  return bicubic ? 8 : 6;
}

}  // namespace VuZor
