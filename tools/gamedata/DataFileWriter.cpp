/*
 * Builds complete data files from a finished body. LayoutOf gives the header offsets for a kind,
 * and MakeDataFile fills a zeroed header at those offsets and puts the body behind it. The check
 * byte is summed over the body while it is still readable, so scrambling has to come last.
 * ScrambleRange then works on the body alone; the header stays readable because it holds the
 * seeds.
 */
#include "DataFileWriter.h"

namespace gdw {

namespace {

// Positions count from the start of the file. A -1 in letters[0] marks a kind without letters, and
// -1 in checkAt a kind without a check byte.
struct Layout {
  size_t size;
  int letters[4];  // "T", "A", "V", "O"; -1 none
  int kindAt;
  char kind;
  int utf8At;
  int seedAt[3];
  int checkAt;
};

Layout LayoutOf(FileKind kind) {
  switch (kind) {
    case FileKind::GameDat:
      return {10, {1, 4, 5, 7}, 8, 'M', 9, {0, 8, 6}, -1};
    case FileKind::Database:
      return {10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2};
    case FileKind::CommonEvent:
      return {10, {1, 4, 5, 7}, 8, 'C', 6, {0, 3, 9}, 2};
    case FileKind::TileSet:
      return {10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2};
    case FileKind::Map:
      return {20, {10, 11, 12, 13}, 14, 'M', 16, {0, 3, 9}, 2};
    case FileKind::Save:
      return {20, {-1, -1, -1, -1}, -1, 0, 6, {0, 3, 9}, 2};
  }
  return {10, {1, 4, 5, 7}, 8, 'M', 6, {0, 3, 9}, 2};
}

}  // namespace

void ScrambleRange(uint8_t* data, size_t start, size_t end, const uint8_t seeds[3]) {
  if (seeds[0] == 0 && seeds[1] == 0 && seeds[2] == 0) return;
  const size_t steps[3] = {1, 2, 5};
  for (int pass = 0; pass < 3; ++pass) {
    // Each pass restarts the generator from its own seed, so the passes are independent. Next()
    // gives at most 32767, so the shift leaves 0 to 7 and only the low three bits of a byte
    // change.
    MsvcRand rand(seeds[pass]);
    for (size_t i = start; i < end; i += steps[pass]) data[i] ^= static_cast<uint8_t>(rand.Next() >> 12);
  }
}

uint8_t ByteSum(const uint8_t* data, size_t start, size_t end) {
  unsigned sum = 0;
  for (size_t i = start; i < end; ++i) sum += data[i];
  return static_cast<uint8_t>(sum);
}

size_t HeaderSize(FileKind kind) { return LayoutOf(kind).size; }

std::vector<uint8_t> MakeDataFile(FileKind kind, const std::vector<uint8_t>& body,
                                  const DataFileOptions& o) {
  const Layout l = LayoutOf(kind);
  // Kinds without letters (save files) are always scrambled.
  DataFileOptions opt = o;
  opt.plain = o.plain && l.letters[0] >= 0;
  const DataFileOptions& o2 = opt;
  std::vector<uint8_t> file(l.size, 0);
  file.insert(file.end(), body.begin(), body.end());

  if (o2.plain && l.letters[0] >= 0) {
    const char letters[4] = {'T', 'A', 'V', 'O'};
    for (int i = 0; i < 4; ++i) file[l.letters[i]] = static_cast<uint8_t>(letters[i]);
    file[l.kindAt] = static_cast<uint8_t>(l.kind);
  }
  file[l.utf8At] = o2.utf8 ? 'U' : 0;
  // Seeds go in last: in "Game.dat" the second seed shares its place with the kind letter.
  for (int i = 0; i < 3; ++i) {
    if (o2.plain && l.seedAt[i] == l.kindAt) continue;
    file[l.seedAt[i]] = o2.seeds[i];
  }
  if (!o2.plain && l.letters[0] >= 0 && file[l.letters[0]] == 'T') file[l.letters[0]] = 0;

  if (l.checkAt >= 0) {
    size_t n = o2.checkLength < 0 ? body.size() : static_cast<size_t>(o2.checkLength);
    // Keeps the sum inside the body when checkLength is larger than it.
    if (n > body.size()) n = body.size();
    // The cast wraps modulo 256: a sum of 250 with a checkDelta of 10 is stored as 4.
    file[l.checkAt] = static_cast<uint8_t>(ByteSum(file.data(), l.size, l.size + n) + o2.checkDelta);
  }
  if (!o2.plain) {
    uint8_t seeds[3];
    for (int i = 0; i < 3; ++i) seeds[i] = file[l.seedAt[i]];
    ScrambleRange(file.data(), l.size, file.size(), seeds);
  }
  return file;
}

}  // namespace gdw
