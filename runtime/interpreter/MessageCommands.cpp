// The message (101), choice text (102), debug-text (106) and string condition (112) commands,
// the key-input command (123) with its reader, and the drawing of a runner's text-input field.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CommandHandlers.h"
#include "Database.h"
#include "DebugWindow.h"
#include "ErrorReport.h"
#include "EscapedText.h"
#include "Globals.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "shell/GameIni.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzBaseImage.h"
#include "VzFont.h"
#include "VzInput.h"
#include "VzInputString.h"
#include "presentation/SystemState.h"
#include "presentation/TextCodes.h"
#include "shell/GameInput.h"
#include "shell/KeyConfig.h"

namespace {

// Handlers here read the runner's current command, expand or resolve its operands, and leave the
// outcome in shared state. A message or choice fills the pending texts in SystemInfo, names its
// runner as owner and sets waitWindow; a string condition leaves the number of its matching case
// in branchState at the command's indent. A key read either stores its code at once or sets
// waitKey, after which Interp_ReadKeyInput polls Game_InputState until a non-zero code arrives.
// Packed operand words carry the options, and an operand absent from the command reads as 0.
inline int32_t Arg(const Game_EventCommand& c, size_t n) { return n < c.args.size() ? c.args[n] : 0; }

std::string Expand(Game_CommandInterpreter& r, const std::string& text) {
  return Text_ExpandValueCodes(text, r.mapEventId, r.commonEventId, r.mapId, 0, 0, nullptr, nullptr, 0);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "ON=" and "OFF=" in front of a watch value: true switches on; the prefix is taken off.
bool TakeSwitch(std::string& rest) {
  // With neither prefix the text stays whole and the answer is false, so PictureWatch:5 ends the
  // watch on 5 just as PictureWatch:OFF=5 does.
  if (StartsWith(rest, "ON=")) {
    rest.erase(0, 3);
    return true;
  }
  if (StartsWith(rest, "OFF=")) rest.erase(0, 4);
  return false;
}

void WatchNote(const char16_t* on, const char16_t* off, bool switchOn, int32_t n) {
  if (Debug_Window.openFlag != 1) return;
  Interp_AppendDebugLine(Text_Format(RtSys_Msg(switchOn ? on : off), {n}));
}

// ---- The key-input reader -------------------------------------------------------------------------

// Numbers as on a numeric keypad; the held and repeat values come from the input state.
int32_t BasicKeys(int32_t flags, bool waiting) {
  const GameInput_StateRecord& in = Game_InputState;
  const Game_SystemState& s = SystemState;
  // g is the right to repeat: a held decide or cancel key whose repeat is on takes it away from
  // the keys tested after it, so a held direction does not repeat beneath it. Fresh presses in
  // cases 3 to 6 ignore g.
  bool g = true;
  if (flags & 0x10) {
    // A waiting read answers to a new press or a repeat tick, a plain read to the held state.
    // Decide is tested first, so a plain read that admits both gives 10 while decide and cancel
    // are held.
    const bool p = waiting ? in.decidePressed || (s.decideRepeat == 1 && in.decideRepeatTick) : in.decideHeld;
    g = !((s.decideRepeat & 1) && in.decideHeld);
    if (p) return 10;
  }
  if (flags & 0x20) {
    const bool p = waiting ? in.cancelPressed || (s.cancelRepeat == 1 && in.cancelRepeatTick && g) : in.cancelHeld;
    if ((s.cancelRepeat & 1) && in.cancelHeld) g = false;
    if (p) return 11;
  }
  if (flags & 0x40) {
    if (waiting ? in.subPressed : in.subHeld) return 12;
  }
  auto one = [&](int32_t code, uint8_t pressed, uint8_t held) -> int32_t {
    if (!waiting) return held ? code : 0;
    return pressed || (held && in.fourWayRepeat != 0 && g) ? code : 0;
  };
  switch (flags & 15) {
    case 1: return waiting ? (g ? in.fourWayRepeat : 0) : in.fourWay;
    case 2: return waiting ? (g ? in.eightWayRepeat : 0) : in.eightWay;
    case 3: return one(8, in.upPressed, in.up);
    case 4: return one(2, in.downPressed, in.down);
    case 5: return one(4, in.leftPressed, in.left);
    case 6: return one(6, in.rightPressed, in.right);
    case 7: return waiting ? (g ? in.verticalRepeat : 0) : in.vertical;
    case 8: return waiting ? (g ? in.horizontalRepeat : 0) : in.horizontal;
    default: return 0;
  }
}

// Tenths of a degree: 0 right, 900 down, 1800 left, 2700 up.
int32_t StickAngle(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 0;
  // Positive y is down. Full down, x = 0 and y = 1000, gives atan2(0, -1000) = pi and t = -1800,
  // and 2700 + 1800 = 4500 becomes 900. Full right gives t = -900 and 3600, which becomes 0, the
  // same as the centred stick above.
  const int32_t t = static_cast<int32_t>(std::atan2(static_cast<double>(x), static_cast<double>(-y)) / -3.1415926535 * 1800);
  return ((2700 - t) % 3600 + 3600) % 3600;
}

int32_t StickLength(int32_t x, int32_t y) {
  // Unsigned products wrap where signed ones would be undefined; a sum that comes out zero or
  // negative gives length 0. For x = 600 and y = 800 the sum is 1000000 and the length 1000.
  const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(x) +
                                            static_cast<uint32_t>(y) * static_cast<uint32_t>(y));
  return sum > 0 ? static_cast<int32_t>(std::sqrt(static_cast<double>(sum))) : 0;
}

int32_t Sticks(int32_t selector) {
  const GameInput_StateRecord& in = Game_InputState;
  // Scales 0 to 255 onto 0 to 1000 with the fraction dropped: 128 gives 501.
  auto trigger = [](int32_t v) { return v < 0 ? -1 : v * 1000 / 255; };
  switch (selector) {
    case 1: return in.padY;
    case 2: return in.padX;
    case 3: return StickAngle(in.padX, in.padY);
    case 4: return StickLength(in.padX, in.padY);
    case 5: return in.padRy;
    case 6: return in.padRx;
    case 7: return StickAngle(in.padRx, in.padRy);
    case 8: return StickLength(in.padRx, in.padRy);
    case 9: return trigger(in.leftTrigger);
    case 10: return trigger(in.rightTrigger);
    case 11: return in.padZ;
    default: return 0;
  }
}

int32_t Hat(int32_t selector) {
  const GameInput_StateRecord& in = Game_InputState;
  const int32_t p = in.hatRaw;
  if (p == -1) return 0;
  // The angle is in hundredths of a degree, clockwise from up. The ranges include their end
  // points, so 4500 counts as both up and right, and a diagonal satisfies two of the
  // single-direction selectors.
  const bool up = p <= 4500 || p >= 31500, down = p >= 13500 && p <= 22500;
  const bool left = p >= 22500 && p <= 31500, right = p >= 4500 && p <= 13500;
  switch (selector) {
    case 1:
      switch (in.hatFourWay) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    case 2: {
      static const int32_t kAngles[8][2] = {{0, 8},     {4500, 9},  {9000, 6},  {13500, 3},
                                            {18000, 2}, {22500, 1}, {27000, 4}, {31500, 7}};
      for (const auto& a : kAngles)
        if (a[0] == p) return a[1];
      return 0;
    }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
  }
}

int32_t Mouse(int32_t flags, bool waiting) {
  const GameInput_StateRecord& in = Game_InputState;
  switch (flags & 15) {
    case 0: {
      const uint8_t pressed[3] = {in.mouseLeftPressed, in.mouseRightPressed, in.mouseMiddlePressed};
      const uint8_t held[3] = {in.mouseLeftHeld, in.mouseRightHeld, in.mouseMiddleHeld};
      // Bits 4, 5 and 6 of the flags admit the left, right and middle button, and the first
      // admitted one that is down wins: with 0x50 and the left button up, the middle button gives
      // 22.
      for (int i = 0; i < 3; ++i)
        if ((flags >> (4 + i)) & 1)
          if (waiting ? pressed[i] : held[i]) return 20 + i;
      return 0;
    }
    case 1: return in.mouseX;
    case 2: return in.mouseY;
    case 3: return in.wheel;
    default: return 0;
  }
}

int32_t Touch(Game_CommandInterpreter& r, int32_t flags, int32_t operand) {
  const int32_t i = Interp_ResolveValue(r, operand);
  int x = 0, y = 0, id = 0;
  // The count is checked before the point is asked for. The -1 is not zero, so a waiting read ends
  // at once when the index has no touch point.
  if (i < 0 || VuZor::Input_GetTouchCount() <= i || VuZor::Input_GetTouchPoint(i, &x, &y, &id, nullptr, nullptr) < 0)
    return -1;
  const int32_t scale = std::max(App_ScreenScale, 1);
  switch (flags & 15) {
    case 1: return std::clamp(x / scale, 0, App_ScreenWidth / scale);
    case 2: return std::clamp(y / scale, 0, App_ScreenHeight / scale);
    case 3: return std::abs(id);
    default: return -1;
  }
}

}  // namespace

// ---- Message and choice -----------------------------------------------------------------------------

bool Interp_CmdMessage(Game_CommandInterpreter& r) {
  Game_SystemInfo& info = SystemInfo;
  // While a message or choice is pending, nothing is changed and r.line stays put; going on would
  // overwrite the pending text.
  if (!info.messagePendingText.empty() || !info.choicePendingText.empty()) return false;
  const Game_EventCommand& c = *r.current;
  const std::string source = c.strings.empty() ? std::string() : c.strings[0];
  Game_SystemState& s = SystemState;
  const std::string text = Text_ExpandValueCodes(source, r.mapEventId, r.commonEventId, r.mapId, 0, 1,
                                                 &s.textBeforeMessage, &s.textAfterMessage, 1);
  r.waitWindow = true;
  info.windowState[0] = 1;
  Interp_MessageOwner = &r;
  // An empty pending text means that no message is waiting, so an empty message is stored as one
  // space; messageWindowText keeps the real, empty text.
  info.messagePendingText = text.empty() ? " " : text;
  info.messageCommandText.clear();
  info.messageWindowText = text;
  info.tailNumbers[3] = s.messageWait;
  if (MainText_to_ClipBoard >= 1 && ClipBoard_Use >= 1) Util_CopyTextToClipboard(Text_DecodeEscaped(text));
  info.closeWhenFinished = 0;
  const std::vector<Game_EventCommand>* list = r.commands;
  const size_t next = static_cast<size_t>(r.line) + 1;
  // A choice command directly after the message is taken in the same step: r.line moves onto it,
  // so the step past the message passes the choice as well.
  if (list && r.line >= 0 && next < list->size() && !(*list)[next].args.empty() && (*list)[next].args[0] == 102) {
    r.line += 1;
    info.choiceWithMessage = 1;
    info.followUpFlag = 0;
    if (!Interp_PrepareWindowText(r, (*list)[next])) info.choiceWithMessage = 0;
  }
  return true;
}

// Returns true when there is a choice to show, false when all texts are empty or there are none.
// Operand 1 packs three 4-bit fields: 0x123 sets windowState[2] to 3, windowState[3] to 2 - 2 = 0
// and windowState[4] to 1.
bool Interp_PrepareWindowText(Game_CommandInterpreter& r, Game_EventCommand c) {
  Game_SystemInfo& info = SystemInfo;
  const int32_t a = Arg(c, 1);
  info.forceClose = 0;
  info.windowState[2] = a & 15;
  for (std::string& t : info.choiceTexts) t.clear();
  bool allEmpty = true;
  for (size_t k = 0; k < c.strings.size(); ++k) {
    const std::string e = Expand(r, c.strings[k]);
    // The newline is added even after an empty text, so the pending text cannot tell whether all
    // of them were empty; allEmpty records that.
    info.choicePendingText += e;
    info.choicePendingText += "\n";
    // The window keeps ten texts; further strings only reach the pending text.
    if (k < 10) info.choiceTexts[k] = e;
    if (!e.empty()) allEmpty = false;
  }
  r.waitWindow = true;
  info.windowState[3] = ((a >> 4) & 15) - 2;
  info.windowState[4] = (a >> 8) & 15;
  if (allEmpty) {
    info.forceClose = 1;
    info.closeWhenFinished = 0;
    // Leftover newlines would count as a pending choice and hold up the next message.
    info.choicePendingText.clear();
    Interp_ChoiceOwner = &r;
    info.windowState[5] = c.indent;
    // With nothing to choose from, the branch is settled here by the raw field, without the 2
    // taken off for windowState[3]: 0x20 gives branch 2.
    r.branchState[c.indent] = (a >> 4) & 15;
    r.waitWindow = false;
    return false;
  }
  info.windowState[5] = c.indent;
  Interp_ChoiceOwner = &r;
  return true;
}

// ---- Debug text ------------------------------------------------------------------------------------

bool Interp_CmdDebugText(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const std::string t = c.strings.empty() ? std::string() : c.strings[0];
  // There is no return after the box: with the debug window open, the text is also logged below,
  // its prefix still on.
  if (StartsWith(t, "MessageBox:"))
    RtSys_MessageBox(Expand(r, t.substr(11)), "Message", RtSys_MB_OK);
  if (StartsWith(t, "PictureWatch:")) {
    std::string rest = t.substr(13);
    const bool on = TakeSwitch(rest);
    const int32_t n = std::atoi(Expand(r, rest).c_str());
    if (on) Debug_PictureWatchSet.insert(n);
    else Debug_PictureWatchSet.erase(n);
    WatchNote(u"# 開始 ﾋﾟｸﾁｬ番号監視 %d", u"# 終了 ﾋﾟｸﾁｬ番号監視 %d", on, n);
    return true;
  }
  if (StartsWith(t, "ValWatch:")) {
    std::string rest = t.substr(9);
    const bool on = TakeSwitch(rest);
    const int32_t v = std::atoi(Expand(r, rest).c_str());
    int32_t id = v;
    // References relative to the running event become full ids before they are stored, since the
    // set is shared between events. 1600005 in common event 12 becomes 15000000 + 1200 + 5 =
    // 15001205; 1100004 in map event 3 becomes 1000034. The same reference switched off from
    // another event therefore removes a different id.
    if (v >= 1600000 && v <= 1699999) {
      id = 15000000 + r.commonEventId * 100 + v % 100;
    } else if (v >= 1100000 && v <= 1199999) {
      if (r.mapEventId == -1) {
        App_ShowErrorMessage(
            true,
            Text_Format(RtSys_Msg(u"マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), {v}),
            Interp_FormatEventLocation(), "");
        return true;
      }
      id = 1000000 + r.mapEventId * 10 + v % 10;
    } else if (v >= 9190000 && v <= 9199999) {
      id = 9100000 + r.mapEventId * 10 + v % 10;
    }
    if (on) Debug_VariableWatchSet.insert(id);
    else Debug_VariableWatchSet.erase(id);
    WatchNote(u"# 開始 変数監視=> %d", u"# 停止 変数監視=> %d", on, id);
    return true;
  }
  if (Debug_Window.openFlag != 1) return true;
  const std::string e = Util_ReplaceAll(Expand(r, t), "\n", "\r\n");
  std::string tag = " -->[";
  if (r.mapEventId != -1) tag += Text_Format("MapEv%d/", {r.mapEventId});
  if (r.commonEventId != -1) tag += Text_Format(RtSys_Msg(u"ｺﾓﾝ%d/"), {r.commonEventId});
  tag += Text_Format(RtSys_Msg(u"%d行]"), {r.line});
  Interp_AppendDebugLine(Text_DecodeEscaped(e) + tag);
  return true;
}

// ---- String conditions -----------------------------------------------------------------------------

bool Interp_CmdConditionString(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  // Up to 15 cases. Their words start at operand 2, and after the words come the right-hand
  // operands: with n = 3, the case k = 1 has its word in args[3] and its right side in args[6].
  // The first case that holds ends the loop.
  const int32_t n = Arg(c, 1) & 15;
  int32_t result = 0;
  for (int32_t k = 0; k < n && result == 0; ++k) {
    const uint32_t w = static_cast<uint32_t>(Arg(c, static_cast<size_t>(2 + k)));
    // The low 24 bits name the left string, bits 24 to 27 the source of the right one and the top
    // 4 bits the comparison. The word is unsigned, so the shift by 28 brings in no sign bits.
    const std::string left = Interp_ResolveString(r, static_cast<int32_t>(w & 0xFFFFFF));
    std::string right;
    if (((w >> 24) & 15) == 0) right = static_cast<size_t>(k) < c.strings.size() ? c.strings[static_cast<size_t>(k)] : std::string();
    else right = Interp_ResolveString(r, Arg(c, static_cast<size_t>(2 + n + k)));
    right = Expand(r, right);
    bool holds = false;
    switch (w >> 28) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      // The empty text is found at the start of every text.
      case 2: holds = right.empty() || Text_FindInEscaped(left, right, 0) != -1; break;
      case 3: holds = right.empty() || Text_FindInEscaped(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) result = k + 1;
  }
  r.branchState[c.indent] = result;
  return true;
}

// ---- Key input ------------------------------------------------------------------------------------

bool Interp_CmdKeyInput(Game_CommandInterpreter& r) {
  const Game_EventCommand& c = *r.current;
  const int32_t flags = Arg(c, 2);
  r.inputCode = (flags & 0x1000) && c.args.size() >= 4 ? Interp_ResolveValue(r, Arg(c, 3)) : 0;
  if (!(flags & 0x80)) {
    Interp_ReadKeyInput(r);
    return true;
  }
  r.waitKey = true;
  uint32_t last = 0;
  switch ((flags >> 8) & 15) {
    case 1:
      last = static_cast<uint32_t>(r.lastKey);
      // The result is thrown away: this call is made for its effect on lastKey, which the polling
      // reads then pass in again.
      GameInput_FindPressedKey(true, false, &last, 0);
      r.lastKey = static_cast<int32_t>(last);
      break;
    case 2:
      last = static_cast<uint32_t>(r.lastPadButton);
      GameInput_FindPressedPadButton(true, false, &last, 0);
      r.lastPadButton = static_cast<int32_t>(last);
      break;
    default: break;
  }
  return true;
}

void Interp_ReadKeyInput(Game_CommandInterpreter& r) {
  // After a load or during text input nothing is read: a plain read leaves its variable as it was,
  // and a waiting one keeps waiting.
  if (Interp_LoadedThisFrame || SystemState.stringInputState == 1) return;
  const bool waiting = r.waitKey;
  const std::vector<Game_EventCommand>* list = r.commands;
  const int32_t at = waiting ? r.line - 1 : r.line;
  if (!list || at < 0 || static_cast<size_t>(at) >= list->size()) {
    r.waitKey = false;  // the command is gone: nothing left to wait for
    return;
  }
  const Game_EventCommand& c = (*list)[static_cast<size_t>(at)];
  const int32_t flags = Arg(c, 2);
  int32_t result = 0;
  uint32_t last = 0;
  switch ((flags >> 8) & 15) {
    case 0: result = BasicKeys(flags, waiting); break;
    case 1:
      last = static_cast<uint32_t>(r.lastKey);
      result = GameInput_FindPressedKey(false, waiting, &last, r.inputCode);
      r.lastKey = static_cast<int32_t>(last);
      break;
    case 2:
      last = static_cast<uint32_t>(r.lastPadButton);
      result = GameInput_FindPressedPadButton(false, waiting, &last, r.inputCode);
      r.lastPadButton = static_cast<int32_t>(last);
      break;
    case 3: result = Mouse(flags, waiting); break;
    case 4: result = Sticks(flags & 15); break;
    case 5: result = Hat(flags & 15); break;
    case 6: result = Touch(r, flags, Arg(c, 3)); break;
    default: break;
  }
  // A plain read stores the result even when it is 0; a waiting read leaves the variable alone
  // until a non-zero result comes.
  if (!waiting) {
    Interp_StoreValue(r, Arg(c, 1), result);
  } else if (result != 0) {
    Interp_StoreValue(r, Arg(c, 1), result);
    r.waitKey = false;
  }
}

// ---- The text-input field -----------------------------------------------------------------------

void Interp_DrawStringInput(Game_CommandInterpreter& runner) {
  // The field belongs to the innermost runner, reached through the first child at each level; a
  // handle of 0 means there is nothing to draw.
  Game_CommandInterpreter* r = &runner;
  while (!r->children.empty()) r = &r->children.front();
  if (r->inputHandle == 0) return;
  int64_t d[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t red = std::max(0, Db_ReadInt(Db_SystemDb, 12, 10 + i, 0));
    const int32_t green = std::max(0, Db_ReadInt(Db_SystemDb, 12, 10 + i, 1));
    const int32_t blue = std::max(0, Db_ReadInt(Db_SystemDb, 12, 10 + i, 2));
    d[i] = VuZor::BaseImage_GetScreenColor(red, green, blue);
  }
  const int64_t colours[17] = {d[0], d[0], d[1], d[0], d[2], d[0], d[2], 0, 0, 0, -1, -1, -1, -1, -1, -1, -1};
  VuZor::InputString_SetColors(colours);
  static const int kTypes[4] = {VZ_FONTTYPE_NORMAL, VZ_FONTTYPE_ANTIALIASING_8X8, VZ_FONTTYPE_EDGE,
                                VZ_FONTTYPE_ANTIALIASING_EDGE_8X8};
  const int32_t style = SystemState.stringInputAntialias;
  if (style >= 0 && style <= 3) VuZor::Font_SetDefaultType(kTypes[style]);
  const int32_t scale = App_ScreenScale;
  VuZor::InputString_Draw(SystemState.stringInputX * scale, SystemState.stringInputY * scale, r->inputHandle, 1);
}
