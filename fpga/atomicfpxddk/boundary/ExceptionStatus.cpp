/*
 * Turns a caught exception into a platform status. A status exception has its code, component,
 * file and line read from its status's JSON text; every other exception kind gets a fixed code,
 * recorded with the boundary's own site.
 */
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"

#include "status/errors/jsontext.h"

namespace vqfpx {

namespace {

// Characters each fixed field can hold, one byte being kept for the terminator.
constexpr uint64_t kComponentCharacters = nVQAPALS100::tStatus::kComponentSize - 1;
constexpr uint64_t kFileCharacters = nVQAPALS100::tStatus::kFileSize - 1;

// The raw body of a string member and its length; null when it has none.
const char* memberBody(const char* json, const char* name, uint64_t* length) noexcept {
  return jsontext::getString(jsontext::findKey(json, name), nullptr, length, nullptr);
}

}  // namespace

bool copyExceptionStatus(const vqerr::Status& source, nVQAPALS100::tStatus* destination) noexcept {
  // An error already in the destination is kept: the first failure wins.
  if (destination == nullptr || source.code == 0 || destination->isError()) {
    return true;
  }
  char component[kComponentCharacters + 1] = {};
  char file[kFileCharacters + 1] = {};
  int32_t line = 0;
  if (source.json != nullptr) {
    uint64_t length = 0;
    if (const char* body = memberBody(source.json, "component", &length); body != nullptr) {
      jsontext::unescape(body, length < kComponentCharacters ? length : kComponentCharacters, component);
    }
    if (const char* body = memberBody(source.json, "file", &length); body != nullptr) {
      // The file keeps its last characters: with a 100-character limit and a body of 130, the
      // first 30 are skipped, then any leading backslashes, so that unescaping does not begin
      // inside an escape.
      if (length > kFileCharacters) {
        const char* end = body + length;
        body += length - kFileCharacters;
        while (body < end && *body == '\\') ++body;
        length = static_cast<uint64_t>(end - body);
      }
      jsontext::unescape(body, length, file);
    }
    // A missing or unreadable line gives 0.
    line = jsontext::getInt32(jsontext::findKey(source.json, "line"), 0, nullptr);
  }
  destination->setCode(source.code, component, file, static_cast<uint64_t>(line));
  return true;
}

void reportCurrentException(nVQAPALS100::tStatus* status, const BoundarySite& site) noexcept {
  nVQAPALS100::tStatus ignored;
  // Without a status the mapping still runs, into a local that is then dropped.
  nVQAPALS100::tStatus& target = status != nullptr ? *status : ignored;
  const auto record = [&](int32_t code) { target.setCode(code, site.component, site.file, site.line); };
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type; the
    // std::exception handler must stay after the more specific standard ones, which it would
    // otherwise catch.
    throw;
  } catch (const vqerr::ExceptionBase& error) {
    copyExceptionStatus(error.status, &target);
    // Recorded after the copy, so it takes effect only when the copied status left no error in
    // place.
    record(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  } catch (const std::bad_alloc&) {
    record(vqerr::vqapalerr_memoryFull);
  } catch (const std::invalid_argument&) {
    record(vqerr::vqapalerr_invalidParameter);
  } catch (const std::bad_cast&) {
    record(vqerr::jsonErrorsTypeMismatch);
  } catch (const std::system_error&) {
    record(vqerr::vqapalerr_osFault);
  } catch (const std::exception&) {
    record(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  } catch (...) {
    record(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
}

}  // namespace vqfpx
