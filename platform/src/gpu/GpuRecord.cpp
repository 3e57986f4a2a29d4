// The device's recording mode (a script instead of GL, a trace of every call) and the failure
// injection that both modes honour.
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include "gpu/GpuInternal.h"

namespace vzplat {

namespace {

// Keeps one process-wide state that lets the device run from a text script, collect a trace of
// calls and fail chosen calls on demand. GpuRecord_Start parses the script into local values and
// installs them only once the whole text was read. Device code then asks Record_HasInterface,
// Record_Script and Failure_Take for answers and passes its calls to Trace, whose lines
// GpuRecord_Trace and GpuRecord_Calls hand back as copies. Injected failures also work outside
// recording, since Failure_Take looks only at the failure table. The mutex is not recursive, so
// code that holds it must not call a function here that locks it.
struct Failure {
  int nth;  // 0: every call
  // Calls counted since this entry was set; setting the method's failure again starts from 0.
  int seen;
  HRESULT result;
};

struct RecorderState {
  std::mutex lock;
  bool active = false;
  bool headless = false;
  gpu::Script script;
  std::vector<std::string> trace;
  // The last number given out for each kind of object, so the first one becomes "#1".
  std::map<std::string, int> names;
  std::map<std::string, Failure> failures;
};

RecorderState& State() {
  static RecorderState* state = new RecorderState;  // lives as long as the process' objects
  return *state;
}

// Widens byte by byte, so a byte above 127 becomes the one character of that value; UTF-8
// sequences are not decoded.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (unsigned char c : s) out += static_cast<char16_t>(c);
  return out;
}

// Takes a known name or a number; on false, *result keeps its old value.
bool ParseResult(const std::string& text, HRESULT* result) {
  if (text == "E_FAIL") *result = E_FAIL;
  else if (text == "E_OUTOFMEMORY") *result = E_OUTOFMEMORY;
  else if (text == "E_INVALIDARG") *result = E_INVALIDARG;
  else if (text == "E_NOINTERFACE") *result = E_NOINTERFACE;
  else if (text == "S_FALSE") *result = S_FALSE;
  else if (text == "S_OK") *result = S_OK;
  else if (text == "DXGI_ERROR_NOT_FOUND") *result = DXGI_ERROR_NOT_FOUND;
  else if (text == "DXGI_ERROR_UNSUPPORTED") *result = DXGI_ERROR_UNSUPPORTED;
  else {
    char* end = nullptr;
    // Base 0 accepts hex and decimal. The 64-bit parse leaves room for codes with the top bit set:
    // "0x80004005" is read as 2147500037, and the cast through uint32_t turns it into the negative
    // HRESULT E_FAIL.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (!end || *end) return false;
    *result = static_cast<HRESULT>(static_cast<uint32_t>(v));
  }
  return true;
}

// Splits a script line into words; "quoted text" is one word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#') {
      // A comment starts only where a word would start; "Texture2D#3" stays one word.
      break;
    } else if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      // An unclosed quote takes the rest of the line; i then passes the end and the loop stops.
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      size_t end = line.find_first_of(" \t\r", i);
      if (end == std::string::npos) end = line.size();
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

bool ParseInt(const std::string& text, long long* v) {
  char* end = nullptr;
  *v = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be a number: "12x" stops at the x and is refused, as is an empty quoted
  // word.
  return end && !*end && !text.empty();
}

// Reads one statement per line and stops at the first bad one. Statements that match no form here
// are offered to Script9_Line, which keeps them outside `script`; the caller must therefore reset
// that side when parsing fails.
bool ParseScript(const std::string& text, gpu::Script* script, std::map<std::string, Failure>* failures,
                 std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto bad = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    // Counted before blank lines are skipped, so that error messages give the line's place in the
    // text.
    ++number;
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    long long a = 0, b = 0, c = 0, d = 0;
    if (w[0] == "feature-level" && w.size() == 2) {
      static const std::pair<const char*, D3D_FEATURE_LEVEL> kLevels[] = {
          {"11_1", D3D_FEATURE_LEVEL_11_1}, {"11_0", D3D_FEATURE_LEVEL_11_0},
          {"10_1", D3D_FEATURE_LEVEL_10_1}, {"10_0", D3D_FEATURE_LEVEL_10_0}};
      bool found = false;
      for (auto& [name, level] : kLevels)
        if (w[1] == name) {
          script->featureLevel = level;
          found = true;
        }
      if (!found) return bad("unknown feature level " + w[1]);
    } else if (w[0] == "factory" && w.size() == 2 && ParseInt(w[1], &a) && a >= 0 && a <= 2) {
      script->factoryLevel = static_cast<int>(a);
    } else if (w[0] == "interface" && w.size() == 3 && (w[2] == "yes" || w[2] == "no")) {
      script->interfaces[w[1]] = w[2] == "yes";
    } else if (w[0] == "adapter" && w.size() >= 2 && w.size() <= 4 &&
               (w.size() == 2 || (w.size() == 3 && (w[2] == "software" || ParseInt(w[2], &a))) ||
                (w.size() == 4 && ParseInt(w[2], &a) && w[3] == "software"))) {
      // The memory size is given in megabytes: 512 << 20 is 536870912 bytes. Without a number, a
      // is still 0.
      script->adapters.push_back({Widen(w[1]), static_cast<SIZE_T>(a) << 20, {}, w.back() == "software"});
    } else if (w[0] == "output" && (w.size() == 6 || (w.size() == 7 && w[6] == "detached")) && ParseInt(w[2], &a) &&
               ParseInt(w[3], &b) && ParseInt(w[4], &c) && ParseInt(w[5], &d)) {
      if (script->adapters.empty()) return bad("an output before any adapter");
      // An output belongs to the adapter stated last, so order in the script matters. The four
      // numbers are left, top, right and bottom; a seventh word, "detached", makes `attached`
      // false.
      script->adapters.back().outputs.push_back(
          {Widen(w[1]), RECT{static_cast<LONG>(a), static_cast<LONG>(b), static_cast<LONG>(c), static_cast<LONG>(d)},
           w.size() == 6});
    } else if (w[0] == "format" && w.size() == 3 && ParseInt(w[1], &a) && ParseInt(w[2], &b)) {
      script->formats[static_cast<int>(a)] = static_cast<UINT>(b);
    } else if (w[0] == "multisample" && w.size() == 4 && ParseInt(w[1], &a) && ParseInt(w[2], &b) &&
               ParseInt(w[3], &c)) {
      script->multisample[{static_cast<int>(a), static_cast<int>(b)}] = static_cast<UINT>(c);
    } else if (w[0] == "fail" && (w.size() == 3 || w.size() == 4)) {
      // Without a fourth word the call fails with E_FAIL, and "*" leaves nth at 0, which means
      // every call. A later statement for the same method replaces the earlier one.
      Failure f{0, 0, E_FAIL};
      if (w[2] != "*") {
        if (!ParseInt(w[2], &a) || a < 1) return bad("a failure needs a call number from 1, or *");
        f.nth = static_cast<int>(a);
      }
      if (w.size() == 4 && !ParseResult(w[3], &f.result)) return bad("unknown result " + w[3]);
      (*failures)[w[1]] = f;
    } else {
      bool known = false;
      std::string why;
      if (!gpu::Script9_Line(w, &known, &why)) return bad(why);
      if (!known) return bad("cannot read \"" + line + "\"");
    }
  }
  return true;
}

}  // namespace

void Gpu_SetHeadless(bool headless) { State().headless = headless; }
bool Gpu_IsHeadless() { return State().headless; }

// On a bad script the recorder's state stays as it was, but the Direct3D 9 statements are
// forgotten, including those from before this call.
bool GpuRecord_Start(const std::string& script, std::string* error) {
  gpu::Script parsed;
  std::map<std::string, Failure> failures;
  gpu::Script9_Reset();
  if (!ParseScript(script, &parsed, &failures, error)) {
    gpu::Script9_Reset();
    return false;
  }
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.script = parsed;
  s.active = true;
  s.trace.clear();
  // Numbering starts over, so the same calls give the same object names in each recording.
  s.names.clear();
  s.failures = failures;
  return true;
}

// Also drops failures set through Gpu_FailCall, and the trace; read the trace before stopping.
void GpuRecord_Stop() {
  gpu::Script9_Reset();
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.active = false;
  s.script = gpu::Script{};
  s.trace.clear();
  s.failures.clear();
}

bool GpuRecord_Active() { return State().active; }

// Loads Direct3D 9 statements without starting a recording. They replace the earlier ones, and one
// bad line leaves none in force.
bool Gpu_D3D9Script(const std::string& script, std::string* error) {
  gpu::Script9_Reset();
  std::istringstream in(script);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::vector<std::string> w = Words(line);
    bool known = false;
    // Stands as the reason when the line is not recognised and Script9_Line gives no reason of its
    // own.
    std::string why = "not a Direct3D 9 statement";
    if (!w.empty() && (!gpu::Script9_Line(w, &known, &why) || !known)) {
      if (error) *error = "line " + std::to_string(number) + ": " + why;
      gpu::Script9_Reset();
      return false;
    }
  }
  return true;
}

std::vector<std::string> GpuRecord_Trace() {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.trace;
}

// Matches the text between the first dot and the first bracket: "Device#1.Draw(0.5)" is found by
// "Draw", whole name only. Lines without that form are skipped.
std::vector<std::string> GpuRecord_Calls(const std::string& method) {
  std::vector<std::string> out;
  for (const std::string& line : GpuRecord_Trace()) {
    size_t dot = line.find('.');
    size_t open = line.find('(');
    if (dot != std::string::npos && open != std::string::npos && open > dot &&
        line.compare(dot + 1, open - dot - 1, method) == 0)
      out.push_back(line);
  }
  return out;
}

void GpuRecord_ClearTrace() {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.trace.clear();
}

void Gpu_FailCall(const std::string& method, int nth, HRESULT result) {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.failures[method] = Failure{nth, 0, result};
}

void Gpu_ClearFailures() {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  s.failures.clear();
}

namespace gpu {

bool Record_Active() { return State().active; }
const Script& Record_Script() { return State().script; }

// An interface the script does not mention counts as present; only an explicit "no" hides it.
bool Record_HasInterface(const char* name, bool glAnswer) {
  RecorderState& s = State();
  if (!s.active) return glAnswer;
  auto it = s.script.interfaces.find(name);
  return it == s.script.interfaces.end() || it->second;
}

std::string Record_Name(const char* kind) {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  return std::string(kind) + "#" + std::to_string(++s.names[kind]);
}

void Record_Line(const std::string& line) {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.active) s.trace.push_back(line);
}

// Each call for a listed method counts, whether it fails or not. With nth 2, the first call
// passes, the second fails and the third passes again. On false, *result is not written.
bool Failure_Take(const char* method, HRESULT* result) {
  RecorderState& s = State();
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.failures.empty()) return false;
  auto it = s.failures.find(method);
  if (it == s.failures.end()) return false;
  Failure& f = it->second;
  ++f.seen;
  if (f.nth != 0 && f.seen != f.nth) return false;
  *result = f.result;
  return true;
}

// The cast goes sideways from IUnknown to Named, so it needs the run-time type; an object that
// does not derive from Named shows as "?".
std::string ObjText(IUnknown* object) {
  if (!object) return "null";
  auto* named = dynamic_cast<Named*>(object);
  return named ? named->traceName : "?";
}

std::string ResultText(HRESULT hr, IUnknown* made) {
  std::string text = ResultText(hr);
  if (made) text.append(" ").append(ObjText(made));
  return text;
}

// Returns early to spare building the text; Record_Line checks again under the lock. A full line
// reads "Device#1.CreateBuffer(ptr, null) -> S_OK Buffer#1".
void Trace(const std::string& object, const char* method, const std::string& args, const std::string& result) {
  if (!Record_Active()) return;
  std::string line = object + "." + method + "(" + args + ")";
  if (!result.empty()) line += " -> " + result;
  Record_Line(line);
}

std::string ArgText(int v) { return std::to_string(v); }
std::string ArgText(unsigned v) { return std::to_string(v); }
std::string ArgText(long v) { return std::to_string(v); }
std::string ArgText(unsigned long v) { return std::to_string(v); }
// %g keeps six significant digits and drops trailing zeros: 1.0f gives "1".
std::string ArgText(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(v));
  return buffer;
}
// The address is left out because it would differ from run to run and make traces impossible to
// compare.
std::string ArgText(const void* p) { return p ? "ptr" : "null"; }

std::string ResultText(HRESULT hr) {
  switch (hr) {
    case S_OK: return "S_OK";
    case S_FALSE: return "S_FALSE";
    case E_FAIL: return "E_FAIL";
    case E_INVALIDARG: return "E_INVALIDARG";
    case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    case E_NOINTERFACE: return "E_NOINTERFACE";
    case DXGI_ERROR_NOT_FOUND: return "DXGI_ERROR_NOT_FOUND";
    case DXGI_ERROR_UNSUPPORTED: return "DXGI_ERROR_UNSUPPORTED";
    case DXGI_ERROR_INVALID_CALL: return "DXGI_ERROR_INVALID_CALL";
    default: {
      char buffer[16];
      // Eight hex digits with "0x" and the final null need 11 of the 16 bytes. The cast to
      // unsigned prints a failure code as its bit pattern, such as 0x887a0005.
      std::snprintf(buffer, sizeof(buffer), "0x%08" PRIx32, static_cast<uint32_t>(hr));
      return buffer;
    }
  }
}

}  // namespace gpu
}  // namespace vzplat
