// Builds the Direct3D 11 back end's packed shader blocks from the GLSL sources: each table entry is
// one complete program text ("#version", its defines, the shared prelude, the source), the table
// is the run of 16-bit sizes followed by the texts, LZ-coded with the archive writer's coder and
// written as the library's size-prefixed base64 into a C++ source of writable arrays (the back end
// decodes them in place).
//
//   vzshaderpack <folder of the .glsl sources> <output .cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShaderPackFilters.h"
#include "ShaderPackOutput.h"
#include "TavoWriter.h"

using shaderpack::Entry;
using shaderpack::ReadText;
using shaderpack::TableBlock;
using shaderpack::WriteArray;

namespace {

class Packer {
 public:
  bool Load(const std::string& folder) {
    bool ok = true;
    prelude_ = ReadText(folder + "/Prelude.glsl", &ok);
    vertex_ = ReadText(folder + "/Vertex.glsl", &ok);
    pixel2D_ = ReadText(folder + "/Pixel2D.glsl", &ok);
    mask_ = ReadText(folder + "/Mask.glsl", &ok);
    copy_ = ReadText(folder + "/Copy.glsl", &ok);
    copyPixel_ = ReadText(folder + "/CopyPixel.glsl", &ok);
    filter_ = ReadText(folder + "/Filter.glsl", &ok);
    return ok;
  }

  // `inputs`: the vertex program's input declarations. They are written out here rather than under
  // the source's conditionals, since the device matches a layout against the declarations as they
  // stand in the text.
  Entry Program(bool vertex, const std::vector<std::pair<std::string, int>>& defines, const std::string& source,
                const std::string& inputs = {}) const {
    std::string t = "#version 330 core\n";
    if (vertex) t += "#define VZ_VERTEX 1\n";
    for (const auto& d : defines) t += "#define " + d.first + " " + std::to_string(d.second) + "\n";
    t += prelude_;
    t += inputs;
    t += source;
    return {t};
  }

  // The inputs of vertex type 0..6, and of the two copy formats (7: two coordinates, 8: eight).
  static std::string Inputs(int type) {
    static const char* const lists[9] = {
        "vec4 POSITION0;vec4 COLOR0;",
        "vec4 POSITION0;vec4 COLOR0;vec2 TEXCOORD0;",
        "vec4 POSITION0;vec4 COLOR0;vec4 COLOR1;vec2 TEXCOORD0;vec2 TEXCOORD1;",
        "vec3 POSITION0;vec4 COLOR0;",
        "vec3 POSITION0;vec4 COLOR0;vec2 TEXCOORD0;",
        "vec3 POSITION0;vec3 NORMAL0;vec4 COLOR0;vec4 COLOR1;vec2 TEXCOORD0;vec2 TEXCOORD1;",
        "vec3 POSITION0;vec4 POSITION1;vec3 NORMAL0;vec3 TANGENT0;vec3 BINORMAL0;vec4 COLOR0;vec4 COLOR1;"
        "vec2 TEXCOORD0;vec2 TEXCOORD1;",
        "vec2 POSITION0;vec2 TEXCOORD0;vec2 TEXCOORD1;",
        "vec2 POSITION0;vec2 TEXCOORD0;vec2 TEXCOORD1;vec2 TEXCOORD2;vec2 TEXCOORD3;vec2 TEXCOORD4;vec2 TEXCOORD5;"
        "vec2 TEXCOORD6;vec2 TEXCOORD7;",
    };
    std::string out;
    std::string list = lists[type];
    for (size_t start = 0, end; (end = list.find(';', start)) != std::string::npos; start = end + 1)
      out += "in " + list.substr(start, end - start) + ";\n";
    return out;
  }

  // The base table: 7 vertex programs, 14 untextured and 224 textured 2D pixel programs, the mask
  // blends (single, reversed, four channels, four reversed channels) and the three copy programs.
  std::vector<Entry> BaseTable() const {
    std::vector<Entry> e;
    for (int type = 0; type < 7; ++type) e.push_back(Program(true, {{"VTYPE", type}}, vertex_, Inputs(type)));
    for (int kind = 0; kind < 7; ++kind)
      for (int test = 0; test < 2; ++test)
        e.push_back(Program(false, {{"UNTEX", 1}, {"KIND", kind}, {"BT", 0}, {"PV", 0}, {"OPAQUE", 0}, {"ATEST", test}},
                            pixel2D_));
    for (int bt = 0; bt < 4; ++bt)
      for (int kind = 0; kind < 7; ++kind)
        for (int pv = 0; pv < 2; ++pv)
          for (int opaque = 0; opaque < 2; ++opaque)
            for (int test = 0; test < 2; ++test)
              e.push_back(Program(false,
                                  {{"UNTEX", 0}, {"KIND", kind}, {"BT", bt}, {"PV", pv}, {"OPAQUE", opaque},
                                   {"ATEST", test}},
                                  pixel2D_));
    e.push_back(Program(false, {{"CHANNEL", -1}, {"REVERSE", 0}}, mask_));
    e.push_back(Program(false, {{"CHANNEL", -1}, {"REVERSE", 1}}, mask_));
    for (int reverse = 0; reverse < 2; ++reverse)
      for (int channel = 0; channel < 4; ++channel)
        e.push_back(Program(false, {{"CHANNEL", channel}, {"REVERSE", reverse}}, mask_));
    e.push_back(Program(true, {{"COPY_VERTEX", 1}}, copy_, Inputs(7)));
    e.push_back(Program(true, {{"COPY_VERTEX", 8}}, copy_, Inputs(8)));
    e.push_back(Program(false, {}, copyPixel_));
    return e;
  }

  std::vector<tavo::Node> FilterFiles() const { return shaderpack::FilterFiles(filter_, false); }

  // The 512 prebuilt channel mixes with all four channels from one image, in table order.
  std::vector<Entry> ChannelMixTable() const {
    std::vector<Entry> e;
    for (int i = 0; i < 512; ++i) {
      const int code = i >> 1;
      e.push_back({shaderpack::FilterProgram(filter_, false, 19, {{"SEL_R", (code >> 6) & 3},
                                      {"SEL_G", (code >> 4) & 3},
                                      {"SEL_B", (code >> 2) & 3},
                                      {"SEL_A", code & 3},
                                      {"PMA", i & 1}})});
    }
    return e;
  }

 private:
  std::string prelude_, vertex_, pixel2D_, mask_, copy_, copyPixel_, filter_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vzshaderpack <shader folder> <output .cpp>\n");
    return 2;
  }
  Packer packer;
  if (!packer.Load(argv[1])) {
    std::fprintf(stderr, "vzshaderpack: cannot read the GLSL sources in %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> base, channelMix, normal3D, model;
  if (!TableBlock(packer.BaseTable(), &base)) {
    std::fprintf(stderr, "vzshaderpack: a program is longer than 65535 bytes\n");
    return 1;
  }
  TableBlock(packer.ChannelMixTable(), &channelMix);
  // Filled by the model work: empty tables for now.
  TableBlock(std::vector<Entry>(2822), &normal3D);
  TableBlock(std::vector<Entry>(2476), &model);
  tavo::Options options;
  options.noKey = true;
  const std::vector<uint8_t> filters = tavo::Write(packer.FilterFiles(), options);

  std::ostringstream out;
  out << "// Made by vzshaderpack from Source/Library/Main/Windows/Shaders; do not edit.\n";
  out << "namespace VuZor {\n";
  WriteArray(out, "D3D11_ShaderCode_Base", base);
  WriteArray(out, "D3D11_ShaderCode_ChannelMix", channelMix);
  WriteArray(out, "D3D11_ShaderCode_Filter", filters);
  WriteArray(out, "D3D11_ShaderCode_Normal3D", normal3D);
  WriteArray(out, "D3D11_ShaderCode_Model", model);
  out << "}  // namespace VuZor\n";
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file.good()) {
    std::fprintf(stderr, "vzshaderpack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
