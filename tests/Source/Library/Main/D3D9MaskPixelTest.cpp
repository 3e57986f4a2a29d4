// The mask on Direct3D 9, on the hardware device headless on EGL: power-of-two mask textures, the mask
// bytes in each of the three alpha formats, and a masked draw that keeps the drawing where the mask
// byte is 0 and the target elsewhere, with programmable shaders and with the fixed-function stages.
#include <gtest/gtest.h>

#include <vector>

#include "D3D11HeadlessTestUtil.h"
#include "D3D9TestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruCapture.h"
#include "VzBaseImage.h"
#include "RoVirozeru.h"
#include "RoVirozeruD3D9Mask.h"
#include "VeRiru.h"
#include "Windows/VzMaskHw.h"

namespace VuZor {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kTarget = 0xFF2040C0;

// The drawing's colour at a pixel: four bands across, two down, so a misplaced sample shows.
uint32_t Drawn(int x, int y) {
  static const uint32_t kBands[8] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF00FFFF,
                                     0xFFFF00FF, 0xFF808080, 0xFF402010, 0xFFFFFFFF};
  return kBands[(x * 4 / kWidth) + 4 * (y * 2 / kHeight)];
}

// The mask byte at a pixel: small cells of 0 (draw) and of bytes that keep the target, among them
// the ones a picture gives between 1 and 127, whose top bit (A1R5G5B5's alpha) or top four bits
// (A4R4G4B4's) are 0; the last column and row open so the texture's far edge is sampled too.
uint8_t MaskByte(int x, int y) {
  if (x == kWidth - 1 || y == kHeight - 1) return 0;
  static const uint8_t kBytes[7] = {0, 0xFF, 0x80, 0x01, 0x0F, 0x10, 0x7F};
  return kBytes[(x / 7 + y / 5) % 7];
}

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9maskpixeltest");

void TextureSize(IDirect3DTexture9* t, int* w, int* h, D3DFORMAT* f) {
  D3DSURFACE_DESC d{};
  t->GetLevelDesc(0, &d);
  *w = int(d.Width);
  *h = int(d.Height);
  *f = d.Format;
}

class D3D9MaskPixels : public ::testing::Test {
 protected:
  void Make(const std::string& script) {
    vzplat::Gpu_SetHeadless(true);
    std::string error;
    ASSERT_TRUE(vzplat::Gpu_D3D9Script(script, &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(kWidth, kHeight), "") << "no GL on EGL";
    mask_.assign(size_t(kWidth) * kHeight, 0);
    MaskState.maskPixels = mask_.data();
    MaskState.maskWidth = kWidth;
    MaskState.maskHeight = kHeight;
    MaskState.maskPitch = kWidth;
    MaskState.inEffect = 0;
    DrawState.renderTarget[0] = DRAW_SCREEN_BACK;
  }
  void TearDown() override {
    MaskHw_ReleaseAll();
    MaskState = MASK_STATE{};
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_D3D9Script("");
  }
  // One masked draw over the whole screen: the drawing's bands into the mask's drawing texture.
  static void MaskedDraw() {
    const RECT_I all{0, 0, kWidth, kHeight};
    MaskState.inEffect = 1;
    MaskHw_SelectDrawTarget();
    MaskHw_BeginMaskedDraw(&all);
    for (int i = 0; i < 8; ++i) {
      const RECT r{i % 4 * kWidth / 4, i / 4 * kHeight / 2, (i % 4 + 1) * kWidth / 4, (i / 4 + 1) * kHeight / 2};
      Graphics_D3D9_DeviceColorFill(D3D9Mask.drawingSurface, &r, Drawn(r.left, r.top));
    }
    MaskHw_DrawMaskedScreen(&all);
    MaskState.inEffect = 0;
    MaskHw_SelectDrawTarget();
  }
  // Pixels that differ from the expected ones (the drawing where `open`, else the target), the first
  // few described.
  static int Mismatches(const std::vector<uint32_t>& pixels, bool (*open)(int, int), std::string* first) {
    int bad = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t want = (open(x, y) ? Drawn(x, y) : kTarget) & 0xFFFFFF;
        const uint32_t got = pixels[size_t(y) * kWidth + x] & 0xFFFFFF;
        if (got != want && bad++ < 3) {
          *first += '(';
          *first += std::to_string(x) + ", " + std::to_string(y) + ") " + std::to_string(got) + " not " +
                    std::to_string(want) + "; ";
        }
      }
    return bad;
  }
  std::vector<uint8_t> mask_;
};

TEST_F(D3D9MaskPixels, TexturesArePowersOfTwoAndEachAlphaFormatMasksAsTheSoftwareDoes) {
  for (const char* script : {"", "d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n"}) {
    SCOPED_TRACE(*script ? "fixed-function stages" : "shader model 3.0");
    Make(script);
    ASSERT_EQ(Graphics_D3D9_MaskAlphaFormat(), D3DFMT_A8R8G8B8);
    for (D3DFORMAT alpha : {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}) {
      SCOPED_TRACE(alpha);
      D3D9DeviceInfo.TextureFormats[50] = alpha;
      ASSERT_EQ(MaskHw_CreateScreenStage1(kWidth, kHeight), 0);
      ASSERT_NE(D3D9Mask.image, nullptr);
      ASSERT_NE(D3D9Mask.drawingSurface, nullptr);
      int w = 0, h = 0;
      D3DFORMAT f{};
      TextureSize(D3D9Mask.image, &w, &h, &f);
      EXPECT_EQ(w, 1024);
      EXPECT_EQ(h, 512);
      EXPECT_EQ(f, alpha);
      TextureSize(D3D9Mask.drawing, &w, &h, &f);
      EXPECT_EQ(w, 1024);
      EXPECT_EQ(h, 512);
      EXPECT_EQ(f, Graphics_D3D9_MaskColorFormat());

      // The mask bytes, written through the draw area's rectangle.
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) mask_[size_t(y) * kWidth + x] = MaskByte(x, y);
      const RECT_I all{0, 0, kWidth, kHeight};
      ASSERT_EQ(MaskHw_UpdateTexture(&all), 0);
      Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, kTarget, 1.0f, 0);
      MaskedDraw();
      std::string first;
      EXPECT_EQ(Mismatches(d3d9_test::BackBufferPixels(), [](int x, int y) { return MaskByte(x, y) == 0; }, &first), 0)
          << first;

      // All 0xFF keeps the target; all 0 draws everywhere, as an unmasked draw.
      MaskHw_FillScreen(1);
      Graphics_D3D9_DeviceClear(0, nullptr, D3DCLEAR_TARGET, kTarget, 1.0f, 0);
      MaskedDraw();
      first.clear();
      EXPECT_EQ(Mismatches(d3d9_test::BackBufferPixels(), [](int, int) { return false; }, &first), 0) << first;
      MaskHw_FillScreen(0);
      MaskedDraw();
      first.clear();
      EXPECT_EQ(Mismatches(d3d9_test::BackBufferPixels(), [](int, int) { return true; }, &first), 0) << first;
      MaskHw_ReleaseAll();
    }
    TearDown();
  }
}

TEST_F(D3D9MaskPixels, GrowingKeepsTheDrawingAndRebindsTheTargetSlot) {
  Make("");
  ASSERT_EQ(MaskHw_CreateScreenStage1(300, 200), 0);
  int w = 0, h = 0;
  D3DFORMAT f{};
  TextureSize(D3D9Mask.drawing, &w, &h, &f);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  MaskState.inEffect = 1;
  MaskHw_SelectDrawTarget();
  ASSERT_EQ(D3D9State.renderTargets[0], D3D9Mask.drawingSurface);
  const RECT r{10, 10, 20, 20};
  Graphics_D3D9_DeviceColorFill(D3D9Mask.drawingSurface, &r, 0xFFFF0000);

  MaskHw_ReleaseScreenSurfaces();
  ASSERT_EQ(MaskHw_CreateScreenStage1(kWidth, kHeight), 0);
  ASSERT_EQ(MaskHw_CreateScreenStage2(300, 200), 0);
  EXPECT_EQ(D3D9Mask.savedDrawing, nullptr);
  EXPECT_EQ(D3D9State.renderTargets[0], D3D9Mask.drawingSurface);
  // The earlier drawing came along into the larger texture.
  IDirect3DSurface9* copy = nullptr;
  ASSERT_EQ(D3D9Platform.Device->CreateOffscreenPlainSurface(1024, 512, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy,
                                                            nullptr),
            D3D_OK);
  ASSERT_EQ(D3D9Platform.Device->GetRenderTargetData(D3D9Mask.drawingSurface, copy), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto at = [&](int x, int y) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4) &
           0xFFFFFF;
  };
  EXPECT_EQ(at(15, 15), 0xFF0000u);
  EXPECT_NE(at(25, 15), 0xFF0000u);
  copy->UnlockRect();
  copy->Release();
  MaskState.inEffect = 0;
  MaskHw_SelectDrawTarget();
}

// The library started on Direct3D 9: the front's draws masked through these bodies.
class D3D9MaskFront : public ::testing::Test {
 protected:
  void SetUp() override { d3d11_test::StartHeadlessLibrary(640, 480, 1); }
  void TearDown() override {
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  static int Pixel(int x, int y) { return Graphics_GetPixelColor(x, y) & 0xFFFFFF; }
};

TEST_F(D3D9MaskFront, MaskedDrawsShowWhereTheMaskIsZero) {
  const int blue = int(BaseImage_GetScreenColor(0, 0, 255)), red = int(BaseImage_GetScreenColor(255, 0, 0));
  Graphics_DrawFilledBox(0, 0, 640, 480, blue);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  int w = 0, h = 0;
  D3DFORMAT f{};
  ASSERT_NE(D3D9Mask.drawing, nullptr);
  TextureSize(D3D9Mask.drawing, &w, &h, &f);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 512);
  // All 0: as unmasked; all 0xFF: the target keeps its pixels.
  Mask_FillScreen(0);
  Graphics_DrawFilledBox(10, 10, 20, 20, red);
  Mask_FillScreen(1);
  Graphics_DrawFilledBox(30, 10, 40, 20, red);
  Mask_SetEnabled(0);
  EXPECT_EQ(Pixel(15, 15), red & 0xFFFFFF);
  EXPECT_EQ(Pixel(9, 15), blue & 0xFFFFFF);
  EXPECT_EQ(Pixel(35, 15), blue & 0xFFFFFF);
}

}  // namespace
}  // namespace VuZor
