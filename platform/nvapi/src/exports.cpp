// nvapi64.dll exports only "nvapi_QueryInterface"; every other entry point
// is handed out by its interface id.
#include <type_traits>

#include "driver.h"
#include "nvapi_sim/nvapi_abi.h"

namespace {

using namespace nvapi_sim;

// Plain functions, since a pointer to a member function cannot be cast to the void* a caller gets;
// each passes its arguments and the status through unchanged to the one Driver.
Status Initialize() { return Driver::Instance().Initialize(); }
Status Unload() { return Driver::Instance().Unload(); }
Status CreateSession(SessionHandle* session) { return Driver::Instance().CreateSession(session); }
Status DestroySession(SessionHandle session) { return Driver::Instance().DestroySession(session); }
Status LoadSettings(SessionHandle session) { return Driver::Instance().LoadSettings(session); }
Status SaveSettings(SessionHandle session) { return Driver::Instance().SaveSettings(session); }
Status CreateProfile(SessionHandle session, ProfileRecord* profile, ProfileHandle* created) {
  return Driver::Instance().CreateProfile(session, profile, created);
}
Status CreateApplication(SessionHandle session, ProfileHandle profile,
                         ApplicationRecord* application) {
  return Driver::Instance().CreateApplication(session, profile, application);
}
Status SetSetting(SessionHandle session, ProfileHandle profile, SettingRecord* setting) {
  return Driver::Instance().SetSetting(session, profile, setting);
}
Status FindProfileByName(SessionHandle session, uint16_t* name, ProfileHandle* found) {
  return Driver::Instance().FindProfileByName(session, name, found);
}
Status RestoreProfileDefault(SessionHandle session, ProfileHandle profile) {
  return Driver::Instance().RestoreProfileDefault(session, profile);
}

// EntryPoint casts these functions to void*, which drops their type, so a signature that differs
// from its ABI type has to be caught here. The comparison is exact: a changed parameter or return
// type stops the build.
static_assert(std::is_same_v<decltype(&Initialize), InitializeFn>);
static_assert(std::is_same_v<decltype(&Unload), UnloadFn>);
static_assert(std::is_same_v<decltype(&CreateSession), CreateSessionFn>);
static_assert(std::is_same_v<decltype(&DestroySession), DestroySessionFn>);
static_assert(std::is_same_v<decltype(&LoadSettings), LoadSettingsFn>);
static_assert(std::is_same_v<decltype(&SaveSettings), SaveSettingsFn>);
static_assert(std::is_same_v<decltype(&CreateProfile), CreateProfileFn>);
static_assert(std::is_same_v<decltype(&CreateApplication), CreateApplicationFn>);
static_assert(std::is_same_v<decltype(&SetSetting), SetSettingFn>);
static_assert(std::is_same_v<decltype(&FindProfileByName), FindProfileByNameFn>);
static_assert(std::is_same_v<decltype(&RestoreProfileDefault), RestoreProfileDefaultFn>);

// Looks the id up among the eleven functions above and answers null when none has it.
// QueryInterface then gets that null as its `entry`.
void* EntryPoint(uint32_t id) {
  struct Entry {
    uint32_t id;
    void* function;
  };
  // Pairs by position in kInterfaces, whose order differs from that of the wrappers: index 1 is
  // CreateSession and index 3 Unload. The asserts above check signatures, not this pairing, so a
  // reordered kInterfaces needs the same change here.
  const Entry entries[] = {
      {kInterfaces[0].id, reinterpret_cast<void*>(&Initialize)},
      {kInterfaces[1].id, reinterpret_cast<void*>(&CreateSession)},
      {kInterfaces[2].id, reinterpret_cast<void*>(&DestroySession)},
      {kInterfaces[3].id, reinterpret_cast<void*>(&Unload)},
      {kInterfaces[4].id, reinterpret_cast<void*>(&LoadSettings)},
      {kInterfaces[5].id, reinterpret_cast<void*>(&CreateProfile)},
      {kInterfaces[6].id, reinterpret_cast<void*>(&CreateApplication)},
      {kInterfaces[7].id, reinterpret_cast<void*>(&SaveSettings)},
      {kInterfaces[8].id, reinterpret_cast<void*>(&SetSetting)},
      {kInterfaces[9].id, reinterpret_cast<void*>(&FindProfileByName)},
      {kInterfaces[10].id, reinterpret_cast<void*>(&RestoreProfileDefault)},
  };
  for (const Entry& entry : entries) {
    if (entry.id == id) return entry.function;
  }
  return nullptr;
}

}  // namespace

// Unmangled through extern "C", so that a caller can find it by name with GetProcAddress. The
// entry is looked up first and an unknown id is passed on too, so the driver sees each query and
// has the last word on the pointer returned.
extern "C" __declspec(dllexport) void* nvapi_QueryInterface(uint32_t interface_id) {
  return Driver::Instance().QueryInterface(interface_id, EntryPoint(interface_id));
}
