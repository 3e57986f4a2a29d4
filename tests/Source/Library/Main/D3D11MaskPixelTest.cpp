// The mask on Direct3D 11, on the hardware device headless on EGL with the library started as a
// program starts it: the mask textures at the mask screen's exact size, masked drawing where the mask
// byte is 0 and the target kept elsewhere, and growing the mask screen while masking.
#include <gtest/gtest.h>

#include "D3D11HeadlessTestUtil.h"
#include "PrivateFolder.h"
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruD3D11Mask.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzBaseImage.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzMaskHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "VzWindowPublic.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11maskpixeltest");

class D3D11MaskPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    d3d11_test::StartHeadlessLibrary(640, 480);
    if (HasFatalFailure()) return;
    Graphics_SetDrawTarget(DRAW_SCREEN_BACK);
  }
  void TearDown() override {
    System_End();
    Window_ResetState();
    Graphics_ResetModuleState();
  }
  static int Pixel(int x, int y) { return Graphics_GetPixelColor(x, y) & 0xFFFFFF; }
  static int Red() { return int(BaseImage_GetScreenColor(255, 0, 0)); }
  static int Blue() { return int(BaseImage_GetScreenColor(0, 0, 255)); }
  static void Texture2DSize(ID3D11Texture2D* t, int* w, int* h, DXGI_FORMAT* f) {
    D3D11_TEXTURE2D_DESC d{};
    Graphics_D3D11_Texture2DGetDesc(t, &d);
    *w = int(d.Width);
    *h = int(d.Height);
    *f = d.Format;
  }
};

TEST_F(D3D11MaskPixels, MaskTexturesKeepTheScreenSizeAndDrawWhereTheMaskIsZero) {
  Graphics_DrawFilledBox(0, 0, 640, 480, Blue());
  ASSERT_EQ(Mask_MakeScreen(), 0);
  int w = 0, h = 0;
  DXGI_FORMAT f{};
  ASSERT_NE(D3D11Mask.image, nullptr);
  Texture2DSize(D3D11Mask.image, &w, &h, &f);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(f, DXGI_FORMAT_R8_UNORM);
  ASSERT_NE(D3D11MaskDrawSurface.texture, nullptr);
  Texture2DSize(D3D11MaskDrawSurface.texture, &w, &h, &f);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  // All 0: as unmasked.
  Mask_FillScreen(0);
  Graphics_DrawFilledBox(10, 10, 20, 20, Red());
  // All 0xFF: the target keeps its pixels.
  Mask_FillScreen(1);
  Graphics_DrawFilledBox(30, 10, 40, 20, Red());
  Mask_SetEnabled(0);
  EXPECT_EQ(Pixel(15, 15), Red() & 0xFFFFFF);
  EXPECT_EQ(Pixel(9, 15), Blue() & 0xFFFFFF);
  EXPECT_EQ(Pixel(35, 15), Blue() & 0xFFFFFF);
}

TEST_F(D3D11MaskPixels, APartialMaskDrawsWhereItsByteIsZeroAndKeepsTheTargetWhereverItIsNot) {
  Graphics_DrawFilledBox(0, 0, 640, 480, Blue());
  ASSERT_EQ(Mask_MakeScreen(), 0);
  Mask_FillScreen(1);
  // Cells of 0 among bytes from 1 up, as a mask made from a picture has them.
  static const uint8_t kBytes[6] = {0, 0x01, 0x7F, 0, 0x80, 0xFF};
  auto byte = [](int x, int y) { return kBytes[(x / 3 + y / 2) % 6]; };
  constexpr int kRight = 40, kBottom = 24;
  for (int y = 0; y < kBottom; ++y)
    for (int x = 0; x < kRight; ++x) MaskState.maskPixels[size_t(y) * size_t(MaskState.maskPitch) + size_t(x)] = byte(x, y);
  const RECT_I area{0, 0, kRight, kBottom};
  ASSERT_EQ(MaskHw_UpdateTexture(&area), 0);
  Graphics_DrawFilledBox(2, 1, kRight, kBottom, Red());
  Mask_SetEnabled(0);
  int wrong = 0;
  for (int y = 0; y < kBottom; ++y)
    for (int x = 0; x < kRight; ++x) {
      const bool drawn = x >= 2 && y >= 1 && byte(x, y) == 0;
      if (Pixel(x, y) != ((drawn ? Red() : Blue()) & 0xFFFFFF) && ++wrong <= 4)
        ADD_FAILURE() << "(" << x << ", " << y << ") with the mask byte " << int(byte(x, y));
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(D3D11MaskPixels, GrowingTheMaskWhileMaskingKeepsTheDrawingAndRebindsTheTarget) {
  Graphics_DrawFilledBox(0, 0, 640, 480, Blue());
  ASSERT_EQ(Mask_MakeScreen(), 0);
  Mask_FillScreen(0);
  ID3D11Texture2D* before = D3D11MaskDrawSurface.texture;
  // A masked draw begun and not yet ended: its pixels sit in the drawing texture.
  Mask_BeginDraw(0, 0, 640, 480);
  Graphics_DrawFilledBox(10, 10, 20, 20, Red());
  GraphicsHw_FlushVertexBatch(0);
  ASSERT_EQ(Mask_CreateScreen(1, 800, 600), 0);
  EXPECT_NE(D3D11MaskDrawSurface.texture, before);
  int w = 0, h = 0;
  DXGI_FORMAT f{};
  Texture2DSize(D3D11MaskDrawSurface.texture, &w, &h, &f);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(D3D11State.targetView[0], D3D11MaskDrawSurface.targetView);
  Mask_EndDraw(0, 0, 640, 480);
  Mask_SetEnabled(0);
  EXPECT_EQ(Pixel(15, 15), Red() & 0xFFFFFF);
  EXPECT_EQ(Pixel(25, 15), Blue() & 0xFFFFFF);
}

}  // namespace
}  // namespace VuZor
