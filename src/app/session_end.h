#pragma once

#include <windows.h>

#include <cstdint>

inline constexpr wchar_t kShutdownBlockReasonText[] = L"Oskvar VM shutting down...";
inline constexpr uint32_t kVmStopPollIntervalMs = 200;
inline constexpr uint64_t kVmStopPollTimeoutMs = 4500;

// Windows shuts down or restarts: on the window thread, once per process.
// Marks the system as shutting down, blocks the shutdown for a moment, lets a
// running VM power down (power button, then up to 4.5 s for its worker
// process to go) or shuts it down, and ends the window's message loop.
//
// The VM calls here run on the window thread while main-loop jobs may use
// the same VM:
// - the holder hands out a copy of its pointer under its own mutex, so the
//   VM stays alive for the whole sequence even if a job resets the holder;
// - TyvoVm holds its own mutex through each operation, so IsRunning and
//   Shutdown are atomic against a job's operation on it;
// - g_system_shutting_down is set before the VM is touched, so every
//   power-off, stop or power-button job that starts afterwards stands aside
//   and answers 0. A job already running finishes first (the VM's mutex),
//   and the sequence then sees its outcome.
void HandleSystemShutdown(HWND window);
