// The self-calibration session of one device: turns each self-test or
// self-calibration request into one call of the device's calibration
// library, with the option text that the library expects
// ("bitfileName:B,LO:L,BB:X,refClock:R,iqRate:Q," with the optional pieces
// left out when empty).
//
// Calls on one session are serialised: they share the library set-up, the
// entry table and the runner, whose result cells hold one call's result at a
// time. The lock is held only on the caller's thread, around the set-up and
// the wait for the library call; the call itself runs on a worker that
// never takes it, and other sessions are not affected.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"
#include "selfcal/SelfCalHALImpl/SelfCalThreaded.h"
#include "status/errors/Status.h"

namespace selfcalhal {

class SelfCalHALInterface {
 public:
  virtual ~SelfCalHALInterface() = default;
  virtual void intermediateSelfTestDevice(vqerr::Status* status) = 0;
  virtual int32_t selfCalibrate(const std::string& refClock) = 0;
  virtual int32_t standaloneSelfCalibrate() = 0;
  virtual int32_t ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                          double a, double b, double c, double d, double iqRate) = 0;
  virtual int32_t GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                          double a, double b, double c, double d, double iqRate) = 0;
};

class SelfCalHALSession final : public SelfCalHALInterface {
 public:
  SelfCalHALSession(std::string resourceName, std::string bitfileName, std::string loResourceName,
                    std::string libraryPath);
  ~SelfCalHALSession() override;

  void intermediateSelfTestDevice(vqerr::Status* status) override;
  int32_t selfCalibrate(const std::string& refClock) override;
  int32_t standaloneSelfCalibrate() override;
  int32_t ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;
  int32_t GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool useIqRate,
                                  double a, double b, double c, double d, double iqRate) override;

  std::string buildOptionText(const std::string& refClock) const;
  std::string buildRangeOptionText(const std::string& refClock, bool useIqRate, double iqRate) const;

 private:
  // Opens the library (again, after the engine closed it), builds the entry
  // table and the runner; the first runner of a load asks the library's
  // status entry once.
  SelfCalThreaded& getRunner();
  // Sets up and makes one runner call under the session's lock; the result
  // is checked by the caller once the lock is released.
  template <class Call>
  int32_t serialised(Call&& call);

  std::string resourceName_;
  std::string bitfileName_;
  std::string loResourceName_;
  std::string libraryPath_;
  std::string basebandName_;
  LoadedLibrary library_;
  std::shared_ptr<codegen::trx2selfcaltbdll::SelfCalHAL> entries_;
  std::unique_ptr<SelfCalThreaded> runner_;
  std::mutex calls_;
};

}  // namespace selfcalhal
