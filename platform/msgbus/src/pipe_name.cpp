#include <windows.h>

#include <string>

#include "msgbus/transport.h"
#include "winutil/environment.h"

namespace ipc {
namespace {

constexpr size_t kMaxNamespaceChars = 64;

bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'_' || c == L'-';
}

// The namespace keeps sessions (or test runs) apart; its text is limited to
// plain characters so that it can never add a path element to the name.
std::wstring CurrentNamespace() {
  std::wstring ns = winutil::EnvironmentVariable(L"PIVORA_IPC_NAMESPACE");
  if (ns.empty()) {
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    return L"s" + std::to_wstring(session);
  }
  if (ns.size() > kMaxNamespaceChars) ns.resize(kMaxNamespaceChars);
  for (wchar_t& c : ns) {
    if (!IsNameChar(c)) c = L'_';
  }
  return ns;
}

}  // namespace

std::wstring PipeNameOf(ClientType client) {
  return L"\\\\.\\pipe\\pivora-msgbus-" + CurrentNamespace() + L"-" +
         std::to_wstring(static_cast<int32_t>(client));
}

}  // namespace ipc
