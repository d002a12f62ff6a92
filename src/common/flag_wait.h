#pragma once

#include <atomic>

// Waiting on an atomic flag through the system's own address wait
// (WaitOnAddress). libstdc++ 12 on Windows has no such primitive and waits on
// a condition variable after reading the value outside the lock, a lock that
// notify_one does not take: a notify that lands between the two is lost and
// std::atomic<bool>::wait sleeps for ever. WaitOnAddress compares and sleeps
// as one step against WakeByAddressSingle.

// Returns once `flag` no longer holds `old` (at once when it does not).
void WaitWhileFlagIs(const std::atomic<bool>& flag, bool old);
// Wakes one thread waiting on `flag`, after the flag was changed.
void WakeOneFlagWaiter(std::atomic<bool>& flag);
