// ilvent.dll: the device-id SDK. "a1" starts it with an app key and the
// caller's start-up parameters (a JSON object of texts, or the empty text);
// "b" then issues the device id: 36 lower-case hexadecimal digits derived
// from the parameters "a1" accepted, so the same parameters give the same id.
//
// Settings, read at every call from the environment:
//   PIVORA_ILVENT_JOURNAL  file to which every call is appended as one JSON
//                          line: {"call":"a1"|"b", ..., "result":n}
//   PIVORA_ILVENT_FAULTS   comma-separated faults:
//                          refuse-a1-with-parameters  "a1" answers 4 when
//                              given parameters (accepts the empty text)
//                          refuse-b    "b" answers 6
//                          non-hex-id  "b" gives the id in the dashed form of
//                              a UUID (36 characters, not all hexadecimal)
//
// Results: 0 success; 1 an app key that is not 16 upper-case letters and
// digits (or, for "b", not the one "a1" accepted); 2 a misused argument (the
// number is not 0, the two texts are not empty, the buffer is null or
// shorter than 37 bytes); 3 parameters that are not a JSON object of texts;
// 4 and 6 the faults above; 5 "b" before a successful "a1".
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "winutil/digest.h"
#include "winutil/environment.h"
#include "winutil/json_journal.h"
#include "winutil/text.h"

namespace {

constexpr size_t kIdLength = 36;
constexpr size_t kKeyLength = 16;

enum Result : int32_t {
  kOk = 0,
  kBadKey = 1,
  kMisused = 2,
  kBadParameters = 3,
  kRefusedParameters = 4,
  kNotStarted = 5,
  kRefused = 6,
};

struct State {
  std::mutex mutex;
  bool started = false;    // guarded by mutex
  std::string app_key;     // guarded by mutex
  std::string parameters;  // guarded by mutex: the text "a1" accepted
};

State& GetState() {
  static State* const state = new State();
  return *state;
}

bool HasFault(std::string_view fault) {
  const std::string faults =
      winutil::WideToUtf8(winutil::EnvironmentVariable(L"PIVORA_ILVENT_FAULTS"));
  for (size_t start = 0; start <= faults.size();) {
    const size_t end = std::min(faults.find(',', start), faults.size());
    if (std::string_view(faults).substr(start, end - start) == fault) return true;
    start = end + 1;
  }
  return false;
}

void Journal(nlohmann::json line) {
  winutil::AppendJsonLine(L"PIVORA_ILVENT_JOURNAL", std::move(line));
}

std::string TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool IsAppKey(const std::string& key) {
  if (key.size() != kKeyLength) return false;
  for (const char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool IsTextObject(const std::string& text) {
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return false;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return false;
  }
  return true;
}

// The id for the accepted parameters: hexadecimal, or dashed like a UUID.
std::string IdFor(const std::string& parameters, bool dashed) {
  std::string id = winutil::Sha256Hex("ilvent:" + parameters, kIdLength / 2);
  if (dashed) {
    id = id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) +
         "-" + id.substr(20, 12);
  }
  return id;
}

int32_t Start(const std::string& key, int32_t zero, const std::string& text2,
              const std::string& parameters, const std::string& text4) {
  if (!IsAppKey(key)) return kBadKey;
  if (zero != 0 || !text2.empty() || !text4.empty()) return kMisused;
  if (!parameters.empty() && !IsTextObject(parameters)) return kBadParameters;
  if (!parameters.empty() && HasFault("refuse-a1-with-parameters")) return kRefusedParameters;
  State& state = GetState();
  const std::lock_guard lock(state.mutex);
  state.started = true;
  state.app_key = key;
  state.parameters = parameters;
  return kOk;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t
    a1(const char* app_key, int32_t zero, const char* text2, const char* parameters,
       const char* text4, bool option) {
  const std::string key = TextOrEmpty(app_key);
  const int32_t result =
      Start(key, zero, TextOrEmpty(text2), TextOrEmpty(parameters), TextOrEmpty(text4));
  // The app key stays out of the journal: its digest tells keys apart.
  Journal({{"call", "a1"},
           {"app_key_sha256", winutil::Sha256Hex(key, 4)},
           {"app_key_length", key.size()},
           {"zero", zero},
           {"text2", TextOrEmpty(text2)},
           {"parameters", TextOrEmpty(parameters)},
           {"text4", TextOrEmpty(text4)},
           {"option", option},
           {"result", result}});
  return result;
}

extern "C" __declspec(dllexport) int32_t b(const char* app_key, char* buffer, int32_t size) {
  State& state = GetState();
  int32_t result = kOk;
  std::string id;
  {
    const std::lock_guard lock(state.mutex);
    if (!state.started) {
      result = kNotStarted;
    } else if (TextOrEmpty(app_key) != state.app_key) {
      result = kBadKey;
    } else if (buffer == nullptr || size < static_cast<int32_t>(kIdLength + 1)) {
      result = kMisused;
    } else if (HasFault("refuse-b")) {
      result = kRefused;
    } else {
      id = IdFor(state.parameters, HasFault("non-hex-id"));
      std::memcpy(buffer, id.c_str(), id.size() + 1);
    }
  }
  Journal({{"call", "b"}, {"size", size}, {"id", id}, {"result", result}});
  return result;
}
