#include "graphics/nvidia_profile.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "common/scope_guard.h"
#include "common/win/handles.h"
#include "common/win/module_export.h"
#include "graphics/nvapi.h"

namespace graphics {
namespace {

using namespace nvapi;

// Only the application directory and System32: a library of that name in the
// current directory or on PATH is not the driver's.
constexpr DWORD kNvapiSearch = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// OpenGL threaded optimisation: off below this many hardware threads.
constexpr unsigned kThreadedOptimisationMinThreads = 6;
constexpr uint32_t kOglThreadControlId = 0x20C1221E;
constexpr uint32_t kOglThreadControlDisabled = 2;
constexpr uint32_t kOglThreadControlDefault = 0;
// Hybrid graphics: the executable runs on the NVIDIA GPU.
constexpr uint32_t kShimMcCompatId = 0x10F9DC80;
constexpr uint32_t kShimRenderingModeId = 0x10F9DC81;
constexpr uint32_t kShimRenderingOptionsId = 0x10F9DC84;

struct Entries {
  InitializeFn initialize = nullptr;
  CreateSessionFn create_session = nullptr;
  DestroySessionFn destroy_session = nullptr;
  UnloadFn unload = nullptr;
  LoadSettingsFn load_settings = nullptr;
  CreateProfileFn create_profile = nullptr;
  CreateApplicationFn create_application = nullptr;
  SaveSettingsFn save_settings = nullptr;
  SetSettingFn set_setting = nullptr;
  FindProfileByNameFn find_profile_by_name = nullptr;
  RestoreProfileDefaultFn restore_profile_default = nullptr;
};

template <typename Fn>
bool Fetch(QueryInterfaceFn query, uint32_t id, Fn& entry) {
  entry = reinterpret_cast<Fn>(query(id));
  return entry != nullptr;
}

// Every entry point, or none when the driver's library is not there or lacks
// one. The library then stays loaded for the rest of the process: NvAPI
// stays initialised after a successful profile.
std::optional<Entries> LoadNvapi() {
  win::UniqueModule module(LoadLibraryExW(L"nvapi64.dll", nullptr, kNvapiSearch));
  if (!module) return std::nullopt;
  const auto query = win::GetExport<QueryInterfaceFn>(module.Get(), kQueryInterfaceExport);
  if (query == nullptr) return std::nullopt;
  Entries e;
  // Each one is asked for, in this order, before any is judged.
  const bool fetched[] = {
      Fetch(query, kInitializeId, e.initialize),
      Fetch(query, kCreateSessionId, e.create_session),
      Fetch(query, kDestroySessionId, e.destroy_session),
      Fetch(query, kUnloadId, e.unload),
      Fetch(query, kLoadSettingsId, e.load_settings),
      Fetch(query, kCreateProfileId, e.create_profile),
      Fetch(query, kCreateApplicationId, e.create_application),
      Fetch(query, kSaveSettingsId, e.save_settings),
      Fetch(query, kSetSettingId, e.set_setting),
      Fetch(query, kFindProfileByNameId, e.find_profile_by_name),
      Fetch(query, kRestoreProfileDefaultId, e.restore_profile_default),
  };
  if (!std::all_of(std::begin(fetched), std::end(fetched), [](bool ok) { return ok; })) {
    return std::nullopt;
  }
  module.Release();
  return e;
}

// At most kTextLength - 1 characters and the terminating zero; `field` is
// zero-filled already.
void CopyText(const std::wstring& text, Text& field) {
  const size_t length = std::min(text.size(), kTextLength - 1);
  std::copy_n(text.begin(), length, field);
}

void SetDwordSetting(const Entries& api, SessionHandle session, ProfileHandle profile,
                     uint32_t setting_id, uint32_t value) {
  SettingRecord setting{};
  setting.version = kSettingRecordVersion;
  setting.setting_id = setting_id;
  setting.setting_type = kDwordSetting;
  setting.setting_location = kCurrentProfileLocation;
  setting.predefined_value.u32 = value;
  setting.current_value.u32 = value;
  // A failed setting does not stop the others: the final save decides.
  api.set_setting(session, profile, &setting);
}

bool Apply(const Entries& api, const NvidiaProfileNames& names, unsigned hardware_threads) {
  if (api.initialize() != kOk) return false;
  ScopeGuard unload([&api] { api.unload(); });
  SessionHandle session = nullptr;
  if (api.create_session(&session) != kOk) return false;
  ScopeGuard destroy_session([&api, &session] { api.destroy_session(session); });
  if (api.load_settings(session) != kOk) return false;

  Text profile_name{};
  CopyText(names.profile_name, profile_name);
  ProfileHandle profile = nullptr;
  bool create = true;
  if (api.find_profile_by_name(session, profile_name, &profile) == kOk) {
    // A profile the user made goes with the reset: it is made again below.
    const Status reset = api.restore_profile_default(session, profile);
    if (reset != kOk && reset != kProfileRemoved) return false;
    if (api.save_settings(session) != kOk) return false;
    create = reset == kProfileRemoved;
  }
  if (create) {
    ProfileRecord record{};
    record.version = kProfileRecordVersion;
    CopyText(names.profile_name, record.profile_name);
    if (api.create_profile(session, &record, &profile) != kOk) return false;
    ApplicationRecord application{};
    application.version = kApplicationRecordVersion;
    CopyText(names.file_name, application.app_name);
    CopyText(names.stem, application.user_friendly_name);
    if (api.create_application(session, profile, &application) != kOk) return false;
  }

  SetDwordSetting(api, session, profile, kOglThreadControlId,
                  hardware_threads < kThreadedOptimisationMinThreads ? kOglThreadControlDisabled
                                                                     : kOglThreadControlDefault);
  SetDwordSetting(api, session, profile, kShimMcCompatId, 1);
  SetDwordSetting(api, session, profile, kShimRenderingModeId, 1);
  SetDwordSetting(api, session, profile, kShimRenderingOptionsId, 0);
  if (api.save_settings(session) != kOk) return false;
  // NvAPI stays initialised once a profile has been saved.
  unload.Dismiss();
  return true;
}

}  // namespace

NvidiaProfileNames NvidiaProfileNamesFor(const std::wstring& exe_path) {
  NvidiaProfileNames names;
  const size_t separator = exe_path.find_last_of(L"\\/");
  names.file_name = separator == std::wstring::npos ? exe_path : exe_path.substr(separator + 1);
  const size_t dot = names.file_name.rfind(L'.');
  names.stem =
      dot == std::wstring::npos || dot == 0 ? names.file_name : names.file_name.substr(0, dot);
  names.profile_name = names.stem + L" Nvidia Profile";
  return names;
}

bool ApplyNvidiaProfile(const std::wstring& exe_path, unsigned hardware_threads) {
  const std::optional<Entries> api = LoadNvapi();
  if (!api) return false;
  return Apply(*api, NvidiaProfileNamesFor(exe_path), hardware_threads);
}

bool ApplyNvidiaProfile(const std::wstring& exe_path) {
  return ApplyNvidiaProfile(exe_path, std::thread::hardware_concurrency());
}

}  // namespace graphics
