// Picture images: one cache shared by every picture, keyed by image name and division counts,
// each entry the whole graph and its cells; the sweep that releases images no picture shows any
// more; the private copy the software filters work on; and the reloads after the device.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "GameMask.h"
#include "GraphicCache.h"
#include "Globals.h"
#include "PictureInternal.h"
#include "RuntimeSystem.h"
#include "RoVirozeru.h"
#include "RoVirozeruLoad.h"
#include "SystemState.h"
#include "TextUtil.h"
#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzHandle.h"

namespace {

// One cached image (`Game_PictureImageCache`: the tables kept in step, as one record each).
struct CacheEntry {
  std::string name;
  int32_t graph = -1;
  int32_t cellsX = 0, cellsY = 0;  // asked for: the key
  std::vector<int32_t> cells;
  int32_t movieFlags = 0;  // bit 0 a movie, bit 1 a looping movie
  int32_t width = 0, height = 0;
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t splitX = 1, splitY = 1;  // what the image was split by (1 x 1 after a division report)
};

std::vector<CacheEntry> g_cache;

// Where each key sits in the cache, so that a load finds its entry without going through them
// all. Rebuilt whenever entries leave the cache, since the later ones move down.
struct KeyLess {
  using is_transparent = void;
  using View = std::tuple<std::string_view, int32_t, int32_t>;
  static View Of(const View& k) { return k; }
  static View Of(const std::tuple<std::string, int32_t, int32_t>& k) {
    return {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
  }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return Of(a) < Of(b);
  }
};
std::map<std::tuple<std::string, int32_t, int32_t>, size_t, KeyLess> g_cacheIndex;

void Reindex() {
  g_cacheIndex.clear();
  for (size_t i = 0; i < g_cache.size(); ++i)
    g_cacheIndex.emplace(std::make_tuple(g_cache[i].name, g_cache[i].cellsX, g_cache[i].cellsY), i);
}

std::set<std::string> g_sweepNames;
std::map<std::string, int32_t> g_sweepOwners;

const char kScreenshot[] = "<SCREENSHOT>";
const char kMapScreenshot[] = "<MAP_SCREENSHOT>";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The title and the three-line report of a load that failed.
void ReportLoad(const char16_t* detail, const std::string& path) {
  using namespace picture_detail;
  Report(Msg(u"【ピクチャ表示】ファイル読み込みエラー"), Text_FormatOne(Msg(detail), path), Location());
}

// Steps 3 and 4 of a load: the graph of the file, or -1 (reported).
int32_t ReadGraph(const std::string& name) {
  const std::string path = Data_FolderPath + name;
  RtSys_SyncFileRoots();  // found from the game folder as it stands
  VuZor::DecodeShare_TakeRefusal();  // what an earlier load left is not this one's reason
  const int file = VuZor::File_OpenRead(path.c_str(), 0);
  if (file <= 0) {
    // A packed file of an archive is decoded as it opens: one refused then is said as that.
    const std::string refusal = VuZor::DecodeShare_TakeRefusal();
    if (!refusal.empty())
      picture_detail::Report(picture_detail::Msg(u"【ピクチャ表示】ファイル読み込みエラー"), refusal, picture_detail::Location());
    else if (!name.empty() && name != "<<ERROR>>")
      ReportLoad(u"%s が見つかりません", path);
    return -1;
  }
  int32_t graph = -1;
  const std::string upper = Upper(path);
  const bool movie = EndsWith(upper, ".MP4") || EndsWith(upper, ".OGV") || EndsWith(upper, ".MPG") ||
                     EndsWith(upper, ".AVI");
  if (picture_detail::TestPlay() && !movie) {
    // Test play reads the file whole, so that an edited file shows at once: from the one open to
    // its end, held as every game file read whole is (a refusal is said once and left as the reason).
    const std::u16string wide = Text_Utf8ToWide(path.c_str());
    VuZor::FileHold bytes;
    if (bytes.ReadHandle(file) != VuZor::FileHold_Status::Held) bytes.Report(wide.c_str());
    graph = Gfx_GraphFromHeldFile(bytes, path);
  } else {
    graph = VuZor::Graphics_LoadImageAsGraph(path.c_str(), 0);
  }
  VuZor::Handle_Delete(file);
  if (graph == -1) {
    // A file refused for what it declares says so; any other is no picture this player reads.
    const std::string refusal = VuZor::DecodeShare_TakeRefusal();
    if (!refusal.empty())
      picture_detail::Report(picture_detail::Msg(u"【ピクチャ表示】ファイル読み込みエラー"), refusal, picture_detail::Location());
    else
      ReportLoad(u"%s は、このプレイヤーが読める形式の画像ではありません。", path);
  }
  return graph;
}

// The names that failed to load in the running command, while one runs.
bool g_inCommand = false;
std::set<std::string> g_failedNames;

// A name that failed for one picture of the command fails for the next ones alike: a range of a
// hundred thousand pictures of a missing file is one lookup and one report.
int32_t LoadGraphFromFile(const std::string& name) {
  if (g_inCommand && g_failedNames.count(name)) return -1;
  const int32_t graph = ReadGraph(name);
  if (graph == -1 && g_inCommand) g_failedNames.insert(name);
  return graph;
}

// Step 7: more divisions than pixels are reported and the image is split as one cell.
void CheckSplit(int32_t& x, int32_t& y, int32_t width, int32_t height) {
  using namespace picture_detail;
  if (x <= width && y <= height) return;
  Report(Text_Format(Msg(u"分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"), {x, y, width, height}),
         Location(), "");
  x = y = 1;
}

// Steps 7 and 8: the image's size and its cells, split as asked unless that is more than its
// pixels.
void SplitIntoCells(CacheEntry& e) {
  VuZor::Graphics_QueryGraphSize(e.graph, &e.width, &e.height);
  e.splitX = e.cellsX;
  e.splitY = e.cellsY;
  CheckSplit(e.splitX, e.splitY, e.width, e.height);
  e.cellWidth = e.width / std::max(e.splitX, 1);
  e.cellHeight = e.height / std::max(e.splitY, 1);
  if (e.splitX > 0 && e.splitY > 0)
    picture_detail::DeriveCells(e.cells, e.graph, e.splitX, e.splitY, e.cellWidth, e.cellHeight);
}

// Deletes an entry's graphs. A screen capture's graph belongs to the system state, which is told
// that it is gone so that it never deletes the handle a second time.
void DeleteEntryGraphs(CacheEntry& e) {
  for (int32_t c : e.cells) picture_detail::DeleteGraph(c);
  e.cells.clear();
  picture_detail::DeleteGraph(e.graph);
  if (e.graph != -1 && e.graph == SystemState.captureGraphA) SystemState.captureGraphA = -1;
  if (e.graph != -1 && e.graph == SystemState.captureGraphB) SystemState.captureGraphB = -1;
  e.graph = -1;
}

// The picture's own image loaded again: a window picture as its nine cells, keeping its size in
// pixels; any other with its own division counts.
bool LoadAgain(Game_Picture& p) {
  if (!p.isWindowPicture) return Picture_LoadImage(p, p.cellsX, p.cellsY, p.fileName);
  const int32_t width = p.cellsX, height = p.cellsY;
  const bool loaded = Picture_LoadImage(p, 3, 3, p.fileName);
  p.cellsX = width;
  p.cellsY = height;
  return loaded;
}

void CopyIntoPicture(Game_Picture& p, const CacheEntry& e) {
  p.graph = e.graph;
  p.previousCellGraphs = p.cellGraphs;
  p.cellGraphs = e.cells;
  p.widthFrom = p.widthTo;
  p.heightFrom = p.heightTo;
  p.imageWidth = e.width;
  p.imageHeight = e.height;
  p.widthTo = e.cellWidth;
  p.heightTo = e.cellHeight;
  p.isMovie = e.movieFlags & 1;
  p.movieLoop = (e.movieFlags >> 1) & 1;
  p.shapeKind = -1;
  p.shapeFilled = 1;
  p.cellsX = e.splitX;
  p.cellsY = e.splitY;
}

}  // namespace

namespace picture_detail {

void DeleteGraph(int32_t graph) {
  if (graph > 0) VuZor::Graphics_DeleteGraphHandle(graph, 0);
}

void DeriveCells(std::vector<int32_t>& cells, int32_t graph, int32_t columns, int32_t rows, int32_t cellWidth,
                 int32_t cellHeight) {
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c)
      cells.push_back(VuZor::Graphics_DeriveGraph(c * cellWidth, r * cellHeight, cellWidth, cellHeight, graph));
}

void ClearImageCache(bool deleteHandles) {
  if (deleteHandles)
    for (CacheEntry& e : g_cache) DeleteEntryGraphs(e);
  g_cache.clear();
  g_cacheIndex.clear();
  g_sweepNames.clear();
  g_sweepOwners.clear();
}

LoadFailureScope::LoadFailureScope() : outermost_(!g_inCommand) { g_inCommand = true; }

LoadFailureScope::~LoadFailureScope() {
  if (!outermost_) return;
  g_inCommand = false;
  g_failedNames.clear();
}

}  // namespace picture_detail

using namespace picture_detail;

bool Picture_LoadImage(Game_Picture& p, int32_t cellsX, int32_t cellsY, const std::string& name) {
  if (const auto it = g_cacheIndex.find(KeyLess::View(name, cellsX, cellsY)); it != g_cacheIndex.end()) {
    CopyIntoPicture(p, g_cache[it->second]);
    return true;
  }
  int32_t graph = -1;
  bool fromFile = true;
  if (!name.empty() && name[0] == '<') {
    // Only the two capture names stand for an image; a capture not yet taken has none.
    if (name == kScreenshot)
      graph = SystemState.captureGraphB;
    else if (name == kMapScreenshot)
      graph = SystemState.captureGraphA;
    if (graph <= 0) return false;
    fromFile = false;
  } else {
    graph = LoadGraphFromFile(name);
    if (graph == -1) return false;
  }
  const std::string path = Data_FolderPath + name;
  CacheEntry e;
  e.name = name;
  e.graph = graph;
  e.cellsX = cellsX;
  e.cellsY = cellsY;
  p.isMovie = fromFile && Util_IsMovieFileName(path.c_str()) ? 1 : 0;
  if (VuZor::Graphics_PlayGraphMovie(graph, 1, 0) != -1) {
    VuZor::Graphics_SetGraphMovieVolume(MovieVolumeScale(BgmMasterVolume()), graph);
    p.movieLoop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
    p.moviePosition = 0;
    p.moviePlaying = 1;
    p.movieVolume = 100;
    p.movieRate = 100;
  } else {
    p.movieLoop = 0;
  }
  e.movieFlags = (p.isMovie ? 1 : 0) | (p.movieLoop ? 2 : 0);
  SplitIntoCells(e);
  g_cache.push_back(e);
  g_cacheIndex.emplace(std::make_tuple(name, cellsX, cellsY), g_cache.size() - 1);
  CopyIntoPicture(p, g_cache.back());
  return true;
}

bool Picture_LoadEffectImage(Game_Picture& p, int32_t cellsX, int32_t cellsY, const std::string& name) {
  if (!name.empty() && name[0] == '<') return false;
  const int32_t graph = LoadGraphFromFile(name);
  if (graph == -1) return false;
  CacheEntry e;
  e.graph = graph;
  e.cellsX = cellsX;
  e.cellsY = cellsY;
  SplitIntoCells(e);
  const int32_t movieLoop = p.movieLoop;
  const std::string path = Data_FolderPath + name;
  e.movieFlags = Util_IsMovieFileName(path.c_str()) ? 1 : 0;
  CopyIntoPicture(p, e);
  p.movieLoop = movieLoop;
  return true;
}

void Picture_QueueSweep(const std::string& name, bool withOwner, int32_t owner) {
  g_sweepNames.insert(name);
  if (withOwner) g_sweepOwners[name] = owner;
}

void Picture_UnqueueSweep(const std::string& name) { g_sweepNames.erase(name); }

void Picture_RetireImage(Game_Picture& p) {
  if (!p.fileName.empty()) Picture_QueueSweep(p.fileName, true, p.number);
  Picture_ReleaseFilterImages(p);
  p.dead = 1;
  p.fresh = 1;
  p.graph = 0;
  p.previousGraph = 0;
}

void Picture_SweepImageCache() {
  if (g_sweepNames.empty()) return;
  // One pass over the list marks the names still shown and one over the cache drops the rest:
  // many different images given up in a frame cost no more than the list and the cache.
  std::map<std::string, bool> shown;
  for (const std::string& name : g_sweepNames) shown.emplace_hint(shown.end(), name, false);
  for (const Game_Picture& q : PictureList.pictures) {
    const auto it = shown.find(q.fileName);
    if (it == shown.end() || it->second) continue;
    // The picture that gave the name up does not keep it while it is dead; a live picture of
    // that number (a copy put in its place) shows it like any other.
    const auto owner = g_sweepOwners.find(q.fileName);
    if (owner != g_sweepOwners.end() && q.number == owner->second && q.dead) continue;
    it->second = true;
  }
  // The entries of each released name, deleted name by name in the queue's order.
  std::map<std::string, std::vector<size_t>> released;
  for (size_t i = 0; i < g_cache.size(); ++i)
    if (const auto it = shown.find(g_cache[i].name); it != shown.end() && !it->second)
      released[g_cache[i].name].push_back(i);
  for (const auto& [name, entries] : released)
    for (size_t i : entries) DeleteEntryGraphs(g_cache[i]);
  if (!released.empty()) {
    std::erase_if(g_cache, [&](const CacheEntry& e) {
      const auto it = shown.find(e.name);
      return it != shown.end() && !it->second;
    });
    Reindex();
  }
  g_sweepNames.clear();
  g_sweepOwners.clear();
}

void Picture_RefreshImageName(const std::string& name) {
  const std::string upper = Upper(name);
  size_t kept = 0;
  for (size_t i = 0; i < g_cache.size(); ++i) {
    if (Upper(g_cache[i].name) == upper) {
      DeleteEntryGraphs(g_cache[i]);
      continue;
    }
    if (kept != i) g_cache[kept] = std::move(g_cache[i]);
    ++kept;
  }
  if (kept != g_cache.size()) {
    g_cache.resize(kept);
    Reindex();
  }
  for (Game_Picture& p : PictureList.pictures) {
    if (Upper(p.fileName) != upper) continue;
    const bool filtered = p.filterGraph != -1;
    if (filtered) {
      for (int32_t c : p.cellGraphs) DeleteGraph(c);
      p.cellGraphs.clear();
      DeleteGraph(p.filterGraph);
    }
    LoadAgain(p);
    if (filtered) {
      p.filterGraph = -1;
      for (const std::vector<int32_t>& f : p.filters) Picture_ApplyFilter(p, f);
    }
  }
}

void PictureList_ReloadImages(int32_t mode) {
  for (CacheEntry& e : g_cache) {
    // The capture names have no file; their graphs come back from the capture images below.
    if (!e.name.empty() && e.name[0] == '<') continue;
    const std::string path = Data_FolderPath + e.name;
    if (mode == 0) {
      VuZor::Graphics_ReloadFileIntoGraph(path.c_str(), e.graph, 0);
      continue;
    }
    DeleteEntryGraphs(e);
    e.graph = VuZor::Graphics_LoadImageAsGraph(path.c_str(), 0);
    VuZor::Graphics_QueryGraphSize(e.graph, &e.width, &e.height);
    e.cellWidth = e.width / std::max(e.cellsX, 1);
    e.cellHeight = e.height / std::max(e.cellsY, 1);
    if (e.graph != -1 && e.cellsX > 0 && e.cellsY > 0)
      DeriveCells(e.cells, e.graph, e.cellsX, e.cellsY, e.cellWidth, e.cellHeight);
  }
  for (Game_Picture& p : PictureList.pictures)
    if (p.moviePosition >= 0) p.movieRestorePending = 1;
  if (SystemState.captureImageA != -1)
    SystemState.captureGraphA = VuZor::Graphics_MakeGraphFromSoftImage(SystemState.captureImageA);
  if (SystemState.captureImageB != -1)
    SystemState.captureGraphB = VuZor::Graphics_MakeGraphFromSoftImage(SystemState.captureImageB);
  if (mode == 1) {
    for (Game_Picture& p : PictureList.pictures) {
      if (!p.fileName.empty() && p.fileName[0] != '<') {
        LoadAgain(p);
      }
      if (p.captureKind == 1) p.graph = SystemState.captureGraphA;
      if (p.captureKind == 2) p.graph = SystemState.captureGraphB;
      if (p.captureKind >= 1) {
        p.cellGraphs.clear();
        DeriveCells(p.cellGraphs, p.graph, p.cellsX, p.cellsY, p.widthTo, p.heightTo);
      }
      if (!p.filters.empty()) {
        p.filterGraph = -1;
        for (const std::vector<int32_t>& f : p.filters) Picture_ApplyFilter(p, f);
      }
    }
  }
  GameMask_RecreateScreen();
}

int32_t Picture_CachedImageCount() { return static_cast<int32_t>(g_cache.size()); }
std::vector<std::string> Picture_CachedImageNames() {
  std::vector<std::string> names;
  for (const CacheEntry& e : g_cache) names.push_back(e.name);
  return names;
}
