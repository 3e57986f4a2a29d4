// The graph filters on the Direct3D 9 back end. A run saves the drawing state, every pass draws one
// pre-transformed quad from memory with the body's program selected as the user pixel shader and its
// registers in layer 1 of the constant store, and the end step puts the drawing state back.
#include "VzGraphFilterD3D9.h"

#include "RoVirozeru.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruD3D9Bodies.h"
#include "RoVirozeruD3D9Mask.h"
#include "RoVirozeruD3D9Pipeline.h"
#include "RoVirozeruD3D9Resource.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzArchive_.h"
#include "VzChar.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterD3D11.h"
#include "VzGraphFilterHwCommon.h"
#include "VzGraphicsHw.h"
#include "VzHandle.h"
#include "VzLog.h"
#include "ZaDezoz.h"

#include <algorithm>
#include <cstring>

namespace VuZor {

// Group by group as the bodies index them: single filters, then the blends, the general channel
// mix and the channel letters the run-time mix names are built from.
const char* const GraphFilter_D3D9_ShaderNames[GRAPH_FILTER_D3D9_NAME_COUNT] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso",
    "Hsb_HSB_TO_RGB.pso", "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
    "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso",
    "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso",
    nullptr,
    "BasBF_Normal.pso", nullptr, "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso", "BasBF_Screen.pso",
    "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso", "BasBF_Lighten.pso",
    "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso", "BasBF_Normal_AlphaCh.pso",
    "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso",
    "BasBF_Normal_PMA.pso", nullptr, "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso",
    "BasBF_Screen_PMA.pso", "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso",
    "BasBF_Darken_PMA.pso", "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso",
    "BasBF_Exclusion_PMA.pso", "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso",
    "BasBF_Multiple_AOnly_PMA.pso",
    "RGBAMix_Base.pso", "RGBAMix_Base_PMA.pso",
    "R", "G", "B", "A",
};

// Handles of the drawable work graphs, indexed by GraphFilter_D3D9_WorkGraphEntry, with -1 for an
// entry that has no graph. The zero initialiser holds only until g_workTableCleared has run.
int32_t FilterWorkGraphTable_D3D9[GRAPH_FILTER_D3D9_WORK_GRAPHS] = {};
// A single save area serves the whole back end: BeginRectBlt fills it and EndRectBlt puts it back.
// Runs therefore must not nest, since a second begin would overwrite the first run's state along
// with its reference to the depth surface.
FILTER_DRAW_STATE_SAVE FilterDrawStateSave_D3D9;

namespace {

// Runs during static initialisation, after the table above it. GetWorkGraph looks up any entry of
// 0 or more as a handle, so an unused entry has to be negative.
const bool g_workTableCleared = [] {
  std::fill(std::begin(FilterWorkGraphTable_D3D9), std::end(FilterWorkGraphTable_D3D9), -1);
  return true;
}();

// The premultiplied form of the Hsb filter type.
constexpr int kHsbPremultipliedType = 23;

// Brings any nonzero flag down to 1, because the result is added to a program index. A raw 2 would
// step past the premultiplied variant onto the next program.
int Premul(int flag) { return flag ? 1 : 0; }

// ---- Graphs, shadow maps and the screen as pass ends ----

struct FILTER_END {
  // Null for the screen and for shadow maps; the same goes for the tile, so both must be tested
  // before use.
  GRAPH_RECORD* graph;
  int shadow;  // a ShadowMap handle, else 0
  IDirect3DBaseTexture9* texture;
  IDirect3DSurface9* surface;  // drawing goes here: level 0, or a multisampled graph's multisample surface
  D3D9_ORIG_TEXTURE* tile;     // a graph's first tile
  int isFloat, channelBits;
  int drawable;
};

// Tries the screen, then a graph, then a shadow map, and fails for any other handle. Success
// promises a surface only for the screen. For graphs and shadow maps it promises a texture, so
// callers that draw into the result still test the surface themselves.
bool Resolve(int handle, FILTER_END* e) {
  *e = {};
  if (handle == DRAW_SCREEN_BACK) {
    e->surface = D3D9DeviceInfo.SubBackBuffer ? D3D9DeviceInfo.SubBackBuffer : D3D9DeviceInfo.BackBuffer;
    // While the screen is drawn masked, its drawing lands on the mask's drawing surface, and so does
    // a filter's result: the end of the masked draw brings it to the screen where the mask is open.
    if (MaskState.inEffect && D3D9Mask.drawingSurface && Graphics_D3D9_DrawTargetSurface() == e->surface)
      e->surface = D3D9Mask.drawingSurface;
    e->channelBits = 8;
    e->drawable = 1;
    return e->surface != nullptr;
  }
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(handle)) {
    if (!g->Orig) return false;
    e->graph = g;
    e->tile = Graphics_D3D9_FirstTile(g);
    e->texture = e->tile ? e->tile->texture : nullptr;
    // A multisampled graph is drawn into its multisample surface, not its texture. DrawQuad
    // resolves that surface after the draw so that the texture holds the result.
    e->surface = e->tile ? (e->tile->multisampleSurface ? e->tile->multisampleSurface : e->tile->surfaces[0]) : nullptr;
    const int code = g->Orig->FormatCode;
    // For these format codes the code decides, not the descriptor: 17 to 19 count as 16-bit float
    // and 20 to 22 as 32-bit float. The pair of values then picks the kind of work graph that can
    // stand in for this one.
    if (code >= 17 && code <= 19) {
      e->isFloat = 1;
      e->channelBits = 16;
    } else if (code >= 20 && code <= 22) {
      e->isFloat = 1;
      e->channelBits = 32;
    } else {
      e->isFloat = g->Orig->Desc.FloatType ? 1 : 0;
      e->channelBits = g->Orig->Desc.ChannelBits;
    }
    e->drawable = g->Orig->Desc.RenderTarget && e->surface ? 1 : 0;
    return e->texture != nullptr;
  }
  if (SHADOWMAP_RECORD* m = Graphics_GetShadowMapRecord(handle, 0)) {
    const D3D9_SHADOWMAP_TEXTURE* objects = Graphics_D3D9_ShadowMapObjects(m);
    e->shadow = handle;
    e->texture = objects ? objects->texture : nullptr;
    e->surface = objects ? objects->surface : nullptr;
    e->isFloat = 1;
    e->channelBits = 16;
    e->drawable = e->surface ? 1 : 0;
    return e->texture != nullptr;
  }
  return false;
}

// ---- Shaders on first use ----

int ShaderOf(int entry, const char* name, const char16_t* format = u"フィルター用シェーダーの作成に失敗しました %s") {
  return GraphFilter_ShaderOnFirstUse(entry, name, GraphFilter_D3D9_LoadShader, format);
}

int EntryShader(int entry) { return ShaderOf(entry, GraphFilter_D3D9_EntryName(entry)); }

// ---- The common body ----

// Steps 4 to 9 of a body: the user shaders and `textures` slots saved, layer 1 in use, the registers,
// the program, a second texture in slot 1 (`second` -2: none), the quad, and everything put back.
int Run(int shader, FILTER_RUN_INFO* info, const float (*rows)[4], int rowCount, int textures = 1,
        int second = -2, int divisor = 1, const float* vertices = nullptr) {
  FILTER_SHADER_STATE_SAVE saved{DrawState.userVertexShader, DrawState.userPixelShader, {}, textures};
  // Only the slots a body will touch are saved. A body whose draw fills slot 1 has to pass 2 here,
  // or its second texture would stay set after the run.
  for (int i = 0; i < textures; ++i) saved.textures[i] = DrawState.userShaderTexture[i];
  // The mask is one bit a layer, so 3 covers layers 0 and 1. The registers below go into layer 1,
  // which leaves the values in layer 0 as they are.
  Graphics_D3D9_ShaderConstSetLayerMask(&D3D9ShaderConstants, 3);
  if (rowCount > 0)
    Graphics_D3D9_ShaderConstSet(&D3D9ShaderConstants, D3D9_CONST_PS_FLOAT, 1, 0, rows, rowCount, 0);
  Graphics_SetUserPixelShader(shader);
  // The marker for no second texture is -2 because -1 is a real argument: it empties slot 1.
  if (second != -2) Graphics_SetShaderTexture(1, second);
  GraphFilter_D3D9_DrawQuad(info, divisor, vertices);
  GraphFilter_D3D9_RestoreShaderState(&saved);
  // Takes back exactly the rows written above, so that no filter constant stays in layer 1 for a
  // later draw.
  if (rowCount > 0) Graphics_D3D9_ShaderConstClear(&D3D9ShaderConstants, D3D9_CONST_PS_FLOAT, 1, 0, rowCount);
  return 0;
}

// The texture coordinates of a graph's rectangle within its texture: left, top, right, bottom.
void GraphCoords(const GRAPH_RECORD* g, float out[4]) {
  int tw = 1, th = 1;
  Graphics_QueryGraphTextureSize(g->Header.Handle, &tw, &th);
  // The graph may sit anywhere inside a larger texture, so its own place is added first. A 100x50
  // graph at (10, 20) in a 256x256 texture gives 10/256, 20/256, 110/256 and 70/256. A graph
  // without parts is taken to start at the origin, and a size of 0 is replaced by 1 as divisor.
  const int x = g->PartCount > 0 ? g->Parts[0].TexX : 0, y = g->PartCount > 0 ? g->Parts[0].TexY : 0;
  out[0] = float(x) / float(tw > 0 ? tw : 1);
  out[1] = float(y) / float(th > 0 ? th : 1);
  out[2] = float(x + g->Width) / float(tw > 0 ? tw : 1);
  out[3] = float(y + g->Height) / float(th > 0 ? th : 1);
}

// Draws a strip of caller vertices with a graph's texture of draw part `part` into render target 0
// (the graph draw bodies' copy), its alpha taken along.
void CopyStrip(VERTEX_2D* v, GRAPH_RECORD* graph, int part = 0) {
  Graphics_D3D9_DrawGraphPrimitive2D(v, 4, D3DPT_TRIANGLESTRIP, graph, 1, 0, 0, 0, 0, part, 0);
}

// Direct3D 9 puts pixel centres at whole coordinates, so a pre-transformed corner is moved back by
// half a pixel to make texels and pixels coincide. White at full alpha leaves the texture's colour
// unchanged.
VERTEX_2D Corner(float x, float y, float u, float v) {
  VERTEX_2D c{};
  c.x = x - 0.5f;
  c.y = y - 0.5f;
  c.z = 0.0f;
  c.rhw = 1.0f;
  c.b = c.g = c.r = c.a = 0xFF;
  c.u = u;
  c.v = v;
  return c;
}

}  // namespace

// The front's shaders-available flag: the back end in use made its built-in shaders (on Direct3D 9
// only with shader model 2.0 or above).
int GraphicsHw_ShadersReady() {
  if (GRAPHICS_API_TYPE == 1) return D3D9Front.shadersAvailable ? 1 : 0;
  return GRAPHICS_API_TYPE == 2 && D3D11Front.shadersAvailable ? 1 : 0;
}

// ---- Names and programs ----

const char* GraphFilter_D3D9_EntryName(int e) {
  // Table entries and names are ordered differently, so each range of entries has its own start in
  // the name list. Entry 14 gives n[4 + 14 - 13] = n[5], DownScaleX4.pso. Adding a name in the
  // middle of the list means correcting every start after it.
  const char* const* n = GraphFilter_D3D9_ShaderNames;
  if (e < 0) return nullptr;
  if (e <= 2) return n[1 + e];
  if (e <= 10) return n[7 + e - 3];
  if (e <= 12) return n[15 + e - 11];
  if (e <= 15) return n[4 + e - 13];
  if (e <= 21) return n[17 + e - 16];
  if (e == 22) return n[0];
  if (e <= 26) return n[23 + e - 23];
  if (e <= 28) return nullptr;
  if (e <= 30) return n[27 + e - 29];
  if (e <= 34) return n[29 + e - 31];
  if (e <= 36) return n[33 + e - 35];
  if (e <= 38) return n[35 + e - 37];
  if (e <= 42) return n[37 + e - 39];
  if (e <= 44) return n[41 + e - 43];
  if (e <= 49) return nullptr;  // ambient occlusion and the float scale have no Direct3D 9 program
  // Covers both runs of 17 blend names, the plain ones and then the _PMA ones. A null inside a run
  // is a blend type without a program: entry 51 gives n[45] and entry 68 gives n[62], both null.
  if (e <= 83) return n[44 + e - 50];
  if (e <= 85) return n[78 + e - 84];
  return nullptr;
}

int GraphFilter_D3D9_LoadShader(const char* name, int kind) {
  D3D9_SHADER_CODE& code = D3D9ShaderCode;
  // A null name, which EntryName returns for entries without a program, fails with -1 just as a
  // closed archive does.
  if (!name || !code.secondArchive.InUse) return -1;
  int position = 0, size = 0;
  if (Archive_GetFileInfo(&code.secondArchive, 32765, name, &position, &size) != 0 || size <= 0) return -1;
  const uint8_t* image = static_cast<const uint8_t*>(Archive_GetFileImage(&code.secondArchive));
  // The program is created straight from its place inside the archive's image, so that image has
  // to be present during the call.
  return Graphics_CreateShaderFromBytes(kind, image + position, size, 0, 0, 0);
}

// ---- Work graphs ----

int GraphFilter_D3D9_WorkGraphEntry(int isFloat, int channelBits, int width, int height, int slot) {
  // Packs slot, height exponent, width exponent and kind into one index. Kind 2, width exponent 8,
  // height exponent 7 and slot 1 give 1 + 2 * (7 + 18 * (8 + 18 * 2)) = 1599. The slot must be 0
  // or 1 and each exponent below 18, or two different graphs would share an entry.
  const int kind = isFloat ? (channelBits == 32 ? 3 : 2) : 0;
  return slot + 2 * (GraphFilter_SizeExponent(height) + 18 * (GraphFilter_SizeExponent(width) + 18 * kind));
}

int GraphFilter_D3D9_GetWorkGraph(int isFloat, int channelBits, int width, int height, int slot) {
  const int we = GraphFilter_SizeExponent(width), he = GraphFilter_SizeExponent(height);
  // A reference into the table, since the new handle is stored through it and its address is
  // handed on below. That address must belong to the static table; a local variable would be gone
  // while the graph lives on.
  int32_t& entry = FilterWorkGraphTable_D3D9[GraphFilter_D3D9_WorkGraphEntry(isFloat, channelBits, width, height, slot)];
  // The number alone is not enough: the graph behind it may have been deleted since, so the record
  // is looked up before the entry is reused.
  if (entry >= 0 && Graphics_GetGraphRecord(entry)) return entry;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParamsEx(&p, 32, 1);
  p.FloatType = isFloat ? 1 : 0;
  p.RenderTargetFloat = p.FloatType;
  if (isFloat) {
    p.ChannelCount = 4;
    // Every depth other than 32 becomes 16, the same choice WorkGraphEntry makes. The two must
    // agree, or an entry would hand out a graph of another format than its index says.
    p.ChannelBits = channelBits == 32 ? 32 : 16;
  }
  // The size is a power of two on each side, so one graph serves all sizes with the same
  // exponents. A result may therefore fill only part of it, and coordinates have to be divided by
  // the texture's size, not by the result's.
  entry = Graphics_MakeGraphHandle(&p, 1 << we, 1 << he, 0, 0, 0, 0, nullptr);
  if (entry < 0) {
    // Any failure code is stored as -1, so the next request tries to create the graph again.
    entry = -1;
    Log_AddFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << we, 1 << he);
    return -1;
  }
  Handle_SetDeleteFlagPtr(entry, &entry);
  return entry;
}

// ---- The drawing state around a run ----

void GraphFilter_D3D9_SaveDrawState(FILTER_DRAW_STATE_SAVE* save, int mode) {
  const int slots = std::clamp(GraphicsDeviceCaps.RenderTargetSlots, 1, 8);
  for (int i = 0; i < 8; ++i) save->renderTargets[i] = i < slots ? D3D9State.renderTargets[i] : nullptr;
  // With the further targets unbound a pass writes to target 0 alone, which DrawQuad and the
  // source copy set for themselves.
  for (int i = 1; i < slots; ++i) Graphics_D3D9_StateSetRenderTarget(nullptr, i);
  save->zEnable = DrawState.zEnable3D;
  save->blendMode = DrawState.blendMode;
  save->blendParam = DrawState.blendParam;
  save->samplingMode = DrawState.samplingMode;
  save->alphaTestMode = DrawState.alphaTestMode;
  save->alphaTestRef = DrawState.alphaTestRef;
  save->fogEnable = DrawState.fogEnable;
  // The state keeps lighting as an off flag; it is turned round here so that the restore can hand
  // it directly to Graphics_SetLightingEnable.
  save->lightingEnable = LightState.lightingOff ? 0 : 1;
  Graphics_SetZBufferEnable(0);
  // Mode 14 makes the program's output, alpha included, replace the target.
  Graphics_SetBlendMode(mode ? mode : 14, 255);
  // Without programs the run's only draw is the software result's blit, placed pixel for pixel:
  // bilinear sampling would take a trace of the wrapped texels at its edges.
  Graphics_SetSamplingMode(GraphicsHw_ShadersReady() == 1 ? 1 : 0);
  Graphics_SetAlphaTest(8, 0);
  Graphics_EnableFog(0);
  Graphics_SetLightingEnable(0);
  save->depthStencil = nullptr;
  if (Graphics_D3D9_HasDevice()) {
    // A successful query adds a reference to the surface, which the save area owns until
    // RestoreDrawState releases it. On failure the pointer stays null and nothing is released
    // later.
    if (Graphics_D3D9_DeviceGetDepthStencilSurface(&save->depthStencil) != D3D_OK) save->depthStencil = nullptr;
    // Direct3D 9 needs a depth surface at least as large as the render target, and a work graph
    // can be larger than the screen's. The passes draw without depth, so it is detached.
    Graphics_D3D9_DeviceSetDepthStencilSurface(nullptr);
  }
}

void GraphFilter_D3D9_RestoreDrawState(FILTER_DRAW_STATE_SAVE* save) {
  if (Graphics_D3D9_HasDevice()) {
    // The surface is set on the device before its saved reference is released, so it cannot be
    // destroyed in between. Clearing the pointer afterwards keeps a repeated restore from
    // releasing it twice.
    Graphics_D3D9_DeviceSetDepthStencilSurface(save->depthStencil);
    if (save->depthStencil) Graphics_ReleaseComObject(save->depthStencil);
    save->depthStencil = nullptr;
  }
  for (int i = 0; i < 8; ++i)
    if (save->renderTargets[i]) Graphics_D3D9_StateSetRenderTarget(save->renderTargets[i], i);
  // Setting render target 0 resets the Direct3D 9 viewport to the whole surface. The drawing area
  // is therefore set again after the targets, never before them, with force raised for just that
  // call.
  D3D9State.force = 1;
  const int* a = DrawState.drawArea;
  Graphics_D3D9_StateSetViewportRect(a[0], a[1], a[2], a[3]);
  D3D9State.force = 0;
  Graphics_SetLightingEnable(save->lightingEnable);
  Graphics_EnableFog(save->fogEnable);
  Graphics_SetAlphaTest(save->alphaTestMode, save->alphaTestRef);
  Graphics_SetSamplingMode(save->samplingMode);
  Graphics_SetBlendMode(save->blendMode, save->blendParam);
  Graphics_SetZBufferEnable(save->zEnable);
}

void GraphFilter_D3D9_RestoreShaderState(const FILTER_SHADER_STATE_SAVE* save) {
  // A saved 0 means that no texture was set and is turned into -1, the value that clears a slot.
  for (int i = 0; i < save->count && i < 2; ++i) Graphics_SetShaderTexture(i, save->textures[i] ? save->textures[i] : -1);
  Graphics_SetUserVertexShader(save->vertexShader);
  Graphics_SetUserPixelShader(save->pixelShader);
}

// ---- Passes ----

int GraphFilter_D3D9_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params) {
  if (info->BlendRun) {
    info->PassCount = 1;
    info->WorkGraphFlag = 0;
  } else {
    info->PassCount = 0;
    // Hsb has two type numbers, plain and premultiplied, and both need the same pass count. A hue
    // mode of 1 does its work in one pass; the other modes convert to HSB in the first pass and
    // back to RGB in the second.
    const bool hsb = info->Type == VZ_GRAPH_FILTER_HSB || info->Type == kHsbPremultipliedType;
    if (hsb && params && params->Hsb.HueMode == 1) info->PassCount = 1;
    if (info->Type == VZ_GRAPH_FILTER_GRADIENT_MAP && info->DrawTargetRecord && params &&
        params->GradientMap.MapGraph == info->DrawTargetRecord->Header.Handle) {
      // The map is read as drawn so far.
      Graphics_D3D9_EndSceneIfOpen();
      // When the gradient map is also the draw target, recent drawing may be only in its
      // multisample surface. The resolve brings it into the texture that the filter will sample,
      // and it has to come before the run changes any target.
      Graphics_D3D9_ResolveMsaaSurface(Graphics_D3D9_FirstTile(info->DrawTargetRecord), 0);
    }
    if (info->PassCount == 0) info->PassCount = info->Type == VZ_GRAPH_FILTER_GAUSS || hsb ? 2 : 1;
    info->WorkGraphFlag = info->Type == VZ_GRAPH_FILTER_GAUSS ? 1 : 0;
  }
  info->WorkGraphFlag = 1;
  // Without programs the run has one draw, the blit of the software result, whatever the filter
  // type would ask for.
  if (GraphicsHw_ShadersReady() == 0) info->PassCount = 1;
  GraphFilter_ResetPassPlaces(info, params);
  // The resolve above may have closed the scene, so it is opened again here if needed.
  Graphics_D3D9_BeginSceneIfNeeded();
  // A nonzero AlphaBlendFlag is itself the blend mode for the passes; 0 selects the replacing
  // mode.
  GraphFilter_D3D9_SaveDrawState(&FilterDrawStateSave_D3D9, info->AlphaBlendFlag);
  return 0;
}

int GraphFilter_D3D9_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph) {
  // Picks the graphs one pass reads and writes. sourceGraph is written only when the source had to
  // be copied; otherwise the caller's value stands.
  FILTER_END source, dest{};
  if (!Resolve(info->SourceGraph, &source)) return -1;
  const bool screen = info->DestGraph == DRAW_SCREEN_BACK;
  if (!screen && !Resolve(info->DestGraph, &dest)) return -1;
  // The screen is not resolved here, so its depth is filled in by hand. Together with the zeroed
  // float flag, an intermediate pass for the screen gets an integer work graph.
  if (screen) dest.channelBits = 8;
  if (GraphicsHw_ShadersReady() == 0) {
    *destGraph = info->DestGraph;
    return 0;
  }
  const GRAPH_RECORD* g = source.graph;
  // A texture cannot be read while it is the render target, and a graph that is not drawable
  // cannot be a target at all. In both cases the pass draws into a work graph and CheckDest has
  // the result copied back.
  const bool needsWork = g && !screen && (info->SourceGraph == info->DestGraph || !dest.drawable);
  // The parities are equal for every second pass counted back from the one before the last. With
  // two passes, pass 0 goes to a work graph and pass 1 does not; with a single pass, 0 and 1
  // differ and the pass is final.
  const bool intermediate = info->WorkGraphFlag == 1 && (info->PassIndex & 1) == (info->PassCount & 1);
  // A pass samples one texture and counts from its origin, so a source split over several tiles,
  // or placed away from (0, 0), is first assembled in a work graph. Only pass 0 checks this.
  const bool copySource =
      g && info->PassIndex == 0 &&
      (g->Orig->TileCount != 1 || (g->PartCount > 0 && (g->Parts[0].TexX != 0 || g->Parts[0].TexY != 0)));
  int workWidth = 0, workHeight = 0;
  if (copySource) {
    workWidth = g->Width;
    workHeight = g->Height;
  } else {
    Graphics_QueryGraphTextureSize(info->SourceGraph, &workWidth, &workHeight);
  }
  GraphFilter_NotePassPlace(info, intermediate);
  GraphFilter_CoverPassResult(info, &workWidth, &workHeight);
  int copySlot = 0;
  if (!needsWork && !intermediate) {
    *destGraph = info->DestGraph;
  } else {
    const int slot = intermediate ? 0 : 1;
    const int work = GraphFilter_D3D9_GetWorkGraph(dest.isFloat, dest.channelBits, workWidth, workHeight, slot);
    if (work < 0) return -1;
    *destGraph = work;
    // The source copy takes the slot the result does not use. With equal format and size both
    // would otherwise get the same graph, and the pass would read what it is writing.
    copySlot = 1 - slot;
  }
  if (copySource) {
    // The copy follows the source's format, while the work graph for the result above follows the
    // destination's.
    const int work = GraphFilter_D3D9_GetWorkGraph(source.isFloat, source.channelBits, g->Width, g->Height, copySlot);
    FILTER_END into;
    if (work < 0 || !Resolve(work, &into) || !into.surface) return -1;
    *sourceGraph = work;
    // Every piece of the source at its place within the graph.
    Graphics_D3D9_StateSetRenderTarget(into.surface, 0);
    GRAPH_RECORD* record = Graphics_GetGraphRecord(info->SourceGraph);
    for (int i = 0; record && i < record->PartCount; ++i) {
      const GRAPH_DRAW_PART& part = record->Parts[i];
      if (!part.Tile) continue;
      const float tw = float(part.Tile->TexWidth > 0 ? part.Tile->TexWidth : 1);
      const float th = float(part.Tile->TexHeight > 0 ? part.Tile->TexHeight : 1);
      // Positions come from the part's place in the graph, coordinates from its place in its own
      // tile. A 44 pixel wide part at DstX 256 and TexX 0 in a 64 pixel wide tile is drawn from x
      // 256 to 300 with u from 0 to 0.6875.
      const float x1 = float(part.DstX), y1 = float(part.DstY), x2 = x1 + float(part.Width), y2 = y1 + float(part.Height);
      const float u1 = float(part.TexX) / tw, v1 = float(part.TexY) / th;
      const float u2 = float(part.TexX + part.Width) / tw, v2 = float(part.TexY + part.Height) / th;
      VERTEX_2D v[4] = {Corner(x1, y1, u1, v1), Corner(x2, y1, u2, v1), Corner(x1, y2, u1, v2), Corner(x2, y2, u2, v2)};
      CopyStrip(v, record, i);
    }
  }
  return 0;
}

int GraphFilter_D3D9_EndRectBlt() {
  GraphFilter_D3D9_RestoreDrawState(&FilterDrawStateSave_D3D9);
  return 0;
}

int GraphFilter_D3D9_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult) {
  // After a failed body, or without programs, there is no work graph result to bring back.
  if (bodyResult < 0 || GraphicsHw_ShadersReady() != 1) return 0;
  // Nothing is left to do when the last pass drew into the destination itself. With the work graph
  // flag at 1 this also needs source and destination to differ; a run on one and the same graph is
  // copied back.
  if ((info->WorkGraphFlag != 1 || info->SourceGraph != info->DestGraph) && lastDest == info->DestGraph) return 0;
  GraphFilter_CopyResultBack(info, lastDest);
  return 0;
}

int GraphFilter_D3D9_DrawQuad(FILTER_RUN_INFO* info, int divisor, const float* vertices) {
  FILTER_END source, dest;
  if (!Resolve(info->SourceGraph, &source)) return -1;
  if (!Resolve(info->DestGraph, &dest) || !dest.surface) return -1;
  if (Graphics_D3D9_StateSetRenderTarget(dest.surface, 0) != 0) return -1;

  // x, y, z, rhw, diffuse, specular, the source and the blend coordinates.
  struct PLAIN_VERTEX {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v, bu, bv;
  };
  static_assert(sizeof(PLAIN_VERTEX) == 40, "the plain filter vertex is 40 bytes");
  PLAIN_VERTEX quad[4]{};
  const int w = GraphFilter_SourceWidth(info), h = GraphFilter_SourceHeight(info);
  if (!vertices) {
    int from[4], to[4];
    GraphFilter_QuadRects(info, divisor, from, to);
    float tw, th;
    GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
    for (int i = 0; i < 4; ++i) {
      // Bit 0 of the corner number picks right over left and bit 1 bottom over top. This gives top
      // left, top right, bottom left, bottom right, the order a two-triangle strip needs.
      const int x = i & 1 ? 2 : 0, y = i & 2 ? 3 : 1;
      quad[i] = {float(to[x]) - 0.5f, float(to[y]) - 0.5f, 0.0f, 1.0f, 0xFFFFFFFFu, 0, float(from[x]) / tw,
                 float(from[y]) / th, 0.0f, 0.0f};
    }
  }
  if (info->BlendRun) {
    // The blend source has to be a graph: the screen or a shadow map ends the draw here.
    GRAPH_RECORD* blend = Graphics_GetGraphRecord(info->BlendGraph);
    if (!blend) return -1;
    if (!vertices) {
      float r[4];
      // A BlendParam1 of 0 stretches the whole blend graph over the quad. Otherwise the area
      // starts at BlendLeft and BlendTop, moved by the graph's place in its texture.
      if (info->BlendParam1 == 0) {
        GraphCoords(blend, r);
      } else {
        int btw = 1, bth = 1;
        Graphics_QueryGraphTextureSize(info->BlendGraph, &btw, &bth);
        const float fw = float(btw > 0 ? btw : 1), fh = float(bth > 0 ? bth : 1);
        const int ox = blend->PartCount > 0 ? blend->Parts[0].TexX : 0;
        const int oy = blend->PartCount > 0 ? blend->Parts[0].TexY : 0;
        r[0] = float(info->BlendLeft + ox) / fw;
        r[1] = float(info->BlendTop + oy) / fh;
        // With BlendParam4 set, the right and bottom edges are given and the area is scaled to the
        // quad. Without it the area is as large as the source: BlendLeft 16, a source width of 32
        // and a 64 pixel wide texture at offset 0 give 0.25 to 0.75.
        if (info->BlendParam4 != 0) {
          r[2] = float(info->BlendParam2 + ox) / fw;
          r[3] = float(info->BlendParam3 + oy) / fh;
        } else {
          r[2] = float(info->BlendLeft + ox + w) / fw;
          r[3] = float(info->BlendTop + oy + h) / fh;
        }
      }
      for (int i = 0; i < 4; ++i) {
        quad[i].bu = r[i & 1 ? 2 : 0];
        quad[i].bv = r[i & 2 ? 3 : 1];
      }
    }
    // Slot 1 is filled here for blend runs, which is why the blend bodies pass Run no second
    // texture but still ask it to save two slots.
    Graphics_SetShaderTexture(1, info->BlendGraph);
  }
  Graphics_SetShaderTexture(0, info->SourceGraph);

  // The quad goes directly to the device and not through the batch, so queued vertices and model
  // draws are sent first to keep the drawing order.
  GraphicsHw_FlushVertexBatch(0);
  if (Model_IsDrawPending()) Model_FlushPendingDraw();
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_PrepareShaderDraw(0, -1, 1, 1);
  // Caller vertices are 84 bytes: 16 for the position, 4 for the colour and 8 pairs of 8 bytes.
  // The flexible vertex format and the stride have to change together with that layout.
  if (vertices) {
    Graphics_D3D9_StateSetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8);
    Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, 84);
  } else {
    Graphics_D3D9_StateSetFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    Graphics_D3D9_DeviceDrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PLAIN_VERTEX));
  }
  ++D3D9Front.drawCalls;
  // The next pass, or the copy back, reads the texture, so the multisample surface is resolved
  // right after the draw. The scene is closed for this, and the next draw opens it again.
  if (dest.tile && dest.tile->multisampleSurface) {
    Graphics_D3D9_EndSceneIfOpen();
    Graphics_D3D9_ResolveMsaaSurface(dest.tile, 0);
  }
  return 0;
}

// ---- Colour filters ----

int GraphFilter_D3D9_Mono(FILTER_RUN_INFO* info, float cb, float cr) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_MONO);
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_MonoRegisters(cb, cr, r);
  return Run(shader, info, r, 2);
}

int GraphFilter_D3D9_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                                const FLOAT_COLOR* fillColor, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  // Any comparison other than 5 counts as less. The three choices form an offset from 0 to 7:
  // greater, filled and premultiplied give (2 + 1) * 2 + 1 = 7, which is
  // BrightClipFillGreater_PMA.pso.
  const int greater = compareKind == 5 ? 1 : 0, fill = fillFlag == 1 ? 1 : 0;
  const int shader = EntryShader(FILTER_ENTRY_BRIGHT_CLIP + (greater * 2 + fill) * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_BrightClipRegisters(threshold, fillColor, r);
  if (!fill) GraphFilter_KeepClippedPixels(info);
  return Run(shader, info, r, fillColor ? 3 : 2);
}

int GraphFilter_D3D9_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_BRIGHT_SCALE + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[1][4];
  GraphFilter_BrightnessScaleRegister(lowLevel, highLevel, r[0]);
  return Run(shader, info, r, 1);
}

int GraphFilter_D3D9_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                         int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  // Variant 2 is the single-pass program and matches the one pass BeginRectBlt sets for hue mode
  // 1. Otherwise the pass number chooses: 0 converts to HSB, 1 converts back. The registers are
  // the same for both passes.
  const int variant = hueMode == 1 ? 2 : std::clamp(info->PassIndex, 0, 1);
  const int shader = EntryShader(FILTER_ENTRY_HSB + variant * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_HsbRegisters(hue, saturation, brightness, r);
  return Run(shader, info, r, 3);
}

int GraphFilter_D3D9_Invert(FILTER_RUN_INFO* info, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_INVERT + Premul(premultiplied));
  // With a row count of 0, Run neither writes nor clears registers, so the null pointer is not
  // read.
  return shader < 0 ? -1 : Run(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_Level(FILTER_RUN_INFO* info, float low, float high, float, float outLow, float outHigh,
                           int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_LEVEL + Premul(premultiplied));
  if (shader < 0) return -1;
  // The input range is passed as a reciprocal so that the program can multiply: low 0.25 and high
  // 0.75 give 2.0. The two levels must differ, because equal ones make the factor infinite. The
  // gamma argument takes no part here.
  const float r[1][4] = {{low, 1.0f / (high - low), outLow, outHigh}};
  return Run(shader, info, r, 1, 2, FilterShaderTable.Handle[FILTER_SHADER_LEVEL_GRAPH]);
}

int GraphFilter_D3D9_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                              const FLOAT_COLOR* lightColor, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_TWO_COLOR + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_TwoColorRegisters(threshold, darkColor, lightColor, r);
  return Run(shader, info, r, 3);
}

int GraphFilter_D3D9_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_GRADIENT_MAP + (reverse ? 1 : 0) * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_GradientMapRegisters(mapGraph, r);
  return Run(shader, info, r, 2, 2, mapGraph);
}

int GraphFilter_D3D9_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_REPLACEMENT + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_ReplacementRegisters(targetColor, newColor, r);
  return Run(shader, info, r, 2);
}

int GraphFilter_D3D9_PremultipliedAlpha(FILTER_RUN_INFO* info) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_PREMUL_ALPHA);
  return shader < 0 ? -1 : Run(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_InterpolatedAlpha(FILTER_RUN_INFO* info) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(FILTER_ENTRY_INTERP_ALPHA);
  return shader < 0 ? -1 : Run(shader, info, nullptr, 0);
}

int GraphFilter_D3D9_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  // The two flags pick one of four programs. Right half without a chroma graph gives offset 2,
  // Y2uv2ToRgb_RRA.pso; with a chroma graph it gives offset 3, Y2uv1ToRgb_RRA.pso.
  const int rightHalf =
      info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_RH || info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH ? 1 : 0;
  const int chroma = chromaGraph >= 0 ? 1 : 0;
  const int shader = EntryShader(FILTER_ENTRY_YUV + rightHalf * 2 + chroma);
  if (shader < 0) return -1;
  float r[2][4];
  const int rows = GraphFilter_YuvRegisters(info, chromaGraph, rightHalf, r);
  // The chroma argument goes to slot 1 even when it is -1, which clears the slot.
  return Run(shader, info, r, rows, 2, chromaGraph);
}

// ---- Sampling and multi-pass filters ----

void GraphFilter_D3D9_GaussRegisters(int pass, int kernelSize, const float* weights, float tw, float th,
                                     int destBytes, float r[22][4]) {
  // Lays out all 22 registers: the texture size in 0, the weights in 1 to 4, the tap offsets in 5
  // to 20 and the integer destination flag in 21. Clearing first leaves zeros for weights a
  // smaller kernel does not use.
  std::memset(r, 0, sizeof(float) * 22 * 4);
  r[0][0] = tw;
  r[0][1] = th;
  const int n = kernelSize == 16 ? 8 : kernelSize == 32 ? 16 : 4;
  // Weights are packed four to a register, half the kernel size in number. A kernel of 16 has 8
  // weights in registers 1 and 2, and weight 5 lands in r[2][1].
  for (int k = 0; k < n; ++k) r[1 + k / 4][k % 4] = weights[k];
  for (int k = 0; k < 16; ++k) {
    const float o = GraphFilter_GaussOffset(k);
    // Pass 0 blurs along x and pass 1 along y. Offsets in texels are divided by the texture size,
    // since the program works in texture coordinates.
    r[5 + k][0] = pass == 1 ? 0.0f : o / tw;
    r[5 + k][1] = pass == 1 ? o / th : 0.0f;
  }
  r[21][0] = destBytes ? 1.0f : 0.0f;
}

bool GraphFilter_D3D9_GaussFillStrip(int destLeft, int destTop, int w, int h, int dtw, int dth, VERTEX_2D out[4]) {
  // The strip runs from the bottom edge of the result to the end of the texture and repeats the
  // last result row. A result 100 rows high at top 0 in a 128 row texture gives y 100 to 128 and v
  // = 99/128. If the result reaches the bottom, there is nothing to fill.
  const float x1 = float(destLeft), x2 = float(destLeft + w);
  const float y1 = float(destTop + h), y2 = float(dth);
  if (y2 <= y1) return false;
  const float v = float(destTop + h - 1) / float(dth);
  const float u1 = x1 / float(dtw), u2 = x2 / float(dtw);
  out[0] = Corner(x1, y1, u1, v);
  out[1] = Corner(x2, y1, u2, v);
  out[2] = Corner(x1, y2, u1, v);
  out[3] = Corner(x2, y2, u2, v);
  return true;
}

int GraphFilter_D3D9_Gauss(FILTER_RUN_INFO* info, int kernelSize, float, const float* weights) {
  if (!GraphicsHw_HasDevice()) return -1;
  FILTER_END source;
  if (!Resolve(info->SourceGraph, &source)) return -1;
  const int shader = EntryShader(FILTER_ENTRY_GAUSS + (kernelSize == 16 ? 1 : kernelSize == 32 ? 2 : 0));
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  FILTER_END dest;
  const bool destOk = Resolve(info->DestGraph, &dest);
  float r[22][4];
  GraphFilter_D3D9_GaussRegisters(info->PassIndex, kernelSize, weights, tw, th, destOk && !dest.isFloat, r);
  Run(shader, info, r, 22);
  // Only the horizontal pass needs the strip: the vertical pass that follows takes taps below the
  // last row and would otherwise read old contents of the work graph there.
  if (info->PassIndex == 0 && destOk && dest.graph && dest.surface) {
    int dtw = 1, dth = 1;
    Graphics_QueryGraphTextureSize(info->DestGraph, &dtw, &dth);
    int sx, sy, dx, dy;
    GraphFilter_PassPlace(info, &sx, &sy, &dx, &dy);
    VERTEX_2D strip[4];
    if (GraphFilter_D3D9_GaussFillStrip(dx, dy, GraphFilter_SourceWidth(info),
                                        GraphFilter_SourceHeight(info), dtw, dth, strip)) {
      // Nearest sampling: the strip's coordinate lies on the top edge of the last row's texels, where a
      // bilinear sample would average it with the row above.
      Graphics_D3D9_StateSetRenderTarget(dest.surface, 0);
      Graphics_SetSamplingMode(0);
      CopyStrip(strip, dest.graph);
      // Back to the mode SaveDrawState set for the run, which the vertical pass relies on.
      Graphics_SetSamplingMode(1);
    }
  }
  return 0;
}

int GraphFilter_D3D9_DownScale(FILTER_RUN_INFO* info, int divisor) {
  if (!GraphicsHw_HasDevice()) return -1;
  if (!Graphics_GetGraphRecord(info->SourceGraph)) return -1;
  // Any divisor other than 4 or 8 uses the X2 program.
  const int index = divisor == 4 ? 1 : divisor == 8 ? 2 : 0;
  const int shader = EntryShader(FILTER_ENTRY_DOWN_SCALE + index);
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  // One tap a register.
  int taps[16][2];
  // The tap positions come in texels and are turned into texture coordinates below. The array and
  // the registers hold 16 of them, so count must not exceed that.
  const int count = GraphFilter_DownScaleTaps(divisor, taps);
  float r[16][4] = {};
  for (int i = 0; i < count; ++i) {
    r[i][0] = float(taps[i][0]) / tw;
    r[i][1] = float(taps[i][1]) / th;
  }
  return Run(shader, info, r, count, 1, -2, divisor);
}

namespace {

int Rescale(FILTER_RUN_INFO* info, int entry, int width, int height, bool bicubic) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  const int shader = EntryShader(entry);
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  // The second register holds the horizontal step in texture coordinates, two texels for bicubic
  // and one for Lanczos.
  const float r[2][4] = {{tw, th, 0.0f, 0.0f}, {(bicubic ? 2.0f : 1.0f) / tw, 0.0f, 0.0f, 0.0f}};
  // x, y, z, rhw, colour, eight coordinate pairs: the whole source texture, pair j moved by its tap.
  float dx[8], dy[8];
  const int pairs = GraphFilter_RescaleOffsets(bicubic, dx, dy);
  float corners[4][21] = {};
  for (int i = 0; i < 4; ++i) {
    const bool right = i & 1, bottom = i & 2;
    float* v = corners[i];
    v[0] = (right ? float(width) : 0.0f) - 0.5f;
    v[1] = (bottom ? float(height) : 0.0f) - 0.5f;
    v[3] = 1.0f;
    const uint32_t white = 0xFFFFFFFFu;
    // The colour field is a 32-bit integer inside a float array. Its bits are copied, because an
    // assignment would convert the number to a float and change them.
    std::memcpy(&v[4], &white, 4);
    for (int j = 0; j < pairs; ++j) {
      // Each pair spans the whole texture and is shifted by its own tap offset, so the
      // neighbouring texels reach the program already interpolated. Pairs beyond the count stay
      // zero.
      v[5 + 2 * j] = (right ? 1.0f : 0.0f) + dx[j] / tw;
      v[6 + 2 * j] = (bottom ? 1.0f : 0.0f) + dy[j] / th;
    }
  }
  return Run(shader, info, r, 2, 1, -2, 1, &corners[0][0]);
}

}  // namespace

int GraphFilter_D3D9_Bicubic(FILTER_RUN_INFO* info, int width, int height) {
  return Rescale(info, FILTER_ENTRY_BICUBIC, width, height, true);
}

int GraphFilter_D3D9_Lanczos3(FILTER_RUN_INFO* info, int width, int height) {
  return Rescale(info, FILTER_ENTRY_LANCZOS, width, height, false);
}

// ---- Blends and the channel mix ----

int GraphFilter_D3D9_Blend(FILTER_RUN_INFO* info) {
  if (!GraphicsHw_HasDevice()) return -1;
  // The type is added directly to the first blend entry, so one out of range would select a
  // program of another filter.
  if (info->Type < 0 || info->Type > VZ_GRAPH_BLEND_LAST) return -1;
  const int shader = EntryShader(FILTER_ENTRY_BLEND + info->Type);
  if (shader < 0) return -1;
  const float ratio = info->BlendLevel;
  const float r[2][4] = {{ratio, ratio, ratio, ratio}, {1.0f, 1.0f, 1.0f, 1.0f}};
  return Run(shader, info, r, 2, 2);
}

int GraphFilter_D3D9_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied) {
  if (!GraphicsHw_HasDevice()) return -1;
  Graphics_SetSamplingMode(0);
  int sel[4] = {srcR, srcG, srcB, srcA};
  int swap = 0;
  char name[65];
  // The selection is shared with the Direct3D 11 back end. It may change the selectors and ask for
  // swapped graphs, so sel, not the original arguments, goes into the registers.
  int entry = GraphFilter_D3D11_ChannelMixEntry(sel, premultiplied, &swap, name);
  if (entry >= FILTER_ENTRY_MIX_PREBUILT) {
    // This back end holds no prebuilt mixes: the general program takes the selectors instead.
    entry = FILTER_ENTRY_MIX_GENERAL + Premul(premultiplied);
    // An empty name sends the lookup below to the table entry's own file; a name left over here
    // would load the wrong program into the general entry.
    name[0] = 0;
  }
  int shader = FilterShaderTable.Handle[entry];
  if (shader < 0) {
    shader = name[0] ? ShaderOf(entry, name, u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s") : EntryShader(entry);
    if (shader < 0) return -1;
  }
  // The program expects the two graphs in the other order. They are swapped for this draw only,
  // and swapped back with no return in between, so the caller finds info as it was.
  if (swap) std::swap(info->SourceGraph, info->BlendGraph);
  // The selectors travel as floats. Half is added so that each lies in the middle between two
  // whole numbers, 3 as 3.5, and a small rounding error cannot turn it into its neighbour.
  const float r[2][4] = {{info->BlendLevel, info->BlendLevel, info->BlendLevel, info->BlendLevel},
                         {float(sel[0]) + 0.5f, float(sel[1]) + 0.5f, float(sel[2]) + 0.5f, float(sel[3]) + 0.5f}};
  Run(shader, info, r, 2, 2);
  if (swap) std::swap(info->SourceGraph, info->BlendGraph);
  return 0;
}

}  // namespace VuZor
