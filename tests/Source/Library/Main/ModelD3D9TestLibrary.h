// The library started on the recording device with the Direct3D 9 back end, for the Direct3D 9
// model tests; taken down after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RoVirozeruScreen.h"
#include "VzMemory.h"
#include "VzWindowPublic.h"
#include "Windows/VzGraphicsHw.h"
#include "Windows/VzSystemWin.h"
#include "Windows/VzWindow.h"
#include "vzplat/Gpu.h"

namespace mdltest {

class D3D9Library : public ::testing::Test {
 protected:
  void SetUp() override {
    VuZor::Window_ResetState();
    VuZor::Graphics_ResetModuleState();
  }
  // `script`: the recording device's Direct3D 9 statements (capabilities, failures).
  void Start(const std::string& script = "") {
    std::string error;
    ASSERT_TRUE(vzplat::GpuRecord_Start(script, &error)) << error;
    VuZor::Window_ChangeWindowMode(1);
    VuZor::Window_SetAlwaysRunFlag(1);
    VuZor::GraphicsHw_SetBackendType(1);
    VuZor::Graphics_SetScreenMode(320, 240, 32, 60);
    ASSERT_EQ(VuZor::System_Init(), 0);
    ASSERT_EQ(VuZor::Graphics_GetApiType(), 1);
    blocks_ = VuZor::Memory_GetAllocCount();
  }
  void TearDown() override {
    VuZor::System_End();
    vzplat::Gpu_ClearFailures();
    vzplat::GpuRecord_Stop();
    VuZor::Window_ResetState();
    VuZor::Graphics_ResetModuleState();
  }
  int blocks_ = 0;
};

}  // namespace mdltest
