// A status whose text cannot grow part-way through a raise keeps its code,
// and its elaboration never carries details (translator data, debug objects)
// without the whole location of the code they explain. Each case raises into
// a status whose callback hands out exact-size buffers and refuses its n-th
// call, for every n until a raise completes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "status/errors/Status.h"
#include "status/errors/jsontext.h"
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

constexpr vqerr::ErrorLocation kRangeSite{"atat/ranges/EnumRange", 165, "internal_sdi_hal24u", "errorCode"};

TEST(ElaborationUnderFailure, DetailsOnlyBesideTheirWholeLocation) {
  struct Case {
    const char* site;
    int32_t code;
    const char* detail;  // the member the site adds beside its location
    // Whether a status without any location member may carry the detail:
    // so may one raised with no location at all.
    bool detailWithoutLocation;
    std::function<void(vqerr::Status&)> raise;
  };
  const Case cases[] = {
      {"error-file parser", -52005, "vqxlator_debug", false,
       [](vqerr::Status& status) { vqxlator::languageFolderName(99, status); }},
      {"script translator", -52005, "vqxlatorlua_debug", false,
       [](vqerr::Status& status) {
         vqxlator::LuaTranslator::getStaticDesc(nullptr, -52005, 0, nullptr, nullptr, &status);
       }},
      // A range's refusal as a failed growth may leave it, then the
      // attribute's own items.
      {"attribute framework", -52005, "translator_info", true,
       [](vqerr::Status& status) {
         status.setCodeWithLocation(-52005, &kRangeSite);
         atat::detail::addAttributeItems(status, 7, "depth");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    bool partialSeen = false;
    for (int failing = 1;; ++failing) {
      SCOPED_TRACE("refused call " + std::to_string(failing));
      vqerr::Status status;
      status.reallocate = &exactReallocate;
      elaborationCalls = 0;
      elaborationFailingCall = failing;
      c.raise(status);
      const bool refused = elaborationCalls >= failing;
      EXPECT_EQ(status.code, c.code);
      const bool located = hasMember(status, "file") && hasMember(status, "line") && hasMember(status, "component");
      const bool begun = hasMember(status, "error_constant");
      if (!located && (begun || !c.detailWithoutLocation)) {
        EXPECT_FALSE(hasMember(status, c.detail)) << status.text();
        EXPECT_FALSE(hasMember(status, "translator_info")) << status.text();
      }
      partialSeen = partialSeen || (begun && !located);
      if (!refused) {
        // The run that needed fewer calls than the refused one: all of it.
        EXPECT_TRUE(located) << status.text();
        EXPECT_TRUE(hasMember(status, c.detail)) << status.text();
        break;
      }
      ASSERT_LT(failing, 200) << "the raise keeps asking";
    }
    // The refusals did reach the location itself, not only what follows it.
    EXPECT_TRUE(partialSeen);
  }
}

}  // namespace
