#pragma once

#include <cstddef>
#include <cstdint>

// The part of NVIDIA's driver API (NvAPI, "nvapi64.dll") that this program
// uses, declared from NVIDIA's published layout: status codes, the handles of
// the driver settings database, its three records, and the entry points,
// each fetched through "nvapi_QueryInterface" by its interface id.
namespace graphics::nvapi {

using Status = int32_t;
constexpr Status kOk = 0;
// From RestoreProfileDefault: the profile was the user's own and the reset
// deleted it.
constexpr Status kProfileRemoved = -169;

// Opaque handles of a settings session and of a profile in it.
struct DrsSession;
struct DrsProfile;
using SessionHandle = DrsSession*;
using ProfileHandle = DrsProfile*;

// The fixed wide-character text fields of the records: at most 2047
// characters and a terminating zero.
constexpr size_t kTextLength = 2048;
using Text = uint16_t[kTextLength];

// A record's version word: its size in bytes, with the structure version in
// the upper half.
constexpr uint32_t VersionWord(size_t size, uint32_t structure_version) {
  return static_cast<uint32_t>(size) | (structure_version << 16);
}

// NVDRS_PROFILE, structure version 1.
struct ProfileRecord {
  uint32_t version;
  Text profile_name;
  uint32_t gpu_support;  // bit field of the GPU families it applies to
  uint32_t is_predefined;
  uint32_t num_of_apps;
  uint32_t num_of_settings;
};
static_assert(sizeof(ProfileRecord) == 4116);
constexpr uint32_t kProfileRecordVersion = VersionWord(sizeof(ProfileRecord), 1);
static_assert(kProfileRecordVersion == 0x11014);

// NVDRS_APPLICATION, structure version 4.
struct ApplicationRecord {
  uint32_t version;
  uint32_t is_predefined;
  Text app_name;
  Text user_friendly_name;
  Text launcher;
  Text file_in_folder;
  uint32_t flags;  // bit 0: a Metro application, bit 1: command_line is used
  Text command_line;
};
static_assert(sizeof(ApplicationRecord) == 20492);
constexpr uint32_t kApplicationRecordVersion = VersionWord(sizeof(ApplicationRecord), 4);
static_assert(kApplicationRecordVersion == 0x4500C);

// The value of a setting: which member counts follows from the setting type.
struct BinaryValue {
  uint32_t value_length;
  uint8_t value_data[4096];
};
union SettingValue {
  uint32_t u32;
  BinaryValue binary;
  Text text;
};
static_assert(sizeof(SettingValue) == 4100);

constexpr uint32_t kDwordSetting = 0;
constexpr uint32_t kCurrentProfileLocation = 0;

// NVDRS_SETTING, structure version 1.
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
static_assert(sizeof(SettingRecord) == 12320);
constexpr uint32_t kSettingRecordVersion = VersionWord(sizeof(SettingRecord), 1);
static_assert(kSettingRecordVersion == 0x13020);

// The library's one export, which hands out every other entry point.
constexpr char kQueryInterfaceExport[] = "nvapi_QueryInterface";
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

// Interface ids.
constexpr uint32_t kInitializeId = 0x0150E828;
constexpr uint32_t kCreateSessionId = 0x0694D52E;
constexpr uint32_t kDestroySessionId = 0xDAD9CFF8;
constexpr uint32_t kUnloadId = 0xD22BDD7E;
constexpr uint32_t kLoadSettingsId = 0x375DBD6B;
constexpr uint32_t kCreateProfileId = 0xCC176068;
constexpr uint32_t kCreateApplicationId = 0x4347A9DE;
constexpr uint32_t kSaveSettingsId = 0xFCBC7E14;
constexpr uint32_t kSetSettingId = 0x577DD202;
constexpr uint32_t kFindProfileByNameId = 0x7E4A9A0B;
constexpr uint32_t kRestoreProfileDefaultId = 0xFA5F6134;

}  // namespace graphics::nvapi
