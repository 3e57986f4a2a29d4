// The file layer without archives: memory streams, paths, table switching, the plain-disk table
// (direct and through the file thread), temporary and write-only files, "File" read handles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "VzASyncLoad.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzFile.h"
#include "VzFileWin.h"
#include "VzHandle.h"
#include "VzThread.h"
#include "PrivateFolder.h"

using namespace VuZor;
namespace fs = std::filesystem;

// The library writes "Log.txt" beside the program: keep it out of the build tree.
const ::testing::Environment* const g_folder = vztest::UsePrivateFolder("vzfilelayertest");

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so this is right for plain ASCII names only.
// The unsigned type keeps a byte such as 0xE6 from being sign-extended to 0xFFE6.
std::u16string U16(const std::string& s) {
  std::u16string r;
  for (unsigned char c : s) r += char16_t(c);
  return r;
}

std::string Narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r += char(*s);
  return r;
}

TEST(MemoryStream, PartialElementsEndFlagAndClamps) {
  const char data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  MEMORY_STREAM* m = File_CreateMemoryStream(data, 10);
  ASSERT_NE(m, nullptr);
  const LOADER_STREAM_FUNCTIONS* f = File_GetMemoryStreamFunctions();
  char buf[16] = {};
  // Twelve bytes are asked for and ten are there: two whole elements are counted, and the position
  // stands at 8, as the next read shows.
  EXPECT_EQ(f->Read(buf, 4, 3, m), 2u);
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_EQ(f->Read(buf, 4, 1, m), 1u);  // the last two bytes count as one element
  EXPECT_EQ(std::string(buf, 2), "89");
  // The position is at the end, yet the flag stays clear until a read finds nothing left.
  EXPECT_EQ(f->Eof(m), 0);
  EXPECT_EQ(f->Read(buf, 4, 1, m), 0u);
  EXPECT_EQ(f->Eof(m), 1);
  // A target before the start is no error: the position is clamped to 0, and the seek also clears
  // the end flag.
  EXPECT_EQ(f->Seek(m, -5, 0), 0);
  EXPECT_EQ(f->Eof(m), 0);
  EXPECT_EQ(f->Tell(m), 0);
  // Origin 2 counts from the end and origin 1 from the current position; 10 + 100 and 10 + 3 are
  // both cut back to the size, 10.
  f->Seek(m, 100, 2);
  EXPECT_EQ(f->Tell(m), 10);
  f->Seek(m, 3, 1);
  EXPECT_EQ(f->Tell(m), 10);
  f->Seek(m, 4, 0);
  EXPECT_EQ(f->Read(buf, 1, 0, m), 0u);
  EXPECT_EQ(f->IdleCheck(m), 1);
  EXPECT_EQ(f->Close(m), 0);
}

// The split is at the last separator, or at the drive colon when there is none, and that character
// belongs to neither half: "C:b" gives "C" and "b".
TEST(Paths, SplitPathAndExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
  } cases[] = {{u"C:\\a\\b.txt", u"C:\\a", u"b.txt"}, {u"C:b", u"C", u"b"}, {u"plain", u"", u"plain"},
               {u"/x/y/z", u"/x/y", u"z"}, {u"dir\\", u"dir", u""}};
  for (const Case& c : cases) {
    char16_t folder[64], name[64];
    File_SplitPath(c.path, name, sizeof(name), folder, sizeof(folder));
    EXPECT_EQ(std::u16string(folder), c.folder) << Narrow(c.path);
    EXPECT_EQ(std::u16string(name), c.name) << Narrow(c.path);
  }
  char16_t stem[128], ext[128];
  File_SplitExtension(u"x\\y.tar.gz", stem, sizeof(stem), ext, sizeof(ext));
  EXPECT_EQ(std::u16string(stem), u"y.tar");
  EXPECT_EQ(std::u16string(ext), u"gz");
  File_SplitExtension(u"noext", stem, sizeof(stem), ext, sizeof(ext));
  EXPECT_EQ(std::u16string(stem), u"noext");
  EXPECT_EQ(std::u16string(ext), u"");
  char16_t small[4];  // cut to the buffer
  File_SplitPath(u"a\\longname", small, sizeof(small), nullptr, 0);
  EXPECT_EQ(std::u16string(small), u"lon");
}

// The base supplies only what the path lacks: a relative path is joined to it, "\x" takes just its
// drive, and a path with its own drive ignores it. "." is dropped and ".." takes the last
// component away: "..\d\.\e.txt" on "C:\a\b" loses "b" and ends as "C:\a\d\e.txt". Steps above the
// root stop there.
TEST(Paths, ToFullPath) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char16_t* full;
  } cases[] = {
      {u"..\\d\\.\\e.txt", u"C:\\a\\b", u"C:\\a\\d\\e.txt"},
      {u"\\x", u"D:\\game", u"D:\\x"},
      {u"C:\\a\\..\\..", u"D:\\game", u"C:"},
      {u"a/b", u"D:\\game", u"D:\\game\\a\\b"},
      {u"a\\\\b", u"D:\\game\\", u"D:\\game\\a\\b"},
      {u"\\\\server\\share\\\\x", u"C:\\", u"\\\\server\\share\\x"},
      {u"\\\\server\\..\\..", u"C:\\", u"\\\\"},
      // This file system: "/" starts an absolute path, there are no drives.
      {u"/home/u/game/Data", u"/tmp", u"\\home\\u\\game\\Data"},
      {u"Data/../Save", u"/home/u/game", u"\\home\\u\\game\\Save"},
      {u"../../../..", u"/home/u", u"\\"},
      {u"\\x", u"/home/u", u"\\x"},
      // Rests that are not plain names, beside ones that are.
      {u"a\\", u"C:\\g", u"C:\\g\\a"},
      {u"/a//b/", u"/t", u"\\a\\b"},
      {u".x/y", u"C:\\g", u"C:\\g\\.x\\y"},
      {u"x/.", u"C:\\g", u"C:\\g\\x"},
      {u"../x/y", u"C:\\g\\h", u"C:\\g\\x\\y"},
      {u"C:x/y", u"D:\\g", u"C:\\x\\y"},
      {u"x\xD800/y", u"C:\\g", u"C:\\g\\x\xD800/y"},  // a lone high surrogate takes the separator along
      {u"\xD800/y", u"C:\\g", u"C:\\g\\\xD800/y"},
      {u"\xD83D\xDE00/y", u"C:\\g", u"C:\\g\\\xD83D\xDE00\\y"},
      {u"/tmp/a-long-folder-name/Packed/Folder7/file12.dat", u"/t",
       u"\\tmp\\a-long-folder-name\\Packed\\Folder7\\file12.dat"},
  };
  for (const Case& c : cases) {
    char16_t out[256];
    File_ToFullPath(c.path, out, sizeof(out), c.base);
    EXPECT_EQ(std::u16string(out), c.full) << Narrow(c.path) << " on " << Narrow(c.base);
  }
  char16_t out[8];
  File_ToFullPath(u"abcdefghijkl", out, sizeof(out), u"C:\\");
  EXPECT_EQ(std::u16string(out), u"C:\\abcd");  // cut to the buffer
  // The buffer takes 8000 units, so the cut seen here comes from a limit on one component and not
  // from the output size.
  std::u16string longName(4000, u'n');
  std::vector<char16_t> big(8000);
  File_ToFullPath(longName.c_str(), big.data(), big.size() * 2, u"C:\\");
  EXPECT_EQ(std::u16string(big.data()).size(), 3u + 1535u);  // an over-long component is cut
  // Many components, then ".." back over them: each step removes exactly the last one.
  for (int back : {3, 12}) {
    // Forty components, "dA" to "dZ" and again from "dA"; with back = 3 the first 37 must remain,
    // with 12 the first 28. The changing letter shows a step that removes too little or too much.
    // "x\..\" at the end must cancel itself.
    std::u16string deep, expected = u"C:";
    for (int i = 0; i < 40; ++i) {
      deep += u'd';
      deep += char16_t(u'A' + i % 26);
      deep += u'\\';
    }
    for (int i = 0; i < 40 - back; ++i) {
      expected += u"\\d";
      expected += char16_t(u'A' + i % 26);
    }
    for (int i = 0; i < back; ++i) deep += u"..\\";
    deep += u"x\\..\\y";
    expected += u"\\y";
    File_ToFullPath(deep.c_str(), big.data(), big.size() * 2, u"C:\\");
    EXPECT_EQ(std::u16string(big.data()), expected) << back;
  }
  File_ToFullPath(nullptr, out, sizeof(out), u"C:\\b");
  EXPECT_EQ(std::u16string(out), u"C:\\b");
  // Shift-JIS: 0x5C as a trail byte is no separator.
  char cout[64];
  File_ToFullPathChar("\x83\x5C\\x", cout, sizeof(cout), "C:\\");
  EXPECT_EQ(std::string(cout), "C:\\\x83\x5C\\x");
}

// Two settings work together: the default table, picked by File_SetUseArchive (1 the archive
// table, 0 the plain disk), and a table given by the caller, which goes before it until a null
// puts the default back.
TEST(StreamTables, DefaultAndSwitching) {
  File_SetStreamFunctionsW(nullptr);
  File_SetUseArchive(1);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
  EXPECT_EQ(File_GetStreamFunctions()->Open, Archive_GetDirStreamFunctions()->Open);
  File_SetUseArchive(0);
  EXPECT_EQ(File_GetStreamFunctions()->Open, File_GetDiskStreamFunctions()->Open);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
  // A caller's own table stays; switching only changes which table is the default.
  STREAM_FUNCTIONS own = *File_GetDiskStreamFunctions();
  // Whether a table is the default is judged by its function pointers and not by its address, so
  // this copy still counts as the default.
  own.IdleCheck = nullptr;  // not compared
  File_SetStreamFunctionsW(&own);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
  own.Read = [](void*, uint32_t, uint32_t, uintptr_t) -> int64_t { return 0; };
  File_SetStreamFunctionsW(&own);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 0);
  File_SetUseArchive(1);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 0);
  EXPECT_EQ(File_GetStreamFunctions()->Read, own.Read);
  // The default was changed to the archive table while the caller's table was in use, and it takes
  // effect only now.
  File_SetStreamFunctionsW(nullptr);
  EXPECT_EQ(File_GetStreamFunctions()->Open, Archive_GetDirStreamFunctions()->Open);
}

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base_SetCharFormat(65001);
    ASSERT_TRUE(temp_.Make("vzdisk"));
    root_ = temp_.string();
    File_SetUseArchive(0);
    // File_SetUseArchive does not displace a caller's table, so one left by an earlier test has to
    // be dropped with a null.
    File_SetStreamFunctionsW(nullptr);
  }
  void TearDown() override {
    File_SetUseArchive(1);
    temp_.Remove();
  }
  std::string P(const std::string& rel) { return root_ + "/" + rel; }
  void PutBytes(const std::string& rel, const std::vector<uint8_t>& b) {
    // The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before a test opens or resizes it.
    std::ofstream(P(rel), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  vztest::TempFolder temp_;
  std::string root_;
};

// A caller's char-format table: paths reach it in the char format, IsInArchive stays.
std::string g_charOpened;
// 7 is a made-up handle with no stream behind it. It may only be given to operations that do not
// follow it as a pointer.
uintptr_t CharOpenRecord(const char* path, int, int, int) {
  g_charOpened = path;
  return 7;
}
int CharCloseRecord(uintptr_t s) { return s == 7 ? 0 : -1; }

TEST_F(DiskTest, CharFormatTableGetsConvertedPaths) {
  STREAM_FUNCTIONS_CHAR own = {};
  own.Open = CharOpenRecord;
  own.Close = CharCloseRecord;
  File_SetStreamFunctions(&own);
  // The two characters take three bytes each in UTF-8, the char format set by the fixture, so the
  // recorder sees six bytes between "Data/" and ".txt".
  EXPECT_EQ(File_StreamOpen(u"Data/\u65e5\u672c.txt", 0, 1, 0), 7u);
  EXPECT_EQ(g_charOpened, "Data/\xe6\x97\xa5\xe6\x9c\xac.txt");
  EXPECT_EQ(File_StreamIsInArchive(7), 0);  // the disk table's IsInArchive, kept
  EXPECT_EQ(File_StreamClose(7), 0);
  // A second char-format table still reaches the kept operation.
  File_SetStreamFunctions(&own);
  EXPECT_EQ(File_StreamIsInArchive(7), 0);
  File_SetStreamFunctions(nullptr);
  EXPECT_EQ(File_IsDefaultStreamFunctions(), 1);
}

TEST_F(DiskTest, QueuedOpensAndReads) {
  ASSERT_EQ(ASyncLoad_Initialize(Thread_GetCurrentId()), 0);
  ASSERT_EQ(ASyncLoad_SetupThreads(2), 0);
  PutBytes("q.bin", {9, 8, 7, 6, 5});
  // With the flag on, an open returns a handle before the result is known; ReadHandles shows the
  // same call without it, where a missing file gives 0.
  System_SetAsyncLoadFlag(1);
  int h = File_OpenRead(P("q.bin").c_str(), 0);
  int bad = File_OpenRead(P("none.bin").c_str(), 0);
  EXPECT_GT(h, 0);
  EXPECT_GT(bad, 0);  // handed out at once; the failed open removes it later
  uint8_t buf[8] = {};
  // The 0 says that the read was taken, not how many bytes came; buf must stay alive and untouched
  // until the wait below has ended.
  EXPECT_EQ(File_Read(buf, 5, h), 0);  // queued
  System_SetAsyncLoadFlag(0);
  EXPECT_EQ(Handle_WaitASyncLoad(h), 0);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(buf[4], 5);
  // Each round serves the requests queued for the main thread and looks again; the limit of 5000
  // rounds keeps a handle that is never removed from hanging the test.
  for (int i = 0; i < 5000 && Handle_Lookup(bad); ++i) {
    ASyncLoad_ProcessMainRequests();
    Thread_SleepMs(1);
  }
  EXPECT_EQ(Handle_Lookup(bad), nullptr);
  EXPECT_EQ(File_Read(buf, 1, bad), -1);
  EXPECT_EQ(Handle_Delete(h), 0);
  ASyncLoad_CloseThreads();
  ASyncLoad_Terminate();
  File_TerminateReadHandles();
}

TEST_F(DiskTest, ReadsAndSeeksAreClampedToTheFile) {
  PutBytes("thirty.bin", std::vector<uint8_t>(30, 7));
  // The same limits must hold for direct reads (0) and for reads through the file thread (1).
  for (int cache : {0, 1}) {
    uintptr_t s = File_DiskOpen(U16(P("THIRTY.BIN")).c_str(), cache, 1, 0);
    ASSERT_NE(s, 0u);
    uint8_t buf[40];
    // Forty bytes are asked for and 30 are there. Only whole elements count, 30 / 4 = 7, so the
    // position ends at 28 and not at 30.
    EXPECT_EQ(File_DiskRead(buf, 4, 10, s), 7);
    EXPECT_EQ(File_DiskTell(s), 28);
    EXPECT_EQ(File_DiskEof(s), 0);
    // Two bytes remain, less than one element: the count is 0 and the end flag is set. The memory
    // stream differs here and counts such a rest as one element.
    EXPECT_EQ(File_DiskRead(buf, 4, 1, s), 0);
    EXPECT_EQ(File_DiskEof(s), -1);
    EXPECT_EQ(File_DiskRead(buf, 0, 1, s), 0);
    EXPECT_EQ(File_DiskSeek(s, -1, 0), 0);
    EXPECT_EQ(File_DiskTell(s), 0);
    EXPECT_EQ(File_DiskEof(s), 0);
    EXPECT_EQ(File_DiskSeek(s, 10, 2), 0);
    EXPECT_EQ(File_DiskTell(s), 30);
    EXPECT_EQ(File_DiskSeek(s, 0, 3), -1);
    EXPECT_EQ(File_DiskIsInArchive(s), 0);
    EXPECT_EQ(File_DiskClose(s), 0);
  }
  EXPECT_EQ(File_DiskOpen(U16(P("missing.bin")).c_str(), 0, 1, 0), 0u);
  EXPECT_EQ(File_DiskOpen(U16(P("missing.bin")).c_str(), 1, 1, 0), 0u);
}

TEST_F(DiskTest, FileThreadReadsAheadIntoItsCache) {
#if defined(VZ_TSAN)
  GTEST_SKIP() << "looks at the cache while the file thread may be filling it";
#endif
  std::vector<uint8_t> data(300000);
  // i * 7 alone repeats every 256 bytes; i >> 9 adds one for each 512-byte block, so a read that
  // is 512 or 1000 bytes off does not match.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
  PutBytes("big.bin", data);
  uintptr_t h = File_DiskOpen(U16(P("big.bin")).c_str(), 1, 1, 0);
  ASSERT_NE(h, 0u);
  DISK_STREAM* s = reinterpret_cast<DISK_STREAM*>(h);
  EXPECT_EQ(s->Mode, 1);
  std::vector<uint8_t> buf(1000);
  ASSERT_EQ(File_DiskRead(buf.data(), 1, 1000, h), 1000);
  EXPECT_EQ(0, memcmp(buf.data(), data.data(), 1000));
  // The thread fills the cache in 100 ms steps at the lowest priority: give a busy machine time.
  for (int i = 0; i < 1000 && s->Thread.CacheCount < FILEWIN_CACHE_SIZE; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(File_DiskIdleCheck(h), 1);
  EXPECT_EQ(s->Thread.CacheStart, 1000u);
  EXPECT_EQ(s->Thread.CacheCount, uint64_t(FILEWIN_CACHE_SIZE));
  // Each read takes 1000 bytes off the front of the cache, so its start moves from 1000 to 3000.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(File_DiskRead(buf.data(), 1, 1000, h), 1000);
    EXPECT_EQ(0, memcmp(buf.data(), data.data() + 1000 * (i + 1), 1000));
  }
  EXPECT_EQ(s->Thread.CacheStart, 3000u);  // both served from the cache
  File_DiskSeek(h, 250000, 0);
  while (!File_DiskIdleCheck(h)) std::this_thread::yield();
  // The cached bytes are dropped: the cache starts again at the target (read-ahead only appends).
  EXPECT_EQ(s->Thread.CacheStart, 250000u);
  ASSERT_EQ(File_DiskRead(buf.data(), 1, 1000, h), 1000);
  EXPECT_EQ(0, memcmp(buf.data(), data.data() + 250000, 1000));
  EXPECT_EQ(File_DiskClose(h), 0);
}

TEST_F(DiskTest, FileThreadReturnsTheBytesReallyRead) {
  PutBytes("shrinks.bin", std::vector<uint8_t>(1000, 1));
  uintptr_t h = File_DiskOpen(U16(P("shrinks.bin")).c_str(), 1, 1, 0);
  ASSERT_NE(h, 0u);
  // The stream was opened on 1000 bytes; the read has to report the 400 it got, and the position
  // has to follow that count and not the request.
  fs::resize_file(P("shrinks.bin"), 400);
  std::vector<uint8_t> buf(1000);
  EXPECT_EQ(File_DiskRead(buf.data(), 1, 1000, h), 400);
  EXPECT_EQ(File_DiskTell(h), 400);
  File_DiskClose(h);
}

TEST_F(DiskTest, FindOnDisk) {
  PutBytes("a.txt", {1});
  PutBytes("b.txt", {1, 2});
  FILE_FIND_ENTRY e;
  EXPECT_EQ(File_DiskFindFirst(U16(P("*.png")).c_str(), &e), -1);
  // The search ignores case, and the entry carries the name as it is on disk. Failure is -1, not
  // 0.
  intptr_t f = File_DiskFindFirst(U16(P("B.TXT")).c_str(), &e);
  ASSERT_NE(f, -1);
  EXPECT_EQ(std::u16string(e.Name), u"b.txt");
  EXPECT_EQ(e.Size, 2u);
  EXPECT_EQ(File_DiskFindNext(f, &e), -1);
  EXPECT_EQ(File_DiskFindClose(f), 0);
  // The char-format entry point.
  FILE_FIND_ENTRY_CHAR c;
  f = File_FindFirst(P("*.txt").c_str(), &c);
  ASSERT_NE(f, -1);
  // Starts at 1 because the find-first call has already delivered an entry. The search begun by
  // the char-format call is carried on with the wide one.
  int n = 1;
  while (File_StreamFindNext(f, &e) == 0) ++n;
  EXPECT_EQ(n, 2);
  File_StreamFindClose(f);
}

TEST_F(DiskTest, TempFileForMoviesLeavesNoEmptyFileBehind) {
  const vztest::EnvSet tmpdir("TMPDIR", root_.c_str());
  char name[1024] = {};
  void* h = FileWin_MakeTempFile(name, sizeof(name), "mpg");
  ASSERT_NE(h, nullptr);
  std::string leaf = fs::path(std::string(name).substr(std::string(name).find_last_of("\\/") + 1)).string();
  EXPECT_EQ(leaf.substr(0, 3), "tmp");
  // The extension is added to a finished ".tmp" name. A file left under the shorter name would be
  // counted by the loop below as a second one.
  EXPECT_EQ(leaf.substr(leaf.size() - 8), ".tmp.mpg");
  uint32_t written = 0;
  EXPECT_EQ(File_WriteOnlyWrite(h, "abc", 3, &written), 0);
  EXPECT_EQ(written, 3u);
  // Nonzero is success here, while the write and delete calls of this family return 0.
  EXPECT_NE(File_WriteOnlyClose(h), 0);
  int files = 0;
  for (const auto& e : fs::directory_iterator(root_)) {
    ++files;
    EXPECT_EQ(e.path().extension(), ".mpg");
    EXPECT_EQ(fs::file_size(e.path()), 3u);
  }
  EXPECT_EQ(files, 1);
}

TEST_F(DiskTest, WriteOnlyFiles) {
  PutBytes("out.bin", std::vector<uint8_t>(50, 9));
  std::u16string p = U16(P("out.bin"));
  void* h = File_WriteOnlyOpen(p.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(fs::file_size(P("out.bin")), 0u);  // replaced by an empty file
  File_WriteOnlyWrite(h, "0123456789", 10, nullptr);
  File_WriteOnlySeek(h, (int64_t(1) << 32) + 2, 0, 0);  // only the low 32 bits count
  File_WriteOnlyWrite(h, "X", 1, nullptr);
  // Method 2 counts from the end: 10 - 1 = 9, so Y replaces the '9'.
  File_WriteOnlySeek(h, -1, 0, 2);
  File_WriteOnlyWrite(h, "Y", 1, nullptr);
  File_WriteOnlyClose(h);
  std::ifstream in(P("out.bin"), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "01X345678Y");
  EXPECT_EQ(File_WriteOnlyDelete(p.c_str()), 0);
  EXPECT_FALSE(fs::exists(P("out.bin")));
  EXPECT_EQ(File_WriteOnlyDelete(p.c_str()), 0);
}

TEST_F(DiskTest, ReadHandles) {
  PutBytes("data.bin", {1, 2, 3, 4, 5});
  HANDLE_TYPE_MANAGER* m = nullptr;
  int h = File_OpenRead(P("DATA.BIN").c_str(), 0);
  ASSERT_GT(h, 0);
  m = Handle_GetManager(HANDLE_TYPE_FILE);
  int live = m->Num;
  // A failed open gives 0 and must also give its handle back, which the unchanged count shows.
  EXPECT_EQ(File_OpenRead(P("none.bin").c_str(), 0), 0);
  EXPECT_EQ(m->Num, live);
  uint8_t buf[16];
  EXPECT_EQ(File_Read(buf, 3, h), 3);
  // Two bytes are left, and they go to the start of buf, so buf[1] is the file's last byte. A read
  // at the end gives 0; -1 is the answer for a handle that is gone.
  EXPECT_EQ(File_Read(buf, 16, h), 2);
  EXPECT_EQ(buf[1], 5);
  EXPECT_EQ(File_Read(buf, 16, h), 0);
  EXPECT_EQ(File_GetSizeByPath(P("data.bin").c_str()), 5);
  EXPECT_EQ(File_GetSizeByPath(P("none.bin").c_str()), -1);
  EXPECT_EQ(Handle_Delete(h), 0);
  EXPECT_EQ(File_Read(buf, 1, h), -1);
  EXPECT_EQ(File_InitFileAccess(), -1);  // already done by the first open
  EXPECT_EQ(File_TerminateReadHandles(), 0);
  EXPECT_EQ(File_TerminateReadHandles(), -1);
}

}  // namespace
