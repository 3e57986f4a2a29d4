// What a game's script makes pictures hold counts against the script budget, every loop over a
// count a script gives looks at a pending close or signal, what cannot get memory fails alone and
// leaves the list whole, and the effect codes stay defined at the ends of the int32 range.
#include <climits>
#include <csignal>
#include <iterator>
#include <random>

#include "CommandHandlers.h"
#include "HangGuard.h"
#include "PictureTestUtil.h"
#include "ScriptBudget.h"
#include "ShortOfMemory.h"
#include "shell/GameIni.h"
#include "vzplat/WinUser.h"

namespace picturetest {
namespace {

class PictureBudgetTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WritePattern("a.bmp", 16, 8);
    WritePattern("b.bmp", 100, 50);
    VzRun_TakeReports();
  }
  void TearDown() override {
    vzplat::Process_SetTerminationSignalForTest(0);
    SoftModeFlag = 0;
    PictureTest::TearDown();
    ScriptBudget_SetLimit(-1);
  }
  // The budget left to the pictures: what is used now (the pictures and whatever else holds a
  // part) and `bytes` more.
  static void LeaveBudget(int64_t bytes) { ScriptBudget_SetLimit(ScriptBudget_Used() + bytes); }
  static void ShowSquares(int32_t first, int32_t last) {
    const int32_t size = 4, zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
    Picture_ShowRange(first, last, "<SQUARE>", size, size, zero, zero, one, full, zero, zero, hundred, hundred, zero,
                      zero, keep, zero, zero, true);
  }
  static void ShowRange(int32_t first, int32_t last, const std::string& name) {
    const int32_t zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
    Picture_ShowRange(first, last, name, one, one, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero,
                      keep, zero, zero, false);
  }
  static size_t CountReports(const char* part) {
    size_t n = 0;
    for (const std::string& line : FirstLines()) n += line.find(part) != std::string::npos;
    return n;
  }
  static constexpr const char* kShort = "【メモリ】";
};

// ---- Copies --------------------------------------------------------------------------------------

// Copies of a picture with parked commands are charged with what each holds: past the budget the
// copy command ends with one report, the budget never passed, and the game goes on; a clear
// gives every byte back.
TEST_F(PictureBudgetTest, CopiesWithParkedCommandsStopAtTheBudget) {
  const int64_t base = ScriptBudget_Used();
  Game_Picture& source = ShowOn(1, "a.bmp");
  for (int i = 0; i < 1000; ++i) Picture_Erase(source, 0, INT32_MAX, Picture_KeepColour);
  Update();
  // Each copy holds at least its thousand commands of four integers: a megabyte holds fewer
  // than a hundred and fifty of them.
  LeaveBudget(1 << 20);
  Picture_RunEffectCommand(2, 1001, 15, 1, 0, 0, 0);
  const size_t made = PictureList.pictures.size() - 1;
  EXPECT_GT(made, 0u);
  EXPECT_LT(made, static_cast<size_t>((1 << 20) / (1000 * 4 * sizeof(int32_t))));
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  for (const Game_Picture& p : PictureList.pictures) EXPECT_EQ(p.delayCommands.size(), 1000u) << p.number;
  EXPECT_EQ(CountReports(kShort), 1u);
  // What fits goes on: a move of the source and an erase of a copy.
  Picture_Move(*Find(1), 50, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 0, 0);
  EXPECT_EQ(Find(1)->xTo, 50);
  Update();
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  PictureList_Clear(false);
  EXPECT_EQ(ScriptBudget_Used(), base) << "nothing left held by the pictures";
}

// Past the running list's limit of parked commands a copy comes without them and keeps no room
// for them; the source keeps its own.
TEST_F(PictureBudgetTest, CopiesPastTheParkLimitHoldNoRoomForCommands) {
  Game_Picture& big = ShowOn(1, "a.bmp");
  for (int64_t i = 0; i < Picture_ParkLimit - 10; ++i) Picture_Erase(big, 0, INT32_MAX, Picture_KeepColour);
  Picture_RunEffectCommand(2, 4, 15, 1, 0, 0, 0);
  for (int32_t n : {2, 3, 4}) {
    EXPECT_TRUE(Find(n)->delayCommands.empty()) << n;
    EXPECT_EQ(Find(n)->delayCommands.capacity(), 0u) << n;
    EXPECT_EQ(Find(n)->delayStrings.capacity(), 0u) << n;
  }
  EXPECT_EQ(Find(1)->delayCommands.size(), static_cast<size_t>(Picture_ParkLimit - 10));
}

// Once the program is about to end (a termination signal here; the window's close alike) a copy,
// a range show and a filter over a range stop before their next picture, and the update before
// its next.
TEST_F(PictureBudgetTest, RangeLoopsStopOnceTheEndIsPending) {
  ShowOn(1, "a.bmp");
  Picture_Erase(*Find(1), 0, 5, Picture_KeepColour);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  Picture_RunEffectCommand(2, 1001, 15, 1, 0, 0, 0);
  ShowSquares(2000, 2999);
  Picture_RunEffectCommand(1, 1, 24, 0, 0, 0, 0);
  Update(10);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1}));
  ASSERT_NE(Find(1), nullptr);
  EXPECT_EQ(Find(1)->filterGraph, -1);
  EXPECT_TRUE(Find(1)->filters.empty());
  EXPECT_EQ(Find(1)->delayCommands.size(), 1u) << "no update ran the parked erase";
  // With the end no longer pending the same commands run.
  Picture_RunEffectCommand(2, 11, 15, 1, 0, 0, 0);
  Picture_RunEffectCommand(1, 1, 24, 0, 0, 0, 0);
  EXPECT_EQ(PictureList.pictures.size(), 11u);
  EXPECT_NE(Find(1)->filterGraph, -1);
}

// A frame drawing many pictures stops before its next one once the program is about to end, and
// draws them all once it is not.
TEST_F(PictureBudgetTest, AFrameDrawsNoFurtherPictureOnceTheEndIsPending) {
  ShowSquares(1, 300);
  Update();
  auto drawn = [] {
    size_t n = 0;
    for (const Game_Picture& p : PictureList.pictures) n += p.drawnRect[0] != -100.0;
    return n;
  };
  ASSERT_EQ(drawn(), 0u);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  PictureList_DrawLayer(0);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(drawn(), 0u);
  PictureList_DrawLayer(0);
  EXPECT_EQ(drawn(), 300u);
}

// A picture's commands that fall due together stop once the end is pending, the first among them
// too: a queue of many due commands is no frame that runs on past a close.
TEST_F(PictureBudgetTest, APicturesDueCommandsStopOnceTheEndIsPending) {
  Game_Picture& p = ShowOn(1, "a.bmp");
  for (int32_t x : {10, 20, 30})
    Picture_Move(p, x, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
                 Picture_KeepColour, 1, 0);
  Update();  // their delay counts down: all three are due at the next update
  ASSERT_EQ(p.delayCommands.size(), 3u);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  Picture_UpdateFrame(p);
  vzplat::Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(p.delayCommands.size(), 3u);
  EXPECT_EQ(p.xTo, 0);
  Picture_UpdateFrame(p);
  EXPECT_TRUE(p.delayCommands.empty());
  EXPECT_EQ(p.xTo, 30);
}

// The picture command's move, erase and cancel over a range stop alike while the end is pending,
// and run once it is not.
TEST_F(PictureBudgetTest, PictureCommandRangesStopOnceTheEndIsPending) {
  ShowSquares(1, 3);
  for (int32_t n = 1; n <= 3; ++n) Picture_Erase(*Find(n), 0, 5, Picture_KeepColour);
  auto run = [](std::vector<int32_t> args) {
    Game_EventCommand c = interptest::Cmd(0, std::move(args), {});
    Game_CommandInterpreter r;
    r.current = &c;
    EXPECT_TRUE(Interp_CmdPicture(r));
  };
  constexpr int32_t kRange = 1 << 24, kChannels = 1 << 25;
  const std::vector<int32_t> move{150, 1 | kRange, 1, 0, 0, 0, Picture_Keep, Picture_Keep, 50, 0, 100, 0, 0,
                                  kChannels, 0, 3, 100, 100, 100};
  const std::vector<int32_t> erase{150, 2 | kRange, 1, 0, 0, 0, 3}, cancel{150, 3 | kRange, 1, 3};
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  for (const std::vector<int32_t>& args : {cancel, move, erase}) run(args);
  vzplat::Process_SetTerminationSignalForTest(0);
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_EQ(Find(n)->delayCommands.size(), 1u) << n;
    EXPECT_EQ(Find(n)->xTo, 0) << n;
    EXPECT_EQ(Find(n)->erasing, 0) << n;
  }
  run(cancel);
  run(move);
  run(erase);
  for (int32_t n = 1; n <= 3; ++n) {
    EXPECT_TRUE(Find(n)->delayCommands.empty()) << n;
    EXPECT_EQ(Find(n)->xTo, 50) << n;
    EXPECT_EQ(Find(n)->erasing, 1) << n;
  }
}

// A copy of a filtered picture gets its filter image from its source's, not by applying every
// filter again: two hundred copies of a picture with twenty thousand filters take what two
// hundred images take, where four million filter passes over the image would run for many
// minutes. Each copy shows what its source shows, from an image of its own.
TEST_F(PictureBudgetTest, CopiesOfAManyTimesFilteredPictureTakeOnePassEach) {
  WritePattern("c.bmp", 200, 100);
  Game_Picture& p = ShowOn(1, "c.bmp");
  for (int i = 0; i < 19999; ++i) Picture_RunEffectCommand(1, 1, 24, 0, 0, 0, 0);  // negatives
  Picture_RunEffectCommand(1, 1, 21, 90, 0, 0, 0);                                 // a hue turn
  ASSERT_EQ(p.filters.size(), 20000u);
  auto shown = [](int32_t number) {
    for (Game_Picture& q : PictureList.pictures) q.dead = q.number != number;
    ClearScreen(0);
    PictureList_DrawLayer(0);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 100; y += 7)
      for (int x = 0; x < 200; x += 9) pixels.push_back(Pixel(x, y));
    return pixels;
  };
  const std::vector<uint32_t> source = shown(1);
  ASSERT_NE(source[0], 0u);
  ASSERT_NE(source[0], 0xFFFFFF ^ Rgb(At(0, 0))) << "an odd number of negatives and a hue turn";
  {
    const vztest::HangGuard guard("200 copies of a picture with 20,000 filters", std::chrono::seconds(120));
    Picture_RunEffectCommand(2, 201, 15, 1, 0, 0, 0);
  }
  ASSERT_EQ(PictureList.pictures.size(), 201u);
  for (int32_t n : {2, 201}) {
    EXPECT_EQ(shown(n), source) << n;
    EXPECT_EQ(Find(n)->filters.size(), 20000u) << n;
    EXPECT_NE(Find(n)->filterGraph, p.filterGraph) << n;
  }
}

// ---- Filters ------------------------------------------------------------------------------------

// A picture whose private copy cannot be made (its file damaged since it was shown) fails its
// filter, reported once for the whole command however many pictures show the file; each command
// tells it again.
TEST_F(PictureBudgetTest, AFilterImageThatCannotBeMadeIsReportedOncePerCommand) {
  SoftModeFlag = 1;
  ShowRange(1, 30, "a.bmp");
  VzRun_TakeReports();
  interptest::WriteBytes(folder_.path() / "Data" / "a.bmp", {'B', 'M', 1, 2, 3});
  Picture_RunEffectCommand(1, 30, 24, 0, 0, 0, 0);
  EXPECT_EQ(CountReports("ファイル読み込みエラー"), 1u);
  for (const Game_Picture& p : PictureList.pictures) {
    EXPECT_EQ(p.filterGraph, -1) << p.number;
    EXPECT_EQ(p.filters.size(), 1u) << p.number;
  }
  Picture_RunEffectCommand(1, 30, 21, 10, 0, 0, 0);
  EXPECT_EQ(CountReports("ファイル読み込みエラー"), 1u);
}

// Filters added to one picture in a loop count against the budget, its own image with the first:
// past it the command is refused with one report a frame, and the picture keeps what it had.
TEST_F(PictureBudgetTest, FiltersAddedInALoopStopAtTheBudget) {
  Game_Picture& p = ShowOn(1, "b.bmp");
  Update();
  const int64_t base = ScriptBudget_Used();
  LeaveBudget(100 * 50 * 4 + 64 * 1024);
  size_t refused = 0;
  for (int i = 0; i < 10000; ++i) {
    Picture_RunEffectCommand(1, 1, 24, 0, 0, 0, 0);
    if (p.filters.size() != static_cast<size_t>(i + 1 - refused)) ++refused;
  }
  EXPECT_GT(p.filters.size(), 100u);
  EXPECT_GT(refused, 0u);
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  EXPECT_EQ(CountReports(kShort), 1u);
  // Removing the filters gives their bytes back at the next update, the image's among them.
  Picture_RunEffectCommand(1, 1, 27, 0, 0, 0, 0);
  Update();
  EXPECT_LT(ScriptBudget_Used(), base + 1024);
  Picture_RunEffectCommand(1, 1, 24, 0, 0, 0, 0);
  EXPECT_EQ(p.filters.size(), 1u);
}

// A filter the budget refuses ends the command over a range: the pictures after the refused one
// stay as they were, even where their own filter would have fit.
TEST_F(PictureBudgetTest, AFilterRefusedOverARangeLeavesTheRestAsTheyWere) {
  ShowOn(1, "b.bmp");  // its image copy alone takes 20,000 bytes
  ShowOn(2, "a.bmp");  // 512
  ShowOn(3, "a.bmp");
  Update();
  LeaveBudget(4096);
  Picture_RunEffectCommand(1, 3, 24, 0, 0, 0, 0);
  for (int32_t n : {1, 2, 3}) {
    EXPECT_TRUE(Find(n)->filters.empty()) << n;
    EXPECT_EQ(Find(n)->filterGraph, -1) << n;
  }
  EXPECT_EQ(CountReports(kShort), 1u);
  // With the first left out the same command fits.
  Picture_RunEffectCommand(2, 3, 24, 0, 0, 0, 0);
  for (int32_t n : {2, 3}) EXPECT_EQ(Find(n)->filters.size(), 1u) << n;
}

// Commands parked on a picture in a loop count against the budget with their texts: past it each
// is refused, reported once in the frame, and what was parked runs as ever.
TEST_F(PictureBudgetTest, CommandsParkedInALoopStopAtTheBudget) {
  Game_Picture& p = ShowOn(1, "a.bmp");
  Update();
  LeaveBudget(256 * 1024);
  const std::string text(1000, 'x');
  for (int i = 0; i < 1000; ++i)
    Picture_ShowString(p, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 2, 0, text);
  EXPECT_GT(p.delayCommands.size(), 0u);
  EXPECT_LT(p.delayCommands.size(), static_cast<size_t>(256 * 1024 / 1000));
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  EXPECT_EQ(CountReports(kShort), 1u);
  Update(3);
  EXPECT_TRUE(p.delayCommands.empty());
  EXPECT_EQ(p.textLayout.sourceText, text);
}

// A parked show charges what it makes its picture hold when its delay runs out, as the show given
// at once would: past the budget the rest fail, reported, and the update never passes the budget.
TEST_F(PictureBudgetTest, ParkedShowsCountWhatTheyMakeThePictureHold) {
  LeaveBudget(1 << 20);
  const std::string text(2048, 'x');
  const int32_t zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464, first = 1, last = 2000, delay = 1;
  Picture_ShowStringRange(first, last, text, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero, keep,
                          delay, zero);
  const auto count = [&](auto&& which) {
    return static_cast<size_t>(std::count_if(PictureList.pictures.begin(), PictureList.pictures.end(), which));
  };
  const size_t parked = count([](const Game_Picture& p) { return p.delayCommands.size() == 1; });
  EXPECT_GT(parked, 100u);
  VzRun_TakeReports();
  Update(3);
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  const size_t shown = count([&](const Game_Picture& p) { return p.textLayout.sourceText == text; });
  EXPECT_GT(shown, 0u);
  EXPECT_LT(shown, parked);
  EXPECT_GE(CountReports(kShort), 1u);
}

// ---- Range shows --------------------------------------------------------------------------------

// Range shows in a loop count every picture they make against the budget: past it the command
// ends, reported, the budget never passed; what was shown stays and the game goes on.
TEST_F(PictureBudgetTest, RangeShowsInALoopStopAtTheBudget) {
  LeaveBudget(8 << 20);
  for (int32_t k = 0; k < 10; ++k) ShowSquares(k * 10000, k * 10000 + 9999);
  const size_t shown = PictureList.pictures.size();
  EXPECT_GT(shown, 1000u);
  EXPECT_LT(shown, static_cast<size_t>((8 << 20) / sizeof(Game_Picture)) + 1);
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
  EXPECT_GE(CountReports(kShort), 1u);
  // The shown ones are whole and in order; showing them again takes nothing more.
  EXPECT_EQ(PictureList.pictures.back().number, static_cast<int32_t>(shown) - 1);
  const int64_t used = ScriptBudget_Used();
  ShowSquares(0, static_cast<int32_t>(shown) - 1);
  EXPECT_EQ(PictureList.pictures.size(), shown);
  EXPECT_EQ(ScriptBudget_Used(), used);
  // Texts count with their bytes: a megabyte a picture fits a few times in eight.
  PictureList_Clear(false);
  LeaveBudget(8 << 20);
  const std::string text(1 << 20, 'x');
  const int32_t zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464, first = 1, last = 100;
  Picture_ShowStringRange(first, last, text, zero, zero, one, full, zero, zero, hundred, hundred, zero, zero, keep,
                          zero, zero);
  EXPECT_GT(PictureList.pictures.size(), 0u);
  EXPECT_LT(PictureList.pictures.size(), 8u);
  EXPECT_LE(ScriptBudget_Used(), ScriptBudget_Limit());
}

// What a show makes its picture hold past the estimate taken before it (an image cut into 5,000
// cells holds their list) is charged once the show is done: a range of such shows stops at the
// budget, with one report, where the estimate alone would have let all thirty in.
TEST_F(PictureBudgetTest, WhatAShowHoldsPastItsEstimateIsCharged) {
  LeaveBudget(64 * 1024);
  const int32_t first = 1, last = 30, cellsX = 100, cellsY = 50, zero = 0, one = 1, full = 255, hundred = 100,
                keep = 0x646464;
  Picture_ShowRange(first, last, "b.bmp", cellsX, cellsY, zero, zero, one, full, zero, zero, hundred, hundred, zero,
                    zero, keep, zero, zero, false);
  ASSERT_FALSE(PictureList.pictures.empty());
  ASSERT_EQ(PictureList.pictures.front().cellGraphs.size(), 5000u);
  // Each holds 20,000 bytes of cells at least: no more than three fit in 64 KiB, and the show that
  // passed the budget is the last one made.
  EXPECT_LE(PictureList.pictures.size(), 4u);
  EXPECT_EQ(CountReports(kShort), 1u);
}

// A range show of an image that does not load looks for it and reports it once for the whole
// range, not once a picture: a hundred thousand pictures of a missing file are one lookup. The
// pictures die as each would alone, and the next command looks and reports again.
TEST_F(PictureBudgetTest, AnImageThatDoesNotLoadIsReportedOncePerRange) {
  const std::vector<std::string> broken = {"missing.png", "c.bmp"};
  interptest::WriteBytes(folder_.path() / "Data" / "c.bmp", {'B', 'M', 1, 2, 3});
  for (const std::string& name : broken) {
    SCOPED_TRACE(name);
    ShowRange(1, 20000, name);
    EXPECT_EQ(CountReports("ファイル読み込みエラー"), 1u);
    for (const Game_Picture& p : PictureList.pictures) ASSERT_EQ(p.dead, 1) << p.number;
    Update();
    EXPECT_TRUE(PictureList.pictures.empty());
    ShowRange(5, 6, name);
    EXPECT_EQ(CountReports("ファイル読み込みエラー"), 1u);
  }
  // An image that loads beside it is not taken for the missing one.
  ShowRange(1, 2, "missing.png");
  ShowRange(3, 4, "a.bmp");
  Update();
  ASSERT_EQ(PictureList.pictures.size(), 2u);
  EXPECT_EQ(PictureList.pictures[0].number, 3);
}

// ---- Memory short -------------------------------------------------------------------------------

// A parked command that cannot get memory when its delay runs out fails alone, reported with its
// picture's number: the update goes on with the other pictures and the game with its frames.
TEST_F(PictureBudgetTest, AParkedCommandThatCannotGetMemoryFailsAlone) {
  Game_Picture& a = Make(1);
  Picture_ShowString(a, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 1, 0, std::string(1 << 20, 'x'));
  Show s;
  s.frames = 4, s.x = 100;
  ShowOn(2, "a.bmp");
  ShowOn(2, "a.bmp", s);
  Update();
  {
    const vztest::ShortOfMemory shortOfMemory(512 * 1024);
    Update();
  }
  EXPECT_EQ(CountReports("ID1"), 1u);
  EXPECT_TRUE(Find(1)->textLayout.sourceText.empty());
  EXPECT_EQ(Picture_GetProperty(*Find(2), 0), 50) << "picture 2 went on moving";
  Update(2);
  EXPECT_EQ(Picture_GetProperty(*Find(2), 0), 100);
}

// A picture whose drawing cannot get memory (its text laid out again, copied whole) is left out
// of the frame, reported with its number; the pictures after it draw as they would alone.
TEST_F(PictureBudgetTest, APictureWhoseDrawCannotGetMemoryFailsAlone) {
  Game_Picture& text = Make(1);
  Picture_ShowString(text, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, std::string(1 << 20, 'x'));
  Show s;
  s.x = 100, s.y = 100;
  ShowOn(2, "a.bmp", s);
  Update();
  ClearScreen(0);
  text.dead = 1;
  PictureList_DrawLayer(0);
  text.dead = 0;
  const uint32_t alone = Pixel(103, 103);
  ASSERT_NE(alone, 0u);
  VzRun_TakeReports();
  std::string().swap(text.textLayout.laidOutText);
  ClearScreen(0);
  {
    const vztest::MemoryCap cap(vztest::g_liveBytes + 256 * 1024);
    PictureList_DrawLayer(0);
  }
  EXPECT_EQ(CountReports("ID1"), 1u);
  EXPECT_EQ(Pixel(103, 103), alone);
  EXPECT_EQ(Pixel(5, 5), 0u);
}

// The list's sequence, edited when memory is short, stays whole: an insert into a full run (a
// split), into one with room, or an append that starts a run is left undone whichever of its
// allocations fails, and the same insert then succeeds; a removal (each frame's, of the pictures
// that ended) never fails, its runs left unpacked when packing cannot have memory. A list left
// with an empty run or a lost picture would crash the next frame's walk over it.
TEST(PictureListSequence, AnEditShortOfMemoryLeavesItAsItWas) {
  std::mt19937 random(11);
  IndexedSeq<int> seq;
  std::vector<int> model;
  auto same = [&] {
    ASSERT_EQ(seq.size(), model.size());
    ASSERT_EQ(std::vector<int>(seq.begin(), seq.end()), model);
    for (size_t i = 0; i < model.size(); i += 97) ASSERT_EQ(seq[i], model[i]) << i;
  };
  int next = 0;
  for (; next < 2048; ++next) {  // four full runs
    seq.push_back(next);
    model.push_back(next);
  }
  for (int round = 0; round < 60; ++round) {
    const int kind = round % 4;
    const size_t at = kind == 1 ? model.size() : random() % (model.size() + 1);
    const int k = 3 + round % 5;
    auto gone = [k](int v) { return v % k == 0; };
    for (long n = 0;; ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + ", allocation " + std::to_string(n));
      bool failed = false;
      {
        const vztest::FailingAllocation fail(n);
        try {
          if (kind == 2)
            seq.erase_if(gone);
          else
            seq.insert(at, next);
        } catch (const std::bad_alloc&) {
          failed = true;
        }
      }
      if (failed) {
        ASSERT_NO_FATAL_FAILURE(same());
        ASSERT_EQ(seq.FirstNotBelow(0, next), model.size()) << "the keys stand as they were";
        continue;
      }
      if (kind == 2)
        model.erase(std::remove_if(model.begin(), model.end(), gone), model.end());
      else
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next++);
      ASSERT_NO_FATAL_FAILURE(same());
      break;
    }
    // Grown back past four runs' worth now and then, so that inserts meet full runs again.
    while (kind == 3 && model.size() < 2300) {
      seq.insert(model.size() / 2, next);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2), next++);
    }
  }
}

// ---- Extreme values ----------------------------------------------------------------------------

using Field = int32_t Game_PictureEffects::*;
constexpr Field kEffectFields[] = {
    &Game_PictureEffects::flashColour,      &Game_PictureEffects::flashTotal,
    &Game_PictureEffects::flashLeft,        &Game_PictureEffects::glowColour,
    &Game_PictureEffects::glowTotal,        &Game_PictureEffects::glowLeft,
    &Game_PictureEffects::effectTintTo,     &Game_PictureEffects::effectTintFrom,
    &Game_PictureEffects::effectTintTotal,  &Game_PictureEffects::effectTintLeft,
    &Game_PictureEffects::shiftXTo,         &Game_PictureEffects::shiftXFrom,
    &Game_PictureEffects::shiftYTo,         &Game_PictureEffects::shiftYFrom,
    &Game_PictureEffects::shiftTotal,       &Game_PictureEffects::shiftLeft,
    &Game_PictureEffects::shakeX,           &Game_PictureEffects::shakeY,
    &Game_PictureEffects::shakeCount,       &Game_PictureEffects::shakePeriod,
    &Game_PictureEffects::shakePhase,       &Game_PictureEffects::zoomPointXTo,
    &Game_PictureEffects::zoomPointXFrom,   &Game_PictureEffects::zoomPointYTo,
    &Game_PictureEffects::zoomPointYFrom,   &Game_PictureEffects::pointZoomTo,
    &Game_PictureEffects::pointZoomFrom,    &Game_PictureEffects::pointZoomTotal,
    &Game_PictureEffects::pointZoomLeft,    &Game_PictureEffects::blinkColour,
    &Game_PictureEffects::blinkPeriod,      &Game_PictureEffects::blinkPhase,
    &Game_PictureEffects::blinkMode,        &Game_PictureEffects::zoomPulseX,
    &Game_PictureEffects::zoomPulseY,       &Game_PictureEffects::zoomPulsePhase,
    &Game_PictureEffects::zoomPulsePeriod,  &Game_PictureEffects::zoomPulsePause,
    &Game_PictureEffects::cellAnimFirst,    &Game_PictureEffects::cellAnimLast,
    &Game_PictureEffects::cellAnimWait,     &Game_PictureEffects::cellAnimInterval,
    &Game_PictureEffects::cellAnimMode,     &Game_PictureEffects::cellAnimCell,
    &Game_PictureEffects::localOffsetXTo,   &Game_PictureEffects::localOffsetXFrom,
    &Game_PictureEffects::localOffsetYTo,   &Game_PictureEffects::localOffsetYFrom,
    &Game_PictureEffects::localOffsetTotal, &Game_PictureEffects::localOffsetLeft,
    &Game_PictureEffects::zoomScaleXTo,     &Game_PictureEffects::zoomScaleXFrom,
    &Game_PictureEffects::zoomScaleYTo,     &Game_PictureEffects::zoomScaleYFrom,
    &Game_PictureEffects::zoomScaleTotal,   &Game_PictureEffects::zoomScaleLeft,
    &Game_PictureEffects::angleShiftTo,     &Game_PictureEffects::angleShiftFrom,
    &Game_PictureEffects::angleShiftTotal,  &Game_PictureEffects::angleShiftLeft,
    &Game_PictureEffects::opacityShiftTo,   &Game_PictureEffects::opacityShiftFrom,
    &Game_PictureEffects::opacityShiftTotal, &Game_PictureEffects::opacityShiftLeft,
};

// Every effect code with its values at 0, +-1 and the ends of the int32 range, on every kind of
// picture, counted down and drawn: the sanitizer build finds no undefined behaviour.
TEST_F(PictureBudgetTest, EveryEffectCodeAtTheEndsOfTheRangeStaysDefined) {
  const int32_t values[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
  auto fresh = [&](int kind) -> Game_Picture& {
    PictureList_Clear(false);
    Show s;
    switch (kind) {
      case 0: return ShowOn(1, "a.bmp", s);
      case 1: s.angle = 450; return ShowOn(1, "a.bmp", s);
      case 2: s.kind = 4, s.cellsX = 20, s.cellsY = 10; return ShowOn(1, "<SQUARE>", s);
      case 3: {
        Game_Picture& p = Make(1);
        Picture_ShowString(p, 5, 5, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "ab");
        return p;
      }
      default: {
        Game_Picture& p = Make(1);
        const int32_t corners[8] = {0, 0, 30, 0, 0, 20, 30, 20};
        Picture_ShowFreeTransform(p, 1, 1, corners, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "a.bmp");
        return p;
      }
    }
  };
  const vztest::HangGuard guard("every effect code at the ends of the range", std::chrono::seconds(600));
  for (int kind = 0; kind < 5; ++kind) {
    for (int32_t code = 0; code <= 27; ++code) {
      if (code == 15 || code == 16) continue;  // copies: their own tests
      SCOPED_TRACE("kind " + std::to_string(kind) + ", code " + std::to_string(code));
      Game_Picture* p = &fresh(kind);
      for (int32_t a : values)
        for (int32_t b : values)
          for (int32_t c : values)
            for (int32_t f : values) {
              Picture_SetEffect(*p, code, a, b, c, f);
              Picture_UpdateFrame(*p);
              Picture_Draw(*p, true);
              Picture_GetProperty(*p, 8);
            }
      VzRun_TakeReports();
    }
    // The effect block's own values at those ends too, as a save may leave them: each alone and
    // all at once, with every effect switched on.
    Game_Picture& p = fresh(kind);
    for (int32_t v : values) {
      for (size_t i = 0; i <= std::size(kEffectFields); ++i) {
        static_cast<Game_PictureEffects&>(p) = Game_PictureEffects();
        p.zoomScaleOn = p.angleOpacityShiftOn = p.localOffsetOn = 1;
        for (size_t j = 0; j < std::size(kEffectFields); ++j)
          if (i == j || i == std::size(kEffectFields)) p.*kEffectFields[j] = v;
        for (int frame = 0; frame < 2; ++frame) {
          Picture_UpdateFrame(p);
          Picture_Draw(p, true);
          Picture_GetProperty(p, 8);
        }
      }
    }
    VzRun_TakeReports();
  }
}

// A show over a running move of any length, the least int32 too, first advances it a step: a
// move with frames left ends where it aims, one with almost all of them left stays where it began.
TEST_F(PictureBudgetTest, AShowOverAMoveOfAnyLengthStepsItFirst) {
  struct Row {
    int32_t frames;
    int32_t from;  // where the next show finds the picture: 0 at the start, 100 at the end
  };
  const Row rows[] = {{INT32_MIN, 100}, {-1, 100}, {0, 100}, {1, 100}, {2, 50}, {INT32_MAX, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("frames " + std::to_string(row.frames));
    PictureList_Clear(false);
    Show s;
    ShowOn(1, "a.bmp", s);
    s.x = 100, s.frames = row.frames;
    ShowOn(1, "a.bmp", s);
    s.frames = 0;
    EXPECT_EQ(ShowOn(1, "a.bmp", s).xFrom, row.from);

    // A move over it steps it first the same way.
    PictureList_Clear(false);
    s.x = 0, s.frames = 0;
    ShowOn(1, "a.bmp", s);
    s.x = 100, s.frames = row.frames;
    ShowOn(1, "a.bmp", s);
    Picture_Move(*Find(1), 200, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
                 Picture_KeepColour, 0, 0);
    EXPECT_EQ(Find(1)->xFrom, row.from);

    PictureList_Clear(false);
    Game_Picture& p = Make(1);
    int32_t corners[8] = {0, 0, 30, 0, 0, 20, 30, 20};
    auto showFree = [&](int32_t frames) {
      Picture_ShowFreeTransform(p, 1, 1, corners, 1, 255, 0, frames, 100, 100, 0, 0, 0x646464, 0, 0, 5, "a.bmp");
    };
    showFree(0);
    for (int i = 0; i < 8; i += 2) corners[i] += 100;
    showFree(row.frames);
    showFree(0);
    EXPECT_EQ(p.cornerXFrom[0], row.from);

    Game_Picture& text = Make(2);
    for (int32_t frames : {row.frames, 0})
      Picture_ShowString(text, 5, 5, 1, 255, 0, frames, 100, 100, 0, 0, 0x646464, 0, 0, "ab");
    EXPECT_EQ(text.framesLeft, 0);
  }
  VzRun_TakeReports();
}

}  // namespace
}  // namespace picturetest
