// File functions of the layer: Windows semantics on a case-sensitive POSIX file system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TempFolder.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"

using namespace vzplat;
namespace fs = std::filesystem;

namespace {

class FileApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vzfile"));
    root_ = temp_.string();
    fs::create_directories(root_ + "/Data/BasicData");
    Write("Data/BasicData/Game.dat", "game");
    Write("Data/readme.TXT", "hello");
  }
  void TearDown() override { temp_.Remove(); }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::u16string W(const std::string& rel) { return Path_Utf8ToUtf16(root_ + "/" + rel); }
  std::string ReadAll(HANDLE h) {
    char buf[256];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof(buf), &got, nullptr));
    return std::string(buf, got);
  }
  vztest::TempFolder temp_;
  std::string root_;
};

TEST_F(FileApi, NamesResolveIgnoringCaseWithEitherSeparator) {
  for (const char* variant : {"Data/BasicData/Game.dat", "DATA\\BASICDATA\\GAME.DAT", "data/basicdata\\game.DAT",
                              "Data//BasicData/./Game.dat"}) {
    HANDLE h = CreateFileW(W(variant).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << variant;
    EXPECT_EQ(ReadAll(h), "game");
    EXPECT_TRUE(CloseHandle(h));
  }
  // A name made only in another case is created beside the existing folder, not in a new one.
  HANDLE h = CreateFileA((root_ + "\\DATA\\New.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(root_ + "/Data/New.bin"));
  EXPECT_FALSE(fs::exists(root_ + "/DATA"));
  // Made behind the layer's back right after a lookup filled the cache: still found.
  Write("Data/Late.txt", "late");
  h = CreateFileA((root_ + "/data/LATE.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "late");
  CloseHandle(h);
}

TEST_F(FileApi, CreateDispositionsAndErrors) {
  struct Case {
    const char* path;
    DWORD disposition;
    DWORD error;  // 0: opens
  } cases[] = {
      {"Data/missing.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"Nope/missing.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {"Nope/missing.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {"data/README.txt", CREATE_NEW, ERROR_FILE_EXISTS},
      {"data/README.txt", OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
      {"Data", OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder is not a file
      {"Data/fresh.txt", OPEN_ALWAYS, 0},
  };
  for (const Case& c : cases) {
    HANDLE h = CreateFileW(W(c.path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    bool opens = c.error == 0 || c.error == ERROR_ALREADY_EXISTS;
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, opens) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // CREATE_ALWAYS empties an existing file; TRUNCATE_EXISTING needs one.
  HANDLE h = CreateFileW(W("DATA/readme.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);
  EXPECT_EQ(CreateFileW(W("Data/none").c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

// A file with another name (a hard link, which may be a file outside the folder) is never opened to
// be written in place, nor cut: what a write would carry there stays as it was. It is read as ever.
TEST_F(FileApi, AFileWithAnotherNameIsNotWrittenInPlace) {
  Write("Data/log.txt", "kept");
  ASSERT_EQ(link((root_ + "/Data/log.txt").c_str(), (root_ + "/elsewhere.txt").c_str()), 0);
  for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    for (DWORD access : {DWORD(GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE)}) {
      SetLastError(0);
      HANDLE h = CreateFileW(W("data/LOG.txt").c_str(), access, 0, nullptr, disposition, 0, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << disposition;
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << disposition;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
  HANDLE h = CreateFileW(W("Data/log.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "kept");
  CloseHandle(h);
  std::ifstream in(root_ + "/elsewhere.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "kept");
}

// A named pipe or a device where a file is expected is refused at once instead of waiting for a
// writer that never comes (the test would hang) or reading without end.
TEST_F(FileApi, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo((root_ + "/Data/pipe.dat").c_str(), 0600), 0);
  for (std::u16string path : {W("Data/pipe.dat"), W("DATA/PIPE.DAT"), Path_Utf8ToUtf16("/dev/zero")}) {
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
      HANDLE h = CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }
}

TEST_F(FileApi, ReadWriteSeekAndSize) {
  HANDLE h = CreateFileW(W("Data/rw.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  char buf[8] = {};
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "789");
  ASSERT_TRUE(ReadFile(h, buf, 8, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // 64-bit positions through the high word.
  LONG hi = 1;
  EXPECT_EQ(SetFilePointer(h, 5, &hi, FILE_BEGIN), 5u);
  EXPECT_EQ(hi, 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  h = CreateFileW(W("Data/rw.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(W("DATA/RW.BIN").c_str()));
  EXPECT_FALSE(DeleteFileW(W("Data/rw.bin").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileWildcard, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "a.b.c", true},      {"*.*", "noext", true},     {"*.txt", "A.TXT", true},
      {"*.txt", "a.b.txt", true}, {"*.txt", "a.txt.bak", false}, {"?.dat", "x.dat", true},
      {"?.dat", "xy.dat", false}, {"a*c", "abbbc", true},     {"a*c", "abcd", false},
      {"game.dat", "GAME.DAT", true}, {"name.", "name", true}, {"name.", "name.txt", false},
      {"abc.*", "abc", true},    {"*a*", "BAnana", true},
  };
  for (const Case& c : cases) EXPECT_EQ(Path_WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FileApi, FindFilesWithWildcards) {
  Write("Data/a.txt", "1");
  Write("Data/B.Txt", "22");
  auto list = [&](const std::string& pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((root_ + pattern).c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(d.cFileName);
    while (FindNextFileA(h, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  EXPECT_EQ(list("\\data\\*.txt"), (std::set<std::string>{"a.txt", "B.Txt", "readme.TXT"}));
  EXPECT_EQ(list("/Data/*"), (std::set<std::string>{".", "..", "BasicData", "a.txt", "B.Txt", "readme.TXT"}));
  EXPECT_EQ(list("/DATA/basicdata/GAME.DAT"), (std::set<std::string>{"Game.dat"}));
  EXPECT_TRUE(list("/Data/*.png").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(list("/Missing/*").empty());

  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(W("data/b.txt").c_str(), &w);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(w.cFileName), u"B.Txt");
  EXPECT_EQ(w.nFileSizeLow, 2u);
  EXPECT_EQ(w.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_GT(w.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);

  // One name under no root: a link as what it leads to, one that leads nowhere not there.
  std::filesystem::create_symlink("B.Txt", root_ + "/Data/ToB");
  std::filesystem::create_symlink("none", root_ + "/Data/Dangling");
  EXPECT_EQ(list("/data/tob"), (std::set<std::string>{"ToB"}));
  EXPECT_EQ(list("/data/BASICDATA"), (std::set<std::string>{"BasicData"}));
  EXPECT_TRUE(list("/data/dangling").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(list("/none/a.txt").empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  h = FindFirstFileW(W("data/TOB").c_str(), &w);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(w.nFileSizeLow, 2u);
  FindClose(h);
}

TEST(FileTemp, TempPathAndUniqueNames) {
  WCHAR path[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, path);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(path[n - 1], u'/');
  EXPECT_GT(GetTempPathW(1, path), 1u);  // too small: the size needed
  GetTempPathW(MAX_PATH, path);
  WCHAR a[MAX_PATH], b[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(path, u"tmpfile", 0, a), 0u);
  ASSERT_NE(GetTempFileNameW(path, u"tmp", 0, b), 0u);
  std::string sa = Path_Utf16ToUtf8(a), sb = Path_Utf16ToUtf8(b);
  EXPECT_NE(sa, sb);
  std::string leaf = fs::path(sa).filename().string();
  EXPECT_EQ(leaf.substr(0, 3), "tmp");
  EXPECT_EQ(leaf.substr(leaf.size() - 4), ".tmp");
  EXPECT_TRUE(fs::exists(sa));  // unique number 0 makes the empty file
  EXPECT_EQ(fs::file_size(sa), 0u);
  fs::remove(sa);
  fs::remove(sb);
  // A given number only forms the name.
  ASSERT_EQ(GetTempFileNameW(path, u"abc", 0x1A2B, a), 0x1A2Bu);
  EXPECT_EQ(fs::path(Path_Utf16ToUtf8(a)).filename().string(), "abc1A2B.tmp");
  EXPECT_FALSE(fs::exists(Path_Utf16ToUtf8(a)));
}

TEST(FileTimes, ConversionsToCalendarAndLocal) {
  setenv("TZ", "UTC", 1);
  tzset();
  const uint64_t epoch = 116444736000000000ull + 1234 * 10000ull;  // 1970-01-01 00:00:01.234 minus 1 s
  FILETIME ft{DWORD(epoch), DWORD(epoch >> 32)};
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 1970);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 4);
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 234);
  FILETIME local;
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  EXPECT_EQ(local.dwLowDateTime, ft.dwLowDateTime);
  setenv("TZ", "JST-9", 1);
  tzset();
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wHour, 9);
  FILETIME bad{0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&bad, &st));
  unsetenv("TZ");
  tzset();
}

// A test program's temporary files go to a folder of its own (removed at its end by the test main),
// and a test's temporary folder goes with its scope, leaving the current folder as it was, unless
// kept for a failure.
TEST(TestTempFolder, EachProgramAndEachTestHasItsOwn) {
  const char* tmpdir = std::getenv("TMPDIR");
  ASSERT_NE(tmpdir, nullptr);
  EXPECT_EQ(fs::path(tmpdir).filename().string().rfind("vz-test-", 0), 0u) << tmpdir;
  const char* locks = std::getenv("VZ_LOCK_DIR");
  ASSERT_NE(locks, nullptr);
  EXPECT_EQ(fs::path(locks).parent_path(), fs::path(tmpdir));
  const fs::path start = fs::current_path();
  fs::path made, kept;
  {
    vztest::TempFolder folder("vz-scope");
    ASSERT_TRUE(folder.Enter());
    made = folder.path();
    EXPECT_EQ(made.parent_path(), fs::path(tmpdir));
    EXPECT_EQ(fs::current_path(), made);
    std::ofstream("inside.txt") << "x";
    fs::create_directories("a/b");
    vztest::TempFolder failed("vz-kept");
    failed.KeepWhen([] { return true; });
    kept = failed.path();
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_EQ(fs::current_path(), start);
  EXPECT_TRUE(fs::is_directory(kept));
  fs::remove(kept);
}

// The program runs in that folder, so what a test writes beside itself stays away from the folder
// it was started in, which the programs started in parallel from there share; a death-test child,
// which the framework starts again in that first folder, joins its parent's.
TEST(TestTempFolder, TheProgramRunsInItsOwnFolderAndADeathTestChildJoinsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* tmpdir = std::getenv("TMPDIR");
  ASSERT_NE(tmpdir, nullptr);
  EXPECT_EQ(fs::current_path(), fs::path(tmpdir));
  EXPECT_EXIT(
      {
        std::ofstream("child.txt") << "x";
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fs::exists("child.txt"));
  fs::remove("child.txt");
}

}  // namespace
