// The graphics tests' common start: every module state of the graphics front back to its load
// value, the graph, shadow-map and buffer handle types registered, the front started on the
// software path with a 640 x 480 screen image, and the drawing state reset.
#pragma once

#include "GraphicsMockBackEnd.h"
#include "RoVirozeru.h"
#include "RoVirozeruLight.h"
#include "RoVirozeruMatrix.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VeRiru.h"
#include "VzMemory.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VzTest {

// Records the modules' trace ("Movie_InitModule", "Graphics_D3D9_InitEntry").
inline std::vector<std::string>& TraceCalls() {
  static std::vector<std::string> calls;
  return calls;
}
inline int RecordTrace(const char* name, int neutral) {
  TraceCalls().push_back(name);
  return neutral;
}

inline void ClearLights() {
  for (VuZor::LIGHT_RECORD*& rec : VuZor::LightState.lightTable) {
    VuZor::Memory_Free(rec);
    rec = nullptr;
  }
  VuZor::LightState = VuZor::LIGHT_STATE{};
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace VuZor;
    Mock().Reset();
    GRAPHICS_API_TYPE = 0;
    GraphicsDeviceCaps = GRAPHICS_DEVICE_CAPS{};
    MemImg_InitManager();
    Graphics_ResetModuleState();
    GraphicsScreen.colorDepth = 32;
    MemImg_SetScreen32Bit(1);
    ASSERT_EQ(MemImg_CreateDefault(&GraphicsSoftScreens.screen, 640, 480, MEMIMG_COLOR_32), 0);
    GraphicsSystem.started = 1;
    Graphics_CreateSettings() = GRAPH_CREATE_SETTINGS{};
    DrawState = DRAW_STATE{};
    TransformState = TRANSFORM_STATE{};
    ClearLights();
    ASSERT_EQ(Graphics_InitGraphHandles(), 0);
    ASSERT_EQ(Graphics_InitShadowMapHandles(), 0);
    ASSERT_EQ(Graphics_InitShaderHandles(), 0);
    ASSERT_EQ(Graphics_InitBufferHandles(), 0);
    Graphics_ResetDrawState();
    TraceCalls().clear();
    System_SetTraceHook(RecordTrace);
  }
  void TearDown() override {
    using namespace VuZor;
    System_SetTraceHook(nullptr);
    if (MaskState.started) Mask_Terminate();
    MaskState = MASK_STATE{};
    Handle_TermType(HANDLE_TYPE_VERTEX_BUFFER);
    Handle_TermType(HANDLE_TYPE_INDEX_BUFFER);
    Handle_TermType(HANDLE_TYPE_SHADER);
    Handle_TermType(HANDLE_TYPE_SHADOWMAP);
    Graphics_TermGraphHandles();
    ClearLights();
    MemImg_Release(&GraphicsSoftScreens.screen);
    GraphicsSystem.started = 0;
    Graphics_ResetModuleState();
    GraphicsDeviceCaps = GRAPHICS_DEVICE_CAPS{};
    GRAPHICS_API_TYPE = 0;
    DrawState = DRAW_STATE{};
    Mock().Reset();
  }
  // The hardware path of a back end of the given type, which the mock serves.
  void UseHardware(int type) {
    VuZor::GraphicsSystem.deviceReady = 1;
    VuZor::GRAPHICS_API_TYPE = type;
    Mock().calls.clear();
  }
};

}  // namespace VzTest
