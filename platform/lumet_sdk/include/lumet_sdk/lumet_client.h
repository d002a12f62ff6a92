/*
 * Declares the interface through which a program configures the telemetry DLL and sends it events.
 * InitSDK has to come first, since parameters set and events reported without a running session
 * are ignored; UninitSDK ends the session. Standard library types cross the DLL boundary, so
 * caller and DLL must agree on their layout, which the assertions check in part.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#ifdef LUMET_SDK_BUILD
#define LUMET_API __declspec(dllexport)
#else
#define LUMET_API __declspec(dllimport)
#endif

// Configuration of the telemetry SDK; its layout is fixed (184 bytes).
struct LumetConfig {
  std::string app_key;               // 0x00
  int32_t report_mode = 1;           // 0x20
  std::string channel;               // 0x28
  std::string user_id;               // 0x48
  std::string device_id;             // 0x68
  bool debug_mode = false;           // 0x88
  std::string data_dir;              // 0x90: UTF-8, where the SDK keeps its spool
  bool spool_enabled = true;         // 0xB0
  int32_t flush_interval_ms = 2000;  // 0xB4
};

// Holds for the 64-bit MSVC library without iterator debugging; another string size would shift
// the members that follow app_key.
static_assert(sizeof(std::string) == 32);
static_assert(offsetof(LumetConfig, app_key) == 0x00);
static_assert(offsetof(LumetConfig, report_mode) == 0x20);
static_assert(offsetof(LumetConfig, channel) == 0x28);
static_assert(offsetof(LumetConfig, user_id) == 0x48);
static_assert(offsetof(LumetConfig, device_id) == 0x68);
static_assert(offsetof(LumetConfig, debug_mode) == 0x88);
static_assert(offsetof(LumetConfig, data_dir) == 0x90);
static_assert(offsetof(LumetConfig, spool_enabled) == 0xB0);
static_assert(offsetof(LumetConfig, flush_interval_ms) == 0xB4);
// The last member starts at 0xB4 and takes 4 bytes, which gives 0xB8, or 184, with no tail
// padding.
static_assert(sizeof(LumetConfig) == 184);

using CommonParams = std::map<std::string, std::string>;
using CommonParamGetters = std::map<std::string, std::function<std::string()>>;

namespace Lumet {
enum RequestPriority : int32_t {
  kPriorityNormal = 0,
};
}  // namespace Lumet

class LUMET_API LumetClient {
 public:
  static void InitSDK(const LumetConfig& config);
  static void set_common_params(const CommonParams& params);
  static void set_common_param_getters(const CommonParamGetters& getters);
  static void Report(const std::string& event, const std::map<std::string, std::string>& params,
                     Lumet::RequestPriority priority, const std::string& extra);
  static void UninitSDK();
};
