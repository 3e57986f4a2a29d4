// The encoders whose output the library's decoders read, and the key and scrambling they share.
#include "TavoWriter.h"

#include <algorithm>
#include <cstring>

namespace tavo {

namespace {

// Table-driven reflected CRC-32 over every second byte from `first`, so calls with 0 and 1 cover
// the even and the odd positions. With no byte to read the result is 0.
uint32_t Crc(const uint8_t* s, size_t n, size_t first) {
  static uint32_t table[256];
  static bool built = false;
  if (!built) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
      table[i] = c;
    }
    built = true;
  }
  uint32_t c = ~0u;
  for (size_t i = first; i < n; i += 2) c = table[(c ^ s[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// Gives 0 for 0 and 3 for 5; callers that need at least one bit raise the 0 to 1 themselves.
int BitLength(uint64_t v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

// Appends bits from the top of each byte down. `used` at 8 means that no byte is open; otherwise
// the next Put goes on in the last byte of `out`, so nothing else may append between Puts.
struct BitWriterMsb {
  std::vector<uint8_t>& out;
  int used = 8;
  void Put(uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used == 8) {
        out.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) out.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
};

}  // namespace

// The CRC of the even positions gives key bytes 0 to 3, low byte first, and the low three bytes of
// the odd positions' CRC give 4 to 6. Text under four bytes is lengthened first, so both halves
// have input.
void MakeKey(const uint8_t* s, size_t n, uint8_t key[7]) {
  std::vector<uint8_t> text(s, s + n);
  if (n < 4) {
    const char* d = "QMPLTYNS";
    text.insert(text.end(), d, d + 8);
  }
  uint32_t a = Crc(text.data(), text.size(), 0);
  uint32_t b = Crc(text.data(), text.size(), 1);
  for (int i = 0; i < 4; ++i) key[i] = uint8_t(a >> (8 * i));
  for (int i = 0; i < 3; ++i) key[4 + i] = uint8_t(b >> (8 * i));
}

// XOR undoes itself, so the same call also unscrambles. `phase` is the stream position of p[0]: a
// block handled in pieces must advance it by the bytes already done.
void Scramble(uint8_t* p, size_t n, uint64_t phase, const uint8_t key[7]) {
  for (size_t i = 0; i < n; ++i) p[i] ^= key[(phase + i) % 7];
}

// The result is a 9-byte header, then literals and copy tokens introduced by an escape byte. Empty
// input gives the header alone.
std::vector<uint8_t> EncodeLz(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(9, 0);
  size_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  // The rarest byte value costs least as escape, since each literal use of it is doubled.
  uint8_t esc = uint8_t(std::min_element(counts, counts + 256) - counts);

  const int kHashBits = 16;
  const size_t kWindow = (1u << 20);  // a ring of chain links; older positions are forgotten
  const int kChain = 48;
  // The longest length code is 8195 - 4 = 8191, which just fills the token's five bits and one
  // extra byte.
  const size_t kMaxLen = 8195;
  const uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> head(size_t(1) << kHashBits, kNone);
  std::vector<uint32_t> prev(std::min(size, kWindow), kNone);
  auto hash = [&](size_t i) {
    uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (uint32_t(data[i + 3]) << 24);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    // The hash reads four bytes, so the last three positions are never entered.
    if (i + 4 > size) return;
    uint32_t h = hash(i);
    prev[i & (kWindow - 1)] = head[h];
    head[h] = uint32_t(i);
  };
  auto literal = [&](uint8_t b) {
    out.push_back(b);
    if (b == esc) out.push_back(esc);
  };

  uint64_t prevDist = 0;
  size_t i = 0;
  while (i < size) {
    size_t bestLen = 0, bestDist = 0;
    if (i + 4 <= size) {
      size_t limit = std::min(kMaxLen, size - i);
      uint32_t cand = head[hash(i)];
      // A repeat of the last distance + 1 costs no distance field; try it first.
      size_t reuse = prevDist + 1;
      if (reuse <= i && reuse < kWindow) {
        size_t l = 0;
        while (l < limit && data[i - reuse + l] == data[i + l]) ++l;
        if (l >= 4) {
          bestLen = l;
          bestDist = reuse;
        }
      }
      // Slots are reused every kWindow positions, so the distance test keeps the walk off
      // overwritten links. A match may run past i into its own output: eight equal bytes become a
      // literal and a copy of 7 at distance 1.
      for (int c = 0; c < kChain && cand != kNone && cand < i && i - cand < kWindow; ++c) {
        size_t l = 0;
        const uint8_t* a = data + cand;
        const uint8_t* b = data + i;
        while (l < limit && a[l] == b[l]) ++l;
        if (l > bestLen + 1 || (l > bestLen && i - size_t(cand) != reuse)) {
          bestLen = l;
          bestDist = i - size_t(cand);
          if (l == limit) break;
        }
        cand = prev[cand & (kWindow - 1)];
      }
    }
    if (bestLen < 4) {
      literal(data[i]);
      insert(i);
      ++i;
      continue;
    }
    // Length 40 gives code 36: low bits 4 in the token and 1 in the extra byte.
    uint64_t lenCode = bestLen - 4;
    int ext = lenCode >= 32 ? 1 : 0;
    int field;
    if (bestDist == prevDist + 1) {
      field = 3;
      // 31 << 3 | 4 | 3 would be 255, which has no token byte: give the distance instead.
      if ((lenCode & 31) == 31 && ext) field = -1;
    } else {
      field = -1;
    }
    if (field == -1) {
      uint64_t d = bestDist - 1;
      // Distance 300 is stored as 299, field 1, in the two bytes 0x2B 0x01. The window keeps it
      // below three bytes' range.
      field = d < 0x100 ? 0 : d < 0x10000 ? 1 : 2;
    }
    unsigned code = unsigned(((lenCode & 31) << 3) | (ext << 2) | field);
    out.push_back(uint8_t(esc));
    // Escape twice means a literal, so codes from `esc` up move by one; the largest code, 254,
    // still fits as 255.
    out.push_back(uint8_t(code < esc ? code : code + 1));
    if (ext) out.push_back(uint8_t(lenCode >> 5));
    if (field != 3) {
      uint64_t d = bestDist - 1;
      for (int k = 0; k <= field; ++k) out.push_back(uint8_t(d >> (8 * k)));
    }
    prevDist = bestDist;
    // Positions inside the copy are entered too, so later matches can start there.
    for (size_t k = 0; k < bestLen; ++k) insert(i + k);
    i += bestLen;
  }
  // The second size counts the header as well, so it is taken after the last token.
  uint32_t decoded = uint32_t(size), block = uint32_t(out.size());
  memcpy(out.data(), &decoded, 4);
  memcpy(out.data() + 4, &block, 4);
  out[8] = esc;
  return out;
}

std::vector<uint8_t> EncodeHuffman(const uint8_t* data, size_t size) {
  uint64_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  uint64_t maxCount = *std::max_element(counts, counts + 256);
  uint16_t w[256];
  for (int i = 0; i < 256; ++i) {
    uint64_t v = counts[i];
    // Weights must fit 16 bits; a value that occurs keeps at least 1, so scaling never makes it
    // look absent.
    if (maxCount > 0xFFFF && v) v = std::max<uint64_t>(1, v * 0xFFFF / maxCount);
    w[i] = uint16_t(v);
  }

  // Tree: leaves 0-255, parents 256-510 in order, the two lightest parentless nodes each time,
  // lower number first on equal weight.
  uint64_t weight[511];
  int parent[511];
  int side[511];
  for (int i = 0; i < 511; ++i) {
    weight[i] = i < 256 ? w[i] : 0;
    parent[i] = -1;
    side[i] = 0;
  }
  // The tree uses the stored weights, not the true counts, so a reader can rebuild it. Changing
  // the tie order would change the codes.
  for (int n = 256; n < 511; ++n) {
    int first = -1, second = -1;
    for (int i = 0; i < n; ++i) {
      if (parent[i] != -1) continue;
      if (first == -1 || weight[i] < weight[first]) first = i;
    }
    for (int i = 0; i < n; ++i) {
      if (parent[i] != -1 || i == first) continue;
      if (second == -1 || weight[i] < weight[second]) second = i;
    }
    weight[n] = weight[first] + weight[second];
    parent[first] = n;
    side[first] = 0;
    parent[second] = n;
    side[second] = 1;
  }
  std::vector<std::vector<uint8_t>> code(256);
  for (int s = 0; s < 256; ++s) {
    std::vector<uint8_t> path;
    // The walk goes from leaf to root, node 510, so the path is reversed to put the root's branch
    // first.
    for (int n = s; n != 510; n = parent[n]) path.push_back(uint8_t(side[n]));
    code[s].assign(path.rbegin(), path.rend());
  }

  std::vector<uint8_t> out;
  BitWriterMsb bw{out};
  // Six bits give the bit length less one, then the number follows: 1000 is written as 9 and ten
  // bits. Zero takes one bit.
  int a = std::max(1, BitLength(size)) - 1;
  bw.Put(uint64_t(a), 6);
  bw.Put(size, a + 1);
  uint64_t codeBits = 0;
  for (size_t i = 0; i < size; ++i) codeBits += code[data[i]].size();
  uint64_t codeBytes = (codeBits + 7) / 8;
  int b = std::max(1, BitLength(codeBytes)) - 1;
  bw.Put(uint64_t(b), 6);
  bw.Put(codeBytes, b + 1);
  for (int i = 0; i < 256; ++i) {
    int delta = i == 0 ? w[0] : int(w[i]) - int(w[i - 1]);
    int s = delta < 0 ? 1 : 0;
    unsigned v = unsigned(delta < 0 ? -delta : delta);
    // Each difference is stored in 2 to 16 bits, in pairs: -5 needs three bits, so c is 1, the
    // sign 1 and the value takes four bits.
    int c = (std::max(1, BitLength(v)) + 1) / 2 - 1;
    bw.Put(uint64_t(c), 3);
    bw.Put(uint64_t(s), 1);
    bw.Put(v, (c + 1) * 2);
  }
  // Code data, least significant bit first.
  size_t start = out.size();
  // The header's last byte stays padded with zeros and the codes start on a fresh byte.
  out.resize(start + codeBytes, 0);
  uint64_t bit = 0;
  for (size_t i = 0; i < size; ++i)
    for (uint8_t c : code[data[i]]) {
      if (c) out[start + bit / 8] |= uint8_t(1u << (bit % 8));
      ++bit;
    }
  return out;
}

}  // namespace tavo
