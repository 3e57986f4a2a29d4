// Save files as bytes in tests: the scrambling of their bodies, written out here from the format
// (the C runtime's generator, three passes keyed by the header's seeds), to read a written file
// plainly and to write a changed one back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vztest {

// The C runtime's generator, written out here as the format describes it.
struct SaveLcg {
  uint32_t s;
  int Next() {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  }
};

inline void SaveXorPasses(std::vector<uint8_t>& f, const uint8_t key[3]) {
  static const int kStep[3] = {1, 2, 5};
  if (!key[0] && !key[1] && !key[2]) return;
  for (int k = 0; k < 3; ++k) {
    SaveLcg g{key[k]};
    for (size_t i = 20; i < f.size(); i += static_cast<size_t>(kStep[k])) f[i] ^= static_cast<uint8_t>(g.Next() >> 12);
  }
}

// A save file's bytes with the body unscrambled.
inline std::vector<uint8_t> SavePlain(std::vector<uint8_t> f) {
  if (f.size() < 20) return f;
  const uint8_t key[3] = {f[0], f[3], f[9]};
  SaveXorPasses(f, key);
  return f;
}

// The plain file scrambled with `key` and a check byte over its body (or `check` when given).
inline std::vector<uint8_t> SaveScrambled(std::vector<uint8_t> plain, const uint8_t key[3], int check = -1) {
  uint8_t sum = 0;
  for (size_t i = 20; i < plain.size(); ++i) sum = static_cast<uint8_t>(sum + plain[i]);
  plain[0] = key[0];
  plain[3] = key[1];
  plain[9] = key[2];
  plain[2] = static_cast<uint8_t>(check >= 0 ? check : sum);
  SaveXorPasses(plain, key);
  return plain;
}

}  // namespace vztest
