/*
 * Keeps a debug text dialog as in-memory state instead of drawing one, and echoes the same text to
 * standard error. Debug_AppendText grows Debug_Text, and Debug_UpdateTextWindow turns its tail
 * into the contents of g_view and prints the bytes not echoed yet. An update fills the view only
 * between Debug_ShowTextWindow and a close, because it checks the handle and flags that these set.
 * g_mirrored is an offset into Debug_Text, so code that shortens the text has to correct it too.
 */
#include "DebugWindow.h"

#include "Globals.h"
#include "TextUtil.h"
#include "VzWindowPublic.h"
#include "presentation/TextCodes.h"
#include "shell/App.h"
#include "shell/DebugLog.h"

#include <algorithm>
#include <cstdio>

Debug_WindowState Debug_Window;

namespace {

// Window messages and commands the window and the hook answer.
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uintptr_t kScMaximize = 0xF030;
constexpr uintptr_t kScRestore = 0xF120;

// Styles of the template.
constexpr uint32_t kWsPopup = 0x80000000u, kWsCaption = 0x00C00000u, kWsSysMenu = 0x00080000u,
                   kWsMinimizeBox = 0x00020000u, kDsModalFrame = 0x80u, kDsSetFont = 0x40u,
                   kDsShellFont = 0x48u;
constexpr uint32_t kWsChild = 0x40000000u, kWsVisible = 0x10000000u, kWsTabStop = 0x00010000u,
                   kWsGroup = 0x00020000u, kWsVScroll = 0x00200000u, kWsHScroll = 0x00100000u;
constexpr uint32_t kEsMultiline = 0x4u, kEsAutoVScroll = 0x40u, kEsAutoHScroll = 0x80u,
                   kEsReadOnly = 0x800u, kSsSunken = 0x1000u, kBsPushButton = 0x0u;
constexpr uint32_t kWsExStaticEdge = 0x00020000u, kWsExTransparent = 0x00000020u;

const Debug_DialogControl kControls[] = {
    {Debug_ControlText, "EDIT", "", 0, 0, 132, 270,
     kWsChild | kWsVisible | kWsTabStop | kWsVScroll | kWsHScroll | kEsMultiline | kEsAutoVScroll |
         kEsAutoHScroll | kEsReadOnly,
     kWsExStaticEdge | kWsExTransparent},
    {Debug_ControlHint, "STATIC", " F3:デバッグウィンドウ切換", 0, 273, 94, 17,
     kWsChild | kWsVisible | kWsGroup | kSsSunken, 0},
    {Debug_ControlSaveLog, "BUTTON", "ログ保存", 94, 274, 37, 18,
     kWsChild | kWsVisible | kWsTabStop | kBsPushButton, 0},
};

const Debug_DialogTemplate kTemplate = {
    103, 1041, "デバッグウィンドウ", "MS Shell Dlg", 8, 400, 1, 0, 0, 132, 295,
    kWsPopup | kWsCaption | kWsSysMenu | kWsMinimizeBox | kDsModalFrame | kDsShellFont | kDsSetFont,
    kControls, 3,
};

// The dialog itself is a platform window; this view keeps what it would show.
Debug_DialogView g_view;
size_t g_mirrored = 0;  // bytes of the debug text already mirrored to standard error
int g_dialogToken = 0;  // the address serves as the dialog's handle

// The start of the last at most maxBytes bytes of code-page text, on a character boundary.
// Line breaks are never part of a double-byte character, so the walk starts at the line.
size_t TailStart(const std::string& text, size_t maxBytes, unsigned codePage) {
  if (text.size() <= maxBytes) return 0;
  size_t cut = text.size() - maxBytes;
  // UTF-8 continuation bytes look like 10xxxxxx, so a cut on the second byte of a three-byte
  // character moves two bytes forward. The tail may come out shorter than maxBytes, never longer.
  if (codePage == 65001) {
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    return cut;
  }
  // In these code pages a second byte can have the value of a lead byte, so the byte at the cut
  // alone does not tell where a character starts.
  bool doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
  if (!doubleByte) return cut;
  size_t lineStart = text.rfind('\n', cut);
  size_t p = lineStart == std::string::npos ? 0 : lineStart + 1;
  while (p < cut) {
    unsigned char c = static_cast<unsigned char>(text[p]);
    bool lead = codePage == 932 ? ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))
                                : (c >= 0x81 && c <= 0xFE);
    // The walk may step one past the cut: with two-byte characters at 0, 2 and 4 and a cut of 5,
    // it returns 6 and the split character is left out.
    p += lead ? 2 : 1;
  }
  return p;
}

int32_t CountLines(const std::string& text) {
  return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n'));
}

void DestroyDialog() {
  g_view.exists = false;
  g_view.visible = false;
}

}  // namespace

const Debug_DialogTemplate& Debug_GetDialogTemplate() { return kTemplate; }

const Debug_DialogView& Debug_GetDialogView() { return g_view; }

void Debug_SetDialogHorizontalScroll(int32_t position) { g_view.horizontalScroll = position; }

// Trimming to half the limit, not just below it, keeps the costly erase rare. At 4,194,305 bytes
// the cut starts at 2,097,153 and moves on behind the next line break; without a break there, the
// whole text goes.
void Debug_AppendText(const std::string& text) {
  Debug_Text += text;
  if (Debug_Text.size() <= Debug_TextLimit) return;
  // Cut after a line's end: a multibyte character is never split.
  size_t cut = Debug_Text.size() - Debug_TextLimit / 2;
  const size_t end = Debug_Text.find('\n', cut);
  cut = end == std::string::npos ? Debug_Text.size() : end + 1;
  Debug_Text.erase(0, cut);
  // The offset moves with the text: 3,000,000 echoed bytes less a cut of 2,100,000 leave 900,000.
  // Without this, new text would be skipped.
  g_mirrored = g_mirrored > cut ? g_mirrored - cut : 0;
}

// Debug_Text itself stays, so the next update of an opened window would count it as not yet
// echoed.
void Debug_ResetTextWindow() {
  Debug_Window = Debug_WindowState();
  g_view = Debug_DialogView();
  g_mirrored = 0;
}

void Debug_ShowTextWindow(void*) {
  Debug_Window.mainWindow = VuZor::Window_GetMainWindowHandle();
  g_view = Debug_DialogView();
  g_view.exists = true;
  // Any non-null address does as a handle here; Debug_UpdateTextWindow only tests that it is set.
  Debug_Window.debugWindow = &g_dialogToken;
  VuZor::Window_SetDialogHandle(static_cast<VuZor::WINDOW_HANDLE>(Debug_Window.debugWindow));

  RtSys_Rect main;
  RtSys_GetWindowRect(Debug_Window.mainWindow, &main);
  // Two pixels right of the main window, but at least 200 before the monitor's right edge: with a
  // monitor edge of 1920, a window ending at 800 gives 802 and one ending at 1900 gives 1720.
  // monitorRect must be filled before this.
  g_view.x = std::min(main.right + 2, Debug_Window.monitorRect.right - 200);
  g_view.y = main.top;
  g_view.visible = true;

  // Text and offset are cleared together; whatever was appended before opening is neither shown
  // nor echoed.
  Debug_Text.clear();
  g_mirrored = 0;
  Debug_Window.updatePendingFlag = 1;
  Debug_Window.openFlag = 1;
}

void Debug_UpdateTextWindow() {
  // The handle outlives a close, so openFlag and exists are what stop updates afterwards.
  if (Debug_Window.debugWindow && Debug_Window.openFlag == 1 && g_view.exists) {
    int32_t horizontal = g_view.horizontalScroll;
    g_view.redraw = false;
    unsigned codePage = Text_LocaleCodePage(Game_LanguageLocaleName());
    std::string shown =
        Debug_Text.substr(TailStart(Debug_Text, Debug_ShownBytes, codePage));
    g_view.text = Text_UnescapeBackslashes(shown);
    // Scrolled to the last line, and sideways by the earlier position in characters.
    g_view.horizontalScroll = horizontal / 6;
    // The number of line breaks is the zero-based index of the last line: "a\nb\nc" gives 2.
    g_view.firstVisibleLine = CountLines(g_view.text);
    g_view.redraw = true;

    // Text shorter than the offset was replaced elsewhere, so echoing starts again from its
    // beginning.
    if (Debug_Text.size() < g_mirrored) g_mirrored = 0;
    if (Debug_Text.size() > g_mirrored) {
      std::string added = Debug_Text.substr(g_mirrored);
      std::string utf8 = Text_CodePageToUtf8(added.c_str(), Game_LanguageLocaleName());
      // The text goes through "%s" because a percent sign in it must not act as a format.
      std::fprintf(stderr, "%s", utf8.c_str());
      g_mirrored = Debug_Text.size();
    }
  }
  Debug_Window.updatePendingFlag = 0;
}

void Debug_CloseTextWindow() {
  Debug_Window.openFlag = 0;
  DestroyDialog();
}

int Debug_TextWindowProc(void*, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == kWmClose) {
    Debug_Window.openFlag = 0;
    DestroyDialog();
  } else if (message == kWmCommand && (wParam & 0xFFFF) == Debug_ControlSaveLog) {
    VuZor::Window_SetAlwaysRunFlag(1);
    Debug_SaveLog();
    VuZor::Window_SetAlwaysRunFlag(App_ConfiguredAlwaysRun);
  }
  return 0;
}

int App_SysCommandHook(void*, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == kWmSysCommand) {
    // The low four bits of the command are the system's own.
    uintptr_t command = wParam & 0xFFF0;
    // Masking matters for a double click on the title bar, which sends 0xF032: masked, it equals
    // kScMaximize.
    if (command == kScRestore) Debug_Window.virtualFullScreenFlag = 0;
    if (command == kScMaximize) Debug_Window.virtualFullScreenFlag = 1;
  }
  return 0;
}

// Returning 1 keeps the enumeration going; monitors beyond the list's capacity are passed over.
int App_EnumMonitorProc(void*, void*, const RtSys_Rect* rect, intptr_t list) {
  Debug_MonitorList* l = reinterpret_cast<Debug_MonitorList*>(list);
  if (l && rect && l->count < l->capacity) l->rects[l->count++] = *rect;
  return 1;
}

