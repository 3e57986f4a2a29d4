/*
 * Turns one GLSL filter source into the named programs of a filter archive. One function walks a
 * fixed list of file names and variants, and for each it calls the other, which puts a version
 * line and a run of defines ahead of the same source text. Nothing is kept between calls, so the
 * result depends only on the source and the back-end flag. That flag changes both the text of each
 * program and which programs are listed.
 */
#include "ShaderPackFilters.h"

namespace shaderpack {

std::string FilterProgram(const std::string& source, bool d3d9, int kind,
                          const std::vector<std::pair<std::string, int>>& switches) {
  // A switch missing from this list is dropped without a message, MULTI_TAP apart, so a new one
  // must be added here before a caller can pass it.
  static const char* const kSwitches[] = {"PMA",  "GREATER", "FILL",    "HLOCK", "REVERSE",
                                          "CHROMA", "RRA",   "TAPS",    "DIVISOR", "OP",
                                          "SELECTORS_FROM_REGISTER", "SEL_R", "SEL_G", "SEL_B", "SEL_A",
                                          "HSB_PASS"};
  // GLSL accepts only comments and white space ahead of the version directive, so it comes first
  // and the defines sit between it and the source.
  std::string t = "#version 330 core\n#define FILTER " + std::to_string(kind) + "\n";
  if (d3d9) t += "#define VZ_D3D9 1\n";
  for (const char* name : kSwitches) {
    // A switch the caller leaves out is still defined, as 0, and one passed twice takes its last
    // value.
    int value = 0;
    for (const auto& s : switches)
      if (s.first == name) value = s.second;
    t += "#define " + std::string(name) + " " + std::to_string(value) + "\n";
  }
  // Defined only when passed, and then as 1 whatever its value, so passing it with 0 does not turn
  // it off.
  for (const auto& s : switches)
    if (s.first == "MULTI_TAP") t += "#define MULTI_TAP 1\n";
  t += source;
  // The Direct3D 9 device takes a program as text ending in a NUL byte.
  if (d3d9) t.push_back('\0');
  return t;
}

std::vector<tavo::Node> FilterFiles(const std::string& source, bool d3d9) {
  std::vector<tavo::Node> files;
  auto add = [&](const std::string& name, int kind, std::vector<std::pair<std::string, int>> switches) {
    files.push_back(tavo::File(name + ".pso", FilterProgram(source, d3d9, kind, switches)));
  };
  const char* const pma[2] = {"", "_PMA"};
  add("Mono", 1, {});
  add("Gauss_08Pixel_PS", 14, {{"TAPS", 4}});
  add("Gauss_16Pixel_PS", 14, {{"TAPS", 8}});
  add("Gauss_32Pixel_PS", 14, {{"TAPS", 16}});
  for (int d : {2, 4, 8}) add("DownScaleX" + std::to_string(d), 15, {{"DIVISOR", d}});
  for (int p = 0; p < 2; ++p) {
    for (int greater = 0; greater < 2; ++greater)
      for (int fill = 0; fill < 2; ++fill)
        add(std::string("BrightClip") + (fill ? "Fill" : "") + (greater ? "Greater" : "Less") + pma[p], 2,
            {{"GREATER", greater}, {"FILL", fill}, {"PMA", p}});
    add(std::string("BrightnessScale") + pma[p], 3, {{"PMA", p}});
    if (d3d9) {
      // Two passes: the brightness into the work graph, then hue and saturation from there.
      add(std::string("Hsb_RGB_TO_HSB") + pma[p], 4, {{"PMA", p}, {"HSB_PASS", 1}});
      add(std::string("Hsb_HSB_TO_RGB") + pma[p], 4, {{"PMA", p}, {"HSB_PASS", 2}});
    } else {
      add(std::string("Hsb_HSB_BASE") + pma[p], 4, {{"PMA", p}});
    }
    add(std::string("Hsb_HSB_HLOCK") + pma[p], 4, {{"PMA", p}, {"HLOCK", 1}});
    add(std::string("Invert") + pma[p], 5, {{"PMA", p}});
    add(std::string("Level") + pma[p], 6, {{"PMA", p}});
    add(std::string("TwoColor") + pma[p], 7, {{"PMA", p}});
    add(std::string("GradientMap") + pma[p], 8, {{"PMA", p}});
    add(std::string("GradientMapRev") + pma[p], 8, {{"PMA", p}, {"REVERSE", 1}});
    add(std::string("Replacement") + pma[p], 9, {{"PMA", p}});
  }
  add("PremultipliedAlpha", 10, {});
  add("InterpolatedAlpha", 11, {});
  add("Y2uv2ToRgb", 12, {});
  add("Y2uv1ToRgb", 12, {{"CHROMA", 1}});
  add("Y2uv2ToRgb_RRA", 12, {{"RRA", 1}});
  add("Y2uv1ToRgb_RRA", 12, {{"CHROMA", 1}, {"RRA", 1}});
  add("Bicubic", 16, {{"MULTI_TAP", 1}});
  add("Lanczos3", 17, {{"MULTI_TAP", 1}});
  if (!d3d9) {
    add("FloatColorScale", 13, {});
    add("SSAO", 20, {});
    add("SSAO_Blur", 21, {});
    add("SSAO_MIX", 22, {});
  }
  // The position is the OP value, so the null holds place 1: without it Multiple would become 1
  // instead of 2. The loop below makes no file for a null.
  static const char* const kBlends[17] = {"Normal",   nullptr,   "Multiple", "Difference", "Add",     "Screen",
                                          "Overlay",  "Dodge",   "Burn",     "Darken",     "Lighten", "SoftLight",
                                          "HardLight", "Exclusion", "Normal_AlphaCh", "Add_AlphaCh",
                                          "Multiple_AOnly"};
  static const char* const kLetters[4] = {"R", "G", "B", "A"};
  for (int p = 0; p < 2; ++p) {
    for (int op = 0; op < 17; ++op)
      if (kBlends[op]) add(std::string("BasBF_") + kBlends[op] + pma[p], 18, {{"OP", op}, {"PMA", p}});
    add(std::string("RGBAMix_Base") + pma[p], 19, {{"SELECTORS_FROM_REGISTER", 1}, {"PMA", p}});
    // Colour from the source, alpha from the blend graph: the straight mix and one channel into all three.
    for (int a = 0; a < 4; ++a) {
      // Selectors 0 to 2 take the source's R, G and B, and 4 to 7 the blend graph's R, G, B and A:
      // with a = 3 RGBAMix_SRSGSBBA gets SEL_A 7.
      add(std::string("RGBAMix_SRSGSBB") + kLetters[a] + pma[p], 19,
          {{"SEL_R", 0}, {"SEL_G", 1}, {"SEL_B", 2}, {"SEL_A", 4 + a}, {"PMA", p}});
      for (int c = 0; c < 3; ++c)
        add(std::string("RGBAMix_S") + kLetters[c] + "S" + kLetters[c] + "S" + kLetters[c] + "B" + kLetters[a] +
                pma[p],
            19, {{"SEL_R", c}, {"SEL_G", c}, {"SEL_B", c}, {"SEL_A", 4 + a}, {"PMA", p}});
    }
  }
  return files;
}

}  // namespace shaderpack
