/*
 * Sends the launcher one notice with a null JSON body through a sender that lives only for this
 * call.
 */
#include "app/process_crash.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "app/ipc_ids.h"
#include "msgbus/sender.h"

void OnProcessCrash() {
  auto packet =
      std::make_shared<ipc::IpcPacket>(kClientTypeLauncher, kProcessCrashNotice, nlohmann::json(), false);
  ipc::IpcSender sender;
  sender.Send(packet, true);
}
