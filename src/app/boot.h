#pragma once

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
