#include "fpga/atomicfpxddk/bitfile/Bitfile.h"

// libb64 declares its C functions without C linkage.
extern "C" {
#include <b64/cdecode.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

// Targets whose registers start at address 0 of the device.
constexpr std::string_view kTargetsAtZero[] = {"PXIe-8535R", "PXIe-8615R", "PXIe-8625R", "PXIe-8515", "PXIe-8425"};

// The kit's own control registers and where their offsets go.
struct InternalRegister {
  std::string_view name;
  int32_t Bitfile::*offset;
};

// The decoder takes an int length: long texts go in pieces, its state
// carrying over from one to the next.
constexpr size_t kDecodePiece = size_t{1} << 30;

}  // namespace

void ByteBlock::Free::operator()(uint8_t* bytes) const noexcept { std::free(bytes); }

ByteBlock decodeBase64(std::string_view text) {
  ByteBlock block;
  if (text.empty()) return block;
  // Three bytes come from every four characters, and the decoder also
  // writes the byte after the last one it completes.
  block.bytes.reset(static_cast<uint8_t*>(allocateLarge(text.size() / 4 * 3 + 3)));
  if (block.bytes == nullptr) throw std::bad_alloc();
  base64_decodestate state;
  base64_init_decodestate(&state);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kDecodePiece) {
    const size_t piece = std::min(kDecodePiece, text.size() - at);
    written += static_cast<size_t>(base64_decode_block(text.data() + at, static_cast<int>(piece),
                                                       reinterpret_cast<char*>(block.bytes.get() + written), &state));
  }
  if (written == 0) return ByteBlock();
  // Shrinking keeps the block where it is; should it fail, the larger one stays.
  if (auto* fitted = static_cast<uint8_t*>(std::realloc(block.bytes.get(), written))) {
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

namespace {

// The pieces are small enough to stay in the processor's cache while they
// are searched and decoded.
constexpr size_t kHeadBytes = kBitfileHeadBytes;
constexpr size_t kPieceBytes = kBitfilePieceBytes;

bool hasByteOrderMark(const char* text) noexcept {
  return static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
         static_cast<unsigned char>(text[2]) == 0xBF;
}

// libb64's block decoder fed piece by piece, its state carrying over, into
// one block sized for the longest text it may get.
class PieceDecoder {
 public:
  explicit PieceDecoder(size_t maxText) {
    block.bytes.reset(static_cast<uint8_t*>(allocateLarge(maxText / 4 * 3 + 3)));
    base64_init_decodestate(&state);
  }
  bool ready() const noexcept { return block.bytes != nullptr; }
  void add(const char* text, size_t size) noexcept {
    for (size_t at = 0; at < size; at += kDecodePiece) {
      const size_t piece = std::min(kDecodePiece, size - at);
      written += static_cast<size_t>(base64_decode_block(
          text + at, static_cast<int>(piece), reinterpret_cast<char*>(block.bytes.get() + written), &state));
    }
  }
  ByteBlock finish() {
    if (written == 0) return ByteBlock();
    if (auto* fitted = static_cast<uint8_t*>(std::realloc(block.bytes.get(), written))) {
      static_cast<void>(block.bytes.release());
      block.bytes.reset(fitted);
    }
    block.size = written;
    return std::move(block);
  }

 private:
  ByteBlock block;
  base64_decodestate state;
  size_t written = 0;
};

}  // namespace

// The text the parser walks never holds the bitstream: the file is read up to
// the start of the Bitstream element, its value is decoded from the pieces as
// they come, and the rest is read after the first part. This is the text, and
// the value, that a parse of the whole file would take; a file that does not
// come out as planned is read whole and parsed as any text.
void Bitfile::parseFile(const char* path, bool decodeBitstream) {
  const ReadOnlyFile file(path, kErrorBitfileReadFailed);
  std::string head;
  if (parseStreamed(file, head, decodeBitstream)) return;
  struct Buffer {
    char* bytes = nullptr;
    ~Buffer() { std::free(bytes); }
  } whole;
  const size_t length = file.size();
  whole.bytes = static_cast<char*>(allocateLarge(length + 1));
  if (whole.bytes == nullptr) throwError(vqerr::vqapalerr_memoryFull);
  std::memcpy(whole.bytes, head.data(), head.size());
  file.readAt(head.size(), whole.bytes + head.size(), length - head.size());
  std::string().swap(head);
  whole.bytes[length] = '\0';
  parse(whole.bytes, decodeBitstream);
}

// Leaves in head the first part of the file that it read, and tells whether
// the bitfile was parsed.
bool Bitfile::parseStreamed(const ReadOnlyFile& file, std::string& head, bool decodeBitstream) {
  const size_t length = file.size();
  // The first part, grown until the Bitstream element starts in it.
  MarkupScan scan;
  for (size_t want = std::min(kHeadBytes, length);; want = std::min(2 * head.size(), length)) {
    const size_t had = head.size();
    head.resize(want);
    file.readAt(had, head.data() + had, want - had);
    if (std::memchr(head.data() + had, '\0', want - had) != nullptr) return false;
    scan = scanMarkup(head.c_str() + (hasByteOrderMark(head.c_str()) ? 3 : 0), std::numeric_limits<size_t>::max(),
                      "Bitstream");
    if (scan.childContent != nullptr || want == length) break;
  }
  if (scan.childContent == nullptr) return false;
  const size_t content = static_cast<size_t>(scan.childContent - head.data());
  const size_t nameAt = static_cast<size_t>(scan.childName - head.data());

  // The value: everything up to the first '<', which opens a closing tag.
  std::optional<PieceDecoder> decoder;
  if (decodeBitstream) {
    decoder.emplace(length - content);
    if (!decoder->ready()) return false;  // the whole text's parse meets the shortage in its place
  }
  std::unique_ptr<char[]> piece;
  const char* begin = head.data() + content;
  const char* end = head.data() + head.size();
  size_t at = content;  // file offset of begin
  size_t valueEnd = 0;
  for (;;) {
    const char* stop = strchrnul(begin, '<');
    if (decoder) decoder->add(begin, static_cast<size_t>(stop - begin));
    at += static_cast<size_t>(stop - begin);
    if (stop != end) {
      if (*stop != '<') return false;  // a NUL ends the text there
      char next = stop + 1 != end ? stop[1] : '\0';
      if (stop + 1 == end && at + 1 < length) file.readAt(at + 1, &next, 1);
      if (next != '/') return false;
      valueEnd = at;
      break;
    }
    if (at == length) return false;
    if (piece == nullptr) piece = std::make_unique_for_overwrite<char[]>(kPieceBytes + 1);
    const size_t size = std::min(kPieceBytes, length - at);
    file.readAt(at, piece.get(), size);
    piece[size] = '\0';
    begin = piece.get();
    end = begin + size;
  }

  // The text without the value, parsed as the whole text's parse would.
  std::string text(head, 0, content);
  text.resize(content + (length - valueEnd));
  file.readAt(valueEnd, text.data() + content, length - valueEnd);
  if (text.find('\0') != std::string::npos) return false;
  std::optional<XmlDocument> document;
  try {
    document.emplace(text.c_str(), XmlDocument::DataNodes::kSkip, "Bitstream");
  } catch (const vqerr::Exception&) {
    return false;
  }
  const XmlNode* child = findChildNode(document->root(), "Bitstream");
  if (child == nullptr || child->name() != text.data() + nameAt || child->value_size() != 0) return false;
  ByteBlock decoded = decoder ? decoder->finish() : ByteBlock();
  readDocument(*document, decodeBitstream, &decoded);
  return true;
}

void Bitfile::parseVersion(const std::string& text, uint32_t& major, uint32_t& minor) {
  unsigned int first = 0;
  unsigned int second = 0;
  if (std::sscanf(text.c_str(), "%u.%u", &first, &second) != 2) throwError(kErrorBitfileInvalid);
  major = first;
  minor = second;
}

uint32_t Bitfile::computeBaseAddressOnDevice(const BitfileDmaInfo& dmaInfo, const std::string& targetClass) noexcept {
  if (dmaInfo.hasBaseAddressOnDevice()) return dmaInfo.getBaseAddressOnDevice();
  for (const auto target : kTargetsAtZero) {
    if (targetClass == target) return 0;
  }
  return kDefaultBaseAddressOnDevice;
}

Type Bitfile::getRegisterDatatype(const XmlNode* registerElement, bool& arrayFlag) {
  arrayFlag = false;
  const XmlNode* typeElement = getChildNode(getChildNode(registerElement, "Datatype"));
  if (nodeName(typeElement) == "Array") {
    arrayFlag = true;
    typeElement = getChildNode(getChildNode(typeElement, "Type"));
  }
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
    if (element->type() != rapidxml::node_element || nodeName(element) != "Register") continue;
    std::string name = getNodeText(getChildNode(element, "Name"));
    const uint32_t offset = getNodeU32(getChildNode(element, "Offset"));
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
    if (!indicator) flags |= kRegisterHostWritable;
    if (isArray) flags |= kRegisterArray;
    registers.emplace_back(std::move(name), RegisterDescriptor(flags, type),
                           static_cast<uint32_t>(baseAddressOnDevice), offset, accessMayTimeout);
  }
}

void Bitfile::decode(const XmlDocument& document, ByteBlock* decoded) {
  const XmlNode* root = document.root();
  if (const XmlNode* encoding = findChildNode(root, "BitstreamEncoding")) {
    if (!equalsIgnoringCase(getNodeText(encoding), "base64")) throwError(kErrorBitfileUnsupported);
  }
  const XmlNode* bitstream = getChildNode(root, "Bitstream");
  decodedBitstream = decoded != nullptr ? std::move(*decoded) : decodeBase64(document.valueOf(bitstream));
}

void Bitfile::strip(XmlNode* root) {
  XmlNode* icon = getChildNode(getChildNode(root, "VI"), "Icon");
  XmlNode* emptied[] = {getChildNode(icon, "Image"), getChildNode(icon, "Mask"), getChildNode(icon, "Colors"),
                        getChildNode(root, "Bitstream")};
  for (XmlNode* node : emptied) node->value("", 0);
  strippedContents = printNode(root);
}

void Bitfile::parse(const char* text, bool decodeBitstream) {
  // The parser need not walk the bitstream: it is read from the text.
  const XmlDocument document(text, XmlDocument::DataNodes::kSkip, "Bitstream");
  readDocument(document, decodeBitstream, nullptr);
}

void Bitfile::readDocument(const XmlDocument& document, bool decodeBitstream, ByteBlock* decoded) {
  XmlNode* root = document.root();

  if (const XmlNode* oldest = findChildNode(root, "OldestCompatibleMajorBitfileVersion")) {
    if (getNodeU32(oldest) > kNewestCompatibleMajorVersion) throwError(kErrorBitfileUnsupported);
  }
  parseVersion(getNodeText(getChildNode(root, "BitfileVersion")), majorVersion, minorVersion);
  signature = getNodeText(getChildNode(root, "SignatureRegister"));
  if (signature.size() != 32) throwError(kErrorBitfileInvalid);

  const XmlNode* project = getChildNode(root, "Project");
  targetClass = getNodeText(getChildNode(project, "TargetClass"));
  autoRunWhenDownloaded = getNodeBool(getChildNode(project, "AutoRunWhenDownloaded"));
  if (const XmlNode* allow = findChildNode(project, "AllowImplicitEnableRemoval")) {
    allowImplicitEnableRemoval = getNodeBool(allow);
  }
  resetNotSupported = findChildNode(project, "ResetNotSupported") != nullptr;
  abortNotSupported = findChildNode(project, "AbortNotSupported") != nullptr;

  const XmlNode* results = getChildNode(getChildNode(project, "CompilationResultsTree"), "CompilationResults");
  if (const XmlNode* patch = findChildNode(findChildNode(results, "VqFpx"), "ZynqBsEnablePatch")) {
    zynqBitstreamPatch = getNodeBool(patch);
  }
  compilationResults = printNode(results);
  BitfileDmaInfo dmaInfo;
  dmaInfo.initFromNode(results);
  baseAddressOnDevice = static_cast<int32_t>(computeBaseAddressOnDevice(dmaInfo, targetClass));

  readRegisters(root);
  if (signatureRegisterOffset == -1 || controlRegisterOffset == -1) throwError(kErrorBitfileInvalid);
  if (interruptEnableRegisterOffset == -1) interruptEnableRegisterOffset = kDefaultInterruptEnableOffset;
  if (interruptStatusRegisterOffset == -1) {
    interruptStatusRegisterOffset = static_cast<int32_t>(static_cast<uint32_t>(interruptEnableRegisterOffset) +
                                                         static_cast<uint32_t>(kInterruptStatusAfterEnable));
  }
  if (diagramResetRegisterOffset == -1) diagramResetRegisterOffset = kDefaultDiagramResetOffset;

  bitstreamVersion = getNodeU32(getChildNode(root, "BitstreamVersion"));
  fifos = dmaInfo.getFifos();
  targetSpecificData = dmaInfo.getTargetSpecificData();
  dram2DPBaseAddress = dmaInfo.getDram2DPBaseAddress(kDefaultDram2DPBaseAddress);
  if (const XmlNode* md5 = findChildNode(root, "BitstreamMD5")) bitstreamMd5 = getNodeText(md5);

  if (decodeBitstream) decode(document, decoded);
  strip(root);
}

namespace {
template <class Resource>
const Resource* findUnique(const std::vector<Resource>& resources, std::string_view name) noexcept {
  const Resource* found = nullptr;
  for (const Resource& resource : resources) {
    if (!resource.matches(name)) continue;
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
  if (bitfile == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  return bitfile->getSignature();
}
}  // namespace

FpgaBitfileInfo::FpgaBitfileInfo(std::shared_ptr<const Bitfile> parsed)
    : bitfile(std::move(parsed)), signature(FpgaSignature::fromText(signatureText(bitfile))) {
  const auto base = static_cast<uint32_t>(bitfile->getBaseAddressOnDevice());
  controlRegisterAddress = base + static_cast<uint32_t>(bitfile->getControlRegisterOffset());
  interruptStatusAddress = base + static_cast<uint32_t>(bitfile->getInterruptStatusRegisterOffset());
  allowImplicitEnableRemoval = bitfile->getAllowImplicitEnableRemoval();
  resetSupported = !bitfile->isResetNotSupported();
  abortSupported = !bitfile->isAbortNotSupported();
  implicitEnableRemoval = allowImplicitEnableRemoval || !resetSupported || !abortSupported;
  autoRunWhenDownloaded = bitfile->getAutoRunWhenDownloaded();
}

}  // namespace user

}  // namespace vqfpx
