// Libraries opened on first use rather than linked: a library that only some games need (movies,
// MIDI music, downloads) and the dozens it pulls in are not loaded and relocated at every start.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace vzplat {

// The first of the names that opens; null when none does.
inline void* Lazy_Open(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
  return nullptr;
}

// A function of the first of the libraries that has it; null when none does.
inline void* Lazy_Symbol(std::initializer_list<void*> libraries, const char* name) {
  for (void* library : libraries)
    if (library)
      if (void* f = dlsym(library, name)) return f;
  return nullptr;
}

}  // namespace vzplat

// A function of a lazily opened library through `lookup` (a function of its name), looked up
// once per call site.
#define VZ_LAZY(lookup, name) \
  (reinterpret_cast<decltype(&::name)>([] { static void* const f = lookup(#name); return f; }()))

// Defines `library()`, the library opened on first use from the first of the names that opens
// (null when none does), and `symbol(name)`, a function of it (null when absent).
#define VZ_LAZY_LIBRARY(library, symbol, ...)                                   \
  [[maybe_unused]] inline void* library() {                                    \
    static void* const opened = ::vzplat::Lazy_Open({__VA_ARGS__});           \
    return opened;                                                             \
  }                                                                            \
  [[maybe_unused]] inline void* symbol(const char* name) { return ::vzplat::Lazy_Symbol({library()}, name); }
