// Pixels into memory images: from base images, and from one memory image to another, converted by
// the image module's format-converting blit.
#include "RoDudUzi.h"

#include "VzBaseImage.h"
#include "VzDecodeShare.h"

namespace VuZor {

// Copies pixels into a memory image through BaseImage_ConvertBlt, which converts them to the
// format of the destination's store. The copy from a base image also brings over the palette and
// settles the colour-key flag and the run table, all kept in the store; the copy between memory
// images hands over pixels only. An image that MemImg_IsValid refuses gives -1 before its store is
// read.
int MemImg_BltFromBaseImage(const BASEIMAGE* src, const BASEIMAGE* alpha, MEMIMG* dst, int srcX, int srcY,
                            int width, int height, int dstX, int dstY, int transparent) {
  if (!MemImg_IsValid(dst)) return -1;
  MEMIMG_STORE* store = dst->store;
  // A large picture goes over in bands of rows, each after a look at a pending end, which stops it
  // as a failure does.
  constexpr int kBand = 256;
  for (int top = 0; top < height; top += kBand) {
    // 600 rows go as 256, 256 and 88; up to 256 rows go in one pass without the check. A stop
    // leaves the finished bands in dst, but palette, flag and run table untouched.
    if (height > kBand && DecodeShare_EndPending()) return -1;
    const int rows = height - top < kBand ? height - top : kBand;
    const BASEIMAGE_RECT rect = {srcX, srcY + top, srcX + width, srcY + top + rows};
    if (store->colorType == MEMIMG_COLOR_GRAY8 || store->colorType == MEMIMG_COLOR_GRAY16) {
      BaseImage_ConvertBlt(dst->pixels, store->pitch, store->format, src->Pixels, src->Pitch, &src->Format, nullptr, 0,
                           nullptr, dstX, dstY + top, &rect, 0, 0, 0, 0, 1, 1, 0, 0);
    } else {
      const int result = BaseImage_ConvertBlt(
          dst->pixels, store->pitch, store->format, src->Pixels, src->Pitch, &src->Format,
          alpha ? alpha->Pixels : nullptr, alpha ? alpha->Pitch : 0, alpha ? &alpha->Format : nullptr, dstX,
          dstY + top, &rect, 0, transparent, store->colorKey, 0, 0, 0, 0, 0);
      if (result < 0) return result;
    }
  }
  if (store->usePalette) {
    const COLOR_PALETTE_ENTRY* pal = src->Format.Palette;
    for (int i = 0; i < 256; i++) {
      const uint32_t r = pal[i].Red, g = pal[i].Green, b = pal[i].Blue;
      if (store->colorType == MEMIMG_COLOR_32) {
        static_cast<uint32_t*>(store->palette)[i] = (r << 16) | (g << 8) | b;
      } else {
        // Packed 5-6-5: red 200, green 100 and blue 50 become 25, 25 and 6, giving 0xCB26.
        static_cast<uint16_t*>(store->palette)[i] = static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
      }
    }
  }
  if ((store->colorType == MEMIMG_COLOR_16 || store->colorType == MEMIMG_COLOR_32) && !store->useAlpha) {
    store->useColorKey = transparent ? 1 : 0;
  }
  // The old runs no longer match the pixels. Only a copy of the image's full size rebuilds them
  // here; a smaller one leaves the table marked not ready.
  store->runTableReady = 0;
  if (width == dst->width && height == dst->height) MemImg_BuildRunTable(dst);
  return 0;
}

int MemImg_Blt(MEMIMG* dst, const MEMIMG* src, const MEMIMG_RECT* srcRect, int dstX, int dstY) {
  if (!MemImg_IsValid(dst) || !MemImg_IsValid(src)) return -1;
  const BASEIMAGE_RECT rect = srcRect ? BASEIMAGE_RECT{srcRect->left, srcRect->top, srcRect->right, srcRect->bottom}
                                      : BASEIMAGE_RECT{0, 0, src->width, src->height};
  return BaseImage_ConvertBlt(dst->pixels, dst->store->pitch, dst->store->format, src->pixels, src->store->pitch,
                              src->store->format, nullptr, 0, nullptr, dstX, dstY, &rect, 0, 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace VuZor
