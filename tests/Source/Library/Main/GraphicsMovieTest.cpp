// Graph movies against the movie module's stand-ins: a file no image reader takes opens as a movie
// graph, the controls reach the movie through the graph, and frames go into the graph's pixels.
#include "GraphicsTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruLoad.h"
#include "VzBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace VuZor;
using VzTest::Mock;
using VzTest::StandInCalls;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzgraphicsmovietest");

namespace {

constexpr int kMovie = 0x18000005;  // what the movie module's open answers in these tests

int OpenAsMovie(const char* name, int neutral) {
  StandInCalls().push_back(name);
  if (std::strncmp(name, "Movie_Open", 10) == 0) return kMovie;
  if (std::strncmp(name, "Movie_", 6) == 0) return 77;
  return neutral;
}

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class GraphMovie : public VzTest::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Base_SetCharFormat(65001);
    Movie_StandInState() = MOVIE_STANDIN_STATE{};
    std::ofstream("clip.ogv", std::ios::binary) << std::string(100, 'm');
  }
  void TearDown() override {
    Movie_StandInState() = MOVIE_STANDIN_STATE{};
    GraphicsTest::TearDown();
  }
  int OpenClip() {
    VuZor::StandIns_SetHook(OpenAsMovie);
    Movie_StandInState().OpenWidth = 6;
    Movie_StandInState().OpenHeight = 4;
    return Graphics_LoadImageAsGraph("clip.ogv", 0);
  }
  uint32_t Pixel(int graph, int x, int y) {
    const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
    uint32_t v = 0;
    std::memcpy(&v, g->Image.pixels + y * g->Image.store->pitch + x * 4, 4);
    return v;
  }
};

bool Called(const std::string& call) {
  for (const std::string& c : StandInCalls())
    if (c == call) return true;
  return false;
}

TEST_F(GraphMovie, AFileNoReaderTakesOpensAsAMovieGraph) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  int w = 0, h = 0;
  Graphics_QueryGraphSize(graph, &w, &h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  EXPECT_EQ(g->Orig->Movie, kMovie);
  EXPECT_EQ(g->Orig->Desc.MovieTexture, 1);
  EXPECT_EQ(g->Orig->FormatCode, GRAPH_SOFT_FORMAT_32);  // the screen's depth, no alpha
  EXPECT_EQ(g->RestoreSource, nullptr);  // the next frame fills it again
  EXPECT_TRUE(Called("Movie_Open(" + std::to_string(graph) + ",0)"));
  EXPECT_TRUE(Called("Movie_SetUpdateCallback(" + std::to_string(kMovie) + "," + std::to_string(graph) + ")"));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel(graph, x, y) & 0xFFFFFF, 0u);
}

TEST_F(GraphMovie, ControlsReachTheMovieThroughTheGraph) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  const std::string m = std::to_string(kMovie);
  StandInCalls().clear();
  EXPECT_EQ(Graphics_PlayGraphMovie(graph, 2, 1), 77);
  EXPECT_EQ(Graphics_PauseGraphMovie(graph, 1), 77);
  EXPECT_EQ(Graphics_SeekGraphMovie(graph, 1500), 77);
  EXPECT_EQ(Graphics_TellGraphMovie(graph), 77);
  EXPECT_EQ(Graphics_GetGraphMovieState(graph), 77);
  EXPECT_EQ(Graphics_GetGraphMovieFrame(graph), 77);
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(graph), 77);
  EXPECT_EQ(Graphics_SetGraphMovieVolume(200, graph), 77);
  EXPECT_EQ(Graphics_SetGraphMovieRate(graph, 1.5), 77);
  const std::vector<std::string> want = {
      "Movie_Play(" + m + ",2,1)",  "Movie_Pause(" + m + ",1)",      "Movie_Seek(" + m + ",1500)",
      "Movie_Tell(" + m + ")",      "Movie_GetState(" + m + ")",     "Movie_GetFrame(" + m + ")",
      "Movie_GetFrameTime(" + m + ")", "Movie_SetVolume(200," + m + ")", "Movie_SetPlaySpeed(" + m + ",1500)"};
  EXPECT_EQ(StandInCalls(), want);
  // A graph of a still picture answers 0 without asking; an invalid handle -1, also as 64 bits.
  const int still = Graphics_MakeEmptyGraph(4, 4, 0);
  StandInCalls().clear();
  EXPECT_EQ(Graphics_GetGraphMovieFrame(still), 0);
  EXPECT_EQ(Graphics_PlayGraphMovie(still, 0, 0), 0);
  EXPECT_TRUE(StandInCalls().empty());
  EXPECT_EQ(Graphics_GetGraphMovieFrame(-1), -1);
  EXPECT_EQ(Graphics_SeekGraphMovie(graph + 1, 0), -1);
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(-1), int64_t{-1});
}

TEST_F(GraphMovie, AMovieThatDoesNotOpenMakesNoGraph) {
  EXPECT_EQ(Graphics_LoadImageAsGraph("clip.ogv", 0), -1);  // the stand-in opens nothing
  EXPECT_NE(LogText().find("Image File Load Error : clip.ogv \r\n"), std::string::npos);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  // The movie opens but its graph cannot be made (no size): the movie goes again.
  VuZor::StandIns_SetHook(OpenAsMovie);
  EXPECT_EQ(Graphics_LoadImageAsGraph("clip.ogv", 0), -1);
  EXPECT_NE(LogText().find("Graph Handle Setup Error : clip.ogv\r\n"), std::string::npos);
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  // A refill never turns a graph into a movie.
  const int graph = Graphics_MakeEmptyGraph(6, 4, 0);
  EXPECT_EQ(Graphics_ReloadFileIntoGraph("clip.ogv", graph, 0), -1);
}

TEST_F(GraphMovie, FramesAreCopiedOrConvertedIntoASoftwareGraph) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  MOVIE_RECORD movie{};
  movie.Width = 6;
  movie.Height = 4;
  movie.YGraph = movie.UVGraph = -1;
  BASEIMAGE frame{};
  ASSERT_EQ(BaseImage_MakeXRGB8(6, 4, &frame), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(frame.Pixels) + y * frame.Pitch)[x] = 0x010203u * (x + 8 * y);
  movie.FrameImage = &frame;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel(graph, x, y) & 0xFFFFFF, 0x010203u * (x + 8 * y)) << x << "," << y;

  // A frame of another layout is converted.
  BASEIMAGE rgb{};
  ASSERT_EQ(BaseImage_MakeRGB8(6, 4, &rgb), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = static_cast<uint8_t*>(rgb.Pixels) + y * rgb.Pitch + x * 3;
      p[0] = uint8_t(10 * x), p[1] = uint8_t(20 * y), p[2] = 200;  // blue, green, red
    }
  movie.FrameImage = &rgb;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  EXPECT_EQ(Pixel(graph, 5, 3) & 0xFFFFFF, 0xC83C32u);

  // The Theora decoder with nothing new: a frame already shown stays; the first one is put in.
  movie.TheoraFlag = 1;
  movie.FrameShown = 1;
  movie.FrameImage = &frame;
  VuZor::StandIns_SetHook(VzTest::RecordStandIn);  // the decoder answers 0
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  EXPECT_EQ(Pixel(graph, 5, 3) & 0xFFFFFF, 0xC83C32u);
  EXPECT_TRUE(Called("Movie_TheoraSetupFrame(1,0,0)"));
  movie.FrameShown = 0;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  EXPECT_EQ(Pixel(graph, 5, 3) & 0xFFFFFF, 0x010203u * 29);
  EXPECT_EQ(movie.FrameShown, 1);
  // A frame larger than the graph writes nothing outside it; a deleted graph takes no frame.
  movie.TheoraFlag = 0;
  movie.Width = 4000;
  movie.Height = 4000;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  Graphics_DeleteGraphHandle(graph);
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  BaseImage_Release(&frame);
  BaseImage_Release(&rgb);
}

TEST_F(GraphMovie, FramesReachADeviceGraphThroughTheBackEnd) {
  UseHardware(2);
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  const int part = Graphics_DeriveGraph(2, 1, 3, 2, graph);
  MOVIE_RECORD movie{};
  movie.Width = 6;
  movie.Height = 4;
  movie.YGraph = movie.UVGraph = -1;
  BASEIMAGE frame{};
  ASSERT_EQ(BaseImage_MakeXRGB8(6, 4, &frame), 0);
  movie.FrameImage = &frame;
  Mock().calls.clear();
  Graphics_UpdateGraphMovieFrame(&movie, part);
  const std::vector<std::string> uploads = Mock().Calls("11 BltImageToGraph");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].rfind("11 BltImageToGraph (2,1,5,3) 0 0 " + std::to_string(part) + " ", 0), 0u) << uploads[0];
  EXPECT_TRUE(uploads[0].ends_with(" null 0 0 0 0")) << uploads[0];
  BaseImage_Release(&frame);
}

}  // namespace
