// AVX2 loops of the plain blit onto 32-bit images: eight pixels at a time, each channel widened to
// 16 bits, with the same integer arithmetic as the general loops (mixes by a shift of 8, division
// by 255 exactly as the product table holds it). Compiled for AVX2; entered only after
// MemImg_FastLoopsUsable().
#include "RoDudUziFast.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace VuZor {

namespace {

constexpr int kDirect = 0;
constexpr int kAlpha = 1;

struct Wide {
  __m256i lo, hi;
};

inline Wide Unpack(__m256i v) {
  const __m256i z = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(v, z), _mm256_unpackhi_epi8(v, z)};
}
inline __m256i Pack(__m256i lo, __m256i hi) { return _mm256_packus_epi16(lo, hi); }

// floor(t / 255) for t up to 255 x 255, as the product table holds it.
inline __m256i Div255(__m256i t) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_srli_epi16(t, 8)), 8);
}

// Bytes 0 to 2 from the result, byte 3 kept from the destination.
inline __m256i KeepTop(__m256i res, __m256i d) {
  return _mm256_blendv_epi8(d, res, _mm256_set1_epi32(0x00FFFFFF));
}

// floor((d x 256 + (x - d) x q) / 256) per channel, written as d x (256 - q) + x x q.
inline __m256i MixBy(__m256i x, __m256i d, __m256i q, __m256i invq) {
  const Wide X = Unpack(x), D = Unpack(d);
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(D.lo, invq), _mm256_mullo_epi16(X.lo, q)), 8);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(D.hi, invq), _mm256_mullo_epi16(X.hi, q)), 8);
  return Pack(lo, hi);
}

struct CopyOp {
  __m256i operator()(__m256i s, __m256i) const { return s; }
};

struct MixOp {  // modes 1, 10 and 11
  int mode;
  __m256i q, invq;
  explicit MixOp(int m, int p) : mode(m), q(_mm256_set1_epi16(static_cast<short>(p))), invq(_mm256_set1_epi16(static_cast<short>(256 - p))) {}
  __m256i operator()(__m256i s, __m256i d) const {
    __m256i x = s;
    if (mode == 10) x = _mm256_xor_si256(s, _mm256_set1_epi32(0x00FFFFFF));
    if (mode == 11) {
      const Wide S = Unpack(s), D = Unpack(d);
      x = Pack(_mm256_srli_epi16(_mm256_mullo_epi16(S.lo, D.lo), 8), _mm256_srli_epi16(_mm256_mullo_epi16(S.hi, D.hi), 8));
    }
    return KeepTop(MixBy(x, d, q, invq), d);
  }
};

struct MulOp {  // mode 4
  __m256i operator()(__m256i s, __m256i d) const {
    const Wide S = Unpack(s), D = Unpack(d);
    return KeepTop(Pack(_mm256_srli_epi16(_mm256_mullo_epi16(S.lo, D.lo), 8), _mm256_srli_epi16(_mm256_mullo_epi16(S.hi, D.hi), 8)), d);
  }
};

// The weighted source of modes 2 and 3: floor(p x / 255) per channel, fourth byte 0.
inline __m256i Weighted(__m256i s, int p, __m256i vp) {
  if (p == 255) return _mm256_and_si256(s, _mm256_set1_epi32(0x00FFFFFF));
  const Wide S = Unpack(s);
  return _mm256_and_si256(Pack(Div255(_mm256_mullo_epi16(S.lo, vp)), Div255(_mm256_mullo_epi16(S.hi, vp))),
                          _mm256_set1_epi32(0x00FFFFFF));
}

// Mode 2: the packed add with saturation, byte by byte: with w' = w & 0x00FEFEFF, each colour
// byte is d + w' saturated; a byte that saturates (d > 255 - w') sets the low bit of the byte
// above it (red's the fourth byte, which keeps nothing else); the low bits of w's green and red
// stay set. With one colour the terms of w leave the loop: seven operations where the word-wide
// form takes nine.
struct AddOp {
  int p;
  __m256i vp;
  explicit AddOp(int param) : p(param), vp(_mm256_set1_epi16(static_cast<short>(param))) {}
  __m256i operator()(__m256i s, __m256i d) const {
    const __m256i w = Weighted(s, p, vp);
    const __m256i add = _mm256_and_si256(w, _mm256_set1_epi32(0x00FEFEFF));
    const __m256i limit = _mm256_xor_si256(add, _mm256_set1_epi32(-1));  // 255 - w' per byte
    const __m256i carry = _mm256_slli_epi32(_mm256_min_epu8(_mm256_subs_epu8(d, limit), _mm256_set1_epi8(1)), 8);
    const __m256i sum = _mm256_and_si256(_mm256_adds_epu8(d, add), _mm256_set1_epi32(0x00FFFFFF));
    return _mm256_or_si256(_mm256_or_si256(sum, carry), _mm256_and_si256(w, _mm256_set1_epi32(0x00010100)));
  }
};

struct SubOp {  // mode 3: packed subtract with floor
  int p;
  __m256i vp;
  explicit SubOp(int param) : p(param), vp(_mm256_set1_epi16(static_cast<short>(param))) {}
  __m256i operator()(__m256i s, __m256i d) const {
    const __m256i w = Weighted(s, p, vp);
    const __m256i t = _mm256_sub_epi32(_mm256_or_si256(d, _mm256_set1_epi32(0x01010100)),
                                       _mm256_and_si256(w, _mm256_set1_epi32(static_cast<int>(0xFEFEFEFFu))));
    const __m256i c = _mm256_and_si256(t, _mm256_set1_epi32(0x01010100));
    return _mm256_and_si256(_mm256_sub_epi32(c, _mm256_srli_epi32(c, 8)), t);
  }
};

struct BrightOp {  // mode 0 with brightness: floor(k x / 255) per channel
  __m256i k;
  explicit BrightOp(uint32_t b)
      : k(_mm256_setr_epi16(static_cast<short>(b & 0xFF), static_cast<short>((b >> 8) & 0xFF),
                            static_cast<short>((b >> 16) & 0xFF), 0, static_cast<short>(b & 0xFF),
                            static_cast<short>((b >> 8) & 0xFF), static_cast<short>((b >> 16) & 0xFF), 0,
                            static_cast<short>(b & 0xFF), static_cast<short>((b >> 8) & 0xFF),
                            static_cast<short>((b >> 16) & 0xFF), 0, static_cast<short>(b & 0xFF),
                            static_cast<short>((b >> 8) & 0xFF), static_cast<short>((b >> 16) & 0xFF), 0)) {}
  __m256i operator()(__m256i s, __m256i d) const {
    const Wide S = Unpack(s);
    return KeepTop(Pack(Div255(_mm256_mullo_epi16(S.lo, k)), Div255(_mm256_mullo_epi16(S.hi, k))), d);
  }
};

// Mode 0, alpha source, colour key in force: alpha 255 copies the pixel, alpha 0 keeps the
// destination, others mix bytes 0 to 2 by the alpha.
struct AlphaOp {
  bool opaqueCopies = true;  // false: alpha 255 mixes like any other value
  __m256i operator()(__m256i s, __m256i d) const {
    const __m256i spread = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7,
                                            7, 11, 11, 11, 11, 15, 15, 15, 15);
    const Wide A = Unpack(_mm256_shuffle_epi8(s, spread));
    const __m256i full = _mm256_set1_epi16(256);
    const Wide S = Unpack(s), D = Unpack(d);
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(D.lo, _mm256_sub_epi16(full, A.lo)), _mm256_mullo_epi16(S.lo, A.lo)), 8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(D.hi, _mm256_sub_epi16(full, A.hi)), _mm256_mullo_epi16(S.hi, A.hi)), 8);
    const __m256i opaque = _mm256_cmpeq_epi32(_mm256_srli_epi32(s, 24), _mm256_set1_epi32(255));
    const __m256i mixed = KeepTop(Pack(lo, hi), d);
    return opaqueCopies ? _mm256_blendv_epi8(mixed, s, opaque) : mixed;
  }
};

template <class Op, bool Key>
void Row(const Op& op, __m256i key, const uint8_t* s, uint8_t* d, int n) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
    const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * x));
    __m256i r = op(vs, vd);
    if constexpr (Key) r = _mm256_blendv_epi8(r, vd, _mm256_cmpeq_epi32(vs, key));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * x), r);
  }
  if (x < n) {
    // The last pixels go through the same lanes, loaded and stored under a mask.
    const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i vs = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + 4 * x), lanes);
    const __m256i vd = _mm256_maskload_epi32(reinterpret_cast<const int*>(d + 4 * x), lanes);
    __m256i r = op(vs, vd);
    if constexpr (Key) r = _mm256_blendv_epi8(r, vd, _mm256_cmpeq_epi32(vs, key));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(d + 4 * x), lanes, r);
  }
}

template <class Op>
void Run(const Op& op, bool key, uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
         ptrdiff_t dstPitch, int w, int h) {
  const __m256i vk = _mm256_set1_epi32(static_cast<int>(colorKey));
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) {
    if (key) {
      Row<Op, true>(op, vk, src, dst, w);
    } else {
      Row<Op, false>(op, vk, src, dst, w);
    }
  }
}

// n bytes, a multiple of 4, between buffers that do not overlap, so that a short row costs no
// call: an unaligned first and last vector, and between them stores aligned to 16 bytes (a store
// across two cache lines costs as much as two).
inline void Copy16(uint8_t* d, const uint8_t* s) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}
inline void CopyRow(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 16) {
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    Copy16(d, s);
    size_t i = 16 - (reinterpret_cast<uintptr_t>(d) & 15);
    for (; i + 64 <= n; i += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
    }
    for (; i + 16 <= n; i += 16)
      _mm_store_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), last);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else {
    uint32_t a;
    std::memcpy(&a, s, 4);
    std::memcpy(d, &a, 4);
  }
}

}  // namespace

namespace {
__attribute__((noinline)) void MoveRows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                                        size_t n, int h) {
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) std::memmove(dst, src, n);
}

__attribute__((noinline)) void CopyRows(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch,
                                        size_t n, int h) {
  if (srcPitch == dstPitch && static_cast<size_t>(srcPitch) == n) {
    std::memcpy(dst, src, n * static_cast<size_t>(h));  // one block: the whole width of both
    return;
  }
  if (n >= 2048) {
    for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) std::memcpy(dst, src, n);
    return;
  }
  if (n >= 64 && MemImg_WideLoopsOn) {
    MemImg_FastCopyRows512(src, srcPitch, dst, dstPitch, n, h);
    return;
  }
  for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) CopyRow(dst, src, n);
}

// Whether the bytes each side touches meet (memory images' pitches are not negative).
inline bool Overlap(const uint8_t* src, ptrdiff_t srcPitch, const uint8_t* dst, ptrdiff_t dstPitch, size_t n, int h) {
  return dst < src + (h - 1) * srcPitch + n && src < dst + (h - 1) * dstPitch + n;
}

// A source drawn onto itself keeps the eight-pixel loop, whose order of reads and writes decides
// what it draws.
void KeyedCopy(uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int w,
               int h) {
  if (MemImg_WideLoopsOn && !Overlap(src, srcPitch, dst, dstPitch, static_cast<size_t>(w) * 4, h)) {
    MemImg_FastKeyedCopy512(colorKey, src, srcPitch, dst, dstPitch, w, h);
  } else {
    Run(CopyOp(), true, colorKey, src, srcPitch, dst, dstPitch, w, h);
  }
}
}  // namespace

// Every way out a tail call, so that the draws of tiles pay for no frame here.
void MemImg_FastCopy32(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst, ptrdiff_t dstPitch, int w, int h) {
  const size_t n = static_cast<size_t>(w) * 4;
  // A source drawn onto itself keeps the row-by-row memmove.
  if (Overlap(src, srcPitch, dst, dstPitch, n, h)) return MoveRows(src, srcPitch, dst, dstPitch, n, h);
  // A tile of a map onto a screen whose rows start alike.
  const size_t head = (0 - reinterpret_cast<uintptr_t>(dst)) & 63, lines = n / 64 - 1;
  if (MemImg_WideLoopsOn && (dstPitch & 63) == 0 && (head & 3) == 0 && n % 64 == 0 && lines < 3)
    return MemImg_FixedCopies512[lines][head / 4](src, srcPitch, dst, dstPitch, h);
  if (n == 32) {  // the eight-pixel rows of small graphs: a vector a row
    for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
    return;
  }
  return CopyRows(src, srcPitch, dst, dstPitch, n, h);
}

namespace {
// Kept inline in the row loops: a tile's rows are a few pixels each.
__attribute__((always_inline)) inline void AlphaSpan(const uint8_t* src, uint8_t* dst, int n, bool opaqueCopies) {
  AlphaOp op;
  op.opaqueCopies = opaqueCopies;
  int x = 0;
  // Whole groups of clear or opaque pixels need no arithmetic.
  for (; x + 8 <= n; x += 8) {
    const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
    const __m256i alpha = _mm256_srli_epi32(vs, 24);
    const __m256i zero = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    if (_mm256_movemask_epi8(zero) == -1) continue;
    if (opaqueCopies && _mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), vs);
      continue;
    }
    const __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 4 * x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), op(vs, vd));
  }
  if (x < n) Row<AlphaOp, false>(op, _mm256_setzero_si256(), src + 4 * x, dst + 4 * x, n - x);
}
}  // namespace

void MemImg_FastAlphaSpan(const uint8_t* src, uint8_t* dst, int n, bool opaqueCopies) {
  AlphaSpan(src, dst, n, opaqueCopies);
}

namespace {
// The first pixels up to a 32-byte boundary and the last ones go through masked lanes, so that
// no store crosses a cache line.
template <class Op>
inline void SolidPart(const Op& op, __m256i vs, uint8_t* d, int n) {
  const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int* p = reinterpret_cast<int*>(d);
  _mm256_maskstore_epi32(p, lanes, op(vs, _mm256_maskload_epi32(p, lanes)));
}

template <class Op>
void SolidRows(const Op& op, uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h) {
  const __m256i vs = _mm256_set1_epi32(static_cast<int>(color));
  for (int y = 0; y < h; y++, dst += pitch) {
    int x = static_cast<int>((32 - (reinterpret_cast<uintptr_t>(dst) & 31)) & 31) / 4;
    if (x > w) x = w;
    if (x > 0) SolidPart(op, vs, dst, x);
    for (; x + 8 <= w; x += 8) {
      __m256i* p = reinterpret_cast<__m256i*>(dst + 4 * x);
      _mm256_store_si256(p, op(vs, _mm256_load_si256(p)));
    }
    if (x < w) SolidPart(op, vs, dst + 4 * x, w - x);
  }
}
}  // namespace

bool MemImg_FastSolid32(int mode, int param, uint32_t color, uint8_t* dst, ptrdiff_t pitch, int w, int h) {
  const int p = param & 0xFF;
  switch (mode) {
    case 0: SolidRows(CopyOp(), color, dst, pitch, w, h); return true;
    case 1:
    case 10:
    case 11: SolidRows(MixOp(mode, p), color, dst, pitch, w, h); return true;
    case 2:
      if (p == 255 && MemImg_FastAddSolidUsable()) {
        MemImg_FastAddSolid(color, dst, pitch, w, h);
        return true;
      }
      SolidRows(AddOp(p), color, dst, pitch, w, h);
      return true;
    case 3: SolidRows(SubOp(p), color, dst, pitch, w, h); return true;
    case 4: SolidRows(MulOp(), color, dst, pitch, w, h); return true;
    default: return false;
  }
}

void MemImg_FastPlainKeyed(bool alpha, uint32_t colorKey, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                           ptrdiff_t dstPitch, int w, int h) {
  if (!alpha) {
    KeyedCopy(colorKey, src, srcPitch, dst, dstPitch, w, h);
  } else if (MemImg_WideLoopsOn) {
    MemImg_FastAlphaBlock512(src, srcPitch, dst, dstPitch, w, h);
  } else {
    for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) AlphaSpan(src, dst, w, true);
  }
}

bool MemImg_FastPlain32(const MEMIMG_FAST_CALL& c, const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                        ptrdiff_t dstPitch, int w, int h) {
  if (c.graph) return false;
  if (c.kind == kAlpha) {
    if (c.key && MemImg_WideLoopsOn && ((c.mode == 0 && c.bright) || c.mode == 2)) {
      // A tinted picture's two passes: darkened by the brightness, then the additive one.
      MemImg_FastAlphaBright512(c.mode, c.brightness, c.param & 0xFF, src, srcPitch, dst, dstPitch, w, h);
      return true;
    }
    if (c.mode != 0 || c.bright) return false;
    if (!c.key) {
      MemImg_FastCopy32(src, srcPitch, dst, dstPitch, w, h);  // copied as it is, alpha and all
    } else if (MemImg_WideLoopsOn) {
      MemImg_FastAlphaBlock512(src, srcPitch, dst, dstPitch, w, h);
    } else {
      for (int y = 0; y < h; y++, src += srcPitch, dst += dstPitch) AlphaSpan(src, dst, w, true);
    }
    return true;
  }
  if (c.kind != kDirect) return false;
  const int p = c.param & 0xFF;
  switch (c.mode) {
    case 0:
      if (c.bright) {
        Run(BrightOp(c.brightness), c.key, c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      } else if (c.key) {
        KeyedCopy(c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      } else {
        MemImg_FastCopy32(src, srcPitch, dst, dstPitch, w, h);
      }
      return true;
    case 1:
    case 10:
    case 11:
      if (c.bright) return false;
      Run(MixOp(c.mode, p), c.key, c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      return true;
    case 2:
      if (c.bright) return false;
      Run(AddOp(p), c.key, c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      return true;
    case 3:
      if (c.bright) return false;
      Run(SubOp(p), c.key, c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      return true;
    case 4:
      if (c.bright) return false;
      Run(MulOp(), c.key, c.colorKey, src, srcPitch, dst, dstPitch, w, h);
      return true;
    default:
      return false;
  }
}

}  // namespace VuZor
