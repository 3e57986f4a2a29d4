// Rectangles of the screen and of graphs written as BMP, JPEG, PNG and DDS, read back by Pillow
// and compared with the pixels that were drawn; refused rectangles, types without a writer, and a
// writer that cannot write.
#include "GraphicsTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruCapture.h"
#include "VzBase.h"
#include "VzChar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace VuZor;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzsavetest");

namespace {

using Save = VzTest::GraphicsTest;

struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// The file as Pillow reads it, in RGB; width 0 when Pillow cannot read it.
Decoded ReadWithPillow(const std::string& path) {
  // Pillow takes every 32-bit uncompressed DDS without alpha for 24-bit: such a file is read from
  // its header's masks here.
  const std::string script =
      "import struct, sys\nfrom PIL import Image\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "im = None\n"
      "if data[:4] == b'DDS ':\n"
      "    height, width = struct.unpack('<2I', data[12:20])\n"
      "    flags, fourcc, bits, r, g, b, a = struct.unpack('<I4s5I', data[80:108])\n"
      "    if flags & 0x40 and bits == 32 and (r, g, b) == (0xFF0000, 0xFF00, 0xFF):\n"
      "        im = Image.frombuffer('RGB', (width, height), data[128:128 + width * height * 4], 'raw', 'BGRX', 0, 1)\n"
      "if im is None:\n"
      "    im = Image.open(sys.argv[1]).convert('RGB')\n"
      "open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n";
  std::ofstream("read.py") << script;
  std::remove("decoded.bin");
  const std::string command = std::string(VZ_PIL_PYTHON) + " read.py '" + path + "' decoded.bin 2>/dev/null";
  Decoded d;
  if (std::system(command.c_str()) != 0) return d;
  std::ifstream in("decoded.bin", std::ios::binary);
  in >> d.width >> d.height;
  in.get();
  d.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (d.rgb.size() != static_cast<size_t>(d.width) * d.height * 3) d.width = 0;
  return d;
}

// A pattern every pixel of which differs from its neighbours.
uint32_t Pattern(int x, int y) { return static_cast<uint32_t>((x * 5) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF); }

// Smooth, for the lossy writer.
uint32_t Smooth(int x, int y) { return static_cast<uint32_t>(x / 3) << 16 | (y / 2) << 8 | 0x80; }

void Fill(MEMIMG& image, uint32_t (*f)(int, int)) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint32_t v = f(x, y) | 0xFF000000;  // the byte without colour is written too
      std::memcpy(image.pixels + y * image.store->pitch + x * 4, &v, 4);
    }
}

int MakeGraph(int width, int height) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, 0, nullptr);
}

bool Exists(const char* name) { return std::filesystem::exists(name); }

TEST_F(Save, TheScreenInEveryLosslessTypeReadsBackAsDrawn) {
  Fill(GraphicsSoftScreens.screen, Pattern);
  struct {
    const char* name;
    int type;
  } cases[] = {{"screen.bmp", 0}, {"screen.png", 2}, {"screen.dds", 3}};
  for (const auto& c : cases) {
    ASSERT_EQ(Graphics_SaveScreenImage(0, 0, 640, 480, c.name, c.type, 80, 0, 6), 0) << c.name;
    const Decoded d = ReadWithPillow(c.name);
    ASSERT_EQ(d.width, 640) << c.name;
    ASSERT_EQ(d.height, 480) << c.name;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) ASSERT_EQ(d.At(x, y), Pattern(x, y)) << c.name << " at " << x << "," << y;
  }
  // A rectangle inside the screen.
  ASSERT_EQ(Graphics_SaveScreenImage(600, 470, 640, 480, "corner.png", 2, 0, 0, 9), 0);
  const Decoded d = ReadWithPillow("corner.png");
  ASSERT_EQ(d.width, 40);
  ASSERT_EQ(d.height, 10);
  EXPECT_EQ(d.At(0, 0), Pattern(600, 470));
  EXPECT_EQ(d.At(39, 9), Pattern(639, 479));
}

TEST_F(Save, JpegTakesTheQualityItIsGiven) {
  Fill(GraphicsSoftScreens.screen, Smooth);
  ASSERT_EQ(Graphics_SaveScreenAsJpeg(0, 0, 640, 480, "fine.jpg", 95, 0), 0);
  ASSERT_EQ(Graphics_SaveScreenAsJpeg(0, 0, 640, 480, "coarse.jpg", 5, 1), 0);
  EXPECT_GT(std::filesystem::file_size("fine.jpg"), std::filesystem::file_size("coarse.jpg"));
  const Decoded d = ReadWithPillow("fine.jpg");
  ASSERT_EQ(d.width, 640);
  long error = 0;
  for (int y = 0; y < 480; y += 3)
    for (int x = 0; x < 640; x += 3) {
      const uint32_t got = d.At(x, y), want = Smooth(x, y);
      for (int shift : {0, 8, 16}) error += std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF));
    }
  EXPECT_LT(error / (214 * 160 * 3), 3) << "mean error per channel";
}

TEST_F(Save, RefusedRectanglesTypesWithoutAWriterAndFailedWrites) {
  struct {
    int x1, y1, x2, y2;
  } bad[] = {{0, 0, 641, 480}, {0, 0, 640, 481}, {-1, 0, 10, 10}, {0, -1, 10, 10}, {10, 0, 10, 10}, {0, 10, 10, 5}};
  for (const auto& r : bad) {
    EXPECT_EQ(Graphics_SaveScreenImage(r.x1, r.y1, r.x2, r.y2, "bad.bmp", 0, 80, 0, 6), -1) << r.x1 << "," << r.x2;
    EXPECT_FALSE(Exists("bad.bmp"));
  }
  // A type of 4 writes nothing and reports success.
  EXPECT_EQ(Graphics_SaveScreenImage(0, 0, 640, 480, "four.bmp", 4, 80, 0, 6), 0);
  EXPECT_FALSE(Exists("four.bmp"));
  // A file that cannot be written is reported.
  EXPECT_EQ(Graphics_SaveScreenImage(0, 0, 640, 480, "no/such/folder/x.png", 2, 80, 0, 6), -1);
  EXPECT_EQ(Graphics_SaveScreenImage(0, 0, 640, 480, nullptr, 0, 80, 0, 6), -1);
}

TEST_F(Save, ARectangleOfAGraph) {
  const int graph = MakeGraph(32, 16);
  ASSERT_GE(graph, 0);
  Fill(Graphics_GetGraphRecord(graph)->Image, Pattern);
  Fill(GraphicsSoftScreens.screen, Smooth);  // not what is saved
  ASSERT_EQ(Graphics_SaveGraphAsPng(graph, 4, 2, 20, 10, "part.png", 6), 0);
  Decoded d = ReadWithPillow("part.png");
  ASSERT_EQ(d.width, 16);
  ASSERT_EQ(d.height, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(d.At(x, y), Pattern(x + 4, y + 2)) << x << "," << y;
  // A software graph saved whole as DDS is its one image.
  ASSERT_EQ(Graphics_SaveGraphImage(graph, 0, 0, 32, 16, "whole.dds", 3, 80, 0, 6), 0);
  d = ReadWithPillow("whole.dds");
  ASSERT_EQ(d.width, 32);
  EXPECT_EQ(d.At(31, 15), Pattern(31, 15));

  EXPECT_EQ(Graphics_SaveGraphImage(graph, 0, 0, 33, 16, "over.png", 2, 80, 0, 6), -1);
  EXPECT_EQ(Graphics_SaveGraphImage(graph + 1, 0, 0, 8, 8, "stale.png", 2, 80, 0, 6), -1);
  EXPECT_FALSE(Exists("over.png"));
  EXPECT_FALSE(Exists("stale.png"));
}

// A char-format name whose characters lie beyond the first plane is converted whole.
TEST_F(Save, NamesBeyondTheFirstPlaneAreNotCut) {
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  std::string name;
  for (int i = 0; i < 60; ++i) name += "\xF0\x9F\x98\x80";  // 60 characters, 120 UTF-16 units
  name += ".bmp";
  EXPECT_EQ(Graphics_SaveScreenImage(0, 0, 8, 8, name.c_str(), 0, 80, 0, 6), 0);
  EXPECT_TRUE(Exists(name.c_str()));
  Base_ResetFormats();
}

}  // namespace
