// Sequence instructions: the four-word encoder, the instruction lists the
// script processor builds for every script form, marker splitting, range
// checks, and the script table.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"
#include "wgen/vqwgen/script/ScriptTable.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace {

using scripttest::scriptFailure;
using scripttest::Items;
using vqwgen::LoopDescriptor;
using vqwgen::ScriptEntry;
using vqwgen::SegmentDescriptor;
using vqwgen::SequenceDescription;
using Words = vqwgen::nSequenceInstruction::SequenceInstructionWords;
using WordList = std::vector<Words>;

// Builds a traits record with only the quantum, the sample width in bits and the minimum waveform
// length set.
vqwgen::HWTraits traits(uint32_t quantum, uint8_t bitsPerSample, uint32_t minimumWaveformLength) {
  vqwgen::HWTraits t{};
  t.sampleQuantum = quantum;
  t.bitsPerSample = bitsPerSample;
  t.minimumWaveformLength = minimumWaveformLength;
  return t;
}

// With Q 8 and a minimum length of 100, fill and end each take ceil(100/8) = 13 words.
TEST(SequenceInstructions, EncodesEveryInstructionKind) {
  vqwgen::SequenceInstructionsGenerator generator;
  Words w{};
  generator.setHWTraits(traits(8, 32, 100));
  EXPECT_EQ(generator.writeFill(w), 13u);
  EXPECT_EQ(w, (Words{{0, 12, 0x01000040, 0x10000001}}));
  EXPECT_EQ(generator.writeEnd(w), 13u);
  EXPECT_EQ(w, (Words{{0, 12, 0x00000040, 0x50000003}}));

  // Worked example: 4096 bytes / 4 bytes per sample / 8 gives word 128, and the offset 10 adds
  // 10/8 = 1, so word 0 is 129. Samples 10 through 73 touch quanta 1 through 9, so 9 words are
  // returned.
  SegmentDescriptor segment;
  segment.address = 4096;
  segment.startOffset = 10;
  segment.length = 64;
  segment.markerMask = 0x05;
  segment.markerPosition = 16;
  segment.clearMask = 0x02;
  EXPECT_EQ(generator.writeSegment(segment, w), 9u);
  EXPECT_EQ(w, (Words{{129, 8, 0x00020562, 0x10000040}}));
  segment = {};
  segment.length = 64;
  segment.waitTrigger = 0x13;  // low four bits only
  segment.isIdle = 1;
  segment.word3Bit1 = 1;
  segment.markerPosition = 0x1FF;  // low eight bits only
  EXPECT_EQ(generator.writeSegment(segment, w), 8u);
  EXPECT_EQ(w, (Words{{0, 7, 0x03000000, 0x100003FF}}));
  segment = {};
  segment.length = 64;
  segment.isIdle = 2;  // ORed into word 3 as it stands
  generator.writeSegment(segment, w);
  EXPECT_EQ(w.words[3], 0x10000002u);

  // Loop instructions add no words to the count. Their first argument appears as word 1 and the
  // count as word 0.
  EXPECT_EQ(generator.writeLoopBegin(2, LoopDescriptor{vqwgen::kLoopModeCount, 3, 0, 0x02}, w), 0u);
  EXPECT_EQ(w, (Words{{3, 2, 0xA7, 0x20000000}}));
  generator.writeLoopEnd(5, LoopDescriptor{vqwgen::kLoopModeUntil, 1, 2, 0}, w);
  EXPECT_EQ(w, (Words{{1, 5, 0x11, 0x30000000}}));
  generator.writeLoopBegin(1, LoopDescriptor{vqwgen::kLoopModeForever, 1, 0, 0}, w);
  EXPECT_EQ(w.words[2], 0x07u);
  // writeOpcode4 also adds no words; its argument lands in word 0.
  EXPECT_EQ(generator.writeOpcode4(1, w), 0u);
  EXPECT_EQ(w, (Words{{1, 0, 0, 0x40000000}}));

  // With Q 48 and 16-bit samples, a split that fits inside one quantum takes one word. One that
  // lies on quantum boundaries leaves no head or tail.
  generator.setHWTraits(traits(48, 16, 48));
  const auto split = generator.splitByQuantum(8, 40);
  EXPECT_EQ(split.head, 40);
  EXPECT_EQ(split.tail, 0);
  EXPECT_EQ(split.words, 1u);
  segment = {};
  segment.startOffset = 40;
  segment.length = 8;
  generator.writeSegment(segment, w);
  EXPECT_EQ(w.words[2], 0x20000008u);
  const auto exact = generator.splitByQuantum(96, 48);
  EXPECT_EQ(exact.wordOffset, 1u);
  EXPECT_EQ(exact.head + exact.tail, 0);
  EXPECT_EQ(exact.words, 2u);
}

TEST(SequenceInstructions, TraitsAreKeptAsHandedOverAndReplacedByTheNext) {
  // Checking the traits is the engine's job when it reads them; the encoder
  // takes every record it is given and always encodes with the latest.
  vqwgen::SequenceInstructionsGenerator generator;
  // Neither a quantum of 0 nor a width of 4 bits is refused when handed over.
  EXPECT_NO_THROW(generator.setHWTraits(traits(0, 32, 100)));
  EXPECT_NO_THROW(generator.setHWTraits(traits(8, 4, 100)));
  // The encoding below matches the first test's, so only this last record is in effect.
  generator.setHWTraits(traits(8, 32, 100));
  Words w{};
  EXPECT_EQ(generator.writeFill(w), 13u);
  EXPECT_EQ(w, (Words{{0, 12, 0x01000040, 0x10000001}}));
}

// A segment's byte address is divided by the sample width in bytes: a width
// below one byte is refused there (naming the trait), and nothing is
// written; one byte and more encode as usual.
TEST(SequenceInstructions, ASegmentWithASampleWidthBelowOneByteIsRefusedWhereItDivides) {
  struct Case {
    uint8_t bitsPerSample;
    bool refused;
    uint32_t word0;
  };
  // Expected word 0 for address 4096: at 8 bits it is 4096 / 1 / 8 = 512, and at 32 bits it is
  // 4096 / 4 / 8 = 128.
  for (const Case& c : {Case{0, true, 0}, Case{4, true, 0}, Case{7, true, 0}, Case{8, false, 512},
                        Case{32, false, 128}}) {
    SCOPED_TRACE(static_cast<int>(c.bitsPerSample));
    vqwgen::SequenceInstructionsGenerator generator;
    generator.setHWTraits(traits(8, c.bitsPerSample, 64));
    SegmentDescriptor segment;
    segment.address = 4096;
    segment.length = 64;
    // Prefilled, so a refusal can be shown to leave the words unchanged.
    Words w{{1, 2, 3, 4}};
    try {
      generator.writeSegment(segment, w);
      EXPECT_FALSE(c.refused);
      EXPECT_EQ(w.words[0], c.word0);
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_TRUE(c.refused);
      EXPECT_EQ(error.status.code, vqmxl::kErrorSoftwareFault);
      EXPECT_NE(std::string(error.status.text()).find("bitsPerSample"), std::string::npos) << error.status.text();
      EXPECT_EQ(w, (Words{{1, 2, 3, 4}}));
    }
  }
}

// Q 8, 4 bytes per sample, fill and end of 64 samples (8 words); waveform A
// of 256 samples at byte 0x1000 (word 128), B of 512 samples at 0x2000 (word 256).
class ScriptInstructions : public ::testing::Test {
 protected:
  // With 4 bytes per sample and Q 8, A at 0x1000 starts at word 128 and is 256/8 = 32 words long.
  // B at 0x2000 starts at word 256 and is 64 words long.
  void SetUp() override {
    writer.setHWTraits(traits(8, 32, 64));
    waveforms.add("A", 256)->memoryAddress = 0x1000;
    waveforms.add("B", 512)->memoryAddress = 0x2000;
  }
  // Compiles exactly one script and turns its description into instructions against this fixture's
  // waveforms.
  ScriptEntry build(const std::string& text) {
    std::vector<SequenceDescription> out;
    processor.compile(text, out);
    EXPECT_EQ(out.size(), 1u);
    ScriptEntry entry;
    processor.buildInstructions(out.at(0), waveforms, entry);
    return entry;
  }

  vqwgen::HWControlConfiguration config = scripttest::configuration(8, 64);
  vqwgen::SequenceInstructionsGenerator writer;
  vqwgen::ScriptProcessor processor{config, writer, 64};
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
};

// Fill and end for a 64-sample minimum: 8 words, with 7 in word 1.
constexpr Words kFill{{0, 7, 0x01000000, 0x10000001}};
constexpr Words kEnd{{0, 7, 0, 0x50000003}};

// The lowercase "a" resolves to A: the expected instruction carries A's word address 128.
TEST_F(ScriptInstructions, EveryScriptFormBecomesItsExactInstructions) {
  const ScriptEntry entry = build(
      "script main\n"
      "  clear scripttrigger0\n"
      "  generate A\n"
      "  generate B subset(64, 128) marker1(0)\n"
      "  wait 64\n"
      "  repeat 3\n"
      "    generate a marker0(0)\n"
      "  end repeat\n"
      "  clear scripttrigger1\n"
      "  repeat until scripttrigger3\n"
      "    wait until scripttrigger2\n"
      "    generate B\n"
      "  end repeat\n"
      "end script\n");
  // B's subset from 64 for 128 samples starts at word 256 + 64/8 = 264 and takes 16 words (15 in
  // word 1). Each loop instruction holds, in word 1, the position of its first body instruction.
  const WordList expected = {
      kFill,
      {{1, 2, 0x27, 0x20000000}},           // plain run
      {{128, 31, 0x00020000, 0x10000000}},  // A, clearing script trigger 0
      {{264, 15, 0x00000200, 0x10000000}},  // B from 64 for 128 with marker 1
      {{0, 7, 0, 0x10000001}},              // idle 64
      {{1, 2, 0x27, 0x30000000}},
      {{3, 7, 0x27, 0x20000000}},           // three times
      {{128, 31, 0x00000100, 0x10000000}},  // A with marker 0
      {{3, 7, 0x27, 0x30000000}},
      {{1, 10, 0x114, 0x20000000}},      // until trigger code 5, clearing script trigger 1
      {{0, 7, 0x04000000, 0x10000001}},  // idle, waiting for code 4
      {{256, 63, 0, 0x10000000}},        // all of B
      {{1, 10, 0x114, 0x30000000}},
      kEnd,
  };
  EXPECT_EQ(entry.instructions, expected);
  // The sum is fill 8, then A 32 + B subset 16 + idle 8 = 56, then three passes of A at 32, one
  // pass of the until loop (idle 8 + B 64 = 72), and end 8.
  EXPECT_EQ(entry.lengthInQuanta, 8u + 56u + 3u * 32u + 72u + 8u);
  // The repeat until makes the length open-ended, so scriptLength is 0xFFFFFFFF.
  EXPECT_EQ(entry.hasUnboundedRepeat, 1);
  EXPECT_EQ(entry.closesWithOpcode4, 0);
  EXPECT_EQ(entry.scriptLength, 0xFFFFFFFFu);
}

// A script that is only a forever loop ends with writeOpcode4(1) back to the loop begin at
// position 1 instead of an end instruction. It does not set hasUnboundedRepeat, yet its length is
// still 0xFFFFFFFF.
TEST_F(ScriptInstructions, ForeverScriptsJumpBackAndCountedScriptsHaveALength) {
  const ScriptEntry forever = build("script f repeat forever generate A end repeat end script");
  EXPECT_EQ(forever.instructions, (WordList{kFill,
                                            {{1, 2, 0x27, 0x20000000}},
                                            {{128, 31, 0, 0x10000000}},
                                            {{1, 2, 0x27, 0x30000000}},
                                            {{1, 0, 0, 0x40000000}}}));
  EXPECT_EQ(forever.closesWithOpcode4, 1);
  EXPECT_EQ(forever.hasUnboundedRepeat, 0);
  EXPECT_EQ(forever.scriptLength, 0xFFFFFFFFu);

  // The nine instructions are fill, begin, A, B, end, begin, A, end, end-of-script. The counted
  // loop's first body instruction is at position 6.
  const ScriptEntry counted = build("script c generate A generate B repeat 3 generate A end repeat end script");
  ASSERT_EQ(counted.instructions.size(), 9u);
  EXPECT_EQ(counted.instructions[1], (Words{{1, 2, 0x27, 0x20000000}}));
  EXPECT_EQ(counted.instructions[5], (Words{{3, 6, 0x27, 0x20000000}}));
  EXPECT_EQ(counted.instructions[7], (Words{{3, 6, 0x27, 0x30000000}}));
  EXPECT_EQ(counted.instructions[8], kEnd);
  // 8 + 96 + 96 + 8 = 208 words, which fits in 32 bits, so scriptLength carries it as is.
  EXPECT_EQ(counted.lengthInQuanta, 8u + (32u + 64u) + 3u * 32u + 8u);
  EXPECT_EQ(counted.scriptLength, counted.lengthInQuanta);
  EXPECT_EQ(counted.hasUnboundedRepeat, 0);
}

TEST_F(ScriptInstructions, LongCountedLoopsMultiplyOutIn64Bits) {
  // 0x80000000 samples / 8 = 2^28 words.
  waveforms.getMetaData("B")->lengthInSamples = 0x80000000u;  // 2^28 words
  const ScriptEntry entry = build("script big repeat 64 generate B end repeat end script");
  // 16 is fill plus end. 64 × 2^28 = 2^34 does not fit in 32 bits, so scriptLength stops at
  // 0xFFFFFFFF.
  EXPECT_EQ(entry.lengthInQuanta, 16u + 64ull * (1ull << 28));
  EXPECT_EQ(entry.scriptLength, 0xFFFFFFFFu);
}

// One segment as the writer received it. event is its marker position and wait is its wait
// trigger.
struct Piece {
  uint32_t start;
  uint32_t length;
  uint32_t event;
  uint8_t mask;
  uint8_t clear;
  uint32_t wait;
  uint64_t address;

  friend bool operator==(const Piece&, const Piece&) = default;
};

// Prints a Piece so that mismatches in EXPECT_EQ are readable.
std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << "{" << p.start << "," << p.length << "," << p.event << "," << int(p.mask) << "," << int(p.clear) << ","
             << p.wait << "," << p.address << "}";
}

// Records the segments it is asked to write.
class RecordingWriter final : public vqwgen::SequenceInstructionsGeneratorInterface {
 public:
  uint32_t writeFill(Words&) const override { return 0; }
  uint32_t writeEnd(Words&) const override { return 0; }
  uint32_t writeSegment(const SegmentDescriptor& s, Words&) const override {
    pieces.push_back({s.startOffset, s.length, s.markerPosition, s.markerMask, s.clearMask, s.waitTrigger, s.address});
    // Each segment counts segmentWords, which the overflow tests raise.
    return segmentWords;
  }
  uint32_t segmentWords = 1;
  uint32_t writeOpcode4(uint32_t, Words&) const override { return 0; }
  uint32_t writeLoopBegin(uint32_t, const LoopDescriptor&, Words&) const override { return 0; }
  uint32_t writeLoopEnd(uint32_t, const LoopDescriptor&, Words&) const override { return 0; }

  // Mutable because the write methods are const.
  mutable std::vector<Piece> pieces;
};

// N = 1000 samples, M = 100, markers aligned to 50.
class MarkerSplit : public ::testing::Test {
 protected:
  void SetUp() override { waveforms.add("W", 1000)->memoryAddress = 0x4000; }
  // The body is prefixed with a wait until and a clear, so the clear (0x04) must land on the
  // body's first piece. The wait's own piece is dropped.
  std::vector<Piece> piecesOf(const std::string& body) {
    std::vector<SequenceDescription> out;
    processor.compile("script s wait until scripttrigger0 clear scripttrigger1 " + body + " end script", out);
    ScriptEntry entry;
    // Emptied first, so only this build's segments are returned.
    writer.pieces.clear();
    processor.buildInstructions(out.at(0), waveforms, entry);
    writer.pieces.erase(writer.pieces.begin());  // the wait until
    return writer.pieces;
  }

  // configuration(50, 100) gives quantum 50 and minimum 100.
  vqwgen::HWControlConfiguration config = scripttest::configuration(50, 100);
  RecordingWriter writer;
  vqwgen::ScriptProcessor processor{config, writer, 100};
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
};

TEST_F(MarkerSplit, EachSegmentCarriesAtMostOneMarkerEvent) {
  struct Case {
    std::string body;
    std::vector<Piece> pieces;
  };
  // A marker at 150 stays inside the one segment as its event. One at 500 starts a new segment
  // there, carrying the mask with event 0. For 950 the split moves back to 900 so the last piece
  // still has M = 100 samples, and the marker sits at 50 within it. A subset marker at 300 is
  // counted from the subset start, 200.
  const std::vector<Case> cases = {
      {"generate W marker0(150)", {{0, 1000, 150, 1, 4, 0, 0x4000}}},
      {"generate W marker0(500)", {{0, 500, 0, 0, 4, 0, 0x4000}, {500, 500, 0, 1, 0, 0, 0x4000}}},
      {"generate W marker0(950)", {{0, 900, 0, 0, 4, 0, 0x4000}, {900, 100, 50, 1, 0, 0, 0x4000}}},
      {"generate W marker0(100) marker1(600)", {{0, 600, 100, 1, 4, 0, 0x4000}, {600, 400, 0, 2, 0, 0, 0x4000}}},
      {"wait 1000 marker2(500)", {{0, 500, 0, 0, 4, 0, 0}, {500, 500, 0, 4, 0, 0, 0}}},
      {"generate W subset(200, 600) marker0(300)", {{200, 300, 0, 0, 4, 0, 0x4000}, {500, 300, 0, 1, 0, 0, 0x4000}}},
  };
  for (const Case& c : cases) EXPECT_EQ(piecesOf(c.body), c.pieces) << c.body;
}

// The words of one pass of a block are summed in 32 bits before the count
// multiplies them out.
TEST_F(MarkerSplit, BlockWordsAreSummedIn32Bits) {
  // A pass has three segments: W, the wait and W. 3 × 0x80000000 wraps in 32 bits to 0x80000000,
  // which the count 3 then multiplies in 64 bits.
  writer.segmentWords = 0x80000000u;
  std::vector<SequenceDescription> out;
  processor.compile("script s repeat 3 generate W wait 100 generate W end repeat end script", out);
  ScriptEntry entry;
  processor.buildInstructions(out.at(0), waveforms, entry);
  EXPECT_EQ(entry.lengthInQuanta, 3ull * 0x80000000u);
}

// The blocks' words are added up in 64 bits, as plain unsigned sums: three
// longest counted loops of the longest pass go past 2^64 and wrap.
TEST_F(MarkerSplit, ScriptWordsAreAddedWithoutSaturation) {
  writer.segmentWords = 0xFFFFFFFFu;
  const std::string loop = " repeat 2147483647 generate W end repeat";
  std::vector<SequenceDescription> out;
  processor.compile("script s" + loop + loop + loop + " end script", out);
  ScriptEntry entry;
  processor.buildInstructions(out.at(0), waveforms, entry);
  // One loop is 0xFFFFFFFF × (2^31 − 1), just under 2^63. Three of them pass 2^64.
  const uint64_t pass = uint64_t{0xFFFFFFFFu} * 2147483647u;
  EXPECT_EQ(entry.lengthInQuanta, pass + pass + pass);
  // scriptLength is the 64-bit total, wrapped as it is, capped at 0xFFFFFFFF.
  EXPECT_EQ(entry.scriptLength, static_cast<uint32_t>(std::min<uint64_t>(pass + pass + pass, 0xFFFFFFFFu)));
}

TEST_F(MarkerSplit, RefusesTooManyCloseOrOutlyingMarkers) {
  struct Case {
    std::string body;
    int32_t code;
    Items items;
  };
  // Worked values: 11 markers against a maximum of 10; markers 100 and 150 are 50 apart where at
  // least 100 is needed; a marker at 1000 equals the length of W.
  const std::vector<Case> cases = {
      {"generate W marker0(0, 50, 100, 150, 200, 250, 300, 350, 400, 450, 500)",
       vqwgen_errors::kErrorInvalidNumberOfMarkersOnAWaveform,
       {"Number of markers=11", "Maximum number of markers=10"}},
      {"generate W marker0(100, 150)",
       vqwgen_errors::kErrorInvalidDistanceBetweenTwoMarkerPositions,
       {"kUsageTypeMinMarkerDistFromOtherMarker=100"}},
      {"generate W marker0(1000)",
       vqwgen_errors::kErrorMarkerPositionExceedsLastElementInWaveform,
       {"kUsageTypeMarkerPosition=1000", "kUsageTypeWaveformLength=1000"}},
  };
  for (const Case& c : cases) {
    const auto failure = scriptFailure([&] { piecesOf(c.body); });
    EXPECT_EQ(failure.code, c.code) << c.body;
    EXPECT_EQ(failure.items, c.items) << c.body;
  }
}

TEST_F(ScriptInstructions, RangesAreCheckedAgainstTheWaveform) {
  struct Case {
    std::string generate;
    int32_t code;
    Items items;
    int32_t line;
  };
  // Worked values against A's 256 samples: start 264 is past the end; start 256 with length 64
  // runs off the end; length 8 is below the minimum 64; length 512 is longer than A; marker 256
  // equals the length.
  const std::vector<Case> cases = {
      {"generate A subset(264, 64)",
       vqwgen_errors::kErrorStartPositionExceedsWaveformLength,
       {"kUsageTypeStartOffset=264", "kUsageTypeWaveformName=A", "kUsageTypeWaveformLength=256"},
       445},
      {"generate a subset(256, 64)",
       vqwgen_errors::kErrorInvalidStartPositionAndWaveformLengthCombination,
       {"kUsageTypeSubsetStartOffset=256", "kUsageTypeSubsetLength=64", "kUsageTypeWaveformName=A",
        "kUsageTypeWaveformLength=256"},
       477},
      {"generate A subset(0, 8)",
       vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall,
       {"kUsageTypeSubsetLength=8", "kUsageTypeMinSubsetLength=64"},
       462},
      {"generate A subset(0, 512)",
       vqwgen_errors::kErrorRequestedWaveformLengthExceedsAllocatedLength,
       {"kUsageTypeSubsetLength=512", "kUsageTypeWaveformName=A", "kUsageTypeWaveformLength=256"},
       469},
      {"generate A marker0(256)",
       vqwgen_errors::kErrorMarkerPositionExceedsLastElementInWaveform,
       {"kUsageTypeMarkerPosition=256", "kUsageTypeWaveformLength=256"},
       511},
      {"generate missing", vqwgen_errors::kErrorSpecifiedWaveformNotFound, {"kUsageTypeWaveformName=missing"}, 0},
  };
  for (const Case& c : cases) {
    const auto failure = scriptFailure([&] { build("script s " + c.generate + " end script"); });
    EXPECT_EQ(failure.code, c.code) << c.generate;
    EXPECT_EQ(failure.items, c.items) << c.generate;
    // A location of 0 means the case does not check one.
    if (c.line != 0) {
      EXPECT_EQ(failure.line, c.line) << c.generate;
    }
  }
  // A start and a length that each fit but not together, at the largest
  // integers a script can write: their sum stays below 2^32.
  waveforms.getMetaData("B")->lengthInSamples = 0xF0000000u;
  EXPECT_EQ(scriptFailure([&] { build("script s generate B subset(0, 2147483640) end script"); }).thrown, false);
  EXPECT_EQ(
      scriptFailure([&] { build("script s generate B subset(2147483640, 2147483640) end script"); }).code,
      vqwgen_errors::kErrorInvalidStartPositionAndWaveformLengthCombination);
}

// Location of a status text, the translator it names and its "ordered_data"
// items, each printed compactly; "<none>" when it opens no translator section.
struct TranslatorSection {
  // The fields keep their defaults when the status text lacks the key or it has another type.
  std::string file;
  int32_t line = 0;
  std::string translator = "<none>";
  bool hasOrderedData = false;
  std::vector<std::string> items;
};

// Reads the status text as JSON. Each ordered_data item is printed without spacing so it can be
// compared as a string.
TranslatorSection translatorSection(const char* text) {
  TranslatorSection section;
  cJSON* root = cJSON_Parse(text);
  if (const cJSON* file = cJSON_GetObjectItemCaseSensitive(root, "file"); cJSON_IsString(file)) {
    section.file = file->valuestring;
  }
  if (const cJSON* line = cJSON_GetObjectItemCaseSensitive(root, "line"); cJSON_IsNumber(line)) {
    section.line = line->valueint;
  }
  if (const cJSON* name = cJSON_GetObjectItemCaseSensitive(root, "translator"); cJSON_IsString(name)) {
    section.translator = name->valuestring;
  }
  const cJSON* info = cJSON_GetObjectItemCaseSensitive(root, "translator_info");
  const cJSON* data = cJSON_GetObjectItemCaseSensitive(info, "ordered_data");
  section.hasOrderedData = cJSON_IsArray(data);
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, data) {
    char* printed = cJSON_PrintUnformatted(item);
    section.items.emplace_back(printed != nullptr ? printed : "");
    // The string from cJSON_PrintUnformatted belongs to the caller and is released right after
    // being copied.
    cJSON_free(printed);
  }
  cJSON_Delete(root);
  return section;
}

TEST_F(ScriptInstructions, DescriptionsOutsideTheLanguageAreRefused) {
  struct Case {
    uint16_t loopMode;
    uint8_t untilTrigger;
    uint8_t waitTrigger;
    int32_t idleLength;
    int32_t code;
    int32_t line;
    std::vector<std::string> items;
  };
  // Every refusal opens the translator section, also the ones with no items.
  const std::vector<Case> cases = {
      {3, 0, 0, 64, vqwgen_errors::kErrorInternalSWError, 562, {}},
      {0, 9, 0, 64, vqwgen_errors::kErrorInternalSWError, 591, {}},
      {0, 0, 9, 64, vqwgen_errors::kErrorInternalSWError, 591, {}},
      {0,
       0,
       0,
       -2,
       vqwgen_errors::kErrorInvalidWaveformLengthToIgnore,
       487,
       {R"({"type":"usage","usage":"kUsageTypeWaveformLength","value":-2,"value_type":"int32_t"})"}},
  };
  // Each description is built by hand: one block holding one idle fetch, with the field under test
  // changed.
  for (const Case& c : cases) {
    SequenceDescription description;
    auto& block = description.blocks.emplace_back();
    block.loopMode = c.loopMode;
    block.untilTrigger = c.untilTrigger;
    auto& fetch = block.fetches.emplace_back();
    fetch.isIdle = 1;
    fetch.waitTrigger = c.waitTrigger;
    fetch.length = c.idleLength;
    ScriptEntry entry;
    bool thrown = false;
    try {
      processor.buildInstructions(description, waveforms, entry);
    } catch (const vqerr::ExceptionBase& error) {
      thrown = true;
      EXPECT_EQ(error.status.code, c.code) << c.line;
      const TranslatorSection section = translatorSection(error.status.text());
      EXPECT_EQ(section.line, c.line);
      EXPECT_EQ(section.file, "vqwgen/script/ScriptProcessor") << c.line;
      EXPECT_EQ(section.translator, "mxlator_vq8217HAL") << c.line;
      EXPECT_TRUE(section.hasOrderedData) << c.line;
      EXPECT_EQ(section.items, c.items) << c.line;
    }
    // Every case must throw.
    EXPECT_TRUE(thrown) << c.line;
  }

  // The largest loop mode and trigger codes a description may hold build.
  SequenceDescription description;
  auto& block = description.blocks.emplace_back();
  block.loopMode = vqwgen::kLoopModeUntil;
  block.untilTrigger = 8;
  auto& fetch = block.fetches.emplace_back();
  fetch.isIdle = 1;
  fetch.waitTrigger = 8;
  fetch.length = 64;
  ScriptEntry entry;
  EXPECT_EQ(scriptFailure([&] { processor.buildInstructions(description, waveforms, entry); }).thrown, false);
  // The five instructions are fill, loop begin, idle, loop end and end. The until mode sets
  // hasUnboundedRepeat.
  EXPECT_EQ(entry.instructions.size(), 5u);
  EXPECT_EQ(entry.hasUnboundedRepeat, 1);
}

// Makes an entry with one waveform group per inner list and one fetch per name, with nothing else
// filled in.
std::shared_ptr<ScriptEntry> entryFetching(const std::vector<std::vector<std::string>>& blocks) {
  auto entry = std::make_shared<ScriptEntry>();
  for (const auto& names : blocks) {
    auto& block = entry->waveformGroups.emplace_back();
    for (const auto& name : names) block.fetches.emplace_back().waveformName = name;
  }
  return entry;
}

TEST(ScriptTable, NamesIgnoreCaseAndTheCurrentNameFollowsErasure) {
  vqwgen::ScriptTable table;
  auto first = entryFetching({{"w1"}});
  first->downloaded = 1;
  // A second insert under a name differing only in case replaces the entry. The first spelling
  // stays the listed name, and the new entry's downloaded flag is reset to 0.
  table.insert("Main", first);
  auto second = entryFetching({{"w2"}});
  second->downloaded = 1;
  table.insert("MAIN", second);
  EXPECT_EQ(table.getCount(), 1u);
  EXPECT_EQ(table.getScriptNames(), std::vector<std::string>{"Main"});
  EXPECT_EQ(table.lookup("main"), second);
  EXPECT_EQ(second->downloaded, 0);

  table.insert("other", entryFetching({{"w3"}}));
  table.setCurrentScriptName("main");
  // Erasing another script leaves the current name alone. Erasing the current one, in any case,
  // empties it.
  table.erase("OTHER");
  EXPECT_EQ(table.getCurrentScriptName(), "main");
  table.erase("Main");
  EXPECT_EQ(table.getCurrentScriptName(), "");

  const auto missing = scriptFailure([&] { table.lookup("gone"); });
  EXPECT_EQ(missing.code, vqwgen::kErrorScriptNotInMem);
  EXPECT_EQ(missing.items, Items{"kUsageTypeScriptName=gone"});
  EXPECT_EQ(scriptFailure([&] { table.erase("gone"); }).code, vqwgen::kErrorScriptNotInMem);

  // clear drops every entry as well as the current script name.
  table.insert("x", entryFetching({{"w1"}}));
  table.setCurrentScriptName("x");
  table.clear();
  EXPECT_EQ(table.getCount(), 0u);
  EXPECT_EQ(table.getCurrentScriptName(), "");
}

TEST(ScriptTable, WaveformNameListsAndBufferRules) {
  vqwgen::ScriptTable table;
  int32_t required = -1;
  int32_t requiredName = -1;
  // With an empty table and no buffers, neither required size is written.
  table.getWaveformNamesAndActiveScriptName(nullptr, 0, &required, nullptr, 0, &requiredName);
  EXPECT_EQ(required, -1);
  EXPECT_EQ(requiredName, -1);

  table.insert("s", entryFetching({{"w1", "w2"}, {"w3"}}));
  char buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // "w1,w2,w3" needs 9 bytes with its terminator. With room for 8 the size is still reported and
  // the buffer is left untouched.
  table.getWaveformNamesWithScriptName("S", buffer, 8, &required);
  EXPECT_EQ(required, 9);
  EXPECT_EQ(buffer[0], '#');
  table.getWaveformNamesWithScriptName("s", buffer, 9, &required);
  EXPECT_STREQ(buffer, "w1,w2,w3");

  // After "a" is inserted it is the script reported below. Its empty name gives an empty field
  // ("x,,y", 5 bytes), and its name needs 2 bytes, so a one-byte name buffer is left as it was.
  table.insert("a", entryFetching({{"x"}, {"", "y"}}));
  char name[4] = "##";
  table.getWaveformNamesAndActiveScriptName(buffer, sizeof buffer, &required, name, 1, &requiredName);
  EXPECT_STREQ(buffer, "x,,y");
  EXPECT_EQ(required, 5);
  EXPECT_EQ(requiredName, 2);
  EXPECT_STREQ(name, "##");
  table.getWaveformNamesAndActiveScriptName(nullptr, 0, &required, name, 2, &requiredName);
  EXPECT_STREQ(name, "a");

  // A null pointer for the required size is refused by name.
  const auto noSize = scriptFailure([&] { table.getWaveformNamesWithScriptName("s", buffer, 16, nullptr); });
  EXPECT_EQ(noSize.code, vqmxl::kErrorNULLPtr);
  EXPECT_EQ(noSize.items, Items{"kUsageTypeParameterName=actualBufferSize"});
  EXPECT_EQ(scriptFailure([&] { table.getWaveformNamesWithScriptName("none", buffer, 16, &required); }).code,
            vqwgen::kErrorScriptNotInMem);
}

TEST(ScriptTable, ReferencesAreExactAndResolutionFollowsTheWaveforms) {
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  waveforms.add("live", 64);
  vqwgen::ScriptTable table;
  auto entry = entryFetching({{"live", "gone", ""}});
  // Only "live" gets a reference; "gone" has none. The empty-named third fetch is marked idle.
  entry->waveformGroups[0].fetches[0].waveformRef = waveforms.getWeakMetaData("live");
  entry->waveformGroups[0].fetches[2].isIdle = 1;
  table.insert("s", entry);
  EXPECT_TRUE(table.isWaveformReferenced("live"));
  // Reference checks go by exact name, so "LIVE" does not match.
  EXPECT_FALSE(table.isWaveformReferenced("LIVE"));

  std::vector<std::string> unresolved{"stale"};
  // The list is replaced, dropping "stale". It names only the unresolved waveform fetch; the idle
  // one is not listed.
  EXPECT_FALSE(table.checkWaveformsResolved("s", &unresolved));
  EXPECT_EQ(unresolved, std::vector<std::string>{"gone"});
  entry->waveformGroups[0].fetches.erase(entry->waveformGroups[0].fetches.begin() + 1);
  EXPECT_TRUE(table.checkWaveformsResolved("s", &unresolved));
  EXPECT_TRUE(unresolved.empty());
  // Removing the waveform leaves the fetch's reference with nothing behind it, so the script no
  // longer resolves.
  waveforms.remove("live");
  EXPECT_FALSE(table.checkWaveformsResolved("s", nullptr));
}

}  // namespace
