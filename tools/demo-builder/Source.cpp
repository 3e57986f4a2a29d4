/*
 * Turns source text into lines of typed tokens and lets parsers take those tokens from left to
 * right. ParseSource cuts the text into rows, and Tokenise scans each row once, appending to the
 * line as it goes, because the meaning of a minus depends on the token before it. A Cursor then
 * keeps a position in one such line; the methods that demand a token either move past it or throw
 * a BuildError through Fail. The Cursor refers to its Line without copying it, so the Line must
 * outlive it.
 */
#include "Source.h"

#include <cstring>
#include <sstream>

namespace demo {

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name needs no quotes and stays whole. The
// parameter must be unsigned: as a signed char such a byte would be negative and fail the last
// test.
bool IsWordStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}
bool IsWordChar(unsigned char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A minus sign binds to the number after it unless it follows a value: a number or a closing
// bracket (words and texts are keywords and names, never operands of a subtraction). A minus
// after a blank and before a digit ("1 -2", a list of values) is a sign as well.
bool MinusStartsNumber(const std::vector<Token>& tokens) {
  if (tokens.empty()) return true;
  const Token& t = tokens.back();
  if (t.kind == TokenKind::Number) return false;
  // Together with the blank rule in Tokenise, "1-2" gives 1, - and 2, "1 -2" gives 1 and -2, and
  // "x[3]-1" subtracts, while "a-1" gives the word a and the number -1.
  return t.kind != TokenKind::Punct || (t.text != "]" && t.text != ")");
}

void Tokenise(Line& line, const std::string& text) {
  static const char* const kPairs[] = {"==", "!=", ">=", "<=", "+=", "-=", "*=", "/=", "%=", ".."};
  static const char kSingles[] = "=><+-*/%&[],@():";
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token t;
    if (c == '"') {
      t.kind = TokenKind::Text;
      ++i;
      bool closed = false;
      while (i < n) {
        char d = text[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash at the very end of the row leaves closed false, so it is reported as a
          // missing quote.
          if (i >= n) break;
          char e = text[i++];
          switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case '"': t.text += '"'; break;
            case '\\': t.text += '\\'; break;
            default: Fail(line, std::string("unknown escape \\") + e + " in a text");
          }
          continue;
        }
        t.text += d;
      }
      if (!closed) Fail(line, "a text has no closing quote");
    } else if (IsDigit(c) || (c == '-' && i + 1 < n && IsDigit(static_cast<unsigned char>(text[i + 1])) &&
                              (MinusStartsNumber(line.tokens) || (i > 0 && text[i - 1] == ' ')))) {
      t.kind = TokenKind::Number;
      const size_t start = i;
      bool negative = false;
      if (c == '-') {
        negative = true;
        ++i;
      }
      int base = 10;
      if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
      }
      uint64_t value = 0;
      size_t digits = 0;
      while (i < n) {
        const char d = text[i];
        int v;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (base == 16 && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (base == 16 && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        else if (d == '_') { ++i; continue; }  // digit groups: 1_000_000
        else break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(v);
        // Checked after each digit, so value fits in 32 bits before the next multiplication and
        // the 64-bit sum cannot wrap. 4294967295 passes and 4294967296 fails; the signed range is
        // left to Int.
        if (value > 0xFFFFFFFFull) Fail(line, "the number " + text.substr(start, i + 1 - start) + "... is too large");
        ++digits;
        ++i;
      }
      if (digits == 0) Fail(line, "a number has no digits");
      // Without this, "12ab" would silently become a number and a word.
      if (i < n && IsWordChar(static_cast<unsigned char>(text[i])))
        Fail(line, "a number runs into a word: " + text.substr(start, i + 1 - start));
      t.number = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
      // Kept as written, with sign, 0x and underscores, so that messages quote the source.
      t.text = text.substr(start, i - start);
    } else if (IsWordStart(c)) {
      t.kind = TokenKind::Word;
      const size_t start = i;
      while (i < n && IsWordChar(static_cast<unsigned char>(text[i]))) ++i;
      t.text = text.substr(start, i - start);
    } else {
      t.kind = TokenKind::Punct;
      // Pairs are tried before single characters, otherwise ">=" would come out as > and =.
      for (const char* p : kPairs)
        if (text.compare(i, 2, p) == 0) t.text = p;
      if (t.text.empty()) {
        // strchr also finds the zero that ends kSingles, hence the separate test for a zero byte.
        // A lone "." or "!" fails here, being valid only within a pair.
        if (std::strchr(kSingles, static_cast<char>(c)) == nullptr || c == 0)
          Fail(line, std::string("unexpected character '") + static_cast<char>(c) + "'");
        t.text = std::string(1, static_cast<char>(c));
      }
      i += t.text.size();
    }
    line.tokens.push_back(std::move(t));
  }
}

}  // namespace

void Fail(const Line& line, const std::string& message) {
  throw BuildError(line.file + ":" + std::to_string(line.number) +
                   ": " + message);
}

SourceFile ParseSource(const std::string& text, const std::string& shownPath) {
  SourceFile f;
  f.path = shownPath;
  std::istringstream in(text);
  std::string row;
  int number = 0;
  while (std::getline(in, row)) {
    // Counted before empty rows are dropped, so the numbers match those an editor shows.
    ++number;
    // Skip a byte-order mark that an editor may have put in front.
    if (number == 1 && row.compare(0, 3, "\xEF\xBB\xBF") == 0) row.erase(0, 3);
    Line line;
    // Number and file must be set before Tokenise runs, since its errors read them from the line.
    line.number = number;
    line.file = shownPath;
    Tokenise(line, row);
    if (!line.tokens.empty()) f.lines.push_back(std::move(line));
  }
  return f;
}

// A quoted "end" is a text and does not match the keyword. Past the last token the answer is
// false.
bool Cursor::IsNext(const char* text, size_t ahead) const {
  const Token* t = Peek(ahead);
  return t && t->kind != TokenKind::Text && t->kind != TokenKind::Number && t->text == text;
}

// A mismatch leaves the position alone, so a parser can try one alternative after another.
bool Cursor::Accept(const char* text) {
  if (!IsNext(text)) return false;
  ++pos_;
  return true;
}

void Cursor::Expect(const char* text) {
  if (!Accept(text)) Fail(std::string("expected \"") + text + "\"" + (AtEnd() ? " at the end of the line" : " before \"" + Peek()->text + "\""));
}

const Token& Cursor::Next(const char* what) {
  if (AtEnd()) Fail(std::string("expected ") + what + " at the end of the line");
  return line_.tokens[pos_++];
}

std::string Cursor::Word(const char* what) {
  const Token& t = Next(what);
  if (t.kind != TokenKind::Word) Fail(std::string("expected ") + what + ", found \"" + t.text + "\"");
  return t.text;
}

std::string Cursor::Text(const char* what) {
  const Token& t = Next(what);
  if (t.kind != TokenKind::Text) Fail(std::string("expected ") + what + " in quotes, found " + t.text);
  return t.text;
}

std::string Cursor::File(const char* what, std::vector<NamedFile>& named, bool sound) {
  std::string name = Text(what);
  named.push_back({line_.file, line_.number, name, what, sound});
  return name;
}

std::string Cursor::Name(const char* what) {
  const Token& t = Next(what);
  if (t.kind != TokenKind::Text && t.kind != TokenKind::Word)
    Fail(std::string("expected ") + what + ", found \"" + t.text + "\"");
  return t.text;
}

int32_t Cursor::Int(const char* what, int64_t low, int64_t high) {
  const Token& t = Next(what);
  if (t.kind != TokenKind::Number) Fail(std::string("expected ") + what + " (a number), found \"" + t.text + "\"");
  // Both bounds are allowed values. Comparing in 64 bits before the cast matters: in the default
  // range 0xFFFFFFFF is refused instead of turning into -1.
  if (t.number < low || t.number > high)
    Fail(std::string(what) + " " + t.text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<int32_t>(t.number);
}

// Parsers call this last; without it, leftover tokens would go unnoticed.
void Cursor::ExpectEnd() {
  if (!AtEnd()) Fail("unexpected \"" + Peek()->text + "\" at the end of the line");
}

}  // namespace demo
