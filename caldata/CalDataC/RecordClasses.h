// Every described record class, for the code that treats them all alike:
// the round-trip tests, the fuzz target and the benchmark. A new class is
// added to one of the lists.
#pragma once
#include <string_view>

#include "caldata/CalDataC/AdcInputBufferCurrentStructures.h"
#include "caldata/CalDataC/AdcPredistortionMeasData.h"
#include "caldata/CalDataC/BasecardCal.h"
#include "caldata/CalDataC/CalProcedure.h"
#include "caldata/CalDataC/CalibrationInfo.h"
#include "caldata/CalDataC/CascadeFactory.h"
#include "caldata/CalDataC/CascadeInfo.h"
#include "caldata/CalDataC/CascadeUids.h"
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
#include "caldata/CalDataC/GainSynthRecordClasses.h"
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
#include "caldata/CalDataC/Partition.h"
#include "caldata/CalDataC/PowerConstraintsTable.h"
#include "caldata/CalDataC/PowerDetectorConfigTable.h"
#include "caldata/CalDataC/PowerDetectorDynamic.h"
#include "caldata/CalDataC/PowerDetectorStatic.h"
#include "caldata/CalDataC/PwrSensorGainConfig.h"
#include "caldata/CalDataC/Redirect.h"
#include "caldata/CalDataC/RefClockMeas.h"
#include "caldata/CalDataC/RelatedComponent.h"
#include "caldata/CalDataC/RelatedComponentsTree.h"
#include "caldata/CalDataC/SettlingTime.h"
#include "caldata/CalDataC/SettlingTimeDelta.h"
#include "caldata/CalDataC/SignalPathDelay.h"
#include "caldata/CalDataC/SwitchHandler.h"
#include "caldata/CalDataC/TargetPowerTable.h"
#include "caldata/CalDataC/TemperatureCoefficients.h"
#include "caldata/CalDataC/TemperatureCorrection.h"
#include "caldata/CalDataC/TemperatureCorrectionV2.h"
#include "caldata/CalDataC/Uid.h"
#include "caldata/CalDataC/VqtrxGroupARfInOutSelector.h"
#include "caldata/CalDataC/VqtrxGroupBBasecard.h"
#include "caldata/CalDataC/AbsoluteReflectometerCalCoefficients.h"
#include "caldata/CalDataC/AbsoluteReflectometerCalConfigTable.h"
#include "caldata/CalDataC/AbsoluteReflectometerCalMeasTable.h"
#include "caldata/CalDataC/RelativeReflectometerCalCoefficients.h"
#include "caldata/CalDataC/RelativeReflectometerCalConfigTable.h"
#include "caldata/CalDataC/RelativeReflectometerCalMeasTable.h"
#include "caldata/CalDataC/TwoPortReflectometerCalConfigTable.h"
#include "caldata/CalDataC/TwoPortReflectometerCalMeasTable.h"
#include "caldata/CalDataC/ReflectometerGainCalCoefficients.h"
#include "caldata/CalDataC/ReflectometerGainCalConfig.h"
#include "caldata/CalDataC/ReflectometerGainMeasTable.h"
#include "caldata/CalDataC/MismatchConfigTable.h"
#include "caldata/CalDataC/ReceiverMismatchCollectConfigTable.h"
#include "caldata/CalDataC/ReceiverMismatchMeasTable.h"
#include "caldata/CalDataC/SourceMismatchCollectConfigTable.h"
#include "caldata/CalDataC/SourceMismatchMeasTable.h"
#include "caldata/CalDataC/SParamsConfigTableSParamsConfigTable.h"
#include "caldata/CalDataC/LeakageConfigTables.h"
#include "caldata/CalDataC/LeakageMeasTable.h"
#include "caldata/CalDataC/RfInLeakageMeasTable.h"
#include "caldata/CalDataC/RfOutLeakageMeasTable.h"
#include "caldata/CalDataC/iCalData.h"

// Wideband equalizer and IQ records.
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
#include "caldata/CalDataC/Settings.h"
#include "caldata/CalDataC/WidebandEqAuxSelectionData.h"
#include "caldata/CalDataC/WidebandEqConfigTable.h"
#include "caldata/CalDataC/WidebandEqMeasTableWidebandEqMeasTable.h"
#include "caldata/CalDataC/WidebandEqMeasTables.h"
#include "caldata/CalDataC/WidebandEqScalingFactors.h"
#include "caldata/CalDataC/WidebandFrequencyResponse.h"

namespace CalDataC {

// A stateless compile-time list of classes. TopLevelRecordClasses and NestedRecordClasses below
// are two instances of it. forEach uses a comma fold to call the functor's templated call operator
// once per class, in list order, with no arguments. So f must be something like a generic lambda
// with an explicit template parameter list, []<class C>() {...}. The list order is the call order,
// and a class listed twice is visited twice. An empty list calls nothing.
template <class... Classes>
struct RecordList {
  // Calls f.template operator()<Class>() for every class in order.
  template <class F>
  static void forEach(F&& f) {
    (f.template operator()<Classes>(), ...);
  }
  // Calls f.template operator()<Class>() for the class whose kClassName is
  // name; returns whether there is one.
  template <class F>
  static bool withClassNamed(std::string_view name, F&& f) {
    // A short-circuiting || fold. Each class's kClassName is compared with name by content,
    // through string_view, not by pointer. At the first match, f is called for that class and the
    // fold stops, so if two listed classes share a name only the earlier one is visited. Example:
    // for RecordList<A, B> with B::kClassName "B", name "B" evaluates false || (f<B>(), true) and
    // returns true. An unknown name calls nothing and returns false, and so does an empty list,
    // because an empty || fold yields false.
    return ((name == Classes::kClassName ? (f.template operator()<Classes>(), true) : false) || ...);
  }
};

// The top-level classes: stored items, and the partition.
using TopLevelRecordClasses = RecordList<
    WidebandEqConfigTable, WidebandEqMeasTableWidebandEqMeasTable, RfInWidebandEqMeasTable, RfOutWidebandEqMeasTable,
    IqWidebandEqCalDataStructures, EqFilterMapConfigTable, EqCreationParameters, WidebandEqAuxSelectionData,
    WidebandEqScalingFactors, WidebandFrequencyResponse, IqImpairmentsConfigTableIqImpairmentsConfigTable,
    IqAcGainScalarCalDataStructure, IqImpedanceCalDataStructure, IqDcOffsetScalarCalDataStructure, IqGainConfigTable,
    IqConfigPolicy, IqInVerticalRange, IqOutVerticalRange,
    Partition, Redirect, Jsontext, KeyValues, InstructionScripts, ComponentClassId, ComponentFactory, CascadeFactory,
    RelatedComponent, RelatedComponentsTree, SwitchHandler, LoPathSelector, VqtrxGroupARfInOutSelector,
    CalibrationInfo, CalProcedure, TemperatureCorrection, TemperatureCorrectionV2, BasecardCal, VqtrxGroupBBasecard,
    Genericdsa, Dac38J84Component, Ltc5587, Hmc703Settings, MixerElement, FilterElement, FilterBandInfo,
    PowerConstraintsTable, TargetPowerTable, PowerDetectorConfigTable, PowerDetectorDynamic, PowerDetectorStatic,
    PwrSensorGainConfig, CommonModeDacData, CommonModeIqOutData, CommonModeIqInData,
    GainConfigTableGainConfigTable, RfGainConfigTable, LoGainConfigTable, RfGainAtOffsetConfigTable,
    FilterGainAtOffsetConfigTable, GainMeasTable, RfInGainMeasTable, RfOutGainMeasTable, RfInLfGainMeasTable,
    RfOutLfGainMeasTable, LfFlatnessMeasTable, GainStatesDataDistributionTable, GainStatesDefinition,
    RfFlatnessConfigTableRfFlatnessConfigTable, Lmx2592ConfigTable, VcoConfigTableVcoConfigTable,
    VirtualSynthGroupBData, Vq8277FrequencyPlan, Vq8277DdsDllSettings, Vq8277DdsDllTemperature,
    DigitalPotentiometerCommonModeElement, IqCommonModeCalData, IqAdcInputBufferMeasData,
    AdcInputBufferCurrentStructures, AdcPredistortionMeasData, LoInPowerConfigTable, LoInPowerSystemCal, LoOutMeas,
    LoPowerSensorMeas, FrequencySettling, SettlingTime, SettlingTimeDelta, RefClockMeas, DmmCalTable, DmmTable,
    DmmUidTable, SignalPathDelay, IfOffsetsMapConfigTable,
    AbsoluteReflectometerCalCoefficients, AbsoluteReflectometerCalConfigTable, AbsoluteReflectometerCalMeasTable,
    RelativeReflectometerCalCoefficients, RelativeReflectometerCalConfigTable, RelativeReflectometerCalMeasTable,
    TwoPortReflectometerCalConfigTable, TwoPortReflectometerCalMeasTable, ReflectometerGainCalCoefficients,
    ReflectometerGainCalConfig, ReflectometerGainMeasTable, MismatchConfigTable, ReceiverMismatchCollectConfigTable,
    ReceiverMismatchMeasTable, SourceMismatchCollectConfigTable, SourceMismatchMeasTable,
    SParamsConfigTableSParamsConfigTable, LeakageConfigTables, LeakageMeasTable, RfInLeakageMeasTable,
    RfOutLeakageMeasTable>;

// The nested record classes.
using NestedRecordClasses = RecordList<
    WidebandEqConfigTableTable, WidebandEqConfigTableBand, WidebandEqConfigTableStates, WidebandEqConfigTableFilter,
    WidebandEqMeasTableTable, WidebandEqMeasTableBand, WidebandEqMeasTableSettingsSubset, WidebandEqMeasTableSettings,
    WidebandEqMeasTableMeasurmentParameter, WidebandEqMeasTableFilterParameters, WidebandEqMeasTableResponse,
    WidebandEqMeasTableFrequencyOffsetsArray, WidebandEqMeasTableQCorrections, WidebandEqMeasTablesSettingsSubset,
    WidebandEqMeasTablesSettings, WidebandEqMeasTablesGainStates, WidebandEqMeasTablesMeasurementParameters,
    WidebandEqMeasTablesFilterParameters, WidebandEqMeasTablesFreqResponseParameters,
    WidebandEqMeasTablesImpairmentParameters, WidebandEqMeasTablesResponse, WidebandEqMeasTablesFrequencyOffsetsArray,
    WidebandEqMeasTablesMeasurements, RfInWidebandEqMeasTableTable, RfInWidebandEqMeasTableBand,
    RfInWidebandEqMeasTableResponse, RfOutWidebandEqMeasTableTable, RfOutWidebandEqMeasTableBand, Settings,
    IqImpairmentsConfigTableTable, IqImpairmentsConfigTableBand, IqImpairmentsConfigTableMeasurmentParameter,
    IqImpairmentsConfigTableFilterParameters, IqImpairmentsConfigTableResponse, IqImpairmentsConfigTableQCorrections,
    RevisionInfo, Uid, ConfigData, ConfigDataGroupElement, CascadeUids, CascadeInfo, RelatedComponentData,
    SingleRoute, SwitchDescription, TemperatureCoefficients, TemperatureCorrectionComponentInfo,
    TemperatureCorrectionCascadeStateInfo, PowerConstraintsTableConstraints, PowerConstraintsTableData,
    PowerConstraintsTableTable, TargetPowerTableTargets, TargetPowerTableData, TargetPowerTableTable,
    GainConfigTableFrequencyRange, GainConfigTableData, GainConfigTableResponse, GainConfigTableGainSettings,
    GainConfigTableBand, GainConfigTableTable, GainConfigTablesResponses, RfGainConfigTableBand,
    RfGainConfigTableTable, LoGainConfigTableBand, LoGainConfigTableTable, GainMeasTableSettings,
    GainMeasTableAdditionalSettings, GainMeasTableResponses, GainMeasTablesMeasurements, GainMeasTableBand,
    GainMeasTableTable, RfInGainMeasTableGainStatesSubset, RfInGainMeasTableBand, RfInGainMeasTableTable,
    RfOutGainMeasTableGainStatesSubset, RfOutGainMeasTableBand, RfOutGainMeasTableTable,
    RfInLfGainMeasTableGainStatesSubset, RfInLfGainMeasTableBand, RfInLfGainMeasTableTable,
    RfOutLfGainMeasTableBand, RfOutLfGainMeasTableTable, RfFlatnessConfigTableFlatnessSettings,
    RfFlatnessConfigTableMeasurementParameters, RfFlatnessConfigTableData, RfFlatnessConfigTableResponse,
    RfFlatnessConfigTableBand, RfFlatnessConfigTableTable, VcoConfigTableFreqTable, VcoConfigTableResponse,
    VcoConfigTableBand, VcoConfigTableTable, LfFlatnessMeasTableTable,
    PowerCorrection, LoOutConfiguration, LoOutTable, LoPowerSensorTable, RefClockMeasTable,
    RelativeReflectometerCalConfigTableBand, TwoPortReflectometerCalMeasTableReceiverCascadeStates,
    SParamsConfigTableData, SParamsConfigTableResponse, SParamsConfigTableBand, LeakageConfigTablesStates,
    LeakageConfigTablesBand, LeakageConfigTablesTable, LeakageMeasTableSettings, LeakageMeasTableAdditionalSettings,
    LeakageMeasTableLeakage, LeakageMeasTableMeasurement, LeakageMeasTableResponse, LeakageMeasTableBand,
    LeakageMeasTableTable, RfInLeakageMeasTableGainStates, RfInLeakageMeasTableMeasurementParameters,
    RfInLeakageMeasTableBand, RfInLeakageMeasTableTable, RfOutLeakageMeasTableGainStates,
    RfOutLeakageMeasTableMeasurementParameters, RfOutLeakageMeasTableBand, RfOutLeakageMeasTableTable>;

}  // namespace CalDataC
