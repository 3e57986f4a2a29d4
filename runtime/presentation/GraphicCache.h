// Still images loaded from the game's data folder: the shared cache that map drawing, character
// sprites and the inline images of texts look their images up in by file name
// (`Game_GraphicCache`), and the loader of divided images that belong to their caller. Both report
// a missing or unreadable file through the runtime error report.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VuZor {
class FileHold;
}

// Entry e holds the whole image's graph (element 0) and then its cells row by row: cell (x, y) of
// an image divided into A cells across is element 1 + y x A + x. The four members always have
// matching lengths; the cache owns every handle in it.
struct Game_GraphicCache {
  std::vector<std::vector<int32_t>> entries;
  std::vector<int32_t> cellsAcross;
  std::vector<int32_t> cellsDown;
  std::map<std::string, int32_t> nameIndex;  // byte order: a.png and A.png are two entries
  // Names refused for what they would hold, said once. One refused for its file (its size, its
  // pixels, a reader's reason) is not read again until the cache is emptied; one refused for what
  // was left of the decode share or of memory is read again once the share holds less than
  // `shareUsed`, which it held after the refusal.
  struct Refusal {
    bool lasting = true;
    int64_t shareUsed = 0;
  };
  std::map<std::string, Refusal> refused;
};

extern Game_GraphicCache GraphicCache;

// Loads `name` (under the data folder) once, divided into cells: with mode 1 `across` and `down`
// are the cell width and height in pixels, else the numbers of cells. True when the name is in
// the cache afterwards or is empty; false (reported) when it could not be loaded. The first
// load's division stands. A file refused for its size is reported once: later loads of the name
// fail without a word.
bool Gfx_LoadGraphic(int32_t across, int32_t down, int32_t mode, const std::string& name);
// After a device loss (mode 0: refill the graphs in place) or a screen-mode change (mode 1: make
// them again with the same division), every entry in name order. False at the first missing file;
// the entries after it are left as they were.
bool Gfx_ReloadGraphic(int32_t mode);
// Deletes every graph of the cache and empties it. Always true.
bool Gfx_ReleaseGraphics();
// A graph of its own for the caller (-1 when the name is empty or the file is missing); with a
// cell list and more than one cell across or down, the list becomes the whole graph followed by
// its cells. `quiet` silences only the missing-file report.
int32_t Gfx_LoadDividedGraphic(int32_t across, int32_t down, std::vector<int32_t>* cells, uint8_t quiet,
                               const std::string& name);

// A graph of a picture's file held whole (`path` names it in what the library says), or, with
// `into`, its pixels put into that graph of the same size: the graph (0 with `into`), -1 when no
// image reader takes the bytes. The bytes go with the caller's hold, so no movie is made of them,
// and the graph keeps no copy of them: after a device loss the runtime's own restore reads its
// pictures' files again.
int32_t Gfx_GraphFromHeldFile(const VuZor::FileHold& file, const std::string& path, int32_t into = -1);

// The entry number of a loaded name, -1 when it is not in the cache.
int32_t Gfx_FindEntry(const std::string& name);
// The handles of entry e, null for a number that names no entry.
const std::vector<int32_t>* Gfx_Entry(int32_t e);
// Element i of entry e (0 the whole image), -1 when there is none.
int32_t Gfx_Handle(int32_t e, int32_t i);
