// Shared pieces of the standard-directory units.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "status/errors/Status.h"
#include "status/vqsysq/vqsysq.h"

namespace vqsysq::detail {

// One member of the "vqsysq_debug" elaboration: a text, or an unsigned number
// when text is null.
struct DebugMember {
  const char* name;
  const char* text;
  uint64_t number = 0;
};

inline constexpr int kNoErrno = -1;

// Sets code at the site and, when that took effect, appends "internal_error"
// {"api": "errno", "code", "string"} (unless errnoValue is kNoErrno) and
// "vqsysq_debug" {"desc": description, members...}.
void reportFailure(vqerr::Status& status, int32_t code, const vqerr::ErrorLocation* location, int errnoValue,
                   const char* description, std::initializer_list<DebugMember> members = {}) noexcept;

// The platform's location of a fixed system path into out.
void locate(const char* fixedPath, Text& out, vqerr::Status& status) noexcept;

// Throws the status as a vqerr::Exception when it holds an error.
void throwIfError(vqerr::Status& status);

}  // namespace vqsysq::detail

#define VQSYSQ_LOCATION(constantName) VQERR_LOCATION_OF(constantName, "internal_sdi_hal24u")
// The sites whose line the error translator and hosts know keep that line
// whatever the layout of the source.
#define VQSYSQ_LOCATION_AT(constantName, lineNumber)                                          \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                           \
    static constexpr ::vqerr::ErrorLocation location_{__FILE__, (lineNumber), "internal_sdi_hal24u", \
                                                      #constantName};                         \
    return &location_;                                                                        \
  }())
