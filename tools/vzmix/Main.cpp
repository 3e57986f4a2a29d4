// vzmix SCRIPT OUT.wav --seconds N [--rate R] [--channels C] [--float]
// Starts the sound module headless on the null output in the chosen format, runs the script's
// calls, then pulls N seconds from the mixer in blocks of 480 frames, running the per-tick steps
// between blocks as the sound stream thread would every 10 ms, and writes the frames as WAV.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VzBase.h"
#include "VzLog.h"
#include "VzScript.h"
#include "VzSound.h"
#include "VzSoundInternal.h"
#include "vzplat/Audio.h"

using namespace VuZor;
using vzscript::Args;
using vzscript::Value;

namespace {

void Tag(std::vector<uint8_t>& out, const char* text) {
  while (*text) out.push_back(static_cast<uint8_t>(*text++));
}

int Usage() {
  std::fprintf(stderr, "usage: vzmix SCRIPT OUT.wav --seconds N [--rate R] [--channels C] [--float]\n");
  return 2;
}

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool WriteWav(const std::string& path, const vzplat::AudioFormat& f, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> head;
  uint32_t blockAlign = f.channels * f.containerBits / 8u;
  Tag(head, "RIFF");
  Put(head, static_cast<uint32_t>(36 + data.size()), 4);
  Tag(head, "WAVEfmt ");
  Put(head, 16, 4);
  Put(head, f.isFloat ? 3 : 1, 2);
  Put(head, f.channels, 2);
  Put(head, f.rate, 4);
  Put(head, f.rate * blockAlign, 4);
  Put(head, blockAlign, 2);
  Put(head, f.containerBits, 2);
  Tag(head, "data");
  Put(head, static_cast<uint32_t>(data.size()), 4);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

Value Result(int64_t v) { return Value::Int(v); }

void RegisterSound(vzscript::Script& script) {
  auto reg = [&](const char* name, size_t count, std::function<int64_t(const Args&)> body) {
    script.Register(name, [count, body](const Args& a) {
      a.Expect(count);
      return Result(body(a));
    });
  };
  reg("Sound_LoadSoundFile", 4, [](const Args& a) {
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    std::u16string path = a.Text16(0);
    return Sound_LoadSoundFile(&params, path.c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3), 0);
  });
  reg("Sound_AllocSoundHandle", 2, [](const Args& a) { return Sound_AllocSoundHandle(a.IntArg(0), a.IntArg(1), 0); });
  reg("Sound_AddStreamFile", 5, [](const Args& a) {
    SOUND_LOAD_PARAMS params;
    Sound_FillLoadParams(&params);
    std::u16string path = a.Text16(0);
    return Sound_AddStreamFile(&params, path.c_str(), a.IntArg(1), a.IntArg(2), a.IntArg(3), a.IntArg(4), 0);
  });
  reg("Sound_StartStream", 1, [](const Args& a) { return Sound_StartStream(a.IntArg(0), 0); });
  reg("Sound_CloneHandle", 2, [](const Args& a) { return Sound_CloneHandle(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetLoadDataType", 1, [](const Args& a) { return Sound_SetLoadDataType(a.IntArg(0)); });
  reg("Sound_SetLoadLoopAreaDisabled", 1, [](const Args& a) { return Sound_SetLoadLoopAreaDisabled(a.IntArg(0)); });
  reg("Sound_SetVolumeCurveMode", 1, [](const Args& a) { return Sound_SetVolumeCurveMode(a.IntArg(0)); });
  reg("Sound_Play", 3, [](const Args& a) { return Sound_Play(a.IntArg(0), a.IntArg(1), a.IntArg(2)); });
  reg("Sound_Stop", 2, [](const Args& a) { return Sound_Stop(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetVolume255", 2, [](const Args& a) { return Sound_SetVolume255(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetVolume10000", 2, [](const Args& a) { return Sound_SetVolume10000(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetPan", 2, [](const Args& a) { return Sound_SetPan(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetFrequency", 2, [](const Args& a) { return Sound_SetFrequency(a.IntArg(0), a.IntArg(1)); });
  reg("Sound_SetPositionBytes", 2, [](const Args& a) { return Sound_SetPositionBytes(a.Int(0), a.IntArg(1)); });
  reg("Sound_SeekToTime", 2, [](const Args& a) { return Sound_SeekToTime(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopPointBySample", 2, [](const Args& a) { return Sound_SetLoopPointBySample(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopPointByTime", 2, [](const Args& a) { return Sound_SetLoopPointByTime(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopStartBySample", 2, [](const Args& a) { return Sound_SetLoopStartBySample(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopStartByTime", 2, [](const Args& a) { return Sound_SetLoopStartByTime(a.Int(0), a.IntArg(1)); });
  reg("Sound_SetLoopRangeBySample", 3,
      [](const Args& a) { return Sound_SetLoopRangeBySample(a.Int(0), a.Int(1), a.IntArg(2)); });
  reg("Sound_SetLoopRangeByTime", 3,
      [](const Args& a) { return Sound_SetLoopRangeByTime(a.Int(0), a.Int(1), a.IntArg(2)); });
  reg("Sound_PauseResumeAll", 1, [](const Args& a) { return Sound_PauseResumeAll(a.IntArg(0)); });
  reg("Sound_DeleteAll", 0, [](const Args&) { return Sound_DeleteAll(); });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string scriptPath = argv[1], outPath = argv[2];
  double seconds = -1;
  vzplat::AudioFormat format{2, 48000, 16, 16, false};
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](double* v) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      *v = std::strtod(argv[++i], &end);
      return end && *end == 0;
    };
    double v = 0;
    if (a == "--seconds" && value(&v) && v >= 0 && v <= 3600) seconds = v;
    else if (a == "--rate" && value(&v) && v >= 1000 && v <= 384000) format.rate = static_cast<uint32_t>(v);
    else if (a == "--channels" && value(&v) && v >= 1 && v <= 8) format.channels = static_cast<uint16_t>(v);
    else if (a == "--float") format.containerBits = format.validBits = 32, format.isFloat = true;
    else return Usage();
  }
  if (seconds < 0) return Usage();

  Log_SetLogDisabled(0);  // tools write nothing into the current folder
  Base_SetCharFormat(65001);
  vzplat::Audio_UseNullOutput(&format);
  vzscript::Script script;
  script.OnSystemInit([](std::string* error) {
    if (Sound_Startup() == 0) return true;
    *error = "the sound module did not start";
    return false;
  });
  RegisterSound(script);
  std::string error;
  bool ok = script.RunFile(scriptPath, &error);
  if (ok && !script.Started()) ok = script.RunText(scriptPath, "System_Init", &error);
  if (!ok) {
    std::fprintf(stderr, "vzmix: %s\n", error.c_str());
    if (script.Started()) Sound_Shutdown();
    return 1;
  }
  const uint32_t kBlock = 480;
  uint64_t total = static_cast<uint64_t>(seconds * format.rate + 0.5);
  uint32_t frameBytes = format.channels * format.containerBits / 8u;
  std::vector<uint8_t> data(total * frameBytes);
  for (uint64_t done = 0; done < total;) {
    uint32_t n = static_cast<uint32_t>(total - done < kBlock ? total - done : kBlock);
    vzplat::Audio_PullNull(data.data() + done * frameBytes, n);
    done += n;
    Sound_RunStreamPass();
    Sound_ReleaseFinishedOneShots();
  }
  Sound_Shutdown();
  if (!WriteWav(outPath, format, data)) {
    std::fprintf(stderr, "vzmix: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}
