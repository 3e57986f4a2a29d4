// What the font tests share: a writer of font data images ("FNTF") with glyphs given pixel by
// pixel, the manager started with the test face, and a recording stand-in for the graphics front.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzFontInternal.h"
#include "VzLog.h"
#include "vzplat/Fonts.h"

namespace fonttest {

using namespace VuZor;

// One glyph of a font data image: rows of '#' (ink) and '.', or of level digits '0'-'9' / 'a'-'f'
// for 4-bit images, or byte values for 8-bit images.
struct Glyph {
  uint32_t Code;
  int DrawX, DrawY, Advance;
  std::vector<std::string> Rows;
  bool Packed = false;
  std::vector<int> Bytes = {};  // 8-bit images: width x height values
  int Width8 = 0;
};

// The header values that MakeFontData writes unchanged. Face has the first 256 bytes of the
// header, so at most 127 units leave its terminating zero in place.
struct FontDataMetrics {
  int Size = 16, Height = 18, CellSize = 16, BaseLine = 14, CharSet = 0, CodePage = 0xFFFF, Thickness = 4;
  int SizeAdjustHeight = 0;
  const char16_t* Face = u"Test Data";
};

// Little-endian, byte by byte, so neither alignment nor the host's byte order matters. Higher bits
// are dropped, which stores a negative offset in two's complement: -1 becomes FF FF. The vector
// must already be long enough.
inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
}
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// pixelType 0: 1 bit, 1: 4 bits, 2: 8 bits per pixel.
inline std::vector<uint8_t> MakeFontData(int version, int pixelType, const std::vector<Glyph>& glyphs,
                                         const std::vector<FONT_KERNING_PAIR>& kerning = {},
                                         const FontDataMetrics& m = FontDataMetrics{}) {
  // A version 0 header is 44 bytes shorter: its fixed part is 344 bytes instead of 388, and the
  // pixel type sits at 276 instead of 320, where later versions keep the kerning count. That
  // version has no kerning, neither the count nor the table.
  const size_t gap = version == 0 ? 44 : 0;
  std::vector<uint8_t> header(388 - gap + 32 * glyphs.size() + (version == 0 ? 0 : 16 * kerning.size()), 0);
  for (int i = 0; m.Face[i]; ++i) Put16(header, 2 * i, m.Face[i]);
  Put16(header, 256, m.Thickness);
  Put16(header, 258, m.Size);
  Put16(header, 260, m.Height);
  Put16(header, 262, m.SizeAdjustHeight);
  Put16(header, 266, m.CellSize);
  Put16(header, 268, m.CharSet);
  Put16(header, 270, m.CodePage);
  Put16(header, 272, m.BaseLine);
  if (version != 0) Put32(header, 276, uint32_t(kerning.size()));
  header[320 - gap] = uint8_t(pixelType);
  std::vector<uint8_t> data;
  uint32_t largest = 0, wide = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    // max() keeps a glyph with no width from dividing by zero, and the width is read from Rows[0]
    // only if there is a row; a glyph without pixels gets 0 x 0.
    const int height = pixelType == 2 ? int(g.Bytes.size()) / std::max(g.Width8, 1) : int(g.Rows.size());
    const int width = pixelType == 2 ? g.Width8 : height ? int(g.Rows[0].size()) : 0;
    // Rows are padded to whole bytes: a width of 9 takes 2 bytes at 1 bit, 5 at 4 bits and 9 at 8
    // bits.
    const int pitch = pixelType == 0 ? (width + 7) / 8 : pixelType == 1 ? (width + 1) / 2 : width;
    std::vector<uint8_t> pixels(size_t(pitch) * height, 0);
    // Every row must be as long as the first, since the width found there is used to index all of
    // them.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        if (pixelType == 0) {
          // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
          if (g.Rows[y][x] == '#') pixels[y * pitch + x / 8] |= uint8_t(0x80 >> (x % 8));
        } else if (pixelType == 1) {
          const char c = g.Rows[y][x];
          const int n = c >= 'a' ? c - 'a' + 10 : c == '.' ? 0 : c - '0';
          // The left pixel of a pair goes into the high half: "a3" becomes 0xA3.
          pixels[y * pitch + x / 2] |= uint8_t(x % 2 ? n : n << 4);
        } else {
          pixels[y * pitch + x] = uint8_t(g.Bytes[y * width + x]);
        }
      }
    // Taken from the unpacked pixels, so for a packed glyph too the header field tells the size
    // after unpacking.
    largest = std::max<uint32_t>(largest, uint32_t(pixels.size()));
    std::vector<uint8_t> stored = g.Packed ? tavo::EncodeLz(pixels.data(), pixels.size()) : pixels;
    const size_t at = 388 - gap + 32 * i;
    Put32(header, at, g.Code);
    header[at + 4] = g.Packed ? 1 : 0;
    Put16(header, at + 6, uint16_t(g.DrawX));
    Put16(header, at + 8, uint16_t(g.DrawY));
    Put16(header, at + 10, uint16_t(g.Advance));
    Put16(header, at + 12, uint32_t(width));
    Put16(header, at + 14, uint32_t(height));
    // The offset counts from the start of the pixel data and is the size reached so far, so it has
    // to be written before this glyph's bytes are appended.
    Put32(header, at + 16, uint32_t(data.size()));
    Put32(header, at + 20, uint32_t(pitch));
    data.insert(data.end(), stored.begin(), stored.end());
    if (g.Code > 0xFFFF) ++wide;
  }
  for (size_t i = 0; version != 0 && i < kerning.size(); ++i) {
    // The pairs follow the last glyph record. gap needs no part here, as it is 0 for each version
    // that has pairs. Each pair has 16 bytes, of which 12 are filled.
    const size_t at = 388 + 32 * glyphs.size() + 16 * i;
    Put32(header, at, kerning[i].First);
    Put32(header, at + 4, kerning[i].Second);
    Put32(header, at + 8, uint32_t(kerning[i].Amount));
  }
  // The header is packed only after its last field is in. Its packed length then fixes where the
  // pixel data starts, the value written at offset 8.
  std::vector<uint8_t> lz = tavo::EncodeLz(header.data(), header.size());
  std::vector<uint8_t> image(24 + lz.size() + data.size(), 0);
  std::memcpy(image.data(), "FNTF", 4);
  Put32(image, 4, uint32_t(version));
  Put32(image, 8, uint32_t(24 + lz.size()));
  Put32(image, 12, largest);
  Put32(image, 16, uint32_t(glyphs.size()));
  Put32(image, 20, wide);
  std::copy(lz.begin(), lz.end(), image.begin() + 24);
  std::copy(data.begin(), data.end(), image.begin() + 24 + static_cast<std::ptrdiff_t>(lz.size()));
  return image;
}

// The manager started over the software screen state the graphics front leaves, the test face
// registered; the graphics front's table put back afterwards.
class FontManagerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(vzplat::FontAddPrivateFile((VZ_TEST_DATA + "/fonts/VzTestSans.ttf").c_str()));
  }
  // The order counts: the reset comes before the values set on top of it, and the font manager
  // starts last, with the depth, the front, the formats and the image manager in place.
  void SetUp() override {
    Log_SetLogDisabled(0);  // no log file in the test's folder
    Graphics_ResetModuleState();
    GraphicsScreen.colorDepth = 32;
    FontGraphicsFront = Font_DefaultGraphicsFront();
    // The runtime's char format.
    Base_SetWideCharFormat(1200);
    Base_SetCharFormat(65001);
    MemImg_InitManager();
    ASSERT_EQ(Font_InitFontManager(), 0);
  }
  void TearDown() override {
    // Font_Terminate runs while the test's front is still installed, so graph numbers made up by
    // FrontRecorder do not reach the real front.
    Font_Terminate();
    Font_Manager() = FONT_MANAGER{};
    FontGraphicsFront = Font_DefaultGraphicsFront();
    Graphics_ResetModuleState();
    Base_ResetFormats();
  }
  FONT_RECORD* Record(int handle) { return Font_GetRecord(handle); }
};

// The calls the font module makes of the graphics front, as text, with answers a test may set.
struct FrontRecorder {
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  // %g leaves out trailing zeros, so 10.0 reads "10" and 0.5 reads "0.5"; six significant digits
  // are kept, and 1234.567 reads "1234.57".
  static std::string F(double v) {
    char b[32];
    std::snprintf(b, sizeof(b), "%g", v);
    return b;
  }
  // The first number is 101, and Install does not set the counter back, so a test must not count
  // on fixed numbers when others ran before it in the same program.
  static int NextGraph() {
    static int next = 100;
    return ++next;
  }
  // Call it after SetUp, which installs the default front and would undo this; TearDown takes the
  // recorder out again.
  static void Install() {
    Calls().clear();
    FONT_GRAPHICS_FRONT& g = FontGraphicsFront;
    g.UsesHardware = [] { return 1; };
    g.HasDevice = [] { return 1; };
    g.GetMaxTextureSize = [] { return 4096; };
    g.GetHardwareWanted = [] { return 0; };
    g.SetHardwareWanted = [](int) { return 0; };
    g.GetCreateOptionC = [] { return 0; };
    g.SetCreateOptionC = [](int) { return 0; };
    g.MakeGraphHandle = [](const GRAPH_CREATE_PARAMS*, int w, int h, int, int, int, int, void*) {
      Calls().push_back("Make " + std::to_string(w) + "x" + std::to_string(h));
      return NextGraph();
    };
    g.DeriveGraphF = [](int, int x, float, int y, float, int w, float, int h, float, int, void*) {
      Calls().push_back("DeriveF " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
      return NextGraph();
    };
    g.DeriveGraph = [](int x, int y, int w, int h, int) {
      Calls().push_back("Derive " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
      // Unlike the two calls above, this one gives each derived graph the same number, 7.
      return 7;
    };
    g.DeleteGraphHandle = [](int graph, int) {
      Calls().push_back("Delete " + std::to_string(graph));
      return 0;
    };
    g.SetGraphDeleteNotify = [](int, int* flag) {
      // The flag is optional; the recorder clears it here and does not set it later, so no
      // deletion is signalled through it.
      if (flag) *flag = 0;
      return 0;
    };
    // Gives 512 x 512 for each graph, whatever size was asked for when it was made.
    g.QueryGraphSize = [](int, int* w, int* h) {
      *w = 512, *h = 512;
      return 0;
    };
    g.QueryGraphTextureSize = [](int, int* w, int* h) {
      *w = 512, *h = 512;
      return 0;
    };
    g.BltBaseImageToGraphAt = [](const BASEIMAGE*, const BASEIMAGE*, const RECT_I* r, int x, int y, int, int, void*) {
      Calls().push_back("Upload " + std::to_string(r->left) + " " + std::to_string(r->top) + " " +
                        std::to_string(r->right) + " " + std::to_string(r->bottom) + " at " + std::to_string(x) + " " +
                        std::to_string(y));
      return 0;
    };
    // The call has no arguments, so the brightness is read from DrawState at that moment; the
    // record shows the colour in force when the call was made.
    g.UpdateDiffuseColor = [] {
      char b[32];
      std::snprintf(b, sizeof(b), "Bright %06X", unsigned(DrawState.brightness));
      Calls().push_back(b);
      return 0;
    };
    g.IsPixelCentreAligned = [] { return 1; };
    g.SetBlendGraphSimple = [](int graph, int border, int range) {
      Calls().push_back("BlendGraph " + std::to_string(graph) + " " + std::to_string(border) + " " +
                        std::to_string(range));
      return 0;
    };
    g.Enter2DMatrices = [] {};
    g.SetClipArea = [](int l, int t, int r, int b) {
      Calls().push_back("Clip " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                        std::to_string(b));
      return 0;
    };
    g.DrawImageAt = [](int x, int y, int graph, int) {
      Calls().push_back("Image " + std::to_string(x) + " " + std::to_string(y) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawImageAtF = [](float x, float y, int graph, int) {
      Calls().push_back("ImageF " + F(x) + " " + F(y) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawStretchGraphF = [](float x1, float y1, float x2, float y2, int graph, int) {
      Calls().push_back("StretchF " + F(x1) + " " + F(y1) + " " + F(x2) + " " + F(y2) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawGraphPart = [](int x, int y, int sx, int sy, int w, int h, int graph, int, int, int) {
      Calls().push_back("Part " + std::to_string(x) + " " + std::to_string(y) + " from " + std::to_string(sx) + " " +
                        std::to_string(sy) + " " + std::to_string(w) + "x" + std::to_string(h) + " g" +
                        std::to_string(graph));
      return 0;
    };
    g.DrawGraphPartF = [](float x, float y, int sx, int sy, int w, int h, int graph, int, int, int) {
      Calls().push_back("PartF " + F(x) + " " + F(y) + " from " + std::to_string(sx) + " " + std::to_string(sy) + " " +
                        std::to_string(w) + "x" + std::to_string(h) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawStretchGraphPart = [](float x1, float y1, float x2, float y2, int sx, int sy, int w, int h, int graph, int) {
      Calls().push_back("StretchPart " + F(x1) + " " + F(y1) + " " + F(x2) + " " + F(y2) + " from " +
                        std::to_string(sx) + " " + std::to_string(sy) + " " + std::to_string(w) + "x" +
                        std::to_string(h) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawQuadGraphF = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                          int) {
      Calls().push_back("Quad " + F(x1) + "," + F(y1) + " " + F(x2) + "," + F(y2) + " " + F(x3) + "," + F(y3) + " " +
                        F(x4) + "," + F(y4) + " g" + std::to_string(graph));
      return 0;
    };
    g.DrawGraphQuadList = [](const DRAW_QUAD_LIST* list) {
      std::string s = "QuadList g" + std::to_string(list->Graph);
      // Writes four groups of four values, with commas within a group and a space before each
      // group.
      for (int i = 0; i < 16; ++i) {
        s += i % 4 ? "," : " ";
        s += F(list->Corners[i]);
      }
      Calls().push_back(s);
      return 0;
    };
    g.CanSubtractBlend = [] { return 1; };
    g.MaskInUse = [] { return 0; };
    g.MaskBeginDraw = [](int l, int t, int r, int b) {
      Calls().push_back("MaskBegin " + std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                        std::to_string(b));
      return 0;
    };
    g.MaskEndDraw = [](int, int, int, int) {
      Calls().push_back("MaskEnd");
      return 0;
    };
  }
  // The recorded calls that start with a prefix.
  static std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
};

}  // namespace fonttest
