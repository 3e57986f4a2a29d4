// Loading graphs: one load request decoded from a file, a file image or base images into a new or
// an existing graph (a file no decoder reads is tried as a movie), divided graphs cut from one
// image, the restore source each loaded graph keeps, and the default restore that decodes every
// source again after a device rebuild.
#include "RoVirozeruLoad.h"

#include "RoVirozeruScreen.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzASyncLoad.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzWindow.h"

#include <cstring>
#include <string>
#include <vector>

namespace VuZor {

namespace {

const char kModule[] = "RoVirozeruLoad.cpp";

// ---- Paths ----

// The path in the library's wide format, sized from the converted text.
std::u16string WidePath(const char* path) {
  if (!path) return std::u16string();
  const int from = Base_GetCharFormat(), to = Base_GetWideCharFormat();
  const int bytes = Char_ConvertString(path, -1, from, nullptr, 0, to);
  if (bytes <= 0) return std::u16string();
  std::u16string out(static_cast<size_t>(bytes) / sizeof(char16_t) + 1, u'\0');
  Char_ConvertString(path, -1, from, out.data(), out.size() * sizeof(char16_t), to);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

// The full path against the file layer's current folder, sized for the longest folder it can have.
std::u16string FullPath(const char16_t* path) {
  const size_t length = std::char_traits<char16_t>::length(path);
  std::u16string out(length + 1536 + 16, u'\0');
  if (File_ToFullPath(path, out.data(), out.size() * sizeof(char16_t), nullptr) < 0) return std::u16string(path);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

// ---- Decoding ----

int ColorKeyFlag(int colorKeySetting) { return colorKeySetting == 0 ? 1 : 0; }
int DecodeSetting(const BASEIMAGE_LOAD_PARAMS& p) { return p.PremultiplyAlpha; }

struct LoadSource {
  BASEIMAGE color{}, alpha{};
  const BASEIMAGE* colorUsed = nullptr;
  const BASEIMAGE* alphaUsed = nullptr;
  bool decoded = false;  // the images are the decoder's, released afterwards
  bool mirrored = false;
};

// -1 failed, 0 colour and alpha, 1 colour only.
int DecodeLoadSource(const GRAPH_LOAD_REQUEST* r, LoadSource* s) {
  int result = -1;
  const BASEIMAGE_LOAD_PARAMS& params = r->Params.Decode;
  const int colorKey = r->Params.ColorKeySetting;
  if (r->FileName) {
    BASEIMAGE* alphaOut = r->Params.Create.OptionA == 0 ? &s->alpha : nullptr;
    result = BaseImage_CreateGraphImageWithAlpha(&params, r->FileName, nullptr, 0, 0, nullptr, 0, 0, &s->color,
                                                 alphaOut, 0, colorKey);
    s->decoded = result >= 0;
  } else if (r->FileImage) {
    result = BaseImage_CreateGraphImageWithAlpha(&params, nullptr, r->FileImage, r->FileSize, 1, r->AlphaFileImage,
                                                 r->AlphaFileSize, r->AlphaFileImage ? 1 : 2, &s->color, &s->alpha, 0,
                                                 colorKey);
    s->decoded = result >= 0;
  } else if (r->Color) {
    s->colorUsed = r->Color;
    s->alphaUsed = r->Alpha;
    result = r->Alpha ? 0 : 1;
  }
  if (s->decoded) {
    s->colorUsed = &s->color;
    s->alphaUsed = result == 0 ? &s->alpha : nullptr;
  }
  if (result != -1 && r->Mirror == 1) {
    BaseImage_MirrorX(const_cast<BASEIMAGE*>(s->colorUsed));
    if (s->alphaUsed) BaseImage_MirrorX(const_cast<BASEIMAGE*>(s->alphaUsed));
    s->mirrored = true;
  }
  return result;
}

// Releases the decoder's images; a caller's are mirrored back.
void ReleaseLoadSource(LoadSource* s) {
  if (s->decoded) {
    BaseImage_Release(&s->color);
    if (s->alphaUsed) BaseImage_Release(&s->alpha);
  } else if (s->mirrored) {
    BaseImage_MirrorX(const_cast<BASEIMAGE*>(s->colorUsed));
    if (s->alphaUsed) BaseImage_MirrorX(const_cast<BASEIMAGE*>(s->alphaUsed));
  }
}

void SetRestoreFromRequest(const GRAPH_LOAD_REQUEST* r, int graph, const LoadSource& s, void* asyncRequest) {
  Graphics_SetRestoreSource(&r->Params.NoRestoreSource, graph, r->FileName, r->FileImage, r->FileSize,
                            r->AlphaFileImage, r->AlphaFileSize, s.colorUsed, s.alphaUsed, r->Mirror,
                            DecodeSetting(r->Params.Decode), r->Params.ColorKeySetting, -1, asyncRequest);
}

int LoadGraphNow(GRAPH_LOAD_REQUEST* r, void* asyncRequest) {
  LoadSource s;
  if (DecodeLoadSource(r, &s) != -1) {
    const int result = Graphics_SetupGraphFromImage(&r->Params.Create, r->Params.ColorKeySetting, r->Reuse, r->Graph,
                                                    s.colorUsed, s.alphaUsed, r->Ignored, asyncRequest);
    if (result == 0) SetRestoreFromRequest(r, r->Graph, s, asyncRequest);
    ReleaseLoadSource(&s);
    return result;
  }
  if (r->Reuse || (!r->FileName && !r->FileImage)) return -1;
  if (r->FileName) {
    const uintptr_t stream = File_StreamOpen(r->FileName, 0, 1, 0);
    if (!stream) {
      Log_AddFormatUtf16(u"画像ファイル %s がありません", FullPath(r->FileName).c_str());
      return -1;
    }
    File_StreamClose(stream);
  }
  if (Graphics_SetupMovieGraph(r, r->Graph, r->FileName, r->FileImage, r->FileSize, r->Ignored, r->MovieOption,
                               asyncRequest) < 0)
    return -1;
  Graphics_FillGraph(r->Graph, 0, 0, 0, 0, asyncRequest);
  return 0;
}

// A request filled from the current settings, run, and its copy of the divided handles freed.
int RunSettingsRequest(GRAPH_LOAD_REQUEST* r) {
  const int result = Graphics_LoadGraph(r, System_GetAsyncLoadFlag(), nullptr);
  Memory_Free(r->Params.Create.DividedHandles);
  return result;
}

GRAPH_LOAD_REQUEST NewRequest() {
  GRAPH_LOAD_REQUEST r{};
  Graphics_InitGraphLoadParams(&r.Params);
  r.Graph = -1;
  r.BaseGraph = -1;
  return r;
}

GRAPH_LOAD_REQUEST FileImageRequest(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                    int mirror) {
  GRAPH_LOAD_REQUEST r = NewRequest();
  r.FileImage = image;
  r.FileSize = size;
  r.AlphaFileImage = alphaImage;
  r.AlphaFileSize = alphaSize;
  r.Ignored = ignored;
  r.Mirror = mirror;
  return r;
}

}  // namespace

// ---- Entry points ----

int Graphics_MakeGraphFromFileImage(const void* image, int size, const void* alphaImage, int alphaSize, int ignored,
                                    int mirror) {
  GRAPH_LOAD_REQUEST r = FileImageRequest(image, size, alphaImage, alphaSize, ignored, mirror);
  return RunSettingsRequest(&r);
}

int Graphics_MakeGraphFromFileImageParams(const GRAPH_LOAD_PARAMS* params, int reuse, int graph, const void* image,
                                          int size, const void* alphaImage, int alphaSize, int ignored, int mirror,
                                          int queue) {
  GRAPH_LOAD_REQUEST r = FileImageRequest(image, size, alphaImage, alphaSize, ignored, mirror);
  Memory_Free(r.Params.Create.DividedHandles);
  r.Params = *params;
  r.Reuse = reuse;
  r.Graph = reuse ? graph : -1;
  return Graphics_LoadGraph(&r, queue, nullptr);
}

int Graphics_RefillGraphFromFileImage(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                                      int ignored, int mirror) {
  GRAPH_LOAD_REQUEST r = FileImageRequest(image, size, alphaImage, alphaSize, ignored, mirror);
  r.Reuse = 1;
  r.Graph = graph;
  return RunSettingsRequest(&r) < 0 ? -1 : 0;
}

int Graphics_LoadImageAsGraph(const char* path, int flag) {
  const std::u16string wide = WidePath(path);
  return Graphics_LoadImageAsGraphW(wide.c_str(), flag == 0 ? 1 : 0, 0, 0);
}

int Graphics_LoadImageAsGraphEx(const char* path, int ignored, int mirror, int movieOption) {
  const std::u16string wide = WidePath(path);
  return Graphics_LoadImageAsGraphW(wide.c_str(), ignored, mirror, movieOption);
}

int Graphics_LoadImageAsGraphW(const char16_t* path, int ignored, int mirror, int movieOption) {
  if (!path) return -1;
  GRAPH_LOAD_REQUEST r = NewRequest();
  r.FileName = path;
  r.Ignored = ignored;
  r.Mirror = mirror;
  r.MovieOption = movieOption;
  return RunSettingsRequest(&r);
}

int Graphics_ReloadFileIntoGraph(const char* path, int graph, int mirror) {
  const std::u16string wide = WidePath(path);
  return Graphics_ReloadFileIntoGraphW(wide.c_str(), graph, mirror);
}

int Graphics_ReloadFileIntoGraphW(const char16_t* path, int graph, int mirror) {
  if (!path) return -1;
  GRAPH_LOAD_REQUEST r = NewRequest();
  r.Reuse = 1;
  r.Graph = graph;
  r.FileName = path;
  r.Mirror = mirror;
  return RunSettingsRequest(&r) < 0 ? -1 : 0;
}

int Graphics_LoadBlendImage(const char* path) {
  const std::u16string wide = WidePath(path);
  GRAPH_CREATE_SETTINGS& settings = Graphics_CreateSettings();
  const int saved = settings.BlendImage;
  settings.BlendImage = 1;
  const int graph = Graphics_LoadImageAsGraphW(wide.c_str(), 1, 0, 0);
  settings.BlendImage = saved;
  return graph;
}

// ---- Setting a graph up from images ----

int Graphics_SetupGraphFromImage(GRAPH_CREATE_PARAMS* p, int colorKeySetting, int reuse, int graph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int ignored, void* asyncRequest) {
  if (!color) return -1;
  BaseImage_SetColorFormatUnusedMask(const_cast<COLOR_FORMAT*>(&color->Format));
  if (alpha) BaseImage_SetColorFormatUnusedMask(const_cast<COLOR_FORMAT*>(&alpha->Format));
  if (reuse) {
    int w = 0, h = 0;
    if (Graphics_QueryGraphSize(graph, &w, &h) < 0 || w != color->Width || h != color->Height) return -1;
    if (alpha && (alpha->Width != w || alpha->Height != h)) return -1;
  } else if (Graphics_CreateGraphTextures(p, graph, color, alpha, ignored, asyncRequest) < 0) {
    return -1;
  }
  // A graph whose pixels did not arrive is no loaded graph: the transfer's result is the result.
  return Graphics_BltBaseImageToGraphFrom(color, alpha, 0, 0, graph, ColorKeyFlag(colorKeySetting), asyncRequest) < 0
             ? -1
             : 0;
}

int Graphics_LoadGraph(GRAPH_LOAD_REQUEST* r, int, void* asyncRequest) {
  if (!asyncRequest) Window_WaitWhileInactive();
  const bool created = !r->Reuse;
  if (r->Reuse) {
    if (Handle_IsASyncLoading(r->Graph) > 0) return -1;
  } else {
    const int requested = r->Params.Create.RequestedHandle;
    r->Graph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, requested > 0 ? requested : -1);
    if (r->Graph < 0) return -1;
  }
  // Nothing is queued in this player: the request runs at once, also when the queue flag is set.
  const int result = LoadGraphNow(r, asyncRequest);
  if (asyncRequest && created) Handle_DecASyncCount(r->Graph);
  if (result < 0) {
    if (created) {
      Handle_Delete(r->Graph);
      r->Graph = -1;
    }
    return -1;
  }
  return created ? r->Graph : 0;
}

// ---- Divided graphs ----

namespace {

struct Division {
  int count, columns, rows, floatPath;
  int pieceW, pieceH, colStep, rowStep;
  float pieceWF, pieceHF, colStepF, rowStepF;
};

Division DivisionOf(const GRAPH_LOAD_REQUEST* r) {
  Division d{r->PieceCount, r->Columns, r->Rows, r->FloatPath, r->PieceWidth, r->PieceHeight, r->ColumnStep,
             r->RowStep, r->PieceWidthF, r->PieceHeightF, r->ColumnStepF, r->RowStepF};
  if (d.colStep == 0) d.colStep = d.pieceW;
  if (d.rowStep == 0) d.rowStep = d.pieceH;
  if (d.colStepF == 0.0f) d.colStepF = d.pieceWF;
  if (d.rowStepF == 0.0f) d.rowStepF = d.pieceHF;
  return d;
}

int CreateDivGraphFromGraphImage(GRAPH_LOAD_REQUEST* r, const BASEIMAGE* color, const BASEIMAGE* alpha,
                                 void* asyncRequest) {
  const Division d = DivisionOf(r);
  if (int64_t(d.columns) * d.rows < d.count) return -1;
  const int colorKeyFlag = ColorKeyFlag(r->Params.ColorKeySetting);
  if (r->Reuse) {
    BaseImage_SetColorFormatUnusedMask(const_cast<COLOR_FORMAT*>(&color->Format));
    if (alpha) BaseImage_SetColorFormatUnusedMask(const_cast<COLOR_FORMAT*>(&alpha->Format));
    if (!Graphics_GetGraphRecord(r->Handles[0]) || int64_t(color->Width) < int64_t(d.colStep) * d.columns ||
        int64_t(color->Height) < int64_t(d.rowStep) * d.rows ||
        (alpha && (alpha->Width != color->Width || alpha->Height != color->Height)))
      return -1;
    return Graphics_BltImageToDivGraphs(color, alpha, d.count, d.columns, d.rows, d.floatPath, d.colStep, d.colStepF,
                                        d.rowStep, d.rowStepF, r->Handles, r->Mirror, colorKeyFlag);
  }
  if (Graphics_SetupGraphFromImage(&r->Params.Create, r->Params.ColorKeySetting, 0, r->BaseGraph, color, alpha,
                                   r->Ignored, asyncRequest) < 0)
    return -1;
  int piece = 0;
  for (int row = 0; row < d.rows && piece < d.count; ++row) {
    for (int column = 0; column < d.columns && piece < d.count; ++column, ++piece) {
      const int col = r->Mirror ? d.columns - 1 - column : column;
      const int64_t x = int64_t(d.colStep) * col, y = int64_t(d.rowStep) * row;
      const float xf = d.colStepF * static_cast<float>(col), yf = d.rowStepF * static_cast<float>(row);
      if (x + d.colStep > color->Width || int64_t(row + 1) * d.rowStep > color->Height) {
        Log_AddTextUtf16(
            u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
            u"CreateDivGraphFromGraphImage\n");
        return -1;
      }
      if (Graphics_DeriveGraphChecked(r->Handles[piece], d.floatPath, static_cast<int>(x), xf, static_cast<int>(y),
                                      yf, d.pieceW, d.pieceWF, d.pieceH, d.pieceHF, r->BaseGraph) < 0) {
        Log_AddTextUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
    }
  }
  return 0;
}

int LoadDivGraphNow(GRAPH_LOAD_REQUEST* r, void* asyncRequest) {
  LoadSource s;
  if (DecodeLoadSource(r, &s) == -1) {
    if (r->FileName) Log_AddFormatUtf16(u"画像ファイル %s のロードに失敗しました", r->FileName);
    return -1;
  }
  const int result = CreateDivGraphFromGraphImage(r, s.colorUsed, s.alphaUsed, asyncRequest);
  if (result < 0) {
    const std::u16string name = r->FileName ? FullPath(r->FileName) : std::u16string();
    Log_AddFormatUtf16(u"画像ファイル %s の分割読み込みに失敗しました", name.c_str());
  } else {
    SetRestoreFromRequest(r, r->Handles[0], s, asyncRequest);
    const int noRestoreSource = 0;
    for (int i = 1; i < r->PieceCount; ++i)
      Graphics_SetRestoreSource(&noRestoreSource, r->Handles[i], nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0,
                                0, 0, r->Handles[0], asyncRequest);
  }
  ReleaseLoadSource(&s);
  return result;
}

}  // namespace

int Graphics_LoadDivGraph(GRAPH_LOAD_REQUEST* r, int, void* asyncRequest) {
  if (!asyncRequest) Window_WaitWhileInactive();
  if (r->PieceCount <= 0 || !r->Handles) return -1;
  r->BaseGraph = -1;
  bool ok = true;
  if (r->Reuse) {
    for (int i = 0; i < r->PieceCount; ++i)
      if (Handle_IsASyncLoading(r->Handles[i]) > 0) return -1;
  } else {
    for (int i = 0; i < r->PieceCount; ++i) r->Handles[i] = -1;
    GRAPH_CREATE_PARAMS& p = r->Params.Create;
    const bool requested = p.DividedHandles && p.DividedHandleCount >= r->PieceCount;
    for (int i = 0; i < r->PieceCount && ok; ++i) {
      r->Handles[i] = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, requested ? p.DividedHandles[i] : -1);
      ok = r->Handles[i] >= 0;
    }
    if (requested) {
      Memory_Free(p.DividedHandles);
      p.DividedHandles = nullptr;
      p.DividedHandleCount = 0;
    }
    if (ok) {
      r->BaseGraph = Handle_Add(HANDLE_TYPE_GRAPH, asyncRequest != nullptr, -1);
      ok = r->BaseGraph >= 0;
    }
  }
  // Nothing is queued in this player: the request runs at once.
  if (ok && LoadDivGraphNow(r, asyncRequest) >= 0) {
    if (!r->Reuse) Handle_Delete(r->BaseGraph);
    return 0;
  }
  if (r->Reuse) return -1;
  for (int i = 0; i < r->PieceCount; ++i) {
    if (r->Handles[i] >= 0) Handle_Delete(r->Handles[i]);
    r->Handles[i] = -1;
  }
  if (r->BaseGraph >= 0) Handle_Delete(r->BaseGraph);
  return -1;
}

int Graphics_CreateTiledGraphsFromFileImage(const void* image, int size, int count, int columns, int rows, int width,
                                            int height, int* handles, int ignored, int mirror, const void* alphaImage,
                                            int alphaSize) {
  GRAPH_LOAD_REQUEST r = FileImageRequest(image, size, alphaImage, alphaSize, ignored, mirror);
  r.PieceCount = count;
  r.Columns = columns;
  r.Rows = rows;
  r.PieceWidth = width;
  r.PieceHeight = height;
  r.PieceWidthF = static_cast<float>(width);
  r.PieceHeightF = static_cast<float>(height);
  r.Handles = handles;
  const int result = Graphics_LoadDivGraph(&r, System_GetAsyncLoadFlag(), nullptr);
  Memory_Free(r.Params.Create.DividedHandles);
  return result;
}

int Graphics_BltImageToDivGraphs(const BASEIMAGE* color, const BASEIMAGE* alpha, int count, int columns, int rows,
                                 int floatPath, int columnStep, float columnStepF, int rowStep, float rowStepF,
                                 const int* handles, int mirror, int colorKeyFlag) {
  if (int64_t(columns) * rows < count || !Graphics_IsStarted() || count <= 0) return -1;
  std::vector<GRAPH_RECORD*> pieces(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!(pieces[i] = Graphics_GetGraphRecord(handles[i]))) return -1;
  const GRAPH_ORIG_IMAGE* orig = pieces[0]->Orig;
  bool shared = orig != nullptr;
  for (const GRAPH_RECORD* g : pieces) shared = shared && g->Orig == orig;
  if (shared) {
    const RECT_I whole{0, 0, orig->Width, orig->Height};
    return Graphics_BltBaseImageToGraph(&whole, 0, 0, handles[0], color, alpha, orig->Desc.BlendImage, colorKeyFlag, 1,
                                        nullptr) < 0
               ? -1
               : 0;
  }
  int result = 0;
  for (int i = 0; i < count; ++i) {
    int column = i % columns;
    if (mirror) column = columns - 1 - column;
    const int row = i / columns;
    const int x = i == 0 ? 0 : (floatPath ? static_cast<int>(columnStepF * static_cast<float>(column)) : columnStep * column);
    const int y = i == 0 ? 0 : (floatPath ? static_cast<int>(rowStepF * static_cast<float>(row)) : rowStep * row);
    if (Graphics_BltBaseImageToGraphFrom(color, alpha, x, y, handles[i], colorKeyFlag, nullptr) < 0) result = -1;
  }
  return result;
}

// ---- Restore sources ----

namespace {

void FreeImageCopy(BASEIMAGE* image) {
  if (!image) return;
  Memory_Free(image->Pixels);
  Memory_Free(image);
}

void DropSource(GRAPH_RECORD* g) {
  GRAPH_RESTORE_SOURCE* src = g->RestoreSource;
  g->RestoreSource = nullptr;
  if (!src || --src->refCount > 0) return;
  Memory_Free(src->fileName);
  Memory_Free(src->fileImage);
  Memory_Free(src->alphaFileImage);
  FreeImageCopy(src->image);
  FreeImageCopy(src->alphaImage);
  Memory_Free(src);
}

void* CopyBytes(const void* data, int size) {
  if (!data || size <= 0) return nullptr;
  void* out = Memory_Alloc(static_cast<size_t>(size), kModule, __LINE__);
  if (out) std::memcpy(out, data, static_cast<size_t>(size));
  return out;
}

BASEIMAGE* CopyImage(const BASEIMAGE* image, bool* failed) {
  if (!image) return nullptr;
  const int64_t bytes = BaseImage_GetDataSize(image);
  auto* copy = static_cast<BASEIMAGE*>(Memory_Alloc(sizeof(BASEIMAGE), kModule, __LINE__));
  void* pixels = bytes > 0 ? Memory_Alloc(static_cast<size_t>(bytes), kModule, __LINE__) : nullptr;
  if (!copy || (bytes > 0 && !pixels)) {
    Memory_Free(copy);
    Memory_Free(pixels);
    *failed = true;
    return nullptr;
  }
  *copy = *image;
  if (pixels) std::memcpy(pixels, image->Pixels, static_cast<size_t>(bytes));
  copy->Pixels = pixels;
  return copy;
}

}  // namespace

int Graphics_SetRestoreSource(const int* noRestoreSource, int graph, const char16_t* fileName, const void* fileImage,
                              int fileSize, const void* alphaFileImage, int alphaFileSize, const BASEIMAGE* color,
                              const BASEIMAGE* alpha, int mirror, int decodeSetting, int colorKeySetting,
                              int shareGraph, void* asyncRequest) {
  const int noWait = asyncRequest ? 1 : 0;
  GRAPH_RECORD* g = Graphics_GetGraphRecord(graph, noWait);
  if (!g) return -1;
  GRAPH_RECORD* share = shareGraph >= 0 ? Graphics_GetGraphRecord(shareGraph, noWait) : nullptr;
  DropSource(g);
  if (noRestoreSource && *noRestoreSource) return 0;
  if (shareGraph >= 0) {
    if (share && share->RestoreSource) {
      g->RestoreSource = share->RestoreSource;
      ++g->RestoreSource->refCount;
    }
    return 0;
  }
  if (!fileName && !fileImage && !color) return 0;
  auto* src = static_cast<GRAPH_RESTORE_SOURCE*>(Memory_AllocZero(sizeof(GRAPH_RESTORE_SOURCE), kModule, __LINE__));
  if (!src) return -1;
  if (fileName) {
    const std::u16string full = FullPath(fileName);
    src->fileName = static_cast<char16_t*>(CopyBytes(full.c_str(), static_cast<int>((full.size() + 1) * 2)));
    if (!src->fileName) {
      Memory_Free(src);
      Log_AddTextUtf16(u"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
  } else if (fileImage) {
    src->fileImage = CopyBytes(fileImage, fileSize);
    src->fileSize = fileSize;
    src->alphaFileImage = CopyBytes(alphaFileImage, alphaFileSize);
    src->alphaFileSize = src->alphaFileImage ? alphaFileSize : 0;
    if (!src->fileImage || (alphaFileImage && alphaFileSize > 0 && !src->alphaFileImage)) {
      Memory_Free(src->fileImage);
      Memory_Free(src->alphaFileImage);
      Memory_Free(src);
      Log_AddTextUtf16(u"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
  } else {
    bool failed = false;
    src->image = CopyImage(color, &failed);
    src->alphaImage = CopyImage(alpha, &failed);
    if (failed) {
      FreeImageCopy(src->image);
      FreeImageCopy(src->alphaImage);
      Memory_Free(src);
      Log_AddTextUtf16(u"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
  }
  src->mirror = mirror;
  src->decodeSetting = decodeSetting;
  src->colorKeySetting = colorKeySetting;
  src->refCount = 1;
  g->RestoreSource = src;
  return 0;
}

int Graphics_ShareRestoreSource(int graph, int shareGraph, void* asyncRequest) {
  return Graphics_SetRestoreSource(nullptr, graph, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                                   shareGraph, asyncRequest);
}

// ---- The default restore ----

namespace {

// The images last decoded for one kind of source, kept for one pass.
struct DecodeCache {
  const void* key = nullptr;  // the file name or the file image
  const void* alphaKey = nullptr;
  int mirror = 0, decodeSetting = 0;
  bool valid = false;
  int result = -1;
  BASEIMAGE color{}, alpha{};

  void Release() {
    if (valid && result != -1) {
      BaseImage_Release(&color);
      if (result == 0) BaseImage_Release(&alpha);
    }
    valid = false;
  }
};

int DecodeForRestore(const GRAPH_RESTORE_SOURCE* src, DecodeCache* cache) {
  BASEIMAGE_LOAD_PARAMS params{};
  BaseImage_InitLoadParams(&params, 0);
  params.PremultiplyAlpha = src->decodeSetting;
  cache->Release();
  cache->mirror = src->mirror;
  cache->decodeSetting = src->decodeSetting;
  cache->valid = true;
  if (src->fileName) {
    cache->key = src->fileName;
    cache->result = BaseImage_CreateGraphImageWithAlpha(&params, src->fileName, nullptr, 0, 0, nullptr, 0, 0,
                                                        &cache->color, &cache->alpha, 0, src->colorKeySetting);
  } else {
    cache->key = src->fileImage;
    cache->alphaKey = src->alphaFileImage;
    cache->result = BaseImage_CreateGraphImageWithAlpha(
        &params, nullptr, src->fileImage, src->fileSize, 1, src->alphaFileImage, src->alphaFileSize,
        src->alphaFileImage ? 1 : 2, &cache->color, &cache->alpha, 0, src->colorKeySetting);
  }
  if (cache->result != -1 && src->mirror) {
    BaseImage_MirrorX(&cache->color);
    if (cache->result == 0) BaseImage_MirrorX(&cache->alpha);
  }
  return cache->result;
}

bool SameFile(const DecodeCache& c, const GRAPH_RESTORE_SOURCE* src) {
  return c.valid && c.key && std::char_traits<char16_t>::compare(static_cast<const char16_t*>(c.key), src->fileName,
                                                                   std::char_traits<char16_t>::length(src->fileName) + 1) == 0 &&
         c.mirror == src->mirror && c.decodeSetting == src->decodeSetting;
}

bool SameImage(const DecodeCache& c, const GRAPH_RESTORE_SOURCE* src) {
  return c.valid && c.key == src->fileImage && c.alphaKey == src->alphaFileImage && c.mirror == src->mirror &&
         c.decodeSetting == src->decodeSetting;
}

}  // namespace

void Graphics_DefaultRestoreGraphs() {
  Log_AddTextUtf16(u"グラフィックを復帰します\n");
  HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
  if (m && m->InitializeFlag) {
    for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i)
      if (auto* g = reinterpret_cast<GRAPH_RECORD*>(m->Handle[i]); g && g->Orig) g->Orig->Restored = 0;
    DecodeCache fileCache, memoryCache;
    for (int i = m->AreaMin; i <= m->AreaMax && i < m->MaxNum; ++i) {
      auto* g = reinterpret_cast<GRAPH_RECORD*>(m->Handle[i]);
      if (!g || !g->Orig || !g->RestoreSource || g->Orig->Restored) continue;
      const GRAPH_RESTORE_SOURCE* src = g->RestoreSource;
      const int handle = g->Header.Handle;
      const bool whole = g->Orig->FormatCode >= 12 && g->Orig->FormatCode <= 18;
      const BASEIMAGE* color = nullptr;
      const BASEIMAGE* alpha = nullptr;
      if (src->fileName) {
        if (!SameFile(fileCache, src) && DecodeForRestore(src, &fileCache) == -1) {
          Log_AddFormatUtf16(u"Image File Load Error : %s", src->fileName);
          continue;
        }
        if (fileCache.result == -1) continue;
        color = &fileCache.color;
        alpha = fileCache.result == 0 ? &fileCache.alpha : nullptr;
      } else if (src->fileImage) {
        if (!SameImage(memoryCache, src) && DecodeForRestore(src, &memoryCache) == -1) {
          Log_AddTextUtf16(u"メモリからの画像データのローができませんでした");
          continue;
        }
        if (memoryCache.result == -1) continue;
        color = &memoryCache.color;
        alpha = memoryCache.result == 0 ? &memoryCache.alpha : nullptr;
      } else {
        color = src->image;
        alpha = src->alphaImage;
      }
      if (!color) continue;
      if (whole) {
        const RECT_I rect{0, 0, color->Width, color->Height};
        Graphics_BltBaseImageToGraph(&rect, 0, 0, handle, color, alpha, 0, 0, 1, nullptr);
        if (GRAPH_RECORD* again = Graphics_GetGraphRecord(handle, 1); again && again->Orig) again->Orig->Restored = 1;
      } else {
        Graphics_BltBaseImageToGraphFrom(color, alpha, g->SrcX, g->SrcY, handle,
                                         ColorKeyFlag(Graphics_CreateSettings().OptionD), nullptr);
      }
    }
    fileCache.Release();
    memoryCache.Release();
  }
  Log_AddTextUtf16(u"グラフィックの復帰が完了しました\n");
}

}  // namespace VuZor
