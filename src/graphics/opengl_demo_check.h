#pragma once

#include <cstdint>

namespace graphics {

// "OpenglDemoResult" while no result of the product's OpenGL demo checker
// (gl_probe.exe in the component directory) is stored.
inline constexpr int32_t kOpenglDemoNoResult = -10240;

// The stored result of the demo checker (low 32 bits of "OpenglDemoResult"
// under HKLM's VM environment root): its exit code, or the Windows error of a
// launch that failed. While none is stored: kOpenglDemoNoResult, and the
// first such call of the process starts a detached thread that runs the
// checker. A thread that cannot be created leaves as std::system_error and
// the next call tries again.
int32_t GetOpenglDemoResult();

// Runs the checker hidden, without arguments, in the component directory,
// waiting for it without a limit, and stores its result; at most once per
// process. 0, with nothing done, when a 0 is stored, when the checker is
// missing, or when it has run before.
int32_t RunOpenglChecker();

}  // namespace graphics
