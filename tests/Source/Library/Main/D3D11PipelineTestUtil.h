// The Direct3D 11 pipeline made on a device the test made, and taken down again, for the pipeline's
// tests on the recording mode and on the GL device.
#pragma once

#include <gtest/gtest.h>

#include "RoVirozeruD3D11Pipeline.h"
#include "RoVirozeruState.h"
#include "Windows/VzGraphicsHw.h"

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

}  // namespace d3d11_test
