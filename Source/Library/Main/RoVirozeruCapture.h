// Reading the draw target back: one pixel, a rectangle into a base image or into a graph; and
// writing a rectangle of the draw target or of a graph to an image file.
#pragma once

namespace VuZor {

struct BASEIMAGE;
struct MEMIMG;

// The memory image the draw target's pixels live in: the target graph's, else the software screen.
MEMIMG* Graphics_GetDrawTargetImage();

// The back screen's pixels as the last frame left them: the software screen itself, or on a hardware
// back end the device's back screen read back through the draw-target lock (*locked then says that
// Graphics_UnlockDrawTarget must follow). 0, or -1 when it cannot be read.
int Graphics_ViewBackScreen(BASEIMAGE* view, int* locked);

int Graphics_GetPixelColor(int x, int y);
int Graphics_CopyScreenToBaseImage(int x1, int y1, int x2, int y2, BASEIMAGE* image);
int Graphics_CopyScreenToBaseImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* image, int destX, int destY);
int Graphics_CaptureScreenToGraph(int x1, int y1, int x2, int y2, int graph);

// File types: 0 BMP, 1 JPEG, 2 PNG, 3 DDS. File names in the library's char format, or wide (W).
int Graphics_SaveScreenImage(int x1, int y1, int x2, int y2, const char* fileName, int type, int jpegQuality,
                             int jpegFlag, int pngLevel);
int Graphics_SaveScreenImageW(int x1, int y1, int x2, int y2, const char16_t* fileName, int type, int jpegQuality,
                              int jpegFlag, int pngLevel);
int Graphics_SaveScreenAsJpeg(int x1, int y1, int x2, int y2, const char* fileName, int quality, int flag);
int Graphics_SaveGraphImage(int graph, int x1, int y1, int x2, int y2, const char* fileName, int type,
                            int jpegQuality, int jpegFlag, int pngLevel);
int Graphics_SaveGraphImageW(int graph, int x1, int y1, int x2, int y2, const char16_t* fileName, int type,
                             int jpegQuality, int jpegFlag, int pngLevel);
int Graphics_SaveGraphAsPng(int graph, int x1, int y1, int x2, int y2, const char* fileName, int level);

}  // namespace VuZor
