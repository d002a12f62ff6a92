#pragma once

// How a test steers the driver API stand-in nvapi64.dll. Each variable is
// read again at every call, so a test may point it elsewhere between calls.
//
// NVAPI_SIM_DATABASE: the settings database, a JSON file that a session's
//   LoadSettings reads and SaveSettings replaces (default: "nvapi_drs.json"
//   beside the DLL); a missing file is an empty database:
//   {"profiles": [{"name": "...", "predefined": false, "gpu_support": 0,
//     "applications": [{"name": "app.exe", "friendly_name": "app",
//       "launcher": "", "file_in_folder": "", "command_line": "",
//       "flags": 0, "predefined": false}],
//     "settings": [{"id": 269081728, "value": 1, "predefined_value": 0}]}]}
//   A setting with "predefined_value" is the driver's own: restoring the
//   defaults of a predefined profile puts that value back and drops the
//   settings and applications the user added. Restoring a profile the user
//   made deletes it.
// NVAPI_SIM_JOURNAL: a file that receives one JSON line per call, e.g.
//   {"call": "NvAPI_DRS_SetSetting", "status": 0, "profile": "...",
//    "setting": {...}, "seq": 7}; none when unset.
// NVAPI_SIM_FAULTS: a JSON file of faults by function name:
//   {"NvAPI_DRS_SaveSettings": {"status": -1, "after": 1},
//    "NvAPI_Unload": {"missing": true}}
//   "status" is returned, without effect, by every call after the first
//   "after" (default 0) ones; "missing" makes nvapi_QueryInterface answer
//   null for the function. Call counts start again when the file changes.
namespace nvapi_sim {

constexpr wchar_t kDatabaseVariable[] = L"NVAPI_SIM_DATABASE";
constexpr wchar_t kJournalVariable[] = L"NVAPI_SIM_JOURNAL";
constexpr wchar_t kFaultsVariable[] = L"NVAPI_SIM_FAULTS";
constexpr wchar_t kDefaultDatabaseName[] = L"nvapi_drs.json";

}  // namespace nvapi_sim
