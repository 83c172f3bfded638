// Failing the driver steps of a host sequence in turn: each kernel request
// that a call makes (its ioctl failing, or the driver answering an error and
// doing nothing) and each function of the FPGA interface library it calls.
// The sequence makes its calls through a Step (below). A dry run records
// which steps each call makes; then, for each call and each of its steps,
// the sequence runs again with that step failing in that call: the call
// must fail, the same call made again must give what the call's steps give
// from the state the failure left, and what the sequence sees after it
// must be that state's (see Left).
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "vqfpgasim.h"
#include "vqsim.h"

namespace vqtest::driversteps {

// One attempt of a call, giving its code.
using Attempt = std::function<int32_t()>;
// How a sequence makes each call: the call's name and its attempt; true
// when the call (made again where the step allows it) succeeded.
using Step = std::function<bool(const char*, const Attempt&)>;
// A sequence: makes its calls through the step and writes what it sees.
using Sequence = std::function<void(const Step&, std::ostream&)>;

// The driver steps one call made.
struct CallSteps {
  std::string name;
  std::map<uint32_t, size_t> requests;  // request code: how often
  std::map<uint32_t, size_t> outSize;   // request code: its output block's size
  std::set<std::string> functions;      // FPGA interface library functions
};

// A step that fails: the occurrence-th request of a code answering an error
// (the driver doing nothing), the first one's ioctl failing, or the first
// call of a library function failing.
struct Failure {
  enum class Kind { kDriverError, kIoctl, kLibrary } kind;
  uint32_t code = 0;
  size_t occurrence = 1;
  size_t outSize = 0;
  std::string function;

  std::string describe() const {
    std::ostringstream text;
    switch (kind) {
      case Kind::kDriverError:
        text << "request 0x" << std::hex << code << std::dec << " #" << occurrence << " answering an error";
        break;
      case Kind::kIoctl:
        text << "request 0x" << std::hex << code << std::dec << " failing its ioctl";
        break;
      case Kind::kLibrary:
        text << function << " failing";
        break;
    }
    return text.str();
  }
};

constexpr int32_t kDriverError = -52008;
constexpr int32_t kLibraryError = -61499;

// Where a request's output block holds the driver's status, from the
// request tables of the kernel interfaces ("<offset> int32 kernelStatus").
inline size_t statusOffset(uint32_t code) {
  static const std::map<uint32_t, size_t> offsets = [] {
    std::map<uint32_t, size_t> found;
    for (const auto& entry : std::filesystem::directory_iterator(VQ_SOURCE_DIR "/proxies/tables")) {
      std::ifstream table(entry.path());
      for (std::string line; std::getline(table, line);) {
        const size_t at = line.find("| 0x");
        const size_t status = line.rfind(" int32 kernelStatus");
        if (at == std::string::npos || status == std::string::npos) continue;
        const size_t number = line.find_last_of(" ;|", status - 1) + 1;
        found[static_cast<uint32_t>(std::strtoul(line.c_str() + at + 2, nullptr, 16))] =
            std::strtoul(line.c_str() + number, nullptr, 10);
      }
    }
    return found;
  }();
  const auto found = offsets.find(code);
  EXPECT_NE(found, offsets.end()) << std::hex << code;
  return found != offsets.end() ? found->second : 0;
}

inline void arm(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::kDriverError: {
      for (size_t i = 1; i < failure.occurrence; ++i) {
        ASSERT_EQ(vqsim_queueReplyWithPointees(failure.code, nullptr, 0, nullptr, 0), 0);
      }
      std::vector<uint8_t> answer(failure.outSize, 0);
      const int32_t status = kDriverError;
      const size_t offset = statusOffset(failure.code);
      ASSERT_LE(offset + sizeof status, answer.size());
      std::memcpy(answer.data() + offset, &status, sizeof status);
      ASSERT_EQ(vqsim_queueReply(failure.code, answer.data(), answer.size()), 0);
      break;
    }
    case Failure::Kind::kIoctl:
      ASSERT_EQ(vqsim_injectErrno(failure.code, EIO), 0);
      break;
    case Failure::Kind::kLibrary:
      ASSERT_EQ(vqfpgasim_overrideResult(failure.function.c_str(), kLibraryError), 0);
      break;
  }
}

inline void disarm(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::kDriverError:
      break;  // spent by the request that failed
    case Failure::Kind::kIoctl:
      ASSERT_EQ(vqsim_injectErrno(failure.code, 0), 0);
      break;
    case Failure::Kind::kLibrary:
      ASSERT_EQ(vqfpgasim_restoreResult(failure.function.c_str()), 0);
      break;
  }
}

// The requests and library calls logged from the given positions on.
inline void stepsSince(size_t requests, size_t calls, CallSteps& steps) {
  for (size_t i = requests; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    size_t outSize = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, &outSize), 0);
    ++steps.requests[code];
    steps.outSize[code] = outSize;
  }
  for (size_t i = calls; i < vqfpgasim_callLogSize(); ++i) {
    char function[96] = {};
    EXPECT_EQ(vqfpgasim_callLogEntry(i, function, sizeof function, nullptr, nullptr), 0);
    steps.functions.insert(function);
  }
}

// Runs the sequence without a failure: what it sees, and the steps of each call.
inline std::string dryRun(const Sequence& sequence, std::vector<CallSteps>* calls) {
  std::ostringstream out;
  sequence([&](const char* name, const Attempt& attempt) {
    CallSteps steps;
    steps.name = name;
    const size_t requests = vqsim_requestLogSize();
    const size_t libraryCalls = vqfpgasim_callLogSize();
    const int32_t code = attempt();
    EXPECT_EQ(code, 0) << name;
    if (calls != nullptr) {
      stepsSince(requests, libraryCalls, steps);
      calls->push_back(steps);
    }
    return code == 0;
  }, out);
  return out.str();
}

// Which of a call's steps may fail in turn; the default is every one.
using Choice = std::function<bool(const CallSteps&, const Failure&)>;

// What the call's steps leave when a step of a call fails, where it fell:
// what the call made again gives (`again`, given the code the failure gave)
// and what the sequence then sees (`seen`, given what the dry run saw). A
// step done before the failure stays done: a FIFO started before a failed
// request is started when the call is made again. Without them, the call
// made again gives 0 and the sequence sees what the dry run saw: the steps
// before the failure leave nothing that the call or the rest of the
// sequence finds otherwise.
struct Left {
  std::function<int32_t(const CallSteps&, const Failure&, int32_t failedWith)> again;
  std::function<std::string(const CallSteps&, const Failure&, const std::string& dry)> seen;
};

// The sweep: `reset` brings the simulated platform back to its start (and
// clears its logs) before each run. Each step of a call fails once, in the
// call's first appearance. Returns the number of runs.
inline size_t sweepDriverSteps(const Sequence& sequence, const std::function<void()>& reset,
                               const Choice& choose = {}, const Left& left = {}) {
  reset();
  std::vector<CallSteps> calls;
  const std::string expected = dryRun(sequence, &calls);
  if (::testing::Test::HasFailure()) return 0;
  size_t runs = 0;
  // A call made again with the same steps (a second reset, the next
  // retrieval) has them failed once, where it is first made.
  std::set<std::string> failed;
  for (size_t target = 0; target < calls.size(); ++target) {
    const CallSteps& steps = calls[target];
    std::vector<Failure> failures;
    for (const auto& [code, count] : steps.requests) {
      for (size_t occurrence = 1; occurrence <= count; ++occurrence) {
        failures.push_back({Failure::Kind::kDriverError, code, occurrence, steps.outSize.at(code), {}});
      }
      failures.push_back({Failure::Kind::kIoctl, code, 1, 0, {}});
    }
    for (const std::string& function : steps.functions) {
      failures.push_back({Failure::Kind::kLibrary, 0, 1, 0, function});
    }
    for (const Failure& failure : failures) {
      if (choose && !choose(steps, failure)) continue;
      if (!failed.insert(steps.name + " with " + failure.describe()).second) continue;
      SCOPED_TRACE("call " + std::to_string(target) + " (" + steps.name + ") with " + failure.describe());
      reset();
      ++runs;
      size_t index = 0;
      std::ostringstream out;
      sequence([&](const char* name, const Attempt& attempt) {
        if (index++ != target) {
          const int32_t code = attempt();
          EXPECT_EQ(code, 0) << name;
          return code == 0;
        }
        const size_t requests = vqsim_requestLogSize();
        const size_t libraryCalls = vqfpgasim_callLogSize();
        arm(failure);
        const int32_t failed = attempt();
        disarm(failure);
        CallSteps made;
        stepsSince(requests, libraryCalls, made);
        if (failure.kind == Failure::Kind::kDriverError) {
          EXPECT_GE(made.requests[failure.code], failure.occurrence) << "the failing answer was left queued";
        }
        EXPECT_NE(failed, 0) << name << " succeeded although a step failed";
        const int32_t again = attempt();
        EXPECT_EQ(again, left.again ? left.again(steps, failure, failed) : 0)
            << name << " made again, from the state the failure left";
        return again == 0;
      }, out);
      EXPECT_EQ(out.str(), left.seen ? left.seen(steps, failure, expected) : expected)
          << "the sequence sees another state than the steps of the failed call left";
      if (::testing::Test::HasFailure()) return runs;
    }
  }
  return runs;
}

}  // namespace vqtest::driversteps
