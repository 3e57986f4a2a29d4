// Memory device contexts and DIB sections: what a section holds, selection and deletion, and what
// drawing a bitmap of each layout into sections of each layout gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/DibInfo.h"
#include "vzplat/WinBitmap.h"
#include "vzplat/WinUser.h"

using namespace vzplat;

namespace {

using Info = DibInfo;

struct Rgb {
  int R, G, B;
  bool operator==(const Rgb& o) const { return R == o.R && G == o.G && B == o.B; }
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.R << "," << c.G << "," << c.B; }

// A section with a memory device context it is selected into.
struct Target {
  HDC Dc = nullptr;
  HBITMAP Section = nullptr;
  HGDIOBJ Old = nullptr;
  uint8_t* Bits = nullptr;
  BITMAP Desc{};
  explicit Target(const Info& info) {
    Dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    Section = CreateDIBSection(Dc, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    Bits = static_cast<uint8_t*>(bits);
    GetObjectW(Section, sizeof(Desc), &Desc);
    Old = SelectObject(Dc, Section);
  }
  ~Target() {
    SelectObject(Dc, Old);
    DeleteDC(Dc);
    DeleteObject(Section);
  }
  // The 24-bit section's pixel at (x, y), y from the top of a top-down section.
  Rgb At24(int x, int y) const {
    const uint8_t* p = Bits + y * Desc.bmWidthBytes + x * 3;
    return Rgb{p[2], p[1], p[0]};
  }
};

int Widen5(int v) { return v << 3 | v >> 2; }
int Widen6(int v) { return v << 2 | v >> 4; }

TEST(DibSection, HoldsZeroedRowsOfItsLayoutAndRefusesWhatItCannotHold) {
  Info info(3, 2, 24);
  void* bits = nullptr;
  HBITMAP s = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(s, nullptr);
  BITMAP b{};
  ASSERT_EQ(GetObjectW(s, sizeof(b), &b), int(sizeof(BITMAP)));
  EXPECT_EQ(b.bmWidth, 3);
  EXPECT_EQ(b.bmHeight, 2);
  EXPECT_EQ(b.bmWidthBytes, 12) << "rows padded to 4 bytes";
  EXPECT_EQ(b.bmBitsPixel, 24);
  EXPECT_EQ(b.bmBits, bits);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + 24),
            std::vector<uint8_t>(24, 0));
  EXPECT_TRUE(DeleteObject(s));
  EXPECT_EQ(GetObjectW(s, sizeof(b), &b), 0) << "deleted";

  struct Bad {
    const char* What;
    int Width, Height, Bits;
    DWORD Compression;
    UINT Usage;
    bool Mapping;
  } const kBad[] = {
      {"palette colours", 2, 2, 8, BI_RGB, 1, false},
      {"file mapping", 2, 2, 24, BI_RGB, 0, true},
      {"no width", 0, 2, 24, BI_RGB, 0, false},
      {"no height", 2, 0, 24, BI_RGB, 0, false},
      {"2 bits", 2, 2, 2, BI_RGB, 0, false},
      {"run-length", 2, 2, 8, BI_RLE8, 0, false},
      {"24-bit fields", 2, 2, 24, BI_BITFIELDS, 0, false},
      {"huge", 40000, 40000, 32, BI_RGB, 0, false},
  };
  for (const Bad& c : kBad) {
    Info bad(c.Width, c.Height, c.Bits, c.Compression);
    bad.Rest[0] = 0xF800;  // masks, where they are asked for
    void* out = &info;
    int mapping = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, bad.Get(), c.Usage, &out, c.Mapping ? &mapping : nullptr, 0), nullptr)
        << c.What;
    EXPECT_EQ(out, nullptr) << c.What;
  }
}

TEST(DibSection, SelectionAndDeletionFollowTheDeviceContexts) {
  Info info(1, 1, 32);
  HBITMAP s = CreateDIBSection(nullptr, info.Get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HGDIOBJ original = SelectObject(a, s);
  ASSERT_NE(original, nullptr) << "a new context holds a default bitmap";
  BITMAP d{};
  EXPECT_EQ(GetObjectW(original, sizeof(d), &d), int(sizeof(BITMAP)));
  EXPECT_EQ(d.bmBitsPixel, 1);
  EXPECT_EQ(SelectObject(b, s), nullptr) << "one context at a time";
  EXPECT_FALSE(DeleteObject(s)) << "still selected";
  EXPECT_EQ(SelectObject(a, original), s);
  EXPECT_TRUE(DeleteObject(original)) << "a stock object: nothing happens";
  EXPECT_EQ(SelectObject(b, s), original);
  EXPECT_TRUE(DeleteDC(b)) << "the section is free again";
  EXPECT_FALSE(DeleteDC(b));
  EXPECT_TRUE(DeleteObject(s));
  EXPECT_EQ(SelectObject(a, s), nullptr) << "deleted";
  EXPECT_TRUE(DeleteDC(a));
  int pixel = 0;
  EXPECT_EQ(SetDIBitsToDevice(a, 0, 0, 1, 1, 0, 0, 0, 1, &pixel, info.Get(), DIB_RGB_COLORS), 0) << "no such context";
}

// Each source layout, 2 x 2 bottom-up, drawn into a 24-bit top-down section.
TEST(DibDrawing, EverySourceLayoutReachesAFullColourSection) {
  struct Case {
    const char* What;
    int Bits;
    DWORD Compression;
    std::vector<uint8_t> Rows;  // bottom row first, each padded to 4 bytes
    std::vector<Rgb> Want;      // top row first
  };
  Info pal1(2, 2, 1), pal4(2, 2, 4), pal8(2, 2, 8);
  for (Info* p : {&pal1, &pal4, &pal8}) {
    p->Colour(0, 10, 20, 30);
    p->Colour(1, 200, 100, 50);
    p->Colour(5, 1, 2, 3);
  }
  pal8.Header.biClrUsed = 2;  // index 5 is past the colours it has: black
  const Rgb c0{10, 20, 30}, c1{200, 100, 50}, c5{1, 2, 3};
  const uint16_t x555 = 0x7C1F;           // red 31, green 0, blue 31
  const uint16_t x565 = 0x07E0 | 0x0010;  // green 63, blue 16
  const Case cases[] = {
      {"1 bit", 1, BI_RGB, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, {c1, c0, c0, c1}},
      {"4 bits", 4, BI_RGB, {0x15, 0, 0, 0, 0x01, 0, 0, 0}, {c0, c1, c1, c5}},
      {"8 bits, 2 colours used", 8, BI_RGB, {5, 1, 0, 0, 1, 0, 0, 0}, {c1, c0, Rgb{0, 0, 0}, c1}},
      {"16 bits 555",
       16,
       BI_RGB,
       {uint8_t(x555), uint8_t(x555 >> 8), 0, 0, 0x10, 0x42, 0, 0},
       {Rgb{Widen5(16), Widen5(16), Widen5(16)}, Rgb{0, 0, 0}, Rgb{255, 0, 255}, Rgb{0, 0, 0}}},
      {"16 bits 565 fields",
       16,
       BI_BITFIELDS,
       {uint8_t(x565), uint8_t(x565 >> 8), 0xFF, 0xFF, 0, 0, 0, 0},
       {Rgb{0, 0, 0}, Rgb{0, 0, 0}, Rgb{0, Widen6(63), Widen5(16)}, Rgb{255, 255, 255}}},
      {"24 bits",
       24,
       BI_RGB,
       {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
       {Rgb{9, 8, 7}, Rgb{12, 11, 10}, Rgb{3, 2, 1}, Rgb{6, 5, 4}}},
      {"32 bits, the fourth byte unused",
       32,
       BI_RGB,
       {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99},
       {Rgb{9, 8, 7}, Rgb{12, 11, 10}, Rgb{3, 2, 1}, Rgb{6, 5, 4}}},
      {"32 bits, fields of blue, green, red",
       32,
       BI_BITFIELDS,
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0},
       {Rgb{7, 8, 9}, Rgb{10, 11, 12}, Rgb{1, 2, 3}, Rgb{4, 5, 6}}},
  };
  for (const Case& c : cases) {
    Info source = c.Bits == 1 ? pal1 : c.Bits == 4 ? pal4 : c.Bits == 8 ? pal8 : Info(2, 2, c.Bits, c.Compression);
    if (c.Bits == 16 && c.Compression == BI_BITFIELDS)
      source.Rest[0] = 0xF800, source.Rest[1] = 0x07E0, source.Rest[2] = 0x1F;
    if (c.Bits == 32 && c.Compression == BI_BITFIELDS)
      source.Rest[0] = 0xFF, source.Rest[1] = 0xFF00, source.Rest[2] = 0xFF0000;
    Target t(Info(2, -2, 24));
    ASSERT_NE(t.Bits, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(t.Dc, 0, 0, 2, 2, 0, 0, 0, 2, c.Rows.data(), source.Get(), DIB_RGB_COLORS), 2)
        << c.What;
    const Rgb got[4] = {t.At24(0, 0), t.At24(1, 0), t.At24(0, 1), t.At24(1, 1)};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.Want[i]) << c.What << " pixel " << i;
  }
}

TEST(DibDrawing, SectionLayoutsTakeTheColoursTheirWay) {
  // One 24-bit top-down source row: pure red, a dark grey, near-blue.
  Info source(3, -1, 24);
  const uint8_t row[12] = {0, 0, 255, 60, 60, 60, 250, 10, 10, 0, 0, 0};

  // 16-bit 565 fields keep the high bits.
  Info f565(3, -1, 16, BI_BITFIELDS);
  f565.Rest[0] = 0xF800, f565.Rest[1] = 0x07E0, f565.Rest[2] = 0x1F;
  {
    Target t(f565);
    SetDIBitsToDevice(t.Dc, 0, 0, 3, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS);
    uint16_t v[3];
    std::memcpy(v, t.Bits, 6);
    EXPECT_EQ(v[0], 0xF800);
    EXPECT_EQ(v[1], (60 >> 3) << 11 | (60 >> 2) << 5 | 60 >> 3);
    EXPECT_EQ(v[2], (10 >> 3) << 11 | (10 >> 2) << 5 | 250 >> 3);
  }
  // 32 bits without fields: blue, green, red and a zero byte.
  {
    Target t(Info(3, 1, 32));
    SetDIBitsToDevice(t.Dc, 0, 0, 3, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(std::vector<uint8_t>(t.Bits, t.Bits + 12),
              (std::vector<uint8_t>{0, 0, 255, 0, 60, 60, 60, 0, 250, 10, 10, 0}));
  }
  // A palette section takes the nearest colour (matched at 5 bits a channel), the first of equals.
  Info pal(3, -1, 8);
  pal.Header.biClrUsed = 4;
  pal.Colour(0, 0, 0, 0);
  pal.Colour(1, 0, 0, 240);
  pal.Colour(2, 250, 0, 0);
  pal.Colour(3, 250, 0, 0);
  {
    Target t(pal);
    SetDIBitsToDevice(t.Dc, 0, 0, 3, 1, 0, 0, 0, 1, row, source.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(std::vector<uint8_t>(t.Bits, t.Bits + 3), (std::vector<uint8_t>{2, 0, 1}));
  }
  // The same colour table passes the indices unchanged, repeated colours included.
  {
    Target t(pal);
    const uint8_t indices[4] = {3, 2, 1, 0};
    SetDIBitsToDevice(t.Dc, 0, 0, 3, 1, 0, 0, 0, 1, indices, pal.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(std::vector<uint8_t>(t.Bits, t.Bits + 3), (std::vector<uint8_t>{3, 2, 1}));
  }
}

TEST(DibDrawing, StretchMirrorsScalesAndClips) {
  // 3 x 2 top-down 24-bit source: pixel (x, y) is (x, y, 7).
  Info source(3, -2, 24);
  std::vector<uint8_t> rows(24, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      rows[y * 12 + x * 3] = 7, rows[y * 12 + x * 3 + 1] = uint8_t(y), rows[y * 12 + x * 3 + 2] = uint8_t(x);
  {
    Target t(Info(3, -2, 24));
    EXPECT_EQ(StretchDIBits(t.Dc, 0, 0, 3, 2, 2, 0, -3, 2, rows.data(), source.Get(), DIB_RGB_COLORS, SRCCOPY), 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(t.At24(x, y), (Rgb{2 - x, y, 7})) << x << "," << y;
  }
  {  // twice the size: each source pixel covers two by two
    Target t(Info(6, -4, 24));
    StretchDIBits(t.Dc, 0, 0, 6, 4, 0, 0, 3, 2, rows.data(), source.Get(), DIB_RGB_COLORS, SRCCOPY);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) EXPECT_EQ(t.At24(x, y), (Rgb{x / 2, y / 2, 7})) << x << "," << y;
  }
  {  // a bottom-up source mirrored the same way; only the copy raster operation is drawn
    Info up(3, 2, 24);
    std::vector<uint8_t> flipped(rows.begin() + 12, rows.end());
    flipped.insert(flipped.end(), rows.begin(), rows.begin() + 12);
    Target t(Info(3, 2, 24));
    EXPECT_EQ(StretchDIBits(t.Dc, 0, 0, 3, 2, 2, 0, -3, 2, flipped.data(), up.Get(), DIB_RGB_COLORS, 0x00EE0086), 0);
    StretchDIBits(t.Dc, 0, 0, 3, 2, 2, 0, -3, 2, flipped.data(), up.Get(), DIB_RGB_COLORS, SRCCOPY);
    // The section is bottom-up too: its first stored row is the picture's bottom row.
    EXPECT_EQ(t.Bits[2], 2);
    EXPECT_EQ(t.Bits[1], 1);
  }
  {  // drawn one pixel left and down: what falls outside the section is dropped
    Target t(Info(3, -2, 24));
    SetDIBitsToDevice(t.Dc, -1, 1, 3, 2, 0, 0, 0, 2, rows.data(), source.Get(), DIB_RGB_COLORS);
    EXPECT_EQ(t.At24(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(t.At24(0, 1), (Rgb{1, 0, 7}));
    EXPECT_EQ(t.At24(1, 1), (Rgb{2, 0, 7}));
    EXPECT_EQ(t.At24(2, 1), (Rgb{0, 0, 0}));
  }
}

}  // namespace
