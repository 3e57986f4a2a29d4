// Golden pictures of the graph filters drawn by vzdraw: pictures loaded as graphs, filtered in place
// with the filters the runtime uses (HSB, Gauss, invert, levels) and drawn, and filters whose result
// goes to the screen. The raw back screen is compared pixel by pixel with the filters' arithmetic
// applied by the tests' own references, on the software renderer and on the hardware back ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "GraphFilterReference.h"
#include "HardwareRenderers.h"
#include "ImageFiles.h"
#include "PrivateFolder.h"
#include "RunCommand.h"

namespace fs = std::filesystem;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzdrawfiltertest");

constexpr int kW = 48, kH = 24;
const Px kBackground{200, 144, 96, 255};

// 8 x 6, every pixel a different colour, none of them grey.
std::vector<Px> Picture() {
  std::vector<Px> p;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) p.push_back({0xF8 - 0x18 * x, 0x24 * y + 0x1C, 0x20 * x + 0x18, 255});
  return p;
}

// w x h of colours that differ from pixel to pixel; `seed` tells two such pictures apart.
std::vector<Px> Pattern(int w, int h, int seed) {
  std::vector<Px> p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.push_back({(x * 11 + seed) % 256, (y * 13 + 2 * seed) % 256, (x * 5 + y * 7 + 40) % 256, 255});
  return p;
}

std::string Bmp(const std::vector<Px>& px, int w, int h) {
  std::vector<vztest::Rgba> rgba;
  for (const Px& p : px) rgba.push_back({p.r, p.g, p.b});
  return vztest::BmpBytes(w, h, rgba);
}

// The back screen vzdraw leaves after the script, drawn over the background, as 32-bit pixels
// without their top byte; on the software renderer or a hardware back end.
std::vector<uint32_t> Draw(const std::string& name, const std::string& script, const tooltest::HardwareRenderer* hw) {
  const fs::path folder = fs::current_path() / name;
  fs::create_directories(folder);
  std::ofstream(folder / "picture.bmp", std::ios::binary) << Bmp(Picture(), 8, 6);
  std::ofstream(folder / "source.bmp", std::ios::binary) << Bmp(Pattern(20, 14, 3), 20, 14);
  std::ofstream(folder / "dest.bmp", std::ios::binary) << Bmp(Pattern(30, 20, 90), 30, 20);
  // A mask image open (0) in all its 20 columns.
  std::ofstream(folder / "open.bmp", std::ios::binary)
      << Bmp(std::vector<Px>(static_cast<size_t>(20) * kH, Px{0, 0, 0, 255}), 20, kH);
  std::ofstream(folder / "draw.txt", std::ios::binary)
      << "Graphics_SetScreenMode " << kW << " " << kH << " 32 60\nSystem_Init\n"
      << "$bg = BaseImage_GetScreenColor 96 144 200\nGraphics_DrawFilledBox 0 0 1000 1000 $bg\n" << script;
  int status = -1;
  const std::string out = tooltest::RunCommand(std::string(VZDRAW_PATH) + " " + (folder / "draw.txt").string() + " " +
                                                   (folder / "out.png").string() + " --raw " +
                                                   (folder / "out.raw").string() +
                                                   (hw ? tooltest::HardwareOptions(*hw, folder) : "") + " 2>&1",
                                               &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  std::ifstream in(folder / "out.raw", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The software screen stores blue, green, red, as Direct3D 9's does; Direct3D 11's red, green, blue.
  const bool rgb = hw && !hw->bgra;
  const int blue = rgb ? 2 : 0, red = rgb ? 0 : 2;
  std::vector<uint32_t> screen;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4)
    screen.push_back((static_cast<uint8_t>(raw[i + blue]) | static_cast<uint8_t>(raw[i + 1]) << 8 |
                      static_cast<uint8_t>(raw[i + red]) << 16));
  return screen;
}

// The expected screen: the background with the pictures placed on it.
struct Expected {
  std::vector<Px> px = std::vector<Px>(static_cast<size_t>(kW) * kH, kBackground);
  void Place(const std::vector<Px>& picture, int w, int h, int x0, int y0) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (x0 + x < kW && y0 + y < kH)
          px[static_cast<size_t>(y0 + y) * kW + x0 + x] = picture[static_cast<size_t>(y) * w + x];
  }
};

// Each channel within the pixel's tolerance in levels.
void ExpectScreen(const std::vector<uint32_t>& got, const Expected& want, const std::vector<int>& tolerance) {
  ASSERT_EQ(got.size(), want.px.size());
  int mismatches = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const Px& w = want.px[i];
    const uint32_t v = static_cast<uint32_t>(w.r << 16 | w.g << 8 | w.b);
    int worst = 0;
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int(got[i] >> shift & 0xFF) - int(v >> shift & 0xFF)));
    if (worst > tolerance[i] && ++mismatches <= 8)
      ADD_FAILURE() << "pixel (" << i % kW << ", " << i / kW << "): drawn 0x" << std::hex << got[i] << ", expected 0x"
                    << v;
  }
  EXPECT_EQ(mismatches, 0);
}

template <class F>
std::vector<Px> Map(std::vector<Px> px, F f) {
  for (Px& p : px) p = f(p);
  return px;
}

std::vector<Px> Hsb(int mode, int degrees, int saturation, int brightness) {
  return Map(Picture(), [&](Px p) { return RefHsbPublic(p, mode, degrees, saturation, brightness); });
}

std::vector<Px> Level(int inLow, int inHigh, int gammaPercent, int outLow, int outHigh,
                      const std::vector<Px>& picture = Picture()) {
  const float gamma = static_cast<float>(gammaPercent) / 100.0f;
  int table[256];
  for (int i = 0; i < 256; ++i) {
    const float v = std::pow(static_cast<float>(i) / 255.0f, 1.0f / gamma) * 255.0f;
    table[i] = v > 255.0f ? 255 : static_cast<int>(v);
  }
  const int range = inHigh - inLow, outRange = outHigh - outLow;
  auto map = [&](int c) {
    const int t = (c - inLow) * 256 / range;
    return (table[std::clamp(t, 0, 255)] * outRange + outLow * 256) >> 8;
  };
  return Map(picture, [&](Px p) { return Px{map(p.b), map(p.g), map(p.r), p.a}; });
}

std::vector<Px> Invert() { return Map(Picture(), [](Px p) { return Px{255 - p.b, 255 - p.g, 255 - p.r, p.a}; }); }

// ---- The scenes ----

// The HSB, invert and level results that the next two scenes place alike.
Expected HsbInvertLevel() {
  Expected want;
  want.Place(Hsb(0, 120, -51, -40), 8, 6, 1, 1);
  want.Place(Hsb(1, 300, 255, 60), 8, 6, 13, 1);
  want.Place(Invert(), 8, 6, 1, 12);
  want.Place(Level(30, 220, 150, 10, 240), 8, 6, 13, 12);
  return want;
}

// The runtime's filters in place on graphs, drawn afterwards.
const char* const kInPlace =
    "$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $a 5 0 120 -51 -40\n"
    "Graphics_DrawImageAt 1 1 $a 0\n"
    "$b = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $b 5 1 300 255 60\n"
    "Graphics_DrawImageAt 13 1 $b 0\n"
    "$c = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $c 1 8 100\n"
    "Graphics_DrawImageAt 25 1 $c 0\n"
    "$d = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $d 6\n"
    "Graphics_DrawImageAt 1 12 $d 0\n"
    "$e = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $e 7 30 220 150 10 240\n"
    "Graphics_DrawImageAt 13 12 $e 0\n";
Expected InPlace() {
  Expected want = HsbInvertLevel();
  want.Place(RefGauss(Picture(), 8, 6, {26152, 15862, 3539, 290}), 8, 6, 25, 1);
  return want;
}

// The same filters with their results written to the screen by the filter, one picture filtered in
// place first.
const char* const kToTheScreen =
    "$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 1 1 5 0 120 -51 -40\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 13 1 5 1 300 255 60\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 1 12 6\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 13 12 7 30 220 150 10 240\n"
    "$b = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $b 6\n"
    "GraphFilter_RectBlt $b -2 0 0 8 6 25 12 7 0 255 100 0 255\n";
Expected ToTheScreen() {
  Expected want = HsbInvertLevel();
  // Inverted in place, then through the level filter that maps 255 to 254.
  want.Place(Level(0, 255, 100, 0, 255, Invert()), 8, 6, 25, 12);
  return want;
}

// The result on the screen overwrites under a subtracting blend mode; a second result runs off the
// right and bottom edges.
const char* const kOverwrite =
    "$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
    "Graphics_SetBlendMode 3 200\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 30 4 6\n"
    "GraphFilter_RectBlt $a -2 2 1 8 6 43 20 6\n";
Expected Overwrite() {
  Expected want;
  want.Place(Invert(), 8, 6, 30, 4);
  std::vector<Px> part;
  const std::vector<Px> inverted = Invert();
  for (int y = 1; y < 6; ++y)
    for (int x = 2; x < 8; ++x) part.push_back(inverted[static_cast<size_t>(y) * 8 + x]);
  want.Place(part, 6, 5, 43, 20);
  return want;
}

// A 32-bit colour code (0xFF000000 + RGB) reaches the filter calls as it reaches the draw calls; the
// dispatcher runs a filter from a script, inside the bracket of a masked draw: the mask is open in
// columns 0-19 and the bracket spans columns 0-15, so of the result at 13-20 only 13-15 show.
const char* const kMaskBracket =
    "$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
    "$black = BaseImage_GetScreenColor 0 0 0\n$white = BaseImage_GetScreenColor 255 255 255\n"
    "GraphFilter_Apply $a 8 0 $black 255 $white 255\nGraphics_DrawImageAt 1 1 $a 0\n"
    "$b = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
    "Mask_MakeScreen\nMask_FillScreen 1\n$m = Mask_LoadImage \"open.bmp\"\nMask_DrawToScreen 0 0 $m 0\n"
    "Mask_SetEnabled 1\n"
    "Mask_BeginDraw 0 0 16 24\n"
    "GraphFilter_Run 0 $b -1 -2 255 6 0 0 8 6 0 0 0 0 0 0 13 1\n"
    "Mask_EndDraw 0 0 16 24\n"
    "Mask_SetEnabled 0\n";
Expected MaskBracket() {
  Expected want;
  want.Place(std::vector<Px>(48, Px{255, 255, 255, 255}), 8, 6, 1, 1);
  std::vector<Px> open;
  const std::vector<Px> inverted = Invert();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 3; ++x) open.push_back(inverted[static_cast<size_t>(y) * 8 + x]);
  want.Place(open, 3, 6, 13, 1);
  return want;
}

// The bright clip takes its full list of five parameters, and without the fill the short one of
// three: in place without the fill it changes nothing; to the screen and to a graph the clipped
// pixels (brighter than the level) keep what the destination held.
const char* const kBrightClip =
    "$white = BaseImage_GetScreenColor 255 255 255\n"
    "$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
    "GraphFilter_Apply $a 3 5 128 0 $white 255\nGraphics_DrawImageAt 1 1 $a 0\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 13 1 3 5 128 0 $white 255\n"
    "GraphFilter_RectBlt $a -2 0 0 8 6 25 1 3 5 128 0\n"
    "$b = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_Apply $b 6\n"
    "GraphFilter_Blt $a $b 3 5 128 0 $white 255\nGraphics_DrawImageAt 1 12 $b 0\n";
Expected BrightClip() {
  const std::vector<Px> picture = Picture(), inverted = Invert();
  auto clipped = [&](const std::vector<Px>& under) {
    std::vector<Px> out = picture;
    for (size_t i = 0; i < out.size(); ++i)
      if (RefLum(picture[i]) > 128 * 4096) out[i] = under[i];
    return out;
  };
  const std::vector<Px> background(picture.size(), kBackground);
  Expected want;
  want.Place(picture, 8, 6, 1, 1);
  want.Place(clipped(background), 8, 6, 13, 1);
  want.Place(clipped(background), 8, 6, 25, 1);
  want.Place(clipped(inverted), 8, 6, 1, 12);
  return want;
}

// Between two pictures (not drawable, so each result goes through a work graph): the results land
// in the 30 x 20 destination below row 16, where the 20 x 14 source's 32 x 16 texture ends; the
// second is cut to the destination's 8 x 8 beside its bottom edge; the third, from the 8 x 6
// picture, right of column 8, where its 8 x 8 texture ends.
const char* const kPastTheSource =
    "$s = Graphics_LoadImageAsGraph \"source.bmp\" 0\n$d = Graphics_LoadImageAsGraph \"dest.bmp\" 0\n"
    "GraphFilter_RectBlt $s $d 0 0 10 10 19 9 6\n"
    "GraphFilter_RectBlt $s $d 12 2 20 14 4 12 6\n"
    "$p = Graphics_LoadImageAsGraph \"picture.bmp\" 0\nGraphFilter_RectBlt $p $d 0 0 8 6 22 0 6\n"
    "Graphics_DrawImageAt 1 1 $d 0\n";
Expected PastTheSource() {
  std::vector<Px> dest = Pattern(30, 20, 90);
  auto invert = [&](const std::vector<Px>& source, int sw, int sx, int sy, int w, int h, int dx, int dy) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Px p = source[static_cast<size_t>(sy + y) * sw + sx + x];
        dest[static_cast<size_t>(dy + y) * 30 + dx + x] = {255 - p.b, 255 - p.g, 255 - p.r, p.a};
      }
  };
  const std::vector<Px> source = Pattern(20, 14, 3);
  invert(source, 20, 0, 0, 10, 10, 19, 9);
  invert(source, 20, 12, 2, 8, 8, 4, 12);
  invert(Picture(), 8, 0, 0, 8, 6, 22, 0);
  Expected want;
  want.Place(dest, 30, 20, 1, 1);
  return want;
}

// Down-scales by 2, 4 and 8 of a rectangle of odd size to the screen (the columns and rows past the
// last whole block unused), and by 2 between two pictures, landing past the source's texture.
const char* const kDownScale =
    "$s = Graphics_LoadImageAsGraph \"source.bmp\" 0\n$d = Graphics_LoadImageAsGraph \"dest.bmp\" 0\n"
    "GraphFilter_RectBlt $s -2 1 1 20 14 32 1 2 2\n"
    "GraphFilter_RectBlt $s -2 1 1 20 14 42 1 2 4\n"
    "GraphFilter_RectBlt $s -2 1 1 20 14 42 5 2 8\n"
    "GraphFilter_RectBlt $s $d 0 0 20 14 19 12 2 1\n"
    "Graphics_DrawImageAt 1 1 $d 0\n";
// The box average of each d x d block of the w x h picture's rectangle from (x0, y0).
std::vector<Px> BoxAverage(const std::vector<Px>& p, int w, int x0, int y0, int rw, int rh, int d) {
  std::vector<Px> out;
  for (int y = 0; y < rh / d; ++y)
    for (int x = 0; x < rw / d; ++x) {
      int sum[4] = {};
      for (int j = 0; j < d; ++j)
        for (int i = 0; i < d; ++i) {
          const Px& q = p[static_cast<size_t>(y0 + y * d + j) * w + x0 + x * d + i];
          sum[0] += q.b, sum[1] += q.g, sum[2] += q.r, sum[3] += q.a;
        }
      out.push_back({sum[0] / (d * d), sum[1] / (d * d), sum[2] / (d * d), sum[3] / (d * d)});
    }
  return out;
}
Expected DownScale() {
  const std::vector<Px> source = Pattern(20, 14, 3);
  std::vector<Px> dest = Pattern(30, 20, 90);
  const std::vector<Px> half = BoxAverage(source, 20, 0, 0, 20, 14, 2);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) dest[static_cast<size_t>(12 + y) * 30 + 19 + x] = half[static_cast<size_t>(y) * 10 + x];
  Expected want;
  want.Place(dest, 30, 20, 1, 1);
  want.Place(BoxAverage(source, 20, 1, 1, 19, 13, 2), 9, 6, 32, 1);
  want.Place(BoxAverage(source, 20, 1, 1, 19, 13, 4), 4, 3, 42, 1);
  want.Place(BoxAverage(source, 20, 1, 1, 19, 13, 8), 2, 1, 42, 5);
  return want;
}

struct FilterScene {
  const char* name;
  const char* script;
  Expected (*expect)();
};
std::ostream& operator<<(std::ostream& out, const FilterScene& s) { return out << s.name; }
const FilterScene kScenes[] = {{"inplace", kInPlace, InPlace},          {"toscreen", kToTheScreen, ToTheScreen},
                               {"overwrite", kOverwrite, Overwrite},    {"maskbracket", kMaskBracket, MaskBracket},
                               {"brightclip", kBrightClip, BrightClip}, {"pastsource", kPastTheSource, PastTheSource},
                               {"downscale", kDownScale, DownScale}};

// Where a hardware back end may differ from the filters' arithmetic, and why: within the rectangle
// (left, top, right, bottom) each channel within `tolerance` levels.
struct FilterDifference {
  const char* scene;
  const char* renderer;
  int left, top, right, bottom;
  int tolerance;
  const char* why;
};
const FilterDifference kDifferences[] = {
    {"inplace", "d3d11", 25, 1, 33, 7, 1, "Direct3D 11's Gauss program is held to the software's blur within 1 level"},
    {"inplace", "d3d11", 25, 4, 33, 7, 6,
     "the last three rows of Direct3D 11's Gauss blur read the rows below the graph by that back end's own rule (the "
     "unblurred last source row below the first pass), not the software's"},
};

// Every scene on the software renderer and on the hardware back ends (headless on EGL): Direct3D 11
// and Direct3D 9 at shader model 3.0 run the filters as programs, which give the software's pixels;
// below shader model 2.0 Direct3D 9 has no programs and the filters take the software path.
class VzDrawFilterScenes
    : public ::testing::TestWithParam<std::tuple<FilterScene, const tooltest::HardwareRenderer*>> {};

TEST_P(VzDrawFilterScenes, DrawTheFiltersArithmetic) {
  const auto& [scene, hw] = GetParam();
  std::vector<int> tolerance(static_cast<size_t>(kW) * kH, 0);
  for (const FilterDifference& d : kDifferences) {
    if (!hw || std::string(d.scene) != scene.name || std::string(d.renderer) != hw->name) continue;
    for (int y = d.top; y < d.bottom; ++y)
      for (int x = d.left; x < d.right; ++x)
        tolerance[static_cast<size_t>(y) * kW + x] = std::max(tolerance[static_cast<size_t>(y) * kW + x], d.tolerance);
  }
  ExpectScreen(Draw(std::string(scene.name) + (hw ? hw->name : ""), scene.script, hw), scene.expect(), tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, VzDrawFilterScenes,
    ::testing::Combine(::testing::ValuesIn(kScenes),
                       ::testing::Values(nullptr, &tooltest::kDirect3D11, &tooltest::kDirect3D9,
                                         &tooltest::kDirect3D9BelowShaderModel2)),
    [](const auto& info) {
      const tooltest::HardwareRenderer* hw = std::get<1>(info.param);
      return std::string(std::get<0>(info.param).name) + "_" + (hw ? hw->name : "software");
    });

// A filter call with more or fewer parameters than its filter takes is refused with its line.
TEST(VzDrawFilter, ParameterCountsAreChecked) {
  struct Case {
    std::string call, said;
  } cases[] = {
      {"GraphFilter_Apply $a 1 8", "draw.txt:6: GraphFilter_Apply: takes 4 arguments, not 3"},
      {"GraphFilter_Apply $a 6 1", "draw.txt:6: GraphFilter_Apply: takes 2 arguments, not 3"},
      {"GraphFilter_Apply $a 3 0 100 1 5", "draw.txt:6: GraphFilter_Apply: takes 7 arguments, not 6"},
      {"GraphFilter_Apply $a 3 0 100 0 5", "draw.txt:6: GraphFilter_Apply: takes 7 arguments, not 6"},
      {"GraphFilter_Blt $a $a 5 0 1 2", "draw.txt:6: GraphFilter_Blt: takes 7 arguments, not 6"},
      {"GraphFilter_Run 1 $a $a -2 255 1 0 0 8 6 0 0 0 0 0 0 0 0 1 2 3", "draw.txt:6: GraphFilter_Run: takes 22 arguments, not 21"},
  };
  for (const Case& c : cases) {
    const fs::path folder = fs::current_path() / "counts";
    fs::create_directories(folder);
    std::ofstream(folder / "picture.bmp", std::ios::binary) << Bmp(Picture(), 8, 6);
    std::ofstream(folder / "draw.txt", std::ios::binary)
        << "Graphics_SetScreenMode 48 24 32 60\nSystem_Init\n#\n#\n$a = Graphics_LoadImageAsGraph \"picture.bmp\" 0\n"
        << c.call << "\n";
    tooltest::ToolResult r = tooltest::RunTool(VZDRAW_PATH, (folder / "draw.txt").string() + " " + (folder / "o.png").string());
    EXPECT_EQ(r.status, 1) << c.call << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.call << "\n" << r.out;
  }
}

}  // namespace
