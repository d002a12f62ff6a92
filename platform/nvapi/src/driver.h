#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "database.h"
#include "fault_plan.h"
#include "journal.h"
#include "nvapi_sim/nvapi_abi.h"

namespace nvapi_sim {

// The state of the stand-in driver API in this process: whether it is
// initialised, the open settings sessions, the fault plan and the journal.
// Every operation checks its arguments as the driver does and answers its
// status; each is one journal line.
class Driver {
 public:
  static Driver& Instance();

  // `entry`, the library's entry point for the interface id (null for an
  // unknown id), or null when the fault plan hides it.
  void* QueryInterface(uint32_t id, void* entry);

  Status Initialize();
  Status Unload();
  Status CreateSession(SessionHandle* session);
  Status DestroySession(SessionHandle session);
  Status LoadSettings(SessionHandle session);
  Status SaveSettings(SessionHandle session);
  Status CreateProfile(SessionHandle session, ProfileRecord* record, ProfileHandle* created);
  Status CreateApplication(SessionHandle session, ProfileHandle profile, ApplicationRecord* record);
  Status SetSetting(SessionHandle session, ProfileHandle profile, SettingRecord* record);
  Status FindProfileByName(SessionHandle session, uint16_t* name, ProfileHandle* found);
  Status RestoreProfileDefault(SessionHandle session, ProfileHandle profile);

 private:
  struct Session {
    std::wstring database_path;  // chosen when the session is made
    bool loaded = false;
    // Profiles by the handle they are known by in this session.
    std::vector<std::pair<uintptr_t, Profile>> profiles;
  };

  Driver() = default;

  // Runs `work` under the lock unless the fault plan answers for it, and
  // writes the journal line that `work` filled in.
  template <typename Work>
  Status Call(const char* function, Work work);

  // Call for work on a session: refused while the library is not
  // initialised, for an unknown session and, with `needs_settings`, for one
  // whose settings are not loaded.
  template <typename Work>
  Status SessionCall(const char* function, SessionHandle session, bool needs_settings, Work work);
  // SessionCall for work on one profile of the session.
  template <typename Work>
  Status ProfileCall(const char* function, SessionHandle session, ProfileHandle profile, Work work);
  uintptr_t NextHandle();

  std::mutex mutex_;
  int initialized_ = 0;                    // guarded by mutex_: Initialize calls not unloaded
  std::map<uintptr_t, Session> sessions_;  // guarded by mutex_
  uintptr_t next_handle_ = 0x1000;         // guarded by mutex_
  FaultPlan faults_;                       // guarded by mutex_
  Journal journal_;                        // guarded by mutex_
};

}  // namespace nvapi_sim
