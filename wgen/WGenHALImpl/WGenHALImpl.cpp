// The exported wgen_ family: a null status does nothing; the required
// pointers are checked before the handle is converted; one call on the
// generation session; failures are merged into the caller's status.
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_wgen.h"
#include "wgen/WGenHALImpl/WGenHALSession.h"

// wgen_getTraits fills the exported record by copying a whole HWTraits, so the two sizes must be
// equal.
static_assert(sizeof(wgen_Traits) == sizeof(vqwgen::HWTraits));
// Ties the exported DMA settings record's size to the engine's type of the same name.
static_assert(sizeof(wgen_HostDMABufferSettings) == sizeof(vqwgen::HostDMABufferSettings));

namespace wgenhal {

namespace {

// Location reported for any null required pointer; it names the shared error-handling unit, not
// this file.
const vqerr::ErrorLocation kRequiredPointerLocation{"HALUtilities/ErrorHandling", 134, "vq8217hal",
                                                    "vqapalerr_invalidParameter"};
// Location used by wgen_open when the handle slot is null or already filled.
const vqerr::ErrorLocation kOpenLocation{"WGenHALImpl/WGenHALImpl", 28, "vq8217hal", "vqapalerr_invalidParameter"};

// Every pointer given must be non-null.
template <class... Pointers>
void require(const Pointers*... pointers) {
  // A fold over ||: true if any pointer given is null; with no pointers it is false and the check
  // passes.
  const bool missing = ((pointers == nullptr) || ...);
  if (missing) {
    vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kRequiredPointerLocation);
  }
}

// A script or waveform name that the session takes as text: a null one
// fails as the text is built (-52003, the boundary's code for a failure
// other than a status), after the handle was converted.
void requireText(const char* name) {
  // Callers run this after session(handle), so an unconvertible handle is reported before a null
  // name.
  if (name == nullptr) {
    throw std::invalid_argument("null name");
  }
}

// Every exported call reaches its session through this conversion of the opaque handle.
WGenHALInterface& session(void* handle) { return *vq8217hal::wgenSessionFromHandle(handle); }

template <class Call>
void guarded(vq8217hal_Status* status, Call&& call) {
  // The exported status type is reinterpreted as vqerr::Status, so the two must share one layout.
  vqerr::boundary::callStatus(reinterpret_cast<vqerr::Status*>(status), std::forward<Call>(call));
}

}  // namespace

}  // namespace wgenhal

using wgenhal::guarded;
using wgenhal::require;
using wgenhal::requireText;
using wgenhal::session;
using wgenhal::WGenHALInterface;

extern "C" {

// The first argument is ignored; object becomes the session behind the new handle stored in
// *handle.
VQWGEN_API void wgen_open(void* /*reserved*/, void* object, void** handle, vq8217hal_Status* status) {
  guarded(status, [&] {
    // The slot must exist and hold null, so an already-filled handle is not overwritten.
    if (handle == nullptr || *handle != nullptr) {
      vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &wgenhal::kOpenLocation);
    }
    *handle = vq8217hal::wgenHandleFromSession(nullptr, static_cast<wgenhal::WGenHALInterface*>(object));
  });
}

VQWGEN_API void wgen_close(void* handle, vq8217hal_Status* /*status*/) {
  // Close takes no status: the release runs under callQuietly, so nothing reports into a caller's
  // status.
  vqerr::boundary::callQuietly([&] { vq8217hal::wgenCloseHandle(handle); });
}

VQWGEN_API void wgen_getTraits(void* handle, wgen_Traits* traits, uint8_t refresh, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(traits);
    // Read into a zeroed local and copied out whole, so traits is written only after the session
    // call returned without throwing.
    vqwgen::HWTraits read{};
    // Any non-zero refresh becomes true.
    session(handle).getTraits(read, refresh != 0);
    std::memcpy(traits, &read, sizeof read);
  });
}

VQWGEN_API void wgen_getMaximumWaveformSizeInSamples(void* handle, int32_t* samples, vq8217hal_Status* status) {
  guarded(status, [&] {
    // require runs before the handle is converted, so a null output reports invalid parameter even
    // for a bad handle.
    require(samples);
    *samples = session(handle).getMaximumWaveformSizeInSamples();
  });
}

VQWGEN_API void wgen_getMaximumNumberOfWaveforms(void* handle, int32_t* count, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(count);
    *count = session(handle).getMaximumNumberOfWaveforms();
  });
}

VQWGEN_API void wgen_deployStreamingWaveformName(void* handle, const char* name, vq8217hal_Status* status) {
  guarded(status, [&] {
    // Here the name is checked before the handle conversion, unlike wgen_isStreamingWaveform and
    // the names-by-script query.
    require(name);
    session(handle).deployStreamingWaveformName(name);
  });
}

VQWGEN_API void wgen_initiate(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).initiate(); });
}

VQWGEN_API void wgen_resetHwState(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).resetHwState(); });
}

VQWGEN_API void wgen_abort(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).abort(); });
}

VQWGEN_API void wgen_allocateWaveform(void* handle, const char* name, uint32_t samples, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).allocateWaveform(name, samples);
  });
}

VQWGEN_API void wgen_isGenerationDone(void* handle, int32_t* done, vq8217hal_Status* status) {
  guarded(status, [&] {
    // The session's bool comes out as exactly 1 or 0.
    require(done);
    *done = session(handle).isGenerationDone() ? 1 : 0;
  });
}

VQWGEN_API void wgen_checkGenerationStatus(void* handle, int32_t* done, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(done);
    *done = session(handle).checkGenerationStatus() ? 1 : 0;
  });
}

VQWGEN_API void wgen_clearAllWaveforms(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).clearAllWaveforms(); });
}

VQWGEN_API void wgen_clearAllScripts(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).clearAllScripts(); });
}

VQWGEN_API void wgen_clearWaveform(void* handle, const char* name, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).clearWaveform(name);
  });
}

VQWGEN_API void wgen_selectActiveScript(void* handle, const char* name, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).selectActiveScript(name);
  });
}

VQWGEN_API void wgen_writeScript(void* handle, const char* script, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(script);
    session(handle).writeScript(script);
  });
}

VQWGEN_API void wgen_writeScriptAndAddMarkers(void* handle, const char* script, const char* waveformNames,
                                              const char* markerNames, const uint32_t* counts,
                                              const uint32_t* positions, vq8217hal_Status* status) {
  guarded(status, [&] {
    // Only the script text is required; the session splits a null name list into no names and
    // checks counts and positions only as far as it reads them.
    require(script);
    session(handle).writeScriptAndAddMarkers(script, waveformNames, markerNames, counts, positions);
  });
}

VQWGEN_API void wgen_deleteScript(void* handle, const char* name, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).deleteScript(name);
  });
}

VQWGEN_API void wgen_writeArbWaveformDouble(void* handle, const char* name, int32_t samples, const double* i,
                                            const double* q, int32_t timeoutMs, double scale,
                                            vq8217hal_Status* status) {
  guarded(status, [&] {
    // Only the name is checked; a null i reaches the session, which refuses it where the first
    // sample would be read, and q is passed as it stands.
    require(name);
    session(handle).writeArbWaveformDouble(name, samples, i, q, timeoutMs, scale);
  });
}

VQWGEN_API void wgen_writeArbWaveformFloat(void* handle, const char* name, int32_t samples, const float* i,
                                           const float* q, int32_t timeoutMs, double scale,
                                           vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).writeArbWaveformFloat(name, samples, i, q, timeoutMs, scale);
  });
}

VQWGEN_API void wgen_writeArbWaveformComplexF64(void* handle, const char* name, int32_t samples, const double* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    // As with the separate arrays, a null iq passes here and is refused by the session at the
    // first read.
    session(handle).writeArbWaveformComplexF64(name, samples, iq, timeoutMs, scale);
  });
}

VQWGEN_API void wgen_writeArbWaveformComplexF32(void* handle, const char* name, int32_t samples, const float* iq,
                                                int32_t timeoutMs, double scale, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).writeArbWaveformComplexF32(name, samples, iq, timeoutMs, scale);
  });
}

VQWGEN_API void wgen_writeArbWaveformComplexI16(void* handle, const char* name, int32_t samples, const int16_t* iq,
                                                int32_t timeoutMs, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).writeArbWaveformComplexI16(name, samples, iq, timeoutMs);
  });
}

VQWGEN_API void wgen_isStreamingWaveform(void* handle, const char* name, int32_t* streaming,
                                         vq8217hal_Status* status) {
  guarded(status, [&] {
    // The order matters: a null output pointer gives invalid parameter before the handle is
    // converted, a null name fails only after it.
    require(streaming);
    WGenHALInterface& generation = session(handle);
    requireText(name);
    *streaming = generation.isStreamingWaveform(name) ? 1 : 0;
  });
}

VQWGEN_API void wgen_readStreamingWaveformSpaceAvailableInSamples(void* handle, uint64_t* samples,
                                                                  vq8217hal_Status* status) {
  guarded(status, [&] {
    require(samples);
    *samples = session(handle).readStreamingWaveformSpaceAvailableInSamples();
  });
}

VQWGEN_API void wgen_getNumberOfScripts(void* handle, int32_t* count, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(count);
    *count = session(handle).getNumberOfScripts();
  });
}

VQWGEN_API void wgen_setArbWaveformNextWritePosition(void* handle, const char* name, int32_t relativeTo,
                                                     int32_t offset, vq8217hal_Status* status) {
  guarded(status, [&] {
    require(name);
    session(handle).setArbWaveformNextWritePosition(name, relativeTo, offset);
  });
}

VQWGEN_API void wgen_commitHostDMABufferSettings(void* handle, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).commitHostDMABufferSettings(); });
}

VQWGEN_API void wgen_deployHostDMABufferSettings(void* handle, const wgen_HostDMABufferSettings* settings,
                                                 vq8217hal_Status* status) {
  guarded(status, [&] {
    require(settings);
    // The exported record is copied field by field into the engine's type, in the order depth,
    // property, chunk limit.
    session(handle).deployHostDMABufferSettings({settings->fifoDepthInElements, settings->fifoProperty4,
                                                 settings->chunkLimit});
  });
}

VQWGEN_API void wgen_getWaveformNamesWithScriptName(void* handle, const char* name, char* buffer, int32_t size,
                                                    int32_t* required, vq8217hal_Status* status) {
  // buffer, size and required pass unchecked; the only check here is on the name, after the handle
  // is converted.
  guarded(status, [&] {
    WGenHALInterface& generation = session(handle);
    requireText(name);  // the script table answers a missing required size itself
    generation.getWaveformNamesWithScriptName(name, buffer, size, required);
  });
}

VQWGEN_API void wgen_getWaveformNamesAndActiveScriptName(void* handle, char* names, int32_t namesSize,
                                                         int32_t* namesRequired, char* script, uint32_t scriptSize,
                                                         int32_t* scriptRequired, vq8217hal_Status* status) {
  // No pointer is checked here; all six outputs go to the session as given.
  guarded(status, [&] {
    // The script table answers a missing required size where it would write one.
    session(handle).getWaveformNamesAndActiveScriptName(names, namesSize, namesRequired, script, scriptSize,
                                                        scriptRequired);
  });
}

// The depth is passed unchecked, 0 included.
VQWGEN_API void wgen_deployPrimingDepth(void* handle, uint32_t depth, vq8217hal_Status* status) {
  guarded(status, [&] { session(handle).deployPrimingDepth(depth); });
}

}  // extern "C"
