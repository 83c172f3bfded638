// Rows of the configuration data type table: the gain, flatness, synthesizer, VCO and DDS records.
// One translation unit per record family, so that the families' items
// compile in parallel.
#include "caldata/CalDataC/FilterGainAtOffsetConfigTable.h"
#include "caldata/CalDataC/GainConfigTableGainConfigTable.h"
#include "caldata/CalDataC/GainMeasTable.h"
#include "caldata/CalDataC/GainStatesDataDistributionTable.h"
#include "caldata/CalDataC/GainStatesDefinition.h"
#include "caldata/CalDataC/LfFlatnessMeasTable.h"
#include "caldata/CalDataC/Lmx2592ConfigTable.h"
#include "caldata/CalDataC/LoGainConfigTable.h"
#include "caldata/CalDataC/RfFlatnessConfigTableRfFlatnessConfigTable.h"
#include "caldata/CalDataC/RfGainAtOffsetConfigTable.h"
#include "caldata/CalDataC/RfGainConfigTable.h"
#include "caldata/CalDataC/RfInGainMeasTable.h"
#include "caldata/CalDataC/RfInLfGainMeasTable.h"
#include "caldata/CalDataC/RfOutGainMeasTable.h"
#include "caldata/CalDataC/RfOutLfGainMeasTable.h"
#include "caldata/CalDataC/VcoConfigTableVcoConfigTable.h"
#include "caldata/CalDataC/VirtualSynthGroupBData.h"
#include "caldata/CalDataC/Vq8277DdsDllSettings.h"
#include "caldata/CalDataC/Vq8277DdsDllTemperature.h"
#include "caldata/CalDataC/Vq8277FrequencyPlan.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"

namespace SdiDataServer {

namespace {

// The string, not the C++ type name, is what configDataTypeTable compares:
// VcoConfigTableVcoConfigTable registers as "Synthesizer Config Data.tbclass" with 35, and only
// that string has to agree with kRecordClassOrder; changing it here alone drops the row from the
// registry. The three vq8277 rows are filed under their lowercase names, which sit in that list
// between "Mixer Element Config Data.tbclass" and "RF In Out Path Selector Data.tbclass". Numbers
// in this family run from 22 to 121, below kLastStoredConfigDataType.
constexpr ConfigDataClassMapping::ClassRow kGainAndSynthesizerRows[] = {
    ConfigDataClassMapping::classRow<CalDataC::FilterGainAtOffsetConfigTable>("Filter Gain At Offset.tbclass", ConfigDataType(106)),
    ConfigDataClassMapping::classRow<CalDataC::GainConfigTableGainConfigTable>("Gain Config Data.tbclass", ConfigDataType(22)),
    ConfigDataClassMapping::classRow<CalDataC::GainMeasTable>("Gain Meas Table Data.tbclass", ConfigDataType(37)),
    ConfigDataClassMapping::classRow<CalDataC::GainStatesDataDistributionTable>("Gain States Data Distribution Table.tbclass", ConfigDataType(95)),
    ConfigDataClassMapping::classRow<CalDataC::GainStatesDefinition>("Gain States Definition Config Data.tbclass", ConfigDataType(121)),
    ConfigDataClassMapping::classRow<CalDataC::LfFlatnessMeasTable>("LF Flatness Meas Data.tbclass", ConfigDataType(63)),
    ConfigDataClassMapping::classRow<CalDataC::Lmx2592ConfigTable>("LMX2592 Config Table.tbclass", ConfigDataType(100)),
    ConfigDataClassMapping::classRow<CalDataC::LoGainConfigTable>("LO Gain Config Data.tbclass", ConfigDataType(46)),
    ConfigDataClassMapping::classRow<CalDataC::Vq8277DdsDllSettings>("vq8277 DDS DLL Settings Config Data.tbclass", ConfigDataType(108)),
    ConfigDataClassMapping::classRow<CalDataC::Vq8277DdsDllTemperature>("vq8277 DDS DLL Temperature Config Data.tbclass", ConfigDataType(120)),
    ConfigDataClassMapping::classRow<CalDataC::Vq8277FrequencyPlan>("vq8277 Frequency Plan Config Data.tbclass", ConfigDataType(104)),
    ConfigDataClassMapping::classRow<CalDataC::RfFlatnessConfigTableRfFlatnessConfigTable>("RF Flatness Config Data.tbclass", ConfigDataType(36)),
    ConfigDataClassMapping::classRow<CalDataC::RfGainAtOffsetConfigTable>("RF Gain at Offset Config Table.tbclass", ConfigDataType(101)),
    ConfigDataClassMapping::classRow<CalDataC::RfGainConfigTable>("RF Gain Config Data.tbclass", ConfigDataType(48)),
    ConfigDataClassMapping::classRow<CalDataC::RfInGainMeasTable>("RF In Gain Meas Data.tbclass", ConfigDataType(49)),
    ConfigDataClassMapping::classRow<CalDataC::RfInLfGainMeasTable>("RF In LF Gain Meas Data.tbclass", ConfigDataType(61)),
    ConfigDataClassMapping::classRow<CalDataC::RfOutGainMeasTable>("RF Out Gain Meas Data.tbclass", ConfigDataType(50)),
    ConfigDataClassMapping::classRow<CalDataC::RfOutLfGainMeasTable>("RF Out LF Gain Meas Data.tbclass", ConfigDataType(62)),
    ConfigDataClassMapping::classRow<CalDataC::VcoConfigTableVcoConfigTable>("Synthesizer Config Data.tbclass", ConfigDataType(35)),
    ConfigDataClassMapping::classRow<CalDataC::VirtualSynthGroupBData>("Virtual Synth Group B Config Data.tbclass", ConfigDataType(33)),
};

}  // namespace

// Returns the 20 rows; it only forms a view over constant data, so configDataTypeTable's one-time
// initialization can call it without allocation. Row order here is free: "Synthesizer Config
// Data.tbclass", 19th in this array, lands in slot 104 of the ordered rows because it is the 105th
// name of kRecordClassOrder, provided each earlier name matched one row.
std::span<const ConfigDataClassMapping::ClassRow> gainAndSynthesizerTypeRows() noexcept { return kGainAndSynthesizerRows; }

}  // namespace SdiDataServer
