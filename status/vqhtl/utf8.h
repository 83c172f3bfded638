// UTF-8 decoding: a fast decoder without validation, for text that has been
// validated already, and a checked decoder that validates one sequence.
#pragma once
#include <cstdint>

namespace vqhtl {

// Result codes of decodeUtf8Checked.
enum : int {
  kUtf8Ok = 0,
  kUtf8Truncated = 1,         // no input, or the input ends inside the sequence
  kUtf8InvalidLead = 2,       // a continuation byte or 11111xxx as lead byte
  kUtf8BadContinuation = 3,   // an announced continuation byte is not 10xxxxxx
  kUtf8Overlong = 4,          // more bytes than the code point needs
  kUtf8OutOfRange = 5,        // a surrogate, or above U+10FFFF
};

// Decodes the sequence at *cursor and moves the cursor past it. A lead byte
// 110xxxxx announces one continuation byte, 1110xxxx two, 11110xxx three;
// each contributes its low 6 bits whatever it is (a NUL too), and the
// cursor always moves by the announced length. Any other byte is the code
// point by itself. For text that decodeUtf8Checked has accepted.
uint32_t decodeUtf8(const char** cursor) noexcept;

// The same within [*cursor, end): nothing is read at or beyond end. A
// sequence cut short by end yields the bits read so far (the missing ones
// zero) and the cursor stops at end. A cursor at or beyond end gives 0 and
// stays where it is.
uint32_t decodeUtf8(const char** cursor, const char* end) noexcept;

// Validates and decodes one sequence in [*cursor, end). Returns kUtf8Ok with
// the code point stored in *codePoint and the cursor moved past the
// sequence, or one of the error codes with the cursor unchanged. The lead
// byte is read first, also at end, so the range must be followed by a
// readable byte (such as a terminating NUL): an invalid lead byte there is
// kUtf8InvalidLead, any other kUtf8Truncated. Nothing beyond end is read.
int decodeUtf8Checked(const char** cursor, const char* end, uint32_t* codePoint) noexcept;

}  // namespace vqhtl
