#pragma once

// The simulated library's own export, beside the 71 of tyvo_api.h: tests
// reach it through GetProcAddress; a host never calls it.
//
// SimReportLiveHandles writes one journal line with the handles handed out
// and not freed, by kind:
//   {"event":"live_handles","when":"demand","handles":{"conf":0,"vm":1,
//    "dmesg":0,"fwd":0},"total":1,...}
// and returns the total. The same line, with "when":"exit", is written when
// the process exits.

#include <cstdint>

using SimReportLiveHandlesFn = uint32_t (*)();
inline constexpr char kSimReportLiveHandlesName[] = "SimReportLiveHandles";
