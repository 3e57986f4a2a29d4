// vzarc: list and extract ".tavo" archives through the library's file layer, as a game reads
// them, and pack a folder into one with the writer.
//
//   vzarc list ARCHIVE [--key TEXT]
//   vzarc extract ARCHIVE OUTDIR [--key TEXT]
//   vzarc pack FOLDER ARCHIVE [--key TEXT] [--lz] [--huffman K] [--plain-tables]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TavoWriter.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzHandle.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: vzarc list ARCHIVE [--key TEXT]\n"
               "       vzarc extract ARCHIVE OUTDIR [--key TEXT]\n"
               "       vzarc pack FOLDER ARCHIVE [--key TEXT] [--lz] [--huffman K] [--plain-tables]\n");
  return 2;
}

int Fail(const std::string& reason) {
  std::fprintf(stderr, "vzarc: %s\n", reason.c_str());
  return 1;
}

std::string ToUtf8(const char16_t* w) {
  char buf[4096];
  if (Char_ConvertString(w, -1, CHAR_CODE_FORMAT_UTF16LE, buf, sizeof(buf), CHAR_CODE_FORMAT_UTF8) <= 0) return "";
  return buf;
}

std::u16string ToWide(const std::string& s) {
  std::vector<char16_t> buf(s.size() + 2);
  Char_ConvertString(s.c_str(), -1, CHAR_CODE_FORMAT_UTF8, buf.data(), buf.size() * 2, CHAR_CODE_FORMAT_UTF16LE);
  return std::u16string(buf.data());
}

// The folder the archive stands for: its path without the extension, set as the layer's extension.
bool Prepare(const std::string& archive, std::string* folder, const char* key) {
  fs::path p = fs::absolute(archive);
  std::string ext = p.extension().string();
  if (ext.size() < 2 || ext.size() > 64) return false;
  File_SetArchiveExtension(ext.substr(1).c_str());
  File_SetArchiveKeyString(key);
  File_SetArchivePriority(0);
  *folder = (p.parent_path() / p.stem()).string();
  return true;
}

struct Walker {
  std::string folder;  // the archive's stand-in folder (UTF-8)
  std::vector<std::string> files, dirs;
  size_t budget = 1000000;  // a looping archive ends here
  bool Walk(const std::string& rel, int depth) {
    // A path of a game folder nests at most some 130 folders; deeper is a table that loops.
    if (depth > 256) return false;
    std::u16string pattern = ToWide(folder + "/" + (rel.empty() ? "" : rel + "/") + "*");
    FILE_FIND_ENTRY e;
    intptr_t h = File_StreamFindFirst(pattern.c_str(), &e);
    if (h == -1) return depth > 0;  // an empty folder lists nothing
    bool ok = true;
    std::vector<std::string> sub;
    do {
      if (budget-- == 0) {
        ok = false;
        break;
      }
      std::string name = ToUtf8(e.Name);
      if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) continue;
      std::string path = rel.empty() ? name : rel + "/" + name;
      if (e.DirFlag) {
        dirs.push_back(path);
        sub.push_back(path);
      } else {
        files.push_back(path);
      }
    } while (File_StreamFindNext(h, &e) == 0);
    File_StreamFindClose(h);
    for (const std::string& s : sub)
      if (ok && !Walk(s, depth + 1)) ok = false;
    return ok;
  }
};

bool ReadThroughLayer(const std::string& path, std::vector<uint8_t>* out) {
  int64_t size = File_GetSizeByPath(path.c_str());
  if (size < 0) return false;
  int h = File_OpenRead(path.c_str(), 0);
  if (!h) return false;
  out->assign(size_t(size), 0);
  int64_t got = size ? File_Read(out->data(), uint64_t(size), h) : 0;
  Handle_Delete(h);
  return got == size;
}

int Open(const std::string& archive, const char* key, Walker* w) {
  if (!Prepare(archive, &w->folder, key)) return Fail("the archive needs an extension: " + archive);
  // Open it once up front so that an unreadable archive says so instead of listing a folder.
  char16_t full[1536];
  std::u16string wide = ToWide(fs::absolute(archive).string());
  File_ToFullPath(wide.c_str(), full, sizeof(full), nullptr);
  Char_StrUpr(CHAR_CODE_FORMAT_UTF16LE, full);
  if (Archive_OpenOrReuse(full, nullptr, 0, 0, 0, -1, 0, 0) < 0) return Fail("cannot read archive: " + archive);
  if (!w->Walk("", 0)) return Fail("damaged folder tables: " + archive);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  std::string cmd = argv[1];
  std::vector<std::string> pos;
  const char* key = nullptr;
  tavo::Options opt;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else if (a == "--lz") {
      opt.lz = true;
    } else if (a == "--huffman" && i + 1 < argc) {
      int k = std::atoi(argv[++i]);
      if (k < 0 || k > 255) return Usage();
      opt.huffman = true;
      opt.huffmanKB = k;
    } else if (a == "--plain-tables") {
      opt.plainTables = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      pos.push_back(a);
    }
  }
  Archive_InitDirLayer();

  if (cmd == "list" && pos.size() == 1) {
    Walker w;
    if (int r = Open(pos[0], key, &w)) return r;
    for (const std::string& f : w.files) std::printf("%s\n", f.c_str());
    return 0;
  }
  if (cmd == "extract" && pos.size() == 2) {
    Walker w;
    if (int r = Open(pos[0], key, &w)) return r;
    fs::path out(pos[1]);
    std::error_code ec;
    fs::create_directories(out, ec);
    for (const std::string& d : w.dirs) fs::create_directories(out / fs::u8path(d), ec);
    int failed = 0;
    for (const std::string& f : w.files) {
      std::vector<uint8_t> data;
      if (!ReadThroughLayer(w.folder + "/" + f, &data)) {
        std::fprintf(stderr, "vzarc: cannot read %s\n", f.c_str());
        ++failed;
        continue;
      }
      std::ofstream o(out / fs::u8path(f), std::ios::binary | std::ios::trunc);
      o.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
      if (!o) {
        std::fprintf(stderr, "vzarc: cannot write %s\n", f.c_str());
        ++failed;
      }
    }
    File_TerminateReadHandles();
    Archive_EndDirLayer();
    return failed ? 1 : 0;
  }
  if (cmd == "pack" && pos.size() == 2) {
    std::vector<tavo::Node> nodes;
    if (!tavo::ReadFolder(pos[0], &nodes)) return Fail("cannot read folder: " + pos[0]);
    if (key) opt.keyString = key;
    if (!tavo::WriteFile(pos[1], nodes, opt)) return Fail("cannot write archive: " + pos[1]);
    return 0;
  }
  return Usage();
}
