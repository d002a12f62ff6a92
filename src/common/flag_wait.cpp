/*
 * Sleeps until the flag's byte changes; the new value must be stored before the wake, or the
 * waiter reads the old one and sleeps again.
 */
#include "common/flag_wait.h"

#include <windows.h>

static_assert(sizeof(std::atomic<bool>) == sizeof(bool), "WaitOnAddress compares the flag's byte");

void WaitWhileFlagIs(const std::atomic<bool>& flag, bool old) {
  // A wake-up may be spurious: compare again.
  while (flag.load() == old) {
    WaitOnAddress(const_cast<std::atomic<bool>*>(&flag), &old, sizeof(old), INFINITE);
  }
}

void WakeOneFlagWaiter(std::atomic<bool>& flag) { WakeByAddressSingle(&flag); }
