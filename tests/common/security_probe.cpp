// Calls GetSecuritySoftwareType once and prints "value=<result>",
// "thread=<1 when a thread started during the call, else 0>" and
// "ended=<1 when that thread has ended>". Copies named like the product's
// main program show its detection thread.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "common/probes/security_software.h"
#include "winutil/unique_handle.h"

namespace {

// Thread starts are seen through a TLS callback, which runs on each new
// thread before its own code: nothing started by the call can go unseen,
// however short it lives.
std::atomic<bool> g_watching{false};
std::atomic<HANDLE> g_first_thread{nullptr};

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH || !g_watching.load()) return;
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  HANDLE none = nullptr;
  if (!g_first_thread.compare_exchange_strong(none, self)) CloseHandle(self);
}

// Waits for a started thread up to `ms`; null when none started.
HANDLE WaitForThreadStart(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (g_first_thread.load() == nullptr && GetTickCount64() < end) Sleep(10);
  return g_first_thread.exchange(nullptr);
}

}  // namespace

// Between the C runtime's .CRT$XLA and .CRT$XLZ, so the loader calls it.
__attribute__((section(".CRT$XLF"), used)) PIMAGE_TLS_CALLBACK probe_thread_callback =
    OnThreadEvent;

int wmain() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  g_watching = true;
  const int32_t value = param::GetSecuritySoftwareType();
  // A detection thread is made before the call returns; its callback may run
  // a little later.
  const winutil::UniqueHandle thread(WaitForThreadStart(2000));
  g_watching = false;
  const bool ended = thread && WaitForSingleObject(thread.get(), 60000) == WAIT_OBJECT_0;
  std::printf("value=%d\nthread=%d\nended=%d\n", value, thread ? 1 : 0, ended ? 1 : 0);
  return 0;
}
