// The MIDI player library over FluidSynth on a small file made with python3-mido (four chords at
// 120 bpm, then one at 60 bpm: 3000 ms): the file's figures, the rendered mix (sounding, paused,
// following the tempo and the start position, the volume), the list, and the silent mix without
// a sound font.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "TempFolder.h"
#include "vzplat/Midi.h"
#include "vzplat/WinUser.h"

using namespace vzplat;

namespace {

constexpr int kRate = 22050;

std::vector<uint8_t> File(const char* name) {
  std::ifstream in(std::string(VZ_TEST_DATA) + "/midi/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
std::vector<uint8_t> Chords() { return File("chords.mid"); }

// By default in blocks of the size a sound output asks for.
std::vector<int16_t> Render(double seconds, size_t block = 441) {
  std::vector<int16_t> out(static_cast<size_t>(seconds * kRate) * 2, 123);
  for (size_t at = 0; at < out.size(); at += 2 * block) {
    const int frames = static_cast<int>(std::min<size_t>(block, (out.size() - at) / 2));
    EXPECT_EQ(SMP4Render(out.data() + at, frames), 0);
  }
  return out;
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

int Peak(const std::vector<int16_t>& s) {
  int p = 0;
  for (int16_t v : s) p = std::max(p, std::abs(int{v}));
  return p;
}

// Rising zero crossings of the left channel: a rough pitch.
int Crossings(const std::vector<int16_t>& s) {
  int n = 0;
  for (size_t i = 2; i < s.size(); i += 2) n += s[i - 2] < 0 && s[i] >= 0;
  return n;
}

int32_t PositionMs() {
  int32_t status[5] = {};
  SMP4GetPlayerStatus(status);
  return status[2];
}

class MidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Midi_SetSoundFontPath("");
    SMP4SetOutputRate(kRate);
    const int opened = SMP4OpenDevice(-1, nullptr);
    ASSERT_GE(opened, 0);
    if (opened == 1) GTEST_SKIP() << "no General MIDI sound font installed";
    song_ = Chords();
    ASSERT_EQ(SMP4AddListFromMemory(song_.data(), static_cast<int>(song_.size()), 1, 1), 0);
    SMP4SetMasterVolume(-12);
    SMP4SetMasterTempo(1.0f);
  }
  void TearDown() override {
    SMP4ClearList();
    SMP4CloseDevice();
    Midi_SetSoundFontPath("");
  }
  std::vector<uint8_t> song_;
};

TEST_F(MidiTest, TheFileFiguresAndTheList) {
  int32_t info[9] = {};
  ASSERT_EQ(SMP4GetSmfInformation(1, info), 0);
  EXPECT_EQ(info[0], 1);     // format
  EXPECT_EQ(info[1], 3000);  // 1920 ticks at 120 bpm and 480 at 60 bpm
  EXPECT_EQ(info[2], 2);
  EXPECT_EQ(info[3], 480);
  EXPECT_EQ(info[4], 2400);
  EXPECT_EQ(info[5], 15);
  EXPECT_EQ(info[6], 500000);
  EXPECT_EQ(SMP4GetSmfInformation(2, info), -1);

  const uint8_t junk[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0};  // division 0
  EXPECT_EQ(SMP4AddListFromMemory(junk, sizeof junk, 1, 3), -1);
  // Only whole chunks: a track cut short is refused; one whose events break off half-way lists
  // with the events before the break.
  std::vector<uint8_t> cut(song_.begin(), song_.begin() + 40);
  EXPECT_EQ(SMP4AddListFromMemory(cut.data(), static_cast<int>(cut.size()), 1, 4), -1);
  std::vector<uint8_t> broken = song_;
  broken[broken.size() - 20] = 0xF3;  // a system message inside the notes' track
  EXPECT_EQ(SMP4AddListFromMemory(broken.data(), static_cast<int>(broken.size()), 1, 4), 0);
  int numbers[4] = {};
  EXPECT_EQ(SMP4EnumList(numbers, 4), 2);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[1], 4);
  EXPECT_EQ(SMP4DeleteListItem(4), 0);
  EXPECT_EQ(SMP4DeleteListItem(4), -1);
  EXPECT_EQ(SMP4Play(1, 9, 0, 0, 0), -1);  // not in the list

  // A file whose length does not fit in milliseconds (the slowest tempo, one tick a quarter,
  // the longest deltas) gives the largest length, never a wrapped one.
  std::vector<uint8_t> slow = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 1, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  const uint8_t tempo[] = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  slow.insert(slow.end(), tempo, tempo + sizeof tempo);
  for (int i = 0; i < 9; ++i) {
    const uint8_t note[] = {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 0};
    slow.insert(slow.end(), note, note + sizeof note);
  }
  const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
  slow.insert(slow.end(), end, end + sizeof end);
  slow[21] = static_cast<uint8_t>(slow.size() - 22);
  ASSERT_EQ(SMP4AddListFromMemory(slow.data(), static_cast<int>(slow.size()), 1, 5), 0);
  ASSERT_EQ(SMP4GetSmfInformation(5, info), 0);
  EXPECT_EQ(info[1], INT32_MAX);
  EXPECT_EQ(info[4], INT32_MAX);
}

TEST_F(MidiTest, PlaysPausesFollowsTheTempoAndStops) {
  EXPECT_EQ(Peak(Render(0.1)), 0);  // nothing plays yet
  ASSERT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
  const std::vector<int16_t> first = Render(0.5);
  EXPECT_GT(Rms(first), 300);
  EXPECT_NEAR(PositionMs(), 500, 30);

  SMP4Pause();
  int32_t status[5] = {};
  SMP4GetPlayerStatus(status);
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(Peak(Render(0.3)), 0);
  EXPECT_NEAR(PositionMs(), 500, 30);  // a paused song stands still
  SMP4Restart();
  EXPECT_GT(Rms(Render(0.3)), 300);
  EXPECT_NEAR(PositionMs(), 800, 30);

  SMP4SetMasterTempo(2.0f);
  Render(0.25);
  EXPECT_NEAR(PositionMs(), 1300, 40);  // twice as fast

  const double full = Rms(Render(0.3));
  SMP4SetMasterVolume(-127);
  Render(1.5);  // the reverb's tail of what sounded before
  EXPECT_LT(Rms(Render(0.3)), full / 100);
  SMP4SetMasterVolume(-12);

  SMP4Stop(0);
  EXPECT_EQ(Peak(Render(0.1)), 0);
  SMP4GetPlayerStatus(status);
  EXPECT_EQ(status[0], 0);
}

// Opening the device does not wait for the sound font: a song asked for (and paused) while it
// loads keeps its place and sounds from its beginning once the font is in.
TEST_F(MidiTest, ASongAskedForWhileTheFontLoadsStartsAtItsBeginning) {
  ASSERT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
  SMP4Pause();
  int32_t status[5] = {};
  SMP4GetPlayerStatus(status);
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(status[1], 1);
  EXPECT_EQ(Peak(Render(0.2)), 0);
  EXPECT_EQ(PositionMs(), 0);
  SMP4Restart();
  EXPECT_GT(Rms(Render(0.5)), 300);
  EXPECT_NEAR(PositionMs(), 500, 30);
}

TEST_F(MidiTest, StartPositionThroughTheTempoChangeAndTheKeyShift) {
  ASSERT_EQ(SMP4Play(1, 1, 2500, 0, 0), 0);  // inside the 60 bpm part
  int32_t asked[5] = {};
  SMP4GetPlayerStatus(asked);  // before any render: the place asked for
  EXPECT_NEAR(asked[2], 2500, 5);
  EXPECT_NEAR(asked[3], 1920 + 480 * 500 / 1000, 2);
  Render(0.1);
  EXPECT_NEAR(PositionMs(), 2600, 40);
  int32_t status[5] = {};
  SMP4GetPlayerStatus(status);
  EXPECT_NEAR(status[3], 1920 + 480 * 600 / 1000, 20);  // ticks

  // A flute's A4: an octave up about doubles the zero crossings (the flute's overtones make them
  // no exact pitch), an octave down lowers them.
  const std::vector<uint8_t> flute = File("flute.mid");
  ASSERT_EQ(SMP4AddListFromMemory(flute.data(), static_cast<int>(flute.size()), 1, 2), 0);
  auto crossings = [](int shift) {
    SMP4Play(1, 2, 0, 0, shift);
    Render(0.2);  // the attack
    return Crossings(Render(0.5));
  };
  const int plain = crossings(0), up = crossings(12), down = crossings(-12);
  EXPECT_GT(up, plain * 18 / 10);
  EXPECT_LT(up, plain * 24 / 10);
  EXPECT_LT(down, plain * 9 / 10);
}

// A song plays on from its beginning when it ends; one without length plays once and stops.
TEST_F(MidiTest, ASongLoopsUnlessItHasNoLength) {
  ASSERT_EQ(SMP4Play(1, 1, 2900, 0, 0), 0);
  Render(0.3);
  EXPECT_NEAR(PositionMs(), 200, 40);
  EXPECT_GT(Rms(Render(0.3)), 300);

  // A note on and off at tick 0, and the end there too.
  const std::vector<uint8_t> instant = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0, 'M', 'T', 'r', 'k',
                                        0, 0, 0, 12, 0, 0x90, 60, 100, 0, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  ASSERT_EQ(SMP4AddListFromMemory(instant.data(), static_cast<int>(instant.size()), 1, 3), 0);
  ASSERT_EQ(SMP4Play(1, 3, 0, 0, 0), 0);
  Render(0.2);
  int32_t status[5] = {};
  SMP4GetPlayerStatus(status);
  EXPECT_EQ(status[0], 0);
}

// A render of many of the synthesizer's blocks sounds as renders of one block each: the song's
// ends (through its tempo change, played faster) are met at the same sample.
TEST_F(MidiTest, LongRendersSoundAsRendersOfOneBlock) {
  std::vector<int16_t> sounds[2];
  for (const size_t block : {size_t{64}, size_t{4410}}) {
    if (block != 64) {  // a fresh synthesizer: nothing of the first run rings on
      SMP4ClearList();
      SMP4CloseDevice();
      ASSERT_EQ(SMP4OpenDevice(-1, nullptr), 0);
      ASSERT_EQ(SMP4AddListFromMemory(song_.data(), static_cast<int>(song_.size()), 1, 1), 0);
      SMP4SetMasterVolume(-12);
    }
    SMP4SetMasterTempo(1.5f);
    ASSERT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
    sounds[block == 64 ? 0 : 1] = Render(5.0, block);
  }
  EXPECT_GT(Rms(sounds[0]), 300);
  ASSERT_EQ(sounds[0].size(), sounds[1].size());
  size_t first = 0;
  while (first < sounds[0].size() && sounds[0][first] == sounds[1][first]) ++first;
  EXPECT_EQ(first, sounds[0].size()) << "the renders part at frame " << first / 2;
}

// Damaged copies of a real file: a cut one is refused, one with a byte changed is refused or
// plays, and no render of it fails to come back (a render that spins is ended by a watchdog, so
// that the test fails at once instead of at its time limit).
TEST_F(MidiTest, DamagedCopiesAreRefusedOrPlayAndEveryRenderReturns) {
  std::atomic<bool> finished{false};
  std::thread watchdog([&finished] {
    for (int i = 0; i < 1200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (finished) return;
    std::fprintf(stderr, "a render of a damaged song did not come back\n");
    std::_Exit(1);
  });
  for (size_t size = 0; size < song_.size(); ++size) {
    std::vector<uint8_t> cut(song_.begin(), song_.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(SMP4AddListFromMemory(cut.data(), static_cast<int>(cut.size()), 1, 2), -1) << size;
  }
  int played = 0;
  for (size_t i = 0; i < 120; ++i) {
    std::vector<uint8_t> changed = song_;
    changed[8 + i * (song_.size() - 8) / 120] ^= static_cast<uint8_t>(0x81 << (i % 2));
    if (SMP4AddListFromMemory(changed.data(), static_cast<int>(changed.size()), 1, 2) != 0) continue;
    ++played;
    EXPECT_EQ(SMP4Play(1, 2, 0, 0, 0), 0);
    Render(0.1);
  }
  EXPECT_GT(played, 60);
  finished = true;
  watchdog.join();
}

// What the game calls every frame does not wait for a render, which holds the layer's lock (and
// may read a program's samples from the font meanwhile): the calls return while a render is held
// up inside, and the render after takes the settings in.
namespace held {
std::mutex lock;
std::condition_variable changed;
bool inside = false, callsDone = false, doneInside = false;
void Observer() {
  std::unique_lock<std::mutex> guard(lock);
  inside = true;
  changed.notify_all();
  doneInside = changed.wait_for(guard, std::chrono::seconds(3), [] { return callsDone; });
}

// Runs the calls while a render on another thread is held up inside; true when they all returned
// before it went on (a call that waited for the render's lock would come back only after the
// observer gave up).
template <typename Calls>
bool WhileARenderIsHeld(Calls calls, std::vector<int16_t>* rendered = nullptr) {
  inside = callsDone = doneInside = false;
  Midi_SetRenderObserver(Observer);
  std::thread mix([rendered] {
    std::vector<int16_t> frames(2 * 441);
    SMP4Render(frames.data(), 441);
    if (rendered) *rendered = frames;
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return inside; });
  }
  calls();
  {
    std::lock_guard<std::mutex> guard(lock);
    callsDone = true;
  }
  changed.notify_all();
  mix.join();
  Midi_SetRenderObserver(nullptr);
  return doneInside;
}
}  // namespace held

// A file of many events is read event by event: a termination signal stops the reading, and the
// file is refused as a damaged one is; without the signal it is taken.
TEST_F(MidiTest, APendingEndStopsTheReadingOfAFile) {
  std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
  for (int i = 0; i < 200000; ++i) {
    const uint8_t event[] = {0, static_cast<uint8_t>(i % 2 ? 0x80 : 0x90), 60, 64};
    smf.insert(smf.end(), event, event + 4);
  }
  const uint8_t end[] = {0, 0xFF, 0x2F, 0};
  smf.insert(smf.end(), end, end + 4);
  const uint32_t length = static_cast<uint32_t>(smf.size() - 22);
  for (int i = 0; i < 4; ++i) smf[18 + i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
  Process_SetTerminationSignalForTest(SIGTERM);
  EXPECT_EQ(SMP4AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 7), kMidiEnded);
  Process_SetTerminationSignalForTest(0);
  EXPECT_EQ(SMP4AddListFromMemory(smf.data(), static_cast<int>(smf.size()), 1, 7), 0);
}

// One track of `events` events, the last its end: note-ons a tick apart in running status (three
// bytes each), as the densest file of a given size holds them.
std::vector<uint8_t> ManyEvents(uint32_t events) {
  std::vector<uint8_t> smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0,
                              0, 0x90, 60, 64};
  for (uint32_t i = 2; i < events; ++i) {
    const uint8_t event[] = {1, static_cast<uint8_t>(i % 128), 64};
    smf.insert(smf.end(), event, event + 3);
  }
  const uint8_t end[] = {0, 0xFF, 0x2F, 0};
  smf.insert(smf.end(), end, end + 4);
  const uint32_t length = static_cast<uint32_t>(smf.size() - 22);
  for (int i = 0; i < 4; ++i) smf[18 + i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
  return smf;
}

std::atomic<long long> g_held{0};
std::atomic<bool> g_grant{true};

// A song of more events than a game's song holds is refused as one (its figures never made); what
// each song of the list holds, the player's copy of it included, is taken from the account when it
// is added and given back when it is replaced, deleted or cleared; a song the account has no room
// for is not taken. A file past the bound is refused before it is read.
TEST(MidiList, TheEventBoundAndTheMemoryAccount) {
  g_held = 0;
  ASSERT_EQ(SMP4SetMemoryAccount(
                [](long long bytes) {
                  if (!g_grant) return 0;
                  g_held += bytes;
                  return 1;
                },
                [](long long bytes) { g_held -= bytes; }),
            0);
  int32_t info[9] = {};
  const std::vector<uint8_t> most = ManyEvents(500000), more = ManyEvents(500001);
  EXPECT_EQ(SMP4AddListFromMemory(more.data(), static_cast<int>(more.size()), 1, 2), kMidiTooManyEvents);
  EXPECT_EQ(SMP4GetSmfInformation(2, info), -1);
  EXPECT_EQ(g_held, 0);
  ASSERT_EQ(SMP4AddListFromMemory(most.data(), static_cast<int>(most.size()), 1, 1), 0);
  ASSERT_EQ(SMP4GetSmfInformation(1, info), 0);
  EXPECT_EQ(info[5], 499999);  // the notes
  // The player's events alone are some 47 bytes each.
  EXPECT_GT(g_held, 499999LL * 47);
  EXPECT_LT(g_held, 499999LL * 100);
  const std::vector<uint8_t> chords = Chords();
  ASSERT_EQ(SMP4AddListFromMemory(chords.data(), static_cast<int>(chords.size()), 1, 1), 0);
  const long long small = g_held;
  EXPECT_GT(small, 0);
  EXPECT_LT(small, 64 << 10);
  g_grant = false;
  EXPECT_EQ(SMP4AddListFromMemory(chords.data(), static_cast<int>(chords.size()), 1, 3), kMidiNoRoom);
  EXPECT_EQ(SMP4GetSmfInformation(3, info), -1);
  g_grant = true;
  ASSERT_EQ(SMP4AddListFromMemory(chords.data(), static_cast<int>(chords.size()), 1, 3), 0);
  EXPECT_EQ(g_held, 2 * small);
  EXPECT_EQ(SMP4DeleteListItem(3), 0);
  EXPECT_EQ(g_held, small);
  EXPECT_EQ(SMP4ClearList(), 0);
  EXPECT_EQ(g_held, 0);

  vztest::TempFolder temp("miditest");
  const std::string big = temp.string() + "/big.mid";
  {
    std::ofstream out(big, std::ios::binary);
    out.write(reinterpret_cast<const char*>(chords.data()), static_cast<std::streamsize>(chords.size()));
  }
  ASSERT_EQ(truncate(big.c_str(), (16 << 20) + 1), 0);
  EXPECT_EQ(SMP4AddListFromFileA(big.c_str(), 1, 4), kMidiTooLarge);
  ASSERT_EQ(truncate(big.c_str(), 16 << 20), 0);
  EXPECT_EQ(SMP4AddListFromFileA(big.c_str(), 1, 4), 0);  // what follows the song is not read as it
  EXPECT_EQ(SMP4ClearList(), 0);
  EXPECT_EQ(SMP4SetMemoryAccount(nullptr, nullptr), 0);
}

TEST_F(MidiTest, TheFramesCallsDoNotWaitForARender) {
  ASSERT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
  Render(0.5);
  int32_t status[5] = {};
  EXPECT_TRUE(held::WhileARenderIsHeld([&] {
    SMP4SetMasterVolume(-127);
    SMP4SetMasterTempo(2.0f);
    SMP4SetMasterPitch(3);
    SMP4Pause();
    SMP4GetPlayerStatus(status);
  }));
  EXPECT_EQ(status[0], 2);  // paused, at the place the last render left
  EXPECT_NEAR(status[2], 500, 30);
  EXPECT_EQ(status[4], 200);
  EXPECT_EQ(Peak(Render(0.2)), 0);  // the pause holds from the next render
  SMP4Restart();
  Render(0.25);
  EXPECT_NEAR(PositionMs(), 1000, 40);  // twice as fast from the next render
  SMP4SetMasterPitch(0);
  SMP4SetMasterVolume(-12);

  // A play and a stop run as the render lets go, in the order asked, with a pause asked after the
  // play holding; a song not in the list is refused at once.
  int played = -2, missing = -2;
  EXPECT_TRUE(held::WhileARenderIsHeld([&] {
    played = SMP4Play(1, 1, 0, 0, 0);
    missing = SMP4Play(1, 9, 0, 0, 0);
    SMP4Pause();
    SMP4GetPlayerStatus(status);
  }));
  EXPECT_EQ(played, 0);
  EXPECT_EQ(missing, -1);
  EXPECT_EQ(status[0], 2);
  EXPECT_EQ(status[1], 1);
  EXPECT_EQ(status[2], 0);
  EXPECT_EQ(Peak(Render(0.2)), 0);
  SMP4Restart();
  EXPECT_GT(Rms(Render(0.25)), 300);
  EXPECT_NEAR(PositionMs(), 500, 40);  // from the beginning, twice as fast
  EXPECT_TRUE(held::WhileARenderIsHeld([&] {
    SMP4Stop(0);
    SMP4GetPlayerStatus(status);
  }));
  EXPECT_EQ(status[0], 0);
  Render(1.5);  // the reverb's tail
  EXPECT_EQ(Peak(Render(0.1)), 0);
  SMP4GetPlayerStatus(status);
  EXPECT_EQ(status[0], 0);
}

// A play queued while a render of a paused song runs undoes the pause only when it runs: that
// render stays silent.
TEST_F(MidiTest, APausedSongStaysSilentThroughTheRenderAPlayWasQueuedIn) {
  ASSERT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
  ASSERT_GT(Rms(Render(0.5)), 300);
  SMP4Pause();
  Render(1.5);  // the reverb's tail
  std::vector<int16_t> during;
  EXPECT_TRUE(held::WhileARenderIsHeld([] { SMP4Play(1, 1, 0, 0, 0); }, &during));
  ASSERT_EQ(during.size(), 2u * 441);
  EXPECT_EQ(Peak(during), 0);
  EXPECT_GT(Rms(Render(0.5)), 300);  // the new play sounds from the next render
}

// A play from a place, queued while a render runs, reports that place at once and after it runs.
TEST_F(MidiTest, AQueuedPlayFromAPlaceReportsThatPlace) {
  int32_t status[5] = {};
  EXPECT_TRUE(held::WhileARenderIsHeld([&] {
    SMP4Play(1, 1, 2500, 0, 0);
    SMP4GetPlayerStatus(status);
  }));
  EXPECT_EQ(status[2], 2500);
  EXPECT_NEAR(PositionMs(), 2500, 5);
}

// The font read ahead of the open is the one the open plays with; read for another rate than the
// open's, it is read again at the open's: a flute's A4 sounds as from a plain open.
// The sound thread that pulls the mix is not joined when a process ends. Made before the layer's
// own state, this is ended after it: it holds the end until the mix has rendered twice more.
std::atomic<bool> g_awaitRenders{false};
std::atomic<int> g_renders{0};
struct RendersAfterTheEnd {
  ~RendersAfterTheEnd() {
    if (!g_awaitRenders) return;
    const int seen = g_renders;
    for (int i = 0; i < 5000 && g_renders < seen + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
} g_rendersAfterTheEnd;

TEST_F(MidiTest, TheProcessEndsCleanlyWhileTheMixRendersASong) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SMP4Play(1, 1, 0, 0, 0);
        std::thread([] {
          std::vector<int16_t> frames(2 * 64);
          for (;;) {
            SMP4Render(frames.data(), 64);
            ++g_renders;
          }
        }).detach();
        while (g_renders < 20) std::this_thread::yield();
        g_awaitRenders = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MidiPrepared, TheOpenTakesTheFontReadAheadAtItsOwnRate) {
  Midi_SetSoundFontPath("");
  const std::vector<uint8_t> flute = File("flute.mid");
  auto tone = [&](int preparedRate) {
    const int prepared = preparedRate ? SMP4PrepareDevice(preparedRate) : 0;
    SMP4SetOutputRate(kRate);
    const int opened = SMP4OpenDevice(-1, nullptr);
    EXPECT_EQ(opened, prepared);
    SMP4AddListFromMemory(flute.data(), static_cast<int>(flute.size()), 1, 2);
    SMP4SetMasterVolume(-12);
    SMP4SetMasterTempo(1.0f);
    SMP4Play(1, 2, 0, 0, 0);
    Render(0.2);  // the attack
    std::vector<int16_t> out = Render(0.5);
    SMP4ClearList();
    SMP4CloseDevice();
    return out;
  };
  const std::vector<int16_t> plain = tone(0);
  if (Rms(plain) == 0) GTEST_SKIP() << "no General MIDI sound font installed";
  for (int preparedRate : {kRate, 2 * kRate}) {
    const std::vector<int16_t> prepared = tone(preparedRate);
    EXPECT_NEAR(Rms(prepared), Rms(plain), Rms(plain) / 10) << preparedRate;
    EXPECT_NEAR(Crossings(prepared), Crossings(plain), Crossings(plain) / 20) << preparedRate;
  }
  Midi_SetSoundFontPath("-");
  EXPECT_EQ(SMP4PrepareDevice(kRate), 1);
  EXPECT_EQ(SMP4OpenDevice(-1, nullptr), 1);
  SMP4CloseDevice();
  Midi_SetSoundFontPath("");
}

TEST(MidiNoSoundFont, EveryCallWorksAndTheMixIsSilent) {
  Midi_SetSoundFontPath("-");
  SMP4SetOutputRate(kRate);
  ASSERT_EQ(SMP4OpenDevice(-1, nullptr), 1);
  const std::vector<uint8_t> song = Chords();
  EXPECT_EQ(SMP4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 1), 0);
  EXPECT_EQ(SMP4Play(1, 1, 0, 0, 0), 0);
  EXPECT_EQ(Peak(Render(0.2)), 0);
  SMP4ClearList();
  SMP4CloseDevice();
  Midi_SetSoundFontPath("");
  int16_t frames[4] = {5, 5, 5, 5};
  EXPECT_EQ(SMP4Render(frames, 2), -1);  // no device
}

// A sound font that does not load is told once, with why: one that is no SoundFont 2 file (a DLS
// file here) before anything is read, one FluidSynth cannot read once it has tried; one that
// VZ_SOUNDFONT names and that does not open gives way to the installed one.
TEST(MidiSoundFontFailure, IsToldOnceWithWhy) {
  char font[4096], why[256];
  auto take = [&] { return SMP4TakeSoundFontFailure(font, sizeof font, why, sizeof why); };
  while (take()) {
  }
  vztest::TempFolder temp;
  ASSERT_TRUE(temp.Make("vzmidifont"));
  const std::string dls = temp.string() + "/GM.dls", broken = temp.string() + "/broken.sf2";
  std::ofstream(dls, std::ios::binary) << std::string("RIFF\x04\0\0\0DLS ", 12);
  std::ofstream(broken, std::ios::binary) << std::string("RIFF\x10\0\0\0sfbkLIST\x04\0\0\0junk", 24);
  SMP4SetOutputRate(kRate);

  Midi_SetSoundFontPath(dls.c_str());
  EXPECT_EQ(SMP4OpenDevice(-1, nullptr), 1);
  SMP4CloseDevice();
  // Each cut to the buffer given, with its zero.
  char shortFont[5], shortWhy[6];
  ASSERT_EQ(SMP4TakeSoundFontFailure(shortFont, sizeof shortFont, shortWhy, sizeof shortWhy), 1);
  EXPECT_EQ(std::string(shortFont), dls.substr(0, 4));
  EXPECT_EQ(std::string(shortWhy), "it is");
  EXPECT_EQ(take(), 0);

  Midi_SetSoundFontPath(broken.c_str());
  EXPECT_EQ(SMP4OpenDevice(-1, nullptr), 0);  // read on a thread of its own
  SMP4CloseDevice();                          // which this waits for
  ASSERT_EQ(take(), 1);
  EXPECT_EQ(std::string(font), broken);
  EXPECT_EQ(std::string(why), "FluidSynth cannot read it");

  Midi_SetSoundFontPath("");
  {
    const std::string missing = temp.string() + "/none.sf2";
    vztest::EnvSet named("VZ_SOUNDFONT", missing.c_str());
    const int opened = SMP4OpenDevice(-1, nullptr);
    SMP4CloseDevice();
    ASSERT_EQ(take(), 1);
    EXPECT_EQ(std::string(font), missing);
    EXPECT_EQ(std::string(why), std::strerror(ENOENT));
    vztest::EnvSet none("VZ_SOUNDFONT", nullptr);
    EXPECT_EQ(SMP4OpenDevice(-1, nullptr), opened);  // the installed one, or none either way
    SMP4CloseDevice();
  }
  EXPECT_EQ(take(), 0);

  // A folder or a named pipe is said to be one, and the pipe is never opened (nothing writes it).
  const std::string pipe = temp.string() + "/pipe.sf2";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path, why;
  } others[] = {{temp.string(), "it is a folder, not a file"}, {pipe, "it is a named pipe (FIFO), not a file"}};
  for (const auto& other : others) {
    vztest::EnvSet named("VZ_SOUNDFONT", other.path.c_str());
    SMP4OpenDevice(-1, nullptr);
    SMP4CloseDevice();
    ASSERT_EQ(take(), 1) << other.path;
    EXPECT_EQ(std::string(font), other.path);
    EXPECT_EQ(std::string(why), other.why);
  }
  std::remove(pipe.c_str());
}

}  // namespace
