// Fuzz target of the bitfile reader: arbitrary bytes as a bitfile text, read
// by the generic reader (bitstream decoded), this model's bitfile, the
// DMA-channel section reader and the host-memory section reader. Every
// refusal must be a status exception (the host-memory reader's parse errors
// excepted); what is accepted must hold together.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"
#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/bitfile/BitfileXml.h"
#include "fpga/atomicfpxddk/bitfile/CommonDataSerializer.h"
#include "fpga/atomicfpxddk/hostmemory/HMBVirtualMemoryManager.h"
#include "status/errors/Exception.h"

namespace {

#define FUZZ_CHECK(condition)               \
  do {                                      \
    if (!(condition)) __builtin_trap();     \
  } while (false)

// Runs body; a status exception is a refusal, anything else escapes.
template <class Body>
bool accepted(Body&& body) {
  try {
    body();
    return true;
  } catch (const vqerr::ExceptionBase& error) {
    FUZZ_CHECK(error.status.code < 0);
    return false;
  }
}

void checkBitfile(const vqfpx::Bitfile& bitfile) {
  FUZZ_CHECK(bitfile.getSignature().size() == 32);
  FUZZ_CHECK(bitfile.getControlRegisterOffset() != -1 && bitfile.getSignatureRegisterOffset() != -1);
  uint32_t number = 0;
  for (const vqfpx::NamedFifo& fifo : bitfile.getFifos()) {
    FUZZ_CHECK(fifo.getNumber() == number++);
    FUZZ_CHECK(fifo.hasAddresses());
    const uint32_t size = fifo.getDescriptor().type.sizeInBytes;
    FUZZ_CHECK(size != 0 && (size & (size - 1)) == 0);
    const vqfpx::NamedFifo* found = bitfile.findFifo(fifo.getName());
    FUZZ_CHECK(found == nullptr || found == &fifo);
  }
  vqfpx::ByteMessage message;
  nVQAPALS100::tStatus status;
  if (accepted([&] { vqfpx::CommonDataSerializer(bitfile, 0).serialize(message, status); })) {
    FUZZ_CHECK(message.size() == vqfpx::CommonDataSerializer::kMessageSize);
  }
  // The printed compilation results read again.
  accepted([&] { vqfpx::BitfileDmaInfo info(bitfile.getCompilationResults().c_str()); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the terminator leaves the allocation.
  auto text = std::make_unique<char[]>(size + 1);
  std::memcpy(text.get(), data, size);
  text[size] = '\0';

  std::unique_ptr<vqfpx::Bitfile> bitfile;
  if (accepted([&] { bitfile = std::make_unique<vqfpx::Bitfile>(text.get(), false, true); })) {
    checkBitfile(*bitfile);
    // Without decoding, the same text reads the same way.
    std::unique_ptr<vqfpx::Bitfile> undecoded;
    FUZZ_CHECK(accepted([&] { undecoded = std::make_unique<vqfpx::Bitfile>(text.get(), false, false); }));
    FUZZ_CHECK(undecoded->getStrippedContents() == bitfile->getStrippedContents());
    FUZZ_CHECK(undecoded->getDecodedBitstream().empty());
    accepted([&] { atomicfpxhal::BitfileTrx trx(text.get(), false, false); });

    auto manager = std::make_shared<vqfpx::HMBVirtualMemoryManager>(nullptr);
    accepted([&] { manager->configureForBitfile(bitfile->getCompilationResults(), bitfile->getSignature()); });
  }

  // The section readers on the raw text too.
  accepted([&] { vqfpx::BitfileDmaInfo info(text.get()); });
  // The host-memory reader only ever gets the bitfile's own printed section;
  // its parse errors leave as the parser's own exception.
  {
    auto manager = std::make_shared<vqfpx::HMBVirtualMemoryManager>(nullptr);
    try {
      accepted([&] { manager->configureForBitfile(text.get(), "00112233445566778899AABBCCDDEEFF"); });
    } catch (const rapidxml::parse_error&) {
    }
  }
  return 0;
}
