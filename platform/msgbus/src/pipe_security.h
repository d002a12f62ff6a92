#pragma once

#include <windows.h>

#include <optional>

#include "winutil/unique_handle.h"

namespace msgbus {

// A security descriptor whose DACL (protected, no inherited entries) grants
// full access to the user of this process's token and to SYSTEM, and to
// nobody else.
class PipeSecurity {
 public:
  // Empty (and a log line) when the token or the descriptor cannot be had.
  static std::optional<PipeSecurity> ForCurrentUser();

  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

  PipeSecurity(PipeSecurity&& other) noexcept;
  PipeSecurity(const PipeSecurity&) = delete;
  PipeSecurity& operator=(const PipeSecurity&) = delete;
  PipeSecurity& operator=(PipeSecurity&&) = delete;

 private:
  explicit PipeSecurity(winutil::UniqueLocal<void> descriptor);

  winutil::UniqueLocal<void> descriptor_;  // made by the SDDL conversion
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace msgbus
