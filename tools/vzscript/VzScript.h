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
  explicit Args(std::vector<Value> values, std::string folder = std::string())
      : values_(std::move(values)), folder_(std::move(folder)) {}
  size_t Size() const { return values_.size(); }
  // Each throws ScriptError when the argument is missing or of another kind (an integer is also
  // a float).
  int64_t Int(size_t index) const;
  // -2^31 .. 2^32 - 1, passed as its low 32 bits, so an unsigned colour code reaches int parameters.
  int IntArg(size_t index) const;
  double Float(size_t index) const;
  const std::string& Text(size_t index) const;
  std::u16string Text16(size_t index) const;
  // A file path: a relative one is taken from the script's folder, not the current one.
  std::string Path(size_t index) const;
  std::u16string Path16(size_t index) const;
  // Throws unless there are exactly count arguments.
  void Expect(size_t count) const;

 private:
  const Value& At(size_t index) const;
  std::vector<Value> values_;
  std::string folder_;
};

using Caller = std::function<Value(const Args&)>;

class Script {
 public:
  void Register(const std::string& name, Caller caller);
  // A function of exactly count arguments whose result is an integer.
  void RegisterInt(const std::string& name, size_t count, std::function<int64_t(const Args&)> body);
  // Starts the library; false (with a message) when it cannot.
  void OnSystemInit(std::function<bool(std::string* error)> init) { init_ = std::move(init); }
  // Runs the file; false with "SCRIPT:LINE: message" in error on the first failure. Its paths are
  // taken from its folder.
  bool RunFile(const std::string& path, std::string* error);
  // Paths of a text are taken from the folder set here (the current one when empty).
  void SetFolder(const std::string& folder) { folder_ = folder; }
  bool RunText(const std::string& name, const std::string& text, std::string* error);
  bool Started() const { return started_; }

  // A call that returns -1 failed inside the library, except a query (a function whose name has
  // "_Get", "_Query", "_Tell" or "_Is"), whose -1 is a value. Each failure is printed on standard
  // error as "TOOL: SCRIPT:LINE: Function failed: REASON" and the script goes on; the reason is
  // what the library wrote between `start` and `take`, or "returned -1".
  void CollectReasons(std::function<void()> start, std::function<std::string()> take) {
    reasonStart_ = std::move(start);
    reasonTake_ = std::move(take);
  }
  void SetToolName(std::string tool) { tool_ = std::move(tool); }
  int Failures() const { return failures_; }
  const Value* Variable(const std::string& name) const;

 private:
  void RunLine(const std::string& line);
  bool EnsureStarted(std::string* error);

  std::map<std::string, Caller> callers_;
  std::map<std::string, Value> variables_;
  std::function<bool(std::string*)> init_;
  std::function<void()> reasonStart_;
  std::function<std::string()> reasonTake_;
  std::string folder_, tool_, runName_;
  int line_ = 0, failures_ = 0;
  bool started_ = false;
  bool initLineAhead_ = false;  // a "System_Init" line follows: the calls before it run unstarted
};

}  // namespace vzscript
