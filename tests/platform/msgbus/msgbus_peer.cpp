// A second process on the bus for the tests:
//   msgbus_peer serve <client type>   answers query 1 (echo), 2 (sleep for the
//                                     payload's milliseconds, then echo),
//                                     3 (own pid) and 9 (quit); prints "ready"
//   msgbus_peer send <client type> <message id> <confirm 0|1>
//                                     sends {"pid": own pid} and exits at once
//                                     (0 when Send said true)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "msgbus/msgbus.h"
#include "winutil/unique_handle.h"

namespace {

using nlohmann::json;

int Serve(ipc::ClientType self) {
  static const winutil::UniqueHandle quit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  auto responder = ipc::IpcManager::Instance()->QueryResponser();
  responder->Register(
      ipc::Responser(static_cast<ipc::QueryId>(1), [](const json& p) { return p; }));
  responder->Register(ipc::Responser(static_cast<ipc::QueryId>(2), [](const json& p) {
    Sleep(p.get<DWORD>());
    return p;
  }));
  responder->Register(ipc::Responser(static_cast<ipc::QueryId>(3),
                                     [](const json&) { return json(GetCurrentProcessId()); }));
  responder->Register(ipc::Responser(static_cast<ipc::QueryId>(9), [](const json&) {
    SetEvent(quit.get());
    return json(0);
  }));
  if (!ipc::IpcManager::Instance()->Initialize(self)) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  WaitForSingleObject(quit.get(), INFINITE);
  ipc::IpcManager::Instance()->UnInitialize();
  return 0;
}

int Send(ipc::ClientType peer, int32_t id, bool confirm) {
  auto packet = std::make_shared<ipc::IpcPacket>(peer, static_cast<ipc::MsgId>(id),
                                                 json{{"pid", GetCurrentProcessId()}}, false);
  return ipc::IpcSender().Send(packet, confirm) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) {
    return Serve(static_cast<ipc::ClientType>(std::atoi(argv[2])));
  }
  if (argc >= 5 && std::strcmp(argv[1], "send") == 0) {
    return Send(static_cast<ipc::ClientType>(std::atoi(argv[2])), std::atoi(argv[3]),
                std::atoi(argv[4]) != 0);
  }
  std::fprintf(stderr, "usage: msgbus_peer serve <type> | send <type> <id> <confirm>\n");
  return 64;
}
