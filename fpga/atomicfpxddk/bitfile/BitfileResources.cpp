/*
 * Turns the type and DMA parts of a bitfile into resource descriptions. typeFromBitfile maps a
 * type name to a Type, using the scalar table, the fixed-point fields or a composite size.
 * BitfileDmaInfo reads CompilationResults: it collects DMA channels into FIFOs ordered by channel
 * number, then gives each FIFO its addresses by matching register block names against the FIFO's
 * tags, and rejects the document when any FIFO is left without them. It also reads an optional
 * base address on device and the target-specific data, from which getDram2DPBaseAddress picks an
 * address. NamedResource, NamedRegister and FifoInfo give name matching, register ids and FIFO
 * serialization.
 */
#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"

#include <map>
#include <memory>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

// Width is in bits and size in bytes; the enum names map onto the unsigned kinds of equal width.
struct ScalarTypeName {
  std::string_view name;
  ElementType type;
  uint32_t width;
  uint32_t size;
  bool isSigned;
};

constexpr ScalarTypeName kScalarTypes[] = {
    {"Boolean", ElementType::kBoolean, 1, 1, false}, {"I8", ElementType::kI8, 8, 1, true},
    {"U8", ElementType::kU8, 8, 1, false},           {"EnumU8", ElementType::kU8, 8, 1, false},
    {"I16", ElementType::kI16, 16, 2, true},         {"U16", ElementType::kU16, 16, 2, false},
    {"EnumU16", ElementType::kU16, 16, 2, false},    {"I32", ElementType::kI32, 32, 4, true},
    {"U32", ElementType::kU32, 32, 4, false},        {"EnumU32", ElementType::kU32, 32, 4, false},
    {"I64", ElementType::kI64, 64, 8, true},         {"U64", ElementType::kU64, 64, 8, false},
    {"EnumU64", ElementType::kU64, 64, 8, false},    {"SGL", ElementType::kSgl, 32, 4, true},
    {"DBL", ElementType::kDbl, 64, 8, true},
};

// Names whose size comes from the resource element rather than the type element.
constexpr std::string_view kCompositeTypeNames[] = {"Cluster", "Array", "CFXP"};

// Maps a channel's Implementation text to a FIFO kind; any other text yields kOther.
constexpr std::pair<std::string_view, FifoKind> kImplementations[] = {
    {"vqFpgaTargetToHost", FifoKind::kTargetToHost},
    {"vqFpgaHostToTarget", FifoKind::kHostToTarget},
    {"vqFpgaPeerToPeerReader", FifoKind::kPeerToPeerReader},
    {"vqFpgaPeerToPeerWriter", FifoKind::kPeerToPeerWriter},
    {"vqMemoryBufferReader", FifoKind::kMemoryBufferReader},
    {"vqMemoryBufferWriter", FifoKind::kMemoryBufferWriter},
};

Type fixedPointType(const XmlNode* typeElement) {
  const XmlNode* wordLengthNode = findChildNode(typeElement, "WordLength");
  const XmlNode* integerWordLengthNode = findChildNode(typeElement, "IntegerWordLength");
  const XmlNode* signedNode = findChildNode(typeElement, "Signed");
  // Missing any one of the three fields gives a default Type rather than an error.
  if (wordLengthNode == nullptr || integerWordLengthNode == nullptr || signedNode == nullptr) return Type();
  const uint32_t wordLength = getNodeU32(wordLengthNode);
  if (wordLength < 1 || wordLength > 64) throwError(kErrorBitfileInvalid);
  const int32_t integerWordLength = getNodeI32(integerWordLengthNode);
  // Integer word length is signed and may be negative or exceed the word length, within -2048 to
  // 2047.
  if (integerWordLength < -2048 || integerWordLength > 2047) throwError(kErrorBitfileInvalid);
  const bool isSigned = getNodeBool(signedNode);
  // Storage rounds up to 1, 2, 4 or 8 bytes; for example, a word length of 20 takes 4 bytes.
  const uint32_t size = wordLength <= 8 ? 1 : wordLength <= 16 ? 2 : wordLength <= 32 ? 4 : 8;
  return Type(ElementType::kFixedPoint, wordLength, size, isSigned, integerWordLength);
}

Type compositeType(const XmlNode* resourceElement) {
  if (const XmlNode* sizeInBits = findChildNode(resourceElement, "SizeInBits")) {
    const uint32_t bits = getNodeU32(sizeInBits);
    // Rounds up to whole bytes, summed in 64 bits so the addition cannot wrap; for example, 13
    // bits take 2 bytes.
    const auto bytes = static_cast<uint32_t>((uint64_t{bits} + 7) / 8);
    return Type(ElementType::kComposite, bits, bytes, false, static_cast<int32_t>(bits));
  }
  const uint32_t bytes = getNodeU32(getChildNode(resourceElement, "TransferSizeBytes"));
  // The width is taken in 32 bits; the size keeps the bytes that the width holds.
  const uint32_t bits = bytes * 8u;
  return Type(ElementType::kComposite, bits, bytes & 0x1FFFFFFFu, false, static_cast<int32_t>(bits));
}

// Zero is excluded explicitly; for example, 8 passes, while 12 fails because 12 & 11 is 8.
bool isPowerOfTwo(uint32_t value) noexcept { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

Type typeFromBitfile(std::string_view typeName, const XmlNode* typeElement, const XmlNode* resourceElement) {
  // Scalars are tried first, then FXP, then the composite names; an unknown name gives a default
  // Type.
  for (const auto& scalar : kScalarTypes) {
    if (scalar.name == typeName) {
      // For scalars the integer word length equals the width.
      return Type(scalar.type, scalar.width, scalar.size, scalar.isSigned, static_cast<int32_t>(scalar.width));
    }
  }
  if (typeName == "FXP") return fixedPointType(typeElement);
  for (const auto name : kCompositeTypeNames) {
    if (name == typeName) return compositeType(resourceElement);
  }
  return Type();
}

NamedResource::~NamedResource() = default;

bool NamedResource::matches(std::string_view otherName, const ResourceDescriptor* descriptor) const noexcept {
  // Names must match exactly; without a descriptor that alone decides.
  if (name != otherName) return false;
  if (descriptor == nullptr) return true;
  const ResourceDescriptor& own = getDescriptor();
  // With a descriptor, the resource class, kind and every Type field must all agree.
  return own.resourceClass == descriptor->resourceClass && own.kind == descriptor->kind &&
         own.type.elementType == descriptor->type.elementType && own.type.wordLength == descriptor->type.wordLength &&
         own.type.sizeInBytes == descriptor->type.sizeInBytes && own.type.isSigned == descriptor->type.isSigned &&
         own.type.integerWordLength == descriptor->type.integerWordLength;
}

RegisterInfo::~RegisterInfo() = default;

uint32_t NamedRegister::getId() const noexcept {
  const uint32_t address = baseAddressOnDevice + offset;
  // The id is the absolute register address, with kRegisterIdMayTimeout set when access may time
  // out.
  return accessMayTimeout ? address | kRegisterIdMayTimeout : address;
}

FifoKind fifoKindFromImplementation(std::string_view implementation) noexcept {
  for (const auto& [text, kind] : kImplementations) {
    if (text == implementation) return kind;
  }
  return FifoKind::kOther;
}

FifoInfo::~FifoInfo() = default;

void FifoInfo::serialize(ByteMessage& message, nVQAPALS100::tStatus& status) const {
  descriptor.serialize(message, status);
  serializeField(message, number, status);
  // The fields go out in a fixed order, and -1 addresses are sent as 0xFFFFFFFF by the unsigned
  // casts.
  serializeField(message, static_cast<uint32_t>(baseAddress), status);
  serializeField(message, numberOfElements, status);
  serializeField(message, static_cast<uint8_t>(userVisible ? 1 : 0), status);
  serializeField(message, static_cast<uint32_t>(writeWindowAddress), status);
  serializeField(message, writeWindowSize, status);
}

bool FifoInfo::hasAddresses() const noexcept {
  if (baseAddress == -1) return false;
  // Peer-to-peer readers also need a write window address; every other kind needs only a base
  // address.
  return getKind() != FifoKind::kPeerToPeerReader || writeWindowAddress != -1;
}

uint32_t FifoInfo::getElementSize() const {
  if (descriptor.type.elementType == 0 || descriptor.type.sizeInBytes == 0) {
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  // Fixed-point elements always take 8 bytes, whatever their storage size; for example, word
  // length 12 stores in 2 bytes but reports 8.
  return descriptor.type.kind() == ElementType::kFixedPoint ? 8u : descriptor.type.sizeInBytes;
}

BitfileDmaInfo::BitfileDmaInfo(const char* compilationResultsText) {
  // Parses a printed CompilationResults text on its own, keeping data nodes, then reads it like
  // the node Bitfile::parse passes in.
  const XmlDocument document(compilationResultsText, XmlDocument::DataNodes::kKeep);
  initFromNode(document.root());
}

void BitfileDmaInfo::initFromNode(const XmlNode* compilationResults) {
  readDmaChannels(compilationResults);
  readBaseAddressOnDevice(compilationResults);
  readTargetSpecificData(compilationResults);
}

void BitfileDmaInfo::readDmaChannels(const XmlNode* compilationResults) {
  const XmlNode* vqFpga = getChildNode(compilationResults, "VqFpga");
  const XmlNode* channelList = getChildNode(vqFpga, "DmaChannelAllocationList");

  // Keyed by channel number, so FIFOs come out sorted and a repeated number is caught on insert.
  std::map<uint32_t, NamedFifo> channels;
  for (const XmlNode* channel = findChildNode(channelList, "Channel"); channel != nullptr;
       channel = channel->next_sibling()) {
    if (channel->type() != rapidxml::node_element || nodeName(channel) != "Channel") continue;
    std::string name = getNodeText(getNodeAttribute(channel, "name"));
    const uint32_t number = getNodeU32(getChildNode(channel, "Number"));
    const uint32_t numberOfElements = getNodeU32(getChildNode(channel, "NumberOfElements"));
    std::string baseAddressTag = getNodeText(getChildNode(channel, "BaseAddressTag"));
    const FifoKind kind = fifoKindFromImplementation(getNodeText(getChildNode(channel, "Implementation")));

    const XmlNode* dataType = getChildNode(channel, "DataType");
    Type type;
    // When SubType is present it names the type, and DataType itself is the type element.
    if (const XmlNode* subType = findChildNode(dataType, "SubType")) {
      type = typeFromBitfile(getNodeText(subType), dataType, channel);
    } else {
      const XmlNode* typeElement = getChildNode(dataType);
      type = typeFromBitfile(nodeName(typeElement), typeElement, channel);
    }
    if (type.elementType == 0 || type.sizeInBytes == 0) throwError(kErrorBitfileInvalid);
    // Element sizes must be powers of two; a 3-byte composite is unsupported rather than invalid.
    if (!isPowerOfTwo(type.sizeInBytes)) throwError(kErrorBitfileUnsupported);

    const bool userVisible = getNodeBool(getChildNode(channel, "UserVisible"));
    NamedFifo fifo(std::move(name), FifoDescriptor(kind, type), number, numberOfElements, userVisible,
                   std::move(baseAddressTag));
    if (const XmlNode* windowTag = findChildNode(channel, "WriteWindowAddressTag")) {
      // The window size is read only when a window tag exists.
      fifo.setWriteWindowSize(getNodeU32(getChildNode(channel, "WriteWindowSize")));
      fifo.setWriteWindowAddressTag(getNodeText(windowTag));
    }
    if (!channels.emplace(number, std::move(fifo)).second) throwError(kErrorBitfileInvalid);
  }

  // Channel numbers are 0, 1, 2 ... without gaps.
  uint32_t expected = 0;
  for (const auto& [number, fifo] : channels) {
    // For example, channels 0, 1 and 3 fail at 3, which was expected to be 2.
    if (number != expected++) throwError(kErrorBitfileInvalid);
  }
  fifos.clear();
  fifos.reserve(channels.size());
  // Copies each FIFO out of the map in channel order.
  for (auto& entry : channels) fifos.push_back(entry.second);

  if (const XmlNode* blockList = findChildNode(vqFpga, "RegisterBlockList")) {
    for (const XmlNode* block = findChildNode(blockList, "RegisterBlock"); block != nullptr;
         block = block->next_sibling()) {
      if (block->type() != rapidxml::node_element || nodeName(block) != "RegisterBlock") continue;
      const auto offset = static_cast<int32_t>(getNodeU32(getChildNode(block, "Offset")));
      const std::string blockName = getNodeText(getNodeAttribute(block, "name"));
      // A block is applied to the first FIFO in channel order whose base tag matches, or, failing
      // that, to a peer-to-peer reader whose window tag matches; the search then stops, so one
      // block fills one FIFO.
      for (NamedFifo& fifo : fifos) {
        if (fifo.getBaseAddressTag() == blockName) {
          fifo.setBaseAddress(offset);
          break;
        }
        if (fifo.getKind() == FifoKind::kPeerToPeerReader && fifo.getWriteWindowAddressTag() == blockName) {
          fifo.setWriteWindowAddress(offset);
          break;
        }
      }
    }
  }
  for (const NamedFifo& fifo : fifos) {
    // Any FIFO whose tags matched no register block rejects the whole bitfile.
    if (!fifo.hasAddresses()) throwError(kErrorBitfileInvalid);
  }
}

void BitfileDmaInfo::readBaseAddressOnDevice(const XmlNode* compilationResults) {
  const XmlNode* vqFpga = getChildNode(compilationResults, "VqFpga");
  // Optional; the flag lets computeBaseAddressOnDevice tell an explicit 0 from no value.
  if (const XmlNode* base = findChildNode(vqFpga, "BaseAddressOnDevice")) {
    baseAddressOnDevice = getNodeU32(base);
    baseAddressOnDeviceSet = true;
  }
}

void BitfileDmaInfo::readTargetSpecificData(const XmlNode* compilationResults) {
  const XmlNode* data = findChildNode(compilationResults, "TargetSpecificData");
  // Without TargetSpecificData, none of these fields are touched.
  if (data == nullptr) return;
  targetSpecificData = printNode(data);
  if (const XmlNode* dram = findChildNode(data, "Dram2DPBaseAddress")) {
    dram2DPBaseAddress = static_cast<int32_t>(getNodeU32(dram));
  }
  // Either an HMB or an LLB child marks a host memory buffer.
  hostMemoryBuffer = findChildNode(data, "HMB") != nullptr || findChildNode(data, "LLB") != nullptr;
}

int32_t BitfileDmaInfo::getDram2DPBaseAddress(int32_t defaultAddress) const noexcept {
  // The default replaces -1 only when a host memory buffer was found; otherwise the stored value
  // comes back as is.
  return dram2DPBaseAddress == -1 && hostMemoryBuffer ? defaultAddress : dram2DPBaseAddress;
}

}  // namespace vqfpx
