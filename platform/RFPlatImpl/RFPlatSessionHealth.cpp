// Temperatures, power, initialization status, self test and reset.
#include "platform/RFPlatImpl/RFPlatNames.h"
#include "platform/RFPlatImpl/RFPlatSession.h"

namespace rfplat {

namespace {

// getModulePowerConsumption divides the driver's integer by this, so a driver answer of 2500
// becomes 2.5.
constexpr double kMilliwattsPerWatt = 1000.0;

}  // namespace

// The driver answers a fraction. The denominator starts at 1, so an answer that writes nothing
// gives 0, and a zero denominator gives 0.0 instead of a division. Example: 4550 over 100 gives
// 45.5.
double RFPlatSession::getTemperature(const char* sensor, int32_t argument) {
  const uint32_t number = getSensorNumber(sensor);
  int32_t numerator = 0;
  int32_t denominator = 1;
  request([&](auto& kernel, auto& status) {
    kernel.getTemperature(number, static_cast<uint32_t>(argument), &numerator, &denominator, status);
  });
  return denominator == 0 ? 0.0 : static_cast<double>(numerator) / static_cast<double>(denominator);
}

double RFPlatSession::getModulePowerConsumption() {
  int32_t power = 0;
  request([&](auto& kernel, auto& status) { kernel.getModulePowerConsumption(&power, status); });
  return static_cast<double>(power) / kMilliwattsPerWatt;
}

void RFPlatSession::checkInitializationStatus(const char* part) {
  const uint32_t module = getModuleId(part);
  request([&](auto& kernel, auto& status) { kernel.checkInitializationStatus(module, status); });
}

// The component name is resolved to its descriptor's record before the request, which carries only
// that record.
void RFPlatSession::selfTest(const char* component) {
  const auto record = findComponent(component).toRecord();
  request([&](auto& kernel, auto& status) { kernel.selfTest(record, status); });
}

// Tests the session's own component, by its name, through the same look-up.
void RFPlatSession::selfTest() { selfTest(componentName_.c_str()); }

void RFPlatSession::resetDevice() {
  request([](auto& kernel, auto& status) { kernel.resetDevice(status); });
}

}  // namespace rfplat
