// Hands out 32-bit tokens (from 1, never 0) and remembers every token given;
// tokens are never given back.
#pragma once
#include <cstdint>
#include <set>

namespace reservationhal {

class TokenManager {
 public:
  // The largest token plus 1; after 0xFFFFFFFF the lowest free token. Out of
  // tokens is -1074097800 ("createToken": "Out of tokens").
  uint32_t createToken();
  bool holds(uint32_t token) const { return tokens.count(token) != 0; }
  // For tests that start from a crowded set.
  void record(uint32_t token) { tokens.insert(token); }

 private:
  std::set<uint32_t> tokens;
};

}  // namespace reservationhal
