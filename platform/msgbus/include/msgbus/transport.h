#pragma once

#include <cstdint>
#include <string>

#include "msgbus/export.h"
#include "msgbus/ids.h"

// The wire, for tools and tests that talk to a pipe directly.
//
// Pipe: \\.\pipe\pivora-msgbus-<namespace>-<client type as signed decimal>,
// byte mode, local clients only, DACL granting only the serving user and
// SYSTEM. <namespace> is the value of PIVORA_IPC_NAMESPACE when set and not
// empty (characters outside [A-Za-z0-9._-] become '_', at most 64 kept),
// otherwise "s" + the Windows session id of the process.
//
// Frame: a 4-byte little-endian length N (at most kMaxFrameBytes) followed by
// N bytes of UTF-8 JSON, one object:
//   query    {"kind":"query","seq":S,"id":Q,"from":C,"payload":P}
//   message  {"kind":"message","seq":S,"id":M,"from":C,"ack":B,"payload":P}
//   reply    {"kind":"reply","seq":S,"payload":P}
//   ack      {"kind":"ack","seq":S}             (a message with "ack":true)
//   error    {"kind":"error","seq":S,"code":K,"error":"text"}
// S is the sender's sequence number (unsigned, echoed in the answer, 0 when
// the request could not be read), C the sender's client type or 0, K an
// IpcQuerier::Code. A connection carries one exchange at a time; the server
// answers an unreadable frame with an error and goes on, and closes the
// connection after an oversized length, a peer that stalls mid-frame
// (PIVORA_IPC_READ_TIMEOUT_MS, default 5000) or an idle period
// (PIVORA_IPC_IDLE_TIMEOUT_MS, default 120000). JSON nested deeper than 512
// levels is refused as unreadable.
//
// Library log: OutputDebugString, and appended to the file named by
// PIVORA_IPC_LOG when set.

namespace ipc {

inline constexpr uint32_t kMaxFrameBytes = 1024 * 1024;

// The pipe that serves `client` in this process's namespace.
MSGBUS_API std::wstring PipeNameOf(ClientType client);

}  // namespace ipc
