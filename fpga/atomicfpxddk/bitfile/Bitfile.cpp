/*
 * Builds a Bitfile from the XML text of a compiled FPGA personality, read from a file or given
 * directly. parse walks the document in a fixed order: it checks versions and the signature, reads
 * project flags, and reads DMA data from CompilationResults through BitfileDmaInfo. Then it reads
 * registers, placing each at the computed base address, and fills defaulted offsets. Last it
 * decodes the base64 bitstream if asked, then stores a printed copy with icon images and bitstream
 * emptied. decodeBase64 fits its output buffer to the bytes decoded, and FpgaBitfileInfo copies
 * the facts user mode needs out of a shared Bitfile.
 */
#include "fpga/atomicfpxddk/bitfile/Bitfile.h"

// libb64 declares its C functions without C linkage.
extern "C" {
#include <b64/cdecode.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

// Targets whose registers start at address 0 of the device.
constexpr std::string_view kTargetsAtZero[] = {"PXIe-8535R", "PXIe-8615R", "PXIe-8625R", "PXIe-8515", "PXIe-8425"};

// The kit's own control registers and where their offsets go.
struct InternalRegister {
  // Matched exactly against a register's Name text.
  std::string_view name;
  // Member pointer through which readRegisters writes the offset into this Bitfile.
  int32_t Bitfile::*offset;
};

// The decoder takes an int length: long texts go in pieces, its state
// carrying over from one to the next.
constexpr size_t kDecodePiece = size_t{1} << 30;

}  // namespace

// Frees with std::free because the block comes from allocateLarge and may be resized with
// std::realloc.
void ByteBlock::Free::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

ByteBlock decodeBase64(std::string_view text) {
  ByteBlock block;
  // An empty text gives a block with null bytes and size 0.
  if (text.empty()) return block;
  // Three bytes come from every four characters, and the decoder also
  // writes the byte after the last one it completes. (A buffer as long as
  // the text would have to move when it is fitted to the bytes decoded,
  // which costs about a third of the read.)
  block.bytes.reset(static_cast<uint8_t*>(allocateLarge(text.size() / 4 * 3 + 3)));
  if (block.bytes == nullptr) throw std::bad_alloc();
  // One state spans all pieces, so a four-character group split across a piece boundary still
  // decodes.
  base64_decodestate state;
  base64_init_decodestate(&state);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kDecodePiece) {
    // For example, a text of 2^30 + 8 characters goes in as 2^30 characters, then 8.
    const size_t piece = std::min(kDecodePiece, text.size() - at);
    written += static_cast<size_t>(base64_decode_block(text.data() + at, static_cast<int>(piece),
                                                       reinterpret_cast<char*>(block.bytes.get() + written), &state));
  }
  // When nothing decoded, the buffer is freed by the returned block's destructor and an empty
  // block comes back.
  if (written == 0) return ByteBlock();
  // Shrinking keeps the block where it is; should it fail, the larger one stays.
  if (auto* fitted = static_cast<uint8_t*>(std::realloc(block.bytes.get(), written))) {
    // The old pointer is dropped without freeing, since realloc already owns or has freed it;
    // resetting without release would free it twice.
    static_cast<void>(block.bytes.release());
    block.bytes.reset(fitted);
  }
  block.size = written;
  return block;
}

Bitfile::Bitfile(const char* pathOrContents, bool isPath, bool decodeBitstream) {
  if (isPath) {
    parseFile(pathOrContents, decodeBitstream);
  } else {
    parse(pathOrContents, decodeBitstream);
  }
}

Bitfile::~Bitfile() = default;

void Bitfile::parseFile(const char* path, bool decodeBitstream) {
  // Frees the file bytes on every exit, including an exception thrown by parse.
  struct Buffer {
    char* bytes = nullptr;
    ~Buffer() { std::free(bytes); }
  } whole;
  parse(readWholeFile(true, path, &whole.bytes, kErrorBitfileReadFailed), decodeBitstream);
}

void Bitfile::parseVersion(const std::string& text, uint32_t& major, uint32_t& minor) {
  unsigned int first = 0;
  unsigned int second = 0;
  // For example, "7.2" gives 7 and 2, while "7" scans one number and throws.
  if (std::sscanf(text.c_str(), "%u.%u", &first, &second) != 2) throwError(kErrorBitfileInvalid);
  major = first;
  minor = second;
}

uint32_t Bitfile::computeBaseAddressOnDevice(const BitfileDmaInfo& dmaInfo, const std::string& targetClass) noexcept {
  // A BaseAddressOnDevice in the compilation results wins over the target class.
  if (dmaInfo.hasBaseAddressOnDevice()) return dmaInfo.getBaseAddressOnDevice();
  for (const auto target : kTargetsAtZero) {
    if (targetClass == target) return 0;
  }
  return kDefaultBaseAddressOnDevice;
}

Type Bitfile::getRegisterDatatype(const XmlNode* registerElement, bool& arrayFlag) {
  arrayFlag = false;
  // The element under Datatype names the type, for example U32 or Array.
  const XmlNode* typeElement = getChildNode(getChildNode(registerElement, "Datatype"));
  if (nodeName(typeElement) == "Array") {
    arrayFlag = true;
    // For an array, the element type sits under Array's Type child.
    typeElement = getChildNode(getChildNode(typeElement, "Type"));
  }
  // The register element goes along so composite types can read their size from it.
  return typeFromBitfile(nodeName(typeElement), typeElement, registerElement);
}

void Bitfile::readRegisters(const XmlNode* root) {
  static constexpr InternalRegister kInternalRegisters[] = {
      {"ViSignature", &Bitfile::signatureRegisterOffset},
      {"ViControl", &Bitfile::controlRegisterOffset},
      {"DiagramReset", &Bitfile::diagramResetRegisterOffset},
      {"InterruptEnable", &Bitfile::interruptEnableRegisterOffset},
      {"InterruptStatus", &Bitfile::interruptStatusRegisterOffset},
  };
  const XmlNode* registerList = getChildNode(getChildNode(root, "VI"), "RegisterList");
  for (const XmlNode* element = findChildNode(registerList, "Register"); element != nullptr;
       element = element->next_sibling()) {
    // Sibling walk skips text, comments and elements of other names.
    if (element->type() != rapidxml::node_element || nodeName(element) != "Register") continue;
    std::string name = getNodeText(getChildNode(element, "Name"));
    const uint32_t offset = getNodeU32(getChildNode(element, "Offset"));
    // Internal registers only fill the matching offset fields and are kept out of the register
    // list; an unknown internal name is ignored, and a repeated one keeps the last offset.
    if (getNodeBool(getChildNode(element, "Internal"))) {
      for (const auto& internal : kInternalRegisters) {
        if (internal.name == name) this->*internal.offset = static_cast<int32_t>(offset);
      }
      continue;
    }
    const bool indicator = getNodeBool(getChildNode(element, "Indicator"));
    const bool accessMayTimeout = getNodeBool(getChildNode(element, "AccessMayTimeout"));
    bool isArray = false;
    const Type type = getRegisterDatatype(element, isArray);
    uint8_t flags = 0;
    // A register the bitfile marks as an indicator is not writable from the host.
    if (!indicator) flags |= kRegisterHostWritable;
    if (isArray) flags |= kRegisterArray;
    // Uses baseAddressOnDevice, so parse must compute it before calling this.
    registers.emplace_back(std::move(name), RegisterDescriptor(flags, type),
                           static_cast<uint32_t>(baseAddressOnDevice), offset, accessMayTimeout);
  }
}

void Bitfile::decode(const XmlDocument& document) {
  const XmlNode* root = document.root();
  if (const XmlNode* encoding = findChildNode(root, "BitstreamEncoding")) {
    // A missing BitstreamEncoding is taken as base64.
    if (!equalsIgnoringCase(getNodeText(encoding), "base64")) throwError(kErrorBitfileUnsupported);
  }
  const XmlNode* bitstream = getChildNode(root, "Bitstream");
  // Reads the bitstream text through the document, since the parser skipped it.
  decodedBitstream = decodeBase64(document.valueOf(bitstream));
}

void Bitfile::strip(XmlNode* root) {
  XmlNode* icon = getChildNode(getChildNode(root, "VI"), "Icon");
  XmlNode* emptied[] = {getChildNode(icon, "Image"), getChildNode(icon, "Mask"), getChildNode(icon, "Colors"),
                        getChildNode(root, "Bitstream")};
  // Only the values are emptied; the elements stay, so the printed document keeps its structure.
  for (XmlNode* node : emptied) node->value("", 0);
  strippedContents = printNode(root);
}

void Bitfile::parse(const char* text, bool decodeBitstream) {
  // A long bitstream is read from the text, not walked by the parser.
  const XmlDocument document(text, XmlDocument::DataNodes::kSkip, "Bitstream");
  XmlNode* root = document.root();

  // The element is optional; when present, a major version above 7 is rejected.
  if (const XmlNode* oldest = findChildNode(root, "OldestCompatibleMajorBitfileVersion")) {
    if (getNodeU32(oldest) > kNewestCompatibleMajorVersion) throwError(kErrorBitfileUnsupported);
  }
  parseVersion(getNodeText(getChildNode(root, "BitfileVersion")), majorVersion, minorVersion);
  signature = getNodeText(getChildNode(root, "SignatureRegister"));
  // The signature must be exactly 32 characters; FpgaBitfileInfo later scans it into an
  // FpgaSignature.
  if (signature.size() != 32) throwError(kErrorBitfileInvalid);

  const XmlNode* project = getChildNode(root, "Project");
  targetClass = getNodeText(getChildNode(project, "TargetClass"));
  autoRunWhenDownloaded = getNodeBool(getChildNode(project, "AutoRunWhenDownloaded"));
  if (const XmlNode* allow = findChildNode(project, "AllowImplicitEnableRemoval")) {
    allowImplicitEnableRemoval = getNodeBool(allow);
  }
  // These flags hold only by their presence; the element's text is not read.
  resetNotSupported = findChildNode(project, "ResetNotSupported") != nullptr;
  abortNotSupported = findChildNode(project, "AbortNotSupported") != nullptr;

  const XmlNode* results = getChildNode(getChildNode(project, "CompilationResultsTree"), "CompilationResults");
  if (const XmlNode* patch = findChildNode(findChildNode(results, "VqFpx"), "ZynqBsEnablePatch")) {
    zynqBitstreamPatch = getNodeBool(patch);
  }
  compilationResults = printNode(results);
  BitfileDmaInfo dmaInfo;
  dmaInfo.initFromNode(results);
  // Must come before readRegisters, which adds this base to each register.
  baseAddressOnDevice = static_cast<int32_t>(computeBaseAddressOnDevice(dmaInfo, targetClass));

  readRegisters(root);
  // The signature and control registers are required; the other internal registers fall back to
  // fixed offsets.
  if (signatureRegisterOffset == -1 || controlRegisterOffset == -1) throwError(kErrorBitfileInvalid);
  if (interruptEnableRegisterOffset == -1) interruptEnableRegisterOffset = kDefaultInterruptEnableOffset;
  if (interruptStatusRegisterOffset == -1) {
    // Derived from the enable offset in unsigned arithmetic, for example 0x1FFE4 + 12 = 0x1FFF0
    // when enable was defaulted too.
    interruptStatusRegisterOffset = static_cast<int32_t>(static_cast<uint32_t>(interruptEnableRegisterOffset) +
                                                         static_cast<uint32_t>(kInterruptStatusAfterEnable));
  }
  if (diagramResetRegisterOffset == -1) diagramResetRegisterOffset = kDefaultDiagramResetOffset;

  bitstreamVersion = getNodeU32(getChildNode(root, "BitstreamVersion"));
  fifos = dmaInfo.getFifos();
  targetSpecificData = dmaInfo.getTargetSpecificData();
  dram2DPBaseAddress = dmaInfo.getDram2DPBaseAddress(kDefaultDram2DPBaseAddress);
  if (const XmlNode* md5 = findChildNode(root, "BitstreamMD5")) bitstreamMd5 = getNodeText(md5);

  // Decoding runs before strip empties the Bitstream node.
  if (decodeBitstream) decode(document);
  strip(root);
}

namespace {
template <class Resource>
const Resource* findUnique(const std::vector<Resource>& resources, std::string_view name) noexcept {
  const Resource* found = nullptr;
  for (const Resource& resource : resources) {
    if (!resource.matches(name)) continue;
    // A second match makes the name ambiguous, so the result is null rather than either one.
    if (found != nullptr) return nullptr;
    found = &resource;
  }
  return found;
}
}  // namespace

const NamedRegister* Bitfile::findRegister(std::string_view name) const noexcept {
  return findUnique(registers, name);
}

const NamedFifo* Bitfile::findFifo(std::string_view name) const noexcept { return findUnique(fifos, name); }

namespace user {

namespace {
const std::string& signatureText(const std::shared_ptr<const Bitfile>& bitfile) {
  // Checked here because this runs in the initializer list, before the constructor body
  // dereferences bitfile.
  if (bitfile == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  return bitfile->getSignature();
}
}  // namespace

FpgaBitfileInfo::FpgaBitfileInfo(std::shared_ptr<const Bitfile> parsed)
    : bitfile(std::move(parsed)), signature(FpgaSignature::fromText(signatureText(bitfile))) {
  // Addresses are summed as unsigned 32-bit values and wrap rather than overflow.
  const auto base = static_cast<uint32_t>(bitfile->getBaseAddressOnDevice());
  controlRegisterAddress = base + static_cast<uint32_t>(bitfile->getControlRegisterOffset());
  interruptStatusAddress = base + static_cast<uint32_t>(bitfile->getInterruptStatusRegisterOffset());
  allowImplicitEnableRemoval = bitfile->getAllowImplicitEnableRemoval();
  resetSupported = !bitfile->isResetNotSupported();
  abortSupported = !bitfile->isAbortNotSupported();
  // Implicit enable removal also applies when the bitfile lacks reset or abort support, even if
  // not allowed outright.
  implicitEnableRemoval = allowImplicitEnableRemoval || !resetSupported || !abortSupported;
  autoRunWhenDownloaded = bitfile->getAutoRunWhenDownloaded();
}

}  // namespace user

}  // namespace vqfpx
