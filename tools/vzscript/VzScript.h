// The script language of the tools that run library calls (vzmix, vzdraw): one call per line,
// "Function arg arg ..." or "$name = Function arg ...", arguments integers, floats, quoted UTF-8
// texts or "$name" (a variable set by an earlier line), "#" starting a comment outside texts.
// A "System_Init" line starts the library at that point; without one it starts before the first
// other call. Errors name the script and the line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vzscript {

struct Value {
  enum Kind { INT, FLOAT, TEXT } kind = INT;
  int64_t i = 0;
  double f = 0;
  std::string text;  // UTF-8

  static Value Int(int64_t v) { return Value{INT, v, static_cast<double>(v), {}}; }
};

// A failure inside a call or an argument accessor; the reader adds the line.
struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Args {
 public:
  explicit Args(std::vector<Value> values) : values_(std::move(values)) {}
  size_t Size() const { return values_.size(); }
  // Each throws ScriptError when the argument is missing or of another kind (an integer is also
  // a float).
  int64_t Int(size_t index) const;
  int IntArg(size_t index) const;  // in the int range
  double Float(size_t index) const;
  const std::string& Text(size_t index) const;
  std::u16string Text16(size_t index) const;
  // Throws unless there are exactly count arguments.
  void Expect(size_t count) const;

 private:
  const Value& At(size_t index) const;
  std::vector<Value> values_;
};

using Caller = std::function<Value(const Args&)>;

class Script {
 public:
  void Register(const std::string& name, Caller caller);
  // A function of exactly count arguments whose result is an integer.
  void RegisterInt(const std::string& name, size_t count, std::function<int64_t(const Args&)> body);
  // Starts the library; false (with a message) when it cannot.
  void OnSystemInit(std::function<bool(std::string* error)> init) { init_ = std::move(init); }
  // Runs the file; false with "SCRIPT:LINE: message" in error on the first failure.
  bool RunFile(const std::string& path, std::string* error);
  bool RunText(const std::string& name, const std::string& text, std::string* error);
  bool Started() const { return started_; }
  const Value* Variable(const std::string& name) const;

 private:
  void RunLine(const std::string& line);
  bool EnsureStarted(std::string* error);

  std::map<std::string, Caller> callers_;
  std::map<std::string, Value> variables_;
  std::function<bool(std::string*)> init_;
  bool started_ = false;
  bool initLineAhead_ = false;  // a "System_Init" line follows: the calls before it run unstarted
};

}  // namespace vzscript
