// The current folder, debug output, the last error and starting a program.
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Utf.h"
#include "vzplat/TestHooks.h"
#include "vzplat/WinBase.h"
#include "vzplat/WinFileOps.h"

// Copied into the child's environment by VzStartProgramW, which reads this list but does not
// change it.
extern char** environ;

namespace vzplat {

namespace {

// Kept per thread, so a failure on one thread does not overwrite the code another is about to
// read. The calls here set it only on failure; success leaves the old value standing.
thread_local DWORD t_lastError = 0;
std::atomic<DebugOutputSink> g_debugSink{nullptr};

std::string CurrentFolder() {
  std::string path(256, '\0');
  // ERANGE means the path did not fit, so the room doubles (256, 512, 1024) until it does. Any
  // other failure gives an empty string.
  while (!getcwd(path.data(), path.size())) {
    if (errno != ERANGE) return std::string();
    path.resize(path.size() * 2);
  }
  // Cuts the zero padding off, since CopyOut takes size() as the path's length.
  path.resize(std::strlen(path.c_str()));
  return path;
}

BOOL ChangeFolder(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || chdir(path.c_str()) != 0) {
    // An empty path never reaches chdir, so errno is stale then; the path.empty() test settles
    // that case whatever errno holds.
    SetLastError(errno == ENOENT || errno == ENOTDIR || path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

// Windows' rule: with room, the length without the terminator; without, the room needed with it.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, DWORD bufferLength, Char* buffer) {
  // For "/tmp", a length of 5 copies five characters and returns 4; a length of 4 writes nothing
  // and returns 5.
  if (!buffer || bufferLength < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

void DebugOutput(const std::string& text) {
  // The sink is loaded once, so the pointer tested is the one called even if another thread
  // replaces it in between.
  if (DebugOutputSink sink = g_debugSink.load()) sink(text.c_str());
  if (std::getenv("VZ_DEBUG_OUTPUT")) std::fputs(text.c_str(), stderr);
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  return CopyOut(CurrentFolder(), bufferLength, buffer);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  // Converted before measuring, so the lengths count UTF-16 units, not UTF-8 bytes.
  std::u16string wide = Utf8ToUtf16(CurrentFolder().c_str());
  return CopyOut(wide, bufferLength, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR path) { return ChangeFolder(path ? path : ""); }

BOOL SetCurrentDirectoryW(LPCWSTR path) { return ChangeFolder(Utf16ToUtf8(path)); }

void OutputDebugStringA(LPCSTR text) {
  if (text) DebugOutput(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) DebugOutput(Utf16ToUtf8(text));
}

void DebugOutput_SetSink(DebugOutputSink sink) { g_debugSink = sink; }

BOOL VzStartProgramW(LPCWSTR path, const LPCWSTR* args, DWORD count, LPCWSTR folder, const LPCWSTR* settings,
                     DWORD settingCount) {
  if (!path || !*path || (count > 0 && !args) || (settingCount > 0 && !settings)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> words;
  words.push_back(Utf16ToUtf8(path));
  for (DWORD i = 0; i < count; ++i) words.push_back(args[i] ? Utf16ToUtf8(args[i]) : std::string());
  std::vector<char*> argv;
  // argv points into the strings of words, so it is filled only once words is complete: a later
  // push_back could move them.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string where = folder && *folder ? Utf16ToUtf8(folder) : std::string();
  // The folder is changed in the child only; this process keeps its own.
  if (!where.empty()) posix_spawn_file_actions_addchdir_np(&actions, where.c_str());
  // This program's variables, but for those a setting names, then the settings.
  std::vector<std::string> set;
  for (DWORD i = 0; i < settingCount; ++i)
    if (settings[i] && *settings[i]) set.push_back(Utf16ToUtf8(settings[i]));
  std::vector<char*> envp;
  for (char** variable = environ; variable && *variable; ++variable) {
    const char* equals = std::strchr(*variable, '=');
    const size_t name = equals ? size_t(equals - *variable) : std::strlen(*variable);
    bool replaced = false;
    // With "PATH=/bin" in the environment, name is 4: the setting "PATH=/opt" has '=' at index 4
    // and the same first four characters, so it replaces the variable, while "PATHS=1" has 'S'
    // there and does not. Case counts.
    for (const std::string& s : set) replaced |= s.size() > name && s[name] == '=' && s.compare(0, name, *variable, name) == 0;
    if (!replaced) envp.push_back(*variable);
  }
  for (std::string& s : set) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  const int error = posix_spawn(&child, words[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    // posix_spawn returns its error code instead of setting errno.
    SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

}  // namespace vzplat
