// The Direct3D 9 back end's packed shader code: the base archive holds every named program and the
// second archive every graph-filter program as GLSL text ending in a NUL byte, the code table is packed
// empty, and every program passes glslang (the base ones linked with the 2D vertex program). The model
// programs are made per slot from its digits and pass glslang, linked as the selection pairs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "RoVirozeruD3D9Pipeline.h"
#include "TempFolder.h"
#include "VzChar.h"
#include "Windows/VzGraphFilterD3D9.h"

namespace VuZor {
namespace {

// Every name the built-in shader creation looks up.
std::vector<std::string> Names() {
  std::vector<std::string> names = {"Base2DVertexShader.vso", "ps_mask_blend.pso"};
  char name[96];
  for (int kind = 0; kind < 7; ++kind)
    for (int alpha = 0; alpha < 2; ++alpha) {
      std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", kind, alpha);
      names.push_back(name);
    }
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 7; ++t)
      for (int c = 0; c < 2; ++c)
        for (int g = 0; g < 2; ++g)
          for (int a = 0; a < 2; ++a) {
            std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", b, t, c, g, a);
            names.push_back(name);
          }
  for (const char* channel : {"a", "r", "g", "b"}) {
    names.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + ".pso");
    names.push_back(std::string("ps_mask_blend_use_grhandle_ch") + channel + "_reverse.pso");
  }
  return names;
}

// The graph filters' program names (the ".pso" slots of the name table).
std::vector<std::string> FilterNames() {
  std::vector<std::string> names;
  for (const char* name : GraphFilter_D3D9_ShaderNames)
    if (name && std::strstr(name, ".pso")) names.push_back(name);
  return names;
}

// A program's text, without the NUL that ends it; empty when it is not in the archive (the base one,
// or the filters' second one).
std::string Program(const std::string& name, bool* terminated, bool filter = false) {
  D3D9_SHADER_CODE& c = D3D9ShaderCode;
  ARCHIVE_CONTEXT* archive = filter ? &c.secondArchive : &c.baseArchive;
  int position = 0, size = 0;
  if (Archive_GetFileInfo(archive, CHAR_CODE_FORMAT_ASCII, name.c_str(), &position, &size) != 0 || size < 1)
    return {};
  const char* text = static_cast<const char*>(Archive_GetFileImage(archive)) + position;
  *terminated = text[size - 1] == '\0';
  return std::string(text, static_cast<size_t>(size - 1));
}

class D3D9PackedCode : public ::testing::Test {
 protected:
  void TearDown() override { Graphics_D3D9_FreeShaderCode(); }
};

TEST_F(D3D9PackedCode, TheBaseArchiveHoldsEveryNamedProgram) {
  ASSERT_EQ(Graphics_D3D9_UnpackShaderCode(), 1);
  const std::vector<std::string> names = Names();
  EXPECT_EQ(names.size(), 1u + 247u);
  for (const std::string& name : names) {
    bool terminated = false;
    const std::string text = Program(name, &terminated);
    EXPECT_EQ(text.rfind("#version 330 core\n", 0), 0u) << name;
    EXPECT_TRUE(terminated) << name;
  }
  // The texture-factor register holds the factor's bytes from the lowest up.
  bool terminated = false;
  EXPECT_NE(Program("ps_blend0_type1_igcolor1_igtalpha0_ach0.pso", &terminated).find("PSF[5].zyxw"), std::string::npos);
  EXPECT_NE(Program("ps_mask_blend_use_grhandle_chb_reverse.pso", &terminated).find("#define CHANNEL 3\n#define REVERSE 1"),
            std::string::npos);
  // Nothing reads the code table: it is packed empty. The second archive holds the filter programs
  // under the names the filter bodies look up, the Direct3D 9 Hsb pair among them.
  for (const SHADER_CODE_ENTRY& e : D3D9ShaderCode.table) EXPECT_EQ(e.size, 0);
  EXPECT_EQ(D3D9ShaderCode.secondArchive.InUse, 1);
  const std::vector<std::string> filters = FilterNames();
  EXPECT_EQ(filters.size(), 77u);
  for (const std::string& name : filters) {
    terminated = false;
    EXPECT_NE(Program(name, &terminated, true).find("#define VZ_D3D9 1\n"), std::string::npos) << name;
    EXPECT_TRUE(terminated) << name;
  }
  EXPECT_NE(Program("Hsb_HSB_TO_RGB_PMA.pso", &terminated, true).find("#define HSB_PASS 2\n"), std::string::npos);
  // A second expansion after the end gives the same programs.
  const std::string first = Program(names[100], &terminated);
  Graphics_D3D9_FreeShaderCode();
  ASSERT_EQ(Graphics_D3D9_UnpackShaderCode(), 1);
  EXPECT_EQ(Program(names[100], &terminated), first);
}

TEST_F(D3D9PackedCode, EveryProgramIsValidGlslAndLinksWithTheVertexProgram) {
#ifndef VZ_GLSLANG
  GTEST_FAIL() << "glslangValidator was not found when the build was configured";
#else
  ASSERT_EQ(Graphics_D3D9_UnpackShaderCode(), 1);
  vztest::TempFolder temp("d3d9-glsl");
  ASSERT_FALSE(temp.empty());
  temp.KeepWhen(::testing::Test::HasFailure);  // the failures name it
  const std::string folder = temp.string();
  const std::vector<std::string> names = Names();
  std::string all;
  std::vector<std::string> paths;
  for (size_t i = 0; i < names.size(); ++i) {
    bool terminated = false;
    const bool vertex = names[i].find(".vso") != std::string::npos;
    paths.push_back(folder + "/p" + std::to_string(i) + (vertex ? ".vert" : ".frag"));
    std::ofstream(paths.back(), std::ios::binary) << Program(names[i], &terminated);
    all += " " + paths.back();
  }
  for (const std::string& name : FilterNames()) {
    bool terminated = false;
    paths.push_back(folder + "/f" + std::to_string(paths.size()) + ".frag");
    std::ofstream(paths.back(), std::ios::binary) << Program(name, &terminated, true);
    all += " " + paths.back();
  }
  const std::string quiet = " > " + folder + "/log.txt 2>&1";
  ASSERT_EQ(std::system((std::string(VZ_GLSLANG) + all + quiet).c_str()), 0) << "see " << folder << "/log.txt";
  for (size_t i = 1; i < names.size(); ++i) {
    const std::string cmd = std::string(VZ_GLSLANG) + " -l " + paths[0] + " " + paths[i] + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << names[i];
  }
#endif
}

// ---- Model programs ---------------------------------------------------------------------------

// The value of a define in a program text, -99 when absent.
int Define(const std::string& text, const char* name) {
  const size_t at = text.find(std::string("#define ") + name + " ");
  return at == std::string::npos ? -99 : std::atoi(text.c_str() + at + std::strlen(name) + 9);
}

std::string ModelText(int group, int slot) {
  const DWORD* code = Graphics_D3D9_ModelShaderCode(group, slot);
  return code ? std::string(reinterpret_cast<const char*>(code)) : std::string();
}

int Three(int a, int b, int c) { return D3D9ShaderCode.lights.threeLight[a * 16 + b * 4 + c]; }

// The selection arithmetic reaches each program with the switches its digits say, and leaves the
// unreachable slots without code.
TEST_F(D3D9PackedCode, ModelSlotsAreMadeFromTheirDigits) {
  ASSERT_EQ(Graphics_D3D9_UnpackShaderCode(), 1);
  // A lit vertex code: directional, point, none; exp2 fog; normal map; 8 bones; specular.
  const int v = 2 * (Three(3, 1, 0) + 20 * 2) + 160 + 640 + 1;
  std::string t = ModelText(D3D9_MODEL_GROUP_VERTEX, Graphics_D3D9_ModelVertexSlot(v, 1));
  EXPECT_EQ(t.rfind("#version 330 core\n#define VZ_VERTEX 1\n#define VZ_D3D9 1\n", 0), 0u);
  const std::pair<const char*, int> lit[] = {{"VSK", 1}, {"LT0", 3}, {"LT1", 1}, {"LT2", 0}, {"FOG", 2},
                                             {"BUMP", 1}, {"SKIN", 2}, {"SPEC", 1}, {"SHADOW", 1}};
  for (const auto& [name, value] : lit) EXPECT_EQ(Define(t, name), value) << name;
  // The same code on a shader model 2.0 device: its own slot, the same program.
  EXPECT_NE(Graphics_D3D9_ModelVertexSlot(v, 0), Graphics_D3D9_ModelVertexSlot(v, 1));
  EXPECT_EQ(ModelText(D3D9_MODEL_GROUP_VERTEX, Graphics_D3D9_ModelVertexSlot(v, 0)), t);
  // Unlit, shadow-map drawing and outline vertex programs.
  struct Case {
    int code, vsk, fog, skin;
  } vertexCases[] = {{40 * 3 + 320, 3, 3, 1}, {3840 + 640, 4, 0, 2}, {40 * (192 + 1) + 320, 5, 1, 1}};
  for (const Case& c : vertexCases) {
    t = ModelText(D3D9_MODEL_GROUP_VERTEX, Graphics_D3D9_ModelVertexSlot(c.code, 1));
    EXPECT_EQ(Define(t, "VSK"), c.vsk) << c.code;
    EXPECT_EQ(Define(t, "FOG"), c.fog) << c.code;
    EXPECT_EQ(Define(t, "SKIN"), c.skin) << c.code;
  }
  // Pixel codes: toon 1 with its gradation multiplying and the specular one adding (light digits from
  // exp2 fog), toon 2 with an adding sphere map, a second texture modulating (blend type 2), material
  // type 5, the outline's 0.
  struct PixelCase {
    int code, psk, mat, gradmul, specadd, sphere, second;
  } pixelCases[] = {{2 + 1920 + 160 + 80, 1, 1, 1, 1, 0, 0},
                    {2 + 2880 + 640, 1, 2, 0, 0, 2, 0},
                    {3840 * 3, 1, 0, 0, 0, 0, 3},
                    {230400 * 5, 6, 5, 0, 0, 0, 0},
                    {1920 + 160, 1, 1, 1, 0, 0, 0},
                    {0, 1, 0, 0, 0, 0, 0}};
  for (const PixelCase& c : pixelCases) {
    t = ModelText(D3D9_MODEL_GROUP_PIXEL, Graphics_D3D9_ModelPixelSlot(c.code, 1));
    EXPECT_EQ(Define(t, "VZ_VERTEX"), -99) << c.code;
    EXPECT_EQ(Define(t, "PSK"), c.psk) << c.code;
    EXPECT_EQ(Define(t, "MAT"), c.mat) << c.code;
    EXPECT_EQ(Define(t, "GRADMUL"), c.gradmul) << c.code;
    EXPECT_EQ(Define(t, "SPECADD"), c.specadd) << c.code;
    EXPECT_EQ(Define(t, "SPHERE"), c.sphere) << c.code;
    EXPECT_EQ(Define(t, "SECOND"), c.second) << c.code;
  }
  // A per-pixel code: six lights (directional x 2, spot, point x 3), normal map, toon 2, specular.
  const int six = D3D9ShaderCode.lights.sixLight[3 * 1024 + 3 * 256 + 2 * 64 + 1 * 16 + 1 * 4 + 1];
  t = ModelText(D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL, Graphics_D3D9_ModelPixelLightPixelSlot(2 * six + 169344 + 168 + 1));
  const std::pair<const char*, int> perPixel[] = {{"PSK", 2}, {"LT0", 3}, {"LT1", 3}, {"LT2", 2}, {"LT3", 1},
                                                  {"LT5", 1}, {"MAT", 2}, {"BUMP", 1}, {"SPEC", 1}, {"NLIGHT", 6}};
  for (const auto& [name, value] : perPixel) EXPECT_EQ(Define(t, name), value) << name;
  // Every per-pixel vertex slot holds the one program that skins and fogs as the draw says.
  t = ModelText(D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX, 0);
  EXPECT_EQ(Define(t, "SKIN"), -1);
  EXPECT_EQ(ModelText(D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX, 47), t);
  // Without code: lit vertex slots without a lit light, material types 0-2 in the type group, light
  // digits 0 in the lit pixel groups and in the per-pixel group; out of range.
  EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_VERTEX, 27), nullptr);
  EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_VERTEX, 27 + 1920 + 1), nullptr);
  for (int slot : {0, 1, 2, 32, 33, 7712, 7712 + 80})
    EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_PIXEL, slot), nullptr) << slot;
  EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL, 6720 + 1), nullptr);
  EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_PIXEL, D3D9_MODEL_PS), nullptr);
  EXPECT_EQ(Graphics_D3D9_ModelShaderCode(D3D9_MODEL_GROUP_VERTEX, -1), nullptr);
  // The made texts go with the shader code.
  Graphics_D3D9_FreeShaderCode();
  EXPECT_EQ(D3D9ModelShaderCode.vertex[Graphics_D3D9_ModelVertexSlot(v, 1)], nullptr);
}

// A sample of every group passes glslang, and the pairs the selection binds together link: each
// vertex kind with the lit pixel programs, the per-pixel pair, the material types with the unlit one.
TEST_F(D3D9PackedCode, ModelProgramsAreValidGlslAndLink) {
#ifndef VZ_GLSLANG
  GTEST_FAIL() << "glslangValidator was not found when the build was configured";
#else
  ASSERT_EQ(Graphics_D3D9_UnpackShaderCode(), 1);
  vztest::TempFolder temp("d3d9-model");
  ASSERT_FALSE(temp.empty());
  temp.KeepWhen(::testing::Test::HasFailure);  // the failures name it
  const std::string folder = temp.string();
  const int counts[4] = {D3D9_MODEL_PIXEL_LIGHT_VS, D3D9_MODEL_VS, D3D9_MODEL_PS, D3D9_MODEL_PIXEL_LIGHT_PS};
  auto path = [&](int group, int slot) {
    return folder + "/g" + std::to_string(group) + "s" + std::to_string(slot) + (group < 2 ? ".vert" : ".frag");
  };
  auto write = [&](int group, int slot) {
    const std::string text = ModelText(group, slot);
    if (text.empty()) return std::string();
    std::ofstream(path(group, slot), std::ios::binary) << text;
    return path(group, slot);
  };
  std::string all;
  for (int group = 0; group < 4; ++group)
    for (int slot = 0; slot < counts[group]; slot += group == 3 ? 293 : group == 0 ? 11 : 37) {
      const std::string p = write(group, slot);
      if (!p.empty()) all += " " + p;
    }
  const std::string quiet = " > " + folder + "/log.txt 2>&1";
  ASSERT_EQ(std::system((std::string(VZ_GLSLANG) + all + quiet).c_str()), 0) << "see " << folder << "/log.txt";
  auto link = [&](int vg, int vs, int pg, int ps) {
    const std::string a = write(vg, vs), b = write(pg, ps);
    ASSERT_FALSE(a.empty() || b.empty()) << vs << " " << ps;
    EXPECT_EQ(std::system((std::string(VZ_GLSLANG) + " -l " + a + " " + b + quiet).c_str()), 0) << a << " with " << b;
  };
  const int lit = Graphics_D3D9_ModelVertexSlot(2 * Three(3, 3, 1) + 640 + 960 + 1, 1);
  const int pixels[] = {Graphics_D3D9_ModelPixelSlot(0, 1), Graphics_D3D9_ModelPixelSlot(1920 + 160, 1),
                        Graphics_D3D9_ModelPixelSlot(2 + 2880 + 320 + 40, 1),
                        Graphics_D3D9_ModelPixelSlot(2 + 3840 * 4, 1)};
  for (int vertex : {lit, 4, 13, 15 + 4}) {
    for (int pixel : pixels) link(D3D9_MODEL_GROUP_VERTEX, vertex, D3D9_MODEL_GROUP_PIXEL, pixel);
  }
  link(D3D9_MODEL_GROUP_VERTEX, 8, D3D9_MODEL_GROUP_PIXEL, 7);
  for (int y : {2 * 83 + 168 + 336 + 672 * 4 + 1, 2 * 40 + 161280 + 8064 + 2688 + 1})
    link(D3D9_MODEL_GROUP_PIXEL_LIGHT_VERTEX, 21, D3D9_MODEL_GROUP_PIXEL_LIGHT_PIXEL,
         Graphics_D3D9_ModelPixelLightPixelSlot(y));
#endif
}

}  // namespace
}  // namespace VuZor
