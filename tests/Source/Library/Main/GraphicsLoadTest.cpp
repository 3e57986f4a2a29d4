// Loading graphs on the started library's software screen: from files (also by long paths), from
// file images in memory, mirrored, refilled and reloaded, divided into pieces, the restore source
// each keeps and the default restore that brings the pixels back; files no decoder reads become
// movie graphs (which cannot open yet), and the movie controls through a graph handle.
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruLoad.h"
#include "RoVirozeruScreen.h"
#include "VzBase.h"
#include "VzBaseImage.h"
#include "VzHandle.h"
#include "VzMemory.h"
#include "VzStandIns_Modules.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"

#include "ImageFiles.h"
#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace VuZor;
namespace fs = std::filesystem;
using vztest::Rgba;

namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-load-test");

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// w x h, pixel (x, y) = (8 x, 4 y, 0x80): every pixel differs, none is black.
std::vector<Rgba> Ramp(int w, int h, int blue = 0x80) {
  std::vector<Rgba> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back({(8 * x) & 0xFF, (4 * y) & 0xFF, blue});
  return px;
}
uint32_t RampAt(int x, int y, int blue = 0x80) {
  return static_cast<uint32_t>(((8 * x) & 0xFF) << 16 | ((4 * y) & 0xFF) << 8 | blue);
}

// A full path as the file layer writes it: with backslashes.
std::string LayerPath(const fs::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::map<std::string, int> g_answers;
std::vector<std::string> g_reports;
int Answer(const char* name, int neutral) {
  g_reports.push_back(name);
  auto it = g_answers.find(name);
  return it == g_answers.end() ? neutral : it->second;
}

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(65001);
    Window_ResetState();
    Window_ChangeWindowMode(1);
    Graphics_ResetModuleState();
    ASSERT_EQ(Graphics_SetScreenMode(64, 48, 32, 0), 0);
    ASSERT_EQ(System_Init(), 0);
    g_answers.clear();
    g_reports.clear();
    StandIns_SetHook(Answer);
  }
  void TearDown() override {
    StandIns_SetHook(nullptr);
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  // The graph's pixel, colour bytes only.
  static uint32_t GraphPixel(int graph, int x, int y) {
    const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
    if (!g) return 0xDEADBEEF;
    return reinterpret_cast<const uint32_t*>(g->Image.pixels + y * g->Image.store->pitch)[x] & 0xFFFFFF;
  }
  static int GraphCount() {
    HANDLE_TYPE_MANAGER* m = Handle_GetManager(HANDLE_TYPE_GRAPH);
    return m ? m->Num : -1;
  }
};

TEST_F(Loading, FilesLoadWithTheirPixelsAndAMissingOneIsLogged) {
  WriteFile("ramp.bmp", vztest::BmpBytes(6, 5, Ramp(6, 5)));
  const int g = Graphics_LoadImageAsGraph("ramp.bmp", 1);
  ASSERT_GE(g, 0);
  int w = 0, h = 0;
  ASSERT_EQ(Graphics_QueryGraphSize(g, &w, &h), 0);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(GraphPixel(g, x, y), RampAt(x, y)) << x << "," << y;
  // Its restore source is the file's full path.
  const GRAPH_RESTORE_SOURCE* src = Graphics_GetGraphRecord(g)->RestoreSource;
  ASSERT_NE(src, nullptr);
  ASSERT_NE(src->fileName, nullptr);
  const std::u16string name = src->fileName;
  const std::string full = LayerPath(fs::current_path() / "ramp.bmp");
  EXPECT_EQ(name, std::u16string(full.begin(), full.end()));

  const int before = GraphCount();
  EXPECT_EQ(Graphics_LoadImageAsGraph("nothing-here.png", 1), -1);
  EXPECT_EQ(GraphCount(), before);
  EXPECT_NE(LogText().find("画像ファイル " + LayerPath(fs::current_path() / "nothing-here.png") + " がありません"),
            std::string::npos);
  EXPECT_EQ(Graphics_LoadImageAsGraph(nullptr, 1), -1);
}

TEST_F(Loading, PathsLongerThanTheStackBufferLoad) {
  fs::path folder = fs::current_path();
  for (int i = 0; i < 4; ++i) folder /= std::string(200, static_cast<char>('a' + i));
  fs::create_directories(folder);
  WriteFile(folder / "ramp.bmp", vztest::BmpBytes(3, 2, Ramp(3, 2)));
  const std::string path = (folder / "ramp.bmp").string();
  ASSERT_GT(path.size(), 800u);
  const int g = Graphics_LoadImageAsGraphEx(path.c_str(), 1, 0, 0);
  ASSERT_GE(g, 0);
  EXPECT_EQ(GraphPixel(g, 2, 1), RampAt(2, 1));
  EXPECT_EQ(Graphics_ReloadFileIntoGraph(path.c_str(), g, 1), 0);
  EXPECT_EQ(GraphPixel(g, 0, 1), RampAt(2, 1));
  const int b = Graphics_LoadBlendImage(path.c_str());
  EXPECT_GE(b, 0);
  EXPECT_EQ(Graphics_CreateSettings().BlendImage, 0);
}

TEST_F(Loading, FileImagesMirrorRefillAndKeepACopy) {
  std::string bytes = vztest::BmpBytes(4, 3, Ramp(4, 3));
  const int g = Graphics_MakeGraphFromFileImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 1);
  ASSERT_GE(g, 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(GraphPixel(g, x, 2), RampAt(3 - x, 2));
  const GRAPH_RESTORE_SOURCE* src = Graphics_GetGraphRecord(g)->RestoreSource;
  ASSERT_NE(src, nullptr);
  EXPECT_NE(src->fileImage, bytes.data());
  EXPECT_EQ(src->fileSize, static_cast<int>(bytes.size()));
  EXPECT_EQ(src->mirror, 1);

  // Refill with another picture of the same size; one of another size is refused.
  const std::string other = vztest::BmpBytes(4, 3, Ramp(4, 3, 0x10));
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(other.data(), static_cast<int>(other.size()), g, nullptr, 0, 1, 0), 0);
  EXPECT_EQ(GraphPixel(g, 1, 1), RampAt(1, 1, 0x10));
  const std::string bigger = vztest::BmpBytes(5, 3, Ramp(5, 3));
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(bigger.data(), static_cast<int>(bigger.size()), g, nullptr, 0, 1, 0),
            -1);
  EXPECT_EQ(GraphPixel(g, 1, 1), RampAt(1, 1, 0x10));
  const std::string garbage = "not a picture";
  const int before = GraphCount();
  EXPECT_EQ(Graphics_RefillGraphFromFileImage(garbage.data(), static_cast<int>(garbage.size()), g, nullptr, 0, 1, 0),
            -1);
  EXPECT_EQ(Graphics_MakeGraphFromFileImage(garbage.data(), static_cast<int>(garbage.size()), nullptr, 0, 1, 0), -1);
  EXPECT_EQ(GraphCount(), before);
}

TEST_F(Loading, ASetupIntoAGraphOfAnotherSizeFails) {
  BASEIMAGE image{};
  BaseImage_MakeColorFormatXRGB8(&image.Format);
  std::vector<uint32_t> px(6 * 2, 0x123456);
  image.Width = 6;
  image.Height = 2;
  image.Pitch = 24;
  image.Pixels = px.data();
  const int g = Graphics_MakeEmptyGraph(4, 2, 0);
  GRAPH_CREATE_PARAMS p{};
  Graphics_InitGraphCreateParams(&p);
  EXPECT_EQ(Graphics_SetupGraphFromImage(&p, 0, 1, g, &image, nullptr, 0, nullptr), -1);
  EXPECT_EQ(Graphics_SetupGraphFromImage(&p, 0, 1, g, nullptr, nullptr, 0, nullptr), -1);
  image.Width = 4;
  EXPECT_EQ(Graphics_SetupGraphFromImage(&p, 0, 1, g, &image, nullptr, 0, nullptr), 0);
  EXPECT_EQ(GraphPixel(g, 3, 1), 0x123456u);
  Memory_Free(p.DividedHandles);
}

TEST_F(Loading, DivisionsFitOrFailWhole) {
  // 100 pixels wide: four columns of 32 do not fit, three do.
  const std::string bytes = vztest::BmpBytes(100, 8, Ramp(100, 8));
  int handles[8];
  const int before = GraphCount();
  EXPECT_EQ(Graphics_CreateTiledGraphsFromFileImage(bytes.data(), static_cast<int>(bytes.size()), 4, 4, 1, 32, 8,
                                                    handles, 1, 0, nullptr, 0),
            -1);
  EXPECT_EQ(GraphCount(), before);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(handles[i], -1);
  EXPECT_NE(LogText().find("の分割読み込みに失敗しました"), std::string::npos);

  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(bytes.data(), static_cast<int>(bytes.size()), 6, 3, 2, 32, 4,
                                                    handles, 1, 0, nullptr, 0),
            0);
  EXPECT_EQ(GraphCount(), before + 6);  // the hidden whole image is gone again
  for (int i = 0; i < 6; ++i) {
    const int col = i % 3, row = i / 3;
    int w = 0, h = 0;
    ASSERT_EQ(Graphics_QueryGraphSize(handles[i], &w, &h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(GraphPixel(handles[i], 1, 2), RampAt(32 * col + 1, 4 * row + 2)) << i;
  }
  // All pieces share the first piece's restore source.
  EXPECT_NE(Graphics_GetGraphRecord(handles[0])->RestoreSource, nullptr);
  EXPECT_EQ(Graphics_GetGraphRecord(handles[5])->RestoreSource, Graphics_GetGraphRecord(handles[0])->RestoreSource);
  EXPECT_EQ(Graphics_GetGraphRecord(handles[0])->RestoreSource->refCount, 6);

  // Mirrored: the image is turned first, and the first piece is its left end, the source's right.
  int mirrored[2];
  const std::string small = vztest::BmpBytes(8, 2, Ramp(8, 2));
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(small.data(), static_cast<int>(small.size()), 2, 2, 1, 4, 2,
                                                    mirrored, 1, 1, nullptr, 0),
            0);
  EXPECT_EQ(GraphPixel(mirrored[0], 0, 0), RampAt(3, 0));
  EXPECT_EQ(GraphPixel(mirrored[1], 0, 0), RampAt(7, 0));
}

TEST_F(Loading, TheDefaultRestoreBringsBackFilesImagesAndPieces) {
  WriteFile("ramp.bmp", vztest::BmpBytes(6, 5, Ramp(6, 5)));
  const int fromFile = Graphics_LoadImageAsGraph("ramp.bmp", 1);
  const std::string bytes = vztest::BmpBytes(4, 4, Ramp(4, 4, 0x40));
  const int fromMemory = Graphics_MakeGraphFromFileImage(bytes.data(), static_cast<int>(bytes.size()), nullptr, 0, 1, 0);
  int pieces[4];
  const std::string sheet = vztest::BmpBytes(8, 8, Ramp(8, 8, 0x20));
  ASSERT_EQ(Graphics_CreateTiledGraphsFromFileImage(sheet.data(), static_cast<int>(sheet.size()), 4, 2, 2, 4, 4,
                                                    pieces, 1, 0, nullptr, 0),
            0);
  const int derived = Graphics_DeriveGraph(1, 1, 2, 2, fromFile);
  const int empty = Graphics_MakeEmptyGraph(4, 4, 0);
  ASSERT_GE(fromFile, 0);
  ASSERT_GE(fromMemory, 0);
  ASSERT_GE(derived, 0);
  for (int g : {fromFile, fromMemory, pieces[0], pieces[3], empty}) ASSERT_EQ(Graphics_FillGraph(g, 0, 0, 0, 0, nullptr), 0);
  std::remove("ramp.bmp");  // the restore reads the file again: gone, it is logged and skipped
  Graphics_DefaultRestoreGraphs();
  EXPECT_EQ(GraphPixel(fromFile, 2, 3), 0u);
  EXPECT_NE(LogText().find("Image File Load Error"), std::string::npos);
  EXPECT_EQ(GraphPixel(fromMemory, 2, 3), RampAt(2, 3, 0x40));
  EXPECT_EQ(GraphPixel(pieces[0], 1, 1), RampAt(1, 1, 0x20));
  EXPECT_EQ(GraphPixel(pieces[3], 1, 1), RampAt(5, 5, 0x20));
  EXPECT_EQ(GraphPixel(empty, 1, 1), 0u);

  WriteFile("ramp.bmp", vztest::BmpBytes(6, 5, Ramp(6, 5)));
  Graphics_DefaultRestoreGraphs();
  EXPECT_EQ(GraphPixel(fromFile, 2, 3), RampAt(2, 3));
  EXPECT_EQ(GraphPixel(derived, 0, 0), RampAt(1, 1));
}

TEST_F(Loading, FilesNoDecoderReadsAreTriedAsMoviesThatCannotOpen) {
  WriteFile("clip.ogv", "not a picture, and no movie can open yet");
  const int before = GraphCount();
  EXPECT_EQ(Graphics_LoadImageAsGraph("clip.ogv", 1), -1);
  EXPECT_EQ(GraphCount(), before);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back(), "Movie_Open");
  EXPECT_NE(LogText().find("Image File Load Error : "), std::string::npos);
}

TEST_F(Loading, MovieControlsThroughTheGraph) {
  WriteFile("ramp.bmp", vztest::BmpBytes(6, 5, Ramp(6, 5)));
  const int g = Graphics_LoadImageAsGraph("ramp.bmp", 1);
  ASSERT_GE(g, 0);
  // A still picture answers 0; an invalid graph -1.
  EXPECT_EQ(Graphics_GetGraphMovieFrame(g), 0);
  EXPECT_EQ(Graphics_PlayGraphMovie(g, 1, 0), 0);
  EXPECT_EQ(Graphics_GetGraphMovieFrame(-3), -1);
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(-3), int64_t(-1));
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(g), 0);
  EXPECT_EQ(Graphics_SetGraphMovieVolume(100, -3), -1);
  EXPECT_TRUE(g_reports.empty());

  // A graph that shows a movie forwards each control to the movie module.
  GRAPH_RECORD* rec = Graphics_GetGraphRecord(g);
  rec->Orig->Movie = 0x7777;
  g_answers = {{"Movie_Play", 5}, {"Movie_Pause", 6}, {"Movie_Seek", 7}, {"Movie_Tell", 8}, {"Movie_GetState", 1},
               {"Movie_GetFrame", 42}, {"Movie_GetFrameTime", 33333}, {"Movie_SetVolume", 9},
               {"Movie_SetPlaySpeed", 10}};
  EXPECT_EQ(Graphics_PlayGraphMovie(g, 1, 0), 5);
  EXPECT_EQ(Graphics_PauseGraphMovie(g, 1), 6);
  EXPECT_EQ(Graphics_SeekGraphMovie(g, 1000), 7);
  EXPECT_EQ(Graphics_TellGraphMovie(g), 8);
  EXPECT_EQ(Graphics_GetGraphMovieState(g), 1);
  EXPECT_EQ(Graphics_GetGraphMovieFrame(g), 42);
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(g), 33333);
  EXPECT_EQ(Graphics_SetGraphMovieVolume(50, g), 9);
  EXPECT_EQ(Graphics_SetGraphMovieRate(g, 1.5), 10);
  EXPECT_EQ(g_reports.size(), 9u);
  rec->Orig->Movie = -1;
}

TEST_F(Loading, MovieFramesArePutIntoTheGraphRowByRowOrConverted) {
  const int g = Graphics_MakeEmptyGraph(4, 3, 0);
  ASSERT_GE(g, 0);
  // A frame of the screen's depth: rows copied as they are.
  std::vector<uint32_t> frame(5 * 3);
  for (int i = 0; i < 15; ++i) frame[i] = 0x010203u * static_cast<uint32_t>(i + 1);
  MOVIE_RECORD movie{};
  movie.Width = 4;
  movie.Height = 3;
  movie.YGraph = movie.UVGraph = -1;
  BaseImage_MakeColorFormatXRGB8(&movie.FrameImage.Format);
  movie.FrameImage.Width = 5;
  movie.FrameImage.Height = 3;
  movie.FrameImage.Pitch = 20;
  movie.FrameImage.Pixels = frame.data();
  Graphics_UpdateGraphMovieFrame(&movie, g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(GraphPixel(g, x, y), frame[y * 5 + x] & 0xFFFFFF) << x << "," << y;
  // A 24-bit frame is converted.
  std::vector<uint8_t> rgb(4 * 3 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 0x11, rgb[i + 1] = 0x22, rgb[i + 2] = 0x33;
  BaseImage_MakeColorFormatFullColor(&movie.FrameImage.Format);
  movie.FrameImage.Width = 4;
  movie.FrameImage.Pitch = 12;
  movie.FrameImage.Pixels = rgb.data();
  Graphics_UpdateGraphMovieFrame(&movie, g);
  EXPECT_EQ(GraphPixel(g, 3, 2), 0x332211u);
  // An invalid graph or no movie: nothing happens.
  Graphics_UpdateGraphMovieFrame(&movie, -1);
  Graphics_UpdateGraphMovieFrame(nullptr, g);
}

}  // namespace
