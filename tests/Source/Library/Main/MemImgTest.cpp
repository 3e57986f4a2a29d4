// Memory images, rectangle clipping, the draw state's tables and the run table.
#include "MemImgTestUtil.h"
#include "VzBaseImage.h"
#include "VzMemory.h"
#include "vzplat/WinUser.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace VuZor;
using namespace memimg_test;

namespace {

// Drives the software memory images from creation through fills, run tables and transfers, and
// compares pixels and store fields with values worked out by hand. Img and Base own what a test
// creates and release it when the scope ends. The draw state is one global that tests change
// without putting it back, so a test that draws sets mode, brightness and clip first. The lookup
// tables are filled once per process through InitTables. Run tables are read back through
// RowCodes, which turns one row of the packed bytes into a vector.
TEST(ClipRect, ClampsEachEdgeAndNeverReverses) {
  struct Case {
    MEMIMG_RECT r, want;
  } cases[] = {
      {{50, 50, 40, 60}, {50, 50, 50, 60}},
      {{-10, -10, 200, 200}, {0, 0, 100, 100}},
      {{150, 10, 160, 20}, {100, 10, 100, 20}},
      {{-30, -30, -20, -20}, {0, 0, 0, 0}},
      {{10, 20, 30, 40}, {10, 20, 30, 40}},
  };
  const MEMIMG_RECT c = {0, 0, 100, 100};
  // The first case comes in reversed, with right 40 below left 50, and right is raised to 50, so
  // the result is empty instead of having a negative width. The third lies wholly to the right of
  // the clip: both its edges land on 100, which is empty too.
  for (const Case& k : cases) {
    MEMIMG_RECT r = k.r;
    EXPECT_EQ(Graphics_ClipRect(&r, &c), 0);
    EXPECT_EQ(r.left, k.want.left);
    EXPECT_EQ(r.top, k.want.top);
    EXPECT_EQ(r.right, k.want.right);
    EXPECT_EQ(r.bottom, k.want.bottom);
  }
}

TEST(MemImg, CreateSetsPitchBytesAndFlags) {
  // A pitch of -1 asks for rows rounded up to 16 bytes: 100 pixels of 2 bytes are 200, stored as
  // 208. A given pitch such as 300 is kept unrounded. Palette use needs type 1 and wins over alpha
  // when both are asked for; type 2 takes neither, and type 0 with alpha grows to 4 bytes a pixel.
  struct Case {
    int w, h, pitch, type, palette, alpha;
    int wantPitch, wantBpp, wantPalette, wantAlpha;
  } cases[] = {
      {100, 10, -1, 0, 0, 0, 208, 2, 0, 0}, {12, 1, -1, 0, 0, 0, 32, 2, 0, 0}, {4, 1, -1, 2, 0, 0, 16, 1, 0, 0},
      {128, 1, -1, 0, 0, 0, 256, 2, 0, 0},  {100, 2, 300, 0, 0, 0, 300, 2, 0, 0}, {5, 5, -1, 0, 0, 1, 32, 4, 0, 1},
      {5, 5, -1, 1, 1, 0, 16, 1, 1, 0},      {5, 5, -1, 2, 1, 1, 16, 1, 0, 0},     {5, 5, -1, 3, 1, 0, 16, 2, 0, 0},
      {5, 5, -1, 1, 1, 1, 16, 1, 1, 0},      {5, 5, -1, 1, 0, 1, 32, 4, 0, 1},
  };
  for (const Case& k : cases) {
    MEMIMG m{};
    ASSERT_EQ(MemImg_Create(&m, k.w, k.h, k.pitch, 7, k.type, k.palette, k.alpha, 0, nullptr), 0);
    EXPECT_EQ(m.store->pitch, k.wantPitch) << k.w;
    EXPECT_EQ(m.store->bytesPerPixel, k.wantBpp);
    EXPECT_EQ(m.store->format->BytesPerPixel, k.wantBpp);
    EXPECT_EQ(m.store->usePalette, k.wantPalette);
    EXPECT_EQ(m.store->useAlpha, k.wantAlpha);
    EXPECT_EQ(m.store->palette != nullptr, k.wantPalette == 1);
    EXPECT_EQ(m.store->useColorKey, 1);
    EXPECT_EQ(m.store->colorKey, 7u);
    EXPECT_EQ(m.store->refCount, 1);
    EXPECT_EQ(m.pixels, m.store->pixelBuffer);
    EXPECT_EQ(MemImg_IsValid(&m), 1);
    MemImg_Release(&m);
    EXPECT_EQ(MemImg_IsValid(&m), 0);
    EXPECT_EQ(m.store, nullptr);
  }
}

TEST(MemImg, CreateRefusesTwiceAndSizesBeyondTheCaps) {
  Img a(4, 4, 1);
  MEMIMG_STORE* store = a->store;
  // An image that already has a store is refused before anything in it changes. Replacing the
  // store here would lose the first one together with its reference count.
  EXPECT_EQ(MemImg_Create(a.get(), 8, 8, -1, 0, 1, 0, 0, 0, nullptr), -1);
  EXPECT_EQ(a->store, store);
  EXPECT_EQ(a->width, 4);
  // Products of sizes from files would wrap in 32 bits; they are refused instead.
  const int refused[][3] = {{MEMIMG_MAX_SIDE + 1, 1, -1}, {1, -5, -1}, {16384, 16384, 65540}, {70000, 70000, -1},
                            {10, 10, 4}, {10, 10, -2}};
  // Type 1 takes 4 bytes a pixel, so a row of 10 needs 40 bytes and a pitch of 4 would lay the
  // rows over each other. The value -1 means the default pitch; -2 has no such meaning and is
  // refused.
  for (const auto& k : refused) {
    MEMIMG m{};
    EXPECT_EQ(MemImg_Create(&m, k[0], k[1], k[2], 0, 1, 0, 0, 0, nullptr), -1) << k[0] << "x" << k[1];
    EXPECT_EQ(MemImg_IsValid(&m), 0);
    VZ_FREE(m.store);
  }
}

TEST(MemImg, BorrowedBufferIsUsedAndNeverFreed) {
  std::vector<uint32_t> buffer(64, 0xABCDEF01u);
  MEMIMG m{};
  // Eight pixels of 4 bytes make the pitch of 32, and eight such rows are 256 bytes, exactly the
  // 64 words of the buffer. A larger pitch or height would run past the caller's memory.
  ASSERT_EQ(MemImg_Create(&m, 8, 8, 32, 0, 1, 0, 0, 0, buffer.data()), 0);
  EXPECT_EQ(m.store->borrowedPixels, 1);
  EXPECT_EQ(m.pixels, reinterpret_cast<uint8_t*>(buffer.data()));
  MemImg_Release(&m);
  EXPECT_EQ(buffer[63], 0xABCDEF01u);  // still ours, still intact
}

TEST(MemImg, DeriveSharesTheStoreAndRefusesRectanglesOutside) {
  Img parent(10, 6, 1);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 10; x++) parent.set(x, y, uint32_t(y * 100 + x));
  MEMIMG child{};
  MemImg_Derive(&child, parent.get(), 2, 3, 5, 2);
  ASSERT_EQ(MemImg_IsValid(&child), 1);
  EXPECT_EQ(parent->store->refCount, 2);
  uint32_t v;
  // One pitch plus 4 bytes is the child's pixel (1, 1). The child starts at (2, 3), so this is the
  // parent's (3, 4), filled with 4 * 100 + 3. The step down is the parent's pitch because the two
  // share one store.
  std::memcpy(&v, child.pixels + child.store->pitch + 4, 4);
  EXPECT_EQ(v, 403u);

  MEMIMG whole{};
  MemImg_Derive(&whole, parent.get(), 0, 0, 10, 6);
  EXPECT_EQ(MemImg_IsValid(&whole), 1);
  MemImg_Release(&whole);

  const int refused[][4] = {{0, 0, 11, 6}, {-1, 0, 2, 2}, {0, -1, 2, 2}, {5, 0, 6, 1}, {0, 4, 1, 3}};
  // The last two cases start inside and end one too far: 5 + 6 is 11 of 10 columns, 4 + 3 is 7 of
  // 6 rows. The refusal is read from the image itself, whose tag and store stay zero.
  for (const auto& k : refused) {
    MEMIMG d{};
    MemImg_Derive(&d, parent.get(), k[0], k[1], k[2], k[3]);
    EXPECT_EQ(d.initTag, 0u);
    EXPECT_EQ(d.store, nullptr);
  }
  // Still the parent and the child: the released whole view gave its reference back, and the
  // refused ones took none.
  EXPECT_EQ(parent->store->refCount, 2);
  MemImg_Release(&child);
  EXPECT_EQ(parent->store->refCount, 1);
  EXPECT_EQ(parent.px(9, 5), 509u);  // the parent's pixels outlive the derived view
}

TEST(MemImg, ClearFillsTheClippedRectangleInEachPixelSize) {
  for (int type : {0, 1, 2}) {
    Img img(6, 4, type);
    MemImg_Clear(img.get(), nullptr, 0);
    MEMIMG_RECT r = {4, -3, 10, 2};
    MemImg_Clear(img.get(), &r, 0xA1B2C3D4u);
    // Left 7 is already past the width of 6, so clipping leaves nothing and this fill must not
    // touch the last column. The rectangle before it shrinks to columns 4 and 5 of rows 0 and 1.
    MEMIMG_RECT outside = {7, 0, 9, 4};
    MemImg_Clear(img.get(), &outside, 0x55555555u);
    const uint32_t full = type == 0 ? 0xC3D4u : (type == 1 ? 0xA1B2C3D4u : 0xD4u);
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 6; x++) EXPECT_EQ(img.px(x, y), (x >= 4 && y < 2) ? full : 0u) << type << " " << x << "," << y;
  }
  // A value of one repeated byte is filled byte-wise, whole rows or a part of each; the pixel's
  // size decides which bytes count.
  for (int type : {0, 1})
    for (uint32_t v : {0xFFFFFFFFu, 0x12345656u, 0x56565656u, 0x00565656u}) {
      // 0x12345656 is one repeated byte to a 16-bit pixel, which keeps 0x5656, but not to a 32-bit
      // pixel. 0x00565656 differs in its top byte alone, so a byte-wise fill chosen by the low
      // bytes would put 0x56 there as well.
      Img img(7, 3, type);
      MemImg_Clear(img.get(), nullptr, 0x0F0F0F0Fu);
      const MEMIMG_RECT part = {1, 1, 5, 3};
      MemImg_Clear(img.get(), &part, v);
      const uint32_t size = type == 0 ? 0xFFFFu : 0xFFFFFFFFu;
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
          EXPECT_EQ(img.px(x, y), ((x >= 1 && x < 5 && y >= 1) ? v : 0x0F0F0F0Fu) & size) << type << " " << std::hex << v;
    }
  // 32-bit rows wide enough for the long stores: starts off their alignment, ends inside them,
  // and whole rows without gaps as one block (a width of 64 pixels has no padding).
  for (int width : {64, 70})
    for (MEMIMG_RECT part : {MEMIMG_RECT{0, 0, width, 3}, MEMIMG_RECT{1, 1, width - 2, 3}, MEMIMG_RECT{3, 0, 40, 2}}) {
      // Seventy pixels are 280 bytes in a pitch of 288, which leaves 8 bytes between rows.
      // Starting at column 1 or 3 puts the first pixel 4 or 12 bytes into the row.
      Img img(width, 3, 1);
      MemImg_Clear(img.get(), nullptr, 0x01020304u);
      MemImg_Clear(img.get(), &part, 0xA1B2C3D4u);
      int wrong = 0;
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < width; x++) {
          const bool in = x >= part.left && x < part.right && y >= part.top && y < part.bottom;
          wrong += img.px(x, y) != (in ? 0xA1B2C3D4u : 0x01020304u);
        }
      EXPECT_EQ(wrong, 0) << width << " from " << part.left << "," << part.top;
    }
}

TEST(MemImg, FormatsAreSharedAndCarryTheLayouts) {
  // The arguments are type, alpha, palette, whereas MemImg_Create takes palette before alpha;
  // swapping them picks another layout without an error. Equal arguments give the same object, so
  // formats can be compared by pointer.
  const COLOR_FORMAT* f16 = MemImg_GetFormat(0, 0, 0);
  EXPECT_EQ(f16, MemImg_GetFormat(0, 0, 0));
  EXPECT_EQ(f16->BitDepth, 16);
  EXPECT_EQ(f16->RedMask, 0xF800u);
  EXPECT_EQ(f16->GreenMask, 0x07E0u);
  const COLOR_FORMAT* f16a = MemImg_GetFormat(0, 1, 0);
  EXPECT_EQ(f16a->BytesPerPixel, 4);
  // With alpha, the 16-bit colour stays in the low two bytes and alpha takes the third, hence this
  // mask and the 4 bytes per pixel.
  EXPECT_EQ(f16a->AlphaMask, 0xFF0000u);
  const COLOR_FORMAT* f32a = MemImg_GetFormat(1, 1, 0);
  EXPECT_EQ(f32a->AlphaMask, 0xFF000000u);
  EXPECT_EQ(MemImg_GetFormat(1, 0, 1)->BytesPerPixel, 1);
  const COLOR_FORMAT* g8 = MemImg_GetFormat(2, 0, 0);
  EXPECT_EQ(g8->BytesPerPixel, 1);
  EXPECT_EQ(g8->RedMask, 0xFFu);
  EXPECT_EQ(g8->FillMask, 0u);
  EXPECT_EQ(MemImg_GetFormat(3, 0, 0)->BytesPerPixel, 2);
  EXPECT_EQ(MemImg_GetFormat(4, 0, 0), nullptr);
  EXPECT_EQ(MemImg_GetFormat(-1, 0, 0), nullptr);
}

TEST(DrawState, TablesHoldTheirWorkedValues) {
  InitTables();
  const MEMIMG_BLEND_TABLES& t = MemImg_DrawState.tables;
  EXPECT_EQ(t.scaleTable[255][255], 255);
  EXPECT_EQ(t.scaleTable[128][255], 128);
  EXPECT_EQ(t.scaleTable[1][254], 0);
  // The second index is a difference from -255 to 255 moved up by 255, so column 0 means -255 and
  // column 255 means no difference.
  EXPECT_EQ(t.signedScaleTable[255][0], -255);
  EXPECT_EQ(t.signedScaleTable[128][255 + 1], 0);
  EXPECT_EQ(t.signedScaleTable[128][255 - 1], 0);
  EXPECT_EQ(t.signedScaleTable[128][255 - 2], -1);
  EXPECT_EQ(t.signedScaleTable[128][255 - 3], -1);
  for (int k = 0; k < 511; k++) EXPECT_EQ(t.signedScaleTable[0][k], 0);
  // Every entry against its definition.
  for (int i = 0; i < 256; i++) {
    for (int j = 0; j < 256; j++) ASSERT_EQ(t.scaleTable[i][j], (i * j) / 255);
    for (int k = -255; k <= 255; k++) {
      // The magnitude is divided before the sign goes on, so both signs round toward zero: 128 * 3
      // / 255 is 1, and a difference of -3 gives -1, not -2.
      const int mag = i * (k < 0 ? -k : k) / 255;
      ASSERT_EQ(t.signedScaleTable[i][k + 255], k < 0 ? -mag : mag);
    }
  }
}

TEST(DrawState, BlendGraphTableFollowsBorderAndRange) {
  auto table = [](int b, int r) {
    // Each call rewrites the one global table, so the lambda hands back a copy.
    MemImg_SetBlendGraphParam(b, r);
    return std::vector<int>(MemImg_DrawState.blendGraphTable, MemImg_DrawState.blendGraphTable + 256);
  };
  for (int r : {0, 1, 64, 255}) {
    for (int v : table(0, r)) EXPECT_EQ(v, 255);
  }
  std::vector<int> t = table(128, 0);
  // Range 0 gives a hard step: 0 below the border, 255 above it, and 128 on the border entry
  // itself. The full range of 255 around the same border spreads the step until each entry equals
  // its index.
  for (int i = 0; i < 256; i++) EXPECT_EQ(t[i], i < 128 ? 0 : (i == 128 ? 128 : 255)) << i;
  t = table(128, 255);
  for (int i = 0; i < 256; i++) EXPECT_EQ(t[i], i) << i;
  for (int r : {0, 255}) {
    t = table(255, r);
    for (int i = 0; i < 256; i++) EXPECT_EQ(t[i], i == 255 ? 1 : 0) << i;
  }
}

TEST(DrawState, SettersStoreWhatTheyAreGiven) {
  MEMIMG_RECT r = {1, 2, 3, 4};
  EXPECT_EQ(MemImg_SetDrawArea(&r), 0);
  EXPECT_EQ(MemImg_DrawState.clipRect.bottom, 4);
  // The parameter is kept as given, even beyond 255; the setter does not clamp it.
  EXPECT_EQ(MemImg_SetDrawBlend(12, 300), 0);
  EXPECT_EQ(MemImg_DrawState.blendMode, 12);
  EXPECT_EQ(MemImg_DrawState.blendParam, 300);
  // The top byte does not count: the three low bytes are full, so no brightness change is active.
  // 0xFFFFFE is one step short in a single byte and is active.
  EXPECT_EQ(MemImg_SetTintLevels(0x01FFFFFFu), 0);
  EXPECT_FALSE(MemImg_BrightnessActive(MemImg_DrawState.brightness));
  EXPECT_TRUE(MemImg_BrightnessActive(0xFFFFFEu));
  EXPECT_EQ(MemImg_SetScreen32Bit(1), 0);
  MEMIMG m;
  ASSERT_EQ(MemImg_CreateDefault(&m, 3, 3, -1), 0);
  EXPECT_EQ(m.store->colorType, 1);
  MemImg_Release(&m);
  MemImg_SetScreen32Bit(0);
  ASSERT_EQ(MemImg_CreateDefault(&m, 3, 3, -1), 0);
  EXPECT_EQ(m.store->colorType, 0);
  MemImg_Release(&m);
}

// Rows differ in length and the table has no row index, so the walk passes one end code for each
// earlier row. The table must be built and the row must exist, because nothing here bounds the
// search.
std::vector<uint8_t> RowCodes(const MEMIMG* m, int row) {
  const uint8_t* p = m->store->runTable;
  for (int r = 0; r < row; r++)
    while (*p++ != MEMIMG_RUN_END) {
    }
  std::vector<uint8_t> codes;
  while (*p != MEMIMG_RUN_END) codes.push_back(*p++);
  return codes;
}

TEST(RunTable, SplitsRunsAt64AndClassifiesByKeyOrAlpha) {
  Img keyed(140, 2, 0, 0, 0, 1, 0x1234);
  MemImg_Clear(keyed.get(), nullptr, 0x1234);
  for (int x = 130; x < 140; x++) keyed.set(x, 0, 0x0001);
  ASSERT_EQ(MemImg_BuildRunTable(keyed.get()), 0);
  EXPECT_EQ(keyed->store->runTableReady, 1);
  // The low six bits hold the run length minus one and the top two its class: 0x00 skipped, 0x40
  // opaque, 0x80 blended by alpha. Row 0 has 130 key pixels, split 64 + 64 + 2, then 10 opaque
  // ones.
  EXPECT_EQ(RowCodes(keyed.get(), 0), (std::vector<uint8_t>{0x3F, 0x3F, 0x01, 0x40 | 9}));
  EXPECT_EQ(RowCodes(keyed.get(), 1), (std::vector<uint8_t>{0x3F, 0x3F, 0x0B}));

  Img alpha(6, 1, 1, 1, 0, 1);
  const uint32_t px[6] = {0x00FFFFFF, 0xFF000000, 0xFF123456, 0x80000000, 0x01000000, 0xFE000000};
  for (int x = 0; x < 6; x++) alpha.set(x, 0, px[x]);
  ASSERT_EQ(MemImg_BuildRunTable(alpha.get()), 0);
  // Alpha alone decides here, not the colour: one pixel at 0, two at 255, and three in between,
  // where 0x01 and 0xFE count as partial just like 0x80.
  EXPECT_EQ(RowCodes(alpha.get(), 0), (std::vector<uint8_t>{0x00, 0x41, 0x82}));

  Img a16(3, 1, 0, 1, 0, 1);
  a16.set(0, 0, 0x00FF0000u);
  a16.set(1, 0, 0xFF00FFFFu);  // alpha sits in the third byte; the fourth carries nothing
  a16.set(2, 0, 0x00800000u);
  ASSERT_EQ(MemImg_BuildRunTable(a16.get()), 0);
  EXPECT_EQ(RowCodes(a16.get(), 0), (std::vector<uint8_t>{0x40, 0x00, 0x80}));

  Img none(4, 4, 1);
  EXPECT_EQ(MemImg_BuildRunTable(none.get()), -1);
  MEMIMG view{};
  MemImg_Derive(&view, keyed.get(), 0, 0, 10, 2);
  EXPECT_EQ(MemImg_BuildRunTable(&view), -1);  // a table describes the whole store only
  MemImg_Release(&view);
}

// ---- Transfers ----

struct Base {
  BASEIMAGE b{};
  // A failed ASSERT returns from the test at once, so the release sits in a destructor.
  ~Base() { BaseImage_Release(&b); }
};

TEST(Transfer, PaletteColoursAreConvertedForEachDepth) {
  Base pal;
  ASSERT_EQ(BaseImage_MakePAL8(4, 2, &pal.b, 0), 0);
  pal.b.Format.Palette[9] = {0xFF, 0x80, 0x10, 0x77};  // blue, green, red, one more byte
  std::memset(pal.b.Pixels, 9, static_cast<size_t>(pal.b.Pitch) * 2);
  Img p16(4, 2, 0, 0, 1), p32(4, 2, 1, 0, 1);
  EXPECT_GE(MemImg_BltFromBaseImage(&pal.b, nullptr, p16.get(), 0, 0, 4, 2, 0, 0, 0), 0);
  EXPECT_GE(MemImg_BltFromBaseImage(&pal.b, nullptr, p32.get(), 0, 0, 4, 2, 0, 0, 0), 0);
  // Red 0x10 keeps 2 in five bits, green 0x80 keeps 0x20 in six and blue 0xFF keeps 0x1F: 0x1000 +
  // 0x0400 + 0x001F. The fourth byte, 0x77, reaches neither palette.
  EXPECT_EQ(static_cast<uint16_t*>(p16->store->palette)[9], 0x141F);
  EXPECT_EQ(static_cast<uint32_t*>(p32->store->palette)[9], 0x001080FFu);
  EXPECT_EQ(p32.px(3, 1), 9u);
}

// A picture of many rows goes over in bands: each pixel where it belongs, and a pending end stops
// it as a failure does.
TEST(Transfer, ManyRowsGoOverInBandsThatLookAtAPendingEnd) {
  Base img;
  ASSERT_EQ(BaseImage_MakeXRGB8(3, 600, &img.b), 0);
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 3; x++) {
      const uint32_t v = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
      std::memcpy(static_cast<uint8_t*>(img.b.Pixels) + y * img.b.Pitch + 4 * x, &v, 4);
    }
  Img m(3, 610, 1);
  vzplat::Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 0, 3, 600, 0, 0, 0), -1);
  vzplat::Process_SetTerminationSignalForTest(0);
  // Copies source rows 1 to 599 to row 7 onward, so image row y shows source row y - 6. The
  // pending signal had to be cleared first, or this transfer would stop as well.
  ASSERT_GE(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 1, 3, 599, 0, 7, 0), 0);
  for (int y : {7, 7 + 255, 7 + 256, 7 + 598})
    for (int x = 0; x < 3; x++) EXPECT_EQ(m.px(x, y) & 0xFFFFFFu, uint32_t(y - 6) << 8 | uint32_t(x)) << x << "," << y;
}

TEST(Transfer, TransparentFlagSetsTheKeyUseAndWholeTransfersBuildTheRunTable) {
  Base img;
  ASSERT_EQ(BaseImage_MakeXRGB8(140, 2, &img.b), 0);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 140; x++) {
      const uint32_t v = (x < 130 && y == 0) ? 0xFFFF00FFu : 0xFF102030u;
      std::memcpy(static_cast<uint8_t*>(img.b.Pixels) + y * img.b.Pitch + 4 * x, &v, 4);
    }
  Img m(140, 2, 1, 0, 0, 1);
  ASSERT_GE(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 0, 140, 2, 0, 0, 0), 0);
  EXPECT_EQ(m->store->useColorKey, 0);
  EXPECT_EQ(m->store->runTableReady, 1);
  m->store->colorKey = m.px(0, 0);  // the key as the store holds it
  ASSERT_GE(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 0, 140, 2, 0, 0, 1), 0);
  EXPECT_EQ(m->store->useColorKey, 1);
  EXPECT_EQ(m.px(0, 0) & 0xFFFFFFu, 0xFF00FFu);
  EXPECT_EQ(RowCodes(m.get(), 0), (std::vector<uint8_t>{0x3F, 0x3F, 0x01, 0x49}));
  ASSERT_GE(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 0, 10, 2, 0, 0, 1), 0);
  EXPECT_EQ(m->store->runTableReady, 0);  // a part of the image leaves the table stale

  // With the transparent flag clear, a later draw with the flag set still draws key pixels.
  ASSERT_GE(MemImg_BltFromBaseImage(&img.b, nullptr, m.get(), 0, 0, 140, 2, 0, 0, 0), 0);
  Img dst(140, 2, 1);
  MemImg_Clear(dst.get(), nullptr, 0);
  // Mode 0, full brightness and a clip over the whole image leave the key as the one thing that
  // could hold back pixel (0, 0).
  SetState(0, 0, 0xFFFFFF, {0, 0, 140, 2});
  MemImg_DrawPlain(dst.get(), m.get(), 0, 0, 1, nullptr);
  EXPECT_EQ(dst.px(0, 0), m.px(0, 0));
}

TEST(Transfer, BltCopiesBetweenMemoryImagesConverting) {
  Img src(3, 2, 0), dst(5, 4, 1);
  MemImg_Clear(src.get(), nullptr, 0xF800);  // red
  MemImg_Clear(dst.get(), nullptr, 0);
  const MEMIMG_RECT r = {1, 0, 3, 2};
  // The rectangle is 2 by 2 and fills columns 2 and 3 of rows 1 and 2. Columns 1 and 4 must stay
  // 0, which shows that source column 0 was left out and nothing ran over.
  EXPECT_GE(MemImg_Blt(dst.get(), src.get(), &r, 2, 1), 0);
  EXPECT_EQ(dst.px(2, 1) & 0xFFFFFFu, 0xF80000u);  // widened by the converter's shift
  EXPECT_EQ(dst.px(3, 2) & 0xFFFFFFu, 0xF80000u);
  EXPECT_EQ(dst.px(4, 1), 0u);
  EXPECT_EQ(dst.px(1, 1), 0u);
  Img gray(3, 2, 2);
  Base argb;
  ASSERT_EQ(BaseImage_MakeARGB8(3, 2, &argb.b), 0);
  std::memset(argb.b.Pixels, 0x40, static_cast<size_t>(argb.b.Pitch) * 2);
  EXPECT_GE(MemImg_BltFromBaseImage(&argb.b, nullptr, gray.get(), 0, 0, 3, 2, 0, 0, 0), 0);
}

}  // namespace
