/*
 * Scans the polled input state for a pressed key or pad button, and reads, changes and names the
 * action assignments held in a system state. The configuration functions all reach their field
 * through Entry. Keyboard fields hold game codes as they are, but pad fields hold bit masks, so a
 * pad code becomes a mask on writing and PadMaskAsCode turns it back on reading. What the searches
 * remember between calls lives in the caller's `last`, which must be the same variable each time
 * for a held button to be passed over.
 */
#include "KeyConfig.h"

#include <cstring>

#include "GameInput.h"
#include "MsgCatalogue.h"
#include "RuntimeSystem.h"
#include "shell/App.h"
#include "interpreter/ErrorReport.h"
#include "presentation/SystemState.h"

namespace {

bool KeySkippedInSearch(int index) {
  switch (index) {
    case GameInput_KeyEnter: case GameInput_KeyLeftShift: case GameInput_KeyRightShift:
    case GameInput_KeyBackspace: case GameInput_KeySpace: case GameInput_KeyCapsLock: case GameInput_KeyKana:
      return true;
    default:
      return false;
  }
}

// Pad button n (1-15) as its bit in the pad's button bits.
constexpr uint32_t PadBit(int32_t n) { return uint32_t{1} << (n + 3); }

// Points into `s` itself, so writing through the result changes the configuration. A slot outside
// 0-2 gives null, which callers must check.
int32_t* Entry(Game_SystemState& s, int32_t slot, bool keyboard) {
  if (keyboard) return slot == 0 ? &s.keyDecide : slot == 1 ? &s.keyCancel : slot == 2 ? &s.keySub : nullptr;
  return slot == 0 ? &s.inputWordA : slot == 1 ? &s.inputWordB : slot == 2 ? &s.padSubMask : nullptr;
}

int32_t PadMaskAsCode(int32_t mask) {
  // Only an exact single-bit match counts: 0x40 is 1 << 6, so n = 3 and the result is 303. Zero or
  // a mask with several bits gives 0.
  for (int32_t n = 1; n <= 15; ++n)
    if (static_cast<uint32_t>(mask) == PadBit(n)) return 300 + n;
  return 0;
}

struct KeyName {
  uint8_t index;
  const char16_t* name;
  bool translated;  // passes through the catalogue
};

const KeyName kKeyNames[] = {
    {1, u"ESC", false},        {2, u"1", false},          {3, u"2", false},           {4, u"3", false},
    {5, u"4", false},          {6, u"5", false},          {7, u"6", false},           {8, u"7", false},
    {9, u"8", false},          {10, u"9", false},         {11, u"0", false},          {12, u"-", false},
    {14, u"BS", false},        {15, u"TAB", false},       {16, u"Q", false},          {17, u"W", false},
    {18, u"E", false},         {19, u"R", false},         {20, u"T", false},          {21, u"Y", false},
    {22, u"U", false},         {23, u"I", false},         {24, u"O", false},          {25, u"P", false},
    {26, u"[", false},         {27, u"]", false},         {28, u"Enter", false},      {29, u"左Ctrl", true},
    {30, u"A", false},         {31, u"S", false},         {32, u"D", false},          {33, u"F", false},
    {34, u"G", false},         {35, u"H", false},         {36, u"J", false},          {37, u"K", false},
    {38, u"L", false},         {39, u";", true},          {42, u"左Shift", true},     {43, u"\\", false},
    {44, u"Z", false},         {45, u"X", false},         {46, u"C", false},          {47, u"V", false},
    {48, u"B", false},         {49, u"N", false},         {50, u"M", false},          {51, u",", true},
    {52, u".", false},         {53, u"/", false},         {54, u"右Shift", true},     {55, u"Num *", false},
    {56, u"左Alt", true},      {57, u"SPACE", false},     {58, u"Caps", false},       {59, u"F1", false},
    {60, u"F2", false},        {61, u"F3", false},        {62, u"F4", false},         {63, u"F5", false},
    {64, u"F6", false},        {65, u"F7", false},        {66, u"F8", false},         {67, u"F9", false},
    {68, u"F10", false},       {69, u"NumLock", false},   {70, u"Scroll", false},     {71, u"Num 7", false},
    {72, u"Num 8", false},     {73, u"Num 9", false},     {74, u"Num -", false},      {75, u"Num 4", false},
    {76, u"Num 5", false},     {77, u"Num 6", false},     {78, u"Num +", false},      {79, u"Num 1", false},
    {80, u"Num 2", false},     {81, u"Num 3", false},     {82, u"Num 0", false},      {83, u"Num .", false},
    {87, u"F11", false},       {88, u"F12", false},       {125, u"\\", false},        {144, u"^", false},
    {145, u"@", false},        {146, u":", true},         {156, u"Num Enter", false}, {157, u"右Ctrl", true},
    {181, u"Num /", false},    {184, u"右Alt", true},     {197, u"Pause", false},     {199, u"HOME", false},
    {200, u"↑", true},         {201, u"PageUp", false},   {203, u"←", true},          {205, u"→", true},
    {207, u"END", false},      {208, u"↓", true},         {209, u"PageDown", false},  {211, u"DEL", false},
};
// Must change along with the table. It checks the count only; were an index listed twice, the
// first entry would win.
static_assert(sizeof(kKeyNames) / sizeof(kKeyNames[0]) == 100, "the table names 100 keys");

}  // namespace

int32_t GameInput_FindPressedKey(bool remember, bool newOnly, uint32_t* last, int32_t code) {
  uint8_t keys[256];
  std::memcpy(keys, Game_InputState.keys, sizeof(keys));
  if (remember) *last = 0;
  // A direct test ignores both the skip list and the previous poll, so a held key is found on each
  // call. The range maps onto indices 0-255, the whole array.
  if (code >= 100 && code <= 355) return keys[code - 100] ? code : 0;
  // The open search starts after ESC (1) and stops at 146, so the arrows (200-208) and Num Enter
  // (156) are found only by a direct test.
  for (int i = 2; i <= 146; ++i) {
    if (!keys[i] || KeySkippedInSearch(i)) continue;
    if (!remember && !newOnly) return i + 100;
    if (static_cast<uint32_t>(i) == *last || Game_InputState.previousKeys[i]) continue;
    *last = remember ? static_cast<uint32_t>(i) : 0;
    return i + 100;
  }
  *last = 0;
  return 0;
}

int32_t GameInput_FindPressedPadButton(bool remember, bool keep, uint32_t* last, int32_t code) {
  const uint32_t bits = Game_InputState.padBits;
  if (!remember && !keep) *last = 0;
  auto report = [&](int32_t found) -> int32_t {
    // A remembered button reports once: held button 3 gives 303, then 0 while `*last` stays 303. A
    // call that finds nothing pressed clears it, and the next press reports again.
    if (*last == static_cast<uint32_t>(found)) return 0;
    *last = remember ? static_cast<uint32_t>(found) : 0;
    return found;
  };
  if (code >= 300 && code <= 320) {
    // Codes 300 and 316-320 have no button to test here; they give 0 instead of falling through to
    // the open search.
    if (code >= 301 && code <= 315 && (bits & PadBit(code - 300))) return report(code);
    *last = 0;
    return 0;
  }
  // The lowest pressed button decides, so while a remembered button 1 is held, pressing button 2
  // as well still gives 0.
  for (int32_t n = 1; n <= 15; ++n)
    if (bits & PadBit(n)) return report(300 + n);
  *last = 0;
  return 0;
}

std::string GameInput_KeyCodeName(int32_t keyIndex) {
  for (const KeyName& k : kKeyNames)
    if (k.index == keyIndex) return k.translated ? RtSys_Msg(k.name) : Msg_Utf16ToUtf8(k.name);
  return "???";
}

void GameInput_SetKeyConfig(int32_t code, int32_t slot, int32_t keyboard, Game_SystemState* state) {
  Game_SystemState& s = state ? *state : SystemState;
  int32_t value = code;
  if (keyboard) {
    if (code < 100 || code > 355) {
      if (App_TestPlay)
        App_ShowErrorMessage(true, RtSys_Msg(u"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "", "");
      return;
    }
  } else {
    if (code < 301 || code > 320) {
      if (App_TestPlay)
        App_ShowErrorMessage(true, RtSys_Msg(u"ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"), "", "");
      return;
    }
    // Up to 317 this is the same shift as PadBit: 301 gives 1 << 4, or 0x10. The last three codes
    // have fixed masks.
    value = code <= 317 ? int32_t{1} << (code - 297) : code == 318 ? 0x400 : code == 319 ? 0x2000 : 0x400000;
  }
  int32_t* self = Entry(s, slot, keyboard != 0);
  if (!self || *self == value) return;
  for (int32_t other = 0; other < 3; ++other) {
    int32_t* entry = Entry(s, other, keyboard != 0);
    // The other slot takes this slot's old value, so `*self` may be overwritten only after the
    // loop. With decide 144 and cancel 145, setting decide to 145 leaves cancel at 144.
    if (other != slot && *entry == value) *entry = *self;
  }
  *self = value;
}

int32_t GameInput_GetKeyConfigCode(int32_t slot, int32_t keyboard, Game_SystemState* state) {
  Game_SystemState& s = state ? *state : SystemState;
  const int32_t* entry = Entry(s, slot, keyboard != 0);
  if (!entry) return 0;
  // Pad codes above 315 do not read back as set: 318 was stored as 0x400, which is button 7 and
  // gives 307, while 316, 317 and 320 give 0.
  return keyboard ? *entry : PadMaskAsCode(*entry);
}

std::string GameInput_GetKeyConfigName(int32_t slot, bool keyboard) {
  const int32_t* entry = Entry(SystemState, slot, keyboard);
  if (!entry) return std::string();
  if (keyboard) return GameInput_KeyCodeName(*entry - 100);
  static const char16_t* const kButtons[15] = {u"ボタン1",  u"ボタン2",  u"ボタン3",  u"ボタン4",  u"ボタン5",
                                               u"ボタン6",  u"ボタン7",  u"ボタン8",  u"ボタン9",  u"ボタン10",
                                               u"ボタン11", u"ボタン12", u"ボタン13", u"ボタン14", u"ボタン15"};
  const int32_t code = PadMaskAsCode(*entry);
  // The test for 0 keeps a mask without a button from indexing before the array; 303 picks element
  // 2.
  return code ? RtSys_Msg(kButtons[code - 301]) : std::string();
}
