// The picture record and list: construction defaults, the sampled lookup index, the name query
// and the save record with the loader that reads every older save format.
#include <algorithm>
#include <cstring>

#include "DataReader.h"
#include "SaveRecordReader.h"
#include "DebugWindow.h"
#include "ErrorReport.h"
#include "Globals.h"
#include "PictureInternal.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "SystemState.h"
#include "TextCodes.h"
#include "TextUtil.h"
#include "interpreter/CommandInterpreter.h"
#include "map/CurrentMap.h"
#include "RoVirozeru.h"

// Holds the running picture list, finds pictures in it by number, and moves them to and from save
// data. A lookup uses 31 sampled numbers to jump near the sought one, then scans forward from
// there, so the samples have to be taken anew when the list changes. Saving writes the fields in
// one fixed order. Loading reads the same order, leaves out the blocks that the save's format
// number predates, and recreates images midway because the filter and cut steps after it work on
// them. The small helpers at the top clamp settings and guard cell counts for showing and loading
// alike.
Game_PictureList PictureList;

namespace picture_detail {

// A setting below 1 reads as 1, so a caller can divide by the result.
int32_t FrameFactor() { return App_FrameFactor < 1 ? 1 : App_FrameFactor; }
int32_t ScreenScale() { return App_ScreenScale < 1 ? 1 : App_ScreenScale; }
bool TestPlay() { return App_TestPlay != 0; }
bool DebugLevelOn() { return TestPlay() && Debug_Window.openFlag >= 1; }
std::string Msg(const char16_t* japanese) { return RtSys_Msg(japanese); }
std::string Location() { return Interp_FormatEventLocation(); }
void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

// The map's scroll is divided by 4 and the fraction is dropped toward zero: 7 gives 1 and -7 gives
// -1.
int32_t ScrollX() { return CurrentMap.scrollX / 4; }
int32_t ScrollY() { return CurrentMap.scrollY / 4; }

int32_t BgmMasterVolume() { return SystemState.bgmCorrection; }

// A cubic curve around 100 percent: 100 gives 10000, 50 gives 10000 - 125000 / 100 = 8750, and 0
// gives 0. Above 100 the difference is negative, so the result rises past 10000.
int32_t MovieVolumeScale(int32_t percent) {
  const int64_t d = 100 - int64_t{percent};
  // Farther off, the cube alone leaves the int32 range, and soon int64's: the result saturates.
  if (d > 6000) return std::numeric_limits<int32_t>::min();
  if (d < -6000) return std::numeric_limits<int32_t>::max();
  return Sat(10000 - d * d * d / 100);
}

// The counts are references and are corrected in place, so the caller must load with the values it
// gets back. On false the picture is already marked dead and the caller only has to leave.
bool CheckDivisions(Game_Picture& p, int32_t& cellsX, int32_t& cellsY) {
  if (cellsX < 1 || cellsY < 1) {
    // Only the message depends on test play; the correction below is made in normal play as well.
    if (TestPlay())
      Report(Text_Format(Msg(u"[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d"),
                         {p.number, cellsX, cellsY}),
             Msg(u"ディレイを使用していた場合は↓と位置が変わることがあります"), Location());
    // Each count is raised on its own, so 0 x 5 becomes 1 x 5.
    cellsX = std::max(cellsX, 1);
    cellsY = std::max(cellsY, 1);
  }
  // 64-bit products: two large counts must not wrap past the guards.
  const int64_t cells = int64_t{cellsX} * cellsY;
  // The bound itself is refused: 100 x 100 stops here, while 99 x 101 = 9999 goes on.
  if (cells >= 10000) {
    Report(Text_Format(Msg(u"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d"), {p.number, cellsX, cellsY}),
           Msg(u"このピクチャは表示されません。分割数は1万個以内にしてください！"), Location());
    p.dead = 1;
    return false;
  }
  // The cells asked for are added to the graphs that exist now, before anything is loaded: with
  // 31000 in use, 999 more pass and 1000 are refused.
  if (VuZor::Graphics_GetGraphCount() + cells >= 32000) {
    Report(Msg(u"総スプライト数が32000を超えました！　これ以上は正常に表示されません。表示中のピクチャや、ピクチャの分割数を減らしてください"),
           "", Location());
    p.dead = 1;
    return false;
  }
  return true;
}

}  // namespace picture_detail

using namespace picture_detail;

// 100 percent is neutral and gives 0; 150 gives 127 and 50 gives -127. Nothing is clamped here, so
// a percentage far from 100 gives a tint beyond one byte.
int32_t Picture_TintFromPercent(int32_t percent) { return Trunc((int64_t{percent} - 100) * 2.55); }

// Slot 0 takes the map and slots 1 to 3 the event, common event and line. The save record carries
// only slots 1 to 3.
void Picture_StampLocation(int32_t (&at)[4]) {
  at[0] = CurrentMap_CurrentMapId();
  at[1] = Interp_CurrentLocation.mapEventId;
  at[2] = Interp_CurrentLocation.commonEventId;
  at[3] = Interp_CurrentLocation.line;
}

// ---- Record and list --------------------------------------------------------------------------

void Picture_Reset(Game_Picture& p) {
  // The text layout is moved out before the record is overwritten with defaults and moved back
  // after, so it outlives the reset; every other field returns to its default.
  Game_TextLayout layout = std::move(p.textLayout);
  p = Game_Picture();
  p.textLayout = std::move(layout);
}

void PictureList_Clear(Game_PictureList& list, bool releaseImages) {
  list.pictures.clear();
  // The parked-command and budget counters describe the running list alone, so clearing another
  // list must not touch them. The recount comes after the clear: it finds no pictures and gives
  // back all that was held.
  if (&list == &PictureList) RecountParked(list);
  list.indexedCount = 0;
  std::fill(std::begin(list.sampleKeys), std::end(list.sampleKeys), 0);
  if (releaseImages) ClearImageCache(true);
}

void PictureList_Clear(bool releaseImages) { PictureList_Clear(PictureList, releaseImages); }

// PictureList_Load does not recount, so pictures loaded into the running list enter the counters
// through this call or the next per-frame update.
void PictureList_CountHeld() { RecountParked(PictureList); }

void PictureList_Construct() {
  PictureList_Clear(PictureList, false);
  PictureList.scratchIndex = 0;
  ClearImageCache(false);
}

void PictureList_Destroy() {
  PictureList.pictures.clear();
  PictureList.pictures.shrink_to_fit();
  // With the count at 0 a lookup starts at place 0, whatever sample keys are left.
  PictureList.indexedCount = 0;
  ClearImageCache(false);
}

void PictureList_RebuildIndex(Game_PictureList& list) {
  list.indexedCount = static_cast<int32_t>(list.pictures.size());
  // An empty list leaves the old keys in place. They do no harm, as each start computed from a
  // count of 0 is 0.
  if (list.indexedCount <= 0) return;
  for (int k = 0; k < 31; ++k) {
    // Samples sit at 1/32 to 31/32 of the list: with 100 pictures, at places 3, 6, 9 and so on up
    // to 96. The place is always below the count, and short lists sample the same picture several
    // times.
    const size_t at = static_cast<size_t>(int64_t{list.indexedCount} * (k + 1) / 32);
    list.sampleKeys[k] = list.pictures[at].number;
  }
}

// Returns a place, not a match: the picture there may have a higher number, or the place may be
// the list's end, so callers must check both. With pictures 1 to 100 in order, the keys begin 4,
// 7, 10; seeking 8 passes two keys, starts at 2 * 100 / 32 = 6 and ends at place 7.
int32_t PictureList_FindIndex(const Game_PictureList& list, int32_t number) {
  int64_t start = 0;
  for (int k = 0; k < 31; ++k) {
    // A key equal to the sought number stops the loop too. Starting at that sample could skip an
    // earlier picture with the same number.
    if (list.sampleKeys[k] >= number) break;
    start = int64_t{k + 1} * list.indexedCount / 32;
  }
  const int64_t size = static_cast<int64_t>(list.pictures.size());
  // A stale index never puts the start past the list.
  start = std::min(start, size);
  // The forward scan from the start, taken by the list's tree of numbers: the list need not be in
  // order (a copy leaves the replaced picture beside its replacement), and the scan stops at the
  // first number not below the sought one wherever it stands.
  return static_cast<int32_t>(list.pictures.FirstNotBelow(static_cast<size_t>(start), number));
}

int32_t PictureList_FindIndex(int32_t number) { return PictureList_FindIndex(PictureList, number); }

// The pointer is into the running list, and null means that no picture with this exact number was
// found.
Game_Picture* PictureList_Find(int32_t number) {
  const size_t at = static_cast<size_t>(PictureList_FindIndex(number));
  if (at < PictureList.pictures.size() && PictureList.pictures[at].number == number) return &PictureList.pictures[at];
  return nullptr;
}

std::string Picture_GetName(int32_t number) {
  const Game_Picture* p = PictureList_Find(number);
  if (!p) return "<<NotFound>>";
  return p->isStringPicture ? p->textLayout.sourceText : p->fileName;
}

// ---- Save record -----------------------------------------------------------------------------------

namespace {

// A 16-bit length or count holds at most this much.
constexpr int32_t kShortMax = 32767;
// Set once a save cut something, so that one save reports it once.
bool g_cutReported = false;
// True while a whole list is being saved. Only then does the first report silence the later ones;
// a picture saved on its own reports each time.
bool g_inListSave = false;

void ReportCut(int32_t number) {
  // A measuring pass goes through the same writers, so without this test the cut would be reported
  // before the real save.
  if (Data_Save.measuring || g_cutReported) return;
  if (g_inListSave) g_cutReported = true;
  Report(Msg(u"【セーブ】ピクチャのデータがセーブできる長さを超えたため、切り詰めて保存しました"),
         Text_Format("%d", {number}), "");
}

void W8(uint8_t v) { Data_WriteUInt8(Data_Save, v); }
void W16(int16_t v) { Data_WriteInt16(Data_Save, v); }
void W32(int32_t v) { Data_WriteInt32(Data_Save, v); }
// Positions, zooms and corners are doubles in memory but whole numbers in the record, so a save
// drops their fractions.
void WD(double v) { W32(Trunc(v)); }

// The fixed bytes of a record of save format F, the text and the filter list aside.
int32_t FixedRecordBytes(int32_t f) {
  // The 12 bytes run from the number to the text's length word, and the 72 from the position to
  // the tints. The sum must match what Picture_Load reads: 84 bytes before format 105, 423 from
  // 137 on. Too high a sum would make PictureList_Load refuse good saves.
  int32_t n = 12 + 72;
  if (f >= 105) n += 72;
  if (f >= 107) n += 1;
  if (f >= 114) n += 2 + 32;
  if (f >= 115) n += 16 + 24;
  if (f >= 116) n += 20;
  if (f >= 117) n += 24;
  if (f >= 118) n += 12;
  if (f >= 129) n += 84;
  if (f >= 135) n += 20;
  if (f >= 137) n += 4 + 28;
  return n;
}

// Rebuilds what the record leaves out, the image or the measured text, from the fields read so
// far. The fresh flag drops to 0 only where that succeeds or no image file is needed; an empty
// name changes nothing.
void RecreateImage(Game_Picture& p) {
  if (p.isStringPicture) {
    p.fresh = 0;
    p.textLayout.typingSpeed = SystemState.pictureTextSpeed;
    int32_t w = 0, h = 0;
    Text_Measure(p.textLayout, &w, &h);
    p.widthTo = p.widthFrom = w;
    p.heightTo = p.heightFrom = h;
    return;
  }
  if (p.fileName.empty()) return;
  if (p.isWindowPicture) {
    // A window's own cell fields are set aside around the 3 by 3 load and put back, so they keep
    // their saved values.
    const int32_t width = p.cellsX, height = p.cellsY;
    if (p.fileName[0] == '<') {
      p.fresh = 0;
    } else if (Picture_LoadImage(p, 3, 3, p.fileName)) {
      p.fresh = 0;
      p.imageKey = p.fileName;
    }
    p.cellsX = width;
    p.cellsY = height;
    return;
  }
  // The show's guards hold for a saved picture too: a save must not ask for more cells than a
  // show may.
  int32_t cellsX = p.cellsX, cellsY = p.cellsY;
  if (!CheckDivisions(p, cellsX, cellsY)) return;
  if (!Picture_LoadImage(p, cellsX, cellsY, p.fileName)) return;
  p.fresh = 0;
  p.imageKey = p.fileName;
  int32_t w = 0, h = 0;
  if (VuZor::Graphics_QueryGraphSize(p.graph, &w, &h) == 0) {
    // The whole image's size is divided by the cell counts: 320 pixels over 4 cells give 80. The
    // lower bound of 1 prevents a division by zero.
    p.widthFrom = w / std::max(p.cellsX, 1);
    p.heightFrom = h / std::max(p.cellsY, 1);
  }
}

}  // namespace

// Writes every block whatever the format, in the order Picture_Load reads them. A new field needs
// the same place in both, a format test in the loader and its bytes in FixedRecordBytes. Parked
// commands are not part of the record.
bool Picture_Save(const Game_Picture& p) {
  std::string text = p.isStringPicture ? p.textLayout.sourceText : p.fileName;
  text.resize(std::strlen(text.c_str()));  // the record keeps the text up to its first zero
  // One less than the 16-bit limit, because the length word also counts the closing zero: 32766
  // bytes of text are written as 32767.
  if (text.size() > static_cast<size_t>(kShortMax - 1)) {
    text = Text_CutAtCharBoundary(text, kShortMax - 1);
    ReportCut(p.number);
  }
  W32(p.number);
  W8(p.erasing);
  W8(p.dead);
  W16(p.anchorTo);
  W8(p.isStringPicture);
  W8(p.isWindowPicture);
  W16(static_cast<int16_t>(text.size() + 1));
  Data_WriteBytes(Data_Save, text.data(), static_cast<int32_t>(text.size()));
  W8(0);
  WD(p.xTo);
  WD(p.yTo);
  for (int32_t v : {p.cellsX, p.cellsY, p.patternTo, p.opacityTo, p.blendTo, p.framesLeft, p.framesTotal}) W32(v);
  WD(p.zoomXTo);
  WD(p.zoomYTo);
  W32(p.angleTo);
  for (int32_t v : p.tintTo) W32(v);
  for (int32_t v : p.tintFrom) W32(v);
  for (int32_t v : {p.effectTintTo, p.effectTintFrom, p.effectTintLeft, p.effectTintTotal, p.shiftXTo, p.shiftYTo,
                    p.shiftXFrom, p.shiftYFrom, p.shiftLeft, p.shiftTotal, p.zoomPointXTo, p.zoomPointXFrom,
                    p.zoomPointYTo, p.zoomPointYFrom, p.pointZoomLeft, p.pointZoomTotal, p.pointZoomTo,
                    p.pointZoomFrom})
    W32(v);
  W8(p.followsMap);
  W8(p.tiledWindowParts);
  W8(p.freeTransform);
  for (double v : p.cornerXTo) WD(v);
  for (double v : p.cornerYTo) WD(v);
  for (int32_t v : {p.blinkColour, p.blinkPeriod, p.blinkPhase, p.blinkMode, p.zoomPulseX, p.zoomPulseY,
                    p.zoomPulsePhase, p.zoomPulsePeriod, p.zoomPulsePause, p.cellAnimFirst, p.cellAnimLast,
                    p.cellAnimWait, p.cellAnimInterval, p.cellAnimMode, p.cellAnimCell})
    W32(v);
  for (int i = 1; i < 4; ++i) W32(p.shownAt[i]);
  for (int i = 1; i < 4; ++i) W32(p.movedAt[i]);
  for (int32_t v : {p.shapeKind, p.shapeParam, p.shapeFilled, p.localOffsetXTo, p.localOffsetXFrom,
                    p.localOffsetYTo, p.localOffsetYFrom, p.localOffsetTotal, p.localOffsetLeft, p.zoomScaleXTo,
                    p.zoomScaleXFrom, p.zoomScaleYTo, p.zoomScaleYFrom, p.zoomScaleTotal, p.zoomScaleLeft,
                    p.angleShiftTo, p.angleShiftFrom, p.angleShiftTotal, p.angleShiftLeft, p.nearestSampling,
                    p.opacityShiftTo, p.opacityShiftFrom, p.opacityShiftTotal, p.opacityShiftLeft,
                    p.moviePosition, p.moviePlaying, p.movieLoop, p.movieVolume, p.movieRate})
    W32(v);
  // The list is a count, then each filter as its length and values; a filter of 3 values takes 16
  // bytes.
  W32(static_cast<int32_t>(p.filters.size()));
  for (const std::vector<int32_t>& f : p.filters) {
    W32(static_cast<int32_t>(f.size()));
    for (int32_t v : f) W32(v);
  }
  for (int32_t v : {p.maskMode, p.captureKind, p.cutEnabled, p.cutX, p.cutWidth, p.cutY, p.cutHeight}) W32(v);
  return true;
}

// A record that ends early gives false, and the picture keeps whatever was read until then.
bool Picture_Load(Game_Picture& p, bool recreate) {
  const int32_t f = Data_Save.formatNumber;
  Save_Reader r;
  r.I32(p.number).I8(p.erasing).I8(p.dead).I16(p.anchorTo).I8(p.isStringPicture).I8(p.isWindowPicture);
  if (p.isStringPicture)
    r.Short(p.textLayout.sourceText, f < 125);
  else
    r.Short(p.fileName);
  if (!r.ok) return false;

  int32_t x = 0, y = 0;
  r.I32(x).I32(y).I32(p.cellsX).I32(p.cellsY);
  if (!r.ok) return false;
  p.xTo = x;
  p.yTo = y;
  // This has to wait for the name and cell counts, and has to come before the filters, which need
  // the graph, and the cut, which narrows the size found here.
  if (recreate) RecreateImage(p);

  int32_t zoomX = 100, zoomY = 100;
  r.I32(p.patternTo).I32(p.opacityTo).I32(p.blendTo).I32(p.framesLeft).I32(p.framesTotal).I32(zoomX).I32(zoomY);
  r.I32(p.angleTo);
  for (int32_t& v : p.tintTo) r.I32(v);
  for (int32_t& v : p.tintFrom) r.I32(v);
  if (!r.ok) return false;
  p.zoomXTo = zoomX;
  p.zoomYTo = zoomY;
  if (f >= 105) {
    r.I32(p.effectTintTo).I32(p.effectTintFrom).I32(p.effectTintLeft).I32(p.effectTintTotal);
    r.I32(p.shiftXTo).I32(p.shiftYTo).I32(p.shiftXFrom).I32(p.shiftYFrom).I32(p.shiftLeft).I32(p.shiftTotal);
    r.I32(p.zoomPointXTo).I32(p.zoomPointXFrom).I32(p.zoomPointYTo).I32(p.zoomPointYFrom);
    r.I32(p.pointZoomLeft).I32(p.pointZoomTotal).I32(p.pointZoomTo).I32(p.pointZoomFrom);
  }
  if (f >= 107) r.I8(p.followsMap);
  if (f >= 114) {
    r.I8(p.tiledWindowParts).I8(p.freeTransform);
    // The record holds the four x values first, then the four y values.
    int32_t c[8] = {};
    for (int32_t& v : c) r.I32(v);
    if (!r.ok) return false;
    for (int i = 0; i < 4; ++i) {
      p.cornerXTo[i] = c[i];
      p.cornerYTo[i] = c[4 + i];
    }
  }
  if (f >= 115) {
    r.I32(p.blinkColour).I32(p.blinkPeriod).I32(p.blinkPhase).I32(p.blinkMode);
    // These two blocks lie between the blink fields and the locations, so they are tested here;
    // moving them after the locations would shift every later read.
    if (f >= 116) r.I32(p.zoomPulseX).I32(p.zoomPulseY).I32(p.zoomPulsePhase).I32(p.zoomPulsePeriod).I32(p.zoomPulsePause);
    if (f >= 117)
      r.I32(p.cellAnimFirst).I32(p.cellAnimLast).I32(p.cellAnimWait).I32(p.cellAnimInterval).I32(p.cellAnimMode)
          .I32(p.cellAnimCell);
    for (int i = 1; i < 4; ++i) r.I32(p.shownAt[i]);
    for (int i = 1; i < 4; ++i) r.I32(p.movedAt[i]);
  }
  if (f >= 118) r.I32(p.shapeKind).I32(p.shapeParam).I32(p.shapeFilled);
  if (f >= 129) {
    r.I32(p.localOffsetXTo).I32(p.localOffsetXFrom).I32(p.localOffsetYTo).I32(p.localOffsetYFrom);
    r.I32(p.localOffsetTotal).I32(p.localOffsetLeft);
    r.I32(p.zoomScaleXTo).I32(p.zoomScaleXFrom).I32(p.zoomScaleYTo).I32(p.zoomScaleYFrom);
    r.I32(p.zoomScaleTotal).I32(p.zoomScaleLeft);
    r.I32(p.angleShiftTo).I32(p.angleShiftFrom).I32(p.angleShiftTotal).I32(p.angleShiftLeft);
    r.I32(p.nearestSampling);
    r.I32(p.opacityShiftTo).I32(p.opacityShiftFrom).I32(p.opacityShiftTotal).I32(p.opacityShiftLeft);
  }
  if (f >= 135) {
    r.I32(p.moviePosition).I32(p.moviePlaying).I32(p.movieLoop).I32(p.movieVolume).I32(p.movieRate);
    if (!r.ok) return false;
    p.movieRestorePending = 1;
  }
  if (f >= 137) {
    // Each filter is at least its length word, each value four bytes.
    int32_t n = 0;
    r.Count(n, 4);
    p.filters.clear();
    for (int32_t i = 0; i < n && r.ok; ++i) {
      int32_t m = 0;
      if (!r.Count(m, 4).ok) break;
      std::vector<int32_t> values(static_cast<size_t>(m));
      for (int32_t& v : values) r.I32(v);
      if (!r.ok) break;
      p.filters.push_back(std::move(values));
      // Filters are applied one by one in saved order. Without a graph they are only kept in the
      // list.
      if (p.graph != 0) Picture_ApplyFilter(p, p.filters.back());
    }
    r.I32(p.maskMode).I32(p.captureKind).I32(p.cutEnabled).I32(p.cutX).I32(p.cutWidth).I32(p.cutY).I32(p.cutHeight);
    if (!r.ok) return false;
    if (p.cutEnabled) {
      // The shown size shrinks to the cut but never grows to it: 640 wide with a cut of 100 gives
      // 100, and 80 wide stays 80.
      p.widthTo = p.widthFrom = std::min(p.widthTo, p.cutWidth);
      p.heightTo = p.heightFrom = std::min(p.heightTo, p.cutHeight);
    }
    p.anchorFrom = p.anchorTo;
  }
  if (!r.ok) return false;
  if ((!p.isStringPicture && p.fileName.empty()) || p.captureKind >= 1) Picture_RetireImage(p);
  return true;
}

bool PictureList_Save(const Game_PictureList& list) {
  g_inListSave = true;
  g_cutReported = false;
  size_t count = list.pictures.size();
  if (count > static_cast<size_t>(kShortMax)) {
    count = kShortMax;
    // The picture named is the first one left out. This report also covers any text cut later in
    // the same save.
    ReportCut(list.pictures[count].number);
  }
  W16(static_cast<int16_t>(count));
  for (auto it = list.pictures.begin(); count > 0; ++it, --count) Picture_Save(*it);
  g_inListSave = false;
  g_cutReported = false;
  return true;
}

bool PictureList_Load(Game_PictureList& list, bool recreate) {
  int16_t count = 0;
  if (!Data_ReadInt16(Data_Save, &count)) return false;
  if (count < 0) return false;
  // Checks the count against the least its records can take before any memory is asked for: 100
  // pictures of format 137 need at least 42300 bytes.
  if (int64_t{count} * FixedRecordBytes(Data_Save.formatNumber) > Data_Remaining(Data_Save)) {
    Data_Save.overrun = 1;
    return false;
  }
  // Read in place and in the saved order: the pictures are held one by one, so neither the
  // loading nor the removal of the dead moves a picture.
  list.pictures.resize(static_cast<size_t>(count));
  const LoadFailureScope scope;
  const TextMeasureScope measures;
  for (Game_Picture& p : list.pictures) Picture_Load(p, recreate);
  // This also removes pictures that the division guard marked dead while loading. The index is
  // rebuilt afterwards, since removal shifts the places it samples.
  list.pictures.erase_if([](const Game_Picture& p) { return p.dead != 0; });
  PictureList_RebuildIndex(list);
  return true;
}
