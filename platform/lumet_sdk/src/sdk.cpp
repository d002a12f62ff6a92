/*
 * Owns the switch from one session to the next and routes calls to the current one. Callers take a
 * shared pointer to the session under mutex_ and use it after the lock is released, so a session
 * being replaced lives on until its last user lets go. Counters and limit overrides belong to Sdk
 * itself and therefore outlast sessions.
 */
#include "sdk.h"

#include <windows.h>

#include <algorithm>
#include <charconv>

#include "lumet_sdk/lumet_diagnostics.h"
#include "winutil/environment.h"
#include "winutil/text.h"

namespace lumet {
namespace {

// A decimal number from the environment; 0 when unset, too long or not a
// number.
uint64_t EnvironmentNumber(const wchar_t* name) {
  wchar_t buffer[32];
  const auto wide = winutil::EnvironmentVariable(name, buffer);
  if (!wide) return 0;
  const std::string text = winutil::WideToUtf8(*wide);
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "4096" counts, while "4096k" or a value beyond 64 bits gives
  // 0, which makes the caller use its default.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

Sdk& Sdk::Instance() {
  static Sdk* const instance = new Sdk();
  return *instance;
}

std::shared_ptr<Session> Sdk::Current() {
  std::lock_guard lock(mutex_);
  return session_;
}

// Settles each limit separately, in the order override, environment, default, with 0 meaning "not
// set" at each stage.
SpoolLimits Sdk::EffectiveLimits() {
  SpoolLimits limits;
  {
    std::lock_guard lock(mutex_);
    limits = limit_override_;
  }
  if (limits.max_file_bytes == 0) limits.max_file_bytes = EnvironmentNumber(kSpoolBytesVariable);
  if (limits.max_files == 0) {
    const uint64_t files = EnvironmentNumber(kSpoolFilesVariable);
    // Capped while still 64 bits wide: 4294967296 would narrow to 0 and pass for unset, but
    // becomes 1000 this way.
    limits.max_files = static_cast<uint32_t>(std::min<uint64_t>(files, kMaxSpoolFiles));
  }
  if (limits.max_file_bytes == 0) limits.max_file_bytes = kDefaultSpoolFileBytes;
  if (limits.max_files == 0) limits.max_files = kDefaultSpoolFiles;
  // Needed for an override, which has not been capped so far.
  limits.max_files = std::min(limits.max_files, kMaxSpoolFiles);
  return limits;
}

void Sdk::Init(const LumetConfig& config) {
  std::lock_guard lifecycle_lock(lifecycle_mutex_);
  std::shared_ptr<Session> previous;
  {
    std::lock_guard lock(mutex_);
    previous.swap(session_);
  }
  // The old session must finish before the new one is built, as both may write the same directory.
  // mutex_ is free meanwhile, so concurrent reports find no session and are dropped instead of
  // blocking on the file.
  if (previous) previous->Close();
  auto session = std::make_shared<Session>(config, EffectiveLimits(), counters_);
  std::lock_guard lock(mutex_);
  session_ = std::move(session);
}

void Sdk::Uninit() {
  std::lock_guard lifecycle_lock(lifecycle_mutex_);
  std::shared_ptr<Session> previous;
  {
    std::lock_guard lock(mutex_);
    previous.swap(session_);
  }
  if (previous) previous->Close();
}

void Sdk::SetCommonParams(const CommonParams& params) {
  if (const auto session = Current()) session->SetCommonParams(params);
}

void Sdk::SetGetters(const CommonParamGetters& getters) {
  if (const auto session = Current()) session->SetGetters(getters);
}

void Sdk::Report(const std::string& event, const std::map<std::string, std::string>& params,
                 Lumet::RequestPriority priority, const std::string& extra) {
  const auto session = Current();
  if (session && session->Report(event, params, priority, extra)) {
    counters_.reported.fetch_add(1);
  } else {
    counters_.dropped.fetch_add(1);
  }
}

SpoolStats Sdk::Stats() const { return counters_.Snapshot(); }

std::string Sdk::SpoolPath() {
  const auto session = Current();
  return session ? session->SpoolPath() : std::string();
}

bool Sdk::Flush() {
  const auto session = Current();
  // Without a session nothing is pending, which counts as success.
  return !session || session->Flush();
}

void Sdk::SetSpoolLimits(SpoolLimits limits) {
  std::lock_guard lock(mutex_);
  limit_override_ = limits;
}

void Sdk::CountInternalError() { counters_.internal_errors.fetch_add(1); }

}  // namespace lumet
