// Showing pictures: an image, movie, window image or shape, a free-transformed image or a text
// is shown on one picture, moving from what the picture shows now to the new settings, or parked
// as a delayed command; and the range operations that show on every number of a range.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Globals.h"
#include "PictureInternal.h"
#include "RoVirozeruLoad.h"
#include "ScreenEffects.h"
#include "ScriptBudget.h"
#include "SystemState.h"
#include "TextUtil.h"
#include "interpreter/CommandInterpreter.h"

using namespace picture_detail;

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The point of the box that an anchor names: (ax, ay) for a W x H box, halves truncated.
void AnchorPoint(int32_t anchor, int32_t w, int32_t h, int32_t* ax, int32_t* ay) {
  switch (anchor) {
    case 1: *ax = w / 2, *ay = h / 2; break;
    case 2: *ax = 0, *ay = h; break;
    case 3: *ax = w, *ay = 0; break;
    case 4: *ax = w, *ay = h; break;
    case 5: *ax = w / 2, *ay = 0; break;
    case 6: *ax = w / 2, *ay = h; break;
    default: *ax = 0, *ay = 0; break;
  }
}

void SetTintFromColour(int32_t (&tint)[3], int32_t colour) {
  tint[0] = Picture_TintFromPercent(colour / 65536);
  tint[1] = Picture_TintFromPercent((colour % 65536) / 256);
  tint[2] = Picture_TintFromPercent(colour % 256);
}

// Step 3 of a show: a position on the map scrolls with it.
// x and y hold four positions (one for a show, the four corners for a free-transform show).
void FollowMap(Game_Picture& p, int32_t flags, int32_t relative, double* x, double* y) {
  const int32_t sx = ScrollX(), sy = ScrollY();
  auto shift = [&](double dx, double dy) {
    for (int i = 0; i < 4; ++i) {
      x[i] += dx;
      y[i] += dy;
    }
  };
  if (flags & 0x100) {
    if (!(relative && p.followsMap)) shift(sx, sy);
    p.followsMap = 1;
  } else if (p.followsMap) {
    p.followsMap = 0;
    if (relative) shift(-sx, -sy);
  }
}

// Step 5 for a window picture named by a shape code; false when the code is unknown.
bool ParseShape(Game_Picture& p, const std::string& name) {
  const bool frame = name.find("FRAME") != std::string::npos;
  if (StartsWith(name, "<SQUARE>")) {
    p.shapeKind = 0;
    if (frame) p.shapeFilled = 0;
  } else if (StartsWith(name, "<LINE>")) {
    p.shapeKind = 1;
  } else if (StartsWith(name, "<CIRCLE>")) {
    p.shapeKind = 2;
    if (frame) p.shapeFilled = 0;
  } else if (StartsWith(name, "<TRI-")) {
    p.shapeKind = 3;
    static const char* const kWords[4] = {"DOWN>", "LEFT>", "RIGHT>", "UP>"};
    bool known = false;
    for (int i = 0; i < 4; ++i)
      if (name.compare(5, std::char_traits<char>::length(kWords[i]), kWords[i]) == 0) {
        p.shapeParam = i + 1;
        known = true;
        break;
      }
    if (!known)
      Report(Msg(u"[ピクチャ表示] <TRI-\?\?\?>で入力可能な\?\?\?は DOWN,LEFT,RIGHT,UP のみです"), name, Location());
    if (frame) p.shapeFilled = 0;
  } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) && name.size() == 15) {
    p.shapeKind = name[5] == 'X' ? 4 : 5;
    p.shapeParam = std::atoi((name.substr(7, 3) + name.substr(11, 3)).c_str());
  } else {
    Report(Msg(u"[ピクチャ表示]対応する図形モードがありません　＞　") + name,
           Msg(u"選択例一覧=>[<SQUARE><LINE><TRI-\?\?>(\?\?=UP/DOWN/LEFT/RIGHT) <CIRCLE><GRADX-999-000><GRADY-911-119>]"),
           Location());
    return false;
  }
  return true;
}

// A decimal number up to its delimiter; false when the delimiter does not follow the digits.
bool ReadNumber(const std::string& s, size_t* at, char delimiter, int32_t* out) {
  int64_t v = 0;
  size_t i = *at;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), 2147483647);
    ++i;
  }
  if (i >= s.size() || s[i] != delimiter) return false;
  *out = static_cast<int32_t>(v);
  *at = i + 1;
  return true;
}

// "<CUT/X" a "-" b "/Y" c "-" d ">" name: the rectangle, and the name without the tag.
bool ParseCut(Game_Picture& p, std::string& name) {
  if (!StartsWith(name, "<CUT/X") || name.size() < 14) return false;
  size_t at = 6;
  int32_t a = 0, b = 0, c = 0, d = 0;
  if (!ReadNumber(name, &at, '-', &a) || !ReadNumber(name, &at, '/', &b)) return false;
  if (at >= name.size() || name[at] != 'Y') return false;
  ++at;
  if (!ReadNumber(name, &at, '-', &c) || !ReadNumber(name, &at, '>', &d)) return false;
  p.cutX = a;
  p.cutWidth = Sat(int64_t{b} - a);
  p.cutY = c;
  p.cutHeight = Sat(int64_t{d} - c);
  p.cutEnabled = 1;
  name = name.substr(at);
  return true;
}

// Step 5 for an image picture: false (the picture dead) when the image cannot be loaded.
bool LoadShownImage(Game_Picture& p, std::string& name, int32_t cellsX, int32_t cellsY) {
  if (!name.empty() && name[0] == '<') {
    if (ParseCut(p, name) && (name.empty() || name[0] != '<')) {
      if (!Picture_LoadImage(p, cellsX, cellsY, name)) return false;
      p.widthTo = std::min(p.widthTo, p.cutWidth);
      p.heightTo = std::min(p.heightTo, p.cutHeight);
    }
    if (StartsWith(name, "<SCREENSHOT>")) {
      p.captureKind = 2;
      SystemState.captureRequestB = 1;
      if (SysState_CaptureScreen(2) == 1) Picture_RefreshImageName("<SCREENSHOT>");
      Picture_LoadImage(p, cellsX, cellsY, name);
      return true;
    }
  }
  return Picture_LoadImage(p, cellsX, cellsY, name);
}

void ClampCut(Game_Picture& p) {
  if (!p.cutEnabled) return;
  p.cutX = std::min(p.cutX, p.widthTo - 1);
  p.cutY = std::min(p.cutY, p.heightTo - 1);
  p.cutWidth = std::min(p.cutWidth, std::max(p.widthTo - p.cutX, 1));
  p.cutHeight = std::min(p.cutHeight, std::max(p.heightTo - p.cutY, 1));
  p.widthTo = std::min(p.cutWidth, p.widthTo);
  p.heightTo = std::min(p.cutHeight, p.heightTo);
}

// Step 7: the image the picture gives up waits for the sweep; the new one is taken out of it.
void TakeImageName(Game_Picture& p, const std::string& name) {
  if (name != p.fileName && !p.imageKey.empty()) Picture_QueueSweep(p.imageKey, true, p.number);
  p.fileName = name;
  p.imageKey = p.fileName;
  if (!p.imageKey.empty()) Picture_UnqueueSweep(p.imageKey);
}

// Step 10: the running move is frozen where it shows now, or ended.
void FreezeMove(Game_Picture& p, bool position) {
  const int32_t l = p.framesLeft, t = p.framesTotal;
  if (l > 0) {
    if (position) {
      p.xFrom = Trunc(Picture_LerpD(p.xTo, p.xFrom, l, t));
      p.yFrom = Trunc(Picture_LerpD(p.yTo, p.yFrom, l, t));
    }
    p.zoomXFrom = Picture_LerpD(p.zoomXTo, p.zoomXFrom, l, t);
    p.zoomYFrom = Picture_LerpD(p.zoomYTo, p.zoomYFrom, l, t);
    p.angleFrom = Picture_Lerp(p.angleTo, p.angleFrom, l, t);
    for (int i = 0; i < 3; ++i) p.tintFrom[i] = Picture_Lerp(p.tintTo[i], p.tintFrom[i], l, t);
  } else {
    if (position) {
      p.xFrom = p.xTo;
      p.yFrom = p.yTo;
    }
    p.patternFrom = p.patternTo;
    p.opacityFrom = p.opacityTo;
    p.blendFrom = p.blendTo;
    p.zoomXFrom = p.zoomXTo;
    p.zoomYFrom = p.zoomYTo;
    p.angleFrom = p.angleTo;
    for (int i = 0; i < 3; ++i) p.tintFrom[i] = p.tintTo[i];
  }
}

void FreezeCorners(Game_Picture& p) {
  const int32_t l = p.framesLeft, t = p.framesTotal;
  for (int i = 0; i < 4; ++i) {
    if (l > 0) {
      p.cornerXFrom[i] = Trunc(Picture_LerpD(p.cornerXTo[i], p.cornerXFrom[i], l, t));
      p.cornerYFrom[i] = Trunc(Picture_LerpD(p.cornerYTo[i], p.cornerYFrom[i], l, t));
    } else {
      p.cornerXFrom[i] = p.cornerXTo[i];
      p.cornerYFrom[i] = p.cornerYTo[i];
    }
  }
}

// Step 11: the new position, relative to the one shown now when asked.
void AimAt(Game_Picture& p, double x, double y, int32_t relative) {
  p.anchorFrom = p.anchorTo;
  p.xTo = relative ? x + p.xFrom : x;
  p.yTo = relative ? y + p.yFrom : y;
}

// Step 13: the new To values, keep values left out.
void SetTargets(Game_Picture& p, int32_t pattern, int32_t opacity, int32_t blend, int32_t zoomX, int32_t zoomY,
                int32_t angle, int32_t anchor, int32_t colour) {
  if (pattern != Picture_Keep) p.patternTo = pattern;
  if (opacity != Picture_Keep) p.opacityTo = opacity;
  if (zoomX != Picture_Keep) p.zoomXTo = zoomX;
  if (zoomY != Picture_Keep) p.zoomYTo = zoomY;
  if (angle != Picture_Keep) p.angleTo = angle;
  if (blend != 15) p.blendTo = blend;
  p.anchorTo = static_cast<int16_t>(anchor);
  if (!(colour & Picture_KeepColour)) SetTintFromColour(p.tintTo, colour);
}

// Step 14: a picture that had no image starts from the new settings at opacity 0.
void StartFresh(Game_Picture& p, int32_t pattern, int32_t blend, double x, double y, int32_t colour) {
  p.patternFrom = pattern;
  p.opacityFrom = 0;
  p.blendFrom = blend;
  p.angleFrom = p.angleTo;
  p.xFrom = x;
  p.yFrom = y;
  p.zoomXFrom = p.zoomXTo;
  p.zoomYFrom = p.zoomYTo;
  p.anchorFrom = p.anchorTo;
  if (!(colour & Picture_KeepColour))
    for (int i = 0; i < 3; ++i) p.tintFrom[i] = p.tintTo[i];
}

// Step 15: a pattern past the cells is reported and the move is not started.
bool PatternFits(const Game_Picture& p) {
  const size_t n = p.cellGraphs.size();
  if (n == 0 || p.patternTo <= static_cast<int64_t>(n)) return true;
  Report(Text_Format(Msg(u"ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)"),
                     {p.number, p.patternTo, static_cast<int>(n)}),
         Msg(u"※ディレイが設定されていた場合は、↓の位置とは異なります"), Location());
  return false;
}

// A range of more than 10,000 numbers is reported; one past the limit is refused.
bool RangeAllowed(int32_t first, int32_t last) {
  const int64_t span = std::llabs(int64_t{last} - first);
  if (span < 10000) return true;
  Report(Msg(u"[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　クラッシュの危険性があります！"),
         Text_Format("%d - %d", {first, last}), Location());
  return span + 1 <= Picture_RangeLimit;
}

// Runs `show` on every number of the range, making the pictures that do not exist yet. What each
// show makes its picture hold counts against the script budget: charged before the show (the
// name or text given, held by the picture in up to four strings) and settled after it; past the
// budget, or once the program is about to end, the rest of the range is left as it was.
template <typename Show>
void ForRange(int32_t first, int32_t last, const std::string& name, Show show) {
  if (!RangeAllowed(first, last)) return;
  const size_t start = static_cast<size_t>(PictureList_FindIndex(first));
  IndexedSeq<Game_Picture>& list = PictureList.pictures;
  static const int64_t kFresh = HeldBytes(Game_Picture());
  const LoadFailureScope scope;
  const TextMeasureScope measures;
  const int64_t named = ShowBytes(name);
  for (int64_t i = 0; i <= int64_t{last} - first; ++i) {
    if (EndPending()) break;
    const size_t at = start + static_cast<size_t>(i);
    const int32_t number = static_cast<int32_t>(first + i);
    Game_Picture* p = at < list.size() ? &list[at] : nullptr;
    const bool made = !p || p->number != number;
    const int64_t before = made ? 0 : HeldBytes(*p);
    const int64_t charged = (made ? kFresh : 0) + named;
    if (!Charge(charged, number)) break;
    if (made) {
      Game_Picture fresh;
      fresh.number = number;
      p = &list.insert(at, std::move(fresh));
    }
    show(*p);
    Picture_StampLocation(p->shownAt);
    if (!Settle(HeldBytes(*p) - before, charged, number)) break;
  }
  PictureList_RebuildIndex(PictureList);
}

}  // namespace

namespace picture_detail {

namespace {

// The delayed commands waiting in the running list and the bytes of their strings: counted
// again by every per-frame update, and between two updates kept up to date by what parks,
// copies and cancels them.
int64_t g_parked = 0, g_parkedBytes = 0;
bool g_parkRefusalShown = false;
// What the running list holds against the script budget: set to what it holds by every per-frame
// update and clear, and between them raised by every command that makes it hold more.
int64_t g_held = 0;
bool g_budgetRefusalShown = false;

// What the allocator adds to each block it hands out.
constexpr int64_t kBlock = 16;
// A graph handle of the library: its record and its place in the handle tables.
constexpr int64_t kGraphHandleBytes = 256;

int64_t StringBytes(const std::string& s) {
  static const size_t kInline = std::string().capacity();
  return s.capacity() > kInline ? static_cast<int64_t>(s.capacity()) + 1 + kBlock : 0;
}
template <typename T>
int64_t VectorBytes(const std::vector<T>& v) {
  return v.capacity() > 0 ? static_cast<int64_t>(v.capacity() * sizeof(T)) + kBlock : 0;
}

}  // namespace

int64_t FilterEntryBytes() {
  // The entry's own block, and its slot in the list (twice, as the list grows by doubling).
  return static_cast<int64_t>(5 * sizeof(int32_t) + 2 * sizeof(std::vector<int32_t>)) + kBlock;
}

int64_t FilterImageBytes(const Game_Picture& p) {
  const int64_t grid = int64_t{std::max(p.cellsX, 1)} * std::max(p.cellsY, 1);
  const int64_t cells = p.isWindowPicture ? 9 : p.cutEnabled ? 1 : grid;
  return int64_t{std::max(p.imageWidth, 0)} * std::max(p.imageHeight, 0) * 4 + (cells + 1) * kGraphHandleBytes;
}

int64_t HeldBytes(const Game_Picture& p) {
  const Game_TextLayout& t = p.textLayout;
  // The list holds each record in a block of its own.
  int64_t bytes = static_cast<int64_t>(sizeof(Game_Picture) + sizeof(void*)) + kBlock;
  for (const std::string* s : {&p.fileName, &p.imageKey, &t.text, &t.sourceText, &t.laidOutText})
    bytes += StringBytes(*s);
  for (const std::vector<int32_t>* v : {&p.cellGraphs, &p.previousCellGraphs, &p.filterImages, &t.lineWidths,
                                        &t.lineTops, &t.lineHeights, &t.lineWidthsPen})
    bytes += VectorBytes(*v);
  bytes += VectorBytes(t.colorTable);
  bytes += static_cast<int64_t>(p.filters.size()) * FilterEntryBytes();
  if (p.filterGraph != -1) bytes += FilterImageBytes(p);
  return bytes;
}

int64_t ParkedEntryBytes(size_t integers, const std::vector<std::string>& strings) {
  // Two blocks and their slots in the two queues (twice, as the queues grow by doubling).
  int64_t bytes = static_cast<int64_t>(integers * sizeof(int32_t) + strings.size() * sizeof(std::string) +
                                       2 * (sizeof(std::vector<int32_t>) + sizeof(std::vector<std::string>))) +
                  2 * kBlock;
  for (const std::string& s : strings) bytes += StringBytes(s);
  return bytes;
}

bool Charge(int64_t bytes, int32_t number) {
  if (bytes <= 0) return true;
  const bool taken =
      g_budgetRefusalShown ? ScriptBudget_Take(bytes) : ScriptBudget_TakeOrRefuse(bytes, PictureName(number).data);
  if (!taken) {
    // Once a frame: a script that keeps asking past the budget is not slowed by its reports.
    g_budgetRefusalShown = true;
    return false;
  }
  g_held += bytes;
  return true;
}

void Uncharge(int64_t bytes) {
  bytes = std::min(bytes, g_held);
  if (bytes <= 0) return;
  ScriptBudget_Give(bytes);
  g_held -= bytes;
}

bool Settle(int64_t grown, int64_t charged, int32_t number) {
  if (grown <= charged) {
    Uncharge(charged - grown);
    return true;
  }
  return Charge(grown - charged, number);
}

bool EndPending() { return Interp_EndPending(); }

PictureName::PictureName(int32_t number) { std::snprintf(data, sizeof data, "ID%d", number); }

int64_t ParkedBytes(const std::vector<std::string>& strings) {
  int64_t bytes = 0;
  for (const std::string& s : strings) bytes += static_cast<int64_t>(s.size());
  return bytes;
}

void CountParked(int64_t commands, int64_t bytes) {
  g_parked += commands;
  g_parkedBytes += bytes;
}

void RecountParked(const Game_PictureList& list) {
  static const std::vector<std::string> kNone;
  g_parked = g_parkedBytes = 0;
  int64_t held = 0;
  for (const Game_Picture& p : list.pictures) {
    held += HeldBytes(p);
    g_parked += static_cast<int64_t>(p.delayCommands.size());
    for (size_t i = 0; i < std::max(p.delayCommands.size(), p.delayStrings.size()); ++i) {
      const std::vector<std::string>& strings = i < p.delayStrings.size() ? p.delayStrings[i] : kNone;
      g_parkedBytes += ParkedBytes(strings);
      held += ParkedEntryBytes(i < p.delayCommands.size() ? p.delayCommands[i].size() : 0, strings);
    }
  }
  g_parkRefusalShown = false;
  g_budgetRefusalShown = false;
  // What came without a command's charge (a loaded save) counts whatever the limit: the next
  // takes are refused until enough is given back.
  if (held < g_held) {
    Uncharge(g_held - held);
  } else if (held > g_held) {
    ScriptBudget_TakeAnyway(held - g_held);
    g_held = held;
  }
}

bool MayPark(const Game_Picture& p, int64_t commands, int64_t bytes) {
  if (g_parked + commands <= Picture_ParkLimit && g_parkedBytes + bytes <= Picture_ParkBytesLimit) return true;
  // Once a frame: a script that keeps parking past the limit is not slowed by its reports.
  if (!g_parkRefusalShown) {
    g_parkRefusalShown = true;
    Report(Text_Format(Msg(u"[ピクチャ] 待機中のディレイ付きコマンドが上限（%d 件、文字列 %d バイト）を超えるため、このコマンドは実行されません"),
                       {static_cast<int>(Picture_ParkLimit), static_cast<int>(Picture_ParkBytesLimit)}),
           Text_Format("ID%d", {p.number}), Location());
  }
  return false;
}

void Park(Game_Picture& p, int32_t delay, int32_t kind, std::initializer_list<int32_t> values,
          const std::string& text, int32_t watchAction) {
  std::vector<std::string> strings{text};
  if (DebugLevelOn()) {
    std::string watch = Picture_LogWatch(p, watchAction);
    if (!watch.empty()) strings.push_back(std::move(watch));
  }
  const int64_t bytes = ParkedBytes(strings);
  if (!MayPark(p, 1, bytes)) return;
  if (!Charge(ParkedEntryBytes(2 + values.size(), strings), p.number)) return;
  std::vector<int32_t> entry{delay, kind};
  entry.insert(entry.end(), values.begin(), values.end());
  p.delayCommands.push_back(std::move(entry));
  p.delayStrings.push_back(std::move(strings));
  CountParked(1, bytes);
}

}  // namespace picture_detail

void Picture_Show(Game_Picture& p, int32_t cellsX, int32_t cellsY, int32_t x, int32_t y, int32_t pattern,
                  int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                  int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                  const std::string& name) {
  if (delay >= 1) {
    Park(p, delay, kind == 4 ? kShowWindow : kShow,
         {cellsX, cellsY, x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour,
          relative ? 1 : 0},
         name, 0);
    return;
  }
  const bool window = kind == 4;
  p.erasing = p.isStringPicture = p.dead = p.fresh = 0;
  p.isWindowPicture = window ? 1 : 0;
  p.shapeFilled = 1;
  p.captureKind = -1;
  p.cutEnabled = 0;
  Picture_ReleaseFilterImages(p);
  p.nearestSampling = SystemState.crispNextPicture;
  if (!window && !CheckDivisions(p, cellsX, cellsY)) return;

  double xs[4] = {static_cast<double>(x), 0, 0, 0}, ys[4] = {static_cast<double>(y), 0, 0, 0};
  FollowMap(p, flags, relative, xs, ys);
  const double px = xs[0], py = ys[0];
  p.tiledWindowParts = (flags >> 9) & 1;
  const int32_t blend = flags & 15;
  p.previousGraph = p.graph;

  std::string shown = name;
  if (window) {
    if (!shown.empty() && shown[0] == '<') {
      if (!ParseShape(p, shown)) {
        p.dead = 1;
        return;
      }
    } else if (!Picture_LoadImage(p, 3, 3, shown)) {
      p.dead = 1;
      return;
    }
    p.cellsX = cellsX;
    p.cellsY = cellsY;
  } else {
    if (!LoadShownImage(p, shown, cellsX, cellsY)) {
      p.dead = 1;
      return;
    }
    ClampCut(p);
  }
  if (VuZor::Graphics_PlayGraphMovie(p.graph, 1, 0) != -1) {
    VuZor::Graphics_SeekGraphMovie(p.graph, 0);
    VuZor::Graphics_PlayGraphMovie(p.graph, 1, 0);
  }
  TakeImageName(p, shown);

  if (p.freeTransform) {
    p.freeTransform = 0;
    FreezeCorners(p);
    p.xTo = p.xFrom = (p.cornerXFrom[0] + p.cornerXFrom[1] + p.cornerXFrom[2] + p.cornerXFrom[3]) / 4;
    p.yTo = p.yFrom = (p.cornerYFrom[0] + p.cornerYFrom[1] + p.cornerYFrom[2] + p.cornerYFrom[3]) / 4;
  }
  p.framesLeft = FramesLeftAfterStep(p.framesLeft);
  FreezeMove(p, true);
  AimAt(p, px, py, relative);
  if (p.previousGraph != 0) {
    int32_t oldX, oldY, newX, newY;
    AnchorPoint(p.anchorFrom, p.widthTo, p.heightTo, &oldX, &oldY);
    AnchorPoint(anchor, p.widthTo, p.heightTo, &newX, &newY);
    p.xFrom -= Trunc((int64_t{oldX} - newX) * p.zoomXFrom / 100);
    p.yFrom -= Trunc((int64_t{oldY} - newY) * p.zoomYFrom / 100);
  }
  SetTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
  if (p.previousGraph == 0)
    StartFresh(p, pattern, blend, px, py, colour);
  else
    p.anchorFrom = p.anchorTo;
  p.widthFrom = p.widthTo;
  p.heightFrom = p.heightTo;
  if (!window && !PatternFits(p)) return;
  p.offsetX = p.offsetY = 0;
  p.framesLeft = p.framesTotal = frames;
}

void Picture_ShowFreeTransform(Game_Picture& p, int32_t cellsX, int32_t cellsY, const int32_t corners[8],
                               int32_t pattern, int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX,
                               int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                               int32_t relative, int32_t kind, const std::string& name) {
  if (delay >= 1) {
    Park(p, delay, kShowFree,
         {cellsX, cellsY, corners[0], corners[1], corners[2], corners[3], corners[4], corners[5], corners[6],
          corners[7], pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour, relative ? 1 : 0},
         name, 0);
    return;
  }
  (void)kind;
  p.erasing = p.isStringPicture = p.dead = p.fresh = 0;
  p.isWindowPicture = 0;
  p.shapeKind = -1;
  p.captureKind = -1;
  p.cutEnabled = 0;
  p.nearestSampling = SystemState.crispNextPicture;
  if (!p.freeTransform) {
    // A picture not yet placed by corners starts from the box it was last drawn in.
    const double l = p.drawnRect[0], r = p.drawnRect[1], t = p.drawnRect[2], b = p.drawnRect[3];
    const double xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
    for (int i = 0; i < 4; ++i) {
      p.cornerXTo[i] = xs[i];
      p.cornerYTo[i] = ys[i];
    }
  }
  if (!CheckDivisions(p, cellsX, cellsY)) return;

  double cx[4], cy[4];
  for (int i = 0; i < 4; ++i) {
    cx[i] = corners[2 * i];
    cy[i] = corners[2 * i + 1];
  }
  FollowMap(p, flags, relative, cx, cy);
  Picture_ReleaseFilterImages(p);
  const int32_t blend = flags & 15;
  p.previousGraph = p.graph;

  std::string shown = name;
  if (!LoadShownImage(p, shown, cellsX, cellsY)) {
    p.dead = 1;
    return;
  }
  ClampCut(p);
  TakeImageName(p, shown);

  p.framesLeft = FramesLeftAfterStep(p.framesLeft);
  FreezeCorners(p);
  FreezeMove(p, false);
  p.anchorFrom = p.anchorTo;
  for (int i = 0; i < 4; ++i) {
    p.cornerXTo[i] = relative ? p.cornerXFrom[i] + cx[i] : cx[i];
    p.cornerYTo[i] = relative ? p.cornerYFrom[i] + cy[i] : cy[i];
  }
  if (Interp_DataVersionWord() >= 312) {
    SetTargets(p, pattern, opacity, blend, 100, 100, 0, anchor, colour);
  } else {
    SetTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
  }
  if (p.previousGraph == 0) {
    StartFresh(p, pattern, blend, p.xFrom, p.yFrom, colour);
    for (int i = 0; i < 4; ++i) {
      p.cornerXTo[i] = p.cornerXFrom[i] = cx[i];
      p.cornerYTo[i] = p.cornerYFrom[i] = cy[i];
    }
  } else {
    p.anchorFrom = p.anchorTo;
  }
  p.widthFrom = p.widthTo;
  p.heightFrom = p.heightTo;
  if (!PatternFits(p)) return;
  p.freeTransform = 1;
  p.offsetX = p.offsetY = 0;
  p.framesLeft = p.framesTotal = frames;
}

void Picture_ShowString(Game_Picture& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                        int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                        int32_t colour, int32_t delay, int32_t relative, const std::string& text) {
  if (delay >= 1) {
    Park(p, delay, kShowString,
         {x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour, relative ? 1 : 0}, text, 0);
    return;
  }
  p.dead = p.fresh = p.erasing = 0;
  p.isStringPicture = 1;
  p.isWindowPicture = 0;
  p.shapeKind = -1;
  p.shapeFilled = 1;
  Picture_ReleaseFilterImages(p);
  p.captureKind = -1;
  p.cutEnabled = 0;
  p.nearestSampling = SystemState.crispNextPicture;

  double xs[4] = {static_cast<double>(x), 0, 0, 0}, ys[4] = {static_cast<double>(y), 0, 0, 0};
  FollowMap(p, flags, relative, xs, ys);
  const double px = xs[0], py = ys[0];
  const int32_t blend = flags & 15;

  Game_TextLayout& layout = p.textLayout;
  layout.showAll = 0;
  layout.sourceText = text;
  layout.laidOutText.clear();
  layout.samplingRestoreToZero = p.nearestSampling;
  if (!p.imageKey.empty()) Picture_QueueSweep(p.imageKey, false, 0);
  p.imageKey.clear();
  p.fileName.clear();
  p.graph = p.previousGraph = 0;

  p.framesLeft = FramesLeftAfterStep(p.framesLeft);
  FreezeMove(p, true);
  if (p.framesLeft <= 0) p.opacityFrom = 0;
  AimAt(p, px, py, relative);
  SetTargets(p, pattern, opacity, blend, zoomX, zoomY, angle, anchor, colour);
  StartFresh(p, pattern, blend, px, py, colour);

  p.framesLeft = p.framesTotal = frames;
  layout.originX = static_cast<float>(p.xFrom);
  layout.originY = static_cast<float>(p.yFrom);
  p.widthFrom = p.widthTo;
  p.heightFrom = p.heightTo;
  layout.typingSpeed = SystemState.pictureTextSpeed;
  int32_t w = 0, h = 0;
  Text_Measure(layout, &w, &h);
  p.widthTo = p.widthFrom = w;
  p.heightTo = p.heightFrom = h;
  p.offsetX = p.offsetY = 0;
}

void Picture_ShowRange(const int32_t& first, const int32_t& last, const std::string& name, const int32_t& cellsX,
                       const int32_t& cellsY, const int32_t& x, const int32_t& y, const int32_t& pattern,
                       const int32_t& opacity, const int32_t& flags, const int32_t& frames, const int32_t& zoomX,
                       const int32_t& zoomY, const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                       const int32_t& delay, const int32_t& relative, bool window) {
  ForRange(first, last, name, [&](Game_Picture& p) {
    Picture_Show(p, cellsX, cellsY, x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour,
                 delay, relative, window ? 4 : 0, name);
  });
}

void Picture_ShowRangeFreeTransform(const int32_t& first, const int32_t& last, const std::string& name,
                                    const int32_t& cellsX, const int32_t& cellsY, const int32_t (&corners)[8],
                                    const int32_t& pattern, const int32_t& opacity, const int32_t& flags,
                                    const int32_t& frames, const int32_t& zoomX, const int32_t& zoomY,
                                    const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                                    const int32_t& delay, const int32_t& relative) {
  ForRange(first, last, name, [&](Game_Picture& p) {
    Picture_ShowFreeTransform(p, cellsX, cellsY, corners, pattern, opacity, flags, frames, zoomX, zoomY, angle,
                              anchor, colour, delay, relative, 5, name);
  });
}

void Picture_ShowStringRange(const int32_t& first, const int32_t& last, const std::string& text, const int32_t& x,
                             const int32_t& y, const int32_t& pattern, const int32_t& opacity, const int32_t& flags,
                             const int32_t& frames, const int32_t& zoomX, const int32_t& zoomY,
                             const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                             const int32_t& delay, const int32_t& relative) {
  ForRange(first, last, text, [&](Game_Picture& p) {
    Picture_ShowString(p, x, y, pattern, opacity, flags, frames, zoomX, zoomY, angle, anchor, colour, delay,
                       relative, text);
  });
}
