// Rows of the configuration data type table: the reflectometer, mismatch, S-parameter and leakage records.
// One translation unit per record family, so that the families' items
// compile in parallel.
#include "caldata/CalDataC/AbsoluteReflectometerCalCoefficients.h"
#include "caldata/CalDataC/AbsoluteReflectometerCalConfigTable.h"
#include "caldata/CalDataC/AbsoluteReflectometerCalMeasTable.h"
#include "caldata/CalDataC/LeakageConfigTables.h"
#include "caldata/CalDataC/LeakageMeasTable.h"
#include "caldata/CalDataC/MismatchConfigTable.h"
#include "caldata/CalDataC/ReceiverMismatchCollectConfigTable.h"
#include "caldata/CalDataC/ReceiverMismatchMeasTable.h"
#include "caldata/CalDataC/ReflectometerGainCalCoefficients.h"
#include "caldata/CalDataC/ReflectometerGainCalConfig.h"
#include "caldata/CalDataC/ReflectometerGainMeasTable.h"
#include "caldata/CalDataC/RelativeReflectometerCalCoefficients.h"
#include "caldata/CalDataC/RelativeReflectometerCalConfigTable.h"
#include "caldata/CalDataC/RelativeReflectometerCalMeasTable.h"
#include "caldata/CalDataC/RfInLeakageMeasTable.h"
#include "caldata/CalDataC/RfOutLeakageMeasTable.h"
#include "caldata/CalDataC/SParamsConfigTableSParamsConfigTable.h"
#include "caldata/CalDataC/SourceMismatchCollectConfigTable.h"
#include "caldata/CalDataC/SourceMismatchMeasTable.h"
#include "caldata/CalDataC/TwoPortReflectometerCalConfigTable.h"
#include "caldata/CalDataC/TwoPortReflectometerCalMeasTable.h"
#include "dataserver/DataServer/ConfigDataTypeRows.h"

namespace SdiDataServer {

namespace {

// Rows for 21 stored classes; numbers run from 28 ("S-Params Config Data.tbclass") to 127
// ("Receiver Mismatch Collect Config Data.tbclass"), all below kLastStoredConfigDataType. The
// first three names of kRecordClassOrder are rows of this array, so the registry's parsed record
// rows begin with numbers 122, 116 and 111. A row's name has to equal its list entry byte for
// byte, the hyphen in "S-Params" included, or configDataTypeTable never copies it and the class
// goes unregistered.
constexpr ConfigDataClassMapping::ClassRow kReflectometerRows[] = {
    ConfigDataClassMapping::classRow<CalDataC::AbsoluteReflectometerCalCoefficients>("Absolute Reflectometer Cal Coefficients.tbclass", ConfigDataType(122)),
    ConfigDataClassMapping::classRow<CalDataC::AbsoluteReflectometerCalConfigTable>("Absolute Reflectometer Cal Config Data.tbclass", ConfigDataType(116)),
    ConfigDataClassMapping::classRow<CalDataC::AbsoluteReflectometerCalMeasTable>("Absolute Reflectometer Cal Meas Data.tbclass", ConfigDataType(111)),
    ConfigDataClassMapping::classRow<CalDataC::LeakageConfigTables>("Leakage Config Table Data.tbclass", ConfigDataType(57)),
    ConfigDataClassMapping::classRow<CalDataC::LeakageMeasTable>("Leakage Meas Table Data.tbclass", ConfigDataType(39)),
    ConfigDataClassMapping::classRow<CalDataC::MismatchConfigTable>("Mismatch Config Table.tbclass", ConfigDataType(124)),
    ConfigDataClassMapping::classRow<CalDataC::ReceiverMismatchCollectConfigTable>("Receiver Mismatch Collect Config Data.tbclass", ConfigDataType(127)),
    ConfigDataClassMapping::classRow<CalDataC::ReceiverMismatchMeasTable>("Receiver Mismatch Meas Table.tbclass", ConfigDataType(123)),
    ConfigDataClassMapping::classRow<CalDataC::ReflectometerGainCalCoefficients>("Reflectometer Gain Cal Coefficients.tbclass", ConfigDataType(117)),
    ConfigDataClassMapping::classRow<CalDataC::ReflectometerGainCalConfig>("Reflectometer Gain Cal Config Data.tbclass", ConfigDataType(118)),
    ConfigDataClassMapping::classRow<CalDataC::ReflectometerGainMeasTable>("Reflectometer Gain Cal Meas Data.tbclass", ConfigDataType(107)),
    ConfigDataClassMapping::classRow<CalDataC::RelativeReflectometerCalCoefficients>("Relative Reflectometer Cal Coefficients.tbclass", ConfigDataType(113)),
    ConfigDataClassMapping::classRow<CalDataC::RelativeReflectometerCalConfigTable>("Relative Reflectometer Cal Config Data.tbclass", ConfigDataType(114)),
    ConfigDataClassMapping::classRow<CalDataC::RelativeReflectometerCalMeasTable>("Relative Reflectometer Cal Meas Data.tbclass", ConfigDataType(109)),
    ConfigDataClassMapping::classRow<CalDataC::RfInLeakageMeasTable>("RF In Leakage Meas Data.tbclass", ConfigDataType(58)),
    ConfigDataClassMapping::classRow<CalDataC::RfOutLeakageMeasTable>("RF Out Leakage Meas Data.tbclass", ConfigDataType(59)),
    ConfigDataClassMapping::classRow<CalDataC::SourceMismatchCollectConfigTable>("Source Mismatch Collect Config Data.tbclass", ConfigDataType(126)),
    ConfigDataClassMapping::classRow<CalDataC::SourceMismatchMeasTable>("Source Mismatch Meas Table.tbclass", ConfigDataType(125)),
    ConfigDataClassMapping::classRow<CalDataC::SParamsConfigTableSParamsConfigTable>("S-Params Config Data.tbclass", ConfigDataType(28)),
    ConfigDataClassMapping::classRow<CalDataC::TwoPortReflectometerCalConfigTable>("Two Port Reflectometer Cal Config Data.tbclass", ConfigDataType(115)),
    ConfigDataClassMapping::classRow<CalDataC::TwoPortReflectometerCalMeasTable>("Two Port Reflectometer Cal Meas Data.tbclass", ConfigDataType(112)),
};

}  // namespace

// Returns the 21 rows; the length comes from the array type, so adding a row needs no change here
// but does need its name in kRecordClassOrder. configDataTypeTable scans this span last among the
// families, which matters only if a name matched rows in more than one family, since the outer
// loop over names, not the family order, sets each row's slot.
std::span<const ConfigDataClassMapping::ClassRow> reflectometerTypeRows() noexcept { return kReflectometerRows; }

}  // namespace SdiDataServer
