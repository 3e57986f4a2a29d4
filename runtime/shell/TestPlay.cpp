/*
 * Draws the two modal list screens of test play, one for pictures and one for variables, over a
 * darkened copy of the game screen. Each screen holds the caller in its own loop, in which Pump
 * handles messages and input until a button or a closing window ends it. The picture list redraws
 * a page when it turns, while the variable list is laid out as one long run, so placing an entry
 * may itself stop and wait for the next page. CaptureBackground comes before the drawing and
 * Finish follows on the way out. The page and offset reached are kept between calls.
 */
#include "TestPlay.h"

#include <algorithm>
#include <cmath>

#include "CurrentMap.h"
#include "Database.h"
#include "EscapedText.h"
#include "FunctionKeys.h"
#include "GameInput.h"
#include "Picture.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruState.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "interpreter/Variables.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"

namespace {

// Zero-based. Kept when the list is left by cancel, Ctrl or the right button, put back to 0 when
// decide or a click runs past the last page, and untouched when the window closes.
int32_t g_picturePage = 0;
// Pixels taken off the x of the list's text as it is drawn, so a larger value shows columns
// further right.
int32_t g_variableOffset = 0;

const Debug_Services& Svc() { return Debug_GetServices(); }

uint32_t Colour(int r, int g, int b) { return VuZor::BaseImage_GetScreenColor(r, g, b); }
uint32_t Yellow() { return Colour(255, 255, 111); }
uint32_t White() { return Colour(255, 255, 255); }
uint32_t Grey() { return Colour(220, 220, 220); }

void Print(int x, int y, uint32_t colour, const std::string& text) {
  VuZor::Font_DrawStringDefault(x, y, text.c_str(), colour, 0);
}

// Callers divide by the scale, so a scale that is zero or negative counts as 1.
int Scale() { return App_ScreenScale > 0 ? App_ScreenScale : 1; }

// The screen as it was, kept as the lists' background; the list font set.
int CaptureBackground() {
  const int graph = VuZor::Graphics_MakeRenderTarget(App_ScreenWidth, App_ScreenHeight, 0);
  // A graph that could not be made is not above 0; it is then neither captured to, drawn nor
  // deleted.
  if (graph > 0) VuZor::Graphics_CaptureScreenToGraph(0, 0, App_ScreenWidth, App_ScreenHeight, graph);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  VuZor::Font_SetDefaultFontName(RtSys_Msg(u"Meiryo").c_str(), -1);
  VuZor::Font_SetDefaultSize(11);
  VuZor::Font_SetDefaultType(2);
  VuZor::Font_SetDefaultThickness(5);
  return graph;
}

void Darken() {
  // Black at 190 of 255 leaves about a quarter of what lies beneath (65/255). Calls add up, so
  // DrawBackground puts the captured screen back before it darkens.
  VuZor::Graphics_SetBlendMode(1, 190);
  VuZor::Graphics_DrawBox(0, 0, App_ScreenWidth, App_ScreenHeight, Colour(0, 0, 0), 1);
  VuZor::Graphics_SetBlendMode(0, 255);
}

void DrawBackground(int graph) {
  if (graph > 0) VuZor::Graphics_DrawImageAt(0, 0, graph, 0);
  Darken();
}

void Finish(int background) {
  if (background > 0) VuZor::Graphics_DeleteGraphHandle(background);
  VuZor::Font_SetDefaultSize(SystemState.baseFontSize);
}

// A message pump pass; false (and the program set to end) when the window is closing.
bool Pump() {
  if (Svc().processMessages() != 0) {
    SystemInfo.sceneState = -1;
    return false;
  }
  // Fills Game_InputState for this pass. A loop that waits for a button must call Pump each time
  // round, or the state it tests stays as it was.
  Svc().pollInput();
  return true;
}

// ---- Picture list --------------------------------------------------------------------------------

// A moving value as it stands now: the target once the move has ended.
double Current(double to, double from, const Game_Picture& p) {
  // With 4 of 10 frames left on a move from 0 to 100 this gives 100 + (0 - 100) * 4 / 10 = 60. A
  // total of 0 counts as 1, so a picture that never moved does not divide by zero and shows its
  // target.
  const int32_t left = std::max(p.framesLeft, 0), total = std::max(p.framesTotal, 1);
  return to + (from - to) * left / total;
}
int32_t CurrentInt(double to, double from, const Game_Picture& p) {
  return static_cast<int32_t>(std::trunc(Current(to, from, p)));
}

std::string AnchorName(int32_t anchor) {
  static const char16_t* const kNames[] = {u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};
  // The anchor is an index into kNames, so a value outside 0 to 6 must be caught here; it gives an
  // empty name.
  return anchor >= 0 && anchor <= 6 ? RtSys_Msg(kNames[anchor]) : std::string();
}

std::string ShownText(const Game_Picture& p) {
  if (!p.isStringPicture) return p.fileName;
  // The cut at 150 comes before the line breaks are written out as \n, so the text returned can be
  // somewhat longer than 150.
  std::string text = Text_CutAtCharBoundary(Text_StripDisplayCodes(Text_DecodeEscaped(p.textLayout.sourceText)), 150);
  // The two-character break goes first; the other way round, each one would leave a stray carriage
  // return before its mark.
  text = Util_ReplaceAll(Util_ReplaceAll(text, "\r\n", "\\n"), "\n", "\\n");
  return text;
}

// Who showed or moved the picture: map, map event, common event, line.
std::string Origin(const int32_t at[4], const char* eventTag) {
  std::string text;
  // A slot of -1 means there is nothing to name. The map number is shown just with its event, and
  // four slots of -1 give an empty text.
  if (at[1] != -1) text += " Map" + std::to_string(at[0]) + eventTag + std::to_string(at[1]);
  if (at[2] != -1) text += RtSys_Msg(u" コモン") + std::to_string(at[2]);
  if (at[3] != -1) text += " / " + std::to_string(at[3]) + RtSys_Msg(u"行 ");
  return text;
}

void DrawThumbnail(const Game_Picture& p, int y) {
  // Screen pixels per thumbnail pixel: a height of 480 at scale 1 gives 16, so the whole screen
  // becomes 30 pixels high. At least 1, because it is a divisor.
  const int k = std::max(App_ScreenHeight / 30 / Scale(), 1);
  if (!p.freeTransform) {
    const int x0 = App_ScreenWidth > 800 ? 630 : 500;
    const int h = std::max(App_ScreenHeight, 1);
    // The frame keeps the screen's shape: 640 by 480 gives an inside of 30 * 640 / 480 = 40 pixels
    // by 30.
    VuZor::Graphics_DrawBox(x0 - 1, y - 1, x0 + 30 * App_ScreenWidth / h + 1, y + 31, Colour(155, 155, 155), 0);
    const double* r = p.drawnRect;
    // The rectangle holds two x values and then two y values. Either of a pair may be the larger,
    // so they are sorted before the box is drawn.
    const int l = static_cast<int>(std::min(r[0], r[1]) / k), rt = static_cast<int>(std::max(r[0], r[1]) / k);
    const int t = static_cast<int>(std::min(r[2], r[3]) / k), b = static_cast<int>(std::max(r[2], r[3]) / k);
    VuZor::Graphics_SetBlendMode(1, 120);
    VuZor::Graphics_DrawBox(x0 + l, y + t, x0 + 1 + rt, y + 1 + b, Colour(205, 105, 105), 1);
    VuZor::Graphics_SetBlendMode(0, 255);
    VuZor::Graphics_DrawBox(x0 + l, y + t, x0 + 1 + rt, y + 1 + b, Colour(255, 105, 105), 0);
    return;
  }
  VuZor::Graphics_DrawBox(549, y - 1, 591, y + 31, Colour(155, 155, 155), 0);
  int cx[4], cy[4];
  for (int i = 0; i < 4; ++i) {
    // Corners are taken as they stand in the middle of a move, cut to whole pixels and then scaled
    // down by k.
    cx[i] = 550 + CurrentInt(p.cornerXTo[i], p.cornerXFrom[i], p) / k;
    cy[i] = y + CurrentInt(p.cornerYTo[i], p.cornerYFrom[i], p) / k;
  }
  // Corners: upper-left, upper-right, lower-left, lower-right.
  VuZor::Graphics_SetBlendMode(1, 255);
  // Two triangles that share the edge from upper-right to lower-left fill the four-cornered shape.
  VuZor::Graphics_DrawTriangle(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], Colour(105, 55, 55), 1);
  VuZor::Graphics_DrawTriangle(cx[3], cy[3], cx[1], cy[1], cx[2], cy[2], Colour(105, 55, 55), 1);
  VuZor::Graphics_SetBlendMode(0, 255);
  const uint32_t edge = Colour(255, 105, 105);
  // The outline runs 0, 1, 3, 2 and back to 0, because the corners are stored row by row and not
  // around the edge.
  VuZor::Graphics_DrawLine(cx[0], cy[0], cx[1], cy[1], edge, 1);
  VuZor::Graphics_DrawLine(cx[1], cy[1], cx[3], cy[3], edge, 1);
  VuZor::Graphics_DrawLine(cx[3], cy[3], cx[2], cy[2], edge, 1);
  VuZor::Graphics_DrawLine(cx[2], cy[2], cx[0], cy[0], edge, 1);
}

// Takes four rows of height r: three of text and one for the dividing line. DrawPicturePage steps
// by the same 4 * r, so a row added here must be added there and in perPage.
void DrawPictureEntry(const Game_Picture& p, int y, int r) {
  if (!p.freeTransform) {
    double x = Current(p.xTo, p.xFrom, p), yy = Current(p.yTo, p.yFrom, p);
    if (p.followsMap) {
      x -= CurrentMap.scrollX / 4;
      yy -= CurrentMap.scrollY / 4;
    }
    // A window picture's size comes from its cells and target zoom, so 200 cells at 150 percent
    // show as 300. Other kinds show the image's own size, without zoom.
    const int32_t width = p.isWindowPicture ? static_cast<int32_t>(p.cellsX * p.zoomXTo / 100) : p.imageWidth;
    const int32_t height = p.isWindowPicture ? static_cast<int32_t>(p.cellsY * p.zoomYTo / 100) : p.imageHeight;
    const std::string kind = RtSys_Msg(p.isStringPicture ? u"文字列:" : p.isWindowPicture ? u"ウィンドウ:" : u"ファイル:");
    Print(0, y, White(),
          Text_Format(RtSys_Msg(u"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                      {p.number, static_cast<long long>(x) + p.offsetX, static_cast<long long>(yy) + p.offsetY,
                       AnchorName(p.anchorTo), width, height, kind, ShownText(p)}));
  } else {
    int32_t c[8];
    for (int i = 0; i < 4; ++i) {
      c[2 * i] = CurrentInt(p.cornerXTo[i], p.cornerXFrom[i], p);
      c[2 * i + 1] = CurrentInt(p.cornerYTo[i], p.cornerYFrom[i], p);
    }
    Print(0, y, White(),
          Text_Format(RtSys_Msg(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                      {p.number, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], RtSys_Msg(u"自由変形:"), p.fileName}));
  }
  DrawThumbnail(p, y);
  y += r;
  // The delay is the first value of the first queued entry. It is read when at least two entries
  // are queued and the first is not empty; otherwise 0 is shown.
  const int32_t delay = p.delayCommands.size() >= 2 && !p.delayCommands[0].empty() ? p.delayCommands[0][0] : 0;
  Print(0, y, Grey(),
        Text_Format(RtSys_Msg(u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                    {CurrentInt(p.opacityTo, p.opacityFrom, p), CurrentInt(p.angleTo, p.angleFrom, p),
                     CurrentInt(p.zoomXTo, p.zoomXFrom, p), CurrentInt(p.zoomYTo, p.zoomYFrom, p),
                     std::max(p.framesLeft, 0), delay}));
  y += r;
  Print(0, y, Grey(),
        Text_Format(RtSys_Msg(u"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                    {Origin(p.shownAt, " Ev"), Origin(p.movedAt, " MapEv")}));
  y += r;
  VuZor::Graphics_DrawLine(0, y + 4, std::min(App_ScreenWidth - 30, 770), y + 4, Colour(127, 127, 255), 1);
}

struct PictureListView {
  // These point into PictureList.pictures and own nothing, so that list must not be resized while
  // the view is in use.
  std::vector<Game_Picture*> shown;  // the listed pictures, in list order
  int background = -1;
  int rowHeight = 10;
  int perPage = 1;
};

void DrawPicturePage(const PictureListView& v, int32_t page) {
  const int r = v.rowHeight, h = App_ScreenHeight, w = App_ScreenWidth;
  const int32_t c = static_cast<int32_t>(v.shown.size());
  DrawBackground(v.background);
  Print(0, 0, Yellow(), RtSys_Msg(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"));
  int y = 2 * r;
  int32_t i = page * v.perPage, drawn = 0;
  // Stops where an entry would start in the last 28 pixels. As perPage rounds down, one entry more
  // can fit: with height 240 and rows of 9, perPage is 5 but six are drawn, and the next page
  // repeats the sixth.
  while (i < c && y < h - 28) {
    DrawPictureEntry(*v.shown[static_cast<size_t>(i)], y, r);
    y += 4 * r;
    ++i;
    ++drawn;
  }
  Print(0, y, Yellow(), Text_Format(RtSys_Msg(u"■■■■  %d / %d ■■■■"), {std::min((page + 1) * v.perPage, c), c}));
  // Keeps the bar's divisions valid when no picture is listed.
  const int32_t cc = std::max(c, 1);
  VuZor::Graphics_SetBlendMode(1, 190);
  if (w <= 640) {
    VuZor::Graphics_DrawBox(620, 5, 636, 475, Colour(225, 225, 255), 0);
    // The filled part spans the entries drawn. With 11 of 30 on the first page it runs from 5 to 5
    // + 470 * 11 / 30 = 177.
    VuZor::Graphics_DrawBox(620, 5 + 470 * (i - drawn) / cc, 636, 5 + 470 * i / cc, Colour(125, 125, 255), 1);
  } else if (w >= 800) {
    VuZor::Graphics_DrawBox(780, 5, 796, h - 5, Colour(225, 225, 255), 0);
    VuZor::Graphics_DrawBox(780, 5 + (h - 10) * (i - drawn) / cc, 796, 5 + (h - 10) * i / cc, Colour(125, 125, 255),
                            1);
  }
  VuZor::Graphics_SetBlendMode(0, 255);
  Svc().present();
}

// ---- Variable list -------------------------------------------------------------------------------

struct VariableListView {
  int background = -1;
  int32_t total = 0;         // entries of every section, for the scroll bar
  int32_t shownBefore = 0;   // entries shown before this page
  int32_t shownSoFar = 0;
  int32_t holdCount = 0;     // passes the decide or the left button has been held
  // The place in the layout before g_variableOffset is taken off. The first row is 10 because row
  // 0 holds the line about the running event.
  int32_t x = 0, row = 10;
  int32_t pageWidth = 320;
  bool firstSection = true;
  bool closing = false;
};

void DrawScrollBar(const VariableListView& v) {
  const int w = App_ScreenWidth, h = App_ScreenHeight;
  // With no entries at all the bar has nothing to divide by: it stays empty.
  const int32_t t = v.total > 0 ? v.total : 1;
  VuZor::Graphics_SetBlendMode(1, 190);
  VuZor::Graphics_DrawBox(5, h - 10, w - 5, h, Colour(225, 225, 255), 0);
  // With width 640, 500 entries in total and 101 to 200 on this page, the bar runs from 5 + 630 *
  // 100 / 500 = 131 to 257.
  if (v.total > 0)
    VuZor::Graphics_DrawBox(5 + (w - 10) * v.shownBefore / t, h - 10, 5 + (w - 10) * v.shownSoFar / t, h,
                            Colour(125, 125, 255), 1);
  VuZor::Graphics_SetBlendMode(1, 255);
  Svc().present();
}

// Waits for the next page: a new decide or left button, or either held for more than 30 passes.
bool WaitForPage(VariableListView& v) {
  for (;;) {
    if (!Pump()) return false;
    const GameInput_StateRecord& in = Game_InputState;
    if (in.decideHeld || in.mouseLeftHeld)
      ++v.holdCount;
    else
      v.holdCount = 0;
    // The count stays in the view when this returns, so a button held past 30 passes goes on
    // turning one page per pass until it is let go.
    if (in.decidePressed || in.mouseLeftPressed || v.holdCount > 30) return true;
    Svc().waitMilliseconds(16);
  }
}

// Places the next title or entry (the row limit differs); false when the list must stop.
bool Place(VariableListView& v, int limit, bool entry) {
  // A full column moves on by 320 pixels and starts at the top row.
  if (v.row >= limit) {
    v.x += 320;
    v.row = 0;
  }
  // Titles do not turn the page. The first entry that falls beyond the page width presents what is
  // drawn, waits, and then goes to the left column.
  if (entry && v.x >= v.pageWidth) {
    DrawScrollBar(v);
    if (!WaitForPage(v)) {
      v.closing = true;
      return false;
    }
    v.shownBefore = v.shownSoFar;
    v.x = 0;
    // During the first section a new page is laid over the old one, darkened once more; later
    // sections start again from the captured screen.
    if (v.firstSection)
      Darken();
    else
      DrawBackground(v.background);
  }
  return true;
}

bool Title(VariableListView& v, const char16_t* text) {
  if (!Place(v, App_ScreenHeight - 8, false)) return false;
  // The offset is taken off just for drawing, so v.x stays the layout position that the page tests
  // rely on.
  Print(v.x - g_variableOffset, v.row, Yellow(), RtSys_Msg(text));
  v.row += 10;
  return true;
}

bool Entry(VariableListView& v, const std::string& text) {
  if (!Place(v, App_ScreenHeight - 28, true)) return false;
  Print(v.x - g_variableOffset, v.row, White(), text);
  v.row += 10;
  // Titles are not counted, which keeps this in step with total.
  ++v.shownSoFar;
  return true;
}

std::string DataName(int32_t type, int32_t data) { return Db_GetDataName(Db_SystemDb, type, data, 0); }

int32_t SetValue(size_t set, size_t j) {
  const auto& sets = Var_Running.variableSets;
  // The number of rows comes from the database and the values from the running game. A row without
  // a stored value shows 0.
  return set < sets.size() && j < sets[set].size() ? sets[set][j] : 0;
}

// The four sections; false when the window closes on the way.
bool DrawSections(VariableListView& v) {
  if (!Title(v, u"■通常変数-----")) return false;
  for (size_t g = 0; g < Var_Running.variableSets.size(); ++g) {
    // Variable set g takes its names from system database type 14 + g, so set 2 uses type 16.
    // Debug_ShowVariableList counts its total by the same rule.
    const int32_t type = 14 + static_cast<int32_t>(g);
    for (int32_t j = 0; j < Db_GetDataCount(Db_SystemDb, type); ++j)
      if (!Entry(v, Text_Format(RtSys_Msg(u"■V%d-%.2i:%5d(%s)"),
                                {static_cast<long long>(g), j, SetValue(g, static_cast<size_t>(j)), DataName(type, j)})))
        return false;
  }
  v.firstSection = false;
  if (!Title(v, u"■文字列変数---")) return false;
  for (int32_t i = 0; i < Db_GetDataCount(Db_SystemDb, 4); ++i) {
    const auto& strings = Var_Running.stringVars;
    const std::string value = static_cast<size_t>(i) < strings.size() ? strings[static_cast<size_t>(i)] : std::string();
    if (!Entry(v, Text_Format(RtSys_Msg(u"●S%.2i:%s(%s)"), {i, value.substr(0, 32), DataName(4, i)}))) return false;
  }
  if (!Title(v, u"■ｼｽﾃﾑ変数-----")) return false;
  for (int32_t i = 0; i < Db_GetDataCount(Db_SystemDb, 6); ++i)
    if (!Entry(v, Text_Format(RtSys_Msg(u"★Sys%.2i:%5d(%s)"),
                              {i, Var_ReadSystemValue(Var_Running, i), DataName(6, i)})))
      return false;
  if (!Title(v, u"■ｼｽﾃﾑ文字列(読み取り専用)---")) return false;
  for (int32_t i = 0; i < Db_GetDataCount(Db_SystemDb, 5); ++i)
    if (!Entry(v, Text_Format(RtSys_Msg(u"※SysS%.2i:%s(%s)"),
                              {i, Var_ReadSystemString(Var_Running, i).substr(0, 32), DataName(5, i)})))
      return false;
  return true;
}

// The runner that runs now in the main runner's chain: its innermost child.
const Game_CommandInterpreter* CurrentMainRunner() {
  const Game_CommandInterpreter* r = &SystemState.mainRunner;
  // Null when the main runner has no commands; the heading then shows -1 for event, common event
  // and line.
  if (!r->commands) return nullptr;
  while (!r->children.empty() && r->children.front().commands) r = &r->children.front();
  return r;
}

}  // namespace

void Debug_ShowPictureList() {
  if (!App_TestPlay) return;
  GameInput_StateRecord& in = Game_InputState;
  const int32_t mouseX = in.mouseX, mouseY = in.mouseY;
  // Read once as the list opens: with Shift or the middle button held, just the pictures under the
  // pointer are listed.
  const bool filter = in.shiftHeld || in.mouseMiddleHeld;
  PictureListView v;
  for (Game_Picture& p : PictureList.pictures) {
    if (filter) {
      // The test reads the pointer from the input record: the remembered one.
      const int32_t x = in.mouseX, y = in.mouseY;
      in.mouseX = mouseX;
      in.mouseY = mouseY;
      const bool under = Picture_GetProperty(p, 8) == 1;
      in.mouseX = x;
      in.mouseY = y;
      if (!under) continue;
    }
    v.shown.push_back(&p);
  }
  v.background = CaptureBackground();
  v.rowHeight = App_TileSize == 16 && Scale() == 1 ? 9 : 10;
  const int32_t c = static_cast<int32_t>(v.shown.size());
  v.perPage = std::max((App_ScreenHeight - 28) / (4 * v.rowHeight), 1);
  // With 23 pictures and 11 per page this is 22 / 11 = 2, the third page. An empty list has page
  // 0.
  const int32_t lastPage = c > 0 ? (c - 1) / v.perPage : 0;
  // Fewer pictures may be listed than last time, so the remembered page is held to the last one
  // there is.
  int32_t page = std::min(g_picturePage, lastPage);
  DrawPicturePage(v, page);
  int32_t downHold = 0, upHold = 0;
  auto turnTo = [&](int32_t next) {
    page = next;
    DrawPicturePage(v, page);
    // Both counts start again, so holding a direction turns a page on each 13th pass and not on
    // each pass.
    downHold = upHold = 0;
  };
  for (;;) {
    if (!Pump()) break;
    const GameInput_StateRecord& s = Game_InputState;
    const bool hasNext = (page + 1) * v.perPage < c;
    const bool decideOrClick = s.decidePressed || s.mouseLeftPressed;
    if (s.newDirection == 2 || s.wheel <= -1 || decideOrClick) {
      if (hasNext) {
        turnTo(page + 1);
        continue;
      }
      // On the last page a new decide or click leaves the list, while the down key and the wheel
      // do nothing more.
      if (decideOrClick) {
        g_picturePage = 0;
        break;
      }
    }
    if (s.decideHeld || s.mouseLeftHeld || s.fourWay == 2) {
      if (++downHold > 12) {
        if (hasNext) {
          turnTo(page + 1);
          continue;
        }
        // Holding down rests on the last page; a held decide or left button closes the list there.
        if (s.fourWay != 2) {
          g_picturePage = 0;
          break;
        }
      }
    } else {
      downHold = 0;
    }
    if (s.newDirection == 8 || s.wheel >= 1) {
      turnTo(std::max(0, page - 1));
      continue;
    }
    if (s.fourWay == 8) {
      if (++upHold > 12) {
        turnTo(std::max(0, page - 1));
        continue;
      }
    } else {
      upHold = 0;
    }
    if (s.ctrlPressed || s.cancelHeld || s.mouseRightHeld) {
      g_picturePage = page;
      break;
    }
    Svc().waitMilliseconds(16);
  }
  Finish(v.background);
}

void Debug_ShowVariableList(bool resetOffset) {
  if (!App_TestPlay) return;
  if (resetOffset) g_variableOffset = 0;
  VariableListView v;
  v.background = CaptureBackground();
  const int s = Scale(), w = App_ScreenWidth, h = App_ScreenHeight;
  // Rounds down to whole columns of 320, with 20 pixels of tolerance: 640 gives 640, 800 gives 820
  // / 320 * 320 = 640. At least one column is kept.
  v.pageWidth = std::max(320, (w / s * s + 20) / 320 * 320);
  Darken();
  const Game_CommandInterpreter* r = CurrentMainRunner();
  Print(-g_variableOffset, 0, White(),
        Text_Format(RtSys_Msg(u"Ev%d CommonEv%d %d行"),
                    {r ? r->mapEventId : -1, r ? r->commonEventId : -1, r ? r->line : -1}));
  for (size_t g = 0; g < Var_Running.variableSets.size(); ++g)
    v.total += Db_GetDataCount(Db_SystemDb, 14 + static_cast<int32_t>(g));
  // Types 4, 6 and 5 are the sections DrawSections lists after the variables. A section added
  // there must be counted here too, or the bar runs past its end.
  for (int32_t type : {4, 6, 5}) v.total += Db_GetDataCount(Db_SystemDb, type);
  const bool whole = DrawSections(v);
  if (!whole && v.closing) {
    Finish(v.background);
    return;
  }
  DrawScrollBar(v);
  if (!WaitForPage(v)) {
    Finish(v.background);
    return;
  }
  Finish(v.background);
  // Shows the list again, shifted, while its last column lies at least a screen height beyond the
  // offset. With v.x 640, height 480 and page width 640, offset 0 passes (0 <= 160) and becomes
  // 640, which then fails. The offset grows with each call, which ends the recursion.
  if (g_variableOffset <= v.x - h) {
    g_variableOffset = std::min(v.x + 6 * App_TileSize * s, g_variableOffset + v.pageWidth);
    Debug_ShowVariableList(false);
  }
}

int32_t Debug_PictureListPage() { return g_picturePage; }
int32_t Debug_VariableListOffset() { return g_variableOffset; }
void Debug_ResetListScreens() {
  g_picturePage = 0;
  g_variableOffset = 0;
}
