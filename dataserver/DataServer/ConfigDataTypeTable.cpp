// The registration table of the configuration data types: one row per
// record class. Rows are added here as data.
#include "caldata/CalDataC/InstructionScripts.h"
#include "caldata/CalDataC/Jsontext.h"
#include "caldata/CalDataC/KeyValues.h"
#include "caldata/CalDataC/RawBytes.h"
#include "caldata/CalDataC/Redirect.h"
#include "dataserver/DataServer/ConfigDataTestClass.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"

namespace SdiDataServer {

namespace {

using Mapping = ConfigDataClassMapping;

template <int32_t N>
using RawBytes = CalDataC::RawBytes<static_cast<ConfigDataType>(N)>;

// The record classes that are parsed on first use.
constexpr Mapping::ClassRow kRecordClasses[] = {
    Mapping::classRow<CalDataC::InstructionScripts>("Instruction Scripts Config Data.tbclass", ConfigDataType(18)),
    Mapping::classRow<CalDataC::KeyValues>("Key Values Config Data.tbclass", ConfigDataType(51)),
    Mapping::classRow<CalDataC::Redirect>("Redirect.tbclass", kConfigDataTypeRedirect),
    Mapping::classRow<CalDataC::Jsontext>("JsonText Config Data.tbclass", ConfigDataType(103)),
};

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
constexpr Mapping::TypeRow kInProcessTypes[] = {
    Mapping::typeRow<SdiDataServer_test::ConfigDataTestClass>(ConfigDataType(10014)),
    Mapping::typeRow<SdiDataServer_test::ConfigDataTestClass2>(ConfigDataType(10015)),
};

// The test class names, held as raw bytes.
constexpr Mapping::ClassRow kTestClasses[] = {
    Mapping::classRow<RawBytes<10014>>("ConfigDataTestClass.tbclass", ConfigDataType(10014)),
    Mapping::classRow<RawBytes<10015>>("ConfigDataTestClass2.tbclass", ConfigDataType(10015)),
};

constexpr Mapping::Table kTable{kRecordClasses, kRawBytesClasses, kInProcessTypes, kTestClasses};

}  // namespace

const ConfigDataClassMapping::Table& configDataTypeTable() noexcept { return kTable; }

}  // namespace SdiDataServer
