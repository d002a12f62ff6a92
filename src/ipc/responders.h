#pragma once

#include <nlohmann/json.hpp>

namespace ipc::responser_register {

// The query handlers the IPC library calls on its own threads. Each one hands
// its job to the main loop, waits for it and answers the job's result as a
// JSON integer (-1 when the wait failed). Only 81000 reads its request.
nlohmann::json OnSendOskvarVmConfig(const nlohmann::json& request);
nlohmann::json OnCreateOskvarVmHCSNetWork(const nlohmann::json& request);
nlohmann::json OnCreateOskvarVmHCSVMRuntimeWorker(const nlohmann::json& request);
nlohmann::json OnRunOskvarVmHCS(const nlohmann::json& request);
nlohmann::json OnPowerOffOskvarVmHCS(const nlohmann::json& request);
nlohmann::json OnStopOskvarVmHCS(const nlohmann::json& request);
nlohmann::json OnPressPowerButtonHCS(const nlohmann::json& request);

}  // namespace ipc::responser_register
