// Rows of the configuration data type table: the wideband equalizer and IQ records.
// One translation unit per record family, so that the families' items
// compile in parallel.
#include "caldata/CalDataC/EqCreationParameters.h"
#include "caldata/CalDataC/EqFilterMapConfigTable.h"
#include "caldata/CalDataC/IqAcGainScalarCalDataStructure.h"
#include "caldata/CalDataC/IqConfigPolicy.h"
#include "caldata/CalDataC/IqDcOffsetScalarCalDataStructure.h"
#include "caldata/CalDataC/IqGainConfigTable.h"
#include "caldata/CalDataC/IqImpairmentsConfigTableIqImpairmentsConfigTable.h"
#include "caldata/CalDataC/IqImpedanceCalDataStructure.h"
#include "caldata/CalDataC/IqInVerticalRange.h"
#include "caldata/CalDataC/IqOutVerticalRange.h"
#include "caldata/CalDataC/IqWidebandEqCalDataStructures.h"
#include "caldata/CalDataC/RfInWidebandEqMeasTable.h"
#include "caldata/CalDataC/RfOutWidebandEqMeasTable.h"
#include "caldata/CalDataC/WidebandEqAuxSelectionData.h"
#include "caldata/CalDataC/WidebandEqConfigTable.h"
#include "caldata/CalDataC/WidebandEqMeasTableWidebandEqMeasTable.h"
#include "caldata/CalDataC/WidebandEqScalingFactors.h"
#include "caldata/CalDataC/WidebandFrequencyResponse.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"

namespace SdiDataServer {

namespace {

// Each row ties a class name to the item class and its record-type number, e.g. "IQ WB Eq Cal
// Data.tbclass" to IqWidebandEqCalDataStructures and 70. Names are matched byte for byte against
// kRecordClassOrder, so every string must stay exactly as written, case included: "EQ Filter Map
// Config Table.tbclass" and "Eq Creation Parameters.tbclass" differ in the case of their first
// word, and each equals its own entry there. The 18 numbers run from 34 to 130, all below
// kLastStoredConfigDataType, as stored types need.
constexpr ConfigDataClassMapping::ClassRow kEqualizerRows[] = {
    ConfigDataClassMapping::classRow<CalDataC::EqCreationParameters>("Eq Creation Parameters.tbclass", ConfigDataType(130)),
    ConfigDataClassMapping::classRow<CalDataC::EqFilterMapConfigTable>("EQ Filter Map Config Table.tbclass", ConfigDataType(102)),
    ConfigDataClassMapping::classRow<CalDataC::IqAcGainScalarCalDataStructure>("IQ AC Gain Cal Data.tbclass", ConfigDataType(68)),
    ConfigDataClassMapping::classRow<CalDataC::IqConfigPolicy>("IQ Config Policy Data.tbclass", ConfigDataType(60)),
    ConfigDataClassMapping::classRow<CalDataC::IqDcOffsetScalarCalDataStructure>("IQ DC Offset Cal Data.tbclass", ConfigDataType(69)),
    ConfigDataClassMapping::classRow<CalDataC::IqGainConfigTable>("IQ Gain Config Data.tbclass", ConfigDataType(67)),
    ConfigDataClassMapping::classRow<CalDataC::IqImpairmentsConfigTableIqImpairmentsConfigTable>("IQ Impairments Config Table.tbclass", ConfigDataType(34)),
    ConfigDataClassMapping::classRow<CalDataC::IqImpedanceCalDataStructure>("IQ Impdeance Cal Data.tbclass", ConfigDataType(82)),
    ConfigDataClassMapping::classRow<CalDataC::IqInVerticalRange>("IQ In Vertical Range Config Data.tbclass", ConfigDataType(40)),
    ConfigDataClassMapping::classRow<CalDataC::IqOutVerticalRange>("IQ Out Vertical Range Config Data.tbclass", ConfigDataType(41)),
    ConfigDataClassMapping::classRow<CalDataC::IqWidebandEqCalDataStructures>("IQ WB Eq Cal Data.tbclass", ConfigDataType(70)),
    ConfigDataClassMapping::classRow<CalDataC::RfInWidebandEqMeasTable>("RF In Wideband EQ Meas Data.tbclass", ConfigDataType(53)),
    ConfigDataClassMapping::classRow<CalDataC::RfOutWidebandEqMeasTable>("RF Out Wideband EQ Meas Data.tbclass", ConfigDataType(54)),
    ConfigDataClassMapping::classRow<CalDataC::WidebandEqAuxSelectionData>("Wideband EQ Aux Selection Data.tbclass", ConfigDataType(96)),
    ConfigDataClassMapping::classRow<CalDataC::WidebandEqConfigTable>("Wideband EQ Config Data.tbclass", ConfigDataType(52)),
    ConfigDataClassMapping::classRow<CalDataC::WidebandEqMeasTableWidebandEqMeasTable>("Wideband Eq Meas Table.tbclass", ConfigDataType(42)),
    ConfigDataClassMapping::classRow<CalDataC::WidebandEqScalingFactors>("Wideband EQ Scaling Factors.tbclass", ConfigDataType(110)),
    ConfigDataClassMapping::classRow<CalDataC::WidebandFrequencyResponse>("Wideband Frequency Response.tbclass", ConfigDataType(99)),
};

}  // namespace

// Returns the 18 rows as a span whose length comes from the array type. configDataTypeTable lists
// this family second among the families, yet that position does not set where the rows are
// registered: "Eq Creation Parameters.tbclass" takes slot 19 of the ordered rows, right after the
// DMM rows of the power-and-timing family, because slots follow kRecordClassOrder, given that
// every earlier name matched exactly one row.
std::span<const ConfigDataClassMapping::ClassRow> equalizerTypeRows() noexcept { return kEqualizerRows; }

}  // namespace SdiDataServer
