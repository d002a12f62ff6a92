#include "host_session.h"

#include <winsock2.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>

namespace e2e {
namespace {

constexpr wchar_t kWindowClass[] = L"PIVORA_VM_WND_C0D64F9B-3251-4C53-A320-9AA8A12DDDCC";
constexpr DWORD kPollMs = 10;
constexpr wchar_t kVmAccount[] = L"579FE840-5C10-4692-BA6E-4EC6861050D6";

using Clock = std::chrono::steady_clock;

bool TimeLeft(Clock::time_point deadline) { return Clock::now() < deadline; }

Clock::time_point DeadlineIn(DWORD ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

std::unique_ptr<LauncherSession> LauncherSession::Start(const HostSandbox& sandbox,
                                                        const std::vector<std::wstring>& args) {
  std::vector<std::wstring> all{L"--namespace", sandbox.Namespace()};
  all.insert(all.end(), args.begin(), args.end());
  auto child = msgbus_test::ChildProcess::Start(sandbox.Path(L"PivoraLauncher.exe"), all);
  if (!child) return nullptr;
  return std::unique_ptr<LauncherSession>(new LauncherSession(std::move(child)));
}

bool LauncherSession::WaitHostStarted(DWORD timeout_ms) {
  const auto line = WaitForEvent("host_started", timeout_ms);
  if (!line) return false;
  host_pid_ = line->at("pid").get<DWORD>();
  host_ = msgbus_test::Handle(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, host_pid_));
  return static_cast<bool>(host_);
}

bool LauncherSession::HostRunning() const {
  return host_ && WaitForSingleObject(host_.Get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> LauncherSession::WaitHostExit(DWORD timeout_ms) const {
  if (!host_ || WaitForSingleObject(host_.Get(), timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(host_.Get(), &code);
  return code;
}

std::optional<DWORD> LauncherSession::WaitLauncherExit(DWORD timeout_ms) {
  DWORD code = 0;
  if (!launcher_->Wait(timeout_ms, &code)) return std::nullopt;
  return code;
}

std::vector<nlohmann::json> LauncherSession::Events(const std::string& event) {
  std::vector<nlohmann::json> out;
  for (const auto& line : SplitLines(launcher_->Output())) {
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object() && value.value("event", "") == event) out.push_back(std::move(value));
  }
  return out;
}

std::optional<nlohmann::json> LauncherSession::WaitForEvent(const std::string& event,
                                                            DWORD timeout_ms,
                                                            const std::string& name) {
  const auto deadline = DeadlineIn(timeout_ms);
  do {
    for (auto& line : Events(event)) {
      if (name.empty() || line.value("name", "") == name) return line;
    }
    Sleep(kPollMs);
  } while (TimeLeft(deadline));
  return std::nullopt;
}

HWND FindHostWindow(DWORD pid, DWORD timeout_ms) {
  const auto deadline = DeadlineIn(timeout_ms);
  do {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, kWindowClass, nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == pid) return window;
    }
    Sleep(kPollMs);
  } while (TimeLeft(deadline));
  return nullptr;
}

EndSessionAnswer SendQueryEndSession(HWND window, LPARAM lparam, DWORD timeout_ms) {
  EndSessionAnswer answer;
  DWORD_PTR result = 0;
  const auto start = Clock::now();
  answer.delivered =
      SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, lparam, SMTO_NORMAL, timeout_ms, &result) != 0;
  answer.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  answer.result = static_cast<LRESULT>(result);
  return answer;
}

bool RunsUnderVmAccount() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  msgbus_test::Handle token(raw);
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD length = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof(buffer), &length)) return false;
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &name_size,
                         domain, &domain_size, &use)) {
    return false;
  }
  return std::wstring(name) == kVmAccount;
}

std::vector<DWORD> VmwpPids() {
  std::vector<DWORD> pids;
  msgbus_test::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return pids;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
       more = Process32NextW(snapshot.Get(), &entry)) {
    if (std::wstring(entry.szExeFile) == L"vmwp.exe") pids.push_back(entry.th32ProcessID);
  }
  return pids;
}

HeldLoopbackPort::HeldLoopbackPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  socket_ = s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  listen(s, 1);
  int length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

HeldLoopbackPort::~HeldLoopbackPort() {
  closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
}

uint16_t FreeLoopbackPort() { return HeldLoopbackPort().Port(); }

void ExpectLinesInOrder(const std::string& text, const std::vector<std::string>& needles) {
  const auto lines = SplitLines(text);
  size_t next = 0;
  for (const auto& needle : needles) {
    while (next < lines.size() && lines[next].find(needle) == std::string::npos) ++next;
    if (next == lines.size()) {
      ADD_FAILURE() << "missing (or out of order) in the log: \"" << needle << "\"\n" << text;
      return;
    }
    ++next;
  }
}

}  // namespace e2e
