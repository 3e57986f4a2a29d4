#include "vzplat/Audio.h"

#include "SdlLoad.h"
#include "vzplat/WinUser.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vzplat {

namespace {

struct AudioState {
  std::mutex lock;  // open, close and the null pull
  AudioRenderProc render = nullptr;
  void* user = nullptr;
  AudioFormat format{};
  bool open = false;
  bool isNull = false;
  bool paced = false;
  bool haveNullChoice = false;
  AudioFormat nullChoice{};
  bool allowDummy = false;
  SDL_AudioDeviceID device = 0;
  bool sdlAudio = false;
  uint32_t openTicks = 0;
  std::atomic<int64_t> clock{0};
  std::atomic<int> deviceChanged{0};
  std::atomic<bool> stopPacer{false};
  std::atomic<bool> exiting{false};  // the process is ending: the silent output renders no more
  // The paced output's schedule, under paceLock, kept by whichever thread renders it: open while
  // a paced output is, blocks rendered since `pacedStart`, and `driven` once another thread than
  // the pacer renders it. The pacer is detached, so that an exit while it runs or after it ended
  // leaves no thread unjoined; `pacerRunning` tells its end to Audio_Close.
  std::mutex paceLock;
  bool pacerRunning = false;
  std::condition_variable pacerEnded;
  bool pacedOpen = false;
  std::chrono::steady_clock::time_point pacedStart;
  int64_t pacedBlocks = 0;
  bool driven = false;
  std::vector<uint8_t> block;
  std::vector<uint8_t> scratch;
};

// Never destroyed: an exit() from inside a library (Xlib's handlers) runs the static destructors
// while the silent output's thread may still run.
union AudioHolder {
  AudioState state;
  AudioHolder() : state() {}
  ~AudioHolder() {}
};
AudioHolder g_holder;
AudioState& g_audio = g_holder.state;

uint32_t FrameBytes(const AudioFormat& f) { return f.channels * (f.containerBits / 8u); }

void SdlCallback(void*, Uint8* stream, int len) {
  std::memset(stream, 0, static_cast<size_t>(len));
  uint32_t frames = static_cast<uint32_t>(len) / FrameBytes(g_audio.format);
  g_audio.render(g_audio.user, stream, frames);
  g_audio.clock += frames;
}

int SDLCALL DeviceWatch(void*, SDL_Event* event) {
  if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture && event->adevice.which == g_audio.device)
    g_audio.deviceChanged = 1;
  // Arrivals are announced for every present device when audio starts; only later ones count.
  if (event->type == SDL_AUDIODEVICEADDED && !event->adevice.iscapture && SDL_GetTicks() - g_audio.openTicks > 1000)
    g_audio.deviceChanged = 1;
  return 1;
}

// The silent device: 10 ms blocks, as a device's period, rendered up to two blocks ahead of the
// time since the open. Nobody hears them, and a wake-up costs more than the blocks' mixing.
constexpr int kSilentBlocksAhead = 2;

// Called with paceLock held.
void RenderDueBlocks() {
  const uint32_t frames = g_audio.format.rate / 100;
  const auto elapsed = std::chrono::steady_clock::now() - g_audio.pacedStart;
  const int64_t due = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 10 + kSilentBlocksAhead;
  g_audio.block.resize(static_cast<size_t>(frames) * FrameBytes(g_audio.format));
  for (; g_audio.pacedBlocks < due; ++g_audio.pacedBlocks) {
    // After a stall (a stopped process) the blocks due can be many: a termination skips them. Only
    // the signal is read, since the windows' state is not to be read under this lock.
    if (Process_TerminationSignal() != 0) {
      g_audio.pacedBlocks = due;
      break;
    }
    std::memset(g_audio.block.data(), 0, g_audio.block.size());
    g_audio.render(g_audio.user, g_audio.block.data(), frames);
    g_audio.clock += frames;
  }
}

// The silent device's own thread, until a thread that wakes as often anyway renders for it
// (Audio_RenderSilenceDue): every 20 ms, two blocks.
void PacerMain() {
  auto next = g_audio.pacedStart;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(g_audio.paceLock);
      if (g_audio.stopPacer || g_audio.driven || g_audio.exiting) {
        g_audio.pacerRunning = false;
        g_audio.pacerEnded.notify_all();
        return;
      }
      RenderDueBlocks();
    }
    next += std::chrono::milliseconds(10 * kSilentBlocksAhead);
    std::this_thread::sleep_until(next);
  }
}

// Registered at the first silent output, so it runs before the mixer's statics are destroyed. It
// takes no lock: the exiting thread may be inside a render, or hold the mixer's lock that a render
// on another thread waits for; a block already under way ends on the mixer's plain data.
void StopSilenceAtExit() { g_audio.exiting = true; }

void Silent(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library writes every card it fails to find to standard error while SDL tries its audio
// drivers on a machine without a sound card; its messages go nowhere instead, and the library's
// log names the output that was opened or the silence.
void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // the one SDL loads; kept open
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(Silent);
  });
}

bool OpenSdl(char* name, size_t nameSize) {
  if (!vzplat::Sdl_Library(true)) return false;  // no SDL: the null output
  QuietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  g_audio.sdlAudio = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || (std::strcmp(driver, "dummy") == 0 && !g_audio.allowDummy)) return false;
  int rate = 48000;
  SDL_AudioSpec info{};
  char* deviceName = nullptr;
  if (SDL_GetDefaultAudioInfo(&deviceName, &info, 0) == 0 && info.freq > 0) rate = info.freq;
  static const SDL_AudioFormat kFormats[] = {AUDIO_F32SYS, AUDIO_S16SYS};
  for (SDL_AudioFormat format : kFormats) {
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = format;
    want.channels = 2;
    want.samples = 512;
    want.callback = SdlCallback;
    g_audio.format = {2, static_cast<uint32_t>(rate), static_cast<uint16_t>(format == AUDIO_F32SYS ? 32 : 16),
                      static_cast<uint16_t>(format == AUDIO_F32SYS ? 32 : 16), format == AUDIO_F32SYS};
    g_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_audio.device != 0) {
      snprintf(name, nameSize, "%s (%s)", deviceName ? deviceName : "default device", driver);
      SDL_free(deviceName);
      return true;
    }
  }
  SDL_free(deviceName);
  return false;
}

}  // namespace

void Audio_UseNullOutput(const AudioFormat* format) {
  std::lock_guard<std::mutex> guard(g_audio.lock);
  g_audio.haveNullChoice = format != nullptr;
  if (format) g_audio.nullChoice = *format;
}

void Audio_AllowDummyDriver(bool allow) { g_audio.allowDummy = allow; }

int Audio_Open(AudioRenderProc render, void* user, AudioFormat* format, uint32_t* bufferFrames, char* name,
               size_t nameSize) {
  std::lock_guard<std::mutex> guard(g_audio.lock);
  if (g_audio.open || !render) return -1;
  g_audio.render = render;
  g_audio.user = user;
  g_audio.clock = 0;
  g_audio.deviceChanged = 0;
  g_audio.isNull = g_audio.paced = false;
  g_audio.openTicks = SDL_GetTicks();
  uint32_t frames = 0;
  if (g_audio.haveNullChoice) {
    g_audio.format = g_audio.nullChoice;
    g_audio.isNull = true;
    frames = g_audio.format.rate / 100;
    snprintf(name, nameSize, "null output");
  } else if (OpenSdl(name, nameSize)) {
    frames = 512;
    SDL_AddEventWatch(DeviceWatch, nullptr);
  } else {
    if (g_audio.sdlAudio) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      g_audio.sdlAudio = false;
    }
    g_audio.format = {2, 48000, 32, 32, true};
    g_audio.isNull = g_audio.paced = true;
    frames = 480;
    snprintf(name, nameSize, "no sound device: plays silently");
  }
  *format = g_audio.format;
  *bufferFrames = frames;
  g_audio.open = true;
  if (g_audio.paced) {
    g_audio.stopPacer = false;
    {
      std::lock_guard<std::mutex> pace(g_audio.paceLock);
      g_audio.pacedOpen = true;
      g_audio.driven = false;
      g_audio.pacedBlocks = 0;
      g_audio.pacedStart = std::chrono::steady_clock::now();
      g_audio.pacerRunning = true;
    }
    static std::once_flag hook;
    std::call_once(hook, [] { std::atexit(StopSilenceAtExit); });
    std::thread(PacerMain).detach();
  } else if (g_audio.device) {
    SDL_PauseAudioDevice(g_audio.device, 0);
  }
  return 0;
}

void Audio_Close() {
  std::lock_guard<std::mutex> guard(g_audio.lock);
  if (!g_audio.open) return;
  g_audio.stopPacer = true;
  {
    // The pacer has ended, and a render from the thread that drives the paced output ends before
    // the output closes.
    std::unique_lock<std::mutex> pace(g_audio.paceLock);
    g_audio.pacerEnded.wait(pace, [] { return !g_audio.pacerRunning; });
    g_audio.pacedOpen = false;
  }
  if (g_audio.device) {
    SDL_CloseAudioDevice(g_audio.device);  // waits for a running callback
    SDL_DelEventWatch(DeviceWatch, nullptr);
    g_audio.device = 0;
  }
  if (g_audio.sdlAudio) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audio.sdlAudio = false;
  }
  g_audio.open = false;
  g_audio.isNull = g_audio.paced = false;
  g_audio.scratch.clear();
  g_audio.scratch.shrink_to_fit();
}

int Audio_IsOpen() { return g_audio.open ? 1 : 0; }
int Audio_IsNull() { return g_audio.open && g_audio.isNull ? 1 : 0; }
int Audio_IsPulled() { return g_audio.open && g_audio.isNull && !g_audio.paced ? 1 : 0; }

int Audio_GetClock(int64_t* position, int64_t* frequency) {
  if (!g_audio.open) return -1;
  *position = g_audio.clock;
  *frequency = g_audio.format.rate;
  return 0;
}

int Audio_PullNull(void* data, uint32_t count) {
  std::lock_guard<std::mutex> guard(g_audio.lock);
  if (!g_audio.open || !g_audio.isNull || g_audio.paced) return -1;
  size_t bytes = static_cast<size_t>(count) * FrameBytes(g_audio.format);
  if (!data) {
    if (g_audio.scratch.size() < bytes) g_audio.scratch.resize(bytes);
    data = g_audio.scratch.data();
  }
  std::memset(data, 0, bytes);
  g_audio.render(g_audio.user, static_cast<uint8_t*>(data), count);
  g_audio.clock += count;
  return 0;
}

int Audio_RenderSilenceDue() {
  // Not under g_audio.lock: Audio_Close holds it while it waits for the pacer to end.
  std::lock_guard<std::mutex> pace(g_audio.paceLock);
  if (!g_audio.pacedOpen || g_audio.exiting) return -1;
  g_audio.driven = true;
  RenderDueBlocks();
  return 0;
}

int Audio_TakeDeviceChanged() { return g_audio.deviceChanged.exchange(0); }

void Audio_SignalDeviceChanged() { g_audio.deviceChanged = 1; }

}  // namespace vzplat
