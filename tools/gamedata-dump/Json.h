// A small JSON text builder for the data dump: keys in insertion order, numbers as numbers,
// text as UTF-8 strings (bytes that are not UTF-8 are written as the code points of the same
// value, so nothing is lost).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dump {

inline std::string Quote(const std::string& text) {
  std::string out = "\"";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      int len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
      bool ok = len > 0 && i + len <= n;
      for (int k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
      if (ok) {
        out.append(text, i, len);
        i += len;
      } else {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
        ++i;
      }
    }
  }
  return out + "\"";
}

// Appends an item with the separator before every item but the first.
inline void AppendItem(std::string& out, bool first, const char* separator, const std::string& item) {
  if (!first) out += separator;
  out += item;
}

// A JSON list of the items, each written by `each`.
template <typename T, typename F>
std::string List(const std::vector<T>& items, F each) {
  std::string s = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) s += ",";
    s += each(items[i]);
  }
  return s + "]";
}

inline std::string TextList(const std::vector<std::string>& v) {
  return List(v, [](const std::string& t) { return Quote(t); });
}

inline std::string NumberList(const std::vector<int32_t>& v) {
  return List(v, [](int32_t n) { return std::to_string(n); });
}

// Builds one object: Key(...) then a value, in order.
class Object {
 public:
  Object& Number(const char* key, int64_t v) { return Raw(key, std::to_string(v)); }
  Object& Text(const char* key, const std::string& v) { return Raw(key, Quote(v)); }
  template <typename T>
  Object& Numbers(const char* key, const std::vector<T>& values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) s += ",";
      s += std::to_string(static_cast<int64_t>(values[i]));
    }
    return Raw(key, s + "]");
  }
  Object& Texts(const char* key, const std::vector<std::string>& values) {
    std::string s = "[";
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) s += ",";
      s += Quote(values[i]);
    }
    return Raw(key, s + "]");
  }
  // A value already in JSON form (an object or a list built elsewhere).
  Object& Raw(const char* key, const std::string& json) {
    body_ += body_.empty() ? "" : ",";
    body_ += Quote(key) + ":" + json;
    return *this;
  }
  std::string Str() const { return "{" + body_ + "}"; }

 private:
  std::string body_;
};

}  // namespace dump
