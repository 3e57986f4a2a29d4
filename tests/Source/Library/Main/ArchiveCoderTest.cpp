// Key, scrambling and the LZ and Huffman decoders, against hand-made blocks and the writer's coders.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TavoWriter.h"
#include "VzArchive_.h"
#include "PrivateFolder.h"
#include "vzplat/WinUser.h"

using namespace VuZor;

// The library writes "Log.txt" beside the program: keep it out of the build tree.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzarchivecodertest");

namespace {

std::vector<uint8_t> Key(const std::string& s) {
  std::vector<uint8_t> k(7);
  Archive_MakeKey(s.data(), s.size(), k.data());
  return k;
}

std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  const char* words[] = {"the ", "party ", "gold ", "map ", "event ", "\r\n", "switch ", "001 "};
  while (v.size() < n) {
    switch (rng() % 3) {
      case 0: {  // text
        const char* w = words[rng() % 8];
        v.insert(v.end(), w, w + strlen(w));
        break;
      }
      case 1: {  // image-like run
        uint8_t b = uint8_t(rng());
        for (int i = 0; i < 40; ++i) v.push_back(uint8_t(b + i / 8));
        break;
      }
      default:
        for (int i = 0; i < 8; ++i) v.push_back(uint8_t(rng()));
    }
  }
  v.resize(n);
  return v;
}

}  // namespace

TEST(ArchiveKey, ShortStringsTakeTheDefaultText) {
  EXPECT_EQ(Key(""), Key("QMPLTYNS"));
  EXPECT_EQ(Key("abc"), Key("abcQMPLTYNS"));
  EXPECT_NE(Key("abcd"), Key("abcdQMPLTYNS"));  // four bytes are used as they are
  // Length 0 means up to the terminator.
  uint8_t k[7];
  Archive_MakeKey("hello", 0, k);
  EXPECT_EQ(std::vector<uint8_t>(k, k + 7), Key("hello"));
}

TEST(ArchiveKey, CrcIsTheStandardOneAndKeysMatchTheWriter) {
  EXPECT_EQ(Archive_Crc32("123456789", 9), 0xCBF43926u);
  std::vector<std::string> keys = {"", "ab", "abcd", "QMPLTYNS", "a longer key string with 日本語"};
  // Every length to 40: the sums take eight bytes a step, then the rest one pair at a time.
  const std::string text = "Every length of a key string from 0 to 40 bytes.";
  for (size_t n = 0; n <= 40; ++n) keys.push_back(text.substr(0, n));
  for (const std::string& s : keys) {
    uint8_t w[7];
    tavo::MakeKey(reinterpret_cast<const uint8_t*>(s.data()), s.size(), w);
    EXPECT_EQ(Key(s), std::vector<uint8_t>(w, w + 7)) << s;
  }
}

TEST(ArchiveScramble, PhaseSelectsKeyBytesAndTwiceRestores) {
  const uint8_t key[7] = {1, 2, 4, 8, 16, 32, 64};
  uint8_t buf[10] = {};
  Archive_Scramble(buf, 10, 5, key);
  const uint8_t expect[10] = {32, 64, 1, 2, 4, 8, 16, 32, 64, 1};
  EXPECT_EQ(0, memcmp(buf, expect, 10));
  // Every phase and length against the plain rule, including the 7-byte and 112-byte fast paths.
  std::vector<uint8_t> data = Mixed(400, 1);
  for (uint64_t phase = 0; phase < 9; ++phase)
    for (size_t len : {0, 1, 6, 7, 8, 15, 100, 111, 112, 113, 230, 400}) {
      std::vector<uint8_t> a(data.begin(), data.begin() + len), b = a;
      Archive_Scramble(a.data(), len, phase, key);
      for (size_t i = 0; i < len; ++i) b[i] ^= key[(phase + i) % 7];
      ASSERT_EQ(a, b) << phase << " " << len;
      Archive_Scramble(a.data(), len, phase, key);
      ASSERT_EQ(a, std::vector<uint8_t>(data.begin(), data.begin() + len));
    }
}

TEST(ArchiveLz, HandMadeBlocks) {
  struct Case {
    std::vector<uint8_t> block;
    std::string out;
  } cases[] = {
      {{6, 0, 0, 0, 13, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08, 0x00}, "aaaaaa"},
      {{1, 0, 0, 0, 11, 0, 0, 0, 0xFF, 0xFF, 0xFF}, "\xFF"},
      {{10, 0, 0, 0, 16, 0, 0, 0, 0xFF, 'a', 'b', 0xFF, 0x00, 0x01, 0xFF, 0x03}, "abababbabb"},
      // Escape 0x10: token 10 11 00 reads c = 0x10, length 6, distance 1.
      {{7, 0, 0, 0, 13, 0, 0, 0, 0x10, 'x', 0x10, 0x11, 0x00}, "xxxxxxx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Archive_DecodeLz(c.block.data(), nullptr), int64_t(c.out.size()));
    std::string out(c.out.size(), '\0');
    ASSERT_EQ(Archive_DecodeLz(c.block.data(), out.data()), int64_t(c.out.size()));
    EXPECT_EQ(out, c.out);
  }
}

TEST(ArchiveLz, DamagedBlocksAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint64_t expect;
  } cases[] = {
      {"copy before the start", {6, 0, 0, 0, 13, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08, 0x05}, 6},
      {"copy past the end", {3, 0, 0, 0, 13, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08, 0x00}, 3},
      {"token cut by the block end", {6, 0, 0, 0, 12, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08}, 6},
      {"block size beyond the buffer", {6, 0, 0, 0, 99, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08, 0x00}, 6},
      {"decoded size disagrees", {6, 0, 0, 0, 13, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x08, 0x00}, 7},
      {"too few bytes", {2, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0x61}, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.expect + 16, 0xEE);
    EXPECT_EQ(-1, Archive_DecodeLzBounded(c.block.data(), c.block.size(), out.data(), c.expect)) << c.what;
    for (size_t i = c.expect; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
}

// Byte by byte, every read and write checked: what the decoder's wide steps must agree with.
int64_t PlainDecodeLz(const uint8_t* in, uint64_t avail, uint8_t* out, uint64_t outSize) {
  if (avail < 9) return -1;
  auto le = [&](uint64_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned k = 0; k < n; ++k) v |= uint64_t(in[at + k]) << (8 * k);
    return v;
  };
  const uint64_t decoded = le(0, 4), size = le(4, 4);
  if (size < 9 || size > avail || decoded != outSize) return -1;
  const uint8_t esc = in[8];
  uint64_t ip = 9, op = 0, prev = 0;
  while (ip < size) {
    uint8_t b = in[ip++];
    if (b == esc) {
      if (ip >= size) return -1;
      b = in[ip++];
      if (b != esc) {
        const unsigned c = b > esc ? b - 1 : b;
        uint64_t len = c >> 3;
        if (c & 4) {
          if (ip >= size) return -1;
          len += uint64_t(in[ip++]) << 5;
        }
        len += 4;
        uint64_t dist = prev + 1;
        if ((c & 3) != 3) {
          const unsigned n = (c & 3) + 1;
          if (size - ip < n) return -1;
          dist = le(ip, n) + 1;
          ip += n;
        }
        prev = dist;
        if (dist > op || len > decoded - op) return -1;
        for (uint64_t k = 0; k < len; ++k, ++op) out[op] = out[op - dist];
        continue;
      }
    }
    if (op >= decoded) return -1;
    out[op++] = b;
  }
  return op == decoded ? int64_t(decoded) : -1;
}

// A valid block of random tokens, shaped to reach every copy path: literal runs of 0 to 40
// bytes, distances 1 to 40 and far ones, lengths 4 to 40 and long ones, repeated distances,
// escaped literals, codes on both sides of the escape byte; the last token may end the output.
std::vector<uint8_t> RandomLzBlock(std::mt19937& rng, size_t target, uint8_t esc) {
  std::vector<uint8_t> block(9, 0), out;
  block[8] = esc;
  uint64_t prev = 0;
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto literals = [&](uint32_t run) {
    while (run--) {
      uint8_t b = uint8_t(rng());
      if (pick(8) == 0) b = esc;
      out.push_back(b);
      block.push_back(b);
      if (b == esc) block.push_back(esc);
    }
  };
  while (out.size() < target) {
    literals(pick(4) == 0 ? pick(41) : 0);
    if (out.empty()) continue;
    uint64_t len = pick(5) == 0 ? 4 + pick(300) : 4 + pick(37);
    uint64_t dist = pick(3) == 0 ? 1 + pick(40) : 1 + pick(uint32_t(out.size()));
    bool again = prev + 1 <= out.size() && pick(6) == 0;
    if (again) dist = prev + 1;
    if (dist > out.size()) dist = out.size();
    uint64_t code = (len - 4) & 31, ext = (len - 4) >> 5;
    if (again && !(code == 31 && ext)) {
      code = code << 3 | (ext ? 4 : 0) | 3;
    } else {
      again = false;
      const uint64_t least = dist - 1 < 0x100 ? 0 : 1;  // a wider field than needed is allowed too
      code = code << 3 | (ext ? 4 : 0) | std::max<uint64_t>(least, pick(4) == 0 ? pick(3) : 0);
    }
    block.push_back(esc);
    block.push_back(uint8_t(code < esc ? code : code + 1));
    if (ext) block.push_back(uint8_t(ext));
    if (!again)
      for (unsigned k = 0; k <= (code & 3); ++k) block.push_back(uint8_t((dist - 1) >> (8 * k)));
    prev = dist;
    for (uint64_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
  }
  literals(pick(3) == 0 ? pick(41) : 0);
  for (int k = 0; k < 4; ++k) {
    block[k] = uint8_t(out.size() >> (8 * k));
    block[4 + k] = uint8_t(block.size() >> (8 * k));
  }
  return block;
}

// The decoder against the plain one on exactly sized buffers (the sanitizer sees any byte read
// or written outside them): whole blocks and blocks that lie about their sizes or are damaged.
TEST(ArchiveLz, RandomTokensDecodeAsThePlainDecoderDoes) {
  std::mt19937 rng(11);
  auto same = [](std::vector<uint8_t> block, uint64_t avail, uint64_t outSize, const char* what) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[avail]);
    memcpy(in.get(), block.data(), std::min<uint64_t>(avail, block.size()));
    std::unique_ptr<uint8_t[]> out(new uint8_t[outSize]), expect(new uint8_t[outSize]);
    const int64_t want = PlainDecodeLz(in.get(), avail, expect.get(), outSize);
    const int64_t got = Archive_DecodeLzBounded(in.get(), avail, out.get(), outSize);
    EXPECT_EQ(got, want) << what;
    if (got >= 0 && got == want) {
      EXPECT_EQ(0, memcmp(out.get(), expect.get(), outSize)) << what;
    }
    return want >= 0;
  };
  for (int t = 0; t < 3000; ++t) {
    const uint8_t esc = t % 3 == 0 ? 0 : t % 3 == 1 ? 0xFF : uint8_t(rng());
    std::vector<uint8_t> block = RandomLzBlock(rng, 1 + rng() % 400, esc);
    const uint64_t decoded = block[0] | block[1] << 8 | block[2] << 16;
    ASSERT_TRUE(same(block, block.size(), decoded, "whole")) << t;
    // Decoded size one less or more than the tokens make; a block size short of its tokens.
    for (int d : {-1, 1}) {
      std::vector<uint8_t> lie = block;
      const uint64_t n = decoded + d;
      for (int k = 0; k < 4; ++k) lie[k] = uint8_t(n >> (8 * k));
      same(lie, lie.size(), n, "decoded size");
    }
    const uint64_t cut = 9 + rng() % (block.size() - 9);
    std::vector<uint8_t> shorter = block;
    for (int k = 0; k < 4; ++k) shorter[4 + k] = uint8_t(cut >> (8 * k));
    same(shorter, block.size(), decoded, "block size");
    same(block, cut, decoded, "cut buffer");
    std::vector<uint8_t> damaged = block;
    for (int k = 0; k < 3; ++k) damaged[9 + rng() % (block.size() - 9)] = uint8_t(rng());
    same(damaged, damaged.size(), decoded, "damaged");
  }
}

// Byte frequencies that halve every seven values: Huffman codes from 1 to about 30 bits, so
// the decoder meets codes longer than any table it keeps.
std::vector<uint8_t> Skewed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(__builtin_ctz(rng() | 0x80000000u) * 7 + rng() % 7);
  return v;
}

TEST(ArchiveCoders, WriterOutputDecodes) {
  // Large blocks decode two short codes a lookup: the skewed bytes turned over also give the
  // shortest codes to bytes of 128 and more.
  std::vector<uint8_t> turned = Skewed(100000, 7);
  for (uint8_t& b : turned) b = uint8_t(255 - b);
  std::vector<std::vector<uint8_t>> inputs = {
      {}, {'a'}, std::vector<uint8_t>(5000, 'z'), Mixed(70000, 2), Mixed(17, 3), Mixed(18, 4),
      Skewed(200000, 6), turned};
  std::vector<uint8_t> allBytes;
  for (int i = 0; i < 256; ++i) allBytes.push_back(uint8_t(i));
  inputs.push_back(allBytes);  // every byte once: all weights equal
  for (const auto& in : inputs) {
    std::vector<uint8_t> lz = tavo::EncodeLz(in.data(), in.size());
    std::vector<uint8_t> out(in.size());
    ASSERT_EQ(int64_t(in.size()), Archive_DecodeLzBounded(lz.data(), lz.size(), out.data(), in.size()));
    EXPECT_EQ(out, in);
    std::vector<uint8_t> h = tavo::EncodeHuffman(in.data(), in.size());
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(int64_t(in.size()), Archive_DecodeHuffmanBounded(h.data(), h.size(), out.data(), in.size()));
    EXPECT_EQ(out, in);
    EXPECT_EQ(int64_t(in.size()), Archive_DecodeHuffman(h.data(), nullptr));
  }
}

// A pending end stops a decode between pieces of its output, as for a damaged block: a few
// kilobytes can declare gigabytes. A block of one piece is still decoded whole.
TEST(ArchiveCoders, APendingEndStopsADecodeBetweenPieces) {
  struct Ending {
    Ending() { vzplat::Process_SetTerminationSignalForTest(SIGTERM); }
    ~Ending() { vzplat::Process_SetTerminationSignalForTest(0); }
  };
  const std::vector<uint8_t> large = Skewed(9 << 20, 8), piece = Skewed(1 << 20, 9);
  for (const auto* in : {&large, &piece}) {
    SCOPED_TRACE(in->size());
    const std::vector<uint8_t> lz = tavo::EncodeLz(in->data(), in->size());
    const std::vector<uint8_t> h = tavo::EncodeHuffman(in->data(), in->size());
    std::vector<uint8_t> out(in->size());
    {
      Ending ending;
      const int64_t expected = in == &large ? -1 : int64_t(in->size());
      EXPECT_EQ(expected, Archive_DecodeLzBounded(lz.data(), lz.size(), out.data(), out.size()));
      EXPECT_EQ(expected, Archive_DecodeHuffmanBounded(h.data(), h.size(), out.data(), out.size()));
    }
    ASSERT_EQ(int64_t(in->size()), Archive_DecodeLzBounded(lz.data(), lz.size(), out.data(), out.size()));
    EXPECT_EQ(out, *in);
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(int64_t(in->size()), Archive_DecodeHuffmanBounded(h.data(), h.size(), out.data(), out.size()));
    EXPECT_EQ(out, *in);
  }
}

TEST(ArchiveHuffman, EqualOrZeroWeightsGiveEightBitCodes) {
  // Every byte once: each code is 8 bits, so 256 bytes take 256 bytes of code data.
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
  std::vector<uint8_t> h = tavo::EncodeHuffman(all.data(), all.size());
  ARCHIVE_BIT_READER br{h.data(), h.size(), 0, 0, 0};
  int a = int(Archive_ReadBits(&br, 6));
  EXPECT_EQ(Archive_ReadBits(&br, a + 1), 256u);
  int b = int(Archive_ReadBits(&br, 6));
  EXPECT_EQ(Archive_ReadBits(&br, b + 1), 256u);  // code bytes
  // A block of size 0 writes nothing.
  std::vector<uint8_t> empty = tavo::EncodeHuffman(nullptr, 0);
  uint8_t guard = 0x5A;
  EXPECT_EQ(0, Archive_DecodeHuffmanBounded(empty.data(), empty.size(), &guard, 0));
  EXPECT_EQ(guard, 0x5A);
}

TEST(ArchiveHuffman, AllWeightsZeroGiveEachByteItsOwnValueAsCode) {
  // Zero weights tie everywhere: the lowest node numbers pair first, so byte b's code, root
  // first, is b's bits from the most significant one. The code data is read low bit first, so
  // each byte of it is the bit-reversed value. 20 bytes: the table path and the last 17 bytes.
  const std::string text = "All zero weights: Az";
  std::vector<uint8_t> block;
  int used = 8;
  auto put = [&](uint64_t v, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used == 8) {
        block.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) block.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  };
  put(4, 6);
  put(text.size(), 5);
  put(4, 6);
  put(text.size(), 5);
  for (int i = 0; i < 256; ++i) put(0, 6);  // C = 0, sign 0, two bits of 0
  for (unsigned char c : text) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b) r |= uint8_t(((c >> b) & 1) << (7 - b));
    block.push_back(r);
  }
  std::string out(text.size(), '\0');
  ASSERT_EQ(int64_t(text.size()), Archive_DecodeHuffmanBounded(block.data(), block.size(), out.data(), out.size()));
  EXPECT_EQ(out, text);
}

TEST(ArchiveHuffman, DamagedBlocksAreRefused) {
  std::vector<uint8_t> in = Mixed(3000, 5);
  std::vector<uint8_t> h = tavo::EncodeHuffman(in.data(), in.size());
  std::vector<uint8_t> out(in.size());
  // Cut code data, a cut header, a size that disagrees with the caller's.
  EXPECT_EQ(-1, Archive_DecodeHuffmanBounded(h.data(), h.size() - 40, out.data(), in.size()));
  EXPECT_EQ(-1, Archive_DecodeHuffmanBounded(h.data(), 20, out.data(), in.size()));
  EXPECT_EQ(-1, Archive_DecodeHuffmanBounded(h.data(), h.size(), out.data(), in.size() - 1));
  // A header claiming more bytes than the code data could hold fails before writing.
  std::vector<uint8_t> big = {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(-1, Archive_DecodeHuffmanBounded(big.data(), big.size(), out.data(), out.size()));
  // Random garbage never crashes.
  std::mt19937 rng(9);
  for (int t = 0; t < 200; ++t) {
    std::vector<uint8_t> g(rng() % 400);
    for (auto& x : g) x = uint8_t(rng());
    int64_t n = Archive_DecodeHuffmanBounded(g.data(), g.size(), nullptr, 0);
    if (n >= 0 && n < 100000) {
      std::vector<uint8_t> o(static_cast<size_t>(n));
      Archive_DecodeHuffmanBounded(g.data(), g.size(), o.data(), o.size());
    }
    std::vector<uint8_t> o(64);
    Archive_DecodeLzBounded(g.data(), g.size(), o.data(), o.size());
  }
}
