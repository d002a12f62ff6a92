/*
 * Checks that the Windows version decides whether a VM keeps its mirrored network flag. Each case
 * runs vm_probe.exe as a child process with a simulated library fault and looks for fixed lines in
 * its captured output. A separate process is needed because Wine picks the reported version by exe
 * name. For the cases that name a version, a renamed copy of the probe and a registry key are made
 * first and removed after the run.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "test_support/bin_dir.h"
#include "test_support/child_process.h"
#include "test_support/temp_dir.h"
#include "test_support/text.h"
#include "test_support/tyvo_sim.h"

namespace vm_test {
namespace {

using test_support::ChildResult;
using test_support::Utf8;

// The probe's output, both streams: its log lines come on the console.
ChildResult RunProbe(const std::wstring& exe, const test_support::TyvoSim& sim) {
  test_support::ChildOptions options;
  options.environment = sim.Variables();
  options.capture_stderr = true;
  return test_support::RunChild(exe, {L"gate"}, options);
}

// vm_probe.exe under a name of its own for which Wine reports another
// Windows version (HKCU\Software\Wine\AppDefaults\<name>\Version).
class ProbeWithVersion {
 public:
  explicit ProbeWithVersion(const std::wstring& version) {
    // The process id keeps test processes running at the same time from sharing an exe or a
    // registry key.
    name_ = L"vm_probe_" + version + L"_" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    exe_ = test_support::BinPath(name_);
    // Without an error_code argument a failed copy throws, so the test fails here rather than
    // running a probe that is missing.
    std::filesystem::copy_file(test_support::BinPath(L"vm_probe.exe"), exe_,
                               std::filesystem::copy_options::overwrite_existing);
    key_ = L"Software\\Wine\\AppDefaults\\" + name_;
    // The size of a REG_SZ value is in bytes and includes the ending null, hence the added one:
    // "win7" takes (4 + 1) * 2 = 10 bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, version.c_str(),
                    static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  }
  ~ProbeWithVersion() {
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    // The error is dropped because remove would otherwise throw, and an exception leaving a
    // destructor ends the process.
    std::error_code ignored;
    std::filesystem::remove(exe_, ignored);
  }
  ChildResult Run(const test_support::TyvoSim& sim) const { return RunProbe(exe_, sim); }

 private:
  std::wstring name_;
  std::wstring exe_;
  std::wstring key_;
};

struct GateCase {
  const wchar_t* version;  // Wine's name, empty for the prefix's own
  const char* reported;    // "major.minor.build" that the child saw
  bool supported;
};

void PrintTo(const GateCase& c, std::ostream* os) {
  *os << (*c.version ? Utf8(c.version) : std::string("prefix")) << " " << c.reported;
}

class MirroredGateTest : public ::testing::TestWithParam<GateCase> {};

// The default network fails with 3016 in the child: only a VM that kept its
// mirrored flag falls back on mirrored networking and answers 0.
TEST_P(MirroredGateTest, WindowsVersionDecidesTheMirroredFlag) {
  const GateCase& c = GetParam();
  const test_support::TempDir dir(L"gate");
  test_support::TyvoSim sim(dir.Path(), /*journal=*/false);
  sim.SetFaults({{"TyvoNewHcsVmNetWork", {{"error", 3016}}}});
  ChildResult child;
  if (*c.version == L'\0') {
    child = RunProbe(L"vm_probe.exe", sim);
  } else {
    // The temporary lives until the end of this statement, so the child has finished before its
    // exe and key are removed.
    child = ProbeWithVersion(c.version).Run(sim);
  }
  ASSERT_TRUE(child.finished);
  ASSERT_EQ(child.exit_code, 0u) << child.output;
  // The line break keeps a longer build number from matching by its first digits.
  const std::string version = std::string("version=") + c.reported + "\n";
  ASSERT_NE(child.output.find(version), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("initialize=0\n"), std::string::npos) << child.output;
  // For "10.0.22621" the part after the last dot is 22621 and the part before the first dot is 10.
  const std::string build = std::string(c.reported).substr(std::string(c.reported).rfind('.') + 1);
  const std::string major = std::string(c.reported).substr(0, std::string(c.reported).find('.'));
  if (c.supported) {
    EXPECT_NE(child.output.find("[API] [GetNtVersionNumbers] NtVersion major_version " + major +
                                " build_number " + build),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("network=0\n"), std::string::npos) << child.output;
  } else {
    EXPECT_NE(child.output.find("[API] [GetNtVersionNumbers] NtVersion too low : major_version " +
                                major + " build_number " + build),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("network=111384\n"), std::string::npos) << child.output;
  }
}

// The cases place the needed build above 18362 and no higher than 22621. The two older systems
// fail with a lower major version as well.
INSTANTIATE_TEST_SUITE_P(Versions, MirroredGateTest,
                         ::testing::Values(GateCase{L"", "10.0.22621", true},
                                           GateCase{L"win81", "6.3.9600", false},
                                           GateCase{L"win7", "6.1.7601", false},
                                           // Windows 10 itself, but below the build needed.
                                           GateCase{L"win10", "10.0.18362", false}));

}  // namespace
}  // namespace vm_test
