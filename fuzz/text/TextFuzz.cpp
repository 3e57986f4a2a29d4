// Text from data files in any format: conversion between every pair of formats (bounded and
// measuring, which must agree), the character readers, the string functions and the scan engine.
#include "VzChar.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace VuZor;

namespace {
const int kFormats[] = {932, 936, 949, 950, 1252, 32764, 32765, 1200, 1201, 32766, 32767, 65001};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int src = kFormats[data[0] % 12];
  const int dst = kFormats[data[1] % 12];
  const size_t room = data[2];
  // The text, aligned and ended by a zero unit of any width.
  std::vector<uint32_t> storage((size - 3) / 4 + 2, 0);
  memcpy(storage.data(), data + 3, size - 3);
  const void* text = storage.data();

  const int needed = Char_ConvertString(text, -1, src, nullptr, 0x7fffffff, dst);
  std::vector<uint8_t> out(needed > 0 ? needed : 1);
  const int written = Char_ConvertString(text, -1, src, out.data(), out.size(), dst);
  if (needed > 0 && written != needed) abort();  // measuring and writing disagree
  std::vector<uint8_t> small(room + 1);
  if (Char_ConvertString(text, static_cast<int>(data[2]) - 128, src, small.data(), room, dst) > static_cast<int>(room))
    abort();

  const int count = Char_CountChars(text, src);
  std::vector<uint32_t> codes(Char_DecodeToCodes(text, src, nullptr) / 4);
  if (Char_DecodeToCodes(text, src, codes.data()) != 4 * (count + 1)) abort();
  if (!Char_GetCharPointer(text, src, count)) abort();
  Char_StrLen(src, text);
  if (Char_StrICmp(src, text, text) != 0) abort();
  Char_StrChr(src, text, 'a');
  Char_AtoI(src, text);
  Char_AtoI64(src, text);

  int a = 0;
  float f = 0;
  char word[8], set[8];
  char16_t wide[4];
  uint32_t format[32];  // the format text in the text's own format
  Char_ConvertString("%d %s %[a-z0-9] %f %S", -1, 65001, format, sizeof(format), src);
  Char_SScanf(src, 0, src, 1200, text, format, &a, word, sizeof(word), set, sizeof(set), &f, wide, sizeof(wide));
  return 0;
}
