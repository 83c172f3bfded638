// The generator driver's entry points, in the order of the entry table:
// every name the driver must export (a driver that lacks one is refused),
// each marked CALLED when this library calls it (its signature is then in
// VQGENR_CALLED_ENTRIES) or PLAIN when only its presence matters. The entry
// table, its loader and the driver's stand-in (sim/vqgenr) expand this list.
#pragma once
#include <stdint.h>

// The handle type of a driver session: InitWithOptions writes it through its last pointer
// parameter, and every other entry in VQGENR_CALLED_ENTRIES takes it as its first parameter. It is
// unsigned 32-bit, the same width as the uint32_t vi_ that vqGENRSession keeps and returns from
// getViSession.
typedef uint32_t ViSession;
// Signed 32-bit driver status. The session treats 0 as success and throws on any other value,
// negative or positive, after clearing the driver's error state.
typedef int32_t ViStatus;
// The driver's boolean is 16 bits wide, not one byte. The session only ever sends 0 or 1 through
// toViBoolean, and it reads any non-zero value coming back as true. Recorded list settings keep
// the value as 0 or 1 in a 64-bit slot, and replay tests only the low 8 bits.
typedef uint16_t ViBoolean;
// Attribute identifier, unsigned 32-bit like the uint32_t attribute parameters of the session
// methods. CreateConfigurationList takes a count and a pointer to an array of these, which the
// policy fills with its two list attributes.
typedef uint32_t ViAttr;
// Signed 32-bit integer used for attribute values, WaitUntilSettled's millisecond limit, the
// trigger edge and GetAttributeViString's buffer size. For that string getter the same type is
// also the return value, read as a byte count when positive and as a status otherwise.
typedef int32_t ViInt32;
// Signed 64-bit integer for 64-bit attribute values and for ResetWithOption's option argument. The
// policy records these values by casting them to uint64_t and casting them back on replay, so the
// bits are kept unchanged.
typedef int64_t ViInt64;
// 64-bit float for attribute values. The policy records these with std::bit_cast into a uint64_t
// and restores them the same way. This relies on ViReal64 and uint64_t having the same size, which
// bit_cast checks when the code is compiled.
typedef double ViReal64;
// Read-only text passed to the driver: resource name, options, channel, list name, trigger source
// and string values. The session passes std::string::c_str() results, so an empty channel goes to
// the driver as "" rather than as null.
typedef const char* ViConstString;
// Writable text buffer of bufferSize bytes, used only by GetAttributeViString. The session first
// calls that entry with size 0 and a null buffer to learn the length, then calls it again with a
// buffer of that size.
typedef char* ViString;

// X(name, CALLED or PLAIN), 181 entries.
#define VQGENR_ENTRY_LIST(X) \
  X(vqGENR_init, PLAIN) \
  X(vqGENR_InitWithOptions, CALLED) \
  X(vqGENR_close, CALLED) \
  X(vqGENR_ConfigureRF, PLAIN) \
  X(vqGENR_ConfigurePowerLevelType, PLAIN) \
  X(vqGENR_DisableAllModulation, PLAIN) \
  X(vqGENR_WaitUntilSettled, CALLED) \
  X(vqGENR_ConfigureOutputEnabled, PLAIN) \
  X(vqGENR_Commit, CALLED) \
  X(vqGENR_Initiate, CALLED) \
  X(vqGENR_Abort, CALLED) \
  X(vqGENR_AllocateArbWaveform, PLAIN) \
  X(vqGENR_WriteArbWaveform, PLAIN) \
  X(vqGENR_WriteArbWaveformF32, PLAIN) \
  X(vqGENR_WriteArbWaveformComplexF64, PLAIN) \
  X(vqGENR_WriteArbWaveformComplexF32, PLAIN) \
  X(vqGENR_WriteArbWaveformComplexI16, PLAIN) \
  X(vqGENR_ReadAndDownloadWaveformFromFileKORB, PLAIN) \
  X(vqGENR_SetArbWaveformNextWritePosition, PLAIN) \
  X(vqGENR_ClearArbWaveform, PLAIN) \
  X(vqGENR_SelectArbWaveform, PLAIN) \
  X(vqGENR_ClearAllArbWaveforms, PLAIN) \
  X(vqGENR_QueryArbWaveformCapabilities, PLAIN) \
  X(vqGENR_ConfigureSignalBandwidth, PLAIN) \
  X(vqGENR_CheckIfWaveformExists, PLAIN) \
  X(vqGENR_CheckIfScriptExists, PLAIN) \
  X(vqGENR_SetWaveformBurstStartLocations, PLAIN) \
  X(vqGENR_GetWaveformBurstStartLocations, PLAIN) \
  X(vqGENR_SetWaveformBurstStopLocations, PLAIN) \
  X(vqGENR_GetWaveformBurstStopLocations, PLAIN) \
  X(vqGENR_SetWaveformMarkerEventLocations, PLAIN) \
  X(vqGENR_GetWaveformMarkerEventLocations, PLAIN) \
  X(vqGENR_CreateConfigurationList, CALLED) \
  X(vqGENR_CreateConfigurationListStep, CALLED) \
  X(vqGENR_DeleteConfigurationList, CALLED) \
  X(vqGENR_CheckIfConfigurationListExists, PLAIN) \
  X(vqGENR_SendSoftwareEdgeTrigger, PLAIN) \
  X(vqGENR_ConfigureDigitalEdgeStartTrigger, PLAIN) \
  X(vqGENR_ConfigureP2PEndpointFullnessStartTrigger, PLAIN) \
  X(vqGENR_DisableStartTrigger, PLAIN) \
  X(vqGENR_ConfigureSoftwareStartTrigger, PLAIN) \
  X(vqGENR_ConfigureDigitalEdgeConfigurationListStepTrigger, CALLED) \
  X(vqGENR_DisableConfigurationListStepTrigger, PLAIN) \
  X(vqGENR_ConfigureRefClock, PLAIN) \
  X(vqGENR_ConfigurePXIChassisClk10, PLAIN) \
  X(vqGENR_ConfigureGenerationMode, PLAIN) \
  X(vqGENR_WriteScript, PLAIN) \
  X(vqGENR_DeleteScript, PLAIN) \
  X(vqGENR_ConfigureDigitalEdgeScriptTrigger, PLAIN) \
  X(vqGENR_ConfigureDigitalLevelScriptTrigger, PLAIN) \
  X(vqGENR_DisableScriptTrigger, PLAIN) \
  X(vqGENR_ConfigureSoftwareScriptTrigger, PLAIN) \
  X(vqGENR_ExportSignal, PLAIN) \
  X(vqGENR_GetTerminalName, PLAIN) \
  X(vqGENR_GetStreamEndpointHandle, PLAIN) \
  X(vqGENR_WriteP2PEndpointI16, PLAIN) \
  X(vqGENR_CheckGenerationStatus, CALLED) \
  X(vqGENR_ConfigureUpconverterPLLSettlingTime, PLAIN) \
  X(vqGENR_ConfigureDigitalModulationUserDefinedWaveform, PLAIN) \
  X(vqGENR_GetChannelName, PLAIN) \
  X(vqGENR_reset, CALLED) \
  X(vqGENR_ResetAttribute, PLAIN) \
  X(vqGENR_ResetDevice, CALLED) \
  X(vqGENR_ResetWithDefaults, PLAIN) \
  X(vqGENR_ResetWithOptions, PLAIN) \
  X(vqGENR_SaveConfigurationsToFile, PLAIN) \
  X(vqGENR_LoadConfigurationsFromFile, PLAIN) \
  X(vqGENR_InvalidateAllAttributes, PLAIN) \
  X(vqGENR_SetUserData, PLAIN) \
  X(vqGENR_GetUserData, PLAIN) \
  X(vqGENR_self_test, PLAIN) \
  X(vqGENR_ChangeExternalCalibrationPassword, PLAIN) \
  X(vqGENR_GetExternalCalibrationLastDateAndTime, PLAIN) \
  X(vqGENR_GetSelfCalibrationDateAndTime, PLAIN) \
  X(vqGENR_GetSelfCalibrationTemperature, PLAIN) \
  X(vqGENR_ClearSelfCalibrateRange, PLAIN) \
  X(vqGENR_revision_query, PLAIN) \
  X(vqGENR_Disable, PLAIN) \
  X(vqGENR_PerformThermalCorrection, PLAIN) \
  X(vqGENR_PerformPowerSearch, PLAIN) \
  X(vqGENR_error_query, PLAIN) \
  X(vqGENR_ClearError, CALLED) \
  X(vqGENR_error_message, PLAIN) \
  X(vqGENR_GetError, PLAIN) \
  X(vqGENR_SelfCal, CALLED) \
  X(vqGENR_SelfCalibrateRange, PLAIN) \
  X(vqGENR_8217_AlignLODaisyChain, PLAIN) \
  X(vqGENR_LockSession, PLAIN) \
  X(vqGENR_UnlockSession, PLAIN) \
  X(vqGENR_GetAttributeViInt32, CALLED) \
  X(vqGENR_GetAttributeViInt64, CALLED) \
  X(vqGENR_GetAttributeViReal64, CALLED) \
  X(vqGENR_GetAttributeViString, CALLED) \
  X(vqGENR_GetAttributeViSession, PLAIN) \
  X(vqGENR_GetAttributeViBoolean, CALLED) \
  X(vqGENR_SetAttributeViInt32, CALLED) \
  X(vqGENR_SetAttributeViInt64, CALLED) \
  X(vqGENR_SetAttributeViReal64, CALLED) \
  X(vqGENR_SetAttributeViString, CALLED) \
  X(vqGENR_SetAttributeViSession, PLAIN) \
  X(vqGENR_SetAttributeViBoolean, CALLED) \
  X(vqGENR_CheckAttributeViInt32, PLAIN) \
  X(vqGENR_CheckAttributeViInt64, PLAIN) \
  X(vqGENR_CheckAttributeViReal64, PLAIN) \
  X(vqGENR_CheckAttributeViString, PLAIN) \
  X(vqGENR_CheckAttributeViSession, PLAIN) \
  X(vqGENR_CheckAttributeViBoolean, PLAIN) \
  X(vqGENR_CreateDeembeddingSparameterTableS2PFile, PLAIN) \
  X(vqGENR_CreateDeembeddingSparameterTableArray, PLAIN) \
  X(vqGENR_DeleteDeembeddingTable, PLAIN) \
  X(vqGENR_DeleteAllDeembeddingTables, PLAIN) \
  X(vqGENR_ConfigureDeembeddingTableInterpolationNearest, PLAIN) \
  X(vqGENR_ConfigureDeembeddingTableInterpolationLinear, PLAIN) \
  X(vqGENR_ConfigureDeembeddingTableInterpolationSpline, PLAIN) \
  X(vqGENR_GetDeembeddingSparameters, PLAIN) \
  X(vqGENR_SetDigitalIFEqualizationCoefficients, PLAIN) \
  X(vqGENR_GetDigitalIFEqualizationCoefficients, PLAIN) \
  X(vqGENR_IsCalibrationSession, PLAIN) \
  X(vqGENR_readCalibrationBytestream, PLAIN) \
  X(vqGENR_writeCalibrationBytestream, PLAIN) \
  X(vqGENR_SetExternalCalibrationLastDateAndTime, PLAIN) \
  X(vqGENR_UpdateExternalCalibrationDateAndTime, PLAIN) \
  X(vqGENR_UpdateExternalCalibrationTemperature, PLAIN) \
  X(vqGENR_InitExternalCalibration, PLAIN) \
  X(vqGENR_CloseExternalCalibration, PLAIN) \
  X(vqGENR_GetErrorMessage, PLAIN) \
  X(vqGENR_SetRalInstructions, PLAIN) \
  X(vqGENR_GetRalInstructions, PLAIN) \
  X(vqGENR_8257_GetYigPllCoarseAndFineFrequencyOptions, PLAIN) \
  X(vqGENR_GetRefClockPLLStickyBit, PLAIN) \
  X(vqGENR_GetRefClockToken, PLAIN) \
  X(vqGENR_8267_WriteCalTable, PLAIN) \
  X(vqGENR_8267_ReadCalTable, PLAIN) \
  X(vqGENR_8267_OCXOCal, PLAIN) \
  X(vqGENR_GetDesiredAttributeViInt32, PLAIN) \
  X(vqGENR_GetDesiredAttributeViInt64, PLAIN) \
  X(vqGENR_GetDesiredAttributeViReal64, PLAIN) \
  X(vqGENR_GetDesiredAttributeViString, PLAIN) \
  X(vqGENR_GetDesiredAttributeViBoolean, PLAIN) \
  X(vqGENR_GetDesiredAttributeViReal64Array, PLAIN) \
  X(vqGENR_GetDesiredAttributeVQComplexNumberArray, PLAIN) \
  X(vqGENR_ResetWithOption, CALLED) \
  X(vqGENR_ConfigureArb, PLAIN) \
  X(vqGENR_SendSoftwareTrigger, PLAIN) \
  X(vqGENR_IsSettled, PLAIN) \
  X(vqGENR_ConfigureALCEnabled, PLAIN) \
  X(vqGENR_CalibrateIQ, PLAIN) \
  X(vqGENR_GetCfgTime, PLAIN) \
  X(vqGENR_PerformThermalCorrectionIfNeeded, PLAIN) \
  X(vqGENR_GetFPGAExtensionsBitfileDir, PLAIN) \
  X(vqGENR_SetAttributeViReal64Array, PLAIN) \
  X(vqGENR_GetAttributeViReal64Array, PLAIN) \
  X(vqGENR_SetAttributeVQComplexNumberArray, PLAIN) \
  X(vqGENR_GetAttributeVQComplexNumberArray, PLAIN) \
  X(vqGENR_GetSensorTemperature, PLAIN) \
  X(vqGENR_MfgOverride, PLAIN) \
  X(vqGENR_ValuesFromTimestamp, PLAIN) \
  X(vqGENR_TimestampFromValues, PLAIN) \
  X(vqGENR_GetSelfCalibrateRangeState, PLAIN) \
  X(vqGENR_GetDeembeddingTableNumberOfPorts, PLAIN) \
  X(vqGENR_CreateDeembeddingSparameterTable, PLAIN) \
  X(vqGENR_ConfigureSparameterTableFrequencies, PLAIN) \
  X(vqGENR_ConfigureSparameterTableSparameters, PLAIN) \
  X(vqGENR_GetViSessionByName, PLAIN) \
  X(vqGENR_GetAssociatedDevicesForName, PLAIN) \
  X(vqGENR_GetErrorUP, PLAIN) \
  X(vqGENR_GetTickCount, PLAIN) \
  X(vqGENR_GetAssociatedDevicesForGUID, PLAIN) \
  X(vqGENR_SetAssociatedDevicesForGUID, PLAIN) \
  X(vqGENR_GetWaveformNames, PLAIN) \
  X(InitializeSessionForServer, PLAIN) \
  X(ReleaseSessionForServer, PLAIN) \
  X(vqGENR_StartDebugServer, PLAIN) \
  X(vqGENR_RequestPrivilege, PLAIN) \
  X(vqGENR_GetOpenSessionsInformation, PLAIN) \
  X(vqGENR_GetAttributeAuthor, PLAIN) \
  X(vqGENR_GetAttributeContexts, PLAIN) \
  X(vqGENR_GetPrivilegeLevel, PLAIN) \
  X(vqGENR_GetDeembeddingTableNames, PLAIN) \
  X(vqGENR_ExportConfigurationBuffer, PLAIN) \
  X(vqGENR_ImportConfigurationBuffer, PLAIN)

// X(name, parameters, arguments): the entries the library calls, with the
// driver function's own parameters (the session first, except for the open).
#define VQGENR_CALLED_ENTRIES(X)                                                                              \
  X(vqGENR_InitWithOptions,                                                                                   \
    (ViConstString resourceName, ViBoolean idQuery, ViBoolean reset, ViConstString options, ViSession* vi),  \
    (resourceName, idQuery, reset, options, vi))                                                              \
  X(vqGENR_close, (ViSession vi), (vi))                                                                       \
  X(vqGENR_WaitUntilSettled, (ViSession vi, ViInt32 timeLimitMs), (vi, timeLimitMs))                          \
  X(vqGENR_Commit, (ViSession vi), (vi))                                                                      \
  X(vqGENR_Initiate, (ViSession vi), (vi))                                                                    \
  X(vqGENR_Abort, (ViSession vi), (vi))                                                                       \
  X(vqGENR_CreateConfigurationList,                                                                           \
    (ViSession vi, ViConstString listName, uint32_t attributeCount, const ViAttr* attributes,                 \
     ViBoolean setAsActive),                                                                                  \
    (vi, listName, attributeCount, attributes, setAsActive))                                                  \
  X(vqGENR_CreateConfigurationListStep, (ViSession vi, ViBoolean setAsActive), (vi, setAsActive))             \
  X(vqGENR_DeleteConfigurationList, (ViSession vi, ViConstString listName), (vi, listName))                   \
  X(vqGENR_ConfigureDigitalEdgeConfigurationListStepTrigger, (ViSession vi, ViConstString source, ViInt32 edge), \
    (vi, source, edge))                                                                                       \
  X(vqGENR_CheckGenerationStatus, (ViSession vi, ViBoolean * done), (vi, done))                               \
  X(vqGENR_reset, (ViSession vi), (vi))                                                                       \
  X(vqGENR_ResetDevice, (ViSession vi), (vi))                                                                 \
  X(vqGENR_ClearError, (ViSession vi), (vi))                                                                  \
  X(vqGENR_SelfCal, (ViSession vi), (vi))                                                                     \
  X(vqGENR_GetAttributeViInt32, (ViSession vi, ViConstString channel, ViAttr attribute, ViInt32 * value),     \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_GetAttributeViInt64, (ViSession vi, ViConstString channel, ViAttr attribute, ViInt64 * value),     \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_GetAttributeViReal64, (ViSession vi, ViConstString channel, ViAttr attribute, ViReal64 * value),   \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_GetAttributeViString,                                                                              \
    (ViSession vi, ViConstString channel, ViAttr attribute, ViInt32 bufferSize, ViString buffer),             \
    (vi, channel, attribute, bufferSize, buffer))                                                             \
  X(vqGENR_GetAttributeViBoolean, (ViSession vi, ViConstString channel, ViAttr attribute, ViBoolean * value), \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_SetAttributeViInt32, (ViSession vi, ViConstString channel, ViAttr attribute, ViInt32 value),       \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_SetAttributeViInt64, (ViSession vi, ViConstString channel, ViAttr attribute, ViInt64 value),       \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_SetAttributeViReal64, (ViSession vi, ViConstString channel, ViAttr attribute, ViReal64 value),     \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_SetAttributeViString, (ViSession vi, ViConstString channel, ViAttr attribute, ViConstString value), \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_SetAttributeViBoolean, (ViSession vi, ViConstString channel, ViAttr attribute, ViBoolean value),   \
    (vi, channel, attribute, value))                                                                          \
  X(vqGENR_ResetWithOption, (ViSession vi, ViInt64 option), (vi, option))
