#pragma once

// PIVORA_DCHECK(condition): in debug builds (NDEBUG not defined) a false
// condition writes "<file>(<line>): debug check failed: <condition>" to
// standard error and the debugger output and ends the process with exit code
// 3. In release builds it compiles to nothing and the condition is not
// evaluated. For rules of the code itself (which thread, which state), never
// for input or for results of the system.
#ifdef NDEBUG
// Dead code rather than an unevaluated operand: what the condition names
// still counts as used.
#define PIVORA_DCHECK(condition)    \
  do {                              \
    if (false) {                    \
      static_cast<void>(condition); \
    }                               \
  } while (false)
#else
#define PIVORA_DCHECK(condition)                                           \
  do {                                                                     \
    if (!(condition)) ::debug_check::Fail(__FILE__, __LINE__, #condition); \
  } while (false)
#endif

namespace debug_check {

// The exit code of a failed check.
inline constexpr unsigned kFailedExitCode = 3;

// Reports the failed check and ends the process: no exception, no crash
// dialog (a crash would stop in the debugger or a dialog under Wine).
[[noreturn]] void Fail(const char* file, int line, const char* condition);

}  // namespace debug_check
