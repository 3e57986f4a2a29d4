// The dispatch layer: type 1 reaches the Direct3D 9 bodies and type 2 the Direct3D 11 ones with the
// caller's arguments and results unchanged; any other type answers 0 without calling a body. The
// bodies here record their calls and replace the library's stand-ins.
#include "Windows/VzGraphicsHw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VuZor;

namespace {
std::vector<std::string> Calls;
int Answer = 0;

int Record(const std::string& call) {
  Calls.push_back(call);
  return Answer;
}
std::string N(int v) { return std::to_string(v); }
std::string P(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p) & 0xfff); }
}  // namespace

namespace VuZor {
int Graphics_D3D9_HasDevice() { return Record("9 HasDevice"); }
int Graphics_D3D11_HasDevice() { return Record("11 HasDevice"); }
int Graphics_D3D9_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* o, int l) {
  return Record("9 CreateOrigImageTexture " + P(o) + " " + std::to_string(l));
}
int Graphics_D3D11_CreateOrigImageTexture(GRAPH_ORIG_IMAGE* o, int l) {
  return Record("11 CreateOrigImageTexture " + P(o) + " " + std::to_string(l));
}
int Graphics_D3D9_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* o) { return Record("9 ReleaseOrigImageTextures " + P(o)); }
int Graphics_D3D11_ReleaseOrigImageTextures(GRAPH_ORIG_IMAGE* o) { return Record("11 ReleaseOrigImageTextures " + P(o)); }
int Graphics_D3D9_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* o, int t1, int* c1, int t2, int* c2) {
  if (c1) *c1 = 1;
  return Record("9 CheckBlockFormatConversion " + P(o) + " " + std::to_string(t1) + " " + std::to_string(t2) + " " +
                std::to_string(c2 != nullptr));
}
int Graphics_D3D11_CheckBlockFormatConversion(GRAPH_ORIG_IMAGE* o, int t1, int* c1, int t2, int* c2) {
  if (c1) *c1 = 2;
  return Record("11 CheckBlockFormatConversion " + P(o) + " " + std::to_string(t1) + " " + std::to_string(t2) + " " +
                std::to_string(c2 != nullptr));
}
int Graphics_D3D9_FillGraph(GRAPH_RECORD* g, int r, int gr, int b, int a, int l) {
  return Record("9 FillGraph " + P(g) + " " + std::to_string(r) + " " + std::to_string(gr) + " " + std::to_string(b) +
                " " + std::to_string(a) + " " + std::to_string(l));
}
int Graphics_D3D11_FillGraph(GRAPH_RECORD* g, int r, int gr, int b, int a, int l) {
  return Record("11 FillGraph " + P(g) + " " + std::to_string(r) + " " + std::to_string(gr) + " " + std::to_string(b) +
                " " + std::to_string(a) + " " + std::to_string(l));
}
int Graphics_D3D9_UpdateDrawScreenFlag() { return Record("9 UpdateDrawScreenFlag"); }
int Graphics_D3D11_UpdateDrawScreenFlag() { return Record("11 UpdateDrawScreenFlag"); }
int Graphics_D3D9_SetShaderRenderTarget(int s, int g, int su, int m) {
  return Record("9 SetShaderRenderTarget " + std::to_string(s) + " " + std::to_string(g) + " " + std::to_string(su) +
                " " + std::to_string(m));
}
int Graphics_D3D11_SetShaderRenderTarget(int s, int g, int su, int m) {
  return Record("11 SetShaderRenderTarget " + std::to_string(s) + " " + std::to_string(g) + " " + std::to_string(su) +
                " " + std::to_string(m));
}
int Graphics_D3D9_GetRenderTargetSlotCount() { return Record("9 GetRenderTargetSlotCount"); }
int Graphics_D3D11_GetRenderTargetSlotCount() { return Record("11 GetRenderTargetSlotCount"); }
int Graphics_D3D9_FlushVertexBatch(int l) { return Record("9 FlushVertexBatch " + std::to_string(l)); }
int Graphics_D3D11_FlushVertexBatch(int c, int l) {
  return Record("11 FlushVertexBatch " + std::to_string(c) + " " + std::to_string(l));
}
int Graphics_D3D9_UpdateDiffuseColor() { return Record("9 UpdateDiffuseColor"); }
int Graphics_D3D11_UpdateDiffuseColor() { return Record("11 UpdateDiffuseColor"); }
int Graphics_D3D9_SetDrawAddColor(int r, int g, int b) { return Record("9 SetDrawAddColor " + N(r) + " " + N(g) + " " + N(b)); }
int Graphics_D3D11_SetDrawAddColor(int r, int g, int b) { return Record("11 SetDrawAddColor " + N(r) + " " + N(g) + " " + N(b)); }
int Graphics_D3D9_SetDrawMode(int m) { return Record("9 SetDrawMode " + N(m)); }
int Graphics_D3D11_SetDrawMode(int m) { return Record("11 SetDrawMode " + N(m)); }
int Graphics_D3D9_SetMaxAnisotropy(int m) { return Record("9 SetMaxAnisotropy " + N(m)); }
int Graphics_D3D9_SetTextureAddressModeUV(int u, int v, int s) { return Record("9 SetTextureAddressModeUV " + N(u) + " " + N(v) + " " + N(s)); }
int Graphics_D3D11_SetTextureAddressModeUV(int u, int v, int s) { return Record("11 SetTextureAddressModeUV " + N(u) + " " + N(v) + " " + N(s)); }
int Graphics_D3D9_SetFogEnable(int f) { return Record("9 SetFogEnable " + N(f)); }
int Graphics_D3D11_SetFogEnable(int f) { return Record("11 SetFogEnable " + N(f)); }
int Graphics_D3D9_ApplyFogEnable() { return Record("9 ApplyFogEnable"); }
int Graphics_D3D11_ApplyFogEnable() { return Record("11 ApplyFogEnable"); }
int Graphics_D3D9_SetFogMode(int m) { return Record("9 SetFogMode " + N(m)); }
int Graphics_D3D11_SetFogMode(int m) { return Record("11 SetFogMode " + N(m)); }
int Graphics_D3D9_SetFogColor(uint32_t c) { return Record("9 SetFogColor " + N(static_cast<int>(c))); }
int Graphics_D3D11_SetFogColor(uint32_t c) { return Record("11 SetFogColor " + N(static_cast<int>(c))); }
int Graphics_D3D9_SetFogStartEnd(float a, float b) { return Record("9 SetFogStartEnd " + N(int(a)) + " " + N(int(b))); }
int Graphics_D3D11_SetFogStartEnd(float a, float b) { return Record("11 SetFogStartEnd " + N(int(a)) + " " + N(int(b))); }
int Graphics_D3D9_SetBlendGraph(GRAPH_RECORD* g, int t, int a, int b) { return Record("9 SetBlendGraph " + P(g) + " " + N(t) + " " + N(a) + " " + N(b)); }
int Graphics_D3D11_ApplyBlendGraph(GRAPH_RECORD* g, int t, int a, int b) { return Record("11 SetBlendGraph " + P(g) + " " + N(t) + " " + N(a) + " " + N(b)); }
int Graphics_D3D9_SetWorldMatrix(const MATRIX_F* m) { return Record("9 SetWorldMatrix " + P(m)); }
int Graphics_D3D11_SetWorldMatrixEntry(const MATRIX_F* m) { return Record("11 SetWorldMatrixEntry " + P(m)); }
int Graphics_D3D9_SetViewMatrixEntry(const MATRIX_F* m) { return Record("9 SetViewMatrixEntry " + P(m)); }
int Graphics_D3D11_SetViewMatrixEntry(const MATRIX_F* m) { return Record("11 SetViewMatrixEntry " + P(m)); }
int Graphics_D3D11_SetWorldMatrix(const MATRIX_F* m) { return Record("11 SetWorldMatrix " + P(m)); }
int Graphics_D3D9_SetViewMatrix(const MATRIX_F* m) { return Record("9 SetViewMatrix " + P(m)); }
int Graphics_D3D11_SetViewMatrix(const MATRIX_F* m) { return Record("11 SetViewMatrix " + P(m)); }
int Graphics_D3D9_ApplyProjectionMatrix(const MATRIX_F* m) { return Record("9 ApplyProjectionMatrix " + P(m)); }
int Graphics_D3D11_ApplyProjectionMatrix(const MATRIX_F* m) { return Record("11 ApplyProjectionMatrix " + P(m)); }
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX_F* m, int stage) { return Record("9 SetTextureTransform " + N(use) + " " + P(m) + " " + N(stage)); }
int Graphics_D3D11_SetTextureTransform(int use, const MATRIX_F* m, int stage) { return Record("11 SetTextureTransform " + N(use) + " " + P(m) + " " + N(stage)); }
int Graphics_D3D9_SetDrawArea(int x1, int y1, int x2, int y2) { return Record("9 SetDrawArea " + N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2)); }
int Graphics_D3D11_SetDrawArea(int x1, int y1, int x2, int y2) { return Record("11 SetDrawArea " + N(x1) + " " + N(y1) + " " + N(x2) + " " + N(y2)); }
}  // namespace VuZor

namespace {

// Calls every dispatcher once with distinct arguments; returns their results.
std::vector<int> CallAll() {
  auto* orig = reinterpret_cast<GRAPH_ORIG_IMAGE*>(uintptr_t{0x123});
  auto* graph = reinterpret_cast<GRAPH_RECORD*>(uintptr_t{0x456});
  int c1 = -7, c2 = -7;
  std::vector<int> r;
  r.push_back(GraphicsHw_HasDevice());
  r.push_back(GraphicsHw_CreateOrigImageTexture(orig, 1));
  r.push_back(GraphicsHw_ReleaseOrigImageTextures(orig));
  r.push_back(GraphicsHw_CheckBlockFormatConversion(orig, 3, &c1, -1, &c2));
  r.push_back(GraphicsHw_FillGraph(graph, 1, 2, 3, 4, 0));
  r.push_back(GraphicsHw_UpdateDrawScreenFlag());
  r.push_back(GraphicsHw_SetShaderRenderTarget(2, 77, 5, 1));
  r.push_back(GraphicsHw_GetRenderTargetSlotCount());
  r.push_back(GraphicsHw_FlushVertexBatch(1));
  r.push_back(GraphicsHw_UpdateDiffuseColor());
  r.push_back(GraphicsHw_SetDrawAddColor(300, -2, 9));
  r.push_back(GraphicsHw_SetSamplingMode(2));
  r.push_back(GraphicsHw_SetSamplerWrapModes(1, 4, 15));
  r.push_back(GraphicsHw_SetFogEnable(1));
  r.push_back(GraphicsHw_ApplyFogEnable());
  r.push_back(GraphicsHw_SetFogMode(2));
  r.push_back(GraphicsHw_SetFogColor(0x10203040u));
  r.push_back(GraphicsHw_SetFogStartEnd(5.0f, 700.0f));
  r.push_back(GraphicsHw_SetBlendGraph(graph, 1, 20, 30));
  auto* m = reinterpret_cast<const MATRIX_F*>(uintptr_t{0x789});
  r.push_back(GraphicsHw_SetWorldMatrixEntry(m));
  r.push_back(GraphicsHw_SetViewMatrixEntry(m));
  r.push_back(GraphicsHw_SetWorldMatrix(m));
  r.push_back(GraphicsHw_SetViewMatrix(m));
  r.push_back(GraphicsHw_ApplyProjectionMatrix(m));
  r.push_back(GraphicsHw_SetTextureTransform(1, m, -1));
  r.push_back(GraphicsHw_SetDrawArea(1, 2, 3, 4));
  r.push_back(c1);
  return r;
}

TEST(GraphicsHw, MaxAnisotropyReachesOnlyDirect3D9) {
  GRAPHICS_API_TYPE = 1;
  Calls.clear();
  Answer = -1;
  EXPECT_EQ(GraphicsHw_SetMaxAnisotropy(8), -1);
  EXPECT_EQ(Calls, std::vector<std::string>{"9 SetMaxAnisotropy 8"});
  GRAPHICS_API_TYPE = 2;
  Calls.clear();
  EXPECT_EQ(GraphicsHw_SetMaxAnisotropy(8), 0);
  EXPECT_TRUE(Calls.empty());
  GRAPHICS_API_TYPE = 0;
}

TEST(GraphicsHw, EachTypeReachesItsOwnBodiesWithTheArgumentsUnchanged) {
  for (int type : {1, 2}) {
    const std::string v = type == 1 ? "9 " : "11 ";
    GRAPHICS_API_TYPE = type;
    Calls.clear();
    Answer = -1;
    const std::vector<int> results = CallAll();
    const std::vector<std::string> want = {v + "HasDevice",
                                           v + "CreateOrigImageTexture 291 1",
                                           v + "ReleaseOrigImageTextures 291",
                                           v + "CheckBlockFormatConversion 291 3 -1 1",
                                           v + "FillGraph 1110 1 2 3 4 0",
                                           v + "UpdateDrawScreenFlag",
                                           v + "SetShaderRenderTarget 2 77 5 1",
                                           v + "GetRenderTargetSlotCount",
                                           type == 1 ? "9 FlushVertexBatch 1" : "11 FlushVertexBatch -1 1",
                                           v + "UpdateDiffuseColor",
                                           v + "SetDrawAddColor 300 -2 9",
                                           v + "SetDrawMode 2",
                                           v + "SetTextureAddressModeUV 1 4 15",
                                           v + "SetFogEnable 1",
                                           v + "ApplyFogEnable",
                                           v + "SetFogMode 2",
                                           v + "SetFogColor 270544960",
                                           v + "SetFogStartEnd 5 700",
                                           v + "SetBlendGraph 1110 1 20 30",
                                           type == 1 ? "9 SetWorldMatrix 1929" : "11 SetWorldMatrixEntry 1929",
                                           v + "SetViewMatrixEntry 1929",
                                           v + "SetWorldMatrix 1929",
                                           v + "SetViewMatrix 1929",
                                           v + "ApplyProjectionMatrix 1929",
                                           v + "SetTextureTransform 1 1929 -1",
                                           v + "SetDrawArea 1 2 3 4"};
    EXPECT_EQ(Calls, want);
    for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], -1) << i;  // the body's result
    EXPECT_EQ(results.back(), type);  // the body wrote the out flag
    EXPECT_EQ(Graphics_GetApiType(), type);
  }
  GRAPHICS_API_TYPE = 0;
}

TEST(GraphicsHw, NoBackEndAnswersZeroAndCallsNothing) {
  for (int type : {0, 3, -1}) {
    GRAPHICS_API_TYPE = type;
    Calls.clear();
    Answer = -1;
    const std::vector<int> results = CallAll();
    EXPECT_TRUE(Calls.empty()) << type;
    for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(results.back(), -7);  // the out flag is left untouched
  }
  GRAPHICS_API_TYPE = 0;
}

}  // namespace
