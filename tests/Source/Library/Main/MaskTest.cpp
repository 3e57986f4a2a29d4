// The mask screen on the software path: mask images loaded and combined into it, fills, the bracket
// that lets a draw through only where the mask byte is 0, nesting and the deferred end, growth with
// the draw target, and what happens when memory runs out. Draws are made as the drawing front makes
// them: begin, a kernel into the software target, end.
#include "GraphicsTestUtil.h"
#include "PrivateFolder.h"
#include "VeRiru.h"
#include "VzASyncLoad.h"
#include "VzThread.h"
#include "VzBaseImageFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VuZor;

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzmasktest");

namespace {

constexpr uint32_t kBackground = 0x00102030;
constexpr uint32_t kInk = 0x00F0E0D0;

class Mask : public VzTest::GraphicsTest {
 protected:
  void SetUp() override {
    VzTest::GraphicsTest::SetUp();
    MemImg_SetScreen32Bit(1);
    ASSERT_EQ(Mask_Initialize(), 0);
    MemImg_Clear(&GraphicsSoftScreens.screen, nullptr, kBackground);
  }

  // A draw as the front makes it: bracketed while masking is in effect.
  void Draw(int left, int top, int right, int bottom, uint32_t color = kInk) {
    const bool masked = Mask_IsInEffect();
    if (masked) Mask_BeginDraw(left, top, right, bottom);
    const MEMIMG_RECT r{left, top, right, bottom};
    MemImg_DrawSolidRect(DrawState.softTarget, &r, color);
    if (masked) Mask_EndDraw(left, top, right, bottom);
  }

  uint32_t Pixel(const MEMIMG& image, int x, int y) {
    uint32_t v;
    std::memcpy(&v, image.pixels + y * image.store->pitch + x * 4, 4);
    return v;
  }
  uint32_t Screen(int x, int y) { return Pixel(GraphicsSoftScreens.screen, x, y) & 0xFFFFFF; }

  // A mask handle whose byte (x, y) is f(x, y).
  static int MakeMask(int width, int height, const std::function<uint8_t(int, int)>& f) {
    const int handle = Handle_Add(HANDLE_TYPE_MASK, 0, -1);
    auto* r = reinterpret_cast<MASK_RECORD*>(Handle_Lookup(handle));
    EXPECT_EQ(Mask_CreateSurface(&r->pixels, &r->pitch, width, height), 0);
    r->width = width;
    r->height = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) r->pixels[y * r->pitch + x] = f(x, y);
    return handle;
  }

  static uint8_t MaskByte(int x, int y) { return MaskState.maskPixels[y * MaskState.maskPitch + x]; }
};

// The worked example: a picture black on its left half and white on its right, copied into the mask
// screen, lets a draw over both halves show only on the left.
TEST_F(Mask, AHalfBlackPictureLetsTheDrawShowOnlyOnItsLeft) {
  BASEIMAGE picture{};
  ASSERT_EQ(BaseImage_MakeRGB8(64, 32, &picture), 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) BaseImage_SetPixelF(&picture, x, y, x < 32 ? 0 : 255, x < 32 ? 0 : 255, x < 32 ? 0 : 255, 255);
  ASSERT_EQ(BaseImage_SavePNG(u"halves.png", &picture, 6), 0);
  BaseImage_Release(&picture);

  const int mask = Mask_LoadImage("halves.png");
  ASSERT_GE(mask, 0);
  int w = 0, h = 0;
  EXPECT_EQ(Mask_QuerySize(mask, &w, &h), 0);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  EXPECT_EQ(MaskState.maskWidth, 640);
  EXPECT_EQ(Mask_DrawToScreen(100, 50, mask, 2), 0);
  Draw(90, 40, 180, 90);
  for (int y = 35; y < 95; ++y)
    for (int x = 85; x < 185; ++x) {
      const bool inDraw = x >= 90 && x < 180 && y >= 40 && y < 90;
      const bool underWhite = x >= 132 && x < 164 && y >= 50 && y < 82;
      ASSERT_EQ(Screen(x, y), inDraw && !underWhite ? kInk : kBackground) << x << "," << y;
    }
  EXPECT_EQ(Mask_DeleteHandle(mask), 0);
  EXPECT_EQ(Mask_QuerySize(mask, &w, &h), -1);
  EXPECT_EQ(Mask_LoadImage("missing.png"), -1);
}

// Queued loads hand the handle out at once and finish on first use; a failed one leaves no handle.
TEST_F(Mask, QueuedLoadsFinishOnFirstUse) {
  BASEIMAGE picture{};
  ASSERT_EQ(BaseImage_MakeRGB8(5, 3, &picture), 0);
  BaseImage_SetPixelF(&picture, 4, 2, 0x10, 0x20, 0x30, 255);
  ASSERT_EQ(BaseImage_SaveBMP(u"dot.bmp", &picture), 0);
  BaseImage_Release(&picture);
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  System_SetAsyncLoadFlag(1);
  const int good = Mask_LoadImage("dot.bmp");
  const int bad = Mask_LoadImage("none.bmp");
  System_SetAsyncLoadFlag(0);
  ASSERT_GE(good, 0);
  ASSERT_GE(bad, 0);
  int w = 0, h = 0;
  EXPECT_EQ(Mask_QuerySize(good, &w, &h), 0);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  const auto* r = reinterpret_cast<const MASK_RECORD*>(Handle_Lookup(good));
  EXPECT_EQ(r->pitch, 8);
  EXPECT_EQ(r->pixels[2 * 8 + 4], 0x30);  // the blue channel
  EXPECT_EQ(r->pixels[2 * 8 + 3], 0);
  // The loader thread deletes the failed handle; the unlocked lookup is only for handles no
  // other thread may delete, so the wait asks under the handle lock.
  for (int i = 0; i < 5000 && Handle_IsASyncLoading(bad) != -1; ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  EXPECT_EQ(Handle_Lookup(bad), nullptr);
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
}

// AND, OR and copy, at offsets that leave partial 4-byte groups, clipped to the draw area, against
// a byte-by-byte model; another mode changes nothing.
TEST_F(Mask, CombinesIntoTheMaskScreenAsTheModeSays) {
  ASSERT_EQ(Mask_MakeScreen(), 0);
  const int W = MaskState.maskWidth, H = MaskState.maskHeight;
  auto start = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) & 0xFF); };
  struct Case {
    int mode, x, y, width, height;
    RECT_I area;
  } cases[] = {
      {0, 3, 5, 13, 6, {0, 0, 640, 480}},  {1, 1, 2, 9, 4, {0, 0, 640, 480}},
      {2, -5, -3, 11, 7, {0, 0, 640, 480}}, {0, 630, 470, 20, 20, {0, 0, 640, 480}},
      {1, 10, 10, 30, 30, {12, 14, 33, 27}}, {2, 5, 5, 8, 8, {0, 0, 640, 480}},
      {3, 5, 5, 8, 8, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) MaskState.maskPixels[y * MaskState.maskPitch + x] = start(x, y);
    auto source = [](int x, int y) { return static_cast<uint8_t>(0x5A ^ (x * 31 + y * 3)); };
    const int handle = MakeMask(c.width, c.height, source);
    Graphics_SetClipArea(c.area.left, c.area.top, c.area.right, c.area.bottom);
    EXPECT_EQ(Mask_DrawToScreen(c.x, c.y, handle, c.mode), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        uint8_t expected = start(x, y);
        const bool covered = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height &&
                             x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
        if (covered) {
          const uint8_t s = source(x - c.x, y - c.y);
          expected = c.mode == 0 ? expected & s : c.mode == 1 ? expected | s : c.mode == 2 ? s : expected;
        }
        ASSERT_EQ(MaskByte(x, y), expected) << "mode " << c.mode << " at " << x << "," << y;
      }
    Mask_DeleteHandle(handle);
  }
  // Entirely outside the draw area: nothing changes, and a bad handle is refused.
  Graphics_SetClipArea(0, 0, 640, 480);
  const std::vector<uint8_t> before(MaskState.maskPixels, MaskState.maskPixels + MaskState.maskPitch * H);
  const int handle = MakeMask(4, 4, [](int, int) { return 0xFF; });
  EXPECT_EQ(Mask_DrawToScreen(640, 0, handle, 2), 0);
  EXPECT_EQ(Mask_DrawToScreen(-4, 10, handle, 1), 0);
  EXPECT_EQ(Mask_DrawToScreen(0x7FFFFFF0, 10, handle, 1), 0);
  EXPECT_EQ(std::memcmp(before.data(), MaskState.maskPixels, before.size()), 0);
  EXPECT_EQ(Mask_DrawToScreen(0, 0, handle + 1, 2), -1);
}

// The mask screen read out and put back: its bytes row by row, whatever the draw area and whatever
// its width; a size past the screen is refused for a read and cut to the screen for a write.
TEST_F(Mask, TheScreenIsReadOutAndPutBackAsItWas) {
  // A screen whose width is not a multiple of four keeps its rows further apart than its width.
  for (int cover : {640, 643}) {
    SCOPED_TRACE(cover);
    if (cover != 640) {
      ASSERT_EQ(Mask_Terminate(), 0);
      MaskState = MASK_STATE{};
      ASSERT_EQ(Mask_Initialize(), 0);
      DrawState.targetWidth = cover;
    }
    std::vector<uint8_t> bytes(8 * 8);
    int w = 0, h = 0;
    EXPECT_EQ(Mask_QueryScreenSize(&w, &h), -1);
    EXPECT_EQ(Mask_ReadScreen(bytes.data(), 8, 8), -1);
    EXPECT_EQ(Mask_WriteScreen(bytes.data(), 8, 8), -1);
    ASSERT_EQ(Mask_MakeScreen(), 0);
    ASSERT_EQ(Mask_QueryScreenSize(&w, &h), 0);
    EXPECT_EQ(w, MaskState.maskWidth);
    EXPECT_EQ(h, MaskState.maskHeight);
    auto pattern = [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 11) & 0xFF); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) MaskState.maskPixels[y * MaskState.maskPitch + x] = pattern(x, y);
    std::vector<uint8_t> all(static_cast<size_t>(w) * h);
    ASSERT_EQ(Mask_ReadScreen(all.data(), w, h), 0);
    for (int y = 0; y < h; y += 7)
      for (int x = 0; x < w; x += 3) ASSERT_EQ(all[static_cast<size_t>(y) * w + x], pattern(x, y)) << x << "," << y;
    EXPECT_EQ(Mask_ReadScreen(all.data(), w + 1, 1), -1);
    EXPECT_EQ(Mask_ReadScreen(all.data(), 1, h + 1), -1);

    // Put back into a cleared screen with a small draw area: every byte comes back.
    Mask_FillScreen(0);
    Graphics_SetClipArea(10, 10, 20, 20);
    EXPECT_EQ(Mask_WriteScreen(all.data(), w, h), 0);
    Graphics_SetClipArea(0, 0, 640, 480);
    for (int y = 0; y < h; y += 5)
      for (int x = 0; x < w; x += 3) ASSERT_EQ(MaskByte(x, y), pattern(x, y)) << x << "," << y;
    // Wider and taller than the screen: the top-left part is put, rows kept apart by the given width.
    std::vector<uint8_t> wide(static_cast<size_t>(w + 3) * (h + 2), 0x80);
    for (int x = 0; x < w + 3; ++x) wide[static_cast<size_t>(1) * (w + 3) + x] = 0x11;
    EXPECT_EQ(Mask_WriteScreen(wide.data(), w + 3, h + 2), 0);
    EXPECT_EQ(MaskByte(w - 1, 0), 0x80);
    EXPECT_EQ(MaskByte(0, 1), 0x11);
    EXPECT_EQ(MaskByte(w - 1, h - 1), 0x80);
    // What was put back masks the drawing: open bytes let the draw through.
    std::vector<uint8_t> open(static_cast<size_t>(w) * h, 0xFF);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) open[static_cast<size_t>(y) * w + x] = 0;
    EXPECT_EQ(Mask_WriteScreen(open.data(), w, h), 0);
    Draw(0, 0, 8, 8);
    EXPECT_EQ(Screen(3, 3), kInk);
    EXPECT_EQ(Screen(4, 3), kBackground);
  }
}

TEST_F(Mask, FillingWithOnesKeepsTheTargetAndWithZerosLetsEverythingThrough) {
  EXPECT_EQ(Mask_SetEnabled(1), -1);  // no mask screen yet
  EXPECT_EQ(Mask_FillScreen(1), -1);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  EXPECT_EQ(Mask_IsEnabled(), 1);
  EXPECT_EQ(DrawState.softTarget, &MaskState.scratchImage);
  EXPECT_EQ(Mask_FillScreen(1), 0);
  Draw(0, 0, 640, 480);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(Screen(x, y), kBackground) << x << "," << y;
  EXPECT_EQ(Mask_FillScreen(0), 0);
  Draw(0, 0, 640, 480);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 5) ASSERT_EQ(Screen(x, y), kInk) << x << "," << y;

  // Masking off: drawing goes to the target again; the mask screen stays.
  EXPECT_EQ(Mask_SetEnabled(0), 0);
  EXPECT_EQ(DrawState.softTarget, &GraphicsSoftScreens.screen);
  EXPECT_EQ(Mask_IsInEffect(), 0);
  EXPECT_EQ(Mask_DeleteScreen(), 0);
  EXPECT_EQ(MaskState.maskPixels, nullptr);
  EXPECT_EQ(Mask_IsEnabled(), 0);
}

// Mode 0 with an all-0 image clears the part it covers; mode 1 with an all-0xFF image sets it.
TEST_F(Mask, ClearingAndSettingARectangleOfTheMask) {
  ASSERT_EQ(Mask_MakeScreen(), 0);
  Mask_FillScreen(1);
  const int zeros = MakeMask(10, 10, [](int, int) { return 0; });
  const int ones = MakeMask(4, 4, [](int, int) { return 0xFF; });
  EXPECT_EQ(Mask_DrawToScreen(20, 20, zeros, 0), 0);
  EXPECT_EQ(Mask_DrawToScreen(23, 23, ones, 1), 0);
  Draw(0, 0, 64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool open = x >= 20 && x < 30 && y >= 20 && y < 30 && !(x >= 23 && x < 27 && y >= 23 && y < 27);
      ASSERT_EQ(Screen(x, y), open ? kInk : kBackground) << x << "," << y;
    }
}

// A draw whose own bracket runs inside another copies back once, at the outer end; a deferred end
// is made by the next masked draw or draw-area change, once.
TEST_F(Mask, NestedAndDeferredEndsCopyBackOnce) {
  ASSERT_EQ(Mask_MakeScreen(), 0);
  Mask_BeginDraw(0, 0, 100, 100);
  Draw(10, 10, 20, 20);
  EXPECT_EQ(Screen(15, 15), kBackground);  // still in the scratch image
  Mask_EndDraw(0, 0, 100, 100);
  EXPECT_EQ(Screen(15, 15), kInk);

  // The deferred end of a draw over the whole area.
  Mask_BeginDraw(0, 0, 640, 480);
  MaskState.pendingEnd = 1;
  const MEMIMG_RECT r{200, 200, 210, 210};
  MemImg_DrawSolidRect(DrawState.softTarget, &r, kInk);
  EXPECT_EQ(Screen(205, 205), kBackground);
  Graphics_SetClipArea(0, 0, 640, 480);
  EXPECT_EQ(Screen(205, 205), kInk);
  EXPECT_EQ(MaskState.pendingEnd, 0);
  EXPECT_EQ(MaskState.nestDepth, 0);
  // The next pair acts on its own again.
  Draw(300, 300, 310, 310);
  EXPECT_EQ(Screen(305, 305), kInk);

  // A deferred end when masking was switched off meanwhile still closes the bracket.
  Mask_BeginDraw(0, 0, 640, 480);
  MaskState.pendingEnd = 1;
  MaskState.inEffect = 0;
  Mask_EndPendingDraw();
  EXPECT_EQ(MaskState.nestDepth, 0);
  // An end without a begin leaves the count alone.
  Mask_EndDraw(0, 0, 10, 10);
  EXPECT_EQ(MaskState.nestDepth, 0);
}

// A larger draw target grows the mask screen: the old bytes stay at the top left, the new ones are
// 0, and what was drawn into the scratch image survives.
TEST_F(Mask, GrowingWithTheDrawTargetKeepsTheOldMask) {
  ASSERT_EQ(Mask_MakeScreen(), 0);
  const int ones = MakeMask(8, 8, [](int, int) { return 0xFF; });
  Mask_DrawToScreen(636, 476, ones, 2);
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  const int graph = Graphics_MakeGraphHandle(&p, 800, 600, 0, 0, 0, 0, nullptr);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(Graphics_SetDrawTarget(graph), 0);
  EXPECT_EQ(MaskState.maskWidth, 800);
  EXPECT_EQ(MaskState.maskHeight, 600);
  EXPECT_EQ(MaskState.maskPitch, 800);
  EXPECT_EQ(MaskByte(639, 479), 0xFF);
  EXPECT_EQ(MaskByte(640, 479), 0);
  EXPECT_EQ(MaskByte(639, 480), 0);
  EXPECT_EQ(MaskByte(635, 475), 0);
  EXPECT_EQ(MaskState.scratchImage.width, 800);
  EXPECT_EQ(DrawState.softTarget, &MaskState.scratchImage);
  // The graph is drawn through the mask as the screen was.
  MEMIMG& image = Graphics_GetGraphRecord(graph)->Image;
  MemImg_Clear(&image, nullptr, kBackground);
  Draw(630, 470, 700, 500);
  EXPECT_EQ(Pixel(image, 635, 475) & 0xFFFFFF, kInk);
  EXPECT_EQ(Pixel(image, 637, 477) & 0xFFFFFF, kBackground);
  EXPECT_EQ(Pixel(image, 690, 490) & 0xFFFFFF, kInk);
}

// Growing allocates first: when the memory is not there the old mask stays in effect; a mask screen
// whose scratch image cannot be made never sends drawing to one.
TEST_F(Mask, FailedGrowthKeepsTheOldScreenAndNoScratchMeansNoMasking) {
  ASSERT_EQ(Mask_MakeScreen(), 0);
  Mask_FillScreen(1);
  uint8_t* const old = MaskState.maskPixels;
  EXPECT_EQ(Mask_CreateScreen(1, 70000, 70000), -1);   // more than the heap hands out
  EXPECT_EQ(Mask_CreateScreen(1, 20000, 480), -1);     // wider than a memory image may be
  EXPECT_EQ(MaskState.maskPixels, old);
  EXPECT_EQ(MaskState.maskWidth, 640);
  EXPECT_EQ(MaskState.inEffect, 1);
  EXPECT_EQ(DrawState.softTarget, &MaskState.scratchImage);
  Draw(0, 0, 64, 64);
  EXPECT_EQ(Screen(10, 10), kBackground);

  // The scratch image gone: masking is requested but the software renderer draws straight on.
  MemImg_Release(&MaskState.scratchImage);
  MaskState.scratchImage = MEMIMG{};
  EXPECT_EQ(Mask_SetEnabled(1), 0);
  EXPECT_EQ(DrawState.softTarget, &GraphicsSoftScreens.screen);
  Draw(0, 0, 64, 64);
  EXPECT_EQ(Screen(10, 10), kInk);
  // A later size request makes it again.
  EXPECT_EQ(Mask_CreateScreen(1, 320, 240), 0);
  EXPECT_TRUE(MemImg_IsValid(&MaskState.scratchImage));
}

// The mask covers the larger of the screen and the current draw target, and a released screen
// sends drawing back to the target.
TEST_F(Mask, TheScreenCoversTheDrawTargetAndAReleaseLeavesNoDanglingTarget) {
  GRAPH_CREATE_PARAMS p;
  Graphics_InitGraphCreateParams(&p);
  const int graph = Graphics_MakeGraphHandle(&p, 1000, 300, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(Graphics_SetDrawTarget(graph), 0);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  EXPECT_EQ(MaskState.maskWidth, 1000);
  EXPECT_EQ(MaskState.maskHeight, 480);
  EXPECT_EQ(DrawState.softTarget, &MaskState.scratchImage);
  EXPECT_EQ(Mask_ReleaseScreen(), 0);
  EXPECT_EQ(DrawState.softTarget, &Graphics_GetGraphRecord(graph)->Image);
  EXPECT_EQ(Mask_FillScreen(0), -1);
  Mask_BeginDraw(0, 0, 10, 10);  // harmless without a mask screen
  Mask_EndDraw(0, 0, 10, 10);
  EXPECT_EQ(Mask_RecreateScreen(), 0);
  EXPECT_EQ(MaskState.maskWidth, 1000);
  EXPECT_EQ(DrawState.softTarget, &MaskState.scratchImage);
}

// 16-bit screens copy two-byte pixels through the mask.
TEST_F(Mask, SixteenBitPixelsGoThroughTheMask) {
  MemImg_Release(&GraphicsSoftScreens.screen);
  MemImg_SetScreen32Bit(0);
  ASSERT_EQ(MemImg_CreateDefault(&GraphicsSoftScreens.screen, 640, 480, MEMIMG_COLOR_16), 0);
  MemImg_Clear(&GraphicsSoftScreens.screen, nullptr, 0x1234);
  ASSERT_EQ(Mask_MakeScreen(), 0);
  const int ones = MakeMask(3, 1, [](int, int) { return 0x80; });
  Mask_DrawToScreen(5, 0, ones, 2);
  Draw(0, 0, 10, 1, 0xF800);
  for (int x = 0; x < 12; ++x) {
    uint16_t v;
    std::memcpy(&v, GraphicsSoftScreens.screen.pixels + x * 2, 2);
    EXPECT_EQ(v, x < 10 && (x < 5 || x >= 8) ? 0xF800 : 0x1234) << x;
  }
}

}  // namespace
