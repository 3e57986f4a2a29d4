// The hardware back ends vzdraw's pictures are compared on, each headless on EGL: Direct3D 11,
// Direct3D 9 with its built-in pixel shaders (the device's shader model 3.0), and Direct3D 9 below
// shader model 2.0, where drawing takes the fixed-function stages and filters stay in software.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace tooltest {

struct HardwareRenderer {
  const char* name;       // the label of its pictures and folders
  const char* renderer;   // vzdraw's --renderer
  const char* gpuScript;  // the Direct3D 9 device's answers, or nothing
  bool bgra;              // the raw screen's bytes: blue, green, red (else red, green, blue), then alpha
  bool belowShaderModel2() const { return *gpuScript != '\0'; }
};

inline constexpr HardwareRenderer kDirect3D11{"d3d11", "d3d11", "", false};
inline constexpr HardwareRenderer kDirect3D9{"d3d9", "d3d9", "", true};
inline constexpr HardwareRenderer kDirect3D9BelowShaderModel2{
    "d3d9sm1", "d3d9", "d3d9-caps VertexShaderVersion 1.1\nd3d9-caps PixelShaderVersion 1.1\n", true};
inline constexpr HardwareRenderer kHardwareRenderers[] = {kDirect3D11, kDirect3D9, kDirect3D9BelowShaderModel2};

inline std::ostream& operator<<(std::ostream& out, const HardwareRenderer& r) { return out << r.name; }

// vzdraw's options for the back end (its device script written into `folder`); without a display,
// so the device runs headless.
inline std::string HardwareOptions(const HardwareRenderer& r, const std::filesystem::path& folder) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  std::string options = std::string(" --renderer ") + r.renderer;
  if (r.belowShaderModel2()) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / (std::string(r.name) + "-gpu.txt");
    std::ofstream(script, std::ios::binary) << r.gpuScript;
    options += " --gpu-script " + script.string();
  }
  return options;
}

}  // namespace tooltest
