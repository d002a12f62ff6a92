#pragma once

// Command line between tyvo.dll and its worker process vmwp.exe:
//   vmwp.exe --vm-id=<GUID> --parent=<handle> --power-button=<handle>
//            --stop=<handle> --power-button-delay-ms=<n> [--ignore-power-button]
// The three handles are inherited: the library process (waited on, so the
// worker never outlives it) and two auto-reset events.

namespace tyvo_sim::worker {

inline constexpr wchar_t kExeName[] = L"vmwp.exe";
inline constexpr wchar_t kVmIdOption[] = L"--vm-id=";
inline constexpr wchar_t kParentOption[] = L"--parent=";
inline constexpr wchar_t kPowerButtonOption[] = L"--power-button=";
inline constexpr wchar_t kStopOption[] = L"--stop=";
inline constexpr wchar_t kPowerButtonDelayOption[] = L"--power-button-delay-ms=";
inline constexpr wchar_t kIgnorePowerButtonOption[] = L"--ignore-power-button";

// Exit codes of the worker.
inline constexpr unsigned long kExitStopped = 0;     // told to stop
inline constexpr unsigned long kExitPoweredOff = 0;  // power button, after the delay
inline constexpr unsigned long kExitBadArguments = 1;
inline constexpr unsigned long kExitParentGone = 2;  // the library process ended
inline constexpr unsigned long kExitTerminated = 3;  // killed by the library after a stop timed out

}  // namespace tyvo_sim::worker
