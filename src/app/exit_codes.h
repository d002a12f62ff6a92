#pragma once

// The process's only exit codes.
inline constexpr int kExitCodeOk = 0;
inline constexpr int kExitCodeStartupFailure = 1;
