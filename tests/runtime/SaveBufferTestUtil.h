// The save buffer in tests of save records: what a writer writes (its counting pass checked to
// advance by exactly what the writing pass writes), and bytes put up to be read.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "DataReader.h"

namespace vztest {

template <typename F>
std::vector<uint8_t> Written(F write) {
  Data_Save = Data_Buffer();
  Data_Save.measuring = true;
  write();
  std::vector<uint8_t> bytes(static_cast<size_t>(Data_Save.cursor));
  Data_Save = Data_Buffer();
  Data_Save.bytes = bytes.data();
  Data_Save.size = static_cast<int32_t>(bytes.size());
  write();
  EXPECT_EQ(Data_Save.cursor, Data_Save.size) << "the counting pass advances by exactly what is written";
  EXPECT_EQ(Data_Save.overrun, 0);
  return bytes;
}

// The first `length` bytes as a save of that format; utf8 0 marks its texts as the game's code
// page.
inline void StartReading(std::vector<uint8_t>& bytes, int16_t format, size_t length, int utf8 = 1) {
  Data_Save = Data_Buffer();
  Data_Save.bytes = bytes.data();
  Data_Save.size = static_cast<int32_t>(length);
  Data_Save.formatNumber = format;
  Data_Save.utf8Flag = utf8;
  Data_Save.isSave = true;
}

}  // namespace vztest
