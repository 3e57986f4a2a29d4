#include "MsgCatalogue.h"

#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "MsgCatalogueTable.h"

std::atomic<std::int32_t> Msg_DisplayLanguage{1};

std::string Msg_Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

constexpr int kRingSize = 30;
constexpr char kErrorString[] = "<ERROR STRING>";
constexpr char16_t kErrorStringWide[] = u"<ERROR STRING>";

struct Entry {
  std::u16string wide;
  std::string utf8;
};

// Keys view the table's own literals, which live as long as the process.
using Map = std::unordered_map<std::u16string_view, Entry>;


// Rows inserted a second time, after the row `after`. The last insertion of a key stands;
// only the arrow keys' repeat changes anything: in English it puts the arrow back over
// "Left", "Up", "Right" and "Down", so the key configuration shows arrows in both languages.
struct Repeat {
  int after;
  int first;
  int last;
  bool japaneseOnly;
};
constexpr Repeat kRepeats[] = {
    {45, 45, 45, true},      {125, 31, 31, false},   {316, 177, 178, false},
    {347, 310, 310, false},  {416, 47, 47, false},   {434, 120, 120, false},
    {441, 122, 122, false},  {591, 47, 47, false},   {600, 31, 31, false},
    {650, 47, 47, false},    {684, 127, 136, false}, {690, 377, 377, false},
};
constexpr int kArrowRepeatAfter = 684;
constexpr int kFirstArrowRow = 131;
constexpr int kLastArrowRow = 134;

Map BuildMap(int language) {
  Map map;
  map.reserve(kMsgRowCount);
  auto insert = [&](int row, bool keyItself) {
    const MsgRow& r = kMsgRows[row - 1];
    const char16_t* text = (language == 0 || keyItself || r.english == nullptr) ? r.key : r.english;
    Entry& entry = map[r.key];
    entry.wide = text;
    entry.utf8 = Msg_Utf16ToUtf8(entry.wide);
  };
  for (int row = 1; row <= kMsgRowCount; ++row) {
    insert(row, false);
    for (const Repeat& repeat : kRepeats) {
      if (repeat.after != row || (repeat.japaneseOnly && language != 0)) continue;
      for (int again = repeat.first; again <= repeat.last; ++again) {
        bool arrow = row == kArrowRepeatAfter && again >= kFirstArrowRow && again <= kLastArrowRow;
        insert(again, arrow);
      }
    }
  }
  return map;
}

// Both languages' maps are built once, at first need, and never change again, so a language
// change on the main thread cannot pull a map from under a lookup on another thread, and a
// text returned as wide stays valid for good.
const Map* MapFor(std::int32_t language) {
  if (language == 0) {
    static const Map japanese = BuildMap(0);
    return &japanese;
  }
  if (language == 1) {
    static const Map english = BuildMap(1);
    return &english;
  }
  return nullptr;
}

const Entry* Find(std::u16string_view key) {
  const Map* map = MapFor(Msg_DisplayLanguage.load(std::memory_order_relaxed));
  if (map == nullptr) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// One ring per thread: the download worker's results never overwrite the main thread's.
struct Ring {
  std::array<std::string, kRingSize> slots;
  int position = 0;
};
thread_local Ring t_ring;

}  // namespace

const char* Msg_Translate(std::u16string_view key) {
  const Entry* entry = Find(key);
  if (entry == nullptr) return kErrorString;
  Ring& ring = t_ring;
  ring.position = (ring.position + 1) % kRingSize;
  std::string& slot = ring.slots[ring.position];
  slot = entry->utf8;
  return slot.c_str();
}

const char16_t* Msg_TranslateWide(std::u16string_view key) {
  const Entry* entry = Find(key);
  return entry == nullptr ? kErrorStringWide : entry->wide.c_str();
}

bool Msg_LocaleNamesJapanese(const char* locale) {
  if (locale == nullptr) return false;
  std::string_view name(locale);
  name = name.substr(0, name.find_first_of("_.@"));
  auto equalsIgnoringCase = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  return equalsIgnoringCase(name, "ja") || equalsIgnoringCase(name, "japanese");
}

std::int32_t Msg_LocaleDisplayLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return Msg_LocaleNamesJapanese(value) ? 0 : 1;
  }
  return 1;
}
