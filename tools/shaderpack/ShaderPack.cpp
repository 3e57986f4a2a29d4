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
    lit_ = StripComments(ReadText(folder + "/Lit.glsl", &ok));
    litVertex_ = StripComments(ReadText(folder + "/LitVertex.glsl", &ok));
    litPixel_ = StripComments(ReadText(folder + "/LitPixel.glsl", &ok));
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

  // ---- The lit programs: every entry of the three-dimensional and model tables from its digits ----

  // The switches of one lit program; every one the source tests is defined.
  struct Lit {
    int model = 0, vsk = 0, psk = 0, skin = 0, bump = 0, fog = 0, shadow = 0;
    int lt[3] = {0, 0, 0};
    int nlight = 0, mat = 0, atest = 0, second = 0, gradmul = 0, specadd = 0, sphere = 0, variant = -1;
  };

  // The inputs of a lit vertex program, outside every conditional (the device matches a layout
  // against them as written).
  static std::string LitInputs(const Lit& l) {
    std::string s = "in vec3 POSITION0;\nin vec3 NORMAL0;\nin vec4 COLOR0;\nin vec4 COLOR1;\n";
    if (!l.model) return s + "in vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n";
    s += "in vec4 TEXCOORD0;\nin vec4 TEXCOORD1;\n";
    if (l.bump) s += "in vec3 TANGENT0;\nin vec3 BINORMAL0;\n";
    if (l.skin >= 1) s += "in uvec4 BLENDINDICES0;\nin vec4 BLENDWEIGHT0;\n";
    if (l.skin == 2) s += "in uvec4 BLENDINDICES1;\nin vec4 BLENDWEIGHT1;\n";
    return s;
  }

  Entry LitProgram(bool vertex, const Lit& l) const {
    const std::vector<std::pair<std::string, int>> d = {
        {"MODEL", l.model},   {"VSK", l.vsk},         {"PSK", l.psk},         {"SKIN", l.skin},
        {"BUMP", l.bump},     {"FOG", l.fog},         {"SHADOW", l.shadow},   {"LT0", l.lt[0]},
        {"LT1", l.lt[1]},     {"LT2", l.lt[2]},       {"NLIGHT", l.nlight},   {"MAT", l.mat},
        {"ATEST", l.atest},   {"SECOND", l.second},   {"GRADMUL", l.gradmul}, {"SPECADD", l.specadd},
        {"SPHERE", l.sphere}, {"VARIANT", l.variant}};
    // Each program gets only its own half: the device reads a vertex program's inputs from its text.
    return Program(vertex, d, lit_ + (vertex ? litVertex_ : litPixel_), vertex ? LitInputs(l) : std::string());
  }

  // The non-increasing lists of `length` codes 0..top, numbered as the back end's light tables
  // number them (first code slowest).
  static std::vector<std::vector<int>> CodeLists(int top, int length) {
    std::vector<std::vector<int>> lists;
    std::vector<int> list(size_t(length), 0);
    auto fill = [&](auto&& self, int position, int limit) -> void {
      if (position == length) {
        lists.push_back(list);
        return;
      }
      for (int v = 0; v <= limit; ++v) {
        list[size_t(position)] = v;
        self(self, position + 1, v);
      }
    };
    fill(fill, 0, top);
    return lists;
  }

  // The three-dimensional table: per-pixel vertex and pixel programs, shadow-map drawing, unlit and
  // per-vertex programs, in the table's group order.
  std::vector<Entry> Normal3DTable() const {
    const auto six = CodeLists(3, 6), three = CodeLists(3, 3), kinds = CodeLists(2, 3);
    std::vector<Entry> e;
    for (int i = 0; i < 8; ++i) {
      Lit l;
      l.vsk = 2, l.fog = i % 4, l.shadow = i / 4;
      e.push_back(LitProgram(true, l));
    }
    for (int i = 0; i < 2352; ++i) {
      Lit l;
      l.psk = 2, l.atest = i % 2, l.variant = (i / 2) % 7, l.shadow = i / 1176;
      for (int c : six[size_t((i / 14) % 84)]) l.nlight += c != 0;
      e.push_back(LitProgram(false, l));
    }
    Lit shadowVs;
    shadowVs.vsk = 4;
    e.push_back(LitProgram(true, shadowVs));
    e.push_back({});  // the second shadow-map vertex program is never chosen
    for (int g = 0; g < 4; ++g) {
      Lit l;
      l.vsk = 3, l.fog = g;
      e.push_back(LitProgram(true, l));
    }
    for (int i = 0; i < 160; ++i) {
      Lit l;
      l.vsk = 1, l.fog = (i / 20) % 4, l.shadow = i / 80;
      for (int k = 0; k < 3; ++k) l.lt[k] = three[size_t(i % 20)][size_t(k)];
      e.push_back(LitProgram(true, l));
    }
    for (int a = 0; a < 2; ++a) {
      Lit l;
      l.psk = 4, l.atest = a;
      e.push_back(LitProgram(false, l));
    }
    for (int i = 0; i < 14; ++i) {
      Lit l;
      l.psk = 3, l.atest = i % 2, l.variant = i / 2;
      e.push_back(LitProgram(false, l));
    }
    for (int i = 0; i < 280; ++i) {
      Lit l;
      l.psk = 1, l.atest = i % 2, l.variant = (i / 2) % 7, l.shadow = i / 140;
      for (int k = 0; k < 3; ++k) l.lt[k] = kinds[size_t((i / 14) % 10)][size_t(k)];
      e.push_back(LitProgram(false, l));
    }
    return e;
  }

  // The model table's 16 runs, each entry made from the digits of its index within the run.
  std::vector<Entry> ModelTable() const {
    const auto three = CodeLists(3, 3), kinds = CodeLists(2, 3);
    std::vector<Entry> e;
    auto model = [] {
      Lit l;
      l.model = 1;
      return l;
    };
    // 1: special draw mode, pixel [N].
    for (int n = 0; n < 2; ++n) {
      Lit l = model();
      l.psk = 5, l.bump = n;
      e.push_back(LitProgram(false, l));
    }
    // 2: per-pixel vertex [F + 4(N + 2(K + 3S))].
    for (int i = 0; i < 48; ++i) {
      Lit l = model();
      l.vsk = 2, l.fog = i % 4, l.bump = (i / 4) % 2, l.skin = (i / 8) % 3, l.shadow = i / 24;
      e.push_back(LitProgram(true, l));
    }
    // 3: per-pixel toon 1 [A + 2((P-1) + 6(N + 2(H + 2(G + 2S))))].
    for (int i = 0; i < 192; ++i) {
      Lit l = model();
      l.psk = 2, l.mat = 1, l.atest = i % 2, l.nlight = (i / 2) % 6 + 1, l.bump = (i / 12) % 2;
      l.specadd = (i / 24) % 2, l.gradmul = (i / 48) % 2, l.shadow = i / 96;
      e.push_back(LitProgram(false, l));
    }
    // 4: per-pixel toon 2 [A + 2((P-1) + 6(C + 3S))].
    for (int i = 0; i < 72; ++i) {
      Lit l = model();
      l.psk = 2, l.mat = 2, l.atest = i % 2, l.nlight = (i / 2) % 6 + 1, l.sphere = (i / 12) % 3, l.shadow = i / 36;
      e.push_back(LitProgram(false, l));
    }
    // 5: per-pixel other types [A + 2((P-1) + 6(N + 2(Y + 5S)))].
    for (int i = 0; i < 240; ++i) {
      Lit l = model();
      l.psk = 2, l.atest = i % 2, l.nlight = (i / 2) % 6 + 1, l.bump = (i / 12) % 2, l.second = (i / 24) % 5;
      l.shadow = i / 120;
      e.push_back(LitProgram(false, l));
    }
    // 6: material types [A + 2T]; only types 3 to 8 are chosen.
    for (int i = 0; i < 18; ++i) {
      Lit l = model();
      l.psk = 6, l.atest = i % 2, l.mat = i / 2;
      e.push_back(l.mat >= 3 ? LitProgram(false, l) : Entry{});
    }
    // 7 to 10: outline into a shadow map [N + 2K], outline [F + 4(N + 2K)], shadow-map drawing
    // [N + 2K], unlit [F + 4(N + 2K)].
    const int kinds7to10[4][2] = {{6, 0}, {5, 1}, {4, 0}, {3, 1}};
    for (const auto& run : kinds7to10)
      for (int i = 0; i < (run[1] ? 24 : 6); ++i) {
        Lit l = model();
        l.vsk = run[0];
        const int j = run[1] ? i / 4 : i;
        if (run[1]) l.fog = i % 4;
        l.bump = j % 2, l.skin = j / 2;
        e.push_back(LitProgram(true, l));
      }
    // 11: per-vertex lighting [VL + 20(F + 4(N + 2(K + 3S)))].
    for (int i = 0; i < 960; ++i) {
      Lit l = model();
      l.vsk = 1, l.fog = (i / 20) % 4, l.bump = (i / 80) % 2, l.skin = (i / 160) % 3, l.shadow = i / 480;
      for (int k = 0; k < 3; ++k) l.lt[k] = three[size_t(i % 20)][size_t(k)];
      e.push_back(LitProgram(true, l));
    }
    // 12: shadow-map drawing of toon materials: [A + 2G] and [12 + A + 4C]; the rest is never chosen.
    for (int i = 0; i < 24; ++i) {
      const bool chosen = i < 4 || (i >= 12 && (i - 12) % 4 < 2);
      Lit l = model();
      l.psk = 4, l.atest = i % 2;
      e.push_back(chosen ? LitProgram(false, l) : Entry{});
    }
    // 13: shadow-map drawing [A]; unlit toon 1 [2 + A + 2G], toon 2 [6 + A], other [10 + A + 2Y].
    for (int i = 0; i < 20; ++i) {
      Lit l = model();
      l.atest = i % 2;
      if (i < 2) {
        l.psk = 4;
      } else if (i < 6) {
        l.psk = 3, l.mat = 1, l.gradmul = (i - 2) / 2;
      } else if (i < 8) {
        l.psk = 3, l.mat = 2;
      } else if (i < 10) {
        e.push_back({});
        continue;
      } else {
        l.psk = 3, l.second = (i - 10) / 2;
      }
      e.push_back(LitProgram(false, l));
    }
    // 14 to 16: per-vertex lighting, toon 1 [A + 2(PL + 10(N + 2(H + 2(G + 2S))))], toon 2
    // [A + 2(PL + 10(C + 3S))], other [A + 2(PL + 10(N + 2(Y + 5S)))].
    auto pixelLights = [&](Lit& l, int pl) {
      for (int k = 0; k < 3; ++k) l.lt[k] = kinds[size_t(pl)][size_t(k)];
    };
    for (int i = 0; i < 320; ++i) {
      Lit l = model();
      l.psk = 1, l.mat = 1, l.atest = i % 2, l.bump = (i / 20) % 2, l.specadd = (i / 40) % 2;
      l.gradmul = (i / 80) % 2, l.shadow = i / 160;
      pixelLights(l, (i / 2) % 10);
      e.push_back(LitProgram(false, l));
    }
    for (int i = 0; i < 120; ++i) {
      Lit l = model();
      l.psk = 1, l.mat = 2, l.atest = i % 2, l.sphere = (i / 20) % 3, l.shadow = i / 60;
      pixelLights(l, (i / 2) % 10);
      e.push_back(LitProgram(false, l));
    }
    for (int i = 0; i < 400; ++i) {
      Lit l = model();
      l.psk = 1, l.atest = i % 2, l.bump = (i / 20) % 2, l.second = (i / 40) % 5, l.shadow = i / 200;
      pixelLights(l, (i / 2) % 10);
      e.push_back(LitProgram(false, l));
    }
    return e;
  }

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
  // Comment lines and trailing comments out: the lit programs are thousands of entries.
  static std::string StripComments(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      const size_t c = line.find("//");
      if (c != std::string::npos) line.erase(c);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) out += line + "\n";
    }
    return out;
  }

  std::string prelude_, vertex_, pixel2D_, mask_, copy_, copyPixel_, filter_, lit_, litVertex_, litPixel_;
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
  if (!TableBlock(packer.Normal3DTable(), &normal3D) || !TableBlock(packer.ModelTable(), &model)) {
    std::fprintf(stderr, "vzshaderpack: a lit program is longer than 65535 bytes\n");
    return 1;
  }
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
