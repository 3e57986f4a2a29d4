/*
 * Checks the system values that a game reads and writes through variable numbers: integers at
 * 9000000 + item, strings at 9900000 + item. The tests write through the short helpers, then
 * compare what reads back, the globals behind the item, or both. g_lib supplies the answers of the
 * windowing and sound library, and g_calls records the calls made to it in order. That list grows
 * until it is cleared, so a test comparing the whole list after earlier calls clears it first.
 */
#include <climits>

#include "BasicData.h"
#include "DebugWindow.h"
#include "Random.h"
#include "VariablesTestUtil.h"
#include "presentation/GameFont.h"

namespace vartest {
namespace {

int32_t Read(int32_t item) { return Var_ReadInt(9000000 + item, nullptr); }
void Write(int32_t item, int32_t v) { Var_WriteInt(9000000 + item, v, nullptr); }

// Each row holds an item, the value written and the value read back. Narrow storage shows as
// wrap-around: 70000 in 16 bits is 70000 - 65536 = 4464, 40000 becomes -25536, and 255 in a signed
// byte is -1. Other rows show limits: item 125 turns 20 into 10 and 0 into 1.
TEST_F(VariablesTest, StoresWithClampsAndStorageWidths) {
  struct Case {
    int32_t item;
    int32_t written;
    int32_t read;
  } cases[] = {
      {0, 7, 7},          {5, 70000, 4464},     {6, -1, -1},          {14, 255, -1},
      {14, 1, 1},         {15, 0, 1},           {16, -4, 1},          {15, 9, 9},
      {19, 44, 44},       {22, 9, 3},           {22, -2, 0},          {23, -5, 0},
      {36, 65535, -1},    {37, 40000, -25536},  {40, 32768, -32768},  {42, 4, 3},
      {42, -1, 0},        {87, -1, -1},         {91, 12, 12},         {120, 7, 2},
      {120, -1, 0},       {122, 3, 1},          {123, -3, 0},         {125, 20, 10},
      {125, 0, 1},        {127, 2, 1},          {129, 20000, 10000},  {130, -1, 0},
      {131, -200000, -99999}, {132, 200000, 99999}, {134, 256, 1},    {135, -9, 0},
      {102, -30, -30},    {59, 1, 1},           {73, 1, 1},           {74, 5, 1},
      {74, 0, 0},         {62, -3, -3},         {29, INT_MAX, INT_MAX},
  };
  // Items such as 14 and 125 have several rows, so each value is read back before the next write
  // replaces it.
  for (const Case& c : cases) {
    Write(c.item, c.written);
    EXPECT_EQ(Read(c.item), c.read) << "item " << c.item << " = " << c.written;
  }
}

// The level is held within 0 to 2 and each step halves the drawing rate: 5 becomes 2, giving 0.25;
// 1 gives 0.5; -4 becomes 0, giving 1.0. These fractions are exact in binary, so comparing doubles
// for equality works.
TEST_F(VariablesTest, FrameSkipLevelAndDrawingRate) {
  Write(33, 5);
  EXPECT_EQ(Read(33), 2);
  EXPECT_EQ(App_FrameSkipLevel, 2);
  EXPECT_EQ(SystemState.drawingRateFactor, 0.25);
  Write(33, 1);
  EXPECT_EQ(SystemState.drawingRateFactor, 0.5);
  Write(33, -4);
  EXPECT_EQ(Read(33), 0);
  EXPECT_EQ(SystemState.drawingRateFactor, 1.0);
}

// A stored -1 is replaced on reading by a position worked out from the screen figures, so the tile
// size and scale are fixed first.
TEST_F(VariablesTest, AutomaticWindowPositions) {
  App_TileSize = 16;
  App_ScreenScale = 2;
  Write(1, -1);
  Write(2, -1);
  Write(3, -1);
  Write(4, -1);
  EXPECT_EQ(Read(1), 8);
  EXPECT_EQ(Read(2), 152);
  EXPECT_EQ(Read(3), 160);
  EXPECT_EQ(Read(4), 85);
  // -2 is negative too but does not ask for the automatic position: it comes back as written.
  Write(2, -2);
  EXPECT_EQ(Read(2), -2);
}

// Setting word 15 holds the data version. At 229 writes to items 26 and 27 are dropped; at 230 the
// same write to 26 takes effect.
TEST_F(VariablesTest, ChoiceMarginsNeedDataVersion230) {
  BasicData.settingWords[15] = 229;
  const int32_t before26 = Read(26), before27 = Read(27);
  Write(26, 12);
  Write(27, 13);
  EXPECT_EQ(Read(26), before26);
  EXPECT_EQ(Read(27), before27);
  BasicData.settingWords[15] = 230;
  Write(26, 12);
  EXPECT_EQ(Read(26), 12);
}

TEST_F(VariablesTest, UnlistedReadOnlyAndNullState) {
  // These items have no value to give and read as -1, unlike the next three, which read 0 even
  // after a write.
  for (int32_t item : {34, 38, 58, 86, 92, 99, 103, 106, 109, 124, 126, 128, 133, 136, 139, 142,
                       144, 200, 99999})
    EXPECT_EQ(Read(item), -1) << item;
  for (int32_t item : {113, 114, 143}) {
    Write(item, 5);
    EXPECT_EQ(Read(item), 0) << item;
  }
  EXPECT_EQ(Read(115), 317);
  // Some of the read-only items get a value other than their default first, so the loop also
  // compares figures that are in use.
  SystemInfo.messageWindowShown = 1;
  SystemInfo.choiceCursor = 3;
  SystemState.saveLoadResult = 1;
  SystemState.internalFps = 60;
  // A write to a read-only item must leave no trace: the value stays as it was and no library call
  // is made.
  for (int32_t item : {12, 20, 24, 31, 35, 39, 43, 48, 49, 69, 84, 85, 108, 111, 112, 116, 121}) {
    const int32_t before = Read(item);
    g_calls.clear();
    Write(item, 12345);
    EXPECT_EQ(Read(item), before) << item;
    EXPECT_TRUE(g_calls.empty()) << item;
  }
  // Item 13 tells whether the main runner has a command list: 0 with none, 1 once the pointer is
  // set.
  EXPECT_EQ(Read(13), 0);
  std::vector<Game_EventCommand> list(1);
  SystemState.mainRunner.commands = &list;
  EXPECT_EQ(Read(13), 1);
  // The list is local to this test, so the shared runner must let go of it before the test
  // returns.
  SystemState.mainRunner.commands = nullptr;

  // Without a system state the items tried read 0, even 139, which gave -1 above, and 115, which
  // gave 317. The write of 9 is dropped, which shows once the pointer is back and item 0 still
  // reads 0.
  Var_Running.systemState = nullptr;
  for (int32_t item : {0, 13, 115, 139}) EXPECT_EQ(Read(item), 0) << item;
  Write(0, 9);
  Var_Running.systemState = &SystemState;
  EXPECT_EQ(Read(0), 0);
}

// Item 30 reads the milliseconds since secondStart, at most 1999: 1010 - 1000 = 10, while 9000 -
// 1000 = 8000 is cut to 1999.
TEST_F(VariablesTest, ClockMillisecondsAndDate) {
  SystemInfo.secondStart = 1000;
  g_lib.milliseconds = 1010;
  EXPECT_EQ(Read(30), 10);
  g_lib.milliseconds = 9000;
  EXPECT_EQ(Read(30), 1999);
  SystemInfo.secondStart = INT_MAX;  // the counter wrapped since
  g_lib.milliseconds = INT_MIN + 5;
  // One step from INT_MAX wraps to INT_MIN and five more reach INT_MIN + 5, so 6 milliseconds have
  // passed.
  EXPECT_EQ(Read(30), 6);
  // Writing goes to the play time's milliseconds, not to the clock that reading measures.
  Write(30, 77);
  EXPECT_EQ(SystemState.playTimeMilliseconds, 77);

  // 2026-12-12 03:51:07 UTC.
  g_lib.calendarTime = 1797047467;
  // With item 75 at 1 the date items give UTC, so the expected figures don't depend on the
  // machine's time zone.
  Write(75, 1);
  EXPECT_EQ(Read(75), 1);
  const int32_t expected[] = {2026, 12, 12, 3, 51, 7};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Read(77 + i), expected[i]) << 77 + i;
  // The offset in seconds is added before the date is split, so it carries through month and year:
  // 12 December plus 20 days is 1 January 2027, and hour 3 becomes 4.
  Write(83, 24 * 3600 * 20 + 3600);  // offset: 20 days and an hour
  EXPECT_EQ(Read(83), 24 * 3600 * 20 + 3600);
  EXPECT_EQ(Read(77), 2027);
  EXPECT_EQ(Read(78), 1);
  EXPECT_EQ(Read(79), 1);
  EXPECT_EQ(Read(80), 4);
  const int32_t dst = Read(76);
  EXPECT_TRUE(dst == 0 || dst == 1);
}

TEST_F(VariablesTest, ScreenFigures) {
  struct Case {
    int16_t width, height;
    int32_t sizeClass;
  } cases[] = {{320, 240, 0}, {640, 480, 1}, {800, 600, 2}, {1280, 720, -1}, {640, 240, -1}};
  // Width and height must both match a known size: 640 x 480 is class 1, but 640 x 240 is -1.
  for (const Case& c : cases) {
    BasicData.settingWords[16] = c.width;
    BasicData.settingWords[17] = c.height;
    EXPECT_EQ(Read(84), c.sizeClass) << c.width << "x" << c.height;
  }
  g_lib.hardware = 1;
  EXPECT_EQ(Read(85), 0);
  g_lib.hardware = 0;
  EXPECT_EQ(Read(85), 1);
  App_ScreenWidth = 800;
  App_ScreenHeight = 600;
  App_ScreenScale = 2;
  // Items 116 and 117 are the screen size divided by the scale: 800 / 2 = 400 and 600 / 2 = 300.
  EXPECT_EQ(Read(116), 400);
  EXPECT_EQ(Read(117), 300);
  EXPECT_EQ(Read(119), 2);
  BasicData.settingBytes[0] = -16;
  EXPECT_EQ(Read(118), -16);
  App_TestPlay = 1;
  EXPECT_EQ(Read(112), 1);
  SystemInfo.commandCounter = 4321;
  EXPECT_EQ(Read(108), 4321);
  // The screen size is global and outlives this test, so it is put back.
  App_ScreenWidth = 640;
  App_ScreenHeight = 480;
}

TEST_F(VariablesTest, KeyboardKeysSwapAndRefuseOutOfRange) {
  SystemState.keyDecide = 110;
  SystemState.keyCancel = 120;
  SystemState.keySub = 130;
  // Key 120 belongs to cancel, so decide takes it and cancel receives decide's old 110. No two
  // entries end up sharing a key, and the third is untouched.
  Write(52, 120);
  EXPECT_EQ(Read(52), 120);
  EXPECT_EQ(Read(53), 110);
  EXPECT_EQ(Read(54), 130);
  Write(54, 355);
  EXPECT_EQ(Read(54), 355);
  // 99 and 356 lie just outside the accepted range, whose upper end 355 was taken above. A refused
  // key leaves the entry at 110 in both modes, but is reported only in test play.
  for (int32_t bad : {0, 99, 356, -1}) {
    App_TestPlay = 0;
    EXPECT_EQ(Reports([&] { Write(53, bad); }).count, 0u);
    App_TestPlay = 1;
    const ReportLog log = Reports([&] { Write(53, bad); });
    EXPECT_EQ(log.count, 1u);
    EXPECT_EQ(log.last, "ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました\n\n");
    EXPECT_EQ(Read(53), 110);
  }
}

TEST_F(VariablesTest, PadButtons) {
  // Each write takes button 3 from the entry that held it, which receives the writer's old button.
  for (int32_t item : {55, 56, 57}) Write(item, 303);
  // Starting from 301, 302, 303, the three writes give 303, 302, 301, then 302, 303, 301, then
  // 302, 301, 303.
  EXPECT_EQ(Read(55), 302);
  EXPECT_EQ(Read(56), 301);
  EXPECT_EQ(Read(57), 303);
  struct Case {
    int32_t mask, code;
  } cases[] = {{16, 301}, {32, 302}, {1 << 10, 307}, {262144, 315}, {8, 0}, {48, 0}, {524288, 0},
               {0, 0}};
  // A mask with a single bit from 16 to 262144 reads as 301 plus the bit's distance from bit 4: 1
  // << 10 is six further, so 307. No bit, two bits (48) or a bit outside that span reads as 0.
  for (const Case& c : cases) {
    SystemState.padSubMask = c.mask;
    EXPECT_EQ(Read(57), c.code) << c.mask;
  }
}

TEST_F(VariablesTest, PlayerBetweenCells) {
  App_TileSize = 32;
  Player.halfX = 3;
  Player.halfY = 2;
  Player.pixelOffsetX = 5;
  // At tile size 32 half a cell is 16 pixels, or 64 quarter pixels, and the offset of 5 pixels
  // adds 20. The position therefore matches its cell exactly, and one quarter pixel more counts as
  // between cells.
  Player.quarterX = 3 * 64 + 20;
  Player.quarterY = 2 * 64;
  // Reading item 35 also stores the answer in Player.betweenCells, so the field is checked after
  // each read.
  EXPECT_EQ(Read(35), 0);
  EXPECT_EQ(Player.betweenCells, 0);
  Player.quarterY += 1;
  EXPECT_EQ(Read(35), 1);
  EXPECT_EQ(Player.betweenCells, 1);
}

TEST_F(VariablesTest, SoundVolumesTemposAndCorrections) {
  Game_SoundManager& m = SoundManager;
  // The sound manager is shared, so the test starts from a fresh one and leaves a fresh one
  // behind.
  m = Game_SoundManager();
  SystemState.bgmCorrection = 50;
  m.bgmVolume = 30;
  // The volume written is kept uncorrected as the entry volume, while the playing volume is
  // corrected: 80 x 50 / 100 = 40. A fade of 3 frames starts from the old volume, 30.
  Write(95, 80);
  EXPECT_EQ(Read(95), 80);
  EXPECT_EQ(m.bgmFadeLeft, 3);
  EXPECT_EQ(m.bgmFadeTotal, 3);
  EXPECT_EQ(SystemInfo.mapSoundNumbers[0], 80);  // the entry volume
  EXPECT_EQ(m.bgmFadeFromVolume, 30);
  EXPECT_EQ(m.bgmVolume, 40);
  // A running fade keeps its length.
  m.bgmFadeLeft = 2;
  // A new correction is applied to the entry volume, not to the volume already corrected: 80 x 200
  // / 100 = 160. The fade now starts from 40.
  Write(100, 200);
  EXPECT_EQ(m.bgmFadeLeft, 2);
  EXPECT_EQ(m.bgmFadeTotal, 3);
  EXPECT_EQ(m.bgmFadeFromVolume, 40);
  EXPECT_EQ(m.bgmVolume, 160);
  EXPECT_EQ(Read(100), 200);
  Write(100, -5);
  EXPECT_EQ(Read(100), 0);
  // BGS correction starts a one-frame fade.
  SystemInfo.mapSoundNumbers[1] = 50;
  // 50 x 60 / 100 = 30; the later entry volume of 10 gives 6 under the same correction.
  Write(101, 60);
  EXPECT_EQ(m.bgsFadeLeft, 1);
  EXPECT_EQ(m.bgsFadeTotal, 1);
  EXPECT_EQ(m.bgsVolume, 30);
  Write(97, 10);
  EXPECT_EQ(m.bgsVolume, 6);
  EXPECT_EQ(m.bgsFadeTotal, 1);
  // Huge volumes do not overflow.
  SystemState.bgmCorrection = INT_MAX;
  Write(95, INT_MAX);
  EXPECT_EQ(Read(95), INT_MAX);

  // Tempo and frequency.
  m.bgmHandle = 11;
  m.baseFrequencies[11] = 44100;
  m.bgsHandle = 12;
  m.baseFrequencies[12] = 22050;
  g_calls.clear();
  // Tempo scales the handle's base frequency: 44100 x 150 / 100 = 66150 and 22050 x 50 / 100 =
  // 11025. For MIDI the tempo itself is set instead, as a fraction.
  Write(96, 150);
  Write(98, 50);
  EXPECT_EQ(Read(96), 150);
  EXPECT_EQ(Read(98), 50);
  m.bgmIsMidi = true;
  Write(96, 50);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"setSoundFrequency(66150,11)",
                                                "setSoundFrequency(11025,12)",
                                                "setMidiTempo(0.50)"}));
  // Nothing plays: only the tempo is kept.
  m.bgmIsMidi = false;
  m.bgmHandle = 0;
  g_calls.clear();
  Write(96, 70);
  EXPECT_EQ(Read(96), 70);
  EXPECT_TRUE(g_calls.empty());
  m = Game_SoundManager();
}

// A store other than the running one may not change the music correction or the map's scroll. The
// fade counter still at -1 shows that no fade was started.
TEST_F(VariablesTest, CorrectionsAndScrollOnlyForTheRunningStore) {
  Game_Variables other;
  Var_Construct(other);
  const int32_t correction = SystemState.bgmCorrection;
  Var_WriteSystemValue(other, 100, 90);
  Var_WriteSystemValue(other, 104, 50);
  EXPECT_EQ(SystemState.bgmCorrection, correction);
  EXPECT_EQ(SoundManager.bgmFadeLeft, -1);
  EXPECT_EQ(CurrentMap.scrollX, 0);
  Var_WriteSystemValue(other, 102, 90);  // the others go to the shared system state
  EXPECT_EQ(SystemState.seCorrection, 90);
}

// The map is 1280 x 960 pixels. Without looping, x stops at 1280 - 640 = 640 and y at 481, stored
// four times as large. With looping the position may pass the edges: y stops at 721, which reads
// as 721 - 960 = -239.
TEST_F(VariablesTest, Scroll) {
  App_TileSize = 32;
  CurrentMap.width = 40;
  CurrentMap.height = 30;
  struct Case {
    bool loopX, loopY;
    int32_t writeX, writeY;
    int32_t scrollX, scrollY;  // quarter pixels stored
    int32_t readX, readY;
  } cases[] = {
      {false, false, 5000, 10000, 2560, 1924, 640, 481},
      {false, false, -40, -40, 0, 0, 0, 0},
      {false, false, 100, 200, 400, 800, 100, 200},
      {true, true, -400, -400, -1276, -964, -319, -241},
      {true, true, 5000, 5000, 3840, 2884, 960, -239},
      {true, false, INT_MAX, INT_MIN, 3840, 0, 960, 0},
  };
  for (const Case& c : cases) {
    CurrentMap.loopX = c.loopX;
    CurrentMap.loopY = c.loopY;
    Write(104, c.writeX);
    Write(105, c.writeY);
    EXPECT_EQ(CurrentMap.scrollX, c.scrollX) << c.writeX;
    EXPECT_EQ(CurrentMap.scrollY, c.scrollY) << c.writeY;
    EXPECT_EQ(Read(104), c.readX) << c.writeX;
    EXPECT_EQ(Read(105), c.readY) << c.writeY;
  }
  // Reading folds the position into the map: a long way right reads near the left edge.
  CurrentMap.scrollX = 4 * (1280 * 3 + 100);
  EXPECT_EQ(Read(104), 100);
  // No map: the position as it stands.
  CurrentMap.width = 0;
  CurrentMap.scrollX = 4 * 77;
  EXPECT_EQ(Read(104), 77);
}

TEST_F(VariablesTest, MouseAndPointer) {
  App_ScreenScale = 2;
  Game_InputState.mouseX = 30;
  Game_InputState.mouseY = 50;
  // Game pixels are multiplied by the screen scale for the library. The second call repeats x as
  // 200 because the first write updated the stored position at once, without waiting for new
  // input.
  Write(71, 100);
  Write(72, 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"setMousePosition(200,100)",
                                                "setMousePosition(200,14)"}));
  EXPECT_EQ(Read(71), 100);
  EXPECT_EQ(Read(72), 7);
  EXPECT_EQ(Game_InputState.mousePreviousX, 100);
  EXPECT_EQ(Game_InputState.mousePreviousY, 7);

  struct Case {
    int32_t value;
    int active;
    int32_t rawY;
    int shown;
  } cases[] = {{1, 1, 5, 1}, {0, 1, 5, 0}, {0, 0, 5, 1}, {0, 1, -1, 1}, {7, 1, 0, 1}};
  // Only the row with value 0, an active window and a raw y of 5 hides the pointer. An inactive
  // window or a raw y of -1 keeps it shown despite the 0.
  for (const Case& c : cases) {
    g_lib.active = c.active;
    Game_InputState.mouseRawY = c.rawY;
    g_calls.clear();
    Write(74, c.value);
    EXPECT_EQ(g_calls, std::vector<std::string>{"setMouseCursorVisible(" + std::to_string(c.shown) + ")"})
        << c.value << " " << c.active << " " << c.rawY;
  }
}

TEST_F(VariablesTest, RandomSeed) {
  Random_SetTickSource([]() -> uint32_t { return 777; });
  Write(110, 12345);
  EXPECT_EQ(Read(110), 12345);
  // A seed of 0 is replaced by the tick source's value, and that value is what reads back.
  Write(110, 0);
  EXPECT_EQ(Read(110), 777);
  Random_SetTickSource(nullptr);
}

TEST_F(VariablesTest, SideEffectsOfFontDownloadFogAndPanorama) {
  // A changed thickness empties the runtime's font table; the same one keeps it.
  SystemState.fontThickness = 3;
  FontTable.createdCount = 7;
  Write(125, 20);
  EXPECT_EQ(FontTable.createdCount, 0);
  FontTable.createdCount = 7;
  // 20 was cut to 10 and 30 is cut to 10 as well, so the comparison must use the limited value.
  Write(125, 30);  // still 10: nothing to rebuild
  EXPECT_EQ(FontTable.createdCount, 7);
  Write(125, 3);
  EXPECT_EQ(FontTable.createdCount, 0);
  Write(48, 1);
  Write(48, -1);
  Write(61, 4);    // without a fog layer the number is only stored
  Write(66, 5);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(Read(61), 4);
  EXPECT_EQ(Read(66), 5);
  Net_Progress.totalBytes = -1;
  Net_Progress.state = 1;
  Net_Progress.bytesReceived = 99;
  EXPECT_EQ(Read(44), -1);
  // Item 48 reads the download state, so the 1 and -1 written to it earlier leave nothing here.
  EXPECT_EQ(Read(48), 1);
  EXPECT_EQ(Read(43), 99);
}

TEST_F(VariablesTest, WindowZoom) {
  g_lib.sizeScale = 1.5;
  EXPECT_EQ(Read(137), 150);
  // 99.9 percent reads as 100: the scale is rounded, not cut.
  g_lib.sizeScale = 0.999;
  EXPECT_EQ(Read(137), 100);
  // The smaller limit, 216, wins. The scale is set twice, first one percent too large and then as
  // wanted.
  Write(137, 400);  // limited by the desktop: 1920 x 100 / 640 = 300, 1040 x 100 / 480 = 216
  EXPECT_EQ(g_calls, (std::vector<std::string>{"sysCommand(F120)", "setStyleMode(7)",
                                                "setSizeScale(2.17,-1.00)", "setStyleMode(7)",
                                                "setSizeScale(2.16,-1.00)"}));
  g_calls.clear();
  // 10 percent is raised to 25, seen in the two scale calls at positions 2 and 4.
  Write(137, 10);
  EXPECT_EQ(g_calls[2], "setSizeScale(0.26,-1.00)");
  EXPECT_EQ(g_calls[4], "setSizeScale(0.25,-1.00)");
}

TEST_F(VariablesTest, ScreenMode) {
  SystemState.mousePointer = 0;
  // An active window and a pointer setting of 0 fix the argument of the cursor calls expected
  // below.
  g_lib.active = 1;
  EXPECT_EQ(Read(138), 0);
  Debug_Window.virtualFullScreenFlag = 1;
  EXPECT_EQ(Read(138), 1);
  Debug_Window.virtualFullScreenFlag = 0;

  // A mode outside 0 to 2 is ignored without a library call.
  Write(138, 3);
  EXPECT_TRUE(g_calls.empty());

  Write(138, 2);
  EXPECT_EQ(WindowModeFlag, 0);
  EXPECT_EQ(Read(138), 2);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"changeWindowMode(0)", "setDrawTarget(-2)",
                                                "setMouseCursorVisible(0)"}));
  EXPECT_EQ(SystemInfo.graphicsReloaded, 1);  // the runtime's images were made anew
  // The flag stays set until cleared, so it is reset here to let the next check see its own mode
  // change.
  SystemInfo.graphicsReloaded = 0;
  // Back to a window from full screen: scale 1, graphics reloaded, window moved on screen.
  g_calls.clear();
  g_lib.sizeScale = 2.0;
  // A window above the desktop's top edge is brought down to y 0, the last call in the list below.
  g_lib.windowY = -30;
  Write(138, 0);
  EXPECT_EQ(WindowModeFlag, 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "changeWindowMode(1)", "setDrawTarget(-2)", "sysCommand(F120)",
                         "setMouseCursorVisible(0)", "setStyleMode(7)",
                         "setSizeScale(1.01,-1.00)", "setStyleMode(7)", "setSizeScale(1.00,-1.00)",
                         "setWindowPosition(10,0)"}));
  EXPECT_EQ(SystemInfo.graphicsReloaded, 1);
  SystemInfo.graphicsReloaded = 0;
  // Window to window keeps the scale and the position.
  g_calls.clear();
  g_lib.windowY = 5;
  // The mode call is made again, but the scale stays 2.00, a y of 5 needs no move and no images
  // are made anew.
  Write(138, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{
                         "changeWindowMode(1)", "setDrawTarget(-2)", "sysCommand(F120)",
                         "setMouseCursorVisible(0)", "setStyleMode(7)", "setSizeScale(2.01,-1.00)",
                         "setStyleMode(7)", "setSizeScale(2.00,-1.00)"}));
  EXPECT_EQ(SystemInfo.graphicsReloaded, 0);
  // Virtual full screen from a window.
  g_calls.clear();
  Write(138, 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"changeWindowMode(1)", "setDrawTarget(-2)",
                                                "setStyleMode(2)", "sysCommand(F030)",
                                                "setMouseCursorVisible(0)"}));
}

// ---- System strings ---------------------------------------------------------------------------

std::string ReadS(int32_t item) { return Var_ReadString(9900000 + item, nullptr); }
void WriteS(int32_t item, const std::string& v) { Var_WriteString(9900000 + item, nullptr, v); }

TEST_F(VariablesTest, SystemStrings) {
  App_ProxyAddress = "proxy";
  SystemInfo.messageWindowText = "hello";
  SystemInfo.choiceTexts[9] = "tenth";
  SystemInfo.lastErrorText = "last";
  SystemState.playingBgmName = "Bgm.ogg";
  App_StartDataFolder = "Data/";
  EXPECT_EQ(ReadS(20), "proxy");
  EXPECT_EQ(ReadS(25), "hello");
  EXPECT_EQ(ReadS(49), "tenth");
  EXPECT_EQ(ReadS(54), "last");
  EXPECT_EQ(ReadS(33), "Bgm.ogg");
  EXPECT_EQ(ReadS(52), "Data/");
  // These items have no text here and read as empty; 55 is left out because it has a test of its
  // own.
  for (int32_t item : {0, 7, 9, 16, 19, 22, 24, 28, 29, 32, 35, 39, 50, 51, 53, 56, 99999})
    EXPECT_EQ(ReadS(item), "") << item;

  WriteS(21, "8080");
  WriteS(26, "<before>");
  WriteS(27, "<after>");
  // Items 25 and 33 can only be read, so both writes must leave the texts set above.
  WriteS(25, "ignored");
  WriteS(33, "ignored");
  EXPECT_EQ(App_ProxyPort, "8080");
  EXPECT_EQ(ReadS(26), "<before>");
  EXPECT_EQ(ReadS(27), "<after>");
  EXPECT_EQ(ReadS(25), "hello");
  EXPECT_EQ(ReadS(33), "Bgm.ogg");
  // The flags are checked between the writes to show that each name raises only its own.
  EXPECT_EQ(SystemInfo.panoramaChanged, 0);
  WriteS(30, "Pano.png");
  EXPECT_EQ(SystemInfo.panoramaChanged, 1);
  EXPECT_EQ(SystemInfo.fogChanged, 0);
  WriteS(31, "Fog.png");
  EXPECT_EQ(SystemInfo.fogChanged, 1);
  EXPECT_EQ(ReadS(30), "Pano.png");
  EXPECT_EQ(ReadS(31), "Fog.png");
}

TEST_F(VariablesTest, GraphicStringsCleanTheirSlashes) {
  WriteS(10, "CharaChip//Hero.png");
  // The three bytes 01 02 01 are the inner form of a backslash. Two of them in a row, like the
  // three slashes later, become a single slash.
  WriteS(13, std::string("Chara\x01\x02\x01\x01\x02\x01Third///x.png"));
  WriteS(15, "Fifth.png");
  EXPECT_EQ(Player.graphicName, "CharaChip/Hero.png");
  // Item 10 is the player and the followers come after it, so item 13 is index 2 and item 15 is
  // index 4.
  EXPECT_EQ(Player.followers[2].graphicName, "Chara/Third/x.png");
  EXPECT_EQ(Player.followers[4].graphicName, "Fifth.png");
  EXPECT_EQ(ReadS(10), "CharaChip/Hero.png");
  EXPECT_EQ(ReadS(13), "Chara/Third/x.png");
  // Another variable number reaches the same follower's graphic and gives the cleaned name too.
  EXPECT_EQ(Var_ReadString(9180039, nullptr), "Chara/Third/x.png");
}

TEST_F(VariablesTest, CallChainOfTheExecutingRunner) {
  // With no runner executing, the call chain is empty rather than an error.
  EXPECT_EQ(ReadS(55), "");
  Game_CommandInterpreter runner;
  runner.mapEventId = 5;
  runner.line = 3;
  Interp_CurrentRunner = &runner;
  EXPECT_EQ(ReadS(55), Interp_FormatCallStack(&runner, false));
  EXPECT_NE(ReadS(55), "");
  // The runner is local, so the global pointer is cleared before it goes out of scope.
  Interp_CurrentRunner = nullptr;
}

}  // namespace
}  // namespace vartest
