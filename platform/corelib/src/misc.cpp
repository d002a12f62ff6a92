/*
 * Tells a caller whether a repeated task is due, remembering the last due time in the registry so
 * that the interval also spans restarts.
 */
#include "corelib/misc.h"

#include "corelib/multi_inst.h"
#include "corelib/reg.h"

namespace base::misc {
namespace {

constexpr uint64_t kNotRecorded = UINT64_MAX;

uint64_t NowMs() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  // FILETIME counts 100 ns ticks, so 10000 make a millisecond.
  return ticks / 10000;
}

}  // namespace

Duration::Duration(const std::wstring& name, HKEY hive) : name_(name), hive_(hive) {}

bool Duration::CheckElapsed(uint64_t interval_ms) {
  const std::wstring key =
      MultiInst::Instance()->GetComponentRegRoot(kComponentSettings) + L"\\Duration";
  const uint64_t now = NowMs();
  const uint64_t last = reg::GetValue(hive_, key, name_, kNotRecorded);
  // A clock set back counts as due; testing it first keeps the unsigned subtraction from wrapping.
  const bool due = last == kNotRecorded || now < last || now - last >= interval_ms;
  if (due) reg::SetValue(hive_, key, name_, now);
  return due;
}

}  // namespace base::misc
