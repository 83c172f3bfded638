/*
 * Serves a host's traditional FPGA session calls by switching on the atomic mode_: no session,
 * legacy host or user session. With no session, queries and settings go to the attribute handler
 * and flash manager, and legacyDetector_ is told of them; a U32 query made once the detector has
 * fired moves the mode to legacy host. A legacy host gets fixed answers, and writing 4 to
 * attribute 23 turns the bitfile text stored earlier through string attribute 14 into a user-mode
 * session from the factory, switching to user-session mode. In that mode, register, block, FIFO,
 * reset and interrupt calls are forwarded to session_. Attribute, register, reset and interrupt
 * entries do nothing when the status is null or already holds an error, and guarded turns what a
 * call throws into a status code.
 */
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"

#include <array>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/user/session/Session.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

using Status = nVQAPALS100::tStatus;

// Reported as the file of every status code this session sets itself; report and guarded pair it
// with the line of their call site.
constexpr const char* kFpgaSessionTraditionalFile = "atomicfpxddk/user/session/FpgaSessionTraditional";
// The width check of the block transfers is reported from the shared block
// helpers.
constexpr const char* kBlockHelpersFile = "atomicfpxddk/shared/ReadWriteBlockHelpers";

constexpr int32_t kErrorNoFpgaSession = -63032;    // an FPGA operation without a session, or an unknown mode
constexpr int32_t kErrorNoBitfile = -63038;        // the download attribute without a bitfile
constexpr int32_t kErrorValueTooSmall = -63107;    // attribute 45 set below 2 by a legacy host
constexpr int32_t kErrorFifoTimedOut = -50400;     // a FIFO transfer ran out of time
constexpr int32_t kWarningIrqTimedOut = 63073;     // an interrupt wait ran out of time
// Both aliases are codes the included headers declare; they are not defined here.
constexpr int32_t kErrorUnknownAttribute = kErrorAttributeNotSupported;
constexpr int32_t kErrorNotServed = kErrorUnknownRequest;

// Returned by 32-bit queries and reads when they fail or are skipped, and by unsupported26 and
// unsupported27; all bits set.
constexpr uint32_t kFailure32 = 0xFFFFFFFFu;

// Attributes that this session serves itself.
enum Attribute : uint32_t {
  kStringAttrAccepted = 1,        // string write accepted silently once a host is recognised
  kStringAttrLegacyAccepted = 3,  // the same, for a legacy host only
  kStringAttrBitfile = 14,        // the bitfile text to download
  kAttrDownload = 23,             // written with 4 by a legacy host: download
  // Served only in user-session mode, where any nonzero value turns reset-on-close on.
  kAttrResetOnClose = 40,
  // Held in attribute45_: written by a legacy host, read back in legacy and user-session modes,
  // never passed to the attribute handler.
  kAttrStoredValue = 45,          // kept by the session
  kAttrAlwaysZero = 48,           // the last query of the legacy sequence
  // Reaches the flash manager only in no-session mode: a get reads a word, a set writes one.
  kAttrFlashWord = 65,
  // Written only in no-session mode; the value is kept in openAttributes_ for the later download
  // and goes neither to the handler nor to the detector.
  kAttrOpenAttributes = 87,
  kAttrFlashSupport = 90,
};

// The fixed answers a legacy host gets (besides attribute 45).
struct FixedSessionAnswer {
  uint32_t attribute;
  uint32_t value;
};
// Searched in order by legacyAnswer. In user-session mode the same table also supplies the value
// returned with an unknown-attribute error, e.g. attribute 36 gives 1.
constexpr FixedSessionAnswer kLegacyAnswers[] = {{36, 1}, {82, 1}, {kAttrAlwaysZero, 0}, {81, 0}};

constexpr uint32_t kDownloadValue = 4;
// A smaller value is still stored; only the status gets -63107.
constexpr uint32_t kMinimumAttribute45 = 2;
// No signature comparison (bit 31), no pointer-valued FIFO properties or
// host-memory control requests (bit 24).
constexpr uint32_t kLegacyOpenAttributes = 0x81000000u;

// writeImage accepts kind 1 only in user-session mode and kind 2 only in no-session mode; other
// kinds report the not-served code.
constexpr uint32_t kImageBitstream = 1;
constexpr uint32_t kImageFlash = 2;

// Width word layout: the low 4 bits give the element width (1, 2, 4 or 8). Bit 4 is passed on as
// the block flag, and a word above 32 goes to the extended block access when one exists. Example:
// 0x14 gives width 4, flag 1; 0x24 (36) takes the extended path, or else width 4, flag 0.
constexpr uint32_t kWidthMask = 0xFu;
constexpr uint32_t kBlockFlagBit = 4;
constexpr uint32_t kExtendedWidthWord = 32;

// Writes a legacy host accepts and ignores.
constexpr uint32_t kIgnoredLegacyWrites[] = {17, 35, 37, 38, 39};

// The default argument captures the caller's line, so the status names the line that reported, not
// this helper.
void report(Status& status, int64_t code, const char* file = kFpgaSessionTraditionalFile,
            const uint32_t line = __builtin_LINE()) noexcept {
  status.setCode(code, VQ_COMPONENT_NAME, file, line);
}

// Runs call, mapping whatever it throws into status; gives failure then.
template <class Result, class Call>
Result guarded(Status& status, Result failure, Call&& call,
               const uint32_t line = __builtin_LINE()) noexcept {
  // Starts as failure: when call throws, the assignment in the lambda never happens, so failure is
  // what the host gets back.
  Result result = failure;
  reportExceptions(&status, {VQ_COMPONENT_NAME, kFpgaSessionTraditionalFile, line},
                   [&] { result = std::forward<Call>(call)(); });
  return result;
}

// Same mapping for calls that return nothing.
template <class Call>
void guarded(Status& status, Call&& call, const uint32_t line = __builtin_LINE()) noexcept {
  reportExceptions(&status, {VQ_COMPONENT_NAME, kFpgaSessionTraditionalFile, line}, std::forward<Call>(call));
}

// Whether an operation does nothing: the caller's status already holds an
// error, or the caller passed none, so that there is nowhere to report.
bool skips(const Status* status) noexcept { return status == nullptr || status->isError(); }

// Reports code into the caller's status when one was given.
void reportIfGiven(Status* status, int64_t code, const uint32_t line = __builtin_LINE()) noexcept {
  // Unlike the entries gated by skips, this reports even into a status that already holds an
  // error.
  if (status != nullptr) report(*status, code, kFpgaSessionTraditionalFile, line);
}

// The element types of the FIFO operations by type index (1 to 8); never
// destroyed, as a host's exit handler may still move FIFO data.
const Type* fifoType(const uint32_t* index) noexcept {
  using Types = std::array<Type, 8>;
  // Raw storage with placement new means no destructor is registered for the table. Index 1 to 8
  // maps to I8, I16, I32, I64, U8, U16, U32, U64; e.g. index 6 gives kTypes[5], TypeU16.
  alignas(Types) static unsigned char storage[sizeof(Types)];
  static const Types& kTypes = *new (storage) Types{TypeI8(), TypeI16(), TypeI32(), TypeI64(),
                                                    TypeU8(), TypeU16(), TypeU32(), TypeU64()};
  // A null index, 0 or 9 gives nullptr, which the FIFO calls report as -52005.
  if (index == nullptr || *index < 1 || *index > std::size(kTypes)) return nullptr;
  return &kTypes[*index - 1];
}

// What a legacy host is told for the attributes of its fixed table.
std::optional<uint32_t> legacyAnswer(uint32_t attribute, uint32_t storedValue) noexcept {
  // Attribute 45 comes from the stored value, never from the fixed table.
  if (attribute == kAttrStoredValue) return storedValue;
  for (const FixedSessionAnswer& answer : kLegacyAnswers) {
    if (answer.attribute == attribute) return answer.value;
  }
  return std::nullopt;
}

// Narrows a count reported by the user-mode session into the host's
// output; -52005 when it does not fit. Without an output nothing is stored
// and nothing reported.
template <class Narrow>
bool storeNarrowed(uint64_t value, Narrow* out, Status& status,
                   const uint32_t line = __builtin_LINE()) noexcept {
  // A missing output is not an error; the count is simply dropped.
  if (out == nullptr) return true;
  // Example: 3,000,000,000 remaining elements into an int32_t output exceeds 2,147,483,647, so
  // -52005 is reported and the output is left as it was.
  if (value > static_cast<uint64_t>(std::numeric_limits<Narrow>::max())) {
    report(status, vqerr::vqapalerr_invalidParameter, kFpgaSessionTraditionalFile, line);
    return false;
  }
  *out = static_cast<Narrow>(value);
  return true;
}

}  // namespace

// Without extended block access every width word goes through the mode-dependent path of
// transferBlock.
FpgaSessionTraditional::FpgaSessionTraditional(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory,
                                               std::shared_ptr<IAttributeHandler> attributes,
                                               std::shared_ptr<IFlashManager> flash)
    : FpgaSessionTraditional(std::move(device), factory, std::move(attributes), std::move(flash), nullptr) {}

// session_ starts empty; it is set only by downloadBitfile.
FpgaSessionTraditional::FpgaSessionTraditional(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory,
                                               std::shared_ptr<IAttributeHandler> attributes,
                                               std::shared_ptr<IFlashManager> flash,
                                               std::unique_ptr<IExtendedBlockAccess> extendedBlockAccess)
    : resource_(std::move(device)),
      factory_(factory),
      attributes_(std::move(attributes)),
      flash_(std::move(flash)),
      extendedBlockAccess_(std::move(extendedBlockAccess)) {}

// The members are destroyed here, which release reaches through delete this.
FpgaSessionTraditional::~FpgaSessionTraditional() = default;

// ---------------------------------------------------------------- attributes

uint32_t FpgaSessionTraditional::getU32Attribute(uint32_t attribute, Status* status) {
  if (skips(status)) return kFailure32;
  return guarded(*status, kFailure32, [&] {
    // The detector sees every query, the first one included, before the mode is chosen.
    legacyDetector_.noteQuery(static_cast<int32_t>(attribute));
    if (legacyDetector_.isDetected()) {
      int32_t expected = kModeNoSession;
      // Moves only from no-session to legacy host: a session already in user-session or legacy
      // mode keeps its mode even when the detector keeps reporting detection.
      mode_.compare_exchange_strong(expected, kModeLegacyHost);
    }
    return getU32InMode(attribute, *status);
  });
}

// Answers a U32 query from the current mode; each branch returns kFailure32 with an error except
// where a handler or table supplies the value.
uint32_t FpgaSessionTraditional::getU32InMode(uint32_t attribute, Status& status) {
  bool handled = false;
  switch (mode_.load()) {
    case kModeLegacyHost:
      if (const auto answer = legacyAnswer(attribute, attribute45_)) return *answer;
      report(status, kErrorUnknownAttribute);
      return kFailure32;
    case kModeUserSession: {
      // 45 and 48 are answered locally before the attribute handler is asked.
      if (attribute == kAttrStoredValue) return attribute45_;
      if (attribute == kAttrAlwaysZero) return 0;
      const uint32_t value = attributes_->getU32Attribute(attribute, &handled);
      if (handled) return value;
      report(status, kErrorUnknownAttribute);
      // The status gets unknown-attribute, yet a table attribute still returns its fixed value,
      // e.g. 82 gives 1; any other attribute gives kFailure32.
      return legacyAnswer(attribute, kFailure32).value_or(kFailure32);
    }
    case kModeNoSession: {
      if (attribute == kAttrFlashWord) {
        // Without flash capabilities the word query reports not-served and returns 0 rather than
        // kFailure32.
        if (flash_->getCapabilities() == 0) {
          report(status, kErrorNotServed);
          return 0;
        }
        return flash_->readWord();
      }
      if (attribute == kAttrFlashSupport) return flash_->getCapabilities();
      const uint32_t value = attributes_->getU32Attribute(attribute, &handled);
      if (handled) return value;
      report(status, kErrorUnknownAttribute);
      return kFailure32;
    }
    // A mode value outside the three known ones.
    default:
      report(status, kErrorNoFpgaSession);
      return kFailure32;
  }
}

void FpgaSessionTraditional::getStringAttribute(uint32_t attribute, char* buffer, uint32_t bufferSize,
                                                int32_t* lengthOut, Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    bool handled = false;
    switch (mode_.load()) {
      case kModeNoSession:
        // String queries count as commands for the detector, and only while no session exists.
        legacyDetector_.noteCommand(static_cast<int32_t>(attribute));
        attributes_->getStringAttribute(attribute, buffer, bufferSize, lengthOut, &handled);
        break;
      case kModeLegacyHost:
        // A legacy host gets nothing: the buffer and length stay untouched and no error is
        // reported.
        return;
      case kModeUserSession:
        attributes_->getStringAttribute(attribute, buffer, bufferSize, lengthOut, &handled);
        break;
      default:
        report(*status, kErrorNoFpgaSession);
        return;
    }
    if (!handled) report(*status, kErrorUnknownAttribute);
  });
}

void FpgaSessionTraditional::setU32Attribute(uint32_t attribute, uint32_t value, Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    bool handled = false;
    switch (mode_.load()) {
      case kModeLegacyHost:
        setU32InLegacyMode(attribute, value, *status);
        return;
      case kModeUserSession:
        // Handled here, before the attribute handler, and only in this mode.
        if (attribute == kAttrResetOnClose) {
          session_->setResetOnClose(value != 0);
          return;
        }
        attributes_->setU32Attribute(attribute, value, &handled);
        break;
      case kModeNoSession:
        if (attribute == kAttrFlashWord) {
          flash_->writeWord(value);
          return;
        }
        if (attribute == kAttrOpenAttributes) {
          openAttributes_ = value;
          return;
        }
        // The setting is noted before the handler runs, so the detector sees it even when the
        // handler then refuses it.
        legacyDetector_.noteSetting(static_cast<int32_t>(attribute), value);
        attributes_->setU32Attribute(attribute, value, &handled);
        break;
      default:
        report(*status, kErrorNoFpgaSession);
        return;
    }
    if (!handled) report(*status, kErrorUnknownAttribute);
  });
}

// Serves a legacy host's U32 writes: listed attributes are ignored, 45 is stored, 23 may download,
// anything else reports unknown-attribute.
void FpgaSessionTraditional::setU32InLegacyMode(uint32_t attribute, uint32_t value, Status& status) {
  for (const uint32_t ignored : kIgnoredLegacyWrites) {
    if (attribute == ignored) return;
  }
  if (attribute == kAttrStoredValue) {
    attribute45_ = value;
    if (value < kMinimumAttribute45) report(status, kErrorValueTooSmall);
    return;
  }
  if (attribute == kAttrDownload) {
    // Any other value of attribute 23 is accepted and does nothing.
    if (value == kDownloadValue) downloadBitfile(status);
    return;
  }
  report(status, kErrorUnknownAttribute);
}

void FpgaSessionTraditional::downloadBitfile(Status& status) {
  // The legacy flags are merged before the bitfile test, so they stay set even when the download
  // fails for want of a bitfile.
  openAttributes_ |= kLegacyOpenAttributes;
  if (bitfileText_.empty()) {
    report(status, kErrorNoBitfile);
    return;
  }
  // The factory's raw result is owned by the unique_ptr from here on. If createSession throws,
  // session_, mode_ and bitfileText_ stay as they were, so a later write of 4 can try again.
  std::unique_ptr<user::Session> created(
      factory_->createSession(resource_, bitfileText_.c_str(), "", static_cast<int32_t>(openAttributes_)));
  session_ = std::move(created);
  // session_ is assigned before the mode store, so a thread that loads user-session mode also sees
  // the new session.
  mode_.store(kModeUserSession);
  // Cleared only after success; a second download then reports -63038.
  bitfileText_.clear();
}

void FpgaSessionTraditional::setStringAttribute(uint32_t attribute, const char* text, Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    bool handled = false;
    switch (mode_.load()) {
      case kModeNoSession:
        // The bitfile text can be stored only before any session exists; it is consumed by the
        // legacy download.
        if (attribute == kStringAttrBitfile) {
          if (text == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
          bitfileText_ = text;
          return;
        }
        attributes_->setStringAttribute(attribute, text, &handled);
        break;
      case kModeLegacyHost:
        // Attributes 1 and 3 are accepted silently; others report unknown-attribute.
        handled = attribute == kStringAttrAccepted || attribute == kStringAttrLegacyAccepted;
        break;
      case kModeUserSession:
        // Accepted silently without reaching the handler.
        if (attribute == kStringAttrAccepted) return;
        attributes_->setStringAttribute(attribute, text, &handled);
        break;
      default:
        report(*status, kErrorNoFpgaSession);
        return;
    }
    if (!handled) report(*status, kErrorUnknownAttribute);
  });
}

void FpgaSessionTraditional::writeImage(const void* data, uint32_t size, const char* name, uint32_t nameLength,
                                        uint32_t kind, Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (mode_.load()) {
      case kModeLegacyHost:
        // A legacy host's image is dropped without an error.
        return;
      case kModeUserSession: {
        if (kind != kImageBitstream) {
          report(*status, kErrorNotServed);
          return;
        }
        // The session downloads its own copy of the bytes, made before the
        // download: memory running short downloads nothing.
        if (size != 0 && bytes == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
        // The copy is made before session_->download, so an allocation failure throws before any
        // download starts.
        const std::vector<uint8_t> bitstream(bytes, bytes + size);
        session_->download(bitstream);
        return;
      }
      case kModeNoSession: {
        if (kind != kImageFlash) {
          report(*status, kErrorNotServed);
          return;
        }
        if (bytes == nullptr) {
          // A null image runs the flash step instead of writing, whatever size says.
          flash_->execute();
          return;
        }
        // The bytes, and the name when one is given, are copied before the
        // flash is written.
        const std::vector<uint8_t> image(bytes, bytes + size);
        const std::vector<char> imageName =
            name != nullptr && nameLength != 0 ? std::vector<char>(name, name + nameLength) : std::vector<char>();
        // Only the copied bytes reach the flash manager.
        flash_->writeBlock(image);
        return;
      }
      default:
        report(*status, kErrorNoFpgaSession);
    }
  });
}

// ----------------------------------------------------- program and no-ops

void FpgaSessionTraditional::reset(Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    // Reset needs a user-mode session; no-session and legacy modes both report -63032.
    if (mode_.load() == kModeUserSession) {
      session_->reset();
    } else {
      report(*status, kErrorNoFpgaSession);
    }
  });
}

// These entries ignore the status entirely and report nothing.
void FpgaSessionTraditional::noOperation7(Status* /*status*/) {}
void FpgaSessionTraditional::noOperation8(Status* /*status*/) {}
void FpgaSessionTraditional::noOperation9(Status* /*status*/) {}
void FpgaSessionTraditional::noOperation20(Status* /*status*/) {}

void FpgaSessionTraditional::unsupported10(uint64_t /*argument*/, Status* status) {
  // Each unsupported entry reports not-served into any given status and then returns a fixed
  // value: -1, kFailure32 or 0 depending on its return type.
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported11(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported12(uint64_t /*first*/, uint64_t /*second*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported21(uint64_t /*first*/, uint64_t /*second*/, uint64_t /*third*/,
                                           Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
int64_t FpgaSessionTraditional::unsupported24(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
  return -1;
}
uint32_t FpgaSessionTraditional::unsupported26(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
  return kFailure32;
}
uint32_t FpgaSessionTraditional::unsupported27(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
  return kFailure32;
}
void FpgaSessionTraditional::unsupported28(uint64_t /*first*/, uint64_t /*second*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported30(uint64_t /*first*/, uint64_t /*second*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported31(uint64_t /*first*/, uint64_t /*second*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
// Always 0, with no status report.
uint32_t FpgaSessionTraditional::constantZero(uint64_t /*argument*/, Status* /*status*/) { return 0; }
uint32_t FpgaSessionTraditional::unsupported33(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
  return 0;
}
void FpgaSessionTraditional::unsupported38(uint64_t /*first*/, uint64_t /*second*/, uint64_t /*third*/,
                                           uint64_t /*fourth*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}
void FpgaSessionTraditional::unsupported39(uint64_t /*argument*/, Status* status) {
  reportIfGiven(status, kErrorNotServed);
}

// The object must have come from new, and the caller must not touch it after this returns.
void FpgaSessionTraditional::release(Status* /*status*/) { delete this; }

// ----------------------------------------------------------------- FIFOs

bool FpgaSessionTraditional::fifoGate(Status& status, uint64_t line) {
  // Gates on session_ rather than mode_. With no session, -63032 is reported; the result is true
  // only with a session and no error in the status.
  if (session_ == nullptr) status.setCode(kErrorNoFpgaSession, VQ_COMPONENT_NAME, kFpgaSessionTraditionalFile, line);
  return session_ != nullptr && !status.isError();
}

void FpgaSessionTraditional::configureFifo(uint32_t fifo, uint32_t requestedDepth, size_t* actualDepth,
                                           Status* status) {
  // The status check comes first because fifoGate needs somewhere to report.
  if (status == nullptr || !fifoGate(*status, __LINE__)) return;
  // The session clears the depth before its work; it stays 0 on failure.
  guarded(*status, [&] { session_->configureFifo(fifo, requestedDepth, actualDepth); });
}

void FpgaSessionTraditional::startFifo(uint32_t fifo, Status* status) {
  if (status == nullptr || !fifoGate(*status, __LINE__)) return;
  guarded(*status, [&] { session_->startFifo(fifo); });
}

void FpgaSessionTraditional::stopFifo(uint32_t fifo, Status* status) {
  if (status == nullptr || !fifoGate(*status, __LINE__)) return;
  guarded(*status, [&] { session_->stopFifo(fifo); });
}

void FpgaSessionTraditional::releaseFifoElements(uint32_t fifo, uint32_t count, Status* status) {
  if (status == nullptr || !fifoGate(*status, __LINE__)) return;
  guarded(*status, [&] { session_->releaseFifoElements(fifo, count); });
}

void FpgaSessionTraditional::readFifo(uint32_t fifo, void* destination, uint32_t count, const uint32_t* typeIndex,
                                      uint32_t timeoutMs, uint32_t* elementsRead, int32_t* elementsRemaining,
                                      Status* status) {
  // Cleared before the null-status check, so the host sees 0 even when nothing happens.
  if (elementsRead != nullptr) *elementsRead = 0;
  // Without a status the gate has nowhere to report: nothing happens.
  if (status == nullptr) return;
  transferFifo(Direction::kRead, fifo, destination, count, typeIndex, timeoutMs, elementsRead, elementsRemaining,
               *status);
}

void FpgaSessionTraditional::writeFifo(uint32_t fifo, const void* source, uint32_t count, const uint32_t* typeIndex,
                                       uint32_t timeoutMs, int32_t* emptyElementsRemaining, Status* status) {
  if (status == nullptr) return;
  // The write direction only reads from the buffer.
  transferFifo(Direction::kWrite, fifo, const_cast<void*>(source), count, typeIndex, timeoutMs, nullptr,
               emptyElementsRemaining, *status);
}

void FpgaSessionTraditional::transferFifo(Direction direction, uint32_t fifo, void* data, uint32_t count,
                                          const uint32_t* typeIndex, uint32_t timeoutMs, uint32_t* elementsRead,
                                          int32_t* elementsRemaining, Status& status) {
  // Read and write share one path; only the session call differs.
  if (!fifoGate(status, __LINE__)) return;
  guarded(status, [&] {
    const Type* type = fifoType(typeIndex);
    bool timedOut = false;
    uint64_t remaining = 0;
    if (type == nullptr) {
      // The refusal does not stop the code below: the remaining count stored is 0 and the count
      // asked for is still written out.
      report(status, vqerr::vqapalerr_invalidParameter);
    } else if (direction == Direction::kRead) {
      // timeoutMs above INT32_MAX arrives negative, e.g. 0xFFFFFFFF as -1.
      session_->readFifo(*type, fifo, data, count, static_cast<int32_t>(timeoutMs), &timedOut, &remaining);
    } else {
      session_->writeFifo(*type, fifo, data, count, static_cast<int32_t>(timeoutMs), &timedOut, &remaining);
    }
    // A remaining count too large for int32_t adds -52005 to the status.
    storeNarrowed(remaining, elementsRemaining, status);
    // The count asked for is reported as read also when the type index was
    // refused or the wait ran out; the status then holds the failure.
    if (elementsRead != nullptr) *elementsRead = count;
    // Reported after the outputs are written, so they hold the transfer's counts.
    if (timedOut) report(status, kErrorFifoTimedOut);
  });
}

void FpgaSessionTraditional::acquireFifoElements(uint32_t fifo, void** elements, uint32_t count,
                                                 const uint32_t* typeIndex, bool write, uint32_t timeoutMs,
                                                 uint64_t* elementsAcquired, uint64_t* elementsRemaining,
                                                 Status* status) {
  // Unlike transferFifo, a refused type index stops here with no output touched.
  if (status == nullptr || !fifoGate(*status, __LINE__)) return;
  guarded(*status, [&] {
    const Type* type = fifoType(typeIndex);
    if (type == nullptr) {
      report(*status, vqerr::vqapalerr_invalidParameter);
      return;
    }
    // The host's outputs go to the user-mode session as they are: it clears
    // them before its work and refuses a missing element pointer or count
    // (-52005) there, before anything is started or acquired.
    bool timedOut = false;
    // Values above INT32_MAX become negative, e.g. 0xFFFFFFFF becomes -1.
    const auto timeout = static_cast<int32_t>(timeoutMs);
    if (write) {
      session_->acquireFifoWriteElements(*type, fifo, elements, count, timeout, &timedOut, elementsAcquired,
                                         elementsRemaining);
    } else {
      session_->acquireFifoReadElements(*type, fifo, elements, count, timeout, &timedOut, elementsAcquired,
                                        elementsRemaining);
    }
    if (timedOut) report(*status, kErrorFifoTimedOut);
  });
}

// --------------------------------------------------------- block transfers

void FpgaSessionTraditional::readBlock(uint32_t offset, uint32_t count, void* buffer, uint32_t widthWord,
                                       Status* status) {
  // Without a status not even the width check has anywhere to report.
  if (status == nullptr) return;
  // Both directions share transferBlock; a read fills buffer.
  transferBlock(Direction::kRead, offset, count, buffer, widthWord, *status);
}

void FpgaSessionTraditional::writeBlock(uint32_t offset, uint32_t count, const void* buffer, uint32_t widthWord,
                                        Status* status) {
  // Without a status nothing, not even the width check, is done.
  if (status == nullptr) return;
  // The write direction only reads from the buffer.
  transferBlock(Direction::kWrite, offset, count, const_cast<void*>(buffer), widthWord, *status);
}

void FpgaSessionTraditional::transferBlock(Direction direction, uint32_t offset, uint32_t count, void* buffer,
                                           uint32_t widthWord, Status& status) {
  // The width is checked before the extended path, so extended width words need a valid width in
  // their low 4 bits too.
  const uint32_t width = widthWord & kWidthMask;
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    report(status, vqerr::vqapalerr_invalidParameter, kBlockHelpersFile);
  }
  // Also stops when the status already held an error on entry.
  if (status.isError()) return;
  guarded(status, [&] {
    // The extended path runs in any mode, even with no session.
    if (widthWord > kExtendedWidthWord && extendedBlockAccess_ != nullptr) {
      if (direction == Direction::kRead) {
        extendedBlockAccess_->readBlock(offset, count, buffer, widthWord);
      } else {
        extendedBlockAccess_->writeBlock(offset, count, buffer, widthWord);
      }
      return;
    }
    switch (mode_.load()) {
      case kModeUserSession: {
        // Computed in 64 bits: e.g. count 0x40000000 with width 8 is 2^33 bytes, past the 32-bit
        // limit, so -52005 is reported and nothing moves.
        const uint64_t byteCount = static_cast<uint64_t>(count) * width;
        if (byteCount > std::numeric_limits<uint32_t>::max()) {
          report(status, vqerr::vqapalerr_invalidParameter, kBlockHelpersFile);
          return;
        }
        const uint32_t flag = (widthWord >> kBlockFlagBit) & 1u;
        if (direction == Direction::kRead) {
          session_->readRegisterBlock(offset, buffer, static_cast<uint32_t>(byteCount), width, flag);
        } else {
          session_->writeRegisterBlock(offset, buffer, static_cast<uint32_t>(byteCount), width, flag);
        }
        return;
      }
      case kModeLegacyHost:
        // A legacy host's reads report not-served; its writes are dropped silently.
        if (direction == Direction::kRead) report(status, kErrorNotServed);
        return;
      case kModeNoSession:
        report(status, kErrorNotServed);
        return;
      default:
        report(status, kErrorNoFpgaSession);
    }
  });
}

// -------------------------------------------------------------- registers

uint32_t FpgaSessionTraditional::read32(uint32_t offset, Status* status) {
  if (skips(status)) return kFailure32;
  return guarded(*status, kFailure32, [&] {
    switch (mode_.load()) {
      case kModeUserSession:
        return session_->readRegister32(offset);
      case kModeLegacyHost:
        // A legacy host gets kFailure32 with no error in the status.
        return kFailure32;
      case kModeNoSession:
        report(*status, kErrorNotServed);
        return kFailure32;
      default:
        report(*status, kErrorNoFpgaSession);
        return kFailure32;
    }
  });
}

void FpgaSessionTraditional::write32(uint32_t offset, uint32_t value, Status* status) {
  if (skips(status)) return;
  guarded(*status, [&] {
    switch (mode_.load()) {
      case kModeUserSession:
        session_->writeRegister32(offset, value);
        return;
      case kModeLegacyHost:
        // A legacy host's writes are dropped silently.
        return;
      case kModeNoSession:
        report(*status, kErrorNotServed);
        return;
      default:
        report(*status, kErrorNoFpgaSession);
    }
  });
}

// ------------------------------------------------------------- interrupts

// Interrupt context calls reach the user-mode session; without one they do
// nothing, except in a mode that needs an FPGA session.
template <class Call>
void FpgaSessionTraditional::forwardIrqContext(Status* status, Call&& call, const uint32_t line) {
  // Shared by the reserve and unreserve calls; no-session and legacy modes do nothing and report
  // nothing.
  if (skips(status)) return;
  const auto forward = [&] {
    const int32_t mode = mode_.load();
    if (mode == kModeUserSession) {
      call(*session_);
    } else if (mode != kModeNoSession && mode != kModeLegacyHost) {
      report(*status, kErrorNoFpgaSession);
    }
  };
  guarded(*status, forward, line);
}

void FpgaSessionTraditional::reserveIrqContext(Status* status) {
  forwardIrqContext(status, [](user::Session& session) { session.reserveIrqContext(); });
}

void FpgaSessionTraditional::unreserveIrqContext(Status* status) {
  forwardIrqContext(status, [](user::Session& session) { session.unreserveIrqContext(); });
}

uint32_t FpgaSessionTraditional::waitOnIrqs(uint32_t mask, uint32_t timeoutMs, Status* status) {
  if (skips(status)) return 0;
  return guarded(*status, 0u, [&]() -> uint32_t {
    const int32_t mode = mode_.load();
    if (mode == kModeUserSession) {
      bool timedOut = false;
      const uint32_t asserted = session_->waitOnIrqs(mask, timeoutMs, &timedOut);
      // A timeout adds the warning, yet the mask of interrupts seen is still returned.
      if (timedOut) report(*status, kWarningIrqTimedOut);
      return asserted;
    }
    // Other modes return 0; no-session and legacy modes report nothing.
    if (mode != kModeNoSession && mode != kModeLegacyHost) report(*status, kErrorNoFpgaSession);
    return 0;
  });
}

}  // namespace vqfpx
