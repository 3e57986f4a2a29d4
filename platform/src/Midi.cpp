// The outside MIDI player library over FluidSynth's synthesizer and MIDI file player. The player
// takes its timing from the samples rendered, so that a song advances exactly as fast as its sound
// is pulled, and pausing is not rendering.
#include "vzplat/Midi.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Beneath.h"
#include "Utf.h"

#include "vzplat/LazyLibrary.h"
#include "vzplat/WinUser.h"

namespace {

// FluidSynth and the forty or so libraries it pulls in, opened with the MIDI device.
VZ_LAZY_LIBRARY(FluidLibrary, FluidSymbol, "libfluidsynth.so.3", "libfluidsynth.so.2", "libfluidsynth.so")

}  // namespace

#define delete_fluid_player(...) VZ_LAZY(FluidSymbol, delete_fluid_player)(__VA_ARGS__)
#define delete_fluid_settings(...) VZ_LAZY(FluidSymbol, delete_fluid_settings)(__VA_ARGS__)
#define delete_fluid_synth(...) VZ_LAZY(FluidSymbol, delete_fluid_synth)(__VA_ARGS__)
#define fluid_midi_event_get_channel(...) VZ_LAZY(FluidSymbol, fluid_midi_event_get_channel)(__VA_ARGS__)
#define fluid_midi_event_get_key(...) VZ_LAZY(FluidSymbol, fluid_midi_event_get_key)(__VA_ARGS__)
#define fluid_midi_event_get_type(...) VZ_LAZY(FluidSymbol, fluid_midi_event_get_type)(__VA_ARGS__)
#define fluid_midi_event_get_velocity(...) VZ_LAZY(FluidSymbol, fluid_midi_event_get_velocity)(__VA_ARGS__)
#define fluid_player_add_mem(...) VZ_LAZY(FluidSymbol, fluid_player_add_mem)(__VA_ARGS__)
#define fluid_player_get_current_tick(...) VZ_LAZY(FluidSymbol, fluid_player_get_current_tick)(__VA_ARGS__)
#define fluid_player_get_status(...) VZ_LAZY(FluidSymbol, fluid_player_get_status)(__VA_ARGS__)
#define fluid_player_play(...) VZ_LAZY(FluidSymbol, fluid_player_play)(__VA_ARGS__)
#define fluid_player_seek(...) VZ_LAZY(FluidSymbol, fluid_player_seek)(__VA_ARGS__)
#define fluid_player_set_playback_callback(...) VZ_LAZY(FluidSymbol, fluid_player_set_playback_callback)(__VA_ARGS__)
#define fluid_player_set_tempo(...) VZ_LAZY(FluidSymbol, fluid_player_set_tempo)(__VA_ARGS__)
#define fluid_player_stop(...) VZ_LAZY(FluidSymbol, fluid_player_stop)(__VA_ARGS__)
#define fluid_set_log_function(...) VZ_LAZY(FluidSymbol, fluid_set_log_function)(__VA_ARGS__)
#define fluid_settings_getnum(...) VZ_LAZY(FluidSymbol, fluid_settings_getnum)(__VA_ARGS__)
#define fluid_settings_setint(...) VZ_LAZY(FluidSymbol, fluid_settings_setint)(__VA_ARGS__)
#define fluid_settings_setnum(...) VZ_LAZY(FluidSymbol, fluid_settings_setnum)(__VA_ARGS__)
#define fluid_settings_setstr(...) VZ_LAZY(FluidSymbol, fluid_settings_setstr)(__VA_ARGS__)
#define fluid_synth_all_sounds_off(...) VZ_LAZY(FluidSymbol, fluid_synth_all_sounds_off)(__VA_ARGS__)
#define fluid_synth_handle_midi_event(...) VZ_LAZY(FluidSymbol, fluid_synth_handle_midi_event)(__VA_ARGS__)
#define fluid_synth_noteoff(...) VZ_LAZY(FluidSymbol, fluid_synth_noteoff)(__VA_ARGS__)
#define fluid_synth_noteon(...) VZ_LAZY(FluidSymbol, fluid_synth_noteon)(__VA_ARGS__)
#define fluid_synth_set_gain(...) VZ_LAZY(FluidSymbol, fluid_synth_set_gain)(__VA_ARGS__)
#define fluid_synth_sfload(...) VZ_LAZY(FluidSymbol, fluid_synth_sfload)(__VA_ARGS__)
#define fluid_synth_system_reset(...) VZ_LAZY(FluidSymbol, fluid_synth_system_reset)(__VA_ARGS__)
#define fluid_synth_write_s16(...) VZ_LAZY(FluidSymbol, fluid_synth_write_s16)(__VA_ARGS__)
#define new_fluid_player(...) VZ_LAZY(FluidSymbol, new_fluid_player)(__VA_ARGS__)
#define new_fluid_settings(...) VZ_LAZY(FluidSymbol, new_fluid_settings)(__VA_ARGS__)
#define new_fluid_synth(...) VZ_LAZY(FluidSymbol, new_fluid_synth)(__VA_ARGS__)

namespace vzplat {

namespace {

// What the layer reads of a Standard MIDI File: enough to turn ticks into milliseconds.
struct SmfInfo {
  int format = 0, tracks = 0, division = 480;
  int64_t totalTicks = 0;
  int notes = 0;
  int64_t kept = 0;  // events handed to the player
  std::vector<std::pair<int64_t, int>> tempos;  // tick -> microseconds per quarter, sorted
  std::vector<int64_t> eventTicks;              // the ticks the player has events at, sorted, once each
};

struct Song {
  std::vector<uint8_t> data;  // the file as the synthesizer's player gets it (see ParseSmf)
  SmfInfo info;
  int64_t charge = 0;  // taken from the memory account for it
};

// A real game's song has some thousands of events, the densest some tens of thousands. A file of
// more than this is refused: the synthesizer's player reads a song whole, without looking at an
// ending program, for about half a second at this bound, and holds some 64 bytes an event.
constexpr uint64_t kMaxEvents = 500000;
// What the synthesizer's player holds of an event once it has read the file (measured: some 47
// bytes), with room to spare.
constexpr int64_t kPlayerEventBytes = 64;
// A file the layer reads itself: sixteen times the largest song a game ships.
constexpr int64_t kMaxFileBytes = int64_t{16} << 20;

uint32_t Be(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

void PutBe(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutVarLen(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    v >>= 7;
  } while (v);
  while (n > 1) out.push_back(bytes[--n] | 0x80);
  out.push_back(bytes[0]);
}

// The bytes of a file where they lie.
struct Bytes {
  const uint8_t* at;
  size_t length;
  size_t size() const { return length; }
  const uint8_t* data() const { return at; }
  const uint8_t& operator[](size_t i) const { return at[i]; }
};

// Events past this tick are not handed to the player: its tick counters are int.
constexpr int64_t kMaxPlayerTick = int64_t{1} << 30;

// Reads the header and every track: 0; kMidiNotSmf for data that is no Standard MIDI File: a header or a
// track chunk that does not lie whole inside the data, a division of 0, no track, or no event
// that reaches the synthesizer. Inside a track the events are read up to the first one that is
// damaged. `playable` gets the file written again from what was read, in a form the
// synthesizer's player always reads whole (it would otherwise try a file it cannot read again and
// again, without end, under a looping player): explicit status bytes, only the tempo and
// end-of-track meta events, every track ended, a time-code division turned into ticks per
// quarter at one second a quarter. kMidiTooManyEvents past kMaxEvents events.
int ParseSmf(const Bytes& d, SmfInfo* info, std::vector<uint8_t>* playable) {
  // The events are read for a while: an ending program stops it, as a damaged file.
  constexpr uint64_t kEventsBetweenLooks = 65536;
  uint64_t events = 0;
  if (d.size() < 14 || std::memcmp(d.data(), "MThd", 4) != 0) return kMidiNotSmf;
  const uint32_t headerLength = Be(&d[4], 4);
  if (headerLength < 6 || headerLength > d.size() - 8) return kMidiNotSmf;
  info->format = static_cast<int>(Be(&d[8], 2));
  const int declared = static_cast<int>(Be(&d[10], 2));
  const int16_t division = static_cast<int16_t>(Be(&d[12], 2));
  if (division == 0) return kMidiNotSmf;
  info->division = division;
  int timeCode = 0;  // ticks a second of a time-code division
  if (division < 0) {
    timeCode = -(division >> 8) * (division & 0xFF);
    if (timeCode <= 0 || timeCode > 0x7FFF) return kMidiNotSmf;
  }
  std::vector<std::vector<uint8_t>> tracks;
  int voiceEvents = 0;
  size_t at = 8 + headerLength;
  for (int t = 0; t < declared; ++t) {
    if (d.size() - at < 8) return kMidiNotSmf;  // a chunk the data cut off
    const uint32_t length = Be(&d[at + 4], 4);
    if (length > d.size() - at - 8) return kMidiNotSmf;
    const bool isTrack = std::memcmp(&d[at], "MTrk", 4) == 0;
    const size_t begin = at + 8, end = begin + length;
    at = end;
    if (!isTrack) continue;
    ++info->tracks;
    std::vector<uint8_t> out;
    int64_t tick = 0, written = 0;
    if (timeCode && tracks.empty()) {
      const uint8_t second[] = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // 1,000,000 us a quarter
      out.assign(second, second + sizeof second);
    }
    // Each event kept goes out at its tick with an explicit status.
    auto emit = [&](const uint8_t* event, size_t size) {
      if (tick > kMaxPlayerTick) return;
      ++info->kept;
      info->eventTicks.push_back(tick);
      PutVarLen(out, static_cast<uint32_t>(tick - written));
      written = tick;
      out.insert(out.end(), event, event + size);
    };
    uint8_t status = 0;
    size_t p = begin;
    auto varLen = [&](uint32_t* out) {
      uint32_t v = 0;
      for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = d[p++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
          *out = v;
          return true;
        }
      }
      return false;
    };
    while (p < end) {
      if (++events > kMaxEvents) return kMidiTooManyEvents;
      if (events % kEventsBetweenLooks == 0 && Process_EndPending()) return kMidiEnded;
      uint32_t delta = 0;
      if (!varLen(&delta)) break;
      tick += delta;
      if (p >= end) break;
      uint8_t b = d[p];
      if (b == 0xFF) {
        if (p + 2 > end) break;
        const uint8_t type = d[p + 1];
        p += 2;
        uint32_t len = 0;
        if (!varLen(&len) || len > end - p) break;
        const int tempo = type == 0x51 && len == 3 ? static_cast<int>(Be(&d[p], 3)) : 0;
        // A tempo of 0 would stop the song's clock: it is no tempo.
        if (tempo > 0 && !timeCode) {
          info->tempos.push_back({tick, tempo});
          const uint8_t event[] = {0xFF, 0x51, 0x03, d[p], d[p + 1], d[p + 2]};
          emit(event, sizeof event);
        }
        p += len;
        if (type == 0x2F) break;
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        ++p;
        uint32_t len = 0;
        if (!varLen(&len) || len > end - p) break;
        if (b == 0xF0 && len > 0) {
          std::vector<uint8_t> event = {0xF0};
          PutVarLen(event, len);
          event.insert(event.end(), d.data() + p, d.data() + p + len);
          emit(event.data(), event.size());
          ++voiceEvents;
        }
        p += len;
        continue;
      }
      if (b & 0x80) {
        if (b > 0xEF) break;  // a system message has no place in a file
        status = b;
        ++p;
      } else if (!status) {
        break;  // running status without a status
      }
      const int kind = status & 0xF0;
      const size_t size = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      if (p + size > end || d[p] > 0x7F || (size == 2 && d[p + 1] > 0x7F)) break;
      if (kind == 0x90 && d[p + 1] != 0) ++info->notes;
      const uint8_t event[] = {status, d[p], size == 2 ? d[p + 1] : uint8_t{0}};
      emit(event, 1 + size);
      ++voiceEvents;
      p += size;
    }
    info->totalTicks = std::max(info->totalTicks, tick);
    const uint8_t endOfTrack[] = {0xFF, 0x2F, 0x00};
    tick = std::min(tick, kMaxPlayerTick);
    emit(endOfTrack, sizeof endOfTrack);
    tracks.push_back(std::move(out));
  }
  if (info->tracks == 0 || voiceEvents == 0) return kMidiNotSmf;
  std::stable_sort(info->tempos.begin(), info->tempos.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(info->eventTicks.begin(), info->eventTicks.end());
  info->eventTicks.erase(std::unique(info->eventTicks.begin(), info->eventTicks.end()), info->eventTicks.end());
  const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  playable->assign(header, header + sizeof header);
  PutBe(*playable, tracks.size() == 1 ? 0 : 1, 2);
  PutBe(*playable, static_cast<uint32_t>(tracks.size()), 2);
  PutBe(*playable, static_cast<uint32_t>(timeCode ? timeCode : division), 2);
  for (const std::vector<uint8_t>& track : tracks) {
    const uint8_t id[] = {'M', 'T', 'r', 'k'};
    playable->insert(playable->end(), id, id + 4);
    PutBe(*playable, static_cast<uint32_t>(track.size()), 4);
    playable->insert(playable->end(), track.begin(), track.end());
  }
  return 0;
}

// Milliseconds at a tick, through the tempo changes before it.
double TicksToMs(const SmfInfo& info, int64_t ticks) {
  if (info.division < 0) {
    const int fps = -(info.division >> 8), perFrame = info.division & 0xFF;
    return fps > 0 && perFrame > 0 ? ticks * 1000.0 / (fps * perFrame) : 0;
  }
  double ms = 0;
  int64_t at = 0;
  int tempo = 500000;
  for (const auto& [tick, us] : info.tempos) {
    if (tick >= ticks) break;
    ms += (tick - at) * tempo / 1000.0 / info.division;
    at = tick;
    tempo = us;
  }
  return ms + (ticks - at) * tempo / 1000.0 / info.division;
}

// Milliseconds as the records give them: a song too long for them reads as the longest.
int32_t RecordMs(const SmfInfo& info, int64_t ticks) {
  return static_cast<int32_t>(std::clamp(TicksToMs(info, ticks), 0.0, double{INT32_MAX}));
}

int64_t MsToTicks(const SmfInfo& info, double ms) {
  int64_t lo = 0, hi = info.totalTicks;
  if (ms <= 0) return 0;
  if (TicksToMs(info, hi) <= ms) return hi;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (TicksToMs(info, mid) < ms) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The mix is loud enough beside the game's own sounds at full volume; the library's master
// volume -127..0 scales it on an amplitude line (-127 silent, -12 the game's 100 %).
constexpr float kBaseGain = 0.4f;

// What the game sets and reads every frame (volume, tempo, pitch, pause, the player's status)
// never takes the layer's lock: the mix holds it while it renders, and a render may read a
// program's samples from the font (tens of milliseconds). Settings are kept here and taken in by
// the next render; the status is the one the last render or change left.
struct Status {
  bool playing = false;
  int current = 0, ms = 0, tick = 0;
};

struct State {
  std::recursive_mutex lock;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
  bool hasFont = false;
  int rate = 44100;
  std::map<int, Song> songs;
  // What songs hold is taken from the account the owner of the list sets (none: not counted).
  int (*take)(long long bytes) = nullptr;
  void (*give)(long long bytes) = nullptr;
  int current = 0;  // list number of the song loaded in the player, 0 none
  std::atomic<bool> paused{false};
  std::atomic<bool> hasSong{false};  // a player or a song waiting for the font: what a pause holds
  std::atomic<float> tempo{1.0f};
  std::atomic<int> volume{-12};
  std::atomic<int> masterPitch{0};
  int keyShift = 0;
  // What the synthesizer and the player last took in.
  int gainVolume = INT_MIN;
  float playerTempo = 0;
  // Play and stop asked for while a render held the lock, run by whoever holds it next, in order,
  // before anything else. Under `statusLock`, which is held only to copy or change these.
  struct Command {
    bool play = false;
    int listNumber = 0, startMs = 0, keyShift = 0;
  };
  std::mutex statusLock;
  Status status;
  std::deque<Command> queued;
  std::atomic<bool> anyQueued{false};
  std::vector<int> listed;  // the list's numbers, for a play that cannot wait to look
  bool usable = false;      // a synthesizer is there or on its way
  bool holdNotes = false;
  std::string fontPath;
  // A sound font chosen that did not load and why, until SMP4TakeSoundFontFailure takes them
  // (under `statusLock`); the one being read.
  std::string failedFont, failure;
  std::string loadingFont;
  // The synthesizer is made and its sound font read on a thread of their own; a song asked for in
  // that time starts once they are in.
  struct Made {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool fontRead = false;
  };
  std::shared_future<Made> fontLoad;
  // A load started by SMP4PrepareDevice, at this rate, that no open has taken yet.
  bool prepared = false;
  int preparedRate = 0;
  struct {
    bool asked = false;
    int startMs = 0, keyShift = 0;
  } pending;
  // The process is ending: renders are refused.
  bool ended = false;
};

State& S();

// At the process's end the lock is taken from the mix and renders are refused from then on: the
// sound thread that pulls the mix may still be running, and the layer's data is never freed. A
// load still running is waited for, and what it made is kept as an adopted one would be (never
// deleted after the library's own ends may have run).
void EndOfProcess() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  s.ended = true;
  if (!s.fontLoad.valid()) return;
  const State::Made made = s.fontLoad.get();
  s.fontLoad = {};
  s.settings = made.settings;
  s.synth = made.synth;
}

// Never destroyed: a render may come on another thread while the process ends.
State& S() {
  static State* const s = [] {
    State* made = new State;
    std::atexit(EndOfProcess);
    return made;
  }();
  return *s;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the failure of a sound font for the caller to tell.
void Failed(const std::string& font, const std::string& why) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.statusLock);
  s.failedFont = font;
  s.failure = why;
}

// Whether the sound font at `path` opens and starts as a SoundFont 2 file ("RIFF", its size,
// "sfbk"); when not, the failure is kept and false returned. A file the system lets be looked at
// but not read (the kernel's wall, its permissions) is found here, not by a silent synthesizer.
bool Readable(const std::string& path) {
  // A folder, a pipe or a device holds no font: it is named for what it is, not for the error its
  // reading would give (behind the kernel's wall, "Permission denied").
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    Failed(path, S_ISDIR(st.st_mode)    ? "it is a folder, not a file"
                 : S_ISFIFO(st.st_mode) ? "it is a named pipe (FIFO), not a file"
                                        : "it is a device or a socket, not a file");
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Failed(path, std::strerror(errno));
    return false;
  }
  char head[12];
  const ssize_t n = pread(fd, head, sizeof head, 0);
  close(fd);
  if (n == sizeof head && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "sfbk", 4) == 0) return true;
  Failed(path, "it is no SoundFont 2 file");
  return false;
}

// The sound font to load: the one set, else the one VZ_SOUNDFONT names, else the first installed.
// One named that does not load is told, and the installed one is taken instead.
std::string FindSoundFont() {
  const std::string& chosen = S().fontPath;
  if (chosen == "-") return "";
  if (!chosen.empty()) return FileExists(chosen) && Readable(chosen) ? chosen : "";
  if (const char* env = std::getenv("VZ_SOUNDFONT"); env && *env && Readable(env)) return env;
  for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                        "/usr/share/soundfonts/default.sf2", "/usr/share/soundfonts/FluidR3_GM.sf2"})
    if (FileExists(p) && Readable(p)) return p;
  return "";
}

bool FontLoading() { return S().fontLoad.valid(); }

void ApplyGain() {
  State& s = S();
  if (!s.synth || FontLoading()) return;
  s.gainVolume = s.volume;
  const float factor = std::clamp((s.gainVolume + 127) / 114.3f, 0.0f, 1.25f);
  fluid_synth_set_gain(s.synth, kBaseGain * factor);
}

// The settings kept since the last render, taken in before the next (with the lock held).
void TakeSettings() {
  State& s = S();
  if (s.volume != s.gainVolume) ApplyGain();
  if (s.player && s.tempo != s.playerTempo) {
    s.playerTempo = s.tempo;
    fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.playerTempo);
  }
}

// Leaves the status for the callers that read it without the lock (with the lock held).
void PublishStatus() {
  State& s = S();
  Status now;
  if (s.pending.asked) {
    now.playing = true;
    now.current = s.current;
    const auto song = s.songs.find(s.current);
    if (song != s.songs.end() && s.pending.startMs > 0) {
      now.tick = static_cast<int32_t>(std::min<int64_t>(MsToTicks(song->second.info, s.pending.startMs), INT32_MAX));
      now.ms = RecordMs(song->second.info, now.tick);
    }
  } else if (s.player && s.current) {
    now.playing = true;
    now.current = s.current;
    now.tick = std::max(0, fluid_player_get_current_tick(s.player));
    const auto song = s.songs.find(s.current);
    if (song != s.songs.end()) now.ms = RecordMs(song->second.info, now.tick);
  }
  std::lock_guard<std::mutex> guard(s.statusLock);
  s.listed.clear();
  for (const auto& song : s.songs) s.listed.push_back(song.first);
  s.usable = s.synth || FontLoading();
  // A play or stop still queued has left the status it will make.
  if (!s.queued.empty()) return;
  s.hasSong = s.player || s.pending.asked;
  s.status = now;
}

int PlayLocked(int listNumber, int startMs, int keyShift, bool resetPause);
void StopPlayer(bool resetPause = true);

// With the lock held: the plays and stops queued meanwhile, in order. The pause was settled when
// each was asked for.
void RunQueued() {
  State& s = S();
  for (;;) {
    State::Command c;
    {
      std::lock_guard<std::mutex> guard(s.statusLock);
      if (s.queued.empty()) {
        s.anyQueued = false;
        return;
      }
      c = s.queued.front();
      s.queued.pop_front();
    }
    if (c.play) PlayLocked(c.listNumber, c.startMs, c.keyShift, false);
    else StopPlayer(false);
  }
}

// Lets go of the lock, leaving the status; a command queued just before is run first, by this
// thread or by the one that queued it.
void Release() {
  State& s = S();
  for (;;) {
    RunQueued();
    PublishStatus();
    s.lock.unlock();
    if (!s.anyQueued || !s.lock.try_lock()) return;
  }
}

// The layer's lock for an entry that may change the player: what was queued runs first, and the
// status is left on the way out.
class Entry {
 public:
  Entry() {
    S().lock.lock();
    RunQueued();
  }
  ~Entry() { Release(); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
};

// For a play or stop: runs it now when nobody holds the lock, else queues it and leaves the status
// it will make. Returns false when queued.
bool RunNowOrQueue(const State::Command& c, const Status& after) {
  State& s = S();
  if (s.lock.try_lock()) {
    RunQueued();
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(s.statusLock);
    s.queued.push_back(c);
    s.anyQueued = true;
    s.paused = false;
    s.hasSong = after.playing;
    s.status = after;
  }
  // The holder may have let go meanwhile.
  if (s.lock.try_lock()) Release();
  return false;
}

// Notes of the song go through here so that the key shift applies (the drum channel keeps its
// keys); everything else goes to the synthesizer as it stands.
int OnEvent(void*, fluid_midi_event_t* event) {
  State& s = S();
  const int type = fluid_midi_event_get_type(event);
  const int channel = fluid_midi_event_get_channel(event);
  const int shift = s.keyShift + s.masterPitch;
  if (s.holdNotes && (type == 0x90 || type == 0x80)) return FLUID_OK;
  if ((type == 0x90 || type == 0x80) && channel != 9 && shift != 0) {
    const int key = fluid_midi_event_get_key(event) + shift;
    if (key < 0 || key > 127) return FLUID_OK;
    const int velocity = fluid_midi_event_get_velocity(event);
    if (type == 0x90 && velocity > 0) return fluid_synth_noteon(s.synth, channel, key, velocity);
    fluid_synth_noteoff(s.synth, channel, key);
    return FLUID_OK;
  }
  return fluid_synth_handle_midi_event(s.synth, event);
}

void StopPlayer(bool resetPause) {
  State& s = S();
  if (s.player) {
    fluid_player_stop(s.player);
    delete_fluid_player(s.player);
    s.player = nullptr;
  }
  if (s.synth && !FontLoading()) {
    fluid_synth_all_sounds_off(s.synth, -1);
    fluid_synth_system_reset(s.synth);
  }
  s.current = 0;
  if (resetPause) s.paused = false;
  s.pending.asked = false;
}

int StartPlayer(int listNumber, int startMs, int keyShift);

// Takes the loaded font in (with the lock held) once its load has ended, or at once waiting for
// it, and starts the song asked for meanwhile.
void FinishFontLoad(bool wait) {
  State& s = S();
  if (!s.fontLoad.valid()) return;
  if (!wait && s.fontLoad.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  const State::Made made = s.fontLoad.get();
  s.fontLoad = {};
  s.settings = made.settings;
  s.synth = made.synth;
  s.hasFont = made.synth && made.fontRead;
  if (made.synth && !made.fontRead) Failed(s.loadingFont, "FluidSynth cannot read it");
  ApplyGain();
  if (s.pending.asked) {
    s.pending.asked = false;
    // A pause asked for meanwhile holds (the start leaves the flag, which a pause sets unlocked).
    StartPlayer(s.current, s.pending.startMs, s.pending.keyShift);
  }
}

// Gives back what a song of the list held (with the layer's lock held).
void ForgetSong(std::map<int, Song>::iterator song) {
  State& s = S();
  if (song->second.charge > 0 && s.give) s.give(song->second.charge);
  s.songs.erase(song);
}

int AddSong(const Bytes& data, int listNumber) {
  Song song;
  if (const int parsed = ParseSmf(data, &song.info, &song.data); parsed != 0) return parsed;
  // The song's own copy and figures, and the player's copy and events while it plays it: what one
  // song takes is counted while it is in the list.
  const int64_t bytes = static_cast<int64_t>(song.data.capacity()) * 2 +
                        static_cast<int64_t>(song.info.eventTicks.capacity() * sizeof(int64_t)) +
                        static_cast<int64_t>(song.info.tempos.capacity() * sizeof(song.info.tempos[0])) +
                        song.info.kept * kPlayerEventBytes;
  Entry guard;
  State& s = S();
  if (s.take) {
    if (!s.take(bytes)) return kMidiNoRoom;
    song.charge = bytes;
  }
  if (s.current == listNumber) StopPlayer();
  if (const auto old = s.songs.find(listNumber); old != s.songs.end()) ForgetSong(old);
  s.songs[listNumber] = std::move(song);
  return 0;
}

int AddSongFromFile(const std::string& path, int listNumber) {
  // Found as every file function finds a name: below the game folder never through a link out.
  DWORD error = 0;
  const int fd = Path_OpenRead(path, &error);
  if (fd < 0) return -1;
  // Measured before it is read.
  struct stat st;
  const bool file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!file || st.st_size > kMaxFileBytes) {
    close(fd);
    return file ? kMidiTooLarge : kMidiNotSmf;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || bytes.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileBytes)) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  close(fd);
  return AddSong(Bytes{bytes.data(), bytes.size()}, listNumber);
}

void Quiet(int, const char*, void*) {}

}  // namespace

int SMP4TakeSoundFontFailure(char* font, int fontSize, char* why, int whySize) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.statusLock);
  if (s.failedFont.empty()) return 0;
  const auto put = [](const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  };
  put(s.failedFont, font, fontSize);
  put(s.failure, why, whySize);
  s.failedFont.clear();
  s.failure.clear();
  return 1;
}

void Midi_SetSoundFontPath(const char* path) {
  Entry guard;
  S().fontPath = path ? path : "";
}

int Midi_MasterVolume() { return S().volume; }

namespace {
std::atomic<void (*)()> g_renderObserver{nullptr};
}  // namespace

void Midi_SetRenderObserver(void (*observer)()) { g_renderObserver = observer; }

int SMP4SetOutputRate(int rate) {
  Entry guard;
  if (rate < 8000 || rate > 192000) return -1;
  S().rate = rate;
  return 0;
}

namespace {

// The synthesizer's settings: the layer's rate, timing by the samples rendered.
fluid_settings_t* MakeSettings(int rate) {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, Quiet, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", rate);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "synth.threadsafe-api", 0);  // the layer's lock serialises calls
  // A General MIDI font is large: its samples are read when a song's programs first ask for them.
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  return settings;
}

// The synthesizer library, the synthesizer and its font, made on a thread of their own.
void StartFontLoad(const std::string& font) {
  State& s = S();
  const int rate = s.rate;
  s.hasFont = false;
  s.loadingFont = font;
  s.fontLoad = std::async(std::launch::async, [rate, font] {
                 State::Made made;
                 if (!FluidLibrary() || !(made.settings = MakeSettings(rate))) return made;
                 made.synth = new_fluid_synth(made.settings);
                 made.fontRead = made.synth && fluid_synth_sfload(made.synth, font.c_str(), 1) != FLUID_FAILED;
                 return made;
               }).share();
}

}  // namespace

int SMP4PrepareDevice(int rate) {
  State& s = S();
  Entry guard;
  if (s.synth || FontLoading()) return 0;
  if (SMP4SetOutputRate(rate) != 0) return -1;
  const std::string font = FindSoundFont();
  if (font.empty()) return 1;
  StartFontLoad(font);
  s.prepared = true;
  s.preparedRate = rate;
  return 0;
}

int SMP4OpenDevice(int, void*) {
  State& s = S();
  Entry guard;
  if (s.prepared) {
    s.prepared = false;
    // Read for another rate than this open's: made again.
    if (s.preparedRate != s.rate) {
      const int rate = s.rate;
      SMP4CloseDevice();
      s.rate = rate;
    }
  }
  if (s.synth || FontLoading()) return s.hasFont || FontLoading() ? 0 : 1;
  const std::string font = FindSoundFont();
  s.hasFont = false;
  if (!font.empty()) {
    // Opening the device does not wait for the synthesizer library, the synthesizer and its font:
    // the game's start goes on meanwhile.
    StartFontLoad(font);
    return 0;
  }
  if (!FluidLibrary() || !(s.settings = MakeSettings(s.rate))) return -1;
  s.synth = new_fluid_synth(s.settings);
  if (!s.synth) {
    delete_fluid_settings(s.settings);
    s.settings = nullptr;
    return -1;
  }
  ApplyGain();
  return 1;
}

int SMP4CloseDevice() {
  State& s = S();
  Entry guard;
  FinishFontLoad(true);
  s.prepared = false;
  StopPlayer();
  if (s.synth) delete_fluid_synth(s.synth);
  if (s.settings) delete_fluid_settings(s.settings);
  s.synth = nullptr;
  s.settings = nullptr;
  s.hasFont = false;
  s.gainVolume = INT_MIN;
  return 0;
}

int SMP4AddDlsW(const char16_t* path) { return path ? SMP4AddDlsA(Utf16ToUtf8(path).c_str()) : -1; }

int SMP4AddDlsA(const char* path) {
  State& s = S();
  Entry guard;
  FinishFontLoad(true);
  if (!s.synth || !path || fluid_synth_sfload(s.synth, path, 1) == FLUID_FAILED) return -1;
  s.hasFont = true;
  return 0;
}

// A play or stop asked for while the mix renders (perhaps reading a program's samples) does not
// wait for it: it runs as the render lets go of the lock, when it would have run had it waited.
int SMP4Play(int, int listNumber, int startMs, int, int keyShift) {
  State& s = S();
  if (!s.lock.try_lock()) {
    // The mix holds the lock: the song is looked for in the list it left (the list changes only
    // under the lock), and queued.
    {
      std::lock_guard<std::mutex> guard(s.statusLock);
      if (!s.usable || std::find(s.listed.begin(), s.listed.end(), listNumber) == s.listed.end()) return -1;
    }
    Status after;
    after.playing = true;
    after.current = listNumber;
    after.ms = std::max(0, startMs);
    if (!RunNowOrQueue({true, listNumber, startMs, keyShift}, after)) return 0;
  } else {
    RunQueued();
  }
  const int result = PlayLocked(listNumber, startMs, keyShift, true);
  Release();
  return result;
}

namespace {

int PlayLocked(int listNumber, int startMs, int keyShift, bool resetPause) {
  State& s = S();
  FinishFontLoad(false);
  if ((!s.synth && !FontLoading()) || s.songs.find(listNumber) == s.songs.end()) return -1;
  StopPlayer(resetPause);
  if (FontLoading()) {
    s.current = listNumber;
    s.pending = {true, startMs, keyShift};
    return 0;
  }
  return StartPlayer(listNumber, startMs, keyShift);
}

int StartPlayer(int listNumber, int startMs, int keyShift) {
  State& s = S();
  auto song = s.songs.find(listNumber);
  if (song == s.songs.end()) return -1;
  s.player = new_fluid_player(s.synth);
  if (!s.player) return -1;
  fluid_player_set_playback_callback(s.player, OnEvent, nullptr);
  if (fluid_player_add_mem(s.player, song->second.data.data(), song->second.data.size()) != FLUID_OK) {
    delete_fluid_player(s.player);
    s.player = nullptr;
    return -1;
  }
  // The player plays the song once: the render starts it again (see RenderSong).
  s.playerTempo = s.tempo;
  fluid_player_set_tempo(s.player, FLUID_PLAYER_TEMPO_INTERNAL, s.playerTempo);
  s.keyShift = keyShift;
  s.current = listNumber;
  fluid_player_play(s.player);
  if (startMs > 0) {
    // The player takes its file in at its first tick and forgets a seek asked for before: a
    // moment is rendered with the notes held back (controllers and programs go through), then
    // the seek is asked for.
    int16_t scratch[2 * 64];
    s.holdNotes = true;
    fluid_synth_write_s16(s.synth, 64, scratch, 0, 2, scratch, 1, 2);
    s.holdNotes = false;
    fluid_player_seek(s.player, static_cast<int>(MsToTicks(song->second.info, startMs)));
  }
  return 0;
}

}  // namespace

int SMP4Stop(int) {
  if (RunNowOrQueue({}, Status())) {
    StopPlayer();
    Release();
  }
  return 0;
}

// The calls below take no lock: the game makes them every frame (see Status).

int SMP4Pause() {
  if (S().hasSong) S().paused = true;
  return 0;
}

int SMP4Restart() {
  S().paused = false;
  return 0;
}

int SMP4SetMasterTempo(float factor) {
  if (!(factor > 0.0f) || factor > 100.0f) return -1;
  S().tempo = factor;
  return 0;
}

int SMP4SetMasterVolume(int volume) {
  S().volume = volume;
  return 0;
}

int SMP4SetMasterPitch(int semitones) {
  S().masterPitch = std::clamp(semitones, -48, 48);
  return 0;
}

int SMP4GetPlayerStatus(void* record) {
  State& s = S();
  if (!record) return -1;
  Status now;
  {
    std::lock_guard<std::mutex> guard(s.statusLock);
    now = s.status;
  }
  const int32_t r[5] = {now.playing ? (s.paused ? 2 : 1) : 0, now.current, now.ms, now.tick,
                        static_cast<int32_t>(std::lround(s.tempo * 100))};
  std::memcpy(record, r, sizeof r);
  return 0;
}

int SMP4AddListFromFileW(const char16_t* path, int, int listNumber) {
  return path ? AddSongFromFile(Utf16ToUtf8(path), listNumber) : -1;
}

int SMP4AddListFromFileA(const char* path, int, int listNumber) {
  return path ? AddSongFromFile(path, listNumber) : -1;
}

int SMP4AddListFromMemory(const void* image, int size, int, int listNumber) {
  if (!image || size <= 0) return -1;
  return AddSong(Bytes{static_cast<const uint8_t*>(image), static_cast<size_t>(size)}, listNumber);
}

int SMP4DeleteListItem(int listNumber) {
  State& s = S();
  Entry guard;
  if (s.current == listNumber) StopPlayer();
  const auto song = s.songs.find(listNumber);
  if (song == s.songs.end()) return -1;
  ForgetSong(song);
  return 0;
}

int SMP4ClearList() {
  State& s = S();
  Entry guard;
  StopPlayer();
  while (!s.songs.empty()) ForgetSong(s.songs.begin());
  return 0;
}

int SMP4SetMemoryAccount(int (*take)(long long bytes), void (*give)(long long bytes)) {
  State& s = S();
  Entry guard;
  s.take = take;
  s.give = give;
  return 0;
}

int SMP4EnumList(int* numbers, int capacity) {
  State& s = S();
  Entry guard;
  int i = 0;
  for (const auto& entry : s.songs)
    if (numbers && i < capacity) numbers[i++] = entry.first;
  return static_cast<int>(s.songs.size());
}

int SMP4GetSmfInformation(int listNumber, void* record) {
  State& s = S();
  Entry guard;
  auto song = s.songs.find(listNumber);
  if (!record || song == s.songs.end()) return -1;
  const SmfInfo& info = song->second.info;
  int32_t r[9] = {info.format,
                  RecordMs(info, info.totalTicks),
                  info.tracks,
                  info.division,
                  static_cast<int32_t>(std::min<int64_t>(info.totalTicks, INT32_MAX)),
                  info.notes,
                  info.tempos.empty() ? 500000 : info.tempos.front().second,
                  0,
                  0};
  std::memcpy(record, r, sizeof r);
  return 0;
}

namespace {

// The synthesizer's player plays a song once, and the render starts it again from its beginning
// when it has reached its end: at most once a render, so that a render's work stays bounded
// however short the song, and never a song without length, which plays once and stops. The end
// is looked for after every block of the synthesizer's own size, where the player's own loop
// would find it (the player itself holds a song's end a while for the notes to ring out).
constexpr int kSynthBlock = 64;

// Whole blocks that surely end before the player reaches tick `end` or the song's next event, at
// the fastest tempo of the song and with margins for the player's rounding; 0 when unsure. They
// are rendered in one call (a call a block costs the synthesizer about 4 % more): the synthesizer
// runs the player for every block of a call before it renders them, so an event inside them
// would sound from the call's first block, and an end inside them would be found late.
int BlocksBeforeEvent(const State& s, const SmfInfo& info, int64_t end) {
  double rate = 0;
  if (info.division <= 0 || !(s.playerTempo > 0) ||
      fluid_settings_getnum(s.settings, "synth.sample-rate", &rate) != FLUID_OK || !(rate > 0))
    return 0;
  int fastest = 500000;  // microseconds a quarter, before the first tempo change
  for (const auto& [tick, us] : info.tempos) fastest = std::min(fastest, us);
  if (fastest <= 0) return 0;
  const int64_t now = fluid_player_get_current_tick(s.player);
  const auto next = std::upper_bound(info.eventTicks.begin(), info.eventTicks.end(), now);
  const int64_t limit = next == info.eventTicks.end() ? end : std::min(end, *next);
  const int64_t ticks = limit - now - 4 - static_cast<int64_t>(info.tempos.size());
  if (ticks <= 0) return 0;
  const double msPerTick = fastest / 1000.0 / info.division / s.playerTempo;
  const double frames = (static_cast<double>(ticks) * msPerTick - 4) * rate / 1000.0;
  return frames > 2.0 * kSynthBlock ? static_cast<int>(std::min(frames / kSynthBlock, 1e6)) - 2 : 0;
}

void RenderSong(int16_t* frames, int count) {
  State& s = S();
  bool restarted = false;
  int ahead = 0;  // blocks known to end before the song's next event or end (the first block plays
                  // alone: a seek asked for before the render is taken in there)
  for (int done = 0; done < count;) {
    const int n = ahead > 1 ? static_cast<int>(std::min<int64_t>(count - done, int64_t{ahead} * kSynthBlock))
                            : std::min(count - done, kSynthBlock);
    ahead = 0;
    fluid_synth_write_s16(s.synth, n, frames + 2 * done, 0, 2, frames + 2 * done, 1, 2);
    done += n;
    if (!s.player) continue;
    const auto song = s.songs.find(s.current);
    if (song == s.songs.end()) continue;
    const int64_t end = std::min(song->second.info.totalTicks, kMaxPlayerTick);
    if (fluid_player_get_current_tick(s.player) < end && fluid_player_get_status(s.player) != FLUID_PLAYER_DONE) {
      ahead = BlocksBeforeEvent(s, song->second.info, end);
      continue;
    }
    const bool loops = RecordMs(song->second.info, end) > 0;
    if (loops && restarted) continue;  // again at the next render
    const int listNumber = s.current, keyShift = s.keyShift;
    StopPlayer(false);
    if (loops) {
      StartPlayer(listNumber, 0, keyShift);
      restarted = true;
    }
  }
}

}  // namespace

int SMP4Render(int16_t* frames, int count) {
  State& s = S();
  s.lock.lock();
  if (!s.ended && s.pending.asked && s.fontLoad.valid()) {
    // A song waits for the font: its sound waits with it (not the callers of the other entries),
    // so that it starts at its beginning.
    const auto load = s.fontLoad;
    Release();  // a play or stop queued meanwhile runs now, not after the font
    load.wait();
    s.lock.lock();
  }
  if (s.ended) {
    s.lock.unlock();
    return -1;
  }
  RunQueued();
  FinishFontLoad(false);
  TakeSettings();
  if (void (*observer)() = g_renderObserver) observer();
  int result = 0;
  if (!frames || count < 0 || (!s.synth && !FontLoading())) result = -1;
  // A command queued during this render clears the pause it undoes: the paused song stays silent
  // until the command runs (paused is read first, the queue flag being set before it is cleared).
  else if (FontLoading() || !s.player || s.paused || s.anyQueued || !s.hasFont) std::memset(frames, 0, static_cast<size_t>(count) * 4);
  else RenderSong(frames, count);
  Release();
  return result;
}

}  // namespace vzplat
