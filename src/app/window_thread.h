#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

// The window thread: it watches the launcher and the Windows session and
// ends the main loop.

inline constexpr wchar_t kWindowClassName[] = L"PIVORA_VM_WND_C0D64F9B-3251-4C53-A320-9AA8A12DDDCC";
inline constexpr UINT_PTR kWindowTimerId = 1000;
inline constexpr UINT kWindowTimerPeriodMs = 1000;

inline constexpr wchar_t kShutdownBlockReasonText[] = L"Oskvar VM shutting down...";
inline constexpr uint32_t kVmStopPollIntervalMs = 200;
inline constexpr uint64_t kVmStopPollTimeoutMs = 4500;

// The main loop's first task: tells the window thread, which waits on the
// flag, that the loop runs.
void NotifyMainLoopStarted(std::atomic<bool>& main_loop_started);

// Body of the window thread. Waits until the main loop runs, then pumps the
// messages of a hidden 1x1 window until the launcher has exited (seen at a
// once-a-second timer tick) or the Windows session ends. Without a window it
// waits for the launcher's process instead (not at all when that is not
// open). Finally has the peripherals cleaned up on the main loop and tells
// the loop to exit.
void RunMessageWindow(std::atomic<bool>& main_loop_started);

LRESULT CALLBACK VmWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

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

// On the main loop at the end: stops each running peripheral of the VM
// holder, disposes of every valid one, and empties the holder's list. The VM
// itself stays in the holder until process exit.
void CleanupPeripherals();
