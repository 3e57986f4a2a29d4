/*
 * Writes tile-set records and wraps them into a file, with the format level deciding how many
 * image names a record has and how wide its attributes are. The same level must reach the version
 * byte and the records for the two to agree.
 */
#include "TileSetWriter.h"

namespace gdw {

void WriteTileSetRecord(Bytes& out, const Game_TileSet& t, int level, uint8_t separator) {
  out.Str(t.name);
  const int names = level >= 4 ? 32 : level >= 3 ? 16 : 8;
  // Missing names are written as empty strings and surplus ones dropped, since no name count is
  // stored.
  for (int i = 0; i < names; ++i)
    out.Str(i < static_cast<int>(t.imageNames.size()) ? t.imageNames[i] : "");
  out.U8(separator);
  out.I32(static_cast<int32_t>(t.tags.size()));
  out.Raw(t.tags);
  out.U8(0);
  out.I32(static_cast<int32_t>(t.attributes.size()));
  for (int32_t a : t.attributes) {
    if (level >= 2)
      out.I32(a);
    else
      out.U8(static_cast<uint8_t>(a));
  }
}

std::vector<uint8_t> MakeTileSetFile(const std::vector<Game_TileSet>& sets,
                                     const TileSetFileOptions& o) {
  Bytes out;
  // Level 4 gives 0xD2.
  out.U8(o.versionOverride >= 0 ? static_cast<uint8_t>(o.versionOverride)
                                : static_cast<uint8_t>(0xCE + o.level));
  out.I32(o.countOverride >= 0 ? o.countOverride : static_cast<int32_t>(sets.size()));
  for (const Game_TileSet& t : sets) WriteTileSetRecord(out, t, o.level, o.separator);
  out.U8(o.trailing);
  return MakeDataFile(FileKind::TileSet, out.data, o.file);
}

}  // namespace gdw
