// The platform's image decoder: what the system's imaging component would decode for games (GIF,
// first frame), delivered as 32-bit BGRA. Every other format is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// A frame wider or taller than this, or of more pixels, is refused from its descriptor before
// anything is decoded (the library's bound of a picture a game ships).
constexpr uint32_t VZPLAT_IMAGE_MAX_SIDE = 16384;
constexpr uint64_t VZPLAT_IMAGE_MAX_PIXELS = uint64_t{8192} * 4096;

struct VZPLAT_IMAGE_FACTORY;
struct VZPLAT_IMAGE_DECODER;

VZPLAT_IMAGE_FACTORY* VzPlat_CreateImageFactory();
void VzPlat_ReleaseImageFactory(VZPLAT_IMAGE_FACTORY* factory);

// Asked with the size of the frame before its pixels are allocated; false refuses the data.
typedef bool (*VZPLAT_IMAGE_ADMIT)(void* user, uint32_t width, uint32_t height);

// The decoder of the data's first frame, or null when the data is no image the platform decodes
// (or `admit`, when given, refused its frame). The data must outlive the decoder. The decoding
// stops, as for damaged data, at a pending end (Process_EndPending).
VZPLAT_IMAGE_DECODER* VzPlat_CreateImageDecoder(VZPLAT_IMAGE_FACTORY* factory, const void* data, size_t size,
                                                VZPLAT_IMAGE_ADMIT admit = nullptr, void* user = nullptr);
void VzPlat_GetImageSize(const VZPLAT_IMAGE_DECODER* decoder, uint32_t* width, uint32_t* height);
// Rows of blue, green, red, alpha, stride bytes apart; 0, or -1 when the buffer is too small or at
// a pending end.
int VzPlat_CopyImagePixels(const VZPLAT_IMAGE_DECODER* decoder, uint32_t stride, size_t bufferSize, void* buffer);
void VzPlat_ReleaseImageDecoder(VZPLAT_IMAGE_DECODER* decoder);
