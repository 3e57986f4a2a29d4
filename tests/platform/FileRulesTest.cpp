// Rules of the file functions below a root that one case each shows: a link's climb counted folder
// by folder, a root's own names holding "\", a folder known by its device and its inode (a root
// too), a leading climb in either spelling, a root that has gone, and what the system says of
// itself on a failure.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DescriptorsTaken.h"
#include "TempFolder.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"

using namespace vzplat;
namespace fs = std::filesystem;

namespace {

class FileRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Make("vzfilerules"));
    root_ = fs::canonical(temp_.path()).string();
  }
  void TearDown() override {
    VzSetFileRootsW(nullptr, 0);
    temp_.Remove();
  }
  void Roots(const std::vector<std::string>& folders) {
    std::vector<std::u16string> wide;
    for (const std::string& f : folders) wide.push_back(Path_Utf8ToUtf16(root_ + "/" + f));
    std::vector<LPCWSTR> list;
    for (const std::u16string& w : wide) list.push_back(w.c_str());
    ASSERT_TRUE(VzSetFileRootsW(list.data(), DWORD(list.size())));
  }
  void Put(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(root_ + "/" + rel).parent_path());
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
  std::u16string W(const std::string& rel) { return Path_Utf8ToUtf16(root_ + "/" + rel); }
  // The file's bytes read through the layer; none when it does not open.
  std::optional<std::string> ReadVia(const std::string& rel) { return ReadPath(W(rel)); }
  static std::optional<std::string> ReadPath(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
    return bytes;
  }
  bool Replace(const std::string& rel, const std::string& text) {
    return VzReplaceFileW(W(rel).c_str(), text.data(), text.size(), 0) != FALSE;
  }
  // Runs `check` in a child with mounts of its own: each of `mounts` (relative) a small file system
  // of its own. False (with the test skipped) where no mount can be made; else whether it held.
  bool WithMounts(const std::vector<std::string>& mounts, const std::function<bool()>& check) {
    for (const std::string& m : mounts) fs::create_directories(root_ + "/" + m);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
      for (const std::string& m : mounts)
        if (mount("tmpfs", (root_ + "/" + m).c_str(), "tmpfs", 0, "size=64k") != 0) _exit(2);
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
    if (WEXITSTATUS(status) == 2) {
      skipped_ = true;
      return true;
    }
    return WEXITSTATUS(status) == 0;
  }

  vztest::TempFolder temp_;
  std::string root_;
  bool skipped_ = false;
};

// A link's target that climbs out of the root climbs from where it is, one folder each: two climbs
// out lead to the folder above the one above, never back into the root.
TEST_F(FileRules, ALinkClimbingPastTheRootGoesOnClimbingOutside) {
  Put("a/game/zz/f.txt", "the game's");
  Put("zz/f.txt", "outside");
  Link("../../zz/f.txt", "a/game/Out.txt");
  Link("../../a/game/zz/f.txt", "a/game/Back.txt");
  Roots({"a/game"});
  EXPECT_EQ(ReadVia("a/game/Out.txt"), std::nullopt);
  EXPECT_EQ(ReadVia("a/game/Back.txt"), std::optional<std::string>("the game's"));
  ASSERT_TRUE(Replace("a/game/Out.txt", "written"));
  EXPECT_FALSE(fs::is_symlink(root_ + "/a/game/Out.txt"));
  EXPECT_EQ(Get("a/game/zz/f.txt"), "the game's");
  EXPECT_EQ(Get("zz/f.txt"), "outside");
}

// A root whose names hold "\" is its own folder, not the one "\" would part them into, and is found
// by its own path, its last name included.
TEST_F(FileRules, ARootsNamesWithBackslashAreItsOwn) {
  Put("a\\b/g/f.txt", "backslash");
  Put("a/b/g/f.txt", "plain");
  Put("x/a\\b/f.txt", "last");
  Roots({"a\\b/g", "a/b/g", "x/a\\b"});
  EXPECT_EQ(ReadVia("a/b/g/f.txt"), std::optional<std::string>("plain"));
  EXPECT_EQ(ReadVia("a\\b/g/f.txt"), std::optional<std::string>("backslash"));
  EXPECT_EQ(ReadVia("x/a\\b/f.txt"), std::optional<std::string>("last"));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(W("x/a\\b").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(Path_Utf16ToUtf8(data.cFileName), "a\\b");
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder of another file system that has the root's inode number is not the root: a link
// through it leads out.
TEST_F(FileRules, AFolderWithTheRootsInodeOnAnotherFileSystemIsOutside) {
  EXPECT_TRUE(WithMounts({"game", "other"}, [&] {
    struct stat game, other;
    if (stat((root_ + "/game").c_str(), &game) != 0 || stat((root_ + "/other").c_str(), &other) != 0) return false;
    if (game.st_ino != other.st_ino || game.st_dev == other.st_dev) _exit(2);  // no such pair here
    Put("game/f.txt", "the game's");
    Put("other/f.txt", "other");
    if (symlink("../other/f.txt", (root_ + "/game/Out.txt").c_str()) != 0) return false;
    Roots({"game"});
    const bool refused = !ReadVia("game/Out.txt").has_value() && ReadVia("game/f.txt").has_value();
    const bool replaced = Replace("game/Out.txt", "x") && Get("game/f.txt") == "the game's" && Get("other/f.txt") == "other";
    return refused && replaced;
  }));
  if (skipped_) GTEST_SKIP() << "no file system can be mounted here";
}

// A file system mounted over a root's folder, whose own top folder has the same inode number: the
// root is the folder at its name now, not the one under the mount.
TEST_F(FileRules, ARootMountedOverIsTheFolderAtItsNameNow) {
  EXPECT_TRUE(WithMounts({"game"}, [&] {
    Put("game/f.txt", "first");
    Roots({"game"});
    struct stat under, over;
    if (stat((root_ + "/game").c_str(), &under) != 0 || ReadVia("game/f.txt") != std::optional<std::string>("first"))
      return false;
    if (mount("tmpfs", (root_ + "/game").c_str(), "tmpfs", 0, "size=64k") != 0 || stat((root_ + "/game").c_str(), &over) != 0 ||
        over.st_ino != under.st_ino || over.st_dev == under.st_dev)
      _exit(2);  // no such pair here
    Put("game/f.txt", "second");
    return ReadVia("game/f.txt") == std::optional<std::string>("second") && Replace("game/g.txt", "made") &&
           Get("game/g.txt") == "made";
  }));
  if (skipped_) GTEST_SKIP() << "no file system can be mounted here";
}

// From a current folder that is a root, a leading climb is taken as one in either spelling.
TEST_F(FileRules, ALeadingClimbIsOneInEitherSpelling) {
  Put("f.txt", "above");
  Put("game/f.txt", "inside");
  Roots({"game"});
  ASSERT_TRUE(temp_.Enter());
  ASSERT_EQ(chdir((root_ + "/game").c_str()), 0);
  auto read = [](const std::string& path) { return ReadPath(Path_Utf8ToUtf16(path)); };
  EXPECT_EQ(read("..\\f.txt"), read("../f.txt"));
  EXPECT_EQ(read("..\\game\\f.txt"), std::optional<std::string>("inside"));
  EXPECT_EQ(read("../game/f.txt"), std::optional<std::string>("inside"));
}

// A root whose folder went away (moved, a link put at its name) stays gone when the roots are set
// again: nothing is read or written through what stands at its name now.
TEST_F(FileRules, ARootThatWentAwayStaysGoneWhenTheRootsAreSetAgain) {
  Put("game/f.txt", "the game's");
  Put("out/f.txt", "outside");
  Roots({"game"});
  ASSERT_EQ(ReadVia("game/f.txt"), std::optional<std::string>("the game's"));
  fs::rename(root_ + "/game", root_ + "/moved");
  Link(root_ + "/out", "game");
  EXPECT_EQ(ReadVia("game/f.txt"), std::nullopt);
  Roots({"game"});
  EXPECT_EQ(ReadVia("game/f.txt"), std::nullopt);
  EXPECT_FALSE(Replace("game/f.txt", "written"));
  EXPECT_FALSE(Replace("game/new.txt", "written"));
  EXPECT_EQ(Get("out/f.txt"), "outside");
  EXPECT_FALSE(fs::exists(root_ + "/out/new.txt"));
}

// What the system says of itself (a name too long, no descriptor left, no space left) is said as
// it is, not as a write that is not permitted.
TEST_F(FileRules, TheSystemsOwnCauseOfAFailureIsSaid) {
  fs::create_directories(root_ + "/game");
  // A name longer than a folder takes, with no roots set (a tool's own files) and under a root.
  for (const std::string& folder : {std::string("free"), std::string("game")}) {
    if (folder == "game") Roots({"game"});
    fs::create_directories(root_ + "/" + folder);
    SetLastError(0);
    HANDLE h = CreateFileW(W(folder + "/" + std::string(300, 'n')).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                           nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILENAME_EXCED_RANGE)) << folder;
  }
  // No descriptor left for a new file.
  HANDLE made = nullptr;
  DWORD error = 0;
  ASSERT_TRUE(vztest::WithoutDescriptors([&] {
    made = CreateFileW(W("game/new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    error = GetLastError();
  }));
  EXPECT_EQ(made, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, DWORD(ERROR_TOO_MANY_OPEN_FILES));
  // No space left on a small file system of its own.
  EXPECT_TRUE(WithMounts({"small"}, [&] {
    Roots({"small"});
    HANDLE h = CreateFileW(W("small/big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::string block(1 << 20, 'x');
    DWORD put = 0;
    const bool wrote = WriteFile(h, block.data(), DWORD(block.size()), &put, nullptr);
    const DWORD said = GetLastError();
    CloseHandle(h);
    return !wrote && said == DWORD(ERROR_DISK_FULL);
  }));
}

}  // namespace
