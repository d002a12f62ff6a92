#pragma once

#include <cstdint>
#include <string>

// Starts the executable at `path` with `arguments` under a restricted copy of
// this process's token (the Administrators group deny-only, every privilege
// but change-notify removed) and waits at most 5 s for it. The result is 0
// once the child started, else a Windows error: 2 for an empty path or one
// where nothing exists (checked before any token is opened), 14 when the
// group's identifier cannot be made. *exit_code (may be null) receives the
// child's exit code after the wait: 259 (STILL_ACTIVE) when it still runs,
// 0 when it cannot be read. Keeps no state; any thread.
uint32_t RunDeElevated(const std::wstring& path, const std::wstring& arguments,
                       uint32_t* exit_code);
