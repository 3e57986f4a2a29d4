/*
 * Serialises database records into little-endian byte streams. MakeDatabaseDat wraps its records
 * in version bytes and hands them to MakeDataFile for the header and scrambling, while the
 * project, save and replay writers return their bytes bare. Type data passes through PutRows in
 * both the file and the save form, so the two share one row layout. NumberTypeDef and
 * NumberTypeData make a matching pair when given the same item and row counts.
 */
#include "DatabaseWriter.h"

namespace gdw {

// Goes through uint32_t so that the shifts work on the plain bit pattern: -2 comes out as FE FF FF
// FF.
void PutInt32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// The length counts the closing zero, so "ab" is stored as length 3 and three bytes, and an empty
// text as length 1 and a single zero.
void PutString(std::vector<uint8_t>& out, const std::string& text) {
  PutInt32(out, static_cast<int32_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

namespace {

// The item kinds, not the row sizes, decide how many values a row stores: 1000 to 1999 count as
// numbers, 2000 to 2999 as strings, others add nothing. Numbers come first whatever the item
// order, so kinds {1000, 2000, 1001} give two int32 and then one string. Short rows are filled
// with 0 or empty text and surplus values dropped, which keeps all rows in step with the kinds.
void PutRows(std::vector<uint8_t>& out, const Game_DbTypeData& t) {
  int numbers = 0, strings = 0;
  for (int32_t k : t.itemKinds) {
    if (k >= 1000 && k < 2000) ++numbers;
    if (k >= 2000 && k < 3000) ++strings;
  }
  PutInt32(out, static_cast<int32_t>(t.rows.size()));
  for (const auto& row : t.rows) {
    for (int i = 0; i < numbers; ++i)
      PutInt32(out, static_cast<size_t>(i) < row.ints.size() ? row.ints[static_cast<size_t>(i)] : 0);
    for (int i = 0; i < strings; ++i)
      PutString(out, static_cast<size_t>(i) < row.strings.size() ? row.strings[static_cast<size_t>(i)]
                                                                 : std::string());
  }
}

}  // namespace

void AppendTypeDataRecord(std::vector<uint8_t>& out, const Game_DbTypeData& t) {
  // The sign of the first int32 tells the forms apart: a negative value is a tag, anything else is
  // already the item count.
  if (t.layoutTag < 0) {
    PutInt32(out, t.layoutTag);
    if (t.layoutTag <= -2) PutInt32(out, t.dataNameSource);
  }
  PutInt32(out, static_cast<int32_t>(t.itemKinds.size()));
  for (int32_t k : t.itemKinds) PutInt32(out, k);
  PutRows(out, t);
}

std::vector<uint8_t> MakeDatabaseDat(const std::vector<Game_DbTypeData>& types,
                                     const DatabaseDatOptions& options) {
  std::vector<uint8_t> body;
  // Both version bytes belong to the body, so the check sum can cover them and scrambling changes
  // them too.
  body.push_back(options.leadingVersion);
  PutInt32(body, static_cast<int32_t>(types.size()));
  for (const auto& t : types) AppendTypeDataRecord(body, t);
  body.push_back(options.trailingVersion);
  return MakeDataFile(FileKind::Database, body, options.file);
}

std::vector<uint8_t> MakeDatabaseProject(const std::vector<Game_DbTypeDef>& defs, int formatByte,
                                         int settingByteCount) {
  std::vector<uint8_t> out;
  PutInt32(out, static_cast<int32_t>(defs.size()));
  for (const auto& d : defs) {
    PutString(out, d.typeName);
    PutInt32(out, static_cast<int32_t>(d.itemNames.size()));
    for (const auto& s : d.itemNames) PutString(out, s);
    PutInt32(out, static_cast<int32_t>(d.dataNames.size()));
    for (const auto& s : d.dataNames) PutString(out, s);
    PutString(out, d.memo);
    if (formatByte == 0xC0) continue;
    PutInt32(out, settingByteCount);
    // Writes exactly the announced number of bytes, with zeros where the definition has fewer.
    for (int i = 0; i < settingByteCount; ++i)
      out.push_back(static_cast<size_t>(i) < d.itemSettingBytes.size()
                        ? d.itemSettingBytes[static_cast<size_t>(i)]
                        : 0);
    PutInt32(out, static_cast<int32_t>(d.itemSettingTexts.size()));
    for (const auto& s : d.itemSettingTexts) PutString(out, s);
    // The outer count gives the number of lists, and each list then carries its own count, so an
    // empty list still takes four bytes.
    PutInt32(out, static_cast<int32_t>(d.itemOptionTexts.size()));
    for (const auto& list : d.itemOptionTexts) {
      PutInt32(out, static_cast<int32_t>(list.size()));
      for (const auto& s : list) PutString(out, s);
    }
    PutInt32(out, static_cast<int32_t>(d.itemOptionValues.size()));
    for (const auto& list : d.itemOptionValues) {
      PutInt32(out, static_cast<int32_t>(list.size()));
      for (int32_t v : list) PutInt32(out, v);
    }
    PutInt32(out, static_cast<int32_t>(d.itemInitialValues.size()));
    for (int32_t v : d.itemInitialValues) PutInt32(out, v);
  }
  return out;
}

std::vector<uint8_t> MakeChangeableDbSaveBlock(const std::vector<Game_DbTypeData>& types) {
  std::vector<uint8_t> out;
  out.push_back(0x6F);
  PutInt32(out, static_cast<int32_t>(types.size()));
  for (const auto& t : types) {
    // The save form has a fixed tag of -2, whatever the record's layoutTag says, so the data-name
    // source always follows.
    PutInt32(out, -2);
    PutInt32(out, t.dataNameSource);
    PutInt32(out, static_cast<int32_t>(t.itemKinds.size()));
    for (int32_t k : t.itemKinds) PutInt32(out, k);
    PutRows(out, t);
  }
  return out;
}

std::vector<uint8_t> MakeReplayBlock(const std::vector<uint8_t>& codes,
                                     const std::vector<int32_t>& values, bool present) {
  std::vector<uint8_t> out;
  out.push_back(present ? 1 : 0);
  if (!present) return out;
  PutInt32(out, static_cast<int32_t>(codes.size()));
  for (size_t i = 0; i < codes.size(); ++i) {
    out.push_back(codes[i]);
    // The codes set the number of entries; a missing value becomes 0 and surplus values are
    // ignored.
    const int32_t v = i < values.size() ? values[i] : 0;
    // The code alone fixes the width of the value. Below 250 just the low byte is kept, so 300 is
    // stored as 44.
    if (codes[i] < 250)
      out.push_back(static_cast<uint8_t>(v));
    else
      PutInt32(out, v);
  }
  return out;
}

Game_DbTypeDef NumberTypeDef(const std::string& name, size_t items, size_t rows, std::vector<int32_t> initial) {
  Game_DbTypeDef d;
  d.typeName = name;
  d.itemNames.assign(items, "item");
  d.dataNames.assign(rows, "row");
  d.itemSettingTexts.assign(items, std::string());
  d.itemOptionTexts.assign(items, {});
  d.itemOptionValues.assign(items, {});
  // Fits the list to the item count: with 3 items, {7} becomes 7, 0, 0, and a longer list is cut.
  initial.resize(items, 0);
  d.itemInitialValues = std::move(initial);
  return d;
}

Game_DbTypeData NumberTypeData(size_t items, size_t rows, int32_t value) {
  Game_DbTypeData t;
  t.itemKinds.clear();
  // Kinds run upward from 1000, so `items` must not exceed 1000: the next kind would be 2000,
  // which PutRows counts as a string.
  for (size_t i = 0; i < items; ++i) t.itemKinds.push_back(1000 + static_cast<int32_t>(i));
  Game_DbDataRow row;
  row.ints.assign(items, value);
  t.rows.assign(rows, row);
  return t;
}

}  // namespace gdw
