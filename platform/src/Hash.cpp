// The layer's SHA-256, over FFmpeg's utility library (opened on first use, as for movies).
#include <libavutil/mem.h>
#include <libavutil/sha.h>
#include <libavutil/version.h>

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinBase.h"

namespace {

VZ_LAZY_LIBRARY(AvUtil, AvUtilSymbol, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR))

}  // namespace

namespace vzplat {

BOOL VzHashSha256(const void* bytes, ULONGLONG size, BYTE* digest) {
  if ((!bytes && size > 0) || !digest) return FALSE;
  auto alloc = VZ_LAZY(AvUtilSymbol, av_sha_alloc);
  auto init = VZ_LAZY(AvUtilSymbol, av_sha_init);
  auto update = VZ_LAZY(AvUtilSymbol, av_sha_update);
  auto finish = VZ_LAZY(AvUtilSymbol, av_sha_final);
  auto release = VZ_LAZY(AvUtilSymbol, av_free);
  if (!alloc || !init || !update || !finish || !release) return FALSE;
  AVSHA* context = alloc();
  if (!context) return FALSE;
  const bool started = init(context, 256) == 0;
  if (started) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (ULONGLONG left = size; left > 0;) {
      // The length parameter was an unsigned int in older versions: fed in pieces that fit either.
      const size_t piece = left > (1u << 30) ? (1u << 30) : static_cast<size_t>(left);
      update(context, p, piece);
      p += piece;
      left -= piece;
    }
    finish(context, digest);
  }
  release(context);
  return started ? TRUE : FALSE;
}

}  // namespace vzplat
