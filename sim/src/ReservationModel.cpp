// Reservation of each simulated device: policies, device-activity contexts,
// clients and holders, and the handler of the group's requests.
#include "sim/src/CEntry.h"
#include "sim/src/ReservationModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_reservation.h"

namespace vqsim {

namespace {

// The request group whose requests numbers 0 to 0x3F all go to handleReservation.
constexpr uint8_t kReservationGroups[] = {0x55};
constexpr int32_t kResourceAlreadyReserved = -1074097852;
// Ids that registerClient hands out count up from here; 0 stays free to mean no client.
constexpr uint32_t kFirstClient = 0x100;

// One reservable policy; holder 0 means free.
struct Policy {
  std::string name;
  // Id of the parent policy, 0 for a top-level one.
  uint32_t parent = 0;
  uint32_t holder = 0;
  // Kept after release so a later reservation can tell whether anyone else has held it since: a
  // different client marks it dirty.
  uint32_t lastHolder = 0;
  uint32_t deferredUntil = 0;  // the context whose idleness releases it
};

// Reservation state of one simulated device; policy ids start at 1, 101 or 201 as seeded chooses,
// so 0 never names a policy.
struct ReservationDevice {
  std::map<uint32_t, Policy> policies;
  uint32_t nextPolicy = 1;
  // Context names and their ids, numbered 1, 2, 3 in order of first mention, whether by a request
  // or by a test.
  std::map<std::string, uint32_t> contexts;
  // Busy flag per context id; a context not listed is idle.
  std::map<uint32_t, bool> busy;
  // Which client each file is bound to; several files may share one client.
  std::map<int, uint32_t> clientOfFile;
  // The policy ids each client saved with setReservationCache, used by the cache requests.
  std::map<uint32_t, std::vector<uint32_t>> cacheOf;

  // Ids only grow, so a policy added later always has a larger id than the seeded ones.
  uint32_t add(const std::string& name, uint32_t parent) {
    const uint32_t id = nextPolicy++;
    policies[id] = Policy{name, parent};
    return id;
  }
  // Linear search in id order, so with duplicate names the lowest id wins; 0 when no policy has
  // the name.
  uint32_t find(const std::string& name) const {
    for (const auto& [id, policy] : policies) {
      if (policy.name == name) return id;
    }
    return 0;
  }
  // Frees every policy whose release waited on this context, whoever holds it.
  void releaseDeferred(uint32_t context) {
    for (auto& [id, policy] : policies) {
      if (policy.deferredUntil == context) {
        policy.deferredUntil = 0;
        policy.holder = 0;
      }
    }
  }
};

struct Seed {
  const char* name;
  const char* parent;
};

// Seeds a device's policies by its model number: 8277 and 8345 get their own lists, any other
// model the first one. Parents come before their children in each list, so find resolves them.
// Example for another model: LO Switch 1, RF Path 2, RF In Switch 3 and RF Out Switch 4 with
// parent 2, IF0 Switch 5.
ReservationDevice seeded(uint32_t model) {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<Seed>& transceiver = *new std::vector<Seed>{
      {"LO Switch", nullptr}, {"RF Path", nullptr}, {"RF In Switch", "RF Path"}, {"RF Out Switch", "RF Path"},
      {"IF0 Switch", nullptr}};
  // Same reason as above for never destroying these lists.
  static const std::vector<Seed>& lo = *new std::vector<Seed>{{"LO Switch", nullptr}, {"LO Out Switch", nullptr}};
  static const std::vector<Seed>& module = *new std::vector<Seed>{
      {"IF0 Switch", nullptr},    {"IF1 Switch", nullptr},    {"RXCross Switch", nullptr}, {"TXCross Switch", nullptr},
      {"Aux0", nullptr},          {"Aux0 Switch 1", "Aux0"},  {"Aux0 Switch 2", "Aux0"},   {"Aux0 Switch 3", "Aux0"},
      {"Aux0 DSA 1", "Aux0"},     {"Aux0 DSA 2", "Aux0"},     {"Aux0 DSA 3", "Aux0"},      {"Aux1", nullptr},
      {"Aux1 Switch 1", "Aux1"},  {"Aux1 Switch 2", "Aux1"}};
  ReservationDevice device;
  const std::vector<Seed>* seeds = &transceiver;
  if (model == 8277) {
    seeds = &lo;
    // The first ids differ per model, so 101 is this list's LO Switch while 1 is the other list's.
    device.nextPolicy = 101;
  } else if (model == 8345) {
    seeds = &module;
    device.nextPolicy = 201;
  }
  for (const Seed& seed : *seeds) {
    device.add(seed.name, seed.parent != nullptr ? device.find(seed.parent) : 0);
  }
  return device;
}

// One per process, never destroyed. Lock order: the simulator's mutex (held
// around request handlers) before this one.
struct ReservationState {
  // Guards every field of this state.
  std::mutex mutex;
  std::map<std::string, ReservationDevice> devices;
  // Client names across all devices, since one client can bind files on several.
  std::map<uint32_t, std::string> clientNames;
  uint32_t nextClient = kFirstClient;

  static ReservationState& instance() {
    static ReservationState* const model = new ReservationState();
    return *model;
  }
  // Seeds a device's policies on its first use from the simulated device's model.
  ReservationDevice& device(const tDevice& simulated) {
    auto found = devices.find(simulated.resourceName);
    if (found == devices.end()) found = devices.emplace(simulated.resourceName, seeded(simulated.model)).first;
    return found->second;
  }
};

// One request being answered.
struct Call {
  ReservationState& model;
  ReservationDevice& device;
  const tRequestInfo& info;
  const uint8_t* in;
  uint8_t* out;
  // The file the request arrived on, as requestDescriptor gives it; the binding to a client is
  // keyed by it.
  int fd;

  template <class T>
  T input(const char* name) const {
    return inField<T>(info, in, name);
  }
  template <class T>
  void answer(const char* name, T value) const {
    outField<T>(info, out, name, value);
  }
  // The text an address field points at, up to its first zero byte.
  std::string text(const char* pointer, const char* length) const {
    // The length field bounds the scan, so text without a zero byte stops at that length; a null
    // address gives an empty text.
    const auto* bytes = reinterpret_cast<const char*>(pointerField(info, in, pointer));
    const uint32_t size = input<uint32_t>(length);
    return bytes == nullptr ? std::string() : std::string(bytes, strnlen(bytes, size));
  }
  const uint32_t* ids() const { return reinterpret_cast<const uint32_t*>(pointerField(info, in, "policyIDsArray")); }
  // 0 when no register or attach request has bound this file.
  uint32_t client() const {
    const auto found = device.clientOfFile.find(fd);
    return found == device.clientOfFile.end() ? 0 : found->second;
  }
};

// Copies the name into the buffer (with a zero byte when there is room).
void copyDescriptorName(const Call& call, const std::string& name) {
  auto* buffer = reinterpret_cast<char*>(pointerField(call.info, call.in, "descriptorCStr"));
  const uint32_t size = call.input<uint32_t>("descriptorSize");
  if (buffer != nullptr) {
    std::memcpy(buffer, name.data(), std::min<size_t>(size, name.size()));
    if (size > name.size()) buffer[name.size()] = '\0';
  }
  call.answer<uint32_t>("descriptorSize", static_cast<uint32_t>(name.size()));
}

// Holder in the high 32 bits, policy in the low 32. Example: policy 3 held by client 0x101 gives
// 0x0000010100000003.
void answerErrorInfo(const Call& call, uint32_t policy, uint32_t holder) {
  const uint64_t info = (static_cast<uint64_t>(holder) << 32) | policy;
  call.answer<uint64_t>("reserveErrorInfo", info);
}

// All or nothing; the dirty flags of the reserved policies, in order.
int32_t reserveFor(const Call& call, uint32_t client, const std::vector<uint32_t>& ids, std::vector<int32_t>& dirty) {
  for (const uint32_t id : ids) {
    const auto found = call.device.policies.find(id);
    if (found == call.device.policies.end()) {
      answerErrorInfo(call, id, 0);
      return kDriverInvalidParameter;
    }
    const uint32_t holder = found->second.holder;
    // A policy the client already holds may be reserved again.
    if (holder != 0 && holder != client) {
      answerErrorInfo(call, id, holder);
      return kResourceAlreadyReserved;
    }
  }
  for (const uint32_t id : ids) {
    Policy& policy = call.device.policies[id];
    // Dirty when another client held it last or nobody ever did, so the very first reservation of
    // a policy is always dirty.
    dirty.push_back(policy.lastHolder != client ? 1 : 0);
    policy.holder = client;
    policy.lastHolder = client;
    // Reserving again cancels a release that was waiting on a busy context.
    policy.deferredUntil = 0;
  }
  return 0;
}

// Unknown ids fail the whole call before anything changes; ids held by someone else, or by no one,
// are skipped without error.
int32_t releaseFor(ReservationDevice& device, uint32_t client, const std::vector<uint32_t>& ids, uint32_t context) {
  for (const uint32_t id : ids) {
    if (device.policies.count(id) == 0) return kDriverInvalidParameter;
  }
  for (const uint32_t id : ids) {
    Policy& policy = device.policies[id];
    if (policy.holder != client) continue;
    // With a busy context the policy stays held and is freed only when a test marks that context
    // idle; operator[] adds an idle entry for a context seen here first.
    if (context != 0 && device.busy[context]) {
      policy.deferredUntil = context;
    } else {
      policy.holder = 0;
      policy.deferredUntil = 0;
    }
  }
  return 0;
}

std::vector<uint32_t> idList(const Call& call) {
  const uint32_t* ids = call.ids();
  const uint32_t count = call.input<uint32_t>("count");
  // A null array gives an empty list; otherwise exactly count ids are read from the caller's
  // array.
  return ids == nullptr ? std::vector<uint32_t>() : std::vector<uint32_t>(ids, ids + count);
}

// A context is known only once a request or a test named it; the check searches by id.
int32_t knownContext(const Call& call, uint32_t context) {
  for (const auto& [name, id] : call.device.contexts) {
    if (id == context) return 0;
  }
  return kDriverInvalidParameter;
}

// Answers every request of the reservation group by its name. The requests up to the client check
// work with no bound client; the rest act for the client bound to the request's file and fail with
// kDriverNotInitialized without one.
int32_t handleReservation(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  ReservationState& model = ReservationState::instance();
  std::lock_guard lock(model.mutex);
  const Call call{model, model.device(*node.device), info, in, out, requestDescriptor()};
  const std::string name = info.name;
  ReservationDevice& device = call.device;

  if (name == "registerClient" || name == "attachClient") {
    // registerClient hands out a fresh id; attachClient binds the file to an id given by the
    // caller, which need not have been registered.
    const uint32_t id = name == "registerClient" ? model.nextClient++ : call.input<uint32_t>("clientID");
    if (id == 0) return kDriverInvalidParameter;
    // A file already bound is rebound to this client.
    device.clientOfFile[call.fd] = id;
    // emplace keeps a name already stored for the id, so attaching under another name does not
    // rename the client.
    model.clientNames.emplace(id, call.text("clientName", "clientNameLength"));
    return 0;
  }
  if (name == "findReservationClientIDDescriptor") {
    const auto found = model.clientNames.find(call.input<uint32_t>("clientID"));
    if (found == model.clientNames.end()) return kDriverInvalidParameter;
    copyDescriptorName(call, found->second);
    return 0;
  }
  if (name == "findReservationPolicyIDDescriptor") {
    const auto found = device.policies.find(call.input<uint32_t>("policyID"));
    if (found == device.policies.end()) return kDriverInvalidParameter;
    copyDescriptorName(call, found->second.name);
    return 0;
  }
  if (name == "findReservationPolicyID") {
    const uint32_t id = device.find(call.text("descriptorCStr", "length"));
    call.answer<uint32_t>("policyID", id);
    return id == 0 ? kDriverInvalidParameter : 0;
  }
  if (name == "findDeviceActivityContextID") {
    const std::string text = call.text("descriptor", "length");
    if (text.empty()) return kDriverInvalidParameter;
    // Asking for a name again answers the id it already has; a new name gets the next number.
    const auto known = device.contexts.emplace(text, static_cast<uint32_t>(device.contexts.size() + 1)).first;
    call.answer<uint32_t>("contextID", known->second);
    return 0;
  }
  if (name == "getNumOfReservableChildIDs" || name == "findReservableChildIDs") {
    const uint32_t parent = call.input<uint32_t>("parentPolicyID");
    if (device.policies.count(parent) == 0) return kDriverInvalidParameter;
    std::vector<uint32_t> children;
    for (const auto& [id, policy] : device.policies) {
      if (policy.parent == parent) children.push_back(id);
    }
    auto* array = reinterpret_cast<uint32_t*>(pointerField(info, in, "childIDsArray"));
    const uint32_t capacity = call.input<uint32_t>("numOfChildren");
    // Copies at most numOfChildren ids but answers the full child count, so the count request and
    // a too-small array learn how many there are.
    if (array != nullptr) std::copy_n(children.begin(), std::min<size_t>(capacity, children.size()), array);
    call.answer<uint32_t>("numOfChildren", static_cast<uint32_t>(children.size()));
    return 0;
  }
  // The rest acts for the file's client.
  const uint32_t client = call.client();
  if (client == 0) return kDriverNotInitialized;
  if (name == "getReservationClientID") {
    call.answer<uint32_t>("clientID", client);
    return 0;
  }
  if (name == "reserve" || name == "reserveCache") {
    const bool cached = name == "reserveCache";
    // The cached form uses the ids saved by setReservationCache, an empty list when none were,
    // which reserves nothing and succeeds.
    const std::vector<uint32_t> ids = cached ? device.cacheOf[client] : idList(call);
    std::vector<int32_t> dirty;
    const int32_t status = reserveFor(call, client, ids, dirty);
    if (status != 0) return status;
    if (cached) {
      // The cached form answers one flag, set when any policy was dirty.
      call.answer<int32_t>("isDirty", std::any_of(dirty.begin(), dirty.end(), [](int32_t d) { return d != 0; }));
    } else if (auto* flags = reinterpret_cast<int32_t*>(pointerField(info, in, "reservationDirtyArrayOut"))) {
      std::copy(dirty.begin(), dirty.end(), flags);
    }
    return 0;
  }
  if (name == "setReservationCache") {
    const std::vector<uint32_t> ids = idList(call);
    // Every id is checked first, so one unknown id leaves the saved cache unchanged.
    for (const uint32_t id : ids) {
      if (device.policies.count(id) == 0) return kDriverInvalidParameter;
    }
    device.cacheOf[client] = ids;
    return 0;
  }
  if (name == "release") return releaseFor(device, client, idList(call), 0);
  if (name == "releaseCache") return releaseFor(device, client, device.cacheOf[client], 0);
  if (name == "deferReleaseUntilIdle" || name == "deferReleaseCacheUntilIdle") {
    const uint32_t context = call.input<uint32_t>("contextID");
    // An unknown context fails before any policy is looked at.
    if (knownContext(call, context) != 0) return kDriverInvalidParameter;
    return releaseFor(device, client, name == "deferReleaseUntilIdle" ? idList(call) : device.cacheOf[client], context);
  }
  // Any other request of the group is accepted with no effect.
  return 0;  // setIsListModeActive, releaseIdleResources
}

}  // namespace

// Every request of the group, in both direction forms, goes to one handler that tells them apart
// by name.
std::span<const tNamedHandler> reservationHandlers() noexcept {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<tNamedHandler>& handlers =
      *new std::vector<tNamedHandler>(groupHandlers(kReservationGroups, &handleReservation));
  return handlers;
}

// Frees the policies this file's client holds on this device, deferred ones too, and unbinds the
// file. Policies the client holds on other devices stay held.
void reservationFileClosed(const std::string& resourceName, int fd) noexcept {
  ReservationState& model = ReservationState::instance();
  std::lock_guard lock(model.mutex);
  const auto device = model.devices.find(resourceName);
  if (device == model.devices.end()) return;
  const auto bound = device->second.clientOfFile.find(fd);
  if (bound == device->second.clientOfFile.end()) return;
  for (auto& [id, policy] : device->second.policies) {
    if (policy.holder == bound->second) {
      policy.holder = 0;
      policy.deferredUntil = 0;
    }
  }
  const uint32_t client = bound->second;
  device->second.clientOfFile.erase(bound);
  // A client none of whose files is open any more is forgotten: its name and
  // its cached releases go with it.
  for (const auto& [name, other] : model.devices) {
    for (const auto& [file, holder] : other.clientOfFile) {
      if (holder == client) return;
    }
  }
  model.clientNames.erase(client);
  for (auto& [name, other] : model.devices) other.cacheOf.erase(client);
}

// Policies are seeded afresh on each device's next use, and client ids start over at 0x100.
void resetReservations() noexcept {
  ReservationState& model = ReservationState::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
  model.clientNames.clear();
  model.nextClient = kFirstClient;
}

}  // namespace vqsim

namespace {

// The device's reservation state by resource name, made on first use.
template <class Work>
int32_t withReservationDevice(const char* resourceName, Work&& work) {
  // The device's model is looked up before the reservation mutex is taken, keeping the stated
  // order of the two locks; an unknown device gives -ENOENT.
  if (resourceName == nullptr) return -EINVAL;
  uint32_t model = 0;
  if (vqsim::tSimulator::instance().deviceModel(resourceName, &model) != 0) return -ENOENT;
  vqsim::ReservationState& state = vqsim::ReservationState::instance();
  std::lock_guard lock(state.mutex);
  // Carries only what device() reads to seed policies: the name and the model.
  vqsim::tDevice simulated;
  simulated.resourceName = resourceName;
  simulated.model = model;
  return work(state.device(simulated));
}

}  // namespace

extern "C" {

// A test's extra policy, with the next id of the device. A parent named but not found gives
// -ENOENT; a name already in use is added anyway, and find keeps returning the older id.
int32_t vqsim_reservationAddPolicy(const char* resourceName, const char* descriptor, const char* parentDescriptor,
                                   uint32_t* policyID) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (descriptor == nullptr || policyID == nullptr) return -EINVAL;
    return withReservationDevice(resourceName, [&](vqsim::ReservationDevice& device) {
      const uint32_t parent = parentDescriptor != nullptr ? device.find(parentDescriptor) : 0;
      if (parentDescriptor != nullptr && parent == 0) return -ENOENT;
      *policyID = device.add(descriptor, parent);
      return 0;
    });
  });
}

// Answers 0 when the policy is free.
int32_t vqsim_reservationHolder(const char* resourceName, const char* descriptor, uint32_t* clientID) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (descriptor == nullptr || clientID == nullptr) return -EINVAL;
    return withReservationDevice(resourceName, [&](vqsim::ReservationDevice& device) {
      const uint32_t id = device.find(descriptor);
      if (id == 0) return -ENOENT;
      *clientID = device.policies[id].holder;
      return 0;
    });
  });
}

// Names a context the same way findDeviceActivityContextID does, making it when new; marking it
// idle frees every release that was waiting on it.
int32_t vqsim_reservationSetContextBusy(const char* resourceName, const char* descriptor, int32_t busy) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (descriptor == nullptr || descriptor[0] == '\0') return -EINVAL;
    return withReservationDevice(resourceName, [&](vqsim::ReservationDevice& device) {
      const uint32_t context =
          device.contexts.emplace(descriptor, static_cast<uint32_t>(device.contexts.size() + 1)).first->second;
      device.busy[context] = busy != 0;
      if (busy == 0) device.releaseDeferred(context);
      return 0;
    });
  });
}

}  // extern "C"
