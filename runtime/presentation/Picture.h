// Numbered pictures: the picture record (`Game_Picture`) with its effect block, the one
// list of the running game (`Game_PictureList`) with its sampled lookup index, and every
// operation on them: show, move, erase, effects, the per-frame update, the image cache, drawing,
// filters and the save record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IndexedSeq.h"
#include "interpreter/CommandInterpreter.h"
#include "TextLayout.h"

// The effect block of a picture: what the effect command sets and the per-frame update counts
// down. Its own struct so that the reset effect (code 25) is one assignment; the fields are the
// picture's own.
struct Game_PictureEffects {
  int32_t flashColour = 0, flashTotal = 0, flashLeft = 0;
  int32_t glowColour = 0, glowTotal = 0, glowLeft = 0;
  int32_t effectTintTo = 0x646464, effectTintFrom = 0x646464, effectTintTotal = 0, effectTintLeft = 0;
  int32_t shiftXTo = 0, shiftXFrom = 0, shiftYTo = 0, shiftYFrom = 0, shiftTotal = 0, shiftLeft = 0;
  int32_t shakeX = 0, shakeY = 0, shakeSpare1 = 0, shakeSpare2 = 0, shakeCount = 0, shakePeriod = 0,
          shakePhase = 0;
  int32_t zoomPointXTo = 0, zoomPointXFrom = 0, zoomPointYTo = 0, zoomPointYFrom = 0;
  int32_t pointZoomTo = 100, pointZoomFrom = 100, pointZoomTotal = 0, pointZoomLeft = 0;
  int32_t blinkColour = 0, blinkPeriod = 0, blinkPhase = 0, blinkMode = 0;
  int32_t zoomPulseX = 0, zoomPulseY = 0, zoomPulsePhase = 0, zoomPulsePeriod = 0, zoomPulsePause = 0;
  int32_t cellAnimFirst = 0, cellAnimLast = 0, cellAnimWait = 0, cellAnimInterval = 0, cellAnimMode = 0,
          cellAnimCell = 0;
  int32_t localOffsetXTo = 0, localOffsetXFrom = 0, localOffsetYTo = 0, localOffsetYFrom = 0,
          localOffsetTotal = 0, localOffsetLeft = 0;
  int32_t zoomScaleXTo = 100, zoomScaleXFrom = 100, zoomScaleYTo = 100, zoomScaleYFrom = 100,
          zoomScaleTotal = 0, zoomScaleLeft = 0;
  int32_t angleShiftTo = 0, angleShiftFrom = 0, angleShiftTotal = 0, angleShiftLeft = 0;
  int32_t opacityShiftTo = 0, opacityShiftFrom = 0, opacityShiftTotal = 0, opacityShiftLeft = 0;
  uint8_t zoomScaleOn = 0, angleOpacityShiftOn = 0, localOffsetOn = 0;
};

struct Game_Picture : Game_PictureEffects {
  int32_t graph = 0;          // whole image (a movie plays in it); 0 none
  int32_t previousGraph = 0;  // graph when the last show began; 0: the show fades in
  Game_TextLayout textLayout;  // a string picture's text is textLayout.sourceText
  std::vector<int32_t> cellGraphs;
  std::vector<int32_t> previousCellGraphs;
  std::string imageKey;  // name of the image in the image cache
  std::string fileName;  // image, movie, window image or shape code
  double xTo = 0, xFrom = 0;
  double yTo = 0, yFrom = 0;
  int32_t patternTo = 1, patternFrom = 1;
  int32_t opacityTo = 0, opacityFrom = 0;
  int32_t blendTo = 0, blendFrom = 0;
  int32_t framesLeft = 0;  // never below -1
  int32_t framesTotal = 0;
  int32_t angleTo = 0, angleFrom = 0;  // tenths of a degree
  int32_t widthTo = 0, widthFrom = 0;
  int32_t heightTo = 0, heightFrom = 0;
  double zoomXTo = 100.0, zoomXFrom = 100.0;
  double zoomYTo = 100.0, zoomYFrom = 100.0;
  int32_t tintTo[3] = {0, 0, 0};  // additive offsets -255..255
  int32_t tintFrom[3] = {0, 0, 0};
  int32_t offsetX = 0, offsetY = 0;  // wrap shift on a looping map
  // Corners: top-left, top-right, bottom-left, bottom-right.
  double cornerXTo[4] = {0, 0, 0, 0};
  double cornerXFrom[4] = {0, 0, 0, 0};
  double cornerYTo[4] = {0, 0, 0, 0};
  double cornerYFrom[4] = {0, 0, 0, 0};
  uint8_t freeTransform = 0;
  std::vector<std::vector<std::string>> delayStrings;
  std::vector<std::vector<int32_t>> delayCommands;  // [delay, kind, arguments...]
  uint8_t isStringPicture = 0;
  uint8_t isWindowPicture = 0;  // cellsX x cellsY is then the window's size in pixels
  uint8_t followsMap = 0;
  uint8_t tiledWindowParts = 0;
  int16_t anchorTo = 0, anchorFrom = 0;
  int32_t number = -1;
  int32_t cellsX = 1;
  int32_t cellsY = 1;
  uint8_t erasing = 0;
  uint8_t dead = 0;
  uint8_t fresh = 1;  // nothing to draw yet
  double drawnRect[4] = {-100.0, -100.0, -100.0, -100.0};  // left, right, top, bottom
  double drawnCorners[8] = {0, 0, 0, 0, 0, 0, 0, 0};        // x0..x3, y0..y3
  int32_t shownAt[4] = {-1, -1, -1, -1};  // map, map event, common event, line
  int32_t movedAt[4] = {-1, -1, -1, -1};
  int32_t shapeKind = -1;  // 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients
  int32_t shapeParam = -1;
  int32_t shapeFilled = 1;
  int32_t nearestSampling = 0;
  int32_t moviePosition = -1;
  int32_t moviePlaying = -1;
  int32_t movieLoop = 0;
  int32_t movieVolume = 100;
  int32_t movieRate = 100;
  int32_t movieRestorePending = 0;
  std::vector<std::vector<int32_t>> filters;  // [type, p1, p2, p3, p4]
  int32_t filterGraph = -1, filterGraph2 = -1;
  std::vector<int32_t> filterImages;
  int32_t maskMode = 0;
  int32_t captureKind = 0;
  int32_t cutEnabled = 0;
  int32_t cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t isMovie = 0;
  int32_t drawnOpacity = -1;
};

// The list finds its pictures by their numbers.
template <>
struct SeqKey<Game_Picture> {
  static int32_t Of(const Game_Picture& p) { return p.number; }
};

struct Game_PictureList {
  // In number order but for copies: a replaced picture stays behind its replacement until the
  // next update, and what is copied or shown beside it may come after it.
  IndexedSeq<Game_Picture> pictures;
  int32_t indexedCount = 0;
  int32_t sampleKeys[32] = {};
  int32_t scratchIndex = 0;
};

// The running game's list.
extern Game_PictureList PictureList;

// The keep value of the commands: the setting stays as it is.
constexpr int32_t Picture_Keep = -1000000;
// The colour word that keeps the tint.
constexpr int32_t Picture_KeepColour = 0x1000000;
// The most pictures one range command makes or copies; a larger range is refused.
constexpr int64_t Picture_RangeLimit = 100000;
// The most delayed commands waiting in the running list, and the most bytes of their names and
// texts; a command that would park past either is reported and dropped.
constexpr int64_t Picture_ParkLimit = 500000;
constexpr int64_t Picture_ParkBytesLimit = 64 << 20;

// ---- Record and list -------------------------------------------------------------------------

void Picture_Reset(Game_Picture& p);
// Empties the running list; with releaseImages the image cache's graphs go too.
void PictureList_Clear(bool releaseImages);
void PictureList_Clear(Game_PictureList& list, bool releaseImages);
// The running list's pictures counted against the script budget as they stand (a loaded save).
void PictureList_CountHeld();
// The running list and the image cache back to their start (globals' construction): nothing is
// deleted, as the graph handles belong to a library that may have ended.
void PictureList_Construct();
void PictureList_Destroy();
void PictureList_RebuildIndex(Game_PictureList& list);
// Position of the first picture whose number is not below `number` (the size when none).
int32_t PictureList_FindIndex(int32_t number);
int32_t PictureList_FindIndex(const Game_PictureList& list, int32_t number);
// The picture with exactly that number, or null.
Game_Picture* PictureList_Find(int32_t number);
std::string Picture_GetName(int32_t number);

// ---- Save record -------------------------------------------------------------------------------

bool Picture_Save(const Game_Picture& p);
bool Picture_Load(Game_Picture& p, bool recreate);
// The list record: an int16 count and the records.
bool PictureList_Save(const Game_PictureList& list);
bool PictureList_Load(Game_PictureList& list, bool recreate);

// ---- Show commands -------------------------------------------------------------------------------

void Picture_Show(Game_Picture& p, int32_t cellsX, int32_t cellsY, int32_t x, int32_t y, int32_t pattern,
                  int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                  int32_t anchor, int32_t colour, int32_t delay, int32_t relative, int32_t kind,
                  const std::string& name);
// corners: X0, Y0 (top-left), X1, Y1 (top-right), X2, Y2 (bottom-left), X3, Y3 (bottom-right).
void Picture_ShowFreeTransform(Game_Picture& p, int32_t cellsX, int32_t cellsY, const int32_t corners[8],
                               int32_t pattern, int32_t opacity, int32_t flags, int32_t frames, int32_t zoomX,
                               int32_t zoomY, int32_t angle, int32_t anchor, int32_t colour, int32_t delay,
                               int32_t relative, int32_t kind, const std::string& name);
void Picture_ShowString(Game_Picture& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t flags,
                        int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t anchor,
                        int32_t colour, int32_t delay, int32_t relative, const std::string& text);
void Picture_ShowRange(const int32_t& first, const int32_t& last, const std::string& name, const int32_t& cellsX,
                       const int32_t& cellsY, const int32_t& x, const int32_t& y, const int32_t& pattern,
                       const int32_t& opacity, const int32_t& flags, const int32_t& frames, const int32_t& zoomX,
                       const int32_t& zoomY, const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                       const int32_t& delay, const int32_t& relative, bool window);
void Picture_ShowRangeFreeTransform(const int32_t& first, const int32_t& last, const std::string& name,
                                    const int32_t& cellsX, const int32_t& cellsY, const int32_t (&corners)[8],
                                    const int32_t& pattern, const int32_t& opacity, const int32_t& flags,
                                    const int32_t& frames, const int32_t& zoomX, const int32_t& zoomY,
                                    const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                                    const int32_t& delay, const int32_t& relative);
void Picture_ShowStringRange(const int32_t& first, const int32_t& last, const std::string& text, const int32_t& x,
                             const int32_t& y, const int32_t& pattern, const int32_t& opacity, const int32_t& flags,
                             const int32_t& frames, const int32_t& zoomX, const int32_t& zoomY,
                             const int32_t& angle, const int32_t& anchor, const int32_t& colour,
                             const int32_t& delay, const int32_t& relative);

// ---- Range commands, watch and the per-frame update ------------------------------------------

void Picture_RunEffectCommand(const int32_t& first, const int32_t& last, const int32_t& code, const int32_t& p1,
                              const int32_t& p2, const int32_t& p3, const int32_t& frames);
void Picture_CopyToRange(const int32_t& first, const int32_t& last, const int32_t& source, bool erase);
void PictureList_Update();
// action: 0 New, 1 Move, 2 Delete. Empty unless the picture is watched in test play.
std::string Picture_LogWatch(const Game_Picture& p, int32_t action);

// ---- Movement, queries, erase, per-frame update -------------------------------------------------

void Picture_Move(Game_Picture& p, int32_t x, int32_t y, int32_t pattern, int32_t opacity, int32_t blend,
                  int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle, int32_t colour, int32_t delay,
                  int32_t relative);
void Picture_MoveFreeTransform(Game_Picture& p, const int32_t corners[8], int32_t pattern, int32_t opacity,
                               int32_t blend, int32_t frames, int32_t zoomX, int32_t zoomY, int32_t angle,
                               int32_t colour, int32_t delay, int32_t relative);
void Picture_Erase(Game_Picture& p, int32_t frames, int32_t delay, int32_t colour);
int32_t Picture_GetProperty(Game_Picture& p, int32_t code);
void Picture_UpdateFrame(Game_Picture& p);
// Drops the picture's delayed commands (the picture command's delay reset).
void Picture_CancelDelayed(Game_Picture& p);

// ---- Effects --------------------------------------------------------------------------------------

// False only when a filter would pass the script budget: refused (reported), nothing changed.
bool Picture_SetEffect(Game_Picture& p, int32_t code, int32_t p1, int32_t p2, int32_t p3, int32_t frames);

// ---- Image loading and the cache ---------------------------------------------------------------

bool Picture_LoadImage(Game_Picture& p, int32_t cellsX, int32_t cellsY, const std::string& name);
bool Picture_LoadEffectImage(Game_Picture& p, int32_t cellsX, int32_t cellsY, const std::string& name);
void Picture_RetireImage(Game_Picture& p);
void Picture_SweepImageCache();
void Picture_RefreshImageName(const std::string& name);
// mode 0: refill the graphs after a lost device; 1: rebuild them after a screen-mode change.
void PictureList_ReloadImages(int32_t mode);
// Queue of names given up this frame (the sweep's work).
void Picture_QueueSweep(const std::string& name, bool withOwner, int32_t owner);
void Picture_UnqueueSweep(const std::string& name);
// The cache's entry count and its graphs (tests, the status line).
int32_t Picture_CachedImageCount();
// The file names of the cached images, in cache order (the test-play overlay).
std::vector<std::string> Picture_CachedImageNames();

// ---- Drawing ----------------------------------------------------------------------------------------

// The scene's entry points, each frame: `PictureList_Update` once in the game frame (after the
// message window, before the sound manager), then `PictureList_DrawLayer` at the four points of
// the scene: -2 (numbers up to -100,000) above the panorama, -1 (-99,999 to -1) above the lower
// tiles, 0 (0 to 99,999) above the map scene and its screen effects, 1 (100,000 and up) above the
// message and choice windows. Any other layer draws nothing.
void PictureList_DrawLayer(int32_t layer);
// Whether a picture number belongs to a layer (for a scene that walks a layer itself).
bool Picture_InLayer(int32_t number, int32_t layer);
// Computes the placement and stores the geometry; with draw it also draws.
void Picture_Draw(Game_Picture& p, bool draw);

// ---- Filters ----------------------------------------------------------------------------------------

void Picture_PrepareFilterImage(Game_Picture& p);
void Picture_ApplyFilter(Game_Picture& p, const std::vector<int32_t>& entry);
void Picture_ReleaseFilterImages(Game_Picture& p);

// ---- Shared arithmetic ---------------------------------------------------------------------------

// The value a running move shows: to + (from - to) * left / total, integers truncated toward zero.
inline int32_t Picture_Lerp(int32_t to, int32_t from, int32_t left, int32_t total) {
  const int64_t l = left < 0 ? 0 : left;
  const int64_t t = total < 1 ? 1 : total;
  return static_cast<int32_t>(to + (int64_t{from} - to) * l / t);
}
inline double Picture_LerpD(double to, double from, int32_t left, int32_t total) {
  const double l = left < 0 ? 0 : left;
  const double t = total < 1 ? 1 : total;
  return to + (from - to) * l / t;
}
// A tint offset from a colour percentage (100 unchanged): (p - 100) x 2.55, truncated.
int32_t Picture_TintFromPercent(int32_t percent);
// The running location for shownAt / movedAt.
void Picture_StampLocation(int32_t (&at)[4]);
// The test-play report of these commands: three lines, the third the event location.
void Picture_Report(const std::string& line1, const std::string& line2);

// The value a To/From/Total/Left group of an effect shows now (pictures' effects and the map
// view's zoom), the total taken as at least 1.
int32_t Effect_Shown(int32_t to, int32_t from, int32_t left, int32_t total);
