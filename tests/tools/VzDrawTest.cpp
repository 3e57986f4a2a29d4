// vzdraw as the user runs it, and golden images: each script below is drawn by vzdraw on a 32-bit
// and on a 16-bit screen and its raw back screen compared pixel by pixel with an image the test
// computes itself from the blending rules (the mix, table mix, packed add and subtract, product and
// brightness formulas), the clipping at every edge of the screen and of the draw area, the colour
// key and alpha selection, the mirrored, part, stretched and tiled draws and the shapes' pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "HardwareRenderers.h"
#include "ImageFiles.h"
#include "PrivateFolder.h"
#include "RunCommand.h"
#include "TavoWriter.h"

namespace fs = std::filesystem;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzdrawtest");

using Result = tooltest::ToolResult;

Result RunTool(const std::string& args) { return tooltest::RunTool(VZDRAW_PATH, args); }

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// ---- Pictures: 8-bit RGB(A) values chosen so that each narrows to 5/6/5 bits without loss ----

using vztest::Rgba;

struct Picture {
  int w, h;
  std::vector<Rgba> px;
  const Rgba& At(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// 8 x 6, no black pixel; every pixel differs.
Picture Gradient() {
  Picture p{8, 6, {}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) p.px.push_back({0x20 * x + 0x18, 0x24 * y + 0x1C, 0xF8 - 0x18 * x});
  return p;
}

// 4 x 4 with channel values at both ends and in between, no black pixel.
Picture Colours() {
  const Rgba c[16] = {{0xF8, 0x00, 0x80}, {0x00, 0xFC, 0x40}, {0x40, 0x80, 0xF8}, {0xF8, 0xFC, 0xF8},
                      {0x08, 0x04, 0x08}, {0x80, 0x40, 0x00}, {0xC0, 0xC0, 0xC0}, {0x10, 0xE0, 0x70},
                      {0xF0, 0x10, 0x10}, {0x38, 0x9C, 0xD8}, {0x00, 0x00, 0xF8}, {0x68, 0x68, 0x08},
                      {0xA8, 0x24, 0x58}, {0x18, 0xF0, 0xB0}, {0xE8, 0xB4, 0x20}, {0x70, 0x08, 0x98}};
  return Picture{4, 4, std::vector<Rgba>(c, c + 16)};
}

// Colours() with an alpha per pixel: 0, 255 and values between.
Picture Translucent() {
  Picture p = Colours();
  const int a[16] = {0, 255, 128, 64, 1, 254, 200, 32, 255, 0, 100, 150, 16, 240, 77, 180};
  for (int i = 0; i < 16; ++i) p.px[i].a = a[i];
  return p;
}

// 6 x 5 with black (the default transparent colour) and magenta pixels in a pattern.
Picture Keyed() {
  Picture p{6, 5, {}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      if ((x + y) % 3 == 0)
        p.px.push_back({0, 0, 0});
      else if ((x + y) % 3 == 1)
        p.px.push_back({0xF8, 0x00, 0xF8});
      else
        p.px.push_back({0x30, 0x90 + 4 * x, 0x28 + 8 * y});
    }
  return p;
}

// Mask pictures: a mask byte is a pixel's blue value. 16 x 8, black on the left half, white on the
// right; and two 8 x 4 pictures of stripes whose bytes meet in AND and OR as 0 or not.
Picture Halves() {
  Picture p{16, 8, {}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) p.px.push_back(x < 8 ? Rgba{0, 0, 0} : Rgba{255, 255, 255});
  return p;
}

Picture Stripes(const int (&blue)[4]) {
  Picture p{8, 4, {}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) p.px.push_back({0x40, 0x80, blue[x % 4]});
  return p;
}
constexpr int kStripesS[4] = {0x00, 0x0F, 0xF0, 0xFF};
constexpr int kStripesT[4] = {0xF0, 0xF0, 0x0F, 0x0F};

void WriteBmp(const fs::path& path, const Picture& p) { Write(path, vztest::BmpBytes(p.w, p.h, p.px)); }
void WriteTga(const fs::path& path, const Picture& p) { Write(path, vztest::TgaBytes(p.w, p.h, p.px)); }

// ---- The expected screen ----

struct Channels {
  int c[3];  // red, green, blue in the screen's channel widths
};

class Screen {
 public:
  Screen(int w, int h, int depth) : w_(w), h_(h), depth_(depth), px_(static_cast<size_t>(w) * h, 0) {}
  int Width() const { return w_; }
  int Height() const { return h_; }
  int Depth() const { return depth_; }
  uint32_t Get(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
  void Set(int x, int y, uint32_t v) {
    if (x >= clip_[0] && x < clip_[2] && y >= clip_[1] && y < clip_[3]) px_[static_cast<size_t>(y) * w_ + x] = v;
  }
  void Clip(int l, int t, int r, int b) { clip_[0] = l, clip_[1] = t, clip_[2] = r, clip_[3] = b; }
  void Unclip() { Clip(0, 0, w_, h_); }

  int Max(int channel) const { return depth_ == 32 ? 255 : channel == 1 ? 63 : 31; }
  int Bits(int channel) const { return depth_ == 32 ? 8 : channel == 1 ? 6 : 5; }
  // The screen colour of an 8-bit colour (narrowing drops the low bits).
  uint32_t Pack(int r, int g, int b) const {
    return depth_ == 32 ? static_cast<uint32_t>(r << 16 | g << 8 | b)
                        : static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }
  uint32_t Pack(const Rgba& c) const { return Pack(c.r, c.g, c.b); }
  Channels Split(uint32_t v) const {
    if (depth_ == 32) return {{static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)}};
    return {{static_cast<int>(v >> 11 & 31), static_cast<int>(v >> 5 & 63), static_cast<int>(v & 31)}};
  }
  uint32_t Join(const Channels& c) const {
    return depth_ == 32 ? static_cast<uint32_t>(c.c[0] << 16 | c.c[1] << 8 | c.c[2])
                        : static_cast<uint32_t>(c.c[0] << 11 | c.c[1] << 5 | c.c[2]);
  }
  void Fill(int x1, int y1, int x2, int y2, uint32_t v) {
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x)
        if (x >= 0 && y >= 0 && x < w_ && y < h_) Set(x, y, v);
  }

 private:
  int w_, h_, depth_;
  int clip_[4] = {0, 0, 1 << 30, 1 << 30};
  std::vector<uint32_t> px_;
};

// The blending rules of the software renderer for one source pixel.
struct Blend {
  int mode = 0, param = 255;
  int bright[3] = {255, 255, 255};
  bool transparent = false;
  uint32_t key = 0;  // the source's colour key as a screen colour
  bool Bright() const { return bright[0] != 255 || bright[1] != 255 || bright[2] != 255; }
};

int64_t Mix(int64_t x, int64_t d, int64_t q, int k) {
  const int64_t scale = int64_t(1) << (8 * k);
  return (d * scale + (x - d) * q) / scale;
}

uint32_t PackedAdd(const Screen& s, uint32_t w, uint32_t d) {
  if (s.Depth() == 32) {
    const uint32_t t = (w & 0x00FEFEFF) + (d & 0x00FEFEFF), c = t & 0x01010100;
    return ((c - (c >> 8)) | t | ((w | d) & 0x00010100)) & 0xFFFFFF;
  }
  const uint32_t t = (w & 0xF7DF) + (d & 0xF7DF), c = t & 0x08210820;
  return ((c - (c >> 5)) | t | ((d | w) & 0x0820)) & 0xFFFF;
}

uint32_t PackedSubtract(const Screen& s, uint32_t w, uint32_t d) {
  if (s.Depth() == 32) {
    const uint32_t t = (d | 0x01010100) - (w & 0xFEFEFEFF), c = t & 0x01010100;
    return ((c - (c >> 8)) & t) & 0xFFFFFF;
  }
  const uint32_t t = (d | 0x08210820) - (w & 0xF7DEF7DF), c = t & 0x08210820;
  return ((c - (c >> 5)) & t) & 0xFFFF;
}

// Draws one source pixel (screen colour s, alpha a, with or without an alpha channel) at (x, y).
void DrawPixel(Screen* screen, int x, int y, uint32_t s, int a, bool hasAlpha, const Blend& b) {
  if (x < 0 || y < 0 || x >= screen->Width() || y >= screen->Height()) return;
  int mode = b.mode;
  if (mode == 1 && b.param == 255) mode = 0;
  if ((mode == 1 || mode == 2 || mode == 3) && b.param == 0) return;
  bool alphaFactor = false;
  if (hasAlpha && b.transparent) {
    if (a == 0 && mode != 4 && mode != 11 && !(mode == 10 && screen->Depth() == 32)) return;
    alphaFactor = a != 255;
  } else if (hasAlpha) {
    alphaFactor = !(mode == 0 && !b.Bright());
  } else if (b.transparent && s == b.key) {
    return;
  }
  if (mode == 0 && !alphaFactor && !b.Bright()) {
    screen->Set(x, y, s);
    return;
  }
  const Channels src = screen->Split(s), dst = screen->Split(screen->Get(x, y));
  Channels out{}, weighted{};
  const int n = alphaFactor ? 1 : 0;
  const int64_t pf = alphaFactor ? a : 1;
  for (int i = 0; i < 3; ++i) {
    const int m = screen->Max(i), bits = screen->Bits(i);
    int64_t v = mode == 10 ? m - src.c[i] : src.c[i];
    if (b.Bright()) v = b.bright[i] * v / 255;
    const int64_t d = dst.c[i];
    int64_t r = 0;
    auto modeOne = [&](int64_t xv) {
      if (n == 0 && screen->Depth() == 16) return d + b.param * (xv - d) / 255;
      return Mix(xv, d, b.param * pf, n + 1);
    };
    switch (mode) {
      case 0:
        r = n == 0 ? v : Mix(v, d, pf, n);
        break;
      case 1:
      case 10:
        r = modeOne(v);
        break;
      case 2:
      case 3:
        weighted.c[i] = static_cast<int>(n == 0 ? b.param * v / 255
                                                : screen->Depth() == 32 ? (v * pf * b.param) >> 16
                                                                         : b.param * ((v * pf) >> 8) / 255);
        break;
      case 4:
        r = (v * d * pf) >> (bits + 8 * n);
        break;
      case 11:
        r = modeOne((v * d) >> bits);
        break;
    }
    out.c[i] = static_cast<int>(r);
  }
  const uint32_t dv = screen->Get(x, y);
  if (mode == 2)
    screen->Set(x, y, PackedAdd(*screen, screen->Join(weighted), dv));
  else if (mode == 3)
    screen->Set(x, y, PackedSubtract(*screen, screen->Join(weighted), dv));
  else
    screen->Set(x, y, screen->Join(out));
}

// The whole picture with its upper-left corner at (x, y); each source pixel is fetched from the
// picture position the map gives for a drawn offset.
void DrawPicture(Screen* s, const Picture& p, int x, int y, const Blend& b, bool hasAlpha = false) {
  for (int j = 0; j < p.h; ++j)
    for (int i = 0; i < p.w; ++i) DrawPixel(s, x + i, y + j, s->Pack(p.At(i, j)), p.At(i, j).a, hasAlpha, b);
}

struct Golden {
  std::string name;
  int w, h;
  std::string script;  // "DEPTH" stands for the screen depth
  std::function<void(Screen*)> expect;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Writes the pictures the scripts load into a golden case's folder.
void WritePictures(const fs::path& folder) {
  fs::create_directories(folder);
  WriteBmp(folder / "gradient.bmp", Gradient());
  WriteBmp(folder / "colours.bmp", Colours());
  WriteBmp(folder / "keyed.bmp", Keyed());
  WriteTga(folder / "translucent.tga", Translucent());
  WriteBmp(folder / "halves.bmp", Halves());
  WriteBmp(folder / "stripes.bmp", Stripes(kStripesS));
  WriteBmp(folder / "stripes2.bmp", Stripes(kStripesT));
}

// The archive beside the "target" script holds the picture the script names inside "pics".
void WriteArchive(const fs::path& folder) {
  WriteBmp(folder / "inside.bmp", Colours());
  const std::string bytes = Slurp(folder / "inside.bmp");
  tavo::Options options;
  ASSERT_TRUE(tavo::WriteFile((folder / "pics.vza").string(),
                              {tavo::File("inside.bmp", std::vector<uint8_t>(bytes.begin(), bytes.end()))}, options));
  fs::remove(folder / "inside.bmp");
}

// Writes a golden case's pictures and script into the folder and runs vzdraw on it with `options`;
// the script's text.
std::string RunGolden(const Golden& g, int depth, const fs::path& folder, const std::string& options, Result* r) {
  WritePictures(folder);
  if (g.name == "target") WriteArchive(folder);
  const std::string script = "Graphics_SetScreenMode " + std::to_string(g.w) + " " + std::to_string(g.h) + " " +
                             std::to_string(depth) + " 60\nSystem_Init\n" +
                             Replace(g.script, "DEPTH", std::to_string(depth));
  Write(folder / "draw.txt", script);
  *r = RunTool((folder / "draw.txt").string() + " " + (folder / "out.png").string() + " --raw " +
               (folder / "out.raw").string() + " --keep-going" + options);
  return script;
}

// Runs the script on a screen of the depth and compares the raw back screen with the expected.
void CheckGolden(const Golden& g, int depth) {
  SCOPED_TRACE(g.name + " at " + std::to_string(depth) + " bits");
  const fs::path folder = fs::current_path() / (g.name + std::to_string(depth));
  Result r;
  const std::string script = RunGolden(g, depth, folder, "", &r);
  ASSERT_EQ(r.status, 0) << r.out;
  // The only calls that fail are the ones the script expects to be refused.
  std::vector<std::string> lines;
  {
    std::istringstream text(script);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  std::istringstream said(r.out);
  for (std::string line; std::getline(said, line);) {
    const size_t at = line.find("draw.txt:");
    ASSERT_NE(at, std::string::npos) << r.out;
    const size_t number = std::stoul(line.substr(at + 9));
    ASSERT_TRUE(number >= 1 && number <= lines.size() && lines[number - 1].find("# refused") != std::string::npos)
        << line;
  }
  const std::string raw = Slurp(folder / "out.raw");
  // The software renderer asked for by name draws the same bytes.
  const Result named = RunTool((folder / "draw.txt").string() + " " + (folder / "sw.png").string() + " --raw " +
                               (folder / "sw.raw").string() + " --keep-going --renderer software");
  ASSERT_EQ(named.status, 0) << named.out;
  EXPECT_EQ(Slurp(folder / "sw.raw"), raw);
  EXPECT_EQ(Slurp(folder / "sw.png"), Slurp(folder / "out.png"));
  const int bytes = depth / 8;
  ASSERT_EQ(raw.size(), static_cast<size_t>(g.w) * g.h * bytes);
  Screen want(g.w, g.h, depth);
  g.expect(&want);
  int mismatches = 0;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      uint32_t got = 0;
      for (int k = 0; k < bytes; ++k)
        got |= static_cast<uint32_t>(static_cast<uint8_t>(raw[(static_cast<size_t>(y) * g.w + x) * bytes + k])) << (8 * k);
      if (depth == 32) got &= 0xFFFFFF;
      if (got != want.Get(x, y) && ++mismatches <= 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): drawn 0x" << std::hex << got << ", expected 0x"
                      << want.Get(x, y);
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_TRUE(fs::file_size(folder / "out.png") > 0);
}

// ---- The golden cases ----

const char kBackground[] = "$bg = BaseImage_GetScreenColor 96 144 200\nGraphics_DrawFilledBox 0 0 1000 1000 $bg\n";
const Rgba kBg{96, 144, 200};

Golden PlainAtEveryEdge() {
  return {"plain", 40, 30,
          "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\n"
          "Graphics_DrawImageAt 16 12 $g 0\n"
          "Graphics_DrawImageAt -3 12 $g 0\nGraphics_DrawImageAt 35 12 $g 0\n"
          "Graphics_DrawImageAt 16 -2 $g 0\nGraphics_DrawImageAt 16 27 $g 0\n"
          "Graphics_DrawImageAt -4 -3 $g 0\nGraphics_DrawImageAt 36 -3 $g 0\n"
          "Graphics_DrawImageAt -4 27 $g 0\nGraphics_DrawImageAt 36 27 $g 0\n"
          "Graphics_DrawImageAt 100 100 $g 0\nGraphics_DrawImageAt -8 0 $g 0\n",
          [](Screen* s) {
            const int at[9][2] = {{16, 12}, {-3, 12}, {35, 12}, {16, -2}, {16, 27}, {-4, -3}, {36, -3}, {-4, 27}, {36, 27}};
            for (const auto& p : at) DrawPicture(s, Gradient(), p[0], p[1], Blend{});
          }};
}

Golden DrawAreaEdges() {
  return {"area", 40, 30,
          "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\n"
          "Graphics_SetClipArea 6 5 30 22\n"
          "Graphics_DrawImageAt 2 2 $g 0\nGraphics_DrawImageAt 26 2 $g 0\n"
          "Graphics_DrawImageAt 2 19 $g 0\nGraphics_DrawImageAt 25 18 $g 0\n"
          "Graphics_DrawImageAt 14 10 $g 0\n",
          [](Screen* s) {
            s->Clip(6, 5, 30, 22);
            const int at[5][2] = {{2, 2}, {26, 2}, {2, 19}, {25, 18}, {14, 10}};
            for (const auto& p : at) DrawPicture(s, Gradient(), p[0], p[1], Blend{});
          }};
}

Golden TransparentColours() {
  return {"key", 32, 24,
          std::string(kBackground) +
              "$g = Graphics_LoadImageAsGraph \"keyed.bmp\" 1\n"
              "Graphics_DrawImageAt 1 1 $g 1\nGraphics_DrawImageAt 10 1 $g 0\n"
              "Graphics_SetTransparentKey 248 0 248\n"
              "$m = Graphics_LoadImageAsGraph \"keyed.bmp\" 1\n"
              "Graphics_DrawImageAt 1 10 $m 1\nGraphics_DrawImageAt 10 10 $m 0\n"
              "Graphics_DrawImageAt 20 10 $g 1\n",
          [](Screen* s) {
            s->Fill(0, 0, 32, 24, s->Pack(kBg));
            Blend keyBlack;
            keyBlack.transparent = true;
            keyBlack.key = s->Pack(0, 0, 0);
            Blend keyMagenta = keyBlack;
            keyMagenta.key = s->Pack(0xF8, 0, 0xF8);
            DrawPicture(s, Keyed(), 1, 1, keyBlack);
            DrawPicture(s, Keyed(), 10, 1, Blend{});
            DrawPicture(s, Keyed(), 1, 10, keyMagenta);
            DrawPicture(s, Keyed(), 10, 10, Blend{});
            DrawPicture(s, Keyed(), 20, 10, keyBlack);
          }};
}

// Each blend mode and parameter at its own place over the background.
struct ModeCase {
  int mode, param;
};
const ModeCase kModes[] = {{1, 128}, {1, 0},   {1, 255}, {2, 200}, {2, 255}, {3, 255}, {3, 100},
                           {4, 0},   {10, 100}, {11, 128}, {5, 128}, {0, 30}};

Golden BlendModes() {
  std::string script = std::string(kBackground) + "$g = Graphics_LoadImageAsGraph \"colours.bmp\" 1\n";
  for (size_t i = 0; i < std::size(kModes); ++i)
    script += "Graphics_SetBlendMode " + std::to_string(kModes[i].mode) + " " + std::to_string(kModes[i].param) +
              "\nGraphics_DrawImageAt " + std::to_string(1 + 5 * static_cast<int>(i % 6)) + " " +
              std::to_string(1 + 5 * static_cast<int>(i / 6)) + " $g 0\n";
  return {"modes", 32, 12, script, [](Screen* s) {
            s->Fill(0, 0, 32, 12, s->Pack(kBg));
            for (size_t i = 0; i < std::size(kModes); ++i) {
              Blend b;
              b.mode = kModes[i].mode;
              b.param = kModes[i].param;
              if (b.mode == 5) continue;  // no software case: nothing drawn
              DrawPicture(s, Colours(), 1 + 5 * static_cast<int>(i % 6), 1 + 5 * static_cast<int>(i / 6), b);
            }
          }};
}

Golden Brightness() {
  return {"bright", 24, 8,
          std::string(kBackground) +
              "$g = Graphics_LoadImageAsGraph \"colours.bmp\" 1\n"
              "Graphics_SetDrawBrightness 128 255 64\nGraphics_DrawImageAt 1 1 $g 0\n"
              "Graphics_SetBlendMode 1 128\nGraphics_DrawImageAt 6 1 $g 0\n"
              "Graphics_SetBlendMode 2 255\nGraphics_DrawImageAt 11 1 $g 0\n"
              "Graphics_SetBlendMode 0 0\nGraphics_SetDrawBrightness 300 -5 255\nGraphics_DrawImageAt 16 1 $g 0\n",
          [](Screen* s) {
            s->Fill(0, 0, 24, 8, s->Pack(kBg));
            Blend b;
            b.bright[0] = 128, b.bright[1] = 255, b.bright[2] = 64;
            DrawPicture(s, Colours(), 1, 1, b);
            b.mode = 1, b.param = 128;
            DrawPicture(s, Colours(), 6, 1, b);
            b.mode = 2, b.param = 255;
            DrawPicture(s, Colours(), 11, 1, b);
            Blend clamped;
            clamped.bright[0] = 255, clamped.bright[1] = 0, clamped.bright[2] = 255;
            DrawPicture(s, Colours(), 16, 1, clamped);
          }};
}

Golden AlphaChannel() {
  return {"alpha", 32, 8,
          std::string(kBackground) +
              "$g = Graphics_LoadImageAsGraph \"translucent.tga\" 1\n"
              "Graphics_DrawImageAt 1 1 $g 1\nGraphics_DrawImageAt 11 1 $g 0\n"
              "Graphics_SetBlendMode 1 128\nGraphics_DrawImageAt 6 1 $g 1\n"
              "Graphics_SetBlendMode 4 0\nGraphics_DrawImageAt 16 1 $g 1\n"
              "Graphics_SetBlendMode 2 200\nGraphics_DrawImageAt 21 1 $g 1\n"
              "Graphics_SetBlendMode 0 0\nGraphics_DrawImageAt 27 -1 $g 1\n",
          [](Screen* s) {
            s->Fill(0, 0, 32, 8, s->Pack(kBg));
            Blend keyed;
            keyed.transparent = true;
            DrawPicture(s, Translucent(), 1, 1, keyed, true);
            DrawPicture(s, Translucent(), 11, 1, Blend{}, true);
            Blend half = keyed;
            half.mode = 1, half.param = 128;
            DrawPicture(s, Translucent(), 6, 1, half, true);
            Blend product = keyed;
            product.mode = 4, product.param = 0;
            DrawPicture(s, Translucent(), 16, 1, product, true);
            Blend add = keyed;
            add.mode = 2, add.param = 200;
            DrawPicture(s, Translucent(), 21, 1, add, true);
            DrawPicture(s, Translucent(), 27, -1, keyed, true);
          }};
}

// Stretched to twice the size, mirrored each way, a part, a mirrored part, and a part clipped by
// its own rectangle; drawn on the background without key.
Golden StretchMirrorPart() {
  return {"stretch", 48, 24,
          "$g = Graphics_LoadImageAsGraph \"colours.bmp\" 1\n"
          "Graphics_DrawStretchGraph 1 1 9 9 $g 0\n"
          "Graphics_DrawGraphTurned 11 1 $g 0 1 0\nGraphics_DrawGraphTurned 16 1 $g 0 0 1\n"
          "Graphics_DrawGraphTurned 21 1 $g 0 1 1\n"
          "Graphics_DrawGraphPart 11 7 1 1 2 3 $g 0 0 0\n"
          "Graphics_DrawGraphPart 16 7 1 0 3 2 $g 0 1 0\n"
          "Graphics_DrawGraphPart 21 7 0 0 0 4 $g 0 0 0  # refused: an empty part\n"
          "Graphics_DrawStretchGraph 34 9 26 1 $g 0\n"
          "Graphics_DrawGraphPartF 36.0 1.0 2 2 2 2 $g 0 0 0\n"
          "Graphics_DrawStretchGraphPart 40.0 1.0 46.0 7.0 1 0 3 3 $g 0\n",
          [](Screen* s) {
            const Picture p = Colours();
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 8; ++x) s->Set(1 + x, 1 + y, s->Pack(p.At(x / 2, y / 2)));
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x) {
                s->Set(11 + x, 1 + y, s->Pack(p.At(3 - x, y)));
                s->Set(16 + x, 1 + y, s->Pack(p.At(x, 3 - y)));
                s->Set(21 + x, 1 + y, s->Pack(p.At(3 - x, 3 - y)));
              }
            for (int y = 0; y < 3; ++y)
              for (int x = 0; x < 2; ++x) s->Set(11 + x, 7 + y, s->Pack(p.At(1 + x, 1 + y)));
            // The mirrored part: the whole picture mirrored, placed so that the part lands on the rectangle.
            for (int y = 0; y < 2; ++y)
              for (int x = 0; x < 3; ++x) s->Set(16 + x, 7 + y, s->Pack(p.At(3 - x, y)));
            for (int y = 0; y < 8; ++y)
              for (int x = 0; x < 8; ++x) s->Set(26 + x, 1 + y, s->Pack(p.At(3 - x / 2, 3 - y / 2)));
            for (int y = 0; y < 2; ++y)
              for (int x = 0; x < 2; ++x) s->Set(36 + x, 1 + y, s->Pack(p.At(2 + x, 2 + y)));
            for (int y = 0; y < 6; ++y)
              for (int x = 0; x < 6; ++x) s->Set(40 + x, 1 + y, s->Pack(p.At(1 + x / 2, y / 2)));
          }};
}

// A rectangle covered with tiles at scale 1 and angle 0, scrolled. The tiles' corners are single
// precision values whose row step carries the cosine of the rounded right angle (a few 1e-7 per
// row); the rectangle lies where those stay below half a unit of the corners' last place, so that
// each visible corner truncates to its whole value.
Golden Tiles() {
  return {"tiles", 80, 40,
          "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\n"
          "Graphics_DrawTiledGraph 72 36 40 4 4 -2 1.0 0.0 $g 0\n",
          [](Screen* s) {
            const Picture p = Gradient();
            const int x1 = 40, y1 = 4, x2 = 72, y2 = 36;
            const float diagonal = std::sqrt(float((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1)));
            int n = static_cast<int>(diagonal / (std::min(p.w, p.h) * 1.0) + 2.0);
            if (n % 2 == 0) ++n;
            const int ox = 4 % p.w, oy = -2 % p.h;
            const int x0 = x1 + (x2 - x1) / 2 + (-ox - (p.w * n) / 2);
            const int y0 = y1 + (y2 - y1) / 2 + (-oy - (p.h * n) / 2);
            ASSERT_EQ(n, 9);
            ASSERT_EQ((x1 - x0) % p.w, 0);  // a tile starts at the left edge
            for (int y = y1; y < y2; ++y)
              for (int x = x1; x < x2; ++x) {
                const int u = ((x - x0) % p.w + p.w) % p.w, v = ((y - y0) % p.h + p.h) % p.h;
                s->Set(x, y, s->Pack(p.At(u, v)));
              }
          }};
}

// Turned half round about a point (the rotated blit samples each destination pixel at its
// top-left corner: at angle pi, with sine and cosine in 18-bit fixed point 0 and -1, the column
// sampled for destination column x is (w >> 1) - (x - centre), so the picture lands one pixel right
// of and below the unturned one), rotated about a point of the picture without angle or scale (a
// mirrored plain draw), and a free quadrangle on the picture's own rectangle.
Golden Turns() {
  return {"turns", 32, 12,
          "$g = Graphics_LoadImageAsGraph \"colours.bmp\" 1\n"
          "Graphics_DrawRotatedGraphF 5.0 5.0 1.0 3.14159265 $g 0 0 0\n"
          "Graphics_DrawRotatedGraphF 28.0 5.0 1.0 0.0 $g 0 0 0\n"
          "Graphics_DrawRotatedGraphCentered 12 4 1 2 1.0 1.0 0.0 $g 0 1 0\n"
          "Graphics_DrawQuadGraphF 20.0 2.0 24.0 2.0 24.0 6.0 20.0 6.0 $g 0\n",
          [](Screen* s) {
            const Picture p = Colours();
            for (int y = 0; y < 4; ++y)
              for (int x = 0; x < 4; ++x) {
                s->Set(4 + x, 4 + y, s->Pack(p.At(3 - x, 3 - y)));
                s->Set(26 + x, 3 + y, s->Pack(p.At(x, y)));
                s->Set(11 + x, 2 + y, s->Pack(p.At(3 - x, y)));
                s->Set(20 + x, 2 + y, s->Pack(p.At(x, y)));
              }
          }};
}

// The midpoint circle of the span builder, recorded as outer extremes and inner nearest pixels.
struct SpanRow {
  int flags = 0, outerLeft = 0, outerRight = 0, innerLeft = 0, innerRight = 0;
};

void RecordPoint(std::vector<SpanRow>* rows, int px, int py, bool outer, int side) {
  if (py < 0 || py >= static_cast<int>(rows->size())) return;
  SpanRow& r = (*rows)[py];
  if (outer) {
    if (!(r.flags & 1) || px < r.outerLeft) r.outerLeft = px;
    if (!(r.flags & 2) || px > r.outerRight) r.outerRight = px;
    r.flags |= 3;
    return;
  }
  if (side <= 0) {
    if (!(r.flags & 4) || px > r.innerLeft) r.innerLeft = px;
    r.flags |= 4;
  }
  if (side >= 0) {
    if (!(r.flags & 8) || px < r.innerRight) r.innerRight = px;
    r.flags |= 8;
  }
}

// The midpoint circle's points as offsets from the centre, each as often as the stepping reaches it.
void CircleSteps(int radius, const std::function<void(int, int)>& put) {
  put(0, -radius), put(0, radius), put(-radius, 0), put(radius, 0);
  int d = 3 - 2 * radius, y = radius;
  if (d < 0) {
    d += 6;
  } else {
    d += 10 - 4 * radius;
    y = radius - 1;
  }
  for (int x = 1; y >= x; ++x) {
    put(x, y), put(-x, y), put(x, -y), put(-x, -y), put(y, x), put(-y, x), put(y, -x), put(-y, -x);
    if (d < 0) {
      d += 4 * x + 6;
    } else {
      d += 4 * (x - y) + 10;
      --y;
    }
  }
}

void CirclePoints(std::vector<SpanRow>* rows, int cx, int cy, int radius, bool outer) {
  CircleSteps(radius, [&](int dx, int dy) { RecordPoint(rows, cx + dx, cy + dy, outer, dx < 0 ? -1 : dx > 0 ? 1 : 0); });
}

void DrawSpans(Screen* s, const std::vector<SpanRow>& rows, uint32_t colour) {
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    const SpanRow& r = rows[y];
    if (!r.flags) continue;
    if ((r.flags & 12) && r.innerLeft < r.innerRight) {
      s->Fill(r.outerLeft, y, r.innerLeft + 1, y + 1, colour);
      s->Fill(r.innerRight, y, r.outerRight + 1, y + 1, colour);
    } else {
      s->Fill(r.outerLeft, y, r.outerRight + 1, y + 1, colour);
    }
  }
}

Golden Shapes() {
  return {"shapes", 96, 64,
          "$c = BaseImage_GetScreenColor 248 200 40\n$e = BaseImage_GetScreenColor 40 252 120\n"
          "Graphics_DrawBox 60 2 70 8 $c 1\n"
          "Graphics_DrawBox 10 2 20 7 $c 0\n"
          "Graphics_DrawOutlineBox 22 2 30 12 $e\n"
          "Graphics_DrawLine 2 14 12 14 $c 1\nGraphics_DrawLine 2 16 2 24 $e 1\n"
          "Graphics_DrawLine 4 16 10 22 $c 1\nGraphics_DrawLine 12 26 6 20 $e 1\n"
          "Graphics_DrawLine 40 4 50 4 $c 3\nGraphics_DrawThickLine 54 10 54 20 $e 5\n"
          "Graphics_DrawCircle 20 40 10 $c 0 3\n"
          "Graphics_DrawOval 60 40 6 9 $e 1 3\n"
          "Graphics_DrawCircle 85 40 -1 $c 1 1\nGraphics_DrawOval 85 40 0 5 $c 1 1\n"
          "Graphics_DrawOval 85 40 5 3 $c 0 9  # refused: thicker than the oval\n",
          [](Screen* s) {
            const uint32_t c = s->Pack(248, 200, 40), e = s->Pack(40, 252, 120);
            s->Fill(60, 2, 70, 8, c);
            for (int x = 10; x < 20; ++x) s->Set(x, 2, c), s->Set(x, 6, c);
            for (int y = 2; y < 7; ++y) s->Set(10, y, c), s->Set(19, y, c);
            for (int x = 22; x < 30; ++x) s->Set(x, 2, e), s->Set(x, 11, e);
            for (int y = 2; y < 12; ++y) s->Set(22, y, e), s->Set(29, y, e);
            for (int x = 2; x < 12; ++x) s->Set(x, 14, c);
            for (int y = 16; y < 24; ++y) s->Set(2, y, e);
            for (int i = 0; i < 6; ++i) s->Set(4 + i, 16 + i, c);
            for (int i = 0; i < 6; ++i) s->Set(12 - i, 26 - i, e);
            s->Fill(40, 3, 50, 6, c);   // thickness 3: the box (x1, y1 - 1)-(x2, y1 + 2)
            s->Fill(52, 10, 57, 20, e);  // thickness 5: the box (x1 - 2, y1)-(x1 + 3, y2)
            std::vector<SpanRow> rows(64);
            CirclePoints(&rows, 20, 40, 11, true);
            CirclePoints(&rows, 20, 40, 9, false);
            DrawSpans(s, rows, c);
            // The ellipse of radii 6 and 9, thickness 3: its rows as the span builder gives them.
            const int ellipse[21][4] = {{30, 34, -1, -1}, {29, 35, -1, -1}, {28, 36, 31, 33}, {27, 37, 30, 34},
                                        {27, 37, 29, 35}, {26, 38, 28, 36}, {26, 38, 28, 36}, {25, 39, 27, 37},
                                        {25, 39, 27, 37}, {25, 39, 27, 37}, {25, 39, 27, 37}, {25, 39, 27, 37},
                                        {25, 39, 27, 37}, {25, 39, 27, 37}, {26, 38, 28, 36}, {26, 38, 28, 36},
                                        {27, 37, 29, 35}, {27, 37, 30, 34}, {28, 36, 31, 33}, {29, 35, -1, -1},
                                        {30, 34, -1, -1}};
            for (int i = 0; i < 21; ++i) {
              const int* r = ellipse[i];
              const int y = 40 - 10 + i, shift = 60 - 32;
              if (r[2] < 0 || r[2] >= r[3]) {
                s->Fill(r[0] + shift, y, r[1] + shift + 1, y + 1, e);
              } else {
                s->Fill(r[0] + shift, y, r[2] + shift + 1, y + 1, e);
                s->Fill(r[3] + shift, y, r[1] + shift + 1, y + 1, e);
              }
            }
          }};
}

// A one-pixel circle outline: every point written as often as the stepping reaches it.
void CircleOutline(Screen* s, int cx, int cy, int radius, uint32_t colour, const Blend& b = {}) {
  CircleSteps(radius, [&](int dx, int dy) { DrawPixel(s, cx + dx, cy + dy, colour, 255, false, b); });
}

// A filled circle: each row from the leftmost to the rightmost point of the outline on it.
void CircleFill(Screen* s, int cx, int cy, int radius, uint32_t colour) {
  std::vector<int> left(2 * radius + 1, radius + 1), right(2 * radius + 1, -radius - 1);
  CircleSteps(radius, [&](int dx, int dy) {
    left[dy + radius] = std::min(left[dy + radius], dx);
    right[dy + radius] = std::max(right[dy + radius], dx);
  });
  for (int j = 0; j <= 2 * radius; ++j) s->Fill(cx + left[j], cy - radius + j, cx + right[j] + 1, cy - radius + j + 1, colour);
}

// Rows of digits centred on (cx, cy), each digit the number of times its pixel is written.
void Stamp(Screen* s, int cx, int cy, const std::vector<std::string>& rows, uint32_t colour, const Blend& b = {}) {
  const int h = static_cast<int>(rows.size()), w = static_cast<int>(rows[0].size());
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      for (int n = rows[j][i] == '.' ? 0 : rows[j][i] - '0'; n > 0; --n)
        DrawPixel(s, cx - w / 2 + i, cy - h / 2 + j, colour, 255, false, b);
}

// Ellipses at thickness 1, as the software kernel's walk writes them (radii 5 x 3, 3 x 5, 4 x 4,
// 6 x 1, 2 x 1 outlined, 8 x 4 and 5 x 3 filled).
const std::vector<std::string> kOval53{"...11111...", ".11.....11.", "11.......11", "1.........1",
                                       "11.......11", ".11.....11.", "...11111..."};
const std::vector<std::string> kOval35{"..111..", ".11.11.", ".1...1.", "1.....1", "1.....1", "1.....1",
                                       "1.....1", "1.....1", ".1...1.", ".11.11.", "..111.."};
const std::vector<std::string> kOval44{"...111...", ".11...11.", ".1.....1.", "1.......1", "1.......1",
                                       "1.......1", ".1.....1.", ".11...11.", "...111..."};
const std::vector<std::string> kOval61{"......1......", "1222220222221", "......1......"};
const std::vector<std::string> kOval21{"..1..", "12.21", "..1.."};
const std::vector<std::string> kOval84Fill{"......11111......", "...11111111111...", ".111111111111111.",
                                           "11111111111111111", "11111111111111111", "11111111111111111",
                                           ".111111111111111.", "...11111111111...", "......11111......"};
const std::vector<std::string> kOval53Fill{"...11111...", ".111111111.", "11111111111", "11111111111",
                                           "11111111111", ".111111111.", "...11111..."};

// Thickness 1 everywhere: circle and ellipse outlines (single points; a point reached twice is
// blended twice) and fills (one span a row), radii 0 and up, on the screen's edges and cut by a clip
// area; lines of one pixel and longer in every axis direction, boxes of one pixel and one pixel wide.
Golden ThinShapes() {
  return {"thin", 128, 72,
          std::string(kBackground) +
              "$c = BaseImage_GetScreenColor 248 200 40\n$e = BaseImage_GetScreenColor 40 252 120\n"
              "$w = BaseImage_GetScreenColor 248 252 248\n"
              "Graphics_DrawCircle 3 3 0 $c 0 1\nGraphics_DrawCircle 9 3 1 $c 0 1\n"
              "Graphics_DrawCircle 16 4 2 $c 0 1\nGraphics_DrawCircle 3 10 0 $e 1 1\n"
              "Graphics_DrawCircle 9 10 1 $e 1 1\nGraphics_DrawCircle 28 7 5 $e 1 1\n"
              "Graphics_DrawCircle 14 28 10 $c 0 1\n"
              "Graphics_SetBlendMode 1 128\nGraphics_DrawCircle 40 6 3 $w 0 1\n"
              "Graphics_DrawOval 55 4 6 1 $w 0 1\nGraphics_DrawOval 66 4 2 1 $w 0 1\nGraphics_SetBlendMode 0 0\n"
              "Graphics_DrawOval 40 20 5 3 $c 0 1\nGraphics_DrawOval 54 20 3 5 $c 0 1\n"
              "Graphics_DrawOval 66 20 4 4 $e 0 1\nGraphics_DrawOval 84 10 8 4 $e 1 1\n"
              "Graphics_DrawOval 84 22 5 3 $c 1 1\n"
              "Graphics_DrawCircle 0 70 3 $e 0 1\nGraphics_DrawCircle 127 0 3 $e 1 1\n"
              "Graphics_DrawLine 40 40 41 40 $c 1\nGraphics_DrawLine 43 40 42 40 $c 1\n"
              "Graphics_DrawLine 45 40 45 41 $c 1\nGraphics_DrawLine 47 41 47 40 $c 1\n"
              "Graphics_DrawLine 40 44 60 44 $e 1\nGraphics_DrawLine 60 46 40 46 $e 1\n"
              "Graphics_DrawLine 62 30 62 50 $e 1\nGraphics_DrawLine 64 50 64 30 $e 1\n"
              "Graphics_DrawFilledBox 40 50 41 51 $c\nGraphics_DrawBox 43 50 44 51 $c 1\n"
              "Graphics_DrawOutlineBox 46 50 47 51 $c\nGraphics_DrawOutlineBox 49 50 50 56 $e\n"
              "Graphics_DrawOutlineBox 52 50 54 52 $e\nGraphics_DrawOutlineBox 56 50 59 51 $e\n"
              "Graphics_SetClipArea 96 30 124 56\n"
              "Graphics_DrawCircle 96 40 6 $c 1 1\nGraphics_DrawCircle 118 52 8 $e 0 1\n"
              "Graphics_DrawOval 98 32 5 3 $e 1 1\nGraphics_DrawOval 122 40 3 5 $c 0 1\n",
          [](Screen* s) {
            const uint32_t c = s->Pack(248, 200, 40), e = s->Pack(40, 252, 120), w = s->Pack(248, 252, 248);
            s->Fill(0, 0, 128, 72, s->Pack(kBg));
            CircleOutline(s, 3, 3, 0, c);
            CircleOutline(s, 9, 3, 1, c);
            CircleOutline(s, 16, 4, 2, c);
            CircleFill(s, 3, 10, 0, e);
            CircleFill(s, 9, 10, 1, e);
            CircleFill(s, 28, 7, 5, e);
            CircleOutline(s, 14, 28, 10, c);
            Blend half;
            half.mode = 1, half.param = 128;
            CircleOutline(s, 40, 6, 3, w, half);
            Stamp(s, 55, 4, kOval61, w, half);
            Stamp(s, 66, 4, kOval21, w, half);
            Stamp(s, 40, 20, kOval53, c);
            Stamp(s, 54, 20, kOval35, c);
            Stamp(s, 66, 20, kOval44, e);
            Stamp(s, 84, 10, kOval84Fill, e);
            Stamp(s, 84, 22, kOval53Fill, c);
            CircleOutline(s, 0, 70, 3, e);
            CircleFill(s, 127, 0, 3, e);
            s->Set(40, 40, c), s->Set(43, 40, c), s->Set(45, 40, c), s->Set(47, 41, c);
            s->Fill(40, 44, 60, 45, e), s->Fill(41, 46, 61, 47, e);
            s->Fill(62, 30, 63, 50, e), s->Fill(64, 31, 65, 51, e);
            s->Set(40, 50, c), s->Set(43, 50, c);
            s->Fill(49, 50, 50, 56, e), s->Fill(52, 50, 54, 52, e), s->Fill(56, 50, 59, 51, e);
            s->Clip(96, 30, 124, 56);
            CircleFill(s, 96, 40, 6, c);
            CircleOutline(s, 118, 52, 8, e);
            Stamp(s, 98, 32, kOval53Fill, e);
            Stamp(s, 122, 40, kOval35, c);
          }};
}

// Circles of radius 3,000,000, filled and outlined, whose stretch at 45 degrees crosses the
// screen, walked only where the screen shows them, and smaller ones across its edges.
Golden HugeCircles() {
  return {"hugecircles", 96, 64,
          "$c = BaseImage_GetScreenColor 248 200 40\n$e = BaseImage_GetScreenColor 40 252 120\n"
          "$f = BaseImage_GetScreenColor 200 60 220\n"
          "Graphics_DrawCircle -2121272 2121352 3000000 $f 1 1\n"
          "Graphics_DrawCircle -2121252 2121352 3000000 $c 0 1\n"
          "Graphics_DrawCircle -8 20 25 $e 1 1\nGraphics_DrawCircle 90 58 14 $e 0 1\n",
          [](Screen* s) {
            const uint32_t c = s->Pack(248, 200, 40), e = s->Pack(40, 252, 120), f = s->Pack(200, 60, 220);
            // Each row from the leftmost to the rightmost point of the outline on it, cut at the screen.
            auto filled = [&](int x, int y, int r, uint32_t v) {
              std::vector<std::pair<int, int>> rows(static_cast<size_t>(s->Height()), {INT_MAX, INT_MIN});
              CircleSteps(r, [&](int dx, int dy) {
                if (y + dy < 0 || y + dy >= s->Height()) return;
                std::pair<int, int>& row = rows[static_cast<size_t>(y + dy)];
                row = {std::min(row.first, x + dx), std::max(row.second, x + dx)};
              });
              for (int row = 0; row < s->Height(); ++row)
                if (rows[row].first <= rows[row].second)
                  s->Fill(std::max(rows[row].first, 0), row, std::min(rows[row].second + 1, s->Width()), row + 1, v);
            };
            filled(-2121272, 2121352, 3000000, f);
            CircleOutline(s, -2121252, 2121352, 3000000, c);
            filled(-8, 20, 25, e);
            CircleOutline(s, 90, 58, 14, e);
          }};
}

// A drawable graph as the draw target, then drawn onto the screen; and a picture from an archive.
Golden TargetAndArchive() {
  return {"target", 24, 12,
          "$t = Graphics_MakeRenderTarget 8 6 0\nGraphics_SetDrawTarget $t\n"
          "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\nGraphics_DrawImageAt 0 0 $g 0\n"
          "$c = BaseImage_GetScreenColor 248 0 0\nGraphics_DrawFilledBox 2 2 4 3 $c\n"
          "Graphics_SetDrawTarget -2\nGraphics_DrawImageAt 1 1 $t 0\n"
          "$a = Graphics_LoadImageAsGraph \"pics/inside.bmp\" 1\nGraphics_DrawImageAt 12 2 $a 0\n",
          [](Screen* s) {
            DrawPicture(s, Gradient(), 1, 1, Blend{});
            s->Fill(3, 3, 5, 4, s->Pack(248, 0, 0));
            DrawPicture(s, Colours(), 12, 2, Blend{});
          }};
}

// The worked example of the mask: a picture black on its left half and white on its right lets a
// box and an image draw show everywhere but under the white half.
Golden MaskHalves() {
  return {"mask", 40, 20,
          std::string(kBackground) +
              "$m = Mask_LoadImage \"halves.bmp\"\nMask_MakeScreen\nMask_DrawToScreen 12 4 $m 2\n"
              "$c = BaseImage_GetScreenColor 248 200 40\nGraphics_DrawFilledBox 2 2 38 18 $c\n"
              "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\nGraphics_DrawImageAt 16 8 $g 0\n",
          [](Screen* s) {
            s->Fill(0, 0, 40, 20, s->Pack(kBg));
            Screen drawn = *s;
            drawn.Fill(2, 2, 38, 18, s->Pack(248, 200, 40));
            DrawPicture(&drawn, Gradient(), 16, 8, Blend{});
            for (int y = 0; y < 20; ++y)
              for (int x = 0; x < 40; ++x)
                if (!(x >= 20 && x < 28 && y >= 4 && y < 12)) s->Set(x, y, drawn.Get(x, y));
          }};
}

// AND, OR and copy of mask images into the mask screen (and a mode that changes nothing), then a
// box that shows where a byte came out 0; a mask of all 0xFF hides the next box; masking off, the
// last one shows.
Golden MaskCombines() {
  return {"maskmodes", 40, 12,
          std::string(kBackground) +
              "Mask_MakeScreen\nMask_FillScreen 0\n"
              "$s = Mask_LoadImage \"stripes.bmp\"\n$t = Mask_LoadImage \"stripes2.bmp\"\n"
              "Mask_DrawToScreen 0 0 $s 2\nMask_DrawToScreen 0 0 $t 0\n"
              "Mask_DrawToScreen 10 0 $t 2\nMask_DrawToScreen 10 0 $s 1\n"
              "Mask_DrawToScreen 20 0 $s 2\nMask_DrawToScreen 30 1 $t 1\nMask_DrawToScreen 27 6 $s 3\n"
              "$c = BaseImage_GetScreenColor 248 200 40\nGraphics_DrawFilledBox 0 0 40 12 $c\n"
              "Mask_FillScreen 1\n$d = BaseImage_GetScreenColor 40 252 120\nGraphics_DrawFilledBox 0 0 40 12 $d\n"
              "Mask_SetEnabled 0\nGraphics_DrawFilledBox 0 10 4 12 $d\n",
          [](Screen* s) {
            std::vector<int> mask(40 * 12, 0);
            auto apply = [&](int px, int py, const int (&blue)[4], int mode) {
              for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 8; ++x) {
                  int& m = mask[(py + y) * 40 + px + x];
                  const int b = blue[x % 4];
                  m = mode == 0 ? (m & b) : mode == 1 ? (m | b) : mode == 2 ? b : m;
                }
            };
            apply(0, 0, kStripesS, 2);
            apply(0, 0, kStripesT, 0);
            apply(10, 0, kStripesT, 2);
            apply(10, 0, kStripesS, 1);
            apply(20, 0, kStripesS, 2);
            apply(30, 1, kStripesT, 1);
            apply(27, 6, kStripesS, 3);
            for (int y = 0; y < 12; ++y)
              for (int x = 0; x < 40; ++x) s->Set(x, y, mask[y * 40 + x] == 0 ? s->Pack(248, 200, 40) : s->Pack(kBg));
            s->Fill(0, 10, 4, 12, s->Pack(40, 252, 120));
          }};
}

// A screen rectangle captured into a graph and drawn again; two pixels read back and drawn as boxes.
Golden Captures() {
  return {"capture", 40, 12,
          std::string(kBackground) +
              "$g = Graphics_LoadImageAsGraph \"gradient.bmp\" 1\nGraphics_DrawImageAt 1 1 $g 0\n"
              "$t = Graphics_MakeEmptyGraph 8 6 0\nGraphics_CaptureScreenToGraph 1 1 9 7 $t\n"
              "Graphics_DrawImageAt 12 1 $t 0\n"
              "$p = Graphics_GetPixelColor 3 2\nGraphics_DrawFilledBox 22 1 26 5 $p\n"
              "$q = Graphics_GetPixelColor 8 6\nGraphics_DrawFilledBox 28 1 32 5 $q\n",
          [](Screen* s) {
            s->Fill(0, 0, 40, 12, s->Pack(kBg));
            DrawPicture(s, Gradient(), 1, 1, Blend{});
            DrawPicture(s, Gradient(), 12, 1, Blend{});
            s->Fill(22, 1, 26, 5, s->Pack(Gradient().At(2, 1)));
            s->Fill(28, 1, 32, 5, s->Pack(Gradient().At(7, 5)));
          }};
}

std::vector<Golden> AllGoldens() {
  return {PlainAtEveryEdge(), DrawAreaEdges(), TransparentColours(), BlendModes(), Brightness(), AlphaChannel(),
          StretchMirrorPart(), Tiles(), Turns(), Shapes(), ThinShapes(), HugeCircles(), TargetAndArchive(), MaskHalves(), MaskCombines(),
          Captures()};
}

class VzDrawGolden : public ::testing::TestWithParam<int> {};

// Where a hardware picture may differ from the software renderer's, and why: on screens of the
// depth (0: both), within the rectangle (left, top, right, bottom) a pixel is compared with the
// software pixel moved by (dx, dy), allowing `tolerance` levels a channel (at 16 bits: 5- or 6-bit
// steps; 255 allows anything); `only` names the one back end it belongs to (none: both).
struct HardwareDifference {
  const char* scene;
  int depth;
  int left, top, right, bottom;
  int dx, dy, tolerance;
  const char* why;
  const char* only = nullptr;
};
const HardwareDifference kHardwareDifferences[] = {
    {"turns", 0, 3, 3, 8, 8, 1, 1, 2,
     "half a turn of an even-sized graph at an integer position: the software kernel turns it about the pixel's "
     "centre and takes its edges, which pass through pixel centres, by its own tie rule; the hardware placement "
     "puts the corners on pixel edges, one pixel up and left"},
    {"shapes", 0, 6, 20, 7, 21, 0, 0, 255, "the last pixel of a slanted line: GL does not promise the diamond-exit rule"},
    {"shapes", 0, 12, 26, 13, 27, 0, 0, 255, "the first pixel of the same line drawn from its other end"},
    {"modes", 0, 21, 6, 25, 10, 0, 0, 255, "blend mode 5 has no software rule (nothing drawn); the hardware draws it"},
    {"thin", 0, 46, 50, 47, 51, 0, 0, 255,
     "an outline box of one pixel: the software's four lines each start and end on that pixel and draw nothing, "
     "the hardware's top strip covers it"},
    {"modes", 32, 1, 6, 5, 10, 0, 0, 3,
     "subtraction at parameter 100: the software truncates the weighted source before its packed subtraction, "
     "the hardware's reverse-subtract blend weights and rounds in the blender"},
    {"alpha", 0, 16, 1, 20, 5, 0, 0, 255,
     "the product blend of an alpha image: the software scales the product by the alpha (0 gives black), the "
     "hardware's blend row mixes the product into the target by the alpha"},
    {"modes", 16, 26, 1, 30, 5, 0, 0, 2,
     "subtraction on a 16-bit screen: the software subtracts the narrowed source from the narrowed target, the "
     "hardware subtracts 8-bit values on its 32-bit screen and the picture is narrowed once"},
    {"modes", 16, 1, 6, 5, 10, 0, 0, 3,
     "the same at parameter 100, where the software also weights the narrowed source in 5- and 6-bit steps"},
    {"modes", 16, 11, 6, 15, 10, 0, 0, 2,
     "the inverted mix at parameter 100 on a 16-bit screen: the software mixes the narrowed values, the hardware "
     "8-bit values"},
    {"tiles", 0, 40, 4, 72, 36, 0, 0, 255,
     "each tile is a quadrangle with float corners, which Direct3D 9 takes unshifted: on whole coordinates its "
     "pixel centres sample the texture at 0, 1/8, ... 7/8 of the 1/16-texel-inset range, so an 8-texel tile "
     "shows its texels 0 1 2 3 3 4 5 6 (rows 0 1 2 3 3 4)",
     "d3d9"},
    {"turns", 0, 20, 2, 24, 6, 0, 0, 255,
     "the same for the free quadrangle on whole coordinates: the 4 x 4 picture shows its texels 0 1 2 2 across "
     "and down",
     "d3d9"},
};

// The scripts on a hardware back end (its device headless on EGL, Mesa's llvmpipe) against the
// software renderer's pictures: the same pixels covered, each colour channel within 2 levels at 32
// bits and within one 5- or 6-bit step at 16 bits, except where a difference above is named.
void CheckGoldenOnHardware(const Golden& g, int depth, const tooltest::HardwareRenderer& hw) {
  SCOPED_TRACE(g.name + " at " + std::to_string(depth) + " bits on " + hw.name);
  const fs::path folder = fs::current_path() / (g.name + std::to_string(depth) + hw.name);
  Result r;
  RunGolden(g, depth, folder, tooltest::HardwareOptions(hw, folder), &r);
  ASSERT_EQ(r.status, 0) << r.out;
  // The device's bytes at either screen depth: red, green, blue and alpha on Direct3D 11, blue,
  // green, red and alpha on Direct3D 9.
  const bool bgra = hw.bgra;
  const std::string raw = Slurp(folder / "out.raw");
  ASSERT_EQ(raw.size(), static_cast<size_t>(g.w) * g.h * 4);
  Screen want(g.w, g.h, depth);
  g.expect(&want);
  int mismatches = 0;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data()) + (static_cast<size_t>(y) * g.w + x) * 4;
      const uint8_t b[3] = {p[bgra ? 2 : 0], p[1], p[bgra ? 0 : 2]};
      const Channels got = want.Split(want.Pack(b[0], b[1], b[2]));
      int sx = x, sy = y, tolerance = depth == 32 ? 2 : 1;
      for (const HardwareDifference& d : kHardwareDifferences)
        if (g.name == d.scene && (d.depth == 0 || d.depth == depth) && (!d.only || std::string(hw.renderer) == d.only) &&
            x >= d.left && x < d.right && y >= d.top && y < d.bottom) {
          sx = x + d.dx, sy = y + d.dy;
          tolerance = std::max(tolerance, d.tolerance);
        }
      const Channels e = want.Split(want.Get(sx, sy));
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got.c[c] - e.c[c]));
      if (worst > tolerance && ++mismatches <= 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): drawn " << int(b[0]) << "," << int(b[1]) << ","
                      << int(b[2]) << ", software 0x" << std::hex << want.Get(sx, sy);
    }
  EXPECT_EQ(mismatches, 0) << "compare " << (folder / "out.png") << " with the software picture";
}

TEST_P(VzDrawGolden, Direct3D11DrawsTheSamePictures) {
  for (const Golden& g : AllGoldens()) CheckGoldenOnHardware(g, GetParam(), tooltest::kDirect3D11);
}

// Direct3D 9 with its built-in pixel shaders (the device's shader model 3.0) and, at 32 bits, with
// the fixed-function texture stages (below shader model 2.0).
TEST_P(VzDrawGolden, Direct3D9DrawsTheSamePictures) {
  for (const Golden& g : AllGoldens()) CheckGoldenOnHardware(g, GetParam(), tooltest::kDirect3D9);
  if (GetParam() != 32) return;
  for (const Golden& g : AllGoldens()) CheckGoldenOnHardware(g, 32, tooltest::kDirect3D9BelowShaderModel2);
}

TEST_P(VzDrawGolden, ScriptsDrawTheImagesTheRulesGive) {
  for (const Golden& g : AllGoldens()) CheckGolden(g, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Depths, VzDrawGolden, ::testing::Values(32, 16));

TEST(VzDrawTest, TheHardwareBackEndsWriteTheirScreenAndOtherRenderersAreRefused) {
  // Without a display: the device runs headless on EGL. The screen, cleared to the background
  // colour, is read back from the device.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Write("hw.txt", "Graphics_SetScreenMode 64 48 32 60\nSystem_Init\nGraphics_ClearTargetAll\n");
  Result r = RunTool("hw.txt hw.png --raw hw.raw --renderer d3d11");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists("hw.png"));
  const std::string raw = Slurp("hw.raw");
  ASSERT_EQ(raw.size(), size_t{64} * 48 * 4);
  for (size_t i = 0; i < raw.size(); i += 4) ASSERT_EQ(raw.substr(i, 3), std::string(3, '\0')) << i;
  // A filled box covers exactly its columns 2..9 and rows 3..7 on either back end (white in any byte
  // order).
  Write("hw.txt", "Graphics_SetScreenMode 64 48 32 60\nSystem_Init\nGraphics_DrawFilledBox 2 3 10 8 -1\n");
  for (const char* renderer : {"d3d11", "d3d9"}) {
    r = RunTool(std::string("hw.txt hw.png --raw hw.raw --renderer ") + renderer);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string box = Slurp("hw.raw");
    ASSERT_EQ(box.size(), size_t{64} * 48 * 4);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= 2 && x < 10 && y >= 3 && y < 8;
        ASSERT_EQ(box.substr(size_t(y * 64 + x) * 4, 3), std::string(3, inside ? '\xFF' : '\0'))
            << renderer << " " << x << "," << y;
      }
  }
  Write("gpu.txt", "d3d9-caps Nope 1\n");
  r = RunTool("hw.txt hw.png --renderer d3d9 --gpu-script gpu.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("--gpu-script gpu.txt"), std::string::npos) << r.out;
  r = RunTool("hw.txt hw.png --renderer opengl");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("unknown renderer opengl"), std::string::npos) << r.out;
}

TEST(VzDrawTest, ErrorsNameTheScriptLine) {
  Write("bad1.txt", "Graphics_DrawFilledBox 0 0 10 10 0\nGraphics_Nope 1\n");
  Result r = RunTool("bad1.txt out.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "vzdraw: bad1.txt:2: unknown function Graphics_Nope\n");
  Write("bad2.txt", "# a comment\nGraphics_DrawFilledBox 0 0 10 \"x\" 0\n");
  r = RunTool("bad2.txt out.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "vzdraw: bad2.txt:2: Graphics_DrawFilledBox: argument 4 must be an integer, not a text\n");
  Write("bad3.txt", "Graphics_DrawBox 0 0 10 10 0\n");
  r = RunTool("bad3.txt out.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "vzdraw: bad3.txt:1: Graphics_DrawBox: takes 6 arguments, not 5\n");
  EXPECT_FALSE(fs::exists("out.png"));
}

// Paths in a script are taken from its folder wherever vzdraw is started; a call that fails inside
// the library (a missing picture, a file of the wrong kind, a deleted handle) is printed with its
// line and the library's reason, the picture is still written, and the status is 1 unless
// --keep-going is given.
TEST(VzDrawTest, PathsFromTheScriptsFolderAndFailedCalls) {
  fs::create_directories("pics");
  WriteBmp("pics/keyed.bmp", Keyed());
  Write("pics/notes.bmp", "not a picture at all");
  Write("pics/ok.txt", "$g = Graphics_LoadImageAsGraph \"keyed.bmp\" 0\nGraphics_DrawImageAt 0 0 $g 0\n");
  Result r = RunTool("pics/ok.txt ok.png");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  Write("pics/fail.txt",
        "$g = Graphics_LoadImageAsGraph \"nowhere.bmp\" 0\n"
        "$n = Graphics_LoadImageAsGraph \"notes.bmp\" 0\n"
        "$k = Graphics_LoadImageAsGraph \"keyed.bmp\" 0\nGraphics_DeleteGraphHandle $k\n"
        "Graphics_DrawImageAt 0 0 $k 0\n");
  r = RunTool("pics/fail.txt fail.png");
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* said : {"vzdraw: pics/fail.txt:1: Graphics_LoadImageAsGraph failed: ",
                           "vzdraw: pics/fail.txt:2: Graphics_LoadImageAsGraph failed: ",
                           "vzdraw: pics/fail.txt:5: Graphics_DrawImageAt failed: "})
    EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
  EXPECT_NE(r.out.find("nowhere.bmp"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists("fail.png"));
  r = RunTool("pics/fail.txt fail.png --keep-going");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("pics/fail.txt:1: Graphics_LoadImageAsGraph failed: "), std::string::npos) << r.out;
}

// The picture is put in place as the player's outputs are: a new file renamed over the name (a
// second name of a file outside is let go, not written through), never through another user's
// link in a shared sticky folder.
TEST(VzDrawTest, ThePictureIsPutInPlaceAsTheUsersOutputs) {
  Write("empty.txt", "");
  fs::create_directories("outside");
  Write("outside/victim.png", "victim");
  fs::create_hard_link("outside/victim.png", "linked.png");
  Result r = RunTool("empty.txt linked.png");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Slurp("outside/victim.png"), "victim");
  EXPECT_EQ(fs::hard_link_count("linked.png"), 1u);
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  fs::create_directories("shared");
  fs::create_directories("theirs");
  ASSERT_EQ(chmod("shared", 01777), 0);
  fs::create_directory_symlink(fs::absolute("theirs"), "shared/sp");
  ASSERT_EQ(lchown("shared/sp", 4242, 4242), 0);
  r = RunTool("empty.txt shared/sp/x.png");
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_empty("theirs"));
}

TEST(VzDrawTest, ArgumentsHelpAndTheDefaultScreen) {
  Result r = RunTool("");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("usage: vzdraw SCRIPT OUT.png"), std::string::npos) << r.out;
  r = RunTool("a b c");
  EXPECT_EQ(r.status, 2);
  r = RunTool("a.txt b.png --raw");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("--raw needs a value"), std::string::npos) << r.out;
  r = RunTool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--raw OUT.raw"), std::string::npos);
  r = RunTool("missing.txt out.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "vzdraw: missing.txt: cannot be read\n");
  // Without a System_Init line the library starts before the first line, on the default screen
  // (640 x 480, 16 bits); no log is written.
  Write("empty.txt", "# nothing\n$d = Graphics_GetScreenBitDepth\n");
  r = RunTool("empty.txt empty.png --raw empty.raw");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(fs::file_size("empty.raw"), 640u * 480u * 2u);
  EXPECT_FALSE(fs::exists("Log.txt"));
  // --log keeps the library's log in the folder.
  fs::create_directory("logs");
  r = RunTool("empty.txt empty.png --log logs");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists("logs/Log.txt"));
  // The log names the system it runs on (the kernel's release) and the services its calls stand
  // on, not a Windows version.
  const std::string log = Slurp("logs/Log.txt");
  struct utsname host {};
  ASSERT_EQ(uname(&host), 0);
  EXPECT_NE(log.find(std::string("ＯＳ  Linux ") + host.release), std::string::npos) << log;
  EXPECT_NE(log.find("ビデオ  SDL "), std::string::npos) << log;
  EXPECT_NE(log.find("入力  SDL keyboard, mouse, game controllers"), std::string::npos) << log;
  EXPECT_EQ(log.find("Windows"), std::string::npos) << log;
}

}  // namespace
