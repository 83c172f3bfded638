#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "status/errors/Boundary.h"
#include "status/errors/Exception.h"
#include "status/errors/Status.h"
#include "status/vqapal/tStatus.h"

namespace {

using vqerr::Status;
using nVQAPALS100::tStatus;

constexpr vqerr::ErrorLocation kSite{"/src/vq/status/site.cpp", 42, "vq8217hal", "vqapalerr_invalidParameter"};
constexpr vqerr::ErrorLocation kSiteWithoutComponent{"/src/a.cpp", -7, nullptr, "vqapalerr_osFault"};

TEST(StatusPrecedence, FollowsTheTable) {
  struct Case {
    int32_t current;
    int32_t next;
    bool taken;
  };
  const Case cases[] = {
      {0, 0, false},          {0, -1, true},     {0, 5, true},     {5, -1, true},      {5, 0, false},
      {5, 6, false},          {5, 5, false},     {-1, -2, false},  {-1, -1, false},    {-1, 0, false},
      {-1, 5, false},
  };
  for (const Case& c : cases) {
    Status status;
    status.code = c.current;
    EXPECT_EQ(status.setCode(c.next), c.taken) << c.current << " <- " << c.next;
    EXPECT_EQ(status.code, c.taken ? c.next : c.current);

    tStatus record;
    record.code = c.current;
    EXPECT_EQ(record.setCode(c.next, "comp", "file", 1), c.taken) << c.current << " <- " << c.next;
    EXPECT_EQ(record.code, c.taken ? c.next : c.current);
  }
}

TEST(StatusRecord, SetCodeAllocatesNothingAndResetsText) {
  Status status;
  EXPECT_FALSE(status.setCode(0));
  EXPECT_TRUE(status.setCode(-52005));
  EXPECT_EQ(status.json, nullptr);
  EXPECT_EQ(status.capacity, 0u);

  Status warned;
  ASSERT_TRUE(warned.setCodeWithLocation(1, &kSite));
  EXPECT_TRUE(warned.setCode(-52003));
  EXPECT_STREQ(warned.json, "{}");
}

TEST(StatusRecord, SetCodeWithLocationWritesTheExactElaboration) {
  Status status;
  bool ok = false;
  ASSERT_TRUE(status.setCodeWithLocation(-52005, &kSite, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(status.code, -52005);
  EXPECT_EQ(status.capacity, 512u);
  EXPECT_STREQ(status.json,
               "{\"error_constant\":\"vqapalerr_invalidParameter\",\"file\":\"/src/vq/status/site.cpp\","
               "\"line\":42,\"component\":\"vq8217hal\"}");
  EXPECT_EQ(status.json[511], 'J');

  Status bare;
  ASSERT_TRUE(bare.setCodeWithLocation(-52008, &kSiteWithoutComponent));
  EXPECT_STREQ(bare.json, "{\"error_constant\":\"vqapalerr_osFault\",\"file\":\"/src/a.cpp\",\"line\":-7}");
}

TEST(StatusRecord, FirstErrorAndItsElaborationStay) {
  Status status;
  ASSERT_TRUE(status.setCodeWithLocation(-52005, &kSite));
  const std::string first = status.json;
  bool ok = false;
  EXPECT_FALSE(status.setCodeWithLocation(-52003, &kSiteWithoutComponent, &ok));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(status.setCodeWithLocation(-52005, &kSite));
  EXPECT_EQ(status.code, -52005);
  EXPECT_EQ(first, status.json);
}

TEST(StatusRecord, WarningYieldsOnlyToAnError) {
  Status status;
  ASSERT_TRUE(status.setCodeWithLocation(1073385490, &kSite));
  EXPECT_FALSE(status.setCodeWithLocation(1073385491, &kSiteWithoutComponent));
  EXPECT_EQ(status.code, 1073385490);
  ASSERT_TRUE(status.setCodeWithLocation(-52008, &kSiteWithoutComponent));
  EXPECT_EQ(status.code, -52008);
  EXPECT_EQ(std::string(status.json).find("vq8217hal"), std::string::npos);
}

TEST(StatusRecord, DefaultReallocateRoundsToPowersOfTwo) {
  struct Case {
    uint32_t request;
    uint32_t capacity;
  };
  for (const Case c : {Case{1, 512}, Case{512, 512}, Case{513, 1024}, Case{4097, 8192}}) {
    Status status;
    ASSERT_TRUE(Status::defaultReallocate(status.record(), c.request));
    EXPECT_EQ(status.capacity, c.capacity) << c.request;
    EXPECT_STREQ(status.json, "{}");
    EXPECT_EQ(status.json[c.capacity - 1], 'J');
  }
  Status status;
  EXPECT_FALSE(Status::defaultReallocate(status.record(), 0x80000000u));
  EXPECT_EQ(status.json, nullptr);
  ASSERT_TRUE(Status::defaultReallocate(status.record(), 600));
  std::strcpy(status.json, "{\"a\":1}");
  ASSERT_TRUE(Status::defaultReallocate(status.record(), 100));  // smaller: nothing changes
  EXPECT_EQ(status.capacity, 1024u);
  ASSERT_TRUE(Status::defaultReallocate(status.record(), 2000));
  EXPECT_STREQ(status.json, "{\"a\":1}");
  ASSERT_TRUE(Status::defaultReallocate(status.record(), 0));
  EXPECT_EQ(status.json, nullptr);
  EXPECT_EQ(status.capacity, 0u);
}

TEST(StatusRecord, GrowthDoublesUpToTheCap) {
  Status status;
  ASSERT_NE(status.jsonCursor(2), nullptr);
  EXPECT_EQ(status.capacity, 512u);
  char* cursor = status.jsonCursor(2);
  const ptrdiff_t offset = cursor - status.json;
  cursor = status.growJson(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(status.capacity, 1024u);
  EXPECT_EQ(cursor - status.json, offset);
  EXPECT_STREQ(status.json, "{}");

  Status none;
  EXPECT_EQ(none.growJson(nullptr), nullptr);
  EXPECT_EQ(status.jsonCursor(0x7FFFFFFE), nullptr);
  EXPECT_EQ(status.capacity, 1024u);
}

uint32_t lastRequest = 0;
bool recordingReallocate(vq8217hal_Status*, uint32_t n) {
  lastRequest = n;
  return false;
}

TEST(StatusRecord, GrowthRequestsStopAtTwoToTheThirtyOne) {
  // The capacities are stated, not allocated: the requests are what matters.
  char text[8] = "{}";
  Status status;
  status.json = text;
  status.reallocate = &recordingReallocate;
  status.capacity = 1u << 30;
  EXPECT_EQ(status.growJson(text + 1), nullptr);
  EXPECT_EQ(lastRequest, (1u << 31) - 2);  // rounds up to the 2^31 cap

  lastRequest = 0;
  status.capacity = 1u << 31;
  EXPECT_EQ(status.growJson(text + 1), nullptr);
  EXPECT_EQ(lastRequest, 0u);  // 2 x 2^31 - 4 wraps: refused before any request
  status.json = nullptr;
}

TEST(StatusRecord, AddStringGrowingGrowsTheBuffer) {
  Status status;
  char* cursor = status.jsonCursor(2);
  const std::string value(700, 'v');
  cursor = status.addStringGrowing(cursor, "long", value.c_str());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(status.capacity, 1024u);
  EXPECT_EQ(std::string(status.json), "{\"long\":\"" + value + "\"}");
}

// The default callback, but the call numbered failingCall (from 1) fails.
int reallocateCalls = 0;
int failingCall = 0;
bool failingOnceReallocate(vq8217hal_Status* status, uint32_t n) {
  return ++reallocateCalls != failingCall && Status::defaultReallocate(status, n);
}

TEST(StatusRecord, RaisingSiteAppendsAfterALocationCutShort) {
  const std::string longPath(600, 'p');
  const vqerr::ErrorLocation longSite{longPath.c_str(), 1, "vq8217hal", "vqapalerr_invalidParameter"};
  const std::string section =
      R"("translator":"mxlator_vq8217HAL","translator_info":{"is_debug":"0","version":1,"ordered_data":)"
      R"([{"type":"usage","usage":"kUsageTypeRequestedValue","value":7,"value_type":"int32_t"}]}})";
  struct Case {
    const char* what;
    const vqerr::ErrorLocation* site;
    int failing;
    bool whole;        // the location was written in full
    std::string text;  // the whole text, the location included when whole
  };
  const Case cases[] = {
      {"no failure", &kSite, 0, true,
       R"({"error_constant":"vqapalerr_invalidParameter","file":"/src/vq/status/site.cpp","line":42,)"
       R"("component":"vq8217hal",)" + section},
      // The translator section reserves its own room: the second call gives it.
      {"first buffer refused", &kSite, 1, false, "{" + section},
      {"growth for the path refused", &longSite, 2, false,
       R"({"error_constant":"vqapalerr_invalidParameter",)" + section},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status status;
    status.reallocate = &failingOnceReallocate;
    reallocateCalls = 0;
    failingCall = c.failing;
    bool ok = false;
    ASSERT_TRUE(status.setCodeWithLocation(-52005, c.site, &ok));
    EXPECT_EQ(ok, c.whole);
    EXPECT_EQ(status.code, -52005);  // the code stands either way
    vqerr::translatorWriter(status).addUsageInt32("kUsageTypeRequestedValue", 7);
    EXPECT_EQ(status.text(), c.text);
    // A code not taken is not elaborated.
    EXPECT_FALSE(status.setCodeToElaborate(-52003, &kSite));
    EXPECT_EQ(status.text(), c.text);
  }
}

// A host may pass a record without a callback, or a callback that agrees
// without leaving a buffer: the code is then reported without text, and no
// call goes through the missing callback or writes through the missing
// buffer. A callback that does its job, or a record whose own buffer is large
// enough, gets the elaboration as ever.
int hostCalls = 0;
bool hostReallocate(vq8217hal_Status* status, uint32_t n) {
  ++hostCalls;
  return Status::defaultReallocate(status, n);
}
bool agreeingWithoutBuffer(vq8217hal_Status*, uint32_t) {
  ++hostCalls;
  return true;
}

TEST(StatusRecord, HostCallbacksThatGiveNoBuffer) {
  const std::string located =
      R"({"error_constant":"vqapalerr_invalidParameter","file":"/src/vq/status/site.cpp","line":42,)"
      R"("component":"vq8217hal"})";
  char hostBuffer[256];
  struct Case {
    const char* what;
    Status::Reallocate reallocate;
    bool ownBuffer;  // the host hands in a 256-byte buffer of its own
    bool written;    // the elaboration is written
    int calls;       // calls of the host's callback per raise
  };
  const Case cases[] = {
      {"no callback", nullptr, false, false, 0},
      {"agrees without a buffer", &agreeingWithoutBuffer, false, false, 1},
      {"a working callback", &hostReallocate, false, true, 1},
      {"no callback, own buffer", nullptr, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto fresh = [&](Status& status) {
      status.reallocate = c.reallocate;
      if (c.ownBuffer) {
        jsontext::initBuffer(hostBuffer, sizeof hostBuffer, "{}");
        status.json = hostBuffer;
        status.capacity = sizeof hostBuffer;
      }
      hostCalls = 0;
    };
    // The host's record as it is handed back: the buffer stays the host's.
    const auto handBack = [&](Status& status) {
      if (c.ownBuffer || c.reallocate == &agreeingWithoutBuffer) {
        status.json = nullptr;
        status.capacity = 0;
      }
    };

    Status raised;
    fresh(raised);
    bool ok = false;
    EXPECT_TRUE(raised.setCodeWithLocation(-52005, &kSite, &ok));
    EXPECT_EQ(raised.code, -52005);
    EXPECT_EQ(ok, c.written);
    EXPECT_EQ(hostCalls, c.calls);
    if (c.written) {
      EXPECT_EQ(raised.json, located);
    } else {
      EXPECT_EQ(raised.json, nullptr);
    }
    EXPECT_EQ(raised.setJson("{\"a\":1}") != nullptr, c.written);
    EXPECT_EQ(raised.jsonCursor(2) != nullptr, c.written);
    handBack(raised);

    // An exported call that fails: its exception's text is merged into the
    // host's record, which then has the code, and the text where it can.
    Status host;
    fresh(host);
    vqerr::boundary::callStatus(&host, [] { vqerr::throwCode(-52005, &kSite); });
    EXPECT_EQ(host.code, -52005);
    EXPECT_EQ(hostCalls, c.calls);
    if (c.written) {
      EXPECT_EQ(host.json, located);
    } else {
      EXPECT_EQ(host.json, nullptr);
    }
    handBack(host);
  }
}

// Host callbacks that lay out their buffers in different ways. Each answers
// n == 0 by freeing, and refuses sizes above 64 KiB; every request is kept.
enum class Layout {
  kFull,                // text, zero bytes, 'J' in the last byte
  kReallocOnly,         // realloc: the old 'J' stays where it was, earlier than the new last byte
  kNoSentinel,          // text and zero bytes up to the last byte, no 'J'
  kAgreesWithoutGrowing // lays out the first buffer, then says yes to larger ones and changes nothing
};
Layout hostLayout = Layout::kFull;
std::vector<uint32_t> hostRequests;

bool layingOutReallocate(vq8217hal_Status* record, uint32_t n) {
  auto* status = reinterpret_cast<Status*>(record);
  if (n == 0) {
    std::free(status->json);
    status->json = nullptr;
    status->capacity = 0;
    return true;
  }
  hostRequests.push_back(n);
  if (n > (1u << 16)) return false;
  if (hostLayout == Layout::kAgreesWithoutGrowing && status->json != nullptr) return true;
  if (hostLayout == Layout::kReallocOnly) {
    void* grown = std::realloc(status->json, n);
    if (grown == nullptr) return false;
    status->json = static_cast<char*>(grown);
    status->capacity = n;
    return true;
  }
  auto* buffer = static_cast<char*>(std::calloc(n, 1));
  if (buffer == nullptr) return false;
  const char* old = status->json != nullptr ? status->json : "{}";
  std::memcpy(buffer, old, std::min<size_t>(std::strlen(old), n - 2));
  if (hostLayout != Layout::kNoSentinel) buffer[n - 1] = jsontext::kSentinel;
  std::free(status->json);
  status->json = buffer;
  status->capacity = n;
  return true;
}

// A host's buffer is read and written only up to the last byte it states:
// the walk for the sentinel stops there. A sentinel found before it gives
// the room before it, as ever, and growth goes on as for a full buffer. A
// callback that agrees without enlarging ends the growth instead of being
// asked again forever. The host's buffers are exact-size allocations, so the
// sanitized run catches any read past one.
TEST(StatusRecord, HostBuffersAreReadUpToTheirStatedLastByte) {
  const std::string longPath(600, 'p');
  const vqerr::ErrorLocation longSite{longPath.c_str(), 1, "vq8217hal", "vqapalerr_invalidParameter"};
  const std::string full = R"({"error_constant":"vqapalerr_invalidParameter","file":")" + longPath +
                           R"(","line":1,"component":"vq8217hal"})";
  // Every request the text makes when its room never grows: the first
  // buffer for "{}", then 2 x capacity - 2 each time, until refused.
  const std::vector<uint32_t> untilRefused{4, 6, 10, 18, 34, 66, 130, 258, 514, 1026, 2050, 4098, 8194, 16386, 32770, 65538};
  struct Case {
    const char* what;
    Layout layout;
    bool whole;
    std::vector<uint32_t> requests;
  };
  const Case cases[] = {
      {"sentinel in the last byte", Layout::kFull, true, {4, 6, 10, 18, 34, 66, 130, 258, 514, 1026}},
      {"sentinel earlier: the old one, room never grows", Layout::kReallocOnly, false, untilRefused},
      {"no sentinel up to the last byte", Layout::kNoSentinel, false, untilRefused},
      {"agrees without growing", Layout::kAgreesWithoutGrowing, false, {4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostLayout = c.layout;
    hostRequests.clear();
    Status status;
    status.reallocate = &layingOutReallocate;
    bool ok = false;
    EXPECT_TRUE(status.setCodeWithLocation(-52005, &longSite, &ok));
    EXPECT_EQ(status.code, -52005);
    EXPECT_EQ(ok, c.whole);
    EXPECT_EQ(hostRequests, c.requests);
    EXPECT_EQ(status.text(), c.whole ? full : std::string("{}"));
  }
  hostLayout = Layout::kFull;
}

// A platform record's location goes into a host's status without growth,
// and likewise only up to the last byte the host states.
TEST(StatusRecord, PlatformLocationIntoHostBuffers) {
  tStatus record;
  record.setCode(-52008, "vq8217hal", "/src/vq/status/site.cpp", 9);
  struct Case {
    const char* what;
    Layout layout;
    bool complete;
    std::string text;
  };
  const Case cases[] = {
      {"sentinel in the last byte", Layout::kFull, true,
       R"({"file":"/src/vq/status/site.cpp","line":9,"component":"vq8217hal"})"},
      {"no sentinel up to the last byte", Layout::kNoSentinel, false, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hostLayout = c.layout;
    hostRequests.clear();
    Status status;
    status.reallocate = &layingOutReallocate;
    EXPECT_EQ(Status::setFromApalStatus(record, status), c.complete);
    EXPECT_EQ(status.code, -52008);
    EXPECT_EQ(hostRequests, std::vector<uint32_t>{258});
    EXPECT_EQ(status.text(), c.text);
  }
  hostLayout = Layout::kFull;
}

// A status that frees its buffer has none afterwards, also where the
// callback freed it without clearing the record's fields: nothing is then
// written through, or freed again from, the old pointer.
int freeCalls = 0;
bool freeingWithoutClearing(vq8217hal_Status* record, uint32_t n) {
  if (n == 0) {
    ++freeCalls;
    std::free(reinterpret_cast<Status*>(record)->json);  // json and capacity left as they were
    return true;
  }
  return Status::defaultReallocate(record, n);
}
bool freeingAndClearing(vq8217hal_Status* record, uint32_t n) {
  if (n == 0) ++freeCalls;
  return Status::defaultReallocate(record, n);
}

TEST(StatusRecord, FreedBufferLeavesNoPointerBehind) {
  for (const Status::Reallocate callback : {&freeingWithoutClearing, &freeingAndClearing}) {
    SCOPED_TRACE(callback == &freeingAndClearing ? "callback clears" : "callback only frees");
    freeCalls = 0;
    Status status;
    status.reallocate = callback;
    ASSERT_TRUE(status.setCodeWithLocation(-52005, &kSite));
    Status bare;
    bare.setCode(7);
    EXPECT_TRUE(status.assign(bare));
    EXPECT_EQ(freeCalls, 1);
    EXPECT_EQ(status.code, 7);
    EXPECT_EQ(status.json, nullptr);
    EXPECT_EQ(status.capacity, 0u);
    // A new elaboration gets a new buffer; the destructor frees that one once.
    ASSERT_TRUE(status.setCodeWithLocation(-52008, &kSiteWithoutComponent));
    EXPECT_STREQ(status.json,
                 R"({"error_constant":"vqapalerr_osFault","file":"/src/a.cpp","line":-7})");
    EXPECT_EQ(status.capacity, 512u);
  }
}

// A second callback, so that mergeMove must copy instead of handing over.
bool otherReallocate(vq8217hal_Status* status, uint32_t n) { return Status::defaultReallocate(status, n); }

TEST(StatusRecord, MergeAndMergeMove) {
  Status source;
  ASSERT_TRUE(source.setCodeWithLocation(-52005, &kSite));
  const std::string text = source.json;

  Status copy;
  bool ok = false;
  EXPECT_TRUE(copy.merge(source, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(copy.json, text);
  EXPECT_NE(copy.json, source.json);

  Status moved;
  char* buffer = source.json;
  EXPECT_TRUE(moved.mergeMove(source, &ok));
  EXPECT_EQ(moved.json, buffer);
  EXPECT_EQ(source.json, nullptr);
  EXPECT_EQ(source.capacity, 0u);
  EXPECT_EQ(source.code, -52005);

  Status foreign;
  foreign.reallocate = &otherReallocate;
  EXPECT_TRUE(foreign.mergeMove(moved, &ok));
  EXPECT_EQ(foreign.json, text);
  EXPECT_EQ(moved.json, buffer);  // copied, not taken

  Status error;
  error.setCode(-1);
  EXPECT_FALSE(error.mergeMove(moved));
  EXPECT_EQ(moved.json, buffer);
}

TEST(StatusRecord, AssignIgnoresPrecedence) {
  Status target;
  ASSERT_TRUE(target.setCodeWithLocation(-52005, &kSite));
  Status warning;
  warning.setCode(7);
  EXPECT_TRUE(target.assign(warning));
  EXPECT_EQ(target.code, 7);
  EXPECT_EQ(target.json, nullptr);

  Status source;
  source.setCodeWithLocation(-52008, &kSiteWithoutComponent);
  EXPECT_TRUE(target.assign(source));
  EXPECT_EQ(target.code, -52008);
  EXPECT_STREQ(target.json, source.json);
}

TEST(PlatformStatus, LayoutAndFields) {
  tStatus record;
  EXPECT_EQ(record.size, 216u);
  ASSERT_TRUE(record.setCode(-52005, "a_very_long_name", "/x/y.cpp", 17));
  EXPECT_STREQ(record.component, "a_very_lo");
  EXPECT_STREQ(record.file, "/x/y.cpp");
  EXPECT_EQ(record.line, 17u);

  const std::string path = std::string(60, 'a') + std::string(30, 'b') + std::string(60, 'c');
  tStatus elided;
  elided.setCode(-1, "vq8217hal", path.c_str(), 1);
  EXPECT_EQ(std::string(elided.file), path.substr(0, 49) + ".." + path.substr(150 - 49));
  EXPECT_EQ(std::strlen(elided.file), 100u);

  tStatus exact;
  const std::string hundred(100, 'p');
  exact.setCode(-1, "", hundred.c_str(), 1);
  EXPECT_EQ(std::string(exact.file), hundred);
}

TEST(PlatformStatus, ShortRecordTakesOnlyTheCode) {
  unsigned char bytes[sizeof(tStatus)];
  std::memset(bytes, 0xAB, sizeof bytes);
  auto* record = reinterpret_cast<tStatus*>(bytes);
  record->size = 100;
  record->code = 0;
  ASSERT_TRUE(record->setCode(-52003, "vq8217hal", "file.cpp", 9));
  EXPECT_EQ(record->code, -52003);
  for (size_t i = 16; i < sizeof bytes; ++i) {
    ASSERT_EQ(bytes[i], 0xAB) << i;
  }
}

TEST(PlatformStatus, MergeCopiesLocationAndExtraWords) {
  tStatus source;
  source.setCode(-52008, "vq8217hal", "/a/b.cpp", 33);
  for (uint64_t i = 0; i < 10; ++i) source.extra[i] = i + 1;
  source.extra[3] = 0;

  tStatus target;
  for (uint64_t& word : target.extra) word = 99;
  ASSERT_TRUE(target.merge(source));
  EXPECT_EQ(target.code, -52008);
  EXPECT_STREQ(target.component, "vq8217hal");
  EXPECT_STREQ(target.file, "/a/b.cpp");
  EXPECT_EQ(target.line, 33u);
  EXPECT_EQ(target.extra[2], 3u);
  EXPECT_EQ(target.extra[3], 0u);
  EXPECT_EQ(target.extra[4], 99u);

  source.extra[3] = 4;
  tStatus whole;
  ASSERT_TRUE(whole.merge(source));
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(whole.extra[i], i + 1);

  tStatus shortSource;
  shortSource.size = 16;
  shortSource.code = -3;
  tStatus fromShort;
  ASSERT_TRUE(fromShort.merge(shortSource));
  EXPECT_EQ(fromShort.code, -3);
  EXPECT_STREQ(fromShort.file, "");
  EXPECT_FALSE(fromShort.merge(source));
}

}  // namespace
