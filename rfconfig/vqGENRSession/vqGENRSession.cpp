/*
 * Wraps one driver session behind typed calls. Each call checks that its entry exists in the
 * loaded table, passes the session handle first and turns any non-zero status into an exception,
 * after clearing the driver's error state. t57ProxyPolicy derives from the session and overrides
 * the control and setter calls. It holds the output enable back until commit, stops repeat commits
 * and initiates, and while recording it stores settings per list step instead of sending them. On
 * the end-of-recording event it builds a driver configuration list, replays the stored steps into
 * it and commits.
 */
#include "rfconfig/vqGENRSession/vqGENRSession.h"

#include <bit>
#include <utility>

#include "status/errors/Exception.h"

namespace vqGENRi {

namespace {

using Table = vqgenrdynlib::vqGENR_APIInterface;

// Entries that every driver-calling operation tests first: a missing one is
// -52006 before anything is called.
void requireEntry(bool available) {
  // A missing entry is reported before anything is sent to the driver, so no half-made call ever
  // reaches it.
  if (!available) {
    VQERR_THROW(vqapalerr_resourceNotFound);
  }
}

// Maps true to 1 and false to 0, so the driver never receives any other boolean value.
ViBoolean toViBoolean(bool value) noexcept { return value ? 1 : 0; }

}  // namespace

// The session's driver calls: test the entry, call it with the session
// handle first, check the status.
#define VQGENR_CALL(hasName, name, ...)    \
  do {                                     \
    requireEntry(table_->hasName());       \
    checkError(table_->name(__VA_ARGS__)); \
  } while (false)

vqGENRSession::vqGENRSession(const Table* table, const char* resourceName, const char* options,
                             bool convertErrorsToAnalyzer)
    : table_(table), convertErrorsToAnalyzer_(convertErrorsToAnalyzer) {
  // vqGENR_close and vqGENR_ClearError are later called without this test, by the destructor and
  // by checkError, so their presence has to be checked here.
  if (!table_->has_vqGENR_init() || !table_->has_vqGENR_close() || !table_->has_vqGENR_ClearError()) {
    VQERR_THROW(vqapalerr_resourceNotFound);
  }
  // idQuery and reset are both passed as 0. If this throws, the constructor fails, the destructor
  // never runs and vqGENR_close is not called.
  checkError(table_->vqGENR_InitWithOptions(resourceName, 0, 0, options, &vi_));
}

// Runs only for a session whose open succeeded. The status it returns is discarded, so destruction
// never throws.
vqGENRSession::~vqGENRSession() { table_->vqGENR_close(vi_); }

// Only these four codes change; every other code, 0 included, is returned as it came.
int32_t vqGENRSession::convertToAnalyzerErrorCode(int32_t code) noexcept {
  switch (code) {
    case -1074118079: return -1074118635;
    case -1074117729: return -1074118636;
    case -1074117701: return -1074098142;
    case -1074117634: return -1074118642;
    default: return code;
  }
}

// Any non-zero code throws, so driver warnings, which are positive codes, are raised just like
// errors.
void vqGENRSession::checkError(int32_t code) const {
  if (code == 0) {
    return;
  }
  // The driver's error state is cleared before the throw, and the result of that clear is ignored
  // so it cannot replace the original code.
  table_->vqGENR_ClearError(vi_);
  // The conversion is applied only when the session was built with convertErrorsToAnalyzer.
  const int32_t reported = convertErrorsToAnalyzer_ ? convertToAnalyzerErrorCode(code) : code;
  VQERR_THROW_CODE(reported, "_convertGENRAPIErrorsToANLZ ? _convertToANLZErrorCode(errorCode) : errorCode");
}

void vqGENRSession::commit() { VQGENR_CALL(has_vqGENR_Commit, vqGENR_Commit, vi_); }
void vqGENRSession::initiate() { VQGENR_CALL(has_vqGENR_Initiate, vqGENR_Initiate, vi_); }
void vqGENRSession::abort() { VQGENR_CALL(has_vqGENR_Abort, vqGENR_Abort, vi_); }
void vqGENRSession::reset() { VQGENR_CALL(has_vqGENR_reset, vqGENR_reset, vi_); }
void vqGENRSession::resetDevice() { VQGENR_CALL(has_vqGENR_ResetDevice, vqGENR_ResetDevice, vi_); }
void vqGENRSession::selfCal() { VQGENR_CALL(has_vqGENR_SelfCal, vqGENR_SelfCal, vi_); }

// done starts at 0, so if the call throws nothing is read from it; otherwise any non-zero reply
// means generation has finished.
bool vqGENRSession::checkGenerationStatus() {
  ViBoolean done = 0;
  VQGENR_CALL(has_vqGENR_CheckGenerationStatus, vqGENR_CheckGenerationStatus, vi_, &done);
  return done != 0;
}

void vqGENRSession::resetWithOption(int64_t option) {
  VQGENR_CALL(has_vqGENR_ResetWithOption, vqGENR_ResetWithOption, vi_, option);
}

void vqGENRSession::waitUntilSettled(int32_t timeLimitMs) {
  VQGENR_CALL(has_vqGENR_WaitUntilSettled, vqGENR_WaitUntilSettled, vi_, timeLimitMs);
}

int32_t vqGENRSession::getAttributeViInt32(const std::string& channel, uint32_t attribute) {
  ViInt32 value = 0;
  VQGENR_CALL(has_vqGENR_GetAttributeViInt32, vqGENR_GetAttributeViInt32, vi_, channel.c_str(), attribute, &value);
  return value;
}

int64_t vqGENRSession::getAttributeViInt64(const std::string& channel, uint32_t attribute) {
  ViInt64 value = 0;
  VQGENR_CALL(has_vqGENR_GetAttributeViInt64, vqGENR_GetAttributeViInt64, vi_, channel.c_str(), attribute, &value);
  return value;
}

double vqGENRSession::getAttributeViReal64(const std::string& channel, uint32_t attribute) {
  ViReal64 value = 0.0;
  VQGENR_CALL(has_vqGENR_GetAttributeViReal64, vqGENR_GetAttributeViReal64, vi_, channel.c_str(), attribute,
              &value);
  return value;
}

bool vqGENRSession::getAttributeViBoolean(const std::string& channel, uint32_t attribute) {
  ViBoolean value = 0;
  VQGENR_CALL(has_vqGENR_GetAttributeViBoolean, vqGENR_GetAttributeViBoolean, vi_, channel.c_str(), attribute,
              &value);
  return value != 0;
}

// The size query answers the bytes needed, NUL included, or a status.
std::string vqGENRSession::getAttributeViString(const std::string& channel, uint32_t attribute) {
  // This is tested by hand because the first call's return value is a length, not a status, so
  // VQGENR_CALL cannot be used.
  requireEntry(table_->has_vqGENR_GetAttributeViString());
  const ViInt32 needed = table_->vqGENR_GetAttributeViString(vi_, channel.c_str(), attribute, 0, nullptr);
  // A value of 0 goes through checkError without a throw and gives an empty string. A negative
  // value is a status and is thrown.
  if (needed < 1) {
    checkError(needed);
    return {};
  }
  // For example, a needed value of 4 for "abc" gives a 3-character string. The 4th byte the driver
  // writes, the NUL, lands in the string's terminator slot.
  std::string text(static_cast<size_t>(needed) - 1, '\0');
  // The driver writes up to `needed` bytes, the terminating NUL into the
  // string's own terminator.
  checkError(table_->vqGENR_GetAttributeViString(vi_, channel.c_str(), attribute, needed, text.data()));
  return text;
}

void vqGENRSession::setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) {
  VQGENR_CALL(has_vqGENR_SetAttributeViInt32, vqGENR_SetAttributeViInt32, vi_, channel.c_str(), attribute, value);
}

void vqGENRSession::setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) {
  VQGENR_CALL(has_vqGENR_SetAttributeViInt64, vqGENR_SetAttributeViInt64, vi_, channel.c_str(), attribute, value);
}

void vqGENRSession::setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) {
  VQGENR_CALL(has_vqGENR_SetAttributeViReal64, vqGENR_SetAttributeViReal64, vi_, channel.c_str(), attribute,
              value);
}

void vqGENRSession::setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) {
  VQGENR_CALL(has_vqGENR_SetAttributeViString, vqGENR_SetAttributeViString, vi_, channel.c_str(), attribute,
              value.c_str());
}

void vqGENRSession::setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) {
  VQGENR_CALL(has_vqGENR_SetAttributeViBoolean, vqGENR_SetAttributeViBoolean, vi_, channel.c_str(), attribute,
              toViBoolean(value));
}

void vqGENRSession::configureDigitalEdgeConfigurationListStepTrigger(const std::string& source, int32_t edge) {
  VQGENR_CALL(has_vqGENR_CreateConfigurationList, vqGENR_ConfigureDigitalEdgeConfigurationListStepTrigger, vi_,
              source.c_str(), edge);
}

void vqGENRSession::createConfigurationList(const std::string& listName, uint32_t attributeCount,
                                            const uint32_t* attributes, bool setAsActive) {
  VQGENR_CALL(has_vqGENR_CreateConfigurationList, vqGENR_CreateConfigurationList, vi_, listName.c_str(),
              attributeCount, attributes, toViBoolean(setAsActive));
}

void vqGENRSession::createConfigurationListStep(bool setAsActive) {
  VQGENR_CALL(has_vqGENR_CreateConfigurationListStep, vqGENR_CreateConfigurationListStep, vi_,
              toViBoolean(setAsActive));
}

void vqGENRSession::deleteConfigurationList(const std::string& listName) {
  VQGENR_CALL(has_vqGENR_DeleteConfigurationList, vqGENR_DeleteConfigurationList, vi_, listName.c_str());
}

#undef VQGENR_CALL

// ---- the policy

t57ProxyPolicy::t57ProxyPolicy(const Table* table, const char* resourceName, const char* options,
                               bool convertErrorsToAnalyzer, uint32_t initialValue)
    : vqGENRSession(table, resourceName, options, convertErrorsToAnalyzer), initialValue_(initialValue) {
  // applyDefaults calls the base setters directly, so the defaults reach the driver even though
  // the policy's overrides are not yet in effect.
  applyDefaults();
}

void t57ProxyPolicy::applyDefaults() {
  // The calls are qualified with the base class so they skip recording and the output-enable hold.
  vqGENRSession::setAttributeViBoolean("", kDefaultFlag, true);
  vqGENRSession::setAttributeViBoolean("", kListsEnabled, false);
  vqGENRSession::setAttributeViInt32("", kDefaultMode, 1);
  vqGENRSession::setAttributeViInt32("", kInitialValue, static_cast<int32_t>(initialValue_));
}

// While recording or while initiated, commit sends nothing at all, not even the held output
// enable.
void t57ProxyPolicy::commit() {
  if (recording_ || initiated_) {
    return;
  }
  // The output enable held by setAttributeViBoolean is sent to the driver just before the commit.
  vqGENRSession::setAttributeViBoolean("", kOutputEnabled, requestedOutputEnable_);
  vqGENRSession::commit();
}

void t57ProxyPolicy::initiate() {
  if (recording_ || initiated_) {
    return;
  }
  vqGENRSession::initiate();
  // The flag is set only after the driver call succeeds, so a thrown initiate leaves the policy
  // marked as not initiated.
  initiated_ = true;
}

// If the driver abort throws, initiated_ stays true and later commits and initiates are still
// skipped.
void t57ProxyPolicy::abort() {
  vqGENRSession::abort();
  initiated_ = false;
}

// After a driver reset the defaults are applied again and all policy state is cleared, including
// the held output enable. The recorded steps and any pending commit are kept.
void t57ProxyPolicy::reset() {
  vqGENRSession::reset();
  applyDefaults();
  initiated_ = false;
  requestedOutputEnable_ = false;
  listCreated_ = false;
}

// Same as reset, except that the requested output enable is kept.
void t57ProxyPolicy::selfCal() {
  vqGENRSession::selfCal();
  applyDefaults();
  initiated_ = false;
  listCreated_ = false;
}

void t57ProxyPolicy::setAttributeViInt32(const std::string& channel, uint32_t attribute, int32_t value) {
  if (recording_) {
    // The value is cast to uint32_t before being widened, so it is zero-extended; for example, -1
    // is stored as 0xFFFFFFFF and replay masks it back to -1.
    record(channel, attribute, Type::kInt32, static_cast<uint32_t>(value));
    return;
  }
  vqGENRSession::setAttributeViInt32(channel, attribute, value);
}

void t57ProxyPolicy::setAttributeViInt64(const std::string& channel, uint32_t attribute, int64_t value) {
  if (recording_) {
    record(channel, attribute, Type::kInt64, static_cast<uint64_t>(value));
    return;
  }
  vqGENRSession::setAttributeViInt64(channel, attribute, value);
}

// The last frequency and settling value are tracked even while recording, so completeLastStep can
// fill a step that got no settings of its own.
void t57ProxyPolicy::setAttributeViReal64(const std::string& channel, uint32_t attribute, double value) {
  if (attribute == kFrequency) {
    lastFrequency_ = value;
  } else if (attribute == kSettlingValue) {
    lastSettlingValue_ = value;
  }
  if (recording_) {
    record(channel, attribute, Type::kReal64, std::bit_cast<uint64_t>(value));
    return;
  }
  vqGENRSession::setAttributeViReal64(channel, attribute, value);
}

// Strings cannot be stored in a Setting, so setting one during recording throws instead of
// recording it.
void t57ProxyPolicy::setAttributeViString(const std::string& channel, uint32_t attribute, const std::string& value) {
  if (recording_) {
    VQERR_THROW(vqapalerr_featureUnsupported);
  }
  vqGENRSession::setAttributeViString(channel, attribute, value);
}

// Output enable is always remembered for the next commit. While not initiated it is neither sent
// nor recorded; once initiated it follows the normal recording-or-forward path.
void t57ProxyPolicy::setAttributeViBoolean(const std::string& channel, uint32_t attribute, bool value) {
  if (attribute == kOutputEnabled) {
    requestedOutputEnable_ = value;
    if (!initiated_) {
      return;
    }
  }
  if (recording_) {
    record(channel, attribute, Type::kBoolean, value ? 1 : 0);
    return;
  }
  vqGENRSession::setAttributeViBoolean(channel, attribute, value);
}

// A setting made before the first step was opened opens one.
void t57ProxyPolicy::record(const std::string& channel, uint32_t attribute, Type type, uint64_t value) {
  // Settings made before the first kNextStep event open the first step themselves.
  if (steps_.empty()) {
    steps_.emplace_back();
  }
  steps_.back().push_back(Setting{channel, attribute, type, value});
}

// Only an existing step that has no settings yet is filled, and it gets the last frequency and
// settling value on the "" channel. An empty list of steps or a step that already has settings is
// left as it is.
void t57ProxyPolicy::completeLastStep() {
  if (steps_.empty() || !steps_.back().empty()) {
    return;
  }
  steps_.back().push_back(Setting{"", kFrequency, Type::kReal64, std::bit_cast<uint64_t>(lastFrequency_)});
  steps_.back().push_back(Setting{"", kSettlingValue, Type::kReal64, std::bit_cast<uint64_t>(lastSettlingValue_)});
}

// The usual order is kCommitPending, then kStartRecording, then kNextStep once per step boundary,
// then kEndRecording.
void t57ProxyPolicy::handleListModeEvent(uint32_t event) {
  switch (event) {
    case kCommitPending:
      commitPending_ = true;
      break;
    case kStartRecording:
      // Without a pending commit, steps are still cleared but recording does not start, so setters
      // keep going to the driver.
      if (commitPending_) {
        recording_ = true;
      }
      steps_.clear();
      break;
    case kNextStep:
      // Fills the step being closed if it is still empty, then opens the next one.
      completeLastStep();
      steps_.emplace_back();
      break;
    case kEndRecording:
      if (commitPending_) {
        endRecording();
      }
      break;
    // Clears the list trigger, deletes the driver list and turns lists off. This happens only if
    // endRecording created the list; otherwise the event does nothing.
    case kRemove:
      if (listCreated_) {
        vqGENRSession::setAttributeViString("", kListTrigger, "");
        deleteConfigurationList(listName_);
        vqGENRSession::setAttributeViBoolean("", kListsEnabled, false);
        listCreated_ = false;
      }
      break;
    default:
      break;
  }
}

// The driver's list starts with the last recorded step, then the others in
// order; with no step recorded there is nothing to replay.
void t57ProxyPolicy::endRecording() {
  // Recording is switched off first so that replay's setters reach the driver instead of being
  // recorded again.
  recording_ = false;
  completeLastStep();
  // Lists are enabled before the list is created, and the list tracks the two attributes that
  // completeLastStep fills.
  vqGENRSession::setAttributeViBoolean("", kListsEnabled, true);
  static constexpr uint32_t kListAttributes[] = {kFrequency, kSettlingValue};
  createConfigurationList(listName_, 2, kListAttributes, true);
  listCreated_ = true;
  // The last step is replayed first, then the rest in order; for example, steps A, B, C are
  // replayed as C, A, B.
  if (!steps_.empty()) {
    replay(steps_.back());
    for (size_t index = 0; index + 1 < steps_.size(); ++index) {
      replay(steps_[index]);
    }
  }
  // This goes through the policy's commit, so nothing is committed if the module is still
  // initiated. commitPending_ is cleared either way unless an exception is thrown earlier.
  commit();
  commitPending_ = false;
}

// Each stored step becomes a new active driver step. Its settings go through the policy's own
// setters, so frequency and settling values update the tracked last values, and output enable is
// still held while not initiated.
void t57ProxyPolicy::replay(const Step& step) {
  createConfigurationListStep(true);
  for (const Setting& setting : step) {
    switch (setting.type) {
      case Type::kBoolean:
        // Recorded booleans are stored as 0 or 1, so testing the low byte gets the value back.
        setAttributeViBoolean(setting.channel, setting.attribute, (setting.value & 0xFF) != 0);
        break;
      case Type::kInt32:
        // The low 32 bits hold the zero-extended value that record stored, and casting them back
        // restores the signed value.
        setAttributeViInt32(setting.channel, setting.attribute, static_cast<int32_t>(setting.value & 0xFFFFFFFFu));
        break;
      case Type::kInt64:
        setAttributeViInt64(setting.channel, setting.attribute, static_cast<int64_t>(setting.value));
        break;
      case Type::kReal64:
        // bit_cast brings back exactly the double that was recorded, including negative zero and
        // NaN bit patterns.
        setAttributeViReal64(setting.channel, setting.attribute, std::bit_cast<double>(setting.value));
        break;
    }
  }
}

}  // namespace vqGENRi
