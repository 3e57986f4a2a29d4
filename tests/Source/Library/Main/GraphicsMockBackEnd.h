// A back end for the graphics tests: every Direct3D body of the dispatch layer records its call,
// with its arguments, and answers what the test asks for. Linked in place of the back ends.
#pragma once

#include "RoVirozeru.h"
#include "Windows/VzGraphicsHw.h"

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace VzTest {

struct MockBackEnd {
  std::vector<std::string> calls;  // "9 Body args" or "11 Body args"
  int answer = 0;                  // what every body answers ...
  std::map<std::string, int> answers;  // ... unless named here ("9 FillGraph")
  void Reset() { *this = MockBackEnd{}; }
  // The calls whose text starts with the prefix.
  std::vector<std::string> Calls(const std::string& prefix) const;
};
MockBackEnd& Mock();

inline std::string MockArg(const VuZor::RECT_I* r) {
  if (!r) return "null";
  return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom) + ")";
}
template <class T>
std::string MockArg(T v) {
  if constexpr (std::is_pointer_v<T>) {
    if (!v) return "null";
    std::string text = "p";
    return text.append(std::to_string(reinterpret_cast<uintptr_t>(v)));
  } else {
    return std::to_string(v);
  }
}

int MockRecord(const std::string& call);

template <class R, class... A>
R MockCall(const char* body, A... args) {
  std::string call = body;
  ((call += " " + MockArg(args)), ...);
  return static_cast<R>(MockRecord(call));
}

}  // namespace VzTest
