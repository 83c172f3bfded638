// The script parser: recursive-descent grammar with one token of look-ahead
// over the lexer, building the parse tree of a script text. Open repeats are
// chained through the tree's own nodes, so nesting depth costs neither call
// stack nor heap.
// Markers can be injected into every generate of named waveforms.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wgen/vqWfmScriptCompiler/Lexer.h"
#include "wgen/vqWfmScriptCompiler/ParseTree.h"

namespace vqwfmscriptcompiler {

class ParserInterface {
 public:
  virtual ~ParserInterface() = default;
  // The parse tree of `text`; a plain parse injects no markers.
  virtual std::unique_ptr<ProcedureCollection> parse(const std::string& text) = 0;
  // As parse, but every generate of waveformNames[i] (letter case counts)
  // gains markerNames[i] at markerPositions[i] unless it places that marker itself.
  virtual std::unique_ptr<ProcedureCollection> parseWithMarkers(
      const std::string& text, const std::vector<std::string>& waveformNames,
      const std::vector<std::string>& markerNames, const std::vector<std::vector<int32_t>>& markerPositions) = 0;
};

class ParserImpl {
 public:
  ParserImpl(LexerInterface& lexer, const vqwgen::HWControlConfiguration& configuration) noexcept
      : configuration_(configuration), lexer_(lexer) {}
  ParserImpl(const ParserImpl&) = delete;
  ParserImpl& operator=(const ParserImpl&) = delete;
  virtual ~ParserImpl() = default;

  virtual std::unique_ptr<ProcedureCollection> parse(const std::string& text);
  virtual std::unique_ptr<ProcedureCollection> parseWithMarkers(
      const std::string& text, const std::vector<std::string>& waveformNames,
      const std::vector<std::string>& markerNames, const std::vector<std::vector<int32_t>>& markerPositions);

 private:
  std::unique_ptr<ProcedureCollection> run(const std::string& text);
  std::unique_ptr<NamedProcedure> parseProcedure();
  void parseBody(InstructionContainer& body);
  std::unique_ptr<Instruction> parseGenerate();
  std::unique_ptr<SubsetModifier> parseSubset();
  void parseMarkers(FetchInstruction& fetch);
  std::unique_ptr<Instruction> parseWait();
  std::unique_ptr<RepeatInstruction> parseRepeatHead();
  std::unique_ptr<Instruction> parseClear();
  void injectMarkers(GenerateInstruction& generate) const;

  void advance();
  void expect(uint32_t type, const char* keyword);
  std::string takeName();
  int32_t takeInteger();
  int32_t takeMarker();
  int32_t takeTrigger();
  template <class Node>
  std::unique_ptr<Node> startNode() const;

  const vqwgen::HWControlConfiguration& configuration_;
  LexerInterface& lexer_;
  std::vector<std::string> injectWaveformNames_;
  std::vector<std::string> injectMarkerNames_;
  std::vector<std::vector<int32_t>> injectPositions_;
  Token current_;
};

class Parser final : public ParserInterface {
 public:
  Parser(std::shared_ptr<ParserImpl> impl, std::shared_ptr<LexerInterface> lexer) noexcept
      : impl_(std::move(impl)), lexer_(std::move(lexer)) {}

  std::unique_ptr<ProcedureCollection> parse(const std::string& text) override { return impl_->parse(text); }
  std::unique_ptr<ProcedureCollection> parseWithMarkers(
      const std::string& text, const std::vector<std::string>& waveformNames,
      const std::vector<std::string>& markerNames, const std::vector<std::vector<int32_t>>& markerPositions) override {
    return impl_->parseWithMarkers(text, waveformNames, markerNames, markerPositions);
  }

 private:
  std::shared_ptr<ParserImpl> impl_;
  std::shared_ptr<LexerInterface> lexer_;
};

// The names of a name table joined by ", " in table order.
std::string joinNames(const vqwgen::NameNumberMap& names);

}  // namespace vqwfmscriptcompiler
