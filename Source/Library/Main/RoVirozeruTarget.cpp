// The draw target, the render-target slots of user shaders and the draw area, with what a target
// change resets: mask screen, draw area, camera and projection.
#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"

#include <algorithm>

namespace VuZor {

namespace {
int Hardware() { return Graphics_HardwarePath(); }

bool IsScreenCode(int target) { return target == -4 || target == -2 || target == -3 || target == -16; }

// Negative values are turned away before the cast, because the screen codes would turn into large
// unsigned numbers whose type bits mean nothing.
bool HasGraphTypeBits(int value) {
  return value >= 0 && ((static_cast<unsigned>(value) & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT) == HANDLE_TYPE_GRAPH;
}

// A value naming an occupied slot of the Graph handles, whatever its check byte.
bool NamesGraphSlot(int value) {
  if (!HasGraphTypeBits(value)) return false;
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  const int slot = value & HANDLE_SLOT_MASK;
  // A stale handle whose slot has been filled again still passes here. Graphics_SetDrawTarget
  // relies on that: it then does the full lookup and refuses the call if that finds no record.
  return m && m->InitializeFlag && slot < m->MaxNum && m->Handle[slot] != nullptr;
}

// The size of a target at its mip level: screens, graphs and shadow maps; false for anything else.
bool TargetSize(int target, int mipLevel, int* width, int* height) {
  // The mip level counts for graphs alone; screens and shadow maps report their full size whatever
  // level is given.
  if (target == DRAW_SCREEN_BACK || target == DRAW_SCREEN_FRONT) {
    Graphics_GetConfiguredScreenSize(width, height);
    return true;
  }
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(target, 0)) {
    Graphics_CalcMipSize(g->Width, g->Height, mipLevel, width, height);
    return true;
  }
  if (SHADOWMAP_RECORD* shadowMap = Graphics_GetShadowMapRecord(target, 0)) {
    *width = shadowMap->width;
    *height = shadowMap->height;
    return true;
  }
  return false;
}
}  // namespace

int Graphics_GetDrawTarget() { return DrawState.renderTarget[0]; }

// Works in three stages: look up and refuse, close what belonged to the old target, then store the
// new one and reset the view. Every -1 return lies in the first stage, so a refused call leaves
// the draw state as it was.
int Graphics_SetDrawTarget(int target) {
  DRAW_STATE& s = DrawState;
  if (!Graphics_IsStarted()) return -1;
  Window_WaitWhileInactive();

  SHADOWMAP_RECORD* newShadowMap = nullptr;
  GRAPH_RECORD* newGraph = nullptr;
  // While a shadow map is pending, a shadow map is the one kind of target accepted, so a screen
  // code or a graph fails here.
  if (s.shadowMapPending) {
    newShadowMap = Graphics_GetShadowMapRecord(target, 0);
    if (!newShadowMap) return -1;
  } else if (NamesGraphSlot(target)) {
    newGraph = Graphics_GetGraphRecord(target, 0);
    if (!newGraph || !newGraph->Orig || !newGraph->Orig->Desc.RenderTarget) return -1;
  }
  const int old = s.renderTarget[0];
  GRAPH_RECORD* oldGraph = Graphics_GetGraphRecord(old, 0);
  SHADOWMAP_RECORD* oldShadowMap = oldGraph ? nullptr : Graphics_GetShadowMapRecord(old, 0);
  if (!IsScreenCode(target) && !newShadowMap && !newGraph) return -1;
  const int hardware = Hardware();
  // The software kernels cannot draw into an image with alpha. Refused before anything changes,
  // so that the previous target stays whole.
  if (!hardware && newGraph && newGraph->Orig->Desc.SoftwareImage && MemImg_IsValid(&newGraph->Image) &&
      newGraph->Image.store->useAlpha)
    return -1;

  // Whatever was drawn into the front screen is shown before drawing goes elsewhere.
  if (old == DRAW_SCREEN_FRONT) {
    if (hardware) GraphicsHw_EnsureSubBackBuffer();
    Graphics_ScreenFlip();
  }
  if (s.shadowMapDrawing) Graphics_EndShadowMapDraw();
  // The mask is off during the switch and gets its former setting back once the view is reset. No
  // return lies between the two calls, so it cannot stay off by accident.
  const int maskOn = Mask_IsEnabled();
  Mask_SetEnabled(0);
  if (!s.shadowMapPending && Mask_IsScreenCreated()) {
    int w = 0, h = 0;
    Graphics_QueryGraphSize(target, &w, &h);
    Mask_CreateScreen(1, w, h);
  }

  // Kept aside because the slot is overwritten next and the back end still needs the old surface
  // and level.
  const int oldSurface = s.renderTargetSurface[0], oldMip = s.renderTargetMip[0];
  s.renderTarget[0] = target;
  s.renderTargetSurface[0] = 0;
  s.renderTargetMip[0] = 0;
  int w = 0, h = 0;
  if (Graphics_QueryGraphSize(target, &w, &h) == 0) {
    s.targetWidth = w;
    s.targetHeight = h;
  }
  GraphicsHw_UpdateDrawScreenFlag();
  if (hardware)
    GraphicsHw_SetDrawScreen(target, oldSurface, oldMip, newGraph, oldGraph, newShadowMap, oldShadowMap);
  else
    s.softTarget = newGraph ? &newGraph->Image : Graphics_GetSoftScreenImage();
  // Has to follow the stores above: the reset reads renderTarget[0], targetWidth and targetHeight.
  Graphics_ResetViewForTarget(old);
  Mask_SetEnabled(maskOn);
  // The pending mark turns into the drawing mark, which makes the next target change end the
  // shadow map first.
  if (s.shadowMapPending) {
    s.shadowMapPending = 0;
    s.shadowMapDrawing = 1;
    s.shadowMapTarget = target;
  }
  GraphicsHw_AfterSetDrawScreen(target);
  return 0;
}

int Graphics_SetRenderTargetSlot(int slot, int target, int surface, int mipLevel) {
  DRAW_STATE& s = DrawState;
  // The state arrays hold eight entries, so a device that reports more slots is still held to 8.
  if (slot < 0 || slot >= std::min(GraphicsDeviceCaps.RenderTargetSlots, 8)) return -1;
  // Plain slot 0 is the ordinary draw target and takes the full path, with its mask, shadow map
  // and front screen steps.
  if (slot == 0 && surface == 0 && mipLevel == 0) return Graphics_SetDrawTarget(target);
  if (!Hardware()) return -1;
  const int old = s.renderTarget[slot];
  s.renderTarget[slot] = target;
  s.renderTargetSurface[slot] = surface;
  s.renderTargetMip[slot] = mipLevel;
  if (slot == 0) {
    int w = 0, h = 0;
    if (Graphics_QueryGraphSize(target, &w, &h) == 0) {
      // The target size is that of the chosen level: a 256x128 graph at level 2 counts as 64x32.
      if (mipLevel > 0) Graphics_CalcMipSize(w, h, mipLevel, &w, &h);
      s.targetWidth = w;
      s.targetHeight = h;
    }
  }
  GraphicsHw_UpdateDrawScreenFlag();
  if (GraphicsHw_SetShaderRenderTarget(slot, target, surface, mipLevel) < 0) return -1;
  if (slot == 0) Graphics_ResetViewForTarget(old);
  return 0;
}

int Graphics_SetClipArea(int left, int top, int right, int bottom) {
  DRAW_STATE& s = DrawState;
  // Vertices already queued belong to the old area, so they are drawn before it changes.
  Graphics_FlushPrimitives();
  Mask_EndPendingDraw();
  // Kept as the caller gave it, before swapping and clamping; drawArea holds the usable result.
  s.requestedArea[0] = left;
  s.requestedArea[1] = top;
  s.requestedArea[2] = right;
  s.requestedArea[3] = bottom;
  int width = 0, height = 0;
  if (!TargetSize(s.renderTarget[0], s.renderTargetMip[0], &width, &height)) return -1;
  // Reversed edges are swapped before clamping. On a 640 wide target, left 700 and right -20
  // become -20 and 700, then 0 and 640.
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  left = std::clamp(left, 0, width);
  right = std::clamp(right, 0, width);
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, 0, height);
  s.drawArea[0] = left;
  s.drawArea[1] = top;
  s.drawArea[2] = right;
  s.drawArea[3] = bottom;
  for (int i = 0; i < 4; ++i) s.drawAreaF[i] = static_cast<float>(s.drawArea[i]);
  const MEMIMG_RECT area = {left, top, right, bottom};
  MemImg_SetDrawArea(&area);
  // An area without width or height would give a viewport matrix that has no inverse, so the call
  // ends here with success.
  if (left == right || top == bottom) {
    // The matrices and the device keep the previous area.
    s.drawAreaEmpty = 1;
    return 0;
  }
  s.drawAreaEmpty = 0;
  TRANSFORM_STATE& t = TransformState;
  Math_MatrixViewportD(&t.areaViewport, (right - left) * 0.5 + left, (bottom - top) * 0.5 + top, right - left,
                       bottom - top);
  Math_MatrixInverseD(&t.areaViewportInverse, &t.areaViewport);
  Math_MatrixDoubleToFloat(&t.areaViewportF, &t.areaViewport);
  Math_MatrixDoubleToFloat(&t.areaViewportInverseF, &t.areaViewportInverse);
  // These marks were set under the old viewport matrix, so they are dropped now that it has
  // changed.
  t.in2D = t.in3D = t.projectionSent = 0;
  if (Hardware()) GraphicsHw_SetDrawArea(left, top, right, bottom);
  return 0;
}

int Graphics_GetClipArea(RECT_I* rect) {
  if (rect) Graphics_GetDrawArea(rect);
  return 0;
}

void Graphics_GetDrawArea(RECT_I* area) {
  if (!area) return;
  area->left = DrawState.drawArea[0];
  area->top = DrawState.drawArea[1];
  area->right = DrawState.drawArea[2];
  area->bottom = DrawState.drawArea[3];
}

int Graphics_ResetViewForTarget(int) {
  DRAW_STATE& s = DrawState;
  TRANSFORM_STATE& t = TransformState;
  int w = 0, h = 0;
  // An unknown size becomes 0x0, which Graphics_SetClipArea stores as an empty area.
  if (Graphics_QueryGraphSize(s.renderTarget[0], &w, &h) < 0) w = h = 0;
  Graphics_SetClipArea(0, 0, w, h);
  t.dotAspect = 1.0;
  Graphics_RecomputeProjection();
  MATRIX_F identity;
  Math_MatrixSetIdentity(&identity);
  Graphics_SetWorldMatrix(&identity);
  Graphics_SetCameraScreenCenterD(s.targetWidth * 0.5, s.targetHeight * 0.5);
  // The divisor is the tangent of 30 degrees, half the field of view set below. At this distance
  // the view spans the target's height at z = 0, so one unit there is one pixel: height 480 gives
  // 240 / 0.57735 = about 415.7.
  const float d = static_cast<float>(s.targetHeight / 2) / 0.57735026f;
  const float cx = static_cast<float>(s.targetWidth) * 0.5f, cy = static_cast<float>(s.targetHeight) * 0.5f;
  Graphics_SetCameraLookAt({cx, cy, -d}, {cx, cy, 1.0f - d}, {0.0f, 1.0f, 0.0f});
  t.projectionMode = 0;
  t.fov = 1.0471975803375244;
  Graphics_RecomputeProjection();
  // The depth range follows the camera distance: for 415.7 it runs from about 41.6 to 20415.7.
  t.nearZ = d * 0.1f;
  t.farZ = d + 20000.0f;
  Graphics_RecomputeProjection();
  return 0;
}

}  // namespace VuZor
