#pragma once

namespace oskvar {
// Writes what the logger still holds; only for corelib's process-exit detach.
void DrainAtProcessExit() noexcept;
}  // namespace oskvar
