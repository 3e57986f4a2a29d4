// The Direct3D 11 back end's pixels on the hardware device headless on EGL (Mesa's llvmpipe), the
// library started as a program starts it: every texture format uploaded and locked back as the
// converter writes it, fills of render targets, pixel reads of four target formats, and a cleared
// and flipped screen presenting the background colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "D3D11HeadlessTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D11Resource.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11resourcepixeltest");

class D3D11ResourcePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d11_test::StartHeadlessLibrary(64, 48);
  }
  void TearDown() override {
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  static int Graph(int w, int h, int bitDepth, int alpha, int key, int channels, int bits, int isFloat, int target) {
    GRAPH_CREATE_PARAMS p;
    Graphics_InitGraphCreateParamsEx(&p, bitDepth, alpha);
    p.ColorKeyTexture = key;
    p.ChannelCount = channels;
    p.ChannelBits = bits;
    p.FloatType = isFloat;
    p.RenderTarget = target;
    p.RenderTargetAlpha = alpha;
    p.RenderTargetChannels = channels;
    p.RenderTargetFloat = isFloat;
    return Graphics_MakeGraphHandle(&p, w, h, 0, 0, 0, 0, nullptr);
  }
};

TEST_F(D3D11ResourcePixels, EveryFormatLocksBackAsItWasUploaded) {
  struct Case {
    int bitDepth, alpha, key, channels, bits, isFloat;
  };
  const Case cases[] = {
      {32, 0, 0, 0, 0, 0}, {32, 1, 0, 0, 0, 0}, {32, 0, 1, 0, 0, 0}, {16, 0, 0, 0, 0, 0}, {16, 1, 0, 0, 0, 0},
      {16, 0, 1, 0, 0, 0}, {32, 0, 0, 4, 16, 0}, {32, 0, 0, 4, 16, 1}, {32, 0, 0, 4, 32, 1}, {32, 0, 0, 1, 8, 0},
      {32, 0, 0, 1, 16, 0}, {32, 0, 0, 1, 16, 1}, {32, 0, 0, 1, 32, 1}, {32, 0, 0, 2, 8, 0}, {32, 0, 0, 2, 16, 0},
      {32, 0, 0, 2, 16, 1}, {32, 0, 0, 2, 32, 1},
  };
  constexpr int w = 21, h = 13;
  std::vector<uint32_t> pixels(w * h);
  for (int i = 0; i < w * h; ++i) pixels[i] = uint32_t(i * 2654435761u) | (i % 3 ? 0xFF000000u : 0);
  BASEIMAGE image{};
  BaseImage_MakeColorFormatARGB8(&image.Format);
  image.Width = w;
  image.Height = h;
  image.Pitch = w * 4;
  image.Pixels = pixels.data();
  for (const Case& c : cases) {
    const int g = Graph(w, h, c.bitDepth, c.alpha, c.key, c.channels, c.bits, c.isFloat, 0);
    ASSERT_NE(g, -1);
    const GRAPH_RECORD* r = Graphics_GetGraphRecord(g);
    const DXGI_FORMAT format = static_cast<DXGI_FORMAT>(D3D11_TEXTURE_FORMAT_TABLE[r->Orig->FormatCode]);
    SCOPED_TRACE("format number " + std::to_string(r->Orig->FormatCode) + ", DXGI " + std::to_string(format));
    const COLOR_FORMAT* f = Graphics_D3D11_GetFormatColorData(format);
    ASSERT_NE(f, nullptr);
    const RECT_I whole{0, 0, w, h};
    ASSERT_EQ(Graphics_BltBaseImageToGraph(&whole, 0, 0, g, &image, nullptr, 0, 0, 0, nullptr), 0);
    // What the converter makes of the image in the texture's format.
    const int bytes = f->BytesPerPixel;
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * bytes);
    const BASEIMAGE_RECT all{0, 0, w, h};
    BaseImage_ConvertBlt(expected.data(), w * bytes, f, pixels.data(), w * 4, &image.Format, nullptr, 0, nullptr, 0, 0,
                         &all, 0, 0, 0, BaseImage_Settings().DitherMode, 0, 0, 0, 0);
    BASEIMAGE view{};
    ASSERT_EQ(Graphics_LockDrawTargetRect(&whole, &view, g, 0, 0, 1, 0), 0);
    EXPECT_EQ(view.Format.BytesPerPixel, bytes);
    // Bits no channel uses (the X of B8G8R8X8) are the device's to fill.
    const uint32_t used = f->ChannelCount ? 0xFFFFFFFFu : f->RedMask | f->GreenMask | f->BlueMask | f->AlphaMask;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* got = static_cast<uint8_t*>(view.Pixels) + y * view.Pitch + x * bytes;
        const uint8_t* want = expected.data() + (y * w + x) * bytes;
        if (f->ChannelCount) {
          ASSERT_EQ(std::memcmp(got, want, static_cast<size_t>(bytes)), 0) << x << "," << y;
        } else {
          uint32_t a = 0, b = 0;
          std::memcpy(&a, got, static_cast<size_t>(bytes));
          std::memcpy(&b, want, static_cast<size_t>(bytes));
          ASSERT_EQ(a & used, b & used) << x << "," << y;
        }
      }
    Graphics_UnlockDrawTarget();
    Graphics_DeleteGraphHandle(g);
  }
}

TEST_F(D3D11ResourcePixels, FillsAndPixelReadsOfFourTargetFormats) {
  struct Case {
    int bitDepth, alpha, channels, bits, isFloat;
    int r, g, b;
    uint32_t color;  // what GetPixel gives back
  };
  const Case cases[] = {
      {32, 1, 0, 0, 0, 200, 100, 50, 0xFFC86432u},  // RGBA8
      {32, 1, 0, 0, 0, 0, 255, 17, 0xFF00FF11u},
      {16, 0, 0, 0, 0, 255, 0, 0, 0xFFFF0000u},     // 16-bit: exact at the channels' ends
      {16, 0, 0, 0, 0, 0, 255, 255, 0xFF00FFFFu},
      {32, 0, 1, 16, 1, 0, 9, 9, 0xFF00FFFFu},      // one half-float channel: green and blue read 1.0
      {32, 0, 1, 32, 1, 255, 9, 9, 0xFFFFFFFFu},    // one float channel
  };
  for (const Case& c : cases) {
    const int g = Graph(8, 8, c.bitDepth, c.alpha, 0, c.channels, c.bits, c.isFloat, 1);
    ASSERT_NE(g, -1);
    const GRAPH_RECORD* r = Graphics_GetGraphRecord(g);
    SCOPED_TRACE("format number " + std::to_string(r->Orig->FormatCode));
    ASSERT_EQ(Graphics_FillGraph(g, c.r, c.g, c.b, 255, nullptr), 0);
    ASSERT_EQ(Graphics_SetDrawTarget(g), 0);
    EXPECT_EQ(static_cast<uint32_t>(Graphics_GetPixelColor(3, 5)), c.color);
    EXPECT_EQ(static_cast<uint32_t>(Graphics_GetPixelColor(7, 7)), c.color);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    Graphics_DeleteGraphHandle(g);
  }
  // A filled RGBA8 target locks back with its alpha.
  const int g = Graph(4, 4, 32, 1, 0, 0, 0, 0, 1);
  ASSERT_EQ(Graphics_FillGraph(g, 10, 20, 30, 40, nullptr), 0);
  const RECT_I whole{0, 0, 4, 4};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_LockDrawTargetRect(&whole, &view, g, 0, 0, 1, 0), 0);
  const uint8_t* p = static_cast<uint8_t*>(view.Pixels) + view.Pitch * 3 + 12;
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{10, 20, 30, 40}));
  Graphics_UnlockDrawTarget();
}

TEST_F(D3D11ResourcePixels, AClearedAndFlippedScreenPresentsTheBackgroundColourEverywhere) {
  DrawState.backgroundColor[0] = 30;
  DrawState.backgroundColor[1] = 140;
  DrawState.backgroundColor[2] = 250;
  DrawState.backgroundColor[3] = 255;
  Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  ASSERT_EQ(Graphics_ClearTarget(nullptr), 0);
  vzplat::Gpu_ForgetPresentedFrame();
  ASSERT_EQ(Graphics_ScreenFlip(), 0);
  vzplat::GpuFrame frame;
  ASSERT_TRUE(vzplat::Gpu_PresentedFrame(&frame));
  ASSERT_EQ(frame.width, 64);
  ASSERT_EQ(frame.height, 48);
  ASSERT_EQ(frame.pixels.size(), size_t{64} * 48 * 4);
  for (size_t i = 0; i < frame.pixels.size(); i += 4)
    ASSERT_EQ((std::vector<int>{frame.pixels[i], frame.pixels[i + 1], frame.pixels[i + 2]}),
              (std::vector<int>{30, 140, 250}))
        << "pixel " << i / 4;
  // The back screen reads back the same colour through the front's lock.
  EXPECT_EQ(static_cast<uint32_t>(Graphics_GetPixelColor(63, 47)) & 0xFFFFFFu, 0x1E8CFAu);
}

// A strip of 9000 x 2, wider than a Direct3D 9 texture (and than the software triangle took before),
// drawn turned a quarter over a 64 x 48 screen on the three renderers: each pixel shows the texel the
// exact mapping gives (column y x 9000 / 48, row 1 on the left half) where the pixel and its
// neighbours up and down lie in one of the strip's 1000-column blocks of one colour (green 20 a block) (a renderer
// samples a pixel at its centre or a corner, and the software triangle walks a mirrored row from
// the next pixel on), within a level (the software's product tables).
TEST(LongStrip, ATurnedStripWiderThanATextureIsDrawnOnEveryRenderer) {
  for (const int backend : {2, 1, 0}) {
    SCOPED_TRACE(backend);
    Window_ResetState();
    Graphics_ResetModuleState();
    vzplat::Gpu_SetHeadless(true);
    Window_ChangeWindowMode(1);
    Window_SetAlwaysRunFlag(1);
    if (backend == 0) Graphics_SetHardwareWanted(0);
    if (backend == 1) GraphicsHw_SetBackendType(1);
    Graphics_SetScreenMode(64, 48, 32, 60);
    ASSERT_EQ(System_Init(), 0);
    ASSERT_EQ(Graphics_GetApiType(), backend);
    BASEIMAGE strip{};
    ASSERT_EQ(BaseImage_MakeARGB8(9000, 2, &strip), 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 9000; ++x)
        static_cast<uint32_t*>(strip.Pixels)[int64_t(y) * strip.Pitch / 4 + x] =
            0xFF000000u | uint32_t(x / 1000 * 20) << 8 | (y ? 200u : 50u);
    const int g = Graphics_MakeGraphFromBaseImage(&strip, nullptr, 0, nullptr);
    BaseImage_Release(&strip);
    ASSERT_NE(g, -1);
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
    ASSERT_EQ(Graphics_ClearTarget(nullptr), 0);
    // The strip's top left at the screen's top right, its length down the screen.
    ASSERT_EQ(Graphics_DrawQuadGraphF(64, 0, 64, 48, 0, 48, 0, 0, g, 0), 0);
    int compared = 0;
    for (int sy = 0; sy < 48; ++sy) {
      const double top = (sy - 1) * 9000.0 / 48.0, bottom = (sy + 2) * 9000.0 / 48.0;
      if (top < 0 || std::floor(top / 1000) != std::floor(bottom / 1000)) continue;
      for (const int sx : {8, 56}) {
        const uint32_t got = static_cast<uint32_t>(Graphics_GetPixelColor(sx, sy));
        EXPECT_EQ(got >> 16 & 0xFF, 0u) << sx << "," << sy;
        EXPECT_NEAR(int(got >> 8 & 0xFF), int(top / 1000) * 20, 1) << sx << "," << sy;
        EXPECT_NEAR(int(got & 0xFF), sx < 32 ? 200 : 50, 1) << sx << "," << sy;
        ++compared;
      }
    }
    EXPECT_GE(compared, 30);
    Graphics_DeleteGraphHandle(g);
    System_End();
  }
  Window_ResetState();
  Graphics_ResetModuleState();
}

}  // namespace
}  // namespace VuZor
