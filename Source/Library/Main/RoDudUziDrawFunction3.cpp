// Solid-colour kernels.
#include "RoDudUziDrawFunction3.h"

#include "RoDudUziBlend.h"

#include <cstddef>
#include <utility>

namespace VuZor {

namespace {

// The solid colour follows the blits' rules for a source without factors; only its brightness is
// applied beforehand, by a shift rather than the table.
template <int Depth, int Mode>
void Span(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  const MEMIMG_BLEND_CTX c = MemImg_MakeBlendCtx(0);
  constexpr int db = Depth / 8;
  for (int i = 0; i < count; i++, px += db) {
    MemImg_StoreDest<Depth>(px, MemImg_Combine<Depth, Mode, false, false>(c, MEMIMG_PX_NOFACTOR, solid.color, 255, 0,
                                                                          MemImg_LoadDest<Depth>(px)));
  }
}

template <int Depth>
void SpanModes(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  switch (solid.mode) {
    case 0: Span<Depth, 0>(solid, px, count); break;
    case 1: Span<Depth, 1>(solid, px, count); break;
    case 2: Span<Depth, 2>(solid, px, count); break;
    case 3: Span<Depth, 3>(solid, px, count); break;
    case 4: Span<Depth, 4>(solid, px, count); break;
    case 10: Span<Depth, 10>(solid, px, count); break;
    case 11: Span<Depth, 11>(solid, px, count); break;
    default: break;
  }
}

}  // namespace

bool MemImg_SolidPrepare(const MEMIMG* dst, uint32_t color, MEMIMG_SOLID* out) {
  if (!MemImg_IsValid(dst)) return false;
  const MEMIMG_STORE* ds = dst->store;
  if (ds->usePalette || ds->useAlpha) return false;
  if (ds->colorType != MEMIMG_COLOR_16 && ds->colorType != MEMIMG_COLOR_32) return false;
  const MEMIMG_DRAWSTATE& state = MemImg_DrawState;
  out->depth = ds->colorType == MEMIMG_COLOR_16 ? 16 : 32;
  out->mode = MemImg_GateMode(state.blendMode, state.blendParam, false);
  if (out->mode < 0) return false;
  if (MemImg_BrightnessActive(state.brightness)) {
    const uint32_t kr = (state.brightness >> 16) & 0xFF, kg = (state.brightness >> 8) & 0xFF,
                   kb = state.brightness & 0xFF;
    if (out->depth == 32) {
      color = (color & 0xFF000000u) | ((((color >> 16) & 0xFF) * kr >> 8) << 16) |
              ((((color >> 8) & 0xFF) * kg >> 8) << 8) | ((color & 0xFF) * kb >> 8);
    } else {
      color = ((((color >> 11) & 31) * kr >> 8) << 11) | ((((color >> 5) & 63) * kg >> 8) << 5) |
              ((color & 31) * kb >> 8);
    }
  }
  out->color = color;
  return true;
}

void MemImg_SolidSpan(const MEMIMG_SOLID& solid, uint8_t* px, int count) {
  if (solid.depth == 16) {
    SpanModes<16>(solid, px, count);
  } else {
    SpanModes<32>(solid, px, count);
  }
}

void MemImg_DrawSolidRect(MEMIMG* dst, const MEMIMG_RECT* rect, uint32_t color) {
  MEMIMG_SOLID solid;
  if (!MemImg_SolidPrepare(dst, color, &solid)) return;
  MEMIMG_RECT r = rect ? *rect : MEMIMG_RECT{0, 0, dst->width, dst->height};
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  // The clip rectangle lies inside the destination by contract; never write outside it regardless.
  MEMIMG_RECT clip = MemImg_DrawState.clipRect;
  const MEMIMG_RECT bounds = {0, 0, dst->width, dst->height};
  Graphics_ClipRect(&clip, &bounds);
  Graphics_ClipRect(&r, &clip);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return;
  const MEMIMG_STORE* ds = dst->store;
  uint8_t* row = dst->pixels + ptrdiff_t(r.top) * ds->pitch + ptrdiff_t(r.left) * ds->bytesPerPixel;
  for (int y = 0; y < h; y++, row += ds->pitch) MemImg_SolidSpan(solid, row, w);
}

}  // namespace VuZor
