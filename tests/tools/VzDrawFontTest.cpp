// Text drawn by vzdraw: golden images of the project's test face (tests/data/fonts, boxes whose
// edges fall on whole pixels at the sizes used, so every pixel is fixed) compared with images the
// test computes from the face's design units and the layout rules, on 32- and 16-bit screens; and
// Japanese and English text in the installed faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "HardwareRenderers.h"
#include "PrivateFolder.h"
#include "RunCommand.h"

namespace fs = std::filesystem;

namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzdrawfonttest");

// The test face at size 18: the cell of 18 is made again at 24 without its leading (3 + 2), so the
// em is 20 pixels, the ascent 18, the size adjustment 6 (the first line 3 higher) and the line
// height 25, cached as 26. In pixels from the pen and the line top:
struct GlyphBox {
  int left, right, top, bottom, advance;
};
const GlyphBox kA = {0, 10, 4, 18, 12};  // 0..500 x 0..700 units, advancing 600
const GlyphBox kB = {2, 8, 11, 18, 10};  // 100..400 x 0..350, advancing 500
// Kerning in pixels: (A, A) +1, (A, B) -2, (B, A) -1.
constexpr int kShift = -3, kHeight = 26, kLineAdvance = 20;

class Image {
 public:
  Image(int w, int h, int depth) : w_(w), h_(h), depth_(depth), px_(size_t(w) * h, 0) {}
  void Set(int x, int y, uint32_t v) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[size_t(y) * w_ + x] = v;
  }
  uint32_t Get(int x, int y) const { return px_[size_t(y) * w_ + x]; }
  void Fill(int x0, int y0, int x1, int y1, uint32_t v) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, v);
  }
  int Width() const { return w_; }
  int Height() const { return h_; }
  int Depth() const { return depth_; }
  // The screen's value of an 8-bit colour.
  uint32_t Pack(int r, int g, int b) const {
    return depth_ == 32 ? uint32_t(r << 16 | g << 8 | b) : uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  }

 private:
  int w_, h_, depth_;
  std::vector<uint32_t> px_;
};

using Result = tooltest::ToolResult;

Result RunTool(const std::string& args) { return tooltest::RunTool(VZDRAW_PATH, args); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class VzDrawFonts : public testing::Test {
 protected:
  // The test face joins the installed ones through a configuration of the test's own.
  static void SetUpTestSuite() {
    std::ofstream("fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                   "<fontconfig>\n  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
                                   "  <dir>" + VZ_TEST_DATA + "/fonts</dir>\n</fontconfig>\n";
    setenv("FONTCONFIG_FILE", (fs::current_path() / "fonts.conf").c_str(), 1);
  }
  // Runs the script (DEPTH, WHITE, RED and BLUE stand for the screen's values) on the software
  // renderer or the hardware back end and reads the back screen as stored.
  Image Draw(const std::string& name, int w, int h, int depth, const std::string& body,
             const tooltest::HardwareRenderer* hw = nullptr) {
    Image screen(w, h, depth);
    std::string script = "Graphics_SetScreenMode " + std::to_string(w) + " " + std::to_string(h) + " DEPTH 60\n" +
                         "System_Init\n" + body;
    script = Replace(script, "DEPTH", std::to_string(depth));
    // The hardware path's colour codes are 0xRRGGBB at either depth.
    const bool packed32 = depth == 32 || hw;
    script = Replace(script, "WHITE", packed32 ? "0xFFFFFFFF" : "0xFFFF");
    script = Replace(script, "RED", packed32 ? "0xFFFF0000" : "0xF800");
    script = Replace(script, "BLUE", packed32 ? "0xFF0000FF" : "0x001F");
    const std::string file = name + std::to_string(depth) + (hw ? hw->name : "");
    std::ofstream(file + ".txt") << script;
    Result r = RunTool(file + ".txt " + file + ".png --raw " + file + ".raw" +
                       (hw ? tooltest::HardwareOptions(*hw, fs::current_path()) : ""));
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(file + ".raw", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A hardware back end reads back the device's colour bytes and alpha at either depth.
    if (hw) {
      EXPECT_EQ(raw.size(), size_t(w) * h * 4);
      const int red = hw->bgra ? 2 : 0, blue = hw->bgra ? 0 : 2;
      for (int y = 0; y < h && raw.size() == size_t(w) * h * 4; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* b = reinterpret_cast<const uint8_t*>(raw.data()) + (size_t(y) * w + x) * 4;
          screen.Set(x, y, depth == 32 ? uint32_t(b[red] << 16 | b[1] << 8 | b[blue])
                                       : uint32_t((b[red] >> 3) << 11 | (b[1] >> 2) << 5 | (b[blue] >> 3)));
        }
      return screen;
    }
    const size_t bytes = depth / 8;
    EXPECT_EQ(raw.size(), size_t(w) * h * bytes);
    for (int y = 0; y < h && raw.size() == size_t(w) * h * bytes; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t at = (size_t(y) * w + x) * bytes;
        uint32_t v = 0;
        for (size_t k = 0; k < bytes; ++k) v |= uint32_t(uint8_t(raw[at + k])) << (8 * k);
        screen.Set(x, y, depth == 32 ? v & 0xFFFFFF : v);
      }
    return screen;
  }
  static void ExpectSame(const Image& got, const Image& want, const std::string& what) {
    int wrong = 0;
    for (int y = 0; y < want.Height(); ++y)
      for (int x = 0; x < want.Width(); ++x)
        if (got.Get(x, y) != want.Get(x, y) && ++wrong <= 5)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << got.Get(x, y) << " want "
                        << want.Get(x, y);
    EXPECT_EQ(wrong, 0) << what;
  }
};

// A glyph box at the pen (horizontal), filled with one value.
void Put(Image* s, const GlyphBox& g, int penX, int lineTop, uint32_t v) {
  s->Fill(penX + g.left, lineTop + g.top, penX + g.right, lineTop + g.bottom, v);
}

// A glyph box of vertical text: turned a quarter clockwise, the right edge at pen x (the first line's
// shift included) + height - DrawY, later lines leftwards.
void PutVertical(Image* s, const GlyphBox& g, int penX, int top, int lineOffset, uint32_t v) {
  const int right = penX - lineOffset + kHeight - g.top;
  s->Fill(right - (g.bottom - g.top), top + g.left, right, top + g.right, v);
}

// Anti-aliased ink at full coverage: alpha 240 over black.
uint32_t FullCoverageInk(const Image& s) {
  auto covered = [&](int max) { return (max * 240) >> 8; };
  return s.Depth() == 32 ? s.Pack(covered(255), covered(255), covered(255))
                         : uint32_t(covered(31) << 11 | covered(63) << 5 | covered(31));
}

TEST_F(VzDrawFonts, MonochromeLinesKerningAndVerticalText) {
  for (int depth : {32, 16}) {
    const Image got = Draw("mono", 96, 40, depth,
                           "$f = Font_CreateByName \"VzTest Sans\" 18 4 0 0 0 0 -1\n"
                           "Font_DrawString 4 6 \"AAB\" WHITE $f 0 0\n"
                           "Font_DrawString 60 2 \"A\\nB\" RED $f 0 1\n");
    Image want(96, 40, depth);
    const uint32_t white = want.Pack(255, 255, 255), red = want.Pack(255, 0, 0);
    const int top = 6 + kShift;
    Put(&want, kA, 4, top, white);
    Put(&want, kA, 4 + 12 + 1, top, white);            // (A, A) +1
    Put(&want, kB, 4 + 12 + 1 + 12 - 2, top, white);   // (A, B) -2
    PutVertical(&want, kA, 60 + kShift, 2, 0, red);
    PutVertical(&want, kB, 60 + kShift, 2, kLineAdvance, red);
    ExpectSame(got, want, "mono " + std::to_string(depth));
  }
}

// Vertical text turns every glyph a quarter clockwise in every font type, CJK characters too: the
// ink of a vertical "日" is the horizontal one's box turned (its width the other's height).
TEST_F(VzDrawFonts, VerticalTextTurnsEveryGlyphInEveryFontType) {
  for (int type : {0, 1, 2, 18}) {
    const Image got = Draw("turned" + std::to_string(type), 120, 48, 32,
                           "$f = Font_CreateByName \"IPAGothic\" 24 4 " + std::to_string(type) +
                               " 0 1 0 -1\nFont_DrawString 4 4 \"日\" WHITE $f BLUE 0\n"
                               "Font_DrawString 60 4 \"日\" WHITE $f BLUE 1\n");
    struct Box {
      int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    } box[2];
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 120; ++x)
        if (got.Get(x, y) != 0) {
          Box& b = box[x >= 50];
          b.left = std::min(b.left, x), b.top = std::min(b.top, y);
          b.right = std::max(b.right, x + 1), b.bottom = std::max(b.bottom, y + 1);
        }
    const int w0 = box[0].right - box[0].left, h0 = box[0].bottom - box[0].top;
    const int w1 = box[1].right - box[1].left, h1 = box[1].bottom - box[1].top;
    ASSERT_GT(w0, 0) << type;
    EXPECT_GT(h0, w0) << type;  // upright, the character is taller than wide
    EXPECT_EQ(w1, h0) << type;
    EXPECT_EQ(h1, w0) << type;
  }
}

TEST_F(VzDrawFonts, EdgesAndAntialiasedCoverage) {
  for (int depth : {32, 16}) {
    const Image got = Draw("edge", 64, 48, depth,
                           "$e = Font_CreateByName \"VzTest Sans\" 18 4 1 0 2 0 -1\n"
                           "Font_DrawString 4 4 \"B\" RED $e BLUE 0\n"
                           "$a = Font_CreateByName \"VzTest Sans\" 18 4 18 0 0 0 -1\n"
                           "Font_DrawString 30 20 \"A\" WHITE $a 0 0\n");
    Image want(64, 48, depth);
    // The edge of 2: the body one edge in, the outline the stamp .###./#####/#####/#####/.###.
    // around every body pixel, less the body.
    const int bx0 = 4 + kB.left + 2, by0 = 4 + kShift + kB.top + 2;
    const int bw = kB.right - kB.left, bh = kB.bottom - kB.top;
    const char* stamp[5] = {".###.", "#####", "#####", "#####", ".###."};
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x)
        for (int sy = 0; sy < 5; ++sy)
          for (int sx = 0; sx < 5; ++sx)
            if (stamp[sy][sx] == '#') want.Set(bx0 + x + sx - 2, by0 + y + sy - 2, want.Pack(0, 0, 255));
    want.Fill(bx0, by0, bx0 + bw, by0 + bh, want.Pack(255, 0, 0));
    // Anti-aliased at 4 x 4: every block of the box is fully covered.
    Put(&want, kA, 30, 20 + kShift, FullCoverageInk(want));
    ExpectSame(got, want, "edge " + std::to_string(depth));
  }
}

// Vertical anti-aliased text goes through the scratch image like horizontal text and keeps every
// row of its glyphs: the baseline row of A and B turns into the leftmost column of each.
TEST_F(VzDrawFonts, VerticalAntialiasedTextKeepsEveryRow) {
  for (int depth : {32, 16}) {
    const Image got = Draw("vaa", 64, 48, depth,
                           "$a = Font_CreateByName \"VzTest Sans\" 18 4 18 0 0 0 -1\n"
                           "Font_DrawString 30 4 \"A\\nB\" WHITE $a 0 1\n");
    Image want(64, 48, depth);
    PutVertical(&want, kA, 30 + kShift, 4, 0, FullCoverageInk(want));
    PutVertical(&want, kB, 30 + kShift, 4, kLineAdvance, FullCoverageInk(want));
    ExpectSame(got, want, "vertical anti-aliased " + std::to_string(depth));
  }
}

// How an anti-aliased font's coverage reaches each renderer. The software renderer's memory cache
// keeps 17 levels u (0..16) and draws stored level s = u - 1 at alpha 16 x s, so full coverage is
// alpha 240 and a level of 1 is not drawn; a hardware cache texture keeps 65 levels v (0..64) at
// alpha 4v - 1, so full coverage is 255. What ties v to u depends on where the levels come from:
// 4 x 4 oversampled glyphs count the same 16 subpixels (v = 4u), 8 x 8 ones give v bit counts whose
// quarter, rounded down, is u (4u <= v <= 4u + 3), and grey glyphs are the outline's coverage
// rounded to 17 and to 65 levels (|v - 4u| <= 2).
struct Coverage {
  int below, above;  // v from 4u - below to 4u + above
};
constexpr Coverage kMonochrome{-1, -1}, kOversampled4{0, 0}, kOversampled8{0, 3}, kGrey{2, 2};

struct HardwareCase {
  std::string name;
  int w, h;
  std::string body;
  Coverage coverage;
  bool antialiased() const { return coverage.below >= 0; }
};
std::ostream& operator<<(std::ostream& out, const HardwareCase& c) { return out << c.name; }

// Anti-aliased scenes draw white text on black, so a pixel's value is its glyph's alpha on each side.
const HardwareCase kHardwareCases[] = {
    {"hwmono", 96, 40,
     "$f = Font_CreateByName \"VzTest Sans\" 18 4 0 0 0 0 -1\nFont_DrawString 4 6 \"AAB\" WHITE $f 0 0\n"
     "Font_DrawString 4 30 \"BA\" RED $f 0 0\n",
     kMonochrome},
    {"hwedge", 64, 48, "$e = Font_CreateByName \"VzTest Sans\" 18 4 1 0 2 0 -1\nFont_DrawString 4 4 \"B\" RED $e BLUE 0\n",
     kMonochrome},
    {"hwaa", 64, 48, "$a = Font_CreateByName \"VzTest Sans\" 18 4 18 0 0 0 -1\nFont_DrawString 30 20 \"A\" WHITE $a 0 0\n",
     kOversampled4},
    {"hwjapanese", 120, 48,
     "$f = Font_CreateByName \"IPAGothic\" 24 4 2 0 1 0 -1\nFont_DrawString 4 4 \"日本\" WHITE $f BLUE 0\n", kGrey},
    {"hwjapanese4", 120, 48,
     "$f = Font_CreateByName \"IPAGothic\" 24 4 18 0 1 0 -1\nFont_DrawString 4 4 \"日本gy\" WHITE $f BLUE 0\n",
     kOversampled4},
    {"hwjapanese8", 120, 48,
     "$f = Font_CreateByName \"IPAGothic\" 24 4 34 0 1 0 -1\nFont_DrawString 4 4 \"日本gy\" WHITE $f BLUE 0\n",
     kOversampled8},
    {"hwvmono", 96, 48,
     "$f = Font_CreateByName \"VzTest Sans\" 18 4 0 0 0 0 -1\nFont_DrawString 60 2 \"A\\nBA\" RED $f 0 1\n"
     "$e = Font_CreateByName \"VzTest Sans\" 18 4 1 0 2 0 -1\nFont_DrawString 24 4 \"AB\" RED $e BLUE 1\n",
     kMonochrome},
    {"hwvjapanese", 120, 64,
     "$f = Font_CreateByName \"IPAGothic\" 24 4 0 0 1 0 -1\nFont_DrawString 60 4 \"日本\" WHITE $f BLUE 1\n",
     kMonochrome},
    {"hwvaa", 120, 64,
     "$a = Font_CreateByName \"VzTest Sans\" 18 4 18 0 0 0 -1\nFont_DrawString 30 4 \"A\\nB\" WHITE $a 0 1\n"
     "$j = Font_CreateByName \"IPAGothic\" 24 4 18 0 1 0 -1\nFont_DrawString 90 4 \"日gy\" WHITE $j BLUE 1\n",
     kOversampled4},
    {"hwvaagrey", 120, 64,
     "$j = Font_CreateByName \"IPAGothic\" 24 4 2 0 1 0 -1\nFont_DrawString 90 4 \"日gy\" WHITE $j BLUE 1\n", kGrey},
};

class VzDrawFontsOnHardware : public VzDrawFonts, public testing::WithParamInterface<HardwareCase> {};

// The hardware alpha a glyph pixel may have where the software drew one of value `soft` (white over
// black: (255 x 16s) >> 8, that is 16s - 1, or 0), or a reason why it may have none.
std::string HardwareLevelMismatch(int soft, int hard, const Coverage& c) {
  if (soft != 0 && (soft + 1) % 16 != 0) return "the software's ink is not on its 16 levels";
  if (hard != 0 && (hard + 1) % 4 != 0) return "the hardware's ink is not on its 65 levels";
  const int s = soft == 0 ? 0 : (soft + 1) / 16, v = hard == 0 ? 0 : (hard + 1) / 4;
  // Stored level 0 is coverage 0 or 1 of 16.
  const int lowest = s == 0 ? 0 : 4 * (s + 1) - c.below, highest = 4 * (s + 1) + c.above;
  if (v < lowest || v > highest)
    return "65-level " + std::to_string(v) + " where the software's 17-level coverage is " +
           (s == 0 ? std::string("0 or 1") : std::to_string(s + 1));
  return "";
}

// The same text on the hardware back ends (Direct3D 11; Direct3D 9 at shader model 3.0 and, at 32
// bits as the drawing scenes, below 2.0), one software picture for all of them. Monochrome text
// inks the same pixels, each channel within 2 levels at 32 bits and one 5- or 6-bit step at 16.
// Anti-aliased text at 32 bits: every pixel's hardware alpha is the one its software level gives
// (above); at 16 bits, where the software's 5- and 6-bit channels hide the level, within 32 levels.
// Horizontal and vertical text, monochrome (drawn straight) and anti-aliased (through the scratch
// image).
TEST_P(VzDrawFontsOnHardware, InkTheSamePixelsAsTheSoftware) {
  const HardwareCase& c = GetParam();
  for (int depth : {32, 16}) {
    const Image soft = Draw(c.name, c.w, c.h, depth, c.body);
    for (const tooltest::HardwareRenderer& hw : tooltest::kHardwareRenderers) {
      if (hw.belowShaderModel2() && depth != 32) continue;
      SCOPED_TRACE(c.name + " at " + std::to_string(depth) + " bits on " + hw.name);
      const Image hard = Draw(c.name, c.w, c.h, depth, c.body, &hw);
      int wrong = 0, inked = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const uint32_t a = soft.Get(x, y), b = hard.Get(x, y);
          inked += a != 0;
          std::string why;
          if (c.antialiased() && depth == 32) {
            for (int shift : {0, 8, 16})
              if (why.empty()) why = HardwareLevelMismatch(int(a >> shift & 255), int(b >> shift & 255), c.coverage);
          } else {
            for (int shift : depth == 32 ? std::vector<int>{0, 8, 16} : std::vector<int>{0, 5, 11}) {
              const int bits = depth == 32 ? 8 : shift == 5 ? 6 : 5;
              // In 8-bit levels: 2 (one step at 16 bits), or 32 for anti-aliased ink.
              const int step = 1 << (8 - bits), levels = std::abs(int(a >> shift & ((1u << bits) - 1)) -
                                                                int(b >> shift & ((1u << bits) - 1))) * step;
              if (levels > (c.antialiased() ? 32 : std::max(2, step))) why = "too far apart";
            }
            // Anti-aliased ink fainter than 32 levels may stand on one side only.
            if (!c.antialiased() && (a != 0) != (b != 0)) why = "inked on one side only";
          }
          if (!why.empty() && ++wrong <= 5)
            ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << b << ", software " << a << std::dec << ": "
                          << why;
        }
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(inked, 20);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, VzDrawFontsOnHardware, testing::ValuesIn(kHardwareCases),
                         [](const testing::TestParamInfo<HardwareCase>& info) { return info.param.name; });

TEST_F(VzDrawFonts, JapaneseAndEnglishInTheInstalledFaces) {
  const Image got = Draw("japanese", 200, 64, 32,
                         "Font_SetDefaultSize 24\n"
                         "Font_DrawStringDefault 4 4 \"日本語 English\" WHITE 0\n"
                         "$m = Font_CreateByName \"ＭＳ 明朝\" 20 4 3 -1 1 0 -1\n"
                         "Font_DrawString 4 36 \"明朝 Mincho\" WHITE $m BLUE 0\n");
  // Ink in every character's cell of the first line: the Gothic face is of fixed pitch, full-width
  // characters 24 pixels apart, half-width ones 12; none in the blank.
  auto inkIn = [&](int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += got.Get(x, y) != 0;
    return n;
  };
  for (int c = 0; c < 3; ++c) EXPECT_GT(inkIn(4 + 24 * c, 4 + 24 * (c + 1), 0, 32), 40) << c;
  EXPECT_EQ(inkIn(4 + 72 + 2, 4 + 84 - 2, 0, 32), 0);
  for (int c = 0; c < 7; ++c) EXPECT_GT(inkIn(4 + 84 + 12 * c, 4 + 84 + 12 * (c + 1), 0, 32), 8) << c;
  // The Mincho line shows its white body and blue edge.
  int body = 0, edge = 0;
  for (int y = 32; y < 64; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint32_t v = got.Get(x, y);
      body += v == 0xFFFFFF;
      edge += (v & 0xFF) > 0x40 && (v >> 16) < 0x20;
    }
  EXPECT_GT(body, 30);
  EXPECT_GT(edge, 30);
}

}  // namespace
