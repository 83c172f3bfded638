// Script translation and validation: the sequence descriptions the compiler
// makes of each script form, and every value rule with its location.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "tests/alloc/FailingAllocator.h"
#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"

namespace {

namespace errors = vqwfmscriptcompiler_errors;
using scripttest::atLine;
using scripttest::scriptFailure;
using scripttest::Items;
using vqwgen::SequenceDescription;

// Each test gets a fresh processor whose configuration has alignment quantum 8 and minimum length
// 64. These are the 8 and 64 that reappear in the error items below.
class ScriptCompile : public ::testing::Test {
 protected:
  // Compiles into a fresh vector, so a test sees only the descriptions made by this one call.
  std::vector<SequenceDescription> compile(const std::string& text) {
    std::vector<SequenceDescription> out;
    processor.compile(text, out);
    return out;
  }
  // Returns a default description when nothing was produced, so the failed size expectation is
  // reported instead of indexing an empty vector.
  SequenceDescription compileOne(const std::string& text) {
    auto out = compile(text);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? SequenceDescription{} : out[0];
  }

  vqwgen::HWControlConfiguration config = scripttest::configuration(8, 64);
  vqwgen::SequenceInstructionsGenerator writer;
  vqwgen::ScriptProcessor processor{config, writer, 64};
};

// Expected fields of one block; fetches is only the number of fetches, not their contents.
struct BlockShape {
  uint16_t loopMode;
  int32_t loopCount;
  uint8_t untilTrigger;
  uint8_t clearMask;
  size_t fetches;
};

// ASSERT on the block count ends this helper before the loop could index past the shorter list.
void expectBlocks(const SequenceDescription& d, const std::vector<BlockShape>& shapes) {
  ASSERT_EQ(d.blocks.size(), shapes.size()) << d.name;
  for (size_t i = 0; i < shapes.size(); ++i) {
    EXPECT_EQ(d.blocks[i].loopMode, shapes[i].loopMode) << d.name << " block " << i;
    EXPECT_EQ(d.blocks[i].loopCount, shapes[i].loopCount) << d.name << " block " << i;
    EXPECT_EQ(d.blocks[i].untilTrigger, shapes[i].untilTrigger) << d.name << " block " << i;
    EXPECT_EQ(d.blocks[i].clearMask, shapes[i].clearMask) << d.name << " block " << i;
    EXPECT_EQ(d.blocks[i].fetches.size(), shapes[i].fetches) << d.name << " block " << i;
  }
}

TEST_F(ScriptCompile, BlocksFetchesClearsAndTriggerCodes) {
  using vqwgen::kLoopModeCount;
  using vqwgen::kLoopModeForever;
  using vqwgen::kLoopModeUntil;
  // Two generates in a row share one block that runs once. A generate with no subset has start 0
  // and length -1, which stands for the whole waveform.
  const auto plain = compileOne("script s generate A generate B end script");
  expectBlocks(plain, {{kLoopModeCount, 1, 0, 0, 2}});
  EXPECT_EQ(plain.blocks[0].fetches[1].waveformName, "B");
  EXPECT_EQ(plain.blocks[0].fetches[1].startOffset, 0u);
  EXPECT_EQ(plain.blocks[0].fetches[1].length, -1);
  EXPECT_EQ(plain.repeatsForever, 0);

  // A clear written before a generate goes onto that fetch. Script trigger n sets bit n+1, so
  // scripttrigger0 gives 0x02.
  const auto cleared = compileOne("script s clear scripttrigger0 generate A end script");
  EXPECT_EQ(cleared.blocks[0].fetches[0].clearMask, 0x02);

  // A clear before a repeat goes onto the block instead: scripttrigger1 gives 0x04 on the block,
  // and the fetch's own mask stays 0.
  const auto loop = compileOne("script s clear scripttrigger1 repeat 4 generate A end repeat end script");
  expectBlocks(loop, {{kLoopModeCount, 4, 0, 0x04, 1}});
  EXPECT_EQ(loop.blocks[0].fetches[0].clearMask, 0);

  // Trigger codes are n+2: until scripttrigger3 is stored as 5, and scripttrigger0 below as 2.
  const auto until = compileOne("script s repeat until scripttrigger3 generate A end repeat end script");
  expectBlocks(until, {{kLoopModeUntil, 1, 5, 0, 1}});

  // A wait until becomes an idle fetch with no waveform name, 64 samples long, which is the
  // configured minimum. A wait of 128 is an idle fetch of 128, and the subset keeps its start 8
  // and length 64.
  const auto waits = compileOne("script s wait until scripttrigger0 wait 128 generate A subset(8, 64) end script");
  const auto& idle = waits.blocks[0].fetches[0];
  EXPECT_EQ(idle.waveformName, "");
  EXPECT_EQ(idle.isIdle, 1);
  EXPECT_EQ(idle.length, 64);
  EXPECT_EQ(idle.waitTrigger, 2);
  EXPECT_EQ(waits.blocks[0].fetches[1].length, 128);
  EXPECT_EQ(waits.blocks[0].fetches[2].startOffset, 8u);
  EXPECT_EQ(waits.blocks[0].fetches[2].length, 64);

  // A script that is nothing but a forever repeat is flagged with repeatsForever, and its body
  // becomes a plain block run once. With anything after it, the forever stays a kLoopModeForever
  // block of its own.
  const auto forever = compileOne("script s repeat forever generate A end repeat end script");
  EXPECT_EQ(forever.repeatsForever, 1);
  expectBlocks(forever, {{kLoopModeCount, 1, 0, 0, 1}});
  const auto foreverWithMore = compileOne("script s repeat forever generate A end repeat generate B end script");
  EXPECT_EQ(foreverWithMore.repeatsForever, 0);
  expectBlocks(foreverWithMore, {{kLoopModeForever, 1, 0, 0, 1}, {kLoopModeCount, 1, 0, 0, 1}});
  // Inside a script that is only a forever repeat one more level is allowed.
  const auto outer =
      compileOne("script s repeat forever generate A repeat 2 generate B end repeat generate C end repeat end script");
  // The forever body is cut into three blocks around the inner repeat: A once, B twice, then C
  // once.
  expectBlocks(outer, {{kLoopModeCount, 1, 0, 0, 1}, {kLoopModeCount, 2, 0, 0, 1}, {kLoopModeCount, 1, 0, 0, 1}});

  // Markers are grouped by position in ascending order, with marker n setting bit n. Position 0
  // gets marker7 (0x80), position 8 gets marker0 and marker1 (0x03), and position 16 gets marker1
  // (0x02).
  const auto markers = compileOne("script s generate A marker0(8) marker1(16, 8) marker7(0) end script");
  const auto& placed = markers.blocks[0].fetches[0].markers;
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].position, 0u);
  EXPECT_EQ(placed[0].markerMask, 0x80);
  EXPECT_EQ(placed[1].position, 8u);
  EXPECT_EQ(placed[1].markerMask, 0x03);
  EXPECT_EQ(placed[2].position, 16u);
  EXPECT_EQ(placed[2].markerMask, 0x02);

  // Several scripts in one text give one description each, in order, with the name kept as
  // written.
  const auto several = compile("script one generate A end script script Two generate B end script");
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(several[1].name, "Two");
}

// A clear left after the last instruction of one script does not reach the first fetch of the next
// script in the same text.
TEST_F(ScriptCompile, AClearLeftPendingNeverReachesAnotherScriptOrCompile) {
  const auto both = compile(
      "script a generate A clear scripttrigger0 end script\n"
      "script b generate B end script");
  EXPECT_EQ(both[1].blocks[0].fetches[0].clearMask, 0);
  // A compile that failed after a clear leaves nothing pending.
  EXPECT_TRUE(
      scriptFailure([&] { compile("script a clear scripttrigger2 repeat 0 generate A end repeat end script"); }).thrown);
  // The earlier compile threw on repeat 0 after reading the clear, and this fresh compile on the
  // same processor still starts with no clear pending.
  EXPECT_EQ(compileOne("script b generate B end script").blocks[0].fetches[0].clearMask, 0);
}

// The output vector is passed in directly, so the failed compile would be the one to change it.
TEST_F(ScriptCompile, AFailedCompileLeavesTheOutputAsItWas) {
  std::vector<SequenceDescription> out = compile("script keep generate A end script");
  EXPECT_TRUE(scriptFailure([&] { processor.compile("script s generate A subset(0, 0) end script", out); }).thrown);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, "keep");
}

// Each case has a script, the expected code, and the items from atLine (line and column in the
// script, plus any usage items). The last field is compared with the location the failure itself
// reports.
TEST_F(ScriptCompile, EveryValueRuleFailsAtItsLocationWithItsItems) {
  struct Case {
    std::string text;
    int32_t code;
    Items items;
    int32_t line;
  };
  // Worked values: wait 56 is below the minimum 64, while wait 68, subset length 60, start 4 and
  // marker 12 are not multiples of 8. A counted repeat inside a counted repeat is refused, as is a
  // third level under a forever repeat.
  const std::vector<Case> cases = {
      {"script s\n clear scripttrigger0\nend script", errors::kErrorLoopOrProcedureWithNoSamplesGenerated, atLine(1, 1),
       60},
      {"script s\n repeat 2\n  wait until scripttrigger0\n end repeat\nend script",
       errors::kErrorLoopOrProcedureWithNoSamplesGenerated, atLine(2, 2), 60},
      {"script s\n repeat forever\n  clear scripttrigger1\n end repeat\nend script",
       errors::kErrorLoopOrProcedureWithNoSamplesGenerated, atLine(2, 2), 60},
      {"script s\n  generate A subset(0, 0)\nend script", errors::kErrorInvalidSubsetLengthInScript, atLine(2, 3), 76},
      {"script s generate A wait until scripttrigger0 marker0(0) end script", errors::kErrorMarkerNotSupportedInWait,
       atLine(1, 21), 92},
      {"script s repeat 2 generate A\n clear scripttrigger0 end repeat end script",
       errors::kErrorClearIsLastInstructionOfLoopInScript, atLine(2, 2), 180},
      {"script s repeat forever generate A\n  clear scripttrigger0 end repeat end script",
       errors::kErrorClearIsLastInstructionOfLoopInScript, atLine(2, 3), 180},
      {"script s repeat 0 generate A end repeat end script", errors::kErrorInvalidLoopIterationsInScript, atLine(1, 10),
       111},
      {"script s wait 56 end script", errors::kErrorNumSampsToWaitNotGreaterThanMinWaitLengthInScript,
       atLine(1, 10, {"kUsageTypeNumberOfSamplesToWait=56", "kUsageTypeValMustBeGreaterThanOrEqualTo=64"}), 130},
      {"script s generate A subset(0, 64) marker0(64) end script", errors::kErrorMarkerPositionOutsideSubsetInScript,
       atLine(1, 10), 156},
      {"script s generate A marker0(12) end script", errors::kErrorMarkerPositionNotMultipleOfQuantum,
       atLine(1, 10, {"kUsageTypeMarkerPosition=12", "kUsageTypeAlignmentQuantum=8"}), 203},
      {"script s generate A subset(0, 60) end script", errors::kErrorSubsetLengthNotMultipleOfQuantum,
       atLine(1, 10, {"kUsageTypeSubsetLength=60", "kUsageTypeAlignmentQuantum=8"}), 223},
      {"script s generate A subset(4, 64) end script", errors::kErrorStartOffsetNotMultipleOfQuantum,
       atLine(1, 10, {"kUsageTypeSubsetStartOffset=4", "kUsageTypeAlignmentQuantum=8"}), 241},
      {"script s wait 68 end script", errors::kErrorNumSamplesToWaitNotMultipleOfQuantum,
       atLine(1, 10, {"kUsageTypeNumberOfSamplesToWait=68", "kUsageTypeAlignmentQuantum=8"}), 259},
      {"script s\nrepeat 2\n  repeat 3 generate A end repeat\nend repeat end script",
       errors::kErrorRepeatLoopNestingTooDeepInScript, atLine(3, 3), 157},
      {"script s repeat forever repeat 2\n repeat 3 generate A end repeat end repeat end repeat end script",
       errors::kErrorRepeatLoopNestingTooDeepInScript, atLine(2, 2), 157},
  };
  // Every case must fail; scriptFailure collects the code, the items and the reported location.
  for (const Case& c : cases) {
    const auto failure = scriptFailure([&] { compile(c.text); });
    EXPECT_EQ(failure.code, c.code) << c.text;
    EXPECT_EQ(failure.items, c.items) << c.text;
    EXPECT_EQ(failure.line, c.line) << c.text;
  }
  // A wait of a number of samples may carry markers; one wait of samples is enough for a loop.
  EXPECT_EQ(compileOne("script s repeat 2 wait 64 marker0(0) end repeat end script").blocks.size(), 1u);
}

// An alignment quantum of 0 from the device fails at the first rule that
// would divide by it (every fetch checks its start offset); the rules before
// it answer as usual.
TEST(ScriptCompileZeroQuantum, OnlyTheAlignmentRulesReportIt) {
  // configuration(0, 64) gives quantum 0 with minimum 64.
  const vqwgen::HWControlConfiguration config = scripttest::configuration(0, 64);
  vqwgen::SequenceInstructionsGenerator writer;
  vqwgen::ScriptProcessor processor{config, writer, 64};
  struct Case {
    const char* text;
    int32_t code;
  };
  // Scripts that get past the earlier checks all reach an alignment check and end with this code.
  constexpr int32_t kFault = vqmxl::kErrorSoftwareFault;
  for (const Case c : {Case{"script s\n clear scripttrigger0\nend script",
                            errors::kErrorLoopOrProcedureWithNoSamplesGenerated},
                       Case{"script s generate A subset(0, 0) end script", errors::kErrorInvalidSubsetLengthInScript},
                       Case{"script s wait 56 end script",
                            errors::kErrorNumSampsToWaitNotGreaterThanMinWaitLengthInScript},
                       Case{"script s generate A subset(0, 64) marker0(64) end script",
                            errors::kErrorMarkerPositionOutsideSubsetInScript},
                       Case{"script s generate A end script", kFault},
                       Case{"script s generate A marker0(8) end script", kFault},
                       Case{"script s generate A subset(0, 64) end script", kFault},
                       Case{"script s wait 64 end script", kFault}}) {
    // A fresh output vector for each case. A code of 0 stays only if nothing is thrown, and no
    // case expects that.
    std::vector<SequenceDescription> out;
    int32_t code = 0;
    std::string text;
    try {
      processor.compile(c.text, out);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
      text = error.status.text();
    }
    EXPECT_EQ(code, c.code) << c.text;
    // Only the quantum-0 cases must name the trait; the others keep their usual status text.
    if (c.code == kFault) {
      EXPECT_NE(text.find("zero generation trait: allocationQuantum"), std::string::npos) << text;
    }
  }
}

TEST_F(ScriptCompile, NestingBeyondTheLimitFailsWithoutRecursing) {
  std::string text = "script deep\n";
  for (int i = 0; i < 100000; ++i) text += "repeat 2\n";
  text += "generate A\n";
  for (int i = 0; i < 100000; ++i) text += "end repeat\n";
  text += "end script\n";
  const auto failure = scriptFailure([&] { compile(text); });
  EXPECT_EQ(failure.code, errors::kErrorRepeatLoopNestingTooDeepInScript);
  EXPECT_EQ(failure.items, atLine(3, 1));
}

// Wraps one generate in depth nested "repeat 1" loops, all on one line.
std::string nestedRepeats(int depth) {
  std::string text = "script s";
  for (int i = 0; i < depth; ++i) text += " repeat 1";
  text += " generate w";
  for (int i = 0; i < depth; ++i) text += " end repeat";
  return text + " end script";
}

// A refused script takes no memory beyond the compile's own steps up to the
// refusal. On a fresh compiler the parse takes the text handed to the lexer,
// the collection, the procedure and each node as it starts; an instruction
// takes its place in the enclosing list once it is complete, so a repeat
// takes it after its body and an unfinished repeat never. A failure of any
// of them is -52000; no other allocation comes before the refusal, however
// deep the repeats nest.
TEST(ScriptCompileUnderAllocationFailure, ARefusalTakesNoMemoryBeyondTheCompilesOwnSteps) {
  // steps is the number of allocations the compile makes before it refuses the script.
  struct Case {
    std::string text;
    int32_t refusal;
    uint64_t steps;
  };
  const Case cases[] = {
      {"script s end script", errors::kErrorKeywordExpectedInScript, 3},
      // Text, collection, procedure, repeat; refused at its empty body.
      {"script s repeat forever end repeat end script", errors::kErrorKeywordExpectedInScript, 4},
      {"script s repeat forever repeat 2 end repeat end repeat end script", errors::kErrorKeywordExpectedInScript, 5},
      // Text, collection, procedure, 9 repeats, the generate, 10 places in
      // lists and the procedure's place in the collection; then the
      // compile's list of descriptions, until the second loop is refused.
      {nestedRepeats(9), errors::kErrorRepeatLoopNestingTooDeepInScript, 24 + 1},
  };
  // Fails allocation n, then n+1, and so on. The loop ends at the first n that no allocation
  // reaches, and that n must be steps + 1.
  for (const Case& c : cases) {
    uint64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(c.text + ", allocation " + std::to_string(n));
      // Bounds the search in case the compile never stops allocating.
      ASSERT_LT(n, 200u) << "the compile keeps allocating";
      // Everything is rebuilt inside the loop, so each attempt counts allocations from a fresh
      // compiler.
      const vqwgen::HWControlConfiguration config = scripttest::configuration();
      vqwgen::SequenceInstructionsGenerator writer;
      vqwgen::ScriptProcessor processor{config, writer, 64};
      std::vector<SequenceDescription> out;
      // The copy is made before arming, so its own allocation is never the one that fails.
      const std::string text = c.text;
      int32_t code = 0;
      vqtest::alloc::failAt(n, vqtest::alloc::Scope::kThisThread);
      try {
        processor.compile(text, out);
      } catch (const std::bad_alloc&) {
        code = -52000;
      } catch (const vqerr::ExceptionBase& error) {
        code = error.status.code;
      }
      // Disarmed before checking, so gtest's own allocations in the expectations below cannot be
      // failed.
      vqtest::alloc::disarm();
      // Nothing was failed, so the compile ran to its refusal within fewer than n allocations.
      if (!vqtest::alloc::fired()) {
        EXPECT_EQ(code, c.refusal);
        break;
      }
      // A failed allocation at or before the last counted step surfaces as std::bad_alloc, mapped
      // here to -52000.
      EXPECT_EQ(code, n <= c.steps ? -52000 : c.refusal);
    }
    EXPECT_EQ(n, c.steps + 1) << c.text;
  }
}

}  // namespace
