// The registration table of the configuration data types. The rows of the
// parsed record classes are in one source per record family
// (ConfigDataTypeRows*.cpp) and are registered in the order given here; the
// raw-bytes classes, the in-process types and the test classes are here.
#include <array>
#include <cstring>
#include <iterator>

#include "caldata/CalDataC/InProcessTypes.h"
#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigDataTestClass.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"

namespace SdiDataServer {

namespace {

using Mapping = ConfigDataClassMapping;

// Turns an integer into the RawBytes type for that record-type number, e.g. RawBytes<84> is
// CalDataC::RawBytes<ConfigDataType(84)>, so each raw-bytes row gets a type of its own. The
// template argument and the row's ConfigDataType must name the same number; every row below
// repeats it.
template <int32_t N>
using RawBytes = CalDataC::RawBytes<static_cast<ConfigDataType>(N)>;

// The class names of the parsed record classes in the order of their
// registration; the rows themselves live with their families.
constexpr const char* kRecordClassOrder[] = {
    "Absolute Reflectometer Cal Coefficients.tbclass",
    "Absolute Reflectometer Cal Config Data.tbclass",
    "Absolute Reflectometer Cal Meas Data.tbclass",
    "ADC Input Buffer Current Data.tbclass",
    "ADC Predistortion Meas Data.tbclass",
    "Basecard Cal Data.tbclass",
    "Calibration Info.tbclass",
    "Cal Procedure Data.tbclass",
    "Cascade Factory Data.tbclass",
    "Component Class ID Data.tbclass",
    "Component Factory Config Data.tbclass",
    "Common Mode DAC Config Data.tbclass",
    "Common Mode IQ In Config Data.tbclass",
    "Common Mode IQ Out Config Data.tbclass",
    "DAC38j84 Component Config Data.tbclass",
    "Digital Potentiometer Common Mode Element Config Data.tbclass",
    "DMM Cal Data.tbclass",
    "DMM Config Data.tbclass",
    "DMM UID Table Config Data.tbclass",
    "Eq Creation Parameters.tbclass",
    "EQ Filter Map Config Table.tbclass",
    "Filter Band Info Data.tbclass",
    "Filter Element Config Data.tbclass",
    "Filter Gain At Offset.tbclass",
    "Frequency Settling Config Data.tbclass",
    "Gain Config Data.tbclass",
    "Gain Meas Table Data.tbclass",
    "Gain States Data Distribution Table.tbclass",
    "Gain States Definition Config Data.tbclass",
    "GenericDSA.tbclass",
    "HMC703 Settings Config Data.tbclass",
    "IF Offsets Map Config Table Data.tbclass",
    "Instruction Scripts Config Data.tbclass",
    "IQ AC Gain Cal Data.tbclass",
    "IQ ADC Input Buffer Meas Data.tbclass",
    "IQ Config Policy Data.tbclass",
    "IQ Common Mode Cal Data.tbclass",
    "IQ DC Offset Cal Data.tbclass",
    "IQ Gain Config Data.tbclass",
    "IQ Impairments Config Table.tbclass",
    "IQ Impdeance Cal Data.tbclass",
    "IQ In Vertical Range Config Data.tbclass",
    "IQ Out Vertical Range Config Data.tbclass",
    "IQ WB Eq Cal Data.tbclass",
    "JsonText Config Data.tbclass",
    "Key Values Config Data.tbclass",
    "Leakage Config Table Data.tbclass",
    "Leakage Meas Table Data.tbclass",
    "LF Flatness Meas Data.tbclass",
    "LMX2592 Config Table.tbclass",
    "LO Gain Config Data.tbclass",
    "LO In Power Config Data.tbclass",
    "LO In Power System Cal Data.tbclass",
    "LO Out Meas Data.tbclass",
    "LO Path Selector Config Data.tbclass",
    "LO Power Sensor Meas Data.tbclass",
    "LTC5587 Config Data.tbclass",
    "Mismatch Config Table.tbclass",
    "Mixer Element Config Data.tbclass",
    "vq8277 DDS DLL Settings Config Data.tbclass",
    "vq8277 DDS DLL Temperature Config Data.tbclass",
    "vq8277 Frequency Plan Config Data.tbclass",
    "RF In Out Path Selector Data.tbclass",
    "vqTRX Group B Basecard Config Data.tbclass",
    "Power Constraints Data.tbclass",
    "Power Detector Config Data.tbclass",
    "Power Detector Dynamic Data.tbclass",
    "Power Detector Static Data.tbclass",
    "Power Sensor Gain Config Data.tbclass",
    "Redirect.tbclass",
    "Receiver Mismatch Collect Config Data.tbclass",
    "Receiver Mismatch Meas Table.tbclass",
    "Ref Clock Meas Data.tbclass",
    "Reflectometer Gain Cal Coefficients.tbclass",
    "Reflectometer Gain Cal Config Data.tbclass",
    "Reflectometer Gain Cal Meas Data.tbclass",
    "Related Component Data.tbclass",
    "Related Components Tree Data.tbclass",
    "Relative Reflectometer Cal Coefficients.tbclass",
    "Relative Reflectometer Cal Config Data.tbclass",
    "Relative Reflectometer Cal Meas Data.tbclass",
    "RF Flatness Config Data.tbclass",
    "RF Gain at Offset Config Table.tbclass",
    "RF Gain Config Data.tbclass",
    "RF In Gain Meas Data.tbclass",
    "RF In Leakage Meas Data.tbclass",
    "RF In LF Gain Meas Data.tbclass",
    "RF In Wideband EQ Meas Data.tbclass",
    "RF Out Gain Meas Data.tbclass",
    "RF Out Leakage Meas Data.tbclass",
    "RF Out LF Gain Meas Data.tbclass",
    "RF Out Wideband EQ Meas Data.tbclass",
    "Settling Time Config Data.tbclass",
    "Settling Time Delta Config Data.tbclass",
    "Signal Path Delay Data.tbclass",
    "Source Mismatch Collect Config Data.tbclass",
    "Source Mismatch Meas Table.tbclass",
    "S-Params Config Data.tbclass",
    "Switch Handler Config Data.tbclass",
    "Target Power Data.tbclass",
    "Temperature Correction Config Data.tbclass",
    "TemperatureCorrectionV2.tbclass",
    "Two Port Reflectometer Cal Config Data.tbclass",
    "Two Port Reflectometer Cal Meas Data.tbclass",
    "Synthesizer Config Data.tbclass",
    "Wideband EQ Aux Selection Data.tbclass",
    "Virtual Synth Group B Config Data.tbclass",
    "Wideband EQ Config Data.tbclass",
    "Wideband Eq Meas Table.tbclass",
    "Wideband EQ Scaling Factors.tbclass",
    "Wideband Frequency Response.tbclass",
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
#define IN_PROCESS_TYPE_ROW(Name, Number) Mapping::typeRow<CalDataC::Name>(ConfigDataType(Number)),
// typeRow carries only the type and its number. Each IN_PROCESS_TYPE_ROW expansion ends in a
// comma, so the two macro lists and the two test rows join into one initializer, with the test
// rows between them. The test types use 10014 and 10015, the same numbers as the kTestClasses
// rows, so a test class is known by type identity here and by name there.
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

// Returns one Table shared by every caller for the rest of the program: the parsed record rows in
// kRecordClassOrder order, then the raw-bytes classes, in-process types and test classes. The
// first call does the ordering work; later calls only return the reference.
const ConfigDataClassMapping::Table& configDataTypeTable() noexcept {
  // Built on first use: the registry is made while the library loads, and
  // the parts are constant data of other sources.
  struct Ordered {
    // One slot per name in kRecordClassOrder, 111 in all; value-initialized, so unused slots hold
    // default rows, which the span in recordClasses leaves out.
    std::array<Mapping::ClassRow, std::size(kRecordClassOrder)> rows{};
    // Number of slots filled, and the length given to the span; it stays below 111 when a listed
    // name matches no row.
    size_t count = 0;
  };
  // Filled once by the immediately invoked lambda; the language makes a concurrent first call wait
  // for that initialization, and later calls skip it. Declared before recordClasses, so it is
  // built before and destroyed after the span that points into it.
  static const Ordered ordered = [] {
    // Each function returns a span over a constant-initialized array of another source, so calling
    // them here never sees unfilled rows. Family order only decides which row comes first if a
    // name matched rows in two families.
    const std::span<const Mapping::ClassRow> families[] = {
        componentsTypeRows(),     equalizerTypeRows(),     gainAndSynthesizerTypeRows(),
        powerAndTimingTypeRows(), reflectometerTypeRows(),
    };
    // Starts with count 0 and every slot default.
    Ordered result;
    // The outer loop over names sets the order: slot 0 gets "Absolute Reflectometer Cal
    // Coefficients.tbclass" (122, reflectometer family), slot 5 "Basecard Cal Data.tbclass" (14,
    // components family), whichever family holds each.
    for (const char* name : kRecordClassOrder) {
      // Every row of every family is compared with each name, with no early exit: 111 names by 111
      // rows, 12321 comparisons, made once.
      for (std::span<const Mapping::ClassRow> family : families) {
        for (const Mapping::ClassRow& row : family) {
          // Exact byte comparison, so case, spacing and spelling must agree; a row whose name is
          // not listed is never copied and stays out of the registry. The bound stops writes past
          // the array if a name matched more than one row, at the cost of the later names.
          if (std::strcmp(row.name, name) == 0 && result.count < result.rows.size()) {
            // Copies the row into the next free slot and advances the count.
            result.rows[result.count++] = row;
          }
        }
      }
    }
    // The filled slots and their count become the static ordered.
    return result;
  }();
  // One span covering only the first count slots of ordered, so default slots never reach the
  // table; both are function statics, so the span stays valid for the program's life.
  static const std::span<const Mapping::ClassRow> recordClasses[] = {
      std::span<const Mapping::ClassRow>(ordered.rows.data(), ordered.count),
  };
  // The three arrays of this file live in the unnamed namespace with static storage duration, and
  // recordClasses is static, so every part handed to the Table outlives it.
  static const Mapping::Table table{recordClasses, kRawBytesClasses, kInProcessTypes, kTestClasses};
  return table;
}

}  // namespace SdiDataServer
