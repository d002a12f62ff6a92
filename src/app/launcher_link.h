#pragma once

#include "common/win/handles.h"
#include "msgbus/ids.h"

// This program's side of the link with its launcher.

// Who this program is on the bus, its peer, and what it says to that peer.
inline constexpr ipc::ClientType kClientTypeOskvarVm = ipc::ClientType::kOskvarVm;
inline constexpr ipc::ClientType kClientTypeLauncher = ipc::ClientType::kLauncher;
inline constexpr ipc::QueryId kSyncOskvarVmIpc = ipc::QueryId::kSyncOskvarVmIpc;
inline constexpr ipc::MsgId kProcessCrashNotice = ipc::MsgId::kProcessCrashNotice;

// The launcher's process, opened with SYNCHRONIZE only; empty when not open.
// Written by WinMain before the window thread starts and reset by it after
// that thread has been joined; the window thread only reads it in between,
// so it needs no lock.
extern win::UniqueHandle g_launcher_process;

// The start-up sync query to the launcher, waited for without a limit of its
// own (the query's time-out bounds it). True only when the launcher answered
// the result code 0.
bool SyncOskvarVmIpc();

// Crash callback for the crash agent: starts the assistant's crash follow-up
// and tells the launcher that this process crashed. Runs on the agent's
// thread while the process is going down: it logs nothing and takes no lock
// of the program's own (the bus library's send is bounded by its time-out).
void OnProcessCrash();
