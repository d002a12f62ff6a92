/*
 * Builds the security attributes for the server's pipe: the SID of the process token's user goes
 * into an SDDL string, which Windows converts into a descriptor. PipeSecurity owns that descriptor
 * and keeps the SECURITY_ATTRIBUTES pointing at it, so the object must outlive the calls that use
 * Attributes().
 */
#include "pipe_security.h"

#include <sddl.h>

#include <string>
#include <utility>
#include <vector>

#include "log.h"
#include "winutil/text.h"

namespace msgbus {
namespace {

// The string form of the token user's SID, empty on failure.
std::wstring CurrentUserSid() {
  winutil::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  // This call is expected to fail; it reports the needed size, because a SID varies in length.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  // User.Sid points into buffer, which therefore has to live until the conversion to text is done.
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  winutil::UniqueLocal<wchar_t> text;
  if (!ConvertSidToStringSidW(user->User.Sid, text.put())) return {};
  return text.get();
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
  winutil::UniqueLocal<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            descriptor.put(), nullptr)) {
    Log(LogLevel::kError, "cannot build the pipe's security descriptor {} (error {})",
        winutil::WideToUtf8(sddl), GetLastError());
    return std::nullopt;
  }
  return PipeSecurity(std::move(descriptor));
}

PipeSecurity::PipeSecurity(winutil::UniqueLocal<void> descriptor)
    : descriptor_(std::move(descriptor)) {
  // attributes_ holds a plain pointer to what descriptor_ owns; the two must stay in step.
  attributes_.nLength = sizeof(attributes_);
  attributes_.lpSecurityDescriptor = descriptor_.get();
  attributes_.bInheritHandle = FALSE;
}

// The descriptor's memory doesn't move, only its ownership, so the copied pointer stays right here
// and is cleared in the source.
PipeSecurity::PipeSecurity(PipeSecurity&& other) noexcept
    : descriptor_(std::move(other.descriptor_)), attributes_(other.attributes_) {
  other.attributes_.lpSecurityDescriptor = nullptr;
}

}  // namespace msgbus
