// The drawing state: setters that skip unchanged values, forward what the software renderer
// understands to its own draw state and what a device needs to the back end.
#include "RoVirozeruState.h"

#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "ZaDezoz.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace VuZor {

// Keeps the current drawing state in DrawState and passes changes on to whichever renderer is
// active. Many setters return early when nothing changes, then store the value, raise
// deviceStateDirty where the device is affected, and call the back end or the software renderer.
// Setters for texture addressing, fog and depth flush queued primitives first, so that those are
// still drawn with the old values. Graphics_ResetDrawState puts the defaults in place during
// startup, while the snapshot pair saves a chosen part of the state and replays it, largely
// through the same setters.
DRAW_STATE DrawState{};
int Graphics_TextDrawingFlag = 0;

namespace {
int Hardware() { return Graphics_HardwarePath(); }
int Clamp255(int v) { return std::clamp(v, 0, 255); }
void Flush() { Graphics_FlushPrimitives(); }

// Stores the packed brightness and tells whichever renderer draws.
void ApplyBrightness(int packed) {
  // The comparison is on the packed value, so anything that changes the stored brightness directly
  // must still pass through here for the renderer to hear of it.
  if (DrawState.brightness == packed) return;
  DrawState.brightness = packed;
  if (Hardware())
    GraphicsHw_UpdateDiffuseColor();
  else
    MemImg_SetTintLevels(static_cast<uint32_t>(packed));
}
}  // namespace

// Drains the vertex batch first and then a pending model draw. State setters call this before they
// store a new value, since queued work would otherwise be drawn with settings made after it.
int Graphics_FlushPrimitives() {
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  return 0;
}

int Graphics_GetBlendGraph() { return DrawState.blendGraph; }

int Graphics_SetBlendMode(int mode, int param) {
  DRAW_STATE& s = DrawState;
  // Compares with the stored, already clamped parameter. Asking for 300 stores 255, so a second
  // request for 300 is not recognised as unchanged and runs through again with the same result.
  if (s.blendMode == mode && s.blendParam == param) return 0;
  Window_WaitWhileInactive();
  // Only a change of mode marks the device state; a new parameter alone reaches the device through
  // the diffuse colour update below.
  if (s.blendMode != mode) s.deviceStateDirty = 1;
  s.blendMode = mode;
  s.blendParam = Clamp255(param);
  // Sent even when a device draws, which keeps the software renderer's copy in step with the
  // stored mode.
  MemImg_SetDrawBlend(mode, s.blendParam);
  if (Hardware()) GraphicsHw_UpdateDiffuseColor();
  return 0;
}

int Graphics_GetBlendMode(int* mode, int* param) {
  if (mode) *mode = DrawState.blendMode;
  if (param) *param = DrawState.blendParam;
  return 0;
}

int Graphics_SetDrawBrightness(int red, int green, int blue) {
  // Each channel is clamped before packing, so none can spill into its neighbour: 300, 128, -5
  // becomes 255, 128, 0, packed as 0xFF8000.
  ApplyBrightness(Clamp255(red) << 16 | Clamp255(green) << 8 | Clamp255(blue));
  return 0;
}

int Graphics_SetAdditiveTint(int red, int green, int blue) {
  DRAW_STATE& s = DrawState;
  if (s.addColor[0] == red && s.addColor[1] == green && s.addColor[2] == blue) return 0;
  s.addColor[0] = red;
  s.addColor[1] = green;
  s.addColor[2] = blue;
  // The float copy holds the same tint as a fraction of 255, so 51 becomes 0.2. The integers are
  // not clamped, so the fractions can leave the range 0 to 1.
  for (int i = 0; i < 3; ++i) s.addColorF[i] = static_cast<float>(s.addColor[i]) / 255.0f;
  if (Hardware()) GraphicsHw_SetDrawAddColor(red, green, blue);
  return 0;
}

int Graphics_GetAdditiveTint(int* red, int* green, int* blue) {
  if (red) *red = DrawState.addColor[0];
  if (green) *green = DrawState.addColor[1];
  if (blue) *blue = DrawState.addColor[2];
  return 0;
}

// The reference value is clamped to 0 to 255 on storing, while the mode is kept as given;
// Graphics_ResetDrawState uses mode -1 as its default.
int Graphics_SetAlphaTest(int mode, int ref) {
  DRAW_STATE& s = DrawState;
  if (s.alphaTestMode == mode && s.alphaTestRef == ref) return 0;
  Window_WaitWhileInactive();
  s.alphaTestMode = mode;
  s.alphaTestRef = Clamp255(ref);
  s.deviceStateDirty = 1;
  if (Hardware()) GraphicsHw_UpdateDiffuseColor();
  return 0;
}

int Graphics_SetSamplingMode(int mode) {
  if (DrawState.samplingMode == mode) return 0;
  DrawState.samplingMode = mode;
  DrawState.deviceStateDirty = 1;
  if (Hardware()) GraphicsHw_SetSamplingMode(mode);
  return 0;
}

namespace {
// A depth that is not set yet counts as 16, the same default Graphics_Startup chooses.
int ScreenDepth() {
  const int depth = Graphics_GetScreenBitDepth();
  return depth == 0 ? 16 : depth;
}
}  // namespace

// The key is stored in three places that must agree: here, in the graph creation settings and in
// the base image settings. At a depth of 8 the call changes nothing yet returns 0.
int Graphics_SetTransparentKey(int red, int green, int blue) {
  if (ScreenDepth() == 8) return 0;
  // Channels are masked, not clamped as for brightness: 300 turns into 44, not 255.
  const int color = (red & 0xff) << 16 | (green & 0xff) << 8 | (blue & 0xff);
  DrawState.transparentColor = color;
  Graphics_CreateSettings().TransColor = color;
  BaseImage_Settings().TransparentColor = static_cast<uint32_t>(color);
  return 0;
}

int Graphics_GetTransparentKey(int* red, int* green, int* blue) {
  // All three pointers are required here, unlike in the other getters, which skip a null one.
  if (!red || !green || !blue || ScreenDepth() == 8) return -1;
  *red = (DrawState.transparentColor >> 16) & 0xff;
  *green = (DrawState.transparentColor >> 8) & 0xff;
  *blue = DrawState.transparentColor & 0xff;
  return 0;
}

namespace {
// Shared by both public setters. A handle of zero or below removes the blend graph; a positive one
// must resolve to a record, and a bad handle or a type outside 0 to 2 returns -1 before any state
// is touched.
int ApplyBlendGraph(int graph, int type, int p1, int p2) {
  DRAW_STATE& s = DrawState;
  if (static_cast<unsigned>(type) > 2) return -1;
  GRAPH_RECORD* g = nullptr;
  if (graph <= 0) {
    s.blendGraph = -1;
  } else {
    g = Graphics_GetGraphRecord(graph);
    if (!g) return -1;
    s.blendGraph = graph;
  }
  Window_WaitWhileInactive();
  if (g) {
    // Parameters are clamped only when a graph is being set. Type 0 uses the first one alone; type
    // 1 uses both and also remembers them as border and range.
    if (type == 0) p1 = Clamp255(p1);
    if (type == 1) {
      p1 = Clamp255(p1);
      p2 = Clamp255(p2);
      s.blendGraphBorder = p1;
      s.blendGraphRange = p2;
      if (!Hardware()) MemImg_SetBlendGraphParam(p1, p2);
    }
  }
  if (Hardware()) {
    GraphicsHw_SetBlendGraph(g, type, p1, p2);
    return 0;
  }
  // The software renderer works from a direct pointer to the image inside the graph, not from the
  // handle. A graph without Orig leaves it null, so no blend image is used although the handle
  // stays stored.
  s.softBlendGraph = s.blendGraph > 0 && g && g->Orig ? &g->Orig->Image : nullptr;
  return 0;
}
}  // namespace

// The number of extra arguments depends on the type: one int for type 0, two for type 1, none for
// type 2. They must be passed even when the graph is being removed, because they are read before
// the handle is looked at.
int Graphics_SetBlendGraph(int graph, int type, ...) {
  int p1 = 0, p2 = 0;
  va_list args;
  va_start(args, type);
  if (type == 0) p1 = va_arg(args, int);
  if (type == 1) {
    p1 = va_arg(args, int);
    p2 = va_arg(args, int);
  }
  va_end(args);
  return ApplyBlendGraph(graph, type, p1, p2);
}

int Graphics_SetBlendGraphSimple(int graph, int border, int range) { return ApplyBlendGraph(graph, 1, border, range); }

// Drops the raw pointer kept by ApplyBlendGraph when the given image is the one in use, so that it
// cannot outlive the image. The handle is reset with it, keeping the two in agreement; other
// images leave the state alone.
void Graphics_ForgetBlendImage(const MEMIMG* image) {
  if (DrawState.softBlendGraph && DrawState.softBlendGraph == image) {
    DrawState.softBlendGraph = nullptr;
    DrawState.blendGraph = -1;
  }
}

// A sampler of -1 addresses all 16 at once, 0 to 15 a single one; other numbers are ignored and
// still return 0.
int Graphics_SetTextureAddressMode(int modeU, int modeV, int sampler) {
  DRAW_STATE& s = DrawState;
  if (sampler == -1) {
    bool differs = false;
    // One differing sampler is enough to rewrite them all; only when all 16 match already are the
    // flush and the device call saved.
    for (int i = 0; i < 16; ++i) differs |= s.addressU[i] != modeU || s.addressV[i] != modeV;
    if (!differs) return 0;
    Flush();
    for (int i = 0; i < 16; ++i) {
      s.addressU[i] = modeU;
      s.addressV[i] = modeV;
    }
  } else if (sampler >= 0 && sampler < 16) {
    if (s.addressU[sampler] == modeU && s.addressV[sampler] == modeV) return 0;
    Flush();
    s.addressU[sampler] = modeU;
    s.addressV[sampler] = modeV;
  } else {
    return 0;
  }
  s.deviceStateDirty = 1;
  if (Hardware()) GraphicsHw_SetSamplerWrapModes(modeU, modeV, sampler);
  return 0;
}

int Graphics_EnableFog(int flag) {
  if (DrawState.fogEnable == flag) return 0;
  Flush();
  DrawState.fogEnable = flag;
  DrawState.deviceStateDirty = 1;
  if (Hardware()) GraphicsHw_SetFogEnable(flag);
  return 0;
}

int Graphics_ApplyFogEnable() { return GraphicsHw_ApplyFogEnable(); }

// No back end call is made here; the new value is only stored and deviceStateDirty raised.
int Graphics_SetZBufferEnable(int flag) {
  if (DrawState.zEnable3D == flag) return 0;
  Flush();
  DrawState.zEnable3D = flag;
  DrawState.deviceStateDirty = 1;
  return 0;
}

// Returns 0 and leaves the outputs untouched until a background colour has been set, so callers
// must check the result before using them.
int Graphics_GetBackgroundColor(int* red, int* green, int* blue) {
  if (!DrawState.backgroundColorSet) return 0;
  if (red) *red = DrawState.backgroundColor[0];
  if (green) *green = DrawState.backgroundColor[1];
  if (blue) *blue = DrawState.backgroundColor[2];
  return 1;
}

int Graphics_IsPixelCentreAligned() { return Hardware() ? GraphicsDeviceCaps.PixelCentreAligned : 0; }

namespace {
// Inverts the rectangle of the target: a white box drawn in mode 3 with parameter 255 on a device
// that draws mode 3 as the source times the inverted destination.
void InvertRect(const RECT_I* rect) {
  DRAW_STATE& s = DrawState;
  const int brightness = s.brightness;
  // The box must be drawn in pure white, because the inversion is source times inverted
  // destination and a tint would scale the result. The previous brightness is put back at the end,
  // but the blend mode stays at 3 with 255, so each caller sets its own afterwards.
  ApplyBrightness(0xFFFFFF);
  if (s.blendMode != 3 || s.blendParam != 255) {
    Window_WaitWhileInactive();
    if (s.blendMode != 3) s.deviceStateDirty = 1;
    s.blendMode = 3;
    s.blendParam = 255;
    MemImg_SetDrawBlend(3, 255);
    if (Hardware()) GraphicsHw_UpdateDiffuseColor();
  }
  GraphicsHw_DrawFilledBox(rect->left, rect->top, rect->right, rect->bottom, BaseImage_GetScreenColor(255, 255, 255));
  ApplyBrightness(brightness);
}
}  // namespace

// Begin and End bracket a subtracting draw built from inversions and addition. With a destination
// of 200 and a source of 50 added in full: inverting gives 55, adding gives 105, inverting again
// gives 150, which is 200 minus 50. Both calls need the same rectangle, or part of the target
// stays inverted.
void Graphics_BlendSubstitutionBegin(const RECT_I* rect) {
  // Read before InvertRect, which overwrites the stored parameter with 255.
  const int param = DrawState.blendParam;
  InvertRect(rect);
  Graphics_SetBlendMode(5, param);  // the caller's draw adds onto the inverted destination
}

void Graphics_BlendSubstitutionEnd(const RECT_I* rect) {
  const int param = DrawState.blendParam;
  InvertRect(rect);  // inverted again: destination minus source
  // Returns to mode 3 whatever was set before Begin, so the pair is meant for draws requested in
  // that mode.
  Graphics_SetBlendMode(3, param);
}

// Queued primitives are flushed before the state is wiped. Values whose default is not zero are
// then filled in, and several are also sent to the renderer, since clearing memory alone informs
// nobody.
int Graphics_ResetDrawState() {
  DRAW_STATE& s = DrawState;
  Flush();
  int requested[4];
  // The requested area is carried across the clearing, so a reset does not lose it.
  std::memcpy(requested, s.requestedArea, sizeof requested);
  // Everything from the depth fields through the user shaders starts from zero.
  std::memset(&s.zEnable2D, 0, offsetof(DRAW_STATE, deviceStateDirty) - offsetof(DRAW_STATE, zEnable2D));
  std::memcpy(s.requestedArea, requested, sizeof requested);
  for (int i = 0; i < 16; ++i) {
    // Zero is not left standing as an address mode; entries that hold it get 3 instead.
    if (s.addressU[i] == 0) s.addressU[i] = 3;
    if (s.addressV[i] == 0) s.addressV[i] = 3;
    if (s.addressW[i] == 0) s.addressW[i] = 3;
  }
  s.blendGraph = -1;
  s.softBlendGraph = nullptr;
  s.zEnable2D = s.zWrite2D = s.zEnable3D = s.zWrite3D = 0;
  LightState.lightListChanged = 1;
  s.deviceStateDirty = 1;
  s.drawZ = 0.2f;
  s.zFunc2D = s.zFunc3D = 4;
  Graphics_CreateSettings().ColorKeyTexture = 1;
  BaseImage_Settings().UseTransparentColor = 1;
  s.samplingMode = 0;
  s.maxAnisotropy = 1;
  s.fillMode = 3;
  s.blendMode = 0;
  s.alphaTestMode = -1;
  MemImg_SetDrawBlend(0, 0);  // the software renderer's copy follows the stored mode
  // The zeroing took the brightness too: its receiver hears of it.
  ApplyBrightness(0xFFFFFF);
  if (s.addColor[0] != 0 || s.addColor[1] != 0 || s.addColor[2] != 0) {
    s.addColor[0] = s.addColor[1] = s.addColor[2] = 0;
    s.addColorF[0] = s.addColorF[1] = s.addColorF[2] = 0.0f;
    if (Hardware()) GraphicsHw_SetDrawAddColor(0, 0, 0);
  }
  // The fog defaults are mode 3, colour 0xFFFFFFFF and a range from 0 to 1500. Each is compared
  // first, so a flush and a device call happen only for those that differ.
  if (s.fogMode != 3) {
    Flush();
    s.fogMode = 3;
    if (Hardware()) GraphicsHw_SetFogMode(3);
  }
  if (s.fogColor != 0xFFFFFFFFu) {
    Flush();
    s.fogColor = 0xFFFFFFFFu;
    if (Hardware()) GraphicsHw_SetFogColor(0xFFFFFFFFu);
  }
  if (s.fogStart != 0.0f || s.fogEnd != 1500.0f) {
    Flush();
    s.fogStart = 0.0f;
    s.fogEnd = 1500.0f;
    if (Hardware()) GraphicsHw_SetFogStartEnd(0.0f, 1500.0f);
  }
  Graphics_CreateSettings().BitDepth = 0;
  Mask_ResetUseFlags();
  s.renderTarget[0] = DRAW_SCREEN_BACK;
  s.renderTargetSurface[0] = s.renderTargetMip[0] = 0;
  Graphics_SetDrawTarget(DRAW_SCREEN_FRONT);
  int width = 0, height = 0;
  // Runs after the draw target has been selected, because the clip area is taken from that
  // target's size. If the size cannot be queried, no new area is set.
  if (Graphics_QueryGraphSize(s.renderTarget[0], &width, &height) == 0) Graphics_SetClipArea(0, 0, width, height);
  LightState.defaultLight = Graphics_CreateDirectionalLight(1.0f, -1.0f, 1.0f);
  Graphics_ResetTransformState();
  Graphics_ResetMaterial();
  TransformState.cameraViewportScale = 1.0f;
  s.deviceStateDirty = 1;
  return 0;
}

// Copies plain values only and leaves the live state unchanged. Brightness, additive tint, alpha
// test, fog and the blend graph are not part of what is copied, so code that needs those back must
// keep them itself.
int Graphics_SaveDrawState(DRAW_STATE_SNAPSHOT* out) {
  const DRAW_STATE& s = DrawState;
  const TRANSFORM_STATE& t = TransformState;
  *out = DRAW_STATE_SNAPSHOT{};
  // While the library runs this records whether a device is ready, not which back end was asked
  // for.
  out->hardware = Graphics_UsesHardware();
  out->reserved = 0;
  std::memcpy(out->backgroundColor, s.backgroundColor, sizeof out->backgroundColor);
  out->blendMode = s.blendMode;
  out->blendParam = s.blendParam;
  out->samplingMode = s.samplingMode;
  out->waitVsync = Graphics_IsWaitForVsync();
  out->drawTarget = Graphics_GetDrawTarget();
  std::memcpy(out->viewMatrix, t.view.m, sizeof out->viewMatrix);
  std::memcpy(out->projectionMatrix, t.projection.m, sizeof out->projectionMatrix);
  std::memcpy(out->viewportMatrix, t.cameraViewport.m, sizeof out->viewportMatrix);
  std::memcpy(out->worldMatrix, t.world.m, sizeof out->worldMatrix);
  out->projectionMode = t.projectionMode;
  out->fov = t.fov;
  out->orthoSize = t.orthoSize;
  out->nearZ = t.nearZ;
  out->farZ = t.farZ;
  out->dotAspect = t.dotAspect;
  std::memcpy(out->rawProjection, t.rawProjection.m, sizeof out->rawProjection);
  std::memcpy(out->drawArea, s.drawArea, sizeof out->drawArea);
  std::memcpy(out->addressU, s.addressU, sizeof out->addressU);
  std::memcpy(out->addressV, s.addressV, sizeof out->addressV);
  std::memcpy(out->addressW, s.addressW, sizeof out->addressW);
  out->maxAnisotropy = s.maxAnisotropy;
  out->cullMode = s.cullMode;
  return 0;
}

namespace {
// The assertion-free copy is sized by the destination, so the source array must have the same
// layout as the matrix in MATRIX_D.
MATRIX_D ToMatrix(const double m[4][4]) {
  MATRIX_D out;
  std::memcpy(out.m, m, sizeof out.m);
  return out;
}
}  // namespace

// Replays a snapshot filled by Graphics_SaveDrawState. Where a setter exists it is mostly used, so
// that flushes, clamping and renderer calls happen as for a normal change; values written directly
// raise deviceStateDirty or are followed by a recompute instead.
int Graphics_RestoreDrawState(const DRAW_STATE_SNAPSHOT* in) {
  DRAW_STATE& s = DrawState;
  TRANSFORM_STATE& t = TransformState;
  std::memcpy(s.backgroundColor, in->backgroundColor, sizeof s.backgroundColor);
  s.backgroundColorSet = 1;
  Graphics_SetBlendMode(in->blendMode, in->blendParam);
  if (s.samplingMode != in->samplingMode) {
    s.samplingMode = in->samplingMode;
    s.deviceStateDirty = 1;
    if (Hardware()) GraphicsHw_SetSamplingMode(in->samplingMode);
  }
  // Refused once the library runs: no back end here changes the wait after start-up.
  Graphics_SetVsyncWait(in->waitVsync);
  Graphics_SetDrawTarget(in->drawTarget);
  // The choice of back end is open only before the library runs; afterwards the setter would
  // refuse it with -1.
  if (!System_IsInitialized()) Graphics_SetHardwareWanted(in->hardware);
  // Follows the draw target, as in Graphics_ResetDrawState, because the area applies to the target
  // being drawn into.
  Graphics_SetClipArea(in->drawArea[0], in->drawArea[1], in->drawArea[2], in->drawArea[3]);
  const MATRIX_D world = ToMatrix(in->worldMatrix), view = ToMatrix(in->viewMatrix);
  Graphics_SetWorldMatrixD(&world);
  Graphics_SetViewMatrixD(&view);
  // Only the value belonging to the saved mode is written back: with mode 1 the orthographic size
  // returns while the field of view keeps its present value. An unknown mode leaves the projection
  // mode as it is.
  switch (in->projectionMode) {
    case 0:
      t.projectionMode = 0;
      t.fov = in->fov;
      Graphics_RecomputeProjection();
      break;
    case 1:
      t.projectionMode = 1;
      t.orthoSize = in->orthoSize;
      Graphics_RecomputeProjection();
      break;
    case 2:
      t.projectionMode = 2;
      t.rawProjection = ToMatrix(in->rawProjection);
      Graphics_RecomputeProjection();
      break;
    default: break;
  }
  t.nearZ = in->nearZ;
  t.farZ = in->farZ;
  // The projection depends on the near and far distances and the dot aspect too, so it is
  // recomputed after each of these changes.
  Graphics_RecomputeProjection();
  t.dotAspect = in->dotAspect;
  Graphics_RecomputeProjection();
  const MATRIX_D viewport = ToMatrix(in->viewportMatrix);
  Graphics_SetProjectionMatrixAltD(&viewport);
  // Samplers are restored one by one, since a call with -1 would give all 16 the same modes. Those
  // that already match cost neither a flush nor a device call.
  for (int i = 0; i < 16; ++i) Graphics_SetTextureAddressMode(in->addressU[i], in->addressV[i], i);
  if (s.cullMode != in->cullMode) {
    s.cullMode = in->cullMode;
    s.deviceStateDirty = 1;
  }
  if (s.maxAnisotropy != in->maxAnisotropy) {
    s.maxAnisotropy = in->maxAnisotropy;
    s.deviceStateDirty = 1;
    if (Hardware()) GraphicsHw_SetMaxAnisotropy(in->maxAnisotropy);
  }
  return 0;
}

}  // namespace VuZor
