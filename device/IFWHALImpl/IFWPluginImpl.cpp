// The instruction-framework target's entry points. Each one checks its
// arguments, runs one instruction on the target with a fresh platform status
// and passes a failure into the caller's status record; the plug-in keeps no
// state besides the targets the host holds.
#include <cjson/cJSON.h>

#include <cstring>
#include <memory>

#include "device/IFWHALImpl/InstructionTarget.h"
#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/vqjsonlh/jsonlh.h"
#include "vq8217hal_ifw.h"

namespace vqifw {

namespace {

using nVQAPALS100::tStatus;

constexpr int32_t kPluginMajorVersion = 1;
constexpr int32_t kPluginMinorVersion = 1;

// Parameter errors are reported at the library's shared parameter-check site.
constexpr vqerr::ErrorLocation kInvalidParameterSite{"HALUtilities/ErrorHandling", 134, "vq8217hal",
                                                     "vqapalerr_invalidParameter"};

[[noreturn]] void invalidParameter() { vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kInvalidParameterSite); }

// Target handles are those of the exported-call boundary: each names one
// target for its whole life; a closed one is refused for good, and a call in
// flight keeps its target until it returns.
vqerr::boundary::HandleKind targetKind() noexcept { return vqerr::boundary::handleKind<InstructionTarget>(); }

InstructionTarget& targetOf(vqIFW_TargetHandle target) {
  if (target == nullptr) {
    invalidParameter();
  }
  try {
    return *static_cast<InstructionTarget*>(vqerr::boundary::objectFromHandle(target, targetKind()));
  } catch (const vqerr::ExceptionBase&) {
    invalidParameter();
  }
}

// The array instructions carry the count in 32 bits: its low half is sent.
// The driver then reads and writes no more entries than the caller gave.
uint32_t arrayCount(uint64_t count) noexcept { return static_cast<uint32_t>(count); }

// "type" and "instance": a number counts with its integer value, anything
// else (or nothing) as 0.
uint32_t numberMember(const cJSON* descriptor, const char* name) noexcept {
  const cJSON* item = cJSON_GetObjectItem(descriptor, name);
  return cJSON_IsNumber(item) ? static_cast<uint32_t>(item->valueint) : 0;
}

// Runs one instruction with a fresh platform status and raises its failure.
template <class Instruction>
void runInstruction(Instruction&& instruction) {
  tStatus status;
  std::forward<Instruction>(instruction)(status);
  vqerr::throwIfFailed(status);
}

vqerr::Status* statusOf(vq8217hal_Status* status) noexcept { return reinterpret_cast<vqerr::Status*>(status); }

}  // namespace

}  // namespace vqifw

using nVQAPALS100::tStatus;
using vqifw::InstructionTarget;
namespace boundary = vqerr::boundary;

extern "C" {

void vqIFW_Target_libvq8217hal_GetPluginVersion(int32_t* major, int32_t* minor) {
  if (major != nullptr) *major = vqifw::kPluginMajorVersion;
  if (minor != nullptr) *minor = vqifw::kPluginMinorVersion;
}

vqIFW_TargetHandle vqIFW_Target_libvq8217hal_Open(const char* descriptor, vq8217hal_Status* status) {
  vqIFW_TargetHandle opened = nullptr;
  boundary::callStatus(vqifw::statusOf(status), [&] {
    if (descriptor == nullptr) {
      vqifw::invalidParameter();
    }
    const vqjsonlh::JsonItemPtr root(vqjsonlh::parseLenient(descriptor));
    if (root.get() == nullptr) {
      vqifw::invalidParameter();
    }
    const cJSON* path = cJSON_GetObjectItem(root.get(), "deviceInterfacePath");
    if (!cJSON_IsString(path) || path->valuestring == nullptr || path->valuestring[0] == '\0') {
      vqifw::invalidParameter();
    }
    // The target is made whole (with what its handle keeps it by) before its
    // file is opened: nothing is allocated once the driver has opened it.
    auto target = std::make_shared<vqifw::InstructionTargetKernelProxy>();
    tStatus started;
    target->open(path->valuestring, vqifw::numberMember(root.get(), "type"),
                 vqifw::numberMember(root.get(), "instance"), started);
    vqerr::throwIfFailed(started);  // the target goes with its file
    InstructionTarget* object = target.get();
    opened = static_cast<vqIFW_TargetHandle>(
        vqerr::boundary::openOwnedHandle(vqifw::targetKind(), object, std::move(target)));
  });
  return opened;
}

void vqIFW_Target_libvq8217hal_Close(vqIFW_TargetHandle target, vq8217hal_Status* status) {
  boundary::callStatus(vqifw::statusOf(status), [&] {
    if (!boundary::closeHandle(target, vqifw::targetKind())) {
      vqifw::invalidParameter();
    }
  });
}

void vqIFW_Target_libvq8217hal_Reset(vqIFW_TargetHandle, vq8217hal_Status* status) {
  boundary::callStatus(vqifw::statusOf(status), [] {
    static constexpr vqerr::ErrorLocation unsupported{"IFWHALImpl/IFWPluginImpl", __LINE__, "vq8217hal",
                                                      "vqapalerr_featureUnsupported"};
    vqerr::throwCode(vqerr::vqapalerr_featureUnsupported, &unsupported);
  });
}

void vqIFW_Target_libvq8217hal_Read(vqIFW_TargetHandle target, vqIFW_Location location, uint64_t* value,
                                    uint32_t qualifier, vq8217hal_Status* status) {
  boundary::callStatus(vqifw::statusOf(status), [&] {
    if (value == nullptr) {
      vqifw::invalidParameter();
    }
    InstructionTarget& instructions = vqifw::targetOf(target);
    vqifw::Location sent;
    static_assert(sizeof sent == sizeof location);
    std::memcpy(&sent, &location, sizeof sent);
    vqifw::runInstruction([&](tStatus& run) { instructions.read(sent, qualifier, value, run); });
  });
}

void vqIFW_Target_libvq8217hal_ReadArray(vqIFW_TargetHandle target, void* requests, uint64_t count, void* results,
                                         uint32_t qualifier, vq8217hal_Status* status) {
  if (count == 0) {
    return;
  }
  boundary::callStatus(vqifw::statusOf(status), [&] {
    if (requests == nullptr || results == nullptr) {
      vqifw::invalidParameter();
    }
    InstructionTarget& instructions = vqifw::targetOf(target);
    const uint32_t sentCount = vqifw::arrayCount(count);
    vqifw::runInstruction([&](tStatus& run) { instructions.readArray(requests, sentCount, results, qualifier, run); });
  });
}

void vqIFW_Target_libvq8217hal_Write(vqIFW_TargetHandle target, vqIFW_WriteRecord record, bool flag, uint32_t qualifier,
                                     vq8217hal_Status* status) {
  boundary::callStatus(vqifw::statusOf(status), [&] {
    InstructionTarget& instructions = vqifw::targetOf(target);
    vqifw::WriteRecord sent;
    static_assert(sizeof sent == sizeof record);
    std::memcpy(&sent, &record, sizeof sent);
    vqifw::runInstruction([&](tStatus& run) { instructions.write(sent, flag ? 1 : 0, qualifier, run); });
  });
}

void vqIFW_Target_libvq8217hal_WriteArray(vqIFW_TargetHandle target, void* requests, uint64_t count, bool flag,
                                          uint32_t qualifier, vq8217hal_Status* status) {
  if (count == 0) {
    return;
  }
  boundary::callStatus(vqifw::statusOf(status), [&] {
    if (requests == nullptr) {
      vqifw::invalidParameter();
    }
    InstructionTarget& instructions = vqifw::targetOf(target);
    const uint32_t sentCount = vqifw::arrayCount(count);
    vqifw::runInstruction(
        [&](tStatus& run) { instructions.writeArray(requests, sentCount, flag ? 1 : 0, qualifier, run); });
  });
}

}  // extern "C"
