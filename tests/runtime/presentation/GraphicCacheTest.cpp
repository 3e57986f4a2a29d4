// The graphic cache and the divided-graphic loader on the started library: division by cell size
// and by count, the first division standing, entries by exact name, the reports of missing and
// undecodable files, reloading in name order and releasing every handle.
#include <filesystem>
#include <fstream>

#include "EscapedText.h"
#include "GraphicCache.h"
#include "ImageFiles.h"
#include "PrivateFolder.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "runtime/presentation/DrawGameFixture.h"

namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-gfxcache-test");

// Cell (x, y) of a sheet of cw x ch cells has colour (16 + 8x, 16 + 8y, 200).
uint32_t CellColour(int x, int y) { return static_cast<uint32_t>((16 + 8 * x) << 16 | (16 + 8 * y) << 8 | 200); }

std::string Sheet(int w, int h, int cw, int ch, int shift = 0) {
  std::vector<vztest::Rgba> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = CellColour(x / cw, y / ch) + static_cast<uint32_t>(shift);
      px.push_back({static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)});
    }
  return vztest::BmpBytes(w, h, px);
}

class GraphicCacheTest : public drawtest::DrawGame {
 protected:
  void SetUp() override {
    DrawGame::SetUp();
    StartLibrary(128, 96);
  }
  void TearDown() override {
    Gfx_ReleaseGraphics();
    DrawGame::TearDown();
  }
  int Size(int handle, int* h) {
    int w = -1;
    *h = -1;
    VuZor::Graphics_QueryGraphSize(handle, &w, h);
    return w;
  }
  // The colour the handle shows at its top-left pixel.
  uint32_t Shows(int handle) {
    Clear();
    VuZor::Graphics_SetBlendMode(0, 255);
    VuZor::Graphics_DrawImageAt(0, 0, handle, 0);
    return Pixel(0, 0);
  }
};

TEST_F(GraphicCacheTest, DividesByCellSizeOrCountAndKeepsTheFirstDivision) {
  WriteFile("a.bmp", Sheet(256, 64, 32, 32));
  WriteFile("w.bmp", Sheet(100, 20, 33, 20));
  ASSERT_TRUE(Gfx_LoadGraphic(32, 32, 1, "a.bmp"));
  const int32_t e = Gfx_FindEntry("a.bmp");
  ASSERT_EQ(e, 0);
  EXPECT_EQ(GraphicCache.cellsAcross[0], 8);
  EXPECT_EQ(GraphicCache.cellsDown[0], 2);
  ASSERT_EQ(Gfx_Entry(e)->size(), 17u);
  int h = 0;
  EXPECT_EQ(Size(Gfx_Handle(e, 0), &h), 256);
  // Element 9 is cell (0, 1), element 16 cell (7, 1).
  EXPECT_EQ(Size(Gfx_Handle(e, 9), &h), 32);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(Shows(Gfx_Handle(e, 9)), CellColour(0, 1));
  EXPECT_EQ(Shows(Gfx_Handle(e, 16)), CellColour(7, 1));
  EXPECT_EQ(Shows(Gfx_Handle(e, 2)), CellColour(1, 0));

  // A second load by another division changes nothing; another letter case is another entry.
  EXPECT_TRUE(Gfx_LoadGraphic(4, 4, 0, "a.bmp"));
  EXPECT_EQ(Gfx_Entry(e)->size(), 17u);
  EXPECT_TRUE(Gfx_LoadGraphic(2, 1, 0, "A.bmp"));
  EXPECT_EQ(Gfx_FindEntry("A.bmp"), 1);
  EXPECT_EQ(Gfx_Entry(1)->size(), 3u);

  // Counts 3 x 1 on 100 pixels: cells of 33, the last column in none; counts 0: only the whole.
  ASSERT_TRUE(Gfx_LoadGraphic(3, 1, 0, "w.bmp"));
  const int32_t w = Gfx_FindEntry("w.bmp");
  ASSERT_EQ(Gfx_Entry(w)->size(), 4u);
  EXPECT_EQ(Size(Gfx_Handle(w, 3), &h), 33);
  EXPECT_EQ(Shows(Gfx_Handle(w, 3)), CellColour(2, 0));
  WriteFile("z.bmp", Sheet(8, 8, 8, 8));
  ASSERT_TRUE(Gfx_LoadGraphic(0, 0, 0, "z.bmp"));
  EXPECT_EQ(Gfx_Entry(Gfx_FindEntry("z.bmp"))->size(), 1u);
  // A division finer than the image still has its 1 + A x D handles, its cells of no pixels -1;
  // a huge count keeps a bounded number of them.
  WriteFile("fine.bmp", Sheet(8, 8, 8, 8));
  ASSERT_TRUE(Gfx_LoadGraphic(2, 16, 0, "fine.bmp"));
  const std::vector<int32_t>& fine = *Gfx_Entry(Gfx_FindEntry("fine.bmp"));
  ASSERT_EQ(fine.size(), 33u);
  EXPECT_EQ(Size(fine[0], &h), 8);
  EXPECT_EQ(std::vector<int32_t>(fine.begin() + 1, fine.end()), std::vector<int32_t>(32, -1));
  WriteFile("finer.bmp", Sheet(8, 8, 8, 8));
  ASSERT_TRUE(Gfx_LoadGraphic(1, 1000000000, 0, "finer.bmp"));
  EXPECT_EQ(Gfx_Entry(Gfx_FindEntry("finer.bmp"))->size(), 1u + 65536u);
  EXPECT_TRUE(drawtest::Reports().empty());
}

TEST_F(GraphicCacheTest, ReportsMissingAndUndecodableFilesAndEntersNothing) {
  struct Case {
    const char* name;
    bool exists;
    const char* firstLine;
  };
  WriteFile("movie.mp4", "not a movie");
  WriteFile("a.mp", "not a picture");
  WriteFile("abc", "not a picture");
  const Case cases[] = {
      {"gone.png", false, "■LoadGraphic error: the following file was not found"},
      {"movie.mp4", true, "■LoadGraphic error:"},
      {"a.mp", true, "[Access Error]"},
      {"abc", true, "[Access Error]"},
  };
  for (const Case& c : cases) {
    drawtest::Reports().clear();
    EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, c.name)) << c.name;
    EXPECT_EQ(Gfx_FindEntry(c.name), -1);
    ASSERT_EQ(drawtest::Reports().size(), 1u) << c.name;
    EXPECT_EQ(drawtest::Reports()[0].rfind(c.firstLine, 0), 0u) << drawtest::Reports()[0];
    if (!c.exists) {
      EXPECT_NE(drawtest::Reports()[0].find(Data_FolderPath + c.name), std::string::npos);
    }
    // A later call tries again and reports again.
    EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, c.name));
    EXPECT_EQ(drawtest::Reports().size(), 2u);
  }
  EXPECT_NE(drawtest::Reports()[0].find("abc"), std::string::npos);
  EXPECT_TRUE(GraphicCache.entries.empty());
  // An empty name loads nothing and reports nothing.
  drawtest::Reports().clear();
  EXPECT_TRUE(Gfx_LoadGraphic(1, 1, 0, ""));
  EXPECT_TRUE(GraphicCache.entries.empty());
  EXPECT_TRUE(drawtest::Reports().empty());
}

// A PNG whose header declares width x height RGBA pixels, a hundred bytes on disk.
std::string DeclaredPng(uint32_t width, uint32_t height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto chunk = [&](const char* type, std::string body) {
    be32(static_cast<uint32_t>(body.size()));
    body.insert(0, type, 4);
    uint32_t crc = 0xFFFFFFFFu;
    for (char b : body) {
      crc ^= static_cast<uint8_t>(b);
      for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    png += body;
    be32(~crc);
  };
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<char>(v >> (8 * i)));
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", std::string("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9));
  chunk("IEND", "");
  return png;
}

// A tile set or a system graphic past the picture bound is refused from its header, and one whose
// file is past the bound of a file read whole before it is read; the report says which file and why
// (not an access fault), once: a later load of the name is not tried again. The divided loader
// reports alike.
TEST_F(GraphicCacheTest, AGraphicPastThePictureBoundIsReportedWithWhy) {
  WriteFile("huge.png", DeclaredPng(16384, 16384));
  WriteFile("padded.png", DeclaredPng(4, 4));
  std::filesystem::resize_file(Data_FolderPath + "padded.png", uintmax_t{300} << 20);
  const int64_t held = VuZor::DecodeShare_Used();  // the sound the fixture opens holds its own
  const struct {
    const char* name;
    std::string why;
  } cases[] = {
      {"huge.png", "Data/huge.png is not loaded: its picture of 16384 x 16384 pixels passes what a picture may have"},
      {"padded.png", "Data/padded.png is not loaded: its file of 300 MiB is larger than a file read whole may be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drawtest::Reports().clear();
    EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, c.name));
    ASSERT_EQ(drawtest::Reports().size(), 1u);
    EXPECT_NE(drawtest::Reports()[0].find(c.why), std::string::npos) << drawtest::Reports()[0];
    EXPECT_EQ(drawtest::Reports()[0].find("[Access Error]"), std::string::npos) << drawtest::Reports()[0];
    EXPECT_EQ(Gfx_FindEntry(c.name), -1);
    EXPECT_FALSE(Gfx_LoadGraphic(8, 8, 1, c.name));
    EXPECT_EQ(drawtest::Reports().size(), 1u);
    drawtest::Reports().clear();
    std::vector<int32_t> cells;
    EXPECT_EQ(Gfx_LoadDividedGraphic(2, 2, &cells, 0, c.name), -1);
    ASSERT_EQ(drawtest::Reports().size(), 1u);
    EXPECT_NE(drawtest::Reports()[0].find(c.why), std::string::npos) << drawtest::Reports()[0];
    EXPECT_EQ(VuZor::DecodeShare_Used(), held);
  }
  // An emptied cache tries the name again.
  Gfx_ReleaseGraphics();
  drawtest::Reports().clear();
  EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, "padded.png"));
  EXPECT_EQ(drawtest::Reports().size(), 1u);
}

// A graphic refused for what was left of the decode share (its file, or its pixels once the file
// was read) is tried again once the share holds less than it did then, and not before; one refused
// for its picture's size is not tried again. Each is said once.
TEST_F(GraphicCacheTest, ARefusalForWhatWasLeftOfTheShareIsTriedAgainOnceTheShareHoldsLess) {
  const std::string sheet = Sheet(256, 64, 32, 32);
  const int64_t file = static_cast<int64_t>(sheet.size()), pixels = 256 * 64 * 4;
  const struct {
    const char* name;
    std::string bytes;
    int64_t room;
    bool lasting;
    const char* why;
  } cases[] = {
      {"file.bmp", sheet, file / 2, false, "its file of 1 MiB is more than is left of the 512 MiB"},
      {"pixels.bmp", sheet, file + pixels / 2, false, "would hold 1 MiB, more than is left of the 512 MiB"},
      {"huge.png", DeclaredPng(16384, 16384), file + pixels / 2, true, "passes what a picture may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.name, c.bytes);
    drawtest::Reports().clear();
    const int64_t filler = VuZor::DecodeShare_Limit() - VuZor::DecodeShare_Used() - c.room;
    VuZor::DecodeShare_TakeAnyway(filler);
    EXPECT_FALSE(Gfx_LoadGraphic(32, 32, 1, c.name));
    ASSERT_EQ(drawtest::Reports().size(), 1u);
    EXPECT_NE(drawtest::Reports()[0].find(c.why), std::string::npos) << drawtest::Reports()[0];
    // A small picture now stands at the name: while the share holds as much, it is not read.
    WriteFile(c.name, Sheet(64, 32, 32, 32));
    EXPECT_FALSE(Gfx_LoadGraphic(32, 32, 1, c.name));
    // Once the share holds a little less it is read again, still refused and not said again.
    WriteFile(c.name, c.bytes);
    VuZor::DecodeShare_Give(1);
    EXPECT_FALSE(Gfx_LoadGraphic(32, 32, 1, c.name));
    WriteFile(c.name, Sheet(64, 32, 32, 32));
    VuZor::DecodeShare_Give(filler - 1);
    EXPECT_EQ(Gfx_LoadGraphic(32, 32, 1, c.name), !c.lasting);
    EXPECT_EQ(Gfx_FindEntry(c.name) != -1, !c.lasting);
    EXPECT_EQ(drawtest::Reports().size(), 1u);
  }
}

// A graphic holds its texture of the decode share and no copy of its file besides (after a device
// loss the runtime reads its graphics' files again), in test play too.
TEST_F(GraphicCacheTest, AGraphicKeepsNoCopyOfItsFile) {
  WriteFile("a.bmp", Sheet(256, 64, 32, 32));
  const int64_t before = VuZor::DecodeShare_Used(), texture = 256 * 64 * 4;
  ASSERT_TRUE(Gfx_LoadGraphic(32, 32, 1, "a.bmp"));
  EXPECT_EQ(VuZor::DecodeShare_Used() - before, texture);
  App_TestPlay = 1;
  const int32_t own = Gfx_LoadDividedGraphic(1, 1, nullptr, 0, "a.bmp");
  App_TestPlay = 0;
  ASSERT_GE(own, 0);
  EXPECT_EQ(VuZor::DecodeShare_Used() - before, 2 * texture);
  VuZor::Graphics_DeleteGraphHandle(own, 0);
}

// A movie named as a picture is not made a graph from its bytes read whole (they go when the load
// ends, and a movie would go on reading them): no reader takes it, in test play too.
TEST_F(GraphicCacheTest, AMovieNamedAsAPictureIsNotLoadedFromItsBytes) {
  std::filesystem::copy_file(std::string(VZ_MOVIES) + "/t420.ogv", Data_FolderPath + "x.png");
  const bool loaded = Gfx_LoadGraphic(1, 1, 0, "x.png");
  if (loaded) {  // what the movie would read afterwards
    VuZor::Graphics_PlayGraphMovie(Gfx_Handle(Gfx_FindEntry("x.png"), 0), 0, 0);
    for (int i = 0; i < 20; ++i) Shows(Gfx_Handle(Gfx_FindEntry("x.png"), 0)), usleep(10000);
  }
  EXPECT_FALSE(loaded);
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_EQ(drawtest::Reports()[0].rfind("[Access Error]", 0), 0u) << drawtest::Reports()[0];
  App_TestPlay = 1;
  const int32_t own = Gfx_LoadDividedGraphic(1, 1, nullptr, 0, "x.png");
  App_TestPlay = 0;
  if (own != -1) {
    VuZor::Graphics_PlayGraphMovie(own, 0, 0);
    for (int i = 0; i < 20; ++i) Shows(own), usleep(10000);
  }
  EXPECT_EQ(own, -1);
}

// A packed file of an archive is decoded as it opens: one that declares more than a file read
// whole may be is refused then, and said as that (not as a missing file), once.
TEST_F(GraphicCacheTest, APackedGraphicRefusedAsItOpensIsReportedWithWhy) {
  VuZor::File_SetArchiveExtension("tavo");
  VuZor::File_SetArchivePriority(0);
  VuZor::File_SetUseArchive(1);
  VuZor::Archive_SetGameFolder(std::u16string(folder_.begin(), folder_.end()).c_str());
  const std::string png = DeclaredPng(4, 4);
  const std::vector<uint8_t> image = tavo::DeclaredArchive("lying.png", {png.begin(), png.end()}, uint64_t{1} << 30);
  std::ofstream(folder_ + "/Data.tavo", std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  VuZor::DecodeShare_ForgetRefusals();
  drawtest::Reports().clear();
  EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, "lying.png"));
  EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, "lying.png"));
  VuZor::File_SetUseArchive(0);
  VuZor::Archive_ReleaseUnused(1);
  VuZor::Archive_SetGameFolder(nullptr);
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_NE(drawtest::Reports()[0].find("Data/lying.png is not loaded: its file of 1024 MiB is larger than a file "
                                        "read whole may be (256 MiB)."),
            std::string::npos)
      << drawtest::Reports()[0];
}

bool ValidUtf8(const std::string& t) {
  for (size_t i = 0; i < t.size();) {
    const unsigned char b = static_cast<unsigned char>(t[i]);
    const size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > t.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A missing image under a long folder is named whole, in either language: on the band, on its
// line on standard error and in the error log, the path and the words after it, in valid UTF-8.
TEST_F(GraphicCacheTest, AMissingFileUnderALongFolderIsNamedWhole) {
  std::string japanese;
  for (int i = 0; i < 137; ++i) japanese += "村";
  const struct {
    int language;
    std::string folder, tail;
  } cases[] = {{1, std::string(263, 'F'), "\" not found"}, {0, japanese, "」が見つかりません"}};
  ErrorReport_EchoToStandardError(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    RtSys_SetDisplayLanguage(c.language);
    Util_ClearErrorLog();
    drawtest::Reports().clear();
    const std::string name = c.folder + "/Village.png";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Gfx_LoadGraphic(1, 1, 0, name));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string whole = Data_FolderPath + name + c.tail;
    ASSERT_EQ(drawtest::Reports().size(), 1u);
    EXPECT_NE(drawtest::Reports()[0].find(whole), std::string::npos) << drawtest::Reports()[0];
    EXPECT_NE(said.find(whole), std::string::npos) << said;
    std::ifstream in(Game_FolderPath + "Game_ErrorLog.txt", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find(whole), std::string::npos) << log;
    for (const std::string& t : {drawtest::Reports()[0], said, log}) EXPECT_TRUE(ValidUtf8(t));
  }
  ErrorReport_EchoToStandardError(false);
}

TEST_F(GraphicCacheTest, DividedGraphicsBelongToTheCaller) {
  WriteFile("win.bmp", Sheet(64, 32, 32, 32));
  WriteFile("bad.bmp", "BM not really");
  std::vector<int32_t> cells = {77};
  const int before = VuZor::Graphics_GetGraphCount();
  const int32_t one = Gfx_LoadDividedGraphic(1, 1, &cells, 0, "win.bmp");
  ASSERT_GE(one, 0);
  EXPECT_EQ(cells, std::vector<int32_t>{77});
  const int32_t two = Gfx_LoadDividedGraphic(2, 1, &cells, 0, "win.bmp");
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0], two);
  EXPECT_EQ(Shows(cells[2]), CellColour(1, 0));
  EXPECT_TRUE(GraphicCache.entries.empty());
  EXPECT_EQ(VuZor::Graphics_GetGraphCount(), before + 4);
  EXPECT_TRUE(drawtest::Reports().empty());

  EXPECT_EQ(Gfx_LoadDividedGraphic(2, 1, &cells, 0, ""), -1);
  EXPECT_EQ(Gfx_LoadDividedGraphic(2, 1, &cells, 1, "gone.bmp"), -1);
  EXPECT_TRUE(drawtest::Reports().empty());
  EXPECT_EQ(Gfx_LoadDividedGraphic(3, 2, &cells, 0, "gone.bmp"), -1);
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  EXPECT_EQ(drawtest::Reports()[0].rfind("File Read Error", 0), 0u) << drawtest::Reports()[0];
  // The quiet flag does not silence an unreadable file; every cell is -1 then.
  EXPECT_EQ(Gfx_LoadDividedGraphic(2, 2, &cells, 1, "bad.bmp"), -1);
  ASSERT_EQ(drawtest::Reports().size(), 2u);
  EXPECT_NE(drawtest::Reports()[1].find("bad.bmp"), std::string::npos);
  EXPECT_EQ(cells, std::vector<int32_t>(5, -1));
}

TEST_F(GraphicCacheTest, ReloadsInNameOrderAndStopsAtTheFirstMissingFile) {
  WriteFile("b.bmp", Sheet(64, 32, 32, 32));
  WriteFile("a.bmp", Sheet(64, 32, 32, 32));
  WriteFile("c.bmp", Sheet(64, 32, 32, 32));
  for (const char* n : {"b.bmp", "a.bmp", "c.bmp"}) ASSERT_TRUE(Gfx_LoadGraphic(32, 32, 1, n));
  // Mode 0 refills the graphs in place: the cells show the new pixels under the same handles.
  const std::vector<int32_t> old = *Gfx_Entry(Gfx_FindEntry("a.bmp"));
  WriteFile("a.bmp", Sheet(64, 32, 32, 32, 1));
  ASSERT_TRUE(Gfx_ReloadGraphic(0));
  EXPECT_EQ(*Gfx_Entry(Gfx_FindEntry("a.bmp")), old);
  EXPECT_EQ(Shows(old[2]), CellColour(1, 0) + 1);

  // Mode 1 makes new graphs with the same division; entry numbers stay.
  const int count = VuZor::Graphics_GetGraphCount();
  ASSERT_TRUE(Gfx_ReloadGraphic(1));
  EXPECT_EQ(VuZor::Graphics_GetGraphCount(), count);
  EXPECT_EQ(Gfx_FindEntry("a.bmp"), 1);
  ASSERT_EQ(Gfx_Entry(1)->size(), 3u);
  EXPECT_EQ(Shows(Gfx_Handle(1, 2)), CellColour(1, 0) + 1);

  // b.bmp gone: a.bmp (before it by name) is reloaded, c.bmp (after it) is not.
  std::filesystem::remove(Data_FolderPath + "b.bmp");
  const std::vector<int32_t> a = *Gfx_Entry(Gfx_FindEntry("a.bmp"));
  const std::vector<int32_t> c = *Gfx_Entry(Gfx_FindEntry("c.bmp"));
  EXPECT_FALSE(Gfx_ReloadGraphic(1));
  EXPECT_NE(*Gfx_Entry(Gfx_FindEntry("a.bmp")), a);
  EXPECT_EQ(*Gfx_Entry(Gfx_FindEntry("c.bmp")), c);
  ASSERT_EQ(drawtest::Reports().size(), 1u);
  // The report shows paths from the game folder on.
  EXPECT_EQ(drawtest::Reports()[0].rfind("Data/b.bmp not found\nb.bmp\nFile read error", 0), 0u) << drawtest::Reports()[0];

  // Release deletes every handle and empties the cache.
  const int live = VuZor::Graphics_GetGraphCount();
  size_t held = 0;
  for (const auto& entry : GraphicCache.entries) held += entry.size();
  EXPECT_TRUE(Gfx_ReleaseGraphics());
  EXPECT_EQ(VuZor::Graphics_GetGraphCount(), live - static_cast<int>(held));
  EXPECT_TRUE(GraphicCache.entries.empty());
  EXPECT_TRUE(GraphicCache.nameIndex.empty());
  EXPECT_TRUE(GraphicCache.cellsAcross.empty());
  EXPECT_EQ(Gfx_FindEntry("a.bmp"), -1);
}

}  // namespace

// The transition's image is named by the game's data (or a save): one outside the game folder, by
// its name or through a link of the game's, does not load.
TEST_F(GraphicCacheTest, TransitionImagesLoadFromInsideTheGameFolderOnly) {
  WriteFile("wipe.bmp", Sheet(8, 8, 8, 8));
  const std::string outside = folder_ + "-outside.bmp";
  std::filesystem::copy_file(Data_FolderPath + "wipe.bmp", outside);
  std::filesystem::create_symlink(outside, Data_FolderPath + "link.bmp");
  struct Case {
    std::string name;
    bool loads;
  } cases[] = {{"wipe.bmp", true}, {"link.bmp", false}, {"../../" + std::filesystem::path(outside).filename().string(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemInfo.transitionImageName = Data_FolderPath + c.name;
    SysInfo_LoadTransitionImage(-2, 10, 0);
    EXPECT_EQ(SystemInfo.transitionImage >= 0, c.loads);
    if (SystemInfo.transitionImage >= 0) VuZor::Graphics_DeleteGraphHandle(SystemInfo.transitionImage, 0);
    SystemInfo.transitionImage = 0;
  }
  std::filesystem::remove(outside);
}
