/*
 * Runs PivoraLauncher.exe as a child process and turns its output into a LauncherRun that tests
 * can query. RunLauncher collects exit code and text, Of parses the text line by line as JSON, and
 * Events filters the parsed lines. Files made by TempFile last until TearDown.
 */
#include "launcher_fixture.h"

#include <sstream>

#include "child_process.h"

namespace msgbus_test {

std::vector<nlohmann::json> LauncherRun::Events(const std::string& event) const {
  std::vector<nlohmann::json> out;
  for (const auto& line : lines) {
    // A line object without the key yields "", so it matches only a search for the empty name.
    if (line.value("event", "") == event) out.push_back(line);
  }
  return out;
}

LauncherRun LauncherRun::Of(DWORD exit_code, std::string output) {
  LauncherRun run;
  run.exit_code = exit_code;
  run.output = std::move(output);
  std::istringstream stream(run.output);
  std::string line;
  while (std::getline(stream, line)) {
    // With exceptions off, text that is not JSON comes back discarded and is skipped; it remains
    // in run.output.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (!value.is_discarded()) run.lines.push_back(std::move(value));
  }
  return run;
}

LauncherRun LauncherTest::RunLauncher(const std::vector<std::wstring>& args, DWORD timeout_ms) {
  auto child = ChildProcess::Start(L"PivoraLauncher.exe", args);
  if (!child) {
    ADD_FAILURE() << "cannot start PivoraLauncher.exe";
    return {};
  }
  DWORD code = 0;
  if (!child->Wait(timeout_ms, &code)) {
    ADD_FAILURE() << "launcher did not end in time";
    child->Kill();
  }
  return LauncherRun::Of(code, child->Output());
}

std::wstring LauncherTest::TempFile(const std::wstring& name, const std::string& content) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The process ID keeps concurrent test processes apart; reusing a name within one process
  // overwrites the earlier file.
  const std::wstring path =
      std::wstring(dir) + L"launcher-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  temp_files_.push_back(path);
  return path;
}

void LauncherTest::TearDown() {
  for (const auto& f : temp_files_) DeleteFileW(f.c_str());
  BusTest::TearDown();
}

}  // namespace msgbus_test
