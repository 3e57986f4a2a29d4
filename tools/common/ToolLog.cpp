/*
 * Command-line and file helpers that the tools share. Arguments are read in layers: Tool_ReadWords
 * calls Tool_ReadOptions with one option, which offers each argument to Tool_TakeOption. Output
 * goes through Tool_WriteOutputWith, which converts the path and names the file as the tool's own
 * around the write. Failures come back as a result or a text, and none of the helpers ends the
 * process.
 */
#include "ToolLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "VzChar.h"
#include "VzFileOps.h"
#include "VzLog.h"
#include "vzplat/NamedFolder.h"

bool Tool_KeepLog(const char* tool, const std::string& folder) {
  if (folder.empty()) {
    VuZor::Log_SetLogDisabled(0);
    return true;
  }
  std::error_code ec;
  // The log gets an absolute path, so a later change of the current folder, as in
  // Tool_StartInGameFolder, does not move it.
  const std::filesystem::path whole = std::filesystem::absolute(folder, ec);
  // Found as the system finds it, but not through another user's link in a shared sticky folder.
  const int open = vzplat::OpenNamedFolder(folder, vzplat::NamedMake::None);
  // Kept before close and fprintf, which may change errno.
  const int why = errno;
  if (open >= 0) close(open);
  if (ec || open < 0) {
    if (why == EACCES)
      std::fprintf(stderr, "%s: not a folder to write into (another user's link in a shared folder leads there): %s\n",
                   tool, folder.c_str());
    else
      std::fprintf(stderr, "%s: not a folder: %s\n", tool, folder.c_str());
    return false;
  }
  // Ending in "/": the log's path is then the system's own, "<folder>/Log.txt".
  const std::u16string wide = (whole / "").u16string();
  if (VuZor::Log_SetFolder(wide.c_str()) != 0) {
    std::fprintf(stderr, "%s: a folder name too long for the log: %s\n", tool, folder.c_str());
    return false;
  }
  return true;
}

std::string Tool_InputFileProblem(const std::string& path) {
  std::error_code ec;
  // Tested first because fopen with "rb" can succeed on a folder.
  if (std::filesystem::is_directory(path, ec)) return path + ": is a folder";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return path + ": cannot be read";
  std::fclose(f);
  return std::string();
}

bool Tool_CheckInputFile(const char* tool, const std::string& path) {
  const std::string problem = Tool_InputFileProblem(path);
  if (problem.empty()) return true;
  std::fprintf(stderr, "%s: %s\n", tool, problem.c_str());
  return false;
}

int Tool_RefuseArguments(const char* tool, const char* usage, const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n%s", tool, reason.c_str(), usage);
  return 2;
}

bool Tool_WantsHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

bool Tool_TakeOption(const char* name, int argc, char** argv, int* i, std::string* value,
                     std::string* error, const char* what) {
  const size_t n = std::strlen(name);
  const char* a = argv[*i];
  // A matching prefix is not enough; the character after it decides. For "--log", "--log=x" gives
  // "x", "--log" takes the next argument, and "--logs" is refused.
  if (std::strncmp(a, name, n) != 0) return false;
  if (a[n] == '=') {
    *value = a + n + 1;
    return true;
  }
  if (a[n] != 0) return false;
  // The option counts as taken although its value is missing, so the caller must look at *error as
  // well as the result.
  if (*i + 1 >= argc) {
    *error = std::string(name) + " needs " + what;
    return true;
  }
  *value = argv[++*i];
  return true;
}

bool Tool_ReadOptions(int argc, char** argv, std::map<std::string, std::string>* values,
                      std::vector<std::string>* words, std::string* error) {
  // The keys already in *values are the options accepted. Tool_TakeOption moves i onto a separate
  // value, so the loop does not read that value again as a word.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool taken = false;
    std::string missing;
    for (auto& [name, value] : *values) {
      if (!Tool_TakeOption(name.c_str(), argc, argv, &i, &value, &missing,
                           name == "--log" ? "a folder" : "a value"))
        continue;
      if (!missing.empty()) {
        *error = missing;
        return false;
      }
      taken = true;
      break;
    }
    // A lone "-" is a word, not an option, and so is an empty argument.
    if (taken) {
      continue;
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option: " + a;
      return false;
    } else {
      words->push_back(a);
    }
  }
  return true;
}

bool Tool_ReadWords(int argc, char** argv, std::vector<std::string>* words, std::string* logFolder,
                    std::string* error) {
  std::map<std::string, std::string> values{{"--log", std::string()}};
  if (!Tool_ReadOptions(argc, argv, &values, words, error)) return false;
  *logFolder = values["--log"];
  return true;
}

bool Tool_WriteOutputWith(const std::string& path, const std::function<int(const char16_t*)>& write) {
  // UTF-16 needs no more units than UTF-8 has bytes (a 4-byte character becomes 2 units), so the
  // path's size plus a terminator fits.
  std::vector<char16_t> wide(path.size() + 2);
  if (path.empty() || VuZor::Char_ConvertString(path.c_str(), -1, VuZor::CHAR_CODE_FORMAT_UTF8, wide.data(),
                                                 wide.size() * sizeof(char16_t), VuZor::CHAR_CODE_FORMAT_UTF16LE) <= 0)
    return false;
  const char16_t* own[] = {wide.data()};
  if (VuZor::File_SetOwnFiles(own, 1) != 0) return false;
  const bool written = write(wide.data()) == 0;
  // The list is emptied whether or not the write succeeded, so own files named by the caller
  // earlier are gone after this call.
  VuZor::File_SetOwnFiles(nullptr, 0);
  return written;
}

bool Tool_WriteOutput(const std::string& path, const std::string& bytes) {
  return Tool_WriteOutputWith(
      path, [&](const char16_t* wide) { return VuZor::File_ReplaceFile(wide, bytes.data(), bytes.size(), 0, 0); });
}
