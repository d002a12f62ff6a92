#pragma once

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "ipc/loop_answer.h"
#include "msgbus/ids.h"

namespace ipc::responser_register {

// One query this program answers: its id, what its responder logs and the
// job the responder runs on the main loop. Answering a new query is one more
// row and its job.
struct Query {
  QueryId id;
  ResponderTexts texts;
  // Gets the responder's own copy of the request.
  int32_t (*job)(const nlohmann::json& request);
  // Written to the debugger output before the entry line; null for none.
  const wchar_t* debug_output = nullptr;
};

// The seven VM queries, in the order the launcher's protocol lists them,
// which is the order of registration.
std::span<const Query> Queries();

}  // namespace ipc::responser_register
