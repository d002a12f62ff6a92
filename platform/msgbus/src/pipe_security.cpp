#include "pipe_security.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "log.h"
#include "winutil/text.h"

namespace msgbus {
namespace {

// The string form of the token user's SID, empty on failure.
std::wstring CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  winutil::UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  winutil::LocalPtr<wchar_t*> text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.Out())) return {};
  return text.Get();
}

}  // namespace

std::optional<PipeSecurity> PipeSecurity::ForCurrentUser() {
  const std::wstring sid = CurrentUserSid();
  if (sid.empty()) {
    Log(LogLevel::kError, "cannot read the user of the process token (error {})", GetLastError());
    return std::nullopt;
  }
  // D:P = protected DACL; GA = generic all; SY = LocalSystem.
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")(A;;GA;;;SY)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    Log(LogLevel::kError, "cannot build the pipe's security descriptor {} (error {})",
        winutil::WideToUtf8(sddl), GetLastError());
    return std::nullopt;
  }
  return PipeSecurity(descriptor);
}

PipeSecurity::PipeSecurity(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PipeSecurity::PipeSecurity(PipeSecurity&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, nullptr)), attributes_(other.attributes_) {
  other.attributes_.lpSecurityDescriptor = nullptr;
}

PipeSecurity::~PipeSecurity() {
  if (descriptor_) LocalFree(descriptor_);
}

}  // namespace msgbus
