// What the device manager and the persistent-token generator need of the
// PXI chassis query library: whether it is loaded, sessions on it, and the
// chassis and slot of the device at a PCI address.
//
// The wrapper of the run-time loaded library implements these (or an
// adapter over it does); tests give their own.
#pragma once
#include <cstdint>
#include <memory>

namespace vqfpx {

// The attribute values that mean "not known".
inline constexpr uint32_t kPxiUnknown = 0xFFFFFFFF;

class IPxiQuerySession {
 public:
  virtual ~IPxiQuerySession() = default;
  // Whether the session still serves queries (its 32-bit query 0 answers
  // non-zero).
  virtual bool isValid() = 0;
  // Opens the PXI device item at PCI address {0, bus, device, function} and
  // reads its attributes 4096 (chassis number) and 8200 (slot number).
  // Failures are thrown.
  virtual void readLocation(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                            uint32_t& slot) = 0;
};

class IPxiQueryLibrary {
 public:
  virtual ~IPxiQueryLibrary() = default;
  virtual bool isLoaded() const = 0;
  // A new session (first argument 0); failures are thrown.
  virtual std::unique_ptr<IPxiQuerySession> openSession() = 0;
  // Reads the location of the device at that PCI function as
  // IPxiQuerySession::readLocation does, in a session of its own that is
  // closed again before this returns. Failures are thrown.
  virtual void readLocationInOwnSession(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                                        uint32_t& slot) {
    openSession()->readLocation(bus, device, function, chassis, slot);
  }
};

}  // namespace vqfpx
