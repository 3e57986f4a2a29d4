// Code-page conversion against vectors made from Python's codecs (with Windows' known differences),
// Windows' replacement and error rules, and the code pages taken from the locale.
#include "vzplat/CodePages.h"
#include "vzplat/Registry.h"
#include "vzplat/WinBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vzplat;

namespace {

// Runs the two conversion calls against tables of expected pairs, one file per code page, and then
// against hand-written cases for replacement, default characters, lengths and errors. Each table
// row becomes one of these records, which the checking loop turns into a single call and compares.
// The later tests go through two small wrappers that size the output first and then fill it. The
// locale test changes environment variables through a scoped guard, since the default code pages
// follow them.
struct Vector {
  char kind;  // 'd' decode, 'e' encode
  unsigned from;
  int to;  // -1: does not decode
  bool windows;
};

// Data rows hold a kind, a hexadecimal source, a hexadecimal target or "-", and an optional mark.
// The first three are required, because std::stoul throws on an empty field. A file that won't
// open yields an empty list, which the caller's size check then stops at.
std::vector<Vector> LoadVectors(unsigned codePage) {
  std::string path = std::string(VZ_TEST_DATA) + "/codepages/cp" + std::to_string(codePage) + ".txt";
  std::ifstream file(path);
  EXPECT_TRUE(file.good()) << path;
  std::vector<Vector> vectors;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind, from, to, mark;
    in >> kind >> from >> to >> mark;
    vectors.push_back({kind[0], static_cast<unsigned>(std::stoul(from, nullptr, 16)),
                       to == "-" ? -1 : static_cast<int>(std::stoul(to, nullptr, 16)), mark == "windows"});
  }
  return vectors;
}

// Writes a code as the bytes it has in text, high byte first: 0x82A0 gives 82 A0, while 0x41 gives
// the one byte 41.
std::string Bytes(unsigned code) {
  std::string s;
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

// Parameterised tests lose their environment in the test discovery, so the pages are a loop.
void CheckVectors(unsigned cp) {
  SCOPED_TRACE(cp);
  std::vector<Vector> vectors = LoadVectors(cp);
  // Keeps a missing or cut-off table from passing with nothing checked. The assertion leaves only
  // this function, so the remaining pages still run.
  ASSERT_GT(vectors.size(), 150u);
  for (const Vector& v : vectors) {
    if (v.kind == 'd') {
      std::string text = Bytes(v.from);
      WCHAR out[8] = {};
      SetLastError(0);
      // Length -1 converts the terminator as well, so one character gives a count of 2. Code 0 is
      // itself the terminator and gives 1.
      int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text.c_str(), -1, out, 8);
      if (v.to < 0) {
        EXPECT_EQ(n, 0) << std::hex << "code " << v.from;
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << std::hex << "code " << v.from;
      } else if (v.from == 0) {
        EXPECT_EQ(n, 1);
      } else {
        EXPECT_EQ(n, 2) << std::hex << "code " << v.from << (v.windows ? " (Windows)" : "");
        EXPECT_EQ(out[0], v.to) << std::hex << "code " << v.from << (v.windows ? " (Windows)" : "");
      }
    } else {
      WCHAR unit = static_cast<WCHAR>(v.from);
      char out[4] = {};
      // Starts as TRUE so that the check below proves the call cleared it.
      BOOL usedDefault = TRUE;
      int n = WideCharToMultiByte(cp, 0, &unit, 1, out, 4, nullptr, &usedDefault);
      EXPECT_EQ(std::string(out, n > 0 ? n : 0), Bytes(static_cast<unsigned>(v.to))) << std::hex << "unit " << v.from;
      EXPECT_FALSE(usedDefault) << std::hex << "unit " << v.from;
    }
  }
}

TEST(CodePages, VectorsDecodeAndEncodeAsWindows) {
  for (unsigned cp : {932u, 936u, 949u, 950u, 1252u, 28605u}) CheckVectors(cp);
}

// The first call, without a buffer, returns the length and the second fills a string of that size.
// The length is passed explicitly, so no terminator is counted, and a failed or empty conversion
// gives an empty string.
std::u16string Decode(unsigned cp, DWORD flags, const std::string& text) {
  int n = MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(n, u'\0');
  if (n) MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Sizes and fills like Decode. Leave the used pointer null for 65001, which refuses it.
std::string Encode(unsigned cp, const std::u16string& text, const char* defaultChar = nullptr, BOOL* used = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar, used);
  std::string out(n, '\0');
  if (n) WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n, defaultChar, used);
  return out;
}

// With no flags, bad input is replaced and the conversion goes on. The mark depends on the page:
// U+30FB for 932, "?" for 936, U+FFFD for 65001. The number of marks matters too: E3 81 is a valid
// start cut short and gives one, while in ED A0 80 each byte fails by itself and gives three.
TEST(CodePages, ReplacementWithoutStrictFlag) {
  struct Case {
    unsigned cp;
    std::string in;
    std::u16string out;
  } cases[] = {
      {932, "\x82\xa0", u"\u3042"},
      {932, "\x81 x", u"\u30fb x"},        // lead byte before a non-trail byte: replaced alone
      {932, "\x85\x40", u"\u30fb"},        // well-formed but unassigned pair
      {932, "a\x82", u"a\u30fb"},          // lead byte at the end of the text
      {936, "\x81\x20", u"? "},
      {65001, "a\xe3\x81", u"a\ufffd"},    // cut three-byte character: one replacement
      {65001, "\xc0\xaf", u"\ufffd\ufffd"},  // overlong form
      {65001, "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // encoded surrogate
      {65001, "\xf0\x9f\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.cp, 0, c.in), c.out) << c.cp << " " << c.in;
  EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "\xc0\xaf", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, EncodeDefaultCharacters) {
  BOOL used = FALSE;
  EXPECT_EQ(Encode(932, u"a\u3042", nullptr, &used), "a\x82\xa0");
  EXPECT_FALSE(used);
  EXPECT_EQ(Encode(932, u"\u00e9x", nullptr, &used), "?x");  // no best fit
  EXPECT_TRUE(used);
  // The character lies outside the 16-bit range, so it is two units in the input and each becomes
  // its own "?".
  EXPECT_EQ(Encode(1252, u"\U0001F600"), "??");  // surrogates replaced unit by unit
  EXPECT_EQ(Encode(932, u"\u4e02", "\x81\x45"), "\x81\x45");  // the caller's double-byte default
  EXPECT_EQ(Encode(65001, u"a\xd800z"), "a\xef\xbf\xbdz");
  WCHAR lone = 0xD800;
  EXPECT_EQ(WideCharToMultiByte(65001, WC_ERR_INVALID_CHARS, &lone, 1, nullptr, 0, nullptr, nullptr), 0);
  // Left unset because only its address matters: asking for the flag with 65001 is refused
  // outright.
  BOOL flag;
  EXPECT_EQ(WideCharToMultiByte(65001, 0, u"a", 1, nullptr, 0, nullptr, &flag), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePages, LengthsAndBufferErrors) {
  WCHAR out[4];
  EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", -1, nullptr, 0), 4);  // terminator counted
  EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", 3, nullptr, 0), 3);
  // Six characters and the terminator need 7 units and the buffer holds 4, so the call fails
  // instead of cutting the text.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "abcdef", -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // A length of 0 is an error, not an empty conversion.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "abc", 0, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char bytes[2];
  // Two bytes for the character and one for the terminator make 3, one more than the buffer.
  EXPECT_EQ(WideCharToMultiByte(932, 0, u"\u3042", -1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

// Sets the locale variables for one scope. All three are cleared first, so the machine's own
// settings can't affect a case, and all three are put back at the end, which also undoes a
// variable the test set in between.
class LocaleEnv {
 public:
  explicit LocaleEnv(const char* lang) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* v = getenv(name);
      // The value is copied, since the pointer from getenv may not outlive the unsetenv below.
      saved_.push_back({name, v ? std::string(v) : std::string(), v != nullptr});
      unsetenv(name);
    }
    if (lang) setenv("LANG", lang, 1);
  }
  ~LocaleEnv() {
    for (const auto& s : saved_) {
      if (s.set) setenv(s.name, s.value.c_str(), 1);
      else unsetenv(s.name);
    }
  }

 private:
  struct Saved {
    const char* name;
    std::string value;
    // Tells a variable that was set but empty from one that was not set, so each is restored as it
    // was.
    bool set;
  };
  std::vector<Saved> saved_;
};

TEST(CodePages, SystemCodePagesFromLocale) {
  struct Case {
    const char* lang;
    UINT oem;
  } cases[] = {
      {nullptr, 932},          {"C", 932},           {"ja_JP.UTF-8", 932},
      {"zh_CN.UTF-8", 936},    {"zh_TW.Big5", 950},  {"zh_HK", 950},
      {"ko_KR.EUC-KR", 949},   {"en_US.UTF-8", 1252}, {"de_DE", 1252},
      {"fr_FR@euro", 32764},   {"fi_FI.ISO-8859-15", 32764}, {"ru_RU.UTF-8", 932},
  };
  // The environment changes on each pass, so the answer has to follow it at every call and can't
  // be fixed at the first one. No locale, "C" and a language without a page of its own, such as
  // ru_RU, all give 932.
  for (const Case& c : cases) {
    LocaleEnv env(c.lang);
    EXPECT_EQ(GetOEMCP(), c.oem) << (c.lang ? c.lang : "(unset)");
    // The A functions take UTF-8 in every locale, so a path converted to the ANSI code page
    // reaches them intact.
    EXPECT_EQ(GetACP(), 65001u) << (c.lang ? c.lang : "(unset)");
    EXPECT_EQ(Encode(CP_ACP, u"\u30b2\u30fc\u30e0/a"), "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0/a");
  }
  {
    LocaleEnv env("en_US");
    setenv("LC_ALL", "ja_JP", 1);  // LC_ALL wins over LANG
    EXPECT_EQ(GetOEMCP(), 932u);
  }
  {
    LocaleEnv env("fr_FR@euro");  // CP_OEMCP then reads ISO 8859-15
    // Byte A4 tells the pages apart: it is the euro sign in ISO 8859-15 but the general currency
    // sign in 1252.
    EXPECT_EQ(Decode(CP_OEMCP, 0, "\xa4"), u"\u20ac");
  }
}

TEST(CodePages, ReachableThroughTheRegistry) {
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  for (const char* name : {"MultiByteToWideChar", "WideCharToMultiByte", "GetOEMCP", "GetACP", "GlobalAlloc",
                           "GlobalLock", "GlobalUnlock", "GlobalFree", "GlobalSize"})
    EXPECT_NE(GetProcAddress(kernel, name), nullptr) << name;
}

}  // namespace
