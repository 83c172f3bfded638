// A peer-to-peer session: the endpoints of one device's FPGA FIFOs as the
// device session described them (name, direction, FIFO, valid), and the
// session's own kernel proxy for the driver's peer-to-peer requests.
//
// Every operation reports into the caller's platform status, passed last,
// and returns 0 (false) when it made no kernel request. Indexed operations
// check the index and, for the source reads and the sink settings, the
// endpoint's direction first (-52005). A session whose construction failed
// has no proxy: its kernel operations report -52010 and send nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "status/vqapal/tStatus.h"

namespace sdihal {
class tInterfaceProxy_p2p;
}

namespace p2phal {

inline constexpr int32_t kReader = 1;
inline constexpr int32_t kWriter = 0;

struct Endpoint {
  std::shared_ptr<vqisl::FifoFpgaHw<short>> fifo;
  int32_t direction = kWriter;
  std::string name;
  bool valid = false;
};

class p2pHALSession {
 public:
  // Reads the endpoint description and opens the proxy on the device path
  // (null: none). Failures are left in the status; see the family's header.
  p2pHALSession(const char* devicePath, const char* endpointDescription, nVQAPALS100::tStatus& status);
  virtual ~p2pHALSession();
  p2pHALSession(const p2pHALSession&) = delete;
  p2pHALSession& operator=(const p2pHALSession&) = delete;

  uint64_t getNumEndpointsAvailable(nVQAPALS100::tStatus& status) const;
  bool isEndpointValid(uint32_t index, nVQAPALS100::tStatus& status) const;
  uint32_t getEndpointHandle(uint32_t index, nVQAPALS100::tStatus& status) const;
  void setEnabled(uint32_t index, bool enabled, nVQAPALS100::tStatus& status);
  uint64_t getEndpointSize(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getMostSamplesInSource(uint32_t index, nVQAPALS100::tStatus& status);
  bool getHasOverflowed(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getSamplesTransferred(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getSamplesInEndpoint(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getSpaceAvailableInSink(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getMostSpaceAvailableInSink(uint32_t index, nVQAPALS100::tStatus& status);
  uint64_t getSampleQuantum(uint32_t index, nVQAPALS100::tStatus& status);
  void setNumberOfSamplesToRead(uint32_t index, uint64_t count, nVQAPALS100::tStatus& status);
  void programEndpointFullnessTrigger(uint32_t index, const uint64_t& level, nVQAPALS100::tStatus& status);
  void setOnboardMemoryEnabled(bool enabled, nVQAPALS100::tStatus& status);
  void initiateSource(nVQAPALS100::tStatus& status);
  void abortSource(nVQAPALS100::tStatus& status);
  void initiateSink(nVQAPALS100::tStatus& status);
  void abortSink(nVQAPALS100::tStatus& status);
  bool checkAcquisitionStatus(nVQAPALS100::tStatus& status);
  bool checkGenerationStatus(bool& flag, nVQAPALS100::tStatus& status);
  void setNumberOfSamplesToWrite(uint64_t count, nVQAPALS100::tStatus& status);

 private:
  void readEndpoints(const char* endpointDescription, nVQAPALS100::tStatus& status);
  // The proxy, or null after reporting -52010 (or when the status already
  // holds an error).
  sdihal::tInterfaceProxy_p2p* kernel(nVQAPALS100::tStatus& status) const;
  // The proxy for an endpoint operation: the index is below the endpoint
  // count and, unless direction is negative, the endpoint has that direction.
  sdihal::tInterfaceProxy_p2p* kernelFor(uint32_t index, int32_t direction, nVQAPALS100::tStatus& status) const;

  std::vector<Endpoint> endpoints_;
  std::unique_ptr<sdihal::tInterfaceProxy_p2p> proxy_;
};

}  // namespace p2phal
