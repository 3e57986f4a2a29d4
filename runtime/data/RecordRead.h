// Small helpers shared by the command-list, common-event, map and tile-set readers.
#pragma once

#include <cstdint>
#include <string>

#include "DataReader.h"
#include "TextUtil.h"

// A count the caller has read: false for a negative count (an impossible value the caller
// refuses in its own way), and false with the overrun flag set when `count` entries of at
// least `minBytesEach` bytes cannot fit in what remains (the file was cut or lies).
inline bool Record_CountFits(Data_Buffer& b, int32_t count, int32_t minBytesEach) {
  if (count < 0) return false;
  if (static_cast<int64_t>(count) * minBytesEach > Data_Remaining(b)) {
    b.overrun = 1;
    return false;
  }
  return true;
}

// A data-file string cut to fit a reading buffer of `limit` bytes (its terminating zero
// included), never splitting a UTF-8 character. A limit of 0 takes the whole text.
inline bool Record_ReadText(Data_Buffer& b, std::string& out, size_t limit) {
  if (!Data_ReadString(b, &out)) return false;
  if (limit > 0 && out.size() >= limit) out = Text_CutAtCharBoundary(out, limit - 1);
  return true;
}
