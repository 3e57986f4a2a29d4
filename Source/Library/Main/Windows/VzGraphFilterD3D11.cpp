// The graph filters on the Direct3D 11 back end. Every body picks its program from the filter shader
// table (made from the filter archive on first use), writes its registers into the filter constant
// buffer and draws one quad through the copy pipeline, which puts the device state back itself.
#include "VzGraphFilterD3D11.h"

#include "RoVirozeru.h"
#include "RoVirozeruD3D11.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruD3D11Shader.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzArchive_.h"
#include "VzBaseImage.h"
#include "VzChar.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterHwCommon.h"
#include "VzGraphicsHw.h"
#include "VzHandle.h"
#include "VzLog.h"
#include "VzMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace VuZor {

// Group by group as the bodies index them: single filters, then the blends, the general channel
// mix and the channel letters the run-time mix names are built from.
const char* const GraphFilter_D3D11_ShaderNames[GRAPH_FILTER_D3D11_NAME_COUNT] = {
    "Mono.pso", "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso", "DownScaleX2.pso",
    "DownScaleX4.pso", "DownScaleX8.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso", "BrightClipFillLess_PMA.pso",
    "BrightClipGreater.pso", "BrightClipGreater_PMA.pso", "BrightClipFillGreater.pso",
    "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso", "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso",
    "Hsb_HSB_HLOCK_PMA.pso", nullptr, nullptr,
    "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso", "Replacement.pso",
    "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso", "Bicubic.pso", "Lanczos3.pso",
    "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", "FloatColorScale.pso", nullptr,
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

// One slot per combination of pixel kind, width exponent, height exponent and slot number, filled
// by GraphFilter_D3D11_GetWorkGraph. Work graphs stay in the table between filter runs, so their
// content is whatever the last user of the same slot left there.
int32_t FilterWorkGraphTable_D3D11[GRAPH_FILTER_D3D11_WORK_GRAPHS] = {};

namespace {

// The table starts empty (-1); a static initialiser keeps that before any run.
const bool g_workTableCleared = [] {
  // The array itself starts as zeros, and a zero would pass the entry >= 0 test in GetWorkGraph as
  // if it were a graph handle. Only a negative value means that no graph has been made yet.
  std::fill(std::begin(FilterWorkGraphTable_D3D11), std::end(FilterWorkGraphTable_D3D11), -1);
  return true;
}();

// ---- Shaders on first use ----

int ShaderOf(int entry, const char* name, const char16_t* format = u"フィルター用シェーダーの作成に失敗しました %s") {
  // The entry number is the place of the program in the shared table and the name is what gets
  // loaded for it, so a caller must always pair the same entry with the same name. The %s in the
  // log text takes the name.
  return GraphFilter_ShaderOnFirstUse(entry, name, GraphFilter_D3D11_LoadShader, format);
}

int EntryShader(int entry) { return ShaderOf(entry, GraphFilter_D3D11_EntryName(entry)); }

// ---- Registers ----

void WriteRegisters(const float (*rows)[4], int count) {
  // Each row is one four-float register, 16 bytes; the largest set is the 74 rows of the first
  // SSAO pass, 1184 bytes, and the buffer copy must have room for it. Rows past count keep their
  // earlier values, so a program must not read further than its body writes. Without a buffer
  // nothing is written and the draw goes on.
  D3D11_CONSTANT_BUFFER* buffer = D3D11State.constantBuffers[D3D11_CB_FILTER];
  if (!buffer || !buffer->copy) return;
  std::memcpy(buffer->copy, rows, sizeof(float) * 4 * size_t(count));
  buffer->dirty = 1;
  Graphics_D3D11_ConstantBufferUpload(buffer);
}

// ---- Graphs and shadow maps as textures ----

struct FILTER_TEXTURE {
  // Graph and shadow are both null for the screen, which is how callers tell it from a graph. The
  // pointers are borrowed from the graph, shadow map or screen records and nothing is released
  // here, so a value of this type should not outlive the run.
  GRAPH_RECORD* graph;
  SHADOWMAP_RECORD* shadow;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* target;
  ID3D11Texture2D* depthTexture;
  ID3D11ShaderResourceView* depthView;
  int isFloat;
  int drawable;
  int left, top, width, height;  // the graph's rectangle within its texture
};

// Turns a handle into the texture objects behind it: first the back screen, then graphs, then
// shadow maps. The structure is cleared before anything else, so after a false result its pointers
// can still be tested. For the screen the rectangle stays at zero, as the copy takes its place
// from the run information instead.
bool Resolve(int handle, FILTER_TEXTURE* t) {
  *t = {};
  if (handle == DRAW_SCREEN_BACK) {
    // A substitute back buffer, when there is one, stands for the screen ahead of the first
    // window's own back buffer.
    const D3D11_SUB_BACK_BUFFER& sub = D3D11SubBackBuffer;
    if (sub.texture) {
      t->texture = sub.texture;
      t->view = sub.view;
      t->target = sub.targetView;
    } else {
      const D3D11_OUTPUT_WINDOW& w = D3D11OutputWindows.slots[0];
      t->texture = w.backBuffer;
      t->view = w.view;
      t->target = w.targetView;
    }
    // While the screen is drawn masked, its drawing lands on the mask's drawing texture, and so does
    // a filter's result: the end of the masked draw brings it to the screen where the mask is open.
    const D3D11_MASK_DRAW_SURFACE& masked = D3D11MaskDrawSurface;
    // The mask texture takes over only while the current render target is neither a graph nor a
    // shadow map, which means the screen itself is being drawn to. With a graph as target the mask
    // texture is not where the screen's drawing goes.
    const int target = DrawState.renderTarget[0];
    if (MaskState.inEffect && masked.texture && masked.view && masked.targetView && !Graphics_GetGraphRecord(target) &&
        !Graphics_GetShadowMapRecord(target, 0)) {
      t->texture = masked.texture;
      t->view = masked.view;
      t->target = masked.targetView;
    }
    t->drawable = 1;
    return t->texture != nullptr;
  }
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(handle)) {
    if (!g->Orig || g->Orig->TileCount <= 0) return false;
    // Only the first tile is looked at. A graph split over several tiles is first joined into one
    // work graph by GraphFilter_D3D11_PrepareWorkScreen, so the quad then sees a single texture.
    const D3D11_ORIG_TEXTURE* o = Graphics_D3D11_TileTexture(&g->Orig->Tiles[0]);
    if (!o || !o->texture || !o->view) return false;
    t->graph = g;
    t->texture = o->texture;
    t->view = o->view;
    t->target = o->targetViews ? o->targetViews[0] : nullptr;
    t->depthTexture = o->depthTexture;
    t->depthView = o->depthView;
    t->isFloat = g->Orig->Desc.FloatType ? 1 : 0;
    // A graph counts as drawable only if it was made as a render target and its first target view
    // exists; otherwise PrepareWorkScreen sends the result to a work graph.
    t->drawable = g->Orig->Desc.RenderTarget && t->target ? 1 : 0;
    // A graph can be a cut-out of a larger texture, so its first part gives the offset. DrawQuad
    // adds it to the rectangle of the second texture: a graph 100 wide whose part begins at x = 64
    // is read from 64 to 164.
    t->left = g->PartCount > 0 ? g->Parts[0].TexX : 0;
    t->top = g->PartCount > 0 ? g->Parts[0].TexY : 0;
    t->width = g->Width;
    t->height = g->Height;
    return true;
  }
  if (SHADOWMAP_RECORD* s = Graphics_GetShadowMapRecord(handle, 0)) {
    const D3D11_SHADOWMAP_TEXTURE* m = Graphics_D3D11_ShadowMapTexture(s);
    if (!m || !m->texture || !m->view) return false;
    t->shadow = s;
    t->texture = m->texture;
    t->view = m->view;
    t->target = m->targetView;
    t->depthTexture = m->depthTexture;
    t->isFloat = m->floatType ? 1 : 0;
    t->drawable = t->target ? 1 : 0;
    // The size comes from the texture description, and the offset stays 0 because a shadow map
    // fills its whole texture.
    D3D11_TEXTURE2D_DESC d{};
    Graphics_D3D11_Texture2DGetDesc(m->texture, &d);
    t->width = int(d.Width);
    t->height = int(d.Height);
    return true;
  }
  return false;
}

D3D11_TEXTURE2D_DESC DescOf(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC d{};
  Graphics_D3D11_Texture2DGetDesc(texture, &d);
  return d;
}

// The body's common end: its registers, then the quad.
int Run(int shader, FILTER_RUN_INFO* info, const float (*rows)[4], int rowCount, int bilinear, int divisor = 1,
        int second = -1, int secondDepth = 0, const float* vertices = nullptr, int third = -1, int thirdWraps = 0) {
  // The registers have to be in the constant buffer before the quad is drawn, since all filters
  // share that one buffer. The result is 0 whatever the quad call answers, so a -1 from a body
  // that ends here means it stopped before this point.
  if (rowCount > 0) WriteRegisters(rows, rowCount);
  GraphFilter_D3D11_DrawQuad(shader, info, bilinear, divisor, second, secondDepth, vertices, third, thirdWraps);
  return 0;
}

int Premul(int flag) { return flag ? 1 : 0; }

}  // namespace

// ---- Names and programs ----

const char* GraphFilter_D3D11_EntryName(int e) {
  // The entry numbers of the shader table and the order of the name array differ, so each range is
  // moved by its own offset. Entry 14 gives n[5], the X4 downscale, and entry 8 gives n[12],
  // BrightClipGreater_PMA. Adding a name in the middle of the array shifts every later range and
  // needs all the offsets after it changed.
  const char* const* n = GraphFilter_D3D11_ShaderNames;
  if (e < 0) return nullptr;
  if (e <= 2) return n[1 + e];
  if (e <= 10) return n[7 + e - 3];
  if (e <= 12) return n[15 + e - 11];
  if (e <= 15) return n[4 + e - 13];
  if (e <= 21) return n[17 + e - 16];
  if (e == 22) return n[0];
  if (e <= 26) return n[23 + e - 23];
  // These entries have no file in the archive, and LoadShader answers a null name with -1. Entries
  // above 85 also come back null: the channel mix either builds their names itself or takes their
  // code from a table.
  if (e <= 28) return nullptr;
  if (e <= 30) return n[27 + e - 29];
  if (e <= 34) return n[29 + e - 31];
  if (e <= 36) return n[33 + e - 35];
  if (e <= 38) return n[35 + e - 37];
  if (e <= 42) return n[37 + e - 39];
  if (e <= 47) return n[41 + e - 43];
  if (e == 48) return nullptr;
  if (e == 49) return n[46];
  if (e <= 83) return n[48 + e - 50];
  if (e <= 85) return n[82 + e - 84];
  return nullptr;
}

// Finds the file in the filter archive held in memory and makes the program straight from the
// bytes at that position, without a copy of its own. Gives -1 when the archive is not open, the
// name is null, or the file is absent or empty.
int GraphFilter_D3D11_LoadShader(const char* name, int kind) {
  D3D11_SHADER_CODE& code = D3D11ShaderCode;
  if (!name || !code.filterArchive.InUse || !code.filterMemory) return -1;
  int position = 0, size = 0;
  if (Archive_GetFileInfo(&code.filterArchive, 32765, name, &position, &size) != 0 || size <= 0) return -1;
  return Graphics_CreateShaderFromBytes(kind, static_cast<const uint8_t*>(code.filterMemory) + position, size, 0, 0, 0);
}

// ---- Work graphs ----

int GraphFilter_D3D11_GetWorkGraph(int isFloat, int width, int height, int slot) {
  // Sizes are kept as powers of two, so runs of similar size share a graph. The index runs slot
  // first, then height, width and pixel kind: exponents 10 and 9, slot 1 and no float give 1 + 2 x
  // (9 + 18 x 10) = 379, a graph of 1024 x 512. Both exponents must stay below 18, or the index
  // runs into the neighbouring entries.
  const int we = GraphFilter_SizeExponent(width), he = GraphFilter_SizeExponent(height);
  int32_t& entry = FilterWorkGraphTable_D3D11[slot + 2 * (he + 18 * (we + 18 * (isFloat ? 1 : 0)))];
  // The handle is checked against its record as well, because a work graph may have been deleted
  // since it was stored; in that case a new one is made in the same slot.
  if (entry >= 0 && Graphics_GetGraphRecord(entry)) return entry;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParamsEx(&p, 32, 1);
  p.FloatType = isFloat ? 1 : 0;
  p.RenderTargetFloat = p.FloatType;
  entry = Graphics_MakeGraphHandle(&p, 1 << we, 1 << he, 0, 0, 0, 0, nullptr);
  if (entry < 0) {
    entry = -1;
    Log_AddFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << we, 1 << he);
    return -1;
  }
  // The reference points into the static table, so the address given to the handle stays valid
  // however long the graph lives.
  Handle_SetDeleteFlagPtr(entry, &entry);
  return entry;
}

// ---- Passes ----

int GraphFilter_D3D11_BeginRectBlt(FILTER_RUN_INFO* info, const FILTER_RUN_PARAMS* params) {
  // A blend run has to be told apart first: info->Type then holds a blend number, which means
  // something else than the filter numbers compared below. Gauss takes a horizontal and a vertical
  // pass, SSAO three passes, everything else a single one.
  if (info->BlendRun) {
    info->PassCount = 1;
    info->WorkGraphFlag = 0;
  } else if (info->Type == VZ_GRAPH_FILTER_GAUSS) {
    info->PassCount = 2;
    info->WorkGraphFlag = 1;
  } else if (info->Type == VZ_GRAPH_FILTER_SSAO) {
    info->PassCount = 3;
    info->WorkGraphFlag = 1;
  } else {
    info->PassCount = 1;
    info->WorkGraphFlag = 0;
  }
  if (GraphicsHw_ShadersReady() == 0) info->PassCount = 1;
  // With the source and destination corners apart, the work-graph flag is set even for a single
  // pass. CheckDest reads the same flag when it decides about copying back. This has to come
  // before the pass places are reset.
  if (info->SourceLeft != info->DestLeft || info->SourceTop != info->DestTop) info->WorkGraphFlag = 1;
  GraphFilter_ResetPassPlaces(info, params);
  return 0;
}

// Chooses where the current pass reads from and draws to. The destination is the real one or a
// work graph; the source is replaced only when its pieces had to be joined, and otherwise
// *sourceGraph keeps the caller's value. On failure the result is -1, and the outputs may already
// be partly set.
int GraphFilter_D3D11_PrepareWorkScreen(FILTER_RUN_INFO* info, int* sourceGraph, int* destGraph) {
  FILTER_TEXTURE source, dest{};
  if (!Resolve(info->SourceGraph, &source)) return -1;
  const bool screen = info->DestGraph == DRAW_SCREEN_BACK;
  if (!screen && !Resolve(info->DestGraph, &dest)) return -1;
  // Direct3D 11 cannot read a texture while the same texture is bound as render target, so a graph
  // filtered onto itself needs a work graph. A destination without a target view needs one for the
  // same draw.
  const bool needsWork = source.graph && !screen && (info->SourceGraph == info->DestGraph || !dest.drawable);
  // The passes alternate so that the last one is never intermediate, as PassCount - 1 always has
  // the other parity than PassCount. Gauss goes work graph, then destination; SSAO goes
  // destination, work graph, destination.
  const bool intermediate = info->WorkGraphFlag == 1 && (info->PassIndex & 1) == (info->PassCount & 1);
  const GRAPH_RECORD* g = source.graph;
  // The quad reads one texture from its corner, so a graph of several tiles, or one lying inside a
  // larger texture, is first laid out as a whole. This matters for the first pass only.
  const bool copySource = g && info->PassIndex == 0 &&
                          (g->Orig->TileCount != 1 || (g->PartCount > 0 && (g->Parts[0].TexX || g->Parts[0].TexY)));
  int workWidth = 0, workHeight = 0;
  if (copySource) {
    workWidth = g->Width;
    workHeight = g->Height;
  } else {
    // Without joining, the work graph must cover the whole source texture and not just the graph's
    // own rectangle, since source coordinates are used against the texture.
    const D3D11_TEXTURE2D_DESC d = DescOf(source.texture);
    workWidth = int(d.Width);
    workHeight = int(d.Height);
  }
  GraphFilter_NotePassPlace(info, intermediate);
  GraphFilter_CoverPassResult(info, &workWidth, &workHeight);
  int copySlot = 0;
  if (!needsWork && !intermediate) {
    *destGraph = info->DestGraph;
  } else {
    // The intermediate result takes slot 0 and the final one slot 1, and the joined source takes
    // the slot left over. With equal sizes and pixel kinds the two would otherwise be the same
    // graph, read and written in one draw.
    const int slot = intermediate ? 0 : 1;
    const int work = GraphFilter_D3D11_GetWorkGraph(dest.isFloat, workWidth, workHeight, slot);
    if (work < 0) return -1;
    *destGraph = work;
    copySlot = 1 - slot;
  }
  if (copySource) {
    const int work = GraphFilter_D3D11_GetWorkGraph(source.isFloat, g->Width, g->Height, copySlot);
    if (work < 0) return -1;
    FILTER_TEXTURE into;
    if (!Resolve(work, &into) || !into.target) return -1;
    *sourceGraph = work;
    // Every piece of the source at its place within the graph.
    for (int i = 0; i < g->PartCount; ++i) {
      const GRAPH_DRAW_PART& part = g->Parts[i];
      const D3D11_ORIG_TEXTURE* t = part.Tile ? Graphics_D3D11_TileTexture(part.Tile) : nullptr;
      if (!t || !t->texture || !t->view) continue;
      // Both rectangles have the same size, so the pixels are copied one to one without filtering.
      // Pieces whose tile has no texture are left out, and their area in the work graph keeps what
      // was there.
      const RECT from{part.TexX, part.TexY, part.TexX + part.Width, part.TexY + part.Height};
      const RECT to{part.DstX, part.DstY, part.DstX + part.Width, part.DstY + part.Height};
      Graphics_D3D11_StretchCopy(t->texture, t->view, &from, into.texture, into.target, &to, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  return 0;
}

int GraphFilter_D3D11_CheckDest(FILTER_RUN_INFO* info, int lastDest, int bodyResult) {
  // After a failed body nothing is copied, so the destination is not overwritten with a half-made
  // work graph. A copy is also left out when the last pass already drew into the destination,
  // unless the work-graph flag is set and source and destination are the same graph.
  if (bodyResult < 0) return 0;
  if ((info->WorkGraphFlag != 1 || info->SourceGraph != info->DestGraph) && lastDest == info->DestGraph) return 0;
  GraphFilter_CopyResultBack(info, lastDest);
  return 0;
}

// Draws one rectangle from the source into the destination with the given program. The constant
// buffer must already hold the program's registers. A second texture comes from the blend graph in
// a blend run and from secondGraph otherwise, a negative handle meaning none. Gives -1 without
// drawing when a handle cannot be resolved, the destination has no target view, or the handle is
// not a pixel shader.
int GraphFilter_D3D11_DrawQuad(int shader, FILTER_RUN_INFO* info, int bilinear, int divisor, int secondGraph,
                               int secondDepth, const float* vertices, int thirdGraph, int thirdWraps) {
  FILTER_TEXTURE source, dest;
  if (!Resolve(info->SourceGraph, &source) || !Resolve(info->DestGraph, &dest) || !dest.target) return -1;
  SHADER_RECORD* record = Graphics_GetShaderRecord(shader, 0);
  if (!record || record->kind != SHADER_KIND_PIXEL) return -1;
  ID3D11PixelShader* pixelShader = *static_cast<ID3D11PixelShader**>(record->backendData);
  if (!pixelShader) return -1;

  const int w = GraphFilter_SourceWidth(info), h = GraphFilter_SourceHeight(info);
  int from[4], to[4];
  GraphFilter_QuadRects(info, divisor, from, to);
  const RECT sourceRect{from[0], from[1], from[2], from[3]};
  const RECT destRect{to[0], to[1], to[2], to[3]};

  FILTER_TEXTURE second{};
  ID3D11Texture2D* secondTexture = nullptr;
  ID3D11ShaderResourceView* secondView = nullptr;
  RECT secondRect{};
  const int secondHandle = info->BlendRun ? info->BlendGraph : secondGraph;
  if (secondHandle >= 0) {
    // In a blend run the second texture must be a graph; a filter may also give a shadow map or,
    // with secondDepth, ask for the depth texture of its second handle.
    if (!Resolve(secondHandle, &second) || (info->BlendRun && !second.graph)) return -1;
    const bool depth = !info->BlendRun && secondDepth;
    secondTexture = depth ? second.depthTexture : second.texture;
    secondView = depth ? second.depthView : second.view;
    const int ox = second.left, oy = second.top;
    // Three ways to place the second texture: the whole graph, a rectangle whose right and bottom
    // edges are BlendParam2 and BlendParam3, or an area of the source's size from BlendLeft and
    // BlendTop. With BlendLeft 10, an offset of 64 and a source 100 wide, the last one reads x
    // from 74 to 174.
    if (info->BlendParam1 == 0) {
      secondRect = {ox, oy, ox + second.width, oy + second.height};
    } else if (info->BlendParam4 != 0) {
      secondRect = {info->BlendLeft + ox, info->BlendTop + oy, info->BlendParam2 + ox, info->BlendParam3 + oy};
    } else {
      secondRect = {info->BlendLeft + ox, info->BlendTop + oy, info->BlendLeft + ox + w, info->BlendTop + oy + h};
    }
  }
  FILTER_TEXTURE third{};
  if (thirdGraph >= 0 && !Resolve(thirdGraph, &third)) return -1;

  D3D11_CONSTANT_BUFFER* buffer = D3D11State.constantBuffers[D3D11_CB_FILTER];
  Graphics_D3D11_BindPSConstantBufferRecords(3, 1, &buffer);
  // The second texture, its view and its rectangle go together: without a view all three are
  // passed as null. The third texture is null unless a handle was given, because its structure
  // starts cleared.
  Graphics_D3D11_StretchCopy(source.texture, source.view, &sourceRect, dest.texture, dest.target, &destRect, bilinear,
                             info->AlphaBlendFlag == 1 ? 1 : 0, nullptr, pixelShader, secondView ? secondTexture : nullptr,
                             secondView, secondView ? &secondRect : nullptr, vertices, third.texture, third.view,
                             thirdWraps);
  return 0;
}

// ---- Colour filters ----

int GraphFilter_D3D11_Mono(FILTER_RUN_INFO* info, float cb, float cr) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_MONO);
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_MonoRegisters(cb, cr, r);
  return Run(shader, info, r, 2, 0);
}

int GraphFilter_D3D11_BrightClip(FILTER_RUN_INFO* info, int compareKind, float threshold, int fillFlag,
                                 const FLOAT_COLOR* fillColor, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // The program number is built from three yes/no choices, weighted 4 for greater, 2 for fill and
  // 1 for premultiplied. Greater without fill on premultiplied pixels is offset 5. Any comparison
  // other than kind 5 is treated as less.
  const int greater = compareKind == 5 ? 1 : 0, fill = fillFlag == 1 ? 1 : 0;
  const int shader = EntryShader(FILTER_ENTRY_BRIGHT_CLIP + (greater * 2 + fill) * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_BrightClipRegisters(threshold, fillColor, r);
  // Without a fill the clipped pixels must keep what the destination holds, so the run is set up
  // for that before the quad is drawn. The third register is sent only when there is a fill
  // colour.
  if (!fill) GraphFilter_KeepClippedPixels(info);
  return Run(shader, info, r, fillColor ? 3 : 2, 0);
}

int GraphFilter_D3D11_BrightnessScale(FILTER_RUN_INFO* info, int lowLevel, int highLevel, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_BRIGHT_SCALE + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[1][4];
  GraphFilter_BrightnessScaleRegister(lowLevel, highLevel, r[0]);
  return Run(shader, info, r, 1, 0);
}

int GraphFilter_D3D11_Hsb(FILTER_RUN_INFO* info, int hueMode, float hue, float saturation, float brightness,
                          int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_HSB + (hueMode == 1 ? 1 : 0) * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_HsbRegisters(hue, saturation, brightness, r);
  return Run(shader, info, r, 3, 0);
}

int GraphFilter_D3D11_Invert(FILTER_RUN_INFO* info, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_INVERT + Premul(premultiplied));
  if (shader < 0) return -1;
  return Run(shader, info, nullptr, 0, 0);
}

int GraphFilter_D3D11_Level(FILTER_RUN_INFO* info, float low, float high, float, float outLow, float outHigh,
                            int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_LEVEL + Premul(premultiplied));
  if (shader < 0) return -1;
  // The second value is the factor that stretches low to high onto 0 to 1: low 0.2 and high 0.7
  // give 1 / 0.5 = 2. The two must therefore differ. The unnamed parameter has no part in the
  // registers.
  const float r[1][4] = {{low, 1.0f / (high - low), outLow, outHigh}};
  // The second texture is a graph whose handle lies in the shader table beside the programs. It
  // has to be made before this call; with a negative handle the quad is drawn without it.
  return Run(shader, info, r, 1, 1, 1, FilterShaderTable.Handle[FILTER_SHADER_LEVEL_GRAPH]);
}

int GraphFilter_D3D11_TwoColor(FILTER_RUN_INFO* info, float threshold, const FLOAT_COLOR* darkColor,
                               const FLOAT_COLOR* lightColor, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_TWO_COLOR + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[3][4];
  GraphFilter_TwoColorRegisters(threshold, darkColor, lightColor, r);
  return Run(shader, info, r, 3, 0);
}

int GraphFilter_D3D11_GradientMap(FILTER_RUN_INFO* info, int mapGraph, int reverse, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_GRADIENT_MAP + (reverse ? 1 : 0) * 2 + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_GradientMapRegisters(mapGraph, r);
  return Run(shader, info, r, 2, 0, 1, mapGraph);
}

int GraphFilter_D3D11_Replacement(FILTER_RUN_INFO* info, uint32_t targetColor, uint32_t newColor, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_REPLACEMENT + Premul(premultiplied));
  if (shader < 0) return -1;
  float r[2][4];
  GraphFilter_ReplacementRegisters(targetColor, newColor, r);
  return Run(shader, info, r, 2, 0);
}

int GraphFilter_D3D11_PremultipliedAlpha(FILTER_RUN_INFO* info) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_PREMUL_ALPHA);
  return shader < 0 ? -1 : Run(shader, info, nullptr, 0, 0);
}

int GraphFilter_D3D11_InterpolatedAlpha(FILTER_RUN_INFO* info) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_INTERP_ALPHA);
  return shader < 0 ? -1 : Run(shader, info, nullptr, 0, 0);
}

int GraphFilter_D3D11_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int rightHalf =
      info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_RH || info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH ? 1 : 0;
  const int chroma = chromaGraph >= 0 ? 1 : 0;
  // Offset 0 is the two-texture-free form without a chroma graph, 1 the one with it, and 2 and 3
  // are the same pair for the right-half types. A negative chromaGraph thus chooses the program
  // and also leaves out the second texture.
  const int shader = EntryShader(FILTER_ENTRY_YUV + rightHalf * 2 + chroma);
  if (shader < 0) return -1;
  float r[2][4];
  const int rows = GraphFilter_YuvRegisters(info, chromaGraph, rightHalf, r);
  return Run(shader, info, r, rows, 0, 1, chromaGraph);
}

int GraphFilter_D3D11_FloatColorScale(FILTER_RUN_INFO* info, float r1, float g1, float b1, float a1, float r2,
                                      float g2, float b2, float a2) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(FILTER_ENTRY_FLOAT_SCALE);
  if (shader < 0) return -1;
  const float r[2][4] = {{r1, g1, b1, a1}, {r2, g2, b2, a2}};
  return Run(shader, info, r, 2, 0);
}

// ---- Sampling and multi-pass filters ----

int GraphFilter_D3D11_Gauss(FILTER_RUN_INFO* info, int kernelSize, float, const float* weights) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  FILTER_TEXTURE source;
  if (!Resolve(info->SourceGraph, &source)) return -1;
  const int shader = EntryShader(FILTER_ENTRY_GAUSS + (kernelSize == 16 ? 1 : kernelSize == 32 ? 2 : 0));
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  // The table's first n weights; the entries past them the program reads as 0.
  const int n = kernelSize == 16 ? 8 : kernelSize == 32 ? 16 : 4;
  float r[13][4] = {};
  for (int k = 0; k < n; ++k) r[k / 4][k % 4] = weights[k];
  const bool vertical = info->PassIndex == 1;
  for (int k = 0; k < 16; ++k) {
    const float o = GraphFilter_GaussOffset(k);
    // Two offsets share a register: k = 5 goes to the z and w of r[6]. Dividing by the texture
    // size turns texels into texture coordinates, and the axis not being blurred stays at 0.
    float* pair = &r[4 + k / 2][(k & 1) * 2];
    pair[0] = vertical ? 0.0f : o / tw;
    pair[1] = vertical ? o / th : 0.0f;
  }
  // r12.x: whether the destination keeps bytes, so that the program truncates as the software does.
  FILTER_TEXTURE dest;
  r[12][0] = Resolve(info->DestGraph, &dest) && !dest.isFloat ? 1.0f : 0.0f;
  Run(shader, info, r, 13, 1);
  // Resolve clears dest even when it fails, so these pointers can be tested either way. The draw
  // above sets the result, and this second copy then touches only the rows below it.
  if (info->PassIndex == 0 && dest.texture && dest.target) {
    // Below the result, the source's last row: the vertical pass reads it instead of what lies there.
    const int w = GraphFilter_SourceWidth(info), h = GraphFilter_SourceHeight(info);
    int sx, sy, dx, dy;
    GraphFilter_PassPlace(info, &sx, &sy, &dx, &dy);
    const int textureHeight = int(DescOf(dest.texture).Height);
    // One source row is stretched over all the rows that remain. With a result 480 rows high at dy
    // = 0 in a texture of 512, source row 479 fills rows 480 to 511. Nothing is drawn when the
    // result ends exactly at the texture's edge.
    if (textureHeight != dy + h) {
      const RECT from{sx, sy + h - 1, sx + w, sy + h};
      const RECT to{dx, dy + h, dx + w, textureHeight};
      Graphics_D3D11_StretchCopy(source.texture, source.view, &from, dest.texture, dest.target, &to, 0, 0, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  return 0;
}

int GraphFilter_D3D11_DownScale(FILTER_RUN_INFO* info, int divisor) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (!Graphics_GetGraphRecord(info->SourceGraph)) return -1;
  // Divisors other than 4 and 8 take the X2 program. The source must be a graph, so the screen and
  // shadow maps are refused above.
  const int index = divisor == 4 ? 1 : divisor == 8 ? 2 : 0;
  const int shader = EntryShader(FILTER_ENTRY_DOWN_SCALE + index);
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  float r[8][4] = {};
  int taps[16][2];
  const int count = GraphFilter_DownScaleTaps(divisor, taps);
  // Two taps fit in one register, the even one in x and y, the odd one in z and w, so tap 5 lands
  // in the second half of r[2]. The 16 places of the tap table fill the 8 registers exactly, and
  // an odd count still sends its last, half-used register.
  for (int i = 0; i < count; ++i) {
    r[i / 2][(i & 1) * 2] = float(taps[i][0]) / tw;
    r[i / 2][(i & 1) * 2 + 1] = float(taps[i][1]) / th;
  }
  return Run(shader, info, r, (count + 1) / 2, 1, divisor);
}

namespace {

// The four multi-tap corners (84-byte layout: x, y, z, rhw, colour, eight coordinate pairs) of a
// result of width x height reading the whole source texture, pair j moved by (dx[j], dy[j]) texels.
void MultiTapCorners(int width, int height, float tw, float th, const float* dx, const float* dy, int pairs,
                     float out[4][21]) {
  // The corners come in the order top left, top right, bottom left, bottom right, bit 0 being
  // right and bit 1 bottom. Coordinate pairs begin at float 5, so pairs must not exceed 8: the
  // eighth ends at float 20, the last one. The colour field stays zero.
  for (int i = 0; i < 4; ++i) {
    const bool right = i & 1, bottom = i & 2;
    float* v = out[i];
    std::fill(v, v + 21, 0.0f);
    v[0] = right ? float(width) : 0.0f;
    v[1] = bottom ? float(height) : 0.0f;
    v[3] = 1.0f;
    for (int j = 0; j < pairs; ++j) {
      v[5 + 2 * j] = (right ? 1.0f : 0.0f) + dx[j] / tw;
      v[6 + 2 * j] = (bottom ? 1.0f : 0.0f) + dy[j] / th;
    }
  }
}

// Common body of the two resizing filters. The kernel's sample places are worked out per corner
// and interpolated over the quad, so the program receives them as ready coordinates. The own
// corners replace the ones the quad would otherwise get, and width and height are the size of the
// result.
int Rescale(FILTER_RUN_INFO* info, int entry, int width, int height, bool bicubic) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  const int shader = EntryShader(entry);
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  // The third value is one step in texture coordinates, two texels wide for bicubic and one for
  // Lanczos: at a texture width of 256 that is 0.0078125 or 0.00390625.
  const float r[1][4] = {{tw, th, (bicubic ? 2.0f : 1.0f) / tw, 0.0f}};
  float dx[8], dy[8];
  const int pairs = GraphFilter_RescaleOffsets(bicubic, dx, dy);
  float corners[4][21];
  MultiTapCorners(width, height, tw, th, dx, dy, pairs, corners);
  return Run(shader, info, r, 1, 0, 1, -1, 0, &corners[0][0]);
}

}  // namespace

int GraphFilter_D3D11_Bicubic(FILTER_RUN_INFO* info, int width, int height) {
  return Rescale(info, FILTER_ENTRY_BICUBIC, width, height, true);
}

int GraphFilter_D3D11_Lanczos3(FILTER_RUN_INFO* info, int width, int height) {
  return Rescale(info, FILTER_ENTRY_LANCZOS, width, height, false);
}

// The table is built on the first call, guarded by the static initialiser, and the same array is
// handed out from then on. Callers read all 64 rows and must not hold an expectation of random
// directions, as the values are the same in every run.
const float (*GraphFilter_D3D11_SsaoKernel())[4] {
  static float kernel[64][4];
  static const bool made = [] {
    // Fixed directions spread over the hemisphere z > 0 (a golden-angle spiral), the first three and
    // the last as the table has always held them; vector i has the length 0.1 + 0.9 (i / 64)^2.
    for (int i = 0; i < 64; ++i) {
      // z runs from about 0.057 to 0.943, so 1 - z^2 under the root stays positive. The length
      // grows with the square of i, which gathers the samples near the centre: vector 32 has 0.1 +
      // 0.9 x 0.25 = 0.325.
      const double z = 0.05 + 0.9 * (double(i) + 0.5) / 64.0;
      const double ring = std::sqrt(1.0 - z * z), angle = 2.39996322972865332 * i;
      const double length = 0.1 + 0.9 * (double(i) / 64.0) * (double(i) / 64.0);
      kernel[i][0] = float(ring * std::cos(angle) * length);
      kernel[i][1] = float(ring * std::sin(angle) * length);
      kernel[i][2] = float(z * length);
      kernel[i][3] = 1.0f;
    }
    const float fixed[4][3] = {{-0.079099f, 0.057714f, 0.020306f},
                               {-0.026312f, 0.096703f, 0.000505f},
                               {0.071966f, -0.070681f, 0.001288f},
                               {-0.230385f, 0.924516f, 0.19277f}};
    // Only the first three floats of a row are replaced, so w stays 1. Rows 0, 1, 2 and 63 are the
    // ones set; the last of them has a length of about 0.972, which is also what the length
    // formula gives for i = 63.
    for (int k = 0; k < 4; ++k) std::memcpy(kernel[k < 3 ? k : 63], fixed[k], sizeof fixed[k]);
    return true;
  }();
  (void)made;
  return kernel;
}

// One call per pass: occlusion from the depth texture, then its blur, then the mix with
// compositeGraph. The pass index chooses the program and the register layout together. A pass
// index above 2 is answered with 0 and draws nothing.
int GraphFilter_D3D11_Ssao(FILTER_RUN_INFO* info, int depthGraph, float p1, float p2, float p3, float p4, int color,
                           float p5, int compositeGraph) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  if (info->PassIndex > 2) return 0;
  const int shader = EntryShader(FILTER_ENTRY_SSAO + info->PassIndex);
  if (shader < 0) return -1;
  float tw, th;
  GraphFilter_TextureSize(info->SourceGraph, &tw, &th);
  // Without a depth texture the first two passes go without their second texture.
  FILTER_TEXTURE depth;
  const int depthTexture = Resolve(depthGraph, &depth) && depth.depthTexture && depth.depthView ? depthGraph : -1;
  // The array is static and shared by all passes and calls, so it is cleared each time to keep
  // values of an earlier layout from reaching the program. Two calls must not overlap.
  static float r[74][4];
  std::memset(r, 0, sizeof r);
  if (info->PassIndex == 0) {
    const float params[4] = {p1, p2, p3, p4};
    std::memcpy(r[0], params, sizeof params);
    r[1][0] = float(TransformState.nearZ);
    r[1][1] = float(TransformState.farZ);
    r[1][2] = tw;
    r[1][3] = th;
    // Both matrices are stored transposed, registers 2 to 5 for the projection and 6 to 9 for its
    // inverse: m[3][0] ends up in the w of r[2]. The projection is the one current at the time of
    // the call, so it has to be the one the depth was drawn with.
    const MATRIX_F& m = TransformState.projectionF;
    MATRIX_F inverse{};
    Math_MatrixInverseF(&inverse, &m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        r[2 + i][j] = m.m[j][i];
        r[6 + i][j] = inverse.m[j][i];
      }
    // The 64 kernel vectors fill registers 10 to 73, which makes up the 74 rows sent. This pass
    // also gets the 4x4 float texture as its third one, with wrapping on so that the small tile
    // repeats over the picture.
    std::memcpy(r[10], GraphFilter_D3D11_SsaoKernel(), sizeof(float) * 4 * 64);
    return Run(shader, info, r, 74, 0, 1, depthTexture, 1, nullptr, Graphics_GetFloatTexture4x4(), 1);
  }
  if (info->PassIndex == 1) {
    r[0][0] = 0.1f;
    r[1][0] = tw;
    r[1][1] = th;
    return Run(shader, info, r, 2, 0, 1, depthTexture, 1);
  }
  int red = 0, green = 0, blue = 0;
  BaseImage_UnpackScreenColor(uint32_t(color), &red, &green, &blue);
  // Colour bytes become fractions of one, so 255 gives 1.0 and 51 gives 0.2. The fourth component
  // stays 0 from the clearing above.
  r[0][0] = float(red) / 255.0f;
  r[0][1] = float(green) / 255.0f;
  r[0][2] = float(blue) / 255.0f;
  r[1][0] = p5;
  return Run(shader, info, r, 2, 0, 1, compositeGraph);
}

// ---- Blends and the channel mix ----

int GraphFilter_D3D11_Blend(FILTER_RUN_INFO* info) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  // The type is added to the first blend entry, so a value outside the blend range would pick a
  // program of another filter. The ratio goes unchanged into all four components.
  if (info->Type < 0 || info->Type > VZ_GRAPH_BLEND_LAST) return -1;
  const int shader = EntryShader(FILTER_ENTRY_BLEND + info->Type);
  if (shader < 0) return -1;
  const float ratio = info->BlendLevel;
  const float r[1][4] = {{ratio, ratio, ratio, ratio}};
  return Run(shader, info, r, 1, info->BilinearFlag);
}

// Reduces a channel choice to a program. Selectors 0 to 3 name the source's R, G, B and A, 4 to 7
// those of the blend graph. The selectors are rewritten in place when the two graphs change roles,
// and *swap then tells the caller to exchange the graphs. The name is filled only for programs
// whose file name is built here and is empty otherwise.
int GraphFilter_D3D11_ChannelMixEntry(int sel[4], int premultiplied, int* swap, char name[65]) {
  const int p = Premul(premultiplied);
  *swap = 0;
  name[0] = 0;
  auto within = [&](int lo, int hi) {
    for (int i = 0; i < 4; ++i)
      if (sel[i] < lo || sel[i] > hi) return false;
    return true;
  };
  // Any selector naming no channel (or outside the table) takes the general program.
  if (!within(0, 7)) return FILTER_ENTRY_MIX_GENERAL + p;
  // When every channel comes from the blend graph, it becomes the source instead, so the programs
  // for a single graph serve both cases.
  if (within(4, 7)) {
    *swap = 1;
    for (int i = 0; i < 4; ++i) sel[i] -= 4;
  }
  // The four selectors form a base-4 number, doubled to leave room for the premultiplied form.
  // Selectors 2, 1, 0, 3 give 147, so offset 294, or 295 when premultiplied.
  if (within(0, 3)) return FILTER_ENTRY_MIX_PREBUILT + p + 2 * (((sel[0] * 4 + sel[1]) * 4 + sel[2]) * 4 + sel[3]);
  static const char* const kLetter[4] = {"R", "G", "B", "A"};
  // Expects the first three selectors below 4 and the fourth from 4 to 7, as the callers below
  // arrange. Selectors 0, 0, 0, 7 make the name RGBAMix_SRSRSRBA.pso.
  auto named = [&](int entry) {
    std::snprintf(name, 65, "RGBAMix_S%sS%sS%sB%s%s.pso", kLetter[sel[0]], kLetter[sel[1]], kLetter[sel[2]],
                  kLetter[sel[3] - 4], p ? "_PMA" : "");
    return entry;
  };
  // One colour channel spread over R, G and B with the alpha from the other graph. Alpha in all
  // three places has no program of its own and goes on to the general one. Selectors 5, 5, 5, 2
  // are swapped to 1, 1, 1, 6, giving offset 2 x (6 + 4) = 20 in the family.
  if (sel[0] == sel[1] && sel[1] == sel[2] && sel[0] != 3 && sel[0] != 7) {
    if (sel[0] >= 4) {
      if (sel[3] >= 4) return FILTER_ENTRY_MIX_GENERAL + p;
      *swap = 1;
      sel[0] = sel[1] = sel[2] = sel[0] - 4;
      sel[3] += 4;
    } else if (sel[3] < 4) {
      return FILTER_ENTRY_MIX_GENERAL + p;
    }
    return named(FILTER_ENTRY_MIX_FAMILY + p + 2 * (sel[3] + 4 * sel[0]));
  }
  // Colour taken unchanged from one graph and the fourth channel from the other. When the colour
  // is the blend graph's, the roles are exchanged first so that one set of programs is enough.
  const bool straight = sel[0] == 0 && sel[1] == 1 && sel[2] == 2 && sel[3] >= 4;
  const bool swapped = sel[0] == 4 && sel[1] == 5 && sel[2] == 6 && sel[3] < 4;
  if (straight || swapped) {
    if (swapped) {
      *swap = 1;
      sel[0] = 0;
      sel[1] = 1;
      sel[2] = 2;
      sel[3] += 4;
    }
    // The fourth selector is 4 to 7 here, so the entries run from 86 to 93, directly after the two
    // general programs at 84 and 85.
    return named(78 + p + 2 * sel[3]);
  }
  return FILTER_ENTRY_MIX_GENERAL + p;
}

int GraphFilter_D3D11_RgbaMix(FILTER_RUN_INFO* info, int srcR, int srcG, int srcB, int srcA, int premultiplied) {
  if (!Graphics_D3D11_HasDevice()) return -1;
  int sel[4] = {srcR, srcG, srcB, srcA};
  int swap = 0;
  char name[65];
  const int entry = GraphFilter_D3D11_ChannelMixEntry(sel, premultiplied, &swap, name);
  // Programs come from three places: prebuilt entries from the code table in memory, entries with
  // a built name from the archive under that name, and the general ones from the archive under
  // their listed name. Once made, a handle is found in the shader table on the next call.
  int shader = FilterShaderTable.Handle[entry];
  if (shader < 0) {
    if (entry >= FILTER_ENTRY_MIX_PREBUILT) {
      const SHADER_CODE_ENTRY& code = D3D11ShaderCode.channelMix[entry - FILTER_ENTRY_MIX_PREBUILT];
      if (code.size > 0) {
        shader = Graphics_CreateShaderFromBytes(SHADER_KIND_PIXEL, code.code, code.size, 0, 0, 0);
        if (shader < 0) {
          Log_AddTextUtf16(u"RGBAMixS フィルター用シェーダーの作成に失敗しました");
          return -1;
        }
        FilterShaderTable.Handle[entry] = shader;
        // The address given is that of the table entry just filled, and the table outlives the
        // shader.
        Handle_SetDeleteFlagPtr(shader, &FilterShaderTable.Handle[entry]);
      }
    } else if (name[0]) {
      shader = ShaderOf(entry, name, u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s");
    } else {
      shader = EntryShader(entry);
    }
    if (shader < 0 && entry < FILTER_ENTRY_MIX_PREBUILT) return -1;
  }
  // Done only after the program is chosen and undone after the draw, because the caller goes on
  // using info and compares its graph handles when it checks the destination.
  if (swap) std::swap(info->SourceGraph, info->BlendGraph);
  // The selectors go in as rewritten by ChannelMixEntry, so they match the exchanged graphs. The
  // added half keeps a whole number clear of rounding: selector 6 is sent as 6.5.
  const float r[1][4] = {{float(sel[0]) + 0.5f, float(sel[1]) + 0.5f, float(sel[2]) + 0.5f, float(sel[3]) + 0.5f}};
  if (shader >= 0) Run(shader, info, r, 1, info->BilinearFlag);
  if (swap) std::swap(info->SourceGraph, info->BlendGraph);
  return 0;
}

}  // namespace VuZor
