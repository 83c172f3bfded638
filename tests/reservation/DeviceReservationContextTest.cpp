// The reservation context (28) of device sessions over the simulated
// platform: which session stands behind it with and without a companion
// module.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession.h"
#include "reservation/ReservationHALImpl/CompositeReservationSession8415.h"
#include "reservation/ReservationHALImpl/ReservationSession.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"

namespace {

using vq8217hal::AcqDeviceSession;
using vq8217hal::makeSubsystemInstance;

// Checks which reservation session a device session hands out as context 28 over the simulated
// platform. options() builds the session option text from the simulator, and adds a companion
// module named module0 when one is asked for. reservation() fetches context 28 and casts it to the
// reservation interface. Each scoped block opens its own session. Without a companion the context
// is a plain, cached ReservationSession; with a companion it is one of two composite types, chosen
// by the companion's kind. Subsystem 3 throws instead.
constexpr uint32_t kReservation = 28;

class DeviceReservationContextTest : public vqtest::FpgaSimFixture {
 protected:
  std::string options(uint32_t companion = 0) {
    char members[2048];
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a void function and this one
    // returns a string.
    EXPECT_EQ(vqsim_sessionOptions(resourceName.c_str(), "uid-1", members, sizeof members), 0);
    std::string text = std::string("{") + members;
    // Zero means no companion, so the text holds only the session's own members.
    if (companion != 0) {
      char extra[2048];
      EXPECT_EQ(vqsim_addCompanion(companion, "module0", 9, extra, sizeof extra), 0);
      text += std::string(", ") + extra;
    }
    return text + "}";
  }
  static reservationhal::ReservationHALInterface* reservation(vq8217hal::DeviceSession& session) {
    return static_cast<reservationhal::ReservationHALInterface*>(session.getContext(kReservation, 0));
  }
};

TEST_F(DeviceReservationContextTest, TheContextIsBuiltOnceForTheCompanionThatIsPresent) {
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options().c_str());
    auto* plain = reservation(session);
    EXPECT_NE(dynamic_cast<reservationhal::ReservationSession*>(plain), nullptr);
    // Clearing the log lets the next lookup prove that the cached context is returned without
    // sending a request.
    vqsim_clearRequestLog();
    EXPECT_EQ(reservation(session), plain);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
  }
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options(VQSIM_COMPANION_LO_8277).c_str());
    EXPECT_NE(dynamic_cast<reservationhal::CompositeReservationSession*>(reservation(session)), nullptr);
  }
  // Removes the module0 added in the previous block before the next block adds another under that
  // name.
  ASSERT_EQ(vqsim_removeDevice("module0"), 0);
  {
    AcqDeviceSession session(makeSubsystemInstance(1, 0), options(VQSIM_COMPANION_AUX_SWITCH).c_str());
    // The log is cleared after construction, so the four requests counted below are sent when the
    // context is first fetched.
    vqsim_clearRequestLog();
    auto* composite = reservation(session);
    EXPECT_NE(dynamic_cast<vq8217hal::CompositeReservationSession8415*>(composite), nullptr);
    // Register and read the ID on the transceiver, read it again for the
    // composite, then attach on the module's file under it.
    ASSERT_EQ(vqsim_requestLogSize(), 4u);
    uint32_t code = 0;
    char path[512];
    uint8_t attach[24] = {};
    ASSERT_EQ(vqsim_requestLogEntry(3, &code, attach, sizeof attach, nullptr, nullptr), 0);
    EXPECT_EQ(code, 0x20550Fu);
    ASSERT_EQ(vqsim_requestLogPath(3, path, sizeof path), 0);
    EXPECT_NE(std::string(path).find("module0"), std::string::npos);
    uint32_t client = 0;
    composite->getReservationClientID(&client);
    uint32_t attachedClient = 0;
    // The attach request carries the client ID in bytes 12 to 15 of its input block.
    std::memcpy(&attachedClient, attach + 12, sizeof attachedClient);
    EXPECT_NE(client, 0u);
    EXPECT_EQ(client, attachedClient);
  }
  // "none" has no subsystem to describe.
  AcqDeviceSession none(makeSubsystemInstance(3, 0), options().c_str());
  EXPECT_THROW(none.getContext(kReservation, 0), std::runtime_error);
}

}  // namespace
