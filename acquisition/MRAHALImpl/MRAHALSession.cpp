/*
 * Builds and runs one acquisition HAL session. The constructor finds the numbered status and fetch
 * FIFOs on the FPGA session and wraps them. It then creates the command-control proxy over the
 * driver sub-interface and hands all three to the engine. Next it asks the engine for traits, from
 * which the default stored settings are computed. The accessors throw not-initialized for a
 * missing part, and the store methods and reset work on the stored Settings2 that the exported
 * deploy functions mirror into. The sample waits go to the engine and, when a reference trigger
 * was seen, read the record status again to fill in timestamps the wait left short.
 */
#include "acquisition/MRAHALImpl/MRAHALSession.h"

#include <algorithm>
#include <string>

#include "acquisition/vqmrecacq/Errors.h"
#include "fpga/vqisl/TbFifoFpgaHw.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "status/errors/Exception.h"

namespace mrahal {

namespace {

constexpr const char* kSessionUnit = "MRAHALImpl/MRAHALSession";
// Each location holds the unit, a position and the text of the call that failed; findFifo raises
// with the one it is given.
const vqerr::ErrorLocation kFindStatusFifo{
    kSessionUnit, 97, "vq8217hal",
    "VqFpgaDll_FindFifoPrivate( fpgaSession, statusFifoResourceName.c_str(), vqisl::kResourceTypeAny, "
    "&statusFifoResource)"};
const vqerr::ErrorLocation kFindFetchFifo{
    kSessionUnit, 103, "vq8217hal",
    "VqFpgaDll_FindFifoPrivate( fpgaSession, fetchFifoResourceName.c_str(), vqisl::kResourceTypeAny, "
    "&fetchFifoResource)"};
const vqerr::ErrorLocation kNotInitialized{kSessionUnit, 150, "vq8217hal", "vqapalerr_resourceNotInitialized"};

constexpr uint32_t kElementsHeldCode = 0xBFFA812Fu;

// A negative result from the lookup is thrown as that same code with the given location; zero or a
// positive result counts as found.
uint32_t findFifo(uint32_t fpgaSession, const std::string& name, const vqerr::ErrorLocation& location) {
  uint32_t fifo = 0;
  const int32_t found = VqFpgaDll_FindFifoPrivate(fpgaSession, name.c_str(), vqisl::kResourceTypeAny, &fifo);
  if (found < 0) vqerr::throwCode(found, &location);
  return fifo;
}

// The choice between the two wrappers is made at each construction. Both are used through the same
// Fifo<unsigned char> pointer, so the engine handles them alike.
std::unique_ptr<vqisl::Fifo<unsigned char>> makeFetchFifo(uint32_t fpgaSession, uint32_t fifo) {
  if (vqisl::isInsideGraphicalEnvironment()) {
    auto wrapper = std::make_unique<vqisl::TbFifoFpgaHw<unsigned char>>(fpgaSession, fifo);
    wrapper->setRefusalCode(kElementsHeldCode);
    return wrapper;
  }
  return std::make_unique<vqisl::FifoFpgaHw<unsigned char>>(fpgaSession, fifo);
}

}  // namespace

MRAHALSession::MRAHALSession(uint32_t fpgaSession, uint8_t instance,
                             std::shared_ptr<sdihal::iInterfaceProxy_mra> proxy) {
  // Resource names carry the instance in decimal; for example, instance 2 looks up "acq.status
  // fifo 2" and "acq.fetch fifo 2".
  const std::string number = std::to_string(instance);
  // Both lookups happen before anything is allocated, so a failed lookup leaves nothing to
  // release.
  const uint32_t statusFifo = findFifo(fpgaSession, "acq.status fifo " + number, kFindStatusFifo);
  const uint32_t fetchFifo = findFifo(fpgaSession, "acq.fetch fifo " + number, kFindFetchFifo);
  statusFifo_ = std::make_unique<vqisl::FifoFpgaHw<unsigned long>>(fpgaSession, statusFifo);
  fetchFifo_ = makeFetchFifo(fpgaSession, fetchFifo);
  // The proxy is made before the engine, which receives raw pointers to it and to both FIFOs. The
  // engine member is declared after them, so it is destroyed before them.
  proxy_ = std::make_unique<MRAHALCommandControlProxy>(std::move(proxy));
  engine_ = std::make_unique<vqmrecacq::HWControl>(proxy_.get(), statusFifo_.get(), fetchFifo_.get());
  // The stored settings exist, all zero, before the traits that give their
  // defaults are read.
  storedSettings_ = std::make_unique<vqmrecacq::Settings2>();
  vqmrecacq::HWTraits traits{};
  engine_->getTraits(&traits, false);
  *storedSettings_ = defaultSettings(traits);
}

MRAHALSession::~MRAHALSession() = default;

// Worked example: with sampleWidth 16, memoryWordWidth 64, samplesPerCycle 3 and memorySize 4096,
// samplesPerWord is 4 and minimum is 1003. words is 512, and 1003/4 + 3 = 253 fits within it. So
// memoryWordsPerRecord becomes 512, both grant times become 100, and recordSetting3 becomes 16000
// % 3 = 1.
vqmrecacq::Settings2 MRAHALSession::defaultSettings(const vqmrecacq::HWTraits& traits) noexcept {
  vqmrecacq::Settings2 s{};
  s.acquisition.recordsInMemory = 1;
  s.acquisition.numberOfRecords = 1;
  s.acquisition.finiteSamples = 1;
  s.acquisition.finiteRecords = 1;
  s.record.recordSetting2 = 1000;
  // A zero sample width, or a word narrower than one sample (8 / 16 = 0), gives samplesPerWord 0,
  // and only the fixed defaults above are returned.
  const uint32_t samplesPerWord = traits.sampleWidth == 0 ? 0 : traits.memoryWordWidth / traits.sampleWidth;
  if (samplesPerWord == 0) return s;
  // With fewer than two samples per cycle the minimum is 1000; otherwise the samples per cycle are
  // added, so 4 per cycle gives 1004.
  const uint64_t minimum = traits.samplesPerCycle < 2 ? 1000 : 1000 + uint64_t{traits.samplesPerCycle};
  const uint64_t words = traits.memorySize * 8 / traits.memoryWordWidth;  // memoryWordWidth >= samplesPerWord > 0
  // The memory must hold the minimum record in words plus 3. Otherwise the record size and both
  // grant times stay zero.
  if (minimum / samplesPerWord + 3 <= words) {
    s.acquisition.memoryWordsPerRecord = words;
    s.memoryReadGrantTime = 100;
    s.memoryWriteGrantTime = 100;
    if (traits.samplesPerCycle != 0) {
      s.record.recordSetting3 = static_cast<uint32_t>(uint64_t{traits.sampleWidth} * 1000 % traits.samplesPerCycle);
    }
  }
  return s;
}

vqmrecacq::HWControlInterface& MRAHALSession::getHWControl() {
  // The check throws instead of returning a null reference. The constructor sets engine_ before it
  // returns.
  if (!engine_) vqerr::throwCode(vqerr::vqapalerr_resourceNotInitialized, &kNotInitialized);
  return *engine_;
}

vqmrecacq::Settings2& MRAHALSession::getStoredSettings() {
  if (!storedSettings_) vqerr::throwCode(vqerr::vqapalerr_resourceNotInitialized, &kNotInitialized);
  return *storedSettings_;
}

// Merges a Settings record into the stored Settings2 through assignSettings instead of replacing
// the whole record.
void MRAHALSession::storeSettings(const vqmrecacq::Settings& settings) {
  vqmrecacq::assignSettings(getStoredSettings(), settings);
}

void MRAHALSession::reset() {
  // The order matters: the engine is reset first, the stored settings are deployed and committed
  // with flag 0, and only then is the fetch format read back. An exception at any step skips the
  // steps after it.
  vqmrecacq::HWControlInterface& engine = getHWControl();
  engine.reset();
  engine.deploySettings2(getStoredSettings());
  engine.commit(0);
  engine.updateFetchFifoFormat(vqmrecacq::FetchFifoFormat{}, true);
}

void MRAHALSession::waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                    int64_t deadline, uint64_t* firstSample, uint64_t* count,
                                    vqmrecacq::SampleWaitStatus* waitStatus) {
  getHWControl().waitForSamples2(record, relativeTo, numSamples, offset, deadline, firstSample, count, waitStatus);
  // waitStatus must be non-null; the exported wrappers check it before they get here.
  if (waitStatus->referenceTriggerSeen != 0) refreshRecordTimestamps(record, waitStatus);
}

void MRAHALSession::checkForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                                    uint64_t* firstSample, uint64_t* count, vqmrecacq::SampleWaitStatus* waitStatus) {
  getHWControl().checkForSamples(record, relativeTo, numSamples, offset, firstSample, count, waitStatus);
  if (waitStatus->referenceTriggerSeen != 0) refreshRecordTimestamps(record, waitStatus);
}

// Timestamps arrive after the reference trigger: one more look fills what is
// missing. A buffer that still cannot be filled is cleared whole (the count
// stays as reported).
void MRAHALSession::refreshRecordTimestamps(uint64_t record, vqmrecacq::SampleWaitStatus* waitStatus) {
  // A buffer that is already full needs no second look.
  if (waitStatus->timestampCount >= waitStatus->timestampCapacity) return;
  vqmrecacq::RecordStatus status{};
  // The record status writes into the wait's own buffer and count, so nothing has to be copied
  // back.
  status.timestamps = waitStatus->timestamps;
  status.timestampCapacity = waitStatus->timestampCapacity;
  status.maxTimestamps = waitStatus->timestampCapacity;
  status.timestampCountOut = &waitStatus->timestampCount;
  getHWControl().getRecordStatus(record, &status);
  // A null buffer with a capacity was refused by the wait already.
  if (waitStatus->timestampCount < waitStatus->timestampCapacity && waitStatus->timestamps != nullptr) {
    // Every entry up to the capacity is zeroed, including those the second look filled; for
    // example, capacity 4 with count 3 leaves four zeros while timestampCount stays 3.
    std::fill_n(waitStatus->timestamps, waitStatus->timestampCapacity, 0);
  }
}

}  // namespace mrahal
