// Drawn pictures on the software screen: every expected pixel is worked out here from the
// placement rules (anchor, zoom, angle, nine-cell window, gradient bands) and the front's blend
// arithmetic, not read back from an earlier run. The images are made of flat blocks so that the
// sampling of a stretch or a turn never decides a checked pixel.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "PictureTestUtil.h"
#include "GameFont.h"
#include "RichText.h"
#include "HangGuard.h"
#include "shell/App.h"

namespace picturetest {
namespace {

constexpr uint32_t kBack = 0x102030;

// A 16 x 16 image of four 8 x 8 blocks: top-left, top-right, bottom-left, bottom-right.
const Rgba kQuad[4] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}};

class PictureDrawTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    std::vector<Rgba> px;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) px.push_back(kQuad[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)]);
    WriteImage("quad.bmp", 16, 16, px);
    ClearScreen(kBack);
  }
  static void DrawAll() {
    for (int layer : {-2, -1, 0, 1}) PictureList_DrawLayer(layer);
  }
  // Expects the block colour c over the rectangle [x1, x2) x [y1, y2), a margin of one pixel in
  // from its edges left out, and the background one pixel outside where asked.
  static void ExpectBlock(int x1, int y1, int x2, int y2, uint32_t c, const char* what) {
    for (int y = y1 + 1; y < y2 - 1; ++y)
      for (int x = x1 + 1; x < x2 - 1; ++x) ASSERT_EQ(Pixel(x, y), c) << what << " at " << x << "," << y;
  }
};

TEST_F(PictureDrawTest, PlainZoomedAndAnchoredPicturesCoverTheirBoxes) {
  struct Case {
    const char* what;
    int32_t x, y, zoomX, zoomY, anchor;
    int left, top, scaleX, scaleY;  // expected box: top-left and pixels per image pixel
  } cases[] = {
      {"plain at its top-left", 100, 60, 100, 100, 0, 100, 60, 1, 1},
      {"zoomed 200 % about the top-left", 100, 60, 200, 200, 0, 100, 60, 2, 2},
      {"wide 300 % by 100 %", 100, 60, 300, 100, 0, 100, 60, 3, 1},
      {"centred", 100, 60, 100, 100, 1, 92, 52, 1, 1},
      {"bottom-right at 200 %", 100, 60, 200, 200, 4, 68, 28, 2, 2},
      {"top centre", 100, 60, 100, 100, 5, 92, 60, 1, 1},
  };
  for (const Case& c : cases) {
    ClearScreen(kBack);
    PictureList_Clear(false);
    Show s;
    s.x = c.x, s.y = c.y, s.zoomX = c.zoomX, s.zoomY = c.zoomY, s.anchor = c.anchor;
    ShowOn(1, "quad.bmp", s);
    DrawAll();
    const int w = 8 * c.scaleX, h = 8 * c.scaleY;
    for (int q = 0; q < 4; ++q) {
      const int x1 = c.left + (q % 2) * w, y1 = c.top + (q / 2) * h;
      ExpectBlock(x1, y1, x1 + w, y1 + h, Rgb(kQuad[q]), c.what);
    }
    EXPECT_EQ(Pixel(c.left - 1, c.top + 4), kBack) << c.what;
    EXPECT_EQ(Pixel(c.left + 2 * w, c.top + 4), kBack) << c.what;
    EXPECT_EQ(Pixel(c.left + 4, c.top - 1), kBack) << c.what;
    EXPECT_EQ(Pixel(c.left + 4, c.top + 2 * h), kBack) << c.what;
    const Game_Picture& p = *Find(1);
    EXPECT_EQ(p.drawnRect[0], c.left) << c.what;
    EXPECT_EQ(p.drawnRect[1], c.left + 2 * w) << c.what;
    EXPECT_EQ(p.drawnRect[2], c.top) << c.what;
    EXPECT_EQ(p.drawnRect[3], c.top + 2 * h) << c.what;
  }
}

TEST_F(PictureDrawTest, ARotatedPictureTurnsItsBlocksAboutItsCentre) {
  // A quarter turn clockwise on the screen (y down): the top-left block goes to the top-right,
  // the top-right to the bottom-right and so on. Anchor 0 at (200, 100) puts the centre at
  // (216, 116) at 200 %, and the turned box is 32 x 32 about it.
  Show s;
  s.x = 200, s.y = 100, s.angle = 900, s.zoomX = 200, s.zoomY = 200;
  ShowOn(1, "quad.bmp", s);
  DrawAll();
  const int cx = 200 + 16, cy = 100 + 16;
  // Where each source block lands after the turn: TL -> TR, TR -> BR, BL -> TL, BR -> BL.
  const int to[4] = {1, 3, 0, 2};
  for (int q = 0; q < 4; ++q) {
    const int x1 = cx - 16 + (to[q] % 2) * 16, y1 = cy - 16 + (to[q] / 2) * 16;
    ExpectBlock(x1, y1, x1 + 16, y1 + 16, Rgb(kQuad[q]), "turned block");
  }
  EXPECT_EQ(Pixel(cx - 18, cy), kBack);
  EXPECT_EQ(Pixel(cx + 17, cy), kBack);
}

TEST_F(PictureDrawTest, TintsDarkenInTheFirstPassAndBrightenInAnAddedSecondPass) {
  // Colour percentages: red 150 % gives +127 (a second, additive pass at brightness 127 in red),
  // green 40 % gives -153 (the first pass drawn at brightness 102 in green).
  Show s;
  s.x = 10, s.y = 10, s.colour = 150 * 65536 + 40 * 256 + 100;
  Game_Picture& p = ShowOn(1, "quad.bmp", s);
  ASSERT_EQ(p.tintTo[0], 127);
  ASSERT_EQ(p.tintTo[1], -153);
  DrawAll();
  for (int q = 0; q < 4; ++q) {
    const Rgba c = kQuad[q];
    const int r = std::min(255, c.r + c.r * 127 / 255);
    const int g = c.g * 102 / 255;
    const uint32_t got = Pixel(10 + (q % 2) * 8 + 4, 10 + (q / 2) * 8 + 4);
    EXPECT_NEAR(static_cast<int>(got >> 16), r, 1) << q;
    EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), g, 1) << q;
    EXPECT_EQ(static_cast<int>(got & 0xFF), c.b) << q;
  }
}

TEST_F(PictureDrawTest, HalfOpacityBlendsWithTheScreen) {
  Show s;
  s.x = 10, s.y = 10, s.opacity = 128;
  Game_Picture& p = ShowOn(1, "quad.bmp", s);
  p.opacityFrom = 128;  // a new picture fades in from 0; this one is already in
  DrawAll();
  const uint32_t got = Pixel(14, 14);
  const Rgba c = kQuad[0];
  const int back[3] = {0x10, 0x20, 0x30}, src[3] = {c.r, c.g, c.b};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(static_cast<int>((got >> (16 - 8 * k)) & 0xFF), back[k] + (src[k] - back[k]) * 128 / 255, 1) << k;
  EXPECT_EQ(p.drawnOpacity, 128);
}

TEST_F(PictureDrawTest, AWindowPictureStretchesItsNineCells) {
  // A 6 x 6 skin of nine 2 x 2 cells, each its own colour, shown as a 40 x 30 window.
  std::vector<Rgba> px;
  auto cellColour = [](int n) { return Rgba{30 + n * 20, 220 - n * 20, 60 + (n % 3) * 50}; };
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) px.push_back(cellColour((y / 2) * 3 + x / 2));
  WriteImage("skin.bmp", 6, 6, px);
  Show s;
  s.cellsX = 40, s.cellsY = 30, s.x = 50, s.y = 20, s.kind = 4;
  Game_Picture& p = ShowOn(1, "skin.bmp", s);
  ASSERT_EQ(p.cellGraphs.size(), 9u);
  DrawAll();
  const int L = 50, T = 20, R = 90, B = 50;
  const int xs[4] = {L, L + 2, R - 2, R}, ys[4] = {T, T + 2, B - 2, B};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      const int n = row * 3 + col;
      // Sample the middle of the part (the corners are 2 x 2: their own middle pixel).
      const int x = (xs[col] + xs[col + 1]) / 2, y = (ys[row] + ys[row + 1]) / 2;
      EXPECT_EQ(Pixel(x, y), Rgb(cellColour(n))) << "cell " << n;
    }
  EXPECT_EQ(Pixel(L - 1, T + 10), kBack);
  EXPECT_EQ(Pixel(R, T + 10), kBack);
  EXPECT_EQ(Pixel(L + 10, B), kBack);
}

TEST_F(PictureDrawTest, ASkinTooSmallForNineCellsDrawsOnlyTheCellsItHas) {
  // Two pixels cannot be split in three: the image is one cell, and the eight missing parts
  // draw nothing instead of reading past the cells.
  WriteImage("tiny.bmp", 2, 2, {{90, 90, 90}, {90, 90, 90}, {90, 90, 90}, {90, 90, 90}});
  Show s;
  s.cellsX = 20, s.cellsY = 20, s.x = 10, s.y = 10, s.kind = 4;
  Game_Picture& p = ShowOn(1, "tiny.bmp", s);
  ASSERT_FALSE(p.dead);
  EXPECT_EQ(p.cellGraphs.size(), 1u);
  DrawAll();
  EXPECT_EQ(Pixel(20, 20), kBack);
}

TEST_F(PictureDrawTest, ShapesDrawInWhiteTintedByTheirColour) {
  // A horizontal gradient from 999 (9 x 29 = 261, held to 255) to 000 over 10 pixels: band i has
  // 255 - i x 255 / 10 in each channel, and the last band is the end colour.
  Show g;
  g.cellsX = 10, g.cellsY = 6, g.x = 30, g.y = 40, g.kind = 4;
  Game_Picture& grad = ShowOn(1, "<GRADX-999-000>", g);
  ASSERT_EQ(grad.shapeKind, 4);
  ASSERT_EQ(grad.shapeParam, 999000);
  // A vertical gradient of three channels: start (1, 2, 3) x 29, end (4, 0, 9) x 29 over 5 rows.
  Show v;
  v.cellsX = 4, v.cellsY = 5, v.x = 60, v.y = 40, v.kind = 4;
  ShowOn(2, "<GRADY-123-409>", v);
  // A square at 50 % red: the white box drawn at brightness (128, 255, 255).
  Show sq;
  sq.cellsX = 8, sq.cellsY = 8, sq.x = 80, sq.y = 40, sq.kind = 4, sq.colour = 50 * 65536 + 100 * 256 + 100;
  ShowOn(3, "<SQUARE>", sq);
  for (Game_Picture& p : PictureList.pictures) p.opacityFrom = 255;
  DrawAll();
  for (int i = 0; i < 10; ++i) {
    const uint32_t c = static_cast<uint32_t>(i == 9 ? 0 : 255 - i * 255 / 10);
    EXPECT_EQ(Pixel(30 + i, 42), c << 16 | c << 8 | c) << "band " << i;
  }
  EXPECT_EQ(Pixel(40, 42), kBack);
  const int start[3] = {29, 58, 87}, end[3] = {116, 0, 255};
  for (int i = 0; i < 5; ++i) {
    uint32_t want = 0;
    for (int k = 0; k < 3; ++k) {
      const int c = i == 4 ? end[k] : start[k] - (i * (start[k] - end[k])) / 5;
      want = want << 8 | static_cast<uint32_t>(c);
    }
    EXPECT_EQ(Pixel(61, 40 + i), want) << "row " << i;
  }
  // The front scales a colour by the brightness in steps of 1/256: 255 may come out as 254.
  EXPECT_NEAR(static_cast<int>(Pixel(84, 44) >> 16), 128, 1);
  EXPECT_NEAR(static_cast<int>((Pixel(84, 44) >> 8) & 0xFF), 255, 1);
  EXPECT_NEAR(static_cast<int>(Pixel(84, 44) & 0xFF), 255, 1);
  EXPECT_EQ(Pixel(88, 44), kBack);
}

// A placement's truncation toward zero, held to the int range as every conversion of it is.
int64_t TruncHeld(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int64_t>(v);
}

// A gradient of the rule: the colours that its run of boxes lays on screen column (or row) x, in the
// order drawn, the axis running from a to z in screen pixels at screen scale s; none where no box
// falls. Band i spans one step from a + i * step and has start - i * (start - end) / n; the end
// box, drawn last, spans from the last band's step to z.
std::vector<uint32_t> GradientAt(int64_t a, int64_t z, int64_t s, const int64_t start[3], const int64_t end[3],
                                 int64_t x) {
  const int64_t step = z >= a ? s : -s, n = (z >= a ? z - a : a - z) / s;
  auto rgb = [](const int64_t c[3]) { return static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]); };
  std::vector<uint32_t> laid;
  const double i = std::floor((static_cast<double>(x) + 0.5 - static_cast<double>(a)) / static_cast<double>(step));
  if (i >= 0 && i < static_cast<double>(n)) {
    const int64_t k = static_cast<int64_t>(i);
    int64_t c[3];
    for (int j = 0; j < 3; ++j) c[j] = start[j] - (k * (start[j] - end[j])) / n;
    laid.push_back(rgb(c));
  }
  const int64_t lastFrom = a + std::max<int64_t>(n - 1, 0) * step;
  if (x >= std::min(lastFrom, z) && x < std::max(lastFrom, z)) laid.push_back(rgb(end));
  return laid;
}

// A colour laid over the screen's at an opacity: each channel moves by opacity / 255 of the way.
uint32_t Over(uint32_t under, uint32_t colour, int opacity) {
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const int d = static_cast<int>(under >> shift & 0xFF), c = static_cast<int>(colour >> shift & 0xFF);
    out |= static_cast<uint32_t>(d + (c - d) * opacity / 255) << shift;
  }
  return out;
}

// Whether each channel of two colours lies within `within` of the other's.
bool Near(uint32_t a, uint32_t b, int within) {
  for (int shift = 16; shift >= 0; shift -= 8)
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > within) return false;
  return true;
}

TEST_F(PictureDrawTest, AGradientOfAnySizeDrawsOnScreenTheBandsOfItsRule) {
  // Sizes and zooms as a game's variables may give them; a huge gradient places a change of its
  // colour (the band where start - i * 255 / n first reaches 155) on the middle of the screen.
  auto stepAtMiddle = [](int64_t n) { return static_cast<int32_t>(320 - (100 * n + 254) / 255); };
  struct Case {
    const char* what;
    const char* code;
    int32_t at, size, zoom, anchor, scale, opacity;
  } cases[] = {
      {"10 wide", "<GRADX-999-000>", 30, 10, 100, 0, 1, 255},
      {"5 high", "<GRADY-123-409>", 40, 5, 100, 0, 1, 255},
      {"leftwards by a negative zoom", "<GRADX-159-804>", 300, 50, -100, 0, 1, 255},
      {"zero wide", "<GRADX-999-000>", 100, 0, 100, 0, 1, 255},
      {"at screen scale 2", "<GRADX-159-804>", 10, 20, 100, 0, 2, 255},
      {"leftwards at screen scale 2", "<GRADX-159-804>", 200, 37, -100, 0, 2, 255},
      {"leftwards from beyond the right edge", "<GRADX-159-804>", 700, 300, -100, 0, 1, 255},
      {"at half opacity: the last band lies under the end box", "<GRADX-000-999>", 30, 10, 100, 0, 1, 128},
      {"2^31 - 1 wide", "<GRADX-999-000>", stepAtMiddle(INT32_MAX), INT32_MAX, 100, 0, 1, 255},
      {"2^31 - 1 wide, its far end on the screen", "<GRADX-999-000>", 600, INT32_MAX, 100, 3, 1, 255},
      {"2^31 - 1 high", "<GRADY-999-000>", 240 - (100 * int64_t{INT32_MAX} + 254) / 255, INT32_MAX, 100, 0, 1, 255},
      {"65,536 at 65,536 %", "<GRADX-999-000>", stepAtMiddle(42949673), 65536, 65536, 0, 1, 255},
      {"65,536 at -65,536 %", "<GRADX-159-804>", 300, 65536, -65536, 0, 1, 255},
      {"2^31 - 1 wide at screen scale 2", "<GRADX-159-804>", -5, INT32_MAX, 100, 0, 2, 255},
      {"65,536 at 65,536 % at screen scale 2", "<GRADX-999-000>", -100, 65536, 65536, 0, 2, 255},
  };
  const int32_t savedScale = App_ScreenScale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureList_Clear(false);
    ClearScreen(kBack);
    App_ScreenScale = c.scale;
    const bool vertical = c.code[5] == 'Y';
    Show g;
    g.kind = 4, g.anchor = c.anchor, g.opacity = c.opacity;
    (vertical ? g.cellsY : g.cellsX) = c.size;
    (vertical ? g.zoomY : g.zoomX) = c.zoom;
    (vertical ? g.y : g.x) = c.at;
    (vertical ? g.cellsX : g.cellsY) = 6;
    (vertical ? g.x : g.y) = 40;
    Game_Picture& p = ShowOn(1, c.code, g);
    p.opacityFrom = c.opacity;  // a new picture fades in from 0; this one is already in
    {
      const vztest::HangGuard guard(std::string("a gradient ") + c.what, std::chrono::seconds(120));
      DrawAll();
    }
    // The box along the gradient: anchor 0 from the position to the far edge rounded half up,
    // anchor 3 from the position less the zoomed size, truncated, to the position.
    const double span = static_cast<double>(c.size) * c.zoom / 100;
    int64_t nearEdge = c.at, farEdge = c.at;
    if (c.anchor == 0)
      farEdge = TruncHeld(c.at + 10000.0 + span + 0.5) - 10000;
    else
      nearEdge = TruncHeld(c.at + 10000.0 - span) - 10000;
    const int64_t a = TruncHeld(static_cast<double>(nearEdge) * c.scale);
    const int64_t z = TruncHeld(static_cast<double>(farEdge) * c.scale);
    int64_t start[3], end[3];
    for (int k = 0; k < 3; ++k) {
      start[k] = std::min((c.code[7 + k] - '0') * 29, 255);
      end[k] = std::min((c.code[11 + k] - '0') * 29, 255);
    }
    const int across = (40 + 2) * c.scale;
    const int length = vertical ? 480 : 640;
    for (int x = 0; x < length; ++x) {
      uint32_t want = kBack;
      for (uint32_t laid : GradientAt(a, z, c.scale, start, end, x)) want = Over(want, laid, c.opacity);
      const uint32_t got = vertical ? Pixel(across, x) : Pixel(x, across);
      // The front blends in steps of 1/256: each box laid may leave a channel one off.
      ASSERT_TRUE(Near(got, want, c.opacity == 255 ? 0 : 2)) << "at " << x << std::hex << ": " << got << " for " << want;
    }
  }
  App_ScreenScale = savedScale;
}

TEST_F(PictureDrawTest, AFreeTransformPictureFillsItsQuadrilateral) {
  const int32_t corners[8] = {100, 100, 132, 100, 100, 116, 132, 116};  // 32 x 16, stretched 2 x 1
  Game_Picture& p = Make(1);
  Picture_ShowFreeTransform(p, 1, 1, corners, 1, 255, 0, 0, 100, 100, 0, 0, 0x646464, 0, 0, 5, "quad.bmp");
  p.opacityFrom = 255;
  DrawAll();
  for (int q = 0; q < 4; ++q) {
    const int x1 = 100 + (q % 2) * 16, y1 = 100 + (q / 2) * 8;
    ExpectBlock(x1, y1, x1 + 16, y1 + 8, Rgb(kQuad[q]), "quad block");
  }
  EXPECT_EQ(p.drawnCorners[3], 132);
  EXPECT_EQ(p.drawnCorners[7], 116);
}

// Whether the screen pixel (x, y) lies in a drawn shape: its box (l, t, r, b) in screen pixels
// gives a circle in it (radii held to the library's largest) or a triangle pointing as the
// direction says (1 down, 2 left, 3 right, 4 up); no answer within two pixels of an edge, where
// the rasterising decides.
std::optional<bool> InShape(int kind, int direction, int64_t l, int64_t t, int64_t r, int64_t b, int x, int y) {
  using Real = long double;
  const int64_t mx = (l + r) / 2, my = (t + b) / 2;
  const Real px = x, py = y;
  if (kind == 2) {
    const int64_t rx = std::min<int64_t>(std::llabs(r - l) / 2, VuZor::MEMIMG_MAX_RADIUS);
    const int64_t ry = std::min<int64_t>(std::llabs(b - t) / 2, VuZor::MEMIMG_MAX_RADIUS);
    if (rx == 0 || ry == 0) return false;
    const Real u = (px - mx) / rx, v = (py - my) / ry;
    const Real f = u * u + v * v - 1;
    const Real slope = 2 * std::sqrt(u * u / (Real(rx) * rx) + v * v / (Real(ry) * ry));
    if (std::fabs(f) < 2 * slope) return std::nullopt;
    return f < 0;
  }
  int64_t v[3][2];
  switch (direction) {
    case 1: v[0][0] = l, v[0][1] = t, v[1][0] = r, v[1][1] = t, v[2][0] = mx, v[2][1] = b; break;
    case 2: v[0][0] = r, v[0][1] = t, v[1][0] = r, v[1][1] = b, v[2][0] = l, v[2][1] = my; break;
    case 3: v[0][0] = l, v[0][1] = t, v[1][0] = l, v[1][1] = b, v[2][0] = r, v[2][1] = my; break;
    default: v[0][0] = l, v[0][1] = b, v[1][0] = r, v[1][1] = b, v[2][0] = mx, v[2][1] = t; break;
  }
  const Real area = Real(v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - Real(v[2][0] - v[0][0]) * (v[1][1] - v[0][1]);
  if (area == 0) return false;
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const int64_t* a = v[i];
    const int64_t* c = v[(i + 1) % 3];
    const Real ex = Real(c[0] - a[0]), ey = Real(c[1] - a[1]);
    const Real side = (ex * (py - a[1]) - ey * (px - a[0])) * (area > 0 ? 1 : -1);
    if (std::fabs(side) < 2 * std::sqrt(ex * ex + ey * ey)) return std::nullopt;
    inside = inside && side > 0;
  }
  return inside;
}

// Circles and triangles of window pictures at positions and sizes near 2^31 and zooms of
// +-65,536 %: the middles and spans of their edges are taken wide (they overflowed an int), and
// the screen shows what the shape's rule puts on it.
TEST_F(PictureDrawTest, CirclesAndTrianglesOfAnySizeDrawTheirRule) {
  struct Case {
    const char* what;
    const char* code;
    int32_t x, y, width, height, zoomX, zoomY, scale;
    bool shows;  // some of it on the screen
  } cases[] = {
      {"a circle over the plane, held to the largest radius", "<CIRCLE>", INT32_MIN, INT32_MIN, INT32_MAX,
       INT32_MAX, 65536, 65536, 1, true},
      {"a held circle whose edge crosses the screen", "<CIRCLE>", INT32_MIN, INT32_MIN, 2147437648, INT32_MAX, 200,
       65536, 1, true},
      {"a circle leftwards by -65,536 %", "<CIRCLE>", 600, 240, INT32_MAX, 200, -65536, -100, 1, false},
      {"a triangle down to a point 2^31 away", "<TRI-DOWN>", 100, 50, INT32_MAX, INT32_MAX, 65536, 65536, 2, true},
      {"a triangle left to a point 2^31 away", "<TRI-LEFT>", -1500000000, 50, 1500000300, INT32_MAX, 100, 65536, 2,
       true},
      {"a triangle right to a point 2^31 away", "<TRI-RIGHT>", 20, 50, INT32_MAX, INT32_MAX, 65536, 65536, 2, true},
      {"a triangle up from a point 2^30 to the right", "<TRI-UP>", 100, 50, INT32_MAX, INT32_MAX, 65536, 65536, 2,
       false},
      {"a triangle right, all of it 2^31 up", "<TRI-RIGHT>", 100, INT32_MIN, 400, INT32_MAX, 100, -65536, 1, false},
  };
  const int32_t savedScale = App_ScreenScale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PictureList_Clear(false);
    ClearScreen(kBack);
    App_ScreenScale = c.scale;
    Show w;
    w.kind = 4, w.x = c.x, w.y = c.y, w.cellsX = c.width, w.cellsY = c.height, w.zoomX = c.zoomX, w.zoomY = c.zoomY;
    Game_Picture& p = ShowOn(1, c.code, w);
    ASSERT_FALSE(p.dead);
    p.opacityFrom = 255;
    {
      const vztest::HangGuard guard(std::string("a shape: ") + c.what, std::chrono::seconds(120));
      DrawAll();
    }
    // The box: from the position to the far edge rounded half up, in screen pixels.
    auto edges = [&](int32_t at, int32_t size, int32_t zoom, int64_t* nearEdge, int64_t* farEdge) {
      const int64_t lifted = TruncHeld(at + 10000.0);
      *nearEdge = TruncHeld(static_cast<double>(lifted - 10000) * c.scale);
      *farEdge = TruncHeld(static_cast<double>(TruncHeld(lifted + static_cast<double>(size) * zoom / 100 + 0.5) - 10000) *
                           c.scale);
    };
    int64_t l, r, t, b;
    edges(c.x, c.width, c.zoomX, &l, &r);
    edges(c.y, c.height, c.zoomY, &t, &b);
    const int kind = p.shapeKind, direction = p.shapeParam;
    long inside = 0, wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::optional<bool> in = InShape(kind, direction, l, t, r, b, x, y);
        if (!in) continue;
        inside += *in;
        if (Pixel(x, y) != (*in ? 0xFFFFFFu : kBack) && ++wrong <= 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") " << (*in ? "in" : "out");
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(inside > 0, c.shows) << inside;
  }
  App_ScreenScale = savedScale;
}

TEST_F(PictureDrawTest, LayersFollowTheNumbersAndTheCutAndCellsPickTheirPixels) {
  // Four layers: each picture is drawn by its own layer only.
  Show s;
  const int32_t numbers[4] = {-100000, -5, 5, 100000};
  for (int i = 0; i < 4; ++i) {
    s.x = 20 * i;
    ShowOn(numbers[i], "quad.bmp", s).opacityFrom = 255;
  }
  const int layers[4] = {-2, -1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    ClearScreen(kBack);
    PictureList_DrawLayer(layers[i]);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(Pixel(20 * j + 4, 4) != kBack, i == j) << layers[i] << " " << j;
  }
  PictureList_DrawLayer(7);  // no such layer: nothing

  // Cell 4 of a 2 x 2 division is the bottom-right block; a cut of (8, 0)-(16, 8) the top-right.
  PictureList_Clear(false);
  ClearScreen(kBack);
  Show cell;
  cell.cellsX = 2, cell.cellsY = 2, cell.pattern = 4, cell.x = 300;
  ShowOn(1, "quad.bmp", cell).opacityFrom = 255;
  Show cut;
  cut.x = 400;
  ShowOn(2, "<CUT/X8-16/Y0-8>quad.bmp", cut).opacityFrom = 255;
  DrawAll();
  ExpectBlock(300, 0, 308, 8, Rgb(kQuad[3]), "cell 4");
  EXPECT_EQ(Pixel(309, 4), kBack);
  ExpectBlock(400, 0, 408, 8, Rgb(kQuad[1]), "cut");
  EXPECT_EQ(Pixel(409, 4), kBack);
}

TEST_F(PictureDrawTest, AStringPictureDrawsItsTextAtItsAnchoredBox) {
  GameFont_SetupFallbacks();
  Show s;
  s.x = 300, s.y = 200, s.anchor = 1;
  Game_Picture& p = Make(1);
  Picture_ShowString(p, s.x, s.y, 1, 255, 0, 0, 100, 100, 0, s.anchor, 0x646464, 0, 0, "Hi");
  ASSERT_GT(p.widthTo, 0);
  ASSERT_GT(p.heightTo, 0);
  p.opacityFrom = 255;
  p.textLayout.typedCount = 1000;  // typed out
  DrawAll();
  // The origin is the box's top-left corner: the centre less half the measured size.
  EXPECT_FLOAT_EQ(p.textLayout.originX, 300 - p.widthTo / 2.0f);
  EXPECT_FLOAT_EQ(p.textLayout.originY, 200 - p.heightTo / 2.0f);
  int inside = 0, outside = 0;
  for (int y = 150; y < 250; ++y)
    for (int x = 200; x < 400; ++x) {
      if (Pixel(x, y) == kBack) continue;
      const bool in = x >= p.textLayout.originX - 2 && x < p.textLayout.originX + p.widthTo + 2 &&
                      y >= p.textLayout.originY - 2 && y < p.textLayout.originY + p.heightTo + 2;
      ++(in ? inside : outside);
    }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

TEST_F(PictureDrawTest, NothingIsDrawnAtOpacityZeroOrWithAMissingCellOrOffTheScreen) {
  struct Case {
    const char* what;
    int32_t x, y, pattern, opacity;
  } cases[] = {
      {"opacity 0", 10, 10, 1, 0},
      {"cell 0", 10, 10, 0, 255},
      {"right of the screen", 641, 10, 1, 255},
      {"bottom above -10", 10, -27, 1, 255},
  };
  for (const Case& c : cases) {
    PictureList_Clear(false);
    ClearScreen(kBack);
    Show s;
    s.x = c.x, s.y = c.y, s.pattern = c.pattern, s.opacity = c.opacity;
    Game_Picture& p = ShowOn(1, "quad.bmp", s);
    p.opacityFrom = p.opacityTo;
    p.patternTo = c.pattern;  // also a pattern that a save set past the check
    DrawAll();
    for (int y = 0; y < 40; y += 3)
      for (int x = 0; x < 40; x += 3) ASSERT_EQ(Pixel(x, y), kBack) << c.what;
    EXPECT_EQ(p.drawnRect[0], c.x) << c.what << ": the box is stored all the same";
  }
  // A pattern past the cells (from a save) draws nothing.
  PictureList_Clear(false);
  Game_Picture& p = ShowOn(1, "quad.bmp");
  p.opacityFrom = 255;
  p.patternTo = 5;
  DrawAll();
  EXPECT_EQ(Pixel(4, 4), kBack);
}

}  // namespace
}  // namespace picturetest
