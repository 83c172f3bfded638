// Trace output: line layout, cutting, the level gate, plain print and
// assertion reporting, observed through a capturing sink.
#include "status/vqapal/trace.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace sdihal::nVQAPAL000;

// SetUp points this at the fixture's lines and TearDown resets it, so captureSink and
// recordingHook only record while a TraceTest fixture is running.
std::vector<std::string>* capturedLines = nullptr;
// Counts passes through countingFormatter; LevelGateDropsBeforeFormatting resets it for each case,
// so a zero shows that a dropped trace did no formatting work.
int formatterCalls = 0;

// Stores each text the trace code hands to its sink as one string, so each element of lines is
// exactly one sink call.
int captureSink(const char* text) {
  capturedLines->emplace_back(text);
  return 0;
}

// Delegates to defaultFormatter so the output stays the same, while the count shows whether
// formatting happened at all.
int countingFormatter(char* buffer, size_t size, const char* format, va_list arguments) {
  ++formatterCalls;
  return defaultFormatter(buffer, size, format, arguments);
}

// linesBefore is the number of sink calls made before the hook ran; AssertionReportThenHook
// expects 3, showing that the whole report is written before the hook is called.
struct HookCall {
  const tTraceLocation* location;
  std::string expression;
  size_t linesBefore;
};
std::vector<HookCall>* hookCalls = nullptr;

void recordingHook(const tTraceLocation* location, const char* expression) {
  hookCalls->push_back({location, expression, capturedLines->size()});
}

// saved takes its values when the fixture is constructed, before SetUp replaces the sink. TearDown
// can therefore restore every global a test changed, and DefaultSettings can read the library's
// own defaults from it.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    capturedLines = &lines;
    hookCalls = &hooks;
    formatterCalls = 0;
    traceSink = &captureSink;
  }
  void TearDown() override {
    traceLevelThreshold = saved.threshold;
    traceFormatter = saved.formatter;
    traceSink = saved.sink;
    tracePrefixWriters = saved.writers;
    traceComponentWidth = saved.componentWidth;
    traceFileWidth = saved.fileWidth;
    traceLineWidth = saved.lineWidth;
    assertionHook = saved.hook;
    capturedLines = nullptr;
    hookCalls = nullptr;
  }

  // The default member initializers copy the globals as they stand at construction.
  struct Settings {
    int32_t threshold = traceLevelThreshold;
    tFormatter formatter = traceFormatter;
    tTraceSink sink = traceSink;
    const tPrefixWriter* writers = tracePrefixWriters;
    int32_t componentWidth = traceComponentWidth;
    int32_t fileWidth = traceFileWidth;
    int32_t lineWidth = traceLineWidth;
    tAssertionHook hook = assertionHook;
  } saved;
  std::vector<std::string> lines;
  std::vector<HookCall> hooks;
};

// The prefix for a short file name with the default widths.
std::string defaultPrefix(const std::string& file, const std::string& line) {
  // "sdi_hal24u" fills the 10-column component field exactly, and the file is right-aligned in 32
  // columns. The total is 1+10+1+32+1+4+2 = 51 characters, the prefix size that LinePrefixLayout
  // checks. The file must be at most 32 characters.
  return "[sdi_hal24u|" + std::string(32 - file.size(), ' ') + file + "|" + line + "] ";
}

TEST_F(TraceTest, DefaultSettings) {
  EXPECT_EQ(saved.threshold, 4096);
  EXPECT_EQ(saved.componentWidth, 10);
  EXPECT_EQ(saved.fileWidth, 32);
  EXPECT_EQ(saved.lineWidth, 4);
  EXPECT_EQ(saved.formatter, &defaultFormatter);
  EXPECT_EQ(saved.sink, &defaultTraceSink);
  EXPECT_EQ(saved.hook, &debugBreak);
  ASSERT_NE(saved.writers, nullptr);

  ::testing::internal::CaptureStderr();
  defaultTraceSink("to standard error\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to standard error\n");
}

TEST_F(TraceTest, LinePrefixLayout) {
  struct Case {
    const char* file;
    int32_t line;
    std::string prefix;
  };
  // Only the trailing characters of an overlong field are kept. For example, 12345 becomes "2345",
  // and the 44-character path keeps its last 32 characters, "status/vqapal/some_long_file.cpp".
  const Case cases[] = {
      {"src/a.cpp", 7, defaultPrefix("src/a.cpp", "0007")},
      {"src/a.cpp", 12345, defaultPrefix("src/a.cpp", "2345")},
      {"src/a.cpp", 0, defaultPrefix("src/a.cpp", "0000")},
      {"", 99, defaultPrefix("", "0099")},
      {"status/vqapal/some_long_file.cpp", 1234, defaultPrefix("status/vqapal/some_long_file.cpp", "1234")},
      {"/home/build/status/vqapal/some_long_file.cpp", 1,
       defaultPrefix("status/vqapal/some_long_file.cpp", "0001")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ":" + std::to_string(c.line));
    lines.clear();
    // The third member is the terminator, which is appended after the formatted message.
    const tTraceLocation location{c.file, c.line, "\n"};
    traceAt(&location, "value %d of %s", 42, "x");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(c.prefix.size(), 51u);
    EXPECT_EQ(lines[0], c.prefix + "value 42 of x\n");
  }
}

TEST_F(TraceTest, TerminatorIsAppended) {
  struct Case {
    const char* terminator;
    const char* suffix;
  };
  // A null terminator appends nothing, the same as an empty one.
  const Case cases[] = {{"\n", "\n"}, {"\r\n", "\r\n"}, {"", ""}, {nullptr, ""}, {" <end>", " <end>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    lines.clear();
    const tTraceLocation location{"f.cpp", 3, c.terminator};
    traceAt(&location, "message");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], defaultPrefix("f.cpp", "0003") + "message" + c.suffix);
  }
}

TEST_F(TraceTest, LongLinesAreCutKeepingTheTerminator) {
  const std::string longText(600, 'x');
  const std::string longTerminator(600, 't');
  struct Case {
    const char* terminator;
    int32_t fileWidth;
    std::string expected;
  };
  const std::string prefix = defaultPrefix("f.cpp", "0001");
  // Every line comes out at 511 characters. With "\n", the message keeps 511 - 51 - 1 = 459 x's.
  // With a file width of 1000, the padding after "[sdi_hal24u|" fills the line up to the
  // terminator.
  const Case cases[] = {
      {"\n", 32, prefix + std::string(511 - 51 - 1, 'x') + "\n"},
      {"<END>\n", 32, prefix + std::string(511 - 51 - 6, 'x') + "<END>\n"},
      // A prefix wider than the buffer still leaves room for the terminator.
      {"\n", 1000, "[sdi_hal24u|" + std::string(511 - 12 - 1, ' ') + "\n"},
      // A terminator longer than the buffer keeps what fits.
      {longTerminator.c_str(), 32, std::string(511, 't')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileWidth);
    lines.clear();
    traceFileWidth = c.fileWidth;
    const tTraceLocation location{"f.cpp", 1, c.terminator};
    traceAt(&location, "%s", longText.c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 511u);
    EXPECT_EQ(lines[0], c.expected);
  }
}

TEST_F(TraceTest, FieldWidthsAreSettings) {
  struct Case {
    int32_t component, file, line;
    int32_t lineNumber;
    const char* expected;
  };
  // A width of zero or less means no padding and no cutting. The default width of 10 turns
  // "internal_sdi_hal24u" into its last 10 characters, "sdi_hal24u". Width 3 gives "24u", width 4
  // gives ".cpp", and line width 2 turns 123 into "23". Wider fields pad: spaces for text, zeros
  // for the line (000123).
  const Case cases[] = {
      {0, 0, 0, 7, "[internal_sdi_hal24u|dir/file.cpp|7] m\n"},
      {0, 0, 0, 0, "[internal_sdi_hal24u|dir/file.cpp|] m\n"},
      {-5, -1, -3, 7, "[internal_sdi_hal24u|dir/file.cpp|7] m\n"},
      {3, 4, 2, 123, "[24u|.cpp|23] m\n"},
      {21, 14, 6, 123, "[  internal_sdi_hal24u|  dir/file.cpp|000123] m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    lines.clear();
    traceComponentWidth = c.component;
    traceFileWidth = c.file;
    traceLineWidth = c.line;
    const tTraceLocation location{"dir/file.cpp", c.lineNumber, "\n"};
    traceAt(&location, "m");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.expected);
  }
}

// Records the room the trace code offers the second custom writer.
size_t secondWriterRoom = 0;
// Writes "<>" and a terminating zero, but returns a cursor just past the two characters, so the
// next writer starts over the zero. It writes nothing when fewer than 3 bytes remain.
char* writeAngles(char* cursor, size_t remaining, const tTraceLocation*) {
  if (remaining < 3) return cursor;
  cursor[0] = '<';
  cursor[1] = '>';
  cursor[2] = '\0';
  return cursor + 2;
}
char* writeRoom(char* cursor, size_t remaining, const tTraceLocation* location) {
  secondWriterRoom = remaining;
  return cursor + std::snprintf(cursor, remaining, "%s:", location->file);
}

TEST_F(TraceTest, PrefixWritersAreReplaceable) {
  const tTraceLocation location{"f.cpp", 1, "\n"};
  // An empty writer list and a null list both give a line with no prefix at all.
  const tPrefixWriter none[] = {nullptr};
  const tPrefixWriter custom[] = {&writeAngles, &writeRoom, nullptr};

  tracePrefixWriters = none;
  traceAt(&location, "a");
  tracePrefixWriters = nullptr;
  traceAt(&location, "b");
  tracePrefixWriters = custom;
  traceAt(&location, "c");

  EXPECT_EQ(lines, (std::vector<std::string>{"a\n", "b\n", "<>f.cpp:c\n"}));
  // After writeAngles advanced the cursor by two, the second writer is offered 510 bytes.
  EXPECT_EQ(secondWriterRoom, 510u);
}

TEST_F(TraceTest, LevelGateDropsBeforeFormatting) {
  struct Case {
    int32_t threshold;
    int32_t level;
    bool written;
  };
  // A line is written only when level >= threshold. So 0x4000 passes a threshold of 0x4000 but not
  // 0x4001, and 0 and INT32_MIN never pass the default of 4096.
  const Case cases[] = {
      {4096, 4095, false},   {4096, 4096, true},    {4096, 0x3000, true},  {4096, 0x7FFF, true},
      {4096, 0, false},      {4096, INT32_MIN, false}, {0x4001, 0x4000, false}, {0x4000, 0x4000, true},
  };
  traceFormatter = &countingFormatter;
  const tTraceLocation location{"f.cpp", 9, "\n"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.level));
    lines.clear();
    formatterCalls = 0;
    traceLevelThreshold = c.threshold;
    trace(c.level, &location, "level %d", c.level);
    EXPECT_EQ(lines.size(), c.written ? 1u : 0u);
    EXPECT_EQ(formatterCalls, c.written ? 1 : 0);
    if (c.written) {
      EXPECT_EQ(lines[0], defaultPrefix("f.cpp", "0009") + "level " + std::to_string(c.level) + "\n");
    }
  }
}

TEST_F(TraceTest, TraceMacroUsesTheCallingSite) {
  // The macro supplies this file and line. Columns 0 to 43 hold "[sdi_hal24u|" and the 32-column
  // file field; the 4-digit line field is skipped and the message starts at column 51.
  VQ_TRACE(0x7FFF, "from %s", "macro");
  ASSERT_EQ(lines.size(), 1u);
  const std::string file = __FILE__;
  const std::string tail = file.size() > 32 ? file.substr(file.size() - 32) : std::string(32 - file.size(), ' ') + file;
  EXPECT_EQ(lines[0].substr(0, 44), "[sdi_hal24u|" + tail);
  EXPECT_EQ(lines[0].substr(51), "from macro\n");
}

TEST_F(TraceTest, PrintWritesTheTextOnly) {
  // print adds no prefix and no terminator, but cuts at 511 characters the same way.
  print("plain %d", 17);
  print("%s", std::string(600, 'p').c_str());
  print("%s", "");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "plain 17");
  EXPECT_EQ(lines[1], std::string(511, 'p'));
  EXPECT_EQ(lines[2], "");
}

TEST_F(TraceTest, AssertionReportThenHook) {
  assertionHook = &recordingHook;
  const tTraceLocation location{"dir/fixed_vector.h", 88, "\n"};
  // Expected output: a header line with the component in full and the unpadded line number, then
  // the expression and a single space, each under the standard prefix.
  reportAssertion("internal_sdi_hal24u", &location, "n <= kMaxSize");

  const std::string prefix = defaultPrefix("dir/fixed_vector.h", "0088");
  EXPECT_EQ(lines, (std::vector<std::string>{"[internal_sdi_hal24u|dir/fixed_vector.h|88] !!ASSERT!!\n",
                                             prefix + "n <= kMaxSize\n", prefix + " \n"}));
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].location, &location);
  EXPECT_EQ(hooks[0].expression, "n <= kMaxSize");
  EXPECT_EQ(hooks[0].linesBefore, 3u);
}

TEST_F(TraceTest, AssertMacroReportsOnlyFailures) {
  assertionHook = &recordingHook;
  const int n = 3;
  // A holding condition writes nothing. A failing one uses the component "vq8217hal_test" and the
  // full __FILE__ in the header.
  VQ_ASSERT(n <= 3);
  EXPECT_TRUE(lines.empty());
  VQ_ASSERT(n <= 2);
  ASSERT_EQ(lines.size(), 3u);
  const std::string head = std::string("[vq8217hal_test|") + __FILE__ + "|";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  EXPECT_EQ(lines[1].substr(51), "n <= 2\n");
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].expression, "n <= 2");
}

// Runs in the death-test child. A zero core limit keeps the trap from writing a core file. With
// SIGTRAP ignored, debugBreak still ends the process, by SIGABRT.
void breakWithoutCore(bool ignoreTrap) {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (ignoreTrap) std::signal(SIGTRAP, SIG_IGN);
  static constexpr tTraceLocation location{"f.cpp", 1, "\n"};
  debugBreak(&location, "expression");
}

TEST(TraceDeathTest, DebugBreakNeverReturns) {
  // The threadsafe style starts a fresh process for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(breakWithoutCore(false), ::testing::KilledBySignal(SIGTRAP), "");
  EXPECT_EXIT(breakWithoutCore(true), ::testing::KilledBySignal(SIGABRT), "");
}

// No hook is installed here, so reportAssertion uses the default debugBreak hook. The "!!ASSERT!!"
// match relies on the default sink writing the report to standard error.
void assertWithTheDefaultHook() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  static constexpr tTraceLocation location{"f.cpp", 3, "\n"};
  reportAssertion("component", &location, "n <= 2");
}

// The default hook traps after the report: a failed assertion ends the
// process that runs it.
TEST(TraceDeathTest, FailedAssertionTrapsWithTheDefaultHook) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(assertWithTheDefaultHook(), ::testing::KilledBySignal(SIGTRAP), "!!ASSERT!!");
}

}  // namespace
