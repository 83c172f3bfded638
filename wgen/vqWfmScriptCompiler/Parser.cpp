/*
 * Turns script text into a parse tree by recursive descent with one token of look-ahead: current_
 * holds the next unconsumed token, filled first by run and replaced by advance after each accepted
 * token. run reads procedures while a "script" keyword follows. parseBody reads instructions
 * without recursing into repeats and keeps the still-open repeats in an OpenRepeats chain. The
 * take and expect helpers check the current token and raise a script error that carries its line,
 * position and text. Each parsed generate then passes through injectMarkers, which adds the
 * markers that parseWithMarkers asked for.
 */
#include "wgen/vqWfmScriptCompiler/Parser.h"

#include <algorithm>

#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"

namespace vqwfmscriptcompiler {

namespace errors = vqwfmscriptcompiler_errors;

namespace {

// Offered as the possible keywords when a body needs an instruction and the current token is none
// of the four that parseBody reads.
constexpr const char* kInstructionKeywords = "generate, wait, repeat, clear";

// Covers identifiers and every keyword, but not integers, parentheses, commas or the end of the
// script, so a keyword can serve as a name, as in "generate repeat".
bool isWordLike(uint32_t type) noexcept {
  return type <= kTokenClear || type == kTokenMarker || type == kTokenScriptTrigger ||
         (type >= kTokenIf && type <= kTokenStream);
}

// The tokens if, break and stream also count as a start here, but parseBody's switch sends them to
// its default case and raises the keyword error.
bool startsInstruction(uint32_t type) noexcept {
  switch (type) {
    case kTokenGenerate:
    case kTokenRepeat:
    case kTokenWait:
    case kTokenClear:
    case kTokenIf:
    case kTokenBreak:
    case kTokenStream:
      return true;
    default:
      return false;
  }
}

// Line, position and text of the offending token, then the possible keywords when given.
template <class Location>
[[noreturn]] void failAt(int32_t code, Location location, const Token& token, const char* possible) {
  // The writer returned by the bad-value item is kept so that the keyword list is written after
  // it.
  throwAtLine(code, location, token.line, token.position, [&](vqerr::ElaborationWriter w) {
    w = w.addUsageString(kUsageBadValue, token.text.c_str());
    if (possible != nullptr) w.addUsageString(kUsagePossibleKeywords, possible);
  });
}

// __LINE__ expands where the macro is used, so each error site gets its own static location with
// its own line in this unit.
#define VQSC_PARSER_LOCATION(constantName) \
  VQSC_LOCATION("vqWfmScriptCompiler/ParserImpl", __LINE__, vqwfmscriptcompiler_errors::constantName)

[[noreturn]] void keywordExpected(const Token& token, const char* possible) {
  failAt(errors::kErrorKeywordExpectedInScript, VQSC_PARSER_LOCATION(kErrorKeywordExpectedInScript), token, possible);
}

// The possible keywords are the names of a table, joined once the code is
// set: without memory for them the error comes without that item.
[[noreturn]] void keywordExpected(const Token& token, const vqwgen::NameNumberMap& names) {
  throwAtLine(errors::kErrorKeywordExpectedInScript, VQSC_PARSER_LOCATION(kErrorKeywordExpectedInScript), token.line,
              token.position, [&](vqerr::ElaborationWriter w) {
                w = w.addUsageString(kUsageBadValue, token.text.c_str());
                const std::string possible = joinNames(names);
                w.addUsageString(kUsagePossibleKeywords, possible.c_str());
              });
}

}  // namespace

// An empty table gives an empty string; marker0 and marker1 give "marker0, marker1".
std::string joinNames(const vqwgen::NameNumberMap& names) {
  std::string joined;
  for (const auto& entry : names) {
    if (!joined.empty()) joined += ", ";
    joined += entry.first;
  }
  return joined;
}

std::unique_ptr<ProcedureCollection> ParserImpl::parse(const std::string& text) {
  // Markers asked for by an earlier parseWithMarkers are not injected again.
  injectWaveformNames_.clear();
  injectMarkerNames_.clear();
  injectPositions_.clear();
  return run(text);
}

std::unique_ptr<ProcedureCollection> ParserImpl::parseWithMarkers(
    const std::string& text, const std::vector<std::string>& waveformNames, const std::vector<std::string>& markerNames,
    const std::vector<std::vector<int32_t>>& markerPositions) {
  // These lists stay in place until the next parse or parseWithMarkers call, and injectMarkers
  // reads them for every generate in this text.
  injectWaveformNames_ = waveformNames;
  injectMarkerNames_ = markerNames;
  injectPositions_ = markerPositions;
  return run(text);
}

std::unique_ptr<ProcedureCollection> ParserImpl::run(const std::string& text) {
  // An empty text fails at once without line or position items, because no token exists to point
  // at.
  if (text.empty()) {
    vqerr::throwCode(errors::kErrorKeywordExpectedInScript, VQSC_PARSER_LOCATION(kErrorKeywordExpectedInScript));
  }
  lexer_.setScript(text);
  // Reads the first token into current_, which every parse step below inspects before it consumes
  // anything.
  advance();
  auto collection = std::make_unique<ProcedureCollection>();
  // What follows the last procedure is not examined.
  do {
    // The first procedure is parsed without checking, so a text that does not open with "script"
    // fails in parseProcedure's expect.
    collection->procedures.push_back(parseProcedure());
  } while (current_.type == kTokenScript);
  return collection;
}

void ParserImpl::advance() { current_ = lexer_.getNextToken(); }

void ParserImpl::expect(uint32_t type, const char* keyword) {
  // For the end-of-script type, expect checks and consumes nothing.
  if (type == kTokenEndOfScript) return;
  // When an identifier is asked for, any word-like token is accepted.
  if (current_.type == type || (type == kTokenIdentifier && isWordLike(current_.type))) {
    advance();
    return;
  }
  keywordExpected(current_, keyword);
}

std::string ParserImpl::takeName() {
  if (!isWordLike(current_.type)) {
    failAt(errors::kErrorScriptHasInvalidIdentifier, VQSC_PARSER_LOCATION(kErrorScriptHasInvalidIdentifier), current_,
           nullptr);
  }
  // The text can be moved out because advance overwrites current_ right after.
  std::string name = std::move(current_.text);
  advance();
  return name;
}

int32_t ParserImpl::takeInteger() {
  if (current_.type != kTokenInteger) {
    failAt(errors::kErrorIntegerExpectedInScript, VQSC_PARSER_LOCATION(kErrorIntegerExpectedInScript), current_,
           nullptr);
  }
  const int32_t value = current_.value;
  advance();
  return value;
}

int32_t ParserImpl::takeMarker() {
  if (current_.type != kTokenMarker) keywordExpected(current_, configuration_.markerNameMap);
  const int32_t value = current_.value;
  advance();
  return value;
}

int32_t ParserImpl::takeTrigger() {
  if (current_.type != kTokenScriptTrigger) {
    keywordExpected(current_, configuration_.scriptTriggerNameMap);
  }
  const int32_t value = current_.value;
  advance();
  return value;
}

template <class Node>
std::unique_ptr<Node> ParserImpl::startNode() const {
  // Takes its location from the node's first token while that token is still unconsumed, so it
  // must be called before advancing over it.
  auto node = std::make_unique<Node>();
  node->line = current_.line;
  node->position = current_.position;
  return node;
}

std::unique_ptr<NamedProcedure> ParserImpl::parseProcedure() {
  auto procedure = startNode<NamedProcedure>();
  expect(kTokenScript, "script");
  procedure->name = takeName();
  parseBody(*procedure);
  expect(kTokenEnd, "end");
  expect(kTokenScript, "script");
  return procedure;
}

// The repeats still open while a body is read. An open repeat joins the
// list of the container around it only once its "end repeat" is read; until
// then it notes that container in itself, so the way back up takes neither
// call stack nor heap at any depth. Through these notes the innermost open
// repeat leads to every open repeat around it, and a body left unfinished
// frees them from the innermost out.
class OpenRepeats {
 public:
  explicit OpenRepeats(InstructionContainer& body) noexcept : body_(body), innermost_(&body) {}
  OpenRepeats(const OpenRepeats&) = delete;
  OpenRepeats& operator=(const OpenRepeats&) = delete;
  // Runs when parseBody leaves through an exception. It deletes, innermost first, each open repeat
  // that only this chain holds; each repeat's own destructor frees the instructions it already
  // holds.
  ~OpenRepeats() {
    while (innermost_ != &body_) {
      InstructionContainer* around = innermost_->enclosing_;
      delete innermost_;
      innermost_ = around;
    }
  }

  InstructionContainer& innermost() const noexcept { return *innermost_; }
  bool none() const noexcept { return innermost_ == &body_; }

  // Ownership moves from the unique_ptr into the chain with no allocation in between.
  void open(std::unique_ptr<RepeatInstruction> repeat) noexcept {
    repeat->enclosing_ = innermost_;
    innermost_ = repeat.release();
  }

  // The innermost repeat is complete: it joins the list around it.
  void close() {
    InstructionContainer* around = innermost_->enclosing_;
    // A dynamic_cast is needed because InstructionContainer is a virtual base of
    // RepeatInstruction. innermost_ is a repeat here, because close runs only while some repeat is
    // open.
    std::unique_ptr<Instruction> complete(dynamic_cast<RepeatInstruction*>(innermost_));
    // innermost_ moves up before push_back, so if push_back throws, only complete frees the repeat
    // and the destructor does not delete it a second time.
    innermost_ = around;
    around->instructions.push_back(std::move(complete));
  }

 private:
  InstructionContainer& body_;
  InstructionContainer* innermost_;
};

void ParserImpl::parseBody(InstructionContainer& body) {
  // Each container opened needs one instruction.
  OpenRepeats open(body);
  // This is true at the body's start and after each repeat head, so every body must hold an
  // instruction: "repeat 2 end repeat" fails on "end".
  bool needInstruction = true;
  for (;;) {
    if (needInstruction || startsInstruction(current_.type)) {
      needInstruction = false;
      InstructionContainer& into = open.innermost();
      switch (current_.type) {
        case kTokenGenerate:
          into.instructions.push_back(parseGenerate());
          break;
        case kTokenWait:
          into.instructions.push_back(parseWait());
          break;
        case kTokenClear:
          into.instructions.push_back(parseClear());
          break;
        case kTokenRepeat:
          // The repeat joins no list yet; close adds it to its container once its "end repeat" has
          // been read.
          open.open(parseRepeatHead());
          needInstruction = true;
          break;
        default:
          keywordExpected(current_, kInstructionKeywords);
      }
      continue;
    }
    // With no repeat open, a token that starts no instruction ends the body. Trace of "repeat 2
    // generate a end repeat end script": the repeat opens, generate goes into it, "end repeat"
    // closes it, and the second "end" returns to parseProcedure.
    if (open.none()) return;
    expect(kTokenEnd, "end");
    expect(kTokenRepeat, "repeat");
    open.close();
  }
}

std::unique_ptr<Instruction> ParserImpl::parseGenerate() {
  auto generate = startNode<GenerateInstruction>();
  generate->kind = kInstructionGenerate;
  advance();
  generate->waveformName = takeName();
  // The subset must come before the markers. In "generate a marker0(0) subset(0,8)" the subset
  // token is left over, and the parse fails where "end" is expected.
  if (current_.type == kTokenSubset) generate->subset = parseSubset();
  parseMarkers(*generate);
  injectMarkers(*generate);
  return generate;
}

std::unique_ptr<SubsetModifier> ParserImpl::parseSubset() {
  auto subset = startNode<SubsetModifier>();
  expect(kTokenSubset, "subset");
  expect(kTokenOpenParenthesis, "(");
  subset->start = takeInteger();
  expect(kTokenComma, ",");
  subset->length = takeInteger();
  expect(kTokenCloseParenthesis, ")");
  return subset;
}

void ParserImpl::parseMarkers(FetchInstruction& fetch) {
  while (current_.type == kTokenMarker) {
    auto marker = startNode<MarkerModifier>();
    marker->markerNumber = takeMarker();
    expect(kTokenOpenParenthesis, "(");
    // At least one position is required, and more follow after commas, as in marker0(0, 64).
    marker->positions.push_back(takeInteger());
    while (current_.type == kTokenComma) {
      advance();
      marker->positions.push_back(takeInteger());
    }
    expect(kTokenCloseParenthesis, ")");
    fetch.markers.push_back(std::move(marker));
  }
}

std::unique_ptr<Instruction> ParserImpl::parseWait() {
  auto wait = startNode<WaitInstruction>();
  wait->kind = kInstructionWait;
  advance();
  if (current_.type == kTokenUntil) {
    advance();
    wait->waitKind = kWaitUntilTrigger;
    wait->trigger = takeTrigger();
  } else if (current_.type == kTokenInteger) {
    wait->waitKind = kWaitSamples;
    wait->samples = takeInteger();
  } else {
    keywordExpected(current_, "1,2,... , until");
  }
  parseMarkers(*wait);
  return wait;
}

std::unique_ptr<RepeatInstruction> ParserImpl::parseRepeatHead() {
  auto repeat = startNode<RepeatInstruction>();
  repeat->kind = kInstructionRepeat;
  advance();
  if (current_.type == kTokenUntil) {
    advance();
    repeat->repeatKind = kRepeatUntilTrigger;
    repeat->trigger = takeTrigger();
  } else if (current_.type == kTokenInteger) {
    repeat->repeatKind = kRepeatCount;
    repeat->count = takeInteger();
  } else if (current_.type == kTokenForever) {
    advance();
    repeat->repeatKind = kRepeatForever;
  } else {
    keywordExpected(current_, "1,2,3..., forever");
  }
  return repeat;
}

std::unique_ptr<Instruction> ParserImpl::parseClear() {
  auto clear = startNode<ClearInstruction>();
  clear->kind = kInstructionClear;
  advance();
  clear->triggers.push_back(takeTrigger());
  while (current_.type == kTokenScriptTrigger) clear->triggers.push_back(takeTrigger());
  return clear;
}

void ParserImpl::injectMarkers(GenerateInstruction& generate) const {
  // Only indexes present in all three lists are used, and the extra entries of a longer list are
  // ignored.
  const size_t entries = std::min({injectWaveformNames_.size(), injectMarkerNames_.size(), injectPositions_.size()});
  for (size_t i = 0; i < entries; ++i) {
    if (injectWaveformNames_[i] != generate.waveformName) continue;
    const auto found = configuration_.markerNameMap.find(injectMarkerNames_[i]);
    // An unknown marker name is reported without line items, and only once a generate of that
    // entry's waveform is reached.
    if (found == configuration_.markerNameMap.end()) {
      // The names are joined once the code is set: without memory for them
      // the error comes without its item.
      vqerr::throwWithItems(
          errors::kErrorMarkerIdentifierNotSupported, VQSC_PARSER_LOCATION(kErrorMarkerIdentifierNotSupported),
          [&](vqerr::ElaborationWriter w) {
            const std::string possible = joinNames(configuration_.markerNameMap);
            w.addUsageString(kUsagePossibleKeywords, possible.c_str());
          });
    }
    const auto number = static_cast<int32_t>(found->second);
    const bool placed = std::any_of(generate.markers.begin(), generate.markers.end(),
                                    [&](const auto& marker) { return marker->markerNumber == number; });
    // A marker the generate already places, whether written in the script or added by an earlier
    // entry, is left alone. With two marker0 entries for one waveform, only the first entry's
    // positions are kept.
    if (placed) continue;
    auto marker = std::make_unique<MarkerModifier>();
    marker->markerNumber = number;
    marker->positions = injectPositions_[i];
    generate.markers.push_back(std::move(marker));
  }
}

}  // namespace vqwfmscriptcompiler
