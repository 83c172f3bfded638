// A routing framework host of the shared library: the simulator is linked
// into the executable, libvq8217hal.so.1 is opened with dlopen, and the
// adaptor is reached through its entry points by name only, in the order a
// host calls them.
#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/sim/SimFixture.h"
#include "tests/support/HalLibrary.h"
#include "tests/support/HostStatus.h"
#include "vq8217hal_routingadaptor.h"
#include "vqsim_routing.h"

namespace {

using vqtest::HostStatus;

// The library allocates the text it returns through this hook. The single text pointer is reused
// across calls and released once at the end with std::free, which pairs with std::realloc.
void* hostRealloc(void* current, uint64_t size) { return std::realloc(current, size); }

// State shared between the library's notification thread and the test: mutex guards count and
// reason, and changed wakes the waiting test.
struct Demotions {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  int32_t reason = 0;
  // Only the latest reason is kept, and the status argument is ignored.
  static void on(void* context, int32_t reason, vq8217hal_Status*) {
    auto* self = static_cast<Demotions*>(context);
    std::lock_guard lock(self->mutex);
    ++self->count;
    self->reason = reason;
    self->changed.notify_all();
  }
};

class RoutingAdaptorHost : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    // A null library handle aborts SetUp before the simulator fixture starts.
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    SimFixture::SetUp();
  }
};

TEST_F(RoutingAdaptorHost, RunsTheWholeCallingOrder) {
  ASSERT_EQ(HAL(vqroco_ra_vq8217hal_getAPIVersion)(), 3);
  Demotions demotions;
  HostStatus status;
  void* session = HAL(vqroco_ra_vq8217hal_createSessionWithDemotionFunc)(devicePath.c_str(), &hostRealloc,
                                                                         &Demotions::on, &demotions, &status);
  ASSERT_NE(session, nullptr) << status.text();

  char* text = nullptr;
  // The handled constraints come back as a JSON array written into text through hostRealloc.
  HAL(vqroco_ra_vq8217hal_getHandledConstraints)(session, &text, &status);
  EXPECT_STREQ(text, "[\"inversionNeeded\"]");

  // Enumerate the terminals.
  void* terminals = HAL(vqroco_ra_vq8217hal_getAllTerminals)(session, &status);
  int count = 0;
  std::string last;
  while (!HAL(vqroco_ra_vq8217hal_TerminalIterator_isEnd)(terminals)) {
    last = HAL(vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute)(terminals, "name", &status);
    HAL(vqroco_ra_vq8217hal_TerminalIterator_next)(terminals, &status);
    ++count;
  }
  HAL(vqroco_ra_vq8217hal_TerminalIterator_destroy)(terminals);
  EXPECT_EQ(count, 393);
  EXPECT_EQ(last, "ao/0/DIO/PFI7");

  // One route, from calculation to destruction.
  const uint32_t result = HAL(vqroco_ra_vq8217hal_calculateRoute)(
      session, R"([{"terminal": "PFI0", "cost": 1, "constraints": {"inversionNeeded": false}}])",
      R"(["PXI_Trig5"])", R"({"optional": {"calculateIgnoresReservations": true}})", &text, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(result, 1u);
  cJSON* routes = cJSON_Parse(text);
  const cJSON* first = cJSON_GetArrayItem(routes, 0);
  EXPECT_STREQ(cJSON_GetObjectItem(first, "destination")->valuestring, "PXI_Trig5");
  const auto ticket = static_cast<uint32_t>(cJSON_GetObjectItem(first, "ticket")->valuedouble);
  cJSON_Delete(routes);

  // Reserve, program and path read go in order, and teardown runs in reverse. The last three calls
  // take no status, so the check below reflects the earlier calls.
  HAL(vqroco_ra_vq8217hal_reserveRoute)(session, ticket, &text, &status);
  HAL(vqroco_ra_vq8217hal_programRoute)(session, ticket, &status);
  HAL(vqroco_ra_vq8217hal_getRouteTerminalPath)(session, ticket, &text, &status);
  EXPECT_STREQ(text, R"(["PFI0","PXI_Trig5"])");
  uint8_t programmed = 0;
  // The simulator shows the route programmed. After destroyRoute, looking up the same ticket gives
  // -ENOENT.
  ASSERT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, nullptr, &programmed), 0);
  EXPECT_EQ(programmed, 1);
  HAL(vqroco_ra_vq8217hal_unprogramRoute)(session, ticket);
  HAL(vqroco_ra_vq8217hal_unreserveRoute)(session, ticket);
  HAL(vqroco_ra_vq8217hal_destroyRoute)(session, ticket);
  EXPECT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, nullptr, nullptr), -ENOENT);

  // Forged notifications are dropped; the driver's demotion arrives.
  uint64_t context = 0;
  // The last logged request with code 0x4010FF00 supplies the context: the first 8 bytes of its
  // input.
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    uint8_t input[16] = {};
    if (vqsim_requestLogEntry(i, &code, input, sizeof input, nullptr, nullptr) == 0 && code == 0x4010FF00) {
      std::memcpy(&context, input, sizeof context);
    }
  }
  ASSERT_NE(context, 0u);
  // The simulator accepts both notifications (a wrong sender 4321, and a context with bit 0x40
  // flipped), but neither may reach the callback, as count must end at exactly 1.
  EXPECT_EQ(vqsim_notifyReader(context, 4321, 1, context, nullptr, 0), 0);      // wrong sender
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context ^ 0x40, nullptr, 0), 0);  // unknown context
  ASSERT_EQ(vqsim_routingDemote(devicePath.c_str()), 1);
  {
    std::unique_lock lock(demotions.mutex);
    // Waits up to 5 s for the one demotion; its reason must be 101.
    ASSERT_TRUE(demotions.changed.wait_for(lock, std::chrono::seconds(5), [&] { return demotions.count == 1; }));
    EXPECT_EQ(demotions.reason, 101);
  }
  // The pause gives any stray notification time to arrive before count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(demotions.mutex);
    EXPECT_EQ(demotions.count, 1);
  }

  HAL(vqroco_ra_vq8217hal_destroySession)(session);
  std::free(text);
  // After the session is destroyed, the simulated device has no files left open.
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

}  // namespace
