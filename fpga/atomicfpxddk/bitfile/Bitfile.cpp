#include "fpga/atomicfpxddk/bitfile/Bitfile.h"

// libb64 declares its C functions without C linkage.
extern "C" {
#include <b64/cdecode.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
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

// Character classes of base64 text.
constexpr uint8_t kSymbol = 0;
constexpr uint8_t kSpace = 1;
constexpr uint8_t kPadding = 2;
constexpr uint8_t kInvalid = 4;

constexpr std::array<uint8_t, 256> kBase64Classes = [] {
  std::array<uint8_t, 256> classes{};
  for (auto& c : classes) c = kInvalid;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<size_t>(c)] = kSymbol;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<size_t>(c)] = kSymbol;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<size_t>(c)] = kSymbol;
  classes['+'] = kSymbol;
  classes['/'] = kSymbol;
  classes[' '] = kSpace;
  classes['\t'] = kSpace;
  classes['\r'] = kSpace;
  classes['\n'] = kSpace;
  classes['='] = kPadding;
  return classes;
}();

// The decoder takes an int length: long texts go in pieces, its state
// carrying over from one to the next.
constexpr size_t kDecodePiece = size_t{1} << 30;

struct Base64Census {
  size_t symbols = 0;
  size_t padding = 0;
  uint8_t seen = 0;  // the classes met, ORed

  void count(const char* at, size_t n) noexcept {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t kind = kBase64Classes[static_cast<unsigned char>(at[i])];
      symbols += kind == kSymbol;
      padding += kind == kPadding;
      seen |= kind;
    }
  }
};

#if defined(__SSE2__)
// Sixteen characters at a time: runs of symbols and white space are counted
// here; a block holding anything else goes through the table.
Base64Census takeCensus(std::string_view text) noexcept {
  Base64Census census;
  const auto inRange = [](__m128i bytes, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const auto equal = [](__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  size_t at = 0;
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i symbol =
        _mm_or_si128(_mm_or_si128(inRange(bytes, 'A', 'Z'), inRange(bytes, 'a', 'z')),
                     _mm_or_si128(inRange(bytes, '0', '9'), _mm_or_si128(equal(bytes, '+'), equal(bytes, '/'))));
    const __m128i space = _mm_or_si128(_mm_or_si128(equal(bytes, ' '), equal(bytes, '\n')),
                                       _mm_or_si128(equal(bytes, '\r'), equal(bytes, '\t')));
    const auto symbols = static_cast<unsigned>(_mm_movemask_epi8(symbol));
    const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
    if ((symbols | spaces) == 0xFFFFu) {
      // White space is rare (a line end now and then): count it bit by bit.
      size_t symbolCount = 16;
      for (unsigned rest = spaces; rest != 0; rest &= rest - 1) --symbolCount;
      census.symbols += symbolCount;
    } else {
      census.count(text.data() + at, 16);
    }
  }
  census.count(text.data() + at, text.size() - at);
  return census;
}
#else
Base64Census takeCensus(std::string_view text) noexcept {
  Base64Census census;
  census.count(text.data(), text.size());
  return census;
}
#endif

}  // namespace

std::vector<uint8_t> decodeBase64(std::string_view text) {
  const Base64Census census = takeCensus(text);
  const size_t symbols = census.symbols;
  const size_t padding = census.padding;
  const uint8_t seen = census.seen;
  if ((seen & kInvalid) != 0) throwError(kErrorBitfileInvalid);
  if (padding != 0) {
    // Padding only at the end (white space aside), at most two, completing a quad.
    size_t trailing = 0;
    for (size_t i = text.size(); i > 0; --i) {
      const uint8_t kind = kBase64Classes[static_cast<unsigned char>(text[i - 1])];
      if (kind == kPadding) {
        ++trailing;
      } else if (kind != kSpace) {
        break;
      }
    }
    if (trailing != padding || padding > 2 || (symbols + padding) % 4 != 0) throwError(kErrorBitfileInvalid);
  } else if (symbols % 4 == 1) {
    throwError(kErrorBitfileInvalid);
  }

  const size_t decodedSize = symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
  // The decoder writes (and reads back) the byte after the last one it
  // completes.
  std::vector<uint8_t> decoded(decodedSize + 1);
  base64_decodestate state;
  base64_init_decodestate(&state);
  size_t written = 0;
  for (size_t at = 0; at < text.size(); at += kDecodePiece) {
    const size_t piece = std::min(kDecodePiece, text.size() - at);
    written += static_cast<size_t>(base64_decode_block(text.data() + at, static_cast<int>(piece),
                                                       reinterpret_cast<char*>(decoded.data() + written), &state));
  }
  if (written != decodedSize) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  decoded.resize(decodedSize);
  return decoded;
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
  struct Buffer {
    char* bytes = nullptr;
    ~Buffer() { std::free(bytes); }
  } buffer;
  readWholeFile(true, path, &buffer.bytes, kErrorBitfileReadFailed);
  parse(buffer.bytes, decodeBitstream);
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

void Bitfile::decode(const XmlNode* root) {
  if (const XmlNode* encoding = findChildNode(root, "BitstreamEncoding")) {
    if (!equalsIgnoringCase(getNodeText(encoding), "base64")) throwError(kErrorBitfileUnsupported);
  }
  const std::string_view bitstream = nodeValue(getChildNode(root, "Bitstream"));
  if (!bitstream.empty()) decodedBitstream = decodeBase64(bitstream);
}

void Bitfile::strip(XmlNode* root) {
  XmlNode* icon = getChildNode(getChildNode(root, "VI"), "Icon");
  XmlNode* emptied[] = {getChildNode(icon, "Image"), getChildNode(icon, "Mask"), getChildNode(icon, "Colors"),
                        getChildNode(root, "Bitstream")};
  for (XmlNode* node : emptied) node->value("", 0);
  strippedContents = printNode(root);
}

void Bitfile::parse(const char* text, bool decodeBitstream) {
  const XmlDocument document(text, XmlDocument::DataNodes::kSkip);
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

  if (decodeBitstream) decode(root);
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
