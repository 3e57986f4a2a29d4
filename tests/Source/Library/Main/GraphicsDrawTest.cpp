// The drawing front on the started library's software screen: the draws that refuse what has no
// area or would make too many tiles, the thick line whose ends coincide, the shape argument tests,
// the primitives that have no software form, the graph-rectangle fill, and the draw template's
// library and draw-area tests.
#include "RoDudUzi.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"

#include "PrivateFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace VuZor;

namespace {

const auto* const g_folder = vztest::UsePrivateFolder("vz-draw-test");

constexpr int kW = 64, kH = 48;

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    Window_ResetState();
    Window_ChangeWindowMode(1);
    Graphics_ResetModuleState();
    ASSERT_EQ(Graphics_SetScreenMode(kW, kH, 32, 0), 0);
    ASSERT_EQ(System_Init(), 0);
    screen_ = Graphics_GetSoftScreenImage();
    ASSERT_NE(screen_, nullptr);
  }
  void TearDown() override {
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  uint32_t Pixel(int x, int y) const {
    return reinterpret_cast<const uint32_t*>(screen_->pixels + y * screen_->store->pitch)[x] & 0xFFFFFF;
  }
  std::vector<uint32_t> Snapshot() const {
    std::vector<uint32_t> v;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) v.push_back(Pixel(x, y));
    return v;
  }
  // A 4 x 4 graph of one colour.
  static int SolidGraph(uint32_t rgb) {
    const int g = Graphics_MakeEmptyGraph(4, 4, 0);
    EXPECT_GE(g, 0);
    EXPECT_EQ(Graphics_FillGraph(g, rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255, 255, nullptr), 0);
    return g;
  }
  MEMIMG* screen_ = nullptr;
};

TEST_F(Drawing, PartsWithoutAreaDrawNothingAndFail) {
  const int g = SolidGraph(0xF08040);
  const std::vector<uint32_t> before = Snapshot();
  const int area[4] = {DrawState.drawArea[0], DrawState.drawArea[1], DrawState.drawArea[2], DrawState.drawArea[3]};
  EXPECT_EQ(Graphics_DrawGraphPart(2, 2, 0, 0, 0, 3, g, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_DrawGraphPart(2, 2, 0, 0, 3, -1, g, 0, 1, 0), -1);
  EXPECT_EQ(Graphics_DrawGraphPartF(2.0f, 2.0f, 0, 0, 0, 3, g, 0, 0, 0), -1);
  EXPECT_EQ(Graphics_DrawGraphPartF(2.0f, 2.0f, 0, 0, 3, 0, g, 0, 1, 1), -1);  // mirrored
  EXPECT_EQ(Graphics_DrawStretchGraphPart(0.0f, 0.0f, 8.0f, 8.0f, 0, 0, -2, 2, g, 0), -1);
  EXPECT_EQ(Graphics_DrawTiledGraph(5, 5, 5, 30, 0, 0, 1.0, 0.0, g, 0), -1);
  EXPECT_EQ(Graphics_DrawTiledGraph(5, 30, 40, 30, 0, 0, 1.0, 0.0, g, 0), -1);
  EXPECT_EQ(Snapshot(), before);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DrawState.drawArea[i], area[i]);
  // The same draws with area draw.
  EXPECT_EQ(Graphics_DrawGraphPart(2, 2, 1, 1, 2, 2, g, 0, 0, 0), 0);
  EXPECT_EQ(Pixel(2, 2), 0xF08040u);
  EXPECT_EQ(Pixel(4, 2), 0u);
  EXPECT_EQ(Graphics_DrawTiledGraph(10, 10, 20, 14, 0, 0, 1.0, 0.0, g, 0), 0);
  EXPECT_EQ(Pixel(10, 10), 0xF08040u);
  EXPECT_EQ(Pixel(19, 13), 0xF08040u);
  EXPECT_EQ(Pixel(20, 13), 0u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(DrawState.drawArea[i], area[i]);
}

TEST_F(Drawing, TiledFillsOfTooManyTilesAreRefused) {
  const int g = SolidGraph(0x2040F0);
  const std::vector<uint32_t> before = Snapshot();
  // 64 x 48 has a diagonal of 80: at scale 0.001 a 4-pixel tile would need 20,002 a side.
  EXPECT_EQ(Graphics_DrawTiledGraph(0, 0, kW, kH, 0, 0, 0.001, 0.0, g, 0), -1);
  EXPECT_EQ(Graphics_DrawTiledGraph(0, 0, kW, kH, 0, 0, 0.0, 0.0, g, 0), -1);
  EXPECT_EQ(Graphics_DrawTiledGraph(0, 0, kW, kH, 0, 0, -1.0, 0.5, g, 0), -1);
  EXPECT_EQ(Snapshot(), before);
  // The bound itself: 80 / (4 s) + 2 tiles a side stays below it at s = 0.01 (2,002 a side).
  EXPECT_EQ(Graphics_DrawTiledGraph(0, 0, 8, 8, 0, 0, 0.01, 0.0, g, 0), 0);
  EXPECT_EQ(Graphics_DrawTiledGraph(0, 0, kW, kH, 0, 0, 1.0, 0.0, -1, 0), -1);
}

// Every tile of a fill's grid drawn one by one with the single-graph draws, the grid's size and
// corners by the fill's own arithmetic, over the whole grid: what the fill must show, whichever
// tiles it skips.
void DrawEveryTile(int x1, int y1, int x2, int y2, int scrollX, int scrollY, double scale, double angle, int graph,
                   int w, int h) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const float s = static_cast<float>(scale), a = static_cast<float>(angle);
  const float ca = std::cos(a), sa = std::sin(a);
  const float colX = static_cast<float>(w) * ca * s, colY = static_cast<float>(w) * sa * s;
  const float rowX = static_cast<float>(h) * std::cos(a + 1.5707964f) * s;
  const float rowY = static_cast<float>(h) * std::sin(a + 1.5707964f) * s;
  const float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
  int n = static_cast<int>(static_cast<double>(std::sqrt(dx * dx + dy * dy)) / (std::min(w, h) * scale) + 2.0);
  if (n % 2 == 0) ++n;
  const int gx = -(scrollX % w) - (w * n) / 2, gy = -(scrollY % h) - (h * n) / 2;
  const float x0 = static_cast<float>(x1) + dx * 0.5f + static_cast<float>(gx) * s * ca - static_cast<float>(gy) * s * sa;
  const float y0 = static_cast<float>(y1) + dy * 0.5f + static_cast<float>(gy) * s * ca + static_cast<float>(gx) * s * sa;
  ASSERT_EQ(Graphics_SetClipArea(x1, y1, x2, y2), 0);
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col) {
      const float px = x0 + colX * static_cast<float>(col) + rowX * static_cast<float>(row);
      const float py = y0 + colY * static_cast<float>(col) + rowY * static_cast<float>(row);
      if (angle != 0.0)
        Graphics_DrawQuadGraphF(px, py, px + colX, py + colY, px + colX + rowX, py + colY + rowY, px + rowX, py + rowY,
                                graph, 0);
      else
        Graphics_DrawStretchGraphF(px, py, px + static_cast<float>(w) * s, py + static_cast<float>(h) * s, graph, 0);
    }
  ASSERT_EQ(Graphics_SetClipArea(0, 0, kW, kH), 0);
}

// Fills reaching far past the screen, turned, scaled and scrolled, of a graph of odd sides whose
// every pixel differs: the tiles the fill skips as far from its area must be ones that show nothing.
TEST_F(Drawing, TiledFillsShowWhatDrawingEveryTileShows) {
  constexpr int w = 7, h = 5;
  const int g = Graphics_MakeEmptyGraph(w, h, 0);
  ASSERT_GE(g, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(Graphics_FillGraphRect(g, x, y, 1, 1, 40 + 30 * x, 40 + 50 * y, 200, 255), 0);
  struct Case {
    int x1, y1, x2, y2, scrollX, scrollY;
    double scale, angle;
  } cases[] = {
      {-400, -300, 500, 350, 0, 0, 1.7, 0.0},
      {-400, -300, 500, 350, 3, -2, 2.3, 0.0},
      {500, 350, -400, -300, -11, 7, 1.0, 0.3},  // given the other way round
      {-700, -20, 900, 60, 1000003, -999, 1.6, 1.0},
      {-300, -300, 300, 300, 5, 4, 2.0, 1.5707963267948966},
      {-300, -300, 300, 300, -6, 1, 1.3, 2.5},
      {-250, -400, 330, 420, 2, 3, 2.7, 3.141592653589793},
      {-350, -350, 360, 340, 0, 9, 1.9, -0.7},
      {-350, -350, 360, 340, 4, 0, 3.1, 4.0},
      {5, 3, 40, 2000, 1, 1, 2.2, 5.5},
      {-2000, 10, 30, 40, -3, 2, 2.1, 0.8},
      {-200, -200, 200, 200, 0, 0, 9.5, 2.0},
      {12, 9, 50, 40, 13, -6, 4.4, 0.45},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "fill " << k.x1 << "," << k.y1 << " to " << k.x2 << "," << k.y2 << " scrolled "
                                      << k.scrollX << "," << k.scrollY << " scale " << k.scale << " angle " << k.angle);
    ASSERT_EQ(Graphics_DrawBox(0, 0, kW, kH, 0, 1), 0);
    DrawEveryTile(k.x1, k.y1, k.x2, k.y2, k.scrollX, k.scrollY, k.scale, k.angle, g, w, h);
    const std::vector<uint32_t> every = Snapshot();
    // The reference shows the pattern over most of the screen's part of the fill.
    const int left = std::clamp(std::min(k.x1, k.x2), 0, kW), right = std::clamp(std::max(k.x1, k.x2), 0, kW);
    const int top = std::clamp(std::min(k.y1, k.y2), 0, kH), bottom = std::clamp(std::max(k.y1, k.y2), 0, kH);
    const auto lit = static_cast<int>(std::count_if(every.begin(), every.end(), [](uint32_t p) { return p != 0; }));
    EXPECT_GT(lit * 10, (right - left) * (bottom - top) * 9);
    ASSERT_EQ(Graphics_DrawBox(0, 0, kW, kH, 0, 1), 0);
    ASSERT_EQ(Graphics_DrawTiledGraph(k.x1, k.y1, k.x2, k.y2, k.scrollX, k.scrollY, k.scale, k.angle, g, 0), 0);
    const std::vector<uint32_t> fill = Snapshot();
    int wrong = 0;
    for (int i = 0; i < kW * kH; ++i)
      if (fill[i] != every[i] && ++wrong <= 3)
        ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << ": " << std::hex << fill[i] << " for " << every[i];
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Drawing, ThickLinesOfCoincidingEndsDrawNothing) {
  const uint32_t c = BaseImage_GetScreenColor(255, 255, 255);
  const std::vector<uint32_t> before = Snapshot();
  EXPECT_EQ(Graphics_DrawThickLine(20, 20, 20, 20, c, 4), 0);
  EXPECT_EQ(Graphics_DrawLine(30, 30, 30, 30, c, 2), 0);
  EXPECT_EQ(Snapshot(), before);
  // Odd thickness on one point is a box of no height; thickness 1 a line of no length.
  EXPECT_EQ(Graphics_DrawThickLine(20, 20, 20, 20, c, 3), 0);
  EXPECT_EQ(Graphics_DrawThickLine(20, 20, 20, 20, c, 1), 0);
  EXPECT_EQ(Snapshot(), before);
  // Thickness 2 along a row is a quadrangle one pixel either side, not a box.
  EXPECT_EQ(Graphics_DrawLine(10, 10, 20, 10, c, 2), 0);
  EXPECT_EQ(Pixel(15, 10), 0xFFFFFFu);
  EXPECT_EQ(Pixel(15, 12), 0u);
  EXPECT_EQ(Pixel(15, 8), 0u);
}

TEST_F(Drawing, ShapeArgumentTests) {
  const uint32_t c = BaseImage_GetScreenColor(255, 0, 0);
  const std::vector<uint32_t> before = Snapshot();
  EXPECT_EQ(Graphics_DrawCircle(20, 20, -1, c, 1, 1), 0);
  EXPECT_EQ(Graphics_DrawOval(20, 20, 0, 5, c, 1, 1), 0);
  EXPECT_EQ(Graphics_DrawOval(20, 20, 5, -3, c, 1, 3), 0);
  EXPECT_EQ(Graphics_DrawOval(20, 20, 5, 3, c, 0, 9), -1);  // inner radius 3 - 4 below 1
  EXPECT_EQ(Snapshot(), before);
  // Radius 0 still draws (the centre); a thick circle with fill 1 is a ring.
  EXPECT_EQ(Graphics_DrawCircle(5, 5, 0, c, 1, 1), 0);
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Graphics_DrawCircle(30, 24, 8, c, 1, 3), 0);
  EXPECT_EQ(Pixel(30, 24), 0u);
  EXPECT_EQ(Pixel(22, 24), 0xFF0000u);
  // A triangle with fill 2 is its outline.
  EXPECT_EQ(Graphics_DrawTriangle(40, 30, 60, 30, 40, 46, c, 2), 0);
  EXPECT_EQ(Pixel(45, 31), 0u);
  EXPECT_EQ(Pixel(50, 30), 0xFF0000u);
  EXPECT_EQ(Graphics_DrawTriangle(40, 30, 60, 30, 40, 46, c, 1), 0);
  EXPECT_EQ(Pixel(45, 33), 0xFF0000u);
}

// Coordinates and sizes at the ends of the int range draw what their geometry says, through no
// undefined arithmetic (the sanitizer build stops at any): a line between the two far corners is
// the screen's diagonal, a filled box or a line as thick as the int range between them covers the
// screen, and shapes that stay beyond the int range's far end draw nothing.
TEST_F(Drawing, ExtremeArgumentsAreComputedWithoutOverflow) {
  const int g = SolidGraph(0x40F020);
  const uint32_t c = BaseImage_GetScreenColor(255, 255, 255);
  constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
  enum Shows { kNothing, kDiagonal, kWhole };
  for (int big : {kMax, kMin}) {
    const int other = big == kMax ? kMin : kMax, near = big == kMax ? big - 1 : big + 1;
    struct Case {
      const char* what;
      std::function<int()> draw;
      int result;
      Shows shows;
    } cases[] = {
        {"part placed far off", [&] { return Graphics_DrawGraphPart(big, big, other, other, kMax, kMax, g, 0, 0, 0); }, 0, kNothing},
        {"mirrored part far off", [&] { return Graphics_DrawGraphPart(big, big, other, 1, kMax, 1, g, 0, 1, 1); }, 0, kNothing},
        {"part from far outside the graph", [&] { return Graphics_DrawGraphPart(1, 1, big, big, 2, 2, g, 0, 1, 0); }, 0, kNothing},
        {"tiles over the whole range: too many", [&] { return Graphics_DrawTiledGraph(big, big, other, other, big, other, 1.0, 0.0, g, 0); }, -1, kNothing},
        {"tiles over one far pixel", [&] { return Graphics_DrawTiledGraph(big, big, near, near, big, big, 1.0, 0.0, g, 0); }, 0, kNothing},
        {"line between the far corners", [&] { return Graphics_DrawLine(big, big, other, other, c, 1); }, 0, kDiagonal},
        {"line far off", [&] { return Graphics_DrawLine(big, 1, big, 2, c, 1); }, 0, kNothing},
        {"thickest line between the far corners", [&] { return Graphics_DrawThickLine(big, big, other, other, c, kMax); }, 0, kWhole},
        {"thick upright line far off", [&] { return Graphics_DrawThickLine(big, 1, big, other, c, 3); }, 0, kNothing},
        {"thickest level line far off", [&] { return Graphics_DrawThickLine(1, big, other, big, c, kMax); }, 0, kNothing},
        {"outline of the whole range", [&] { return Graphics_DrawBox(big, big, other, other, c, 0); }, 0, kNothing},
        {"filled box of the whole range", [&] { return Graphics_DrawBox(big, big, other, other, c, 1); }, 0, kWhole},
        {"largest circle from a far corner", [&] { return Graphics_DrawCircle(big, big, kMax, c, 1, 1); }, 0, kNothing},
        {"thickest ring from a far corner", [&] { return Graphics_DrawCircle(big, big, kMax, c, 0, kMax); }, 0, kNothing},
        {"largest oval from a far corner", [&] { return Graphics_DrawOval(big, big, kMax, kMax, c, 1, 1); }, 0, kNothing},
        {"thickest oval ring from a far corner", [&] { return Graphics_DrawOval(big, big, kMax, kMax, c, 0, kMax); }, 0, kNothing},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (big == kMax ? " (from the largest int)" : " (from the smallest int)"));
      ASSERT_EQ(Graphics_DrawBox(0, 0, kW, kH, 0, 1), 0);
      EXPECT_EQ(k.draw(), k.result);
      int wrong = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const bool lit = k.shows == kWhole || (k.shows == kDiagonal && x == y);
          if (Pixel(x, y) != (lit ? 0xFFFFFFu : 0u) && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
  }
}

TEST_F(Drawing, PrimitivesHaveNoSoftwareForm) {
  VERTEX_2D v[3] = {};
  for (VERTEX_2D& p : v) p.r = p.a = 255;
  v[1].x = 40;
  v[2].y = 40;
  const std::vector<uint32_t> before = Snapshot();
  EXPECT_EQ(Graphics_DrawPrimitives(v, 3, 4, -5, 0), 0);
  EXPECT_EQ(Graphics_DrawPrimitives(v, 3, 4, 12345, 0), -1);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(v[0].r, 255);
}

TEST_F(Drawing, FillGraphRectRefusesOutsideAndBlendsInSoftware) {
  const int g = SolidGraph(0x000000);
  EXPECT_EQ(Graphics_FillGraphRect(g, -1, 0, 2, 2, 255, 0, 0, 255), -1);
  EXPECT_EQ(Graphics_FillGraphRect(g, 3, 0, 2, 2, 255, 0, 0, 255), -1);
  EXPECT_EQ(Graphics_FillGraphRect(g, 0, 3, 2, 2, 255, 0, 0, 255), -1);
  EXPECT_EQ(Graphics_FillGraphRect(-7, 0, 0, 2, 2, 255, 0, 0, 255), -1);
  EXPECT_EQ(Graphics_FillGraphRect(g, 1, 1, 2, 2, 300, 0, -4, 0), 0);  // alpha is not used
  ASSERT_EQ(Graphics_DrawImageAt(0, 0, g, 0), 0);
  EXPECT_EQ(Pixel(0, 0), 0u);
  EXPECT_EQ(Pixel(1, 1), 0xFF0000u);
  EXPECT_EQ(Pixel(2, 2), 0xFF0000u);
  EXPECT_EQ(Pixel(3, 3), 0u);
  // The current blend mode applies: half of blue over the red.
  Graphics_SetBlendMode(1, 128);
  EXPECT_EQ(Graphics_FillGraphRect(g, 1, 1, 1, 1, 0, 0, 255, 255), 0);
  Graphics_SetBlendMode(0, 0);
  ASSERT_EQ(Graphics_DrawImageAt(0, 0, g, 0), 0);
  EXPECT_EQ(Pixel(1, 1), (uint32_t((0xFF * 256 - 0xFF * 128) / 256) << 16) | (0xFF * 128 / 256));
}

TEST_F(Drawing, EmptyDrawAreaDrawsNothingAndAnInvalidGraphFails) {
  const int g = SolidGraph(0xFFFFFF);
  ASSERT_EQ(Graphics_SetClipArea(10, 10, 10, 20), 0);
  EXPECT_EQ(DrawState.drawAreaEmpty, 1);
  const std::vector<uint32_t> before = Snapshot();
  EXPECT_EQ(Graphics_DrawImageAt(10, 10, g, 0), 0);
  EXPECT_EQ(Graphics_DrawFilledBox(0, 0, kW, kH, 0xFFFFFF), 0);
  EXPECT_EQ(Snapshot(), before);
  ASSERT_EQ(Graphics_SetClipArea(0, 0, kW, kH), 0);
  EXPECT_EQ(Graphics_DrawImageAt(0, 0, 999, 0), -1);
  EXPECT_EQ(Graphics_DrawStretchGraph(0, 0, 4, 4, -1, 0), -1);
  EXPECT_EQ(Graphics_DrawRotatedGraphF(10.0f, 10.0f, 1.0, 0.5, -1, 0, 0, 0), -1);
  ASSERT_EQ(Graphics_DeleteGraphHandle(g, 0), 0);
  EXPECT_EQ(Graphics_DrawImageAt(0, 0, g, 0), -1);
  EXPECT_EQ(Snapshot(), before);
}

// Draws keep their graphs' resolutions; a delete, or a new graph in the freed slot, must end them.
TEST_F(Drawing, AGraphDrawnThenDeletedNoLongerDraws) {
  const int g = SolidGraph(0x204060);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(Graphics_DrawImageAt(0, 0, g, 0), 0);
  EXPECT_EQ(Pixel(0, 0), 0x204060u);
  ASSERT_EQ(Graphics_DeleteGraphHandle(g, 0), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(g), nullptr);
  EXPECT_EQ(Graphics_DrawImageAt(8, 0, g, 0), -1);
  const int h = SolidGraph(0xA0C0E0);
  ASSERT_NE(h, g);
  EXPECT_EQ(Graphics_GetGraphRecord(g), nullptr);
  EXPECT_EQ(Graphics_DrawImageAt(8, 0, g, 0), -1);
  EXPECT_EQ(Pixel(8, 0), 0u);
  EXPECT_EQ(Graphics_DrawImageAt(8, 0, h, 0), 0);
  EXPECT_EQ(Pixel(8, 0), 0xA0C0E0u);
}

// A list of places draws as its draws one by one: pieces of an alpha sheet of the widths with their
// own vector paths and others, more graphs than the list keeps resolutions for (so they share
// places), places cut by the screen's edge or the clip, a graph that fails and one deleted, with
// and without the key and under a blend mode that leaves the quick path.
TEST_F(Drawing, AListOfPlacesDrawsAsItsDrawsOneByOne) {
  std::vector<uint32_t> px(48 * 24);
  uint32_t seed = 7;
  for (size_t i = 0; i < px.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t alpha[4] = {0, 128, 255, seed >> 24};
    px[i] = alpha[seed >> 8 & 3] << 24 | (seed >> 4 & 0xFFFFFF);
  }
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = 48;
  image.Height = 24;
  image.Pitch = 48 * 4;
  image.Pixels = px.data();
  const int sheet = Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  ASSERT_GE(sheet, 0);
  // The ground under the list, so that what a draw reads of the screen matters.
  std::vector<uint32_t> groundPx(kW * kH);
  for (size_t i = 0; i < groundPx.size(); ++i) groundPx[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  image.Width = kW;
  image.Height = kH;
  image.Pitch = kW * 4;
  image.Pixels = groundPx.data();
  const int ground = Graphics_MakeGraphFromBaseImage(&image, nullptr, 1, nullptr);
  ASSERT_GE(ground, 0);
  auto start = [&](int mode) {
    Graphics_SetBlendMode(0, 0);
    ASSERT_EQ(Graphics_SetClipArea(0, 0, kW, kH), 0);
    ASSERT_EQ(Graphics_DrawImageAt(0, 0, ground, 0), 0);
    Graphics_SetBlendMode(mode, 160);
    ASSERT_EQ(Graphics_SetClipArea(3, 2, kW - 1, kH - 5), 0);
  };
  std::vector<int> pieces;
  const int widths[] = {8, 16, 5, 3, 17, 32};
  for (int i = 0; i < 70; ++i) {
    const int w = widths[i % 6], h = 1 + i % 9;
    pieces.push_back(Graphics_DeriveGraph(i % (48 - w), i % (24 - h), w, h, sheet));
    ASSERT_GE(pieces.back(), 0);
  }
  const int gone = Graphics_DeriveGraph(0, 0, 8, 8, sheet);
  ASSERT_EQ(Graphics_DeleteGraphHandle(gone, 0), 0);
  std::vector<GRAPH_PLACE> places;
  for (int i = 0; i < 300; ++i) {
    const int x = static_cast<int>((i * 37) % (kW + 24)) - 12, y = static_cast<int>((i * 23) % (kH + 24)) - 12;
    places.push_back({x, y, pieces[static_cast<size_t>((i * 13) % 70)]});
  }
  places.push_back({4, 4, 999});
  places.push_back({6, 6, gone});
  places.push_back({8, 8, pieces[1]});
  for (const int mode : {0, 1})
    for (const int transparent : {1, 0}) {
      start(mode);
      for (const GRAPH_PLACE& p : places) Graphics_DrawImageAt(p.x, p.y, p.graph, transparent);
      const std::vector<uint32_t> oneByOne = Snapshot();
      start(mode);
      Graphics_DrawImagesAt(places.data(), static_cast<int>(places.size()), transparent);
      EXPECT_EQ(Snapshot(), oneByOne) << "mode " << mode << ", transparent " << transparent;
    }
  Graphics_SetBlendMode(0, 0);
}

TEST(DrawingUnstarted, ImageAtNeedsTheLibrary) {
  EXPECT_EQ(System_IsInitialized(), 0);
  EXPECT_EQ(Graphics_DrawImageAt(0, 0, 0, 0), -1);
  const DRAW_QUAD_LIST list{0, nullptr, 0, 0};
  EXPECT_EQ(Graphics_DrawGraphQuadList(&list), -1);
}

}  // namespace
