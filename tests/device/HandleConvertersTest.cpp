// Family handles: the object's address, -52005 for a null handle, and the
// open rule that the handle variable must be empty.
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
  void* (*roundTrip)(void* object);
  int32_t (*nullHandle)();
};

// Every family: the handle made from an object converts back to it, close
// leaves it alone, and a null handle is refused.
#define VQ_TEST_FAMILY(prefix, ns, type)                                                        \
  Family{#prefix,                                                                               \
         [](void* object) -> void* {                                                            \
           auto* session = static_cast<ns::type*>(object);                                      \
           void* handle = vq8217hal::prefix##HandleFromSession(nullptr, session);               \
           vq8217hal::prefix##CloseHandle(handle);                                              \
           return vq8217hal::prefix##SessionFromHandle(handle);                                 \
         },                                                                                     \
         [] { return codeOf([] { vq8217hal::prefix##SessionFromHandle(nullptr); }); }},
const std::vector<Family> kFamilies = {VQ8217HAL_FAMILY_HANDLES(VQ_TEST_FAMILY)};
#undef VQ_TEST_FAMILY

TEST(HandleConvertersTest, EveryFamilyHandleIsTheObjectsAddress) {
  EXPECT_EQ(kFamilies.size(), 25u);  // and the RF platform's own
  int object = 0;
  for (const Family& family : kFamilies) {
    EXPECT_EQ(family.roundTrip(&object), &object) << family.prefix;
    EXPECT_EQ(family.nullHandle(), -52005) << family.prefix;
  }
  EXPECT_EQ(codeOf([] { vq8217hal::rfplatSessionFromHandle(nullptr); }), -52005);
  vq8217hal::rfplatCloseHandle(nullptr);
}

TEST(HandleConvertersTest, OpenStoresOnlyIntoAnEmptyVariable) {
  int object = 0;
  void* handle = nullptr;
  vq8217hal::storeHandle(&handle, &object);
  EXPECT_EQ(handle, &object);
  int other = 0;
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(&handle, &other); }), -52005);
  EXPECT_EQ(handle, &object);
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(nullptr, &other); }), -52005);
  handle = nullptr;
  vq8217hal::storeHandle(&handle, &object);
  EXPECT_EQ(handle, &object);
}

}  // namespace
