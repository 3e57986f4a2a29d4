// Picture filters: the first filter gives the picture a private copy of its image (the cache's
// image is shared and must stay as it is), every filter then works on that copy in place, and
// releasing them gives the shared image back.
#include <algorithm>

#include "PictureInternal.h"
#include "RoVirozeru.h"
#include "RoVirozeruDraw.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "shell/GameIni.h"
#include "VzBaseImage.h"
#include "VzGraphFilter.h"

using namespace picture_detail;

namespace {

int32_t At(const std::vector<int32_t>& entry, size_t i) { return i < entry.size() ? entry[i] : 0; }

// The copy drawn into a render target (the hardware path, and screen captures and shapes in
// software mode). False, the picture untouched, when no target can be made: the library keeps no
// alpha target while it draws in software.
bool CopyIntoTarget(Game_Picture& p, bool alpha) {
  const int32_t copy = VuZor::Graphics_MakeRenderTarget(p.imageWidth, p.imageHeight, alpha ? 1 : 0);
  if (copy == -1) return false;
  const int target = VuZor::Graphics_GetDrawTarget();
  p.filterGraph = copy;
  VuZor::Graphics_SetDrawTarget(p.filterGraph);
  VuZor::Graphics_SetBlendMode(0, 255);
  VuZor::Graphics_SetDrawBrightness(255, 255, 255);
  VuZor::Graphics_DrawImageAt(0, 0, p.graph, 1);
  VuZor::Graphics_SetDrawTarget(target);
  // The picture's own cells belong to the image cache, which other pictures share: kept, never
  // deleted, and given back on release.
  p.filterGraph2 = p.graph;
  p.filterImages = p.cellGraphs;
  p.graph = p.filterGraph;
  p.cellGraphs.clear();
  return true;
}

void MakeFilterCells(Game_Picture& p, int32_t columns, int32_t rows) {
  if (p.cutEnabled)
    p.cellGraphs.push_back(VuZor::Graphics_DeriveGraph(0, 0, p.imageWidth, p.imageHeight, p.graph));
  else
    DeriveCells(p.cellGraphs, p.graph, columns, rows, p.widthTo, p.heightTo);
}

}  // namespace

void Picture_PrepareFilterImage(Game_Picture& p) {
  const int32_t columns = p.isWindowPicture ? 3 : p.cellsX;
  const int32_t rows = p.isWindowPicture ? 3 : p.cellsY;
  if (p.filterGraph != -1) return;
  // The player's choice of the software renderer decides. A library that draws in software
  // although the player did not ask for it has no alpha target to copy into: the software path
  // serves then too, so that the picture never loses its image.
  if (SoftModeFlag == 0 && CopyIntoTarget(p, true)) {
    MakeFilterCells(p, columns, rows);
    return;
  }
  if (p.captureKind < 1 && p.shapeKind < 0) {
    const int32_t graph = p.graph;
    const std::vector<int32_t> cells = p.cellGraphs;
    // The private copy is the same file: the picture keeps its window size, its cut and its
    // sizes as they are.
    const int32_t cellsX = p.cellsX, cellsY = p.cellsY;
    const int32_t widthTo = p.widthTo, widthFrom = p.widthFrom, heightTo = p.heightTo, heightFrom = p.heightFrom;
    if (!Picture_LoadEffectImage(p, columns, rows, p.fileName)) return;
    p.filterGraph2 = graph;
    p.filterImages = cells;
    p.filterGraph = p.graph;
    p.cellsX = cellsX;
    p.cellsY = cellsY;
    p.widthTo = widthTo;
    p.widthFrom = widthFrom;
    p.heightTo = heightTo;
    p.heightFrom = heightFrom;
    return;
  }
  if (CopyIntoTarget(p, false)) MakeFilterCells(p, columns, rows);
}

void Picture_ApplyFilter(Game_Picture& p, const std::vector<int32_t>& entry) {
  if (p.isStringPicture || p.shapeKind >= 0) return;
  Picture_PrepareFilterImage(p);
  // Without a copy of its own the picture shows the shared image, which no filter may touch.
  if (p.filterGraph == -1) return;
  const int32_t p1 = At(entry, 1), p2 = At(entry, 2), p3 = At(entry, 3), p4 = At(entry, 4);
  switch (At(entry, 0)) {
    case 0: {
      const int32_t hue = ((p1 % 360) + 180) % 360 - 180;
      VuZor::GraphFilter_Apply(p.graph, VuZor::VZ_GRAPH_FILTER_HSB, 0, hue, p2, p3);
      break;
    }
    case 1: VuZor::GraphFilter_Apply(p.graph, VuZor::VZ_GRAPH_FILTER_HSB, 1, p1, p2, p3); break;
    case 2: {
      const int width = p1 < 8 ? 8 : p1 <= 11 ? 16 : 32;
      const int64_t strength = int64_t{std::clamp(p1, 0, 16)} * (int64_t{p1} + 1) * 10;
      VuZor::GraphFilter_Apply(p.graph, VuZor::VZ_GRAPH_FILTER_GAUSS, width, Sat(strength));
      break;
    }
    case 3: VuZor::GraphFilter_Apply(p.graph, VuZor::VZ_GRAPH_FILTER_INVERT); break;
    case 5:
      VuZor::GraphFilter_Apply(p.graph, VuZor::VZ_GRAPH_FILTER_LEVEL, std::clamp(p1, 0, 255), std::clamp(p2, 0, 255),
                               100, std::clamp(p3, 0, 255), std::clamp(p4, 0, 255));
      break;
    default: break;
  }
}

void Picture_ReleaseFilterImages(Game_Picture& p) {
  if (p.filterGraph == -1) return;
  for (int32_t c : p.cellGraphs) DeleteGraph(c);
  DeleteGraph(p.filterGraph);
  p.graph = p.filterGraph2;
  p.cellGraphs = p.filterImages;
  p.filterImages.clear();
  p.filterGraph = -1;
  p.filterGraph2 = -1;
  p.filters.clear();
}

namespace picture_detail {

struct FilterImageCopier::Pixels {
  VuZor::BASEIMAGE image{};
  bool read = false;
};

FilterImageCopier::FilterImageCopier(int32_t sourceFilterGraph) : source_(sourceFilterGraph), pixels_(new Pixels) {
  // Read at once: erasing the source (a move, or a copy over its own number) lets its image go.
  pixels_->read = VuZor::GraphFilter_ReadGraphImage(source_, &pixels_->image, nullptr) == 0;
}

FilterImageCopier::~FilterImageCopier() {
  if (pixels_->read) VuZor::BaseImage_Release(&pixels_->image);
}

bool FilterImageCopier::Copy(Game_Picture& copy) {
  if (!pixels_->read || copy.isStringPicture || copy.shapeKind >= 0) return false;
  Picture_PrepareFilterImage(copy);
  if (copy.filterGraph == -1) return false;
  // The copy's image has the source's size: the same image file, or the same capture.
  if (VuZor::Graphics_BltBaseImageToGraphFrom(&pixels_->image, nullptr, 0, 0, copy.graph, 0, nullptr) == 0)
    return true;
  // Its image given back, the copy keeps its filters as one whose filters could not be applied.
  std::vector<std::vector<int32_t>> filters = std::move(copy.filters);
  Picture_ReleaseFilterImages(copy);
  copy.filters = std::move(filters);
  return false;
}

}  // namespace picture_detail
