// Pictures shown, moved, erased, copied and given effects, as the commands leave them: the
// record's fields, the list's order, the shared image cache and the reports, frame by frame.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>

#include "CommandHandlers.h"
#include "HangGuard.h"
#include "DebugWindow.h"
#include "PictureTestUtil.h"
#include "RoVirozeruLoad.h"
#include "SystemState.h"
#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "map/CurrentMap.h"
#include "runtime/SaveBufferTestUtil.h"
#include "shell/GameIni.h"
#include "shell/GameInput.h"

namespace picturetest {
namespace {

class PictureCommandTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WritePattern("a.bmp", 16, 8);
    WritePattern("b.bmp", 100, 50);
    VzRun_TakeReports();
  }
  void TearDown() override {
    App_FrameFactor = 1;
    SoftModeFlag = 0;
    PictureTest::TearDown();
  }
  static int32_t Prop(int32_t number, int32_t code) { return Picture_GetProperty(*Find(number), code); }
  // Square window pictures on first .. last, as the range command shows them: nothing to load.
  static void ShowSquares(int32_t first, int32_t last) {
    const int32_t size = 4, zero = 0, one = 1, full = 255, hundred = 100, keep = 0x646464;
    Picture_ShowRange(first, last, "<SQUARE>", size, size, zero, zero, one, full, zero, zero, hundred, hundred, zero,
                      zero, keep, zero, zero, true);
  }
  static void ParkErase(Game_Picture& p, int32_t delay) { Picture_Erase(p, 0, delay, Picture_KeepColour); }
  // The i-th spelling of a name: bit b of i puts its letter b in upper case.
  static std::string Spelling(std::string name, int32_t i) {
    for (size_t b = 0; b < name.size() && b < 31; ++b)
      if (i >> b & 1) name[b] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[b])));
    return name;
  }
};

// One picture command run by a runner: operands as the event data holds them (code first).
void RunPictureCommand(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
  Game_EventCommand c = interptest::Cmd(0, std::move(args), std::move(strings));
  Game_CommandInterpreter r;
  r.current = &c;
  EXPECT_TRUE(Interp_CmdPicture(r));
}

// ---- Show -------------------------------------------------------------------------------------

TEST_F(PictureCommandTest, ANewPictureFadesInAndAShownOneMovesFromWhereItIs) {
  Show s;
  s.x = 40, s.y = 20, s.opacity = 200, s.frames = 4;
  Game_Picture& p = ShowOn(1, "a.bmp", s);
  EXPECT_FALSE(p.dead);
  EXPECT_FALSE(p.fresh);
  EXPECT_EQ(p.widthTo, 16);
  EXPECT_EQ(p.heightTo, 8);
  EXPECT_EQ(p.opacityFrom, 0);
  // The opacity goes 0 -> 200 over four frames at the given position.
  std::vector<int32_t> opacities, xs;
  for (int i = 0; i < 5; ++i) {
    opacities.push_back(Prop(1, 5));
    xs.push_back(Prop(1, 0));
    Update();
  }
  EXPECT_EQ(opacities, (std::vector<int32_t>{0, 50, 100, 150, 200}));
  EXPECT_EQ(xs, (std::vector<int32_t>{40, 40, 40, 40, 40}));

  // Shown again with another image: it moves from x 40 to 140 and keeps its opacity.
  s.x = 140;
  ShowOn(1, "b.bmp", s);
  EXPECT_EQ(Find(1)->opacityFrom, 200);
  EXPECT_EQ(Prop(1, 0), 40);
  Update(2);
  EXPECT_EQ(Prop(1, 0), 90);
  EXPECT_EQ(Prop(1, 2), 100);
}

TEST_F(PictureCommandTest, AMissingFileKillsThePictureWhichTheNextUpdateRemoves) {
  ShowOn(1, "a.bmp");
  ShowOn(1, "gone.png");
  EXPECT_TRUE(Find(1)->dead);
  const std::vector<std::string> lines = FirstLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("ファイル読み込みエラー"), std::string::npos) << lines[0];
  Update();
  EXPECT_EQ(Find(1), nullptr);
  // An empty name or "<<ERROR>>" is refused without a report.
  ShowOn(2, "");
  ShowOn(3, "<<ERROR>>");
  EXPECT_TRUE(Find(2)->dead);
  EXPECT_TRUE(Find(3)->dead);
  EXPECT_TRUE(FirstLines().empty());
  // A file that is there but is no image (a movie, until movies play) is reported as such.
  interptest::WriteBytes(folder_.path() / "Data" / "m.ogv", {'O', 'g', 'g', 'S', 0, 2});
  ShowOn(4, "m.ogv");
  EXPECT_TRUE(Find(4)->dead);
  const std::vector<std::string> movie = FirstLines();
  ASSERT_EQ(movie.size(), 1u);
  EXPECT_NE(movie[0].find("ファイル読み込みエラー"), std::string::npos) << movie[0];
  // A file named as a picture that holds no image is named as no image the player reads, not as
  // memory running short.
  interptest::WriteBytes(folder_.path() / "Data" / "note.png", {'n', 'o', 't', 'e', '\n'});
  ShowOn(5, "note.png");
  EXPECT_TRUE(Find(5)->dead);
  const std::vector<std::string> text = VzRun_TakeReports();
  ASSERT_EQ(text.size(), 1u);
  EXPECT_NE(text[0].find("note.png は、このプレイヤーが読める形式の画像ではありません。\n"), std::string::npos) << text[0];
  EXPECT_EQ(text[0].find("メモリ"), std::string::npos) << text[0];
}

// A PNG whose header declares width x height RGBA pixels, a hundred bytes on disk.
std::vector<uint8_t> DeclaredPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) png.push_back(uint8_t(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, std::vector<uint8_t> body) {
    be32(uint32_t(body.size()));
    body.insert(body.begin(), type, type + 4);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : body) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    png.insert(png.end(), body.begin(), body.end());
    be32(~crc);
  };
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(v >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk("IEND", {});
  return png;
}

// The hostile game's picture is refused, named with why, and the game goes on; screen-sized
// pictures shown and erased in turn hold the decode share only while they are shown.
TEST_F(PictureCommandTest, AHugePictureIsRefusedAndPicturesShownInTurnLeaveNoCharge) {
  interptest::WriteBytes(folder_.path() / "Data" / "huge.png", DeclaredPng(16384, 16384));
  VuZor::DecodeShare_TakeRefusal();
  const int64_t before = VuZor::DecodeShare_Used();
  ShowOn(1, "huge.png");
  EXPECT_TRUE(Find(1)->dead);
  // The show's report says which file and why, not that memory may be short.
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Data/huge.png is not loaded: its picture of 16384 x 16384 pixels passes what a picture "
                            "may have"),
            std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[0].find("メモリ不足"), std::string::npos) << reports[0];
  Update();
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
  for (const char* name : {"s0.bmp", "s1.bmp", "s2.bmp"}) WritePattern(name, 640, 480);
  for (int i = 0; i < 240; ++i) {
    const std::string name = "s" + std::to_string(i % 3) + ".bmp";
    Game_Picture& p = ShowOn(2 + i % 2, name);
    ASSERT_FALSE(p.dead) << i;
    EXPECT_EQ(VuZor::DecodeShare_Used(), before + 640 * 480 * 4 * (i == 0 ? 1 : 2)) << i;
    if (i > 0) Picture_Erase(*Find(2 + (i + 1) % 2), 0, 0, Picture_KeepColour);
    Update();
    EXPECT_EQ(VuZor::DecodeShare_Used(), before + 640 * 480 * 4) << i;
  }
  Picture_Erase(*Find(2 + 239 % 2), 0, 0, Picture_KeepColour);
  Update();
  EXPECT_EQ(VuZor::DecodeShare_Used(), before);
}

// A picture file larger than any a game reads whole is refused before it is read, in test play
// (which reads the file itself) as in play, with the file's path and why; nothing stays charged.
TEST_F(PictureCommandTest, AFilePastTheBoundOfAWholeReadIsRefusedInTestPlayToo) {
  WritePattern("padded.bmp", 4, 4);
  std::filesystem::resize_file(folder_.path() / "Data" / "padded.bmp", uintmax_t{300} << 20);
  const int64_t before = VuZor::DecodeShare_Used();
  for (int testPlay : {0, 1}) {
    SCOPED_TRACE(testPlay);
    App_TestPlay = testPlay;
    VuZor::DecodeShare_ForgetRefusals();
    ShowOn(1, "padded.bmp");
    EXPECT_TRUE(Find(1)->dead);
    const std::vector<std::string> reports = VzRun_TakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Data/padded.bmp is not loaded: its file of 300 MiB is larger than a file read whole "
                              "may be (256 MiB)"),
              std::string::npos)
        << reports[0];
    Update();
    EXPECT_EQ(VuZor::DecodeShare_Used(), before);
  }
  App_TestPlay = 0;
}

// A packed picture of an archive is decoded as it opens: one that declares more than a file read
// whole may be is refused then, and the show says why, not that the file is missing.
TEST_F(PictureCommandTest, APackedPictureRefusedAsItOpensIsReportedWithWhy) {
  const std::string folder = folder_.path().string();
  VuZor::File_SetArchiveExtension("tavo");
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);
  VuZor::Archive_SetGameFolder(std::u16string(folder.begin(), folder.end()).c_str());
  const std::vector<uint8_t> image = tavo::DeclaredArchive("lying.png", DeclaredPng(4, 4), uint64_t{1} << 30);
  interptest::WriteBytes(folder_.path() / "Data.tavo", image);
  VuZor::DecodeShare_ForgetRefusals();
  ShowOn(1, "lying.png");
  VuZor::File_SetUseArchive(0);
  VuZor::Archive_ReleaseUnused(1);
  VuZor::Archive_SetGameFolder(nullptr);
  EXPECT_TRUE(Find(1)->dead);
  const std::vector<std::string> reports = VzRun_TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Data/lying.png is not loaded: its file of 1024 MiB is larger than a file read whole "
                            "may be (256 MiB)"),
            std::string::npos)
      << reports[0];
}

TEST_F(PictureCommandTest, DivisionGuardsHoldInSixtyFourBits) {
  App_TestPlay = 1;
  struct Case {
    const char* what;
    int32_t cellsX, cellsY;
    bool dead;
    int32_t cellsLeft;  // cells of a live picture
    const char* report;
  } cases[] = {
      {"below 1 is raised to 1", 0, -3, false, 1, "分割数(ｻｲｽﾞ)0以下"},
      {"4 x 1", 4, 1, false, 4, nullptr},
      {"100 x 100 is too many", 100, 100, true, 0, "10000個以上"},
      {"a product that wraps 32 bits to 0", 65536, 65536, true, 0, "10000個以上"},
      {"a product that wraps 32 bits negative", 46341, 46341, true, 0, "10000個以上"},
  };
  for (const Case& c : cases) {
    PictureList_Clear(false);
    Show s;
    s.cellsX = c.cellsX, s.cellsY = c.cellsY;
    Game_Picture& p = ShowOn(1, "a.bmp", s);
    EXPECT_EQ(p.dead != 0, c.dead) << c.what;
    if (!c.dead) {
      EXPECT_EQ(p.cellGraphs.size(), static_cast<size_t>(c.cellsLeft)) << c.what;
    }
    const std::vector<std::string> lines = FirstLines();
    if (c.report) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      EXPECT_NE(lines[0].find(c.report), std::string::npos) << c.what << ": " << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
}

TEST_F(PictureCommandTest, CellsAreSharedThroughTheCacheAndReleasedWhenNoPictureShowsThem) {
  Show four;
  four.cellsX = 4;
  ShowOn(1, "a.bmp", four);
  ShowOn(2, "a.bmp", four);
  EXPECT_EQ(Find(1)->graph, Find(2)->graph);
  EXPECT_EQ(Find(1)->cellGraphs, Find(2)->cellGraphs);
  EXPECT_EQ(Find(1)->cellGraphs.size(), 4u);
  EXPECT_EQ(Picture_CachedImageCount(), 1);
  Show two;
  two.cellsX = 2, two.cellsY = 2;
  ShowOn(3, "a.bmp", two);
  EXPECT_EQ(Picture_CachedImageCount(), 2);
  EXPECT_NE(Find(3)->graph, Find(1)->graph);
  Picture_Erase(*Find(3), 0, 0, Picture_KeepColour);

  // 3 x 1 of 100 x 50: cells of 33 x 50; 200 x 1 is reported and shown as one 100 x 50 cell.
  Show three;
  three.cellsX = 3;
  EXPECT_EQ(ShowOn(4, "b.bmp", three).widthTo, 33);
  Show many;
  many.cellsX = 200;
  Game_Picture& m = ShowOn(5, "b.bmp", many);
  EXPECT_EQ(m.widthTo, 100);
  EXPECT_EQ(m.cellGraphs.size(), 1u);
  EXPECT_EQ(m.cellsX, 1);
  const std::vector<std::string> lines = FirstLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("分割数が画像サイズより大きすぎます"), std::string::npos);

  // Erasing one of the two pictures of a.bmp keeps its images (the sweep goes by name); erasing
  // the other releases both divisions at the end of that frame's update.
  Picture_Erase(*Find(1), 0, 0, Picture_KeepColour);
  Update();
  EXPECT_EQ(Picture_CachedImageCount(), 4);
  const int32_t shared = Find(2)->graph;
  Picture_Erase(*Find(2), 0, 0, Picture_KeepColour);
  Update();
  EXPECT_EQ(Picture_CachedImageCount(), 2);
  int w = 0, h = 0;
  EXPECT_EQ(VuZor::Graphics_QueryGraphSize(shared, &w, &h), -1) << "the released graph is deleted";
}

// Many different images given up in one frame: those another picture still shows stay cached in
// their order, the others go with their graphs; and 100,000 names given up beside 100,000 pictures
// that show others are swept in an update that ends in time (each name looked through the whole
// list, and through the whole cache: n squared).
TEST_F(PictureCommandTest, ManyImagesGivenUpInOneFrameAreSweptInOnePass) {
  // One file under many names: the folder is read ignoring case, the cache keys on the exact name.
  WritePattern("abcdefghij.bmp", 4, 4);
  auto spelling = [](int32_t i) { return Spelling("abcdefghij.bmp", i); };
  constexpr int32_t kNames = 300, kKept = 100;
  std::vector<int32_t> graphs;
  for (int32_t i = 0; i < kNames; ++i) graphs.push_back(ShowOn(i + 1, spelling(i)).graph);
  for (int32_t i = 0; i < kKept; ++i) ShowOn(1001 + i, spelling(i * 3));
  ASSERT_EQ(Picture_CachedImageCount(), kNames);
  for (int32_t i = 0; i < kNames; ++i) Picture_Erase(*Find(i + 1), 0, 0, Picture_KeepColour);
  Update();
  std::vector<std::string> kept;
  for (int32_t i = 0; i < kNames; i += 3) kept.push_back(spelling(i));
  EXPECT_EQ(Picture_CachedImageNames(), kept);
  int w = 0, h = 0;
  for (int32_t i = 0; i < kNames; ++i)
    EXPECT_EQ(VuZor::Graphics_QueryGraphSize(graphs[static_cast<size_t>(i)], &w, &h) == -1, i % 3 != 0) << i;
  PictureList_Clear(false);
  VzRun_TakeReports();

  constexpr int32_t kHalf = 100000;
  ShowSquares(1, kHalf);
  ShowSquares(kHalf + 1, 2 * kHalf);
  VzRun_TakeReports();
  const std::string folder = "Picture/" + std::string(64, 'f') + "/";
  for (Game_Picture& p : PictureList.pictures) p.fileName = folder + std::to_string(p.number) + ".png";
  for (int32_t n = 1; n <= kHalf; ++n) Picture_Erase(*Find(n), 0, 0, Picture_KeepColour);
  {
    const vztest::HangGuard guard("100,000 images given up beside 100,000 pictures", std::chrono::seconds(120));
    Update();
  }
  EXPECT_EQ(PictureList.pictures.size(), static_cast<size_t>(kHalf));
}

// Many different images shown: each show finds the entry of its exact name and counts after
// sweeps and refreshes have taken others out, a name given up is loaded again at the end; and
// loads among 10,000 cached images end in time (each looked through the whole cache).
TEST_F(PictureCommandTest, ManyDifferentImagesAreFoundByNameAndCounts) {
  WritePattern("abcdefghijklmnop.bmp", 4, 4);
  auto spelling = [](int32_t i) { return Spelling("abcdefghijklmnop.bmp", i); };
  constexpr int32_t kNames = 300;
  for (int32_t i = 0; i < kNames; ++i) ShowOn(i + 1, spelling(i));
  Show two;
  two.cellsX = 2, two.cellsY = 2;
  const int32_t halves = ShowOn(1001, spelling(6), two).graph;
  ASSERT_EQ(Picture_CachedImageCount(), kNames + 1);
  EXPECT_NE(halves, Find(7)->graph);
  EXPECT_EQ(ShowOn(1002, spelling(6)).graph, Find(7)->graph);
  EXPECT_EQ(ShowOn(1003, spelling(6), two).graph, halves);

  // Two of three names given up: the rest are found where they were, a name given up is
  // loaded again as a new entry at the end.
  for (int32_t i = 0; i < kNames; ++i)
    if (i % 3 != 0) Picture_Erase(*Find(i + 1), 0, 0, Picture_KeepColour);
  Update();
  std::vector<std::string> kept;
  for (int32_t i = 0; i < kNames; i += 3) kept.push_back(spelling(i));
  kept.push_back(spelling(6));
  ASSERT_EQ(Picture_CachedImageNames(), kept);
  for (int32_t i = 0; i < kNames; i += 3) EXPECT_EQ(ShowOn(2000 + i, spelling(i)).graph, Find(i + 1)->graph) << i;
  EXPECT_EQ(ShowOn(1003, spelling(6), two).graph, halves);
  const int32_t again = ShowOn(2, spelling(1)).graph;
  kept.push_back(spelling(1));
  EXPECT_EQ(Picture_CachedImageNames(), kept);
  EXPECT_EQ(ShowOn(3000, spelling(1)).graph, again);

  // A refresh drops every spelling (names compared in upper case) and loads each picture again
  // in the list's order: the shows after it find those new entries.
  const int32_t before = Find(4)->graph;
  Picture_RefreshImageName(spelling(3));
  EXPECT_NE(Find(4)->graph, before);
  EXPECT_EQ(ShowOn(3001, spelling(3)).graph, Find(4)->graph);
  EXPECT_EQ(ShowOn(3002, spelling(6), two).graph, Find(1001)->graph);
  EXPECT_EQ(ShowOn(3003, spelling(1)).graph, Find(2)->graph);
  EXPECT_EQ(Picture_CachedImageCount(), static_cast<int32_t>(kept.size()));
  PictureList_Clear(true);
  VzRun_TakeReports();

  // 10,000 images cached (within the sprite limit), each then loaded again 200 times.
  constexpr int32_t kMany = 10000, kPasses = 200;
  std::vector<std::string> names;
  for (int32_t i = 0; i < kMany; ++i) names.push_back(spelling(i));
  std::vector<int32_t> shown, found;
  Game_Picture q;
  {
    const vztest::HangGuard guard("10,000 images loaded 200 times", std::chrono::seconds(120));
    for (int32_t i = 0; i < kMany; ++i) shown.push_back(ShowOn(i + 1, names[static_cast<size_t>(i)]).graph);
    for (int32_t pass = 0; pass < kPasses; ++pass)
      for (const std::string& name : names) {
        Picture_LoadImage(q, 1, 1, name);
        if (pass == kPasses - 1) found.push_back(q.graph);
      }
  }
  EXPECT_EQ(Picture_CachedImageCount(), kMany);
  EXPECT_EQ(found, shown);
  EXPECT_TRUE(VzRun_TakeReports().empty());
}

TEST_F(PictureCommandTest, AScreenCapturePictureSharesTheCaptureAndTheSweepForgetsIt) {
  // The first show takes the screen capture it names and shows it; nothing is reported.
  Game_Picture& first = ShowOn(1, "<SCREENSHOT>");
  EXPECT_EQ(first.captureKind, 2);
  EXPECT_NE(SystemState.captureGraphB, -1);
  EXPECT_EQ(first.cellGraphs.size(), 1u);
  EXPECT_TRUE(FirstLines().empty());
  PictureList_Clear(false);
  // A capture graph of the system state backs the name; no file is read.
  const int32_t capture = VuZor::Graphics_LoadImageAsGraph((Data_FolderPath + "b.bmp").c_str(), 0);
  ASSERT_GT(capture, 0);
  SystemState.captureGraphB = capture;
  Show two;
  two.cellsX = 2;
  Game_Picture& p = ShowOn(1, "<SCREENSHOT>", two);
  EXPECT_EQ(p.graph, capture);
  EXPECT_EQ(p.widthTo, 50);
  EXPECT_EQ(p.cellGraphs.size(), 2u);
  // Given up by its last picture, the capture graph is deleted with the cache entry, and the
  // system state no longer names it.
  Picture_Erase(p, 0, 0, Picture_KeepColour);
  Update();
  EXPECT_EQ(SystemState.captureGraphB, -1);
  int w = 0, h = 0;
  EXPECT_EQ(VuZor::Graphics_QueryGraphSize(capture, &w, &h), -1);
}

TEST_F(PictureCommandTest, WindowNamesAreShapeCodes) {
  struct Case {
    const char* name;
    int32_t kind, param, filled;
    bool dead;
  } cases[] = {
      {"<SQUARE>", 0, -1, 1, false},
      {"<SQUARE>FRAME", 0, -1, 0, false},
      {"<LINE>FRAME", 1, -1, 1, false},
      {"<CIRCLE>FRAME", 2, -1, 0, false},
      {"<TRI-DOWN>", 3, 1, 1, false},
      {"<TRI-LEFT>", 3, 2, 1, false},
      {"<TRI-RIGHT>FRAME", 3, 3, 0, false},
      {"<TRI-UP>", 3, 4, 1, false},
      {"<GRADX-999-000>", 4, 999000, 1, false},
      {"<GRADY-123-409>", 5, 123409, 1, false},
      {"<GRADX-99-000>", -1, -1, 1, true},  // one digit short: no code
      {"<STAR>", -1, -1, 1, true},
  };
  for (const Case& c : cases) {
    PictureList_Clear(false);
    Show s;
    s.kind = 4, s.cellsX = 30, s.cellsY = 20;
    Game_Picture& p = ShowOn(1, c.name, s);
    EXPECT_EQ(p.dead != 0, c.dead) << c.name;
    if (c.dead) {
      EXPECT_EQ(FirstLines().size(), 1u) << c.name;
      continue;
    }
    EXPECT_EQ(p.shapeKind, c.kind) << c.name;
    EXPECT_EQ(p.shapeParam, c.param) << c.name;
    EXPECT_EQ(p.shapeFilled, c.filled) << c.name;
    EXPECT_EQ(p.cellsX, 30) << c.name;
    EXPECT_EQ(Prop(1, 2), 30) << c.name;
    EXPECT_TRUE(FirstLines().empty()) << c.name;
  }
  // A wrong triangle word is reported and keeps the previous direction.
  PictureList_Clear(false);
  Show s;
  s.kind = 4, s.cellsX = 30, s.cellsY = 20;
  ShowOn(1, "<TRI-LEFT>", s);
  Game_Picture& p = ShowOn(1, "<TRI-NORTH>", s);
  EXPECT_FALSE(p.dead);
  EXPECT_EQ(p.shapeKind, 3);
  EXPECT_EQ(p.shapeParam, 2);
  EXPECT_EQ(FirstLines().size(), 1u);
}

TEST_F(PictureCommandTest, ACutTagShowsARectangleNoLargerThanTheImage) {
  Game_Picture& p = ShowOn(1, "<CUT/X16-48/Y0-32>b.bmp");
  EXPECT_EQ(p.fileName, "b.bmp");
  EXPECT_EQ(p.cutEnabled, 1);
  EXPECT_EQ(p.cutX, 16);
  EXPECT_EQ(p.cutY, 0);
  EXPECT_EQ(p.widthTo, 32);
  EXPECT_EQ(p.heightTo, 32);
  Game_Picture& q = ShowOn(2, "<CUT/X90-500/Y0-80>b.bmp");
  EXPECT_EQ(q.cutWidth, 10);
  EXPECT_EQ(q.cutHeight, 50);
  EXPECT_EQ(q.widthTo, 10);
  EXPECT_EQ(q.heightTo, 50);
}

TEST_F(PictureCommandTest, AnAnchorChangeKeepsThePictureWhereItWas) {
  // 64 x 32 cells at zoom 100: top-left to centre moves the From point by (-32, -16).
  WritePattern("c.bmp", 64, 32);
  Show s;
  s.x = 100, s.y = 100;
  ShowOn(1, "c.bmp", s);
  s.anchor = 1, s.frames = 10;
  Game_Picture& p = ShowOn(1, "c.bmp", s);
  EXPECT_EQ(p.xFrom, 132);
  EXPECT_EQ(p.yFrom, 116);
  EXPECT_EQ(p.anchorFrom, 1);
}

TEST_F(PictureCommandTest, RelativeShowsAddToTheFrozenPosition) {
  Show s;
  s.x = 100, s.frames = 10;
  ShowOn(1, "a.bmp", s);
  Show m;
  m.x = 200, m.frames = 10;
  ShowOn(1, "a.bmp", m);
  Update(5);  // halfway: 150
  Show r;
  r.x = 10, r.relative = 1, r.frames = 4;
  Game_Picture& p = ShowOn(1, "a.bmp", r);
  // The show first counts the running move one frame on: 200 + (100 - 200) x 4 / 10 = 160.
  EXPECT_EQ(p.xFrom, 160);
  EXPECT_EQ(p.xTo, 170);
  // A string show in relative mode targets the old position plus the offset but starts from the
  // offset itself.
  Game_Picture& t = Make(2);
  Picture_ShowString(t, 100, 50, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "x");
  Picture_ShowString(t, 7, 3, 1, 255, 0, 5, 100, 100, 0, 0, 0x646464, 0, 1, "x");
  EXPECT_EQ(t.xTo, 107);
  EXPECT_EQ(t.yTo, 53);
  EXPECT_EQ(t.xFrom, 7);
  EXPECT_EQ(t.yFrom, 3);
  EXPECT_EQ(t.opacityFrom, 0);
}

TEST_F(PictureCommandTest, DelayedCommandsWaitTheirFramesInOrder) {
  Game_Picture& p = ShowOn(1, "a.bmp");
  Show later;
  later.x = 77, later.delay = 30;
  ShowOn(1, "b.bmp", later);
  EXPECT_EQ(p.xTo, 0);
  EXPECT_EQ(p.fileName, "a.bmp");
  ASSERT_EQ(p.delayCommands.size(), 1u);
  EXPECT_EQ(p.delayCommands[0][0], 30);
  EXPECT_EQ(p.delayStrings[0], std::vector<std::string>{"b.bmp"});
  // A move parked with delay 1 runs in the second update; then the erase parked with delay 2.
  Picture_Move(p, 5, 6, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 1, 0);
  Picture_Erase(p, 0, 2, Picture_KeepColour);
  Update();
  EXPECT_EQ(Find(1)->xTo, 0);
  Update();
  EXPECT_EQ(Find(1)->xTo, 5);
  EXPECT_FALSE(Find(1)->dead);
  Update();
  // The erase ran and killed the picture, but the parked show keeps it in the list.
  ASSERT_NE(Find(1), nullptr);
  EXPECT_TRUE(Find(1)->dead);
  Update(27);
  ASSERT_NE(Find(1), nullptr);
  EXPECT_TRUE(Find(1)->dead) << "the show's delay of 30 is not out yet";
  Update();
  ASSERT_NE(Find(1), nullptr);
  EXPECT_FALSE(Find(1)->dead) << "the parked show ran and showed b.bmp again";
  EXPECT_EQ(Find(1)->fileName, "b.bmp");
  EXPECT_EQ(Find(1)->xTo, 77);
}

// Commands due in the same frame run in the order they were parked and the waiting ones keep
// theirs; 200,000 due together run in one update that ends in time (each taken from the front of
// the queue moved all the others: n squared).
TEST_F(PictureCommandTest, CommandsDueTogetherRunInOrderInOneUpdate) {
  Game_Picture& p = ShowOn(1, "a.bmp");
  auto moveTo = [&](int32_t x, int32_t delay) {
    Picture_Move(p, x, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
                 Picture_KeepColour, delay, 0);
  };
  moveTo(10, 1);
  moveTo(20, 5);
  moveTo(30, 1);
  Update(2);
  EXPECT_EQ(p.xTo, 30) << "10, then 30";
  ASSERT_EQ(p.delayCommands.size(), 1u);
  EXPECT_EQ(p.delayCommands[0][0], 3);
  EXPECT_EQ(p.delayCommands[0][2], 20);
  EXPECT_EQ(p.delayStrings.size(), 1u);
  Picture_CancelDelayed(p);

  constexpr int32_t kDue = 200000;
  for (int32_t x = 1; x <= kDue; ++x) moveTo(x, 1);
  Update();
  {
    const vztest::HangGuard guard("200,000 delayed moves due in one update", std::chrono::seconds(120));
    Update();
  }
  EXPECT_TRUE(p.delayCommands.empty());
  EXPECT_TRUE(p.delayStrings.empty());
  EXPECT_EQ(p.xTo, kDue) << "the last one parked ran last";
}

// The delayed commands of the running list are bounded: past Picture_ParkLimit commands, or
// Picture_ParkBytesLimit bytes of their names and texts, a command is reported (once a frame) and
// dropped, copies of a picture included; what was parked runs as ever, and room made by a cancel,
// by commands run or by a clear is taken again.
TEST_F(PictureCommandTest, DelayedCommandsAreBoundedInCountAndText) {
  Game_Picture& a = ShowOn(1, "a.bmp");
  Game_Picture& b = ShowOn(2, "a.bmp");
  for (int64_t i = 0; i < Picture_ParkLimit - 4; ++i) ParkErase(a, INT32_MAX);
  ParkErase(b, 3);
  ParkErase(b, 3);
  EXPECT_TRUE(FirstLines().empty());
  // Copies of b to 10 .. 11: the first fills the limit, the second comes without b's commands.
  Picture_RunEffectCommand(10, 11, 15, 2, 0, 0, 0);
  EXPECT_EQ(Find(10)->delayCommands.size(), 2u);
  EXPECT_TRUE(Find(11)->delayCommands.empty());
  EXPECT_TRUE(Find(11)->delayStrings.empty());
  ParkErase(b, 3);
  ParkErase(*Find(11), 3);
  EXPECT_EQ(b.delayCommands.size(), 2u);
  EXPECT_TRUE(Find(11)->delayCommands.empty());
  std::vector<std::string> lines = FirstLines();
  ASSERT_EQ(lines.size(), 1u) << "one report in the frame";
  EXPECT_NE(lines[0].find("ディレイ付きコマンドが上限"), std::string::npos) << lines[0];
  EXPECT_EQ(a.delayCommands.size(), static_cast<size_t>(Picture_ParkLimit - 4));

  // The delay reset of the picture command gives the room back at once.
  RunPictureCommand({150, 3, 1});
  EXPECT_TRUE(a.delayCommands.empty());
  ParkErase(*Find(11), 100);
  EXPECT_EQ(Find(11)->delayCommands.size(), 1u);
  // The erases of b and 10, parked with delay 3, run in the fourth update, which removes both.
  Update(4);
  ASSERT_NE(Find(11), nullptr);
  EXPECT_EQ(Find(2), nullptr);
  EXPECT_EQ(Find(10), nullptr);
  VzRun_TakeReports();

  // Texts: a parked string show keeps its text, 1 MiB each, up to the byte limit.
  const std::string text(1 << 20, 'x');
  constexpr int64_t kFit = Picture_ParkBytesLimit / (1 << 20);
  Game_Picture& c = Make(3);
  for (int64_t i = 0; i <= kFit; ++i) Picture_ShowString(c, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 9, 0, text);
  EXPECT_EQ(c.delayCommands.size(), static_cast<size_t>(kFit));
  EXPECT_EQ(FirstLines().size(), 1u);
  // A clear of the running list empties its count: the same parks fit again.
  PictureList_Clear(false);
  Game_Picture& d = Make(4);
  for (int64_t i = 0; i < kFit; ++i) Picture_ShowString(d, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 9, 0, text);
  EXPECT_EQ(d.delayCommands.size(), static_cast<size_t>(kFit));
  EXPECT_TRUE(FirstLines().empty());
}

TEST_F(PictureCommandTest, StringPicturesAreMeasuredByTheTextLayout) {
  Game_Picture& p = Make(1);
  Picture_ShowString(p, 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "abc");
  const int32_t one = p.widthTo;
  EXPECT_GT(one, 0);
  EXPECT_GT(p.heightTo, 0);
  EXPECT_EQ(Picture_GetName(1), "abc");
  Picture_ShowString(p, 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "abcabc\nabc");
  EXPECT_GT(p.widthTo, one);
  EXPECT_GT(p.heightTo, Find(1)->heightFrom / 2);
  EXPECT_EQ(Prop(1, 10), 0) << "not typed out yet";
  EXPECT_EQ(Picture_GetName(2), "<<NotFound>>");
  ShowOn(3, "a.bmp");
  EXPECT_EQ(Picture_GetName(3), "a.bmp");
  EXPECT_EQ(Picture_GetName(2), "<<NotFound>>");
  EXPECT_EQ(Prop(3, 10), -1);
}

// ---- Ranges, copies and the list ------------------------------------------------------------

TEST_F(PictureCommandTest, RangesShowEveryNumberAndAreCapped) {
  const int32_t frames = 0, zero = 0, one = 1, keep = 0x646464, full = 255, hundred = 100;
  auto range = [&](int32_t first, int32_t last) {
    Picture_ShowRange(first, last, "a.bmp", one, one, zero, zero, one, full, zero, frames, hundred, hundred, zero,
                      zero, keep, zero, zero, false);
  };
  range(5, 3);
  EXPECT_TRUE(PictureList.pictures.empty());
  EXPECT_TRUE(FirstLines().empty());
  ShowOn(4, "b.bmp");
  range(2, 6);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(Find(4)->fileName, "a.bmp");
  EXPECT_EQ(Find(5)->shownAt[3], Interp_CurrentLocation.line);

  PictureList_Clear(false);
  range(1, 10001);
  EXPECT_EQ(PictureList.pictures.size(), 10001u);
  EXPECT_EQ(PictureList.pictures.back().number, 10001);
  EXPECT_EQ(FirstLines().size(), 1u);
  EXPECT_EQ(PictureList_FindIndex(5000), 4999);

  // Past the cap the range is reported and nothing is made; the span is taken in 64 bits.
  PictureList_Clear(false);
  range(-2000000000, 2000000000);
  EXPECT_TRUE(PictureList.pictures.empty());
  EXPECT_EQ(FirstLines().size(), 1u);
  range(0, static_cast<int32_t>(Picture_RangeLimit));
  EXPECT_TRUE(PictureList.pictures.empty());
}

TEST_F(PictureCommandTest, CopiesReplaceAndFillTheRange) {
  Show s;
  s.x = 33;
  ShowOn(1, "a.bmp", s);
  ShowOn(5, "b.bmp");
  ShowOn(7, "b.bmp");
  Picture_RunEffectCommand(5, 7, 15, 1, 0, 0, 0);
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 5, 6, 7}));
  for (int32_t n : {5, 6, 7}) {
    EXPECT_EQ(Find(n)->fileName, "a.bmp") << n;
    EXPECT_EQ(Find(n)->xTo, 33) << n;
    EXPECT_FALSE(Find(n)->dead) << n;
  }
  // Moving (code 16) 3 to 3 does nothing; 3 to 4 leaves only 4.
  PictureList_Clear(false);
  ShowOn(3, "a.bmp");
  Picture_RunEffectCommand(3, 3, 16, 3, 0, 0, 0);
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3}));
  Picture_RunEffectCommand(4, 4, 16, 3, 0, 0, 0);
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4}));
  // A copy from a number without a picture does nothing.
  Picture_RunEffectCommand(10, 12, 15, 99, 0, 0, 0);
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4}));
  // A range given downward fills the same numbers upward, the list kept in order (counted up from
  // its first number it put 10 in front of 7 and went on past 10).
  ShowOn(7, "b.bmp");
  ShowOn(20, "b.bmp");
  Picture_RunEffectCommand(10, 5, 15, 4, 0, 0, 0);
  EXPECT_EQ(PictureList_FindIndex(20), 8);
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{4, 5, 6, 7, 8, 9, 10, 20}));
  for (int32_t n = 5; n <= 10; ++n) EXPECT_EQ(Find(n)->fileName, "a.bmp") << n;
}

TEST_F(PictureCommandTest, MaskUseAndEffectsReachOnlyThePicturesOfTheRange) {
  ShowOn(2, "a.bmp").maskMode = 1;
  ShowOn(7, "a.bmp").maskMode = 1;
  Picture_RunEffectCommand(1, 5, 1002, 0, 0, 0, 0);
  EXPECT_EQ(Find(2)->maskMode, 0);
  EXPECT_EQ(Find(7)->maskMode, 1);
  Picture_RunEffectCommand(3, 8, 2, 10, 20, 0, 0);
  EXPECT_EQ(Find(2)->shiftXTo, 0);
  EXPECT_EQ(Find(7)->shiftXTo, 10);
}

TEST_F(PictureCommandTest, TheUpdateRemovesDeadPicturesInRunsAndKeepsTheOrder) {
  for (int32_t n = 1; n <= 5; ++n) ShowOn(n, "a.bmp");
  for (int32_t n : {1, 2, 4}) Find(n)->dead = 1;
  Find(5)->dead = 1;
  Find(5)->delayCommands.push_back({40, 3, 0, Picture_KeepColour});
  Find(5)->delayStrings.push_back({""});
  Update();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(PictureList_FindIndex(4), 1);
  EXPECT_EQ(PictureList_FindIndex(6), 2);
}

// Shows of single numbers and of ranges in any order, with removals between them, leave the
// numbers that inserting each new one in order leaves, and the lookup finds the first number not
// below the one sought.
TEST_F(PictureCommandTest, ShowsInAnyOrderLeaveTheListInNumberOrder) {
  std::mt19937 random(150);
  std::vector<int32_t> model;
  for (int round = 0; round < 500; ++round) {
    const int32_t first = static_cast<int32_t>(random() % 2001) - 1000;
    const int32_t last = round % 3 == 0 ? first + static_cast<int32_t>(random() % 60) : first;
    ShowSquares(first, last);
    for (int32_t n = first; n <= last; ++n) {
      const auto at = std::lower_bound(model.begin(), model.end(), n);
      if (at == model.end() || *at != n) model.insert(at, n);
    }
    if (round % 50 == 49) {
      const int32_t k = 2 + round % 7;
      for (Game_Picture& p : PictureList.pictures) p.dead = p.number % k == 0;
      Update();
      model.erase(std::remove_if(model.begin(), model.end(), [k](int32_t n) { return n % k == 0; }), model.end());
    }
  }
  EXPECT_EQ(Numbers(), model);
  for (int32_t n : {-1001, -1000, -3, 0, 17, 999, 1059, 1100})
    EXPECT_EQ(PictureList_FindIndex(n), std::lower_bound(model.begin(), model.end(), n) - model.begin()) << n;
}

// Pictures shown one by one downward, then a range below them all: each new one goes in front of
// all the others, and the frame ends in time (moving every picture behind an insertion was n
// squared).
TEST_F(PictureCommandTest, PicturesShownBelowAllOthersTakeNoSquaredTime) {
  constexpr int32_t kSingles = 40000, kBelow = 20000;
  {
    const vztest::HangGuard guard("40,000 pictures shown downward and 20,000 below them", std::chrono::seconds(120));
    for (int32_t n = kSingles; n >= 1; --n) ShowSquares(n, n);
    ShowSquares(-kBelow, -1);
  }
  VzRun_TakeReports();
  ASSERT_EQ(PictureList.pictures.size(), static_cast<size_t>(kSingles + kBelow));
  int32_t want = -kBelow;
  for (const Game_Picture& p : PictureList.pictures) {
    ASSERT_EQ(p.number, want);
    want = want == -1 ? 1 : want + 1;
  }
  EXPECT_EQ(PictureList_FindIndex(1), kBelow);
}

TEST_F(PictureCommandTest, AWatchedNumberGetsAWatchLineOnEveryParkedCommand) {
  App_TestPlay = 1;
  Debug_Window.openFlag = 1;
  Debug_PictureWatchSet.insert(12);
  Show s;
  s.delay = 5;
  ShowOn(12, "a.bmp", s);
  ShowOn(13, "a.bmp", s);
  ASSERT_EQ(Find(12)->delayStrings[0].size(), 2u);
  const std::string& watch = Find(12)->delayStrings[0][1];
  EXPECT_EQ(watch.substr(0, watch.find('\r')), "# PictureWatch=> 12 <New/D>");
  EXPECT_EQ(Find(13)->delayStrings[0].size(), 1u);
  Debug_Window.openFlag = 0;
  Debug_PictureWatchSet.clear();
}

// ---- Moves and erase ---------------------------------------------------------------------------

TEST_F(PictureCommandTest, MovesInterpolateEverySettingFromWhatIsShown) {
  Show s;
  s.x = 0, s.y = 0;
  ShowOn(1, "a.bmp", s);
  Game_Picture& p = *Find(1);
  Picture_Move(p, 100, 40, Picture_Keep, 100, 15, 10, 200, 50, 900, 200 * 65536 + 100 * 256 + 0, 0, 0);
  Update(3);
  // Left 7 of 10: x = 100 + (0 - 100) x 7 / 10, and so on.
  EXPECT_EQ(Prop(1, 0), 30);
  EXPECT_EQ(Prop(1, 1), 12);
  EXPECT_EQ(Prop(1, 5), 100 + (255 - 100) * 7 / 10);
  EXPECT_EQ(Prop(1, 6), 270);
  EXPECT_EQ(Prop(1, 11), 130);
  EXPECT_EQ(Prop(1, 12), 85);
  EXPECT_EQ(Prop(1, 7), 130);
  // (p - 100) x 2.55 in doubles: 100 x 2.55 is just below 255 and truncates to 254.
  EXPECT_EQ(p.tintTo[0], 254);
  EXPECT_EQ(p.tintTo[2], -254);
  // A relative move adds to the position just shown (one frame on: 40), not to the target.
  Picture_Move(p, 5, 0, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 0, 1);
  EXPECT_EQ(p.xTo, 45);
  EXPECT_EQ(Prop(1, 0), 45) << "a move of 0 frames applies at once";
  // Property 7 at 100 % across and 150 % down is 150.
  Picture_Move(p, 0, 0, Picture_Keep, Picture_Keep, 15, 0, 100, 150, Picture_Keep, Picture_KeepColour, 0, 0);
  EXPECT_EQ(Prop(1, 7), 150);
  EXPECT_EQ(Prop(1, 13), -1) << "no corners";
  // A pattern past the cells is reported and starts no move.
  Picture_Move(p, 300, 0, 2, Picture_Keep, 15, 9, Picture_Keep, Picture_Keep, Picture_Keep, Picture_KeepColour, 0, 0);
  EXPECT_EQ(FirstLines().size(), 1u);
  EXPECT_EQ(p.framesTotal, 0);
}

// At frame-skip level 2 every update is two frames of a move, and a new move starts from where
// the running one stands after its step.
TEST_F(PictureCommandTest, MovesStepByTheFrameFactor) {
  App_FrameFactor = 2;
  Show s;
  s.x = 0, s.y = 0, s.opacity = 0;
  ShowOn(1, "a.bmp", s);
  Game_Picture& p = *Find(1);
  Picture_Move(p, 100, 50, Picture_Keep, 200, 15, 10, Picture_Keep, Picture_Keep, 900, Picture_KeepColour, 0, 0);
  Update(2);  // left 6 of 10
  EXPECT_EQ(Prop(1, 0), 40);
  EXPECT_EQ(Prop(1, 1), 20);
  EXPECT_EQ(Prop(1, 5), 80);
  EXPECT_EQ(Prop(1, 6), 360);
  Picture_Move(p, 200, 50, Picture_Keep, Picture_Keep, 15, 10, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 0, 0);
  EXPECT_EQ(p.xFrom, 60);  // left 4 of 10 when it starts
}

TEST_F(PictureCommandTest, FourCornerMovesStartFromTheBoxAndMoveTheCentre) {
  Show s;
  s.x = 10, s.y = 20;
  Game_Picture& p = ShowOn(1, "a.bmp", s);
  Update();
  const int32_t corners[8] = {0, 0, 40, 0, 0, 20, 40, 20};
  Picture_MoveFreeTransform(p, corners, Picture_Keep, Picture_Keep, 15, 4, Picture_Keep, Picture_Keep,
                            Picture_Keep, Picture_KeepColour, 0, 0);
  EXPECT_TRUE(p.freeTransform);
  // The corners start at the picture's box (10, 20)-(26, 28).
  EXPECT_EQ(p.cornerXFrom[3], 26);
  EXPECT_EQ(p.cornerYFrom[3], 28);
  Update(2);
  EXPECT_EQ(Prop(1, 19), 33);
  EXPECT_EQ(Prop(1, 20), 24);
  Update(2);
  // A move to (100, 50) takes the corners' centre there; a relative one shifts every corner.
  Picture_Move(p, 100, 50, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 0, 0);
  EXPECT_EQ(Prop(1, 0), 100);
  EXPECT_EQ(Prop(1, 1), 50);
  EXPECT_EQ(Prop(1, 13), 80);
  Picture_Move(p, 1, 2, Picture_Keep, Picture_Keep, 15, 0, Picture_Keep, Picture_Keep, Picture_Keep,
               Picture_KeepColour, 0, 1);
  EXPECT_EQ(Prop(1, 13), 81);
  EXPECT_EQ(Prop(1, 14), 42);
}

TEST_F(PictureCommandTest, AnEraseFadesOutOnceAndAZeroFrameEraseEndsAtOnce) {
  Show s;
  s.opacity = 200;
  ShowOn(1, "a.bmp", s);
  ShowOn(2, "a.bmp", s);
  Picture_Erase(*Find(1), 4, 0, Picture_KeepColour);
  Picture_Erase(*Find(1), 100, 0, Picture_KeepColour);  // already erasing: ignored
  EXPECT_EQ(Find(1)->framesTotal, 4);
  Picture_Erase(*Find(2), 0, 0, Picture_KeepColour);
  EXPECT_TRUE(Find(2)->dead);
  EXPECT_EQ(Prop(2, 9), 0);
  Update();
  EXPECT_EQ(Find(2), nullptr);
  std::vector<int32_t> opacities;
  while (Find(1)) {
    EXPECT_EQ(Prop(1, 9), 1);
    Picture_Draw(*Find(1), true);
    opacities.push_back(Find(1)->drawnOpacity);
    Update();
  }
  EXPECT_EQ(opacities, (std::vector<int32_t>{150, 100, 50}));
}

TEST_F(PictureCommandTest, TheMouseTestFollowsTheBoxTheTurnAndTheCorners) {
  // 16 x 8 at (100, 100); the same turned a quarter (its box then stands 8 across, 16 down about
  // the centre (108, 104)); and a free-transform triangle-like quad.
  Show s;
  s.x = 100, s.y = 100;
  ShowOn(1, "a.bmp", s);
  s.angle = 900;
  ShowOn(2, "a.bmp", s);
  const int32_t corners[8] = {200, 100, 240, 100, 200, 140, 210, 110};  // bottom-right pulled in
  Picture_ShowFreeTransform(Make(3), 1, 1, corners, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "a.bmp");
  struct Case {
    int32_t number, x, y, inside;
  } cases[] = {
      {1, 100, 100, 1}, {1, 116, 108, 1}, {1, 117, 104, 0}, {1, 108, 99, 0},
      {2, 108, 97, 1},  {2, 108, 111, 1}, {2, 101, 104, 0}, {2, 115, 104, 0},
      {3, 205, 105, 1}, {3, 230, 102, 1}, {3, 230, 130, 0}, {3, 201, 135, 1},
  };
  for (const Case& c : cases) {
    Game_InputState.mouseX = c.x;
    Game_InputState.mouseY = c.y;
    EXPECT_EQ(Prop(c.number, 8), c.inside) << c.number << " at " << c.x << "," << c.y;
  }
  Find(1)->dead = 1;
  Game_InputState.mouseX = Game_InputState.mouseY = 104;
  EXPECT_EQ(Prop(1, 8), 0) << "a dead picture is never pointed at";
  Game_InputState.mouseX = Game_InputState.mouseY = 0;
}

// ---- Effects -------------------------------------------------------------------------------------

TEST_F(PictureCommandTest, EffectCodesFillTheEffectBlock) {
  struct Case {
    int32_t code, p1, p2, p3, frames;
    int32_t Game_PictureEffects::*field;
    int32_t want;
  } cases[] = {
      {0, 100, 0, -100, 6, &Game_PictureEffects::flashColour, 150 * 65536 + 100 * 256 + 50},
      {0, 100, 0, 0, 6, &Game_PictureEffects::flashLeft, 6},
      {1, 500, -500, 0, 4, &Game_PictureEffects::effectTintTo, 200 * 65536 + 0 * 256 + 100},
      {2, 10, -20, 0, 4, &Game_PictureEffects::shiftYTo, -20},
      {3, 5, 6, 3, 0, &Game_PictureEffects::shakePeriod, 1},
      {3, 5, 6, 3, 4, &Game_PictureEffects::shakePhase, 8},
      {4, 50, 60, 150, 10, &Game_PictureEffects::zoomPointXFrom, 50},
      {5, 0, 0, 100, 8, &Game_PictureEffects::blinkPeriod, 8},
      {6, 0, 0, 100, 8, &Game_PictureEffects::blinkMode, 1},
      {7, 10, 20, 5, 6, &Game_PictureEffects::zoomPulsePhase, 12},
      {10, 1, 4, 0, 5, &Game_PictureEffects::cellAnimMode, 2},
      {11, 3, 4, 0, 2, &Game_PictureEffects::localOffsetYTo, 4},
      {12, 150, 50, 0, 2, &Game_PictureEffects::zoomScaleXTo, 150},
      {13, 450, 0, 0, 2, &Game_PictureEffects::angleShiftTo, 450},
      {14, -80, 0, 0, 2, &Game_PictureEffects::opacityShiftTo, -80},
      {17, 0, 100, 0, 9, &Game_PictureEffects::glowColour, 100 * 65536 + 150 * 256 + 100},
      {99, 1, 2, 3, 4, &Game_PictureEffects::flashLeft, 0},
  };
  for (const Case& c : cases) {
    PictureList_Clear(false);
    Game_Picture& p = ShowOn(1, "a.bmp");
    Picture_RunEffectCommand(1, 1, c.code, c.p1, c.p2, c.p3, c.frames);
    EXPECT_EQ(p.*(c.field), c.want) << "code " << c.code;
  }
  // Code 25 puts the block back; flags too.
  Game_Picture& p = *Find(1);
  Picture_SetEffect(p, 12, 150, 150, 0, 0);
  Picture_SetEffect(p, 2, 5, 5, 0, 0);
  Update();
  EXPECT_TRUE(p.zoomScaleOn);
  Picture_SetEffect(p, 25, 0, 0, 0, 0);
  EXPECT_FALSE(p.zoomScaleOn);
  EXPECT_EQ(p.shiftXTo, 0);
  EXPECT_EQ(p.zoomScaleXTo, 100);
}

TEST_F(PictureCommandTest, EffectTimersRunByTheFrameFactor) {
  App_FrameFactor = 2;
  Game_Picture& p = ShowOn(1, "a.bmp");
  Picture_SetEffect(p, 2, 30, 0, 0, 3);  // 3 / 2 = 1 frame
  EXPECT_EQ(p.shiftTotal, 1);
  Picture_SetEffect(p, 0, 100, 0, 0, 1);  // 1 stays 1
  EXPECT_EQ(p.flashTotal, 1);
  App_FrameFactor = 1;
  // A second shift issued half-way starts from the offset shown then.
  Picture_SetEffect(p, 2, 100, 0, 0, 10);
  Update(5);
  Picture_SetEffect(p, 2, 0, 0, 0, 10);
  EXPECT_EQ(p.shiftXFrom, 100 - (100 - 0) * 5 / 10);
}

TEST_F(PictureCommandTest, AShakeSwingsOutAndBackOncePerCount) {
  // Count 3, period 2: positive, negative, positive swings of 4 frames each, then still.
  Game_Picture& p = ShowOn(1, "a.bmp");
  Picture_SetEffect(p, 3, 8, 0, 3, 2);
  std::vector<int32_t> xs;
  for (int i = 0; i < 14; ++i) {
    Update();
    Picture_Draw(p, false);
    xs.push_back(static_cast<int32_t>(p.drawnRect[0]));
  }
  // Phase t of 4 down to 1 (0 restarts): t < 2 gives t x 8 / 2, else 8 - (t - 2) x 8 / 2.
  EXPECT_EQ(xs, (std::vector<int32_t>{4, 8, 4, 0, -4, -8, -4, 0, 4, 8, 4, 0, 0, 0}));
}

TEST_F(PictureCommandTest, CellAnimationsStepThroughTheCells) {
  Show s;
  s.cellsX = 4;
  struct Case {
    int32_t code, first, last;
    std::vector<int32_t> cells;  // every second frame, interval 2
  } cases[] = {
      {8, 1, 4, {1, 2, 3, 4, 4, 4}},
      {9, 1, 3, {1, 2, 3, 1, 2, 3}},
      {10, 1, 4, {1, 2, 3, 4, 3, 2, 1, 2}},
      {10, 4, 2, {4, 3, 2, 3, 4, 3}},
  };
  for (const Case& c : cases) {
    PictureList_Clear(false);
    Game_Picture& p = ShowOn(1, "a.bmp", s);
    Picture_SetEffect(p, c.code, c.first, c.last, 0, 2);
    std::vector<int32_t> cells;
    for (size_t i = 0; i < c.cells.size(); ++i) {
      cells.push_back(p.cellAnimInterval > 0 ? p.cellAnimCell : p.patternTo);
      Update(2);
    }
    EXPECT_EQ(cells, c.cells) << "code " << c.code;
  }
}

TEST_F(PictureCommandTest, FiltersWorkOnAPrivateCopyAndGiveTheSharedImageBack) {
  ShowOn(1, "a.bmp");
  ShowOn(2, "a.bmp");
  Game_Picture& p = *Find(1);
  const int32_t shared = p.graph;
  const std::vector<int32_t> cells = p.cellGraphs;
  Picture_SetEffect(p, 24, 0, 0, 0, 0);  // negative
  EXPECT_NE(p.filterGraph, -1);
  EXPECT_EQ(p.graph, p.filterGraph);
  EXPECT_EQ(p.filterGraph2, shared);
  EXPECT_EQ(p.filters, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}}));
  EXPECT_EQ(Find(2)->graph, shared);

  ClearScreen(0);
  PictureList_DrawLayer(0);
  // Picture 2 (drawn over picture 1 at the same place) shows the cache's own pixels.
  EXPECT_EQ(Pixel(3, 2), Rgb(At(3, 2)));
  Find(2)->dead = 1;
  ClearScreen(0);
  PictureList_DrawLayer(0);
  EXPECT_EQ(Pixel(3, 2), 0xFFFFFF ^ Rgb(At(3, 2)));

  Picture_SetEffect(p, 27, 0, 0, 0, 0);
  EXPECT_EQ(p.graph, shared);
  EXPECT_EQ(p.cellGraphs, cells);
  EXPECT_EQ(p.filterGraph, -1);
  EXPECT_TRUE(p.filters.empty());
  Picture_SetEffect(p, 27, 0, 0, 0, 0);  // no filter image: nothing
  EXPECT_EQ(p.graph, shared);

  // Strings and shapes take no filter.
  Game_Picture& t = Make(3);
  Picture_ShowString(t, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "x");
  Picture_SetEffect(t, 21, 30, 0, 0, 0);
  EXPECT_TRUE(t.filters.empty());
  EXPECT_EQ(t.filterGraph, -1);
}

TEST_F(PictureCommandTest, TheSoftwareFilterPathKeepsTheCachedCells) {
  SoftModeFlag = 1;
  ShowOn(1, "a.bmp");
  ShowOn(2, "a.bmp");
  const int32_t shared = Find(1)->graph;
  const std::vector<int32_t> cells = Find(1)->cellGraphs;
  Picture_SetEffect(*Find(1), 24, 0, 0, 0, 0);
  EXPECT_NE(Find(1)->graph, shared);
  EXPECT_EQ(Find(1)->filterImages, cells);
  Picture_Erase(*Find(1), 0, 0, Picture_KeepColour);
  Update();
  // The cache's cells were never deleted: picture 2 still draws them.
  EXPECT_EQ(Find(2)->cellGraphs, cells);
  int w = 0, h = 0;
  EXPECT_EQ(VuZor::Graphics_QueryGraphSize(cells[0], &w, &h), 0);
  ClearScreen(0);
  PictureList_DrawLayer(0);
  EXPECT_EQ(Pixel(3, 2), Rgb(At(3, 2)));
}

// A copy (code 15) or a move (code 16) of a filtered picture shows each filter once, as its source
// did, whichever renderer the player chose; the copies' images are their own, and removing their
// filters gives them the plain image back.
TEST_F(PictureCommandTest, CopiesOfAFilteredPictureShowTheFilterOnce) {
  for (int32_t soft : {0, 1}) {
    SCOPED_TRACE(soft ? "software mode" : "hardware mode");
    SoftModeFlag = soft;
    PictureList_Clear(false);
    ShowOn(1, "a.bmp");
    Picture_SetEffect(*Find(1), 24, 0, 0, 0, 0);  // negative
    Picture_RunEffectCommand(5, 6, 15, 1, 0, 0, 0);
    Picture_RunEffectCommand(8, 8, 16, 1, 0, 0, 0);
    Update();
    ASSERT_EQ(Numbers(), (std::vector<int32_t>{5, 6, 8}));
    EXPECT_NE(Find(5)->filterGraph, Find(6)->filterGraph);
    for (int32_t n : {5, 6, 8}) {
      for (int32_t other : {5, 6, 8}) Find(other)->dead = other != n;
      ClearScreen(0);
      PictureList_DrawLayer(0);
      EXPECT_EQ(Pixel(3, 2), 0xFFFFFF ^ Rgb(At(3, 2))) << n;
      EXPECT_EQ(Find(n)->filters, (std::vector<std::vector<int32_t>>{{3, 0, 0, 0, 0}})) << n;
    }
    // Their filters removed (the source's first), the copies show the plain image again.
    Picture_SetEffect(*Find(5), 27, 0, 0, 0, 0);
    for (int32_t n : {6, 8}) {
      Picture_SetEffect(*Find(n), 27, 0, 0, 0, 0);
      for (int32_t other : {5, 6, 8}) Find(other)->dead = other != n;
      ClearScreen(0);
      PictureList_DrawLayer(0);
      EXPECT_EQ(Pixel(3, 2), Rgb(At(3, 2))) << n;
    }
  }
}

// ---- Map following --------------------------------------------------------------------------------

TEST_F(PictureCommandTest, AMapPictureScrollsWithTheMap) {
  CurrentMap.scrollX = 4 * 30;
  CurrentMap.scrollY = 4 * 8;
  Show s;
  s.x = 100, s.y = 50, s.flags = 0x100;
  Game_Picture& p = ShowOn(1, "a.bmp", s);
  EXPECT_TRUE(p.followsMap);
  EXPECT_EQ(p.xTo, 130);  // in map pixels
  EXPECT_EQ(Prop(1, 0), 100);
  CurrentMap.scrollX = 4 * 50;
  EXPECT_EQ(Prop(1, 0), 80);
  Picture_Draw(p, false);
  EXPECT_EQ(p.drawnRect[0], 80);
  // Shown again without the bit and relative: back in screen pixels.
  Show r;
  r.relative = 1;
  ShowOn(1, "a.bmp", r);
  EXPECT_FALSE(p.followsMap);
  EXPECT_EQ(p.xTo, 80);
  CurrentMap.scrollX = CurrentMap.scrollY = 0;
}


// ---- The picture command ------------------------------------------------------------------------

TEST_F(PictureCommandTest, ThePictureCommandResolvesItsOperandsAndWalksItsRange) {
  constexpr int32_t kRange = 1 << 24, kChannels = 1 << 25;
  Var_Running.variableSets[0][3] = 40;  // the x of the show, from variable 3
  // Show 7 down to 5 (a reversed range), zoom mode 1 (only down), red 250 held to 200, delay 0.
  RunPictureCommand({150, kRange | (1 << 20), 7, 0, 1, 1, 1, 255, interptest::V(3), 10, 50, 0, 0, kChannels, 0, 5,
                     250, 100, 100},
                    {"a.bmp"});
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6, 7}));
  const Game_Picture& p = *Find(6);
  EXPECT_EQ(p.xTo, 40);
  EXPECT_EQ(p.zoomXTo, 100);
  EXPECT_EQ(p.zoomYTo, 50);
  EXPECT_EQ(p.tintTo[0], Picture_TintFromPercent(200));
  EXPECT_EQ(p.tintTo[1], 0);
  // Move 4..8 (only 5, 6 and 7 exist) to x 90 at once; the movers record where they were moved.
  RunPictureCommand({150, 1 | kRange, 4, 0, 0, 0, Picture_Keep, Picture_Keep, 90, 10, 100, 0, 0, 0x646464, 0, 8});
  for (int32_t n : {5, 6, 7}) EXPECT_EQ(Find(n)->xTo, 90) << n;
  EXPECT_EQ(Find(6)->movedAt[3], Interp_CurrentLocation.line);
  // Cancel the delays of 5..6 (range end in operand 3), erase 6 with four operands (no delay),
  // and kind 5 does nothing.
  Find(5)->delayCommands.push_back({9, 3, 0, 0});
  Find(5)->delayStrings.push_back({""});
  RunPictureCommand({150, 3 | kRange, 5, 6});
  EXPECT_TRUE(Find(5)->delayCommands.empty());
  RunPictureCommand({150, 2, 6, 0});
  EXPECT_TRUE(Find(6)->dead);
  RunPictureCommand({150, 5, 7, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0}, {"b.bmp"});
  EXPECT_EQ(Find(7)->fileName, "a.bmp");
}

// ---- Saved and restored ------------------------------------------------------------------------

TEST_F(PictureCommandTest, ASavedListComesBackWithItsImagesTextsAndShapes) {
  Show cells;
  cells.cellsX = 2, cells.x = 12, cells.y = 34, cells.pattern = 2;
  ShowOn(1, "a.bmp", cells);
  Game_Picture& t = Make(2);
  Picture_ShowString(t, 5, 6, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, "saved");
  const int32_t textWidth = t.widthTo;
  Show window;
  window.kind = 4, window.cellsX = 40, window.cellsY = 30;
  WritePattern("skin.bmp", 9, 9);
  ShowOn(3, "skin.bmp", window);
  ShowOn(4, "<CIRCLE>", window);
  Find(4)->captureKind = 0;
  ShowOn(5, "a.bmp").captureKind = 2;  // a screen capture is not restored
  Picture_SetEffect(*Find(1), 24, 0, 0, 0, 0);
  std::vector<uint8_t> bytes = vztest::Written([] { PictureList_Save(PictureList); });

  PictureList_Clear(true);
  vztest::StartReading(bytes, 140, bytes.size());
  ASSERT_TRUE(PictureList_Load(PictureList, true));
  Data_Save = Data_Buffer();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 2, 3, 4}));
  const Game_Picture& a = *Find(1);
  EXPECT_FALSE(a.fresh);
  EXPECT_EQ(a.cellGraphs.size(), 2u);
  EXPECT_EQ(a.widthTo, 8);
  EXPECT_EQ(a.xTo, 12);
  EXPECT_NE(a.filterGraph, -1) << "the negative filter is applied again";
  EXPECT_EQ(Find(2)->textLayout.sourceText, "saved");
  EXPECT_EQ(Find(2)->widthTo, textWidth);
  EXPECT_FALSE(Find(2)->fresh);
  EXPECT_EQ(Find(3)->cellGraphs.size(), 9u);
  EXPECT_EQ(Find(3)->cellsX, 40);
  EXPECT_FALSE(Find(3)->fresh);
  EXPECT_EQ(Find(4)->shapeKind, 2);
  EXPECT_FALSE(Find(4)->fresh);
  // Drawn after the load: the filtered picture shows the inverted pixels.
  ClearScreen(0);
  PictureList_DrawLayer(0);
  EXPECT_EQ(Pixel(12 + 3, 34 + 2), 0xFFFFFF ^ Rgb(At(8 + 3, 2)));
}

TEST_F(PictureCommandTest, ASavedPictureAskingForTooManyCellsIsDeadOnLoad) {
  Game_Picture p;
  p.number = 1;
  p.fileName = "a.bmp";
  p.cellsX = 65536, p.cellsY = 65536;  // 2^32 cells: 0 in 32 bits
  Game_PictureList list;
  list.pictures.push_back(p);
  std::vector<uint8_t> bytes = vztest::Written([&] { PictureList_Save(list); });
  vztest::StartReading(bytes, 140, bytes.size());
  Game_PictureList back;
  ASSERT_TRUE(PictureList_Load(back, true));
  Data_Save = Data_Buffer();
  EXPECT_TRUE(back.pictures.empty());
  EXPECT_EQ(FirstLines().size(), 1u);
}

}  // namespace
}  // namespace picturetest
