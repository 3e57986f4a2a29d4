// The kinds of data the dump can print. Each reads the game folder through the runtime's own
// readers (the file layer finds files in folders and archives alike), fills `json` with one JSON
// object, and returns false with `error` set when a file fails to read.
#pragma once

#include <string>

namespace dump {

struct Kind {
  const char* name;
  bool (*read)(std::string& json, std::string& error);
};

// Every kind, in the order they are printed when none is named.
const Kind* Kinds(size_t* count);

bool DumpBasic(std::string& json, std::string& error);

}  // namespace dump
