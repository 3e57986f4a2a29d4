// Writing a rectangle of the draw target or of a graph to a BMP, JPEG, PNG or DDS file, and a whole
// device graph with every face and mip level to DDS.
#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzLog.h"
#include "VzMemory.h"

namespace VuZor {

namespace {

// Saves pictures by locking the draw target or a graph through Graphics_LockDrawTargetRect and
// passing the view to the writer of the chosen type. The char entry points convert the name and
// call their W versions, which check the rectangle and go on to SaveRect. A DDS save covering a
// hardware graph's full size takes another path: each face and level is copied into an image of
// its own, and the set is written in one call. Only one lock is held at a time, and it is released
// before returning, on failure as well.
constexpr const char* kModule = "RoVirozeru";

// The writer of a type; -1 when it failed, 0 for a type without a writer.
int WriteImage(const char16_t* fileName, const BASEIMAGE* image, int type, int jpegQuality, int jpegFlag,
               int pngLevel) {
  switch (type) {
    case 0: return BaseImage_SaveBMP(fileName, image) < 0 ? -1 : 0;
    case 1: return BaseImage_SaveJPEG(fileName, image, jpegQuality, jpegFlag) < 0 ? -1 : 0;
    case 2: return BaseImage_SavePNG(fileName, image, pngLevel) < 0 ? -1 : 0;
    // One plain image: no cube map and a single level, the same two arguments that
    // SaveWholeGraphAsDds fills from the graph.
    case 3: return BaseImage_SaveDDS(fileName, image, 0, 1) < 0 ? -1 : 0;
    default: return 0;
  }
}

// Locks the rectangle for reading, writes it and unlocks: the writer's result, -1 when refused.
int SaveRect(const RECT_I& rect, int target, int surface, int mip, const char16_t* fileName, int type,
             int jpegQuality, int jpegFlag, int pngLevel) {
  BASEIMAGE view{};
  if (Graphics_LockDrawTargetRect(&rect, &view, target, surface, mip, 1, 0) < 0) return -1;
  // The result is held until after the unlock, so a failed write does not leave the target locked.
  const int result = WriteImage(fileName, &view, type, jpegQuality, jpegFlag, pngLevel);
  Graphics_UnlockDrawTarget();
  return result;
}

// Releases the first count images and then the array itself. The count must cover only images that
// were really made.
void ReleaseAll(BASEIMAGE* images, int count) {
  for (int i = 0; i < count; ++i) BaseImage_Release(&images[i]);
  Memory_Free(images);
}

// Every face and mip level of a device graph, face by face, into one DDS file.
int SaveWholeGraphAsDds(int graph, const GRAPH_RECORD* g, const char16_t* fileName) {
  // A level count of 0 still means the base picture, so at least one level is saved.
  const int mipCount = g->Orig->MipLevels > 0 ? g->Orig->MipLevels : 1;
  const int faces = g->Orig->Desc.CubeMap ? 6 : 1;
  auto* images = static_cast<BASEIMAGE*>(
      Memory_AllocZero(sizeof(BASEIMAGE) * static_cast<size_t>(mipCount * faces), kModule, __LINE__));
  if (!images) {
    Log_AddTextUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  // Number of finished copies and also the next free slot. Slots fill level by level within a
  // face, so with 3 levels, face 2 level 1 lands in slot 2 * 3 + 1 = 7.
  int made = 0;
  for (int face = 0; face < faces; ++face) {
    for (int level = 0; level < mipCount; ++level) {
      int width = 0, height = 0;
      Graphics_CalcMipSize(g->Width, g->Height, level, &width, &height);
      const RECT_I rect{0, 0, width, height};
      BASEIMAGE view{};
      if (Graphics_LockDrawTargetRect(&rect, &view, graph, face, level, 1, 0) < 0) {
        ReleaseAll(images, made);
        return -1;
      }
      // The pixels are copied because the view is given up at the unlock, while the writer needs
      // all the images together. The copy takes the view's format.
      BASEIMAGE* out = &images[made];
      if (BaseImage_MakeByColorData(width, height, &view.Format, out) < 0) {
        // The lock is still held here, unlike in the failure above, so it has to be released
        // before leaving.
        Graphics_UnlockDrawTarget();
        ReleaseAll(images, made);
        Log_AddTextUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        return -1;
      }
      // Counted as soon as the image exists, so a later failure releases it with the others.
      ++made;
      BaseImage_BltAll(0, 0, &view, out);
      Graphics_UnlockDrawTarget();
    }
  }
  const int result = BaseImage_SaveDDS(fileName, images, g->Orig->Desc.CubeMap ? 1 : 0, mipCount);
  ReleaseAll(images, made);
  return result;
}

}  // namespace

int Graphics_SaveScreenImage(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                             int jpegFlag, int pngLevel) {
  CHAR_TO_WIDE_TEXT name(fileName, kModule);
  if (name.Failed()) return -1;
  return Graphics_SaveScreenImageW(x1, y1, x2, y2, name.Get(), type, jpegQuality, jpegFlag, pngLevel);
}

int Graphics_SaveScreenImageW(int x1, int y1, int x2, int y2, const char16_t* fileName, int type, int jpegQuality,
                              int jpegFlag, int pngLevel) {
  const DRAW_STATE& s = DrawState;
  // x2 and y2 are exclusive, so a full 640 x 480 target is 0, 0, 640, 480. Rectangles that are
  // empty or reach outside are refused, not clipped.
  if (x1 >= x2 || y1 >= y2 || x1 < 0 || y1 < 0 || x2 > s.targetWidth || y2 > s.targetHeight) return -1;
  // The three -1 values make the lock use the current render target with its surface and mip
  // level.
  return SaveRect(RECT_I{x1, y1, x2, y2}, -1, -1, -1, fileName, type, jpegQuality, jpegFlag, pngLevel);
}

int Graphics_SaveScreenAsJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int flag) {
  // The -1 fills the PNG level, which the JPEG writer is not given.
  return Graphics_SaveScreenImage(x1, y1, x2, y2, fileName, 1, quality, flag, -1);
}

int Graphics_SaveGraphImage(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                            int jpegQuality, int jpegFlag, int pngLevel) {
  CHAR_TO_WIDE_TEXT name(fileName, kModule);
  if (name.Failed()) return -1;
  return Graphics_SaveGraphImageW(graph, x1, y1, x2, y2, name.Get(), type, jpegQuality, jpegFlag, pngLevel);
}

int Graphics_SaveGraphImageW(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int type,
                             int jpegQuality, int jpegFlag, int pngLevel) {
  const GRAPH_RECORD* g = Graphics_GetGraphRecord(graph);
  if (!g) return -1;
  // Just the exact full rectangle saves all faces and levels. On a 256 x 256 hardware graph, 0, 0,
  // 256, 256 does so, while 0, 0, 255, 256 writes a single image from surface 0, mip 0.
  if (type == 3 && x1 == 0 && y1 == 0 && x2 == g->Width && y2 == g->Height && g->Orig && g->Orig->Desc.IsHardware)
    return SaveWholeGraphAsDds(graph, g, fileName);
  if (x1 >= x2 || y1 >= y2 || x1 < 0 || y1 < 0 || x2 > g->Width || y2 > g->Height) return -1;
  return SaveRect(RECT_I{x1, y1, x2, y2}, graph, 0, 0, fileName, type, jpegQuality, jpegFlag, pngLevel);
}

int Graphics_SaveGraphAsPng(int graph, int x1, int y1, int x2, int y2, const char* fileName, int level) {
  // The 80 and 1 fill the JPEG parameters, which type 2 does not read.
  return Graphics_SaveGraphImage(graph, x1, y1, x2, y2, fileName, 2, 80, 1, level);
}

}  // namespace VuZor
