#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "bus_test.h"

namespace msgbus_test {

// One finished run of PivoraLauncher.exe.
struct LauncherRun {
  static LauncherRun Of(DWORD exit_code, std::string output);

  DWORD exit_code = 0;
  std::string output;
  std::vector<nlohmann::json> lines;  // every output line that parses as JSON

  // The lines whose "event" is the given one, in order (copies: a missing key
  // reads as null instead of tripping the const operator[]).
  std::vector<nlohmann::json> Events(const std::string& event) const;
};

// Runs the launcher in this test's bus namespace, next to responders that
// the test registers for client type 110017 (ServeAsHost).
class LauncherTest : public BusTest {
 protected:
  bool ServeAsHost() { return ipc::IpcManager::Instance()->Initialize(ipc::ClientType::kOskvarVm); }

  // Starts the launcher, waits for it to end (killed after the time).
  LauncherRun RunLauncher(const std::vector<std::wstring>& args, DWORD timeout_ms = 30000);

  // A file in the test's temporary folder with this content.
  std::wstring TempFile(const std::wstring& name, const std::string& content);
};

}  // namespace msgbus_test
