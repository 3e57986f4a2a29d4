// vzarc: list and extract ".tavo" archives through the library's file layer, as a game reads
// them, and pack a folder into one with the writer.
//
//   vzarc list ARCHIVE [--key TEXT]
//   vzarc extract ARCHIVE OUTDIR [--key TEXT]
//   vzarc pack FOLDER ARCHIVE [--key TEXT] [--lz] [--huffman K] [--plain-tables]
// It writes no log unless --log names a folder for it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TavoWriter.h"
#include "ToolLog.h"
#include "VzArchive_.h"
#include "VzBase.h"
#include "VzChar.h"
#include "VzFile.h"
#include "VzHandle.h"
#include "vzplat/NamedFolder.h"

using namespace VuZor;
namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: vzarc list ARCHIVE [--key TEXT]\n"
    "       vzarc extract ARCHIVE OUTDIR [--key TEXT]\n"
    "       vzarc pack FOLDER ARCHIVE [--key TEXT] [--lz] [--huffman K] [--plain-tables]\n";

int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "list prints the archive's files, extract writes them into OUTDIR, pack makes an archive\n"
              "of a folder. An archive named Data.tavo stands for the folder Data beside it.\n\n"
              "  --key TEXT      the archive's key string (the default key when not given; also --key=TEXT)\n"
              "  --lz            pack: compress each file with the LZ coder\n"
              "  --huffman K     pack: Huffman-code the first and last K KiB of each file (0-255)\n"
              "  --plain-tables  pack: store the name and folder tables uncompressed\n"
              "  --log FOLDER    write the library's log (Log.txt) into FOLDER; by default none is written\n"
              "  --help          print this help and end\n",
              kUsage);
  return 0;
}

int BadArgument(const std::string& reason) {
  std::fprintf(stderr, "vzarc: %s\n", reason.c_str());
  return Usage();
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
// `archive` is a real path: the layer reads archives only where they lie, below their folder.
bool Prepare(const std::string& archive, std::string* folder, const char* key) {
  fs::path p = archive;
  std::string ext = p.extension().string();
  if (ext.size() < 2 || ext.size() > 64) return false;
  File_SetArchiveExtension(ext.substr(1).c_str());
  File_SetArchiveKeyString(key);
  File_SetArchivePriority(0);
  // The archive's own folder is the game folder: the layer looks for archives below it only.
  Archive_SetGameFolder(ToWide(p.parent_path().string()).c_str());
  *folder = (p.parent_path() / p.stem()).string();
  return true;
}

// A name that would leave the output folder or name no file of its own.
bool Unsafe(const std::string& name) {
  return name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
         (name.size() >= 2 && name[1] == ':');
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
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
    std::vector<std::pair<std::string, bool>> listed;
    do {
      if (budget-- == 0) {
        ok = false;
        break;
      }
      listed.emplace_back(ToUtf8(e.Name), e.DirFlag != 0);
    } while (File_StreamFindNext(h, &e) == 0);
    File_StreamFindClose(h);
    // The listing ends with the folder's own "." and ".."; any other entry of those names is the
    // archive's.
    for (const char* dots : {"..", "."}) {
      if (rel.empty() && dots[1]) continue;  // the root has no ".."
      for (size_t i = listed.size(); i-- > 0;) {
        if (listed[i].first == dots) {
          listed.erase(listed.begin() + std::ptrdiff_t(i));
          break;
        }
      }
    }
    std::vector<std::string> sub;
    std::set<std::string> seen;
    for (const auto& [name, isFolder] : listed) {
      std::string shown = rel.empty() ? name : rel + "/" + name;
      if (Unsafe(name)) {
        std::fprintf(stderr, "vzarc: skipped an entry with an unsafe name: %s\n", shown.c_str());
        continue;
      }
      // Names are found without regard to case: a second entry of the same name is never reached.
      if (!seen.insert(Upper(name)).second) {
        std::fprintf(stderr, "vzarc: skipped a second %s of the same name, whose contents cannot be read: %s\n",
                     isFolder ? "folder" : "file", shown.c_str());
        continue;
      }
      if (isFolder) {
        dirs.push_back(shown);
        sub.push_back(shown);
      } else {
        files.push_back(shown);
      }
    }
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

// Why the archive the layer refused does not read, from its header: what the user can act on.
std::string WhyNotRead(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st{};
  ARCHIVE_HEADER h{};
  ssize_t got = fstat(fd, &st) == 0 ? read(fd, &h, sizeof h) : -1;
  const int cause = errno;
  close(fd);
  if (got < 0) return std::strerror(cause);
  const uint64_t size = uint64_t(st.st_size);
  if (size == 0) return "it is empty";
  if (got < 2 || h.Magic != ARCHIVE_MAGIC) return "not an archive (it does not begin as one)";
  if (got < 4) return "cut short (" + std::to_string(size) + " bytes, less than its 64-byte header)";
  if (h.Version != ARCHIVE_VERSION)
    return "an archive of another version (" + std::to_string(h.Version) + "; this reads version " +
           std::to_string(ARCHIVE_VERSION) + ")";
  if (size_t(got) < sizeof h) return "cut short (" + std::to_string(size) + " bytes, less than its 64-byte header)";
  const uint64_t tablesEnd = (h.Flags & ARCHIVE_FLAG_PLAIN_TABLES) ? h.NameTableOffset + h.TableSize : h.NameTableOffset;
  if (h.NameTableOffset > size || h.DataStart > size || tablesEnd > size || tablesEnd < h.NameTableOffset)
    return "cut short (its tables lie at byte " + std::to_string(h.NameTableOffset) + ", and it ends at byte " +
           std::to_string(size) + ")";
  return "cut short or damaged (its tables do not read)";
}

int Open(const std::string& archive, const char* key, Walker* w) {
  // The archive named through a link is read where the link leads.
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(archive), error);
  if (error) resolved = fs::absolute(archive);
  const std::string real = resolved.string();
  if (!Prepare(real, &w->folder, key)) return Fail("the archive needs an extension: " + archive);
  // Open it once up front so that an unreadable archive says so instead of listing a folder.
  char16_t full[1536];
  std::u16string wide = ToWide(real);
  File_ToFullPath(wide.c_str(), full, sizeof(full), nullptr);
  Char_StrUpr(CHAR_CODE_FORMAT_UTF16LE, full);
  if (Archive_OpenOrReuse(full, nullptr, 0, 0, 0, -1, 0, 0) < 0) {
    if (Archive_CheckKey(full) == 1)
      return Fail("wrong key for " + archive + ": its tables do not unscramble with " +
                  (key ? "the key given" : "the default key (give the archive's with --key TEXT)"));
    return Fail("cannot read archive: " + archive + ": " + WhyNotRead(real));
  }
  if (!w->Walk("", 0)) return Fail("damaged folder tables: " + archive);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  if (argc < 3) return Usage();
  Base_SetCharFormat(CHAR_CODE_FORMAT_UTF8);
  std::string cmd = argv[1];
  std::vector<std::string> pos;
  std::string keyText;
  bool hasKey = false;
  std::string logFolder, huffman;
  tavo::Options opt;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i], missing;
    if (Tool_TakeOption("--key", argc, argv, &i, &keyText, &missing)) {
      if (!missing.empty()) return BadArgument(missing);
      hasKey = true;
    } else if (Tool_TakeOption("--log", argc, argv, &i, &logFolder, &missing, "a folder")) {
      if (!missing.empty()) return BadArgument(missing);
    } else if (Tool_TakeOption("--huffman", argc, argv, &i, &huffman, &missing)) {
      if (!missing.empty()) return BadArgument(missing);
      char* end = nullptr;
      long k = std::strtol(huffman.c_str(), &end, 10);
      if (huffman.empty() || *end || k < 0 || k > 255)
        return BadArgument("--huffman needs a number from 0 to 255: " + huffman);
      opt.huffman = true;
      opt.huffmanKB = int(k);
    } else if (a == "--lz") {
      opt.lz = true;
    } else if (a == "--plain-tables") {
      opt.plainTables = true;
    } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
      return BadArgument("unknown option: " + a);
    } else {
      pos.push_back(a);
    }
  }
  const char* key = hasKey ? keyText.c_str() : nullptr;
  if (cmd != "list" && cmd != "extract" && cmd != "pack") return BadArgument("unknown command: " + cmd);
  if (pos.size() != (cmd == "list" ? 1u : 2u)) return BadArgument(cmd + ": wrong number of arguments");
  if (!Tool_KeepLog("vzarc", logFolder)) return 1;
  Archive_InitDirLayer();

  if (cmd == "list" || cmd == "extract") {
    std::error_code ec;
    if (!fs::exists(pos[0], ec)) return Fail("no such archive: " + pos[0]);
    if (!fs::is_regular_file(pos[0], ec)) return Fail("not an archive file: " + pos[0]);
  }
  if (cmd == "list") {
    Walker w;
    if (int r = Open(pos[0], key, &w)) return r;
    for (const std::string& f : w.files) std::printf("%s\n", f.c_str());
    return 0;
  }
  if (cmd == "extract") {
    if (pos[1].empty()) return Fail("the output folder's name is empty");
    fs::path out(pos[1]);
    std::error_code ec;
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) return Fail("not a folder: " + pos[1]);
    Walker w;
    if (int r = Open(pos[0], key, &w)) return r;
    // Found as the system finds it, but not through another user's link in a shared sticky folder.
    const int folder = vzplat::OpenNamedFolder(pos[1], vzplat::NamedMake::All);
    if (folder < 0) {
      // A folder met through another user's link in a shared folder is refused as denied.
      const std::string why = errno == EACCES ? "another user's link in a shared folder leads there, or access is denied"
                                              : std::strerror(errno);
      return Fail("cannot make the folder: " + pos[1] + " (" + why + ")");
    }
    int failed = 0;
    for (const std::string& d : w.dirs) tavo::MakeFolderBelow(folder, d);  // what fails is said for each file in it
    for (const std::string& f : w.files) {
      std::vector<uint8_t> data;
      if (!ReadThroughLayer(w.folder + "/" + f, &data)) {
        std::fprintf(stderr, "vzarc: cannot read %s\n", f.c_str());
        ++failed;
        continue;
      }
      const tavo::Placed placed = tavo::ReplaceBelow(folder, f, data);
      if (placed == tavo::Placed::ThroughLink) std::fprintf(stderr, "vzarc: will not write through a link: %s\n", f.c_str());
      if (placed == tavo::Placed::Failed) std::fprintf(stderr, "vzarc: cannot write %s\n", f.c_str());
      failed += placed != tavo::Placed::Done;
    }
    close(folder);
    File_TerminateReadHandles();
    Archive_EndDirLayer();
    return failed ? 1 : 0;
  }
  // pack: the output must be writable before the folder is read and compressed.
  std::error_code ec;
  fs::path target = fs::absolute(pos[1], ec);
  if (fs::is_directory(target, ec)) return Fail("the archive is a folder: " + pos[1]);
  if (access(target.parent_path().c_str(), W_OK) != 0 || (fs::exists(target, ec) && access(target.c_str(), W_OK) != 0))
    return Fail("cannot write archive: " + pos[1] + " (" + std::strerror(errno) + ")");
  if (!fs::is_directory(pos[0], ec)) return Fail("no such folder: " + pos[0]);
  std::vector<tavo::Node> nodes;
  std::vector<tavo::LeftOut> skipped;
  if (!tavo::ReadFolder(pos[0], &nodes, &skipped)) return Fail("cannot read folder: " + pos[0]);
  for (const tavo::LeftOut& s : skipped)
    std::fprintf(stderr, "vzarc: left out %s: %s\n",
                 s.linkOut ? "a file link that leads out of the folder" : "a folder link or special file", s.path.c_str());
  if (key) opt.keyString = key;
  if (!tavo::WriteFile(pos[1], nodes, opt))
    return Fail("cannot write archive: " + pos[1] + " (" + std::strerror(errno) + ")");
  return 0;
}
