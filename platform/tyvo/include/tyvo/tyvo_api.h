#pragma once

// Interface of the VM library tyvo.dll: its handle, callback and record types,
// its error codes and its 71 exports. Every export uses the plain C calling
// convention and an undecorated name.
//
// TYVO_EXPORTS lists the exports in the order in which a host fetches them.
// For each export `Name` this header declares the function-pointer type
// `NameFn` (e.g. TyvoStartHcsVmFn); kTyvoExportNames holds the names as text
// in the same order. The functions themselves are declared only for the
// library's own build (TYVO_BUILD): hosts reach them through GetProcAddress.

#include <guiddef.h>

#include <cstddef>
#include <cstdint>

// Opaque handles, created by a New export through an out-parameter and
// released by the matching Free export. Null means none.
using TyvoConfHandle = struct TyvoConfObject*;
using TyvoVmHandle = struct TyvoVmObject*;
using TyvoDmesgHandle = struct TyvoDmesgObject*;
using TyvoForwarderHandle = struct TyvoForwarderObject*;

// Callbacks; the library may call them on any of its threads.
using TyvoLogFn = void (*)(uint32_t level, const wchar_t* text);
using TyvoReportFn = void (*)(uint32_t code, const wchar_t* text);

// Log levels of TyvoSetLoggerLevel and TyvoLogFn. Level 0 silences the log.
inline constexpr int32_t kTyvoLogOff = 0;
inline constexpr int32_t kTyvoLogError = 1;
inline constexpr int32_t kTyvoLogWarning = 2;
inline constexpr int32_t kTyvoLogInfo = 3;
inline constexpr int32_t kTyvoLogDebug = 4;

// Codes of TyvoReportFn; the text is a JSON object describing the event.
inline constexpr uint32_t kTyvoReportVmStarted = 1001;
inline constexpr uint32_t kTyvoReportVmStopped = 1002;     // stopped on request
inline constexpr uint32_t kTyvoReportVmPoweredOff = 1003;  // guest shut down after the power button
inline constexpr uint32_t kTyvoReportVmExited = 1004;      // worker ended unexpectedly

// Device kinds of TyvoAddPciDevice. The gfxstream wormhole device is 99.
enum TyvoPciDeviceKind : int32_t {
  kTyvoWormholeDevice = 0,
  kTyvoGoldfishFenceSyncDevice = 1,
  kTyvoAudioDevice = 2,
  kTyvoViedoDevice = 3,
  kTyvoInputDevice = 4,
  kTyvoTransferDevice = 5,
  kTyvoWormholeGfxstreamDevice = 99,
};

// States reported by TyvoGetHcsVmStatus.
enum TyvoHcsVmState : int32_t {
  kTyvoVmCreated = 0,
  kTyvoVmRunning = 1,
  kTyvoVmPaused = 2,
  kTyvoVmShuttingDown = 3,  // power button pressed, the worker still runs
  kTyvoVmStopped = 4,
};

// Network modes of TyvoSetHcsVmNetworkMode.
inline constexpr int32_t kTyvoNetworkNat = 0;       // the default network (TyvoNewHcsVmNetWork)
inline constexpr int32_t kTyvoNetworkNone = 1;      // no network
inline constexpr int32_t kTyvoNetworkMirrored = 2;  // attached after start (TyvoAddMirroredNetwork)

// Error codes; 0 is success. Win32 error values where one fits.
inline constexpr int32_t kTyvoOk = 0;
inline constexpr int32_t kTyvoErrorAccessDenied = 5;   // disks not granted before start
inline constexpr int32_t kTyvoErrorInvalidHandle = 6;  // null, unknown, freed or wrong-kind handle
inline constexpr int32_t kTyvoErrorInvalidParameter =
    87;  // null pointer, value out of range, unterminated field
inline constexpr int32_t kTyvoErrorInsufficientBuffer =
    122;  // buffer too small; the size is written back
inline constexpr int32_t kTyvoErrorAlreadyExists = 183;  // duplicate item, VM id in use
inline constexpr int32_t kTyvoErrorShutdownInProgress = 1122;
inline constexpr int32_t kTyvoErrorNotFound = 1168;      // no (running) VM with that id
inline constexpr int32_t kTyvoErrorInvalidIndex = 1413;  // index past the end of a list
inline constexpr int32_t kTyvoErrorBadConfiguration =
    1610;                                                // configuration incomplete at TyvoNewHcsVm
inline constexpr int32_t kTyvoErrorInvalidState = 5023;  // call not allowed in the current state
inline constexpr int32_t kTyvoErrorDefaultNetworkFailed = 3016;
inline constexpr int32_t kTyvoErrorDefaultNetworkUnavailable = 3017;
inline constexpr int32_t kTyvoErrorMirroredNetworkFailed =
    3027;  // e.g. network mode is not mirrored

// Field sizes in UTF-16 units, terminating NUL included.
inline constexpr size_t kTyvoPathUnits = 260;
inline constexpr size_t kTyvoShareNameUnits = 20;

// Disk record of TyvoAddHcsVmDisk. Only the first 522 bytes are significant;
// hosts reserve 528 bytes per record, which is the record's full size.
struct TyvoHcsVmDisk {
  wchar_t path[kTyvoPathUnits];  // NUL-terminated; bytes after the NUL are not significant
  uint8_t read_only;             // 0 or 1
  uint8_t use_host_io_cache;     // 0 or 1
  uint8_t reserved[6];
};
inline constexpr size_t kTyvoHcsVmDiskSignificantBytes = 522;
static_assert(sizeof(wchar_t) == 2);
static_assert(offsetof(TyvoHcsVmDisk, path) == 0);
static_assert(offsetof(TyvoHcsVmDisk, read_only) == 520);
static_assert(offsetof(TyvoHcsVmDisk, use_host_io_cache) == 521);
static_assert(offsetof(TyvoHcsVmDisk, reserved) == kTyvoHcsVmDiskSignificantBytes);
static_assert(sizeof(TyvoHcsVmDisk) == 528);

// Share-folder record of TyvoAddHcsVmShareFolder, 564 bytes; arrays of it
// are 564 bytes apart.
struct TyvoHcsVmShareFolder {
  wchar_t name[kTyvoShareNameUnits];  // NUL-terminated
  wchar_t path[kTyvoPathUnits];       // NUL-terminated
  uint32_t port;
};
static_assert(offsetof(TyvoHcsVmShareFolder, name) == 0);
static_assert(offsetof(TyvoHcsVmShareFolder, path) == 40);
static_assert(offsetof(TyvoHcsVmShareFolder, port) == 560);
static_assert(sizeof(TyvoHcsVmShareFolder) == 564);

// X(result type, name, (parameters)) for every export, in fetch order.
// Getters with a text buffer take its capacity in UTF-16 units through
// `units` and write back the units needed, NUL included.
#define TYVO_EXPORTS(X)                                                                          \
  X(int32_t, TyvoGetVersion, (wchar_t * buffer, uint32_t * units))                               \
  X(int32_t, TyvoHcsGetAvailability, (int32_t * available))                                      \
  X(int32_t, TyvoRegisterReportFn, (TyvoReportFn fn))                                            \
  X(int32_t, TyvoRegisterLogFn, (TyvoLogFn fn))                                                  \
  X(int32_t, TyvoSetLoggerLevel, (int32_t level))                                                \
  X(int32_t, TyvoNewLdtForwarder, (TyvoForwarderHandle * forwarder))                             \
  X(int32_t, TyvoFreeLdtForwarder, (TyvoForwarderHandle forwarder))                              \
  X(int32_t, TyvoStartLdtForwarder,                                                              \
    (TyvoForwarderHandle forwarder, const GUID* vm_id, uint32_t vsock_port))                     \
  X(int32_t, TyvoStopLdtForwarder, (TyvoForwarderHandle forwarder))                              \
  X(int32_t, TyvoNewHcsVmConf, (TyvoConfHandle * conf))                                          \
  X(int32_t, TyvoFreeHcsVmConf, (TyvoConfHandle conf))                                           \
  X(int32_t, TyvoGetHcsVmGuid, (TyvoConfHandle conf, GUID * vm_id))                              \
  X(int32_t, TyvoSetHcsVmGuid, (TyvoConfHandle conf, const GUID* vm_id))                         \
  X(int32_t, TyvoGetHcsVmBootDiskIndex, (TyvoConfHandle conf, uint16_t * index))                 \
  X(int32_t, TyvoSetHcsVmBootDiskIndex, (TyvoConfHandle conf, uint16_t index))                   \
  X(int32_t, TyvoGetHcsVmNetworkMode, (TyvoConfHandle conf, int32_t * mode))                     \
  X(int32_t, TyvoSetHcsVmNetworkMode, (TyvoConfHandle conf, int32_t mode))                       \
  X(int32_t, TyvoSetHcsVmNetworkMacAddress, (TyvoConfHandle conf, const wchar_t* mac))           \
  X(int32_t, TyvoAddHcsVmPortMappingItem,                                                        \
    (TyvoConfHandle conf, uint32_t protocol, uint16_t host_port, uint16_t guest_port))           \
  X(int32_t, TyvoGetHcsVmComPortCount, (TyvoConfHandle conf, uint32_t * count))                  \
  X(int32_t, TyvoRemoveHcsVmComPort, (TyvoConfHandle conf, uint32_t index))                      \
  X(int32_t, TyvoAddHcsVmComPort, (TyvoConfHandle conf, const wchar_t* name))                    \
  X(int32_t, TyvoGetHcsVmComPort,                                                                \
    (TyvoConfHandle conf, uint32_t index, wchar_t * buffer, uint32_t * units))                   \
  X(int32_t, TyvoSetHcsVmComPort, (TyvoConfHandle conf, uint32_t index, const wchar_t* name))    \
  X(int32_t, TyvoNewHcsVmDmesg, (TyvoDmesgHandle * dmesg))                                       \
  X(int32_t, TyvoFreeHcsVmDmesg, (TyvoDmesgHandle dmesg))                                        \
  X(int32_t, TyvoSetHcsVmDmesgPipename, (TyvoDmesgHandle dmesg, const wchar_t* pipe_name))       \
  X(int32_t, TyvoSetHcsVmDmesgFilename, (TyvoDmesgHandle dmesg, const wchar_t* file_name))       \
  X(int32_t, TyvoSetHcsVmDmesgFileMaxSize, (TyvoDmesgHandle dmesg, uint32_t bytes))              \
  X(int32_t, TyvoSetHcsVmDmesgFileMaxCount, (TyvoDmesgHandle dmesg, uint32_t count))             \
  X(int32_t, TyvoStartHcsVmDmesg, (TyvoDmesgHandle dmesg))                                       \
  X(int32_t, TyvoStopHcsVmDmesg, (TyvoDmesgHandle dmesg))                                        \
  X(int32_t, TyvoGetHcsVmDmesgStopCode, (TyvoDmesgHandle dmesg, int32_t * code))                 \
  X(int32_t, TyvoGetHcsVmUefiSerial, (TyvoConfHandle conf, uint32_t * port))                     \
  X(int32_t, TyvoSetHcsVmUefiComPort, (TyvoConfHandle conf, uint32_t port))                      \
  X(int32_t, TyvoGetHcsVmProcessorCount, (TyvoConfHandle conf, uint32_t * count))                \
  X(int32_t, TyvoSetHcsVmProcessorCount, (TyvoConfHandle conf, uint32_t count))                  \
  X(int32_t, TyvoGetHcsVmMemorySize, (TyvoConfHandle conf, uint64_t * size_mb))                  \
  X(int32_t, TyvoSetHcsVmMemorySize, (TyvoConfHandle conf, uint64_t size_mb))                    \
  X(int32_t, TyvoAddHcsVmShareFolder, (TyvoConfHandle conf, const TyvoHcsVmShareFolder* folder)) \
  X(int32_t, TyvoRemoveHcsVmShareFolder, (TyvoConfHandle conf, uint32_t index))                  \
  X(int32_t, TyvoGetHcsVmShareFolderCount, (TyvoConfHandle conf, uint32_t * count))              \
  X(int32_t, TyvoGetHcsVmShareFolder,                                                            \
    (TyvoConfHandle conf, uint32_t index, TyvoHcsVmShareFolder * folder))                        \
  X(int32_t, TyvoAddHcsVmDisk, (TyvoConfHandle conf, const TyvoHcsVmDisk* disk))                 \
  X(int32_t, TyvoGrantHcsVmDiskPermission, (TyvoConfHandle conf))                                \
  X(int32_t, TyvoRemoveHcsVmDisk, (TyvoConfHandle conf, uint32_t index))                         \
  X(int32_t, TyvoGetHcsVmDiskCount, (TyvoConfHandle conf, uint32_t * count))                     \
  X(int32_t, TyvoGetHcsVmDisk, (TyvoConfHandle conf, uint32_t index, TyvoHcsVmDisk * disk))      \
  X(int32_t, TyvoAddPciDevice, (TyvoConfHandle conf, TyvoPciDeviceKind kind))                    \
  X(int32_t, TyvoGetHcsSocketSddl, (TyvoConfHandle conf, wchar_t * buffer, uint32_t * units))    \
  X(int32_t, TyvoSetHcsSocketSddl, (TyvoConfHandle conf, const wchar_t* sddl))                   \
  X(int32_t, TyvoSetHcsDefaultSocketSddl, (TyvoConfHandle conf))                                 \
  X(int32_t, TyvoNewHcsVmNetWork, (TyvoConfHandle conf))                                         \
  X(int32_t, TyvoNewHcsVm, (TyvoConfHandle conf, TyvoVmHandle * vm))                             \
  X(int32_t, TyvoFreeHcsVm, (TyvoVmHandle vm))                                                   \
  X(int32_t, TyvoStartHcsVm, (TyvoVmHandle vm))                                                  \
  X(int32_t, TyvoStopHcsVm, (TyvoVmHandle vm))                                                   \
  X(int32_t, TyvoStopHcsVmByGuid, (const GUID* vm_id))                                           \
  X(int32_t, TyvoPauseHcsVm, (TyvoVmHandle vm))                                                  \
  X(int32_t, TyvoResumeHcsVm, (TyvoVmHandle vm))                                                 \
  X(int32_t, TyvoSaveHcsVm, (TyvoVmHandle vm, const wchar_t* path))                              \
  X(int32_t, TyvoGetHcsVmStatus, (TyvoVmHandle vm, int32_t * state))                             \
  X(int32_t, TyvoPressPowerButton, ())                                                           \
  X(int32_t, TyvoSetHcsVmMemoryDeferredCommit, (TyvoConfHandle conf, bool enable))               \
  X(int32_t, TyvoSetHcsVmMemoryColdDiscardHint, (TyvoConfHandle conf, bool enable))              \
  X(int32_t, TyvoSetEngineVariant, (TyvoConfHandle conf, int32_t variant))                       \
  X(int32_t, TyvoSetLdtForwarderId, (TyvoForwarderHandle forwarder, uint32_t id))                \
  X(int32_t, TyvoSetRenderRefcountCallback, (TyvoForwarderHandle forwarder, bool enable))        \
  X(int32_t, TyvoSetHcsTerminateOnLastHandleClosed, (TyvoConfHandle conf, bool enable))          \
  X(int32_t, TyvoAddMirroredNetwork, (TyvoConfHandle conf, TyvoVmHandle vm))                     \
  X(int32_t, TyvoSetPipePort, (uint32_t port))

#define TYVO_DECLARE_FN_TYPE(result, name, params) using name##Fn = result(*) params;
TYVO_EXPORTS(TYVO_DECLARE_FN_TYPE)
#undef TYVO_DECLARE_FN_TYPE

#define TYVO_EXPORT_NAME(result, name, params) #name,
inline constexpr const char* kTyvoExportNames[] = {TYVO_EXPORTS(TYVO_EXPORT_NAME)};
#undef TYVO_EXPORT_NAME
inline constexpr size_t kTyvoExportCount = sizeof(kTyvoExportNames) / sizeof(kTyvoExportNames[0]);
static_assert(kTyvoExportCount == 71);

#if defined(TYVO_BUILD)
#define TYVO_DECLARE_EXPORT(result, name, params) \
  extern "C" __declspec(dllexport) result name params;
TYVO_EXPORTS(TYVO_DECLARE_EXPORT)
#undef TYVO_DECLARE_EXPORT
#endif
