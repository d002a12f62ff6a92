#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace ipc::responser_register {

// The VM work behind the seven queries. They run on the main-loop thread
// (debug builds check that all run on one thread), one at a time, keep no
// state of their own between calls and act only on the process-wide
// VmHolder, the VM library and g_system_shutting_down. Each returns the
// 32-bit result code that its query answers.

// 81000: reads the configuration document, makes and initialises the VM when
// none is held, then sets up a set of peripherals.
int32_t HandleSendOskvarVmConfig(const nlohmann::json& request);
// 81004, 81005, 81001: drive the held VM; 81001 then starts the peripherals.
int32_t HandleCreateOskvarVmHCSNetWork();
int32_t HandleCreateOskvarVmHCSVMRuntimeWorker();
int32_t HandleRunOskvarVmHCS();
// 81002: shuts the VM down, disposes of it and drops it.
int32_t HandlePowerOffOskvarVmHCS();
// 81003: stops, disposes of and drops every peripheral.
int32_t HandleStopOskvarVmHCS();
// 81006: presses the library's power button, VM held or not.
int32_t HandlePressPowerButtonHCS();

}  // namespace ipc::responser_register
