// Builds the Direct3D 9 back end's packed shader code: the base archive of named programs (the 2D
// vertex program, the 247 pixel programs made from the built-in texture-stage programs by the
// device's own stage translator, and the mask programs) with the pieces of the model programs, an empty code table and the second archive
// of the graph filters' programs, each LZ-coded and written as the library's size-prefixed base64 into a C++ source.
// Every program is GLSL text ending in a NUL byte, as the device takes it.
//
//   vzshaderpack9 <folder of the Direct3D 9 .glsl sources> <folder of the shared ones> <output .cpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RoVirozeruD3D9Stages.h"
#include "ShaderPackFilters.h"
#include "ShaderPackOutput.h"
#include "TavoWriter.h"
#include "vzplat/D3D9Stages.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  std::vector<uint8_t> b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// The sampler register stage k reads in the programs of blend digit b (-1: none, the stage reads white):
// the main texture is in register 0 and the blend texture in register 1, on the stages where the
// stage set-up binds them (`mainStage`: the border wipe's main stage).
int Unit(int b, int k, int mainStage) {
  switch (b) {
    case 0: return k == 0 ? 0 : -1;
    case 1: return k == 0 ? 1 : k == 1 || k == 3 ? 0 : -1;  // cross-fade: blend, then main at 1 and 3
    case 2: return k == 0 ? 1 : k == mainStage ? 0 : -1;     // border wipe
    default: return k == 0 ? 0 : k == 1 ? 1 : -1;           // blend alpha as a mask
  }
}

// A stage program as the translator takes it: the cascade up to the first stage switched off, each
// stage sampling the texture the stage set-up gives it (none for the untextured programs, whose white
// texture reads white) with the coordinate set its record names; the factor from pixel register 5.
vzplat::D3D9_STAGE_GLSL Translated(const VuZor::D3D9_STAGE_PROGRAM& p, int b, int mainStage, bool textured) {
  vzplat::D3D9_STAGE_GLSL g{};
  g.factorRegister = 5;
  for (int i = 0; i < p.count && i < 8; ++i) {
    const VuZor::D3D9_STAGE_RECORD& r = p.records[i];
    if (r.colorOp == 1) break;  // D3DTOP_DISABLE
    vzplat::D3D9_STAGE_GLSL_STAGE& s = g.stages[g.count++];
    auto arg = [](int16_t a) { return a < 0 ? 0 : static_cast<int>(a); };
    s.colorOp = r.colorOp;
    s.colorArg1 = arg(r.colorArg1);
    s.colorArg2 = arg(r.colorArg2);
    s.alphaOp = r.alphaOp;
    s.alphaArg1 = arg(r.alphaArg1);
    s.alphaArg2 = arg(r.alphaArg2);
    s.toTemp = r.resultTemp > 0;
    s.coords = r.texCoordIndex < 0 ? 0 : r.texCoordIndex;
    const int unit = textured ? Unit(b, i, mainStage) : -1;
    s.sampler = unit < 0 ? -1 : 0;
    s.unit = unit < 0 ? 0 : unit;
  }
  return g;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: vzshaderpack9 <Direct3D 9 shader folder> <shared shader folder> <output .cpp>\n");
    return 2;
  }
  bool ok = true;
  const std::string vertex = shaderpack::ReadText(std::string(argv[1]) + "/Base2DVertex.glsl", &ok);
  const std::string mask = shaderpack::ReadText(std::string(argv[2]) + "/Mask.glsl", &ok);
  const std::string filter = shaderpack::ReadText(std::string(argv[2]) + "/Filter.glsl", &ok);
  // The model programs are made at run time from these pieces (the shared lit source in the middle).
  const char* const modelPieces[5][2] = {{argv[1], "ModelHead.glsl"},
                                         {argv[1], "ModelTail.glsl"},
                                         {argv[2], "Lit.glsl"},
                                         {argv[2], "LitVertex.glsl"},
                                         {argv[2], "LitPixel.glsl"}};
  std::string modelTexts[5];
  for (int i = 0; i < 5; ++i) modelTexts[i] = shaderpack::ReadText(std::string(modelPieces[i][0]) + "/" + modelPieces[i][1], &ok);
  if (!ok) {
    std::fprintf(stderr, "vzshaderpack9: cannot read the GLSL sources in %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  std::vector<tavo::Node> files;
  files.push_back(tavo::File("Base2DVertexShader.vso", Bytes("#version 330 core\n" + vertex)));
  for (int i = 0; i < 5; ++i) files.push_back(tavo::File(modelPieces[i][1], Bytes(modelTexts[i])));
  char name[128];
  for (int kind = 0; kind < 7; ++kind)
    for (int alpha = 0; alpha < 2; ++alpha) {
      VuZor::D3D9_STAGE_PROGRAM p;
      int white = 0;
      VuZor::D3D9_UntexturedProgram(kind, 0, &p, &white);
      std::snprintf(name, sizeof name, "ps_nonetex_type%d_ach%d.pso", kind, alpha);
      files.push_back(tavo::File(name, Bytes(vzplat::D3D9_StageGlsl(Translated(p, 0, 0, false)))));
    }
  for (int b = 0; b < 4; ++b)
    for (int t = 0; t < 7; ++t)
      for (int c = 0; c < 2; ++c)
        for (int g = 0; g < 2; ++g)
          for (int a = 0; a < 2; ++a) {
            VuZor::D3D9_STAGE_PROGRAM p;
            VuZor::D3D9_BuiltinPixelProgram(b, t, c, g, a, &p);
            std::snprintf(name, sizeof name, "ps_blend%d_type%d_igcolor%d_igtalpha%d_ach%d.pso", b, t, c, g, a);
            const int mainStage = VuZor::D3D9_BuiltinMainStage(b, g);
            files.push_back(tavo::File(name, Bytes(vzplat::D3D9_StageGlsl(Translated(p, b, mainStage, true)))));
          }
  auto maskProgram = [&](int channel, int reverse) {
    return Bytes("#version 330 core\n#define VZ_MASK_COORDS vec4\n#define CHANNEL " + std::to_string(channel) +
                 "\n#define REVERSE " + std::to_string(reverse) + "\n" + mask);
  };
  files.push_back(tavo::File("ps_mask_blend.pso", maskProgram(-1, 0)));
  static const char kChannels[4] = {'a', 'r', 'g', 'b'};
  for (int i = 0; i < 4; ++i) {
    std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c.pso", kChannels[i]);
    files.push_back(tavo::File(name, maskProgram(i, 0)));
    std::snprintf(name, sizeof name, "ps_mask_blend_use_grhandle_ch%c_reverse.pso", kChannels[i]);
    files.push_back(tavo::File(name, maskProgram(i, 1)));
  }
  tavo::Options options;
  options.noKey = true;
  const std::vector<uint8_t> base = tavo::Write(files, options);
  // Nothing reads the code table: it is packed empty. The second archive holds the filter programs.
  std::vector<uint8_t> table;
  shaderpack::TableBlock(std::vector<shaderpack::Entry>(VuZor::D3D9_CODE_TABLE_COUNT), &table);
  const std::vector<uint8_t> second = tavo::Write(shaderpack::FilterFiles(filter, true), options);

  std::ostringstream out;
  out << "// Made by vzshaderpack9 from the built-in texture-stage programs and Source/Library/Main/Windows/"
         "Shaders9; do not edit.\n";
  out << "namespace VuZor {\n";
  shaderpack::WriteArray(out, "D3D9_ShaderCode_Base", base);
  shaderpack::WriteArray(out, "D3D9_ShaderCode_Table", table);
  shaderpack::WriteArray(out, "D3D9_ShaderCode_Second", second);
  out << "}  // namespace VuZor\n";
  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.good()) {
    std::fprintf(stderr, "vzshaderpack9: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
