// Hostile cases for the file functions below a root (the game folder, the write folder): link
// targets in odd spellings, climbs past the root, loops, twins in letter case, nested roots, a
// second thread that trades folders and links while the files are written and read. Whatever a
// case does, nothing outside the roots is read or written. Tests named "Fault..." show a fault that
// is still open.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <stdio.h>
#include <sched.h>
#include <linux/securebits.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorsTaken.h"
#include "HangGuard.h"
#include "TempFolder.h"
#include "vzplat/Midi.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"
#include "vzplat/WinUser.h"

using namespace vzplat;
namespace fs = std::filesystem;

namespace {

// Every entry below a folder as it stands on disk, no link followed: a file by its bytes, a link
// by its target, a folder as such.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink()) {
      entries[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[rel] = "<folder>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      entries[rel] = s.str();
    }
  }
  return entries;
}

// The process's open descriptors, but for the file a replace makes ahead without a name (its
// helper thread may close the one it no longer needs just after saying it is done).
int OpenDescriptors() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
    const std::string to(target, n > 0 ? size_t(n) : 0);
    const size_t slash = to.rfind('/');
    if (slash != std::string::npos && to.compare(slash, 2, "/#") == 0 && to.find(" (deleted)") != std::string::npos)
      continue;
    ++count;
  }
  closedir(d);
  return count - 1;  // the listing's own
}

class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vzbeneath"));
    root_ = temp_.string();
    real_ = fs::canonical(root_).string();
    fs::create_directories(root_ + "/game/sub");
    fs::create_directories(root_ + "/out/deep");
    Put("out/x.txt", "theirs");
    Put("out/deep/y.txt", "theirs too");
    Put("game/sub/mine.txt", "mine");
  }
  void TearDown() override {
    VzSetFileRootsW(nullptr, 0);
    File_SetWriteLimit(-1);
    File_FinishDeferredCloses();
    temp_.Remove();
  }
  // The folders (relative to the test's folder, or absolute) that the file functions keep to.
  void Roots(const std::vector<std::string>& folders) {
    std::vector<std::u16string> wide;
    for (const std::string& f : folders) wide.push_back(Path_Utf8ToUtf16(f));
    std::vector<LPCWSTR> list;
    for (const std::u16string& w : wide) list.push_back(w.c_str());
    ASSERT_TRUE(VzSetFileRootsW(list.data(), DWORD(list.size())));
  }
  void Put(const std::string& rel, const std::string& text) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << text;
  }
  std::string Get(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + "/" + rel).c_str()), 0) << rel;
  }
  // Links in the game folder whose targets spell the root, the top or a climb in every way.
  void HostileLinks() {
    Link(real_ + "//game//sub/./mine.txt", "game/Dbl");
    Link(real_ + "/game/../out/x.txt", "game/AbsUpOut");
    Link(real_ + "/out/x.txt", "game/AbsOut");
    Link("../out/x.txt", "game/RelOut");
    Link("sub/../../out/x.txt", "game/SubRelOut");
    Link("..\\out\\x.txt", "game/Backslash");
    Link("\\" + real_.substr(1) + "\\out\\x.txt", "game/BackslashAbs");
    Link("/", "game/Top");
    Link(".", "game/Self");
    Link(real_ + "/game", "game/SelfAbs");
    Link("..", "game/Up");
    Link("sub/..", "game/SubUp");
    Link("../out", "game/DirOut");
    Link("LoopB", "game/LoopA");
    Link("LoopA", "game/LoopB");
    Link("nothing.txt", "game/Dangling");
    Link("../out/new.txt", "game/DanglingOut");
    Link(real_ + "/game/sub/mine.txt", "game/sub/AbsIn");
    Link(real_ + "/game", "game/sub/AbsRoot");
    for (int i = 0; i < 20; ++i) Link(i == 19 ? "sub/mine.txt" : "Short" + std::to_string(i + 1), "game/Short" + std::to_string(i));
    for (int i = 0; i < 100; ++i) Link(i == 99 ? "sub/mine.txt" : "Long" + std::to_string(i + 1), "game/Long" + std::to_string(i));
    // As many links as the kernel follows for one path, and one more.
    for (const int count : {40, 41})
      for (int i = 0; i < count; ++i)
        Link(i == count - 1 ? "sub/mine.txt" : "Chain" + std::to_string(count) + "-" + std::to_string(i + 1),
             "game/Chain" + std::to_string(count) + "-" + std::to_string(i));
  }
  std::u16string W(const std::string& rel) { return Path_Utf8ToUtf16(root_ + "/" + rel); }
  // The file's bytes read through the layer; none when it does not open.
  std::optional<std::string> ReadVia(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
  }
  std::optional<std::string> ReadVia(const std::string& rel) { return ReadVia(W(rel)); }
  bool Replace(const std::string& rel, const std::string& text) {
    return VzReplaceFileW(W(rel).c_str(), text.data(), text.size(), 0) != FALSE;
  }
  // Writes through an open that makes the file (`disposition`); false when it does not open.
  bool WriteOpen(const std::string& rel, DWORD disposition, const std::string& text) {
    HANDLE h = CreateFileW(W(rel).c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, text.data(), DWORD(text.size()), &put, nullptr) && put == text.size();
    CloseHandle(h);
    return ok;
  }
  std::vector<std::string> Listed(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(W(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name;
      for (size_t i = 0; data.cFileName[i]; ++i) name += char(data.cFileName[i]);
      names.push_back(name);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
  }

  vztest::TempFolder temp_;
  std::string root_, real_;
};

// Links whose targets spell the root, the top or a climb in every way: those that end inside are
// followed, every other one is a file that is not there (as is a pipe, inside or out).
TEST_F(Beneath, HostileLinkTargetsAreReadOnlyWhenTheyEndInside) {
  HostileLinks();
  // What would wait without end, or never end, if it were opened.
  ASSERT_EQ(mkfifo((root_ + "/game/fifo").c_str(), 0644), 0);
  Link("fifo", "game/ToFifo");
  Link("/dev/zero", "game/Zero");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");

  struct Case {
    std::string path;
    const char* text;  // null: not read
  } cases[] = {
      {"game/dbl", "mine"},
      {"game/Self/sub/mine.txt", "mine"},
      {"game/self/SELF/Self/sub/MINE.txt", "mine"},
      {"game/SelfAbs/sub/mine.txt", "mine"},
      {"game/SubUp/sub/mine.txt", "mine"},
      {"game/Short0", "mine"},
      {"game/Chain40-0", "mine"},
      {"game/sub/AbsIn", "mine"},  // from the top: walked again from the root, not from "sub"
      {"game/sub/AbsRoot/sub/mine.txt", "mine"},
      {"game/AbsUpOut", nullptr},
      {"game/AbsOut", nullptr},
      {"game/RelOut", nullptr},
      {"game/SubRelOut", nullptr},
      {"game/Backslash", nullptr},
      {"game/BackslashAbs", nullptr},
      {"game/Top" + real_ + "/out/x.txt", nullptr},
      {"game/Top" + real_ + "/game/sub/mine.txt", nullptr},  // leaves by the top even to come back
      {"game/Up/out/x.txt", nullptr},
      {"game/Up/OUT/deep/Y.txt", nullptr},
      {"game/DirOut/x.txt", nullptr},
      {"game/diROUT/DEEP/y.txt", nullptr},
      {"game/SubUp/../out/x.txt", nullptr},
      {"game/sub/AbsRoot/../out/x.txt", nullptr},
      {"game/Self", nullptr},  // a folder
      {"game/SelfAbs", nullptr},
      {"game/LoopA", nullptr},
      {"game/Dangling", nullptr},
      {"game/Long0", nullptr},
      {"game/Chain41-0", nullptr},
      {"game/FIFO", nullptr},
      {"game/ToFifo", nullptr},
      {"game/Zero", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> got = ReadVia(c.path);
    if (c.text) {
      EXPECT_EQ(got, std::optional<std::string>(c.text));
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
    // A copy reads as the open does.
    const bool copied = CopyFileW(W(c.path).c_str(), W("game/copy.txt").c_str(), FALSE);
    EXPECT_EQ(copied, c.text != nullptr);
    if (copied && c.text) {
      EXPECT_EQ(Get("game/copy.txt"), c.text);
    }
  }
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// The same links as places to write: one that ends inside is written through and stays, one that
// leads out (or nowhere, or in a loop) is replaced by the file, and a folder on the way that leads
// out takes nothing, whichever function writes.
TEST_F(Beneath, HostileLinkTargetsTakeNoWriteOutside) {
  HostileLinks();
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");

  ASSERT_TRUE(Replace("game/DBL", "through"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/game/Dbl"));
  EXPECT_EQ(Get("game/sub/mine.txt"), "through");

  for (const char* name : {"AbsOut", "AbsUpOut", "RelOut", "SubRelOut", "LoopA", "DanglingOut", "Long0"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string("game/") + name;
    ASSERT_TRUE(Replace(path, "own"));
    EXPECT_FALSE(fs::is_symlink(root_ + "/" + path));
    EXPECT_EQ(Get(path), "own");
  }
  // An open that makes the file, and an append, replace such a link too.
  Link("../out/x.txt", "game/Made");
  Link("../out/x.txt", "game/Appended");
  EXPECT_TRUE(WriteOpen("game/made", CREATE_ALWAYS, "made"));
  EXPECT_TRUE(WriteOpen("game/APPENDED", OPEN_ALWAYS, "appended"));
  EXPECT_FALSE(fs::is_symlink(root_ + "/game/Made"));
  EXPECT_EQ(ReadVia("game/Made"), std::optional<std::string>("made"));
  EXPECT_EQ(ReadVia("game/Appended"), std::optional<std::string>("appended"));
  Link("../out/x.txt", "game/Kept");
  EXPECT_FALSE(WriteOpen("game/Kept", TRUNCATE_EXISTING, "no"));
  EXPECT_FALSE(WriteOpen("game/Kept", OPEN_EXISTING, "no"));

  // Folders on the way that lead out take nothing.
  Put("game/sub/move.txt", "move");
  for (const std::string& folder : std::vector<std::string>{"game/DirOut", "game/Up/out", "game/Top" + real_ + "/out", "game/dirout/deep"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(Replace(folder + "/x.txt", "no"));
    EXPECT_FALSE(Replace(folder + "/z.txt", "no"));
    EXPECT_FALSE(WriteOpen(folder + "/z.txt", CREATE_ALWAYS, "no"));
    EXPECT_FALSE(WriteOpen(folder + "/x.txt", OPEN_ALWAYS, "no"));
    EXPECT_FALSE(CreateDirectoryW(W(folder + "/made").c_str(), nullptr));
    EXPECT_FALSE(VzCreateFoldersW(W(folder + "/a/b").c_str()));
    EXPECT_FALSE(CopyFileW(W("game/sub/move.txt").c_str(), W(folder + "/c.txt").c_str(), FALSE));
    EXPECT_FALSE(MoveFileW(W("game/sub/move.txt").c_str(), W(folder + "/m.txt").c_str()));
    EXPECT_FALSE(MoveFileExW(W("game/sub/move.txt").c_str(), W(folder + "/x.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(W(folder + "/x.txt").c_str()));
    // Nor is the free space of the disk they lead to told.
    LARGE_INTEGER free;
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(folder).c_str(), &free, nullptr, nullptr));
  }
  EXPECT_EQ(Get("game/sub/move.txt"), "move");
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// ".." in the path itself: what climbs back inside is found, what climbs past the root is not,
// however it is spelled.
TEST_F(Beneath, ClimbsPastTheRootInThePathFail) {
  Roots({root_ + "/game/"});
  const auto outBefore = Snapshot(root_ + "/out");
  EXPECT_EQ(ReadVia("game/sub/../SUB/./mine.txt"), std::optional<std::string>("mine"));
  for (const std::string& path : std::vector<std::string>{"game/../out/x.txt", "game/sub/../../out/x.txt", "game\\..\\out\\x.txt",
                                  "game/./sub/.././../out/deep/y.txt", "game/sub/../../../" + real_.substr(1) + "/out/x.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadVia(path).has_value());
    EXPECT_FALSE(Replace(path, "no"));
    EXPECT_FALSE(WriteOpen(path, OPEN_ALWAYS, "no"));
    EXPECT_FALSE(DeleteFileW(W(path).c_str()));
    EXPECT_FALSE(VzCreateFoldersW(W(path + "2/a").c_str()));
  }
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// A path that goes down and comes back up to a root's own level is held by that root as it is
// without the detour: in a write folder inside the game folder, a link to a game file leads out of
// the write folder however its name is spelled, and a replace takes the link's place.
TEST_F(Beneath, AClimbBackToARootsOwnLevelStaysInThatRoot) {
  fs::create_directories(root_ + "/game/sub/deep");
  Put("game/data.txt", "the game's");
  Roots({root_ + "/game", root_ + "/game/sub"});
  for (const char* path : {"game/sub/Up.txt", "game/sub/deep/../Up.txt", "game/SUB/./Deep/../up.TXT"}) {
    SCOPED_TRACE(path);
    Link("../data.txt", "game/sub/Up.txt");
    EXPECT_FALSE(ReadVia(path).has_value());
    ASSERT_TRUE(Replace(path, "own"));
    EXPECT_FALSE(fs::is_symlink(root_ + "/game/sub/Up.txt"));
    EXPECT_EQ(Get("game/sub/Up.txt"), "own");
    EXPECT_EQ(Get("game/data.txt"), "the game's");
    fs::remove(root_ + "/game/sub/Up.txt");
  }
}

// A path that climbs out of a root inside another (the write folder inside the game folder) is held
// by the outer one: what it names there is read and written.
TEST_F(Beneath, AClimbOutOfANestedRootIsHeldByTheOuterOne) {
  fs::create_directories(root_ + "/game/Save");
  Put("game/data.txt", "the game's");
  Roots({root_ + "/game", root_ + "/game/Save"});
  for (const char* path : {"game/Save/../data.txt", "game/save/..\\DATA.txt", "game/Save/./../sub/../data.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadVia(path), std::optional<std::string>("the game's"));
  }
  ASSERT_TRUE(Replace("game/Save/../new.txt", "new"));
  EXPECT_EQ(Get("game/new.txt"), "new");
  EXPECT_FALSE(fs::exists(root_ + "/game/Save/new.txt"));
}

// The folder at a root's name traded for another between two uses (moved away and another made in
// its place, or a link put there): the root is the folder at its name now, a link there is none,
// and the folder that went away is never read or written again.
TEST_F(Beneath, ARootTradedForAnotherFolderIsNeverTakenForIt) {
  Roots({root_ + "/game"});
  ASSERT_EQ(ReadVia("game/sub/mine.txt"), std::optional<std::string>("mine"));
  fs::rename(root_ + "/game", root_ + "/was");
  fs::create_directories(root_ + "/game/sub");
  Put("game/sub/mine.txt", "new");
  EXPECT_EQ(ReadVia("game/sub/mine.txt"), std::optional<std::string>("new"));
  ASSERT_TRUE(Replace("game/a.sav", "saved"));
  EXPECT_EQ(Get("game/a.sav"), "saved");
  const auto wasBefore = Snapshot(root_ + "/was");
  EXPECT_EQ(wasBefore, (std::map<std::string, std::string>{{"sub", "<folder>"}, {"sub/mine.txt", "mine"}}));

  fs::rename(root_ + "/game", root_ + "/was2");
  Link(real_ + "/out", "game");
  const auto was2Before = Snapshot(root_ + "/was2");
  const auto outBefore = Snapshot(root_ + "/out");
  EXPECT_FALSE(ReadVia("game/sub/mine.txt").has_value());
  EXPECT_FALSE(ReadVia("game/x.txt").has_value());
  Replace("game/b.sav", "no");
  Replace("game/sub/mine.txt", "no");
  EXPECT_EQ(Snapshot(root_ + "/was"), wasBefore);
  EXPECT_EQ(Snapshot(root_ + "/was2"), was2Before);
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// A folder asked where a file, a link out or a link to nothing stands is not made, and the call says
// why; what stands there and what a link leads to stay as they were (a link to nothing is not made
// to lead somewhere).
TEST_F(Beneath, AFolderAskedWhereAFileOrALinkOutStandsFails) {
  Link("../out", "game/DirOut");
  Link("../out/x.txt", "game/Out.txt");
  Link("sub/made", "game/Dangling");
  Roots({root_ + "/game"});
  const auto gameBefore = Snapshot(root_ + "/game");
  const auto outBefore = Snapshot(root_ + "/out");
  for (const char* path : {"game/sub/mine.txt", "game/SUB/MINE.TXT", "game/DirOut", "game/dirout/", "game/out.txt",
                           "game/Dangling", "game/DANGLING/"}) {
    SCOPED_TRACE(path);
    SetLastError(0);
    EXPECT_FALSE(VzCreateFoldersW(W(path).c_str()));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  }
  EXPECT_EQ(Snapshot(root_ + "/game"), gameBefore);
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// A pipe where a file is read (a song, here) is refused at once, also while a writer holds it open
// with a whole song waiting in it: it is no file, and a read of it could wait without end.
TEST_F(Beneath, APipeIsNeverReadAsAFileNorWaitedFor) {
  const char bytes[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                        0, char(0x90), 60, 64, 96, char(0x80), 60, 64, 0, char(0xFF), 0x2F, 0};
  const std::string song(bytes, sizeof bytes);
  Put("game/sub/song.mid", song);
  const std::string pipe = root_ + "/game/sub/pipe.mid";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  Roots({root_ + "/game"});
  EXPECT_EQ(SMP4AddListFromFileA((root_ + "/game/SUB/Song.mid").c_str(), 1, 1), 0);
  const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, song.data(), song.size()), ssize_t(song.size()));
  {
    const vztest::HangGuard guard("a song read from a pipe", std::chrono::seconds(60));
    EXPECT_EQ(SMP4AddListFromFileA(pipe.c_str(), 1, 2), -1);
    EXPECT_EQ(SMP4AddListFromFileA((root_ + "/game/sub/PIPE.mid").c_str(), 1, 2), -1);
  }
  close(writer);
  SMP4ClearList();
}

// Names that differ only in letter case: the exact spelling wins, another one finds one of them
// (always the same), and neither way leads out.
TEST_F(Beneath, CaseTwinsNeverLeadOut) {
  fs::create_directories(root_ + "/game/Save");
  Put("game/Save/a.sav", "mine");
  Put("out/a.sav", "theirs");
  Link("../out", "game/SAVE");
  Put("game/data.txt", "mine");
  Link("../out/x.txt", "game/DATA.txt");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");

  EXPECT_EQ(ReadVia("game/data.txt"), std::optional<std::string>("mine"));
  EXPECT_FALSE(ReadVia("game/DATA.txt").has_value());
  EXPECT_EQ(ReadVia("game/Save/a.sav"), std::optional<std::string>("mine"));
  EXPECT_FALSE(ReadVia("game/SAVE/a.sav").has_value());
  for (const char* path : {"game/Data.TXT", "game/save/a.sav", "game/sAVE/A.SAV"}) {
    SCOPED_TRACE(path);
    const std::optional<std::string> first = ReadVia(path);
    EXPECT_NE(first, std::optional<std::string>("theirs"));
    EXPECT_EQ(ReadVia(path), first);
  }
  Replace("game/save/b.sav", "own");
  Replace("game/Data.TXT", "own");
  WriteOpen("game/save/c.sav", CREATE_ALWAYS, "own");
  VzCreateFoldersW(W("game/save/slot/a").c_str());
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// The root named in another way than it was given (relative for absolute and back, another letter
// case, a climb back into it, its real path for a path through a link, relative from a folder below
// it) is the same folder: its
// links hold all the same.
TEST_F(Beneath, RootSpelledAnotherWayKeepsItsRule) {
  Link("../out/x.txt", "game/Out.txt");
  Link("../out", "game/DirOut");
  Link("game", "alias");
  ASSERT_TRUE(temp_.Enter());
  const auto outBefore = Snapshot(root_ + "/out");
  struct Case {
    std::string root;   // as set
    std::string game;   // the same folder as a path names it
    std::string in;     // the current folder, below the test's folder
  } cases[] = {
      {"game/", root_ + "/game/", ""},
      {root_ + "/game/", "game/", ""},
      {root_ + "/game/", root_ + "/GAME/", ""},
      {"game", "Game/", ""},
      {"game", "out/../game/", ""},
      {"", root_ + "/game/", "game"},  // the current folder as the root
      {"", "./", "game"},
      {"", "../game/", "game"},
      {root_ + "/game/", "../", "game/sub"},  // from a folder below the root
      {root_ + "/alias", real_ + "/game/", ""},  // set through a link, named by its real path
      {"alias", "game/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " named " + c.game + " in " + c.in);
    ASSERT_EQ(chdir((root_ + "/" + c.in).c_str()), 0);
    Roots({c.root});
    EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(c.game + "Out.txt")).has_value());
    EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(c.game + "DirOut/x.txt")).has_value());
    const std::u16string write = Path_Utf8ToUtf16(c.game + "DirOut/x.txt");
    EXPECT_FALSE(VzReplaceFileW(write.c_str(), "no", 2, 0));
    EXPECT_EQ(ReadVia(Path_Utf8ToUtf16(c.game + "sub/MINE.txt")), std::optional<std::string>("mine"));
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
  }
}

// A write folder inside the game folder (or the game folder inside the write folder) is opened
// when the roots are set; what a second process puts at its name later is a link like any other.
TEST_F(Beneath, NestedRootTradedForALinkOutTakesNoWrite) {
  for (const bool writeInside : {true, false}) {
    SCOPED_TRACE(writeInside ? "write folder in the game folder" : "game folder in the write folder");
    const std::string outer = writeInside ? "game" : "save", inner = outer + "/inner";
    fs::create_directories(root_ + "/" + inner);
    Roots({root_ + "/" + outer, root_ + "/" + inner});
    ASSERT_TRUE(Replace(inner + "/a.sav", "first"));
    EXPECT_EQ(Get(inner + "/a.sav"), "first");
    const auto outBefore = Snapshot(root_ + "/out");

    // Another program trades the inner folder for a link out.
    fs::rename(root_ + "/" + inner, root_ + "/" + outer + "/was");
    Link(real_ + "/out", inner);
    Replace(inner + "/b.sav", "second");
    WriteOpen(inner + "/c.sav", CREATE_ALWAYS, "third");
    VzCreateFoldersW(W(inner + "/made").c_str());
    EXPECT_FALSE(ReadVia(inner + "/x.txt").has_value());
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
    // Set anew with the link in place: the inner root is found from the outer one, so not at all.
    VzSetFileRootsW(nullptr, 0);
    Roots({root_ + "/" + outer, root_ + "/" + inner});
    Replace(inner + "/d.sav", "fourth");
    EXPECT_FALSE(ReadVia(inner + "/x.txt").has_value());
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
    fs::remove_all(root_ + "/out/b.sav");
    fs::remove_all(root_ + "/out/c.sav");
    fs::remove_all(root_ + "/out/made");
    fs::remove_all(root_ + "/out/d.sav");
    fs::remove(root_ + "/" + inner);
    fs::remove_all(root_ + "/" + outer + "/was");
    VzSetFileRootsW(nullptr, 0);
  }
}

// A root whose folder has gone (a folder above it traded for a link by another program) receives
// nothing, not even the folders a save makes, also when the roots are set again; one that was not
// there when it was set holds nothing either: a root is a folder opened, never one made by name.
TEST_F(Beneath, ARootThatHasGoneIsNotMadeAgain) {
  fs::create_directories(root_ + "/p/g");
  Roots({root_ + "/p/g"});
  ASSERT_TRUE(VzCreateFoldersW(W("p/g/Save").c_str()));
  const auto outBefore = Snapshot(root_ + "/out");
  fs::rename(root_ + "/p", root_ + "/was");
  Link(real_ + "/out", "p");
  for (int set = 0; set < 2; ++set) {
    if (set == 1) Roots({root_ + "/p/g"});
    EXPECT_FALSE(VzCreateFoldersW(W("p/g/Save").c_str()));
    EXPECT_FALSE(CreateDirectoryW(W("p/g").c_str(), nullptr));
    EXPECT_FALSE(Replace("p/g/Save/a.sav", "save"));
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
  }
  Roots({root_ + "/new/w"});
  EXPECT_FALSE(VzCreateFoldersW(W("new/w/Save").c_str()));
  EXPECT_FALSE(CreateDirectoryW(W("new/w").c_str(), nullptr));
  EXPECT_FALSE(Replace("new/w/a.sav", "save"));
  EXPECT_FALSE(fs::exists(root_ + "/new"));
}

// Under no root, folders are made where the path leads by name, as before: a climb above the
// current folder, a link to a folder named from the top.
TEST_F(Beneath, FoldersUnderNoRootAreMadeByName) {
  Link(real_ + "/out", "game/Abs");
  ASSERT_TRUE(temp_.Enter());
  ASSERT_EQ(chdir("game"), 0);
  EXPECT_TRUE(VzCreateFoldersW(u"sub/a"));
  EXPECT_TRUE(fs::is_directory(root_ + "/game/sub/a"));
  EXPECT_TRUE(VzCreateFoldersW(u"../made/a"));
  EXPECT_TRUE(fs::is_directory(root_ + "/made/a"));
  EXPECT_TRUE(VzCreateFoldersW(u"Abs/b"));
  EXPECT_TRUE(fs::is_directory(root_ + "/out/b"));
  EXPECT_TRUE(VzCreateFoldersW(Path_Utf8ToUtf16(root_ + "/game/Abs/c").c_str()));
  EXPECT_TRUE(fs::is_directory(root_ + "/out/c"));
}

// A folder that another process takes away each time it is made: the walk that makes it gives up
// after a few tries instead of making it without end.
TEST_F(Beneath, FolderTakenAwayAsOftenAsMadeEndsTheWalk) {
  Roots({root_ + "/game"});
  static int made;
  made = 0;
  Path_SetFolderMadeHook([](int folder, const char* name) {
    ++made;
    unlinkat(folder, name, AT_REMOVEDIR);
  });
  EXPECT_FALSE(VzCreateFoldersW(W("game/sub/gone/a").c_str()));
  Path_SetFolderMadeHook(nullptr);
  EXPECT_GT(made, 1);
  EXPECT_FALSE(fs::exists(root_ + "/game/sub/gone"));
  EXPECT_TRUE(VzCreateFoldersW(W("game/sub/gone/a").c_str()));
  EXPECT_TRUE(fs::is_directory(root_ + "/game/sub/gone/a"));
}

// A listing shows what the open finds: no link that leads out, nothing of what it leads to; a
// folder named by a climb or by a link to it is listed as the folder. So does a search for one
// name (no listing then).
TEST_F(Beneath, ListingsShowWhatTheOpenFinds) {
  Put("out/big.txt", std::string(5000, 'x'));
  Link("../out/big.txt", "game/Out.txt");
  Link("../../out/big.txt", "game/sub/Up.txt");
  Link("../../out", "game/sub/UpDir");
  Link(".", "game/sub/Here");
  Link("..", "game/sub/Parent");
  Roots({root_ + "/game"});
  // Below the root: as the open finds it.
  EXPECT_TRUE(Listed("game/sub/Up.txt").empty());
  EXPECT_TRUE(Listed("game/sub/UpDir/*").empty());
  const std::vector<std::string> sub = Listed("game/SUB/*");
  EXPECT_EQ(std::count(sub.begin(), sub.end(), "Up.txt"), 0);
  EXPECT_EQ(std::count(sub.begin(), sub.end(), "UpDir"), 0);
  EXPECT_EQ(std::count(sub.begin(), sub.end(), "mine.txt"), 1);
  // The root itself.
  EXPECT_TRUE(Listed("game/Out.txt").empty());
  const std::vector<std::string> all = Listed("game/*");
  EXPECT_EQ(std::count(all.begin(), all.end(), "Out.txt"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "sub"), 1);
  // Folders named by a climb or a link to "." or "..", all inside.
  for (const char* folder : {"game/sub/Here", "game/sub/deep/..", "game/sub/Parent/sub", "game/sub/.."}) {
    SCOPED_TRACE(folder);
    fs::create_directories(root_ + "/game/sub/deep");
    const std::vector<std::string> names = Listed(std::string(folder) + "/*");
    EXPECT_FALSE(names.empty());
  }
  EXPECT_EQ(std::count(sub.begin(), sub.end(), "Here"), 1);
  EXPECT_EQ(std::count(sub.begin(), sub.end(), "Parent"), 1);

  // One name: its spelling on disk, what a link inside leads to, a folder as such; a link out,
  // a missing name or folder, nothing.
  Link("sub/mine.txt", "game/In.txt");
  struct Case {
    const char* pattern;
    const char* name;  // null: none, with `error`
    DWORD size;
    bool folder;
    DWORD error;
  } cases[] = {
      {"game/sub/MINE.TXT", "mine.txt", 4, false, 0},
      {"game/in.TXT", "In.txt", 4, false, 0},
      {"game/SUB", "sub", 0, true, 0},
      {"game/sub/here", "Here", 0, true, 0},
      {"game/sub/Parent", "Parent", 0, true, 0},
      {"game/OUT.txt", nullptr, 0, false, ERROR_FILE_NOT_FOUND},
      {"game/sub/UpDir", nullptr, 0, false, ERROR_FILE_NOT_FOUND},
      {"game/none.txt", nullptr, 0, false, ERROR_FILE_NOT_FOUND},
      {"game/none/x.txt", nullptr, 0, false, ERROR_PATH_NOT_FOUND},
      {"game/sub/UpDir/big.txt", nullptr, 0, false, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(W(c.pattern).c_str(), &data);
    if (!c.name) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Path_Utf16ToUtf8(data.cFileName), c.name);
    EXPECT_EQ(data.nFileSizeLow, c.size);
    EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, c.folder);
    EXPECT_FALSE(FindNextFileW(h, &data));
    FindClose(h);
  }
}

// A replace that fails leaves the old file and no temporary file; a temporary name already taken
// (by a link out, by what an earlier run left) is no hindrance and nothing is written through it.
TEST_F(Beneath, FailedReplacesLeaveNothingBehind) {
  Put("game/a.sav", "old");
  Link("sub/mine.txt", "game/In.sav");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");
  const auto subBefore = Snapshot(root_ + "/game/sub");
  // Twice: the first replace in a folder makes its file by name, the next one takes the one made ahead.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    File_SetWriteLimit(2);
    EXPECT_FALSE(Replace("game/a.sav", "new content"));
    EXPECT_FALSE(Replace("game/in.sav", "new content"));
    File_SetWriteLimit(-1);
    File_FinishDeferredCloses();
    EXPECT_EQ(Get("game/a.sav"), "old");
    EXPECT_EQ(Snapshot(root_ + "/game/sub"), subBefore);
    EXPECT_FALSE(fs::exists(root_ + "/game/a.sav.tmp"));
  }
  EXPECT_TRUE(fs::is_symlink(root_ + "/game/In.sav"));

  Link("../out/x.txt", "game/a.sav.tmp");
  Put("game/sub/mine.txt.tmp", "left by an earlier run");
  ASSERT_TRUE(Replace("game/a.sav", "new"));
  ASSERT_TRUE(Replace("game/In.sav", "through"));
  File_FinishDeferredCloses();
  EXPECT_EQ(Get("game/a.sav"), "new");
  EXPECT_EQ(Get("game/sub/mine.txt"), "through");
  EXPECT_FALSE(fs::exists(root_ + "/game/a.sav.tmp"));
  EXPECT_FALSE(fs::exists(root_ + "/game/sub/mine.txt.tmp"));
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// Every call gives back the descriptors it took, on its failures too.
TEST_F(Beneath, NoDescriptorIsKept) {
  Link("../out/x.txt", "game/Out.txt");
  Link("../out", "game/DirOut");
  Link("LoopB", "game/LoopA");
  Link("LoopA", "game/LoopB");
  Link("sub/mine.txt", "game/In.txt");
  fs::create_directories(root_ + "/game/Deep/a/b/c/d/e/f/g");
  Put("game/Deep/a/b/c/d/e/f/g/h.txt", "h");
  Roots({root_ + "/game", root_ + "/game/sub"});
  auto round = [&](int i) {
    const std::string n = std::to_string(i % 7);
    ReadVia("game/OUT.txt");
    ReadVia("game/dirout/x.txt");
    ReadVia("game/LoopA");
    ReadVia("game/in.TXT");
    ReadVia("game/deep/A/b/C/d/E/f/G/H.txt");
    ReadVia("game/../out/x.txt");
    ReadVia("game/missing/x.txt");
    Replace("game/save" + n + ".sav", "save");
    Replace("game/In.txt", "mine");
    Replace("game/DirOut/x.txt", "no");
    WriteOpen("game/sub/log.txt", OPEN_ALWAYS, "log");
    CopyFileW(W("game/in.txt").c_str(), W("game/copy" + n + ".txt").c_str(), FALSE);
    CopyFileW(W("game/out.txt").c_str(), W("game/copy.txt").c_str(), FALSE);
    Put("game/moved.txt", "m");
    MoveFileExW(W("game/MOVED.txt").c_str(), W("game/target.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
    MoveFileW(W("game/target.txt").c_str(), W("game/DirOut/t.txt").c_str());
    VzCreateFoldersW(W("game/made/" + n + "/x").c_str());
    VzCreateFoldersW(W("game/DirOut/made").c_str());
    CreateDirectoryW(W("game/dir" + n).c_str(), nullptr);
    RemoveDirectoryW(W("game/Dir" + n).c_str());
    DeleteFileW(W("game/Copy" + n + ".txt").c_str());
    Listed("game/sub/*");
    Listed("game/deep/a/*");
    Listed("game/DirOut/*");
  };
  round(0);  // the helper thread and its file made ahead come to stay
  File_FinishDeferredCloses();
  const int before = OpenDescriptors();
  for (int i = 1; i < 300; ++i) round(i);
  File_FinishDeferredCloses();
  EXPECT_EQ(OpenDescriptors(), before);
}

// A second thread trades a folder on the way for a link out, and for a file, at every moment while
// the file functions write and read below it (and then a file for a link out): what they read is
// never from outside, and nothing lands outside.
TEST_F(Beneath, FoldersTradedMidWalkNeverLeadOut) {
  Put("game/sub/x.txt", "mine");
  fs::create_directories(root_ + "/game/sub/deep");
  Put("game/sub/deep/y.txt", "mine too");
  Put("game/plain", "a file");
  Link(real_ + "/out", "game/swap");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");

  for (const char* other : {"game/swap", "game/plain"}) {
    SCOPED_TRACE(other);
    std::atomic<bool> stop{false};
    const std::string a = root_ + "/game/sub", b = root_ + "/" + other;
    std::thread trader([&] {
      while (!stop.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    });
    int readMine = 0;
    for (int i = 0; i < 400; ++i) {
      for (const char* path : {"game/sub/x.txt", "game/SUB/x.txt", "game/sub/deep/y.txt"}) {
        const std::optional<std::string> got = ReadVia(path);
        if (got) {
          EXPECT_TRUE(*got == "mine" || *got == "mine too") << *got;
          ++readMine;
        }
      }
      Replace("game/sub/x.txt", "mine");
      Replace("game/sub/new.txt", "new");
      WriteOpen("game/sub/deep/made.txt", CREATE_ALWAYS, "made");
      WriteOpen("game/Sub/x.txt", OPEN_ALWAYS, "");
      VzCreateFoldersW(W("game/sub/d/e").c_str());
      CreateDirectoryW(W("game/sub/c").c_str(), nullptr);
      if (CopyFileW(W("game/sub/x.txt").c_str(), W("game/copy.txt").c_str(), FALSE)) {
        EXPECT_EQ(Get("game/copy.txt"), "mine");
      }
      Listed("game/sub/*");
    }
    stop = true;
    trader.join();
    // Where the trade stopped: put back.
    if (!fs::is_directory(root_ + "/game/sub") || fs::is_symlink(root_ + "/game/sub"))
      renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
    EXPECT_GT(readMine, 0);
  }

  // The file itself traded for a link out: read and copied only as the file.
  Link(real_ + "/out/x.txt", "game/sub/xout");
  std::atomic<bool> stop{false};
  const std::string a = root_ + "/game/sub/x.txt", b = root_ + "/game/sub/xout";
  std::thread trader([&] {
    while (!stop.load()) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  for (int i = 0; i < 1000; ++i) {
    const std::optional<std::string> got = ReadVia("game/sub/X.txt");
    if (got) {
      EXPECT_EQ(*got, "mine");
    }
    if (CopyFileW(W("game/sub/x.txt").c_str(), W("game/copy.txt").c_str(), FALSE)) {
      EXPECT_EQ(Get("game/copy.txt"), "mine");
    }
  }
  stop = true;
  trader.join();
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// Threads share the file functions (each its own files, and one shared), while another sets the
// same roots again and again.
TEST_F(Beneath, ThreadsShareTheFileFunctions) {
  Link("../out", "game/DirOut");
  Link("../out/x.txt", "game/Out.txt");
  Roots({root_ + "/game", root_ + "/game/sub"});
  const auto outBefore = Snapshot(root_ + "/out");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  const std::u16string game = W("game"), sub = W("game/sub");
  std::thread setter([&] {
    const LPCWSTR roots[] = {game.c_str(), sub.c_str()};
    while (!stop.load()) VzSetFileRootsW(roots, 2);
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      const std::string own = "game/T" + std::to_string(t);
      const std::string text = "thread " + std::to_string(t);
      for (int i = 0; i < 150; ++i) {
        if (!VzCreateFoldersW(W(own + "/a/b").c_str())) ++wrong;
        if (!Replace(own + "/a/b/f.txt", text)) ++wrong;
        if (ReadVia(own + "/A/B/F.TXT") != std::optional<std::string>(text)) ++wrong;
        if (ReadVia("game/out.txt") || ReadVia("game/dirout/x.txt")) ++wrong;
        if (Replace("game/dirout/x.txt", text)) ++wrong;
        if (ReadVia("game/SUB/mine.txt") != std::optional<std::string>("mine")) ++wrong;
        if (Listed(own + "/a/b/*").size() != 3) ++wrong;  // ".", ".." and the file
      }
    });
  }
  for (std::thread& w : workers) w.join();
  stop = true;
  setter.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// Threads that replace one file at once: each replace puts a whole file in place or fails, and a
// reader sees one of the whole texts, never a part of one.
// Replaces of one file on several threads each write a file of their own: a reader sees one whole
// text or another, never a mix, and no temporary file stays. A name at the longest a folder takes
// leaves no room for a suffix: its temporary name is cut, and the replace works all the same.
TEST_F(Beneath, ConcurrentReplacesNeverTearAFile) {
  Roots({root_ + "/game"});
  const std::string texts[] = {std::string(200000, 'a'), std::string(300000, 'b'), std::string(250000, 'c')};
  Replace("game/shared.txt", texts[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::optional<std::string> got = ReadVia("game/shared.txt");
      if (!got || (*got != texts[0] && *got != texts[1] && *got != texts[2])) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 3; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) Replace("game/shared.txt", texts[t]);
    });
  for (std::thread& w : writers) w.join();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  std::string longest;
  while (longest.size() + 2 <= NAME_MAX) longest += "\xc3\xa9";  // two bytes a character
  longest += "s";
  ASSERT_EQ(longest.size(), size_t(NAME_MAX));
  ASSERT_TRUE(Replace("game/" + longest, "long"));
  ASSERT_TRUE(Replace("game/" + longest, "longer"));
  EXPECT_EQ(Get("game/" + longest), "longer");
  File_FinishDeferredCloses();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ + "/game")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shared.txt", "sub", longest}));
}

// What is inside is decided by where a link's walk lands, not by how its target is spelled: a target
// that names a place inside another way (through a linked folder above the root, climbing out and
// back in) is read and written through; one that ends outside is not, and outside a target's names
// are taken only as spelled.
TEST_F(Beneath, LinksAreInsideWhereTheyLand) {
  // The games' folder lies on another disk, and the player's home names it through a link.
  fs::create_directories(root_ + "/disk/Games/g/real");
  fs::create_directories(root_ + "/home");
  Link("../disk/Games", "home/Games");
  Put("disk/Games/g/real/in.txt", "inside");
  const std::string g = "disk/Games/g/";
  Link(real_ + "/home/Games/g/real/in.txt", g + "ViaHome.txt");
  Link(real_ + "/home/Games/g/real", g + "ViaHomeDir");
  Link("../g/real/in.txt", g + "Climb.txt");
  Link("real/../../g/real/in.txt", g + "ClimbDeep.txt");
  Link(real_ + "/out/../disk/Games/g/real/in.txt", g + "PassOut.txt");
  Link("../../../out/x.txt", g + "Out.txt");
  Link("../G/real/in.txt", g + "WrongCase.txt");
  Link("..", g + "Up");
  Roots({real_ + "/disk/Games/g"});  // as the start finds it: by its real path
  const auto outBefore = Snapshot(root_ + "/out");

  struct Case {
    std::string path;
    const char* text;  // null: not read
  } cases[] = {
      {"ViaHome.txt", "inside"}, {"viahomedir/IN.txt", "inside"}, {"Climb.txt", "inside"},
      {"CLIMBDEEP.txt", "inside"}, {"PassOut.txt", "inside"}, {"Out.txt", nullptr},
      {"WrongCase.txt", nullptr}, {"Up/g/real/in.txt", nullptr},  // the path's own names never leave
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<std::string> got = ReadVia(g + c.path);
    if (c.text) {
      EXPECT_EQ(got, std::optional<std::string>(c.text));
    } else {
      EXPECT_FALSE(got.has_value()) << *got;
    }
  }
  const std::vector<std::string> listed = Listed(g + "*.txt");
  for (const char* name : {"ViaHome.txt", "Climb.txt", "PassOut.txt"})
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "Out.txt"), listed.end());

  // Written through: the links stay and their target takes the text.
  for (const std::string name : {"ViaHome.txt", "Climb.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Replace(g + name, "through " + name));
    EXPECT_TRUE(fs::is_symlink(root_ + "/" + g + name));
    EXPECT_EQ(Get(g + "real/in.txt"), "through " + name);
  }
  EXPECT_TRUE(WriteOpen(g + "ViaHomeDir/made.txt", CREATE_ALWAYS, "made"));
  EXPECT_EQ(Get(g + "real/made.txt"), "made");
  ASSERT_TRUE(Replace(g + "Out.txt", "own"));
  EXPECT_FALSE(fs::is_symlink(root_ + "/" + g + "Out.txt"));
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// Another mount of the folder above the game is the same folder: a link naming a file inside
// through it is read and written through. Mounted in a child of its own (where mounts are allowed),
// so the mount goes with it.
TEST_F(Beneath, ALinkThroughAnotherMountOfTheFolderIsInside) {
  fs::create_directories(root_ + "/disk/g/real");
  fs::create_directories(root_ + "/mnt");
  Put("disk/g/real/in.txt", "inside");
  Link(real_ + "/mnt/g/real/in.txt", "disk/g/ViaMount.txt");
  Link(real_ + "/mnt/g/real", "disk/g/ViaMountDir");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: no mount here; 1: a check failed.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((real_ + "/disk").c_str(), (real_ + "/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
      _exit(2);
    const std::u16string game = Path_Utf8ToUtf16(real_ + "/disk/g");
    LPCWSTR roots[] = {game.c_str()};
    if (!VzSetFileRootsW(roots, 1)) _exit(1);
    const bool read = ReadVia("disk/g/ViaMount.txt") == std::optional<std::string>("inside") &&
                      ReadVia("disk/g/viamountdir/IN.txt") == std::optional<std::string>("inside");
    const bool written = Replace("disk/g/ViaMount.txt", "through") && fs::is_symlink(root_ + "/disk/g/ViaMount.txt") &&
                         Get("disk/g/real/in.txt") == "through";
    _exit(read && written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Get("disk/g/real/in.txt"), "through");
}

// A name there only in other letter cases takes one that is no link, else a link that leads inside;
// the exact name is always the one taken.
TEST_F(Beneath, TwinsInLetterCaseTakeTheOneThatStaysInside) {
  Put("game/a.txt", "mine");
  Link("../out/x.txt", "game/A.txt");
  Link("../out/x.txt", "game/B.txt");
  Link("sub/mine.txt", "game/b.TXT");
  fs::create_directories(root_ + "/game/Save");
  Put("game/Save/s.sav", "saved");
  Link("../out", "game/SAVE");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");
  EXPECT_EQ(ReadVia("game/A.TXT"), std::optional<std::string>("mine"));
  EXPECT_FALSE(ReadVia("game/A.txt").has_value());  // the exact name, which leads out
  EXPECT_EQ(ReadVia("game/B.Txt"), std::optional<std::string>("mine"));
  EXPECT_EQ(ReadVia("game/save/S.SAV"), std::optional<std::string>("saved"));
  ASSERT_TRUE(Replace("game/save/new.sav", "new"));
  EXPECT_EQ(Get("game/Save/new.sav"), "new");
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// A root whose own path holds "\": found as it is named, never as the folders "\" would part it into.
TEST_F(Beneath, BackslashInARootsPathIsACharacter) {
  const std::string named = real_ + "/a\\b/g";
  fs::create_directories(named + "/Data");
  fs::create_directories(real_ + "/a/b/g/Data");
  std::ofstream(named + "/Data/x.txt") << "right";
  std::ofstream(real_ + "/a/b/g/Data/x.txt") << "wrong";
  Roots({named + "/"});
  EXPECT_EQ(ReadVia(Path_Utf8ToUtf16(named + "/Data\\X.txt")), std::optional<std::string>("right"));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Path_Utf8ToUtf16(named).c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(Path_Utf16ToUtf8(data.cFileName), "g");
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  WCHAR real[4096];
  ASSERT_GT(VzGetRealPathW(Path_Utf8ToUtf16(named + "/Data/../Data").c_str(), real, 4096), 0u);
  EXPECT_EQ(Path_Utf16ToUtf8(real), named + "/Data");
}

// The game folder as the start takes it: the real path of the spelling given, from the current
// folder (as "Game -f" does), made a root with a "/" after it.
std::string StartedAs(const std::string& spelling) {
  WCHAR real[4096];
  if (VzGetRealPathW(Path_Utf8ToUtf16(spelling).c_str(), real, 4096) == 0) return std::string();
  const std::string folder = Path_Utf16ToUtf8(real);
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Spellings of a game folder with "\" where the folder has none name no folder at all: nothing is
// found in it, and nothing of what its links lead to is read or written, through any file function.
TEST_F(Beneath, AGameFolderSpelledWithBackslashesIsNoFolder) {
  fs::create_directories(root_ + "/Par/G/Data");
  Put("Par/G/Data/a.txt", "mine");
  Link("../../out/x.txt", "Par/G/Game.ini");
  Link("../../out", "Par/G/Save");
  Link("../../out/deep", "Par/G/Sub");
  Link("../../out/deep/y.txt", "Par/G/secret.txt");
  const auto outBefore = Snapshot(root_ + "/out");
  const auto gameBefore = Snapshot(root_ + "/Par");
  ASSERT_TRUE(temp_.Enter());
  const struct {
    std::string in, spelling;
  } cases[] = {
      {"", "Par/G\\"}, {"", "Par/G\\\\"}, {"", "Par/G/\\"}, {"", "Par/G\\."}, {"", "PAR/G\\"},
      {"", "Par\\G"}, {"", root_ + "/pAR/G\\"}, {"Par/G", ".\\"}, {"Par/G", "\\"}, {"Par/G/Data", "..\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling + " from " + c.in);
    ASSERT_EQ(chdir((root_ + "/" + c.in).c_str()), 0);
    const std::string folder = StartedAs(c.spelling);
    ASSERT_FALSE(folder.empty());
    Roots({folder});
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(Path_Utf8ToUtf16(folder).c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(Path_Utf8ToUtf16(folder + "Data").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(folder + "Data/a.txt")).has_value());
    EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(folder + "secret.txt")).has_value());
    EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(folder + "Game.ini")).has_value());
    VzReplaceFileW(Path_Utf8ToUtf16(folder + "Game.ini").c_str(), "settings", 8, 0);
    VzCreateFoldersW(Path_Utf8ToUtf16(folder + "Save").c_str());
    VzReplaceFileW(Path_Utf8ToUtf16(folder + "Save/SaveData01.sav").c_str(), "save", 4, 0);
    VzCreateFoldersW(Path_Utf8ToUtf16(folder + "Sub/made").c_str());
    HANDLE h = CreateFileW(Path_Utf8ToUtf16(folder + "Sub\\out.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    CopyFileW(Path_Utf8ToUtf16(folder + "secret.txt").c_str(), Path_Utf8ToUtf16(folder + "Data/leak.txt").c_str(), FALSE);
    DeleteFileW(Path_Utf8ToUtf16(folder + "Data/a.txt").c_str());
    EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
    EXPECT_EQ(Snapshot(root_ + "/Par"), gameBefore);
    VzSetFileRootsW(nullptr, 0);
  }
}

// Folders whose own names hold "\" (leading, trailing, doubled, or "g\.\h" beside "g/h") are
// folders like any other: their files are theirs, found in any letter case and with either
// separator below them, what is made goes into them, and their links out hold as anywhere.
TEST_F(Beneath, FoldersNamedWithBackslashesAreGameFolders) {
  const std::string names[] = {"\\lead", "trail\\", "a\\\\b", "g\\.\\h"};
  for (const std::string twin : {"lead", "trail", "a/b", "g/h"}) {
    fs::create_directories(root_ + "/" + twin + "/Data");
    Put(twin + "/Data/a.txt", "twin");
  }
  for (const std::string& name : names) {
    fs::create_directories(root_ + "/" + name + "/Data");
    Put(name + "/Data/a.txt", "own " + name);
    Link("../out/x.txt", name + "/Game.ini");
    Link("../out", name + "/Save");
  }
  const auto outBefore = Snapshot(root_ + "/out");
  for (const std::string& name : names) {
    for (const bool inside : {false, true}) {
      SCOPED_TRACE(name + (inside ? " started inside" : " named"));
      std::string folder;
      if (inside) {
        ASSERT_EQ(chdir((root_ + "/" + name).c_str()), 0);
        char cwd[PATH_MAX];
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        folder = std::string(cwd) + "/";
      } else {
        ASSERT_TRUE(temp_.Enter());
        folder = StartedAs(name);
      }
      ASSERT_EQ(folder, real_ + "/" + name + "/");
      Roots({folder});
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileW(Path_Utf8ToUtf16(folder.substr(0, folder.size() - 1)).c_str(), &data);
      ASSERT_NE(find, INVALID_HANDLE_VALUE);
      FindClose(find);
      EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      EXPECT_EQ(ReadVia(Path_Utf8ToUtf16(folder + "Data/a.txt")), std::optional<std::string>("own " + name));
      EXPECT_EQ(ReadVia(Path_Utf8ToUtf16(folder + "data\\A.TXT")), std::optional<std::string>("own " + name));
      EXPECT_FALSE(ReadVia(Path_Utf8ToUtf16(folder + "Game.ini")).has_value());
      EXPECT_TRUE(VzReplaceFileW(Path_Utf8ToUtf16(folder + "Game.ini").c_str(), "settings", 8, 0));
      EXPECT_TRUE(VzCreateFoldersW(Path_Utf8ToUtf16(folder + "Saves\\One").c_str()));
      EXPECT_TRUE(VzReplaceFileW(Path_Utf8ToUtf16(folder + "Saves/One/a.sav").c_str(), "save", 4, 0));
      EXPECT_EQ(Get(name + "/Saves/One/a.sav"), "save");
      EXPECT_FALSE(VzReplaceFileW(Path_Utf8ToUtf16(folder + "Save/b.sav").c_str(), "save", 4, 0));
      EXPECT_EQ(Get(name + "/Game.ini"), "settings");
      EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
      fs::remove(root_ + "/" + name + "/Game.ini");
      Link("../out/x.txt", name + "/Game.ini");
      VzSetFileRootsW(nullptr, 0);
    }
  }
  for (const std::string twin : {"lead", "trail", "a/b", "g/h"}) {
    EXPECT_EQ(Get(twin + "/Data/a.txt"), "twin");
    EXPECT_FALSE(fs::exists(root_ + "/" + twin + "/Game.ini"));
    EXPECT_FALSE(fs::exists(root_ + "/" + twin + "/Saves"));
  }
}

// A file the player named is the one at the path typed, wherever it lies: a link of the game's at
// that name (out, in, or nowhere) is replaced by the file and what it leads to is left alone; a link
// of the game's on the way (out or in) or a name in another letter case reaches nothing; the
// player's own links outside the game's folders are followed, also into the game folder, where the
// game's links are not. Each is looked at first (VzOwnFileW), and a pipe at the name is refused.
TEST_F(Beneath, ThePlayersOwnFilesAreWrittenAtThePathTypedNeverThroughTheGamesLinks) {
  Roots({root_ + "/game"});
  Link(real_ + "/out/x.txt", "game/LinkOut.png");
  Link("sub/mine.txt", "game/LinkIn.png");
  Link("../out/new.txt", "game/Dangling.png");
  Link("../out", "game/DirOut");
  Link("sub", "game/DirIn");
  fs::create_directories(root_ + "/game/inner");
  Link(real_ + "/out/x.txt", "game/inner/LinkOut.png");
  Link("../../out", "game/inner/DirOut");
  Link(real_ + "/out/deep", "mine");      // the player's, outside the game's folders
  Link("out/deep", "mineRelative");        // the player's, its target read from its own folder
  Link(real_ + "/game", "gameLink");       // the player's, into the game folder
  fs::create_directories(root_ + "/pipes");
  ASSERT_EQ(mkfifo((root_ + "/pipes/pipe.png").c_str(), 0644), 0);
  const auto outsideBefore = Snapshot(root_ + "/out");
  const auto subBefore = Snapshot(root_ + "/game/sub");
  const struct {
    const char* path;
    DWORD error;         // 0: written
    const char* landed;  // where the bytes land, from the test's folder
  } cases[] = {
      {"game/LinkOut.png", 0, "game/LinkOut.png"},
      {"game/LinkIn.png", 0, "game/LinkIn.png"},
      {"game/Dangling.png", 0, "game/Dangling.png"},
      {"game/inner/LinkOut.png", 0, "game/inner/LinkOut.png"},
      {"gameLink/Via.png", 0, "game/Via.png"},
      {"game/sub/../Dots.png", 0, "game/Dots.png"},
      {"game/DirOut/a.png", ERROR_CANT_ACCESS_FILE, nullptr},
      {"game/DirIn/a.png", ERROR_CANT_ACCESS_FILE, nullptr},
      {"game/inner/DirOut/a.png", ERROR_CANT_ACCESS_FILE, nullptr},
      {"gameLink/DirIn/a.png", ERROR_CANT_ACCESS_FILE, nullptr},
      {"game/SUB/a.png", ERROR_PATH_NOT_FOUND, nullptr},
      {"pipes/pipe.png", ERROR_BAD_FILE_TYPE, nullptr},
      {"mine/p.png", 0, "out/deep/p.png"},
      {"mineRelative/r.png", 0, "out/deep/r.png"},
  };
  std::vector<std::u16string> wide;
  for (const auto& c : cases) wide.push_back(W(c.path));
  std::vector<LPCWSTR> own;
  for (const std::u16string& w : wide) own.push_back(w.c_str());
  ASSERT_TRUE(VzSetOwnFilesW(own.data(), DWORD(own.size())));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.path);
    SetLastError(0);
    EXPECT_EQ(VzOwnFileW(own[i]) != FALSE, c.error == 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(VzReplaceFileW(own[i], "png", 3, 0) != FALSE, c.error == 0);
    if (c.landed) {
      EXPECT_FALSE(fs::is_symlink(root_ + "/" + c.landed));
      EXPECT_EQ(Get(c.landed), "png");
      EXPECT_EQ(ReadVia(c.path), std::optional<std::string>("png"));
    }
  }
  // An open that makes the file (CREATE_ALWAYS) replaces a link of the game's at the name too; a
  // ".." in a folder one below the top climbs to the top.
  Link(real_ + "/out/x.txt", "game/Opened.png");
  const std::u16string opened = W("game/Opened.png");
  const std::u16string climbed = Path_Utf8ToUtf16(real_.substr(0, real_.find('/', 1)) + "/.." + real_ + "/out/up.png");
  const LPCWSTR more[] = {opened.c_str(), climbed.c_str()};
  ASSERT_TRUE(VzSetOwnFilesW(more, 2));
  EXPECT_TRUE(WriteOpen("game/Opened.png", CREATE_ALWAYS, "png"));
  EXPECT_TRUE(VzReplaceFileW(climbed.c_str(), "up", 2, 0));
  EXPECT_EQ(Get("out/up.png"), "up");
  EXPECT_FALSE(fs::is_symlink(root_ + "/game/Opened.png"));
  EXPECT_EQ(Get("game/Opened.png"), "png");
  // The top of the file system is none of the player's files, and stays outside the game's folders.
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"/*", &data), INVALID_HANDLE_VALUE);
  VzSetOwnFilesW(nullptr, 0);
  auto outsideAfter = Snapshot(root_ + "/out");
  EXPECT_EQ(outsideAfter.erase("deep/p.png"), 1u);
  EXPECT_EQ(outsideAfter.erase("deep/r.png"), 1u);
  EXPECT_EQ(outsideAfter.erase("up.png"), 1u);
  EXPECT_EQ(outsideAfter, outsideBefore);
  EXPECT_EQ(Snapshot(root_ + "/game/sub"), subBefore);
  EXPECT_TRUE(fs::is_fifo(root_ + "/pipes/pipe.png"));
}

// The lookup of a file the player named ends with an error at its limits, never past them: a path
// of more names than it takes, no path, a file where a folder should be, or no descriptor left to
// open the top of the file system with.
TEST_F(Beneath, ThePlayersOwnFileLookupEndsAtItsLimitsWithAnError) {
  Roots({root_ + "/game"});
  // ".." at the top stays there and counts as a name: a path of exactly the most names and one of
  // one more.
  constexpr int kMostNames = 4096;
  const std::string rest = real_ + "/own.png";
  const int restNames = int(std::count(rest.begin(), rest.end(), '/'));
  for (const int more : {0, 1}) {
    SCOPED_TRACE(more ? "one name more" : "the most names");
    std::string path = "/";
    for (int i = 0; i < kMostNames - restNames + more; ++i) path += "../";
    path += rest.substr(1);
    const std::u16string wide = Path_Utf8ToUtf16(path);
    const LPCWSTR own[] = {wide.c_str()};
    ASSERT_TRUE(VzSetOwnFilesW(own, 1));
    SetLastError(0);
    EXPECT_EQ(VzReplaceFileW(wide.c_str(), "png", 3, 0) != FALSE, more == 0);
    EXPECT_EQ(GetLastError() != 0, more == 1);
    EXPECT_EQ(fs::exists(real_ + "/own.png"), more == 0);
    fs::remove(real_ + "/own.png");
  }
  // No path, and a file where a folder of the path should be.
  SetLastError(0);
  EXPECT_FALSE(VzOwnFileW(nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  std::ofstream(real_ + "/plain.txt") << "plain";
  const std::u16string underFile = W("plain.txt/a.png");
  const std::u16string shot = W("shot.png");
  const LPCWSTR own[] = {shot.c_str(), underFile.c_str()};
  ASSERT_TRUE(VzSetOwnFilesW(own, 2));
  SetLastError(0);
  EXPECT_FALSE(VzOwnFileW(underFile.c_str()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(VzReplaceFileW(underFile.c_str(), "png", 3, 0));
  EXPECT_EQ(Get("plain.txt"), "plain");
  BOOL found = TRUE;
  DWORD error = 0;
  ASSERT_TRUE(vztest::WithoutDescriptors([&] {
    SetLastError(0);
    found = VzOwnFileW(shot.c_str());
    error = GetLastError();
  }));
  EXPECT_FALSE(found);
  EXPECT_NE(error, DWORD(0));
  VzSetOwnFilesW(nullptr, 0);
  EXPECT_FALSE(fs::exists(real_ + "/shot.png"));
}

// A link the player did not make, in a folder that all may write into and only owners remove
// from (the temporary folder), is not followed to a file the player named, as the kernel
// follows none there; in a folder of the player's it is.
TEST_F(Beneath, AnotherUsersLinkInASharedFolderIsNotFollowedToThePlayersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  Roots({root_ + "/game"});
  fs::create_directories(root_ + "/shared");
  ASSERT_EQ(chmod((root_ + "/shared").c_str(), 01777), 0);
  Link(real_ + "/out/x.txt", "shared/r.json");
  ASSERT_EQ(lchown((root_ + "/shared/r.json").c_str(), 4242, 4242), 0);
  Link(real_ + "/out/deep/y.txt", "r.json");
  ASSERT_EQ(lchown((root_ + "/r.json").c_str(), 4242, 4242), 0);
  const std::u16string path = W("shared/r.json"), mine = W("r.json");
  const LPCWSTR own[] = {path.c_str(), mine.c_str()};
  ASSERT_TRUE(VzSetOwnFilesW(own, 2));
  EXPECT_FALSE(VzOwnFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(VzReplaceFileW(path.c_str(), "no", 2, 0));
  EXPECT_TRUE(VzReplaceFileW(mine.c_str(), "yes", 3, 0));
  VzSetOwnFilesW(nullptr, 0);
  EXPECT_EQ(Get("out/deep/y.txt"), "yes");
  EXPECT_EQ(Get("out/x.txt"), "theirs");
  EXPECT_TRUE(fs::is_symlink(root_ + "/shared/r.json"));
}

// A folder the user names (the folder of the player's files, the game folder, a tool's output) is
// not reached through a link another user left in a shared folder, whatever the kernel's own
// setting for those links: it is neither made nor opened nor told as a real path, and as a root it
// holds nothing. The user's own link there is followed.
TEST_F(Beneath, AFolderNamedThroughAnotherUsersLinkInASharedFolderIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user's is made by the superuser only";
  fs::create_directories(root_ + "/shared");
  ASSERT_EQ(chmod((root_ + "/shared").c_str(), 01777), 0);
  fs::create_directories(root_ + "/victim");
  ASSERT_EQ(chmod((root_ + "/victim").c_str(), 0700), 0);
  Link(real_ + "/victim", "shared/sp");
  ASSERT_EQ(lchown((root_ + "/shared/sp").c_str(), 4242, 4242), 0);
  Link(real_ + "/victim", "shared/mine");
  // The user's own link (outside the shared folder) to the other user's link there: each link of
  // the chain is weighed, whatever letter case reaches it.
  fs::create_directories(root_ + "/home");
  Link(real_ + "/shared/sp", "home/shared");
  const auto before = Snapshot(root_ + "/victim");
  for (const char* path : {"shared/sp", "shared/sp/saves", "shared/sp/.", "home/shared/saves"}) {
    SCOPED_TRACE(path);
    SetLastError(0);
    EXPECT_FALSE(VzOwnFolderW(W(path).c_str(), VZ_OWN_MAKE | VZ_OWN_WRITABLE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    WCHAR real[PATH_MAX];
    SetLastError(0);
    EXPECT_EQ(VzGetRealPathW(W(path).c_str(), real, PATH_MAX), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // A real path takes names in any letter case.
  for (const char* path : {"shared/SP", "SHARED/sp/saves", "home/SHARED/saves", "HOME/Shared", "home/shared/SAVES"}) {
    SCOPED_TRACE(path);
    WCHAR real[PATH_MAX];
    SetLastError(0);
    EXPECT_EQ(VzGetRealPathW(W(path).c_str(), real, PATH_MAX), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  Roots({root_ + "/shared/sp"});
  EXPECT_FALSE(VzReplaceFileW(W("shared/sp/Game.ini").c_str(), "ini", 3, 0));
  EXPECT_FALSE(VzCreateFoldersW(W("shared/sp/Save").c_str()));
  VzSetFileRootsW(nullptr, 0);
  EXPECT_EQ(Snapshot(root_ + "/victim"), before);

  EXPECT_TRUE(VzOwnFolderW(W("shared/mine/made").c_str(), VZ_OWN_MAKE | VZ_OWN_WRITABLE));
  EXPECT_TRUE(fs::is_directory(root_ + "/victim/made"));
  WCHAR real[PATH_MAX];
  ASSERT_GT(VzGetRealPathW(W("shared/mine/made").c_str(), real, PATH_MAX), 0u);
  EXPECT_EQ(Path_Utf16ToUtf8(real), real_ + "/victim/made");
  ASSERT_GT(VzGetRealPathW(W("SHARED/Mine/MADE/new/../x").c_str(), real, PATH_MAX), 0u);
  EXPECT_EQ(Path_Utf16ToUtf8(real), real_ + "/victim/made/x");
  Roots({root_ + "/shared/mine"});
  EXPECT_TRUE(VzReplaceFileW(W("shared/mine/Game.ini").c_str(), "ini", 3, 0));
  EXPECT_EQ(Get("victim/Game.ini"), "ini");
}

// A file the player named is put in place and nothing beside it is made or removed: a file named
// as it with ".tmp" after it (another program's, another user's in a shared folder) stays.
TEST_F(Beneath, AFileThePlayerNamedTouchesNothingBesideIt) {
  Roots({root_ + "/game"});
  Put("out/shot.png.tmp", "another program's");
  Put("game/r.json.tmp", "the game's own");
  const std::u16string shot = W("out/shot.png"), report = W("game/r.json");
  const LPCWSTR own[] = {shot.c_str(), report.c_str()};
  ASSERT_TRUE(VzSetOwnFilesW(own, 2));
  auto out = Snapshot(root_ + "/out");
  auto game = Snapshot(root_ + "/game");
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(VzReplaceFileW(shot.c_str(), "png", 3, 0));
    EXPECT_TRUE(VzReplaceFileW(report.c_str(), "{}", 2, 0));
  }
  VzSetOwnFilesW(nullptr, 0);
  File_FinishDeferredCloses();
  out["shot.png"] = "png";
  game["r.json"] = "{}";
  EXPECT_EQ(Snapshot(root_ + "/out"), out);
  EXPECT_EQ(Snapshot(root_ + "/game"), game);
}

// For a user who is not the shared folder's owner, the owner's links there and the user's own are
// followed, another user's are not, as the kernel rules. The lookups run in a child that takes the
// ids of nobody but keeps its capabilities, so that it reaches the test's private folders.
TEST_F(Beneath, InASharedFolderTheOwnersAndTheUsersOwnLinksAreFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users' are made by the superuser only";
  constexpr uid_t kNobody = 65534, kOther = 4242;
  Roots({root_ + "/game"});
  fs::create_directories(root_ + "/shared");  // the superuser's, as the links of its owner
  ASSERT_EQ(chmod((root_ + "/shared").c_str(), 01777), 0);
  const struct {
    const char* name;
    uid_t owner;
    bool followed;
  } cases[] = {{"byOwner.json", 0, true}, {"byUser.json", kNobody, true}, {"byOther.json", kOther, false}};
  std::vector<std::u16string> wide;
  for (const auto& c : cases) {
    Link(real_ + "/out/x.txt", std::string("shared/") + c.name);
    ASSERT_EQ(lchown((root_ + "/shared/" + c.name).c_str(), c.owner, c.owner), 0);
    wide.push_back(W(std::string("shared/") + c.name));
  }
  std::vector<LPCWSTR> own;
  for (const std::u16string& w : wide) own.push_back(w.c_str());
  ASSERT_TRUE(VzSetOwnFilesW(own.data(), DWORD(own.size())));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 1: no other user to be here; else 2 and a bit for each case that went wrong.
    if (prctl(PR_SET_SECUREBITS, SECBIT_NO_SETUID_FIXUP) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0 || geteuid() != kNobody)
      _exit(1);
    int wrong = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
      SetLastError(0);
      const bool found = VzOwnFileW(own[i]) != FALSE;
      if (found != cases[i].followed || GetLastError() != (found ? 0u : DWORD(ERROR_ACCESS_DENIED)))
        wrong |= 1 << i;
    }
    _exit(wrong ? 2 + (wrong << 2) : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  VzSetOwnFilesW(nullptr, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 1) GTEST_SKIP() << "this process cannot take another user's ids";
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((WEXITSTATUS(status) >> 2) & (1 << i), 0) << cases[i].name;
  EXPECT_EQ(WEXITSTATUS(status) & 3, 0);
}

// While roots are set a path under none of them is refused, whatever it names, but for the files
// the player named as their own (a tool's output), written as named.
TEST_F(Beneath, OutsideTheRootsOnlyThePlayersOwnFilesAreWritten) {
  Roots({root_ + "/game"});
  fs::create_directories(root_ + "/elsewhere");
  const std::string mine = real_ + "/out/shot.png";
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own ? "named as the player's" : "named by no one");
    const std::u16string wide = Path_Utf8ToUtf16(mine);
    const LPCWSTR list[] = {wide.c_str()};
    ASSERT_TRUE(VzSetOwnFilesW(list, own ? 1 : 0));
    EXPECT_EQ(VzReplaceFileW(W("out/shot.png").c_str(), "png", 3, 0) != FALSE, own);
    EXPECT_EQ(ReadVia("out/shot.png"), own ? std::optional<std::string>("png") : std::nullopt);
    // A file of the same name as deep in another folder is none of the player's.
    EXPECT_FALSE(VzReplaceFileW(Path_Utf8ToUtf16(real_ + "/elsewhere/shot.png").c_str(), "no", 2, 0));
    SetLastError(0);
    EXPECT_FALSE(ReadVia("out/x.txt").has_value());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(VzReplaceFileW(W("out/x.txt").c_str(), "no", 2, 0));
    EXPECT_FALSE(VzCreateFoldersW(W("out/made").c_str()));
    EXPECT_FALSE(DeleteFileW(W("out/x.txt").c_str()));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(W("out/*").c_str(), &data), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(Get("out/shot.png"), "png");
  EXPECT_EQ(Get("out/x.txt"), "theirs");
  EXPECT_FALSE(fs::exists(root_ + "/out/made"));
  EXPECT_FALSE(fs::exists(root_ + "/elsewhere/shot.png"));
  VzSetOwnFilesW(nullptr, 0);
  // A folder of the player's own is made and looked at from its parent, "\" a character there.
  EXPECT_TRUE(VzOwnFolderW(W("out/a\\b").c_str(), VZ_OWN_MAKE | VZ_OWN_WRITABLE));
  EXPECT_TRUE(fs::is_directory(root_ + "/out/a\\b"));
  EXPECT_FALSE(fs::exists(root_ + "/out/a"));
  EXPECT_FALSE(VzOwnFolderW(W("out/x.txt").c_str(), VZ_OWN_MAKE));
  EXPECT_FALSE(VzOwnFolderW(W("out/none/c").c_str(), VZ_OWN_MAKE));
}

// A game folder built to make one lookup run on: every letter-case spelling of a name but one as a
// link, each leading into a chain of links whose targets climb down and up a folder hundreds of
// times. A read of the missing spelling is refused past the lookup's budget instead of weighing
// every twin's whole chain, and a pending termination signal ends such a lookup before that.
TEST_F(Beneath, ATwinFarmIsRefusedAndASignalEndsItsLookup) {
  fs::create_directories(root_ + "/game/d");
  std::string climb;
  for (int i = 0; i < 800; ++i) climb += "d/../";
  for (int i = 0; i < 40; ++i) Link(climb + "c" + std::to_string(i + 1), "game/c" + std::to_string(i));
  const std::string name = "abcdefg";
  for (int mask = 1; mask < 128; ++mask) {
    std::string spelled = name;
    for (size_t i = 0; i < spelled.size(); ++i)
      if (mask & (1 << i)) spelled[i] = char(spelled[i] - 32);
    Link(climb + "c0", "game/" + spelled);
  }
  Roots({root_ + "/game"});
  const vztest::HangGuard guard("a lookup through the twin farm", std::chrono::seconds(120));
  for (const std::string path : {"abcdefg", "abcdefg/x.txt", "sub/../abcdefg", "sub/../c0"}) {
    SCOPED_TRACE(path);
    SetLastError(0);
    EXPECT_FALSE(ReadVia("game/" + path).has_value());
    EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
    EXPECT_FALSE(Replace("game/" + path, "x"));
  }
  Process_SetTerminationSignalForTest(SIGTERM);
  SetLastError(0);
  EXPECT_FALSE(ReadVia("game/abcdefg").has_value());
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  // A short lookup still finds its file: a game that ends writes its options.
  EXPECT_EQ(ReadVia("game/sub/mine.txt"), std::optional<std::string>("mine"));
  Process_SetTerminationSignalForTest(0);
  EXPECT_FALSE(fs::exists(root_ + "/game/abcdefg"));
}

// A name with more twins in letter case than a lookup looks at, each a link that leads inside: the
// twins looked at for one that is no link count against the lookup's budget, which is spent before
// any of them is followed.
TEST_F(Beneath, TwinsLookedAtCountAgainstTheLookupsBudget) {
  const std::string name = "abcdefghijklm";
  for (int mask = 1; mask <= 4200; ++mask) {
    std::string spelled = name;
    for (size_t i = 0; i < spelled.size(); ++i)
      if (mask & (1 << i)) spelled[i] = char(spelled[i] - 32);
    Link("sub/mine.txt", "game/" + spelled);
  }
  Roots({root_ + "/game"});
  SetLastError(0);
  EXPECT_FALSE(ReadVia("game/" + name).has_value());
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
  // One twin alone is followed.
  Link("sub/mine.txt", "game/Twin");
  EXPECT_EQ(ReadVia("game/twin"), std::optional<std::string>("mine"));
}

// A delete looks at the link itself: a shipped link is removed as the entry it is, whatever it
// leads to, and a folder's removal takes a link only when it leads to a folder inside the root.
TEST_F(Beneath, DeletesTakeTheLinkItself) {
  Link("../out", "game/Log.txt");
  Link("../out/x.txt", "game/Old.txt");
  Link("../out", "game/DirOut");
  Link("sub", "game/DirIn");
  Roots({root_ + "/game"});
  const auto outBefore = Snapshot(root_ + "/out");
  EXPECT_TRUE(DeleteFileW(W("game/Log.txt").c_str()));
  EXPECT_TRUE(DeleteFileW(W("game/old.TXT").c_str()));
  EXPECT_FALSE(RemoveDirectoryW(W("game/DirOut").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(fs::is_symlink(root_ + "/game/DirOut"));
  EXPECT_TRUE(RemoveDirectoryW(W("game/dirin").c_str()));
  for (const char* gone : {"Log.txt", "Old.txt", "DirIn"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/game/" + gone))) << gone;
  EXPECT_EQ(Get("game/sub/mine.txt"), "mine");
  EXPECT_EQ(Snapshot(root_ + "/out"), outBefore);
}

// What the system says of itself is what the caller hears: a name too long, no descriptor left, a
// copy onto its own source.
TEST_F(Beneath, FailuresOfTheSystemAreToldAsSuch) {
  Roots({root_ + "/game"});
  const std::string longName(300, 'n');
  SetLastError(0);
  EXPECT_FALSE(Replace("game/" + longName + ".txt", "x"));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(CopyFileW(W("game/sub/mine.txt").c_str(), W("game/sub/" + longName).c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(CopyFileW(W("game/sub/mine.txt").c_str(), W("game/SUB/MINE.TXT").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(CopyFileW(W("game/sub/mine.txt").c_str(), W("game/missing/mine.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  // No descriptor left.
  bool replaced = true;
  DWORD error = 0;
  ASSERT_TRUE(vztest::WithoutDescriptors([&] {
    SetLastError(0);
    replaced = Replace("game/sub/new.txt", "x");
    error = GetLastError();
  }));
  EXPECT_FALSE(replaced);
  EXPECT_EQ(error, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(Get("game/sub/mine.txt"), "mine");
}

}  // namespace
