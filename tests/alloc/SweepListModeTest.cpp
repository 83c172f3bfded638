// List mode under allocation failure and under refusals of one module's
// driver part-way through a call on the pair: a whole list on the
// transceiver alone, and on the transceiver with the 8277 LO module (the
// composite), from the ticket to the steps on the hardware. A list refused
// for memory is compiled whole or left as it was; a new list refused for
// memory on the LO module leaves the transceiver's new list in place until
// the host deletes it. The call made again succeeds, and a replay on a fresh
// session compiles, reads back and deploys the words it gives on the state
// the run's steps left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_device.h"
#include "vq8217hal_listmode.h"
#include "vqsim.h"
#include "vqsim_fifo.h"
#include "vqsim_listmode.h"

namespace {

using namespace vqtest::sweep;

constexpr const char* kListFifo = "list mode.acq.fifo 0";
constexpr const char* kListLOName = "sweepListLO";
constexpr uint32_t kStopSnooping = 0x205207;
constexpr uint32_t kWordCount = 0x205208;
constexpr uint32_t kWords = 0x205209;

class ListModeAllocationSweep : public AllocationSweep {
 protected:
  // The list FIFO of the test bitfile, and the options (with the LO module
  // when asked); both are set up again at each sequence's start, the sweep's
  // first run starting on a reset simulator.
  std::string prepare(bool withLO) {
    const int32_t declared = vqsim_fifoDeclare(kListFifo, 6, VQSIM_FIFO_HOST_TO_TARGET, 8);
    EXPECT_TRUE(declared == 0 || declared == -EEXIST) << declared;
    if (!withLO) return options;
    char members[2048] = {};
    const int32_t added = vqsim_addCompanion(VQSIM_COMPANION_LO_8277, kListLOName, 11, members, sizeof members);
    if (added == 0) loMembers_ = members;
    EXPECT_TRUE(added == 0 || added == -EEXIST) << added;
    return options.substr(0, options.size() - 1) + ", " + loMembers_ + "}";
  }

  // A list read back (the pair joins its members' lists, which takes memory).
  static std::vector<uint64_t> listOf(void* list, uint32_t ticket) {
    uint64_t count = 0;
    std::vector<uint64_t> words;
    succeeds("listmode_debugGetConfigurationList", [&] {
      count = 0;
      return HAL(listmode_debugGetConfigurationList)(list, ticket, nullptr, &count);
    });
    words.resize(count);
    if (count != 0) {
      succeeds("listmode_debugGetConfigurationList",
               [&] { return HAL(listmode_debugGetConfigurationList)(list, ticket, words.data(), &count); });
    }
    return words;
  }

  static std::string text(const std::vector<uint64_t>& words) {
    std::string joined;
    char word[24];
    for (const uint64_t one : words) {
      std::snprintf(word, sizeof word, "%llx ", static_cast<unsigned long long>(one));
      joined += word;
    }
    return joined;
  }

  // What the FPGA takes from a module's list FIFO.
  static std::string taken(const char* device, size_t count) {
    std::vector<uint64_t> words(count);
    size_t got = 0;
    const int32_t code = vqsim_fifoTake(device, kListFifo, words.data(), count, 0, &got);
    words.resize(got);
    return std::to_string(code) + ": " + text(words);
  }

  // A new list on the pair, which is to get ticket `expected`. Refused for
  // memory, it has left the transceiver's new list in place when the LO
  // module ran out (the modules' next tickets then differ) and no list when
  // the transceiver did; either way the host's delete of that ticket, which
  // a module without it refuses as unknown (-52006), brings the two back in
  // step, and the call made again gives the ticket on both.
  static bool createOnThePair(void* list, uint32_t expected) {
    uint32_t ticket = 99;
    const bool made = succeeds(
        "listmode_createConfigurationList", [&] { return HAL(listmode_createConfigurationList)(list, &ticket); },
        [&] { EXPECT_EQ(HAL(listmode_deleteConfigurationList)(list, expected), -52006); });
    if (made) {
      EXPECT_EQ(ticket, expected);
    }
    return made;
  }

  // Starts snooping, sets two steps with a commit each and the step
  // messages, and stops. A stop refused for memory has ended the snooping
  // of the module that ran out, with its list as it was; the transceiver
  // alone is idle then. The pair is left as its members left it: a start
  // and a stop bring both to rest, and the list is made afresh under the
  // same ticket (createOnThePair). Either way the recording is made again.
  void record(void* list, uint32_t ticket, const std::vector<uint32_t>& messages, bool pair) {
    for (bool again = true; again;) {
      if (!succeeds("listmode_startCommitSnooping", [&] { return HAL(listmode_startCommitSnooping)(list, ticket); })) {
        return;
      }
      for (uint64_t step = 0; step < 2; ++step) {
        succeeds("listmode_setListStepUnderCompile",
                 [&] { return HAL(listmode_setListStepUnderCompile)(list, ticket, step); });
        succeeds("listmode_commit", [&] { return HAL(listmode_commit)(list); });
        for (const uint32_t message : messages) {
          succeeds("listmode_sendMessage", [&] { return HAL(listmode_sendMessage)(list, ticket, message); });
        }
      }
      const std::vector<uint64_t> before = pair ? std::vector<uint64_t>() : listOf(list, ticket);
      const int32_t stopped = HAL(listmode_stopCommitSnooping)(list, ticket);
      again = stopped == kMemoryFull;
      if (!again) {
        EXPECT_EQ(stopped, 0) << "listmode_stopCommitSnooping";
      } else if (!pair) {
        EXPECT_EQ(listOf(list, ticket), before) << "a stop refused for memory changed the list";
        EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), -52005) << "the snooping went on";
      } else {
        EXPECT_EQ(HAL(listmode_startCommitSnooping)(list, ticket), -52005);
        EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), 0);
        EXPECT_EQ(HAL(listmode_deleteConfigurationList)(list, ticket), 0);
        createOnThePair(list, ticket);
      }
    }
  }

  // A fresh session's list: its ticket, what is compiled, read back and
  // deployed on each module.
  std::string replay(bool withLO, const std::vector<uint32_t>& messages) {
    const std::string sessionOptions = prepare(withLO);
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
    if (device == nullptr) return "no device";
    void* context = nullptr;
    void* list = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_LIST_MODE, 0, &context), 0);
    EXPECT_EQ(HAL(listmode_open)(nullptr, context, &list), 0);
    if (withLO) {
      const ListModeScheme scheme{LISTMODE_SCHEME_COMPOSITE_2};
      EXPECT_EQ(HAL(listmode_deployCompositeListModeScheme)(list, &scheme), 0);
    }
    uint32_t ticket = 99;
    EXPECT_EQ(HAL(listmode_createConfigurationList)(list, &ticket), 0);
    std::string described = "ticket " + std::to_string(ticket) + "; ";
    EXPECT_EQ(HAL(listmode_startCommitSnooping)(list, ticket), 0);
    for (uint64_t step = 0; step < 2; ++step) {
      EXPECT_EQ(HAL(listmode_setListStepUnderCompile)(list, ticket, step), 0);
      EXPECT_EQ(HAL(listmode_commit)(list), 0);
      for (const uint32_t message : messages) EXPECT_EQ(HAL(listmode_sendMessage)(list, ticket, message), 0);
    }
    EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), 0);
    const std::vector<uint64_t> words = listOf(list, ticket);
    described += text(words) + "; ";
    EXPECT_EQ(HAL(listmode_deployList)(list, ticket), 0);
    described += taken(resourceName.c_str(), 8) + "; ";
    if (withLO) described += taken(kListLOName, 8);
    HAL(listmode_close)(list);
    HAL(device_close)(device);
    return described;
  }

  std::string loMembers_;
};

// The transceiver alone: every call that changes a list, the snooping, the
// deployed list or the engine.
TEST_F(ListModeAllocationSweep, AWholeListOnTheTransceiver) {
  Plan plan;
  plan.replay = [&] { return replay(false, {}); };
  sweep(
      "list on the transceiver",
      [&] {
        const std::string sessionOptions = prepare(false);
        void* device = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(sessionOptions.c_str(), "ai/0", &device); });
        if (device == nullptr) return;
        void* context = contextOf(device, DEVICE_CONTEXT_LIST_MODE);
        void* list = nullptr;
        if (context != nullptr && succeeds("listmode_open", [&] { return HAL(listmode_open)(nullptr, context, &list); })) {
          [&] {
            uint32_t ticket = 99;
            // A refused list took no ticket: the first list is ticket 0.
            if (!succeeds("listmode_createConfigurationList",
                          [&] { return HAL(listmode_createConfigurationList)(list, &ticket); })) {
              return;
            }
            EXPECT_EQ(ticket, 0u);
            uint32_t spare = 99;
            succeeds("listmode_createConfigurationList",
                     [&] { return HAL(listmode_createConfigurationList)(list, &spare); });
            EXPECT_EQ(spare, 1u);
            record(list, ticket, {}, false);
            succeeds("listmode_startCommitSnooping", [&] { return HAL(listmode_startCommitSnooping)(list, spare); });
            succeeds("listmode_generateListEvent",
                     [&] { return HAL(listmode_generateListEvent)(list, spare, true); });
            succeeds("listmode_waitForListTrigger",
                     [&] { return HAL(listmode_waitForListTrigger)(list, spare, false); });
            succeeds("listmode_readyForListTrigger",
                     [&] { return HAL(listmode_readyForListTrigger)(list, spare, true); });
            succeeds("listmode_stopCommitSnooping", [&] { return HAL(listmode_stopCommitSnooping)(list, spare); },
                     [&] { EXPECT_EQ(HAL(listmode_startCommitSnooping)(list, spare), 0); });
            const std::vector<uint64_t> compiled = listOf(list, ticket);
            EXPECT_EQ(compiled.size(), 8u);
            // A list replaced from the host: whole, or left as it was.
            const uint64_t replacement[3] = {1, 2, 3};
            const std::vector<uint64_t> spareBefore = listOf(list, spare);
            succeeds("listmode_debugSetConfigurationList",
                     [&] { return HAL(listmode_debugSetConfigurationList)(list, spare, replacement, 3); },
                     [&] { EXPECT_EQ(listOf(list, spare), spareBefore); });
            EXPECT_EQ(listOf(list, spare), (std::vector<uint64_t>{1, 2, 3}));
            succeeds("listmode_deleteConfigurationList",
                     [&] { return HAL(listmode_deleteConfigurationList)(list, spare); });
            ListSettings settings{};
            settings.bytes[0] = 5;
            succeeds("listmode_deployListSettings", [&] { return HAL(listmode_deployListSettings)(list, &settings); });
            succeeds("listmode_deployList", [&] { return HAL(listmode_deployList)(list, ticket); });
            EXPECT_EQ(taken(resourceName.c_str(), 8), "0: " + text(compiled));
            succeeds("listmode_initiate", [&] { return HAL(listmode_initiate)(list); });
            succeeds("listmode_abort", [&] { return HAL(listmode_abort)(list); });
            succeeds("listmode_initiate", [&] { return HAL(listmode_initiate)(list); });
            succeeds("listmode_abort", [&] { return HAL(listmode_abort)(list); });
          }();
          HAL(listmode_close)(list);
        }
        HAL(device_close)(device);
      },
      plan);
}

// The pair over the transceiver and the 8277 LO module, with the composite
// scheme that steps both: a new list refused for memory on the LO module
// leaves the transceiver's in place, and the host deletes it.
TEST_F(ListModeAllocationSweep, AWholeListOnThePairWithTheLOModule) {
  const std::vector<uint32_t> stepMessages{3, 4};
  Plan plan;
  plan.stride = 4;
  plan.dense = 100;
  plan.replay = [&] { return replay(true, stepMessages); };
  sweep(
      "list on the pair",
      [&] {
        const std::string sessionOptions = prepare(true);
        void* device = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(sessionOptions.c_str(), "ai/0", &device); });
        if (device == nullptr) return;
        void* context = contextOf(device, DEVICE_CONTEXT_LIST_MODE);
        void* list = nullptr;
        if (context != nullptr && succeeds("listmode_open", [&] { return HAL(listmode_open)(nullptr, context, &list); })) {
          [&] {
            const ListModeScheme scheme{LISTMODE_SCHEME_COMPOSITE_2};
            if (!succeeds("listmode_deployCompositeListModeScheme",
                          [&] { return HAL(listmode_deployCompositeListModeScheme)(list, &scheme); })) {
              return;
            }
            const uint32_t ticket = 0;
            if (!createOnThePair(list, ticket)) return;
            // The routes between the modules' list terminals.
            succeeds("listmode_sendMessage", [&] { return HAL(listmode_sendMessage)(list, ticket, 0); });
            record(list, ticket, stepMessages, true);
            const std::vector<uint64_t> joined = listOf(list, ticket);
            EXPECT_EQ(joined.size(), 20u) << text(joined);
            const uint32_t spare = 1;
            createOnThePair(list, spare);
            succeeds("listmode_deleteConfigurationList",
                     [&] { return HAL(listmode_deleteConfigurationList)(list, spare); });
            succeeds("listmode_deployList", [&] { return HAL(listmode_deployList)(list, ticket); });
            succeeds("listmode_initiate", [&] { return HAL(listmode_initiate)(list); });
            succeeds("listmode_abort", [&] { return HAL(listmode_abort)(list); });
            createOnThePair(list, 1);
          }();
          HAL(listmode_close)(list);
        }
        HAL(device_close)(device);
      },
      plan);
}

// The LO module's driver refuses its part of a stop part-way through the
// pair's call (its stop, its word count, then its words): the transceiver's
// list is compiled whole; the LO module's stays as it was when its stop or
// its count was refused, and is at its driver's count when its words were
// refused; the pair is left as its members left it.
TEST_F(ListModeAllocationSweep, ModuleRefusalsPartWayThroughThePairsStop) {
  resetSimulator();
  const std::string sessionOptions = prepare(true);
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
  void* context = nullptr;
  ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_LIST_MODE, 0, &context), 0);
  void* list = nullptr;
  ASSERT_EQ(HAL(listmode_open)(nullptr, context, &list), 0);
  const int32_t refused = -52008;
  for (const uint32_t failing : {kStopSnooping, kWordCount, kWords}) {
    SCOPED_TRACE(failing);
    uint32_t ticket = 99;
    ASSERT_EQ(HAL(listmode_createConfigurationList)(list, &ticket), 0);
    ASSERT_EQ(HAL(listmode_startCommitSnooping)(list, ticket), 0);
    ASSERT_EQ(HAL(listmode_setListStepUnderCompile)(list, ticket, 0), 0);
    ASSERT_EQ(HAL(listmode_commit)(list), 0);
    // The transceiver's request answers as usual, the module's is refused.
    ASSERT_EQ(vqsim_queueReplyWithPointees(failing, nullptr, 0, nullptr, 0), 0);
    std::vector<uint8_t> block(failing == kWordCount ? 8 : 4, 0);
    std::memcpy(block.data() + block.size() - 4, &refused, 4);
    ASSERT_EQ(vqsim_queueReply(failing, block.data(), block.size()), 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), refused);
    // Both modules were asked.
    size_t asked = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      asked += code == failing ? 1 : 0;
    }
    EXPECT_EQ(asked, 2u);
    // The transceiver's 8 words, then the LO module's list: empty as it was,
    // or its driver's 8 words, 0 where the refusing driver wrote none.
    const std::vector<uint64_t> joined = listOf(list, ticket);
    const size_t loWords = failing == kWords ? 8 : 0;
    ASSERT_EQ(joined.size(), 12u + loWords) << text(joined);
    EXPECT_NE(joined[0], 0u);
    for (size_t i = 10; i < 10 + loWords; ++i) EXPECT_EQ(joined[i], 0u) << i;
    EXPECT_EQ(joined[10 + loWords], ~uint64_t{0});
    // A deploy is refused by a module that has no words, after the
    // transceiver took its own (the pair leaves what its members did).
    EXPECT_EQ(HAL(listmode_deployList)(list, ticket), failing == kWords ? 0 : -1074097818);
    EXPECT_EQ(taken(resourceName.c_str(), 8).substr(0, 3), "0: ");
    // The pair is left as its members left it. When the module's own stop
    // was refused it still snoops, and the pair's stop made again is refused
    // by the transceiver, which no longer does. A start, refused by the
    // module still snooping or by the pair's own flag (which its failed stop
    // left set), and a stop bring both to rest.
    if (failing == kStopSnooping) {
      EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), -52005);
    }
    EXPECT_EQ(HAL(listmode_startCommitSnooping)(list, ticket), -52005);
    EXPECT_EQ(HAL(listmode_stopCommitSnooping)(list, ticket), 0);
    EXPECT_EQ(HAL(listmode_deleteConfigurationList)(list, ticket), 0);
  }
  HAL(listmode_close)(list);
  HAL(device_close)(device);
  for (size_t i = 0; i < vqsim_failureCount(); ++i) {
    char failure[512];
    ASSERT_EQ(vqsim_failureText(i, failure, sizeof failure), 0);
    ADD_FAILURE() << "simulated driver: " << failure;
  }
}

// A read of the pair's list for a ticket that the LO module lacks (its new
// list was refused for memory, the transceiver's made): every member answers
// before the joined list takes memory, so the LO module's refusal comes
// first, also when memory is short. The pair's next new list then tells the
// two members apart (the transceiver answers with the next ticket).
TEST_F(ListModeAllocationSweep, AReadOfATicketTheLOModuleLacksIsRefusedBeforeItTakesMemory) {
  resetSimulator();
  const std::string sessionOptions = prepare(true);
  constexpr int32_t kMembersDisagree = -1074097800;
  bool lacking = false;
  for (uint64_t n = 1; n < 100; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of the new list failing");
    void* device = nullptr;
    ASSERT_EQ(HAL(device_open)(sessionOptions.c_str(), "ai/0", &device), 0);
    void* context = nullptr;
    ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_LIST_MODE, 0, &context), 0);
    void* list = nullptr;
    ASSERT_EQ(HAL(listmode_open)(nullptr, context, &list), 0);
    uint32_t ticket = 0;
    alloc::failAt(n, alloc::Scope::kLibrary);
    const int32_t created = HAL(listmode_createConfigurationList)(list, &ticket);
    alloc::disarm();
    const bool fired = alloc::fired();
    if (fired) {
      EXPECT_EQ(created, kMemoryFull);
      uint64_t count = 0;
      const int32_t spare = HAL(listmode_debugGetConfigurationList)(list, 0, nullptr, &count);
      EXPECT_NE(spare, 0);
      for (uint64_t m = 1; m < 4; ++m) {
        count = 0;
        alloc::failAt(m, alloc::Scope::kLibrary);
        const int32_t tight = HAL(listmode_debugGetConfigurationList)(list, 0, nullptr, &count);
        alloc::disarm();
        EXPECT_EQ(tight, spare) << "allocation " << m << " of the read failing";
      }
      uint32_t next = 0;
      lacking = lacking || HAL(listmode_createConfigurationList)(list, &next) == kMembersDisagree;
    }
    HAL(listmode_close)(list);
    HAL(device_close)(device);
    if (!fired) break;
  }
  EXPECT_TRUE(lacking) << "no new list was refused on the LO module alone";
}

}  // namespace
