// The family converters: for every context family, the object a device
// session handed out has one handle, the same on every open, that the
// family's close leaves alone and that is refused once the session is
// closed; the open rule that the handle variable must be empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "status/errors/HandleConverters.h"
#include "tests/support/ContextOwner.h"
#include "tests/support/ThrownCode.h"

namespace {

using vqtest::codeOf;

struct Family {
  const char* prefix;
  // 0 when every check held, else the number of the first that failed.
  int (*check)(void* object, void* other);
};

// Every context family, with object handed out and other (another family's
// object) not handed out for it.
#define VQ_TEST_FAMILY(prefix, ns, type)                                                                 \
  Family{#prefix, [](void* object, void* other) -> int {                                                 \
           using vq8217hal::prefix##HandleFromSession;                                                   \
           using vq8217hal::prefix##SessionFromHandle;                                                   \
           auto* session = static_cast<ns::type*>(object);                                               \
           const vqerr::boundary::CallScope scope;                                                       \
           if (codeOf([&] { prefix##HandleFromSession(nullptr, session); }) != -52005) return 1;          \
           if (prefix##HandleFromSession(nullptr, nullptr) != nullptr) return 2;                         \
           if (codeOf([] { prefix##SessionFromHandle(nullptr); }) != -52005) return 3;                   \
           vqtest::ContextOwner owner;                                                                   \
           owner.hand(session);                                                                          \
           void* handle = prefix##HandleFromSession(nullptr, session);                                   \
           if (handle == nullptr || handle == object) return 4;                                          \
           if (prefix##HandleFromSession(nullptr, session) != handle) return 5;                          \
           if (prefix##SessionFromHandle(handle) != session) return 6;                                   \
           if (codeOf([&] { prefix##HandleFromSession(nullptr, static_cast<ns::type*>(other)); }) != -52005) \
             return 7;                                                                                   \
           vq8217hal::prefix##CloseHandle(handle);                                                       \
           if (prefix##SessionFromHandle(handle) != session) return 8;                                   \
           owner.close();                                                                                \
           if (codeOf([&] { prefix##SessionFromHandle(handle); }) != -52005) return 9;                   \
           if (codeOf([&] { prefix##HandleFromSession(nullptr, session); }) != -52005) return 10;        \
           return 0;                                                                                     \
         }},
const std::vector<Family> kFamilies = {VQ8217HAL_FAMILY_HANDLES(VQ_TEST_FAMILY)};
#undef VQ_TEST_FAMILY

TEST(HandleConvertersTest, EveryFamilyHandleNamesItsObjectWhileItsOwnerIsOpen) {
  int object = 0;
  int other = 0;
  for (const Family& family : kFamilies) {
    EXPECT_EQ(family.check(&object, &other), 0) << family.prefix;
  }
}

// A handle of one family is refused by another, also on the same object.
TEST(HandleConvertersTest, FamiliesDoNotShareHandles) {
  int object = 0;
  vqtest::ContextOwner owner;
  auto* data = reinterpret_cast<dataaccesshal::DataAccessHALInterface*>(&object);
  owner.hand(data);
  void* handle = vq8217hal::daHandleFromSession(nullptr, data);
  const vqerr::boundary::CallScope scope;
  EXPECT_EQ(codeOf([&] { vq8217hal::wgenSessionFromHandle(handle); }), -52005);
  EXPECT_EQ(codeOf([&] { vq8217hal::wgenHandleFromSession(nullptr, reinterpret_cast<wgenhal::WGenHALInterface*>(&object)); }),
            -52005);
  EXPECT_EQ(vq8217hal::daSessionFromHandle(handle), data);
}

TEST(HandleConvertersTest, OpenStoresOnlyIntoAnEmptyVariable) {
  int object = 0;
  vqtest::ContextOwner owner;
  auto* session = reinterpret_cast<dataaccesshal::DataAccessHALInterface*>(&object);
  owner.hand(session);
  void* handle = nullptr;
  vq8217hal::storeHandle(&handle, vq8217hal::daHandleFromSession(nullptr, session));
  ASSERT_NE(handle, nullptr);
  void* kept = handle;
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(&handle, vq8217hal::daHandleFromSession(nullptr, session)); }),
            -52005);
  EXPECT_EQ(handle, kept);
  EXPECT_EQ(codeOf([&] { vq8217hal::storeHandle(nullptr, vq8217hal::daHandleFromSession(nullptr, session)); }),
            -52005);
  const vqerr::boundary::CallScope scope;
  EXPECT_EQ(vq8217hal::daSessionFromHandle(handle), session);  // a refused store leaves the object's handle alone
}

}  // namespace
