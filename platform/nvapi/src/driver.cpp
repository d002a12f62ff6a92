/*
 * Imitates the driver's settings API on top of a JSON database. Each API function runs its work
 * through Call, which takes the lock, applies planned faults and journals the outcome; SessionCall
 * and ProfileCall add the handle checks. A client initializes, creates a session, loads settings,
 * edits profiles and saves. Edits change only the session's own copy, and nothing reaches the file
 * before SaveSettings. Sessions, the handle counter and the initialization count are shared state
 * under mutex_.
 */
#include "driver.h"

#include <algorithm>
#include <optional>

#include "nvapi_sim/sim_controls.h"
#include "text_field.h"
#include "winutil/environment.h"
#include "winutil/module.h"
#include "winutil/text.h"

namespace nvapi_sim {
namespace {

using nlohmann::json;

std::string Utf8(const std::wstring& text) { return winutil::WideToUtf8(text); }

const char* InterfaceName(uint32_t id) {
  for (const Interface& entry : kInterfaces) {
    if (entry.id == id) return entry.name;
  }
  // Null for an id outside the table; QueryInterface then journals a null function name.
  return nullptr;
}

std::wstring DatabasePath() {
  std::wstring path = winutil::EnvironmentVariable(kDatabaseVariable);
  if (!path.empty()) return path;
  path = winutil::ModuleFileName(winutil::ThisModule());
  // Keeps the directory with its backslash: C:\sim\nvapi64.dll gives C:\sim\nvapi_drs.json.
  // Without a backslash npos + 1 wraps to 0 and the bare file name remains.
  return path.substr(0, path.find_last_of(L'\\') + 1) + kDefaultDatabaseName;
}

json TextJson(const std::optional<std::wstring>& text) {
  // The marker keeps an unterminated text apart from an empty one in the journal.
  return text ? json(Utf8(*text)) : json("<not terminated>");
}

}  // namespace

Driver& Driver::Instance() {
  static Driver driver;
  return driver;
}

template <typename Work>
Status Driver::Call(const char* function, Work work) {
  // Held while the work runs, so work must not call another public method of the driver, which
  // would lock again.
  std::lock_guard lock(mutex_);
  faults_.Refresh();
  json line = {{"call", function}};
  Status status = kOk;
  // A planned fault replaces the work altogether: the state stays as it was, and only the status
  // and the journal line show the call.
  if (const std::optional<Status> fault = faults_.Take(function)) {
    status = *fault;
    line["fault"] = true;
  } else {
    // The work may add its own fields to the line before the status is set.
    status = work(line);
  }
  line["status"] = status;
  journal_.Write(std::move(line));
  return status;
}

uintptr_t Driver::NextHandle() {
  // Sessions and profiles draw from the same counter, so a stale handle or one of the wrong kind
  // matches nothing instead of hitting another object.
  next_handle_ += 0x10;
  return next_handle_;
}

template <typename Work>
Status Driver::SessionCall(const char* function, SessionHandle session, bool needs_settings,
                           Work work) {
  return Call(function, [&](json& line) {
    // The order decides which status a caller sees: a missing initialization comes before a bad
    // handle, and that before settings not loaded.
    if (initialized_ == 0) return kApiNotInitialized;
    // The handle is only looked up as a number, so a garbage value gives kInvalidHandle and not a
    // crash.
    const auto found = sessions_.find(reinterpret_cast<uintptr_t>(session));
    if (found == sessions_.end()) return kInvalidHandle;
    // Work on settings never loaded: a save would wipe the database.
    if (needs_settings && !found->second.loaded) return kInvalidCall;
    return work(found->second, line);
  });
}

template <typename Work>
Status Driver::ProfileCall(const char* function, SessionHandle session, ProfileHandle profile,
                           Work work) {
  return SessionCall(function, session, true, [&](Session& s, json& line) {
    // Searches this session's profiles only; a profile handle from another session is refused.
    const auto found =
        std::find_if(s.profiles.begin(), s.profiles.end(), [profile](const auto& entry) {
          return entry.first == reinterpret_cast<uintptr_t>(profile);
        });
    if (found == s.profiles.end()) return kInvalidHandle;
    // Noted before the work runs, because the work may delete the profile.
    line["profile"] = Utf8(found->second.name);
    return work(s, found->second, line);
  });
}

void* Driver::QueryInterface(uint32_t id, void* entry) {
  // Locks by itself instead of going through Call: a lookup has no status, so only the "missing"
  // kind of fault applies to it.
  std::lock_guard lock(mutex_);
  faults_.Refresh();
  const char* name = InterfaceName(id);
  if (name != nullptr && faults_.IsMissing(name)) entry = nullptr;
  journal_.Write({{"call", "nvapi_QueryInterface"},
                  {"id", id},
                  {"function", name != nullptr ? json(name) : json()},
                  {"found", entry != nullptr}});
  return entry;
}

Status Driver::Initialize() {
  return Call("NvAPI_Initialize", [this](json&) {
    // Counts instead of setting a flag: two initializations need two unloads before the sessions
    // go.
    ++initialized_;
    return kOk;
  });
}

Status Driver::Unload() {
  return Call("NvAPI_Unload", [this](json&) {
    if (initialized_ == 0) return kApiNotInitialized;
    // The last unload ends every session.
    if (--initialized_ == 0) sessions_.clear();
    return kOk;
  });
}

Status Driver::CreateSession(SessionHandle* session) {
  return Call("NvAPI_DRS_CreateSession", [&](json& line) {
    if (initialized_ == 0) return kApiNotInitialized;
    if (session == nullptr) return kInvalidArgument;
    const uintptr_t handle = NextHandle();
    Session& created = sessions_[handle];
    // The path is fixed here; later loads and saves of this session use it even if the environment
    // variable changes.
    created.database_path = DatabasePath();
    line["database"] = Utf8(created.database_path);
    *session = reinterpret_cast<SessionHandle>(handle);
    return kOk;
  });
}

Status Driver::DestroySession(SessionHandle session) {
  // Needs no loaded settings, so a session can be destroyed straight after its creation.
  return SessionCall("NvAPI_DRS_DestroySession", session, false, [&](Session&, json&) {
    // Ends the life of the Session that SessionCall passed in, which is why the lambda leaves that
    // parameter unnamed; nothing may use it after this.
    sessions_.erase(reinterpret_cast<uintptr_t>(session));
    return kOk;
  });
}

Status Driver::LoadSettings(SessionHandle session) {
  return SessionCall("NvAPI_DRS_LoadSettings", session, false, [&](Session& s, json& line) {
    Database database;
    // Read into a local first: a failed load leaves the session's profiles and its loaded flag
    // untouched.
    if (!ReadDatabase(s.database_path, database)) return kError;
    s.profiles.clear();
    for (Profile& profile : database.profiles) {
      // Every load hands out new handles, so profile handles from before a reload become invalid,
      // and unsaved edits are dropped with the old profiles.
      s.profiles.emplace_back(NextHandle(), std::move(profile));
    }
    s.loaded = true;
    line["profiles"] = s.profiles.size();
    return kOk;
  });
}

Status Driver::SaveSettings(SessionHandle session) {
  return SessionCall("NvAPI_DRS_SaveSettings", session, true, [&](Session& s, json& line) {
    Database database;
    // Copies the profiles, so the session can go on being edited and saved again.
    for (const auto& entry : s.profiles) database.profiles.push_back(entry.second);
    line["database"] = Utf8(s.database_path);
    return WriteDatabase(s.database_path, database) ? kOk : kError;
  });
}

Status Driver::FindProfileByName(SessionHandle session, uint16_t* name, ProfileHandle* found) {
  return SessionCall("NvAPI_DRS_FindProfileByName", session, true, [&](Session& s, json& line) {
    if (name == nullptr || found == nullptr) return kInvalidArgument;
    const std::optional<std::wstring> text = FieldText(name);
    line["name"] = TextJson(text);
    if (!text) return kInvalidArgument;
    // The first match wins, without regard to case; when nothing matches, *found is left as it
    // was.
    for (const auto& [handle, profile] : s.profiles) {
      if (SameName(profile.name, *text)) {
        *found = reinterpret_cast<ProfileHandle>(handle);
        return kOk;
      }
    }
    return kProfileNotFound;
  });
}

Status Driver::CreateProfile(SessionHandle session, ProfileRecord* record, ProfileHandle* created) {
  return SessionCall("NvAPI_DRS_CreateProfile", session, true, [&](Session& s, json& line) {
    if (record == nullptr || created == nullptr) return kInvalidArgument;
    const std::optional<std::wstring> name = FieldText(record->profile_name);
    // Journaled before the checks, so a refused call still shows what the caller passed.
    line["profile"] = {{"version", record->version},
                       {"name", TextJson(name)},
                       {"gpu_support", record->gpu_support},
                       {"is_predefined", record->is_predefined}};
    // Tested ahead of the other fields, so a wrong version is reported even when the name is bad
    // as well.
    if (record->version != kProfileRecordVersion) return kIncompatibleStructVersion;
    if (!name) return kInvalidArgument;
    if (name->empty()) return kProfileNameEmpty;
    // Only the driver makes predefined profiles.
    if (record->is_predefined != 0) return kInvalidArgument;
    for (const auto& entry : s.profiles) {
      // Case is ignored: with "Game" present, "GAME" is refused.
      if (SameName(entry.second.name, *name)) return kProfileNameInUse;
    }
    Profile profile;
    profile.name = *name;
    profile.gpu_support = record->gpu_support;
    // Handle and profile are made only after all checks, so a refused call changes nothing in the
    // session.
    const uintptr_t handle = NextHandle();
    s.profiles.emplace_back(handle, std::move(profile));
    *created = reinterpret_cast<ProfileHandle>(handle);
    return kOk;
  });
}

Status Driver::CreateApplication(SessionHandle session, ProfileHandle profile,
                                 ApplicationRecord* record) {
  return ProfileCall(
      "NvAPI_DRS_CreateApplication", session, profile,
      [&](Session& s, Profile& target, json& line) {
        if (record == nullptr) return kInvalidArgument;
        // The order here matters: the journal fields and the assignments below pick the texts by
        // index.
        const std::optional<std::wstring> texts[] = {
            FieldText(record->app_name), FieldText(record->user_friendly_name),
            FieldText(record->launcher), FieldText(record->file_in_folder),
            FieldText(record->command_line)};
        line["application"] = {{"version", record->version},
                               {"name", TextJson(texts[0])},
                               {"friendly_name", TextJson(texts[1])},
                               {"launcher", TextJson(texts[2])},
                               {"file_in_folder", TextJson(texts[3])},
                               {"command_line", TextJson(texts[4])},
                               {"flags", record->flags},
                               {"is_predefined", record->is_predefined}};
        if (record->version != kApplicationRecordVersion) return kIncompatibleStructVersion;
        // One unterminated text is enough to refuse the record; after this test each optional can
        // be dereferenced.
        if (std::any_of(std::begin(texts), std::end(texts), [](const auto& t) { return !t; })) {
          return kInvalidArgument;
        }
        if (texts[0]->empty() || record->is_predefined != 0) return kInvalidArgument;
        // Looks through all profiles of the session, not just the target: an executable name may
        // belong to one profile only. Launcher, folder file and command line play no part in the
        // match.
        for (const auto& entry : s.profiles) {
          for (const Application& application : entry.second.applications) {
            if (SameName(application.name, *texts[0])) return kExecutableAlreadyInUse;
          }
        }
        Application application;
        application.name = *texts[0];
        application.friendly_name = *texts[1];
        application.launcher = *texts[2];
        application.file_in_folder = *texts[3];
        application.command_line = *texts[4];
        application.flags = record->flags;
        target.applications.push_back(std::move(application));
        return kOk;
      });
}

Status Driver::SetSetting(SessionHandle session, ProfileHandle profile, SettingRecord* record) {
  return ProfileCall(
      "NvAPI_DRS_SetSetting", session, profile, [&](Session&, Profile& target, json& line) {
        if (record == nullptr) return kInvalidArgument;
        // The name is journaled and must be terminated, but is not stored; settings are matched by
        // id.
        const std::optional<std::wstring> name = FieldText(record->setting_name);
        line["setting"] = {{"version", record->version},
                           {"id", record->setting_id},
                           {"name", TextJson(name)},
                           {"type", record->setting_type},
                           {"location", record->setting_location},
                           {"is_current_predefined", record->is_current_predefined},
                           {"is_predefined_valid", record->is_predefined_valid},
                           {"predefined_value", record->predefined_value.u32},
                           {"current_value", record->current_value.u32}};
        if (record->version != kSettingRecordVersion) return kIncompatibleStructVersion;
        if (!name) return kInvalidArgument;
        // Only 32-bit values are kept, so other types are refused instead of storing the u32 part
        // of the union.
        if (record->setting_type != kDwordType) return kNotSupported;
        if (record->setting_location != kCurrentProfileLocation) return kInvalidArgument;
        const auto existing =
            std::find_if(target.settings.begin(), target.settings.end(),
                         [&](const Setting& t) { return t.id == record->setting_id; });
        if (existing != target.settings.end()) {
          // Leaves predefined_value alone, so a restore can still bring the driver's value back.
          existing->value = record->current_value.u32;
        } else {
          // Without a predefined value the setting counts as the user's own and goes on a restore.
          target.settings.push_back({record->setting_id, record->current_value.u32, std::nullopt});
        }
        return kOk;
      });
}

Status Driver::RestoreProfileDefault(SessionHandle session, ProfileHandle profile) {
  return ProfileCall(
      "NvAPI_DRS_RestoreProfileDefault", session, profile,
      [&](Session& s, Profile& target, json& line) {
        line["predefined"] = target.predefined;
        if (!target.predefined) {
          // Erasing ends the life of target, which refers into s.profiles, so nothing may touch it
          // afterwards.
          std::erase_if(s.profiles, [profile](const auto& entry) {
            return entry.first == reinterpret_cast<uintptr_t>(profile);
          });
          // Not zero although the removal succeeded: it tells the caller that its profile handle
          // is dead.
          return kProfileRemoved;
        }
        std::erase_if(target.applications, [](const Application& a) { return !a.predefined; });
        // Must run before the loop below, which dereferences predefined_value of each setting that
        // is left. A setting with value 1 and predefined value 0 stays and becomes 0; one without
        // a predefined value is dropped.
        std::erase_if(target.settings, [](const Setting& t) { return !t.predefined_value; });
        for (Setting& setting : target.settings) setting.value = *setting.predefined_value;
        return kOk;
      });
}

}  // namespace nvapi_sim
