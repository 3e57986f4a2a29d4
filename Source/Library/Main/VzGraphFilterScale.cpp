// The down-scale by 2, 4 or 8 with a box average, and luminance and chroma graphs into colour.
#include "RoVirozeru.h"
#include "VzGraphFilter.h"
#include "VzGraphFilterSoft.h"
#include "VzGraphFilterUtil.h"
#include "Windows/VzGraphFilterHw.h"
#include "Windows/VzGraphicsHw.h"

#include <algorithm>

namespace VuZor {

namespace {

// Brings a value with 15 fraction bits down to a byte, dropping the fraction. The limits are
// tested first because sums of luminance and chroma can fall on either side of 0..255.
inline int YuvByte(int32_t v) { return v < 0 ? 0 : v > 255 * 32768 ? 255 : v >> 15; }

}  // namespace

// The source must cover divisor times the destination in both directions.
void GraphFilterSoft_DownScale(const BASEIMAGE* src, BASEIMAGE* dst, int divisor) {
  // The shift divides by the pixels in a block: 4, 16 or 64. Any other divisor would get the shift
  // for 8, so the caller must keep it out. Fractions are dropped: 255, 255, 255 and 254 sum to
  // 1019, and 1019 >> 2 is 254.
  const int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : 6;
  for (int y = 0; y < dst->Height; ++y) {
    uint32_t* out = PixelRow(dst, y);
    for (int x = 0; x < dst->Width; ++x) {
      uint32_t b = 0, g = 0, r = 0, a = 0;
      for (int j = 0; j < divisor; ++j) {
        const uint32_t* in = PixelRow(src, y * divisor + j) + x * divisor;
        for (int i = 0; i < divisor; ++i) {
          b += in[i] & 0xFF;
          g += (in[i] >> 8) & 0xFF;
          r += (in[i] >> 16) & 0xFF;
          a += in[i] >> 24;
        }
      }
      out[x] = PackPixel(static_cast<int>(b >> shift), static_cast<int>(g >> shift), static_cast<int>(r >> shift),
                         static_cast<int>(a >> shift));
    }
  }
}

// Finds how many graph pixels share one chroma pixel across and down. A 640x480 graph with 320x240
// chroma gives {2, 2}. Halves and quarters are rounded down, and {0, 0} marks a pairing that fits
// none, which the conversion loop turns away.
YUV_CHROMA_LAYOUT GraphFilterSoft_ChromaLayout(int graphWidth, int graphHeight, int chromaWidth, int chromaHeight) {
  const int w = graphWidth, h = graphHeight, cw = chromaWidth, ch = chromaHeight;
  if (cw == w && ch == h) return {1, 1};
  if (cw == w / 2 && ch == h / 2) return {2, 2};
  if (cw == w / 2 && ch == h) return {2, 1};
  if (cw == w && ch == h / 2) return {1, 2};
  if (cw == w / 4 && ch == h) return {4, 1};
  return {0, 0};
}

void GraphFilterSoft_YuvToRgb(const BASEIMAGE* src, const BASEIMAGE* chroma, BASEIMAGE* dst, YUV_CHROMA_LAYOUT layout,
                              int alphaOffset) {
  if (layout.stepX <= 0 || layout.stepY <= 0 || chroma->Width <= 0 || chroma->Height <= 0) return;
  // Rounded down to whole steps so that the inner loop, which always runs a full step, stays
  // within the row. With a width of 5 and a step of 2, four columns are written.
  const int width = dst->Width / layout.stepX * layout.stepX, height = dst->Height / layout.stepY * layout.stepY;
  auto sample = [&](int x, int y) {
    // Rounded-down chroma sizes can leave the last graph pixels without a sample of their own;
    // they reuse the edge one.
    const int cx = std::min(x / layout.stepX, chroma->Width - 1), cy = std::min(y / layout.stepY, chroma->Height - 1);
    return PixelRow(chroma, cy)[cx];
  };
  for (int y = 0; y < height; ++y) {
    const uint32_t* lum = PixelRow(src, y);
    uint32_t* out = PixelRow(dst, y);
    // A step's chroma factors serve every pixel of the step.
    for (int x0 = 0; x0 < width; x0 += layout.stepX) {
      const uint32_t uv = sample(x0, y);
      const int32_t u = PixelBlue(uv) - 128, v = PixelGreen(uv) - 128;
      // The YCbCr factors 1.772, 0.344, 0.714 and 1.402 times 32768. For a luminance of 100 and v
      // of 100, red is 3276800 + 4594000 = 7870800, and >> 15 gives 240.
      const int32_t blue = u * 58064, green = -u * 11272 - v * 23396, red = v * 45940;
      for (int x = x0; x < x0 + layout.stepX; ++x) {
        const int32_t yy = PixelBlue(lum[x]) * 32768;
        int alpha = 255;
        if (alphaOffset) {
          // Alpha is the red value of the pixel alphaOffset columns to the right, so neutral
          // chroma gives its plain luminance. It samples chroma per pixel, since the offset need
          // not be a multiple of the step.
          const int32_t va = PixelGreen(sample(x + alphaOffset, y)) - 128;
          alpha = YuvByte(PixelBlue(lum[x + alphaOffset]) * 32768 + va * 45940);
        }
        out[x] = PackPixel(YuvByte(yy + blue), YuvByte(yy + green), YuvByte(yy + red), alpha);
      }
    }
  }
}

int GraphFilter_DownScale(FILTER_RUN_INFO* info, int divisor) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_DownScale(info, divisor);
    return 0;
  }
  // Pixels beyond the last whole block are ignored: a width of 101 with a divisor of 4 gives 25.
  const int width = (info->SourceRight - info->SourceLeft) / divisor;
  const int height = (info->SourceBottom - info->SourceTop) / divisor;
  // A rectangle smaller than one block reduces to nothing.
  if (width <= 0 || height <= 0) return 0;
  // This has to come before the clear below, which would otherwise wipe the pixels still to be
  // averaged.
  if (GraphFilter_PrepareImages(info, 1, width, height, nullptr) != 0) return -1;
  // In place, the rest of the rectangle becomes transparent and the reduced image lands on it.
  if (info->InPlaceDownScale && info->SourceGraph == info->DestGraph) GraphFilter_ClearSourceRect(info);
  if (divisor == 2 || divisor == 4 || divisor == 8)
    GraphFilterSoft_DownScale(&info->SourceImage, &info->DestImage, divisor);
  return GraphFilter_WriteBack(info);
}

int GraphFilter_YuvToRgb(FILTER_RUN_INFO* info, int chromaGraph) {
  if (GraphicsHw_ShadersReady() == 1) {
    GraphFilterHw_YuvToRgb(info, chromaGraph);
    return 0;
  }
  const bool rightHalfAlpha =
      info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_RH || info->Type == VZ_GRAPH_FILTER_YUV_TO_RGB_UV_RH;
  int graphWidth = 0, graphHeight = 0;
  if (Graphics_QueryGraphSize(info->SourceGraph, &graphWidth, &graphHeight) != 0) return -1;
  int alphaOffset = 0;
  if (rightHalfAlpha) {
    // Half the graph's width serves as both the distance to the alpha and the width of the result.
    // The rectangle must be exactly the left half: for a 640x480 graph, 0, 0, 320, 480.
    alphaOffset = graphWidth / 2;
    if (info->SourceLeft != 0 || info->SourceTop != 0 || info->SourceRight != alphaOffset ||
        info->SourceBottom != graphHeight || alphaOffset <= 0)
      return -1;
    // The source is read across the full width, because the loop reaches into the right half for
    // alpha.
    const BASEIMAGE_RECT whole{0, 0, graphWidth, graphHeight};
    if (GraphFilter_PrepareImages(info, 1, alphaOffset, graphHeight, &whole) != 0) return -1;
  } else if (GraphFilter_PrepareImages(info, 1, -1, -1, nullptr) != 0) {
    return -1;
  }
  BASEIMAGE chroma{};
  if (GraphFilter_ReadGraphImage(chromaGraph, &chroma, nullptr) != 0) {
    // The images are already prepared here, so leaving early must release them.
    GraphFilter_ReleaseImages(info);
    return -1;
  }
  // The layout compares the chroma with the whole graph, not with the rectangle or the left half.
  GraphFilterSoft_YuvToRgb(&info->SourceImage, &chroma, &info->DestImage,
                           GraphFilterSoft_ChromaLayout(graphWidth, graphHeight, chroma.Width, chroma.Height),
                           alphaOffset);
  BaseImage_Release(&chroma);
  return GraphFilter_WriteBack(info);
}

}  // namespace VuZor
