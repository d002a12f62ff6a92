// The detection as the product's main program runs it: copies of a probe
// program under several file names, each with a registry root of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "corelib/reg.h"
#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/scoped_reg_key.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"

namespace {

constexpr wchar_t kValueName[] = L"SecuritySoftwareType";

struct DetectionCase {
  const char* label;
  const wchar_t* exe_name;
  std::optional<uint64_t> stored;
  bool detects;
  int32_t value;
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.label; }

class SecurityDetection : public testing::TestWithParam<DetectionCase> {};

// Under Wine Windows Security Center is missing, so a detection that runs
// cannot ask: it must leave the stored value as it was, and write no 0
// where nothing was stored.
TEST_P(SecurityDetection, StoredValueUntouched) {
  const DetectionCase& c = GetParam();
  const test_support::TempDir dir(L"detect");
  const test_support::ScopedRegKey registry(L"detect");
  const std::wstring exe = dir.File(c.exe_name);
  namespace fs = std::filesystem;
  fs::copy_file(test_support::BinPath(L"security_probe.exe"), exe);
  fs::copy_file(test_support::BinPath(L"corelib.dll"), dir.File(L"corelib.dll"));
  if (c.stored) {
    ASSERT_TRUE(base::reg::SetValue(HKEY_LOCAL_MACHINE, registry.Path(), kValueName, *c.stored));
  }

  test_support::ChildOptions options;
  options.environment = {{L"PIVORA_REG_ROOT", registry.Path()}};
  const test_support::ChildResult child = test_support::RunChild(exe, {}, options);
  ASSERT_TRUE(child.finished) << child.output;
  EXPECT_EQ(child.exit_code, 0u) << child.output;

  const std::vector<std::string> expected = {"value=" + std::to_string(c.value),
                                             c.detects ? "thread=1" : "thread=0",
                                             c.detects ? "ended=1" : "ended=0"};
  EXPECT_EQ(test_support::SplitLines(child.output), expected);
  EXPECT_EQ(base::reg::IsExist(HKEY_LOCAL_MACHINE, registry.Path(), kValueName),
            c.stored.has_value());
  if (c.stored) {
    EXPECT_EQ(base::reg::GetValue(HKEY_LOCAL_MACHINE, registry.Path(), kValueName, uint64_t{7}),
              *c.stored);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityDetection,
    testing::Values(DetectionCase{"main_program_keeps_value", L"Pivora.exe", 1010, true, 1010},
                    DetectionCase{"main_program_writes_no_zero", L"pivora.exe", std::nullopt, true,
                                  0},
                    DetectionCase{"host_does_not_detect", L"PivoraVm.exe", 1010, false, 1010},
                    DetectionCase{"host_without_value", L"PivoraVm.exe", std::nullopt, false, 0}));

}  // namespace
