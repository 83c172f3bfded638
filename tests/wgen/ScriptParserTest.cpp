// The script lexer and parser: tokens with their lines and columns, the
// grammar's tree, marker injection, and every error with its usage items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "tests/alloc/FailingAllocator.h"
#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqWfmScriptCompiler/Lexer.h"
#include "wgen/vqWfmScriptCompiler/Parser.h"
#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"
#include "wgen/vqWfmScriptCompiler/Translation.h"

namespace {

using namespace vqwfmscriptcompiler;
namespace errors = vqwfmscriptcompiler_errors;
using scripttest::atLine;
using scripttest::scriptFailure;
using scripttest::Items;

// One expected token: its type, its text, the numeric value that is checked only for integers,
// markers and script triggers, and its one-based line and column.
struct Expected {
  uint32_t type;
  std::string text;
  int32_t value;
  uint32_t line;
  uint32_t position;
};

// Each test gets a fresh lexer built on the shared test configuration, so the marker and keyword
// tables come from the library name tables.
class ScriptLexer : public ::testing::Test {
 protected:
  // Pulls tokens until the end-of-script token and keeps that final token too, so every result is
  // one longer than the tokens written in the text.
  std::vector<Token> tokens(const std::string& text) {
    lexer.setScript(text);
    std::vector<Token> out;
    do {
      out.push_back(lexer.getNextToken());
    } while (out.back().type != kTokenEndOfScript);
    return out;
  }

  // Declared before the lexer so that it is built first, because the lexer is constructed from it.
  vqwgen::HWControlConfiguration config = scripttest::configuration();
  Lexer lexer{config};
};

// Columns count bytes from one and restart after each newline. For example, in "GeNeRaTe wfmA" the
// identifier starts at column 10, which is the eight letters plus one space plus one.
TEST_F(ScriptLexer, CutsWordsNumbersAndPunctuationWithLinesAndColumns) {
  struct Case {
    std::string text;
    std::vector<Expected> expected;
  };
  // Keywords and marker names match in any case. "marker4" stays an identifier because only the
  // configured markers become marker tokens, and marker7 carries 7 as its value. Leading zeros are
  // dropped from the value, even across 400 zeros. A tab counts as one column, and a "//" comment
  // swallows everything up to the newline, including the stray byte.
  const std::vector<Case> cases = {
      {"GeNeRaTe wfmA", {{kTokenGenerate, "GeNeRaTe", 0, 1, 1}, {kTokenIdentifier, "wfmA", 0, 1, 10}}},
      {"marker0 MARKER0 Marker0 marker4 marker7",
       {{kTokenMarker, "marker0", 0, 1, 1},
        {kTokenMarker, "MARKER0", 0, 1, 9},
        {kTokenMarker, "Marker0", 0, 1, 17},
        {kTokenIdentifier, "marker4", 0, 1, 25},
        {kTokenMarker, "marker7", 7, 1, 33}}},
      {"subset(0,100)",
       {{kTokenSubset, "subset", 0, 1, 1},
        {kTokenOpenParenthesis, "(", 0, 1, 7},
        {kTokenInteger, "0", 0, 1, 8},
        {kTokenComma, ",", 0, 1, 9},
        {kTokenInteger, "100", 100, 1, 10},
        {kTokenCloseParenthesis, ")", 0, 1, 13}}},
      {"2147483647 00012 ab12 a99999999999",
       {{kTokenInteger, "2147483647", 2147483647, 1, 1},
        {kTokenInteger, "00012", 12, 1, 12},
        {kTokenIdentifier, "ab12", 0, 1, 18},
        {kTokenIdentifier, "a99999999999", 0, 1, 23}}},
      {std::string(400, '0') + "7", {{kTokenInteger, std::string(400, '0') + "7", 7, 1, 1}}},
      {"\tscript\r\n  ScriptTrigger3 // comment ( _ \xFF\nend//x",
       {{kTokenScript, "script", 0, 1, 2},
        {kTokenScriptTrigger, "ScriptTrigger3", 3, 2, 3},
        {kTokenEnd, "end", 0, 3, 1}}},
      {"repeat forever until wait clear if else break on stream",
       {{kTokenRepeat, "repeat", 0, 1, 1},
        {kTokenForever, "forever", 0, 1, 8},
        {kTokenUntil, "until", 0, 1, 16},
        {kTokenWait, "wait", 0, 1, 22},
        {kTokenClear, "clear", 0, 1, 27},
        {kTokenIf, "if", 0, 1, 33},
        {kTokenElse, "else", 0, 1, 36},
        {kTokenBreak, "break", 0, 1, 41},
        {kTokenOn, "on", 0, 1, 47},
        {kTokenStream, "stream", 0, 1, 50}}},
  };
  for (const Case& c : cases) {
    const std::vector<Token> got = tokens(c.text);
    // The extra token is the end-of-script token that tokens() appends.
    ASSERT_EQ(got.size(), c.expected.size() + 1) << c.text;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const Expected& e = c.expected[i];
      EXPECT_EQ(got[i].type, e.type) << c.text << " #" << i;
      EXPECT_EQ(got[i].text, e.text) << c.text << " #" << i;
      // Other token types leave the value unspecified, so it is compared only where it carries
      // meaning.
      if (e.type == kTokenInteger || e.type == kTokenMarker || e.type == kTokenScriptTrigger) {
        EXPECT_EQ(got[i].value, e.value) << c.text << " #" << i;
      }
      EXPECT_EQ(got[i].line, e.line) << c.text << " #" << i;
      EXPECT_EQ(got[i].position, e.position) << c.text << " #" << i;
    }
  }
}

TEST_F(ScriptLexer, EndOfScriptRepeatsAndCarriesTheEndPosition) {
  lexer.setScript("// only a comment\n  ");
  for (int i = 0; i < 2; ++i) {
    const Token end = lexer.getNextToken();
    EXPECT_EQ(end.type, kTokenEndOfScript);
    EXPECT_EQ(end.text, "");
    EXPECT_EQ(end.line, 2u);
    EXPECT_EQ(end.position, 3u);
  }
}

// Each failure is reported as a status code plus usage items, and the first two items are always
// the line and the column.
TEST_F(ScriptLexer, RefusesBadCharactersNumbersAndLoneSlashes) {
  struct Case {
    std::string text;
    int32_t code;
    Items items;
  };
  // Only letters and digits may form words, so "_" fails at column 5. A number running into
  // letters is an invalid identifier rather than two tokens. 2147483648 is one past the int32
  // maximum and is rejected with its allowed range. A single "/" reports the character after it (a
  // space at column 4, or nothing at column 3 when the text ends) and names "/" as the expected
  // continuation.
  const std::vector<Case> cases = {
      {"gen wave_1", errors::kErrorScriptHasInvalidCharacter, atLine(1, 5, {"kUsageTypeBadValue=_"})},
      {"\n  -", errors::kErrorScriptHasInvalidCharacter, atLine(2, 3, {"kUsageTypeBadValue=-"})},
      {"w\xC3\xA9", errors::kErrorScriptHasInvalidCharacter, atLine(1, 1, {"kUsageTypeBadValue=\xC3\xA9"})},
      {"w\xFF", errors::kErrorScriptHasInvalidCharacter, atLine(1, 1, {"kUsageTypeBadValue=\xEF\xBF\xBD"})},
      {"12ab", errors::kErrorScriptHasInvalidIdentifier, atLine(1, 1, {"kUsageTypeInvalidIdentifier=12ab"})},
      {"  2147483648", errors::kErrorIntegerExpectedInScript,
       atLine(1, 3, {"kUsageTypeBadValue=2147483648", "kUsageTypeMinValue=0", "kUsageTypeMaxValue=2.147484e9"})},
      {"a / b", errors::kErrorKeywordExpectedInScript,
       atLine(1, 4, {"kUsageTypeBadValue= ", "kUsageTypePossibleKeywords=/"})},
      {"a/", errors::kErrorKeywordExpectedInScript, atLine(1, 3, {"kUsageTypeBadValue=", "kUsageTypePossibleKeywords=/"})},
  };
  for (const Case& c : cases) {
    // scriptFailure runs the lambda and captures the thrown status. The lambda has to throw for
    // the code and items to be meaningful.
    const auto failure = scriptFailure([&] { tokens(c.text); });
    EXPECT_EQ(failure.code, c.code) << c.text;
    EXPECT_EQ(failure.items, c.items) << c.text;
  }
}

class ScriptParser : public ::testing::Test {
 protected:
  vqwgen::HWControlConfiguration config = scripttest::configuration();
  // A new parser comes from the factory for every test, so state cannot leak between tests. Later
  // tests still check that one parser forgets injected markers between calls.
  std::unique_ptr<ParserInterface> parser = ParserFactory::create(config);

  // Fetches instruction i as the requested node type. at() throws std::out_of_range when there is
  // no such instruction, and the reference dynamic_cast throws std::bad_cast on a wrong type, so a
  // misshapen tree fails the test loudly.
  template <class Node>
  static const Node& nth(const InstructionContainer& container, size_t i) {
    return dynamic_cast<const Node&>(*container.instructions.at(i));
  }
  // Returns the positions given to one marker number, or an empty list when the fetch has no such
  // marker. Because of that, "absent" and "no positions" look the same to callers.
  static std::vector<int32_t> positions(const FetchInstruction& fetch, int32_t marker) {
    for (const auto& m : fetch.markers) {
      if (m->markerNumber == marker) return m->positions;
    }
    return {};
  }
};

// The script covers all instruction forms. "end" right after generate is read as a waveform name,
// marker names match in any case, and "repeat 0" is accepted. Main holds exactly eight top-level
// instructions: two generates, two waits, one clear and three repeats.
TEST_F(ScriptParser, BuildsTheTreeOfEveryInstructionForm) {
  const auto tree = parser->parse(
      "SCRIPT mainScript\n"
      "  Generate wfmA\n"
      "  generate end subset(10, 200) marker0(0, 50) MARKER7(8)\n"
      "  wait 64 marker1(0)\n"
      "  wait until scripttrigger2\n"
      "  clear scripttrigger0 scripttrigger2\n"
      "  repeat until scripttrigger1 generate x end repeat\n"
      "  repeat 0 generate x end repeat\n"
      "  repeat forever generate x end repeat\n"
      "END script\n"
      "script second generate y end script");
  ASSERT_EQ(tree->procedures.size(), 2u);
  const NamedProcedure& main = *tree->procedures[0];
  EXPECT_EQ(main.name, "mainScript");
  EXPECT_EQ(main.line, 1u);
  ASSERT_EQ(main.instructions.size(), 8u);

  const auto& first = nth<GenerateInstruction>(main, 0);
  EXPECT_EQ(first.waveformName, "wfmA");
  EXPECT_EQ(first.subset, nullptr);
  EXPECT_TRUE(first.markers.empty());
  EXPECT_EQ(first.line, 2u);
  // Column 3 because the line starts with two spaces.
  EXPECT_EQ(first.position, 3u);

  const auto& second = nth<GenerateInstruction>(main, 1);
  EXPECT_EQ(second.waveformName, "end");
  ASSERT_NE(second.subset, nullptr);
  EXPECT_EQ(second.subset->start, 10);
  EXPECT_EQ(second.subset->length, 200);
  EXPECT_EQ(positions(second, 0), (std::vector<int32_t>{0, 50}));
  EXPECT_EQ(positions(second, 7), (std::vector<int32_t>{8}));

  const auto& wait = nth<WaitInstruction>(main, 2);
  EXPECT_EQ(wait.waitKind, kWaitSamples);
  EXPECT_EQ(wait.samples, 64);
  EXPECT_EQ(positions(wait, 1), (std::vector<int32_t>{0}));
  const auto& waitUntil = nth<WaitInstruction>(main, 3);
  EXPECT_EQ(waitUntil.waitKind, kWaitUntilTrigger);
  EXPECT_EQ(waitUntil.trigger, 2);

  EXPECT_EQ(nth<ClearInstruction>(main, 4).triggers, (std::vector<int32_t>{0, 2}));
  const auto& until = nth<RepeatInstruction>(main, 5);
  EXPECT_EQ(until.repeatKind, kRepeatUntilTrigger);
  EXPECT_EQ(until.trigger, 1);
  EXPECT_EQ(nth<GenerateInstruction>(until, 0).waveformName, "x");
  const auto& counted = nth<RepeatInstruction>(main, 6);
  EXPECT_EQ(counted.repeatKind, kRepeatCount);
  EXPECT_EQ(counted.count, 0);
  EXPECT_EQ(nth<RepeatInstruction>(main, 7).repeatKind, kRepeatForever);
  EXPECT_EQ(tree->procedures[1]->name, "second");
}

// Every malformed form reports where parsing stopped and which keywords would have been accepted
// there.
TEST_F(ScriptParser, ReportsEveryFormErrorWithItsItems) {
  struct Case {
    std::string text;
    int32_t code;
    Items items;
  };
  const std::string triggers = "scripttrigger0, scripttrigger1, scripttrigger2, scripttrigger3";
  // Builds the items of a keyword-expected error: location, the offending token's text, and the
  // list of acceptable keywords.
  const auto keyword = [](uint32_t line, uint32_t position, const std::string& bad, const std::string& possible) {
    return atLine(line, position, {"kUsageTypeBadValue=" + bad, "kUsageTypePossibleKeywords=" + possible});
  };
  const auto bad = [](uint32_t line, uint32_t position, const std::string& value) {
    return atLine(line, position, {"kUsageTypeBadValue=" + value});
  };
  // A text with no script reports the end token, whose text is empty, as the bad value. A word
  // that is not a configured marker, such as marker5, is taken as the next instruction position
  // and rejected. An unclosed script reports the end of the text, at column 24, just past "end".
  // Lexer errors surface through parse unchanged, as the "w_1" case shows.
  const std::vector<Case> cases = {
      {"  // nothing\n ", errors::kErrorKeywordExpectedInScript, keyword(2, 2, "", "script")},
      {"generate w", errors::kErrorKeywordExpectedInScript, keyword(1, 1, "generate", "script")},
      {"script s end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 10, "end", "generate, wait, repeat, clear")},
      {"script s if end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 10, "if", "generate, wait, repeat, clear")},
      {"script s generate w stream end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 21, "stream", "generate, wait, repeat, clear")},
      {"script s generate w subset(10 200) end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 31, "200", ",")},
      {"script s generate w subset 10 end script", errors::kErrorKeywordExpectedInScript, keyword(1, 28, "10", "(")},
      {"script s generate w subset(0,64 end script", errors::kErrorKeywordExpectedInScript, keyword(1, 33, "end", ")")},
      {"script s generate w marker5(0) end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 21, "marker5", "end")},
      {"script s generate w end", errors::kErrorKeywordExpectedInScript, keyword(1, 24, "", "script")},
      {"script s generate w end repeat", errors::kErrorKeywordExpectedInScript, keyword(1, 25, "repeat", "script")},
      {"script s repeat 2 generate w end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 34, "script", "repeat")},
      {"script s wait end script", errors::kErrorKeywordExpectedInScript, keyword(1, 15, "end", "1,2,... , until")},
      {"script s wait until 3 end script", errors::kErrorKeywordExpectedInScript, keyword(1, 21, "3", triggers)},
      {"script s repeat generate w end repeat end script", errors::kErrorKeywordExpectedInScript,
       keyword(1, 17, "generate", "1,2,3..., forever")},
      {"script s clear end script", errors::kErrorKeywordExpectedInScript, keyword(1, 16, "end", triggers)},
      {"script s generate w marker0 end script", errors::kErrorKeywordExpectedInScript, keyword(1, 29, "end", "(")},
      {"script 12 generate w end script", errors::kErrorScriptHasInvalidIdentifier, bad(1, 8, "12")},
      {"script s generate ( end script", errors::kErrorScriptHasInvalidIdentifier, bad(1, 19, "(")},
      {"script s generate w subset(a, 1) end script", errors::kErrorIntegerExpectedInScript, bad(1, 28, "a")},
      {"script s generate w subset(0, ) end script", errors::kErrorIntegerExpectedInScript, bad(1, 31, ")")},
      {"script s generate w marker0(0,) end script", errors::kErrorIntegerExpectedInScript, bad(1, 31, ")")},
      {"script s generate w_1 end script", errors::kErrorScriptHasInvalidCharacter,
       atLine(1, 19, {"kUsageTypeBadValue=_"})},
  };
  for (const Case& c : cases) {
    const auto failure = scriptFailure([&] { parser->parse(c.text); });
    EXPECT_EQ(failure.code, c.code) << c.text;
    EXPECT_EQ(failure.items, c.items) << c.text;
  }

  // Truly empty text still fails with keyword-expected, but it carries no items at all, not even a
  // location.
  const auto empty = scriptFailure([&] { parser->parse(""); });
  EXPECT_EQ(empty.code, errors::kErrorKeywordExpectedInScript);
  EXPECT_TRUE(empty.items.empty());
}

// For each index, the injected waveform name, marker name and positions belong together. Waveform
// names must match exactly, which is why "wfma" gets nothing, while marker names match in any
// case.
TEST_F(ScriptParser, InjectsMarkersByExactWaveformNameUnlessTheScriptPlacesThem) {
  const std::string text =
      "script s generate wfmA generate wfmA marker1(7) generate wfma generate wfmA marker0(3) end script";
  // Both entries target wfmA: MARKER1 gets positions 5 and 9, and marker2 gets 16.
  const auto tree = parser->parseWithMarkers(text, {"wfmA", "wfmA"}, {"MARKER1", "marker2"}, {{5, 9}, {16}});
  const NamedProcedure& s = *tree->procedures[0];
  EXPECT_EQ(positions(nth<GenerateInstruction>(s, 0), 1), (std::vector<int32_t>{5, 9}));
  EXPECT_EQ(positions(nth<GenerateInstruction>(s, 0), 2), (std::vector<int32_t>{16}));
  // Where the script already places marker1, its own position 7 wins and the injected marker1 is
  // skipped. Only marker2 is added, which gives two markers. The last generate keeps its marker0
  // and gains both injected ones, for three.
  EXPECT_EQ(positions(nth<GenerateInstruction>(s, 1), 1), (std::vector<int32_t>{7}));
  EXPECT_EQ(nth<GenerateInstruction>(s, 1).markers.size(), 2u);
  EXPECT_TRUE(nth<GenerateInstruction>(s, 2).markers.empty());
  EXPECT_EQ(nth<GenerateInstruction>(s, 3).markers.size(), 3u);
  // Injected markers have no place in the text, so their line is 0.
  EXPECT_EQ(nth<GenerateInstruction>(s, 0).markers[0]->line, 0u);

  // A later plain parse on the same parser injects nothing.
  const auto plain = parser->parse(text);
  EXPECT_TRUE(nth<GenerateInstruction>(*plain->procedures[0], 0).markers.empty());

  // An injected marker name outside the configured set is refused, and the error lists the
  // supported names.
  const auto unknown = scriptFailure([&] { parser->parseWithMarkers(text, {"wfmA"}, {"marker5"}, {{0}}); });
  EXPECT_EQ(unknown.code, errors::kErrorMarkerIdentifierNotSupported);
  EXPECT_EQ(unknown.items, Items{"kUsageTypePossibleKeywords=marker0, marker1, marker2, marker3, marker7"});
}

// After the last "end script", the parser reads only one more token. A ")" lexes fine and stops
// parsing, so the later garbage is never tokenized.
TEST_F(ScriptParser, IgnoresTextAfterTheLastScriptBeyondItsFirstToken) {
  const auto tree = parser->parse("script a generate w end script script b generate w end script ) garbage & 12ab");
  EXPECT_EQ(tree->procedures.size(), 2u);
  // The token after the last procedure is still read.
  EXPECT_EQ(scriptFailure([&] { parser->parse("script a generate w end script _"); }).code,
            errors::kErrorScriptHasInvalidCharacter);
}

// 200000 nested repeats would overflow the stack if building or destroying the tree recursed. The
// walk follows the first instruction of each level until it reaches the generate.
TEST_F(ScriptParser, DeepNestingParsesAndFreesWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::string text = "script deep\n";
  for (int i = 0; i < kDepth; ++i) text += "repeat 2\n";
  text += "generate w\n";
  for (int i = 0; i < kDepth; ++i) text += "end repeat\n";
  text += "end script\n";
  auto tree = parser->parse(text);
  const InstructionContainer* container = tree->procedures[0].get();
  int depth = 0;
  while (const auto* repeat = dynamic_cast<const RepeatInstruction*>(container->instructions[0].get())) {
    container = repeat;
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  // Destroying the whole tree here is part of the test, because recursive destructors at this
  // depth would crash.
  tree.reset();

  // Left open, the nesting fails at the end of the text, and the partial tree is freed.
  text.resize(text.find("generate w\n"));
  // Cutting the text before the generate and appending it again drops every "end repeat" and "end
  // script". The failure comes at the end of the text, and the half-built tree is torn down on the
  // way out.
  const auto failure = scriptFailure([&] { parser->parse(text + "generate w\n"); });
  EXPECT_EQ(failure.code, errors::kErrorKeywordExpectedInScript);
}

// Repeats nested and closed again: each instruction after an "end repeat"
// goes to the container that was open around the repeat, down to the
// procedure's body.
TEST_F(ScriptParser, InstructionsAfterANestedRepeatGoBackToTheRepeatAroundIt) {
  // Repeat i counts i+1 and holds "in" i. Each "end repeat" closes the innermost open repeat, and
  // its following generate "after" i joins the repeat one level out. After0 therefore lands in the
  // body, next to the outer repeat and the closing repeat forever.
  constexpr int kDepth = 12;
  std::string text = "script s\n";
  for (int i = 0; i < kDepth; ++i) text += "repeat " + std::to_string(i + 1) + " generate in" + std::to_string(i) + "\n";
  text += "generate innermost\n";
  for (int i = kDepth - 1; i >= 0; --i) text += "end repeat generate after" + std::to_string(i) + "\n";
  text += "repeat forever generate last end repeat end script";
  const auto tree = parser->parse(text);
  const NamedProcedure& body = *tree->procedures[0];
  ASSERT_EQ(body.instructions.size(), 3u);
  EXPECT_EQ(nth<RepeatInstruction>(body, 2).repeatKind, kRepeatForever);
  EXPECT_EQ(nth<GenerateInstruction>(nth<RepeatInstruction>(body, 2), 0).waveformName, "last");
  // The body holds the outermost repeat first; each repeat holds its own
  // generate, then the next repeat and the generate after it.
  const InstructionContainer* container = &body;
  // At the body the repeat is instruction 0. Inside each repeat it is instruction 1, after that
  // repeat's own "in" generate, and its "after" generate follows it.
  size_t at = 0;
  for (int i = 0; i < kDepth; ++i) {
    SCOPED_TRACE("depth " + std::to_string(i));
    const std::string depth = std::to_string(i);
    const auto& repeat = nth<RepeatInstruction>(*container, at);
    EXPECT_EQ(repeat.count, i + 1);
    EXPECT_EQ(nth<GenerateInstruction>(*container, at + 1).waveformName, "after" + depth);
    // The innermost repeat holds only its "in" generate and "innermost". Every other repeat also
    // holds the next repeat and that repeat's "after" generate.
    ASSERT_EQ(repeat.instructions.size(), i + 1 < kDepth ? 3u : 2u);
    EXPECT_EQ(nth<GenerateInstruction>(repeat, 0).waveformName, "in" + depth);
    container = &repeat;
    at = 1;
  }
  EXPECT_EQ(nth<GenerateInstruction>(*container, 1).waveformName, "innermost");
}

// A tree freed while memory runs out is freed whole: the tear-down of
// nested repeat bodies of several instructions asks for no memory.
TEST_F(ScriptParser, ATreeIsFreedWithoutAskingForMemory) {
  // The cases are nested repeat bodies of several instructions, two procedures, and a flat body,
  // so that tear-down is exercised both with and without nesting.
  for (const char* text : {
           "script s repeat 2 generate a generate b end repeat end script",
           "script s generate a repeat 2 generate a repeat 3 wait 8 generate b repeat 4 generate a end repeat "
           "generate b end repeat clear scripttrigger1 end repeat generate b end script "
           "script t repeat forever generate a generate b end repeat end script",
           "script s generate a generate b end script",
       }) {
    SCOPED_TRACE(text);
    auto tree = parser->parse(text);
    ASSERT_NE(tree, nullptr);
    // Arms the allocator to fail the very first allocation on this thread. The reset then has to
    // finish with nothing counted and the failure never triggered, and disarming restores normal
    // allocation before the next parse.
    vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
    tree.reset();
    EXPECT_EQ(vqtest::alloc::counted(), 0u);
    EXPECT_FALSE(vqtest::alloc::fired());
    vqtest::alloc::disarm();
  }
}

}  // namespace

namespace {

// Keywords and names are compared in ASCII case: folding ASCII must be exactly that.
TEST(ScriptNames, CaseFoldingOfAsciiIsAsciiLowerCase) {
  // Every ASCII code point folds to exactly one code point. Only A to Z move, by 32, to their
  // lowercase forms.
  for (uint32_t c = 0; c < 128; ++c) {
    uint32_t folded[vqcheckname::casefold::kMaxFoldWidth] = {};
    ASSERT_EQ(vqcheckname::foldCase(c, folded), 1) << c;
    EXPECT_EQ(folded[0], c >= 'A' && c <= 'Z' ? c + 32 : c) << c;
  }
  // Compares two UTF-8 byte ranges without regard to case and returns -1, 0 or 1.
  const auto compare = [](const std::string& a, const std::string& b) {
    return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
  };
  EXPECT_EQ(compare("Marker\xC5\xBF", "MARKERS"), 0);  // long s after an ASCII prefix
  // A proper prefix sorts first.
  EXPECT_EQ(compare("wfm1", "WFM10"), -1);
  // Folding goes to lower case: '_' (0x5F) sorts before 'a' (0x61), although it would sort after
  // 'A' (0x41).
  EXPECT_EQ(compare("wfm_", "WFMa"), -1);
  EXPECT_EQ(compare("\xC3\xA9", "E"), 1);
}

}  // namespace
