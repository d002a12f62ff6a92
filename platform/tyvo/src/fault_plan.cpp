/*
 * Decides for each simulated export call whether it is delayed, fails or crashes, following a JSON
 * file named by an environment variable. OnCall and Settings both take mutex_, let ReloadIfChanged
 * compare the file's stamp with the last one seen, and then answer from memory. Load parses into
 * local objects and stores them only after the whole document has passed. Its helpers report bad
 * input by throwing, and Load turns every std::exception into a journal event and a log line.
 */
#include "fault_plan.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "callback_dispatcher.h"
#include "journal.h"
#include "tyvo/tyvo_api.h"
#include "winutil/environment.h"
#include "winutil/text.h"
#include "winutil/unique_handle.h"

namespace tyvo_sim {

namespace {

using nlohmann::json;

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing all three accesses lets another process write, rename or delete the file while it is
  // open here.
  winutil::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    throw std::runtime_error("cannot open the file (error " + std::to_string(GetLastError()) + ")");
  }
  std::string content;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    content.append(buffer, read);
  }
  return content;
}

void RequireKnownKeys(const json& object, std::initializer_list<std::string_view> keys,
                      const std::string& where) {
  if (!object.is_object()) {
    throw std::runtime_error(where + " must be an object");
  }
  // A misspelt key would otherwise be ignored silently and the intended fault would never happen.
  for (const auto& [key, value] : object.items()) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      throw std::runtime_error("unknown key \"" + key + "\" in " + where);
    }
  }
}

uint32_t ReadCount(const json& value, const std::string& what) {
  // The parser stores only non-negative integers as unsigned, so -1 and 2.0 are both refused. The
  // range is checked at 64 bits before narrowing, because 4294967296 would otherwise become 0.
  if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
    throw std::runtime_error(what + " must be a number from 0 to 4294967295");
  }
  return value.get<uint32_t>();
}

bool IsExportName(std::string_view name) {
  // The string_view on the left makes this compare text, not pointers.
  return std::any_of(std::begin(kTyvoExportNames), std::end(kTyvoExportNames),
                     [&](const char* known) { return name == known; });
}

}  // namespace

// The variable is read once here; changing it later in the process has no effect on this plan.
FaultPlan::FaultPlan(Journal& journal, CallbackDispatcher& callbacks)
    : journal_(journal),
      callbacks_(callbacks),
      path_(winutil::EnvironmentVariable(kPathVariable)) {}

FaultDecision FaultPlan::OnCall(std::string_view export_name) {
  std::lock_guard lock(mutex_);
  ReloadIfChanged();
  FaultDecision decision;
  // Counted before the rules are searched, so exports without a rule are numbered too.
  decision.call_number = ++calls_[std::string(export_name)];
  auto found = rules_.find(std::string(export_name));
  if (found == rules_.end()) {
    return decision;
  }
  for (const Rule& rule : found->second) {
    // With the rules [{"on_call": 2, "error": 3016}, {"delay_ms": 50}], call 1 skips the first
    // rule and sleeps 50 ms. Call 2 takes the first rule and gets error 3016 without the delay,
    // since rules are not combined.
    if (!rule.on_calls.empty() && std::find(rule.on_calls.begin(), rule.on_calls.end(),
                                            decision.call_number) == rule.on_calls.end()) {
      continue;
    }
    decision.delay_ms = rule.delay_ms;
    decision.error = rule.error;
    decision.partial = rule.partial;
    decision.crash = rule.crash;
    break;
  }
  return decision;
}

// Returns a copy, so a later reload does not change what the caller holds. This call can itself
// trigger the reload that restarts the call numbers.
SimSettings FaultPlan::Settings() {
  std::lock_guard lock(mutex_);
  ReloadIfChanged();
  return settings_;
}

FaultPlan::Stamp FaultPlan::ReadStamp() const {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path_.c_str(), GetFileExInfoStandard, &data)) {
    // A file that cannot be queried yields the default stamp with exists false, which compares
    // equal from one call to the next.
    return {};
  }
  return {
      true,
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime,
      (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

void FaultPlan::ReloadIfChanged() {
  if (path_.empty()) {
    return;
  }
  Stamp now = ReadStamp();
  if (stamp_ && *stamp_ == now) {
    return;
  }
  // Stored before loading, so an invalid file is parsed and reported once, not at every call,
  // until its stamp changes.
  stamp_ = now;
  // The old plan is dropped before the new one is read. If the file has vanished or Load fails, no
  // rules and default settings remain.
  rules_.clear();
  calls_.clear();
  settings_ = {};
  if (now.exists) {
    Load();
  }
}

void FaultPlan::Load() {
  // Declared outside the try block so that success and failure complete the same event.
  json event = {{"event", "fault_plan"}, {"path", winutil::WideToUtf8(path_)}};
  try {
    json document = json::parse(ReadWholeFile(path_));
    RequireKnownKeys(document, {"settings", "exports"}, "the document");
    SimSettings settings;
    if (document.contains("settings")) {
      const json& s = document["settings"];
      RequireKnownKeys(s,
                       {"power_button_delay_ms", "ignore_power_button", "console_interval_ms",
                        "console_lines_per_tick", "worker_stop_timeout_ms", "worker_path"},
                       "\"settings\"");
      if (s.contains("power_button_delay_ms")) {
        settings.power_button_delay_ms =
            ReadCount(s["power_button_delay_ms"], "power_button_delay_ms");
      }
      if (s.contains("ignore_power_button")) {
        settings.ignore_power_button = s["ignore_power_button"].get<bool>();
      }
      if (s.contains("console_interval_ms")) {
        settings.console_interval_ms = ReadCount(s["console_interval_ms"], "console_interval_ms");
      }
      if (s.contains("console_lines_per_tick")) {
        // A configured 0 is raised to 1, so a burst has at least one line.
        settings.console_lines_per_tick =
            std::max(1u, ReadCount(s["console_lines_per_tick"], "console_lines_per_tick"));
      }
      if (s.contains("worker_stop_timeout_ms")) {
        settings.worker_stop_timeout_ms =
            ReadCount(s["worker_stop_timeout_ms"], "worker_stop_timeout_ms");
      }
      if (s.contains("worker_path")) {
        settings.worker_path = winutil::Utf8ToWide(s["worker_path"].get<std::string>());
      }
    }
    std::map<std::string, std::vector<Rule>> rules;
    if (document.contains("exports")) {
      const json& exports = document["exports"];
      // Checked separately because the keys here are export names, which the loop compares with
      // the export table instead of a fixed key list.
      if (!exports.is_object()) {
        throw std::runtime_error("\"exports\" must be an object");
      }
      for (const auto& [name, value] : exports.items()) {
        if (!IsExportName(name)) {
          throw std::runtime_error("unknown export \"" + name + "\"");
        }
        // A single rule is wrapped into a one-element array, so both spellings go through the same
        // loop.
        json list = value.is_array() ? value : json::array({value});
        for (const json& r : list) {
          RequireKnownKeys(r, {"on_call", "error", "partial", "delay_ms", "crash"},
                           "the rule of " + name);
          Rule rule;
          if (r.contains("on_call")) {
            json calls = r["on_call"].is_array() ? r["on_call"] : json::array({r["on_call"]});
            for (const json& n : calls) {
              rule.on_calls.push_back(ReadCount(n, "on_call"));
            }
          }
          if (r.contains("error")) {
            rule.error = r["error"].get<int32_t>();
          }
          if (r.contains("delay_ms")) {
            rule.delay_ms = ReadCount(r["delay_ms"], "delay_ms");
          }
          // A missing key gives false, but a value that is not a boolean throws and rejects the
          // file.
          rule.crash = r.value("crash", false);
          rule.partial = r.value("partial", false);
          // This tests whether an error is present, not its value, so {"error": 0} counts as a
          // rule that does something.
          if (!rule.error && !rule.crash && rule.delay_ms == 0) {
            throw std::runtime_error("a rule of " + name + " does nothing");
          }
          if (rule.partial && !rule.error) {
            throw std::runtime_error("a partial rule of " + name + " needs an error");
          }
          rules[name].push_back(std::move(rule));
        }
      }
    }
    // Nothing above touches the members, so a fault in the last rule cannot leave half a plan
    // active.
    rules_ = std::move(rules);
    settings_ = std::move(settings);
    event["ok"] = true;
    journal_.Write(event);
    callbacks_.Log(kTyvoLogInfo, L"fault plan read from " + path_);
  } catch (const std::exception& e) {
    event["ok"] = false;
    event["error"] = e.what();
    journal_.Write(event);
    callbacks_.Log(kTyvoLogWarning,
                   L"fault plan " + path_ + L" ignored: " + winutil::Utf8ToWide(e.what()));
  }
}

}  // namespace tyvo_sim
