#include "GameIni.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "Download.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "TextUtil.h"

int32_t SoftModeFlag = 0;
int32_t WindowModeFlag = 1;
int32_t SEandBGM = 3;
int32_t FrameSkip = 0;
int32_t ScreenShotFlag = 1;
int32_t F12_Reset = 1;
int32_t Display_Number = 0;
int32_t Old_DirectX_Use = 0;
int32_t ClipBoard_Use = 1;
int32_t MainText_to_ClipBoard = 0;
int32_t SelectedText_to_ClipBoard_F2 = 0;

namespace {

// The reader takes at most this many bytes; the rest of a longer file is not read.
constexpr int64_t kReadLimit = 4999;

// What the last failed write said ("" after a write succeeded).
std::string g_toldCannotWrite;

// The C library's atoi on a value text, without its undefined overflow: the value saturates.
int32_t AtoI(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The value text after the first "key=", at most `width` characters (-1: all the rest); false
// when the key is absent.
bool ValueOf(const std::string& text, const char* key, int width, std::string* value) {
  const std::string pattern = std::string(key) + "=";
  const size_t at = text.find(pattern);
  if (at == std::string::npos) return false;
  const size_t from = at + pattern.size();
  *value = width < 0 ? text.substr(from) : text.substr(from, static_cast<size_t>(width));
  return true;
}

int32_t NumberOf(const std::string& text, const char* key, int width, int32_t fallback) {
  std::string value;
  return ValueOf(text, key, width, &value) ? AtoI(value) : fallback;
}

// A text option: up to the next line feed less the character before it (the CR of CR LF), or the
// rest of the text less its last character.
std::string TextOf(const std::string& text, const char* key) {
  std::string value;
  if (!ValueOf(text, key, -1, &value)) return std::string();
  const size_t lf = value.find('\n');
  if (lf != std::string::npos) value.resize(lf);
  if (!value.empty()) value.pop_back();
  return value;
}

// printf into a string that grows as needed: proxy texts set by a game's script have no limit.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    out.assign(buffer.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

// The file's bytes through the file layer, at most the read limit, up to the first zero byte;
// "" when it does not open.
std::string ReadFileText(const std::string& path) {
  std::string bytes = RtSys_ReadWholeFile(path, kReadLimit);
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

}  // namespace

void Config_ResetOptions() {
  g_toldCannotWrite.clear();
  SoftModeFlag = 0;
  WindowModeFlag = 1;
  SEandBGM = 3;
  FrameSkip = 0;
  App_ProxyAddress.clear();
  App_ProxyPort.clear();
  ScreenShotFlag = 1;
  F12_Reset = 1;
  Display_Number = 0;
  Old_DirectX_Use = 0;
  ClipBoard_Use = 1;
  MainText_to_ClipBoard = 0;
  SelectedText_to_ClipBoard_F2 = 0;
  HttpsCertificateCheck = 1;
}

std::string Config_GameIniPath() {
  return App_WritePath("Game.ini");
}

void Config_ParseGameIniText(const std::string& raw, int32_t* start, int32_t* softMode, int32_t* windowMode,
                             int32_t* soundSetting, int32_t* frameSkip) {
  std::string text;
  text.reserve(raw.size());
  for (char c : raw)
    if (c != ' ') text += c;
  *start = NumberOf(text, "Start", -1, 0);
  *softMode = NumberOf(text, "SoftModeFlag", 1, 0);
  *windowMode = NumberOf(text, "WindowModeFlag", 2, 1);
  *soundSetting = NumberOf(text, "SEandBGM", 1, 3);
  *frameSkip = NumberOf(text, "FrameSkip", 1, 0);
  App_ProxyAddress = TextOf(text, "Proxy");
  App_ProxyPort = TextOf(text, "ProxyPort");
  ScreenShotFlag = NumberOf(text, "ScreenShotFlag", 1, 1);
  F12_Reset = NumberOf(text, "F12_Reset", 1, 1);
  Display_Number = NumberOf(text, "Display_Number", 1, 0);
  Old_DirectX_Use = NumberOf(text, "Old_DirectX_Use", 1, 0);
  ClipBoard_Use = NumberOf(text, "ClipBoard_Use", 1, 1);
  MainText_to_ClipBoard = NumberOf(text, "MainText_to_ClipBoard", 1, 0);
  SelectedText_to_ClipBoard_F2 = NumberOf(text, "SelectedText_to_ClipBoard_F2", 1, 0);
  HttpsCertificateCheck = NumberOf(text, "HttpsCertificateCheck", 1, 1);
}

int Config_ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* soundSetting,
                       int32_t* frameSkip) {
  std::string path = Config_GameIniPath();
  // A per-user options folder starts from the options the game ships with, if any.
  if (!RtSys_FileExists(path) && !App_WriteFolderPath.empty() && App_WriteFolderPath != Game_FolderPath)
    path = Game_FolderPath + "Game.ini";
  Config_ParseGameIniText(ReadFileText(path), start, softMode, windowMode, soundSetting, frameSkip);
  return 1;
}

bool Config_ReadsBackAsWritten(const std::string& value) {
  // The reader drops every blank and finds a key by its first "Key=" anywhere in the file; a
  // line ends at its line feed.
  for (char c : value)
    if (static_cast<unsigned char>(c) <= ' ' || c == '=' || c == 0x7F) return false;
  return true;
}

std::string Config_FormatGameIni(int32_t start, int32_t frameSkip) {
  const std::string format = RtSys_Msg(
      u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
      u"2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\n"
      u"Display_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\n"
      u"SelectedText_to_ClipBoard_F2=%d\n");
  // A proxy text set by a game's script that would read back otherwise (or change another option,
  // as a value holding "ProxyPort=" would) is not written: the option is left empty.
  const std::string proxy = Config_ReadsBackAsWritten(App_ProxyAddress) ? App_ProxyAddress : std::string();
  const std::string port = Config_ReadsBackAsWritten(App_ProxyPort) ? App_ProxyPort : std::string();
  const std::string text =
      Format(format.c_str(), start, SoftModeFlag, WindowModeFlag, SEandBGM, frameSkip, proxy.c_str(), port.c_str(),
             ScreenShotFlag, F12_Reset, Display_Number, Old_DirectX_Use, ClipBoard_Use, MainText_to_ClipBoard,
             SelectedText_to_ClipBoard_F2);
  // The certificate check is written only when it is off, so that a game that ships it off keeps
  // it off through every rewrite, and every other file keeps its fourteen lines.
  const std::string all = HttpsCertificateCheck == 0 ? text + "HttpsCertificateCheck=0\n" : text;
  // Written in text mode: every line feed becomes CR LF, so "[DEFAULT]" ends in CR CR LF.
  std::string bytes;
  bytes.reserve(text.size() + 16);
  for (char c : all) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

int Config_WriteGameIni(int32_t start, int32_t frameSkip) {
  // Replaced in one step: a crash while it is written leaves the old file whole.
  const std::string bytes = Config_FormatGameIni(start, frameSkip);
  const std::string path = Config_GameIniPath();
  if (RtSys_ReplaceFile(path, bytes.data(), bytes.size(), false)) {
    g_toldCannotWrite.clear();
    return 1;
  }
  // The file is written several times a run (the start, the window, the end): what keeps it from
  // being written is told once, until a write of it succeeds or the cause changes.
  const std::string text = Util_CannotWriteText(path);
  if (g_toldCannotWrite == text) return 0;
  g_toldCannotWrite = text;
  RtSys_MessageBox(text, RtSys_Msg(u"書き込みエラー"), RtSys_MB_OK);
  return 0;
}
