#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvapi_sim {

// The driver's settings database as nvapi_sim/sim_controls.h describes its
// file.
struct Application {
  std::wstring name;
  std::wstring friendly_name;
  std::wstring launcher;
  std::wstring file_in_folder;
  std::wstring command_line;
  uint32_t flags = 0;
  bool predefined = false;
};

struct Setting {
  uint32_t id = 0;
  uint32_t value = 0;
  // Set for the driver's own settings of a predefined profile.
  std::optional<uint32_t> predefined_value;
};

struct Profile {
  std::wstring name;
  bool predefined = false;
  uint32_t gpu_support = 0;
  std::vector<Application> applications;
  std::vector<Setting> settings;
};

struct Database {
  std::vector<Profile> profiles;
};

// A missing file reads as an empty database; false when the file cannot be
// read or is no database.
bool ReadDatabase(const std::wstring& path, Database& database);

// Replaces the file as a whole (a reader never sees half of it); false when
// that fails.
bool WriteDatabase(const std::wstring& path, const Database& database);

// Profile and application names are compared without regard to case, as
// Windows compares file names.
bool SameName(const std::wstring& a, const std::wstring& b);

}  // namespace nvapi_sim
