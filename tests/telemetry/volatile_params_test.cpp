// The volatile parameters: their value rules as pure functions, and the
// getter map against a private product's registry and the machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "common/device_guid.h"
#include "corelib/multi_inst.h"
#include "graphics/graphic_info_detector.h"
#include "lumet_sdk/lumet_client.h"
#include "telemetry/guarded_getter.h"
#include "telemetry/volatile_params.h"
#include "telemetry/volatile_values.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"

namespace {

// Only -1 stands for no client type; other negative numbers, such as -2, are printed as they are.
TEST(VolatileValues, ClientTypeIsEmptyOnlyForNone) {
  EXPECT_EQ(param::ClientTypeText(-1), "");
  EXPECT_EQ(param::ClientTypeText(0), "0");
  EXPECT_EQ(param::ClientTypeText(-2), "-2");
  EXPECT_EQ(param::ClientTypeText(110017), "110017");
}

// The stored 64-bit number is cut to its low 32 bits and read as signed, and -2 then means that
// nothing is stored.
TEST(VolatileValues, StoredStateCountsTheLowBitsAndMinusTwoIsAbsent) {
  EXPECT_EQ(param::StoredStateText(param::kStateAbsent), "");
  EXPECT_EQ(param::StoredStateText(0x7FFFFFFFFFFFFFFEull), "");  // low bits -2
  EXPECT_EQ(param::StoredStateText(1), "1");
  EXPECT_EQ(param::StoredStateText(0), "0");
  // All 32 low bits set read as -1, which is a value of its own and not the absent marker.
  EXPECT_EQ(param::StoredStateText(0xFFFFFFFFull), "-1");
  // The 5 lies above the low 32 bits and is dropped, which leaves 1.
  EXPECT_EQ(param::StoredStateText(0x500000001ull), "1");
}

// A stored text wins and is passed on unchecked, even when it is no number. Otherwise the scale is
// the DPI divided by 96.
TEST(VolatileValues, DpiIsTheStoredTextOrTheScaleWithTwoDecimals) {
  EXPECT_EQ(param::DpiText("1.5", 96), "1.5");
  EXPECT_EQ(param::DpiText("odd text", std::nullopt), "odd text");
  EXPECT_EQ(param::DpiText("", 96), "1.00");
  EXPECT_EQ(param::DpiText("", 120), "1.25");
  EXPECT_EQ(param::DpiText("", 144), "1.50");
  // 100 / 96 is 1.0416..., so this row shows the rounding to two decimals.
  EXPECT_EQ(param::DpiText("", 100), "1.04");
  // With neither a text nor a DPI the answer is a zero scale, not an empty text.
  EXPECT_EQ(param::DpiText("", std::nullopt), "0.00");
}

// The sides are in millimetres, and 25.4 of them make an inch. For 344 by 194 the diagonal is
// about 394.9 mm, or 15.55 inches, shown as 15.5.
TEST(VolatileValues, ScreenInchIsTheDiagonalWithOneDecimal) {
  EXPECT_EQ(param::ScreenInchText(344, 194), "15.5");
  EXPECT_EQ(param::ScreenInchText(271, 203), "13.3");  // Wine's screen
  EXPECT_EQ(param::ScreenInchText(0, 0), "0.0");
  // With one side 0 the diagonal is the other side, and 254 mm are exactly 10 inches.
  EXPECT_EQ(param::ScreenInchText(254, 0), "10.0");
}

// Available memory is rounded down to whole MiB, so one byte less than 8 GiB gives 8191. Dedicated
// GPU memory is rounded up to whole GiB, so a single byte already gives 1, and only 0 gives 0.
TEST(VolatileValues, NumbersInMiBAndAsStored) {
  constexpr uint64_t kGiB = 1ull << 30;
  EXPECT_EQ(param::AvailPhysMiBText(8 * kGiB), "8192");
  EXPECT_EQ(param::AvailPhysMiBText(8 * kGiB - 1), "8191");
  EXPECT_EQ(param::AvailPhysMiBText(0), "0");
  // The largest input is 2^64 - 1, which leaves 2^44 - 1 after the division by 2^20; adding
  // anything to round up would overflow here.
  EXPECT_EQ(param::AvailPhysMiBText(~uint64_t{0}), "17592186044415");
  EXPECT_EQ(param::DedicatedGpuMemoryGiBText(0), "0");
  EXPECT_EQ(param::DedicatedGpuMemoryGiBText(1), "1");
  EXPECT_EQ(param::DedicatedGpuMemoryGiBText(4 * kGiB), "4");
  EXPECT_EQ(param::DedicatedGpuMemoryGiBText(4 * kGiB + 1), "5");
  // The 64 bits are read as signed, so all ones give -1. Unlike StoredStateText, nothing is cut
  // off: 2^32 below stays whole.
  EXPECT_EQ(param::RegistryNumberText(~uint64_t{0}), "-1");
  EXPECT_EQ(param::RegistryNumberText(0), "0");
  EXPECT_EQ(param::RegistryNumberText(0x100000000ull), "4294967296");
}

std::string Throws() { throw std::runtime_error("source failed"); }
std::string Answers() { return "value"; }

// Guarded returns a callable, and the second pair of parentheses runs it. The source's exception
// is caught in that call and replaced by the given text, which goes unused when the source
// answers.
TEST(GuardedGetter, AThrowingSourceGivesItsFailureText) {
  EXPECT_EQ(param::Guarded(Throws, "DEFAULT_VALUE")(), "DEFAULT_VALUE");
  EXPECT_EQ(param::Guarded(Throws, "")(), "");
  EXPECT_EQ(param::Guarded(Answers, "-1")(), "value");
}

// A private product: component directory and registry root.
class VolatileParams : public testing::Test {
 protected:
  // The variables are set before the getters are made and called, so that neither step can see the
  // roots of a real installation.
  VolatileParams() {
    env_.Set(L"PIVORA_ROOT", dir_.Path());
    env_.Set(L"PIVORA_DATA_ROOT", dir_.File(L"data"));
    env_.Set(L"PIVORA_REG_ROOT", registry_.Path());
    param::InitVolatileParams(getters_);
  }

  // Runs the getter anew each time, so a test can change a source and ask again. An unknown key
  // makes at() throw, which gtest reports as a failure.
  std::string Value(const std::string& key) { return getters_.at(key)(); }

  // Returns void because ASSERT_EQ needs it. A failed ASSERT leaves only this helper, and the
  // calling test carries on.
  static void SetNumber(HKEY hive, const std::wstring& key, const wchar_t* name, uint64_t value) {
    ASSERT_EQ(RegSetKeyValueW(hive, key.c_str(), name, REG_QWORD, &value, sizeof(value)),
              ERROR_SUCCESS);
  }
  static void SetText(HKEY hive, const std::wstring& key, const wchar_t* name,
                      const std::wstring& text) {
    ASSERT_EQ(RegSetKeyValueW(hive, key.c_str(), name, REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

  const test_support::TempDir dir_{L"volatile"};
  const test_support::ScopedRegKey registry_{L"volatile"};
  // These three paths are spelled out and not taken from MultiInst, so the tests also fix the
  // registry layout. They name no hive; each call chooses it. They are initialized from registry_
  // and must stay below it.
  const std::wstring settings_{registry_.Path()};
  const std::wstring user_component_{registry_.Path() + L"\\Components\\1"};
  const std::wstring env_root_{registry_.Path() + L"\\OskvarEnv"};
  test_support::ScopedEnv env_;
  CommonParamGetters getters_;
};

// Comparing whole sets catches both a missing key and an unexpected one. A key added here also
// changes the count of 44 that the start-up test expects from the hammer step.
TEST_F(VolatileParams, TheMapHoldsEveryKeyOnce) {
  const std::set<std::string> expected{"wendlet_version",
                                       "main_version",
                                       "obox_version",
                                       "applet_version",
                                       "oskvar_version",
                                       "image_version",
                                       "client_type",
                                       "hyperv_enable",
                                       "vt_enable",
                                       "media_channel",
                                       "is_shared_screen",
                                       "exp_id",
                                       "dpi",
                                       "screen_inch",
                                       "resolution",
                                       "imei",
                                       "login_openid",
                                       "login_type",
                                       "region",
                                       "memory_avail_phys",
                                       "graphics_type",
                                       "graphics_vendor",
                                       "opengl_version",
                                       "graphics_driver_version",
                                       "graphics_driver_publish_date",
                                       "graphics_card_count",
                                       "dedicated_gpu_memory",
                                       "second_graphics_type",
                                       "second_graphics_vendor",
                                       "second_graphics_driver_version",
                                       "second_graphics_driver_publish_date",
                                       "vdi_disc_type",
                                       "vdi_disk_bus_type",
                                       "cpu_special_instruction",
                                       "security_software_type",
                                       "A3",
                                       "i36",
                                       "guid",
                                       "morsk40",
                                       "morsk32",
                                       "is_system_tray_mode",
                                       "image_boot_count",
                                       "virtual_engine_type",
                                       "wifi"};
  std::set<std::string> keys;
  for (const auto& [key, getter] : getters_) {
    keys.insert(key);
    // A key registered with an empty callable would pass the comparison of names below and fail
    // only when called.
    EXPECT_TRUE(getter) << key;
  }
  EXPECT_EQ(keys, expected);
}

// The defaults differ from key to key: empty, "-1" or "0". For the last group an absent value
// cannot be told from a stored zero.
TEST_F(VolatileParams, AbsentRegistryValuesGiveTheirDefaults) {
  EXPECT_EQ(Value("hyperv_enable"), "");
  EXPECT_EQ(Value("vt_enable"), "");
  EXPECT_EQ(Value("is_system_tray_mode"), "-1");
  EXPECT_EQ(Value("image_boot_count"), "0");
  EXPECT_EQ(Value("virtual_engine_type"), "0");
  EXPECT_EQ(Value("client_type"), "");
  EXPECT_EQ(Value("dpi"), "1.00");  // Wine's 96 DPI
  EXPECT_EQ(Value("media_channel"), "0");
  EXPECT_EQ(Value("exp_id"), "");
}

// The fixture made the getters before these values were written, so finding them shows that the
// registry is read at the time of the call.
TEST_F(VolatileParams, StoredValuesAreReadFromTheirOwnRootsOnEveryCall) {
  SetNumber(HKEY_LOCAL_MACHINE, settings_, L"HyperVState", 1);
  // Zero is chosen on purpose: it must come out as "0", while an absent state gives an empty text.
  SetNumber(HKEY_LOCAL_MACHINE, settings_, L"VtState", 0);
  // Here too a stored 0 has to differ from the default, which is "-1".
  SetNumber(HKEY_CURRENT_USER, user_component_, L"is_system_tray_mode", 0);
  SetNumber(HKEY_CURRENT_USER, env_root_, L"ImageBootCount", 12);
  SetNumber(HKEY_CURRENT_USER, user_component_, L"VirtualEngineType", 2);
  SetText(HKEY_CURRENT_USER, user_component_, L"CurrentDpi", L"1.5");
  SetNumber(HKEY_LOCAL_MACHINE, settings_, L"ClientType", 3);
  SetText(HKEY_LOCAL_MACHINE, settings_ + L"\\Components\\201", L"Version", L"2.4.\u00e9");
  EXPECT_EQ(Value("hyperv_enable"), "1");
  EXPECT_EQ(Value("vt_enable"), "0");
  EXPECT_EQ(Value("is_system_tray_mode"), "0");
  EXPECT_EQ(Value("image_boot_count"), "12");
  EXPECT_EQ(Value("virtual_engine_type"), "2");
  EXPECT_EQ(Value("dpi"), "1.5");
  EXPECT_EQ(Value("client_type"), "3");
  EXPECT_EQ(Value("wendlet_version"), "2.4.\xc3\xa9");

  // The same values under the other hive are not the ones read.
  SetNumber(HKEY_CURRENT_USER, settings_, L"HyperVState", 7);
  // Written under the same path and name as the current user's value of 2, so a getter that read
  // the wrong hive would answer 9.
  SetNumber(HKEY_LOCAL_MACHINE, user_component_, L"VirtualEngineType", 9);
  EXPECT_EQ(Value("hyperv_enable"), "1");
  EXPECT_EQ(Value("virtual_engine_type"), "2");
}

// The screen size is a fixed figure that holds for Wine's 271 by 203 mm screen, while the
// resolution is compared with what the system reports at that moment.
TEST_F(VolatileParams, MachineValuesUnderWine) {
  EXPECT_EQ(Value("screen_inch"), "13.3");
  const std::string resolution = Value("resolution");
  EXPECT_EQ(resolution, std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                            std::to_string(GetSystemMetrics(SM_CYSCREEN)));
  const std::string avail = Value("memory_avail_phys");
  ASSERT_FALSE(avail.empty());
  // stoull throws when the text does not begin with a number, so the failure text "DEFAULT_VALUE"
  // would fail the test here.
  EXPECT_GT(std::stoull(avail), 0u);
  EXPECT_EQ(Value("is_shared_screen"), "0");
}

// A3 and guid are two names for the same device GUID, which must not be empty.
TEST_F(VolatileParams, FixedAndDeviceIdValues) {
  for (const char* key : {"imei", "login_openid", "login_type", "morsk40", "morsk32"}) {
    EXPECT_EQ(Value(key), "") << key;
  }
  EXPECT_EQ(Value("region"), "CN");
  const std::string guid = GetDeviceGuid();
  EXPECT_FALSE(guid.empty());
  EXPECT_EQ(Value("A3"), guid);
  EXPECT_EQ(Value("guid"), guid);
}

TEST_F(VolatileParams, DedicatedMemoryIsAskedForAgainUntilTheDetectorHoldsSome) {
  auto& detector = graphics::GraphicInfoDetector::Instance();
  // The detector is one object for the whole process, so a figure left by an earlier test has to
  // be cleared first. The last line of the test clears it again for those that follow.
  detector.StoreDedicatedGpuMemoryBytes(0);
  const std::wstring cache = env_root_ + L"\\GraphicInfo\\dxdiag.exe";
  // Tells a stored 0 from no stored value: a missing value, or one that is not a QWORD, gives
  // nullopt. The later checks depend on this difference.
  const auto cached = [&] {
    uint64_t value = 0;
    DWORD size = sizeof(value);
    return RegGetValueW(HKEY_CURRENT_USER, cache.c_str(), L"DedicatedGpuMemoryBytes", RRF_RT_QWORD,
                        nullptr, &value, &size) == ERROR_SUCCESS
               ? std::optional<uint64_t>(value)
               : std::nullopt;
  };
  // Wine enumerates no adapter: the answer is 0, stored each time it is asked.
  EXPECT_EQ(Value("dedicated_gpu_memory"), "0");
  EXPECT_EQ(cached(), 0u);
  // With the stored copy gone, its return after the next call can only come from asking again.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, cache.c_str(), L"DedicatedGpuMemoryBytes");
  EXPECT_EQ(Value("dedicated_gpu_memory"), "0");
  EXPECT_EQ(cached(), 0u);

  // Once the detector holds a figure nothing is asked or stored any more.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, cache.c_str(), L"DedicatedGpuMemoryBytes");
  detector.StoreDedicatedGpuMemoryBytes(4ull << 30);
  EXPECT_EQ(Value("dedicated_gpu_memory"), "4");
  // One byte above 4 GiB is rounded up to 5, and the new figure shows at once because the getter
  // keeps no text of its own.
  detector.StoreDedicatedGpuMemoryBytes((4ull << 30) + 1);
  EXPECT_EQ(Value("dedicated_gpu_memory"), "5");
  // The value was deleted before the detector was given its figure, so its absence shows that
  // neither of the two calls stored anything.
  EXPECT_EQ(cached(), std::nullopt);
  detector.StoreDedicatedGpuMemoryBytes(0);
}

}  // namespace
