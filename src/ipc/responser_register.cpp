#include "ipc/responser_register.h"

#include <memory>
#include <utility>

#include <msgbus/ipc_manager.h>
#include <msgbus/responser.h>

#include "ipc/responders.h"

namespace ipc::responser_register {
namespace {

bool Register(QueryId id, Responser::Handler responder) {
  const Responser responser(id, std::move(responder));
  const std::shared_ptr<IpcQueryResponser> query_responser =
      IpcManager::Instance()->QueryResponser();
  // Without the library's responder set nothing can be registered; boot then
  // fails instead of serving a bus that never answers these queries.
  if (!query_responser) return false;
  return query_responser->Register(responser);
}

}  // namespace

bool RegisterAll() {
  return RegisterSendOskvarVmConfig() && RegisterCreateOskvarVmHCSNetWork() &&
         RegisterCreateOskvarVmHCSVMRuntimeWorker() && RegisteRunOskvarVmHCS() &&
         RegisterPowerOffOskvarVmHCS() && RegisterStopOskvarVmHCS() &&
         RegisterPressPowerButtonHCS();
}

bool RegisterSendOskvarVmConfig() {
  return Register(QueryId::kSendOskvarVmConfig, &OnSendOskvarVmConfig);
}

bool RegisterCreateOskvarVmHCSNetWork() {
  return Register(QueryId::kCreateOskvarVmHCNNetWork, &OnCreateOskvarVmHCSNetWork);
}

bool RegisterCreateOskvarVmHCSVMRuntimeWorker() {
  return Register(QueryId::kCreateOskvarVmHCSVMRuntimeWorker,
                  &OnCreateOskvarVmHCSVMRuntimeWorker);
}

bool RegisteRunOskvarVmHCS() { return Register(QueryId::kRunOskvarVmHCS, &OnRunOskvarVmHCS); }

bool RegisterPowerOffOskvarVmHCS() {
  return Register(QueryId::kPowerOffOskvarVmHCS, &OnPowerOffOskvarVmHCS);
}

bool RegisterStopOskvarVmHCS() {
  return Register(QueryId::kStopOskvarVmHCS, &OnStopOskvarVmHCS);
}

bool RegisterPressPowerButtonHCS() {
  return Register(QueryId::kPressPowerButtonHCS, &OnPressPowerButtonHCS);
}

}  // namespace ipc::responser_register
