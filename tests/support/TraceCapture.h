// The trace lines written while a capture lives, at the library's default
// threshold, for tests that check which lines a default host would see.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "status/vqapal/trace.h"

namespace vqtest {

// Trace lines written while it lives, from any thread.
class TraceCapture {
 public:
  TraceCapture() : savedSink_(sdihal::nVQAPAL000::traceSink), savedLevel_(sdihal::nVQAPAL000::traceLevelThreshold) {
    std::lock_guard lock(mutex());
    lines().clear();
    sdihal::nVQAPAL000::traceSink = &capture;
    sdihal::nVQAPAL000::traceLevelThreshold = sdihal::nVQAPAL000::kDefaultTraceLevel;
  }
  ~TraceCapture() {
    sdihal::nVQAPAL000::traceSink = savedSink_;
    sdihal::nVQAPAL000::traceLevelThreshold = savedLevel_;
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  bool contains(const std::string& text) const {
    std::lock_guard lock(mutex());
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string all() const {
    std::lock_guard lock(mutex());
    std::string joined;
    for (const std::string& line : lines()) joined += line;
    return joined;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static int capture(const char* text) {
    std::lock_guard lock(mutex());
    lines().emplace_back(text);
    return 0;
  }

  sdihal::nVQAPAL000::tTraceSink savedSink_;
  int32_t savedLevel_;
};

}  // namespace vqtest
