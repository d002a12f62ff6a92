#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

inline constexpr wchar_t kWindowClassName[] = L"PIVORA_VM_WND_C0D64F9B-3251-4C53-A320-9AA8A12DDDCC";
inline constexpr UINT_PTR kWindowTimerId = 1000;
inline constexpr UINT kWindowTimerPeriodMs = 1000;

// Body of the window thread. Waits until the main loop runs, then pumps the
// messages of a hidden 1x1 window until the launcher has exited (seen at a
// once-a-second timer tick) or the Windows session ends. Without a window it
// waits for the launcher's process instead (not at all when that is not
// open). Finally has the peripherals cleaned up on the main loop and tells
// the loop to exit.
void RunMessageWindow(std::atomic<bool>& main_loop_started);

LRESULT CALLBACK VmWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
