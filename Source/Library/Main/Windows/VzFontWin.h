// The font back end's hold on a platform face: made at the font's size with the leading
// adjustment, with its line metrics and sorted kerning pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "VzFont.h"

namespace vzplat {
struct PlatFont;
}

namespace VuZor {

struct FONT_WIN_DATA {
  vzplat::PlatFont* Face = nullptr;
  int NoOutline = 0;
  FONT_FACE_METRICS FaceMetrics{};
  FONT_LINE_METRICS Line{};
  std::vector<FONT_KERNING_PAIR> KerningPairs;
  char16_t FontName[256] = {};  // empty for the default face
};

// Makes the face of a font (face null or empty: the default face) at size x the type's render
// scale; 0, or -1 with the failure logged and data left empty.
int FontWin_CreateFont(FONT_WIN_DATA* data, const char16_t* face, int size, int thickness, int fontType,
                       int charSet, int italic, int noSizeAdjust);
void FontWin_DeleteFont(FONT_WIN_DATA* data);

}  // namespace VuZor
