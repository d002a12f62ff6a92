#pragma once

#include <cstdint>

// Identifiers on the message bus. The enumerations are open: every 32-bit
// value is a valid id (static_cast any number); the enumerators only name the
// ones this product uses.

namespace unified {

// Result code of an operation, carried as a JSON integer in replies.
enum class Code : int32_t {
  kOk = 0,
};

}  // namespace unified

namespace ipc {

// Which process a query or message is meant for; every initialised process
// serves the pipe of its own client type.
enum class ClientType : int32_t {
  kLauncher = 110002,
  kOskvarVm = 110017,
};

// Request-reply exchanges.
enum class QueryId : int32_t {
  kSyncOskvarVmIpc = 20003,
  kSendOskvarVmConfig = 81000,
  kRunOskvarVmHCS = 81001,
  kPowerOffOskvarVmHCS = 81002,
  kStopOskvarVmHCS = 81003,
  kCreateOskvarVmHCNNetWork = 81004,
  kCreateOskvarVmHCSVMRuntimeWorker = 81005,
  kPressPowerButtonHCS = 81006,
};

// One-way messages.
enum class MsgId : int32_t {
  kProcessCrashNotice = 20019,
};

}  // namespace ipc
