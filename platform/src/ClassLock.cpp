// The double-start check. On Windows a program finds its own running copy by looking for a window
// of its class; here a process holding a window of a class (or claiming the class, as a program
// that runs once per document does even without a display) holds an advisory lock on a file named
// after the class, and looking for the class in another process tests that lock.
#include "Utf.h"
#include "WindowInternal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

namespace vzplat {

namespace {

struct HeldLock {
  int fd = -1;
  int count = 0;
  ClassMark mark = ClassMark::Unmarked;
};

std::mutex g_lockFilesLock;
std::map<std::string, HeldLock> g_held;  // by lock path

std::string LockFolder() {
  const char* dir = getenv("VZ_LOCK_DIR");
  if (dir && *dir) return dir;
  const char* run = getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/vuzor-locks";
  return "/tmp/vuzor-locks-" + std::to_string(getuid());
}

void MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
  }
}

// Class names may hold any text; the file name keeps letters, digits, '.', '-' and '_' and
// escapes the rest, and long names end in a hash so that they stay within a file name's limit.
std::string FileNameOf(const std::u16string& className) {
  std::string lower;
  for (char16_t c : className) {
    const char16_t lowered = (c >= u'A' && c <= u'Z') ? c + 32 : c;
    lower += Utf16ToUtf8(&lowered, 1);
  }
  std::string name;
  for (unsigned char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof(buf), "%%%02X", c);
      name += buf;
    }
  }
  if (!name.empty() && name[0] == '.') name[0] = '_';
  if (name.size() > 180) {
    char buf[20];
    snprintf(buf, sizeof(buf), "~%016zx", std::hash<std::string>{}(name));
    name = name.substr(0, 160) + buf;
  }
  return name + ".lock";
}

}  // namespace

std::string Window_ClassLockFolder() {
  const std::string folder = LockFolder();
  MakeFolders(folder);
  return folder;
}

std::string Window_ClassLockPath(LPCWSTR className) {
  return LockFolder() + "/" + FileNameOf(className ? std::u16string(className) : std::u16string());
}

ClassMark Window_ClassLockAcquire(const std::u16string& className) {
  std::string path = Window_ClassLockPath(className.c_str());
  std::lock_guard<std::mutex> lock(g_lockFilesLock);
  HeldLock& h = g_held[path];
  if (h.count++ > 0) return h.mark;
  MakeFolders(LockFolder());
  // The last holder removes the file as it lets go: a lock won on a file removed in between marks
  // nothing, so it is taken again on the file now at the path.
  int why = 0;
  for (int attempt = 0; attempt < 8 && h.fd < 0; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      why = errno;
      break;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      why = errno;
      close(fd);
      // Another process runs a window of this class.
      if (why == EWOULDBLOCK) h.mark = ClassMark::HeldElsewhere;
      break;
    }
    struct stat held {}, current {};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &current) == 0 && held.st_ino == current.st_ino &&
        held.st_dev == current.st_dev)
      h.fd = fd;
    else
      close(fd);
  }
  if (h.fd >= 0) h.mark = ClassMark::Held;
  if (h.mark == ClassMark::Unmarked) errno = why ? why : EAGAIN;
  return h.mark;
}

void Window_ClassLockRelease(const std::u16string& className) {
  std::string path = Window_ClassLockPath(className.c_str());
  std::lock_guard<std::mutex> lock(g_lockFilesLock);
  auto it = g_held.find(path);
  if (it == g_held.end()) return;
  if (--it->second.count > 0) return;
  if (it->second.fd >= 0) {
    unlink(path.c_str());
    close(it->second.fd);
  }
  g_held.erase(it);
}

ClassMark Window_ClaimClass(LPCWSTR className) {
  const std::u16string name = className ? std::u16string(className) : std::u16string();
  const ClassMark mark = Window_ClassLockAcquire(name);
  if (mark == ClassMark::HeldElsewhere) Window_ClassLockRelease(name);
  return mark;
}

void Window_UnclaimClass(LPCWSTR className) {
  Window_ClassLockRelease(className ? std::u16string(className) : std::u16string());
}

bool Window_ClassLockHeldElsewhere(const std::u16string& className) {
  std::string path = Window_ClassLockPath(className.c_str());
  {
    std::lock_guard<std::mutex> lock(g_lockFilesLock);
    auto it = g_held.find(path);
    if (it != g_held.end() && it->second.fd >= 0) return false;  // ours
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace vzplat
