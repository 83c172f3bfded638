// The registration table of the configuration data types. The rows of the
// parsed record classes are in one source per record family
// (ConfigDataTypeRows*.cpp); the raw-bytes classes, the in-process types and
// the test classes are here.
#include "caldata/CalDataC/InProcessTypes.h"
#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigDataTestClass.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"

namespace SdiDataServer {

namespace {

using Mapping = ConfigDataClassMapping;

template <int32_t N>
using RawBytes = CalDataC::RawBytes<static_cast<ConfigDataType>(N)>;

// The stored types that are held as raw bytes.
constexpr Mapping::ClassRow kRawBytesClasses[] = {
    Mapping::classRow<RawBytes<84>>("Gain Distribution Table Config Data.tbclass", ConfigDataType(84)),
    Mapping::classRow<RawBytes<94>>("Flatness Measure.tbclass", ConfigDataType(94)),
    Mapping::classRow<RawBytes<93>>("LO Gain Meas Data.tbclass", ConfigDataType(93)),
    Mapping::classRow<RawBytes<77>>("IQ Equalization Meas Data.tbclass", ConfigDataType(77)),
    Mapping::classRow<RawBytes<79>>("IQ Flatness Result Data.tbclass", ConfigDataType(79)),
    Mapping::classRow<RawBytes<80>>("AC Gain Meas Data.tbclass", ConfigDataType(80)),
    Mapping::classRow<RawBytes<89>>("IQ DC Offset Meas Table.tbclass", ConfigDataType(89)),
    Mapping::classRow<RawBytes<78>>("IQ Equalization Meas Result Data.tbclass", ConfigDataType(78)),
    Mapping::classRow<RawBytes<128>>("Map Data.tbclass", ConfigDataType(128)),
    Mapping::classRow<RawBytes<131>>("Gain Measurement Data V2.tbclass", ConfigDataType(131)),
    Mapping::classRow<RawBytes<132>>("Flatness Meas Data V2.tbclass", ConfigDataType(132)),
    Mapping::classRow<RawBytes<134>>("Gain Measurement Data V3.tbclass", ConfigDataType(134)),
};

// In-process types: numbers above 9999, no class name, no creator.
#define IN_PROCESS_TYPE_ROW(Name, Number) Mapping::typeRow<CalDataC::Name>(ConfigDataType(Number)),
constexpr Mapping::TypeRow kInProcessTypes[] = {
    CALDATA_IN_PROCESS_TYPES(IN_PROCESS_TYPE_ROW)
    Mapping::typeRow<SdiDataServer_test::ConfigDataTestClass>(ConfigDataType(10014)),
    Mapping::typeRow<SdiDataServer_test::ConfigDataTestClass2>(ConfigDataType(10015)),
    CALDATA_IN_PROCESS_TYPES_AFTER_TESTS(IN_PROCESS_TYPE_ROW)
};
#undef IN_PROCESS_TYPE_ROW

// The test class names, held as raw bytes.
constexpr Mapping::ClassRow kTestClasses[] = {
    Mapping::classRow<RawBytes<10014>>("ConfigDataTestClass.tbclass", ConfigDataType(10014)),
    Mapping::classRow<RawBytes<10015>>("ConfigDataTestClass2.tbclass", ConfigDataType(10015)),
};

}  // namespace

const ConfigDataClassMapping::Table& configDataTypeTable() noexcept {
  // Built on first use: the registry is made while the library loads, and
  // the parts are constant data of other sources.
  static const std::span<const Mapping::ClassRow> recordClasses[] = {
      componentsTypeRows(),
      equalizerTypeRows(),
      gainAndSynthesizerTypeRows(),
      powerAndTimingTypeRows(),
      reflectometerTypeRows(),
  };
  static const Mapping::Table table{recordClasses, kRawBytesClasses, kInProcessTypes, kTestClasses};
  return table;
}

}  // namespace SdiDataServer
