#include "selfcal/SelfCalHALImpl/SelfCalHALSession.h"

#include <cjson/cJSON.h>

#include <iomanip>
#include <sstream>

#include "selfcal/SelfCalHALImpl/SelfCalErrors.h"
#include "status/errors/Exception.h"
#include "status/vqjsonlh/jsonlh.h"

namespace selfcalhal {

namespace {

// A negative library result is raised with its own code.
int32_t checked(int32_t code) {
  if (code < 0) VQ_SELFCAL_THROW_AT(kSessionUnit, code, "retCode");
  return code;
}

void addEmptyItem(vqerr::ElaborationWriter& writer) {
  char* cursor = jsontext::addObject(writer.cursor, nullptr, writer.grower);
  cursor = jsontext::addString(cursor, "type", "empty", writer.grower);
  writer.cursor = jsontext::leaveObject(cursor);
}

// The message of a self-test: a JSON document whose first member lists
// pairs of texts, each added as "A", ": ", "B" and an empty item. Without a
// message a negative code is raised; with one it is not: a failure is left
// to the record, whose code holds the self-test result, and when nothing
// explained it yet the whole message is added as its text.
void applyMessage(int32_t code, LStrHandle message, vqerr::Status& status) {
  if (message == nullptr || *message == nullptr) {
    checked(code);
    return;
  }
  const std::string text = textOf(message);
  // A text that is not JSON has no pairs; running out of memory while it is
  // parsed is a memory failure, not a message without pairs.
  const vqjsonlh::JsonItemPtr document(vqjsonlh::parseLenient(text.c_str()));
  if (document.get() != nullptr) {
    vqerr::ElaborationWriter writer = vqerr::translatorWriter(status);
    const cJSON* list = document.get()->child;
    const cJSON* element = nullptr;
    cJSON_ArrayForEach(element, list) {
      const cJSON* first = element->child;
      const cJSON* second = first != nullptr ? first->next : nullptr;
      if (!cJSON_IsString(first) || !cJSON_IsString(second)) continue;
      writer = writer.addElaboration(first->valuestring).addElaboration(": ").addElaboration(second->valuestring);
      addEmptyItem(writer);
    }
  }
  if (code < 0 && status.json == nullptr) {
    vqerr::translatorWriter(status).addElaboration(text.c_str());
  }
}

void appendPiece(std::string& text, const char* name, const std::string& value) {
  text.append(name).append(":").append(value).append(",");
}

}  // namespace

SelfCalHALSession::SelfCalHALSession(std::string resourceName, std::string bitfileName, std::string loResourceName,
                                     std::string libraryPath)
    : resourceName_(std::move(resourceName)),
      bitfileName_(std::move(bitfileName)),
      loResourceName_(std::move(loResourceName)),
      libraryPath_(std::move(libraryPath)) {}

SelfCalHALSession::~SelfCalHALSession() {
  runner_.reset();
  entries_.reset();
}

SelfCalThreaded& SelfCalHALSession::getRunner() {
  if (library_.handle != nullptr && !stillLoaded(library_)) {
    runner_.reset();
    entries_.reset();
    library_ = {};
  }
  if (library_.handle == nullptr) library_ = loadLibrary(libraryPath_);
  if (!entries_) entries_ = buildEntryTable(library_.handle);
  if (runner_) {
    // The process's queue goes at the process's end: a call after that (from
    // a host's late exit handler) finds it missing and is refused.
    (void)selfCalTaskQueue();
    return *runner_;
  }
  // A library without its status entry is refused; it is never called.
  if (!entries_->hasTBDLLStatus()) VQ_SELFCAL_THROW(kSessionUnit, vqapalerr_featureUnsupported);
  runner_ = std::make_unique<SelfCalThreaded>(entries_, &selfCalTaskQueue());
  char buffer[256] = {};
  if (runner_->callTBDLLStatus(buffer, sizeof buffer, nullptr) != 0) {
    VQ_SELFCAL_THROW_AT(kSessionUnit, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                        "nVQAPALS100_tStatus_kSoftwareFault");
  }
  return *runner_;
}

template <class Call>
int32_t SelfCalHALSession::serialised(Call&& call) {
  std::lock_guard lock(calls_);
  return call(getRunner());
}

std::string SelfCalHALSession::buildOptionText(const std::string& refClock) const {
  std::string text;
  appendPiece(text, "bitfileName", bitfileName_);
  if (!loResourceName_.empty()) appendPiece(text, "LO", loResourceName_);
  if (!basebandName_.empty()) appendPiece(text, "BB", basebandName_);
  appendPiece(text, "refClock", refClock);
  return text;
}

std::string SelfCalHALSession::buildRangeOptionText(const std::string& refClock, bool useIqRate,
                                                    double iqRate) const {
  std::string text = buildOptionText(refClock);
  if (useIqRate) {
    std::ostringstream rate;
    rate << std::setprecision(16) << iqRate;
    appendPiece(text, "iqRate", rate.str());
  }
  return text;
}

void SelfCalHALSession::intermediateSelfTestDevice(vqerr::Status* status) {
  if (status == nullptr) VQ_SELFCAL_THROW(kSessionUnit, vqapalerr_softwareFaultAPALInternalUseOnly);
  int32_t result = 0;
  LStrHandle message = nullptr;
  const int32_t code = serialised([&](SelfCalThreaded& runner) {
    return runner.callIntermediateSelfTestDevice(resourceName_.c_str(), &result, &message);
  });
  status->code = result;
  try {
    applyMessage(code, message, *status);
  } catch (...) {
    // The message is the engine's: it goes back also when it could not be
    // applied (no memory for its text or its items, or a failure raised).
    try {
      disposeEngineHandle(message);
    } catch (...) {
    }
    throw;
  }
  disposeEngineHandle(message);
}

int32_t SelfCalHALSession::selfCalibrate(const std::string& refClock) {
  const std::string options = buildOptionText(refClock);
  return checked(serialised(
      [&](SelfCalThreaded& runner) { return runner.callSelfCalibrate(resourceName_.c_str(), options.c_str()); }));
}

int32_t SelfCalHALSession::standaloneSelfCalibrate() {
  const std::string options = buildOptionText("");
  return checked(serialised([&](SelfCalThreaded& runner) {
    return runner.callStandaloneSelfCalibrate(resourceName_.c_str(), options.c_str());
  }));
}

int32_t SelfCalHALSession::ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                                   double a, double b, double c, double d, double iqRate) {
  const std::string options = buildRangeOptionText(refClock, useIqRate, iqRate);
  return checked(serialised([&](SelfCalThreaded& runner) {
    return runner.callANLZSelfCalibrateRange(resourceName_.c_str(), options.c_str(), steps, a, b, c, d);
  }));
}

int32_t SelfCalHALSession::GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                                   double a, double b, double c, double d, double iqRate) {
  const std::string options = buildRangeOptionText(refClock, useIqRate, iqRate);
  return checked(serialised([&](SelfCalThreaded& runner) {
    return runner.callGENRSelfCalibrateRange(resourceName_.c_str(), options.c_str(), steps, a, b, c, d);
  }));
}

}  // namespace selfcalhal
