// The Direct3D 9 back end's core on the device's recording mode: scenes and the multisample check,
// what the state cache sends and when, the draw preparation and the batch, the start values, and the
// capability and format set-up, each read from the trace.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "D3D9TestUtil.h"
#include "PrivateFolder.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d9coretest");

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Calls(const char* method) { return vzplat::GpuRecord_Calls(method); }
size_t Count(const char* method) { return Calls(method).size(); }
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class D3D9Core : public ::testing::Test {
 protected:
  void SetUp() override { Start(""); }
  void Start(const std::string& script, int width = 64, int height = 32) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    ASSERT_EQ(d3d9_test::MakeBackEnd(width, height), "");
    vzplat::GpuRecord_ClearTrace();
  }
  void Restart(const std::string& script, int width = 64, int height = 32) {
    d3d9_test::ReleaseBackEnd();
    vzplat::GpuRecord_Stop();
    Start(script, width, height);
  }
  void TearDown() override {
    d3d9_test::ReleaseBackEnd();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
  }
};

// ---- The call layer and scenes ------------------------------------------------------------------

TEST_F(D3D9Core, ScenesOpenOnceBeforeADrawAndCloseBeforeTheViewport) {
  // The start values leave a scene open.
  EXPECT_EQ(D3D9SceneOpen, 1);
  EXPECT_EQ(Graphics_D3D9_EndSceneIfOpen(), 0);  // EndScene's result
  EXPECT_EQ(Graphics_D3D9_EndSceneIfOpen(), 1);  // none open
  D3D9DrawSettings.lastFlags = 0x8000;
  Graphics_D3D9_BeginSceneIfNeeded();
  Graphics_D3D9_BeginSceneIfNeeded();
  EXPECT_EQ(Count("BeginScene"), 1u);
  EXPECT_EQ(D3D9DrawSettings.lastFlags, 0u);  // the next draw prepares again
  // A viewport change closes the scene before SetViewport.
  D3D9Batch.count = 0;
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetViewportRect(0, 0, 32, 16);
  const std::vector<std::string> trace = vzplat::GpuRecord_Trace();
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_NE(trace[0].find("EndScene"), std::string::npos);
  EXPECT_NE(trace[1].find("SetViewport(0, 0, 32, 16"), std::string::npos);
  EXPECT_EQ(D3D9SceneOpen, 0);
}

TEST_F(D3D9Core, MultisampleCheckLowersExactlyOrClampsTheQuality) {
  Restart("d3d9-multisample X8R8G8B8 8 0\n"
          "d3d9-multisample X8R8G8B8 7 0\n"
          "d3d9-multisample X8R8G8B8 6 0\n"
          "d3d9-multisample X8R8G8B8 5 0\n"
          "d3d9-multisample X8R8G8B8 4 3\n"
          "d3d9-multisample D16 4 2\n"
          "d3d9-multisample A8R8G8B8 4 0\n"
          "d3d9-multisample A8R8G8B8 3 0\n"
          "d3d9-multisample A8R8G8B8 2 0\n"
          "d3d9-multisample A8R8G8B8 1 0\n");
  struct Case {
    D3DFORMAT format;
    int type, quality, exact;
    int result, typeAfter, qualityAfter;
  };
  const Case cases[] = {
      {D3DFMT_X8R8G8B8, 8, 5, 1, -1, 8, 0},  // refused with the exact flag: type kept, quality 0
      {D3DFMT_X8R8G8B8, 8, 5, 0, 0, 4, 1},   // lowered to 4: quality min(3, 2) - 1
      {D3DFMT_X8R8G8B8, 4, 0, 0, 0, 4, 0},   // a smaller request comes back unchanged
      {D3DFMT_A8R8G8B8, 4, 3, 0, 0, 0, 0},   // nothing accepted: type 0, quality 0
  };
  for (const Case& c : cases) {
    D3DMULTISAMPLE_TYPE type = static_cast<D3DMULTISAMPLE_TYPE>(c.type);
    DWORD quality = static_cast<DWORD>(c.quality);
    EXPECT_EQ(Graphics_D3D9_CheckMultisample(c.format, &type, &quality, c.exact), c.result) << c.format << " " << c.type;
    EXPECT_EQ(type, c.typeAfter);
    EXPECT_EQ(quality, static_cast<DWORD>(c.qualityAfter));
  }
  // Flag 2 is no loader thread's: the call runs here.
  vzplat::GpuRecord_ClearTrace();
  D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_4_SAMPLES;
  DWORD quality = 0;
  EXPECT_EQ(Graphics_D3D9_CheckMultisampleAsync(D3DFMT_X8R8G8B8, &type, &quality, 1, 2), 0);
  EXPECT_EQ(Count("CheckDeviceMultiSampleType"), 2u);
}

TEST_F(D3D9Core, BufferCreatorsWithoutADeviceFailWithoutACall) {
  IDirect3DDevice9* device = D3D9Platform.Device;
  D3D9Platform.Device = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  EXPECT_EQ(Graphics_D3D9_DeviceCreateVertexBufferAsync(64, 0, 0, D3DPOOL_DEFAULT, &vb, 0), -1);
  EXPECT_EQ(Graphics_D3D9_DeviceCreateIndexBufferAsync(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, 0), -1);
  D3D9Platform.Device = device;
  EXPECT_EQ(Count("CreateVertexBuffer") + Count("CreateIndexBuffer"), 0u);
  // With a device any result but D3D_OK is -1, a status code too.
  vzplat::Gpu_FailCall("CreateVertexBuffer", 1, S_FALSE);
  EXPECT_EQ(Graphics_D3D9_DeviceCreateVertexBufferAsync(64, 0, 0, D3DPOOL_DEFAULT, &vb, 0), -1);
  ASSERT_EQ(Graphics_D3D9_DeviceCreateVertexBufferAsync(64, 0, 0, D3DPOOL_DEFAULT, &vb, 0), 0);
  vb->Release();
}

// ---- The state cache ----------------------------------------------------------------------------

TEST_F(D3D9Core, SettersSendWhatDiffersAndTheirOwnValues) {
  struct Case {
    const char* what;
    int (*set)();
    const char* call;
  };
  const Case cases[] = {
      {"depth enable 2 sends 0 and keeps 2", [] { return Graphics_D3D9_StateSetDepthEnable(2); },
       "SetRenderState(7, 0)"},
      {"cull 5 sends counter-clockwise", [] { return Graphics_D3D9_StateSetCullMode(5); }, "SetRenderState(22, 3)"},
      {"cull 2 sends clockwise", [] { return Graphics_D3D9_StateSetCullMode(2); }, "SetRenderState(22, 2)"},
      {"diffuse from the vertex", [] { return Graphics_D3D9_StateSetDiffuseFromVertex(1); }, "SetRenderState(145, 1)"},
      {"specular from the vertex", [] { return Graphics_D3D9_StateSetSpecularFromVertex(1); }, "SetRenderState(146, 2)"},
  };
  for (const Case& c : cases) {
    vzplat::GpuRecord_ClearTrace();
    EXPECT_EQ(c.set(), 0) << c.what;
    EXPECT_TRUE(Has(Calls("SetRenderState"), c.call)) << c.what;
  }
  EXPECT_EQ(D3D9State.zEnable, 2);
  // The same again sends nothing; under force it sends without drawing the batch.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetCullMode(2);
  EXPECT_EQ(Count("SetRenderState"), 0u);
  D3D9Batch.count = 3;
  D3D9Batch.primitiveType = D3DPT_TRIANGLELIST;
  D3D9State.force = 1;
  Graphics_D3D9_StateSetCullMode(2);
  D3D9State.force = 0;
  EXPECT_EQ(Count("SetRenderState"), 1u);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 0u);
  // A real change draws the queued vertices first.
  Graphics_D3D9_StateSetCullMode(0);
  const std::vector<std::string> trace = vzplat::GpuRecord_Trace();
  size_t draw = trace.size(), cull = trace.size();
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].find("DrawPrimitiveUP") != std::string::npos) draw = i;
    if (trace[i].find("SetRenderState(22, 1)") != std::string::npos) cull = i;
  }
  EXPECT_LT(draw, cull);
}

TEST_F(D3D9Core, DrawModeAndAnisotropyRules) {
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D9_StateSetDrawMode(2), 0);
  // Magnification linear, minification anisotropic, mip linear on all 16 samplers.
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(15, 5, 2)"));
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(15, 6, 3)"));
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(15, 7, 2)"));
  EXPECT_EQ(Graphics_D3D9_StateSetDrawMode(3), -1);
  // One sampler's filter makes the draw mode mixed and marks a change even when it was set.
  D3D9State.changed = 0;
  Graphics_D3D9_StateSetSamplerFilter(4, 16, D3D9State.magFilter[4]);
  EXPECT_EQ(D3D9State.drawMode, 3);
  EXPECT_EQ(D3D9State.changed, 1);
  // Anisotropy: 0 becomes 1, above the device's maximum (16) the maximum.
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateSetMaxAnisotropy(40, -1);
  EXPECT_EQ(D3D9State.maxAnisotropyAll, 16);
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(0, 10, 16)"));
  Graphics_D3D9_StateSetMaxAnisotropy(0, -1);
  EXPECT_EQ(D3D9State.maxAnisotropyAll, 1);
  EXPECT_EQ(D3D9State.maxAnisotropy[3], 1);
}

TEST_F(D3D9Core, PipelineObjectsAndTargets) {
  vzplat::GpuRecord_ClearTrace();
  // The format is sent every time; a null buffer is cached without a call.
  Graphics_D3D9_StateSetFvf(0x144);
  Graphics_D3D9_StateSetFvf(0x144);
  EXPECT_EQ(Count("SetFVF"), 2u);
  EXPECT_EQ(Graphics_D3D9_StateSetVertexBuffer(nullptr, 28), 0);
  EXPECT_EQ(Graphics_D3D9_StateSetVertexBuffer(nullptr, 28), 0);
  EXPECT_EQ(Count("SetStreamSource"), 0u);
  // Render target 0 sets the viewport to the surface; index 8 is refused.
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(Graphics_D3D9_DeviceCreateRenderTarget(40, 20, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                                   nullptr),
            D3D_OK);
  EXPECT_EQ(Graphics_D3D9_StateSetRenderTarget(target, 8), -1);
  EXPECT_EQ(Graphics_D3D9_StateSetRenderTarget(target, 0), 0);
  EXPECT_EQ(D3D9State.viewport.Width, 40u);
  EXPECT_EQ(D3D9State.viewport.Height, 20u);
  Graphics_D3D9_StateSetRenderTarget(D3D9DeviceInfo.BackBuffer, 0);
  target->Release();
  // A failed viewport is logged and reported, and the cache keeps what the device had.
  vzplat::Gpu_FailCall("SetViewport", 1, E_FAIL);
  EXPECT_EQ(Graphics_D3D9_StateSetViewportRect(0, 0, 8, 8), -1);
  EXPECT_EQ(D3D9State.viewport.Width, 64u);
  EXPECT_NE(LogText().find("ビューポートのセットに失敗しました ErrorCode 80004005"), std::string::npos);
}

TEST_F(D3D9Core, BaseStatesLeaveTheCachedCullModeForTheNextReapply) {
  Graphics_D3D9_StateSetCullMode(2);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateApplyBaseStates();
  EXPECT_TRUE(Has(Calls("SetRenderState"), "SetRenderState(22, 1)"));
  EXPECT_EQ(D3D9State.cullMode, 2);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateReapplyAll();
  EXPECT_TRUE(Has(Calls("SetRenderState"), "SetRenderState(22, 2)"));
  // The re-apply sends the whole register files from register 0.
  EXPECT_TRUE(Has(Calls("SetVertexShaderConstantF"), "SetVertexShaderConstantF(0, ["));
  EXPECT_TRUE(Has(Calls("SetPixelShaderConstantB"), "SetPixelShaderConstantB(0, ["));
}

TEST_F(D3D9Core, RestoreSendsTheAmbientBytesItKept) {
  Graphics_D3D9_StateSetAmbient(0x00808080);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_StateRestoreAfterReset();
  EXPECT_TRUE(Has(Calls("SetRenderState"), "SetRenderState(139, 8421504)"));  // 0x00808080
}

// ---- The draw preparation and the batch ------------------------------------------------------------

TEST_F(D3D9Core, StartValuesQueueAPointAtTheOrigin) {
  Restart("");
  // The point the start values queued: drawn as one point of the untextured format.
  Graphics_D3D9_FlushVertexBatch(0);
  ASSERT_EQ(Count("DrawPrimitiveUP"), 1u);
  EXPECT_NE(Calls("DrawPrimitiveUP")[0].find("DrawPrimitiveUP(1, 1, ptr, 20)"), std::string::npos);
  EXPECT_TRUE(Has(Calls("SetFVF"), "SetFVF(0x44)"));
}

TEST_F(D3D9Core, FlushCountsPrimitivesByType) {
  struct Case {
    int type, vertices;
    const char* draw;
  };
  const Case cases[] = {{D3DPT_TRIANGLELIST, 7, "DrawPrimitiveUP(4, 2,"},
                        {D3DPT_LINELIST, 1, "DrawPrimitiveUP(2, 0,"},
                        {D3DPT_TRIANGLESTRIP, 5, "DrawPrimitiveUP(5, 3,"},
                        {D3DPT_LINESTRIP, 4, "DrawPrimitiveUP(3, 3,"}};
  for (const Case& c : cases) {
    vzplat::GpuRecord_ClearTrace();
    Graphics_D3D9_BatchSelect(0, 1);
    D3D9Batch.primitiveType = c.type;
    D3D9Batch.count = c.vertices;
    EXPECT_EQ(Graphics_D3D9_FlushVertexBatch(0), 0);
    ASSERT_EQ(Count("DrawPrimitiveUP"), 1u) << c.draw;
    EXPECT_NE(Calls("DrawPrimitiveUP")[0].find(c.draw), std::string::npos) << Calls("DrawPrimitiveUP")[0];
    EXPECT_EQ(D3D9Batch.count, 0);
  }
  // Skipped vertices are dropped without a draw.
  vzplat::GpuRecord_ClearTrace();
  D3D9Batch.count = 6;
  D3D9Batch.skip = 1;
  Graphics_D3D9_FlushVertexBatch(0);
  EXPECT_EQ(Count("DrawPrimitiveUP"), 0u);
  EXPECT_EQ(D3D9Batch.count, 0);
  D3D9Batch.skip = 0;
}

TEST_F(D3D9Core, PreparationReadsTheFlagWordAndTheFront) {
  IDirect3DTexture9* texture = d3d9_test::SolidTexture(0xFFFFFFFF);
  Graphics_D3D9_SetDrawTexture(texture);
  // A keyed texture drawn blended is an alpha texture.
  DrawState.blendMode = 1;
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY);
  EXPECT_EQ(D3D9DrawSettings.alphaChannel, 1);
  EXPECT_EQ(D3D9DrawSettings.transparentColor, 0);
  // Unblended and point-sampled it keeps its key.
  DrawState.blendMode = 0;
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY);
  EXPECT_EQ(D3D9DrawSettings.transparentColor, 1);
  EXPECT_EQ(D3D9State.alphaRef, 16);
  EXPECT_EQ(D3D9State.alphaFunc, D3DCMP_GREATER);
  // The same word again, nothing marked: nothing sent.
  vzplat::GpuRecord_ClearTrace();
  if (D3D9State.changed || DrawState.deviceStateDirty) Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS);
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY);
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY);
  EXPECT_EQ(vzplat::GpuRecord_Trace().size(), 0u);
  // The sampler flag copies U and V of samplers 0-7; without it samplers 0-3 are clamped.
  for (int i = 0; i < 16; ++i) DrawState.addressU[i] = DrawState.addressV[i] = D3DTADDRESS_WRAP;
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_PrepareDraw(DRAW_FLAG_SAMPLER_ADDRESS);
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(7, 1, 1)"));
  EXPECT_FALSE(Has(Calls("SetSamplerState"), "SetSamplerState(8, 1, 1)"));
  EXPECT_FALSE(Has(Calls("SetSamplerState"), "SetSamplerState(7, 3,"));
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D9_PrepareDraw(0);
  EXPECT_TRUE(Has(Calls("SetSamplerState"), "SetSamplerState(3, 1, 3)"));
  EXPECT_FALSE(Has(Calls("SetSamplerState"), "SetSamplerState(4, 1, 3)"));
  Graphics_D3D9_SetDrawTexture(nullptr);
  Graphics_D3D9_PrepareDraw(0);
  texture->Release();
}

// ---- Capabilities and formats -------------------------------------------------------------------

TEST_F(D3D9Core, ReadTestSizeFollowsTheScreen) {
  struct Case {
    int width, height, size;
  };
  for (const Case& c : {Case{200, 150, 128}, Case{640, 480, 256}}) {
    Restart("", c.width, c.height);
    // The set-up made its read-test surfaces before the trace was cleared: run it again.
    vzplat::GpuRecord_ClearTrace();
    Graphics_D3D9_SetupCapabilities();
    const std::string size = "CreateOffscreenPlainSurface(" + std::to_string(c.size) + ", " + std::to_string(c.size);
    EXPECT_TRUE(Has(Calls("CreateOffscreenPlainSurface"), size)) << c.width << " x " << c.height;
    D3D9DeviceInfo.BackBuffer->Release();  // the second set-up took the back buffer again
  }
}

TEST_F(D3D9Core, FormatTablesFallBackAsTheAdapterAnswers) {
  Restart("d3d9-format DXT1 no\nd3d9-format X8R8G8B8 no\nd3d9-caps MaxTextureWidth 0\n");
  const D3D9_TEXTURE_FORMAT_TABLE& t = D3D9DeviceInfo.TextureFormats;
  EXPECT_EQ(t[12], t[10]);
  EXPECT_EQ(t[7], t[6]);
  EXPECT_EQ(t[6], D3DFMT_R5G6B5);
  const std::string log = LogText();
  EXPECT_NE(log.find("ＤＸＴ１テクスチャフォーマットは使えません"), std::string::npos);
  EXPECT_NE(log.find("32bit カラーフォーマットは D3DFMT_R5G6B5 です"), std::string::npos);
  EXPECT_EQ(D3D9DeviceInfo.Caps.MaxTextureWidth, 256u);
  EXPECT_EQ(GraphicsDeviceCaps.MaxTextureSize, 256);
}

TEST_F(D3D9Core, ScreenDepthRowsTakeTheirKinds) {
  const D3D9_TEXTURE_FORMAT_TABLE& t = D3D9DeviceInfo.TextureFormats;
  // A 32-bit screen.
  EXPECT_EQ(t[0], t[7]);
  EXPECT_EQ(t[3], t[9]);
  EXPECT_EQ(t[5], t[11]);
  EXPECT_EQ(t[49], t[36]);
  EXPECT_EQ(t[50], t[11]);
  // A 16-bit one.
  GraphicsScreen.colorDepth = 16;
  D3D9DeviceInfo.BackBuffer->Release();
  Graphics_D3D9_SetupCapabilities();
  EXPECT_EQ(t[1], t[6]);
  EXPECT_EQ(t[2], t[8]);
  EXPECT_EQ(t[4], t[10]);
  EXPECT_EQ(t[49], t[35]);
  EXPECT_EQ(t[50], t[10]);
}

}  // namespace
}  // namespace VuZor
