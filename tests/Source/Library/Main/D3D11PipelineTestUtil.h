// The Direct3D 11 pipeline made on a device the test made, and taken down again, for the pipeline's
// tests on the recording mode and on the GL device.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"
#include "platform/GpuTestUtil.h"
#include "vzplat/Gpu.h"

namespace d3d11_test {

using namespace VuZor;

// The back end's objects on D3D11Platform's device, and the front's start values the preparation reads.
inline void MakePipeline() {
  GRAPHICS_API_TYPE = 2;
  D3D11Front.vertexColorBgra = 1;
  DrawState.alphaTestMode = -1;
  DrawState.brightness = 0xFFFFFF;
  ASSERT_EQ(Graphics_D3D11_CreateVertexBuffers(), 0);
  ASSERT_EQ(Graphics_D3D11_CreateBaseShaders(), 0);
  ASSERT_EQ(Graphics_D3D11_CreateConstantBuffers(), 0);
  ASSERT_EQ(Graphics_D3D11_CreateBaseInputLayouts(), 0);
  ASSERT_EQ(Graphics_D3D11_InitStretchCopy(), 0);
}

inline void ReleasePipeline() {
  Graphics_D3D11_ReleaseStretchCopy();
  Graphics_D3D11_StateReleaseSamplerObjects();
  Graphics_D3D11_StateReleaseRasterizerObjects();
  Graphics_D3D11_StateReleaseDepthStencilObjects();
  Graphics_D3D11_StateReleaseBlendObjects();
  Graphics_D3D11_ReleaseBatchBuffers();
  Graphics_D3D11_ReleaseBaseInputLayouts();
  Graphics_D3D11_ReleaseModelInputLayouts();
  Graphics_D3D11_ReleaseBaseShaders();
  Graphics_D3D11_ReleaseConstantBuffers();
  Graphics_D3D11_StateForgetBindings();
  D3D11State = D3D11_DEVICE_STATE{};
  D3D11DrawSettings = D3D11_DRAW_SETTINGS{};
  D3D11Batch = D3D11_VERTEX_BATCH{};
  D3D11Front = D3D11_FRONT_FLAGS{};
  GRAPHICS_API_TYPE = 0;
}

// The pipeline on the device's recording mode, with a render target of the given size as output
// window 0's back buffer.
class RecordingPipeline : public ::testing::Test {
 protected:
  void Start(const std::string& script, UINT width, UINT height) {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    ASSERT_EQ(vztest::CreateDeviceFunction()(nullptr, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                             &D3D11Platform.Device, &D3D11Platform.FeatureLevel,
                                             &D3D11Platform.Context),
              S_OK);
    MakePipeline();
    if (HasFatalFailure()) return;
    D3D11_TEXTURE2D_DESC d = {width, height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0, 0};
    ASSERT_EQ(Graphics_D3D11_DeviceCreateTexture2D(&d, nullptr, &target_), S_OK);
    ASSERT_EQ(Graphics_D3D11_DeviceCreateRenderTargetView(target_, nullptr, &targetView_), S_OK);
    D3D11Front.mainTarget = target_;
    D3D11Front.mainTargetView = targetView_;
    ASSERT_EQ(Graphics_D3D11_InitDeviceState(), 0);
    vzplat::GpuRecord_ClearTrace();
  }
  void TearDown() override {
    if (targetView_) Graphics_D3D11_ReleaseRenderTargetView(targetView_);
    if (target_) Graphics_D3D11_ReleaseTexture2D(target_);
    ReleasePipeline();
    Graphics_D3D11_ReleaseDevice();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
  }
  ID3D11Texture2D* target_ = nullptr;
  ID3D11RenderTargetView* targetView_ = nullptr;
};

}  // namespace d3d11_test
