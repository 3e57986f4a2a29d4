#include "GraphicCache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "TextUtil.h"
#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzHandle.h"
#include "VzMemory.h"
#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "interpreter/ErrorReport.h"

Game_GraphicCache GraphicCache;

namespace {

void Report(const std::string& a, const std::string& b, const std::string& c) {
  App_ShowErrorMessage(true, a, b, c);
}

// The whole file behind an open handle, closed afterwards, held and charged as every game file read
// whole is. A refusal (its size, a pending end) is said once in the log and left as this thread's
// refusal (VuZor::DecodeShare_TakeRefusal); nothing is held then.
VuZor::FileHold ReadWhole(int file, const std::string& path) {
  VuZor::FileHold image;
  if (image.ReadHandle(file) != VuZor::FileHold_Status::Held)
    image.Report(std::u16string(Text_Utf8ToWide(path.c_str())).c_str());
  VuZor::Handle_Delete(file);
  return image;
}

// A file the game's data names: the file layer finds it from the game folder, and one that leads
// out of it is not found (0).
int OpenInGame(const std::string& path) {
  RtSys_SyncFileRoots();
  return VuZor::File_OpenRead(path.c_str(), 0);
}

}  // namespace

int32_t Gfx_GraphFromHeldFile(const VuZor::FileHold& file, const std::string& path, int32_t into) {
  if (file.Size() <= 0 || file.Size() > INT_MAX) return -1;
  const std::u16string name = Text_Utf8ToWide(path.c_str());
  VuZor::BaseImage_FileImageName named(name.c_str());
  VuZor::GRAPH_LOAD_PARAMS p;
  VuZor::Graphics_InitGraphLoadParams(&p);
  VuZor::Memory_Free(p.Create.DividedHandles);
  p.Create.DividedHandles = nullptr;
  p.Create.DividedHandleCount = 0;
  p.NoMovie = 1;
  p.NoRestoreSource = 1;
  const int reuse = into != -1;
  return VuZor::Graphics_MakeGraphFromFileImageParams(&p, reuse, into, file.Data(), static_cast<int>(file.Size()),
                                                      nullptr, 0, 1, 0, 0);
}

namespace {

int MakeGraph(const VuZor::FileHold& image, const std::string& path) { return Gfx_GraphFromHeldFile(image, path); }

// Why the load of `path` that just failed failed, when it was refused rather than unreadable: the
// refusal a reader left, or the end the game is making. "" for a file no reader takes.
std::string RefusalOfFailedLoad(const std::string& path) {
  std::string refusal = VuZor::DecodeShare_TakeRefusal();
  if (refusal.empty() && VuZor::DecodeShare_EndPending()) {
    VuZor::DecodeShare_Refuse(std::u16string(Text_Utf8ToWide(path.c_str())).c_str(),
                              "its loading was stopped because the game is ending");
    refusal = VuZor::DecodeShare_TakeRefusal();
  }
  return refusal;
}

// Cells of a division finer than the image have no pixels: each stands as -1, which draws nothing.
// So many are kept at most, that a game's huge frame count cannot exhaust memory; a cell past them
// reads as no cell, which draws nothing either.
constexpr int64_t kMaxEmptyCells = 65536;

// Appends the cells of a whole graph divided into across x down to `out`, row by row; pixels right
// of or below the last whole cell belong to no cell.
void AppendCells(int whole, int32_t across, int32_t down, std::vector<int32_t>& out) {
  if (across < 1 || down < 1) return;
  int w = 0, h = 0;
  if (whole == -1 || VuZor::Graphics_QueryGraphSize(whole, &w, &h) != 0) w = h = 0;
  const int cw = w / across, ch = h / down;
  if (cw < 1 || ch < 1) {
    out.insert(out.end(), static_cast<size_t>(std::min(int64_t{across} * down, kMaxEmptyCells)), -1);
    return;
  }
  for (int32_t y = 0; y < down; ++y)
    for (int32_t x = 0; x < across; ++x) out.push_back(VuZor::Graphics_DeriveGraph(x * cw, y * ch, cw, ch, whole));
}

bool IsMovieName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* ext : {".MP4", ".OGV", ".MPG", ".AVI"}) {
    const size_t n = std::strlen(ext);
    if (upper.size() >= n && upper.compare(upper.size() - n, n, ext) == 0) return true;
  }
  return false;
}

}  // namespace

bool Gfx_LoadGraphic(int32_t across, int32_t down, int32_t mode, const std::string& name) {
  if (GraphicCache.nameIndex.count(name)) return true;
  if (name.empty()) return true;
  const auto refused = GraphicCache.refused.find(name);
  const bool again = refused != GraphicCache.refused.end();
  if (again && (refused->second.lasting || VuZor::DecodeShare_Used() >= refused->second.shareUsed)) return false;
  const std::string path = Data_FolderPath + name;
  VuZor::DecodeShare_TakeRefusal();  // only a refusal of this file is said below
  const int64_t refusedTakes = VuZor::DecodeShare_RefusedTakes();
  const int file = OpenInGame(path);
  if (file == 0) {
    // A packed file of an archive is decoded as it opens: one refused then is said as that, once,
    // and remembered as a refusal of its bytes is below.
    const std::string refusal = VuZor::DecodeShare_TakeRefusal();
    if (!refusal.empty()) {
      if (!VuZor::DecodeShare_EndPending())
        GraphicCache.refused[name] = {VuZor::DecodeShare_RefusedTakes() == refusedTakes, VuZor::DecodeShare_Used()};
      if (!again) App_ShowErrorSentence(true, refusal, "", "");
    } else {
      Report(RtSys_Msg(u"■LoadGraphic error:以下のファイルが見つかりません"),
             Text_FormatOne(RtSys_Msg(u"■エラー:「%s」が見つかりません\n"), path),
             RtSys_Msg(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    }
    return false;
  }
  VuZor::FileHold_Status held = VuZor::FileHold_Status::Missing;
  int whole = -1;
  {
    const VuZor::FileHold image = ReadWhole(file, path);
    held = image.Status();
    whole = MakeGraph(image, path);
  }
  if (whole == -1) {
    const std::string refusal = RefusalOfFailedLoad(path);
    if (IsMovieName(name)) {
      Report(RtSys_Msg(u"■LoadGraphic error:動画ファイルは読み込めません"), name, "");
    } else if (!refusal.empty()) {
      // Refused for what it would hold, or cut by the end: said as that, and once. A refusal for
      // what was left of the share (or of memory) may clear: the name is tried again, silently,
      // once the share holds less than it did now.
      if (held != VuZor::FileHold_Status::Ended && !VuZor::DecodeShare_EndPending()) {
        const bool passing =
            VuZor::DecodeShare_RefusedTakes() != refusedTakes || held == VuZor::FileHold_Status::NoMemory;
        GraphicCache.refused[name] = {!passing, VuZor::DecodeShare_Used()};
      }
      if (!again) App_ShowErrorSentence(true, refusal, "", "");
    } else {
      Report(RtSys_Msg(u"【アクセスエラー】ファイルにアクセスできませんでした。 "),
             RtSys_Msg(u"WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"), name);
    }
    return false;
  }
  int w = 0, h = 0;
  VuZor::Graphics_QueryGraphSize(whole, &w, &h);
  if (mode == 1) {
    across = across >= 1 ? w / across : 0;
    down = down >= 1 ? h / down : 0;
  }
  const int32_t e = static_cast<int32_t>(GraphicCache.entries.size());
  GraphicCache.nameIndex[name] = e;
  GraphicCache.cellsAcross.push_back(across);
  GraphicCache.cellsDown.push_back(down);
  GraphicCache.entries.push_back({whole});
  AppendCells(whole, across, down, GraphicCache.entries.back());
  return true;
}

bool Gfx_ReloadGraphic(int32_t mode) {
  for (const auto& [name, e] : GraphicCache.nameIndex) {
    if (name.empty()) continue;
    const std::string path = Data_FolderPath + name;
    const int file = OpenInGame(path);
    if (file == 0) {
      Report(Text_Format(RtSys_Msg(u"■ReLoadGraphic error:ファイル %s が見つかりません\n%s"), {path, name}),
             RtSys_Msg(u"ファイル読み込みエラー"), "");
      return false;
    }
    std::vector<int32_t>& entry = GraphicCache.entries[static_cast<size_t>(e)];
    if (mode == 1) {
      for (int32_t h : entry) VuZor::Graphics_DeleteGraphHandle(h, 0);
      entry.clear();
    }
    const VuZor::FileHold image = ReadWhole(file, path);
    if (mode == 0) {
      if (!entry.empty()) Gfx_GraphFromHeldFile(image, path, entry[0]);
    } else if (mode == 1) {
      const int whole = MakeGraph(image, path);
      entry.push_back(whole);
      AppendCells(whole, GraphicCache.cellsAcross[static_cast<size_t>(e)], GraphicCache.cellsDown[static_cast<size_t>(e)],
                  entry);
    }
  }
  return true;
}

bool Gfx_ReleaseGraphics() {
  for (const std::vector<int32_t>& entry : GraphicCache.entries)
    for (int32_t h : entry) VuZor::Graphics_DeleteGraphHandle(h, 0);
  GraphicCache = Game_GraphicCache();
  return true;
}

int32_t Gfx_LoadDividedGraphic(int32_t across, int32_t down, std::vector<int32_t>* cells, uint8_t quiet,
                               const std::string& name) {
  if (name.empty()) return -1;
  const std::string path = Data_FolderPath + name;
  const int file = OpenInGame(path);
  if (file == 0) {
    if (!quiet)
      Report(Text_Format(RtSys_Msg(u"■ファイル %s (分割 %d,%d)が見つかりません\n"), {path, across, down}),
             RtSys_Msg(u"ファイル読み込みエラー"), "");
    return -1;
  }
  int whole = -1;
  VuZor::DecodeShare_TakeRefusal();
  if (App_TestPlay) {
    whole = MakeGraph(ReadWhole(file, path), path);
  } else {
    whole = VuZor::Graphics_LoadImageAsGraph(path.c_str(), 0);
    VuZor::Handle_Delete(file);
  }
  if (whole == -1)
    Report(Text_FormatOne(RtSys_Msg(u"【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。"), name),
           VuZor::DecodeShare_TakeRefusal(), Interp_FormatEventLocation());
  if (cells && (across > 1 || down > 1)) {
    cells->clear();
    cells->push_back(whole);
    AppendCells(whole, across, down, *cells);
  }
  return whole;
}

int32_t Gfx_FindEntry(const std::string& name) {
  const auto it = GraphicCache.nameIndex.find(name);
  return it == GraphicCache.nameIndex.end() ? -1 : it->second;
}

const std::vector<int32_t>* Gfx_Entry(int32_t e) {
  if (e < 0 || e >= static_cast<int32_t>(GraphicCache.entries.size())) return nullptr;
  return &GraphicCache.entries[static_cast<size_t>(e)];
}

int32_t Gfx_Handle(int32_t e, int32_t i) {
  const std::vector<int32_t>* entry = Gfx_Entry(e);
  if (!entry || i < 0 || i >= static_cast<int32_t>(entry->size())) return -1;
  return (*entry)[static_cast<size_t>(i)];
}
