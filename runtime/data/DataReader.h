// Reader conventions shared by every data file of a game and by the save buffer.
//
// How a reader uses it (a data file):
//   if (Data_LoadFile(path) != 1) { report "not found" in the file's own words; return 0; }
//   Data_Header h;
//   if (!Data_OpenBody(Data_KindCommonEvent, &h)) return Data_FailDamaged();   // too short
//   int32_t count;
//   if (!Data_ReadCount(Data_File, &count, 4)) return Data_FailDamaged();     // bounded count
//   for (...) { if (!Data_ReadInt32(Data_File, &v) || !Data_ReadString(Data_File, &s))
//                 return Data_FailDamaged(); }
//   if (!Data_FinishBody(h)) return 0;     // byte sum (renames, reports and ends on mismatch)
//   Data_FreeFile();
//
// Every read is bounded by the bytes that remain: a read that would pass the end stores
// nothing, sets the buffer's overrun flag and returns false. For a data file that is a damaged
// file (Data_FailDamaged renames it ".broken", reports and ends, as a sum mismatch does); for
// the save buffer the caller decides. Counts are checked against the bytes that remain
// (Data_ReadCount) before anything is sized from them.
//
// Record readers that serve both the data file and the save buffer (database records) take
// Data_RecordBuffer(): the save buffer while Data_SaveBufferMode is set, else the data file.
// Save writers use the Data_Write* functions; while the save buffer's measuring flag is set
// they only advance its cursor by what they would write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptBudget.h"
#include "VzFileHold.h"

// One buffer that record readers walk with one cursor.
struct Data_Buffer {
  uint8_t* bytes = nullptr;     // the data (owned by `hold` or `storage`)
  int32_t size = 0;             // bytes in the buffer
  int32_t cursor = 0;           // offset of the next byte to read or write
  int32_t utf8Flag = 0;         // 1: texts are UTF-8, 0: code-page (data file) or legacy (save)
  uint8_t overrun = 0;          // set by any read or write that would pass the end
  bool measuring = false;       // save writers: advance the cursor, store nothing
  bool isSave = false;          // strings of the save buffer keep escape units when converted
  int16_t formatNumber = 0;     // save buffer: the save format number being read
  bool endStops = false;        // a pending end stops the read (Data_SaveReadStopsAtEnd)
  bool ended = false;           // and did: the read failed as at the buffer's end
  VuZor::FileHold hold;         // a file read whole, with its charge
  std::vector<uint8_t> storage; // bytes given by the caller; a save's file being written
  std::string fileName;         // path of the loaded data file (for the damaged-file report)
  std::string archive;          // the archive it was read from ("" from a folder) and its name there
  std::string archiveInner;
  ScriptBudget_Held held;       // what a save being written holds of the script budget
};

// While one lives, what is read from the save buffer looks at a pending end (a close or a signal)
// each time it passes another 4 MiB, and once it is pending fails from there as at the buffer's
// end, with `ended` set: a long load gives up, so that the game ends within a second. The steps of
// a load that must finish once begun read without one.
struct Data_SaveReadStopsAtEnd {
  Data_SaveReadStopsAtEnd();
  ~Data_SaveReadStopsAtEnd();
  Data_SaveReadStopsAtEnd(const Data_SaveReadStopsAtEnd&) = delete;
  Data_SaveReadStopsAtEnd& operator=(const Data_SaveReadStopsAtEnd&) = delete;
};

// The data-file reader state (main thread only; loads never overlap).
extern Data_Buffer Data_File;
// The save-buffer state, filled and owned by the save files.
extern Data_Buffer Data_Save;
// While set, record readers that serve both buffers read the save buffer.
extern uint8_t Data_SaveBufferMode;
// Advance without storing values; nothing in the runtime sets it.
extern bool Data_DryRun;

Data_Buffer& Data_RecordBuffer();

// Clears both buffers and the flags (module start and end; tests).
void Data_ResetReaders();

// ---- File kinds and their headers --------------------------------------------------------

enum Data_FileKind {
  Data_KindGameDat = 0,
  Data_KindDatabase,     // database ".dat"
  Data_KindCommonEvent,  // "BasicData/CommonEvent.dat"
  Data_KindTileSet,      // "BasicData/TileSetData.dat"
  Data_KindMap,          // map files
  Data_KindSave,         // save files
  Data_KindCount
};

struct Data_HeaderLayout {
  int32_t headerSize;
  int32_t letterAt[4];  // "T", "A", "V", "O"; -1: the kind has no letters (never plain)
  char kindLetter;      // 0: none
  int32_t kindAt;
  int32_t utf8At;       // offset of "U"
  int32_t seedAt[3];    // in the order the seeds are applied
  int32_t checkAt;      // -1: no byte sum
  int32_t bodyFrom;
};

const Data_HeaderLayout& Data_GetHeaderLayout(Data_FileKind kind);

struct Data_Header {
  bool plain = false;    // letters and kind letter all in place: body stored as is
  bool utf8 = false;
  uint8_t seeds[3] = {0, 0, 0};
  bool hasCheck = false;
  uint8_t check = 0;
  int32_t bodyFrom = 0;
};

// Reads the header of `kind` from the first bytes; false when the buffer is shorter.
bool Data_ParseHeader(const uint8_t* bytes, int32_t size, Data_FileKind kind, Data_Header* out);

// ---- Scrambling and the byte sum ---------------------------------------------------------

// The platform runtime's srand/rand generator (state x 214013 + 2531011, bits 16-30).
struct Data_MsvcRandom {
  uint32_t state = 1;
  void Seed(uint32_t seed) { state = seed; }
  int32_t Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFF);
  }
  // The state after `n` more values, in a few steps: n steps of x -> a x + c are one such map.
  void Skip(uint64_t n) {
    uint32_t a = 214013u, c = 2531011u;
    for (; n; n >>= 1) {
      if (n & 1) state = state * a + c;
      c = c * a + c;
      a *= a;
    }
  }
};

uint8_t Data_ByteSum(const uint8_t* bytes, int32_t start, int32_t end);

// The widest vectors the scramble and the byte sum may use: 0 none, 1 AVX2, 2 AVX-512 (the
// default: the widest the processor has). Every level gives the same bytes; tests run each.
void Data_SetScrambleVectors(int level);

// Scrambles [start, end) with up to three seeds (its own inverse). With seedCount >= 1 and every
// seed 0 it does nothing. mode < 0 (writers): stores the byte sum in *check first. mode >= 1
// (readers, after reading): compares the byte sum with *check; a mismatch renames the file,
// reports and ends (Data_ReportDamagedFile). Returns 0, or -1 on a mismatch.
int Data_DescrambleAndCheck(uint8_t* buffer, int32_t start, int32_t end, int seedCount,
                            const uint8_t* seeds, int mode, uint8_t* check,
                            const std::string& fileName);

// The three passes of a scramble that starts at `start`, over its part [from, to) alone: parts
// done one after another give the whole scramble (a long one can stop between them).
void Data_ScramblePart(uint8_t* buffer, int32_t start, int32_t from, int32_t to, const uint8_t seeds[3]);

// ---- Loading a data file -----------------------------------------------------------------

// Reads the whole file into Data_File.hold through the file layer, counted in the decode share
// while held (VuZor::FileHold_DecodeShareAlways). 1: loaded; 0: not found (the caller reports it
// in its own words); -1: found but not read (past the bound of a file read whole, a read failed,
// or a pending end stopped it; the log says which).
int Data_LoadFile(const std::string& path);
// The same for a file a command reads whole: measured on the open file before any of it is read,
// refused past `most` bytes (Data_LoadTooLarge) or when the script budget cannot take its bytes
// (Data_LoadPastBudget); once read, its bytes stay charged with Data_File.hold until it is let go.
// A read given up for a pending end is Data_LoadEnded: it says nothing of the file.
constexpr int Data_LoadTooLarge = 2;
constexpr int Data_LoadPastBudget = 3;
constexpr int Data_LoadEnded = 4;
int Data_LoadFileCharged(const std::string& path, int64_t most);
// Puts caller bytes into Data_File as a loaded file of that name (tools, fuzzing, tests).
void Data_LoadBytes(const uint8_t* bytes, size_t size, const std::string& fileName);
// The same with bytes the buffer takes over: a large file is never held twice.
void Data_TakeBytes(std::vector<uint8_t>&& bytes, const std::string& fileName);
void Data_FreeFile();

// Takes the header of the loaded file, unscrambles the body unless it is plain, sets the UTF-8
// flag and puts the cursor at the body. False (overrun set) when the file is shorter than its
// header.
bool Data_OpenBody(Data_FileKind kind, Data_Header* header);
// After the last record: the byte sum from the body start to the cursor when the header has a
// check byte and a seed that is not 0. On a mismatch the file is renamed, reported and the
// program ends; false is returned when the end-process handler returns.
bool Data_FinishBody(const Data_Header& header);

// ---- Damaged files -----------------------------------------------------------------------

// Moves the file to its name with `suffix` appended, "x" appended while that name is taken (at most
// 64 tries); never over an existing file. The new name, or "" when the file stays.
std::string Data_MoveAside(const std::string& fileName, const std::string& suffix);
// Moves the file to "<name>.broken" ("x" appended while that name is taken; never over an
// existing file; bounded attempts), reports it through the runtime error report (saying it was
// renamed only when it was) and ends the process with exit code 1 through the end-process handler.
void Data_ReportDamagedFile(const std::string& fileName);
// For a data-file reader that met a read past the end: reports Data_File's file as damaged,
// frees it and returns 0 (when the end-process handler returns).
int Data_FailDamaged();
// The message text shown for a damaged file (through the message catalogue): with the name it was
// moved to, or that it may be damaged when it stayed ("" movedTo).
std::string Data_DamagedFileMessage(const std::string& fileName, const std::string& movedTo);
// The name under which an earlier start set the file aside (the last of "<name>.broken",
// "<name>.brokenx", ... that exists); "" when none exists.
std::string Data_SetAsideName(const std::string& fileName);
// For a data file that is not there: when an earlier start set it aside, the text that says which
// file, where it went and why (through the message catalogue); "" otherwise.
std::string Data_SetAsideMessage(const std::string& fileName);
// What a reader says of a file it cannot open: the set-aside text when that is why, else its own.
std::string Data_MissingFileMessage(const std::string& fileName, const std::string& ownText);
// The name the damaged file was moved to by the last report ("" when not moved).
const std::string& Data_LastBrokenName();
// The file the last report was about.
const std::string& Data_LastDamagedName();

// Tools that only look at a game (the data dump, fuzzing) leave damaged files where they are.
void Data_SetDamagedFileRenaming(bool rename);

typedef void (*Data_EndProcessHandler)(int exitCode);
// nullptr restores the default, which ends the process. Tools and tests install their own.
void Data_SetEndProcessHandler(Data_EndProcessHandler handler);
// Ends the process through the end-process handler (readers that stop the program).
void Data_EndProcess(int exitCode);
// The status a program ending with exitCode ends with: 128 + the termination signal's number when
// one came (it ends the program as the signal would have), else exitCode.
int Data_EndStatus(int exitCode);

// ---- Bounded record readers --------------------------------------------------------------
// Each returns false (and sets the buffer's overrun flag) when the value does not fit in what
// remains; the cursor then stays where it was and nothing is stored. Under Data_DryRun the
// cursor advances and nothing is stored.

bool Data_ReadUInt8(Data_Buffer& b, uint8_t* out);
bool Data_ReadInt8(Data_Buffer& b, int8_t* out);
bool Data_ReadInt16(Data_Buffer& b, int16_t* out);
bool Data_ReadUInt16(Data_Buffer& b, uint16_t* out);
bool Data_ReadInt32(Data_Buffer& b, int32_t* out);
bool Data_ReadBytes(Data_Buffer& b, void* out, int32_t count);
bool Data_Skip(Data_Buffer& b, int32_t count);
// A count that must be 0 or more and whose entries need at least `minBytesEach` bytes each
// in what remains after it.
bool Data_ReadCount(Data_Buffer& b, int32_t* out, int32_t minBytesEach);
// Bytes that remain behind the cursor.
int32_t Data_Remaining(const Data_Buffer& b);
// A string: int32 length L counting the terminating zero, then L bytes. Text of a file whose
// UTF-8 flag is 0 is converted to UTF-8 (data file: the game language's code page; save buffer:
// keeping escape units). L of 0 gives an empty text.
bool Data_ReadString(Data_Buffer& b, std::string* out);
// The same without any conversion.
bool Data_ReadRawString(Data_Buffer& b, std::string* out);

// ---- Save-buffer writers -----------------------------------------------------------------

bool Data_WriteUInt8(Data_Buffer& b, uint8_t v);
bool Data_WriteInt16(Data_Buffer& b, int16_t v);
bool Data_WriteInt32(Data_Buffer& b, int32_t v);
bool Data_WriteBytes(Data_Buffer& b, const void* data, int32_t count);
// int32 length (text bytes + 1), the bytes, a zero.
bool Data_WriteString(Data_Buffer& b, const std::string& text);
