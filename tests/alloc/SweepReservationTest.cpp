// The reservation family under allocation failure and under refusals of one
// device's driver part-way through a composite's call: the composites over
// the transceiver and the 8277 LO module, and over the transceiver and the
// switch module. A call refused for memory holds no policy on either device,
// and made again succeeds; a composite call whose module part the module's
// driver refuses gives the transceiver's part up again where the composite
// promises it (reserve, reserveCache). A replay on a fresh device session
// resolves, reserves, lists and describes the state the run's steps left:
// its sessions closed, the state a run without a failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_device.h"
#include "vq8217hal_reservation.h"
#include "vqsim.h"
#include "vqsim_reservation.h"

namespace {

using namespace vqtest::sweep;

constexpr int32_t kHeldByAnother = -1074097852;
constexpr uint32_t kReserve = 0x205507;
constexpr uint32_t kReserveCache = 0x20550C;

// A device's policies that a test looks at, by descriptor.
struct Watched {
  std::string device;
  std::vector<const char*> descriptors;
};

class ReservationAllocationSweep : public AllocationSweep {
 protected:
  // The options with the companion module of that kind (added once per test).
  std::string optionsWith(uint32_t kind, const char* name, uint32_t bus) {
    char members[2048] = {};
    const int32_t added = vqsim_addCompanion(kind, name, bus, members, sizeof members);
    if (added == 0) companions_[name] = members;
    EXPECT_TRUE(added == 0 || added == -EEXIST) << added;
    return options.substr(0, options.size() - 1) + ", " + companions_[name] + "}";
  }

  // A second host session on the transceiver alone (no bitfile, so no FPGA
  // session): another reservation client of the same device.
  std::string otherClientOptions() const {
    return "{\"resourceName\": \"" + resourceName + "\", \"deviceInterfacePath\": \"" + jsonEscaped(devicePath) +
           "\", \"sessionUID\": \"other\"}";
  }

  // Who holds each watched policy: "-" free, "me" the client, "other" anyone else.
  static std::string holders(const std::vector<Watched>& devices, uint32_t me) {
    std::string text;
    for (const Watched& device : devices) {
      for (const char* descriptor : device.descriptors) {
        uint32_t client = 0;
        EXPECT_EQ(vqsim_reservationHolder(device.device.c_str(), descriptor, &client), 0) << descriptor;
        text += std::string(descriptor) + "=" + (client == 0 ? "-" : client == me ? "me" : "other") + " ";
      }
    }
    return text;
  }

  static void* reservationOf(void* context) {
    void* handle = nullptr;
    if (context == nullptr) return nullptr;
    EXPECT_EQ(HAL(reservation_open)("sweep", context, &handle), 0);
    return handle;
  }

  // A policy token, or 0 when the look-up was refused for good.
  static uint32_t policy(void* reservation, const char* descriptor) {
    uint32_t token = 0;
    succeeds(descriptor, [&] {
      return HAL(reservation_findReservationPolicyID)(reservation, descriptor, std::strlen(descriptor), &token);
    });
    return token;
  }

  // Resolves, lists, reserves and describes on a fresh session of the
  // composite: what a host sees.
  std::string replayComposite(const std::string& withModule, const std::vector<const char*>& descriptors,
                              const std::vector<Watched>& watched) {
    std::string text;
    void* device = nullptr;
    EXPECT_EQ(HAL(device_open)(withModule.c_str(), "ai/0", &device), 0);
    if (device == nullptr) return "no device";
    void* context = nullptr;
    EXPECT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_RESERVATION, 0, &context), 0);
    void* reservation = reservationOf(context);
    std::vector<uint32_t> tokens;
    for (const char* descriptor : descriptors) {
      uint32_t token = 0;
      EXPECT_EQ(HAL(reservation_findReservationPolicyID)(reservation, descriptor, std::strlen(descriptor), &token), 0);
      tokens.push_back(token);
      text += std::string(descriptor) + ":" + std::to_string(token) + " ";
    }
    uint32_t client = 0;
    EXPECT_EQ(HAL(reservation_getReservationClientID)(reservation, &client), 0);
    std::vector<int32_t> dirty(tokens.size(), 7);
    uint64_t info = 0;
    EXPECT_EQ(HAL(reservation_reserve)(reservation, tokens.size(), tokens.data(), dirty.data(), &info), 0);
    text += "dirty";
    for (const int32_t flag : dirty) text += " " + std::to_string(flag);
    text += "; " + holders(watched, client);
    for (const uint32_t token : tokens) {
      char name[64] = {};
      uint64_t size = sizeof name;
      EXPECT_EQ(HAL(reservation_findReservationPolicyIDDescriptor)(reservation, token, name, &size), 0);
      text += std::string(name, size) + "|";
    }
    EXPECT_EQ(HAL(reservation_release)(reservation, tokens.size(), tokens.data()), 0);
    text += "; " + holders(watched, client);
    HAL(device_close)(device);
    text += "; closed " + holders(watched, client);
    return text;
  }

  std::map<std::string, std::string> companions_;
};

// The reservations of one client on both devices: each call that changes
// what is held, reserved, cached or recorded, with memory failing at each of
// its allocations in turn. A reservation refused for memory holds nothing on
// the module, and on the transceiver nothing or, when memory ran out once the
// transceiver had reserved, the transceiver's whole part; one refused by the transceiver's driver (a policy that another client
// holds) names that client, whose descriptor the composite then finds once.
TEST_F(ReservationAllocationSweep, CompositeOverTheLOModule) {
  // The module is added at each sequence's start: the sweep's first run
  // starts on a reset simulator.
  const auto withLO = [&] { return optionsWith(VQSIM_COMPANION_LO_8277, "sweepLO", 9); };
  const std::vector<Watched> watched{{resourceName, {"LO Switch", "RF Path", "RF In Switch", "RF Out Switch"}},
                                     {"sweepLO", {"LO Switch", "LO Out Switch"}}};
  const std::string otherOptions = otherClientOptions();
  Plan plan;
  plan.replay = [&] {
    return replayComposite(withLO(), {"LO Switch", "RF In Switch", "LO Out Switch"}, watched);
  };
  sweep(
      "composite reservation over the LO module",
      [&] {
        const std::string moduleOptions = withLO();
        void* device = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(moduleOptions.c_str(), "ai/0", &device); });
        void* other = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(otherOptions.c_str(), "ai/0", &other); });
        if (device == nullptr || other == nullptr) {
          HAL(device_close)(other);
          HAL(device_close)(device);
          return;
        }
        void* reservation = reservationOf(contextOf(device, DEVICE_CONTEXT_RESERVATION));
        void* competitor = reservationOf(contextOf(other, DEVICE_CONTEXT_RESERVATION));
        [&] {
          if (reservation == nullptr || competitor == nullptr) return;
          uint32_t me = 0;
          ASSERT_EQ(HAL(reservation_getReservationClientID)(reservation, &me), 0);
          const auto nothingHeld = [&] {
            EXPECT_EQ(holders(watched, me).find("=me"), std::string::npos) << holders(watched, me);
          };
          const auto nothingOrTheTransceiversPart = [&](std::string part) {
            return [&, part] {
              const std::string held = holders(watched, me);
              if (held.find("=me") != std::string::npos) {
                EXPECT_EQ(held, part);
              }
            };
          };

          const uint32_t lo = policy(reservation, "LO Switch");
          const uint32_t path = policy(reservation, "RF Path");
          const uint32_t in = policy(reservation, "RF In Switch");
          const uint32_t out = policy(reservation, "RF Out Switch");
          const uint32_t loOut = policy(reservation, "LO Out Switch");
          uint32_t acq = 0;
          succeeds("reservation_findDeviceActivityContextID",
                   [&] { return HAL(reservation_findDeviceActivityContextID)(reservation, "acq", 3, &acq); });
          ASSERT_TRUE(lo != 0 && path != 0 && in != 0 && out != 0 && loOut != 0 && acq != 0);
          uint64_t children = 0;
          succeeds("reservation_getNumOfReservableChildIDs",
                   [&] { return HAL(reservation_getNumOfReservableChildIDs)(reservation, path, &children); });
          EXPECT_EQ(children, 2u);
          uint32_t childTokens[2] = {};
          uint64_t capacity = 2;
          succeeds("reservation_findReservableChildIDs",
                   [&] { return HAL(reservation_findReservableChildIDs)(reservation, path, &capacity, childTokens); });
          EXPECT_EQ(childTokens[0], std::min(in, out));
          EXPECT_EQ(childTokens[1], std::max(in, out));

          // Another client holds the transceiver's LO switch: the composite's
          // reservation is refused by the transceiver's driver and names it.
          uint32_t otherLO = 0;
          succeeds("reservation_findReservationPolicyID", [&] {
            return HAL(reservation_findReservationPolicyID)(competitor, "LO Switch", 9, &otherLO);
          });
          int32_t otherDirty = 0;
          uint64_t otherInfo = 0;
          succeeds("reservation_reserve",
                   [&] { return HAL(reservation_reserve)(competitor, 1, &otherLO, &otherDirty, &otherInfo); });
          uint32_t holder = 0;
          for (bool again = true; again;) {
            int32_t dirty[2] = {};
            uint64_t info = 0;
            const uint32_t wanted[2] = {lo, loOut};
            const int32_t code = HAL(reservation_reserve)(reservation, 2, wanted, dirty, &info);
            nothingHeld();
            again = memoryFailure(code);
            if (!again) {
              EXPECT_EQ(code, kHeldByAnother);
              EXPECT_EQ(static_cast<uint32_t>(info), lo) << "the error names the composite's token";
              holder = static_cast<uint32_t>(info >> 32);
            }
          }
          char name[512] = {};
          uint64_t size = sizeof name;
          succeeds("reservation_findReservationClientIDDescriptor", [&] {
            size = sizeof name;
            return HAL(reservation_findReservationClientIDDescriptor)(reservation, holder, name, &size);
          });
          EXPECT_NE(std::string(name, size).find("other"), std::string::npos) << std::string(name, size);
          // Found once: the record of the holder is gone.
          EXPECT_EQ(HAL(reservation_findReservationClientIDDescriptor)(reservation, holder, name, &size), -1074097800);
          succeeds("reservation_release", [&] { return HAL(reservation_release)(competitor, 1, &otherLO); });

          const uint32_t wanted[3] = {lo, loOut, in};
          int32_t dirty[3] = {};
          uint64_t info = 0;
          if (succeeds(
                  "reservation_reserve",
                  [&] { return HAL(reservation_reserve)(reservation, 3, wanted, dirty, &info); },
                  nothingOrTheTransceiversPart(
                      "LO Switch=me RF Path=- RF In Switch=me RF Out Switch=- LO Switch=- LO Out Switch=- "))) {
            EXPECT_EQ(holders(watched, me),
                      "LO Switch=me RF Path=- RF In Switch=me RF Out Switch=- LO Switch=me LO Out Switch=me ");
          }
          succeeds("reservation_release", [&] { return HAL(reservation_release)(reservation, 3, wanted); });
          nothingHeld();

          const uint32_t cached[2] = {lo, path};
          succeeds("reservation_setReservationCache",
                   [&] { return HAL(reservation_setReservationCache)(reservation, 2, cached); });
          int32_t cacheDirty = 7;
          if (succeeds(
                  "reservation_reserveCache",
                  [&] { return HAL(reservation_reserveCache)(reservation, &cacheDirty, &info); }, nothingHeld)) {
            EXPECT_EQ(holders(watched, me),
                      "LO Switch=me RF Path=me RF In Switch=- RF Out Switch=- LO Switch=me LO Out Switch=- ");
          }
          succeeds("reservation_releaseCache", [&] { return HAL(reservation_releaseCache)(reservation); });
          nothingHeld();

          succeeds("reservation_reserve", [&] { return HAL(reservation_reserve)(reservation, 1, &lo, dirty, &info); });
          succeeds("reservation_deferReleaseUntilIdle",
                   [&] { return HAL(reservation_deferReleaseUntilIdle)(reservation, acq, 1, &lo); });
          nothingHeld();
          succeeds("reservation_reserveCache",
                   [&] { return HAL(reservation_reserveCache)(reservation, &cacheDirty, &info); });
          succeeds("reservation_deferReleaseCacheUntilIdle",
                   [&] { return HAL(reservation_deferReleaseCacheUntilIdle)(reservation, acq); });
          nothingHeld();
          succeeds("reservation_setIsListModeActive",
                   [&] { return HAL(reservation_setIsListModeActive)(reservation, true); });
          succeeds("reservation_releaseIdleResources",
                   [&] { return HAL(reservation_releaseIdleResources)(reservation); });
        }();
        HAL(device_close)(other);
        HAL(device_close)(device);
      },
      plan);
}

// The same over the switch module, which is asked only about its named
// resources; children of a module parent are the module's.
TEST_F(ReservationAllocationSweep, CompositeOverTheSwitchModule) {
  const auto withSwitch = [&] { return optionsWith(VQSIM_COMPANION_AUX_SWITCH, "sweepSwitch", 10); };
  const std::vector<Watched> watched{{resourceName, {"LO Switch", "IF0 Switch"}},
                                     {"sweepSwitch", {"IF0 Switch", "Aux0 Switch 1", "Aux0 DSA 2"}}};
  Plan plan;
  plan.replay = [&] {
    return replayComposite(withSwitch(), {"IF0 Switch", "Aux0 DSA 2", "LO Switch"}, watched);
  };
  sweep(
      "composite reservation over the switch module",
      [&] {
        const std::string moduleOptions = withSwitch();
        void* device = nullptr;
        succeeds("device_open", [&] { return HAL(device_open)(moduleOptions.c_str(), "ai/0", &device); });
        if (device == nullptr) return;
        void* reservation = reservationOf(contextOf(device, DEVICE_CONTEXT_RESERVATION));
        [&] {
          if (reservation == nullptr) return;
          uint32_t me = 0;
          ASSERT_EQ(HAL(reservation_getReservationClientID)(reservation, &me), 0);
          const auto nothingHeld = [&] {
            EXPECT_EQ(holders(watched, me).find("=me"), std::string::npos) << holders(watched, me);
          };
          const auto nothingOrTheTransceiversPart = [&](std::string part) {
            return [&, part] {
              const std::string held = holders(watched, me);
              if (held.find("=me") != std::string::npos) {
                EXPECT_EQ(held, part);
              }
            };
          };
          const uint32_t if0 = policy(reservation, "IF0 Switch");
          const uint32_t aux1 = policy(reservation, "Aux0 Switch 1");
          const uint32_t dsa2 = policy(reservation, "Aux0 DSA 2");
          const uint32_t lo = policy(reservation, "LO Switch");
          uint32_t acq = 0;
          succeeds("reservation_findDeviceActivityContextID",
                   [&] { return HAL(reservation_findDeviceActivityContextID)(reservation, "acq", 3, &acq); });
          ASSERT_TRUE(if0 != 0 && aux1 != 0 && dsa2 != 0 && lo != 0 && acq != 0);

          const uint32_t wanted[4] = {if0, aux1, dsa2, lo};
          int32_t dirty[4] = {};
          uint64_t info = 0;
          if (succeeds(
                  "reservation_reserve",
                  [&] { return HAL(reservation_reserve)(reservation, 4, wanted, dirty, &info); },
                  nothingOrTheTransceiversPart("LO Switch=me IF0 Switch=me IF0 Switch=- Aux0 Switch 1=- Aux0 DSA 2=- "))) {
            EXPECT_EQ(holders(watched, me), "LO Switch=me IF0 Switch=me IF0 Switch=me Aux0 Switch 1=me Aux0 DSA 2=me ");
          }
          succeeds("reservation_release", [&] { return HAL(reservation_release)(reservation, 4, wanted); });
          nothingHeld();
          succeeds("reservation_setReservationCache",
                   [&] { return HAL(reservation_setReservationCache)(reservation, 2, wanted); });
          int32_t cacheDirty = 7;
          succeeds("reservation_reserveCache",
                   [&] { return HAL(reservation_reserveCache)(reservation, &cacheDirty, &info); }, nothingHeld);
          succeeds("reservation_deferReleaseCacheUntilIdle",
                   [&] { return HAL(reservation_deferReleaseCacheUntilIdle)(reservation, acq); });
          nothingHeld();
          succeeds("reservation_reserve", [&] { return HAL(reservation_reserve)(reservation, 2, wanted, dirty, &info); },
                   nothingOrTheTransceiversPart("LO Switch=- IF0 Switch=me IF0 Switch=- Aux0 Switch 1=- Aux0 DSA 2=- "));
          succeeds("reservation_deferReleaseUntilIdle",
                   [&] { return HAL(reservation_deferReleaseUntilIdle)(reservation, acq, 2, wanted); });
          nothingHeld();
        }();
        HAL(device_close)(device);
      },
      plan);
}

// The module's driver refuses the module's part of a reservation (a policy
// that another client holds there, as its driver answers it): the
// transceiver's part is given up again and the error names the composite's
// token; the same for the reservation cache. A refused release leaves the
// transceiver's part released, as the composite describes it, and the
// release made again frees the rest.
TEST_F(ReservationAllocationSweep, ModuleRefusalsPartWayThroughACompositeCall) {
  resetSimulator();
  const std::string withLO = optionsWith(VQSIM_COMPANION_LO_8277, "sweepLO", 9);
  const std::vector<Watched> watched{{resourceName, {"LO Switch", "RF Path"}},
                                     {"sweepLO", {"LO Switch", "LO Out Switch"}}};
  void* device = nullptr;
  ASSERT_EQ(HAL(device_open)(withLO.c_str(), "ai/0", &device), 0);
  void* context = nullptr;
  ASSERT_EQ(HAL(device_getContext)(device, DEVICE_CONTEXT_RESERVATION, 0, &context), 0);
  void* reservation = reservationOf(context);
  uint32_t me = 0;
  ASSERT_EQ(HAL(reservation_getReservationClientID)(reservation, &me), 0);
  const uint32_t lo = policy(reservation, "LO Switch");
  const uint32_t path = policy(reservation, "RF Path");
  const uint32_t loOut = policy(reservation, "LO Out Switch");
  const uint32_t moduleLO = 101;  // the module's first policy

  // The module's answer to the second request with that code: refused,
  // naming its own policy and a holder.
  const auto refuseSecond = [](uint32_t code, const std::vector<uint8_t>& block) {
    ASSERT_EQ(vqsim_queueReplyWithPointees(code, nullptr, 0, nullptr, 0), 0);
    ASSERT_EQ(vqsim_queueReply(code, block.data(), block.size()), 0);
  };
  const uint64_t moduleInfo = (uint64_t{0x4242} << 32) | moduleLO;
  std::vector<uint8_t> reserveBlock(12);
  std::memcpy(reserveBlock.data(), &moduleInfo, 8);
  std::memcpy(reserveBlock.data() + 8, &kHeldByAnother, 4);
  refuseSecond(kReserve, reserveBlock);
  const uint32_t wanted[3] = {lo, path, loOut};
  int32_t dirty[3] = {};
  uint64_t info = 0;
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(HAL(reservation_reserve)(reservation, 3, wanted, dirty, &info), kHeldByAnother);
  EXPECT_EQ(holders(watched, me), "LO Switch=- RF Path=- LO Switch=- LO Out Switch=- ");
  EXPECT_EQ(info, (uint64_t{0x4242} << 32) | lo) << "the module's policy named by the composite's token";
  // Both devices were asked, and the transceiver's part given up once.
  std::vector<uint32_t> codes;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x205511, 0x205511, kReserve, kReserve, 0x205508}));
  // Made again, the reservation goes through on both.
  EXPECT_EQ(HAL(reservation_reserve)(reservation, 3, wanted, dirty, &info), 0);
  EXPECT_EQ(holders(watched, me), "LO Switch=me RF Path=me LO Switch=me LO Out Switch=me ");
  EXPECT_EQ(HAL(reservation_release)(reservation, 3, wanted), 0);

  // The cache: the module's part refused, the transceiver's cache released.
  EXPECT_EQ(HAL(reservation_setReservationCache)(reservation, 3, wanted), 0);
  std::vector<uint8_t> cacheBlock(16);
  const int32_t clean = 0;
  std::memcpy(cacheBlock.data(), &clean, 4);
  std::memcpy(cacheBlock.data() + 4, &moduleInfo, 8);
  std::memcpy(cacheBlock.data() + 12, &kHeldByAnother, 4);
  refuseSecond(kReserveCache, cacheBlock);
  int32_t cacheDirty = 7;
  EXPECT_EQ(HAL(reservation_reserveCache)(reservation, &cacheDirty, &info), kHeldByAnother);
  EXPECT_EQ(holders(watched, me), "LO Switch=- RF Path=- LO Switch=- LO Out Switch=- ");
  EXPECT_EQ(static_cast<uint32_t>(info), lo);
  EXPECT_EQ(HAL(reservation_reserveCache)(reservation, &cacheDirty, &info), 0);
  EXPECT_EQ(holders(watched, me), "LO Switch=me RF Path=me LO Switch=me LO Out Switch=me ");

  // A release the module's driver refuses: the transceiver's part is free,
  // the module's still held, until the release is made again.
  EXPECT_EQ(HAL(reservation_releaseCache)(reservation), 0);
  EXPECT_EQ(HAL(reservation_reserve)(reservation, 3, wanted, dirty, &info), 0);
  const int32_t refused = -52010;
  std::vector<uint8_t> releaseBlock(4);
  std::memcpy(releaseBlock.data(), &refused, 4);
  refuseSecond(0x205508, releaseBlock);
  EXPECT_EQ(HAL(reservation_release)(reservation, 3, wanted), refused);
  EXPECT_EQ(holders(watched, me), "LO Switch=- RF Path=- LO Switch=me LO Out Switch=me ");
  EXPECT_EQ(HAL(reservation_release)(reservation, 3, wanted), 0);
  EXPECT_EQ(holders(watched, me), "LO Switch=- RF Path=- LO Switch=- LO Out Switch=- ");
  HAL(device_close)(device);
  for (size_t i = 0; i < vqsim_failureCount(); ++i) {
    char text[512];
    ASSERT_EQ(vqsim_failureText(i, text, sizeof text), 0);
    ADD_FAILURE() << "simulated driver: " << text;
  }
}

}  // namespace
