// Base utilities: formats, the reversed memory comparison, overlap-safe moves, 128-bit arithmetic,
// truncations, the sine table, size-prefixed base64, the string forwarders in both formats, and the
// system's SHA-256.
#include "VzBase.h"
#include "VzChar.h"

#include <gtest/gtest.h>

#include "SystemSha256.h"

#include <climits>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace VuZor;

namespace {

TEST(Base, FormatsAndCharSet) {
  // The formats are shared by the whole process, so the test starts from the defaults and puts
  // them back at the end.
  Base_ResetFormats();
  Base_StoreCharFormat(32765);  // no index yet: 1
  EXPECT_EQ(Base_GetCharSet(), 1);
  EXPECT_EQ(Base_GetWideCharFormat(), 1200);
  Base_StoreCharFormat(949);
  EXPECT_EQ(Base_GetCharSet(), 2);
  Base_StoreCharFormat(32765);  // keeps the index
  EXPECT_EQ(Base_GetCharSet(), 2);
  // Set before the narrow format, to show that Base_SetCharFormat keeps a wide format already
  // chosen.
  Base_SetWideCharFormat(1201);
  EXPECT_EQ(Base_SetCharFormat(65001), 0);
  EXPECT_EQ(Base_GetCharSet(), 7);
  EXPECT_EQ(Base_GetWideCharFormat(), 1201);  // only a 0 wide format is filled in
  // Counts the bytes of one character; this one takes three in UTF-8.
  EXPECT_EQ(Base_GetCharBytes(65001, "\xe3\x81\x82"), 3);
  Base_ResetFormats();
}

TEST(Base, CompareMemoryHasTheReversedSign) {
  struct Case {
    const char* a;
    const char* b;
    size_t size;
    // The opposite of memcmp's sign: "b" against "a" gives -1. The 0xFF case shows that bytes
    // compare as unsigned, since as signed values 0xFF would be the smaller one. Size 0 is equal
    // whatever the pointers hold.
    int result;
  } cases[] = {{"b", "a", 1, -1}, {"a", "b", 1, 1}, {"abc", "abc", 3, 0}, {"x", "y", 0, 0},
               {"ab\xff", "ab\x01", 3, -1}, {"abc", "abd", 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(Base_CompareMemory(c.a, c.b, c.size), c.result) << c.a << " " << c.b;
}

TEST(Base, MoveMemoryOverlapsBothWays) {
  char up[16] = "0123456789";
  // The target starts inside the source, so copying must run from the end; from the front, the
  // first three digits would repeat.
  Base_MoveMemory(up + 3, up, 10);
  EXPECT_EQ(std::string(up, 13), "0120123456789");
  char down[16] = "0123456789";
  // The target lies below the source, so here copying runs from the front. Seven bytes move and
  // the old "789" stays behind them.
  Base_MoveMemory(down, down + 3, 7);
  EXPECT_EQ(std::string(down, 10), "3456789789");
  // Null pointers are allowed when the size is 0.
  Base_MoveMemory(nullptr, nullptr, 0);
  int ints[3];
  Base_FillInts(ints, -7, 3);
  EXPECT_EQ(ints[2], -7);
  // Just the low byte of the value is used, as with memset.
  Base_FillMemory(down, 0x1AB, 2);
  EXPECT_EQ(static_cast<uint8_t>(down[1]), 0xAB);
}

TEST(Base, Arithmetic128) {
  // Values on both sides of the 32-bit word border, where carries between the partial products
  // matter, up to the largest factor.
  const uint64_t values[] = {0, 1, 0xFFFFFFFFu, 0x100000000ull, 1000000007ull, 0x123456789ABCDEFull, ~0ull};
  for (uint64_t a : values) {
    for (uint64_t b : values) {
      uint32_t p[4];
      Base_Multiply128(a, b, p);
      unsigned __int128 expected = static_cast<unsigned __int128>(a) * b;
      // The product's words are stored lowest first.
      unsigned __int128 got = static_cast<unsigned __int128>(p[3]) << 96 | static_cast<unsigned __int128>(p[2]) << 64 |
                              static_cast<unsigned __int128>(p[1]) << 32 | p[0];
      EXPECT_TRUE(got == expected) << a << " * " << b;
      if (b != 0) {
        uint64_t q = 0;
        // Dividing by the factor just used leaves no remainder, and the quotient is a again, so it
        // fits in 64 bits.
        Base_Divide128(p, b, &q);
        EXPECT_EQ(q, a) << a << " * " << b << " / " << b;
      }
    }
  }
  uint32_t e21[4];
  // 10^21 does not fit in 64 bits, but divided by 10^6 it gives 10^15, which does.
  Base_Multiply128(1000000000000ull, 1000000000ull, e21);
  uint64_t q = 0;
  Base_Divide128(e21, 1000000, &q);
  EXPECT_EQ(q, 1000000000000000ull);
  // This is 2^127 + 5, whose third is far wider than the 64-bit result.
  const uint32_t big[4] = {5, 0, 0, 0x80000000u};
  Base_Divide128(big, 3, &q);  // only the low 64 bits of the quotient
  EXPECT_EQ(q, static_cast<uint64_t>(((static_cast<unsigned __int128>(0x80000000u) << 96) | 5) / 3));
}

TEST(Base, MathAndTruncation) {
  // Rounds toward zero; rounding down would give -3.
  EXPECT_EQ(Base_DoubleToInt64(-2.9), -2);
  // Too large a value and NaN both give the smallest integer, so a caller cannot tell them from a
  // real INT64_MIN.
  EXPECT_EQ(Base_DoubleToInt64(1e19), INT64_MIN);
  EXPECT_EQ(Base_DoubleToInt64(std::numeric_limits<double>::quiet_NaN()), INT64_MIN);
  int out[4];
  // 3e9 is out of range and -2147483648.0 just fits, yet both come out as INT_MIN.
  const double doubles[4] = {1.9, -1.9, 3e9, -2147483648.0};
  Base_DoublesToInts4(doubles, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -1);
  EXPECT_EQ(out[2], INT_MIN);
  EXPECT_EQ(out[3], INT_MIN);
  const float floats[4] = {0.5f, -7.5f, 1e10f, 100.0f};
  Base_FloatsToInts4(floats, out);
  EXPECT_EQ(out[1], -7);
  EXPECT_EQ(out[2], INT_MIN);
  EXPECT_EQ(out[3], 100);
  float s, c;
  Base_SinCosF(0.5f, &s, &c);
  EXPECT_EQ(s, static_cast<float>(std::sin(0.5)));
  EXPECT_EQ(c, static_cast<float>(std::cos(0.5)));
  EXPECT_FLOAT_EQ(Base_PowF(2.0f, 10.0f), 1024.0f);
  EXPECT_DOUBLE_EQ(Base_Atan2(1.0, 1.0), std::atan(1.0));
}

TEST(Base, SineTable) {
  // The table is filled before its pointer is used.
  EXPECT_EQ(Base_InitSinTable(), 0);
  const float* table = Base_GetSinTable();
  EXPECT_EQ(table[0], 0.0f);
  // 65536 entries make one full turn, so a quarter turn is entry 16384.
  EXPECT_EQ(table[16384], 1.0f);
  for (int i = 0; i < 65536; i += 997) EXPECT_NEAR(table[i], std::sin(i * 2 * M_PI / 65536), 1e-6) << i;
  // Not exactly zero: the float pi is slightly above the real one, which leaves a tiny negative
  // sine.
  EXPECT_EQ(table[32768], static_cast<float>(std::sin(static_cast<double>(3.1415927f))));  // single-precision pi
}

// The library's size-prefixed form: six characters for the count, then standard base64.
std::string Encode64(const std::vector<uint8_t>& data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t n = static_cast<uint32_t>(data.size());
  std::string out;
  // The count's four bytes, lowest first, are encoded as a base64 run of their own: 32 bits in six
  // characters. A count of 4 gives 4 >> 2 = 1, so 'B', then five times 'A'.
  out += kAlphabet[(n & 0xFF) >> 2];
  out += kAlphabet[((n & 3) << 4) | ((n >> 8 & 0xFF) >> 4)];
  out += kAlphabet[((n >> 8 & 0x0F) << 2) | ((n >> 16 & 0xFF) >> 6)];
  out += kAlphabet[n >> 16 & 0x3F];
  out += kAlphabet[(n >> 24) >> 2];
  // The last two bits of the count, filled up with four zero bits.
  out += kAlphabet[(n >> 24 & 3) << 4];
  for (size_t i = 0; i < data.size(); i += 3) {
    // Bytes past the end count as zero. A lone 'd' (0x64) gives 25 and 0, so "ZA".
    uint32_t v = data[i] << 16 | (i + 1 < data.size() ? data[i + 1] << 8 : 0) | (i + 2 < data.size() ? data[i + 2] : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[v >> 12 & 63];
    // A tail of one byte takes two characters and a tail of two takes three, with no '=' padding.
    if (i + 1 < data.size()) out += kAlphabet[v >> 6 & 63];
    if (i + 2 < data.size()) out += kAlphabet[v & 63];
  }
  return out;
}

TEST(Base, SizePrefixedBase64) {
  EXPECT_EQ(Encode64({'a', 'b', 'c', 'd'}), "BAAAAAYWJjZA");  // count 4: one group, then two characters
  std::vector<uint8_t> out(8, 0xEE);
  // A null target asks for the size alone, so a caller can allocate before decoding.
  EXPECT_EQ(Base_DecodeBase64("BAAAAAYWJjZA", nullptr), 4);
  EXPECT_EQ(Base_DecodeBase64("BAAAAAYWJjZA", out.data()), 4);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "abcd\xEE");
  // These sizes cover each remainder by 3, and those above 255 also use the second byte of the
  // count.
  for (size_t size : {0, 1, 2, 3, 299, 300, 301}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    std::string text = Encode64(data);
    // One byte more than needed, to catch a write past the decoded data.
    std::vector<uint8_t> decoded(size + 1, 0xEE);
    EXPECT_EQ(Base_DecodeBase64(text.c_str(), decoded.data()), static_cast<int>(size));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.begin())) << size;
    EXPECT_EQ(decoded[size], 0xEE) << size;
    std::vector<char> inPlace(text.begin(), text.end());  // decoding over the text itself
    inPlace.push_back(0);
    // This works as long as writing stays behind reading: the six count characters give a head
    // start, and each four characters yield three bytes.
    Base_DecodeBase64(inPlace.data(), inPlace.data());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reinterpret_cast<uint8_t*>(inPlace.data()))) << size;
  }
  // A text shorter than its count: nothing past its terminator is read; the rest decodes as zeros.
  std::string shortText = Encode64(std::vector<uint8_t>(30, 0x41)).substr(0, 10);
  // A block of exactly the text's size, so that reading past the terminator would leave the
  // allocation.
  std::vector<char> exact(shortText.begin(), shortText.end());
  exact.push_back(0);
  std::vector<uint8_t> decoded(30, 0xEE);
  // Returns the count the text promises, not the number of bytes it really carries.
  EXPECT_EQ(Base_DecodeBase64(exact.data(), decoded.data()), 30);
  EXPECT_EQ(decoded[0], 0x41);
  EXPECT_EQ(decoded[29], 0);
}

TEST(Base, StringForwardersUseTheCurrentFormats) {
  Base_ResetFormats();
  Base_SetCharFormat(65001);
  EXPECT_EQ(Base_StrLen("\xe3\x81\x82"), 3);
  char narrow[8];
  EXPECT_EQ(Base_SNPrintf(narrow, sizeof(narrow), "%s%d", "ab", 12345), 7);
  EXPECT_STREQ(narrow, "ab12345");
  // %S takes a string of the other width. Size 4 leaves three bytes before the terminator, which
  // the first character fills, so the x is dropped.
  EXPECT_EQ(Base_SNPrintf(narrow, 4, "%S", u"\u3042x"), 3);  // string arguments are cut in units
  EXPECT_STREQ(narrow, "\xe3\x81\x82");
  // The size includes the terminator, so 3 leaves room for two characters.
  Base_StrCpyS(narrow, 3, "hello");
  EXPECT_STREQ(narrow, "he");
  Base_StrCatS(narrow, 8, "llo");
  EXPECT_EQ(Base_StrCmp(narrow, "hello"), 0);

  char16_t wide[8];
  // Four units hold three digits and the terminator. The result is what was written, unlike the
  // standard snprintf, which would return 6.
  EXPECT_EQ(Base_WSNPrintf(wide, 8, u"%d", 123456), 3);  // size in bytes: four units
  EXPECT_EQ(std::u16string(wide), u"123");
  EXPECT_EQ(Base_WSPrintf(wide, u"%s|%S", u"w", "\xe3\x81\x82"), 3);
  EXPECT_EQ(std::u16string(wide), u"w|\u3042");
  Base_WStrCpyS(wide, sizeof(wide), u"Abc");
  Base_WStrCatS(wide, sizeof(wide), u"def");
  EXPECT_EQ(Base_WStrICmp(wide, u"aBCDEF"), 0);
  EXPECT_EQ(Base_WStrUpr(wide), wide);
  EXPECT_EQ(std::u16string(wide), u"ABCDEF");
  EXPECT_EQ(Base_WStrChr(wide, 'D'), wide + 3);
  EXPECT_EQ(Base_WStrStr(wide, u"CD"), wide + 2);
  // Replaces one unit and adds no terminator, so the rest of the old text stays.
  Base_WStrNCpyS(wide, sizeof(wide), u"xy", 1);
  EXPECT_EQ(std::u16string(wide), u"xBCDEF");
  // A negative number keeps its minus sign in base 16 too, instead of showing its two's complement
  // bits.
  EXPECT_EQ(Base_WItoA(-255, wide, 16), wide);
  EXPECT_EQ(std::u16string(wide), u"-ff");
  Base_ResetFormats();
}

// The digest in hex; "" when the system gave none.
std::string Sha256Hex(const std::string& bytes) {
  uint8_t digest[32];
  // An empty string cannot equal a 64-digit digest, so a failed call also fails the comparison.
  if (Base_Sha256(bytes.data(), bytes.size(), digest) != 0) return std::string();
  std::string out;
  for (uint8_t b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

TEST(Base, Sha256GivesTheStandardDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Around the block's end, where the length goes into one block or into a second one.
  for (size_t length : {55, 56, 63, 64, 65, 119, 120, 128}) {
    std::string bytes;
    // Each byte is 0x80 or higher, so mishandled signed characters would change the digest.
    for (size_t i = 0; i < length; ++i) bytes += char(0x80 + i % 97);
    EXPECT_EQ(Sha256Hex(bytes), vztest::SystemSha256(bytes)) << length;
  }
  uint8_t digest[32];
  // A null input with a length above 0 is refused, and so is a null place for the digest.
  EXPECT_EQ(Base_Sha256(nullptr, 1, digest), -1);
  EXPECT_EQ(Base_Sha256("a", 1, nullptr), -1);
}

}  // namespace
