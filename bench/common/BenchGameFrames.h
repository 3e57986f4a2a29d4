// What `Game` says of each frame with VZ_GAME_TIMING=frames: when the pass ended on the steady
// clock, its steps (µs after its start), whether it drew, and the processor time the process had
// used by then (µs, every thread).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct BenchGameFrame {
  long long frame = 0, atNs = 0, pump = 0, pace = 0, present = 0, update = 0, cpu = 0;
  bool drew = false;
};

inline std::vector<BenchGameFrame> Bench_ParseGameFrames(const std::string& output) {
  std::vector<BenchGameFrame> out;
  for (size_t p = output.find("Game: frame "); p != std::string::npos; p = output.find("Game: frame ", p + 1)) {
    BenchGameFrame f;
    int drew = 0;
    if (std::sscanf(output.c_str() + p,
                    "Game: frame %lld at %lld ns pump %lld pace %lld present %lld update %lld drew %d cpu %lld",
                    &f.frame, &f.atNs, &f.pump, &f.pace, &f.present, &f.update, &drew, &f.cpu) == 8) {
      f.drew = drew != 0;
      out.push_back(f);
    }
  }
  return out;
}
