// Where the developer tools put the library's log. They only look at a game or an archive, so by
// default they write no "Log.txt" at all (neither into the game folder nor the current folder).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// With an empty folder, turns the library's log off; otherwise puts the log's folder there, so
// that "Log.txt" is written into it. Prints "TOOL: not a folder: FOLDER" and returns false when it
// is not a folder. Call before the library writes its first line.
bool Tool_KeepLog(const char* tool, const std::string& folder);

// Prints "TOOL: REASON" and the usage line to stderr; returns 2, the exit of a bad command line.
int Tool_RefuseArguments(const char* tool, const char* usage, const std::string& reason);

// True when path names a regular file that can be opened; otherwise prints "TOOL: PATH: is a
// folder" or "TOOL: PATH: cannot be read" and returns false.
bool Tool_CheckInputFile(const char* tool, const std::string& path);
// The same reason as a text, empty when the file can be read.
std::string Tool_InputFileProblem(const std::string& path);

// True when an argument asks for the help ("--help" or "-h").
bool Tool_WantsHelp(int argc, char** argv);

// When argv[*i] is the option `name` ("--key") in either form, "--key TEXT" or "--key=TEXT":
// true, *value the text and *i on the option's last word. A "--key" with nothing after it is
// still the option: *error then says "--key needs a value" (`what` replaces "a value").
bool Tool_TakeOption(const char* name, int argc, char** argv, int* i, std::string* value,
                     std::string* error, const char* what = "a value");

// For tools whose only option is "--log FOLDER": takes it out and keeps the other arguments as
// words. False with the reason ("--log needs a folder", "unknown option: X") otherwise.
bool Tool_ReadWords(int argc, char** argv, std::vector<std::string>* words, std::string* logFolder,
                    std::string* error);
// The same for options that each take one value ("--log" among them), in either form:
// values[option] is the option's value, empty when not given.
bool Tool_ReadOptions(int argc, char** argv, std::map<std::string, std::string>* values,
                      std::vector<std::string>* words, std::string* error);

// Writes `bytes` as the file the user named at `path`, as the player writes its own outputs: a new
// file put in place by a rename (a hard link at the name carries nothing out, and a failure leaves
// what was there), found as typed, following the user's own links but not another user's in a
// shared sticky folder. False when it could not be written.
bool Tool_WriteOutput(const std::string& path, const std::string& bytes);
// The same for a file that `write` puts in place through the library's whole-file writes, given
// the path in UTF-16 (0 from `write` when written).
bool Tool_WriteOutputWith(const std::string& path, const std::function<int(const char16_t*)>& write);
