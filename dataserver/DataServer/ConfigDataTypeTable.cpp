// The registration table of the configuration data types: one row per
// record class. Rows are added here as data.
#include "caldata/CalDataC/AdcInputBufferCurrentStructures.h"
#include "caldata/CalDataC/AdcPredistortionMeasData.h"
#include "caldata/CalDataC/BasecardCal.h"
#include "caldata/CalDataC/CalProcedure.h"
#include "caldata/CalDataC/CalibrationInfo.h"
#include "caldata/CalDataC/CascadeFactory.h"
#include "caldata/CalDataC/CommonModeDacData.h"
#include "caldata/CalDataC/CommonModeIqInData.h"
#include "caldata/CalDataC/CommonModeIqOutData.h"
#include "caldata/CalDataC/ComponentClassId.h"
#include "caldata/CalDataC/ComponentFactory.h"
#include "caldata/CalDataC/Dac38J84Component.h"
#include "caldata/CalDataC/DigitalPotentiometerCommonModeElement.h"
#include "caldata/CalDataC/DmmCalTable.h"
#include "caldata/CalDataC/DmmTable.h"
#include "caldata/CalDataC/DmmUidTable.h"
#include "caldata/CalDataC/FilterBandInfo.h"
#include "caldata/CalDataC/FilterElement.h"
#include "caldata/CalDataC/FrequencySettling.h"
#include "caldata/CalDataC/Genericdsa.h"
#include "caldata/CalDataC/Hmc703Settings.h"
#include "caldata/CalDataC/IfOffsetsMapConfigTable.h"
#include "caldata/CalDataC/InstructionScripts.h"
#include "caldata/CalDataC/IqAdcInputBufferMeasData.h"
#include "caldata/CalDataC/IqCommonModeCalData.h"
#include "caldata/CalDataC/Jsontext.h"
#include "caldata/CalDataC/KeyValues.h"
#include "caldata/CalDataC/LoInPowerConfigTable.h"
#include "caldata/CalDataC/LoInPowerSystemCal.h"
#include "caldata/CalDataC/LoOutMeas.h"
#include "caldata/CalDataC/LoPathSelector.h"
#include "caldata/CalDataC/LoPowerSensorMeas.h"
#include "caldata/CalDataC/Ltc5587.h"
#include "caldata/CalDataC/MixerElement.h"
#include "caldata/CalDataC/PowerConstraintsTable.h"
#include "caldata/CalDataC/PowerDetectorConfigTable.h"
#include "caldata/CalDataC/PowerDetectorDynamic.h"
#include "caldata/CalDataC/PowerDetectorStatic.h"
#include "caldata/CalDataC/PwrSensorGainConfig.h"
#include "caldata/CalDataC/RawBytes.h"
#include "caldata/CalDataC/Redirect.h"
#include "caldata/CalDataC/RefClockMeas.h"
#include "caldata/CalDataC/RelatedComponent.h"
#include "caldata/CalDataC/RelatedComponentsTree.h"
#include "caldata/CalDataC/SettlingTime.h"
#include "caldata/CalDataC/SettlingTimeDelta.h"
#include "caldata/CalDataC/SignalPathDelay.h"
#include "caldata/CalDataC/SwitchHandler.h"
#include "caldata/CalDataC/TargetPowerTable.h"
#include "caldata/CalDataC/TemperatureCorrection.h"
#include "caldata/CalDataC/TemperatureCorrectionV2.h"
#include "caldata/CalDataC/VqtrxGroupARfInOutSelector.h"
#include "caldata/CalDataC/VqtrxGroupBBasecard.h"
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
    Mapping::classRow<CalDataC::ComponentClassId>("Component Class ID Data.tbclass", ConfigDataType(4)),
    Mapping::classRow<CalDataC::ComponentFactory>("Component Factory Config Data.tbclass", ConfigDataType(2)),
    Mapping::classRow<CalDataC::CascadeFactory>("Cascade Factory Data.tbclass", ConfigDataType(5)),
    Mapping::classRow<CalDataC::RelatedComponent>("Related Component Data.tbclass", ConfigDataType(11)),
    Mapping::classRow<CalDataC::RelatedComponentsTree>("Related Components Tree Data.tbclass", ConfigDataType(91)),
    Mapping::classRow<CalDataC::SwitchHandler>("Switch Handler Config Data.tbclass", ConfigDataType(25)),
    Mapping::classRow<CalDataC::LoPathSelector>("LO Path Selector Config Data.tbclass", ConfigDataType(8)),
    Mapping::classRow<CalDataC::VqtrxGroupARfInOutSelector>("RF In Out Path Selector Data.tbclass", ConfigDataType(24)),
    Mapping::classRow<CalDataC::CalibrationInfo>("Calibration Info.tbclass", ConfigDataType(66)),
    Mapping::classRow<CalDataC::CalProcedure>("Cal Procedure Data.tbclass", ConfigDataType(74)),
    Mapping::classRow<CalDataC::TemperatureCorrection>("Temperature Correction Config Data.tbclass", ConfigDataType(55)),
    Mapping::classRow<CalDataC::TemperatureCorrectionV2>("TemperatureCorrectionV2.tbclass", ConfigDataType(133)),
    Mapping::classRow<CalDataC::BasecardCal>("Basecard Cal Data.tbclass", ConfigDataType(14)),
    Mapping::classRow<CalDataC::VqtrxGroupBBasecard>("vqTRX Group B Basecard Config Data.tbclass", ConfigDataType(10)),
    Mapping::classRow<CalDataC::Genericdsa>("GenericDSA.tbclass", ConfigDataType(129)),
    Mapping::classRow<CalDataC::Dac38J84Component>("DAC38j84 Component Config Data.tbclass", ConfigDataType(17)),
    Mapping::classRow<CalDataC::Ltc5587>("LTC5587 Config Data.tbclass", ConfigDataType(15)),
    Mapping::classRow<CalDataC::Hmc703Settings>("HMC703 Settings Config Data.tbclass", ConfigDataType(119)),
    Mapping::classRow<CalDataC::MixerElement>("Mixer Element Config Data.tbclass", ConfigDataType(7)),
    Mapping::classRow<CalDataC::FilterElement>("Filter Element Config Data.tbclass", ConfigDataType(3)),
    Mapping::classRow<CalDataC::FilterBandInfo>("Filter Band Info Data.tbclass", ConfigDataType(97)),
    Mapping::classRow<CalDataC::PowerConstraintsTable>("Power Constraints Data.tbclass", ConfigDataType(44)),
    Mapping::classRow<CalDataC::TargetPowerTable>("Target Power Data.tbclass", ConfigDataType(45)),
    Mapping::classRow<CalDataC::PowerDetectorConfigTable>("Power Detector Config Data.tbclass", ConfigDataType(92)),
    Mapping::classRow<CalDataC::PowerDetectorDynamic>("Power Detector Dynamic Data.tbclass", ConfigDataType(31)),
    Mapping::classRow<CalDataC::PowerDetectorStatic>("Power Detector Static Data.tbclass", ConfigDataType(30)),
    Mapping::classRow<CalDataC::PwrSensorGainConfig>("Power Sensor Gain Config Data.tbclass", ConfigDataType(26)),
    Mapping::classRow<CalDataC::CommonModeDacData>("Common Mode DAC Config Data.tbclass", ConfigDataType(9)),
    Mapping::classRow<CalDataC::CommonModeIqInData>("Common Mode IQ In Config Data.tbclass", ConfigDataType(71)),
    Mapping::classRow<CalDataC::CommonModeIqOutData>("Common Mode IQ Out Config Data.tbclass", ConfigDataType(72)),
    Mapping::classRow<CalDataC::DigitalPotentiometerCommonModeElement>("Digital Potentiometer Common Mode Element Config Data.tbclass", ConfigDataType(12)),
    Mapping::classRow<CalDataC::IqCommonModeCalData>("IQ Common Mode Cal Data.tbclass", ConfigDataType(85)),
    Mapping::classRow<CalDataC::IqAdcInputBufferMeasData>("IQ ADC Input Buffer Meas Data.tbclass", ConfigDataType(81)),
    Mapping::classRow<CalDataC::AdcInputBufferCurrentStructures>("ADC Input Buffer Current Data.tbclass", ConfigDataType(76)),
    Mapping::classRow<CalDataC::AdcPredistortionMeasData>("ADC Predistortion Meas Data.tbclass", ConfigDataType(75)),
    Mapping::classRow<CalDataC::LoInPowerConfigTable>("LO In Power Config Data.tbclass", ConfigDataType(105)),
    Mapping::classRow<CalDataC::LoInPowerSystemCal>("LO In Power System Cal Data.tbclass", ConfigDataType(65)),
    Mapping::classRow<CalDataC::LoOutMeas>("LO Out Meas Data.tbclass", ConfigDataType(56)),
    Mapping::classRow<CalDataC::LoPowerSensorMeas>("LO Power Sensor Meas Data.tbclass", ConfigDataType(47)),
    Mapping::classRow<CalDataC::FrequencySettling>("Frequency Settling Config Data.tbclass", ConfigDataType(21)),
    Mapping::classRow<CalDataC::SettlingTime>("Settling Time Config Data.tbclass", ConfigDataType(19)),
    Mapping::classRow<CalDataC::SettlingTimeDelta>("Settling Time Delta Config Data.tbclass", ConfigDataType(90)),
    Mapping::classRow<CalDataC::RefClockMeas>("Ref Clock Meas Data.tbclass", ConfigDataType(43)),
    Mapping::classRow<CalDataC::DmmCalTable>("DMM Cal Data.tbclass", ConfigDataType(86)),
    Mapping::classRow<CalDataC::DmmTable>("DMM Config Data.tbclass", ConfigDataType(83)),
    Mapping::classRow<CalDataC::DmmUidTable>("DMM UID Table Config Data.tbclass", ConfigDataType(88)),
    Mapping::classRow<CalDataC::SignalPathDelay>("Signal Path Delay Data.tbclass", ConfigDataType(64)),
    Mapping::classRow<CalDataC::IfOffsetsMapConfigTable>("IF Offsets Map Config Table Data.tbclass", ConfigDataType(98)),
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
