// The Direct3D 11 pipeline on the device's recording mode: what the state cache sends and when,
// its shared and owned state objects, the constant-buffer bytes, the pixel-pipeline choice, the
// batch, the built-in shader objects and layouts, and the capability and format report.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "D3D11PipelineTestUtil.h"
#include "PrivateFolder.h"
#include "platform/GpuTestUtil.h"
#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzThread.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzGraphicsHwDisplay.h"
#include "Windows/VzWindow.h"
#include "vzplat/Gpu.h"

namespace VuZor {
namespace {

const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("d3d11pipelinetest");

std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

float FloatAt(int buffer, int offset) {
  float v;
  std::memcpy(&v, Graphics_D3D11_ConstantBytes(buffer) + offset, 4);
  return v;
}

size_t Calls(const char* method) { return vzplat::GpuRecord_Calls(method).size(); }

// A 64 x 32 render target as output window 0's back buffer.
class D3D11Pipeline : public d3d11_test::RecordingPipeline {
 protected:
  void SetUp() override { Start(""); }
  void Start(const std::string& script) { RecordingPipeline::Start(script, 64, 32); }
};

TEST_F(D3D11Pipeline, EqualValuesSendNothingAndForceSends) {
  // The start values hold cull NONE: the same again changes nothing.
  D3D11State.changed = 0;
  EXPECT_EQ(Graphics_D3D11_StateSetCullMode(0), 0);
  EXPECT_EQ(D3D11State.changed, 0);
  D3D11State.force = 1;
  EXPECT_EQ(Graphics_D3D11_StateSetCullMode(0), 0);
  D3D11State.force = 0;
  EXPECT_EQ(D3D11State.changed, 1);
  struct Case {
    int (*set)(int);
    int value;
    int (*read)();
    int expected;
  };
  const Case cases[] = {
      {Graphics_D3D11_StateSetDepthWrite, 7, [] { return int(D3D11State.depthStencilDesc.DepthWriteMask); }, 1},
      {Graphics_D3D11_StateSetCullMode, 5, [] { return int(D3D11State.rasterizerDesc.CullMode); }, D3D11_CULL_NONE},
      {Graphics_D3D11_StateSetCullMode, 1, [] { return int(D3D11State.rasterizerDesc.CullMode); }, D3D11_CULL_BACK},
      {Graphics_D3D11_StateSetCullMode, 2, [] { return int(D3D11State.rasterizerDesc.CullMode); }, D3D11_CULL_FRONT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(c.value), 0);
    EXPECT_EQ(c.read(), c.expected) << c.value;
  }
}

TEST_F(D3D11Pipeline, SamplerSettersAndTheirLimits) {
  EXPECT_EQ(Graphics_D3D11_StateSetMaxAnisotropy(0, -1), 0);
  for (const D3D11_SAMPLER_DESC& d : D3D11State.samplerDesc) EXPECT_EQ(d.MaxAnisotropy, 1u);
  EXPECT_EQ(D3D11State.maxAnisotropyAll, 1);
  EXPECT_EQ(Graphics_D3D11_StateSetMaxAnisotropy(40, 3), 0);
  EXPECT_EQ(D3D11State.samplerDesc[3].MaxAnisotropy, 16u);
  EXPECT_EQ(D3D11State.maxAnisotropyAll, -1);

  const D3D11_FILTER before = D3D11State.samplerDesc[0].Filter;
  EXPECT_EQ(Graphics_D3D11_StateSetSampleFilter(0x15, 20), 0);
  EXPECT_EQ(D3D11State.samplerDesc[0].Filter, before);
  EXPECT_EQ(Graphics_D3D11_StateSetAddressAll(1, 16), -1);
  EXPECT_EQ(Graphics_D3D11_StateSetAddressU(1, -2), -1);
  EXPECT_EQ(Graphics_D3D11_StateSetAddressU(1, -1), 0);
  for (const D3D11_SAMPLER_DESC& d : D3D11State.samplerDesc) EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);

  // All samplers to 0x14 keep the sampling mode; one sampler's filter forgets it.
  Graphics_D3D11_StateSetSamplingMode(1);
  Graphics_D3D11_StateSetSampleFilter(0x14, -1);
  EXPECT_EQ(D3D11State.samplingMode, 1);
  Graphics_D3D11_StateSetSampleFilter(0x11, 2);
  EXPECT_EQ(D3D11State.samplingMode, -1);
  // The whole-cache re-send sends no sampling mode it does not know: sampler 2 keeps its filter.
  Graphics_D3D11_StateReapplyAll();
  EXPECT_EQ(D3D11State.samplerDesc[2].Filter, 0x11);
  EXPECT_EQ(D3D11State.samplingMode, -1);
}

TEST_F(D3D11Pipeline, SharedAndOwnedStateObjects) {
  // The start values' samplers (point, CLAMP on U, V and W, anisotropy 16) share slot
  // a + 3 x (W + 6 x (V + 6 x (U + 6 x f))) = 2 + 3 x (3 + 6 x (3 + 6 x (3 + 6 x 0))).
  EXPECT_NE(D3D11State.samplerShared[389], nullptr);
  EXPECT_EQ(D3D11State.samplerState[0], D3D11State.samplerShared[389]);
  Graphics_D3D11_StateSetDepthBias(5);
  Graphics_D3D11_StateApplyObjects();
  EXPECT_EQ(D3D11State.rasterizerOwned, 1);
  const size_t created = Calls("CreateRasterizerState");
  Graphics_D3D11_StateSetDepthBias(0);
  Graphics_D3D11_StateApplyObjects();
  EXPECT_EQ(D3D11State.rasterizerOwned, 0);
  EXPECT_EQ(Calls("CreateRasterizerState"), created);  // the shared slot made at the start values

  Graphics_D3D11_StateSetMaxAnisotropy(4, 0);
  Graphics_D3D11_StateApplyObjects();
  EXPECT_EQ(D3D11State.samplerOwned[0], 1);
  Graphics_D3D11_StateSetMaxAnisotropy(2, 0);
  Graphics_D3D11_StateApplyObjects();
  EXPECT_EQ(D3D11State.samplerOwned[0], 0);

  // Alternating blend modes make their objects once.
  for (int round = 0; round < 3; ++round)
    for (int mode : {1, 2, 1, 0}) {
      const int values[9] = {mode};
      Graphics_D3D11_StateSetBlendMode(values);
      Graphics_D3D11_StateApplyObjects();
    }
  const size_t blends = Calls("CreateBlendState");
  for (int mode : {2, 1, 0}) {
    const int values[9] = {mode};
    Graphics_D3D11_StateSetBlendMode(values);
    Graphics_D3D11_StateApplyObjects();
  }
  EXPECT_EQ(Calls("CreateBlendState"), blends);
  EXPECT_LE(blends, 3u);
}

TEST_F(D3D11Pipeline, TargetsOfUnequalSizeAreNotSent) {
  D3D11_TEXTURE2D_DESC d = {32, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  ID3D11Texture2D* other = nullptr;
  ID3D11RenderTargetView* view = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &other), S_OK);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateRenderTargetView(other, nullptr, &view), S_OK);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D11_StateSetRenderTarget(other, view, 1);
  EXPECT_EQ(Calls("OMSetRenderTargets"), 0u);
  Graphics_D3D11_StateSetRenderTarget(nullptr, nullptr, 1);
  EXPECT_EQ(Calls("OMSetRenderTargets"), 1u);
  Graphics_D3D11_ReleaseRenderTargetView(view);
  Graphics_D3D11_ReleaseTexture2D(other);
}

TEST_F(D3D11Pipeline, ConstantBufferSizesAndDeletion) {
  EXPECT_EQ(Graphics_D3D11_CreateConstantBuffer(100, 0), nullptr);
  EXPECT_NE(LogText().find("定数バッファのサイズは１６の倍数である必要があります"), std::string::npos);
  D3D11_CONSTANT_BUFFER* b = Graphics_D3D11_CreateConstantBuffer(112, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Graphics_D3D11_BindPSConstantBufferRecords(5, 1, &b), 0);
  EXPECT_EQ(D3D11State.psConstantBuffers[5], b->buffer);
  Graphics_D3D11_DeleteConstantBuffer(b);
  EXPECT_EQ(D3D11State.psConstantBuffers[5], nullptr);
}

struct LOADER_DELETION {
  D3D11_CONSTANT_BUFFER* record;
  std::atomic<int> done{0};
  int result = -2;
};
LOADER_DELETION* g_deletion;

void DeleteOnLoader(ASYNCLOAD_DATA*) {
  g_deletion->result = Graphics_D3D11_DeleteConstantBuffer(g_deletion->record, 1);
  g_deletion->done = 1;
}

// A loader thread's deletion is the main thread's to do: the cache slots and the buffer stay until
// the main thread serves the request.
TEST_F(D3D11Pipeline, ALoaderThreadsDeletionRunsOnTheMainThread) {
  D3D11_CONSTANT_BUFFER* b = Graphics_D3D11_CreateConstantBuffer(32, 0);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(Graphics_D3D11_BindPSConstantBufferRecords(5, 1, &b), 0);
  ID3D11Buffer* const buffer = b->buffer;
  const int count = D3D11ConstantBufferCount;
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASyncLoad_SetThreadCount(1);
  ASSERT_EQ(ASyncLoad_SetupThreads(1), 0);
  LOADER_DELETION deletion;
  deletion.record = b;
  g_deletion = &deletion;
  ASYNCLOAD_DATA* request = ASyncLoad_AllocData(0);
  request->ProcessFunction = DeleteOnLoader;
  ASSERT_GE(ASyncLoad_AddData(request), 0);
  ASyncLoad_WakeIdleThreads(0);
  for (int i = 0; i < 200 && D3D11State.psConstantBuffers[5]; ++i) Thread_SleepMs(1);
  EXPECT_EQ(D3D11State.psConstantBuffers[5], buffer);
  EXPECT_EQ(D3D11ConstantBufferCount, count);
  for (int i = 0; i < 20000 && !deletion.done; ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  ASSERT_TRUE(deletion.done);
  EXPECT_EQ(deletion.result, 0);
  EXPECT_EQ(D3D11State.psConstantBuffers[5], nullptr);
  EXPECT_EQ(D3D11ConstantBufferCount, count - 1);
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
}

TEST_F(D3D11Pipeline, LightAndMaterialBytes) {
  LIGHT_PARAMS spot = {};
  spot.type = 2;
  spot.theta = spot.phi = 0.5f;
  spot.range = 3.0f;
  ASSERT_EQ(Graphics_D3D11_StateSetLightParams(0, &spot), 0);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 76), 100000.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 28), 9.0f);
  EXPECT_FLOAT_EQ(FloatAt(D3D11_CB_LIGHTING, 60), std::cos(0.25f));
  // A light takes the front's current view, also one not sent to the device yet.
  const MATRIX_F view = TransformState.viewF;
  TransformState.viewF = MATRIX_F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
  LIGHT_PARAMS point = {};
  point.type = 1;
  point.position[0] = 1, point.position[1] = 2, point.position[2] = 3;
  point.direction[2] = 1;
  ASSERT_EQ(Graphics_D3D11_StateSetLightParams(1, &point), 0);
  TransformState.viewF = view;
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 112 + 16), 11.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 112 + 20), 22.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 112 + 24), 33.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 112 + 40), 1.0f);  // a direction does not move
  // A new view moves the light though it is not enabled.
  const MATRIX_F moved = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};
  Graphics_D3D11_SetViewMatrix(&moved);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 112 + 16), 6.0f);
  // The same record again compares equal: no flush, no change.
  D3D11State.changed = 0;
  EXPECT_EQ(Graphics_D3D11_StateSetLightParams(0, &spot), 0);
  EXPECT_EQ(Graphics_D3D11_StateSetLightParams(6, &spot), -1);

  D3D11_MATERIAL_CACHE m = D3D11State.material;
  m.power = 0.0f;
  Graphics_D3D11_StateSetMaterial(&m);
  EXPECT_EQ(FloatAt(D3D11_CB_LIGHTING, 720), 1e-11f);

  // Highest light index.
  Graphics_D3D11_StateSetLightEnable(0, 1);
  Graphics_D3D11_StateSetLightEnable(1, 1);
  Graphics_D3D11_StateSetLightEnable(3, 1);
  EXPECT_EQ(D3D11State.highestLight, 3);
  Graphics_D3D11_StateSetLightEnable(3, 0);
  EXPECT_EQ(D3D11State.highestLight, 1);
  Graphics_D3D11_StateSetLightEnable(1, 0);
  Graphics_D3D11_StateSetLightEnable(0, 0);
  EXPECT_EQ(D3D11State.highestLight, 0);
  Graphics_D3D11_StateSetLightEnable(4, 2);  // counts as enabled, never raises the index
  EXPECT_EQ(D3D11State.highestLight, 0);

  // Additive colour: written and flushed even when unchanged.
  Graphics_D3D11_SetDrawAddColor(255, 128, 0);
  EXPECT_EQ(FloatAt(D3D11_CB_PIXEL, 64), 1.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_PIXEL, 68), 128 / 255.0f);
  EXPECT_EQ(FloatAt(D3D11_CB_PIXEL, 72), 0.0f);

  // An empty fog range is a step at its start, never a division by zero.
  Graphics_D3D11_StateSetFogStartEnd(10.0f, 10.0f);
  const float a = FloatAt(D3D11_CB_LIGHTING, 736), b = FloatAt(D3D11_CB_LIGHTING, 740);
  EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
  EXPECT_GE(a + 9.0f * b, 1.0f);
  EXPECT_LE(a + 11.0f * b, 0.0f);
}

TEST_F(D3D11Pipeline, PackedDrawColour) {
  DrawState.blendMode = 0;
  DrawState.brightness = 0xFF8040;
  EXPECT_EQ(Graphics_D3D11_PackDrawColor(), 0xFFFF8040u);
  D3D11Front.vertexColorBgra = 0;
  EXPECT_EQ(Graphics_D3D11_PackDrawColor(), 0xFF4080FFu);
  D3D11Front.vertexColorBgra = 1;
  DrawState.blendMode = 1;
  DrawState.blendParam = 100;
  EXPECT_EQ(Graphics_D3D11_PackDrawColor() >> 24, 100u);
  DrawState.blendMode = 0;
  DrawState.brightness = 0xFFFFFF;
}

TEST_F(D3D11Pipeline, PixelPipelineChoices) {
  ID3D11Texture2D* texture = target_;
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(texture, nullptr, &view), S_OK);
  Graphics_D3D11_StateSetTexture(texture, view);
  const DRAW_FLAGS keyed = DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS | DRAW_FLAG_TEX_KEY;

  // Bilinear without pixel-exact placement: the key's edge is blended.
  DrawState.blendMode = 0;
  DrawState.samplingMode = 1;
  Graphics_D3D11_PrepareDraw(keyed);
  EXPECT_EQ(D3D11DrawSettings.userBlend[9], 1);
  EXPECT_EQ(D3D11DrawSettings.userBlend[8], 0);
  EXPECT_EQ(D3D11State.blendValues[0], 1);

  // Pixel-exact: the key as an alpha test, GREATER 16, no blending.
  Graphics_D3D11_PrepareDraw(keyed | DRAW_FLAG_PIXEL_EXACT);
  EXPECT_EQ(D3D11DrawSettings.userBlend[8], 1);
  EXPECT_EQ(D3D11State.blendValues[0], 0);
  EXPECT_EQ(D3D11State.alphaTestFunc, 5);
  EXPECT_EQ(D3D11State.alphaTestRef, 16);

  // Mode 3 draws through row 16; mode 0 on a target with alpha through row 14.
  DrawState.blendMode = 3;
  Graphics_D3D11_PrepareDraw(DRAW_FLAG_TEXTURED);
  EXPECT_EQ(D3D11State.blendValues[0], 16);
  DrawState.blendMode = 0;
  D3D11Front.targetHasAlpha = 1;
  Graphics_D3D11_PrepareDraw(DRAW_FLAG_TEXTURED | DRAW_FLAG_TRANS);
  EXPECT_EQ(D3D11State.blendValues[0], 14);
  D3D11Front.targetHasAlpha = 0;

  // A wipe at 255 draws nothing: the queued vertices are dropped at the flush.
  Graphics_D3D11_SetBlendGraph(texture, view, 64, 32);
  const int wipe[2] = {255, 1};
  Graphics_D3D11_SetBlendGraphParam(1, wipe);
  Graphics_D3D11_ApplyBlendState();
  EXPECT_EQ(D3D11Batch.skip, 1);
  ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D11_FlushVertexBatch(0, 0);
  EXPECT_EQ(Calls("Draw"), 0u);
  EXPECT_EQ(D3D11Batch.count, 0);
  const int border128[2] = {128, 1};
  Graphics_D3D11_SetBlendGraphParam(1, border128);
  Graphics_D3D11_ApplyBlendState();
  EXPECT_EQ(D3D11State.alphaTestFunc, 7);
  EXPECT_EQ(D3D11State.alphaTestRef, 128);
  EXPECT_EQ(D3D11State.blendValues[0], 0);
  EXPECT_EQ(FloatAt(D3D11_CB_PIXEL, 8), 1.0f);
  Graphics_D3D11_SetBlendGraph(nullptr, nullptr, 0, 0);
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  Graphics_D3D11_ReleaseShaderResourceView(view);
}

// A caller's pixel program is bound at once without a flush; the next draw chooses the pipeline
// again, which draws the queued vertices first instead of writing over them.
TEST_F(D3D11Pipeline, AChoiceWithVerticesQueuedDrawsThemFirst) {
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(target_, nullptr, &view), S_OK);
  Graphics_D3D11_StateSetTexture(target_, view);
  Graphics_D3D11_PrepareDraw(DRAW_FLAG_TEXTURED);
  ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  vzplat::GpuRecord_ClearTrace();
  Graphics_D3D11_StateSetPixelShader(D3D11Shaders.copyPixel, 0);
  EXPECT_EQ(Calls("Draw"), 0u);
  Graphics_D3D11_PrepareDraw(DRAW_FLAG_TEXTURED);
  ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  const std::vector<std::string> draws = vzplat::GpuRecord_Calls("Draw");
  ASSERT_EQ(draws.size(), 2u);
  for (const std::string& d : draws) EXPECT_NE(d.find("Draw(6, 0)"), std::string::npos) << d;
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  Graphics_D3D11_ReleaseShaderResourceView(view);
}

TEST_F(D3D11Pipeline, BatchFlushesAtCapacityAndOnTopologyChange) {
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(target_, nullptr, &view), S_OK);
  Graphics_D3D11_StateSetTexture(target_, view);
  Graphics_D3D11_ApplyBlendState();
  ASSERT_EQ(D3D11Batch.textureCount, 1);
  // 2335 + 6 is not below the capacity 2340, and neither is 2334 + 6: the batch is drawn first.
  for (int queued : {2335, 2334}) {
    ASSERT_NE(Graphics_D3D11_BatchReserve(queued, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
    vzplat::GpuRecord_ClearTrace();
    ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
    EXPECT_EQ(Calls("Draw"), 1u) << queued;
    EXPECT_EQ(D3D11Batch.count, 6);
  }
  ASSERT_NE(Graphics_D3D11_BatchReserve(2, D3D11_PRIMITIVE_TOPOLOGY_LINELIST), nullptr);
  EXPECT_EQ(Calls("Draw"), 2u);
  EXPECT_EQ(D3D11Batch.count, 2);
  // A whole buffer fits in one batch; one vertex more fits nowhere and is dropped.
  EXPECT_NE(Graphics_D3D11_BatchReserve(2340, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  EXPECT_EQ(D3D11Batch.count, 2340);
  EXPECT_EQ(Graphics_D3D11_BatchReserve(2341, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  Graphics_D3D11_ReleaseShaderResourceView(view);

  EXPECT_EQ(Graphics_D3D11_EnsureCommonVertexBuffer(100), 0);
  EXPECT_EQ(D3D11CommonBuffers.vertexSize, 16496);
  const size_t buffers = Calls("CreateBuffer");
  EXPECT_EQ(Graphics_D3D11_EnsureCommonVertexBuffer(16496), 0);
  EXPECT_EQ(Calls("CreateBuffer"), buffers);
}

TEST_F(D3D11Pipeline, AFailedBatchMapDropsVerticesInsteadOfWritingThroughNull) {
  Graphics_D3D11_FlushVertexBatch(0, 0);
  vzplat::Gpu_FailCall("Map", 0, E_FAIL);
  ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST), nullptr);  // still mapped
  Graphics_D3D11_FlushVertexBatch(0, 0);  // unmaps, draws, and cannot map again
  EXPECT_EQ(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST), nullptr);
  EXPECT_NE(LogText().find("標準描画用の頂点バッファのマップに失敗しました"), std::string::npos);
  vzplat::Gpu_ClearFailures();
  Graphics_D3D11_FlushVertexBatch(0, 0);
  EXPECT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST), nullptr);
}

TEST_F(D3D11Pipeline, AFailingThirdTexturedShaderFailsTheStartWithItsNumber) {
  Graphics_D3D11_ReleaseBaseShaders();
  // 7 vertex programs, 14 untextured, then the third textured one.
  vzplat::Gpu_FailCall("CreatePixelShader", 14 + 3, E_FAIL);
  EXPECT_EQ(Graphics_D3D11_CreateBaseShaders(), -1);
  EXPECT_NE(LogText().find("( テクスチャあり ) No.2 の作成に失敗しました"), std::string::npos);
  EXPECT_EQ(D3D11Front.shadersAvailable, 0);
}

TEST_F(D3D11Pipeline, LayoutsOfTheSevenTypesAndTheTwoCopyFormats) {
  Graphics_D3D11_ReleaseBaseInputLayouts();
  vzplat::GpuRecord_ClearTrace();
  ASSERT_EQ(Graphics_D3D11_CreateBaseInputLayouts(), 0);
  EXPECT_EQ(vzplat::GpuRecord_Calls("CreateInputLayout").size(), 9u);
  for (ID3D11InputLayout* layout : D3D11Shaders.layouts) EXPECT_NE(layout, nullptr);
}

TEST_F(D3D11Pipeline, ShaderVersionAndNoDeviceAnswers) {
  EXPECT_EQ(Graphics_D3D11_GetShaderVersion(), 500);
  const D3D_FEATURE_LEVEL level = D3D11Platform.FeatureLevel;
  const struct {
    int level, version;
  } levels[] = {{0x9100, 200}, {0x9300, 200}, {0xa000, 400}, {0xa100, 400}, {0xb100, 500}, {0xc000, 0}};
  for (const auto& l : levels) {
    D3D11Platform.FeatureLevel = static_cast<D3D_FEATURE_LEVEL>(l.level);
    EXPECT_EQ(Graphics_D3D11_GetShaderVersion(), l.version) << std::hex << l.level;
  }
  D3D11Platform.FeatureLevel = level;
  EXPECT_EQ(Graphics_D3D11_AlphaTestModeActive(1, 5), 0);
  EXPECT_EQ(Graphics_D3D11_AlphaTestModeActive(1, 6), 1);
  EXPECT_EQ(Graphics_D3D11_AlphaTestModeActive(0, 6), 0);
}

// A copy draws with its own objects and then puts back, call for call, what the cache holds.
TEST_F(D3D11Pipeline, ACopyPutsBackWhatTheCacheHolds) {
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateShaderResourceView(target_, nullptr, &view), S_OK);
  D3D11_TEXTURE2D_DESC d = {64, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* copy = nullptr;
  ID3D11RenderTargetView* copyView = nullptr;
  ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &copy), S_OK);
  ASSERT_EQ(Graphics_D3D11_DeviceCreateRenderTargetView(copy, nullptr, &copyView), S_OK);
  // A textured quad through the batch binds the cache's state.
  Graphics_D3D11_StateSetTexture(target_, view);
  Graphics_D3D11_ApplyBlendState();
  ASSERT_NE(Graphics_D3D11_BatchReserve(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST), nullptr);
  Graphics_D3D11_FlushVertexBatch(0, 0);
  D3D11State.force = 1;
  Graphics_D3D11_StateReapplyAll();
  const char* const methods[] = {"VSSetShader", "PSSetShader", "IASetInputLayout", "IASetPrimitiveTopology",
                                 "OMSetBlendState", "OMSetDepthStencilState", "RSSetState", "RSSetViewports",
                                 "OMSetRenderTargets", "IASetVertexBuffers"};
  std::vector<std::string> before;
  for (const char* m : methods) {
    const std::vector<std::string> calls = vzplat::GpuRecord_Calls(m);
    ASSERT_FALSE(calls.empty()) << m;
    before.push_back(calls.back());
  }
  vzplat::GpuRecord_ClearTrace();
  const RECT dest = {100 / 4, 0, 60, 30};
  Graphics_D3D11_StretchCopy(target_, view, nullptr, copy, copyView, &dest, 1, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(Calls("Draw"), 1u);
  for (size_t i = 0; i < std::size(methods); ++i) {
    const std::vector<std::string> calls = vzplat::GpuRecord_Calls(methods[i]);
    ASSERT_GE(calls.size(), 2u) << methods[i];  // the copy's own, then the cache's
    EXPECT_EQ(calls.back(), before[i]) << methods[i];
  }
  Graphics_D3D11_StateSetTexture(nullptr, nullptr);
  Graphics_D3D11_ReleaseRenderTargetView(copyView);
  Graphics_D3D11_ReleaseTexture2D(copy);
  Graphics_D3D11_ReleaseShaderResourceView(view);
}

// The capability report on devices whose format support is scripted.
TEST(D3D11Capabilities, FormatTablesFallBackAsScripted) {
  struct Case {
    const char* script;
    const char* expected;  // a log text the report must write
    int entry, format;     // and a table entry it must hold
  };
  const Case cases[] = {
      {"format 71 0", "ＤＸＴ１テクスチャフォーマットは使えません", 12, -10},
      {"format 88 0", "32bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です", 7, DXGI_FORMAT_B5G6R5_UNORM},
      {"format 45 0", "24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です", -1, 0},
      {"format 61 0\nformat 49 0\nformat 28 0",
       "使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした", 27, 0},
  };
  // The adapter the device was made on, and a full screen at a resolution mode of its own on a
  // display right of the primary one.
  D3D11Adapters.AdapterCount = 1;
  std::memcpy(D3D11Adapters.Adapters[0].Desc.Description, u"Scripted GPU", sizeof u"Scripted GPU");
  DISPLAY_INFO displays[2] = {};
  displays[1].DesktopRect = RECT_I{1920, 0, 3200, 1024};
  GraphicsDisplay.displays = displays;
  GraphicsDisplay.displayCount = 2;
  GraphicsDisplay.chosenIndex = 1;
  GraphicsDisplay.chosenSet = 1;
  const int windowMode = WindowState.WindowModeFlag;
  WindowState.WindowModeFlag = 0;
  GraphicsScreen.fullScreenModeInEffect = FULLSCREEN_RES_NATIVE;
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(c.script, &error)) << error;
    ASSERT_EQ(vztest::CreateDeviceFunction()(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                             &D3D11Platform.Device, &D3D11Platform.FeatureLevel,
                                             &D3D11Platform.Context),
              S_OK);
    const size_t from = LogText().size();
    EXPECT_EQ(Graphics_D3D11_ReportCapabilities(), 0);
    const std::string log = LogText().substr(from);
    EXPECT_NE(log.find(c.expected), std::string::npos) << c.script << "\n" << log;
    if (c.entry >= 0) {
      const int want = c.format < 0 ? D3D11_TEXTURE_FORMAT_TABLE[-c.format] : c.format;
      EXPECT_EQ(D3D11_TEXTURE_FORMAT_TABLE[c.entry], want) << c.script;
    } else {
      EXPECT_EQ(D3D11_DEPTH_FORMAT_TABLE[1][2], DXGI_FORMAT_D16_UNORM);
    }
    if (c.entry == 27) {
      // Only the failure text, and the next text on a line of its own.
      EXPECT_EQ(log.find("１チャンネル整数 8 ビット型カラーフォーマットは "), std::string::npos);
      const size_t end = log.find(c.expected) + std::strlen(c.expected);
      ASSERT_LT(end, log.size());
      EXPECT_TRUE(log[end] == '\r' || log[end] == '\n');
    }
    EXPECT_EQ(GraphicsDeviceCaps.MaxTextureSize, 16384);
    // Direct3D 11 draws place 2D pixel centres on integer coordinates: the front shifts nothing.
    EXPECT_EQ(GraphicsDeviceCaps.PixelCentreAligned, 1);
    EXPECT_STREQ(WindowState.GraphicsDeviceName, "Scripted GPU");
    EXPECT_EQ(GraphicsScreen.displayOrigin.left, 1920);
    EXPECT_EQ(GraphicsScreen.displayOrigin.right, 3200);
    EXPECT_EQ(D3D11_TEXTURE_FORMAT_TABLE[50], DXGI_FORMAT_R8_UNORM);
    Graphics_D3D11_ReleaseDevice();
    vzplat::GpuRecord_Stop();
  }
  GraphicsDeviceCaps = GRAPHICS_DEVICE_CAPS{};
  D3D11Front = D3D11_FRONT_FLAGS{};
  D3D11Adapters = D3D11_ADAPTER_TABLE{};
  GraphicsDisplay = GRAPHICS_DISPLAY_STATE{};
  WindowState.WindowModeFlag = windowMode;
  WindowState.GraphicsDeviceName[0] = 0;
  GraphicsScreen.fullScreenModeInEffect = 0;
  GraphicsScreen.displayOrigin = RECT_I{};
}

TEST(D3D11PipelineNoDevice, SettersRefuseAndReapplyDoesNothing) {
  EXPECT_EQ(Graphics_D3D11_StateSetCullMode(1), -1);
  EXPECT_EQ(Graphics_D3D11_StateReapplyAll(), 0);
  EXPECT_EQ(Graphics_D3D11_ApplyBlendState(), -1);
  EXPECT_EQ(Graphics_D3D11_FlushVertexBatch(0, 0), -1);
  EXPECT_EQ(Graphics_D3D11_GetShaderVersion(), 0);
}

}  // namespace
}  // namespace VuZor
