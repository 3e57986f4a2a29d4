/*
 * Writes the "Game.dat" body and has MakeDataFile add the header. The body holds absolute file
 * offsets to parts that come later, so MakeGameDat first leaves zero placeholders and patches them
 * once the positions are known. The damage values replace counts or offsets without changing the
 * data around them.
 */
#include "GameDatWriter.h"

namespace gdw {

namespace {

struct Sink {
  std::vector<uint8_t> data;
  void U8(uint8_t v) { data.push_back(v); }
  void I16(int16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  // Takes int64_t so that sizes and damage values pass without casts; the low 32 bits are stored.
  void I32(int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  void PutI32(size_t at, int64_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(u >> (8 * i));
  }
  void Str(const std::string& s) {
    I32(static_cast<int64_t>(s.size()) + 1);
    data.insert(data.end(), s.begin(), s.end());
    U8(0);
  }
};

}  // namespace

std::vector<uint8_t> MakeGameDat(const GameDatContent& c, const DataFileOptions& options,
                                 const GameDatDamage& damage) {
  // Offsets inside the body are file offsets: the header comes first.
  const size_t header = HeaderSize(FileKind::GameDat);
  Sink s;
  s.I32(damage.n1 >= 0 ? damage.n1 : static_cast<int64_t>(c.settingBytes.size()));
  for (int8_t b : c.settingBytes) s.U8(static_cast<uint8_t>(b));
  s.I32(damage.n2 >= 0 ? damage.n2 : static_cast<int64_t>(c.strings.size()));
  for (const std::string& t : c.strings) s.Str(t);
  // Remembers the place of the version offset, which is unknown until the pool has been written.
  size_t aAt = s.data.size();
  s.I32(0);
  const size_t b = c.string2.size();
  s.I32(damage.string2Length >= 0 ? damage.string2Length : static_cast<int64_t>(b));
  s.I32(damage.n3 >= 0 ? damage.n3 : static_cast<int64_t>(c.settingWords.size()));
  for (int16_t w : c.settingWords) s.I16(w);
  // Two placeholders side by side: the offset of the X array, and four bytes on that of the Y
  // array.
  size_t p1At = s.data.size();
  s.I32(0);
  s.I32(0);

  // The characters of string 2 sit in a pool; X + Y of each points at its character.
  size_t xArray = header + s.data.size();
  // Each entry takes two bytes, so every array is 2 * b long and the pool starts right behind the
  // second.
  size_t yArray = xArray + 2 * b;
  size_t pool = yArray + 2 * b;
  // Splits each offset into a third and the rest: target 100 gives x = 33 here and y = 67 below,
  // which add up to 100 again. The rest must fit 16 bits, which holds up to target 98302.
  for (size_t j = 0; j < b; ++j) {
    size_t target = pool + j;
    uint16_t x = static_cast<uint16_t>(target / 3);
    s.I16(static_cast<int16_t>(x));
  }
  for (size_t j = 0; j < b; ++j) {
    size_t target = pool + j;
    uint16_t y = static_cast<uint16_t>(target - target / 3);
    s.I16(static_cast<int16_t>(y));
  }
  for (char ch : c.string2) s.U8(static_cast<uint8_t>(ch));
  size_t versionAt = header + s.data.size();
  s.U8(c.version);

  s.PutI32(aAt, damage.versionOffset >= 0 ? damage.versionOffset : static_cast<int64_t>(versionAt));
  s.PutI32(p1At, damage.xArrayOffset >= 0 ? damage.xArrayOffset : static_cast<int64_t>(xArray));
  s.PutI32(p1At + 4, static_cast<int64_t>(yArray));

  std::vector<uint8_t> file = MakeDataFile(FileKind::GameDat, s.data, options);
  // Cuts the finished file, so the bytes that remain equal those of the whole one. A limit at or
  // beyond the file size changes nothing.
  if (damage.truncateTo > 0 && damage.truncateTo < file.size()) file.resize(damage.truncateTo);
  return file;
}

GameDatContent DefaultGameDatContent() {
  GameDatContent c;
  c.settingBytes = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                    0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  c.strings.assign(13, std::string());
  c.strings[0] = "Game";
  c.strings[1] = "0000-0000";
  c.settingWords.assign(22, 0);
  // Fills words 1 to 14 in pairs with powers of two: words 1 and 2 get 1, words 3 and 4 get 2, up
  // to 64 in words 13 and 14.
  for (int i = 0; i <= 6; ++i) c.settingWords[2 * i + 1] = c.settingWords[2 * i + 2] = static_cast<int16_t>(1 << i);
  c.settingWords[15] = 317;
  c.settingWords[16] = 640;
  c.settingWords[17] = 480;
  c.settingWords[18] = 317;
  return c;
}

}  // namespace gdw
