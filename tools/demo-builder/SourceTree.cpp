#include "SourceTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>

#include "Source.h"

namespace demo {

struct SourceTree::Fd {
  explicit Fd(int d) : fd(d) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

// Where a walk ended: the folders from the source folder down to the one that holds the name
// (`name` empty: the last of them is the place itself), and what stands there.
struct SourceTree::Found {
  Chain chain;
  std::string name;
  bool exists = false;
  struct stat st {};
};

namespace {

// A chain of links this long is a loop.
constexpr int kMostLinks = 40;

std::deque<std::string> Names(const std::string& path) {
  std::deque<std::string> names;
  for (size_t from = 0; from <= path.size();) {
    const size_t slash = std::min(path.find('/', from), path.size());
    const std::string name = path.substr(from, slash - from);
    if (!name.empty() && name != ".") names.push_back(name);
    from = slash + 1;
  }
  return names;
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

SourceTree::SourceTree(const std::string& folder, const std::string& output) : folder_(folder) {
  root_ = std::make_shared<Fd>(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_->fd < 0 || fstat(root_->fd, &rootStat_) != 0) {
    const int cause = errno;
    struct stat st;
    throw BuildError(folder + ": " +
                     (cause == ENOTDIR          ? std::string("not a folder")
                      : stat(folder.c_str(), &st) != 0 ? std::string("no such folder")
                                                      : "cannot open the folder (" + Reason(cause) + ")") +
                     " (the sources: game.txt, database/, maps/, art/, ...; the demo's are in demo/)");
  }
  char real[PATH_MAX + 1];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(root_->fd)).c_str(), real, PATH_MAX);
  if (n > 0) real_.assign(real, static_cast<size_t>(n));
  hasOutput_ = !output.empty() && stat(output.c_str(), &output_) == 0 && S_ISDIR(output_.st_mode);
}

SourceTree::~SourceTree() = default;

std::string SourceTree::Shown(const std::string& rel) const { return (std::filesystem::path(folder_) / rel).string(); }

// Each name is opened from the folder before it without following a link; a link's target is
// walked by hand from the link's folder, ".." going back up the chain, so that a walk never leaves
// the source folder whatever the links say.
SourceTree::Found SourceTree::Walk(Chain chain, const std::string& rel, const std::string& shown) const {
  Found f;
  std::deque<std::string> names = Names(rel);
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == "..") {
      if (chain.size() == 1)
        throw BuildError(shown + ": a link that leads out of the source folder: nothing outside the sources is built in");
      chain.pop_back();
      continue;
    }
    const int at = chain.back()->fd;
    Fd entry(openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (entry.fd < 0 || fstat(entry.fd, &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return f;
      throw BuildError(shown + ": cannot read it (" + Reason(errno) + ")");
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMostLinks) throw BuildError(shown + ": cannot read it (" + Reason(ELOOP) + ")");
      std::string target(PATH_MAX, '\0');
      const ssize_t n = readlinkat(at, name.c_str(), target.data(), target.size());
      if (n <= 0) throw BuildError(shown + ": cannot read it (" + Reason(n < 0 ? errno : ENOENT) + ")");
      target.resize(static_cast<size_t>(n));
      if (target[0] == '/') {
        // From the top: only a path through the source folder itself stays inside.
        if (real_.empty() || target.compare(0, real_.size(), real_) != 0 ||
            (target.size() > real_.size() && target[real_.size()] != '/'))
          throw BuildError(shown + ": a link that leads out of the source folder: nothing outside the sources is built in");
        chain.resize(1);
        target.erase(0, real_.size());
      }
      const std::deque<std::string> more = Names(target);
      names.insert(names.begin(), more.begin(), more.end());
      continue;
    }
    if (names.empty()) {
      f.chain = std::move(chain);
      f.name = name;
      f.exists = true;
      f.st = st;
      return f;
    }
    if (!S_ISDIR(st.st_mode)) return f;
    auto folder = std::make_shared<Fd>(openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder->fd < 0) throw BuildError(shown + ": cannot read it (" + Reason(errno) + ")");
    chain.push_back(std::move(folder));
  }
  // The walk ended on a folder of the chain itself (the source folder, or a link to one above).
  f.exists = fstat(chain.back()->fd, &f.st) == 0;
  f.chain = std::move(chain);
  return f;
}

bool SourceTree::HasFile(const std::string& rel) const {
  const Found f = Walk({root_}, rel, Shown(rel));
  return f.exists && S_ISREG(f.st.st_mode);
}

std::vector<uint8_t> SourceTree::Read(const std::string& rel, uint64_t bound) const {
  const std::string shown = Shown(rel);
  const Found f = Walk({root_}, rel, shown);
  if (!f.exists) throw BuildError(shown + ": cannot read the file (" + Reason(ENOENT) + ")");
  if (!S_ISREG(f.st.st_mode) || f.name.empty())
    throw BuildError(shown + ": cannot read the file (" + (S_ISDIR(f.st.st_mode) ? "it is a folder" : "it is not a regular file") + ")");
  // Opened where it was found, and only as what was found there: one swapped since is refused.
  Fd in(openat(f.chain.back()->fd, f.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (in.fd < 0 || fstat(in.fd, &st) != 0) throw BuildError(shown + ": cannot read the file (" + Reason(errno) + ")");
  if (!S_ISREG(st.st_mode) || st.st_ino != f.st.st_ino || st.st_dev != f.st.st_dev)
    throw BuildError(shown + ": cannot read the file (it changed while it was read)");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > bound)
    throw BuildError(shown + ": " + std::to_string(size) + " bytes, more than the " + std::to_string(bound) +
                     " a file of this kind may hold");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(in.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw BuildError(shown + ": cannot read the file (" + Reason(errno) + ")");
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // What it holds now: a file that shrank meanwhile is taken as far as it went.
  bytes.resize(done);
  return bytes;
}

std::vector<std::string> SourceTree::Files(const std::string& rel, bool deep, std::vector<std::string>* warnings) const {
  std::vector<std::string> files;
  const std::string shown = Shown(rel);
  Found f = Walk({root_}, rel, shown);
  if (!f.exists || !S_ISDIR(f.st.st_mode)) return files;
  if (!f.name.empty()) {
    auto folder = std::make_shared<Fd>(openat(f.chain.back()->fd, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder->fd < 0) throw BuildError(shown + ": cannot read it (" + Reason(errno) + ")");
    f.chain.push_back(std::move(folder));
  }
  std::vector<std::pair<dev_t, ino_t>> path = {{rootStat_.st_dev, rootStat_.st_ino}, {f.st.st_dev, f.st.st_ino}};
  List(f.chain, rel, "", deep, path, &files, warnings);
  return files;
}

void SourceTree::List(const Chain& chain, const std::string& shown, const std::string& prefix, bool deep,
                      std::vector<std::pair<dev_t, ino_t>>& path, std::vector<std::string>* files,
                      std::vector<std::string>* warnings) const {
  std::vector<std::string> names;
  const int listed = dup(chain.back()->fd);
  DIR* d = listed < 0 ? nullptr : fdopendir(listed);
  if (!d) {
    if (listed >= 0) close(listed);
    throw BuildError(Shown(shown) + ": cannot list it (" + Reason(errno) + ")");
  }
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string rel = prefix + name, entryShown = shown + "/" + name;
    Found f = Walk(chain, name, Shown(entryShown));
    if (!f.exists) continue;  // gone since the listing, or a link that leads nowhere
    if (S_ISREG(f.st.st_mode)) {
      files->push_back(rel);
      continue;
    }
    if (!deep || !S_ISDIR(f.st.st_mode)) continue;
    const std::pair<dev_t, ino_t> id{f.st.st_dev, f.st.st_ino};
    if (std::find(path.begin(), path.end(), id) != path.end())
      throw BuildError(Shown(entryShown) + ": a link to a folder that holds it: the sources would never end");
    if (!f.name.empty()) {
      auto folder = std::make_shared<Fd>(openat(f.chain.back()->fd, f.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (folder->fd < 0) throw BuildError(Shown(entryShown) + ": cannot read it (" + Reason(errno) + ")");
      f.chain.push_back(std::move(folder));
    }
    // A built game (this build's output among them) is no source: packing it would pack every
    // build into the next.
    struct stat built {};
    const bool output = hasOutput_ && id == std::pair<dev_t, ino_t>{output_.st_dev, output_.st_ino};
    if (output || fstatat(f.chain.back()->fd, "Data/BasicData/Game.dat", &built, 0) == 0) {
      if (warnings)
        warnings->push_back(entryShown + ": " + (output ? "the folder being built" : "a built game (it holds Data/BasicData/Game.dat)") +
                            ", left out of the sources");
      continue;
    }
    path.push_back(id);
    List(f.chain, entryShown, rel + "/", deep, path, files, warnings);
    path.pop_back();
  }
}

}  // namespace demo
