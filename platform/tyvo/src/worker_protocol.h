#pragma once

// Command line between tyvo.dll and its worker process vmwp.exe:
//   vmwp.exe --vm-id=<GUID> --power-button=<handle> --stop=<handle>
//            --power-button-delay-ms=<n> [--ignore-power-button]
//            [--parent=<handle>]
//            [--com-port=<pipe name>]... [--console-record=<path>]
//            [--console-interval-ms=<n>] [--console-lines-per-tick=<n>]
//            [--processors=<n>] [--memory-mb=<n>]
// The handles are inherited: two auto-reset events and, only for a VM made
// with terminate-on-last-handle-closed, the library's process, whose end
// (which closes every handle it held) ends the VM. Without it the worker
// outlives the library's process, as a real VM does. The COM ports are
// named pipes the worker serves, COM1 first; the guest's console is COM1.
// Every argument is quoted as one command-line argument.

namespace tyvo_sim::worker {

inline constexpr wchar_t kExeName[] = L"vmwp.exe";
inline constexpr wchar_t kVmIdOption[] = L"--vm-id=";
inline constexpr wchar_t kParentOption[] = L"--parent=";
inline constexpr wchar_t kPowerButtonOption[] = L"--power-button=";
inline constexpr wchar_t kStopOption[] = L"--stop=";
inline constexpr wchar_t kPowerButtonDelayOption[] = L"--power-button-delay-ms=";
inline constexpr wchar_t kIgnorePowerButtonOption[] = L"--ignore-power-button";
inline constexpr wchar_t kComPortOption[] = L"--com-port=";
inline constexpr wchar_t kConsoleRecordOption[] = L"--console-record=";
inline constexpr wchar_t kConsoleIntervalOption[] = L"--console-interval-ms=";
inline constexpr wchar_t kConsoleLinesOption[] = L"--console-lines-per-tick=";
inline constexpr wchar_t kProcessorsOption[] = L"--processors=";
inline constexpr wchar_t kMemoryOption[] = L"--memory-mb=";

// Exit codes of the worker.
inline constexpr unsigned long kExitStopped = 0;     // told to stop
inline constexpr unsigned long kExitPoweredOff = 0;  // power button, after the delay
inline constexpr unsigned long kExitBadArguments = 1;
inline constexpr unsigned long kExitParentGone = 2;  // the library process ended
inline constexpr unsigned long kExitTerminated = 3;  // killed by the library after a stop timed out

}  // namespace tyvo_sim::worker
