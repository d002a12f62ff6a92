#pragma once

namespace ipc::responser_register {

// Registers the seven VM query responders with the IPC library, in the order
// the launcher's protocol lists them; stops at the first refusal. Must run
// before the IPC library is initialised so no query finds its id missing.
bool RegisterAll();

bool RegisterSendOskvarVmConfig();
bool RegisterCreateOskvarVmHCSNetWork();
bool RegisterCreateOskvarVmHCSVMRuntimeWorker();
bool RegisteRunOskvarVmHCS();
bool RegisterPowerOffOskvarVmHCS();
bool RegisterStopOskvarVmHCS();
bool RegisterPressPowerButtonHCS();

}  // namespace ipc::responser_register
