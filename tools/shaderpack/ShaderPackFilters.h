// The graph filters' programs as both back ends pack them: one program text per file name of the
// filter archive, from the shared filter source. Direct3D 9 reads its registers from the pixel
// register file with its own layouts, takes four-component coordinate sets, splits Hsb into two
// passes and has no ambient-occlusion or float-scale programs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TavoWriter.h"

namespace shaderpack {

// One filter program: the kind and its switches, every switch the source tests defined.
std::string FilterProgram(const std::string& source, bool d3d9, int kind,
                          const std::vector<std::pair<std::string, int>>& switches);
// The filter archive's files: every program under the name the filter bodies load it by.
std::vector<tavo::Node> FilterFiles(const std::string& source, bool d3d9);

}  // namespace shaderpack
