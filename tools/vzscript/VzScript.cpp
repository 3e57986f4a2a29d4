/*
 * Reads and runs a small line-based script whose functions the host program registers as
 * callbacks. RunFile loads the text and sets the folder for relative paths, RunText hands it line
 * by line to RunLine, and RunLine parses the arguments, starts the library if that is due, calls
 * the function and stores the result. Args gives the callbacks checked access to their arguments;
 * a wrong one is thrown as a ScriptError, which RunText turns into a message with name and line.
 * Variables, the started state and the failure count belong to the Script and last from one text
 * to the next.
 */
#include "VzScript.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vzscript {

namespace {

const char* KindName(Value::Kind kind) { return kind == Value::INT ? "an integer" : kind == Value::FLOAT ? "a number" : "a text"; }

// A carriage return counts as space because RunFile reads in binary and lines are split at the
// newline alone, so a CRLF file leaves one at the end of a line.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// UTF-8 to UTF-16; throws on malformed text.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The number of bytes that must follow the lead byte; -1 marks a byte that cannot begin a
    // character, such as 0x80.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    // The added 1 lets a one-byte character pass; a longer one must have its last byte inside the
    // string, so the loop below never reads past the end.
    if (extra < 0 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) throw ScriptError("text is not UTF-8");
    // The mask keeps the lead byte's own bits: for C3 A9, 0xC3 & 0x1F is 3, and the loop makes 3
    // << 6 | 0x29 = 0xE9.
    uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) throw ScriptError("text is not UTF-8");
      code = code << 6 | (d & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 0x1F600 becomes 0xF600 here, then D83D and
      // DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

bool IsQuery(const std::string& function) {
  for (const char* word : {"_Get", "_Query", "_Tell", "_Is"})
    if (function.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

const Value& Args::At(size_t index) const {
  if (index >= values_.size()) throw ScriptError("argument " + std::to_string(index + 1) + " is missing");
  return values_[index];
}

int64_t Args::Int(size_t index) const {
  const Value& v = At(index);
  if (v.kind != Value::INT)
    throw ScriptError("argument " + std::to_string(index + 1) + " must be an integer, not " + KindName(v.kind));
  return v.i;
}

int Args::IntArg(size_t index) const {
  int64_t v = Int(index);
  if (v < INT_MIN || v > static_cast<int64_t>(UINT32_MAX))
    throw ScriptError("argument " + std::to_string(index + 1) + " is out of range");
  // The bit pattern is kept, not the value: 4278190080 (0xFF000000) arrives as -16777216.
  return static_cast<int>(static_cast<uint32_t>(v));
}

double Args::Float(size_t index) const {
  const Value& v = At(index);
  if (v.kind == Value::TEXT) throw ScriptError("argument " + std::to_string(index + 1) + " must be a number, not a text");
  return v.kind == Value::INT ? static_cast<double>(v.i) : v.f;
}

const std::string& Args::Text(size_t index) const {
  const Value& v = At(index);
  if (v.kind != Value::TEXT)
    throw ScriptError("argument " + std::to_string(index + 1) + " must be a text, not " + KindName(v.kind));
  return v.text;
}

std::u16string Args::Text16(size_t index) const { return ToUtf16(Text(index)); }

std::string Args::Path(size_t index) const {
  const std::string& text = Text(index);
  if (folder_.empty() || text.empty() || text[0] == '/') return text;
  return (std::filesystem::path(folder_) / text).generic_string();
}

std::u16string Args::Path16(size_t index) const { return ToUtf16(Path(index)); }

void Args::Expect(size_t count) const {
  if (values_.size() != count)
    throw ScriptError("takes " + std::to_string(count) + " arguments, not " + std::to_string(values_.size()));
}

void Script::Register(const std::string& name, Caller caller) { callers_[name] = std::move(caller); }

void Script::RegisterInt(const std::string& name, size_t count, std::function<int64_t(const Args&)> body) {
  // The count is checked before the body runs, so a body may read its arguments by index. Its
  // result is always an INT, which puts it under RunLine's test for -1.
  Register(name, [count, body = std::move(body)](const Args& a) {
    a.Expect(count);
    return Value::Int(body(a));
  });
}

// The pointer leads into the map: a later line that sets the same variable changes the value
// behind it. Null when no line has set it.
const Value* Script::Variable(const std::string& name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

bool Script::EnsureStarted(std::string* error) {
  if (started_) return true;
  // Set before init_ runs, so init_ is called at most once for a Script, whatever it returns.
  started_ = true;
  return !init_ || init_(error);
}

void Script::RunLine(const std::string& line) {
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && IsSpace(line[i])) ++i;
  };
  auto name = [&] {
    size_t from = i;
    while (i < line.size() && IsNameChar(line[i])) ++i;
    return line.substr(from, i - from);
  };
  skip();
  if (i >= line.size() || line[i] == '#') return;
  std::string target;
  if (line[i] == '$') {
    ++i;
    target = name();
    if (target.empty()) throw ScriptError("a variable name must follow \"$\"");
    skip();
    if (i >= line.size() || line[i] != '=') throw ScriptError("\"=\" must follow $" + target);
    ++i;
    skip();
  }
  std::string function = name();
  if (function.empty()) throw ScriptError("a function name is expected");
  std::vector<Value> values;
  for (;;) {
    skip();
    if (i >= line.size() || line[i] == '#') break;
    if (line[i] == '"') {
      Value v;
      v.kind = Value::TEXT;
      for (++i;; ++i) {
        if (i >= line.size()) throw ScriptError("a text is not closed");
        char c = line[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < line.size()) {
          // An escape other than \n and \t stands for the character itself, which is how a quote
          // or a backslash gets into a text.
          char e = line[++i];
          v.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          v.text += c;
        }
      }
      ++i;
      ToUtf16(v.text);  // refuse malformed text here, with its line
      values.push_back(v);
    } else if (line[i] == '$') {
      ++i;
      std::string ref = name();
      auto it = variables_.find(ref);
      if (it == variables_.end()) throw ScriptError("$" + ref + " is not set");
      values.push_back(it->second);
    } else {
      size_t from = i;
      while (i < line.size() && !IsSpace(line[i]) && line[i] != '#') ++i;
      std::string word = line.substr(from, i - from);
      errno = 0;
      char* end = nullptr;
      // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8. A word that is no whole integer, or
      // overflows 64 bits, is tried as a float next.
      long long n = std::strtoll(word.c_str(), &end, 0);
      if (end && *end == 0 && errno == 0) {
        values.push_back(Value::Int(n));
        continue;
      }
      errno = 0;
      double d = std::strtod(word.c_str(), &end);
      if (!end || *end != 0 || errno != 0 || word.empty()) throw ScriptError("\"" + word + "\" is not a number");
      Value v;
      v.kind = Value::FLOAT;
      v.f = d;
      values.push_back(v);
    }
    // Refuses a text or variable that runs into the next argument, as in "a""b"; a comment may
    // follow directly.
    if (i < line.size() && !IsSpace(line[i]) && line[i] != '#') throw ScriptError("arguments must be separated by spaces");
  }
  if (function == "System_Init") {
    if (!values.empty()) throw ScriptError("System_Init takes no arguments");
    if (started_) throw ScriptError("the library is already started");
    std::string error;
    // From here on calls take the normal path; EnsureStarted then finds the library started.
    initLineAhead_ = false;
    if (!EnsureStarted(&error)) throw ScriptError(error.empty() ? "the library did not start" : error);
    return;
  }
  auto caller = callers_.find(function);
  if (caller == callers_.end()) throw ScriptError("unknown function " + function);
  std::string error;
  if (!initLineAhead_ && !EnsureStarted(&error))
    throw ScriptError(error.empty() ? "the library did not start" : error);
  Value result;
  // Reasons are collected for this one call: begun just before it and taken just after, also when
  // it throws, where they are dropped in favour of the exception's message.
  if (reasonStart_) reasonStart_();
  try {
    result = caller->second(Args(std::move(values), folder_));
  } catch (const ScriptError& e) {
    if (reasonTake_) reasonTake_();
    throw ScriptError(function + ": " + e.what());
  }
  std::string reason = reasonTake_ ? reasonTake_() : std::string();
  // Only an integer -1 counts. The script goes on, and the target variable below still receives
  // the -1.
  if (result.kind == Value::INT && result.i == -1 && !IsQuery(function)) {
    ++failures_;
    std::fprintf(stderr, "%s%s:%d: %s failed: %s\n", tool_.empty() ? "" : (tool_ + ": ").c_str(), runName_.c_str(),
                 line_, function.c_str(), reason.empty() ? "returned -1" : reason.c_str());
  }
  // Assigned last, so "$a = F $a" passes the old value, and a call that throws leaves the variable
  // as it was.
  if (!target.empty()) variables_[target] = result;
}

bool Script::RunText(const std::string& name, const std::string& text, std::string* error) {
  // The calls before a "System_Init" line run before the library starts.
  if (!started_) {
    // Looks ahead through the whole text, since RunLine cannot know that a start line is still to
    // come. Only the first word of a line is compared; a blank line fails the extraction, so the
    // word left from the line before is not judged again.
    std::istringstream scan(text);
    std::string word;
    for (std::string line; std::getline(scan, line);) {
      std::istringstream words(line);
      if (words >> word && word == "System_Init") initLineAhead_ = true;
    }
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  // Kept with line_ for RunLine's report of a failed call, which throws nothing and so never
  // reaches the catch below.
  runName_ = name;
  while (std::getline(in, line)) {
    line_ = ++number;
    try {
      RunLine(line);
    } catch (const ScriptError& e) {
      *error = name + ":" + std::to_string(number) + ": " + e.what();
      return false;
    }
  }
  return true;
}

bool Script::RunFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::error_code ec;
  // Opening a folder as a stream can succeed on some systems, so the test above is not enough.
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": is a folder, not a script";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // For "scripts/a.txt" run in /w the folder is /w/scripts. If no absolute path can be made it is
  // empty, and paths are taken from the current folder.
  SetFolder(ec ? std::string() : absolute.parent_path().generic_string());
  return RunText(path, text.str(), error);
}

}  // namespace vzscript
