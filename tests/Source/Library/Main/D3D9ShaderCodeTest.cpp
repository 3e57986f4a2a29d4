// The Direct3D 9 back end's packed shader code: the base archive holds every named program and the
// second archive every graph-filter program as GLSL text ending in a NUL byte, the code table is packed
// empty, and every program passes glslang (the base ones linked with the 2D vertex program).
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
  std::string pattern = (std::filesystem::temp_directory_path() / "d3d9-glsl-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  struct Folder {
    std::string path;
    ~Folder() {
      if (!::testing::Test::HasFailure()) std::filesystem::remove_all(path);
    }
  } folder{pattern};
  const std::vector<std::string> names = Names();
  std::string all;
  std::vector<std::string> paths;
  for (size_t i = 0; i < names.size(); ++i) {
    bool terminated = false;
    const bool vertex = names[i].find(".vso") != std::string::npos;
    paths.push_back(folder.path + "/p" + std::to_string(i) + (vertex ? ".vert" : ".frag"));
    std::ofstream(paths.back(), std::ios::binary) << Program(names[i], &terminated);
    all += " " + paths.back();
  }
  for (const std::string& name : FilterNames()) {
    bool terminated = false;
    paths.push_back(folder.path + "/f" + std::to_string(paths.size()) + ".frag");
    std::ofstream(paths.back(), std::ios::binary) << Program(name, &terminated, true);
    all += " " + paths.back();
  }
  const std::string quiet = " > " + folder.path + "/log.txt 2>&1";
  ASSERT_EQ(std::system((std::string(VZ_GLSLANG) + all + quiet).c_str()), 0) << "see " << folder.path << "/log.txt";
  for (size_t i = 1; i < names.size(); ++i) {
    const std::string cmd = std::string(VZ_GLSLANG) + " -l " + paths[0] + " " + paths[i] + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << names[i];
  }
#endif
}

}  // namespace
}  // namespace VuZor
