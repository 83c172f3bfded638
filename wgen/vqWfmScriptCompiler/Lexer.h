// The script lexer: cuts waveform-script text into keywords, names,
// non-negative integers, parentheses and commas, skipping white space and
// line comments, and tracks the line and column of every token.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwfmscriptcompiler {

enum TokenType : uint32_t {
  kTokenIdentifier = 0,
  kTokenScript = 1,
  kTokenEnd = 2,
  kTokenGenerate = 3,
  kTokenSubset = 4,
  kTokenRepeat = 5,
  kTokenForever = 6,
  kTokenUntil = 7,
  kTokenWait = 8,
  kTokenClear = 9,
  kTokenInteger = 10,
  kTokenMarker = 11,
  kTokenScriptTrigger = 12,
  kTokenOpenParenthesis = 13,
  kTokenCloseParenthesis = 14,
  kTokenComma = 15,
  kTokenEndOfScript = 16,
  kTokenIf = 17,
  kTokenElse = 18,
  kTokenBreak = 19,
  kTokenOn = 20,
  kTokenStream = 21,
};

struct Token {
  uint32_t type = kTokenEndOfScript;
  std::string text;
  int32_t value = 0;
  uint32_t line = 1;
  uint32_t position = 1;
};

class LexerInterface {
 public:
  virtual ~LexerInterface() = default;
  virtual void setScript(const std::string& text) = 0;
  virtual Token getNextToken() = 0;
};

class Lexer final : public LexerInterface {
 public:
  // Reads the marker and script-trigger name tables of `configuration`,
  // which must outlive the lexer.
  explicit Lexer(const vqwgen::HWControlConfiguration& configuration) noexcept : configuration_(configuration) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  void setScript(const std::string& text) override;
  Token getNextToken() override;
  // As getNextToken, into a token the caller reuses (keeps its text's storage).
  void nextToken(Token& token);

 private:
  void skip();
  void classify(std::string_view word, Token& token) const;
  void advance(size_t bytes) noexcept {
    cursor_ += bytes;
    position_ += static_cast<uint32_t>(bytes);
    offset_ += bytes;
  }

  const vqwgen::HWControlConfiguration& configuration_;
  std::string text_;
  uint32_t line_ = 1;
  uint32_t position_ = 1;
  size_t cursor_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace vqwfmscriptcompiler
