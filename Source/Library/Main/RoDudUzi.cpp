// Memory images and the software draw state.
#include "RoDudUzi.h"

#include "VzBaseImage.h"
#include "VzMemory.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace VuZor {

namespace {
// Creates, shares, clears and releases images in memory, and keeps the settings and lookup tables
// for drawing. A MEMIMG is a view with its own size and first pixel; the pixels, palette and run
// table belong to a MEMIMG_STORE that several views may share. MemImg_Create makes the store with
// one reference, MemImg_Derive adds one for each sub-view, and MemImg_Release frees the store with
// the last. MemImg_BuildRunTable then sums up a whole image as runs of skipped, opaque and blended
// pixels. The remaining setters write MemImg_DrawState, which is shared by the whole program and
// takes no lock here.
constexpr const char* kModule = "Source/Library/Main/RoDudUzi.cpp";

// Fills `bytes` (whole pixels) with a 32-bit value. Long fills are one string store, which writes
// whole cache lines without fetching them first: a screen in about half the time of vector stores.
void Fill32(uint8_t* p, uint32_t value, size_t bytes) {
  if (bytes >= 256) {
    const uint64_t pair = (uint64_t{value} << 32) | value;
    size_t words = bytes / 8;
    // Stores the value in pairs, 8 bytes a step, and leaves p just behind the last one. For 260
    // bytes it writes 32 words, and the loop below adds the last 4 bytes.
    asm volatile("rep stosq" : "+D"(p), "+c"(words) : "a"(pair) : "memory");
    bytes %= 8;
  }
  for (; bytes >= 4; p += 4, bytes -= 4) std::memcpy(p, &value, 4);
}

// A palette image has one index byte per pixel whatever its colour type. A 16-bit image with alpha
// takes 4 bytes: the colour in the first two and the alpha in the third, where
// MemImg_BuildRunTable reads it.
int BytesPerPixelOf(int colorType, int usePalette, int useAlpha) {
  static const int kBytes[4] = {2, 4, 1, 2};
  if (usePalette) return 1;
  if (colorType == MEMIMG_COLOR_16 && useAlpha) return 4;
  return kBytes[colorType & 3];
}
}  // namespace

MEMIMG_DRAWSTATE MemImg_DrawState;

int Graphics_ClipRect(MEMIMG_RECT* r, const MEMIMG_RECT* c) {
  int32_t left = r->left, top = r->top, right = r->right, bottom = r->bottom;
  // An inverted rectangle becomes an empty one at its left or top edge, so no negative width or
  // height comes out.
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  auto clamp = [](int32_t& v, int32_t lo, int32_t hi) {
    if (v > hi) {
      v = hi;
    } else if (v < lo) {
      v = lo;
    }
  };
  // Both edges are clamped, so a rectangle wholly outside collapses onto the border: 120 to 150
  // against 0 to 100 becomes 100 to 100, width 0.
  clamp(bottom, c->top, c->bottom);
  clamp(top, c->top, c->bottom);
  clamp(right, c->left, c->right);
  clamp(left, c->left, c->right);
  // The rectangle in one store: callers read it back whole at once, and a read of four separate
  // stores waits for them to reach the cache.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_setr_epi32(left, top, right, bottom));
  return 0;
}

// Reads initTag and store before writing them, so a new MEMIMG must be zeroed first. Returns 0, or
// -1 on failure; the image then has no init tag, but a store already attached stays there for the
// next call to reuse.
int MemImg_Create(MEMIMG* img, int width, int height, int pitch, uint32_t colorKey, int colorType,
                  int usePalette, int useAlpha, int useRunTable, void* pixelBuffer) {
  // A live image is refused; release it before creating it again.
  if (img->initTag == MEMIMG_INIT_TAG) return -1;
  // Sizes come from files: refuse what does not fit rather than let a product wrap.
  if (colorType < 0 || colorType > 3 || width < 0 || height < 0 || width > MEMIMG_MAX_SIDE ||
      height > MEMIMG_MAX_SIDE || pitch < -1) {
    return -1;
  }
  MEMIMG_STORE* store = img->store;
  if (!store) {
    store = static_cast<MEMIMG_STORE*>(VZ_ALLOC_ZERO(kModule, sizeof(MEMIMG_STORE)));
    if (!store) return -1;
    img->store = store;
  }
  // Gray images have neither palette nor alpha, and a palette rules out alpha. This must be
  // settled before the pixel size and the format are derived from the flags.
  if (colorType == MEMIMG_COLOR_GRAY8 || colorType == MEMIMG_COLOR_GRAY16) {
    usePalette = 0;
    useAlpha = 0;
  } else if (usePalette) {
    useAlpha = 0;
  }
  usePalette = usePalette ? 1 : 0;
  useAlpha = useAlpha ? 1 : 0;

  const int bpp = BytesPerPixelOf(colorType, usePalette, useAlpha);
  const int64_t rowLength = pitch >= 0 ? int64_t(pitch) : int64_t(width) * bpp;
  // A pitch of -1 asks for a computed one, rounded up to a multiple of 16: 5 pixels of 4 bytes are
  // 20 bytes and get a pitch of 32. A given pitch is used as it is.
  const int64_t storedPitch = pitch >= 0 ? int64_t(pitch) : (rowLength + 15) / 16 * 16;
  // A given pitch must hold a full row, so 10 pixels of 4 bytes need at least 40. The product is
  // taken in 64 bits before it meets the limit.
  if (storedPitch < int64_t(width) * bpp || storedPitch * height > MEMIMG_MAX_BYTES) return -1;

  store->width = width;
  store->height = height;
  store->refCount = 1;
  store->useColorKey = 1;
  store->colorKey = colorKey;
  store->colorType = colorType;
  store->usePalette = usePalette;
  store->useAlpha = useAlpha;
  // The table's contents are not valid until MemImg_BuildRunTable has run.
  store->runTableReady = 0;
  if (usePalette) {
    if (!store->palette) {
      store->palette = VZ_ALLOC_ZERO(kModule, 1024);
      if (!store->palette) return -1;
    } else {
      // A reused palette is zeroed so that it starts like a newly allocated one.
      std::memset(store->palette, 0, 1024);
    }
  } else if (store->palette) {
    VZ_FREE(store->palette);
    store->palette = nullptr;
  }
  store->bytesPerPixel = bpp;
  store->pitch = static_cast<int32_t>(storedPitch);
  store->format = MemImg_GetFormat(colorType, useAlpha, usePalette);

  if (pixelBuffer) {
    if (store->pixelBuffer && !store->borrowedPixels) VZ_FREE(store->pixelBuffer);
    // The caller keeps ownership: this buffer is not freed here, must hold pitch times height
    // bytes and must outlive every view of the store.
    store->pixelBuffer = static_cast<uint8_t*>(pixelBuffer);
    store->borrowedPixels = 1;
  } else {
    // A store reused after a failed creation may hold a buffer of another size: start afresh.
    if (store->pixelBuffer && !store->borrowedPixels) VZ_FREE(store->pixelBuffer);
    store->pixelBuffer = nullptr;
    store->borrowedPixels = 0;
    // Zero for an image without width or height; the request is then raised to 1 byte.
    const size_t bytes = static_cast<size_t>(storedPitch * height);
    // Rows of a vector or more start on a cache line, so that the vector loops' loads of a tile's
    // rows are not split across two lines.
    store->pixelBuffer = static_cast<uint8_t*>(
        Memory_AllocBase(bytes ? bytes : 1, rowLength >= 64 ? 64 : 0, kModule, __LINE__));
    if (!store->pixelBuffer) return -1;
  }
  if (colorType != MEMIMG_COLOR_GRAY8 && useRunTable) {
    if (store->runTable) VZ_FREE(store->runTable);
    // The worst case is one run byte per pixel plus an end byte per row. An image of 100 by 10
    // needs at most 1010 bytes and gets 1050.
    const size_t bytes = static_cast<size_t>((int64_t(width) + 5) * height);
    store->runTable = static_cast<uint8_t*>(VZ_ALLOC(kModule, bytes ? bytes : 1));
    if (!store->runTable) return -1;
  } else if (store->runTable) {
    VZ_FREE(store->runTable);
    store->runTable = nullptr;
  }
  img->width = width;
  img->height = height;
  // Set only after every allocation has succeeded, since the tag marks the image as usable.
  img->initTag = MEMIMG_INIT_TAG;
  img->pixels = store->pixelBuffer;
  return 0;
}

// Wipes img without releasing it, so it must not hold a live image. A colour type of -1 takes the
// one set by MemImg_SetScreen32Bit.
int MemImg_CreateDefault(MEMIMG* img, int width, int height, int colorType) {
  std::memset(img, 0, sizeof(*img));
  if (colorType == -1) colorType = MemImg_DrawState.defaultColorType;
  return MemImg_Create(img, width, height, -1, 0, colorType, 0, 0, 0, nullptr);
}

// The area is measured within src, which may itself be a derived view. If it does not fit, dst is
// left untouched and nothing is reported. An earlier image in dst must be released first, as its
// store pointer is overwritten.
void MemImg_Derive(MEMIMG* dst, const MEMIMG* src, int x, int y, int width, int height) {
  if (!MemImg_IsValid(src)) return;
  if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > src->width ||
      int64_t(y) + height > src->height) {
    return;
  }
  MEMIMG_STORE* store = src->store;
  dst->width = width;
  dst->height = height;
  dst->initTag = MEMIMG_INIT_TAG;
  // At x 3, y 2 with 4 bytes per pixel and a pitch of 64, the view starts 12 + 128 = 140 bytes in.
  // It keeps the store's pitch, so its rows are not contiguous unless it spans full rows.
  dst->pixels = src->pixels + int64_t(x) * store->bytesPerPixel + int64_t(y) * store->pitch;
  dst->store = store;
  // Keeps the pixels alive until the last view is released, in whatever order the views go.
  store->refCount++;
}

void MemImg_Clear(MEMIMG* img, const MEMIMG_RECT* rect, uint32_t value) {
  if (!MemImg_IsValid(img)) return;
  MEMIMG_RECT r = {0, 0, img->width, img->height};
  if (rect) {
    const MEMIMG_RECT whole = r;
    r = *rect;
    // Clipping to the view keeps the fill off neighbouring pixels of a shared store.
    Graphics_ClipRect(&r, &whole);
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return;
  const MEMIMG_STORE* store = img->store;
  const int bpp = store->bytesPerPixel;
  uint8_t* row = img->pixels + int64_t(r.top) * store->pitch + int64_t(r.left) * bpp;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(bpp);
  // A value of one repeated byte (black, white) is a byte fill; any other 32-bit value is stored
  // from a register; a 16-bit one fills the first row pixel by pixel and is copied from there.
  const uint32_t low = bpp == 2 ? (value & 0xFFFF) : value;
  // For 2-byte pixels 0xFFFF gives 0xFF * 0x0101 = 0xFFFF and can be a byte fill, while 0x1234
  // gives 0x3434 and cannot.
  const uint32_t repeated = (value & 0xFF) * (bpp == 2 ? 0x0101u : 0x01010101u);
  if (bpp == 1 || ((bpp == 2 || bpp == 4) && low == repeated)) {
    // Equal only when the rows have no gap between them. Otherwise the bytes after each row may be
    // padding or another view's pixels and must be left alone.
    if (static_cast<size_t>(store->pitch) == n) {
      std::memset(row, static_cast<int>(value & 0xFF), n * static_cast<size_t>(h));  // whole rows: one block
    } else {
      for (int j = 0; j < h; j++, row += store->pitch) std::memset(row, static_cast<int>(value & 0xFF), n);
    }
    return;
  }
  if (bpp == 4) {
    const bool whole = static_cast<size_t>(store->pitch) == n;
    // For gapless rows the loop runs once and fills all h rows as one span.
    for (int j = 0; j < (whole ? 1 : h); j++, row += store->pitch) Fill32(row, value, whole ? n * size_t(h) : n);
    return;
  }
  if (bpp != 2) return;
  const uint16_t v = static_cast<uint16_t>(value);
  for (int i = 0; i < w; i++) std::memcpy(row + 2 * i, &v, 2);
  const uint8_t* first = row;
  for (int j = 1; j < h; j++) std::memcpy(row += store->pitch, first, n);
}

void MemImg_Release(MEMIMG* img) {
  if (img->initTag != MEMIMG_INIT_TAG) return;
  MEMIMG_STORE* store = img->store;
  // Only the last view frees the store, and borrowed pixels are left to their owner.
  if (store && --store->refCount <= 0) {
    if (!store->borrowedPixels) VZ_FREE(store->pixelBuffer);
    VZ_FREE(store->runTable);
    VZ_FREE(store->palette);
    VZ_FREE(store);
  }
  img->store = nullptr;
  // Makes a second release of the same image return at once.
  img->initTag = 0;
}

// The record is static and shared, so callers must not free or change it. Colour types outside the
// four known ones give null.
const COLOR_FORMAT* MemImg_GetFormat(int colorType, int useAlpha, int usePalette) {
  // Built on first request and kept until the process ends; one record per kind.
  static COLOR_FORMAT formats[8];
  static bool made[8];
  static COLOR_FORMAT gray[2];
  static bool grayMade[2];
  if (colorType == MEMIMG_COLOR_GRAY8 || colorType == MEMIMG_COLOR_GRAY16) {
    const int i = colorType - MEMIMG_COLOR_GRAY8;
    if (!grayMade[i]) {
      COLOR_FORMAT& f = gray[i];
      std::memset(&f, 0, sizeof(f));
      const uint8_t bits = i == 0 ? 8 : 16;
      const uint32_t mask = i == 0 ? 0xFFu : 0xFFFFu;
      f.BytesPerPixel = bits / 8;
      f.BitDepth = bits;
      // In gray formats every channel covers the whole value, so all four share the same bits and
      // mask.
      f.RedBits = f.GreenBits = f.BlueBits = f.AlphaBits = bits;
      f.RedMask = f.GreenMask = f.BlueMask = f.AlphaMask = mask;
      grayMade[i] = true;
    }
    return &gray[i];
  }
  if (colorType != MEMIMG_COLOR_16 && colorType != MEMIMG_COLOR_32) return nullptr;
  // Four slots per colour type: type 1 with alpha and no palette is 1 * 4 + 2 = 6.
  const int i = colorType * 4 + (useAlpha ? 2 : 0) + (usePalette ? 1 : 0);
  if (!made[i]) {
    const bool c16 = colorType == MEMIMG_COLOR_16;
    const uint32_t r = c16 ? 0xF800u : 0xFF0000u, g = c16 ? 0x07E0u : 0x00FF00u, b = c16 ? 0x001Fu : 0x0000FFu;
    uint32_t a = 0;
    // The 16-bit alpha mask covers the third byte of the 4-byte pixel, which is why the depth
    // below becomes 32.
    if (useAlpha) a = c16 ? 0xFF0000u : 0xFF000000u;
    int depth = c16 ? (useAlpha ? 32 : 16) : 32;
    if (usePalette) depth = 8;
    BaseImage_MakeColorFormat(&formats[i], depth, r, g, b, a, 0, 0, 0);
    made[i] = true;
  }
  return &formats[i];
}

int MemImg_BuildRunTable(MEMIMG* img) {
  if (!MemImg_IsValid(img)) return -1;
  MEMIMG_STORE* store = img->store;
  // Lowered first, so a refused build does not leave an older table marked as ready.
  store->runTableReady = 0;
  // The table describes the whole store, so a derived view of only a part is refused.
  if (!store->runTable || store->colorType > MEMIMG_COLOR_32 || img->pixels != store->pixelBuffer ||
      img->width != store->width || img->height != store->height) {
    return -1;
  }
  uint8_t* out = store->runTable;
  const int bpp = store->bytesPerPixel;
  for (int y = 0; y < store->height; y++) {
    const uint8_t* px = store->pixelBuffer + int64_t(y) * store->pitch;
    // No pixel has kind -1, so the first one opens a run; length 0 keeps an empty run from being
    // written.
    int kind = -1, length = 0;
    for (int x = 0; x < store->width; x++, px += bpp) {
      int k;
      if (store->useAlpha) {
        uint8_t a = px[store->colorType == MEMIMG_COLOR_16 ? 2 : 3];
        k = a == 0 ? MEMIMG_RUN_SKIP : (a == 255 ? MEMIMG_RUN_OPAQUE : MEMIMG_RUN_BLEND);
      } else {
        // Zeroed because a pixel may fill only 1 or 2 of the 4 bytes. The key is compared in full,
        // so one with higher bits set never matches such a pixel.
        uint32_t v = 0;
        std::memcpy(&v, px, static_cast<size_t>(bpp));
        k = v == store->colorKey ? MEMIMG_RUN_SKIP : MEMIMG_RUN_OPAQUE;
      }
      // The low six bits hold the length less one, so a run ends at 64 pixels. A row of 100 opaque
      // pixels becomes a run of 64 stored as 63, a run of 36 stored as 35, then the end byte.
      if (k != kind || length == 64) {
        if (length) *out++ = static_cast<uint8_t>(kind | (length - 1));
        kind = k;
        length = 0;
      }
      length++;
    }
    if (length) *out++ = static_cast<uint8_t>(kind | (length - 1));
    *out++ = MEMIMG_RUN_END;
  }
  store->runTableReady = 1;
  return 0;
}

int MemImg_InitManager() {
  MEMIMG_BLEND_TABLES& t = MemImg_DrawState.tables;
  for (int i = 0; i < 256; i++) {
    // The factor k is shifted by 255 to give a column from 0 to 510. Division truncates toward
    // zero: i 128 with k -100 stores -50 in column 155. Column 511 is unused by any factor and set
    // to 0.
    for (int k = -255; k <= 255; k++) t.signedScaleTable[i][k + 255] = static_cast<int16_t>(i * k / 255);
    t.signedScaleTable[i][511] = 0;
    for (int j = 0; j < 256; j++) t.scaleTable[i][j] = static_cast<int16_t>(i * j / 255);
  }
  return 0;
}

int MemImg_SetScreen32Bit(int flag) {
  // The flag is stored as the colour type itself, so it must be one MemImg_Create accepts. Images
  // made earlier keep theirs.
  MemImg_DrawState.defaultColorType = flag;
  return 0;
}

int MemImg_SetDrawArea(const MEMIMG_RECT* rect) {
  // Copied, so the caller's rectangle need not last, but it must not be null. It is not clipped to
  // any image here.
  MemImg_DrawState.clipRect = *rect;
  return 0;
}

int MemImg_SetDrawBlend(int mode, int param) {
  MemImg_DrawState.blendMode = mode;
  MemImg_DrawState.blendParam = param;
  return 0;
}

int MemImg_SetTintLevels(uint32_t brightness) {
  MemImg_DrawState.brightness = brightness;
  return 0;
}

// Fills a ramp from 0 to 255 whose steepness comes from range and whose position comes from
// border. With border 128 and range 63, d is 64 and base is 256 - 640 = -384, so entry 96 is 0,
// entry 128 is 128 and entries from 160 on are 255.
void MemImg_SetBlendGraphParam(int border, int range) {
  const int64_t d = int64_t(range) + 1;
  // Also keeps the divisions below from dividing by zero; the table then stays as it was.
  if (d <= 0) return;  // the front passes 0 to 255
  const int64_t base = 256 - (int64_t(border) * (65536 / d + 256)) / 256;
  for (int i = 0; i < 256; i++) {
    int64_t v = 256 * i / d + base;
    MemImg_DrawState.blendGraphTable[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
  }
}

}  // namespace VuZor
