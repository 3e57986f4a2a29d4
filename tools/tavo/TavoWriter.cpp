// Archive assembly: tables, per-file packing and scrambling, header.
#include "TavoWriter.h"

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

namespace {

uint64_t ToFileTime(const struct timespec& t) {
  // 100 ns units since 1601-01-01.
  return (uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(t.tv_nsec) / 100;
}

// Whether `path` lies below the folder `root` (both without links).
bool Below(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();
}

bool ReadInto(const std::filesystem::path& dir, const std::filesystem::path& root, std::vector<Node>* out,
              std::vector<LeftOut>* skipped) {
  std::error_code ec;
  std::vector<std::filesystem::directory_entry> entries;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    entries.push_back(*it);
  if (ec) return false;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  for (const auto& e : entries) {
    // A folder link could lead back to a folder being read, and a pipe or device never ends.
    std::error_code kind;
    const bool folder = e.is_directory(kind);
    if ((folder && e.is_symlink(kind)) || (!folder && !e.is_regular_file(kind))) {
      if (skipped) skipped->push_back({e.path().string(), false});
      continue;
    }
    // A file link is read where it leads, and only when that is inside the folder packed.
    std::filesystem::path source = e.path();
    if (!folder && e.is_symlink(kind)) {
      std::error_code resolved;
      source = std::filesystem::canonical(e.path(), resolved);
      if (resolved || !Below(source, root)) {
        if (skipped) skipped->push_back({e.path().string(), true});
        continue;
      }
    }
    Node n;
    n.name = e.path().filename().string();
    struct stat st{};
    if (stat(source.c_str(), &st) == 0) {
      n.createTime = ToFileTime(st.st_ctim);
      n.accessTime = ToFileTime(st.st_atim);
      n.writeTime = ToFileTime(st.st_mtim);
    }
    if (folder) {
      n.folder = true;
      if (!ReadInto(e.path(), root, &n.children, skipped)) return false;
    } else {
      std::ifstream f(source, std::ios::binary);
      if (!f) return false;
      n.data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    out->push_back(std::move(n));
  }
  return true;
}

}  // namespace

bool ReadFolder(const std::string& path, std::vector<Node>* out, std::vector<LeftOut>* skipped) {
  out->clear();
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::canonical(path, ec);
  return !ec && ReadInto(std::filesystem::path(path), root, out, skipped);
}

}  // namespace tavo
