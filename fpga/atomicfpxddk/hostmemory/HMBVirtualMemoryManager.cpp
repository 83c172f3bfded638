#include "fpga/atomicfpxddk/hostmemory/HMBVirtualMemoryManager.h"

#include <cstring>
#include <memory>

#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqapal/trace.h"

namespace vqfpx {

namespace {

using sdihal::nVQAPAL000::tMappedRegion;

constexpr int32_t kTraceLevelWarning = 0x4000;

// Non-destructive, with data nodes.
constexpr int kParseFlags = rapidxml::parse_no_string_terminators | rapidxml::parse_no_entity_translation;

class Lock {
 public:
  explicit Lock(sdihal::nVQAPAL000::tMutex& mutex) noexcept : handle(&mutex.mutex) { pthread_mutex_lock(handle); }
  ~Lock() { pthread_mutex_unlock(handle); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pthread_mutex_t* handle;
};

// A failed transport or kernel status travels as it is.
void throwIfError(const nVQAPALS100::tStatus& status) {
  vqerr::throwIfFailed(status);
  if (status.isError()) throwErrorCode(status.code);
}

// The heap context handed out with a release function.
struct ReleaseContext {
  HMBVirtualMemoryManager* manager;
  std::shared_ptr<HMBVirtualMemoryManager> owner;
};

std::unique_ptr<ReleaseContext> makeContext(HMBVirtualMemoryManager* manager,
                                            const std::shared_ptr<HMBVirtualMemoryManager>& self) {
  return std::make_unique<ReleaseContext>(ReleaseContext{manager, self});
}

// Runs a release step on the context's manager, drops every failure, then
// frees the context and with it the manager's ownership.
template <class Step>
void releaseWith(void* context, Step step) noexcept {
  if (context == nullptr) return;
  std::unique_ptr<ReleaseContext> owned(static_cast<ReleaseContext*>(context));
  try {
    step(*owned->manager);
  } catch (...) {
  }
}

// Reads the elements of one MemoryBlock entry of a block list.
template <class Visit>
void forEachMemoryBlock(const XmlNode* list, Visit visit) {
  for (const XmlNode* block = findChildNode(list, "MemoryBlock"); block != nullptr; block = block->next_sibling()) {
    if (block->type() == rapidxml::node_element && nodeName(block) == "MemoryBlock") visit(block);
  }
}

}  // namespace

HMBVirtualMemoryManager::HMBVirtualMemoryManager(std::shared_ptr<ConfigurationInterface> configurationInterface)
    : configuration(std::move(configurationInterface)) {
  if (!sdihal::nVQAPAL000::mutexInitialise(mutex)) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
}

HMBVirtualMemoryManager::~HMBVirtualMemoryManager() { sdihal::nVQAPAL000::mutexRelease(mutex); }

uint32_t HMBVirtualMemoryManager::getOpenCount() const {
  Lock lock(mutex);
  return openCount;
}

uint32_t HMBVirtualMemoryManager::getWindowSize() const {
  Lock lock(mutex);
  return windowSize;
}

std::string HMBVirtualMemoryManager::getLlbName() const {
  Lock lock(mutex);
  return llbName;
}

HMBVirtualMemoryManager::BlockMap HMBVirtualMemoryManager::getBlocks() const {
  Lock lock(mutex);
  return blocks;
}

bool HMBVirtualMemoryManager::configureForBitfile(const std::string& compilationResults,
                                                  const std::string& signatureText) {
  Lock lock(mutex);
  if (recordedSignature != nullptr && FpgaSignature::fromText(signatureText) == *recordedSignature) {
    return windowSize != 0;
  }

  // A failure drops the window size and keeps the blocks stored so far.
  try {
    return readSections(compilationResults, signatureText);
  } catch (...) {
    windowSize = 0;
    throw;
  }
}

bool HMBVirtualMemoryManager::readSections(const std::string& compilationResults, const std::string& signatureText) {
  // The text is the bitfile's own printed CompilationResults element, which
  // the bitfile reader has already parsed. A parse error leaves as the
  // parser's own exception.
  const char* text = compilationResults.c_str();
  if (compilationResults.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text += 3;
  }
  auto document = std::make_unique<rapidxml::xml_document<char>>();
  // The non-destructive flags leave the text as it is.
  runWithStackForDepth(xmlNestingDepth(text), [&] { document->parse<kParseFlags>(const_cast<char*>(text)); });
  const XmlNode* root = findChildNode(document.get());
  if (root == nullptr) throwError(kErrorBitfileInvalid);
  const XmlNode* targetData = findChildNode(root, "TargetSpecificData");
  if (targetData == nullptr) return false;

  if (const XmlNode* hmb = findChildNode(targetData, "HMB")) {
    if (getNodeU32(getChildNode(hmb, "BufferIndexBits")) != 2) throwError(kErrorBitfileUnsupported);
    if (getNodeU32(getChildNode(hmb, "OffsetBits")) != 22) throwError(kErrorBitfileUnsupported);

    windowSize = 0;
    uint32_t runningOffset = 0;
    bool full = false;
    forEachMemoryBlock(getChildNode(hmb, "MemoryBlockList"), [&](const XmlNode* block) {
      if (full) return;
      std::string name = getNodeText(getChildNode(block, "Name"));
      const uint32_t elements = getNodeU32(getChildNode(block, "Elements"));
      const uint32_t stride = getNodeU32(getChildNode(block, "Stride"));
      if (stride % 8 != 0) throwError(kErrorBitfileUnsupported);
      const uint32_t size = (stride / 8) * elements;
      // Rounded in 32 bits: a size just above 4 GiB - 1 MiB rounds to an empty
      // window share. Such a block is stored, but never handed out (see
      // liesInWindow).
      const uint32_t words = (size + (kBlockGranularity - 1)) / kBlockGranularity * kBlockGranularity / 8;
      if (windowSize + words > kMaxWindowWords) {
        full = true;  // this block and the ones after it are left out
        return;
      }
      HMBMemoryBlock& entry = blocks[std::move(name)];
      entry.fixedAddress = 0;
      entry.baggage = -1;
      entry.offset = runningOffset;
      entry.size = size;
      runningOffset += size;
      windowSize += words;
    });
    if (blocks.size() > kMaxBlocks) throwError(kErrorBitfileUnsupported);
    // Reached with a signature recorded only for another bitfile.
    if (recordedSignature != nullptr) throwError(kErrorHmbNotConfigured);
    recordedSignature = std::make_unique<FpgaSignature>(FpgaSignature::fromText(signatureText));

    if (const XmlNode* fixedList = findChildNode(hmb, "FixedMemoryBlockList")) {
      forEachMemoryBlock(fixedList, [&](const XmlNode* block) {
        std::string name = getNodeText(getChildNode(block, "Name"));
        const uint64_t fixedAddress = getNodeU64(getChildNode(block, "FixedAddr"));
        // The block is stored with its fixed address before its baggage is
        // read: a baggage that is not a number leaves it so.
        HMBMemoryBlock& entry = blocks[std::move(name)];
        entry.fixedAddress = fixedAddress;
        const XmlNode* baggage = findChildNode(block, "Baggage");
        entry.baggage = baggage == nullptr ? int8_t{-1} : static_cast<int8_t>(getNodeI32(baggage));
      });
    }
  }

  if (const XmlNode* llb = findChildNode(targetData, "LLB")) {
    if (const XmlNode* list = findChildNode(llb, "MemoryBlockList")) {
      forEachMemoryBlock(list, [&](const XmlNode* block) {
        std::string name = getNodeText(getChildNode(block, "Name"));
        const uint32_t elements = getNodeU32(getChildNode(block, "Elements"));
        const uint32_t stride = getNodeU32(getChildNode(block, "Stride"));
        // The product is taken in 32 bits; it only has to name one window.
        if (elements * stride / 8 != kLlbWindowSize) throwError(kErrorBitfileUnsupported);
        llbName = std::move(name);
      });
    }
  }
  return windowSize != 0;
}

void HMBVirtualMemoryManager::mapRegion(std::unique_ptr<tMappedRegion>& record, void*& address, uint32_t index,
                                        uint64_t length) {
  auto region = std::make_unique<tMappedRegion>();
  nVQAPALS100::tStatus status;
  void* mapped = configuration->map(index, length, sdihal::nVQAPAL000::kMapReadWrite, *region, status);
  throwIfError(status);
  record = std::move(region);
  address = mapped;
}

void HMBVirtualMemoryManager::sendFixedBlocks() {
  uint8_t index = 0;
  for (const auto& [name, block] : blocks) {
    if (block.fixedAddress == 0) continue;
    uint8_t request[16] = {};
    request[0] = ++index;
    request[1] = static_cast<uint8_t>(block.baggage);
    std::memcpy(request + 8, &block.fixedAddress, sizeof block.fixedAddress);
    nVQAPALS100::tStatus status;
    configuration->configurationCommand16(0, kFixedBlockRequest, request, sizeof request, nullptr, 0, status);
    throwIfError(status);
  }
}

void HMBVirtualMemoryManager::open() {
  Lock lock(mutex);
  if (openCount == UINT32_MAX) throwError(kErrorResourceLimit);
  if (openCount == 0) {
    if (windowSize != 0 && windowRegion == nullptr) {
      mapRegion(windowRegion, windowAddress, kWindowRegion, uint64_t{windowSize} * 8);
    }
    sendFixedBlocks();
  }
  ++openCount;
}

void HMBVirtualMemoryManager::release() {
  Lock lock(mutex);
  if (openCount == 0) throwError(kErrorHmbNotConfigured);
  if (--openCount == 0) close();
}

void HMBVirtualMemoryManager::close() {
  if (windowSize == 0) return;
  if (windowAddress == nullptr) VQ_TRACE(kTraceLevelWarning, "close called without successful open");
  blocks.clear();
  windowSize = 0;
  if (windowRegion != nullptr) {
    configuration->unmap(*windowRegion);
    windowRegion.reset();
  }
  windowAddress = nullptr;
  recordedSignature.reset();
}

bool HMBVirtualMemoryManager::liesInWindow(const HMBMemoryBlock& block) const {
  // The map may hold blocks that reach past the window that is mapped: those
  // of a bitfile that failed after storing them (also one configured while
  // another bitfile's window was mapped), and a block whose size wrapped its
  // window share to nothing. Handing one out would let the caller reach
  // memory outside the mapping.
  return windowRegion != nullptr && uint64_t{block.offset} + block.size <= windowRegion->length;
}

void HMBVirtualMemoryManager::getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** context,
                                             HmbReleaseFunction* releaseFunction,
                                             const std::shared_ptr<HMBVirtualMemoryManager>& self) {
  Lock lock(mutex);
  if (windowAddress == nullptr) throwError(kErrorHmbNotConfigured);
  if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  auto owned = makeContext(this, self);
  const auto found = blocks.find(name);
  if (found == blocks.end()) throwError(vqerr::vqapalerr_resourceNotFound);
  if (found->second.fixedAddress != 0) throwError(vqerr::vqapalerr_invalidParameter);
  if (!liesInWindow(found->second)) throwError(vqerr::vqapalerr_invalidParameter);
  const HMBMemoryBlock block = found->second;
  // Each output is refused where it is written. The open is done before the
  // release outputs are written, and stays done when one is missing; a
  // context not handed out is freed with its share of the manager (nobody
  // could ever release it).
  if (size == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *size = block.size;
  if (address == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *address = reinterpret_cast<uintptr_t>(windowAddress) + block.offset;
  open();
  if (context == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *context = owned.release();
  if (releaseFunction == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *releaseFunction = &releaseHmbOpen;
}

void HMBVirtualMemoryManager::acquireLlb(Region& region, uint32_t index, uint64_t length) {
  // The user is counted before the mapping, which may fail.
  ++region.users;
  if (region.record == nullptr) mapRegion(region.record, region.address, index, length);
}

void HMBVirtualMemoryManager::releaseLlb(Region& region) {
  if (region.users == 0) throwError(kErrorHmbNotConfigured);
  if (--region.users != 0) return;
  if (region.record == nullptr) throwError(kErrorRegionMissing);
  configuration->unmap(*region.record);
  region.record.reset();
}

void HMBVirtualMemoryManager::getLlbRegions(const char* name, LlbRegions& regions,
                                            const std::shared_ptr<HMBVirtualMemoryManager>& self) {
  getLlbRegions(name, &regions.windowSize, &regions.pageSize, &regions.windowAddress, &regions.pageAddress,
                &regions.windowContext, &regions.pageContext, &regions.windowRelease, &regions.pageRelease, self);
}

void HMBVirtualMemoryManager::getLlbRegions(const char* name, uint64_t* windowSizeOut, uint64_t* pageSizeOut,
                                            void** windowAddressOut, void** pageAddressOut, void** windowContextOut,
                                            void** pageContextOut, HmbReleaseFunction* windowReleaseOut,
                                            HmbReleaseFunction* pageReleaseOut,
                                            const std::shared_ptr<HMBVirtualMemoryManager>& self) {
  if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  Lock lock(mutex);
  if (llbName != name) throwError(vqerr::vqapalerr_resourceNotFound);
  auto windowContext = makeContext(this, self);
  auto pageContext = makeContext(this, self);
  acquireLlb(llbPage, kLlbPageRegion, kLlbPageSize);
  acquireLlb(llbWindow, kLlbWindowRegion, kLlbWindowSize);
  // The record's fields are written in its order, each output refused where
  // it is written; the regions stay as they were taken above. A context not
  // handed out is freed with its share of the manager: nobody could ever
  // release it, and each refused call would hold two more records and the
  // manager for good.
  if (windowSizeOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *windowSizeOut = kLlbWindowSize;
  if (pageSizeOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *pageSizeOut = kLlbPageSize;
  if (windowAddressOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *windowAddressOut = llbWindow.address;
  if (pageAddressOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *pageAddressOut = llbPage.address;
  if (windowContextOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *windowContextOut = windowContext.release();
  if (pageContextOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *pageContextOut = pageContext.release();
  if (windowReleaseOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *windowReleaseOut = &releaseLlbWindow;
  if (pageReleaseOut == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  *pageReleaseOut = &releaseLlbPage;
}

void HMBVirtualMemoryManager::query(uint32_t type, void* input, uint64_t inputSize, void* output,
                                    uint64_t outputSize, bool refused,
                                    const std::shared_ptr<HMBVirtualMemoryManager>& self) {
  if (refused) throwError(kErrorRequestRefused);
  switch (static_cast<HmbQuery>(type)) {
    case HmbQuery::kMemoryBlock: {
      if (output == nullptr || outputSize != 16) throwError(vqerr::vqapalerr_invalidParameter);
      std::memset(output, 0, 16);
      if (inputSize != 8) throwError(vqerr::vqapalerr_invalidParameter);
      Lock lock(mutex);
      if (windowAddress == nullptr) throwError(kErrorHmbNotConfigured);
      // No input holds no name.
      const char* name = nullptr;
      if (input != nullptr) std::memcpy(&name, input, sizeof name);
      if (name == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
      const auto found = blocks.find(name);
      if (found == blocks.end()) throwError(vqerr::vqapalerr_resourceNotFound);
      if (found->second.fixedAddress != 0) throwError(vqerr::vqapalerr_invalidParameter);
      if (!liesInWindow(found->second)) throwError(vqerr::vqapalerr_invalidParameter);
      const uint64_t answer[2] = {found->second.size,
                                  reinterpret_cast<uintptr_t>(windowAddress) + found->second.offset};
      std::memcpy(output, answer, sizeof answer);
      return;
    }
    case HmbQuery::kFixedBlock: {
      Lock lock(mutex);
      nVQAPALS100::tStatus status;
      configuration->configurationCommand16(0, kFixedBlockRequest, input, inputSize, output, outputSize, status);
      throwIfError(status);
      return;
    }
    case HmbQuery::kOpen: {
      if (output == nullptr || outputSize != 16) throwError(vqerr::vqapalerr_invalidParameter);
      open();
      void* answer[2] = {makeContext(this, self).release(), reinterpret_cast<void*>(&releaseHmbOpen)};
      std::memcpy(output, answer, sizeof answer);
      return;
    }
    case HmbQuery::kLlbRegions: {
      if (output == nullptr || outputSize != sizeof(LlbRegions)) throwError(vqerr::vqapalerr_invalidParameter);
      std::memset(output, 0, sizeof(LlbRegions));
      if (inputSize != 8) throwError(vqerr::vqapalerr_invalidParameter);
      // No input holds no name.
      const char* name = nullptr;
      if (input != nullptr) std::memcpy(&name, input, sizeof name);
      LlbRegions regions{};
      getLlbRegions(name, regions, self);
      std::memcpy(output, &regions, sizeof regions);
      return;
    }
  }
  throwError(kErrorUnknownRequest);
}

void releaseHmbOpen(void* context) noexcept {
  releaseWith(context, [](HMBVirtualMemoryManager& manager) { manager.release(); });
}

void releaseLlbWindow(void* context) noexcept {
  releaseWith(context, [](HMBVirtualMemoryManager& manager) {
    Lock lock(manager.mutex);
    manager.releaseLlb(manager.llbWindow);
  });
}

void releaseLlbPage(void* context) noexcept {
  releaseWith(context, [](HMBVirtualMemoryManager& manager) {
    Lock lock(manager.mutex);
    manager.releaseLlb(manager.llbPage);
  });
}

}  // namespace vqfpx
