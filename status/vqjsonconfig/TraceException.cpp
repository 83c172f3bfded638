/*
 * Traces the exception being handled by rethrowing it into typed handlers: a status exception as
 * verdict, code and JSON text, another standard exception as its demangled type and what() text,
 * anything else as of unknown type. Only the standard-exception path checks the trace threshold
 * itself.
 */
#include "status/vqjsonconfig/TraceException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"

namespace vqjsonconfig {
namespace {

const char* verdict(int32_t code) noexcept {
  if (code < 0) return "FAIL";
  return code == 0 ? "PASS" : "WARN";
}

void traceStandard(const std::exception& error, int32_t level) noexcept {
  if (sdihal::nVQAPAL000::traceLevelThreshold > level) {
    return;
  }
  int result = 0;
  char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &result);
  const char* name = result == 0 && demangled != nullptr ? demangled : "std::exception";
  VQ_TRACE(level, "Caught exception of type <%s> with what() returning \"%s\"", name,
           error.what());
  std::free(demangled);
}

}  // namespace

void traceCurrentException(int32_t level) noexcept {
  // A bare throw with no exception in flight calls std::terminate, so this check keeps the call
  // harmless outside a catch block.
  if (!std::current_exception()) {
    return;
  }
  try {
    try {
      throw;
    } catch (const vqerr::ExceptionBase& error) {
      const char* json = error.status.json;
      VQ_TRACE(level, "Caught vqerr exception: %s(%i,%s)", verdict(error.status.code),
               error.status.code, json != nullptr ? json : "null");
    } catch (const std::exception& error) {
      traceStandard(error, level);
    }
  } catch (...) {
    VQ_TRACE(level, "Caught exception of unknown type.");
  }
}

}  // namespace vqjsonconfig
