// Life cycle, FPGA control, interrupts, bitfile queries, peer-to-peer and
// host memory of the host's FPGA session. The register transfers are in
// FpgaSessionRegisters.cpp, the FIFO operations in FpgaSessionFifos.cpp.
#include "fpga/atomicfpxddk/user/session/FpgaSession.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

// Set by openTraditional for any nonzero attribute and by unsupportedOperation whatever its
// arguments, so the host sees the operation refused rather than failed.
constexpr int32_t kFpgaSessionNotSupported = -63193;
// What findRegister and findFifo leave in their output when the session found no such resource;
// those methods turn it into resourceNotFound after forward returns.
constexpr uint32_t kNoResource = 0xFFFFFFFFu;

// Open attribute bits read here.
constexpr uint32_t kOpenBitfileIsText = 0x40000000u;
// Only both bits together are refused: 0x20000000 or 0x02000000 alone passes, while 0x22000000
// sets invalidParameter and open then stops at its error test.
constexpr uint32_t kOpenContradictory = 0x22000000u;  // bits 29 and 25 together
// Close attribute bit 0: leave the FPGA as it is.
constexpr uint32_t kCloseNoReset = 0x1u;

// Frees a buffer of readWholeFile.
struct FileBuffer {
  // Owned by open's lambda, so whatever readWholeFile allocated is freed when the lambda ends, on
  // success and on a throw alike; when nothing was allocated the pointer stays null and std::free
  // does nothing.
  char* bytes = nullptr;
  ~FileBuffer() { std::free(bytes); }
};

// The host's resource name as the session's text, made before the session
// looks at the selector; a missing name is refused here.
std::string nameText(const char* name) {
  // Thrown inside forward's call, so a null name becomes invalidParameter in the status; building
  // a std::string from a null pointer is undefined, so this test must come first.
  if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  return std::string(name);
}

// Lets callers set a code without testing for null: with no host status the code goes into the
// caller's scratch record and is dropped with it.
nVQAPALS100::tStatus& statusOf(nVQAPALS100::tStatus* status, nVQAPALS100::tStatus& scratch) noexcept {
  return status != nullptr ? *status : scratch;
}

}  // namespace

// Starts without a user-mode session, so each forwarded call reports resourceNotInitialized until
// open succeeds.
FpgaSession::FpgaSession(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory)
    : device_(std::move(device)), factory_(factory) {}

FpgaSession::FpgaSession(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory,
                         std::unique_ptr<user::Session> session)
    : device_(std::move(device)), factory_(factory), session_(std::move(session)) {}

FpgaSession::~FpgaSession() {
  // The user-mode session goes first; it closes its FPGA context.
  session_.reset();
}

int32_t FpgaSession::getInterfaceVersion() { return kInterfaceVersion; }

int32_t FpgaSession::getFeatureFlag() { return kFeatureFlag; }

IFpgaSessionTraditional* FpgaSession::openTraditional(uint32_t attribute, nVQAPALS100::tStatus* status) {
  // The status is looked at first: without one nothing is opened.
  if (status == nullptr || status->isError()) return nullptr;
  // Stays null whenever the lambda throws, so a refused or failed open returns null with the code
  // in the status.
  IFpgaSessionTraditional* created = nullptr;
  reportExceptions(status, site(__LINE__), [&] {
    if (attribute != 0) throwError(kFpgaSessionNotSupported);
    if (factory_ == nullptr) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    // The new traditional session shares this session's device record; the user-mode session held
    // here is not passed on.
    created = factory_->createTraditionalSession(device_);
  });
  return created;
}

FpgaSession* FpgaSession::duplicate(nVQAPALS100::tStatus* status) {
  nVQAPALS100::tStatus scratch;
  nVQAPALS100::tStatus& target = statusOf(status, scratch);
  // Unlike forward, the missing-session code is written even without a host status (into scratch),
  // and no copy is made.
  if (session_ == nullptr) {
    target.setCode(vqerr::vqapalerr_resourceNotInitialized, kComponent, kFile, __LINE__);
    return nullptr;
  }
  // Runs whatever the status holds: a failure is merged into it.
  FpgaSession* copy = nullptr;
  reportExceptions(&target, site(__LINE__), [&] {
    // If clone throws, copy stays null; if new fails afterwards, the local unique_ptr destroys the
    // clone as the lambda unwinds.
    std::unique_ptr<user::Session> clone = session_->clone();
    // The copy shares the device record and factory but owns its own cloned session; the host ends
    // it with close or release like the original.
    copy = new FpgaSession(device_, factory_, std::move(clone));
  });
  return copy;
}

void FpgaSession::open(const char* bitfile, const char* signature, uint32_t attribute, nVQAPALS100::tStatus* status) {
  // The status is looked at before anything is read or opened: without one
  // nothing is opened.
  if (status == nullptr) return;
  // The code is only recorded here; the isError test below is what stops the open, and it stops it
  // too when the host passed in a status already in error.
  if ((attribute & kOpenContradictory) == kOpenContradictory) {
    status->setCode(vqerr::vqapalerr_invalidParameter, kComponent, kFile, __LINE__);
  }
  if (status->isError()) return;
  reportExceptions(status, site(__LINE__), [&] {
    FileBuffer buffer;
    const bool isPath = (attribute & kOpenBitfileIsText) == 0;
    const char* text = readWholeFile(isPath, bitfile, &buffer.bytes, kErrorBitfileReadFailed);
    if (factory_ == nullptr) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    std::unique_ptr<user::Session> opened(
        factory_->createSession(device_, text, signature, static_cast<int32_t>(attribute)));
    // The factory's raw result is owned at once; a null one throws before the swap, leaving the
    // current session in place.
    if (opened == nullptr) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    // The new session is in place before the old one closes.
    session_.swap(opened);
  });
}

// Skips close's steps: no reset-on-close request and no state query; the destructor only drops the
// user-mode session.
void FpgaSession::release() { delete this; }

void FpgaSession::close(uint32_t attribute, nVQAPALS100::tStatus* status) {
  if (session_ != nullptr) {
    reportExceptions(status, site(__LINE__), [&] {
      // Only bit 0 is read; when it is clear the session is asked to reset on close, a request
      // made before delete this below destroys the session.
      if ((attribute & kCloseNoReset) == 0) session_->setResetOnClose(true);
      // Reports FPGA error conditions still pending.
      (void)session_->getFpgaState();
    });
  }
  // Runs in every case, with or without a session, a status or an error; the object must not be
  // touched after close returns.
  delete this;
}

void FpgaSession::download(bool* downloadFailed, nVQAPALS100::tStatus* status) {
  // The flag is cleared before anything else. Without a flag nothing is
  // downloaded, and the caller is told so.
  if (downloadFailed == nullptr) {
    if (status != nullptr) status->setCode(vqerr::vqapalerr_invalidParameter, kComponent, kFile, __LINE__);
    return;
  }
  *downloadFailed = false;
  // Without a status nothing is downloaded.
  if (status == nullptr) return;
  if (session_ == nullptr) {
    status->setCode(vqerr::vqapalerr_resourceNotInitialized, kComponent, kFile, __LINE__);
    return;
  }
  if (status->isError()) return;
  reportExceptions(status, site(__LINE__), [&] { session_->downloadFromBitfile(); });
  // The status was clear at the test above, so any error now came from downloadFromBitfile; a
  // failed download leaves downloadFailed true.
  if (status->isError()) *downloadFailed = true;
}

void FpgaSession::reset(nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.reset(); });
}

void FpgaSession::abort(nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.abort(); });
}

void FpgaSession::run(uint32_t attribute, bool* alreadyRunning, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.run(attribute, alreadyRunning); });
}

void FpgaSession::reserveIrqContext(nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.reserveIrqContext(); });
}

void FpgaSession::unreserveIrqContext(nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.unreserveIrqContext(); });
}

uint32_t FpgaSession::waitOnIrqs(uint32_t mask, uint32_t timeoutMs, bool* timedOut, nVQAPALS100::tStatus* status) {
  // Zero is returned when the wait did not complete or never ran.
  return forward(status, __LINE__, uint32_t{0},
                 [&](user::Session& session) { return session.waitOnIrqs(mask, timeoutMs, timedOut); });
}

void FpgaSession::acknowledgeIrqs(uint32_t mask, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.acknowledgeIrqs(mask); });
}

uint32_t FpgaSession::getFpgaState(nVQAPALS100::tStatus* status) {
  // Without a session, with an error in the status or when the query throws, the host gets
  // user::kStateFaulted as the state.
  return forward(status, __LINE__, uint32_t{user::kStateFaulted},
                 [&](user::Session& session) { return session.getFpgaState(); });
}

const char* FpgaSession::getBitfileContents(nVQAPALS100::tStatus* status) {
  // The pointer is c_str of what getBitfileContents returns, so it is only as long-lived as that
  // string; null when the call did not complete.
  return forward(status, __LINE__, static_cast<const char*>(nullptr),
                 [&](user::Session& session) { return session.getBitfileContents().c_str(); });
}

void FpgaSession::unsupportedOperation(void*, void*, nVQAPALS100::tStatus* status) {
  // Only the status is looked at; both other arguments are ignored.
  if (status == nullptr) return;
  status->setCode(kFpgaSessionNotSupported, kComponent, kFile, __LINE__);
}

void FpgaSession::getSignature(uint32_t* words, size_t* count, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    // Thrown inside forward, so a null count becomes invalidParameter in the status.
    if (count == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
    // A room beyond 32 bits is as good as 4 words.
    const uint32_t given = *count > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                         : static_cast<uint32_t>(*count);
    uint32_t room = given;
    try {
      session.getSignature(words, &room);
    } catch (...) {
      // The count goes back only when the session stored one (room for
      // fewer than 4 words); a refused copy leaves the host's count alone.
      if (room != given) *count = room;
      throw;
    }
    *count = room;
  });
}

void FpgaSession::findRegister(const char* name, uint32_t selector, uint32_t* offset, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    const std::string text = nameText(name);
    session.findRegister(text.c_str(), selector, offset);
  });
  // Looked at after forward whatever happened there: an offset holding kNoResource adds
  // resourceNotFound, into scratch when the host gave no status.
  if (offset != nullptr && *offset == kNoResource) {
    nVQAPALS100::tStatus scratch;
    statusOf(status, scratch).setCode(vqerr::vqapalerr_resourceNotFound, kComponent, kFile, __LINE__);
  }
}

void FpgaSession::findFifo(const char* name, uint32_t selector, uint32_t* fifo, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    const std::string text = nameText(name);
    session.findFifo(text.c_str(), selector, fifo);
  });
  // The same after-the-fact test as findRegister, here on the FIFO number.
  if (fifo != nullptr && *fifo == kNoResource) {
    nVQAPALS100::tStatus scratch;
    statusOf(status, scratch).setCode(vqerr::vqapalerr_resourceNotFound, kComponent, kFile, __LINE__);
  }
}

void FpgaSession::getPeerToPeerFifoEndpoint(uint32_t fifo, uint32_t* endpoint, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) { session.getPeerToPeerFifoEndpoint(fifo, endpoint); });
}

void FpgaSession::controlRequest(uint32_t target, uint32_t requestType, void* input, uint64_t inputSize, void* output,
                                 uint64_t outputSize, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    session.controlRequest(target, requestType, input, inputSize, output, outputSize);
  });
}

void FpgaSession::mapPeerToPeerSink(uint32_t fifo, uint64_t* size, void** address, void** releaseContext,
                                    PeerToPeerReleaseFunction* release, nVQAPALS100::tStatus* status) {
  // The session fills the size, address, release context and release function; this layer passes
  // the four outputs through unchanged.
  forward(status, __LINE__,
          [&](user::Session& session) { session.mapPeerToPeerSink(fifo, size, address, releaseContext, release); });
}

void FpgaSession::getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** releaseContext,
                                 HostMemoryReleaseFunction* release, nVQAPALS100::tStatus* status) {
  forward(status, __LINE__,
          [&](user::Session& session) { session.getMemoryBlock(name, size, address, releaseContext, release); });
}

void FpgaSession::getHostMemoryBuffer(const char* name, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                                      void** pageAddress, void** windowContext, void** pageContext,
                                      HostMemoryReleaseFunction* windowRelease, HostMemoryReleaseFunction* pageRelease,
                                      nVQAPALS100::tStatus* status) {
  forward(status, __LINE__, [&](user::Session& session) {
    // Two sets of outputs, one for the window and one for the page, are filled by the session and
    // passed through unchanged here.
    session.getHostMemoryBuffer(name, windowSize, pageSize, windowAddress, pageAddress, windowContext, pageContext,
                                windowRelease, pageRelease);
  });
}

void FpgaSession::reservedSessionOperation(void* first, void* second, void* third, void* fourth,
                                           nVQAPALS100::tStatus* status) {
  // The four arguments pass through untouched; this layer gives them no meaning.
  forward(status, __LINE__,
          [&](user::Session& session) { session.reservedSessionOperation(first, second, third, fourth); });
}

}  // namespace vqfpx
