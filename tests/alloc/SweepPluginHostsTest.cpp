// The plug-in hosts and the RF platform family under allocation failure:
// VISA's PXI plug-in (initialized, a session opened on the device's PCI
// function, its memory written and read, closed, finalized), the
// instruction-framework target (opened, registers written and read, closed)
// and the RF platform family (opened, the device reserved for a firmware
// update, a revision programmed, a partition written and deleted, the
// reservation given back, closed). Every call refused for memory leaves the
// driver's state its steps leave and, made again, gives what that state
// gives; afterwards no session or device file is left open, and a replay
// gives what it gives on the state the run's steps left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_ifw.h"
#include "vq8217hal_rfplat.h"
#include "vq8217hal_visa.h"
#include "vqsim_ifw.h"
#include "vqsim_pci.h"
#include "vqsim_rfplat.h"

// (The sweep files are built as one unit: each keeps its names apart.)
namespace {
namespace pluginhosts {

using namespace vqtest::sweep;

// Fixture for the plug-in host sweeps: it adds to AllocationSweep only a count of the simulator's
// open PCI sessions on the fixture's resource.
class PluginHostSweep : public AllocationSweep {
 protected:
  uint32_t pciSessions() const {
    // The count starts at 99 rather than 0, so a failed query (which the EXPECT_EQ reports) cannot
    // pass a check that no session is open.
    uint32_t count = 99;
    EXPECT_EQ(vqsim_pciSessionCount(resourceName.c_str(), &count), 0);
    return count;
  }
};

// ---- VISA's PXI plug-in

TEST_F(PluginHostSweep, VisaSessionOnThePciFunction) {
  // The plug-in's codes: its allocation failure stands for -52000.
  const auto visaCode = [](int32_t code) { return code == VQPPI_ERROR_ALLOCATION ? kMemoryFull : code; };
  // Taken at the start of each run, so afterEach and the checks after a refused open compare the
  // open file count with that run's own start.
  size_t filesBefore = 0;
  Plan plan;
  // After every run, no PCI session and no extra device file may remain. A second finalize must be
  // refused as not set up, which shows that the run's own finalize, or a refused initialize, left
  // the plug-in uninitialized.
  plan.afterEach = [&] {
    EXPECT_EQ(pciSessions(), 0u) << "a PCI session stays open";
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
    EXPECT_EQ(HAL(PpiFinalizePlugin)(), VQPPI_ERROR_INVALID_SETUP) << "the plug-in stayed initialized";
  };
  plan.replay = [&] {
    // The replay runs the whole sequence once without stopping on errors and appends each return
    // code, count and read value to one string.
    std::string seen = "initialize " + std::to_string(HAL(PpiInitializePlugin)());
    uint64_t id = 0;
    uint32_t count = 0;
    seen += ", ids " + std::to_string(HAL(PpiGetDeviceIDs)(0, 1, &id, nullptr, &count)) + " " + std::to_string(count);
    vqPpiHandle session = nullptr;
    // The 64-bit id from PpiGetDeviceIDs is split into bits 32-63, 16-31 and 0-15. For example, id
    // 0x0000000A00010002 passes 10, 1 and 2.
    seen += ", open " + std::to_string(HAL(PpiOpen)(0, static_cast<uint32_t>(id >> 32), (id >> 16) & 0xFFFF,
                                                   id & 0xFFFF, &session));
    seen += ", sessions " + std::to_string(pciSessions());
    // This writes a different word at offset 0x100 than the run uses at 0x40, so the replay's
    // read-back shows its own write.
    const uint32_t written = 0x5EED0001;
    uint32_t read = 0;
    seen += ", write " + std::to_string(HAL(PpiBlockWrite)(session, 0, 0, 0x100, 4, 0, &written, 4, 0));
    seen += ", read " + std::to_string(HAL(PpiBlockRead)(session, 0, 0, 0x100, 4, 0, &read, 4, 0)) + " " +
            std::to_string(read);
    seen += ", close " + std::to_string(HAL(PpiClose)(session));
    seen += ", finalize " + std::to_string(HAL(PpiFinalizePlugin)());
    seen += ", sessions " + std::to_string(pciSessions());
    return seen;
  };
  sweep(
      "VISA plug-in",
      [&] {
        filesBefore = vqsim_openFileCount();
        // A refused initialize ends the run with nothing else called, leaving the plug-in
        // uninitialized.
        if (!succeeds("PpiInitializePlugin", [&] { return visaCode(HAL(PpiInitializePlugin)()); })) return;
        // The lambda is invoked at once so that its early returns, and an ASSERT_EQ failure (which
        // returns from the lambda), skip only to the finalize below. Every path past a successful
        // initialize is therefore finalized.
        [&] {
          uint64_t id = 0;
          uint32_t count = 0;
          if (!succeeds("PpiGetDeviceIDs",
                        [&] { return visaCode(HAL(PpiGetDeviceIDs)(0, 1, &id, nullptr, &count)); })) {
            return;
          }
          // Exactly one id is expected, since one was asked for.
          ASSERT_EQ(count, 1u);
          vqPpiHandle session = nullptr;
          // The second lambda is the open itself. The third holds a refused open to a null handle,
          // no driver session and no extra device file.
          const bool opened = succeeds(
              "PpiOpen",
              [&] {
                return visaCode(HAL(PpiOpen)(0, static_cast<uint32_t>(id >> 32), (id >> 16) & 0xFFFF, id & 0xFFFF,
                                             &session));
              },
              [&] {
                EXPECT_EQ(session, nullptr);
                EXPECT_EQ(pciSessions(), 0u) << "a refused open left its session open in the driver";
                EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused open left its device file open";
              });
          if (!opened) return;
          // A successful open leaves exactly one driver session.
          EXPECT_EQ(pciSessions(), 1u);
          const uint32_t written = 0xC0FFEE00;
          succeeds("PpiBlockWrite",
                   [&] { return visaCode(HAL(PpiBlockWrite)(session, 0, 0, 0x40, 4, 0, &written, 4, 0)); });
          uint32_t read = 0;
          succeeds("PpiBlockRead", [&] { return visaCode(HAL(PpiBlockRead)(session, 0, 0, 0x40, 4, 0, &read, 4, 0)); });
          // The read goes through the same session at the same offset, so it must give back the
          // word just written.
          EXPECT_EQ(read, written);
          uint16_t word = 0;
          uint64_t first = 0;
          uint64_t second = 0;
          succeeds("PpiGetSpaceInfo",
                   [&] { return visaCode(HAL(PpiGetSpaceInfo)(session, 0, &word, &first, &second)); });
          char name[256] = {};
          succeeds("PpiGetDeviceAttribute",
                   [&] { return visaCode(HAL(PpiGetDeviceAttribute)(session, VQPPI_ATTR_MODEL_NAME, name)); });
          // The first close must succeed and a second must be refused as an invalid object, so a
          // closed handle is no longer accepted.
          EXPECT_EQ(HAL(PpiClose)(session), 0);
          EXPECT_EQ(HAL(PpiClose)(session), VQPPI_ERROR_INVALID_OBJECT);
        }();
        // This runs whether or not the inner steps returned early, as long as initialize
        // succeeded.
        EXPECT_EQ(HAL(PpiFinalizePlugin)(), 0);
      },
      plan);
}

// ---- the instruction-framework target

TEST_F(PluginHostSweep, InstructionTargetRegisters) {
  // A JSON descriptor with the escaped device path, type 3 and instance 1; the replay reads type
  // and instance back through vqsim_ifwTarget.
  const std::string descriptor =
      "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\", \"type\": 3, \"instance\": 1}";
  size_t filesBefore = 0;
  Plan plan;
  plan.family = alloc::Family::kWithMalloc;
  plan.afterEach = [&] { EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a target's device file stays open"; };
  plan.replay = [&] {
    std::string seen;
    // One status record is shared by every call in the replay, so the string shows only the code
    // it holds after Close.
    vqtest::HostStatus status;
    vqIFW_TargetHandle target = HAL(vqIFW_Target_libvq8217hal_Open)(descriptor.c_str(), &status.record);
    const vqIFW_WriteRecord record{{0x20, 0x1234, ~0ull}};
    HAL(vqIFW_Target_libvq8217hal_Write)(target, record, false, 0, &status.record);
    uint64_t value = 0;
    HAL(vqIFW_Target_libvq8217hal_Read)(target, vqIFW_Location{{0x20, 0}}, &value, 0, &status.record);
    uint64_t registers[2] = {};
    // These are registers 0x30 and 0x38, which the run's WriteArray sets to 7 and 8. The replay
    // reads them straight from the simulator, so it shows what a run left there.
    vqsim_ifwReadRegister(resourceName.c_str(), 0x30, &registers[0]);
    vqsim_ifwReadRegister(resourceName.c_str(), 0x38, &registers[1]);
    HAL(vqIFW_Target_libvq8217hal_Close)(target, &status.record);
    uint8_t opened = 0;
    uint32_t type = 0;
    uint32_t instance = 0;
    vqsim_ifwTarget(resourceName.c_str(), &opened, &type, &instance);
    seen += "status " + std::to_string(status.code()) + ", read " + std::to_string(value) + ", registers " +
            std::to_string(registers[0]) + " " + std::to_string(registers[1]) + ", target " + std::to_string(opened) +
            " " + std::to_string(type) + " " + std::to_string(instance) + ", files " +
            std::to_string(vqsim_openFileCount() - filesBefore);
    return seen;
  };
  sweep(
      "instruction target",
      [&] {
        filesBefore = vqsim_openFileCount();
        vqIFW_TargetHandle target = nullptr;
        const bool opened = succeeds(
            "vqIFW_Target_libvq8217hal_Open",
            [&] {
              // codeOf runs the call with a status record and returns that record's code.
              const int32_t code = codeOf([&](vq8217hal_Status* s) {
                target = HAL(vqIFW_Target_libvq8217hal_Open)(descriptor.c_str(), s);
              });
              // A descriptor that cannot be parsed for want of memory is a
              // descriptor that does not parse.
              return code == -52005 && alloc::fired() ? kMemoryFull : code;
            },
            [&] {
              EXPECT_EQ(target, nullptr);
              EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused open left its device file open";
              // What the target needs is had before its file is opened: an
              // open refused for memory has opened no target in the driver.
              for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
                uint32_t code = 0;
                // The request log is walked entry by entry. The code checked is the same one the
                // last test injects as kOpenTarget.
                ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
                EXPECT_NE(code, 0x205A00u) << "a target opened in the driver, then refused for memory";
              }
            });
        if (!opened) return;
        // Writes 7 to 0x30 and 8 to 0x38; the reads below must return exactly these.
        const vqIFW_WriteRecord records[2] = {{{0x30, 7, ~0ull}}, {{0x38, 8, ~0ull}}};
        succeeds("vqIFW_Target_libvq8217hal_WriteArray", [&] {
          return codeOf([&](vq8217hal_Status* s) {
            // The const_cast is there because the call takes non-const pointers to the records.
            HAL(vqIFW_Target_libvq8217hal_WriteArray)(target, const_cast<vqIFW_WriteRecord*>(records), 2, false, 0, s);
          });
        });
        const vqIFW_Location locations[2] = {{{0x30, 0}}, {{0x38, 0}}};
        uint64_t values[2] = {};
        succeeds("vqIFW_Target_libvq8217hal_ReadArray", [&] {
          return codeOf([&](vq8217hal_Status* s) {
            HAL(vqIFW_Target_libvq8217hal_ReadArray)(target, const_cast<vqIFW_Location*>(locations), 2, values, 0, s);
          });
        });
        EXPECT_EQ(values[0], 7u);
        EXPECT_EQ(values[1], 8u);
        vqtest::HostStatus closed;
        HAL(vqIFW_Target_libvq8217hal_Close)(target, &closed.record);
        // As with the PCI session, the first close succeeds and the second must answer -52005.
        EXPECT_EQ(closed.code(), 0);
        vqtest::HostStatus again;
        HAL(vqIFW_Target_libvq8217hal_Close)(target, &again.record);
        EXPECT_EQ(again.code(), -52005) << "a closed target is refused";
      },
      plan);
}

// ---- the RF platform family

TEST_F(PluginHostSweep, PlatformReservationFirmwareAndPartition) {
  // The partition id every step uses. stored() reads it directly from the simulated flash, not
  // through the library.
  constexpr uint32_t kPartition = 0x61;
  const std::string options = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  const auto stored = [&] {
    char bytes[64] = {};
    size_t size = 0;
    uint32_t sequence = 0;
    vqsim_rfplatReadFlash(resourceName.c_str(), nullptr, kPartition, bytes, sizeof bytes, &size, &sequence);
    // The result is the bytes, then '#', then the sequence number, for example "sweep#3". The
    // replay keeps only the part before '#'.
    return std::string(bytes, size) + "#" + std::to_string(sequence);
  };
  const auto revision = [&] {
    uint32_t value = 0;
    uint32_t oldest = 0;
    vqsim_rfplatGetFirmwareRevision(resourceName.c_str(), 0, &value, &oldest);
    return std::to_string(value) + "/" + std::to_string(oldest);
  };
  size_t filesBefore = 0;
  Plan plan;
  plan.family = alloc::Family::kWithMalloc;
  plan.afterEach = [&] {
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a platform's device file stays open";
    EXPECT_EQ(vqsim_rfplatIsReserved(resourceName.c_str()), 0) << "the reservation stays";
  };
  // The replay opens, reserves and unreserves without programming or writing, then reads the
  // partition through the library and directly from the flash.
  plan.replay = [&] {
    void* platform = nullptr;
    std::string seen = "open " + std::to_string(HAL(rfplat_open)(options.c_str(), nullptr, &platform));
    seen += ", reserve " + std::to_string(HAL(rfplat_reserveDeviceForFirmwareUpdate)(platform));
    seen += ", reserved " + std::to_string(vqsim_rfplatIsReserved(resourceName.c_str()));
    seen += ", unreserve " + std::to_string(HAL(rfplat_unreserveDeviceAfterFirmwareUpdate)(platform));
    // (Sequence numbers and revisions move on from run to run.)
    int32_t size = 0;
    int32_t sequence = 0;
    seen += ", read " + std::to_string(HAL(rfplat_readPartition2)(platform, kPartition, nullptr, &size, "", &sequence));
    seen += " " + std::to_string(size) + ", flash '" + stored().substr(0, stored().find('#')) + "'";
    HAL(rfplat_close)(platform);
    seen += ", files " + std::to_string(vqsim_openFileCount() - filesBefore);
    return seen;
  };
  // Counted across all runs of the sweep, so each run programs a revision that differs from every
  // earlier run's.
  int turn = 0;
  sweep(
      "RF platform",
      [&] {
        filesBefore = vqsim_openFileCount();
        void* platform = nullptr;
        const bool opened = succeeds(
            "rfplat_open",
            [&] {
              const int32_t code = HAL(rfplat_open)(options.c_str(), nullptr, &platform);
              // -52005 counts as memory full only if an allocation failure was injected during the
              // call; otherwise the code passes through unchanged.
              return code == -52005 && alloc::fired() ? kMemoryFull : code;
            },
            [&] {
              EXPECT_EQ(platform, nullptr);
              EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused open left its device file open";
            });
        if (!opened) return;
        // Invoked at once so that a refused reserve returns only to the close below, and every
        // successful open is closed.
        [&] {
          if (!succeeds(
                  "rfplat_reserveDeviceForFirmwareUpdate",
                  [&] { return HAL(rfplat_reserveDeviceForFirmwareUpdate)(platform); },
                  [&] { EXPECT_EQ(vqsim_rfplatIsReserved(resourceName.c_str()), 0) << "a refused reserve reserved"; })) {
            return;
          }
          // Each run programs its own revision, so that a refused one shows.
          const uint32_t next = 0x02000000u + static_cast<uint32_t>(++turn);
          // The revision is taken before programming, so a refused programming can be shown to
          // have left it unchanged.
          const std::string before = revision();
          succeeds(
              "rfplat_programFirmwareRevisions",
              [&] { return HAL(rfplat_programFirmwareRevisions)(platform, "", "", next, 1); },
              [&] { EXPECT_EQ(revision(), before) << "a refused programming changed the revision"; });
          // Checked after the step, the revision must be this run's value with oldest 1.
          EXPECT_EQ(revision(), std::to_string(next) + "/1");
          // A partition written and deleted again: each refused step leaves the
          // flash and its sequence number as they were.
          for (const bool write : {true, false}) {
            const std::string flashBefore = stored();
            int32_t sequence = 0;
            int32_t size = 0;
            succeeds(write ? "rfplat_writePartition2" : "rfplat_deletePartition2", [&] {
              // The read comes first so that sequence holds the partition's current sequence
              // number, which the write or delete is then given.
              int32_t code = HAL(rfplat_readPartition2)(platform, kPartition, nullptr, &size, "", &sequence);
              if (code == -52006) code = 0;  // nothing stored yet
              // A refused read is returned as the step's own result, so the step counts as refused
              // before anything is written.
              if (code != 0) return code;
              return write ? HAL(rfplat_writePartition2)(platform, kPartition, "sweep", 5, true, "", &sequence)
                           : HAL(rfplat_deletePartition2)(platform, kPartition, "", &sequence);
            }, [&] { EXPECT_EQ(stored(), flashBefore) << "a refused step changed the flash"; });
          }
          // Reserve and unreserve pair up on every path past a successful reserve, which afterEach
          // checks.
          succeeds("rfplat_unreserveDeviceAfterFirmwareUpdate",
                   [&] { return HAL(rfplat_unreserveDeviceAfterFirmwareUpdate)(platform); });
        }();
        // Reached after any successful open, whether or not the reserve was refused.
        HAL(rfplat_close)(platform);
      },
      plan);
}

// The request for the session or the target an open asks for failing: the
// open fails and leaves no session, target handle or device file behind;
// made again with the driver willing, it succeeds.
TEST_F(PluginHostSweep, OpensWhoseRequestFails) {
  // These request codes are made to fail with EIO through vqsim_injectErrno; passing 0 afterwards
  // lets them through again.
  constexpr uint32_t kOpenSession = 0x80208500;
  constexpr uint32_t kOpenTarget = 0x00205A00;
  const size_t filesBefore = vqsim_openFileCount();

  ASSERT_EQ(HAL(PpiInitializePlugin)(), 0);
  uint64_t id = 0;
  uint32_t count = 0;
  ASSERT_EQ(HAL(PpiGetDeviceIDs)(0, 1, &id, nullptr, &count), 0);
  const auto open = [&](vqPpiHandle* session) {
    return HAL(PpiOpen)(0, static_cast<uint32_t>(id >> 32), (id >> 16) & 0xFFFF, id & 0xFFFF, session);
  };
  ASSERT_EQ(vqsim_injectErrno(kOpenSession, EIO), 0);
  // The handle is preset to its own address, a non-null value, so the next check shows that the
  // failed open wrote null.
  vqPpiHandle session = &session;
  EXPECT_LT(open(&session), 0);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(pciSessions(), 0u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  ASSERT_EQ(vqsim_injectErrno(kOpenSession, 0), 0);
  // With the injection cleared, the same open must succeed and register one session.
  EXPECT_EQ(open(&session), 0);
  EXPECT_EQ(pciSessions(), 1u);
  EXPECT_EQ(HAL(PpiFinalizePlugin)(), 0) << "the last finalization closes the session";
  EXPECT_EQ(pciSessions(), 0u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);

  // This descriptor has only the device path, without the type and instance the sweep passes.
  const std::string descriptor = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  ASSERT_EQ(vqsim_injectErrno(kOpenTarget, EIO), 0);
  vqtest::HostStatus refused;
  EXPECT_EQ(HAL(vqIFW_Target_libvq8217hal_Open)(descriptor.c_str(), &refused.record), nullptr);
  EXPECT_LT(refused.code(), 0);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  ASSERT_EQ(vqsim_injectErrno(kOpenTarget, 0), 0);
  vqtest::HostStatus status;
  vqIFW_TargetHandle target = HAL(vqIFW_Target_libvq8217hal_Open)(descriptor.c_str(), &status.record);
  // If no target is returned, the status text is printed.
  ASSERT_NE(target, nullptr) << status.text();
  HAL(vqIFW_Target_libvq8217hal_Close)(target, &status.record);
  EXPECT_EQ(status.code(), 0);
  // After the close, the device file count must be back to where it was before the test.
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

}  // namespace pluginhosts
}  // namespace
