// The console's report of a benchmark program, followed by the ratios it
// asks for between the times of named benchmarks: the median where runs
// are repeated, the single run's time otherwise. A ratio whose benchmarks
// did not both run (filtered out, or failed) is left out. A ratio may
// instead be of a counter of both (a peak of memory, say), named as the
// fourth member.
//
//   RatioReporter reporter({{"a / b:", "BM_A/10", "BM_B/10"}});
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   // ... the console's lines, then
//   // a / b:                                 1.23 x  (4.56 ms / 3.71 ms)
//   RatioReporter reporter({{"memory, a / b:", "BM_A", "BM_B", "peak_KiB"}});
//   // memory, a / b:                         1.00 x  (1504 peak_KiB / 1504 peak_KiB)
#ifndef WZC_BENCH_RATIO_REPORTER_H_
#define WZC_BENCH_RATIO_REPORTER_H_

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Ratio {
    const char* what;
    std::string numerator, denominator;
    std::string counter = "";  // "": their times
  };

  explicit RatioReporter(std::vector<Ratio> ratios) : ratios_(std::move(ratios)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate &&
                    run.aggregate_name == "median";
      if (median || run.run_type == Run::RT_Iteration) {
        // "BM_Prepare/600/iterations:100" is named "BM_Prepare/600" here.
        std::string name = run.run_name.str();
        if (std::size_t at = name.find("/iterations:"); at != std::string::npos) {
          name.erase(at);
        }
        if (median || !ms_.count(name)) {
          ms_[name] = run.GetAdjustedRealTime();
          for (const auto& [counter, value] : run.counters) {
            counters_[{name, counter}] = value.value;
          }
        }
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Ratio& r : ratios_) {
      double a = At(r.numerator, r.counter), b = At(r.denominator, r.counter);
      if (a <= 0 || b <= 0) continue;
      if (r.counter.empty()) {
        std::printf("%-38s %.2f x  (%.2f ms / %.2f ms)\n", r.what, a / b, a, b);
      } else {
        std::printf("%-38s %.2f x  (%.0f %s / %.0f %s)\n", r.what, a / b, a,
                    r.counter.c_str(), b, r.counter.c_str());
      }
    }
  }

 private:
  double At(const std::string& name, const std::string& counter) const {
    if (!counter.empty()) {
      auto it = counters_.find({name, counter});
      return it == counters_.end() ? 0.0 : it->second;
    }
    auto it = ms_.find(name);
    return it == ms_.end() ? 0.0 : it->second;
  }

  std::vector<Ratio> ratios_;
  std::map<std::string, double> ms_;
  std::map<std::pair<std::string, std::string>, double> counters_;
};

#endif  // WZC_BENCH_RATIO_REPORTER_H_
