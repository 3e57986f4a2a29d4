// Loading graphs from image files, file images and base images; divided graphs; restore sources and
// the default restore after a device loss.
#include "RoVirozeruLoad.h"

#include "RoVirozeruScreen.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace VuZor {

namespace {
const char kModule[] = "RoVirozeruLoad.cpp";

// The colour-key flag of a transfer is the inverse of the stored colour-key setting.
int ColorKeyFlag(int colorKeySetting) { return colorKeySetting == 0 ? 1 : 0; }

// Clears pointer and count as well, because one request can come here twice: Graphics_LoadDivGraph
// frees the array once the handles are taken, and Graphics_CreateTiledGraphsFromFileImage frees
// again at the end. The second call then passes null instead of a freed address.
void FreeDividedCopy(GRAPH_CREATE_PARAMS* p) {
  Memory_Free(p->DividedHandles);
  p->DividedHandles = nullptr;
  p->DividedHandleCount = 0;
}

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A copy of an image with its pixels (every mip level and face); -1 when it cannot be made.
int64_t ImageBytes(const BASEIMAGE& image) {
  const int64_t face = BaseImage_GetDataSize(&image);
  // A FaceCount of 6 multiplies the size by six, and other values count as one face: a face of
  // 1000 bytes gives 6000 or 1000. A failed size stays -1, so callers must test the sign before
  // converting to size_t.
  return face < 0 ? -1 : face * (image.FaceCount == 6 ? 6 : 1);
}

int CopyImage(const BASEIMAGE& source, BASEIMAGE* copy) {
  const int64_t bytes = ImageBytes(source);
  if (bytes < 0 || !source.Pixels) return -1;
  // An image of zero bytes still asks for one byte, so that a null result can be read as a failed
  // allocation.
  void* pixels = Memory_Alloc(static_cast<size_t>(bytes > 0 ? bytes : 1), kModule, __LINE__);
  if (!pixels) return -1;
  std::memcpy(pixels, source.Pixels, static_cast<size_t>(bytes));
  *copy = source;
  // The header copy brought the source's pixel pointer along. It is replaced at once so that the
  // copy owns its own pixels and can be released separately. On the failure returns above, *copy
  // is left untouched.
  copy->Pixels = pixels;
  return 0;
}

// Mirrors an image of our own left to right; blocks are decoded first, as the decoder does.
int MirrorOwnImage(BASEIMAGE* image) {
  if (image->Format.BlockFormat != 0 && BaseImage_Decompress(image, 1) < 0) return -1;
  return BaseImage_MirrorX(image);
}

// The images a load works on: decoded from a file or file image, or the caller's.
struct LOAD_SOURCE {
  // The Have flags tell ReleaseLoadSource which images belong to the load. Color and Alpha are
  // what the rest of a load reads, and they may point at OwnColor and OwnAlpha in this same
  // struct, so a LOAD_SOURCE must not be copied or moved while in use.
  BASEIMAGE OwnColor{}, OwnAlpha{};
  bool HaveOwnColor = false, HaveOwnAlpha = false;
  const BASEIMAGE* Color = nullptr;
  const BASEIMAGE* Alpha = nullptr;
};

// Resets the struct after releasing, so a repeated call finds no owned images. DecodeLoadSource
// releases what it copied or decoded before it returns a failure, which is why its callers release
// only after success.
void ReleaseLoadSource(LOAD_SOURCE* s) {
  if (s->HaveOwnColor) BaseImage_Release(&s->OwnColor);
  if (s->HaveOwnAlpha) BaseImage_Release(&s->OwnAlpha);
  *s = LOAD_SOURCE{};
}

// -1 failed, 0 colour and alpha, 1 colour only. A caller's images are never changed: with the mirror
// flag they are mirrored in copies.
int DecodeLoadSource(const GRAPH_LOAD_REQUEST* r, LOAD_SOURCE* s) {
  *s = LOAD_SOURCE{};
  const GRAPH_LOAD_PARAMS& p = r->Params;
  int result = -1;
  if (r->FileName) {
    // For a file, OptionA decides whether an alpha output is handed to the decoder at all. The
    // file-image branch below passes one whatever OptionA says.
    BASEIMAGE* alphaOut = p.Create.OptionA == 0 ? &s->OwnAlpha : nullptr;
    result = BaseImage_CreateGraphImageWithAlpha(&p.Decode, r->FileName, nullptr, 0, 0, nullptr, 0, 0, &s->OwnColor,
                                                 alphaOut, 0, p.ColorKeySetting);
  } else if (r->FileImage) {
    // The alpha size is tested only when there is an alpha image, so a stray negative size beside
    // a null pointer does not fail the load.
    if (r->FileSize < 0 || (r->AlphaFileImage && r->AlphaFileSize < 0)) return -1;
    result = BaseImage_CreateGraphImageWithAlpha(&p.Decode, nullptr, r->FileImage, r->FileSize, 1, r->AlphaFileImage,
                                                 r->AlphaFileSize, 1, &s->OwnColor, &s->OwnAlpha, 0,
                                                 p.ColorKeySetting);
  } else if (r->Color) {
    // The caller's images are borrowed, not copied. The result is 1 here even when an alpha image
    // was given, so whether there is alpha must be read from s->Alpha and not from the return
    // value.
    s->Color = r->Color;
    s->Alpha = r->Alpha;
    result = 1;
  }
  if (result < 0) return -1;
  if (r->FileName || r->FileImage) {
    s->HaveOwnColor = true;
    s->HaveOwnAlpha = result == 0;
    s->Color = &s->OwnColor;
    s->Alpha = s->HaveOwnAlpha ? &s->OwnAlpha : nullptr;
  }
  // The decoder calls above pass 0 in the place where DECODE_CACHE::Decode passes its mirror
  // setting, so a picture is mirrored once, below. Values other than 1 leave it as it is.
  if (r->Mirror != 1) return result;
  if (!s->HaveOwnColor) {
    // When this first copy fails nothing is owned yet, so there is nothing to release. When the
    // alpha copy fails further down, the colour copy exists already and has to go.
    if (CopyImage(*s->Color, &s->OwnColor) < 0) return -1;
    s->HaveOwnColor = true;
    s->Color = &s->OwnColor;
    if (s->Alpha) {
      if (CopyImage(*s->Alpha, &s->OwnAlpha) < 0) {
        ReleaseLoadSource(s);
        return -1;
      }
      s->HaveOwnAlpha = true;
      s->Alpha = &s->OwnAlpha;
    }
  }
  if (MirrorOwnImage(&s->OwnColor) < 0 || (s->HaveOwnAlpha && MirrorOwnImage(&s->OwnAlpha) < 0)) {
    ReleaseLoadSource(s);
    return -1;
  }
  return result;
}

// Hands over both the origin and the images in use. Graphics_SetRestoreSource prefers the file
// name, then the file image, then the images, so pixels are copied only for a load from the
// caller's base images. The -1 means that the graph gets a source of its own and shares none.
void SetLoadedRestoreSource(const GRAPH_LOAD_REQUEST* r, int graph, const LOAD_SOURCE& s, void* asyncRequest) {
  const GRAPH_LOAD_PARAMS& p = r->Params;
  Graphics_SetRestoreSource(&p.NoRestoreSource, graph, r->FileName, r->FileImage, r->FileSize, r->AlphaFileImage,
                            r->AlphaFileSize, s.Color, s.Alpha, r->Mirror, p.Decode.PremultiplyAlpha,
                            p.ColorKeySetting, -1, asyncRequest);
}

// Fills r->Graph, whose handle must exist already, and returns 0 or -1. A picture that decodes but
// cannot be put into the graph ends the load; only a failed decode goes on to the movie attempt
// below.
int LoadGraphNow(GRAPH_LOAD_REQUEST* r, void* asyncRequest) {
  // The decoded images are charged until they go, beside the texture made of them; a caller's
  // images are not decoded media.
  std::optional<BaseImage_DecodeScope> decode;
  // The scope has to be open before decoding and stay open through Graphics_SetupGraphFromImage,
  // which asks BaseImage_InDecodeScope whether the new texture must be charged.
  if (r->FileName || r->FileImage) decode.emplace();
  LOAD_SOURCE s;
  if (DecodeLoadSource(r, &s) >= 0) {
    const int result = Graphics_SetupGraphFromImage(&r->Params.Create, r->Params.ColorKeySetting, r->Reuse, r->Graph,
                                                    s.Color, s.Alpha, r->Ignored, asyncRequest);
    // A restore source that cannot be kept does not fail the load.
    if (result == 0) SetLoadedRestoreSource(r, r->Graph, s, asyncRequest);
    // Comes after the restore source is set, because that step may copy pixels out of these
    // images.
    ReleaseLoadSource(&s);
    return result;
  }
  // A refill is not tried as a movie, and neither are base images, which have no file behind them.
  // NoMovie on the next line holds back file images but not named files.
  if (r->Reuse || (!r->FileName && !r->FileImage)) return -1;
  if (r->FileImage && r->Params.NoMovie) return -1;
  // A picture refused for its size, or a decode stopped by a pending end, is not tried as a movie.
  if (BaseImage_DecodeRefused() || BaseImage_DecodeEndPending()) return -1;
  if (r->FileName) {
    // Opened just to learn whether the file is there, so that a missing file gets its own log
    // message before the movie attempt. The stream is closed again at once.
    const uintptr_t stream = File_StreamOpen(r->FileName, 0, 1, 0);
    if (!stream) {
      Log_AddFormatUtf16(u"画像ファイル %s がありません", File_FullPathOf(r->FileName).c_str());
      return -1;
    }
    File_StreamClose(stream);
  }
  // What no image reader takes may be a movie.
  if (Graphics_SetupMovieGraph(r, r->Graph, r->FileName, r->FileImage, r->FileSize, r->Ignored, r->MovieOption,
                               asyncRequest) < 0)
    return -1;
  Graphics_FillGraph(r->Graph, 0, 0, 0, 0, asyncRequest);
  return 0;
}

// A request filled from the module's settings; its copy of the divided-handle array is the
// caller's to free.
GRAPH_LOAD_REQUEST SettingsRequest(int reuse, int graph) {
  GRAPH_LOAD_REQUEST r{};
  Graphics_InitGraphLoadParams(&r.Params);
  r.Reuse = reuse;
  // A new load starts without a graph; Graphics_LoadGraph stores the handle it adds here. A refill
  // names the graph to be written.
  r.Graph = reuse ? graph : -1;
  r.BaseGraph = -1;
  return r;
}

void SetFileImage(GRAPH_LOAD_REQUEST* r, const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                  int mirror) {
  r->FileImage = image;
  r->FileSize = size;
  r->AlphaFileImage = alphaImage;
  r->AlphaFileSize = alphaSize;
  r->Ignored = ignored;
  r->Mirror = mirror;
}

// The divided-handle array can be freed even when the load was only queued, because UnpackRequest
// clears that pointer in the loader's copy of the request.
int RunRequest(GRAPH_LOAD_REQUEST* r, int queue) {
  const int result = Graphics_LoadGraph(r, queue, nullptr);
  FreeDividedCopy(&r->Params.Create);
  return result;
}

// ---- Queued loads ----

// Packs what a loader thread needs of a request: the request, the file's full path, the records
// of given images (their pixels, like file images, are the caller's and must outlive the load) and,
// for divided loads, the handles. With a null buffer only measures.
void PackRequest(void* buffer, int* offset, const GRAPH_LOAD_REQUEST* r, const char16_t* fullPath) {
  // The struct travels with its raw pointers. UnpackRequest replaces the name, image and handle
  // pointers with its own copies, while the file-image pointers stay the caller's. The order of
  // the items below must match UnpackRequest step for step.
  ASyncLoad_PutStruct(buffer, offset, r, sizeof(*r));
  ASyncLoad_PutString(buffer, offset, fullPath);
  // A flag goes in front of the optional image record so that the reader knows whether to take
  // one. The handles need no flag: the Handles pointer in the packed request serves as one.
  ASyncLoad_PutInt(buffer, offset, r->Color != nullptr);
  if (r->Color) ASyncLoad_PutStruct(buffer, offset, r->Color, sizeof(BASEIMAGE));
  ASyncLoad_PutInt(buffer, offset, r->Alpha != nullptr);
  if (r->Alpha) ASyncLoad_PutStruct(buffer, offset, r->Alpha, sizeof(BASEIMAGE));
  if (r->Handles) ASyncLoad_PutStruct(buffer, offset, r->Handles, int(sizeof(int)) * r->PieceCount);
}

// What a loader thread unpacks; the request's pointers point into it.
struct UNPACKED_REQUEST {
  // Its pointers lead to Color, Alpha and Handles of the same object, so the object must stay in
  // place until the load is over. The loader bodies keep it as a local variable for that reason.
  GRAPH_LOAD_REQUEST Request;
  BASEIMAGE Color, Alpha;
  std::vector<int> Handles;
};

void UnpackRequest(const ASYNCLOAD_DATA* data, UNPACKED_REQUEST* u) {
  int offset = 0;
  // The packed items need not be aligned: copied out.
  std::memcpy(&u->Request, ASyncLoad_GetStruct(data->Data, &offset), sizeof(u->Request));
  GRAPH_LOAD_REQUEST& r = u->Request;
  r.FileName = ASyncLoad_GetString(data->Data, &offset);
  r.Color = r.Alpha = nullptr;
  if (ASyncLoad_GetInt(data->Data, &offset)) {
    std::memcpy(&u->Color, ASyncLoad_GetStruct(data->Data, &offset), sizeof(BASEIMAGE));
    r.Color = &u->Color;
  }
  if (ASyncLoad_GetInt(data->Data, &offset)) {
    std::memcpy(&u->Alpha, ASyncLoad_GetStruct(data->Data, &offset), sizeof(BASEIMAGE));
    r.Alpha = &u->Alpha;
  }
  // At this point r.Handles still holds the address from the thread that queued the load. It is
  // tested as a flag and then replaced by the local copy, so the caller's array is neither read
  // nor written by the loader.
  if (r.Handles) {
    u->Handles.resize(static_cast<size_t>(std::max(r.PieceCount, 0)));
    std::memcpy(u->Handles.data(), ASyncLoad_GetStruct(data->Data, &offset), u->Handles.size() * sizeof(int));
    r.Handles = u->Handles.data();
  }
  // The caller's copy of the divided-handle array was consumed or freed before the load ran.
  r.Params.Create.DividedHandles = nullptr;
  r.Params.Create.DividedHandleCount = 0;
}

// Ends a queued load of one handle: its result, and a failed new graph goes with its load.
void EndQueuedLoad(int graph, int result, bool remove) {
  if (HANDLE_HEADER* h = Handle_Lookup(graph)) {
    // The result and the delete request are stored before the count goes down, so that they are in
    // place when the graph stops counting as loading. The count is lowered even if the handle is
    // no longer found.
    h->ASyncLoadResult = result < 0 ? -1 : result;
    if (remove) h->DeleteRequestFlag = 1;
  }
  Handle_DecASyncCount(graph);
}

// Passing data on as the asyncRequest tells the functions below that they run inside a loader,
// where the graph still counts as loading. A failed refill keeps its graph; a failed new load has
// its graph marked for deletion.
void LoadGraphAsyncBody(ASYNCLOAD_DATA* data) {
  UNPACKED_REQUEST u;
  UnpackRequest(data, &u);
  GRAPH_LOAD_REQUEST& r = u.Request;
  const int result = LoadGraphNow(&r, data);
  EndQueuedLoad(r.Graph, result, result < 0 && !r.Reuse);
}

int LoadDivGraphNow(GRAPH_LOAD_REQUEST* r, void* asyncRequest);

void LoadDivGraphAsyncBody(ASYNCLOAD_DATA* data) {
  UNPACKED_REQUEST u;
  UnpackRequest(data, &u);
  GRAPH_LOAD_REQUEST& r = u.Request;
  const int result = LoadDivGraphNow(&r, data);
  // The base graph is marked for deletion whether the load worked or not, since it serves only to
  // derive the pieces. A refill has no base graph, its BaseGraph being -1.
  if (!r.Reuse) EndQueuedLoad(r.BaseGraph, result, true);
  for (int i = 0; i < r.PieceCount; ++i) {
    EndQueuedLoad(r.Handles[i], result, result < 0 && !r.Reuse);
    if (result < 0 && !r.Reuse) r.Handles[i] = -1;
  }
}

// Queues the request for the loader threads and ties its graphs to it; -1 when it cannot be
// queued (nothing is tied then).
int QueueLoad(const GRAPH_LOAD_REQUEST* r, const int* extraGraph, ASYNCLOAD_FUNCTION body) {
  // The path is made full here, when the load is asked for, and not later when a loader thread
  // gets to it. The string must live until the second packing below has copied it.
  const std::u16string full = r->FileName ? File_FullPathOf(r->FileName) : std::u16string();
  const char16_t* fullPath = r->FileName ? full.c_str() : nullptr;
  int bytes = 0;
  // Packing runs twice with the same arguments: first with a null buffer to count the bytes, then
  // into a block of that size. An item added to PackRequest is therefore measured and written by
  // the same code.
  PackRequest(nullptr, &bytes, r, fullPath);
  ASYNCLOAD_DATA* data = ASyncLoad_AllocData(bytes);
  if (!data) return -1;
  int offset = 0;
  PackRequest(data->Data, &offset, r, fullPath);
  data->ProcessFunction = body;
  std::vector<int> graphs;
  if (r->Handles) graphs.assign(r->Handles, r->Handles + r->PieceCount);
  else graphs.push_back(r->Graph);
  // The extra graph is the base graph of a new divided load. It is counted as loading with the
  // pieces because LoadDivGraphAsyncBody lowers its count too.
  if (extraGraph) graphs.push_back(*extraGraph);
  // Counted before it is queued: a loader that ends at once would otherwise count down first.
  for (int graph : graphs) Handle_IncASyncCount(graph, -1);
  // The index is known only after queuing, so the graphs get it afterwards. If queuing fails, the
  // block is freed here and the counts raised above are lowered again, so the graphs do not stay
  // marked as loading.
  const int index = ASyncLoad_AddData(data);
  if (index < 0) {
    Memory_Free(data);
    for (int graph : graphs) Handle_DecASyncCount(graph);
    return -1;
  }
  for (int graph : graphs) Handle_SetASyncDataNumber(graph, index);
  return 0;
}
}  // namespace

// ---- Loads ----

namespace {
// What the textures of decoded pictures hold of the decode share, by their orig image; given back
// when the orig image goes. Loader threads make graphs too.
std::mutex g_chargesLock;
// The map is built on first use. Callers must hold g_chargesLock, as ChargeOrig and
// Graphics_ReleaseDecodeCharge do.
std::unordered_map<const GRAPH_ORIG_IMAGE*, int64_t>& Charges() {
  static std::unordered_map<const GRAPH_ORIG_IMAGE*, int64_t> charges;
  return charges;
}

void ChargeOrig(const GRAPH_ORIG_IMAGE* orig, int64_t bytes) {
  if (bytes <= 0) return;
  try {
    std::lock_guard<std::mutex> lock(g_chargesLock);
    // A new key starts at zero, so adding serves for a first charge and for a further one on the
    // same orig image.
    Charges()[orig] += bytes;
  } catch (const std::bad_alloc&) {
    DecodeShare_Give(bytes);  // no room to note it: not held against the share
  }
}
}  // namespace

// Erasing the entry keeps a second call from giving the share back twice, and keeps a later orig
// image at the same address from inheriting the charge. An image without an entry was not charged,
// and nothing happens.
void Graphics_ReleaseDecodeCharge(const GRAPH_ORIG_IMAGE* orig) {
  std::lock_guard<std::mutex> lock(g_chargesLock);
  const auto it = Charges().find(orig);
  if (it == Charges().end()) return;
  DecodeShare_Give(it->second);
  Charges().erase(it);
}

// Either refills an existing graph or gives a new handle its textures and then transfers the
// pixels. Returns 0 or -1. The handle must exist in both cases; this function does not add one.
int Graphics_SetupGraphFromImage(GRAPH_CREATE_PARAMS* p, int colorKeySetting, int reuse, int graph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest) {
  if (!color) return -1;
  // The unused bits are marked in copies of the headers: the images are the caller's.
  BASEIMAGE c = *color, a = alpha ? *alpha : BASEIMAGE{};
  BaseImage_SetColorFormatUnusedMask(&c.Format);
  if (alpha) BaseImage_SetColorFormatUnusedMask(&a.Format);
  const BASEIMAGE* alphaImage = alpha ? &a : nullptr;
  const int colorKey = ColorKeyFlag(colorKeySetting);
  if (reuse) {
    const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, asyncRequest != nullptr);
    // A refill does not scale or crop: a 64 by 64 graph takes a 64 by 64 picture, and an alpha
    // image must have that size too.
    if (!g || g->Width != c.Width || g->Height != c.Height) return -1;
    if (alpha && (g->Width != a.Width || g->Height != a.Height)) return -1;
    return Graphics_BltBaseImageToGraphFrom(&c, alphaImage, 0, 0, graph, colorKey, asyncRequest) < 0 ? -1 : 0;
  }
  // The texture of a decoded picture is what a game's file makes the player hold once it is shown.
  int64_t held = 0;
  // Charged as four bytes a pixel whatever the real format: 1024 by 512 gives 2,097,152 bytes, and
  // six faces 12,582,912. The product is computed in 64 bits so that large sizes do not overflow.
  // Outside a decode scope held stays 0 and nothing is charged.
  if (BaseImage_InDecodeScope() &&
      !BaseImage_ChargeHeld(c.Width, c.Height, int64_t{c.Width} * c.Height * 4 * (c.FaceCount == 6 ? 6 : 1), &held))
    return -1;
  if (Graphics_CreateGraphTextures(p, graph, &c, alphaImage, ignored, asyncRequest) < 0) {
    DecodeShare_Give(held);
    return -1;
  }
  // From here the charge belongs to the orig image, and Graphics_ReleaseDecodeCharge gives it
  // back. If there is no orig image to tie it to, it is returned at once. A transfer that fails
  // below therefore leaves the charge with the orig image.
  if (GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, 1); g && g->Orig) ChargeOrig(g->Orig, held);
  else DecodeShare_Give(held);
  if (Graphics_BltBaseImageToGraphFrom(&c, alphaImage, 0, 0, graph, colorKey, asyncRequest) < 0) {
    // No graph that claims to be loaded while its pixels never arrived. Inside the loader the graph
    // is still loading: the loader's body deletes it when the load ends.
    if (!asyncRequest) Graphics_DeleteGraphHandle(graph);
    return -1;
  }
  return 0;
}

// Runs in three ways: at once, queued for a loader thread, or directly inside a loader when
// asyncRequest is given, where queue is ignored. Returns the handle of a new graph, 0 for a refill
// and -1 on failure, and writes r->Graph for a new graph.
int Graphics_LoadGraph(GRAPH_LOAD_REQUEST* r, int queue, void* asyncRequest) {
  if (!asyncRequest) Window_WaitWhileInactive();
  if (r->Reuse) {
    // A graph that is still loading cannot be refilled, since two loads would then write the same
    // graph and its load count.
    if (Handle_IsASyncLoading(r->Graph) > 0) return -1;
    if (asyncRequest) Handle_IncASyncCount(r->Graph, -1);
  } else {
    const int requested = r->Params.Create.RequestedHandle;
    // Only a positive requested handle is passed on; zero and negative values become -1, which
    // asks for no particular handle.
    r->Graph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, requested > 0 ? requested : -1);
    if (r->Graph < 0) return -1;
  }
  int result = -1;
  if (queue && !asyncRequest) {
    // A new graph's handle is returned before its pixels have arrived; the outcome is stored later
    // in ASyncLoadResult. If queuing fails, result is still -1 and the clean-up below removes the
    // new handle.
    if (QueueLoad(r, nullptr, LoadGraphAsyncBody) == 0) return r->Reuse ? 0 : r->Graph;
  } else {
    result = LoadGraphNow(r, asyncRequest);
    // Lowers the loading count held during a load inside a loader: raised above for a refill, and
    // asked for through the flag of Handle_Add for a new graph.
    if (asyncRequest) Handle_DecASyncCount(r->Graph);
  }
  if (result < 0) {
    if (!r->Reuse) {
      Graphics_DeleteGraphHandle(r->Graph);
      r->Graph = -1;
    }
    return -1;
  }
  return r->Reuse ? 0 : r->Graph;
}

// Works from the caller's parameters instead of the module's settings. The struct is copied but
// not the divided-handle array it points to, and that array is not freed here, unlike in
// RunRequest: it stays the caller's.
int Graphics_MakeGraphFromFileImageParams(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const void* image,
                                          int size, const void* alphaImage, int alphaSize, int ignored, int mirror,
                                          int queue) {
  GRAPH_LOAD_REQUEST r{};
  r.Params = *params;
  r.Reuse = reuse;
  r.Graph = reuse ? graph : -1;
  r.BaseGraph = -1;
  SetFileImage(&r, image, size, alphaImage, alphaSize, ignored, mirror);
  return Graphics_LoadGraph(&r, queue, nullptr);
}

int Graphics_MakeGraphFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                    int mirror) {
  GRAPH_LOAD_REQUEST r = SettingsRequest(0, -1);
  SetFileImage(&r, image, size, alphaImage, alphaSize, ignored, mirror);
  return RunRequest(&r, System_GetAsyncLoadFlag());
}

// The picture must have the size of the graph, as Graphics_SetupGraphFromImage checks. Returns 0
// rather than the handle, and with asynchronous loading 0 means only that the load was queued.
int Graphics_RefillGraphFromFileImage(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                                      int ignored, int mirror) {
  GRAPH_LOAD_REQUEST r = SettingsRequest(1, graph);
  SetFileImage(&r, image, size, alphaImage, alphaSize, ignored, mirror);
  return RunRequest(&r, System_GetAsyncLoadFlag());
}

int Graphics_LoadImageAsGraphW(const char16_t* path, int ignored, int mirror, int movieOption) {
  if (!path) return -1;
  GRAPH_LOAD_REQUEST r = SettingsRequest(0, -1);
  r.FileName = path;
  r.Ignored = ignored;
  r.Mirror = mirror;
  r.MovieOption = movieOption;
  return RunRequest(&r, System_GetAsyncLoadFlag());
}

int Graphics_LoadImageAsGraphEx(const char* path, int ignored, int mirror, int movieOption) {
  // The converted text lives until this function returns. That is enough for a queued load too,
  // because QueueLoad packs its own copy of the full path first.
  const CHAR_TO_WIDE_TEXT wide(path, kModule);
  if (!wide.Get()) return -1;
  return Graphics_LoadImageAsGraphW(wide.Get(), ignored, mirror, movieOption);
}

int Graphics_LoadImageAsGraph(const char* path, int flag) {
  // The flag has the opposite sense of the argument it feeds: 1 passes 0, and 0 passes 1.
  return Graphics_LoadImageAsGraphEx(path, flag ? 0 : 1, 0, 0);
}

int Graphics_ReloadFileIntoGraphW(const char16_t* path, int graph, int mirror) {
  if (!path) return -1;
  GRAPH_LOAD_REQUEST r = SettingsRequest(1, graph);
  r.FileName = path;
  r.Mirror = mirror;
  return RunRequest(&r, System_GetAsyncLoadFlag());
}

int Graphics_ReloadFileIntoGraph(const char* path, int graph, int mirror) {
  const CHAR_TO_WIDE_TEXT wide(path, kModule);
  if (!wide.Get()) return -1;
  return Graphics_ReloadFileIntoGraphW(wide.Get(), graph, mirror);
}

int Graphics_LoadBlendImage(const char* path) {
  const CHAR_TO_WIDE_TEXT wide(path, kModule);
  if (!wide.Get()) return -1;
  GRAPH_CREATE_SETTINGS& settings = Graphics_CreateSettings();
  // The setting is switched on just for this call and put back whether the load works or not. A
  // queued load keeps the switched value, because the request takes its settings before it is
  // queued.
  const int saved = settings.BlendImage;
  settings.BlendImage = 1;
  const int graph = Graphics_LoadImageAsGraphW(wide.Get(), 1, 0, 0);
  settings.BlendImage = saved;
  return graph;
}

// ---- Divided graphs ----

int Graphics_BltImageToDivGraphs(const BASEIMAGE* color, const BASEIMAGE* alpha, int count, int columns, int rows,
                                 int floatPath, int columnStep, float columnStepF, int rowStep, float rowStepF,
                                 const int* handles, int colorKey, int mirror, void* asyncRequest) {
  // The grid must have room for the pieces: 4 columns by 3 rows take a count of up to 12, and 13
  // is refused. Zero or negative rows fail the same test, because count is at least 1.
  if (!color || !handles || count <= 0 || columns <= 0 || int64_t{columns} * rows < count) return -1;
  if (!Graphics_IsStarted()) return -1;
  GRAPH_RECORD* first = Graphics_GetGraphRecord(handles[0], asyncRequest != nullptr);
  if (!first || !first->Orig) return -1;
  GRAPH_ORIG_IMAGE* orig = first->Orig;
  // The handles are checked in full before the first pixel is written, and the same pass finds out
  // whether the pieces show one common orig image.
  bool shared = true;
  for (int i = 0; i < count; ++i) {
    GRAPH_RECORD* g = Graphics_GetGraphRecord(handles[i], asyncRequest != nullptr);
    if (!g || !g->Orig) return -1;
    if (g->Orig != orig) shared = false;
  }
  // Pieces of one orig image are refilled by a single transfer over its whole area through the
  // first handle, so the columns and steps are not needed. Graphs with separate orig images are
  // filled piece by piece below.
  if (shared) {
    const RECT_I whole = {0, 0, orig->Width, orig->Height};
    return Graphics_BltBaseImageToGraph(&whole, 0, 0, handles[0], color, alpha, orig->Desc.BlendImage, colorKey, 1,
                                        asyncRequest) < 0
               ? -1
               : 0;
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // Piece 0 stands at its grid place too, so that a mirrored refill starts at the right.
    int column = i % columns;
    // With 4 columns, mirrored piece 0 reads from column 3, and piece 5, in row 1 and column 1,
    // from column 2. The row is not changed.
    if (mirror) column = columns - 1 - column;
    const int64_t x = int64_t{column} * (floatPath ? static_cast<int64_t>(columnStepF) : columnStep);
    const int64_t y = int64_t{i / columns} * (floatPath ? static_cast<int64_t>(rowStepF) : rowStep);
    GRAPH_RECORD* g = Graphics_GetGraphRecord(handles[i], asyncRequest != nullptr);
    // The positions are computed in 64 bits and refused when they do not fit an int. The right and
    // bottom edges in the next statement are clamped instead.
    if (!g || x > INT32_MAX || y > INT32_MAX) return -1;
    const RECT_I rect = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(std::min<int64_t>(x + g->Width, INT32_MAX)),
                         static_cast<int>(std::min<int64_t>(y + g->Height, INT32_MAX))};
    // A failed transfer is remembered but the remaining pieces are still tried, so after -1 some
    // pieces may show the new picture and others the old one.
    if (Graphics_BltBaseImageToGraphAt(color, alpha, &rect, 0, 0, handles[i], colorKey, asyncRequest) < 0) result = -1;
  }
  return result;
}

// A refill transfers the picture into the existing pieces. A new load puts the whole picture into
// baseGraph and derives each piece from it as a rectangle. On failure, pieces already derived are
// left for the caller to delete.
int CreateDivGraphFromGraphImage(GRAPH_LOAD_PARAMS* params, int reuse, int baseGraph, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int count, int columns, int rows, int floatPath, int width,
                                 float widthF, int height, float heightF, int columnStep, float columnStepF,
                                 int rowStep, float rowStepF, int* handles, int ignored, int mirror,
                                 void* asyncRequest) {
  if (!color || !handles || count <= 0 || columns <= 0 || rows <= 0 || int64_t{columns} * rows < count) return -1;
  // Without floatPath the float sizes are made from the integer ones. With it, the caller must
  // fill in both sets: the checks against the picture's size use the integer steps, while
  // Graphics_DeriveGraphChecked gets the float positions as well.
  if (!floatPath) {
    widthF = static_cast<float>(width);
    heightF = static_cast<float>(height);
    columnStepF = static_cast<float>(columnStep);
    rowStepF = static_cast<float>(rowStep);
  }
  // A step of zero places the pieces edge to edge: width 32 with step 0 gives a step of 32. This
  // must follow the conversion above, which would otherwise turn an unset step into a float step
  // of zero.
  if (columnStep == 0) columnStep = width;
  if (rowStep == 0) rowStep = height;
  if (columnStepF == 0.0f) columnStepF = widthF;
  if (rowStepF == 0.0f) rowStepF = heightF;
  if (reuse) {
    BASEIMAGE c = *color, a = alpha ? *alpha : BASEIMAGE{};
    BaseImage_SetColorFormatUnusedMask(&c.Format);
    if (alpha) BaseImage_SetColorFormatUnusedMask(&a.Format);
    if (!Graphics_GetGraphRecord(handles[0], asyncRequest != nullptr)) return -1;
    // The full grid must fit, even when count leaves its last places empty: 4 columns with a step
    // of 32 need a picture at least 128 wide.
    if (c.Width < int64_t{columnStep} * columns || c.Height < int64_t{rowStep} * rows) return -1;
    if (alpha && (a.Width != c.Width || a.Height != c.Height)) return -1;
    return Graphics_BltImageToDivGraphs(&c, alpha ? &a : nullptr, count, columns, rows, floatPath, columnStep,
                                        columnStepF, rowStep, rowStepF, handles, ColorKeyFlag(params->ColorKeySetting),
                                        mirror, asyncRequest);
  }
  if (Graphics_SetupGraphFromImage(&params->Create, params->ColorKeySetting, 0, baseGraph, color, alpha, ignored,
                                   asyncRequest) < 0)
    return -1;
  for (int i = 0; i < count; ++i) {
    const int row = i / columns, column = i % columns;
    // LoadDivGraphNow passes a picture that is already mirrored, so the first column now lies at
    // the right. With 4 columns and a step of 32, piece 0 starts at x 96 and piece 3 at x 0.
    const int64_t x = mirror ? int64_t{columnStep} * (columns - 1 - column) : int64_t{columnStep} * column;
    const float xf = mirror ? columnStepF * static_cast<float>(columns - 1 - column)
                            : columnStepF * static_cast<float>(column);
    const int64_t y = int64_t{rowStep} * row;
    const float yf = rowStepF * static_cast<float>(row);
    // Measured with the step, not the piece size. On a picture 128 wide with step 32, column 3
    // ends at 128 and passes, while a fifth column would end at 160 and stop the load.
    if (x + columnStep > color->Width || int64_t{rowStep} * (row + 1) > color->Height) {
      Log_AddTextUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。"
                       u" in CreateDivGraphFromGraphImage\n");
      return -1;
    }
    if (Graphics_DeriveGraphChecked(handles[i], floatPath, static_cast<int>(x), xf, static_cast<int>(y), yf, width,
                                    widthF, height, heightF, baseGraph, asyncRequest) < 0) {
      Log_AddTextUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
      return -1;
    }
  }
  return 0;
}

namespace {
// Like LoadGraphNow, but without the movie attempt: a picture that cannot be decoded fails. Handle
// clean-up is left to Graphics_LoadDivGraph or LoadDivGraphAsyncBody.
int LoadDivGraphNow(GRAPH_LOAD_REQUEST* r, void* asyncRequest) {
  std::optional<BaseImage_DecodeScope> decode;
  if (r->FileName || r->FileImage) decode.emplace();
  LOAD_SOURCE s;
  if (DecodeLoadSource(r, &s) < 0) {
    if (r->FileName) Log_AddFormatUtf16(u"画像ファイル %s のロードに失敗しました", r->FileName);
    return -1;
  }
  const int result = CreateDivGraphFromGraphImage(
      &r->Params, r->Reuse, r->BaseGraph, s.Color, s.Alpha, r->PieceCount, r->Columns, r->Rows, r->FloatPath,
      r->PieceWidth, r->PieceWidthF, r->PieceHeight, r->PieceHeightF, r->ColumnStep, r->ColumnStepF, r->RowStep,
      r->RowStepF, r->Handles, r->Ignored, r->Mirror, asyncRequest);
  if (result < 0) {
    // A file image has no name; the message says where the picture came from instead.
    const std::u16string name = r->FileName ? File_FullPathOf(r->FileName) : u"(メモリ上の画像)";
    Log_AddFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました", name.c_str());
  } else {
    // Piece 0 keeps the one restore source and the other pieces share it by reference count, so a
    // picture cut into 100 pieces is remembered once. If piece 0 ends up without a source, the
    // others have none either.
    SetLoadedRestoreSource(r, r->Handles[0], s, asyncRequest);
    const int noRestoreSource = 0;
    for (int i = 1; i < r->PieceCount; ++i)
      Graphics_SetRestoreSource(&noRestoreSource, r->Handles[i], nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                0, 0, r->Handles[0], asyncRequest);
  }
  ReleaseLoadSource(&s);
  return result;
}
}  // namespace

// Returns 0 or -1; the new handles go into r->Handles. For a queued load they are filled in before
// this returns, while the pixels arrive later.
int Graphics_LoadDivGraph(GRAPH_LOAD_REQUEST* r, int queue, void* asyncRequest) {
  if (!asyncRequest) Window_WaitWhileInactive();
  if (r->PieceCount <= 0 || !r->Handles) return -1;
  r->BaseGraph = -1;
  const int count = r->PieceCount;
  const int forAsync = asyncRequest != nullptr;
  // A failed refill leaves the caller's graphs alone. A failed new load deletes the pieces and the
  // base graph and sets the handles to -1, so the caller's array keeps no dead handles.
  auto fail = [&] {
    if (r->Reuse) return -1;
    for (int i = 0; i < count; ++i) {
      Graphics_DeleteGraphHandle(r->Handles[i]);
      r->Handles[i] = -1;
    }
    Graphics_DeleteGraphHandle(r->BaseGraph);
    r->BaseGraph = -1;
    return -1;
  };
  if (r->Reuse) {
    for (int i = 0; i < count; ++i)
      if (Handle_IsASyncLoading(r->Handles[i]) > 0) return -1;
  } else {
    // Set before the first handle is added, so that fail can walk the whole array even if adding
    // stops halfway.
    std::fill(r->Handles, r->Handles + count, -1);
    GRAPH_CREATE_PARAMS& p = r->Params.Create;
    // Requested handles count only if the array covers the pieces: 6 handles for 8 pieces are
    // ignored altogether. Within a long enough array, an entry of zero or less leaves that one
    // piece without a request.
    const bool requested = p.DividedHandles && p.DividedHandleCount >= count;
    for (int i = 0; i < count; ++i) {
      r->Handles[i] = Handle_Add(HANDLE_TYPE_GRAPH, forAsync,
                                 requested && p.DividedHandles[i] > 0 ? p.DividedHandles[i] : -1);
      if (r->Handles[i] < 0) {
        FreeDividedCopy(&p);
        return fail();
      }
    }
    if (requested) FreeDividedCopy(&p);
    r->BaseGraph = Handle_Add(HANDLE_TYPE_GRAPH, forAsync, -1);
    if (r->BaseGraph < 0) return fail();
  }
  if (queue && !asyncRequest) {
    // A refill passes no extra graph, because its BaseGraph is -1 and must not be counted as
    // loading. For a new load the base graph stays alive after this returns, and
    // LoadDivGraphAsyncBody marks it for deletion.
    if (QueueLoad(r, r->Reuse ? nullptr : &r->BaseGraph, LoadDivGraphAsyncBody) < 0) return fail();
    return 0;
  }
  const int result = LoadDivGraphNow(r, asyncRequest);
  // Lowers the counts that came from adding the handles with the asynchronous flag. A refill
  // raised none here, so it must not lower any.
  if (asyncRequest && !r->Reuse) {
    for (int i = 0; i < count; ++i) Handle_DecASyncCount(r->Handles[i]);
    Handle_DecASyncCount(r->BaseGraph);
  }
  if (result < 0) return fail();
  if (!r->Reuse) {
    // The base graph was needed only while the pieces were being derived, so its handle goes once
    // the load has succeeded.
    Graphics_DeleteGraphHandle(r->BaseGraph);
    r->BaseGraph = -1;
  }
  return 0;
}

int Graphics_CreateTiledGraphsFromFileImage(const void* image, int size, int count, int across, int down, int width,
                                            int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                            int alphaSize) {
  // The steps and FloatPath stay zero, so the tiles lie edge to edge and the integer sizes are
  // used. The call fails if across times down is smaller than count.
  GRAPH_LOAD_REQUEST r = SettingsRequest(0, -1);
  SetFileImage(&r, image, size, alphaImage, alphaSize, ignored, mirror);
  r.PieceCount = count;
  r.Columns = across;
  r.Rows = down;
  r.PieceWidth = width;
  r.PieceHeight = height;
  r.Handles = handles;
  const int result = Graphics_LoadDivGraph(&r, System_GetAsyncLoadFlag(), nullptr);
  FreeDividedCopy(&r.Params.Create);
  return result;
}

// ---- Restore sources ----

namespace {
constexpr size_t kAlign = 16;
// Rounds up to a multiple of 16: 17 becomes 32, while 16 and 0 stay as they are. The mask works
// only while kAlign is a power of two.
size_t Aligned(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// The graph lets go first, then the last holder returns the charge and frees the block. The names,
// file copies and pixels lie in that same block, so a single free is enough.
void DropRestoreSource(GRAPH_RECORD* g) {
  GRAPH_RESTORE_SOURCE* rs = g->RestoreSource;
  g->RestoreSource = nullptr;
  if (rs && --rs->RefCount <= 0) {
    DecodeShare_Give(rs->Charged);
    Memory_Free(rs);
  }
}

// The record and its data are one allocation. The zeroed memory matters: pointers that a source
// does not use stay null, which is how a restore tells the kinds apart, and Charged stays 0 unless
// it is set.
GRAPH_RESTORE_SOURCE* AllocRestoreSource(size_t dataBytes) {
  auto* rs = static_cast<GRAPH_RESTORE_SOURCE*>(
      Memory_AllocZero(Aligned(sizeof(GRAPH_RESTORE_SOURCE)) + dataBytes, kModule, __LINE__));
  return rs;
}

uint8_t* DataOf(GRAPH_RESTORE_SOURCE* rs) {
  return reinterpret_cast<uint8_t*>(rs) + Aligned(sizeof(GRAPH_RESTORE_SOURCE));
}

// A copy of an image and its pixels at *at, moving it on; the copy's pixels follow its record.
BASEIMAGE* PlaceImage(const BASEIMAGE& image, size_t pixelBytes, uint8_t** at) {
  auto* copy = reinterpret_cast<BASEIMAGE*>(*at);
  *copy = image;
  // The pixels start at the rounded end of the record, and *at moves on by rounded sizes. The
  // total computed in Graphics_SetRestoreSource must count the same steps, or the last image would
  // run past the block.
  uint8_t* pixels = *at + Aligned(sizeof(BASEIMAGE));
  std::memcpy(pixels, image.Pixels, pixelBytes);
  copy->Pixels = pixels;
  *at = pixels + Aligned(pixelBytes);
  return copy;
}
}  // namespace

// Replaces what a graph will be restored from. The first case that applies decides: opted out,
// shared, file name, file image, base images. Returns 0 also when the graph ends up without a
// source.
int Graphics_SetRestoreSource(const int* noRestoreSource, int graph, const char16_t* fileName, const void* fileImage,
                              int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* color,
                              const BASEIMAGE* alpha, int mirror, int decodeSetting, int colorKeySetting,
                              int shareGraph, void* asyncRequest) {
  const int noWait = asyncRequest != nullptr;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, noWait);
  GRAPH_RECORD* share = shareGraph == -1 ? nullptr : Graphics_GetGraphRecord(shareGraph, noWait);
  if (!g) return -1;
  // The old source goes before the new one is made, so after a failure below the graph has no
  // restore source rather than an outdated one.
  DropRestoreSource(g);
  if (noRestoreSource && *noRestoreSource) return 0;
  if (shareGraph != -1) {
    // The source is shared by raising its count. If the other graph is gone or has no source, this
    // one is left without and the call still succeeds.
    if (share && share->RestoreSource) {
      g->RestoreSource = share->RestoreSource;
      ++g->RestoreSource->RefCount;
    }
    return 0;
  }
  GRAPH_RESTORE_SOURCE* rs = nullptr;
  if (fileName) {
    const std::u16string full = File_FullPathOf(fileName);
    const size_t bytes = (full.size() + 1) * sizeof(char16_t);
    rs = AllocRestoreSource(bytes);
    if (!rs) {
      Log_AddTextUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
    rs->FileName = reinterpret_cast<char16_t*>(DataOf(rs));
    std::memcpy(rs->FileName, full.c_str(), bytes);
  } else if (fileImage) {
    const size_t size = static_cast<size_t>(std::max(fileSize, 0));
    const size_t alphaSize = alphaFileImage ? static_cast<size_t>(std::max(alphaFileSize, 0)) : 0;
    // The copy of a game's file is held as long as the graph: charged like the file it copies.
    const int64_t charge = static_cast<int64_t>(Aligned(size) + alphaSize);
    // Taken before allocating and given back if the allocation fails. A file of 1000 bytes with an
    // alpha file of 500 is charged 1008 + 500 = 1508 bytes, since the alpha copy starts on a
    // 16-byte boundary.
    if (!DecodeShare_Take(charge)) {
      Log_AddTextUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
    rs = AllocRestoreSource(Aligned(size) + alphaSize);
    if (!rs) {
      DecodeShare_Give(charge);
      Log_AddTextUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
    rs->Charged = charge;
    rs->FileImage = DataOf(rs);
    rs->FileSize = static_cast<int>(size);
    std::memcpy(rs->FileImage, fileImage, size);
    if (alphaFileImage) {
      rs->AlphaFileImage = DataOf(rs) + Aligned(size);
      rs->AlphaFileSize = static_cast<int>(alphaSize);
      std::memcpy(rs->AlphaFileImage, alphaFileImage, alphaSize);
    }
  } else if (color) {
    // Missing pixels or an unknown size give -1, which skips the allocation and ends in the
    // message below. An absent alpha image counts as 0 bytes and is no failure.
    const int64_t colorBytes = color->Pixels ? ImageBytes(*color) : -1;
    const int64_t alphaBytes = alpha ? (alpha->Pixels ? ImageBytes(*alpha) : -1) : 0;
    if (colorBytes >= 0 && alphaBytes >= 0) {
      size_t total = Aligned(sizeof(BASEIMAGE)) + Aligned(static_cast<size_t>(colorBytes));
      if (alpha) total += Aligned(sizeof(BASEIMAGE)) + Aligned(static_cast<size_t>(alphaBytes));
      rs = AllocRestoreSource(total);
    }
    if (!rs) {
      Log_AddTextUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
    uint8_t* at = DataOf(rs);
    rs->Color = PlaceImage(*color, static_cast<size_t>(colorBytes), &at);
    if (alpha) rs->Alpha = PlaceImage(*alpha, static_cast<size_t>(alphaBytes), &at);
  } else {
    return 0;
  }
  rs->Mirror = mirror;
  rs->DecodeSetting = decodeSetting;
  rs->ColorKeySetting = colorKeySetting;
  rs->RefCount = 1;
  // Attached last, when the block is complete, so the graph does not point at a half-filled
  // source.
  g->RestoreSource = rs;
  return 0;
}

int Graphics_ShareRestoreSource(int graph, int shareGraph, void* asyncRequest) {
  return Graphics_SetRestoreSource(nullptr, graph, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                                   shareGraph, asyncRequest);
}

// ---- The default restore ----

namespace {
// The images last decoded in one restore pass, with what they were decoded from.
struct DECODE_CACHE {
  bool Valid = false;
  // These pointers are borrowed from the restore source decoded last and serve to recognise it.
  // They are good only while that source lives, so a cache must not outlast the restore pass.
  const char16_t* FileName = nullptr;
  const void* FileImage = nullptr;
  const void* AlphaFileImage = nullptr;
  int Mirror = 0, DecodeSetting = 0;
  int Result = -1;
  BASEIMAGE Color{}, Alpha{};

  void Release() {
    if (Valid) {
      BaseImage_Release(&Color);
      // Alpha holds an image only when the decoder returned 0; a result of 1 means colour alone.
      if (Result == 0) BaseImage_Release(&Alpha);
    }
    *this = DECODE_CACHE{};
  }
  // Decodes the source anew unless it was the last one decoded; false when it cannot be decoded.
  bool Decode(const GRAPH_RESTORE_SOURCE& rs) {
    // File names are compared by text, terminator included, so a name that merely begins like the
    // other does not match. File images are compared by address: pieces sharing one source decode
    // once, while two copies of the same file decode twice.
    if (Valid && Mirror == rs.Mirror && DecodeSetting == rs.DecodeSetting &&
        (rs.FileName ? std::char_traits<char16_t>::compare(FileName, rs.FileName, WideLength(rs.FileName) + 1) == 0
                     : FileImage == rs.FileImage && AlphaFileImage == rs.AlphaFileImage))
      return true;
    Release();
    BASEIMAGE_LOAD_PARAMS params;
    BaseImage_InitLoadParams(&params, 0);
    params.PremultiplyAlpha = rs.DecodeSetting;
    // A separate alpha file is looked for whatever the creation options say.
    Result = rs.FileName ? BaseImage_CreateGraphImageWithAlpha(&params, rs.FileName, nullptr, 0, 0, nullptr, 0, 0,
                                                               &Color, &Alpha, rs.Mirror, rs.ColorKeySetting)
                         : BaseImage_CreateGraphImageWithAlpha(&params, nullptr, rs.FileImage, rs.FileSize, 1,
                                                               rs.AlphaFileImage, rs.AlphaFileSize, 1, &Color, &Alpha,
                                                               rs.Mirror, rs.ColorKeySetting);
    if (Result < 0) {
      *this = DECODE_CACHE{};
      return false;
    }
    Valid = true;
    FileName = rs.FileName;
    FileImage = rs.FileImage;
    AlphaFileImage = rs.AlphaFileImage;
    Mirror = rs.Mirror;
    DecodeSetting = rs.DecodeSetting;
    return true;
  }
  const BASEIMAGE* AlphaImage() const { return Result == 0 ? &Alpha : nullptr; }
};
}  // namespace

void Graphics_DefaultRestoreGraphs() {
  Log_AddTextUtf16(u"グラフィックを復帰します\n");
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  if (m && m->InitializeFlag) {
    // Clears marks left by an earlier pass before anything is restored; otherwise images marked
    // then would be skipped now. AreaMax is itself a slot in use, and MaxNum bounds the walk as
    // well.
    for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i)
      if (auto* g = reinterpret_cast<GRAPH_RECORD*>(m->Handle[i]); g && g->Orig) g->Orig->Restored = 0;
    // Separate caches keep a file image from pushing out the last named file. Both remember just
    // one source, which suits divided graphs, whose pieces often follow one another in the table.
    DECODE_CACHE fileCache, memoryCache;
    for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i) {
      auto* g = reinterpret_cast<GRAPH_RECORD*>(m->Handle[i]);
      if (!g || !g->Orig || !g->RestoreSource || g->Orig->Restored) continue;
      const GRAPH_RESTORE_SOURCE& rs = *g->RestoreSource;
      const int graph = g->Header.Handle;
      const BASEIMAGE* color = rs.Color;
      const BASEIMAGE* alpha = rs.Alpha;
      if (rs.FileName) {
        if (!fileCache.Decode(rs)) {
          Log_AddFormatUtf16(u"Image File Load Error : %s", rs.FileName);
          // A source that cannot be decoded costs only this graph its picture; the pass goes on
          // with the next one.
          continue;
        }
        color = &fileCache.Color;
        alpha = fileCache.AlphaImage();
      } else if (rs.FileImage) {
        if (!memoryCache.Decode(rs)) {
          Log_AddTextUtf16(u"メモリからの画像データのローができませんでした\n");
          continue;
        }
        color = &memoryCache.Color;
        alpha = memoryCache.AlphaImage();
      }
      if (!color) continue;
      // A block-compressed image is put back whole, once for every graph that shows it.
      if (g->Orig->FormatCode >= 12 && g->Orig->FormatCode <= 18) {
        const RECT_I whole = {0, 0, color->Width, color->Height};
        Graphics_BltBaseImageToGraph(&whole, 0, 0, graph, color, alpha, 0, 0, 1, nullptr);
        g->Orig->Restored = 1;
      } else {
        // Other formats are put back graph by graph, each from its own place in the source
        // picture. Restored is not set here, because other graphs on the same orig image still
        // have to bring their parts.
        Graphics_BltBaseImageToGraphFrom(color, alpha, g->SrcX, g->SrcY, graph,
                                         ColorKeyFlag(Graphics_CreateSettings().OptionD), nullptr);
      }
    }
    // Released after the loop, because color and alpha point into the caches while a graph is
    // being restored.
    fileCache.Release();
    memoryCache.Release();
  }
  Log_AddTextUtf16(u"グラフィックの復帰が完了しました\n");
}

}  // namespace VuZor
