// Reading a save record from the save buffer: each item is stored only when it lies wholly in the
// buffer; the first that does not marks the save broken and every later read does nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DataReader.h"
#include "Globals.h"
#include "TextCodes.h"
#include "TextUtil.h"

struct Save_Reader {
  Data_Buffer& b = Data_Save;
  bool ok = true;

  template <typename T>
  Save_Reader& I8(T& field) {
    uint8_t v;
    if (ok && (ok = Data_ReadUInt8(b, &v))) field = static_cast<T>(v);
    return *this;
  }
  template <typename T>
  Save_Reader& I16(T& field) {
    int16_t v;
    if (ok && (ok = Data_ReadInt16(b, &v))) field = static_cast<T>(v);
    return *this;
  }
  template <typename T>
  Save_Reader& I32(T& field) {
    int32_t v;
    if (ok && (ok = Data_ReadInt32(b, &v))) field = static_cast<T>(v);
    return *this;
  }
  // Marks the save broken: the reader met an item that cannot be right.
  void Fail() {
    b.overrun = 1;
    ok = false;
  }
  Save_Reader& Skip(int32_t n) {
    if (ok) ok = Data_Skip(b, n);
    return *this;
  }
  std::string Convert(std::string raw, bool upgrade) {
    raw.resize(std::strlen(raw.c_str()));
    std::string s = b.utf8Flag ? raw : Text_LegacyToUtf8(raw.c_str(), Game_LanguageLocaleName());
    return upgrade ? Text_UpgradeEscapeUnits(s) : s;
  }
  Save_Reader& Long(std::string& field) {
    std::string raw;
    if (ok && (ok = Data_ReadRawString(b, &raw))) field = Convert(raw, false);
    return *this;
  }
  Save_Reader& Short(std::string& field, bool upgrade = false) {
    int16_t n = 0;
    if (!ok || !(ok = Data_ReadInt16(b, &n))) return *this;
    if (n < 0 || n > Data_Remaining(b)) {
      b.overrun = 1;
      ok = false;
      return *this;
    }
    std::string raw(static_cast<size_t>(n), '\0');
    if (n > 0 && !(ok = Data_ReadBytes(b, raw.data(), n))) return *this;
    field = Convert(raw, upgrade);
    return *this;
  }
  // An int32 count of entries of at least `minBytesEach` bytes: a negative count, or one the bytes
  // left cannot hold, marks the save broken before anything is sized from it.
  Save_Reader& Count(int32_t& n, int32_t minBytesEach) {
    n = 0;
    if (!ok || !(ok = Data_ReadInt32(b, &n))) return *this;
    if (n < 0 || int64_t{n} * minBytesEach > Data_Remaining(b)) {
      n = 0;
      Fail();
    }
    return *this;
  }
  // A list grows only once its entries are known to lie in the bytes left.
  template <typename T, typename ReadOne>
  Save_Reader& List(std::vector<T>& list, ReadOne readOne) {
    int32_t n = 0;
    if (!Count(n, 4).ok) return *this;
    if (list.size() < static_cast<size_t>(n)) list.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n && ok; ++i) (this->*readOne)(list[static_cast<size_t>(i)]);
    return *this;
  }
  Save_Reader& LongList(std::vector<std::string>& list) { return List(list, &Save_Reader::Long); }
  Save_Reader& IntList(std::vector<int32_t>& list) { return List(list, &Save_Reader::I32<int32_t>); }
};
