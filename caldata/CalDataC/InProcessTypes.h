// Types that the configuration data store knows by number only: they are
// made and used inside a process and never stored, so they have no stored
// form and no class name, only their type identity.
#pragma once
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// An X-macro list: each line hands a macro X a type name and a number, so one list can be expanded
// in several ways, and the expansion below declares one class per name. To add a type, add one X
// line here or in the second list, keeping the trailing backslash on every line but the last.
#define CALDATA_IN_PROCESS_TYPES(X)                                                                                 \
  X(CompositeDeviceCascadeFactory, 10011)                                                                           \
  X(DeviceTopologyInformation8415, 10008)                                                                           \
  X(DeviceTopologyInformationMcTRX, 10032)                                                                          \
  X(DeviceTopologyInformation8287, 10030)                                                                           \
  X(InternalCalibrationElementInfo, 10007)                                                                          \
  X(MultiDeviceBandedTemperatureCorrectionInfo, 10005)                                                              \
  X(MultiDeviceTemperatureCorrectionV2Info, 10027)                                                                  \
  X(ReflectometerMeasurementInfo, 10006)                                                                            \
  X(RelatedComponentKeyData, 10012)                                                                                 \
  X(RfPathSelectorData, 10001)                                                                                      \
  X(t8415MultiPortSubCascadeDataLookupData, 10009)                                                                  \
  X(TemperatureSensorInfo, 10003)                                                                                   \
  X(BandedTemperatureCorrectionInfo, 10004)                                                                         \
  X(VectorOfContexts, 10002)                                                                                        \
  X(StringLiteral, 10002)                                                                                           \
  X(SparameterTableData, 10013)                                                                                     \
  X(WidebandEQDataRedirect, 10010)

// A second list of the same shape, expanded by the same declarer right after the first, so its
// types take the same class shape as the first list's. Its names share the namespace with the
// first list's, so each name must be unique across both lists, or the class is defined twice and
// the header fails to compile.
#define CALDATA_IN_PROCESS_TYPES_AFTER_TESTS(X)                                                                     \
  X(MultiLOImpairmentsData, 10016)                                                                                  \
  X(AttributeInitializationData, 10017)                                                                             \
  X(t8247LOPathSelectorData, 10018)                                                                                 \
  X(LMX2820BandedFrequencyScalingData, 10019)                                                                       \
  X(OrlimoVirtualSwitchMappingData, 10020)                                                                          \
  X(t8287LOPathSelectorData, 10021)                                                                                 \
  X(CalibrationCommandMapping, 10022)                                                                               \
  X(OverrideFilterData, 10023)                                                                                      \
  X(MultiLOGainData, 10024)                                                                                         \
  X(AccessoryPathSelectorData, 10025)                                                                               \
  X(tSMXPortGainMap, 10026)                                                                                         \
  X(t8247DirectSamplingCascadeUIDList, 10028)                                                                       \
  X(IQRoutingPolicyByFilterState, 10029)                                                                            \
  X(PulseModulationDelayData, 10031)

// Turns one list entry into an empty class deriving publicly from CalDataCNoSerialize. The number
// argument is not used here, so only the name shapes the declared type, and any change to this
// class shape applies to every type in both lists.
#define CALDATA_DECLARE_IN_PROCESS_TYPE(Name, Number) \
  class Name : public CalDataCNoSerialize {};
// Both lists are expanded inside the namespace. The declarer is undefined right after, so the
// helper macro name does not leak into files that include this header.
CALDATA_IN_PROCESS_TYPES(CALDATA_DECLARE_IN_PROCESS_TYPE)
CALDATA_IN_PROCESS_TYPES_AFTER_TESTS(CALDATA_DECLARE_IN_PROCESS_TYPE)
#undef CALDATA_DECLARE_IN_PROCESS_TYPE

}  // namespace CalDataC
