// What the reservation tests share: a scripted reservation session that
// records the calls it gets, and helpers for status exceptions.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reservation/ReservationHALImpl/ReservationHALInterface.h"
#include "status/errors/Exception.h"

namespace vqtest {

// The code of the status exception that the call throws (0: none).
inline int32_t codeOf(const std::function<void()>& call, std::string* elaboration = nullptr) {
  // Runs the call and catches only vqerr::ExceptionBase, so any other exception reaches the test.
  // The elaboration is written only when a status exception was caught, so after a normal return
  // the caller's string keeps its value.
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    if (elaboration != nullptr) *elaboration = error.status.text();
    return error.status.code;
  }
  return 0;
}

inline constexpr int32_t kSoftwareFault = -1074097800;
inline constexpr int32_t kInvalidParameter = -52005;

// A session that answers from its script and logs "operation(arguments)".
class ScriptedSession : public reservationhal::ReservationHALInterface {
 public:
  // Read by findReservationPolicyID, which throws for a descriptor missing here rather than
  // answering.
  std::map<std::string, uint32_t> policies;   // descriptor -> ID
  // Read with operator[], so an unknown descriptor is added and answered with context ID 0 instead
  // of failing.
  std::map<std::string, uint32_t> contexts;   // descriptor -> ID
  // Reservable children by parent ID. Both child queries read it with operator[], so an unknown
  // parent gets an empty list and a count of 0.
  std::map<uint32_t, std::vector<uint32_t>> children;
  // Lets a test report a child count that differs from the children's list size.
  std::map<uint32_t, uint64_t> listedChildren;  // what findReservableChildIDs answers, when scripted
  // Consulted only when a policy look-up fails, so a test can see what the caller makes of an
  // output written before the throw.
  std::map<std::string, uint32_t> leftOnFailure;  // the ID a failing look-up writes before it throws
  // Matched against the operation name, the text before the first '(' or '['; the call is still
  // recorded in calls before it throws.
  std::set<std::string> failing;              // operations that throw kFailure
  // A policy ID missing here is reported as 1 by reserve.
  std::map<uint32_t, int32_t> dirty;          // flag by policy ID (default 1)
  // Written to isDirty by reserveCache before the failure check, so even a failing reserveCache
  // delivers it.
  int32_t cacheDirty = 1;
  uint64_t failureInfo = 0;                   // written by a failing reserve or reserveCache
  // The status code every scripted failure throws.
  int32_t failure = -50;
  // Every call received, in order, including those that then throw.
  std::vector<std::string> calls;

  // Formats the IDs as "[1,2,3]"; a count of 0 gives "[]".
  static std::string list(uint64_t count, const uint32_t* ids) {
    std::string text = "[";
    for (uint64_t i = 0; i < count; ++i) text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "]";
  }

  void findReservationPolicyIDDescriptor(uint32_t policyID, char* buffer, uint64_t* size) override {
    log("findReservationPolicyIDDescriptor(" + std::to_string(policyID) + ")");
    // Copies the one byte only when the caller offers room, then reports a size of 1 either way,
    // so a size of 0 works as a size query.
    std::memcpy(buffer, "p", *size > 0 ? 1 : 0);
    *size = 1;
  }
  // Writes nothing into the buffer; only the size of 1 is reported.
  void findReservationClientIDDescriptor(uint32_t clientID, char* /*buffer*/, uint64_t* size) override {
    log("findReservationClientIDDescriptor(" + std::to_string(clientID) + ")");
    *size = 1;
  }
  // Records with push_back instead of log(), because log() would throw before an ID from
  // leftOnFailure could be written. It fails both for an unknown descriptor and when the operation
  // is scripted to fail.
  void findReservationPolicyID(const char* descriptor, uint64_t length, uint32_t* policyID) override {
    const std::string text(descriptor, length);
    calls.push_back("findReservationPolicyID(" + text + ")");
    const auto found = policies.find(text);
    if (found == policies.end() || failing.count("findReservationPolicyID")) {
      const auto left = leftOnFailure.find(text);
      if (left != leftOnFailure.end()) *policyID = left->second;
      throwFailure();
    }
    *policyID = found->second;
  }
  void findDeviceActivityContextID(const char* descriptor, uint64_t length, uint32_t* contextID) override {
    const std::string text(descriptor, length);
    log("findDeviceActivityContextID(" + text + ")");
    *contextID = contexts[text];
  }
  void getReservationClientID(uint32_t* clientID) override {
    log("getReservationClientID");
    *clientID = 7;
  }
  void getNumOfReservableChildIDs(uint32_t parent, uint64_t* count) override {
    log("getNumOfReservableChildIDs(" + std::to_string(parent) + ")");
    *count = children[parent].size();
  }
  void findReservableChildIDs(uint32_t parent, uint64_t* count, uint32_t* ids) override {
    log("findReservableChildIDs(" + std::to_string(parent) + ")");
    const std::vector<uint32_t>& all = children[parent];
    const auto scripted = listedChildren.find(parent);
    // Example: children {4,5,6}, listedChildren 2, room for 3: ids become 4,5 and the count 2;
    // without a scripted entry the count is 3.
    const uint64_t listed = scripted != listedChildren.end() ? scripted->second : all.size();
    for (uint64_t i = 0; i < listed && i < *count; ++i) ids[i] = all[i];
    *count = listed;
  }
  // Recorded before the failure check; a failing reserve writes failureInfo to info and leaves
  // flags untouched.
  void reserve(uint64_t count, const uint32_t* ids, int32_t* flags, uint64_t* info) override {
    calls.push_back("reserve" + list(count, ids));
    if (failing.count("reserve")) {
      *info = failureInfo;
      throwFailure();
    }
    // Example: dirty {5:0} and IDs [5,6] give flags [0,1].
    for (uint64_t i = 0; i < count; ++i) flags[i] = dirty.count(ids[i]) ? dirty[ids[i]] : 1;
  }
  void release(uint64_t count, const uint32_t* ids) override { log("release" + list(count, ids)); }
  void deferReleaseUntilIdle(uint32_t context, uint64_t count, const uint32_t* ids) override {
    log("deferReleaseUntilIdle(" + std::to_string(context) + ")" + list(count, ids));
  }
  void setReservationCache(uint64_t count, const uint32_t* ids) override { log("setReservationCache" + list(count, ids)); }
  // The order is record, then isDirty, then the failure check.
  void reserveCache(int32_t* isDirty, uint64_t* info) override {
    calls.push_back("reserveCache");
    *isDirty = cacheDirty;
    if (failing.count("reserveCache")) {
      *info = failureInfo;
      throwFailure();
    }
  }
  void releaseCache() override { log("releaseCache"); }
  void deferReleaseCacheUntilIdle(uint32_t context) override {
    log("deferReleaseCacheUntilIdle(" + std::to_string(context) + ")");
  }
  void setIsListModeActive(bool active) override { log(std::string("setIsListModeActive(") + (active ? "1" : "0") + ")"); }
  void releaseIdleResources() override { log("releaseIdleResources"); }

 private:
  void log(const std::string& call) {
    calls.push_back(call);
    // Example: "release[1,2]" gives "release"; "getReservationClientID" has neither mark,
    // find_first_of gives npos and the whole text is the name.
    const std::string operation = call.substr(0, call.find_first_of("([")); 
    if (failing.count(operation)) throwFailure();
  }
  // Raises the scripted code with the text "scripted" through VQERR_THROW_CODE; [[noreturn]] lets
  // the look-ups rely on it not returning.
  [[noreturn]] void throwFailure() const { VQERR_THROW_CODE(failure, "scripted"); }
};

}  // namespace vqtest
