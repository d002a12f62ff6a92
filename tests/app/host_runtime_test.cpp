// Pieces of the host's start-up and end, run in this process.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/boot.h"
#include "app/launcher_link.h"
#include "app/window_thread.h"
#include "corelib/multi_inst.h"
#include "corelib/process.h"
#include "corelib/reg.h"
#include "msgbus/msgbus.h"
#include "test_support/bus_namespace.h"
#include "test_support/log_capture.h"
#include "test_support/scoped_env.h"
#include "test_support/scoped_reg_key.h"
#include "vm/vm_holder.h"

namespace {

using test_support::LogCapture;
using Line = LogCapture::Line;
using spdlog::level::debug;
using spdlog::level::info;

// Both calls get a valid handle; what tells them apart is the error code. The first creates the
// mutex and sees 0, the second sees 183, which is ERROR_ALREADY_EXISTS, and returns true.
TEST(CheckAppInstance, TheFirstHolderKeepsTheMutexAndALaterCallSeesIt) {
  // The process id keeps two runs of this test on one machine from finding each other's global
  // mutex.
  const std::string exe = "host_runtime_test_" + std::to_string(GetCurrentProcessId()) + ".exe";
  LogCapture capture;
  EXPECT_FALSE(CheckAppInstance(exe));
  EXPECT_TRUE(CheckAppInstance(exe));
  EXPECT_EQ(capture.Lines(), (std::vector<Line>{
                                 {info, "CheckAppInstance CreateMutex code 0, handle true"},
                                 {info, "CheckAppInstance CreateMutex code 183, handle true"},
                             }));
  // Still held: another process would see it too.
  const std::string name = "Global\\{F13A2031-62F9-4582-87DE-74C9E35B0444}" + exe;
  // A named mutex vanishes with its last handle, so this open succeeds only if CheckAppInstance
  // left a handle open.
  HANDLE again = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(again, nullptr);
  if (again) CloseHandle(again);
}

// GPU preference under a private registry root of the product.
class GpuPreferenceTest : public testing::Test {
 protected:
  // The user's real key, not one below root_. The value is named after this executable's full
  // path, and TearDown has to delete it.
  static constexpr wchar_t kUserKey[] = L"Software\\Microsoft\\DirectX\\UserGpuPreferences";

  // The cases share one process and these exported variables are global. Starting from 1 makes the
  // change to 0 visible and keeps a disabled case from affecting the next one.
  void SetUp() override {
    exe_ = base::process::GetCurrentExeFullPath();
    NvOptimusEnablement = 1;
    AmdPowerXpressRequestHighPerformance = 1;
  }
  void TearDown() override { base::reg::DeleteValue(HKEY_CURRENT_USER, kUserKey, exe_, false); }
  // An empty optional writes nothing, so the value is truly missing, which is a different case
  // from a stored 0.
  void Set(const wchar_t* name, std::optional<DWORD> value) {
    if (value) base::reg::SetDWordValue(HKEY_LOCAL_MACHINE, root_.Path(), name, *value);
  }
  // The fallback text cannot be mistaken for a stored preference, so a deleted value differs from
  // an empty one.
  std::wstring Preference() {
    return base::reg::GetValue(HKEY_CURRENT_USER, kUserKey, exe_, L"<absent>", false);
  }

  // Declared before env_ because env_ takes its path while being constructed.
  test_support::ScopedRegKey root_{L"gpu"};
  test_support::ScopedEnv env_{L"PIVORA_REG_ROOT", root_.Path()};
  std::wstring exe_;
};

// Two registry settings, where an empty optional means the value is absent, and whether high
// performance is expected from them.
struct GpuCase {
  std::optional<DWORD> disable;
  std::optional<DWORD> soft_driver_bug;
  bool high_performance;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in its
// messages instead of raw bytes.
void PrintTo(const GpuCase& c, std::ostream* os) {
  const auto value = [](std::optional<DWORD> v) {
    return v ? std::to_string(*v) : std::string("absent");
  };
  *os << "DisableGpuPreferences " << value(c.disable) << ", OpenglSoftDriverBug "
      << value(c.soft_driver_bug);
}

class GpuPreferenceCases : public GpuPreferenceTest, public testing::WithParamInterface<GpuCase> {};

// The disabled branch must undo three things: the stored per-user preference and both exported
// driver hints. The other branch overwrites the old preference of 1 with 2 and leaves the hints at
// 1.
TEST_P(GpuPreferenceCases, HighPerformanceUnlessDisabledForTheSoftDriver) {
  const GpuCase& c = GetParam();
  // A preference left by an earlier run, to see it removed.
  base::reg::SetValue(HKEY_CURRENT_USER, kUserKey, exe_, L"GpuPreference=1;");
  Set(L"DisableGpuPreferences", c.disable);
  Set(L"OpenglSoftDriverBug", c.soft_driver_bug);
  LogCapture capture;
  ApplyGpuPreference();
  if (c.high_performance) {
    EXPECT_EQ(Preference(), L"GpuPreference=2;");
    EXPECT_EQ(NvOptimusEnablement, 1u);
    EXPECT_EQ(AmdPowerXpressRequestHighPerformance, 1u);
    EXPECT_EQ(capture.Lines(),
              (std::vector<Line>{{info, "trying to set high performance gpu. result = true"}}));
  } else {
    EXPECT_EQ(Preference(), L"<absent>");
    EXPECT_EQ(NvOptimusEnablement, 0u);
    EXPECT_EQ(AmdPowerXpressRequestHighPerformance, 0u);
    EXPECT_EQ(capture.Lines(),
              (std::vector<Line>{{info, "high performance gpu disabled by config"}}));
  }
  // Expected in both branches, whatever the two settings say.
  EXPECT_EQ(RTSSHooksCompatibility, 0u);
}

// High performance is given up when DisableGpuPreferences is nonzero and OpenglSoftDriverBug is
// exactly 1. So 7 with 1 disables it, while 1 with 2, 1 with an absent value and 0 with 1 all keep
// it.
INSTANTIATE_TEST_SUITE_P(Settings, GpuPreferenceCases,
                         testing::Values(GpuCase{std::nullopt, std::nullopt, true},
                                         GpuCase{1, 1, false}, GpuCase{7, 1, false},
                                         GpuCase{1, 0, true}, GpuCase{1, 2, true},
                                         GpuCase{1, std::nullopt, true}, GpuCase{0, 1, true}));

// A peripheral that records what was done to it.
class FakePeripheral : public ovm::IVirtualMachinePeripheral {
 public:
  // The name and the call list are borrowed, not copied, so both must outlive this object. Several
  // fakes share one list, which is how the order across peripherals is recorded.
  FakePeripheral(const char* name, bool valid, bool running, int32_t stop_result,
                 std::vector<std::string>* calls)
      : name_(name), valid_(valid), running_(running), stop_result_(stop_result), calls_(calls) {}

  int32_t Initialize(bool) override { return 0; }
  void Dispose() override { calls_->push_back(std::string(name_) + " Dispose"); }
  int32_t Start() override { return 0; }
  // The call is recorded before the result is returned, so a stop that reports failure still
  // appears in the list.
  int32_t Stop() override {
    calls_->push_back(std::string(name_) + " Stop");
    return stop_result_;
  }
  bool IsValid() override { return valid_; }
  bool IsRunning() override { return running_; }
  const char* GetName() override { return name_; }

 private:
  const char* name_;
  bool valid_;
  bool running_;
  int32_t stop_result_;
  std::vector<std::string>* calls_;
};

// Covers the combinations that matter: valid and running, valid but idle, running but not valid,
// and a stop that fails. "Broken" is left out of the calls and of the log, although it says it is
// running.
TEST(CleanupPeripherals, StopsTheRunningDisposesTheValidAndEmptiesTheList) {
  std::vector<std::string> calls;
  // The holder is a process-wide singleton that outlives this test. It must be empty again at the
  // end, or its fakes would keep a pointer to the destroyed call list.
  ovm::VmHolder& holder = ovm::VmHolder::Instance();
  holder.AddPeripheral(std::make_shared<FakePeripheral>("Dmesg", true, true, 0, &calls));
  holder.AddPeripheral(std::make_shared<FakePeripheral>("LdtForwarder", true, false, 0, &calls));
  holder.AddPeripheral(std::make_shared<FakePeripheral>("Broken", false, true, 0, &calls));
  // The failed stop does not prevent the dispose. Its -1 is logged as an unsigned 32-bit number,
  // which is 4294967295.
  holder.AddPeripheral(std::make_shared<FakePeripheral>("Stuck", true, true, -1, &calls));

  LogCapture capture;
  CleanupPeripherals();

  // Peripherals are handled in the order they were added, and each one is stopped before it is
  // disposed.
  EXPECT_EQ(calls, (std::vector<std::string>{"Dmesg Stop", "Dmesg Dispose", "LdtForwarder Dispose",
                                             "Stuck Stop", "Stuck Dispose"}));
  EXPECT_EQ(capture.Lines(), (std::vector<Line>{
                                 {debug, "Cleanup peripherals"},
                                 {info, "Dmesg is running, stop it 0"},
                                 {info, "Dmesg disposed"},
                                 {info, "LdtForwarder disposed"},
                                 {info, "Stuck is running, stop it 4294967295"},
                                 {info, "Stuck disposed"},
                             }));
  EXPECT_TRUE(holder.GetPeripherals().empty());
}

// The crash notice reaches the launcher, played here by this process.
TEST(OnProcessCrash, TellsTheLauncher) {
  // Chosen before the bus is initialized below; the variable is cleared again at the end so that
  // later tests do not inherit it.
  test_support::UseOwnBusNamespace(L"host-runtime-");
  std::mutex mutex;
  std::condition_variable received_cv;
  std::vector<nlohmann::json> received;  // guarded by mutex
  ipc::IpcManager* manager = ipc::IpcManager::Instance();
  // Registered before Initialize, so that no notice can arrive while there is no receiver for it.
  // The callback captures locals by reference, so the bus must be shut down before they go out of
  // scope.
  ASSERT_TRUE(manager->MessageReceiver()->Register(
      ipc::Receiver(ipc::MsgId::kProcessCrashNotice, [&](const nlohmann::json& payload) {
        std::lock_guard lock(mutex);
        received.push_back(payload);
        received_cv.notify_all();
      })));
  // Joining as the launcher makes this process the addressee of the notice it sends itself.
  ASSERT_TRUE(manager->Initialize(ipc::ClientType::kLauncher));

  OnProcessCrash();

  std::unique_lock lock(mutex);
  // The predicate is tested before waiting, so a notice that has already arrived is not missed,
  // and a spurious wake-up does not end the wait. Five seconds bound a failing run.
  EXPECT_TRUE(
      received_cv.wait_for(lock, std::chrono::seconds(5), [&] { return !received.empty(); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].is_null());
  // Released before the shutdown, so that a callback waiting for the mutex could finish instead of
  // holding the shutdown up.
  lock.unlock();
  manager->UnInitialize();
  SetEnvironmentVariableW(L"PIVORA_IPC_NAMESPACE", nullptr);
}

}  // namespace
