#include "ErrorReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "CommandInterpreter.h"
#include "DebugWindow.h"
#include "ScriptBudget.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/FunctionKeys.h"
#include "shell/GameInput.h"
#include "SystemInfo.h"
#include "TextUtil.h"

namespace {

ErrorReport_Services g_services{};
bool g_servicesSet = false;

constexpr int32_t kStopAllCommands = 5000000;
constexpr int kBandTop = 192;
constexpr int kBandBottom = 288;
constexpr int kHoldPolls = 10;

const ErrorReport_Services* Services() { return g_servicesSet ? &g_services : nullptr; }

// Reports of one cause (their first two lines) within a frame: the first is shown and logged, the
// rest are counted and their count logged as the frame ends; past kMaxCauses causes a frame's
// further reports are only counted. A damaged file can make every command of a frame fail.
constexpr size_t kMaxCauses = 256;
std::map<std::string, int> g_repeats;
std::vector<std::string> g_causes;  // in the order of their first report
int g_uncounted = 0;
bool g_inFrame = false;  // reports outside a frame (start-up, tools calling handlers) all show

// True for a report to show; false for one counted as a repeat.
bool FirstOfItsCause(const std::string& cause) {
  if (!g_inFrame) return true;
  auto found = g_repeats.find(cause);
  if (found != g_repeats.end()) {
    ++found->second;
    return false;
  }
  if (g_causes.size() >= kMaxCauses) {
    ++g_uncounted;
    return false;
  }
  g_repeats.emplace(cause, 0);
  g_causes.push_back(cause);
  return true;
}

int NoValue() { return 0; }
void NoAction() {}
void NoFlag(bool) {}
void NoText(const char*) {}
void NoNumber(int) {}
uint32_t NoColor(int, int, int) { return 0; }
void NoPair(int, int) {}
void NoBox(int, int, int, int, uint32_t, int) {}
void NoTriple(int, int, int) {}
int NoWidth(const char*, int) { return 0; }
void NoDraw(int, int, const char*, uint32_t) {}
int DefaultFontSize() { return -1; }
int DefaultLineHeight() { return 14; }  // a face of the report's size, for fakes without fonts

// The line without the game folder: line 1 keeps what follows the folder's first occurrence,
// lines 2 and 3 lose it only at their start.
std::string WithoutFolder(const std::string& line, bool anywhere) {
  const std::string& folder = Game_FolderPath;
  if (folder.empty()) return line;
  if (anywhere) {
    size_t at = line.find(folder);
    return at == std::string::npos ? line : line.substr(at + folder.size());
  }
  return line.compare(0, folder.size(), folder) == 0 ? line.substr(folder.size()) : line;
}

// Whether the byte before `at` belongs to a name: the folder's text there is the inside of another
// path ("/old/games/quest/"), not one of the game's.
bool InsideAName(const std::string& line, size_t at) {
  if (at == 0) return false;
  const unsigned char c = static_cast<unsigned char>(line[at - 1]);
  return c < 0x80 && (std::isalnum(c) || std::strchr("/._-~", c) != nullptr);
}

// The line with the game folder's text taken out wherever a path starts with it, for the player's
// own sentences, which name their files inside them: the sentence stays whole, its paths shortened.
std::string FolderTextOut(const std::string& line) {
  const std::string& folder = Game_FolderPath;
  if (folder.empty()) return line;
  std::string out;
  size_t from = 0;
  for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder, at + 1)) {
    if (at < from || InsideAName(line, at)) continue;
    out.append(line, from, at - from);
    from = at + folder.size();
  }
  return out.append(line, from, std::string::npos);
}

// The report's lines reach the log in one write.
void AppendToLog(const std::string& line1, const std::string& line2, const std::string& line3) {
  Util_AppendErrorLog((line1 + "\r\n" + line2 + "\r\n" + line3 + "\r\n--------------------").c_str());
}

// The band's text: each line from its own place down (or below the line before it, when that
// one took more rows), broken at its line breaks and wrapped at the band's width, so that every
// row lies inside the band and none is drawn over another.
constexpr int kMargin = 10;
constexpr int kLineTops[3] = {200, 234, 260};
constexpr int kBandPadding = kLineTops[0] - kBandTop;  // above the first row and below the last

struct BandRow {
  std::string text;
  int y;
};

bool Continues(const std::string& t, size_t at) {
  return at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80;
}

// The end of the row that starts at `from` in the paragraph ending at `end`: the most whole
// characters (one at least) that fit in `width`, taken back to just after the last blank or '/'
// inside them when the paragraph goes on. A row is measured on at most four bytes a pixel of
// width, so a huge line costs no more than its rows do.
size_t RowEnd(const ErrorReport_Services& s, const std::string& t, size_t from, size_t end, int width) {
  auto fits = [&](size_t to) { return s.stringWidth(t.c_str() + from, static_cast<int>(to - from)) <= width; };
  size_t first = from + 1;
  while (first < end && Continues(t, first)) ++first;
  const size_t cap = std::min(end, from + static_cast<size_t>(width) * 4 + 4);
  auto boundary = [&](size_t n) {
    size_t at = from + n;
    while (at > first && Continues(t, at)) --at;
    return std::max(at, first);
  };
  size_t lo = 0, hi = cap - from;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(boundary(mid))) lo = mid;
    else hi = mid - 1;
  }
  const size_t fit = boundary(lo);
  if (fit >= end || t[fit] == ' ') return fit;
  for (size_t at = fit - 1; at > from; --at)
    if (t[at] == ' ' || t[at] == '/') return at + 1;
  return fit;
}

// The rows of one line from `y` on, `pitch` apart, while fewer than `room` rows are taken; the
// y below its last row.
int WrapLine(const ErrorReport_Services& s, const std::string& line, int y, int pitch, int width,
             std::vector<BandRow>& rows, size_t room) {
  size_t start = 0;
  while (start < line.size() && rows.size() < room) {
    size_t end = line.find('\n', start);
    if (end == std::string::npos) end = line.size();
    size_t paragraphEnd = end;
    while (paragraphEnd > start && line[paragraphEnd - 1] == '\r') --paragraphEnd;
    size_t from = start;
    do {
      const size_t to = from < paragraphEnd ? RowEnd(s, line, from, paragraphEnd, width) : paragraphEnd;
      std::string text = line.substr(from, to - from);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      rows.push_back({std::move(text), y});
      y += pitch;
      from = to;
      while (from < paragraphEnd && line[from] == ' ') ++from;
    } while (from < paragraphEnd && rows.size() < room);
    start = end + 1;
  }
  return y;
}

// Draws the band and the three lines' rows; the band reaches below the last row and, when that
// would pass the screen's foot, moves up as far as the screen's top.
void DrawBand(const ErrorReport_Services& s, const std::string* lines, uint32_t bandColor, uint32_t textColor) {
  const int scale = App_ScreenScale > 1 ? App_ScreenScale : 1;
  const int bandWidth = App_ScreenWidth / scale * scale;
  const int screenHeight = App_ScreenHeight > 0 ? App_ScreenHeight : kBandBottom;
  const int pitch = std::max(s.lineHeight(), 1);
  // Rows past what the screen can hold are not made: the band with its line tops and padding
  // stays within the screen's height.
  const int fixedHeight = kLineTops[2] - kBandTop + kBandPadding;
  const size_t room = static_cast<size_t>(std::max((screenHeight - fixedHeight) / pitch, 1));
  const int width = std::max(bandWidth - 2 * kMargin, 1);
  std::vector<BandRow> rows;
  int y = kLineTops[0];
  for (int i = 0; i < 3; ++i) y = WrapLine(s, lines[i], std::max(y, kLineTops[i]), pitch, width, rows, room);
  const int bottom = std::max(kBandBottom, y + kBandPadding);
  const int shift = std::min(std::max(bottom - screenHeight, 0), kBandTop);

  s.setBlendMode(1, 240);
  s.drawBox(0, kBandTop - shift, bandWidth, bottom - shift, bandColor, 1);
  s.setBlendMode(0, 255);
  s.setDrawBrightness(255, 255, 255);
  for (const BandRow& row : rows)
    if (!row.text.empty()) s.drawString(kMargin, row.y - shift, row.text.c_str(), textColor);
}

std::string ToCodePage(const std::string& text) {
  const char* converted = Text_Utf8ToCodePage(text.c_str(), Game_LanguageLocaleName());
  return converted ? converted : "";
}

// The debug text, the last error text and the location tag that ends the third line.
void AppendDebugText(const std::string& line1, const std::string& line2,
                     const std::string& line3) {
  std::string text = ToCodePage(line1) + "\r\n" + ToCodePage(line2) + "\r\n" + ToCodePage(line3);
  SystemInfo.lastErrorText = line1 + "\n" + line2 + "\n" + line3;
  const Interp_Location& at = Interp_CurrentLocation;
  std::string tag = " -->[";
  if (at.mapEventId != -1) tag += Text_Format("MapEv%d/", {at.mapEventId});
  if (at.commonEventId != -1) tag += Text_Format(RtSys_Msg(u"ｺﾓﾝ%d/"), {at.commonEventId});
  tag += Text_Format(RtSys_Msg(u"%d行]"), {at.line});
  Debug_AppendText(text + ToCodePage(tag) + "\r\n");
}

bool g_echo = false;

// Where the error log is, when the last line went there: what a report that is logged ends with.
std::string LogNote() {
  const std::string log = Util_ErrorLogPath();
  return log.empty() ? std::string() : Text_FormatOne(RtSys_Msg(u"（エラーログ: %s）"), log);
}

// One line on standard error: the caption, the report's lines, their breaks and blanks made one
// space, and where the error log is when it was written.
void Echo(const std::string& caption, const std::string& text) {
  std::string line = caption.empty() ? std::string() : caption + ": ";
  bool blank = false;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      blank = !line.empty();
      continue;
    }
    if (blank && !line.empty() && line.back() != ' ') line += ' ';
    blank = false;
    line += c;
  }
  const std::string note = LogNote();
  if (!note.empty()) line += ' ' + note;
  std::fprintf(stderr, "Game: %s\n", line.c_str());
  std::fflush(stderr);
}

// The input that closed the band is the band's: what runs on in this frame (a choice, a key
// input, the function keys) sees no new press of it, and holding it on repeats as a key held from
// now on would.
void TakeClosingInput(GameInput_StateRecord& in) {
  in.decidePressed = in.decideLivePressed = in.decideRepeatTick = 0;
  in.decideHeldFrames = 0;
  in.mouseLeftPressed = in.enterPressed = in.textInputEnd = 0;
  in.f11Pressed = in.f12Pressed = 0;
  std::memcpy(in.previousKeys, in.keys, sizeof in.keys);
}

void EndRun() {
  SystemInfo.commandCounter = kStopAllCommands;
  SystemInfo.sceneState = -1;
}

// The runner's own entry of a call chain.
std::string CallStackEntry(const Game_CommandInterpreter& r) {
  const bool ev = r.mapEventId != -1;
  const bool common = r.commonEventId != -1;
  const int32_t line = r.children.empty() ? r.line : r.line - 1;
  return Text_Format("%s%s%s%s%s line%d",
                     {ev ? "Ev" : "", ev ? std::to_string(r.mapEventId) : std::string(),
                      ev ? " " : "", common ? "Common" : "",
                      common ? std::to_string(r.commonEventId) : std::string(), line});
}

void ShowReport(const std::string& caption, bool flushSaves, const std::string& line1In,
                const std::string& line2In, const std::string& line3In, bool sentences);

}  // namespace

const ErrorReport_Services* ErrorReport_GetServices() { return Services(); }

void ErrorReport_EchoToStandardError(bool echo) { g_echo = echo; }

void ErrorReport_SetServices(const ErrorReport_Services* services) {
  // Other services: another run, whose first reports are shown whatever came before.
  g_repeats.clear();
  g_causes.clear();
  g_uncounted = 0;
  g_inFrame = false;
  g_servicesSet = services != nullptr;
  if (!services) return;
  g_services = *services;
  // Entries left null do nothing.
  ErrorReport_Services& s = g_services;
  if (!s.isClosePosted) s.isClosePosted = NoValue;
  if (!s.maskInUse) s.maskInUse = NoValue;
  if (!s.setMaskEnabled) s.setMaskEnabled = NoFlag;
  if (!s.flushSaves) s.flushSaves = NoAction;
  if (!s.setFontName) s.setFontName = NoText;
  if (!s.setFontSize) s.setFontSize = NoNumber;
  if (!s.setFontType) s.setFontType = NoNumber;
  if (!s.setFontThickness) s.setFontThickness = NoNumber;
  if (!s.screenColor) s.screenColor = NoColor;
  if (!s.setBlendMode) s.setBlendMode = NoPair;
  if (!s.drawBox) s.drawBox = NoBox;
  if (!s.setDrawBrightness) s.setDrawBrightness = NoTriple;
  if (!s.stringWidth) s.stringWidth = NoWidth;
  if (!s.drawString) s.drawString = NoDraw;
  if (!s.present) s.present = NoAction;
  if (!s.updateDebugWindow) s.updateDebugWindow = NoAction;
  if (!s.processMessages) s.processMessages = NoValue;
  if (!s.pollInput) s.pollInput = NoAction;
  if (!s.handleFunctionKeys) s.handleFunctionKeys = NoAction;
  if (!s.waitMilliseconds) s.waitMilliseconds = NoNumber;
  if (!s.baseFontSize) s.baseFontSize = DefaultFontSize;
  if (!s.lineHeight) s.lineHeight = DefaultLineHeight;
}

void App_LogErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3) {
  AppendToLog(line1, line2, line3);
}

void App_LogErrorNotice(const std::string& line) {
  AppendToLog(line, "", "");
  if (g_echo) Echo(std::string(), line);
}

int App_ShowErrorBox(const std::string& text, const std::string& caption, unsigned type) {
  App_LogErrorMessage(text, "", "");
  const std::string note = LogNote();
  return RtSys_MessageBox(note.empty() ? text : text + "\n" + note, caption, type);
}

void App_ShowErrorAnyTime(const std::string& caption, bool flushSaves, const std::string& line1,
                          const std::string& line2, const std::string& line3) {
  if (SystemInfo.sceneState > 0 && !SystemInfo.titleResetFlag) {
    ShowReport(caption, flushSaves, line1, line2, line3, true);
    return;
  }
  std::string text = line1;
  for (const std::string* line : {&line2, &line3})
    if (!line->empty()) text += "\n" + *line;
  App_ShowErrorBox(text, caption, RtSys_MB_OK);
}

void App_ShowErrorMessage(bool flushSaves, const std::string& line1, const std::string& line2,
                          const std::string& line3) {
  ShowReport(std::string(), flushSaves, line1, line2, line3, false);
}

void App_ShowErrorSentence(bool flushSaves, const std::string& line1, const std::string& line2,
                           const std::string& line3) {
  ShowReport(std::string(), flushSaves, line1, line2, line3, true);
}

void App_ShowCaptionedErrorMessage(const std::string& caption, bool flushSaves, const std::string& line1,
                                   const std::string& line2, const std::string& line3) {
  ShowReport(caption, flushSaves, line1, line2, line3, false);
}

namespace {

void ShowReport(const std::string& caption, bool flushSaves, const std::string& line1In,
                const std::string& line2In, const std::string& line3In, bool sentences) {
  if (SystemInfo.titleResetFlag || SystemInfo.sceneState <= 0) return;
  const ErrorReport_Services* screen = Services();
  if (screen && screen->maskInUse() == 1) screen->setMaskEnabled(false);
  if (flushSaves && screen) screen->flushSaves();

  const std::string line1 = sentences ? FolderTextOut(line1In) : WithoutFolder(line1In, true);
  const std::string line2 = sentences ? FolderTextOut(line2In) : WithoutFolder(line2In, false);
  const std::string line3 = sentences ? FolderTextOut(line3In) : WithoutFolder(line3In, false);
  if (!FirstOfItsCause(line1 + "\n" + line2)) return;
  // The log lies apart from the game at times (the write folder): its lines keep the paths whole.
  AppendToLog(line1In, line2In, line3In);
  if (g_echo) Echo(caption, line1In + " " + line2In + " " + line3In);

  if ((screen && screen->isClosePosted()) || SystemInfo.sceneState == -1) {
    EndRun();
    return;
  }
  // Without a screen (tools, headless runs) the report is logged and counts as acknowledged.
  if (!screen) {
    AppendDebugText(line1, line2, line3);
    return;
  }
  const ErrorReport_Services& s = *screen;
  RtSys_ErrorShown();

  s.setFontName(RtSys_Msg(u"Meiryo").c_str());
  s.setFontSize(11);
  s.setFontType(2);
  s.setFontThickness(5);

  const std::string lines[3] = {line1, line2, line3};
  DrawBand(s, lines, s.screenColor(0, 50, 0), s.screenColor(255, 255, 255));
  s.present();

  AppendDebugText(line1, line2, line3);
  s.updateDebugWindow();

  s.processMessages();
  if (s.processMessages() != 0) {
    EndRun();
    return;
  }
  // A key or button held when the band appears is the press that brought it up (the one that chose
  // Continue), not an answer to it: its hold counts for nothing until everything held is let go.
  bool heldThrough = true;
  for (int held = 0;;) {
    s.pollInput();
    const GameInput_StateRecord& in = Game_InputState;
    if (in.f12Pressed || in.f11Pressed) {
      s.handleFunctionKeys();
      break;
    }
    if (in.decidePressed || in.mouseLeftPressed) break;
    if (in.decideHeld || in.mouseLeftHeld) {
      if (!heldThrough && ++held > kHoldPolls) break;
    } else {
      held = 0;
      heldThrough = false;
    }
    s.waitMilliseconds(16);
    s.processMessages();
    if (s.processMessages() != 0) {
      EndRun();
      return;
    }
  }
  TakeClosingInput(Game_InputState);
  s.setFontSize(s.baseFontSize());
}

}  // namespace

void ErrorReport_BeginFrame() { g_inFrame = true; }

namespace {

void NoteRepeats() {
  const ErrorReport_Services* s = Services();
  for (const std::string& cause : g_causes) {
    const int count = g_repeats[cause];
    if (count == 0) continue;
    const std::string note = Text_Format(RtSys_Msg(u"（このフレームで同じエラーがさらに %d 回）"), {count});
    Util_AppendErrorLog(cause.substr(0, cause.find('\n')).c_str());
    Util_AppendErrorLog(note.c_str());
    Util_AppendErrorLog("--------------------");
    if (s && s->noteRepeats) s->noteRepeats(cause.c_str(), note.c_str());
  }
  if (g_uncounted > 0) {
    const std::string note = Text_Format(RtSys_Msg(u"（このフレームでほかのエラーがさらに %d 回）"), {g_uncounted});
    Util_AppendErrorLog(note.c_str());
    Util_AppendErrorLog("--------------------");
    if (s && s->noteRepeats) s->noteRepeats("", note.c_str());
  }
}

}  // namespace

void ErrorReport_EndFrame() {
  g_inFrame = false;
  // The notes of the frame's repeats are lost, not the game, when memory is short.
  ScriptBudget_GuardFrame(NoteRepeats);
  g_repeats.clear();
  g_causes.clear();
  g_uncounted = 0;
}

std::string Interp_FormatCallStack(const Game_CommandInterpreter* runner, bool upward) {
  if (!runner) return std::string();
  std::string text;
  if (upward) {
    text = CallStackEntry(*runner);
    for (const Game_CommandInterpreter* p = runner->parent; p; p = p->parent)
      text += " <- \r\n" + CallStackEntry(*p);
    return text;
  }
  const Game_CommandInterpreter* top = runner;
  while (top->parent) top = top->parent;
  text = CallStackEntry(*top);
  for (const Game_CommandInterpreter* c = top; !c->children.empty();) {
    c = &c->children.front();
    text += " -> \r\n" + CallStackEntry(*c);
  }
  return text;
}

std::string Interp_FormatEventLocation() {
  std::string text = RtSys_Msg(u"処理地点:【");
  const Game_CommandInterpreter* r = Interp_CurrentRunner;
  const int32_t mapEventId = r ? r->mapEventId : Interp_CurrentLocation.mapEventId;
  const int32_t commonEventId = r ? r->commonEventId : Interp_CurrentLocation.commonEventId;
  const int32_t line = r ? r->line : Interp_CurrentLocation.line;
  if (mapEventId != -1) text += Text_Format(RtSys_Msg(u"マップEv %d "), {mapEventId});
  if (commonEventId != -1) text += Text_Format(RtSys_Msg(u"コモンEv %d "), {commonEventId});
  text += Text_Format(RtSys_Msg(u"行 %d 】"), {line});
  if (r && r->parent)
    text += "       <=[ " + Util_ReplaceAll(Interp_FormatCallStack(r->parent, true), "\r\n", "") +
            " ]";
  return text;
}
