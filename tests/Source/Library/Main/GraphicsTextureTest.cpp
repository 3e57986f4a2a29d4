// Graph textures: format codes, tile layouts a device's rules ask for, transfers of base images into
// software graphs (colour key, palettes, block images, clipping), filling, screen copies and the
// clipping of uploads against tiles.
#include "GraphicsTestUtil.h"
#include "RoVirozeruDraw.h"
#include "VzBaseImage.h"
#include "platform/DibInfo.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace VuZor;
using VzTest::Mock;

namespace {

using Textures = VzTest::GraphicsTest;

// The handle comes back unchecked, so a test where a failed creation would mislead asserts it
// first. Alpha 0 leaves the colour key of the default parameters in force, which is why plain
// graphs here get keyed formats on a device.
int MakeGraph(int width, int height, int alpha = 0) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  p.Alpha = alpha;
  return Graphics_MakeGraphHandle(&p, width, height, 0, 0, 0, 0, nullptr);
}

// Holds for 32-bit images alone, since the column step is fixed at 4 bytes. The row step is the
// store's pitch, which may exceed width x 4, and x and y are not checked against the image.
// Callers mask with 0xffffff where the top byte does not matter.
uint32_t Pixel32(const MEMIMG& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.pixels + y * image.store->pitch + x * 4, 4);
  return v;
}

// The rows pin down which field wins when several are set. A block type decides by itself: type 7
// gives 18 although channels, depth, render target and float are set too. Alpha goes before the
// colour key, so 16 bits with both gives 8 and with the key alone 10.
TEST(TextureFormats, CodesFromTheDescription) {
  // ChannelBits 0 means the width is worked out from the depth: two channels at depth 64 are 32
  // bits each and give 48. A width that is given beats the depth, as in one channel of 8 bits at
  // depth 32, which gives 41.
  struct Case {
    int block, channels, bits, depth, rt, fl, alpha, key;
    int want;
  } cases[] = {
      {1, 0, 0, 32, 0, 0, 1, 0, 12},  {7, 4, 32, 32, 1, 1, 0, 0, 18}, {11, 0, 0, 0, 0, 0, 0, 0, 22},
      {0, 1, 32, 0, 1, 1, 0, 0, 44},  {0, 1, 16, 0, 1, 1, 0, 0, 43},  {0, 1, 0, 32, 1, 1, 0, 0, 44},
      {0, 1, 0, 16, 1, 1, 0, 0, 43},
      {0, 1, 0, 16, 1, 0, 0, 0, 42},  {0, 1, 8, 32, 1, 0, 0, 0, 41},  {0, 1, 0, 32, 0, 1, 0, 0, 30},
      {0, 1, 0, 8, 0, 0, 0, 0, 27},   {0, 2, 0, 64, 1, 1, 0, 0, 48},  {0, 2, 0, 32, 1, 1, 0, 0, 47},
      {0, 2, 0, 32, 1, 0, 0, 0, 46},  {0, 2, 8, 32, 0, 0, 0, 0, 31},  {0, 2, 32, 0, 0, 1, 0, 0, 34},
      {0, 0, 0, 4, 0, 0, 1, 1, 2},    {0, 0, 0, 4, 0, 0, 0, 1, 4},    {0, 0, 0, 8, 0, 0, 0, 0, 1},
      {0, 0, 0, 8, 1, 0, 0, 1, 5},    {0, 0, 0, 128, 1, 1, 0, 0, 40}, {0, 0, 16, 32, 1, 1, 0, 0, 39},
      {0, 0, 16, 32, 1, 0, 0, 0, 38}, {0, 0, 0, 32, 1, 0, 0, 1, 37},  {0, 0, 0, 16, 1, 0, 0, 0, 35},
      {0, 0, 0, 32, 1, 0, 0, 0, 36},  {0, 0, 0, 128, 0, 1, 0, 0, 26}, {0, 0, 0, 64, 0, 1, 0, 0, 25},
      {0, 0, 16, 64, 0, 0, 0, 0, 24}, {0, 0, 0, 16, 0, 0, 1, 1, 8},   {0, 0, 0, 32, 0, 0, 1, 0, 9},
      {0, 0, 0, 16, 0, 0, 0, 1, 10},  {0, 0, 0, 32, 0, 0, 0, 1, 11},  {0, 0, 0, 16, 0, 0, 0, 0, 6},
      {0, 0, 0, 32, 0, 0, 0, 0, 7},
  };
  for (const Case& c : cases) {
    // Zeroed for each row, so fields without a column, such as the mip count, cannot carry over
    // and sway the choice.
    GRAPH_TEXTURE_DESC d{};
    d.BlockType = static_cast<uint8_t>(c.block);
    d.ChannelCount = static_cast<uint8_t>(c.channels);
    d.ChannelBits = static_cast<uint8_t>(c.bits);
    d.BitDepth = static_cast<uint8_t>(c.depth);
    d.RenderTarget = static_cast<uint8_t>(c.rt);
    d.FloatType = static_cast<uint8_t>(c.fl);
    d.Alpha = static_cast<uint8_t>(c.alpha);
    d.ColorKeyTexture = static_cast<uint8_t>(c.key);
    // The wanted code stands in for a row name, but 43 and 44 each occur twice, once reached
    // through ChannelBits and once through BitDepth, so a failure there needs the row looked up.
    EXPECT_EQ(Graphics_ChooseTexColorFormat(&d), c.want) << "case for " << c.want;
  }
}

// A format is described in one of two ways. Channel formats carry a count and a width and no
// masks, and their size follows: code 24 has 4 channels x 16 bits = 8 bytes. Mask formats leave
// count and width at 0, as code 10 does with red in 0x7c00 and one alpha bit in 0x8000.
TEST(TextureFormats, LayoutsOfTheCodes) {
  struct Case {
    int code, bytes, channels, bits, isFloat;
    uint32_t red, alpha;
    int block;
  } cases[] = {{6, 2, 0, 0, 0, 0xf800, 0, 0},         {7, 4, 0, 0, 0, 0xff0000, 0, 0},
               {8, 2, 0, 0, 0, 0x0f00, 0xf000, 0},    {10, 2, 0, 0, 0, 0x7c00, 0x8000, 0},
               {11, 4, 0, 0, 0, 0xff0000, 0xff000000, 0}, {13, 4, 0, 0, 0, 0xff0000, 0xff000000, 2},
               {24, 8, 4, 16, 0, 0, 0, 0},            {26, 16, 4, 32, 1, 0, 0, 0},
               {30, 4, 1, 32, 1, 0, 0, 0},            {33, 4, 2, 16, 1, 0, 0, 0},
               {35, 2, 0, 0, 0, 0xf800, 0, 0},        {37, 4, 0, 0, 0, 0xff0000, 0xff000000, 0},
               {40, 16, 4, 32, 1, 0, 0, 0},           {44, 4, 1, 32, 1, 0, 0, 0},
               {48, 8, 2, 32, 1, 0, 0, 0},            {3, 0, 0, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    const COLOR_FORMAT* f = Graphics_GetTexColorFormatByCode(c.code);
    // Fatal, because the lines below dereference the entry. Code 3 has to pass here as well: it is
    // a valid code whose compared fields are simply zero.
    ASSERT_NE(f, nullptr) << c.code;
    EXPECT_EQ(f->BytesPerPixel, c.bytes) << c.code;
    EXPECT_EQ(f->ChannelCount, c.channels) << c.code;
    EXPECT_EQ(f->ChannelBits, c.bits) << c.code;
    EXPECT_EQ(f->IsFloat, c.isFloat) << c.code;
    EXPECT_EQ(f->RedMask, c.red) << c.code;
    EXPECT_EQ(f->AlphaMask, c.alpha) << c.code;
    EXPECT_EQ(f->BlockFormat, c.block) << c.code;
  }
  EXPECT_EQ(Graphics_GetTexColorFormatByCode(12)->BitDepth, 4);
  EXPECT_EQ(Graphics_GetTexColorFormatByCode(14)->BitDepth, 8);
  // Code 48 was found in the loop above, so 49 is the first one past the end; both ends of the
  // range answer null instead of reading outside the table.
  EXPECT_EQ(Graphics_GetTexColorFormatByCode(49), nullptr);
  EXPECT_EQ(Graphics_GetTexColorFormatByCode(-1), nullptr);
  // Comparing pointers shows that both lookups end at the same table entry. Going by the codes,
  // the arguments are alpha, colour key, 32-bit and render target: 9 is alpha at 32 bits, 10 the
  // colour key at 16 bits and 35 a 16-bit render target.
  EXPECT_EQ(Graphics_GetTexColorFormat(1, 0, 1, 0), Graphics_GetTexColorFormatByCode(9));
  EXPECT_EQ(Graphics_GetTexColorFormat(0, 1, 0, 0), Graphics_GetTexColorFormatByCode(10));
  EXPECT_EQ(Graphics_GetTexColorFormat(0, 0, 0, 1), Graphics_GetTexColorFormatByCode(35));
}

// The limits are set before the graph is made because its tiles are laid out at creation. A 512 x
// 128 image is within the size limit, but square textures can be no larger than its short side,
// which leaves 512 / 128 = 4 tiles in a row.
TEST_F(Textures, DeviceRulesShapeTheTiles) {
  UseHardware(2);
  GraphicsDeviceCaps.MaxTextureSize = 512;
  GraphicsDeviceCaps.Pow2Required = 1;
  GraphicsDeviceCaps.SquareRequired = 1;
  const int g = MakeGraph(512, 128);
  ASSERT_GE(g, 0);
  const GRAPH_ORIG_IMAGE* orig = Graphics_GetGraphRecord(g)->Orig;
  ASSERT_EQ(orig->TileCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(orig->Tiles[i].X, 128 * i) << i;
    EXPECT_EQ(orig->Tiles[i].Y, 0) << i;
    EXPECT_EQ(orig->Tiles[i].TexWidth, 128) << i;
    EXPECT_EQ(orig->Tiles[i].TexHeight, 128) << i;
    // The used width equals the texture width, so the cut leaves no padding in these tiles.
    EXPECT_EQ(orig->Tiles[i].UsedWidth, 128) << i;
  }
  EXPECT_EQ(orig->FormatCode, 11);  // 32-bit with the colour key, on a 32-bit screen
  // The back end is called once for the whole image, not once for each of the four tiles.
  EXPECT_EQ(Mock().Calls("11 CreateOrigImageTexture").size(), 1u);

  // A tall tile is cut downwards, after all tiles.
  const int tall = MakeGraph(64, 256);
  const GRAPH_ORIG_IMAGE* t = Graphics_GetGraphRecord(tall)->Orig;
  // 256 / 64 gives four square tiles one below the other, the last starting at 3 x 64 = 192 while
  // X stays 0.
  ASSERT_EQ(t->TileCount, 4);
  EXPECT_EQ(t->Tiles[3].Y, 192);
  EXPECT_EQ(t->Tiles[3].X, 0);

  // The power-of-two rule and the limit of 512 still apply. A render target has to be a single
  // texture, so a width of 600 is refused there, while an ordinary graph of that size is split up.
  GraphicsDeviceCaps.SquareRequired = 0;
  EXPECT_EQ(Graphics_MakeRenderTarget(600, 100, 0), -1);  // would need two tiles
  const int many = MakeGraph(600, 600);
  // 600 is 512 + 64 + 16 + 8, four powers of two along a side, and 4 x 4 makes the sixteen tiles.
  EXPECT_EQ(Graphics_GetGraphRecord(many)->Orig->TileCount, 16);
}

// The description follows the parameters, the path and the kind of image. Byte order: hardware, cube,
// alpha, render target, software, managed, movie, device format, block, mips, colour key, float,
// depth, channels, bits per channel, blend image, palette, multisample count and quality.
TEST_F(Textures, DescriptionsFollowTheParametersAndThePath) {
  // Must be filled while the settings are at the fixture's reset values, since the wanted bytes
  // below count on those defaults. The other three sets are copies that differ just in the fields
  // assigned after them.
  GRAPH_CREATE_PARAMS base;
  Graphics_InitGraphCreateParams(&base);  // colour key texture 1 from the reset, managed 1
  GRAPH_CREATE_PARAMS rt = base;
  // Asking for alpha in the render target also turns off the colour key byte, and a render target
  // is not managed: the wanted row has 0 for both although the base parameters start with 1.
  rt.RenderTarget = rt.RenderTargetAlpha = rt.RenderTargetFloat = rt.RenderTargetChannels = 1;
  rt.RenderTargetMip = 3;
  rt.ChannelBits = 16;
  rt.MultiSampleCount = 4;
  rt.MultiSampleQuality = 2;
  GRAPH_CREATE_PARAMS blend = base;
  blend.BlendImage = 1;
  GRAPH_CREATE_PARAMS chain = base;
  chain.MipLevels = -1;
  // A mip of -1 leaves the level count to the parameters. In the full chain row MipLevels is -1 as
  // well, so the count runs down from the longer side: 256, 128, 64, 32, 16, 8, 4, 2, 1 makes 9.
  // In the alpha row the argument 2 is taken as it stands.
  struct Case {
    const char* what;
    int hardware;
    const GRAPH_CREATE_PARAMS* p;
    int width, height, alpha, palette, paletteBits, block, mip;
    uint8_t want[19];
  } cases[] = {
      {"plain", 1, &base, 30, 20, 0, 0, 0, 0, -1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 32, 0, 0, 0, 0, 0, 0}},
      {"alpha", 1, &base, 30, 20, 1, 0, 0, 3, 2, {1, 0, 1, 0, 0, 1, 0, 0, 3, 2, 0, 0, 32, 0, 0, 0, 0, 0, 0}},
      {"full chain", 1, &chain, 256, 1, 0, 0, 0, 0, -1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 9, 1, 0, 32, 0, 0, 0, 0, 0, 0}},
      {"render target", 1, &rt, 30, 20, 0, 0, 0, 0, -1, {1, 0, 1, 1, 0, 0, 0, 0, 0, 3, 0, 1, 32, 1, 16, 0, 0, 4, 2}},
      {"blend image", 1, &blend, 30, 20, 0, 0, 0, 0, -1, {1, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 32, 0, 0, 1, 0, 0, 0}},
      {"4-bit palette", 1, &base, 30, 20, 0, 1, 4, 0, -1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 4, 0, 0, 0, 0, 0, 0}},
      {"8-bit palette", 1, &base, 30, 20, 0, 1, 8, 0, -1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 8, 0, 0, 0, 0, 0, 0}},
      {"software", 0, &base, 30, 20, 1, 1, 8, 3, 4, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 1, 0, 0}},
      {"software render target", 0, &rt, 30, 20, 0, 0, 0, 0, -1, {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0}},
      {"software blend image", 0, &blend, 30, 20, 0, 0, 0, 0, -1, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 1, 0, 0, 0}},
  };
  // The software cases first: the fixture's software path, then a device's.
  std::stable_sort(std::begin(cases), std::end(cases), [](const Case& a, const Case& b) { return a.hardware < b.hardware; });
  // The path is switched once, at the first device row. Nothing in the loop switches back, so a
  // software row after a device row would be described for the wrong path; the sort rules that
  // out.
  bool device = false;
  for (const Case& c : cases) {
    if (c.hardware && !device) {
      UseHardware(2);
      device = true;
    }
    GRAPH_TEXTURE_DESC d;
    // Filled with a value that no wanted byte has, so a field the setup forgets to write fails the
    // comparison instead of passing as a zero.
    std::memset(&d, 0xAA, sizeof d);
    EXPECT_EQ(Graphics_SetupTextureDesc(&d, c.p, c.width, c.height, c.alpha, c.palette, c.paletteBits, c.block, c.mip),
              0);
    // The comparison relies on the description starting with 19 one-byte fields in the order given
    // above the test. Inserting or moving a field shifts the table's columns, and the rows must
    // then change with it.
    const auto* got = reinterpret_cast<const uint8_t*>(&d);
    for (int i = 0; i < 19; ++i) EXPECT_EQ(got[i], c.want[i]) << c.what << ", byte " << i;
  }
}

// A separate alpha image gives the graph alpha; a cube image marks the parameters and goes only into a
// cube graph; a drawable graph records its depth-buffer format.
TEST_F(Textures, AlphaImagesCubesAndDepthBuffersShapeTheImage) {
  BASEIMAGE color{}, alpha{};
  ASSERT_EQ(BaseImage_MakeXRGB8(4, 4, &color), 0);
  ASSERT_EQ(BaseImage_MakeXRGB8(4, 4, &alpha), 0);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  // The handle is added bare and the textures are made in a second step, so the test can hand the
  // base images to that step directly and look at what it writes into the parameters.
  const int graph = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  ASSERT_EQ(Graphics_CreateGraphTextures(&p, graph, &color, &alpha, 0, nullptr), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(graph)->Orig->FormatCode, GRAPH_SOFT_FORMAT_32_ALPHA);
  EXPECT_EQ(p.CubeMap, 0);

  const RECT_I all = {0, 0, 4, 4};
  // Only the face count is changed; the image still holds the pixels of one face. That is enough
  // here, since the first call is refused for the kind of graph and the second is made for the
  // mark it leaves in the parameters.
  color.FaceCount = 6;
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&all, 0, 0, graph, &color, nullptr, 0, 0, 0, nullptr), -1);
  const int cube = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  // The result is not asserted: what counts is that the call sets CubeMap in the caller's own
  // parameters, which therefore should not be reused for a flat image without a fresh start.
  Graphics_CreateGraphTextures(&p, cube, &color, nullptr, 0, nullptr);
  EXPECT_EQ(p.CubeMap, 1);
  // Put back so that the release sees the image as it was made.
  color.FaceCount = 0;
  BaseImage_Release(&color);
  BaseImage_Release(&alpha);

  UseHardware(2);
  // Each depth has its own format number: 16 gives 0, 24 gives 1 and 32 gives 2. Samples are
  // requested for 32 alone, so the same loop also shows a target that is multisampled next to two
  // that are not.
  for (int bits : {16, 24, 32}) {
    GRAPH_CREATE_PARAMS rt;
    Graphics_InitGraphCreateParams(&rt);
    rt.RenderTarget = 1;
    rt.DepthBits = bits;
    rt.MultiSampleCount = bits == 32 ? 4 : 0;
    const int target = Graphics_MakeGraphHandle(&rt, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_GE(target, 0);
    const GRAPH_ORIG_IMAGE* orig = Graphics_GetGraphRecord(target)->Orig;
    EXPECT_EQ(orig->DepthBuffer, 1) << bits;
    EXPECT_EQ(orig->DepthFormat, bits == 24 ? 1 : bits == 32 ? 2 : 0) << bits;
    EXPECT_EQ(Graphics_IsMultisampledGraph(target), bits == 32 ? 1 : 0) << bits;
  }
  EXPECT_EQ(Graphics_IsMultisampledGraph(graph), 0);  // a software image, whatever its description
  // Written straight into the record, because the software path drops the sample count when it
  // builds a description. The graph was made before the switch to the device and stays a software
  // image after it.
  Graphics_GetGraphRecord(graph)->Orig->Desc.MultiSampleCount = 4;
  EXPECT_EQ(Graphics_IsMultisampledGraph(graph), 0);
  int w = 0, h = 0;
  EXPECT_EQ(Graphics_QueryGraphTextureSize(graph, &w, &h), 0);  // a software graph answers its size
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(Graphics_QueryGraphTextureSize(graph + 1, &w, &h), -1);
}

TEST_F(Textures, ChannelAndPaletteImagesChooseTheirTextures) {
  UseHardware(1);
  BASEIMAGE f32{};
  ASSERT_EQ(BaseImage_MakeARGBF32(4, 4, &f32), 0);
  // The variable is reused for each creation below; the earlier graphs are left to the fixture's
  // teardown, which ends the graph handle type.
  int graph = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  ASSERT_EQ(Graphics_CreateGraphTextures(&p, graph, &f32, nullptr, 0, nullptr), 0);
  const GRAPH_ORIG_IMAGE* orig = Graphics_GetGraphRecord(graph)->Orig;
  // The layout comes from the image and not from the parameters: four float channels of 32 bits
  // make a depth of 128, which is code 26, and the image's alpha channel sets Alpha without the
  // caller asking.
  EXPECT_EQ(orig->FormatCode, 26);
  EXPECT_EQ(orig->Desc.Alpha, 1);
  BaseImage_Release(&f32);

  BASEIMAGE pal{};
  ASSERT_EQ(BaseImage_MakePAL8(8, 8, &pal, 0), 0);
  graph = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  ASSERT_EQ(Graphics_CreateGraphTextures(&p, graph, &pal, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Graphics_GetGraphRecord(graph)->Orig->FormatCode, 5);  // 8-bit palette with the colour key
  // Option B forbids palette textures.
  p.OptionB = 1;
  graph = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  ASSERT_EQ(Graphics_CreateGraphTextures(&p, graph, &pal, nullptr, 0, nullptr), 0);
  // The same palette image now gets the 32-bit format with the colour key. OptionB stays set in p
  // for the last creation too.
  EXPECT_EQ(Graphics_GetGraphRecord(graph)->Orig->FormatCode, 11);

  BASEIMAGE small{};
  ASSERT_EQ(BaseImage_MakeRGB8(4, 8, &small), 0);
  graph = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  EXPECT_EQ(Graphics_CreateGraphTextures(&p, graph, &pal, &small, 0, nullptr), -1);  // alpha of another size
  BaseImage_Release(&small);
  BaseImage_Release(&pal);
}

// A software image keys the drawing state's transparent colour, packed for its format, even when its
// parameters carry the fixed 0xff00ff of the library's work images.
TEST_F(Textures, SoftwareImagesKeyTheCurrentTransparentColour) {
  // Set before the graphs are made, because the key is packed into the image's store at creation.
  Graphics_SetTransparentKey(0x12, 0x34, 0x56);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParamsBasic(&p, 32, 0, 0);
  const int wide = Graphics_MakeGraphHandle(&p, 4, 4, 0, 0, 0, 0, nullptr);
  Graphics_InitGraphCreateParamsBasic(&p, 16, 0, 0);
  const int narrow = Graphics_MakeGraphHandle(&p, 4, 4, 0, 0, 0, 0, nullptr);
  ASSERT_GE(wide, 0);
  ASSERT_GE(narrow, 0);
  EXPECT_EQ(Graphics_GetGraphRecord(wide)->Orig->TransColor, 0xff00ffu);
  // The parameter's colour is still recorded in TransColor, but the pixels are compared with the
  // store's key. The top byte is masked off as it holds no colour.
  EXPECT_EQ(Graphics_GetGraphRecord(wide)->Orig->Image.store->colorKey & 0xffffff, 0x123456u);
  // Packed as 5, 6 and 5 bits: 0x12 >> 3 = 2, 0x34 >> 2 = 13 and 0x56 >> 3 = 10 give 0x1000 |
  // 0x1a0 | 0xa = 0x11aa.
  EXPECT_EQ(Graphics_GetGraphRecord(narrow)->Orig->Image.store->colorKey, (0x12u >> 3) << 11 | (0x34u >> 2) << 5 | 0x56u >> 3);
}

// With option D left on, a colour-keyed 24-bit image put into an image with alpha is transparent
// exactly where it held the transparent colour.
TEST_F(Textures, TheTransparentColourBecomesZeroAlpha) {
  Graphics_SetTransparentKey(255, 0, 255);
  const int g = MakeGraph(4, 2, 1);
  ASSERT_GE(g, 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_MakeRGB8(4, 2, &image), 0);
  // Pixels 1 and 6 lie at (1, 0) and (2, 1), one in each row, so a mistake in the row step shows.
  // The other pixels have red 10 x i and blue 7 and never match the key.
  for (int i = 0; i < 8; ++i) {
    const bool key = i == 1 || i == 6;
    BaseImage_SetPixelF(&image, i % 4, i / 4, key ? 255 : 10 * i, 0, key ? 255 : 7, 255);
  }
  // Both rounds write to the same graph, with the option on first. The second round must therefore
  // bring the keyed pixels back from alpha 0 to 255, which a transfer that skipped them would not
  // do.
  for (int optionD : {1, 0}) {
    Graphics_SetCreateOptionD(optionD);
    // The transfer is given its keying as an argument, worked out here from the setting just
    // stored.
    const int colorKey = Graphics_CreateSettings().OptionD == 0;
    ASSERT_EQ(Graphics_BltBaseImageToGraphFrom(&image, nullptr, 0, 0, g, colorKey, nullptr), 0);
    const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
    for (int i = 0; i < 8; ++i) {
      const uint32_t px = Pixel32(m, i % 4, i / 4);
      const bool key = i == 1 || i == 6;
      EXPECT_EQ(px >> 24, key && optionD ? 0u : 255u) << optionD << " " << i;
      // The colour under a keyed pixel is left open; just its alpha is pinned down. For the others
      // pixel 3, for example, must read 0x1e0007.
      if (!key) {
        EXPECT_EQ(px & 0xffffff, static_cast<uint32_t>(10 * i) << 16 | 7) << i;
      }
    }
  }
  BaseImage_Release(&image);
}

// Two outcomes are kept apart throughout: an empty source rectangle is a success with nothing to
// do, while a rectangle that clipping leaves without pixels is an error.
TEST_F(Textures, TransfersAreClippedToTheGraphAndTheImage) {
  const int g = MakeGraph(8, 8);
  // Shares the pixels of g from (4, 4) on, so a transfer into it can be checked by reading g,
  // inside the part and around it.
  const int part = Graphics_DeriveGraph(4, 4, 4, 4, g);
  ASSERT_EQ(Graphics_FillGraph(g, 0, 0, 0, 255, nullptr), 0);
  BASEIMAGE image{};
  ASSERT_EQ(BaseImage_MakeXRGB8(16, 16, &image), 0);
  BaseImage_Fill(&image, 50, 60, 70, 255);
  const RECT_I whole = {0, 0, 16, 16};
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&whole, 8, 0, g, &image, nullptr, 0, 0, 0, nullptr), -1);  // right of it
  const RECT_I empty = {3, 3, 3, 9};
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&empty, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
  // Into the derived quarter: only its 4 x 4 pixels change, even from a larger or offset rectangle.
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&whole, -2, -2, part, &image, nullptr, 0, 0, 0, nullptr), 0);
  // Read through g to see the surroundings as well. With the destination at (-2, -2) the first
  // source pixel that lands is (2, 2), and 0x323C46 is the fill colour 50, 60, 70.
  const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(Pixel32(m, x, y) & 0xffffff, x >= 4 && y >= 4 ? 0x323C46u : 0u) << x << "," << y;
  // A rectangle starting left of the image moves the destination along.
  BaseImage_SetPixelF(&image, 0, 0, 1, 2, 3, 255);
  // Five columns wide, of which the first three lie left of the image. Image column 0 thus lands
  // at x = 3 and column 1 at x = 4, and x = 2 keeps its black.
  const RECT_I left = {-3, 0, 2, 1};
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&left, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(Pixel32(m, 3, 0) & 0xffffff, 0x010203u);
  EXPECT_EQ(Pixel32(m, 4, 0) & 0xffffff, 0x323C46u);
  EXPECT_EQ(Pixel32(m, 2, 0) & 0xffffff, 0u);
  // A source rectangle outside the image reads nothing beyond it.
  const RECT_I outside = {12, 12, 40, 40};
  // Of the 28 x 28 rectangle the image covers 12 to 16 each way, so 4 x 4 pixels are copied and
  // the call succeeds.
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&outside, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
  const RECT_I beyond = {20, 0, 30, 8};
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&beyond, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), -1);
  // Positions at the ends of the int range leave nothing to transfer, and no sum overflows.
  const RECT_I farLeft = {INT_MIN + 1, 0, 4, 4};
  // Clipping the left edge to 0 moves the destination right by 2147483647, and adding that to 5
  // would no longer fit an int.
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&farLeft, 5, 0, g, &image, nullptr, 0, 0, 0, nullptr), -1);
  const RECT_I inside = {5, 0, 9, 4};
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&inside, INT_MIN + 1, 0, g, &image, nullptr, 0, 0, 0, nullptr), -1);
  // The sum at risk here is the bottom edge, INT_MAX plus the height of 4; in the next call it is
  // the right edge, INT_MAX - 8 plus 16.
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&inside, 0, INT_MAX, g, &image, nullptr, 0, 0, 1, nullptr), -1);
  EXPECT_EQ(Graphics_BltBaseImageToGraphFrom(&image, nullptr, INT_MAX - 8, 0, g, 0, nullptr), -1);
  // The transfers that succeeded reached rows 0 to 3 on this side of the graph, so a changed pixel
  // in row 7 would come from one of the refused ones.
  EXPECT_EQ(Pixel32(m, 0, 7) & 0xffffff, 0u);
  BaseImage_Release(&image);
}

// A DXT1 image of 30 x 30 in white blocks: decompressed in a copy for a software graph; on a device
// that takes the blocks the rectangle goes up to whole blocks, 32 x 32.
TEST_F(Textures, BlockImagesAreDecompressedOrRoundedToBlocks) {
  BASEIMAGE dxt{};
  BaseImage_MakeColorFormat(&dxt.Format, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 0, 0, 0);
  dxt.Format.BlockFormat = 1;
  dxt.Format.BitDepth = 4;
  // Not a multiple of the 4-pixel block, so the last block in each direction is partly outside the
  // image. Storage still needs whole blocks: 8 x 8 of them at 8 bytes, 512 bytes in all.
  dxt.Width = dxt.Height = 30;
  std::vector<uint8_t> blocks(8 * 8 * 8);
  for (size_t i = 0; i < blocks.size(); i += 8) blocks[i] = blocks[i + 1] = 0xff;  // colour 0 white, indices 0
  // The vector owns the blocks, so this image must not go through BaseImage_Release, and the
  // vector has to outlive the transfers.
  dxt.Pixels = blocks.data();
  const int g = MakeGraph(30, 30);
  ASSERT_EQ(Graphics_BltBaseImageToGraphFrom(&dxt, nullptr, 0, 0, g, 0, nullptr), 0);
  const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
  EXPECT_EQ(Pixel32(m, 0, 0) & 0xffffff, 0xffffffu);
  EXPECT_EQ(Pixel32(m, 29, 29) & 0xffffff, 0xffffffu);
  EXPECT_EQ(dxt.Pixels, blocks.data());  // the caller's image is not touched
  EXPECT_EQ(dxt.Format.BlockFormat, 1);
  const RECT_I huge = {0, 0, INT_MAX, INT_MAX};  // its edges round up to blocks without overflowing
  EXPECT_EQ(Graphics_BltBaseImageToGraph(&huge, 0, 0, g, &dxt, nullptr, 0, 0, 0, nullptr), 0);

  // The fixture's default path served the first half. The graph for the device is made after the
  // switch, since a graph keeps the kind of image it was created with.
  UseHardware(1);
  const int hw = MakeGraph(30, 30);
  Mock().calls.clear();
  ASSERT_EQ(Graphics_BltBaseImageToGraphFrom(&dxt, nullptr, 0, 0, hw, 1, nullptr), 0);
  const std::vector<std::string> calls = Mock().Calls("9 BltImageToGraph");
  ASSERT_EQ(calls.size(), 1u);
  // The start and the end of the call are compared separately because the image argument between
  // them is not pinned down. The edge 30 rounds up to the next multiple of 4, which is 32.
  const std::string head = "9 BltImageToGraph (0,0,32,32) 0 0 " + std::to_string(hw) + " ";
  const std::string tail = " null 0 1 0 0";  // no alpha image; blend image 0, colour key 1, whole 0, main thread
  EXPECT_EQ(calls[0].compare(0, head.size(), head), 0) << calls[0];
  EXPECT_EQ(calls[0].compare(calls[0].size() - tail.size(), tail.size(), tail), 0) << calls[0];
  // A back end that refuses the upload fails the transfer.
  Mock().answers["9 BltImageToGraph"] = -1;
  EXPECT_EQ(Graphics_BltBaseImageToGraphFrom(&dxt, nullptr, 0, 0, hw, 1, nullptr), -1);
}

// The key of a palette image is an index, not a colour, and it is looked up again at each transfer
// from the transparent colour in force then.
TEST_F(Textures, APaletteImageKeysTheEntryOfTheTransparentColour) {
  Graphics_SetTransparentKey(0, 255, 0);
  BASEIMAGE pal{};
  ASSERT_EQ(BaseImage_MakePAL8(4, 4, &pal, 0), 0);
  // Gives the entries one colour that is not the key, so that the two set below are the sole
  // matches. With two of them the test also fixes which is taken: the first, 7 and not 9.
  for (auto& e : pal.Format.Palette) e = COLOR_PALETTE_ENTRY{1, 2, 3, 0};
  pal.Format.Palette[7] = COLOR_PALETTE_ENTRY{0, 255, 0, 0};
  pal.Format.Palette[9] = COLOR_PALETTE_ENTRY{0, 255, 0, 0};
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  const int g = Handle_Add(HANDLE_TYPE_GRAPH, 0, -1);
  ASSERT_EQ(Graphics_CreateGraphTextures(&p, g, &pal, nullptr, 0, nullptr), 0);
  ASSERT_EQ(Graphics_BltBaseImageToGraphFrom(&pal, nullptr, 0, 0, g, 1, nullptr), 0);
  // The pointer is kept across the second transfer, which writes into the same store.
  const MEMIMG_STORE* store = Graphics_GetGraphRecord(g)->Orig->Image.store;
  EXPECT_EQ(store->usePalette, 1);
  EXPECT_EQ(store->colorKey, 7u);
  Graphics_SetTransparentKey(9, 9, 9);  // no entry holds it
  ASSERT_EQ(Graphics_BltBaseImageToGraphFrom(&pal, nullptr, 0, 0, g, 1, nullptr), 0);
  // Without a match the index falls back to 0; the 7 of the previous transfer must not stay
  // behind.
  EXPECT_EQ(store->colorKey, 0u);
  BaseImage_Release(&pal);
}

// A software fill covers the whole graph whatever the draw target's area.
TEST_F(Textures, FillingAGraphIgnoresTheDrawArea) {
  const int g = MakeGraph(16, 16);
  // Far smaller than the graph, so a fill that obeyed it would leave pixel (15, 15) unpainted.
  Graphics_SetClipArea(0, 0, 2, 2);
  // Channels outside 0 to 255 are clamped, not wrapped: 300 becomes 255 and -4 becomes 0, which
  // gives 0xff1400.
  ASSERT_EQ(Graphics_FillGraph(g, 300, 20, -4, 255, nullptr), 0);
  const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
  EXPECT_EQ(Pixel32(m, 0, 0) & 0xffffff, 0xff1400u);
  EXPECT_EQ(Pixel32(m, 15, 15) & 0xffffff, 0xff1400u);
  EXPECT_EQ(MemImg_DrawState.clipRect.right, 2);  // the target's area is back
  // A rectangle of it too, far outside the target's area.
  ASSERT_EQ(Graphics_FillGraphRect(g, 10, 12, 3, 2, 0, 0, 255, 255), 0);
  // The rectangle is 3 x 2 from (10, 12), so (12, 13) is its last pixel; (13, 13) and (10, 11) lie
  // just outside and keep the first fill.
  EXPECT_EQ(Pixel32(m, 10, 12) & 0xffffff, 0x0000ffu);
  EXPECT_EQ(Pixel32(m, 12, 13) & 0xffffff, 0x0000ffu);
  EXPECT_EQ(Pixel32(m, 13, 13) & 0xffffff, 0xff1400u);
  EXPECT_EQ(Pixel32(m, 10, 11) & 0xffffff, 0xff1400u);
  EXPECT_EQ(MemImg_DrawState.clipRect.right, 2);

  UseHardware(1);
  const int hw = MakeGraph(16, 16);
  Mock().calls.clear();
  Mock().answers["9 FillGraph"] = 2;  // not a render target: the colour goes in as an image
  // The answer 2 is no failure: the front goes on to upload the colour over the whole 16 x 16
  // graph and returns 0. The alpha of 400 reaches the back end clamped to 255. The answer -1
  // further down does fail the fill.
  EXPECT_EQ(Graphics_FillGraph(hw, 1, 2, 3, 400, nullptr), 0);
  const std::vector<std::string> fills = Mock().Calls("9 FillGraph");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0], "9 FillGraph " + VzTest::MockArg(Graphics_GetGraphRecord(hw)) + " 1 2 3 255 0");
  const std::vector<std::string> uploads = Mock().Calls("9 BltImageToGraph (0,0,16,16) 0 0 " + std::to_string(hw));
  EXPECT_EQ(uploads.size(), 1u);
  Mock().answers["9 FillGraph"] = -1;
  EXPECT_EQ(Graphics_FillGraph(hw, 1, 2, 3, 4, nullptr), -1);
}

TEST_F(Textures, ScreenRectanglesCopyIntoGraphs) {
  MemImg_Clear(Graphics_GetSoftScreenImage(), nullptr, 0x00123456);
  const int g = MakeGraph(8, 8);
  Graphics_FillGraph(g, 0, 0, 0, 255, nullptr);
  // A source of -1 reads the software screen image. The 4 x 2 rectangle from (10, 10) lands on x 2
  // to 5 and y 3 to 4, so the checks take its first and last pixel and one just past each far
  // edge.
  ASSERT_EQ(Graphics_CopyScreenRectToGraph(-1, 0, 0, 10, 10, 14, 12, 2, 3, g), 0);
  const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
  EXPECT_EQ(Pixel32(m, 2, 3) & 0xffffff, 0x123456u);
  EXPECT_EQ(Pixel32(m, 5, 4) & 0xffffff, 0x123456u);
  EXPECT_EQ(Pixel32(m, 6, 4) & 0xffffff, 0u);
  EXPECT_EQ(Pixel32(m, 2, 5) & 0xffffff, 0u);
  const int other = MakeGraph(8, 8);
  Graphics_FillGraph(other, 0, 0, 0, 255, nullptr);
  // A graph can be the source as well. Pixel (1, 1) of the copy comes from (3, 4) in g, which lies
  // within what was just copied there.
  EXPECT_EQ(Graphics_CopyScreenRectToGraph(g, 0, 0, 2, 3, 4, 5, 0, 0, other), 0);
  EXPECT_EQ(Pixel32(Graphics_GetGraphRecord(other)->Orig->Image, 1, 1) & 0xffffff, 0x123456u);
  // Unlike the transfers of base images, a screen copy is refused as a whole instead of being
  // clipped. The rows cover an empty and a reversed rectangle, one pixel beyond 640 x 480, a
  // 4-wide copy at 5 that would end at 9 in an 8-wide graph, and destinations whose far edge would
  // overflow an int.
  struct Bad {
    int x1, y1, x2, y2, dx, dy;
  } bad[] = {{-1, 0, 4, 4, 0, 0}, {4, 0, 4, 4, 0, 0}, {0, 5, 4, 4, 0, 0}, {0, 0, 641, 4, 0, 0},
             {0, 0, 4, 481, 0, 0}, {0, 0, 4, 4, 5, 0}, {0, 0, 4, 4, 0, 5}, {0, 0, 4, 4, -1, 0},
             {0, 0, 4, 4, INT_MAX, 0}, {0, 0, 4, 4, 0, INT_MAX - 2}};
  for (const Bad& b : bad)
    EXPECT_EQ(Graphics_CopyScreenRectToGraph(-1, 0, 0, b.x1, b.y1, b.x2, b.y2, b.dx, b.dy, g), -1)
        << b.x1 << " " << b.x2 << " " << b.dx;
}

// A Windows bitmap's pixels go into the graph as a base image in the given layout.
TEST_F(Textures, BitmapsAreReadThroughTheirObject) {
  DibInfo info(4, -2, 32);  // top-down rows
  void* bits = nullptr;
  HBITMAP bitmap = vzplat::CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  // Pixel i holds i + 1 in each colour byte, so the first reads 0x010101 and the last, i = 7 at
  // (3, 1), reads 0x080808. A flipped row order would show in both checks.
  for (int i = 0; i < 8; ++i) static_cast<uint32_t*>(bits)[i] = 0x010101u * static_cast<uint32_t>(i + 1);
  // The caller names the layout the bitmap's pixels are read in, and it has to agree with the 32
  // bits the bitmap was created with.
  COLOR_FORMAT xrgb{};
  BaseImage_MakeColorFormatXRGB8(&xrgb);
  const int g = MakeGraph(4, 2);
  ASSERT_EQ(Graphics_MakeGraphFromBitmap(&xrgb, bitmap, nullptr, 1, nullptr, nullptr, 0, 0, g), 0);
  const MEMIMG& m = Graphics_GetGraphRecord(g)->Orig->Image;
  EXPECT_EQ(Pixel32(m, 0, 0) & 0xffffff, 0x010101u);
  EXPECT_EQ(Pixel32(m, 3, 1) & 0xffffff, 0x080808u);
  EXPECT_EQ(Graphics_MakeGraphFromBitmap(&xrgb, &xrgb, nullptr, 1, nullptr, nullptr, 0, 0, g), -1);  // not a bitmap
  // Deleting the bitmap also frees the memory behind bits, so this comes after the last call that
  // reads it.
  vzplat::DeleteObject(bitmap);
}

// Each call clips an upload against one piece of a graph and answers two rectangles of the same
// size: tex, where it goes in the texture, and out, which part of the source goes there.
TEST(TileClipping, UploadsMeetTilesAndParts) {
  const GRAPH_TEXTURE_TILE tile = {nullptr, 256, 0, 64, 100, 64, 128};
  const RECT_I src = {10, 20, 110, 70};  // 100 x 50 of the image
  RECT_I tex{}, out{};
  // The upload spans x 200 to 300 and the tile starts at 256, so 56 columns are cut: the source
  // starts at 10 + 56 = 66 and the texture's right edge is 300 - 256 = 44. Vertically the 50 rows
  // fit, at 30 to 80.
  EXPECT_EQ(Graphics_ClipTileRectB(&tile, &src, 100, 50, 200, 30, &tex, &out, 0), 0);
  EXPECT_EQ(tex.left, 0);
  EXPECT_EQ(tex.top, 30);
  EXPECT_EQ(tex.right, 44);
  EXPECT_EQ(tex.bottom, 80);
  EXPECT_EQ(out.left, 66);
  EXPECT_EQ(out.top, 20);
  EXPECT_EQ(out.right, 110);
  EXPECT_EQ(out.bottom, 70);
  EXPECT_EQ(Graphics_ClipTileRectB(&tile, &src, 100, 50, 320, 0, &tex, &out, 0), -1);  // right of the tile
  // With the last argument 1 the edges go up to multiples of 4: top 30 becomes 32 and source left
  // 66 becomes 68, while 44 already is one and stays.
  EXPECT_EQ(Graphics_ClipTileRectB(&tile, &src, 100, 50, 200, 30, &tex, &out, 1), 0);
  EXPECT_EQ(tex.right, 44);
  EXPECT_EQ(tex.top, 32);
  EXPECT_EQ(out.left, 68);

  // A part has its place in the graph and its place in the texture separately, so the two
  // rectangles are offset by different amounts.
  GRAPH_DRAW_PART part{};
  part.DstX = 10;
  part.DstY = 0;
  part.TexX = 5;
  part.TexY = 7;
  part.Width = 20;
  part.Height = 20;
  // The part covers x 10 to 30 of the graph, so the source runs from 10 + 10 = 20 to 40, and in
  // the texture it starts at 5 and ends at 5 + 20 = 25.
  EXPECT_EQ(Graphics_ClipTileRectA(&part, &src, 100, 50, 0, 0, &tex, &out, 0), 0);
  EXPECT_EQ(tex.left, 5);
  EXPECT_EQ(tex.top, 7);
  EXPECT_EQ(tex.right, 25);
  EXPECT_EQ(out.left, 20);
  EXPECT_EQ(out.right, 40);
}

}  // namespace
