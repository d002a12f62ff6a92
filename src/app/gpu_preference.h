#pragma once

#include <cstdint>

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
