/*
 * Decides whether the session is remote from two system metrics and, when both are 0, from a scan
 * of the running processes for a listed program name. IsRemoteDesktop hands this test to a
 * TimedCache together with NowNs, which reads the clock set by SetRemoteDesktopClock or else
 * steady_clock.
 */
#include "common/probes/remote_desktop.h"

#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cwchar>

#include "common/timed_cache.h"
#include "common/win/handles.h"

namespace param {
namespace {

constexpr int64_t kCachePeriodNs = 10'000'000'000;

// Compared in this order.
constexpr const wchar_t* kRemoteControlPrograms[] = {
    L"mstsc.exe",      L"rdpclip.exe",   L"rdpinit.exe",
    L"TeamViewer.exe", L"AnyDesk.exe",   L"vncserver.exe",
    L"ultravnc.exe",   L"splashtop.exe", L"chrome_remote_desktop_host.exe",
    L"parlenapp.exe",  L"Helmrook.exe",
};

std::atomic<SteadyClockNs> g_clock{nullptr};

int64_t NowNs() {
  if (const SteadyClockNs clock = g_clock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool RemoteControlProgramRuns() {
  const win::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless dwSize holds the size of the structure.
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.Get(), &entry)) return false;
  do {
    if (IsRemoteControlProgram(entry.szExeFile)) return true;
  } while (Process32NextW(snapshot.Get(), &entry));
  return false;
}

bool Evaluate() {
  return GetSystemMetrics(SM_REMOTESESSION) != 0 || GetSystemMetrics(SM_REMOTECONTROL) != 0 ||
         RemoteControlProgramRuns();
}

}  // namespace

bool IsRemoteControlProgram(const wchar_t* exe_name) {
  for (const wchar_t* program : kRemoteControlPrograms) {
    // The whole name must match, case ignored: "ANYDESK.EXE" does, "AnyDesk2.exe" does not.
    if (_wcsicmp(exe_name, program) == 0) return true;
  }
  return false;
}

bool IsRemoteDesktop() {
  // Shared by all callers and made on the first call; the language makes that construction happen
  // once even with several threads.
  static TimedCache<bool> cache(kCachePeriodNs);
  return cache.Get(NowNs, Evaluate);
}

// A null clock brings steady_clock back.
void SetRemoteDesktopClock(SteadyClockNs clock) { g_clock.store(clock); }

}  // namespace param
