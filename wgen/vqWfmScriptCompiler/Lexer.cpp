#include "wgen/vqWfmScriptCompiler/Lexer.h"

#include <array>
#include <cstring>

#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"

namespace vqwfmscriptcompiler {

namespace errors = vqwfmscriptcompiler_errors;

namespace {

// __LINE__ expands at each use, so every error location records the line where the macro was
// written.
#define VQSC_LEXER_LOCATION(constantName) \
  VQSC_LOCATION("vqWfmScriptCompiler/Lexer", __LINE__, vqwfmscriptcompiler_errors::constantName)

// The largest int32_t value, written out. It bounds integer literals and is reported as the
// maximum in overflow errors.
constexpr int32_t kMaxInteger = 2147483647;

// Only these four bytes count as whitespace. Others, such as a form feed, are neither word
// characters nor separators and raise the invalid-character error.
bool isWhiteSpace(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordCharacter(unsigned char c) noexcept { return isLetter(c) || isDigit(c); }
// '/' ends a word, so in "abc//note" the word stops at "abc" and the next skip treats the rest as
// a comment.
bool isSeparator(unsigned char c) noexcept { return isWhiteSpace(c) || c == '(' || c == ')' || c == ',' || c == '/'; }

struct Keyword {
  std::string_view text;
  TokenType type;
};

// In the order words are tried; the name tables come between the two groups.
constexpr std::array<Keyword, 12> kLeadingKeywords{{{"generate", kTokenGenerate},
                                                    {"repeat", kTokenRepeat},
                                                    {"end", kTokenEnd},
                                                    {"until", kTokenUntil},
                                                    {"wait", kTokenWait},
                                                    {"clear", kTokenClear},
                                                    {"script", kTokenScript},
                                                    {"forever", kTokenForever},
                                                    {"if", kTokenIf},
                                                    {"else", kTokenElse},
                                                    {"break", kTokenBreak},
                                                    {"on", kTokenOn}}};
// Tried after the name tables, so a configured marker or trigger name spelled "subset" lexes as
// that name. One spelled "generate" still lexes as the keyword.
constexpr std::array<Keyword, 2> kTrailingKeywords{{{"subset", kTokenSubset}, {"stream", kTokenStream}}};

// Words hold ASCII letters and digits only, where case folding is ASCII's.
bool equalsIgnoringCase(std::string_view word, std::string_view keyword) noexcept {
  if (word.size() != keyword.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(word[i]);
    // Only the word is folded, so every keyword entry must be written in lowercase to match at
    // all.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    if (c != static_cast<unsigned char>(keyword[i])) return false;
  }
  return true;
}

// First match wins. Only the type is set, leaving the value at the 0 that nextToken stored.
template <size_t N>
bool matchKeyword(const std::array<Keyword, N>& keywords, std::string_view word, Token& token) noexcept {
  for (const Keyword& keyword : keywords) {
    if (equalsIgnoringCase(word, keyword.text)) {
      token.type = keyword.type;
      return true;
    }
  }
  return false;
}

// First map entry that matches case-insensitively wins. The token takes the entry's number,
// narrowed to int32_t, as its value.
bool matchName(const vqwgen::NameNumberMap& names, std::string_view word, TokenType type, Token& token) noexcept {
  for (const auto& [name, number] : names) {
    if (vqcheckname::compareUtf8CaseInsensitive(word.data(), word.data() + word.size(), name.data(),
                                                name.data() + name.size()) == 0) {
      token.type = type;
      token.value = static_cast<int32_t>(number);
      return true;
    }
  }
  return false;
}

// The invalid byte as a text the elaboration can carry: the whole character
// when a well-formed UTF-8 sequence starts there, else U+FFFD.
std::string characterAt(const std::string& text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // ASCII bytes such as '#' are returned as they are.
  if (lead < 0x80) return std::string(1, static_cast<char>(lead));
  size_t length = 0;
  uint32_t minimum = 0;
  uint32_t code = 0;
  // The lead byte fixes the expected length. A continuation byte or a lead of 0xF8 and above
  // leaves length at 0, so it is reported as U+FFFD.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07u;
  }
  // A sequence cut off by the end of the text is not well-formed.
  bool wellFormed = length != 0 && at + length <= text.size();
  for (size_t i = 1; wellFormed && i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    wellFormed = (next & 0xC0) == 0x80;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates. For example, C0 80 decodes to 0,
  // which is below the two-byte minimum of 0x80, so it yields U+FFFD.
  wellFormed = wellFormed && code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
  return wellFormed ? text.substr(at, length) : std::string("\xEF\xBF\xBD");
}

}  // namespace

void Lexer::setScript(const std::string& text) {
  text_ = text;
  // Line and position count from 1. Cursor and offset are 0-based byte counts.
  line_ = 1;
  position_ = 1;
  cursor_ = 0;
  offset_ = 0;
}

Token Lexer::getNextToken() {
  Token token;
  nextToken(token);
  return token;
}

// Repeats until a pass consumes nothing, so whitespace and comments are skipped in any
// interleaving.
void Lexer::skip() {
  const size_t size = text_.size();
  for (;;) {
    const size_t start = cursor_;
    while (cursor_ < size && isWhiteSpace(static_cast<unsigned char>(text_[cursor_]))) {
      if (text_[cursor_] == '\n') {
        ++line_;
        position_ = 1;
      } else {
        ++position_;
      }
      ++cursor_;
      ++offset_;
    }
    // A lone '/' is an error. The bad value is the following character, or empty when the slash
    // ends the text.
    if (cursor_ < size && text_[cursor_] == '/') {
      advance(1);
      if (cursor_ >= size || text_[cursor_] != '/') {
        const std::string bad = cursor_ < size ? characterAt(text_, cursor_) : std::string();
        throwAtLine(errors::kErrorKeywordExpectedInScript, VQSC_LEXER_LOCATION(kErrorKeywordExpectedInScript), line_,
                    position_, [&](vqerr::ElaborationWriter w) {
                      w.addUsageString(kUsageBadValue, bad.c_str()).addUsageString(kUsagePossibleKeywords, "/");
                    });
      }
      // The comment runs to the next newline, or to the end of the text when there is none.
      const void* found = std::memchr(text_.data() + cursor_, '\n', size - cursor_);
      const size_t lineEnd = found ? static_cast<size_t>(static_cast<const char*>(found) - text_.data()) : size;
      advance(lineEnd - cursor_);
      // The newline itself is consumed here, raising line_ and resetting position_ to 1, as the
      // whitespace loop does.
      if (cursor_ < size) {
        ++cursor_;
        ++offset_;
        ++line_;
        position_ = 1;
      }
    }
    if (cursor_ == start) return;
  }
}

void Lexer::nextToken(Token& token) {
  skip();
  token.value = 0;
  // Taken after skipping, so the token records where it starts.
  token.line = line_;
  token.position = position_;
  if (cursor_ >= text_.size()) {
    token.type = kTokenEndOfScript;
    token.text.clear();
    return;
  }
  const char c = text_[cursor_];
  // '/' never gets here, because skip has already consumed it as a comment or thrown.
  if (c == '(' || c == ')' || c == ',') {
    token.type = c == '(' ? kTokenOpenParenthesis : c == ')' ? kTokenCloseParenthesis : kTokenComma;
    token.text.assign(1, c);
    advance(1);
    return;
  }
  size_t end = cursor_;
  while (end < text_.size()) {
    const auto byte = static_cast<unsigned char>(text_[end]);
    if (isWordCharacter(byte)) {
      ++end;
    } else if (isSeparator(byte)) {
      break;
    } else {
      // The position thrown is the word's start, while the character reported is the offending
      // byte found later in the word.
      const std::string bad = characterAt(text_, end);
      throwAtLine(errors::kErrorScriptHasInvalidCharacter, VQSC_LEXER_LOCATION(kErrorScriptHasInvalidCharacter), line_,
                  position_, [&](vqerr::ElaborationWriter w) { w.addUsageString(kUsageBadValue, bad.c_str()); });
    }
  }
  // Never empty here: every other starting byte was consumed by skip, handled as punctuation, or
  // made the scan throw. This makes word.front() in classify safe.
  const std::string_view word(text_.data() + cursor_, end - cursor_);
  token.text.assign(word);
  classify(word, token);
  // Advanced only after classify, so errors raised there still point at the token's start.
  advance(word.size());
}

void Lexer::classify(std::string_view word, Token& token) const {
  if (matchKeyword(kLeadingKeywords, word, token) ||
      matchName(configuration_.markerNameMap, word, kTokenMarker, token) ||
      matchName(configuration_.scriptTriggerNameMap, word, kTokenScriptTrigger, token) ||
      matchKeyword(kTrailingKeywords, word, token)) {
    return;
  }
  // A number, read from its last digit to its first; a word that starts with
  // a letter is a name whatever follows. Exact in 64 bits: once the place
  // weight is above the largest integer, any further non-zero digit is too.
  const bool startsWithLetter = !isDigit(static_cast<unsigned char>(word.front()));
  uint64_t sum = 0;
  uint64_t weight = 1;
  for (size_t i = word.size(); i-- > 0;) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (!isDigit(byte)) {
      // A letter-led word stops at its first non-digit from the right. For example, "wave12" reads
      // 2 and 1, then breaks at 'e', and that sum is discarded.
      if (startsWithLetter) break;
      // A digit-led word containing a letter, such as "12ab", is an invalid identifier.
      throwAtLine(errors::kErrorScriptHasInvalidIdentifier, VQSC_LEXER_LOCATION(kErrorScriptHasInvalidIdentifier),
                  line_, position_, [&](vqerr::ElaborationWriter w) {
                    w.addUsageString("kUsageTypeInvalidIdentifier", token.text.c_str());
                  });
    }
    const uint64_t digit = byte - '0';
    // Zero digits add nothing, so leading zeros are harmless: "00000000000012" reads as 12.
    // "2147483648" reaches a sum one above the maximum at its leftmost digit and fails.
    if (digit != 0) sum = weight > static_cast<uint64_t>(kMaxInteger) ? sum + weight : sum + digit * weight;
    if (sum > static_cast<uint64_t>(kMaxInteger)) {
      // A letter-led word whose trailing digits overflow is still an identifier.
      if (startsWithLetter) break;
      throwAtLine(errors::kErrorIntegerExpectedInScript, VQSC_LEXER_LOCATION(kErrorIntegerExpectedInScript), line_,
                  position_, [&](vqerr::ElaborationWriter w) {
                    w.addUsageString(kUsageBadValue, token.text.c_str())
                        .addUsageInt32("kUsageTypeMinValue", 0)
                        .addUsageDouble("kUsageTypeMaxValue", kMaxInteger);
                  });
    }
    // The weight stops growing at 10^10, the first power above the maximum, so digit * weight and
    // the sums stay well inside 64 bits.
    if (weight <= static_cast<uint64_t>(kMaxInteger)) weight *= 10;
  }
  if (startsWithLetter) {
    token.type = kTokenIdentifier;
    token.value = 0;
    return;
  }
  token.type = kTokenInteger;
  // The sum has been kept at or below kMaxInteger, so this cast is exact.
  token.value = static_cast<int32_t>(sum);
}

}  // namespace vqwfmscriptcompiler
