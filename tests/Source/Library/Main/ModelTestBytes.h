// Readers of the bytes of device buffers in the model tests: a value, floats and bytes at an offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace mdltest {

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

inline std::vector<float> Floats(const std::vector<uint8_t>& bytes, size_t offset, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(At<float>(bytes, offset + 4 * i));
  return out;
}

inline std::vector<int> Bytes(const std::vector<uint8_t>& bytes, size_t offset, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(At<uint8_t>(bytes, offset + i));
  return out;
}

}  // namespace mdltest
