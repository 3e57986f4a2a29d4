// The kernel's wall behind the file layer: once it stands, a program that names a file outside the
// folders it was given (by name, as a bypass of the walk would) is refused by the kernel itself,
// while the folders it was given take what their kind allows. Each case runs in a child process:
// the wall cannot be taken down again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "vzplat/Landlock.h"
#include "vzplat/WinBase.h"

using namespace vzplat;
namespace fs = std::filesystem;

namespace {

// Asked of the kernel directly, not through the layer.
int KernelLandlock() {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? int(version) : 0;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What one step did: 0, or the errno it failed with.
int Did(int result) { return result < 0 ? errno : 0; }
int Opened(const fs::path& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

class LandlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (KernelLandlock() == 0) GTEST_SKIP() << "this kernel has no Landlock: the wall stays down and nothing is tested";
    ASSERT_TRUE(temp_.Make("vz-landlock"));
    root_ = temp_.path();
    for (const char* folder : {"game/Data", "write", "outside", "reports"}) fs::create_directories(root_ / folder);
    std::ofstream(root_ / "game/Data/a.txt") << "game";
    std::ofstream(root_ / "write/old.txt") << "old";
    std::ofstream(root_ / "outside/secret.txt") << kMarker;
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "write/link.txt");
    fs::create_symlink(root_ / "outside", root_ / "write/out");
  }

  // Raises the wall in a child over the game folder (read), the write folder and the reports'
  // folder (files), then runs `steps`, each giving the errno it met (0 for success) against the
  // one expected. The failures the child saw, one a line.
  struct Step {
    const char* what;
    std::function<int()> run;
    int expected;
  };
  std::string InChild(const std::vector<Step>& steps, const std::vector<std::pair<fs::path, DWORD>>& extra = {}) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      // Its own temporary folder goes into this test's folder, removed with it.
      setenv("TMPDIR", root_.c_str(), 1);
      std::vector<std::u16string> names;
      std::vector<DWORD> kinds;
      std::vector<std::pair<fs::path, DWORD>> folders = {
          {root_ / "game", VZ_WALL_READ}, {root_ / "write", VZ_WALL_WRITE}, {root_ / "reports", VZ_WALL_FILES}};
      folders.insert(folders.end(), extra.begin(), extra.end());
      for (const auto& [folder, kind] : folders) {
        const std::string path = folder.string();
        names.emplace_back(path.begin(), path.end());
        kinds.push_back(kind);
      }
      std::vector<LPCWSTR> pointers;
      for (const std::u16string& n : names) pointers.push_back(n.c_str());
      std::string said;
      if (!VzRaiseFileWallW(pointers.data(), kinds.data(), DWORD(pointers.size())))
        said = "the wall was not raised: error " + std::to_string(GetLastError()) + "\n";
      for (const Step& step : steps) {
        const int got = step.run();
        if (got != step.expected)
          said += std::string(step.what) + ": " + (got ? std::strerror(got) : "done") + ", expected " +
                  (step.expected ? std::strerror(step.expected) : "done") + "\n";
      }
      if (write(out[1], said.data(), said.size()) < 0) _exit(2);
      _exit(0);
    }
    close(out[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "the child ended with status " + std::to_string(status);
    return said;
  }

  static constexpr const char* kMarker = "outside-marker-5a1t";
  vztest::TempFolder temp_;
  fs::path root_;
};

// A write by name outside the folders fails with "access denied", also through a link inside the
// write folder and through a folder link; nothing outside changes or appears.
TEST_F(LandlockTest, WritesOutsideTheFoldersAreDeniedByTheKernel) {
  const fs::path outside = root_ / "outside";
  const std::string said = InChild({
      {"write the outside file", [&] { return Opened(outside / "secret.txt", O_WRONLY); }, EACCES},
      {"truncate the outside file", [&] { return Did(truncate((outside / "secret.txt").c_str(), 0)); }, EACCES},
      {"make an outside file", [&] { return Opened(outside / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }, EACCES},
      {"make an outside folder", [&] { return Did(mkdir((outside / "d").c_str(), 0755)); }, EACCES},
      {"remove the outside file", [&] { return Did(unlink((outside / "secret.txt").c_str())); }, EACCES},
      {"write through a link in the write folder", [&] { return Opened(root_ / "write/link.txt", O_WRONLY); }, EACCES},
      {"make a file through a folder link", [&] { return Opened(root_ / "write/out/made.txt", O_WRONLY | O_CREAT); }, EACCES},
      {"move a file out of the write folder",
       [&] {
         const int e = Did(rename((root_ / "write/old.txt").c_str(), (outside / "moved.txt").c_str()));
         return e == EXDEV ? EACCES : e;
       },
       EACCES},
      {"make a link in the write folder", [&] { return Did(symlink("/", (root_ / "write/root").c_str())); }, EACCES},
      {"write the game folder's file", [&] { return Opened(root_ / "game/Data/a.txt", O_WRONLY); }, EACCES},
      {"make a file in the game folder", [&] { return Opened(root_ / "game/new.txt", O_WRONLY | O_CREAT); }, EACCES},
      {"make a folder among the reports", [&] { return Did(mkdir((root_ / "reports/d").c_str(), 0755)); }, EACCES},
      {"make a file beside the test's folder", [&] { return Opened(root_ / "beside.txt", O_WRONLY | O_CREAT); }, EACCES},
  });
  EXPECT_EQ(said, "");
  EXPECT_EQ(Read(outside / "secret.txt"), kMarker);
  EXPECT_EQ(Read(root_ / "game/Data/a.txt"), "game");
  EXPECT_EQ(Read(root_ / "write/old.txt"), "old");
  for (const char* name : {"new.txt", "d", "moved.txt", "made.txt"}) EXPECT_FALSE(fs::exists(outside / name)) << name;
  for (const fs::path& p : {root_ / "game/new.txt", root_ / "reports/d", root_ / "beside.txt", root_ / "write/root"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
}

// Reads outside are denied as well: a game cannot send what it read out of the player's files.
TEST_F(LandlockTest, ReadsOutsideTheFoldersAreDeniedByTheKernel) {
  const std::string said = InChild({
      {"read the outside file", [&] { return Opened(root_ / "outside/secret.txt", O_RDONLY); }, EACCES},
      {"read it through a link", [&] { return Opened(root_ / "write/link.txt", O_RDONLY); }, EACCES},
      {"list the outside folder", [&] { return Opened(root_ / "write/out", O_RDONLY | O_DIRECTORY); }, EACCES},
      {"list the test's folder", [&] { return Opened(root_, O_RDONLY | O_DIRECTORY); }, EACCES},
      {"read the game's file", [&] { return Opened(root_ / "game/Data/a.txt", O_RDONLY); }, 0},
      {"list the game folder", [&] { return Opened(root_ / "game", O_RDONLY | O_DIRECTORY); }, 0},
      {"read a system file", [&] { return Opened("/etc/hosts", O_RDONLY); }, 0},
      {"read the kernel's view of the process", [&] { return Opened("/proc/self/status", O_RDONLY); }, 0},
      {"write the null device", [&] { return Opened("/dev/null", O_WRONLY | O_TRUNC); }, 0},
  });
  EXPECT_EQ(said, "");
}

// The folders given take what the player writes: files and folders made, written in place and
// cut, moved between folders, removed; the reports' folder takes files.
TEST_F(LandlockTest, TheWriteFolderTakesEverythingThePlayerWrites) {
  const fs::path write = root_ / "write";
  const std::string said = InChild({
      {"make a file", [&] { return Opened(write / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }, 0},
      {"make a folder", [&] { return Did(mkdir((write / "Save").c_str(), 0755)); }, 0},
      {"move a file into it", [&] { return Did(rename((write / "new.txt").c_str(), (write / "Save/new.txt").c_str())); }, 0},
      {"cut a file", [&] { return Opened(write / "Save/new.txt", O_WRONLY | O_TRUNC); }, 0},
      {"remove a file", [&] { return Did(unlink((write / "old.txt").c_str())); }, 0},
      {"remove the link itself", [&] { return Did(unlink((write / "link.txt").c_str())); }, 0},
      {"write a report", [&] { return Opened(root_ / "reports/r.json", O_WRONLY | O_CREAT | O_TRUNC); }, 0},
      {"a temporary file of its own",
       [&] {
         const char* folder = std::getenv("TMPDIR");
         return folder && fs::path(folder) != root_ ? Opened(fs::path(folder) / "t", O_WRONLY | O_CREAT) : ENOENT;
       },
       0},
      {"the wall's state", [&] { return VzFileWallStateW(nullptr, 0) == DWORD(KernelLandlock()) ? 0 : EINVAL; }, 0},
  });
  EXPECT_EQ(said, "");
  EXPECT_TRUE(fs::exists(write / "Save/new.txt"));
  EXPECT_FALSE(fs::exists(write / "old.txt"));
  EXPECT_TRUE(fs::exists(root_ / "outside/secret.txt"));
}

// A folder that does not open raises no wall: the process goes on as before and says why.
TEST_F(LandlockTest, AFolderThatDoesNotOpenLeavesTheWallDown) {
  const std::string said = InChild(
      {{"write outside", [&] { return Opened(root_ / "outside/after.txt", O_WRONLY | O_CREAT); }, 0},
       {"the state says down",
        [&] {
          char16_t line[200] = {};
          const DWORD version = VzFileWallStateW(reinterpret_cast<LPWSTR>(line), 200);
          return version == 0 && std::u16string(line).rfind(u"down: ", 0) == 0 ? 0 : EINVAL;
        },
        0}},
      {{root_ / "missing", VZ_WALL_WRITE}});
  EXPECT_EQ(said, "the wall was not raised: error " + std::to_string(ERROR_INVALID_PARAMETER) + "\n");
  EXPECT_TRUE(fs::exists(root_ / "outside/after.txt"));
}

}  // namespace
