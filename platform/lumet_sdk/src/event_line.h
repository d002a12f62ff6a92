#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "lumet_sdk/lumet_client.h"

namespace lumet {

// Everything of one spool line after its "seq" and "ts" members, closing brace
// and newline included. Calls every getter once, on the calling thread; a
// getter that throws or gives text that is not UTF-8 yields the marker and
// counts in `getter_errors`. `common_json` and `identity_json` come ready-made.
std::string EventLineBody(const std::string& event,
                          const std::map<std::string, std::string>& params,
                          Lumet::RequestPriority priority, const std::string& extra,
                          const std::string& common_json, const CommonParamGetters& getters,
                          const std::string& identity_json, std::atomic<uint64_t>& getter_errors);

// The start of a spool line: "{" with the sequence number and the timestamp.
std::string EventLineHead(uint64_t seq, const std::string& timestamp);

}  // namespace lumet
