// The mask: one 8-bit mask screen as large as the largest draw target used, where a byte of 0 lets
// drawing through to the target's pixel and any other value keeps the pixel; "Mask" handles of
// 8-bit images combined into it; and the bracket around every draw while masking is in effect.
#pragma once

#include "RoDudUzi.h"
#include "VzHandle.h"

#include <cstdint>

namespace VuZor {

struct BASEIMAGE;

constexpr int MASK_MAX_HANDLES = 32768;

struct MASK_RECORD {
  HANDLE_HEADER Header;
  uint8_t* pixels;  // pitch x height bytes, owned
  int pitch;        // width rounded up to a multiple of 4
  int width;
  int height;
};

struct MASK_STATE {
  int started;
  uint8_t* maskPixels;  // null: no mask screen
  int maskWidth, maskHeight;
  int maskPitch;
  int screenCreated;
  int useRequested;
  int inEffect;
  int nestDepth;
  int pendingEnd;  // a draw begun over the whole draw area ends later (the model drawing)
  MEMIMG scratchImage;  // software: all drawing goes here while masking is in effect
};
extern MASK_STATE MaskState;

int Mask_Initialize();
int Mask_Terminate();
int Mask_MakeScreen();
int Mask_DeleteScreen();
int Mask_ReleaseScreen();
int Mask_RecreateScreen();
int Mask_CreateScreen(int create, int width, int height);
int Mask_SetEnabled(int flag);
int Mask_IsEnabled();
// 1 while draws are masked (the flag the drawing front reads).
int Mask_IsInEffect();
// 1 once the program made the mask screen.
int Mask_IsScreenCreated();
int Mask_FillScreen(int flag);
int Mask_DrawToScreen(int x, int y, int mask, int mode);
// The mask screen's size in pixels; -1 without a mask screen.
int Mask_QueryScreenSize(int* width, int* height);
// Copies the top-left width x height bytes of the mask screen, row after row, to out; -1 without
// a mask screen or for a size past it.
int Mask_ReadScreen(uint8_t* out, int width, int height);
// Puts width x height bytes, row after row, on the top-left of the mask screen as far as it
// reaches, whatever the draw area (what a program read back is put back as it was); -1 without a
// mask screen.
int Mask_WriteScreen(const uint8_t* pixels, int width, int height);
int Mask_QuerySize(int mask, int* width, int* height);
int Mask_LoadImage(const char* path);
int Mask_LoadImageW(const char16_t* path, int async);
int Mask_LoadImageIntoHandle(int mask, const char16_t* path, int fromLoader);
int Mask_CreateSurface(uint8_t** pixels, int* pitch, int width, int height);
int Mask_CopyBaseImage(const BASEIMAGE* image, int srcX, int srcY, int mask);
int Mask_TermRecord(HANDLE_HEADER* record);
int Mask_DeleteHandle(int mask);
int Mask_DeleteAll();
int Mask_BeginDraw(int left, int top, int right, int bottom);
int Mask_EndDraw(int left, int top, int right, int bottom);
// Ends a masked draw whose end was deferred, with the current draw area.
int Mask_EndPendingDraw();
// The drawing-state reset's part: masking requested again, not in effect.
int Mask_ResetUseFlags();

}  // namespace VuZor
