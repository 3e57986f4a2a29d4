// Kernels timed in turn, round after round, each call on its own clock, on the same buffers. On a
// shared machine a slow stretch falls on the few calls of one round alike, so the ratio of two
// kernels' times within each round, and the median of those ratios, hold still where separate
// benchmark runs taken seconds apart drift by tens of per cent. Run Round() in a benchmark's loop
// (its name chosen by the filter flag like any other); print the pairs after the runs. A kernel that
// must leave its set-up off the clock, or whose time is a moment another process names, times itself.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class BenchPaired {
 public:
  void Add(std::string name, std::function<void()> kernel) {
    AddTimed(std::move(name), [kernel = std::move(kernel)] {
      const double t0 = Now();
      kernel();
      return Now() - t0;
    });
  }
  // `kernel` returns the seconds it counts.
  void AddTimed(std::string name, std::function<double()> kernel) {
    kernels_.push_back({std::move(name), std::move(kernel), {}});
  }

  bool Empty() const { return kernels_.empty(); }
  // Rounds run so far: where a repetition's own rounds begin.
  size_t Rounds() const { return rounds_; }

  // Each kernel once; the order turns by one every round, so that none always follows the same one.
  void Round() {
    const size_t n = kernels_.size();
    for (size_t k = 0; k < n; ++k) {
      Kernel& e = kernels_[(k + rounds_) % n];
      e.times.push_back(e.run());
    }
    ++rounds_;
  }

  // ours's time over ref's, round by round, sorted; empty when the rounds did not run.
  std::vector<double> Ratios(const std::string& ours, const std::string& ref) const {
    const Kernel *a = Find(ours), *b = Find(ref);
    std::vector<double> r;
    if (!a || !b) return r;
    for (size_t i = 0; i < std::min(a->times.size(), b->times.size()); ++i) r.push_back(a->times[i] / b->times[i]);
    std::sort(r.begin(), r.end());
    return r;
  }

  // ref's time over ours, the median of the rounds from `from` on (a repetition's own rounds): set
  // as a benchmark counter, each repetition reports its own figure. 0 when no round ran.
  double MedianSpeed(const std::string& ours, const std::string& ref, size_t from) const {
    const Kernel *a = Find(ours), *b = Find(ref);
    std::vector<double> r;
    if (a && b)
      for (size_t i = from; i < std::min(a->times.size(), b->times.size()); ++i) r.push_back(b->times[i] / a->times[i]);
    if (r.empty()) return 0;
    std::nth_element(r.begin(), r.begin() + r.size() / 2, r.end());
    return r[r.size() / 2];
  }

  // A kernel's median time in seconds; 0 when it did not run.
  double MedianTime(const std::string& name) const {
    const Kernel* k = Find(name);
    if (!k || k->times.empty()) return 0;
    std::vector<double> t = k->times;
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
  }

  // ref's time over ours, round by round: the median with the 10th and 90th percentiles. Nothing
  // when the rounds did not run.
  void Print(std::FILE* out, const std::string& label, const std::string& ours, const std::string& ref) const {
    const Kernel *a = Find(ours), *b = Find(ref);
    if (!a || !b || a->times.empty()) return;
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a->times.size(), b->times.size()); ++i) r.push_back(b->times[i] / a->times[i]);
    std::sort(r.begin(), r.end());
    std::vector<double> t = a->times;
    std::sort(t.begin(), t.end());
    std::fprintf(out, "%-34s %.2f x %s (%.2f-%.2f); %s %.3f ms median, %zu rounds\n", label.c_str(), r[r.size() / 2],
                 ref.c_str(), r[r.size() / 10], r[r.size() * 9 / 10], ours.c_str(), t[t.size() / 2] * 1e3, r.size());
  }

  // Seconds on the monotonic clock, for kernels that time themselves.
  static double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }

 private:
  struct Kernel {
    std::string name;
    std::function<double()> run;
    std::vector<double> times;
  };
  const Kernel* Find(const std::string& name) const {
    for (const Kernel& k : kernels_)
      if (k.name == name) return &k;
    return nullptr;
  }
  std::vector<Kernel> kernels_;
  size_t rounds_ = 0;
};
