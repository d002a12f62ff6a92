/*
 * Fixes the binary layout that callers and the DLL must agree on: status values, opaque handles,
 * versioned records, function types and the table of interface ids. A caller gets function
 * pointers by id and passes records whose first field is a version word made from the record's
 * size. The static_asserts stop the build when a change to a record shifts its size. The names in
 * the table also key the journal and the faults.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// The binary interface of the driver API stand-in nvapi64.dll, as NVIDIA
// publishes it for the functions the stand-in serves: the one export
// "nvapi_QueryInterface", the interface ids it answers, status values, the
// settings-database handles and records.
namespace nvapi_sim {

using Status = int32_t;
// Zero is success and the failures are negative.
constexpr Status kOk = 0;
constexpr Status kError = -1;
constexpr Status kApiNotInitialized = -4;
constexpr Status kInvalidArgument = -5;
constexpr Status kInvalidHandle = -8;
constexpr Status kIncompatibleStructVersion = -9;
constexpr Status kNotSupported = -104;
constexpr Status kInvalidCall = -134;
constexpr Status kProfileNotFound = -163;
constexpr Status kProfileNameInUse = -164;
constexpr Status kProfileNameEmpty = -165;
constexpr Status kExecutableAlreadyInUse = -167;
constexpr Status kProfileRemoved = -169;

// Declared but not defined here: the handles are opaque, and the driver casts plain numbers to
// them, so they must never be dereferenced.
struct SessionObject;
struct ProfileObject;
using SessionHandle = SessionObject*;
using ProfileHandle = ProfileObject*;

// Counted in 16-bit units, terminator included, so a text takes 4096 bytes and holds at most 2047
// units.
constexpr size_t kTextLength = 2048;
using Text = uint16_t[kTextLength];

// The size fills the low 16 bits and the structure version the bits above, so a record must stay
// below 65536 bytes or the two would mix.
constexpr uint32_t VersionWord(size_t size, uint32_t structure_version) {
  return static_cast<uint32_t>(size) | (structure_version << 16);
}

struct ProfileRecord {
  uint32_t version;
  Text profile_name;
  uint32_t gpu_support;
  uint32_t is_predefined;
  uint32_t num_of_apps;
  uint32_t num_of_settings;
};
constexpr uint32_t kProfileRecordVersion = VersionWord(sizeof(ProfileRecord), 1);
// 4 + 4096 + 4 * 4 = 4116 bytes, 0x1014, with version 1 above it.
static_assert(kProfileRecordVersion == 0x11014);

struct ApplicationRecord {
  uint32_t version;
  uint32_t is_predefined;
  Text app_name;
  Text user_friendly_name;
  Text launcher;
  Text file_in_folder;
  uint32_t flags;
  Text command_line;
};
constexpr uint32_t kApplicationRecordVersion = VersionWord(sizeof(ApplicationRecord), 4);
// Five texts and three 32-bit fields make 5 * 4096 + 12 = 20492 bytes, 0x500C, with version 4
// above it.
static_assert(kApplicationRecordVersion == 0x4500C);

struct BinaryValue {
  uint32_t value_length;
  uint8_t value_data[4096];
};
// The largest member, binary with 4 + 4096 = 4100 bytes, sets the size, even where only u32 is
// used.
union SettingValue {
  uint32_t u32;
  BinaryValue binary;
  Text text;
};

// Setting types and locations.
constexpr uint32_t kDwordType = 0;
constexpr uint32_t kCurrentProfileLocation = 0;

struct SettingRecord {
  uint32_t version;
  Text setting_name;
  uint32_t setting_id;
  uint32_t setting_type;
  uint32_t setting_location;
  uint32_t is_current_predefined;
  uint32_t is_predefined_valid;
  SettingValue predefined_value;
  SettingValue current_value;
};
constexpr uint32_t kSettingRecordVersion = VersionWord(sizeof(SettingRecord), 1);
// 4 + 4096 + 5 * 4 = 4120 bytes, plus two values of 4100, make 12320, 0x3020, with version 1 above
// it.
static_assert(kSettingRecordVersion == 0x13020);

using QueryInterfaceFn = void* (*)(uint32_t interface_id);
using InitializeFn = Status (*)();
using UnloadFn = Status (*)();
using CreateSessionFn = Status (*)(SessionHandle* session);
using DestroySessionFn = Status (*)(SessionHandle session);
using LoadSettingsFn = Status (*)(SessionHandle session);
using SaveSettingsFn = Status (*)(SessionHandle session);
using CreateProfileFn = Status (*)(SessionHandle session, ProfileRecord* profile,
                                   ProfileHandle* created);
using CreateApplicationFn = Status (*)(SessionHandle session, ProfileHandle profile,
                                       ApplicationRecord* application);
using SetSettingFn = Status (*)(SessionHandle session, ProfileHandle profile,
                                SettingRecord* setting);
using FindProfileByNameFn = Status (*)(SessionHandle session, uint16_t* profile_name,
                                       ProfileHandle* found);
using RestoreProfileDefaultFn = Status (*)(SessionHandle session, ProfileHandle profile);

// The interface ids and the names the journal and the fault plan use.
struct Interface {
  uint32_t id;
  const char* name;
};
// Each name must equal the one the driver passes to Call for that function; otherwise a fault
// entry would match only one of the two lookups, the missing-function check or the status fault.
constexpr Interface kInterfaces[] = {
    {0x0150E828, "NvAPI_Initialize"},
    {0x0694D52E, "NvAPI_DRS_CreateSession"},
    {0xDAD9CFF8, "NvAPI_DRS_DestroySession"},
    {0xD22BDD7E, "NvAPI_Unload"},
    {0x375DBD6B, "NvAPI_DRS_LoadSettings"},
    {0xCC176068, "NvAPI_DRS_CreateProfile"},
    {0x4347A9DE, "NvAPI_DRS_CreateApplication"},
    {0xFCBC7E14, "NvAPI_DRS_SaveSettings"},
    {0x577DD202, "NvAPI_DRS_SetSetting"},
    {0x7E4A9A0B, "NvAPI_DRS_FindProfileByName"},
    {0xFA5F6134, "NvAPI_DRS_RestoreProfileDefault"},
};

}  // namespace nvapi_sim
