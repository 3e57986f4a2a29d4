// The kernel's wall around the process: one Landlock ruleset of the rights the kernel knows, the
// folders given and the system's own, laid on the process once the game's folders are known.
#include "vzplat/Landlock.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Beneath.h"
#include "Utf.h"
#include "WindowInternal.h"
#include "vzplat/WinBase.h"

// Rights of later versions than the system's header knows.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

namespace vzplat {

namespace {

std::mutex g_lock;
int g_version = 0;
std::string g_state = "down: not raised";

int KernelVersion() {
  const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? int(version) : 0;
}

// Running programs is left alone (the player starts only itself and the desktop's opener), and so
// are the drivers' device controls: what the wall holds are the files.
struct Rights {
  uint64_t handled = 0;
  uint64_t read = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  uint64_t device = 0;  // files written in place, none made
  uint64_t files = 0;   // regular files made, written and removed
  uint64_t write = 0;   // anything but device nodes and links made, changed and removed
  uint64_t all = 0;     // anything but device nodes
};

Rights RightsOf(int version) {
  Rights r;
  r.device = r.read | LANDLOCK_ACCESS_FS_WRITE_FILE | (version >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
  r.files = r.device | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE;
  // Moves between folders of one root need the right to refer; before version 2 such a move fails
  // with EXDEV, which the file layer meets with a copy.
  r.write = r.files | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR |
            (version >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0);
  r.all = r.write | LANDLOCK_ACCESS_FS_MAKE_SYM | LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO;
  r.handled = r.all | LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_BLOCK;
  return r;
}

// What a rule on a file (not a folder) may hold.
constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                 LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE;

// Adds the folder or file open as `fd` with `access` and closes it (false, errno set, when the
// kernel takes no rule).
bool AddRuleAt(int ruleset, int fd, uint64_t access) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) access &= kFileRights;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = access;
  rule.parent_fd = fd;
  const bool added = syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
  const int e = errno;
  close(fd);
  errno = e;
  return added;
}

// Adds the folder or file `path` (a link followed) with `access`; a path that does not open is
// skipped (false, errno set).
bool AddRule(int ruleset, const std::string& path, uint64_t access) {
  if (path.empty() || path[0] != '/') {
    errno = ENOENT;
    return false;
  }
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  return fd >= 0 && AddRuleAt(ruleset, fd, access);
}

// The player's output files are made by a thread started before the wall, which the wall leaves
// outside: each is put in place whole when its frame comes, as outside the wall, so none stands
// empty before then (or after a run that never reached it) and none is seen half written. The
// thread writes those files alone, named once, before the wall. It ends at the process's exit: a
// thread outside the wall cannot be traced from inside it (the leak checker of a test build).
struct OutputWriter {
  std::mutex callers;  // one write at a time
  std::mutex lock;
  std::condition_variable wake, done;
  std::vector<std::string> files;  // as given, never changed once the thread runs
  const std::function<DWORD()>* job = nullptr;
  bool finished = false;
  bool stopping = false;
  DWORD result = 0;
  std::thread thread;
};
OutputWriter* g_outputs = nullptr;

void ServeOutputs(OutputWriter* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->wake.wait(hold, [w] { return w->job != nullptr || w->stopping; });
    if (!w->job) return;
    w->result = (*w->job)();
    w->job = nullptr;
    w->finished = true;
    w->done.notify_all();
  }
}

void StopOutputWriter() {
  OutputWriter* w = g_outputs;
  if (!w || !w->thread.joinable()) return;
  {
    std::lock_guard<std::mutex> one(w->callers);
    std::lock_guard<std::mutex> hold(w->lock);
    w->stopping = true;
  }
  w->wake.notify_one();
  w->thread.join();
}

// Starts the writer of the output files given (false when it could not start: their writes then
// fail behind the wall, as an output that cannot be written does).
bool StartOutputWriter(std::vector<std::string> files) {
  if (files.empty() || g_outputs) return true;
  auto* w = new OutputWriter;
  w->files = std::move(files);
  try {
    w->thread = std::thread(ServeOutputs, w);
  } catch (const std::system_error&) {
    delete w;
    return false;
  }
  g_outputs = w;
  std::atexit(StopOutputWriter);
  return true;
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value && *value == '/' ? std::string(value) : std::string();
}

std::string Home() { return Env("HOME"); }

std::string XdgFolder(const char* variable, const char* fallback) {
  const std::string set = Env(variable);
  if (!set.empty()) return set;
  return Home().empty() ? std::string() : Home() + "/" + fallback;
}

// A folder of this user's own in the temporary folder, that only it may enter: the library's
// temporary copies go there instead of beside other programs' files. "" when none can be had.
std::string OwnTemporaryFolder() {
  std::string base = Env("TMPDIR");
  if (base.empty()) base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string name = "vuzor-" + std::to_string(geteuid());
  // A program the player started again under the wall has it already.
  const size_t slash = base.find_last_of('/');
  const std::string folder = base.compare(slash + 1, std::string::npos, name) == 0 ? base : base + "/" + name;
  mkdir(folder.c_str(), 0700);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  const bool own = fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
  close(fd);
  return own ? folder : std::string();
}

// The devices that sound, graphics, input and terminals use, by the names /dev gives them.
void AddDevices(int ruleset, const Rights& r) {
  AddRule(ruleset, "/dev", LANDLOCK_ACCESS_FS_READ_DIR);
  static const char* const kNames[] = {"null", "zero", "full", "random", "urandom", "tty", "ptmx", "pts",
                                       "dri", "snd", "input", "dma_heap", "udmabuf", "kfd", "dxg"};
  static const char* const kPrefixes[] = {"nvidia", "hidraw"};
  for (const char* name : kNames) AddRule(ruleset, std::string("/dev/") + name, r.device);
  // Shared memory of sound servers' clients.
  AddRule(ruleset, "/dev/shm", r.files);
  DIR* dev = opendir("/dev");
  if (!dev) return;
  while (const dirent* entry = readdir(dev))
    for (const char* prefix : kPrefixes)
      if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0)
        AddRule(ruleset, std::string("/dev/") + entry->d_name, r.device);
  closedir(dev);
}

// The system's own folders, read: libraries, drivers, fonts, sound fonts, settings, the kernel's
// views; and the user's settings that the drivers, the font finder and the sound and input
// clients read.
void AddSystem(int ruleset, const Rights& r) {
  static const char* const kRead[] = {"/usr", "/lib", "/lib32", "/lib64", "/libx32", "/bin", "/sbin", "/etc",
                                      "/opt", "/nix/store", "/proc", "/sys", "/run/udev",
                                      "/var/cache/fontconfig", "/var/lib/dbus", "/etc/resolv.conf"};
  for (const char* path : kRead) AddRule(ruleset, path, r.read);
  const std::string home = Home(), config = XdgFolder("XDG_CONFIG_HOME", ".config"),
                    data = XdgFolder("XDG_DATA_HOME", ".local/share");
  for (const char* name : {"fontconfig", "ibus"})
    if (!config.empty()) AddRule(ruleset, config + "/" + name, r.read);
  if (!data.empty()) AddRule(ruleset, data + "/fonts", r.read);
  if (!home.empty())
    for (const char* name : {".fonts", ".fonts.conf", ".fonts.conf.d", ".drirc", ".asoundrc", ".pulse-cookie",
                             ".Xauthority", ".XCompose"})
      AddRule(ruleset, home + "/" + name, r.read);
  for (const char* name : {"XAUTHORITY", "SDL_GAMECONTROLLERCONFIG_FILE"}) AddRule(ruleset, Env(name), r.read);
  // The sound font the player named, wherever it lies (a relative name from the current folder):
  // the file alone.
  if (const char* font = std::getenv("VZ_SOUNDFONT"); font && *font) {
    char here[4096];
    const std::string path = *font == '/' ? std::string(font)
                             : getcwd(here, sizeof here) ? std::string(here) + "/" + font
                                                         : std::string();
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) AddRule(ruleset, path, r.read);
  }
  // Libraries loaded later from where the loader was told to look, and the program itself (what the
  // sanitizers' symbolizer reads).
  const std::string libraries = Env("LD_LIBRARY_PATH");
  for (size_t from = 0; from <= libraries.size();) {
    const size_t colon = std::min(libraries.find(':', from), libraries.size());
    AddRule(ruleset, libraries.substr(from, colon - from), r.read);
    from = colon + 1;
  }
  // The sanitizers of a test build read their suppression files at the end.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    for (const char* at = options ? std::strstr(options, "suppressions=") : nullptr; at;
         at = std::strstr(at + 1, "suppressions=")) {
      const char* path = at + std::strlen("suppressions=");
      AddRule(ruleset, std::string(path, std::strcspn(path, ": ")), r.read);
    }
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) AddRule(ruleset, std::string(self, size_t(length)), r.read);
}

// Written: the runtime folder, the cache and the sound client's folder (made first, as the drivers
// would make them), the GL driver's cache, and the folder of the double-start check's locks.
void AddUserWritten(int ruleset, const Rights& r) {
  AddRule(ruleset, Env("XDG_RUNTIME_DIR"), r.all);
  const std::string cache = XdgFolder("XDG_CACHE_HOME", ".cache");
  if (!cache.empty()) mkdir(cache.c_str(), 0700);
  AddRule(ruleset, cache, r.all);
  for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "__GL_SHADER_DISK_CACHE_PATH"})
    AddRule(ruleset, Env(name), r.all);
  // Older NVIDIA drivers keep their shader cache in the home folder.
  if (!Home().empty()) AddRule(ruleset, Home() + "/.nv", r.all);
  // The sound server's client keeps its cookie there, and without a runtime folder a link to one it
  // makes in the temporary folder.
  const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
  if (!config.empty()) {
    mkdir(config.c_str(), 0700);
    mkdir((config + "/pulse").c_str(), 0700);
    AddRule(ruleset, config + "/pulse", r.all);
  }
  // The lock files of the double-start check.
  AddRule(ruleset, Window_ClassLockFolder(), r.files);
}

// The threads of the process now, this one included: the wall holds those started from here on.
int Threads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

BOOL Down(const std::string& why, DWORD error) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_version == 0) g_state = "down: " + why;
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL VzRaiseFileWallW(const LPCWSTR* folders, const DWORD* kinds, DWORD count) {
  if (count > 0 && (!folders || !kinds)) return Down("no folders given", ERROR_INVALID_PARAMETER);
  // Turned off by the player (a system whose drivers or fonts live elsewhere) or by a test of the
  // first wall alone.
  const char* asked = std::getenv("VZ_FILE_WALL");
  if (asked && std::strcmp(asked, "off") == 0) return Down("turned off by VZ_FILE_WALL=off", ERROR_NOT_SUPPORTED);
  const int version = KernelVersion();
  if (version == 0) return Down("the kernel has no Landlock (" + std::string(std::strerror(errno)) + ")", ERROR_NOT_SUPPORTED);
  const Rights r = RightsOf(version);
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = r.handled;
  const int ruleset = int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
  if (ruleset < 0) return Down(std::string("no ruleset: ") + std::strerror(errno), ERROR_NOT_SUPPORTED);
  std::vector<std::string> outputs;
  for (DWORD i = 0; i < count; ++i) {
    std::string path = folders[i] ? Utf16ToUtf8(folders[i]) : std::string();
    // An output file gets no rule: the writer outside the wall makes it when its time comes.
    if (kinds[i] == VZ_WALL_FILE) {
      if (!path.empty()) outputs.push_back(path);
      continue;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (kinds[i] < VZ_WALL_READ || kinds[i] > VZ_WALL_FILE ||
        !AddRule(ruleset, path, kinds[i] == VZ_WALL_WRITE ? r.write : r.read)) {
      const int e = errno;
      close(ruleset);
      return Down("\"" + path + "\" does not open (" + std::strerror(e) + ")", ERROR_INVALID_PARAMETER);
    }
  }
  AddSystem(ruleset, r);
  AddDevices(ruleset, r);
  AddUserWritten(ruleset, r);
  const std::string temporary = OwnTemporaryFolder();
  if (!temporary.empty()) AddRule(ruleset, temporary, r.write);
  const int before = Threads() - 1;
  if (!StartOutputWriter(std::move(outputs))) {
    close(ruleset);
    return Down("no thread to write the output files", ERROR_NOT_SUPPORTED);
  }
  // Without the right to gain privileges a program it starts cannot leave the wall either.
  const bool raised = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
  const int e = errno;
  close(ruleset);
  if (!raised) return Down(std::string("not laid on the process: ") + std::strerror(e), ERROR_ACCESS_DENIED);
  if (!temporary.empty()) setenv("TMPDIR", temporary.c_str(), 1);
  std::lock_guard<std::mutex> hold(g_lock);
  g_version = version;
  g_state = "up: Landlock " + std::to_string(version) +
            ", files made and changed only in the game's folders, the cache, runtime and temporary folders and the "
            "drivers' devices, and read only there and in the system's folders" +
            (before == 1  ? std::string(" (1 thread started before it stays outside)")
             : before > 1 ? " (" + std::to_string(before) + " threads started before it stay outside)"
                          : std::string());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

bool Wall_WriteOutput(const std::string& path, const std::function<DWORD()>& write, DWORD* error) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_version == 0) return false;
  }
  OutputWriter* w = g_outputs;
  if (!w || std::none_of(w->files.begin(), w->files.end(),
                         [&](const std::string& file) { return Path_SameSpelledFile(file, path); }))
    return false;
  std::lock_guard<std::mutex> one(w->callers);
  std::unique_lock<std::mutex> hold(w->lock);
  if (w->stopping) {
    *error = ERROR_ACCESS_DENIED;
    return true;
  }
  w->finished = false;
  w->job = &write;
  w->wake.notify_one();
  w->done.wait(hold, [w] { return w->finished; });
  *error = w->result;
  return true;
}

DWORD VzFileWallStateW(LPWSTR buffer, DWORD size) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (buffer && size > 0) {
    const std::u16string text = Utf8ToUtf16(g_state.c_str(), g_state.size());
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
    buffer[n] = 0;
  }
  return DWORD(g_version);
}

}  // namespace vzplat
