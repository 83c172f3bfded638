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
#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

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
    return ((name == Classes::kClassName ? (f.template operator()<Classes>(), true) : false) || ...);
  }
};

// The top-level classes: stored items, and the partition.
using TopLevelRecordClasses = RecordList<
    Partition, Redirect, Jsontext, KeyValues, InstructionScripts, ComponentClassId, ComponentFactory, CascadeFactory,
    RelatedComponent, RelatedComponentsTree, SwitchHandler, LoPathSelector, VqtrxGroupARfInOutSelector,
    CalibrationInfo, CalProcedure, TemperatureCorrection, TemperatureCorrectionV2, BasecardCal, VqtrxGroupBBasecard,
    Genericdsa, Dac38J84Component, Ltc5587, Hmc703Settings, MixerElement, FilterElement, FilterBandInfo,
    PowerConstraintsTable, TargetPowerTable, PowerDetectorConfigTable, PowerDetectorDynamic, PowerDetectorStatic,
    PwrSensorGainConfig, CommonModeDacData, CommonModeIqOutData, CommonModeIqInData,
    GainConfigTableGainConfigTable, RfGainConfigTable, LoGainConfigTable, RfGainAtOffsetConfigTable,
    FilterGainAtOffsetConfigTable, GainMeasTable, RfInGainMeasTable, RfOutGainMeasTable, RfInLfGainMeasTable,
    RfOutLfGainMeasTable, GainStatesDataDistributionTable, GainStatesDefinition,
    RfFlatnessConfigTableRfFlatnessConfigTable, Lmx2592ConfigTable, VcoConfigTableVcoConfigTable,
    VirtualSynthGroupBData, Vq8277FrequencyPlan, Vq8277DdsDllSettings, Vq8277DdsDllTemperature,
    DigitalPotentiometerCommonModeElement, IqCommonModeCalData, IqAdcInputBufferMeasData,
    AdcInputBufferCurrentStructures, AdcPredistortionMeasData, LoInPowerConfigTable, LoInPowerSystemCal, LoOutMeas,
    LoPowerSensorMeas, FrequencySettling, SettlingTime, SettlingTimeDelta, RefClockMeas, DmmCalTable, DmmTable,
    DmmUidTable, SignalPathDelay, IfOffsetsMapConfigTable>;

// The nested record classes.
using NestedRecordClasses = RecordList<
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
    VcoConfigTableBand, VcoConfigTableTable,
    PowerCorrection, LoOutConfiguration, LoOutTable, LoPowerSensorTable, RefClockMeasTable>;

}  // namespace CalDataC
