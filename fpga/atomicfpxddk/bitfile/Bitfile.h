// vqfpx::Bitfile: what the kit learns from an FPGA bitfile, the XML document
// that describes one compiled FPGA personality. Built once when a session is
// opened and only read afterwards; shared through shared pointers.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"
#include "fpga/atomicfpxddk/bitfile/FpgaSignature.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"

namespace vqfpx {

// Bytes held in one block of exactly their number.
struct ByteBlock {
  struct Free {
    void operator()(uint8_t* bytes) const noexcept;
  };
  std::unique_ptr<uint8_t[], Free> bytes;
  size_t size = 0;

  std::span<const uint8_t> view() const noexcept { return {bytes.get(), size}; }
};

class Bitfile {
 public:
  // Base address on device for the targets that place their registers at 0.
  static constexpr uint32_t kDefaultBaseAddressOnDevice = 0x8000;
  static constexpr int32_t kDefaultInterruptEnableOffset = 0x1FFE4;
  static constexpr int32_t kInterruptStatusAfterEnable = 12;
  static constexpr int32_t kDefaultDiagramResetOffset = 0x7FFC;
  static constexpr int32_t kDefaultDram2DPBaseAddress = 0x15000;
  static constexpr uint32_t kNewestCompatibleMajorVersion = 7;

  // Reads the bitfile from a file (isPath true; a failed read is -63101) or
  // from a NUL-terminated text that is only read. With decodeBitstream the
  // bitstream's encoding is checked and its base64 text decoded. Any error
  // throws; nothing of a failed construction survives.
  Bitfile(const char* pathOrContents, bool isPath, bool decodeBitstream);
  virtual ~Bitfile();
  Bitfile(const Bitfile&) = delete;
  Bitfile& operator=(const Bitfile&) = delete;

  uint32_t getMajorVersion() const noexcept { return majorVersion; }
  uint32_t getMinorVersion() const noexcept { return minorVersion; }
  const std::string& getSignature() const noexcept { return signature; }
  const std::string& getTargetClass() const noexcept { return targetClass; }
  bool getAutoRunWhenDownloaded() const noexcept { return autoRunWhenDownloaded; }
  bool getAllowImplicitEnableRemoval() const noexcept { return allowImplicitEnableRemoval; }
  bool isResetNotSupported() const noexcept { return resetNotSupported; }
  bool isAbortNotSupported() const noexcept { return abortNotSupported; }
  bool getZynqBitstreamPatch() const noexcept { return zynqBitstreamPatch; }
  int32_t getBaseAddressOnDevice() const noexcept { return baseAddressOnDevice; }
  int32_t getSignatureRegisterOffset() const noexcept { return signatureRegisterOffset; }
  int32_t getControlRegisterOffset() const noexcept { return controlRegisterOffset; }
  int32_t getDiagramResetRegisterOffset() const noexcept { return diagramResetRegisterOffset; }
  int32_t getInterruptEnableRegisterOffset() const noexcept { return interruptEnableRegisterOffset; }
  int32_t getInterruptStatusRegisterOffset() const noexcept { return interruptStatusRegisterOffset; }
  const std::vector<NamedFifo>& getFifos() const noexcept { return fifos; }
  // The register or FIFO of that name; null when none or several have it.
  const NamedRegister* findRegister(std::string_view name) const noexcept;
  const NamedFifo* findFifo(std::string_view name) const noexcept;
  uint32_t getBitstreamVersion() const noexcept { return bitstreamVersion; }
  const std::string& getBitstreamMd5() const noexcept { return bitstreamMd5; }
  // Empty unless decoding was asked for.
  std::span<const uint8_t> getDecodedBitstream() const noexcept { return decodedBitstream.view(); }
  const std::string& getCompilationResults() const noexcept { return compilationResults; }
  // The document without its icon images and bitstream.
  const std::string& getStrippedContents() const noexcept { return strippedContents; }
  int32_t getDram2DPBaseAddress() const noexcept { return dram2DPBaseAddress; }
  std::string getTargetSpecificData() const { return targetSpecificData; }

  // The base address on device: the bitfile's own when it has one, 0 for
  // the targets that place their registers there, else 0x8000.
  static uint32_t computeBaseAddressOnDevice(const BitfileDmaInfo& dmaInfo, const std::string& targetClass) noexcept;
  // The element type of a Register element and its array flag.
  static Type getRegisterDatatype(const XmlNode* registerElement, bool& arrayFlag);
  // Reads "%u.%u"; -61070 unless both numbers convert.
  static void parseVersion(const std::string& text, uint32_t& major, uint32_t& minor);

 protected:
  void parse(const char* text, bool decodeBitstream);

 private:
  void parseFile(const char* path, bool decodeBitstream);
  void readRegisters(const XmlNode* root);
  void decode(const XmlDocument& document);
  void strip(XmlNode* root);

  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  std::string signature;
  std::string targetClass;
  bool autoRunWhenDownloaded = false;
  bool allowImplicitEnableRemoval = false;
  bool resetNotSupported = false;
  bool abortNotSupported = false;
  bool zynqBitstreamPatch = false;
  int32_t baseAddressOnDevice = -1;
  int32_t signatureRegisterOffset = -1;
  int32_t controlRegisterOffset = -1;
  int32_t diagramResetRegisterOffset = -1;
  int32_t interruptEnableRegisterOffset = -1;
  int32_t interruptStatusRegisterOffset = -1;
  std::vector<NamedRegister> registers;
  std::vector<NamedFifo> fifos;
  uint32_t bitstreamVersion = 0;
  std::string bitstreamMd5;
  ByteBlock decodedBitstream;
  std::string targetSpecificData;
  std::string compilationResults;
  std::string strippedContents;
  int32_t dram2DPBaseAddress = -1;
};

// Decodes a base64 text with libb64's block decoder: characters outside the
// alphabet are skipped, and the result is what the decoder gives, never an
// error.
ByteBlock decodeBase64(std::string_view text);

namespace user {

// The facts of a bitfile that the user-mode FPGA object keeps.
class FpgaBitfileInfo {
 public:
  // -52005 when the signature text does not scan as four words.
  explicit FpgaBitfileInfo(std::shared_ptr<const Bitfile> bitfile);

  std::shared_ptr<const Bitfile> bitfile;
  FpgaSignature signature;
  uint32_t controlRegisterAddress;
  uint32_t interruptStatusAddress;
  bool allowImplicitEnableRemoval;
  bool resetSupported;
  bool abortSupported;
  bool implicitEnableRemoval;
  bool autoRunWhenDownloaded;
};

}  // namespace user

}  // namespace vqfpx
