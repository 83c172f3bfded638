// A status whose text cannot grow part-way through a raise keeps its code and
// a valid JSON text, and the raising site's details (translator data, debug
// objects) follow the location even when the location could not be written
// in full: each detail makes its own room. Each case raises into a status
// whose callback hands out exact-size buffers and refuses its n-th call, for
// every n until a raise completes. Raises whose items need memory of their
// own keep their codes when an allocation fails there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "status/errors/Exception.h"
#include "status/errors/Status.h"
#include "status/errors/jsontext.h"
#include "tests/alloc/FailingAllocator.h"
#include "translator/vqxlator/ErrorsParser.h"
#include "translator/vqxlatorlua/LuaTranslator.h"
#include "wgen/vqWfmScriptCompiler/NameTables.h"
#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"
#include "wgen/vqWfmScriptCompiler/Translation.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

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
         vqxlator::LuaTranslator::getStaticDesc(nullptr, -52005, 0, nullptr, nullptr, status.record());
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

// The script compiler's raises whose possible keywords are the names of a
// table (a trigger where one is expected, a marker to inject that the table
// lacks) keep their codes when memory runs out for that text: every
// allocation the parse makes beyond those it makes when the table has no
// names belongs to the raise. With memory to spare the error carries the
// names.
TEST(ElaborationUnderFailure, ScriptRaisesWhoseNamesNeedMemoryKeepTheirCodes) {
  namespace alloc = vqtest::alloc;
  namespace sc = vqwfmscriptcompiler;
  struct Case {
    const char* name;
    int32_t code;
    const char* possible;  // the start of the possible keywords with memory to spare
    void (*emptyTable)(vqwgen::HWControlConfiguration&);
    void (*parse)(sc::ParserInterface&);
  };
  const Case cases[] = {
      {"wait until a name that is no trigger", vqwfmscriptcompiler_errors::kErrorKeywordExpectedInScript,
       "scripttrigger0, scripttrigger1",
       [](vqwgen::HWControlConfiguration& c) { c.scriptTriggerNameMap.clear(); },
       [](sc::ParserInterface& parser) { parser.parse("script s wait until bogus end script"); }},
      {"clear without a trigger", vqwfmscriptcompiler_errors::kErrorKeywordExpectedInScript,
       "scripttrigger0, scripttrigger1",
       [](vqwgen::HWControlConfiguration& c) { c.scriptTriggerNameMap.clear(); },
       [](sc::ParserInterface& parser) { parser.parse("script s generate w clear end script"); }},
      {"a marker to inject that is not known", vqwfmscriptcompiler_errors::kErrorMarkerIdentifierNotSupported,
       "marker0, marker1",
       [](vqwgen::HWControlConfiguration& c) { c.markerNameMap.clear(); },
       [](sc::ParserInterface& parser) {
         parser.parseWithMarkers("script s generate w end script", {"w"}, {"bogus"}, {{0}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqwgen::HWControlConfiguration full;
    full.options[3] = 1;
    sc::addLibraryNameTables(full);
    vqwgen::HWControlConfiguration bare = full;
    c.emptyTable(bare);
    const std::unique_ptr<sc::ParserInterface> withNames = sc::ParserFactory::create(full);
    const std::unique_ptr<sc::ParserInterface> withoutNames = sc::ParserFactory::create(bare);

    // The outcome, the elaboration, and whether the plan's allocation failed.
    struct Outcome {
      int32_t code = 0;
      std::string text;
      bool fired = false;
      uint64_t counted = 0;
    };
    const auto run = [&](sc::ParserInterface& parser, uint64_t failing) {
      Outcome outcome;
      alloc::failAt(failing, alloc::Scope::kThisThread);
      try {
        c.parse(parser);
      } catch (const std::bad_alloc&) {
        outcome.counted = alloc::counted();
        alloc::disarm();
        outcome.code = -52000;
      } catch (const vqerr::ExceptionBase& error) {
        outcome.counted = alloc::counted();
        alloc::disarm();
        outcome.code = error.status.code;
        outcome.text = error.status.text();
      }
      alloc::disarm();
      outcome.fired = alloc::fired();
      return outcome;
    };

    // A parser keeps what its first parse made room for: each parses once
    // before anything is counted.
    (void)run(*withoutNames, 0);
    (void)run(*withNames, 0);
    // The parse up to the raise, measured where the raise needs no memory
    // of its own for names.
    const Outcome bareRun = run(*withoutNames, UINT64_MAX);
    ASSERT_EQ(bareRun.code, c.code) << bareRun.text;
    const uint64_t parsing = bareRun.counted;

    const Outcome spare = run(*withNames, UINT64_MAX);
    ASSERT_EQ(spare.code, c.code);
    EXPECT_NE(spare.text.find(std::string(R"("usage":"kUsageTypePossibleKeywords","value":")") + c.possible),
              std::string::npos)
        << spare.text;
    ASSERT_GT(spare.counted, parsing) << "the names take no memory";

    for (uint64_t failing = 1; failing <= spare.counted; ++failing) {
      SCOPED_TRACE("failed allocation " + std::to_string(failing));
      const Outcome outcome = run(*withNames, failing);
      ASSERT_TRUE(outcome.fired);
      EXPECT_EQ(outcome.code, failing <= parsing ? -52000 : c.code);
      if (outcome.code == c.code) {
        EXPECT_NE(outcome.text.find("\"error_constant\""), std::string::npos) << outcome.text;
        jsontext::Value value;
        const char* end = jsontext::parseValue(outcome.text.c_str(), &value);
        EXPECT_TRUE(end != nullptr && *end == '\0' && value.kind == jsontext::Value::kObject) << outcome.text;
      }
    }
  }
}

}  // namespace
