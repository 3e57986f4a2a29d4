// Text conversions between UTF-8, wide text and code pages, tests on texts and paths, and small
// text and file services of the runtime.
//
// Each conversion that returns a pointer keeps a ring of ten results per thread: a result stays
// valid until ten further calls of the same function on the same thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

// ---- Conversions ---------------------------------------------------------------------------

const char16_t* Text_Utf8ToWide(const char* text);
const char* Text_WideToUtf8(const char16_t* text);
// A leading U+FEFF or U+FFFE of a text of two or more units is skipped.
const char* Text_WideToCodePage(const char16_t* text, const char* localeName);
const char* Text_Utf8ToCodePage(const char* text, const char* localeName);
// outLength (may be null) gets the byte length of the result.
std::string Text_CodePageToUtf8(const char* text, const char* localeName,
                                int32_t* outLength = nullptr);
// Code-page text that may hold escape units (0x01, length L < 16, L - 1 bytes): the units are
// kept as they are, the text between them converted.
std::string Text_LegacyToUtf8(const char* text, const char* localeName);

// The code page of a locale name: the number after its first "." ("jpn_jpn.932" gives 932);
// a name without "." is read whole; 0 when it does not begin with digits.
unsigned Text_LocaleCodePage(const char* localeName);

// ---- Tests ---------------------------------------------------------------------------------

bool Text_IsValidUtf8(const char* text);
// The byte length of the well-formed UTF-8 character at the start of the `size` bytes (no
// overlong form, no surrogate, nothing above U+10FFFF); 0 when they begin with none.
size_t Text_Utf8CharLength(const char* text, size_t size);
int32_t Text_CountHalfWidthUnits(const char* text);
// True when the path may be used below the game folder. Refused: a leading "/" or "\", "//" or
// two backslashes, any "..", ":" or "%", "./" or ".\". Links are left to the file layer, which
// finds the path from the game folder and neither reads nor writes through one that leads out.
bool Util_IsSafeRelativePath(const char* path, int32_t strict);
// The same tests on the text alone, for reads that may be served from an archive, where no real
// location exists to resolve.
bool Util_IsRelativePathText(const char* path);
// The guard of every writer of a game-given path: the strict test above, and no ".dat" or
// ".project" file into a folder whose name contains "Basicdata" in any letter case.
bool Util_IsSafeWritePath(const char* path);
bool Util_IsMovieFileName(const char* fileName);

// ---- Encoders and strings ------------------------------------------------------------------

std::string Util_Base64Encode(const void* bytes, int32_t count);
std::string Util_UrlEncode(const std::string& text);
const char* Util_IntToText(int32_t value);
// An empty `what` returns the text unchanged.
std::string Util_ReplaceAll(const std::string& text, const std::string& what,
                            const std::string& with);
// A text shortened in place while it is read from the front: the bytes read, a gap of what was
// taken out, then the bytes still to read. Taking bytes out moves only the gap, never the rest.
class Text_GapText {
 public:
  explicit Text_GapText(std::string& text) : text_(text), size_(text.size()) {}
  size_t ReadSize() const { return read_; }
  char LastRead() const { return text_[read_ - 1]; }
  const char* Rest() const { return text_.data() + rest_; }
  size_t RestSize() const { return size_ - rest_; }
  // The next k bytes count as read.
  void Pass(size_t k) {
    if (read_ != rest_) std::memmove(text_.data() + read_, text_.data() + rest_, k);
    read_ += k;
    rest_ += k;
  }
  // The bytes read from `from` on are to be read again.
  void Unread(size_t from) {
    const size_t k = read_ - from;
    std::memmove(text_.data() + rest_ - k, text_.data() + from, k);
    rest_ -= k;
    read_ = from;
  }
  // The next k bytes are taken out.
  void Skip(size_t k) { rest_ += k; }
  // Closes the gap: the text is what is left of it.
  ~Text_GapText() {
    std::memmove(text_.data() + read_, text_.data() + rest_, size_ - rest_);
    text_.resize(read_ + size_ - rest_);
  }
  Text_GapText(const Text_GapText&) = delete;
  Text_GapText& operator=(const Text_GapText&) = delete;

 private:
  std::string& text_;
  size_t size_, read_ = 0, rest_ = 0;
};
int32_t Tileset_ConvertChipNumber(int32_t chipNumber);

// A printf-like format with its values, built safely: %s takes the next text, %d / %i / %u /
// %x with flags, width and precision take the next number, %% is a percent sign. A value that is
// missing formats as nothing; a specifier of another kind is copied as it stands.
struct Text_Arg {
  Text_Arg(const char* s) : text(s ? s : ""), isText(true) {}
  Text_Arg(const std::string& s) : text(s), isText(true) {}
  Text_Arg(int v) : number(v) {}
  Text_Arg(long v) : number(v) {}
  Text_Arg(long long v) : number(v) {}
  Text_Arg(unsigned v) : number(v) {}
  Text_Arg(unsigned long v) : number(static_cast<long long>(v)) {}
  std::string text;
  long long number = 0;
  bool isText = false;
};
std::string Text_Format(const std::string& format, std::initializer_list<Text_Arg> args);
// The first at most maxBytes bytes / the last at most maxBytes bytes of UTF-8 text, never
// splitting a character.
std::string Text_CutAtCharBoundary(const std::string& text, size_t maxBytes);
std::string Text_TailAtCharBoundary(const std::string& text, size_t maxBytes);
inline std::string Text_FormatOne(const std::string& format, const std::string& text) {
  return Text_Format(format, {Text_Arg(text)});
}

// ---- Files, clipboard and folders ----------------------------------------------------------

std::u16string Util_ExeFolderWide();
std::string Util_ExeFolderUtf8();
// Writes the text in text mode (each line feed as CR LF), no byte-order mark. Reports a failure
// in a system message box.
bool Util_WriteTextFile(const std::string& text, const std::string& path);
// After a write of the player's file at `path` failed on this thread: the text that says it could
// not be written, naming it and why, and that text in a system message box (with `extraFlags`
// beside OK).
std::string Util_CannotWriteText(const std::string& path);
void Util_TellCannotWrite(const std::string& path, unsigned extraFlags);
// Moves every file and sub-folder of `source` into `destination` (files replace files). Paths of
// 260 bytes or more are refused. Within a file system each entry is renamed and takes no disk; what
// must be copied counts as a game's write, against the bound and the floor, before it is written.
// Links are neither moved nor entered: a link to a file inside is copied by what it leads to, one
// to a folder goes, and what either leads to stays. The first step
// that fails stops the move; `failure` then gets the line that says which path and why (nothing for
// a pending end).
bool Util_MoveFolderTree(const char* source, const char* destination, std::string* failure = nullptr);
bool Util_CopyTextToClipboard(const std::string& text);
