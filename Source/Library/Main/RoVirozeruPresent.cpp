// Showing the finished frame (the on-screen log drawn over it first), direct access to a rectangle
// of the draw target, clearing the draw target, and the restore after a device rebuild.
#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzLog.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"

#include <cstring>

namespace VuZor {

// Ends a frame and gives raw access to the draw target, choosing between the hardware back end and
// the software images by GraphicsSystem.deviceReady at each step. A flip closes pending mask
// drawing, lays the log over the picture and then hands over to the back end. A lock fills a
// BASEIMAGE view and sets drawTargetLocked, which the unlock reads and clears, so the two calls
// belong in pairs. The restore hook kept here is run with asynchronous loading switched off.
GRAPHICS_PRESENT_STATE GraphicsPresent{};

namespace {

int LibraryRunning() { return System_IsInitialized(); }

// The image a software clear or lock works on: the draw-target graph's own view, else the screen.
MEMIMG* TargetImage(int target) {
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(target)) return &g->Image;
  return Graphics_GetSoftScreenImage();
}

// Draws the log over the full configured screen with neutral drawing state. The clip area, blend
// mode and parameter are saved first and put back afterwards, so the program's next draw finds its
// own settings.
void DrawScreenLog() {
  DRAW_STATE& s = DrawState;
  int area[4];
  std::memcpy(area, s.drawArea, sizeof area);
  const int mode = s.blendMode, param = s.blendParam;
  int width = 0, height = 0;
  Graphics_GetConfiguredScreenSize(&width, &height);
  Graphics_SetClipArea(0, 0, width, height);
  Graphics_SetBlendMode(0, 0);
  if (GraphicsSystem.deviceReady) GraphicsHw_UpdateDiffuseColor();
  else MemImg_SetTintLevels(0xFFFFFF);
  // While this is set, Graphics_ScreenFlip returns 0 at once, so a flip reached from the log
  // drawing cannot start the log drawing again.
  GraphicsPresent.screenLogDrawing = 1;
  Log_DrawScreenLog();
  GraphicsPresent.screenLogDrawing = 0;
  Graphics_SetClipArea(area[0], area[1], area[2], area[3]);
  Graphics_SetBlendMode(mode, param);
  // The software tint was forced to full white above without touching s.brightness, so the
  // program's value can be reapplied from there.
  if (GraphicsSystem.deviceReady) GraphicsHw_UpdateDiffuseColor();
  else MemImg_SetTintLevels(static_cast<uint32_t>(s.brightness));
}

}  // namespace

int Graphics_PresentScreen() { return Graphics_ScreenFlip(); }

int Graphics_FlipAfterFlush() {
  if (GraphicsSystem.deviceReady) GraphicsHw_EnsureSubBackBuffer();
  return Graphics_ScreenFlip();
}

int Graphics_ScreenFlip() {
  GRAPHICS_SYSTEM_STATE& g = GraphicsSystem;
  g.presenting = 1;
  if (GraphicsPresent.screenLogDrawing) {
    g.presenting = 0;
    return 0;
  }
  if (!g.started || System_IsQuitRequested()) {
    g.presenting = 0;
    return -1;
  }
  // This comes before the log, so that the log is not drawn into a mask draw that is still open.
  Mask_EndPendingDraw();
  if (Log_GetScreenLogState()) DrawScreenLog();
  const int result = GraphicsHw_ScreenFlip();
  // Counted whatever the back end returned, so a failed flip raises it too.
  ++GraphicsPresent.presentCount;
  Font_NoteFrameBegun();
  g.presenting = 0;
  return result;
}

int Graphics_SetVsyncWait(int flag) {
  // The choice is fixed once the library is initialized. It is stored inverted, so the zeroed
  // start state means waiting for the vertical blank.
  if (LibraryRunning()) return -1;
  GraphicsPresent.notWaitVsync = flag == 0;
  return 0;
}

int Graphics_IsWaitForVsync() { return GraphicsPresent.notWaitVsync == 0 ? 1 : 0; }

// ---- Direct access to the draw target ----

int Graphics_LockDrawTargetRect(const RECT_I* rect, BASEIMAGE* image, int target, int surface, int mip, int flagA,
                                int flagB) {
  const DRAW_STATE& s = DrawState;
  if (!rect || !image) return -1;
  // Target -1 means the current draw target, and the surface and mip passed in are then replaced
  // by the current ones. For an explicit target, -1 selects surface 0 or mip 0.
  if (target == -1) {
    target = s.renderTarget[0];
    surface = s.renderTargetSurface[0];
    mip = s.renderTargetMip[0];
  } else {
    if (surface == -1) surface = 0;
    if (mip == -1) mip = 0;
  }
  GRAPH_RECORD* graph = Graphics_GetGraphRecord(target);
  int limitW = s.targetWidth, limitH = s.targetHeight;
  if (graph) Graphics_CalcMipSize(graph->Width, graph->Height, mip, &limitW, &limitH);
  // Right and bottom are exclusive: with a 640 x 480 limit, right 640 passes and 641 is refused.
  // Empty and reversed rectangles are refused too.
  if (rect->left < 0 || rect->left >= rect->right || rect->right > limitW || rect->top < 0 ||
      rect->top >= rect->bottom || rect->bottom > limitH)
    return -1;
  if (GraphicsSystem.deviceReady) {
    if (GraphicsHw_LockDrawScreen(rect, image, target, graph, surface, mip, flagA, flagB) < 0) return -1;
  } else {
    const MEMIMG* source = graph ? &graph->Image : Graphics_GetSoftScreenImage();
    if (!MemImg_IsValid(source)) return -1;
    const MEMIMG_STORE* store = source->store;
    *image = BASEIMAGE{};
    image->Format = *store->format;
    image->Pitch = store->pitch;
    // The view points straight into the image without a copy, and Pitch stays that of the whole
    // image, so rows must be stepped by Pitch. With 4 bytes per pixel and a pitch of 2560, left 10
    // and top 2 start at byte 10 * 4 + 2 * 2560 = 5160.
    image->Pixels = source->pixels + static_cast<ptrdiff_t>(rect->left) * store->bytesPerPixel +
                    static_cast<ptrdiff_t>(rect->top) * store->pitch;
    image->Width = rect->right - rect->left;
    image->Height = rect->bottom - rect->top;
  }
  GraphicsPresent.drawTargetLocked = 1;
  return 0;
}

int Graphics_UnlockDrawTarget() {
  // Without a lock this does nothing and still returns 0, so an extra unlock does no harm.
  if (GraphicsPresent.drawTargetLocked) {
    if (GraphicsSystem.deviceReady) GraphicsHw_UnlockDrawScreen();
    GraphicsPresent.drawTargetLocked = 0;
  }
  return 0;
}

// ---- Clearing the draw target ----

int Graphics_ClearTarget(const RECT_I* rect) {
  Mask_EndPendingDraw();
  // A negative left or top turns the call into a clear of the whole target instead of being
  // clipped: {-1, 0, 10, 10} clears everything.
  if (rect && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  if (!rect) Font_NoteFrameBegun();  // a frame drawn again with no present between
  if (GraphicsSystem.deviceReady) {
    GraphicsHw_ClearDrawScreen(rect);
    return 0;
  }
  MEMIMG* image = TargetImage(DrawState.renderTarget[0]);
  if (!MemImg_IsValid(image)) return 0;
  const int* bg = DrawState.backgroundColor;
  // The clear writes raw pixel values, so the background colour is packed in the target's own
  // format first.
  const uint32_t value = BaseImage_PackColor(image->store->format, bg[0], bg[1], bg[2], bg[3]);
  if (rect) {
    const MEMIMG_RECT r{rect->left, rect->top, rect->right, rect->bottom};
    MemImg_Clear(image, &r, value);
  } else {
    MemImg_Clear(image, nullptr, value);
  }
  return 0;
}

int Graphics_ClearTargetAll() { return Graphics_ClearTarget(nullptr); }

// ---- Restore after a device rebuild ----

int Graphics_SetRestoreHook(GRAPHICS_RESTORE_HOOK hook) {
  // Null stores the default routine, so Graphics_HasScreenRestoreHook answers 1 after this call in
  // either case.
  GraphicsPresent.restoreHook = hook ? hook : Graphics_DefaultRestoreGraphs;
  return 0;
}

int Graphics_HasScreenRestoreHook() { return GraphicsPresent.restoreHook ? 1 : 0; }

int Graphics_RestoreDevice() {
  GraphicsHw_RestoreOrChangeSetup(0, -1, -1, -1, -1);
  return 0;
}

int Graphics_RunRestoreHook() {
  // The caller's asynchronous flag is saved, held at 0 while the hook and the font reload run, and
  // put back at the end.
  const int async = System_GetAsyncLoadFlag();
  System_SetAsyncLoadFlag(0);
  if (GraphicsPresent.restoreHook) GraphicsPresent.restoreHook();
  else Graphics_DefaultRestoreGraphs();
  Font_ReloadAll();
  System_SetAsyncLoadFlag(async);
  return 0;
}

}  // namespace VuZor
