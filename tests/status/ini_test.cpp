/*
 * Exercises the INI reader and the dynamic array beneath it. Each fixture test writes bytes to a
 * file in a fresh temporary folder, reads it into one handle and checks the result. It checks
 * either through the lookup calls or by walking the handle's section and item arrays directly. A
 * successful read replaces the handle's content, while a refused open leaves it in place, so
 * several reads can share one handle. The remaining tests drive a parse through a custom line
 * reader, check the handle's defaults, and check the array's positions, growth, search and odd
 * element sizes.
 */
#include "status/toggles/ini.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder and handle; SetUp and TearDown pair them so every file written is
// removed with the folder.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX inside the buffer, so the string's own writable data is
    // passed and then taken as the folder name.
    std::string pattern = (fs::temp_directory_path() / "vq_ini_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // The handle is made with 0, the only argument ini_create accepts.
    handle_ = ini_create(0);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    ini_destroy(handle_);
    fs::remove_all(folder_);
  }

  // Binary mode keeps CR bytes and NULs as written, so the parser sees exactly the line ends under
  // test; the same name is overwritten by every call.
  std::string write(const std::string& bytes, const char* name = "test.ini") {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Returns ini_readFile's status unchanged: 0 on success, negative on each refusal shown below.
  int32_t read(const std::string& bytes) { return ini_readFile(handle_, write(bytes).c_str()); }

  // A missing key gives the sentinel instead of an empty string, so an absent item and an empty
  // value stay distinguishable.
  std::string value(const char* section, const char* key) {
    const char* text = nullptr;
    return ini_getString(handle_, section, key, &text) == 1 ? std::string(text) : std::string("<absent>");
  }
  // Section -> ordered (key, value) items, as stored.
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> content() const {
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> sections;
    // Array positions run from 1 to the count, and each slot holds a pointer to the section, hence
    // the extra dereference.
    for (int32_t s = 1; s <= dynarray_count(handle_->sections); ++s) {
      const IniSection* section = *static_cast<IniSection**>(dynarray_at(handle_->sections, s));
      sections.push_back({section->name, {}});
      for (int32_t i = 1; i <= dynarray_count(section->items); ++i) {
        const IniItem* item = *static_cast<IniItem**>(dynarray_at(section->items, i));
        sections.back().second.emplace_back(item->key, item->value);
      }
    }
    return sections;
  }
  // Matches names exactly, unlike the handle's own lookups, and returns the first hit or nullptr;
  // used to read fields the lookup calls do not expose.
  const IniItem* item(const char* section, const char* key) const {
    for (int32_t s = 1; s <= dynarray_count(handle_->sections); ++s) {
      const IniSection* sec = *static_cast<IniSection**>(dynarray_at(handle_->sections, s));
      if (std::string(sec->name) != section) continue;
      for (int32_t i = 1; i <= dynarray_count(sec->items); ++i) {
        const IniItem* it = *static_cast<IniItem**>(dynarray_at(sec->items, i));
        if (std::string(it->key) == key) return it;
      }
    }
    return nullptr;
  }

  fs::path folder_;
  IniHandle* handle_ = nullptr;
};

using Content = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

TEST_F(IniTest, LineEndsAndByteOrderMarksGiveTheSameItems) {
  const Content expected = {{"S", {{"a", "1"}, {"b", "2"}}}, {"T", {{"c", "3"}}}};
  const char* lines[] = {"[S]", "a=1", "", "b=2", "[T]", "c=3"};
  // Four line ends times two marks give eight reads of the same lines into the one handle, each
  // expected to yield identical items.
  for (const std::string end : {"\n", "\r", "\r\n", "\n\r"}) {
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
      SCOPED_TRACE("end " + std::to_string(end.size()) + (end[0] == '\r' ? " CR" : " LF") +
                   (mark.empty() ? "" : " with UTF-8 mark"));
      std::string text = mark;
      for (const char* line : lines) text += std::string(line) + end;
      // Dropping the final terminator also checks that a last line without an end is still parsed.
      text.resize(text.size() - end.size());  // the last line without terminator
      ASSERT_EQ(read(text), 0);
      EXPECT_EQ(content(), expected);
      // The empty line counts: b sits on line 4.
      ASSERT_EQ(ini_hasKey(handle_, "S", "b"), 1);
      EXPECT_EQ(handle_->lastItemLine, 4);
    }
  }
}

TEST_F(IniTest, TerminatorsPairOnlyWhenDifferent) {
  // Two equal terminators make an empty line; a NUL byte ends a line too; a
  // line end as the very first byte is skipped without counting a line.
  static constexpr char kText[] = "\n[S]\n\nx=1\r\r\ry=2\0z=3";
  // Taking the size from the array keeps the embedded NUL; building from the pointer alone would
  // stop at it and lose z=3.
  ASSERT_EQ(read(std::string(kText, sizeof(kText) - 1)), 0);
  EXPECT_EQ(content(), (Content{{"S", {{"x", "1"}, {"y", "2"}, {"z", "3"}}}}));
  ini_hasKey(handle_, "S", "x");
  EXPECT_EQ(handle_->lastItemLine, 3);
  ini_hasKey(handle_, "S", "y");
  EXPECT_EQ(handle_->lastItemLine, 6);
  ini_hasKey(handle_, "S", "z");
  EXPECT_EQ(handle_->lastItemLine, 7);
}

TEST_F(IniTest, WideByteOrderMarksAreRefusedAndKeepThePreviousContent) {
  ASSERT_EQ(read("[Kept]\nk=v\n"), 0);
  const std::string marks[] = {std::string("\xFF\xFE", 2), std::string("\xFE\xFF", 2),
                               std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)};
  for (const std::string& mark : marks) {
    // Each two- or four-byte mark is refused with -3 before any content is replaced.
    EXPECT_EQ(read(mark + "[S]\nk=v\n"), -3);
    EXPECT_EQ(value("Kept", "k"), "v");
  }
  // Files shorter than a mark are plain text.
  EXPECT_EQ(read("\xEF"), 0);
  EXPECT_EQ(read(""), 0);
  // The short and empty files were read successfully, and a successful read replaces the content,
  // so Kept is gone.
  EXPECT_EQ(ini_hasSection(handle_, "Kept"), 0);
}

TEST_F(IniTest, OpenFailures) {
  // A null path and a missing file fail alike with -22.
  EXPECT_EQ(ini_readFile(handle_, nullptr), -22);
  EXPECT_EQ(ini_readFile(handle_, (folder_ / "missing.ini").c_str()), -22);
  // A socket exists but cannot be opened as a file, whatever the user's rights.
  const fs::path socketPath = folder_ / "socket";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.string().size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The socket exists, so this failure is -5001 rather than the missing file's -22.
  EXPECT_EQ(ini_readFile(handle_, socketPath.c_str()), -5001);
  close(fd);
}

TEST_F(IniTest, AFolderOpensButItsReadFailsInTheParse) {
  // The open files keep the previous content; a folder opens, its first read
  // fails, and the parse that still runs discards the content and fails.
  const std::string kept = write("[Kept]\nk=v\n");
  ASSERT_EQ(ini_readFile(handle_, kept.c_str()), 0);
  // Set by hand so the failed parse below can be seen resetting it to -1.
  handle_->firstIgnoredLine = 7;
  // A file that cannot be opened leaves content and field untouched.
  EXPECT_EQ(ini_readFile(handle_, (folder_ / "missing.ini").c_str()), -22);
  EXPECT_EQ(value("Kept", "k"), "v");
  // The folder passes the open, so the parse runs, clears the content and returns -5002.
  EXPECT_EQ(ini_readFile(handle_, folder_.c_str()), -5002);
  EXPECT_EQ(content(), Content{});
  EXPECT_EQ(handle_->firstIgnoredLine, -1);
  EXPECT_EQ(std::string(handle_->filePath), kept);  // the folder is not recorded
}

TEST_F(IniTest, RecordsPathAndTimeOfASuccessfulRead) {
  const std::string path = write("[S]\nk=1\n");
  ASSERT_EQ(ini_readFile(handle_, path.c_str()), 0);
  EXPECT_EQ(std::string(handle_->filePath), path);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The recorded time is the file's modification time in seconds as stat reports it.
  EXPECT_EQ(handle_->fileTime, static_cast<int64_t>(info.st_mtime));
}

TEST_F(IniTest, SectionHeaders) {
  ASSERT_EQ(read("[  Sec One  ] trailing text\n"
                 "a=1\n"
                 "[Broken\n"
                 "b=2\n"
                 "[   ]\n"
                 "c=3\n"
                 "[Other]\n"
                 "d=4\n"
                 "[sec one]\n"
                 "e=5\n"),
            0);
  // Blanks inside the brackets are trimmed and text after them ignored; "[Broken" is skipped, so b
  // stays in Sec One; "[   ]" opens nothing, so c stays too; "[sec one]" merges into the first
  // section by name ignoring case.
  EXPECT_EQ(content(), (Content{{"Sec One", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"e", "5"}}},
                                {"Other", {{"d", "4"}}}}));
  EXPECT_EQ(handle_->firstIgnoredLine, 3);
}

TEST_F(IniTest, WithoutMergingRepeatedNamesStaySeparate) {
  // With merging off, neither the repeated key nor the repeated section is folded.
  handle_->mergeDuplicates = 0;
  ASSERT_EQ(read("[S]\nk=1\nk=2\n[S]\nk=3\n"), 0);
  EXPECT_EQ(content(), (Content{{"S", {{"k", "1"}, {"k", "2"}}}, {"S", {{"k", "3"}}}}));
  EXPECT_EQ(value("S", "k"), "1");  // the first match
}

TEST_F(IniTest, RepeatedKeyTakesTheLastValueAndItsLine) {
  ASSERT_EQ(read("[S]\nk=1\nother=x\nK = 2\n"), 0);
  // "K" matches k ignoring case, so the value is replaced in place; the item keeps its first
  // spelling and position.
  EXPECT_EQ(content(), (Content{{"S", {{"k", "2"}, {"other", "x"}}}}));
  ini_hasKey(handle_, "S", "k");
  EXPECT_EQ(handle_->lastItemLine, 4);
}

TEST_F(IniTest, CommentsAndIgnoredLines) {
  ASSERT_EQ(read("[S]\n"
                 "  ; comment = 1\n"
                 "Value = 5 ; not a comment\n"
                 " \t \n"  // a blank line is no ignored line
                 "# no separator\n"
                 "#k = 1\n"
                 "=nokey\n"
                 "blank =   \n"),
            0);
  // A semicolon starts a comment only at the line start after blanks; "#" is an ordinary key
  // character; "=nokey" has no key and the blank value drops "blank".
  EXPECT_EQ(content(), (Content{{"S", {{"Value", "5 ; not a comment"}, {"#k", "1"}}}}));
  int32_t out = 99;
  // A value that is not a number gives -5021 and leaves out untouched.
  EXPECT_EQ(ini_getInt32(handle_, "S", "Value", &out), -5021);
  EXPECT_EQ(out, 99);
  EXPECT_EQ(ini_hasKey(handle_, "S", "blank"), 0);
  // An absent key gives 0 rather than an error.
  EXPECT_EQ(ini_getInt32(handle_, "S", "blank", &out), 0);
  EXPECT_EQ(handle_->firstIgnoredLine, 5);
}

TEST_F(IniTest, KeysBeforeAnySectionAreDroppedWithoutCountingAsIgnored) {
  // The key before any section is dropped, and the field stays -1.
  ASSERT_EQ(read("early=1\n[S]\nk=2\n"), 0);
  EXPECT_EQ(content(), (Content{{"S", {{"k", "2"}}}}));
  EXPECT_EQ(handle_->firstIgnoredLine, -1);
}

TEST_F(IniTest, QuotedValues) {
  ASSERT_EQ(read("[S]\n"
                 "q = \" 7 \"\n"
                 "open = \"7\n"
                 "single = ' 8 '\n"
                 "lone = \"\n"
                 "empty = \"\"\n"
                 "inner = a\"b\"\n"),
            0);
  // Stripping double quotes keeps the blanks inside them, yet the integer read accepts them around
  // the digits.
  EXPECT_EQ(value("S", "q"), " 7 ");
  EXPECT_EQ(item("S", "q")->quote, 34);
  int32_t out = 0;
  EXPECT_EQ(ini_getInt32(handle_, "S", "q", &out), 1);
  EXPECT_EQ(out, 7);
  EXPECT_EQ(value("S", "open"), "\"7");
  // An unmatched opening quote is kept with the value, and quote stays 0.
  EXPECT_EQ(item("S", "open")->quote, 0);
  EXPECT_EQ(ini_getInt32(handle_, "S", "open", &out), -5021);
  EXPECT_EQ(value("S", "single"), "' 8 '");  // single quotes stay by default
  EXPECT_EQ(value("S", "lone"), "\"");
  // A pair of quotes keeps an empty value that would otherwise be dropped; its integer read then
  // gives 0 like an absent key.
  EXPECT_EQ(value("S", "empty"), "");
  EXPECT_EQ(ini_getInt32(handle_, "S", "empty", &out), 0);
  // Quotes that do not open the value are kept.
  EXPECT_EQ(value("S", "inner"), "a\"b\"");
}

TEST_F(IniTest, SingleQuotesWhenAsked) {
  handle_->options = kIniStripDoubleQuotes | kIniStripSingleQuotes;
  ASSERT_EQ(read("[S]\na = ' 8 '\nb = \"x'\nc = '\"y\"'\n"), 0);
  EXPECT_EQ(value("S", "a"), " 8 ");
  EXPECT_EQ(item("S", "a")->quote, 39);
  // The value opens with a double quote that never closes, so it is kept whole rather than tried
  // as single-quoted.
  EXPECT_EQ(value("S", "b"), "\"x'");  // opens with a double quote: single quotes not considered
  // Only the outer single quotes go; the double quotes inside stay.
  EXPECT_EQ(value("S", "c"), "\"y\"");
  EXPECT_EQ(item("S", "c")->quote, 39);

  // Without the double-quote option, double quotes stay even though single quotes are stripped.
  handle_->options = kIniStripSingleQuotes;
  ASSERT_EQ(read("[S]\nd = \"z\"\ne = 'w'\n"), 0);
  EXPECT_EQ(value("S", "d"), "\"z\"");
  EXPECT_EQ(value("S", "e"), "w");
}

TEST_F(IniTest, EmptyValuesKeptWhenAsked) {
  // With this option alone, the blank value is kept as an item and the line is not counted as
  // skipped.
  handle_->options = kIniKeepEmptyValues;
  ASSERT_EQ(read("[S]\nblank =   \n"), 0);
  EXPECT_EQ(ini_hasKey(handle_, "S", "blank"), 1);
  EXPECT_EQ(value("S", "blank"), "");
  EXPECT_EQ(handle_->firstIgnoredLine, -1);
}

TEST_F(IniTest, ColonSeparatorAndUnnamedSection) {
  handle_->options = kIniStripDoubleQuotes | kIniColonAndUnnamedSection;
  ASSERT_EQ(read("top: 1\nboth := 2\neq = a:b\n[S]\nk:v\n"), 0);
  // With this option, keys before any header are kept in a first unnamed section rather than
  // dropped; in "eq = a:b" the colon stays in the value.
  EXPECT_EQ(content(), (Content{{"(null)", {{"top", "1"}, {"both", "2"}, {"eq", "a:b"}}}, {"S", {{"k", "v"}}}}));
  const IniSection* unnamed = *static_cast<IniSection**>(dynarray_at(handle_->sections, 1));
  // The unnamed section has no header line, so its line is -1.
  EXPECT_EQ(unnamed->line, -1);
}

TEST_F(IniTest, NamesIgnoreCaseAndSurroundingBlanksButNotInnerBlanks) {
  ASSERT_EQ(read("[My Section]\nSome Key = v\n"), 0);
  for (const auto& [section, key] : std::vector<std::pair<const char*, const char*>>{
           {"my section", "some key"}, {"  MY SECTION\t", " Some Key  "}, {"My Section", "SOME KEY"}}) {
    EXPECT_EQ(value(section, key), "v") << section << "/" << key;
  }
  // Inner blanks must match exactly: a missing, extra or doubled blank misses the name.
  EXPECT_EQ(value("MySection", "Some Key"), "<absent>");
  EXPECT_EQ(value("My Section", "SomeKey"), "<absent>");
  EXPECT_EQ(value("My Section", "Some Key x"), "<absent>");
  EXPECT_EQ(ini_hasSection(handle_, "My  Section"), 0);

  // The flag is consulted at lookup time, so setting it after the read changes later matches.
  handle_->caseSensitiveNames = 1;
  EXPECT_EQ(value("My Section", "Some Key"), "v");
  EXPECT_EQ(value("my section", "Some Key"), "<absent>");
  EXPECT_EQ(value("My Section", "some key"), "<absent>");
}

TEST_F(IniTest, ContinuedKeysAreJoined) {
  ASSERT_EQ(read("[S]\n"
                 "A Line1 = ab\n"
                 "A Line2 = cd\n"
                 "B = x\n"
                 "X Line2 = zz\n"
                 "C Line1 = 1\n"
                 "C Line3 = 3\n"
                 "Other Line0002 = 2\n"
                 "D Line1 = d1\n"
                 "E Line1 = e1\n"
                 "E Line2 = e2\n"
                 "H Lines Line1 = l\n"
                 "Big Line1 = a\n"
                 "Big Line99999999999999999999 = b\n"
                 "F Line = f\n"
                 "G Line2x = g\n"),
            0);
  // C collects "1", "3", then "2" from Other Line0002, so numbers need not follow on or match the
  // base name; B ends a run, so X Line2 stays alone; an oversized number, a missing number or a
  // trailing letter keeps the key as written.
  EXPECT_EQ(content(), (Content{{"S",
                                 {{"A", "abcd"},
                                  {"B", "x"},
                                  {"X Line2", "zz"},
                                  {"C", "132"},
                                  {"D", "d1"},
                                  {"E", "e1e2"},
                                  {"H Lines Line1", "l"},
                                  {"Big", "a"},
                                  {"Big Line99999999999999999999", "b"},
                                  {"F Line", "f"},
                                  {"G Line2x", "g"}}}}));
}

TEST_F(IniTest, ContinuationRunsEndAtTheSection) {
  ASSERT_EQ(read("[S]\nA Line1 = a\n[T]\nA Line2 = b\n"), 0);
  // A section header ends the run, so A Line2 under T stays under its own name.
  EXPECT_EQ(content(), (Content{{"S", {{"A", "a"}}}, {"T", {{"A Line2", "b"}}}}));
}

TEST_F(IniTest, Int32Conversion) {
  struct Case {
    const char* text;
    int32_t result;
    int32_t value;
  };
  const Case cases[] = {
      {"0", 1, 0},
      {"-2147483648", 1, INT32_MIN},
      {"2147483647", 1, INT32_MAX},
      {"+5", 1, 5},
      {"-0", 1, 0},
      {"007", 1, 7},
      {"\" 12 \"", 1, 12},
      {"2147483648", -5021, 0},
      {"-2147483649", -5021, 0},
      {"4294967295", -5021, 0},
      {"4294967296", -5021, 0},
      {"99999999999999999999", -5021, 0},
      {"- 5", -5021, 0},
      {"--5", -5021, 0},
      {"+-5", -5021, 0},
      {"+", -5021, 0},
      {"5x", -5021, 0},
      {"5 5", -5021, 0},
      {"0x10", -5021, 0},
      {"1.0", -5021, 0},
      {"\"   \"", 0, 0},
  };
  // Each case replaces the handle's content with one value v.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(read(std::string("[S]\nv = ") + c.text + "\n"), 0);
    int32_t out = 12345;
    EXPECT_EQ(ini_getInt32(handle_, "S", "v", &out), c.result);
    // On any result other than 1, out must keep its preset value.
    EXPECT_EQ(out, c.result == 1 ? c.value : 12345);
  }
  int32_t out = 0;
  EXPECT_EQ(ini_getInt32(handle_, "S", "absent", &out), 0);
  EXPECT_EQ(ini_getInt32(handle_, "Absent", "v", &out), 0);
}

TEST_F(IniTest, LongLinesAreReadWhole) {
  // Far longer than the parser's first buffer and the reader's block.
  const std::string longValue(10000 - 2, 'v');
  const std::string longKey(5000, 'k');
  ASSERT_EQ(read("[S]\r\nx=" + longValue + "\r\n" + longKey + "=1\r\nafter=2"), 0);
  EXPECT_EQ(value("S", "x"), longValue);
  EXPECT_EQ(value("S", longKey.c_str()), "1");
  EXPECT_EQ(value("S", "after"), "2");
  ini_hasKey(handle_, "S", "after");
  EXPECT_EQ(handle_->lastItemLine, 4);
}

TEST_F(IniTest, LongLinesAtEveryBufferBoundary) {
  // Lines whose length falls on and around the buffer sizes.
  for (size_t length : {254u, 255u, 256u, 510u, 511u, 512u, 2083u, 2084u, 2085u}) {
    SCOPED_TRACE(length);
    // The length counts the whole line including "k=".
    const std::string line = "k=" + std::string(length - 2, 'a');
    ASSERT_EQ(read("[S]\n" + line), 0);
    EXPECT_EQ(value("S", "k").size(), length - 2);
    // Each length is tried both as the last line without an end and followed by another line.
    ASSERT_EQ(read("[S]\n" + line + "\nz=1\n"), 0);
    EXPECT_EQ(value("S", "k").size(), length - 2);
    EXPECT_EQ(value("S", "z"), "1");
  }
}

// A line reader that gives a few lines and then fails.
struct FailingReader {
  std::vector<std::string> lines;
  size_t next = 0;
};
// Hands out one whole line per call with its NUL, numbered from 1; once the lines run out it
// returns -5002, and a line not fitting maxChars gives -22.
int32_t failingRead(void* state, char* buffer, int32_t maxChars, int32_t* endOfInput, int32_t* complete,
                    int32_t* lineNumber) {
  auto* reader = static_cast<FailingReader*>(state);
  if (reader->next == reader->lines.size()) return -5002;
  const std::string& line = reader->lines[reader->next];
  if (static_cast<int32_t>(line.size()) >= maxChars) return -22;
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  *endOfInput = 0;
  *complete = 1;
  *lineNumber = static_cast<int32_t>(++reader->next);
  return 0;
}

TEST_F(IniTest, FailedParseKeepsWhatItReadWithoutJoining) {
  ASSERT_EQ(read("[Old]\nk=v\n"), 0);
  FailingReader reader{{"[S]", "A Line1=a", "A Line2=b"}};
  // The error from the reader is what the parse returns.
  EXPECT_EQ(ini_parse(handle_, &failingRead, &reader), -5002);
  // The old content is gone, the lines read are kept, and the continuation keys are left unjoined.
  EXPECT_EQ(content(), (Content{{"S", {{"A Line1", "a"}, {"A Line2", "b"}}}}));
}

TEST(IniHandleTest, CreateTakesOnlyZero) {
  // Any argument but 0 yields no handle.
  EXPECT_EQ(ini_create(1), nullptr);
  IniHandle* handle = ini_create(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->mergeDuplicates, 1);
  EXPECT_EQ(handle->caseSensitiveNames, 0);
  EXPECT_EQ(handle->options, 2);
  EXPECT_EQ(handle->lastItemLine, -1);
  EXPECT_EQ(ini_hasSection(handle, "S"), 0);
  ini_destroy(handle);
  // Destroying null is accepted.
  ini_destroy(nullptr);
}

TEST(DynArrayTest, PositionsGrowthAndFind) {
  DynArray array = dynarray_create(sizeof(int32_t));
  ASSERT_NE(array, nullptr);
  DynArrayHeader header;
  std::memcpy(&header, array->storage, sizeof(header));
  EXPECT_EQ(header.magic, 0x4C495354u);
  EXPECT_EQ(header.capacity, 0);
  EXPECT_EQ(header.elementSize, 4);

  const auto contents = [&] {
    std::vector<int32_t> values;
    for (int32_t i = 1; i <= dynarray_count(array); ++i) {
      values.push_back(*static_cast<int32_t*>(dynarray_at(array, i)));
    }
    return values;
  };
  // Trace: insert at 2 fails on an empty array; append gives [2]; -1 puts 1 first; 0 puts 4 at the
  // end; 3 goes before the third element; a null value at count + 1 appends a zeroed element.
  const int32_t one = 1, two = 2, three = 3, four = 4;
  EXPECT_EQ(dynarray_insert(array, &two, 2), 0);  // beyond count + 1
  EXPECT_EQ(dynarray_append(array, &two), 1);
  EXPECT_EQ(dynarray_insert(array, &one, -1), 1);    // first
  EXPECT_EQ(dynarray_insert(array, &four, 0), 1);    // end
  EXPECT_EQ(dynarray_insert(array, &three, 3), 1);   // before the 3rd
  EXPECT_EQ(dynarray_insert(array, nullptr, 5), 1);  // count + 1: end, zeroed
  EXPECT_EQ(dynarray_insert(array, &one, -2), 0);
  EXPECT_EQ(contents(), (std::vector<int32_t>{1, 2, 3, 4, 0}));
  std::memcpy(&header, array->storage, sizeof(header));
  // Five elements after five successful additions means capacity grew by exactly one each time.
  EXPECT_EQ(header.capacity, 5);  // grown one element at a time
  EXPECT_EQ(array->size, sizeof(DynArrayHeader) + 5 * sizeof(int32_t));

  int32_t out = -1;
  EXPECT_EQ(dynarray_get(array, &out, 0), 1);
  EXPECT_EQ(out, 0);
  // Reading with 0 gives the last element, and -1 the first.
  EXPECT_EQ(dynarray_get(array, &out, -1), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(dynarray_at(array, 6), nullptr);
  EXPECT_EQ(dynarray_at(array, -3), nullptr);

  // With no comparator the element equal to the key is found; a comparator gets key then element
  // and returns 0 for a match; no match gives 0.
  EXPECT_EQ(dynarray_find(array, &three, nullptr), 3);
  const auto isFour = [](const void* key, const void* element) -> int32_t {
    return *static_cast<const int32_t*>(element) == *static_cast<const int32_t*>(key) + 1 ? 0 : 1;
  };
  EXPECT_EQ(dynarray_find(array, &three, isFour), 4);
  const int32_t absent = 42;
  EXPECT_EQ(dynarray_find(array, &absent, nullptr), 0);

  // Removing at 2 takes out 2; 0 removes the trailing 0; -1 takes the first element, 1, leaving
  // [3, 4].
  EXPECT_EQ(dynarray_remove(array, &out, 2), 1);
  EXPECT_EQ(out, 2);
  EXPECT_EQ(dynarray_remove(array, nullptr, 0), 1);
  EXPECT_EQ(dynarray_remove(array, &out, -1), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(contents(), (std::vector<int32_t>{3, 4}));
  // Position 3 is beyond the count of 2, so nothing is removed.
  EXPECT_EQ(dynarray_remove(array, &out, 3), 0);
  dynarray_destroy(array);

  EXPECT_EQ(dynarray_count(nullptr), 0);
  dynarray_destroy(nullptr);
}

TEST(DynArrayTest, AnyElementSizeMakesAnArray) {
  // Size 0: an empty array that takes elements of no bytes.
  DynArray empty = dynarray_create(0);
  ASSERT_NE(empty, nullptr);
  DynArrayHeader header;
  std::memcpy(&header, empty->storage, sizeof(header));
  EXPECT_EQ(header.magic, 0x4C495354u);
  EXPECT_EQ(header.elementSize, 0);
  EXPECT_EQ(dynarray_count(empty), 0);
  EXPECT_EQ(dynarray_at(empty, 1), nullptr);
  // Zero-byte elements are still counted, so two additions and one removal leave a count of 1.
  EXPECT_EQ(dynarray_append(empty, nullptr), 1);
  EXPECT_EQ(dynarray_insert(empty, nullptr, -1), 1);
  EXPECT_EQ(dynarray_count(empty), 2);
  EXPECT_EQ(dynarray_remove(empty, nullptr, 0), 1);
  EXPECT_EQ(dynarray_count(empty), 1);
  dynarray_destroy(empty);

  // A negative size is kept; storage for an element cannot be had, so an
  // insertion fails like any allocation and leaves the array as it was.
  DynArray negative = dynarray_create(-8);
  ASSERT_NE(negative, nullptr);
  const int64_t value = 5;
  EXPECT_EQ(dynarray_append(negative, &value), 0);
  EXPECT_EQ(dynarray_count(negative), 0);
  // The failed append leaves the storage at the header alone.
  EXPECT_EQ(negative->size, sizeof(DynArrayHeader));
  dynarray_destroy(negative);
}

}  // namespace
