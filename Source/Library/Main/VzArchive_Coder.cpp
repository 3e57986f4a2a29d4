// Archive key, scrambling and the LZ and Huffman block decoders.
// Blocks come from files the library did not write, so every decoder works against explicit
// input and output bounds and fails rather than touching memory outside them.
#include "VzArchive_.h"

#include "VzDecodeShare.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <utility>

namespace VuZor {

namespace {

// The output a decoder writes between two looks at a pending end: a few milliseconds, so a block
// that declares gigabytes does not hold the end back. A block of one piece is decoded whole.
constexpr uint64_t kOutputBetweenLooks = uint64_t{4} << 20;

// The CRC's byte table, and three more that carry a byte's effect 1, 2 and 3 bytes on, so that
// four bytes take one step of lookups instead of four in a row.
struct CrcTables {
  uint32_t t[4][256];
};

constexpr CrcTables MakeCrcTables() {
  CrcTables c{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
    c.t[0][i] = v;
  }
  for (int k = 1; k < 4; ++k)
    for (uint32_t i = 0; i < 256; ++i) c.t[k][i] = (c.t[k - 1][i] >> 8) ^ c.t[0][c.t[k - 1][i] & 0xFF];
  return c;
}

constexpr CrcTables kCrc = MakeCrcTables();

inline uint32_t CrcByte(uint32_t c, uint8_t b) { return kCrc.t[0][(c ^ b) & 0xFF] ^ (c >> 8); }

// Four bytes at once, the first in the low byte of `word`.
inline uint32_t CrcWord(uint32_t c, uint32_t word) {
  c ^= word;
  return kCrc.t[3][c & 0xFF] ^ kCrc.t[2][(c >> 8) & 0xFF] ^ kCrc.t[1][(c >> 16) & 0xFF] ^ kCrc.t[0][c >> 24];
}

// The sums of the even and of the odd bytes, in one pass: the two chains of lookups overlap
// instead of waiting one for the other, and each takes four of its bytes a step.
void Crc32EvenOdd(const uint8_t* p, size_t n, uint32_t* even, uint32_t* odd) {
  uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    const uint64_t e = v & 0x00FF00FF00FF00FFull, o = (v >> 8) & 0x00FF00FF00FF00FFull;
    // Every second byte packed: bytes 0, 2, 4, 6 of the word become bytes 0-3.
    auto pack = [](uint64_t x) {
      x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
      return uint32_t(x | (x >> 16));
    };
    c0 = CrcWord(c0, pack(e));
    c1 = CrcWord(c1, pack(o));
  }
  for (; i + 2 <= n; i += 2) {
    c0 = CrcByte(c0, p[i]);
    c1 = CrcByte(c1, p[i + 1]);
  }
  if (i < n) c0 = CrcByte(c0, p[i]);
  *even = c0 ^ 0xFFFFFFFFu;
  *odd = c1 ^ 0xFFFFFFFFu;
}

uint32_t Rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

}  // namespace

uint32_t Archive_Crc32(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = CrcByte(c, p[i]);
  return c ^ 0xFFFFFFFFu;
}

void Archive_MakeKey(const void* keyString, size_t length, uint8_t key[ARCHIVE_KEY_SIZE]) {
  const uint8_t* s = static_cast<const uint8_t*>(keyString);
  if (length == 0 && s) length = strlen(static_cast<const char*>(keyString));
  uint8_t buf[ARCHIVE_KEYSTRING_MAX + 16];
  const uint8_t* use = s;
  if (length < 4) {
    // Too short to spread over seven bytes: lengthen it with the default text.
    size_t dl = strlen(ARCHIVE_DEFAULT_KEY);
    if (length) memcpy(buf, s, length);
    memcpy(buf + length, ARCHIVE_DEFAULT_KEY, dl);
    length += dl;
    use = buf;
  }
  // Even and odd bytes each feed one CRC; the two sums give the seven key bytes.
  uint32_t c0, c1;
  Crc32EvenOdd(use, length, &c0, &c1);
  key[0] = uint8_t(c0);
  key[1] = uint8_t(c0 >> 8);
  key[2] = uint8_t(c0 >> 16);
  key[3] = uint8_t(c0 >> 24);
  key[4] = uint8_t(c1);
  key[5] = uint8_t(c1 >> 8);
  key[6] = uint8_t(c1 >> 16);
}

void Archive_Scramble(void* buffer, uint64_t length, uint64_t phaseBase, const uint8_t key[ARCHIVE_KEY_SIZE]) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint64_t i = 0;
  unsigned phase = unsigned(phaseBase % ARCHIVE_KEY_SIZE);
  // Seven 16-byte steps cover the key sixteen times (112 bytes): the key bytes laid out once for
  // that span, XORed a vector at a time.
  constexpr uint64_t kSpan = 16 * ARCHIVE_KEY_SIZE;
  if (length >= kSpan) {
    // The key from this phase on, then doubled to the span (a small file's data is a few hundred
    // bytes: the layout must cost less than the bytes it saves).
    alignas(16) uint8_t pattern[kSpan];
    for (unsigned t = 0, k = phase; t < ARCHIVE_KEY_SIZE; ++t, k = k + 1 == ARCHIVE_KEY_SIZE ? 0 : k + 1) pattern[t] = key[k];
    for (uint64_t have = ARCHIVE_KEY_SIZE; have < kSpan; have *= 2)
      memcpy(pattern + have, pattern, have * 2 <= kSpan ? have : kSpan - have);
    __m128i k[ARCHIVE_KEY_SIZE];
    for (unsigned j = 0; j < ARCHIVE_KEY_SIZE; ++j) k[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16 * j));
    for (; i + kSpan <= length; i += kSpan)
      for (unsigned j = 0; j < ARCHIVE_KEY_SIZE; ++j) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i + 16 * j);
        _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), k[j]));
      }
  }
  // Align to phase 0, then XOR whole key spans (4 + 2 + 1 bytes at a time).
  while (i < length && phase != 0) {
    p[i++] ^= key[phase];
    phase = (phase + 1) % ARCHIVE_KEY_SIZE;
  }
  uint32_t k4;
  uint16_t k2;
  memcpy(&k4, key, 4);
  memcpy(&k2, key + 4, 2);
  for (; i + ARCHIVE_KEY_SIZE <= length; i += ARCHIVE_KEY_SIZE) {
    uint32_t v4;
    uint16_t v2;
    memcpy(&v4, p + i, 4);
    memcpy(&v2, p + i + 4, 2);
    v4 ^= k4;
    v2 ^= k2;
    memcpy(p + i, &v4, 4);
    memcpy(p + i + 4, &v2, 2);
    p[i + 6] ^= key[6];
  }
  for (unsigned k = 0; i < length; ++i, ++k) p[i] ^= key[k];
}

namespace {

// Copies a match of `len` bytes from `dist` bytes back as byte copies in order would (an
// overlapping match repeats its last `dist` bytes). `room` is the output from dst on (at least
// `len`): the wide steps store past the match only where the output has room for it.
inline void CopyMatch(uint8_t* dst, uint64_t dist, uint64_t len, uint64_t room) {
  const uint8_t* src = dst - dist;
  if (dist >= 16 && room >= len + 16) {
    // Sixteen bytes at a time, likewise.
    for (uint64_t done = 0; done < len; done += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done)));
  } else if (dist >= 8 && room >= len + 8) {
    // Eight bytes at a time, from the start: with a distance of at least 8 each word is read
    // before it could be written, so overlapping matches repeat as byte copies would. The last
    // word may run into room that later output fills.
    for (uint64_t done = 0; done < len; done += 8) {
      uint64_t word;
      memcpy(&word, src + done, 8);
      memcpy(dst + done, &word, 8);
    }
  } else if (dist >= len) {
    memcpy(dst, src, len);
  } else if (dist < 8 && room >= len + 8) {
    // A short repeating pattern: its first bytes one by one up to a whole number of repeats of
    // at least eight bytes, then eight bytes at a time from that many bytes back (the same
    // bytes, as the pattern repeats every `dist`), each word read before it could be written.
    const uint64_t step = (8 + dist - 1) / dist * dist;
    uint64_t done = 0;
    for (; done < step && done < len; ++done) dst[done] = src[done];
    for (; done < len; done += 8) {
      uint64_t word;
      memcpy(&word, dst + done - step, 8);
      memcpy(dst + done, &word, 8);
    }
  } else {
    // Overlapping copy repeats the last dist bytes; double the copied span each step.
    memcpy(dst, src, dist);
    uint64_t done = dist;
    while (done < len) {
      uint64_t n = done < len - done ? done : len - done;
      memcpy(dst + done, dst, n);
      done += n;
    }
  }
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
}

// Copies literals up to the next escape byte, in at most `steps` steps of 16 bytes, and returns
// how many it copied. Each step stores all 16 and keeps those before an escape byte (the rest is
// output still to come, written over later); a step without one adds a constant, not waiting
// for the search.
inline uint64_t LiteralRun(const uint8_t* src, uint8_t* dst, uint64_t steps, __m128i escapes) {
  uint64_t done = 0;
  for (; steps; --steps, done += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), bytes);
    if (const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, escapes))))
      return done + unsigned(__builtin_ctz(found));
  }
  return done;
}

// Decodes while at least 16 bytes of block (a token is at most 6) and 32 of output remain, so no
// step checks its own bounds: a literal step stores 16 bytes, and a match of at most 32 bytes
// from 16 or more back is two 16-byte copies, the second loaded after the first is stored (right
// for a distance under 32 too). Its own loop keeps its state in registers; the token is read
// with branches only where they are well predicted (a length byte, a repeated distance), as
// a branch does not make the next token wait. Returns false for a damaged block.
bool DecodeLzMiddle(const uint8_t* in, uint64_t ipFast, uint8_t* out, uint64_t opFast, uint64_t decoded, uint8_t esc,
                    uint64_t& ipAt, uint64_t& opAt, uint64_t& prevDistAt) {
  const uint8_t* p = in + ipAt;
  const uint8_t* const pFast = in + ipFast;
  uint8_t* q = out + opAt;
  uint8_t* const qFast = out + opFast;
  uint8_t* const qEnd = out + decoded;
  uint64_t prevDist = prevDistAt;
  const __m128i escapes = _mm_set1_epi8(char(esc));
  bool ok = true;
  while (p < pFast && q < qFast) {
    if (*p != esc) {
      const uint64_t steps = std::min(uint64_t(pFast - p + 15), uint64_t(qFast - q + 15)) / 16;
      const uint64_t run = LiteralRun(p, q, steps, escapes);
      p += run;
      q += run;
      continue;
    }
    const unsigned code = p[1];
    if (code == esc) {
      *q++ = esc;
      p += 2;
      continue;
    }
    // Codes above the escape byte are one more than their value; the distance field's byte
    // count (0 for the last distance + 1) straight from the code keeps it short.
    const unsigned below = code < esc;
    const unsigned c = code - 1 + below;
    const unsigned nb = (code + below) & 3;
    uint64_t len = (c >> 3) + 4;
    p += 2;
    if (c & 4) len += uint64_t(*p++) << 5;
    uint64_t dist;
    if (nb == 0) {
      dist = prevDist + 1;
    } else {
      dist = (Rd32(p) & (0xFFFFFFFFu >> (8 * (4 - nb)))) + 1;
      p += nb;
    }
    prevDist = dist;
    if (dist > uint64_t(q - out)) {
      ok = false;
      break;
    }
    if (dist >= 16 && len <= 32) {
      Copy16(q, q - dist);
      Copy16(q + 16, q - dist + 16);
    } else {
      if (len > uint64_t(qEnd - q)) {
        ok = false;
        break;
      }
      CopyMatch(q, dist, len, uint64_t(qEnd - q));
    }
    q += len;
  }
  ipAt = uint64_t(p - in);
  opAt = uint64_t(q - out);
  prevDistAt = prevDist;
  return ok;
}

}  // namespace

int64_t Archive_DecodeLzBounded(const void* block, uint64_t blockAvail, void* output, uint64_t outputSize) {
  const uint8_t* in = static_cast<const uint8_t*>(block);
  if (!in || blockAvail < 9) return -1;
  uint64_t decoded = Rd32(in);
  uint64_t blockSize = Rd32(in + 4);
  if (!output) return int64_t(decoded);
  if (blockSize < 9 || blockSize > blockAvail) return -1;
  if (decoded != outputSize) return -1;  // the caller's size and the block's own must agree
  uint8_t* out = static_cast<uint8_t*>(output);
  const uint8_t esc = in[8];
  uint64_t ip = 9, op = 0;
  uint64_t prevDist = 0;
  const uint64_t ipFast = blockSize >= 16 ? blockSize - 16 : 0;
  const uint64_t opFast = decoded >= 32 ? decoded - 32 : 0;
  while (ip < ipFast && op < opFast) {
    const uint64_t pieceEnd = std::min(opFast, op + kOutputBetweenLooks);
    if (!DecodeLzMiddle(in, ipFast, out, pieceEnd, decoded, esc, ip, op, prevDist)) return -1;
    if (op < pieceEnd) break;  // the block's end is near: the checked loop below goes on
    if (op < opFast && DecodeShare_EndPending()) return -1;
  }
  // Near the ends, every read and write checked.
  const __m128i escapes = _mm_set1_epi8(char(esc));
  while (ip < blockSize) {
    if (in[ip] != esc) {
      // A run of literals up to the next escape byte, 16 bytes a step while both sides have room.
      const uint64_t wide = LiteralRun(in + ip, out + op, std::min(blockSize - ip, decoded - op) / 16, escapes);
      ip += wide;
      op += wide;
      if (ip >= blockSize || in[ip] == esc) continue;
      // Near an end: the first 16 bytes one by one (runs are mostly short), a longer rest at once.
      const uint64_t limit = blockSize - ip < 16 ? blockSize : ip + 16;
      while (ip < limit && in[ip] != esc) {
        if (op >= decoded) return -1;
        out[op++] = in[ip++];
      }
      if (ip >= blockSize || in[ip] == esc) continue;
      const void* next = memchr(in + ip, esc, blockSize - ip);
      const uint64_t run = next ? uint64_t(static_cast<const uint8_t*>(next) - (in + ip)) : blockSize - ip;
      if (run > decoded - op) return -1;
      memcpy(out + op, in + ip, run);
      op += run;
      ip += run;
      continue;
    }
    ++ip;
    if (ip >= blockSize) return -1;
    uint8_t c = in[ip++];
    if (c == esc) {
      if (op >= decoded) return -1;
      out[op++] = esc;
      continue;
    }
    if (c > esc) --c;
    uint64_t len = c >> 3;
    if (c & 4) {
      if (ip >= blockSize) return -1;
      len |= uint64_t(in[ip++]) << 5;
    }
    len += 4;
    uint64_t dist;
    unsigned field = c & 3;
    if (field == 3) {
      dist = prevDist + 1;
    } else {
      unsigned nb = field + 1;
      if (blockSize - ip < nb) return -1;
      uint64_t v;
      if (blockSize - ip >= 4) {
        // One load for the 1 to 3 bytes, masked.
        v = Rd32(in + ip) & (0xFFFFFFFFu >> (8 * (4 - nb)));
      } else {
        v = 0;
        for (unsigned k = 0; k < nb; ++k) v |= uint64_t(in[ip + k]) << (8 * k);
      }
      ip += nb;
      dist = v + 1;
    }
    prevDist = dist;
    if (dist > op || len > decoded - op) return -1;
    CopyMatch(out + op, dist, len, decoded - op);
    op += len;
  }
  if (op != decoded) return -1;
  return int64_t(decoded);
}

int64_t Archive_DecodeLz(const void* block, void* output) {
  if (!block) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(block);
  uint64_t decoded = Rd32(in);
  if (!output) return int64_t(decoded);
  return Archive_DecodeLzBounded(block, Rd32(in + 4), output, decoded);
}

uint64_t Archive_ReadBits(ARCHIVE_BIT_READER* reader, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i) {
    uint64_t bit = 0;
    if (reader->byteIndex < reader->size)
      bit = (reader->data[reader->byteIndex] >> (7 - reader->bitIndex)) & 1;
    else
      reader->overrun = 1;
    if (i < 64) v = (v << 1) | bit;
    if (++reader->bitIndex == 8) {
      reader->bitIndex = 0;
      ++reader->byteIndex;
    }
  }
  return v;
}

namespace {

struct HuffNode {
  uint64_t weight;
  int parent;
  int child[2];
};

// Reads the header; the weights go to weights[256]. Returns false when the header overruns
// its block or declares an impossible size.
bool ReadHuffmanHeader(ARCHIVE_BIT_READER* br, uint64_t* decodedSize, uint16_t weights[256]) {
  int a = int(Archive_ReadBits(br, 6));
  *decodedSize = Archive_ReadBits(br, a + 1);
  int b = int(Archive_ReadBits(br, 6));
  Archive_ReadBits(br, b + 1);
  int c = int(Archive_ReadBits(br, 3));
  Archive_ReadBits(br, 1);
  weights[0] = uint16_t(Archive_ReadBits(br, (c + 1) * 2));
  for (int i = 1; i < 256; ++i) {
    c = int(Archive_ReadBits(br, 3));
    int s = int(Archive_ReadBits(br, 1));
    uint16_t v = uint16_t(Archive_ReadBits(br, (c + 1) * 2));
    weights[i] = s ? uint16_t(weights[i - 1] - v) : uint16_t(weights[i - 1] + v);
  }
  if (br->bitIndex) {
    br->bitIndex = 0;
    ++br->byteIndex;
  }
  return !br->overrun;
}

// The lightest parentless node first, the lower node number on equal weights: a min-heap on
// (weight, number) picks exactly the nodes the rule picks.
void BuildHuffmanTree(const uint16_t weights[256], HuffNode nodes[511]) {
  for (int i = 0; i < 511; ++i) {
    nodes[i].weight = i < 256 ? weights[i] : 0;
    nodes[i].parent = -1;
    nodes[i].child[0] = nodes[i].child[1] = -1;
  }
  int heap[511];
  int count = 0;
  auto less = [&](int a, int b) {
    return nodes[a].weight != nodes[b].weight ? nodes[a].weight < nodes[b].weight : a < b;
  };
  auto push = [&](int n) {
    int i = count++;
    heap[i] = n;
    while (i > 0 && less(heap[i], heap[(i - 1) / 2])) {
      std::swap(heap[i], heap[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  };
  auto pop = [&]() {
    int top = heap[0];
    heap[0] = heap[--count];
    for (int i = 0;;) {
      int l = 2 * i + 1, r = l + 1, m = i;
      if (l < count && less(heap[l], heap[m])) m = l;
      if (r < count && less(heap[r], heap[m])) m = r;
      if (m == i) break;
      std::swap(heap[i], heap[m]);
      i = m;
    }
    return top;
  };
  for (int i = 0; i < 256; ++i) push(i);
  for (int n = 256; n < 511; ++n) {
    int a = pop();
    int b = pop();
    nodes[n].weight = nodes[a].weight + nodes[b].weight;
    nodes[n].child[0] = a;
    nodes[n].child[1] = b;
    nodes[a].parent = n;
    nodes[b].parent = n;
    push(n);
  }
}

}  // namespace

namespace {

// The table of code pairs' decoding loop: its state, and false for a damaged block.
struct PairRun {
  const uint8_t* in;
  uint64_t inBytes;
  uint8_t* out;
  uint64_t op, fastEnd, bitPos, bitEnd;
  const uint32_t* pairs;
  const HuffNode* nodes;
};

__attribute__((always_inline)) inline bool RunPairsBody(PairRun& r) {
  constexpr uint64_t kMask = (1u << 12) - 1;
  const uint8_t* const in = r.in;
  const uint8_t* const inEnd = in + r.inBytes;
  uint8_t* const out = r.out;
  const uint32_t* const pairs = r.pairs;
  const uint64_t fastEnd = r.fastEnd;
  uint64_t op = r.op, bitPos = r.bitPos;
  while (op < fastEnd && (bitPos >> 3) + 8 <= r.inBytes) {
    // The buffer starts at bitPos: its bits are the stream's from (ptr - in) * 8 - count on.
    uint64_t buffer;
    memcpy(&buffer, in + (bitPos >> 3), 8);
    buffer >>= bitPos & 7;
    unsigned count = 56 - unsigned(bitPos & 7);
    const uint8_t* ptr = in + (bitPos >> 3) + 7;
    int longNode = -1;
    // Four lookups write at most eight bytes: one check against fastEnd a refill leaves room.
    while (op < fastEnd && ptr + 8 <= inEnd) {
      uint64_t next;
      memcpy(&next, ptr, 8);
      buffer |= next << count;
      ptr += (63 - count) >> 3;
      count |= 56;
      for (int k = 0; k < 4; ++k) {
        const uint32_t entry = pairs[buffer & kMask];
        const unsigned length = entry & 63;
        buffer >>= length;
        count -= length;
        if ((entry & 0xC0) == 0) {
          longNode = int(entry >> 8);
          break;
        }
        const uint16_t bytes = uint16_t(entry >> 8);
        memcpy(out + op, &bytes, 2);  // the second byte is written over next when there is one code
        op += entry >> 6 & 3;
      }
      if (longNode >= 0) break;
    }
    bitPos = uint64_t(ptr - in) * 8 - count;
    if (longNode < 0) break;  // near an end: the caller's loops go on
    // A code longer than the table: on bit by bit from the node it reached.
    int n = longNode;
    while (n >= 256) {
      if (bitPos >= r.bitEnd) return false;
      n = r.nodes[n].child[(in[bitPos >> 3] >> (bitPos & 7)) & 1];
      ++bitPos;
    }
    out[op++] = uint8_t(n);
  }
  r.op = op;
  r.bitPos = bitPos;
  return true;
}

bool RunPairs(PairRun& r) { return RunPairsBody(r); }
// Shifts by a register's count in one step.
__attribute__((target("bmi2"))) bool RunPairsBmi2(PairRun& r) { return RunPairsBody(r); }

// Blocks from this size on decode through the table of code pairs.
constexpr uint64_t kPairBlockMin = 32768;

}  // namespace

int64_t Archive_DecodeHuffmanBounded(const void* block, uint64_t blockAvail, void* output, uint64_t outputSize) {
  if (!block) return -1;
  ARCHIVE_BIT_READER br{static_cast<const uint8_t*>(block), blockAvail, 0, 0, 0};
  uint64_t decoded = 0;
  uint16_t weights[256];
  if (!ReadHuffmanHeader(&br, &decoded, weights)) return -1;
  if (!output) return decoded > uint64_t(INT64_MAX) ? -1 : int64_t(decoded);
  if (decoded != outputSize) return -1;
  if (decoded == 0) return 0;
  // Every code is at least one bit, so a block cannot hold more bytes than it has bits left.
  if ((blockAvail - br.byteIndex) < decoded / 8) return -1;

  HuffNode nodes[511];
  BuildHuffmanTree(weights, nodes);
  // Codes, root first, bit i of code is the i-th step from the root (stream is LSB first).
  uint32_t codeBits[511];
  int codeLen[511];
  codeLen[510] = 0;
  codeBits[510] = 0;
  for (int n = 509; n >= 0; --n) {
    int p = nodes[n].parent;
    int side = nodes[p].child[1] == n ? 1 : 0;
    codeLen[n] = codeLen[p] + 1;
    codeBits[n] = codeLen[n] <= 32 ? (codeBits[p] | (uint32_t(side) << (codeLen[n] - 1))) : 0;
  }
  // Per 11 bits: the node they lead to (the symbol, or the node at depth 11 of a longer code)
  // and its depth, in one entry. The first node in node order is the deepest, so it wins: fill
  // from the last node back.
  constexpr int kTableBits = 11;
  uint32_t table[1u << kTableBits];
  for (int n = 509; n >= 0; --n) {
    if (codeLen[n] > kTableBits) continue;
    const uint32_t entry = uint32_t(n) | uint32_t(codeLen[n]) << 16;
    for (uint32_t high = 0; high < (1u << (kTableBits - codeLen[n])); ++high)
      table[codeBits[n] | (high << codeLen[n])] = entry;
  }

  const uint8_t* in = br.data;
  const uint64_t inBytes = blockAvail;
  uint64_t bitPos = br.byteIndex * 8;
  const uint64_t bitEnd = inBytes * 8;
  uint8_t* out = static_cast<uint8_t*>(output);
  uint64_t op = 0;
  auto bitAt = [&](uint64_t pos) -> unsigned { return (in[pos >> 3] >> (pos & 7)) & 1; };
  auto peek = [&](uint64_t pos) -> unsigned {
    uint64_t byte = pos >> 3;
    uint32_t w = 0;
    for (unsigned k = 0; k < 3 && byte + k < inBytes; ++k) w |= uint32_t(in[byte + k]) << (8 * k);
    return (w >> (pos & 7)) & ((1u << kTableBits) - 1);
  };
  uint64_t fastEnd = decoded > 17 ? decoded - 17 : 0;
  // A large block: per 12 bits, one or two whole codes, from a bit buffer refilled without waiting
  // for the codes (it keeps 56 to 63 bits, four lookups' worth). Each lookup waits for the length
  // of the one before it: two codes a lookup where they are short shorten that chain, and the
  // refill stays off it. The tables (32 KiB) take longer to make than a small block takes to decode.
  if (decoded >= kPairBlockMin) {
    constexpr int kBits = 12;
    // Entry: the bits taken (bits 0-5), the codes (6-7; 0: a code longer than 12 bits), and their
    // one or two bytes, or the node at depth 12 of the longer code (8-23).
    auto entryOf = [](uint32_t bytes, uint32_t length, uint32_t count) { return length | count << 6 | bytes << 8; };
    static thread_local uint32_t singles[1u << kBits], pairs[1u << kBits];
    for (int n = 509; n >= 0; --n) {
      const int length = codeLen[n];
      if (length > kBits || (n >= 256 && length != kBits)) continue;
      const uint32_t entry = entryOf(uint32_t(n), uint32_t(length), n < 256 ? 1 : 0);
      for (uint32_t high = 0; high < (1u << (kBits - length)); ++high) singles[codeBits[n] | (high << length)] = entry;
    }
    memcpy(pairs, singles, sizeof(pairs));
    // A short code and the whole code that the bits after it begin with.
    for (int n = 0; n < 256; ++n) {
      const int first = codeLen[n];
      if (first >= kBits) continue;
      const int room = kBits - first;
      for (uint32_t rest = 0; rest < (1u << room); ++rest) {
        const uint32_t second = singles[rest];
        const uint32_t length = second & 63;
        if ((second >> 6 & 3) == 1 && length <= uint32_t(room))
          pairs[codeBits[n] | (rest << first)] = entryOf(uint32_t(n) | (second >> 8 & 0xFF) << 8, uint32_t(first) + length, 2);
      }
    }
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    for (;;) {
      PairRun run{in, inBytes, out, op, std::min(fastEnd, op + kOutputBetweenLooks), bitPos, bitEnd, pairs, nodes};
      if (!(bmi2 ? RunPairsBmi2(run) : RunPairs(run))) return -1;
      op = run.op;
      bitPos = run.bitPos;
      if (op < run.fastEnd || op >= fastEnd) break;  // near an end of the block, or of the output
      if (DecodeShare_EndPending()) return -1;
    }
  }
  // While eight whole bytes remain: one 64-bit load gives at least 57 bits, five table codes.
  while (op < fastEnd && (bitPos >> 3) + 8 <= inBytes) {
    uint64_t word;
    memcpy(&word, in + (bitPos >> 3), 8);  // the stream is least significant bit first
    word >>= bitPos & 7;
    unsigned used = 0;
    int k = 0;
    for (; k < 5 && op < fastEnd; ++k) {
      const uint32_t entry = table[word & ((1u << kTableBits) - 1)];
      const unsigned length = entry >> 16;
      word >>= length;
      used += length;
      int n = int(entry & 0xFFFF);
      if (n >= 256) {
        // A code longer than the table: on bit by bit from the node it reached.
        bitPos += used;
        used = 0;
        while (n >= 256) {
          if (bitPos >= bitEnd) return -1;
          n = nodes[n].child[bitAt(bitPos++)];
        }
        out[op++] = uint8_t(n);
        break;
      }
      out[op++] = uint8_t(n);
    }
    bitPos += used;
  }
  while (op < fastEnd) {
    const uint32_t entry = table[peek(bitPos)];
    int n = int(entry & 0xFFFF);
    bitPos += entry >> 16;
    while (n >= 256) {
      if (bitPos >= bitEnd) return -1;
      n = nodes[n].child[bitAt(bitPos++)];
    }
    if (bitPos > bitEnd) return -1;
    out[op++] = uint8_t(n);
  }
  while (op < decoded) {
    int n = 510;
    while (n >= 256) {
      if (bitPos >= bitEnd) return -1;
      n = nodes[n].child[bitAt(bitPos++)];
    }
    out[op++] = uint8_t(n);
  }
  return int64_t(decoded);
}

int64_t Archive_DecodeHuffmanHead(const void* block, uint64_t blockAvail, void* output, uint64_t count) {
  if (!block) return -1;
  ARCHIVE_BIT_READER br{static_cast<const uint8_t*>(block), blockAvail, 0, 0, 0};
  uint64_t decoded = 0;
  uint16_t weights[256];
  if (!ReadHuffmanHeader(&br, &decoded, weights)) return -1;
  if (count > decoded) count = decoded;
  HuffNode nodes[511];
  BuildHuffmanTree(weights, nodes);
  const uint8_t* in = static_cast<const uint8_t*>(block);
  uint64_t bitPos = br.byteIndex * 8;
  const uint64_t bitEnd = blockAvail * 8;
  for (uint64_t op = 0; op < count; ++op) {
    int n = 510;
    while (n >= 256) {
      if (bitPos >= bitEnd) return -1;
      n = nodes[n].child[(in[bitPos >> 3] >> (bitPos & 7)) & 1];
      ++bitPos;
    }
    static_cast<uint8_t*>(output)[op] = uint8_t(n);
  }
  return int64_t(count);
}

int64_t Archive_DecodeHuffman(const void* block, void* output) {
  // Without bounds from the caller, the block is trusted to hold what its header says.
  uint64_t avail = UINT64_MAX / 16;
  if (!output) return Archive_DecodeHuffmanBounded(block, avail, nullptr, 0);
  int64_t size = Archive_DecodeHuffmanBounded(block, avail, nullptr, 0);
  if (size < 0) return -1;
  return Archive_DecodeHuffmanBounded(block, avail, output, uint64_t(size));
}

}  // namespace VuZor
