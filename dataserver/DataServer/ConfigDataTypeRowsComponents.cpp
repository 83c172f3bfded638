// Rows of the configuration data type table: the components, their topology, paths and selections, calibration information, temperature correction and component settings.
// One translation unit per record family, so that the families' items
// compile in parallel.
#include "caldata/CalDataC/BasecardCal.h"
#include "caldata/CalDataC/CalProcedure.h"
#include "caldata/CalDataC/CalibrationInfo.h"
#include "caldata/CalDataC/CascadeFactory.h"
#include "caldata/CalDataC/ComponentClassId.h"
#include "caldata/CalDataC/ComponentFactory.h"
#include "caldata/CalDataC/Dac38J84Component.h"
#include "caldata/CalDataC/FilterBandInfo.h"
#include "caldata/CalDataC/FilterElement.h"
#include "caldata/CalDataC/Genericdsa.h"
#include "caldata/CalDataC/Hmc703Settings.h"
#include "caldata/CalDataC/InstructionScripts.h"
#include "caldata/CalDataC/Jsontext.h"
#include "caldata/CalDataC/KeyValues.h"
#include "caldata/CalDataC/LoPathSelector.h"
#include "caldata/CalDataC/Ltc5587.h"
#include "caldata/CalDataC/MixerElement.h"
#include "caldata/CalDataC/Redirect.h"
#include "caldata/CalDataC/RelatedComponent.h"
#include "caldata/CalDataC/RelatedComponentsTree.h"
#include "caldata/CalDataC/SwitchHandler.h"
#include "caldata/CalDataC/TemperatureCorrection.h"
#include "caldata/CalDataC/TemperatureCorrectionV2.h"
#include "caldata/CalDataC/VqtrxGroupARfInOutSelector.h"
#include "caldata/CalDataC/VqtrxGroupBBasecard.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"

namespace SdiDataServer {

namespace {

// Each row pairs the class name that partitions store with the record-type number of the item
// class given as the template argument; "Redirect.tbclass" gets 73, the value
// kConfigDataTypeRedirect names. configDataTypeTable copies a row only when its name equals an
// entry of kRecordClassOrder byte for byte, and it registers rows in that list's order, not this
// array's, so rows may stand here in any order. All 25 numbers lie between 1 and
// kLastStoredConfigDataType, the range of stored types; ConfigDataType(n) only converts the
// integer, since just 0 and 73 have named enumerators.
constexpr ConfigDataClassMapping::ClassRow kComponentsRows[] = {
    ConfigDataClassMapping::classRow<CalDataC::BasecardCal>("Basecard Cal Data.tbclass", ConfigDataType(14)),
    ConfigDataClassMapping::classRow<CalDataC::CalibrationInfo>("Calibration Info.tbclass", ConfigDataType(66)),
    ConfigDataClassMapping::classRow<CalDataC::CalProcedure>("Cal Procedure Data.tbclass", ConfigDataType(74)),
    ConfigDataClassMapping::classRow<CalDataC::CascadeFactory>("Cascade Factory Data.tbclass", ConfigDataType(5)),
    ConfigDataClassMapping::classRow<CalDataC::ComponentClassId>("Component Class ID Data.tbclass", ConfigDataType(4)),
    ConfigDataClassMapping::classRow<CalDataC::ComponentFactory>("Component Factory Config Data.tbclass", ConfigDataType(2)),
    ConfigDataClassMapping::classRow<CalDataC::Dac38J84Component>("DAC38j84 Component Config Data.tbclass", ConfigDataType(17)),
    ConfigDataClassMapping::classRow<CalDataC::FilterBandInfo>("Filter Band Info Data.tbclass", ConfigDataType(97)),
    ConfigDataClassMapping::classRow<CalDataC::FilterElement>("Filter Element Config Data.tbclass", ConfigDataType(3)),
    ConfigDataClassMapping::classRow<CalDataC::Genericdsa>("GenericDSA.tbclass", ConfigDataType(129)),
    ConfigDataClassMapping::classRow<CalDataC::Hmc703Settings>("HMC703 Settings Config Data.tbclass", ConfigDataType(119)),
    ConfigDataClassMapping::classRow<CalDataC::InstructionScripts>("Instruction Scripts Config Data.tbclass", ConfigDataType(18)),
    ConfigDataClassMapping::classRow<CalDataC::Jsontext>("JsonText Config Data.tbclass", ConfigDataType(103)),
    ConfigDataClassMapping::classRow<CalDataC::KeyValues>("Key Values Config Data.tbclass", ConfigDataType(51)),
    ConfigDataClassMapping::classRow<CalDataC::LoPathSelector>("LO Path Selector Config Data.tbclass", ConfigDataType(8)),
    ConfigDataClassMapping::classRow<CalDataC::Ltc5587>("LTC5587 Config Data.tbclass", ConfigDataType(15)),
    ConfigDataClassMapping::classRow<CalDataC::MixerElement>("Mixer Element Config Data.tbclass", ConfigDataType(7)),
    ConfigDataClassMapping::classRow<CalDataC::VqtrxGroupARfInOutSelector>("RF In Out Path Selector Data.tbclass", ConfigDataType(24)),
    ConfigDataClassMapping::classRow<CalDataC::VqtrxGroupBBasecard>("vqTRX Group B Basecard Config Data.tbclass", ConfigDataType(10)),
    ConfigDataClassMapping::classRow<CalDataC::Redirect>("Redirect.tbclass", ConfigDataType(73)),
    ConfigDataClassMapping::classRow<CalDataC::RelatedComponent>("Related Component Data.tbclass", ConfigDataType(11)),
    ConfigDataClassMapping::classRow<CalDataC::RelatedComponentsTree>("Related Components Tree Data.tbclass", ConfigDataType(91)),
    ConfigDataClassMapping::classRow<CalDataC::SwitchHandler>("Switch Handler Config Data.tbclass", ConfigDataType(25)),
    ConfigDataClassMapping::classRow<CalDataC::TemperatureCorrection>("Temperature Correction Config Data.tbclass", ConfigDataType(55)),
    ConfigDataClassMapping::classRow<CalDataC::TemperatureCorrectionV2>("TemperatureCorrectionV2.tbclass", ConfigDataType(133)),
};

}  // namespace

// Returns all 25 rows; the span takes its length from the array's type, so a row added above needs
// no change here. The array has static storage duration and is constant-initialized, so the span
// stays valid for the whole program, and a caller from another source's initialization never sees
// it unfilled. A new row reaches the registry only when its class name is also added to
// kRecordClassOrder, whose size fixes how many slots configDataTypeTable has for parsed record
// rows.
std::span<const ConfigDataClassMapping::ClassRow> componentsTypeRows() noexcept { return kComponentsRows; }

}  // namespace SdiDataServer
