// Loading graphs: every image format from a folder, from memory and from an archive, odd names and
// long paths, refills, divided graphs, a failed upload, the library's own textures and the restore
// of pixels after a device loss.
#include "GraphicsTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruLoad.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "VzASyncLoad.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzBaseImageFile.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzThread.h"
#include "tools/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace VuZor;
using VzTest::Mock;
namespace fs = std::filesystem;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzgraphicsloadtest");

namespace {

using Bytes = std::vector<uint8_t>;

struct Fixture {
  std::string name, file;
  int width, height, tolerance;
};

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
Bytes ReadBytes(const fs::path& p) {
  const std::string s = ReadText(p);
  return Bytes(s.begin(), s.end());
}
void WriteBytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

std::u16string U16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) code = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

// The picture the divided and restore tests use: its pixels are a function of the position.
uint32_t Src(int x, int y) { return uint32_t((x * 37 + 5) & 0xFF) << 16 | uint32_t((y * 53 + 9) & 0xFF) << 8 | uint32_t((x * y + 11) & 0xFF); }

// A 24-bit BMP file whose pixel (x, y) is rgb(x, y).
Bytes Bmp24(int w, int h, const std::function<uint32_t(int, int)>& rgb = Src) {
  const int pitch = (w * 3 + 3) & ~3;
  Bytes b;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(i < 4 ? uint8_t(v >> (8 * i)) : 0);
  };
  b.push_back('B');
  b.push_back('M');
  put(uint32_t(54 + pitch * h), 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(uint32_t(w), 4);
  put(uint32_t(h), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(uint32_t(pitch * h), 4);
  put(0, 16);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) put(rgb(x, y), 3);
    put(0, pitch - w * 3);
  }
  return b;
}

uint32_t Pixel(int graph, int x, int y) {
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  uint32_t v = 0;
  std::memcpy(&v, g->Image.pixels + int64_t{y} * g->Image.store->pitch + x * g->Image.store->bytesPerPixel,
              size_t(g->Image.store->bytesPerPixel));
  return v;
}

// Every pixel of a 32-bit graph against a function of its position (colour only).
int CountWrongPixels(int graph, const std::function<uint32_t(int, int)>& want) {
  int width = 0, height = 0, wrong = 0;
  Graphics_QueryGraphSize(graph, &width, &height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((Pixel(graph, x, y) & 0xFFFFFF) != want(x, y)) ++wrong;
  return wrong;
}

void WipeOrigImage(int graph) {
  MEMIMG_STORE* store = Graphics_GetGraphRecord(graph)->Orig->Image.store;
  std::memset(store->pixelBuffer, 0, size_t(store->pitch) * size_t(store->height));
}

std::string LogText() { return ReadText("Log.txt"); }
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The full path the file layer gives a path, as UTF-8 (what the log and the restore source keep).
std::string FullPath(const std::string& path) {
  std::u16string buffer(path.size() + 4096, u'\0');
  File_ToFullPath(U16(path).c_str(), buffer.data(), buffer.size() * 2, nullptr);
  return Utf8(buffer.c_str());
}

// The same spelled with "/", as a refusal's line spells it.
std::string SlashedFullPath(const std::string& path) {
  std::string full = FullPath(path);
  std::replace(full.begin(), full.end(), '\\', '/');
  return full;
}

class GraphLoad : public VzTest::GraphicsTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(fixturesFolder_.Make("vzgraphload-fixtures"));
    fixtures_ = fixturesFolder_.path();
    int status = 0;
    tooltest::RunCommand("/usr/bin/python3 " + VZ_FIXTURE_SCRIPT + " " + fixtures_.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << "the fixture script needs python3 with Pillow";
    std::ifstream manifest(fixtures_ / "manifest.txt");
    cases_.clear();  // a repeated run reads the manifest again
    Fixture f;
    while (manifest >> f.name >> f.file >> f.width >> f.height >> f.tolerance) cases_.push_back(f);
  }
  static void TearDownTestSuite() { fixturesFolder_.Remove(); }
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_EQ(BaseImage_InitManager(), 0);  // with the platform's reader
    Base_SetCharFormat(65001);
    Graphics_SetCreateOptionB(0);  // no palette images, as the player sets in software mode
    Graphics_SetCreateOptionD(0);  // no colour key, as the player sets
    root_ = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(root_);
  }
  void TearDown() override {
    BaseImage_Settings().UserLoaderCount = 0;
    BaseImage_TermManager();
    GraphicsTest::TearDown();
  }
  int Load(const fs::path& path, int mirror = 0) {
    return Graphics_LoadImageAsGraphEx(path.string().c_str(), 1, mirror, 0);
  }
  // The graph against the fixture's prescribed pixels; a graph without alpha must not have lost any.
  void ExpectFixturePixels(int graph, const Fixture& f) {
    ASSERT_GE(graph, 0);
    int width = 0, height = 0;
    Graphics_QueryGraphSize(graph, &width, &height);
    ASSERT_EQ(width, f.width);
    ASSERT_EQ(height, f.height);
    const std::string want = ReadText(fixtures_ / (f.name + ".rgba"));
    const bool alpha = Graphics_GetGraphRecord(graph)->Orig->FormatCode == GRAPH_SOFT_FORMAT_32_ALPHA;
    // The prescribed pixels are those of a conversion into ARGB8; into the screen's XRGB8 the
    // converter widens 5- and 6-bit channels by the other of its two rules (shifted or scaled).
    const bool narrow = f.name.find("_16") != std::string::npos || f.name == "dds_565";
    const int tolerance = narrow ? std::max(f.tolerance, 7) : f.tolerance;
    int bad = 0;
    for (int i = 0; i < width * height; ++i) {
      const uint32_t got = Pixel(graph, i % width, i / width);
      const int channels[4] = {int(got >> 16 & 0xFF), int(got >> 8 & 0xFF), int(got & 0xFF), int(got >> 24)};
      for (int c = 0; c < 4; ++c) {
        const int expected = uint8_t(want[size_t(i) * 4 + size_t(c)]);
        const int value = c == 3 && !alpha ? 255 : channels[c];
        if (std::abs(value - expected) > tolerance && bad++ == 0)
          ADD_FAILURE() << "pixel " << i << " channel " << c << ": " << value << " for " << expected;
      }
    }
  }
  static vztest::TempFolder fixturesFolder_;
  static fs::path fixtures_;
  static std::vector<Fixture> cases_;
  fs::path root_;
};
vztest::TempFolder GraphLoad::fixturesFolder_;
fs::path GraphLoad::fixtures_;
std::vector<Fixture> GraphLoad::cases_;

TEST_F(GraphLoad, EveryFixtureFromAFolderAndFromMemory) {
  ASSERT_GT(cases_.size(), 100u);
  for (const Fixture& f : cases_) {
    SCOPED_TRACE(f.name);
    const int byPath = Load(fixtures_ / f.file);
    ExpectFixturePixels(byPath, f);
    const Bytes file = ReadBytes(fixtures_ / f.file);
    const int fromMemory = Graphics_MakeGraphFromFileImage(file.data(), int(file.size()), nullptr, 0, 1, 0);
    ExpectFixturePixels(fromMemory, f);
    Graphics_DeleteGraphHandle(byPath);
    Graphics_DeleteGraphHandle(fromMemory);
  }
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

TEST_F(GraphLoad, PicturesInsideAnArchive) {
  File_SetUseArchive(1);
  File_SetStreamFunctionsW(nullptr);
  File_SetArchiveExtension("tavo");
  File_SetArchiveKeyString(nullptr);
  Archive_InitDirLayer();
  Archive_SetGameFolder(U16(root_.string()).c_str());
  const char* names[] = {"png_rgba8", "bmp_24", "jpeg_rgb", "tga_10_32_00", "dds_dxt5", "tiff_rps4"};
  std::vector<tavo::Node> pictures;
  std::vector<const Fixture*> used;
  for (const char* name : names)
    for (const Fixture& f : cases_)
      if (f.name == name) {
        pictures.push_back(tavo::File(f.file, ReadBytes(fixtures_ / f.file)));
        used.push_back(&f);
      }
  ASSERT_EQ(used.size(), std::size(names));
  tavo::Options options;
  options.lz = true;
  fs::create_directories(root_ / "Data");
  ASSERT_TRUE(tavo::WriteFile((root_ / "Data" / "Picture.tavo").string(), {tavo::Folder("Sub", pictures)}, options));
  for (const Fixture* f : used) {
    SCOPED_TRACE(f->name);
    EXPECT_FALSE(fs::exists(root_ / "Data" / "Picture" / "Sub" / f->file));
    const int graph = Load(root_ / "Data" / "Picture" / "Sub" / f->file);
    ExpectFixturePixels(graph, *f);
  }
  Archive_EndDirLayer();
  File_SetUseArchive(0);
  File_SetStreamFunctionsW(nullptr);
}

TEST_F(GraphLoad, NamesBeyondTheBmpAndLongPathsLoadAndRestore) {
  const size_t logged = LogText().size();  // the log of the process so far: earlier tests' errors
  // More than 2,048 bytes of path, and a name whose characters need two UTF-16 units each.
  fs::path deep = root_;
  for (int i = 0; deep.string().size() < 2300; ++i) deep /= std::string(120, char('a' + i % 26));
  const std::string names[] = {(root_ / "\xF0\x9F\x98\x80\xF0\x9F\x8E\xA8.bmp").string(),  // two emoji
                               (deep / "picture.bmp").string()};
  for (const std::string& path : names) {
    SCOPED_TRACE(path.size());
    WriteBytes(path, Bmp24(6, 5));
    const int graph = Graphics_LoadImageAsGraph(path.c_str(), 0);
    ASSERT_GE(graph, 0);
    EXPECT_EQ(CountWrongPixels(graph, Src), 0);
    const GRAPH_RESTORE_SOURCE* rs = Graphics_GetGraphRecord(graph)->RestoreSource;
    ASSERT_NE(rs, nullptr);
    ASSERT_NE(rs->FileName, nullptr);
    EXPECT_EQ(Utf8(rs->FileName), FullPath(path));
    // The kept name is whole: the restore finds the file again.
    WipeOrigImage(graph);
    Graphics_DefaultRestoreGraphs();
    EXPECT_EQ(CountWrongPixels(graph, Src), 0);
    Graphics_DeleteGraphHandle(graph);
  }
  EXPECT_EQ(LogText().find("Image File Load Error", logged), std::string::npos);
}

TEST_F(GraphLoad, MissingOrUndecodableFilesMakeNoGraph) {
  const fs::path missing = root_ / "nowhere" / "gone.png";
  EXPECT_EQ(Load(missing), -1);
  EXPECT_NE(LogText().find("画像ファイル " + FullPath(missing.string()) + " がありません"), std::string::npos);
  // Neither a picture nor a movie.
  WriteBytes(root_ / "junk.png", Bytes(64, 0x5A));
  EXPECT_EQ(Load(root_ / "junk.png"), -1);
  const Bytes junk(64, 0x5A);
  EXPECT_EQ(Graphics_MakeGraphFromFileImage(junk.data(), int(junk.size()), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  EXPECT_EQ(Graphics_LoadImageAsGraphW(nullptr, 1, 0, 0), -1);
}

// The copy of a file image a graph keeps to restore itself is charged to the decode share while it
// is kept.
TEST_F(GraphLoad, AFileImagesKeptCopyIsChargedWhileKept) {
  const Bytes file = Bmp24(16, 16);
  const int64_t copy = (int64_t(file.size()) + 15) / 16 * 16;
  const int64_t before = DecodeShare_Used();
  const int graph = Graphics_MakeGraphFromFileImage(file.data(), int(file.size()), nullptr, 0, 1, 0);
  ASSERT_GE(graph, 0);
  const GRAPH_RESTORE_SOURCE* rs = Graphics_GetGraphRecord(graph)->RestoreSource;
  ASSERT_NE(rs, nullptr);
  ASSERT_NE(rs->FileImage, nullptr);
  EXPECT_EQ(rs->Charged, copy);
  const int64_t held = DecodeShare_Used() - before;  // the texture and the copy
  EXPECT_GE(held, copy);
  Graphics_DeleteGraphHandle(graph);
  EXPECT_EQ(DecodeShare_Used(), before);
}

TEST_F(GraphLoad, RefillsKeepTheGraphAndRefuseAnotherSize) {
  const Bytes first = Bmp24(64, 64);
  const int graph = Graphics_MakeGraphFromFileImage(first.data(), int(first.size()), nullptr, 0, 1, 0);
  ASSERT_GE(graph, 0);
  auto other = [](int x, int y) { return Src(y, x) ^ 0x00FFFFu; };
  const Bytes second = Bmp24(64, 64, other);
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(second.data(), int(second.size()), graph, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(CountWrongPixels(graph, other), 0);
  // A 64 x 32 picture does not fit: the graph keeps its pixels.
  const Bytes half = Bmp24(64, 32);
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(half.data(), int(half.size()), graph, nullptr, 0, 1, 0), -1);
  EXPECT_EQ(CountWrongPixels(graph, other), 0);
  // From a file, mirrored.
  WriteBytes(root_ / "pic.bmp", first);
  EXPECT_EQ(Graphics_ReloadFileIntoGraph((root_ / "pic.bmp").string().c_str(), graph, 1), 0);
  EXPECT_EQ(CountWrongPixels(graph, [](int x, int y) { return Src(63 - x, y); }), 0);
  EXPECT_EQ(Graphics_ReloadFileIntoGraph((root_ / "none.bmp").string().c_str(), graph, 0), -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 1);
}

TEST_F(GraphLoad, DividedGraphsCutRowByRow) {
  const Bytes image = Bmp24(13, 7);
  int handles[6];
  // Three columns of 4 and two rows of 3: the thirteenth column and seventh row stay unused.
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 5, 3, 2, 4, 3, handles, 1, 0,
                                                    nullptr, 0),
            0);
  EXPECT_EQ(Graphics_GetGraphCount(), 5);  // the whole image's graph is gone
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    int w = 0, h = 0;
    Graphics_QueryGraphSize(handles[i], &w, &h);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    const int left = (i % 3) * 4, top = (i / 3) * 3;
    EXPECT_EQ(CountWrongPixels(handles[i], [&](int x, int y) { return Src(left + x, top + y); }), 0);
  }
  // Mirrored, the first piece shows the rightmost column of the mirrored picture.
  int mirrored[3];
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 3, 3, 1, 4, 3, mirrored, 1, 1,
                                                    nullptr, 0),
            0);
  for (int i = 0; i < 3; ++i) {
    const int left = (2 - i) * 4;
    EXPECT_EQ(CountWrongPixels(mirrored[i], [&](int x, int y) { return Src(12 - (left + x), y); }), 0) << i;
  }
  for (int h : handles) Graphics_DeleteGraphHandle(h);
  for (int h : mirrored) Graphics_DeleteGraphHandle(h);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

TEST_F(GraphLoad, DivisionsThatDoNotFitFailWithoutGraphs) {
  const Bytes image = Bmp24(100, 100);
  int handles[4] = {7, 7, 7, 7};
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 4, 4, 1, 32, 32, handles, 1, 0,
                                                    nullptr, 0),
            -1);
  EXPECT_NE(LogText().find("分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                           "CreateDivGraphFromGraphImage"),
            std::string::npos);
  for (int h : handles) EXPECT_EQ(h, -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 3, 3, 1, 32, 32, handles, 1, 0,
                                                    nullptr, 0),
            0);
  EXPECT_EQ(Graphics_GetGraphCount(), 3);
  // Too many rows, no pieces, more pieces than the grid holds, and a picture that is none.
  int more[8];
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 4, 1, 4, 10, 30, more, 1, 0,
                                                    nullptr, 0),
            -1);
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 0, 1, 1, 10, 10, more, 1, 0,
                                                    nullptr, 0),
            -1);
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 5, 2, 2, 10, 10, more, 1, 0,
                                                    nullptr, 0),
            -1);
  const Bytes junk(40, 1);
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(junk.data(), int(junk.size()), 2, 2, 1, 1, 1, more, 1, 0, nullptr,
                                                    0),
            -1);
  EXPECT_NE(LogText().find("の分割読み込みに失敗しました"), std::string::npos);
  EXPECT_EQ(Graphics_GetGraphCount(), 3);
}

TEST_F(GraphLoad, DividedPiecesAreRefilledFromANewPicture) {
  const Bytes image = Bmp24(8, 4);
  int handles[4];
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 4, 2, 2, 4, 2, handles, 1, 0,
                                                    nullptr, 0),
            0);
  auto other = [](int x, int y) { return Src(x + 50, y + 70); };
  const Bytes next = Bmp24(8, 4, other);
  GRAPH_LOAD_REQUEST r{};
  Graphics_InitGraphLoadParams(&r.Params);
  r.Reuse = 1;
  r.FileImage = next.data();
  r.FileSize = int(next.size());
  r.PieceCount = 4;
  r.Columns = r.Rows = 2;
  r.PieceWidth = 4;
  r.PieceHeight = 2;
  r.Handles = handles;
  ASSERT_EQ(Graphics_LoadDivGraph(&r, 0, nullptr), 0);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(CountWrongPixels(handles[i], [&](int x, int y) { return other((i % 2) * 4 + x, (i / 2) * 2 + y); }), 0)
        << i;
  // A picture too small for the grid leaves the pieces as they are.
  const Bytes small = Bmp24(6, 4);
  r.FileImage = small.data();
  r.FileSize = int(small.size());
  EXPECT_EQ(Graphics_LoadDivGraph(&r, 0, nullptr), -1);
  EXPECT_EQ(CountWrongPixels(handles[3], [&](int x, int y) { return other(4 + x, 2 + y); }), 0);
  EXPECT_EQ(Graphics_GetGraphCount(), 4);
}

TEST_F(GraphLoad, AFailedUploadLeavesNoGraph) {
  UseHardware(2);
  Mock().answers["11 BltImageToGraph"] = -1;
  const Bytes image = Bmp24(8, 8);
  EXPECT_EQ(Graphics_MakeGraphFromFileImage(image.data(), int(image.size()), nullptr, 0, 1, 0), -1);
  BASEIMAGE pixels{};
  ASSERT_EQ(BaseImage_MakeARGB8(4, 4, &pixels), 0);
  EXPECT_EQ(Graphics_MakeGraphFromBaseImage(&pixels, nullptr, 1, nullptr), -1);
  EXPECT_EQ(Graphics_MakeGraphFromBaseImagePair(&pixels, nullptr, 1, 0), -1);
  int handles[2];
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(image.data(), int(image.size()), 2, 2, 1, 4, 8, handles, 1, 0,
                                                    nullptr, 0),
            -1);
  EXPECT_EQ(Graphics_GetWhiteTexture(), -1);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  EXPECT_FALSE(Mock().Calls("11 CreateOrigImageTexture").empty());
  // The upload works again: so do the loads.
  Mock().answers.clear();
  const int graph = Graphics_MakeGraphFromBaseImage(&pixels, nullptr, 1, nullptr);
  EXPECT_GE(graph, 0);
  EXPECT_EQ(Graphics_GetGraphRecord(graph)->RestoreSource, nullptr);  // made from an image: nothing to restore
  BaseImage_Release(&pixels);
}

TEST_F(GraphLoad, OwnTexturesAreMadeOnceUntilTheNextRebuild) {
  const int white = Graphics_GetWhiteTexture();
  ASSERT_GT(white, 0);
  EXPECT_EQ(Graphics_GetWhiteTexture(), white);
  int w = 0, h = 0;
  Graphics_QueryGraphSize(white, &w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(white);
  EXPECT_EQ(g->Orig->FormatCode, GRAPH_SOFT_FORMAT_16_ALPHA);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(white, x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
  // A device rebuild deletes the graphs marked for it; the next call makes a new one.
  Graphics_DeleteMarkedGraphs();
  EXPECT_EQ(Graphics_GetGraphRecord(white), nullptr);
  const int again = Graphics_GetWhiteTexture();
  EXPECT_GT(again, 0);
  EXPECT_NE(again, white);
  // Deleting it by hand resets the cache as well.
  Graphics_DeleteGraphHandle(again);
  const int third = Graphics_GetWhiteTexture();
  EXPECT_GT(third, 0);
  EXPECT_NE(third, again);

  UseHardware(2);
  const int floats = Graphics_GetFloatTexture4x4();
  ASSERT_GT(floats, 0);
  EXPECT_EQ(Graphics_GetFloatTexture4x4(), floats);
  EXPECT_EQ(Graphics_GetGraphRecord(floats)->Orig->FormatCode, 26);
  Graphics_DeleteMarkedGraphs();
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

TEST_F(GraphLoad, BlendImagesAreOneChannel) {
  WriteBytes(root_ / "blend.bmp", Bmp24(5, 3, [](int x, int) { return uint32_t(x * 60) * 0x010101u; }));
  const int graph = Graphics_LoadBlendImage((root_ / "blend.bmp").string().c_str());
  ASSERT_GE(graph, 0);
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  EXPECT_EQ(g->Orig->Desc.BlendImage, 1);
  EXPECT_EQ(g->Image.store->colorType, MEMIMG_COLOR_GRAY8);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(g->Image.pixels[x], x * 60) << x;
  EXPECT_EQ(Graphics_CreateSettings().BlendImage, 0);
  EXPECT_EQ(Graphics_LoadBlendImage(nullptr), -1);
}

TEST_F(GraphLoad, DefaultRestorePutsEveryKeptSourceBack) {
  const Bytes file = Bmp24(12, 6);
  WriteBytes(root_ / "a.bmp", file);
  const int fromFile = Load(root_ / "a.bmp");
  const int sameFile = Load(root_ / "a.bmp");
  const int fromMemory = Graphics_MakeGraphFromFileImage(file.data(), int(file.size()), nullptr, 0, 1, 1);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_MakeXRGB8(3, 2, &image), 0);
  for (int i = 0; i < 6; ++i) static_cast<uint32_t*>(image.Pixels)[i] = Src(i, 40);
  const int fromImage = Graphics_MakeGraphFromBaseImagePair(&image, nullptr, 1, 0);
  BaseImage_Release(&image);
  const int derived = Graphics_DeriveGraph(5, 2, 4, 3, fromFile);
  int pieces[4];
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(file.data(), int(file.size()), 4, 2, 2, 6, 3, pieces, 1, 1,
                                                    nullptr, 0),
            0);
  const int empty = Graphics_MakeEmptyGraph(4, 4, 0);
  for (int g : {fromFile, sameFile, fromMemory, fromImage, derived, pieces[0], empty}) ASSERT_GE(g, 0);
  Graphics_DeleteGraphHandle(fromFile);  // the derived graph keeps the image and its source

  for (int g : {sameFile, fromMemory, fromImage, derived, pieces[0], pieces[1], pieces[2], pieces[3], empty})
    WipeOrigImage(g);
  // Every decode of the pass goes through a loader that counts and passes.
  static int decodes;
  decodes = 0;
  BaseImage_Settings().UserLoaders[0] = [](STREAM_SOURCE*, BASEIMAGE*, int) { return ++decodes, -1; };
  BaseImage_Settings().UserLoaderCount = 1;
  Graphics_DefaultRestoreGraphs();

  EXPECT_EQ(CountWrongPixels(sameFile, Src), 0);
  EXPECT_EQ(CountWrongPixels(fromMemory, [](int x, int y) { return Src(11 - x, y); }), 0);
  EXPECT_EQ(CountWrongPixels(fromImage, [](int x, int y) { return Src(x + 3 * y, 40); }), 0);
  EXPECT_EQ(CountWrongPixels(derived, [](int x, int y) { return Src(5 + x, 2 + y); }), 0);
  for (int i = 0; i < 4; ++i) {
    const int left = (1 - i % 2) * 6, top = (i / 2) * 3;
    EXPECT_EQ(CountWrongPixels(pieces[i], [&](int x, int y) { return Src(11 - (left + x), top + y); }), 0) << i;
  }
  EXPECT_EQ(CountWrongPixels(empty, [](int, int) { return 0u; }), 0);
  // The file of the derived graph and the second graph, the memory image and the divided picture: one
  // decode each, the two graphs of one file sharing theirs.
  EXPECT_EQ(decodes, 3);
  const std::string log = LogText();
  EXPECT_NE(log.find("グラフィックを復帰します"), std::string::npos);
  EXPECT_NE(log.find("グラフィックの復帰が完了しました"), std::string::npos);

  // A file that is gone is reported, and the rest are still restored.
  fs::remove(root_ / "a.bmp");
  WipeOrigImage(sameFile);
  WipeOrigImage(fromMemory);
  Graphics_DefaultRestoreGraphs();
  EXPECT_NE(LogText().find("Image File Load Error : " + FullPath((root_ / "a.bmp").string())), std::string::npos);
  EXPECT_EQ(CountWrongPixels(sameFile, [](int, int) { return 0u; }), 0);
  EXPECT_EQ(CountWrongPixels(fromMemory, [](int x, int y) { return Src(11 - x, y); }), 0);

  // The restore after a device rebuild runs it when the program installed no routine of its own.
  Graphics_SetRestoreHook(nullptr);
  WipeOrigImage(fromMemory);
  Graphics_RunRestoreHook();
  EXPECT_EQ(CountWrongPixels(fromMemory, [](int x, int y) { return Src(11 - x, y); }), 0);
}

TEST_F(GraphLoad, ABlockImageIsRestoredOnceForAllItsGraphs) {
  UseHardware(2);
  const int graph = Load(fixtures_ / "dds_dxt1.dds");
  ASSERT_GE(graph, 0);
  EXPECT_EQ(Graphics_GetGraphRecord(graph)->Orig->FormatCode, 12);
  const int left = Graphics_DeriveGraph(0, 0, 4, 8, graph);
  const int right = Graphics_DeriveGraph(4, 0, 4, 8, graph);
  const Bytes plain = Bmp24(6, 4);
  const int other = Graphics_MakeGraphFromFileImage(plain.data(), int(plain.size()), nullptr, 0, 1, 0);
  const int otherPart = Graphics_DeriveGraph(2, 1, 3, 3, other);
  for (int g : {left, right, other, otherPart}) ASSERT_GE(g, 0);
  Mock().calls.clear();
  Graphics_DefaultRestoreGraphs();
  const std::vector<std::string> uploads = Mock().Calls("11 BltImageToGraph");
  ASSERT_EQ(uploads.size(), 3u);
  // The block image whole, in image coordinates; then each plain graph its own rectangle.
  EXPECT_EQ(uploads[0].rfind("11 BltImageToGraph (0,0,8,8) 0 0 " + std::to_string(graph) + " ", 0), 0u) << uploads[0];
  EXPECT_TRUE(uploads[0].ends_with(" 0 0 1 0")) << uploads[0];
  EXPECT_EQ(uploads[1].rfind("11 BltImageToGraph (0,0,6,4) 0 0 " + std::to_string(other) + " ", 0), 0u) << uploads[1];
  EXPECT_EQ(uploads[2].rfind("11 BltImageToGraph (2,1,8,5) 0 0 " + std::to_string(otherPart) + " ", 0), 0u)
      << uploads[2];
}

TEST_F(GraphLoad, RestoreSourcesAreSharedAndNamedInTheDump) {
  WriteBytes(root_ / "shared.bmp", Bmp24(4, 4));
  const int graph = Load(root_ / "shared.bmp");
  const int derived = Graphics_DeriveGraph(1, 1, 2, 2, graph);
  GRAPH_RESTORE_SOURCE* rs = Graphics_GetGraphRecord(graph)->RestoreSource;
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(Graphics_GetGraphRecord(derived)->RestoreSource, rs);
  EXPECT_EQ(rs->RefCount, 2);
  Graphics_DumpGraphHandle(Graphics_GetGraphRecord(derived));
  EXPECT_NE(LogText().find("UsePos:1,1 File:" + FullPath((root_ / "shared.bmp").string())), std::string::npos);
  Graphics_DeleteGraphHandle(graph);
  EXPECT_EQ(rs->RefCount, 1);
  // No source at all, then the source of a graph without one.
  const int noRestore = 1;
  EXPECT_EQ(Graphics_SetRestoreSource(&noRestore, derived, u"x.bmp", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0,
                                      -1, nullptr),
            0);
  EXPECT_EQ(Graphics_GetGraphRecord(derived)->RestoreSource, nullptr);
  EXPECT_EQ(Graphics_SetRestoreSource(nullptr, -5, u"x.bmp", nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, -1,
                                      nullptr),
            -1);
}

TEST_F(GraphLoad, QueuedLoadsFinishOnFirstUse) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  WriteBytes(root_ / "queued.bmp", Bmp24(9, 5));
  const Bytes picture = Bmp24(8, 4);
  auto other = [](int x, int y) { return Src(x + 20, y + 30); };
  const Bytes refill = Bmp24(9, 5, other);
  int pieces[4];
  System_SetAsyncLoadFlag(1);
  const int graph = Load(root_ / "queued.bmp");
  const int missing = Load(root_ / "missing.bmp");
  const int divided = Graphics_CreateTiledGraphsFromFileImage(picture.data(), int(picture.size()), 4, 2, 2, 4, 2,
                                                              pieces, 1, 0, nullptr, 0);
  System_SetAsyncLoadFlag(0);
  ASSERT_GT(graph, 0);
  ASSERT_GT(missing, 0);  // handed out at once; the failed load removes it
  ASSERT_EQ(divided, 0);
  // Any use finishes the load first.
  EXPECT_EQ(CountWrongPixels(graph, Src), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(missing), nullptr);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(CountWrongPixels(pieces[i], [&](int x, int y) { return Src((i % 2) * 4 + x, (i / 2) * 2 + y); }), 0)
        << i;
  ASSERT_NE(Graphics_GetGraphRecord(graph)->RestoreSource, nullptr);
  EXPECT_EQ(Utf8(Graphics_GetGraphRecord(graph)->RestoreSource->FileName), FullPath((root_ / "queued.bmp").string()));
  EXPECT_EQ(Graphics_GetGraphRecord(pieces[3])->RestoreSource, Graphics_GetGraphRecord(pieces[0])->RestoreSource);
  System_SetAsyncLoadFlag(1);
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(refill.data(), int(refill.size()), graph, nullptr, 0, 1, 0), 0);
  System_SetAsyncLoadFlag(0);
  EXPECT_EQ(CountWrongPixels(graph, other), 0);
  EXPECT_EQ(Graphics_GetGraphCount(), 5);  // the divided picture's whole graph went with its load
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
}

}  // namespace

namespace {

void PutBE32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// A PNG whose header declares width x height RGBA pixels, with a few bytes of data: small on disk.
Bytes DeclaredPng(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto chunk = [&](const char* type, const Bytes& body) {
    PutBE32(png, uint32_t(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    PutBE32(png, Crc32(typed.data(), typed.size()));
  };
  Bytes ihdr;
  PutBE32(ihdr, width);
  PutBE32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk("IEND", {});
  return png;
}

}  // namespace

// What a shown picture holds (its texture) counts against the decode share while any graph of it
// lives, pieces and derived graphs included, and goes when the last one goes.
TEST_F(GraphLoad, APictureIsChargedWhileItsGraphsLive) {
  ASSERT_EQ(DecodeShare_Used(), 0);
  const Bytes bmp = Bmp24(64, 32);
  // A graph made from a file image keeps a copy of it to restore itself, charged with it.
  const int64_t copy = (int64_t(bmp.size()) + 15) / 16 * 16;
  const int graph = Graphics_MakeGraphFromFileImage(bmp.data(), int(bmp.size()), nullptr, 0, 1, 0);
  ASSERT_GE(graph, 0);
  EXPECT_EQ(DecodeShare_Used(), 64 * 32 * 4 + copy);
  const int part = Graphics_DeriveGraph(0, 0, 16, 16, graph);
  ASSERT_GE(part, 0);
  Graphics_DeleteGraphHandle(graph);
  EXPECT_EQ(DecodeShare_Used(), 64 * 32 * 4 + copy);  // the part still shows it
  Graphics_DeleteGraphHandle(part);
  EXPECT_EQ(DecodeShare_Used(), 0);

  int pieces[4];
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(bmp.data(), int(bmp.size()), 4, 2, 2, 32, 16, pieces, 1, 0,
                                                    nullptr, 0),
            0);
  EXPECT_EQ(DecodeShare_Used(), 64 * 32 * 4 + copy);
  for (int piece : pieces) Graphics_DeleteGraphHandle(piece);
  EXPECT_EQ(DecodeShare_Used(), 0);

  // A graph made of a caller's image is no decoded media.
  BASEIMAGE own{};
  ASSERT_EQ(BaseImage_MakeARGB8(32, 32, &own), 0);
  const int made = Graphics_MakeGraphFromBaseImagePair(&own, nullptr, 1, 0);
  ASSERT_GE(made, 0);
  EXPECT_EQ(DecodeShare_Used(), 0);
  Graphics_DeleteGraphHandle(made);
  BaseImage_Release(&own);

  // Screen-sized pictures shown and erased in turn, by path and from memory, leave no charge behind.
  const Bytes screen = Bmp24(640, 480);
  WriteBytes(root_ / "screen.bmp", screen);
  for (int i = 0; i < 60; ++i) {
    const int shown = i % 2 ? Load(root_ / "screen.bmp")
                            : Graphics_MakeGraphFromFileImage(screen.data(), int(screen.size()), nullptr, 0, 1, 0);
    ASSERT_GE(shown, 0) << i;
    EXPECT_EQ(DecodeShare_Used(), 640 * 480 * 4 + (i % 2 ? 0 : (int64_t(screen.size()) + 15) / 16 * 16));
    Graphics_DeleteGraphHandle(shown);
  }
  EXPECT_EQ(DecodeShare_Used(), 0);

  // A picture that does not fit what is left is refused, named and reported, and leaves no graph.
  const int kept = Load(root_ / "screen.bmp");
  ASSERT_GE(kept, 0);
  // Room for the reader's block and pixels while it decodes, not for the pixels and the texture.
  DecodeShare_SetLimit(640 * 480 * 4 + 64 * 32 * 3 + 64 * 32 * 4 - 1);
  {
    BaseImage_FileImageName named(u"/games/g/Data/small.bmp");
    EXPECT_EQ(Graphics_MakeGraphFromFileImage(bmp.data(), int(bmp.size()), nullptr, 0, 1, 0), -1);
  }
  EXPECT_EQ(DecodeShare_TakeRefusal(), SlashedFullPath("/games/g/Data/small.bmp") +
                                           " is not loaded: its picture of 64 x 32 pixels would hold 1 MiB, more than "
                                           "is left of the 1 MiB for decoded media.");
  // By path the file read whole is charged as well, while it is decoded.
  WriteBytes(root_ / "small.bmp", bmp);
  EXPECT_EQ(Load(root_ / "small.bmp"), -1);
  EXPECT_NE(DecodeShare_TakeRefusal().find("small.bmp is not loaded"), std::string::npos);
  EXPECT_EQ(DecodeShare_Used(), 640 * 480 * 4);
  DecodeShare_SetLimit(-1);
  Graphics_DeleteGraphHandle(kept);
  EXPECT_EQ(DecodeShare_Used(), 0);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
}

// The hostile game's picture: 16384 x 16384 declared by a file of a hundred bytes. It is refused
// from its header, said once in the log with its full path and why, and tried as nothing else.
TEST_F(GraphLoad, AHugeDeclaredPictureIsRefusedOnceWithItsFullPath) {
  DecodeShare_ForgetRefusals();
  const fs::path huge = root_ / "huge.png";
  WriteBytes(huge, DeclaredPng(16384, 16384));
  const std::string line = SlashedFullPath(huge.string()) +
                           " is not loaded: its picture of 16384 x 16384 pixels passes what a picture may have (16384 a "
                           "side, 8192 x 4096 in all).";
  const size_t logged = LogText().size();
  EXPECT_EQ(Load(huge), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(), line);
  const Bytes file = ReadBytes(huge);
  EXPECT_EQ(Graphics_MakeGraphFromFileImage(file.data(), int(file.size()), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(Load(huge), -1);
  const std::string log = LogText().substr(logged);
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find("Image File Load Error"), std::string::npos) << log;  // not tried as a movie
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  EXPECT_EQ(DecodeShare_Used(), 0);
  // One within the bound is no refusal: its few bytes are damaged data, not a size.
  WriteBytes(root_ / "large.png", DeclaredPng(2048, 2048));
  DecodeShare_TakeRefusal();
  EXPECT_EQ(Load(root_ / "large.png"), -1);
  EXPECT_EQ(DecodeShare_TakeRefusal(), "");
}
