// The command control over the simulated driver: one request per operation
// with its exact block, nothing sent after an error, a failed transport, out
// arguments kept when no answer arrives, the missing kernel proxy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "proxies/tInterfaceProxy_vq8217k.h"
#include "tests/sim/SimFixture.h"
#include "vqsim.h"
#include "wgen/WGenHALImpl/WGenCommandControlProxy.h"

namespace {

using nVQAPALS100::tStatus;
using vqwgen::CommandControlInterface;

std::vector<uint8_t> onlyRequest(uint32_t* code) {
  EXPECT_EQ(vqsim_requestLogSize(), 1u);
  size_t size = 0;
  vqsim_requestLogEntry(0, code, nullptr, 0, &size, nullptr);
  std::vector<uint8_t> in(size);
  vqsim_requestLogEntry(0, nullptr, in.data(), in.size(), nullptr, nullptr);
  return in;
}

// The caller code every table row runs with: a warning travels as it is.
constexpr int32_t kCallerWarning = 7;

// An operation with the whole in-block it must send (caller code included).
struct Operation {
  const char* name;
  uint32_t code;
  uint32_t line;
  // Returns the operation's result (false or 0 for the ones without).
  std::function<uint64_t(CommandControlInterface&, tStatus&)> call;
  std::vector<uint8_t> in;
};

vqwgen::HWSettingsForm form() {
  vqwgen::HWSettingsForm f{};
  for (size_t i = 0; i < sizeof f; ++i) reinterpret_cast<uint8_t*>(&f)[i] = static_cast<uint8_t>(i + 1);
  return f;
}

std::vector<uint8_t> bytes(const void* p, size_t n) {
  return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// A block of size bytes: the payload at 0, zeros after it, the caller code at callerAt.
std::vector<uint8_t> commandBlock(std::vector<uint8_t> payload, size_t callerAt, size_t size) {
  payload.resize(size, 0);
  std::memcpy(payload.data() + callerAt, &kCallerWarning, 4);
  return payload;
}

// Caller code first, then the flag byte and three bytes of padding.
std::vector<uint8_t> flagBlock(bool flag) { return commandBlock({0, 0, 0, 0, flag ? uint8_t{1} : uint8_t{0}}, 0, 8); }

std::vector<Operation> operations() {
  static const vqwgen::HWSettingsForm settings = form();
  static vqwgen::DownloadRequest request = [] {
    vqwgen::DownloadRequest r{};
    for (size_t i = 0; i < sizeof r; ++i) reinterpret_cast<uint8_t*>(&r)[i] = static_cast<uint8_t>(0x40 + i);
    return r;
  }();
  static bool flag = false;
  static vqwgen::HWTraits traits{};
  const uint8_t byte = 0x5C;
  const std::vector<uint8_t> callerOnly = commandBlock({}, 0, 4);
  // The settings' bytes past those sent and the request's bytes past its
  // 44 are non-zero here, so padding that leaks them shows.
  const std::vector<uint8_t> legacy = commandBlock(bytes(&settings, 36), 36, 40);
  const std::vector<uint8_t> current = commandBlock(bytes(&settings, 37), 40, 44);
  const std::vector<uint8_t> download = commandBlock(bytes(&request, 44), 48, 56);
  auto none = [](auto&& call) {
    return [call](CommandControlInterface& c, tStatus& s) -> uint64_t {
      call(c, s);
      return 0;
    };
  };
  return {
      {"getTraits(true)", 0x204100, 24, none([](auto& c, auto& s) { c.getTraits(&traits, s, true); }), flagBlock(true)},
      {"getTraits(false)", 0x204100, 24, none([](auto& c, auto& s) { c.getTraits(&traits, s, false); }),
       flagBlock(false)},
      {"isReadyForDownload", 0x204110, 190, [](auto& c, auto& s) -> uint64_t { return c.isReadyForDownload(s); },
       callerOnly},
      {"deployLegacySettings", 0x204101, 40, none([](auto& c, auto& s) { c.deployLegacySettings(settings, s); }), legacy},
      {"deploySettings", 0x20410A, 55, none([](auto& c, auto& s) { c.deploySettings(settings, s); }), current},
      {"writeByteSetting", 0x20410B, 70, none([byte](auto& c, auto& s) { c.writeByteSetting(&byte, s); }),
       commandBlock({byte}, 4, 8)},
      {"configure(true)", 0x204102, 85, none([](auto& c, auto& s) { c.configure(s, true); }), flagBlock(true)},
      {"configure(false)", 0x204102, 85, none([](auto& c, auto& s) { c.configure(s, false); }), flagBlock(false)},
      {"writeFlagSetting(true)", 0x20410E, 100, none([](auto& c, auto& s) { c.writeFlagSetting(s, true); }),
       flagBlock(true)},
      {"writeFlagSetting(false)", 0x20410E, 100, none([](auto& c, auto& s) { c.writeFlagSetting(s, false); }),
       flagBlock(false)},
      {"initiate", 0x204103, 115, none([](auto& c, auto& s) { c.initiate(s); }), callerOnly},
      {"reset", 0x204104, 130, none([](auto& c, auto& s) { c.reset(s); }), callerOnly},
      {"abort", 0x204105, 145, none([](auto& c, auto& s) { c.abort(s); }), callerOnly},
      {"isGenerationDone", 0x204106, 160, none([](auto& c, auto& s) { c.isGenerationDone(&flag, s); }), callerOnly},
      {"checkForUnderflow", 0x204107, 175, none([](auto& c, auto& s) { c.checkForUnderflow(&flag, s); }), callerOnly},
      {"beginDownload", 0x204108, 205, none([](auto& c, auto& s) { c.beginDownload(request, s); }), download},
      {"isDownloadComplete", 0x204109, 220, none([](auto& c, auto& s) { c.isDownloadComplete(&flag, s); }),
       callerOnly},
      {"endDownload", 0x20410F, 235, none([](auto& c, auto& s) { c.endDownload(s); }), callerOnly},
      {"resetStreaming", 0x20410D, 250, none([](auto& c, auto& s) { c.resetStreaming(s); }), callerOnly},
      {"readStreamingSpaceAvailable", 0x20410C, 265,
       [](auto& c, auto& s) -> uint64_t { return c.readStreamingSpaceAvailable(s); }, callerOnly},
  };
}

// The operations that hand a result back through an out argument.
struct CommandOuts {
  vqwgen::HWTraits traits;
  bool flag;
};

struct OutOperation {
  const char* name;
  uint32_t code;
  bool flag;  // a bool answer (else the traits)
  std::function<void(CommandControlInterface&, CommandOuts&, tStatus&)> call;
};

std::vector<OutOperation> outOperations() {
  return {
      {"getTraits", 0x204100, false, [](auto& c, auto& o, auto& s) { c.getTraits(&o.traits, s, true); }},
      {"isGenerationDone", 0x204106, true, [](auto& c, auto& o, auto& s) { c.isGenerationDone(&o.flag, s); }},
      {"checkForUnderflow", 0x204107, true, [](auto& c, auto& o, auto& s) { c.checkForUnderflow(&o.flag, s); }},
      {"isDownloadComplete", 0x204109, true, [](auto& c, auto& o, auto& s) { c.isDownloadComplete(&o.flag, s); }},
  };
}

CommandOuts seededOuts(bool seed) {
  CommandOuts outs{};
  std::memset(&outs.traits, seed ? 0xA5 : 0x5A, sizeof outs.traits);
  outs.flag = seed;
  return outs;
}

void expectSameOuts(const CommandOuts& got, const CommandOuts& want, const std::string& where) {
  EXPECT_EQ(std::memcmp(&got.traits, &want.traits, sizeof got.traits), 0) << where;
  EXPECT_EQ(got.flag, want.flag) << where;
}

class CommandControl : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    auto proxy = std::make_shared<sdihal::tInterfaceProxy_vq8217k>();
    tStatus status;
    proxy->openInterface(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    control = std::make_unique<wgenhal::WGenCommandControlProxy>(
        std::shared_ptr<sdihal::iInterfaceProxy_wgen>(proxy, proxy.get()));
    vqsim_clearRequestLog();
  }

  std::unique_ptr<wgenhal::WGenCommandControlProxy> control;
};

TEST_F(CommandControl, EachOperationIsOneRequestWithItsExactBlock) {
  for (const Operation& op : operations()) {
    vqsim_clearRequestLog();
    tStatus status;
    status.code = kCallerWarning;
    op.call(*control, status);
    uint32_t code = 0;
    const std::vector<uint8_t> in = onlyRequest(&code);
    EXPECT_EQ(code, op.code) << op.name;
    EXPECT_EQ(in, op.in) << op.name;
    EXPECT_EQ(status.code, kCallerWarning) << op.name;
  }
}

TEST_F(CommandControl, AnErrorInTheStatusSendsNothingAndReturnsFalseOrZero) {
  for (const Operation& op : operations()) {
    tStatus status;
    status.code = -5;
    EXPECT_EQ(op.call(*control, status), 0u) << op.name;
    EXPECT_EQ(status.code, -5) << op.name;
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(CommandControl, ATransportFailureReachesTheStatusAndReturnsFalseOrZero) {
  for (const Operation& op : operations()) {
    vqsim_clearRequestLog();
    // The driver answers ready, and some space, were it asked.
    const uint8_t space[16] = {0x10, 0x20};
    if (op.code == 0x20410C) {
      ASSERT_EQ(vqsim_queueReply(op.code, space, sizeof space), 0);
    }
    ASSERT_EQ(vqsim_injectErrno(op.code, EIO), 0);
    tStatus status;
    status.code = kCallerWarning;
    EXPECT_EQ(op.call(*control, status), 0u) << op.name;
    EXPECT_EQ(status.code, -52024) << op.name;  // the transport's error replaces the warning
    EXPECT_STRNE(status.component, "vq8217hal") << op.name;
    EXPECT_EQ(vqsim_requestLogSize(), 1u) << op.name;
    ASSERT_EQ(vqsim_injectErrno(op.code, 0), 0);
  }
}

// With an error already in the status nothing is asked; with a failed
// transport the driver's answer never arrives. Either way every out argument
// keeps what the caller had in it, true and false alike (the simulated
// driver's answers, were they read, would differ from one of the two).
TEST_F(CommandControl, OutArgumentsStayAsTheyWereWhenNoAnswerArrives) {
  for (const OutOperation& op : outOperations()) {
    for (const bool seed : {false, true}) {
      const std::string where = std::string(op.name) + (seed ? " seeded true" : " seeded false");
      vqsim_clearRequestLog();
      CommandOuts outs = seededOuts(seed);
      tStatus errored;
      errored.code = -5;
      op.call(*control, outs, errored);
      EXPECT_EQ(errored.code, -5) << where;
      EXPECT_EQ(vqsim_requestLogSize(), 0u) << where;
      expectSameOuts(outs, seededOuts(seed), where + ", error status");

      ASSERT_EQ(vqsim_injectErrno(op.code, EIO), 0);
      tStatus failed;
      op.call(*control, outs, failed);
      EXPECT_EQ(failed.code, -52024) << where;
      EXPECT_EQ(vqsim_requestLogSize(), 1u) << where;
      expectSameOuts(outs, seededOuts(seed), where + ", transport failure");
      ASSERT_EQ(vqsim_injectErrno(op.code, 0), 0);
    }
  }
}

// The driver's flag byte reaches the caller's bool in both directions, also
// beside a kernel error (which then reaches the status); any non-zero byte is
// true.
TEST_F(CommandControl, FlagAnswersReachTheCallersBool) {
  struct Answer {
    uint8_t byte;
    int32_t kernelStatus;
    bool seed;
    bool expected;
  };
  const Answer answers[] = {{1, 0, false, true}, {0, 0, true, false}, {2, -77, false, true}, {0, 9, true, false}};
  for (const OutOperation& op : outOperations()) {
    if (!op.flag) continue;
    for (const Answer& a : answers) {
      uint8_t reply[8] = {a.byte};
      std::memcpy(reply + 4, &a.kernelStatus, 4);
      ASSERT_EQ(vqsim_queueReply(op.code, reply, sizeof reply), 0);
      CommandOuts outs = seededOuts(a.seed);
      tStatus status;
      op.call(*control, outs, status);
      EXPECT_EQ(outs.flag, a.expected) << op.name << " byte " << int(a.byte);
      EXPECT_EQ(status.code, a.kernelStatus) << op.name << " byte " << int(a.byte);
    }
  }
}

TEST_F(CommandControl, OutputsArriveAlsoWithAKernelError) {
  uint8_t reply[56] = {};
  reply[2] = 64;                                  // memoryWordBits
  reply[47] = 1;                                  // supportsOverlappedDownload
  const int32_t kernelStatus = -77;
  std::memcpy(reply + 52, &kernelStatus, 4);
  ASSERT_EQ(vqsim_queueReply(0x204100, reply, sizeof reply), 0);
  vqwgen::HWTraits traits{};
  tStatus status;
  control->getTraits(&traits, status, true);
  EXPECT_EQ(traits.memoryWordBits, 64);
  EXPECT_EQ(traits.supportsOverlappedDownload, 1);
  EXPECT_EQ(status.code, -77);

  uint8_t space[16] = {};
  const uint64_t words = 0x123456789ull;
  std::memcpy(space, &words, 8);
  ASSERT_EQ(vqsim_queueReply(0x20410C, space, sizeof space), 0);
  tStatus ok;
  EXPECT_EQ(control->readStreamingSpaceAvailable(ok), words);
}

// The byte setting sends the pointed-to byte as it is; the two flag queries
// that take the driver's byte themselves hand the kernel's true to the bool,
// beside the kernel's warning.
TEST_F(CommandControl, APointedByteGoesOutAndTheKernelsFlagComesBack) {
  const uint8_t byte = 0x5A;
  struct ByteCase {
    const uint8_t* value;
    uint8_t sent;
  };
  for (const ByteCase& c : {ByteCase{&byte, 0x5A}}) {
    vqsim_clearRequestLog();
    tStatus status;
    status.code = kCallerWarning;
    control->writeByteSetting(c.value, status);
    uint32_t code = 0;
    EXPECT_EQ(onlyRequest(&code), commandBlock({c.sent}, 4, 8));
    EXPECT_EQ(code, 0x20410Bu);
    EXPECT_EQ(status.code, kCallerWarning);
  }

  using FlagQuery = void (CommandControlInterface::*)(bool*, tStatus&);
  struct QueryCase {
    const char* name;
    uint32_t code;
    FlagQuery query;
  };
  const QueryCase queries[] = {{"checkForUnderflow", 0x204107, &CommandControlInterface::checkForUnderflow},
                               {"isDownloadComplete", 0x204109, &CommandControlInterface::isDownloadComplete}};
  for (const QueryCase& q : queries) {
    {
      const std::string where = q.name;
      uint8_t reply[8] = {1};
      const int32_t warning = 9;
      std::memcpy(reply + 4, &warning, 4);
      ASSERT_EQ(vqsim_queueReply(q.code, reply, sizeof reply), 0);
      vqsim_clearRequestLog();
      bool flag = false;
      tStatus status;
      (static_cast<CommandControlInterface&>(*control).*q.query)(&flag, status);
      uint32_t code = 0;
      EXPECT_EQ(onlyRequest(&code), std::vector<uint8_t>(4, 0)) << where;
      EXPECT_EQ(code, q.code) << where;
      EXPECT_EQ(status.code, warning) << where;
      EXPECT_TRUE(flag) << where;
    }
  }
}

TEST(CommandControlWithoutKernel, ReportsResourceNotFoundAtTheOperationsLineAndReturnsFalseOrZero) {
  wgenhal::WGenCommandControlProxy control(nullptr);
  for (const Operation& op : operations()) {
    tStatus status;
    EXPECT_EQ(op.call(control, status), 0u) << op.name;
    EXPECT_EQ(status.code, -52006) << op.name;
    EXPECT_EQ(status.line, op.line) << op.name;
    EXPECT_STREQ(status.file, "WGenHALImpl/WGenCommandControlProxy") << op.name;
    EXPECT_STREQ(status.component, "vq8217hal") << op.name;
  }
}

}  // namespace
