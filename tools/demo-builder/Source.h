// The demo's readable source files: lines of tokens, and the cursor the parsers walk them with.
// Every error names the file and line it comes from.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace demo {

struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TokenKind { Word, Number, Text, Punct };

struct Token {
  TokenKind kind = TokenKind::Word;
  std::string text;   // the word, the punctuation, or the text with its escapes decoded
  int64_t number = 0;
};

struct Line {
  std::string file;
  int number = 0;
  std::vector<Token> tokens;
};

// A file of the game that a source line names (a picture, a character graphic, a tile-set image),
// checked once the game is built: a misspelt name fails the build at its line, not the game in play.
struct NamedFile {
  std::string file;  // the source file and line, as messages show them
  int line = 0;
  std::string name;  // below "Data/", as written
  std::string what;
  bool sound = false;  // a file of sound/, else of art/
};

// A source file split into its non-empty lines. "#" starts a comment outside quotes.
struct SourceFile {
  std::string path;  // as shown in messages
  std::vector<Line> lines;
};

// Tokenises a source file's text; throws BuildError for an unreadable token.
SourceFile ParseSource(const std::string& text, const std::string& shownPath);

[[noreturn]] void Fail(const Line& line, const std::string& message);

// Walks the tokens of one line.
class Cursor {
 public:
  explicit Cursor(const Line& line) : line_(line) {}
  const Line& line() const { return line_; }
  bool AtEnd() const { return pos_ >= line_.tokens.size(); }
  const Token* Peek(size_t ahead = 0) const {
    return pos_ + ahead < line_.tokens.size() ? &line_.tokens[pos_ + ahead] : nullptr;
  }
  // True (and consumed) when the next token is this word or punctuation.
  bool Accept(const char* text);
  bool IsNext(const char* text, size_t ahead = 0) const;
  void Expect(const char* text);
  const Token& Next(const char* what);
  std::string Word(const char* what);
  std::string Text(const char* what);
  // A word or a quoted text: a name.
  std::string Name(const char* what);
  // A quoted file name of the game, kept in `named` for the check after the build.
  std::string File(const char* what, std::vector<NamedFile>& named, bool sound = false);
  int32_t Int(const char* what, int64_t low = INT32_MIN, int64_t high = INT32_MAX);
  void ExpectEnd();
  [[noreturn]] void Fail(const std::string& message) const { demo::Fail(line_, message); }

 private:
  const Line& line_;
  size_t pos_ = 0;
};

}  // namespace demo
