#include "TextCodes.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "TextUtil.h"

namespace {

struct CodeEntry {
  const char* text;  // the characters after the backslash
  int32_t token;
  bool needsMore;  // reported only with one more character after the code
};

// Longer codes first wherever one is the start of another.
const CodeEntry kCodes[] = {
    {"v[", 10, true},     {"v1[", 11, false},   {"v2[", 12, false},  {"v3[", 13, false},
    {"v4[", 14, false},   {"v5[", 15, false},   {"v6[", 16, false},  {"v7[", 17, false},
    {"v8[", 18, false},   {"v9[", 19, false},   {"self[", 30, false}, {"sysS[", 41, false},
    {"sys[", 40, false},  {"sdb[", 52, false},  {"space[", 0, false}, {"sp[", 0, false},
    {"sh+", 148, false},  {"sh-", 149, false},  {"s[", 20, false},   {"cself[", 31, false},
    {"cdb[", 51, false},  {"cE[", 141, false},  {"cS[", 144, false}, {"c[", 101, false},
    {"udb[", 50, false},  {"font[", 102, false}, {"f+[", 147, false}, {"f[", 103, false},
    {"mx[", 130, false},  {"my[", 131, false},  {"m[", 104, false},  {"E", 105, false},
    {"N", 106, false},    {"-[", 107, false},   {"r[", 108, false},  {">", 112, false},
    {"<", 113, false},    {".", 116, false},    {"!", 117, false},   {"^", 120, false},
    {"imgS[", 142, false}, {"img[", 127, false}, {"iS[", 137, false}, {"isize[", 145, false},
    {"i[", 126, false},   {"A+", 132, false},   {"A-", 133, false},  {"ax[", 135, false},
    {"ay[", 136, false},  {"bx[", 146, false},  {"wE[", 143, false}, {"pic[", 150, true},
};

// "\sp[" and "\space[" have no token numbers of their own in the scanner's table; they share
// the speed and space units. Their tokens are given here.
int32_t TokenOf(const CodeEntry& e) {
  if (std::strcmp(e.text, "space[") == 0) return 109;
  if (std::strcmp(e.text, "sp[") == 0) return 110;
  return e.token;
}

bool StartsNoCode(char c) { return std::strchr("vsbcufmw-riAap", c) != nullptr && c != '\0'; }

const uint8_t kOlderCodes[] = {0x01, 0x02, 0x11, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x20,
                               0x0B, 0x0C, 0x0E, 0x0F, 0x10, 0x12, 0x13, 0x14, 0x15, 0x16,
                               0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1D, 0x1E, 0x1F};

}  // namespace

uint8_t Text_UnitLength(uint8_t code) {
  switch (code) {
    case 0x01: case 0x05: case 0x06: case 0x09: case 0x0B: case 0x0E: case 0x0F: case 0x10:
    case 0x13: case 0x14: case 0x15: case 0x17: case 0x1A: case 0x1B: case 0x20: case 0x22:
    case 0x28: case 0x29:
      return 2;
    case 0x07: return 3;
    case 0x11: case 0x12: return 4;
    case 0x03: case 0x04: case 0x16: case 0x18: case 0x19: case 0x1D: case 0x1E: case 0x1F:
    case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
      return 5;
    case 0x02: case 0x0C: return 6;
    default: return 0;
  }
}

std::string Text_EncodeDigits(int32_t value, int digits) {
  if (value < 0) value = 0;
  std::string out(static_cast<size_t>(digits), '\0');
  for (int i = digits - 1; i >= 0; --i) {
    const int32_t digit = i == 0 ? value : value % 64;
    // The first digit keeps its excess; the values the codes allow keep it within a byte.
    out[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint8_t>((digit + 14) & 0xFF));
    value /= 64;
  }
  return out;
}

int32_t Text_DecodeDigits(const std::string& text, size_t at, int digits) {
  int32_t v = 0;
  for (int i = 0; i < digits && at + static_cast<size_t>(i) < text.size(); ++i)
    v = v * 64 + (static_cast<uint8_t>(text[at + static_cast<size_t>(i)]) - 14);
  return v;
}

int Text_Utf8LeadLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  if (lead < 0xFE) return 6;
  return 0;
}

namespace {

// Calls add(token, position) for each code in text order while it returns true.
template <class Add>
void ScanCodes(const std::string& text, Add add) {
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    const uint8_t b = static_cast<uint8_t>(text[pos]);
    if (b == 0x01) {
      // A length below 2 is no unit (damaged texts carry such bytes): step over the lead alone.
      const int32_t length = pos + 1 < n ? static_cast<int8_t>(text[pos + 1]) : 0;
      pos += length >= 2 ? static_cast<size_t>(length) + 1 : 1;
      continue;
    }
    if (b == 0x0D) {
      if (!add(100, pos)) return;
      ++pos;
      continue;
    }
    if (b == '<' && pos + 2 < n && text[pos + 2] == '>' &&
        (text[pos + 1] == 'L' || text[pos + 1] == 'C' || text[pos + 1] == 'R')) {
      if (!add(text[pos + 1] == 'L' ? 123 : text[pos + 1] == 'C' ? 124 : 125, pos)) return;
      pos += 3;
      continue;
    }
    if (b == '\\') {
      if (pos + 1 < n && text[pos + 1] == '\\') {
        if (!add(1, pos)) return;
        pos += 2;
        continue;
      }
      const char* rest = text.c_str() + pos + 1;
      const size_t left = n - pos - 1;
      bool matched = false;
      for (const CodeEntry& e : kCodes) {
        const size_t len = std::strlen(e.text);
        if (len > left || std::memcmp(rest, e.text, len) != 0) continue;
        if (e.needsMore && len >= left) break;  // complete only with one more character
        if (!add(TokenOf(e), pos)) return;
        matched = true;
        break;
      }
      if (!matched && !(left > 0 && StartsNoCode(rest[0])) && !add(2, pos)) return;
      ++pos;
      continue;
    }
    const int length = Text_Utf8LeadLength(b);
    pos += length > 0 ? static_cast<size_t>(length) : 1;
  }
}

}  // namespace

Text_CodeList Text_ScanCodes(const std::string& text, uint8_t valueOnly) {
  Text_CodeList out;
  ScanCodes(text, [&](int32_t token, size_t at) {
    if (valueOnly && !(token >= 10 && token < 100)) return true;
    out.tokens.push_back(token);
    out.positions.push_back(static_cast<int32_t>(at));
    return true;
  });
  return out;
}

bool Text_MayHoldCodes(const std::string& text) {
  // Every code begins at one of these bytes: a text without them (most long ones) holds none.
  return text.find('\\') != std::string::npos || text.find('\r') != std::string::npos ||
         text.find('<') != std::string::npos;
}

bool Text_HasCodes(const std::string& text) {
  if (!Text_MayHoldCodes(text)) return false;
  bool found = false;
  ScanCodes(text, [&](int32_t, size_t) {
    found = true;
    return false;
  });
  return found;
}

std::string Text_UpgradeEscapeUnits(std::string text) {
  if (text.find('\x01') == std::string::npos) return text;
  // Each converted head gains its length byte; the code and payload behind it are copied unread.
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    out += c;
    if (c != '\x01' || i + 1 >= text.size()) {
      ++i;
      continue;
    }
    const uint8_t code = static_cast<uint8_t>(text[i + 1]);
    bool older = false;
    for (uint8_t o : kOlderCodes) older = older || o == code;
    if (!older) {
      ++i;
      continue;
    }
    const uint8_t length = Text_UnitLength(code);
    out += static_cast<char>(length);
    const size_t end = std::min(text.size(), i + length);
    out.append(text, i + 1, end - i - 1);
    i = end;
  }
  return out;
}

namespace {

const char* StrippedText(uint8_t code) {
  switch (code) {
    case 0x01: return "\\";
    case 0x05: return "\\E";
    case 0x06: return "\\N";
    case 0x09: return "\\r[";
    case 0x0B: return "\\<";
    case 0x0E: return "\\.";
    case 0x0F: return "\\!";
    case 0x13: return "<L>";
    case 0x14: return "<C>";
    case 0x15: return "<R>^";
    case 0x17: return "\\img[";
    case 0x1A: return "\\A+";
    case 0x1B: return "\\A-";
    case 0x20: return "\\>";
    case 0x22: return "\\imgS[";
    case 0x28: return "\\sh+";
    case 0x29: return "\\sh-";
    default: return nullptr;
  }
}

bool RemovedWhole(uint8_t code) {
  switch (code) {
    case 0x03: case 0x16: case 0x18: case 0x19: case 0x1D: case 0x1E: case 0x1F: case 0x21:
    case 0x23: case 0x24:
      return true;
    default: return false;
  }
}

}  // namespace

std::string Text_StripDisplayCodes(std::string text) {
  // Each pass finds what searching again from the start after every change would: the texts put
  // in hold no byte 0x01, and a removal can only make a new head of the byte before it.
  // Pass 1: units of length 2 become their code text.
  const std::string head1("\x01\x02", 2);
  size_t at = text.find(head1);
  if (at != std::string::npos) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    size_t from = 0;
    for (; at != std::string::npos; at = text.find(head1, from)) {
      const char* with = at + 2 < text.size() ? StrippedText(static_cast<uint8_t>(text[at + 2])) : nullptr;
      const size_t kept = std::min(at + 3, text.size());
      out.append(text, from, (with ? at : kept) - from);
      if (with) out += with;
      from = kept;
    }
    out.append(text, std::min(from, text.size()), std::string::npos);
    text = std::move(out);
  }
  // Pass 2: units of length 5 with these codes drop whole; a removal moves only the gap.
  {
    Text_GapText t(text);
    size_t from = 0;  // where searching from the start after each removal would look from
    for (;;) {
      const size_t found = std::string_view(t.Rest(), t.RestSize()).find(std::string_view("\x01\x05", 2));
      if (found == std::string_view::npos) break;
      t.Pass(found);
      const char* head = t.Rest();
      if (t.RestSize() > 2 && RemovedWhole(static_cast<uint8_t>(head[2]))) {
        t.Skip(std::min<size_t>(6, t.RestSize()));
        // The byte before and the new next byte may make a head the search has not passed yet.
        if (t.ReadSize() > from && t.LastRead() == '\x01' && t.RestSize() > 0 && t.Rest()[0] == '\x05')
          t.Unread(t.ReadSize() - 1);
        continue;
      }
      from = t.ReadSize() + 6;
      t.Pass(std::min<size_t>(6, t.RestSize()));
    }
  }
  return text;
}

std::string Text_UnescapeBackslashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01' && i + 2 < text.size() && text[i + 1] == '\x02' && text[i + 2] == '\x01') {
      out += '\\';
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
