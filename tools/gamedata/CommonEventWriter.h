// Writers of common-event records, "CommonEvent.dat" and ".common" files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "CommonEvent.h"
#include "DataFileWriter.h"
#include "EventWriter.h"

namespace gdw {

struct CommonEventRecordOptions {
  int parts = 5;          // 1 (base only) to 5
  uint8_t leadByte = 1;   // 0 makes the record unreadable
  int32_t storedId = -1;  // -1: the record's own id
  // Part bytes 1 to 5 as written; -1 writes the byte that ends after `parts` parts.
  std::array<int, 5> partBytes{-1, -1, -1, -1, -1};
};
void WriteCommonEventRecord(Bytes& out, const Game_CommonEvent& event,
                            const CommonEventRecordOptions& options = {});

struct CommonEventFileOptions {
  uint8_t version = 0x90;   // 0x8F, 0x90 or 0xC9
  uint8_t trailing = 0x90;  // 0x8F or 0x90
  int32_t countOverride = -1;  // >= 0: the count written instead of the real one
  CommonEventRecordOptions record;
  DataFileOptions file;  // header letters, UTF-8 mark, seeds, check byte
};
// The whole "CommonEvent.dat" file.
std::vector<uint8_t> MakeCommonEventFile(const std::vector<Game_CommonEvent>& events,
                                         const CommonEventFileOptions& options = {});

struct CommonFileOptions {
  bool utf8 = true;
  int32_t countOverride = -1;
  CommonEventRecordOptions record;
};
// A ".common" file: magic, count, records; no header, no scrambling.
std::vector<uint8_t> MakeCommonFile(const std::vector<Game_CommonEvent>& events,
                                    const CommonFileOptions& options = {});

}  // namespace gdw
