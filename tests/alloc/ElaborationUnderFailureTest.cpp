// A status whose text cannot grow part-way through a raise keeps its code and
// a valid JSON text, and the raising site's details (translator data, debug
// objects) follow the location even when the location could not be written
// in full: each detail makes its own room. Each case raises into a status
// whose callback hands out exact-size buffers and refuses its n-th call, for
// every n until a raise completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "status/errors/Exception.h"
#include "status/errors/Status.h"
#include "status/errors/jsontext.h"
#include "tests/alloc/FailingAllocator.h"
#include "translator/vqxlator/ErrorsParser.h"
#include "translator/vqxlatorlua/LuaTranslator.h"

namespace {

int elaborationCalls = 0;
int elaborationFailingCall = 0;

// Exactly the size asked for, so that a location takes several growths;
// the call numbered elaborationFailingCall (from 1) is refused.
bool exactReallocate(vq8217hal_Status* record, uint32_t n) {
  auto* status = reinterpret_cast<vqerr::Status*>(record);
  if (n == 0) {
    std::free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  if (++elaborationCalls == elaborationFailingCall) return false;
  if (n <= status->capacity) return true;
  char* buffer = static_cast<char*>(std::malloc(n));
  if (buffer == nullptr) return false;
  jsontext::initBuffer(buffer, n, status->json != nullptr ? status->json : "{}");
  std::free(status->json);
  status->json = buffer;
  status->capacity = n;
  return true;
}

bool hasMember(const vqerr::Status& status, const char* name) {
  return status.json != nullptr && jsontext::findKey(static_cast<const char*>(status.json), name) != nullptr;
}

// No text, or one whole JSON object.
bool validText(const vqerr::Status& status) {
  if (status.json == nullptr) return true;
  jsontext::Value value;
  const char* end = jsontext::parseValue(status.json, &value);
  return end != nullptr && *end == '\0' && value.kind == jsontext::Value::kObject;
}

constexpr vqerr::ErrorLocation kRangeSite{"atat/ranges/EnumRange", 165, "internal_sdi_hal24u", "errorCode"};

TEST(ElaborationUnderFailure, DetailsFollowALocationCutShort) {
  struct Case {
    const char* site;
    int32_t code;
    const char* detail;  // the member the site adds after its location
    std::function<void(vqerr::Status&)> raise;
  };
  const Case cases[] = {
      {"error-file parser", -52005, "vqxlator_debug",
       [](vqerr::Status& status) { vqxlator::languageFolderName(99, status); }},
      {"script translator", -52005, "vqxlatorlua_debug",
       [](vqerr::Status& status) {
         vqxlator::LuaTranslator::getStaticDesc(nullptr, -52005, 0, nullptr, nullptr, &status);
       }},
      // A range's refusal, then the attribute's own items.
      {"attribute framework", -52005, "translator_info",
       [](vqerr::Status& status) {
         status.setCodeWithLocation(-52005, &kRangeSite);
         atat::detail::addAttributeItems(status, 7, "depth");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    bool cutShortSeen = false;
    for (int failing = 1;; ++failing) {
      SCOPED_TRACE("refused call " + std::to_string(failing));
      vqerr::Status status;
      status.reallocate = &exactReallocate;
      elaborationCalls = 0;
      elaborationFailingCall = failing;
      c.raise(status);
      const bool refused = elaborationCalls >= failing;
      EXPECT_EQ(status.code, c.code);
      EXPECT_TRUE(validText(status)) << status.text();
      const bool located = hasMember(status, "file") && hasMember(status, "line") && hasMember(status, "component");
      if (!located) {
        // The one refusal fell within the location: the detail, written
        // after it, got its room.
        EXPECT_TRUE(hasMember(status, c.detail)) << status.text();
        cutShortSeen = cutShortSeen || hasMember(status, "error_constant");
      }
      if (!refused) {
        // The run that needed fewer calls than the refused one: all of it.
        EXPECT_TRUE(located) << status.text();
        EXPECT_TRUE(hasMember(status, c.detail)) << status.text();
        break;
      }
      ASSERT_LT(failing, 200) << "the raise keeps asking";
    }
    // The refusals did reach the location itself, not only what follows it.
    EXPECT_TRUE(cutShortSeen);
  }
}

// A raise whose location cannot be written in full (its long path needs a
// second buffer, and that allocation fails) still gets its translator items,
// in the room the first buffer has; every allocation of the raise is failed
// in turn.
TEST(ElaborationUnderFailure, RaisedItemsFollowALocationCutShort) {
  namespace alloc = vqtest::alloc;
  const std::string longPath(600, 'p');
  const vqerr::ErrorLocation site{longPath.c_str(), 1, "vq8217hal", "vqapalerr_invalidParameter"};
  bool cutShortSeen = false;
  for (uint64_t failing = 1;; ++failing) {
    SCOPED_TRACE("failed allocation " + std::to_string(failing));
    int32_t code = 0;
    vqerr::Status caught;
    alloc::failAt(failing, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    try {
      vqerr::throwWithItems(-52005, &site, [](const vqerr::ElaborationWriter& writer) {
        writer.addUsageInt32("kUsageTypeRequestedValue", 7);
      });
    } catch (vqerr::ExceptionBase& error) {
      alloc::disarm();
      code = error.status.code;
      caught.mergeMove(error.status);  // the same callback: the buffer is handed over
    }
    alloc::disarm();
    const bool fired = alloc::fired();
    EXPECT_EQ(code, -52005);
    EXPECT_TRUE(validText(caught)) << caught.text();
    const bool located = hasMember(caught, "file") && hasMember(caught, "component");
    if (!located) {
      EXPECT_TRUE(hasMember(caught, "translator_info")) << caught.text();
      EXPECT_NE(std::strstr(caught.text(), R"("usage":"kUsageTypeRequestedValue","value":7)"), nullptr)
          << caught.text();
      cutShortSeen = cutShortSeen || hasMember(caught, "error_constant");
    }
    if (!fired) {
      EXPECT_TRUE(located) << caught.text();
      EXPECT_TRUE(hasMember(caught, "translator_info")) << caught.text();
      break;
    }
    ASSERT_LT(failing, 50u) << "the raise keeps allocating";
  }
  EXPECT_TRUE(cutShortSeen);
}

}  // namespace
