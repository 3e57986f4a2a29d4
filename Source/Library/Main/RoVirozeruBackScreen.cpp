// The back screen as the last frame left it, for the tools and the player's automated play. Kept
// apart from the capture code, which the graphics tests link without a back end's screen lock.
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "VzBaseImage.h"

namespace VuZor {

int Graphics_ViewBackScreen(BASEIMAGE* view, int* locked) {
  *view = BASEIMAGE{};
  *locked = 0;
  if (Graphics_HardwarePath()) {
    int width = 0, height = 0;
    Graphics_GetConfiguredScreenSize(&width, &height);
    const RECT_I whole{0, 0, width, height};
    if (Graphics_LockDrawTargetRect(&whole, view, DRAW_SCREEN_BACK, 0, 0, 1, 0) != 0) return -1;
    *locked = 1;
    // The screen's alpha is not part of the picture.
    if (view->Format.AlphaMask != 0 && view->Format.BitDepth == 32 && view->Format.ChannelCount == 0)
      BaseImage_MakeColorFormat(&view->Format, 32, view->Format.RedMask, view->Format.GreenMask,
                                view->Format.BlueMask, 0, 0, 0, 0);
    return view->Pixels ? 0 : -1;
  }
  const MEMIMG* screen = Graphics_GetSoftScreenImage();
  if (!screen || !screen->pixels) return -1;
  view->Format = *screen->store->format;
  view->Width = screen->width;
  view->Height = screen->height;
  view->Pitch = screen->store->pitch;
  view->Pixels = screen->pixels;
  return 0;
}

}  // namespace VuZor
