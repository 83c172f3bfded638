// Where a virtual operation sits in its class's virtual table, for tests of
// interfaces that hosts call by slot.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace vqtest {

// The slot (counted from 0) of a pointer to a virtual member function: the
// Itanium C++ ABI keeps 1 + the slot's byte offset in its first word.
template <class Member>
ptrdiff_t virtualSlot(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(ptrdiff_t));
  ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] & 1, 1) << "not virtual";
  return (words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*));
}

}  // namespace vqtest
