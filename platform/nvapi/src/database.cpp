/*
 * Converts the settings database between its JSON file and the structs the driver works on.
 * ReadDatabase parses the text and builds profiles through the ...From helpers; WriteDatabase goes
 * the other way through the ...Json helpers. The two sets must name the same keys, or a load
 * followed by a save would lose data. Text is UTF-8 in the file and UTF-16 in memory.
 */
#include "database.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "file_text.h"
#include "winutil/text.h"

namespace nvapi_sim {
namespace {

using nlohmann::json;

// An absent key gives an empty string; a value that is not a string throws, which ReadDatabase
// catches.
std::wstring WideText(const json& object, const char* key) {
  return winutil::Utf8ToWide(object.value(key, std::string()));
}

std::string Utf8(const std::wstring& text) { return winutil::WideToUtf8(text); }

Application ApplicationFrom(const json& j) {
  Application a;
  a.name = WideText(j, "name");
  a.friendly_name = WideText(j, "friendly_name");
  a.launcher = WideText(j, "launcher");
  a.file_in_folder = WideText(j, "file_in_folder");
  a.command_line = WideText(j, "command_line");
  a.flags = j.value("flags", 0u);
  a.predefined = j.value("predefined", false);
  return a;
}

json ApplicationJson(const Application& a) {
  return {{"name", Utf8(a.name)},
          {"friendly_name", Utf8(a.friendly_name)},
          {"launcher", Utf8(a.launcher)},
          {"file_in_folder", Utf8(a.file_in_folder)},
          {"command_line", Utf8(a.command_line)},
          {"flags", a.flags},
          {"predefined", a.predefined}};
}

Setting SettingFrom(const json& j) {
  Setting s;
  // The one required key: without an id the whole read fails, while other absent keys take
  // defaults.
  s.id = j.at("id").get<uint32_t>();
  s.value = j.value("value", 0u);
  if (j.contains("predefined_value")) s.predefined_value = j["predefined_value"].get<uint32_t>();
  return s;
}

json SettingJson(const Setting& s) {
  json j = {{"id", s.id}, {"value", s.value}};
  // Written only when set, since absent and 0 differ: a setting with 0 is reset to 0 on restore,
  // one without the key is dropped.
  if (s.predefined_value) j["predefined_value"] = *s.predefined_value;
  return j;
}

Profile ProfileFrom(const json& j) {
  Profile p;
  p.name = WideText(j, "name");
  p.predefined = j.value("predefined", false);
  p.gpu_support = j.value("gpu_support", 0u);
  for (const json& a : j.value("applications", json::array())) {
    p.applications.push_back(ApplicationFrom(a));
  }
  for (const json& s : j.value("settings", json::array())) p.settings.push_back(SettingFrom(s));
  return p;
}

json ProfileJson(const Profile& p) {
  json applications = json::array();
  for (const Application& a : p.applications) applications.push_back(ApplicationJson(a));
  json settings = json::array();
  for (const Setting& s : p.settings) settings.push_back(SettingJson(s));
  return {{"name", Utf8(p.name)},
          {"predefined", p.predefined},
          {"gpu_support", p.gpu_support},
          {"applications", std::move(applications)},
          {"settings", std::move(settings)}};
}

}  // namespace

bool ReadDatabase(const std::wstring& path, Database& database) {
  const std::optional<std::string> text = ReadFileText(path);
  // Cleared first, so no profiles from an earlier read remain.
  database = Database();
  if (!text) return true;
  // With exceptions off, malformed text gives a discarded value, which is no object and fails the
  // next test.
  const json document = json::parse(*text, nullptr, false);
  if (!document.is_object()) return false;
  // Members of the wrong type throw while profiles are being added, so after false the database
  // may hold a part of them and must not be used.
  try {
    for (const json& p : document.value("profiles", json::array())) {
      database.profiles.push_back(ProfileFrom(p));
    }
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

bool WriteDatabase(const std::wstring& path, const Database& database) {
  json profiles = json::array();
  for (const Profile& p : database.profiles) profiles.push_back(ProfileJson(p));
  return ReplaceFileText(path, json{{"profiles", std::move(profiles)}}.dump(2) + "\n");
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  // TRUE ignores case, by ordinal rules that do not depend on the user's locale. The result must
  // be compared with CSTR_EQUAL, as "less" and "greater" are nonzero too.
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace nvapi_sim
