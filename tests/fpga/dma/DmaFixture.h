// The fixture of the DMA FIFO tests: the kit's proxy on the default device,
// the simulated DMA engine with one FIFO in each direction, and FIFOs made by
// the kit's FIFO factory.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/BitfileResources.h"
#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "fpga/atomicfpxddk/dma/Fifo.h"
#include "fpga/atomicfpxddk/dma/FifoFactory.h"
#include "proxies/requests_atomicfpxddk_fifo.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"
#include "vqsim_dma.h"

namespace vqtest {

namespace fiforequest = sdihal::requests::atomicfpxddk_fifo::layout;

// Builds a FIFO description named "fifo" followed by its number, with the given kind and type and
// a default of 1000 elements.
inline vqfpx::NamedFifo channel(uint32_t number, vqfpx::FifoKind kind, const vqfpx::Type& type,
                                uint32_t elements = 1000) {
  return vqfpx::NamedFifo("fifo" + std::to_string(number), vqfpx::FifoDescriptor(kind, type), number, elements, true,
                          "tag");
}

class DmaFixture : public KitFixture {
 protected:
  static constexpr uint32_t kUp = 0;    // target to host, U32
  static constexpr uint32_t kDown = 1;  // host to target, U32

  // Both FIFOs are declared in the engine before any case makes a FIFO. The factory is built over
  // a share of the kit's proxy.
  void SetUp() override {
    KitFixture::SetUp();
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kUp, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), kDown, VQSIM_DMA_HOST_TO_TARGET), 0);
    fifoInterface = proxy;
    factory = std::make_unique<vqfpx::FifoFactory>(fifoInterface);
  }
  // Drops the factory and this fixture's share of the proxy before the base fixture's teardown
  // runs.
  void TearDown() override {
    factory.reset();
    fifoInterface.reset();
    KitFixture::TearDown();
  }

  // Each FIFO is given the address of context, which FactoryTest finds at offset 0 of every logged
  // request.
  std::unique_ptr<vqfpx::Fifo> make(uint32_t number, vqfpx::FifoKind kind, const vqfpx::Type& type = vqfpx::TypeU32(),
                                    uint32_t elements = 1000) {
    return factory->createFifo(channel(number, kind, type, elements), &context, -1, -1);
  }
  std::unique_ptr<vqfpx::Fifo> up() { return make(kUp, vqfpx::FifoKind::kTargetToHost); }
  std::unique_ptr<vqfpx::Fifo> down() { return make(kDown, vqfpx::FifoKind::kHostToTarget); }

  // The check is an EXPECT, so a failed query is reported and the zeroed state is still returned.
  vqsim_DmaFifoState state(uint32_t fifo) const {
    vqsim_DmaFifoState result{};
    EXPECT_EQ(vqsim_dmaFifoState(resourceName.c_str(), fifo, &result), 0);
    return result;
  }
  // The values are fed as raw bytes: 4 bytes per value.
  void feed(uint32_t fifo, const std::vector<uint32_t>& values) const {
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), fifo, values.data(), values.size() * sizeof(uint32_t)), 0);
  }
  // The values first..first+count-1.
  static std::vector<uint32_t> counting(uint32_t first, size_t count) {
    std::vector<uint32_t> values(count);
    for (size_t i = 0; i < count; ++i) values[i] = first + static_cast<uint32_t>(i);
    return values;
  }
  // Reads up to maxValues values (1 << 20 by default, 4 MiB). Bytes beyond the last whole value
  // are cut off by the division.
  std::vector<uint32_t> drain(uint32_t fifo, size_t maxValues = 1 << 20) const {
    std::vector<uint32_t> values(maxValues);
    size_t size = 0;
    EXPECT_EQ(vqsim_dmaDrain(resourceName.c_str(), fifo, values.data(), values.size() * sizeof(uint32_t), &size), 0);
    values.resize(size / sizeof(uint32_t));
    return values;
  }
  // Requests of that code in the driver's log.
  static size_t requests(uint32_t code) {
    size_t count = 0;
    for (const LoggedRequest& request : loggedRequests()) count += request.code == code ? 1 : 0;
    return count;
  }

  // Only its address is used.
  int context = 0;  // the FPGA object the FIFOs belong to
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> fifoInterface;
  std::unique_ptr<vqfpx::FifoFactory> factory;
  const vqfpx::TypeU32 u32{};
  bool timedOut = false;
};

}  // namespace vqtest
