// The GL relay server plug-in: init_with_port starts the relay on a loopback
// port, stop ends it, report writes its figures to the debugger output.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "relay_server.h"
#include "winutil/module.h"

namespace {

// Never destroyed: a process that ends without stop must not meet a joinable
// thread in a static destructor.
glbridge::RelayServer& Server() {
  static auto* server = new glbridge::RelayServer;
  return *server;
}

}  // namespace

extern "C" __declspec(dllexport) bool init() { return true; }

extern "C" __declspec(dllexport) bool init_with_port(uint16_t port) {
  if (!Server().Start(port)) {
    return false;
  }
  // A running serving thread executes this module's code, so the module
  // stays mapped for the rest of the process once a server has been started.
  winutil::PinThisModule();
  return true;
}

#ifndef GLBRIDGE_WITHOUT_REPORT
extern "C" __declspec(dllexport) void report() {
  const auto stats = Server().GetStats();
  char line[128];
  std::snprintf(line, sizeof(line), "glbridge_server: %llu connections, %llu bytes relayed\n",
                static_cast<unsigned long long>(stats.connections),
                static_cast<unsigned long long>(stats.bytes_relayed));
  OutputDebugStringA(line);
}
#endif

#ifndef GLBRIDGE_WITHOUT_STOP
extern "C" __declspec(dllexport) void stop() { Server().Stop(); }
#endif
