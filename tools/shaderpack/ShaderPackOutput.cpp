#include "ShaderPackOutput.h"

#include <fstream>
#include <sstream>

#include "TavoWriter.h"

namespace shaderpack {

std::string ReadText(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *ok = false;
    return {};
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// N 16-bit sizes, then the programs in order.
bool TableBlock(const std::vector<Entry>& entries, std::vector<uint8_t>* out) {
  out->clear();
  for (const Entry& e : entries) {
    if (e.text.size() > 0xFFFF) return false;
    out->push_back(uint8_t(e.text.size()));
    out->push_back(uint8_t(e.text.size() >> 8));
  }
  for (const Entry& e : entries) out->insert(out->end(), e.text.begin(), e.text.end());
  return true;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six characters of byte count (its four bytes, the fourth in the top bits of a group of its own),
// then the bytes in groups of three, a short last group taking two or three characters.
std::string Base64WithSize(const std::vector<uint8_t>& data) {
  const uint32_t n = uint32_t(data.size());
  std::string s;
  const uint8_t b[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  s += kBase64[b[0] >> 2];
  s += kBase64[(b[0] & 3) << 4 | b[1] >> 4];
  s += kBase64[(b[1] & 15) << 2 | b[2] >> 6];
  s += kBase64[b[2] & 63];
  s += kBase64[b[3] >> 2];
  s += kBase64[(b[3] & 3) << 4];
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    s += kBase64[data[i] >> 2];
    s += kBase64[(data[i] & 3) << 4 | data[i + 1] >> 4];
    s += kBase64[(data[i + 1] & 15) << 2 | data[i + 2] >> 6];
    s += kBase64[data[i + 2] & 63];
  }
  if (data.size() - i == 1) {
    s += kBase64[data[i] >> 2];
    s += kBase64[(data[i] & 3) << 4];
  } else if (data.size() - i == 2) {
    s += kBase64[data[i] >> 2];
    s += kBase64[(data[i] & 3) << 4 | data[i + 1] >> 4];
    s += kBase64[(data[i + 1] & 15) << 2];
  }
  return s;
}

void WriteArray(std::ostream& out, const char* name, const std::vector<uint8_t>& block) {
  const std::vector<uint8_t> lz = tavo::EncodeLz(block.data(), block.size());
  const std::string text = Base64WithSize(lz);
  out << "char " << name << "[] =\n";
  for (size_t i = 0; i < text.size(); i += 100) out << "    \"" << text.substr(i, 100) << "\"\n";
  out << ";\n";
}

}  // namespace shaderpack
