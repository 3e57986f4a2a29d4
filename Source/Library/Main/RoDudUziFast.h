// Vector loops for the most used plain-blit cases onto 32-bit images. Each gives exactly the
// result of the general loops; a case they do not serve is left to those. The loops use AVX2 and
// run only where the processor has it; this header carries no inline code, so that nothing
// compiled for AVX2 is shared with the rest of the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace VuZor {

struct MEMIMG_FAST_CALL {
  int kind;  // MEMIMG_SRC_KIND
  int mode;  // after the parameter gate
  bool graph, bright, key;
  uint32_t colorKey;
  int param;  // 0 to 255
  uint32_t brightness;
};

// true when the case was drawn here. Call only where MemImg_FastLoopsUsable() holds.
bool MemImg_FastPlain32(const MEMIMG_FAST_CALL& call, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                        ptrdiff_t dstPitch, int width, int height);

// Mode 0 with the key in force, without graph or brightness, from a 32-bit source, direct or with
// alpha, as MemImg_FastPlain32 draws it; no run table in use.
void MemImg_FastPlainKeyed(bool alpha, uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                           ptrdiff_t dstPitch, int width, int height);

// n pixels of a 32-bit alpha source mixed by their alpha onto a 32-bit destination in mode 0:
// bytes 0 to 2 mixed, byte 3 kept; with opaqueCopies, alpha 255 copies the whole pixel instead.
void MemImg_FastAlphaSpan(const uint8_t* src, uint8_t* dst, int n, bool opaqueCopies);

// w x h pixels of a 32-bit destination blended in mode (after the parameter gate) with one colour,
// as a direct source without factors; brightness already applied. false: left to the general loops.
bool MemImg_FastSolid32(int mode, int param, uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h);

// Mode 2 at parameter 255 with one colour, sixteen pixels at a time; only where
// MemImg_FastAddSolidUsable() (AVX-512F and BW, wide loops on) holds.
bool MemImg_FastAddSolidUsable();
// Turns the sixteen-pixel loops off (tests run the eight-pixel ones); returns the old value.
bool MemImg_SetWideLoops(bool on);
void MemImg_FastAddSolid(uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h);

// h rows of w 32-bit pixels, as MemImg_FastPlain32 copies them (a source drawn onto itself too);
// pitches not negative, as memory images have them. Call only where MemImg_FastLoopsOn holds.
void MemImg_FastCopy32(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int w, int h);

// h rows of n bytes (a multiple of 4, at least 64) between buffers that do not overlap, whole destination
// lines a store; only where MemImg_FastCopy512Usable() (AVX-512F, wide loops on) holds.
bool MemImg_FastCopy512Usable();
// The same for rows of 64, 128 and 192 bytes (tiles 16, 32 and 48 pixels wide) on a pitch of whole
// lines: [n / 64 - 1][bytes before the first line boundary / 4].
using MemImg_FixedCopy = void (*)(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int h);
extern const std::array<std::array<MemImg_FixedCopy, 16>, 3> MemImg_FixedCopies512;
void MemImg_FastCopyRows512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, size_t n,
                            int h);

// Mode 0 from a 32-bit direct source with the key in force, between buffers that do not overlap;
// only where MemImg_FastCopy512Usable() holds.
void MemImg_FastKeyedCopy512(uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                             ptrdiff_t dstPitch, int width, int height);

// Mode 0 from a 32-bit alpha source with the key in force, as MemImg_FastPlain32 draws it; only
// where MemImg_FastAlpha512Usable() (AVX-512F and BW, wide loops on) holds.
bool MemImg_FastAlpha512Usable();
void MemImg_FastAlphaBlock512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int width,
                              int height);
// The same for a block 16 pixels wide.
void MemImg_FastAlphaQuarter512(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int height);

// One row of a texture walk (the rotated blit's, the triangle kernel's) in mode 0 from a 32-bit alpha
// source with the key in force, without graph or brightness, as the texel rule draws it: count
// pixels from dst on, the 14.18 fixed-point source position (u, v) stepped by (du, dv). Positions
// in 32 bits: every position of the row, both limits and every byte offset into the source must fit
// (the caller checks). Only where MemImg_FastAlpha512Usable() holds.
void MemImg_FastTexelRow512(const uint8_t* src, ptrdiff_t srcPitch, uint32_t uLimit, uint32_t vLimit, uint8_t* dst,
                            int count, int32_t u, int32_t v, int32_t du, int32_t dv);

// Mode 0 with brightness, or mode 2 with or without it, from a 32-bit alpha source with the key in
// force and without graph, as the plain blit's rules draw it; param the gated parameter. Only where
// MemImg_FastAlpha512Usable() holds.
void MemImg_FastAlphaBright512(int mode, uint32_t brightness, int param, const uint8_t* src, ptrdiff_t srcPitch,
                               uint8_t* dst, ptrdiff_t dstPitch, int width, int height);

// true while the vector loops are on and the processor has AVX2.
bool MemImg_FastLoopsUsable();
// The same, and with it the wide loops' MemImg_Fast*Usable(), as values: the small draws read them
// thousands of times a frame. Kept by the two switches below.
extern bool MemImg_FastLoopsOn;
extern bool MemImg_WideLoopsOn;
// Turns the vector loops off (tests compare them with the general loops); returns the old value.
bool MemImg_SetFastLoops(bool on);

}  // namespace VuZor
