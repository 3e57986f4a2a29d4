// The blending rules: worked examples, the packed add and subtract against their per-channel
// description, and every (destination, source, parameter) triple of each mode through the plain
// blit against the scalar rules.
#include "MemImgTestUtil.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace VuZor;
using namespace memimg_test;

namespace {

TEST(PackedArithmetic, WorkedExamples) {
  struct Case {
    int depth;
    bool add;
    uint32_t d, w, want;
  } cases[] = {
      {16, true, 0x001F, 0x0001, 0x003F},      {16, true, 0x0821, 0x0821, 0x0822},
      {32, true, 0x808080, 0x808080, 0x01FFFFFF}, {32, true, 0x0002C8, 0x000064, 0x0003FF},
      {32, true, 0xC80000, 0x640000, 0x01FF0000}, {32, true, 0, 0, 0},
      {16, false, 0x1234, 0, 0x1A14},          {16, false, 0xFFFF, 0xFFFF, 0x0800},
      {32, false, 0xFF123456, 0, 0x00133556},
      // The triangle kernel's examples: blue saturates at 255 or 0 and the lowest green bit takes the
      // carry or the guard; 100 less 50 in each channel, and 100 less 0.
      {32, true, 0x000064, 0x0000C8, 0x0001FF},  {32, false, 0x000064, 0x0000C8, 0x010000},
      {32, false, 0x646464, 0x323232, 0x333332}, {32, false, 0x646464, 0, 0x656564},
  };
  for (const Case& k : cases) {
    const uint32_t fast = k.add ? (k.depth == 16 ? MemImg_PackedAdd16(k.d, k.w) : MemImg_PackedAdd32(k.d, k.w))
                                : (k.depth == 16 ? MemImg_PackedSub16(k.d, k.w) : MemImg_PackedSub32(k.d, k.w));
    const uint32_t ref = k.add ? MemImg_RefPackedAdd(k.depth, k.d, k.w) : MemImg_RefPackedSub(k.depth, k.d, k.w);
    EXPECT_EQ(fast, k.want) << std::hex << k.d << " " << k.w;
    EXPECT_EQ(ref, k.want) << std::hex << k.d << " " << k.w;
  }
}

// Each channel's pairs in full, the other channels random, against the per-channel description.
TEST(PackedArithmetic, MatchChannelRulesForEveryChannelPair) {
  std::mt19937 rng(7);
  struct Ch {
    int depth, shift, width;
  } channels[] = {{16, 0, 5}, {16, 5, 6}, {16, 11, 5}, {32, 0, 8}, {32, 8, 8}, {32, 16, 8}};
  for (const Ch& c : channels) {
    const uint32_t all = c.depth == 16 ? 0xFFFFu : 0xFFFFFFu, m = ((1u << c.width) - 1) << c.shift;
    for (uint32_t a = 0; a < (1u << c.width); a++) {
      for (uint32_t b = 0; b < (1u << c.width); b++) {
        const uint32_t d = (rng() & all & ~m) | (a << c.shift) | (c.depth == 32 ? rng() & 0xFF000000u : 0);
        const uint32_t w = (rng() & all & ~m) | (b << c.shift);
        ASSERT_EQ(c.depth == 16 ? MemImg_PackedAdd16(d, w) : MemImg_PackedAdd32(d, w),
                  MemImg_RefPackedAdd(c.depth, d, w))
            << std::hex << d << " + " << w;
        ASSERT_EQ(c.depth == 16 ? MemImg_PackedSub16(d, w) : MemImg_PackedSub32(d, w),
                  MemImg_RefPackedSub(c.depth, d, w))
            << std::hex << d << " - " << w;
      }
    }
  }
}

uint32_t Combine32(int family, int mode, int p, int cls, uint32_t s, uint32_t a, int graph, uint32_t g, uint32_t d,
                   uint32_t brightness = 0xFFFFFF) {
  InitTables();
  MEMIMG_REF_CALL call{family, 32, MEMIMG_SRC_ALPHA, mode, p, brightness, graph, 0, 0};
  return MemImg_RefCombine(call, cls, s, a, g, d);
}

TEST(BlendRules, WorkedMixExamples) {
  InitTables();
  MEMIMG_REF_CALL c16{MEMIMG_FAMILY_PLAIN, 16, MEMIMG_SRC_DIRECT, 1, 128, 0xFFFFFF, 0, 0, 0};
  EXPECT_EQ(MemImg_RefCombine(c16, MEMIMG_PX_NOFACTOR, 0x001F, 255, 0, 0x0000), 15u);  // TMIX 128 x 31 / 255
  EXPECT_EQ(MemImg_RefCombine(c16, MEMIMG_PX_NOFACTOR, 0x0000, 255, 0, 0x001F), 16u);  // 31 - 15, toward zero
  // 16-bit mode 0 with a graph factor of 128: red 31 over 0 gives 15.
  MEMIMG_REF_CALL g16{MEMIMG_FAMILY_PLAIN, 16, MEMIMG_SRC_DIRECT, 0, 0, 0xFFFFFF, 1, 0, 0};
  EXPECT_EQ(MemImg_RefCombine(g16, MEMIMG_PX_NOFACTOR, 0xF800, 255, 128, 0x0000), 15u << 11);
  EXPECT_EQ(MemImg_RefCombine(g16, MEMIMG_PX_NOFACTOR, 0xF800, 255, 0, 0x1234), 0x1234u);
  EXPECT_EQ(Combine32(0, 1, 128, MEMIMG_PX_NOFACTOR, 0xFF, 255, 0, 0, 0), 127u);
  EXPECT_EQ(Combine32(0, 1, 254, MEMIMG_PX_FACTOR, 0xFF, 255, 1, 255, 0), 251u);
  EXPECT_EQ(Combine32(0, 1, 254, MEMIMG_PX_NOFACTOR, 0xFF, 255, 0, 0, 0), 253u);
  EXPECT_EQ(Combine32(0, 1, 254, MEMIMG_PX_FACTOR, 0xFF, 255, 0, 0, 0), 252u);
  // 32-bit add of w = 0 clears the fourth byte and keeps the colour.
  EXPECT_EQ(Combine32(0, 2, 255, MEMIMG_PX_NOFACTOR, 0, 255, 0, 0, 0xAB123456), 0x00123456u);
  // Mode 4 with an alpha-0 factor turns the colour to 0 and keeps the fourth byte.
  EXPECT_EQ(Combine32(0, 4, 0, MEMIMG_PX_FACTOR, 0xFFFFFF, 0, 0, 0, 0x7F808080), 0x7F000000u);
  // Mode 0 without factors and brightness writes the whole source pixel.
  EXPECT_EQ(Combine32(0, 0, 0, MEMIMG_PX_NOFACTOR, 0x12345678, 0x12, 0, 0, 0xFFFFFFFF), 0x12345678u);
}

TEST(BlendRules, SelectionByFamilyModeAndAlpha) {
  struct Case {
    int family, depth, mode, key, graph;
    uint32_t brightness, alpha;
    int want;
  } cases[] = {
      {0, 32, 0, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_SKIP},      {0, 32, 4, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_FACTOR},
      {0, 32, 10, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_FACTOR},   {0, 16, 10, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_SKIP},
      {0, 32, 11, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_FACTOR},   {1, 32, 4, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_SKIP},
      {1, 16, 11, 1, 0, 0xFFFFFF, 0, MEMIMG_PX_SKIP},     {0, 32, 2, 1, 0, 0xFFFFFF, 255, MEMIMG_PX_NOFACTOR},
      {0, 32, 2, 1, 0, 0xFFFFFF, 254, MEMIMG_PX_FACTOR},  {0, 32, 0, 0, 0, 0xFFFFFF, 0, MEMIMG_PX_COPY},
      {1, 32, 0, 0, 0, 0xFFFFFF, 0, MEMIMG_PX_FACTOR},    {0, 32, 0, 0, 1, 0xFFFFFF, 0, MEMIMG_PX_FACTOR},
      {0, 32, 0, 0, 0, 0x01FFFFFF, 9, MEMIMG_PX_COPY},    {0, 32, 0, 0, 0, 0xFFFFFE, 9, MEMIMG_PX_FACTOR},
      {0, 16, 1, 0, 0, 0xFFFFFF, 255, MEMIMG_PX_FACTOR},
  };
  for (const Case& k : cases) {
    MEMIMG_REF_CALL call{k.family, k.depth, MEMIMG_SRC_ALPHA, k.mode, 100, k.brightness, k.graph, k.key, 0};
    EXPECT_EQ(MemImg_RefSelect(call, 0, k.alpha), k.want) << k.family << " " << k.depth << " " << k.mode;
  }
  MEMIMG_REF_CALL direct{0, 32, MEMIMG_SRC_DIRECT, 0, 0, 0xFFFFFF, 0, 1, 0x00FF00FF};
  EXPECT_EQ(MemImg_RefSelect(direct, 0x00FF00FF, 255), MEMIMG_PX_SKIP);
  EXPECT_EQ(MemImg_RefSelect(direct, 0x01FF00FF, 255), MEMIMG_PX_NOFACTOR);  // the fourth byte counts
}

TEST(BlendRules, ModeGate) {
  EXPECT_EQ(MemImg_GateMode(1, 255, false), 0);
  EXPECT_EQ(MemImg_GateMode(1, 0, false), -1);
  EXPECT_EQ(MemImg_GateMode(2, 0, true), -1);
  EXPECT_EQ(MemImg_GateMode(3, 0, false), -1);
  EXPECT_EQ(MemImg_GateMode(3, 0, true), 3);
  for (int m : {-1, 5, 6, 7, 8, 9, 12, 14, 1000}) EXPECT_EQ(MemImg_GateMode(m, 128, false), -1) << m;
  for (int m : {0, 4, 10, 11}) EXPECT_EQ(MemImg_GateMode(m, 0, false), m);
}

// ---- Every triple through the plain blit ----

// What varies over 0..255 in a pass: the blend parameter, the source alpha (a factor, transparent
// flag clear), the blend-graph factor or the brightness of all three channels.
enum Varied { kParam, kAlpha, kGraph, kBright };

class EveryTriple : public testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(EveryTriple, PlainBlitMatchesTheScalarRules) {
  const int depth = std::get<0>(GetParam()), mode = std::get<1>(GetParam());
  const Varied varied = static_cast<Varied>(std::get<2>(GetParam()));
  InitTables();
  const int type = depth == 16 ? 0 : 1;
  const int n = depth == 16 ? 64 : 256;  // every value of the widest channel
  const bool alpha = varied == kAlpha;
  Img src(n, n, type, alpha ? 1 : 0), dst(n, n, type), graph(n, n, 2);
  auto pack = [&](uint32_t v) {
    return depth == 16 ? ((v & 31) << 11) | (v << 5) | (v & 31) : (v * 0x010101u);
  };
  std::mt19937 rng(depth * 100 + mode);
  MemImg_Clear(graph.get(), nullptr, 0);
  for (int t = 0; t < 256; t += (varied == kGraph || varied == kBright) ? 5 : 1) {
    int p = varied == kParam ? t : 1 + static_cast<int>(rng() % 254);
    uint32_t brightness = varied == kBright ? uint32_t(t) * 0x010101u : 0xFFFFFF;
    SetState(mode, p, brightness, {0, 0, n, n});
    MemImg_SetBlendGraphParam(128, 255);  // table value = graph byte
    MemImg_Clear(graph.get(), nullptr, static_cast<uint32_t>(t));
    for (int y = 0; y < n; y++) {
      for (int x = 0; x < n; x++) {
        src.set(x, y, pack(x) | (alpha ? (depth == 16 ? uint32_t(t) << 16 : uint32_t(t) << 24) : 0));
        dst.set(x, y, pack(y) | (depth == 32 ? (rng() & 0xFF000000u) : 0));
      }
    }
    Img expect(n, n, type);
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) expect.set(x, y, dst.px(x, y));
    const MEMIMG* g = varied == kGraph ? graph.get() : nullptr;
    MemImg_DrawPlain(dst.get(), src.get(), 0, 0, 0, g);
    RefDrawPlain(expect.get(), src.get(), 0, 0, 0, g, false);
    for (int y = 0; y < n; y++) {
      for (int x = 0; x < n; x++) {
        ASSERT_EQ(dst.px(x, y), expect.px(x, y))
            << "mode " << mode << " t " << t << " p " << p << " source " << x << " destination " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryTriple,
                         testing::Combine(testing::Values(16, 32), testing::Values(0, 1, 2, 3, 4, 10, 11),
                                          testing::Values(kParam, kAlpha, kGraph, kBright)));

}  // namespace
