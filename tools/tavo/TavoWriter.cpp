// Archive assembly: tables, per-file packing and scrambling, header.
#include "TavoWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace tavo {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { memcpy(v.data() + at, &x, 2); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { memcpy(v.data() + at, &x, 4); }
void Put64(std::vector<uint8_t>& v, size_t at, uint64_t x) { memcpy(v.data() + at, &x, 8); }

// ASCII a-z to A-Z, whole characters only: trail bytes of double-byte code pages stay.
std::string Upper(const std::string& s, uint32_t codePage) {
  std::string r = s;
  for (size_t i = 0; i < r.size(); ++i) {
    uint8_t b = uint8_t(r[i]);
    bool lead = (codePage == 932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) ||
                ((codePage == 936 || codePage == 949 || codePage == 950) && b >= 0x80);
    if (lead) {
      ++i;
      continue;
    }
    if (b >= 'a' && b <= 'z') r[i] = char(b - 32);
  }
  return r;
}

struct Flat {
  const Node* node;
  int parentDir;       // index into dirs of the containing folder, -1 for the root itself
  uint64_t nameOffset = 0;
  uint64_t fileOffset = 0;  // in the file table
  int dirIndex = -1;   // folders: their dir entry
};

struct Dir {
  int flat;  // the folder's own file entry
  int parentDir;
  std::vector<int> children;  // flat indices, contiguous in the file table
};

// The stored form of one file: returns stored bytes, sets L and H (UINT64_MAX when not coded).
std::vector<uint8_t> Pack(const std::vector<uint8_t>& data, bool lz, bool huffman, int k, uint64_t* lzSize,
                          uint64_t* huffSize) {
  std::vector<uint8_t> stage = data;
  *lzSize = UINT64_MAX;
  *huffSize = UINT64_MAX;
  if (lz) {
    stage = EncodeLz(data.data(), data.size());
    *lzSize = stage.size();
  }
  if (!huffman) return stage;
  uint64_t p = stage.size();
  uint64_t span = uint64_t(k) * 1024;
  if (k == 255 || p <= span * 2) {
    std::vector<uint8_t> h = EncodeHuffman(stage.data(), stage.size());
    *huffSize = h.size();
    return h;
  }
  std::vector<uint8_t> ends(stage.begin(), stage.begin() + span);
  ends.insert(ends.end(), stage.end() - span, stage.end());
  std::vector<uint8_t> out = EncodeHuffman(ends.data(), ends.size());
  *huffSize = out.size();
  out.insert(out.end(), stage.begin() + span, stage.end() - span);
  return out;
}

}  // namespace

Node File(const std::string& name, const std::string& text) {
  return File(name, std::vector<uint8_t>(text.begin(), text.end()));
}

Node File(const std::string& name, std::vector<uint8_t> bytes) {
  Node n;
  n.name = name;
  n.data = std::move(bytes);
  return n;
}

Node Folder(const std::string& name, std::vector<Node> children) {
  Node n;
  n.name = name;
  n.folder = true;
  n.children = std::move(children);
  return n;
}

std::vector<uint8_t> Write(const std::vector<Node>& rootChildren, const Options& o, Layout* layout) {
  Node root = Folder("", rootChildren);

  // Breadth first: every folder's entries sit together in the file table.
  std::vector<Flat> flat;
  std::vector<Dir> dirs;
  flat.push_back({&root, -1});
  flat[0].dirIndex = 0;
  dirs.push_back({0, -1, {}});
  for (size_t d = 0; d < dirs.size(); ++d) {
    const Node* folder = flat[dirs[d].flat].node;
    for (const Node& c : folder->children) {
      flat.push_back({&c, int(d)});
      dirs[d].children.push_back(int(flat.size() - 1));
    }
    for (int ci : dirs[d].children) {
      if (flat[ci].node->folder) {
        flat[ci].dirIndex = int(dirs.size());
        dirs.push_back({ci, int(d), {}});
      }
    }
  }

  // Name table.
  std::vector<uint8_t> names;
  for (Flat& f : flat) {
    const std::string& n = f.node->name;
    uint16_t w = uint16_t((n.size() + 4) / 4);
    std::string up = Upper(n, o.codePage);
    uint16_t sum = 0;
    for (unsigned char c : up) sum = uint16_t(sum + c);
    f.nameOffset = names.size();
    size_t at = names.size();
    names.resize(at + 4 + 8 * size_t(w), 0);
    Put16(names, at, w);
    Put16(names, at + 2, sum);
    memcpy(names.data() + at + 4, up.data(), up.size());
    memcpy(names.data() + at + 4 + 4 * size_t(w), n.data(), n.size());
  }
  for (size_t i = 0; i < flat.size(); ++i) flat[i].fileOffset = i * 72;

  // Key.
  std::string keyString = o.keyString ? o.keyString->substr(0, 63) : std::string("QMPLTYNS");
  uint8_t archiveKey[7];
  MakeKey(reinterpret_cast<const uint8_t*>(keyString.data()), keyString.size(), archiveKey);

  // File data.
  std::vector<uint8_t> out(64, 0);
  const uint64_t dataStart = 64;
  std::vector<uint8_t> fileTable(flat.size() * 72, 0);
  for (size_t i = 0; i < flat.size(); ++i) {
    const Node& n = *flat[i].node;
    size_t at = i * 72;
    Put64(fileTable, at + 0, flat[i].nameOffset);
    Put64(fileTable, at + 8, n.attributes ? n.attributes : (n.folder ? 0x10 : 0x20));
    Put64(fileTable, at + 16, n.createTime);
    Put64(fileTable, at + 24, n.accessTime);
    Put64(fileTable, at + 32, n.writeTime);
    if (n.folder) {
      Put64(fileTable, at + 40, uint64_t(flat[i].dirIndex) * 32);
      Put64(fileTable, at + 48, 0);
      Put64(fileTable, at + 56, UINT64_MAX);
      Put64(fileTable, at + 64, UINT64_MAX);
      continue;
    }
    bool lz = n.lz == Choice::Inherit ? o.lz : n.lz == Choice::Yes;
    bool huff = n.huffman == Choice::Inherit ? o.huffman : n.huffman == Choice::Yes;
    uint64_t lzSize, huffSize;
    std::vector<uint8_t> stored = Pack(n.data, lz, huff, o.huffmanKB, &lzSize, &huffSize);
    if (!o.noKey && !stored.empty()) {
      // File key: archive key text, the file's upper-case name, then its folders innermost first.
      std::string ks = keyString + Upper(n.name, o.codePage);
      for (int d = flat[i].parentDir; d > 0; d = dirs[d].parentDir) ks += Upper(flat[dirs[d].flat].node->name, o.codePage);
      if (ks.size() > 2040) ks.resize(2040);
      uint8_t fileKey[7];
      MakeKey(reinterpret_cast<const uint8_t*>(ks.data()), ks.size(), fileKey);
      Scramble(stored.data(), stored.size(), n.data.size(), fileKey);
    }
    Put64(fileTable, at + 40, out.size() - dataStart);
    Put64(fileTable, at + 48, n.data.size());
    Put64(fileTable, at + 56, lzSize);
    Put64(fileTable, at + 64, huffSize);
    out.insert(out.end(), stored.begin(), stored.end());
  }

  std::vector<uint8_t> dirTable(dirs.size() * 32, 0);
  for (size_t d = 0; d < dirs.size(); ++d) {
    Put64(dirTable, d * 32 + 0, flat[dirs[d].flat].fileOffset);
    Put64(dirTable, d * 32 + 8, dirs[d].parentDir < 0 ? UINT64_MAX : uint64_t(dirs[d].parentDir) * 32);
    Put64(dirTable, d * 32 + 16, dirs[d].children.size());
    Put64(dirTable, d * 32 + 24, dirs[d].children.empty() ? 0 : flat[dirs[d].children[0]].fileOffset);
  }

  std::vector<uint8_t> tables = names;
  uint64_t fileTableOffset = tables.size();
  tables.insert(tables.end(), fileTable.begin(), fileTable.end());
  uint64_t dirTableOffset = tables.size();
  tables.insert(tables.end(), dirTable.begin(), dirTable.end());

  uint64_t tableStart = out.size();
  std::vector<uint8_t> stored;
  if (o.plainTables) {
    stored = tables;
  } else {
    std::vector<uint8_t> lz = EncodeLz(tables.data(), tables.size());
    stored = EncodeHuffman(lz.data(), lz.size());
  }
  if (!o.noKey) Scramble(stored.data(), stored.size(), 0, archiveKey);
  out.insert(out.end(), stored.begin(), stored.end());

  Put16(out, 0, 0x5A56);
  Put16(out, 2, 8);
  Put32(out, 4, uint32_t(tables.size()));
  Put64(out, 8, dataStart);
  Put64(out, 16, tableStart);
  Put64(out, 24, fileTableOffset);
  Put64(out, 32, dirTableOffset);
  Put32(out, 40, o.codePage);
  Put32(out, 44, (o.noKey ? 1u : 0u) | (o.plainTables ? 2u : 0u));
  out[48] = uint8_t(o.huffmanKB);

  if (layout) {
    layout->dataStart = dataStart;
    layout->tableStart = tableStart;
    layout->tableSize = uint32_t(tables.size());
    layout->fileTableOffset = fileTableOffset;
    layout->dirTableOffset = dirTableOffset;
    layout->tables = tables;
  }
  return out;
}

bool WriteFile(const std::string& path, const std::vector<Node>& rootChildren, const Options& options) {
  std::vector<uint8_t> bytes = Write(rootChildren, options);
  // Written whole under a temporary name beside it, then put in place: a link at the name (a game
  // folder may ship one) is replaced, never written through, and a failure leaves what was there.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  const int cause = errno;
  unlink(temporary.c_str());
  errno = cause;
  return false;
}

namespace {

uint64_t ToFileTime(const struct timespec& t) {
  // 100 ns units since 1601-01-01.
  return (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
}

void (*g_readFolderHook)(const std::string& path) = nullptr;

// A file as the system knows it, whatever names lead to it.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// An entry read from the folder. A file keeps what it is, a file link what it leads to, until the
// whole folder is read.
struct Found {
  Node node;  // its children are below
  std::vector<Found> children;
  bool link = false;
  Identity identity;
  std::string path;
};

struct Descriptor {
  explicit Descriptor(int d) : fd(d) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

bool ReadAll(int fd, std::vector<uint8_t>* out) {
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->insert(out->end(), buffer, buffer + n);
  }
}

// The names in the folder open as `dir`, in order.
bool List(int dir, std::vector<std::string>* names) {
  const int listed = dup(dir);
  DIR* d = listed < 0 ? nullptr : fdopendir(listed);
  if (!d) {
    if (listed >= 0) close(listed);
    return false;
  }
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names->push_back(e->d_name);
  closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

// Reads the folder open as `dir` (named `path`). Each entry is taken once, by a descriptor of what
// stands at its name now, and read through that descriptor: one swapped for a link since the
// listing is the link it now is. No file is read through a link: where a file link leads is only
// looked at, and its bytes are those of the file of the folder it leads to, if it leads to one.
bool ReadInto(int dir, const std::string& path, std::vector<Found>* out, std::vector<LeftOut>* skipped) {
  std::vector<std::string> names;
  if (!List(dir, &names)) return false;
  for (const std::string& name : names) {
    Found f;
    f.path = path + (!path.empty() && path.back() == '/' ? "" : "/") + name;
    f.node.name = name;
    if (g_readFolderHook) g_readFolderHook(f.path);
    // What stands at the name now, taken through that descriptor from here on.
    Descriptor pinned(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    const bool there = pinned.fd >= 0 && fstat(pinned.fd, &st) == 0;  // else gone since the listing
    bool kept = there && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode));
    if (kept && S_ISDIR(st.st_mode)) {
      const Descriptor sub(openat(pinned.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      close(pinned.fd);  // one descriptor a level of folders
      pinned.fd = -1;
      f.node.folder = true;
      if (sub.fd < 0 || !ReadInto(sub.fd, f.path, &f.children, skipped)) return false;
    } else if (kept) {
      const Descriptor in(open(("/proc/self/fd/" + std::to_string(pinned.fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      if (in.fd < 0 || !ReadAll(in.fd, &f.node.data)) return false;
    } else if (there && S_ISLNK(st.st_mode)) {
      // Where a file link leads is looked at, never opened for reading.
      const Descriptor target(openat(dir, name.c_str(), O_PATH | O_CLOEXEC));
      kept = f.link = target.fd >= 0 && fstat(target.fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    if (!kept) {
      // A folder link could lead back to a folder being read, and a pipe or device never ends.
      if (skipped) skipped->push_back({f.path, false});
      continue;
    }
    f.identity = {st.st_dev, st.st_ino};
    f.node.createTime = ToFileTime(st.st_ctim);
    f.node.accessTime = ToFileTime(st.st_atim);
    f.node.writeTime = ToFileTime(st.st_mtim);
    out->push_back(std::move(f));
  }
  return true;
}

void IndexFiles(const std::vector<Found>& found, std::map<Identity, const Found*>* files) {
  for (const Found& f : found) {
    if (f.node.folder) IndexFiles(f.children, files);
    else if (!f.link) files->emplace(f.identity, &f);
  }
}

// A file link becomes a copy of the file of the folder it leads to, with that file's times; one
// that leads to none leads out, and is left out.
void TakeLinked(std::vector<Found>& found, const std::map<Identity, const Found*>& files, std::vector<LeftOut>* skipped) {
  for (Found& f : found) {
    if (f.node.folder) TakeLinked(f.children, files, skipped);
    if (!f.link) continue;
    const auto file = files.find(f.identity);
    if (file == files.end()) {
      if (skipped) skipped->push_back({f.path, true});
      continue;
    }
    f.node.data = file->second->node.data;
    f.node.createTime = file->second->node.createTime;
    f.node.accessTime = file->second->node.accessTime;
    f.node.writeTime = file->second->node.writeTime;
    f.link = false;
  }
}

void Emit(std::vector<Found>& found, std::vector<Node>* out) {
  for (Found& f : found) {
    if (f.link) continue;
    out->push_back(std::move(f.node));
    Emit(f.children, &out->back().children);
  }
}

}  // namespace

void SetReadFolderHook(void (*hook)(const std::string& path)) { g_readFolderHook = hook; }

bool ReadFolder(const std::string& path, std::vector<Node>* out, std::vector<LeftOut>* skipped) {
  out->clear();
  const Descriptor root(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<Found> found;
  if (root.fd < 0 || !ReadInto(root.fd, path, &found, skipped)) return false;
  std::map<Identity, const Found*> files;
  IndexFiles(found, &files);
  TakeLinked(found, files, skipped);
  Emit(found, out);
  return true;
}

namespace {

// Why a step at `name` in the folder open as `folder` could not be taken: a link there, which is
// never followed, or anything else.
Placed Refused(int folder, const std::string& name) {
  struct stat st;
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) ? Placed::ThroughLink
                                                                                             : Placed::Failed;
}

// Opens the folders of `names` one at a time from `folder`, each made when missing (with `make`),
// never following a link. The last one opened goes to *at.
Placed OpenFolders(int folder, const std::vector<std::string>& names, Descriptor* at, bool make = true) {
  at->fd = dup(folder);
  for (const std::string& name : names) {
    if (at->fd < 0) return Placed::Failed;
    if (make) mkdirat(at->fd, name.c_str(), 0777);
    const int next = openat(at->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return Refused(at->fd, name);
    close(at->fd);
    at->fd = next;
  }
  return at->fd < 0 ? Placed::Failed : Placed::Done;
}

std::vector<std::string> Names(const std::string& rel) {
  std::vector<std::string> names;
  for (size_t from = 0; from <= rel.size();) {
    const size_t slash = std::min(rel.find('/', from), rel.size());
    if (slash > from) names.push_back(rel.substr(from, slash - from));
    from = slash + 1;
  }
  return names;
}

// Writes all of `data` to `fd`; false on the first failure (an interrupted write goes on).
bool WriteAll(int fd, const std::vector<uint8_t>& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Opens the folders of `rel` but its last name, which it puts in `name`.
Placed OpenParent(int folder, const std::string& rel, Descriptor* at, std::string* name) {
  std::vector<std::string> names = Names(rel);
  if (names.empty()) return Placed::Failed;
  *name = names.back();
  names.pop_back();
  return OpenFolders(folder, names, at);
}

}  // namespace

Placed MakeFolderBelow(int folder, const std::string& rel) {
  Descriptor at(-1);
  return OpenFolders(folder, Names(rel), &at);
}

Placed OpenFolderBelow(int folder, const std::string& rel, bool make, int* opened) {
  Descriptor at(-1);
  const Placed p = OpenFolders(folder, Names(rel), &at, make);
  *opened = -1;
  if (p == Placed::Done) std::swap(*opened, at.fd);
  return p;
}

Placed ReplaceBelow(int folder, const std::string& rel, const std::vector<uint8_t>& data) {
  std::string name;
  Descriptor at(-1);
  if (const Placed p = OpenParent(folder, rel, &at, &name); p != Placed::Done) return p;
  // A link at the name would only be replaced by the rename, never followed; it is refused all the
  // same, as extract refuses it, so that what a link there stands for is never silently dropped. A
  // pipe or a device there (one a reader holds open) is no file either: it stays.
  struct stat st;
  if (fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    errno = EEXIST;
    return S_ISLNK(st.st_mode) ? Placed::ThroughLink : Placed::Failed;
  }
  // A fresh name: O_EXCL takes no name something (a link a folder ships, say) already holds.
  std::string temporary;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = "." + name + "." + std::to_string(getpid()) + "." + std::to_string(attempt) + ".part";
    fd = openat(at.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Placed::Failed;
  }
  if (fd < 0) return Placed::Failed;
  bool ok = WriteAll(fd, data);
  ok = close(fd) == 0 && ok;
  if (ok && renameat(at.fd, temporary.c_str(), at.fd, name.c_str()) == 0) return Placed::Done;
  const int cause = errno;
  unlinkat(at.fd, temporary.c_str(), 0);
  errno = cause;
  return Placed::Failed;
}

std::vector<uint8_t> DeclaredArchive(const std::string& name, std::vector<uint8_t> bytes, uint64_t declared) {
  // A copy token of 3 bytes writes at most 8195: an LZ block of declared / 2732 bytes can say it.
  uint32_t noise = 5;
  for (uint64_t i = 0; i < declared / 2732 + 1; ++i) {
    noise = noise * 1664525u + 1013904223u;
    bytes.push_back(uint8_t(noise >> 24));
  }
  const uint64_t size = bytes.size();
  Options o;
  o.noKey = true;
  o.plainTables = true;
  o.lz = true;
  Layout layout;
  std::vector<uint8_t> image = Write({File(name, std::move(bytes))}, o, &layout);
  // A file entry is 72 bytes, its size at 48.
  for (uint64_t at = layout.tableStart + layout.fileTableOffset; at + 72 <= layout.tableStart + layout.dirTableOffset;
       at += 72) {
    uint64_t was;
    std::memcpy(&was, image.data() + at + 48, 8);
    if (was == size) std::memcpy(image.data() + at + 48, &declared, 8);
  }
  return image;
}

}  // namespace tavo
