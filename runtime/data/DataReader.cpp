#include "DataReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

#include "Globals.h"
#include "RuntimeSystem.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "interpreter/CommandInterpreter.h"
#include "SystemInfo.h"
#include "TextUtil.h"
#include "VzSystemWin.h"

Data_Buffer Data_File;
Data_Buffer Data_Save;
uint8_t Data_SaveBufferMode = 0;
bool Data_DryRun = false;

namespace {

Data_EndProcessHandler g_endProcess = nullptr;
bool g_renameDamaged = true;
std::string g_lastBrokenName;
std::string g_lastDamagedName;

// A folder that refuses every rename would otherwise keep the loop going for ever.
constexpr int kMaxBrokenRenameAttempts = 64;

// The media library is ended first, as at any orderly end: its window, sound, log and folder.
void DefaultEndProcess(int exitCode) {
  VuZor::System_End();
  std::exit(Data_EndStatus(exitCode));
}

// Offsets of the header table; -1 where the kind has no such field.
const Data_HeaderLayout kLayouts[Data_KindCount] = {
    // size  T   A   V   O  kind at  U   seeds       check body
    {10, {1, 4, 5, 7}, 'M', 8, 9, {0, 8, 6}, -1, 10},     // "Game.dat"
    {10, {1, 4, 5, 7}, 'M', 8, 6, {0, 3, 9}, 2, 10},      // database ".dat"
    {10, {1, 4, 5, 7}, 'C', 8, 6, {0, 3, 9}, 2, 10},      // "BasicData/CommonEvent.dat"
    {10, {1, 4, 5, 7}, 'M', 8, 6, {0, 3, 9}, 2, 10},      // "BasicData/TileSetData.dat"
    {20, {10, 11, 12, 13}, 'M', 14, 16, {0, 3, 9}, 2, 20},  // map files
    {20, {-1, -1, -1, -1}, 0, -1, 6, {0, 3, 9}, 2, 20},   // save files
};
const char kLetters[4] = {'T', 'A', 'V', 'O'};

// Nothing more fits a buffer whose read a pending end stopped.
bool Fits(const Data_Buffer& b, int64_t count) {
  return count >= 0 && !b.ended && b.cursor >= 0 && b.cursor <= b.size &&
         count <= static_cast<int64_t>(b.size) - b.cursor;
}

bool Overrun(Data_Buffer& b) {
  b.overrun = 1;
  return false;
}

// A read that stops at a pending end looks at it each time the cursor passes another 4 MiB; once
// it is pending nothing more fits the buffer.
constexpr int32_t kBytesBetweenLooks = int32_t{4} << 20;

void LookAtEnd(Data_Buffer& b, int32_t from) {
  if (b.endStops && from / kBytesBetweenLooks != b.cursor / kBytesBetweenLooks && VuZor::System_IsQuitPending())
    b.ended = true;
}

bool Read(Data_Buffer& b, void* out, int32_t count) {
  if (!Fits(b, count)) return Overrun(b);
  if (!Data_DryRun && out && count > 0) std::memcpy(out, b.bytes + b.cursor, count);
  b.cursor += count;
  LookAtEnd(b, b.cursor - count);
  return true;
}

bool Write(Data_Buffer& b, const void* data, int32_t count) {
  if (count < 0) return Overrun(b);
  if (b.measuring) {
    if (static_cast<int64_t>(b.cursor) + count > INT32_MAX) return Overrun(b);
    b.cursor += count;
    return true;
  }
  if (!Fits(b, count)) return Overrun(b);
  if (count > 0) std::memcpy(b.bytes + b.cursor, data, count);
  b.cursor += count;
  return true;
}

}  // namespace

Data_Buffer& Data_RecordBuffer() { return Data_SaveBufferMode ? Data_Save : Data_File; }

void Data_ResetReaders() {
  Data_File = Data_Buffer();
  Data_Save = Data_Buffer();
  Data_Save.isSave = true;
  Data_SaveBufferMode = 0;
  Data_DryRun = false;
  g_lastBrokenName.clear();
}

// ---- Headers -------------------------------------------------------------------------------

const Data_HeaderLayout& Data_GetHeaderLayout(Data_FileKind kind) {
  if (kind < 0 || kind >= Data_KindCount) kind = Data_KindDatabase;
  return kLayouts[kind];
}

bool Data_ParseHeader(const uint8_t* bytes, int32_t size, Data_FileKind kind, Data_Header* out) {
  const Data_HeaderLayout& l = Data_GetHeaderLayout(kind);
  *out = Data_Header();
  if (!bytes || size < l.headerSize) return false;
  bool plain = l.letterAt[0] >= 0 && l.kindAt >= 0;
  for (int i = 0; plain && i < 4; ++i) plain = bytes[l.letterAt[i]] == kLetters[i];
  if (plain) plain = bytes[l.kindAt] == static_cast<uint8_t>(l.kindLetter);
  out->plain = plain;
  out->utf8 = bytes[l.utf8At] == 'U';
  for (int i = 0; i < 3; ++i) out->seeds[i] = bytes[l.seedAt[i]];
  out->hasCheck = l.checkAt >= 0;
  out->check = out->hasCheck ? bytes[l.checkAt] : 0;
  out->bodyFrom = l.bodyFrom;
  return true;
}

// ---- Scrambling ----------------------------------------------------------------------------

namespace {
int g_scrambleVectors = 2;  // see Data_SetScrambleVectors
}  // namespace

namespace {
uint8_t ByteSumPlain(const uint8_t* bytes, int64_t start, int64_t end) {
  uint8_t sum = 0;
  for (int64_t i = start; i < end; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// 64 bytes a step: each eight summed into a 64-bit lane, whose low byte is the sum modulo 256.
__attribute__((target("avx512f,avx512bw"))) uint8_t ByteSumAvx512(const uint8_t* bytes, int64_t start, int64_t end) {
  __m512i lanes = _mm512_setzero_si512();
  const __m512i zero = _mm512_setzero_si512();
  int64_t i = start;
  for (; i + 64 <= end; i += 64) lanes = _mm512_add_epi64(lanes, _mm512_sad_epu8(_mm512_loadu_si512(bytes + i), zero));
  alignas(64) uint64_t sums[8];
  _mm512_store_si512(sums, lanes);
  uint64_t sum = 0;
  for (uint64_t lane : sums) sum += lane;
  return static_cast<uint8_t>(sum + ByteSumPlain(bytes, i, end));
}
}  // namespace

uint8_t Data_ByteSum(const uint8_t* bytes, int32_t start, int32_t end) {
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  if (avx512 && g_scrambleVectors >= 2) return ByteSumAvx512(bytes, start, end);
  return ByteSumPlain(bytes, start, end);
}

namespace {
// One pass of the generator's bytes (bits 12 to 14 of each value: state bits 28 to 30) over every
// step-th byte. The generator's chain of multiplies is the whole cost, so four values are made at
// once, each four steps ahead: x -> a^4 x + c (a^3 + a^2 + a + 1).
// The generator's first `n` states after `seed`, and the multiplier and increment of n steps.
void StartLanes(uint32_t seed, int n, uint32_t* s, uint32_t* a, uint32_t* c) {
  Data_MsvcRandom rng;
  rng.Seed(seed);
  *a = 1;
  *c = 0;
  for (int k = 0; k < n; ++k) {
    rng.Next();
    s[k] = rng.state;
    *c = *c * 214013u + 2531011u;
    *a *= 214013u;
  }
}

void XorPass(uint8_t* buffer, int64_t i, int64_t end, int step, uint32_t seed) {
  constexpr int kLanes = 4;
  uint32_t s[kLanes], a, c;
  StartLanes(seed, kLanes, s, &a, &c);
  for (; i + int64_t{kLanes - 1} * step < end; i += int64_t{kLanes} * step) {
    for (int k = 0; k < kLanes; ++k) {
      buffer[i + k * step] ^= static_cast<uint8_t>(s[k] >> 28 & 7);
      s[k] = s[k] * a + c;
    }
  }
  for (int k = 0; i < end; i += step, ++k) buffer[i] ^= static_cast<uint8_t>(s[k] >> 28 & 7);
}

// The same with 32 values at once in four vectors, each lane 32 steps ahead. Lane e of vector r
// holds value (e / 4) * 16 + r * 4 + e % 4 of the 32, so that packing the four vectors' bytes
// gives the 32 values in order.
__attribute__((target("avx2"))) void XorPassAvx2(uint8_t* buffer, int64_t i, int64_t end, int step, uint32_t seed) {
  constexpr int kValues = 32;
  uint32_t s[kValues], a, c;
  StartLanes(seed, kValues, s, &a, &c);
  alignas(32) uint32_t lanes[4][8];
  for (int r = 0; r < 4; ++r)
    for (int e = 0; e < 8; ++e) lanes[r][e] = s[(e / 4) * 16 + r * 4 + e % 4];
  __m256i v[4];
  for (int r = 0; r < 4; ++r) v[r] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[r]));
  const __m256i mul = _mm256_set1_epi32(static_cast<int>(a)), add = _mm256_set1_epi32(static_cast<int>(c));
  const __m256i seven = _mm256_set1_epi32(7);
  alignas(32) uint8_t bytes[kValues];
  for (; i + int64_t{kValues - 1} * step < end; i += int64_t{kValues} * step) {
    __m256i t[4];
    for (int r = 0; r < 4; ++r) {
      t[r] = _mm256_and_si256(_mm256_srli_epi32(v[r], 28), seven);
      v[r] = _mm256_add_epi32(_mm256_mullo_epi32(v[r], mul), add);
    }
    const __m256i k = _mm256_packus_epi16(_mm256_packus_epi32(t[0], t[1]), _mm256_packus_epi32(t[2], t[3]));
    if (step == 1) {
      __m256i* at = reinterpret_cast<__m256i*>(buffer + i);
      _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), k));
    } else if (step == 2 && i + 64 <= end) {
      // Every second byte: the values spread over 64 bytes with zeros between them.
      const __m256i spread = _mm256_permute4x64_epi64(k, 0xD8), zero = _mm256_setzero_si256();
      __m256i* at = reinterpret_cast<__m256i*>(buffer + i);
      _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_unpacklo_epi8(spread, zero)));
      _mm256_storeu_si256(at + 1, _mm256_xor_si256(_mm256_loadu_si256(at + 1), _mm256_unpackhi_epi8(spread, zero)));
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), k);
      for (int j = 0; j < kValues; ++j) buffer[i + int64_t{j} * step] ^= bytes[j];
    }
  }
  for (int r = 0; r < 4; ++r) _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[r]), v[r]);
  for (int r = 0; r < 4; ++r)
    for (int e = 0; e < 8; ++e) s[(e / 4) * 16 + r * 4 + e % 4] = lanes[r][e];
  for (int k = 0; i < end; i += step, ++k) buffer[i] ^= static_cast<uint8_t>(s[k] >> 28 & 7);
}

// The same with 128 values at once in eight vectors of sixteen, each lane 128 steps ahead (eight
// multiplies in flight cover their latency). Lane e of vector r holds value 16 r + e, so that each
// four vectors' narrowed bytes are 64 values in order. Every fifth byte: five 64-byte pieces, each
// picked from the 64 values by a byte permutation under a mask.
#define VZ_SCRAMBLE_512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct FifthsTable {
  uint8_t index[5][64];
  uint64_t mask[5];
  constexpr FifthsTable() : index(), mask() {
    for (int q = 0; q < 5; ++q)
      for (int b = 0; b < 64; ++b) {
        const int at = 64 * q + b;
        index[q][b] = static_cast<uint8_t>(at / 5);
        if (at % 5 == 0) mask[q] |= uint64_t{1} << b;
      }
  }
};
constexpr FifthsTable kFifths;

// Byte 3 of each value of four vectors (bits 24 to 31), 64 bytes in value order: two two-vector
// byte picks and a blend, then bits 4 to 6 of each byte (state bits 28 to 30).
struct PickTable {
  uint8_t low[64], high[64];
  constexpr PickTable() : low(), high() {
    for (int j = 0; j < 32; ++j) {
      low[j] = static_cast<uint8_t>(j < 16 ? 4 * j + 3 : 64 + 4 * (j - 16) + 3);
      high[32 + j] = low[j];
    }
  }
};
constexpr PickTable kPick;

VZ_SCRAMBLE_512 inline __m512i Narrow64(const __m512i* v, __m512i low, __m512i high) {
  const __m512i both = _mm512_mask_blend_epi8(0xFFFFFFFF00000000ull, _mm512_permutex2var_epi8(v[0], low, v[1]),
                                              _mm512_permutex2var_epi8(v[2], high, v[3]));
  return _mm512_and_si512(_mm512_srli_epi16(both, 4), _mm512_set1_epi8(7));
}

VZ_SCRAMBLE_512 inline void XorAt(uint8_t* at, __m512i k) {
  _mm512_storeu_si512(at, _mm512_xor_si512(_mm512_loadu_si512(at), k));
}

VZ_SCRAMBLE_512 void XorPassAvx512(uint8_t* buffer, int64_t i, int64_t end, int step, uint32_t seed) {
  constexpr int kValues = 128, kVectors = kValues / 16;
  uint32_t s[kValues], a, c;
  StartLanes(seed, kValues, s, &a, &c);
  __m512i v[kVectors];
  for (int r = 0; r < kVectors; ++r) v[r] = _mm512_loadu_si512(s + 16 * r);
  const __m512i mul = _mm512_set1_epi32(static_cast<int>(a)), add = _mm512_set1_epi32(static_cast<int>(c));
  __m512i fifthIndex[5];
  for (int q = 0; q < 5; ++q) fifthIndex[q] = _mm512_loadu_si512(kFifths.index[q]);
  const __m512i pickLow = _mm512_loadu_si512(kPick.low), pickHigh = _mm512_loadu_si512(kPick.high);
  alignas(64) uint8_t bytes[kValues];
  for (; i + int64_t{kValues - 1} * step < end; i += int64_t{kValues} * step) {
    const __m512i k[2] = {Narrow64(v, pickLow, pickHigh), Narrow64(v + 4, pickLow, pickHigh)};
    for (int r = 0; r < kVectors; ++r) v[r] = _mm512_add_epi32(_mm512_mullo_epi32(v[r], mul), add);
    if (i + int64_t{kValues} * step > end) {  // the last run's whole span is not there: byte by byte
      _mm512_store_si512(bytes, k[0]);
      _mm512_store_si512(bytes + 64, k[1]);
      for (int j = 0; j < kValues; ++j) buffer[i + int64_t{j} * step] ^= bytes[j];
      continue;
    }
    for (int g = 0; g < 2; ++g) {
      uint8_t* at = buffer + i + int64_t{64 * g} * step;
      if (step == 1) {
        XorAt(at, k[g]);
      } else if (step == 2) {
        XorAt(at, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, k[g], 0)));
        XorAt(at + 64, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, k[g], 1)));
      } else if (step == 5) {
        for (int q = 0; q < 5; ++q) XorAt(at + 64 * q, _mm512_maskz_permutexvar_epi8(kFifths.mask[q], fifthIndex[q], k[g]));
      } else {
        _mm512_store_si512(bytes, k[g]);
        for (int j = 0; j < 64; ++j) at[int64_t{j} * step] ^= bytes[j];
      }
    }
  }
  for (int r = 0; r < kVectors; ++r) _mm512_storeu_si512(s + 16 * r, v[r]);
  for (int k = 0; i < end; i += step, ++k) buffer[i] ^= static_cast<uint8_t>(s[k] >> 28 & 7);
}

void XorPassFastest(uint8_t* buffer, int64_t i, int64_t end, int step, uint32_t seed) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
  if (avx512 && g_scrambleVectors >= 2) XorPassAvx512(buffer, i, end, step, seed);
  else if (avx2 && g_scrambleVectors >= 1) XorPassAvx2(buffer, i, end, step, seed);
  else XorPass(buffer, i, end, step, seed);
}
}  // namespace

void Data_SetScrambleVectors(int level) { g_scrambleVectors = level; }

int Data_DescrambleAndCheck(uint8_t* buffer, int32_t start, int32_t end, int seedCount,
                            const uint8_t* seeds, int mode, uint8_t* check,
                            const std::string& fileName) {
  if (start < 0) start = 0;
  if (end < start) end = start;
  if (seedCount > 3) seedCount = 3;
  if (seedCount >= 1) {
    bool allZero = true;
    for (int i = 0; i < seedCount; ++i) allZero = allZero && seeds[i] == 0;
    if (allZero) return 0;
  }
  if (mode < 0 && check) *check = Data_ByteSum(buffer, start, end);

  // Three independent XOR passes: every byte, every second, every fifth.
  static const int kStep[3] = {1, 2, 5};
  for (int pass = 0; pass < seedCount; ++pass) XorPassFastest(buffer, start, end, kStep[pass], seeds[pass]);

  if (mode >= 1 && check && Data_ByteSum(buffer, start, end) != *check) {
    Data_ReportDamagedFile(fileName);
    return -1;
  }
  return 0;
}

void Data_ScramblePart(uint8_t* buffer, int32_t start, int32_t from, int32_t to, const uint8_t seeds[3]) {
  static const int kStep[3] = {1, 2, 5};
  if (from < start) from = start;
  for (int pass = 0; pass < 3; ++pass) {
    const int64_t step = kStep[pass];
    // The first byte of the part this pass touches, and the generator as the values before it left it.
    const int64_t drawn = (int64_t{from} - start + step - 1) / step;
    Data_MsvcRandom generator;
    generator.Seed(seeds[pass]);
    generator.Skip(static_cast<uint64_t>(drawn));
    XorPassFastest(buffer, start + drawn * step, to, kStep[pass], generator.state);
  }
}

// ---- Loading -------------------------------------------------------------------------------

void Data_LoadBytes(const uint8_t* bytes, size_t size, const std::string& fileName) {
  Data_TakeBytes(std::vector<uint8_t>(bytes, bytes + size), fileName);
}

void Data_TakeBytes(std::vector<uint8_t>&& bytes, const std::string& fileName) {
  Data_File.storage = std::move(bytes);
  Data_File.hold.Release();
  Data_File.bytes = Data_File.storage.data();
  Data_File.size = static_cast<int32_t>(Data_File.storage.size());
  Data_File.cursor = 0;
  Data_File.overrun = 0;
  Data_File.measuring = false;
  Data_File.isSave = false;
  Data_File.fileName = fileName;
  Data_File.archive.clear();
  Data_File.archiveInner.clear();
}

void Data_FreeFile() {
  std::vector<uint8_t>().swap(Data_File.storage);
  Data_File.hold.Release();
  Data_File.bytes = nullptr;
  Data_File.size = 0;
}

bool Data_OpenBody(Data_FileKind kind, Data_Header* header) {
  Data_Header h;
  if (!Data_ParseHeader(Data_File.bytes, Data_File.size, kind, &h)) {
    Data_File.overrun = 1;
    return false;
  }
  if (!h.plain)
    Data_DescrambleAndCheck(Data_File.bytes, h.bodyFrom, Data_File.size, 3, h.seeds, 0, nullptr,
                            Data_File.fileName);
  Data_File.utf8Flag = h.utf8 ? 1 : 0;
  Data_File.cursor = h.bodyFrom;
  if (header) *header = h;
  return true;
}

bool Data_FinishBody(const Data_Header& h) {
  if (!h.hasCheck) return true;
  if (h.seeds[0] == 0 && h.seeds[1] == 0 && h.seeds[2] == 0) return true;
  uint8_t check = h.check;
  int32_t end = Data_File.cursor < Data_File.size ? Data_File.cursor : Data_File.size;
  return Data_DescrambleAndCheck(Data_File.bytes, h.bodyFrom, end, 0, h.seeds, 3, &check,
                                 Data_File.fileName) == 0;
}

// ---- Damaged files -------------------------------------------------------------------------

std::string Data_DamagedFileMessage(const std::string& fileName, const std::string& movedTo) {
  // The player learns where the file went; a file left in place gets the first line alone.
  if (!movedTo.empty())
    return Text_Format(
        RtSys_Msg(u"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を %s に変更しました。"),
        {fileName, movedTo});
  return Text_FormatOne(RtSys_Msg(u"ファイル %s が改竄されたか、破損している可能性があります。"), fileName);
}

std::string Data_SetAsideName(const std::string& fileName) {
  // The last of the chain is the latest: each later move took the next free name.
  std::string found, name = fileName + ".broken";
  for (int attempt = 0; attempt < kMaxBrokenRenameAttempts && RtSys_FileExists(name); ++attempt, name += "x") found = name;
  return found;
}

std::string Data_SetAsideMessage(const std::string& fileName) {
  if (fileName.empty() || RtSys_FileExists(fileName)) return std::string();
  const std::string setAside = Data_SetAsideName(fileName);
  if (setAside.empty()) return std::string();
  return Text_Format(RtSys_Msg(u"%s がありません。以前の起動で破損が見つかったため、%s に移してあります。正常なファイルに戻すか、ゲームを入れ直してください。"),
                     {fileName, setAside});
}

std::string Data_MissingFileMessage(const std::string& fileName, const std::string& ownText) {
  const std::string setAside = Data_SetAsideMessage(fileName);
  return setAside.empty() ? ownText : setAside;
}

const std::string& Data_LastBrokenName() { return g_lastBrokenName; }

const std::string& Data_LastDamagedName() { return g_lastDamagedName; }

std::string Data_MoveAside(const std::string& fileName, const std::string& suffix) {
  std::string target = fileName + suffix;
  for (int attempt = 0; attempt < kMaxBrokenRenameAttempts; ++attempt) {
    if (RtSys_RenameNoReplace(fileName, target)) return target;
    if (!RtSys_FileExists(target)) break;  // nothing in the way: the rename itself fails
    target += "x";
  }
  return std::string();
}

void Data_ReportDamagedFile(const std::string& fileName) {
  g_lastBrokenName.clear();
  g_lastDamagedName = fileName;
  std::string message;
  if (fileName == Data_File.fileName && !Data_File.archive.empty()) {
    // A file read from an archive has no file of its own to move: the archive stays as it is.
    message = Text_Format(RtSys_Msg(u"ファイル %s（アーカイブ %s の中）が改竄されたか、破損している可能性があります。"),
                          {Data_File.archiveInner, Data_File.archive});
  } else {
    if (!fileName.empty() && g_renameDamaged) g_lastBrokenName = Data_MoveAside(fileName, ".broken");
    message = Data_DamagedFileMessage(fileName, g_lastBrokenName);
  }
  message += '\n';
  message += RtSys_Msg(u"正常なファイルに戻すか、ゲームを入れ直してください。");
  // The error report shows nothing before the scene runs (start-up, a title reset): a file moved
  // aside then says why in a message box, which also goes to standard error, and into the error
  // log as a report would. Either way its line there has the box's caption.
  App_ShowErrorAnyTime(RtSys_Msg(u"読み込みエラー"), true, message, "", "");
  (g_endProcess ? g_endProcess : DefaultEndProcess)(1);
}

int Data_FailDamaged() {
  std::string name = Data_File.fileName;
  Data_FreeFile();
  Data_ReportDamagedFile(name);
  return 0;
}

void Data_SetEndProcessHandler(Data_EndProcessHandler handler) { g_endProcess = handler; }

void Data_SetDamagedFileRenaming(bool rename) { g_renameDamaged = rename; }

void Data_EndProcess(int exitCode) { (g_endProcess ? g_endProcess : DefaultEndProcess)(exitCode); }

int Data_EndStatus(int exitCode) {
  // A program ended by a termination signal says so in its status, as the signal would have.
  const int signal = VuZor::System_GetTerminationSignal();
  return signal > 0 ? 128 + signal : exitCode;
}

// ---- Record readers ------------------------------------------------------------------------

Data_SaveReadStopsAtEnd::Data_SaveReadStopsAtEnd() { Data_Save.endStops = true; }

Data_SaveReadStopsAtEnd::~Data_SaveReadStopsAtEnd() { Data_Save.endStops = false; }

int32_t Data_Remaining(const Data_Buffer& b) {
  if (b.cursor < 0 || b.cursor > b.size) return 0;
  return b.size - b.cursor;
}

bool Data_ReadUInt8(Data_Buffer& b, uint8_t* out) { return Read(b, out, 1); }
bool Data_ReadInt8(Data_Buffer& b, int8_t* out) { return Read(b, out, 1); }

bool Data_ReadInt16(Data_Buffer& b, int16_t* out) {
  uint8_t v[2];
  if (!Read(b, v, 2)) return false;
  if (!Data_DryRun) *out = static_cast<int16_t>(v[0] | (v[1] << 8));
  return true;
}

bool Data_ReadUInt16(Data_Buffer& b, uint16_t* out) {
  int16_t v;
  if (!Data_ReadInt16(b, &v)) return false;
  if (!Data_DryRun) *out = static_cast<uint16_t>(v);
  return true;
}

bool Data_ReadInt32(Data_Buffer& b, int32_t* out) {
  uint8_t v[4];
  if (!Read(b, v, 4)) return false;
  if (!Data_DryRun)
    *out = static_cast<int32_t>(static_cast<uint32_t>(v[0]) | (static_cast<uint32_t>(v[1]) << 8) |
                                (static_cast<uint32_t>(v[2]) << 16) |
                                (static_cast<uint32_t>(v[3]) << 24));
  return true;
}

bool Data_ReadBytes(Data_Buffer& b, void* out, int32_t count) { return Read(b, out, count); }

bool Data_Skip(Data_Buffer& b, int32_t count) {
  if (!Fits(b, count)) return Overrun(b);
  b.cursor += count;
  return true;
}

bool Data_ReadCount(Data_Buffer& b, int32_t* out, int32_t minBytesEach) {
  int32_t saved = b.cursor;
  int32_t n = 0;
  bool dry = Data_DryRun;
  Data_DryRun = false;
  bool ok = Data_ReadInt32(b, &n);
  Data_DryRun = dry;
  if (!ok) return false;
  if (n < 0 || static_cast<int64_t>(n) * (minBytesEach > 0 ? minBytesEach : 0) > Data_Remaining(b)) {
    b.cursor = saved;
    return Overrun(b);
  }
  *out = n;
  return true;
}

bool Data_ReadRawString(Data_Buffer& b, std::string* out) {
  int32_t saved = b.cursor;
  int32_t length = 0;
  bool dry = Data_DryRun;
  Data_DryRun = false;
  bool ok = Data_ReadInt32(b, &length);
  Data_DryRun = dry;
  if (!ok) return false;
  if (!Fits(b, length)) {
    b.cursor = saved;
    return Overrun(b);
  }
  if (!Data_DryRun) {
    // The length counts the terminating zero; the text ends at the first zero byte.
    const char* p = reinterpret_cast<const char*>(b.bytes + b.cursor);
    size_t n = length > 0 ? strnlen(p, static_cast<size_t>(length)) : 0;
    out->assign(p, n);
  }
  b.cursor += length;
  LookAtEnd(b, saved);
  return true;
}

bool Data_ReadString(Data_Buffer& b, std::string* out) {
  std::string raw;
  bool dry = Data_DryRun;
  if (!Data_ReadRawString(b, dry ? nullptr : &raw)) return false;
  if (dry) return true;
  if (b.utf8Flag)
    *out = std::move(raw);
  else if (b.isSave || &b == &Data_Save)
    *out = Text_LegacyToUtf8(raw.c_str(), Game_LanguageLocaleName());
  else
    *out = Text_CodePageToUtf8(raw.c_str(), Game_LanguageLocaleName());
  return true;
}

// ---- Writers -------------------------------------------------------------------------------

bool Data_WriteUInt8(Data_Buffer& b, uint8_t v) { return Write(b, &v, 1); }

bool Data_WriteInt16(Data_Buffer& b, int16_t v) {
  uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8)};
  return Write(b, bytes, 2);
}

bool Data_WriteInt32(Data_Buffer& b, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                      static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  // A save writes tens of thousands of these: four bytes stored without a call.
  if (!b.measuring && Fits(b, 4)) {
    std::memcpy(b.bytes + b.cursor, bytes, 4);
    b.cursor += 4;
    return true;
  }
  return Write(b, bytes, 4);
}

bool Data_WriteBytes(Data_Buffer& b, const void* data, int32_t count) {
  return Write(b, data, count);
}

bool Data_WriteString(Data_Buffer& b, const std::string& text) {
  if (text.size() >= INT32_MAX - 8) return Overrun(b);
  int32_t length = static_cast<int32_t>(text.size()) + 1;
  int32_t saved = b.cursor;
  if (!Data_WriteInt32(b, length) || !Write(b, text.c_str(), length)) {
    if (!b.measuring) b.cursor = saved;
    return false;
  }
  return true;
}
