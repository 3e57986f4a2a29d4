// The Direct3D 11 pipeline's arithmetic that needs no device: the wipe factor, the copy vertices,
// the blend-mode table's rows the preparation relies on, the model layouts and the colour records.
#include <gtest/gtest.h>

#include "RoVirozeruD3D11Pipeline.h"

namespace VuZor {
namespace {

TEST(D3D11Wipe, FactorFollowsTheBorderAndRange) {
  struct Case {
    int border, range, alphaFlag;
    float z, w;
    int test, ref;
  };
  const Case cases[] = {
      {128, 1, 0, 1.0f, 0.0f, 1, 128},             // range 1: the alpha test keeps the border
      {0, 1, 1, 1.0f, 0.0f, 1, 1},                 // border 0 with an alpha flag tests from 1
      {0, 200, 0, 1.0f, 255 / 255.0f, 0, 0},       // x = 512: above the knee
      {255, 200, 0, 1.0f, -1.0f, 0, 0},            // x = 0
      {0, 64, 0, 4.0f, 64 / 255.0f, 0, 0},         // x = 1280
      {128, 100, 0, 2.0f, (255 - 383 * 255 / 512) / -255.0f, 0, 0},  // x = 768 - 385 = 383
  };
  for (const Case& c : cases) {
    float f[4];
    int test = -1, ref = -1;
    Graphics_D3D11_WipeFactor(c.border, c.range, c.alphaFlag, f, &test, &ref);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_FLOAT_EQ(f[2], c.z) << c.border << "/" << c.range;
    EXPECT_FLOAT_EQ(f[3], c.w) << c.border << "/" << c.range;
    EXPECT_EQ(test, c.test);
    if (c.test) {
      EXPECT_EQ(ref, c.ref);
    }
  }
}

TEST(D3D11Copy, RectangleCornersInClipSpace) {
  const RECT dest = {100, 50, 200, 150}, source = {0, 0, 320, 240};
  float v[4][6];
  Graphics_D3D11_CopyVertices(dest, 400, 300, source, 640, 480, nullptr, 0, 0, v);
  EXPECT_FLOAT_EQ(v[0][0], -0.5f);
  EXPECT_FLOAT_EQ(v[1][0], 0.0f);
  EXPECT_FLOAT_EQ(v[0][1], 2.0f / 3.0f);
  EXPECT_NEAR(v[2][1], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(v[3][2], 0.5f);
  EXPECT_FLOAT_EQ(v[3][3], 0.5f);
  EXPECT_EQ(v[3][4], 0.0f);  // no second texture
}

TEST(D3D11BlendTable, RowsThePreparationReads) {
  // Mode 3 draws through row 16: reverse subtraction of source x source alpha.
  EXPECT_EQ(D3D11_BlendModeTable[16].op, D3D11_BLEND_OP_REV_SUBTRACT);
  EXPECT_EQ(D3D11_BlendModeTable[16].src, D3D11_BLEND_SRC_ALPHA);
  // Mode 0 on a target with alpha: row 14, blending on with ONE, ZERO.
  EXPECT_EQ(D3D11_BlendModeTable[14].enable, 1);
  EXPECT_EQ(D3D11_BlendModeTable[14].src, D3D11_BLEND_ONE);
  EXPECT_EQ(D3D11_BlendModeTable[14].dest, D3D11_BLEND_ZERO);
  // Kinds: 10 inverted, 11 multiply-weighted, 12 and 13 times four, 17-19 premultiplied.
  const int kinds[33] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 3, 3, 0, 0, 0,
                         4, 4, 4, 5, 6, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int m = 0; m < 33; ++m) EXPECT_EQ(D3D11_BlendModeTable[m].kind, kinds[m]) << m;
  EXPECT_EQ(Graphics_D3D11_BlendFactor(10), D3D11_BLEND_SRC_ALPHA_SAT);
  EXPECT_EQ(Graphics_D3D11_BlendOperation(4), D3D11_BLEND_OP_MAX);
}

TEST(D3D11Layouts, VertexTypesAndModelLayouts) {
  int tangentElements = 0;
  while (tangentElements < 11 && D3D11_VertexTypes[VTX3D_TANGENT_TYPE].elements[tangentElements].SemanticName)
    ++tangentElements;
  EXPECT_EQ(tangentElements, 9);
  const int capacities[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
  for (int t = 0; t < 7; ++t) EXPECT_EQ(Graphics_D3D11_BatchCapacity(t), capacities[t]);
  D3D11_INPUT_ELEMENT_DESC e[12];
  EXPECT_EQ(Graphics_D3D11_ModelLayoutElements(1, 2, e), 12);
  EXPECT_EQ(e[10].AlignedByteOffset, 88u + 20u);
  EXPECT_EQ(Graphics_D3D11_ModelLayoutElements(0, 1, e), 8);
  EXPECT_EQ(e[7].AlignedByteOffset, 64u + 4u);
}

TEST(D3D11Formats, ColourRecordsOfTheChosenFormats) {
  const COLOR_FORMAT* bgra = Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_B8G8R8A8_UNORM);
  ASSERT_NE(bgra, nullptr);
  EXPECT_EQ(Graphics_D3D11_GetFormatColorData(DXGI_FORMAT_BC1_UNORM), nullptr);
  EXPECT_STREQ(Graphics_D3D11_FormatName(DXGI_FORMAT_D24_UNORM_S8_UINT), "DXGI_FORMAT_D24_UNORM_S8_UINT");
}

}  // namespace
}  // namespace VuZor
