/*
 * Reads the tile-set file into a table and brings older records to the 32-slot layout. Both entry
 * points fill the shared buffer Data_File, then hand over to one reader that checks header and
 * version, sets TileSet_FormatLevel and calls Tileset_Read once per record. The level must be set
 * before any record is read, since it decides field counts and widths. A load that fails midway
 * can leave the table resized and partly overwritten.
 */
#include "TileSet.h"

#include "DataReader.h"
#include "Globals.h"
#include "RecordRead.h"
#include "RuntimeSystem.h"
#include "interpreter/ErrorReport.h"

int TileSet_FormatLevel = 4;

namespace {

// Smallest stored record: a name and 8 image names (4 bytes each when empty), the separator,
// two counts and the byte between them.
constexpr int32_t kMinRecordBytes = 9 * 4 + 1 + 4 + 1 + 4;

int ReadLoadedTileSetFile(Game_TileSetTable& table);

}  // namespace

Game_TileSet Tileset_Construct() { return Game_TileSet{}; }

void Tileset_ConstructTable(Game_TileSetTable& table) {
  table.clear();
  table.push_back(Tileset_Construct());
}

void Tileset_DestroyTable(Game_TileSetTable& table) {
  // clear() alone keeps the capacity; the next call asks for that memory back too.
  table.clear();
  table.shrink_to_fit();
}

bool Tileset_Read(Game_TileSet& t) {
  Data_Buffer& b = Data_File;
  const int level = TileSet_FormatLevel;
  t.imageNames.resize(kTileSetImageCount);
  if (!Record_ReadText(b, t.name, kTileSetTextLimit)) return false;
  const int stored = level >= 4 ? 32 : level >= 3 ? 16 : 8;
  for (int i = 0; i < kTileSetImageCount; ++i) {
    if (i < stored) {
      if (!Record_ReadText(b, t.imageNames[i], kTileSetTextLimit)) return false;
    } else {
      t.imageNames[i].clear();
    }
  }
  uint8_t separator = 0;
  if (!Data_ReadUInt8(b, &separator)) return false;
  // A wrong separator is only reported: reading goes on and the record can still succeed.
  if (separator != 0xFF)
    App_ShowErrorBox(
        RtSys_Msg(u"タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "",
        RtSys_MB_OK);
  int32_t n = 0;
  if (!Data_ReadInt32(b, &n) || !Record_CountFits(b, n, 1)) return false;
  t.tags.resize(static_cast<size_t>(n));
  if (!Data_ReadBytes(b, t.tags.data(), n)) return false;
  uint8_t skip = 0;
  int32_t m = 0;
  if (!Data_ReadUInt8(b, &skip) || !Data_ReadInt32(b, &m)) return false;
  // Attributes take four bytes each from level 2 on, one byte at level 1. The count is checked
  // before the resize so that a damaged one does not size the list.
  if (!Record_CountFits(b, m, level >= 2 ? 4 : 1)) return false;
  t.attributes.resize(static_cast<size_t>(m));
  for (int32_t& a : t.attributes) {
    if (level >= 2) {
      if (!Data_ReadInt32(b, &a)) return false;
    } else {
      uint8_t v = 0;
      if (!Data_ReadUInt8(b, &v)) return false;
      a = v;
    }
  }
  // Older levels had 8 (levels 1, 2) or 16 (level 3) autotile slots; widen them to 32.
  // A list shorter than the insertion point is first filled up to it.
  auto insertZeros = [&t](size_t at, size_t count) {
    if (t.tags.size() < at) t.tags.resize(at);
    t.tags.insert(t.tags.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
    if (t.attributes.size() < at) t.attributes.resize(at);
    t.attributes.insert(t.attributes.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
  };
  // Levels 1 and 2 pass through both insertions, in this order: old entry 8 moves to 16, then to
  // 32. Level 3 needs only the second, which moves entry 16 to 32.
  if (level < 3) {
    insertZeros(8, 8);
    // Either bit brings 0x200 with it, so 0x10 becomes 0x210.
    for (int32_t& a : t.attributes)
      if (a & (0x10 | 0x100)) a |= 0x200;
  }
  if (level < 4) insertZeros(16, 16);
  return true;
}

int Tileset_LoadFile(Game_TileSetTable& table) {
  const std::string path = Data_FolderPath + "BasicData/TileSetData.dat";
  if (Data_LoadFile(path) != 1) return 0;
  return ReadLoadedTileSetFile(table);
}

int Tileset_ReadFileBytes(Game_TileSetTable& table, const uint8_t* bytes, size_t size) {
  Data_LoadBytes(bytes, size, Data_FolderPath + "BasicData/TileSetData.dat");
  return ReadLoadedTileSetFile(table);
}

namespace {

int ReadLoadedTileSetFile(Game_TileSetTable& table) {
  Data_Header header;
  if (!Data_OpenBody(Data_KindTileSet, &header)) return Data_FailDamaged();
  Data_Buffer& b = Data_File;
  uint8_t version = 0;
  if (!Data_ReadUInt8(b, &version)) return Data_FailDamaged();
  if (version < 0xCF || version > 0xD2) {
    Data_FreeFile();
    return 0;
  }
  // 0xCF gives level 1, 0xD2 level 4. The value stays set after the load.
  TileSet_FormatLevel = version - 0xCE;
  int32_t count = 0;
  if (!Data_ReadInt32(b, &count)) return Data_FailDamaged();
  bool ok = Record_CountFits(b, count, kMinRecordBytes);
  if (b.overrun) return Data_FailDamaged();
  if (ok) {
    // Existing entries are reused, so Tileset_Read has to overwrite every field.
    table.resize(static_cast<size_t>(count));
    for (Game_TileSet& t : table) {
      ok = Tileset_Read(t);
      // Running past the data counts as damage; a record refused without an overrun leaves the
      // loop for the error box below.
      if (b.overrun) return Data_FailDamaged();
      if (!ok) break;
    }
  }
  uint8_t trailing = 0;
  if (ok && !Data_ReadUInt8(b, &trailing)) return Data_FailDamaged();
  // An impossible count is refused like a file that does not end as it should.
  if (!ok || trailing != 0xCF) {
    Data_FreeFile();
    App_ShowErrorBox(RtSys_Msg(u"タイルセットデータの読み込みに失敗しました"),
                     RtSys_Msg(u"ファイル読み込みエラー"), RtSys_MB_OKCANCEL);
    return 0;
  }
  if (!Data_FinishBody(header)) {
    Data_FreeFile();
    return 0;
  }
  Data_FreeFile();
  return 1;
}

}  // namespace
