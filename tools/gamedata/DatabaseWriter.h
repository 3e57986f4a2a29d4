// Writers of the database files (".dat" type data, ".project" definitions), the changeable
// database's save block and the replay block of save files, for test fixtures and the demo game.
// Texts are written as the bytes given (UTF-8, or code-page bytes for a file without "U").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "DataFileWriter.h"
#include "Database.h"

namespace gdw {

struct DatabaseDatOptions {
  uint8_t leadingVersion = 0xC2;
  uint8_t trailingVersion = 0xC2;
  DataFileOptions file;  // plain / scrambled, "U", seeds, check byte
};

// A ".dat" file: header, leading version, type count, the records, trailing version. Each
// record's form follows its layoutTag: -2 or below writes the tag and the data-name source,
// -1 the tag alone, 0 or more starts with the item count.
std::vector<uint8_t> MakeDatabaseDat(const std::vector<Game_DbTypeData>& types,
                                     const DatabaseDatOptions& options = {});

// A ".project" file. With formatByte 0xC0 the records end after the memo; otherwise the
// setting bytes (the first settingByteCount of them), setting texts, option lists and initial
// values follow.
std::vector<uint8_t> MakeDatabaseProject(const std::vector<Game_DbTypeDef>& defs,
                                         int formatByte = 0xC2, int settingByteCount = 100);

// One type-data record in the form its layoutTag asks for (the body of a ".dat" record).
void AppendTypeDataRecord(std::vector<uint8_t>& out, const Game_DbTypeData& record);

// The changeable database's block of a save: 0x6F, count, records in the save form.
std::vector<uint8_t> MakeChangeableDbSaveBlock(const std::vector<Game_DbTypeData>& types);

// The replay block of a save: flag 1, count, entries (code; value as one byte below 250, else
// int32). present false writes the flag 0 alone.
std::vector<uint8_t> MakeReplayBlock(const std::vector<uint8_t>& codes,
                                     const std::vector<int32_t>& values, bool present = true);

// A type of number items only: its definition (items named "item", rows "row", the items'
// initial values) and its data (`rows` rows of `value`).
Game_DbTypeDef NumberTypeDef(const std::string& name, size_t items, size_t rows, std::vector<int32_t> initial = {});
Game_DbTypeData NumberTypeData(size_t items, size_t rows, int32_t value = 0);

// Little-endian helpers shared by these writers.
void PutInt32(std::vector<uint8_t>& out, int32_t v);
void PutString(std::vector<uint8_t>& out, const std::string& text);

}  // namespace gdw
