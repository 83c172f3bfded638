// The host memory buffer manager over a recording stand-in of the kernel
// configuration interface.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/hostmemory/HMBVirtualMemoryManager.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqfpx::HMBVirtualMemoryManager;
using vqfpx::LlbRegions;
using vqtest::thrownCode;

// Maps anonymous memory for every region and records what it is asked.
// Mapping and unmapping take no memory (up to 64 of each), so that the
// manager's own allocations can be failed in turn.
class RecordingConfiguration final : public vqfpx::ConfigurationInterface {
 public:
  RecordingConfiguration() {
    maps.reserve(64);
    unmaps.reserve(64);
    regionOf.reserve(64);
  }
  struct Mapping {
    uint32_t region;
    uint64_t length;
  };
  struct Command {
    uint32_t target, kind;
    std::vector<uint8_t> input;
    uint64_t outputSize;
  };

  std::vector<Mapping> maps;
  std::vector<Mapping> unmaps;
  std::vector<Command> commands;
  int64_t mapFailure = 0;
  uint32_t failingRegion = 0;  // fails with -52008 when mapped
  int64_t commandFailure = 0;

  void close() override {}
  uint32_t call(uint32_t, void*, uint32_t, void*, uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  int32_t read(void*, uint64_t, nVQAPALS100::tStatus&) override { return 0; }
  int32_t write(const void*, uint64_t, nVQAPALS100::tStatus&) override { return 0; }
  void* map(uint32_t region, uint64_t length, int access, sdihal::nVQAPAL000::tMappedRegion& mapped,
            nVQAPALS100::tStatus& status) override {
    EXPECT_EQ(access, sdihal::nVQAPAL000::kMapReadWrite);
    if (mapFailure != 0 || (failingRegion != 0 && region == failingRegion)) {
      VQ_SET_STATUS(status, mapFailure != 0 ? mapFailure : -52008);
      return nullptr;
    }
    void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(address, MAP_FAILED);
    maps.push_back({region, length});
    mapped.address = address;
    mapped.length = length;
    regionOf.push_back({address, region});
    return address;
  }
  void unmap(sdihal::nVQAPAL000::tMappedRegion& mapped) override {
    if (mapped.address == nullptr) return;
    uint32_t region = 0;
    for (const auto& [address, index] : regionOf) {
      if (address == mapped.address) region = index;
    }
    unmaps.push_back({region, mapped.length});
    ::munmap(mapped.address, mapped.length);
    mapped.address = nullptr;
  }

  void notifySessionClose(uint64_t, uint8_t) override {}
  void sendConfigurationBlock(void*, uint32_t, nVQAPALS100::tStatus&) override {}
  void configurationCommand13(nVQAPALS100::tStatus&) override {}
  void configurationCommand14(nVQAPALS100::tStatus&) override {}
  void configurationCommand15(nVQAPALS100::tStatus&) override {}
  void configurationCommand16(uint32_t target, uint32_t requestKind, void* input, uint64_t inputSize, void*,
                              uint64_t outputSize, nVQAPALS100::tStatus& status) override {
    const auto* bytes = static_cast<const uint8_t*>(input);
    commands.push_back({target, requestKind, std::vector<uint8_t>(bytes, bytes + inputSize), outputSize});
    if (commandFailure != 0) VQ_SET_STATUS(status, commandFailure);
  }

  size_t mapsOf(uint32_t region) const { return count(maps, region); }
  size_t unmapsOf(uint32_t region) const { return count(unmaps, region); }

 private:
  static size_t count(const std::vector<Mapping>& list, uint32_t region) {
    size_t n = 0;
    for (const auto& entry : list) n += entry.region == region;
    return n;
  }
  std::vector<std::pair<void*, uint32_t>> regionOf;  // the latest mapping of an address counts
};

constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
constexpr const char* kOtherSignature = "FFEEDDCCBBAA99887766554433221100";

std::string block(const std::string& name, const std::string& elements, const std::string& stride) {
  return "<MemoryBlock><Name>" + name + "</Name><Elements>" + elements + "</Elements><Stride>" + stride +
         "</Stride></MemoryBlock>";
}

std::string fixedBlock(const std::string& name, const std::string& address, const std::string& baggage = "") {
  return "<MemoryBlock><Name>" + name + "</Name><FixedAddr>" + address + "</FixedAddr>" +
         (baggage.empty() ? "" : "<Baggage>" + baggage + "</Baggage>") + "</MemoryBlock>";
}

// A printed CompilationResults element with an HMB section.
std::string hmb(const std::string& blocks, const std::string& fixedBlocks = "", const std::string& llb = "",
                const char* indexBits = "2", const char* offsetBits = "22") {
  std::string text = "<CompilationResults>\n\t<TargetSpecificData>\n\t\t<HMB><BufferIndexBits>" +
                     std::string(indexBits) + "</BufferIndexBits><OffsetBits>" + offsetBits +
                     "</OffsetBits><MemoryBlockList>" + blocks + "</MemoryBlockList>";
  if (!fixedBlocks.empty()) text += "<FixedMemoryBlockList>" + fixedBlocks + "</FixedMemoryBlockList>";
  text += "</HMB>";
  if (!llb.empty()) text += "<LLB><MemoryBlockList>" + llb + "</MemoryBlockList></LLB>";
  return text + "\n\t</TargetSpecificData>\n</CompilationResults>\n";
}

class HmbManager : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingConfiguration> configuration = std::make_shared<RecordingConfiguration>();
  std::shared_ptr<HMBVirtualMemoryManager> manager = std::make_shared<HMBVirtualMemoryManager>(configuration);

  struct Handout {
    uint64_t size = 0;
    uint64_t address = 0;
    void* context = nullptr;
    vqfpx::HmbReleaseFunction release = nullptr;
  };
  static Handout getBlockOf(HMBVirtualMemoryManager& target, const std::shared_ptr<HMBVirtualMemoryManager>& self,
                            const char* name) {
    Handout h;
    target.getMemoryBlock(name, &h.size, &h.address, &h.context, &h.release, self);
    return h;
  }
  Handout getBlock(const char* name) { return getBlockOf(*manager, manager, name); }
  int32_t getBlockCode(const char* name) {
    return thrownCode([&] {
      const Handout h = getBlock(name);
      h.release(h.context);
    });
  }
};

TEST_F(HmbManager, BitfileBlocksAreLaidOutInTheWindow) {
  const std::string text = vqtest::readFixture("full.xml");
  const vqfpx::Bitfile bitfile(text.c_str(), false, false);
  ASSERT_TRUE(manager->configureForBitfile(bitfile.getCompilationResults(), bitfile.getSignature()));
  EXPECT_EQ(manager->getWindowSize(), 0x300000u / 8);
  const auto blocks = manager->getBlocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks.at("Coefficients").offset, 0u);
  EXPECT_EQ(blocks.at("Coefficients").size, 0x180000u);
  EXPECT_EQ(blocks.at("Table").offset, 0x180000u);
  EXPECT_EQ(blocks.at("Table").size, 0x80000u);
  EXPECT_EQ(blocks.at("Mailbox").fixedAddress, 0xFFFF0000u);
  EXPECT_EQ(blocks.at("Mailbox").baggage, 7);
  EXPECT_EQ(manager->getLlbName(), "Lookup");

  manager->open();
  ASSERT_EQ(configuration->maps.size(), 1u);
  EXPECT_EQ(configuration->maps[0].region, HMBVirtualMemoryManager::kWindowRegion);
  EXPECT_EQ(configuration->maps[0].length, 0x300000u);
  ASSERT_EQ(configuration->commands.size(), 1u);
  const auto& command = configuration->commands[0];
  EXPECT_EQ(command.target, 0u);
  EXPECT_EQ(command.kind, 3u);
  EXPECT_EQ(command.input, (std::vector<uint8_t>{1, 7, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0}));
  EXPECT_EQ(command.outputSize, 0u);

  const Handout table = getBlock("Table");
  EXPECT_EQ(table.size, 0x80000u);
  EXPECT_EQ(manager->getOpenCount(), 2u);
  // The block is memory of the window.
  std::memset(reinterpret_cast<void*>(table.address), 0xAB, table.size);
  EXPECT_EQ(getBlockCode("Mailbox"), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(getBlockCode("Nothing"), vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(getBlockCode(nullptr), vqerr::vqapalerr_invalidParameter);
  table.release(table.context);
  EXPECT_EQ(manager->getOpenCount(), 1u);

  manager->release();
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
  EXPECT_EQ(manager->getWindowSize(), 0u);
  EXPECT_TRUE(manager->getBlocks().empty());
  EXPECT_EQ(thrownCode([&] { manager->release(); }), vqfpx::kErrorHmbNotConfigured);
  EXPECT_EQ(getBlockCode("Table"), vqfpx::kErrorHmbNotConfigured);
  // The configuration is gone with the last release: another bitfile may come.
  EXPECT_TRUE(manager->configureForBitfile(hmb(block("B", "1", "8")), kOtherSignature));
}

// Each output of a block is refused (-52005) where it is written, after the
// look-up's own refusals: size and address before the open, the context and
// the release function after it. The open stays done once made; a context
// that was not handed out is freed with its share of the manager, one that
// was handed out is the caller's.
TEST_F(HmbManager, MissingBlockOutputsAreRefusedWhereWritten) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("Table", "16", "64")), kSignature));
  manager->open();
  EXPECT_EQ(thrownCode([&] { manager->getMemoryBlock("Nothing", nullptr, nullptr, nullptr, nullptr, manager); }),
            vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(manager->getOpenCount(), 1u);

  struct Case {
    const char* missing;
    int32_t code;
    int written;  // outputs written, in order: size, address, context, release function
    uint32_t opens;
  };
  const Case cases[] = {
      {"size", vqerr::vqapalerr_invalidParameter, 0, 0},
      {"address", vqerr::vqapalerr_invalidParameter, 1, 0},
      {"context", vqerr::vqapalerr_invalidParameter, 2, 1},
      {"release function", vqerr::vqapalerr_invalidParameter, 3, 1},
      {"nothing", 0, 4, 1},
  };
  for (int missing = 0; missing < 5; ++missing) {
    const Case& c = cases[missing];
    SCOPED_TRACE(c.missing);
    const uint32_t opensBefore = manager->getOpenCount();
    const long ownersBefore = manager.use_count();
    Handout h;
    int marker = 0;
    h.size = h.address = 0x5A5A;
    h.context = &marker;
    EXPECT_EQ(thrownCode([&] {
                manager->getMemoryBlock("Table", missing == 0 ? nullptr : &h.size, missing == 1 ? nullptr : &h.address,
                                        missing == 2 ? nullptr : &h.context, missing == 3 ? nullptr : &h.release,
                                        manager);
              }),
              c.code);
    EXPECT_EQ(h.size, c.written > 0 ? 128u : 0x5A5Au);
    EXPECT_EQ(h.address != 0x5A5A, c.written > 1);
    EXPECT_EQ(h.context != &marker, c.written > 2);
    EXPECT_EQ(h.release != nullptr, c.written > 3);
    EXPECT_EQ(manager->getOpenCount(), opensBefore + c.opens);
    // A context handed out holds the manager; none other does.
    EXPECT_EQ(manager.use_count(), ownersBefore + (c.written > 2 ? 1 : 0));
    if (h.context != &marker) {
      vqfpx::releaseHmbOpen(h.context);
      EXPECT_EQ(manager->getOpenCount(), opensBefore + c.opens - 1);
      EXPECT_EQ(manager.use_count(), ownersBefore);
    }
  }
  EXPECT_EQ(manager->getOpenCount(), 2u) << "the open of the missing context stays";
  manager->release();
  manager->release();
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
}

// The open's own failure comes before a missing release output (a window
// mapped without an opener sends its fixed blocks again, and the kernel
// refuses them); once the open is done, a missing output leaves it done.
TEST_F(HmbManager, MissingReleaseOutputsComeAfterTheOpensOwnFailure) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("Table", "16", "64"), fixedBlock("F", "0x10")), kSignature));
  // An open whose fixed-block request failed: the window is mapped, no opener.
  configuration->commandFailure = -61141;
  EXPECT_EQ(thrownCode([&] { manager->open(); }), -61141);
  ASSERT_EQ(manager->getOpenCount(), 0u);
  Handout h;
  EXPECT_EQ(thrownCode([&] { manager->getMemoryBlock("Table", &h.size, &h.address, nullptr, &h.release, manager); }),
            -61141);
  EXPECT_EQ(manager->getOpenCount(), 0u);
  configuration->commandFailure = 0;
  EXPECT_EQ(thrownCode([&] { manager->getMemoryBlock("Table", &h.size, &h.address, nullptr, &h.release, manager); }),
            vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(manager->getOpenCount(), 1u);
  EXPECT_EQ(h.release, nullptr);
  const Handout table = getBlock("Table");
  EXPECT_EQ(manager->getOpenCount(), 2u);
  table.release(table.context);
  manager->release();
  EXPECT_EQ(manager->getOpenCount(), 0u);
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
}

TEST_F(HmbManager, BlocksNeedAnOpenWindow) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
  EXPECT_EQ(getBlockCode("A"), vqfpx::kErrorHmbNotConfigured);
  EXPECT_TRUE(configuration->maps.empty());
}

TEST_F(HmbManager, WindowLimitsTheBlocksTaken) {
  // 1.5 MiB + 1.5 MiB take 4 MiB of window; a third block of any size above
  // zero is left out with every block after it.
  const std::string mib15 = block("One", "196608", "64") + block("Two", "196608", "64");
  ASSERT_TRUE(manager->configureForBitfile(
      hmb(mib15 + block("Three", "1", "8") + block("Empty", "0", "64") + block("Bad", "1", "12")), kSignature));
  EXPECT_EQ(manager->getWindowSize(), 0x80000u);
  const auto blocks = manager->getBlocks();
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at("Two").offset, 0x180000u);

  // A first block larger than the whole window ends the list at once.
  auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
  EXPECT_FALSE(fresh->configureForBitfile(hmb(block("Large", "65537", "512") + block("Small", "1", "8")), kSignature));
  EXPECT_TRUE(fresh->getBlocks().empty());
}

TEST_F(HmbManager, BlockSizesAndTheirWindowSharesWrapIn32Bits) {
  struct Case {
    std::string blocks;
    int32_t code;
    size_t taken;
  };
  const Case cases[] = {
      // 0xFFFFFFF8 bytes: rounded up, the share wraps to none; the block is taken.
      {block("Huge", "4294967295", "64"), 0, 1},
      // 2^32 bytes wrap to an empty block, which takes no window.
      {block("Wraps", "536870912", "64"), 0, 1},
      // Just above 4 GiB - 1 MiB: the rounding wraps to an empty share.
      {block("AlmostAll", "4293918721", "8"), 0, 1},
      // 4 GiB - 1 MiB rounds to itself: larger than the window, the list ends.
      {block("Rounded", "4293918720", "8") + block("Small", "1", "8"), 0, 0},
      {block("Odd", "16", "12"), vqfpx::kErrorBitfileUnsupported, 0},
      {block("Negative", "-1", "8"), 0, 1},  // reads as 4294967295: its share wraps to none
      {block("Text", "many", "8"), vqfpx::kErrorBitfileInvalid, 0},
      {"<MemoryBlock><Name>NoStride</Name><Elements>1</Elements></MemoryBlock>", vqfpx::kErrorBitfileInvalid, 0},
      // Refused after all five were stored: they stay.
      {block("A", "0", "8") + block("B", "0", "8") + block("C", "0", "8") + block("D", "0", "8") +
           block("E", "0", "8"),
       vqfpx::kErrorBitfileUnsupported, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocks);
    auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
    EXPECT_EQ(thrownCode([&] { EXPECT_FALSE(fresh->configureForBitfile(hmb(c.blocks), kSignature)); }), c.code);
    EXPECT_EQ(fresh->getWindowSize(), 0u);
    EXPECT_EQ(fresh->getBlocks().size(), c.taken);
  }
  // The largest block that fits: the whole window.
  EXPECT_TRUE(manager->configureForBitfile(hmb(block("All", "65536", "512")), kSignature));
  EXPECT_EQ(manager->getWindowSize(), 0x80000u);
}

TEST_F(HmbManager, OneNameTwiceIsOneBlock) {
  ASSERT_TRUE(manager->configureForBitfile(
      hmb(block("Same", "16", "64") + block("Same", "32", "64") + block("A", "0", "8") + block("B", "0", "8") +
          block("C", "0", "8")),
      kSignature));
  const auto blocks = manager->getBlocks();
  EXPECT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks.at("Same").offset, 128u);
  EXPECT_EQ(blocks.at("Same").size, 256u);
  EXPECT_EQ(manager->getWindowSize(), 2u * 0x100000 / 8);
}

TEST_F(HmbManager, SignatureDecidesWhetherABitfileIsReadAgain) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
  manager->open();
  // The same signature is answered from the record, whatever the text.
  EXPECT_TRUE(manager->configureForBitfile("not even XML", kSignature));
  // A bitfile without an HMB section leaves the configuration alone.
  EXPECT_FALSE(manager->configureForBitfile("<CompilationResults/>", kOtherSignature));
  EXPECT_EQ(manager->getWindowSize(), 0x100000u / 8);
  // A signature that does not scan fails before anything is read or dropped.
  EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(hmb(""), "not a signature"); }),
            vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(manager->getWindowSize(), 0x100000u / 8);
  const Handout a = getBlock("A");
  EXPECT_EQ(a.size, 128u);
  a.release(a.context);
  manager->release();
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
}

// The map can hold a block that reaches past the mapped window: one stored by
// a bitfile that failed (before the window's own bitfile was configured, or
// while its window was mapped), or one whose size wraps its window share to
// nothing. Such a block is refused
// where it would be handed out; the blocks inside the window are handed out
// as stored.
TEST_F(HmbManager, ABlockReachingPastTheMappedWindowIsRefused) {
  struct Served {
    const char* name;
    uint32_t offset;
    uint32_t size;
  };
  struct Setup {
    const char* what;
    std::string before;  // fails first, with another signature, or empty
    std::string first;   // configured and opened
    std::string second;  // then configured with another signature, or empty
    int32_t secondCode;
    uint32_t windowSize;
    std::vector<Served> served;
    const char* refused;
  };
  const Setup setups[] = {
      {"a bitfile failed before", hmb(block("Stale", "262144", "64") + block("Bad", "1", "12")),
       hmb(block("A", "16", "64")),
       "",
       0,
       0x100000 / 8,
       {{"A", 0, 128}},
       "Stale"},
      {"another bitfile refused while mapped", "", hmb(block("A", "16", "64")),
       // B and C fill the mapped 1 MiB exactly; A, now 2 MiB, lies behind it.
       hmb(block("B", "16", "64") + block("C", "131056", "64") + block("A", "262144", "64")),
       vqfpx::kErrorHmbNotConfigured,
       0,
       {{"B", 0, 128}, {"C", 128, 0x100000 - 128}},
       "A"},
      {"a share wrapped to none",
       "",
       hmb(block("A", "131072", "64") + block("Huge", "4294967295", "64") + block("Next", "16", "64")),
       "",
       0,
       0x200000 / 8,
       {{"A", 0, 0x100000}, {"Next", 0xFFFF8, 128}},
       "Huge"},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.what);
    auto config = std::make_shared<RecordingConfiguration>();
    auto fresh = std::make_shared<HMBVirtualMemoryManager>(config);
    if (!setup.before.empty()) {
      EXPECT_EQ(thrownCode([&] { fresh->configureForBitfile(setup.before, kOtherSignature); }),
                vqfpx::kErrorBitfileUnsupported);
    }
    ASSERT_TRUE(fresh->configureForBitfile(setup.first, kSignature));
    fresh->open();
    ASSERT_EQ(config->maps.size(), 1u);
    const uint64_t windowLength = config->maps[0].length;
    const auto handOut = [&](const char* name) {
      Handout h;
      fresh->getMemoryBlock(name, &h.size, &h.address, &h.context, &h.release, fresh);
      return h;
    };
    const Handout first = handOut("A");
    const uint64_t base = first.address;
    first.release(first.context);
    if (!setup.second.empty()) {
      EXPECT_EQ(thrownCode([&] { fresh->configureForBitfile(setup.second, kOtherSignature); }), setup.secondCode);
    }
    EXPECT_EQ(fresh->getWindowSize(), setup.windowSize);

    for (const Served& expected : setup.served) {
      SCOPED_TRACE(expected.name);
      const Handout h = handOut(expected.name);
      EXPECT_EQ(h.size, expected.size);
      EXPECT_EQ(h.address, base + expected.offset);
      EXPECT_LE(uint64_t{expected.offset} + expected.size, windowLength);
      std::memset(reinterpret_cast<void*>(h.address), 0xCD, h.size);
      EXPECT_EQ(fresh->getOpenCount(), 2u);
      h.release(h.context);
    }

    Handout h;
    EXPECT_EQ(thrownCode([&] {
                fresh->getMemoryBlock(setup.refused, &h.size, &h.address, &h.context, &h.release, fresh);
              }),
              vqerr::vqapalerr_invalidParameter);
    EXPECT_EQ(h.size, 0u);
    EXPECT_EQ(h.address, 0u);
    EXPECT_EQ(h.context, nullptr);
    EXPECT_EQ(fresh->getOpenCount(), 1u);
    uint8_t output[16];
    std::memset(output, 0x5A, sizeof output);
    const char* name = setup.refused;
    EXPECT_EQ(thrownCode([&] { fresh->query(2, &name, 8, output, 16, false, fresh); }),
              vqerr::vqapalerr_invalidParameter);
    EXPECT_EQ(std::vector<uint8_t>(output, output + 16), std::vector<uint8_t>(16, 0));
    fresh->release();
  }
}

// A failed bitfile of another signature drops the window size and keeps
// every block it stored, whether the configured window is mapped or not; the
// configured bitfile is then answered from its record with no window. While
// mapped, the blocks are handed out as stored; with a window size of 0 the
// last release leaves the window and the blocks as they are.
TEST_F(HmbManager, AFailedBitfileDropsTheWindowSizeMappedOrNot) {
  const std::string llbOnly = "<CompilationResults><TargetSpecificData><LLB><MemoryBlockList>" +
                              block("Half", "131072", "32") +
                              "</MemoryBlockList></LLB></TargetSpecificData></CompilationResults>";
  struct Failure {
    std::string text;
    int32_t code;
    bool storesB;
  };
  const Failure failures[] = {
      {hmb(block("B", "16", "64") + block("A", "32", "64")), vqfpx::kErrorHmbNotConfigured, true},
      {hmb(block("A", "32", "64") + block("B", "16", "12")), vqfpx::kErrorBitfileUnsupported, false},
      {llbOnly, vqfpx::kErrorBitfileUnsupported, false},
  };
  // Before the failure: no open; an open whose mapping failed; an open; an
  // open whose fixed-block request failed (mapped, with no opener).
  const char* const befores[] = {"no open", "map failed", "opened", "fixed block failed"};
  for (const char* before : befores) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(failure.text + " after " + before);
      const std::string state = before;
      auto config = std::make_shared<RecordingConfiguration>();
      auto fresh = std::make_shared<HMBVirtualMemoryManager>(config);
      ASSERT_TRUE(fresh->configureForBitfile(hmb(block("A", "16", "64"), fixedBlock("F", "0x10")), kSignature));
      if (state == "opened") fresh->open();
      if (state == "map failed") {
        config->mapFailure = -52008;
        EXPECT_EQ(thrownCode([&] { fresh->open(); }), -52008);
        config->mapFailure = 0;
      }
      if (state == "fixed block failed") {
        config->commandFailure = -61141;
        EXPECT_EQ(thrownCode([&] { fresh->open(); }), -61141);
        config->commandFailure = 0;
      }
      const bool mapped = state == "opened" || state == "fixed block failed";
      ASSERT_EQ(config->mapsOf(HMBVirtualMemoryManager::kWindowRegion), mapped ? 1u : 0u);

      EXPECT_EQ(thrownCode([&] { fresh->configureForBitfile(failure.text, kOtherSignature); }), failure.code);
      EXPECT_EQ(fresh->getWindowSize(), 0u);
      const auto blocks = fresh->getBlocks();
      ASSERT_EQ(blocks.count("A"), 1u);
      const bool redefinesA = failure.text != llbOnly;
      EXPECT_EQ(blocks.at("A").size, redefinesA ? 256u : 128u);
      EXPECT_EQ(blocks.at("A").offset, failure.storesB ? 128u : 0u);
      EXPECT_EQ(blocks.count("B"), failure.storesB ? 1u : 0u);
      EXPECT_FALSE(fresh->configureForBitfile("not even XML", kSignature));

      const size_t commandsBefore = config->commands.size();
      fresh->open();
      EXPECT_EQ(config->mapsOf(HMBVirtualMemoryManager::kWindowRegion), mapped ? 1u : 0u);
      EXPECT_EQ(config->commands.size(), commandsBefore + (state == "opened" ? 0 : 1));
      if (mapped) {
        const Handout a = getBlockOf(*fresh, fresh, "A");
        EXPECT_EQ(a.size, blocks.at("A").size);
        a.release(a.context);
      } else {
        EXPECT_EQ(thrownCode([&] { getBlockOf(*fresh, fresh, "A"); }), vqfpx::kErrorHmbNotConfigured);
      }
      fresh->release();
      if (state == "opened") fresh->release();
      EXPECT_EQ(fresh->getOpenCount(), 0u);
      EXPECT_EQ(config->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 0u);
      EXPECT_EQ(fresh->getBlocks().size(), blocks.size());
    }
  }
}

// Without another bitfile's blocks in place, a failed bitfile drops the
// window size and keeps what it stored; its signature counts from the point
// the HMB section was taken.
TEST_F(HmbManager, AFailedBitfileKeepsTheBlocksItStored) {
  const std::string badFixed = hmb(block("A", "16", "64"), "<MemoryBlock><Name>F</Name></MemoryBlock>");
  EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(badFixed, kSignature); }), vqfpx::kErrorBitfileInvalid);
  EXPECT_EQ(manager->getWindowSize(), 0u);
  auto blocks = manager->getBlocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks.at("A").size, 128u);
  // The signature was recorded: the same one is answered without reading.
  EXPECT_FALSE(manager->configureForBitfile("not even XML", kSignature));
  // Another bitfile's HMB section is refused after its blocks were stored;
  // with no window configured, nothing is kept aside.
  EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(hmb(block("B", "8", "64")), kOtherSignature); }),
            vqfpx::kErrorHmbNotConfigured);
  EXPECT_EQ(manager->getWindowSize(), 0u);
  blocks = manager->getBlocks();
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at("B").size, 64u);
  manager->open();
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kWindowRegion), 0u);
  manager->release();

  // A refused LLB section after a good HMB section: the same.
  auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
  EXPECT_EQ(thrownCode([&] {
              fresh->configureForBitfile(hmb(block("C", "16", "64"), "", block("Half", "131072", "32")), kSignature);
            }),
            vqfpx::kErrorBitfileUnsupported);
  EXPECT_EQ(fresh->getWindowSize(), 0u);
  EXPECT_EQ(fresh->getBlocks().count("C"), 1u);
  EXPECT_FALSE(fresh->configureForBitfile("not even XML", kSignature));
}

TEST_F(HmbManager, FixedBlocksGoToTheKernelInNameOrder) {
  ASSERT_TRUE(manager->configureForBitfile(
      hmb(block("Data", "16", "64"),
          fixedBlock("Zeta", "0x2000", "-2") + fixedBlock("Alpha", "0x1000") + fixedBlock("Mid", "0")),
      kSignature));
  manager->open();
  ASSERT_EQ(configuration->commands.size(), 2u);
  EXPECT_EQ(configuration->commands[0].input,
            (std::vector<uint8_t>{1, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(configuration->commands[1].input,
            (std::vector<uint8_t>{2, 0xFE, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0, 0, 0, 0, 0, 0}));
  // A block without a fixed address is not a fixed block.
  const Handout mid = getBlock("Mid");
  EXPECT_EQ(mid.size, 0u);
  mid.release(mid.context);
  EXPECT_EQ(configuration->commands.size(), 2u) << "only the first open tells the kernel";
}

TEST_F(HmbManager, FailedMappingsAndRequestsLeaveTheCountAlone) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64"), fixedBlock("F", "0x10")), kSignature));
  configuration->mapFailure = -52008;
  EXPECT_EQ(thrownCode([&] { manager->open(); }), -52008);
  EXPECT_EQ(manager->getOpenCount(), 0u);
  configuration->mapFailure = 0;
  configuration->commandFailure = -61141;
  EXPECT_EQ(thrownCode([&] { manager->open(); }), -61141);
  EXPECT_EQ(manager->getOpenCount(), 0u);
  configuration->commandFailure = 0;
  manager->open();
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u) << "the window is mapped once";
  manager->release();
}

TEST_F(HmbManager, LlbRegionsAreMappedOnceAndReleasedByTheLastUser) {
  ASSERT_FALSE(manager->configureForBitfile(
      "<CompilationResults><TargetSpecificData><LLB><MemoryBlockList>" + block("First", "131072", "64") +
          block("Lookup", "0x20000", "0x40") + "</MemoryBlockList></LLB></TargetSpecificData></CompilationResults>",
      kSignature));
  EXPECT_EQ(manager->getLlbName(), "Lookup");
  EXPECT_EQ(thrownCode([&] {
              LlbRegions r{};
              manager->getLlbRegions("First", r, manager);
            }),
            vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(thrownCode([&] {
              LlbRegions r{};
              manager->getLlbRegions(nullptr, r, manager);
            }),
            vqerr::vqapalerr_invalidParameter);

  LlbRegions first{};
  LlbRegions second{};
  manager->getLlbRegions("Lookup", first, manager);
  manager->getLlbRegions("Lookup", second, manager);
  EXPECT_EQ(first.windowSize, 0x100000u);
  EXPECT_EQ(first.pageSize, 4096u);
  EXPECT_EQ(first.windowAddress, second.windowAddress);
  EXPECT_EQ(first.pageAddress, second.pageAddress);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 1u);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), 1u);
  static_cast<volatile uint8_t*>(first.windowAddress)[0xFFFFF] = 1;

  for (const LlbRegions* r : {&first, &second}) {
    EXPECT_EQ(configuration->unmaps.size(), 0u);
    r->windowRelease(r->windowContext);
    r->pageRelease(r->pageContext);
  }
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 1u);
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), 1u);

  // A failed window mapping keeps the page mapped: both users were counted
  // before mapping, and no release functions were handed out for them.
  configuration->failingRegion = HMBVirtualMemoryManager::kLlbWindowRegion;
  EXPECT_EQ(thrownCode([&] {
              LlbRegions r{};
              manager->getLlbRegions("Lookup", r, manager);
            }),
            -52008);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 2u);
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 1u);
  configuration->failingRegion = 0;
  LlbRegions third{};
  manager->getLlbRegions("Lookup", third, manager);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 2u);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), 2u);
  third.windowRelease(third.windowContext);
  third.pageRelease(third.pageContext);
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 1u);
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), 1u);

  // The block's size is the 32-bit product: 0x20100000 x 8 is 0x800000 there.
  EXPECT_FALSE(manager->configureForBitfile(
      "<CompilationResults><TargetSpecificData><LLB><MemoryBlockList>" + block("Wrapped", "0x20100000", "8") +
          "</MemoryBlockList></LLB></TargetSpecificData></CompilationResults>",
      kSignature));
  EXPECT_EQ(manager->getLlbName(), "Wrapped");

  // LLB blocks are exactly one window; the blocks read before a refused one
  // have already named the LLB.
  EXPECT_EQ(thrownCode([&] {
              manager->configureForBitfile("<CompilationResults><TargetSpecificData><LLB><MemoryBlockList>" +
                                               block("Good", "131072", "64") + block("Half", "131072", "32") +
                                               "</MemoryBlockList></LLB></TargetSpecificData></CompilationResults>",
                                           kSignature);
            }),
            vqfpx::kErrorBitfileUnsupported);
  EXPECT_EQ(manager->getLlbName(), "Good");

  // Without an LLB section the name is the empty one, and it is served.
  auto unnamed = std::make_shared<HMBVirtualMemoryManager>(configuration);
  const size_t windowsBefore = configuration->mapsOf(HMBVirtualMemoryManager::kLlbWindowRegion);
  LlbRegions empty{};
  unnamed->getLlbRegions("", empty, unnamed);
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), windowsBefore + 1);
  empty.windowRelease(empty.windowContext);
  empty.pageRelease(empty.pageContext);
}

// The regions record's fields are written in its order, each output refused
// (-52005) where it is written; the regions stay taken as they were. A
// context not handed out is freed with its share of the manager (otherwise
// each refused call would keep two records and the manager for good); one
// handed out is the caller's to release.
TEST_F(HmbManager, LlbOutputsAreWrittenInTheRecordsOrder) {
  const std::string llb = "<CompilationResults><TargetSpecificData><LLB><MemoryBlockList>" +
                          block("Lookup", "131072", "64") +
                          "</MemoryBlockList></LLB></TargetSpecificData></CompilationResults>";
  const char* const names[] = {"windowSize",    "pageSize",    "windowAddress", "pageAddress",
                               "windowContext", "pageContext", "windowRelease", "pageRelease"};
  // missing 8: every output, the ordinary call.
  for (int missing = 0; missing <= 8; ++missing) {
    SCOPED_TRACE(missing < 8 ? names[missing] : "nothing missing");
    auto config = std::make_shared<RecordingConfiguration>();
    auto fresh = std::make_shared<HMBVirtualMemoryManager>(config);
    ASSERT_FALSE(fresh->configureForBitfile(llb, kSignature));
    LlbRegions r;
    std::memset(&r, 0x5A, sizeof r);
    const LlbRegions untouched = r;
    void* slots[8] = {&r.windowSize,    &r.pageSize,    &r.windowAddress, &r.pageAddress,
                      &r.windowContext, &r.pageContext, &r.windowRelease, &r.pageRelease};
    if (missing < 8) slots[missing] = nullptr;
    EXPECT_EQ(thrownCode([&] {
                fresh->getLlbRegions("Lookup", static_cast<uint64_t*>(slots[0]), static_cast<uint64_t*>(slots[1]),
                                     static_cast<void**>(slots[2]), static_cast<void**>(slots[3]),
                                     static_cast<void**>(slots[4]), static_cast<void**>(slots[5]),
                                     static_cast<vqfpx::HmbReleaseFunction*>(slots[6]),
                                     static_cast<vqfpx::HmbReleaseFunction*>(slots[7]), fresh);
              }),
              missing < 8 ? vqerr::vqapalerr_invalidParameter : 0);
    // The fields before the missing one are written, none after it.
    const auto written = [&](int field) { return field < missing; };
    EXPECT_EQ(r.windowSize, written(0) ? 0x100000u : untouched.windowSize);
    EXPECT_EQ(r.pageSize, written(1) ? 4096u : untouched.pageSize);
    EXPECT_EQ(r.windowAddress != untouched.windowAddress, written(2));
    EXPECT_EQ(r.pageAddress != untouched.pageAddress, written(3));
    EXPECT_EQ(r.windowContext != untouched.windowContext, written(4));
    EXPECT_EQ(r.pageContext != untouched.pageContext, written(5));
    EXPECT_EQ(r.windowRelease == &vqfpx::releaseLlbWindow, written(6));
    EXPECT_EQ(r.pageRelease == &vqfpx::releaseLlbPage, written(7));
    EXPECT_EQ(config->mapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 1u);
    EXPECT_EQ(config->mapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), 1u);
    // Only the contexts handed out hold the manager.
    EXPECT_EQ(fresh.use_count(), 1 + (written(4) ? 1 : 0) + (written(5) ? 1 : 0));

    // Each region handed out with its context is unmapped by it; a region
    // whose context was not handed out stays taken.
    if (r.windowContext != untouched.windowContext) vqfpx::releaseLlbWindow(r.windowContext);
    if (r.pageContext != untouched.pageContext) vqfpx::releaseLlbPage(r.pageContext);
    EXPECT_EQ(fresh.use_count(), 1);
    EXPECT_EQ(config->unmapsOf(HMBVirtualMemoryManager::kLlbWindowRegion), written(4) ? 1u : 0u);
    EXPECT_EQ(config->unmapsOf(HMBVirtualMemoryManager::kLlbPageRegion), written(5) ? 1u : 0u);
  }
}

TEST_F(HmbManager, QueriesOfTheSessions) {
  ASSERT_TRUE(
      manager->configureForBitfile(hmb(block("A", "16", "64"), "", block("L", "131072", "64")), kSignature));
  uint8_t output[64];
  const char* name = "A";
  const auto query = [&](uint32_t type, uint64_t inputSize, uint64_t outputSize, bool refused = false) {
    std::memset(output, 0x5A, sizeof output);
    return thrownCode([&] { manager->query(type, &name, inputSize, output, outputSize, refused, manager); });
  };
  EXPECT_EQ(query(2, 8, 16, true), vqfpx::kErrorRequestRefused);
  EXPECT_EQ(query(9, 8, 16), vqfpx::kErrorUnknownRequest);
  EXPECT_EQ(query(2, 8, 15), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(query(2, 4, 16), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(std::vector<uint8_t>(output, output + 16), std::vector<uint8_t>(16, 0)) << "zeroed first";
  EXPECT_EQ(query(2, 8, 16), vqfpx::kErrorHmbNotConfigured);
  // No input at all holds no name: refused where the name is, after the
  // window is found mapped.
  const auto queryWithoutInput = [&](uint32_t type, uint64_t outputSize) {
    std::memset(output, 0x5A, sizeof output);
    return thrownCode([&] { manager->query(type, nullptr, 8, output, outputSize, false, manager); });
  };
  EXPECT_EQ(queryWithoutInput(2, 16), vqfpx::kErrorHmbNotConfigured);

  ASSERT_EQ(query(4, 0, 16), 0);
  void* opened[2];
  std::memcpy(opened, output, sizeof opened);
  EXPECT_EQ(manager->getOpenCount(), 1u);

  ASSERT_EQ(query(2, 8, 16), 0);
  uint64_t answer[2];
  std::memcpy(answer, output, sizeof answer);
  EXPECT_EQ(answer[0], 128u);
  EXPECT_NE(answer[1], 0u);
  EXPECT_EQ(manager->getOpenCount(), 1u) << "a block query does not open";
  EXPECT_EQ(queryWithoutInput(2, 16), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(std::vector<uint8_t>(output, output + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(queryWithoutInput(5, 64), vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(std::vector<uint8_t>(output, output + 64), std::vector<uint8_t>(64, 0));
  EXPECT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kLlbPageRegion), 0u);

  name = "L";
  ASSERT_EQ(query(5, 8, 64), 0);
  LlbRegions regions;
  std::memcpy(&regions, output, sizeof regions);
  EXPECT_EQ(regions.windowSize, 0x100000u);
  EXPECT_EQ(query(5, 8, 63), vqerr::vqapalerr_invalidParameter);
  regions.windowRelease(regions.windowContext);
  regions.pageRelease(regions.pageContext);

  uint8_t request[16] = {9};
  manager->query(3, request, sizeof request, nullptr, 0, false, manager);
  ASSERT_EQ(configuration->commands.size(), 1u);
  EXPECT_EQ(configuration->commands[0].input[0], 9);
  EXPECT_EQ(configuration->commands[0].kind, 3u);

  reinterpret_cast<vqfpx::HmbReleaseFunction>(opened[1])(opened[0]);
  EXPECT_EQ(manager->getOpenCount(), 0u);
}

TEST_F(HmbManager, ContextsKeepTheManagerAlive) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
  manager->open();
  const Handout a = getBlock("A");
  std::weak_ptr<HMBVirtualMemoryManager> watch = manager;
  manager->release();
  manager.reset();
  EXPECT_FALSE(watch.expired());
  a.release(a.context);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
  // Release functions take no context kindly, and drop every failure.
  vqfpx::releaseHmbOpen(nullptr);
  vqfpx::releaseLlbPage(nullptr);
  vqfpx::releaseLlbWindow(nullptr);
}

// The destructor frees the region records without unmapping them.
TEST_F(HmbManager, DestructionLeavesMappingsAlone) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
  manager->open();
  ASSERT_EQ(configuration->mapsOf(HMBVirtualMemoryManager::kWindowRegion), 1u);
  manager.reset();
  EXPECT_EQ(configuration->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), 0u);
}

TEST_F(HmbManager, MalformedSectionsAreRefused) {
  struct Case {
    std::string text;
    int32_t code;
  };
  const Case cases[] = {
      {"", vqfpx::kErrorBitfileInvalid},
      {"\xEF\xBB\xBF <!-- no element -->\n", vqfpx::kErrorBitfileInvalid},
      {hmb(block("A", "1", "8"), "", "", "3"), vqfpx::kErrorBitfileUnsupported},
      {hmb(block("A", "1", "8"), "", "", "2", "21"), vqfpx::kErrorBitfileUnsupported},
      {"<CompilationResults><TargetSpecificData><HMB><BufferIndexBits>2</BufferIndexBits><OffsetBits>22"
       "</OffsetBits></HMB></TargetSpecificData></CompilationResults>",
       vqfpx::kErrorBitfileInvalid},
      {hmb(block("A", "1", "8"), "<MemoryBlock><Name>F</Name></MemoryBlock>"), vqfpx::kErrorBitfileInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(c.text, kSignature); }), c.code);
    EXPECT_EQ(manager->getWindowSize(), 0u);
  }
  EXPECT_FALSE(manager->configureForBitfile("<CompilationResults><Other/></CompilationResults>", kSignature));
}

// A text the parser refuses leaves as the parser's own exception, not as a
// status, and drops the window size like any other failure.
TEST_F(HmbManager, ParseErrorsLeaveAsTheParsersOwn) {
  ASSERT_TRUE(manager->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
  for (const std::string text :
       {"<CompilationResults><TargetSpecificData>", "not even XML", "<CompilationResults a></CompilationResults>"}) {
    SCOPED_TRACE(text);
    auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
    EXPECT_THROW(fresh->configureForBitfile(text, kSignature), rapidxml::parse_error);
    EXPECT_EQ(fresh->getWindowSize(), 0u);
    EXPECT_THROW(manager->configureForBitfile(text, kOtherSignature), rapidxml::parse_error);
    EXPECT_EQ(manager->getWindowSize(), 0u);
  }
  // Nesting has no limit of its own here: a section deeper than the bitfile
  // reader would take is read as written.
  std::string deep = "<CompilationResults><TargetSpecificData><HMB><BufferIndexBits>2</BufferIndexBits>"
                     "<OffsetBits>22</OffsetBits><MemoryBlockList>" +
                     block("Deep", "16", "64") + "</MemoryBlockList><Extra>";
  for (int i = 0; i < 200; ++i) deep += "<Level>";
  for (int i = 0; i < 200; ++i) deep += "</Level>";
  deep += "</Extra></HMB></TargetSpecificData></CompilationResults>";
  auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
  EXPECT_TRUE(fresh->configureForBitfile(deep, kSignature));
  EXPECT_EQ(fresh->getBlocks().count("Deep"), 1u);
}

// The open query opens first and then makes its context: with the
// context's allocation failing the open stays done (-52000); with the
// window's record failing nothing is open.
TEST_F(HmbManager, TheOpenQueryOpensBeforeItMakesItsContext) {
  namespace alloc = vqtest::alloc;
  struct Run {
    const char* failing;  // the call's allocations in turn; null: none fails
    uint32_t opens;
  };
  const Run runs[] = {{"the window's region record", 0}, {"the context", 1}, {nullptr, 1}};
  uint64_t n = 0;
  for (const Run& run : runs) {
    ++n;
    SCOPED_TRACE(run.failing != nullptr ? run.failing : "nothing failing");
    auto config = std::make_shared<RecordingConfiguration>();
    auto fresh = std::make_shared<HMBVirtualMemoryManager>(config);
    ASSERT_TRUE(fresh->configureForBitfile(hmb(block("A", "16", "64")), kSignature));
    uint8_t output[16];
    std::memset(output, 0x5A, sizeof output);
    int32_t code = 0;
    const bool outOfMemory = alloc::outOfMemoryAt(n, alloc::Scope::kThisThread, [&] {
      code = thrownCode([&] { fresh->query(4, nullptr, 0, output, sizeof output, false, fresh); });
    });
    EXPECT_EQ(outOfMemory, run.failing != nullptr);
    EXPECT_EQ(alloc::fired(), run.failing != nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fresh->getOpenCount(), run.opens);
    EXPECT_EQ(config->mapsOf(HMBVirtualMemoryManager::kWindowRegion), run.opens);
    EXPECT_EQ(fresh.use_count(), run.failing != nullptr ? 1 : 2);
    if (run.failing == nullptr) {
      void* answer[2];
      std::memcpy(answer, output, sizeof answer);
      EXPECT_EQ(answer[1], reinterpret_cast<void*>(&vqfpx::releaseHmbOpen));
      vqfpx::releaseHmbOpen(answer[0]);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(output, output + 16), std::vector<uint8_t>(16, 0x5A));
      if (run.opens != 0) fresh->release();
    }
    EXPECT_EQ(fresh->getOpenCount(), 0u);
    EXPECT_EQ(config->unmapsOf(HMBVirtualMemoryManager::kWindowRegion), run.opens);
  }
}

// A fixed block is stored with its address before its baggage is read: a
// baggage that is not a number fails the configuration and leaves the block
// stored, and a later bitfile with another signature counts it.
TEST_F(HmbManager, AFixedBlockIsStoredBeforeItsBaggageIsRead) {
  const std::string four = block("A", "1", "8") + block("B", "1", "8") + block("C", "1", "8") + block("D", "1", "8");
  EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(hmb(four, fixedBlock("F", "0x10", "zz")), kSignature); }),
            vqfpx::kErrorBitfileInvalid);
  const auto blocks = manager->getBlocks();
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks.at("F").fixedAddress, 0x10u);
  // One of the blocks again: with F there are five, more than a window holds.
  EXPECT_EQ(thrownCode([&] { manager->configureForBitfile(hmb(block("A", "1", "8")), kOtherSignature); }),
            vqfpx::kErrorBitfileUnsupported);
  // A number is read as the baggage.
  auto fresh = std::make_shared<HMBVirtualMemoryManager>(configuration);
  ASSERT_TRUE(fresh->configureForBitfile(hmb(block("A", "1", "8"), fixedBlock("F", "0x10", "3")), kSignature));
  EXPECT_EQ(fresh->getBlocks().at("F").baggage, 3);
}

// The manager's mutex is part of it: building one takes only the object.
TEST(HmbManagerBuilding, TakesNoMemoryOfItsOwn) {
  namespace alloc = vqtest::alloc;
  auto configuration = std::make_shared<RecordingConfiguration>();
  alignas(HMBVirtualMemoryManager) unsigned char room[sizeof(HMBVirtualMemoryManager)];
  HMBVirtualMemoryManager* built = nullptr;
  EXPECT_FALSE(alloc::outOfMemoryAt(1, alloc::Scope::kThisThread,
                                    [&] { built = new (room) HMBVirtualMemoryManager(configuration); }));
  EXPECT_FALSE(alloc::fired());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->getOpenCount(), 0u);
  built->~HMBVirtualMemoryManager();
}

// A block is looked up by the caller's name as it is: the block query takes
// no memory, a block handed out only its context, whatever the name's length.
TEST_F(HmbManager, LookingUpABlockTakesNoMemory) {
  namespace alloc = vqtest::alloc;
  const char* name = "CoefficientsOfTheSecondFilterBank";
  ASSERT_TRUE(manager->configureForBitfile(hmb(block(name, "16", "64")), kSignature));
  manager->open();

  uint64_t answer[2] = {};
  EXPECT_FALSE(alloc::outOfMemoryAt(1, alloc::Scope::kThisThread,
                                    [&] { manager->query(2, &name, 8, answer, sizeof answer, false, manager); }));
  EXPECT_FALSE(alloc::fired());
  EXPECT_EQ(answer[0], 128u);

  Handout h;
  EXPECT_TRUE(alloc::outOfMemoryAt(1, alloc::Scope::kThisThread, [&] {
    manager->getMemoryBlock(name, &h.size, &h.address, &h.context, &h.release, manager);
  }));
  EXPECT_EQ(h.size, 0u);
  EXPECT_EQ(manager->getOpenCount(), 1u);
  EXPECT_FALSE(alloc::outOfMemoryAt(2, alloc::Scope::kThisThread, [&] {
    manager->getMemoryBlock(name, &h.size, &h.address, &h.context, &h.release, manager);
  }));
  EXPECT_FALSE(alloc::fired());
  EXPECT_EQ(h.size, 128u);
  EXPECT_EQ(h.address, answer[1]);
  ASSERT_NE(h.release, nullptr);
  h.release(h.context);
  manager->release();
}

}  // namespace
