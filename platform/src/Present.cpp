// The software present over SDL: every window that is drawn into gets a renderer and one streaming
// texture in the bitmap's pixel layout; a DIB transfer updates the texture, clears the window to
// black where the picture does not cover it and copies the texture into the destination rectangle, scaled by the renderer with the
// nearest pixel, as GDI's default stretch mode does.
#include "vzplat/Present.h"

#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

#include "WindowInternal.h"

#include "SdlLoad.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace vzplat {

namespace {

struct Target {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  Uint32 format = 0;
  int width = 0, height = 0;
  int vsync = -1;  // what the renderer was last told
  bool accelerated = false;  // a renderer with a display refresh to wait for
};

std::mutex g_lock;
std::map<SDL_Window*, Target> g_targets;
std::map<HDC, HGDIOBJ> g_selected;
thread_local bool t_waitVerticalBlank = false;
bool g_capture = false;
PresentRecord g_last{};

// The SDL window behind a device context; null off the video thread or without one. Asked before
// g_lock is taken: destroying a window takes the window table's lock first, then g_lock.
SDL_Window* SdlWindowOf(HDC dc) {
  HWND window = nullptr;
  if (!Desktop_WindowOfDc(dc, &window) || !window || !Video_IsVideoThread()) return nullptr;
  return Window_SdlWindowOf(window);
}

// The renderer of a window (made on first use); null without one. Called with g_lock held.
Target* TargetOf(SDL_Window* sdl) {
  if (!sdl) return nullptr;
  Target& t = g_targets[sdl];
  if (!t.renderer) {
    // The image was drawn by the processor: SDL's software renderer copies it into the window's
    // shared-memory framebuffer (video's start says so to SDL), where a GL renderer without a GPU
    // (Xvfb, virtual machines) would rasterise it again. SDL_RENDER_DRIVER and
    // SDL_FRAMEBUFFER_ACCELERATION still choose.
    t.renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (!t.renderer) t.renderer = SDL_CreateRenderer(sdl, -1, 0);
    SDL_RendererInfo info{};
    if (t.renderer && VZ_SDL(SDL_GetRendererInfo)(t.renderer, &info) == 0)
      t.accelerated = (info.flags & SDL_RENDERER_ACCELERATED) != 0;
  }
  if (!t.renderer) {
    g_targets.erase(sdl);
    return nullptr;
  }
  return &t;
}

Uint32 FormatOf(const BITMAPINFO* info) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biBitCount == 24 && h.biCompression == BI_RGB) return SDL_PIXELFORMAT_BGR24;
  uint32_t r = 0x7C00, g = 0x03E0, b = 0x001F;
  if (h.biCompression == BI_BITFIELDS) {
    DWORD masks[3];
    std::memcpy(masks, info->bmiColors, sizeof masks);
    r = masks[0], g = masks[1], b = masks[2];
  } else if (h.biCompression != BI_RGB) {
    return SDL_PIXELFORMAT_UNKNOWN;
  } else if (h.biBitCount == 32) {
    r = 0xFF0000, g = 0xFF00, b = 0xFF;
  }
  if (h.biBitCount != 16 && h.biBitCount != 32) return SDL_PIXELFORMAT_UNKNOWN;
  return SDL_MasksToPixelFormatEnum(h.biBitCount, r, g, b, 0);
}

// Copies into the window's framebuffer with streaming stores: nothing here reads it again, so its
// lines need not be fetched into the cache before they are overwritten (a frame's worth of memory
// traffic fewer per present).
void StreamCopy(uint8_t* to, const uint8_t* from, size_t bytes) {
  const size_t head = std::min(bytes, (16 - reinterpret_cast<uintptr_t>(to) % 16) % 16);
  std::memcpy(to, from, head);
  to += head, from += head, bytes -= head;
  auto* d = reinterpret_cast<__m128i*>(to);
  const auto* s = reinterpret_cast<const __m128i*>(from);
  for (; bytes >= 64; bytes -= 64, d += 4, s += 4) {
    const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1), c = _mm_loadu_si128(s + 2),
                  e = _mm_loadu_si128(s + 3);
    _mm_stream_si128(d, a);
    _mm_stream_si128(d + 1, b);
    _mm_stream_si128(d + 2, c);
    _mm_stream_si128(d + 3, e);
  }
  for (; bytes >= 16; bytes -= 16) _mm_stream_si128(d++, _mm_loadu_si128(s++));
  std::memcpy(d, s, bytes);
  _mm_sfence();
}

// Only a renderer that presents through the display's refresh has a vertical blank to wait for;
// SDL would imitate one for the software renderer with a timer of its own, beating against the
// frame pacing's deadline.
void ApplyVsync(Target& t, bool wait) {
  if (!t.accelerated) wait = false;
  using SetVSync = int (*)(SDL_Renderer*, int);
  static const auto setVSync = reinterpret_cast<SetVSync>(Sdl_Symbol("SDL_RenderSetVSync"));
  if (!setVSync || t.vsync == (wait ? 1 : 0)) return;
  setVSync(t.renderer, wait ? 1 : 0);
  t.vsync = wait ? 1 : 0;
}

void Capture(Target& t, const RECT& destination, bool waitAsked, Uint32 format) {
  g_last.destination = destination;
  g_last.format = format;
  g_last.vsync = waitAsked;
  ++g_last.count;
  if (!g_capture) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(t.renderer, &w, &h);
  g_last.width = w;
  g_last.height = h;
  g_last.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  if (SDL_RenderReadPixels(t.renderer, nullptr, SDL_PIXELFORMAT_RGB888, g_last.pixels.data(), w * 4) != 0)
    g_last.pixels.clear();
}

// Shows the source rectangle of a bitmap in the destination rectangle (negative sizes mirror).
int Show(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth, int srcHeight,
         const void* bits, const BITMAPINFO* info) {
  if (!bits || !info) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bmWidth = h.biWidth, bmHeight = std::abs(h.biHeight);
  const bool topDown = h.biHeight < 0;
  const int bytes = h.biBitCount / 8;
  if (bmWidth <= 0 || bmHeight == 0 || (bytes != 2 && bytes != 3 && bytes != 4)) return 0;
  // Only what lies inside the bitmap is shown.
  if (xSrc < 0 || ySrc < 0 || srcWidth <= 0 || srcHeight <= 0 || srcWidth > bmWidth - xSrc ||
      srcHeight > bmHeight - ySrc)
    return 0;
  const Uint32 format = FormatOf(info);
  if (format == SDL_PIXELFORMAT_UNKNOWN) return 0;
  SDL_Window* sdl = SdlWindowOf(dc);
  std::lock_guard<std::mutex> lock(g_lock);
  Target* t = TargetOf(sdl);
  if (!t) return 0;
  const ptrdiff_t stride = (static_cast<ptrdiff_t>(bmWidth) * h.biBitCount + 31) / 32 * 4;
  // A bottom-up bitmap's source rectangle counts from its last row, which comes first in memory.
  const auto* first = static_cast<const uint8_t*>(bits) + static_cast<ptrdiff_t>(ySrc) * stride +
                      static_cast<ptrdiff_t>(xSrc) * bytes;
  int flip = topDown ? SDL_FLIP_NONE : SDL_FLIP_VERTICAL;
  SDL_Rect dst{xDest, yDest, destWidth, destHeight};
  if (dst.w < 0) {
    dst.x += dst.w;
    dst.w = -dst.w;
    flip ^= SDL_FLIP_HORIZONTAL;
  }
  if (dst.h < 0) {
    dst.y += dst.h;
    dst.h = -dst.h;
    flip ^= SDL_FLIP_VERTICAL;
  }
  const bool wait = t_waitVerticalBlank;
  t_waitVerticalBlank = false;
  ApplyVsync(*t, wait);
  int outW = 0, outH = 0;
  SDL_GetRendererOutputSize(t->renderer, &outW, &outH);
  const RECT shown{dst.x, dst.y, dst.x + dst.w, dst.y + dst.h};
  if (!t->accelerated && flip == SDL_FLIP_NONE && dst.x == 0 && dst.y == 0 && dst.w == outW && dst.h == outH &&
      dst.w == srcWidth && dst.h == srcHeight) {
    // The picture is the window, pixel for pixel: its rows go straight into the framebuffer that
    // the software renderer presents, one copy instead of two.
    SDL_Surface* surface = VZ_SDL(SDL_GetWindowSurface)(sdl);
    if (surface && surface->format->format == format && surface->w == srcWidth && surface->h == srcHeight &&
        !SDL_MUSTLOCK(surface)) {
      const size_t rowBytes = static_cast<size_t>(srcWidth) * static_cast<size_t>(bytes);
      if (surface->pitch == stride && static_cast<ptrdiff_t>(rowBytes) == stride) {
        // Rows without gaps on both sides: one block.
        StreamCopy(static_cast<uint8_t*>(surface->pixels), first, rowBytes * static_cast<size_t>(srcHeight));
      } else {
        for (int y = 0; y < srcHeight; ++y)
          StreamCopy(static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch,
                     first + static_cast<ptrdiff_t>(y) * stride, rowBytes);
      }
      Capture(*t, shown, wait, format);
      VZ_SDL(SDL_UpdateWindowSurface)(sdl);
      return srcHeight;
    }
  }
  if (!t->texture || t->format != format || t->width != srcWidth || t->height != srcHeight) {
    if (t->texture) SDL_DestroyTexture(t->texture);
    t->texture = SDL_CreateTexture(t->renderer, format, SDL_TEXTUREACCESS_STREAMING, srcWidth, srcHeight);
    if (!t->texture) return 0;
    SDL_SetTextureScaleMode(t->texture, SDL_ScaleModeNearest);
    t->format = format;
    t->width = srcWidth;
    t->height = srcHeight;
  }
  SDL_UpdateTexture(t->texture, nullptr, first, static_cast<int>(stride));
  if (dst.x > 0 || dst.y > 0 || dst.x + dst.w < outW || dst.y + dst.h < outH) {
    // Black around the picture; a picture that covers the window needs no clear.
    SDL_SetRenderDrawColor(t->renderer, 0, 0, 0, 255);
    SDL_RenderClear(t->renderer);
  }
  SDL_RenderCopyEx(t->renderer, t->texture, nullptr, &dst, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
  Capture(*t, shown, wait, format);
  SDL_RenderPresent(t->renderer);
  return srcHeight;
}

}  // namespace

int Present_SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                              UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info) {
  // Only whole transfers: a band of scan lines (startScan > 0) is not used by the library.
  if (startScan != 0 || lines < height) return 0;
  return Show(dc, xDest, yDest, static_cast<int>(width), static_cast<int>(height), xSrc, ySrc, static_cast<int>(width),
              static_cast<int>(height), bits, info);
}

int Present_StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                          int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info) {
  return Show(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, bits, info);
}

HGDIOBJ Present_SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_selected.find(dc);
  HGDIOBJ old = it == g_selected.end() ? GetStockObject(WHITE_BRUSH) : it->second;
  if (object) g_selected[dc] = object;
  return old;
}

// Fills with the selected brush (a colour brush fills black); the pen's border is not drawn.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  SDL_Window* sdl = SdlWindowOf(dc);
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_selected.find(dc);
  HGDIOBJ brush = it == g_selected.end() ? GetStockObject(WHITE_BRUSH) : it->second;
  Target* t = TargetOf(sdl);
  if (!t) return FALSE;
  if (brush == GetStockObject(NULL_BRUSH)) return TRUE;
  const Uint8 v = brush == GetStockObject(WHITE_BRUSH) ? 255 : 0;
  SDL_SetRenderDrawColor(t->renderer, v, v, v, 255);
  SDL_Rect r{left, top, right - left, bottom - top};
  SDL_RenderFillRect(t->renderer, &r);
  return TRUE;
}

void Present_WaitForVerticalBlank() { t_waitVerticalBlank = true; }

void Present_SetCapture(bool on) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_capture = on;
}

PresentRecord Present_LastRecord() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_last;
}

void Present_ForgetWindow(SDL_Window* window) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_targets.find(window);
  if (it == g_targets.end()) return;
  if (it->second.texture) SDL_DestroyTexture(it->second.texture);
  if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
  g_targets.erase(it);
}

void Present_ForgetDc(HDC dc) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_selected.erase(dc);
}

}  // namespace vzplat
