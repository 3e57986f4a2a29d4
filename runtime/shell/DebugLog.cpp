/*
 * Puts the runtime's images back, writes the debug log to disk and copies pointed text to the
 * clipboard. Both reload entry points run one shared sequence and differ only in the mode passed
 * to the graphic cache and the picture list. The position-warning flag is private to this code:
 * the start-up check overwrites it, and the setter can change it afterwards.
 */
#include "DebugLog.h"

#include "ChoiceWindow.h"
#include "EscapedText.h"
#include "MessageWindow.h"
#include "GameFont.h"
#include "GameIni.h"
#include "Globals.h"
#include "GraphicCache.h"
#include "Picture.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "interpreter/ErrorReport.h"
#include "presentation/TextCodes.h"

namespace {

bool g_positionWarningOff = false;

// The runtime's images again, in mode 0 (into the handles they had) or 1 (handles made anew).
// The process never changes its current folder here, so there is no folder to set back first.
void ReloadGraphics(int32_t mode) {
  if (ChoiceWin_Current) ChoiceWin_LoadSkin(*ChoiceWin_Current);
  if (MsgWin_Current) MsgWin_LoadSkin(*MsgWin_Current);
  Gfx_ReloadGraphic(mode);
  Text_BuildIconList();
  PictureList_ReloadImages(mode);
  SysInfo_CreateTransitionScreens();
  SysInfo_LoadTransitionImage(-2, 0, 0);
  SystemInfo.graphicsReloaded = 1;
}

}  // namespace

void App_RestoreGraphicsHook() { ReloadGraphics(0); }
void App_ReloadAllGraphics() { ReloadGraphics(1); }

std::string Debug_CollapseLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\r') {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && text[end] == '\r') ++end;
    // Replacing CR LF again and again from the start eats a whole run of CRs before an LF.
    if (end < text.size() && text[end] == '\n') {
      // For "a\r\r\nb" the run starts at 1, `end` stops on the LF at 3 and reading goes on at 4,
      // which gives "a\nb".
      out += '\n';
      i = end + 1;
    } else {
      out.append(text, i, end - i);
      i = end;
    }
  }
  return out;
}

void Debug_SaveLog() {
  const std::string text = Text_UnescapeBackslashes(Debug_CollapseLineEnds(Debug_Text));
  const std::string path = App_WritePath("DebugLog.txt");
  // A failed write ends the save quietly: nothing is opened and no success message appears.
  if (!Util_WriteTextFile(text, path)) return;
  RtSys_OpenWithDefaultProgram(path);
  App_ShowErrorMessage(true, RtSys_Msg(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

void Debug_CopyPointedText() {
  if (SelectedText_to_ClipBoard_F2 < 1 || ClipBoard_Use < 1) return;
  const int32_t choice = SystemInfo.choiceCursor;
  // A choice from 0 to 9 wins over pictures; a cursor outside that range falls through to them.
  if (choice >= 0 && choice <= 9) {
    Util_CopyTextToClipboard(Text_DecodeEscaped(SystemInfo.choiceTexts[choice]));
    return;
  }
  IndexedSeq<Game_Picture>& pictures = PictureList.pictures;
  // Walking from the back makes the last matching picture win; with an empty list the test fails
  // at 0 and the loop body never runs.
  for (size_t i = pictures.size(); i-- > 0;) {
    Game_Picture& p = pictures[i];
    if (!p.isStringPicture || p.drawnOpacity < 1 || Picture_GetProperty(p, 8) != 1) continue;
    Util_CopyTextToClipboard(Text_DecodeEscaped(p.textLayout.sourceText));
    return;
  }
}

void App_CheckPositionWarningFile() {
  g_positionWarningOff = App_TestPlay && RtSys_FileExists(Game_FolderPath + "Game_PosErrorStop.txt");
}
bool Debug_PositionWarningOff() { return g_positionWarningOff; }
void Debug_SetPositionWarningOff(bool off) { g_positionWarningOff = off; }
