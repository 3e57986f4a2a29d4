/*
 * Generates the runtime's pseudo-random numbers and records, loads and plays back the player's
 * input. A record is two parallel lists: a code below Replay_CodeSeed is a count of frames that
 * share one 8-bit key mask, and a higher code marks an entry with a full 32-bit value, such as a
 * generator state. Recording gathers equal frames into a run and appends it when the mask changes
 * or the run is full. Playback hands out one frame per call and uses up the codes as it goes.
 * Generator and record are tied together: a new record begins with the current state, so that
 * playback can restore it and later compare against it.
 */
#include "Random.h"

#include <chrono>

#include "DataReader.h"
#include "RuntimeSystem.h"
#include "interpreter/ErrorReport.h"
#include "interpreter/Variables.h"
#include "TextUtil.h"

Game_Replay Replay_Live;
uint8_t Replay_PlaybackOn = 0;
uint8_t Replay_Ended = 0;

namespace {

// 0 stands for "no state": Step(0) is 0 again, so the generator would never leave it.
uint32_t g_state = 0;
bool g_used = false;
Random_TickSource g_tickSource = nullptr;

uint32_t DefaultTickCount() {
  // A steady clock counts from boot here, as the tick count does.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the count wraps after about 49.7 days.
  return static_cast<uint32_t>(ms.count());
}

uint32_t TickCount() { return (g_tickSource ? g_tickSource : DefaultTickCount)(); }

uint32_t Step(uint32_t state) {
  // The product needs 64 bits before the remainder is taken. From 1 the states run 16807,
  // 282475249 and so on, each below 2147483647.
  return static_cast<uint32_t>((static_cast<uint64_t>(state) * 16807u) % 2147483647u);
}

void Append(Game_Replay& r, uint8_t code, int32_t value) {
  r.codes.push_back(code);
  r.values.push_back(value);
}

}  // namespace

void Random_SetTickSource(Random_TickSource source) { g_tickSource = source; }

void Random_Reset() {
  g_state = 0;
  g_used = false;
}

// Request 0 steps the generator, 2 sets its state to the given value, and another request, such as
// the 1 used here, only reads it. A state above the int32_t range comes back negative, and setting
// that value restores the same 32 bits.
int32_t Util_NextRandomValue(int32_t request, int32_t value) {
  if (!g_used) {
    g_used = true;
    g_state = TickCount();
  }
  if (request == 0) {
    uint32_t s = Step(g_state);
    // Results above 2,000,000,000 are stepped over; the walk always reaches one below.
    while (s > 2000000000u) s = Step(s);
    g_state = s;
  } else if (request == 2) {
    g_state = static_cast<uint32_t>(value);
  }
  // Catches a state set to 0 by request 2 or a step that gave 0.
  if (g_state == 0) g_state = TickCount();
  return static_cast<int32_t>(g_state);
}

// ---- The replay record ---------------------------------------------------------------------

void Replay_Construct(Game_Replay& r) {
  r.codes.clear();
  r.values.clear();
  r.runValue = 0;
  r.runLength = 0;
  r.playbackPosition = 0;
  int32_t state = Util_NextRandomValue(1, 0);
  Replay_FlushRun(r);
  // The seed has to be entry 0: Replay_OnTitleReset takes it from values[0].
  Append(r, Replay_CodeSeed, state);
  r.playedFrames = 0;
}

void Replay_Destroy(Game_Replay& r) {
  // Swapping with an empty list releases the storage, which clear() would keep.
  std::vector<uint8_t>().swap(r.codes);
  std::vector<int32_t>().swap(r.values);
}

void Replay_Construct() {
  Replay_PlaybackOn = 0;
  Replay_Ended = 0;
  Replay_Construct(Replay_Live);
}

void Replay_Destroy() { Replay_Destroy(Replay_Live); }

// Writes out the run still being counted, which is not in the lists until then. An entry appended
// before this would land ahead of frames that were recorded earlier.
void Replay_FlushRun(Game_Replay& r) {
  if (r.runLength != 0) Append(r, static_cast<uint8_t>(r.runLength), r.runValue);
  r.runValue = 0;
  r.runLength = 0;
}

// Masks 0, 0, 4, 4, 4, 0 append (2, 0) and (3, 4), given a Replay_RunMax above 3, and leave a run
// of one 0 pending.
void Replay_RecordValue(Game_Replay& r, uint8_t v) {
  if (v == r.runValue) {
    if (++r.runLength >= Replay_RunMax) {
      Append(r, Replay_RunMax, v);
      // The mask stays in runValue, so further equal frames start a new run of it.
      r.runLength = 0;
    }
    return;
  }
  // The length is 0 at the start and just after a full run; a code of 0 would be passed over in
  // playback.
  if (r.runLength != 0) Append(r, static_cast<uint8_t>(r.runLength), r.runValue);
  r.runValue = v;
  r.runLength = 1;
}

void Replay_RecordFrame(Game_Replay& r, const bool flags[8]) {
  uint8_t v = 0;
  // Key k becomes bit k: keys 0 and 2 held give 5.
  for (int k = 0; k < 8; ++k)
    if (flags[k]) v = static_cast<uint8_t>(v | (1u << k));
  Replay_RecordValue(r, v);
}

void Replay_NextInput(bool out[8]) {
  Game_Replay& r = Replay_Live;
  for (int k = 0; k < 8; ++k) out[k] = false;
  while (r.playbackPosition >= 0 && r.playbackPosition < static_cast<int32_t>(r.codes.size())) {
    const size_t i = static_cast<size_t>(r.playbackPosition);
    const uint8_t code = r.codes[i];
    // Used-up runs and marker entries take no frame, so the walk goes on to the next entry.
    if (code == 0 || code >= Replay_CodeSeed) {
      // Passed before a report: the report's own input polls go on with the entries after it.
      ++r.playbackPosition;
      if (code == Replay_CodeSeedCheck && i >= 10) {
        // Request 1 reads the state without stepping it, so the check does not disturb the
        // sequence it checks.
        const int32_t now = Util_NextRandomValue(1, 0);
        if (now != r.values[i])
          App_ShowErrorMessage(true, Text_Format(RtSys_Msg(u"乱数シードが違います 保存=%d 現在=%d"), {r.values[i], now}),
                               "", "");
      }
      continue;
    }
    const int32_t v = r.values[i];
    if (v != 0)
      for (int k = 0; k < 8; ++k) out[k] = ((v >> k) & 1) != 0;
    // An entry (3, 5) gives keys 0 and 2 for three calls; its code is then 0 and the next call
    // passes it. The count is spent in the record itself.
    r.codes[i] = static_cast<uint8_t>(code - 1);
    ++r.playedFrames;
    return;
  }
  // Used up: marked first, and the report that says so is answered with the player's own keys
  // (its input polls read them as outside a replay) rather than with the record once more, which
  // would report the end again from inside the report.
  Replay_Ended = 1;
  ++r.playedFrames;
  const uint8_t playing = Replay_PlaybackOn;
  Replay_PlaybackOn = 0;
  App_ShowErrorMessage(true, RtSys_Msg(u"リプレイデータが終了しました"), "", "");
  Replay_PlaybackOn = playing;
}

void Replay_OnTitleReset() {
  if (!Replay_PlaybackOn) {
    Replay_Construct(Replay_Live);
    return;
  }
  // During playback the record is kept and the generator goes back to its first seed; the playback
  // position does not move.
  if (!Replay_Live.values.empty()) Util_NextRandomValue(2, Replay_Live.values[0]);
}

// Returns false only when the data cannot be read; a flag other than 1 means no record follows and
// leaves the given one as it was.
bool Replay_ReadFromSave(Game_Replay& record) {
  Data_Buffer& b = Data_Save;
  uint8_t flag = 0;
  if (!Data_ReadUInt8(b, &flag)) return false;
  if (flag != 1) return true;
  int32_t count = 0;
  // Each entry holds at least its code and a one-byte value.
  if (!Data_ReadCount(b, &count, 2)) return false;
  // Read into lists of its own, so a failure half-way leaves the record untouched.
  std::vector<uint8_t> codes(static_cast<size_t>(count));
  std::vector<int32_t> values(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    uint8_t code = 0;
    if (!Data_ReadUInt8(b, &code)) return false;
    int32_t value = 0;
    if (code < Replay_CodeSeed) {
      uint8_t small = 0;
      if (!Data_ReadUInt8(b, &small)) return false;
      // A run's value is a mask of eight keys, so one byte holds it; marker entries store four.
      value = small;
    } else if (!Data_ReadInt32(b, &value)) {
      return false;
    }
    codes[static_cast<size_t>(i)] = code;
    values[static_cast<size_t>(i)] = value;
  }
  record.codes = std::move(codes);
  record.values = std::move(values);
  record.runValue = 0;
  record.runLength = 0;
  record.playbackPosition = 0;
  record.playedFrames = 0;
  return true;
}
