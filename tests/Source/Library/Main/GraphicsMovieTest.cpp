// Graph movies over the movie module: a movie file opens as a movie graph of the movie's size, the
// controls reach the movie through the graph, and frames go into the graph's pixels.
#include "GraphicsTestUtil.h"
#include "MovieTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruLoad.h"
#include "VzBase.h"
#include "VzMovie.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace VuZor;
using VzTest::Mock;
using VzTest::TraceCalls;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzgraphicsmovietest");

namespace {

// Opened in binary so that the "\r\n" at the end of a log line survives for the search. Text mode
// on Windows would turn it into "\n". A file that does not open gives an empty string.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the real movie module on a short clip and compares what arrives in the graph with the
// clip's raw frames. Some tests feed a hand-made MOVIE_RECORD to the update callback instead,
// which gives them exact pixel values without a decoder.
class GraphMovie : public VzTest::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    Base_SetCharFormat(65001);
    BaseImage_InitManager();
    ASSERT_EQ(Movie_InitModule(), 0);
    // A hundred letters under a movie extension: an Ogg stream starts with "OggS", so this file
    // cannot open as a movie.
    std::ofstream("clip.ogv", std::ios::binary) << std::string(100, 'm');
  }
  void TearDown() override {
    // The graphs go first, while the movie module is still up, because deleting a movie graph also
    // deletes its movie.
    GraphicsTest::TearDown();
    Movie_Terminate();
  }
  // Uses the general image loader, so each test also checks that a movie is recognised there.
  int OpenClip() { return Graphics_LoadImageAsGraph(vztest::Movie("t420.ogv").c_str(), 0); }
  uint32_t Pixel(int graph, int x, int y) {
    const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
    uint32_t v = 0;
    // Reads four bytes per pixel, stepping rows by the store's pitch, which may be larger than the
    // width. It needs a software graph of 32 bits and a position inside it.
    std::memcpy(&v, g->Image.pixels + y * g->Image.store->pitch + x * 4, 4);
    return v;
  }
  // The frame of the clip that a software graph holds (-1 when none).
  int FrameInGraph(int graph) {
    const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
    BASEIMAGE view{};
    // The view borrows the graph's pixels without a copy, so it must not be released. Its size is
    // fixed to that of the clip.
    view.Width = 160, view.Height = 120, view.Pitch = g->Image.store->pitch, view.Pixels = g->Image.pixels;
    return raw_.FrameShown(view);
  }
  vztest::RawClip raw_{"t420.yuv", 160, 120, 1, 1};
};

TEST_F(GraphMovie, AMovieFileOpensAsAMovieGraphShowingItsFrames) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  int w = 0, h = 0;
  Graphics_QueryGraphSize(graph, &w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  const MOVIE_RECORD* movie = Movie_GetHandle(g->Orig->Movie);
  ASSERT_NE(movie, nullptr);
  EXPECT_EQ(g->Orig->Desc.MovieTexture, 1);
  EXPECT_EQ(g->Orig->FormatCode, GRAPH_SOFT_FORMAT_32);  // the screen's depth, no alpha
  // The link runs both ways: the graph holds the movie's handle, and the movie holds the graph's
  // handle as owner and as callback data.
  EXPECT_EQ(movie->OwnerGraph, graph);
  EXPECT_EQ(movie->UpdateCallback, Graphics_UpdateGraphMovieFrame);
  EXPECT_EQ(movie->UpdateCallbackData, graph);
  // Each update puts the movie's current frame into the graph.
  Movie_Update(g->Orig->Movie, 0);
  EXPECT_EQ(FrameInGraph(graph), 0);
  Movie_Seek(g->Orig->Movie, 1000);
  Movie_Update(g->Orig->Movie, 0);
  EXPECT_EQ(FrameInGraph(graph), raw_.FrameShown(*Movie_GetHandle(g->Orig->Movie)->CurrentImage));
  // Guards the comparison above, which would also pass if both sides were -1 or still at frame 0.
  // At 41666 microseconds a frame, one second in is about frame 24.
  EXPECT_GT(FrameInGraph(graph), 20);
}

TEST_F(GraphMovie, ControlsReachTheMovieThroughTheGraph) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  // Taken now because the graph's record is gone after the deletion at the end, where this handle
  // shows that the movie went with it.
  const int movie = Graphics_GetGraphRecord(graph)->Orig->Movie;
  EXPECT_EQ(Graphics_GetGraphMovieFrame(graph), Movie_GetFrame(movie));
  // Microseconds: a 24th of a second is 41666.67, cut to a whole number.
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(graph), 41666);
  EXPECT_EQ(Graphics_GetGraphMovieState(graph), 0);
  EXPECT_EQ(Graphics_PlayGraphMovie(graph, 2, 0), 0);
  EXPECT_EQ(Graphics_GetGraphMovieState(graph), 1);
  EXPECT_EQ(Movie_GetHandle(movie)->PlayType, 2);
  EXPECT_EQ(Graphics_PauseGraphMovie(graph, 0), 0);
  EXPECT_EQ(Graphics_GetGraphMovieState(graph), 0);
  EXPECT_EQ(Graphics_SeekGraphMovie(graph, 1500), 0);
  EXPECT_EQ(Graphics_TellGraphMovie(graph), 1500);
  // The volume comes first and the graph second, the reverse of the other controls.
  EXPECT_EQ(Graphics_SetGraphMovieVolume(200, graph), 0);
  EXPECT_EQ(Graphics_SetGraphMovieRate(graph, 1.5), 0);
  EXPECT_EQ(Movie_GetHandle(movie)->PlaySpeed, 1.5);
  // A graph of a still picture answers 0; an invalid handle -1, also as 64 bits.
  const int still = Graphics_MakeEmptyGraph(4, 4, 0);
  EXPECT_EQ(Graphics_GetGraphMovieFrame(still), 0);
  EXPECT_EQ(Graphics_PlayGraphMovie(still, 0, 0), 0);
  EXPECT_EQ(Graphics_GetGraphMovieFrame(-1), -1);
  EXPECT_EQ(Graphics_SeekGraphMovie(graph + 1, 0), -1);
  EXPECT_EQ(Graphics_GetGraphMovieFrameTime(-1), int64_t{-1});
  // Deleting the graph deletes its movie.
  Graphics_DeleteGraphHandle(graph);
  EXPECT_EQ(Movie_GetHandle(movie), nullptr);
}

TEST_F(GraphMovie, AMovieThatDoesNotOpenMakesNoGraph) {
  EXPECT_EQ(Graphics_LoadImageAsGraph("clip.ogv", 0), -1);
  EXPECT_NE(LogText().find("Image File Load Error : clip.ogv \r\n"), std::string::npos);
  // The failed open must not leave a half-made graph behind.
  EXPECT_EQ(Graphics_GetGraphCount(), 0);
  // A refill never turns a graph into a movie.
  const int graph = Graphics_MakeEmptyGraph(6, 4, 0);
  EXPECT_EQ(Graphics_ReloadFileIntoGraph(vztest::Movie("t420.ogv").c_str(), graph, 0), -1);
}

TEST_F(GraphMovie, FramesAreCopiedOrConvertedIntoASoftwareGraph) {
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  MOVIE_RECORD movie{};
  movie.Width = 6;
  movie.Height = 4;
  // Zeroing the record would leave 0 here, so -1 is set to say that there are no separate plane
  // graphs.
  movie.YPlaneGraph = movie.UVPlaneGraph = -1;
  BASEIMAGE frame{};
  ASSERT_EQ(BaseImage_MakeXRGB8(6, 4, &frame), 0);
  // x + 8 * y is different for each pixel, so a swapped row or column shows up. The largest, 29 at
  // (5, 3), gives 0x1D3A57, with no carry from one byte into the next.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(frame.Pixels) + y * frame.Pitch)[x] = 0x010203u * (x + 8 * y);
  movie.CurrentImage = &frame;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  // The top byte is masked off because the source format carries no alpha.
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
  movie.CurrentImage = &rgb;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  // At (5, 3) blue is 50 (0x32), green 60 (0x3C) and red 200 (0xC8), so the three bytes have
  // become one 32-bit pixel.
  EXPECT_EQ(Pixel(graph, 5, 3) & 0xFFFFFF, 0xC83C32u);

  // A frame larger than the graph writes nothing outside it; a deleted graph takes no frame.
  movie.Width = 4000;
  movie.Height = 4000;
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  Graphics_DeleteGraphHandle(graph);
  Graphics_UpdateGraphMovieFrame(&movie, graph);
  // The test owns both images, as the movie record only pointed at them.
  BaseImage_Release(&frame);
  BaseImage_Release(&rgb);
}

TEST_F(GraphMovie, FramesReachADeviceGraphThroughTheBackEnd) {
  UseHardware(2);
  const int graph = OpenClip();
  ASSERT_GE(graph, 0);
  // A part at (2, 1) of 3 by 2 pixels, so the upload has to name the rectangle (2,1,5,3), with
  // right = 2 + 3 and bottom = 1 + 2.
  const int part = Graphics_DeriveGraph(2, 1, 3, 2, graph);
  MOVIE_RECORD movie{};
  movie.Width = 6;
  movie.Height = 4;
  movie.YPlaneGraph = movie.UVPlaneGraph = -1;
  BASEIMAGE frame{};
  ASSERT_EQ(BaseImage_MakeXRGB8(6, 4, &frame), 0);
  movie.CurrentImage = &frame;
  // Drops the calls made while opening the clip, so that exactly one upload is left to count.
  Mock().calls.clear();
  Graphics_UpdateGraphMovieFrame(&movie, part);
  const std::vector<std::string> uploads = Mock().Calls("11 BltImageToGraph");
  ASSERT_EQ(uploads.size(), 1u);
  // rfind from position 0 is a test for the start of the text. Only the start and the end are
  // compared, because MockArg prints a non-null pointer as its address, which changes from run to
  // run.
  EXPECT_EQ(uploads[0].rfind("11 BltImageToGraph (2,1,5,3) 0 0 " + std::to_string(part) + " ", 0), 0u) << uploads[0];
  EXPECT_TRUE(uploads[0].ends_with(" null 0 0 0 0")) << uploads[0];
  BaseImage_Release(&frame);
}

}  // namespace
