/*
 * Starts an assistant program to report a crashed component. Boot code works out the program's
 * path and command line once and publishes them through an atomic pointer; at crash time that
 * pointer is loaded, the name compared and the stored texts launched. For a different name, or
 * when nothing was prepared, both texts are built during the call.
 */
#include "telemetry/crash_follow_up.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "common/launch/command_line.h"
#include "common/launch/run_shell.h"
#include "corelib/multi_inst.h"

namespace {

constexpr wchar_t kCrashEventOption[] = L"report-process-crash-event";
constexpr wchar_t kAssistantFile[] = L"PivoraAssistant.exe";

// Not changed after it is published: readers get it as const and need no lock.
struct AssistantLaunch {
  std::wstring name;
  std::wstring path;
  std::wstring parameters;
};

// Set once on the boot thread before the agent can call back, never freed;
// the crash path only loads it.
std::atomic<const AssistantLaunch*> g_prepared{nullptr};

std::wstring AssistantPath() {
  MultiInst* product = MultiInst::Instance();
  return (std::filesystem::path(product->GetComponentInstallRoot(kComponentPivora, false)) /
          product->GetComponentVersion(kComponentPivora) / kAssistantFile)
      .wstring();
}

std::wstring CrashEventParameters(std::wstring_view name) {
  return BuildCommandLine({{kCrashEventOption, std::wstring(name)}});
}

// Allocates nothing itself: ShellExecuteExW is the only call that may.
void StartAssistant(const std::wstring& path, const std::wstring& parameters) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  uint32_t ignored = 0;
  RunShell(path, parameters, &ignored, false, std::wstring(), true);
}

}  // namespace

void PrepareCrashFollowUp(std::wstring_view name) {
  // A separate load and store are enough because only the boot thread writes. Two writers could
  // both pass this test, and one record would be lost.
  if (g_prepared.load() != nullptr) return;
  // The record is complete before the store makes it visible, so a reader finds either null or all
  // three texts.
  g_prepared.store(
      new AssistantLaunch{std::wstring(name), AssistantPath(), CrashEventParameters(name)});
}

void ReportProcessCrashEvent(std::wstring_view name) {
  const AssistantLaunch* prepared = g_prepared.load();
  if (prepared != nullptr && name == prepared->name) {
    StartAssistant(prepared->path, prepared->parameters);
    return;
  }
  StartAssistant(AssistantPath(), CrashEventParameters(name));
}
