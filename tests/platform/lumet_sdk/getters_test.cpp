/*
 * Checks how common parameter getters are evaluated: on the thread that calls Report, once per
 * report, and with a failure confined to the getter that caused it. The getters are registered
 * after InitSDK, run inside Report, and their results are read back from the spool after
 * UninitSDK.
 */
#include <windows.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>

#include "spool_fixture.h"

namespace lumet_test {
namespace {

using LumetGetters = SpoolTest;
using nlohmann::json;

TEST_F(LumetGetters, ValuesAreTakenOnTheReportingThreadAtReportTime) {
  std::atomic<int> calls{0};
  std::atomic<int> volume{10};
  std::atomic<DWORD> caller{0};
  LumetClient::InitSDK(config_);
  LumetClient::set_common_param_getters({
      {"calls", [&] { return std::to_string(++calls); }},
      {"volume", [&] { return std::to_string(volume.load()); }},
      {"thread",
       [&] {
         // Records which thread runs the getter; the empty string is itself a valid value.
         caller = GetCurrentThreadId();
         return std::string();
       }},
  });

  LumetClient::Report("a", {}, Lumet::kPriorityNormal, "");
  // No flush is forced between the reports, so the values 10, 20 and 30 in the lines show that
  // each was taken during its own Report call.
  volume = 20;
  DWORD reporting_thread = 0;
  std::thread other([&] {
    reporting_thread = GetCurrentThreadId();
    LumetClient::Report("b", {}, Lumet::kPriorityNormal, "");
  });
  // After the join, the plain variable reporting_thread can be read without a race, and report "b"
  // has finished before volume changes again.
  other.join();
  EXPECT_EQ(caller.load(), reporting_thread);
  volume = 30;
  LumetClient::Report("c", {}, Lumet::kPriorityNormal, "");
  EXPECT_EQ(caller.load(), GetCurrentThreadId());
  LumetClient::UninitSDK();

  EXPECT_EQ(calls.load(), 3) << "each getter runs once per report";
  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 3u);
  const char* expected_volume[] = {"10", "20", "30"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].at("getters").at("calls"), std::to_string(i + 1));
    EXPECT_EQ(lines[i].at("getters").at("volume"), expected_volume[i]);
  }
}

// One getter and what its entry in the line must read.
struct GetterCase {
  const char* key;
  std::function<std::string()> getter;
  const char* expected;  // nullptr: the error marker
};

TEST_F(LumetGetters, FailingGetterGivesTheMarkerAndOthersStillCount) {
  // The byte strings cover different UTF-8 errors: a lead byte without its continuation, an
  // overlong form, a surrogate (U+D800), a sequence cut short, and U+110000, one past the last
  // code point. The last three cases are valid and must come through unchanged, the empty string
  // included.
  const GetterCase cases[] = {
      {"std_exception", []() -> std::string { throw std::runtime_error("probe failed"); }, nullptr},
      {"int_thrown", []() -> std::string { throw 42; }, nullptr},
      {"empty_function", std::function<std::string()>(), nullptr},
      {"bad_byte", [] { return std::string("ok\xC3\x28"); }, nullptr},
      {"overlong", [] { return std::string("\xC0\xAF"); }, nullptr},
      {"surrogate", [] { return std::string("\xED\xA0\x80"); }, nullptr},
      {"cut_short", [] { return std::string("\xF0\x9F\x98"); }, nullptr},
      {"past_unicode", [] { return std::string("\xF4\x90\x80\x80"); }, nullptr},
      {"emoji", [] { return std::string("\xF0\x9F\x98\x80"); }, "\xF0\x9F\x98\x80"},
      {"empty", [] { return std::string(); }, ""},
      {"plain", [] { return std::string("1.25"); }, "1.25"},
  };
  CommonParamGetters getters;
  uint64_t failing = 0;
  for (const GetterCase& c : cases) {
    getters[c.key] = c.getter;
    if (c.expected == nullptr) ++failing;
  }
  const lumet::SpoolStats before = lumet::GetSpoolStats();
  LumetClient::InitSDK(config_);
  LumetClient::set_common_param_getters(getters);
  LumetClient::Report("a", {}, Lumet::kPriorityNormal, "");
  // A second report shows that a getter which failed once is called again and counted again.
  LumetClient::Report("b", {}, Lumet::kPriorityNormal, "");
  LumetClient::UninitSDK();

  const std::vector<json> lines = ReadSpool();
  ASSERT_EQ(lines.size(), 2u);
  for (const json& line : lines) {
    for (const GetterCase& c : cases) {
      EXPECT_EQ(line.at("getters").at(c.key), c.expected ? c.expected : lumet::kGetterErrorMarker)
          << c.key;
    }
  }
  // Eight of the cases fail and two reports are made, so the counter must rise by 16.
  EXPECT_EQ(lumet::GetSpoolStats().getter_errors - before.getter_errors, 2 * failing);
}

}  // namespace
}  // namespace lumet_test
