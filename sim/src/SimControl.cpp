// The control API for tests and driver authors: replies that write through a
// request's addresses, the request log per device, options members for
// device sessions and companion modules, notifications to a registered
// reader.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/src/CEntry.h"
#include "sim/src/SimControl.h"
#include "sim/src/Simulator.h"
#include "vqsim.h"

namespace vqsim {

namespace {

// Scans the request's input fields in order and returns the first one that is a pointer with a
// nonzero sizeScale and the given name, or nullptr if none matches. Fields of other types with the
// same name are skipped. Queuing uses this to reject an unknown field with -ENOENT, and
// writePointees uses it again to find where the address sits.
const tField* pointerFieldNamed(const tRequestInfo& info, const char* name) {
  for (size_t i = 0; i < info.inCount; ++i) {
    const tField& field = info.in[i];
    if (field.type == tFieldType::kPtr && field.sizeScale != 0 && std::strcmp(field.name, name) == 0) {
      return &field;
    }
  }
  return nullptr;
}

// A JSON string value.
std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      // Eight bytes hold the six escape characters plus the NUL that snprintf writes.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Yields a quoted name, a colon and a quoted value with no braces; callers join several of these
// with ", ".
std::string member(const char* name, const std::string& value) { return jsonText(name) + ": " + jsonText(value); }

// The test bitfile that the options name. An installed simulator uses the
// copy installed with it (found from its own folder, so that the package
// works wherever it was installed and moved); a simulator run from its build
// tree, which has no installed copy beside it, uses the one in the sources.
std::string testBitfile() {
  Dl_info self{};
  // dladdr on this library's own exported function gives the file it was loaded from, and the
  // installed bitfile path is taken relative to that file's folder.
  if (dladdr(reinterpret_cast<void*>(&vqsim_sessionOptions), &self) != 0 && self.dli_fname != nullptr) {
    std::error_code error;
    const std::filesystem::path installed =
        std::filesystem::path(self.dli_fname).parent_path() / VQSIM_INSTALLED_TEST_BITFILE;
    // The error_code overloads do not throw, so a missing file or a failed check falls through to
    // the source copy.
    if (std::filesystem::is_regular_file(installed, error)) {
      const std::filesystem::path resolved = std::filesystem::weakly_canonical(installed, error);
      // If resolving fails, the unresolved installed path is still used.
      return error ? installed.string() : resolved.string();
    }
  }
  // Reached when dladdr fails, gives no file name, or finds no installed copy there.
  return VQSIM_TEST_BITFILE;
}

// Same contract as copyText in the C interface: a null buffer with zero capacity probes and
// returns 0, and a buffer that is too small returns -ENOBUFS with nothing written.
int32_t copyOut(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr) {
    return capacity == 0 ? 0 : -EINVAL;
  }
  if (text.size() + 1 > capacity) {
    return -ENOBUFS;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// The transceiver file of a device, or "" when there is none.
std::string devicePathOf(const std::string& resourceName) {
  // The name joins the root folder, /dev/vq/, the resource name, a backslash, the transceiver
  // interface name and a backslash followed by 0. It counts only when the simulator already has a
  // node at exactly that path.
  const std::string path = std::string(vqsim_rootDir()) + "/dev/vq/" + resourceName + "\\" + kTransceiverInterface +
                           "\\0";
  return tSimulator::instance().findNode(path) != nullptr ? path : std::string();
}

}  // namespace

// Runs with the simulator's mutex held, after the answer.
void tSimulator::writePointees(const tNode& node, const tRequestInfo& info, const uint8_t* input,
                               const tReply& reply) {
  // For each scripted pointee, this reads the 64-bit address that the request's input holds at the
  // field's offset and asks pointeeSize how many bytes lie there. It then copies at most that many
  // bytes to the address. A null address records a failure and writes nothing. Too many bytes also
  // record a failure, yet the part that fits is still written: 16 bytes against room for 8 copy 8.
  for (const auto& [name, bytes] : reply.pointees) {
    const tField* field = pointerFieldNamed(info, name.c_str());
    if (field == nullptr) {
      continue;  // checked when queued
    }
    uint64_t address = 0;
    std::memcpy(&address, input + field->offset, sizeof address);
    const uint64_t room = sdihal::requests::pointeeSize(*field, info.in, info.inCount, input);
    const std::string where = node.path + ": " + info.interfaceName + "." + info.name + " " + name;
    if (address == 0) {
      fail(where + ": scripted bytes for a null address");
      continue;
    }
    if (bytes.size() > room) {
      fail(where + ": " + std::to_string(bytes.size()) + " scripted bytes, the request points at " +
           std::to_string(room));
    }
    const size_t size = std::min<uint64_t>(bytes.size(), room);
    // The address is used as a pointer in this process, so the bytes land in the memory the
    // request points at.
    if (size != 0) std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(address)), bytes.data(), size);
  }
}

// Copies the device name of entry index under the mutex; an index at or past the log's end gives
// -ERANGE. resourceName is written through without a null check.
int32_t tSimulator::logDevice(size_t index, std::string* resourceName) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) {
    return -ERANGE;
  }
  *resourceName = log_[index].device;
  return 0;
}

// Under the mutex, copies out the first registration whose context matches, or returns -ENOENT.
int32_t tSimulator::findRegistration(uint64_t context, tRegistration* registration) {
  std::lock_guard lock(mutex_);
  for (const tRegistration& candidate : registrations_) {
    if (candidate.context == context) {
      *registration = candidate;
      return 0;
    }
  }
  return -ENOENT;
}

}  // namespace vqsim

using vqsim::tSimulator;

extern "C" {

// Every argument is checked before anything is queued, so a rejected call queues nothing. The code
// must be known. A non-null outBlock needs outSize equal to the request's output size, and a null
// one needs 0. Each pointee needs a field name, bytes unless its size is 0, and a name that
// pointerFieldNamed accepts. The bytes are copied into the reply, so the caller's buffers may be
// freed on return.
int32_t vqsim_queueReplyWithPointees(uint32_t code, const void* outBlock, size_t outSize,
                                     const vqsim_PointeeBytes* pointees, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const vqsim::tRequestInfo* info = vqsim::findRequest(code);
    if (info == nullptr || (outBlock != nullptr ? outSize != info->outSize : outSize != 0) ||
        (pointees == nullptr && count != 0)) {
      return -EINVAL;
    }
    vqsim::tReply reply;
    const auto* out = static_cast<const uint8_t*>(outBlock);
    if (out != nullptr) reply.output.assign(out, out + outSize);
    for (size_t i = 0; i < count; ++i) {
      const vqsim_PointeeBytes& pointee = pointees[i];
      if (pointee.field == nullptr || (pointee.bytes == nullptr && pointee.size != 0)) {
        return -EINVAL;
      }
      if (vqsim::pointerFieldNamed(*info, pointee.field) == nullptr) {
        return -ENOENT;
      }
      const auto* bytes = static_cast<const uint8_t*>(pointee.bytes);
      reply.pointees.emplace_back(pointee.field, std::vector<uint8_t>(bytes, bytes + pointee.size));
    }
    return tSimulator::instance().queueReply(code, std::move(reply));
  });
}

int32_t vqsim_requestLogDevice(size_t index, char* resourceName, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    std::string name;
    const int32_t result = tSimulator::instance().logDevice(index, &name);
    // The name is copied only when the lookup succeeded.
    return result != 0 ? result : vqsim::copyOut(name, resourceName, capacity);
  });
}

// Builds four comma-separated JSON members without enclosing braces, for a caller to place inside
// its own object. A device with no transceiver node gives -ENOENT before anything is copied.
int32_t vqsim_sessionOptions(const char* resourceName, const char* sessionId, char* members, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || sessionId == nullptr) {
      return -EINVAL;
    }
    const std::string path = vqsim::devicePathOf(resourceName);
    if (path.empty()) {
      return -ENOENT;
    }
    return vqsim::copyOut(vqsim::member("resourceName", resourceName) + ", " +
                              vqsim::member("deviceInterfacePath", path) + ", " +
                              vqsim::member("sessionUID", sessionId) + ", " +
                              vqsim::member("bitfilePath", vqsim::testBitfile()),
                          members, capacity);
  });
}

int32_t vqsim_addCompanion(uint32_t kind, const char* resourceName, uint32_t pciBusNumber, char* members,
                           size_t capacity) {
  // Only the two companion kinds are accepted. The device is added first, so it stays added even
  // when the text then does not fit. A null members with capacity 0 adds the device and returns 0
  // without building any output.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const bool lo = kind == VQSIM_COMPANION_LO_8277;
    if ((!lo && kind != VQSIM_COMPANION_AUX_SWITCH) || resourceName == nullptr ||
        (members == nullptr && capacity != 0)) {
      return -EINVAL;
    }
    const uint32_t productId = lo ? VQSIM_LO_8277_PRODUCT_ID : VQSIM_AUX_SWITCH_PRODUCT_ID;
    // The lo kind passes 8277 with its product id; the aux switch kind passes 8345 with the aux
    // switch product id.
    const int32_t added = tSimulator::instance().addDevice(resourceName, pciBusNumber, lo ? 8277u : 8345u, productId);
    if (added != 0) {
      return added;
    }
    // The text is one member whose value is an object holding the resource name, the device path
    // and the product id as a decimal string. bitfilePath is added only for lo.
    std::string text = vqsim::jsonText(lo ? "lo" : "auxSwitch") + ": {" + vqsim::member("resourceName", resourceName) +
                       ", " + vqsim::member("deviceInterfacePath", vqsim::devicePathOf(resourceName)) + ", " +
                       vqsim::member("pid", std::to_string(productId));
    if (lo) text += ", " + vqsim::member("bitfilePath", vqsim::testBitfile());
    return members == nullptr ? 0 : vqsim::copyOut(text + "}", members, capacity);
  });
}

int32_t vqsim_notifyReader(uint64_t readerContext, uint32_t senderPort, uint16_t kind, uint64_t context,
                           const void* data, uint32_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The registration is found by readerContext and copied out, and an unknown context returns
    // -ENOENT. The notification then goes to the registration's port, with senderPort as the
    // sender.
    vqsim::tRegistration registration{};
    const int32_t found = tSimulator::instance().findRegistration(readerContext, &registration);
    if (found != 0) {
      return found;
    }
    return tSimulator::instance().sendNotification(registration.port, kind, context, data, size, senderPort);
  });
}

}  // extern "C"
