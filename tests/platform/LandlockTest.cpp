// The kernel's wall behind the file layer: once it stands, a program that names a file outside the
// folders it was given (by name, as a bypass of the walk would) is refused by the kernel itself,
// while the folders and files it was given take what their kind allows. Each case runs in a child
// process: the wall cannot be taken down again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "vzplat/Landlock.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFile.h"
#include "vzplat/WinFileOps.h"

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

std::u16string Wide(const fs::path& path) { return Path_Utf8ToUtf16(path.string()); }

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
    std::ofstream(root_ / "reports/other.json") << kMarker;
    fs::create_symlink(root_ / "outside/secret.txt", root_ / "write/link.txt");
    fs::create_symlink(root_ / "outside", root_ / "write/out");
  }

  // Raises the wall in a child over the game folder (read), the write folder and the report
  // "reports/r.json" (a file alone, missing until then), then runs `steps`, each giving the errno
  // it met (0 for success) against the one expected. `before` runs in the child before the wall
  // goes up. The failures the child saw, one a line.
  struct Step {
    const char* what;
    std::function<int()> run;
    int expected;
  };
  std::string InChild(const std::vector<Step>& steps, const std::vector<std::pair<fs::path, DWORD>>& extra = {},
                      const std::function<void()>& before = nullptr) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(out[0]);
      // Its own temporary folder goes into this test's folder, removed with it.
      setenv("TMPDIR", root_.c_str(), 1);
      if (before) before();
      std::vector<std::u16string> names;
      std::vector<DWORD> kinds;
      std::vector<std::pair<fs::path, DWORD>> folders = {
          {root_ / "game", VZ_WALL_READ}, {root_ / "write", VZ_WALL_WRITE}, {root_ / "reports/r.json", VZ_WALL_FILE}};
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
// write folder and through a folder link; nothing outside changes or appears. The report, there
// before the wall, is written only by the file layer's writer outside the wall: by name it is
// neither written, removed nor moved.
TEST_F(LandlockTest, WritesOutsideTheFoldersAreDeniedByTheKernel) {
  const fs::path outside = root_ / "outside";
  std::ofstream(root_ / "reports/r.json") << "report";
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
      {"make a folder beside the report", [&] { return Did(mkdir((root_ / "reports/d").c_str(), 0755)); }, EACCES},
      {"make a file beside the report", [&] { return Opened(root_ / "reports/new.json", O_WRONLY | O_CREAT); }, EACCES},
      {"write the file beside the report", [&] { return Opened(root_ / "reports/other.json", O_WRONLY); }, EACCES},
      {"write the report by name", [&] { return Opened(root_ / "reports/r.json", O_WRONLY); }, EACCES},
      {"remove the report", [&] { return Did(unlink((root_ / "reports/r.json").c_str())); }, EACCES},
      {"move the report", [&] { return Did(rename((root_ / "reports/r.json").c_str(), (root_ / "reports/s.json").c_str())); },
       EACCES},
      {"make a file beside the test's folder", [&] { return Opened(root_ / "beside.txt", O_WRONLY | O_CREAT); }, EACCES},
  });
  EXPECT_EQ(said, "");
  EXPECT_EQ(Read(outside / "secret.txt"), kMarker);
  EXPECT_EQ(Read(root_ / "game/Data/a.txt"), "game");
  EXPECT_EQ(Read(root_ / "write/old.txt"), "old");
  for (const char* name : {"new.txt", "d", "moved.txt", "made.txt"}) EXPECT_FALSE(fs::exists(outside / name)) << name;
  EXPECT_EQ(Read(root_ / "reports/other.json"), kMarker);
  EXPECT_EQ(Read(root_ / "reports/r.json"), "report");
  for (const fs::path& p : {root_ / "game/new.txt", root_ / "reports/d", root_ / "reports/new.json", root_ / "beside.txt",
                            root_ / "write/root"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
}

// Reads outside are denied as well: a game cannot send what it read out of the player's files.
TEST_F(LandlockTest, ReadsOutsideTheFoldersAreDeniedByTheKernel) {
  const std::string said = InChild({
      {"read the outside file", [&] { return Opened(root_ / "outside/secret.txt", O_RDONLY); }, EACCES},
      {"read it through a link", [&] { return Opened(root_ / "write/link.txt", O_RDONLY); }, EACCES},
      {"list the outside folder", [&] { return Opened(root_ / "write/out", O_RDONLY | O_DIRECTORY); }, EACCES},
      {"list the test's folder", [&] { return Opened(root_, O_RDONLY | O_DIRECTORY); }, EACCES},
      {"read the file beside the report", [&] { return Opened(root_ / "reports/other.json", O_RDONLY); }, EACCES},
      {"list the report's folder", [&] { return Opened(root_ / "reports", O_RDONLY | O_DIRECTORY); }, EACCES},
      {"read the game's file", [&] { return Opened(root_ / "game/Data/a.txt", O_RDONLY); }, 0},
      {"list the game folder", [&] { return Opened(root_ / "game", O_RDONLY | O_DIRECTORY); }, 0},
      {"read a system file", [&] { return Opened("/etc/hosts", O_RDONLY); }, 0},
      {"read the kernel's view of the process", [&] { return Opened("/proc/self/status", O_RDONLY); }, 0},
      {"write the null device", [&] { return Opened("/dev/null", O_WRONLY | O_TRUNC); }, 0},
  });
  EXPECT_EQ(said, "");
}

// The folders given take what the player writes: files and folders made, written in place and
// cut, moved between folders, removed; the report, missing until then, is written through the file
// layer.
TEST_F(LandlockTest, TheWriteFolderTakesEverythingThePlayerWrites) {
  const fs::path write = root_ / "write";
  const std::string said = InChild({
      {"make a file", [&] { return Opened(write / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }, 0},
      {"make a folder", [&] { return Did(mkdir((write / "Save").c_str(), 0755)); }, 0},
      {"move a file into it", [&] { return Did(rename((write / "new.txt").c_str(), (write / "Save/new.txt").c_str())); }, 0},
      {"cut a file", [&] { return Opened(write / "Save/new.txt", O_WRONLY | O_TRUNC); }, 0},
      {"remove a file", [&] { return Did(unlink((write / "old.txt").c_str())); }, 0},
      {"remove the link itself", [&] { return Did(unlink((write / "link.txt").c_str())); }, 0},
      {"write the report",
       [&] {
         const std::u16string report = Wide(root_ / "reports/r.json");
         return VzReplaceFileW(reinterpret_cast<LPCWSTR>(report.c_str()), "{}", 2, 0) ? 0 : EACCES;
       },
       0},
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
  EXPECT_EQ(Read(root_ / "reports/r.json"), "{}");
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
  // A report that cannot be made (its folder missing, a file or a folder where it would go) takes
  // nothing: the wall stands without it, and a folder named as a report gets no rights.
  EXPECT_EQ(InChild({{"write outside", [&] { return Opened(root_ / "outside/later.txt", O_WRONLY | O_CREAT); }, EACCES},
                     {"make a file in the folder named as a report",
                      [&] { return Opened(root_ / "outside/made.txt", O_WRONLY | O_CREAT); }, EACCES}},
                    {{root_ / "missing/r.json", VZ_WALL_FILE},
                     {root_ / "outside/secret.txt/r.json", VZ_WALL_FILE},
                     {root_ / "outside", VZ_WALL_FILE}}),
            "");
  EXPECT_FALSE(fs::exists(root_ / "missing"));
  EXPECT_FALSE(fs::exists(root_ / "outside/made.txt"));
  // Nor does a device named as a report (one only the superuser can make).
  if (mknod((root_ / "outside/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(InChild({{"write the device", [&] { return Opened(root_ / "outside/null", O_WRONLY); }, EACCES}},
                      {{root_ / "outside/null", VZ_WALL_FILE}}),
              "");
  }
}

// The files the player named for output are the only files open outside the game's folders:
// through the file layer (the roots set, the files named as the player's own) a report and a
// screenshot, the second missing until it is written, are written whole, again and shorter,
// while a file beside them (named as the player's too) is neither written nor read. Nothing is
// made for an output before it is written, so one never written is not there at all. An output
// that is another name of a file outside (a hard link) is replaced, not written through.
TEST_F(LandlockTest, TheOutputFilesAloneAreWrittenWhole) {
  std::ofstream(root_ / "reports/r.json") << "an older report, longer than the new one";
  ASSERT_EQ(link((root_ / "outside/secret.txt").c_str(), (root_ / "reports/h.json").c_str()), 0);
  const std::u16string report = Wide(root_ / "reports/r.json"), shot = Wide(root_ / "reports/s.png"),
                       beside = Wide(root_ / "reports/other.json"), linked = Wide(root_ / "reports/h.json");
  auto replace = [](const std::u16string& path, const std::string& text) {
    return VzReplaceFileW(reinterpret_cast<LPCWSTR>(path.c_str()), text.data(), text.size(), 0)
               ? 0
               : GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
  };
  const std::string said = InChild(
      {{"the screenshot before it is written", [&] { return Did(access((root_ / "reports/s.png").c_str(), F_OK)); }, ENOENT},
       {"write the report", [&] { return replace(report, "{\"frames\":1}"); }, 0},
       {"write it again", [&] { return replace(report, "{}"); }, 0},
       {"write the screenshot", [&] { return replace(shot, "png"); }, 0},
       {"write the file beside them", [&] { return replace(beside, "x"); }, EACCES},
       {"write the one with a second name", [&] { return replace(linked, "x"); }, 0},
       {"read the file beside them",
        [&] {
          const HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(beside.c_str()), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
          if (h == INVALID_HANDLE_VALUE) return EACCES;
          CloseHandle(h);
          return 0;
        },
        EACCES}},
      {{root_ / "reports/s.png", VZ_WALL_FILE},
       {root_ / "reports/never.png", VZ_WALL_FILE},
       {root_ / "reports/h.json", VZ_WALL_FILE}},
      [&] {
        const std::u16string game = Wide(root_ / "game"), write = Wide(root_ / "write");
        const LPCWSTR roots[] = {reinterpret_cast<LPCWSTR>(game.c_str()), reinterpret_cast<LPCWSTR>(write.c_str())};
        const LPCWSTR own[] = {reinterpret_cast<LPCWSTR>(report.c_str()), reinterpret_cast<LPCWSTR>(shot.c_str()),
                               reinterpret_cast<LPCWSTR>(beside.c_str()), reinterpret_cast<LPCWSTR>(linked.c_str())};
        if (!VzSetFileRootsW(roots, 2) || !VzSetOwnFilesW(own, 4)) _exit(3);
      });
  EXPECT_EQ(said, "");
  EXPECT_EQ(Read(root_ / "reports/r.json"), "{}");
  EXPECT_EQ(Read(root_ / "reports/s.png"), "png");
  EXPECT_EQ(Read(root_ / "reports/other.json"), kMarker);
  EXPECT_EQ(Read(root_ / "outside/secret.txt"), kMarker);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / "reports")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"h.json", "other.json", "r.json", "s.png"}));
}

// The sound font the player names (VZ_SOUNDFONT) is read wherever it lies, named from the top or
// from the current folder; nothing beside it is, and it is not written. A folder is no sound font.
TEST_F(LandlockTest, TheSoundFontThePlayerNamesIsRead) {
  std::ofstream(root_ / "outside/GM.sf2") << "RIFF";
  for (const std::string& named : {(root_ / "outside/GM.sf2").string(), std::string("GM.sf2")}) {
    SCOPED_TRACE(named);
    EXPECT_EQ(InChild({{"read the font", [&] { return Opened(root_ / "outside/GM.sf2", O_RDONLY); }, 0},
                       {"write the font", [&] { return Opened(root_ / "outside/GM.sf2", O_WRONLY); }, EACCES},
                       {"read beside it", [&] { return Opened(root_ / "outside/secret.txt", O_RDONLY); }, EACCES}},
                      {},
                      [&] {
                        setenv("VZ_SOUNDFONT", named.c_str(), 1);
                        if (chdir((root_ / "outside").c_str()) != 0) _exit(3);
                      }),
              "");
  }
  // A folder named as the sound font opens nothing below it.
  EXPECT_EQ(InChild({{"read in the folder named", [&] { return Opened(root_ / "outside/secret.txt", O_RDONLY); }, EACCES},
                     {"list it", [&] { return Opened(root_ / "outside", O_RDONLY | O_DIRECTORY); }, EACCES}},
                    {}, [&] { setenv("VZ_SOUNDFONT", (root_ / "outside").c_str(), 1); }),
            "");
}

// VZ_FILE_WALL=off leaves the wall down and says so: the process goes on as before.
TEST_F(LandlockTest, VzFileWallOffLeavesTheWallDown) {
  const std::string said = InChild(
      {{"write outside", [&] { return Opened(root_ / "outside/after.txt", O_WRONLY | O_CREAT); }, 0},
       {"the state says why",
        [&] {
          char16_t line[200] = {};
          const DWORD version = VzFileWallStateW(reinterpret_cast<LPWSTR>(line), 200);
          return version == 0 && std::u16string(line) == u"down: turned off by VZ_FILE_WALL=off" ? 0 : EINVAL;
        },
        0}},
      {}, [] { setenv("VZ_FILE_WALL", "off", 1); });
  EXPECT_EQ(said, "the wall was not raised: error " + std::to_string(ERROR_NOT_SUPPORTED) + "\n");
  EXPECT_TRUE(fs::exists(root_ / "outside/after.txt"));
}

// The state says how many threads started before the wall stay outside it, in a sentence; of none
// it says nothing.
TEST_F(LandlockTest, TheStateSaysHowManyThreadsStayOutside) {
  const struct {
    int threads;
    const char* ending;
  } cases[] = {{0, "in the system's folders"},
               {1, "in the system's folders (1 thread started before it stays outside)"},
               {2, "in the system's folders (2 threads started before it stay outside)"}};
  for (const auto& c : cases) {
    const std::string said = InChild(
        {{"the state ends as expected",
          [&] {
            char16_t line[1024] = {};
            VzFileWallStateW(reinterpret_cast<LPWSTR>(line), 1024);
            const std::u16string text(line);
            const std::string ending(c.ending);
            return text.size() >= ending.size() &&
                           text.compare(text.size() - ending.size(), ending.size(),
                                        std::u16string(ending.begin(), ending.end())) == 0
                       ? 0
                       : EINVAL;
          },
          0}},
        {},
        [&] {
          // Threads that wait, started before the wall, until the child ends.
          int hold[2];
          if (pipe(hold) != 0) _exit(4);
          for (int i = 0; i < c.threads; ++i)
            std::thread([fd = hold[0]] {
              char byte;
              if (read(fd, &byte, 1) < 0) _exit(5);
            }).detach();
        });
    EXPECT_EQ(said, "") << c.threads << " threads";
  }
}

// The double-start check makes its lock files behind the wall, in their folder: files alone.
TEST_F(LandlockTest, TheLockFilesAreMadeInTheirFolder) {
  const fs::path locks = root_ / "locks";
  EXPECT_EQ(InChild({{"make a lock file", [&] { return Opened(locks / "game.lock", O_RDWR | O_CREAT); }, 0},
                     {"make a folder there", [&] { return Did(mkdir((locks / "d").c_str(), 0755)); }, EACCES}},
                    {}, [&] { setenv("VZ_LOCK_DIR", locks.c_str(), 1); }),
            "");
  EXPECT_TRUE(fs::exists(locks / "game.lock"));
}

// A folder at the name of the private temporary folder that is not this user's alone (another
// user's, or open to others) is not taken: TMPDIR stays as it was, and nothing is written there.
TEST_F(LandlockTest, ATemporaryFolderNotTheUsersAloneIsNotTaken) {
  const fs::path folder = root_ / ("vuzor-" + std::to_string(geteuid()));
  struct Case {
    const char* what;
    uid_t owner;
    fs::perms mode;
  };
  std::vector<Case> cases = {{"open to others", geteuid(), fs::perms::owner_all | fs::perms::group_read |
                                                                fs::perms::group_exec | fs::perms::others_read |
                                                                fs::perms::others_exec}};
  // Only the superuser can give a folder to another user.
  if (geteuid() == 0) cases.push_back({"another user's", 65534, fs::perms::owner_all});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder);
    fs::permissions(folder, c.mode);
    ASSERT_EQ(chown(folder.c_str(), c.owner, gid_t(-1)), 0);
    EXPECT_EQ(InChild({{"TMPDIR stays",
                        [&] { return std::getenv("TMPDIR") == root_.string() ? 0 : EINVAL; }, 0},
                       {"write there", [&] { return Opened(folder / "t", O_WRONLY | O_CREAT); }, EACCES}}),
              "");
    EXPECT_FALSE(fs::exists(folder / "t"));
    fs::remove_all(folder);
  }
}

}  // namespace
