// Where the FPGA-access kit answers a caller through a platform status, the
// exceptions that carry its failures are caught and turned into that status.
//
//   vqfpx::reportExceptions(status, {VQ_COMPONENT_NAME, kFile, __LINE__}, [&] { device.open(...); });
#pragma once
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <utility>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqapal/tStatus.h"

namespace vqfpx {

// Copies the code, the component (its first 9 characters), the file (its
// last 100, not starting inside an escape) and the line of an exception's
// status into a platform status; nothing when the code is 0 or the platform
// status already holds an error. Always true.
bool copyExceptionStatus(const vqerr::Status& source, nVQAPALS100::tStatus* destination) noexcept;

// The boundary's own source location, recorded with the codes it maps.
struct BoundarySite {
  const char* component;
  const char* file;
  uint64_t line;
};

// Maps the exception being handled (called only from a handler) into *status,
// in this order: a status exception is copied, then -52003 (which only counts
// when it carried no error); std::bad_alloc -52000; std::invalid_argument
// -52005; std::bad_cast -52004; std::system_error -52008; any other exception
// -52003. A null status drops the mapping.
void reportCurrentException(nVQAPALS100::tStatus* status, const BoundarySite& site) noexcept;

// Runs call and maps what escapes it into *status (reportCurrentException).
template <class Call>
void reportExceptions(nVQAPALS100::tStatus* status, const BoundarySite& site, Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (...) {
    reportCurrentException(status, site);
  }
}

// As reportExceptions, for a step whose failure the caller drops and goes on
// without (a device left out of a rescan, a token of the other form): running
// out of memory is not such a failure and passes on to the caller, so that
// the whole operation fails instead of completing with the step's result
// missing.
template <class Call>
void reportExceptionsButMemory(nVQAPALS100::tStatus* status, const BoundarySite& site, Call&& call) {
  bool outOfMemory = false;
  reportExceptions(status, site, [&] {
    try {
      std::forward<Call>(call)();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  });
  if (outOfMemory) throw std::bad_alloc();
}

}  // namespace vqfpx
