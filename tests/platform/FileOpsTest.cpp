// Folder and whole-file operations of the layer: Windows semantics on a case-sensitive file system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AsPlayer.h"
#include "TempFolder.h"
#include "vzplat/Registry.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"
#include "vzplat/WinUser.h"

using namespace vzplat;
namespace fs = std::filesystem;

namespace {

class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vzfileops"));
    root_ = temp_.string();
    fs::create_directories(root_ + "/Save/Slot1");
    Write("Save/Data.txt", "data");
    Write("Save/Other.txt", "other");
  }
  void TearDown() override {
    VzSetFileRootsW(nullptr, 0);
    temp_.Remove();
  }
  // A game folder with a file in "game/sub", and a file out of it in "out".
  void GameAndOut() {
    fs::create_directories(root_ + "/game/sub");
    fs::create_directories(root_ + "/out");
    Write("out/x.txt", "theirs");
    Write("game/sub/mine.txt", "mine");
  }
  void RootAtGame() {
    const std::u16string game = W("game/");
    const LPCWSTR roots[] = {game.c_str()};
    ASSERT_TRUE(VzSetFileRootsW(roots, 1));
  }
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::u16string W(const std::string& rel) { return Path_Utf8ToUtf16(root_ + "/" + rel); }
  vztest::TempFolder temp_;
  std::string root_;
};

TEST_F(FileOps, MoveNeverReplacesAndFindsNamesInAnyCase) {
  SetLastError(0);
  EXPECT_FALSE(MoveFileW(W("save/data.TXT").c_str(), W("SAVE\\other.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read("Save/Data.txt"), "data");
  EXPECT_EQ(Read("Save/Other.txt"), "other");

  ASSERT_TRUE(MoveFileW(W("save/data.TXT").c_str(), W("SAVE\\Data.txt.broken").c_str()));
  EXPECT_FALSE(fs::exists(root_ + "/Save/Data.txt"));
  EXPECT_EQ(Read("Save/Data.txt.broken"), "data");
  EXPECT_FALSE(fs::exists(root_ + "/SAVE"));

  // A change of letter case only renames the entry itself; folders move too.
  ASSERT_TRUE(MoveFileW(W("Save/other.txt").c_str(), W("Save/OTHER.TXT").c_str()));
  EXPECT_EQ(Read("Save/OTHER.TXT"), "other");
  EXPECT_FALSE(fs::exists(root_ + "/Save/Other.txt"));
  ASSERT_TRUE(MoveFileW(W("save/slot1").c_str(), W("Save/Slot2").c_str()));
  EXPECT_TRUE(fs::is_directory(root_ + "/Save/Slot2"));

  EXPECT_FALSE(MoveFileW(W("Save/Missing.txt").c_str(), W("Save/New.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileW(W("Save/OTHER.TXT").c_str(), W("NoFolder/New.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A rename alone moves a file or folder within its file system, rooted or not, and nothing else:
// a link at the old name stays where it is (moved, a relative link would lead elsewhere), a pipe
// stays, and between two file systems nothing is copied. Under a root nothing is moved out of the
// folder a link leads to.
TEST_F(FileOps, ARenameAloneNeverMovesALinkNorCopies) {
  GameAndOut();
  fs::create_symlink("mine.txt", root_ + "/game/sub/link.txt");
  fs::create_directory_symlink("sub", root_ + "/game/dir");
  ASSERT_EQ(mkfifo((root_ + "/game/sub/pipe").c_str(), 0600), 0);
  for (bool rooted : {false, true}) {
    SCOPED_TRACE(rooted ? "rooted" : "by name");
    if (rooted) RootAtGame();
    const DWORD both = VZ_MOVEFILE_RENAME_ONLY | MOVEFILE_REPLACE_EXISTING;
    for (const DWORD flags : {VZ_MOVEFILE_RENAME_ONLY, both}) {
      SetLastError(0);
      EXPECT_FALSE(MoveFileExW(W("game/sub/link.txt").c_str(), W("game/moved.txt").c_str(), flags));
      EXPECT_EQ(GetLastError(), ERROR_STOPPED_ON_SYMLINK);
    }
    EXPECT_FALSE(MoveFileExW(W("game/dir").c_str(), W("game/moved").c_str(), VZ_MOVEFILE_RENAME_ONLY));
    EXPECT_EQ(GetLastError(), ERROR_STOPPED_ON_SYMLINK);
    EXPECT_TRUE(fs::is_symlink(root_ + "/game/sub/link.txt") && fs::is_symlink(root_ + "/game/dir"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/game/moved.txt")) ||
                 fs::exists(fs::symlink_status(root_ + "/game/moved")));
    for (const DWORD flags : {VZ_MOVEFILE_RENAME_ONLY, both}) {
      EXPECT_FALSE(MoveFileExW(W("game/sub/pipe").c_str(), W("game/pipe").c_str(), flags));
      EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
      EXPECT_EQ(MoveFileExW(W("game/dir/mine.txt").c_str(), W("game/moved.txt").c_str(), flags) != FALSE, !rooted);
      if (rooted) {
        EXPECT_EQ(GetLastError(), ERROR_CANT_ACCESS_FILE);
      } else {
        ASSERT_TRUE(MoveFileExW(W("game/moved.txt").c_str(), W("game/sub/mine.txt").c_str(), flags));
      }
    }
    EXPECT_TRUE(fs::is_fifo(root_ + "/game/sub/pipe"));
    EXPECT_EQ(Read("game/sub/mine.txt"), "mine");

    File_SetRenameAcrossDisks(true);
    EXPECT_FALSE(MoveFileExW(W("game/sub/mine.txt").c_str(), W("game/moved.txt").c_str(), both));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_FALSE(MoveFileExW(W("game/sub/mine.txt").c_str(), W("game/moved.txt").c_str(), VZ_MOVEFILE_RENAME_ONLY));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    // A move without the flag is as it was.
    EXPECT_TRUE(MoveFileW(W("game/sub/mine.txt").c_str(), W("game/moved.txt").c_str()));
    File_SetRenameAcrossDisks(false);
    EXPECT_EQ(Read("game/moved.txt"), "mine");
    ASSERT_TRUE(MoveFileExW(W("game/moved.txt").c_str(), W("game/sub/mine.txt").c_str(), both));
    EXPECT_EQ(Read("game/sub/mine.txt"), "mine");
  }
}

// A run of renames into one folder reads its listing once, not at each rename (the merge of
// thousands of downloaded files would list the data folder thousands of times), and the names found
// in any letter case afterwards are the folder's: what the renames made, not what they took away.
TEST_F(FileOps, RenamesIntoAFolderReadItsListingOnce) {
  GameAndOut();
  fs::create_directories(root_ + "/game/from");
  fs::create_directories(root_ + "/game/to");
  constexpr int kFiles = 40;
  for (int i = 0; i < kFiles; ++i) Write("game/from/F" + std::to_string(i) + ".txt", std::to_string(i));
  // Older than a tick of the folder's clock: a listing read now holds it whole.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/game/to").c_str(), past, 0), 0);
  RootAtGame();
  const DWORD flags = VZ_MOVEFILE_RENAME_ONLY | MOVEFILE_REPLACE_EXISTING;
  const long long before = File_ListingsRead();
  for (int i = 0; i < kFiles; ++i)
    ASSERT_TRUE(MoveFileExW(W("game/from/F" + std::to_string(i) + ".txt").c_str(),
                            W("game/to/f" + std::to_string(i) + ".TXT").c_str(), i % 2 ? flags : VZ_MOVEFILE_RENAME_ONLY));
  EXPECT_LE(File_ListingsRead() - before, 2);
  const auto opens = [&](const std::string& rel) {
    HANDLE h = CreateFileW(W(rel).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  };
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(opens("game/to/F" + std::to_string(i) + ".txt")) << i;
  ASSERT_TRUE(MoveFileExW(W("game/to/f0.TXT").c_str(), W("game/from/back.txt").c_str(), VZ_MOVEFILE_RENAME_ONLY));
  ASSERT_TRUE(MoveFileExW(W("game/to/f1.TXT").c_str(), W("game/to/One.txt").c_str(), VZ_MOVEFILE_RENAME_ONLY));
  SetLastError(0);
  EXPECT_FALSE(opens("game/to/F0.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(opens("game/to/F1.txt"));
  EXPECT_TRUE(opens("game/to/ONE.TXT"));
  EXPECT_EQ(Read("game/to/One.txt"), "1");

  // A folder changed a moment ago (within its clock's tick) by another program: once this process's
  // own rename is the last change, the listing read after it holds the folder, and the rest follow.
  fs::create_directories(root_ + "/game/fresh");
  const long long fresh = File_ListingsRead();
  for (int i = 2; i < kFiles; ++i)
    ASSERT_TRUE(MoveFileExW(W("game/to/f" + std::to_string(i) + ".TXT").c_str(),
                            W("game/fresh/G" + std::to_string(i)).c_str(), VZ_MOVEFILE_RENAME_ONLY));
  EXPECT_LE(File_ListingsRead() - fresh, 3);
  EXPECT_TRUE(opens("game/fresh/g" + std::to_string(kFiles - 1)));
}

// What this process makes in a folder is found in any letter case at once, however it was made,
// even where the folder's clock has not moved since its own last rename (a coarse clock, as older
// kernels and other file systems keep: the folder's time is set back by hand).
TEST_F(FileOps, WhatThisProcessMakesIsFoundInAnyCaseAtOnce) {
  GameAndOut();
  RootAtGame();
  // Each makes a name in the folder and gives it back (empty on failure).
  const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> makers = {
      {"replace", [&](const std::string& in) { return VzReplaceFileW(W(in + "/New").c_str(), "new", 3, 0) ? "New" : ""; }},
      {"copy", [&](const std::string& in) { return CopyFileW(W("game/sub/mine.txt").c_str(), W(in + "/New").c_str(), FALSE) ? "New" : ""; }},
      {"copy anew", [&](const std::string& in) { return CopyFileW(W("game/sub/mine.txt").c_str(), W(in + "/New").c_str(), TRUE) ? "New" : ""; }},
      {"folder", [&](const std::string& in) { return CreateDirectoryW(W(in + "/New").c_str(), nullptr) ? "New" : ""; }},
      {"folders", [&](const std::string& in) { return VzCreateFoldersW(W(in + "/New/deeper").c_str()) ? "New" : ""; }},
      {"temporary", [&](const std::string& in) {
         WCHAR made[PATH_MAX];
         const DWORD n = VzMakeTemporaryW(W(in + "/New").c_str(), made, PATH_MAX);
         made[std::min<DWORD>(n, PATH_MAX - 1)] = 0;
         const std::string name = Path_Utf16ToUtf8(made);
         return n ? name.substr(name.find_last_of('/') + 1) : std::string();
       }},
  };
  int round = 0;
  for (const auto& [what, make] : makers) {
    SCOPED_TRACE(what);
    const std::string folder = "game/d" + std::to_string(++round);
    fs::create_directories(root_ + "/" + folder);
    Write("game/src.txt", "moved");
    ASSERT_TRUE(MoveFileExW(W("game/src.txt").c_str(), W(folder + "/Moved").c_str(), VZ_MOVEFILE_RENAME_ONLY));
    struct stat st;
    ASSERT_EQ(stat((root_ + "/" + folder).c_str(), &st), 0);
    // The listing read now holds the folder as this process's rename left it.
    ASSERT_TRUE(MoveFileW(W(folder + "/MOVED").c_str(), W(folder + "/Moved").c_str()));
    std::string made = make(folder);
    ASSERT_FALSE(made.empty());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/" + folder).c_str(), times, 0), 0);
    for (char& c : made) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(MoveFileW(W(folder + "/" + made).c_str(), W(folder + "/Found").c_str())) << GetLastError();
  }
}

// A rename between two names of one file leaves both, as the system does: the name it came from is
// still found in any letter case.
TEST_F(FileOps, ARenameBetweenTwoNamesOfOneFileKeepsBothFound) {
  GameAndOut();
  Write("game/sub/a.txt", "one");
  ASSERT_EQ(link((root_ + "/game/sub/a.txt").c_str(), (root_ + "/game/sub/b.txt").c_str()), 0);
  // A folder untouched for a while: its listing is taken as whole and not read again on a miss.
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "/game/sub").c_str(), old, 0), 0);
  RootAtGame();
  ASSERT_TRUE(MoveFileW(W("game/sub/MINE.TXT").c_str(), W("game/sub/mine.txt").c_str()));  // listed
  ASSERT_TRUE(MoveFileExW(W("game/sub/a.txt").c_str(), W("game/sub/b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(fs::exists(root_ + "/game/sub/a.txt"));
  EXPECT_TRUE(MoveFileW(W("game/sub/A.TXT").c_str(), W("game/sub/c.txt").c_str())) << GetLastError();
}

TEST_F(FileOps, FoldersAreMadeAndRemovedOnce) {
  ASSERT_TRUE(CreateDirectoryW(W("save\\Slot9\\").c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(root_ + "/Save/Slot9"));
  EXPECT_FALSE(CreateDirectoryW(W("SAVE/SLOT9").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(W("Save/Data.txt").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryW(W("None/Slot").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_FALSE(RemoveDirectoryW(W("SAVE").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryW(W("Save/data.txt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(fs::exists(root_ + "/Save/Data.txt"));
  ASSERT_TRUE(RemoveDirectoryW(W("save/SLOT9").c_str()));
  EXPECT_FALSE(fs::exists(root_ + "/Save/Slot9"));
  EXPECT_FALSE(RemoveDirectoryW(W("save/SLOT9").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A link to a folder is removed as the link.
  fs::create_directory_symlink(root_ + "/Save/Slot1", root_ + "/Link");
  ASSERT_TRUE(RemoveDirectoryW(W("link").c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/Link")));
  EXPECT_TRUE(fs::is_directory(root_ + "/Save/Slot1"));
}

TEST_F(FileOps, CopyKeepsOrReplacesTheTarget) {
  ASSERT_TRUE(CopyFileW(W("save/data.txt").c_str(), W("Save/Copy.txt").c_str(), TRUE));
  EXPECT_EQ(Read("Save/Copy.txt"), "data");
  EXPECT_EQ(fs::last_write_time(root_ + "/Save/Copy.txt"), fs::last_write_time(root_ + "/Save/Data.txt"));

  EXPECT_FALSE(CopyFileW(W("Save/Other.txt").c_str(), W("save/COPY.TXT").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(Read("Save/Copy.txt"), "data");
  ASSERT_TRUE(CopyFileW(W("Save/Other.txt").c_str(), W("save/COPY.TXT").c_str(), FALSE));
  EXPECT_EQ(Read("Save/Copy.txt"), "other");

  // Onto itself, onto a folder, from a folder or nothing: refused, the source intact.
  EXPECT_FALSE(CopyFileW(W("Save/Other.txt").c_str(), W("SAVE/other.txt").c_str(), FALSE));
  EXPECT_EQ(Read("Save/Other.txt"), "other");
  EXPECT_FALSE(CopyFileW(W("Save/Other.txt").c_str(), W("Save/Slot1").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileW(W("Save/Slot1").c_str(), W("Save/Dir.txt").c_str(), FALSE));
  EXPECT_FALSE(fs::exists(root_ + "/Save/Dir.txt"));
  EXPECT_FALSE(CopyFileW(W("Save/None.txt").c_str(), W("Save/New.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // A link at the target's name is written as every whole file is: one to a file is written
  // through and stays, one to nothing is replaced itself by the file.
  fs::create_symlink(root_ + "/Save/Data.txt", root_ + "/Save/Linked.txt");
  fs::create_symlink(root_ + "/Save/Later.txt", root_ + "/Save/Dangling.txt");
  ASSERT_TRUE(CopyFileW(W("Save/Other.txt").c_str(), W("Save/Linked.txt").c_str(), FALSE));
  EXPECT_TRUE(fs::is_symlink(root_ + "/Save/Linked.txt"));
  EXPECT_EQ(Read("Save/Data.txt"), "other");
  ASSERT_TRUE(CopyFileW(W("Save/Copy.txt").c_str(), W("Save/Dangling.txt").c_str(), FALSE));
  EXPECT_FALSE(fs::is_symlink(root_ + "/Save/Dangling.txt"));
  EXPECT_EQ(Read("Save/Dangling.txt"), "other");
  EXPECT_FALSE(fs::exists(root_ + "/Save/Later.txt"));
  // Only a copy that may replace writes through: the other kind finds the name taken.
  EXPECT_FALSE(CopyFileW(W("Save/Copy.txt").c_str(), W("Save/Linked.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  // A source that happens to bear the target's name with ".tmp" after it is only read.
  Write("Save/Data.txt.tmp", "kept");
  ASSERT_TRUE(CopyFileW(W("Save/Data.txt.tmp").c_str(), W("Save/Data.txt").c_str(), FALSE));
  EXPECT_EQ(Read("Save/Data.txt"), "kept");
  EXPECT_EQ(Read("Save/Data.txt.tmp"), "kept");
}

// Below a root a copy lands where every writer's file lands: through a link inside (which stays),
// in place of a link that leads out or nowhere (what it named untouched), and nowhere through a
// folder that leads out.
TEST_F(FileOps, CopyBelowARootFollowsTheWritersRule) {
  GameAndOut();
  Write("game/src.txt", "copied");
  RootAtGame();
  struct Case {
    const char* link;      // made at game/<name> before the copy ("" for none)
    const char* name;
    bool copies;
    const char* landsIn;   // the file that holds the copy after it
    bool staysLink;
  } cases[] = {
      {"sub/mine.txt", "In.txt", true, "game/sub/mine.txt", true},
      {"../out/x.txt", "Out.txt", true, "game/Out.txt", false},
      {"nothing.txt", "Dangling.txt", true, "game/Dangling.txt", false},
      {"", "Plain.txt", true, "game/Plain.txt", false},
      {"", "LinkDir/x.txt", false, "", false},
  };
  fs::create_directory_symlink("../out", root_ + "/game/LinkDir");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.link) fs::create_symlink(c.link, root_ + "/game/" + c.name);
    EXPECT_EQ(CopyFileW(W("game/src.txt").c_str(), W(std::string("game/") + c.name).c_str(), FALSE) != FALSE, c.copies);
    if (c.copies) {
      EXPECT_EQ(Read(c.landsIn), "copied");
    }
    EXPECT_EQ(fs::is_symlink(root_ + "/game/" + c.name), c.staysLink);
    EXPECT_EQ(Read("out/x.txt"), "theirs");
    EXPECT_FALSE(fs::exists(root_ + "/game/nothing.txt"));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);
}

// A pending end as the library tells it: how often the layer asked, and what it is told.
std::atomic<int> g_endLooks{0};
std::atomic<int> g_endAnswer{0};
int CountedEndCheck() {
  g_endLooks.fetch_add(1);
  return g_endAnswer.load();
}

struct EndCheckSet {
  explicit EndCheckSet(int answer) {
    g_endLooks = 0;
    g_endAnswer = answer;
    Process_SetEndCheck(CountedEndCheck);
  }
  ~EndCheckSet() {
    Process_SetEndCheck(nullptr);
    Process_SetTerminationSignalForTest(0);
  }
};

// A long copy looks at a pending end once a megabyte and stops there: the target stays as it was
// and no part of the copy is left. A copy of a megabyte never looks, so what a program copies as it
// ends is copied; a check set on another thread (that of the windows) is not asked from this one.
TEST_F(FileOps, ALongCopyStopsAtAPendingEndAndLeavesTheTargetAsItWas) {
  const std::string big(size_t{3} << 20, 'b');
  Write("Save/Big.bin", big);
  Write("Save/Small.bin", std::string(size_t{1} << 20, 's'));
  Write("Save/Past.bin", std::string((size_t{1} << 20) + 1, 'p'));
  struct Case {
    const char* what;
    const char* source;
    int answer;     // the check's answer; -1: a termination signal, -2: the check set on another thread
    BOOL failIfExists;
    bool copies;
    int looks;
  } cases[] = {
      {"no end", "Save/Big.bin", 0, FALSE, true, 2},
      {"end over a file", "Save/Big.bin", 1, FALSE, false, 1},
      {"end, made anew", "Save/Big.bin", 1, TRUE, false, 1},
      {"signal", "Save/Big.bin", -1, FALSE, false, 0},
      {"a megabyte", "Save/Small.bin", 1, FALSE, true, 0},
      {"a byte past a megabyte", "Save/Past.bin", 1, FALSE, false, 1},
      {"other thread", "Save/Big.bin", -2, FALSE, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root_ + "/Save/Copy.bin");
    if (!c.failIfExists) Write("Save/Copy.bin", "old");
    EndCheckSet check(c.answer > 0 ? c.answer : 0);
    if (c.answer == -1) Process_SetTerminationSignalForTest(SIGTERM);
    if (c.answer == -2) std::thread([] { Process_SetEndCheck(CountedEndCheck); }).join();
    if (c.answer == -2) g_endAnswer = 1;
    SetLastError(0);
    EXPECT_EQ(CopyFileW(W(c.source).c_str(), W("Save/Copy.bin").c_str(), c.failIfExists) != FALSE, c.copies);
    EXPECT_EQ(g_endLooks.load(), c.looks);
    if (c.copies) {
      EXPECT_EQ(Read("Save/Copy.bin"), Read(c.source));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
      EXPECT_EQ(fs::exists(root_ + "/Save/Copy.bin"), !c.failIfExists);
      if (!c.failIfExists) {
        EXPECT_EQ(Read("Save/Copy.bin"), "old");
      }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/Save"), fs::directory_iterator()),
              c.failIfExists && !c.copies ? 6 : 7);
  }
}

// A listing of a long folder looks at a pending end once every 256 names and stops there, under a
// root and elsewhere; a short one never looks.
TEST_F(FileOps, ALongListingStopsAtAPendingEnd) {
  GameAndOut();
  for (const char* folder : {"game/long", "out/long"}) {
    fs::create_directories(root_ + "/" + folder);
    for (int i = 0; i < 600; ++i) Write(std::string(folder) + "/f" + std::to_string(i), "");
  }
  auto list = [&](const std::string& folder) {
    int names = 0;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(W(folder + "/*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return -1;
    do ++names;
    while (FindNextFileW(h, &d));
    FindClose(h);
    return names;
  };
  // Elsewhere first, then below the root.
  for (const char* folder : {"out/long", "game/long"}) {
    SCOPED_TRACE(folder);
    if (std::string(folder) == "game/long") RootAtGame();
    {
      EndCheckSet check(0);
      EXPECT_EQ(list(folder), 602);
      EXPECT_EQ(g_endLooks.load(), 2);
    }
    {
      EndCheckSet check(1);
      SetLastError(0);
      EXPECT_EQ(list(folder), -1);
      EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
      EXPECT_EQ(g_endLooks.load(), 1);
      EXPECT_EQ(list("game/sub"), 3);
      EXPECT_EQ(g_endLooks.load(), 1);
    }
  }
}

// A temporary file asked for below a root is made in the folder found from the root, named in any
// case; a folder that leads out gets none.
TEST_F(FileOps, TempFileNameBelowARootStaysInside) {
  GameAndOut();
  fs::create_directory_symlink("../out", root_ + "/game/LinkDir");
  RootAtGame();
  WCHAR made[MAX_PATH];
  ASSERT_NE(GetTempFileNameW(W("game/SUB/").c_str(), u"vz", 0, made), 0u);
  const std::string name = fs::path(Path_Utf16ToUtf8(made)).filename().string();
  EXPECT_EQ(fs::file_size(root_ + "/game/sub/" + name), 0u);
  EXPECT_EQ(GetTempFileNameW(W("game/LinkDir/").c_str(), u"vz", 0, made), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);
}

// Descriptors of this process open on a file whose last name is gone.
int OpenOnDeletedFiles(const std::string& under) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind(under, 0) == 0 && target.find("(deleted)") != std::string::npos) ++count;
  }
  return count;
}

TEST_F(FileOps, ReplaceTakesTheNewBytesAndLetsTheOldFileGo) {
  Write("Save/New.tmp", "new");
  ASSERT_TRUE(MoveFileExW(W("save/new.tmp").c_str(), W("SAVE/data.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("Save/Data.txt"), "new");
  EXPECT_FALSE(fs::exists(root_ + "/Save/New.tmp"));
  // The replaced file is let go off the caller's path: once that is done no descriptor stays on it.
  File_FinishDeferredCloses();
  EXPECT_EQ(OpenOnDeletedFiles(root_), 0);

  // A missing source or a folder on either side: refused, the target as it was.
  EXPECT_FALSE(MoveFileExW(W("Save/None.tmp").c_str(), W("Save/Data.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileExW(W("Save/Slot1").c_str(), W("Save/Data.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileExW(W("Save/Other.txt").c_str(), W("Save/Slot1").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read("Save/Data.txt"), "new");
  EXPECT_EQ(Read("Save/Other.txt"), "other");
  EXPECT_EQ(OpenOnDeletedFiles(root_), 0);
}

// A writer that writes by name gets an empty file of its own beside the name, in the folder found in
// any case, every call another; a name at the longest leaves room for the suffix by being cut.
TEST_F(FileOps, MakeTemporaryGivesEachCallAFileOfItsOwn) {
  WCHAR buffer[4096];
  std::vector<std::string> made;
  for (const std::string& name : std::vector<std::string>{"save/data.txt", "SAVE/data.txt", "Save/" + std::string(NAME_MAX, 'n')}) {
    const DWORD length = VzMakeTemporaryW(W(name).c_str(), buffer, 4096);
    ASSERT_GT(length, 0u) << name;
    const fs::path path = Path_Utf16ToUtf8(buffer);
    EXPECT_EQ(fs::canonical(path.parent_path()), fs::canonical(root_ + "/Save")) << name;
    EXPECT_LE(path.filename().string().size(), size_t(NAME_MAX));
    EXPECT_EQ(fs::file_size(path), 0u);
    made.push_back(path.filename().string());
  }
  EXPECT_NE(made[0], made[1]);
  EXPECT_EQ(Read("Save/Data.txt"), "data");
  EXPECT_EQ(VzMakeTemporaryW(W("Save/data.txt").c_str(), buffer, 4), 0u);
  EXPECT_EQ(VzMakeTemporaryW(W("Gone/data.txt").c_str(), buffer, 4096), 0u);
  // A name that is a folder gets none: a file of its own could not be put in place there, and the
  // folder it would be made in is not the one the path given back names.
  const std::u16string save = W("Save");
  const LPCWSTR roots[] = {save.c_str()};
  ASSERT_TRUE(VzSetFileRootsW(roots, 1));
  for (const char* folder : {"Save", "Save/Slot1/.."}) {
    EXPECT_EQ(VzMakeTemporaryW(W(folder).c_str(), buffer, 4096), 0u) << folder;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << folder;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/Save"), fs::directory_iterator()), 3 + 3);
}

// The temporary-name hook set for a scope.
struct TemporaryNameHook {
  explicit TemporaryNameHook(void (*hook)(int folder, const char* name)) { File_SetTemporaryNameHook(hook); }
  ~TemporaryNameHook() { File_SetTemporaryNameHook(nullptr); }
};

// A temporary name that another process takes just before the file layer makes its file there is
// left to it: the call makes its file under another name, whichever function asks for one.
TEST_F(FileOps, ATemporaryNameTakenMeanwhileIsLeftToItsTaker) {
  static std::string taken;
  const TemporaryNameHook hook([](int folder, const char* name) {
    if (!taken.empty()) return;
    taken = name;
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "theirs", 6), 6);
    close(fd);
  });
  WCHAR made[MAX_PATH];
  const std::function<std::string()> asks[] = {
      [&] { return VzMakeTemporaryW(W("Save/Data.txt").c_str(), made, MAX_PATH) ? Path_Utf16ToUtf8(made) : ""; },
      [&] { return GetTempFileNameW(W("Save/").c_str(), u"vz", 0, made) ? Path_Utf16ToUtf8(made) : ""; },
  };
  for (const auto& ask : asks) {
    taken.clear();
    const std::string got = ask();
    ASSERT_FALSE(taken.empty());
    ASSERT_FALSE(got.empty());
    const std::string theirs = fs::path(taken).filename().string();
    EXPECT_NE(fs::path(got).filename().string(), theirs);
    EXPECT_EQ(fs::file_size(got), 0u);
    EXPECT_EQ(Read("Save/" + theirs), "theirs");
  }
}

// A replace whose rename fails at the last step (another process made the name a folder meanwhile)
// leaves the folder as it found it: no temporary file and no open descriptor, however often.
TEST_F(FileOps, AReplaceRefusedAtItsRenameLeavesNoFileAndNoDescriptor) {
  static std::string target;
  target = root_ + "/Save/Data.txt";
  auto descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()); };
  File_FinishDeferredCloses();
  const auto before = descriptors();
  {
    const TemporaryNameHook hook([](int, const char*) {
      fs::remove(target);
      fs::create_directory(target);
    });
    for (int round = 0; round < 20; ++round) {
      fs::remove(target);
      Write("Save/Data.txt", "data");
      EXPECT_FALSE(VzReplaceFileW(W("Save/Data.txt").c_str(), "new", 3, FALSE));
    }
  }
  File_FinishDeferredCloses();
  EXPECT_EQ(descriptors(), before);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ + "/Save")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Data.txt", "Other.txt", "Slot1"}));
  EXPECT_TRUE(fs::is_directory(target));
}

// Whether a folder takes files is told without a name: the links in it (one at the name an earlier
// test of it used among them) stay, and what they lead to is neither written nor removed. A missing
// folder, a file, and under a root a link out, take none; under no root a link is the user's own.
TEST_F(FileOps, AFolderTakesFilesIsToldWithoutWritingAtAName) {
  GameAndOut();
  Write("out/x.txt.tmp", "left");
  fs::create_symlink("../out/x.txt", root_ + "/game/.vz-write-probe");
  fs::create_directory_symlink("../out", root_ + "/game/Out");
  const auto listed = [&](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ + "/" + folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto game = listed("game"), out = listed("out");
  for (const bool rooted : {false, true}) {
    SCOPED_TRACE(rooted ? "under a root" : "under none");
    if (rooted) RootAtGame();
    EXPECT_TRUE(VzFolderWritableW(W("game").c_str()));
    EXPECT_TRUE(VzFolderWritableW(W("GAME/sub/").c_str()));
    EXPECT_EQ(VzFolderWritableW(W("game/Out").c_str()), rooted ? FALSE : TRUE);
    EXPECT_FALSE(VzFolderWritableW(W("game/missing").c_str()));
    EXPECT_FALSE(VzFolderWritableW(W("game/sub/mine.txt").c_str()));
    EXPECT_EQ(listed("game"), game);
    EXPECT_EQ(listed("out"), out);
    EXPECT_EQ(Read("out/x.txt"), "theirs");
    EXPECT_EQ(Read("out/x.txt.tmp"), "left");
  }
}

// A folder of the player's own that takes no files (read-only to them) opens, but is no folder to
// write into: the one a player names for saves is refused at the start, not at each save.
TEST_F(FileOps, AnOwnFolderThatTakesNoFilesIsNotWritable) {
  fs::create_directories(root_ + "/ro");
  fs::permissions(root_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(vztest::AsPlayer([&] {
    const bool opens = VzOwnFolderW(W("ro").c_str(), VZ_OWN_MAKE);
    const bool writable = VzOwnFolderW(W("ro").c_str(), VZ_OWN_WRITABLE);
    const DWORD error = GetLastError();
    return opens && !writable && error == ERROR_ACCESS_DENIED && VzOwnFolderW(W("Save").c_str(), VZ_OWN_WRITABLE);
  }));
  fs::permissions(root_ + "/ro", fs::perms::owner_all);
}

// A file the player may write in a folder that takes no new files (read-only to them), under a
// root or under none, is not written over in place: a replace is whole or nothing, and it fails.
TEST_F(FileOps, AReplaceInAFolderThatTakesNoFilesFailsWhole) {
  GameAndOut();
  for (const char* folder : {"ro", "game/ro"}) {
    fs::create_directories(root_ + "/" + folder);
    Write(std::string(folder) + "/f.txt", "old");
    fs::permissions(root_ + "/" + folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_TRUE(vztest::AsPlayer([&] {
    const bool free = !VzReplaceFileW(W("ro/f.txt").c_str(), "new", 3, 0) && GetLastError() == ERROR_ACCESS_DENIED;
    const std::u16string game = W("game/");
    const LPCWSTR roots[] = {game.c_str()};
    return free && VzSetFileRootsW(roots, 1) && !VzReplaceFileW(W("game/ro/f.txt").c_str(), "new", 3, 0) &&
           GetLastError() == ERROR_ACCESS_DENIED;
  }));
  for (const char* folder : {"ro", "game/ro"}) {
    fs::permissions(root_ + "/" + folder, fs::perms::owner_all);
    EXPECT_EQ(Read(std::string(folder) + "/f.txt"), "old") << folder;
  }
}

// A file the player named for output in a folder of theirs that takes no new file (as the kernel's
// wall leaves it) is written over in place, a shorter write leaving nothing of a longer one's tail.
// A pipe at such a name, waited on by a reader, is never opened for writing (nothing of the write
// reaches the reader, and no writer closes it); in a folder that takes files it is not replaced
// either. A file there with a second name (a hard link from outside) is not written through.
TEST_F(FileOps, APlayersFileIsWrittenInPlaceAndAPipeAtItsNameIsNeverOpened) {
  GameAndOut();
  RootAtGame();
  fs::create_directories(root_ + "/ro");
  Write("ro/r.json", "an older report, longer than the new one");
  Write("victim.txt", "theirs");
  ASSERT_EQ(link((root_ + "/victim.txt").c_str(), (root_ + "/ro/h.json").c_str()), 0);
  ASSERT_EQ(mkfifo((root_ + "/ro/pipe.json").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((root_ + "/out/pipe.json").c_str(), 0644), 0);
  const int reader = open((root_ + "/ro/pipe.json").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const char* pipe : {"ro/pipe.json", "out/pipe.json"})
    ASSERT_GE(inotify_add_watch(watch, (root_ + "/" + pipe).c_str(), IN_CLOSE_WRITE | IN_MODIFY), 0);
  const std::u16string report = W("ro/r.json"), pipe = W("ro/pipe.json"), pipeOut = W("out/pipe.json"),
                       linked = W("ro/h.json");
  const LPCWSTR own[] = {report.c_str(), pipe.c_str(), pipeOut.c_str(), linked.c_str()};
  ASSERT_TRUE(VzSetOwnFilesW(own, 4));
  fs::permissions(root_ + "/ro", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(vztest::AsPlayer([&] {
    return VzReplaceFileW(report.c_str(), "{\"frames\":1}", 12, 0) && VzReplaceFileW(report.c_str(), "{}", 2, 0) &&
           !VzReplaceFileW(pipe.c_str(), "written", 7, 0) && !VzReplaceFileW(linked.c_str(), "written", 7, 0) &&
           GetLastError() == ERROR_ACCESS_DENIED;
  }));
  fs::permissions(root_ + "/ro", fs::perms::owner_all);
  EXPECT_FALSE(VzReplaceFileW(pipeOut.c_str(), "written", 7, 0));
  EXPECT_EQ(GetLastError(), ERROR_BAD_FILE_TYPE);
  VzSetOwnFilesW(nullptr, 0);
  EXPECT_EQ(Read("ro/r.json"), "{}");
  EXPECT_EQ(Read("victim.txt"), "theirs");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "a pipe was opened for writing, or removed";
  close(watch);
  close(reader);
  EXPECT_TRUE(fs::is_fifo(root_ + "/ro/pipe.json"));
  EXPECT_TRUE(fs::is_fifo(root_ + "/out/pipe.json"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ + "/ro")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"h.json", "pipe.json", "r.json"}));
}

TEST_F(FileOps, ReplaceFileWritesTheBytesUnderTheNameFoundInAnyCase) {
  // An existing file in another spelling is replaced under its own; a temporary file left by an
  // earlier run goes; the old file is let go off the caller's path.
  Write("Save/Data.txt.tmp", "left over");
  ASSERT_TRUE(VzReplaceFileW(W("SAVE/data.TXT").c_str(), "new", 3, FALSE));
  EXPECT_EQ(Read("Save/Data.txt"), "new");
  ASSERT_TRUE(VzReplaceFileW(W("save/Slot1/Made.sav").c_str(), "made", 4, TRUE));
  EXPECT_EQ(Read("Save/Slot1/Made.sav"), "made");
  ASSERT_TRUE(VzReplaceFileW(W("Save/Empty.sav").c_str(), nullptr, 0, FALSE));
  EXPECT_TRUE(fs::exists(root_ + "/Save/Empty.sav"));
  // No descriptor stays on a replaced file; one is open on the next replace's file, made ahead in
  // the last folder without a name, and the next replace in that folder gives it the name.
  for (int round = 0; round < 2; ++round) {
    File_FinishDeferredCloses();
    ASSERT_EQ(OpenOnDeletedFiles(root_), 1);
    std::string ahead;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = fs::read_symlink(entry.path(), ec).string();
      if (!ec && target.rfind(root_ + "/Save/#", 0) == 0) ahead = target;
    }
    ASSERT_FALSE(ahead.empty());
    ASSERT_TRUE(VzReplaceFileW(W("Save/Other.txt").c_str(), "next", 4, FALSE));
    EXPECT_EQ(Read("Save/Other.txt"), "next");
    EXPECT_EQ(fs::hard_link_count(root_ + "/Save/Other.txt"), 1u);
    struct stat st;
    ASSERT_EQ(stat((root_ + "/Save/Other.txt").c_str(), &st), 0);
    EXPECT_EQ(ahead.substr((root_ + "/Save/#").size()), std::to_string(st.st_ino) + " (deleted)");
  }

  // A folder is not replaced, a missing folder not made: nothing changes and nothing stays.
  EXPECT_FALSE(VzReplaceFileW(W("Save/Slot1").c_str(), "x", 1, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(VzReplaceFileW(W("Save/None/Data.txt").c_str(), "x", 1, FALSE));
  EXPECT_TRUE(fs::is_directory(root_ + "/Save/Slot1"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ + "/Save")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Data.txt", "Empty.sav", "Other.txt", "Slot1"}));
  EXPECT_EQ(Read("Save/Other.txt"), "next");
}

// Replacing a link: with VZ_REPLACE_LINK_ITSELF the link itself, else what it leads to.
TEST_F(FileOps, ReplacingALinkItselfOrThrough) {
  GameAndOut();
  fs::create_symlink("sub/mine.txt", root_ + "/game/In.txt");
  fs::create_symlink(root_ + "/out/x.txt", root_ + "/game/Out.txt");

  // Replacing the link itself: the file takes the link's place, what it named stays, and nothing is
  // left beside either.
  ASSERT_TRUE(VzReplaceFileW(W("game/out.txt").c_str(), "new", 3, VZ_REPLACE_LINK_ITSELF | VZ_REPLACE_DURABLE));
  EXPECT_FALSE(fs::is_symlink(root_ + "/game/Out.txt"));
  EXPECT_EQ(Read("game/Out.txt"), "new");
  EXPECT_EQ(Read("out/x.txt"), "theirs");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(root_ + "/game/Out.txt.tmp"));
  // Without the flag a link is written through.
  ASSERT_TRUE(VzReplaceFileW(W("game/In.txt").c_str(), "through", 7, 0));
  EXPECT_TRUE(fs::is_symlink(root_ + "/game/In.txt"));
  EXPECT_EQ(Read("game/sub/mine.txt"), "through");
}

// Below a root every file function finds names from the root's descriptor, in any letter case:
// links inside are followed, nothing is read through a link out, a write replaces such a link
// itself, and a folder on the way that leads out takes nothing.
TEST_F(FileOps, PathsBelowARootNeverLeaveIt) {
  GameAndOut();
  fs::create_symlink("sub/mine.txt", root_ + "/game/In.txt");
  fs::create_symlink(root_ + "/game/sub/mine.txt", root_ + "/game/Abs.txt");
  fs::create_symlink(root_ + "/out/x.txt", root_ + "/game/Out.txt");
  fs::create_symlink("../out/x.txt", root_ + "/game/sub/Up.txt");
  fs::create_directory_symlink("../out", root_ + "/game/LinkDir");
  fs::create_directory_symlink("sub", root_ + "/game/InDir");
  RootAtGame();

  struct Case {
    const char* path;
    const char* text;  // null: not read
  } reads[] = {
      {"game/IN.txt", "mine"},          {"game/abs.TXT", "mine"},          {"game/indir/MINE.txt", "mine"},
      {"game/Sub/../sub/mine.txt", "mine"}, {"game/Out.txt", nullptr},   {"game/sub/up.txt", nullptr},
      {"game/LinkDir/x.txt", nullptr},  {"game/sub/../../out/x.txt", nullptr},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.path);
    HANDLE h = CreateFileW(W(c.path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h != INVALID_HANDLE_VALUE, c.text != nullptr);
    if (!c.text) continue;
    char buffer[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), c.text);
    CloseHandle(h);
  }
  EXPECT_FALSE(CopyFileW(W("game/out.txt").c_str(), W("game/copy.txt").c_str(), FALSE));

  // Written through a link inside; a link out replaced itself; nothing into a folder out.
  ASSERT_TRUE(VzReplaceFileW(W("game/in.txt").c_str(), "new", 3, 0));
  EXPECT_TRUE(fs::is_symlink(root_ + "/game/In.txt"));
  EXPECT_EQ(Read("game/sub/mine.txt"), "new");
  ASSERT_TRUE(VzReplaceFileW(W("game/OUT.txt").c_str(), "own", 3, 0));
  EXPECT_FALSE(fs::is_symlink(root_ + "/game/Out.txt"));
  EXPECT_EQ(Read("game/Out.txt"), "own");
  Write("game/moved.txt", "moved");
  fs::create_symlink(root_ + "/out/x.txt", root_ + "/game/Out2.txt");
  ASSERT_TRUE(MoveFileExW(W("game/moved.txt").c_str(), W("game/out2.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Read("game/Out2.txt"), "moved");
  EXPECT_FALSE(VzReplaceFileW(W("game/linkdir/y.txt").c_str(), "y", 1, 0));
  EXPECT_FALSE(CreateDirectoryW(W("game/LinkDir/made").c_str(), nullptr));
  EXPECT_FALSE(VzCreateFoldersW(W("game/LinkDir/a/b").c_str()));
  EXPECT_FALSE(DeleteFileW(W("game/LinkDir/x.txt").c_str()));
  EXPECT_EQ(Read("out/x.txt"), "theirs");
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);

  // Folders made in one walk, found in any letter case on the way.
  ASSERT_TRUE(VzCreateFoldersW(W("game/SUB/a/b/c").c_str()));
  EXPECT_TRUE(fs::is_directory(root_ + "/game/sub/a/b/c"));
  EXPECT_TRUE(VzCreateFoldersW(W("game/InDir/a").c_str()));
  EXPECT_FALSE(VzCreateFoldersW(W("game/sub/mine.txt/a").c_str()));
}

// What a write would meet, told without making anything: the file a name finds (in any letter
// case, through a link inside), the names not there yet, a folder itself, and the file system it
// lands on; every field told afresh. A path no write can take (a folder on the way that leads out, a
// file where a folder would be) is not told either. Under no root names are found as ever, a link
// at the end written through and one that leads nowhere taken as itself.
TEST_F(FileOps, ADiskPlaceTellsWhatAWriteWouldMeetWithNothingMade) {
  GameAndOut();
  fs::create_symlink("sub/mine.txt", root_ + "/game/In.txt");
  fs::create_symlink("sub/none.txt", root_ + "/game/Nowhere.txt");
  fs::create_directory_symlink("../out", root_ + "/game/LinkDir");
  struct stat mine {};
  ASSERT_EQ(stat((root_ + "/game/sub/mine.txt").c_str(), &mine), 0);
  struct statvfs disk {};
  ASSERT_EQ(statvfs(root_.c_str(), &disk), 0);
  struct Case {
    const char* path;
    DWORD kind, missing;
    bool mine;
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.path);
    VZ_DISK_PLACE place;
    std::memset(&place, 0xFF, sizeof place);
    ASSERT_TRUE(VzDiskPlaceW(W(c.path).c_str(), &place));
    EXPECT_EQ(place.kind, c.kind);
    EXPECT_EQ(place.missing, c.missing);
    EXPECT_EQ(place.device, c.kind == VZ_DISK_NOTHING ? 0u : c.mine ? ULONGLONG(mine.st_dev) : place.device);
    EXPECT_EQ(place.inode == ULONGLONG(mine.st_ino), c.mine);
    EXPECT_EQ(place.size, c.mine ? 4u : 0u);
    EXPECT_EQ(place.links, c.kind == VZ_DISK_NOTHING ? 0u : 1u);
    EXPECT_EQ(place.block, ULONGLONG(disk.f_frsize));
    EXPECT_EQ(place.totalBytes, ULONGLONG(disk.f_blocks) * disk.f_frsize);
    EXPECT_EQ(place.totalInodes, ULONGLONG(disk.f_files));
    EXPECT_GT(place.freeBytes, 0u);
  };
  for (const Case& c : {Case{"game/x/y/z.txt", VZ_DISK_NOTHING, 3, false}, Case{"game/sub/mine.txt", VZ_DISK_FILE, 0, true},
                        Case{"game/In.txt", VZ_DISK_FILE, 0, true}, Case{"game/Nowhere.txt", VZ_DISK_OTHER, 0, false}})
    check(c);
  RootAtGame();
  for (const Case& c : {Case{"game/sub/mine.txt", VZ_DISK_FILE, 0, true}, Case{"game/SUB/MINE.TXT", VZ_DISK_FILE, 0, true},
                        Case{"game/in.txt", VZ_DISK_FILE, 0, true}, Case{"game/sub/new.txt", VZ_DISK_NOTHING, 1, false},
                        Case{"game/a/b\\c.txt", VZ_DISK_NOTHING, 3, false}})
    check(c);
  VZ_DISK_PLACE place{};
  ASSERT_TRUE(VzDiskPlaceW(W("game/Sub").c_str(), &place));
  EXPECT_EQ(place.kind, VZ_DISK_FOLDER);
  EXPECT_FALSE(fs::exists(root_ + "/game/a"));
  EXPECT_FALSE(fs::exists(root_ + "/game/x"));
  EXPECT_FALSE(VzDiskPlaceW(W("game/LinkDir/y.txt").c_str(), &place));
  EXPECT_FALSE(VzDiskPlaceW(W("game/sub/mine.txt/x.txt").c_str(), &place));
  EXPECT_FALSE(VzDiskPlaceW(W("elsewhere.txt").c_str(), &place));
}

// A root on another file system (the memory one, where there is one) tells that file system's block
// and size, not those of the current folder's.
TEST_F(FileOps, ADiskPlaceTellsTheFileSystemItsNameLandsOn) {
  vztest::TempFolder other;
  struct statvfs here {}, there {};
  if (!other.Make("vzfileops", "/dev/shm") || statvfs(".", &here) != 0 || statvfs(other.path().c_str(), &there) != 0 ||
      here.f_fsid == there.f_fsid)
    GTEST_SKIP() << "no other file system to write on";
  const std::u16string root = Path_Utf8ToUtf16(other.string() + "/");
  const LPCWSTR roots[] = {root.c_str()};
  ASSERT_TRUE(VzSetFileRootsW(roots, 1));
  VZ_DISK_PLACE place{};
  ASSERT_TRUE(VzDiskPlaceW(Path_Utf8ToUtf16(other.string() + "/new.txt").c_str(), &place));
  EXPECT_EQ(place.totalBytes, ULONGLONG(there.f_blocks) * there.f_frsize);
  EXPECT_EQ(place.totalInodes, ULONGLONG(there.f_files));
  // Without roots, by name: the folders still missing on the way are on that file system too.
  ASSERT_TRUE(VzSetFileRootsW(nullptr, 0));
  place = {};
  ASSERT_TRUE(VzDiskPlaceW(Path_Utf8ToUtf16(other.string() + "/missing/deeper/new.txt").c_str(), &place));
  EXPECT_EQ(place.missing, 3u);
  EXPECT_EQ(place.totalBytes, ULONGLONG(there.f_blocks) * there.f_frsize);
  EXPECT_EQ(place.totalInodes, ULONGLONG(there.f_files));
}

TEST(FileOpsModule, ExecutablePathAndShortBuffers) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(n, 0);
  std::u16string expected = Path_Utf8ToUtf16(std::string(exe, size_t(n)));

  WCHAR buffer[4096];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4096), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  // Cut to the buffer with a terminator, reporting the buffer's size.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, 4));
  EXPECT_EQ(GetModuleFileNameW(LoadLibraryA("user32.dll"), buffer, 4096), 0u);

  // Found through the registry as the library finds it.
  HMODULE kernel = LoadLibraryA("kernel32.dll");
  for (const char* name : {"MoveFileW", "CreateDirectoryW", "RemoveDirectoryW", "CopyFileW", "GetModuleFileNameW",
                           "VzGetRealPathW", "VzReplaceFileW", "VzMakeTemporaryW"})
    EXPECT_NE(GetProcAddress(kernel, name), nullptr) << name;
}

TEST_F(FileOps, RealPathResolvesLinksCaseAndDots) {
  fs::create_directory_symlink("/tmp", root_ + "/Out");
  char real[4096];
  ASSERT_NE(realpath(root_.c_str(), real), nullptr);
  std::string base = real;
  ASSERT_NE(realpath("/tmp", real), nullptr);
  std::string tmp = real;
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {root_ + "/save/slot1/../DATA.TXT", base + "/Save/Data.txt"},
      {root_ + "/save\\slot1", base + "/save\\slot1"},  // "\" is a character of a name
      {root_ + "/./Save//Slot1/", base + "/Save/Slot1"},
      {root_ + "/out/x/../y", tmp + "/y"},  // the link, then the part that is not there as given
      {root_ + "/Save/New/../../Save/Other", base + "/Save/Other"},
      {root_ + "/..", base.substr(0, base.find_last_of('/'))},
      {"/", "/"},
  };
  WCHAR buffer[4096];
  for (const Case& c : cases) {
    DWORD n = VzGetRealPathW(Path_Utf8ToUtf16(c.path).c_str(), buffer, 4096);
    EXPECT_EQ(Path_Utf16ToUtf8(buffer), c.expected) << c.path;
    EXPECT_EQ(n, Path_Utf8ToUtf16(c.expected).size()) << c.path;
  }
  // Relative to the current folder; a short buffer asks for the size with its terminator.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(VzGetRealPathW(u"SAVE", buffer, 4096), Path_Utf8ToUtf16(base + "/Save").size());
  EXPECT_EQ(Path_Utf16ToUtf8(buffer), base + "/Save");
  EXPECT_EQ(VzGetRealPathW(u"SAVE", buffer, 3), Path_Utf8ToUtf16(base + "/Save").size() + 1);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(VzGetRealPathW(u"", buffer, 4096), 0u);
}

}  // namespace
