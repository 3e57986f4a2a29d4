// What the sound manager's files share: reports, the system-information fields of the sound
// roles and whole-file reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SoundManager.h"

namespace sound_detail {

// The message in the display language.
std::string Msg(const char16_t* japanese);
// A runtime error report of three lines, pending saves written first.
void Report(const std::string& line1, const std::string& line2, const std::string& line3);
std::string Location();

// The file of the data folder: false when it cannot be opened. `size` gets its size, measured from
// the open file, and `bytes` its first `most` bytes (fewer when it holds fewer). The path is the
// game's absolute data path followed by the name, whatever the current folder is.
bool ReadDataFile(const std::string& name, int64_t most, std::vector<uint8_t>* bytes, int64_t* size);
// The loop keys are looked for in a file's first 1,000 bytes; one that starts there is read to its
// last digit.
constexpr int64_t kLoopKeyBytes = 1024;
// The key of the file-name tables: "Data/" followed by the name.
std::string TableKey(const std::string& name);

// Fields of the system information in their sound roles.
int32_t EntryCount(int32_t kind);
int32_t& EntryVolume(int32_t kind);  // BGM and BGS
int32_t& LastCommandVolume();
int32_t& FileSlotIndex(int32_t kind);
uint8_t& MidiPaused();

// The data count of system database type kind + 1.
int32_t DataCount(int32_t kind);
int32_t ItemInt(int32_t kind, int32_t number, int32_t item);
std::string ItemName(int32_t kind, int32_t number);

// The option "SEandBGM" allows music (kinds 0, 1) or sound effects (kind 2).
bool KindEnabled(int32_t kind);
// A name ending in ".mid" or ".MID" (also ".midi"): the extension starts at the fifth-last or
// fourth-last character.
bool IsMidiPath(const std::string& path);
bool Holds(const std::string& text, const char* part);

// Loads a sound from the data folder's file `name` (of `size` bytes) with the load settings of its
// kind; -1 when it cannot, the file then told as one that does not play.
int32_t CreateSound(int32_t kind, const std::string& name, int64_t size);
void DeleteHandle(int32_t handle);
int32_t VersionWord();
int32_t FrameFactor();

}  // namespace sound_detail
