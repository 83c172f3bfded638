// The host's FPGA session: its virtual-table layout, the calling pattern, the
// life cycle (open, duplicate, close, release) and the bitfile queries, over
// the simulated device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/fpgasession/FpgaSessionFixture.h"
#include "tests/fpga/support/VirtualSlot.h"

namespace vqtest {
namespace {

using Status = nVQAPALS100::tStatus;
using Interface = vqfpx::IFpgaSession240;
using FpgaSessionTest = FpgaSessionFixture;

// The tests pin down the host-facing session object: each operation's position in its virtual
// table, and the calling pattern every call shares. Under that pattern an error already in the
// status is kept and blocks the work, a session never opened answers -52010, and a call given no
// status record does nothing. Most tests build a session through the fixture, usually opened from
// generated bitfile text against the simulated device. They then read what the session sent in the
// simulator's request log, its registers, its DMA queues and its mapping log. Tables of cases run
// under SCOPED_TRACE repeat one set of checks over many operations or inputs, so a failure names
// the case that broke.
struct Slot {
  // Printed with a failing expectation, so a misplaced operation is reported by name rather than
  // by index.
  const char* name;
  // Position of the member in the interface's table as reported by virtualSlot; the tests compare
  // it with the index the host expects.
  ptrdiff_t slot;
};

// Stringizes the member name and pairs it with its table position, so each list entry carries both
// from one spelling of the name.
#define SLOT(name) \
  Slot { #name, virtualSlot(&Interface::name) }
// The eleven members of a typed family, in the host's element-type order.
#define FAMILY(prefix)                                                                                                \
  SLOT(prefix##Boolean), SLOT(prefix##U8), SLOT(prefix##U16), SLOT(prefix##U32), SLOT(prefix##U64), SLOT(prefix##I8), \
      SLOT(prefix##I16), SLOT(prefix##I32), SLOT(prefix##I64), SLOT(prefix##Sgl), SLOT(prefix##Dbl)

// The host finds operations by table index alone, so a member added, removed or reordered in the
// interface shifts every later index and must fail here.
TEST_F(FpgaSessionTest, OperationsSitInTheHostsSlotOrder) {
  const std::vector<Slot> first = {SLOT(getInterfaceVersion),
                                   SLOT(openTraditional),
                                   SLOT(duplicate),
                                   SLOT(open),
                                   SLOT(release),
                                   SLOT(close),
                                   FAMILY(read),
                                   FAMILY(write),
                                   FAMILY(readArray),
                                   FAMILY(writeArray),
                                   SLOT(download),
                                   SLOT(reset),
                                   SLOT(abort),
                                   SLOT(run),
                                   SLOT(reserveIrqContext),
                                   SLOT(unreserveIrqContext),
                                   SLOT(waitOnIrqs),
                                   SLOT(acknowledgeIrqs),
                                   SLOT(configureFifo),
                                   SLOT(startFifo),
                                   SLOT(stopFifo),
                                   FAMILY(readFifo),
                                   FAMILY(writeFifo),
                                   FAMILY(acquireFifoReadElements),
                                   FAMILY(acquireFifoWriteElements),
                                   SLOT(releaseFifoElements),
                                   SLOT(getBitfileContents),
                                   SLOT(unsupportedOperation),
                                   SLOT(getSignature),
                                   SLOT(findRegister),
                                   SLOT(findFifo),
                                   SLOT(getPeerToPeerFifoEndpoint),
                                   SLOT(controlRequest)};
  // The destructor pair follows controlRequest.
  const std::vector<Slot> later = {SLOT(setFifoProperty),
                                   SLOT(getFifoProperty),
                                   SLOT(commitFifoConfiguration),
                                   SLOT(getFpgaState),
                                   SLOT(readFifoComposite),
                                   SLOT(writeFifoComposite),
                                   SLOT(acquireFifoReadElementsComposite),
                                   SLOT(acquireFifoWriteElementsComposite),
                                   SLOT(getFeatureFlag),
                                   SLOT(acquireFifoReadRegion),
                                   SLOT(acquireFifoWriteRegion),
                                   SLOT(releaseFifoRegion),
                                   SLOT(unconfigureFifo),
                                   SLOT(mapPeerToPeerSink),
                                   SLOT(getMemoryBlock),
                                   SLOT(getHostMemoryBuffer),
                                   SLOT(reservedSessionOperation)};
  // Six single operations, eight families of eleven (88), then eleven and eight more single ones
  // give 113, so the first list must fill indices 0 to 112 without a gap.
  ASSERT_EQ(first.size(), 113u);
  // Entry i of the first list must sit at index i. For example, readBoolean is entry 6 and index
  // 6, straight after close.
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].slot, static_cast<ptrdiff_t>(i)) << first[i].name;
  for (size_t i = 0; i < later.size(); ++i) {
    // Indices 113 and 114 hold the destructor pair, so the later list starts at 115.
    // setFifoProperty is at 115, getFpgaState at 118 and getFeatureFlag at 123, the two indices
    // used below.
    EXPECT_EQ(later[i].slot, static_cast<ptrdiff_t>(115 + i)) << later[i].name;
  }
  // Seventeen later entries from 115 end at 131; with indices 0 to 131 that is 132 table entries.
  EXPECT_EQ(later.back().slot, 131);  // 132 operations in all

  // The host calls the object's own table by position.
  HostSession session(newSession());
  // The object's first word points to its table. Reading it this way and calling entries by index
  // mirrors how the host reaches the session, with no C++ types involved.
  void** table = *reinterpret_cast<void***>(session.get());
  // Index 0 is getInterfaceVersion, called with the object as its only argument, as the host
  // passes it.
  const auto version = reinterpret_cast<int32_t (*)(void*)>(table[0]);
  // Index 123 is getFeatureFlag, whose position the later list fixed above.
  const auto feature = reinterpret_cast<int32_t (*)(void*)>(table[123]);
  // Index 118 is getFpgaState, which takes a status record after the object.
  const auto state = reinterpret_cast<uint32_t (*)(void*, Status*)>(table[118]);
  // The version (6) and the feature flag (1) are answered even on an unopened session.
  EXPECT_EQ(version(session.get()), 6);
  EXPECT_EQ(feature(session.get()), 1);
  Status status;
  // An unopened session reports state 1 and puts -52010 in the status, the same answers the typed
  // calls give in the next test.
  EXPECT_EQ(state(session.get(), &status), 1u);
  EXPECT_EQ(status.code, -52010);
}

#undef FAMILY
#undef SLOT

// Every operation except the version and feature queries must refuse on an unopened session with
// -52010 and the session's own origin, create no user-mode session and send no request.
TEST_F(FpgaSessionTest, UnopenedSessionAnswersNotInitialized) {
  HostSession session(newSession());
  EXPECT_EQ(session->getInterfaceVersion(), 6);
  EXPECT_EQ(session->getFeatureFlag(), 1);

  // Shared outputs for the calls below; one of each kind is enough, since no call on an unopened
  // session should depend on what they hold.
  uint32_t word = 0;
  size_t size = 0;
  bool flag = false;
  void* pointer = nullptr;
  uint64_t wide = 0;
  // Each entry pairs an operation's name with a call on it. The macro expands eight typed calls
  // for every element type the library lists, so a new element type is covered here without edits.
  const std::vector<std::pair<const char*, std::function<void(Status*)>>> calls = {
#define VQTEST_TYPED_CALLS(Name, Host)                                                          \
  {"read" #Name, [&](Status* s) { EXPECT_EQ(session->read##Name(0x1000, false, s), Host{}); }}, \
      {"write" #Name, [&](Status* s) { session->write##Name(0x1000, Host{}, false, s); }},      \
      {"readArray" #Name,                                                                       \
       [&](Status* s) {                                                                         \
         Host values[2]{};                                                                      \
         session->readArray##Name(0x1000, values, 2, false, s);                                 \
       }},                                                                                      \
      {"writeArray" #Name,                                                                      \
       [&](Status* s) {                                                                         \
         const Host values[2]{};                                                                \
         session->writeArray##Name(0x1000, values, 2, false, s);                                \
       }},                                                                                      \
      {"readFifo" #Name,                                                                        \
       [&](Status* s) {                                                                         \
         Host values[2]{};                                                                      \
         session->readFifo##Name(0, values, 2, 0, &flag, &size, s);                             \
       }},                                                                                      \
      {"writeFifo" #Name,                                                                       \
       [&](Status* s) {                                                                         \
         const Host values[2]{};                                                                \
         session->writeFifo##Name(0, values, 2, 0, &flag, &size, s);                            \
       }},                                                                                      \
      {"acquireFifoReadElements" #Name,                                                         \
       [&](Status* s) {                                                                         \
         Host* elements = nullptr;                                                              \
         session->acquireFifoReadElements##Name(0, &elements, 2, 0, &flag, &size, &size, s);    \
       }},                                                                                      \
      {"acquireFifoWriteElements" #Name, [&](Status* s) {                                       \
         Host marker{};                                                                         \
         Host* elements = &marker; /* no output is written */                                   \
         session->acquireFifoWriteElements##Name(0, &elements, 2, 0, &flag, &size, &size, s);   \
         EXPECT_EQ(elements, &marker);                                                          \
       }},
      VQFPX_FPGA_ELEMENT_TYPES(VQTEST_TYPED_CALLS)
#undef VQTEST_TYPED_CALLS
          {"download",
           [&](Status* s) {
             // Set to true first, so the check after the call shows that download cleared the flag
             // itself.
             flag = true;
             session->download(&flag, s);
             // The flag reports a failed download, not a refused call, so it stays false when the
             // session is not opened.
             EXPECT_FALSE(flag);  // cleared at entry, and nothing failed in a download
           }},
      {"reset", [&](Status* s) { session->reset(s); }},
      {"abort", [&](Status* s) { session->abort(s); }},
      {"run", [&](Status* s) { session->run(0, &flag, s); }},
      {"reserveIrqContext", [&](Status* s) { session->reserveIrqContext(s); }},
      {"unreserveIrqContext", [&](Status* s) { session->unreserveIrqContext(s); }},
      {"waitOnIrqs", [&](Status* s) { EXPECT_EQ(session->waitOnIrqs(1, 0, &flag, s), 0u); }},
      {"acknowledgeIrqs", [&](Status* s) { session->acknowledgeIrqs(1, s); }},
      {"configureFifo", [&](Status* s) { session->configureFifo(0, 10, &size, s); }},
      {"startFifo", [&](Status* s) { session->startFifo(0, s); }},
      {"stopFifo", [&](Status* s) { session->stopFifo(0, s); }},
      {"releaseFifoElements", [&](Status* s) { session->releaseFifoElements(0, 1, s); }},
      {"getBitfileContents", [&](Status* s) { EXPECT_EQ(session->getBitfileContents(s), nullptr); }},
      {"getSignature",
       [&](Status* s) {
         // A buffer of four words with a count of four leaves room for the signature; only the
         // missing session can cause the refusal.
         uint32_t words[4]{};
         size_t count = 4;
         session->getSignature(words, &count, s);
       }},
      {"findRegister", [&](Status* s) { session->findRegister("Gain", 0xFFFFFFFFu, &word, s); }},
      {"findFifo", [&](Status* s) { session->findFifo("Fifo0", 0xFFFFFFFFu, &word, s); }},
      {"getPeerToPeerFifoEndpoint", [&](Status* s) { session->getPeerToPeerFifoEndpoint(0, &word, s); }},
      {"controlRequest", [&](Status* s) { session->controlRequest(1, 2, nullptr, 0, nullptr, 0, s); }},
      {"setFifoProperty", [&](Status* s) { session->setFifoProperty(0, 1, 1, &word, nullptr, s); }},
      {"getFifoProperty", [&](Status* s) { session->getFifoProperty(0, 1, 1, &word, nullptr, s); }},
      {"commitFifoConfiguration", [&](Status* s) { session->commitFifoConfiguration(0, s); }},
      {"getFpgaState", [&](Status* s) { EXPECT_EQ(session->getFpgaState(s), 1u); }},
      {"readFifoComposite", [&](Status* s) { session->readFifoComposite(0, &wide, 8, 1, 0, &flag, &size, s); }},
      {"writeFifoComposite", [&](Status* s) { session->writeFifoComposite(0, &wide, 8, 1, 0, &flag, &size, s); }},
      {"acquireFifoReadElementsComposite",
       [&](Status* s) { session->acquireFifoReadElementsComposite(0, &pointer, 8, 1, 0, &flag, &size, &size, s); }},
      {"acquireFifoWriteElementsComposite",
       [&](Status* s) { session->acquireFifoWriteElementsComposite(0, &pointer, 8, 1, 0, &flag, &size, &size, s); }},
      {"acquireFifoReadRegion",
       [&](Status* s) {
         // Pre-set to a known address, so the check after the call shows the refused acquisition
         // wrote nothing to it.
         void* region = &wide;  // a region acquisition writes nothing here
         session->acquireFifoReadRegion(0, &region, &pointer, false, 4, 1, 0, &flag, &size, &size, s);
         EXPECT_EQ(region, &wide);
       }},
      {"acquireFifoWriteRegion",
       [&](Status* s) {
         // The same pointer serves both region outputs; nothing is expected to be written here.
         session->acquireFifoWriteRegion(0, &pointer, &pointer, false, 4, 1, 0, &flag, &size, &size, s);
       }},
      {"releaseFifoRegion", [&](Status* s) { session->releaseFifoRegion(0, &wide, s); }},
      {"unconfigureFifo", [&](Status* s) { session->unconfigureFifo(0, s); }},
      {"mapPeerToPeerSink",
       [&](Status* s) {
         // A release output that starts as null; the refused call must not need it to be set.
         vqfpx::PeerToPeerReleaseFunction release = nullptr;
         session->mapPeerToPeerSink(1, &wide, &pointer, &pointer, &release, s);
       }},
      {"getMemoryBlock",
       [&](Status* s) {
         // getMemoryBlock is reached with a name and every output pointer given, so only the
         // missing session can cause the refusal.
         vqfpx::HostMemoryReleaseFunction release = nullptr;
         session->getMemoryBlock("block", &wide, &wide, &pointer, &release, s);
       }},
      {"getHostMemoryBuffer",
       [&](Status* s) {
         // getHostMemoryBuffer takes nine outputs in host order; here all of them point at shared
         // scratch values.
         vqfpx::HostMemoryReleaseFunction release = nullptr;
         session->getHostMemoryBuffer("buffer", &wide, &wide, &pointer, &pointer, &pointer, &pointer, &release,
                                      &release, s);
       }},
      {"reservedSessionOperation",
       [&](Status* s) { session->reservedSessionOperation(nullptr, nullptr, nullptr, nullptr, s); }},
      {"duplicate", [&](Status* s) { EXPECT_EQ(session->duplicate(s), nullptr); }},
  };
  // A fresh status for each call, so one call's error cannot carry into the next through the
  // keep-existing-error rule.
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Status status;
    call(&status);
    EXPECT_EQ(status.code, -52010);
    // The origin names the session's own file, which shows the refusal comes from the session and
    // not from a layer under it.
    EXPECT_STREQ(status.file, "atomicfpxddk/user/session/FpgaSession");
  }
  // No call may build a user-mode session or reach the device while unopened.
  EXPECT_EQ(sessionsCreated, 0);
  EXPECT_EQ(registerRequests(), 0u);

  // An error already in the status stays as it was.
  Status failed;
  // A negative code on entry blocks the call: readU32 returns 0 and the -1 is kept, so the first
  // error is the one the host sees.
  failed.code = -1;
  EXPECT_EQ(session->readU32(0x1000, false, &failed), 0u);
  EXPECT_EQ(failed.code, -1);
}

// open takes a filesystem path by default, or the bitfile text itself when kOpenFromText is set. A
// second open replaces the user-mode session, and a failed open keeps the previous one.
TEST_F(FpgaSessionTest, OpenReadsAPathOrTakesTheText) {
  const std::string text = bitfileText();
  // The process id in the file name keeps concurrent runs of the suite from writing the same
  // temporary file.
  const auto path = std::filesystem::temp_directory_path() / ("fpgasession-" + std::to_string(::getpid()) + ".lvbitx");
  std::ofstream(path, std::ios::binary) << text;

  HostSession session(newSession());
  Status status;
  // Attribute 0 means the argument is a path: the file is read and its contents handed to the
  // factory as a copy.
  session->open(path.c_str(), kSignature, 0, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(lastTextCopy, text);
  // The factory is asked to build the session for the fixture's device.
  EXPECT_EQ(createdFor, device);
  vqfpx::user::Session* first = session.user();
  ASSERT_NE(first, nullptr);

  // Bit 30: the argument is the text itself, handed on without a copy.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // The request log is cleared first, so the only close request counted below is the one this
  // reopening causes.
  session->open(text.c_str(), kSignature, kOpenFromText, &status);
  ASSERT_EQ(status.code, 0);
  // A pointer comparison, not a text comparison: the factory receives the caller's own buffer.
  EXPECT_EQ(lastText, text.c_str());
  vqfpx::user::Session* second = session.user();
  // A successful open builds a new user-mode session instead of reusing the old one.
  EXPECT_NE(second, first);
  // The replaced session closed its context.
  const auto closes = requestsOf(kCloseRequest);
  ASSERT_EQ(closes.size(), 1u);
  // The close request carries the replaced session's context in its first eight bytes, so the
  // device releases the right one.
  EXPECT_EQ(closes[0].field<uint64_t>(0), reinterpret_cast<uint64_t>(first));

  // Failures leave the open session in place and working.
  struct Failure {
    // Label reported by SCOPED_TRACE.
    const char* what;
    const char* bitfile;
    // Open attribute passed to the call.
    uint32_t attribute;
    // Code the fixture's factory throws on the next create; 0 lets the create succeed.
    int32_t factoryCode;
    // Code the refused open must report.
    int32_t code;
    // How many creations the attempt adds: 0 when the open stops before the factory, 1 when the
    // factory was reached.
    int created;
  };
  const std::string missing = path.string() + ".missing";
  // The path cases fail while reading (-63101) before any creation. 0x22000000 sets bits 29 and
  // 25, and with both set the attribute is refused as invalid (-52005), also before creation.
  const Failure failures[] = {
      {"unreadable path", missing.c_str(), 0, 0, -63101, 0},
      {"a folder as path", "/", 0, 0, -63101, 0},
      {"bits 29 and 25 together", text.c_str(), kOpenFromText | 0x22000000u, 0, -52005, 0},
      {"the factory refusing", text.c_str(), kOpenFromText, -63106, -63106, 1},
      // A status exception carrying only a warning still is a failure.
      {"the factory throwing a warning", text.c_str(), kOpenFromText, 63106, -52003, 1},
  };
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.what);
    const int before = sessionsCreated;
    // Arms the fixture's factory for this one attempt only; 0 in the table leaves it working.
    failNextCreate = failure.factoryCode;
    Status refused;
    session->open(failure.bitfile, kSignature, failure.attribute, &refused);
    EXPECT_EQ(refused.code, failure.code);
    EXPECT_EQ(sessionsCreated - before, failure.created);
    // The session opened from text earlier must still be the one in place after every kind of
    // failure.
    EXPECT_EQ(session.user(), second);
    Status usable;
    // State 2 with a clean status shows the kept session still answers the device.
    EXPECT_EQ(session->getFpgaState(&usable), 2u);
    EXPECT_EQ(usable.code, 0);
  }
  // A status holding an error opens nothing.
  Status failed;
  // An error on entry stops open before any path, text or factory is looked at, so the old session
  // stays and -7 is kept.
  failed.code = -7;
  session->open(text.c_str(), kSignature, kOpenFromText, &failed);
  EXPECT_EQ(failed.code, -7);
  EXPECT_EQ(session.user(), second);
  // The temporary bitfile is removed once every open has run, since the reopened sessions used the
  // text and not the file.
  std::filesystem::remove(path);
}

// How a session ends decides the reset flag in the close request. close(0) and a close after a
// failed status ask for a reset; close(1) and release do not.
TEST_F(FpgaSessionTest, CloseRequestsAResetUnlessBitZeroIsSet) {
  struct Case {
    const char* what;
    std::function<void(vqfpx::IFpgaSession240*, Status*)> end;
    uint8_t resetFlag;
  };
  const Case cases[] = {
      {"close 0", [](vqfpx::IFpgaSession240* s, Status* status) { s->close(0, status); }, 1},
      {"close 1", [](vqfpx::IFpgaSession240* s, Status* status) { s->close(1, status); }, 0},
      {"release", [](vqfpx::IFpgaSession240* s, Status*) { s->release(); }, 0},
      // An error in the status does not keep a session alive.
      {"close 0 on a failed status",
       [](vqfpx::IFpgaSession240* s, Status* status) {
         // A negative code on entry, which blocks most operations; close still has to end the
         // session.
         status->code = -3;
         s->close(0, status);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own opened session, since every case ends the one it uses.
    HostSession session(openedSession());
    // The user-mode pointer is the context the close request must carry.
    const auto context = reinterpret_cast<uint64_t>(session.user());
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    // The session is handed over through take(), since the call itself ends the object.
    c.end(session.take(), &status);
    const auto closes = requestsOf(kCloseRequest);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].field<uint64_t>(0), context);
    // The byte at offset 8 of the close request is the reset flag; bytes 0 to 7 hold the context.
    EXPECT_EQ(closes[0].field<uint8_t>(8), c.resetFlag);
    // Either no error or the error the case put in on entry; ending must not turn a clean status
    // into a failure.
    EXPECT_LE(status.code, 0);
  }

  // A bitfile without reset support: the refusal is reported, the session
  // still ends.
  fpga = makeFpga();
  // A bitfile marked ResetNotSupported makes close(0) unable to ask for the reset it would
  // otherwise request.
  HostSession session(openedSession(bitfileText("<ResetNotSupported/>")));
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status status;
  session.take()->close(0, &status);
  // The refusal reaches the host as -61253, yet the close request below is still sent.
  EXPECT_EQ(status.code, -61253);
  ASSERT_EQ(requestsOf(kCloseRequest).size(), 1u);
  // The reset flag is 0 because this bitfile refuses resets, even though close(0) asked for one.
  EXPECT_EQ(requestsOf(kCloseRequest)[0].field<uint8_t>(8), 0u);
  // Without a status record the refusal has nowhere to go; the close is the same.
  HostSession unreported(openedSession(bitfileText("<ResetNotSupported/>")));
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // With no status the refusal cannot be reported, but the session still closes without a reset.
  unreported.take()->close(0, nullptr);
  ASSERT_EQ(requestsOf(kCloseRequest).size(), 1u);
  EXPECT_EQ(requestsOf(kCloseRequest)[0].field<uint8_t>(8), 0u);

  // Sessions that never opened end too.
  Status unopened;
  // A never-opened session has no context to close, so ending it sends nothing and reports no
  // error.
  newSession()->close(0, &unopened);
  EXPECT_EQ(unopened.code, 0);
  // release is the end without a status record; it must also work on an unopened session.
  newSession()->release();
}

// duplicate gives a new host object around a cloned user-mode session on the same device, which
// lives on after the original closes.
TEST_F(FpgaSessionTest, DuplicateIsAnIndependentSessionOnACopy) {
  HostSession session(openedSession());
  Status status;
  HostSession copy(session->duplicate(&status));
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(copy.get(), nullptr);
  EXPECT_NE(copy.user(), session.user());
  // isClone is what later refuses download and duplicate on the copy.
  EXPECT_TRUE(copy.user()->isClone());
  // The copy keeps the original's device, so register access below reaches the same hardware
  // model.
  EXPECT_EQ(static_cast<vqfpx::FpgaSession*>(copy.get())->device(), device);

  // Closing the first leaves the copy working.
  session.take()->close(1, &status);
  ASSERT_EQ(status.code, 0);
  copy->writeU32(0x1000, 0xCAFE, false, &status);
  // Writing and reading back through the copy shows it still reaches the device after the
  // original's context was closed.
  EXPECT_EQ(copy->readU32(0x1000, false, &status), 0xCAFEu);
  EXPECT_EQ(status.code, 0);

  // A copy may not control the FPGA or be copied again.
  bool failed = false;
  copy->download(&failed, &status);
  // A clone may not download: the status gets -63193 and the failure flag is set.
  EXPECT_EQ(status.code, -63193);
  EXPECT_TRUE(failed);
  Status again;
  // A clone cannot be cloned; duplicate returns null with -63193.
  EXPECT_EQ(copy->duplicate(&again), nullptr);
  EXPECT_EQ(again.code, -63193);
  // duplicate runs whatever the status holds; its failure merges in.
  Status warned;
  warned.code = 5;
  EXPECT_EQ(copy->duplicate(&warned), nullptr);
  // duplicate runs even with a warning on entry, and its -63193 replaces the 5 because an error
  // outranks a warning.
  EXPECT_EQ(warned.code, -63193);
}

// download sends the opened bitfile's bitstream in one request, and a kernel failure reaches both
// the status and the failure flag.
TEST_F(FpgaSessionTest, DownloadSendsTheBitfilesBitstream) {
  HostSession session(openedSession());
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status status;
  // Starts as true, so a cleared flag after the call shows download wrote it.
  bool failed = true;
  session->download(&failed, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(failed);
  const auto downloads = requestsOf(kDownloadRequest);
  ASSERT_EQ(downloads.size(), 1u);
  // The 32-bit field at offset 8 of the download request holds the bitstream's length: 64 bytes
  // for the fixture's generated bitfile.
  EXPECT_EQ(downloads[0].field<uint32_t>(8), 64u);  // the generated bitstream's size

  // The simulator answers later download requests with -61500, which the session passes on
  // unchanged.
  ASSERT_EQ(vqsim_setKernelStatus(kDownloadRequest, -61500), 0);
  session->download(&failed, &status);
  EXPECT_EQ(status.code, -61500);
  EXPECT_TRUE(failed);
}

// openTraditional accepts only attribute 0, creates the traditional session for the fixture's
// device, and creates nothing when the status already holds an error.
TEST_F(FpgaSessionTest, OpenTraditionalNeedsAttributeZero) {
  HostSession session(newSession());
  Status status;
  // A non-zero attribute is refused with -63193 before anything is built.
  EXPECT_EQ(session->openTraditional(1, &status), nullptr);
  EXPECT_EQ(status.code, -63193);
  EXPECT_EQ(traditionalCreated, 0);

  Status fresh;
  vqfpx::IFpgaSessionTraditional* traditional = session->openTraditional(0, &fresh);
  EXPECT_EQ(fresh.code, 0);
  ASSERT_NE(traditional, nullptr);
  EXPECT_EQ(traditionalCreated, 1);
  EXPECT_EQ(createdFor, device);
  // The traditional object is ended through its own release, which takes a status record.
  traditional->release(&fresh);

  Status failed;
  failed.code = -2;
  // An error on entry stops the call before the factory is reached, so the creation count stays at
  // 1.
  EXPECT_EQ(session->openTraditional(0, &failed), nullptr);
  EXPECT_EQ(traditionalCreated, 1);
}

// The bitfile queries answer from the opened user-mode session. The signature copy checks its
// count, the look-ups check their names and selector, and the operations left unsupported report
// -63193.
TEST_F(FpgaSessionTest, BitfileQueries) {
  HostSession session(openedSession());
  Status status;
  // The host gets the same text the user-mode session holds, compared by contents.
  EXPECT_STREQ(session->getBitfileContents(&status), session.user()->getBitfileContents().c_str());

  uint32_t words[4]{};
  size_t count = 4;
  session->getSignature(words, &count, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::memcmp(words, session.user()->getBitfileInfo().signature.words.data(), sizeof words), 0);
  uint32_t few[3] = {7, 7, 7};
  count = 3;
  session->getSignature(few, &count, &status);
  EXPECT_EQ(status.code, -52005);
  // A count of 3 is refused with -52005, and the count is set to the 4 words needed so the host
  // can retry with enough room.
  EXPECT_EQ(count, 4u);
  // Nothing is copied into the short buffer: its first word keeps the 7 it started with.
  EXPECT_EQ(few[0], 7u);

  struct Lookup {
    const char* what;
    std::function<void(const char*, uint32_t, uint32_t*, Status*)> find;
    const char* present;
    uint32_t presentValue;
  };
  // The parsed bitfile gives the register's id independently of the session's look-up.
  const auto& parsed = *session.user()->getBitfileInfo().bitfile;
  // The register look-up must return the parsed id of Gain. The FIFO look-up returns the FIFO's
  // number, 1 for Fifo1.
  const Lookup lookups[] = {
      {"register",
       [&](const char* n, uint32_t sel, uint32_t* out, Status* s) { session->findRegister(n, sel, out, s); }, "Gain",
       parsed.findRegister("Gain")->getId()},
      {"FIFO", [&](const char* n, uint32_t sel, uint32_t* out, Status* s) { session->findFifo(n, sel, out, s); },
       "Fifo1", 1},
  };
  // For each look-up, a known name with selector 0xFFFFFFFF succeeds, an unknown name is refused,
  // and selector 0 is refused.
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.what);
    uint32_t value = 0;
    Status found;
    lookup.find(lookup.present, 0xFFFFFFFFu, &value, &found);
    EXPECT_EQ(found.code, 0);
    EXPECT_EQ(value, lookup.presentValue);
    Status absent;
    lookup.find("Nothing", 0xFFFFFFFFu, &value, &absent);
    EXPECT_EQ(absent.code, -52006);
    // An unknown name stores 0xFFFFFFFF in the output, replacing the value the successful look-up
    // just wrote.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    Status selector;
    lookup.find(lookup.present, 0, &value, &selector);
    EXPECT_EQ(selector.code, -52005);
    // A known name with selector 0 is refused with -52005 and stores 0.
    EXPECT_EQ(value, 0u);
  }

  Status unsupported;
  session->unsupportedOperation(nullptr, nullptr, &unsupported);
  // unsupportedOperation refuses with -63193 even on an opened session.
  EXPECT_EQ(unsupported.code, -63193);
  Status reserved;
  session->reservedSessionOperation(nullptr, nullptr, nullptr, nullptr, &reserved);
  EXPECT_EQ(reserved.code, -63193);
  // The plain user-mode session serves no peer-to-peer FIFOs.
  Status peer;
  uint32_t endpoint = 0;
  session->getPeerToPeerFifoEndpoint(1, &endpoint, &peer);
  // Endpoint 1 is refused with -63193 on this session.
  EXPECT_EQ(peer.code, -63193);
}

// The name is made the session's text before the session looks at the
// selector: a missing name, or memory running out for its text, ends the
// look-up there with the output untouched. A name given and a wrong selector
// store 0 in the output.
TEST_F(FpgaSessionTest, ALookupsNameIsTakenBeforeItsSelector) {
  namespace alloc = vqtest::alloc;
  // An opened session, so a refusal here comes from the look-up itself and not from the
  // unopened-session check.
  HostSession session(openedSession());
  // Sixty-four characters, long enough that turning the name into the session's text takes an
  // allocation the failing allocator can refuse.
  const std::string longName(64, 'G');
  const struct {
    const char* what;
    std::function<void(const char*, uint32_t, uint32_t*, Status*)> find;
  } lookups[] = {
      {"register", [&](const char* n, uint32_t sel, uint32_t* out, Status* s) { session->findRegister(n, sel, out, s); }},
      {"FIFO", [&](const char* n, uint32_t sel, uint32_t* out, Status* s) { session->findFifo(n, sel, out, s); }},
  };
  // Tells the failing allocator which code counts as the library, using one of the library's
  // functions as the reference point.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  for (const auto& lookup : lookups) {
    SCOPED_TRACE(lookup.what);
    // Both selectors are tried with no name: the name check comes first, so even the accepted
    // selector gives -52005.
    for (const uint32_t selector : {0u, 0xFFFFFFFFu}) {
      uint32_t value = 7;
      Status missing;
      lookup.find(nullptr, selector, &value, &missing);
      EXPECT_EQ(missing.code, -52005);
      // A missing name leaves the output at 7, where a wrong selector would have stored 0.
      EXPECT_EQ(value, 7u);
    }
    uint32_t value = 7;
    Status outOfMemory;
    // Fails the first allocation made from library code, which is the copy of the long name.
    alloc::failAt(1, alloc::Scope::kLibrary);
    lookup.find(longName.c_str(), 0, &value, &outOfMemory);
    alloc::disarm();
    // Confirms the allocation was reached, so -52000 comes from the failed copy and not from some
    // other path.
    EXPECT_TRUE(alloc::fired());
    EXPECT_EQ(outOfMemory.code, -52000);
    // Selector 0 would store 0, so the untouched 7 shows the look-up ended at the failed copy
    // before the selector was checked.
    EXPECT_EQ(value, 7u);

    Status selector;
    // The same call with memory available gets past the name and is refused on the selector
    // instead.
    lookup.find(longName.c_str(), 0, &value, &selector);
    EXPECT_EQ(selector.code, -52005);
    EXPECT_EQ(value, 0u);
  }
}

// Errors raised inside the session become status codes. A kernel error keeps its own code and
// origin, and a warning on entry lets the call run.
TEST_F(FpgaSessionTest, ExceptionsBecomeCodesWithTheirOrigin) {
  HostSession session(openedSession());
  // A kernel error keeps its own code and origin.
  ASSERT_EQ(vqsim_setKernelStatus(kRead32Request, -61501), 0);
  Status failed;
  EXPECT_EQ(session->readU32(0x1000, false, &failed), 0u);
  EXPECT_EQ(failed.code, -61501);
  // The origin is the kernel layer's, not the session's own file, so the host can tell where the
  // error began.
  EXPECT_STRNE(failed.file, vqfpx::FpgaSession::kFile);
  // Restores normal reads so the warning check below is not affected.
  ASSERT_EQ(vqsim_setKernelStatus(kRead32Request, 0), 0);

  Status warned;
  warned.code = 12;  // a warning on entry does not stop the call
  EXPECT_EQ(session->getFpgaState(&warned), 2u);
  // The warning on entry is kept, since the call succeeded and added nothing to report.
  EXPECT_EQ(warned.code, 12);
}

// A call without a status record has nowhere to report to: it does nothing
// and gives the neutral result (no request, no output written). The same
// call with a status record does its work.
TEST_F(FpgaSessionTest, ACallWithoutAStatusDoesNothing) {
  // An opened session, so each call without a status is skipped for lack of a status and not for a
  // missing session.
  HostSession session(openedSession());
  constexpr uint32_t kRegister = 0x1000;
  // Two words fed into DMA channel 0 and expected back from the read and acquire cases.
  const std::vector<uint32_t> fed = {0x11111111, 0x22222222};
  uint32_t data[2] = {};
  // Outputs start at values no successful call leaves (true, 99, 7, the marker address), so an
  // untouched output can be recognised.
  bool timedOut = true;
  size_t remaining = 99;
  uint32_t marker = 0;
  uint32_t* elements = &marker;
  size_t acquired = 7;
  struct Case {
    const char* name;
    std::function<void()> prepare;  // once, before both calls
    std::function<void(Status*)> call;
    std::function<void()> untouched;  // after the call without a status
    std::function<void()> done;       // after the call with one
  };
  const Case cases[] = {
      {"readU32", [&] { setReg(kRegister, 0x5A5A); },
       [&](Status* s) { EXPECT_EQ(session->readU32(kRegister, false, s), s != nullptr ? 0x5A5Au : 0u); }, [] {},
       [] {}},
      {"writeU32", [&] { setReg(kRegister, 0x5A5A); }, [&](Status* s) { session->writeU32(kRegister, 7, false, s); },
       [&] { EXPECT_EQ(reg(kRegister), 0x5A5Au); }, [&] { EXPECT_EQ(reg(kRegister), 7u); }},
      {"readFifoU32",
       [&] {
         // Eight bytes are the two 32-bit words, fed once. The call without a status must leave
         // them queued for the call with one.
         ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), 0, fed.data(), 8), 0);
         // Sentinel values that only a real read replaces.
         data[0] = data[1] = 0xEEEEEEEE;
         timedOut = true;
         remaining = 99;
       },
       [&](Status* s) { session->readFifoU32(0, data, 2, 1000, &timedOut, &remaining, s); },
       [&] {
         EXPECT_EQ(std::vector<uint32_t>(data, data + 2), std::vector<uint32_t>(2, 0xEEEEEEEE));
         EXPECT_TRUE(timedOut);
         EXPECT_EQ(remaining, 99u);
       },
       [&] {
         // The second call gets both fed words in order, with no timeout and nothing left over.
         EXPECT_EQ(std::vector<uint32_t>(data, data + 2), fed);
         EXPECT_FALSE(timedOut);
         EXPECT_EQ(remaining, 0u);
       }},
      {"acquireFifoReadElementsU32",
       [&] {
         // The same two words again, for the acquisition case.
         ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), 0, fed.data(), 8), 0);
         elements = &marker;
         acquired = 7;
       },
       [&](Status* s) { session->acquireFifoReadElementsU32(0, &elements, 2, 1000, &timedOut, &acquired, nullptr, s); },
       [&] {
         // Without a status the element pointer stays at the marker and the count at 7.
         EXPECT_EQ(elements, &marker);
         EXPECT_EQ(acquired, 7u);
       },
       [&] {
         // Both fed words are acquired and can be read in place from the returned pointer.
         ASSERT_EQ(acquired, 2u);
         ASSERT_NE(elements, nullptr);
         EXPECT_EQ(std::vector<uint32_t>(elements, elements + 2), fed);
         Status released;
         // Acquired elements stay held until released, so they are given back here before the next
         // case.
         session->releaseFifoElements(0, 2, &released);
         EXPECT_EQ(released.code, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prepared once, so the call without a status has to leave the fed data for the call that
    // follows.
    c.prepare();
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    c.call(nullptr);
    // No request in the log shows the call without a status never reached the device.
    EXPECT_TRUE(loggedRequests().empty());
    c.untouched();

    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    c.call(&status);
    EXPECT_EQ(status.code, 0);
    // The same call with a status does reach the device, which shows the empty log above came from
    // the missing status.
    EXPECT_FALSE(loggedRequests().empty());
    c.done();
  }

  // Without a user-mode session there is no -52010 to report either.
  HostSession unopened(newSession());
  // Without a status even an unopened session stays silent, returning 0 as the neutral result.
  EXPECT_EQ(unopened->readU32(kRegister, false, nullptr), 0u);
  // State 1 is still returned without a status, so the unopened answer does not depend on one.
  EXPECT_EQ(unopened->getFpgaState(nullptr), 1u);
  elements = &marker;
  unopened->acquireFifoReadElementsU32(0, &elements, 2, 0, &timedOut, &acquired, nullptr, nullptr);
  EXPECT_EQ(elements, &marker);
  Status status;
  EXPECT_EQ(unopened->getFpgaState(&status), 1u);
  // The -52010 appears only once a status record is given.
  EXPECT_EQ(status.code, -52010);
}

// Interrupt and control operations pass straight to the device, and run reports a design that is
// already running.
TEST_F(FpgaSessionTest, InterruptsAndControlRequestsForward) {
  HostSession session(openedSession());
  Status status;
  session->reserveIrqContext(&status);
  // Sets the simulated FPGA's interrupt value to 2.
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 2), 0);
  bool timedOut = true;
  // Waiting on 3 returns 2, the part of it that is asserted, without a timeout.
  EXPECT_EQ(session->waitOnIrqs(3, 10, &timedOut, &status), 2u);
  EXPECT_FALSE(timedOut);
  session->acknowledgeIrqs(2, &status);
  uint32_t asserted = 0;
  ASSERT_EQ(vqsim_fpgaAssertedIrqs(resourceName.c_str(), &asserted), 0);
  // After acknowledging 2 the simulator reports nothing asserted.
  EXPECT_EQ(asserted, 0u);
  session->unreserveIrqContext(&status);
  EXPECT_EQ(status.code, 0);

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint8_t input[4] = {1, 2, 3, 4};
  // A control request with four input bytes and no output buffer.
  session->controlRequest(3, 9, input, sizeof input, nullptr, 0, &status);
  EXPECT_EQ(status.code, 0);
  // The request code passed here selects the control requests from the log.
  const auto controls = requestsOf(0x40208310);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].field<uint32_t>(0), 3u);
  EXPECT_EQ(controls[0].field<uint32_t>(4), 9u);
  // The two numbers sit at offsets 0 and 4, and the input length at offset 16 as a 64-bit value.
  EXPECT_EQ(controls[0].field<uint64_t>(16), sizeof input);

  bool alreadyRunning = false;
  session->run(0, &alreadyRunning, &status);
  EXPECT_EQ(status.code, 0);
  // The opened session's design is already running, so run reports that instead of starting it.
  EXPECT_TRUE(alreadyRunning);
}

TEST_F(FpgaSessionTest, HostMemoryBufferOutputsComeInTheirOrder) {
  // A memory block named Lookup, added so that getHostMemoryBuffer has a buffer to find.
  const std::string llb =
      "<TargetSpecificData><LLB><MemoryBlockList><MemoryBlock><Name>Lookup</Name><Elements>0x20000</Elements>"
      "<Stride>0x40</Stride></MemoryBlock></MemoryBlockList></LLB></TargetSpecificData>";
  // The block is placed after the closing VqFpga element of the generated bitfile.
  HostSession session(openedSession(replaced(bitfileText(), "</VqFpga>", "</VqFpga>" + llb)));
  const size_t mappingsBefore = vqsim_mappingLogSize();
  uint64_t windowSize = 0;
  uint64_t pageSize = 0;
  void* addresses[2] = {};
  void* contexts[2] = {};
  vqfpx::HostMemoryReleaseFunction releases[2] = {};
  Status status;
  session->getHostMemoryBuffer("Lookup", &windowSize, &pageSize, &addresses[0], &addresses[1], &contexts[0],
                               &contexts[1], &releases[0], &releases[1], &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(windowSize, 0x100000u);
  EXPECT_EQ(pageSize, 4096u);
  // Two new mappings, one for the window and one for the page.
  EXPECT_EQ(vqsim_mappingLogSize(), mappingsBefore + 2);
  // The window is the first address: a megabyte to write.
  ASSERT_NE(addresses[0], nullptr);
  // Writing the last byte of a 0x100000-byte window shows the whole window is mapped and writable.
  static_cast<volatile uint8_t*>(addresses[0])[0xFFFFF] = 1;
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(addresses[i], nullptr);
    ASSERT_NE(releases[i], nullptr);
    // Each region is released through its own function and context.
    releases[i](contexts[i]);
  }
  // The window and the page are separate mappings.
  EXPECT_NE(addresses[0], addresses[1]);

  Status unknown;
  session->getHostMemoryBuffer("Other", &windowSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &unknown);
  // An unknown name is refused with -52006 even with most outputs null, because the name is
  // checked before any output.
  EXPECT_EQ(unknown.code, -52006);
}

// A missing output of a known buffer is refused (-52005) where it is
// written: the outputs before it are written, none after it. The regions stay
// mapped as the call took them; a context is handed out only where it is
// written, and releases its region like any other.
TEST_F(FpgaSessionTest, HostMemoryBufferMissingOutputIsRefusedWhereWritten) {
  const std::string llb =
      "<TargetSpecificData><LLB><MemoryBlockList><MemoryBlock><Name>Lookup</Name><Elements>0x20000</Elements>"
      "<Stride>0x40</Stride></MemoryBlock></MemoryBlockList></LLB></TargetSpecificData>";
  HostSession session(openedSession(replaced(bitfileText(), "</VqFpga>", "</VqFpga>" + llb)));
  // Holds the nine outputs, with slots listing their addresses in parameter order so one can be
  // swapped for null by index.
  struct Outputs {
    uint64_t windowSize = 0;
    uint64_t pageSize = 0;
    void* addresses[2] = {};
    void* contexts[2] = {};
    vqfpx::HostMemoryReleaseFunction releases[2] = {};
    void* slots[8] = {&windowSize, &pageSize, &addresses[0], &addresses[1],
                      &contexts[0], &contexts[1], &releases[0], &releases[1]};
    void call(vqfpx::IFpgaSession240* on, const char* name, int missing, Status* status) {
      // Index -1 matches no slot, which gives a call with every output present.
      const auto at = [&](int i) { return i == missing ? nullptr : slots[i]; };
      on->getHostMemoryBuffer(name, static_cast<uint64_t*>(at(0)), static_cast<uint64_t*>(at(1)),
                              static_cast<void**>(at(2)), static_cast<void**>(at(3)), static_cast<void**>(at(4)),
                              static_cast<void**>(at(5)), static_cast<vqfpx::HostMemoryReleaseFunction*>(at(6)),
                              static_cast<vqfpx::HostMemoryReleaseFunction*>(at(7)), status);
    }
  };
  // A call with every output maps both regions; its release functions serve
  // the contexts handed out below.
  Outputs full;
  Status status;
  const size_t before = vqsim_mappingLogSize();
  // A call with every output maps both regions and supplies the release functions that later
  // contexts use.
  full.call(session.get(), "Lookup", -1, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(full.releases[0], nullptr);
  ASSERT_NE(full.releases[1], nullptr);
  // Two mappings from this call; the refused calls below must not add more.
  EXPECT_EQ(vqsim_mappingLogSize(), before + 2);

  const char* const names[] = {"windowSize",    "pageSize",    "windowAddress", "pageAddress",
                               "windowContext", "pageContext", "windowRelease", "pageRelease"};
  // For each position, the outputs before the missing one are written and none after. With missing
  // 4 (windowContext), the two sizes and both addresses are written, and neither context nor
  // release is.
  for (int missing = 0; missing < 8; ++missing) {
    SCOPED_TRACE(names[missing]);
    Outputs outputs;
    int marker = 0;
    // A context's written value cannot be predicted, so both start at a marker; any other value
    // shows the context was written.
    outputs.contexts[0] = outputs.contexts[1] = &marker;
    Status refused;
    outputs.call(session.get(), "Lookup", missing, &refused);
    EXPECT_EQ(refused.code, -52005);
    const auto written = [&](int field) { return field < missing; };
    EXPECT_EQ(outputs.windowSize, written(0) ? 0x100000u : 0u);
    EXPECT_EQ(outputs.pageSize, written(1) ? 4096u : 0u);
    // The addresses match the full call's, showing the regions are handed out again rather than
    // mapped again.
    EXPECT_EQ(outputs.addresses[0], written(2) ? full.addresses[0] : nullptr);
    EXPECT_EQ(outputs.addresses[1], written(3) ? full.addresses[1] : nullptr);
    EXPECT_EQ(outputs.contexts[0] != &marker, written(4));
    EXPECT_EQ(outputs.contexts[1] != &marker, written(5));
    EXPECT_EQ(outputs.releases[0] != nullptr, written(6));
    // pageRelease is the last output, so it is either after the missing one or the missing one
    // itself; it is never written in these cases.
    EXPECT_EQ(outputs.releases[1], nullptr);
    // A context handed out is released through the full call's release function, just as its own
    // would be.
    if (written(4)) full.releases[0](outputs.contexts[0]);
    if (written(5)) full.releases[1](outputs.contexts[1]);

    // The name is checked before any output: an unknown one stays -52006.
    Status unknown;
    // The same missing output with an unknown name gets -52006, not -52005, because the name is
    // checked before the outputs.
    outputs.call(session.get(), "Other", missing, &unknown);
    EXPECT_EQ(unknown.code, -52006);
  }
  // Nothing was mapped again: the regions stayed taken.
  EXPECT_EQ(vqsim_mappingLogSize(), before + 2);
  full.releases[0](full.contexts[0]);
  full.releases[1](full.contexts[1]);
}

// download clears its flag before anything else. Without a flag nothing is
// downloaded and the caller is told (-52005); without a status record the
// flag is cleared and nothing more happens.
TEST_F(FpgaSessionTest, DownloadWithoutFlagOrStatusDownloadsNothing) {
  // An opened session, so the missing flag or status is the only reason a download is skipped.
  HostSession session(openedSession());
  struct Case {
    const char* what;
    bool withFlag;
    bool withStatus;
    int32_t code;
    size_t downloads;
  };
  const Case cases[] = {
      {"flag and status", true, true, 0, 1},
      {"no flag", false, true, -52005, 0},
      {"no status", true, false, 0, 0},
      {"neither", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    bool failed = true;
    Status status;
    // Either pointer may be null, selected by the case.
    session->download(c.withFlag ? &failed : nullptr, c.withStatus ? &status : nullptr);
    // A status record that is never passed keeps its initial 0, which is why the no-status cases
    // expect 0.
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(requestsOf(kDownloadRequest).size(), c.downloads);
    if (c.withFlag) {
      // Whenever a flag is given it ends false, so it was cleared before the missing status
      // stopped the call.
      EXPECT_FALSE(failed);
    }
  }
  // The missing flag is refused before the missing user-mode session.
  HostSession unopened(newSession());
  Status status;
  unopened->download(nullptr, &status);
  // -52005 and not -52010: the missing flag is checked before the missing user-mode session.
  EXPECT_EQ(status.code, -52005);
}

// getSignature reads the count after the calling pattern's own checks; a
// missing count is refused there (-52005) and nothing is copied.
TEST_F(FpgaSessionTest, SignatureWithoutCount) {
  // An opened and an unopened session, so the order of the count check can be placed among the
  // others.
  HostSession opened(openedSession());
  HostSession unopened(newSession());
  struct Case {
    const char* what;
    vqfpx::IFpgaSession240* session;
    bool withCount;
    int32_t entry;
    int32_t code;
  };
  // An error on entry is kept, and an unopened session reports -52010. Both come before the count
  // is read, so neither reports -52005.
  const Case cases[] = {
      {"count given", opened.get(), true, 0, 0},
      {"no count", opened.get(), false, 0, -52005},
      {"no count, not opened", unopened.get(), false, 0, -52010},
      {"no count, error on entry", opened.get(), false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t words[4] = {7, 7, 7, 7};
    size_t count = 4;
    Status status;
    status.code = c.entry;
    c.session->getSignature(words, c.withCount ? &count : nullptr, &status);
    EXPECT_EQ(status.code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(std::memcmp(words, opened.user()->getBitfileInfo().signature.words.data(), sizeof words), 0);
    } else {
      // Every refusal leaves the words at their initial 7.
      EXPECT_EQ(words[0], 7u);
    }
  }
  // Without a status record nothing is read or written.
  uint32_t words[4] = {7, 7, 7, 7};
  // Without a status, getSignature touches nothing, even with no count given.
  opened->getSignature(words, nullptr, nullptr);
  EXPECT_EQ(words[0], 7u);
}

// The count is written where the session stores it: 4 after a copy, 4 when
// there was room for fewer words; a copy refused for a missing array leaves
// the host's count as it was, also a count beyond 32 bits.
TEST_F(FpgaSessionTest, SignatureCountWrittenOnlyWhereStored) {
  // The count is compared in full width, and is updated only when the words are copied or when the
  // room is too small.
  HostSession opened(openedSession());
  struct Case {
    const char* what;
    bool withWords;
    size_t count;
    int32_t code;
    size_t countAfter;
    bool copied;
  };
  // 2^32 + 5 has 5 in its low 32 bits, enough room if only those were used. The case shows the
  // full value is kept and compared.
  constexpr size_t kBeyond32 = (size_t{1} << 32) + 5;
  // Without words the count is left as it was, even beyond 32 bits. With words, a count of 4 or
  // more copies and sets the count to 4, and 3 is too few.
  const Case cases[] = {
      {"room for 4", true, 4, 0, 4, true},
      {"room for 3", true, 3, -52005, 4, false},
      {"no words, count beyond 32 bits", false, kBeyond32, -52005, kBeyond32, false},
      {"no words, count 4", false, 4, -52005, 4, false},
      {"words, count beyond 32 bits", true, kBeyond32, 0, 4, true},
      // Counts whose low 32 bits alone would be too small still have room.
      {"words, count 2^32", true, size_t{1} << 32, 0, 4, true},
      {"words, count 2^32 + 1", true, (size_t{1} << 32) + 1, 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t words[4] = {7, 7, 7, 7};
    size_t count = c.count;
    Status status;
    opened->getSignature(c.withWords ? words : nullptr, &count, &status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(count, c.countAfter);
    if (c.copied) {
      EXPECT_EQ(std::memcmp(words, opened.user()->getBitfileInfo().signature.words.data(), sizeof words), 0);
    } else {
      EXPECT_EQ(words[0], 7u);
    }
  }
}

// The operations that look at the status before they act do nothing without
// one; duplicate, which acts before looking at it, still copies.
TEST_F(FpgaSessionTest, LifeCycleCallsWithoutAStatus) {
  // The life-cycle calls are run with and without a status, on a new or an opened session as each
  // needs.
  const std::string text = bitfileText();
  struct Case {
    const char* what;
    bool opened;  // the call is made on an opened session
    std::function<void(vqfpx::IFpgaSession240*, Status*)> call;
    std::function<void(vqfpx::IFpgaSession240*, bool withStatus)> check;
  };
  // Shared between the download call and its check, which sees whether the call cleared it.
  bool flag = true;
  const Case cases[] = {
      {"openTraditional", false,
       [&](vqfpx::IFpgaSession240* s, Status* status) {
         vqfpx::IFpgaSessionTraditional* traditional = s->openTraditional(0, status);
         // A traditional session is made only when a status record is given.
         EXPECT_EQ(traditional != nullptr, status != nullptr);
         Status ended;
         // Ended at once, so no traditional session outlives the case.
         if (traditional != nullptr) traditional->release(&ended);
       },
       [&](vqfpx::IFpgaSession240*, bool withStatus) { EXPECT_EQ(traditionalCreated, withStatus ? 1 : 0); }},
      {"open", false,
       [&](vqfpx::IFpgaSession240* s, Status* status) { s->open(text.c_str(), kSignature, kOpenFromText, status); },
       [&](vqfpx::IFpgaSession240* s, bool withStatus) {
         // open without a status builds no user-mode session; with one it builds exactly one.
         EXPECT_EQ(sessionsCreated, withStatus ? 1 : 0);
         EXPECT_EQ(static_cast<vqfpx::FpgaSession*>(s)->userSession() != nullptr, withStatus);
       }},
      {"download", true,
       [&](vqfpx::IFpgaSession240* s, Status* status) {
         ASSERT_EQ(vqsim_clearRequestLog(), 0);
         flag = true;
         s->download(&flag, status);
       },
       [&](vqfpx::IFpgaSession240*, bool withStatus) {
         // download clears the flag before looking at the status, so it is false in both runs.
         EXPECT_FALSE(flag);  // cleared first in both cases
         EXPECT_EQ(requestsOf(kDownloadRequest).size(), withStatus ? 1u : 0u);
       }},
      {"unsupportedOperation", true,
       [&](vqfpx::IFpgaSession240* s, Status* status) { s->unsupportedOperation(nullptr, nullptr, status); },
       [&](vqfpx::IFpgaSession240* s, bool) {
         Status usable;
         EXPECT_EQ(s->getFpgaState(&usable), 2u);
         EXPECT_EQ(usable.code, 0);
       }},
      {"duplicate", true,
       [&](vqfpx::IFpgaSession240* s, Status* status) {
         // duplicate acts before it looks at the status, so it copies even when given none.
         HostSession copy(s->duplicate(status));
         ASSERT_NE(copy.get(), nullptr);
         EXPECT_TRUE(copy.user()->isClone());
       },
       [](vqfpx::IFpgaSession240*, bool) {}},
  };
  for (const Case& c : cases) {
    for (const bool withStatus : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (withStatus ? " with a status" : " without a status"));
      HostSession session(c.opened ? openedSession() : newSession());
      // Reset after the session is built, so the fixture's own creation is not counted against the
      // call.
      sessionsCreated = 0;
      traditionalCreated = 0;
      Status status;
      c.call(session.get(), withStatus ? &status : nullptr);
      c.check(session.get(), withStatus);
      // Only unsupportedOperation with a status reports something (-63193). Without a status the
      // local record is never passed and keeps 0.
      EXPECT_EQ(status.code, withStatus && std::string(c.what) == "unsupportedOperation" ? -63193 : 0);
    }
  }
}

}  // namespace
}  // namespace vqtest
