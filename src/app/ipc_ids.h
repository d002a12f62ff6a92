#pragma once

#include "msgbus/ids.h"

// Who this program is on the bus, its peer, and what it says to that peer.
inline constexpr ipc::ClientType kClientTypeOskvarVm = ipc::ClientType::kOskvarVm;
inline constexpr ipc::ClientType kClientTypeLauncher = ipc::ClientType::kLauncher;
inline constexpr ipc::QueryId kSyncOskvarVmIpc = ipc::QueryId::kSyncOskvarVmIpc;
inline constexpr ipc::MsgId kProcessCrashNotice = ipc::MsgId::kProcessCrashNotice;
