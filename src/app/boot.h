#pragma once

#include <cstdint>
#include <string>

// What the boot routine achieved; both false when it begins.
struct BootResult {
  // The IPC library was initialised: WinMain uninitialises it at its very end.
  bool ipc_initialized_ = false;
  // Every step completed; only then does WinMain tear telemetry down.
  bool booted_ = false;
};

// Product context, log, single-instance check, IPC, telemetry, crash
// reporting and GPU preference, in this order. Lets no exception out.
BootResult Boot();

// Takes the machine-wide single-instance mutex for exe_name. True when
// another instance already holds it. The mutex of the first instance stays
// open for the life of the process.
bool CheckAppInstance(const std::string& exe_name);

// Published hints by which NVIDIA and AMD switchable-graphics drivers pick the
// high-performance GPU for this process, exported by name from the
// executable. RTSSHooksCompatibility is never changed.
extern "C" {
__declspec(dllexport) extern uint32_t NvOptimusEnablement;
__declspec(dllexport) extern uint32_t AmdPowerXpressRequestHighPerformance;
__declspec(dllexport) extern uint32_t RTSSHooksCompatibility;
}

// Asks Windows for the high-performance GPU (per-user GPU preference of this
// executable), unless the product's settings disable it for a soft OpenGL
// driver: then the hints are cleared and the preference removed.
void ApplyGpuPreference();
