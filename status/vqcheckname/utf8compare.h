// Case-insensitive ordering of UTF-8 names: both texts are compared code point
// by code point after full Unicode case folding, restricted to the Latin,
// Latin Extended Additional, Roman numeral, circled letter, ligature and
// fullwidth letter ranges; every other code point stands for itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/vqcheckname/casefold_table.h"

namespace vqcheckname {

// Folds one code point through the given ranges into one to three code
// points; returns how many were written. Outside the ranges it is itself.
int32_t foldCaseByRanges(const casefold::Range* ranges, size_t rangeCount, uint32_t codePoint,
                         uint32_t out[casefold::kMaxFoldWidth]) noexcept;

// foldCaseByRanges over the library's table.
int32_t foldCase(uint32_t codePoint, uint32_t out[casefold::kMaxFoldWidth]) noexcept;

// -1, 0 or 1 by the first differing folded code point (unsigned); a text that
// is a folded prefix of the other orders first. Texts of identical bytes
// compare equal without decoding. A sequence that the end of its range cuts
// short ends that text.
int32_t compareUtf8CaseInsensitive(const char* firstBegin, const char* firstEnd, const char* secondBegin,
                                   const char* secondEnd) noexcept;

}  // namespace vqcheckname
