// The reporters of the benchmarks that print summaries (ratios against a reference, with their
// spread) after their runs. Google Benchmark's flags keep working: the display format is the one
// --benchmark_format chooses (console or json), --benchmark_out writes its file as usual, and under
// --benchmark_report_aggregates_only the mean of the repetitions stands for them.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Stands between Google Benchmark and the display reporter its flags choose, and keeps each
// benchmark's samples: the runs of its repetitions, or their mean when only aggregates come.
class BenchSampleReporter : public benchmark::BenchmarkReporter {
 public:
  // The flags are read from the process's own command line, which benchmark::Initialize leaves as
  // it was.
  BenchSampleReporter() {
    std::string format = "console";
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f) {
      std::string args;
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) args.append(buffer, n);
      std::fclose(f);
      for (size_t at = 0; at < args.size(); at = args.find('\0', at) + 1) {
        const char* arg = args.c_str() + at;
        if (std::strncmp(arg, "--benchmark_format=", 19) == 0) format = arg + 19;
        if (args.find('\0', at) == std::string::npos) break;
      }
    }
    if (format == "json") {
      inner_ = std::make_unique<benchmark::JSONReporter>();
    } else {
      // CSV is on its way out of Google Benchmark; such a run gets the console display.
      if (format == "csv") std::fprintf(stderr, "--benchmark_format=csv is not kept; the console format is used\n");
      console_ = true;
      inner_ = std::make_unique<benchmark::ConsoleReporter>(
          isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular);
    }
  }
  bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    // The repetitions and their aggregates can come in separate calls: a mean stands for its
    // benchmark only when none of its repetitions came.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) {
        samples_.push_back(run);
      } else if (run.aggregate_name == "mean" &&
                 std::none_of(samples_.begin(), samples_.end(), [&](const Run& r) {
                   return r.run_type == Run::RT_Iteration && r.run_name.str() == run.run_name.str();
                 })) {
        samples_.push_back(run);
      }
    }
    inner_->ReportRuns(runs);
  }
  void Finalize() override { inner_->Finalize(); }

  // Where the summaries go: standard output under the console format, standard error under JSON
  // or CSV, so that the report stays one whole document.
  std::FILE* Summary() const { return console_ ? stdout : stderr; }
  const std::vector<Run>& Samples() const { return samples_; }
  // A counter the benchmark set, one value a sample (a repetition); empty when it did not run.
  std::vector<double> Counter(const std::string& name, const std::string& counter) const {
    std::vector<double> values;
    for (const Run& run : Samples()) {
      auto it = run.counters.find(counter);
      if (run.run_name.function_name == name && it != run.counters.end()) values.push_back(it->second.value);
    }
    return values;
  }

 private:
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  bool console_ = false;
  std::vector<Run> samples_;
};

// The command line with five repetitions, randomly interleaved, added where it chooses neither: a
// single run of the program then gives its figures with their spread, the samples compared taken
// close together. Call before benchmark::Initialize; argc and argv then name the new line.
inline void BenchDefaultRepetitions(int* argc, char*** argv) {
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  bool repetitions = false, interleave = false;
  for (int i = 1; i < *argc; ++i) {
    repetitions |= std::strncmp((*argv)[i], "--benchmark_repetitions", 23) == 0;
    interleave |= std::strncmp((*argv)[i], "--benchmark_enable_random_interleaving", 38) == 0;
  }
  static char reps[] = "--benchmark_repetitions=5", mix[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions) args.push_back(reps);
  if (!interleave) args.push_back(mix);
  *argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  *argv = args.data();
}

// Keeps each sample's items per second by benchmark name.
class BenchRateReporter : public BenchSampleReporter {
 public:
  // The rates of the benchmark's samples, or null when it did not run.
  const std::vector<double>* Rates(const std::string& name) const {
    // Built once all samples are in: a pointer handed out earlier stays valid for the next call.
    if (counted_ != Samples().size()) {
      rates_.clear();
      counted_ = Samples().size();
      for (const Run& run : Samples()) {
        auto it = run.counters.find("items_per_second");
        if (it != run.counters.end()) rates_[run.run_name.function_name].push_back(it->second.value);
      }
    }
    auto it = rates_.find(name);
    return it == rates_.end() ? nullptr : &it->second;
  }
  // a[i] / b[i] for the samples both have.
  static std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) r.push_back(a[i] / b[i]);
    return r;
  }
  static double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
  }
  static double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
  static double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }
  // The middle sample (the mean of the two middle ones for an even count): on a busy machine a
  // stray slow run moves it less than the mean.
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

 private:
  mutable std::map<std::string, std::vector<double>> rates_;
  mutable size_t counted_ = 0;
};
