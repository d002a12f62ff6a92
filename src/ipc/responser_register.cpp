#include "ipc/responser_register.h"

#include <windows.h>

#include <memory>

#include "ipc/loop_answer.h"
#include "ipc/queries.h"
#include "loop/main_loop_context.h"
#include "msgbus/ipc_manager.h"
#include "msgbus/responser.h"

namespace ipc::responser_register {
namespace {

Responser::Handler ResponderFor(const Query& query) {
  // The row is static: the responder may keep a reference to it.
  return [&query](const nlohmann::json& request) {
    if (query.debug_output != nullptr) OutputDebugStringW(query.debug_output);
    // The job reads its own copy: the caller's request is not ours to keep
    // once this responder has returned.
    return AnswerFromLoop(ovm::loop::g_main_loop, query.texts,
                          [&query, request] { return query.job(request); });
  };
}

bool Register(const Query& query) {
  const Responser responser(query.id, ResponderFor(query));
  const std::shared_ptr<IpcQueryResponser> query_responser =
      IpcManager::Instance()->QueryResponser();
  // Without the library's responder set nothing can be registered; boot then
  // fails instead of serving a bus that never answers these queries.
  if (!query_responser) return false;
  return query_responser->Register(responser);
}

}  // namespace

bool RegisterAll() {
  for (const Query& query : Queries()) {
    if (!Register(query)) return false;
  }
  return true;
}

}  // namespace ipc::responser_register
