// Writer of ".tavo" archives for tests, the demo build and vzarc: LZ and Huffman encoders, the
// key scrambling, packed or plain tables. Separate code from the library's readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo {

// Per-file packing choice: inherit the archive's setting, or force it on or off.
enum class Choice { Inherit, Yes, No };

struct Node {
  std::string name;  // bytes in the archive's code page
  bool folder = false;
  std::vector<uint8_t> data;
  std::vector<Node> children;
  uint64_t attributes = 0;  // 0: 0x20 for a file, 0x10 for a folder
  uint64_t createTime = 0, accessTime = 0, writeTime = 0;  // Windows file times
  Choice lz = Choice::Inherit;
  Choice huffman = Choice::Inherit;
};

struct Options {
  std::optional<std::string> keyString;  // none: the default key text
  bool noKey = false;                     // flag bit 0: nothing scrambled
  bool plainTables = false;               // flag bit 1
  bool lz = false;
  bool huffman = false;
  int huffmanKB = 255;                    // K; 255 codes whole files
  uint32_t codePage = 65001;
};

struct Layout {
  uint64_t dataStart = 0;
  uint64_t tableStart = 0;  // name-table offset in the file
  uint32_t tableSize = 0;
  uint64_t fileTableOffset = 0, dirTableOffset = 0;  // relative to the tables
  std::vector<uint8_t> tables;  // the unpacked tables as written
};

Node File(const std::string& name, const std::string& text);
Node File(const std::string& name, std::vector<uint8_t> bytes);
Node Folder(const std::string& name, std::vector<Node> children);

// The archive bytes of a root folder's children.
std::vector<uint8_t> Write(const std::vector<Node>& rootChildren, const Options& options, Layout* layout = nullptr);
// A hostile archive (plain tables, no key) of one packed file, `name`, whose bytes are followed by
// noise enough that its LZ block could stand for `declared` bytes, the size its entry says it has.
std::vector<uint8_t> DeclaredArchive(const std::string& name, std::vector<uint8_t> bytes, uint64_t declared);
// Writes them at `path` whole, in place of what is there (a link at the name is replaced, not
// followed); false with errno set when it cannot.
bool WriteFile(const std::string& path, const std::vector<Node>& rootChildren, const Options& options);
// What reading a folder left out.
struct LeftOut {
  std::string path;
  bool linkOut = false;  // a file link that leads out of the folder; else a folder link, pipe or device
};
// A folder on disk as nodes (names as the file system has them, UTF-8). Folder links, pipes,
// devices and file links that lead out of the folder are left out, added to *skipped when given;
// a file link to a file inside it is read as that file. Each entry is opened from its folder's
// descriptor as what stands at its name then: one another program swaps for a link meanwhile
// is taken as that link, and nothing outside the folder is read.
bool ReadFolder(const std::string& path, std::vector<Node>* out, std::vector<LeftOut>* skipped = nullptr);
// Called with each entry's path after ReadFolder listed its folder and before it opens the entry:
// a test swaps something in there, as another program may. Null removes it.
void SetReadFolderHook(void (*hook)(const std::string& path));

// Writing below a folder open as `folder` (vzarc's extract, demo-builder; `rel` names separated by
// "/"): each folder on the way is opened from the one before it, made when missing, and no link is
// followed, at the file's place or on its way, so one another program swaps in meanwhile leads
// nowhere.
enum class Placed { Done, Failed, ThroughLink };
Placed MakeFolderBelow(int folder, const std::string& rel);
// A file written whole under a fresh name beside it first, then renamed over what stands at its
// name, so a failure leaves what was there and a hard link there carries nothing out. A link at
// the file's name is refused as above.
Placed ReplaceBelow(int folder, const std::string& rel, const std::vector<uint8_t>& data);
// The folder `rel` below `folder` opened the same way (made when missing only with `make`);
// the descriptor goes to *opened, -1 unless Done.
Placed OpenFolderBelow(int folder, const std::string& rel, bool make, int* opened);

// The coders, exposed for tests.
std::vector<uint8_t> EncodeLz(const uint8_t* data, size_t size);
std::vector<uint8_t> EncodeHuffman(const uint8_t* data, size_t size);
void MakeKey(const uint8_t* s, size_t n, uint8_t key[7]);
void Scramble(uint8_t* p, size_t n, uint64_t phase, const uint8_t key[7]);

}  // namespace tavo
