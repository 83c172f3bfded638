// The object behind rfplat_open: option texts, the 8277 LO over its own
// device file, and the 8257 LO found in the companion-LO session map.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "device/DeviceHALImpl/LOSessionMap.h"
#include "platform/RFPlatImpl/RFPlatDispatchSession.h"
#include "device/DeviceHALImpl/RFPlatFactory.h"
#include "tests/platform/PlatformTestSupport.h"
#ifdef VQGENR_STANDIN_DIR
#include "vqgenrsim.h"
#endif

namespace {

using namespace vqtest;
using vq8217hal::rfplatCreateInstance;

// The helpers build option texts around the default device's path for rfplatCreateInstance.
class RFPlatFactoryTest : public SimFixture {
 protected:
  std::string json(const std::string& members) { return "{" + members + "}"; }
  // The key name is a parameter so a test can check that another letter case of it is accepted.
  std::string pathMember(const char* name = "deviceInterfacePath") {
    return "\"" + std::string(name) + "\": \"" + escaped(devicePath) + "\"";
  }
  // Escapes backslash and double quote so the path stays a valid JSON string.
  static std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  // A second simulated device standing in for the 8277 LO module.
  std::string addLoDevice() {
    // The new device's path is the default one with its resource name swapped for "vqsimlo".
    EXPECT_EQ(vqsim_addDevice("vqsimlo", 9), 0);
    return devicePath.substr(0, devicePath.find(resourceName)) + "vqsimlo" +
           devicePath.substr(devicePath.find(resourceName) + resourceName.size());
  }
};

TEST_F(RFPlatFactoryTest, APathOrJsonWithoutLoGivesThePlainSession) {
  // A bare path, the path key in either letter case, an LO with an empty resource name and an lo
  // that is not an object all give a plain RFPlatSession.
  for (const std::string& options :
       {devicePath, json(pathMember()), json(pathMember("DEVICEINTERFACEPATH")),
        json(pathMember() + ", \"lo\": {\"resourceName\": \"\", \"pid\": \"27474\"}"),
        json(pathMember() + ", \"lo\": 5")}) {
    auto platform = rfplatCreateInstance(options.c_str(), nullptr);
    EXPECT_NE(dynamic_cast<rfplat::RFPlatSession*>(platform.get()), nullptr) << options;
    // A non-empty serial number shows the session really talks to the simulated device.
    EXPECT_FALSE(platform->getSerialNumber2(0, "").empty());
  }
}

TEST_F(RFPlatFactoryTest, BadOptionsAreInvalidParameters) {
  const std::string lo = ", \"lo\": {\"resourceName\": \"vqsimlo\"";
  const std::string cases[] = {
      "not json",
      json("\"deviceInterfacePath\": 5"),
      json(pathMember() + lo + "}"),                          // no pid
      json(pathMember() + lo + ", \"pid\": 27474}"),          // pid as a number
      json(pathMember() + lo + ", \"pid\": \"1234\"}"),       // not an LO module
      json(pathMember() + ", \"sessionUID\": \"s\"" + lo + ", \"pid\": \"27457\"}"),  // not in the map
  };
  for (const std::string& options : cases) {
    // Each case throws -52005: malformed JSON, a non-string path, a missing or numeric pid, a pid
    // not known as an LO, and a session UID absent from the map.
    EXPECT_EQ(codeOf([&] { rfplatCreateInstance(options.c_str(), ""); }), -52005) << options;
  }
  // The 8257 LO without "sessionUID" has no key to look for.
  const std::string noUID = json(pathMember() + lo + ", \"pid\": \"27457\"}");
  // Without sessionUID the 8257 LO has no key to look up, which is a software fault, -52003, not
  // an invalid parameter.
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance(noUID.c_str(), ""); }), -52003);
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance(nullptr, nullptr); }), -52005);
  // The second argument must be null or empty; "x" is refused.
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance(devicePath.c_str(), "x"); }), -52005);
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance("/nowhere/device", nullptr); }), -52006);
  // None of the failed opens above may leave a device file open.
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

TEST_F(RFPlatFactoryTest, The8277LoIsADispatchOverItsOwnDeviceFile) {
  const std::string loPath = addLoDevice();
  // The LO's key is accepted in upper case and its pid with a leading space, and the result is a
  // dispatch session.
  const std::string options = json(pathMember() + ", \"lo\": {\"RESOURCENAME\": \"vqsimlo\", \"pid\": \" 27474\", " +
                                   "\"deviceInterfacePath\": \"" + escaped(loPath) + "\"}");
  auto platform = rfplatCreateInstance(options.c_str(), nullptr);
  ASSERT_NE(dynamic_cast<rfplat::RFPlatDispatchSession*>(platform.get()), nullptr);
  EXPECT_EQ(platform->getFlashDevices(), (rfplat::NameList{"", "<associated_LO>"}));

  int32_t sequence = 0;
  int32_t size = 0;
  // Reading first fills sequence, which the write then passes back so it is not refused as stale.
  platform->readPartition2(3, nullptr, &size, "<associated_LO>", &sequence);
  platform->writePartition2(3, "lo", 2, true, "<associated_LO>", &sequence);
  size_t stored = 0;
  uint32_t storedSequence = 0;
  // The write with the marker lands only in the LO device's partition 3; the main device's
  // partition 3 stays empty.
  ASSERT_EQ(vqsim_rfplatReadFlash("vqsimlo", nullptr, 3, nullptr, 0, &stored, &storedSequence), 0);
  EXPECT_EQ(stored, 2u);
  ASSERT_EQ(vqsim_rfplatReadFlash(resourceName.c_str(), nullptr, 3, nullptr, 0, &stored, &storedSequence), 0);
  EXPECT_EQ(stored, 0u);

  ASSERT_EQ(vqsim_rfplatSetTemperature("vqsimlo", 1, -150, 10), 0);
  // "rxLo" is answered by the LO device, "rfIn" by the main device.
  EXPECT_DOUBLE_EQ(platform->getTemperature("rxLo", 0), -15.0);
  EXPECT_DOUBLE_EQ(platform->getTemperature("rfIn", 0), 25.0);
  // Without its device file the LO is opened on no path: the operating
  // system's fault (a bad address), and nothing stays open.
  platform.reset();
  const std::string noPath = json(pathMember() + ", \"lo\": {\"resourceName\": \"vqsimlo\", \"pid\": \"27474\"}");
  // Without the LO's device file the open fails with -52008, and nothing is left open.
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance(noPath.c_str(), nullptr); }), -52008);
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

TEST_F(RFPlatFactoryTest, The8257LoNeedsAnEntryWithADriverSession) {
  auto entry = std::make_shared<vq8217hal::LOSessionEntry>();
  {
    // The companion-LO session map is only used under loSessionMutex.
    std::lock_guard lock(vq8217hal::loSessionMutex);
    ASSERT_TRUE(vq8217hal::loSessionInsert(vq8217hal::loSessionKey("lo57", "uid"), entry));
  }
  const std::string options =
      json(pathMember() + ", \"sessionUID\": \"uid\", \"lo\": {\"resourceName\": \"lo57\", \"pid\": \"27457\"}");
  // An entry without a driver session is refused, and the use count of 2 shows the failed open
  // kept no reference to it.
  EXPECT_EQ(codeOf([&] { rfplatCreateInstance(options.c_str(), nullptr); }), -52005);
  EXPECT_EQ(entry.use_count(), 2);  // the map's and ours: nothing kept by the failed open
  std::lock_guard lock(vq8217hal::loSessionMutex);
  // Erasing by a null owner removes this entry, as the lookup after it shows.
  vq8217hal::loSessionEraseByOwner(nullptr);
  EXPECT_EQ(vq8217hal::loSessionFind(vq8217hal::loSessionKey("lo57", "uid")), nullptr);
}

#ifdef VQGENR_STANDIN_DIR
// A closing device session ends its generator-driver session before another
// device session may open one under the same LO resource name and session
// UID: there is never a second driver session beside the closing one.
TEST_F(RFPlatFactoryTest, ADriverSessionEndsBeforeItsKeyServesTheNextDeviceSession) {
  void* standIn = dlopen(VQGENR_STANDIN_DIR "/libvqgenr.so", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(standIn, nullptr) << dlerror();
  const auto bind = [&](auto& slot, const char* name) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(standIn, name));
    ASSERT_NE(slot, nullptr) << name;
  };
  decltype(&vqgenrsim_reset) reset = nullptr;
  decltype(&vqgenrsim_holdCloses) holdCloses = nullptr;
  decltype(&vqgenrsim_waitForHeldClose) waitForHeldClose = nullptr;
  decltype(&vqgenrsim_openSessionCount) openSessions = nullptr;
  bind(reset, "vqgenrsim_reset");
  bind(holdCloses, "vqgenrsim_holdCloses");
  bind(waitForHeldClose, "vqgenrsim_waitForHeldClose");
  bind(openSessions, "vqgenrsim_openSessionCount");
  ASSERT_EQ(reset(), 0);

  using Session = vq8217hal::AcqDeviceSession;
  const std::string options = json(pathMember() + ", \"resourceName\": \"" + resourceName +
                                   "\", \"sessionUID\": \"uid\", \"lo\": {\"resourceName\": \"lo57\", \"pid\": \"27457\"}");
  const auto open = [&] { return std::make_unique<Session>(vq8217hal::makeSubsystemInstance(1, 0), options.c_str()); };
  std::unique_ptr<Session> first = open();
  ASSERT_EQ(openSessions(), 1u);

  holdCloses(1);
  std::thread closing([&] { first.reset(); });
  ASSERT_EQ(waitForHeldClose(5000), 0);
  std::unique_ptr<Session> second;
  int32_t secondCode = 0;
  std::thread opening([&] { secondCode = codeOf([&] { second = open(); }); });
  // Time for a second driver session to open, were the key free already.
  for (int i = 0; i < 20 && openSessions() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // While the close is held the count must stay at 1: the new device session waits for the key.
  EXPECT_EQ(openSessions(), 1u) << "a second driver session opened beside the closing one";
  // Releasing the close lets both threads finish: the second open succeeds, one driver session
  // stays, and none after the second device session is reset.
  holdCloses(0);
  closing.join();
  opening.join();
  EXPECT_EQ(secondCode, 0);
  EXPECT_EQ(openSessions(), 1u);
  second.reset();
  EXPECT_EQ(openSessions(), 0u);
}
#endif

}  // namespace
