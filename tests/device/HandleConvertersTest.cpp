// Family handles: a number that names the object until it is closed, -52005
// for a null or closed handle, and the open rule that the handle variable
// must be empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceHALImpl/HandleConverters.h"
#include "status/errors/Exception.h"

namespace {

template <class Call>
int32_t codeOf(Call&& call) {
  try {
    call();
    return 0;
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  }
}

struct Family {
  const char* prefix;
  int32_t (*check)(void* object);
};

// Every family: the handle made from an object is not its address and
// converts back to it until closed; then, like a null handle, it is refused.
#define VQ_TEST_FAMILY(prefix, ns, type)                                                   \
  Family{#prefix, [](void* object) -> int32_t {                                            \
           auto* session = static_cast<ns::type*>(object);                                 \
           void* handle = vq8217hal::prefix##HandleFromSession(nullptr, session);          \
           if (handle == object || vq8217hal::prefix##SessionFromHandle(handle) != session) \
             return 1;                                                                     \
           vq8217hal::prefix##CloseHandle(handle);                                         \
           if (codeOf([&] { vq8217hal::prefix##SessionFromHandle(handle); }) != -52005)    \
             return 2;                                                                     \
           if (codeOf([&] { vq8217hal::prefix##HandleFromSession(nullptr, nullptr); }) != -52005) \
             return 3;                                                                     \
           return codeOf([] { vq8217hal::prefix##SessionFromHandle(nullptr); });           \
         }},
const std::vector<Family> kFamilies = {VQ8217HAL_FAMILY_HANDLES(VQ_TEST_FAMILY)};
#undef VQ_TEST_FAMILY

TEST(HandleConvertersTest, EveryFamilyHandleNamesItsObjectUntilClosed) {
  EXPECT_EQ(kFamilies.size(), 25u);  // and the RF platform's own
  int object = 0;
  for (const Family& family : kFamilies) {
    EXPECT_EQ(family.check(&object), -52005) << family.prefix;
  }
  EXPECT_EQ(codeOf([] { vq8217hal::rfplatSessionFromHandle(nullptr); }), -52005);
  vq8217hal::rfplatCloseHandle(nullptr);
}

// A handle of one family is refused by another.
TEST(HandleConvertersTest, FamiliesDoNotShareHandles) {
  int object = 0;
  void* handle = vq8217hal::daHandleFromSession(nullptr, reinterpret_cast<dataaccesshal::DataAccessHALInterface*>(&object));
  EXPECT_EQ(codeOf([&] { vq8217hal::wgenSessionFromHandle(handle); }), -52005);
  vq8217hal::wgenCloseHandle(handle);  // not a wgen handle: stays open
  EXPECT_NE(vq8217hal::daSessionFromHandle(handle), nullptr);
  vq8217hal::daCloseHandle(handle);
}

TEST(HandleConvertersTest, OpenStoresOnlyIntoAnEmptyVariable) {
  int object = 0;
  auto* session = reinterpret_cast<dataaccesshal::DataAccessHALInterface*>(&object);
  void* handle = nullptr;
  vq8217hal::storeHandle(&handle, vq8217hal::daHandleFromSession(nullptr, session));
  ASSERT_NE(handle, nullptr);
  void* kept = handle;
  // A refused store closes the handle it was given.
  void* refused = vq8217hal::daHandleFromSession(nullptr, session);
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(&handle, refused); }), -52005);
  EXPECT_EQ(handle, kept);
  EXPECT_EQ(codeOf([&] { vq8217hal::daSessionFromHandle(refused); }), -52005);
  refused = vq8217hal::daHandleFromSession(nullptr, session);
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(nullptr, refused); }), -52005);
  EXPECT_EQ(codeOf([&] { vq8217hal::daSessionFromHandle(refused); }), -52005);
  EXPECT_EQ(vq8217hal::daSessionFromHandle(handle), session);
  vq8217hal::daCloseHandle(handle);
}

}  // namespace
