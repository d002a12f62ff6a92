/*
 * Answers the OpenGL demo result from the registry and, when none is stored, leaves it to a
 * background run of the checker to produce one. The asking call does not wait for that run: it
 * returns the marker, and a later call reads what the run has stored.
 */
#include "graphics/opengl_demo_check.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "common/detached_thread_once.h"
#include "common/launch/run_shell.h"
#include "corelib/multi_inst.h"
#include "corelib/reg.h"

namespace graphics {
namespace {

constexpr wchar_t kResultName[] = L"OpenglDemoResult";
constexpr wchar_t kCheckerName[] = L"gl_probe.exe";

// The low 32 bits, signed: a value stored by any writer counts only there.
int32_t Low32(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The default is sign-extended to 64 bits, so -10240 passed in comes out of Low32 as -10240 again.
uint64_t ReadStored(int32_t default_value) {
  return base::reg::GetValue(HKEY_LOCAL_MACHINE, MultiInst::Instance()->GetOskvarEnvRegRoot(),
                             kResultName,
                             static_cast<uint64_t>(static_cast<int64_t>(default_value)));
}

// Shared by the detached thread and direct callers of RunOpenglChecker, so only one of them gets
// through.
std::atomic_flag g_checker_ran = ATOMIC_FLAG_INIT;

}  // namespace

int32_t GetOpenglDemoResult() {
  const int32_t stored = Low32(ReadStored(kOpenglDemoNoResult));
  if (stored != kOpenglDemoNoResult) return stored;
  static DetachedThreadOnce checker_thread;
  checker_thread.Start(RunOpenglChecker);
  return kOpenglDemoNoResult;
}

int32_t RunOpenglChecker() {
  // Set before the other checks, so a run that ends early, say on a missing checker, uses up the
  // process's one attempt too.
  if (g_checker_ran.test_and_set()) return 0;
  // A stored marker is no result, so the checker runs for it too.
  if (Low32(ReadStored(1)) == 0) return 0;
  const std::wstring directory =
      MultiInst::Instance()->GetCurrentComponentDirectory(kComponentPivora, false);
  const std::filesystem::path checker = std::filesystem::path(directory) / kCheckerName;
  std::error_code error;
  // With the error_code overload a path that cannot be examined counts as missing instead of
  // throwing.
  if (!std::filesystem::exists(checker, error)) return 0;
  uint32_t exit_code = 0;
  const uint32_t launch_error =
      RunShell(checker.wstring(), L"", &exit_code, true, directory, false);
  // A launch error wins over the exit code, which stays 0 when nothing ran. An exit code of
  // 0xFFFFFFFF is stored and returned as -1.
  const int32_t result = static_cast<int32_t>(launch_error != 0 ? launch_error : exit_code);
  base::reg::SetValue(HKEY_LOCAL_MACHINE, MultiInst::Instance()->GetOskvarEnvRegRoot(), kResultName,
                      static_cast<uint64_t>(static_cast<int64_t>(result)));
  return result;
}

}  // namespace graphics
