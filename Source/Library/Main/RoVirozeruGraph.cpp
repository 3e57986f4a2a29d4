// Graph handles: creation parameters, making, deriving and deleting graphs, their draw data and
// the texture layout of an image.
#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace VuZor {

namespace {
// Keeps the records behind graph handles. Shared creation settings are copied into a parameter
// block, Graphics_MakeGraphHandle adds a handle and has its pixel storage built, and derived
// graphs are further handles that share one GRAPH_ORIG_IMAGE through its RefCount while using
// their own rectangle of it. Graphics_BuildDrawParts turns that rectangle into draw parts, one per
// overlapped texture tile, or into a memory image view on the software path. Deletion runs
// TerminateGraph, which unhooks the graph from the drawing state and frees the image with its last
// reference. Graphics_InitGraphHandles must register the type before handles are added.
const char kModule[] = "RoVirozeruGraph.cpp";

int UsesHardwarePath() { return Graphics_HardwarePath(); }

// With noWait set, the record is fetched even while its load is still running, so the caller must
// cope with a graph whose Orig is not there yet. Otherwise Handle_Resolve does the lookup. Both
// ways give null for a handle that is not a graph.
GRAPH_RECORD* Lookup(int graph, int noWait) {
  if (noWait) {
    HANDLE_HEADER* h = Handle_Lookup(graph);
    // Handle_Lookup is not told which type is wanted, so the type bits are compared here before
    // the header is cast to a graph record.
    if (!h || ((static_cast<unsigned>(graph) & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT) != HANDLE_TYPE_GRAPH)
      return nullptr;
    return reinterpret_cast<GRAPH_RECORD*>(h);
  }
  // Handle_Resolve keeps each thread's last resolutions: a draw's lookup takes no lock.
  return reinterpret_cast<GRAPH_RECORD*>(Handle_Resolve(graph, HANDLE_TYPE_GRAPH));
}

int TerminateGraph(HANDLE_HEADER* h);
int DumpGraph(HANDLE_HEADER* h) { return Graphics_DumpGraphHandle(reinterpret_cast<GRAPH_RECORD*>(h)); }
int SpareGraph(HANDLE_HEADER* h) { return Graphics_DeleteAllFilter(reinterpret_cast<GRAPH_RECORD*>(h)); }
}  // namespace

// A function-local static that starts zeroed, so the fields named as negatives, such as NotManaged
// and NoDepthBuffer, give managed graphs with a depth buffer until a setter changes them.
GRAPH_CREATE_SETTINGS& Graphics_CreateSettings() {
  static GRAPH_CREATE_SETTINGS s{};
  return s;
}

// ---- Creation parameters ----

void Graphics_InitGraphCreateParams(GRAPH_CREATE_PARAMS* p) {
  const GRAPH_CREATE_SETTINGS& s = Graphics_CreateSettings();
  *p = GRAPH_CREATE_PARAMS{};
  p->TransColor = static_cast<int>(s.TransColor);
  p->BitDepth = s.BitDepth;
  p->ChannelBits = s.ChannelBits;
  p->ColorKeyTexture = s.ColorKeyTexture;
  p->Alpha = s.Alpha;
  p->CubeMap = s.CubeMap;
  p->BlendImage = s.BlendImage;
  p->Managed = s.NotManaged ? 0 : 1;
  p->DeviceFormat = s.DeviceFormat;
  p->RenderTarget = s.RenderTarget;
  p->RenderTargetAlpha = s.RenderTargetAlpha;
  p->RenderTargetFloat = s.RenderTargetFloat;
  p->DepthBuffer = s.NoDepthBuffer ? 0 : 1;
  p->RenderTargetMip = s.RenderTargetMip;
  p->RenderTargetChannels = s.RenderTargetChannels;
  p->DepthBits = s.DepthBits;
  p->MultiSampleCount = s.MultiSampleCount;
  p->MultiSampleQuality = s.MultiSampleQuality;
  p->MipLevels = s.MipLevels;
  p->MaxTileSize = s.MaxTileSize;
  p->Unused24 = s.Unused24;
  p->OptionA = s.OptionA;
  p->OptionB = s.OptionB;
  p->OptionC = s.OptionC;
  p->RequestedHandle = s.RequestedHandle;
  // The block gets its own copy of the handle list, so a later change to the shared settings does
  // not reach a creation already prepared. If the allocation fails, the reset above leaves the
  // pointer null and the count 0, and creation goes on without the list.
  if (s.DividedHandles && s.DividedHandleCount > 0) {
    const size_t bytes = sizeof(int) * static_cast<size_t>(s.DividedHandleCount);
    p->DividedHandles = static_cast<int*>(Memory_Alloc(bytes, kModule, __LINE__));
    if (!p->DividedHandles) {
      Log_AddFormatUtf16(u"分割画像グラフィックハンドル値指定用配列のメモリ %dbyte の確保に失敗しました",
                         static_cast<int>(bytes));
    } else {
      std::memcpy(p->DividedHandles, s.DividedHandles, bytes);
      p->DividedHandleCount = s.DividedHandleCount;
    }
  }
}

namespace {
// Resets the block to fixed values in place of the shared settings but carries the divided handle
// list across the reset. The two list fields are read first, so the caller must have initialised
// them; resetting without saving them would lose the allocated array.
void FixedWorkParams(GRAPH_CREATE_PARAMS* p) {
  int* handles = p->DividedHandles;
  const int count = p->DividedHandleCount;
  *p = GRAPH_CREATE_PARAMS{};
  p->DividedHandles = handles;
  p->DividedHandleCount = count;
  p->TransColor = 0xff00ff;
  p->MipLevels = 1;
  p->Unused24 = 1;
  p->OptionA = 1;
}
}  // namespace

// Parameters for a work graph that can be drawn to. It ignores the shared settings, and alpha
// decides both the graph's own alpha and that of the render target.
void Graphics_InitGraphCreateParamsEx(GRAPH_CREATE_PARAMS* p, int bitDepth, int alpha) {
  FixedWorkParams(p);
  p->BitDepth = bitDepth;
  p->Alpha = alpha;
  p->RenderTarget = 1;
  p->RenderTargetAlpha = alpha;
  p->DepthBuffer = 0;
}

void Graphics_InitGraphCreateParamsBasic(GRAPH_CREATE_PARAMS* p, int bitDepth, int alpha, int colorKeyTexture) {
  FixedWorkParams(p);
  p->BitDepth = bitDepth;
  p->Alpha = alpha;
  p->ColorKeyTexture = colorKeyTexture;
  p->Managed = 1;
}

// The three nested blocks are filled by their own initialisers, which must come after the reset of
// the whole structure or their values would be wiped.
void Graphics_InitGraphLoadParams(GRAPH_LOAD_PARAMS* p) {
  *p = GRAPH_LOAD_PARAMS{};
  BaseImage_InitLoadParams(&p->Decode, 0);
  Movie_InitOpenParams(&p->Movie);
  Graphics_InitGraphCreateParams(&p->Create);
  p->ColorKeySetting = Graphics_CreateSettings().OptionD;
}

// The four setters store the opposite of the flag, so passing 1 stores 0 and passing 0 stores 1.
// Graphics_GetCreateOptionC inverts again, which gives the caller back the sense it passed in:
// after a call with 1 the field is 0 and the getter returns 1.
int Graphics_SetCreateOptionA(int flag) { Graphics_CreateSettings().OptionA = flag == 0; return 0; }
int Graphics_SetCreateOptionB(int flag) { Graphics_CreateSettings().OptionB = flag == 0; return 0; }
int Graphics_SetCreateOptionC(int flag) { Graphics_CreateSettings().OptionC = flag == 0; return 0; }
int Graphics_SetCreateOptionD(int flag) { Graphics_CreateSettings().OptionD = flag == 0; return 0; }
int Graphics_GetCreateOptionC() { return Graphics_CreateSettings().OptionC == 0; }

// ---- The handle type ----

int Graphics_InitGraphHandles() {
  // TerminateGraph runs for a graph handle being deleted and DumpGraph writes its log line. No
  // create callback is given, so new records rely on the handle code for their starting contents.
  return Handle_InitType(HANDLE_TYPE_GRAPH, sizeof(GRAPH_RECORD), GRAPH_MAX_HANDLES, nullptr, TerminateGraph,
                         DumpGraph, u"Graph");
}

int Graphics_TermGraphHandles() { return Handle_TermType(HANDLE_TYPE_GRAPH); }

GRAPH_RECORD* Graphics_GetGraphRecord(int graph, int noWait) { return Lookup(graph, noWait); }

// Uses the lookup that does not wait, since waiting for the load would defeat the question. An
// invalid handle and one still loading both answer 0.
int Graphics_IsGraphReady(int graph) { return Lookup(graph, 1) && !Handle_IsASyncLoading(graph) ? 1 : 0; }

int Graphics_GetGraphCount() {
  // Before the type is initialised, or after it has ended, the count is reported as 0 rather than
  // read from a manager that is not set up.
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  return m && m->InitializeFlag ? m->Num : 0;
}

// ---- Orig images ----

void Graphics_FreeOrigImage(GRAPH_ORIG_IMAGE* orig) {
  // Reached when the last graph sharing the image has gone. A movie has its own handle, with -1
  // for none, and is deleted before the pixels are released.
  if (orig->Movie != -1) Handle_Delete(orig->Movie);
  if (orig->Desc.SoftwareImage) {
    Graphics_ForgetBlendImage(&orig->Image);  // the drawing state must not keep a freed image
    if (MemImg_IsValid(&orig->Image)) MemImg_Release(&orig->Image);
  } else {
    GraphicsHw_ReleaseOrigImageTextures(orig);
  }
  // The charge is given back while orig still exists, because the call reads the record that the
  // next line frees.
  Graphics_ReleaseDecodeCharge(orig);
  Memory_Free(orig);
}

// ---- Draw data ----

namespace {
struct Axis {
  int dst, tex, size;
  float dstF, texF, sizeF;
};

// Cuts one axis of a graph's rectangle against one tile: dst is the offset inside the graph, tex
// the offset inside the tile, size the shared length. Take a graph using 100 to 400 over tiles of
// 256. The tile at 0 gives dst 0, tex 100, size min(300, 156) = 156; the tile at 256 gives dst
// 156, tex 0, size min(256, 144) = 144. The two sizes add up to the 300 pixels. The pair must
// overlap, or size would come out zero or negative.
Axis IntAxis(int use, int size, int tileAt, int used) {
  Axis a{};
  if (use < tileAt) {
    a.dst = tileAt - use;
    a.tex = 0;
    a.size = std::min(used, use + size - tileAt);
  } else {
    a.dst = 0;
    a.tex = use - tileAt;
    a.size = std::min(size, tileAt + used - use);
  }
  a.dstF = static_cast<float>(a.dst);
  a.texF = static_cast<float>(a.tex);
  a.sizeF = static_cast<float>(a.size);
  return a;
}

// The same cut for fractional rectangles, with integer fields that cover the touched texels. For
// use 10.5 and size 20 in a tile at 0 with 256 used, texF is 10.5 and tex 10, so the span measured
// from texel 10 is 20.5 and size becomes 21.
Axis FloatAxis(float use, float size, int tileAt, int used) {
  Axis a{};
  const float t = static_cast<float>(tileAt);
  if (use < t) {
    a.dstF = t - use;
    a.texF = 0.0f;
    a.sizeF = std::min(static_cast<float>(used), use + size - t);
  } else {
    a.dstF = 0.0f;
    a.texF = use - t;
    a.sizeF = std::min(size, t + static_cast<float>(used) - use);
  }
  a.dst = static_cast<int>(a.dstF);
  a.tex = static_cast<int>(a.texF);
  const float span = a.texF + a.sizeF - static_cast<float>(a.tex);
  a.size = static_cast<int>(span);
  // A remainder up to 0.01 counts as rounding noise and adds no texel. The minimum keeps the
  // rounded-up size inside the used part of the tile.
  if (span - static_cast<float>(a.size) > 0.01f) a.size = std::min(a.size + 1, used - a.tex);
  return a;
}

// Both ranges are half open, so ranges that merely touch do not overlap: a graph covering 0 to 256
// does not reach a tile that starts at 256.
bool Overlaps(float left, float size, int tileAt, int used) {
  const float t = static_cast<float>(tileAt);
  return t >= left ? t < left + size : left < t + static_cast<float>(used);
}
}  // namespace

// Rebuilds what drawing needs from the Use rectangle and the image's tiles, and has to run again
// whenever that rectangle changes. The record is looked up without waiting because this also runs
// while a load is in progress.
int Graphics_BuildDrawParts(int graph, int floatPath, void*) {
  GRAPH_RECORD* g = Lookup(graph, 1);
  if (!g || !g->Orig) return -1;
  GRAPH_ORIG_IMAGE* orig = g->Orig;
  if (orig->Desc.SoftwareImage) {
    // On the software path there are no tiles: the graph's own image becomes a view of the shared
    // one, and no draw parts are made.
    MemImg_Derive(&g->Image, &orig->Image, g->UseX, g->UseY, g->Width, g->Height);
    return 0;
  }
  const float left = floatPath ? g->UseXF : static_cast<float>(g->UseX);
  const float top = floatPath ? g->UseYF : static_cast<float>(g->UseY);
  const float width = floatPath ? g->WidthF : static_cast<float>(g->Width);
  const float height = floatPath ? g->HeightF : static_cast<float>(g->Height);
  const int tileCount = std::min(orig->TileCount, GRAPH_MAX_TILES);
  int count = 0;
  // The first pass just counts, so that the parts can be allocated in one block. The second pass
  // must use the same overlap test and the same tile limit, or it would write past the counted
  // number.
  for (int i = 0; i < tileCount; ++i) {
    const GRAPH_TEXTURE_TILE& t = orig->Tiles[i];
    if (Overlaps(left, width, t.X, t.UsedWidth) && Overlaps(top, height, t.Y, t.UsedHeight)) ++count;
  }
  GRAPH_DRAW_PART* block = nullptr;
  // Up to GRAPH_INPLACE_PARTS parts need no allocation, and Block is then null. The new block is
  // obtained before the old one is freed, so a failed allocation leaves the previous parts usable.
  if (count > GRAPH_INPLACE_PARTS) {
    block = static_cast<GRAPH_DRAW_PART*>(
        Memory_Alloc(sizeof(GRAPH_DRAW_PART) * static_cast<size_t>(count), kModule, __LINE__));
    if (!block) {
      Log_AddTextUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  Memory_Free(g->Parts.Block);
  g->Parts.Block = block;
  g->PartCount = count;
  if (count == 0) {
    Log_AddTextUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  int n = 0;
  for (int i = 0; i < tileCount; ++i) {
    GRAPH_TEXTURE_TILE& t = orig->Tiles[i];
    if (!Overlaps(left, width, t.X, t.UsedWidth) || !Overlaps(top, height, t.Y, t.UsedHeight)) continue;
    const Axis ax = floatPath ? FloatAxis(g->UseXF, g->WidthF, t.X, t.UsedWidth) : IntAxis(g->UseX, g->Width, t.X, t.UsedWidth);
    const Axis ay = floatPath ? FloatAxis(g->UseYF, g->HeightF, t.Y, t.UsedHeight) : IntAxis(g->UseY, g->Height, t.Y, t.UsedHeight);
    GRAPH_DRAW_PART& d = g->Parts[n++];
    d = GRAPH_DRAW_PART{};
    d.DstX = ax.dst; d.DstY = ay.dst; d.DstXF = ax.dstF; d.DstYF = ay.dstF;
    d.TexX = ax.tex; d.TexY = ay.tex; d.TexXF = ax.texF; d.TexYF = ay.texF;
    d.Width = ax.size; d.Height = ay.size; d.WidthF = ax.sizeF; d.HeightF = ay.sizeF;
    const float tw = static_cast<float>(t.TexWidth), th = static_cast<float>(t.TexHeight);
    // Bit 0 of the vertex number picks the right edge and bit 1 the bottom edge, giving the order
    // top left, top right, bottom left, bottom right. Texture coordinates are divided by the full
    // texture size, not the used part, since the device measures from 0 to 1 over the whole
    // texture.
    for (int v = 0; v < 4; ++v) {
      const bool right = v & 1, bottom = v & 2;
      const float x = d.DstXF + (right ? d.WidthF : 0.0f);
      const float y = d.DstYF + (bottom ? d.HeightF : 0.0f);
      d.Vertex[v][0] = x;
      d.Vertex[v][1] = y;
      d.Vertex[v][2] = (d.TexXF + (right ? d.WidthF : 0.0f)) / tw;
      d.Vertex[v][3] = (d.TexYF + (bottom ? d.HeightF : 0.0f)) / th;
      // Tests the vertex against the line from the graph's bottom left to its top right corner.
      // For a 100 by 50 graph in one tile, the vertex (100, 0) gives 0 <= 0 and is marked 1, while
      // (100, 50) gives 50 <= 0 and is marked 0.
      d.AboveDiagonal[v] = y <= g->HeightF - x * (g->HeightF / g->WidthF) ? 1 : 0;
    }
    // The part points into the shared image's tile array, so it is valid no longer than the
    // graph's reference to Orig.
    d.Tile = &t;
  }
  return 0;
}

// ---- Making and deriving ----

int Graphics_MakeGraphHandle(const GRAPH_CREATE_PARAMS* p, int width, int height, int, int palette, int paletteBits,
                             int, void* asyncRequest) {
  // Every path makes the same sizes: a side of 1 to the most a memory image holds. A device's tiles
  // would take any size it can lay out, gigabytes of them, and no tile meets an empty graph. The
  // software path says so as when its memory image cannot be made; the back ends refuse silently.
  if (width < 1 || height < 1 || width > MEMIMG_MAX_SIDE || height > MEMIMG_MAX_SIDE) {
    if (!UsesHardwarePath())
      Log_AddTextUtf16(p->BlendImage && !p->RenderTarget ? u"ブレンド画像用メモリイメージの作成に失敗しました\n"
                                                         : u"メモリイメージの作成に失敗しました\n");
    return -1;
  }
  Window_WaitWhileInactive();
  // Nothing is queued in this player: the library's queue flag stays off, so creation is immediate.
  const int graph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, p->RequestedHandle > 0 ? p->RequestedHandle : -1);
  if (graph < 0) return -1;
  const int result =
      Graphics_CreateOrigImage(p, graph, width, height, 0, p->Alpha, palette, paletteBits, 0, -1, asyncRequest);
  // With an async request the handle was added as loading. That count is given back on success and
  // on failure alike, and before the failed handle is deleted.
  if (asyncRequest) Handle_DecASyncCount(graph);
  if (result < 0) {
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

int Graphics_MakeEmptyGraph(int width, int height, int) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, System_GetAsyncLoadFlag(), nullptr);
}

int Graphics_MakeRenderTarget(int width, int height, int alpha) {
  // A render target with alpha exists on the hardware path alone, so the software path refuses
  // before a handle is used up.
  if (alpha && !UsesHardwarePath()) return -1;
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.RenderTarget = 1;
  p.RenderTargetAlpha = alpha;
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, System_GetAsyncLoadFlag(), nullptr);
}

// Makes an already added handle a view of part of source. Offsets add up through nested views: if
// source uses its image from 64 and is 100 wide, x 80 with w 50 is clipped to 20 and the new view
// starts at 144 of the shared image.
int Graphics_DeriveGraphChecked(int graph, int floatPath, int x, float xf, int y, float yf, int w, float wf, int h,
                                float hf, int source, void* asyncRequest) {
  // Inside the loader the source's own load is the one running: it is not waited for.
  GRAPH_RECORD* s = Lookup(source, asyncRequest != nullptr);
  if (!s || !s->Orig) return -1;
  if (x < 0 || y < 0 || x >= s->Width || y >= s->Height) return -1;
  if (xf < 0.0f || yf < 0.0f || xf >= s->WidthF || yf >= s->HeightF) return -1;
  // A rectangle with no area would give a view of no pixels. The float size counts only on the
  // float path: callers without it may leave the floats at 0.
  if (w <= 0 || h <= 0 || (floatPath && !(wf > 0.0f && hf > 0.0f))) return -1;
  // The start is known to be inside the source, so clipping leaves at least one pixel. The sum is
  // made in 64 bits because a huge width, such as 2147483647 at x 10, would overflow an int.
  if (int64_t{x} + w > s->Width) w = s->Width - x;
  if (xf + wf > s->WidthF) wf = s->WidthF - xf;
  if (int64_t{y} + h > s->Height) h = s->Height - y;
  if (yf + hf > s->HeightF) hf = s->HeightF - yf;
  GRAPH_RECORD* g = Lookup(graph, 1);
  if (!g) return -1;
  g->Orig = s->Orig;
  // This reference is what TerminateGraph later drops. With it the source may be deleted first and
  // the view keeps its pixels.
  ++g->Orig->RefCount;
  Graphics_ShareRestoreSource(graph, source, asyncRequest);
  g->SrcX = s->SrcX + x;
  g->SrcY = s->SrcY + y;
  g->SrcXF = s->SrcXF + xf;
  g->SrcYF = s->SrcYF + yf;
  g->UseX = s->UseX + x;
  g->UseY = s->UseY + y;
  g->UseXF = s->UseXF + xf;
  g->UseYF = s->UseYF + yf;
  g->Width = w;
  g->Height = h;
  g->WidthF = wf;
  g->HeightF = hf;
  // A view inherits the keep flags, so a bulk delete treats it like the graph it came from.
  g->KeepAlways = s->KeepAlways;
  g->KeepThroughDeleteAll = s->KeepThroughDeleteAll;
  Graphics_BuildDrawParts(graph, floatPath, nullptr);
  return 0;
}

int Graphics_DeriveGraphF(int floatPath, int x, float xf, int y, float yf, int width, float widthF, int height,
                          float heightF, int source, void* asyncRequest) {
  const int graph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, Graphics_CreateSettings().RequestedHandle > 0
                                                                               ? Graphics_CreateSettings().RequestedHandle
                                                                               : -1);
  if (graph < 0) return -1;
  const int result =
      Graphics_DeriveGraphChecked(graph, floatPath, x, xf, y, yf, width, widthF, height, heightF, source, asyncRequest);
  if (asyncRequest) Handle_DecASyncCount(graph);
  if (result < 0) {
    // A handle whose derivation was refused has no Orig yet, which TerminateGraph accepts, so the
    // ordinary delete is enough to undo it.
    Handle_Delete(graph);
    return -1;
  }
  return graph;
}

int Graphics_DeriveGraph(int x, int y, int width, int height, int source) {
  return Graphics_DeriveGraphF(0, x, static_cast<float>(x), y, static_cast<float>(y), width, static_cast<float>(width),
                               height, static_cast<float>(height), source, nullptr);
}

// ---- Deleting ----

namespace {
// The delete callback. The graph is first taken out of the render target slots, so that the
// drawing state does not go on naming a target whose image is about to be released.
int TerminateGraph(HANDLE_HEADER* h) {
  auto* g = reinterpret_cast<GRAPH_RECORD*>(h);
  const int handle = h->Handle;
  DRAW_STATE& s = DrawState;
  const int slots = std::clamp(GraphicsDeviceCaps.RenderTargetSlots, 1, 8);
  for (int slot = 0; slot < slots; ++slot) {
    if (s.renderTarget[slot] != handle) continue;
    if (slot == 0) {
      // Slot 0 needs some target, so it falls back to the front screen; the further slots can
      // simply be emptied.
      Graphics_SetDrawTarget(DRAW_SCREEN_FRONT);
    } else if (UsesHardwarePath()) {
      s.renderTarget[slot] = -1;
      s.renderTargetSurface[slot] = s.renderTargetMip[slot] = 0;
      GraphicsHw_UpdateDrawScreenFlag();
      GraphicsHw_SetShaderRenderTarget(slot, -1, 0, 0);
    }
  }
  Memory_Free(g->Parts.Block);
  g->Parts.Block = nullptr;
  g->PartCount = 0;
  if (GRAPH_ORIG_IMAGE* orig = g->Orig) {
    // The graph's own view is released before the shared image it was derived from, as the
    // reference dropped next may be the last one.
    if (orig->Desc.SoftwareImage && MemImg_IsValid(&g->Image)) MemImg_Release(&g->Image);
    if (--orig->RefCount == 0) Graphics_FreeOrigImage(orig);
    g->Orig = nullptr;
  }
  const int noRestoreSource = 0;
  Graphics_SetRestoreSource(&noRestoreSource, handle, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, -1,
                            nullptr);
  g->RestoreSource = nullptr;
  // The flag belongs to whoever registered it through Graphics_SetGraphDeleteNotify and must stay
  // valid until the graph is gone or another flag replaces it.
  if (g->DeletedFlag) *g->DeletedFlag = 1;
  return 0;
}
}  // namespace

int Graphics_DeleteGraphHandle(int graph, int) {
  if (!Lookup(graph, 1)) return -1;
  return Handle_Delete(graph);
}

// Returns 1 for a graph that a bulk delete must spare. KeepAlways holds even during shutdown,
// while KeepThroughDeleteAll stops counting once ShuttingDown is set.
int Graphics_DeleteAllFilter(GRAPH_RECORD* g) {
  if (g->KeepAlways) return 1;
  return g->KeepThroughDeleteAll && !Graphics_CreateSettings().ShuttingDown ? 1 : 0;
}

// Shadow maps are a handle type of their own but go together with the graphs, and without a
// filter, so none of them is spared.
int Graphics_DeleteAllGraphs() {
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  if (!m || !m->InitializeFlag) return 0;
  Handle_DeleteAll(HANDLE_TYPE_GRAPH, SpareGraph);
  HANDLE_TYPE_MANAGER* shadow = Handle_GetManager(HANDLE_TYPE_SHADOWMAP);
  if (shadow && shadow->InitializeFlag) Handle_DeleteAll(HANDLE_TYPE_SHADOWMAP, nullptr);
  return 0;
}

int Graphics_DeleteMarkedGraphs() {
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  if (!m || !m->InitializeFlag) return 0;
  // Walks the slots directly. A deletion can empty slots and change the area, so the bounds and
  // the slot are read afresh on each pass. Marked handles that have no image yet are left alone.
  for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i) {
    HANDLE_HEADER* h = m->Handle[i];
    if (!h) continue;
    auto* g = reinterpret_cast<GRAPH_RECORD*>(h);
    if (g->Orig && g->MarkedForBulkDelete) Handle_Delete(h->Handle);
  }
  return 0;
}

int Graphics_MarkGraphForBulkDelete(int graph, int flag) {
  GRAPH_RECORD* g = Lookup(graph, 0);
  if (!g) return -1;
  g->MarkedForBulkDelete = flag ? 1 : 0;
  return 0;
}

// A graph holds one notify flag: a second call replaces the first, and null removes it. The flag
// is cleared here so that a later 1 can only mean the deletion.
int Graphics_SetGraphDeleteNotify(int graph, int* flag) {
  GRAPH_RECORD* g = Lookup(graph, 0);
  if (!g) return -1;
  g->DeletedFlag = flag;
  if (flag) *flag = 0;
  return 0;
}

// ---- Queries ----

namespace {
// A shadow map answers the size queries with the size of its depth image.
int ShadowMapSize(int handle, int* width, int* height) {
  const SHADOWMAP_RECORD* shadowMap = Graphics_GetShadowMapRecord(handle, 0);
  if (!shadowMap) return -1;
  if (width) *width = shadowMap->width;
  if (height) *height = shadowMap->height;
  return 0;
}
}  // namespace

int Graphics_QueryGraphSize(int graph, int* width, int* height) {
  // The screen constants are not handles, so they are answered before the lookup.
  if (graph == DRAW_SCREEN_BACK || graph == DRAW_SCREEN_FRONT) {
    Graphics_GetConfiguredScreenSize(width, height);
    return 0;
  }
  GRAPH_RECORD* g = Lookup(graph, 0);
  if (!g) return ShadowMapSize(graph, width, height);
  if (width) *width = g->Width;
  if (height) *height = g->Height;
  return 0;
}

// Reports the texture's size, which can exceed the graph's own, and for an image split into
// several tiles it gives the first tile. Software images have no texture and answer with the graph
// size.
int Graphics_QueryGraphTextureSize(int graph, int* width, int* height) {
  GRAPH_RECORD* g = Lookup(graph, 0);
  if (!g) return ShadowMapSize(graph, width, height);
  if (!g->Orig) return -1;
  if (!g->Orig->Desc.SoftwareImage && g->Orig->TileCount > 0) {
    if (width) *width = g->Orig->Tiles[0].TexWidth;
    if (height) *height = g->Orig->Tiles[0].TexHeight;
  } else {
    if (width) *width = g->Width;
    if (height) *height = g->Height;
  }
  return 0;
}

int Graphics_IsMultisampledGraph(int graph) {
  GRAPH_RECORD* g = Lookup(graph, 0);
  return g && g->Orig && !g->Orig->Desc.SoftwareImage && g->Orig->Desc.MultiSampleCount != 0 ? 1 : 0;
}

// The software path needs a blend graph at least as large as the graph in both directions: a 128
// by 32 blend graph fails for a 64 by 64 graph. The hardware path has no such limit here and
// returns 0.
int Graphics_CheckBlendGraphSize(const GRAPH_RECORD* graph) {
  if (UsesHardwarePath()) return 0;
  GRAPH_RECORD* blend = Lookup(Graphics_GetBlendGraph(), 0);
  if (!blend || !graph || blend->Width < graph->Width || blend->Height < graph->Height) return -1;
  return 0;
}

int Graphics_DumpGraphHandle(GRAPH_RECORD* g) {
  const char16_t* file = g->RestoreSource && g->RestoreSource->FileName ? g->RestoreSource->FileName : u"None";
  Log_AddFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", g->Header.Handle, g->Width, g->Height, g->UseX,
                     g->UseY, file);
  return 0;
}

}  // namespace VuZor
