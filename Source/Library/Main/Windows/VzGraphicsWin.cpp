/*
 * Fills a base image from what GetObjectW reports; it is usable only while the bitmap lives.
 */
#include "VzGraphicsWin.h"

#include "VzBaseImage.h"
#include "VzWinAPI.h"
#include "vzplat/WinBitmap.h"

namespace VuZor {

int GraphicsWin_WrapBitmap(const COLOR_FORMAT* format, void* bitmap, BASEIMAGE* out) {
  WinAPI_LoadOnFirstUse();
  if (!bitmap || !WinAPIData.GetObjectW) return -1;
  BITMAP bm{};
  // Only a DIB section reports its bits; other bitmaps fail here, leaving out untouched.
  if (WinAPIData.GetObjectW(bitmap, sizeof bm, &bm) == 0 || !bm.bmBits || bm.bmWidth <= 0 || bm.bmHeight <= 0 ||
      bm.bmWidthBytes <= 0)
    return -1;
  *out = BASEIMAGE{};
  out->Format = *format;
  out->Width = bm.bmWidth;
  out->Height = bm.bmHeight;
  // Rounds up to four: 6 bytes give 8, 8 stay 8.
  out->Pitch = (bm.bmWidthBytes + 3) / 4 * 4;
  out->Pixels = bm.bmBits;
  return 0;
}

}  // namespace VuZor
