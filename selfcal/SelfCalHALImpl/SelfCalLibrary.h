// The calibration library that does self-test and self-calibration: a
// shared library chosen by the device's product identifier, opened once per
// path for the whole process (RTLD_NOW | RTLD_GLOBAL), and the run-time
// engine that it needs, whose functions appear in the global scope once the
// library is open. The engine is loaded at most once per process; it may
// call back to close every opened library, after which the next use of a
// path opens it again.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// A counted engine string, handed out by handle (pointer to pointer). It is
// the engine's C type, declared here under the engine's own name and scope,
// so that the calibration entries are called through the very type they are
// defined with.
struct LStr {
  int32_t cnt;
  char str[1];
};

namespace selfcalhal {

using LStr = ::LStr;
using LStrHandle = LStr**;

// The six entry points of a calibration library, in table order: (name,
// operation, result and parameter list).
#define VQ_SELFCAL_ENTRIES(X)                                                                                     \
  X("vqTRX2Cal_IntermediateSelfTestDevice", IntermediateSelfTestDevice, (const char* resource, int32_t* result, \
                                                                         selfcalhal::LStrHandle* message),       \
    (resource, result, message))                                                                                 \
  X("vqTRX2Cal_SelfCalibrate", SelfCalibrate, (const char* resource, const char* options), (resource, options))  \
  X("vqTRX2Cal_StandaloneSelfCalibrate", StandaloneSelfCalibrate, (const char* resource, const char* options),   \
    (resource, options))                                                                                         \
  X("vqTRX2Cal_ANLZSelfCalibrateRange", ANLZSelfCalibrateRange,                                                  \
    (const char* resource, const char* options, int64_t steps, double a, double b, double c, double d),          \
    (resource, options, steps, a, b, c, d))                                                                      \
  X("vqTRX2Cal_GENRSelfCalibrateRange", GENRSelfCalibrateRange,                                                  \
    (const char* resource, const char* options, int64_t steps, double a, double b, double c, double d),          \
    (resource, options, steps, a, b, c, d))                                                                      \
  X("TBDLLStatus", TBDLLStatus, (char* buffer, int32_t size, void* reserved), (buffer, size, reserved))

}  // namespace selfcalhal

namespace codegen::trx2selfcaltbdll {

// Every call forwards its arguments to the entry unchanged; callers ask the
// paired has-operation first.
class SelfCalHALInterface {
 public:
  virtual ~SelfCalHALInterface() = default;
#define VQ_SELFCAL_DECLARE(name, op, params, args) \
  virtual bool has##op() const = 0;                \
  virtual int32_t op params const = 0;
  VQ_SELFCAL_ENTRIES(VQ_SELFCAL_DECLARE)
#undef VQ_SELFCAL_DECLARE
};

class SelfCalHAL final : public SelfCalHALInterface {
 public:
#define VQ_SELFCAL_DEFINE(name, op, params, args)          \
  using op##Entry = int32_t(*) params;                     \
  bool has##op() const override { return op##_ != nullptr; } \
  int32_t op params const override { return op##_ args; }  \
  op##Entry op##_ = nullptr;
  VQ_SELFCAL_ENTRIES(VQ_SELFCAL_DEFINE)
#undef VQ_SELFCAL_DEFINE
};

}  // namespace codegen::trx2selfcaltbdll

namespace selfcalhal {

// An opened library: its handle and the load it belongs to (a clean-up by
// the engine starts a new one, and handles of earlier loads are closed).
struct LoadedLibrary {
  void* handle = nullptr;
  uint64_t generation = 0;
};

// Builds the map of opened libraries (loadedLibraries, empty) when it does
// not exist yet. The process-wide task queue is built after it, so that at
// tear-down the queue is stopped first; the map then frees its entries without closing
// the libraries and, at an unload (not at the process's end), withdraws the
// clean-up's registrations with the engine.
void buildLibraryTable();
// Opens the library or takes it from the map of opened ones; on a first
// open, finds the engine and registers the clean-up with it. Failures are
// status exceptions: -52005 from the loader, -52003 from the engine. A
// library opened but not entered for want of memory stays open.
LoadedLibrary loadLibrary(const std::string& path);
// False once the engine's clean-up closed that load.
bool stillLoaded(const LoadedLibrary& library) noexcept;
// The entry table of an opened library; a missing entry stays null.
std::unique_ptr<codegen::trx2selfcaltbdll::SelfCalHAL> buildEntryTable(void* handle);
// An engine function by name (versioned when the engine asks for it),
// loading the engine first; `unversioned` tells how it was found. -52003
// when it cannot be found.
void* getCompatibleFuncPtr(bool& unversioned, const char* name);
// The engine's clean-up: closes every opened library (they leave the table)
// and the engine's handle, the latter only the first time.
int32_t closeLoadedLibraries(void* unused);
// Releases an engine handle; -52003 without the engine's dispose function.
void disposeEngineHandle(void* handle);
// The text of a counted engine string: up to its NUL, never past its count,
// since the characters after the count are not the string's (a count of 0 or
// less is empty).
std::string textOf(LStrHandle handle);

}  // namespace selfcalhal
