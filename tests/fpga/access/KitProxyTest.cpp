// The FPGA-access kit's kernel proxy: open for its lifetime, its class tree,
// and the one request without status. (Every other request's blocks are
// checked by the generated layout tests.)
#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "tests/fpga/support/KitFixture.h"

namespace {

using vqtest::KitProxy;

class KitProxyTest : public vqtest::KitFixture {};

TEST_F(KitProxyTest, OpenForItsLifetime) {
  const size_t before = vqsim_openFileCount();
  {
    KitProxy second(devicePath.c_str());
    EXPECT_TRUE(second.isOpen());
    EXPECT_EQ(vqsim_openFileCount(), before + 1);
  }
  EXPECT_EQ(vqsim_openFileCount(), before);
}

TEST_F(KitProxyTest, AFailedOpenThrowsItsStatus) {
  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), EACCES), 0);
  const size_t before = vqsim_openFileCount();
  try {
    KitProxy failing(devicePath.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const vqerr::Exception& error) {
    EXPECT_LT(error.status.code, 0);
    EXPECT_NE(std::string(error.status.text()).find("\"file\""), std::string::npos);
  }
  EXPECT_EQ(vqsim_openFileCount(), before);

  // Built while another exception unwinds (in a destructor), the failure is
  // not thrown: the proxy exists, closed.
  struct BuildsOnUnwind {
    const std::string& path;
    ~BuildsOnUnwind() {
      KitProxy late(path.c_str());
      EXPECT_FALSE(late.isOpen());
    }
  };
  try {
    BuildsOnUnwind guard{devicePath};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(vqsim_openFileCount(), before);
}

TEST_F(KitProxyTest, SubInterfacesKeepTheProxyOpen) {
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> io = proxy;
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk> kit = proxy;
  const size_t open = vqsim_openFileCount();
  proxy.reset();
  EXPECT_EQ(vqsim_openFileCount(), open);
  nVQAPALS100::tStatus status;
  setReg(0x40, 0xCAFE);
  EXPECT_EQ(io->read32(0x40, status), 0xCAFEu);
  io.reset();
  kit.reset();
  EXPECT_EQ(vqsim_openFileCount(), open - 1);
}

TEST_F(KitProxyTest, SessionCloseCarriesNoStatus) {
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_configuration> configuration = proxy;
  configuration->notifySessionClose(0x1122334455667788u, 1);
  auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, 0x4020830Bu);
  ASSERT_EQ(requests[0].input.size(), 16u);
  EXPECT_EQ(requests[0].field<uint64_t>(0), 0x1122334455667788u);
  EXPECT_EQ(requests[0].field<uint8_t>(8), 1);
  EXPECT_EQ(requests[0].field<uint64_t>(8), 1u);  // the padding is zero
  EXPECT_EQ(requests[0].outSize, 0u);

  // A failing transport is ignored: nothing to report, nothing thrown.
  ASSERT_EQ(vqsim_injectErrno(0x4020830Bu, EIO), 0);
  configuration->notifySessionClose(7, 0);
  EXPECT_EQ(vqtest::loggedRequests().size(), 2u);
}

TEST_F(KitProxyTest, ProxyStatusesNameTheKitHeader) {
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> io = proxy;
  ASSERT_EQ(vqsim_setKernelStatus(0x80208316u, -4711), 0);
  nVQAPALS100::tStatus status;
  (void)io->read32(0x10, status);
  EXPECT_EQ(status.code, -4711);
  EXPECT_STREQ(status.component, "vq8217hal");
  EXPECT_STREQ(status.file, "apal_vq8217k/tInterfaceProxy_atomicfpxddktrx");
  EXPECT_EQ(status.line, 394u);
}

TEST_F(KitProxyTest, TheSimulatedFpgaRegisters) {
  constexpr uint32_t kControl = 0x8000;
  constexpr uint32_t kIrqStatus = 0x8004;
  ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), kControl, kIrqStatus), 0);
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_io> io = proxy;
  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_irq> irq = proxy;
  nVQAPALS100::tStatus status;

  // The start sequence moves the run state; error bits stay as they are.
  setReg(kControl, 0x13);
  for (const uint32_t value : {4u, 0u, 2u}) {
    io->write32(kControl, value, status);
  }
  EXPECT_EQ(io->read32(kControl, status), 0x12u);
  io->write32(kControl, 4, status);
  EXPECT_EQ(reg(kControl), 0x10u);

  // Interrupt lines: read at the status register, cleared by writing ones.
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 0x7), 0);
  EXPECT_EQ(io->read32(kIrqStatus, status), 0x7u);
  uint8_t timedOut = 9;
  EXPECT_EQ(irq->waitOnIrqs(0x6, 1000, &timedOut, status), 0x6u);
  EXPECT_EQ(timedOut, 0);
  io->write32(kIrqStatus, 0x5, status);
  EXPECT_EQ(io->read32(kIrqStatus, status), 0x2u);
  EXPECT_EQ(irq->waitOnIrqs(0x1, 1000, &timedOut, status), 0u);
  EXPECT_EQ(timedOut, 1);  // answered at once
  EXPECT_EQ(status.code, 0);

  // Block transfers: four bytes per register, a partial last one included.
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  setReg(0x104, 0xAABBCCDD);
  io->writeBlock(0x100, const_cast<uint8_t*>(bytes), sizeof bytes, 4, 0, status);
  EXPECT_EQ(reg(0x100), 0x04030201u);
  EXPECT_EQ(reg(0x104), 0xAABB0605u);
  io->writeBlock(0x200, nullptr, 4, 4, 0, status);
  EXPECT_EQ(status.code, -52005);
}

}  // namespace
