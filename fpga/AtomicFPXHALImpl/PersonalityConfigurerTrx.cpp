/*
 * Sends one bitfile's personality to the kernel driver as a single request through the shared
 * kernel proxy. configureForFpga builds the personality data from the borrowed bitfile and the
 * open attribute, packs the compilation results with compilationResultsOf, sends both, passes back
 * the kernel's downloaded flag, and marks the record configured only after the status check
 * returns. configure always throws.
 */
#include "fpga/AtomicFPXHALImpl/PersonalityConfigurerTrx.h"

#include <cstring>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/bitfile/PersonalityData.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace atomicfpxhal {

namespace {

// Least significant byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02
// 01 in at[0..3].
void putU32(uint8_t* at, uint32_t value) noexcept {
  for (size_t i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

PersonalityConfigurerTrx::~PersonalityConfigurerTrx() = default;

void PersonalityConfigurerTrx::configure(bool* /*downloaded*/) {
  vqfpx::throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
}

sdihal::CompilationResults PersonalityConfigurerTrx::compilationResultsOf(const BitfileTrx& bitfile) noexcept {
  // Value-initialised, so every byte not written below stays zero.
  sdihal::CompilationResults results{};
  putU32(results.bytes + 0, bitfile.DesiredModuleRev);
  putU32(results.bytes + 4, bitfile.MinModuleRev);
  putU32(results.bytes + 8, bitfile.DesiredDriverInterfaceVersion);
  putU32(results.bytes + 12, bitfile.MinDriverInterfaceVersion);
  results.bytes[16] = bitfile.compilationResultsPresent ? 1 : 0;
  return results;
}

void PersonalityConfigurerTrx::configureForFpga(vqfpx::user::PersonalityRecord& record, bool* downloaded) {
  // Checked before anything is built, so a missing proxy or bitfile throws invalidParameter
  // without serialising.
  if (proxy_ == nullptr || bitfile_ == nullptr) vqfpx::throwError(vqerr::vqapalerr_invalidParameter);
  vqfpx::PersonalityData data;
  data.build(*bitfile_, static_cast<uint32_t>(openAttribute_));
  const sdihal::CompilationResults results = compilationResultsOf(*bitfile_);

  // The kernel only reads the blocks behind these addresses.
  auto* common = const_cast<uint8_t*>(data.getCommonData());
  auto* fifos = const_cast<uint8_t*>(data.getFifoData());
  auto* bitstream = const_cast<uint8_t*>(data.getBitstream());
  // The request carries every length in 32 bits.
  const auto commonLength = static_cast<uint32_t>(data.getCommonDataSize());
  const auto fifoLength = static_cast<uint32_t>(data.getFifoDataSize());
  const auto bitstreamLength = static_cast<uint32_t>(data.getBitstreamSize());

  nVQAPALS100::tStatus status;
  uint8_t kernelDownloaded = 0;
  proxy_->configurePersonality(common, commonLength, fifos, fifoLength, bitstream, bitstreamLength, results,
                               &kernelDownloaded, status);
  // Written before the status is checked, so the caller gets the kernel's flag even when the
  // request then throws.
  if (downloaded != nullptr) *downloaded = kernelDownloaded != 0;
  // While another exception unwinds nothing is thrown, and the record is
  // still marked so that closing tells the kernel.
  vqerr::throwIfFailed(status);
  // Reached only when throwIfFailed returns, so a thrown failure leaves the record unconfigured.
  record.personalityConfigured = true;
}

}  // namespace atomicfpxhal
