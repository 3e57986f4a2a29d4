// Opens arbitrary bytes as a ".tavo" archive from memory (copied, or read-only in place) and
// reads every file and folder listing in it through the archive-aware stream table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VzArchive_.h"
#include "VzBase.h"
#include "VzFile.h"
#include "VzLog.h"
#include "VzMemory.h"

using namespace VuZor;

namespace {

size_t g_budget;  // entries one input may visit: a looping archive ends here
size_t g_opens;   // files one input may open: each decodes at open

void ReadAll(const std::u16string& folder, int depth) {
  if (depth > 16) return;
  FILE_FIND_ENTRY e;
  intptr_t h = File_StreamFindFirst((folder + u"\\*").c_str(), &e);
  if (h == -1) return;
  std::vector<std::u16string> sub;
  do {
    if (g_budget == 0) break;
    --g_budget;
    std::u16string name(e.Name);
    if (name == u"." || name == u"..") continue;
    std::u16string path = folder + u"\\" + name;
    if (e.DirFlag) {
      sub.push_back(path);
      continue;
    }
    if (g_opens == 0) continue;
    --g_opens;
    uintptr_t s = File_StreamOpen(path.c_str(), 0, 1, 0);
    if (!s) continue;
    static uint8_t buf[65536];
    while (File_StreamRead(buf, 1, sizeof(buf), s) > 0) {
    }
    File_StreamSeek(s, -3, 2);
    File_StreamRead(buf, 2, 3, s);
    File_StreamClose(s);
  } while (File_StreamFindNext(h, &e) == 0);
  File_StreamFindClose(h);
  for (const auto& p : sub) ReadAll(p, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Base_SetCharFormat(65001);
    File_SetArchiveExtension("");
    // One block held for good keeps the heap from giving its region back after every input.
    Memory_Alloc(16, "TavoFuzz", __LINE__);
    Log_SetLogDisabled(0);  // damaged inputs would fill "Log.txt"
    Archive_InitDirLayer();
    return true;
  }();
  (void)ready;
  g_budget = 2000;
  g_opens = 32;
  // The last byte picks a copied image (unkeyed once) or a read-only one (unkeyed per read).
  if (size == 0 || (data[size - 1] & 1) == 0) {
    if (Archive_OpenOrReuse(u"\\FUZZ.VZA", data, size, 1, 0, -1, 0, 0) >= 0) ReadAll(u"\\fuzz", 0);
  } else {
    if (Archive_OpenOrReuse(u"\\FUZZRO.VZA", data, size, 0, 1, -1, 0, 0) >= 0) ReadAll(u"\\fuzzro", 0);
  }
  Archive_ReleaseUnused(1);  // every stream is closed again; the next input reuses the names

  // The decoders on their own, with the caller's size taken from the input.
  if (size >= 4) {
    std::vector<uint8_t> out((data[0] | (data[1] << 8)) & 0xFFF);
    Archive_DecodeLzBounded(data + 2, size - 2, out.data(), out.size());
    Archive_DecodeHuffmanBounded(data + 2, size - 2, out.data(), out.size());
  }
  return 0;
}
