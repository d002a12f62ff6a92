/*
 * Runs the launcher as a child process and follows the host that it reports. The launcher's output
 * is read as JSON lines: Events filters what has arrived so far, and WaitForEvent polls it until a
 * match turns up. WaitHostStarted has to succeed before HostRunning and WaitHostExit can tell
 * anything, because it opens the host_ handle they wait on.
 */
#include "test_support/launcher_session.h"

#include <chrono>

#include "test_support/text.h"
#include "test_support/wait.h"

namespace test_support {
namespace {

constexpr std::chrono::milliseconds kPoll(10);

}  // namespace

std::unique_ptr<LauncherSession> LauncherSession::Start(const PrivateProduct& product,
                                                        const std::vector<std::wstring>& args) {
  std::vector<std::wstring> all{L"--namespace", product.Namespace()};
  all.insert(all.end(), args.begin(), args.end());
  auto child = ChildProcess::Start(product.Path(L"PivoraLauncher.exe"), all);
  if (!child) return nullptr;
  return std::unique_ptr<LauncherSession>(new LauncherSession(std::move(child)));
}

bool LauncherSession::WaitHostStarted(DWORD timeout_ms) {
  const auto line = WaitForEvent("host_started", timeout_ms);
  if (!line) return false;
  host_pid_ = line->at("pid").get<DWORD>();
  // The handle keeps the exit code readable after the host has ended and keeps its process id from
  // being reused. The two rights serve the waits and the exit code query.
  host_.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, host_pid_));
  return static_cast<bool>(host_);
}

bool LauncherSession::HostRunning() const {
  // Without a handle the answer is false, so false alone does not prove that a host ran and ended.
  return host_ && WaitForSingleObject(host_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> LauncherSession::WaitHostExit(DWORD timeout_ms) const {
  // An empty result stands for both a host that was never opened and one that still runs when the
  // time is up.
  if (!host_ || WaitForSingleObject(host_.get(), timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(host_.get(), &code);
  return code;
}

bool LauncherSession::LauncherRunning() {
  return WaitForSingleObject(launcher_->Process(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> LauncherSession::WaitLauncherExit(DWORD timeout_ms) {
  DWORD code = 0;
  if (!launcher_->Wait(timeout_ms, &code)) return std::nullopt;
  return code;
}

std::vector<nlohmann::json> LauncherSession::Events(const std::string& event) {
  std::vector<nlohmann::json> out;
  for (const auto& line : SplitLines(launcher_->Output())) {
    // With exceptions turned off, a line that is not JSON, such as one only half written yet,
    // gives a discarded value. The is_object check drops it, and must come first because value()
    // throws on anything but an object.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object() && value.value("event", "") == event) out.push_back(std::move(value));
  }
  return out;
}

std::optional<nlohmann::json> LauncherSession::WaitForEvent(const std::string& event,
                                                            DWORD timeout_ms,
                                                            const std::string& name) {
  std::optional<nlohmann::json> found;
  WaitUntil(
      [&] {
        // Each poll goes through the whole output again, so an event printed before the call is
        // found too, and the earliest match wins over later ones. An empty name accepts any event
        // of this kind.
        for (auto& line : Events(event)) {
          if (name.empty() || line.value("name", "") == name) {
            found = std::move(line);
            return true;
          }
        }
        return false;
      },
      std::chrono::milliseconds(timeout_ms), kPoll);
  return found;
}

}  // namespace test_support
