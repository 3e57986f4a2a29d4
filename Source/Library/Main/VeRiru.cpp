/*
 * Keeps a mask of one byte per pixel over the draw target and lets drawing through only where that
 * byte is 0. Mask_MakeScreen allocates it, images loaded into mask handles are combined into it by
 * Mask_DrawToScreen, and a draw is bracketed by Mask_BeginDraw and Mask_EndDraw. In software the
 * draw lands in a scratch image, from which the end copies the unmasked pixels back; in hardware
 * the bracket is handed to the MaskHw functions, while the byte plane is still kept here. All of
 * it shares MaskState, and Mask_Initialize must come first, since Mask_MakeScreen and the loaders
 * answer -1 before it.
 */
#include "VeRiru.h"

#include "RoVirozeru.h"
#include "RoVirozeruCapture.h"
#include "RoVirozeruScreen.h"
#include "RoVirozeruState.h"
#include "VzASyncLoad.h"
#include "VzBaseImage.h"
#include "VzBaseImageFile.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"
#include "Windows/VzMaskHw.h"
#include "Windows/VzWindow.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace VuZor {

// useRequested is what the caller asked for, while inEffect is what drawing obeys; Mask_SetEnabled
// turns the second on only when screenCreated is set too.
MASK_STATE MaskState{};

namespace {

constexpr const char* kModule = "VeRiru";

int Hardware() { return Graphics_HardwarePath(); }

MEMIMG* TargetImage() { return Graphics_GetDrawTargetImage(); }

// Software masking needs the scratch image; without one, drawing goes straight to the target.
bool SoftMasking() { return MaskState.inEffect && MaskState.maskPixels && MemImg_IsValid(&MaskState.scratchImage); }

// Points the software renderer at the scratch image while masking is in effect, else at the target.
void RetargetSoftware() { DrawState.softTarget = SoftMasking() ? &MaskState.scratchImage : TargetImage(); }

// The software renderer is pointed back at the real target before the scratch image goes, or it
// would go on drawing into a released image.
void ReleaseScratch() {
  MASK_STATE& m = MaskState;
  if (DrawState.softTarget == &m.scratchImage) DrawState.softTarget = TargetImage();
  if (MemImg_IsValid(&m.scratchImage)) MemImg_Release(&m.scratchImage);
  m.scratchImage = MEMIMG{};
}

// The sizes go to 0 together with the pointer, so that clipping against the mask screen leaves
// nothing and the next Mask_CreateScreen starts afresh instead of growing.
void FreeMaskPixels() {
  MASK_STATE& m = MaskState;
  if (m.maskPixels) Memory_Free(m.maskPixels);
  m.maskPixels = nullptr;
  m.maskWidth = m.maskHeight = m.maskPitch = 0;
}

// Row length in bytes for a mask of this width: 641 gives 644, and 644 stays 644.
int RoundUp4(int width) { return (width + 3) & ~3; }

// A rectangle clipped to the draw area and to the mask screen; false when nothing is left.
bool ClipToAreaAndMask(MEMIMG_RECT* r) {
  // Right and bottom are exclusive. With a draw area of 0 to 640 and a mask 512 wide, a rectangle
  // from 600 to 700 is first cut to 600 to 640 and then has no columns left.
  const DRAW_STATE& s = DrawState;
  const MEMIMG_RECT area{s.drawArea[0], s.drawArea[1], s.drawArea[2], s.drawArea[3]};
  Graphics_ClipRect(r, &area);
  const MEMIMG_RECT mask{0, 0, MaskState.maskWidth, MaskState.maskHeight};
  Graphics_ClipRect(r, &mask);
  return r->left < r->right && r->top < r->bottom;
}

// The size the mask screen must cover: the screen and the current draw target, whichever is larger.
void CoverSize(int* width, int* height) {
  // The larger value is taken per axis: a 640x480 screen with a 1024x256 target needs a 1024x480
  // mask.
  int w = 0, h = 0;
  Graphics_GetConfiguredScreenSize(&w, &h);
  *width = std::max(w, DrawState.targetWidth);
  *height = std::max(h, DrawState.targetHeight);
}

MASK_RECORD* ResolveMask(int mask) { return reinterpret_cast<MASK_RECORD*>(Handle_Resolve(mask, HANDLE_TYPE_MASK)); }

// Reads the handle and then the path, in the order Mask_LoadImageW wrote them. The result and any
// delete request are put on the header before the handle's count of pending loads is lowered.
void LoadStep(ASYNCLOAD_DATA* data) {
  int offset = 0;
  const int handle = ASyncLoad_GetInt(data->Data, &offset);
  const char16_t* path = ASyncLoad_GetString(data->Data, &offset);
  const int result = Mask_LoadImageIntoHandle(handle, path, 1);
  if (HANDLE_HEADER* h = Handle_Lookup(handle)) {
    h->ASyncLoadResult = result < 0 ? -1 : 0;
    if (result < 0) h->DeleteRequestFlag = 1;  // a failed load leaves no handle behind
  }
  Handle_DecASyncCount(handle);
}

}  // namespace

// ---- Module ----

int Mask_Initialize() {
  MASK_STATE& m = MaskState;
  if (m.started) return -1;
  // Mask_TermRecord is registered as the type's clean-up, which is how a record's pixels get freed
  // when its handle is deleted.
  if (Handle_InitType(HANDLE_TYPE_MASK, sizeof(MASK_RECORD), MASK_MAX_HANDLES, nullptr, Mask_TermRecord, nullptr,
                      u"Mask") != 0)
    return -1;
  m.started = 1;
  return 0;
}

int Mask_Terminate() {
  MASK_STATE& m = MaskState;
  if (!m.started) return -1;
  // `started` is cleared last because Mask_DeleteScreen and Mask_DeleteAll do nothing but answer
  // -1 once it is 0. The handles go before their type is ended.
  Mask_DeleteScreen();
  Mask_DeleteAll();
  Handle_TermType(HANDLE_TYPE_MASK);
  m.started = 0;
  return 0;
}

// ---- The mask screen ----

int Mask_MakeScreen() {
  MASK_STATE& m = MaskState;
  if (!m.started) return -1;
  Window_WaitWhileInactive();
  int width = 0, height = 0;
  CoverSize(&width, &height);
  // A failure is accepted as long as some mask screen exists: either the old one after a failed
  // growth, or a new one that lacks its scratch image.
  if (Mask_CreateScreen(1, width, height) < 0 && !m.maskPixels) return -1;
  // Must be set before Mask_SetEnabled, which derives inEffect from it. Making the screen
  // therefore also turns masking on, whatever was requested before.
  m.screenCreated = 1;
  m.inEffect = m.useRequested;
  Mask_SetEnabled(1);
  return 0;
}

int Mask_DeleteScreen() {
  MASK_STATE& m = MaskState;
  if (!m.started) return -1;
  // Switched off while the pixels still exist: Mask_SetEnabled refuses to work without them, and
  // it is what finishes a pending draw and moves the draw target away from the scratch image.
  if (m.useRequested) Mask_SetEnabled(0);
  FreeMaskPixels();
  ReleaseScratch();
  MaskHw_ReleaseAll();
  m.screenCreated = 0;
  m.inEffect = 0;
  return 0;
}

// Frees the same resources as Mask_DeleteScreen but leaves screenCreated and useRequested alone,
// so that Mask_RecreateScreen can tell whether to build the screen again and enable it.
int Mask_ReleaseScreen() {
  FreeMaskPixels();
  ReleaseScratch();
  MaskHw_ReleaseAll();
  return 0;
}

int Mask_RecreateScreen() {
  MASK_STATE& m = MaskState;
  if (!m.started) return -1;
  int width = 0, height = 0;
  CoverSize(&width, &height);
  // With screenCreated at 0 this makes nothing, so a program that never asked for a mask screen
  // does not get one here.
  Mask_CreateScreen(m.screenCreated, width, height);
  if (m.useRequested) Mask_SetEnabled(1);
  return 0;
}

// Makes the mask screen, or enlarges it while keeping its contents; it never shrinks. Answers 0
// without doing anything when `create` is 0 or the present screen is large enough and complete.
int Mask_CreateScreen(int create, int width, int height) {
  MASK_STATE& m = MaskState;
  if (!create) return 0;
  if (width < 1 || height < 1) return -1;
  const bool hardware = Hardware() != 0;
  const bool grow = m.maskPixels && (width > m.maskWidth || height > m.maskHeight);
  if (m.maskPixels && !grow) {
    // Large enough: only a missing scratch image is made again.
    if (!hardware && !MemImg_IsValid(&m.scratchImage) &&
        MemImg_CreateDefault(&m.scratchImage, m.maskWidth, m.maskHeight, -1) < 0) {
      m.scratchImage = MEMIMG{};
      Log_AddTextUtf16(u"マスク用 MEMIMG の作成に失敗しました");
      return -1;
    }
    return 0;
  }
  // Growing in one direction must not lose the other: 640x480 asked to cover 800x400 becomes
  // 800x480.
  if (grow) {
    width = std::max(width, m.maskWidth);
    height = std::max(height, m.maskHeight);
  }
  // The new screen and scratch image are made first: when either fails while growing, the old
  // ones stay in effect.
  const int pitch = RoundUp4(width);
  // Zeroed memory means that a new mask, or the strip added by growing, lets drawing through until
  // something is put there.
  auto* pixels = static_cast<uint8_t*>(Memory_AllocZero(static_cast<size_t>(pitch) * static_cast<size_t>(height),
                                                        kModule, __LINE__));
  if (!pixels) return -1;
  MEMIMG scratch{};
  const bool scratchMade = !hardware && MemImg_CreateDefault(&scratch, width, height, -1) == 0;
  if (!hardware && !scratchMade) {
    scratch = MEMIMG{};
    Log_AddTextUtf16(u"マスク用 MEMIMG の作成に失敗しました");
    // On a first creation the code goes on without a scratch image: the mask pixels are installed
    // and -1 is returned further down.
    if (grow) {
      Memory_Free(pixels);
      return -1;
    }
  }
  // Reached only after the new pixels have been allocated, so a failed allocation leaves the
  // hardware surfaces as they were.
  if (grow && hardware) MaskHw_ReleaseScreenSurfaces();

  const int oldWidth = m.maskWidth, oldHeight = m.maskHeight, oldPitch = m.maskPitch;
  uint8_t* oldPixels = m.maskPixels;
  m.maskPixels = pixels;
  m.maskWidth = width;
  m.maskHeight = height;
  m.maskPitch = pitch;
  if (oldPixels) {
    // Copied row by row because the pitch may have changed: growing from 640 to 800 wide moves the
    // start of row 2 from byte 1280 to byte 1600.
    for (int y = 0; y < oldHeight; ++y)
      std::memcpy(pixels + static_cast<size_t>(y) * pitch, oldPixels + static_cast<size_t>(y) * oldPitch,
                  static_cast<size_t>(oldWidth));
    Memory_Free(oldPixels);
  }
  if (hardware) {
    if (MaskHw_CreateScreenStage1(width, height) < 0) return -1;
    if (grow && MaskHw_CreateScreenStage2(oldWidth, oldHeight) < 0) return -1;
    return 0;
  }
  if (!scratchMade) return -1;  // a new mask screen without software masking
  // What was drawn into the old scratch image comes along.
  const bool wasTarget = DrawState.softTarget == &m.scratchImage;
  // The old scratch image is released only after its contents are in the new one, which then takes
  // its place in MaskState.
  if (MemImg_IsValid(&m.scratchImage)) {
    MemImg_Blt(&scratch, &m.scratchImage, nullptr, 0, 0);
    MemImg_Release(&m.scratchImage);
  }
  m.scratchImage = scratch;
  if (wasTarget) DrawState.softTarget = &m.scratchImage;
  return 0;
}

int Mask_SetEnabled(int flag) {
  MASK_STATE& m = MaskState;
  if (!m.started || !m.maskPixels) return -1;
  // Has to precede the flag changes: a pending software draw is still in the scratch image and is
  // copied back only while inEffect is set.
  Mask_EndPendingDraw();
  m.useRequested = flag;
  // Asking for masking before a screen was made is remembered in useRequested but has no effect on
  // drawing.
  m.inEffect = flag && m.screenCreated ? 1 : 0;
  if (Hardware()) MaskHw_SelectDrawTarget();
  else RetargetSoftware();
  return 0;
}

int Mask_IsEnabled() { return MaskState.useRequested; }
int Mask_IsInEffect() { return MaskState.inEffect; }
int Mask_IsScreenCreated() { return MaskState.screenCreated; }

// Leaves masking requested but not in effect, so drawing goes to the real target until
// Mask_SetEnabled or Mask_MakeScreen turns it on again.
int Mask_ResetUseFlags() {
  MaskState.useRequested = 1;
  MaskState.inEffect = 0;
  if (DrawState.softTarget == &MaskState.scratchImage) DrawState.softTarget = TargetImage();
  return 0;
}

int Mask_FillScreen(int flag) {
  MASK_STATE& m = MaskState;
  if (!m.started || !m.maskPixels) return -1;
  Window_WaitWhileInactive();
  // Only the rows the current target covers are filled: with a 480-row target and a 768-row mask,
  // rows 480 to 767 keep their values. The clamp also keeps a negative height from becoming a huge
  // byte count.
  const int rows = std::clamp(DrawState.targetHeight, 0, m.maskHeight);
  std::memset(m.maskPixels, flag ? 0xFF : 0, static_cast<size_t>(rows) * static_cast<size_t>(m.maskPitch));
  if (Hardware()) MaskHw_FillScreen(flag);
  return 0;
}

// Combines a mask handle into the mask screen with its top left corner at (x, y). Mode 0 ANDs the
// bytes, mode 1 ORs them and mode 2 replaces them; another mode changes nothing and still answers
// 0, as does a mask lying wholly outside.
int Mask_DrawToScreen(int x, int y, int mask, int mode) {
  MASK_STATE& m = MaskState;
  if (!m.started) return -1;
  const MASK_RECORD* r = ResolveMask(mask);
  if (!r) return -1;
  if (!m.maskPixels) return 0;
  // The far edges are added in 64 bits and then limited to the int range, since a large x plus the
  // width could overflow an int.
  auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  MEMIMG_RECT rect{x, y, clampInt(int64_t{x} + r->width), clampInt(int64_t{y} + r->height)};
  if (!ClipToAreaAndMask(&rect)) return 0;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // Skips what was clipped off the left and top: drawn at x = -5, the mask starts at its column 5
  // and lands in screen column 0.
  const uint8_t* src = r->pixels + static_cast<int64_t>(rect.top - y) * r->pitch + (rect.left - x);
  uint8_t* dst = m.maskPixels + static_cast<int64_t>(rect.top) * m.maskPitch + rect.left;
  if (mode < 0 || mode > 2) return 0;
  for (int row = 0; row < h; ++row, src += r->pitch, dst += m.maskPitch) {
    if (mode == 2) {
      std::memcpy(dst, src, static_cast<size_t>(w));
      continue;
    }
    int i = 0;
    // AND and OR treat each byte independently, so four pixels can be combined as one word; memcpy
    // is used because the rows may start at unaligned addresses. A width of 10 takes two words and
    // leaves two bytes for the loop below.
    for (; i + 4 <= w; i += 4) {
      uint32_t a, b;
      std::memcpy(&a, dst + i, 4);
      std::memcpy(&b, src + i, 4);
      a = mode == 0 ? (a & b) : (a | b);
      std::memcpy(dst + i, &a, 4);
    }
    for (; i < w; ++i) dst[i] = static_cast<uint8_t>(mode == 0 ? (dst[i] & src[i]) : (dst[i] | src[i]));
  }
  // The hardware path has its own copy of the mask, so just the changed rectangle is passed on.
  if (Hardware()) {
    const RECT_I changed{rect.left, rect.top, rect.right, rect.bottom};
    MaskHw_UpdateTexture(&changed);
  }
  return 0;
}

int Mask_QueryScreenSize(int* width, int* height) {
  const MASK_STATE& m = MaskState;
  if (!m.started || !m.maskPixels) return -1;
  if (width) *width = m.maskWidth;
  if (height) *height = m.maskHeight;
  return 0;
}

// Copies the top left part of the mask to `out`, packed without row padding, so `out` must hold
// width * height bytes. A size beyond the mask screen is refused rather than cut.
int Mask_ReadScreen(uint8_t* out, int width, int height) {
  const MASK_STATE& m = MaskState;
  if (!m.started || !m.maskPixels || !out || width < 0 || height < 0 || width > m.maskWidth ||
      height > m.maskHeight)
    return -1;
  for (int row = 0; row < height; ++row)
    std::memcpy(out + static_cast<size_t>(row) * static_cast<size_t>(width),
                m.maskPixels + static_cast<size_t>(row) * static_cast<size_t>(m.maskPitch), static_cast<size_t>(width));
  return 0;
}

int Mask_WriteScreen(const uint8_t* pixels, int width, int height) {
  MASK_STATE& m = MaskState;
  if (!m.started || !m.maskPixels || !pixels || width < 0 || height < 0) return -1;
  // Unlike Mask_ReadScreen, an oversized input is cropped. Its rows are still `width` bytes apart:
  // with 1000 columns given and a mask of 800, each row copies 800 bytes and steps over 1000.
  const int w = std::min(width, m.maskWidth), h = std::min(height, m.maskHeight);
  if (w == 0 || h == 0) return 0;
  for (int row = 0; row < h; ++row)
    std::memcpy(m.maskPixels + static_cast<size_t>(row) * static_cast<size_t>(m.maskPitch),
                pixels + static_cast<size_t>(row) * static_cast<size_t>(width), static_cast<size_t>(w));
  if (Hardware()) {
    const RECT_I changed{0, 0, w, h};
    MaskHw_UpdateTexture(&changed);
  }
  return 0;
}

// ---- Mask handles ----

int Mask_QuerySize(int mask, int* width, int* height) {
  if (!MaskState.started) return -1;
  const MASK_RECORD* r = ResolveMask(mask);
  if (!r) return -1;
  if (width) *width = r->width;
  if (height) *height = r->height;
  return 0;
}

int Mask_LoadImage(const char* path) {
  if (!MaskState.started) return -1;
  CHAR_TO_WIDE_TEXT wide(path, kModule);
  if (!wide.Get()) return -1;
  return Mask_LoadImageW(wide.Get(), System_GetAsyncLoadFlag());
}

int Mask_LoadImageW(const char16_t* path, int async) {
  if (!MaskState.started || !path) return -1;
  Window_WaitWhileInactive();
  const int handle = Handle_Add(HANDLE_TYPE_MASK, 0, -1);
  if (handle == -1) return -1;
  // The file is not read here in this case: the handle and the full path are packed into a block
  // for LoadStep, and an error in loading shows up later on the handle.
  if (async) {
    char16_t full[2048];
    File_ToFullPath(path, full, sizeof full, nullptr);
    int size = 0;
    // A first pass with a null buffer only adds up the size. The second pass must put the same
    // items in the same order, or the block would be too small.
    ASyncLoad_PutInt(nullptr, &size, handle);
    ASyncLoad_PutString(nullptr, &size, full);
    ASYNCLOAD_DATA* data = ASyncLoad_AllocData(size);
    if (!data) {
      Handle_Delete(handle);
      return -1;
    }
    int offset = 0;
    ASyncLoad_PutInt(data->Data, &offset, handle);
    ASyncLoad_PutString(data->Data, &offset, full);
    data->ProcessFunction = LoadStep;
    return ASyncLoad_QueueForHandle(data, handle);
  }
  // The handle was added before the file was read, so a failed load has to delete it again.
  if (Mask_LoadImageIntoHandle(handle, path, 0) < 0) {
    Handle_Delete(handle);
    return -1;
  }
  return handle;
}

// Loads an image file into an existing mask handle and answers the handle, or -1. Earlier pixels
// are replaced, but only once the new image has been read and decompressed, so an unreadable file
// leaves the old mask intact.
int Mask_LoadImageIntoHandle(int mask, const char16_t* path, int) {
  auto* r = reinterpret_cast<MASK_RECORD*>(Handle_Lookup(mask));
  if (!r || (r->Header.Handle & HANDLE_TYPE_MASK_BITS) >> HANDLE_TYPE_SHIFT != HANDLE_TYPE_MASK) return -1;
  BASEIMAGE image{};
  if (BaseImage_CreateGraphImageOrDIBW(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0) return -1;
  // Mask_CopyBaseImage addresses single pixels, which a block-compressed image does not offer.
  if (image.Format.BlockFormat != BASEIMAGE_BLOCK_NONE && BaseImage_Decompress(&image, 1) < 0) {
    BaseImage_Release(&image);
    return -1;
  }
  if (r->pixels) {
    Memory_Free(r->pixels);
    r->pixels = nullptr;
  }
  if (Mask_CreateSurface(&r->pixels, &r->pitch, image.Width, image.Height) < 0) {
    BaseImage_Release(&image);
    return -1;
  }
  r->width = image.Width;
  r->height = image.Height;
  const int result = Mask_CopyBaseImage(&image, 0, 0, mask);
  BaseImage_Release(&image);
  return result < 0 ? -1 : mask;
}

int Mask_CreateSurface(uint8_t** pixels, int* pitch, int width, int height) {
  if (!pixels || !pitch || width < 1 || height < 1) return -1;
  *pitch = RoundUp4(width);
  *pixels = static_cast<uint8_t*>(
      Memory_AllocZero(static_cast<size_t>(*pitch) * static_cast<size_t>(height), kModule, __LINE__));
  return *pixels ? 0 : -1;
}

// Fills the mask from the image, starting at (srcX, srcY). The copied area is limited by both:
// from srcX 10 in an image 100 wide, a mask 64 wide takes 64 columns and one 200 wide takes 90,
// its other columns staying as they were.
int Mask_CopyBaseImage(const BASEIMAGE* image, int srcX, int srcY, int mask) {
  auto* r = reinterpret_cast<MASK_RECORD*>(Handle_Lookup(mask));
  if (!r || !image || !r->pixels) return -1;
  if (srcX < 0 || srcY < 0 || srcX >= image->Width || srcY >= image->Height) return -1;
  const COLOR_FORMAT& f = image->Format;
  // These formats hold blue in the first byte of each pixel, so they are read in place; the rest
  // are converted to such a layout first.
  const bool direct = f.ChannelCount == 0 && !f.IsFloat && (f.BitDepth == 24 || f.BitDepth == 32) &&
                      f.RedMask == 0xFF0000 && f.GreenMask == 0xFF00 && f.BlueMask == 0xFF;
  BASEIMAGE converted{};
  const BASEIMAGE* source = image;
  if (!direct) {
    if (BaseImage_MakeRGB8(image->Width, image->Height, &converted) < 0) return -1;
    if (BaseImage_BltAll(0, 0, image, &converted) < 0) {
      BaseImage_Release(&converted);
      return -1;
    }
    source = &converted;
  }
  const int step = source->Format.BytesPerPixel;
  const int width = std::min(r->width, source->Width - srcX), height = std::min(r->height, source->Height - srcY);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = static_cast<const uint8_t*>(source->Pixels) + static_cast<int64_t>(srcY + y) * source->Pitch +
                        static_cast<int64_t>(srcX) * step;
    uint8_t* out = r->pixels + static_cast<int64_t>(y) * r->pitch;
    for (int x = 0; x < width; ++x, in += step) out[x] = in[0];  // the blue channel
  }
  if (source == &converted) BaseImage_Release(&converted);
  return 0;
}

int Mask_TermRecord(HANDLE_HEADER* record) {
  auto* r = reinterpret_cast<MASK_RECORD*>(record);
  if (r->pixels) Memory_Free(r->pixels);
  r->pixels = nullptr;
  return 0;
}

int Mask_DeleteHandle(int mask) {
  // Checked against the mask type first, so a number that does not resolve as a mask is answered
  // with -1 instead of being deleted.
  if (!ResolveMask(mask)) return -1;
  return Handle_Delete(mask);
}

int Mask_DeleteAll() {
  if (!MaskState.started) return -1;
  return Handle_DeleteAll(HANDLE_TYPE_MASK, nullptr);
}

// ---- The bracket around a draw ----

int Mask_EndPendingDraw() {
  MASK_STATE& m = MaskState;
  if (!m.pendingEnd) return 0;
  // Cleared before the bracket is ended, so the same deferred end cannot run twice.
  m.pendingEnd = 0;
  // Ended also when masking went off meanwhile, so that the bracket's count stays paired.
  const DRAW_STATE& s = DrawState;
  Mask_EndDraw(s.drawArea[0], s.drawArea[1], s.drawArea[2], s.drawArea[3]);
  return 0;
}

int Mask_BeginDraw(int left, int top, int right, int bottom) {
  MASK_STATE& m = MaskState;
  // A deferred end is carried out first; otherwise the depth would still be 1 and this begin would
  // be taken for a nested one.
  Mask_EndPendingDraw();
  // Counted before the checks below, so that Mask_EndDraw stays paired even when there is no mask
  // screen or nothing to draw. Only the outermost begin prepares the rectangle.
  if (m.nestDepth++ != 0) return 0;
  if (!m.maskPixels) return 0;
  MEMIMG_RECT r{left, top, right, bottom};
  if (!ClipToAreaAndMask(&r)) return 0;
  if (Hardware()) {
    const RECT_I rect{r.left, r.top, r.right, r.bottom};
    MaskHw_BeginMaskedDraw(&rect);
  } else if (SoftMasking()) {
    MEMIMG* target = TargetImage();
    // The scratch image starts out with the target's present pixels, so blending sees the right
    // background and pixels the draw does not touch come back unchanged.
    if (MemImg_IsValid(target)) MemImg_Blt(&m.scratchImage, target, &r, r.left, r.top);
  }
  return 0;
}

int Mask_EndDraw(int left, int top, int right, int bottom) {
  MASK_STATE& m = MaskState;
  // An end without its begin changes nothing, so the next pair still acts.
  if (m.nestDepth <= 0) {
    m.nestDepth = 0;
    return 0;
  }
  if (--m.nestDepth != 0) return 0;
  if (!m.maskPixels) return 0;
  MEMIMG_RECT r{left, top, right, bottom};
  if (!ClipToAreaAndMask(&r)) return 0;
  if (Hardware()) {
    const RECT_I rect{r.left, r.top, r.right, r.bottom};
    MaskHw_DrawMaskedScreen(&rect);
    return 0;
  }
  if (!SoftMasking()) return 0;
  MEMIMG* target = TargetImage();
  const MEMIMG* scratch = &m.scratchImage;
  if (!MemImg_IsValid(target)) return 0;
  const int bytes = target->store->bytesPerPixel;
  // Pixels are copied back raw, without conversion, so both images must have the same pixel size
  // of 2 or 4 bytes.
  if (bytes != scratch->store->bytesPerPixel || (bytes != 2 && bytes != 4)) return 0;
  // The mask screen can be larger than the current target, so clipping to the mask alone could
  // write past the target's edges.
  r.right = std::min(r.right, target->width);
  r.bottom = std::min(r.bottom, target->height);
  for (int y = r.top; y < r.bottom; ++y) {
    const uint8_t* mask = m.maskPixels + static_cast<int64_t>(y) * m.maskPitch;
    const uint8_t* in = scratch->pixels + static_cast<int64_t>(y) * scratch->store->pitch;
    uint8_t* out = target->pixels + static_cast<int64_t>(y) * target->store->pitch;
    // The mask is a yes or no test with no blending: 0 takes the drawn pixel, while 1 and 255
    // alike keep what the target had.
    if (bytes == 4) {
      for (int x = r.left; x < r.right; ++x)
        if (mask[x] == 0) std::memcpy(out + x * 4, in + x * 4, 4);
    } else {
      for (int x = r.left; x < r.right; ++x)
        if (mask[x] == 0) std::memcpy(out + x * 2, in + x * 2, 2);
    }
  }
  return 0;
}

}  // namespace VuZor
