// Archives read through the archive-aware stream table: round trips through the writer, the
// lookup rules, memory and preloaded archives, and damaged archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TavoWriter.h"
#include "TempFolder.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzDecodeShare.h"
#include "VzFile.h"
#include "VzFileHold.h"
#include "VzHandle.h"
#include "PrivateFolder.h"
#include "vzplat/WinUser.h"

using namespace VuZor;
namespace fs = std::filesystem;

// The library writes "Log.txt" beside the program: keep it out of the build tree.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzarchivetest");

namespace {

std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    switch (rng() % 3) {
      case 0:
        for (const char* w = "party gold switch "; *w; ++w) v.push_back(uint8_t(*w));
        break;
      case 1:
        for (int i = 0; i < 24; ++i) v.push_back(uint8_t(i * 3 + (rng() & 1)));
        break;
      default:
        for (int i = 0; i < 6; ++i) v.push_back(uint8_t(rng()));
    }
  }
  v.resize(n);
  return v;
}

// What the library has logged so far: the log lives in this program's folder.
std::string LogText() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::u16string U16(const std::string& s) {
  std::u16string r;
  for (unsigned char c : s) r += char16_t(c);  // tests use ASCII paths
  return r;
}

// The name under which the layer keeps an archive: the full path, upper case.
std::u16string TableName(const std::string& path) {
  char16_t full[1536];
  File_ToFullPath(U16(path).c_str(), full, sizeof(full), nullptr);
  std::u16string r(full);
  for (auto& c : r) c = (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
  return r;
}

class ArchiveTest : public ::testing::Test {
 public:
  void SetUp() override {
    Base_SetCharFormat(65001);
    ASSERT_TRUE(temp_.Make("vzarc"));
    root_ = temp_.string();
    File_SetUseArchive(1);
    File_SetStreamFunctionsW(nullptr);
    File_SetArchiveExtension("tavo");
    File_SetArchiveKeyString(nullptr);
    File_SetArchivePriority(0);
    Archive_InitDirLayer();
    Archive_SetGameFolder(U16(root_).c_str());
  }
  void TearDown() override {
    Archive_EndDirLayer();
    File_SetArchiveKeyString(nullptr);
    temp_.Remove();
  }
  std::string P(const std::string& rel) { return root_ + "/" + rel; }
  // P, with the folder made.
  std::string Dir(const std::string& rel) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    return P(rel);
  }
  void Put(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary) << text;
  }
  void PutBytes(const std::string& rel, const std::vector<uint8_t>& b) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    std::ofstream(P(rel), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // The whole file through the active stream table; nullopt-like flag when it does not open.
  bool Read(const std::string& rel, std::vector<uint8_t>* out, int* inArchive = nullptr) {
    std::u16string path = U16(P(rel));
    uintptr_t s = File_StreamOpen(path.c_str(), 0, 1, 0);
    if (!s) return false;
    if (inArchive) *inArchive = File_StreamIsInArchive(s);
    File_StreamSeek(s, 0, 2);
    int64_t size = File_StreamTell(s);
    File_StreamSeek(s, 0, 0);
    out->assign(size_t(size), 0);
    int64_t got = size ? File_StreamRead(out->data(), 1, uint32_t(size), s) : 0;
    EXPECT_EQ(got, size) << rel;
    uint8_t extra;
    EXPECT_EQ(File_StreamRead(&extra, 1, 1, s), 0);
    EXPECT_EQ(File_StreamEof(s), -1);
    File_StreamClose(s);
    return true;
  }
  std::string Text(const std::string& rel) {
    std::vector<uint8_t> v;
    if (!Read(rel, &v)) return "<none>";
    return std::string(v.begin(), v.end());
  }
  std::set<std::string> Find(const std::string& pattern) {
    std::set<std::string> names;
    FILE_FIND_ENTRY e;
    std::u16string p = U16(P(pattern));
    intptr_t h = File_StreamFindFirst(p.c_str(), &e);
    if (h == -1) return names;
    do {
      std::string n;
      for (int i = 0; e.Name[i]; ++i) n += char(e.Name[i]);
      names.insert(n + (e.DirFlag ? "/" : ""));
    } while (File_StreamFindNext(h, &e) == 0);
    File_StreamFindClose(h);
    return names;
  }
  vztest::TempFolder temp_;
  std::string root_;
};

std::vector<tavo::Node> SampleTree() {
  using tavo::File;
  using tavo::Folder;
  return {
      File("Empty.txt", ""),
      File("one.bin", "x"),
      File("a.txt", "alpha"),
      File("abcd", "four"),
      Folder("BasicData", {File("Game.dat", Mixed(5000, 1)), File("Big.dat", Mixed(70000, 2)),
                           Folder("Deep", {File("leaf.txt", Mixed(4096, 3))})}),
      File("Sound.ogg", Mixed(20000, 4)),
  };
}

void ExpectSample(ArchiveTest* t, const char* what) {
  std::vector<uint8_t> v;
  ASSERT_TRUE(t->Read("Data/a.txt", &v)) << what;
  EXPECT_EQ(std::string(v.begin(), v.end()), "alpha") << what;
  ASSERT_TRUE(t->Read("Data/Empty.txt", &v)) << what;
  EXPECT_TRUE(v.empty());
  ASSERT_TRUE(t->Read("data\\ONE.BIN", &v)) << what;
  EXPECT_EQ(v, std::vector<uint8_t>{'x'});
  ASSERT_TRUE(t->Read("Data/BasicData/Game.dat", &v)) << what;
  EXPECT_EQ(v, Mixed(5000, 1)) << what;
  ASSERT_TRUE(t->Read("DATA/basicdata/BIG.DAT", &v)) << what;
  EXPECT_EQ(v, Mixed(70000, 2)) << what;
  ASSERT_TRUE(t->Read("Data\\BasicData\\Deep\\leaf.txt", &v)) << what;
  EXPECT_EQ(v, Mixed(4096, 3)) << what;
  ASSERT_TRUE(t->Read("Data/Sound.ogg", &v)) << what;
  EXPECT_EQ(v, Mixed(20000, 4)) << what;
}

TEST_F(ArchiveTest, EveryPackingCombinationReadsBack) {
  struct Pack {
    const char* what;
    bool lz, huffman;
    int k;
  } packs[] = {{"plain", false, false, 255},      {"lz", true, false, 255},
               {"huffman whole", false, true, 255}, {"huffman head and tail", false, true, 2},
               {"lz + huffman whole", true, true, 255}, {"lz + huffman head and tail", true, true, 1}};
  struct Key {
    const char* what;
    const char* key;  // null: default text
    bool noKey;
  } keys[] = {{"default key", nullptr, false}, {"own key", "secret key text", false}, {"no key", nullptr, true}};
  int n = 0;
  for (const Pack& p : packs)
    for (const Key& k : keys)
      for (bool plainTables : {false, true}) {
        tavo::Options o;
        o.lz = p.lz;
        o.huffman = p.huffman;
        o.huffmanKB = p.k;
        o.noKey = k.noKey;
        o.plainTables = plainTables;
        if (k.key) o.keyString = k.key;
        // A fresh folder per case: archives stay open by name once opened.
        std::string dir = "case" + std::to_string(n++);
        ASSERT_TRUE(tavo::WriteFile(Dir(dir + "/Data.tavo"), SampleTree(), o));
        File_SetArchiveKeyString(k.key);
        std::string saved = root_;
        root_ = P(dir);
        ExpectSample(this, (std::string(p.what) + ", " + k.what + (plainTables ? ", plain tables" : "")).c_str());
        root_ = saved;
      }
}

// Packed files read from disk side by side, in order, backwards and scattered: their stored bytes
// start and end on either side of every stretch the layer reads at once, and one file is larger
// than any such stretch.
TEST_F(ArchiveTest, FilesSideBySideReadInAnyOrder) {
  std::vector<tavo::Node> files;
  std::vector<std::vector<uint8_t>> bytes;
  std::mt19937 rng(9);
  for (int i = 0; i < 90; ++i) {
    bytes.push_back(Mixed(i == 45 ? 100000 : 900 + rng() % 4000, 100 + uint32_t(i)));
    std::string name = "f";
    name += std::to_string(i);
    files.push_back(tavo::File(name + ".bin", bytes.back()));
  }
  tavo::Options o;
  o.lz = true;
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), {tavo::Folder("Many", std::move(files))}, o));
  std::vector<int> order(90);
  for (int i = 0; i < 90; ++i) order[size_t(i)] = i;
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == 1) std::reverse(order.begin(), order.end());
    if (pass == 2) std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      std::vector<uint8_t> v;
      ASSERT_TRUE(Read("Data/Many/f" + std::to_string(i) + ".bin", &v)) << i;
      ASSERT_EQ(v, bytes[size_t(i)]) << "file " << i << ", pass " << pass;
    }
  }
}

TEST_F(ArchiveTest, HeadAndTailSplitAndNames) {
  tavo::Options o;
  o.noKey = true;
  o.plainTables = true;
  o.huffman = true;
  o.huffmanKB = 2;
  std::vector<uint8_t> five = Mixed(5000, 7), four = Mixed(4096, 8);
  tavo::Layout layout;
  std::vector<uint8_t> bytes = tavo::Write({tavo::File("a.txt", five), tavo::File("abcd", four)}, o, &layout);
  // Name entries: W = 2 for both, check sum of "A.TXT" 0x16F, zero padding after each copy.
  const uint8_t* t = layout.tables.data();
  EXPECT_EQ(t[12 + 0] | (t[12 + 1] << 8), 2);
  EXPECT_EQ(t[12 + 2] | (t[12 + 3] << 8), 0x16F);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 16), 8), std::string("A.TXT\0\0\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 24), 8), std::string("a.txt\0\0\0", 8));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 32 + 4), 8), std::string("ABCD\0\0\0\0", 8));
  auto entry = [&](int i, int field) {
    uint64_t v;
    memcpy(&v, t + layout.fileTableOffset + 72 * i + 8 * field, 8);
    return v;
  };
  // Entry 1: 5000 bytes, head and tail; bytes 2048-2951 follow the block as they are.
  uint64_t h = entry(1, 8);
  const uint8_t* stored = bytes.data() + layout.dataStart + entry(1, 5);
  EXPECT_EQ(0, memcmp(stored + h, five.data() + 2048, 904));
  // Entry 2: 4096 bytes are not above 4096: the whole file is coded.
  uint64_t next = layout.tableStart - layout.dataStart;
  EXPECT_EQ(entry(2, 5) + entry(2, 8), next);
  PutBytes("Data.tavo", bytes);
  std::vector<uint8_t> v;
  ASSERT_TRUE(Read("Data/A.TXT", &v));
  EXPECT_EQ(v, five);
  ASSERT_TRUE(Read("Data/abcd", &v));
  EXPECT_EQ(v, four);
}

TEST_F(ArchiveTest, CodePages) {
  // "ソ" (83 5C) has a backslash as trail byte, "ッ" (83 62) a lower-case letter: neither may be
  // taken for a separator or upper-cased.
  const std::string so = "\x83\x5C", ya = "\x83\x62";
  tavo::Options o;
  o.codePage = 932;
  o.lz = true;
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), {tavo::Folder(so, {tavo::File(ya + ".txt", "kana")})}, o));
  std::u16string path = U16(P("Data/")) + u"ソ/ッ.txt";
  uintptr_t s = File_StreamOpen(path.c_str(), 0, 1, 0);
  ASSERT_NE(s, 0u);
  char buf[8] = {};
  EXPECT_EQ(File_StreamRead(buf, 1, 8, s), 4);
  EXPECT_EQ(std::string(buf), "kana");
  File_StreamClose(s);
  FILE_FIND_ENTRY e;
  std::u16string pattern = U16(P("Data/")) + u"ソ/*.TXT";
  intptr_t f = File_StreamFindFirst(pattern.c_str(), &e);
  ASSERT_NE(f, -1);
  EXPECT_EQ(std::u16string(e.Name), u"ッ.txt");
  File_StreamFindClose(f);

  // An unknown code page is read as 932; a memory archive is 932 whatever its header says.
  o.codePage = 32765;
  std::vector<uint8_t> img = tavo::Write({tavo::File(so + ".txt", "x")}, o);
  ARCHIVE_CONTEXT a{};
  ASSERT_EQ(0, Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, u"MEM"));
  EXPECT_EQ(a.CodePage, 932);
  Archive_Close(&a);

  // From disk the header's code page holds: UTF-8 names are found as UTF-8, and an unknown code
  // page reads its names as 932.
  for (uint32_t cp : {65001u, 32765u}) {
    o.codePage = cp;
    std::string name = cp == 65001 ? "\xE3\x82\xBD.txt" : so + ".txt";
    std::string folder = "cp" + std::to_string(cp);
    ASSERT_TRUE(tavo::WriteFile(Dir(folder + ".tavo"), {tavo::File(name, "by name")}, o));
    std::u16string named = U16(P(folder + "/")) + u"ソ.txt";
    s = File_StreamOpen(named.c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u) << cp;
    EXPECT_EQ(File_StreamRead(buf, 1, 7, s), 7) << cp;
    File_StreamClose(s);
  }
}

TEST_F(ArchiveTest, OtherVersionsAreRefused) {
  for (uint16_t version : {7, 9}) {
    std::vector<uint8_t> img = tavo::Write({tavo::File("a.txt", "archive")}, tavo::Options());
    img[2] = uint8_t(version);
    ARCHIVE_CONTEXT a{};
    EXPECT_EQ(-1, Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, nullptr)) << version;
  }
  std::vector<uint8_t> img = tavo::Write({tavo::File("a.txt", "archive")}, tavo::Options());
  img[2] = 9;
  PutBytes("Data.tavo", img);
  Put("Data/a.txt", "disk");
  EXPECT_EQ(Text("Data/a.txt"), "disk");  // the refused archive is passed over
}

TEST_F(ArchiveTest, LookupRules) {
  tavo::Options o;
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"),
                              {tavo::File("both.txt", "from archive"),
                               tavo::Folder("BasicData", {tavo::File("Game.dat", "outer")}),
                               tavo::Folder("Folder", {}),
                               // Names alike but for case, and a folder and a file of one name:
                               // the first entry of the kind looked for, in table order.
                               tavo::File("Case.txt", "first"), tavo::File("CASE.TXT", "second"),
                               tavo::Folder("Same", {tavo::File("x.txt", "in folder")}),
                               tavo::File("same", "the file")},
                              o));
  ASSERT_TRUE(tavo::WriteFile(Dir("Data/BasicData.tavo"), {tavo::File("Game.dat", "inner"), tavo::File("x", "x")}, o));
  Put("Data/both.txt", "from disk");
  Put("Data/only.txt", "disk only");

  int inArchive = -1;
  std::vector<uint8_t> v;
  ASSERT_TRUE(Read("Data/both.txt", &v, &inArchive));
  EXPECT_EQ(std::string(v.begin(), v.end()), "from archive");
  EXPECT_EQ(inArchive, 1);
  ASSERT_TRUE(Read("Data/only.txt", &v, &inArchive));
  EXPECT_EQ(std::string(v.begin(), v.end()), "disk only");
  EXPECT_EQ(inArchive, 0);
  // The shallowest archive wins: Data.tavo, under the inner path BASICDATA\GAME.DAT.
  EXPECT_EQ(Text("Data/BasicData/Game.dat"), "outer");
  EXPECT_EQ(Text("Data/BasicData/x"), "<none>");
  EXPECT_EQ(Text("Data/case.txt"), "first");
  EXPECT_EQ(Text("Data/SAME/x.txt"), "in folder");
  EXPECT_EQ(Text("Data/Same"), "the file");
  // A folder inside the archive is not a file.
  EXPECT_EQ(Text("Data/Folder"), "<none>");
  EXPECT_EQ(Text("Data/BasicData"), "<none>");
  // Folder first.
  File_SetArchivePriority(1);
  EXPECT_EQ(Text("Data/both.txt"), "from disk");
  EXPECT_EQ(Text("Data/BasicData/Game.dat"), "outer");
  File_SetArchivePriority(0);
  // Without archives the folder is all there is.
  File_SetUseArchive(0);
  EXPECT_EQ(Text("Data/both.txt"), "from disk");
  File_SetUseArchive(1);
}

// Archives stand in for folders below the game's folder only: one beside the game folder or any
// folder above it is never read in place of the game's files.
TEST_F(ArchiveTest, NoArchiveFromAboveTheGameFolder) {
  tavo::Options o;
  ASSERT_TRUE(tavo::WriteFile(Dir("Game.tavo"), {tavo::Folder("Data", {tavo::File("a.txt", "from above")})}, o));
  ASSERT_TRUE(tavo::WriteFile(Dir("Game/Data/Sub.tavo"), {tavo::File("b.txt", "from below")}, o));
  Put("Game/Data/a.txt", "from disk");
  Archive_SetGameFolder(U16(P("Game/Data/../")).c_str());
  int inArchive = -1;
  std::vector<uint8_t> v;
  ASSERT_TRUE(Read("Game/Data/a.txt", &v, &inArchive));
  EXPECT_EQ(std::string(v.begin(), v.end()), "from disk");
  EXPECT_EQ(inArchive, 0);
  EXPECT_EQ(Text("Game/Data/Sub/b.txt"), "from below");
  // From a folder above, the same archive is read.
  Archive_SetGameFolder(U16(root_).c_str());
  EXPECT_EQ(Text("Game/Data/a.txt"), "from above");
  // The game folder's own archive lies outside it.
  Archive_SetGameFolder(U16(P("Game")).c_str());
  EXPECT_EQ(Text("Game/Data/a.txt"), "from disk");
}

// Where links lead counts: an archive that is a link out of the game folder, or lies in a folder
// that is one, stands in for nothing and is not preloaded; a link to an archive inside it reads.
TEST_F(ArchiveTest, AnArchiveReachedThroughALinkOutOfTheGameFolderIsNotRead) {
  tavo::Options o;
  ASSERT_TRUE(tavo::WriteFile(Dir("Elsewhere/Other.tavo"), {tavo::File("a.txt", "elsewhere")}, o));
  ASSERT_TRUE(tavo::WriteFile(Dir("Game/Kept/Own.tavo"), {tavo::File("a.txt", "own")}, o));
  fs::create_symlink(P("Elsewhere/Other.tavo"), P("Game/Data.tavo"));
  fs::create_symlink("Kept/Own.tavo", P("Game/Inside.tavo"));
  fs::create_directory_symlink(P("Elsewhere"), P("Game/Away"));
  Archive_SetGameFolder(U16(P("Game")).c_str());
  EXPECT_EQ(Text("Game/Data/a.txt"), "<none>");
  EXPECT_EQ(Text("Game/Away/Other/a.txt"), "<none>");
  EXPECT_EQ(Archive_PreLoad(P("Game/Data.tavo").c_str(), 0), -1);
  EXPECT_EQ(Text("Game/Inside/a.txt"), "own");
  // A folder beside it whose name starts with the game folder's is outside it too.
  ASSERT_TRUE(tavo::WriteFile(Dir("Game2/Beside.tavo"), {tavo::File("a.txt", "beside")}, o));
  fs::create_symlink(P("Game2/Beside.tavo"), P("Game/Beside.tavo"));
  EXPECT_EQ(Text("Game/Beside/a.txt"), "<none>");
  // With the folder above as the game folder, the archive lies inside it.
  Archive_SetGameFolder(U16(root_).c_str());
  EXPECT_EQ(Text("Game/Data/a.txt"), "elsewhere");
}

TEST_F(ArchiveTest, ArchivesStayOpenAndAreShared) {
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), SampleTree(), tavo::Options()));
  int before = Archive_GetOpenArchiveCount();
  EXPECT_EQ(Text("Data/a.txt"), "alpha");
  EXPECT_EQ(Archive_GetOpenArchiveCount(), before + 1);
  std::u16string name = TableName(P("Data.tavo"));
  EXPECT_EQ(Archive_GetArchiveRefCount(name.c_str()), 0);  // closed file, archive kept
  std::u16string p = U16(P("Data/BasicData/Game.dat"));
  uintptr_t a = File_StreamOpen(p.c_str(), 0, 1, 0);
  uintptr_t b = File_StreamOpen(p.c_str(), 0, 1, 0);
  EXPECT_EQ(Archive_GetArchiveRefCount(name.c_str()), 2);
  EXPECT_EQ(Archive_GetOpenArchiveCount(), before + 1);
  EXPECT_EQ(File_StreamClose(a), 0);
  EXPECT_EQ(File_StreamClose(b), 0);
  EXPECT_EQ(File_StreamClose(b), -1);  // an empty slot
  EXPECT_EQ(Archive_GetArchiveRefCount(name.c_str()), 0);
}

TEST_F(ArchiveTest, ReadsSeeksAndPartialElements) {
  tavo::Options o;
  o.lz = true;
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), {tavo::File("ten.bin", "0123456789"), tavo::File("raw.bin", "abcdefghij")},
                              o));
  for (const char* name : {"Data/ten.bin", "Data/raw.bin"}) {
    std::u16string p = U16(P(name));
    uintptr_t s = File_StreamOpen(p.c_str(), 0, 1, 0);
    ASSERT_NE(s, 0u);
    char buf[16];
    EXPECT_EQ(File_StreamRead(buf, 4, 3, s), 2);  // 10 bytes read, 2 whole elements
    EXPECT_EQ(File_StreamSeek(s, -3, 2), 0);
    EXPECT_EQ(File_StreamTell(s), 7);
    EXPECT_EQ(File_StreamRead(buf, 0, 5, s), 0);  // element size 0 never divides
    EXPECT_EQ(File_StreamSeek(s, -50, 1), 0);
    EXPECT_EQ(File_StreamTell(s), 0);
    EXPECT_EQ(File_StreamSeek(s, 500, 0), 0);
    EXPECT_EQ(File_StreamTell(s), 10);
    EXPECT_EQ(File_StreamRead(buf, 1, 1, s), 0);
    EXPECT_EQ(File_StreamEof(s), -1);
    File_StreamSeek(s, 0, 0);
    EXPECT_EQ(File_StreamEof(s), 0);
    File_StreamClose(s);
  }
  // Through a "File" read handle, as the runtime reads.
  std::string path = P("Data/raw.bin");
  int h = File_OpenRead(path.c_str(), 0);
  ASSERT_GT(h, 0);
  EXPECT_EQ(File_GetSizeByPath(path.c_str()), 10);
  char buf[32];
  EXPECT_EQ(File_Read(buf, 32, h), 10);
  EXPECT_EQ(File_Read(buf, 32, h), 0);
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
  Handle_Delete(h);
  File_TerminateReadHandles();
}

TEST_F(ArchiveTest, WildcardEnumeration) {
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"),
                              {tavo::File("AB.TXT", "1"), tavo::File("A.B.TXT", "2"), tavo::File("c.png", "3"),
                               tavo::Folder("Sub", {tavo::File("in.txt", "4")})},
                              tavo::Options()));
  EXPECT_EQ(Find("Data/*.TXT"), (std::set<std::string>{"AB.TXT"}));  // "*" stops at the first dot
  EXPECT_EQ(Find("Data/*"), (std::set<std::string>{"AB.TXT", "A.B.TXT", "c.png", "Sub/", "./"}));
  EXPECT_EQ(Find("Data/sub/*"), (std::set<std::string>{"in.txt", "./", "../"}));
  EXPECT_EQ(Find("Data/?.png"), (std::set<std::string>{"c.png"}));
  EXPECT_TRUE(Find("Data/*.ogg").empty());
  EXPECT_TRUE(Find("Data/Nope/*").empty());
  FILE_FIND_ENTRY e;
  std::u16string p = U16(P("Data/sub/IN.TXT"));
  intptr_t h = File_StreamFindFirst(p.c_str(), &e);
  ASSERT_NE(h, -1);
  EXPECT_EQ(e.Size, 1u);
  EXPECT_EQ(e.DirFlag, 0);
  File_StreamFindClose(h);
  EXPECT_EQ(Archive_WildcardMatch("*.TXT", "A.B.TXT"), 0);
  EXPECT_EQ(Archive_WildcardMatch("**X", "AX"), 1);
  EXPECT_EQ(Archive_WildcardMatch("A*", "ABC"), 1);
}

TEST_F(ArchiveTest, PreloadedAndMemoryArchives) {
  tavo::Options o;
  o.lz = true;
  o.huffman = true;
  o.huffmanKB = 1;
  o.keyString = "k3y";
  File_SetArchiveKeyString("k3y");
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), SampleTree(), o));
  std::string path = P("Data.tavo");
  ASSERT_EQ(0, Archive_PreLoad(path.c_str(), 0));
  fs::remove(P("Data.tavo"));  // read from memory from now on
  ExpectSample(this, "preloaded");
  // A file open across the release keeps its archive; a second release has no preload to give
  // back and takes nothing from the file.
  std::u16string big = U16(P("Data/BasicData/Big.dat"));
  uintptr_t open = File_StreamOpen(big.c_str(), 0, 1, 0);
  ASSERT_NE(open, 0u);
  Archive_ReleasePreLoad(path.c_str());
  Archive_ReleasePreLoad(path.c_str());
  EXPECT_EQ(Archive_GetArchiveRefCount(TableName(path).c_str()), 1);  // the file's own
  std::vector<uint8_t> bigBytes(70000);
  EXPECT_EQ(File_StreamRead(bigBytes.data(), 1, 70000, open), 70000);
  EXPECT_EQ(bigBytes, Mixed(70000, 2));
  File_StreamClose(open);
  Archive_ReleaseUnused(0);
  EXPECT_EQ(Text("Data/a.txt"), "<none>");

  // A caller's image: in place (unkeyed while open, restored at close), copied, or read-only.
  const std::vector<uint8_t> original = tavo::Write(SampleTree(), o);
  std::vector<uint8_t> images[3] = {original, original, original};
  struct Case {
    int copy, readOnly;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t>& image = images[&c - cases];
    std::u16string name = TableName(P(std::string("MEM") + char('0' + c.copy * 2 + c.readOnly) + ".tavo"));
    int index = Archive_OpenOrReuse(name.c_str(), image.data(), image.size(), c.copy, c.readOnly, -1, 0, 0);
    ASSERT_GE(index, 0);
    std::string saved = root_;
    root_ = P(std::string("MEM") + char('0' + c.copy * 2 + c.readOnly));
    std::vector<uint8_t> v;
    ASSERT_TRUE(Read("BasicData/Big.dat", &v));
    EXPECT_EQ(v, Mixed(70000, 2));
    ASSERT_TRUE(Read("a.txt", &v));
    EXPECT_EQ(std::string(v.begin(), v.end()), "alpha");
    root_ = saved;
    if (c.readOnly || c.copy) {
      EXPECT_EQ(image, original);
    } else {
      EXPECT_NE(image, original);  // unkeyed in place while open
    }
  }
  Archive_EndDirLayer();
  for (const auto& image : images) EXPECT_EQ(image, original);
  Archive_InitDirLayer();
  Archive_SetGameFolder(U16(root_).c_str());
}

// A pending end for the length of a scope.
struct Ending {
  Ending() { vzplat::Process_SetTerminationSignalForTest(SIGTERM); }
  ~Ending() { vzplat::Process_SetTerminationSignalForTest(0); }
};

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = uint8_t(rng());
  return v;
}

// How often the log holds `line` from `from` on.
size_t Count(const std::string& log, const std::string& line, size_t from = 0) {
  size_t n = 0;
  for (size_t at = log.find(line, from); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// A packed file is decoded whole when it opens: the size it declares is measured before anything
// is allocated and refused past the bound of a file read whole, or past the share, said once with
// its path; what it decodes to is charged while it is open. A pending end stops its decode, and
// the archive is not called damaged for it.
TEST_F(ArchiveTest, APackedFileIsMeasuredBeforeItDecodesAndChargedWhileOpen) {
  DecodeShare_ForgetRefusals();
  tavo::Options o;
  o.noKey = true;
  o.plainTables = true;
  o.lz = true;
  o.huffman = true;
  tavo::Layout L;
  std::vector<uint8_t> many(12 << 20);
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint8_t(i / 3000 + i % 7);
  const std::vector<uint8_t> small = Mixed(300000, 5);
  tavo::Node lying = tavo::File("lying.bin", Noise(400000, 6));
  lying.huffman = tavo::Choice::No;
  std::vector<uint8_t> image = tavo::Write({tavo::File("small.bin", small), lying, tavo::File("many.bin", many)}, o, &L);
  // 1 GiB declared: no more than its LZ block can explain, so only the size tells.
  const uint64_t declared = uint64_t(1) << 30;
  memcpy(image.data() + L.tableStart + L.fileTableOffset + 72 * 2 + 48, &declared, 8);
  PutBytes("Data.tavo", image);

  EXPECT_EQ(Text("Data/none.bin"), "<none>");  // the archive opens, its tables charged while it is
  const int64_t before = DecodeShare_Used();
  const std::u16string smallPath = U16(P("Data/small.bin"));
  const uintptr_t open = File_StreamOpen(smallPath.c_str(), 0, 1, 0);
  ASSERT_NE(open, 0u);
  EXPECT_EQ(DecodeShare_Used() - before, int64_t(small.size()));
  File_StreamClose(open);
  EXPECT_EQ(DecodeShare_Used(), before);

  const size_t logBefore = LogText().size();
  std::vector<uint8_t> v;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Read("Data/lying.bin", &v));
    EXPECT_EQ(DecodeShare_TakeRefusal(), P("Data/lying.bin") +
                                             " is not loaded: its file of 1024 MiB is larger than a file read whole "
                                             "may be (256 MiB).");
  }
  EXPECT_EQ(Count(LogText(), P("Data/lying.bin") + " is not loaded: its file of 1024 MiB", logBefore), 1u);
  EXPECT_EQ(DecodeShare_Used(), before);

  DecodeShare_SetLimit(before + (1 << 20));
  EXPECT_FALSE(Read("Data/many.bin", &v));
  EXPECT_EQ(DecodeShare_TakeRefusal(),
            P("Data/many.bin") + " is not loaded: its file of 12 MiB is more than is left of the " +
                std::to_string((before + (1 << 20) + (1 << 20) - 1) >> 20) + " MiB for decoded media.");
  // A reader that opens a file the game cannot go on without has it charged to its own account.
  DecodeShare_SetLimit(before);
  EXPECT_EQ(File_StreamOpen(smallPath.c_str(), 0, 1, 0), 0u);
  {
    const FileHold_OpenScope scope(FileHold_DecodeShareAlways());
    const uintptr_t always = File_StreamOpen(smallPath.c_str(), 0, 1, 0);
    ASSERT_NE(always, 0u);
    EXPECT_EQ(DecodeShare_Used() - before, int64_t(small.size()));
    File_StreamClose(always);
  }
  DecodeShare_SetLimit(-1);
  EXPECT_EQ(DecodeShare_Used(), before);

  {
    Ending ending;
    EXPECT_FALSE(Read("Data/many.bin", &v));
    EXPECT_TRUE(Read("Data/small.bin", &v));  // one piece is decoded whole
  }
  EXPECT_EQ(DecodeShare_Used(), before);
  EXPECT_EQ(LogText().find("アーカイブファイルの内容が不正です", logBefore), std::string::npos);
  ASSERT_TRUE(Read("Data/many.bin", &v));
  EXPECT_EQ(v, many);
}

// The tables of an archive are held as a file read whole is while it is open: charged, and refused
// unread when they declare more than a file read whole may be.
TEST_F(ArchiveTest, TablesAreMeasuredAndChargedWhileTheArchiveIsOpen) {
  DecodeShare_ForgetRefusals();
  for (bool plain : {false, true}) {
    tavo::Options o;
    o.plainTables = plain;
    tavo::Layout L;
    ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), SampleTree(), o));
    tavo::Write(SampleTree(), o, &L);
    const int64_t before = DecodeShare_Used();
    ARCHIVE_CONTEXT a{};
    ASSERT_EQ(Archive_OpenFromFile(&a, U16(P("Data.tavo")).c_str(), nullptr), 0);
    EXPECT_EQ(DecodeShare_Used() - before, int64_t(L.tableSize));
    Archive_Close(&a);
    EXPECT_EQ(DecodeShare_Used(), before);
  }
  // Plain tables of 300 MiB over a hole.
  std::vector<uint8_t> header(64, 0);
  const uint64_t fields[][2] = {{0, 0x5A56 | (8u << 16) | (uint64_t(300u << 20) << 32)}, {8, 64}, {16, 64},
                                {24, 0}, {32, 0}, {40, 932 | (uint64_t(3) << 32)}};
  for (const auto& f : fields) memcpy(header.data() + f[0], &f[1], 8);
  PutBytes("Huge.tavo", header);
  fs::resize_file(P("Huge.tavo"), 64 + (300u << 20));
  const size_t logBefore = LogText().size();
  const int64_t before = DecodeShare_Used();
  for (int i = 0; i < 2; ++i) {
    ARCHIVE_CONTEXT a{};
    EXPECT_EQ(Archive_OpenFromFile(&a, U16(P("Huge.tavo")).c_str(), nullptr), -1);
  }
  EXPECT_EQ(DecodeShare_Used(), before);
  const std::string log = LogText();
  EXPECT_EQ(Count(log,
                  P("Huge.tavo") + " is not loaded: its file of 300 MiB is larger than a file read whole may be (256 MiB).",
                  logBefore),
            1u);
  EXPECT_EQ(log.find("アーカイブファイルの内容が不正です", logBefore), std::string::npos);
}

// A preload holds the archive through the one way of holding a file: measured from the open file,
// refused unread past `most` or past what is left of its account, charged there while held, and
// stopped by a pending end; an archive not preloaded is read from the disk.
TEST_F(ArchiveTest, APreloadIsMeasuredFromItsFileAndChargedWhileHeld) {
  static int64_t used = 0, limit = 0;
  const FileHold_Account account = {
      [](int64_t bytes) {
        if (bytes >= limit - used) return false;
        used += bytes;
        return true;
      },
      [](int64_t bytes) { used -= bytes; }, [] { return limit; }, "for the test"};
  tavo::Options o;
  o.keyString = "k3y";
  File_SetArchiveKeyString("k3y");
  const std::vector<uint8_t> noise = Noise(5 << 20, 7);
  const std::vector<tavo::Node> files = {tavo::File("a.txt", "alpha"), tavo::File("n.bin", noise)};
  ASSERT_TRUE(tavo::WriteFile(Dir("Data.tavo"), files, o));
  tavo::Layout L;
  tavo::Write(files, o, &L);
  const std::string path = P("Data.tavo");
  const int64_t size = int64_t(fs::file_size(path));
  const std::u16string name = TableName(path);
  struct Case {
    const char* what;
    int64_t limit, most;
    bool ending, held;
  } cases[] = {
      {"held", size + 1, size, false, true},
      {"past most", size + 1, size - 1, false, false},
      {"not below what is left", size, size, false, false},
      {"ending", size + 1, size, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    limit = c.limit;
    int r;
    {
      std::unique_ptr<Ending> ending(c.ending ? new Ending : nullptr);
      r = Archive_PreLoad(path.c_str(), 0, account, c.most);
    }
    EXPECT_EQ(r, c.held ? 0 : -1);
    EXPECT_EQ(used, c.held ? size : 0);
    EXPECT_EQ(Archive_GetArchiveRefCount(name.c_str()), c.held ? 1 : -1);
    std::vector<uint8_t> v;
    ASSERT_TRUE(Read("Data/n.bin", &v));
    EXPECT_EQ(v, noise);
    EXPECT_EQ(Text("Data/a.txt"), "alpha");
    if (c.held) {
      Archive_ReleasePreLoad(path.c_str());
      EXPECT_EQ(used, 0);
    }
    Archive_ReleaseUnused(1);
  }
  // Without an account of the caller's, the decode share's (which holds the tables in any case).
  const int64_t before = DecodeShare_Used();
  ASSERT_EQ(Archive_PreLoad(path.c_str(), 0), 0);
  EXPECT_EQ(DecodeShare_Used() - before, size + int64_t(L.tableSize));
  Archive_ReleasePreLoad(path.c_str());
  EXPECT_EQ(DecodeShare_Used(), before);
}

TEST_F(ArchiveTest, StreamLimit) {
  std::vector<uint8_t> image = tavo::Write({tavo::File("f", "1")}, tavo::Options());
  std::u16string name = u"\\LIMIT.VZA";
  Archive_SetGameFolder(u"/");
  ASSERT_GE(Archive_OpenOrReuse(name.c_str(), image.data(), image.size(), 1, 0, -1, 0, 0), 0);
  File_SetArchiveExtension("");  // the default extension
  std::vector<uintptr_t> handles;
  for (int i = 0; i < ARCHIVE_MAX_STREAMS; ++i) {
    uintptr_t s = File_StreamOpen(u"/limit/f", 0, 1, 0);
    ASSERT_NE(s, 0u) << i;
    handles.push_back(s);
  }
  EXPECT_EQ(File_StreamOpen(u"/limit/f", 0, 1, 0), 0u);
  for (uintptr_t s : handles) File_StreamClose(s);
  EXPECT_EQ(Archive_GetOpenStreamCount(), 0);
}

// Damaged archives fail to open or fail the one file; they never crash or read outside buffers.
TEST_F(ArchiveTest, DamagedArchives) {
  for (bool keyed : {false, true}) {
    tavo::Options o;
    o.noKey = !keyed;
    o.plainTables = true;
    tavo::Layout L;
    std::vector<uint8_t> good = tavo::Write(
        {tavo::File("a.txt", "alpha"), tavo::Folder("Sub", {tavo::File("b.txt", "beta"), tavo::Folder("Deeper", {})})},
        o, &L);
    // Keyed tables are damaged in the clear: unscrambled before, scrambled again after.
    uint8_t key[7];
    tavo::MakeKey(reinterpret_cast<const uint8_t*>("QMPLTYNS"), 8, key);
    auto crypt = [&](std::vector<uint8_t>& v) {
      size_t end = std::min<size_t>(v.size(), L.tableStart + L.tableSize);
      if (keyed && end > L.tableStart) tavo::Scramble(v.data() + L.tableStart, end - L.tableStart, 0, key);
    };
    auto fileField = [&](int entry, int field) { return L.tableStart + L.fileTableOffset + 72 * entry + 8 * field; };
    auto dirField = [&](int dir, int field) { return L.tableStart + L.dirTableOffset + 32 * dir + 8 * field; };
    auto set64 = [](std::vector<uint8_t>& v, uint64_t at, uint64_t x) { memcpy(v.data() + at, &x, 8); };
    struct Case {
      const char* what;
      std::function<void(std::vector<uint8_t>&)> damage;
      bool opens;  // the archive still opens (the damage shows in one file)
      bool logs = true;  // a line names the damage (a name that cannot be found is only missing)
      std::set<std::string> sub = {};  // when given, what listing Data/Sub/* finds
    } cases[] = {
        {"cut in the header", [](auto& v) { v.resize(30); }, false},
        {"cut in the tables", [&](auto& v) { v.resize(L.tableStart + 20); }, false},
        {"table size beyond the file", [&](auto& v) { set64(v, 4, 0); v[4] = 0xFF; v[5] = 0xFF; v[6] = 0xFF; }, false},
        {"file table beyond the tables", [&](auto& v) { set64(v, 24, 1ull << 40); }, false},
        {"directory table beyond the tables", [&](auto& v) { set64(v, 32, ~0ull - 4); }, false},
        {"data start beyond the file", [&](auto& v) { set64(v, 8, 1ull << 50); }, false},
        {"name offset out of range", [&](auto& v) { set64(v, fileField(1, 0), 1ull << 33); }, true, false},
        // Three bytes hold the word count and half the check sum: the name is not there.
        {"name entry cut by the end of the tables", [&](auto& v) { set64(v, fileField(3, 0), L.tableSize - 3); },
         true, false, {"./", "../", "Deeper/"}},
        {"data offset beyond the file", [&](auto& v) { set64(v, fileField(1, 5), ~0ull - 2); }, true},
        {"lying file size", [&](auto& v) { set64(v, fileField(1, 6), 1ull << 45); }, true},
        {"lying LZ size", [&](auto& v) { set64(v, fileField(1, 7), 3); }, true},
        {"lying Huffman size", [&](auto& v) { set64(v, fileField(1, 8), 1ull << 40); }, true},
        {"entry count beyond the table", [&](auto& v) { set64(v, dirField(1, 2), 1ull << 60); }, false},
        {"first entry beyond the table", [&](auto& v) { set64(v, dirField(1, 3), 1ull << 62); }, true, false},
        {"folder that is its own parent", [&](auto& v) { set64(v, dirField(1, 1), 32); }, true, false},
        {"folder entry pointing at the root", [&](auto& v) { set64(v, fileField(4, 5), 0); }, false},
        {"folder entry pointing at its folder", [&](auto& v) { set64(v, fileField(4, 5), 32); }, false},
        {"parents in a circle", [&](auto& v) { set64(v, dirField(1, 1), 64); set64(v, dirField(2, 1), 32); }, true, false},
        {"folder entry pointing nowhere", [&](auto& v) { set64(v, fileField(2, 5), 12345); }, true, false},
    };
    for (const Case& c : cases) {
      std::vector<uint8_t> img = good;
      crypt(img);
      c.damage(img);
      crypt(img);
      size_t logBefore = LogText().size();
      ARCHIVE_CONTEXT a{};
      int r = Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, u"DAMAGED");
      EXPECT_EQ(r == 0, c.opens) << c.what;
      if (r == 0) {
        // Reading and listing everything fails cleanly where the damage is.
        for (const char* p : {"A.TXT", "SUB\\B.TXT", "SUB\\DEEPER\\X", "SUB\\..\\A.TXT"}) {
          ARCHIVE_STREAM s;
          if (Archive_StreamOpen(&s, &a, p, 0) == 0) {
            char buf[64];
            Archive_StreamRead(&s, buf, sizeof(buf));
            Archive_StreamClose(&s);
          }
        }
        for (const char* d : {"SUB", "SUB\\DEEPER", "\\"}) Archive_ChangeDir(&a, d);
        uint8_t key[2048];
        Archive_MakeFileKeyString(&a, 64, L.fileTableOffset, key);
        Archive_Close(&a);
      }
      EXPECT_EQ(LogText().find("アーカイブファイルの内容が不正です: DAMAGED", logBefore) != std::string::npos, c.logs)
          << c.what;
      // The same archive on disk, keyed the default way, through the stream table and a preload.
      std::string dir = std::string(keyed ? "k" : "d") + std::to_string(&c - cases);
      PutBytes(dir + "/Data.tavo", img);
      std::string saved = root_;
      root_ = P(dir);
      std::vector<uint8_t> v;
      Read("Data/a.txt", &v);
      Read("Data/Sub/b.txt", &v);
      std::set<std::string> sub = Find("Data/Sub/*");
      if (!c.sub.empty()) {
        EXPECT_EQ(sub, c.sub) << c.what;
      }
      Find("Data/Sub/Deeper/*");
      std::string path = P("Data.tavo");
      if (Archive_PreLoad(path.c_str(), 0) == 0) Archive_ReleasePreLoad(path.c_str());
      root_ = saved;
    }
  }
}

TEST_F(ArchiveTest, DamagedKeyedArchivesByRandomBytes) {
  tavo::Options o;
  o.lz = true;
  o.huffman = true;
  o.huffmanKB = 1;
  std::vector<uint8_t> good = tavo::Write(SampleTree(), o);
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> img = good;
    int flips = 1 + int(rng() % 8);
    for (int i = 0; i < flips; ++i) img[rng() % img.size()] ^= uint8_t(1 + rng() % 255);
    if (round % 5 == 0) {
      img.resize(rng() % img.size());
    }
    ARCHIVE_CONTEXT a{};
    if (Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, nullptr) != 0) continue;
    for (const char* p : {"A.TXT", "BASICDATA\\GAME.DAT", "BASICDATA\\BIG.DAT", "BASICDATA\\DEEP\\LEAF.TXT",
                          "SOUND.OGG"}) {
      ARCHIVE_STREAM s;
      if (Archive_StreamOpen(&s, &a, p, 0) == 0) {
        std::vector<uint8_t> buf(80000);
        Archive_StreamRead(&s, buf.data(), buf.size());
        Archive_StreamClose(&s);
      }
    }
    Archive_Close(&a);
  }
}

// A keyed archive with plain tables made by hand: folder k holds folder k + 1 as its only entry
// (a chain n deep), or, wide, every folder lists the whole file table.
// With loopTo, the deepest folder's entry stands for that folder instead of its own.
std::vector<uint8_t> FolderTables(uint64_t n, bool wide, uint64_t loopTo = ~0ull) {
  std::vector<uint8_t> t(24, 0);
  t[0] = 1;  // the root's name "": W = 1
  t[12] = 1;  // "D": W = 1, sum 0x44
  t[14] = 'D';
  t[16] = 'D';
  t[20] = 'D';
  auto put64 = [&](uint64_t v) { t.insert(t.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 8); };
  const uint64_t fileTable = t.size(), none = ~0ull;
  for (uint64_t k = 0; k <= n; ++k) {
    uint64_t dir = k == n && loopTo != none ? loopTo : k;
    for (uint64_t v : std::initializer_list<uint64_t>{k ? 12u : 0u, 0x10, 0, 0, 0, dir * 32, 0, none, none}) put64(v);
  }
  const uint64_t dirTable = t.size();
  for (uint64_t k = 0; k <= n; ++k) {
    put64(72 * k);
    put64(k ? (k - 1) * 32 : none);
    put64(wide ? n + 1 : k < n ? 1 : 0);
    put64(wide ? 0 : 72 * (k + 1));
  }
  uint8_t key[7];
  tavo::MakeKey(reinterpret_cast<const uint8_t*>("QMPLTYNS"), 8, key);
  tavo::Scramble(t.data(), t.size(), 0, key);
  std::vector<uint8_t> img(64, 0);
  auto at = [&](size_t o, uint64_t v, size_t bytes) { memcpy(img.data() + o, &v, bytes); };
  at(0, 0x5A56, 2);
  at(2, 8, 2);
  at(4, t.size(), 4);
  at(8, 64, 8);
  at(16, 64, 8);
  at(24, fileTable, 8);
  at(32, dirTable, 8);
  at(40, 932, 4);
  at(44, 2, 4);  // plain tables, keyed
  img[48] = 255;
  img.insert(img.end(), t.begin(), t.end());
  return img;
}

// A chain deeper than any stack opens, unkeys, closes and restores the caller's image.
TEST_F(ArchiveTest, DeepFolderTablesUnkeyInOnePass) {
  std::vector<uint8_t> image = FolderTables(100000, false), original = image;
  ARCHIVE_CONTEXT a{};
  ASSERT_EQ(0, Archive_OpenFromMemory(&a, image.data(), image.size(), 0, 0, nullptr, u"CHAIN"));
  EXPECT_EQ(0, Archive_ChangeDir(&a, "D\\D\\D"));
  uint64_t fileOffset, dirOffset;
  EXPECT_EQ(-1, Archive_FindFile(&a, "D\\NONE", &fileOffset, &dirOffset));
  Archive_Close(&a);
  EXPECT_EQ(image, original);
}

// A folder tree that loops would make every walk of it endless: such an archive is damaged, from
// memory or from disk, and the caller's image stays as it was.
TEST_F(ArchiveTest, LoopingFolderTablesAreDamaged) {
  struct Case {
    const char* what;
    uint64_t n;
    bool wide;
    uint64_t loopTo;
  } cases[] = {{"folders that all list the whole table", 20000, true, ~0ull},
               {"a folder that holds the root", 50, false, 0},
               {"a folder that holds its parent", 50, false, 48},
               {"a folder that holds itself", 50, false, 49}};
  for (const Case& c : cases) {
    std::vector<uint8_t> image = FolderTables(c.n, c.wide, c.loopTo), original = image;
    ARCHIVE_CONTEXT a{};
    EXPECT_EQ(-1, Archive_OpenFromMemory(&a, image.data(), image.size(), 0, 0, nullptr, u"LOOP")) << c.what;
    EXPECT_EQ(image, original) << c.what;
    PutBytes("Loop.tavo", image);
    EXPECT_EQ(Text("Loop/D/x"), "<none>") << c.what;
    EXPECT_TRUE(Find("Loop/*").empty()) << c.what;
    std::u16string name = TableName(P("Loop.tavo"));
    EXPECT_NE(LogText().find(std::string(name.begin(), name.end())), std::string::npos) << c.what;
  }
  // The same chain without the loop is whole.
  std::vector<uint8_t> image = FolderTables(50, false);
  ARCHIVE_CONTEXT a{};
  ASSERT_EQ(0, Archive_OpenFromMemory(&a, image.data(), image.size(), 1, 0, nullptr, u"CHAIN"));
  Archive_Close(&a);
}

// A path that ends inside a double-byte character stops at its terminator.
TEST_F(ArchiveTest, PathsCutInsideACharacterStayInTheirText) {
  std::vector<uint8_t> img = tavo::Write({tavo::Folder("SUB", {tavo::File("a.txt", "x")})}, tavo::Options());
  ARCHIVE_CONTEXT a{};
  ASSERT_EQ(0, Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, u"CUT"));  // code page 932
  for (const char* text : {"SUB\\\x81", "\x81", "SUB\\A\x9F"}) {
    // Exactly as long as the text, so that a read past its end is caught.
    std::unique_ptr<char[]> path(new char[strlen(text) + 1]);
    memcpy(path.get(), text, strlen(text) + 1);
    uint64_t fileOffset, dirOffset;
    EXPECT_EQ(-1, Archive_FindFile(&a, path.get(), &fileOffset, &dirOffset));
    EXPECT_EQ(-1, Archive_ChangeDir(&a, path.get()));
    a.CurrentDir = 0;
  }
  Archive_Close(&a);
}

// A file under 1200 folders: its key string (key text, name, then every folder) is cut at 2040
// bytes, as the writer cuts it, so it unkeys and reads back.
TEST_F(ArchiveTest, KeyStringsOfDeepFilesAreCut) {
  tavo::Node node = tavo::File("a.txt", Mixed(3000, 9));
  std::string inner = "A.TXT";
  for (int i = 0; i < 1200; ++i) {
    node = tavo::Folder("DD", {node});
    inner = "DD\\" + inner;
  }
  tavo::Options o;
  o.lz = true;
  std::vector<uint8_t> img = tavo::Write({node}, o);
  ARCHIVE_CONTEXT a{};
  ASSERT_EQ(0, Archive_OpenFromMemory(&a, img.data(), img.size(), 1, 0, nullptr, u"DEEP"));
  ARCHIVE_STREAM st;
  ASSERT_EQ(0, Archive_StreamOpen(&st, &a, inner.c_str(), 0));
  std::vector<uint8_t> v(3000);
  EXPECT_EQ(Archive_StreamRead(&st, v.data(), v.size()), 3000);
  EXPECT_EQ(v, Mixed(3000, 9));
  Archive_StreamClose(&st);
  Archive_Close(&a);
}

// An archive deep in the folder tree is opened once and found again by its name.
TEST_F(ArchiveTest, ArchivesInDeepFoldersAreOpenedOnce) {
  std::string deep = std::string(200, 'x') + "/" + std::string(200, 'y') + "/" + std::string(200, 'z') + "/";
  ASSERT_TRUE(tavo::WriteFile(Dir(deep + "Data.tavo"), {tavo::File("a.txt", "alpha")}, tavo::Options()));
  int before = Archive_GetOpenArchiveCount();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(deep + "Data/a.txt"), "alpha") << i;
  EXPECT_EQ(Archive_GetOpenArchiveCount(), before + 1);
}

}  // namespace

// A keyed archive tells a wrong key from damage: the head of its tables (the LZ block's sizes, or
// the root folder's parent of plain tables) does not survive a wrong key, while a cut tail leaves
// it whole.
TEST_F(ArchiveTest, AWrongKeyIsToldFromDamage) {
  const std::u16string path = U16(P("Data.tavo"));
  for (bool plain : {false, true}) {
    tavo::Options o;
    o.keyString = "secret";
    o.plainTables = plain;
    std::vector<uint8_t> bytes = tavo::Write(SampleTree(), o);
    PutBytes("Data.tavo", bytes);
    struct Case {
      const char* key;
      int said;
    } cases[] = {{"secret", 0}, {"secreT", 1}, {nullptr, 1}, {"", 1}};
    for (const Case& c : cases) {
      File_SetArchiveKeyString(c.key);
      EXPECT_EQ(Archive_CheckKey(path.c_str()), c.said) << plain << " " << (c.key ? c.key : "(default)");
    }
    // The right key on a cut archive: damaged, not a wrong key.
    bytes.resize(bytes.size() - 5);
    PutBytes("Data.tavo", bytes);
    File_SetArchiveKeyString("secret");
    EXPECT_EQ(Archive_CheckKey(path.c_str()), -1) << plain;
    // No archive at all, and an archive with nothing scrambled, which any key opens.
    Put("Data.tavo", "not an archive");
    EXPECT_EQ(Archive_CheckKey(path.c_str()), -1) << plain;
    EXPECT_EQ(Archive_CheckKey(U16(P("missing.tavo")).c_str()), -1) << plain;
    o.noKey = true;
    PutBytes("Data.tavo", tavo::Write(SampleTree(), o));
    EXPECT_EQ(Archive_CheckKey(path.c_str()), 0) << plain;
  }
}
