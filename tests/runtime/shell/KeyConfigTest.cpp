// Key names in both languages, the key configuration's swaps, ranges and reports, and the
// searches for a pressed key or pad button.
#include <gtest/gtest.h>

#include "InputTestDevice.h"
#include "KeyConfig.h"
#include "RuntimeSystem.h"
#include "SystemInfo.h"
#include "interpreter/ErrorReport.h"

using namespace inputtest;

namespace {

// Checks how keys and pad buttons are bound to the decide, cancel and sub entries, how they are
// named, and how a held one is found. The configuration tests write an entry through
// GameInput_SetKeyConfig and read it back as a code, a name or the raw SystemState field. The
// search tests read Game_InputState, which Poll fills from the scripted device and the pad test
// writes directly. Keyboard codes are the key index plus 100; pad codes start at 301 for button 1.
class KeyConfigTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // The base fixture has no step for the language, so it is set here and put back in TearDown;
    // otherwise a test ending in English would change the names a later one reads.
    RtSys_SetDisplayLanguage(0);
  }
  void TearDown() override {
    RtSys_SetDisplayLanguage(0);
    InputTest::TearDown();
  }
};

TEST_F(KeyConfigTest, KeyNamesInBothLanguages) {
  const struct {
    int32_t index;
    const char* japanese;
    const char* english;
  } names[] = {
      {1, "ESC", "ESC"},           {13, "???", "???"},         {28, "Enter", "Enter"},
      {29, "左Ctrl", "Left Ctrl"}, {42, "左Shift", "Left Shift"}, {43, "\\", "\\"},
      {54, "右Shift", "Right Shift"}, {56, "左Alt", "Left Alt"}, {84, "???", "???"},
      {125, "\\", "\\"},           {144, "^", "^"},            {146, ":", ":"},
      {157, "右Ctrl", "Right Ctrl"}, {184, "右Alt", "Right Alt"}, {200, "↑", "↑"},
      {211, "DEL", "DEL"},         {212, "???", "???"},        {-1, "???", "???"},
      {256, "???", "???"},         {39, ";", ";"},             {51, ",", ","},
  };
  for (const auto& n : names) {
    RtSys_SetDisplayLanguage(0);
    EXPECT_EQ(GameInput_KeyCodeName(n.index), n.japanese) << n.index;
    RtSys_SetDisplayLanguage(1);
    EXPECT_EQ(GameInput_KeyCodeName(n.index), n.english) << n.index;
  }
}

TEST_F(KeyConfigTest, KeyboardEntriesSwap) {
  SystemState.keyCancel = 145;
  // Decide held 144 (Z), so cancel receives 144 in exchange and no two entries share a key. The
  // null state means the global SystemState.
  GameInput_SetKeyConfig(145, 0, 1, nullptr);  // decide to X while cancel holds X
  EXPECT_EQ(SystemState.keyDecide, 145);
  EXPECT_EQ(SystemState.keyCancel, 144);
  EXPECT_EQ(SystemState.keySub, 146);
  GameInput_SetKeyConfig(145, 0, 1, nullptr);  // the value it holds: nothing changes
  EXPECT_EQ(SystemState.keyCancel, 144);
  EXPECT_EQ(GameInput_GetKeyConfigCode(1, 1, nullptr), 144);
  // There is no entry 3: its code reads as 0 and its name as empty.
  EXPECT_EQ(GameInput_GetKeyConfigCode(3, 1, nullptr), 0);
  EXPECT_EQ(GameInput_GetKeyConfigName(0, true), "X");
  EXPECT_EQ(GameInput_GetKeyConfigName(3, true), "");
  // Another state than the global one.
  Game_SystemState other;
  GameInput_SetKeyConfig(200, 2, 1, &other);
  EXPECT_EQ(other.keySub, 200);
  EXPECT_EQ(SystemState.keySub, 146);
}

TEST_F(KeyConfigTest, PadEntriesAsMasks) {
  const struct {
    int32_t code, mask, readBack;
  } cases[] = {{301, 0x10, 301}, {315, 0x40000, 315}, {316, 0x80000, 0}, {317, 0x100000, 0},
               {318, 0x400, 307}, {319, 0x2000, 310}, {320, 0x400000, 0}};
  for (const auto& c : cases) {
    SystemState = Game_SystemState();
    GameInput_SetKeyConfig(c.code, 2, 0, nullptr);
    EXPECT_EQ(SystemState.padSubMask, c.mask) << c.code;
    EXPECT_EQ(GameInput_GetKeyConfigCode(2, 0, nullptr), c.readBack) << c.code;
  }
  SystemState = Game_SystemState();
  GameInput_SetKeyConfig(303, 0, 0, nullptr);  // button 3 was sub's: sub takes button 1
  EXPECT_EQ(SystemState.inputWordA, 0x40);
  EXPECT_EQ(SystemState.padSubMask, 0x10);
  EXPECT_EQ(GameInput_GetKeyConfigName(0, false), "ボタン3");
  RtSys_SetDisplayLanguage(1);
  EXPECT_EQ(GameInput_GetKeyConfigName(2, false), "Button 1");
  // A mask without a readable code also has no name.
  SystemState.inputWordB = 0x80000;
  EXPECT_EQ(GameInput_GetKeyConfigName(1, false), "");
}

struct ReportCount {
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
};

TEST_F(KeyConfigTest, OutOfRangeCodesChangeNothingAndAreReportedInTestPlay) {
  ErrorReport_Services services{};
  services.updateDebugWindow = [] { ReportCount::lines().push_back(SystemInfo.lastErrorText); };
  // Reports decide as pressed whenever the services poll, so a report waiting for that key can
  // end.
  services.pollInput = [] { Game_InputState.decidePressed = 1; };
  ErrorReport_SetServices(&services);
  SystemInfo.sceneState = 1;
  const Game_SystemState fresh;
  const struct {
    int32_t code;
    int32_t keyboard;
    const char* message;
  } cases[] = {
      {99, 1, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"},
      {356, 1, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"},
      {300, 0, "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"},
      {321, 0, "ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"},
  };
  for (const auto& c : cases) {
    for (int32_t testPlay : {0, 1}) {
      App_TestPlay = testPlay;
      ReportCount::lines().clear();
      GameInput_SetKeyConfig(c.code, 1, c.keyboard, nullptr);
      EXPECT_EQ(SystemState.keyCancel, fresh.keyCancel);
      EXPECT_EQ(SystemState.inputWordB, fresh.inputWordB);
      ASSERT_EQ(ReportCount::lines().size(), testPlay ? 1u : 0u) << c.code;
      if (testPlay) {
        // Only the start is compared, as the report may carry more text after the message.
        EXPECT_EQ(ReportCount::lines()[0].rfind(c.message, 0), 0u) << ReportCount::lines()[0];
      }
    }
  }
  ErrorReport_SetServices(nullptr);
  SystemInfo.sceneState = 0;
}

TEST_F(KeyConfigTest, FindPressedKey) {
  uint32_t last = 7;
  raw().Press({GameInput_KeyEnter});
  Poll();
  // An open search (-1) passes over Enter, and finding nothing clears the last value.
  EXPECT_EQ(GameInput_FindPressedKey(false, false, &last, -1), 0);
  EXPECT_EQ(last, 0u);
  raw().Press({0x2C});  // Z
  Poll();
  last = 9;
  EXPECT_EQ(GameInput_FindPressedKey(false, false, &last, 0), 144);
  EXPECT_EQ(last, 9u);  // a plain search leaves the last value
  EXPECT_EQ(GameInput_FindPressedKey(false, false, &last, 128), 128);  // Enter asked for by code
  EXPECT_EQ(GameInput_FindPressedKey(false, false, &last, 145), 0);
  EXPECT_EQ(GameInput_FindPressedKey(false, true, &last, -1), 144);  // new in this poll
  EXPECT_EQ(last, 0u);
  // Keys down in the previous poll are not new; the scan stops at index 146.
  Poll();
  EXPECT_EQ(GameInput_FindPressedKey(false, true, &last, -1), 0);
  raw().Press({0x10, 0x93, 0xC8});
  Poll();
  last = 0;
  // The first flag stores what was found: the lowest held index, 0x10, is kept raw while the
  // result is 116.
  EXPECT_EQ(GameInput_FindPressedKey(true, false, &last, -1), 116);
  EXPECT_EQ(last, 0x10u);
  last = 0x10;
  // Of the newly pressed keys, 0x10 is the last value and the other two lie past the scan's end; Z
  // is held but not new.
  EXPECT_EQ(GameInput_FindPressedKey(false, true, &last, -1), 0);
  EXPECT_EQ(last, 0u);
  raw().ReleaseAll();
  raw().Press({0x11, 0x12});
  Poll();
  last = 0x11;
  // Here the key equal to the last value is skipped and the scan goes on to the next new one.
  EXPECT_EQ(GameInput_FindPressedKey(false, true, &last, -1), 0x12 + 100);
  EXPECT_EQ(last, 0u);
}

TEST_F(KeyConfigTest, FindPressedPadButton) {
  // Bits 4 and 5 are buttons 1 and 2, codes 301 and 302.
  Game_InputState.padBits = 0x10 | 0x20;
  uint32_t last = 301;
  EXPECT_EQ(GameInput_FindPressedPadButton(false, true, &last, -1), 0);  // lowest is the last: stop
  EXPECT_EQ(GameInput_FindPressedPadButton(false, false, &last, -1), 301);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(GameInput_FindPressedPadButton(true, false, &last, -1), 301);
  // Unlike the key search, the pad search keeps the full code as the last value.
  EXPECT_EQ(last, 301u);
  EXPECT_EQ(GameInput_FindPressedPadButton(true, false, &last, 302), 302);
  // The call before stored 302, so the same button is not reported twice.
  EXPECT_EQ(GameInput_FindPressedPadButton(true, false, &last, 302), 0);
  EXPECT_EQ(GameInput_FindPressedPadButton(true, false, &last, 303), 0);
  EXPECT_EQ(last, 0u);
  last = 5;
  EXPECT_EQ(GameInput_FindPressedPadButton(false, true, &last, 316), 0);
  EXPECT_EQ(last, 0u);
  Game_InputState.padBits = 0x40000;
  EXPECT_EQ(GameInput_FindPressedPadButton(false, false, &last, -1), 315);
  Game_InputState.padBits = 0xF;  // directions only
  last = 4;
  EXPECT_EQ(GameInput_FindPressedPadButton(false, true, &last, -1), 0);
  EXPECT_EQ(last, 0u);
}

}  // namespace
