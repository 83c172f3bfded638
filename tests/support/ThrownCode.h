// The code of the status exception a call throws, for tests that call the
// library's internals directly rather than through its C entries.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"

namespace vqtest {

// The code a call fails with (0 when it succeeds).
template <class Call>
int32_t codeOf(Call&& call) {
  try {
    call();
    return 0;
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  }
}

}  // namespace vqtest
