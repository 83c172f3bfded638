// Times kept by name while the benchmarks run, and the ratios between them
// printed when the program ends: each benchmark program states its figures
// against a reference measured in the same run.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace benchratio {

inline std::map<std::string, double>& times() {
  static std::map<std::string, double> kept;
  return kept;
}

// Measures the time of the parts of a timed loop it is running for.
class Stopwatch {
 public:
  void start() { began_ = std::chrono::steady_clock::now(); }
  void stop() { seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count(); }
  double seconds() const { return seconds_; }

 private:
  std::chrono::steady_clock::time_point began_;
  double seconds_ = 0;
};

// The time of one iteration under the name (the last run of a benchmark wins).
inline void keep(const benchmark::State& state, const std::string& name, double seconds) {
  if (state.iterations() > 0) times()[name] = seconds / static_cast<double>(state.iterations());
}

// One printed figure: the time of numerator divided by that of denominator,
// or their difference in nanoseconds.
struct Line {
  std::string label;
  std::string numerator;
  std::string denominator;
  bool difference = false;
};

// Prints its heading and lines when the program ends; a line whose times
// were not measured (a filtered run) is left out.
class Report {
 public:
  Report(std::string heading, std::vector<Line> lines) : heading_(std::move(heading)), lines_(std::move(lines)) {
    times();  // made first, so that it outlives the report
  }
  ~Report() {
    bool headed = false;
    for (const Line& line : lines_) {
      const auto top = times().find(line.numerator);
      const auto bottom = times().find(line.denominator);
      if (top == times().end() || bottom == times().end() || bottom->second <= 0) continue;
      if (!headed) std::printf("\n%s\n", heading_.c_str());
      headed = true;
      if (line.difference) {
        std::printf("  %-44s %+.1f ns\n", line.label.c_str(), (top->second - bottom->second) * 1e9);
      } else {
        std::printf("  %-44s %.3f\n", line.label.c_str(), top->second / bottom->second);
      }
    }
  }

 private:
  std::string heading_;
  std::vector<Line> lines_;
};

}  // namespace benchratio
