// The table-driven layout test of the kernel requests. For every request of a
// sub-interface, through one proxy class, it checks against the simulated
// driver's request log:
// - the request code and both block sizes;
// - the input block byte for byte: every argument at its offset, the caller's
//   code, zeros everywhere else;
// - the outputs copied from the driver's answer, also when the kernel status
//   is an error, and the kernel status applied under the precedence rule with
//   the proxy class's component, file and a line of its own per request
//   (RequestLines: no two requests of one class, whatever their sub-interface,
//   record the same line);
// - nothing sent when the caller's status holds an error;
// - a transport failure merged into the status, with every output untouched
//   and a result of 0;
// - for every address field the table sizes, the bytes it pointed at, as the
//   driver copied them when the request arrived.
// The generated cases (one per request) build the arguments and read back the
// outputs; this harness does the rest.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "proxies/RequestLayout.h"
#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/tStatus.h"
#include "vqsim.h"

namespace vqtest {

using sdihal::requests::tField;
using sdihal::requests::tFieldRole;
using sdihal::requests::tFieldType;

struct tIssueContext {
  const uint8_t* inValues;  // input-block image: each argument sent is read at its input offset
  uint8_t outFill;          // bytes of output-only arguments before the call
  uint8_t* inStrings;       // string records as the driver must see them, at their input offsets
  uint8_t* outSeen;         // every returned argument and the result, at their output offsets
};

template <class Interface>
struct tLayoutCase {
  const char* name;
  uint32_t code;
  uint32_t inSize;
  uint32_t outSize;
  const tField* in;
  size_t inCount;
  const tField* out;
  size_t outCount;
  void (*issue)(Interface& proxy, tIssueContext& context, nVQAPALS100::tStatus& status);
};

// Helpers of the generated issuers.
namespace issue {

template <class T>
void readArgument(const tIssueContext& context, uint32_t offset, uint32_t size, T* argument) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memset(static_cast<void*>(argument), 0, sizeof(T));
  std::memcpy(static_cast<void*>(argument), context.inValues + offset, size);
}

inline void* pointerArgument(const tIssueContext& context, uint32_t offset) {
  uint64_t address;
  std::memcpy(&address, context.inValues + offset, 8);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

// A string argument with text of its own; its record goes to the expected bytes.
inline sdihal::nVQAPAL000::tBasicString stringArgument(tIssueContext& context, uint32_t offset) {
  nVQAPALS100::tStatus status;
  sdihal::nVQAPAL000::tBasicString text(("rf" + std::to_string(offset)).c_str(), status);
  const uint64_t address = reinterpret_cast<uintptr_t>(text.data());
  const uint64_t capacity = text.capacity();
  const uint64_t length = text.length();
  uint8_t* record = context.inStrings + offset;
  std::memset(record, 0, 32);
  std::memcpy(record, &address, 8);
  std::memcpy(record + 8, &capacity, 8);
  std::memcpy(record + 16, &length, 8);
  record[24] = text.failed() ? 1 : 0;
  return text;
}

template <class T>
void fillOutput(const tIssueContext& context, T* argument) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (std::is_same_v<T, bool>) {
    *argument = true;
  } else {
    std::memset(static_cast<void*>(argument), context.outFill, sizeof(T));
  }
}

inline void noteOutput(tIssueContext& context, uint32_t offset, uint32_t size, const void* value) {
  std::memcpy(context.outSeen + offset, value, size);
}

}  // namespace issue

namespace layout {

inline constexpr uint8_t kOutFill = 0xEE;
inline constexpr int32_t kCallerWarning = 3;

inline bool isBool(const tField& field) { return field.type == tFieldType::kBool; }

// Distinct non-zero bytes per block; bools hold a valid value.
inline std::vector<uint8_t> pattern(const tField* fields, size_t count, uint32_t size, uint8_t seed, bool boolValue) {
  std::vector<uint8_t> bytes(size, 0);
  for (size_t i = 0; i < count; ++i) {
    const tField& field = fields[i];
    for (uint32_t k = 0; k < field.size; ++k) {
      bytes[field.offset + k] = static_cast<uint8_t>(seed + field.offset + k * 7 + 1);
    }
    if (isBool(field)) {
      bytes[field.offset] = boolValue ? 1 : 0;
    }
  }
  return bytes;
}

inline void putInt32(std::vector<uint8_t>& bytes, uint32_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

inline const tField* statusField(const tField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].role == tFieldRole::kStatus) return &fields[i];
  }
  return nullptr;
}

inline std::string bytesText(const uint8_t* bytes, size_t size) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
    text += hex;
  }
  return text;
}

// Buffers behind the address fields whose pointed-to size the table gives:
// each such field points at bytes of its own, and its size field holds a
// small count, so that the driver can copy them.
struct tPointees {
  std::vector<const tField*> fields;
  std::vector<std::vector<uint8_t>> buffers;
};

inline tPointees pointAtBuffers(const tField* fields, size_t count, std::vector<uint8_t>& block) {
  tPointees pointees;
  for (size_t i = 0; i < count; ++i) {
    const tField& field = fields[i];
    if (field.type != tFieldType::kPtr || field.sizeScale == 0) continue;
    for (size_t k = 0; field.sizeField != nullptr && k < count; ++k) {
      if (std::strcmp(fields[k].name, field.sizeField) == 0) {
        std::memset(block.data() + fields[k].offset, 0, fields[k].size);
        block[fields[k].offset] = 3;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) {
    const tField& field = fields[i];
    if (field.type != tFieldType::kPtr || field.sizeScale == 0) continue;
    std::vector<uint8_t> bytes(sdihal::requests::pointeeSize(field, fields, count, block.data()));
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(0xA0 + i * 13 + k);
    pointees.fields.push_back(&field);
    pointees.buffers.push_back(std::move(bytes));
    const uint64_t address = reinterpret_cast<uintptr_t>(pointees.buffers.back().data());
    std::memcpy(block.data() + field.offset, &address, sizeof address);
  }
  return pointees;
}

// The driver's copies of the pointed-to bytes in the request logged at index,
// checked after the caller's buffers have changed.
inline void expectPointeesCopied(tPointees& pointees, size_t index) {
  std::vector<std::vector<uint8_t>> sent = pointees.buffers;
  for (auto& buffer : pointees.buffers) std::fill(buffer.begin(), buffer.end(), uint8_t{0x5A});
  for (size_t i = 0; i < pointees.fields.size(); ++i) {
    std::vector<uint8_t> copied(sent[i].size() + 4, 0);
    size_t size = 0;
    ASSERT_EQ(vqsim_requestLogPointee(index, pointees.fields[i]->name, copied.data(), copied.size(), &size), 0)
        << pointees.fields[i]->name;
    EXPECT_EQ(size, sent[i].size()) << pointees.fields[i]->name;
    EXPECT_EQ(bytesText(copied.data(), size), bytesText(sent[i].data(), sent[i].size())) << pointees.fields[i]->name;
  }
  // Back to what was sent, in place: the request block still points at these buffers.
  for (size_t i = 0; i < sent.size(); ++i) std::copy(sent[i].begin(), sent[i].end(), pointees.buffers[i].begin());
}

struct tRun {
  std::vector<uint8_t> seen;
  std::vector<uint8_t> strings;
  nVQAPALS100::tStatus status;
};

template <class Interface>
tRun issueOnce(Interface& view, const tLayoutCase<Interface>& c, const std::vector<uint8_t>& inValues,
               int64_t callerCode) {
  tRun run;
  run.seen.assign(c.outSize, 0);
  run.strings.assign(c.inSize, 0);
  if (callerCode != 0) {
    run.status.setCode(callerCode, "caller", "caller.cpp", 1);
  }
  tIssueContext context{inValues.data(), kOutFill, run.strings.data(), run.seen.data()};
  c.issue(view, context, run.status);
  return run;
}

// The input block the driver must receive.
template <class Interface>
std::vector<uint8_t> expectedInput(const tLayoutCase<Interface>& c, const std::vector<uint8_t>& inValues,
                                   const tRun& run, int32_t callerCode) {
  std::vector<uint8_t> block(c.inSize, 0);
  for (size_t i = 0; i < c.inCount; ++i) {
    const tField& field = c.in[i];
    if (field.role == tFieldRole::kStatus) {
      putInt32(block, field.offset, callerCode);
    } else if (field.type == tFieldType::kString) {
      std::memcpy(block.data() + field.offset, run.strings.data() + field.offset, field.size);
    } else {
      std::memcpy(block.data() + field.offset, inValues.data() + field.offset, field.size);
    }
  }
  return block;
}

// Checks each output field: `copied` true wants the answer's bytes; false
// wants them untouched (output-only: the fill, in/out: the value sent,
// result: zero).
template <class Interface>
void expectOutputs(const tLayoutCase<Interface>& c, const tRun& run, const std::vector<uint8_t>& answer,
                   const std::vector<uint8_t>& inValues, bool copied, const char* scenario) {
  for (size_t i = 0; i < c.outCount; ++i) {
    const tField& field = c.out[i];
    if (field.role == tFieldRole::kStatus) continue;
    std::vector<uint8_t> want(field.size);
    if (copied) {
      std::memcpy(want.data(), answer.data() + field.offset, field.size);
    } else if (field.role == tFieldRole::kResult) {
      std::fill(want.begin(), want.end(), 0);
    } else if (field.role == tFieldRole::kInOut) {
      for (size_t k = 0; k < c.inCount; ++k) {
        if (std::strcmp(c.in[k].name, field.name) == 0) {
          std::memcpy(want.data(), inValues.data() + c.in[k].offset, field.size);
        }
      }
    } else {
      std::fill(want.begin(), want.end(), isBool(field) ? 1 : kOutFill);
    }
    EXPECT_EQ(bytesText(run.seen.data() + field.offset, field.size), bytesText(want.data(), field.size))
        << c.name << "." << field.name << " (" << scenario << ")";
  }
}

}  // namespace layout

// Opens the transport on the simulated driver's device, from a fresh start.
inline void openSimulatedDevice(sdihal::nVQAPAL000::tDeviceInterfaceProxy& transport) {
  ASSERT_EQ(vqsim_reset(), 0);
  char path[512];
  ASSERT_EQ(vqsim_defaultDevice(nullptr, 0, path, sizeof path), 0);
  nVQAPALS100::tStatus openStatus;
  transport.open(path, openStatus);
  ASSERT_EQ(openStatus.code, 0);
}

// Issues every case of one sub-interface once through a proxy class, with a
// kernel error, and notes the line recorded with the class's file. owners
// holds, per line, the request that recorded it so far for this class: across
// all the sub-interfaces a class offers, no two requests may share one.
template <class Interface, size_t N>
void noteStatusLines(Interface& view, const tLayoutCase<Interface> (&cases)[N], const char* table,
                     const char* fileValue, std::map<uint64_t, std::string>& owners) {
  using namespace layout;
  for (const auto& c : cases) {
    const std::string name = std::string(table) + "." + c.name;
    SCOPED_TRACE(name);
    const tField* outStatus = statusField(c.out, c.outCount);
    ASSERT_NE(outStatus, nullptr);
    std::vector<uint8_t> inValues = pattern(c.in, c.inCount, c.inSize, 0x10, true);
    tPointees pointees = pointAtBuffers(c.in, c.inCount, inValues);
    std::vector<uint8_t> answer = pattern(c.out, c.outCount, c.outSize, 0x40, false);
    putInt32(answer, outStatus->offset, -4242);
    ASSERT_EQ(vqsim_queueReply(c.code, answer.data(), answer.size()), 0);
    const tRun run = issueOnce(view, c, inValues, 0);
    EXPECT_EQ(run.status.code, -4242);
    EXPECT_STREQ(run.status.file, fileValue);
    EXPECT_GT(run.status.line, 0u);
    const auto [owner, added] = owners.emplace(run.status.line, name);
    EXPECT_TRUE(added) << name << " records line " << run.status.line << ", as " << owner->second << " does";
  }
}

template <class Interface, size_t N>
void runLayoutCases(Interface& view, sdihal::nVQAPAL000::tDeviceInterfaceProxy& transport,
                    const tLayoutCase<Interface> (&cases)[N], const char* fileValue) {
  using namespace layout;
  openSimulatedDevice(transport);
  if (::testing::Test::HasFatalFailure()) return;

  std::set<uint64_t> lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tField* inStatus = statusField(c.in, c.inCount);
    const tField* outStatus = statusField(c.out, c.outCount);
    ASSERT_NE(inStatus, nullptr);
    ASSERT_NE(outStatus, nullptr);
    std::vector<uint8_t> inValues = pattern(c.in, c.inCount, c.inSize, 0x10, true);
    tPointees pointees = pointAtBuffers(c.in, c.inCount, inValues);

    // 1. A warning travels as the caller's code; a positive kernel status
    //    does not replace it; the outputs come from the answer.
    std::vector<uint8_t> answer = pattern(c.out, c.outCount, c.outSize, 0x80, true);
    putInt32(answer, outStatus->offset, 17);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    ASSERT_EQ(vqsim_queueReply(c.code, answer.data(), answer.size()), 0);
    tRun run = issueOnce(view, c, inValues, kCallerWarning);
    ASSERT_EQ(vqsim_requestLogSize(), 1u);
    uint32_t code = 0;
    size_t inSize = 0;
    size_t outSize = 0;
    std::vector<uint8_t> received(c.inSize + 8, 0);
    ASSERT_EQ(vqsim_requestLogEntry(0, &code, received.data(), received.size(), &inSize, &outSize), 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(inSize, c.inSize);
    EXPECT_EQ(outSize, c.outSize);
    const std::vector<uint8_t> wanted = expectedInput(c, inValues, run, kCallerWarning);
    EXPECT_EQ(bytesText(received.data(), c.inSize), bytesText(wanted.data(), c.inSize)) << "input block";
    expectOutputs(c, run, answer, inValues, true, "warning kept");
    expectPointeesCopied(pointees, 0);
    EXPECT_EQ(run.status.code, kCallerWarning);

    // 2. A kernel error: the outputs are still copied, then the error is set.
    answer = pattern(c.out, c.outCount, c.outSize, 0x40, false);
    putInt32(answer, outStatus->offset, -4242);
    ASSERT_EQ(vqsim_queueReply(c.code, answer.data(), answer.size()), 0);
    run = issueOnce(view, c, inValues, kCallerWarning);
    expectOutputs(c, run, answer, inValues, true, "kernel error");
    EXPECT_EQ(run.status.code, -4242);
    EXPECT_STREQ(run.status.component, "vq8217hal");
    EXPECT_STREQ(run.status.file, fileValue);
    EXPECT_GT(run.status.line, 0u);
    lines.insert(run.status.line);

    // 3. A kernel warning on a clean status is recorded.
    putInt32(answer, outStatus->offset, 17);
    ASSERT_EQ(vqsim_queueReply(c.code, answer.data(), answer.size()), 0);
    run = issueOnce(view, c, inValues, 0);
    EXPECT_EQ(run.status.code, 17);

    // 4. An error already in the status: nothing is sent or written.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    run = issueOnce(view, c, inValues, -9);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
    expectOutputs(c, run, answer, inValues, false, "caller error");
    EXPECT_EQ(run.status.code, -9);

    // 5. The transport fails: its error wins, no output is written.
    ASSERT_EQ(vqsim_injectErrno(c.code, EIO), 0);
    ASSERT_EQ(vqsim_queueReply(c.code, answer.data(), answer.size()), 0);
    run = issueOnce(view, c, inValues, kCallerWarning);
    expectOutputs(c, run, answer, inValues, false, "transport failure");
    EXPECT_EQ(run.status.code, -52024);
    EXPECT_STRNE(run.status.component, "vq8217hal");
    ASSERT_EQ(vqsim_injectErrno(c.code, 0), 0);
    EXPECT_EQ(vqsim_requestLogSize(), 1u);
  }
  EXPECT_EQ(lines.size(), N) << "each request records its own line";
  EXPECT_EQ(vqsim_failureCount(), 0u);
  ASSERT_EQ(vqsim_reset(), 0);
}

}  // namespace vqtest
