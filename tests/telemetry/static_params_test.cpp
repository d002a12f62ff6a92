/*
 * Checks the parameters that param::InitStaticParams writes into a map, along with the helpers
 * behind some of them and the filling of the SDK's configuration. The fixture points the product
 * at a temporary folder and registry root, the tests store settings there, and then they call the
 * code and compare. Values that depend on the machine are compared with a second reading of the
 * same source or with a permitted form. Settings must be written before the call, since the map
 * holds plain texts and does not follow later changes.
 */
#include "telemetry/static_params.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "common/device_guid.h"
#include "common/probes/locale.h"
#include "common/probes/physical_memory.h"
#include "common/probes/shop_view.h"
#include "corelib/crypto.h"
#include "corelib/gstring.h"
#include "corelib/hardware_detect.h"
#include "corelib/multi_inst.h"
#include "telemetry/oaid.h"
#include "telemetry/lumet_config.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A private product: component directory, data root and registry root.
class ProductTest : public testing::Test {
 protected:
  // Only bin is created here; the data directory is merely named, and tests that need something in
  // the component directory put it into bin.
  ProductTest() {
    fs::create_directories(root_ / L"bin");
    env_.Set(L"PIVORA_ROOT", (root_ / L"bin").wstring());
    env_.Set(L"PIVORA_DATA_ROOT", (root_ / L"data").wstring());
    env_.Set(L"PIVORA_REG_ROOT", reg_root_);
  }

  void SetSetting(HKEY hive, const std::wstring& key, const wchar_t* name,
                  const std::wstring& text) {
    RegSetKeyValueW(hive, key.c_str(), name, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  // The type of the last argument picks the overload: a number such as 7 is stored as REG_DWORD, a
  // wide literal as REG_SZ.
  void SetSetting(HKEY hive, const std::wstring& key, const wchar_t* name, DWORD value) {
    RegSetKeyValueW(hive, key.c_str(), name, REG_DWORD, &value, sizeof(value));
  }

  // The order of these members matters: root_ and reg_root_ are initialized from dir_ and
  // registry_, which must therefore be declared before them.
  const test_support::TempDir dir_{L"telemetry"};
  const test_support::ScopedRegKey registry_{L"telemetry"};
  const fs::path root_{dir_.Path()};
  const std::wstring reg_root_{registry_.Path()};
  test_support::ScopedEnv env_;
};

TEST_F(ProductTest, StaticParamsHoldTheFixedAndTheMachineValues) {
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"InstallSource", L"store-\u00e9");
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"FromSource", L"campaign");
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"ImageType", 7);
  // Unlike the three settings above, this one is stored under the current user, in the main
  // component's own key.
  SetSetting(HKEY_CURRENT_USER, MultiInst::Instance()->GetComponentRegRoot(kComponentPivora),
             L"DevicePerfTier", L"high");
  // The map is not empty beforehand: a key that InitStaticParams owns must be overwritten, and a
  // foreign one must survive.
  CommonParams params{{"data_version", "stale"}, {"unrelated", "kept"}};
  param::InitStaticParams(params);

  EXPECT_EQ(params.at("data_version"), "v0002");
  EXPECT_EQ(params.at("os_type"), "3");
  EXPECT_EQ(params.at("biz_id"), "Pivora");
  EXPECT_EQ(params.at("system_type"), "windows");
  EXPECT_EQ(params.at("unrelated"), "kept");
  EXPECT_EQ(params.at("architecture"), base::hardware_detect::GetArchitectureStr(false));
  EXPECT_EQ(params.at("architecture_machine"), base::hardware_detect::GetArchitectureStr(true));
  EXPECT_EQ(params.at("cpu_core_number"), std::to_string(std::thread::hardware_concurrency()));
  EXPECT_EQ(params.at("logic_cpu_core_number"),
            std::to_string(base::hardware_detect::GetLogicalCpuCount()));
  EXPECT_EQ(params.at("system_version"), base::hardware_detect::OsVersion());
  // The registry holds the accented letter as one UTF-16 unit, and the parameter carries it as the
  // two UTF-8 bytes C3 A9.
  EXPECT_EQ(params.at("install_source"), "store-\xc3\xa9");
  EXPECT_EQ(params.at("from_source"), "campaign");
  EXPECT_EQ(params.at("image_type"), "7");
  EXPECT_EQ(params.at("device_perf_tier"), "high");
  EXPECT_EQ(params.at("store_type"), "0");
  ULONGLONG kib = 0;
  ASSERT_TRUE(GetPhysicallyInstalledSystemMemory(&kib));
  // The function gives KiB, and the shift by 20 turns that into whole GiB, rounded down: 16777216
  // becomes 16.
  EXPECT_EQ(params.at("physical_memory"), std::to_string(kib >> 20));
  const std::set<std::string> vendors{"Intel", "AMD", "Other", "Qualcomm", "Unknown"};
  EXPECT_TRUE(vendors.count(params.at("cpu_vendor"))) << params.at("cpu_vendor");
  const std::string& rate = params.at("monitor_refresh_rate");
  EXPECT_FALSE(rate.empty());
  // A hyphen is allowed beside the digits, so a negative answer such as "-1" passes as well.
  EXPECT_TRUE(
      std::all_of(rate.begin(), rate.end(), [](char c) { return std::isdigit(c) || c == '-'; }));
  EXPECT_EQ(params.at("locale"), base::gstring::ToUtf8(param::GetLocaleName()));
  // Wine's power status: on line, no system battery.
  EXPECT_EQ(params.at("laptop"), "0");
  EXPECT_EQ(params.at("ac_status"), "1");
  EXPECT_EQ(params.at("opengl_demo_enable"), "-10240");  // nothing stored yet
  EXPECT_EQ(params.size(), 28u);                         // 27 static keys and the unrelated one
}

// A stored result takes the place of the "-10240" reported when there is none. It is written as a
// QWORD under the environment's own registry root, not under reg_root_.
TEST_F(ProductTest, StoredOpenglDemoResultIsReportedWithoutAnotherRun) {
  const uint64_t stored = 3;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, MultiInst::Instance()->GetOskvarEnvRegRoot().c_str(),
                  L"OpenglDemoResult", REG_QWORD, &stored, sizeof(stored));
  CommonParams params;
  param::InitStaticParams(params);
  EXPECT_EQ(params.at("opengl_demo_enable"), "3");
}

// Each id is stored encrypted with the device GUID as the key, so the GUID has to be obtained
// before anything can be encoded. Four different contents, one for each value name, would reveal
// two names being mixed up.
TEST_F(ProductTest, OaidsDecodeUnderTheDeviceGuidInTheirOwnKeys) {
  const std::string guid = GetDeviceGuid();
  ASSERT_FALSE(guid.empty());
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"OaidWin",
             base::gstring::FromUtf8(base::crypto::EncodeXxteaBase64(guid, "win-oaid-1")));
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"OaidMobile",
             base::gstring::FromUtf8(base::crypto::EncodeXxteaBase64(guid, "mobile-oaid-3")));
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"OaidPc",
             base::gstring::FromUtf8(base::crypto::EncodeXxteaBase64("another key", "pc-oaid")));
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"OaidPcOld", L"not Base64!");
  CommonParams params;
  param::InitStaticParams(params);
  EXPECT_EQ(params.at("win_oaid"), "win-oaid-1");
  EXPECT_EQ(params.at("mobile_oaid"), "mobile-oaid-3");
  // Stored under another key or not decodable: whatever the decoder gives.
  EXPECT_EQ(params.at("pc_oaid"), base::crypto::DecodeXxteaBase64(
                                      guid, MultiInst::Instance()->GetOaid(constants::kOaidPc)));
  // The line above compares the decoder with itself, so this one makes sure that an id encoded
  // under another key does not come out readable.
  EXPECT_NE(params.at("pc_oaid"), "pc-oaid");
  EXPECT_EQ(params.at("pc_old_oaid"), "");
}

// at() throws for a missing key, so this also requires the four keys to be present when there is
// nothing to report.
TEST_F(ProductTest, NoStoredOaidGivesEmptyKeys) {
  CommonParams params;
  param::InitStaticParams(params);
  for (const char* key : {"win_oaid", "mobile_oaid", "pc_oaid", "pc_old_oaid"}) {
    EXPECT_EQ(params.at(key), "") << key;
  }
}

struct MemoryCase {
  // Becomes part of the gtest name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  // In KiB, whereas the next field is in bytes; 0 in either means that the source gave no figure.
  uint64_t installed_kib;
  uint64_t total_phys_bytes;
  const char* gib;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class PhysicalMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(PhysicalMemory, WholeGiBDownFromTheFirmwareUpFromWindows) {
  EXPECT_EQ(param::PhysicalMemoryGiBText(GetParam().installed_kib, GetParam().total_phys_bytes),
            GetParam().gib);
}

constexpr uint64_t kGiB = 1ull << 30;

INSTANTIATE_TEST_SUITE_P(
    Figures, PhysicalMemory,
    testing::Values(MemoryCase{"Installed16GiB", 16ull << 20, 0, "16"},
                    MemoryCase{"InstalledRoundsDown", (16ull << 20) - 1, 0, "15"},
                    MemoryCase{"InstalledWinsOverWindows", 8ull << 20, 31 * kGiB, "8"},
                    MemoryCase{"FallbackRoundsUp", 0, 159 * kGiB / 10, "16"},
                    MemoryCase{"FallbackWhole", 0, 8 * kGiB, "8"},
                    MemoryCase{"NeitherKnown", 0, 0, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Missing texts become empty, while a missing number becomes "0", the same as a stored zero.
TEST_F(ProductTest, AbsentSourcesGiveTheirMarkers) {
  CommonParams params;
  param::InitStaticParams(params);
  EXPECT_EQ(params.at("device_perf_tier"), "");
  EXPECT_EQ(params.at("install_source"), "");
  EXPECT_EQ(params.at("image_type"), "0");
}

// A directory of that name is enough, so the check looks only for existence and loads nothing. The
// answer changes within one process, which rules out a remembered first result.
TEST_F(ProductTest, AnythingNamedShopViewDllCountsAsTheStore) {
  EXPECT_FALSE(param::HasShopViewDll());
  fs::create_directory(root_ / L"bin" / L"shop_view.dll");
  EXPECT_TRUE(param::HasShopViewDll());
  CommonParams params;
  param::InitStaticParams(params);
  EXPECT_EQ(params.at("store_type"), "1");
}

TEST_F(ProductTest, LumetConfigGetsKeyDebugFlagAndDataDirectory) {
  LumetConfig config;
  param::FillLumetConfig(config);
  // A wrong length ends the test here, before the character check runs over the key.
  ASSERT_EQ(config.app_key.size(), 16u);
  EXPECT_TRUE(std::all_of(config.app_key.begin(), config.app_key.end(),
                          [](char c) { return std::isupper(c) || std::isdigit(c); }));
  EXPECT_FALSE(config.debug_mode);
  // The directory is expected in UTF-8 and with a trailing backslash.
  EXPECT_EQ(config.data_dir,
            base::gstring::ToUtf8((root_ / L"data" / L"AppData" / L"Telemetry").wstring() + L"\\"));
  // The values the SDK wants and FillLumetConfig does not touch.
  EXPECT_EQ(config.report_mode, 1);
  EXPECT_TRUE(config.spool_enabled);
  EXPECT_EQ(config.flush_interval_ms, 2000);

  // Filling the same object again must pick up the new setting, so the flag is read on each call
  // and not just once.
  SetSetting(HKEY_LOCAL_MACHINE, reg_root_, L"LumetDebugMode", 1);
  param::FillLumetConfig(config);
  EXPECT_TRUE(config.debug_mode);
}

}  // namespace
