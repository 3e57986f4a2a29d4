// The input poll on scripted keyboards, pads and mice: activity, latches and directions, hats,
// the mouse rectangle and wheel, actions with their repeats, enable and simulated inputs, the
// function keys, the replay record and playback, and the reset at the title.
#include <gtest/gtest.h>

#include "InputTestDevice.h"

using namespace inputtest;

namespace {

// Indices into the keys and rawKeys arrays, and the codes Press and Release take. A key setting in
// SystemState holds the same code plus 100, so kC (46) is configured as 146.
enum : int {
  kZ = 0x2C, kX = 0x2D, kC = 0x2E, kF4 = 0x3E, kF10 = 0x44,
  kUp = GameInput_KeyUp, kDown = GameInput_KeyDown, kLeft = GameInput_KeyLeft, kRight = GameInput_KeyRight,
};

// Keys, pad and mouse are all held down here, so each zero below comes from the window being
// inactive and not from a lack of input.
TEST_F(InputTest, InactiveWindowSeesOnlyTheWindowsKeyAndSimulatedInput) {
  raw().padPresent = true;
  raw().padBits = 0x10;
  raw().Press({kZ, kUp, GameInput_KeyLeftCtrl, GameInput_KeyLeftShift, kF4, GameInput_KeyLeftWindows});
  raw().buttons = 1;
  raw().mouseX = 100;
  raw().mouseY = 100;
  raw().active = 0;
  Game_InputState.simulated[GameInput_Cancel] = 1;
  Game_InputState.simulated[GameInput_Right] = 1;
  const GameInput_StateRecord& s = Poll();
  // The device is not even asked for pad data while the window is inactive, which is why the
  // trigger and the hat further down show their no-data value of -1.
  EXPECT_EQ(raw().padReads, 0);
  EXPECT_FALSE(s.keys[kZ] || s.keys[kUp] || s.decideHeld || s.up || s.ctrlHeld || s.shiftHeld || s.f4Held ||
               s.mouseLeftHeld || s.subHeld);
  // rawKeys keeps what the keyboard reports, while keys is what is left after the activity check;
  // the actions follow keys, so decide stays off although Z is down.
  EXPECT_EQ(s.rawKeys[kZ], 1);
  EXPECT_EQ(s.windowsKeyHeld, 1);
  EXPECT_EQ(s.windowsKeyPressed, 1);
  EXPECT_EQ(s.cancelHeld, 1);
  EXPECT_EQ(s.right, 1);
  // Directions are numbered like a numeric keypad: 8 up, 2 down, 4 left, 6 right, 9 up and right,
  // 0 none.
  EXPECT_EQ(s.eightWay, 6);
  EXPECT_EQ(s.leftTrigger, -1);
  EXPECT_EQ(s.hatRaw, -1);
  // Simulated inputs last one poll.
  EXPECT_EQ(s.simulated[GameInput_Cancel], 0);
  EXPECT_EQ(Poll().cancelHeld, 0);

  // Nothing was released, yet F4 counts as newly pressed because it was masked until now. The
  // Windows key was already seen in the inactive polls, so it gives no second press.
  raw().active = 1;
  const GameInput_StateRecord& a = Poll();
  EXPECT_TRUE(a.decideHeld && a.up && a.ctrlHeld && a.shiftHeld && a.subHeld && a.f4Pressed && a.mouseLeftHeld);
  EXPECT_EQ(a.windowsKeyPressed, 0);
}

// A latch remembers which of two held opposites counts. Releasing that one hands the axis back to
// the other, and since no key went down in that poll the Pressed value stays 0.
TEST_F(InputTest, OppositeDirectionsLatchTheNewerOne) {
  raw().Press({kUp, kDown});
  EXPECT_EQ(Poll().vertical, 2);  // down is processed second
  EXPECT_EQ(Game_InputState.eightWay, 2);
  raw().Release({kDown});
  EXPECT_EQ(Poll().vertical, 8);
  EXPECT_EQ(Game_InputState.verticalPressed, 0);
  raw().ReleaseAll();

  // Right held, then up: the eight-way direction combines, the four-way takes the newer.
  raw().Press({kRight});
  // This poll makes right the older key. Without it right and up would arrive together and the
  // test would no longer show the newer key taking the four-way direction.
  Poll();
  raw().Press({kUp});
  const GameInput_StateRecord& s = Poll();
  EXPECT_EQ(s.eightWay, 9);
  EXPECT_EQ(s.fourWay, 8);
  EXPECT_EQ(s.newDirection, 8);
  // In the poll where the eight-way direction changes, this field carries the new direction: 6
  // became 9, so it is 9.
  EXPECT_EQ(s.eightWayChange, 9);
  raw().Release({kUp});
  EXPECT_EQ(Poll().fourWay, 6);
  EXPECT_EQ(Game_InputState.eightWay, 6);
  // Falling back from up to right is a change of direction but not a new key press, so
  // newDirection stays 0.
  EXPECT_EQ(Game_InputState.newDirection, 0);
  raw().Release({kRight});
  EXPECT_EQ(Poll().fourWay, 0);
  EXPECT_EQ(Game_InputState.eightWay, 0);
}

// When the direction that holds the four-way latch is released, a fixed order picks the successor
// among the keys still held; which of them was pressed earlier plays no part in these cases.
TEST_F(InputTest, FourWayLatchHandsOverInListOrder) {
  // Down released while left and right are held: the list after down is up, left, right.
  raw().Press({kLeft, kRight});
  Poll();
  raw().Press({kDown});
  EXPECT_EQ(Poll().fourWay, 2);
  raw().Release({kDown});
  EXPECT_EQ(Poll().fourWay, 4);
  // Left released while right is held: right.
  raw().Release({kLeft});
  EXPECT_EQ(Poll().fourWay, 6);
  // Up comes first after down.
  raw().ReleaseAll();
  raw().Press({kLeft, kUp});
  Poll();
  raw().Press({kDown});
  Poll();
  raw().Release({kDown});
  EXPECT_EQ(Poll().fourWay, 8);
}

// newDirection names a single winner when several directions go down in the same poll.
// verticalPressed and horizontalPressed still report their own axis, so up is not lost when right
// wins.
TEST_F(InputTest, NewDirectionPrefersRightOverLeftOverDownOverUp) {
  raw().Press({kUp, kDown, kLeft});
  EXPECT_EQ(Poll().newDirection, 4);
  raw().ReleaseAll();
  // The empty poll lets the keys be seen as released, so that up counts as a new press in the next
  // one.
  Poll();
  raw().Press({kUp, kRight});
  EXPECT_EQ(Poll().newDirection, 6);
  EXPECT_EQ(Game_InputState.verticalPressed, 8);
  EXPECT_EQ(Game_InputState.horizontalPressed, 6);
}

// Angles are hundredths of a degree clockwise from up, with -1 for centred. A diagonal sets both
// of its directions, but hatFourWay must choose one: the component the hat was not last resting
// on, or the vertical one if it was on neither. The steps depend on their order. After 9000 and
// 31500 the result is 0, yet 4500 then gives 0 and not 9000, so what is remembered is the last
// straight hat position, not the last result.
TEST_F(InputTest, HatDiagonalsAndTheFourWayHat) {
  raw().padPresent = true;
  struct Step {
    int32_t angle;
    bool up, down, left, right;
    int32_t fourWay;
  } steps[] = {
      {4500, true, false, false, true, 0},        // never cardinal: up
      {0, true, false, false, false, 0},
      {4500, true, false, false, true, 9000},     // last at up: right
      {9000, false, false, false, true, 9000},
      {31500, true, false, true, false, 0},       // neither component was last: up
      {4500, true, false, false, true, 0},        // last at right: up
      {27000, false, false, true, false, 27000},
      {31500, true, false, true, false, 0},
      {13500, false, true, false, true, 18000},   // neither component was last: down
      {-1, false, false, false, false, 18000},    // centred changes nothing
  };
  for (const Step& st : steps) {
    raw().direct.pov[0] = st.angle;
    const GameInput_StateRecord& s = Poll();
    EXPECT_EQ(s.hatRaw, st.angle);
    EXPECT_EQ(s.up != 0, st.up) << st.angle;
    EXPECT_EQ(s.down != 0, st.down) << st.angle;
    EXPECT_EQ(s.left != 0, st.left) << st.angle;
    EXPECT_EQ(s.right != 0, st.right) << st.angle;
    EXPECT_EQ(s.hatFourWay, st.fourWay) << st.angle;
  }
}

TEST_F(InputTest, HatNeedsToBeSeenCentredAndCanBeSwitchedOff) {
  raw().padPresent = true;
  raw().direct.pov[0] = 9000;
  // With the hat already at 9000 this check clears povUsable, and the hat then gives no direction
  // until a poll has seen it at -1. A pad that reports a constant angle at rest therefore cannot
  // steer by itself.
  GameInput_CheckHatAtLoopStart();
  EXPECT_EQ(Game_InputState.povUsable, 0);
  EXPECT_EQ(Poll().right, 0);
  raw().direct.pov[0] = -1;
  // This is the poll that sees the hat centred and makes it usable again; going straight to 9000
  // would leave it ignored.
  Poll();
  raw().direct.pov[0] = 9000;
  EXPECT_EQ(Poll().right, 1);
  // The setting stops the hat from giving directions, while hatFourWay still holds the angle.
  SystemState.padHatDirections = 0;
  EXPECT_EQ(Poll().right, 0);
  EXPECT_EQ(Game_InputState.hatFourWay, 9000);
}

// An axis counts from a deflection of 50 on, the limit included: -50 is left and -49 is nothing.
// The axes are judged separately, so 50, 50 gives down and right together, and negative y is up.
TEST_F(InputTest, StickAxesThresholdAndDisabledPad) {
  raw().padPresent = true;
  struct Case {
    int32_t x, y;
    bool up, down, left, right;
  } cases[] = {{-50, 0, false, false, true, false}, {-49, 0, false, false, false, false},
               {50, 50, false, true, false, true},  {0, -50, true, false, false, false}};
  for (const Case& c : cases) {
    raw().direct.x = c.x;
    raw().direct.y = c.y;
    const GameInput_StateRecord& s = Poll();
    EXPECT_EQ(s.padX, c.x);
    EXPECT_EQ(s.up != 0, c.up) << c.x << "," << c.y;
    EXPECT_EQ(s.down != 0, c.down) << c.x << "," << c.y;
    EXPECT_EQ(s.left != 0, c.left) << c.x << "," << c.y;
    EXPECT_EQ(s.right != 0, c.right) << c.x << "," << c.y;
  }
  SystemState.leftStickDirections = 0;
  EXPECT_EQ(Poll().down, 0);
  SystemState.leftStickDirections = 1;
  // With the pad disabled its axis reads 0 although the device still holds -50, and the triggers
  // show -1 as they do without data.
  Game_InputState.padEnabled = 0;
  EXPECT_EQ(Poll().down, 0);
  EXPECT_EQ(Game_InputState.padY, 0);
  EXPECT_EQ(Game_InputState.rightTrigger, -1);
}

TEST_F(InputTest, TriggersAndPadButtonsDriveTheActions) {
  raw().padPresent = true;
  raw().xinput = true;
  raw().leftTrigger = 10;
  raw().rightTrigger = 9;
  raw().padBits = 0x20;  // button 2: cancel by default
  const GameInput_StateRecord& s = Poll();
  // The left trigger at 10 adds 0x4000 to the button bits 0x20, while the right one at 9 adds
  // nothing. The exact trigger values are still reported separately.
  EXPECT_EQ(s.padBits, 0x4020u);
  EXPECT_EQ(s.leftTrigger, 10);
  EXPECT_EQ(s.rightTrigger, 9);
  EXPECT_TRUE(s.triggerHeld && s.cancelHeld && !s.decideHeld);
  // A pad that is not an XInput pad: no trigger bits, triggers -1.
  raw().xinput = false;
  EXPECT_EQ(Poll().padBits, 0x20u);
  EXPECT_EQ(Game_InputState.leftTrigger, -1);
  EXPECT_EQ(Game_InputState.triggerHeld, 0);
}

TEST_F(InputTest, MouseButtonsCountOnlyPressesThatStartOnTheScreen) {
  raw().mouseX = -5;
  raw().mouseY = 100;
  raw().buttons = 1;
  EXPECT_EQ(Poll().mouseLeftHeld, 0);
  raw().buttons = 0;
  // The button has to be seen up once; otherwise the next poll would find the ignored press still
  // held and not a new one.
  Poll();
  raw().mouseX = 640;  // the right edge is inside
  raw().buttons = 1 | 2;
  const GameInput_StateRecord& s = Poll();
  EXPECT_TRUE(s.mouseLeftHeld && s.mouseLeftPressed && s.mouseRightHeld && s.mouseRightPressed);
  EXPECT_EQ(s.mouseX, 640);
  raw().mouseX = 900;  // dragged out: still held, no new press
  const GameInput_StateRecord& t = Poll();
  EXPECT_TRUE(t.mouseLeftHeld && !t.mouseLeftPressed);
  // The game position stays at the edge while mouseRawX follows the pointer out to 900.
  EXPECT_EQ(t.mouseX, 640);
  EXPECT_EQ(t.mouseRawX, 900);
  raw().buttons = 4;
  const GameInput_StateRecord& u = Poll();
  EXPECT_FALSE(u.mouseLeftHeld || u.mouseMiddleHeld);  // a press outside is ignored
}

// Window coordinates are divided by the scale and the fraction is dropped: 481 / 2 gives 240.
// Movement is measured in these scaled units, so going from 640 to 600 is 300 - 320 = -20.
TEST_F(InputTest, MousePositionScaleAndMovement) {
  App_ScreenScale = 2;
  raw().mouseX = 640;
  raw().mouseY = 481;
  const GameInput_StateRecord& s = Poll();
  EXPECT_EQ(s.mouseX, 320);
  EXPECT_EQ(s.mouseY, 240);
  EXPECT_EQ(s.mouseDX, 320);
  raw().mouseX = 600;
  raw().mouseY = 100;
  const GameInput_StateRecord& t = Poll();
  EXPECT_EQ(t.mouseDX, -20);
  EXPECT_EQ(t.mouseDY, -190);
  // While the window is inactive the position stays, a simulated coordinate still moves it.
  raw().active = 0;
  raw().mouseX = 0;
  // A simulated coordinate is in window units as well, so 50 becomes 25. It is used for one poll
  // and then goes back to -1000, which stands for none.
  Game_InputState.simulatedMouseY = 50;
  const GameInput_StateRecord& u = Poll();
  EXPECT_EQ(u.mouseX, 300);
  EXPECT_EQ(u.mouseY, 25);
  EXPECT_EQ(u.simulatedMouseY, -1000);
}

// The first two polls give 0 because too few active ones came before them. The inactive fourth
// poll also silences the fifth and sixth, and the seventh is the first to have two active polls
// behind it again.
TEST_F(InputTest, WheelNeedsTheWindowActiveInTheTwoPreviousPolls) {
  const struct {
    int active, wheel, expected;
  } steps[] = {{1, 1, 0}, {1, 1, 0}, {1, 2, 2}, {0, 3, 0}, {1, 1, 0}, {1, 1, 0}, {1, -1, -1}};
  int n = 0;
  for (const auto& st : steps) {
    raw().active = st.active;
    raw().wheel = st.wheel;
    EXPECT_EQ(Poll().wheel, st.expected) << "poll " << ++n;
  }
  Game_InputState.simulatedWheelOn = 1;
  Game_InputState.simulatedWheel = 5;
  // The device still reports -1 here, so a result of 5 shows that the simulated value replaces the
  // real one; a sum would be 4.
  EXPECT_EQ(Poll().wheel, 5);
}

TEST_F(InputTest, CursorHidesOverTheScreenWhenTheSettingIsOff) {
  raw().mouseY = 10;
  Poll();
  EXPECT_TRUE(raw().calls.size() == 1 && raw().calls[0] == "deadZone(0.150000)");  // setting on: untouched
  raw().calls.clear();
  SystemState.mousePointer = 0;
  Poll();
  raw().mouseY = -1;
  Poll();
  raw().mouseY = -2;
  Poll();
  raw().active = 0;
  Poll();
  // One call per active poll: hidden at y 10, shown at -1 and shown again at -2, without regard to
  // the state it already has. The inactive poll makes no call.
  EXPECT_EQ(raw().calls, (std::vector<std::string>{"cursor(0)", "cursor(1)", "cursor(1)"}));
}

// The press itself is no tick. The first tick comes in the 16th poll of holding and the next ones
// every 5 polls.
TEST_F(InputTest, DecideRepeatsAtSixteenTwentyOneTwentySix) {
  raw().Press({kZ});
  std::vector<int> news, ticks;
  for (int poll = 1; poll <= 30; ++poll) {
    const GameInput_StateRecord& s = Poll();
    if (s.decidePressed) news.push_back(poll);
    if (s.decideRepeatTick) ticks.push_back(poll);
  }
  EXPECT_EQ(news, std::vector<int>{1});
  EXPECT_EQ(ticks, (std::vector<int>{16, 21, 26}));
  raw().ReleaseAll();
  EXPECT_EQ(Poll().decideHeldFrames, 0);

  // 30 frames a second halves both settings.
  App_FrameFactor = 2;
  raw().Press({kX});
  ticks.clear();
  for (int poll = 1; poll <= 13; ++poll)
    if (Poll().cancelRepeatTick) ticks.push_back(poll);
  EXPECT_EQ(ticks, (std::vector<int>{8, 10, 12}));
}

// Unlike the action ticks, a direction's repeat flag is also set in the poll where it changes. The
// change at poll 4 restarts the wait, so the next repeat is 16 polls later at 20; counted from
// poll 1 it would have come at 17.
TEST_F(InputTest, DirectionsRepeatAfterTheyLastChanged) {
  raw().Press({kRight});
  std::vector<int> four, eight;
  for (int poll = 1; poll <= 24; ++poll) {
    if (poll == 4) raw().Press({kDown});  // the eight-way direction changes: the count restarts
    const GameInput_StateRecord& s = Poll();
    if (s.fourWayRepeat) four.push_back(poll);
    if (s.eightWayRepeat) eight.push_back(poll);
  }
  EXPECT_EQ(four, (std::vector<int>{1, 4, 20}));
  EXPECT_EQ(eight, (std::vector<int>{1, 4, 20}));
  EXPECT_EQ(Game_InputState.fourWayRepeat, 0);
  EXPECT_EQ(Game_InputState.verticalRepeat, 0);
}

TEST_F(InputTest, ConfiguredKeysAndTheirRange) {
  SystemState.keyDecide = 100 + kC;
  SystemState.keySub = 100 + kZ;
  raw().Press({kC});
  EXPECT_TRUE(Poll().decideHeld && !Game_InputState.subHeld);
  raw().ReleaseAll();
  Poll();
  // Codes outside 100-355 (a save can hold them) are no key.
  for (int32_t bad : {99, 356, -2147483647 - 1, 2147483647}) {
    // These lie just outside the range or at the ends of the integer type. Keys 0 and 255 are held
    // because a code wrapped to a byte would land there: 99 - 100 = -1 becomes 255, and 356 - 100
    // = 256 becomes 0.
    SystemState.keyDecide = bad;
    raw().Press({0, 255});
    EXPECT_EQ(Poll().decideHeld, 0) << bad;
  }
  // The fixed keys of each action.
  const struct {
    int key;
    bool decide, cancel, sub;
  } cases[] = {{GameInput_KeyEnter, true, false, false},     {GameInput_KeySpace, true, false, false},
               {GameInput_KeyNumpadEnter, true, false, false}, {GameInput_KeyEsc, false, true, false},
               {GameInput_KeyInsert, false, true, false},    {GameInput_KeyBackspace, false, true, false},
               {GameInput_KeyNumpad0, false, true, false},   {GameInput_KeyRightShift, false, false, true},
               {GameInput_KeyKanji, false, false, false}};
  // A fresh state brings back the default keys; keyDecide still holds the last bad code and keySub
  // still points to Z.
  SystemState = Game_SystemState();
  for (const auto& c : cases) {
    raw().ReleaseAll();
    Poll();
    raw().Press({c.key});
    const GameInput_StateRecord& s = Poll();
    EXPECT_EQ(s.decideHeld != 0, c.decide) << c.key;
    EXPECT_EQ(s.cancelHeld != 0, c.cancel) << c.key;
    EXPECT_EQ(s.subHeld != 0, c.sub) << c.key;
  }
}

// There are two separate masks: keyEnabled hides a key from everything that reads keys, while
// enabled blocks one action and leaves the key visible. Both stay set from poll to poll, whereas
// simulated keys are used up by one.
TEST_F(InputTest, EnableFlagsMaskAndSimulatedKeysAdd) {
  GameInput_StateRecord& in = Game_InputState;
  in.keyEnabled[kZ] = 0;
  in.enabled[GameInput_Up] = 0;
  raw().Press({kZ, kUp});
  const GameInput_StateRecord& s = Poll();
  EXPECT_FALSE(s.keys[kZ] || s.decideHeld || s.up);
  in.simulatedKeys[kX] = 1;
  in.simulatedKeys[GameInput_KeyEnter] = 1;
  in.enabled[GameInput_Cancel] = 0;
  const GameInput_StateRecord& t = Poll();
  EXPECT_EQ(t.keys[kX], 1);
  EXPECT_EQ(t.cancelHeld, 0);  // the key is there, the action is not enabled
  EXPECT_EQ(t.decideHeld, 1);  // Enter
  EXPECT_EQ(t.textInputEnd, 1);
  EXPECT_EQ(t.simulatedKeys[kX], 0);
  EXPECT_EQ(Poll().textInputEnd, 0);
}

// Pressed and Released each last for the single poll in which the key changes, and Held covers the
// polls in between.
TEST_F(InputTest, FunctionKeyEdges) {
  raw().Press({kF10, GameInput_KeyF12, GameInput_KeyPrintScreen, GameInput_KeyEsc});
  const GameInput_StateRecord& s = Poll();
  EXPECT_TRUE(s.f10Held && s.f10Pressed && !s.f10Released && s.f12Pressed && s.printPressed && s.escapePressed);
  const GameInput_StateRecord& t = Poll();
  EXPECT_TRUE(t.f10Held && !t.f10Pressed && t.printHeld && !t.printPressed && !t.escapePressed);
  raw().ReleaseAll();
  const GameInput_StateRecord& u = Poll();
  EXPECT_TRUE(!u.f10Held && u.f10Released && !u.f12Held);
  EXPECT_EQ(Poll().f10Released, 0);
}

// The recording is run-length coded: codes holds the lengths and values the input bits, here 1 for
// up plus 16 for decide. 500 equal polls become two full runs of 240, with the remaining 20 still
// open in runLength.
TEST_F(InputTest, ReplayRecordsRunsOfAtMost240) {
  Game_Replay& r = Replay_Live;
  const size_t before = r.codes.size();
  raw().Press({kUp, kZ});
  for (int i = 0; i < 500; ++i) Poll();
  ASSERT_EQ(r.codes.size(), before + 2);
  EXPECT_EQ(r.codes[before], 240);
  EXPECT_EQ(r.codes[before + 1], 240);
  EXPECT_EQ(r.values[before], 1 + 16);
  EXPECT_EQ(r.values[before + 1], 1 + 16);
  EXPECT_EQ(r.runLength, 20);
  raw().ReleaseAll();
  Poll();
  // A different value closes the open run, so its 20 polls are stored now and a new run begins
  // with value 0.
  EXPECT_EQ(r.codes.back(), 20);
  EXPECT_EQ(r.runValue, 0);
}

TEST_F(InputTest, PlaybackTakesDirectionsAndActionsFromTheRecording) {
  // Record: 3 frames right + decide, 2 frames nothing, 1 frame up.
  for (int i = 0; i < 3; ++i) {
    raw().Press({kRight, kZ});
    Poll();
  }
  raw().ReleaseAll();
  Poll();
  Poll();
  raw().Press({kUp});
  Poll();
  raw().ReleaseAll();
  Poll();
  // The last run is still open and not yet in codes; without this flush playback would lack the
  // final empty frame.
  Replay_FlushRun(Replay_Live);
  Replay_Live.playbackPosition = 0;
  Replay_PlaybackOn = 1;

  // Played back while the live keys say something else.
  raw().Press({kLeft, kX});
  std::vector<int> eight, decide;
  for (int i = 0; i < 7; ++i) {
    const GameInput_StateRecord& s = Poll();
    eight.push_back(s.eightWay);
    // The recording stores what was held, so presses are worked out again during playback: three
    // frames of held decide give one press, in the first.
    decide.push_back(s.decidePressed);
    EXPECT_EQ(s.cancelHeld, 0);
    EXPECT_EQ(s.cancelLive, 1);  // the live actions still read the keys
  }
  EXPECT_EQ(eight, (std::vector<int>{6, 6, 6, 0, 0, 8, 0}));
  EXPECT_EQ(decide, (std::vector<int>{1, 0, 0, 0, 0, 0, 0}));
  // Played out and told to stop: the poll changes nothing.
  while (!Replay_Ended) Poll();
  // No direction has the value 42, so finding it unchanged after the poll proves that eightWay was
  // not written.
  Game_InputState.eightWay = 42;
  Poll();
  EXPECT_EQ(Game_InputState.eightWay, 42);
  Replay_PlaybackOn = 0;
  Replay_Ended = 0;
}

TEST_F(InputTest, TitleResetRestoresTheStartState) {
  GameInput_StateRecord& in = Game_InputState;
  raw().Press({kUp, kZ});
  Poll();
  in.keyEnabled[7] = 0;
  in.enabled[GameInput_Sub] = 0;
  in.walkEnabled[GameInput_Decide] = 0;
  // Each of these is switched off first, since a reset that skipped one would otherwise go
  // unnoticed.
  in.mouseEnabled = in.padEnabled = in.povUsable = 0;
  in.simulatedMouseX = 3;
  in.hatRaw = 9000;
  App_ResetGlobals();
  EXPECT_EQ(in.keyEnabled[7], 1);
  EXPECT_EQ(in.enabled[GameInput_Sub], 1);
  EXPECT_EQ(in.walkEnabled[GameInput_Decide], 1);
  EXPECT_TRUE(in.mouseEnabled && in.padEnabled && in.povUsable);
  EXPECT_EQ(in.simulatedMouseX, -1000);
  EXPECT_EQ(in.hatRaw, -1);
  EXPECT_EQ(in.keys[kZ], 0);
  EXPECT_EQ(in.latchUp, 0);
  EXPECT_EQ(in.decideHeldFrames, 0);
  // What the reset leaves alone the next poll recomputes.
  EXPECT_EQ(in.decideHeld, 1);
  const GameInput_StateRecord& s = Poll();
  // The direction comes from the latch and not from the held key. The reset cleared latchUp, and
  // only a new press sets it again, while the held count of decide simply starts over at 1.
  EXPECT_EQ(s.vertical, 0);  // up is still held, not newly pressed: no latch until pressed again
  EXPECT_EQ(s.decideHeldFrames, 1);
}

}  // namespace
