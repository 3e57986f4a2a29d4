// Value-code expansion: the codes of a game text are handled from the last to the first, so a
// replacement never moves a code still to be handled, and an inner code is replaced before the
// outer one reads its argument.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "Database.h"
#include "ErrorReport.h"
#include "Picture.h"
#include "RuntimeSystem.h"
#include "interpreter/CommandInterpreter.h"
#include "shell/App.h"
#include "TextCodes.h"
#include "TextUtil.h"
#include "Variables.h"

namespace {

struct Context {
  int32_t mapEventId;
  int32_t commonEventId;
  int32_t mapId;
  int passes;
};

int32_t Clamp64(int64_t v, int64_t low, int64_t high) {
  return static_cast<int32_t>(std::max(low, std::min(high, v)));
}

// A wrapped 32-bit ID from wide arithmetic: an ID far outside every range stays outside.
int32_t IdOf(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The text behind the code being handled. Short pieces put in front are kept reversed, so that
// the front is the end of a buffer: replacing a code's characters by its value costs the code and
// the value, never the text behind, and the positions of their "]" are kept, the nearest last.
// Long pieces (a text between codes, a long variable's value) stay where they are, whole, as
// pieces behind the reversed front: nothing of them is copied, reversed or looked through until a
// code reads into them, and each is looked through for "]" at most once.
class Tail {
 public:
  size_t size() const { return rev_.size() + piecesSize_; }

  char operator[](size_t k) const {
    if (k < rev_.size()) return rev_[rev_.size() - 1 - k];
    return PieceByte(k - rev_.size());
  }

  // The offset of the first "]", npos when there is none.
  size_t FindClose() {
    if (!closes_.empty()) return rev_.size() - 1 - closes_.back();
    for (int64_t i = Candidate(Top()); i >= 0; i = Candidate(i)) {
      Piece& p = pieces_[static_cast<size_t>(i)];
      Scan(p);
      if (p.close != kNone) return rev_.size() + Offset(i) + (p.close - p.from);
    }
    return std::string::npos;
  }

  void Drop(size_t k) {
    const size_t front = std::min(k, rev_.size());
    rev_.erase(rev_.size() - front);
    while (!closes_.empty() && closes_.back() >= rev_.size()) closes_.pop_back();
    k -= front;
    while (k > 0 && !pieces_.empty()) {
      Piece& p = pieces_.back();
      const size_t take = std::min(k, p.to - p.from);
      p.from += take;
      piecesSize_ -= take;
      k -= take;
      if (p.close != kNone && p.close < p.from) p.close = kNone;
      if (p.from == p.to) pieces_.pop_back();
    }
    cacheValid_ = false;
  }

  // Puts bytes in front; `lasting` bytes stay where they are until the text is made, so a long
  // run of them is kept in place rather than copied.
  void Put(const char* text, size_t length, bool lasting) {
    if (length < kLong) {
      PutReversed(text, length);
      return;
    }
    PushPiece(lasting ? std::string() : std::string(text, length), lasting ? text : nullptr, length);
  }
  void Put(std::string&& text) {
    if (text.size() < kLong) {
      PutReversed(text.data(), text.size());
      return;
    }
    const size_t length = text.size();
    PushPiece(std::move(text), nullptr, length);
  }

  // Whether a piece still lies in the bytes of `text`.
  bool LiesIn(const std::string& text) const {
    const std::less<const char*> before;
    for (const Piece& p : pieces_)
      if (p.lasting && !before(p.lasting, text.data()) && before(p.lasting, text.data() + text.size())) return true;
    return false;
  }

  // Appends the first `limit` bytes (at most) in text order.
  void AppendTo(std::string& out, size_t limit) const {
    const size_t n = std::min(limit, rev_.size());
    out.append(rev_.rbegin(), rev_.rbegin() + static_cast<std::ptrdiff_t>(n));
    limit -= n;
    for (size_t i = pieces_.size(); i-- > 0 && limit > 0;) {
      const Piece& p = pieces_[i];
      const size_t m = std::min(limit, p.to - p.from);
      out.append(p.Bytes() + p.from, m);
      limit -= m;
    }
  }

 private:
  static constexpr size_t kLong = 1024;
  static constexpr size_t kNone = std::string::npos;

  struct Piece {
    std::string owned;           // the bytes, unless they lie at `lasting`
    const char* lasting = nullptr;
    size_t from = 0, to = 0;     // what is left of them
    size_t below = 0;            // bytes in the pieces behind this one
    size_t scanned = 0;          // no "]" from `from` up to here
    size_t close = kNone;        // the first "]" at `from` or after, once found
    int64_t skip = -1;           // where to look on when this piece holds no "]"
    const char* Bytes() const { return lasting ? lasting : owned.data(); }
  };

  int64_t Top() const { return static_cast<int64_t>(pieces_.size()) - 1; }
  // Bytes of the pieces in front of piece i.
  size_t Offset(int64_t i) const {
    const Piece& p = pieces_[static_cast<size_t>(i)];
    return piecesSize_ - p.below - (p.to - p.from);
  }
  static bool HoldsNoClose(const Piece& p) { return p.close == kNone && p.scanned >= p.to; }

  // Looks through the piece for its first "]", from where the last look stopped.
  static void Scan(Piece& p) {
    if (p.close != kNone) return;
    const size_t at = std::max(p.scanned, p.from);
    if (at >= p.to) return;
    const void* hit = std::memchr(p.Bytes() + at, ']', p.to - at);
    if (hit) {
      p.close = static_cast<size_t>(static_cast<const char*>(hit) - p.Bytes());
      p.scanned = p.close;
    } else {
      p.scanned = p.to;
    }
  }

  // The nearest piece at or behind i that may hold a "]"; -1 when none. Pieces known to hold none
  // are passed in one step once they were passed (the skips lead straight past them).
  int64_t Candidate(int64_t i) {
    int64_t found = i;
    while (found >= 0 && HoldsNoClose(pieces_[static_cast<size_t>(found)])) found = pieces_[static_cast<size_t>(found)].skip;
    while (i >= 0 && HoldsNoClose(pieces_[static_cast<size_t>(i)])) {
      const int64_t next = pieces_[static_cast<size_t>(i)].skip;
      pieces_[static_cast<size_t>(i)].skip = found;
      i = next;
    }
    return found;
  }

  char PieceByte(size_t k) const {
    // Codes read their arguments from the front on: the piece last read is where to start.
    if (!cacheValid_ || k < cacheStart_) {
      cachePiece_ = pieces_.size() - 1;
      cacheStart_ = 0;
      cacheValid_ = true;
    }
    for (;;) {
      const Piece& p = pieces_[cachePiece_];
      if (k < cacheStart_ + (p.to - p.from)) return p.Bytes()[p.from + (k - cacheStart_)];
      cacheStart_ += p.to - p.from;
      --cachePiece_;
    }
  }

  void PutReversed(const char* text, size_t length) {
    const size_t base = rev_.size();
    rev_.resize(base + length);
    char* to = rev_.data() + base;
    for (size_t i = 0; i < length; ++i) {
      to[i] = text[length - 1 - i];
      if (to[i] == ']') closes_.push_back(static_cast<uint32_t>(base + i));
    }
  }

  void PushPiece(std::string&& owned, const char* lasting, size_t length) {
    // The reversed front goes behind the new piece first, as a piece of its own whose first "]"
    // is already known.
    if (!rev_.empty()) {
      const size_t n = rev_.size();
      const size_t close = closes_.empty() ? kNone : n - 1 - closes_.back();
      Push(std::string(rev_.rbegin(), rev_.rend()), nullptr, n);
      pieces_.back().close = close;
      pieces_.back().scanned = close == kNone ? n : close;
      rev_.clear();
      closes_.clear();
    }
    Push(std::move(owned), lasting, length);
  }

  void Push(std::string&& owned, const char* lasting, size_t length) {
    Piece p;
    p.owned = std::move(owned);
    p.lasting = lasting;
    p.to = length;
    p.below = piecesSize_;
    p.skip = Top();
    pieces_.push_back(std::move(p));
    piecesSize_ += length;
    cacheValid_ = false;
  }

  std::string rev_;
  std::vector<uint32_t> closes_;
  std::vector<Piece> pieces_;  // the last is the one in front
  size_t piecesSize_ = 0;
  mutable bool cacheValid_ = false;
  mutable size_t cachePiece_ = 0;
  mutable size_t cacheStart_ = 0;
};

// Leading blanks, a sign and digits, as the C library reads a number; saturated to 32 bits.
template <class Text>
int32_t ReadNumber(const Text& t, size_t at) {
  while (at < t.size() && (t[at] == ' ' || t[at] == '\t' || t[at] == '\n' || t[at] == '\r' ||
                           t[at] == '\v' || t[at] == '\f'))
    ++at;
  bool negative = false;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) negative = t[at++] == '-';
  int64_t v = 0;
  while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
    v = std::min<int64_t>(v * 10 + (t[at] - '0'), int64_t{1} << 32);
    ++at;
  }
  return Clamp64(negative ? -v : v, INT32_MIN, INT32_MAX);
}

std::string Unit(uint8_t code, const std::string& payload = std::string(), bool end = false) {
  std::string u;
  u += '\x01';
  u += static_cast<char>(Text_UnitLength(code));
  u += static_cast<char>(code);
  u += payload;
  if (end) u += '\x01';
  return u;
}

std::string Decimal(int32_t v) { return std::to_string(v); }

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  App_ShowErrorMessage(true, line1, line2, line3);
}

// The characters after the backslash of each bracketed code, with its missing-bracket message.
struct Bracketed {
  int32_t token;
  const char* text;
  const char16_t* message;
};
const Bracketed kBracketed[] = {
    {10, "v[", u"エラー：\\v[の「]」が見つかりません"},
    {20, "s[", u"エラー：\\sの「]」が見つかりません"},
    {30, "self[", u"エラー：\\selfの「]」が見つかりません"},
    {31, "cself[", u"エラー：\\cselfの「]」が見つかりません"},
    {40, "sys[", u"エラー：\\sysの「]」が見つかりません"},
    {41, "sysS[", u"エラー：\\sysSの「]」が見つかりません"},
    {50, "udb[", u"エラー：\\?dbの「]」が見つかりません"},
    {51, "cdb[", u"エラー：\\?dbの「]」が見つかりません"},
    {52, "sdb[", u"エラー：\\?dbの「]」が見つかりません"},
    {101, "c[", u"エラー：\\cの「]」が見つかりません"},
    {102, "font[", u"エラー：\\fontの「]」が見つかりません"},
    {103, "f[", u"エラー：\\fの「]」が見つかりません"},
    {104, "m[", u"エラー：\\mの「]」が見つかりません"},
    {107, "-[", u"エラー：\\-の「]」が見つかりません"},
    {109, "space[", u"エラー：\\spaceの「]」が見つかりません"},
    {110, "sp[", u"エラー：\\spの「]」が見つかりません"},
    {126, "i[", u"エラー：\\iの「]」が見つかりません"},
    {137, "iS[", u"エラー：\\iの「]」が見つかりません"},
    {130, "mx[", u"エラー：\\mxの「]」が見つかりません"},
    {131, "my[", u"エラー：\\myの「]」が見つかりません"},
    {135, "ax[", u"エラー：\\axの「]」が見つかりません"},
    {136, "ay[", u"エラー：\\ayの「]」が見つかりません"},
    {143, "wE[", u"エラー：\\wE[の「]」が見つかりません"},
    {141, "cE[", u"エラー：\\cE[の「]」が見つかりません"},
    {144, "cS[", u"エラー：\\cS[の「]」が見つかりません"},
    {145, "isize[", u"エラー：\\isize[の「]」が見つかりません"},
    {146, "bx[", u"エラー：\\bx[の「]」が見つかりません"},
    {147, "f+[", u"エラー：\\f+[の「]」が見つかりません"},
    {150, "pic[", u"エラー：\\pic[の「]」が見つかりません"},
};

const Bracketed* FindBracketed(int32_t token) {
  if (token >= 11 && token <= 19) {
    static Bracketed spare[9];
    static const char* texts[9] = {"v1[", "v2[", "v3[", "v4[", "v5[", "v6[", "v7[", "v8[", "v9["};
    Bracketed& b = spare[token - 11];
    b = {token, texts[token - 11], u"エラー：\\v?の「]」が見つかりません"};
    return &b;
  }
  for (const Bracketed& b : kBracketed)
    if (b.token == token) return &b;
  return nullptr;
}

// The database code's value: a type name, a data name or a cell.
std::string DatabaseValue(int32_t token, const Tail& t, size_t open, size_t close, Context& ctx) {
  Game_Database& db = token == 50 ? Db_UserDb : token == 51 ? Db_ChangeableDb : Db_SystemDb;
  const int64_t base = token == 50 ? 1000000000 : token == 51 ? 1100000000 : 1300000000;
  size_t colons[2] = {0, 0};
  int count = 0;
  for (size_t i = open + 1; i < close && count < 2; ++i)
    if (t[i] == ':') colons[count++] = i;
  const int32_t type = ReadNumber(t, open + 1);
  if (count == 0) return Db_GetTypeName(db, type);
  const int32_t data = ReadNumber(t, colons[0] + 1);
  if (count == 1) {
    ctx.passes = 2;
    return Db_GetDataName(db, type, data, 0);
  }
  const int32_t item = ReadNumber(t, colons[1] + 1);
  const int32_t id = IdOf(base + int64_t{type} * 1000000 + int64_t{data} * 100 + item);
  const std::string text = Var_ReadString(id, nullptr);
  if (text == "<<ERROR>>") return Decimal(Var_ReadInt(id, nullptr));
  ctx.passes = 2;
  return text;
}

// The replacement of a bracketed code whose number is n.
std::string BracketedValue(int32_t token, int32_t n, Context& ctx) {
  switch (token) {
    case 10: return Decimal(Var_ReadInt(IdOf(2000000 + int64_t{n}), nullptr));
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
      return Decimal(Var_ReadInt(IdOf(2000000 + int64_t{token - 10} * 100000 + n), nullptr));
    case 20: return Var_ReadString(IdOf(3000000 + int64_t{n}), nullptr);
    case 30:
      Var_Running.mapOverride = ctx.mapId;
      return Decimal(Var_ReadInt(IdOf(1000000 + int64_t{ctx.mapEventId} * 10 + n), nullptr));
    case 31: {
      const int32_t id = IdOf(15000000 + int64_t{ctx.commonEventId} * 100 + n);
      return n >= 5 && n <= 9 ? Var_ReadString(id, nullptr) : Decimal(Var_ReadInt(id, nullptr));
    }
    case 40: return Decimal(Var_ReadInt(IdOf(9000000 + int64_t{n}), nullptr));
    case 41: return Var_ReadString(IdOf(9900000 + int64_t{n}), nullptr);
    case 101:
      if (n > 9999)
        Report(RtSys_Msg(u"エラー：\\cの[]内は9999以下までしか受け付けません"),
               Text_Format(RtSys_Msg(u"指定色 > %d"), {n}), Interp_FormatEventLocation());
      return Unit(TextUnit_Color, Text_EncodeDigits(Clamp64(n, 0, 9999), 3), true);
    case 102: {
      int32_t slot = n;
      if (n < 0 || n > 3) {
        Report(RtSys_Msg(u"エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
        // n + 14 of any other n can make a unit's own forbidden bytes: keep a real slot.
        slot = Clamp64(n, 0, 3);
      }
      return Unit(TextUnit_Font, std::string(1, static_cast<char>(slot + 14)), true);
    }
    case 103: return Unit(TextUnit_FontSize, Text_EncodeDigits(Clamp64(n, 2, 999), 2), true);
    case 104: {
      const int32_t width = App_ScreenWidth > 0 ? App_ScreenWidth : 640;
      return Unit(TextUnit_Margin, Text_EncodeDigits(Clamp64(n, 1, width), 2), true);
    }
    case 107:
      if ((n < -100 || n > 100) && App_TestPlay)
        Report(RtSys_Msg(u"エラー：\\-の数値が-100～100の範囲を超えています"), Decimal(n),
               Interp_FormatEventLocation());
      return Unit(TextUnit_LineGap, std::string(1, static_cast<char>(Clamp64(n, -100, 100) + 120)));
    case 109: return Unit(TextUnit_Space, Text_EncodeDigits(Clamp64(int64_t{n} + 1000, 0, 2000), 2));
    case 110: {
      int32_t v = std::min(n, 60000);
      if (v <= 0) v = 65535;
      return Unit(TextUnit_Speed, Text_EncodeDigits(v, 3), true);
    }
    case 126: return Unit(TextUnit_Icon, Text_EncodeDigits(Clamp64(n, 0, 9999), 3));
    case 137: return Unit(TextUnit_IconS, Text_EncodeDigits(Clamp64(n, 0, 9999), 3));
    case 145: return Unit(TextUnit_IconSize, Text_EncodeDigits(Clamp64(n, 0, 999), 3));
    case 130: case 131: case 135: case 136: case 146: case 147: {
      const uint8_t code = token == 130   ? TextUnit_MoveX
                           : token == 131 ? TextUnit_MoveY
                           : token == 135 ? TextUnit_AbsoluteX
                           : token == 136 ? TextUnit_AbsoluteY
                           : token == 146 ? TextUnit_BaseX
                                          : TextUnit_FontPlus;
      return Unit(code, Text_EncodeDigits(Clamp64(int64_t{n} + 5000, 0, 10000), 2), true);
    }
    case 143: return Unit(TextUnit_WidthE, Text_EncodeDigits(Clamp64(n, 1, 5), 2), true);
    case 141: return Unit(TextUnit_ColorE, Text_EncodeDigits(Clamp64(n, -1, 9999) + 1, 3));
    case 144: return Unit(TextUnit_ColorS, Text_EncodeDigits(Clamp64(n, -1, 9999) + 1, 3));
    case 150: return Picture_GetName(n);
    default: return std::string();
  }
}

// The text of a string variable or a common event's text slot that a code stands for, where it is
// stored: nothing writes texts while one is expanded, so it is kept in place, not read out. Null
// when the code stands for another value.
const std::string* StoredValue(int32_t token, int32_t n, const Context& ctx) {
  if (token == 20) return Var_FindStoredText(Var_Running, IdOf(3000000 + int64_t{n}));
  if (token == 31 && n >= 5 && n <= 9)
    return Var_FindStoredText(Var_Running, IdOf(15000000 + int64_t{ctx.commonEventId} * 100 + n));
  return nullptr;
}

// Codes without an argument: the characters they replace and their unit.
bool PlainUnit(int32_t token, size_t* length, uint8_t* code) {
  switch (token) {
    case 1: *length = 2; *code = TextUnit_Backslash; return true;
    case 2: *length = 1; *code = TextUnit_Backslash; return true;
    case 105: *length = 2; *code = TextUnit_Erase; return true;
    case 106: *length = 2; *code = TextUnit_Next; return true;
    case 108: *length = 3; *code = TextUnit_Ruby; return true;
    case 112: *length = 2; *code = TextUnit_Right; return true;
    case 113: *length = 2; *code = TextUnit_Left; return true;
    case 116: *length = 2; *code = TextUnit_Wait; return true;
    case 117: *length = 2; *code = TextUnit_Pause; return true;
    case 120: *length = 2; *code = TextUnit_Close; return true;
    case 123: *length = 3; *code = TextUnit_AlignLeft; return true;
    case 124: *length = 3; *code = TextUnit_AlignCentre; return true;
    case 125: *length = 3; *code = TextUnit_AlignRight; return true;
    case 127: *length = 5; *code = TextUnit_Image; return true;
    case 132: *length = 3; *code = TextUnit_AntialiasOn; return true;
    case 133: *length = 3; *code = TextUnit_AntialiasOff; return true;
    case 142: *length = 6; *code = TextUnit_ImageS; return true;
    case 148: *length = 4; *code = TextUnit_ShadowOn; return true;
    case 149: *length = 4; *code = TextUnit_ShadowOff; return true;
    default: return false;
  }
}

// Handles the code that begins the tail: its characters are replaced by its value or unit.
void HandleCode(Tail& t, int32_t token, Context& ctx) {
  if (t.size() == 0) return;
  if (token == 100) {
    t.Drop(1);
    return;
  }
  size_t length = 0;
  uint8_t code = 0;
  if (PlainUnit(token, &length, &code)) {
    t.Drop(std::min(length, t.size()));
    t.Put(Unit(code));
    return;
  }
  const Bracketed* b = FindBracketed(token);
  if (!b) return;
  const size_t open = std::strlen(b->text);  // the "[" of the code
  const size_t close = t.FindClose();
  const bool database = token >= 50 && token <= 52;
  if (close == std::string::npos) {
    Report(RtSys_Msg(b->message), Interp_FormatEventLocation(), "");
    if (database) return;
  }
  // Without its "]" a code replaces only its backslash and first letter.
  const size_t replaced = close == std::string::npos ? std::min<size_t>(2, t.size()) : close + 1;
  if (database) {
    std::string value = DatabaseValue(token, t, open, close, ctx);
    t.Drop(replaced);
    t.Put(std::move(value));
    return;
  }
  const int32_t n = ReadNumber(t, open + 1);
  if (const std::string* stored = StoredValue(token, n, ctx)) {
    t.Drop(replaced);
    t.Put(stored->data(), stored->size(), true);
    return;
  }
  std::string value = BracketedValue(token, n, ctx);
  t.Drop(replaced);
  t.Put(std::move(value));
}

}  // namespace

std::string Text_ExpandValueCodesUpTo(size_t keep, const std::string& text, int32_t mapEventId,
                                      int32_t commonEventId, int32_t mapId, int32_t valueOnly, int32_t wrap,
                                      const std::string* textBefore, const std::string* textAfter,
                                      int32_t atLine) {
  std::string t = text;
  if (atLine && !t.empty() && t[0] == '@') {
    const size_t feed = t.find('\n');
    if (feed == std::string::npos) {
      t.clear();
    } else {
      int32_t value = 0;
      if (feed - 1 > 9)
        Report(RtSys_Msg(u"＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
      else
        value = ReadNumber(t.substr(1, feed - 1), 0);
      Var_WriteInt(9000000, value, nullptr);
      t.erase(0, feed + 1);
    }
  }
  if (wrap) t = (textBefore ? *textBefore : std::string()) + t + (textAfter ? *textAfter : std::string());
  // A code still to come can shorten the text again ("\v[1]" before a long "\s[2]", or an outer
  // code taking in what an inner one inserted), so on the way the text may pass what is kept. Codes
  // that each insert a long text would grow it without end: past the longest text worked on the
  // expansion stops, and the result counts as too long.
  const size_t work = std::max<size_t>(keep, Var_MaxWorkLength);
  Context ctx{mapEventId, commonEventId, mapId, 1};
  for (int pass = 0; pass < ctx.passes && pass < 2; ++pass) {
    const Text_CodeList codes = Text_ScanCodes(t, valueOnly ? 1 : 0);
    if (codes.tokens.empty()) break;
    // The text is t[0, cut) + tail: a code only changes the text from its own position on, and
    // the positions only go down.
    Tail tail;
    size_t cut = t.size();
    bool over = false;
    for (size_t i = codes.tokens.size(); i-- > 0;) {
      const size_t pos = static_cast<size_t>(codes.positions[i]);
      tail.Put(t.data() + pos, cut - pos, true);
      cut = pos;
      HandleCode(tail, codes.tokens[i], ctx);
      if (cut + tail.size() > work) {
        over = true;
        break;
      }
    }
    const size_t rest = over ? keep + 1 - std::min(cut, keep + 1) : tail.size();
    if (tail.LiesIn(t)) {
      // Made anew: pieces of the tail still lie in t behind the cut.
      std::string made;
      made.reserve(cut + std::min(rest, tail.size()));
      made.append(t, 0, cut);
      tail.AppendTo(made, rest);
      t = std::move(made);
    } else {
      t.resize(cut);
      t.reserve(cut + std::min(rest, tail.size()));
      tail.AppendTo(t, rest);
    }
    if (over) break;
  }
  // One byte more than is kept: whoever stores the text refuses it.
  if (t.size() > keep) t.resize(keep + 1);
  return t;
}

std::string Text_ExpandValueCodes(const std::string& text, int32_t mapEventId, int32_t commonEventId, int32_t mapId,
                                  int32_t valueOnly, int32_t wrap, const std::string* textBefore,
                                  const std::string* textAfter, int32_t atLine) {
  return Text_ExpandValueCodesUpTo(Var_MaxStringLength, text, mapEventId, commonEventId, mapId, valueOnly, wrap,
                                   textBefore, textAfter, atLine);
}
