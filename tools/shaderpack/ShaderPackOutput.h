// What the shader packers share: a program text, the table block of a run of programs, and the
// packed form of a block as the library's size-prefixed base64 of its LZ coding in a C++ array.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace shaderpack {

struct Entry {
  std::string text;  // empty: no program
};

std::string ReadText(const std::string& path, bool* ok);
// N 16-bit sizes, then the programs in order; false when a program is longer than 65535 bytes.
bool TableBlock(const std::vector<Entry>& entries, std::vector<uint8_t>* out);
std::string Base64WithSize(const std::vector<uint8_t>& data);
// The block, LZ-coded and base64-coded, as a writable char array named `name`.
void WriteArray(std::ostream& out, const char* name, const std::vector<uint8_t>& block);

}  // namespace shaderpack
