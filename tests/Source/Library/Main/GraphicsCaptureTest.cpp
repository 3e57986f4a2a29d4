// Reading the draw target back on the software path: single pixels at every edge and depth, and
// screen rectangles captured into graphs.
#include "GraphicsTestUtil.h"
#include "RoVirozeruCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace VuZor;

namespace {

using Capture = VzTest::GraphicsTest;

void Poke32(MEMIMG& image, int x, int y, uint32_t v) { std::memcpy(image.pixels + y * image.store->pitch + x * 4, &v, 4); }
uint32_t Peek32(const MEMIMG& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + y * image.store->pitch + x * 4, 4);
  return v;
}

int MakeGraph(int width, int height) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, 0, nullptr);
}

// A white pixel of a 32-bit screen is 0x00FFFFFF, never the failure value; the byte that carries
// no colour is left out whatever it holds.
TEST_F(Capture, PixelsOfA32BitScreenAndItsEdges) {
  ASSERT_EQ(DrawState.targetWidth, 640);
  Poke32(GraphicsSoftScreens.screen, 0, 0, 0xFFFFFFFF);
  Poke32(GraphicsSoftScreens.screen, 639, 0, 0xAB123456);
  Poke32(GraphicsSoftScreens.screen, 0, 479, 0x00000000);
  Poke32(GraphicsSoftScreens.screen, 5, 7, 0x00FF0080);
  struct {
    int x, y, expected;
  } cases[] = {{0, 0, 0xFFFFFF}, {639, 0, 0x123456}, {0, 479, 0}, {5, 7, 0xFF0080},
               {640, 0, -1},     {0, 480, -1},       {-1, 0, -1}, {0, -1, -1}};
  for (const auto& c : cases) EXPECT_EQ(Graphics_GetPixelColor(c.x, c.y), c.expected) << c.x << "," << c.y;
  // Another depth cannot be read.
  GraphicsScreen.colorDepth = 24;
  EXPECT_EQ(Graphics_GetPixelColor(5, 7), -1);
}

TEST_F(Capture, PixelsOfA16BitScreenAndOfATargetGraph) {
  MemImg_Release(&GraphicsSoftScreens.screen);
  ASSERT_EQ(MemImg_CreateDefault(&GraphicsSoftScreens.screen, 640, 480, MEMIMG_COLOR_16), 0);
  GraphicsScreen.colorDepth = 16;
  const uint16_t white = 0xFFFF, red = 0xF800;
  std::memcpy(GraphicsSoftScreens.screen.pixels, &white, 2);
  std::memcpy(GraphicsSoftScreens.screen.pixels + 2, &red, 2);
  EXPECT_EQ(Graphics_GetPixelColor(0, 0), 0xFFFF);
  EXPECT_EQ(Graphics_GetPixelColor(1, 0), 0xF800);

  // A graph as the draw target is read, not the screen; its size bounds the position.
  MemImg_Release(&GraphicsSoftScreens.screen);
  ASSERT_EQ(MemImg_CreateDefault(&GraphicsSoftScreens.screen, 640, 480, MEMIMG_COLOR_32), 0);
  GraphicsScreen.colorDepth = 32;
  const int graph = MakeGraph(20, 10);
  ASSERT_EQ(Graphics_SetDrawTarget(graph), 0);
  Poke32(Graphics_GetGraphRecord(graph)->Image, 19, 9, 0x00345678);
  EXPECT_EQ(Graphics_GetPixelColor(19, 9), 0x345678);
  EXPECT_EQ(Graphics_GetPixelColor(20, 9), -1);
  EXPECT_EQ(Graphics_GetPixelColor(100, 100), -1);
}

// A 64 x 64 graph takes the screen rectangle (10, 10)-(74, 74) at its upper-left corner; a graph of
// another size or a bad handle takes nothing.
TEST_F(Capture, AScreenRectangleIntoAGraphOfItsSize) {
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) Poke32(GraphicsSoftScreens.screen, x, y, static_cast<uint32_t>(x << 12 | y));
  const int graph = MakeGraph(64, 64);
  const int other = MakeGraph(64, 65);
  ASSERT_GE(graph, 0);
  MEMIMG& image = Graphics_GetGraphRecord(graph)->Image;
  MEMIMG& otherImage = Graphics_GetGraphRecord(other)->Image;
  MemImg_Clear(&otherImage, nullptr, 0x777777);
  EXPECT_EQ(Graphics_CaptureScreenToGraph(10, 10, 74, 74, graph), 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(Peek32(image, x, y) & 0xFFFFFF, static_cast<uint32_t>((x + 10) << 12 | (y + 10))) << x << "," << y;
  EXPECT_EQ(Graphics_CaptureScreenToGraph(10, 10, 74, 74, other), -1);
  EXPECT_EQ(Peek32(otherImage, 0, 0) & 0xFFFFFF, 0x777777u);
  EXPECT_EQ(Graphics_CaptureScreenToGraph(10, 10, 74, 74, graph + 1), -1);
  EXPECT_EQ(Graphics_CaptureScreenToGraph(600, 10, 664, 74, graph), -1);  // past the screen's edge
}

}  // namespace

namespace {

// A screen rectangle into a base image: at its corner or at a position inside it, never past its
// edges or before its first row and column.
TEST_F(Capture, AScreenRectangleIntoABaseImage) {
  MEMIMG& screen = GraphicsSoftScreens.screen;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) Poke32(screen, x, y, static_cast<uint32_t>(x << 12 | y));
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_MakeRGB8(20, 20, &image), 0);
  auto rgb = [&](int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 3;
    return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  };
  EXPECT_EQ(Graphics_CopyScreenToBaseImage(100, 200, 120, 220, &image), 0);
  EXPECT_EQ(rgb(0, 0), static_cast<uint32_t>(100 << 12 | 200) & 0xFFFFFF);
  EXPECT_EQ(rgb(19, 19), static_cast<uint32_t>(119 << 12 | 219) & 0xFFFFFF);
  EXPECT_EQ(Graphics_CopyScreenToBaseImageAt(0, 0, 10, 10, &image, 5, 3), 0);
  EXPECT_EQ(rgb(5, 3), 0u);
  EXPECT_EQ(rgb(14, 12), static_cast<uint32_t>(9 << 12 | 9));
  EXPECT_EQ(rgb(4, 3), static_cast<uint32_t>(104 << 12 | 203) & 0xFFFFFF);  // left as it was

  const std::vector<uint8_t> before(static_cast<uint8_t*>(image.Pixels),
                                    static_cast<uint8_t*>(image.Pixels) + image.Pitch * 20);
  struct {
    int x1, y1, x2, y2, dx, dy;
  } refused[] = {{0, 0, 21, 10, 0, 0},  {0, 0, 10, 10, 11, 0}, {0, 0, 10, 10, -1, 0}, {0, 0, 10, 10, 0, -1},
                 {-1, 0, 10, 10, 0, 0}, {5, 5, 5, 10, 0, 0},   {635, 0, 645, 10, 0, 0}};
  for (const auto& r : refused)
    EXPECT_EQ(Graphics_CopyScreenToBaseImageAt(r.x1, r.y1, r.x2, r.y2, &image, r.dx, r.dy), -1) << r.x1 << " " << r.dx;
  EXPECT_EQ(std::memcmp(before.data(), image.Pixels, before.size()), 0);
  BaseImage_Release(&image);
}

}  // namespace
