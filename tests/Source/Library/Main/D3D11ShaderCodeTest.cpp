// The Direct3D 11 back end's packed shader code: the blocks the build made expand and carve into
// their tables, a damaged block fails, the light-combination tables number their lists, and every
// program of the base table is valid GLSL that links with the vertex program it is drawn with.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>
#include <cstring>
#include "RoVirozeruD3D11Shader.h"
#include "Windows/VzGraphFilterD3D11.h"
#include "TavoWriter.h"
#include "TempFolder.h"
#include "VzMemory.h"

namespace VuZor {
namespace {

class D3D11ShaderTables : public ::testing::Test {
 protected:
  void TearDown() override {
    Graphics_D3D11_FreeShaderCode();
    Graphics_D3D11_FreeModelShaderCode();
  }
};

std::string EntryText(const SHADER_CODE_ENTRY& e) {
  return std::string(reinterpret_cast<const char*>(e.code), size_t(e.size));
}

TEST_F(D3D11ShaderTables, BlocksExpandIntoTheirTables) {
  ASSERT_EQ(Graphics_D3D11_UnpackBaseShaderCode(), 1);
  const D3D11_SHADER_CODE& s = D3D11ShaderCode;
  for (int i = 0; i < D3D11_BASE_SHADER_COUNT; ++i) {
    ASSERT_GT(s.base[i].size, 0) << i;
    EXPECT_EQ(EntryText(s.base[i]).rfind("#version 330 core\n", 0), 0u) << i;
  }
  // The groups hold the programs of their kind, in table order.
  EXPECT_NE(EntryText(s.base[D3D11_BASE_VERTEX + 6]).find("#define VTYPE 6\n"), std::string::npos);
  EXPECT_NE(EntryText(s.base[D3D11_BASE_PIXEL_NOTEX + 13]).find("#define KIND 6\n#define BT 0"), std::string::npos);
  const std::string last = EntryText(s.base[D3D11_BASE_PIXEL_TEX + 223]);
  EXPECT_NE(last.find("#define KIND 6\n#define BT 3\n#define PV 1\n#define OPAQUE 1\n#define ATEST 1\n"),
            std::string::npos);
  EXPECT_NE(EntryText(s.base[D3D11_BASE_MASK_CHANNEL_REVERSE + 3]).find("#define CHANNEL 3\n#define REVERSE 1"),
            std::string::npos);
  EXPECT_NE(EntryText(s.base[D3D11_BASE_COPY_VERTEX8]).find("#define COPY_VERTEX 8"), std::string::npos);
  // The prebuilt channel mixes: entry 2 x (((r x 4 + g) x 4 + b) x 4 + a) + premultiplied.
  for (const SHADER_CODE_ENTRY& e : s.channelMix) EXPECT_GT(e.size, 0);
  EXPECT_NE(EntryText(s.channelMix[2 * 27 + 1]).find("#define PMA 1\n"), std::string::npos);
  EXPECT_NE(EntryText(s.channelMix[2 * 27 + 1]).find("#define SEL_R 0\n#define SEL_G 1\n#define SEL_B 2\n#define SEL_A 3\n"),
            std::string::npos);
  EXPECT_NE(EntryText(s.channelMix[2 * 0xB4]).find("#define SEL_R 2\n#define SEL_G 3\n#define SEL_B 1\n#define SEL_A 0\n"),
            std::string::npos);
  EXPECT_EQ(s.filterArchive.InUse, 1);

  // A second expansion after the end decodes nothing again and yields the same table.
  const std::string first = EntryText(s.base[100]);
  Graphics_D3D11_FreeShaderCode();
  ASSERT_EQ(Graphics_D3D11_UnpackBaseShaderCode(), 1);
  EXPECT_EQ(EntryText(s.base[100]), first);

  // The three-dimensional table: every entry but the unused second shadow-map vertex program,
  // each made from its index digits.
  ASSERT_EQ(Graphics_D3D11_UnpackNormal3DShaderCode(), 1);
  ASSERT_EQ(Graphics_D3D11_UnpackModelShaderCode(), 1);
  for (int i = 0; i < D3D11_NORMAL3D_SHADER_COUNT; ++i)
    EXPECT_EQ(s.normal3D[i].size == 0, i == D3D11_3D_SHADOWMAP_VS + 1) << i;
  // Per-pixel pixel program ((S x 84 + six-light number) x 7 + V) x 2 + A: S 1, lights (3, 3, 1), V 4, A 1.
  const int six = s.lights.sixLight[3 * 1024 + 3 * 256 + 1 * 64];
  const std::string perPixel = EntryText(s.normal3D[D3D11_3D_PIXEL_LIGHT_PS + ((84 + six) * 7 + 4) * 2 + 1]);
  EXPECT_NE(perPixel.find("#define PSK 2\n"), std::string::npos);
  EXPECT_NE(perPixel.find("#define SHADOW 1\n"), std::string::npos);
  EXPECT_NE(perPixel.find("#define NLIGHT 3\n"), std::string::npos);
  EXPECT_NE(perPixel.find("#define ATEST 1\n"), std::string::npos);
  EXPECT_NE(perPixel.find("#define VARIANT 4\n"), std::string::npos);
  // Per-vertex vertex program: three-light number of (3, 1, 0) + 20 x (fog 2 + 4 x S 1).
  const std::string perVertex =
      EntryText(s.normal3D[D3D11_3D_VERTEX_LIGHT_VS + s.lights.threeLight[3 * 16 + 1 * 4] + 20 * (2 + 4)]);
  EXPECT_NE(perVertex.find("#define VSK 1\n"), std::string::npos);
  EXPECT_NE(perVertex.find("#define FOG 2\n#define SHADOW 1\n#define LT0 3\n#define LT1 1\n#define LT2 0\n"),
            std::string::npos);
  EXPECT_NE(EntryText(s.normal3D[D3D11_3D_UNLIT_PS + 13]).find("#define ATEST 1\n"), std::string::npos);
  int modelPrograms = 0;
  for (const SHADER_CODE_ENTRY& e : s.model) modelPrograms += e.size > 0;
  EXPECT_EQ(modelPrograms, D3D11_MODEL_SHADER_COUNT - 22);
}

TEST_F(D3D11ShaderTables, ASizeTableThatRunsPastTheBlockFailsTheCarving) {
  // Two entries of 3 and 4 bytes: 4 header bytes and 7 of code.
  std::vector<uint8_t> block = {3, 0, 4, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  SHADER_CODE_ENTRY e[2] = {};
  ASSERT_EQ(Graphics_D3D11_CarveShaderTable(block.data(), int64_t(block.size()), 2, e), 1);
  EXPECT_EQ(EntryText(e[1]), "defg");
  block[2] = 5;  // one byte more than the block holds
  EXPECT_EQ(Graphics_D3D11_CarveShaderTable(block.data(), int64_t(block.size()), 2, e), 0);
  EXPECT_EQ(Graphics_D3D11_CarveShaderTable(block.data(), 3, 2, e), 0);  // not even the header

  // Through the whole expansion: an LZ block whose sizes claim more than it expands to.
  std::vector<uint8_t> lz = tavo::EncodeLz(block.data(), block.size());
  std::string text = "AAAAAA";  // replaced below by the real count
  {
    // Size-prefixed base64 of the LZ bytes, written here independently of the packer.
    const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const uint32_t n = uint32_t(lz.size());
    text = {k[(n & 255) >> 2], k[(n & 3) << 4 | (n >> 8 & 255) >> 4], k[(n >> 8 & 15) << 2 | (n >> 16 & 255) >> 6],
            k[n >> 16 & 63], k[(n >> 24) >> 2], k[(n >> 24 & 3) << 4]};
    lz.resize((lz.size() + 2) / 3 * 3, 0);
    for (size_t i = 0; i < lz.size(); i += 3) {
      text += k[lz[i] >> 2];
      text += k[(lz[i] & 3) << 4 | lz[i + 1] >> 4];
      text += k[(lz[i + 1] & 15) << 2 | lz[i + 2] >> 6];
      text += k[lz[i + 2] & 63];
    }
  }
  std::vector<char> writable(text.begin(), text.end());
  writable.push_back(0);
  PACKED_SHADER_BLOCK packed = {writable.data(), 0, 0};
  int64_t size = 0;
  void* expanded = Graphics_D3D11_ExpandShaderBlock(&packed, &size);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(size, int64_t(block.size()));
  EXPECT_EQ(Graphics_D3D11_CarveShaderTable(expanded, size, 2, e), 0);
  Memory_Free(expanded);
  // A second expansion of the same text skips the base64 step and gives the same bytes.
  expanded = Graphics_D3D11_ExpandShaderBlock(&packed, &size);
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(std::memcmp(expanded, block.data(), block.size()), 0);
  Memory_Free(expanded);
}

TEST(D3D11LightCombinations, TablesNumberTheNonIncreasingLists) {
  static LIGHT_COMBINATION_TABLES t;
  Graphics_D3D11_BuildLightCombinationTables(&t);
  // Every list is numbered once, in nested-loop order with the last code fastest.
  struct Case {
    int length, top, count;
  };
  const Case cases[] = {{6, 3, 84}, {3, 3, 20}, {3, 2, 10}};
  for (const Case& c : cases) {
    int expected = 0;
    std::vector<int> list(size_t(c.length), 0);
    // Walk the lists independently of the builder: the next list in order, or false at the end.
    auto next = [&]() {
      for (int i = c.length - 1; i >= 0; --i) {
        const int limit = i == 0 ? c.top : list[size_t(i - 1)];
        if (list[size_t(i)] < limit) {
          ++list[size_t(i)];
          for (int j = i + 1; j < c.length; ++j) list[size_t(j)] = 0;
          return true;
        }
      }
      return false;
    };
    do {
      int index = 0, number = -1;
      if (c.length == 6) {
        for (int i = 0; i < 6; ++i) index = index * 4 + list[size_t(i)];
        number = t.sixLight[index];
        for (int i = 0; i < 6; ++i) EXPECT_EQ(t.sixLightCodes[number][i], list[size_t(i)]);
      } else if (c.top == 3) {
        index = list[0] * 16 + list[1] * 4 + list[2];
        number = t.threeLight[index];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.threeLightCodes[number][i], list[size_t(i)]);
      } else {
        index = list[0] * 9 + list[1] * 3 + list[2];
        number = t.threeKind[index];
        for (int i = 0; i < 3; ++i) EXPECT_EQ(t.threeKindCodes[number][i], list[size_t(i)] == 2 ? 3 : list[size_t(i)]);
      }
      EXPECT_EQ(number, expected) << c.length << " " << c.top;
      ++expected;
    } while (next());
    EXPECT_EQ(expected, c.count);
  }
  // The two-light example: directional then point.
  EXPECT_EQ(t.threeLight[3 * 16 + 1 * 4 + 0], 11);
  EXPECT_EQ(t.threeKind[2 * 9 + 1 * 3 + 0], 5);
  EXPECT_EQ(t.sixLight[1 * 1024], 1);
  EXPECT_EQ(t.threeLight[1 * 16 + 1 * 4], 2);
}

// Every program of the base table passes glslang, alone and linked with the vertex program it is
// drawn with (2D programs with their vertex type, mask and copy pixel programs with the copy one).
TEST_F(D3D11ShaderTables, EveryBaseProgramIsValidGlslAndLinks) {
#ifndef VZ_GLSLANG
  GTEST_FAIL() << "glslangValidator was not found when the build was configured";
#else
  ASSERT_EQ(Graphics_D3D11_UnpackBaseShaderCode(), 1);
  const D3D11_SHADER_CODE& s = D3D11ShaderCode;
  vztest::TempFolder temp("d3d11-glsl");
  ASSERT_FALSE(temp.empty());
  temp.KeepWhen(::testing::Test::HasFailure);  // the failures name it
  const std::string folder = temp.string();
  auto isVertex = [](int i) { return i < D3D11_BASE_PIXEL_NOTEX || i == D3D11_BASE_COPY_VERTEX || i == D3D11_BASE_COPY_VERTEX8; };
  std::vector<std::string> paths(D3D11_BASE_SHADER_COUNT);
  std::string all;
  for (int i = 0; i < D3D11_BASE_SHADER_COUNT; ++i) {
    paths[size_t(i)] = folder + "/e" + std::to_string(i) + (isVertex(i) ? ".vert" : ".frag");
    std::ofstream(paths[size_t(i)], std::ios::binary) << EntryText(s.base[i]);
    all += " " + paths[size_t(i)];
  }
  const std::string quiet = " > " + folder + "/log.txt 2>&1";
  ASSERT_EQ(std::system((std::string(VZ_GLSLANG) + all + quiet).c_str()), 0)
      << "see " << folder << "/log.txt";
  auto link = [&](int vs, int ps) {
    const std::string cmd = std::string(VZ_GLSLANG) + " -l " + paths[size_t(vs)] + " " + paths[size_t(ps)] + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << vs << " with " << ps;
  };
  for (int i = 0; i < 14; ++i) link(D3D11_BASE_VERTEX + 0, D3D11_BASE_PIXEL_NOTEX + i);
  for (int i = 0; i < 224; ++i) link(D3D11_BASE_VERTEX + (i < 56 ? 1 : 2), D3D11_BASE_PIXEL_TEX + i);
  for (int i = D3D11_BASE_MASK; i <= D3D11_BASE_COPY_PIXEL; ++i)
    if (!isVertex(i)) {
      link(D3D11_BASE_COPY_VERTEX, i);
      link(D3D11_BASE_COPY_VERTEX8, i);
    }
  for (int t = 3; t < 7; ++t) link(D3D11_BASE_VERTEX + t, D3D11_BASE_PIXEL_TEX + 1);
#endif
}

// Every program of the filter archive (under each name a filter body loads, the 32 run-time mix names
// included) and the prebuilt channel mixes pass glslang and link with the copy vertex program they
// are drawn with.
TEST_F(D3D11ShaderTables, EveryFilterProgramIsValidGlslAndLinks) {
#ifndef VZ_GLSLANG
  GTEST_FAIL() << "glslangValidator was not found when the build was configured";
#else
  ASSERT_EQ(Graphics_D3D11_UnpackBaseShaderCode(), 1);
  D3D11_SHADER_CODE& s = D3D11ShaderCode;
  vztest::TempFolder temp("d3d11-filter-glsl");
  ASSERT_FALSE(temp.empty());
  temp.KeepWhen(::testing::Test::HasFailure);  // the failures name it
  const std::string folder = temp.string();
  std::vector<std::string> names;
  for (const char* n : GraphFilter_D3D11_ShaderNames)
    if (n && std::strlen(n) > 4) names.push_back(n);
  for (const char* a : {"R", "G", "B", "A"})
    for (const char* pma : {"", "_PMA"}) {
      names.push_back(std::string("RGBAMix_SRSGSBB") + a + pma + ".pso");
      for (const char* c : {"R", "G", "B"})
        names.push_back(std::string("RGBAMix_S") + c + "S" + c + "S" + c + "B" + a + pma + ".pso");
    }
  ASSERT_EQ(names.size(), 79u + 32u);
  const std::string vertex = folder + "/copy.vert", vertex8 = folder + "/copy8.vert";
  std::ofstream(vertex, std::ios::binary) << EntryText(s.base[D3D11_BASE_COPY_VERTEX]);
  std::ofstream(vertex8, std::ios::binary) << EntryText(s.base[D3D11_BASE_COPY_VERTEX8]);
  const std::string quiet = " > " + folder + "/log.txt 2>&1";
  auto check = [&](const std::string& name, const std::string& text) {
    const std::string path = folder + "/" + name + ".frag";
    std::ofstream(path, std::ios::binary) << text;
    const bool multiTap = name.rfind("Bicubic", 0) == 0 || name.rfind("Lanczos3", 0) == 0;
    const std::string cmd =
        std::string(VZ_GLSLANG) + " -l " + (multiTap ? vertex8 : vertex) + " " + path + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name << ": see " << folder << "/log.txt";
  };
  for (const std::string& name : names) {
    int position = 0, size = 0;
    ASSERT_EQ(Archive_GetFileInfo(&s.filterArchive, 32765, name.c_str(), &position, &size), 0) << name;
    check(name, std::string(static_cast<const char*>(s.filterMemory) + position, size_t(size)));
  }
  for (int i = 0; i < D3D11_CHANNEL_MIX_SHADER_COUNT; i += 37) check("mix" + std::to_string(i), EntryText(s.channelMix[i]));
#endif
}


// Every program of the three-dimensional and model tables passes glslang, and a sample of the pixel
// programs links with a vertex program of the kind they are chosen with.
TEST_F(D3D11ShaderTables, EveryLitProgramIsValidGlslAndLinks) {
#ifndef VZ_GLSLANG
  GTEST_FAIL() << "glslangValidator was not found when the build was configured";
#else
  ASSERT_EQ(Graphics_D3D11_UnpackBaseShaderCode(), 1);
  ASSERT_EQ(Graphics_D3D11_UnpackNormal3DShaderCode(), 1);
  ASSERT_EQ(Graphics_D3D11_UnpackModelShaderCode(), 1);
  const D3D11_SHADER_CODE& s = D3D11ShaderCode;
  vztest::TempFolder temp("d3d11-lit");
  ASSERT_FALSE(temp.empty());
  temp.KeepWhen(::testing::Test::HasFailure);  // the failures name it
  const std::string folder = temp.string();
  auto define = [](const std::string& text, const char* name) {
    const size_t at = text.find(std::string("#define ") + name + " ");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(name) + 9);
  };
  struct Program {
    std::string path, text;
  };
  std::vector<Program> vertex, pixel;
  std::vector<std::string> batches(1);
  auto write = [&](const char* table, int i, const SHADER_CODE_ENTRY& e) {
    if (e.size == 0) return;
    const std::string text = EntryText(e);
    const bool isVertex = text.find("#define VZ_VERTEX 1\n") != std::string::npos;
    const std::string path = folder + "/" + table + std::to_string(i) + (isVertex ? ".vert" : ".frag");
    std::ofstream(path, std::ios::binary) << text;
    (isVertex ? vertex : pixel).push_back({path, text});
    // One command line holds a few hundred paths.
    if (batches.back().size() > 60000) batches.emplace_back();
    batches.back() += " " + path;
  };
  for (int i = 0; i < D3D11_NORMAL3D_SHADER_COUNT; ++i) write("n", i, s.normal3D[i]);
  for (int i = 0; i < D3D11_MODEL_SHADER_COUNT; ++i) write("m", i, s.model[i]);
  const std::string quiet = " > " + folder + "/log.txt 2>&1";
  for (const std::string& batch : batches)
    ASSERT_EQ(std::system((std::string(VZ_GLSLANG) + batch + quiet).c_str()), 0) << "see " << folder << "/log.txt";
  // The vertex program a pixel program is drawn with: same table, kind, normal map and shadows.
  auto partner = [&](const std::string& ps) -> const Program* {
    const int psk = define(ps, "PSK"), model = define(ps, "MODEL");
    const int vsk = psk == 1 ? 1 : psk == 2 || psk == 5 ? 2 : psk == 4 ? 4 : 3;
    const int bump = psk == 2 || psk == 5 ? define(ps, "BUMP") : -1;
    const int shadow = psk == 1 || psk == 2 ? define(ps, "SHADOW") : -1;
    for (const Program& v : vertex)
      if (define(v.text, "MODEL") == model && define(v.text, "VSK") == vsk && (bump < 0 || define(v.text, "BUMP") == bump) &&
          (shadow < 0 || define(v.text, "SHADOW") == shadow) && (!model || define(v.text, "SKIN") == 2))
        return &v;
    return nullptr;
  };
  for (size_t i = 0; i < pixel.size(); i += 23) {
    const Program* v = partner(pixel[i].text);
    ASSERT_NE(v, nullptr) << pixel[i].path;
    const std::string cmd = std::string(VZ_GLSLANG) + " -l " + v->path + " " + pixel[i].path + quiet;
    EXPECT_EQ(std::system(cmd.c_str()), 0) << v->path << " with " << pixel[i].path;
  }
#endif
}

}  // namespace
}  // namespace VuZor
