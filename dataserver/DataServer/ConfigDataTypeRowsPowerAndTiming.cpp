// Rows of the configuration data type table: power constraints and detectors, common-mode and ADC records, LO power, settling, reference clock, DMM, delays and IF offsets.
// One translation unit per record family, so that the families' items
// compile in parallel.
#include "caldata/CalDataC/AdcInputBufferCurrentStructures.h"
#include "caldata/CalDataC/AdcPredistortionMeasData.h"
#include "caldata/CalDataC/CommonModeDacData.h"
#include "caldata/CalDataC/CommonModeIqInData.h"
#include "caldata/CalDataC/CommonModeIqOutData.h"
#include "caldata/CalDataC/DigitalPotentiometerCommonModeElement.h"
#include "caldata/CalDataC/DmmCalTable.h"
#include "caldata/CalDataC/DmmTable.h"
#include "caldata/CalDataC/DmmUidTable.h"
#include "caldata/CalDataC/FrequencySettling.h"
#include "caldata/CalDataC/IfOffsetsMapConfigTable.h"
#include "caldata/CalDataC/IqAdcInputBufferMeasData.h"
#include "caldata/CalDataC/IqCommonModeCalData.h"
#include "caldata/CalDataC/LoInPowerConfigTable.h"
#include "caldata/CalDataC/LoInPowerSystemCal.h"
#include "caldata/CalDataC/LoOutMeas.h"
#include "caldata/CalDataC/LoPowerSensorMeas.h"
#include "caldata/CalDataC/PowerConstraintsTable.h"
#include "caldata/CalDataC/PowerDetectorConfigTable.h"
#include "caldata/CalDataC/PowerDetectorDynamic.h"
#include "caldata/CalDataC/PowerDetectorStatic.h"
#include "caldata/CalDataC/PwrSensorGainConfig.h"
#include "caldata/CalDataC/RefClockMeas.h"
#include "caldata/CalDataC/SettlingTime.h"
#include "caldata/CalDataC/SettlingTimeDelta.h"
#include "caldata/CalDataC/SignalPathDelay.h"
#include "caldata/CalDataC/TargetPowerTable.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"

namespace SdiDataServer {

namespace {

// Twenty-seven rows, each tying a stored class name to its item class and a number below
// kLastStoredConfigDataType, e.g. "DMM Config Data.tbclass" to DmmTable and 83, "DMM Cal
// Data.tbclass" to DmmCalTable and 86. Each name belongs in one family only: configDataTypeTable
// copies every row that matches a listed name, so a name present in two families would fill two of
// its slots, whose count equals the length of kRecordClassOrder, and the bounded copy would then
// drop the last listed name, "Wideband Frequency Response.tbclass".
constexpr ConfigDataClassMapping::ClassRow kPowerAndTimingRows[] = {
    ConfigDataClassMapping::classRow<CalDataC::AdcInputBufferCurrentStructures>("ADC Input Buffer Current Data.tbclass", ConfigDataType(76)),
    ConfigDataClassMapping::classRow<CalDataC::AdcPredistortionMeasData>("ADC Predistortion Meas Data.tbclass", ConfigDataType(75)),
    ConfigDataClassMapping::classRow<CalDataC::CommonModeDacData>("Common Mode DAC Config Data.tbclass", ConfigDataType(9)),
    ConfigDataClassMapping::classRow<CalDataC::CommonModeIqInData>("Common Mode IQ In Config Data.tbclass", ConfigDataType(71)),
    ConfigDataClassMapping::classRow<CalDataC::CommonModeIqOutData>("Common Mode IQ Out Config Data.tbclass", ConfigDataType(72)),
    ConfigDataClassMapping::classRow<CalDataC::DigitalPotentiometerCommonModeElement>("Digital Potentiometer Common Mode Element Config Data.tbclass", ConfigDataType(12)),
    ConfigDataClassMapping::classRow<CalDataC::DmmCalTable>("DMM Cal Data.tbclass", ConfigDataType(86)),
    ConfigDataClassMapping::classRow<CalDataC::DmmTable>("DMM Config Data.tbclass", ConfigDataType(83)),
    ConfigDataClassMapping::classRow<CalDataC::DmmUidTable>("DMM UID Table Config Data.tbclass", ConfigDataType(88)),
    ConfigDataClassMapping::classRow<CalDataC::FrequencySettling>("Frequency Settling Config Data.tbclass", ConfigDataType(21)),
    ConfigDataClassMapping::classRow<CalDataC::IfOffsetsMapConfigTable>("IF Offsets Map Config Table Data.tbclass", ConfigDataType(98)),
    ConfigDataClassMapping::classRow<CalDataC::IqAdcInputBufferMeasData>("IQ ADC Input Buffer Meas Data.tbclass", ConfigDataType(81)),
    ConfigDataClassMapping::classRow<CalDataC::IqCommonModeCalData>("IQ Common Mode Cal Data.tbclass", ConfigDataType(85)),
    ConfigDataClassMapping::classRow<CalDataC::LoInPowerConfigTable>("LO In Power Config Data.tbclass", ConfigDataType(105)),
    ConfigDataClassMapping::classRow<CalDataC::LoInPowerSystemCal>("LO In Power System Cal Data.tbclass", ConfigDataType(65)),
    ConfigDataClassMapping::classRow<CalDataC::LoOutMeas>("LO Out Meas Data.tbclass", ConfigDataType(56)),
    ConfigDataClassMapping::classRow<CalDataC::LoPowerSensorMeas>("LO Power Sensor Meas Data.tbclass", ConfigDataType(47)),
    ConfigDataClassMapping::classRow<CalDataC::PowerConstraintsTable>("Power Constraints Data.tbclass", ConfigDataType(44)),
    ConfigDataClassMapping::classRow<CalDataC::PowerDetectorConfigTable>("Power Detector Config Data.tbclass", ConfigDataType(92)),
    ConfigDataClassMapping::classRow<CalDataC::PowerDetectorDynamic>("Power Detector Dynamic Data.tbclass", ConfigDataType(31)),
    ConfigDataClassMapping::classRow<CalDataC::PowerDetectorStatic>("Power Detector Static Data.tbclass", ConfigDataType(30)),
    ConfigDataClassMapping::classRow<CalDataC::PwrSensorGainConfig>("Power Sensor Gain Config Data.tbclass", ConfigDataType(26)),
    ConfigDataClassMapping::classRow<CalDataC::RefClockMeas>("Ref Clock Meas Data.tbclass", ConfigDataType(43)),
    ConfigDataClassMapping::classRow<CalDataC::SettlingTime>("Settling Time Config Data.tbclass", ConfigDataType(19)),
    ConfigDataClassMapping::classRow<CalDataC::SettlingTimeDelta>("Settling Time Delta Config Data.tbclass", ConfigDataType(90)),
    ConfigDataClassMapping::classRow<CalDataC::SignalPathDelay>("Signal Path Delay Data.tbclass", ConfigDataType(64)),
    ConfigDataClassMapping::classRow<CalDataC::TargetPowerTable>("Target Power Data.tbclass", ConfigDataType(45)),
};

}  // namespace

// Returns all 27 rows as a span sized by the array type. These names are spread over
// kRecordClassOrder rather than forming a block: "ADC Input Buffer Current Data.tbclass" takes
// slot 3, after the three absolute-reflectometer rows of another family, and "Target Power
// Data.tbclass" slot 99, each given that every earlier name matched one row. The array is
// constant-initialized with static storage duration, so the span is valid whenever this is called.
std::span<const ConfigDataClassMapping::ClassRow> powerAndTimingTypeRows() noexcept { return kPowerAndTimingRows; }

}  // namespace SdiDataServer
