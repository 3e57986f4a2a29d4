// A 3-minute General MIDI song (nine instruments and drums, made here) rendered at 48 kHz through
// the MIDI layer into the library's mixer as the game plays it (a fed soft-sound player pulled
// from the silent output in 10 ms blocks), beside FluidSynth rendering the same file to memory on
// its own with the same settings. Counter: times real time. Then the sound manager's per-frame
// update with 30 sounds loaded (music and background sound in a fade, 28 sound effects queued on
// channels): its time is the time of one frame's update.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../common/BenchRates.h"
#include "../../tests/TempFolder.h"
#include "Database.h"
#include "DatabaseWriter.h"
#include "Globals.h"
#include "shell/App.h"
#include "VzLog.h"
#include "VzSound.h"
#include "interpreter/CommandInterpreter.h"
#include "presentation/SoundManager.h"
#include "presentation/SystemState.h"
#include "shell/GameIni.h"
#include "vzplat/Audio.h"
#include "vzplat/Midi.h"

namespace {

// Both renderers and every buffer use this rate. Rendering goes in blocks of kRate / 100 = 480
// frames, so the rate must divide by 100 or the blocks would fall short of a full second.
constexpr int kRate = 48000;
// The song needs 360 beats, or 90 bars of 2 s, for this length. Keep it a multiple of 10, since
// the paired run cuts it into kSeconds / 10 = 18 turns.
constexpr int kSeconds = 180;

// A Standard MIDI File, format 0, 480 ticks a quarter at 120 beats a minute: chords on strings and
// organ, a piano arpeggio, bass, a flute and a brass melody, guitar, choir pads and drums.
std::vector<uint8_t> MakeSong() {
  // Ticks are absolute here, so notes can be added in any order; they become delta times when the
  // track is written. A program change leaves b unused.
  struct Event {
    uint32_t tick;
    uint8_t status, a, b;
  };
  std::vector<Event> events;
  const int programs[9] = {48, 19, 0, 33, 73, 61, 25, 52, 11};
  // Program changes go in first at tick 0, so the stable sort keeps them ahead of the first notes.
  // Channel 9 gets none: General MIDI reserves it for drums.
  for (int c = 0; c < 9; ++c) events.push_back({0, static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(programs[c]), 0});
  auto note = [&](int channel, uint32_t at, uint32_t length, int key, int velocity) {
    events.push_back({at, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)});
    events.push_back({at + length, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0});
  };
  const int roots[4] = {60, 57, 65, 67};
  const int beats = kSeconds * 2;
  // A bar is 4 x 480 = 1920 ticks. The last of the 90 starts at tick 170,880, and its chords are
  // released at 172,780, about 179.98 s in, so notes fill the whole rendered time.
  for (int bar = 0; bar * 4 < beats; ++bar) {
    const uint32_t t = static_cast<uint32_t>(bar) * 1920;
    const int r = roots[bar % 4];
    // Each chord is a major triad (root, +4, +7). It lasts 1900 of the bar's 1920 ticks, so a key
    // is released before the next bar can strike it again.
    for (int k : {0, 4, 7}) note(0, t, 1900, r + k, 70), note(1, t, 1900, r + k - 12, 50), note(7, t, 1900, r + k + 12, 40);
    // The offsets for i % 4 are 0, 4, 7 and 12: the third is 2 * 4 - 1 = 7, the fourth is the
    // octave.
    for (int i = 0; i < 8; ++i) note(2, t + i * 240u, 230, r + (i % 4 == 3 ? 12 : (i % 4) * 4 - (i % 4 == 2)), 80);
    for (int i = 0; i < 4; ++i) note(3, t + i * 480u, 460, r - 24 + (i == 2 ? 7 : 0), 90);
    for (int i = 0; i < 4; ++i) note(4, t + i * 480u, 440, r + 12 + ((bar + i) % 5) * 2, 75);
    note(5, t + 960, 900, r + 7, 70);
    for (int i = 0; i < 4; ++i) note(6, t + i * 480u + 240, 200, r + 4, 60);
    note(8, t, 300, r + 19, 60);
    // Eight steps of 240 ticks: key 42 sounds on each, key 36 on steps 0 and 4, key 38 on steps 2
    // and 6, which are closed hi-hat, bass drum and snare in General MIDI.
    for (int i = 0; i < 8; ++i) {
      note(9, t + i * 240u, 100, 42, 70);
      if (i % 4 == 0) note(9, t + i * 240u, 100, 36, 100);
      if (i % 4 == 2) note(9, t + i * 240u, 100, 38, 95);
    }
  }
  // The delta times below are unsigned differences, so a tick smaller than the one before it would
  // wrap to a huge delay. The sort must be stable to keep the instruments set before the notes at
  // tick 0.
  std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) { return x.tick < y.tick; });
  std::vector<uint8_t> track;
  // Writes a variable-length quantity: groups of 7 bits are collected low first and written high
  // first, with the top bit set on all but the last byte. 480 gives 0x60 and 0x03, written as 0x83
  // 0x60. Five bytes are enough for 32 bits.
  auto vlq = [&](uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    // The test comes after the first byte, so that a delta of 0 still writes one byte.
    do bytes[n++] = static_cast<uint8_t>(v & 0x7F), v >>= 7;
    while (v);
    while (n-- > 0) track.push_back(static_cast<uint8_t>(bytes[n] | (n ? 0x80 : 0)));
  };
  vlq(0);
  track.insert(track.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000 us a quarter
  uint32_t last = 0;
  for (const Event& e : events) {
    vlq(e.tick - last);
    last = e.tick;
    track.push_back(e.status);
    track.push_back(e.a);
    // A program change has a single data byte; a second one would be read as the next event's
    // delta time and put the rest of the track out of step.
    if ((e.status & 0xF0) != 0xC0) track.push_back(e.b);
  }
  vlq(0);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  // The header chunk holds 6 bytes: format 0, one track, and 0x01E0 = 480 ticks a quarter.
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  // The track length is big-endian and counts the end-of-track event, so it can be written only
  // once the track is complete.
  for (int shift : {24, 16, 8, 0}) file.push_back(static_cast<uint8_t>(track.size() >> shift));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// Built at the first call and kept until the program ends, so both paths play the same bytes and
// pointers into them stay valid.
const std::vector<uint8_t>& Song() {
  static const std::vector<uint8_t> song = MakeSong();
  return song;
}

// Returns the first of the paths that exists, or an empty string, on which the song benchmarks
// skip themselves.
std::string SoundFont() {
  for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
    if (std::filesystem::exists(p)) return p;
  return "";
}

// Items are sample frames, so an item rate divided by kRate is the real-time factor, as main
// computes it. One iteration in 2 s gives 8,640,000 / 2 / 48,000 = 90, the same as the counter's
// 180 / 2.
void RealTimeCounter(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kSeconds} * kRate);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// The game's path: the MIDI library loaded by the sound manager, the song registered and played at
// the game's 100 % (-12), the mixer pulled as the sound stream would pull it.
class LayerPath {
 public:
  // The silent output is chosen before the library starts and dropped after it shuts down. The
  // song is registered under number 1, which Start plays.
  LayerPath() {
    vzplat::AudioFormat format{2, kRate, 16, 16, false};
    vzplat::Audio_UseNullOutput(&format);
    VuZor::Sound_Startup();
    GameSound_LoadMidiLibrary(0);
    GameSound_MidiAddFromMemory(Song().data(), static_cast<int32_t>(Song().size()), 1);
  }
  ~LayerPath() {
    GameSound_UnloadMidiLibrary();
    VuZor::Sound_Shutdown();
    vzplat::Audio_UseNullOutput(nullptr);
  }
  void Start() {
    GameSound_MidiSetVolume(-12);
    GameSound_MidiPlay(1, 0, 0);
  }
  // Continues where the last call stopped, so a song can be rendered in parts. Every block
  // overwrites the same small buffer, and the stream pass is called by hand after each pull, so
  // its cost is part of the measured time.
  void Render(int seconds) {
    for (int block = 0; block < seconds * 100; ++block) {
      vzplat::Audio_PullNull(out_.data(), kRate / 100);
      VuZor::Sound_RunStreamPass();
    }
    benchmark::DoNotOptimize(out_.data());
  }
  void Stop() { GameSound_MidiStop(); }

 private:
  // One block: 480 frames of two channels, 960 samples.
  std::vector<int16_t> out_ = std::vector<int16_t>(size_t{kRate} / 100 * 2);
};

// FluidSynth alone, set up as the layer sets it up (sample timing, the same gain), writing the
// song into memory in the same 10 ms blocks.
class AlonePath {
 public:
  // The settings are filled in before the synth is created from them. With "sample" timing the
  // player advances by the audio rendered and not by the clock, which rendering faster than real
  // time depends on. The API's locking is off, so one thread must make all the calls.
  AlonePath() {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kRate);
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    synth_ = new_fluid_synth(settings_);
    fluid_synth_sfload(synth_, SoundFont().c_str(), 1);
    fluid_synth_set_gain(synth_, 0.4f * (115.0f / 114.3f));
  }
  // The player uses the synth and the synth uses the settings, so they are deleted in that order.
  ~AlonePath() {
    Stop();
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  // Creates a new player and rewinds the write position. Call Stop before the next Start, because
  // player_ is overwritten here.
  void Start() {
    player_ = new_fluid_player(synth_);
    fluid_player_add_mem(player_, Song().data(), Song().size());
    fluid_player_play(player_);
    at_ = 0;
  }
  // Appends at at_, with no bounds check: the calls between two Starts may add up to at most
  // kSeconds. Left and right share one pointer with offsets 0 and 1 and a step of 2, which
  // interleaves them.
  void Render(int seconds) {
    for (int block = 0; block < seconds * 100; ++block, at_ += kRate / 100) {
      int16_t* p = song_.data() + size_t(at_) * 2;
      fluid_synth_write_s16(synth_, kRate / 100, p, 0, 2, p, 1, 2);
    }
    benchmark::DoNotOptimize(song_.data());
  }
  // Does nothing without a player, so the destructor may call it again. The reset silences notes
  // still sounding, which would otherwise run into the next pass.
  void Stop() {
    if (!player_) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
    fluid_synth_system_reset(synth_);
  }

 private:
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  // Holds the whole song, 17,280,000 samples, allocated and zeroed on construction, ahead of the
  // timed loop.
  std::vector<int16_t> song_ = std::vector<int16_t>(size_t{kRate} * kSeconds * 2);
  int at_ = 0;
};

// Path needs Start, Render(seconds) and Stop. It is constructed outside the loop, so loading the
// sound font is not timed.
template <typename Path>
void RenderSong(benchmark::State& state) {
  if (SoundFont().empty()) return state.SkipWithError("no General MIDI sound font installed");
  Path path;
  for (auto _ : state) {
    path.Start();
    path.Render(kSeconds);
    path.Stop();
  }
  RealTimeCounter(state);
}

void BM_Midi_LayerIntoMixer(benchmark::State& state) { RenderSong<LayerPath>(state); }
void BM_Midi_FluidSynthAlone(benchmark::State& state) { RenderSong<AlonePath>(state); }

// Both paths in turns of 10 s of the song (the one that goes first alternates), so that a busy
// machine slows both alike. Counter: the layer's real-time factor over FluidSynth's alone.
void BM_Midi_PairedRatio(benchmark::State& state) {
  if (SoundFont().empty()) return state.SkipWithError("no General MIDI sound font installed");
  LayerPath layer;
  AlonePath alone;
  double layerSeconds = 0, aloneSeconds = 0;
  // Returns the wall time of one call in seconds, from a clock that does not jump when the system
  // time is set.
  auto timed = [](auto&& render) {
    const auto start = std::chrono::steady_clock::now();
    render();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    layer.Start();
    alone.Start();
    // The order runs layer, alone, alone, layer, and so on, over 18 turns, so each path goes first
    // nine times. Starting and stopping stay outside the sums.
    for (int turn = 0; turn < kSeconds / 10; ++turn) {
      if (turn % 2 == 0) layerSeconds += timed([&] { layer.Render(10); });
      aloneSeconds += timed([&] { alone.Render(10); });
      if (turn % 2 == 1) layerSeconds += timed([&] { layer.Render(10); });
    }
    layer.Stop();
    alone.Stop();
  }
  // Both sides render the same length of audio, so the inverse ratio of times is the ratio of
  // speeds: 1.9 s alone against 2.0 s for the layer gives 0.95.
  state.counters["ratio"] = aloneSeconds / layerSeconds;
}

// ---- The per-frame update ----------------------------------------------------------------------

std::vector<uint8_t> Wav(int ms, double hz) {
  std::vector<uint8_t> w;
  // Writes the low n bytes of v, lowest first, as WAV requires.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto tag = [&](const char* t) { w.insert(w.end(), t, t + 4); };
  // The product is computed in int: 60,000 ms gives 1,323,000,000, which fits, but anything above
  // 97,391 ms would overflow.
  const uint32_t samples = static_cast<uint32_t>(22050 * ms / 1000);
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, plus the samples.
  tag("RIFF"), put(36 + samples * 2, 4), tag("WAVE"), tag("fmt "), put(16, 4);
  // PCM, mono, 22,050 Hz, 44,100 bytes a second, 2 bytes a frame, 16 bits a sample.
  put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
  tag("data"), put(samples * 2, 4);
  // A sawtooth: the fraction of the current period less 0.5, times 8000, so it runs from -4000 up
  // to just under 4000.
  for (uint32_t i = 0; i < samples; ++i) put(static_cast<uint16_t>(static_cast<int16_t>(8000 * ((i * hz / 22050) - int(i * hz / 22050) - 0.5))), 2);
  return w;
}

// Each row has one string and three numbers, matching the four item kinds. Ten extra rows follow
// the names, so the 28 effects make 38 rows.
Game_DbTypeData SoundType(const std::vector<std::string>& names) {
  Game_DbTypeData t;
  t.itemKinds = {2000, 1000, 1001, 1002};
  t.rows.clear();
  for (size_t i = 0; i < names.size() + 10; ++i) {
    Game_DbDataRow row;
    row.strings = {i < names.size() ? names[i] : ""};
    row.ints = {100, 100, 0};
    t.rows.push_back(row);
  }
  return t;
}

void BM_SoundManager_UpdateFrame_30Sounds(benchmark::State& state) {
  const vztest::TempFolder temp("vz-midibench");
  if (temp.empty()) return state.SkipWithError("no temporary folder");
  const std::string folder = temp.string() + "/";
  std::filesystem::create_directories(folder + "Sound");
  std::vector<std::string> se;
  for (int i = 0; i < 28; ++i) {
    const std::string name = "Sound/se" + std::to_string(i) + ".wav";
    const std::vector<uint8_t> bytes = Wav(60000, 200 + 10 * i);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // sound library opens it.
    std::ofstream(folder + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    se.push_back(name);
  }
  for (const char* name : {"Sound/bgm.wav", "Sound/bgs.wav"}) {
    const std::vector<uint8_t> bytes = Wav(60000, 330);
    std::ofstream(folder + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  vzplat::AudioFormat format{2, kRate, 16, 16, false};
  vzplat::Audio_UseNullOutput(&format);
  VuZor::Sound_Startup();
  Data_FolderPath = folder;
  SEandBGM = 3;
  App_FrameFactor = 1;
  SystemState.bgmCorrection = SystemState.bgsCorrection = SystemState.seCorrection = 100;
  // Type 0 stays empty; music, background sound and effects take types 1 to 3. The tables are
  // filled before the sound manager is constructed and sizes its own.
  Db_SystemDb.typeData.assign(4, Game_DbTypeData());
  Db_SystemDb.typeDefs.assign(4, Game_DbTypeDef());
  Db_SystemDb.typeData[1] = SoundType({"Sound/bgm.wav"});
  Db_SystemDb.typeData[2] = SoundType({"Sound/bgs.wav"});
  Db_SystemDb.typeData[3] = SoundType(se);
  // The definition must agree with the data: four items, and as many rows as SoundType made.
  for (size_t k = 1; k <= 3; ++k) Db_SystemDb.typeDefs[k] = gdw::NumberTypeDef("sound", 4, Db_SystemDb.typeData[k].rows.size());
  SystemState.currentBgmNumber = SystemState.currentBgsNumber = -1;
  GameSound_Construct();
  GameSound_SizeTables();
  // Fades of a million frames stay running; each sound effect waits a million frames on a channel.
  GameSound_Play(0, 0, 1000000, 0, -1);
  GameSound_Play(1, 0, 1000000, 0, -1);
  for (int i = 0; i < 28; ++i) GameSound_Play(2, i, 1000000, 0, i % 3);
  // Counts the nonzero handles. The counter shows whether all 30 sounds were really loaded; with
  // fewer, the update would be timed on less work.
  int loaded = 0;
  for (const auto& table : SoundManager.dbHandles)
    for (const auto& entry : table) loaded += entry.second != 0;
  for (auto _ : state) GameSound_UpdateFrame();
  state.counters["sounds_loaded"] = loaded;
  // Taken down in reverse: the manager first, then the library under it, then the silent output.
  GameSound_Destroy();
  VuZor::Sound_Shutdown();
  vzplat::Audio_UseNullOutput(nullptr);
}

// One iteration already renders three minutes of audio, so a single one is enough. Wall time makes
// the rates true real-time factors.
BENCHMARK(BM_Midi_LayerIntoMixer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Midi_FluidSynthAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Midi_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SoundManager_UpdateFrame_30Sounds)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  VuZor::Log_SetLogDisabled(0);  // no Log.txt where the benchmark runs
  BenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Copies: each look-up rebuilds the reporter's table.
  const std::vector<double>* found = reporter.Rates("BM_Midi_LayerIntoMixer");
  // Stays empty if the benchmark did not run, for instance when a filter left it out; its summary
  // line is then dropped.
  const std::vector<double> layerRates = found ? *found : std::vector<double>();
  found = reporter.Rates("BM_Midi_FluidSynthAlone");
  const std::vector<double> aloneRates = found ? *found : std::vector<double>();
  const std::vector<double>* layer = &layerRates;
  const std::vector<double>* alone = &aloneRates;
  std::vector<double> paired;
  // Matches the bare function name, because the full run name also carries the iteration and
  // real-time suffixes. A run skipped for want of a sound font has no ratio counter, and at()
  // would throw on it.
  for (const auto& run : reporter.Samples())
    if (run.run_name.function_name == "BM_Midi_PairedRatio" && run.counters.count("ratio"))
      paired.push_back(run.counters.at("ratio").value);
  if (!layer->empty() && !alone->empty())
    std::fprintf(reporter.Summary(), "\nMIDI real-time factor: layer into the mixer %.0fx, FluidSynth alone %.0fx real time\n",
                 BenchRateReporter::Mean(*layer) / kRate, BenchRateReporter::Mean(*alone) / kRate);
  if (!paired.empty())
    std::fprintf(reporter.Summary(),
                 "ratio layer / FluidSynth alone, paired turns (goal >= 0.95): mean %.3f, min %.3f, max %.3f over %zu samples\n",
                 BenchRateReporter::Mean(paired), BenchRateReporter::Min(paired), BenchRateReporter::Max(paired),
                 paired.size());
  benchmark::Shutdown();
  return 0;
}
