/*
 * Opens the SDL2 shared library on first need and hands out its functions by name. The handle is
 * published through an atomic, so once it is set callers take no lock; until then the mutex lets
 * one thread at a time try. A failed load is remembered with its message and not repeated. Nothing
 * here closes the library, so function pointers that callers keep are not invalidated from this
 * side.
 */
#include "SdlLoad.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace vzplat {

namespace {
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
std::atomic<void*> g_library{nullptr};
std::mutex g_loadLock;
bool g_loadFailed = false;
std::string g_loadError;  // guarded by g_loadLock
}  // namespace

std::string Sdl_LoadError() {
  std::lock_guard<std::mutex> lock(g_loadLock);
  return g_loadError;
}

void* Sdl_Library(bool load) {
  void* library = g_library.load(std::memory_order_acquire);
  if (library) return library;
  std::lock_guard<std::mutex> lock(g_loadLock);
  library = g_library.load(std::memory_order_relaxed);
  // A remembered failure stops only loading calls: a probe still looks, since other code may have
  // brought the library in meanwhile.
  if (library || (load && g_loadFailed)) return library;
  // A program that links SDL itself already has it: the same library, never a second copy.
  library = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL | (load ? 0 : RTLD_NOLOAD));
  if (!library && load) {
    g_loadFailed = true;
    const char* why = dlerror();
    g_loadError = why ? why : kSdlLibrary;
  }
  g_library.store(library, std::memory_order_release);
  return library;
}

void* Sdl_Symbol(const char* name) {
  void* library = Sdl_Library(true);
  return library ? dlsym(library, name) : nullptr;
}

Uint32 Sdl_WasInit(Uint32 flags) {
  void* library = Sdl_Library(false);
  if (!library) return 0;
  // Looked up with dlsym directly, because Sdl_Symbol would load the library.
  auto wasInit = reinterpret_cast<decltype(&::SDL_WasInit)>(dlsym(library, "SDL_WasInit"));
  return wasInit ? wasInit(flags) : 0;
}

}  // namespace vzplat
