// The walk to a folder a user names. The kernel refuses another user's link in a sticky folder
// only where fs.protected_symlinks is set; this walk refuses it everywhere, so that a user who
// names "/tmp/saves" never writes into the folder another user's link there leads to.
#include "vzplat/NamedFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>

namespace vzplat {

bool MayFollow(const struct stat& folder, const struct stat& link) {
  const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || link.st_uid == folder.st_uid || link.st_uid == geteuid();
}

namespace {

// As many links as the kernel follows for one path, and a bound on the names one walk takes.
constexpr int kMaxLinks = 40;
constexpr int kMaxNames = 4096;

struct Held {
  int fd;
  struct stat st;
};

class Folders {
 public:
  ~Folders() { Clear(); }
  void Clear() {
    for (const Held& h : held_) close(h.fd);
    held_.clear();
  }
  // Takes `fd` (a folder, or -1 with errno set) as the deepest folder.
  bool Push(int fd) {
    struct stat st;
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    held_.push_back({fd, st});
    return true;
  }
  bool FromTop() {
    Clear();
    return Push(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  // ".." from the deepest folder: the one before it, or the parent of the first.
  bool Up() {
    if (held_.size() > 1) {
      close(held_.back().fd);
      held_.pop_back();
      return true;
    }
    const int up = openat(held_.back().fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (up < 0) return false;
    Clear();
    return Push(up);
  }
  const Held& Deepest() const { return held_.back(); }
  int Release() {
    const int fd = held_.back().fd;
    held_.pop_back();
    return fd;
  }

 private:
  std::vector<Held> held_;
};

void SplitInto(const std::string& path, std::deque<std::string>* names, bool atFront) {
  std::vector<std::string> parts;
  for (size_t i = 0; i <= path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i && path.compare(i, j - i, ".") != 0) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  if (atFront)
    names->insert(names->begin(), parts.begin(), parts.end());
  else
    names->insert(names->end(), parts.begin(), parts.end());
}

}  // namespace

bool WalkNamed(const std::string& path, NamedMake make, NamedWalk* walk, NamedSpellings anyCase) {
  *walk = NamedWalk();
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  Folders folders;
  if (!(path[0] != '/' ? folders.Push(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) : folders.FromTop())) return false;
  std::deque<std::string> todo;
  SplitInto(path, &todo, false);
  int links = 0, names = 0;
  while (!todo.empty()) {
    if (++names > kMaxNames) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string name = std::move(todo.front());
    todo.pop_front();
    if (name == "..") {
      if (!folders.Up()) return false;
      continue;
    }
    const int at = folders.Deepest().fd;
    int fd = openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && anyCase) {
      const std::vector<std::string> spellings = anyCase(at, name);
      if (!spellings.empty()) {
        name = spellings.front();
        fd = openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      } else {
        errno = ENOENT;  // whatever the listing met
      }
    }
    const bool makes = make == NamedMake::All || (make == NamedMake::Last && todo.empty());
    if (fd < 0 && errno == ENOENT && makes) {
      if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) return false;
      fd = openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);  // what stands there now
    }
    if (fd < 0 && errno != ENOENT) return false;
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) != 0) {
      const int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (fd >= 0 && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const bool allowed = MayFollow(folders.Deepest().st, st);
      const ssize_t n = allowed && ++links <= kMaxLinks ? readlinkat(fd, "", target, sizeof target) : -1;
      const int e = errno;
      close(fd);
      if (!allowed) {
        walk->refusedLink = true;
        errno = EACCES;
        return false;
      }
      if (links > kMaxLinks || n <= 0 || size_t(n) >= sizeof target) {
        errno = links > kMaxLinks ? ELOOP : n < 0 ? e : ENAMETOOLONG;
        return false;
      }
      const std::string to(target, size_t(n));
      if (to[0] == '/' && !folders.FromTop()) return false;
      SplitInto(to, &todo, true);
      continue;
    }
    if (fd < 0 || !S_ISDIR(st.st_mode)) {
      if (fd >= 0) close(fd);
      walk->stopped = fd < 0 ? ENOENT : ENOTDIR;
      walk->rest.push_back(name);
      walk->rest.insert(walk->rest.end(), todo.begin(), todo.end());
      break;
    }
    if (!folders.Push(fd)) return false;
  }
  walk->folder = folders.Release();
  return true;
}

int OpenNamedFolder(const std::string& path, NamedMake make) {
  NamedWalk walk;
  if (!WalkNamed(path, make, &walk)) return -1;
  if (walk.rest.empty()) return walk.folder;
  close(walk.folder);
  errno = walk.stopped;
  return -1;
}

std::string NamedFolderPath(int folder) {
  char self[32], real[PATH_MAX];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
  const ssize_t n = readlink(self, real, sizeof real - 1);
  return n > 0 && real[0] == '/' ? std::string(real, size_t(n)) : std::string();
}

}  // namespace vzplat
