// Fixture of the acquisition engine's tests: the simulated device with its
// acquisition engine, an FPGA session of the FPGA interface library's
// stand-in with the status and fetch FIFOs, the transceiver's kernel proxy
// and the command control over it, and the engine's parts wired as the
// engine wires them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/MRAHALImpl/MRAHALCommandControlProxy.h"
#include "acquisition/vqmrecacq/AcquisitionStatusProcessor.h"
#include "acquisition/vqmrecacq/Errors.h"
#include "acquisition/vqmrecacq/FetchFifo.h"
#include "acquisition/vqmrecacq/StateManager.h"
#include "fpga/vqisl/Fifo.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "tests/sim/SimFixture.h"
#include "vqfpgasim.h"
#include "vqsim_acq.h"

namespace vqtest {

using namespace vqmrecacq;

// FIFO numbers given to the simulator in SetUp. The status FIFOs are declared with 8 and the fetch
// FIFO with 1, matching their FifoFpgaHw element types, unsigned long and unsigned char.
inline constexpr uint32_t kStatusFifo = 1;
inline constexpr uint32_t kFetchFifo = 2;
inline constexpr uint32_t kQuietFifo = 3;  // a status FIFO that the FPGA never writes

// The code of a status exception that fn raises; 0 when none.
template <class Fn>
int32_t codeOf(Fn&& fn, std::string* text = nullptr) {
  try {
    fn();
  } catch (const vqerr::ExceptionBase& error) {
    if (text != nullptr && error.status.json != nullptr) *text = error.status.json;
    return error.status.code;
  }
  return 0;
}

// The engine's settings and traits source, as the engine facade provides them.
struct Provider : SettingProviderInterface, HWTraitProviderInterface {
  CommandControlInterface* commands = nullptr;
  Settings2 settings{};
  void getSettings(Settings* out) override { *out = settingsOf(settings); }
  void getSettings2(Settings2* out) override { *out = settings; }
  void getHWTraits(HWTraits* out, uint8_t flag) override {
    tStatus status;
    commands->getTraits(out, status, flag);
    raiseIfFailed(status);
  }
};

class AcquisitionFixture : public SimFixture {
 protected:
  // The simulator is reset and the FIFOs are declared before the session opens, so the session can
  // find them. The lookup by name checks that the status FIFO resolves to kStatusFifo.
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_reset(), 0);
    ASSERT_EQ(vqfpgasim_declareFifo(VQSIM_ACQ_STATUS_FIFO, kStatusFifo, VQFPGASIM_TARGET_TO_HOST, 8), 0);
    ASSERT_EQ(vqfpgasim_declareFifo(VQSIM_ACQ_FETCH_FIFO, kFetchFifo, VQFPGASIM_TARGET_TO_HOST, 1), 0);
    ASSERT_EQ(vqfpgasim_declareFifo("quiet status", kQuietFifo, VQFPGASIM_TARGET_TO_HOST, 8), 0);
    ASSERT_EQ(VqFpgaDll_Open("bitfile", nullptr, resourceName.c_str(), 0x40000000u, &session), 0);
    uint32_t found = 0;
    ASSERT_EQ(VqFpgaDll_FindFifoPrivate(session, VQSIM_ACQ_STATUS_FIFO, vqisl::kResourceTypeAny, &found), 0);
    ASSERT_EQ(found, kStatusFifo);
    statusFifo.emplace(session, kStatusFifo);
    fetchFifo.emplace(session, kFetchFifo);
    quietFifo.emplace(session, kQuietFifo);

    // The transceiver is opened on the device path through its device-proxy base, then handed to
    // the proxy as its MRA interface.
    auto transceiver = std::make_shared<sdihal::tInterfaceProxy_vq8217k>();
    tStatus status;
    static_cast<sdihal::nVQAPAL000::tDeviceInterfaceProxy&>(*transceiver).open(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    std::shared_ptr<sdihal::iInterfaceProxy_mra> mra = transceiver;
    proxy = std::make_unique<mrahal::MRAHALCommandControlProxy>(std::move(mra));
    commands = std::make_unique<TransitionableCommandControl>(proxy.get());
    provider.commands = commands.get();
    // The processor is given the fixture's pending queue, records and timestamps, so tests can
    // fill or inspect them directly.
    processor = std::make_unique<AcquisitionStatusProcessor>(commands.get(), &*statusFifo, &pending, &records,
                                                             &timestamps, 0);
    // Commands and processor are the transitionables. The provider supplies both settings and
    // traits, and the processor receives both.
    states = std::make_unique<StateManager>(
        std::vector<TransitionableInterface*>{commands.get(), processor.get()}, &provider,
        std::vector<SettingReceiverInterface*>{processor.get()}, &provider,
        std::vector<HWTraitReceiverInterface*>{processor.get()});
    // Cleared last, so requests made while wiring up never show in a test's log.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }

  void TearDown() override {
    // states goes before processor, whose raw pointer it holds.
    states.reset();
    processor.reset();
    EXPECT_EQ(vqfpgasim_reset(), 0);
    SimFixture::TearDown();
  }

  // Deploys acquisition settings to the driver and keeps them as the engine would.
  void deploy(uint64_t recordsInMemory, uint64_t numberOfRecords, uint32_t timestampsPerRecord,
              bool finiteSamples = true, uint64_t memoryWordsPerRecord = 64) {
    // Every acquisition field is first reset to zero. finiteRecords is always 1. The same settings
    // go to the driver and into the provider, where commit reads them.
    AcquisitionSettings& a = provider.settings.acquisition;
    a = {};
    a.recordsInMemory = recordsInMemory;
    a.memoryWordsPerRecord = memoryWordsPerRecord;
    a.numberOfRecords = numberOfRecords;
    a.finiteSamples = finiteSamples ? 1 : 0;
    a.finiteRecords = 1;
    a.timestampsPerRecord = timestampsPerRecord;
    tStatus status;
    commands->deployAcquisitionSettings(a, status);
    ASSERT_EQ(status.code, 0);
  }

  // Commit, containers sized as the engine sizes them, prepare and initiate.
  void start() {
    // Containers are sized from the committed settings before preparation: recordsInMemory
    // entries, each with timestampsPerRecord zeros.
    states->commit(0);
    const AcquisitionSettings& a = provider.settings.acquisition;
    records.assign(a.recordsInMemory, RecordStatusEntry{});
    timestamps.assign(a.recordsInMemory, std::vector<uint64_t>(a.timestampsPerRecord, 0));
    states->prepareForInitiate();
    states->initiate();
  }

  void push(std::initializer_list<uint64_t> words) {
    const std::vector<uint64_t> all(words);
    ASSERT_EQ(vqsim_acqPushStatus(resourceName.c_str(), all.data(), all.size()), 0);
  }

  // capacity is both the buffer size and the maximum wanted. The default of null and 0 asks for no
  // timestamps. The count lands in timestampCount.
  RecordStatus statusOf(uint64_t record, uint64_t* buffer = nullptr, uint64_t capacity = 0) {
    RecordStatus status{};
    status.timestamps = buffer;
    status.timestampCapacity = capacity;
    status.maxTimestamps = capacity;
    status.timestampCountOut = &timestampCount;
    processor->getRecordStatus(record, 0, &status);
    return status;
  }

  std::vector<uint32_t> requestCodes() {
    // One code for each logged request, in the order the driver got them.
    std::vector<uint32_t> codes(vqsim_requestLogSize());
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(vqsim_requestLogEntry(i, &codes[i], nullptr, 0, nullptr, nullptr), 0);
    }
    return codes;
  }

  std::vector<uint8_t> requestInput(size_t index) {
    // Two lookups: the first gets the in-block's size, the second copies that many bytes.
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogEntry(index, nullptr, nullptr, 0, &size, nullptr), 0);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(vqsim_requestLogEntry(index, nullptr, bytes.data(), size, nullptr, nullptr), 0);
    return bytes;
  }

  std::vector<std::string> libraryCalls() {
    std::vector<std::string> calls;
    // Names of the FPGA interface library calls, in the order they were made.
    for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
      char name[96];
      EXPECT_EQ(vqfpgasim_callLogEntry(i, name, sizeof name, nullptr, nullptr), 0);
      calls.emplace_back(name);
    }
    return calls;
  }

  // 0 until Open in SetUp writes it. The three FIFO wrappers are emplaced only after that.
  uint32_t session = 0;
  std::optional<vqisl::FifoFpgaHw<unsigned long>> statusFifo;
  std::optional<vqisl::FifoFpgaHw<unsigned char>> fetchFifo;
  std::optional<vqisl::FifoFpgaHw<unsigned long>> quietFifo;
  std::unique_ptr<mrahal::MRAHALCommandControlProxy> proxy;
  std::unique_ptr<TransitionableCommandControl> commands;
  Provider provider;
  std::deque<RecordRequest> pending;
  std::vector<RecordStatusEntry> records;
  std::vector<std::vector<uint64_t>> timestamps;
  std::unique_ptr<AcquisitionStatusProcessor> processor;
  std::unique_ptr<StateManager> states;
  uint64_t timestampCount = 0;
};

}  // namespace vqtest
